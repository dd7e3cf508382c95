#include "compiler/passes/surface_read_coalescing_pass.h"

#include <utility>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/chunked_stack.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint32_t kTagMade = UINT32_MAX;
constexpr uint8_t kFlagBit4 = 0x10;
constexpr uint8_t kFlagBit5 = 0x20;

uint32_t Lowest(uint32_t mask) {
    return static_cast<uint32_t>(__builtin_ctz(mask));
}
uint32_t Highest(uint32_t mask) {
    return 31 - static_cast<uint32_t>(__builtin_clz(mask));
}

void MakeImmediate(IROperand* o, uint32_t value) {
    o->value = value;
    o->registerCount = 0;
    o->subRegister = 0;
    o->flags = kOperandImmediate;
}

void MakeRegister(IROperand* o, uint32_t r, uint8_t count) {
    o->value = r;
    o->registerCount = count != 0 ? count : 1;
    o->subRegister = 0;
    o->flags =
        static_cast<uint8_t>(o->flags & ~(kOperandImmediate | kOperandAbsolute | kOperandNegate));
}

}  // namespace

CompilerStatus SurfaceReadCoalescingPass::CollectCandidates(IRBlock* block,
                                                            std::vector<CoalescingCandidate>* out) {
    for (IRPosition p = block->Begin(); p != block->End(); p = p->next) {
        IRInstruction* i = p->instruction;
        if (i->kindId != 24 || !i->HasMessageParamB() || i->kindScratchWord != 0) continue;
        const uint32_t op = i->opcode;
        const bool indexed = op == 445 || op == 446;
        if (!(op == 442 || op == 443 || indexed)) continue;
        auto* read = static_cast<Kind24Instruction*>(i);
        // A surface chosen per lane, or an element index that may differ
        // between lanes, gives no read every lane shares.
        if (read->HasIndexSource() || i->sourceCount < (indexed ? 2u : 1u)) continue;
        const IROperand& offsetSource = i->Source(indexed ? 1 : 0);
        if (!offsetSource.IsImmediate()) continue;
        if (indexed && !i->Source(0).IsImmediate() && !i->Source(0).IsScalar()) continue;
        const uint32_t w = i->simdWidth;
        if (w != 8 && w != 16) continue;
        const int64_t d = static_cast<int32_t>(offsetSource.value);
        if (d < 0) continue;
        const uint32_t mask = read->GetResourceSlot() & 0xF;
        int64_t first = d, last = d;
        if (d % 16 != 0 && mask != 0) {
            first = d + 4 * Lowest(mask);
            last = d + 4 * Highest(mask);
            if (first / (16 * w) != last / (16 * w)) continue;
        }
        const uint32_t k = static_cast<uint32_t>(first / (16 * w));
        CoalescingCandidate c;
        c.block = block;
        c.read = i;
        c.width = static_cast<uint8_t>(w);
        c.surface = i->GetSurfaceIndex();
        c.base = w * k;
        if (indexed) {
            c.component = i->Source(0).value;
            c.componentImmediate = i->Source(0).IsImmediate() ? 1 : 0;
        }
        c.parameterB = i->GetMessageParamB();
        c.opcode = op;
        c.quarters = 1u << (last / (4 * w) - 4 * k) | 1u << (first / (4 * w) - 4 * k);
        c.channelGroup = i->channelGroup;
        c.offset = static_cast<int32_t>(d);
        out->push_back(c);
    }
    return kStatusOk;
}

CompilerStatus SurfaceReadCoalescingPass::GroupCandidates(ControlFlowGraph* graph,
                                                          std::vector<CoalescingGroup>* groups) {
    if (graph->entry == nullptr) return kStatusOk;
    std::vector<CoalescingGroup> active;
    ChunkedPointerStack<IRBlock> blocks;
    ChunkedValueStack pending, opened;
    const auto enter = [&](IRBlock* block) {
        std::vector<CoalescingCandidate> found;
        CompilerStatus status = CollectCandidates(block, &found);
        if (!StatusSucceeded(status)) return status;
        uint32_t count = 0;
        for (const CoalescingCandidate& c : found) {
            bool joined = false;
            for (CoalescingGroup& g : active)
                if (g.key.SameKey(c)) {
                    g.members.push_back(c);
                    g.quarters |= c.quarters;
                    joined = true;
                    break;
                }
            if (!joined) {
                active.push_back(CoalescingGroup{c, c.quarters, {c}});
                ++count;
            }
        }
        if (!blocks.Push(block) || !pending.Push(block->dominatorChildren.count) ||
            !opened.Push(count))
            return kStatusOutOfMemory;
        return kStatusOk;
    };
    CompilerStatus status = kStatusOk;
    try {
        status = enter(graph->entry);
        while (StatusSucceeded(status) && !blocks.Empty()) {
            IRBlock* top = blocks.Top();
            const uint32_t left = pending.Pop();
            if (left != 0) {
                if (!pending.Push(left - 1)) return kStatusOutOfMemory;
                status = enter(top->dominatorChildren.data[left - 1]);
                continue;
            }
            // Leaving the block: its groups close, the latest first.
            for (uint32_t n = opened.Pop(); n-- > 0;) {
                groups->push_back(std::move(active.back()));
                active.pop_back();
            }
            blocks.Pop();
        }
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    return status;
}

CompilerStatus SurfaceReadCoalescingPass::SplitDestination(IRInstruction* x, IRInstruction* before,
                                                           IRBlock* block, IRInstruction** out,
                                                           uint32_t k) {
    *out = nullptr;
    const IROperand& d = x->Destination(k);
    IRInstruction* s = nullptr;
    CompilerStatus status =
        CreateKind2Instruction(arena, 49, x->simdWidth, d.registerCount, 1, &s, platform);
    if (!StatusSucceeded(status)) return status;
    s->flags = static_cast<uint8_t>((s->flags & ~kFlagBit5) | (x->flags & kFlagBit5));
    s->Source(0).value = d.value;
    s->Source(0).SetPacking(d.Packing());
    for (uint32_t i = 0; i < s->destinationCount; ++i) {
        IROperand& o = s->Destination(i);
        o.value = TakeFreshRegister(registerLayout, o.registerCount != 0 ? o.registerCount : 1);
        o.channel = kFullWriteMask;
        o.SetPacking(d.Packing());
        o.flags = static_cast<uint8_t>((o.flags & ~kFlagBit4) | (d.flags & kFlagBit4));
    }
    *out = s;
    return block->InsertInstructionBefore(PositionOf(block, before), s);
}

CompilerStatus SurfaceReadCoalescingPass::RenameRegisters(
    const std::vector<std::pair<uint32_t, uint32_t>>& map) {
    for (const auto& [from, to] : map) {
        std::vector<IRInstruction*> readers;
        for (uint32_t k = 0; k < UseCount(from); ++k) readers.push_back(UseAt(from, k));
        for (IRInstruction* u : readers) {
            if (u == nullptr) return kStatusFailed;
            CompilerStatus status = u->UnregisterFromUseDefTable(useDefTable);
            if (!StatusSucceeded(status)) return status;
            for (uint32_t s = 0; s < u->sourceCount; ++s) {
                IROperand& o = u->Source(s);
                if (o.registerCount != 0 && !o.IsImmediate() && o.value == from) o.value = to;
            }
            status = u->RegisterInUseDefTable(useDefTable);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

bool SurfaceReadCoalescingPass::MapResult(IRInstruction* read, const std::vector<uint32_t>& fresh,
                                          uint32_t perComponent, IRInstruction** split,
                                          std::vector<std::pair<uint32_t, uint32_t>>* map) {
    // The split's present destinations pair with the enabled components in
    // order, as the copies do: a split of a read of fewer channels has no
    // registers for the channels it does not read.
    const IROperand& result = read->Destination(0);
    const uint32_t d = result.value;
    IRInstruction* u = UseCount(d) == 1 ? UseAt(d, 0) : nullptr;
    if (u != nullptr && !(u->kindId == 2 && u->opcode == 49)) u = nullptr;
    *split = u;
    if (u != nullptr) {
        uint32_t j = 0;
        for (uint32_t k = 0; j < fresh.size() && k < u->destinationCount; ++k)
            if (u->Destination(k).registerCount != 0)
                map->emplace_back(u->Destination(k).value, fresh[j++]);
        return false;
    }
    // A result read whole, not through a split, keeps its register: a gather
    // of the component copies defines it, so that a reader of several
    // registers reads one value rather than the first of separately numbered
    // copies.
    if (fresh.size() > 1 && result.registerCount == fresh.size() * perComponent) return true;
    if (!fresh.empty()) map->emplace_back(d, fresh[0]);
    return false;
}

CompilerStatus SurfaceReadCoalescingPass::GatherCopies(
    IRBlock* block, IRInstructionListNode* before, const IROperand& result,
    const std::vector<uint32_t>& fresh, uint32_t perComponent, const IRInstruction* read) {
    IRInstruction* join = nullptr;
    CompilerStatus status = CreateKind1Instruction(arena, 47, read->simdWidth, perComponent,
                                                   result.registerCount, &join, platform);
    if (!StatusSucceeded(status)) return status;
    if (join->sourceCount != fresh.size() || join->destinationCount == 0) {
        ReleaseInstructionReference(&join);
        return kStatusFailed;
    }
    join->channelGroup = 0;
    join->flags |= read->flags & kInstructionAllChannels;
    for (uint32_t k = 0; k < fresh.size(); ++k) {
        MakeRegister(&join->Source(k), fresh[k], static_cast<uint8_t>(perComponent));
        join->Source(k).channel = kIdentitySwizzle;
    }
    join->Destination(0) = result;
    return block->InsertInstructionBefore(before, join);
}

CompilerStatus SurfaceReadCoalescingPass::NarrowRead(IRBlock* block, IRInstruction* read) {
    auto* wide = static_cast<Kind24Instruction*>(read);
    const uint32_t perComponent = read->simdWidth / 8;
    IRInstruction* made = nullptr;
    CompilerStatus status = CreateKind24Instruction(arena, read->opcode, 8, 1, 0,
                                                    wide->GetProgramType(), platform, &made);
    if (!StatusSucceeded(status)) return status;
    auto* n = static_cast<Kind24Instruction*>(made);
    if (n->sourceCount != read->sourceCount || n->destinationCount == 0) {
        ReleaseInstructionReference(&made);
        return kStatusOk;
    }
    for (uint32_t i = 0; i < read->sourceCount; ++i) {
        const IROperand& o = read->Source(i);
        if (o.IsImmediate()) {
            MakeImmediate(&n->Source(i), o.value);
            continue;
        }
        IRInstruction* q = useDefTable->GetDefiningInstruction(o.value);
        if (q != nullptr && (q->opcode == 27 || q->opcode == 28) && q->sourceCount != 0) {
            n->Source(i) = q->Source(0);
        } else {
            n->Source(i) = o;
            n->Source(i).registerCount = 1;
            n->Source(i).subRegister = 0;
        }
        if (q != nullptr) {
            status = q->MarkTransitiveProducers(useDefTable);
            if (!StatusSucceeded(status)) {
                ReleaseInstructionReference(&made);
                return status;
            }
        }
    }
    n->flags = static_cast<uint8_t>(read->flags | kFlagBit5);
    n->SetResourceClass(read->GetMessageParamA());
    n->SetBoundedCount(read->GetSurfaceIndex());
    const uint32_t mask = wide->GetResourceSlot() & 0xF;
    n->SetResourceSlot(mask);
    n->kindScratchWord = read->kindScratchWord;
    n->SetMessageParamB(read->GetMessageParamB());
    n->channelGroup = read->channelGroup;
    IROperand& response = n->Destination(0);
    uint32_t count = response.registerCount;
    for (uint32_t c = 0; c < 4 && c < response.registerCount; ++c)
        if (((mask >> c) & 1) == 0) --count;
    response.registerCount = static_cast<uint8_t>(count);
    if (count != 0) response.value = TakeFreshRegister(registerLayout, count);
    response.channel = kFullWriteMask;
    if (n->destinationCount > 1) {
        IROperand& fixed = n->Destination(1);
        fixed.value =
            TakeFreshRegister(registerLayout, fixed.registerCount != 0 ? fixed.registerCount : 1);
    }
    status = block->InsertInstructionBefore(PositionOf(block, read), made);
    if (!StatusSucceeded(status)) return status;
    IRInstruction* split = nullptr;
    if (count > 1) {
        status = SplitDestination(made, read, block, &split, 0);
        if (!StatusSucceeded(status)) return status;
    }
    std::vector<uint32_t> fresh;
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c) & 1) fresh.push_back(TakeFreshRegister(registerLayout, perComponent));
    IRInstruction* u = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> map;
    const bool gather = MapResult(read, fresh, perComponent, &u, &map);
    const IROperand result = read->Destination(0);
    const IRPosition after = PositionOf(block, read)->next;
    // Each component's wide copy spreads lane 0 of the narrow result.
    for (uint32_t k = 0; k < fresh.size(); ++k) {
        IRInstruction* copy = nullptr;
        status = CreateKind0Instruction(arena, 28, read->simdWidth,
                                        static_cast<uint8_t>(perComponent), &copy, platform);
        if (!StatusSucceeded(status)) return status;
        copy->channelGroup = 0;
        // The copies of a read of all channels (one that an address of a
        // one-channel read takes) write all channels too.
        copy->flags |= read->flags & kInstructionAllChannels;
        copy->Destination(0).value = fresh[k];
        copy->Destination(0).registerCount = static_cast<uint8_t>(perComponent);
        copy->Destination(0).channel = kFullWriteMask;
        IROperand& source = copy->Source(0);
        const bool fromSplit = split != nullptr && k < split->destinationCount;
        MakeRegister(&source, fromSplit ? split->Destination(k).value : response.value, 1);
        source.channel = kIdentitySwizzle;
        source.subRegister = 0;
        status = block->InsertInstructionBefore(PositionOf(block, read)->next, copy);
        if (!StatusSucceeded(status)) return status;
        ++resultCount;
    }
    status = RenameRegisters(map);
    if (!StatusSucceeded(status)) return status;
    if (u != nullptr && u->block != nullptr) {
        status = u->block->EraseInstruction(PositionOf(u->block, u));
        if (!StatusSucceeded(status)) return status;
    }
    ++changeCount;
    status = block->EraseInstruction(PositionOf(block, read));
    if (!StatusSucceeded(status) || !gather) return status;
    return GatherCopies(block, after, result, fresh, perComponent, read);
}

CompilerStatus SurfaceReadCoalescingPass::NarrowBlockReads(IRBlock* block) {
    std::vector<IRInstruction*> reads;
    for (IRPosition p = block->Begin(); p != block->End(); p = p->next) {
        IRInstruction* i = p->instruction;
        if (i->kindId != 24 || !i->HasMessageParamB() || i->simdWidth <= 8 ||
            i->kindScratchWord != 0 || i->HasSideEffects() || i->destinationCount == 0)
            continue;
        // Only a read whose sources every lane shares returns one value in
        // every lane: immediates and registers read as one element.
        bool shared = !static_cast<Kind24Instruction*>(i)->HasIndexSource();
        for (uint32_t s = 0; s < i->sourceCount && shared; ++s)
            shared = i->Source(s).IsImmediate() || i->Source(s).IsScalar();
        if (shared) reads.push_back(i);
    }
    for (IRInstruction* read : reads) {
        const CompilerStatus status = NarrowRead(block, read);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus SurfaceReadCoalescingPass::MergeGroup(CoalescingGroup& g) {
    if (g.members.size() < 2) return kStatusOk;
    const uint32_t w = g.key.width;
    uint32_t mask = g.quarters;
    uint32_t base = g.key.base;
    while ((mask & 1) == 0 && mask != 0) {
        mask >>= 1;
        base += w / 4;
    }
    // A hole in the quarters would leave quarters past it unread.
    if (mask != 0x1 && mask != 0x3 && mask != 0x7 && mask != 0xF) return kStatusOk;
    const uint32_t n = 1 + static_cast<uint32_t>(__builtin_popcount(mask & 0xE));
    const uint32_t perComponent = w / 8;
    IRInstruction* f = g.members.front().read;
    IRBlock* block = g.members.front().block;

    // Lane L reads n consecutive words from 16 x base + 4nL.
    uint32_t halves[2] = {0, 0};
    CompilerStatus status = kStatusOk;
    for (uint32_t h = 0; h < w / 8; ++h) {
        IRInstruction* v = nullptr;
        status = CreateKind16Instruction(arena, 628, 8, 8, 0, &v, platform);
        if (!StatusSucceeded(status)) return status;
        if (v->sourceCount < 8 || v->destinationCount == 0) {
            ReleaseInstructionReference(&v);
            return kStatusFailed;
        }
        v->flags |= kFlagBit5;
        v->channelGroup = 0;
        v->kindScratchWord = kTagMade;
        for (uint32_t j = 0; j < 8; ++j)
            MakeImmediate(&v->Source(j), 4 * (4 * base + (8 * h + j) * n));
        v->Destination(0).value = TakeFreshRegister(registerLayout, 1);
        v->Destination(0).channel = kFullWriteMask;
        halves[h] = v->Destination(0).value;
        status = block->InsertInstructionBefore(PositionOf(block, f), v);
        if (!StatusSucceeded(status)) return status;
    }
    uint32_t address = halves[0];
    if (w == 16) {
        IRInstruction* join = nullptr;
        status = CreateKind1Instruction(arena, 46, 16, 1, 2, &join, platform);
        if (!StatusSucceeded(status)) return status;
        if (join->sourceCount < 2 || join->destinationCount == 0) {
            ReleaseInstructionReference(&join);
            return kStatusFailed;
        }
        join->flags |= kFlagBit5;
        join->channelGroup = 0;
        join->kindScratchWord = kTagMade;
        for (uint32_t h = 0; h < 2; ++h) MakeRegister(&join->Source(h), halves[h], 1);
        IROperand& joined = join->Destination(0);
        joined.value =
            TakeFreshRegister(registerLayout, joined.registerCount != 0 ? joined.registerCount : 2);
        // Written whole: with no write mask the liveness of a program of
        // several blocks would take the address for dead.
        joined.channel = kFullWriteMask;
        address = joined.value;
        status = block->InsertInstructionBefore(PositionOf(block, f), join);
        if (!StatusSucceeded(status)) return status;
    }

    IRInstruction* made = nullptr;
    auto* first = static_cast<Kind24Instruction*>(f);
    status = CreateKind24Instruction(arena, g.key.opcode, static_cast<uint8_t>(w), perComponent, 0,
                                     first->GetProgramType(), platform, &made);
    if (!StatusSucceeded(status)) return status;
    auto* m = static_cast<Kind24Instruction*>(made);
    for (uint32_t s = 0; s < m->sourceCount; ++s)
        MakeRegister(&m->Source(s), 0, m->Source(s).registerCount);
    const bool indexed = g.key.opcode == 445 || g.key.opcode == 446;
    if (indexed) {
        m->Source(0) = f->Source(0);
        if (!f->Source(0).IsImmediate()) {
            IRInstruction* definition = useDefTable->GetDefiningInstruction(f->Source(0).value);
            if (definition != nullptr && (definition->opcode == 27 || definition->opcode == 28) &&
                definition->sourceCount != 0)
                m->Source(0) = definition->Source(0);
            if (definition != nullptr) {
                status = definition->MarkTransitiveProducers(useDefTable);
                if (!StatusSucceeded(status)) {
                    ReleaseInstructionReference(&made);
                    return status;
                }
            }
        }
        MakeRegister(&m->Source(1), address, static_cast<uint8_t>(perComponent));
    } else {
        MakeRegister(&m->Source(0), address, static_cast<uint8_t>(perComponent));
    }
    m->flags = static_cast<uint8_t>((f->flags & ~kFlagBit4) | kFlagBit5);
    m->SetResourceClass(f->GetMessageParamA());
    m->SetBoundedCount(f->GetSurfaceIndex());
    m->kindScratchWord = kTagMade;
    m->SetMessageParamB(f->GetMessageParamB());
    m->channelGroup = f->channelGroup;
    m->SetResourceSlot(mask);
    IROperand& response = m->Destination(0);
    response.registerCount = static_cast<uint8_t>(n * perComponent);
    response.value = TakeFreshRegister(registerLayout, response.registerCount);
    response.channel = kFullWriteMask;
    if (m->destinationCount > 1) {
        IROperand& fixed = m->Destination(1);
        fixed.value =
            TakeFreshRegister(registerLayout, fixed.registerCount != 0 ? fixed.registerCount : 1);
    }
    status = block->InsertInstructionBefore(PositionOf(block, f), made);
    if (!StatusSucceeded(status)) return status;
    IRInstruction* split = nullptr;
    if (response.registerCount > 1) {
        status = SplitDestination(made, f, block, &split, 0);
        if (!StatusSucceeded(status)) return status;
    }

    for (const CoalescingCandidate& x : g.members) {
        IRInstruction* read = x.read;
        const uint32_t components = static_cast<Kind24Instruction*>(read)->GetResourceSlot() & 0xF;
        std::vector<uint32_t> fresh;
        for (uint32_t i = 0; i < 4; ++i)
            if ((components >> i) & 1)
                fresh.push_back(TakeFreshRegister(registerLayout, perComponent));
        IRInstruction* u = nullptr;
        std::vector<std::pair<uint32_t, uint32_t>> map;
        const bool gather = MapResult(read, fresh, perComponent, &u, &map);
        const IROperand result = read->Destination(0);
        uint32_t j = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            if (((components >> i) & 1) == 0) continue;
            const uint32_t o = static_cast<uint32_t>(x.offset) - 16 * base + 4 * i;
            uint32_t q = o / (4 * n);
            const uint32_t r = (o % (4 * n)) / 4;
            uint32_t s = r * (w / 8);
            if (q >= 8) {
                s += 1 + (q - 8) / 8;
                q %= 8;
            }
            IRInstruction* copy = nullptr;
            status = CreateKind0Instruction(arena, 28, read->simdWidth,
                                            static_cast<uint8_t>(perComponent), &copy, platform);
            if (!StatusSucceeded(status)) return status;
            copy->channelGroup = 0;
            copy->flags |= read->flags & kInstructionAllChannels;
            copy->Destination(0).value = fresh[j++];
            copy->Destination(0).registerCount = static_cast<uint8_t>(perComponent);
            copy->Destination(0).channel = kFullWriteMask;
            IROperand& source = copy->Source(0);
            MakeRegister(&source, split != nullptr ? split->Destination(s).value : response.value,
                         1);
            source.channel = kIdentitySwizzle;
            source.subRegister = static_cast<uint8_t>(q);
            status = x.block->InsertInstructionBefore(PositionOf(x.block, read), copy);
            if (!StatusSucceeded(status)) return status;
            ++resultCount;
        }
        status = RenameRegisters(map);
        if (!StatusSucceeded(status)) return status;
        if (u != nullptr && u->block != nullptr) {
            status = u->block->EraseInstruction(PositionOf(u->block, u));
            if (!StatusSucceeded(status)) return status;
        }
        const IRPosition after = PositionOf(x.block, read)->next;
        status = x.block->EraseInstruction(PositionOf(x.block, read));
        if (!StatusSucceeded(status)) return status;
        if (gather) {
            status = GatherCopies(x.block, after, result, fresh, perComponent, read);
            if (!StatusSucceeded(status)) return status;
        }
        ++changeCount;
    }
    return kStatusOk;
}

CompilerStatus SurfaceReadCoalescingPass::MergeGroups(std::vector<CoalescingGroup>* groups) {
    CompilerStatus status = kStatusOk;
    for (CoalescingGroup& g : *groups) {
        status = MergeGroup(g);
        if (!StatusSucceeded(status)) break;
    }
    groups->clear();
    return status;
}

CompilerStatus SurfaceReadCoalescingPass::Run() {
    resultCount = 0;
    return VisitGraphs([this](ControlFlowGraph* graph) {
        std::vector<CoalescingGroup> groups;
        CompilerStatus status = GroupCandidates(graph, &groups);
        if (StatusSucceeded(status)) status = MergeGroups(&groups);
        for (uint32_t b = graph->BlockCount(); b-- > 0 && StatusSucceeded(status);)
            if (graph->Block(b) != nullptr) status = NarrowBlockReads(graph->Block(b));
        return status;
    });
}

CompilerStatus CreateSurfaceReadCoalescingPass(IRProgram* program,
                                               SurfaceReadCoalescingPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseSurfaceReadCoalescingPass(SurfaceReadCoalescingPass** holder) {
    ReleaseBackEndPass(holder);
}
