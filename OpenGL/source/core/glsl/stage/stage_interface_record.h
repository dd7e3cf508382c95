// The summary of one side of a compiled stage: which registers the stage
// reads or writes in which order, what each register carries, and the
// constant registers, texture, image and sampler slots and constant buffers
// it declares. A stage kernel rebuilds both of its records after every
// variant compile; the hardware state code and the next stage read them.
#pragma once

#include <cstdint>

struct ShaderContainer;
class DeclTable;

inline constexpr uint32_t kInterfaceRegisters = 32;
inline constexpr uint32_t kInterfaceConstantPairWords = 64;
inline constexpr uint32_t kInterfaceTextureSlots = 16;
inline constexpr uint32_t kInterfaceImageSlots = 24;
inline constexpr uint32_t kInterfaceConstantBuffers = 16;
inline constexpr uint32_t kInterfaceColourOutputs = 8;

// Per-component usage codes of a container's input and output tables.
enum InterfaceUsage : uint32_t {
    kUsagePosition = 1,
    kUsagePointSize = 8,
    kUsageTexCoord = 9,
    kUsageFrontColour0 = 13,
    kUsageFrontColour1 = 14,
    kUsageFog = 15,
    kUsage16 = 16,
    kUsageBackColour0 = 18,
    kUsageBackColour1 = 19,
};

// The previous stage's output register that fragment input register `reg`
// pairs with when the inputs from register `first` on sit `count`
// registers above the previous stage's (see the register manager's
// texture-coordinate sets): -1 for a register in [first, first + count),
// a set that stage does not write.
inline int32_t PreviousStageRegister(int32_t reg, uint32_t first, uint32_t count) {
    if (count == 0 || reg < static_cast<int32_t>(first)) return reg;
    if (reg < static_cast<int32_t>(first + count)) return -1;
    return reg - static_cast<int32_t>(count);
}

struct StageInterfaceRecord {
    int32_t highestRegister;
    uint32_t entryCount;
    uint32_t texCoordLikeCount;
    int32_t rankOfRegister[kInterfaceRegisters];
    int32_t registerOfRank[kInterfaceRegisters];
    uint8_t isPosition[kInterfaceRegisters];
    uint8_t usage28[kInterfaceRegisters];
    uint8_t usage21[kInterfaceRegisters];
    uint8_t isFrontColour0[kInterfaceRegisters];
    uint8_t isBackColour0[kInterfaceRegisters];
    uint8_t isFrontColour1[kInterfaceRegisters];
    uint8_t isBackColour1[kInterfaceRegisters];
    uint8_t isSystemValue[kInterfaceRegisters];
    int32_t firstTexCoordRegister;
    int32_t firstTexCoordSet;
    uint8_t isTexCoord[kInterfaceRegisters];
    uint32_t texCoordRankMask;
    uint32_t texCoordRegisterMask;
    uint8_t usage25or27[kInterfaceRegisters];
    uint8_t usage25[kInterfaceRegisters];
    uint8_t usage26[kInterfaceRegisters];
    uint8_t hasUsage20or22;
    uint8_t hasPosition;
    uint8_t hasFrontColour0;
    uint8_t hasUsage28;
    uint8_t hasUsage30;
    uint8_t hasPointSize;
    int32_t constantRegisterPairs[kInterfaceConstantPairWords];
    uint8_t constantPairsComplete;
    uint32_t constantRegisterMask;
    uint32_t constantRegisterListLength;
    uint32_t constantPairCount;
    uint8_t textureSlotUsed[kInterfaceTextureSlots];
    uint32_t textureSlotCount;
    uint32_t textureSlotMask;
    uint32_t textureSlotsDeclared;
    int32_t textureSlotWords[kInterfaceTextureSlots][2];
    uint32_t samplerCount;
    int32_t constantBuffers[kInterfaceConstantBuffers];
    uint32_t constantBufferCount;
    uint32_t constantBufferMask;
    int32_t imageSlotUsed[kInterfaceImageSlots];
    uint32_t imageSlotCount;
    uint32_t imageSlotMask;
    uint8_t colourOutputFlags[kInterfaceColourOutputs];
    uint32_t colourOutputEnd;
    uint32_t colourOutputMask;
    uint32_t colourOutputCount;
    int32_t firstColourOutput;
    uint32_t headerSize;
    uint32_t headerSizeAlt;
    uint8_t hasUsage15;
    int32_t usage15Register;
    int32_t usage15Component;
    uint8_t hasUsage16;
    int32_t usage16Register;
    int32_t usage16Component;
    uint8_t allComponentsUsage14;
    int32_t allComponentsUsage14Register;
    uint8_t hasUsage26;
    uint32_t usage20Bits;
    uint32_t usage22Bits;

    // Clears what a builder fills; the texture-slot words, the colour-output
    // fields, the header sizes and the first texture-coordinate set keep
    // their values.
    static void Reset(StageInterfaceRecord* record);
    // Adds register r at rank k with the usages of the table; `counter` is
    // the running bit of the usage-20/22 masks. False (nothing added) when
    // r or k is outside the 32 entries.
    static bool AddRegister(StageInterfaceRecord* record, uint32_t r, uint32_t k,
                            const DeclTable* table, uint32_t* counter);
    // The input side from the container and the variant's input mask.
    static void BuildInputs(StageInterfaceRecord* record, const ShaderContainer* container,
                            uint32_t inputMask);
    // The output side: one rank per set bit of the mask, in ascending order.
    static void BuildOutputs(StageInterfaceRecord* record, const ShaderContainer* container,
                             uint32_t outputMask);
    // Appends constant-buffer slot 15 (the subroutine table) once.
    static void AddSubroutineTableSlot(StageInterfaceRecord* record);
};

// Sets bit r of the mask; with a table of per-rank component masks, an
// entry already present gets all four components and a new one is inserted
// as 15 at its rank, the later entries moving up. Registers at or above 32
// are ignored.
void InsertRegisterInMask(uint32_t* mask, uint32_t* table, uint32_t r);
