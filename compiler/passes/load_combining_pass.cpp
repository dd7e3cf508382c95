#include "compiler/passes/load_combining_pass.h"

#include <algorithm>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/chunked_stack.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint32_t kNoReplacement = UINT32_MAX;
constexpr uint8_t kFlagBit5 = 0x20;

bool Plain(const IROperand& o) {
    return (o.flags & (kOperandNegate | kOperandAbsolute)) == 0;
}

void SetImmediate(IROperand* operand, uint32_t value) {
    operand->value = value;
    operand->registerCount = 0;
    operand->flags = kOperandImmediate;
}

// The largest of the count sizes that follow the count word.
uint32_t LargestSize(const uint32_t* list) {
    uint32_t largest = 0;
    const uint32_t count = std::min<uint32_t>(list[0], 3);
    for (uint32_t k = 0; k < count; ++k) largest = std::max(largest, list[1 + k]);
    return largest;
}

}  // namespace

bool LoadKey::Matches(const LoadKey& other) const {
    if (addressed != other.addressed) return false;
    if (addressed != 0) {
        if (surface != other.surface || addressRegister != other.addressRegister ||
            addressChannel != other.addressChannel || secondAddressWord != other.secondAddressWord)
            return false;
    } else if (surface != other.surface) {
        return false;
    }
    if (parameterFlag != other.parameterFlag) return false;
    return parameterFlag == 0 || (parameterRegister == other.parameterRegister &&
                                  parameterSubRegister == other.parameterSubRegister);
}

LoadTable::Group* LoadTable::FindGroup(const LoadKey& key) {
    for (Group& g : groups)
        if (g.key.Matches(key)) return &g;
    return nullptr;
}

LoadEntry* LoadTable::Find(const LoadKey& key, int32_t offset) {
    Group* g = FindGroup(key);
    if (g == nullptr) return nullptr;
    for (LoadEntry& e : g->entries)
        if (e.offset == offset) return &e;
    return nullptr;
}

void LoadTable::Insert(const LoadKey& key, const LoadEntry& entry) {
    Group* g = FindGroup(key);
    if (g == nullptr) {
        groups.push_back(Group{key, {}});
        g = &groups.back();
    }
    auto at = std::find_if(g->entries.begin(), g->entries.end(),
                           [&](const LoadEntry& e) { return e.offset >= entry.offset; });
    g->entries.insert(at, entry);
}

void LoadTable::Remove(const LoadKey& key, int32_t offset) {
    Group* g = FindGroup(key);
    if (g == nullptr) return;
    auto at = std::find_if(g->entries.begin(), g->entries.end(),
                           [&](const LoadEntry& e) { return e.offset == offset; });
    if (at != g->entries.end()) g->entries.erase(at);
}

void LoadTable::RemoveBlock(uint32_t blockId) {
    for (Group& g : groups)
        g.entries.erase(std::remove_if(g.entries.begin(), g.entries.end(),
                                       [&](const LoadEntry& e) { return e.blockId == blockId; }),
                        g.entries.end());
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [](const Group& g) { return g.entries.empty(); }),
                 groups.end());
}

bool LoadCombiningPass::IsCandidate(IRInstruction* i) const {
    if (i->kindId != 0) return false;
    switch (loadClass) {
        case kLoadClassB:
            if (!i->IsKind0Opcode6To8() || i->IsKind0Opcode6Or9() || i->opcode == 8) return false;
            break;
        case kLoadClassC:
            if (!i->IsKind0Opcode6Or9() || !i->IsKind0Opcode6To8()) return false;
            break;
        case kLoadClassD:
            return i->IsKind0Opcode4Counted();
    }
    // Only kind-0 classes answer the queries above.
    return static_cast<Kind0Instruction*>(i)->combiningExcluded == 0;
}

uint32_t LoadCombiningPass::CountCandidates() {
    uint32_t n = 0;
    for (uint32_t f = 0; f < FunctionCount(); ++f) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
        for (uint32_t b = graph->BlockCount(); b-- > 0;) {
            IRBlock* block = graph->Block(b);
            if (block == nullptr) continue;
            for (IRPosition p = block->Begin(); p != block->End(); p = p->next)
                n += IsCandidate(p->instruction);
        }
    }
    return n;
}

void LoadCombiningPass::TraceAddress(IRBlock* block, IRInstruction* load, LoadKey* key,
                                     int32_t* offset) {
    IRPosition at = PositionOf(block, load);
    if (at == block->End()) return;
    for (IRPosition p = at->previous; p != block->End(); p = p->previous) {
        IRInstruction* i = p->instruction;
        const uint32_t r = key->addressRegister;
        const uint32_t k = key->addressChannel & 3;
        if (i->kindId == 0 && i->opcode == 18 && i->destinationCount != 0 &&
            i->Destination(0).value == r && i->sourceCount != 0) {
            key->addressRegister = i->Source(0).value;
            continue;
        }
        if (i->destinationCount != 1 || i->extraDestinationCount != 0) continue;
        const IROperand& d = i->Destination(0);
        if (d.registerCount != 1 || d.value != r) continue;
        if (((d.channel >> k) & 1) == 0 && i->tiedSourceCount == 1 && i->sourceCount != 0) {
            const IROperand& last = i->Source(i->sourceCount - 1);
            if (last.registerCount == 1 && !last.IsImmediate()) {
                if ((last.channel & 0xF & (1u << k)) != 0) {
                    key->addressRegister = last.value;
                    continue;
                }
                return;
            }
        }
        const IROperand& s0 = i->Source(0);
        const bool usable =
            i->kindId == 8 && (i->opcode == 131 || i->opcode == 168) && ((d.channel >> k) & 1) &&
            i->sourceCount != 0 && s0.channel == key->addressChannel && Plain(s0) &&
            !s0.IsImmediate() && s0.subRegister == 0 && i->HasImplicitDestinationRead() == 0 &&
            (i->opcode == 131 ||
             (i->sourceCount > 1 && i->Source(1).IsImmediate() && Plain(i->Source(1))));
        // The register's definition ends the walk unless it is an offset
        // added to (or a copy of) another register.
        if (!usable) return;
        if (i->opcode == 168) *offset += static_cast<int32_t>(i->Source(1).value);
        key->addressRegister = s0.value;
        key->addressChannel = s0.channel;
    }
}

bool LoadCombiningPass::StripIndexScale(IRBlock* block, IRInstruction* load, LoadKey* key) {
    IRPosition at = PositionOf(block, load);
    for (IRPosition p = at == block->End() ? at : at->previous; p != block->End();
         p = p->previous) {
        IRInstruction* i = p->instruction;
        const bool shift =
            (i->kindId == 16 && i->opcode == 338) || (i->kindId == 8 && i->opcode == 162);
        if (!shift || i->destinationCount == 0 || i->Destination(0).value != key->addressRegister ||
            i->sourceCount < 2)
            continue;
        const IROperand& s0 = i->Source(0);
        const IROperand& s1 = i->Source(1);
        if (!Plain(s0) || i->HasImplicitDestinationRead() != 0 || !s1.IsImmediate() ||
            s1.value != 2 || !Plain(s1))
            continue;
        key->addressRegister = s0.value;
        return true;
    }
    return false;
}

bool LoadCombiningPass::KeyOf(IRBlock* block, IRInstruction* load, LoadKey* key, int32_t* offset) {
    auto* kind0 = static_cast<Kind0Instruction*>(load);
    ConstantLoadDescription description;
    uint32_t index = 0;
    *key = LoadKey{};
    if (loadClass == kLoadClassB) {
        kind0->DescribeSurfaceAccess(nullptr, &description, &index);
        key->surface = description.surface;
        key->parameterFlag = description.trailing;
        key->parameterRegister = description.trailingRegister;
        key->parameterSubRegister = static_cast<uint8_t>(description.trailingElement);
        *offset = static_cast<int32_t>(index);
        return true;
    }
    kind0->DescribeMessageAccess(nullptr, &description, &index);
    key->surface = description.surface;
    key->addressed = 1;
    key->addressRegister = description.offsetRegister;
    key->addressChannel = description.channel;
    if (loadClass == kLoadClassD) key->secondAddressWord = description.extraIndex;
    *offset = static_cast<int32_t>(index);
    if (loadClass == kLoadClassD && !StripIndexScale(block, load, key)) return false;
    TraceAddress(block, load, key, offset);
    return true;
}

uint32_t LoadCombiningPass::RegisterPosition(int32_t rel) const {
    const uint32_t r = static_cast<uint32_t>(rel);
    if (width == 4) return loadClass == kLoadClassC ? 2 * r : loadClass == kLoadClassD ? 0 : r;
    if (loadClass == kLoadClassD && width > 8) return r;
    return loadClass == kLoadClassB ? r / 2 : r;
}

uint32_t LoadCombiningPass::Remapped(uint32_t reg) const {
    const auto found = remap.find(reg);
    return found != remap.end() ? found->second : reg;
}

CompilerStatus LoadCombiningPass::CreateWideLoad(IRBlock* block, IRInstruction* q,
                                                 const LoadKey& key, LoadEntry* head, uint32_t n,
                                                 IRInstruction** last) {
    const uint32_t wide = TakeFreshRegister(registerLayout, n != 0 ? 1 : 0);
    head->reg = wide;
    const BackendContext* context = program->backendContext;
    uint32_t opcode = 7;
    if (loadClass == kLoadClassC) {
        opcode = 6;
        const uint32_t ilCount =
            program->program != nullptr ? program->program->GetILInstructionCount() : 0;
        if (width == 8 && context != nullptr && context->CapabilityBit(35, 4) &&
            !(n == 4 && ilCount >= 65536))
            opcode = 104;
    } else if (loadClass == kLoadClassD) {
        opcode = 105;
    }
    IRInstruction* load = nullptr;
    CompilerStatus status = CreateKind0InstructionWithParam(
        arena, opcode, static_cast<uint8_t>(width), static_cast<uint8_t>(n), key.parameterFlag, 0,
        0, &load, platform);
    if (!StatusSucceeded(status)) return status;
    auto* w = static_cast<Kind0Instruction*>(load);
    w->SetWordA(key.surface);
    const uint32_t m = load->GetLeadingRegisterCount();
    const uint32_t needed = loadClass == kLoadClassB ? 2 : m + 2;
    if (load->sourceCount < needed || load->destinationCount == 0) {
        ReleaseInstructionReference(&load);
        return kStatusFailed;
    }
    if (loadClass == kLoadClassB) {
        load->Source(0) = q->Source(0);
        SetImmediate(&load->Source(1), static_cast<uint32_t>(head->offset));
        load->flags |= kFlagBit5;
    } else {
        if (m != 0 && q->GetLeadingRegisterCount() != 0) load->Source(0) = q->Source(0);
        IROperand& address = load->Source(m);
        address.value = key.addressRegister;
        address.channel = key.addressChannel;
        if (address.registerCount == 0) address.registerCount = 1;
        address.flags &= static_cast<uint8_t>(~kOperandImmediate);
        if (loadClass == kLoadClassC) {
            SetImmediate(&load->Source(m + 1), static_cast<uint32_t>(head->offset));
            load->flags = static_cast<uint8_t>((load->flags & ~kFlagBit5) |
                                               (n == 4 ? kFlagBit5 : q->flags & kFlagBit5));
        } else {
            SetImmediate(&load->Source(m + 1), key.secondAddressWord);
            w->SetWordB(static_cast<uint32_t>(head->offset) % 4);
            load->flags = q->flags;
        }
    }
    FixedRegisterNumbering numbering{registerLayout->PayloadRegisterLimit(), 0};
    load->NumberFixedDestinationsFromBase(&numbering);
    registerLayout->registersAfterPayload += numbering.counter;
    // The wide load writes its whole destination: with an empty write mask
    // the liveness of a program of several blocks would find it dead.
    load->Destination(0).value = wide;
    load->Destination(0).channel = kFullWriteMask;
    load->channelGroup = q->channelGroup;
    if (key.parameterFlag != 0) {
        const uint32_t t = load->GetTrailingParameterSourceIndex();
        if (t < load->AllSourceCount()) {
            IROperand& p = load->Source(t);
            p.value = key.parameterRegister;
            p.subRegister = key.parameterSubRegister;
            p.flags |= kOperandScalar;
        }
    }
    IRPosition at = PositionOf(block, q);
    if (at == block->End()) {
        ReleaseInstructionReference(&load);
        return kStatusFailed;
    }
    status = block->InsertInstructionAfter(&at, load);
    if (!StatusSucceeded(status)) return status;
    *last = load;
    if (n < 2) return kStatusOk;

    IRInstruction* split = nullptr;
    status =
        CreateKind2Instruction(arena, 49, static_cast<uint8_t>(width), n,
                               loadClass == kLoadClassD && width == 16 ? 2 : 1, &split, platform);
    if (!StatusSucceeded(status)) return status;
    if (split->sourceCount == 0) {
        ReleaseInstructionReference(&split);
        return kStatusFailed;
    }
    split->Source(0).value = wide;
    uint32_t next = 0;
    for (uint32_t d = 0; d < split->AllDestinationCount(); ++d) {
        IROperand& destination = split->Destination(d);
        const uint32_t count = destination.registerCount != 0 ? destination.registerCount : 1;
        const uint32_t fresh = TakeFreshRegister(registerLayout, count);
        if (d == 0) next = fresh;
        destination.value = fresh;
        // Each part is written whole, as the loads it replaces were.
        destination.channel = kFullWriteMask;
    }
    remap[wide] = next;
    split->channelGroup = q->channelGroup;
    if (loadClass == kLoadClassD)
        split->flags = q->flags;
    else
        split->flags = static_cast<uint8_t>((split->flags & ~kFlagBit5) | (q->flags & kFlagBit5));
    if (loadClass == kLoadClassB || (loadClass == kLoadClassC && n == 4)) split->flags |= kFlagBit5;
    // The position now follows the wide load: the split goes right after it.
    status = block->InsertInstructionBefore(at, split);
    if (!StatusSucceeded(status)) return status;
    *last = split;
    return kStatusOk;
}

CompilerStatus LoadCombiningPass::ProcessBlock(IRBlock* block) {
    LoadTable local;
    std::vector<IRInstruction*> loads;
    for (IRPosition p = block->Begin(); p != block->End(); p = p->next)
        if (IsCandidate(p->instruction)) loads.push_back(p->instruction);
    // Collect.
    for (IRInstruction* load : loads) {
        LoadKey key;
        int32_t offset = 0;
        if (!KeyOf(block, load, &key, &offset)) continue;
        if (scope.Contains(key, offset) || local.Contains(key, offset)) continue;
        LoadEntry e;
        e.offset = offset;
        e.blockId = block->id;
        e.base = offset;
        local.Insert(key, e);
    }
    // Group.
    for (LoadTable::Group& g : local.groups) {
        for (size_t h = 0; h < g.entries.size(); ++h) {
            LoadEntry& head = g.entries[h];
            if (head.grouped != 0) continue;
            int32_t lastOffset = head.offset;
            if (window != 0) {
                for (size_t k = h; k < g.entries.size(); ++k) {
                    LoadEntry& e = g.entries[k];
                    if (static_cast<int64_t>(e.offset) - head.offset >= window) break;
                    e.grouped = 1;
                    e.base = head.offset;
                    lastOffset = e.offset;
                }
            }
            head.length = loadClass == kLoadClassD
                              ? window
                              : static_cast<uint32_t>(lastOffset + 1 - head.offset);
        }
    }
    // Serve.
    for (IRInstruction* load : loads) {
        LoadKey key;
        int32_t offset = 0;
        if (!KeyOf(block, load, &key, &offset)) continue;
        LoadTable* table = &scope;
        LoadEntry* entry = scope.Find(key, offset);
        if (entry == nullptr) {
            table = &local;
            entry = local.Find(key, offset);
        }
        if (entry == nullptr) continue;
        if (entry->base != entry->offset) entry = table->Find(key, entry->base);
        if (entry == nullptr) continue;
        const int32_t headOffset = entry->offset;
        const int32_t rel = offset - headOffset;
        const uint32_t v = RegisterPosition(rel);
        IRInstruction* last = load;
        if (local.Contains(key, offset)) {
            const uint32_t n = entry->length;
            uint32_t size = loadClass == kLoadClassC   ? (n == 3 ? 4 : n)
                            : loadClass == kLoadClassD ? std::max<uint32_t>(n, 4)
                                                       : (n + 1) / 2;
            if (width == 4 || (loadClass == kLoadClassD && width >= 9)) size *= 2;
            LoadEntry head = *entry;
            const CompilerStatus status = CreateWideLoad(block, load, key, &head, size, &last);
            if (!StatusSucceeded(status)) return status;
            for (int32_t i = headOffset; i < headOffset + static_cast<int32_t>(n); ++i) {
                const uint32_t p = RegisterPosition(i - headOffset);
                if (LoadEntry* own = local.Find(key, i)) {
                    LoadEntry moved = *own;
                    moved.reg = head.reg + p;
                    if (i == headOffset) moved.length = head.length;
                    local.Remove(key, i);
                    scope.Insert(key, moved);
                } else if (!scope.Contains(key, i)) {
                    LoadEntry fresh;
                    fresh.offset = i;
                    fresh.blockId = block->id;
                    fresh.reg = head.reg + p;
                    fresh.base = headOffset;
                    fresh.grouped = 1;
                    scope.Insert(key, fresh);
                }
            }
            entry = scope.Find(key, headOffset);
            if (entry == nullptr) continue;
        }
        if (entry->reg == 0xFFFF) continue;
        // The split that follows the load (after what was inserted).
        IRInstruction* split = nullptr;
        IRPosition at = PositionOf(block, last);
        if (at != block->End() && at->next != block->End() && load->destinationCount != 0) {
            IRInstruction* next = at->next->instruction;
            if (next->kindId == 2 && next->sourceCount != 0 &&
                next->Source(0).value == load->Destination(0).value &&
                load->Destination(0).registerCount != 0)
                split = next;
        }
        if (load->destinationCount == 0) continue;
        const uint32_t first = load->Destination(0).value;
        if (loadClass == kLoadClassD && (width == 8 || width == 16)) {
            if (first < replacement.size()) replacement[first] = Remapped(entry->reg) + v;
            continue;
        }
        const uint32_t m = load->Destination(0).registerCount;
        for (uint32_t j = 0; j < m; ++j) {
            const uint32_t d = split != nullptr && j < split->AllDestinationCount()
                                   ? split->Destination(j).value
                                   : first;
            if (d >= replacement.size()) continue;
            upperHalf.ClearBit(d);
            if (loadClass == kLoadClassB && width != 4 && (rel & 1) != 0) upperHalf.SetBit(d);
            replacement[d] = Remapped(entry->reg) + j + v;
        }
    }
    return kStatusOk;
}

CompilerStatus LoadCombiningPass::ProcessFunction(ControlFlowGraph* graph) {
    if (graph->entry == nullptr) return kStatusOk;
    scope.groups.clear();
    ChunkedStack<IRBlock*> blocks;
    ChunkedStack<uint32_t> pending;
    if (!blocks.Push(graph->entry) || !pending.Push(graph->entry->dominatorChildren.count))
        return kStatusOutOfMemory;
    CompilerStatus status = ProcessBlock(graph->entry);
    while (StatusSucceeded(status) && !blocks.Empty()) {
        IRBlock* top = blocks.Top();
        const uint32_t left = pending.Pop();
        if (left == 0) {
            scope.RemoveBlock(top->id);
            blocks.Pop();
            continue;
        }
        IRBlock* child = top->dominatorChildren.data[left - 1];
        if (!pending.Push(left - 1) || !blocks.Push(child) ||
            !pending.Push(child->dominatorChildren.count))
            return kStatusOutOfMemory;
        status = ProcessBlock(child);
    }
    return status;
}

CompilerStatus LoadCombiningPass::RenameUses(IRBlock* block, bool* renamed) {
    for (IRPosition p = block->Begin(); p != block->End(); p = p->next) {
        IRInstruction* i = p->instruction;
        bool unregistered = false;
        for (uint32_t s = 0; s < i->AllSourceCount(); ++s) {
            IROperand& o = i->Source(s);
            if (o.registerCount == 0 || o.IsImmediate()) continue;
            const uint32_t r = o.value;
            if (r >= replacement.size() || replacement[r] == kNoReplacement) continue;
            if (upperHalf.TestBit(r)) o.subRegister = static_cast<uint8_t>(o.subRegister + 4);
            if (replacement[r] == r) continue;
            if (!unregistered) {
                const CompilerStatus status = i->UnregisterFromUseDefTable(useDefTable);
                if (!StatusSucceeded(status)) return status;
                unregistered = true;
            }
            o.value = replacement[r];
            *renamed = true;
        }
        if (unregistered) {
            const CompilerStatus status = i->RegisterInUseDefTable(useDefTable);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

CompilerStatus LoadCombiningPass::Run(uint32_t dispatchWidth, const uint32_t* limits,
                                      uint8_t classB, uint8_t classC, uint8_t classD) {
    loadClass = classB ? kLoadClassB : classC ? kLoadClassC : kLoadClassD;
    if (!classB && !classC && !classD) return kStatusOk;
    width = dispatchWidth;
    window = limits == nullptr ? 0 : LargestSize(limits + (loadClass == kLoadClassB ? 44 : 48));
    if (registerLayout == nullptr) return kStatusFailed;
    const uint32_t n = registerLayout->PayloadRegisterLimit();
    replacement.assign(n, kNoReplacement);
    upperHalf.Resize(n);
    if (upperHalf.Size() != n) return kStatusOutOfMemory;
    const uint32_t before = CountCandidates();
    CompilerStatus status = VisitGraphs([this](ControlFlowGraph* g) { return ProcessFunction(g); });
    if (!StatusSucceeded(status)) return status;
    bool renamed = false;
    status = VisitGraphs([&](ControlFlowGraph* g) {
        for (uint32_t b = g->BlockCount(); b-- > 0;) {
            IRBlock* block = g->Block(b);
            if (block == nullptr) continue;
            const CompilerStatus s = RenameUses(block, &renamed);
            if (!StatusSucceeded(s)) return s;
        }
        return kStatusOk;
    });
    replacement.clear();
    if (!StatusSucceeded(status) || !renamed) return status;
    status = RemoveDeadCode();
    const uint32_t after = CountCandidates();
    if (before != 0 && after != 0 && after < before) changeCount = before - after;
    return status;
}

CompilerStatus CreateLoadCombiningPass(IRProgram* program, LoadCombiningPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseLoadCombiningPass(LoadCombiningPass** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunLoadCombining(IRProgram* program, uint32_t dispatchWidth, const uint32_t* limits,
                                uint8_t classB, uint8_t classC, uint8_t classD) {
    return RunBackEndPass<LoadCombiningPass>(program, [=](LoadCombiningPass* p) {
        return p->Run(dispatchWidth, limits, classB, classC, classD);
    });
}
