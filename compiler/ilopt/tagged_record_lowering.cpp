// Tagged record writes (opcode 449) of compute programs become a space
// reservation with an atomic add, a bounds test against the record buffer's
// size and one store per record field.
#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_instruction_builder.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

constexpr uint32_t kConstantRegisters = 96;
constexpr uint32_t kHandleRegister = 26;

class RecordLowering {
  public:
    RecordLowering(BackEndProgram* program, ILInstructionList* to) : program_(program), to_(to) {}
    CompilerStatus Lower(const ILInstruction& record);

  private:
    uint32_t NewTemporary() {
        const ILIndexRange* temporaries = program_->GetRegisterFileSet()->temporaries;
        const uint32_t t = temporaries != nullptr ? temporaries->NextIndex(0) : 0;
        program_->DeclareTemporary(t);
        return t;
    }
    CompilerStatus Emit(const ILInstruction& in) {
        if (StatusSucceeded(status_)) status_ = to_->Append(in);
        return status_;
    }
    // dst.x = src.x + value (integer).
    void AddImmediate(uint32_t dst, uint32_t src, uint32_t value) {
        ILInstruction& in = scratch_.Begin(89);
        in.SetDestination(0, TemporaryDestination(dst, 1));
        in.SetSource(0, TemporarySource(src, 0));
        SetImmediateSource(in, 1, value);
        Emit(in);
    }
    // if (x kind y) on unsigned integers.
    void IfUnsigned(uint32_t kind, ILOperand x, ILOperand y) {
        ILInstruction& in = scratch_.Begin(226);
        in.MutableToken() |= kind << 9;
        in.SetSource(0, x);
        in.SetSource(1, y);
        Emit(in);
    }
    // Stores value (source word or an immediate) at byte address a.
    void Store(const ILOperand buffer, uint32_t a, const ILInstruction* from, uint32_t source,
               uint32_t immediate, uint32_t mask = 1) {
        ILInstruction& in = scratch_.Begin(311);
        in.SetDestination(0, ILWithWriteMask(buffer, mask));
        in.SetSource(0, TemporarySource(a, 0));
        if (from != nullptr)
            in.CopySource(*from, source, 1);
        else
            SetImmediateSource(in, 1, immediate);
        Emit(in);
    }
    void SetResult(const ILInstruction& record, uint32_t value) {
        ILInstruction& in = scratch_.Begin(1);
        in.CopyDestination(record, 0, 0);
        SetImmediateSource(in, 0, value);
        Emit(in);
    }
    bool SizeRegister(uint32_t* e);

    BackEndProgram* program_;
    ILInstructionList* to_;
    ScratchInstruction scratch_;
    CompilerStatus status_ = kStatusOk;
};

bool RecordLowering::SizeRegister(uint32_t* e) {
    ILRegisterFileSet* set = program_->GetRegisterFileSet();
    if (set->recordSizeRegisterSet == 0) {
        const ILIndexSet* constants = program_->GetRegisterType7Table();
        const uint32_t next = constants != nullptr ? constants->NextIndex(0) : 0;
        if (next >= kConstantRegisters) return false;
        program_->DeclareRegisterType7(next);
        set->recordSizeRegisterSet = 1;
        set->recordSizeRegister = next;
    }
    *e = set->recordSizeRegister;
    return true;
}

CompilerStatus RecordLowering::Lower(const ILInstruction& record) {
    uint32_t e = 0;
    if (!SizeRegister(&e)) return kStatusFailed;
    const uint32_t n = record.GetSourceCapacity();
    if (record.GetSourceTag(0) != 3) return kStatusFailed;
    uint32_t size = 4;
    for (uint32_t j = 1; j < n; ++j) {
        const uint32_t tag = record.GetSourceTag(j);
        if (tag < 1 || tag > 7) return kStatusFailed;
        size += tag <= 5 ? 8 : 12;
    }
    const uint32_t a = NewTemporary();
    const uint32_t b = NewTemporary();
    const ILOperand buffer = record.GetDestination(1);
    const ILOperand limit =
        ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, e), kILRegConstantRegister), 0x00);

    ILInstruction& reserve = scratch_.Begin(324);
    reserve.SetDestination(0, TemporaryDestination(a, 1));
    reserve.SetDestination(1, ILWithWriteMask(buffer, 1));
    SetImmediateSource(reserve, 0, 0);
    SetImmediateSource(reserve, 1, size);
    Emit(reserve);
    AddImmediate(b, a, size);
    // The end must not wrap past 2^32: then the record never fits.
    IfUnsigned(3, TemporarySource(b, 0), TemporarySource(a, 0));
    IfUnsigned(6, TemporarySource(b, 0), limit);
    Store(buffer, a, nullptr, 0, ILOperandIndex(record.GetSource(0)));
    AddImmediate(a, a, 4);
    for (uint32_t j = 1; j < n; ++j) {
        const uint32_t tag = record.GetSourceTag(j);
        Store(buffer, a, nullptr, 0, tag == 7 ? 6 : tag);
        AddImmediate(a, a, 4);
        if (tag <= 4) {
            Store(buffer, a, &record, j, 0);
            AddImmediate(a, a, 4);
        } else if (tag == 5) {
            Store(buffer, a, nullptr, 0, ILOperandIndex(record.GetSource(j)));
            AddImmediate(a, a, 4);
        } else if (tag == 6) {
            Store(buffer, a, &record, j, 0, 0x3);
            AddImmediate(a, a, 8);
        } else {
            ILIndexRange* handles = program_->GetRegisterType26Set();
            const uint32_t g = handles != nullptr ? handles->NextIndex(0) : 0;
            if (handles != nullptr) handles->Add(g);
            const ILOperand handle =
                ILWithType(ILWithIndex(kILDefaultDestination, g), kHandleRegister);
            ILInstruction& take = scratch_.Begin(362);
            take.SetDestination(0, handle);
            take.SetSource(0, ILWithType(ILWithIndex(kILDefaultSource, ILOperandIndex(buffer)),
                                         ILOperandType(buffer)));
            Emit(take);
            ILInstruction& offset = scratch_.Begin(366);
            offset.SetDestination(0, handle);
            offset.SetSource(0, ILWithType(ILWithIndex(kILDefaultSource, g), kHandleRegister));
            offset.SetSource(1, TemporarySource(a, 0));
            Emit(offset);
            ILInstruction& write = scratch_.Begin(372);
            write.SetDestination(0, ILWithWriteMask(handle, 1));
            write.CopySource(record, j, 0);
            write.CopySource(record, j, 1);
            Emit(write);
            AddImmediate(a, a, 8);
        }
    }
    SetResult(record, 0);
    Emit(scratch_.Begin(228));
    // A record that does not fit leaves a marker when four bytes remain.
    AddImmediate(b, a, 4);
    IfUnsigned(6, TemporarySource(b, 0), limit);
    Store(buffer, a, nullptr, 0, 0xFFFFFFFFu);
    Emit(scratch_.Begin(229));
    SetResult(record, 0xFFFFFFFFu);
    Emit(scratch_.Begin(229));
    Emit(scratch_.Begin(228));
    SetResult(record, 0xFFFFFFFFu);
    Emit(scratch_.Begin(229));
    return status_;
}

}  // namespace

CompilerStatus ILOptimizer::LowerTaggedRecordWrites(BackEndProgram* program) {
    return ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
        ILInstructionList* old = unit->Instructions();
        if (old == nullptr) return kStatusFailed;
        bool any = false;
        for (uint32_t i = 0; i < old->Count() && !any; ++i) {
            ILInstruction* in = nullptr;
            any = old->At(i, &in) && in->Opcode() == 449;
        }
        // Only compute programs have a record buffer.
        if (!any) return kStatusOk;
        if (program->GetProgramType() != kProgramCompute) return kStatusFailed;
        ILInstructionList* fresh = nullptr;
        CompilerStatus status = ILInstructionList::Create(&fresh);
        for (uint32_t i = 0; i < old->Count() && StatusSucceeded(status); ++i) {
            ILInstruction* in = nullptr;
            if (!old->At(i, &in)) {
                status = kStatusFailed;
                break;
            }
            fresh->SetCurrentId(in->GetId());
            status = in->Opcode() == 449 ? RecordLowering(program, fresh).Lower(*in)
                                         : fresh->MoveFrom(old, i);
        }
        return InstallOrDiscard(unit, fresh, status);
    });
}
