#include "compiler/passes/surface_access_combining_pass.h"

#include <algorithm>
#include <array>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/ir_kind25.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/chunked_stack.h"
#include "compiler/passes/pass_fields.h"
#include "compiler/translate/il_translator.h"

namespace {

constexpr uint32_t kNoRegister = UINT32_MAX;
constexpr uint32_t kAdd = 344;
constexpr uint32_t kSplit = 49;
constexpr uint32_t kBarrier = 75;

bool IsLoadOpcode(uint32_t opcode) {
    return opcode >= 442 && opcode <= 446;
}
bool IsStoreOpcode(uint32_t opcode) {
    return opcode >= 515 && opcode <= 517;
}
// Opcodes whose source 0 is an element index and source 1 a byte offset.
bool IsIndexedLoad(uint32_t opcode) {
    return opcode == 445 || opcode == 446;
}

void MakeImmediate(IROperand* o, uint32_t value) {
    o->value = value;
    o->registerCount = 0;
    o->subRegister = 0;
    o->flags = kOperandImmediate;
}

// Bit length of (mask - 1), at least 1: how many words the access spans.
uint32_t SpanOfMask(uint32_t mask) {
    const uint32_t m = mask - 1;
    if (mask == 0 || m <= 1) return 1;
    return 32 - static_cast<uint32_t>(__builtin_clz(m));
}

uint32_t LowestBit(uint32_t mask) {
    return mask == 0 ? 0 : static_cast<uint32_t>(__builtin_ctz(mask));
}

}  // namespace

bool SurfaceAccessDescriptor::Equals(const SurfaceAccessDescriptor& o) const {
    if ((kind & 0x7FFFFFFF) != (o.kind & 0x7FFFFFFF) || firstBase != o.firstBase ||
        secondBase != o.secondBase || parameterB != o.parameterB || thread != o.thread)
        return false;
    if (thread != 0)
        return componentMask == o.componentMask && stride == o.stride &&
               second.root == o.second.root && first.root == o.first.root;
    return first.scale == o.first.scale && second.scale == o.second.scale &&
           blockOffset == o.blockOffset;
}

int32_t SurfaceAccessCombiningPass::InvocationDimension(uint32_t r) const {
    if (threadIndexedMode == 0 || registerLayout == nullptr) return 0;
    for (uint32_t row = 0; row < 2; ++row)
        for (uint32_t k = 0; k < 3; ++k)
            if (registerLayout->invocationIndexRegisters[row][k] == r)
                return k == workGroupDimension ? 1 : -1;
    return 0;
}

// ---- Classification ----

uint32_t SurfaceAccessCombiningPass::ElementSize(uint32_t resourceClass, uint32_t surface) const {
    BackEndProgram* owner = translator != nullptr ? translator->GetProgram() : nullptr;
    if (owner == nullptr) return 0;
    ILResourceTable* table = resourceClass == kResourceClassRangeB ? owner->GetImageTable()
                             : resourceClass == kResourceClassValueF
                                 ? owner->GetRegisterType20Table()
                                 : owner->GetTextureTable();
    return table != nullptr ? table->GetEntryWord1(surface) : 0;
}

bool SurfaceAccessCombiningPass::DecomposeAddress(uint32_t r, SurfaceAddressPart* part,
                                                  bool phisAllowed, int64_t* offset, int64_t* scale,
                                                  bool* thread, uint32_t subRegister) {
    // A root without definition: a local invocation id of the work-group
    // dimension makes the access thread-indexed, one of another dimension
    // cannot be combined.
    const auto rootAccepted = [&](uint32_t root) {
        const int32_t dimension = InvocationDimension(root);
        if (dimension < 0) return false;
        if (dimension > 0 && thread != nullptr) *thread = true;
        return true;
    };
    // One element of a register is not the register's value: an address
    // read from a sub-register has no root but the register that holds the
    // element alone (two elements of one register are two addresses).
    const auto element = [&](const IROperand& source) {
        IRInstruction* d = useDefTable->GetDefiningInstruction(source.value);
        return source.subRegister != 0 && (d == nullptr || d->opcode != 628);
    };
    uint32_t current = r;
    IRInstruction* definition = useDefTable->GetDefiningInstruction(current);
    if (subRegister != 0 && (definition == nullptr || definition->opcode != 628)) {
        // An element of r read through moves stays an element.
        while (definition != nullptr && (definition->opcode == 18 || definition->opcode == 19) &&
               definition->sourceCount != 0 && !definition->Source(0).IsImmediate() &&
               definition->Source(0).registerCount != 0 && definition->Source(0).subRegister == 0) {
            current = definition->Source(0).value;
            definition = useDefTable->GetDefiningInstruction(current);
        }
        if (definition == nullptr || definition->opcode != 628) return false;
    }
    while (subRegister == 0 && definition != nullptr &&
           (definition->opcode == 18 || definition->opcode == 19) &&
           definition->sourceCount != 0 && !definition->Source(0).IsImmediate() &&
           definition->Source(0).registerCount != 0 && !element(definition->Source(0))) {
        current = definition->Source(0).value;
        subRegister = definition->Source(0).subRegister;
        definition = useDefTable->GetDefiningInstruction(current);
    }
    if (definition == nullptr) {
        if (!rootAccepted(current)) return false;
        part->root = current;
        *scale = 1;
        return true;
    }
    if (definition->IsImmediateLoad()) {
        if (definition->HasImplicitDestinationRead() != 0) return false;
        const uint32_t s = definition->opcode == 628 ? subRegister : 0;
        if (s >= definition->sourceCount) return false;
        const int32_t value = static_cast<int32_t>(definition->Source(s).value);
        part->root = kNoRegister;
        part->scale = 1;
        part->offset = value;
        *offset += value;
        *scale = 1;
        return true;
    }
    if (definition->kindId != 16 && definition->kindId != 40) {
        if (definition->kindId == 34 && !phisAllowed) return false;
        part->root = current;
        part->scale = 1;
        part->offset = 0;
        *scale = 1;
        return true;
    }
    // Up the chain of constant adds, shifts and multiply-adds to the root.
    ChunkedStack<IRInstruction*> chain;
    for (;;) {
        if (definition->HasImplicitDestinationRead() != 0) return false;
        const uint32_t op = definition->opcode;
        const auto imm = [&](uint32_t s) {
            return s < definition->sourceCount && definition->Source(s).IsImmediate();
        };
        const auto reg = [&](uint32_t s) {
            return s < definition->sourceCount && !definition->Source(s).IsImmediate() &&
                   definition->Source(s).registerCount != 0;
        };
        uint32_t next = UINT32_MAX;
        if (op == kAdd && imm(0) != imm(1) && (reg(0) || reg(1))) next = imm(0) ? 1 : 0;
        // A shift is linear in its register only when the count is the
        // immediate.
        if ((op == 338 || op == 339 || op == 615 || op == 616) && reg(0) && imm(1)) next = 0;
        if (op == 365 && reg(0) && imm(1) && imm(2)) next = 0;
        if (next == UINT32_MAX || definition->Source(next).IsNegated() ||
            element(definition->Source(next)))
            break;
        if (!chain.Push(definition)) return false;
        current = definition->Source(next).value;
        definition = useDefTable->GetDefiningInstruction(current);
        if (definition == nullptr) {
            if (!rootAccepted(current)) return false;
            break;
        }
        if (definition->HasImplicitDestinationRead() != 0) return false;
        if (definition->kindId == 34 && !phisAllowed) return false;
        if (definition->kindId != 16 && definition->kindId != 40) break;
    }
    int64_t f = 0, g = 1;
    while (!chain.Empty()) {
        IRInstruction* i = chain.Pop();
        const auto immediate = [&](uint32_t s) {
            return static_cast<int64_t>(static_cast<int32_t>(i->Source(s).value));
        };
        switch (i->opcode) {
            case kAdd:
                f += immediate(i->Source(0).IsImmediate() ? 0 : 1);
                break;
            case 338:
            case 615:
                f = static_cast<int32_t>(static_cast<uint32_t>(f) << (immediate(1) & 31));
                g = static_cast<int32_t>(static_cast<uint32_t>(g) << (immediate(1) & 31));
                break;
            case 339:
            case 616:
                f = static_cast<int32_t>(f) >> (immediate(1) & 31);
                g = static_cast<int32_t>(g) >> (immediate(1) & 31);
                break;
            case 365:
                f = f * immediate(1) + immediate(2);
                g = g * immediate(1);
                break;
            default:
                break;
        }
    }
    part->root = current;
    part->scale = static_cast<int32_t>(g);
    part->offset = static_cast<int32_t>(f);
    *offset += static_cast<int32_t>(f);
    *scale = g;
    return true;
}

// Opcode, surface index, resource class, destination register class and
// the load bit.
static uint32_t KindWord(IRInstruction* message, bool load) {
    return message->opcode | (message->GetSurfaceIndex() & 0xFF) << 12 |
           (message->GetMessageParamA() & 0x3F) << 20 |
           (message->GetDestinationRegisterClass(0, 0) & 0x1F) << 26 | (load ? 1u << 31 : 0);
}

bool SurfaceAccessCombiningPass::AddressPart(const IROperand& a, SurfaceAddressPart* part,
                                             uint32_t* base, int64_t factor, bool phisAllowed,
                                             int64_t* offset, bool* thread, int64_t* scale) {
    if (a.IsImmediate()) {
        *offset += factor * static_cast<int32_t>(a.value);
        *base = kNoRegister;
        return true;
    }
    int64_t local = 0, g = 0;
    if (!DecomposeAddress(a.value, part, phisAllowed, &local, &g, thread, a.subRegister))
        return false;
    *offset += factor * local;
    if (scale != nullptr) *scale = g;
    *base = part->root;
    return true;
}

// The immediate byte part of a whole-block access at byte offset `at` from
// the start of the addressed data: a combined message keeps the element
// index register of its accesses, whose constant part already counts that
// many elements.
static int64_t BytePart(const SurfaceAccessDescriptor& d, int64_t at) {
    if (d.second.offset == -1 || d.elementSize == 0) return at;
    return at - int64_t{d.elementSize} * d.second.offset;
}

// The offset's word inside its block and the block, and the fit test. A
// block that starts before the indexed element (a negative byte part) is
// not combined.
static bool PlaceInBlock(int64_t offset, uint32_t mask, SurfaceAccessDescriptor* d,
                         SurfaceAccessOccurrence* o) {
    if (offset % 4 != 0) return false;
    const int32_t value = static_cast<int32_t>(offset);
    o->dwordIndex = static_cast<uint32_t>(value / 4) & 3;
    d->blockOffset = value & ~15;
    if (d->firstBase == kNoRegister && BytePart(*d, d->blockOffset) < 0) return false;
    return SpanOfMask(mask) + o->dwordIndex < 5;
}

bool SurfaceAccessCombiningPass::ClassifyLoad(IRInstruction* message, SurfaceAccessDescriptor* d,
                                              SurfaceAccessOccurrence* o) {
    if (message->kindId != 24 || !IsLoadOpcode(message->opcode)) return false;
    auto* load = static_cast<Kind24Instruction*>(message);
    // Messages lowered to one channel, and those whose surface is chosen at
    // run time, are left alone: a combined message could not carry either.
    if (!load->ReadsOldDestinationValue() || load->HasIndexSource()) return false;
    *d = SurfaceAccessDescriptor();
    const uint32_t opcode = message->opcode;
    const uint32_t resourceClass = message->GetMessageParamA() & 0x3F;
    d->kind = KindWord(message, true);
    d->parameterB = message->GetMessageParamB();
    int64_t offset = 0, firstScale = 0, secondScale = 0;
    bool firstThread = false, secondThread = false, thread = false;
    const auto part = [&](uint32_t s, SurfaceAddressPart* p, uint32_t* base, int64_t factor,
                          bool* t, int64_t* g) {
        return AddressPart(message->Source(s), p, base, factor, true, &offset, t, g);
    };
    int64_t stride = 0;
    if (!IsIndexedLoad(opcode)) {
        if (message->sourceCount < 1 ||
            !part(0, &d->first, &d->firstBase, 1, &firstThread, &firstScale))
            return false;
        thread = firstThread;
        stride = firstScale;
    } else {
        d->elementSize = ElementSize(resourceClass, message->GetSurfaceIndex());
        if (d->elementSize < 16 || message->sourceCount < 2) return false;
        const IROperand& index = message->Source(0);
        if (index.IsImmediate()) {
            offset += int64_t{d->elementSize} * static_cast<int32_t>(index.value);
            d->secondBase = kNoRegister;
        } else if (part(0, &d->second, &d->secondBase, d->elementSize, &secondThread,
                        &secondScale)) {
            stride = int64_t{d->elementSize} * secondScale;
        } else {
            // The index's root through its moves (an element of a register
            // names no root).
            if (index.subRegister != 0) return false;
            uint32_t root = index.value;
            for (IRInstruction* m = useDefTable->GetDefiningInstruction(root);
                 m != nullptr && (m->opcode == 18 || m->opcode == 19) && m->sourceCount != 0 &&
                 !m->Source(0).IsImmediate() && m->Source(0).subRegister == 0;
                 m = useDefTable->GetDefiningInstruction(root))
                root = m->Source(0).value;
            d->second = SurfaceAddressPart();
            d->secondBase = root;
            secondThread = false;
        }
        if (!part(1, &d->first, &d->firstBase, 1, &firstThread, &firstScale)) return false;
        stride += firstScale;
        thread = (secondThread && message->Source(1).IsImmediate()) ||
                 (firstThread && (index.IsImmediate() || secondThread));
    }
    // In thread-indexed mode only thread-indexed accesses count.
    if (threadIndexedMode != 0 && !thread) return false;
    if (threadIndexedMode == 0) thread = false;
    o->channelMask = load->GetResourceSlot();
    if (thread) {
        if (o->channelMask == 0 || stride < 0 || stride > INT32_MAX) return false;
        const uint32_t zeros = LowestBit(o->channelMask);
        d->thread = 1;
        d->stride = static_cast<uint32_t>(stride);
        d->componentMask = o->channelMask >> zeros;
        o->threadOffset = static_cast<int32_t>(4 * zeros + offset);
    }
    if (!PlaceInBlock(offset, o->channelMask, d, o) && !(thread && offset % 4 == 0)) return false;
    const IROperand& data = message->Destination(0);
    const uint32_t readers = UseCount(data.value);
    if (data.registerCount == 0 || readers == 0) return false;
    o->data = message;
    IRInstruction* reader = readers == 1 ? UseAt(data.value, 0) : nullptr;
    if (reader != nullptr && reader->kindId == 2 && reader->opcode == kSplit) o->data = reader;
    // A result read by a split beside other readers names its words by the
    // split's registers, not by registers after its own: the readers of the
    // whole could not be told from the split's, so such a load is left
    // alone.
    if (readers > 1)
        for (uint32_t k = 0; k < readers; ++k)
            if (IRInstruction* u = UseAt(data.value, k);
                u != nullptr && u->kindId == 2 && u->opcode == kSplit)
                return false;
    return true;
}

bool SurfaceAccessCombiningPass::ClassifyStore(IRInstruction* message, SurfaceAccessDescriptor* d,
                                               SurfaceAccessOccurrence* o) {
    if (message->kindId != 25 || !IsStoreOpcode(message->opcode)) return false;
    auto* store = static_cast<Kind25Instruction*>(message);
    if (!store->ReadsOldDestinationValue() || store->HasIndexSource()) return false;
    *d = SurfaceAccessDescriptor();
    const uint32_t opcode = message->opcode;
    const uint32_t resourceClass = message->GetMessageParamA() & 0x3F;
    d->kind = KindWord(message, false);
    const uint32_t addresses = opcode == 517 ? 2 : 1;
    if (store->dataSources == 0 || store->dataSources > 4 ||
        message->sourceCount < addresses + store->dataSources)
        return false;
    int64_t offset = 0;
    const auto part = [&](uint32_t s, SurfaceAddressPart* p, uint32_t* base, int64_t factor) {
        return AddressPart(message->Source(s), p, base, factor, false, &offset);
    };
    if (opcode != 517) {
        if (!part(0, &d->first, &d->firstBase, 1)) return false;
    } else {
        d->elementSize = ElementSize(
            resourceClass == kResourceClassRangeB ? resourceClass : kResourceClassValueF,
            message->GetSurfaceIndex());
        if (d->elementSize < 16) return false;
        if (!part(0, &d->second, &d->secondBase, d->elementSize)) return false;
        if (!part(1, &d->first, &d->firstBase, 1)) return false;
    }
    o->channelMask = (1u << store->dataSources) - 1;
    o->data = message;
    return PlaceInBlock(offset, o->channelMask, d, o);
}

// ---- Scan, scope and walk ----

bool SurfaceAccessCombiningPass::IsBarrier(IRInstruction* i) const {
    if (i->opcode == kBarrier) return true;
    if (i->kindId == 25) return true;
    if (i->kindId == 24) return !forwardWalk || i->HasSideEffects();
    return false;
}

void SurfaceAccessCombiningPass::AddOccurrence(const SurfaceAccessDescriptor& d,
                                               const SurfaceAccessOccurrence& o) {
    std::vector<Group>& bucket = groups[d.Key()];
    for (Group& g : bucket)
        if (g.descriptor.Equals(d)) {
            // A thread-indexed access joins only at a whole number of
            // strides from the group's earliest one (stride 0: the same
            // offset); otherwise it is left alone.
            if (d.thread != 0) {
                const int64_t apart = int64_t{o.threadOffset} - g.occurrences.back().threadOffset;
                if (d.stride == 0 ? apart != 0 : apart % d.stride != 0) return;
            }
            g.occurrences.push_front(o);
            return;
        }
    bucket.push_back(Group{d, {o}});
}

CompilerStatus SurfaceAccessCombiningPass::ScanBlock(IRBlock* block) {
    CompilerStatus status = kStatusOk;
    const auto step = [&](IRPosition p) { return forwardWalk ? p->next : p->previous; };
    IRPosition p = forwardWalk ? block->Begin() : block->End()->previous;
    while (p != block->End() && StatusSucceeded(status)) {
        IRInstruction* i = p->instruction;
        // Instructions the rewrites put next to this one are passed over:
        // the walk goes on from the neighbour taken before them.
        const IRPosition next = step(p);
        SurfaceAccessDescriptor d;
        SurfaceAccessOccurrence o;
        const bool candidate = forwardWalk ? ClassifyLoad(i, &d, &o) : ClassifyStore(i, &d, &o);
        if (candidate) {
            i->block = block;
            o.block = block;
            o.message = i;
            if (!forwardWalk) {
                // Another group's stores may not move past this one.
                for (auto it = groups.begin(); it != groups.end() && StatusSucceeded(status);) {
                    std::vector<Group>& bucket = it->second;
                    for (size_t k = bucket.size(); k-- > 0 && StatusSucceeded(status);) {
                        if (bucket[k].descriptor.Equals(d)) continue;
                        status = CombineStoreGroup(bucket[k].descriptor, &bucket[k].occurrences);
                        bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(k));
                    }
                    it = bucket.empty() ? groups.erase(it) : std::next(it);
                }
            }
            AddOccurrence(d, o);
        } else if (IsBarrier(i)) {
            // Nothing moves across a store, an atomic or a barrier (nor, for
            // stores, across a load): the groups so far are combined and
            // closed.
            status = CombineGroups();
            groups.clear();
        }
        p = next;
    }
    return status;
}

CompilerStatus SurfaceAccessCombiningPass::CombineGroups() {
    CompilerStatus status = kStatusOk;
    for (auto it = groups.rbegin(); it != groups.rend() && StatusSucceeded(status); ++it)
        for (size_t k = it->second.size(); k-- > 0 && StatusSucceeded(status);) {
            Group& g = it->second[k];
            status = g.descriptor.IsLoad() ? CombineLoadGroup(g.descriptor, &g.occurrences)
                                           : CombineStoreGroup(g.descriptor, &g.occurrences);
        }
    return status;
}

void SurfaceAccessCombiningPass::LeaveBlock(IRBlock* block) {
    for (auto it = groups.begin(); it != groups.end();) {
        std::vector<Group>& bucket = it->second;
        for (size_t k = bucket.size(); k-- > 0;) {
            std::deque<SurfaceAccessOccurrence>& list = bucket[k].occurrences;
            for (auto o = list.begin(); o != list.end();)
                o = o->block == block ? list.erase(o) : std::next(o);
            if (list.empty()) bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(k));
        }
        it = bucket.empty() ? groups.erase(it) : std::next(it);
    }
}

CompilerStatus SurfaceAccessCombiningPass::ProcessFunction(ControlFlowGraph* graph) {
    groups.clear();
    // A store, atomic or barrier on some path between a block and one it
    // dominates could order memory between their accesses; then groups
    // stay within one block. Stores always do: any other memory message
    // between two blocks would see the moved write.
    blockLocal = !forwardWalk;
    for (uint32_t b = 0; b < graph->BlockCount() && !blockLocal; ++b) {
        IRBlock* block = graph->Block(b);
        if (block == nullptr) continue;
        for (IRPosition p = block->Begin(); p != block->End() && !blockLocal; p = p->next) {
            IRInstruction* i = p->instruction;
            blockLocal = i->opcode == kBarrier || i->kindId == 25 ||
                         (i->kindId == 24 && i->HasSideEffects());
        }
    }
    CompilerStatus status = kStatusOk;
    if (blockLocal) {
        for (uint32_t b = graph->BlockCount(); b-- > 0 && StatusSucceeded(status);) {
            IRBlock* block = graph->Block(b);
            if (block == nullptr) continue;
            status = ScanBlock(block);
            if (StatusSucceeded(status) && !groups.empty()) status = CombineGroups();
            groups.clear();
        }
        return status;
    }
    // Pre-order along the dominator tree, children from the last to the
    // first; a block's accesses are in scope while its subtree is walked.
    if (graph->entry == nullptr) return kStatusOk;
    ChunkedStack<IRBlock*> blocks;
    ChunkedStack<uint32_t> pending;
    const auto enter = [&](IRBlock* block) {
        if (!blocks.Push(block) || !pending.Push(block->dominatorChildren.count))
            return kStatusOutOfMemory;
        CompilerStatus s = ScanBlock(block);
        if (StatusSucceeded(s) && !groups.empty()) s = CombineGroups();
        return s;
    };
    status = enter(graph->entry);
    while (StatusSucceeded(status) && !blocks.Empty()) {
        IRBlock* top = blocks.Top();
        const uint32_t left = pending.Pop();
        if (left == 0) {
            LeaveBlock(top);
            blocks.Pop();
            continue;
        }
        if (!pending.Push(left - 1)) return kStatusOutOfMemory;
        status = enter(top->dominatorChildren.data[left - 1]);
    }
    groups.clear();
    return status;
}

// ---- Rewrites ----

CompilerStatus SurfaceAccessCombiningPass::AddImmediate(IRBlock* block, IRInstruction* before,
                                                        const IROperand& operand, int32_t value,
                                                        IROperand* result) {
    IRInstruction* add = nullptr;
    CompilerStatus status = CreateKind16Instruction(
        arena, kAdd, before->simdWidth, operand.registerCount != 0 ? operand.registerCount : 1, 0,
        &add, platform);
    if (!StatusSucceeded(status)) return status;
    if (add->sourceCount < 2 || add->destinationCount == 0) {
        ReleaseInstructionReference(&add);
        return kStatusFailed;
    }
    add->Source(0) = operand;
    MakeImmediate(&add->Source(1), static_cast<uint32_t>(value));
    add->Destination(0).value =
        TakeFreshRegister(registerLayout, add->Destination(0).registerCount);
    add->Destination(0).channel = kFullWriteMask;
    add->flags = before->flags;
    add->channelGroup = before->channelGroup;
    const IROperand destination = add->Destination(0);
    status = block->InsertInstructionBefore(PositionOf(block, before), add);
    if (!StatusSucceeded(status)) return status;
    *result = operand;
    result->value = destination.value;
    result->subRegister = 0;
    return kStatusOk;
}

CompilerStatus SurfaceAccessCombiningPass::RedirectReaders(uint32_t holder, uint32_t target) {
    std::vector<IRInstruction*> readers;
    for (uint32_t k = 0; k < UseCount(holder); ++k) readers.push_back(UseAt(holder, k));
    for (IRInstruction* reader : readers) {
        if (reader == nullptr) continue;
        CompilerStatus status = reader->UnregisterFromUseDefTable(useDefTable);
        if (!StatusSucceeded(status)) return status;
        // Only operands naming the register change.
        for (uint32_t s = 0; s < reader->AllSourceCount(); ++s) {
            IROperand& operand = reader->Source(s);
            if (operand.registerCount != 0 && !operand.IsImmediate() && operand.value == holder)
                operand.value = target;
        }
        status = reader->RegisterInUseDefTable(useDefTable);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus SurfaceAccessCombiningPass::CreateLoadAndSplit(IRInstruction* model,
                                                              IRInstruction** load,
                                                              IRInstruction** split,
                                                              uint32_t words[4]) {
    *load = *split = nullptr;
    const uint32_t opcode = model->opcode;
    const uint8_t width = model->simdWidth;
    const uint32_t perComponent = width == 8 ? 1 : 2;
    auto* source = static_cast<Kind24Instruction*>(model);
    IRInstruction* made = nullptr;
    CompilerStatus status = CreateKind24Instruction(arena, opcode, width, perComponent, 0,
                                                    programType, platform, &made);
    if (!StatusSucceeded(status)) return status;
    auto* read = static_cast<Kind24Instruction*>(made);
    read->flags = model->flags;
    read->SetResourceClass(source->resourceClass);
    read->SetFlagByte(source->GetFlagByte());
    read->SetMessageParamB(model->GetMessageParamB());
    read->channelGroup = model->channelGroup;
    if (opcode != 444) read->resourceIndex = source->resourceIndex;
    for (uint32_t s = 0; s < read->sourceCount; ++s) {
        read->Source(s).value = 0;
        read->Source(s).flags &= static_cast<uint8_t>(~kOperandImmediate);
    }
    for (uint32_t k = 0; k < 2 && k < read->destinationCount; ++k) {
        IROperand& o = read->Destination(k);
        o.value = TakeFreshRegister(registerLayout, o.registerCount != 0 ? o.registerCount : 1);
        o.channel = kFullWriteMask;
    }
    IRInstruction* parts = nullptr;
    status = CreateKind2Instruction(arena, kSplit, width, read->Destination(0).registerCount,
                                    perComponent, &parts, platform);
    if (!StatusSucceeded(status) || parts->destinationCount < 4 || parts->sourceCount == 0) {
        if (parts != nullptr) ReleaseInstructionReference(&parts);
        ReleaseInstructionReference(&made);
        return StatusSucceeded(status) ? kStatusFailed : status;
    }
    parts->flags = read->flags;
    parts->channelGroup = read->channelGroup;
    parts->Source(0).value = read->Destination(0).value;
    for (uint32_t k = 0; k < parts->destinationCount; ++k) {
        IROperand& o = parts->Destination(k);
        o.value = TakeFreshRegister(registerLayout, o.registerCount != 0 ? o.registerCount : 1);
        o.channel = kFullWriteMask;
        if (k < 4) words[k] = o.value;
    }
    *load = made;
    *split = parts;
    return kStatusOk;
}

CompilerStatus SurfaceAccessCombiningPass::CombineLoadGroup(
    const SurfaceAccessDescriptor& d, std::deque<SurfaceAccessOccurrence>* list) {
    if (list->size() < 2) return kStatusOk;
    if (d.thread != 0) return list->size() == 2 ? kStatusOk : CombineThreadIndexedLoads(d, list);
    const SurfaceAccessOccurrence r = list->back();
    IRInstruction* earliest = r.message;
    IRBlock* block = r.block;
    const uint32_t opcode = earliest->opcode;
    IRInstruction* made = nullptr;
    IRInstruction* split = nullptr;
    uint32_t words[4];
    CompilerStatus status = CreateLoadAndSplit(earliest, &made, &split, words);
    if (!StatusSucceeded(status)) return status;
    IRInstruction* load = made;
    // Address: the element index, then the byte offset of the block.
    const uint32_t f = IsIndexedLoad(opcode) ? 1 : 0;
    if (f != 0) {
        if (d.secondBase != kNoRegister)
            load->Source(0) = earliest->Source(0);
        else
            MakeImmediate(&load->Source(0), 0);
    }
    if (d.firstBase == kNoRegister) {
        MakeImmediate(&load->Source(f), static_cast<uint32_t>(BytePart(d, d.blockOffset)));
    } else if (r.dwordIndex == 0) {
        load->Source(f) = earliest->Source(f);
    } else {
        IROperand shifted;
        status = AddImmediate(block, earliest, earliest->Source(f),
                              -4 * static_cast<int32_t>(r.dwordIndex), &shifted);
        if (!StatusSucceeded(status)) {
            ReleaseInstructionReference(&split);
            ReleaseInstructionReference(&made);
            return status;
        }
        load->Source(f) = shifted;
    }
    IRPosition at = PositionOf(block, earliest);
    if (at == block->End()) {
        ReleaseInstructionReference(&split);
        ReleaseInstructionReference(&made);
        return kStatusFailed;
    }
    status = block->InsertInstructionBefore(at->next, made);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&split);
        return status;
    }
    status = block->InsertInstructionBefore(at->next->next, split);
    if (!StatusSucceeded(status)) return status;

    // Readers of every word a member loaded read the split's word instead.
    uint32_t replaced = 0;
    for (const SurfaceAccessOccurrence& o : *list) {
        IRInstruction* data = o.data;
        const bool isSplit = data != o.message;
        const uint32_t i0 = isSplit ? 0 : LowestBit(o.channelMask);
        const uint32_t step = data->simdWidth / 8 != 0 ? data->simdWidth / 8 : 1;
        bool all = true;
        for (uint32_t m = 4; m-- > 0;) {
            if (((o.channelMask >> m) & 1) == 0 || m + o.dwordIndex > 3) continue;
            uint32_t holder;
            if (isSplit) {
                if (m >= data->destinationCount) {
                    all = false;
                    continue;
                }
                holder = data->Destination(m).value;
            } else {
                if (m < i0) {
                    all = false;
                    continue;
                }
                holder = data->Destination(0).value + (m - i0) * step;
                // A register after the load's that another instruction
                // defines holds that instruction's value, not a loaded word.
                const IRInstruction* owner = useDefTable->GetDefiningInstruction(holder);
                if (m != i0 && owner != nullptr && owner != data) {
                    all = false;
                    continue;
                }
            }
            const uint32_t target = words[m + o.dwordIndex];
            status = RedirectReaders(holder, target);
            if (!StatusSucceeded(status)) return status;
        }
        if (all) ++replaced;
    }
    list->clear();
    SurfaceAccessOccurrence combined;
    combined.dwordIndex = 0;
    combined.channelMask = 0xF;
    combined.block = block;
    combined.message = made;
    combined.data = split;
    list->push_front(combined);
    if (replaced > 1) changeCount += replaced - 1;
    return kStatusOk;
}

CompilerStatus SurfaceAccessCombiningPass::CombineStoreGroup(
    const SurfaceAccessDescriptor& d, std::deque<SurfaceAccessOccurrence>* list) {
    const size_t n = list->size();
    if (n < 2) return kStatusOk;
    CompilerStatus status = kStatusOk;
    std::deque<SurfaceAccessOccurrence> kept;
    // Runs from the front (the earliest store in program order) while each
    // parameter B equals the previous one or is one more.
    size_t start = 0;
    while (start < list->size() && StatusSucceeded(status)) {
        size_t end = start + 1;
        while (end < list->size()) {
            const uint32_t previous = (*list)[end - 1].message->GetMessageParamB();
            const uint32_t b = (*list)[end].message->GetMessageParamB();
            if (b != previous && b != previous + 1) break;
            ++end;
        }
        if (end - start < 2) {
            kept.push_back((*list)[start]);
            start = end;
            continue;
        }
        // Which store supplies each word: later stores override earlier.
        IRInstruction* supplier[4] = {};
        uint32_t sourceOf[4] = {};
        for (size_t k = start; k < end; ++k) {
            const SurfaceAccessOccurrence& o = (*list)[k];
            for (uint32_t j = 0; j < 4; ++j)
                if (((o.channelMask >> j) & 1) != 0 && j + o.dwordIndex <= 3) {
                    supplier[j + o.dwordIndex] = o.message;
                    sourceOf[j + o.dwordIndex] = j;
                }
        }
        const SurfaceAccessOccurrence last = (*list)[end - 1];
        IRInstruction* p = last.message;
        IRBlock* block = last.block;
        const uint32_t addresses = d.Opcode() == 517 ? 2 : 1;
        const uint32_t f = d.Opcode() == 517 ? 1 : 0;
        std::vector<SurfaceAccessOccurrence> made;
        for (uint32_t m = 0; m < 4 && StatusSucceeded(status);) {
            if (supplier[m] == nullptr) {
                ++m;
                continue;
            }
            uint32_t l = 0;
            while (m + l < 4 && supplier[m + l] != nullptr) ++l;
            IRInstruction* created = nullptr;
            status =
                CreateKind25Instruction(arena, d.Opcode(), p->simdWidth, p->simdWidth == 8 ? 1 : 2,
                                        0, programType, platform, l, &created);
            if (!StatusSucceeded(status)) break;
            auto* store = static_cast<Kind25Instruction*>(created);
            auto* model = static_cast<Kind25Instruction*>(p);
            store->flags = p->flags;
            store->SetMessageParamB(p->GetMessageParamB());
            store->channelGroup = p->channelGroup;
            store->SetResourceClass(model->resourceClass);
            store->SetResourceSlot((1u << l) - 1);
            if (d.Opcode() != 516) store->resourceIndex = model->resourceIndex;
            if (store->sourceCount < addresses + l || store->destinationCount == 0) {
                ReleaseInstructionReference(&created);
                status = kStatusFailed;
                break;
            }
            store->Destination(0).value =
                TakeFreshRegister(registerLayout, store->Destination(0).registerCount);
            for (uint32_t s = 0; s < store->sourceCount; ++s) {
                store->Source(s).value = 0;
                store->Source(s).flags &= static_cast<uint8_t>(~kOperandImmediate);
            }
            if (d.secondBase != kNoRegister)
                store->Source(0) = p->Source(0);
            else if (d.Opcode() == 517)
                MakeImmediate(&store->Source(0), 0);
            const uint32_t pDword = last.dwordIndex;
            if (d.firstBase == kNoRegister) {
                MakeImmediate(&store->Source(f),
                              static_cast<uint32_t>(BytePart(d, int64_t{d.blockOffset} + 4 * m)));
            } else if (m == pDword) {
                store->Source(f) = p->Source(f);
            } else {
                IROperand shifted;
                status = AddImmediate(block, p, p->Source(f),
                                      4 * (static_cast<int32_t>(m) - static_cast<int32_t>(pDword)),
                                      &shifted);
                if (!StatusSucceeded(status)) {
                    ReleaseInstructionReference(&created);
                    break;
                }
                store->Source(f) = shifted;
            }
            // Data words from the last to the first: immediates stay
            // immediates; a value moved into place is read where it came from.
            for (uint32_t w = l; w-- > 0;) {
                IRInstruction* s = supplier[m + w];
                IROperand operand = s->Source(addresses + sourceOf[m + w]);
                if (!operand.IsImmediate() && operand.registerCount != 0) {
                    IRInstruction* definition = useDefTable->GetDefiningInstruction(operand.value);
                    if (definition != nullptr &&
                        (definition->opcode == 27 || definition->opcode == 28) &&
                        definition->sourceCount != 0)
                        operand = definition->Source(0);
                }
                store->Source(addresses + w) = operand;
            }
            // After p, each new store after the one before it.
            IRPosition at =
                made.empty() ? PositionOf(block, p) : PositionOf(block, made.back().message);
            if (at == block->End()) {
                ReleaseInstructionReference(&created);
                status = kStatusFailed;
                break;
            }
            status = block->InsertInstructionBefore(at->next, created);
            if (!StatusSucceeded(status)) break;
            SurfaceAccessOccurrence o;
            o.dwordIndex = m;
            o.channelMask = (1u << l) - 1;
            o.block = block;
            o.message = created;
            o.data = created;
            made.push_back(o);
            m += l;
        }
        if (!StatusSucceeded(status)) break;
        for (size_t k = start; k < end && StatusSucceeded(status); ++k) {
            const SurfaceAccessOccurrence& o = (*list)[k];
            status = o.block->EraseInstruction(PositionOf(o.block, o.message));
        }
        for (const SurfaceAccessOccurrence& o : made) kept.push_back(o);
        start = end;
    }
    *list = kept;
    if (kept.size() < n) changeCount += static_cast<uint32_t>(n - kept.size());
    return status;
}

// Floor division with a non-negative remainder; a zero divisor leaves the
// dividend as the remainder.
static void DivideFloor(int64_t a, int64_t b, int64_t* quotient, int64_t* remainder) {
    if (b == 0) {
        *quotient = 0;
        *remainder = a;
        return;
    }
    int64_t q = a / b, m = a % b;
    if (m < 0) {
        m += b;
        --q;
    }
    *quotient = q;
    *remainder = m;
}

CompilerStatus SurfaceAccessCombiningPass::CombineThreadIndexedLoads(
    const SurfaceAccessDescriptor& d, std::deque<SurfaceAccessOccurrence>* list) {
    const size_t n = list->size();
    const SurfaceAccessOccurrence r = list->back();
    IRInstruction* earliest = r.message;
    IRBlock* block = r.block;
    const uint32_t opcode = earliest->opcode;
    const uint32_t w = earliest->simdWidth;
    const bool indexed = IsIndexedLoad(opcode);
    const uint32_t f = indexed ? 1 : 0;
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (const SurfaceAccessOccurrence& o : *list) {
        lo = std::min<int64_t>(lo, o.threadOffset);
        hi = std::max<int64_t>(hi, o.threadOffset);
        // Readers are redirected channel by channel through the splits.
        if (o.data == o.message) return kStatusOk;
    }
    const int64_t c = int64_t{w} * d.stride;
    if (c == 0) return kStatusOk;
    const int64_t slots = (hi - lo + c - 1) / c + 1;
    if (slots >= static_cast<int64_t>(n)) return kStatusOk;

    // The earliest load's address parts, rebuilt from their roots so that
    // the slot loads can add their displacements to them.
    CompilerStatus status = kStatusOk;
    const auto rebuild = [&](const SurfaceAddressPart& part, uint32_t source) {
        IROperand& operand = earliest->Source(source);
        if (part.root == kNoRegister || operand.IsImmediate()) return kStatusOk;
        CompilerStatus s2 = earliest->UnregisterFromUseDefTable(useDefTable);
        if (!StatusSucceeded(s2)) return s2;
        if (part.scale == -1 && part.offset == -1) {
            operand.value = part.root;
            operand.subRegister = 0;
        } else {
            IRInstruction* madd = nullptr;
            s2 = CreateKind16Instruction(arena, 364, earliest->simdWidth,
                                         operand.registerCount != 0 ? operand.registerCount : 1, 0,
                                         &madd, platform);
            if (!StatusSucceeded(s2)) return s2;
            if (madd->sourceCount < 3 || madd->destinationCount == 0) {
                ReleaseInstructionReference(&madd);
                return kStatusFailed;
            }
            madd->flags = static_cast<uint8_t>(earliest->flags | 0x20);
            madd->channelGroup = earliest->channelGroup;
            madd->Source(0) = operand;
            madd->Source(0).value = part.root;
            madd->Source(0).subRegister = 0;
            MakeImmediate(&madd->Source(1), static_cast<uint32_t>(part.scale));
            MakeImmediate(&madd->Source(2), static_cast<uint32_t>(part.offset));
            for (uint32_t k = 0; k < madd->destinationCount; ++k) {
                IROperand& o = madd->Destination(k);
                o.value =
                    TakeFreshRegister(registerLayout, o.registerCount != 0 ? o.registerCount : 1);
                o.channel = kFullWriteMask;
            }
            const uint32_t result = madd->Destination(0).value;
            s2 = block->InsertInstructionBefore(PositionOf(block, earliest), madd);
            if (!StatusSucceeded(s2)) return s2;
            operand.value = result;
            operand.subRegister = 0;
        }
        return earliest->RegisterInUseDefTable(useDefTable);
    };
    status = rebuild(d.first, f);
    if (StatusSucceeded(status) && indexed) status = rebuild(d.second, 0);
    if (!StatusSucceeded(status)) return status;

    // One load per slot, each followed by its split, after the earliest.
    const uint32_t e = d.elementSize;
    int64_t immediatePart = 0;
    if (earliest->Source(0).IsImmediate())
        immediatePart = int64_t{e} * static_cast<int32_t>(earliest->Source(0).value);
    else if (indexed && earliest->Source(1).IsImmediate())
        immediatePart = static_cast<int32_t>(earliest->Source(1).value);
    std::vector<std::array<uint32_t, 4>> slotRegisters;
    std::deque<SurfaceAccessOccurrence> made;
    IRInstruction* last = earliest;
    for (int64_t k = 0; k < slots && StatusSucceeded(status); ++k) {
        IRInstruction* load = nullptr;
        IRInstruction* split = nullptr;
        uint32_t words[4];
        status = CreateLoadAndSplit(earliest, &load, &split, words);
        if (!StatusSucceeded(status)) break;
        load->flags |= 0x20;
        split->flags |= 0x20;
        static_cast<Kind24Instruction*>(load)->SetResourceSlot(d.componentMask);
        std::array<uint32_t, 4> regs{};
        for (uint32_t i = 0; i < 4; ++i) regs[i] = words[i];
        slotRegisters.push_back(regs);
        const int64_t displacement =
            lo + immediatePart + 4 * LowestBit(r.channelMask) + k * c - r.threadOffset;
        int64_t quotient = 0, remainder = 0;
        DivideFloor(displacement, e, &quotient, &remainder);
        const auto added = [&](uint32_t source, int64_t value, IROperand* out) {
            if (value == 0) {
                *out = earliest->Source(source);
                return kStatusOk;
            }
            return AddImmediate(block, earliest, earliest->Source(source),
                                static_cast<int32_t>(value), out);
        };
        if (indexed) {
            if (d.secondBase != kNoRegister)
                status = added(0, quotient, &load->Source(0));
            else
                MakeImmediate(&load->Source(0), static_cast<uint32_t>(quotient));
        }
        if (StatusSucceeded(status)) {
            if (d.firstBase == kNoRegister)
                MakeImmediate(&load->Source(f),
                              static_cast<uint32_t>(indexed ? remainder : displacement));
            else
                status = added(f, indexed ? remainder : displacement, &load->Source(f));
        }
        if (!StatusSucceeded(status)) {
            ReleaseInstructionReference(&split);
            ReleaseInstructionReference(&load);
            break;
        }
        IRPosition at = PositionOf(block, last);
        status = block->InsertInstructionBefore(at->next, load);
        if (!StatusSucceeded(status)) {
            ReleaseInstructionReference(&split);
            break;
        }
        status = block->InsertInstructionBefore(at->next->next, split);
        if (!StatusSucceeded(status)) break;
        last = split;
        SurfaceAccessOccurrence o;
        o.dwordIndex = r.dwordIndex;
        o.channelMask = d.componentMask;
        o.threadOffset = static_cast<int32_t>(displacement + r.threadOffset);
        o.block = block;
        o.message = load;
        o.data = split;
        made.push_front(o);
    }
    if (!StatusSucceeded(status)) return status;

    // The readers of every loaded element read its slot, or a combination
    // of two neighbouring slots when the element lies between them.
    for (const SurfaceAccessOccurrence& o : *list) {
        const uint32_t zeros = LowestBit(o.channelMask);
        const int64_t apart = o.threadOffset - lo;
        const int64_t element = d.stride != 0 ? apart / d.stride : 0;
        const int64_t slot = apart / c;
        const int64_t first = int64_t{w} * slot;
        for (uint32_t i = 0; i < 4 && StatusSucceeded(status); ++i) {
            if (((d.componentMask >> i) & 1) == 0 || zeros + i >= o.data->destinationCount)
                continue;
            const uint32_t holder = o.data->Destination(zeros + i).value;
            uint32_t target = slotRegisters[static_cast<size_t>(slot)][i];
            if (element != first) {
                if (slot + 1 >= slots) continue;
                IRInstruction* pick = nullptr;
                status = CreateKind16Instruction(arena, 376, static_cast<uint8_t>(w),
                                                 static_cast<uint8_t>(w / 8 != 0 ? w / 8 : 1), 0,
                                                 &pick, platform);
                if (!StatusSucceeded(status)) break;
                if (pick->sourceCount < 3 || pick->destinationCount == 0) {
                    ReleaseInstructionReference(&pick);
                    status = kStatusFailed;
                    break;
                }
                pick->flags = 0x20;
                pick->channelGroup = o.data->channelGroup;
                for (uint32_t s2 = 0; s2 < 2; ++s2) {
                    pick->Source(s2).value = slotRegisters[static_cast<size_t>(slot + s2)][i];
                    pick->Source(s2).flags &= static_cast<uint8_t>(~kOperandImmediate);
                    if (pick->Source(s2).registerCount == 0) pick->Source(s2).registerCount = 1;
                }
                MakeImmediate(&pick->Source(2), static_cast<uint32_t>(element - first));
                IROperand& out = pick->Destination(0);
                out.value = TakeFreshRegister(registerLayout,
                                              out.registerCount != 0 ? out.registerCount : 1);
                out.channel = kFullWriteMask;
                target = out.value;
                // After the slot loads for the earliest load, else after the
                // instruction that follows the load.
                IRBlock* where = o.data->block != nullptr ? o.data->block : o.block;
                IRPosition after =
                    o.message == earliest ? PositionOf(block, last) : PositionOf(where, o.data);
                if (o.message == earliest) where = block;
                status = where->InsertInstructionBefore(after->next, pick);
                if (!StatusSucceeded(status)) break;
            }
            status = RedirectReaders(holder, target);
        }
        if (!StatusSucceeded(status)) return status;
    }
    changeCount += static_cast<uint32_t>(n - made.size());
    *list = made;
    threadCombined = true;
    return kStatusOk;
}

CompilerStatus SurfaceAccessCombiningPass::Run(bool forward, uint32_t type) {
    if (type != 5) return kStatusOk;
    forwardWalk = forward;
    programType = type;
    CompilerStatus status = VisitGraphs([this](ControlFlowGraph* g) { return ProcessFunction(g); });
    if (StatusSucceeded(status) && threadIndexedMode != 0 && threadCombined)
        status = RemoveDeadCode();
    return status;
}

CompilerStatus CreateSurfaceAccessCombiningPass(IRProgram* program,
                                                SurfaceAccessCombiningPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseSurfaceAccessCombiningPass(SurfaceAccessCombiningPass** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunSurfaceAccessCombining(IRProgram* program, uint8_t threadIndexed,
                                         uint32_t dimension, uint8_t forward,
                                         uint32_t programType) {
    return RunBackEndPass<SurfaceAccessCombiningPass>(
        program, [&](SurfaceAccessCombiningPass* pass) {
            pass->Configure(threadIndexed, dimension);
            return pass->Run(forward != 0, programType);
        });
}
