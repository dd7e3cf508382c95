// The loop-unrolling step: per unit up to five passes that analyse the
// loops, choose by the size model which to unroll fully or partially,
// rebuild the list and let constant propagation fold the copies.
#include "compiler/ilopt/loop_unrolling.h"

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_instruction_builder.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

constexpr uint32_t kFullFactor = 3;
constexpr uint32_t kMaxPasses = 5;

bool FullyUnrollableLoop(const ILLoopCounterTracker& loop) {
    if (!IsFullyUnrollable(loop)) return false;
    // A counter updated before the top-tested exit compare is not counted
    // by the trip count of that shape.
    const ILLoopCounterTrackerEntry* c = loop.Counter();
    return loop.testIsUpdate != 0 || loop.updateBeforeTest != 0 ||
           c->definitionPosition > loop.testPosition;
}

bool EnclosedByFullUnroll(const ILLoopCounterTracker& loop) {
    for (const ILLoopCounterTracker* p = loop.parent; p != nullptr; p = p->parent)
        if (p->unrollFully != 0) return true;
    return false;
}

bool ReadsRegister(const ILInstruction& in, uint32_t reg) {
    for (uint32_t s = 0; s < in.SourceCount(); ++s) {
        const ILOperand w = in.GetSource(s);
        if (ILOperandType(w) == kILRegTemporary && ILOperandIndex(w) == reg) return true;
        const ILOperand r = in.GetSourceRelativeIndex(s);
        if (ILBit(w, kILSrcRelative) && ILOperandType(r) == kILRegTemporary &&
            ILOperandIndex(r) == reg)
            return true;
        const ILOperand q = in.GetSourceSecondIndex(s);
        if (ILBit(w, kILSrcSecondIndex) && ILOperandType(q) == kILRegTemporary &&
            ILOperandIndex(q) == reg)
            return true;
    }
    return false;
}

bool PositiveStep(const ILLoopCounterTracker& loop, uint32_t step) {
    if (loop.compareDataType == 1) return WordAsFloat(step) > 0.0f;
    return static_cast<int32_t>(step) > 0;
}

// What the partial emitter needs beyond the loop selection rules: an
// unrolled loop that runs F passes while F more stay within the limit, and
// then leaves the counter where the remainder loop expects it.
bool CanEmitPartially(const ILLoopCounterTracker& loop, ILInstructionList* list) {
    const ILLoopCounterTrackerEntry* c = loop.Counter();
    ILInstruction* compare = nullptr;
    if (loop.hasContinueJump != 0) return false;
    if (loop.testPosition < 0 || !list->At(static_cast<uint32_t>(loop.testPosition), &compare))
        return false;
    if (loop.testIsUpdate != 0) {
        // Body copies see one counter value: the body must not read it.
        if (!PositiveStep(loop, static_cast<uint32_t>(c->step))) return false;
        for (int32_t k = loop.loopStart + 1; k < loop.loopEnd; ++k) {
            ILInstruction* in = nullptr;
            if (list->At(static_cast<uint32_t>(k), &in) &&
                ReadsRegister(*in, static_cast<uint32_t>(c->reg)))
                return false;
        }
        return true;
    }
    ILInstruction* exit = nullptr;
    ILInstruction* update = nullptr;
    if (loop.countable == 0 || c->definitionCount != 1 ||
        c->definitionPosition <= loop.testPosition ||
        !list->At(static_cast<uint32_t>(loop.updatePosition), &exit) ||
        !list->At(static_cast<uint32_t>(c->definitionPosition), &update))
        return false;
    // The emitter takes the limit from source 1 for compare kind 3, else
    // from source 0: with exit mode 2 that is where the limit is.
    if (exit->Opcode() != 238 || ILTokenConditionSelector(exit->Token()) != 2) return false;
    const uint32_t op = update->Opcode();
    const ILOperand s1 = update->GetSource(1);
    if ((op != 12 && op != 82) || ILOperandType(s1) != kILRegImmediate ||
        (ILOperandIndex(s1) != 1 && ILOperandIndex(s1) != 4) ||
        ILOperandWriteMask(update->GetDestination(0)) != (1u << c->component) ||
        !PositiveStep(loop, static_cast<uint32_t>(c->step)))
        return false;
    // A limit register that the loop writes is not a fixed limit.
    const uint32_t limitSource = ILTokenCompareKind(compare->Token()) == 3 ? 1 : 0;
    const ILOperand limit = compare->GetSource(limitSource);
    if (ILOperandType(limit) == kILRegTemporary) {
        const uint32_t bit =
            ILOperandIndex(limit) * 4 + ILSwizzleSelector(ILOperandSwizzle(limit), 0);
        if (bit >= loop.excluded.Size() || loop.excluded.TestBit(bit)) return false;
    }
    return true;
}

}  // namespace

CompilerStatus ILOptimizer::UnrollLoops(BackEndProgram* program, uint32_t sizeLimit,
                                        uint32_t deviceLimit, uint8_t propagateConstants,
                                        uint8_t foldImmediates, uint32_t factor, uint8_t* changed) {
    *changed = 0;
    return ForEachCodeUnit(program, [&](ILCodeUnit* unit) {
        CompilerStatus status = kStatusOk;
        for (uint32_t pass = 0; pass < kMaxPasses; ++pass) {
            uint8_t repeat = 0;
            uint8_t unitChanged = 0;
            status = UnrollLoopsInUnit(unit, program, sizeLimit, deviceLimit, factor, kFullFactor,
                                       &repeat, &unitChanged);
            if (!StatusSucceeded(status)) return status;
            if (unitChanged != 0) *changed = 1;
            if (propagateConstants != 0 && unitChanged != 0) {
                uint8_t folded = 0;
                status = PropagateConstantsInUnit(unit, program, foldImmediates, &folded);
                if (!StatusSucceeded(status)) return status;
                if (folded != 0) repeat = 1;
            }
            if (repeat == 0) break;
        }
        return status;
    });
}

CompilerStatus ILOptimizer::UnrollLoopsInUnit(ILCodeUnit* unit, BackEndProgram* program,
                                              uint32_t sizeLimit, uint32_t deviceLimit,
                                              uint32_t factor, uint32_t fullFactor, uint8_t* repeat,
                                              uint8_t* changed) {
    *repeat = 0;
    *changed = 0;
    ILInstructionList* list = unit->Instructions();
    if (list == nullptr) return kStatusOk;
    const int64_t n = list->Count();
    const ILIndexRange* temporaries = program->GetRegisterFileSet()->temporaries;
    const uint32_t temporaryCount =
        temporaries != nullptr && temporaries->GetCount() != 0 ? temporaries->highest + 1 : 0;
    ILLoopRecordArray records;
    CompilerStatus status = AnalyseLoops(temporaryCount, list, &records);
    if (!StatusSucceeded(status) || records.Count() == 0) return status;

    const int32_t type = program->GetProgramType();
    const int64_t budget =
        deviceLimit / ((type == kProgramFragment || type == kProgramCompute) ? 36u : 12u);
    int64_t total = n;
    bool selected = false;
    for (uint32_t i = 0; i < records.Count(); ++i) {
        ILLoopCounterTracker& l = *records.At(i);
        bool blocked = false;
        if (EnclosedByFullUnroll(l)) {
            l.unrollFully = 0;
            if (l.runsOnce != 0) *repeat = 1;
            l.runsOnce = 0;
            blocked = true;
        }
        if (FullyUnrollableLoop(l)) {
            if (blocked) {
                *repeat = 1;
                continue;
            }
            const int64_t trips = int64_t{l.tripCount} - 1;
            const int64_t extent = int64_t{l.loopEnd} - l.loopStart;
            int64_t g;
            if (l.testIsUpdate != 0) {
                g = trips * extent;
            } else {
                g = trips * (extent - 2);
                const int64_t d = int64_t{l.testPosition} - l.loopStart;
                if (l.updatePosition < l.testPosition)
                    g -= 3;
                else if (d <= 1)
                    g -= 2;
                else
                    g += d - 3;
            }
            const int64_t limit =
                (l.inductionIndexedAccess != 0 ? 3 * int64_t{sizeLimit} : sizeLimit) +
                4 * int64_t{l.tripCount};
            const int64_t room = l.inductionIndexedAccess != 0 ? 3 * budget : budget;
            if (g <= limit && g <= int64_t{fullFactor} * sizeLimit && total + g < room) {
                l.unrollFully = 1;
                total += g;
                selected = true;
            }
        }
        if (l.runsOnce != 0) {
            selected = true;
            total += (l.testIsUpdate != 0 ? 1 : 0) - (int64_t{l.loopEnd} - l.updatePosition + 2);
        }
    }
    for (uint32_t i = 0; i < records.Count(); ++i) {
        ILLoopCounterTracker& l = *records.At(i);
        if (EnclosedByFullUnroll(l)) {
            l.unrollFully = 0;
            l.runsOnce = 0;
        }
        const ILLoopCounterTrackerEntry* c = l.Counter();
        if (l.unrollFully == 0 && c->valid != 0 && l.hasNestedLoop == 0 &&
            l.hasInterfaceCall == 0 && l.updateBeforeTest == 0 && factor > 1 &&
            CanEmitPartially(l, list)) {
            const int64_t d = l.testIsUpdate != 0 ? 0 : 2;
            const int64_t g = (int64_t{l.loopEnd} - l.loopStart - d - 1) * factor + d + 2 +
                              (l.compareDataType == 3 ? 3 : 1);
            if (total + g < budget) {
                l.unrollPartially = 1;
                total += g;
                selected = true;
            }
        }
    }
    if (!selected) return kStatusOk;
    *changed = 1;
    ILInstructionList* fresh = nullptr;
    status = ILInstructionList::Create(&fresh);
    if (StatusSucceeded(status)) status = ReplicateLoops(list, fresh, &records, program, factor);
    status = InstallOrDiscard(unit, fresh, status);
    if (!StatusSucceeded(status)) return status;
    for (uint32_t i = 0; i < records.Count(); ++i) {
        const ILLoopCounterTracker& l = *records.At(i);
        if (l.hasNestedLoop == 0 || (l.hasTopLevelBreak == 0 && !FullyUnrollableLoop(l))) continue;
        for (uint32_t j = 0; j < records.Count(); ++j) {
            const ILLoopCounterTracker& v = *records.At(j);
            if (l.loopStart < v.loopStart && v.loopEnd < l.loopEnd &&
                (v.unrollFully != 0 || v.runsOnce != 0))
                *repeat = 1;
        }
    }
    return status;
}
