// Hardware state of compiled stage variants: the per-stage state packet
// templates, the scratch-size encoding, the stage commands and return-buffer
// (URB) words of the vertex, tessellation and geometry variants, the
// promotion of default-block constants into push-constant registers, the
// fragment dispatch packing and the compute scratch size.
#pragma once

#include <cstdint>

struct CompiledStageProgram;
struct GeometryCompiledKernel;
struct TessControlCompiledKernel;
struct TessEvalCompiledKernel;

// One vec4 of the default uniform block the variant reads: the push-constant
// register and channel of each component.
struct PromotedConstantEntry {
    uint8_t used;
    uint8_t partial;
    struct Component {
        uint8_t assigned;
        uint32_t reg;
        uint32_t channel;
    } components[4];
};

// A component of another constant buffer given a push-constant register.
struct PushedComponent {
    uint32_t reg;
    uint32_t channel;
    uint32_t slot;
    uint32_t vec4;
    uint32_t component;
};

// The process-wide state packet templates of the vertex and compute stages,
// filled from the default packets by the first kernel constructor of the
// stage (the tessellation and geometry commands start from the hardware
// side's templates, in their one builder).
struct StageStateTemplates {
    uint32_t vertex[6];
    uint32_t compute[2][8];
};
const StageStateTemplates& StateTemplates();
void RefreshVertexTemplate();
void RefreshComputeTemplates();

// Scratch encoding of a per-thread size in bytes: 0 up to 1 KB, else
// ceil(log2(size / 1 KB)), at most 15 (the field's width).
uint32_t ScratchSizeEncoding(uint64_t bytes);

// The return-buffer figures one stage reads of the hardware state shadow:
// the two partition sizes (the configurations that use the stage) and the
// entry-count limits.
struct StageUrbLimits {
    uint32_t partition[2];
    uint32_t minimum;
    uint32_t maximum;
};
// count = partition x 128 / entry size, raised to the minimum, lowered to
// the maximum, rounded down to a multiple of 8 for sizes up to 8. An entry
// size of 0 is taken as 1.
uint32_t UrbEntryCount(uint32_t partition, uint32_t entrySize, uint32_t minimum, uint32_t maximum);

// The values of a compiled vertex variant its packet and entries need.
struct VertexHwValues {
    uint32_t bindingTableEntries;
    uint32_t samplerCount;
    uint32_t singleDispatch;
    uint32_t scratchSize;
    uint32_t readOffset;
    uint32_t readLength;
    uint32_t dispatchRegister;
    uint8_t hasCode;
    uint32_t maxThread;
    uint32_t outputRegisterCount;
};
// The six-dword vertex packet from the template and the entry size and
// count per pipeline configuration (vertex buffer size of each).
void BuildVertexPacket(const VertexHwValues& v, uint32_t packet[6]);
void BuildVertexEntries(const VertexHwValues& v, const uint32_t bufferSize[4], uint32_t minimum,
                        uint32_t maximum, uint32_t entries[4][2]);

// The program record of a compiled tessellation control, tessellation
// evaluation or geometry variant: its code, scratch and thread figures and
// the stage values its commands and entry sizes read.
void FillTessControlProgram(const TessControlCompiledKernel& compiled, CompiledStageProgram* p);
void FillTessEvalProgram(const TessEvalCompiledKernel& compiled, CompiledStageProgram* p);
void FillGeometryProgram(const GeometryCompiledKernel& compiled, CompiledStageProgram* p);

// The stage commands of a compiled variant (W0-W6, with the tessellator
// command for tessellation evaluation) and its return-buffer words: four
// zeros, entry size, count 1, entry size, count 2 (all zero for an entry
// size of 0).
void SetupTessControlHwParameters(const TessControlCompiledKernel& compiled,
                                  const StageUrbLimits& urb, uint32_t words[7],
                                  uint32_t urbWords[8]);
void SetupTessEvalHwParameters(const TessEvalCompiledKernel& compiled, const StageUrbLimits& urb,
                               uint32_t words[6], uint32_t tessellator[4], uint32_t urbWords[8]);
void SetupGeometryHwParameters(const GeometryCompiledKernel& compiled, uint32_t words[7]);

// Gives every default-block component of the constant-usage list (pairs of
// {slot | mask << 4, vec4 index}) a push-constant register and channel from
// firstRegister on. Every used component advances the channel, so the
// components of other buffers keep the places GatherPushedComponents gives
// them. Pairs whose vec4 index is at or beyond `count` take no entry.
void AssignPushConstantRegisters(const uint8_t* usage, uint32_t pairs,
                                 PromotedConstantEntry* entries, uint32_t count,
                                 int32_t defaultSlot, uint32_t firstRegister);
// Appends a pushed component for every used component of another slot,
// the register and channel advancing over every used component. Stops at
// `capacity`; false when more components were listed than fit.
bool GatherPushedComponents(const uint8_t* usage, uint32_t pairs, int32_t defaultSlot,
                            uint32_t firstRegister, PushedComponent* out, uint32_t capacity,
                            uint32_t* count);

// A fragment kernel's three dispatch programs and their enables; the slots
// are refilled from the enabled programs.
struct FragmentDispatchPrograms {
    const uint8_t* code[3];
    uint32_t size[3];
    uint32_t start[3];
    uint32_t enabled[3];
};
void PackFragmentDispatchKernels(FragmentDispatchPrograms* programs);
// Offsets of the three programs in one code block, 64-byte aligned; the
// total size. An absent program's offset is 0.
uint32_t FragmentProgramOffsets(const uint32_t size[3], const bool present[3], uint32_t offsets[3]);

// The compute scratch size: the per-thread size for every thread of the
// device, capped unless the device says not to; the two low flag bits
// record the cap.
uint64_t ComputeScratchSize(uint32_t perThread, uint8_t capabilityByte, uint32_t deviceVariant,
                            uint8_t* flags);
