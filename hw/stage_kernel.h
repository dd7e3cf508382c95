// Compiled shader stages as the hardware layer sees them: a stage kernel
// with its program information and its variants, one per distinct variant
// key, each with its code and scratch buffers and its finished stage
// command. A fragment kernel made from a back-end stage kernel selects its
// variants in that kernel's map, where each record carries its hardware
// side; the other kernels (the context's built-in ones, the other stages)
// keep their variants in their own maps, each made from the kernel's
// `program` record.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "gl/meta/variants/variant_key.h"
#include "hw/hw_compute.h"
#include "hw/hw_state_shadow.h"
#include "hw/vertex_fetch_state.h"

struct GLContext;
struct BatchBuffer;
class GpuResource;

// What the fragment-stage command carries of a compiled fragment variant
// whose kernels are already in their dispatch slots.
struct FragmentStageFields {
    uint32_t bindingTableEntries;
    uint32_t samplerCount;
    uint32_t samplerStateCount;  // the sampler states the variant's code reads
    uint32_t singleProgramFlow;
    uint32_t enabled[3];      // by dispatch width 8, 16, 32
    uint32_t positionOffset;  // 0 none, 2 centroid, 3 per sample
    uint32_t flag9, flag10;   // dword 4 bits 9 and 10
    uint32_t start[3];        // dispatch start register by kernel slot
    uint32_t offsets[3];      // byte offset by kernel slot in the code buffer
};

// The most push-constant entries a stage program gathers: one 32-bit word
// of the 1,024-byte staging area each at least.
inline constexpr uint32_t kPushConstantEntries = 256;

// A compiled stage program: what a compile of one variant key produces.
struct CompiledStageProgram {
    const uint8_t* code;  // kernel code, uploaded into the variant's code buffer
    uint32_t codeSize;
    uint32_t scratchSize;  // bytes per thread group; 0 or a power of two >= 1,024
    uint32_t threadCount;  // scratch holds threadCount + 1 areas
    // Stage values by number: C1-C13 (tessellation control), E2-E11 and
    // T1-T3 (tessellation evaluation), G1-G20 (geometry), at index n.
    uint32_t values[24];
    uint32_t tessellator[4];  // T1, T2, T3 at 1, 2, 3
    // Fragment properties 0-17.
    uint32_t properties[18];
    // Fragment: the two extra binding slots of each texture unit.
    uint32_t extraBindingSlots[16][2];
    // Push constants: the push-constant word (0 = none) and the packed list
    // (bits 0-3 binding, 4-7 component mask, second byte register). Every
    // entry gathers one component at least: the list holds as many entries
    // as the staging area has words, so no pushed component is left out.
    uint16_t pushConstantWord;
    uint16_t pushConstantCount;
    uint16_t pushConstantList[kPushConstantEntries];
    uint8_t wantsIndexBlock;
    uint8_t wantsFragmentValue;
    uint8_t wantsRasterMask;
    // Fragment: the payload's first register after the hardware's part
    // holds the drawable's height - 1 (a y flipped for top-down rows).
    uint8_t wantsDrawableHeight;
    // Vertex: the payload holds the enabled user clip planes (the GL
    // context's packed planes, two a register) ahead of the other constants.
    uint8_t wantsClipPlanes;
    // Vertex: the payload holds the value added to the vertex id (the
    // hardware counts from the start of the uploaded vertices).
    uint8_t wantsDrawStart;
    // Fragment: the compiled variant's interpolated inputs (0: the
    // kernel's). Those after the kernel's own inputs hold the fog
    // coordinate, read from IL register `fogInputRegister`.
    uint32_t inputCount;
    uint8_t fogInputRegister;
    // The stage command the vertex variant starts from (6 dwords).
    uint32_t command[8];
    // Fragment: the fields of the fragment-stage command.
    FragmentStageFields fragment;
    // Vertex stage: entry-buffer entry size and count per configuration.
    uint32_t entries[4][2];
    // Compute stage: program information, width, group size, constants.
    ComputeProgramInfo compute;
};

// The attribute setup's swizzle entries: the fragment inputs it routes from
// the previous stage's outputs. The inputs after them pass through, each
// reading the output slot of its own number, up to kAttributeSetupInputs;
// a program of more fragment input slots fails its link.
constexpr uint32_t kAttributeSetupEntries = 16;
constexpr uint32_t kAttributeSetupInputs = 32;

// Resource usage and interface of a kernel's program.
struct StageProgramInfo {
    uint32_t bindingTableEntries;
    uint32_t secondCount;
    uint32_t samplerMask;
    uint32_t textureSurfaceMask;
    uint32_t bufferSurfaceMask;
    uint8_t usesSurfaces;
    uint8_t usesSamplers;
    uint32_t textureUnitCount;
    uint32_t textureUnitUsedMask;
    uint32_t bufferBindingCount;
    uint8_t bufferBindings[16];
    uint32_t imageCount;
    int8_t imageSlots[16];
    uint32_t samplerCount;
    // The sampler states the code reads: the highest sampler index its
    // sampler messages name, plus one (0: it samples nothing).
    uint32_t samplerStateCount;
    uint32_t attributeCount;
    uint32_t inputCount;
    uint32_t outputCount;
    uint32_t pushConstantUnits;  // 32-byte units of gathered constants
    // With `ioRegistersKnown`: the IL output registers (below 32) of a
    // pre-rasterisation kernel's vertex entry after the header, and the IL
    // input registers of a fragment kernel's interpolated inputs, each one
    // slot or input by ascending register. The attribute setup pairs them
    // by register; kernels without them (the built-in ones) pair input i
    // with output i.
    uint32_t outputRegisterMask;
    uint32_t inputRegisterMask;
    uint8_t ioRegistersKnown;
    // Fragment: the input registers from `inputMoveFirst` on pair with the
    // previous stage's output `inputMoveCount` registers below them, and
    // those in between (texture-coordinate sets it does not write) with
    // none (PreviousStageRegister).
    uint32_t inputMoveFirst;
    uint32_t inputMoveCount;
    // Fragment: the input registers 7 + k + `texCoordRegisterShift` that
    // hold texture coordinate set k (point sprites replace the sets whose
    // units ask).
    uint32_t texCoordInputMask;
    int32_t texCoordRegisterShift;
    // The fog coordinate: the output register and component a
    // pre-rasterisation kernel writes it to, or the input register and
    // component a fragment kernel reads it from, with `hasFogCoordinate`.
    uint8_t hasFogCoordinate;
    uint8_t fogCoordinateRegister;
    uint8_t fogCoordinateComponent;
    // Fragment: the input registers that hold the point coordinates
    // (gl_PointCoord), which the attribute setup gives the inputs.
    uint32_t pointCoordInputMask;
    // Fragment: the input registers that hold gl_PrimitiveID, which the
    // attribute setup gives the inputs the previous stage does not write.
    uint32_t primitiveIdInputMask;
    // Pre-rasterisation kernels: the vertex entry slots that hold the front
    // colour of a front/back colour pair (the back colour in the next slot).
    uint32_t colourPairMask;
    // Fragment: the current variant's two extra binding slots per texture
    // unit, copied at selection for the binding tables.
    uint32_t extraBindingSlots[16][2];
    // The range the stage's inputs are read with from the previous stage's
    // outputs: with `hasReadRange`, a 5-bit length and a 2-bit mode; a
    // kernel without one lends its length and mode as a fallback.
    uint8_t hasReadRange;
    uint8_t readLength;
    uint8_t readMode;
};

// The variant key of the vertex, tessellation, geometry and compute
// stages; which parts are compared depends on the stage. The fragment stage
// is keyed by the fragment `VariantKey`.
struct HwVariantKey {
    uint64_t head;
    uint8_t attributes[16];
    uint8_t textureUnits[32];
    uint8_t block1[16];
    uint8_t block2[16];
    uint8_t single;
    uint16_t inputs[16];
    uint32_t extra;
    uint8_t options[192];  // copied into the compile options; never compared
};

// Orders keys by the parts the stage compares. The vertex stage compares
// the first `significantTextureBytes` bytes of the texture-unit entries:
// the map all 32, the fast check only the entries of the units the program
// uses.
struct HwVariantKeyLess {
    int stage;
    uint32_t significantTextureBytes;
    bool operator()(const HwVariantKey& a, const HwVariantKey& b) const;
};

// The fragment variant map's ordering: the fragment key's.
struct FragmentVariantKeyLess {
    bool operator()(const VariantKey& a, const VariantKey& b) const {
        return VariantKeyOrdersBefore(a, b);
    }
};

struct StageVariant {
    HwVariantKey key;         // the other stages' key
    VariantKey fragmentKey;   // the fragment stage's key
    CompiledStageProgram* holder;  // null when the compile failed
    CompiledStageProgram program;
    uint32_t command[8];      // the finished stage command
    uint32_t tessellator[4];  // tessellation evaluation only
    GpuResource* code;
    GpuResource* scratch;
    uint8_t borrowed;        // code and scratch are the kernel's source buffers
    uint32_t entries[4][2];  // entry-buffer entry size and count per configuration
    // Compute: the descriptor block (compute-state command and interface
    // descriptor), built once when the variant is prepared.
    uint32_t computeState[8];
    uint32_t interfaceDescriptor[8];
    uint8_t ready;  // compiled and prepared for the hardware
    // Fragment: the 32-byte units of the variant's pushed constants, which
    // the selecting kernel's staging area makes room for.
    uint32_t pushConstantUnits;
    // The code of a variant the back end compiled for its key, which its
    // program record points at.
    std::vector<uint8_t> ownCode;
};

struct StageKernel;
// The variant of a fragment key in the map of the back end's stage kernel
// the hardware kernel was made from: one record per variant there, each
// carrying its hardware side (program record, finished command words, code
// and scratch buffers, readiness), made on the record's first selection.
// Null when the key's variant did not compile or without memory.
// `inserted` is set when the variant's hardware side was made by this call.
using FragmentVariantFinder = StageVariant* (*)(StageKernel* kernel, GLContext* context,
                                                const VariantKey& key, bool* inserted);

struct StageKernel {
    int32_t references;
    HwStage stage;
    StageProgramInfo info;
    CompiledStageProgram program;  // the compile result of the kernel's own key
    uint8_t compileFails;          // compiles of new variants fail
    // A fragment kernel made from a back-end stage kernel (`variantSource`)
    // selects its variants in that kernel's map through `findVariant`;
    // `sourceKey` is the key of the back-end variant it was made from, and
    // `selectedKey` the key of the last selection (for the fast check).
    FragmentVariantFinder findVariant;
    void* variantSource;
    VariantKey sourceKey;
    VariantKey selectedKey;
    uint8_t usable;  // the last preparation succeeded
    // The variants by key of the kernels without a back-end source (the
    // built-in ones): every variant takes `program`. The fragment stage's
    // are keyed by its fragment key, the other stages' by theirs.
    std::map<HwVariantKey, StageVariant*, HwVariantKeyLess> variants;
    std::map<VariantKey, StageVariant*, FragmentVariantKeyLess> fragmentVariants;
    StageVariant* current;
    StageVariant* first;
    // Kernel flags read by the binds and the emitters.
    uint8_t flagB;        // vertex: configuration-0 control bit 3
    uint8_t clipFlags;    // both set with clip planes enabled: clip distances
    uint8_t outputFlagA;  // last pre-rasterisation stage: setup byte 13 bit 3 inverted
    uint8_t outputFlagC;  // geometry: clip byte 12 bit 5 inverted
    uint8_t multiViewport;
    uint8_t flagP, flagQ, flagR;  // tessellation control
    uint8_t modeValue;            // tessellation evaluation mode value
    uint8_t quadFlag;             // fragment: quads set a key bit
    uint8_t keysDrawBuffers;      // fragment: one colour for every draw buffer
    uint8_t flagS;                // fragment output flag
    uint8_t useOverride;          // fragment: key byte 0 bit 4 takes the context's override flag
    uint8_t modeWord;             // fragment: 7-10 set property 11 of each new variant
    uint8_t clearProperty10;
    uint32_t clipWordA, clipWordB;
    uint8_t clipFromPlanes;
    uint32_t patchSize;
    uint32_t inputCount;  // tessellation evaluation input count
    // Vertex: the kernel reads the draw's start value, so the start-dependent
    // state follows every change of it.
    uint8_t drawStartFlag;
    // Vertex: the output register of each output index (-1 none) and whether
    // the vertex header takes two registers, for feedback stream output.
    int32_t outputRegisters[32];
    uint8_t twoRegisterHeader;
    // Vertex: the inputs the kernel reads, which its bind hands to the
    // vertex fetch; without them (`hasInputLayout` 0) the fetch reads the
    // built-in kernel's.
    uint8_t hasInputLayout;
    VertexKernelInputLayout inputLayout;
    // Code the kernel keeps for its program record when no one else holds
    // it (a fragment kernel's dispatch programs gathered into one block).
    std::vector<uint8_t> ownCode;
    // The uploaded code and scratch of the compiled variant this kernel is
    // made from, when that variant owns them: the kernel's variants use them
    // and upload nothing. Cleared by `ForgetSourceBuffers`.
    GpuResource* sourceCode;
    GpuResource* sourceScratch;
    // Constant data the kernel keeps for its program record (a compute
    // kernel's payload, which every dispatch copies).
    std::vector<uint8_t> ownConstants;

    static uint8_t GetDrawStartFlag(const StageKernel* kernel) { return kernel->drawStartFlag; }

    // A kernel of the stage with one reference and an empty variant map.
    static StageKernel* Create(HwStage stage);
    static void AddReference(StageKernel* kernel);
    // Drops one reference; the last frees the variants and their buffers.
    static void Release(StageKernel* kernel, GLContext* context);
    // Current variant for the key: kept when the parts the fast check
    // compares match, else found or compiled and prepared. Sets `inserted`
    // for a new one; the GLSL stage kernel that compiles a new variant's
    // code posts the recompile message. A fragment key first takes the
    // override bit and its fog-coordinate fields, from the previous stage
    // too unless `withoutPreviousStage` (draws that bypass the vertex
    // stages).
    static StageVariant* Select(StageKernel* kernel, GLContext* context, const VariantKey& key,
                                bool* inserted, bool withoutPreviousStage = false);
    // The other stages' selection: the same without the fragment key's
    // completion.
    static StageVariant* Select(StageKernel* kernel, GLContext* context, const HwVariantKey& key,
                                bool* inserted);
    // The source buffers are about to go: no variant refers to them from
    // here on (a variant still bound then draws nothing), and no new
    // variant is compiled from the source.
    static void ForgetSourceBuffers(StageKernel* kernel);
};

// Completes the fog-coordinate fields of a fragment key head whose fog is
// in use and interpolated (bits 8-9 = 2): the register (bits 10-14) and
// component (bits 15-16) of the fragment kernel's own fog-coordinate input
// when it has one, else of the previous stage's fog-coordinate output with
// bits 17-20 = 3.
void CompleteFogCoordinateKey(const StageProgramInfo& fragment, const StageProgramInfo* previous,
                              uint64_t* head);
// Scratch size code: 0 below 2,048 bytes, else log2(size / 1,024).
uint32_t ScratchSizeCode(uint32_t bytes);
// The eight-dword fragment-stage command of a fragment program from its
// template: its fields, the scratch code and the maximum thread count,
// which `threadLimit` (the device's fragment thread limit) caps at 7.
void BuildFragmentStageCommand(const CompiledStageProgram& program, bool threadLimit,
                               uint32_t command[8]);
// The stage commands of a tessellation control, tessellation evaluation
// (with its tessellator command) and geometry program from its values
// (C1-C13, E2-E11 with T1-T3, G1-G20): the one builder of these images,
// for the variants the draw selects and the records of the compiled
// variants alike.
void BuildTessControlCommand(const CompiledStageProgram& program, uint32_t command[8]);
void BuildTessEvalCommands(const CompiledStageProgram& program, uint32_t command[8],
                           uint32_t tessellator[4]);
void BuildGeometryCommand(const CompiledStageProgram& program, uint32_t command[8]);
// Builds a new variant's buffers and command image; false when an upload
// fails.
bool PrepareVariantForHardware(GLContext* context, StageKernel* kernel, StageVariant* variant);
// A zeroed variant, or null without memory; `ReleaseStageVariant` frees it
// with the buffers it owns (null does nothing).
StageVariant* CreateStageVariant();
void ReleaseStageVariant(StageVariant* variant);
// Completes a fragment variant whose program record is filled (`filled`
// false: the compile gave none): the properties the kernel sets, the
// buffers and the command image; sets and returns its readiness.
bool FinishFragmentVariant(GLContext* context, StageKernel* kernel, StageVariant* variant,
                           bool filled);
// A small kernel standing in for the compiled built-in programs: code of a
// few instructions and no resources.
StageKernel* CreateBuiltInStageKernel(HwStage stage);
