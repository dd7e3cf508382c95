#include "compiler/passes/dead_destination_trim_pass.h"

#include <vector>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/native/simd_sampler_instruction.h"
#include "compiler/native/surface_message_instruction.h"
#include "compiler/translate/il_translator.h"

namespace {

constexpr uint8_t kAllChannels = 0xF;

bool IsPhi(const IRInstruction* i) {
    return i->opcode == 1036 || i->opcode == 1037;
}

// A kind-2 instruction that splits a response into one destination per
// channel.
bool IsResponseSplitter(const IRInstruction* i) {
    return i->kindId == 2 && i->opcode == 49;
}

}  // namespace

CompilerStatus DeadDestinationTrimPass::UsedChannels(uint32_t r, bool extra, uint8_t* used) {
    *used = 0;
    const uint32_t n = UseCount(r);
    for (uint32_t k = 0; k < n && *used != kAllChannels; ++k) {
        IRInstruction* user = UseAt(r, k);
        if (user == nullptr) {
            if (extra) return kStatusFailed;
            continue;
        }
        if (user->removed != 0) continue;
        if (user->opcode == 18 || user->opcode == 19 || IsPhi(user) ||
            (!extra && user->HasSideEffects())) {
            *used = kAllChannels;
            break;
        }
        if (extra) {
            for (uint32_t s = 0; s < user->extraSourceCount; ++s) {
                const IROperand& o = user->ExtraSource(s);
                if (o.IsPresent() && !o.IsImmediate() && o.value == r)
                    *used |= user->GetExtraSourceReadMask(s);
            }
        } else {
            for (uint32_t s = 0; s < user->sourceCount; ++s) {
                const IROperand& o = user->Source(s);
                if (o.IsPresent() && !o.IsImmediate() && o.value == r)
                    *used |= user->GetSourceReadMask(s);
            }
        }
    }
    *used &= kAllChannels;
    return kStatusOk;
}

void DeadDestinationTrimPass::DropSource(IRInstruction* instruction, uint32_t s) {
    instruction->UnregisterSourceUse(s, useDefTable);
    instruction->Source(s).registerCount = 0;
    instruction->Source(s).channel = 0;
}

void DeadDestinationTrimPass::DropDestination(IRInstruction* instruction, uint32_t d) {
    IROperand& o = instruction->Destination(d);
    droppedDestinations += o.registerCount;
    instruction->ClearDestinationDefinition(d, useDefTable);
    o.registerCount = 0;
}

bool DeadDestinationTrimPass::NarrowWriteMask(IRInstruction* instruction, IROperand* destination,
                                              uint8_t kept) {
    if (!instruction->IsOpcodeGroup53()) return false;
    destination->channel = static_cast<uint8_t>((destination->channel & ~kAllChannels) | kept);
    if (kept != 0) return false;
    ++droppedOperands;
    // An instruction left writing nothing goes.
    if (instruction->AllDestinationCount() < 2) {
        instruction->removed = 1;
        changed = 1;
    }
    return true;
}

bool DeadDestinationTrimPass::HasPresentTiedSource(IRInstruction* instruction, uint32_t d) {
    return instruction->HasPartialWrite() && d < instruction->tiedSourceCount &&
           instruction->Source(instruction->FirstTiedSource() + d).IsPresent();
}

bool DeadDestinationTrimPass::HasLiveReader(uint32_t r) {
    for (uint32_t k = 0; k < UseCount(r); ++k) {
        IRInstruction* user = UseAt(r, k);
        if (user != nullptr && user->removed == 0) return true;
    }
    return false;
}

void DeadDestinationTrimPass::DropTiedReads(uint32_t r) {
    for (uint32_t k = UseCount(r); k-- > 0;) {
        IRInstruction* user = UseAt(r, k);
        if (user == nullptr || user->removed != 0) continue;
        for (uint32_t s = user->FirstTiedSource(); s < user->sourceCount; ++s) {
            const IROperand& o = user->Source(s);
            if (!o.IsPresent() || o.IsImmediate() || o.value != r) continue;
            DropSource(user, s);
            ++droppedOperands;
        }
    }
}

CompilerStatus DeadDestinationTrimPass::TrimVec4WriteMasks(IRInstruction* instruction) {
    // Regular destinations.
    for (uint32_t d = instruction->destinationCount; d-- > 0;) {
        IROperand& destination = instruction->Destination(d);
        if (!destination.IsPresent() || instruction->IsFixedRegisterDestination(d)) continue;
        const uint32_t r = destination.value;
        const uint8_t old = destination.channel & kAllChannels;
        uint8_t used = 0;
        CompilerStatus status = UsedChannels(r, false, &used);
        if (!StatusSucceeded(status)) return status;
        if ((old & used) == 0 && HasLiveReader(r) && !HasPresentTiedSource(instruction, d)) {
            // Nothing is read of what the instruction writes, and nothing
            // gives r its other channels: readers that pass r's channels
            // through pass nothing defined and no longer read r. A reader
            // left keeps the instruction, which still defines r for it.
            DropTiedReads(r);
            if (HasLiveReader(r)) continue;
        }
        NarrowWriteMask(instruction, &destination, old & used);
        if (instruction->HasPartialWrite() && d < instruction->tiedSourceCount) {
            IROperand& tied = instruction->Source(instruction->FirstTiedSource() + d);
            tied.channel = tied.IsPresent()
                               ? static_cast<uint8_t>((tied.channel & ~kAllChannels) |
                                                      (tied.channel & ~old & used & kAllChannels))
                               : static_cast<uint8_t>(tied.channel & ~kAllChannels);
            if ((destination.channel & kAllChannels) == 0 && tied.IsPresent()) {
                tied.channel &= static_cast<uint8_t>(~kAllChannels);
                status = ReplaceAllUses(r, tied.value);
                if (!StatusSucceeded(status)) return status;
            }
        }
    }
    // Extra destinations.
    for (uint32_t j = instruction->extraDestinationCount; j-- > 0;) {
        IROperand& destination = instruction->ExtraDestination(j);
        if (!destination.IsPresent()) continue;
        const uint32_t r = destination.value;
        const uint8_t old = destination.channel & kAllChannels;
        uint8_t used = 0;
        CompilerStatus status = UsedChannels(r, true, &used);
        if (!StatusSucceeded(status)) return status;
        if (NarrowWriteMask(instruction, &destination, old & used)) {
            // Users no longer pass r's channels through.
            for (uint32_t k = UseCount(r); k-- > 0;) {
                IRInstruction* user = UseAt(r, k);
                if (user == nullptr) return kStatusFailed;
                for (uint32_t s = user->FirstTiedExtraSource(); s < user->AllSourceCount(); ++s) {
                    const IROperand& o = user->Source(s);
                    if (!o.IsPresent() || o.IsImmediate() || o.value != r) continue;
                    DropSource(user, s);
                    ++droppedOperands;
                }
            }
        }
        if (instruction->HasPartialWrite() && j < instruction->tiedExtraSourceCount) {
            IROperand& tied = instruction->Source(instruction->FirstTiedExtraSource() + j);
            tied.channel = static_cast<uint8_t>((tied.channel & ~kAllChannels) |
                                                (tied.channel & used & kAllChannels));
        }
    }
    // Tied sources left without channels, from the last.
    for (uint32_t s = instruction->sourceCount; s-- > instruction->FirstTiedSource();) {
        const IROperand& tied = instruction->Source(s);
        if (!tied.IsPresent() || (tied.channel & kAllChannels) != 0) break;
        DropSource(instruction, s);
        ++droppedOperands;
    }
    for (uint32_t s = instruction->AllSourceCount(); s-- > instruction->FirstTiedExtraSource();) {
        const IROperand& tied = instruction->Source(s);
        if (!tied.IsPresent() || (tied.channel & kAllChannels) != 0) break;
        DropSource(instruction, s);
        ++droppedOperands;
    }
    return kStatusOk;
}

CompilerStatus DeadDestinationTrimPass::FoldPhiIntoPartialWrite(IRInstruction* phi) {
    if (phi->opcode != 1036 || phi->destinationCount != 1 || phi->AllDestinationCount() != 1 ||
        phi->AllSourceCount() != 2)
        return kStatusOk;
    const uint32_t r = phi->Destination(0).value;
    if (UseCount(r) != 1) return kStatusOk;
    IRInstruction* user = UseAt(r, 0);
    if (user == nullptr) return kStatusFailed;
    // Exactly one source of the user names r, and it is a tied source.
    uint32_t naming = 0, at = 0;
    for (uint32_t s = user->AllSourceCount(); s-- > 0;) {
        const IROperand& o = user->Source(s);
        if (o.IsPresent() && !o.IsImmediate() && o.value == r) {
            ++naming;
            at = s;
        }
    }
    if (naming != 1 || at < user->FirstTiedSource() || at >= user->sourceCount) return kStatusOk;
    const uint32_t t = at - user->FirstTiedSource();
    if (t >= user->destinationCount || !user->Destination(t).IsPresent()) return kStatusOk;
    const uint32_t written = user->Destination(t).value;
    uint32_t other;
    if (phi->Source(0).value == written)
        other = phi->Source(1).value;
    else if (phi->Source(1).value == written)
        other = phi->Source(0).value;
    else
        return kStatusOk;
    IRInstruction* undefined = useDefTable->GetDefiningInstruction(other);
    if (undefined == nullptr || undefined->kindId != 31) return kStatusOk;
    phi->removed = 1;
    changed = 1;
    if (UseCount(other) == 1) undefined->removed = 1;
    DropSource(user, at);
    ++droppedOperands;
    return kStatusOk;
}

CompilerStatus DeadDestinationTrimPass::TrimVec4Block(IRBlock* block) {
    for (IRPosition n = block->End()->previous; n != block->End(); n = n->previous) {
        IRInstruction* i = n->instruction;
        CompilerStatus status = kStatusOk;
        if (IsPhi(i))
            status = FoldPhiIntoPartialWrite(i);
        else if (i->HasImplicitDestinationRead() == 0 && !i->HasSideEffects())
            status = TrimVec4WriteMasks(i);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus DeadDestinationTrimPass::TrimAluResults(IRInstruction* i) {
    const uint32_t op = i->opcode;
    const auto unused = [&](const IROperand& o) { return o.IsPresent() && UseCount(o.value) == 0; };
    if (op == 377 || op == 379) {
        if (i->extraDestinationCount != 0 && unused(i->ExtraDestination(0)))
            DropDestination(i, i->destinationCount);
        return kStatusOk;
    }
    if (op == 364 || op == 366) {
        // The second result of a small operand is dropped only when nothing
        // reads it.
        if (i->destinationCount < 2 || i->sourceCount < 2 || !unused(i->Destination(1)))
            return kStatusOk;
        const IROperand& s0 = i->Source(0);
        const IROperand& s1 = i->Source(1);
        const bool smallSecond =
            s1.IsImmediate() && s1.value < 0x10000 && i->Destination(0).Packing() == 0;
        const bool smallFirst = s0.IsImmediate() && s0.value <= 0xFFFF;
        if (smallSecond || smallFirst) DropDestination(i, 1);
        return kStatusOk;
    }
    // 357 and 358.
    const bool small =
        i->sourceCount > 1 && i->Source(1).IsImmediate() && i->Source(1).value < 0x10000;
    for (uint32_t d = 0; d < i->destinationCount; ++d) {
        if (!unused(i->Destination(d)) || (!small && i->IsFixedRegisterDestination(d))) continue;
        DropDestination(i, d);
        if (d < i->tiedSourceCount) {
            const uint32_t s = i->FirstTiedSource() + d;
            if (i->Source(s).IsPresent()) {
                droppedSources += i->Source(s).registerCount;
                DropSource(i, s);
            }
        }
    }
    return kStatusOk;
}

CompilerStatus DeadDestinationTrimPass::TrimKind42Results(IRInstruction* i) {
    const uint32_t op = i->opcode;
    if (op == 835 && i->kindId == 42) {
        if ((static_cast<Kind42Instruction*>(i)->GetWordC() & kAllChannels) != kAllChannels)
            return kStatusOk;
        const CompilerStatus result = TrimKind42Response(i);
        return result == 0 ? kStatusOk : result;
    }
    if (((op >= 839 && op <= 850) || (op >= 886 && op <= 888)) && i->destinationCount == 2 &&
        !i->IsFixedRegisterDestination(0) && i->Destination(0).IsPresent() &&
        UseCount(i->Destination(0).value) == 0)
        DropDestination(i, 0);
    return kStatusOk;
}

uint8_t DeadDestinationTrimPass::GetResponseUseMask(IRInstruction* instruction) {
    const IROperand& response = instruction->Destination(0);
    std::vector<IRInstruction*> readers;
    for (uint32_t k = 0; k < response.registerCount; ++k)
        for (uint32_t u = 0; u < UseCount(response.value + k); ++u) {
            IRInstruction* user = UseAt(response.value + k, u);
            if (user == nullptr || user->removed != 0) continue;
            // A message read directly is read whole.
            if (!IsResponseSplitter(user)) return kAllChannels;
            readers.push_back(user);
        }
    uint8_t mask = 0;
    for (IRInstruction* splitter : readers) {
        uint8_t kept = kAllChannels;
        for (uint32_t c = 0; c < splitter->destinationCount && c < 4; ++c)
            if (!RegisterHasUses(splitter->Destination(c)))
                kept = static_cast<uint8_t>(kept & ~(1u << c));
        mask |= kept;
    }
    return mask;
}

bool DeadDestinationTrimPass::RegisterHasUses(const IROperand& o) {
    for (uint32_t k = 0; k < o.registerCount; ++k)
        if (UseCount(o.value + k) != 0) return true;
    return false;
}

CompilerStatus DeadDestinationTrimPass::TrimSplitter(IRInstruction* splitter, uint8_t kept) {
    bool taken = false;
    for (uint32_t c = 0; c < splitter->destinationCount && c < 4; ++c) {
        IROperand& o = splitter->Destination(c);
        if (((kept >> c) & 1) != 0 || o.registerCount == 0) continue;
        if (!taken) {
            const CompilerStatus status = splitter->UnregisterFromUseDefTable(useDefTable);
            if (!StatusSucceeded(status)) return status;
            taken = true;
        }
        droppedDestinations += o.registerCount;
        droppedSources += o.registerCount;
        IROperand& source = splitter->Source(0);
        source.registerCount = static_cast<uint8_t>(
            source.registerCount > o.registerCount ? source.registerCount - o.registerCount : 0);
        o.registerCount = 0;
    }
    return taken ? splitter->RegisterInUseDefTable(useDefTable) : kStatusOk;
}

CompilerStatus DeadDestinationTrimPass::TrimMessageResponse(IRInstruction* instruction) {
    auto* message = static_cast<Kind18Instruction*>(instruction);
    return TrimResponse(instruction, message->CountDestinationGroups(),
                        [message](uint8_t m) { message->SetChannelMask(m); });
}

void DeadDestinationTrimPass::ClearUnusedSplitterFlags(IRInstruction* instruction) {
    const IROperand response = instruction->Destination(0);
    for (uint32_t k = 0; k < response.registerCount; ++k)
        for (uint32_t u = 0; u < UseCount(response.value + k); ++u) {
            IRInstruction* user = UseAt(response.value + k, u);
            if (user == nullptr || !IsResponseSplitter(user)) continue;
            auto* splitter = static_cast<Kind2Instruction*>(user);
            for (uint32_t d = 0; d < splitter->AllDestinationCount(); ++d) {
                const IROperand& o = splitter->Destination(d);
                if (o.registerCount != 0 && !RegisterHasUses(o)) splitter->SetDestinationFlag(d, 0);
            }
        }
}

CompilerStatus DeadDestinationTrimPass::TrimMessage(IRInstruction* instruction) {
    auto* message = static_cast<Kind18Instruction*>(instruction);
    if (message->KeepsResponse() || message->GetFlagByte() != kAllChannels) return kStatusOk;
    const uint32_t g = message->CountDestinationGroups();
    const uint32_t span =
        instruction->destinationCount != 0 ? instruction->Destination(0).registerCount : 0;
    const bool answered = instruction->opcode == 416;
    bool header = message->HasHeader() && !message->NeedsHeader() &&
                  instruction->sourceCount != 0 && span == 4 * g + (answered ? 1 : 0);
    const uint32_t op = instruction->opcode;
    bool trimmable = g >= 2 && op != 420 && op != 433 && op != 434 && op != 435 && op != 439 &&
                     op != 440 && op != 441;
    const BackendContext* context = program->backendContext;
    if ((context != nullptr && context->CapabilityBit(45, 2)) || !trimmable) {
        if (!header) return kStatusOk;
        trimmable = false;
    }
    const uint8_t m = GetResponseUseMask(instruction);
    const uint32_t n = static_cast<uint32_t>(__builtin_popcount(m));
    if (trimmable && !header) {
        const CompilerStatus result = TrimMessageResponse(instruction);
        return result == 0 ? kStatusOk : result;
    }
    const bool accepted = trimmable && !message->RejectsChannelMask(m);
    if (trimmable && (n < 3 || accepted)) {
        const CompilerStatus t = TrimMessageResponse(instruction);
        if (!StatusSucceeded(t) && t != 0) return t;
        // A response that went, or whose mask the message cannot send
        // together with a dropped header, keeps the header.
        if (instruction->removed != 0) return kStatusOk;
        if (t != 0 && !accepted) return kStatusOk;
    } else {
        ClearUnusedSplitterFlags(instruction);
    }
    CompilerStatus status = instruction->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    instruction->Source(instruction->sourceCount - 1u).registerCount = 0;
    ++droppedDestinations;
    ++droppedSources;
    // The register that answers the header: an extra response register for
    // opcode 416, else the one the header takes in the payload.
    const uint32_t d = answered ? 0 : 1;
    if (d < instruction->destinationCount && instruction->Destination(d).registerCount != 0)
        --instruction->Destination(d).registerCount;
    message->SetHeaderFlag(0);
    return instruction->RegisterInUseDefTable(useDefTable);
}

CompilerStatus DeadDestinationTrimPass::TrimSurfaceResponse(IRInstruction* instruction) {
    auto* message = static_cast<Kind24Instruction*>(instruction);
    return TrimResponse(instruction, message->registersPerComponent,
                        [message](uint8_t m) { message->SetResourceSlot(m); });
}

CompilerStatus DeadDestinationTrimPass::TrimKind42Response(IRInstruction* instruction) {
    auto* message = static_cast<Kind42Instruction*>(instruction);
    const uint32_t perChannel = instruction->simdWidth / 8 != 0 ? instruction->simdWidth / 8 : 1;
    return TrimResponse(instruction, perChannel, [message](uint8_t m) { message->SetWordC(m); });
}

template <typename SetMask>
CompilerStatus DeadDestinationTrimPass::TrimResponse(IRInstruction* instruction,
                                                     uint32_t perChannel, SetMask setMask) {
    const uint8_t m = GetResponseUseMask(instruction);
    if (m == kAllChannels) return 0;
    std::vector<IRInstruction*> splitters;
    const IROperand response = instruction->Destination(0);
    for (uint32_t k = 0; k < response.registerCount; ++k)
        for (uint32_t u = 0; u < UseCount(response.value + k); ++u) {
            IRInstruction* user = UseAt(response.value + k, u);
            if (user != nullptr && IsResponseSplitter(user)) splitters.push_back(user);
        }
    if (m == 0) {
        for (IRInstruction* splitter : splitters) splitter->removed = 1;
        instruction->removed = 1;
        changed = 1;
        return 1;
    }
    CompilerStatus status = instruction->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    IROperand& first = instruction->Destination(0);
    for (uint32_t c = 0; c < 4; ++c) {
        if (((m >> c) & 1) != 0) continue;
        droppedDestinations += perChannel;
        first.registerCount = static_cast<uint8_t>(
            first.registerCount > perChannel ? first.registerCount - perChannel : 0);
    }
    // Every splitter keeps the channels the response keeps, so the channels
    // stay where the packed response puts them.
    for (IRInstruction* splitter : splitters) {
        status = TrimSplitter(splitter, m);
        if (!StatusSucceeded(status)) return status;
    }
    setMask(m);
    status = instruction->RegisterInUseDefTable(useDefTable);
    return StatusSucceeded(status) ? 1 : status;
}

CompilerStatus DeadDestinationTrimPass::TrimKind42Channels(IRInstruction* instruction) {
    auto* message = static_cast<Kind42Instruction*>(instruction);
    const uint32_t old = message->GetWordC() & kAllChannels;
    uint32_t kept = old;
    for (uint32_t c = 0; c < 4; ++c)
        if (((old >> c) & 1) != 0 &&
            (c >= instruction->destinationCount || !RegisterHasUses(instruction->Destination(c))))
            kept &= ~(1u << c);
    if (kept == 0 || kept == old) return kStatusOk;
    for (uint32_t c = 4; c-- > 0;)
        if (((old >> c) & 1) != 0 && ((kept >> c) & 1) == 0 && c < instruction->destinationCount)
            DropDestination(instruction, c);
    message->SetWordC(kept);
    return kStatusOk;
}

CompilerStatus DeadDestinationTrimPass::TrimSimdBlock(IRBlock* block) {
    for (IRPosition n = block->End()->previous; n != block->End(); n = n->previous) {
        IRInstruction* i = n->instruction;
        if (i->kindId == 2) continue;
        const uint32_t op = i->opcode;
        CompilerStatus status = kStatusOk;
        if (mode >= 2 && i->IsKind18Instruction() && op != 646 && op != 423) {
            status = TrimMessage(i);
        } else if (mode == 0 && i->HasMessageParamB()) {
            if (i->kindId == 24 &&
                static_cast<Kind24Instruction*>(i)->GetResourceSlot() == kAllChannels &&
                ((op >= 442 && op <= 449) || op == 575)) {
                // 0 (every channel read) is no failure.
                const CompilerStatus result = TrimSurfaceResponse(i);
                status = result == 0 ? kStatusOk : result;
            }
        } else if (i->kindId == 42 && i->IsKind42Opcode819()) {
            status = TrimKind42Channels(i);
        } else if (op == 357 || op == 358 || op == 364 || op == 366 || op == 377 || op == 379) {
            status = TrimAluResults(i);
        } else if ((op >= 839 && op <= 850) || (op >= 886 && op <= 888) || op == 835) {
            status = TrimKind42Results(i);
        }
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus DeadDestinationTrimPass::Run(uint32_t runMode) {
    mode = runMode;
    const bool vec4 = translator != nullptr && translator->IsVec4Program(0, 0, 0);
    CompilerStatus status = kStatusOk;
    for (uint32_t f = FunctionCount(); f-- > 0 && StatusSucceeded(status);) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
        for (uint32_t k = graph->backwardOrder.size; k-- > 0 && StatusSucceeded(status);) {
            IRBlock* block = graph->FindBlockById(graph->backwardOrder.data[k]);
            if (block == nullptr) continue;
            status = vec4 ? TrimVec4Block(block) : TrimSimdBlock(block);
        }
    }
    if (StatusSucceeded(status) && changed != 0) {
        status = RemoveDeadCode();
        changed = 0;
    }
    changeCount = droppedDestinations + droppedSources + droppedOperands;
    return status;
}

CompilerStatus CreateDeadDestinationTrimPass(IRProgram* program, uint32_t,
                                             DeadDestinationTrimPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseDeadDestinationTrimPass(DeadDestinationTrimPass** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunDeadDestinationTrim(IRProgram* program, uint32_t mode) {
    return RunBackEndPass<DeadDestinationTrimPass>(
        program, [mode](DeadDestinationTrimPass* p) { return p->Run(mode); });
}
