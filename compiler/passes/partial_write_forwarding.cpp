// Partial-write source forwarding in both modes over the block order of
// every function, last function first.
#include "compiler/passes/partial_write_forwarding.h"

#include <new>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint32_t kUndefinedValue = 1034;

bool IsRegister(const IROperand& o) {
    return o.registerCount != 0 && !o.IsImmediate();
}

bool IsReplicating(uint8_t s) {
    return s == static_cast<uint8_t>((s & 3) * 0x55);
}

// A partial write: one destination of a partial mask, one tied source.
bool IsPartialWrite(IRInstruction* p) {
    return p != nullptr && p->destinationCount == 1 && p->extraDestinationCount == 0 &&
           p->tiedSourceCount == 1 && p->tiedExtraSourceCount == 0 &&
           p->HasImplicitDestinationRead() == 0 && (p->Destination(0).channel & 0xF) != 0xF;
}

void MakeAbsent(IROperand* o) {
    o->channel = 0;
    o->value = 0;
    o->registerCount = 0;
}

}  // namespace

CompilerStatus PartialWriteForwarding::ForwardInstruction(IRInstruction* x, bool* changed) {
    CompilerStatus status = kStatusOk;
    const uint32_t regular = x->FirstTiedSource();
    bool sourcesDone = false;
    for (uint32_t s = regular; s-- > 0 && StatusSucceeded(status) && !sourcesDone;) {
        IROperand& source = x->Source(s);
        if (!IsRegister(source) || x->destinationCount != 1) continue;
        IRInstruction* p = useDefTable->GetDefiningInstruction(source.value);
        if (!IsPartialWrite(p) || !IsRegister(p->Source(p->FirstTiedSource()))) continue;
        const IROperand& tied = p->Source(p->FirstTiedSource());
        uint8_t mask = x->Destination(0).channel & 0xF;
        if (x->IsOpcodeGroup34()) {
            if (x->kindId != 8 || x->opcode == 171) break;
            if (x->opcode == 170) mask = 0x7;
            if (x->opcode == 169) mask = 0x3;
            if (x->opcode == 172) {
                if (s != 0) break;
                mask = 0x7;
            }
        }
        if ((ChannelsNamed(source.channel, mask) & ~tied.channel & 0xF) != 0) continue;
        *changed = true;
        status = x->UnregisterFromUseDefTable(useDefTable);
        const bool unregistered = StatusSucceeded(status);
        if (unregistered) source.value = tied.value;
        ++changeCount;
        if (unregistered) status = x->RegisterInUseDefTable(useDefTable);
        if (x->opcode == 172) sourcesDone = true;
    }
    if (x->tiedSourceCount != 1) return status;
    IROperand& t = x->Source(x->sourceCount - 1);
    if (!IsRegister(t)) return status;
    IRInstruction* p = useDefTable->GetDefiningInstruction(t.value);
    if (p == nullptr) return status;
    if (p->opcode == kUndefinedValue && x->HasImplicitDestinationRead() == 0) {
        CompilerStatus s = x->UnregisterFromUseDefTable(useDefTable);
        if (!StatusSucceeded(s)) return s;
        MakeAbsent(&t);
        ++changeCount;
        return x->RegisterInUseDefTable(useDefTable);
    }
    if (!IsPartialWrite(p)) return status;
    const IROperand& q = p->Source(p->FirstTiedSource());
    if (q.registerCount != 0 && q.registerCount != t.registerCount) return status;
    const uint8_t a = t.channel & 0xF;
    const uint8_t b = q.registerCount != 0 ? q.channel & 0xF
                                           : static_cast<uint8_t>(~p->Destination(0).channel & 0xF);
    if ((a & ~b) != 0) return status;
    *changed = true;
    CompilerStatus s = x->UnregisterFromUseDefTable(useDefTable);
    if (q.registerCount == 0)
        MakeAbsent(&t);
    else
        t.value = q.value;
    ++changeCount;
    if (StatusSucceeded(s)) s = x->RegisterInUseDefTable(useDefTable);
    return s;
}

CompilerStatus PartialWriteForwarding::ForwardBlock(IRBlock* block) {
    CompilerStatus status = kStatusOk;
    IRPosition node = block->Begin();
    while (node != block->End() && StatusSucceeded(status)) {
        IRInstruction* x = node->instruction;
        if (x->kindId == 8) {
            for (bool changed = true; changed && StatusSucceeded(status);) {
                changed = false;
                status = ForwardInstruction(x, &changed);
            }
        }
        node = IRBlock::EraseMarkedAndAdvance(block, node);
    }
    return status;
}

CompilerStatus PartialWriteForwarding::WidenReplicatedRead(IRInstruction* i) {
    if (i->sourceCount == 0) return kStatusOk;
    IROperand& s = i->Source(0);
    if (!IsRegister(s) || !IsReplicating(s.channel)) return kStatusOk;
    IRInstruction* d = useDefTable->GetDefiningInstruction(s.value);
    if (d == nullptr || d->tiedSourceCount != 0 || d->extraSourceCount != 0 ||
        useDefTable->CountUses(s.value) != 1)
        return kStatusOk;
    for (uint32_t k = 0; k < d->sourceCount; ++k)
        if (IsRegister(d->Source(k)) && !IsReplicating(d->Source(k).channel)) return kStatusOk;
    const uint32_t c = s.channel & 3;
    for (uint32_t k = 0; k < d->AllDestinationCount(); ++k) {
        IROperand& destination = d->Destination(k);
        if (destination.registerCount == 0 || destination.value != s.value) continue;
        if (((destination.channel >> c) & 1) != 0) {
            destination.channel = static_cast<uint8_t>(destination.channel | 0xF);
            s.channel = kIdentitySwizzle;
            ++changeCount;
        }
        break;
    }
    return kStatusOk;
}

CompilerStatus PartialWriteForwarding::RedirectBlock(IRBlock* block, std::vector<uint8_t>* marks) {
    const auto mark = [&](uint32_t r) {
        if (r >= marks->size()) marks->resize(r + 1, 0);
        (*marks)[r] = 1;
    };
    const auto marked = [&](uint32_t r) { return r < marks->size() && (*marks)[r] != 0; };
    CompilerStatus status = kStatusOk;
    IRPosition node = block->Begin();
    while (node != block->End() && StatusSucceeded(status)) {
        IRInstruction* i = node->instruction;
        for (uint32_t d = 0; d < i->AllDestinationCount(); ++d)
            if (i->Destination(d).registerCount != 0) mark(i->Destination(d).value);
        if (i->HasImplicitDestinationRead() == 0 && i->tiedSourceCount == 1 &&
            i->destinationCount == 1 &&
            i->Source(i->sourceCount - 1).registerCount == i->Destination(0).registerCount) {
            IROperand& t = i->Source(i->sourceCount - 1);
            IRInstruction* p =
                IsRegister(t) ? useDefTable->GetDefiningInstruction(t.value) : nullptr;
            if (p != nullptr && p->opcode == kUndefinedValue) {
                status = i->UnregisterFromUseDefTable(useDefTable);
                if (!StatusSucceeded(status)) return status;
                MakeAbsent(&t);
                ++changeCount;
                status = i->RegisterInUseDefTable(useDefTable);
                continue;  // the same instruction again
            }
            if (IsRegister(t)) {
                const uint32_t r = t.value;
                const uint32_t d = i->Destination(0).value;
                const uint8_t written = i->Destination(0).channel & 0xF;
                // A reader of channels the write leaves alone reads them from
                // the result too, the tied source keeping them again where an
                // earlier trim dropped them (they were read from r instead):
                // r then need not stay live past the write.
                const auto reads = [&](uint8_t channels) {
                    if ((channels & written) != 0) return false;
                    t.channel = static_cast<uint8_t>(t.channel | channels);
                    return true;
                };
                for (uint32_t k = useDefTable->CountUses(r); k-- > 0 && StatusSucceeded(status);) {
                    IRInstruction* u = useDefTable->GetUse(r, k);
                    if (u == nullptr) {
                        status = kStatusFailed;
                        break;
                    }
                    if (u == i || u->destinationCount != 1 || u->block == nullptr ||
                        !DominatesBlock(i->block != nullptr ? i->block : block, u->block) ||
                        marked(u->Destination(0).value))
                        continue;
                    const auto rewrite = [&](uint32_t s) {
                        status = u->UnregisterFromUseDefTable(useDefTable);
                        if (!StatusSucceeded(status)) return;
                        u->Source(s).value = d;
                        status = u->RegisterInUseDefTable(useDefTable);
                        ++changeCount;
                    };
                    const uint8_t mask = u->Destination(0).channel & 0xF;
                    if (!u->IsOpcodeGroup34()) {
                        for (uint32_t s = u->FirstTiedSource();
                             s-- > 0 && StatusSucceeded(status);) {
                            const IROperand& o = u->Source(s);
                            if (IsRegister(o) && o.value == r &&
                                reads(ChannelsNamed(o.channel, mask)))
                                rewrite(s);
                        }
                    }
                    for (uint32_t s = u->sourceCount;
                         s-- > u->FirstTiedSource() && StatusSucceeded(status);) {
                        const IROperand& o = u->Source(s);
                        if (IsRegister(o) && o.value == r && reads(o.channel & 0xF)) rewrite(s);
                    }
                }
            }
        }
        if (StatusSucceeded(status) && i->opcode == 6) status = WidenReplicatedRead(i);
        node = IRBlock::EraseMarkedAndAdvance(block, node);
    }
    return status;
}

CompilerStatus PartialWriteForwarding::Run(uint8_t mode) {
    try {
        std::vector<uint8_t> marks;
        if (mode != 0) marks.assign(useDefTable->definitions.size, 0);
        CompilerStatus status = kStatusOk;
        for (uint32_t f = FunctionCount(); f-- > 0 && StatusSucceeded(status);) {
            ControlFlowGraph* graph = nullptr;
            if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
            for (uint32_t j = graph->forwardOrder.size; j-- > 0 && StatusSucceeded(status);) {
                IRBlock* block = graph->FindBlockById(graph->forwardOrder.data[j]);
                if (block == nullptr) continue;
                status = mode == 0 ? ForwardBlock(block) : RedirectBlock(block, &marks);
            }
        }
        return status;
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
}

CompilerStatus CreatePartialWriteForwarding(IRProgram* program, PartialWriteForwarding** out) {
    return CreateBackEndPass(out, program);
}

void ReleasePartialWriteForwarding(PartialWriteForwarding** holder) {
    ReleaseBackEndPass(holder);
}
