#include "compiler/ir/register_layout.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "compiler/ir/ir_root_kinds.h"

LayoutRecordList::~LayoutRecordList() {
    for (uint32_t i = 0; i < count; ++i) free(records[i]);
    free(records);
}

bool LayoutRecordList::Append(void* record) {
    if (count == capacity) {
        const uint32_t grown = capacity == 0 ? 8 : capacity * 2;
        void** fresh = static_cast<void**>(realloc(records, sizeof(void*) * grown));
        if (fresh == nullptr) return false;
        records = fresh;
        capacity = grown;
    }
    records[count++] = record;
    return true;
}

RegisterLayout::RegisterLayout(uint32_t mode, uint32_t temporaryCount, uint32_t inputCount,
                               uint32_t outputCount, uint32_t indexedTemporaryCount)
    : mode(mode > 2 ? 2 : mode),
      temporaryCount(temporaryCount),
      inputCount(inputCount),
      outputCount(outputCount),
      indexedTemporaryCount(indexedTemporaryCount) {
    memset(inputLocations, 0xFE, sizeof(inputLocations));
    memset(payloadDestinationTable, 0xFE, sizeof(payloadDestinationTable));
    memset(secondPayloadDestinationTable, 0xFE, sizeof(secondPayloadDestinationTable));
    locationMap.SetBucketCount(BucketHashMap::kDefaultBuckets);
    inputValid.Resize(kLayoutInputCount);
}

RegisterLayout::~RegisterLayout() {
    // Markers that outlive the layout must not point back at it.
    if (payloadInstruction != nullptr)
        static_cast<Kind35Instruction*>(payloadInstruction)->SetRegisterLayout(nullptr);
    if (payloadCompanionInstruction != nullptr) {
        static_cast<Kind35Instruction*>(payloadCompanionInstruction)->SetRegisterLayout(nullptr);
    }
    free(inputTriples);
    free(inputRegisterLocations);
    free(outputRegisterLocations);
    free(indexedTemporarySizes);
    free(indexedTemporaryOffsets);
    free(indexedTemporaryRegisters);
    delete firstRecords;
    delete payloadInputRecords;
}

void ReleaseRegisterLayout(RegisterLayout** holder) {
    RegisterLayout* layout = *holder;
    *holder = nullptr;
    if (layout != nullptr && --layout->referenceCount == 0) delete layout;
}

bool RegisterLayout::IsAllocatableRegister(uint32_t r) {
    const uint32_t limit = fixedRegisterCount + registersAfterPayload;
    const uint32_t header = headerRegister < limit ? headerRegister : 0;
    if (r == header) return false;
    if (secondSpecialRegister != kUnassignedRegister && r == secondSpecialRegister) return false;
    return true;
}

CompilerStatus RegisterLayout::Init() {
    inputValid.Resize(0);
    inputValid.Resize(kLayoutInputCount);
    // A second Init replaces the arrays of the first.
    for (uint32_t** array :
         {&indexedTemporarySizes, &indexedTemporaryOffsets, &indexedTemporaryRegisters}) {
        free(*array);
        *array = nullptr;
    }
    if (indexedTemporaryCount == 0) return kStatusOk;
    const size_t bytes = sizeof(uint32_t) * indexedTemporaryCount;
    indexedTemporarySizes = static_cast<uint32_t*>(calloc(indexedTemporaryCount, sizeof(uint32_t)));
    if (indexedTemporarySizes == nullptr) return kStatusOutOfMemory;
    indexedTemporaryOffsets = static_cast<uint32_t*>(malloc(bytes));
    if (indexedTemporaryOffsets == nullptr) return kStatusOutOfMemory;
    memset(indexedTemporaryOffsets, 0xFE, bytes);
    indexedTemporaryRegisters = static_cast<uint32_t*>(malloc(bytes));
    if (indexedTemporaryRegisters == nullptr) return kStatusOutOfMemory;
    memset(indexedTemporaryRegisters, 0xFE, bytes);
    return kStatusOk;
}

CompilerStatus RegisterLayout::LookupLocation(uint32_t reg, uint32_t* outRegister,
                                              uint32_t* outSubRegister) const {
    uint32_t location = 0;
    if (locationMap.Find(reg, &location)) {
        *outRegister = location >> 3;
        *outSubRegister = location & 7;
    }
    return kStatusOk;
}

CompilerStatus RegisterLayout::AddLocation(uint32_t reg, uint32_t registerPart,
                                           uint32_t subRegister) {
    return locationMap.Insert(reg, registerPart << 3 | (subRegister & 7)) ? kStatusOk
                                                                          : kStatusOutOfMemory;
}

uint32_t RegisterLayout::GetInputLocation(uint32_t input, bool useVariant, uint32_t variant) const {
    if (input >= kLayoutInputCount || input >= inputValid.Size() || !inputValid.TestBit(input)) {
        return kUnassignedRegister;
    }
    if (useVariant && inputTriples != nullptr && variant >= 1 && variant <= 3) {
        const uint32_t word = inputTriples[input * 3 + (variant - 1)];
        if (word != kUnassignedRegister) return word;
    }
    return inputLocations[input];
}

void RegisterLayout::RecordPayloadCopy(uint32_t payload, uint32_t copyA, uint32_t copyB,
                                       uint32_t copyC) {
    if (inputTriples == nullptr) return;
    const uint32_t n =
        inputValid.Size() < kLayoutInputCount ? inputValid.Size() : kLayoutInputCount;
    auto holds = [&](uint32_t i) {
        return i < n && inputValid.TestBit(i) && inputLocations[i] == payload;
    };
    for (uint32_t i = 0; i < n; ++i) {
        if (!holds(i)) continue;
        // Two consecutive inputs may share the register: both get the copies.
        for (uint32_t k = i; k <= i + 1 && holds(k); ++k) {
            inputTriples[k * 3] = copyA;
            inputTriples[k * 3 + 1] = copyB;
            inputTriples[k * 3 + 2] = copyC;
        }
        return;
    }
}

CompilerStatus RegisterLayout::CreateInputTriples() {
    if (inputTriples != nullptr) return kStatusFailed;
    const size_t bytes = sizeof(uint32_t) * 3 * kLayoutInputCount;
    inputTriples = static_cast<uint32_t*>(malloc(bytes));
    if (inputTriples == nullptr) return kStatusOutOfMemory;
    memset(inputTriples, 0xFE, bytes);
    return kStatusOk;
}
