// The records that compile entries hand to their callers: the common kernel
// header and the tail of each program type, and the blocks they own.
//
// Every block handed on keeps its allocation's own address in the 8 bytes
// just before the pointer handed on, so one release frees them all.
#pragma once

#include <cstdint>

#include "compiler/native/output_sections.h"

class BackEndProgram;

struct VariantSlotEntry {
    uint8_t valid;
    uint8_t substitution;
    int32_t substituteFormat;
    int32_t slot;
};

// Code and buffers: size + 24 bytes, aligned to 16. Null when out of memory.
uint8_t* AllocateAlignedBlock(uint32_t size);
// Slot maps: a 16-byte header whose second word holds the address.
void* AllocateHeaderedBlock(uint64_t size);
// Frees a block of either form through its stored address; null is ignored.
void FreeHandedBlock(const void* pointer);
// An aligned copy of size bytes, or null.
uint8_t* CopyToAlignedBlock(const uint8_t* source, uint32_t size);

struct CompiledKernelHeader {
    uint32_t subroutineStorage = 0;
    BackEndProgram* program = nullptr;
    uint16_t* slotMap = nullptr;
    uint32_t slotMapCount = 0;
    uint16_t slotRegisterMask = 0;
    uint32_t slotMapSize = 0;
    uint32_t constantBufferMask = 0;
    uint32_t imageSlotCount = 0;
    VariantSlotEntry* imageSlotMap = nullptr;
    uint32_t words[3] = {};
    uint8_t codeFlag = 0;
    uint32_t resourceWords[4] = {};
    uint32_t imageFlag = 0;
    uint8_t headerByte = 0;
    uint32_t inputMasks[32] = {};
    uint32_t declaredInputs = 0;
    OutputSectionSlots sections;
};

// Frees what the header owns (the two aligned buffers and the sections).
void ReleaseKernelHeaderBuffers(CompiledKernelHeader* header);

struct VertexCompiledKernel {
    CompiledKernelHeader header;
    uint8_t* code = nullptr;
    uint32_t codeSize = 0;
    uint32_t driverFlag = 0;
    uint32_t samplerGroups = 0;
    // The highest sampler index the code's sampler messages name, plus one.
    uint32_t samplerStateCount = 0;
    uint32_t bindingTableSize = 0;
    uint32_t bindingTableBlockMask = 0;
    uint32_t zero = 0;
    uint32_t scratchSize = 0;
    uint32_t registerBase = 0;
    uint32_t inputReadLength = 0;
    uint32_t payloadStartRegister = 0;
    uint32_t maxThreadIndex = 0;
    uint32_t usage20Or22Mode = 0;
    uint32_t outputEntryLength = 0;
    uint32_t outputCount = 0;
    uint32_t usage27InputFlag = 0;
    uint32_t usage25InputFlag = 0;
    uint32_t usage27InputRegister = 0;
    uint32_t usage25InputRegister = 0;
    uint32_t usage20Mask = 0;
    uint32_t usage22Mask = 0;
    uint32_t inputSpan = 0;
    // The user clip planes (bit i plane i) whose distances the vertex header
    // carries; their equations precede the other constants of the payload.
    uint32_t userClipPlaneMask = 0;
    // The vertex header carries a point size the program writes.
    uint32_t writesPointSize = 0;
    // The payload holds the draw's start, added to the vertex id, after the
    // clip planes.
    uint32_t drawStartInPayload = 0;
    // The IL output registers below 32 that the vertex entry holds after
    // the vertex header (and the clip distances it may carry), one slot
    // each by ascending register.
    uint32_t entryOutputMask = 0;
};

struct TessEvalCompiledKernel {
    CompiledKernelHeader header;
    uint8_t* code = nullptr;
    uint32_t codeSize = 0;
    uint32_t driverFlag = 0;
    uint32_t samplerGroups = 0;
    // The highest sampler index the code's sampler messages name, plus one.
    uint32_t samplerStateCount = 0;
    uint32_t bindingTableSize = 0;
    uint32_t bindingTableBlockMask = 0;
    uint32_t scratchSize = 0;
    uint32_t driverWord = 0;
    uint32_t inputReadLength = 0;
    uint32_t payloadStartRegister = 0;
    uint32_t maxThreadIndex = 0;
    uint32_t constantOne = 0;
    uint32_t constantZero = 0;
    uint32_t constantOneB = 0;
    uint32_t usage20Or22Mode = 0;
    uint32_t outputEntryLength = 0;
    uint32_t outputCount = 0;
    uint32_t usage20Mask = 0;
    uint32_t usage22Mask = 0;
    uint32_t settings[3] = {};
    // Where the pushed inputs start in the patch entry, in rows: past the
    // header and the patch values that are not pushed.
    uint32_t entryReadOffset = 0;
    uint32_t writesPointSize = 0;  // a point-size output is declared
    // The user clip planes whose distances the vertex header carries.
    uint32_t userClipPlaneMask = 0;
};

struct GeometryCompiledKernel {
    CompiledKernelHeader header;
    uint8_t* codePartA = nullptr;
    uint8_t* codePartB = nullptr;
    uint32_t partASize = 0;
    uint32_t partBSize = 0;
    uint32_t driverFlag = 0;
    uint32_t samplerGroups = 0;
    // The highest sampler index the code's sampler messages name, plus one.
    uint32_t samplerStateCount = 0;
    uint32_t bindingTableSize = 0;
    uint32_t bindingTableBlockMask = 0;
    uint32_t scratchSize = 0;
    uint32_t registerCountA = 0;
    uint32_t registerCountB = 0;
    uint32_t topologyCode = 0;
    uint32_t inputReadLength = 0;
    uint32_t driverFlagB = 0;
    uint32_t payloadStartRegister = 0;
    uint32_t driverWord = 0;
    uint32_t maxThreadIndex = 0;
    uint32_t modeBit = 0;
    uint32_t driverWordC = 0;
    uint32_t invocationCount = 0;
    uint32_t driverWordD = 0;
    uint32_t dispatchMode = 0;
    uint32_t inputKindFlag = 0;
    uint32_t driverByteB = 0;
    uint32_t driverByteA = 0;
    uint32_t splitPresent = 0;
    uint32_t usage20Or22Mode = 0;
    uint32_t outputEntryLength = 0;
    uint32_t outputCount = 0;
    uint32_t usage20Mask = 0;
    uint32_t usage22Mask = 0;
    uint32_t outputVertexLimit = 0;
    uint32_t outputUsage24Flag = 0;
    uint32_t outputUsage23Flag = 0;
    uint32_t writesPointSize = 0;  // a point-size output is declared
    // The user clip planes whose distances the vertex header carries.
    uint32_t userClipPlaneMask = 0;
};

struct ComputeCompiledKernel {
    CompiledKernelHeader header;
    uint8_t* code = nullptr;
    uint32_t codeSize = 0;
    uint32_t zeroA[2] = {};
    uint32_t samplerGroups = 0;
    // The highest sampler index the code's sampler messages name, plus one.
    uint32_t samplerStateCount = 0;
    uint32_t bindingTableSize = 0;
    uint32_t zeroB = 0;
    uint32_t payloadRegisters = 0;
    uint32_t threadsPerGroup = 0;
    uint32_t driverZero = 0;
    uint32_t barrierFlag = 0;
    uint32_t zeroC = 0;
    uint32_t driverWord = 0;
    uint32_t constantRegisterPairs = 0;
    uint32_t scratchSize = 0;
    uint32_t constants[6] = {};
    uint32_t maxThreadIndex = 0;
    uint32_t zeroD = 0;
    uint32_t payloadSize = 0;
    uint32_t zeroE = 0;
    uint32_t simdMode = 0;
    uint32_t sharedSize = 0;
    uint32_t groupInvocations = 0;
    uint8_t* payload = nullptr;
    uint32_t walkDimension = 0;
    uint8_t driverByte = 0;
    // Where the payload buffer holds the work-group counts (x, y, z in its
    // first three words) for the dispatch to fill: the first copy's
    // register, the number of copies (0 when the kernel reads no counts)
    // and the registers from one copy to the next (16 bits each: they fit
    // in the record's tail).
    uint16_t groupCountRegister = 0;
    uint16_t groupCountSlots = 0;
    uint16_t groupCountSlotStride = 0;
};

struct FragmentCompiledKernel {
    CompiledKernelHeader header;
    uint8_t* kernelCode[3] = {};
    uint32_t kernelSize[3] = {};
    uint32_t kernelPresent[3] = {};
    uint32_t inputCount = 0;
    uint32_t zero = 0;
    uint32_t bindingTableSize = 0;
    uint32_t bindingTableBlockMask = 0;
    uint32_t samplerGroups = 0;
    // The highest sampler index the code's sampler messages name, plus one.
    uint32_t samplerStateCount = 0;
    uint32_t sampleClassOpcodes = 0;
    uint32_t driverFlag = 0;
    uint32_t scratchSize = 0;
    uint32_t driverModeA = 0;
    uint32_t usage30OutputFlag = 0;
    uint32_t hasInputs = 0;
    uint32_t hasConstants = 0;
    uint32_t unwrittenA = 0;
    uint32_t maxThreadIndex = 0;
    uint32_t startValue[3] = {};
    uint32_t payloadFlag = 0;
    uint32_t interpolationFlags[6] = {};
    uint32_t driverModeB = 0;
    uint32_t driverFlagX = 0;
    uint32_t driverFlagY = 0;
    uint32_t imageUse = 0;
    uint32_t depthMode = 0;
    uint32_t dispatchWidth = 0;
    uint32_t resourceClassOpcodes = 0;
    uint32_t colourMask = 0;
    uint32_t imageOnly = 0;
    uint32_t opcode466Flag = 0;
    uint32_t usage28Or29Flag = 0;
    uint32_t mode78Variant = 0;
    uint32_t usage26Inputs = 0;
    uint32_t usage26Position = 0;
    uint32_t usage26Components[4] = {};
    uint32_t resourceUseMask = 0;
    uint32_t interpolationMask = 0;
    uint32_t unitIndexPairs[16][2] = {};
    uint32_t unwrittenB = 0;
    uint32_t groupOpcodeFlagA = 0;
    uint32_t groupOpcodeFlagB = 0;
    uint32_t groupSampler = 0;
    uint32_t groupResources[4] = {};
    uint8_t wideKernelHint = 0;
    // The two discard flags: the program discards (IL opcodes 296-300), and
    // the translation scans its discards for an early exit. Either makes
    // the windower kill pixels and dispatch the kernel.
    uint8_t discardFlags[2] = {};
    // The single-register payload items the kernel expects after its
    // payload (bit 2: the drawable's height - 1, for a flipped y).
    uint32_t payloadItemMask = 0;
    // The IL input registers interpolated into input planes; the payload
    // holds their planes by ascending register.
    uint32_t planeInputMask = 0;
    // Of those, the registers 7 + k that hold texture coordinate set k
    // (input usage 9 with usage index k), as fixed-function and ARB
    // kernels place them.
    uint32_t texCoordInputMask = 0;
};

struct TessControlCompiledKernel {
    CompiledKernelHeader header;
    uint32_t samplerGroups = 0;
    // The highest sampler index the code's sampler messages name, plus one.
    uint32_t samplerStateCount = 0;
    uint32_t bindingTableSize = 0;
    uint32_t bindingTableBlockMask = 0;
    uint32_t maxThreadIndex = 0;
    uint32_t one = 0;
    uint32_t driverValueB = 0;
    uint8_t* code = nullptr;
    uint32_t codeSize = 0;
    uint32_t scratchSize = 0;
    uint32_t driverFlag = 0;
    uint32_t driverByteC = 0;
    uint32_t driverValueA = 0;
    uint32_t inputReadLength = 0;
    uint32_t payloadStartRegister = 0;
    uint32_t flagACopy = 0;
    uint32_t outputEntryLength = 0;
    uint32_t outputCount = 0;
    uint32_t driverByteCAgain = 0;
    uint32_t driverValueD = 0;
    uint32_t patchValueB = 0;
    uint32_t driverValueE = 0;
    uint32_t stageValues[4] = {};
};

struct DeviceKernelRecord {
    uint8_t* code = nullptr;
    uint32_t codeSize = 0;
    uint32_t bufferSizeA = 0;
    uint32_t bufferSizeB = 0;
};

void ReleaseVertexCompiledKernel(VertexCompiledKernel** holder);
void ReleaseTessEvalCompiledKernel(TessEvalCompiledKernel** holder);
void ReleaseGeometryCompiledKernel(GeometryCompiledKernel** holder);
void ReleaseComputeCompiledKernel(ComputeCompiledKernel** holder);
void ReleaseFragmentCompiledKernel(FragmentCompiledKernel** holder);
void ReleaseTessControlCompiledKernel(TessControlCompiledKernel** holder);
void ReleaseDeviceKernel(DeviceKernelRecord** holder);
