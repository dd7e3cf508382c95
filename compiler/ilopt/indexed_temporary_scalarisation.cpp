// Scalarisation of indexed temporaries: every element of an array that is
// never addressed through a relative index becomes a temporary of its own,
// the same one in every unit, and the array leaves the declarations.
#include <new>
#include <unordered_map>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

constexpr uint64_t kElementsPerArray = 4096;
// Array numbers the step takes on: a program that declares a higher one is
// refused before anything changes.
constexpr uint32_t kHighestArray = 0xFFFF;

bool IsTemporary(ILOperand w) {
    return ILOperandType(w) == kILRegTemporary;
}

class Scalarisation {
  public:
    Scalarisation(BackEndProgram* program, uint32_t highest)
        : program_(program), highest_(highest) {}
    CompilerStatus Size();
    CompilerStatus Collect(ILInstructionList* list);
    CompilerStatus Rewrite(ILInstructionList* from, ILInstructionList* to);
    bool IsRelative(uint32_t array) const { return array > highest_ || relative_[array]; }

  private:
    void Mark(uint32_t array) {
        if (array <= highest_) relative_[array] = true;
    }
    // An element access (array, offset) that cannot become a temporary keeps
    // its array.
    void CheckElement(uint32_t array, int64_t offset) {
        if (offset < 0 || offset >= static_cast<int64_t>(kElementsPerArray)) Mark(array);
    }
    void Replace(ILOperand& w, int bit, uint32_t array, int64_t offset,
                 void (*clear)(ILInstruction&, uint32_t), ILInstruction& in, uint32_t slot);
    void MarkOperands(const ILInstruction& in);

    BackEndProgram* program_;
    uint32_t highest_;
    // Element key (array x 4096 + offset) to its temporary, for the
    // elements met so far.
    std::unordered_map<uint64_t, uint32_t> map_;
    std::vector<bool> relative_;
};

CompilerStatus Scalarisation::Size() {
    if (highest_ > kHighestArray) return kStatusFailed;
    try {
        relative_.assign(uint64_t{highest_} + 1, false);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

void Scalarisation::MarkOperands(const ILInstruction& in) {
    for (uint32_t s = 0; s < in.SourceCount(); ++s) {
        const ILOperand w = in.GetSource(s);
        const bool rel = ILBit(w, kILSrcRelative), second = ILBit(w, kILSrcSecondIndex);
        if (IsTemporary(w) && (rel || second)) Mark(ILOperandIndex(w));
        if (IsTemporary(w) && ILBit(w, kILSrcOffset))
            CheckElement(ILOperandIndex(w), in.GetSourceOffset(s));
        const ILOperand r = in.GetSourceRelativeIndex(s);
        if (rel && IsTemporary(r)) {
            if (ILBit(r, kILSrcRelative) || ILBit(r, kILSrcSecondIndex)) Mark(ILOperandIndex(r));
            if (ILBit(r, kILSrcOffset))
                CheckElement(ILOperandIndex(r), in.GetSourceRelativeIndexOffset(s));
        }
        const ILOperand q = in.GetSourceSecondIndex(s);
        if (second && IsTemporary(q)) {
            if (ILBit(q, kILSrcRelative) || ILBit(q, kILSrcSecondIndex)) Mark(ILOperandIndex(q));
            if (ILBit(q, kILSrcOffset))
                CheckElement(ILOperandIndex(q), in.GetSourceSecondIndexOffset(s));
        }
    }
    for (uint32_t d = 0; d < in.DestinationCount() && d < 4; ++d) {
        const ILOperand w = in.GetDestination(d);
        if (IsTemporary(w) && ILBit(w, kILDstRelative)) {
            Mark(ILOperandIndex(w));
            const ILOperand r = in.GetDestinationRelativeIndex(d);
            if (IsTemporary(r) && ILBit(r, kILSrcRelative)) Mark(ILOperandIndex(r));
            if (IsTemporary(r) && ILBit(r, kILSrcOffset))
                CheckElement(ILOperandIndex(r), in.GetDestinationRelativeIndexOffset(d));
        }
        if (IsTemporary(w) && ILBit(w, kILDstOffset))
            CheckElement(ILOperandIndex(w), in.GetDestinationOffset(d));
    }
}

CompilerStatus Scalarisation::Collect(ILInstructionList* list) {
    for (uint32_t i = 0; i < list->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!list->At(i, &in)) return kStatusFailed;
        MarkOperands(*in);
    }
    return kStatusOk;
}

void Scalarisation::Replace(ILOperand& w, int bit, uint32_t array, int64_t offset,
                            void (*clear)(ILInstruction&, uint32_t), ILInstruction& in,
                            uint32_t slot) {
    if (IsRelative(array)) return;
    const uint64_t key = uint64_t{array} * kElementsPerArray + static_cast<uint64_t>(offset);
    auto found = map_.find(key);
    if (found == map_.end()) {
        const ILIndexRange* temporaries = program_->GetRegisterFileSet()->temporaries;
        found = map_.emplace(key, temporaries != nullptr ? temporaries->NextIndex(0) : 0).first;
        program_->DeclareTemporary(found->second);
    }
    w = ILWithBit(ILWithIndex(w, found->second), bit, false);
    clear(in, slot);
}

CompilerStatus Scalarisation::Rewrite(ILInstructionList* from, ILInstructionList* to) {
    for (uint32_t i = 0; i < from->Count(); ++i) {
        ILInstruction* in = nullptr;
        const CompilerStatus status = to->MoveFromAndGet(from, i, &in);
        if (!StatusSucceeded(status)) return status;
        for (uint32_t s = 0; s < in->SourceCount(); ++s) {
            ILOperand& w = in->MutableSource(s);
            if (IsTemporary(w) && ILBit(w, kILSrcOffset))
                Replace(
                    w, kILSrcOffset, ILOperandIndex(w), in->GetSourceOffset(s),
                    [](ILInstruction& x, uint32_t k) { x.SetSourceOffset(k, 0); }, *in, s);
            if (ILBit(w, kILSrcRelative)) {
                ILOperand& r = in->MutableSourceRelativeIndex(s);
                if (IsTemporary(r) && ILBit(r, kILSrcOffset))
                    Replace(
                        r, kILSrcOffset, ILOperandIndex(r), in->GetSourceRelativeIndexOffset(s),
                        [](ILInstruction& x, uint32_t k) { x.SetSourceRelativeIndexOffset(k, 0); },
                        *in, s);
            }
            if (ILBit(w, kILSrcSecondIndex)) {
                ILOperand& q = in->MutableSourceSecondIndex(s);
                if (IsTemporary(q) && ILBit(q, kILSrcOffset))
                    Replace(
                        q, kILSrcOffset, ILOperandIndex(q), in->GetSourceSecondIndexOffset(s),
                        [](ILInstruction& x, uint32_t k) { x.SetSourceSecondIndexOffset(k, 0); },
                        *in, s);
            }
        }
        for (uint32_t d = 0; d < in->DestinationCount() && d < 4; ++d) {
            ILOperand& w = in->MutableDestination(d);
            // An element of a scalarised array becomes its temporary; the
            // destination of a relative array keeps its index operand, which
            // may name an element of another array.
            if (IsTemporary(w) && ILBit(w, kILDstOffset) && !IsRelative(ILOperandIndex(w))) {
                Replace(
                    w, kILDstOffset, ILOperandIndex(w), in->GetDestinationOffset(d),
                    [](ILInstruction& x, uint32_t k) { x.SetDestinationOffset(k, 0); }, *in, d);
            } else if (ILBit(w, kILDstRelative)) {
                ILOperand& r = in->MutableDestinationRelativeIndex(d);
                if (IsTemporary(r) && ILBit(r, kILSrcOffset))
                    Replace(
                        r, kILSrcOffset, ILOperandIndex(r),
                        in->GetDestinationRelativeIndexOffset(d),
                        [](ILInstruction& x, uint32_t k) {
                            x.SetDestinationRelativeIndexOffset(k, 0);
                        },
                        *in, d);
            }
        }
    }
    return kStatusOk;
}

}  // namespace

CompilerStatus ILOptimizer::ScalarizeIndexedTemporaries(BackEndProgram* program) {
    ILRegisterFileSet* set = program->GetRegisterFileSet();
    if (set->indexedTemporariesUsed == 0 && set->temporaryOffsetsUsed == 0) return kStatusOk;
    const ILIndexedTempTable* arrays = set->indexedTempArrays;
    const uint32_t highest = arrays != nullptr && arrays->GetCount() != 0 ? arrays->highest : 0;
    Scalarisation work(program, highest);
    CompilerStatus status = work.Size();
    if (StatusSucceeded(status))
        status = ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
            ILInstructionList* list = unit->Instructions();
            return list != nullptr ? work.Collect(list) : kStatusFailed;
        });
    if (StatusSucceeded(status))
        status = ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
            return ReplaceUnitList(unit, [&](ILInstructionList* from, ILInstructionList* to) {
                try {
                    return work.Rewrite(from, to);
                } catch (const std::bad_alloc&) {
                    return CompilerStatus{kStatusOutOfMemory};
                }
            });
        });
    if (StatusSucceeded(status))
        for (uint32_t i = 0; arrays != nullptr && arrays->GetCount() != 0 && i <= arrays->highest;
             ++i)
            if (arrays->Contains(i) && !work.IsRelative(i)) program->RemoveIndexedTempArray(i);
    return status;
}
