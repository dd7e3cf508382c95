// Dead output write removal: output components that the next stage never
// reads are dropped from every write; a unit that reads an output back has
// each dead output renamed to a temporary of its own instead. A write at a
// run-time index into an indexed output range may reach any register of the
// range, whatever register it names, so it stays whole, and no register of
// such a range is renamed.
#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_instruction_builder.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

constexpr uint32_t kOutputs = 32;

bool RequiredUsage(uint32_t usage) {
    return usage == 1 || usage == 8 || usage == 20 || usage == 22;
}

// Memory accesses write outside the register file: they stay even when
// every output component they write is dead.
bool HasSideEffect(uint32_t op) {
    return (op >= 307 && op <= 334) || (op >= 342 && op <= 353) || (op >= 454 && op <= 456);
}

class DeadOutputs {
  public:
    explicit DeadOutputs(BackEndProgram* program) : program_(program) {
        const ILRegisterFileSet* set = program->GetRegisterFileSet();
        const ILOutputTable* outputs = set->outputTable;
        for (uint32_t r = 0; r < kOutputs; ++r) {
            for (uint32_t c = 0; c < 4; ++c)
                required_[r][c] = ((static_cast<uint32_t>(set->componentMasks[c]) >> r) & 1) != 0 ||
                                  RequiredUsage(outputs->GetComponentUsage12(r, c));
            dead_[r] = outputs->Contains(r) && !outputs->IsIndexedRegister12(r) &&
                       !required_[r][0] && !required_[r][1] && !required_[r][2] &&
                       !required_[r][3];
        }
    }
    CompilerStatus Run(ILInstructionList* from, ILInstructionList* to);

  private:
    bool IsDeadOutput(ILOperand w) const {
        return ILOperandType(w) == kILRegOutput && ILOperandIndex(w) < kOutputs &&
               dead_[ILOperandIndex(w)];
    }
    CompilerStatus Prune(ILInstructionList* from, ILInstructionList* to);
    CompilerStatus Rename(ILInstructionList* from, ILInstructionList* to);

    BackEndProgram* program_;
    bool required_[kOutputs][4] = {};
    bool dead_[kOutputs] = {};
    uint32_t temporary_[kOutputs] = {};
};

CompilerStatus DeadOutputs::Prune(ILInstructionList* from, ILInstructionList* to) {
    ScratchInstruction scratch;
    for (uint32_t i = 0; i < from->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!from->At(i, &in)) return kStatusFailed;
        to->SetCurrentId(in->GetId());
        bool writesOutput = false;
        for (uint32_t d = 0; d < in->DestinationCount() && d < 4; ++d)
            writesOutput |= ILOperandType(in->GetDestination(d)) == kILRegOutput;
        if (!writesOutput || HasSideEffect(in->Opcode())) {
            const CompilerStatus status = to->Append(*in);
            if (!StatusSucceeded(status)) return status;
            continue;
        }
        bool needed = false;
        ILInstruction& copy = scratch.Begin(0);
        if (from->CopyAt(i, &copy) == 0) return kStatusFailed;
        for (uint32_t d = 0; d < in->DestinationCount() && d < 4; ++d) {
            const ILOperand w = copy.GetDestination(d);
            if (ILOperandType(w) != kILRegOutput) {
                if (ILOperandType(w) != 0) needed = true;
                continue;
            }
            if (ILBit(w, kILDstRelative)) {
                needed = true;
                continue;
            }
            const uint32_t r = ILOperandIndex(w);
            uint32_t mask = ILOperandWriteMask(w);
            for (uint32_t c = 0; c < 4 && r < kOutputs; ++c)
                if (((mask >> c) & 1) && !required_[r][c]) mask &= ~(1u << c);
            if (mask != 0) needed = true;
            copy.SetDestination(d, ILWithWriteMask(w, mask));
        }
        if (!needed) continue;
        const CompilerStatus status = to->Append(copy);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus DeadOutputs::Rename(ILInstructionList* from, ILInstructionList* to) {
    for (uint32_t r = 0; r < kOutputs; ++r) {
        if (!dead_[r]) continue;
        const ILIndexRange* temporaries = program_->GetRegisterFileSet()->temporaries;
        temporary_[r] = temporaries != nullptr ? temporaries->NextIndex(1) : 2;
        program_->DeclareTemporary(temporary_[r]);
    }
    auto rename = [&](ILOperand& w) {
        if (IsDeadOutput(w))
            w = ILWithIndex(ILWithType(w, kILRegTemporary), temporary_[ILOperandIndex(w)]);
    };
    for (uint32_t i = 0; i < from->Count(); ++i) {
        ILInstruction* in = nullptr;
        const CompilerStatus status = to->MoveFromAndGet(from, i, &in);
        if (!StatusSucceeded(status)) return status;
        for (uint32_t d = 0; d < in->DestinationCount() && d < 4; ++d)
            rename(in->MutableDestination(d));
        for (uint32_t s = 0; s < in->SourceCount(); ++s) rename(in->MutableSource(s));
    }
    return kStatusOk;
}

CompilerStatus DeadOutputs::Run(ILInstructionList* from, ILInstructionList* to) {
    for (uint32_t i = 0; i < from->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!from->At(i, &in)) return kStatusFailed;
        for (uint32_t s = 0; s < in->SourceCount(); ++s)
            if (ILOperandType(in->GetSource(s)) == kILRegOutput) return Rename(from, to);
    }
    return Prune(from, to);
}

}  // namespace

CompilerStatus ILOptimizer::RemoveDeadOutputWrites(BackEndProgram* program) {
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    if (set->outputTable == nullptr) return kStatusOk;
    bool allRead = true;
    for (int32_t mask : set->componentMasks) allRead = allRead && mask == -1;
    if (allRead) return kStatusOk;
    return ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
        return ReplaceUnitList(unit, [&](ILInstructionList* from, ILInstructionList* to) {
            return DeadOutputs(program).Run(from, to);
        });
    });
}
