// Replaces short if/else/end-if blocks by instructions predicated on one
// compare, so that no branch remains.
#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_opcode.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_instruction_builder.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

constexpr uint32_t kRegisterType30 = 30;

bool AllowsPredicate(uint32_t opcode) {
    const ILOpcodeInfo* info = GetILOpcodeInfo(opcode);
    return info != nullptr && info->predicable != 0;
}

// An instruction that can stand in a converted block.
bool Convertible(const ILInstruction& in) {
    for (uint32_t s = 0; s < in.GetSourceCapacity(); ++s) {
        const ILOperand w = in.GetSource(s);
        if (ILField(w, 48, 5) != 0 || ILOperandType(w) == kRegisterType30) return false;
    }
    for (uint32_t d = 0; d < in.GetDestinationCapacity(); ++d) {
        const ILOperand w = in.GetDestination(d);
        // A write of a predicate register would change the block's own
        // predicate midway.
        if (ILBit(w, kILDstRelative) || ILBit(w, kILDstOffset) ||
            ILOperandType(w) == kRegisterType30 || ILOperandType(w) == kILRegPredicate)
            return false;
    }
    return AllowsPredicate(in.Opcode()) || in.Opcode() == 228;
}

// The end if that closes the block of the if at i within the limit, or 0.
CompilerStatus FindShortBlockEnd(ILInstructionList* from, uint32_t i, int32_t limit,
                                 uint32_t* end) {
    *end = 0;
    for (int64_t j = 1; j <= limit && i + j < from->Count(); ++j) {
        ILInstruction* in = nullptr;
        if (!from->At(static_cast<uint32_t>(i + j), &in)) return kStatusFailed;
        if (in->Opcode() == 229) {
            *end = static_cast<uint32_t>(i + j);
            return kStatusOk;
        }
        if (!Convertible(*in)) return kStatusOk;
    }
    return kStatusOk;
}

CompilerStatus PredicateInList(BackEndProgram* program, int32_t limit, ILInstructionList* from,
                               ILInstructionList* to) {
    const bool predicated = program->GetRegisterFileSet()->hasPredication != 0;
    ScratchInstruction scratch;
    const ILOperand predicate =
        ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, 0), kILRegPredicate), 0x00);
    for (uint32_t i = 0; i < from->Count();) {
        ILInstruction* c = nullptr;
        if (!from->At(i, &c)) return kStatusFailed;
        to->SetCurrentId(c->GetId());
        uint32_t end = 0;
        if (c->Opcode() == 227 && ILTokenCompareKind(c->Token()) == 0 &&
            ILOperandType(c->GetSource(0)) == kILRegTemporary && !predicated) {
            const CompilerStatus status = FindShortBlockEnd(from, i, limit, &end);
            if (!StatusSucceeded(status)) return status;
        }
        if (end == 0) {
            const CompilerStatus status = to->MoveFrom(from, i);
            if (!StatusSucceeded(status)) return status;
            ++i;
            continue;
        }
        if (end > i + 1) {
            ILInstruction& compare = scratch.Begin(217);
            compare.MutableToken() |= 2u << 9;
            compare.CopySource(*c, 0, 0);
            SetImmediateSource(compare, 1, 0);
            compare.SetDestination(
                0, ILWithWriteMask(ILWithType(ILWithIndex(kILDefaultDestination, 0),
                                              kILRegPredicate),
                                   0x1));
            CompilerStatus status = to->Append(compare);
            // p0 is set where the value is zero: sense 1 runs on p0, sense 2
            // on its negation.
            bool negate = ILTokenConditionSelector(c->Token()) == 2;
            for (uint32_t k = i + 1; k < end && StatusSucceeded(status); ++k) {
                ILInstruction* in = nullptr;
                if (!from->At(k, &in)) return kStatusFailed;
                to->SetCurrentId(in->GetId());
                if (in->Opcode() == 228) {
                    negate = !negate;
                    continue;
                }
                ILInstruction* copy = nullptr;
                status = to->AppendAndGet(*in, &copy);
                if (!StatusSucceeded(status)) break;
                copy->MutableToken() |= kILTokenPredicated;
                copy->SetPredicate(ILWithBit(predicate, kILSrcNegate, negate));
            }
            if (!StatusSucceeded(status)) return status;
        }
        i = end + 1;
    }
    return kStatusOk;
}

}  // namespace

CompilerStatus ILOptimizer::PredicateShortIfBlocks(BackEndProgram* program, int32_t limit) {
    return ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
        ILInstructionList* old = unit->Instructions();
        if (old == nullptr) return kStatusFailed;
        ILInstructionList* fresh = nullptr;
        CompilerStatus status = ILInstructionList::Create(&fresh);
        if (StatusSucceeded(status)) status = PredicateInList(program, limit, old, fresh);
        return InstallOrDiscard(unit, fresh, status);
    });
}
