// The loop analysis of the unrolling step: one walk over a unit's list that
// fills a record per loop head with its extent, its exit, its counter and
// the flags that rule unrolling out or change its cost.
#include <new>
#include <vector>

#include "compiler/il/il_instruction_list.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ilopt/loop_unrolling.h"

CompilerStatus ILLoopRecordArray::Reset(uint32_t count) {
    Clear();
    if (count == 0) return kStatusOk;
    records_ = new (std::nothrow) ILLoopCounterTracker*[count]();
    if (records_ == nullptr) return kStatusOutOfMemory;
    count_ = count;
    return kStatusOk;
}

void ILLoopRecordArray::Clear() {
    for (uint32_t i = 0; i < count_; ++i) ILLoopCounterTracker::Release(&records_[i]);
    delete[] records_;
    records_ = nullptr;
    count_ = 0;
}

bool IsFullyUnrollable(const ILLoopCounterTracker& loop) {
    const ILLoopCounterTrackerEntry* counter = loop.Counter();
    // Copies of a body that continues would continue past the copies.
    return loop.tripCountKnown != 0 && counter != nullptr && counter->valid != 0 &&
           counter->definitionCount == 1 && loop.countable != 0 && loop.hasInterfaceCall == 0 &&
           loop.hasContinueJump == 0;
}

namespace {

constexpr ILOperand kModifierAndIndexBits = uint64_t{0x7F} << 46;  // bits 46-52

bool IsOneLiteral(ILOperand w) {
    return ILOperandIsImmediate(w) && ILOperandIndex(w) == 1;
}
// A temporary destination without saturate, relative index or offset.
bool PlainTemporaryDestination(ILOperand w) {
    return ILOperandType(w) == kILRegTemporary && !ILBit(w, kILDstSaturate) &&
           !ILBit(w, kILDstRelative) && !ILBit(w, kILDstOffset);
}
// A temporary destination that addresses its own register.
bool DirectTemporaryDestination(ILOperand w) {
    return ILOperandType(w) == kILRegTemporary && !ILBit(w, kILDstRelative) &&
           !ILBit(w, kILDstOffset);
}
bool PlainTemporarySource(ILOperand w) {
    return ILOperandType(w) == kILRegTemporary && (w & kModifierAndIndexBits) == 0;
}
bool Replicated(ILOperand w) {
    return ILSwizzleIsReplicated(ILOperandSwizzle(w));
}
uint32_t SingleComponent(uint32_t mask) {
    return mask == 1 ? 0 : mask == 2 ? 1 : mask == 4 ? 2 : mask == 8 ? 3 : 4;
}
// Literal c of an immediate of one or four literals.
uint32_t Literal(const ILInstruction& in, uint32_t s, uint32_t c) {
    return in.GetSourceLiteral(s, ILOperandIndex(in.GetSource(s)) == 4 ? c : 0);
}

class LoopAnalysis {
  public:
    LoopAnalysis(ILInstructionList* list, ILLoopRecordArray* records)
        : list_(list), records_(records) {}
    CompilerStatus Run();

  private:
    enum State { kNothing, kImmediateMove, kWaitExitTest, kExitCompare, kExitRecognised, kCounted };

    ILInstruction* At(uint32_t i) const {
        ILInstruction* in = nullptr;
        return list_->At(i, &in) ? in : nullptr;
    }
    void Move(const ILInstruction& in);
    // An if or block opens (+1) or closes (-1).
    void Nest(int32_t* depth, int32_t by) {
        if (by > 0 && current_ != nullptr) current_->hasInnerControlFlow = 1;
        *depth += by;
        state_ = kNothing;
    }
    void ExitCompare(const ILInstruction& in, uint32_t i);
    void CountedHead(const ILInstruction& in, uint32_t i);
    CompilerStatus Head(const ILInstruction& in, uint32_t i);
    CompilerStatus End(const ILInstruction& in, uint32_t i);
    void ExitTest(const ILInstruction& in, uint32_t i);
    bool FindCounterInitialValues(uint32_t start, uint32_t reg);
    bool RecogniseFlagLoop(ILLoopCounterTracker* loop);
    CompilerStatus Bookkeeping(const ILInstruction& in, uint32_t i);

    ILInstructionList* list_;
    ILLoopRecordArray* records_;
    ILLoopCounterTracker* current_ = nullptr;
    uint32_t next_ = 0;
    int32_t ifDepth_ = 0;
    int32_t blockDepth_ = 0;
    std::vector<int32_t> savedDepths_;
    State state_ = kNothing;
    bool moveBefore_ = false;
    uint32_t candidate_ = 0;
    uint32_t counterComponent_ = 0;
    uint32_t initMask_ = 0;
    uint32_t initValues_[4] = {};
    uint32_t compareRegister_ = 0;
    uint32_t compareComponent_ = 0;
};

void LoopAnalysis::Move(const ILInstruction& in) {
    state_ = kNothing;
    const ILOperand d = in.GetDestination(0);
    const ILOperand s = in.GetSource(0);
    if (ILInstructionPredicated(in) || !PlainTemporaryDestination(d) || !ILOperandIsImmediate(s) ||
        (ILOperandIndex(s) != 1 && ILOperandIndex(s) != 4))
        return;
    candidate_ = ILOperandIndex(d);
    for (uint32_t c = 0; c < 4; ++c) initValues_[c] = Literal(in, 0, c);
    initMask_ = ILOperandWriteMask(d);
    state_ = kImmediateMove;
}

bool LoopAnalysis::FindCounterInitialValues(uint32_t start, uint32_t reg) {
    initMask_ = 0;
    uint32_t decided = 0;
    bool found = false;
    for (uint32_t i = start; i-- > 0 && decided != 0xF;) {
        const ILInstruction* in = At(i);
        if (in == nullptr) continue;
        if (in->IsControlFlow()) break;
        for (uint32_t d = 0; d < in->DestinationCount() && d < 4; ++d) {
            const ILOperand w = in->GetDestination(d);
            if (!PlainTemporaryDestination(w) || ILOperandIndex(w) != reg) continue;
            const uint32_t mask = ILOperandWriteMask(w) & ~decided;
            const ILOperand s = in->GetSource(0);
            if (in->Opcode() == 1 && !ILInstructionPredicated(*in) && ILOperandIsImmediate(s) &&
                (s & kModifierAndIndexBits) == 0) {
                for (uint32_t c = 0; c < 4; ++c)
                    if ((mask >> c) & 1) initValues_[c] = Literal(*in, 0, c);
                initMask_ |= mask;
                if (mask != 0) found = true;
            }
            decided |= ILOperandWriteMask(w);
        }
    }
    return found;
}

void LoopAnalysis::ExitCompare(const ILInstruction& in, uint32_t i) {
    if (state_ == kImmediateMove) {
        state_ = kWaitExitTest;
        moveBefore_ = true;
    } else if (state_ == kWaitExitTest) {
        moveBefore_ = false;
    } else {
        state_ = kNothing;
        return;
    }
    const ILInstruction* exit = At(i + 1);
    if (exit == nullptr || exit->Opcode() != 238 || current_ == nullptr) {
        state_ = kNothing;
        return;
    }
    const uint32_t k = ILTokenCompareKind(in.Token());
    const uint32_t m = ILTokenConditionSelector(exit->Token());
    uint32_t counterSource;
    int32_t kind;
    if ((m == 1 && k == 4) || (m == 2 && k == 3)) {
        counterSource = 0;
        kind = 4;
    } else if ((m == 2 && k == 4) || (m == 1 && k == 3)) {
        counterSource = 1;
        kind = 6;
    } else {
        state_ = kNothing;
        return;
    }
    const ILOperand counter = in.GetSource(counterSource);
    if (ILInstructionPredicated(in) || !PlainTemporarySource(counter) || !Replicated(counter)) {
        state_ = kNothing;
        return;
    }
    candidate_ = ILOperandIndex(counter);
    counterComponent_ = ILSwizzleSelector(ILOperandSwizzle(counter), 0);
    bool found = moveBefore_ && FindCounterInitialValues(i, candidate_);
    if (!found)
        found = FindCounterInitialValues(static_cast<uint32_t>(current_->loopStart), candidate_);
    const ILOperand d = in.GetDestination(0);
    const uint32_t written = SingleComponent(ILOperandWriteMask(d));
    if (!found || !DirectTemporaryDestination(d) || written == 4) {
        state_ = kNothing;
        return;
    }
    if (ILOperandIndex(d) == candidate_) initMask_ &= ~ILOperandWriteMask(d);
    current_->compareDataType = static_cast<int32_t>(in.SourceDataType(0));
    if (((initMask_ >> counterComponent_) & 1) == 0) {
        state_ = kNothing;
        return;
    }
    ILLoopCounterTrackerEntry* head = current_->Counter();
    const uint32_t limitSource = 1 - counterSource;
    const ILOperand limit = in.GetSource(limitSource);
    const uint32_t type = ILOperandType(limit);
    if (IsOneLiteral(limit)) {
        head->finalOperand = kILSingleImmediate;
        head->finalValue = in.GetSourceLiteral(limitSource, 0);
    } else if (type == kILRegConstantRegister && Replicated(limit)) {
        head->finalOperand = limit;
    } else if (type == kILRegConstantBuffer && Replicated(limit) && ILBit(limit, kILSrcOffset) &&
               !ILBit(limit, kILSrcRelative) && !ILBit(limit, kILSrcSecondIndex)) {
        head->finalOperand = limit;
        head->finalOffset = in.GetSourceOffset(limitSource);
    } else if (type != kILRegTemporary || !Replicated(limit)) {
        state_ = kNothing;
        return;
    }
    head->initialOperand = kILSingleImmediate;
    head->initialValue = initValues_[counterComponent_];
    head->dataType = static_cast<int32_t>(in.SourceDataType(1));
    head->compareKind = kind;
    current_->testPosition = static_cast<int32_t>(i);
    compareRegister_ = ILOperandIndex(d);
    compareComponent_ = written;
    state_ = kExitCompare;
}

void LoopAnalysis::CountedHead(const ILInstruction& in, uint32_t i) {
    ILLoopCounterTracker* loop = current_;
    loop->testIsUpdate = 1;
    state_ = kNothing;
    const ILOperand d = in.GetDestination(0);
    const uint32_t c = SingleComponent(ILOperandWriteMask(d));
    if (c == 4 || !PlainTemporaryDestination(d) || !IsOneLiteral(in.GetSource(0)) ||
        !IsOneLiteral(in.GetSource(2)))
        return;
    ILLoopCounterTrackerEntry* head = loop->Counter();
    head->initialOperand = kILSingleImmediate;
    head->initialValue = in.GetSourceLiteral(0, 0);
    head->step = static_cast<int32_t>(in.GetSourceLiteral(2, 0));
    head->compareKind = 4;
    head->dataType = loop->compareDataType = static_cast<int32_t>(in.SourceDataType(0));
    if (IsOneLiteral(in.GetSource(1))) {
        head->finalOperand = kILSingleImmediate;
        head->finalValue = in.GetSourceLiteral(1, 0);
    }
    loop->testPosition = static_cast<int32_t>(i);
    loop->SetInductionVariable(static_cast<int32_t>(ILOperandIndex(d)), c);
    if (loop->hasTopLevelBreak == 0) {
        loop->countable = 1;
        loop->updatePosition = static_cast<int32_t>(i);
    }
    state_ = kCounted;
}

CompilerStatus LoopAnalysis::Head(const ILInstruction& in, uint32_t i) {
    if (current_ != nullptr) current_->hasNestedLoop = 1;
    try {
        savedDepths_.push_back(ifDepth_);
        savedDepths_.push_back(blockDepth_);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    ifDepth_ = 0;
    blockDepth_ = 0;
    ILLoopCounterTracker* loop = records_->At(next_++);
    if (loop == nullptr) return kStatusFailed;
    loop->parent = current_;
    loop->loopStart = static_cast<int32_t>(i);
    current_ = loop;
    if (in.Opcode() == 233) {
        state_ = kWaitExitTest;
        initMask_ = 0;
    } else {
        CountedHead(in, i);
    }
    return kStatusOk;
}

CompilerStatus LoopAnalysis::End(const ILInstruction& in, uint32_t i) {
    if (current_ == nullptr || ifDepth_ != 0 || blockDepth_ != 0) return kStatusFailed;
    ILLoopCounterTracker* loop = current_;
    if (in.Opcode() == 254) {
        loop->countedEnd = static_cast<int32_t>(i);
        ILLoopCounterTrackerEntry* head = loop->Counter();
        head->definitionPosition = head->definitionCount == 0 ? static_cast<int32_t>(i) : -1;
        head->definitionCount += 1;
    }
    loop->loopEnd = static_cast<int32_t>(i);
    loop->ComputeTripCount();
    loop->FinishLoop(list_);
    current_ = loop->parent;
    blockDepth_ = savedDepths_.back();
    savedDepths_.pop_back();
    ifDepth_ = savedDepths_.back();
    savedDepths_.pop_back();
    state_ = kNothing;
    return kStatusOk;
}

void LoopAnalysis::ExitTest(const ILInstruction& in, uint32_t i) {
    if (state_ == kExitCompare) {
        const ILOperand s = in.GetSource(0);
        const uint32_t sw = ILOperandSwizzle(s);
        if (!ILInstructionPredicated(in) && PlainTemporarySource(s) &&
            ILOperandIndex(s) == compareRegister_ && Replicated(s) &&
            ILSwizzleSelector(sw, 0) == compareComponent_) {
            current_->SetInductionVariable(static_cast<int32_t>(candidate_), counterComponent_);
            state_ = kExitRecognised;
            if (current_->hasTopLevelBreak == 0) {
                current_->countable = 1;
                current_->updatePosition = static_cast<int32_t>(i);
            }
            return;
        }
        state_ = kNothing;
    } else if (state_ == kWaitExitTest) {
        state_ = RecogniseFlagLoop(current_) ? kExitRecognised : kNothing;
    } else {
        state_ = kNothing;
    }
}

bool LoopAnalysis::RecogniseFlagLoop(ILLoopCounterTracker* loop) {
    const uint32_t begin = static_cast<uint32_t>(loop->loopStart);
    uint32_t end = 0;
    int32_t depth = 0;
    bool matched = false;
    for (uint32_t k = begin + 1; k < list_->Count() && !matched; ++k) {
        const ILInstruction* in = At(k);
        if (in == nullptr) continue;
        if (in->Opcode() == 233) {
            ++depth;
        } else if (in->Opcode() == 234) {
            if (depth-- == 0) {
                end = k;
                matched = true;
            }
        }
    }
    const ILInstruction* test = At(begin + 1);
    if (!matched || test == nullptr || test->Opcode() != 238 ||
        ILTokenConditionSelector(test->Token()) != 1 || ILInstructionPredicated(*test))
        return false;
    const ILOperand flag = test->GetSource(0);
    if (!PlainTemporarySource(flag) || !Replicated(flag)) return false;
    const uint32_t c = ILOperandIndex(flag);
    const uint32_t t = ILSwizzleSelector(ILOperandSwizzle(flag), 0);
    if (loop->hasTopLevelBreak == 0) {
        loop->countable = 1;
        loop->updatePosition = static_cast<int32_t>(begin + 1);
    }
    // The compare that sets the flag for the next pass.
    const ILInstruction* compare = nullptr;
    uint32_t comparePosition = 0;
    for (uint32_t k = end; k-- > begin + 1;) {
        const ILInstruction* in = At(k);
        if (in == nullptr) continue;
        if (in->IsControlFlow()) return false;
        const ILOperand d = in->GetDestination(0);
        if (in->DestinationCount() != 0 && DirectTemporaryDestination(d) &&
            ILOperandIndex(d) == c && ((ILOperandWriteMask(d) >> t) & 1) != 0) {
            compare = in;
            comparePosition = k;
            break;
        }
    }
    if (compare == nullptr) return false;
    const uint32_t op = compare->Opcode();
    if ((op != 216 && op != 217 && op != 220) || ILBit(compare->GetDestination(0), kILDstSaturate))
        return false;
    const ILOperand a = compare->GetSource(0);
    const ILOperand b = compare->GetSource(1);
    const bool immediateFirst = ILOperandIsImmediate(a) && (a & kModifierAndIndexBits) == 0;
    const ILOperand counter = immediateFirst ? b : a;
    const ILOperand limit = immediateFirst ? a : b;
    if (!ILOperandIsImmediate(limit) || (limit & kModifierAndIndexBits) != 0 ||
        !PlainTemporarySource(counter) || !Replicated(counter))
        return false;
    const uint32_t k = ILTokenCompareKind(compare->Token());
    int32_t kind;
    if (immediateFirst) {
        kind = k == 3 ? 6 : k == 1 ? 4 : k == 4 ? 1 : k == 6 ? 3 : 0;
    } else {
        kind = (k == 1 || k == 3 || k == 4 || k == 6) ? static_cast<int32_t>(k) : 0;
    }
    if (kind == 0) return false;
    const uint32_t r = ILOperandIndex(counter);
    const uint32_t s = ILSwizzleSelector(ILOperandSwizzle(counter), 0);
    ILLoopCounterTrackerEntry* head = loop->Counter();
    head->reg = static_cast<int32_t>(r);
    head->component = s;
    head->compareKind = kind;
    head->finalOperand = kILSingleImmediate;
    head->finalValue = compare->GetSourceLiteral(immediateFirst ? 0 : 1, 0);
    head->dataType = static_cast<int32_t>(compare->SourceDataType(immediateFirst ? 1 : 0));
    loop->testPosition = static_cast<int32_t>(comparePosition);
    // The values of the flag and the counter on entry.
    bool flagFound = false;
    bool counterFound = false;
    for (uint32_t k2 = begin; k2-- > 0 && !(flagFound && counterFound);) {
        const ILInstruction* in = At(k2);
        if (in == nullptr) continue;
        if (in->IsControlFlow()) break;
        if (in->DestinationCount() == 0) continue;
        const ILOperand d = in->GetDestination(0);
        if (!DirectTemporaryDestination(d)) continue;
        const uint32_t mask = ILOperandWriteMask(d);
        const bool writesFlag = !flagFound && ILOperandIndex(d) == c && ((mask >> t) & 1) != 0;
        const bool writesCounter =
            !counterFound && ILOperandIndex(d) == r && ((mask >> s) & 1) != 0;
        if (!writesFlag && !writesCounter) continue;
        const ILOperand v = in->GetSource(0);
        if (in->Opcode() != 1 || ILInstructionPredicated(*in) || ILBit(d, kILDstSaturate) ||
            !ILOperandIsImmediate(v) || (v & kModifierAndIndexBits) != 0)
            return false;
        if (writesFlag) {
            if (Literal(*in, 0, t) == 0) return false;
            loop->updateBeforeTest = 1;
            flagFound = true;
        }
        if (writesCounter) {
            head->initialOperand = kILSingleImmediate;
            head->initialValue = Literal(*in, 0, s);
            counterFound = true;
        }
    }
    if (!flagFound || !counterFound) return false;
    head->valid = 1;
    return true;
}

CompilerStatus LoopAnalysis::Bookkeeping(const ILInstruction& in, uint32_t i) {
    ILLoopCounterTracker* loop = current_;
    ILLoopCounterTrackerEntry* head = loop->Counter();
    const uint32_t op = in.Opcode();
    int32_t updatedRegister = -1;
    uint32_t updatedMask = 0;
    if (head->valid != 0 && ifDepth_ == 0 && blockDepth_ == 0) {
        const CompilerStatus status =
            loop->RecordUpdate(in, static_cast<int32_t>(i), &updatedRegister, &updatedMask);
        if (!StatusSucceeded(status)) return status;
    }
    for (uint32_t d = 0; d < in.DestinationCount() && d < 4; ++d) {
        const ILOperand w = in.GetDestination(d);
        if (!DirectTemporaryDestination(w)) continue;
        const int32_t reg = static_cast<int32_t>(ILOperandIndex(w));
        for (uint32_t c = 0; c < 4; ++c) {
            if (((ILOperandWriteMask(w) >> c) & 1) == 0) continue;
            const bool reported = reg == updatedRegister && ((updatedMask >> c) & 1) != 0;
            if (op != 253 && !reported)
                if (ILLoopCounterTrackerEntry* e = loop->FindEntry(reg, c)) e->valid = 0;
            for (ILLoopCounterTracker* outer = loop->parent; outer != nullptr;
                 outer = outer->parent)
                if (ILLoopCounterTrackerEntry* e = outer->FindEntry(reg, c)) e->valid = 0;
        }
    }
    // The exit compare and the counter's single update read the counter as
    // part of the loop control, not of the body.
    const bool control =
        (state_ != kNothing && static_cast<int32_t>(i) == loop->testPosition) ||
        (head->definitionCount != 0 && static_cast<int32_t>(i) == head->definitionPosition);
    for (uint32_t s = 0; s < in.SourceCount(); ++s) {
        const ILOperand w = in.GetSource(s);
        if (!control && ILOperandType(w) == kILRegTemporary && !ILBit(w, kILSrcRelative) &&
            !ILBit(w, kILSrcOffset) && ILOperandIndex(w) == candidate_)
            for (uint32_t c = 0; c < 4; ++c)
                if ((initMask_ >> ILSwizzleSelector(ILOperandSwizzle(w), c)) & 1)
                    loop->counterReadInBody = 1;
        if (ILBit(w, kILSrcRelative)) {
            const ILOperand index = in.GetSourceRelativeIndex(s);
            if (ILOperandType(index) == kILRegTemporary &&
                loop->FindEntry(static_cast<int32_t>(ILOperandIndex(index)),
                                ILSwizzleSelector(ILOperandSwizzle(index), 0)) != nullptr)
                loop->inductionIndexedAccess = 1;
        }
    }
    if (blockDepth_ == 0) {
        if (op == 237 && ifDepth_ == 0) {
            if (loop->hasBreakExit == 0 && loop->hasContinueJump == 0 && loop->countable == 0 &&
                loop->hasInterfaceCall == 0 && head->valid == 0)
                loop->runsOnce = 1;
            if (loop->hasTopLevelBreak == 0 || static_cast<int32_t>(i) < loop->updatePosition) {
                loop->countable = 0;
                loop->hasTopLevelBreak = 1;
                loop->updatePosition = static_cast<int32_t>(i);
            }
        }
        if (op == 237 || op == 239 || (op == 238 && state_ != kExitRecognised)) {
            loop->hasInnerControlFlow = 1;
            loop->hasBreakExit = 1;
            loop->InvalidateEntries();
        }
    }
    // A continue in a switch or one-trip block of the loop continues the
    // loop as well.
    if (op == 235 || op == 236) {
        loop->hasInnerControlFlow = 1;
        loop->hasContinueJump = 1;
        loop->InvalidateEntries();
    }
    if (op == 240 || op == 241 || op == 255 || (op >= 30 && op <= 34)) {
        for (ILLoopCounterTracker* l = loop; l != nullptr; l = l->parent) {
            if (op == 240 || op == 241) l->hasCall = 1;
            l->InvalidateEntries();
        }
        if (op == 255) loop->hasInterfaceCall = 1;
    }
    for (ILLoopCounterTracker* l = loop; l != nullptr; l = l->parent) l->NoteWrites(in);
    return kStatusOk;
}

CompilerStatus LoopAnalysis::Run() {
    const uint32_t count = list_->Count();
    for (uint32_t i = 0; i < count; ++i) {
        const ILInstruction* in = At(i);
        if (in == nullptr) continue;
        const uint32_t op = in->Opcode();
        CompilerStatus status = kStatusOk;
        bool inLoopAfter = true;
        switch (op) {
            case 1:
            case 2:
            case 3:
            case 206:
            case 207:
            case 208:
                Move(*in);
                break;
            case 216:
            case 217:
            case 220:
                ExitCompare(*in, i);
                break;
            case 224:
            case 225:
            case 226:
            case 227:
                Nest(&ifDepth_, 1);
                break;
            case 229:
                Nest(&ifDepth_, -1);
                break;
            case 245:
            case 249:
            case 251:
                Nest(&blockDepth_, 1);
                break;
            case 248:
            case 250:
            case 252:
                Nest(&blockDepth_, -1);
                break;
            case 233:
            case 253:
                status = Head(*in, i);
                break;
            case 238:
                if (current_ == nullptr) {
                    state_ = kNothing;
                    inLoopAfter = false;
                    break;
                }
                ExitTest(*in, i);
                break;
            case 234:
            case 254:
                status = End(*in, i);
                inLoopAfter = false;
                break;
            default:
                state_ = kNothing;
        }
        if (!StatusSucceeded(status)) return status;
        if (inLoopAfter && current_ != nullptr) {
            status = Bookkeeping(*in, i);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

}  // namespace

CompilerStatus ILOptimizer::AnalyseLoops(uint32_t temporaries, ILInstructionList* list,
                                         ILLoopRecordArray* records) {
    uint32_t heads = 0;
    for (uint32_t i = 0; i < list->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (list->At(i, &in) && (in->Opcode() == 233 || in->Opcode() == 253)) ++heads;
    }
    CompilerStatus status = records->Reset(heads);
    for (uint32_t i = 0; i < heads && StatusSucceeded(status); ++i)
        status = ILLoopCounterTracker::Create(temporaries, records->Slot(i));
    if (!StatusSucceeded(status)) return status;
    return LoopAnalysis(list, records).Run();
}
