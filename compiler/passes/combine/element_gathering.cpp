// Element gathering: up to eight uniform instructions of one operation that
// read elements 0-7 of one register become one SIMD-8 instruction over the
// whole register, whose element k later readers take in place of the k-th
// single result.
#include <algorithm>
#include <vector>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/combine/instruction_combiner.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint8_t kStrictFlag = kOperandImmediate;  // on a destination
constexpr uint32_t kSlots = 8;

struct GatherState {
    IRInstruction* slots[kSlots] = {};
    uint32_t members = 1;
    std::vector<uint32_t> sourceFormats;
    uint32_t destinationFormat = 0;
    bool strict = false;
};

uint32_t RegisterSum(const IRInstruction* i, bool sources) {
    uint32_t sum = 0;
    if (sources) {
        for (uint32_t s = 0; s < i->AllSourceCount(); ++s) sum += i->Source(s).registerCount;
    } else {
        for (uint32_t d = 0; d < i->AllDestinationCount(); ++d)
            sum += i->Destination(d).registerCount;
    }
    return sum;
}

bool GatherSourcesMatch(const IRInstruction* seed, const IRInstruction* candidate, uint32_t s,
                        bool gathered) {
    const IROperand& a = seed->Source(s);
    const IROperand& b = candidate->Source(s);
    if (a.IsNegated() != b.IsNegated() || a.IsAbsolute() != b.IsAbsolute() ||
        (a.registerCount == 0) != (b.registerCount == 0))
        return false;
    if (a.registerCount != 0 && a.value != b.value) return false;
    if (a.IsImmediate()) return b.IsImmediate() && b.value == a.value;
    if (!a.IsScalar()) return true;
    if (!b.IsScalar()) return false;
    return gathered || a.subRegister == b.subRegister;
}

// Seeds a group on source `source` of i: stores i in the slot of the
// element it reads.
bool FindGatherSeed(IRInstruction* i, uint32_t source, IRInstruction** slots) {
    const IROperand& o = i->Source(source);
    if (!o.IsScalar()) return false;
    if (i->simdWidth != 8 && i->simdWidth != 16 && i->simdWidth != 32) return false;
    if ((i->flags & 0x10) != 0 || i->HasImplicitDestinationRead() != 0) return false;
    if (i->kindId != 16 || i->extraDestinationCount != 0 || i->destinationCount != 1 ||
        i->Destination(0).registerCount != i->simdWidth / 8)
        return false;
    if (i->extraSourceCount != 0) return false;
    for (uint32_t s = 0; s < i->sourceCount; ++s)
        if ((i->Source(s).flags & (kOperandScalar | kOperandImmediate)) == 0) return false;
    if (o.subRegister >= kSlots) return false;
    slots[o.subRegister] = i;
    return true;
}

bool TryAddGatherCandidate(IRInstruction* seed, IRInstruction* c, uint32_t i, GatherState* g) {
    if (c == seed) return true;
    if (c->simdWidth != seed->simdWidth || c->kindId != seed->kindId ||
        ((c->flags ^ seed->flags) & 0x3F) != 0 || c->channelGroup != seed->channelGroup ||
        c->HasImplicitDestinationRead() != seed->HasImplicitDestinationRead() ||
        c->extraDestinationCount != seed->extraDestinationCount ||
        c->destinationCount != seed->destinationCount ||
        RegisterSum(c, false) != RegisterSum(seed, false) || c->destinationCount == 0 ||
        c->Destination(0).registerCount != seed->Destination(0).registerCount ||
        c->Destination(0).IsSaturated() != seed->Destination(0).IsSaturated() ||
        c->extraSourceCount != seed->extraSourceCount || c->sourceCount != seed->sourceCount ||
        RegisterSum(c, true) != RegisterSum(seed, true) || c->opcode != seed->opcode ||
        c->sourceCount == 0)
        return false;
    for (uint32_t s = 0; s < c->sourceCount; ++s)
        if (!GatherSourcesMatch(seed, c, s, s == i)) return false;
    const uint32_t element = c->Source(i).subRegister;
    if (element >= kSlots || g->slots[element] != nullptr) return false;
    if (RegisterSum(c, false) != 0) {
        const IROperand& destination = c->Destination(0);
        if (g->strict && g->destinationFormat < destination.Packing()) return false;
        g->destinationFormat = std::min<uint32_t>(g->destinationFormat, destination.Packing());
        g->strict = (destination.flags & kStrictFlag) != 0;
    }
    const uint32_t regular = c->FirstTiedSource();
    if (g->sourceFormats.size() < regular) g->sourceFormats.resize(regular, 0);
    for (uint32_t s = 0; s < regular; ++s)
        g->sourceFormats[s] = std::min<uint32_t>(g->sourceFormats[s], c->Source(s).Packing());
    g->slots[element] = c;
    ++g->members;
    return true;
}

// Makes every non-tied read of old in user a read of element k of fresh.
void RedirectSourceToElement(IRInstruction* user, uint32_t old, uint32_t fresh, uint32_t k) {
    const bool readsOld = user->ReadsOldDestinationValue();
    for (uint32_t s = 0; s < user->AllSourceCount(); ++s) {
        const IROperand& o = user->Source(s);
        if (o.registerCount == 0 || o.IsImmediate() || o.value != old) continue;
        if (readsOld) {
            bool tied = false;
            for (uint32_t d = 0; d < user->AllDestinationCount() && !tied; ++d) {
                for (uint32_t r = 0; r < user->Destination(d).registerCount && !tied; ++r) {
                    uint32_t source = 0, offset = 0;
                    if (user->FindTiedSource(d, r, &source, &offset) != 0 && source == s)
                        tied = true;
                }
            }
            if (tied) continue;
        }
        user->SetSourceRegister(s, fresh, static_cast<uint8_t>(k));
    }
}

CompilerStatus BuildGatheredInstruction(InstructionCombiner* pass, IRInstruction* seed, uint32_t i,
                                        const GatherState& g, uint32_t fresh, IRInstruction** out) {
    IRInstruction* n = nullptr;
    const CompilerStatus status =
        CreateKind16Instruction(pass->arena, seed->opcode, 8, 1, 0, &n, pass->platform);
    if (!StatusSucceeded(status)) return status;
    n->flags = static_cast<uint8_t>(seed->flags | kVisitedFlag);
    n->kindScratchWord = ~0u;
    for (uint32_t d = 0; d < n->AllDestinationCount(); ++d) {
        IROperand& destination = n->Destination(d);
        destination.subRegister =
            static_cast<uint8_t>((destination.subRegister & ~kOperandSaturate) |
                                 (seed->Destination(0).subRegister & kOperandSaturate));
        destination.SetPacking(static_cast<uint8_t>(g.destinationFormat));
        destination.flags = static_cast<uint8_t>(g.strict ? destination.flags | kStrictFlag
                                                          : destination.flags & ~kStrictFlag);
    }
    n->Destination(0).value = fresh;
    const uint32_t regular = std::min<uint32_t>(seed->FirstTiedSource(), n->sourceCount);
    for (uint32_t s = 0; s < regular; ++s) {
        const IROperand& from = seed->Source(s);
        IROperand& to = n->Source(s);
        if (from.IsImmediate()) {
            to.registerCount = 0;
            to.flags = static_cast<uint8_t>((to.flags & ~(kOperandAbsolute | kOperandNegate |
                                                          kOperandScalar | kOperandReplicated)) |
                                            kOperandImmediate);
        }
        to.SetPacking(static_cast<uint8_t>(s < g.sourceFormats.size() ? g.sourceFormats[s] : 0));
        to.flags = static_cast<uint8_t>((to.flags & ~(kOperandAbsolute | kOperandNegate)) |
                                        (from.flags & (kOperandAbsolute | kOperandNegate)));
        if (from.IsScalar()) n->SetSourceRegister(s, from.value, from.subRegister);
        to.value = from.value;
    }
    IROperand& gathered = n->Source(i);
    gathered.flags = static_cast<uint8_t>(gathered.flags & ~kOperandScalar);
    gathered.subRegister = 0;
    *out = n;
    return status;
}

CompilerStatus GatherElementGroup(InstructionCombiner* pass, InstructionCombiner::Slots* s,
                                  uint32_t i, GatherState* g) {
    IRInstruction* seed = s->instruction;
    IRUseDefTable* table = pass->useDefTable;
    g->sourceFormats.assign(seed->FirstTiedSource(), 0);
    for (uint32_t k = 0; k < g->sourceFormats.size(); ++k)
        g->sourceFormats[k] = seed->Source(k).Packing();
    g->destinationFormat = seed->Destination(0).Packing();
    g->strict = (seed->Destination(0).flags & kStrictFlag) != 0;

    const uint32_t gatheredRegister = seed->Source(i).value;
    bool emptyEntry = false;
    for (uint32_t k = 0; k < table->CountUses(gatheredRegister); ++k) {
        IRInstruction* user = table->GetUse(gatheredRegister, k);
        if (user == nullptr) {
            emptyEntry = true;
            continue;
        }
        if (user->block == seed->block) TryAddGatherCandidate(seed, user, i, g);
    }
    if (g->members < 2) return emptyEntry ? kStatusFailed : kStatusOk;

    ++pass->changeCount;
    const uint32_t fresh = TakeFreshRegister(pass->registerLayout, 1);
    for (uint32_t k = 0; k < kSlots; ++k) {
        IRInstruction* member = g->slots[k];
        if (member == nullptr) continue;
        const uint32_t result = member->Destination(0).value;
        std::vector<IRInstruction*> users;
        for (uint32_t u = 0; u < table->CountUses(result); ++u)
            users.push_back(table->GetUse(result, u));
        for (IRInstruction* user : users) {
            if (user == nullptr || !user->IsNonCopyInstruction()) continue;
            user->UnregisterFromUseDefTable(table);
            RedirectSourceToElement(user, result, fresh, k);
            user->RegisterInUseDefTable(table);
        }
        pass->gathered.insert(member);
    }
    IRInstruction* built = nullptr;
    CompilerStatus status = BuildGatheredInstruction(pass, seed, i, *g, fresh, &built);
    if (!StatusSucceeded(status)) return status;
    IRPosition at = s->position;
    for (IRPosition n = s->position; n != s->block->End(); n = n->previous) {
        for (IRInstruction* member : g->slots)
            if (member != nullptr && n->instruction == member) at = n;
        if (n == s->block->Begin()) break;
    }
    built->block = s->block;
    // The insertion enters the new instruction in the use-def table.
    status = s->block->InsertInstructionBefore(at, built);
    return StatusSucceeded(status) ? status : kStatusOutOfMemory;
}

}  // namespace

CompilerStatus InstructionCombiner::GatherElementOperations(Slots* s) {
    IRInstruction* x = s->instruction;
    if (x->sourceCount == 0) return kStatusOk;
    CompilerStatus status = kStatusOk;
    for (uint32_t i = 0; i < x->sourceCount; ++i) {
        if (gathered.count(x) != 0) return status;
        GatherState g;
        if (!FindGatherSeed(x, i, g.slots)) continue;
        Slots copy = *s;
        status = GatherElementGroup(this, &copy, i, &g);
    }
    return status;
}
