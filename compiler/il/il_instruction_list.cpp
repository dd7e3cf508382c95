#include "compiler/il/il_instruction_list.h"

#include <cstdlib>
#include <new>

#include "compiler/il/il_hash.h"

namespace {

ILInstruction* NewRecord() {
    ILInstruction* record = static_cast<ILInstruction*>(malloc(sizeof(ILInstruction)));
    if (record != nullptr) record->Init();
    return record;
}

void DeleteRecord(ILInstruction* record) {
    if (record == nullptr) return;
    record->Destroy();
    free(record);
}

}  // namespace

CompilerStatus ILInstructionList::Create(ILInstructionList** out) {
    *out = nullptr;
    ILInstructionList* list = new (std::nothrow) ILInstructionList();
    if (list == nullptr) return kStatusOutOfMemory;
    list->referenceCount = 1;
    const CompilerStatus status = list->Initialize();
    if (!StatusSucceeded(status)) {
        Release(&list);
        return status;
    }
    *out = list;
    return kStatusOk;
}

void ILInstructionList::Release(ILInstructionList** holder) {
    ILInstructionList* list = *holder;
    if (list != nullptr) {
        list->FreeInstructions();
        if (--list->referenceCount == 0) delete list;
    }
    *holder = nullptr;
}

ILInstructionList::~ILInstructionList() {
    FreeInstructions();
}

bool ILInstructionList::At(uint32_t i, ILInstruction** out) const {
    if (i >= slots.count) return false;
    *out = slots.data[i];
    return *out != nullptr;
}

uint32_t ILInstructionList::CopyAt(uint32_t i, ILInstruction* record) const {
    ILInstruction* slot = nullptr;
    if (!At(i, &slot)) return 0;
    record->CopyFrom(*slot);
    return 1;
}

CompilerStatus ILInstructionList::Append(const ILInstruction& record) {
    ILInstruction& caller = const_cast<ILInstruction&>(record);
    CompilerStatus status = caller.ComputeEncodedSize();
    if (!StatusSucceeded(status)) return status;
    ILInstruction* copy = NewRecord();
    if (copy == nullptr) return kStatusOutOfMemory;
    // The id is a fixed-width word: setting it leaves the measured size as it is.
    status = copy->CopyMeasuredFrom(record);
    if (StatusSucceeded(status) && copy->GetId() == -1) copy->SetId(currentId);
    if (StatusSucceeded(status)) status = slots.Place(copy);
    // A copy that did not enter the list is freed.
    if (!StatusSucceeded(status)) DeleteRecord(copy);
    return status;
}

CompilerStatus ILInstructionList::AppendAndGet(const ILInstruction& record, ILInstruction** out) {
    const CompilerStatus status = Append(record);
    *out = slots.count != 0 ? slots.data[slots.count - 1] : nullptr;
    // A failed append is reported even when an earlier record fills the last slot.
    if (!StatusSucceeded(status)) return status;
    return *out != nullptr ? kStatusOk : 0;
}

CompilerStatus ILInstructionList::NewInstruction(ILInstruction** out) {
    *out = nullptr;
    ILInstruction* record = NewRecord();
    if (record == nullptr) return kStatusOutOfMemory;
    if (!StatusSucceeded(slots.Place(record))) {
        DeleteRecord(record);
        return kStatusOutOfMemory;
    }
    *out = record;
    return kStatusOk;
}

CompilerStatus ILInstructionList::MoveFrom(ILInstructionList* source, uint32_t i) {
    if (i >= source->Count() || i >= source->slots.count || source->slots.data[i] == nullptr)
        return 0;
    if (!StatusSucceeded(slots.Place(source->slots.data[i]))) return kStatusOutOfMemory;
    source->slots.data[i] = nullptr;
    if (source->slots.nextIndex < i + 1) source->slots.nextIndex = i + 1;
    return kStatusOk;
}

CompilerStatus ILInstructionList::MoveMeasuredFrom(ILInstructionList* source, uint32_t i,
                                                   uint32_t* slot) {
    ILInstruction* record = nullptr;
    if (!source->At(i, &record)) return 0;
    CompilerStatus status = record->ComputeEncodedSize();
    if (!StatusSucceeded(status)) return status;
    status = slots.Place(record, slot);
    if (!StatusSucceeded(status)) return status;
    // The id is a fixed-width word: setting it leaves the measured size as it is.
    if (record->GetId() == -1) record->SetId(currentId);
    source->slots.data[i] = nullptr;
    return kStatusOk;
}

void ILInstructionList::ReturnMoved(ILInstructionList* source, uint32_t i, uint32_t slot) {
    source->slots.data[i] = slots.data[slot];
    slots.data[slot] = nullptr;
}

CompilerStatus ILInstructionList::MoveFromAndGet(ILInstructionList* source, uint32_t i,
                                                 ILInstruction** out) {
    const CompilerStatus status = MoveFrom(source, i);
    *out = slots.count != 0 ? slots.data[slots.count - 1] : nullptr;
    return status;
}

CompilerStatus ILInstructionList::Serialize() {
    if (stream.TotalLength() != 0) stream.Clear();
    CompilerStatus status = kStatusOk;
    uint32_t encoded = 0;
    for (uint32_t i = 0; i < slots.count && StatusSucceeded(status); ++i) {
        ILInstruction* record = slots.data[i];
        if (record == nullptr) continue;
        status = record->ComputeEncodedSize();
        if (!StatusSucceeded(status)) break;
        const uint32_t size = record->GetEncodedSize();
        uint8_t* space = stream.Reserve(size);
        if (space == nullptr) {
            status = kStatusOutOfMemory;
            break;
        }
        uint32_t written = 0;
        status = record->EncodeMeasured(space, size, &written);
        if (StatusSucceeded(status)) ++encoded;
    }
    if (!StatusSucceeded(status)) {
        // A half-written stream would later decode into a truncated program.
        stream.Clear();
        encodedCount = 0;
        return status;
    }
    encodedCount = encoded;
    return status;
}

CompilerStatus ILInstructionList::Materialize() {
    if (slots.count != 0 || stream.TotalLength() == 0) return kStatusOk;
    const uint8_t* position = stream.Flatten();
    if (position == nullptr) return kStatusOutOfMemory;
    uint32_t remaining = stream.TotalLength();
    ILInstruction scratch;
    scratch.Init();
    CompilerStatus status = kStatusOk;
    while (remaining != 0) {
        uint32_t consumed = 0;
        status = scratch.Decode(position, remaining, &consumed);
        if (!StatusSucceeded(status)) break;
        status = Append(scratch);
        if (!StatusSucceeded(status)) break;
        position += consumed;
        remaining -= consumed;
    }
    scratch.Destroy();
    return status;
}

CompilerStatus ILInstructionList::PackAndFree() {
    CompilerStatus status = kStatusOk;
    if (stream.TotalLength() == 0 && slots.count != 0) {
        status = Serialize();
        if (!StatusSucceeded(status)) return status;
    }
    FreeInstructions();
    return status | kStatusOk;
}

uint64_t ILInstructionList::Hash() const {
    uint64_t h = 0;
    for (uint32_t i = 0; i < slots.count; ++i)
        if (slots.data[i] != nullptr) h = ILHashAccumulate(h, slots.data[i]->Hash());
    return h;
}

void ILInstructionList::FreeInstructions() {
    for (uint32_t i = 0; i < slots.count; ++i) {
        DeleteRecord(slots.data[i]);
        slots.data[i] = nullptr;
    }
    slots.FreeStorage();
    if (slots.freeIndices != nullptr)
        while (slots.freeIndices->count != 0) slots.freeIndices->PopBack();
    slots.nextIndex = 0;
}
