// Reassociation of runs of scalar adds or multiplies: members (s op t_j)
// op u become t_j op (s op u) with s op u computed once (or folded when
// both are immediates); members (s op t_j) op (v op w_j) become
// t_j op (w_j op (s op v)). Floating-point rounding is not preserved.
#include <bit>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/combine/instruction_combiner.h"

namespace {

constexpr uint32_t kAdd = 341;
constexpr uint32_t kMultiply = 342;
constexpr uint32_t kMultiplyAdd = 363;
constexpr uint32_t kRunLength = 4;
constexpr uint8_t kPlainFlags = kOperandAbsolute | kOperandNegate | kOperandScalar;

struct ChainShape {
    uint32_t opcode;
    uint8_t width;
    uint8_t group;
    uint8_t bit5;
};

bool MatchChainMember(IRUseDefTable* table, IRInstruction* i, const ChainShape& shape,
                      bool allowSaturate, bool singleUse, bool checkPairing,
                      bool allowMultiplyAdd) {
    if (i == nullptr || i->kindId != 16 || i->simdWidth != shape.width ||
        i->channelGroup != shape.group || (i->flags & 0x20) != shape.bit5 ||
        i->HasImplicitDestinationRead() != 0 || i->destinationCount == 0)
        return false;
    if (i->opcode != shape.opcode && !(allowMultiplyAdd && i->opcode == kMultiplyAdd)) return false;
    if (i->sourceCount < 2) return false;
    if (!allowSaturate && i->Destination(0).IsSaturated()) return false;
    const uint32_t result = i->Destination(0).value;
    if (singleUse && table->CountUses(result) != 1) return false;
    if (checkPairing) {
        if (i->opcode == kMultiply && table->CountUses(result) != 0) {
            IRInstruction* user = table->GetUse(result, 0);
            if (user != nullptr && user->kindId == 16 && user->opcode == kAdd &&
                user->simdWidth == i->simdWidth)
                return false;
        }
        if (i->opcode == kAdd) {
            for (uint32_t s = 0; s < 2; ++s) {
                const IROperand& o = i->Source(s);
                if (o.registerCount == 0 || o.IsImmediate()) continue;
                IRInstruction* p = table->GetDefiningInstruction(o.value);
                if (p != nullptr && p->kindId == 16 && p->opcode == kMultiply &&
                    p->simdWidth == i->simdWidth)
                    return false;
            }
        }
    }
    return true;
}

bool ReadsResult(const IROperand& o, const IRInstruction* producer) {
    return o.registerCount != 0 && !o.IsImmediate() && o.value == producer->Destination(0).value;
}

bool IsPlainRead(const IROperand& o) {
    return (o.flags & kPlainFlags) == 0;
}

void BuildChainInstruction(IRInstruction* f, IRInstruction* second, IRInstruction* t, uint32_t a,
                           uint32_t b, uint32_t value, bool useImmediate, IRInstruction* n,
                           const uint32_t formats[3]) {
    n->Source(0) = f->Source(a);
    n->Source(0).SetPacking(static_cast<uint8_t>(formats[0]));
    if (useImmediate) {
        IROperand& imm = n->Source(1);
        imm.value = value;
        imm.registerCount = 0;
        imm.flags = static_cast<uint8_t>((imm.flags & ~(kOperandAbsolute | kOperandNegate |
                                                        kOperandScalar | kOperandReplicated)) |
                                         kOperandImmediate);
    } else {
        n->Source(1) = second->Source(b);
    }
    n->Source(1).SetPacking(static_cast<uint8_t>(formats[1]));
    if (t->opcode == kMultiplyAdd && n->sourceCount > 2) n->Source(2) = t->Source(2);
    n->Destination(0) = t->Destination(0);
    n->channelGroup = f->channelGroup;
    n->flags = f->flags;
    n->kindScratchWord = f->kindScratchWord;
    if (n->Source(0).IsImmediate() && !n->Source(1).IsImmediate()) {
        const IROperand swap = n->Source(0);
        n->Source(0) = n->Source(1);
        n->Source(1) = swap;
    }
}

// Finds the nodes of the wanted instructions from `from` on; answers how
// many were found and the index (in `wanted`) of the first one met among
// `marked`.
uint32_t FindNodes(IRBlock* block, IRPosition from, IRInstruction* const* wanted, uint32_t count,
                   IRPosition* nodes, uint32_t markedFirst, uint32_t markedLast,
                   uint32_t* firstMarked) {
    uint32_t found = 0;
    *firstMarked = count;
    for (IRPosition n = from; n != block->End() && found < count; n = n->next) {
        for (uint32_t w = 0; w < count; ++w) {
            if (nodes[w] != nullptr || wanted[w] != n->instruction) continue;
            nodes[w] = n;
            ++found;
            if (w >= markedFirst && w < markedLast && *firstMarked == count) *firstMarked = w;
        }
    }
    return found;
}

class Reassociation {
  public:
    Reassociation(InstructionCombiner* pass, InstructionCombiner::Slots* s)
        : pass(pass), s(s), table(pass->useDefTable) {}

    CompilerStatus Run();

  private:
    CompilerStatus Create(uint32_t opcode, IRInstruction* like, IRInstruction** out) {
        return CreateKind16Instruction(pass->arena, opcode, like->simdWidth,
                                       like->Destination(0).registerCount, 0, out, pass->platform);
    }
    // Puts r into old's node.
    CompilerStatus Swap(IRPosition node, IRInstruction* r) {
        IRInstruction* old = node->instruction;
        CompilerStatus status = old->UnregisterFromUseDefTable(table);
        if (!StatusSucceeded(status)) return status;
        ReleaseInstructionReference(&old);
        r->block = s->block;
        node->instruction = r;
        return r->RegisterInUseDefTable(table);
    }
    // While the status is good: erases A[0] (moving the dispatcher off its
    // node) and inserts n before `before`; otherwise drops n.
    void PlaceOrDrop(CompilerStatus* status, IRPosition a0Node, IRInstruction* n,
                     IRPosition before) {
        if (n == nullptr) return;
        if (!StatusSucceeded(*status)) return ReleaseInstructionReference(&n);
        if (s->position == a0Node) s->position = a0Node->next;
        *status = s->block->EraseInstruction(a0Node);
        if (StatusSucceeded(*status))
            *status = s->block->InsertInstructionBefore(before, n);
        else
            ReleaseInstructionReference(&n);
    }
    // Puts r into the node while the status is good; otherwise drops r.
    void SwapOrDrop(CompilerStatus* status, IRPosition node, IRInstruction* r) {
        if (r == nullptr) return;
        if (StatusSucceeded(*status))
            *status = Swap(node, r);
        else
            ReleaseInstructionReference(&r);
    }
    uint32_t Fold(uint32_t x, uint32_t y) const {
        const float fx = std::bit_cast<float>(x), fy = std::bit_cast<float>(y);
        return std::bit_cast<uint32_t>(shape.opcode == kAdd ? fx + fy : fx * fy);
    }
    // Each sets done when it rewrote (the status then says how it went).
    CompilerStatus FirstForm(bool* done);
    CompilerStatus SecondForm(bool* done);

    InstructionCombiner* pass;
    InstructionCombiner::Slots* s;
    IRUseDefTable* table;
    ChainShape shape{};
    IRInstruction* a[kRunLength] = {};
    IRInstruction* b[kRunLength] = {};
    IRInstruction* c[kRunLength] = {};
    uint32_t n = 0, k = 2, m = 0, p = 0;
    uint32_t formats[3] = {1, 1, 1};
    bool anyMultiplyAdd = false;
};

CompilerStatus Reassociation::Run() {
    IRInstruction* first = s->instruction;
    shape = {first->opcode, first->simdWidth, first->channelGroup,
             static_cast<uint8_t>(first->flags & 0x20)};
    if (!MatchChainMember(table, first, shape, false, true, false, false)) return kStatusOk;
    a[0] = first;
    n = 1;
    for (IRPosition node = s->position->next; node != s->block->End() && n < kRunLength;
         node = node->next) {
        IRInstruction* x = node->instruction;
        if (!MatchChainMember(table, x, shape, false, true, false, false)) break;
        // A member that reads an earlier member's result is that member's
        // user, not a member beside it: (x op s) op s is no run.
        bool readsMember = false;
        for (uint32_t q = 0; q < n; ++q)
            readsMember = readsMember || ReadsResult(x->Source(0), a[q]) ||
                          ReadsResult(x->Source(1), a[q]);
        if (readsMember) break;
        if (n == 1) {
            if (x->Source(0) == first->Source(0))
                k = 0;
            else if (x->Source(1) == first->Source(1))
                k = 1;
            else
                break;
        } else if (!(x->Source(k) == first->Source(k))) {
            break;
        }
        a[n++] = x;
    }
    if (k < 2) {
        const IROperand& shared = first->Source(k);
        IRInstruction* d = shared.registerCount != 0 && !shared.IsImmediate()
                               ? table->GetDefiningInstruction(shared.value)
                               : nullptr;
        if (d != nullptr && d->kindId == 16 && d->opcode == 308) n = 1;
    }

    // Pairs: each member's only user combines it with one shared operand.
    const bool multiplies = shape.opcode == kMultiply;
    uint32_t masks[kRunLength] = {};
    for (uint32_t j = 0; j < n; ++j) {
        IRInstruction* user = table->GetUse(a[j]->Destination(0).value, 0);
        if (!MatchChainMember(table, user, shape, true, false, true, multiplies)) break;
        if (user->opcode == kMultiplyAdd) {
            if (k == 2 || a[j]->Source(1 - k).IsImmediate() || ReadsResult(user->Source(2), a[j]))
                break;
            for (uint32_t x = 0; x < user->AllSourceCount(); ++x)
                if (user->Source(x).Packing() == 1) masks[j] |= 1u << x;
        }
        if (j == 0) {
            if (ReadsResult(user->Source(0), a[0]) && IsPlainRead(user->Source(0)))
                m = 1;
            else if (ReadsResult(user->Source(1), a[0]) && IsPlainRead(user->Source(1)))
                m = 0;
            else
                return kStatusOk;
        } else {
            // Each member needs a user of its own that reads it beside the
            // shared operand.
            bool distinct = true;
            for (uint32_t q = 0; q < j; ++q) distinct = distinct && b[q] != user;
            if (!distinct || !(user->Source(m) == b[j - 1]->Source(m)) ||
                !IsPlainRead(user->Source(1 - m)) || !ReadsResult(user->Source(1 - m), a[j]))
                break;
        }
        b[j] = user;
        for (uint32_t x = 0; x < a[j]->FirstTiedSource(); ++x) {
            if (((masks[j] >> x) & 1) != 0 && a[j]->Source(x).IsScalar() &&
                pass->platform.words[0] == 16)
                return kStatusOk;
            if (x < 3 && a[j]->Source(x).Packing() < formats[x])
                formats[x] = a[j]->Source(x).Packing();
        }
        p = j + 1;
    }
    if (p >= 2 && multiplies) {
        const IROperand& shared = a[0]->Source(k);
        if (shared.registerCount != 0 && !shared.IsImmediate()) {
            IRInstruction* d = table->GetDefiningInstruction(shared.value);
            if (d == nullptr || (d->kindId == 16 && (d->opcode == 311 || d->opcode == 316)))
                return kStatusOk;
        }
    }
    CompilerStatus status = kStatusOk;
    bool rewritten = false;
    if (p >= 2) status = FirstForm(&rewritten);
    if (!rewritten && StatusSucceeded(status) && p >= 1 && n >= 2) status = SecondForm(&rewritten);
    if (!rewritten) return kStatusOk;
    s->handled = 1;
    ++pass->revisitCounter;
    ++pass->changeCount;
    return status;
}

CompilerStatus Reassociation::FirstForm(bool* done) {
    IRInstruction* wanted[2 * kRunLength];
    IRPosition nodes[2 * kRunLength] = {};
    for (uint32_t j = 0; j < p; ++j) {
        wanted[j] = a[j];
        wanted[p + j] = b[j];
    }
    uint32_t firstB = 0;
    if (FindNodes(s->block, s->position, wanted, 2 * p, nodes, p, 2 * p, &firstB) != 2 * p ||
        firstB == 2 * p)
        return kStatusOk;
    for (uint32_t j = 0; j < p; ++j) {
        anyMultiplyAdd = anyMultiplyAdd || b[j]->opcode == kMultiplyAdd;
        for (uint32_t x = 0; x < b[j]->FirstTiedSource() && x < 3; ++x)
            if (b[j]->Source(x).Packing() < formats[x]) formats[x] = b[j]->Source(x).Packing();
    }
    *done = true;
    const IROperand& shared = a[0]->Source(k);
    const IROperand& outer = b[0]->Source(m);
    uint32_t folded = 0;
    bool immediate = false;
    IRInstruction* node = nullptr;
    CompilerStatus status = kStatusOk;
    if (shared.IsImmediate() && outer.IsImmediate()) {
        folded = Fold(shared.value, outer.value);
        if (!anyMultiplyAdd) {
            immediate = true;
        } else {
            status = CreateKind16Instruction(pass->arena, 306, shape.width,
                                             a[0]->Destination(0).registerCount, 0, &node,
                                             pass->platform);
            if (!StatusSucceeded(status)) return status;
            node->Destination(0) = a[0]->Destination(0);
            IROperand& value = node->Source(0);
            value.value = folded;
            value.registerCount = 0;
            value.flags = kOperandImmediate;
            node->channelGroup = a[0]->channelGroup;
            node->flags = static_cast<uint8_t>((node->flags & ~0x20) | (a[0]->flags & 0x20));
        }
    } else {
        status = Create(shape.opcode, a[0], &node);
        if (!StatusSucceeded(status)) return status;
        BuildChainInstruction(a[0], b[0], a[0], k, m, 0, false, node, formats);
    }
    IRInstruction* replacements[kRunLength] = {};
    for (uint32_t j = 0; j < p && StatusSucceeded(status); ++j) {
        status = Create(b[j]->opcode, b[j], &replacements[j]);
        if (StatusSucceeded(status))
            BuildChainInstruction(a[j], b[0], b[j], 1 - k, 1 - m, folded, immediate,
                                  replacements[j], formats);
    }
    PlaceOrDrop(&status, nodes[0], node, nodes[firstB]);
    for (uint32_t j = 0; j < p; ++j) SwapOrDrop(&status, nodes[p + j], replacements[j]);
    return status;
}

CompilerStatus Reassociation::SecondForm(bool* done) {
    const bool multiplies = shape.opcode == kMultiply;
    uint32_t q = 1;
    if (!IsPlainRead(b[0]->Source(0)) || !IsPlainRead(b[0]->Source(1))) return kStatusOk;
    for (uint32_t i = 1; i < n; ++i) {
        IRInstruction* user = table->GetUse(a[i]->Destination(0).value, 0);
        if (!MatchChainMember(table, user, shape, true, false, true, multiplies)) break;
        if (user->opcode == kMultiplyAdd) {
            const IROperand& addend = user->Source(2);
            if (a[i]->Source(1 - k).IsImmediate() ||
                (addend.registerCount != 0 &&
                 (addend.value == user->Source(0).value || addend.value == user->Source(1).value)))
                break;
        }
        if (!ReadsResult(user->Source(1 - m), a[i]) || !IsPlainRead(user->Source(0)) ||
            !IsPlainRead(user->Source(1)))
            break;
        b[i] = user;
        q = i + 1;
    }
    // The chain of producers of the members' users' other operands.
    uint32_t count = 0;
    uint32_t r = 2;
    while (count < q) {
        const IROperand& o = b[count]->Source(m);
        if (o.IsImmediate() || o.registerCount == 0) break;
        IRInstruction* x = table->GetDefiningInstruction(o.value);
        if (!MatchChainMember(table, x, shape, false, true, false, false)) break;
        if (count == 1) {
            if (x->Source(0) == c[0]->Source(0))
                r = 0;
            else if (x->Source(1) == c[0]->Source(1))
                r = 1;
            else
                break;
        } else if (count > 1 && !(x->Source(r) == c[count - 1]->Source(r))) {
            break;
        }
        c[count++] = x;
    }
    if (count < 2) return kStatusOk;
    IRInstruction* wanted[3 * kRunLength];
    IRPosition nodes[3 * kRunLength] = {};
    for (uint32_t i = 0; i < count; ++i) {
        wanted[i] = a[i];
        wanted[count + i] = b[i];
        wanted[2 * count + i] = c[i];
    }
    uint32_t firstC = 0;
    if (FindNodes(s->block, s->position, wanted, 3 * count, nodes, 2 * count, 3 * count, &firstC) !=
            3 * count ||
        firstC == 3 * count || b[0]->Source(0) == b[0]->Source(1))
        return kStatusOk;
    // The earliest C in block order takes the shared product.
    IRPosition firstCNode = nullptr;
    for (IRPosition node = s->position; node != s->block->End() && firstCNode == nullptr;
         node = node->next)
        for (uint32_t i = 0; i < count; ++i)
            if (node == nodes[2 * count + i]) firstCNode = node;

    *done = true;
    const IROperand& shared = a[0]->Source(k);
    const IROperand& other = c[0]->Source(r);
    uint32_t folded = 0;
    bool immediate = false;
    IRInstruction* node = nullptr;
    CompilerStatus status = kStatusOk;
    if (shared.IsImmediate() && other.IsImmediate()) {
        folded = Fold(shared.value, other.value);
        immediate = true;
    } else {
        status = Create(shape.opcode, a[0], &node);
        if (!StatusSucceeded(status)) return status;
        BuildChainInstruction(a[0], c[0], a[0], k, r, 0, false, node, formats);
    }
    IRInstruction* inner[kRunLength] = {};
    IRInstruction* outer[kRunLength] = {};
    for (uint32_t i = 0; i < count && StatusSucceeded(status); ++i) {
        status = Create(c[i]->opcode, c[i], &inner[i]);
        if (StatusSucceeded(status)) {
            BuildChainInstruction(c[i], b[0], c[i], 1 - r, 1 - m, folded, immediate, inner[i],
                                  formats);
            status = Create(b[i]->opcode, b[i], &outer[i]);
        }
        if (StatusSucceeded(status))
            BuildChainInstruction(a[i], b[i], b[i], 1 - k, m, 0, false, outer[i], formats);
    }
    PlaceOrDrop(&status, nodes[0], node, firstCNode);
    for (uint32_t i = 0; i < count; ++i) {
        SwapOrDrop(&status, nodes[2 * count + i], inner[i]);
        SwapOrDrop(&status, nodes[count + i], outer[i]);
    }
    return status;
}

}  // namespace

CompilerStatus InstructionCombiner::ReassociateChains(Slots* s) {
    Reassociation rule(this, s);
    return rule.Run();
}
