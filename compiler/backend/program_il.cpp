// The IL of a back-end program: its main instruction list, code units and the
// marker instructions that a compile mode asks for.
#include "compiler/backend/back_end_program.h"

CompilerStatus BackEndProgram::InsertILInstruction(const ILInstruction& instruction) {
    if (set_ == nullptr || set_->mainList == nullptr) return kStatusFailed;
    return set_->mainList->Append(instruction);
}

CompilerStatus BackEndProgram::NewILInstruction(ILInstruction** out) {
    *out = nullptr;
    if (set_ == nullptr || set_->mainList == nullptr) return kStatusFailed;
    return set_->mainList->NewInstruction(out);
}

void BackEndProgram::AssignInstructionId(ILInstruction* instruction) {
    if (instruction->GetId() == -1 && set_ != nullptr && set_->mainList != nullptr)
        instruction->SetId(set_->mainList->GetCurrentId());
}

CompilerStatus BackEndProgram::CopyILInstruction(uint32_t index, ILInstruction* record) const {
    if (set_ == nullptr || set_->mainList == nullptr) return kStatusFailed;
    const CompilerStatus status = set_->mainList->Materialize();
    if (!StatusSucceeded(status)) return status;
    return set_->mainList->CopyAt(index, record);
}

CompilerStatus BackEndProgram::MoveILInstructionTo(uint32_t index, ILInstructionList* list) {
    if (set_ == nullptr || set_->mainList == nullptr) return kStatusFailed;
    const CompilerStatus status = set_->mainList->Materialize();
    if (!StatusSucceeded(status)) return status;
    return list->MoveFrom(set_->mainList, index);
}

CompilerStatus BackEndProgram::SerializeMainIL() {
    if (set_ == nullptr || set_->mainList == nullptr) return kStatusOk;
    return set_->mainList->Serialize();
}

CompilerStatus BackEndProgram::PackAndFreeMainIL() {
    if (set_ == nullptr || set_->mainList == nullptr) return kStatusOk;
    return set_->mainList->PackAndFree();
}

bool BackEndProgram::IsILEmpty() const {
    return set_ == nullptr || set_->mainList == nullptr || set_->mainList->IsEmpty();
}

CompilerStatus BackEndProgram::ClearILOperandMarks() {
    if (set_ == nullptr || set_->mainList == nullptr) return kStatusFailed;
    CompilerStatus status = set_->mainList->Materialize();
    for (uint32_t i = 0; StatusSucceeded(status) && i < set_->mainList->Count(); ++i) {
        ILInstruction* instruction = nullptr;
        status = set_->mainList->At(i, &instruction) ? kStatusOk : 0;
        if (instruction != nullptr) instruction->ClearOperandMarks();
    }
    set_->operandMarks = 0;
    return status;
}

CompilerStatus BackEndProgram::ReleaseILInstructions() {
    if (set_ == nullptr) return kStatusOk;
    if (set_->mainList != nullptr) {
        const CompilerStatus status = set_->mainList->PackAndFree();
        if (!StatusSucceeded(status)) return status;
    }
    for (ILCodeUnitTable* table : set_->codeUnits) {
        if (table == nullptr) continue;
        for (uint32_t i = 0; i < table->Count(); ++i) {
            ILCodeUnit* unit = table->At(i);
            ILInstructionList* list = unit != nullptr ? unit->Instructions() : nullptr;
            if (list == nullptr || list->HasEncodedInstructions()) continue;
            const CompilerStatus status = list->Serialize();
            if (!StatusSucceeded(status)) return status;
        }
    }
    for (ILCodeUnitTable* table : set_->codeUnits) {
        if (table == nullptr) continue;
        for (uint32_t i = 0; i < table->Count(); ++i) {
            ILCodeUnit* unit = table->At(i);
            if (unit == nullptr || unit->instructions == nullptr) continue;
            const CompilerStatus status = unit->instructions->PackAndFree();
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

uint32_t BackEndProgram::GetCodeUnitCount(uint32_t table) const {
    if (set_ == nullptr || table > 1 || set_->codeUnits[table] == nullptr) return 0;
    return set_->codeUnits[table]->Count();
}

ILCodeUnit* BackEndProgram::GetCodeUnit(uint32_t table, uint32_t i) const {
    if (i >= GetCodeUnitCount(table)) return nullptr;
    return set_->codeUnits[table]->At(i);
}

ILCodeUnit* BackEndProgram::FindCodeUnitById(uint32_t table, int32_t id) const {
    if (GetCodeUnitCount(table) == 0) return nullptr;
    return set_->codeUnits[table]->FindById(id);
}

uint32_t BackEndProgram::GetCodeUnitIdLimit(uint32_t table) const {
    if (set_ == nullptr || table > 1 || set_->codeUnits[table] == nullptr) return 0;
    const ILCodeUnitTable* units = set_->codeUnits[table];
    uint32_t limit = 1;
    for (uint32_t i = 0; i < units->Count(); ++i) {
        const ILCodeUnit* unit = units->At(i);
        if (unit != nullptr && static_cast<uint32_t>(unit->id) + 1 > limit)
            limit = static_cast<uint32_t>(unit->id) + 1;
    }
    return limit;
}

bool BackEndProgram::HasReachableSubroutines() const {
    for (uint32_t t = 0; t < 2; ++t) {
        for (uint32_t i = t == 0 ? 1 : 0; i < GetCodeUnitCount(t); ++i) {
            const ILCodeUnit* unit = GetCodeUnit(t, i);
            if (unit != nullptr && unit->visited) return true;
        }
    }
    return false;
}

CompilerStatus BackEndProgram::AddCodeUnit(ILCodeUnit* unit) {
    if (unit == nullptr || set_ == nullptr) return kStatusFailed;
    ILInstructionList* list = unit->Instructions();
    const CompilerStatus status = list != nullptr ? list->EnsureDecoded() : kStatusOutOfMemory;
    if (!StatusSucceeded(status)) return status | (status & kStatusFailed);
    ILCodeUnitTable* table = set_->codeUnits[unit->kind == ILCodeUnit::kFunctionBody ? 1 : 0];
    if (table == nullptr) return kStatusFailed;
    return table->AddUnit(unit);
}

CompilerStatus BackEndProgram::CreateSubroutineBodyUnits(int32_t bodyId, uint32_t capacity,
                                                         ILCodeUnit** units, uint32_t* count) {
    *count = 0;
    const BodyAliasList* aliases = set_ != nullptr ? set_->bodyAliases : nullptr;
    uint32_t n = 0;
    if (aliases != nullptr)
        for (uint32_t i = 0; i < aliases->count; ++i)
            if (aliases->OldId(i) == static_cast<uint32_t>(bodyId)) ++n;
    if (capacity <= n) return kStatusFailed;
    CompilerStatus status = ILCodeUnit::Create(ILCodeUnit::kFunctionBody, bodyId, &units[0]);
    if (!StatusSucceeded(status)) return status;
    *count = 1;
    for (uint32_t i = 0; aliases != nullptr && i < aliases->count; ++i) {
        if (aliases->OldId(i) != static_cast<uint32_t>(bodyId)) continue;
        status = ILCodeUnit::Create(ILCodeUnit::kFunctionBody,
                                    static_cast<int32_t>(aliases->NewId(i)), &units[*count]);
        if (!StatusSucceeded(status)) break;
        units[*count]->secondId = bodyId;
        ++*count;
    }
    if (!StatusSucceeded(status)) {
        for (uint32_t i = 0; i < *count; ++i) ILCodeUnit::Release(&units[i]);
        *count = 0;
    }
    return status;
}

namespace {

// A fresh marker instruction of the opcode carrying marker index j.
CompilerStatus AppendMarker(ILInstructionList* list, uint32_t opcode, uint32_t j,
                            BackEndProgram* program) {
    ILInstruction marker;
    marker.Init();
    marker.Reset();
    marker.MutableToken() = (marker.Token() & ~0x1FFu) | opcode;
    marker.SetTrailerWord(j);
    const CompilerStatus status =
        list != nullptr ? list->Append(marker) : program->InsertILInstruction(marker);
    marker.Destroy();
    return status;
}

}  // namespace

CompilerStatus BackEndProgram::BeginMarkedInstruction() {
    const int32_t mode = modeRecord_.mode;
    if (mode == 0) {
        ++emittedCount_;
        return kStatusOk;
    }
    if (set_ != nullptr && set_->mainList != nullptr &&
        StatusSucceeded(set_->mainList->Materialize())) {
        for (uint32_t i = 0; i < set_->mainList->Count(); ++i) {
            ILInstruction* instruction = nullptr;
            if (!set_->mainList->At(i, &instruction)) continue;
            const uint32_t op = instruction->Opcode();
            if (op != 451 && op != 452 && instruction->GetId() == -1)
                instruction->SetId(static_cast<int32_t>(emittedCount_) - 1);
        }
    }
    const uint32_t markers =
        modeRecord_.markerCount > 0 ? static_cast<uint32_t>(modeRecord_.markerCount) : 0;
    if ((mode == 2 || mode == 4) && nextMarker_ < markers && nextMarker_ < kMarkerSlots &&
        static_cast<int64_t>(emittedCount_) == modeRecord_.markerPositions[nextMarker_]) {
        AppendMarker(nullptr, mode == 2 ? 451 : 452, nextMarker_, this);
        ++nextMarker_;
    }
    ++emittedCount_;
    return kStatusOk;
}

CompilerStatus BackEndProgram::EndMarkedInstruction() {
    const uint32_t markers =
        modeRecord_.markerCount > 0 ? static_cast<uint32_t>(modeRecord_.markerCount) : 0;
    if (modeRecord_.mode == 2 && nextMarker_ < markers && nextMarker_ < kMarkerSlots &&
        static_cast<int64_t>(emittedCount_) == modeRecord_.markerPositions[nextMarker_]) {
        ILInstruction marker;
        marker.Init();
        marker.Reset();
        marker.MutableToken() = (marker.Token() & ~0x1FFu) | 453;
        InsertILInstruction(marker);
        marker.Destroy();
        ++nextMarker_;
    }
    ++emittedCount_;
    return kStatusOk;
}

CompilerStatus BackEndProgram::InsertModeMarkers() {
    const int32_t mode = modeRecord_.mode;
    if (mode != 2 && mode != 4) return kStatusOk;
    const uint32_t opcode = mode == 2 ? 451 : 452;
    const int32_t limit = mode == 2 ? 27 : 21;
    int32_t n = modeRecord_.markerCount;
    if (n >= limit) n = limit - 1;
    if (n <= 0) return kStatusOk;
    if (set_ == nullptr || set_->mainList == nullptr) return kStatusFailed;
    ILInstructionList* fresh = nullptr;
    CompilerStatus status = ILInstructionList::Create(&fresh);
    if (!StatusSucceeded(status)) return status;
    status = set_->mainList->Materialize();
    for (uint32_t i = 0; StatusSucceeded(status) && i < set_->mainList->Count(); ++i) {
        ILInstruction* instruction = nullptr;
        if (!set_->mainList->At(i, &instruction)) continue;
        for (int32_t j = 0; j < n; ++j) {
            if (modeRecord_.markerPositions[j] == static_cast<int32_t>(i) &&
                modeRecord_.markerKinds[j] == 1) {
                status = AppendMarker(fresh, opcode, static_cast<uint32_t>(j), this);
                break;
            }
        }
        if (StatusSucceeded(status)) status = fresh->Append(*instruction);
    }
    if (StatusSucceeded(status) && fresh->Count() > set_->mainList->Count()) {
        set_->ReleaseMainILList();
        set_->mainList = fresh;
        return fresh->EnsureDecoded();
    }
    // The list that is not installed is released.
    ILInstructionList::Release(&fresh);
    return status;
}
