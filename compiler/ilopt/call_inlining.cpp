// Replaces calls by the bodies of the called units, callees first, as the
// optimiser's client class allows: never, every call, every inlinable
// callee, or inlinable callees within an instruction budget.
#include <new>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/ilopt/code_unit_rewrite.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/bit_set.h"

namespace {

enum InlineMode : int32_t { kNever = 0, kEveryCall = 1, kWithinBudget = 2, kInlinable = 3 };
constexpr int64_t kEveryCallGrowth = 16;

bool HasCalleeOfKind3(const ILCodeUnit* unit) {
    for (uint32_t i = 0; i < unit->callees.count; ++i)
        if (unit->callees.data[i] != nullptr &&
            unit->callees.data[i]->kind == ILCodeUnit::kFunctionBody)
            return true;
    return false;
}

// A body whose return is not its last instruction cannot be copied in place
// of a call: the return would leave the caller.
bool ReturnsOnlyAtItsEnd(ILCodeUnit* unit) {
    ILInstructionList* list = unit->Instructions();
    int32_t loops = 0, ifs = 0, switches = 0;
    for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (!list->At(i, &in)) return false;
        const uint32_t op = in->Opcode();
        if (op == 244 || (op == 243 && (loops | ifs | switches) != 0)) return false;
        UpdateILNestingCounts(op, loops, ifs, switches);
    }
    return true;
}

}  // namespace

// Whether a call of the unit may be replaced by its body.
bool IsInlinable(const ILCodeUnit* unit) {
    if (unit->kind == ILCodeUnit::kMainBody || unit->inCycle ||
        unit->kind == ILCodeUnit::kOptimizerBody || unit->kind == ILCodeUnit::kFunctionBody)
        return false;
    if (unit->callees.count == 0 || unit->callSiteCount <= 1) return true;
    return !HasCalleeOfKind3(unit);
}

namespace {

// Per unit of table 0: how many more calls the budgeted pass may inline.
class BudgetArray {
  public:
    explicit BudgetArray(uint32_t units) {
        capacity_ = units <= 32 ? 32 : (units + 31) / 32 * 32;
        words_ = new (std::nothrow) uint32_t[capacity_]();
    }
    ~BudgetArray() { delete[] words_; }
    BudgetArray(const BudgetArray&) = delete;
    BudgetArray& operator=(const BudgetArray&) = delete;
    bool Valid() const { return words_ != nullptr; }
    uint32_t At(uint32_t i) const { return i < capacity_ ? words_[i] : 0; }
    void SetAt(uint32_t i, uint32_t value) {
        if (i < capacity_) words_[i] = value;
    }

  private:
    uint32_t* words_ = nullptr;
    uint32_t capacity_ = 0;
};

// Instructions a copy of the body appends: all but subroutine begin and end.
int64_t CopiedInstructionCount(ILCodeUnit* unit) {
    ILInstructionList* body = unit->Instructions();
    int64_t count = 0;
    for (uint32_t i = 0; body != nullptr && i < body->Count(); ++i) {
        ILInstruction* in = nullptr;
        if (body->At(i, &in) && in->Opcode() != 242 && in->Opcode() != 243) ++count;
    }
    return count;
}

struct Inliner {
    Inliner(ILOptimizer* o, BackEndProgram* p, int32_t m, BudgetArray* b, int64_t c)
        : optimizer(o), program(p), mode(m), budget(b), ceiling(c) {}

    ILOptimizer* optimizer;
    BackEndProgram* program;
    int32_t mode;
    BudgetArray* budget;
    // Copies stop where the walked units would grow past this many
    // instructions; a unit's last call is always replaced, since its body
    // then leaves the program.
    int64_t ceiling;

    // Per pass: the units the walk entered, their instructions as copies are
    // made, and the calls of each unit replaced so far.
    BitSet entered;
    int64_t size = 0;
    std::vector<uint32_t> inlined;

    bool Allowed(const ILCodeUnit* target, bool counting) const {
        switch (mode) {
            case kEveryCall:
                return true;
            case kInlinable:
                return IsInlinable(target);
            case kWithinBudget:
                if (!IsInlinable(target)) return false;
                if (!counting) return target->callSiteCount == 1;
                return budget->At(static_cast<uint32_t>(target->slot)) != 0;
            default:
                return false;
        }
    }

    // Whether replacing one more call of target keeps the walked units within
    // the ceiling; when it does, the size and counts take the copy.
    bool Fits(ILCodeUnit* target) {
        const uint32_t slot = static_cast<uint32_t>(target->slot);
        if (target->slot < 0 || slot >= inlined.size()) return false;
        const bool last = target->callSiteCount > 0 &&
                          inlined[slot] + 1 >= static_cast<uint32_t>(target->callSiteCount);
        int64_t growth = CopiedInstructionCount(target) - 1;
        if (last && entered.TestBit(slot)) growth -= CountInstructions(target);
        if (!last && size + growth > ceiling) return false;
        size += growth;
        ++inlined[slot];
        return true;
    }

    int64_t CountInstructions(ILCodeUnit* unit) const {
        ILInstructionList* list = unit->Instructions();
        return list != nullptr ? list->Count() : 0;
    }

    void Consume(const ILCodeUnit* target, bool counting) {
        if (mode != kWithinBudget || !counting) return;
        const uint32_t index = static_cast<uint32_t>(target->slot);
        budget->SetAt(index, budget->At(index) - 1);
    }

    CompilerStatus InlineCall(ILCodeUnit* target, ILInstructionList* to, bool* changed) const {
        *changed = true;
        ILInstructionList* body = target->Instructions();
        for (uint32_t i = 0; body != nullptr && i < body->Count(); ++i) {
            ILInstruction* in = nullptr;
            if (!body->At(i, &in)) return kStatusFailed;
            const uint32_t op = in->Opcode();
            if (op == 242 || op == 243) continue;
            const CompilerStatus status = to->Append(*in);
            if (!StatusSucceeded(status)) return status;
        }
        return kStatusOk;
    }

    CompilerStatus RewriteUnit(ILCodeUnit* unit, bool counting) {
        return ::RewriteUnit(
            unit, [&](ILInstructionList* from, ILInstructionList* to, bool* changed) {
                for (uint32_t i = 0; i < from->Count(); ++i) {
                    ILInstruction* in = nullptr;
                    if (!from->At(i, &in)) return kStatusFailed;
                    to->SetCurrentId(in->GetId());
                    CompilerStatus status = kStatusOk;
                    ILCodeUnit* target =
                        in->Opcode() == 240
                            ? program->FindCodeUnitById(0, static_cast<int32_t>(in->TargetNumber()))
                            : nullptr;
                    if (target != nullptr && target != unit && ReturnsOnlyAtItsEnd(target) &&
                        Allowed(target, counting) && Fits(target)) {
                        Consume(target, counting);
                        status = InlineCall(target, to, changed);
                    } else {
                        status = to->Append(*in);
                    }
                    if (!StatusSucceeded(status)) return status;
                }
                return kStatusOk;
            });
    }

    // Rewrites every unit reachable from the main unit once, callees before
    // their callers: the post-order of a depth-first walk that takes each
    // unit's callees in their listed order and enters each unit once. The
    // size starts as the entered units' instruction counts.
    CompilerStatus Pass(bool counting) {
        const uint32_t n = program->GetCodeUnitCount(0);
        entered.Resize(n);
        entered.ClearAll();
        if (entered.Size() != n) return kStatusOutOfMemory;
        struct Frame {
            uint32_t index, next;
        };
        std::vector<Frame> walk;
        std::vector<uint32_t> order;
        size = 0;
        try {
            inlined.assign(n, 0);
            auto enter = [&](uint32_t index) {
                entered.SetBit(index);
                walk.push_back({index, 0});
                size += optimizer->CountCodeUnitInstructions(program->GetCodeUnit(0, index));
            };
            if (n != 0) enter(0);
            while (!walk.empty()) {
                Frame& top = walk.back();
                const ILCodeUnit* unit = program->GetCodeUnit(0, top.index);
                if (unit == nullptr || top.next >= unit->callees.count) {
                    order.push_back(top.index);
                    walk.pop_back();
                    continue;
                }
                const ILCodeUnit* callee = unit->callees.data[top.next++];
                if (callee == nullptr || callee->inCycle ||
                    callee->kind == ILCodeUnit::kFunctionBody || callee->slot < 0 ||
                    static_cast<uint32_t>(callee->slot) >= n ||
                    entered.TestBit(static_cast<uint32_t>(callee->slot)))
                    continue;
                enter(static_cast<uint32_t>(callee->slot));
            }
        } catch (const std::bad_alloc&) {
            return kStatusOutOfMemory;
        }
        CompilerStatus status = kStatusOk;
        for (size_t k = 0; StatusSucceeded(status) && k < order.size(); ++k) {
            ILCodeUnit* unit = program->GetCodeUnit(0, order[k]);
            if (unit != nullptr && unit->callees.count != 0) status = RewriteUnit(unit, counting);
        }
        return status;
    }
};

}  // namespace

CompilerStatus ILOptimizer::InlineCalls(BackEndProgram* program, uint32_t limit,
                                        uint32_t callCost) {
    const uint32_t n = program->GetCodeUnitCount(0);
    BudgetArray costs(n), budget(n);
    BitSet chosen;
    chosen.Resize(n);
    const ILCodeUnit* main = program->GetFirstCodeUnit();
    if (main != nullptr && main->reachesRecursion && clientClass == kEveryCall)
        return kStatusFailed;
    if (!costs.Valid() || !budget.Valid() || chosen.Size() != n) return kStatusOutOfMemory;
    // The modes that replace every call may grow the program to sixteen
    // times the limit: enough for any call tree whose copies are not
    // multiplied level by level by a shared call graph.
    const int64_t ceiling =
        clientClass == kWithinBudget ? int64_t{limit} : int64_t{limit} * kEveryCallGrowth;
    Inliner inliner(this, program, clientClass, &budget, ceiling);
    CompilerStatus status = inliner.Pass(false);
    if (StatusSucceeded(status)) status = BuildCallGraph(program);
    if (!StatusSucceeded(status)) return status;

    // The program's size if every reachable body stayed, in 64 bits.
    int64_t g = CountCodeUnitInstructions(program->GetFirstCodeUnit());
    for (uint32_t i = n; i-- > 0;) {
        ILCodeUnit* unit = program->GetCodeUnit(0, i);
        if (unit == nullptr || !unit->visited || unit->kind == ILCodeUnit::kMainBody) continue;
        costs.SetAt(i, CountCodeUnitInstructions(unit));
        budget.SetAt(i, 0);
        g += costs.At(i);
    }
    const int64_t L = limit, C = callCost;
    while (g < L) {
        int32_t kept = -1;
        for (uint32_t i = n; i-- > 0;) {
            const ILCodeUnit* unit = program->GetCodeUnit(0, i);
            if (unit == nullptr || !unit->visited || unit->kind == ILCodeUnit::kMainBody ||
                unit->kind == ILCodeUnit::kOptimizerBody ||
                unit->kind == ILCodeUnit::kFunctionBody || chosen.TestBit(i) ||
                unit->callSiteCount <= 0 || unit->inCycle || costs.At(i) >= limit)
                continue;
            if (unit->callees.count != 0 && unit->callSiteCount > 1 && HasCalleeOfKind3(unit))
                continue;
            if (kept < 0 || costs.At(i) < costs.At(static_cast<uint32_t>(kept)))
                kept = static_cast<int32_t>(i);
        }
        if (kept < 0) break;
        const int64_t m = costs.At(static_cast<uint32_t>(kept));
        if (g + m > L) break;
        int64_t t = program->GetCodeUnit(0, static_cast<uint32_t>(kept))->callSiteCount;
        uint32_t count = 0;
        if (t == 1) {
            count = 1;
            g -= C;
        } else {
            do {
                ++count;
                g += m - C;
                if (--t == 1) {
                    ++count;
                    g -= C;
                    break;
                }
            } while (g + m <= L);
        }
        budget.SetAt(static_cast<uint32_t>(kept), count);
        chosen.SetBit(static_cast<uint32_t>(kept));
    }
    return inliner.Pass(true);
}
