#include "compiler/passes/simd16_split_pass.h"

#include <vector>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint32_t kSplitOpcode = 50;
constexpr uint32_t kJoinOpcode = 46;

bool IsSplit(const IRInstruction* i) {
    return i->kindId == 2 && i->opcode == kSplitOpcode;
}
bool IsJoin(const IRInstruction* i) {
    return i->kindId == 1 && i->opcode == kJoinOpcode;
}

// Kind-16 operations that must stay whole.
bool IsSplitExempt(const IRInstruction* i) {
    return i->opcode == 376 || i->opcode == 629 || (i->opcode >= 631 && i->opcode <= 637);
}

bool NamesRegister(const IROperand& o, uint32_t r) {
    return o.IsPresent() && !o.IsImmediate() && o.value == r;
}

}  // namespace

uint32_t Simd16SplitPass::FreshRegister() {
    return TakeFreshRegister(registerLayout, 1);
}

bool Simd16SplitPass::ShouldSplit(IRInstruction* i) {
    if (i == nullptr || i->simdWidth != 16 || i->kindId != 16 || i->extraSourceCount != 0 ||
        i->extraDestinationCount != 0 || i->HasImplicitDestinationRead() != 0 ||
        i->sourceCount == 0 || i->Source(0).subRegister != 0 || IsSplitExempt(i))
        return false;
    // Halves read one register of each source: a source of more registers
    // (the plane's four coordinate registers) cannot be halved that way,
    // whatever its readers.
    for (uint32_t s = 0; s < i->sourceCount; ++s)
        if (i->Source(s).IsPresent() && !i->Source(s).IsImmediate() &&
            i->Source(s).registerCount > 2)
            return false;
    int32_t score = 0;
    uint32_t k = 0;
    for (uint32_t d = 0; d < i->destinationCount; ++d) k += !i->IsFixedRegisterDestination(d);
    for (uint32_t d = k; d-- > 0;) {
        const IROperand& o = i->Destination(d);
        if (!o.IsPresent()) continue;
        for (uint32_t u = 0; u < UseCount(o.value); ++u) {
            IRInstruction* user = UseAt(o.value, u);
            if (user != nullptr) score += IsSplit(user) ? 1 : -1;
        }
        if (score >= 1) return true;
    }
    for (uint32_t s = i->sourceCount; s-- > 0;) {
        const IROperand& o = i->Source(s);
        if (o.registerCount > 2) return false;
        if (!o.IsPresent() || o.IsImmediate()) continue;
        IRInstruction* definition = useDefTable->GetDefiningInstruction(o.value);
        if (definition == nullptr) continue;
        score += IsJoin(definition) ? 1 : -1;
        if (score > 0) return true;
    }
    return false;
}

CompilerStatus Simd16SplitPass::ReplaceRegisterInUsers(uint32_t oldRegister, uint32_t newRegister,
                                                       uint32_t registerCount) {
    // Users whose sources change leave the use chain: collect them first.
    std::vector<IRInstruction*> users;
    for (uint32_t u = UseCount(oldRegister); u-- > 0;)
        if (IRInstruction* user = UseAt(oldRegister, u)) users.push_back(user);
    for (IRInstruction* user : users) {
        bool unregistered = false;
        for (uint32_t s = 0; s < user->AllSourceCount(); ++s) {
            IROperand& o = user->Source(s);
            if (!NamesRegister(o, oldRegister) || o.registerCount != registerCount) continue;
            if (!unregistered) {
                const CompilerStatus status = user->UnregisterFromUseDefTable(useDefTable);
                if (!StatusSucceeded(status)) return status;
                unregistered = true;
            }
            o.value = newRegister;
        }
        if (unregistered) {
            const CompilerStatus status = user->RegisterInUseDefTable(useDefTable);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

CompilerStatus Simd16SplitPass::SplitInstruction(IRBlock* block, IRPosition position) {
    IRInstruction* i = position->instruction;
    IRInstruction* halves[2] = {nullptr, nullptr};
    CompilerStatus status = kStatusOk;
    for (IRInstruction*& h : halves) {
        status = CreateKind16Instruction(arena, i->opcode, 8, 1,
                                         static_cast<uint8_t>(i->HasImplicitDestinationRead()), &h,
                                         platform);
        if (!StatusSucceeded(status)) break;
    }
    const auto release = [&halves]() {
        for (IRInstruction*& h : halves)
            if (h != nullptr) ReleaseInstructionReference(&h);
    };
    if (!StatusSucceeded(status)) {
        release();
        return status;
    }
    IRInstruction* L = halves[0];
    IRInstruction* H = halves[1];
    // Halves whose operand layout differs from the operation's cannot stand
    // in for it: the operation stays whole.
    if (L->AllSourceCount() != i->AllSourceCount() ||
        L->AllDestinationCount() != i->AllDestinationCount()) {
        release();
        return kStatusOk;
    }
    L->channelGroup = i->channelGroup == 2 ? 2 : 0;
    H->channelGroup = i->channelGroup == 2 ? 3 : 1;
    for (IRInstruction* h : halves) {
        h->flags = i->flags;
        h->nestingWord = i->nestingWord;
        NarrowMark(h) = NarrowMark(i);
    }

    std::vector<IRInstruction*> retiredJoins;
    for (uint32_t s = 0; s < i->AllSourceCount() && StatusSucceeded(status); ++s) {
        const IROperand& o = i->Source(s);
        L->Source(s) = o;
        H->Source(s) = o;
        if (!o.IsPresent() || o.IsImmediate()) continue;
        const uint32_t r = o.value;
        const uint32_t c = o.registerCount;
        if (c > 1) {
            L->Source(s).registerCount = 1;
            H->Source(s).registerCount = 1;
            H->Source(s).value = r + 1;
        }
        IRInstruction* join = useDefTable->GetDefiningInstruction(r);
        if (join != nullptr && IsJoin(join) && join->sourceCount >= 2) {
            L->Source(s).value = join->Source(0).value;
            H->Source(s).value = join->Source(1).value;
            if (UseCount(r) == 1 && UseAt(r, 0) == i) {
                bool listed = false;
                for (IRInstruction* j : retiredJoins) listed = listed || j == join;
                if (!listed) retiredJoins.push_back(join);
            }
        } else if (c > 1) {
            IRInstruction* split = nullptr;
            status = CreateKind2Instruction(arena, kSplitOpcode, 16, 2, 1, &split, platform);
            if (!StatusSucceeded(status)) break;
            if (split->sourceCount == 0 || split->AllDestinationCount() < 2) {
                ReleaseInstructionReference(&split);
                status = kStatusFailed;
                break;
            }
            split->Source(0).value = r;
            split->Source(0).registerCount = static_cast<uint8_t>(c);
            // Each half is written whole: with no write mask the liveness of
            // a program of several blocks takes the split for dead.
            for (uint32_t d = 0; d < 2; ++d) {
                split->Destination(d).value = FreshRegister();
                split->Destination(d).registerCount = 1;
                split->Destination(d).channel = kFullWriteMask;
            }
            split->channelGroup = i->channelGroup;
            split->nestingWord = i->nestingWord;
            split->flags =
                static_cast<uint8_t>((split->flags & ~kVisitedFlag) | (i->flags & kVisitedFlag));
            L->Source(s).value = split->Destination(0).value;
            H->Source(s).value = split->Destination(1).value;
            status = block->InsertInstructionBefore(position, split);
        }
    }
    if (!StatusSucceeded(status)) {
        release();
        return status;
    }
    for (IRInstruction* join : retiredJoins) {
        status = join->UnregisterFromUseDefTable(useDefTable);
        if (!StatusSucceeded(status)) {
            release();
            return status;
        }
        join->removed = 1;
    }

    // Joins rebuilding the value for SIMD-16 readers follow the halves.
    std::vector<IRInstruction*> joins;
    for (uint32_t d = 0; d < i->AllDestinationCount() && StatusSucceeded(status); ++d) {
        const IROperand& o = i->Destination(d);
        if (L->IsFixedRegisterDestination(d)) {
            L->Destination(d).value = FreshRegister();
            H->Destination(d).value = FreshRegister();
            continue;
        }
        if (!o.IsPresent()) {
            L->Destination(d).registerCount = 0;
            H->Destination(d).registerCount = 0;
            continue;
        }
        const uint32_t R = o.value;
        const uint32_t Rh = FreshRegister();
        for (IRInstruction* h : halves) {
            IROperand& hd = h->Destination(d);
            hd = o;
            hd.registerCount = 1;
        }
        H->Destination(d).value = Rh;
        std::vector<IRInstruction*> users;
        for (uint32_t u = 0; u < UseCount(R); ++u)
            if (IRInstruction* user = UseAt(R, u)) users.push_back(user);
        for (size_t u = users.size(); u-- > 0 && StatusSucceeded(status);) {
            IRInstruction* user = users[u];
            if (IsSplit(user) && user->AllDestinationCount() >= 2) {
                const IROperand& low = user->Destination(0);
                const IROperand& high = user->Destination(1);
                status = ReplaceRegisterInUsers(low.value, R, low.registerCount);
                if (StatusSucceeded(status))
                    status = ReplaceRegisterInUsers(high.value, Rh, high.registerCount);
                if (StatusSucceeded(status)) status = user->UnregisterFromUseDefTable(useDefTable);
                user->removed = 1;
            } else if (user->simdWidth == 16 && !IsJoin(user)) {
                IRInstruction* join = nullptr;
                status = CreateKind1Instruction(arena, kJoinOpcode, 16, 1, 2, &join, platform);
                if (!StatusSucceeded(status)) break;
                if (join->sourceCount < 2 || join->destinationCount == 0) {
                    ReleaseInstructionReference(&join);
                    status = kStatusFailed;
                    break;
                }
                join->Source(0).value = R;
                join->Source(0).registerCount = 1;
                join->Source(1).value = Rh;
                join->Source(1).registerCount = 1;
                const uint32_t whole = TakeFreshRegister(registerLayout, 2);
                join->Destination(0).value = whole;
                join->Destination(0).registerCount = 2;
                join->Destination(0).channel = kFullWriteMask;
                join->channelGroup = user->channelGroup;
                join->nestingWord = i->nestingWord;
                status = ReplaceRegisterInUsers(R, whole, join->Destination(0).registerCount);
                joins.push_back(join);
            }
        }
    }
    if (!StatusSucceeded(status)) {
        release();
        for (IRInstruction*& j : joins) ReleaseInstructionReference(&j);
        return status;
    }
    status = i->UnregisterFromUseDefTable(useDefTable);
    i->removed = 1;
    // L, H and the joins follow the operation in that order: each goes
    // before the node that followed the operation (InsertInstructionAfter
    // leaves its position on that node, so a second call would land past it).
    const IRPosition next = position->next;
    if (StatusSucceeded(status)) status = block->InsertInstructionBefore(next, L);
    if (StatusSucceeded(status)) status = block->InsertInstructionBefore(next, H);
    for (IRInstruction* join : joins)
        if (StatusSucceeded(status)) status = block->InsertInstructionBefore(next, join);
    if (StatusSucceeded(status)) ++changeCount;
    return status;
}

CompilerStatus Simd16SplitPass::SplitBlock(IRBlock* block) {
    for (IRPosition node = block->Begin(); node != block->End();) {
        if (node->instruction->removed == 0 && ShouldSplit(node->instruction)) {
            const CompilerStatus status = SplitInstruction(block, node);
            if (!StatusSucceeded(status)) return status;
        }
        node = IRBlock::EraseMarkedAndAdvance(block, node);
    }
    return kStatusOk;
}

CompilerStatus Simd16SplitPass::Run() {
    CompilerStatus status = kStatusOk;
    for (uint32_t f = 0; f < FunctionCount() && StatusSucceeded(status); ++f) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
        for (uint32_t k = graph->backwardOrder.size; k-- > 0 && StatusSucceeded(status);) {
            IRBlock* block = graph->FindBlockById(graph->backwardOrder.data[k]);
            if (block == nullptr) return kStatusFailed;
            status = SplitBlock(block);
        }
    }
    if (StatusSucceeded(status) && changeCount != 0) return RemoveDeadCode();
    return status;
}

CompilerStatus CreateSimd16SplitPass(IRProgram* program, Simd16SplitPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseSimd16SplitPass(Simd16SplitPass** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunSimd16Split(IRProgram* program) {
    return RunBackEndPass<Simd16SplitPass>(program, [](Simd16SplitPass* p) { return p->Run(); });
}
