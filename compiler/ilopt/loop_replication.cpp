// Loop replication of the unrolling step: rebuilds a list with the chosen
// loops written as straight-line copies of their bodies, loops that run once
// cut to their single pass, and partially unrolled loops emitted as an
// unrolled loop followed by the unchanged one for the remaining passes.
#include <new>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ilopt/il_instruction_builder.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ilopt/loop_unrolling.h"

namespace {

int64_t Extend(uint32_t value, int32_t dataType) {
    return dataType == 2 ? int64_t{static_cast<int32_t>(value)} : int64_t{value};
}

// The counter's value at position p of copy iteration of loop.
int64_t CounterValue(const ILLoopCounterTracker& loop, uint32_t iteration, int32_t p) {
    const ILLoopCounterTrackerEntry* c = loop.Counter();
    const int64_t passes = int64_t{iteration} + (c->definitionPosition < p ? 1 : 0);
    return passes * Extend(static_cast<uint32_t>(c->step), c->dataType) +
           Extend(c->initialValue, c->dataType);
}

bool IsCounterIndex(ILOperand index, int32_t reg, uint32_t component) {
    return ILOperandType(index) == kILRegTemporary &&
           static_cast<int32_t>(ILOperandIndex(index)) == reg &&
           ILOperandSwizzle(index) == component * 0x55u && !ILBit(index, kILSrcNegate) &&
           !ILBit(index, kILSrcAbsolute) && !ILBit(index, kILSrcOffset) &&
           !ILBit(index, kILSrcSecondIndex);
}

// The source that holds the loop's limit: source 1 of the exit compare for
// compare kind 3 and for counted loops, source 0 otherwise.
uint32_t LimitSource(const ILLoopCounterTracker& loop, const ILInstruction& compare) {
    return (ILTokenCompareKind(compare.Token()) == 3 || loop.testIsUpdate != 0) ? 1 : 0;
}

class Replication {
  public:
    Replication(ILOptimizer* optimizer, ILInstructionList* from, ILInstructionList* to,
                ILLoopRecordArray* records, BackEndProgram* program, uint32_t factor)
        : optimizer_(optimizer),
          from_(from),
          to_(to),
          records_(records),
          program_(program),
          factor_(factor) {}
    CompilerStatus Run();

  private:
    struct Saved {
        uint32_t number;
        uint32_t iteration;
    };

    CompilerStatus Append(const ILInstruction& in) { return to_->Append(in); }
    // Continue at the end of the current loop, past inner loops not taken.
    void SkipToEnd();
    void RewriteSources(ILInstruction& in, int32_t p);

    ILOptimizer* optimizer_;
    ILInstructionList* from_;
    ILInstructionList* to_;
    ILLoopRecordArray* records_;
    BackEndProgram* program_;
    uint32_t factor_;
    ILLoopCounterTracker* loop_ = nullptr;
    uint32_t number_ = 0;
    uint32_t iteration_ = 0;
    uint32_t nextNumber_ = 0;
    uint32_t highest_ = 0;
    bool taken_ = false;
    bool done_ = false;
    uint32_t next_ = 0;
    std::vector<Saved> stack_;
};

void Replication::SkipToEnd() {
    next_ = static_cast<uint32_t>(loop_->loopEnd);
    for (uint32_t j = number_ + 1; j < records_->Count(); ++j) {
        const ILLoopCounterTracker* inner = records_->At(j);
        if (inner->loopStart >= loop_->loopEnd) break;
        if (j > highest_) highest_ = j;
    }
}

void Replication::RewriteSources(ILInstruction& in, int32_t p) {
    const ILLoopCounterTrackerEntry* c = loop_->Counter();
    for (uint32_t s = 0; s < in.SourceCount(); ++s) {
        ILOperand& w = in.MutableSource(s);
        const uint32_t type = ILOperandType(w);
        if (type != kILRegTemporary && type != kILRegInput && type != kILRegConstantBuffer)
            continue;
        if (ILBit(w, kILSrcRelative)) {
            const ILOperand index = in.GetSourceRelativeIndex(s);
            bool known = false;
            int64_t value = 0;
            if (IsCounterIndex(index, c->reg, c->component)) {
                value = CounterValue(*loop_, iteration_, p);
                known = true;
            } else if (ILOperandType(index) == kILRegTemporary) {
                const ILLoopCounterTrackerEntry* d =
                    loop_->FindEntry(static_cast<int32_t>(ILOperandIndex(index)),
                                     ILSwizzleSelector(ILOperandSwizzle(index), 0));
                if (d != nullptr && d != c && d->link == c && d->valid != 0 &&
                    d->definitionPosition >= 0 && d->definitionPosition < p &&
                    IsCounterIndex(index, d->reg, d->component)) {
                    const int64_t base = CounterValue(*loop_, iteration_, d->definitionPosition);
                    const int64_t step = Extend(static_cast<uint32_t>(d->step), d->dataType);
                    if (d->updateOpcode == 91) {
                        known = step != 0;
                        if (known)
                            value = static_cast<int64_t>(static_cast<uint32_t>(base) /
                                                         static_cast<uint32_t>(step));
                    } else if (d->updateOpcode == 1) {
                        // A copy holds the counter's value where it was made;
                        // its step is the counter's per-pass step, not an
                        // amount added to it.
                        value = base;
                        known = true;
                    } else {
                        value = base + step;
                        known = true;
                    }
                }
            }
            if (known && in.GetSourceRelativeIndexOffset(s) == 0) {
                const int64_t offset = ILBit(w, kILSrcOffset) ? in.GetSourceOffset(s) : 0;
                w = ILWithBit(ILWithBit(w, kILSrcRelative, false), kILSrcOffset, true);
                in.SetSourceRelativeIndex(s, kILDefaultSource);
                in.SetSourceRelativeIndexOffset(s, 0);
                in.SetSourceOffset(s, offset + value);
            }
        }
        if (type == kILRegInput && ILBit(w, kILSrcSecondIndex) &&
            IsCounterIndex(in.GetSourceSecondIndex(s), c->reg, c->component) &&
            in.GetSourceSecondIndexOffset(s) == 0) {
            const int64_t offset = ILBit(w, kILSrcSecondOffset) ? in.GetSourceSecondOffset(s) : 0;
            w = ILWithBit(ILWithBit(w, kILSrcSecondIndex, false), kILSrcSecondOffset, true);
            in.SetSourceSecondIndex(s, kILDefaultSource);
            in.SetSourceSecondIndexOffset(s, 0);
            in.SetSourceSecondOffset(s, offset + CounterValue(*loop_, iteration_, p));
        }
    }
}

CompilerStatus Replication::Run() {
    ScratchInstruction scratch;
    ScratchInstruction extra;
    const uint32_t count = from_->Count();
    CompilerStatus status = kStatusOk;
    for (uint32_t pos = 0; pos < count && StatusSucceeded(status); pos = next_) {
        next_ = pos + 1;
        ILInstruction& in = scratch.Begin(0);
        if (from_->CopyAt(pos, &in) == 0) continue;
        to_->SetCurrentId(in.GetId());
        const uint32_t op = in.Opcode();
        bool append = true;
        if (op == 233 || op == 253) {
            if (nextNumber_ >= records_->Count()) return kStatusFailed;
            if (loop_ != nullptr) {
                try {
                    stack_.push_back({number_, iteration_});
                } catch (const std::bad_alloc&) {
                    return kStatusOutOfMemory;
                }
            }
            number_ = nextNumber_++;
            if (!taken_ || number_ > highest_) highest_ = number_;
            taken_ = true;
            loop_ = records_->At(number_);
            done_ = false;
            const ILLoopCounterTrackerEntry* c = loop_->Counter();
            if (loop_->runsOnce != 0 || loop_->unrollFully != 0) {
                append = false;
                if (loop_->testIsUpdate != 0) {
                    ILInstruction& move = extra.Begin(1);
                    move.SetDestination(
                        0, TemporaryDestination(static_cast<uint32_t>(c->reg), 1u << c->component));
                    SetImmediateSource(move, 0, c->initialValue);
                    status = Append(move);
                }
            } else if (loop_->unrollPartially != 0) {
                status = optimizer_->UnrollLoopPartially(program_, from_, to_, loop_, &in, factor_);
            }
            iteration_ = 0;
            if (loop_->unrollFully != 0 && loop_->countable != 0 &&
                static_cast<int32_t>(pos) == loop_->updatePosition && loop_->tripCount == 0) {
                done_ = true;
                SkipToEnd();
            }
        } else if (op == 237 && loop_ != nullptr && loop_->runsOnce != 0 &&
                   loop_->hasTopLevelBreak != 0 &&
                   static_cast<int32_t>(pos) == loop_->updatePosition) {
            append = false;
            SkipToEnd();
        } else if (op == 238 && loop_ != nullptr && loop_->unrollFully != 0 &&
                   loop_->countable != 0 && static_cast<int32_t>(pos) == loop_->updatePosition) {
            append = false;
            if (iteration_ >= loop_->tripCount) {
                done_ = true;
                SkipToEnd();
            }
        } else if (op == 234 || op == 254) {
            if (loop_ == nullptr) return kStatusFailed;
            const ILLoopCounterTrackerEntry* c = loop_->Counter();
            if (op == 254 && loop_->unrollFully != 0 && loop_->testIsUpdate != 0 && !done_) {
                ILInstruction& add = extra.Begin(82);
                add.SetDestination(
                    0, TemporaryDestination(static_cast<uint32_t>(c->reg), 1u << c->component));
                add.SetSource(0,
                              TemporarySource(static_cast<uint32_t>(c->reg), c->component * 0x55u));
                SetImmediateSource(add, 1, static_cast<uint32_t>(c->step));
                status = Append(add);
            }
            ++iteration_;
            if (loop_->unrollFully != 0 && loop_->testIsUpdate != 0 &&
                iteration_ >= loop_->tripCount)
                done_ = true;
            if (loop_->unrollFully != 0 && !done_) {
                append = false;
                next_ = static_cast<uint32_t>(loop_->loopStart) + 1;
                nextNumber_ = number_ + 1;
            } else {
                if (loop_->unrollFully != 0 || loop_->runsOnce != 0) {
                    append = false;
                    nextNumber_ = highest_ + 1;
                }
                if (append && StatusSucceeded(status)) status = Append(in);
                append = false;
                if (stack_.empty()) {
                    loop_ = nullptr;
                } else {
                    number_ = stack_.back().number;
                    iteration_ = stack_.back().iteration;
                    stack_.pop_back();
                    loop_ = records_->At(number_);
                    done_ = false;
                }
            }
        } else if (loop_ != nullptr && loop_->unrollFully != 0) {
            const ILLoopCounterTrackerEntry* c = loop_->Counter();
            if (c->definitionCount == 1 && (c->dataType == 2 || c->dataType == 3))
                RewriteSources(in, static_cast<int32_t>(pos));
        }
        if (append && StatusSucceeded(status)) status = Append(in);
    }
    return status;
}

}  // namespace

CompilerStatus ILOptimizer::ReplicateLoops(ILInstructionList* from, ILInstructionList* to,
                                           ILLoopRecordArray* records, BackEndProgram* program,
                                           uint32_t factor) {
    return Replication(this, from, to, records, program, factor).Run();
}

CompilerStatus ILOptimizer::UnrollLoopPartially(BackEndProgram* program, ILInstructionList* from,
                                                ILInstructionList* to, ILLoopCounterTracker* loop,
                                                ILInstruction* head, uint32_t factor) {
    ILRegisterFileSet* set = program->GetRegisterFileSet();
    const uint32_t limit = set->temporaries != nullptr ? set->temporaries->NextIndex(0) : 0;
    program->DeclareTemporary(limit);
    if (head->Opcode() == 233) return EmitUnrolledLoop(factor, from, to, loop, limit);
    const uint32_t mask = ILOperandWriteMask(head->GetDestination(0));
    const uint32_t c = mask == 1 ? 0 : mask == 2 ? 1 : mask == 4 ? 2 : mask == 8 ? 3 : 4;
    if (c == 4) return kStatusOk;
    const CompilerStatus status = EmitUnrolledLoop(factor, from, to, loop, limit);
    if (!StatusSucceeded(status)) return status;
    // The remainder loop starts where the unrolled one stopped.
    head->SetSource(0, TemporarySource(ILOperandIndex(head->GetDestination(0)), c * 0x55u));
    return kStatusOk;
}

CompilerStatus ILOptimizer::EmitUnrolledLoop(uint32_t factor, ILInstructionList* from,
                                             ILInstructionList* to, ILLoopCounterTracker* loop,
                                             uint32_t limitTemporary) {
    ILInstruction* compare = nullptr;
    ILInstruction* update = nullptr;
    const ILLoopCounterTrackerEntry* c = loop->Counter();
    if (!from->At(static_cast<uint32_t>(loop->testPosition), &compare)) return kStatusFailed;
    const bool counted = loop->testIsUpdate != 0;
    if (!counted && (c->definitionPosition < 0 ||
                     !from->At(static_cast<uint32_t>(c->definitionPosition), &update)))
        return kStatusFailed;
    const uint32_t limitSource = LimitSource(*loop, *compare);
    // The unrolled loop runs while F more passes stay below the limit.
    const uint32_t stride =
        loop->compareDataType == 1
            ? FloatAsWord(static_cast<float>(factor) * WordAsFloat(static_cast<uint32_t>(c->step)))
            : factor * static_cast<uint32_t>(c->step);
    ScratchInstruction scratch;
    CompilerStatus status = kStatusOk;
    if (loop->compareDataType == 3) {
        ILInstruction& guard = scratch.Begin(226);
        guard.MutableToken() |= 3u << 9;
        guard.CopySource(*compare, limitSource, 0);
        SetImmediateSource(guard, 1, stride);
        status = to->Append(guard);
    }
    if (StatusSucceeded(status)) {
        const bool isFloat = loop->compareDataType == 1;
        ILInstruction& sub = scratch.Begin(isFloat ? 12 : 82);
        sub.SetDestination(0, TemporaryDestination(limitTemporary, 1));
        sub.CopySource(*compare, limitSource, 0);
        SetImmediateSource(sub, 1, isFloat ? FloatAsWord(-WordAsFloat(stride)) : 0u - stride);
        status = to->Append(sub);
    }
    if (StatusSucceeded(status)) {
        ILInstruction& control = scratch.Begin(0);
        if (counted) {
            from->CopyAt(static_cast<uint32_t>(loop->loopStart), &control);
            control.SetSource(1, TemporarySource(limitTemporary, 0));
            control.SetSourceLiteral(2, 0, control.GetSourceLiteral(2, 0) * factor);
            status = to->Append(control);
        } else {
            from->CopyAt(static_cast<uint32_t>(loop->loopStart), &control);
            status = to->Append(control);
            if (StatusSucceeded(status)) {
                from->CopyAt(static_cast<uint32_t>(loop->testPosition), &control);
                control.SetSource(limitSource, TemporarySource(limitTemporary, 0));
                status = to->Append(control);
            }
            if (StatusSucceeded(status)) {
                from->CopyAt(static_cast<uint32_t>(loop->updatePosition), &control);
                status = to->Append(control);
            }
        }
    }
    for (uint32_t k = 0; k < factor && StatusSucceeded(status); ++k)
        status = CopyLoopBody(loop, from, to, static_cast<uint32_t>(loop->loopStart),
                              static_cast<uint32_t>(loop->loopEnd));
    if (StatusSucceeded(status) && !counted && loop->counterReadInBody == 0) {
        ILInstruction& step = scratch.Begin(0);
        from->CopyAt(static_cast<uint32_t>(c->definitionPosition), &step);
        const uint32_t op = step.Opcode();
        const ILOperand s1 = step.GetSource(1);
        if ((op != 12 && op != 82) || ILOperandType(s1) != kILRegImmediate) return kStatusFailed;
        const uint32_t literals = ILOperandIndex(s1) == 4 ? 4 : ILOperandIndex(s1) == 1 ? 1 : 0;
        if (literals == 0) return kStatusFailed;
        for (uint32_t l = 0; l < literals; ++l) {
            const uint32_t v = step.GetSourceLiteral(1, l);
            step.SetSourceLiteral(
                1, l,
                op == 12 ? FloatAsWord(WordAsFloat(v) * static_cast<float>(factor)) : v * factor);
        }
        status = to->Append(step);
    }
    if (StatusSucceeded(status)) {
        ILInstruction& end = scratch.Begin(0);
        from->CopyAt(static_cast<uint32_t>(loop->loopEnd), &end);
        status = to->Append(end);
    }
    if (StatusSucceeded(status) && loop->compareDataType == 3)
        status = to->Append(scratch.Begin(229));
    return status;
}

CompilerStatus ILOptimizer::CopyLoopBody(ILLoopCounterTracker* loop, ILInstructionList* from,
                                         ILInstructionList* to, uint32_t first, uint32_t end) {
    const ILLoopCounterTrackerEntry* c = loop->Counter();
    const bool counted = loop->testIsUpdate != 0;
    ScratchInstruction scratch;
    for (uint32_t k = first + 1; k < end; ++k) {
        const int32_t p = static_cast<int32_t>(k);
        if (!counted && (p == loop->testPosition || p == loop->updatePosition ||
                         (loop->counterReadInBody == 0 && c->definitionCount == 1 &&
                          p == c->definitionPosition)))
            continue;
        ILInstruction& in = scratch.Begin(0);
        if (from->CopyAt(k, &in) == 0) continue;
        to->SetCurrentId(in.GetId());
        const CompilerStatus status = to->Append(in);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}
