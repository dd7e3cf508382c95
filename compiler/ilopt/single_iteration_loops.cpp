// Removes 233/234 loops whose body always leaves in its first pass: an
// unconditional break at the body's own level before any continue or
// conditional break. The part before the break then runs once in place.
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/segmented_stack.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/bit_set.h"

namespace {

// The state of the innermost open 233-loop, saved while inner ones are open.
struct LoopState {
    int32_t ifDepth = 0;
    int32_t scopeDepth = 0;
    uint8_t exits = 0;
    uint8_t repeats = 0;
    bool SingleIteration() const { return exits && !repeats; }
};

class LoopWalk {
  public:
    // Updates the state by one opcode; 2 for a loop end without a loop.
    CompilerStatus Update(uint32_t op) {
        switch (op) {
            case 224:
            case 225:
            case 226:
            case 227:
                ++state.ifDepth;
                break;
            case 229:
                --state.ifDepth;
                break;
            case 233:
                if (!numbers.Push(count++) || !ifs.Push(state.ifDepth) ||
                    !scopes.Push(state.scopeDepth) || !exits.Push(state.exits) ||
                    !repeats.Push(state.repeats))
                    return kStatusOutOfMemory;
                state = LoopState{};
                break;
            case 234:
                if (numbers.Empty()) return kStatusFailed;
                numbers.Pop();
                state.ifDepth = ifs.Pop();
                state.scopeDepth = scopes.Pop();
                state.exits = exits.Pop();
                state.repeats = repeats.Pop();
                break;
            case 237:
                if (state.scopeDepth == 0 && !state.exits) {
                    if (state.ifDepth == 0)
                        state.exits = 1;
                    else
                        state.repeats = 1;
                }
                break;
            case 238:
            case 239:
                if (state.scopeDepth == 0 && !state.exits) state.repeats = 1;
                break;
            case 235:
            case 236:
                if (!state.exits) state.repeats = 1;
                break;
            case 245:
            case 249:
            case 251:
            case 253:
                ++state.scopeDepth;
                break;
            case 248:
            case 250:
            case 252:
            case 254:
                --state.scopeDepth;
                break;
            default:
                break;
        }
        return kStatusOk;
    }
    bool InLoop() const { return !numbers.Empty(); }
    int32_t CurrentNumber() const { return numbers.Top(); }
    uint32_t Depth() const { return numbers.Size(); }

    LoopState state;
    int32_t count = 0;
    SegmentedStack<int32_t> numbers, ifs, scopes;
    SegmentedStack<uint8_t> exits, repeats;
};

CompilerStatus RemoveInList(ILInstructionList* from, ILInstructionList* to, bool* changed) {
    *changed = false;
    uint32_t loops = 0;
    for (uint32_t i = 0; i < from->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!from->At(i, &in)) return kStatusFailed;
        loops += in->Opcode() == 233;
    }
    if (loops == 0) return kStatusOk;
    BitSet single;
    single.Resize(loops);
    if (single.Size() != loops) return kStatusOutOfMemory;
    LoopWalk analysis;
    for (uint32_t i = 0; i < from->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!from->At(i, &in)) return kStatusFailed;
        if (in->Opcode() == 234 && analysis.InLoop() && analysis.state.SingleIteration()) {
            single.SetBit(static_cast<uint32_t>(analysis.CurrentNumber()));
            *changed = true;
        }
        const CompilerStatus status = analysis.Update(in->Opcode());
        if (!StatusSucceeded(status)) return status;
    }
    if (!*changed) return kStatusOk;
    LoopWalk walk;
    // After the break of a removed loop everything up to its end goes, inner
    // loops included: the loop depth at which that began, or 0.
    uint32_t droppingFrom = 0;
    for (uint32_t i = 0; i < from->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!from->At(i, &in)) return kStatusFailed;
        to->SetCurrentId(in->GetId());
        const uint32_t op = in->Opcode();
        bool keep;
        if (droppingFrom != 0 && walk.Depth() >= droppingFrom) {
            keep = false;
            if (op == 234 && walk.Depth() == droppingFrom) droppingFrom = 0;
        } else if (op == 233) {
            keep = !single.TestBit(static_cast<uint32_t>(walk.count));
        } else if (op == 234) {
            keep = !(walk.InLoop() && single.TestBit(static_cast<uint32_t>(walk.CurrentNumber())));
        } else {
            keep = true;
        }
        CompilerStatus status = walk.Update(op);
        if (!StatusSucceeded(status)) return status;
        if (op == 237 && droppingFrom == 0 && walk.InLoop() &&
            single.TestBit(static_cast<uint32_t>(walk.CurrentNumber())) &&
            walk.state.SingleIteration() && walk.state.ifDepth == 0 &&
            walk.state.scopeDepth == 0) {
            // The break of a removed loop goes, and what follows it.
            keep = false;
            droppingFrom = walk.Depth();
        }
        if (keep) {
            status = to->Append(*in);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

}  // namespace

CompilerStatus ILOptimizer::RemoveSingleIterationLoops(BackEndProgram* program) {
    return ForEachCodeUnit(program, [](ILCodeUnit* unit) { return RewriteUnit(unit, RemoveInList); });
}
