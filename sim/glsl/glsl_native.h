// Native code of a compiled GLSL stage: the stage's IL container built into
// a back-end shader of a device of one core family and compiled as the
// driver compiles a variant (the device's IL optimiser, then the stage's
// compile driver). Used by pelo7-glsl --native and the GLSL end-to-end
// tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class ILInstruction;
struct ShaderContainer;
struct PlatformRecord;

struct GlslNativeKernel {
    // Channels a thread runs (a fragment stage has one kernel per accepted
    // width, a compute stage its chosen one); 0 where the stage's kernel has
    // no single width.
    uint32_t channels = 0;
    std::vector<uint8_t> code;
    // Fragment stages: the first register after the width's fixed payload
    // (the payload the hardware delivers), where the single-register items
    // and then the pushed constants start.
    uint32_t startRegister = 0;
    // The scratch space a thread of the kernel has, in bytes.
    uint32_t scratchSize = 0;
};

// What a fragment kernel asks the hardware to deliver in each half of its
// payload, after the thread header and the half registers: the barycentric
// sets that are on (in their order), the source depth, the source w and the
// position offsets.
struct GlslFragmentPayload {
    bool barycentric[6] = {};
    bool sourceDepth = false;
    bool sourceW = false;
    bool positionOffsets = false;
    // The drawable's height follows the payload (a flipped y reads it).
    bool drawableHeight = false;
};

struct GlslNativeOutput {
    bool compiled = false;
    std::string error;  // why there is no native code
    std::vector<GlslNativeKernel> kernels;
    // Vertex, tessellation and geometry stages: the first register after
    // the thread header and the registers delivered with it (a geometry
    // stage's primitive id) in the payload.
    uint32_t payloadStartRegister = 0;
    // Tessellation and geometry stages: the pushed input registers the
    // kernel reads from the entry buffers and the size of its output entry,
    // in 32-byte units.
    uint32_t inputReadLength = 0;
    uint32_t outputEntryLength = 0;
    // Geometry stages: the hardware delivers the primitive id in the
    // register after the thread header; the dispatch mode code (0 one
    // primitive in four channels; eight channels: 1 two instances of one
    // primitive, 2 two primitives).
    bool primitiveIdDelivered = false;
    uint32_t geometryDispatchMode = 0;
    // Vertex and fragment stages: the kernel header's slot map, what the
    // pushed constants hold in payload order; an entry names a constant
    // buffer (bits 0-3), the components taken (bits 4-7, one pushed
    // component each) and the vec4 of the buffer (bits 8-15).
    std::vector<uint16_t> pushedConstants;
    GlslFragmentPayload fragmentPayload;
    // Fragment stages: the colour mask of the kernel, bit i for each render
    // target i it writes.
    uint32_t colourMask = 0;
    // Compute stages: the payload the dispatch pushes (the constant block,
    // then each thread's local ids) and the registers of one thread's ids.
    std::vector<uint8_t> computePayload;
    uint32_t computePayloadRegisters = 0;
    uint32_t computeConstantPairs = 0;
    // The register allocations the compile ran, by allocator: the general
    // (colouring) one and the interval one of straight-line programs (one
    // per dispatch width and attempt).
    uint32_t generalAllocations = 0;
    uint32_t intervalAllocations = 0;
};

// A stage's container as a program binary carries it: its program type and
// its blob (empty when it does not serialize). The compiles below work on
// copies read back from it, so that one blob serves every family.
struct StageBlob {
    uint32_t programType = 0;
    std::vector<uint8_t> bytes;
};
StageBlob SerializeStage(const ShaderContainer& container);

// What a constant register of optimised IL holds where the optimiser
// promoted constant-buffer reads into it: per component the buffer (-1: the
// component holds nothing), its vec4 and the component.
struct PromotedComponent {
    int32_t buffer = -1;
    uint32_t vec4 = 0;
    uint32_t component = 0;
};
using PromotedConstants = std::map<uint32_t, std::array<PromotedComponent, 4>>;

// Runs the family's IL optimiser over a copy of the container as a variant
// compile does before it translates (the default options), and calls
// `visit` with the optimised IL laid out as one list (the main code unit, an
// end of program, then every other unit) and its promoted constants; a
// control program's phases, which the back end splits and optimises one by
// one, a call each (the control points' phase first). False with *error set
// when the container or the optimiser fails.
using OptimisedIlVisit =
    std::function<void(const std::vector<const ILInstruction*>&, const PromotedConstants&)>;
bool OptimiseStageIl(const ShaderContainer& container, uint32_t family,
                     const OptimisedIlVisit& visit, std::string* error);
bool OptimiseStageIl(const StageBlob& blob, uint32_t family, const OptimisedIlVisit& visit,
                     std::string* error);

// Compiles a copy of the container (made through its blob, as a program
// binary carries it) for a device of core family 9 to 12. A vertex stage of
// a program of a vertex and a fragment stage alone gets the GL side's
// vertex-and-fragment-only hint. With `visit`, a compile that succeeded
// calls it as OptimiseStageIl does with the IL it translated (the
// optimiser's output for the variant's options).
GlslNativeOutput CompileNativeStage(const ShaderContainer& container, uint32_t family,
                                    bool vertexFragmentOnly = false);
GlslNativeOutput CompileNativeStage(const StageBlob& blob, uint32_t family,
                                    bool vertexFragmentOnly = false,
                                    const OptimisedIlVisit& visit = {});

// The platform record of a device of the family as the device description
// gives it to the driver.
PlatformRecord FamilyPlatform(uint32_t family);

// One line per instruction: its byte offset, its words in hex (a compacted
// instruction's two words, then "compacted") and the decoded opcode and
// register operands.
std::string FormatNativeCode(uint32_t family, const std::vector<uint8_t>& code);

// Appends the native code of a stage's IL container, kernel by kernel (its
// width, size and FormatNativeCode listing), or one line saying why there
// is none; false when the back end compiled none.
bool AppendNativeCode(const ShaderContainer* container, uint32_t family, bool vertexFragmentOnly,
                      std::string* text);
