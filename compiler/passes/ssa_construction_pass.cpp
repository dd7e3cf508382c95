#include "compiler/passes/ssa_construction_pass.h"

#include <algorithm>
#include <new>
#include <vector>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "compiler/passes/sparse_set.h"

namespace {

// Bit 6 of a destination's sub-register byte: the definition that takes the
// register's function-level name.
constexpr uint8_t kExitTag = 0x40;
constexpr uint32_t kNoName = UINT32_MAX;

bool IsRegister(const IROperand& o) { return o.registerCount != 0 && !o.IsImmediate(); }

bool IsPhi(const IRInstruction* i) {
    return i->kindId == 34 && (i->opcode == kIROpcodeMergeA || i->opcode == kIROpcodeMergeB);
}

bool IsPlainMove(IRInstruction* i) {
    return i->kindId == 0 && (i->opcode == kIROpcodeMove || i->opcode == kIROpcodeMoveAlt) &&
           (i->flags & kInstructionAllChannels) == 0;
}

// The position of the block's last instruction (its end when empty).
IRPosition LastPosition(IRBlock* block) {
    return block->InstructionCount() == 0 ? block->End() : block->End()->previous;
}

}  // namespace

// Which plain moves of a block an instruction after them keeps channels of
// (reads the move's destination as a tied source). Folding such a move would
// tie the partial write to the move's source, which may still be read
// afterwards and so cannot share the written register. One backward pass per
// block answers for every move: the renaming walks forward and never touches
// an instruction after the one it renames, so the later instructions read
// the registers they read when the block was scanned.
class SsaConstructionPass::KeptMoveScan {
  public:
    // Scans the block; false when out of memory.
    bool Scan(IRBlock* block) {
        const uint32_t count = block->InstructionCount();
        if (++pass == 0) {
            std::fill(seenInPass.begin(), seenInPass.end(), 0);
            pass = 1;
        }
        try {
            kept.assign(count, 0);
            uint32_t k = count;
            for (IRPosition at = LastPosition(block); at != block->End() && k != 0;
                 at = at->previous) {
                IRInstruction* i = at->instruction;
                --k;
                if (IsPlainMove(i) && i->AllDestinationCount() != 0 &&
                    IsRegister(i->Destination(0)) && Seen(i->Destination(0).value)) {
                    kept[k] = 1;
                }
                for (uint32_t s = i->FirstTiedSource(); s < i->sourceCount; ++s) {
                    const IROperand& o = i->Source(s);
                    if (!IsRegister(o)) continue;
                    if (o.value >= seenInPass.size()) seenInPass.resize(o.value + 1, 0);
                    seenInPass[o.value] = pass;
                }
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // Whether the block's instruction at this place (counted from its first
    // when scanned) is a move whose destination is kept later.
    bool Kept(uint32_t ordinal) const { return ordinal < kept.size() && kept[ordinal] != 0; }

  private:
    bool Seen(uint32_t r) const { return r < seenInPass.size() && seenInPass[r] == pass; }

    std::vector<uint8_t> kept;
    std::vector<uint32_t> seenInPass;  // per register: the scan that saw a tied read
    uint32_t pass = 0;
};

namespace {

uint64_t Entry(uint32_t name, uint32_t modifier) { return uint64_t{modifier} << 32 | name; }
uint32_t NameOf(uint64_t entry) { return static_cast<uint32_t>(entry); }
uint32_t ModifierOf(uint64_t entry) { return static_cast<uint32_t>(entry >> 32); }

uint8_t Larger(uint32_t a, uint32_t b) { return static_cast<uint8_t>(a > b ? a : b); }

uint32_t MapEntry(const IRFunction* f, uint32_t r) {
    const UseDefArray<uint32_t>* map = f != nullptr ? f->GetRegisterMap() : nullptr;
    return map != nullptr && r < map->size ? map->data[r] : kNoName;
}

void FreeBlockSets(IRBlock* block) {
    for (uint32_t s = 0; s < 5; ++s) block->registerSets[s].Resize(0);
}

}  // namespace

IRFunction* SsaConstructionPass::CalleeOf(IRInstruction* instruction) const {
    if (!instruction->IsBranchOpcode67() || instruction->kindId != 4) return nullptr;
    const auto* call = static_cast<Kind4Instruction*>(instruction);
    return program->FindFunctionById(static_cast<int32_t>(call->GetTargetId()));
}

CompilerStatus SsaConstructionPass::ComputeDominanceFrontiers(ControlFlowGraph* graph,
                                                              SparseSet* frontiers) {
    const uint32_t count = graph->BlockCount();
    for (uint32_t b = count; b-- > 0;) {
        IRBlock* block = graph->Block(b);
        if (block == nullptr || block->predecessors.count < 2) continue;
        for (uint32_t p = block->predecessors.count; p-- > 0;) {
            IRBlock* runner = block->predecessors.data[p];
            while (runner != nullptr && runner != block->immediateDominator) {
                SparseSet& frontier = frontiers[runner->id];
                frontier.Resize(count);
                if (frontier.Universe() != count) return kStatusOutOfMemory;
                frontier.Add(b);
                // The root is its own dominator: the walk ends there.
                runner = runner->immediateDominator == runner ? nullptr : runner->immediateDominator;
            }
        }
    }
    return kStatusOk;
}

void SsaConstructionPass::CollectDefinitionSites(ControlFlowGraph* graph, uint32_t n,
                                                 BitSet* sites) {
    const uint32_t count = graph->BlockCount();
    for (uint32_t b = count; b-- > 0;) {
        IRBlock* block = graph->Block(b);
        for (IRPosition node = block->Begin(); node != block->End(); node = node->next) {
            IRInstruction* i = node->instruction;
            for (uint32_t d = 0; d < i->AllDestinationCount(); ++d) {
                const IROperand& o = i->Destination(d);
                if (IsRegister(o) && o.value < n) sites->SetBit(o.value * count + b);
            }
            IRFunction* callee = CalleeOf(i);
            if (callee == nullptr) continue;
            for (FunctionSet s : {kTransitiveDefsRegular, kTransitiveDefsExtra}) {
                const BitSet& written = FunctionSetOf(callee, s);
                for (uint32_t r = written.FindNextSetBit(0); r < written.Size() && r < n;
                     r = written.FindNextSetBit(r + 1)) {
                    sites->SetBit(r * count + b);
                }
            }
        }
    }
}

CompilerStatus SsaConstructionPass::PlacePhis(ControlFlowGraph* graph, uint32_t n) {
    const uint32_t count = graph->BlockCount();
    if (count == 0) return kStatusOk;
    SparseSet* frontiers = new (std::nothrow) SparseSet[count];
    if (frontiers == nullptr) return kStatusOutOfMemory;
    CompilerStatus status = ComputeDominanceFrontiers(graph, frontiers);
    BitSet sites;
    SparseSet work, placed;
    const uint64_t bits = uint64_t{n} * count;
    if (StatusSucceeded(status)) {
        if (bits > UINT32_MAX) {
            status = kStatusOutOfMemory;
        } else {
            sites.Resize(static_cast<uint32_t>(bits));
            work.Resize(count);
            placed.Resize(count);
            if (sites.Size() != bits || work.Universe() != count || placed.Universe() != count)
                status = kStatusOutOfMemory;
        }
    }
    if (StatusSucceeded(status)) CollectDefinitionSites(graph, n, &sites);
    for (uint32_t r = n; r-- > 0 && StatusSucceeded(status);) {
        if (sites.IsRangeClear(r * count, count)) continue;
        work.Clear();
        placed.Clear();
        for (uint32_t b = count; b-- > 0;)
            if (sites.TestBit(r * count + b)) work.Add(b);
        while (work.Count() != 0) {
            for (uint32_t h = work.Count(); h-- > 0;) {
                const uint32_t x = work.At(h);
                const SparseSet& frontier = frontiers[x];
                for (uint32_t k = frontier.Count(); k-- > 0;) {
                    const uint32_t y = frontier.At(k);
                    if (placed.Contains(y)) continue;
                    placed.Add(y);
                    work.Add(y);
                }
                work.Remove(x);
            }
        }
        for (uint32_t k = placed.Count(); k-- > 0 && StatusSucceeded(status);) {
            IRBlock* join = graph->Block(placed.At(k));
            const bool regular = LiveInRegular(join).TestBit(r);
            if (!regular && !LiveInExtra(join).TestBit(r)) continue;
            IRInstruction* phi = nullptr;
            status = CreateKind34Instruction(arena, regular ? kIROpcodeMergeA : kIROpcodeMergeB,
                                             static_cast<uint8_t>(simdWidth),
                                             static_cast<uint8_t>(join->predecessors.count), 1,
                                             &phi, platform);
            if (!StatusSucceeded(status)) break;
            phi->kindFirstWord = r;
            phi->Destination(0).value = r;
            for (uint32_t s = 0; s < phi->AllSourceCount(); ++s) phi->Source(s).value = r;
            status = join->InsertAtHead(phi);
        }
    }
    delete[] frontiers;
    return status;
}

CompilerStatus SsaConstructionPass::TagExitDefinitions(ControlFlowGraph* graph, uint32_t n) {
    ChunkedStack<IRBlock*> order;
    const CompilerStatus status = DominatorTreePreorder(graph->entry, &order);
    if (!StatusSucceeded(status)) return status;
    IRFunction* function = graph->function;
    BitSet done;
    done.Resize(n);
    if (done.Size() != n) return kStatusOutOfMemory;
    for (uint32_t r = 0; r < n; ++r)
        if (MapEntry(function, r) == kNoName) done.SetBit(r);
    while (!order.Empty()) {
        IRBlock* block = order.Pop();
        for (IRPosition node = block->End()->previous; node != block->End();
             node = node->previous) {
            IRInstruction* i = node->instruction;
            for (uint32_t d = 0; d < i->AllDestinationCount(); ++d) {
                IROperand& o = i->Destination(d);
                if (!IsRegister(o) || o.value >= n || done.TestBit(o.value)) continue;
                o.subRegister |= kExitTag;
                done.SetBit(o.value);
            }
        }
    }
    return kStatusOk;
}

CompilerStatus SsaConstructionPass::PushName(RenameContext* context, SparseSet* pushed,
                                             uint32_t r, uint64_t entry) {
    RenameStack& stack = context->stacks[r];
    // A block keeps one entry per register: a second definition replaces it.
    if (pushed->Contains(r)) stack.Pop();
    if (!stack.Push(entry)) {
        pushed->Remove(r);
        return kStatusOutOfMemory;
    }
    pushed->Add(r);
    return kStatusOk;
}

CompilerStatus SsaConstructionPass::RenameBlock(IRBlock* block, SparseSet* pushed,
                                                RenameContext* context) {
    const uint32_t n = context->n;
    RenameStack* stacks = context->stacks;
    KeptMoveScan& kept = *context->kept;
    if (!kept.Scan(block)) return kStatusOutOfMemory;
    CompilerStatus status = kStatusOk;
    uint32_t ordinal = 0;
    for (IRPosition node = block->Begin(), next; node != block->End(); node = next, ++ordinal) {
        next = node->next;
        IRInstruction* i = node->instruction;
        i->block = block;
        const bool marked = i->GetMarkFlag() != 0;
        bool folded = false;

        // A call feeds the callee's entry phis and takes up its exit names.
        if (IRFunction* callee = CalleeOf(i);
            callee != nullptr && callee->graph != nullptr && callee->graph->entry != nullptr) {
            IRBlock* entry = callee->graph->entry;
            const uint32_t k = callee->callSiteCounter++;
            for (IRPosition m = entry->merges.Begin(); m != entry->merges.End(); m = m->next) {
                IRInstruction* phi = m->instruction;
                phi->block = entry;
                const uint32_t r = phi->kindFirstWord;
                if (r >= n) continue;
                if (stacks[r].Empty()) {
                    const uint32_t v = TakeFreshRegister(registerLayout, 1);
                    status = phi->opcode == kIROpcodeMergeA
                                 ? block->InsertZeroDefinition(v, node, 1)
                                 : block->InsertRegisterDefinitionMarker(v, node, 1);
                    if (StatusSucceeded(status)) status = PushName(context, pushed, r, Entry(v, 0));
                    if (!StatusSucceeded(status)) return status;
                }
                if (k >= phi->AllSourceCount()) continue;
                phi->Source(k).value = NameOf(stacks[r].Top());
                status = useDefTable->AddUse(phi->Source(k).value, phi);
                if (!StatusSucceeded(status)) return status;
            }
            for (uint32_t r = 0; r < n; ++r) {
                const uint32_t m = MapEntry(callee, r);
                if (m == kNoName) continue;
                status = PushName(context, pushed, r, Entry(m, 0));
                if (!StatusSucceeded(status)) return status;
            }
        }

        if (!IsPhi(i)) {
            for (uint32_t s = 0; s < i->AllSourceCount(); ++s) {
                IROperand& o = i->Source(s);
                if (!IsRegister(o)) continue;
                // A register without a reaching name keeps its own number.
                if (!marked && o.value < n && !stacks[o.value].Empty()) {
                    const uint64_t top = stacks[o.value].Top();
                    if (s < i->sourceCount) o.SetPacking(Larger(o.Packing(), ModifierOf(top)));
                    o.value = NameOf(top);
                }
                status = useDefTable->AddUse(o.value, i);
                if (!StatusSucceeded(status)) return status;
            }
        }

        for (uint32_t d = 0; d < i->AllDestinationCount(); ++d) {
            IROperand& o = i->Destination(d);
            if (!IsRegister(o)) continue;
            const uint32_t r = o.value;
            const bool tagged = (o.subRegister & kExitTag) != 0;
            if (marked || r >= n) {
                o.subRegister &= static_cast<uint8_t>(~kExitTag);
                status = useDefTable->SetDefiningInstruction(r, i);
            } else if (IsPlainMove(i) && !tagged && d == 0 && i->AllSourceCount() != 0 &&
                       IsRegister(i->Source(0)) && !kept.Kept(ordinal)) {
                // Copy folding: r now names what the move read.
                const IROperand& source = i->Source(0);
                const uint32_t modifier = Larger(source.Packing(), o.Packing());
                status = useDefTable->RemoveUse(source.value, i);
                if (StatusSucceeded(status))
                    status = PushName(context, pushed, r, Entry(source.value, modifier));
                folded = true;
            } else {
                uint32_t name;
                if (tagged) {
                    o.subRegister &= static_cast<uint8_t>(~kExitTag);
                    const UseDefArray<uint32_t>* map = context->function->GetRegisterMap();
                    name = map != nullptr && r < map->size ? map->data[r] : 0;
                } else {
                    name = TakeFreshRegister(registerLayout, 1);
                }
                o.value = name;
                status = PushName(context, pushed, r, Entry(name, 0));
                if (StatusSucceeded(status)) status = useDefTable->SetDefiningInstruction(name, i);
            }
            if (!StatusSucceeded(status)) return status;
        }
        // A folded move goes at once: kept in the block it would still write
        // r, and where r is a payload register its first value keeps the
        // number r, so the stale move would become a second definition of
        // that value for every pass after this one.
        if (folded) {
            status = block->EraseInstruction(node);
            if (!StatusSucceeded(status)) return status;
        }
    }

    // The sources of the successors' phis for the edge from this block.
    for (uint32_t s = block->successors.count; s-- > 0;) {
        IRBlock* successor = block->successors.data[s];
        uint32_t j = 0;
        while (j < successor->predecessors.count && successor->predecessors.data[j] != block) ++j;
        if (j == successor->predecessors.count) continue;
        for (IRPosition m = successor->merges.Begin(); m != successor->merges.End(); m = m->next) {
            IRInstruction* phi = m->instruction;
            const uint32_t r = phi->kindFirstWord;
            if (r >= n || stacks[r].Empty() || j >= phi->AllSourceCount()) continue;
            const uint64_t top = stacks[r].Top();
            const uint32_t v = NameOf(top);
            IRInstruction* definition = useDefTable->GetDefiningInstruction(v);
            if (definition != nullptr && definition->kindId != 31) {
                phi->channelGroup = definition->channelGroup;
                if ((definition->flags & kInstructionAllChannels) != 0)
                    phi->flags |= kInstructionAllChannels;
            }
            if (phi->sourceCount != 0)
                phi->Source(j).SetPacking(static_cast<uint8_t>(ModifierOf(top)));
            phi->Source(j).value = v;
            status = useDefTable->AddUse(v, phi);
            if (!StatusSucceeded(status)) return status;
        }
    }
    // Liveness does not hold after renaming.
    FreeBlockSets(block);
    return status;
}

CompilerStatus SsaConstructionPass::RenameFunction(ControlFlowGraph* graph, uint32_t n) {
    if (graph == nullptr || graph->entry == nullptr) return kStatusOk;
    RenameStack* stacks = new (std::nothrow) RenameStack[n == 0 ? 1 : n];
    if (stacks == nullptr) return kStatusOutOfMemory;
    KeptMoveScan kept;
    RenameContext context{graph->function, n, stacks, &kept};
    CompilerStatus status = kStatusOk;
    IRBlock* entry = graph->entry;
    for (uint32_t r = 0; r < n && StatusSucceeded(status); ++r) {
        if (LiveInRegular(entry).TestBit(r) || LiveInExtra(entry).TestBit(r))
            if (!stacks[r].Push(Entry(r, 0))) status = kStatusOutOfMemory;
    }
    if (StatusSucceeded(status) && graph->function != nullptr &&
        graph->function->GetCallSiteCount() > 0) {
        status = TagExitDefinitions(graph, n);
    }

    ChunkedStack<IRBlock*> blocks;
    ChunkedStack<uint32_t> pending;
    ChunkedStack<SparseSet*> pushedSets;
    auto visit = [&](IRBlock* block) -> CompilerStatus {
        SparseSet* pushed = new (std::nothrow) SparseSet();
        if (pushed == nullptr) return kStatusOutOfMemory;
        pushed->Resize(n);
        if (pushed->Universe() != n || !pushedSets.Push(pushed)) {
            delete pushed;
            return kStatusOutOfMemory;
        }
        if (!blocks.Push(block) || !pending.Push(block->dominatorChildren.count)) {
            // Keep the three stacks in step for the clean-up below.
            if (blocks.Size() == pushedSets.Size()) blocks.Pop();
            delete pushedSets.Pop();
            return kStatusOutOfMemory;
        }
        return RenameBlock(block, pushed, &context);
    };
    if (StatusSucceeded(status)) status = visit(entry);
    while (StatusSucceeded(status) && !blocks.Empty()) {
        IRBlock* top = blocks.Top();
        const uint32_t left = pending.Pop();
        if (left == 0) {
            SparseSet* pushed = pushedSets.Pop();
            for (uint32_t k = pushed->Count(); k-- > 0;) stacks[pushed->At(k)].Pop();
            delete pushed;
            blocks.Pop();
            continue;
        }
        if (!pending.Push(left - 1)) {
            status = kStatusOutOfMemory;
            break;
        }
        status = visit(top->dominatorChildren.data[left - 1]);
    }
    while (!pushedSets.Empty()) delete pushedSets.Pop();
    delete[] stacks;
    return status;
}

CompilerStatus SsaConstructionPass::ShareAcrossFunctions(uint32_t width, uint32_t n) {
    BitSet shared, readOrWritten, written;
    shared.Resize(n);
    if (shared.Size() != n) return kStatusOutOfMemory;
    const uint32_t count = FunctionCount();
    auto function = [this](uint32_t i) { return program->Function(i); };
    for (uint32_t f = 0; f < count; ++f) {
        IRFunction* F = function(f);
        if (F == nullptr) continue;
        written.CopyFrom(FunctionSetOf(F, kLocalDefsRegular));
        written.UnionWith(FunctionSetOf(F, kLocalDefsExtra));
        for (uint32_t g = 0; g < count; ++g) {
            IRFunction* G = function(g);
            if (G == nullptr || (G == F && F->CallsOtherUnits() == 0)) continue;
            readOrWritten.CopyFrom(FunctionSetOf(G, kLocalUsesRegular));
            for (FunctionSet s : {kLocalUsesExtra, kLocalDefsRegular, kLocalDefsExtra})
                readOrWritten.UnionWith(FunctionSetOf(G, s));
            readOrWritten.IntersectWith(written);
            shared.UnionWith(readOrWritten);
        }
    }
    for (uint32_t f = 0; f < count; ++f) {
        IRFunction* F = function(f);
        if (F != nullptr && !StatusSucceeded(F->CreateRegisterMap(n))) return kStatusOutOfMemory;
    }
    for (uint32_t f = 0; f < count; ++f) {
        IRFunction* F = function(f);
        const uint32_t calls = F != nullptr ? F->GetCallSiteCount() : 0;
        if (calls == 0 || F->graph == nullptr || F->graph->entry == nullptr) continue;
        IRBlock* entry = F->graph->entry;
        IRBlock* exit = F->graph->exit != nullptr ? F->graph->exit : entry;
        const auto in = [F](FunctionSet s, uint32_t r) { return FunctionSetOf(F, s).TestBit(r); };
        for (uint32_t j = n; j-- > 0;) {
            if (!shared.TestBit(j)) continue;
            const bool regular = in(kTransitiveDefsRegular, j) || in(kTransitiveUsesRegular, j);
            const bool extra = in(kTransitiveDefsExtra, j) || in(kTransitiveUsesExtra, j);
            if (!regular && !extra) continue;
            IRInstruction* phi = nullptr;
            CompilerStatus status = CreateKind34Instruction(
                arena, extra ? kIROpcodeMergeB : kIROpcodeMergeA, static_cast<uint8_t>(width),
                static_cast<uint8_t>(calls), 1, &phi, platform);
            if (!StatusSucceeded(status)) return status;
            phi->kindFirstWord = j;
            phi->Destination(0).value = j;
            for (uint32_t s = 0; s < phi->AllSourceCount(); ++s) phi->Source(s).value = j;
            status = entry->InsertAtHead(phi);
            if (!StatusSucceeded(status)) return status;
        }
        for (uint32_t k = 0; k < n; ++k) {
            const bool extra = in(kTransitiveDefsExtra, k);
            if (!shared.TestBit(k) || (!extra && !in(kTransitiveDefsRegular, k))) continue;
            UseDefArray<uint32_t>* map = F->GetRegisterMap();
            if (!map->Set(k, TakeFreshRegister(registerLayout, 1))) return kStatusOutOfMemory;
            IRInstruction* copy = nullptr;
            const CompilerStatus status =
                extra ? exit->InsertNewMove19(static_cast<uint8_t>(width), 1, k, k,
                                              LastPosition(exit), &copy)
                      : exit->InsertNewMove18(static_cast<uint8_t>(width), 1,
                                              OperandFormatDescriptor{}, k, k, LastPosition(exit),
                                              &copy);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

CompilerStatus SsaConstructionPass::Run(uint32_t width, uint32_t n, uint8_t oneBlock) {
    simdWidth = width;
    if (oneBlock) return RenameSingleBlock(n);
    CompilerStatus status = ShareAcrossFunctions(width, n);
    if (StatusSucceeded(status)) {
        for (uint32_t f = 0; f < FunctionCount(); ++f)
            if (IRFunction* F = program->Function(f)) F->callSiteCounter = 0;
        for (uint32_t f = 0; f < FunctionCount() && StatusSucceeded(status); ++f) {
            IRFunction* F = program->Function(f);
            if (F == nullptr || F->graph == nullptr) continue;
            if (F->graph->BlockCount() > 1) status = PlacePhis(F->graph, n);
            if (StatusSucceeded(status)) status = RenameFunction(F->graph, n);
        }
    }
    for (uint32_t f = 0; f < FunctionCount(); ++f) {
        IRFunction* F = program->Function(f);
        if (F == nullptr) continue;
        for (BitSet& set : F->analysisSets) set.Resize(0);
        F->thirteenthSet.Resize(0);
        F->ReleaseRegisterMap();
    }
    return status;
}

CompilerStatus SsaConstructionPass::RenameSingleBlock(uint32_t n) {
    ControlFlowGraph* graph = nullptr;
    if (FunctionCount() != 1 || !FunctionGraph(0, &graph) || graph == nullptr ||
        graph->BlockCount() != 1) {
        return kStatusFailed;
    }
    IRBlock* block = graph->Block(0);
    struct Name {
        uint32_t name;
        uint32_t modifier;
    };
    const uint32_t ilRegisters = registerLayout->fixedRegisterCount;
    std::vector<Name> map(n);
    for (uint32_t r = 0; r < n; ++r)
        map[r] = r < ilRegisters ? Name{r, 0} : Name{kNoName, kNoName};
    // Gives a register read before any write an initial-value definition.
    auto initial = [&](Name* entry, IRInstruction* reader, IRPosition at, uint32_t s) {
        IRInstruction* definition = nullptr;
        CompilerStatus status =
            CreateKind31Instruction(arena, s >= reader->sourceCount ? 1035 : 1034,
                                    reader->Source(s).registerCount, &definition, platform);
        if (!StatusSucceeded(status)) return status;
        const uint32_t m = TakeFreshRegister(registerLayout, 1);
        definition->Destination(0).value = m;
        *entry = Name{m, 0};
        status = block->InsertInstructionBefore(at, definition);
        return StatusSucceeded(status) ? useDefTable->SetDefiningInstruction(m, definition)
                                       : status;
    };
    Name outside{0, 0};
    auto lookup = [&](uint32_t r) -> Name* {
        if (r < n) return &map[r];
        outside = Name{r, 0};
        return &outside;
    };
    KeptMoveScan kept;
    if (!kept.Scan(block)) return kStatusOutOfMemory;
    CompilerStatus status = kStatusOk;
    uint32_t ordinal = 0;
    for (IRPosition node = block->Begin(); node != block->End() && StatusSucceeded(status);
         ++ordinal) {
        IRInstruction* i = node->instruction;
        IRPosition next = node->next;
        const bool marked = i->GetMarkFlag() != 0;
        if (!marked && IsPlainMove(i) && i->AllDestinationCount() == 1 &&
            i->AllSourceCount() == 1 && IsRegister(i->Source(0)) && IsRegister(i->Destination(0)) &&
            !kept.Kept(ordinal)) {
            const IROperand& source = i->Source(0);
            Name* h = lookup(source.value);
            if (h->name == kNoName) status = initial(h, i, node, 0);
            if (!StatusSucceeded(status)) break;
            const Name folded = *h;
            Name* d = lookup(i->Destination(0).value);
            d->modifier = i->sourceCount == 1
                              ? Larger(Larger(source.Packing(), folded.modifier),
                                       i->Destination(0).Packing())
                              : folded.modifier;
            d->name = folded.name;
            status = block->EraseInstruction(node);
            node = next;
            continue;
        }
        for (uint32_t s = 0; s < i->AllSourceCount() && StatusSucceeded(status); ++s) {
            IROperand& o = i->Source(s);
            if (!IsRegister(o)) continue;
            Name* entry = lookup(o.value);
            if (entry->name == kNoName) status = initial(entry, i, node, s);
            if (!StatusSucceeded(status)) break;
            if (s < i->sourceCount) o.SetPacking(Larger(o.Packing(), entry->modifier));
            if (!marked) o.value = entry->name;
            status = useDefTable->AddUse(o.value, i);
        }
        i->block = block;
        for (uint32_t d = 0; d < i->AllDestinationCount() && StatusSucceeded(status); ++d) {
            IROperand& o = i->Destination(d);
            if (!IsRegister(o)) continue;
            // Registers at or above the count keep their numbers, as in the
            // renaming of several blocks: their reads are not renamed either.
            if (o.value >= n) {
                status = useDefTable->SetDefiningInstruction(o.value, i);
                continue;
            }
            const uint32_t m = TakeFreshRegister(registerLayout, 1);
            *lookup(o.value) = Name{m, 0};
            o.value = m;
            status = useDefTable->SetDefiningInstruction(m, i);
        }
        node = next;
    }
    return status;
}

CompilerStatus CreateSsaConstructionPass(IRProgram* program, SsaConstructionPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseSsaConstructionPass(SsaConstructionPass** holder) { ReleaseBackEndPass(holder); }

CompilerStatus RunSsaConstruction(IRProgram* program, uint32_t width, uint32_t n,
                                  uint8_t oneBlock) {
    return RunBackEndPass<SsaConstructionPass>(
        program, [=](SsaConstructionPass* p) { return p->Run(width, n, oneBlock); });
}
