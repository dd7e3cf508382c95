#include "compiler/passes/texel_fetch_merging_pass.h"

#include <algorithm>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/passes/pass_fields.h"
#include "compiler/translate/il_translator.h"

namespace {

bool IsPlainMove(const IRInstruction* i) {
    return i->opcode == 18 || i->opcode == 19;
}

// The channel every select of the source names, or 0 when they differ.
uint32_t CommonSelect(const IROperand& o) {
    const uint32_t c = o.Select(0);
    for (uint32_t k = 1; k < 4; ++k)
        if (o.Select(k) != c) return 0;
    return c;
}

uint8_t Replicated(uint32_t c) {
    return static_cast<uint8_t>(c * 0x55);
}

}  // namespace

uint32_t TexelFetchMergingPass::TraceRegisterBack(IRBlock* block, uint32_t r, uint32_t c,
                                                  IRPosition position) {
    for (IRPosition p = position->previous; p != block->End(); p = p->previous) {
        IRInstruction* i = p->instruction;
        for (uint32_t d = 0; d < i->destinationCount; ++d) {
            const IROperand& o = i->Destination(d);
            if (o.registerCount == 0 || r < o.value || r >= o.value + o.registerCount) continue;
            const uint32_t k = r - o.value;
            if (((o.channel >> c) & 1) != 0) {
                if (!IsPlainMove(i) || d >= i->sourceCount || i->Source(d).IsImmediate()) return r;
                r = i->Source(d).value + k;
            } else {
                const uint32_t t = i->FirstTiedSource() + d;
                if (d >= i->tiedSourceCount || t >= i->sourceCount) return r;
                const IROperand& tied = i->Source(t);
                if (tied.IsImmediate() || tied.registerCount == 0 || ((tied.channel >> c) & 1) == 0)
                    return r;
                r = tied.value + k;
            }
            break;
        }
    }
    return r;
}

void TexelFetchMergingPass::TraceFetchCoordinate(IRBlock* block, IRInstruction* fetch,
                                                 uint32_t* reg, uint32_t* component,
                                                 int32_t* offset) {
    uint32_t r = fetch->Source(0).value;
    uint32_t c = CommonSelect(fetch->Source(0));
    int32_t added = 0;
    IRPosition at = PositionOf(block, fetch);
    for (IRPosition p = at->previous; p != block->End(); p = p->previous) {
        IRInstruction* i = p->instruction;
        bool matched = false, ended = false;
        for (uint32_t d = 0; d < i->destinationCount && !matched; ++d) {
            const IROperand& o = i->Destination(d);
            if (o.registerCount != 1 || o.value != r) continue;
            matched = true;
            if (((o.channel >> c) & 1) == 0) {
                // The channel passes through the tied source.
                const uint32_t t = i->FirstTiedSource() + d;
                if (d < i->tiedSourceCount && t < i->sourceCount && !i->Source(t).IsImmediate() &&
                    i->Source(t).registerCount != 0 && ((i->Source(t).channel >> c) & 1) != 0)
                    r = i->Source(t).value;
                else
                    ended = true;
                continue;
            }
            const IROperand& s0 = i->Source(0);
            const bool plain =
                i->sourceCount != 0 && !s0.IsImmediate() && !s0.IsAbsolute() && !s0.IsNegated();
            if (i->kindId == 8 && i->HasImplicitDestinationRead() == 0) {
                if (i->opcode == 131 && plain) {
                    r = s0.value;
                    c = s0.Select(c);
                } else if (i->opcode == 152 && plain && i->sourceCount > 1 &&
                           i->Source(1).IsImmediate()) {
                    // Register plus constant: the constant is the offset,
                    // the register is followed further back.
                    added += static_cast<int32_t>(i->Source(1).value);
                    c = s0.Select(c);
                    r = TraceRegisterBack(block, s0.value, c, p);
                    ended = true;
                } else {
                    ended = true;
                }
            } else if (IsPlainMove(i) && d < i->sourceCount && !i->Source(d).IsImmediate()) {
                r = i->Source(d).value;
            } else {
                ended = true;
            }
        }
        if (ended) break;
        if (matched) at = p;
    }
    *reg = r;
    *component = c;
    *offset = added;
}

CompilerStatus TexelFetchMergingPass::MergeChunk(IRBlock* block, const FetchGroup& g, size_t h,
                                                 size_t e) {
    IRInstruction* m0 = g.members[h];
    const uint8_t width = static_cast<uint8_t>(
        translator != nullptr ? translator->GetDispatchWidth() : m0->simdWidth);
    const uint8_t perComponent =
        m0->Destination(0).registerCount != 0 ? m0->Destination(0).registerCount : 1;
    IRInstruction* n = nullptr;
    CompilerStatus status =
        CreateGenericKind10Instruction(arena, 200, width, perComponent, &n, platform);
    if (!StatusSucceeded(status)) return status;
    if (n->sourceCount < 6 || n->destinationCount == 0 || m0->sourceCount < 2) {
        ReleaseInstructionReference(&n);
        return kStatusOk;
    }
    auto* fetch = static_cast<Kind10Instruction*>(n);
    IROperand& t = n->Destination(0);
    t.value = TakeFreshRegister(registerLayout, t.registerCount);
    t.channel = kFullWriteMask;
    n->Source(0).value = g.coordinate;
    n->Source(0).channel = Replicated(g.component);
    n->Source(0).flags = 0;
    n->Source(1) = m0->Source(1);
    fetch->SetSurfaceIndex(g.surface);
    fetch->SetFlagB(g.flagB);
    fetch->SetFlagA(g.flagA);
    for (uint32_t s = 2; s < 6; ++s) {
        n->Source(s).value = s - 2 < e - h ? static_cast<uint32_t>(g.offsets[h + s - 2]) : 0;
        n->Source(s).registerCount = 0;
        n->Source(s).flags = kOperandImmediate;
    }
    status = block->InsertInstructionBefore(PositionOf(block, m0), n);
    if (!StatusSucceeded(status)) return status;
    IRInstruction* split = nullptr;
    status =
        CreateKind2Instruction(arena, 49, width, t.registerCount, perComponent, &split, platform);
    if (!StatusSucceeded(status)) return status;
    if (split->destinationCount < 4) {
        ReleaseInstructionReference(&split);
        return kStatusFailed;
    }
    split->Source(0).value = t.value;
    uint32_t u[4];
    for (uint32_t k = 0; k < 4; ++k) {
        u[k] = TakeFreshRegister(registerLayout, perComponent);
        split->Destination(k).value = u[k];
        split->Destination(k).channel = kFullWriteMask;
    }
    status = block->InsertInstructionBefore(PositionOf(block, m0), split);
    if (!StatusSucceeded(status)) return status;
    for (size_t i = h; i < e; ++i) {
        IRInstruction* member = g.members[i];
        const uint32_t o = static_cast<uint32_t>(i - h);
        // Component k of the member's texel is channel o of split register k.
        for (uint32_t k = 0; k < 4; ++k) {
            IRInstruction* move = nullptr;
            status = CreateKind8Instruction(arena, 132, width, 1, 0, &move, platform);
            if (!StatusSucceeded(status)) return status;
            move->Destination(0) = member->Destination(0);
            move->Destination(0).channel = static_cast<uint8_t>(1u << k);
            move->Source(0).value = u[k];
            move->Source(0).registerCount = perComponent;
            move->Source(0).channel = Replicated(o);
            move->Source(0).flags = 0;
            status = block->InsertInstructionBefore(PositionOf(block, member), move);
            if (!StatusSucceeded(status)) return status;
        }
        status = block->EraseInstruction(PositionOf(block, member));
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus TexelFetchMergingPass::MergeBlockFetches(IRBlock* block) {
    std::vector<FetchGroup> groups;
    for (IRPosition p = block->Begin(); p != block->End(); p = p->next) {
        IRInstruction* i = p->instruction;
        if (!i->IsKind10Opcode193() || i->sourceCount < 2 || i->destinationCount == 0) continue;
        if (translator == nullptr || translator->GetTextureDimension(i->GetSurfaceIndex()) != 1)
            continue;
        auto* fetch = static_cast<Kind10Instruction*>(i);
        FetchGroup key;
        int32_t offset = 0;
        TraceFetchCoordinate(block, i, &key.coordinate, &key.component, &offset);
        key.surface = i->GetSurfaceIndex();
        key.flagA = fetch->GetFlagA();
        key.flagB = fetch->GetFlagB();
        key.second = i->Source(1).value;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const FetchGroup& g) {
            return g.surface == key.surface && g.coordinate == key.coordinate &&
                   g.component == key.component && g.flagA == key.flagA && g.flagB == key.flagB &&
                   g.second == key.second;
        });
        if (it == groups.end()) {
            groups.push_back(key);
            it = groups.end() - 1;
        }
        it->offsets.push_back(offset);
        it->members.push_back(i);
    }
    CompilerStatus status = kStatusOk;
    for (const FetchGroup& g : groups) {
        for (size_t h = 0; h + 1 < g.members.size() && StatusSucceeded(status); h += 4)
            status = MergeChunk(block, g, h, std::min(g.members.size(), h + 4));
        if (!StatusSucceeded(status)) break;
        if (g.members.size() > 1) ++changeCount;
    }
    return status;
}

CompilerStatus TexelFetchMergingPass::Run() {
    return VisitGraphs([this](ControlFlowGraph* graph) {
        CompilerStatus status = kStatusOk;
        for (uint32_t b = 0; b < graph->BlockCount() && StatusSucceeded(status); ++b)
            if (graph->Block(b) != nullptr) status = MergeBlockFetches(graph->Block(b));
        return status;
    });
}

CompilerStatus CreateTexelFetchMergingPass(IRProgram* program, TexelFetchMergingPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseTexelFetchMergingPass(TexelFetchMergingPass** holder) {
    ReleaseBackEndPass(holder);
}
