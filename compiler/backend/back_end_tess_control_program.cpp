#include "compiler/backend/back_end_tess_control_program.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "compiler/backend/back_end_tess_eval_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/program_compile_common.h"

// Phases.

void BackEndTessControlPhase::DeclareRegisterType7(uint32_t reg) {
    owner_->DeclareRegisterType7(reg);
}
ILRangeTable* BackEndTessControlPhase::GetRangeTable() const {
    return owner_->GetRangeTable();
}
ILListTable* BackEndTessControlPhase::GetListTable() const {
    return owner_->GetListTable();
}
ILIndexPool* BackEndTessControlPhase::GetIndexPool() const {
    return owner_->GetIndexPool();
}
ILResourceTable* BackEndTessControlPhase::GetTextureTable() const {
    return owner_->GetTextureTable();
}
ILSamplerTable* BackEndTessControlPhase::GetSamplerTable() const {
    return owner_->GetSamplerTable();
}
ILResourceTable* BackEndTessControlPhase::GetImageTable() const {
    return owner_->GetImageTable();
}
ILIndexSet* BackEndTessControlPhase::GetRegisterType7Table() const {
    return owner_->GetRegisterType7Table();
}
ILIndexSet* BackEndTessControlPhase::GetRegisterType6Table() const {
    return owner_->GetRegisterType6Table();
}
ILOutputTable* BackEndTessControlPhase::GetSecondOutputTable() const {
    return owner_->GetSecondOutputTable();
}
ILOutputTable* BackEndTessControlPhase::GetThirdOutputTable() const {
    return owner_->GetThirdOutputTable();
}
PushConstantLayout* BackEndTessControlPhase::GetSlotTable() const {
    return owner_->GetSlotTable();
}
bool BackEndTessControlPhase::AllowsRegisterType29() const {
    return owner_->AllowsRegisterType29();
}
void* BackEndTessControlPhase::GetStageBlock() const {
    return owner_->GetStageBlock();
}
int32_t BackEndTessControlPhase::GetSubroutineSelectorCount() const {
    return owner_->GetSubroutineSelectorCount();
}
ILOutputTable* BackEndTessControlPhase::GetPatchOutputTable() const {
    return owner_->GetPatchOutputTable();
}

CompilerStatus BackEndTessControlPhase::ScanILInstruction(const ILInstruction& instruction) {
    if (!GetPhaseFlag0() && ReadsInputThroughSecondIndex(instruction)) SetPhaseFlag0(1);
    if (instruction.Opcode() == 360 && ILTokenSubKind(instruction.Token()) != 8 &&
        owner_->GetStageRecord() != nullptr)
        owner_->GetStageRecord()->opcode360Seen = 1;
    return BackEndProgram::ScanILInstruction(instruction);
}

namespace {

// The four register tables of capacity 32 every phase and the program own.
CompilerStatus CreateStageTables(ILRegisterFileSet& s) {
    CompilerStatus status = kStatusOk;
    if (s.inputTable == nullptr) status = CreateInputTable(32, &s.inputTable);
    for (ILOutputTable** table : {&s.outputTable, &s.secondOutputTable, &s.thirdOutputTable})
        if (StatusSucceeded(status) && *table == nullptr) status = CreateOutputTable(32, table);
    return status;
}

}  // namespace

BackEndTessControlPhase1::~BackEndTessControlPhase1() {
    if (OwnsRegisterFileSet() && record_ != nullptr) {
        ReleaseIndexSet(&record_->controlPointOutputs);
        delete record_;
    }
    record_ = nullptr;
}

CompilerStatus BackEndTessControlPhase1::Initialize() {
    CompilerStatus status = BackEndProgram::Initialize();
    if (StatusSucceeded(status) && OwnsRegisterFileSet()) status = CreateStageTables(*set_);
    if (!StatusSucceeded(status)) return status;
    if (owner_ != nullptr) SetModeRecord(*owner_->GetModeRecord());
    if (record_ != nullptr) return status;
    record_ = new (std::nothrow) TessControlPhase1Record();
    if (record_ == nullptr) return kStatusOutOfMemory;
    return CreateOutputTable(32, &record_->controlPointOutputs);
}

bool BackEndTessControlPhase1::CheckStageRegisterB(uint32_t type, uint32_t index, bool flag) {
    if (type != 30) return false;
    if (flag) return true;
    return record_ != nullptr && record_->controlPointOutputs != nullptr &&
           record_->controlPointOutputs->Contains(index);
}

CompilerStatus BackEndTessControlPhase1::ClearPhaseFlags() {
    if (record_ != nullptr) record_->readsIndexedInputs = record_->hasCalls = 0;
    return kStatusOk;
}

BackEndTessControlPhase23::~BackEndTessControlPhase23() {
    if (OwnsRegisterFileSet() && record_ != nullptr) {
        ReleaseIndexSet(&record_->tableA);
        ReleaseIndexSet(&record_->tableB);
        delete record_;
    }
    record_ = nullptr;
}

CompilerStatus BackEndTessControlPhase23::Initialize() {
    CompilerStatus status = BackEndProgram::Initialize();
    if (StatusSucceeded(status) && OwnsRegisterFileSet()) status = CreateStageTables(*set_);
    if (!StatusSucceeded(status) || record_ != nullptr) return status;
    record_ = new (std::nothrow) TessControlPhase23Record();
    if (record_ == nullptr) return kStatusOutOfMemory;
    status = CreateInputTable(32, &record_->tableA);
    if (StatusSucceeded(status)) status = CreateInputTable(32, &record_->tableB);
    return status;
}

bool BackEndTessControlPhase23::CheckStageRegister(uint32_t type, uint32_t index, bool flag) {
    if (record_ == nullptr || (type != 13 && type != 14)) return false;
    const ILInputTable* table = type == 14 ? record_->tableA : record_->tableB;
    if (table == nullptr) return false;
    return flag ? table->IsIndexable() : table->Contains(index);
}

CompilerStatus BackEndTessControlPhase23::ClearPhaseFlags() {
    if (record_ != nullptr) record_->readsIndexedInputs = record_->hasCalls = 0;
    return kStatusOk;
}

CompilerStatus CreateTessControlPhase1(ILOptimizer* parent, int32_t ilLevel,
                                       BackEndTessControlProgram* owner,
                                       BackEndTessControlPhase1** out) {
    return CreateProgramObject(out, parent, ilLevel, owner);
}

CompilerStatus CreateTessControlPhase23(ILOptimizer* parent, int32_t ilLevel,
                                        BackEndTessControlProgram* owner, uint32_t kind,
                                        BackEndTessControlPhase23** out) {
    return CreateProgramObject(out, parent, ilLevel, owner, kind);
}

bool TessControlPhaseList::SetCount(uint32_t n) {
    if (n == 0) return true;
    if (n > capacity) {
        uint64_t grown = uint64_t{capacity} * 2;
        const uint64_t rounded = (uint64_t{n} + 31) / 32 * 32;
        if (grown < rounded) grown = rounded;
        if (grown < 32) grown = 32;
        auto* fresh =
            static_cast<BackEndTessControlPhase**>(calloc(grown, sizeof(BackEndTessControlPhase*)));
        if (fresh == nullptr) return false;
        if (entries != nullptr) memcpy(fresh, entries, sizeof(*entries) * count);
        free(entries);
        entries = fresh;
        capacity = static_cast<uint32_t>(grown);
    }
    count = n;
    return true;
}

// The program.

CompilerStatus CreateBackEndTessControlProgram(ILOptimizer* parent, int32_t ilLevel,
                                               BackEndTessControlProgram** out) {
    return CreateProgramObject(out, parent, ilLevel);
}

CompilerStatus CloneBackEndTessControlProgram(BackEndTessControlProgram* source,
                                              BackEndTessControlProgram** out) {
    return CreateProgramObject<BackEndTessControlProgram>(out, *source);
}

void ReleaseBackEndTessControlProgram(BackEndTessControlProgram** holder) {
    ReleaseProgramObject(holder);
}

namespace {

void ReleasePhase(BackEndTessControlPhase* phase) {
    BackEndProgram* base = phase;
    BackEndProgram::Release(&base);
}

void ReleaseList(TessControlPhaseList*& list) {
    if (list == nullptr) return;
    for (uint32_t i = list->count; i-- > 0;) {
        if (list->entries[i] != nullptr) ReleasePhase(list->entries[i]);
        list->entries[i] = nullptr;
    }
    delete list;
    list = nullptr;
}

CompilerStatus NewBitSet32(BitSet** out) {
    *out = new (std::nothrow) BitSet();
    if (*out == nullptr) return kStatusOutOfMemory;
    (*out)->Resize(32);
    return kStatusOk;
}

}  // namespace

BackEndTessControlProgram::~BackEndTessControlProgram() {
    if (OwnsRegisterFileSet() && stage_ != nullptr) {
        TessControlStageRecord& s = *stage_;
        ReleaseIndexSet(&s.patchOutputTable);
        if (s.phase1 != nullptr) ReleasePhase(s.phase1);
        s.phase1 = nullptr;
        s.currentPhase2 = nullptr;
        ReleaseList(s.phase2List);
        s.currentPhase3 = nullptr;
        ReleaseList(s.phase3List);
        ILInstructionList::Release(&s.subroutineList);
        for (BitSet* bits : {s.declaredInputs, s.phase2OutputsFirst, s.phase3OutputsFirst,
                             s.phase2OutputsAgain, s.phase3OutputsAgain})
            delete bits;
        delete stage_;
    }
    stage_ = nullptr;
}

BackEndProgram* BackEndTessControlProgram::Clone() {
    BackEndTessControlProgram* copy = nullptr;
    const CompilerStatus status = CloneBackEndTessControlProgram(this, &copy);
    return FinishClone(copy, status);
}

CompilerStatus BackEndTessControlProgram::Initialize() {
    CompilerStatus status = BackEndProgram::Initialize();
    if (StatusSucceeded(status) && OwnsRegisterFileSet()) status = CreateStageTables(*set_);
    if (!StatusSucceeded(status) || stage_ != nullptr) return status;
    stage_ = new (std::nothrow) TessControlStageRecord();
    if (stage_ == nullptr) return kStatusOutOfMemory;
    TessControlStageRecord& s = *stage_;
    status = CreateOutputTable(32, &s.patchOutputTable);
    if (StatusSucceeded(status)) {
        s.phase2List = new (std::nothrow) TessControlPhaseList();
        s.phase3List = new (std::nothrow) TessControlPhaseList();
        if (s.phase2List == nullptr || s.phase3List == nullptr) status = kStatusOutOfMemory;
    }
    if (StatusSucceeded(status)) status = ILInstructionList::Create(&s.subroutineList);
    for (BitSet** bits : {&s.declaredInputs, &s.phase2OutputsFirst, &s.phase3OutputsFirst,
                          &s.phase2OutputsAgain, &s.phase3OutputsAgain})
        if (StatusSucceeded(status)) status = NewBitSet32(bits);
    return status;
}

CompilerStatus BackEndTessControlProgram::FinalizeInfoTables() {
    const CompilerStatus status = BackEndProgram::FinalizeInfoTables();
    if (stage_ != nullptr && stage_->patchOutputTable != nullptr)
        stage_->patchOutputTable->Finalize();
    return status;
}

CompilerStatus BackEndTessControlProgram::BeginPhase1() {
    if (stage_ == nullptr) return kStatusFailed;
    stage_->currentPhase = 1;
    if (stage_->phase1 != nullptr) return kStatusOk;
    return CreateTessControlPhase1(parent_, ilLevel_, this, &stage_->phase1);
}

BackEndTessControlPhase* BackEndTessControlProgram::CurrentPhase() const {
    if (stage_ == nullptr) return nullptr;
    switch (stage_->currentPhase) {
        case 1:
            return stage_->phase1;
        case 2:
            return stage_->currentPhase2;
        case 3:
            return stage_->currentPhase3;
        default:
            return nullptr;
    }
}

// The input control points are the patch's, shared by every phase: the
// program's own input table keeps them too, and the compile driver lays the
// thread payload out from it.
void BackEndTessControlProgram::DeclareInput(uint32_t reg, uint32_t usage, uint32_t mask) {
    if (stage_ == nullptr) return;
    if (stage_->declaredInputs != nullptr) stage_->declaredInputs->SetBit(reg);
    BackEndProgram::DeclareInput(reg, usage, mask);
    if (BackEndTessControlPhase* phase = CurrentPhase()) phase->DeclareInput(reg, usage, mask);
    if (stage_->currentPhase == 2) stage_->phase2DeclaredInput = 1;
    if (stage_->currentPhase == 3) stage_->phase3DeclaredInput = 1;
}

void BackEndTessControlProgram::DeclareIndexedInputRange(uint32_t first, uint32_t last) {
    BackEndProgram::DeclareIndexedInputRange(first, last);
    if (BackEndTessControlPhase* phase = CurrentPhase())
        phase->DeclareIndexedInputRange(first, last);
}

void BackEndTessControlProgram::DeclareIndexedOutputRange(uint32_t first, uint32_t last) {
    if (BackEndTessControlPhase* phase = CurrentPhase())
        phase->DeclareIndexedOutputRange(first, last);
}

void BackEndTessControlProgram::DeclareOutput(uint32_t reg, uint32_t usage, uint32_t usageIndex,
                                              uint32_t mask) {
    BackEndTessControlPhase* phase = CurrentPhase();
    if (phase == nullptr) return;
    phase->DeclareOutput(reg, usage, usageIndex, mask);
    const uint32_t current = stage_->currentPhase;
    if (current != 2 && current != 3) return;
    BitSet* firstSet = current == 2 ? stage_->phase2OutputsFirst : stage_->phase3OutputsFirst;
    BitSet* again = current == 2 ? stage_->phase2OutputsAgain : stage_->phase3OutputsAgain;
    (firstSet->TestBit(reg) ? again : firstSet)->SetBit(reg);
}

void BackEndTessControlProgram::DeclareTemporary(uint32_t reg) {
    if (BackEndTessControlPhase* phase = CurrentPhase()) phase->DeclareTemporary(reg);
}

void BackEndTessControlProgram::DeclareTemporaries(uint32_t count) {
    if (stage_ != nullptr && count > stage_->temporaryCount) stage_->temporaryCount = count;
    if (BackEndTessControlPhase* phase = CurrentPhase()) phase->DeclareTemporaries(count);
}

void BackEndTessControlProgram::DeclareIndexedTempArray(uint32_t array, uint32_t length) {
    if (BackEndTessControlPhase* phase = CurrentPhase())
        phase->DeclareIndexedTempArray(array, length);
}

void BackEndTessControlProgram::MarkTempArrayComponent(uint32_t array, uint32_t component) {
    if (BackEndTessControlPhase* phase = CurrentPhase())
        phase->MarkTempArrayComponent(array, component);
}

void BackEndTessControlProgram::AddTempArrayMask(uint32_t array, uint32_t bits) {
    if (BackEndTessControlPhase* phase = CurrentPhase()) phase->AddTempArrayMask(array, bits);
}

void BackEndTessControlProgram::SetTempArrayFlag(uint32_t array) {
    if (BackEndTessControlPhase* phase = CurrentPhase()) phase->SetTempArrayFlag(array);
}

CompilerStatus BackEndTessControlProgram::InsertILInstruction(const ILInstruction& instruction) {
    if (stage_ == nullptr) return kStatusFailed;
    TessControlStageRecord& s = *stage_;
    const uint32_t op = instruction.Opcode();
    if (op == 233 || op == 249 || op == 251 || op == 253) ++s.loopDepth;
    if (op == 234 || op == 250 || op == 252 || op == 254) --s.loopDepth;
    if (op >= 224 && op <= 227) ++s.ifDepth;
    if (op == 229) --s.ifDepth;
    if (op == 245) {
        ++s.blockDepth;
        ++s.ifDepth;
    }
    if (op == 248) {
        --s.blockDepth;
        --s.ifDepth;
    }
    if (op == 450) return kStatusOk;
    if (!s.inSubroutine && (op == 256 || op == 242)) {
        s.inSubroutine = 1;
        s.hasSubroutines = 1;
    }
    if (!s.inSubroutine) {
        // A refused instruction stops the builder: its status is passed on.
        BackEndTessControlPhase* phase = CurrentPhase();
        return phase != nullptr ? phase->InsertILInstruction(instruction) : kStatusOk;
    }
    const CompilerStatus status = s.subroutineList->Append(instruction);
    if ((op == 257 || op == 243) && s.loopDepth == 0 && s.ifDepth == 0 && s.blockDepth == 0)
        s.inSubroutine = 0;
    return status;
}

uint8_t* BackEndTessControlProgram::GetCompileOptionsAddress() {
    if (stage_ != nullptr) {
        if (stage_->phase1 != nullptr) return stage_->phase1->GetCompileOptions();
        if (stage_->currentPhase2 != nullptr) return stage_->currentPhase2->GetCompileOptions();
        if (stage_->currentPhase3 != nullptr) return stage_->currentPhase3->GetCompileOptions();
    }
    return GetCompileOptions();
}

CompilerStatus BackEndTessControlProgram::BeginMarkedInstruction() {
    if (modeRecord_.mode != 0) {
        BackEndTessControlPhase* phase = CurrentPhase();
        if (phase != nullptr) {
            const uint32_t n = phase->GetILInstructionCount();
            for (uint32_t i = 0; i < n; ++i) {
                ILInstruction* in = nullptr;
                if (!StatusSucceeded(phase->GetILInstruction(i, &in))) continue;
                if (in->Opcode() != 451 && in->Opcode() != 452 && in->GetId() == -1)
                    in->SetId(static_cast<int32_t>(emittedCount_) - 1);
            }
        }
        const int32_t mode = modeRecord_.mode;
        if ((mode == 2 || mode == 4) && stage_ != nullptr && stage_->currentPhase == 1 &&
            nextMarker_ < kMarkerSlots &&
            static_cast<int32_t>(nextMarker_) < modeRecord_.markerCount &&
            modeRecord_.markerPositions[nextMarker_] == static_cast<int32_t>(emittedCount_)) {
            ILInstruction marker;
            marker.Init();
            marker.Reset();
            marker.MutableToken() = (marker.Token() & ~0x1FFu) | (mode == 2 ? 451u : 452u);
            marker.SetTrailerWord(nextMarker_);
            InsertILInstruction(marker);
            marker.Destroy();
            ++nextMarker_;
        }
    }
    ++emittedCount_;
    return kStatusOk;
}

void BackEndTessControlProgram::MarkPhase1PassThrough() {
    if (stage_ != nullptr && stage_->phase1 != nullptr && stage_->phase1->Record() != nullptr)
        stage_->phase1->Record()->passThrough = 1;
}

void BackEndTessControlProgram::AllowType10InCurrentPhase() {
    BackEndTessControlPhase* phase = CurrentPhase();
    if (phase != nullptr && phase->GetRegisterFileSet() != nullptr)
        phase->GetRegisterFileSet()->allowsType10 = 1;
}

void BackEndTessControlProgram::DeclarePatchOutput(uint32_t reg, uint32_t usage, uint32_t mask) {
    if (stage_ != nullptr) DeclareOutputEntry(stage_->patchOutputTable, reg, usage, mask);
}

void BackEndTessControlProgram::DeclarePhase1Output(uint32_t reg, uint32_t usage, uint32_t mask) {
    if (stage_ != nullptr && stage_->phase1 != nullptr && stage_->phase1->Record() != nullptr)
        DeclareOutputEntry(stage_->phase1->Record()->controlPointOutputs, reg, usage, mask);
}

void BackEndTessControlProgram::DeclarePhaseInputA(uint32_t reg, uint32_t usage, uint32_t mask) {
    if (stage_ == nullptr) return;
    BackEndTessControlPhase23* phase = stage_->currentPhase == 2   ? stage_->currentPhase2
                                       : stage_->currentPhase == 3 ? stage_->currentPhase3
                                                                   : nullptr;
    if (phase == nullptr || phase->Record() == nullptr) return;
    DeclareInputEntry(phase->Record()->tableA, reg, usage, mask);
    (stage_->currentPhase == 2 ? stage_->phase2InputsSeen : stage_->phase3InputsSeen) = 1;
}

void BackEndTessControlProgram::DeclarePhaseInputB(uint32_t reg, uint32_t usage, uint32_t mask) {
    if (stage_ == nullptr || stage_->currentPhase != 3 || stage_->currentPhase3 == nullptr ||
        stage_->currentPhase3->Record() == nullptr)
        return;
    DeclareInputEntry(stage_->currentPhase3->Record()->tableB, reg, usage, mask);
    stage_->phase3SecondInputsSeen = 1;
}

void BackEndTessControlProgram::DeclarePhaseIndexedRangeA(uint32_t low, uint32_t high) {
    if (stage_ == nullptr) return;
    BackEndTessControlPhase23* phase = stage_->currentPhase == 2   ? stage_->currentPhase2
                                       : stage_->currentPhase == 3 ? stage_->currentPhase3
                                                                   : nullptr;
    if (phase != nullptr && phase->Record() != nullptr)
        MarkInputsIndexed(phase->Record()->tableA, low, high);
}

void BackEndTessControlProgram::DeclarePhaseIndexedRangeB(uint32_t low, uint32_t high) {
    if (stage_ == nullptr || stage_->currentPhase != 3 || stage_->currentPhase3 == nullptr ||
        stage_->currentPhase3->Record() == nullptr)
        return;
    MarkInputsIndexed(stage_->currentPhase3->Record()->tableB, low, high);
}

template <typename Visit>
CompilerStatus BackEndTessControlProgram::ForEachPhase(Visit visit) {
    CompilerStatus status = kStatusOk;
    if (stage_->phase1 != nullptr) status = visit(stage_->phase1);
    for (TessControlPhaseList* list : {stage_->phase2List, stage_->phase3List}) {
        for (uint32_t i = 0; list != nullptr && i < list->count && StatusSucceeded(status); ++i) {
            BackEndTessControlPhase* phase = list->At(i);
            status = phase != nullptr ? visit(phase) : kStatusOutOfMemory;
        }
    }
    return status;
}

// Preparation.

namespace {

void CompleteInputs(ILInputTable* table, uint32_t last) {
    if (table == nullptr) return;
    if (table->count == table->highest + 1 && last <= table->highest) return;
    for (uint32_t r = 0; r <= last; ++r) {
        if (table->Contains(r)) continue;
        table->Add(r);
        table->SetComponentMask(r, 0xF);
        table->SetEntryBits4to7(r, 2);
    }
}

void CompleteOutputs(ILOutputTable* table, uint32_t last) {
    if (table == nullptr) return;
    if (table->count == table->highest + 1 && last <= table->highest) return;
    for (uint32_t r = 0; r <= last; ++r) {
        if (table->Contains(r)) continue;
        table->Add(r);
        table->SetComponentMask12(r, 0xF);
    }
}

uint32_t Highest(const ILIndexSet* table) {
    return table != nullptr && table->count != 0 ? table->highest : 0;
}

}  // namespace

void FillRegisterGaps(BackEndTessControlProgram* program) {
    TessControlStageRecord& s = *program->stage_;
    ILOutputTable* second = program->GetSecondOutputTable();
    ILOutputTable* third = program->GetThirdOutputTable();
    if (s.phase1 != nullptr) {
        ILRegisterFileSet* p = s.phase1->GetRegisterFileSet();
        const uint32_t inputs =
            Highest(p->inputTable) > Highest(second) ? Highest(p->inputTable) : Highest(second);
        if (p->inputTable != nullptr && (p->inputTable->count != 0 || Highest(second) != 0))
            CompleteInputs(p->inputTable, inputs);
        FillOutputGaps(second);
        const uint32_t outputs =
            Highest(p->outputTable) > Highest(third) ? Highest(p->outputTable) : Highest(third);
        if (p->outputTable != nullptr && (p->outputTable->count != 0 || Highest(third) != 0))
            CompleteOutputs(p->outputTable, outputs);
        FillOutputGaps(third);
    }
    for (TessControlPhaseList* list : {s.phase2List, s.phase3List})
        for (uint32_t i = 0; list != nullptr && i < list->count; ++i)
            if (BackEndTessControlPhase* phase = list->At(i))
                FillInputGaps(phase->GetRegisterFileSet()->inputTable);
}

CompilerStatus ScanForCalls(BackEndTessControlPhase* phase) {
    ILRegisterFileSet* set = phase->GetRegisterFileSet();
    if (set == nullptr || set->mainList == nullptr) return kStatusFailed;
    const CompilerStatus status = set->mainList->EnsureDecoded();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t i = 0; i < set->mainList->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!set->mainList->At(i, &in)) continue;
        const uint32_t op = in->Opcode();
        if (op == 240 || op == 241 || op == 255) {
            phase->SetHasCalls(1);
            break;
        }
    }
    return status;
}

CompilerStatus CreatePassThroughPhase1(BackEndTessControlProgram* program) {
    TessControlStageRecord& s = *program->stage_;
    const CompilerStatus created = CreateTessControlPhase1(program->parent_, 3, program, &s.phase1);
    if (!StatusSucceeded(created) || s.phase1 == nullptr) return kStatusFailed;
    BackEndTessControlPhase1* phase = s.phase1;
    ScanForCalls(phase);
    const BackendContext* context =
        program->parent_ != nullptr ? program->parent_->GetBackendContext() : nullptr;
    bool compact = phase->GetILInstructionCount() <= 64 ||
                   (context != nullptr && context->CapabilityBit(39, 0));
    ILOutputTable* second = program->GetSecondOutputTable();
    const uint64_t registers = (uint64_t{Highest(second)} + 1 + 1) & ~uint64_t{1};
    compact = compact && !s.opcode360Seen && uint64_t{s.patchValueA} * registers <= 128;
    if (compact) phase->Record()->compactPassThrough = 1;
    phase->Record()->passThrough = 1;
    for (uint32_t r = 0; second != nullptr && second->count != 0 && r <= second->highest; ++r) {
        if (!second->Contains(r)) continue;
        const uint32_t mask = second->GetComponentMask12(r);
        uint32_t previous = second->GetComponentUsage12(r, 0);
        for (uint32_t c = 1; c < 4; ++c) {
            const uint32_t usage = second->GetComponentUsage12(r, c);
            if (usage != previous || c == 3) {
                phase->DeclareInput(r, usage, mask);
                phase->DeclareOutput(r, usage, r, mask);
            }
            previous = usage;
        }
    }
    phase->DeclareTemporary(0);
    ILInstruction move;
    move.Init();
    move.Reset();
    move.MutableToken() = (move.Token() & ~0x1FFu) | 1;
    move.SetDestination(0, ILWithType(ILWithIndex(kILDefaultDestination, 0), kILRegTemporary));
    move.SetSource(0, ILWithType(ILWithIndex(kILDefaultSource, 0), 15));
    CompilerStatus status = phase->InsertILInstruction(move);
    for (uint32_t r = 0; !compact && second != nullptr && second->count != 0 &&
                         r <= second->highest && StatusSucceeded(status);
         ++r) {
        if (!second->Contains(r)) continue;
        move.Reset();
        move.MutableToken() = (move.Token() & ~0x1FFu) | 1;
        move.SetDestination(
            0, ILWithWriteMask(ILWithType(ILWithIndex(kILDefaultDestination, r), kILRegOutput),
                               second->GetComponentMask12(r)));
        move.SetSource(0, ILWithBit(ILWithType(ILWithIndex(kILDefaultSource, r), kILRegInput),
                                    kILSrcSecondIndex, true));
        move.SetSourceSecondIndex(
            0, ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, 0), kILRegTemporary), 0x00));
        status = phase->InsertILInstruction(move);
    }
    move.Destroy();
    return status;
}

CompilerStatus CopySubroutines(BackEndTessControlProgram* program) {
    TessControlStageRecord& s = *program->stage_;
    const bool everyPhase = program->parent_ == nullptr || program->parent_->GetClientMode() != 2;
    auto copyInto = [&](BackEndTessControlPhase* phase) {
        CompilerStatus status = ScanForCalls(phase);
        if (!StatusSucceeded(status) || !phase->GetHasCalls()) return status;
        phase->DeclareTemporaries(s.temporaryCount);
        status = s.subroutineList->EnsureDecoded();
        for (uint32_t i = 0; StatusSucceeded(status) && i < s.subroutineList->Count(); ++i) {
            ILInstruction* in = nullptr;
            if (s.subroutineList->At(i, &in)) status = phase->InsertILInstruction(*in);
        }
        return status;
    };
    CompilerStatus status = s.phase1 != nullptr ? copyInto(s.phase1) : kStatusOk;
    for (TessControlPhaseList* list : {s.phase2List, s.phase3List}) {
        for (uint32_t i = 0; everyPhase && list != nullptr && i < list->count; ++i) {
            if (!StatusSucceeded(status)) return status;
            BackEndTessControlPhase* phase = list->At(i);
            status = phase != nullptr ? copyInto(phase) : kStatusOutOfMemory;
        }
    }
    return status;
}

CompilerStatus AppendEndMarkers(BackEndTessControlProgram* program) {
    ILInstruction end;
    end.Init();
    end.Reset();
    end.MutableToken() = (end.Token() & ~0x1FFu) | 450;
    const CompilerStatus status = program->ForEachPhase(
        [&](BackEndTessControlPhase* phase) { return phase->InsertILInstruction(end); });
    end.Destroy();
    return status;
}

CompilerStatus SplitPhases(BackEndTessControlProgram* program) {
    TessControlStageRecord& s = *program->stage_;
    CompilerStatus status = program->BuildVariantSlotMap();
    if (!StatusSucceeded(status)) return status;
    ILOptimizer* parent = program->parent_;
    if (program->GetCompileMode() != 0 && parent != nullptr)
        program->ForEachPhase([&](BackEndTessControlPhase* phase) {
            parent->PropagateMarkers(phase);
            return kStatusOk;
        });
    const int32_t mode = parent != nullptr ? parent->GetClientMode() : 0;
    ILOutputTable* second = program->GetSecondOutputTable();
    if (mode == 1) {
        if (s.phase1 != nullptr && s.phase1->GetRegisterFileSet()->outputTable->count == 0) {
            ReleasePhase(s.phase1);
            s.phase1 = nullptr;
            if (second != nullptr && second->count == 0) program->DeclareSecondOutput(0, 0, 0xF);
            status = CreatePassThroughPhase1(program);
        } else if (s.phase1 == nullptr && s.patchValueB != 0) {
            status = CreatePassThroughPhase1(program);
        } else if (s.phase1 != nullptr && s.phase1->IsILEmpty()) {
            ReleasePhase(s.phase1);
            s.phase1 = nullptr;
            if (second != nullptr && second->count != 0 && s.patchValueB != 0)
                status = CreatePassThroughPhase1(program);
        }
        if (!StatusSucceeded(status)) return status;
        FillRegisterGaps(program);
        uint32_t totals[2] = {0, 0};
        TessControlPhaseList* lists[2] = {s.phase2List, s.phase3List};
        for (uint32_t k = 0; k < 2; ++k) {
            for (uint32_t i = 0; lists[k] != nullptr && i < lists[k]->count; ++i) {
                auto* phase = static_cast<BackEndTessControlPhase23*>(lists[k]->At(i));
                if (phase == nullptr) return kStatusOutOfMemory;
                status = ScanForCalls(phase);
                if (!StatusSucceeded(status)) return status;
                TessControlPhase23Record* r = phase->Record();
                uint32_t& offset = k == 0 ? r->instanceOffset2 : r->instanceOffset3;
                offset = totals[k];
                totals[k] += k == 0 ? r->instanceCount2 : r->instanceCount3;
            }
        }
        s.phase2InstanceTotal = totals[0];
        s.phase3InstanceTotal = totals[1];
        if (s.hasSubroutines) status = CopySubroutines(program);
        if (StatusSucceeded(status)) status = AppendEndMarkers(program);
        s.instanceTotalMax = totals[0] > totals[1] ? totals[0] : totals[1];
        return status;
    }
    if (mode == 2) {
        FillRegisterGaps(program);
        if (s.hasSubroutines) status = CopySubroutines(program);
        if (StatusSucceeded(status)) status = AppendEndMarkers(program);
    }
    return status;
}

CompilerStatus MergePhaseSummaries(BackEndTessControlProgram* program) {
    ILRegisterFileSet& mine = *program->set_;
    const CompilerStatus status = program->ForEachPhase([&](BackEndTessControlPhase* phase) {
        const ILRegisterFileSet* p = phase->GetRegisterFileSet();
        mine.relativeType5Or19 |= p->relativeType5Or19;
        mine.relativeSamplers |= p->relativeSamplers;
        mine.twoDimensionalConstantBuffers |= p->twoDimensionalConstantBuffers;
        return kStatusOk;
    });
    if (!StatusSucceeded(status)) return status;
    if (mine.relativeSamplers)
        for (uint32_t i = 0; i < 16; ++i) program->DeclareSampler(i, 0);
    return program->BackEndProgram::FinishDeclarations();
}

CompilerStatus PreparePhases(BackEndTessControlProgram* program) {
    CompilerStatus status = SplitPhases(program);
    if (!StatusSucceeded(status)) return status;
    if (program->stage_->phase1 == nullptr) return kStatusOutOfMemory;
    ILOptimizer* parent = program->parent_;
    status = program->ForEachPhase([&](BackEndTessControlPhase* phase) {
        phase->SetOptionByteD(program->GetOptionByteD());
        return parent->Run(phase);
    });
    if (!StatusSucceeded(status)) return status;
    return MergePhaseSummaries(program);
}

bool IsPhase1Compact(BackEndTessControlProgram* program) {
    TessControlStageRecord& s = *program->stage_;
    if (s.opcode360Seen) return false;
    if (s.phase1 == nullptr) return true;
    ScanForCalls(s.phase1);
    const ILOptimizer* parent = program->parent_;
    return s.phase1->GetILInstructionCount() <= 64 ||
           (parent != nullptr && parent->GetBackendContext()->CapabilityBit(39, 0));
}

CompilerStatus BackEndTessControlProgram::Compile(int32_t requestWord, const void* /*unused*/,
                                                  const TessControlCompileRequest* request,
                                                  TessControlCompiledKernel** out) {
    CompileClaim claim(this);
    if (!claim.Claimed()) return kStatusBusy;
    if (parent_ == nullptr || request == nullptr || out == nullptr || stage_ == nullptr) {
        compileFlag_ = requestWord;
        HasCompileMode();
        return kStatusFailed;
    }
    bool prepared = true;
    if (set_->DeclarationsOpenStatus() == kStatusOk)
        prepared = StatusSucceeded(PreparePhases(this));
    compileFlag_ = requestWord;
    if (!prepared) return kStatusFailed;
    DriverKeyHolder<TessControlDriverKey> keyHolder;
    TessControlDriverKey* key = keyHolder.key;
    if (key == nullptr) return kStatusFailed;
    key->bits = static_cast<uint16_t>(
        (request->flagB & 1) | ((request->flagC & 1) << 1) | ((request->flagD & 1) << 2) |
        ((request->flagA & 1) << 3) | ((request->patchSize & 0x3F) << 4) |
        ((request->valueX & 3) << 10) | ((request->valueY & 3) << 12));
    const DeviceView device(parent_);
    const DeviceLimits* limits = device.limits;
    const BackEndPlatformRecord& platform = device.platform;
    const uint32_t* stagePart = device.stagePart;
    auto create = [&](CompileDriver** driver) {
        return RunTessControlCompileDriver(parent_->GetBackendContext(), this, stagePart, key,
                                           driver, platform);
    };
    DriverHolder first;
    if (!StatusSucceeded(create(&first.driver)) || first.driver == nullptr) return kStatusFailed;
    const bool hasCompileMode = HasCompileMode();
    if (hasCompileMode && modeRecord_.secondCopyRequest != 0 && stage_->phase1 != nullptr)
        stage_->phase1->SetCompileMode(0);
    if (!RunSecondCopy(this, first.driver, hasCompileMode, create)) return kStatusFailed;

    TessControlCompiledKernel* kernel = new (std::nothrow) TessControlCompiledKernel();
    *out = kernel;
    if (kernel == nullptr || limits == nullptr) return kStatusFailed;
    CompileDriver* d = first.driver;
    if (!CopyDriverCode(d, &kernel->code, &kernel->codeSize)) return kStatusFailed;
    if (FillKernelHeader(this, d, &kernel->header) == 0) return kStatusFailed;
    FillDriverBasics(kernel, this, d, limits, platform.coreFamily);
    kernel->maxThreadIndex =
        ScratchLimitedThreadIndex((*limits)[DeviceLimits::kTessControlMinThreads],
                                  (*limits)[DeviceLimits::kTessControlMaxThreads],
                                  (*limits)[DeviceLimits::kScratchBudget], kernel->scratchSize);
    kernel->one = 1;
    kernel->driverValueB = d->valueB;
    kernel->driverByteC = d->byteC;
    kernel->driverValueA = d->valueA;
    kernel->inputReadLength = d->inputReadLength;
    kernel->payloadStartRegister = d->payloadStartRegister;
    kernel->flagACopy = (key->bits >> 3) & 1;
    kernel->outputEntryLength = d->outputEntryLength;
    kernel->outputCount = OutputCount(this);
    kernel->driverByteCAgain = d->byteC;
    kernel->driverValueD = d->valueD;
    kernel->patchValueB = stage_->patchValueB;
    kernel->driverValueE = d->valueE;
    kernel->stageValues[0] = stage_->kernelValueD;
    kernel->stageValues[1] = stage_->kernelValueE;
    kernel->stageValues[2] = stage_->kernelValueC;
    kernel->stageValues[3] = stage_->kernelValueF;
    if (!CopyRequestedSections(hasCompileMode, d, &kernel->header)) return kStatusFailed;
    OnCompileFinished();
    return kStatusOk;
}
