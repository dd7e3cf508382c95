// The register layout of each program type: the four-component types
// (vertex, geometry, tessellation control and evaluation) share per-output
// slot tables, the per-channel types (fragment, compute) per-SIMD-half
// tables and ten queries. Every table starts unassigned (0xFEFEFEFE) unless
// said otherwise; the payload layouts fill them and the translators read them.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/ir/register_layout.h"

using LayoutTable = std::vector<uint32_t>;

class Vec4RegisterLayout : public RegisterLayout {
  public:
    static constexpr uint32_t kSlotTables = 8;
    Vec4RegisterLayout(uint32_t mode, uint32_t temporaryCount, uint32_t inputCount,
                       uint32_t outputCount, uint32_t indexedTemporaryCount,
                       uint32_t outputSlotCount);
    CompilerStatus Init() override;

    uint32_t registers[4];
    uint32_t outputSlotCount;
    uint32_t moreRegisters[2];
    LayoutTable slotTables[kSlotTables];
    uint32_t table51[51];
    uint32_t table32[32];
    // The source staging table has kStagingColumns columns of eight rows:
    // columns 0-3 are the 32-register block, the others this tail. A
    // sampling lowering stages up to nine sources (a gradient's, or a
    // gather's offsets and reference beside its coordinate), and the
    // spare column follows the instruction's last source.
    static constexpr uint32_t kStagingColumns = 10;
    uint32_t stagingTail[8 * (kStagingColumns - 4)];
    uint32_t lastVec4Register = kUnassignedRegister;
    LayoutTable temporaryLocations;
};

// Where the vertex payload layout placed each part of the thread payload and
// the fixed blocks after it (unassigned unless placed).
struct VertexPayloadPlacement {
    static constexpr uint32_t kAttributeRows = 34;
    VertexPayloadPlacement();
    uint32_t specialInputs[7];
    // The register of each constant slot below 96.
    uint32_t constantMap[96];
    uint32_t indexedInputBase;
    uint32_t indexedOutputBase;
    // Fixed slots A to G, the first register of each 8-register attribute
    // row, then the rows and singles after them.
    uint32_t fixedSlots[7];
    uint32_t attributeRows[kAttributeRows];
    uint32_t rowsOf8[4];
    uint32_t singles[3];
    uint32_t pairRowsOf8[2];
    uint32_t block32;
    uint32_t lastSingles[2];
    BitSet constantSet;
};

class VertexRegisterLayout : public Vec4RegisterLayout {
  public:
    VertexRegisterLayout(uint32_t mode, uint32_t temporaryCount, uint32_t inputCount,
                         uint32_t outputCount, uint32_t indexedTemporaryCount);
    uint32_t vertexRegisters[10];
    VertexPayloadPlacement placement;
};

class GeometryLayoutBase : public Vec4RegisterLayout {
  public:
    using Vec4RegisterLayout::Vec4RegisterLayout;
    uint32_t geometryRegisters[4] = {kUnassignedRegister, kUnassignedRegister, kUnassignedRegister,
                                     kUnassignedRegister};
    uint32_t table8[8] = {kUnassignedRegister, kUnassignedRegister, kUnassignedRegister,
                          kUnassignedRegister, kUnassignedRegister, kUnassignedRegister,
                          kUnassignedRegister, kUnassignedRegister};
};

class GeometryRegisterLayout : public GeometryLayoutBase {
  public:
    GeometryRegisterLayout(uint32_t mode, uint32_t temporaryCount, uint32_t inputCount,
                           uint32_t vertexCount, uint32_t outputCount,
                           uint32_t indexedTemporaryCount, uint32_t vertexMode, uint32_t tableMode);
    CompilerStatus Init() override;

    LayoutTable perVertexTable;
    uint32_t reservedWord = 0;
    uint32_t registers3[3] = {kUnassignedRegister, kUnassignedRegister, kUnassignedRegister};
    uint32_t table16[16];
    uint32_t vertexCount;
    uint32_t vertexMode;
    uint32_t tableMode;
    uint32_t perVertexLength = 0;
};

class TessLayoutBase : public Vec4RegisterLayout {
  public:
    TessLayoutBase(uint32_t mode, uint32_t temporaryCount, uint32_t inputCount,
                   uint32_t outputCount, uint32_t indexedTemporaryCount, uint32_t patchCount,
                   uint32_t secondLength);
    CompilerStatus Init() override;

    uint32_t tessRegisters[3] = {kUnassignedRegister, kUnassignedRegister, kUnassignedRegister};
    uint32_t patchCount;
    LayoutTable patchTable;  // zero-filled
    uint32_t secondLength;
    LayoutTable secondTable;
};

class TessEvalRegisterLayout : public TessLayoutBase {
  public:
    TessEvalRegisterLayout(uint32_t mode, uint32_t temporaryCount, uint32_t inputCount,
                           uint32_t outputCount, uint32_t indexedTemporaryCount,
                           uint32_t patchCount);
    uint32_t evalRegisters[12];
};

// Where a tessellation-control payload layout placed the thread payload and
// the reserved registers after it (unassigned unless placed).
struct TessControlPayloadPlacement {
    // Fixed registers A to L by letter.
    enum Fixed : uint32_t { kA, kB, kC, kD, kE, kF, kG, kH, kI, kJ, kK, kL, kFixedCount };
    TessControlPayloadPlacement();
    uint32_t inputHandleRegisters[4];
    uint32_t inputHandleRegisterCount = 0;
    uint32_t extraPayloadRegister;
    uint32_t constantMap[96];
    BitSet usedConstants;
    LayoutTable inputMap;
    uint32_t fixed[kFixedCount];
    uint32_t block32A[4][8];
    uint32_t tripleRegisters[3];
    uint32_t block16[2][8];
    uint32_t block32B[32];
    LayoutTable temporaryMap;
    LayoutTable outputMap;
    LayoutTable controlPointOutputMap;
    LayoutTable patchMap;
    uint32_t indexedInputs[2];
    uint32_t indexedOutputs[2];
    uint32_t tailRegisters[4];
};

class TessControlRegisterLayout : public TessLayoutBase {
  public:
    TessControlRegisterLayout(uint32_t mode, uint32_t temporaryCount, uint32_t inputCount,
                              uint32_t outputCount, uint32_t secondLength, uint32_t thirdLength,
                              uint32_t patchCount, uint32_t indexedTemporaryCount);
    CompilerStatus Init() override;

    uint32_t thirdLength;
    LayoutTable thirdTable;
    uint32_t controlRegisters[14];
    uint32_t controlWord = 0;
    TessControlPayloadPlacement placement;
};

class SimdRegisterLayout : public RegisterLayout {
  public:
    SimdRegisterLayout(uint32_t dispatch, uint32_t mode, uint32_t temporaryCount,
                       uint32_t inputCount, uint32_t outputCount, uint32_t indexedTemporaryCount);
    CompilerStatus Init() override;

    // The ten per-channel queries; unassigned in this class and its
    // subclasses.
    virtual uint32_t Query1() { return kUnassignedRegister; }
    virtual uint32_t Query2() { return kUnassignedRegister; }
    virtual uint32_t Query3() { return kUnassignedRegister; }
    virtual uint32_t Query4() { return kUnassignedRegister; }
    virtual uint32_t Query5() { return kUnassignedRegister; }
    virtual uint32_t Query6() { return kUnassignedRegister; }
    virtual uint32_t Query7() { return kUnassignedRegister; }
    virtual uint32_t Query8() { return kUnassignedRegister; }
    virtual uint32_t Query9() { return kUnassignedRegister; }
    virtual uint32_t Query10() { return kUnassignedRegister; }
    virtual uint32_t GetOverride(uint32_t fallback) { return overrideFlag != 0 ? overrideValue : fallback; }
    void SetOverride(uint32_t value) {
        overrideFlag = 1;
        overrideValue = value;
        dispatchMode = 1;
    }
    uint32_t GetOverrideValue() const { return overrideValue; }

    uint32_t dispatchMode;
    uint32_t halfMode;
    uint32_t simdRegisters[3];
    uint32_t table8[8];
    uint32_t componentTables[2][9][16];
    uint32_t table28[28];
    uint32_t table24[24];
    uint32_t table32[32];
    uint32_t table8b[8];
    uint32_t registers2[2];
    uint8_t overrideFlag = 0;
    uint32_t overrideValue = 0;
    uint32_t afterOverride = kUnassignedRegister;
    uint32_t allOnesWord = 0xFFFFFFFFu;
    uint32_t registers4[4];
    std::vector<uint8_t> indexedTemporaryBytes;
    uint32_t registers6[6];
};

// Where the fragment payload layout placed each part of the thread payload
// and the fixed blocks after it (unassigned unless placed).
struct FragmentPayloadPlacement {
    static constexpr uint32_t kItems = 8;
    FragmentPayloadPlacement();
    uint32_t halfRegisters[2];
    // [kind 6 in flag order][half 2][4]
    uint32_t barycentric[6][2][4];
    uint32_t sourceDepth[2][2];
    uint32_t sourceW[2][2];
    uint32_t stage820[2][2];
    // The single-register items by mask bit (bit i at entry i).
    uint32_t items[kItems];
    // Slot register of each attribute slot, and the slots placed.
    uint32_t slotRegisters[96];
    uint32_t firstPair[2][2];
    uint32_t secondPair[2][2];
    uint32_t fixedRegisters[3];
    uint32_t firstOutputBlock;
    uint32_t secondOutputBlock;
    uint32_t fourteenEntryBlock;
    uint32_t sixEntryBlock;
    uint32_t thirtyTwoEntryBlock;
    uint32_t indexedInputBlock;
    uint32_t outputBase;
    uint32_t usage50[2][2];
    uint32_t fourEntryBlock;
    uint32_t indexedAddress[2][2];
    uint32_t block257;
    uint32_t resourceRegister;
    int32_t resourceIndex = -1;
    uint32_t variantFigure = 0;
    uint32_t maskRegister[2];
    uint32_t maskArray[2][2];
    uint32_t payloadEnd;
    // Per input (32) and output (10) register, component, half and register
    // of a value: index ((r x 4 + c) x 2 + h) x 2 + k.
    uint32_t inputComponents[32 * 16];
    uint32_t outputComponents[10 * 16];
    BitSet slotSet;
};

class FragmentRegisterLayout : public SimdRegisterLayout {
  public:
    FragmentRegisterLayout(uint32_t dispatch, uint32_t mode, uint32_t temporaryCount,
                           uint32_t inputCount, uint32_t outputCount,
                           uint32_t indexedTemporaryCount);
    FragmentPayloadPlacement placement;
    uint32_t fragmentWords[11];
    // 32 inputs, four words each: the payload registers of each input's parts.
    uint32_t inputParts[128];
    uint32_t halfTables[2][32];
};

class ComputeRegisterLayout : public SimdRegisterLayout {
  public:
    ComputeRegisterLayout(uint32_t dispatch, uint32_t mode, uint32_t temporaryCount,
                          uint32_t inputCount, uint32_t indexedTemporaryCount,
                          uint32_t creatorRegister, uint32_t firstPairLength,
                          uint32_t secondPairLength, uint32_t thirdPairLength,
                          uint32_t fourthPairLength);
    CompilerStatus Init() override;
    bool IsAllocatableRegister(uint32_t r) override;
    // Out-of-range indices are ignored.
    void SetDispatchRegister(uint32_t a, uint32_t i, uint32_t value);
    void SetDispatchRegisterEx(uint32_t a, uint32_t b, uint32_t i, uint32_t value);

    uint32_t creatorRegister;
    uint32_t firstPairLength;
    uint32_t reservedRegister = kUnassignedRegister;
    uint32_t computeRegisters[3] = {kUnassignedRegister, kUnassignedRegister, kUnassignedRegister};
    uint32_t computeWords[2] = {0, 0};
    uint32_t dispatchEx[3][2][2];
    uint32_t dispatchRegisters[2][2];
    uint32_t pairLengths[4];
    LayoutTable pairs[4][2];
    uint32_t lastComputeRegister = kUnassignedRegister;
    // The payload register of each constant register below 96, and the
    // constants placed.
    uint32_t constantMap[96];
    BitSet constantSet;
};

CompilerStatus CreateVertexRegisterLayout(uint32_t mode, uint32_t temporaryCount,
                                          uint32_t inputCount, uint32_t outputCount,
                                          uint32_t indexedTemporaryCount, RegisterLayout** out);
CompilerStatus CreateGeometryRegisterLayout(uint32_t mode, uint32_t temporaryCount,
                                            uint32_t inputCount, uint32_t vertexCount,
                                            uint32_t outputCount, uint32_t indexedTemporaryCount,
                                            uint32_t vertexMode, uint32_t tableMode,
                                            RegisterLayout** out);
CompilerStatus CreateFragmentRegisterLayout(uint32_t dispatch, uint32_t mode,
                                            uint32_t temporaryCount, uint32_t inputCount,
                                            uint32_t outputCount, uint32_t indexedTemporaryCount,
                                            RegisterLayout** out);
CompilerStatus CreateTessControlRegisterLayout(uint32_t mode, uint32_t temporaryCount,
                                               uint32_t inputCount, uint32_t outputCount,
                                               uint32_t secondLength, uint32_t thirdLength,
                                               uint32_t patchCount, uint32_t indexedTemporaryCount,
                                               RegisterLayout** out);
CompilerStatus CreateTessEvalRegisterLayout(uint32_t mode, uint32_t temporaryCount,
                                            uint32_t inputCount, uint32_t outputCount,
                                            uint32_t indexedTemporaryCount, uint32_t patchCount,
                                            RegisterLayout** out);
CompilerStatus CreateComputeRegisterLayout(uint32_t dispatch, uint32_t mode,
                                           uint32_t temporaryCount, uint32_t inputCount,
                                           uint32_t indexedTemporaryCount, uint32_t creatorRegister,
                                           uint32_t firstPairLength, uint32_t secondPairLength,
                                           uint32_t thirdPairLength, uint32_t fourthPairLength,
                                           RegisterLayout** out);
