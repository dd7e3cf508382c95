#include "compiler/ir/register_layout_types.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

template <typename T>
void Unassign(T& block) {
    memset(&block, 0xFE, sizeof(block));
}

bool FillTable(LayoutTable* table, size_t n, uint32_t value = kUnassignedRegister) {
    try {
        table->assign(n, value);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A malloc'd block of n unassigned words for the base's location arrays;
// false when memory runs out (n = 0 allocates nothing).
bool FillLocations(uint32_t** slot, size_t n) {
    free(*slot);
    *slot = nullptr;
    if (n == 0) return true;
    *slot = static_cast<uint32_t*>(malloc(n * sizeof(uint32_t)));
    if (*slot == nullptr) return false;
    memset(*slot, 0xFE, n * sizeof(uint32_t));
    return true;
}

template <typename T, typename... Args>
CompilerStatus CreateLayout(RegisterLayout** out, Args... args) {
    T* layout = new (std::nothrow) T(args...);
    *out = layout;
    if (layout == nullptr) return kStatusOutOfMemory;
    layout->referenceCount = 1;
    const CompilerStatus status = layout->Init();
    if (!StatusSucceeded(status)) ReleaseRegisterLayout(out);
    return status;
}

constexpr uint32_t kVec4OutputSlots = 34;

}  // namespace

Vec4RegisterLayout::Vec4RegisterLayout(uint32_t mode, uint32_t temporaryCount,
                                       uint32_t inputCount, uint32_t outputCount,
                                       uint32_t indexedTemporaryCount, uint32_t outputSlotCount)
    : RegisterLayout(mode, temporaryCount, inputCount, outputCount, indexedTemporaryCount),
      outputSlotCount(outputSlotCount) {
    Unassign(registers);
    Unassign(moreRegisters);
    Unassign(table51);
    Unassign(table32);
    Unassign(stagingTail);
}

CompilerStatus Vec4RegisterLayout::Init() {
    const CompilerStatus status = RegisterLayout::Init();
    if (!StatusSucceeded(status)) return status;
    if (!FillTable(&temporaryLocations, temporaryCount) ||
        !FillLocations(&inputRegisterLocations, inputCount) ||
        !FillLocations(&outputRegisterLocations, outputCount))
        return kStatusOutOfMemory;
    for (LayoutTable& table : slotTables)
        if (!FillTable(&table, outputSlotCount)) return kStatusOutOfMemory;
    return kStatusOk;
}

VertexRegisterLayout::VertexRegisterLayout(uint32_t mode, uint32_t temporaryCount,
                                           uint32_t inputCount, uint32_t outputCount,
                                           uint32_t indexedTemporaryCount)
    : Vec4RegisterLayout(mode, temporaryCount, inputCount, outputCount, indexedTemporaryCount,
                         kVec4OutputSlots) {
    Unassign(vertexRegisters);
}

GeometryRegisterLayout::GeometryRegisterLayout(uint32_t mode, uint32_t temporaryCount,
                                               uint32_t inputCount, uint32_t vertexCount,
                                               uint32_t outputCount, uint32_t indexedTemporaryCount,
                                               uint32_t vertexMode, uint32_t tableMode)
    : GeometryLayoutBase(mode, temporaryCount, inputCount * vertexCount, outputCount,
                         indexedTemporaryCount, kVec4OutputSlots),
      vertexCount(vertexCount),
      vertexMode(vertexMode),
      tableMode(tableMode) {
    Unassign(table16);
}

CompilerStatus GeometryRegisterLayout::Init() {
    const CompilerStatus status = GeometryLayoutBase::Init();
    if (!StatusSucceeded(status)) return status;
    if (tableMode != 1 && tableMode != 2) return kStatusOk;
    perVertexLength = vertexMode == 1 ? (vertexCount + 3) / 4 : (vertexCount + 7) / 8;
    if (vertexMode == 0) perVertexLength *= 2;
    return FillTable(&perVertexTable, perVertexLength) ? kStatusOk : kStatusOutOfMemory;
}

TessLayoutBase::TessLayoutBase(uint32_t mode, uint32_t temporaryCount, uint32_t inputCount,
                               uint32_t outputCount, uint32_t indexedTemporaryCount,
                               uint32_t patchCount, uint32_t secondLength)
    : Vec4RegisterLayout(mode, temporaryCount, inputCount, outputCount, indexedTemporaryCount,
                         kVec4OutputSlots),
      patchCount(patchCount),
      secondLength(secondLength) {}

CompilerStatus TessLayoutBase::Init() {
    const CompilerStatus status = Vec4RegisterLayout::Init();
    if (!StatusSucceeded(status)) return status;
    if (!FillTable(&patchTable, patchCount, 0) || !FillTable(&secondTable, secondLength))
        return kStatusOutOfMemory;
    return kStatusOk;
}

TessEvalRegisterLayout::TessEvalRegisterLayout(uint32_t mode, uint32_t temporaryCount,
                                               uint32_t inputCount, uint32_t outputCount,
                                               uint32_t indexedTemporaryCount, uint32_t patchCount)
    : TessLayoutBase(mode, temporaryCount, inputCount, outputCount, indexedTemporaryCount,
                     patchCount, 0) {
    Unassign(evalRegisters);
}

TessControlPayloadPlacement::TessControlPayloadPlacement() {
    Unassign(inputHandleRegisters);
    extraPayloadRegister = kUnassignedRegister;
    Unassign(constantMap);
    Unassign(fixed);
    for (auto& row : block32A) Unassign(row);
    Unassign(tripleRegisters);
    for (auto& row : block16) Unassign(row);
    Unassign(block32B);
    Unassign(indexedInputs);
    Unassign(indexedOutputs);
    Unassign(tailRegisters);
}

TessControlRegisterLayout::TessControlRegisterLayout(uint32_t mode, uint32_t temporaryCount,
                                                     uint32_t inputCount, uint32_t outputCount,
                                                     uint32_t secondLength, uint32_t thirdLength,
                                                     uint32_t patchCount,
                                                     uint32_t indexedTemporaryCount)
    : TessLayoutBase(mode, temporaryCount, inputCount, outputCount, indexedTemporaryCount,
                     patchCount, secondLength),
      thirdLength(thirdLength) {
    Unassign(controlRegisters);
}

CompilerStatus TessControlRegisterLayout::Init() {
    const CompilerStatus status = TessLayoutBase::Init();
    if (!StatusSucceeded(status)) return status;
    return FillTable(&thirdTable, thirdLength) ? kStatusOk : kStatusOutOfMemory;
}

SimdRegisterLayout::SimdRegisterLayout(uint32_t dispatch, uint32_t mode, uint32_t temporaryCount,
                                       uint32_t inputCount, uint32_t outputCount,
                                       uint32_t indexedTemporaryCount)
    : RegisterLayout(mode, temporaryCount, inputCount, outputCount, indexedTemporaryCount),
      dispatchMode(dispatch > 2 ? 2 : dispatch) {
    halfMode = dispatch >= 2 ? 2 : (this->mode == 2 ? 1 : 0);
    Unassign(simdRegisters);
    Unassign(table8);
    Unassign(componentTables);
    Unassign(table28);
    Unassign(table24);
    Unassign(table32);
    Unassign(table8b);
    Unassign(registers2);
    Unassign(registers4);
    Unassign(registers6);
}

CompilerStatus SimdRegisterLayout::Init() {
    const CompilerStatus status = RegisterLayout::Init();
    if (!StatusSucceeded(status)) return status;
    if (!FillLocations(&inputRegisterLocations, size_t{inputCount} * mode * 8) ||
        !FillLocations(&outputRegisterLocations, size_t{outputCount} * mode * 8))
        return kStatusOutOfMemory;
    try {
        indexedTemporaryBytes.assign(indexedTemporaryCount, 0);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

VertexPayloadPlacement::VertexPayloadPlacement() {
    uint32_t* words = reinterpret_cast<uint32_t*>(this);
    const size_t count = (reinterpret_cast<const char*>(&constantSet) -
                          reinterpret_cast<const char*>(this)) / sizeof(uint32_t);
    for (size_t i = 0; i < count; ++i) words[i] = kUnassignedRegister;
}

FragmentPayloadPlacement::FragmentPayloadPlacement() {
    // Every register word starts unassigned; the two value words do not.
    uint32_t* words = reinterpret_cast<uint32_t*>(this);
    const size_t count = (reinterpret_cast<const char*>(&slotSet) -
                          reinterpret_cast<const char*>(this)) / sizeof(uint32_t);
    for (size_t i = 0; i < count; ++i) words[i] = kUnassignedRegister;
    resourceIndex = -1;
    variantFigure = 0;
}

FragmentRegisterLayout::FragmentRegisterLayout(uint32_t dispatch, uint32_t mode,
                                               uint32_t temporaryCount, uint32_t inputCount,
                                               uint32_t outputCount, uint32_t indexedTemporaryCount)
    : SimdRegisterLayout(dispatch, mode, temporaryCount, inputCount, outputCount,
                         indexedTemporaryCount) {
    Unassign(fragmentWords);
    fragmentWords[5] = 0;

    Unassign(inputParts);
    Unassign(halfTables);
}

ComputeRegisterLayout::ComputeRegisterLayout(uint32_t dispatch, uint32_t mode,
                                             uint32_t temporaryCount, uint32_t inputCount,
                                             uint32_t indexedTemporaryCount,
                                             uint32_t creatorRegister, uint32_t firstPairLength,
                                             uint32_t secondPairLength, uint32_t thirdPairLength,
                                             uint32_t fourthPairLength)
    : SimdRegisterLayout(dispatch, mode, temporaryCount, inputCount, 0, indexedTemporaryCount),
      creatorRegister(creatorRegister),
      firstPairLength(firstPairLength),
      pairLengths{firstPairLength, secondPairLength, thirdPairLength, fourthPairLength} {
    Unassign(dispatchEx);
    Unassign(dispatchRegisters);
    Unassign(constantMap);
}

CompilerStatus ComputeRegisterLayout::Init() {
    const CompilerStatus status = SimdRegisterLayout::Init();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t p = 0; p < 4; ++p)
        if (!FillTable(&pairs[p][0], pairLengths[p]) || !FillTable(&pairs[p][1], pairLengths[p]))
            return kStatusOutOfMemory;
    return kStatusOk;
}

bool ComputeRegisterLayout::IsAllocatableRegister(uint32_t r) {
    if (reservedRegister != kUnassignedRegister && r == reservedRegister) return false;
    return SimdRegisterLayout::IsAllocatableRegister(r);
}

void ComputeRegisterLayout::SetDispatchRegister(uint32_t a, uint32_t i, uint32_t value) {
    if (a > 1 || i > 1) return;
    dispatchRegisters[a][i] = value;
}

void ComputeRegisterLayout::SetDispatchRegisterEx(uint32_t a, uint32_t b, uint32_t i,
                                                  uint32_t value) {
    if (a > 2 || b > 1 || i > 1) return;
    dispatchEx[a][b][i] = value;
}

CompilerStatus CreateVertexRegisterLayout(uint32_t mode, uint32_t temporaryCount,
                                          uint32_t inputCount, uint32_t outputCount,
                                          uint32_t indexedTemporaryCount, RegisterLayout** out) {
    return CreateLayout<VertexRegisterLayout>(out, mode, temporaryCount, inputCount, outputCount,
                                              indexedTemporaryCount);
}

CompilerStatus CreateGeometryRegisterLayout(uint32_t mode, uint32_t temporaryCount,
                                            uint32_t inputCount, uint32_t vertexCount,
                                            uint32_t outputCount, uint32_t indexedTemporaryCount,
                                            uint32_t vertexMode, uint32_t tableMode,
                                            RegisterLayout** out) {
    return CreateLayout<GeometryRegisterLayout>(out, mode, temporaryCount, inputCount, vertexCount,
                                                outputCount, indexedTemporaryCount, vertexMode,
                                                tableMode);
}

CompilerStatus CreateFragmentRegisterLayout(uint32_t dispatch, uint32_t mode,
                                            uint32_t temporaryCount, uint32_t inputCount,
                                            uint32_t outputCount, uint32_t indexedTemporaryCount,
                                            RegisterLayout** out) {
    return CreateLayout<FragmentRegisterLayout>(out, dispatch, mode, temporaryCount, inputCount,
                                                outputCount, indexedTemporaryCount);
}

CompilerStatus CreateTessControlRegisterLayout(uint32_t mode, uint32_t temporaryCount,
                                               uint32_t inputCount, uint32_t outputCount,
                                               uint32_t secondLength, uint32_t thirdLength,
                                               uint32_t patchCount, uint32_t indexedTemporaryCount,
                                               RegisterLayout** out) {
    return CreateLayout<TessControlRegisterLayout>(out, mode, temporaryCount, inputCount,
                                                   outputCount, secondLength, thirdLength,
                                                   patchCount, indexedTemporaryCount);
}

CompilerStatus CreateTessEvalRegisterLayout(uint32_t mode, uint32_t temporaryCount,
                                            uint32_t inputCount, uint32_t outputCount,
                                            uint32_t indexedTemporaryCount, uint32_t patchCount,
                                            RegisterLayout** out) {
    return CreateLayout<TessEvalRegisterLayout>(out, mode, temporaryCount, inputCount, outputCount,
                                                indexedTemporaryCount, patchCount);
}

CompilerStatus CreateComputeRegisterLayout(uint32_t dispatch, uint32_t mode,
                                           uint32_t temporaryCount, uint32_t inputCount,
                                           uint32_t indexedTemporaryCount, uint32_t creatorRegister,
                                           uint32_t firstPairLength, uint32_t secondPairLength,
                                           uint32_t thirdPairLength, uint32_t fourthPairLength,
                                           RegisterLayout** out) {
    return CreateLayout<ComputeRegisterLayout>(out, dispatch, mode, temporaryCount, inputCount,
                                               indexedTemporaryCount, creatorRegister,
                                               firstPairLength, secondPairLength, thirdPairLength,
                                               fourthPairLength);
}
