// Simplifies the switches of every code unit: a switch with one label and no
// break inside an if becomes an if on the selector (or, when its label is
// taken unconditionally, loses its switch tokens); in a switch on a literal,
// case labels that the selector cannot reach go with their code.
#include <cstring>
#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/segmented_stack.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/bit_set.h"

namespace {

// The facts the analysis pass gathers about the switches of one unit,
// numbered in the order of their switch tokens.
struct SwitchFacts {
    explicit SwitchFacts(uint32_t n) : count(n) {
        regular.Resize(n);
        unconditional.Resize(n);
        constantSelector.Resize(n);
        firstCaseValues = new (std::nothrow) uint32_t[n]();
        selectorValues = new (std::nothrow) uint32_t[n]();
    }
    ~SwitchFacts() {
        delete[] firstCaseValues;
        delete[] selectorValues;
    }
    SwitchFacts(const SwitchFacts&) = delete;
    SwitchFacts& operator=(const SwitchFacts&) = delete;
    bool Valid() const {
        return regular.Size() == count && unconditional.Size() == count &&
               constantSelector.Size() == count && firstCaseValues != nullptr &&
               selectorValues != nullptr;
    }

    uint32_t count;
    BitSet regular;
    BitSet unconditional;
    BitSet constantSelector;
    uint32_t* firstCaseValues;
    uint32_t* selectorValues;
};

// Counters of the innermost open switch, saved on five stacks while an inner
// switch is open.
struct SwitchCounters {
    int32_t number = -1;
    int32_t labels = 0;
    int32_t loops = 0;
    int32_t ifs = 0;
    uint8_t irregular = 0;
};

class SwitchWalk {
  public:
    SwitchWalk(SwitchFacts& facts, bool rewrite, ILInstructionList* from, ILInstructionList* to)
        : facts_(facts), rewrite_(rewrite), from_(from), to_(to) {}

    // Walks every instruction; in the analysis pass *needed tells whether
    // anything is to be rewritten.
    CompilerStatus Run(bool* needed);
    // The rewrite pass dropped or replaced an instruction.
    bool Changed() const { return kept_ != from_->Count() || appended_ != 0; }

  private:
    CompilerStatus Action(uint32_t i, const ILInstruction& in, bool* handled);
    CompilerStatus Count(const ILInstruction& in);
    CompilerStatus Keep(uint32_t i) {
        ++kept_;
        return to_->MoveFrom(from_, i);
    }
    CompilerStatus AppendIf(const ILInstruction& switchToken, uint32_t value);
    CompilerStatus AppendEndIf();
    void StartDropping() {
        dropping_ = true;
        dropLevel_ = level_;
    }
    bool Regular() const { return current_.number >= 0 && facts_.regular.TestBit(current_.number); }
    bool Unconditional() const {
        return current_.number >= 0 && facts_.unconditional.TestBit(current_.number);
    }
    bool ConstantSelector() const {
        return current_.number >= 0 && facts_.constantSelector.TestBit(current_.number);
    }

    SwitchFacts& facts_;
    bool rewrite_;
    ILInstructionList* from_;
    ILInstructionList* to_;
    bool needed_ = false;
    uint32_t kept_ = 0;
    uint32_t appended_ = 0;
    uint32_t nextNumber_ = 0;
    SwitchCounters current_;
    SegmentedStack<int32_t> numbers_, labels_, loops_, ifs_;
    SegmentedStack<uint8_t> irregular_, live_;
    // Open ifs, loops and switches of the whole unit.
    int32_t level_ = 0;
    // Code that no label reaches is being removed; constructs opened inside
    // the removed code go with it whole.
    bool dropping_ = false;
    int32_t dropLevel_ = 0;
    // The current switch's code is reached (by its label or by falling
    // through from the label before).
    uint8_t live_flag_ = 0;
};

CompilerStatus SwitchWalk::AppendIf(const ILInstruction& switchToken, uint32_t value) {
    ILInstruction branch;
    branch.Init();
    branch.Reset();
    branch.MutableToken() = (branch.Token() & ~0xFFFu) | 226u | (2u << 9);
    branch.CopySource(switchToken, 0, 0);
    branch.SetSource(1, ILWithIndex(ILWithType(kILDefaultSource, kILRegImmediate), 1));
    branch.SetSourceLiteral(1, 0, value);
    ++appended_;
    const CompilerStatus status = to_->Append(branch);
    branch.Destroy();
    return status;
}

CompilerStatus SwitchWalk::AppendEndIf() {
    ILInstruction end;
    end.Init();
    end.Reset();
    end.MutableToken() = (end.Token() & ~0x1FFu) | 229u;
    ++appended_;
    const CompilerStatus status = to_->Append(end);
    end.Destroy();
    return status;
}

// The rewrite action of one instruction; *handled once it was kept or
// dropped.
CompilerStatus SwitchWalk::Action(uint32_t i, const ILInstruction& in, bool* handled) {
    *handled = true;
    const uint32_t op = in.Opcode();
    // Inside removed code everything goes, down to the level the removal
    // began at.
    const bool atDropLevel = level_ == dropLevel_;
    if (dropping_ && !atDropLevel) return kStatusOk;
    switch (op) {
        case 245: {
            if (dropping_) return kStatusOk;
            const uint32_t s = nextNumber_;
            if (!facts_.regular.TestBit(s)) return Keep(i);
            // Code before the only label is never reached: it goes.
            dropping_ = true;
            dropLevel_ = level_ + 1;
            if (facts_.unconditional.TestBit(s)) return kStatusOk;
            return AppendIf(in, facts_.firstCaseValues[s]);
        }
        case 246:
        case 247:
        case 248:
            if (Regular()) {
                dropping_ = false;
                if (op != 248 || Unconditional()) return kStatusOk;
                return AppendEndIf();
            }
            if (op == 246 && ConstantSelector()) {
                if (ILOperandType(in.GetSource(0)) != kILRegImmediate) return kStatusFailed;
                if (in.GetSourceLiteral(0, 0) == facts_.selectorValues[current_.number]) {
                    dropping_ = false;
                    live_flag_ = 1;
                    return Keep(i);
                }
                // A label reached by falling through from kept code stays
                // with its code.
                if (!dropping_ && live_flag_) return Keep(i);
                StartDropping();
                return kStatusOk;
            }
            dropping_ = false;
            live_flag_ = op != 248;
            return Keep(i);
        case 237:
            if (current_.loops != 0) break;
            if (Regular()) {
                // Code after the break of the only case is never reached.
                StartDropping();
                return kStatusOk;
            }
            // The break of a label no selector reaches: the code after it
            // up to the next label is not reached either, and goes too
            // (kept, it would stand before the switch's first label).
            if (dropping_) return kStatusOk;
            if (current_.ifs == 0) live_flag_ = 0;
            return Keep(i);
        default:
            break;
    }
    if (dropping_) return kStatusOk;
    return Keep(i);
}

CompilerStatus SwitchWalk::Count(const ILInstruction& in) {
    const uint32_t op = in.Opcode();
    if (op >= 224 && op <= 227) {
        ++current_.ifs;
        ++level_;
    } else if (op == 229) {
        --current_.ifs;
        --level_;
    } else if (ILOpcodeIsLoopBegin(op)) {
        ++current_.loops;
        ++level_;
    } else if (ILOpcodeIsLoopEnd(op)) {
        --current_.loops;
        --level_;
    } else if (op == 237) {
        if (current_.ifs > 0 && current_.loops == 0) current_.irregular = 1;
    } else if (op == 238 || op == 239) {
        if (current_.loops == 0) current_.irregular = 1;
    } else if (op == 245) {
        if (!numbers_.Push(current_.number) || !labels_.Push(current_.labels) ||
            !loops_.Push(current_.loops) || !ifs_.Push(current_.ifs) ||
            !irregular_.Push(current_.irregular) || !live_.Push(live_flag_))
            return kStatusOutOfMemory;
        const uint32_t s = nextNumber_++;
        if (!rewrite_ && ILOperandType(in.GetSource(0)) == kILRegImmediate) {
            facts_.constantSelector.SetBit(s);
            facts_.selectorValues[s] = in.GetSourceLiteral(0, 0);
        }
        current_ = SwitchCounters{static_cast<int32_t>(s), 0, 0, 0, 0};
        live_flag_ = 0;
        ++level_;
    } else if (op == 246 || op == 247) {
        if (current_.number < 0) return kStatusOk;
        const uint32_t s = static_cast<uint32_t>(current_.number);
        const bool immediate = ILOperandType(in.GetSource(0)) == kILRegImmediate;
        if (++current_.labels == 1) {
            if (op == 246 && !immediate) return kStatusFailed;
            if (op == 246) facts_.firstCaseValues[s] = in.GetSourceLiteral(0, 0);
            if (op == 247 && !rewrite_) facts_.unconditional.SetBit(s);
        } else {
            current_.irregular = 1;
        }
        if (op == 246 && immediate && facts_.constantSelector.TestBit(s) && !rewrite_) {
            if (in.GetSourceLiteral(0, 0) != facts_.selectorValues[s])
                needed_ = true;
            else if (current_.labels == 1)
                facts_.unconditional.SetBit(s);
        }
    } else if (op == 248) {
        if (!rewrite_ && !current_.irregular) {
            if (current_.number < 0) return kStatusFailed;
            facts_.regular.SetBit(static_cast<uint32_t>(current_.number));
            needed_ = true;
        }
        if (numbers_.Empty()) return kStatusFailed;
        current_.number = numbers_.Pop();
        current_.labels = labels_.Pop();
        current_.loops = loops_.Pop();
        current_.ifs = ifs_.Pop();
        current_.irregular = irregular_.Pop();
        live_flag_ = live_.Pop();
        --level_;
    }
    return kStatusOk;
}

CompilerStatus SwitchWalk::Run(bool* needed) {
    for (uint32_t i = 0; i < from_->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!from_->At(i, &in)) return kStatusFailed;
        to_->SetCurrentId(in->GetId());
        // The counters of a switch token are pushed after its action, those
        // of an end switch popped after it.
        CompilerStatus status = kStatusOk;
        if (rewrite_) {
            bool handled = false;
            status = Action(i, *in, &handled);
            if (!StatusSucceeded(status)) return status;
        }
        status = Count(*in);
        if (!StatusSucceeded(status)) return status;
    }
    if (needed != nullptr) *needed = needed_;
    return kStatusOk;
}

// *rewritten when the rewrite pass ran (the new list holds the unit's
// instructions), *changed when it dropped or replaced any.
CompilerStatus RewriteUnitSwitches(ILInstructionList* from, ILInstructionList* to,
                                   uint8_t* rewritten, bool* changed) {
    *rewritten = 0;
    *changed = false;
    uint32_t n = 0;
    for (uint32_t i = 0; i < from->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (from->At(i, &in) && in->Opcode() == 245) ++n;
    }
    if (n == 0) return kStatusOk;
    SwitchFacts facts(n);
    if (!facts.Valid()) return kStatusOutOfMemory;
    bool needed = false;
    CompilerStatus status = SwitchWalk(facts, false, from, to).Run(&needed);
    if (!StatusSucceeded(status) || !needed) return status;
    SwitchWalk rewrite(facts, true, from, to);
    status = rewrite.Run(nullptr);
    if (StatusSucceeded(status)) {
        *rewritten = 1;
        *changed = rewrite.Changed();
    }
    return status;
}

// Repeats while a pass changes something: a pass that only keeps what it
// meets (a differing case kept for its fall-through) ends the repetition.
CompilerStatus LowerSwitchesInUnit(ILCodeUnit* unit) {
    for (;;) {
        ILInstructionList* old = unit->Instructions();
        if (old == nullptr) return kStatusFailed;
        ILInstructionList* fresh = nullptr;
        CompilerStatus status = ILInstructionList::Create(&fresh);
        uint8_t rewritten = 0;
        bool changed = false;
        if (StatusSucceeded(status))
            status = RewriteUnitSwitches(old, fresh, &rewritten, &changed);
        if (!StatusSucceeded(status) || !rewritten) {
            ILInstructionList::Release(&fresh);
            return status;
        }
        status = InstallOrDiscard(unit, fresh, status);
        if (!StatusSucceeded(status) || !changed) return status;
    }
}

}  // namespace

CompilerStatus ILOptimizer::LowerSwitchesToIfs(BackEndProgram* program, NestingScopeWalker*) {
    return ForEachCodeUnit(program, LowerSwitchesInUnit);
}
