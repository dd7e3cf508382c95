// Native code of a compiled GLSL stage: the stage's IL container built into
// a back-end shader of a device of one core family and compiled as the
// driver compiles a variant (the device's IL optimiser, then the stage's
// compile driver). Used by pelo7-glsl --native and the GLSL end-to-end
// tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
};

struct GlslNativeOutput {
    bool compiled = false;
    std::string error;  // why there is no native code
    std::vector<GlslNativeKernel> kernels;
    // Vertex and tessellation stages: the first register after the thread
    // header in the payload.
    uint32_t payloadStartRegister = 0;
    // Tessellation stages: the pushed input registers the kernel reads from
    // the entry buffers and the size of its output entry, in 32-byte units.
    uint32_t inputReadLength = 0;
    uint32_t outputEntryLength = 0;
    // Vertex and fragment stages: the kernel header's slot map, what the
    // pushed constants hold in payload order; an entry names a constant
    // buffer (bits 0-3), the components taken (bits 4-7, one pushed
    // component each) and the vec4 of the buffer (bits 8-15).
    std::vector<uint16_t> pushedConstants;
    GlslFragmentPayload fragmentPayload;
    // Compute stages: the payload the dispatch pushes (the constant block,
    // then each thread's local ids) and the registers of one thread's ids.
    std::vector<uint8_t> computePayload;
    uint32_t computePayloadRegisters = 0;
    uint32_t computeConstantPairs = 0;
};

// Compiles a copy of the container (made through its blob, as a program
// binary carries it) for a device of core family 9 to 12.
GlslNativeOutput CompileNativeStage(const ShaderContainer& container, uint32_t family);

// The platform record of a device of the family as the device description
// gives it to the driver.
PlatformRecord FamilyPlatform(uint32_t family);

// One line per instruction: its byte offset, its words in hex (a compacted
// instruction's two words, then "compacted") and the decoded opcode and
// register operands.
std::string FormatNativeCode(uint32_t family, const std::vector<uint8_t>& code);
