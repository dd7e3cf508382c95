#include "compiler/regalloc/colouring_register_allocator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/backend/segmented_stack.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/native/return_buffer_instruction.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "compiler/regalloc/allocation_steps.h"
#include "compiler/regalloc/constant_register_analysis.h"
#include "compiler/regalloc/copy_coalescer.h"
#include "compiler/regalloc/counted_object.h"
#include "compiler/regalloc/matrix_interference_graph.h"
#include "compiler/regalloc/node_banks.h"
#include "compiler/regalloc/register_node.h"
#include "compiler/regalloc/spill_code_inserter.h"
#include "compiler/translate/il_translator.h"

namespace {

template <typename F>
void ForEachMember(const BitSet& set, F&& f) {
    for (uint32_t i = set.FindNextSetBit(0); i < set.Size(); i = set.FindNextSetBit(i + 1)) f(i);
}

// Runs the data-flow analysis over n registers: liveness always; on the
// first run also the written-on-all-paths sets, the removal of dead
// instructions (whose sources the liveness does not count), the entry
// definitions and the call summaries.
CompilerStatus RunLiveness(IRProgram* program, uint32_t n, bool extended, bool full, uint32_t fixed,
                           int32_t mode) {
    const uint8_t all = full ? 1 : 0;
    return RunDataFlowAnalysisPass(program, n, extended ? 1 : 0, 1, all, all, all, fixed, 0, all,
                                   mode, 0, 0);
}

bool AlignedOrEven(const InterferenceNode* n) {
    return n->alignmentState != 0 || n->length % 2 == 0;
}

uint32_t EffectiveDegree(const InterferenceNode* n) {
    return n->degree + n->length + (AlignedOrEven(n) ? 1 : 0);
}

// The high-degree nodes by effective degree and, among equals, by high-set
// position, highest first. Entries are noted whenever a member's degree or
// position changes and are checked when they reach the top, so each change
// costs one logarithmic insertion instead of a scan of the whole set.
class OptimisticChoiceQueue {
  public:
    void Note(uint32_t node, uint32_t position, uint32_t degree) {
        entries.push_back({degree, position, node});
        std::push_heap(entries.begin(), entries.end(), Later);
    }
    // The current member of least degree at the highest position.
    template <typename Degree>
    uint32_t Least(const SparseSet& high, Degree&& degree) {
        while (!entries.empty()) {
            const Entry& e = entries.front();
            if (high.Contains(e.node) && high.sparse[e.node] == e.position &&
                degree(e.node) == e.degree)
                return e.node;
            std::pop_heap(entries.begin(), entries.end(), Later);
            entries.pop_back();
        }
        return high.dense[0];
    }

  private:
    struct Entry {
        uint32_t degree, position, node;
    };
    static bool Later(const Entry& a, const Entry& b) {
        return a.degree != b.degree ? a.degree > b.degree : a.position < b.position;
    }
    std::vector<Entry> entries;
};

// Colouring stacks: 64 (general) or 16 (flag) entries inline, then chunks
// growing by half.
using GeneralStack = SegmentedStack<uint32_t, 64, 96, 150>;
using FlagStack = SegmentedStack<uint32_t, 16, 24, 150>;

}  // namespace

ColouringRegisterAllocator::ColouringRegisterAllocator(const RegisterLimits* limits,
                                                       IRProgram* program,
                                                       BackEndProgram* backEndProgram,
                                                       CompilerPlatformRecord platform)
    : program(program),
      layout(program->registerLayout),
      limits(limits),
      backEndProgram(backEndProgram),
      platform(platform) {}

ColouringRegisterAllocator::~ColouringRegisterAllocator() {
    ReleaseMatrixInterferenceGraph(&graph);
    ReleaseRegisterIndexMap(&indexMap);
}

uint8_t CompileOption(const BackEndProgram* program, uint32_t byte) {
    if (program == nullptr || byte >= BackEndProgram::kCompileOptionsSize) return 0;
    return program->GetCompileOptions()[byte];
}

uint8_t ColouringRegisterAllocator::Option(uint32_t byte) const {
    return CompileOption(backEndProgram, byte);
}

CompilerStatus CreateColouringRegisterAllocator(const RegisterLimits* limits, IRProgram* program,
                                                BackEndProgram* backEndProgram,
                                                ColouringRegisterAllocator** out,
                                                CompilerPlatformRecord platform) {
    return CreateCounted(out, limits, program, backEndProgram, platform);
}

void ReleaseColouringRegisterAllocator(ColouringRegisterAllocator** holder) {
    ReleaseCounted(holder);
}

// ---- Graph construction ----

void ColouringRegisterAllocator::AddBlockInterference(IRBlock* block, bool option51,
                                                      bool entryOfMain, RegisterNodeArray* nodes,
                                                      uint8_t* classTable) {
    MatrixInterferenceGraph* g = graph;
    const auto rep = [&](uint32_t r) { return nodes->Value(r); };
    const auto edge = [&](uint32_t a, uint32_t b) { g->AddInterference(a, b); };
    const auto addRegs = [&](SparseSet& set, const IROperand& o) {
        if (o.registerCount == 0 || o.IsImmediate()) return;
        const uint32_t base = rep(o.value);
        for (uint32_t k = 0; k < o.registerCount; ++k) set.Add(base + k);
    };
    const auto dropRegs = [&](SparseSet& set, const IROperand& o) {
        if (o.registerCount == 0) return;
        const uint32_t base = rep(o.value);
        for (uint32_t k = 0; k < o.registerCount; ++k)
            if (base + k < set.Universe()) set.Remove(base + k);
    };
    live.Clear();
    liveFlags.Clear();
    extended.Clear();
    ForEachMember(LiveOutRegular(block), [&](uint32_t r) { live.Add(rep(r)); });
    ForEachMember(LiveOutExtra(block), [&](uint32_t r) { liveFlags.Add(rep(r)); });
    if (option51 && block->associatedBlocks.count != 0)
        ForEachMember(LinkedLiveIn(block), [&](uint32_t r) { extended.Add(rep(r)); });
    const auto sourcesLive = [&](IRInstruction* i, bool calls) {
        for (uint32_t s = i->sourceCount; s-- > 0;) addRegs(live, i->Source(s));
        for (uint32_t s = i->extraSourceCount; s-- > 0;) addRegs(liveFlags, i->ExtraSource(s));
        if (!calls || !i->IsBranchOpcode67()) return;
        IRFunction* callee = program->FindFunctionById(
            static_cast<int32_t>(static_cast<Kind4Instruction*>(i)->GetTargetId()));
        if (callee == nullptr) return;
        const BitSet& reads = FunctionSetOf(callee, kTransitiveUsesRegular);
        const BitSet& flagReads = FunctionSetOf(callee, kTransitiveUsesExtra);
        for (uint32_t r = registerCount; r-- > 0;) {
            if (reads.TestBit(r))
                live.Add(rep(r));
            else if (flagReads.TestBit(r))
                liveFlags.Add(rep(r));
        }
    };
    for (IRPosition n = block->End()->previous; n != block->End(); n = n->previous) {
        IRInstruction* i = n->instruction;
        if (i->IsRedundantCopy(nodes->CoalescingMap())) {
            sourcesLive(i, false);
            continue;
        }
        const uint32_t firstTied = i->FirstTiedSource();
        const uint32_t firstTiedExtra = i->FirstTiedExtraSource();
        // The register of the source that destination component (d, k)
        // overwrites in place, or none.
        const bool old = i->ReadsOldDestinationValue();
        const auto tiedRegister = [&](uint32_t d, uint32_t k, uint32_t* t) {
            uint32_t src = 0, off = 0;
            const uint32_t code = old ? i->FindTiedSource(d, k, &src, &off) : 0;
            if (code == 0 || (code & 0x80) != 0 || src >= i->AllSourceCount()) return false;
            *t = rep(i->Source(src).value) + off;
            return true;
        };
        // Before any source joins the live set, it holds what is read after
        // the instruction.
        tiedReadAfter.Clear();
        for (uint32_t d = old ? i->destinationCount : 0; d-- > 0;)
            for (uint32_t k = 0, t = 0; k < i->Destination(d).registerCount; ++k)
                if (tiedRegister(d, k, &t) && live.Contains(t)) tiedReadAfter.Add(t);
        // Sources that must not share registers with the destinations.
        if (i->HasSourceDestinationOverlap() || CheckOperandAlignment(g, i, nodes) != 0) {
            for (uint32_t s = firstTied; s-- > 0;) addRegs(live, i->Source(s));
            for (uint32_t s = firstTiedExtra; s-- > i->sourceCount;)
                addRegs(liveFlags, i->Source(s));
        } else {
            bool scalar = false;
            for (uint32_t s = 0; s < firstTied; ++s)
                scalar = scalar || (i->Source(s).flags & kOperandScalar) != 0;
            if (i->simdWidth == 16 && scalar)
                for (uint32_t s = firstTied; s-- > 0;)
                    if ((i->Source(s).flags & kOperandScalar) != 0) addRegs(live, i->Source(s));
            if (i->ReadsChannelOutsideWriteMask()) {
                uint32_t ordinary = 0;
                for (uint32_t d = 0; d < i->destinationCount; ++d)
                    ordinary += i->IsFixedRegisterDestination(d) ? 0 : 1;
                const bool keepTie = ordinary == 1 && i->tiedSourceCount == 1 &&
                                     i->sourceCount != 0 &&
                                     i->Source(i->sourceCount - 1).registerCount != 0;
                for (uint32_t s = firstTied; s-- > 0;) {
                    if (keepTie &&
                        rep(i->Source(i->sourceCount - 1).value) == rep(i->Source(s).value))
                        continue;
                    addRegs(live, i->Source(s));
                }
            }
        }
        for (uint32_t d = i->destinationCount; d-- > 0;) addRegs(live, i->Destination(d));
        for (uint32_t d = i->extraDestinationCount; d-- > 0;)
            addRegs(liveFlags, i->ExtraDestination(d));
        // Every destination interferes with what is live across it. A
        // component that already shares its register with the source it
        // overwrites in place adds no edges. Otherwise it has no edge to
        // that source, so that the two may share a register, unless a later
        // instruction still reads the source: the write would overwrite the
        // value it is still to give. A source that is live here only because
        // it must not share the destinations' registers keeps its edges to
        // the other components.
        for (uint32_t d = i->destinationCount; d-- > 0;) {
            const IROperand& o = i->Destination(d);
            if (o.registerCount == 0) continue;
            const uint32_t base = rep(o.value);
            for (uint32_t k = 0; k < o.registerCount; ++k) {
                uint32_t t = 0;
                const bool tied = tiedRegister(d, k, &t);
                if (tied && t == base + k) continue;
                const bool shareable = tied && live.Contains(t) && !tiedReadAfter.Contains(t);
                if (shareable) live.Remove(t);
                for (uint32_t m = live.Count(); m-- > 0;) edge(base + k, live.dense[m]);
                if (shareable) live.Add(t);
            }
            if (option51 && classTable != nullptr)
                for (uint32_t e = extended.Count(); e-- > 0;)
                    for (uint32_t k = 0; k < o.registerCount; ++k) {
                        const uint32_t x = extended.dense[e];
                        const uint8_t b1 = x < registerCount ? classTable[x] : 0;
                        const uint8_t b2 = base + k < registerCount ? classTable[base + k] : 0;
                        if (!(b1 == b2 && b2 >= 2)) edge(x, base + k);
                    }
        }
        for (uint32_t d = i->extraDestinationCount; d-- > 0;) {
            const IROperand& o = i->ExtraDestination(d);
            if (o.registerCount == 0) continue;
            const uint32_t base = rep(o.value);
            for (uint32_t k = 0; k < o.registerCount; ++k)
                for (uint32_t m = liveFlags.Count(); m-- > 0;) edge(base + k, liveFlags.dense[m]);
        }
        if (i->IsBranchOpcode67()) {
            IRFunction* callee = program->FindFunctionById(
                static_cast<int32_t>(static_cast<Kind4Instruction*>(i)->GetTargetId()));
            if (callee != nullptr) {
                const BitSet& w1 = FunctionSetOf(callee, kTransitiveDefsRegular);
                const BitSet& w2 = FunctionSetOf(callee, kTransitiveDefsExtra);
                const BitSet& conflicts = ExtraSourceRegisters(program);
                for (uint32_t r = registerCount; r-- > 0;) {
                    if (!w1.TestBit(r) && !w2.TestBit(r)) continue;
                    RegisterGroup* node = g->NodeOfRegister(rep(r));
                    if (node == nullptr) continue;
                    for (uint32_t q = node->firstRegister;
                         q <= node->firstRegister + node->length - 1; ++q) {
                        if (conflicts.TestBit(r))
                            for (uint32_t m = liveFlags.Count(); m-- > 0;)
                                edge(q, liveFlags.dense[m]);
                        for (uint32_t m = live.Count(); m-- > 0;) edge(q, live.dense[m]);
                    }
                }
            }
        }
        for (uint32_t d = i->destinationCount; d-- > 0;) dropRegs(live, i->Destination(d));
        for (uint32_t d = i->extraDestinationCount; d-- > 0;)
            dropRegs(liveFlags, i->ExtraDestination(d));
        sourcesLive(i, true);
    }
    if (entryOfMain)
        for (uint32_t a = 0; a < live.Count(); ++a)
            for (uint32_t b = 0; b < live.Count(); ++b)
                if (a != b) edge(live.dense[a], live.dense[b]);
}

// An instruction that runs without the channel mask also writes the channels
// that the control flow has switched off, where a value written on one side
// of a branch waits for its reader after the join while the other side runs:
// the flow graph sees no path on which that value is live. Each destination
// of such an instruction therefore interferes with every register whose span
// in block order holds the write: from its first operand to its last, made
// to cover a whole loop that it is live around or that it spans into or out
// of (channels that left the loop keep their values while the others run).
// Eight- and sixteen-wide instructions take the rule alike.
static bool WritesAllChannelsOfEight(const IRInstruction* i) {
    return i->AllChannels() && (i->simdWidth == 8 || i->simdWidth == 16) &&
           i->destinationCount != 0;
}

// A fixed destination is the payload of its message: the encoders write a
// payload's header, and the addresses of a vector-mode or one-channel read,
// with copies that ignore the channel mask, at every width of the message.
// The sampler load of four registers builds its addresses the same way in
// its first destination before the transpose. The block reads of a header
// (7 and 8) and of a header and an offset (9) send without the channel
// mask, and their response fills whole registers. These take the same rule
// as an all-channel write. So do the responses of the return-buffer reads
// and of the entry message that answers: the message fills every response
// register, both halves of a vertex pair, whichever channels are on.
static bool WritesWithoutMask(IRInstruction* i, uint32_t d) {
    if (WritesAllChannelsOfEight(i) || i->IsFixedRegisterDestination(d)) return true;
    if (i->kindId == 0 && (i->opcode == 7 || i->opcode == 8 || i->opcode == 9)) return true;
    if (i->kindId == 13 && (i->opcode == kIROpcodeEntryRead || i->opcode == kIROpcodeEntryMessage))
        return true;
    constexpr uint32_t kSamplerLoad = 104;
    return i->kindId == 0 && i->opcode == kSamplerLoad && d == 0 && i->simdWidth == 8 &&
           i->Destination(0).registerCount == 4;
}

static bool WritesWithoutMask(IRInstruction* i) {
    for (uint32_t d = 0; d < i->destinationCount; ++d)
        if (WritesWithoutMask(i, d)) return true;
    return false;
}

static bool IsSixtyFourBitType(uint32_t type) {
    return type == kIRTypeDouble || type == kIRTypeS64 || type == kIRTypeU64;
}

// A 64-bit value keeps a channel's element in the bytes of two 32-bit
// channels, so a write under the channel mask of one layout also writes
// bytes that the other layout gives to channels the mask switched off: a
// double written for one channel overwrites the 32-bit values of two
// others in that register, and a 32-bit write half of another channel's
// double. The registers that hold 64-bit values: the results and sources
// of the 64-bit operations, and the moves that copy them.
static std::vector<uint8_t> SixtyFourBitRegisters(ControlFlowGraph* g, uint32_t n,
                                                  const std::function<uint32_t(uint32_t)>& rep) {
    std::vector<uint8_t> wide(n, 0);
    const auto mark = [&](const IROperand& o) {
        if (o.registerCount == 0 || o.IsImmediate()) return false;
        bool changed = false;
        for (uint32_t k = 0; k < o.registerCount; ++k) {
            const uint32_t r = rep(o.value) + k;
            if (r < n && wide[r] == 0) wide[r] = changed = true;
        }
        return changed;
    };
    const auto marked = [&](const IROperand& o) {
        if (o.registerCount == 0 || o.IsImmediate()) return false;
        const uint32_t r = rep(o.value);
        return r < n && wide[r] != 0;
    };
    for (uint32_t b = 0; b < g->BlockCount(); ++b)
        for (IRPosition p = g->Block(b)->Begin(); p != g->Block(b)->End(); p = p->next) {
            IRInstruction* i = p->instruction;
            if (IsSixtyFourBitType(i->GetResultDataType()))
                for (uint32_t d = 0; d < i->destinationCount; ++d)
                    if (!i->IsFixedRegisterDestination(d)) mark(i->Destination(d));
            for (uint32_t s = 0; s < i->sourceCount; ++s)
                if (IsSixtyFourBitType(i->GetSourceDataType(s))) mark(i->Source(s));
        }
    // Moves carry the layout both ways; each round marks at least one more
    // register, so the rounds end.
    for (bool changed = true; changed;) {
        changed = false;
        for (uint32_t b = 0; b < g->BlockCount(); ++b)
            for (IRPosition p = g->Block(b)->Begin(); p != g->Block(b)->End(); p = p->next) {
                IRInstruction* i = p->instruction;
                if (i->kindId != 0 ||
                    (i->opcode != kIROpcodeMove && i->opcode != kIROpcodeMoveAlt) ||
                    i->destinationCount == 0 || i->sourceCount == 0)
                    continue;
                const IROperand& d = i->Destination(0);
                const IROperand& s = i->Source(0);
                if (marked(s)) changed |= mark(d);
                if (marked(d)) changed |= mark(s);
            }
    }
    return wide;
}

CompilerStatus ColouringRegisterAllocator::AddAllChannelsInterference(IRFunction* function,
                                                                      RegisterNodeArray* nodes) {
    ControlFlowGraph* g = function->graph;
    const uint32_t n = registerCount;
    const auto rep = [&](uint32_t r) { return nodes->Value(r); };
    bool any = false;
    for (uint32_t b = 0; b < g->BlockCount() && !any; ++b)
        for (IRPosition n = g->Block(b)->Begin(); n != g->Block(b)->End() && !any; n = n->next)
            any = WritesWithoutMask(n->instruction) ||
                  IsSixtyFourBitType(n->instruction->GetResultDataType());
    if (!any) return kStatusOk;
    std::vector<uint32_t> first, last;
    struct Loop {
        uint32_t begin, end;
        IRBlock* header;
    };
    std::vector<Loop> loops;
    std::vector<Loop> pending;
    try {
        first.assign(n, UINT32_MAX);
        last.assign(n, 0);
        uint32_t position = 0;
        const auto touch = [&](const IROperand& o) {
            if (o.registerCount == 0 || o.IsImmediate()) return;
            const uint32_t base = rep(o.value);
            for (uint32_t k = 0; k < o.registerCount && base + k < n; ++k) {
                first[base + k] = std::min(first[base + k], position);
                last[base + k] = std::max(last[base + k], position);
            }
        };
        for (uint32_t b = 0; b < g->BlockCount(); ++b) {
            IRBlock* block = g->Block(b);
            if (block->loopHeader) pending.push_back({position, position, block});
            for (IRPosition p = block->Begin(); p != block->End(); p = p->next) {
                ++position;
                IRInstruction* i = p->instruction;
                for (uint32_t s = 0; s < i->sourceCount; ++s) touch(i->Source(s));
                for (uint32_t d = 0; d < i->destinationCount; ++d) touch(i->Destination(d));
            }
            if (block->loopEnd && !pending.empty()) {
                loops.push_back(pending.back());
                loops.back().end = position;
                pending.pop_back();
            }
        }
        // What the function receives holds its value from the start.
        ForEachMember(LiveInRegular(g->entry), [&](uint32_t r) {
            if (rep(r) < n) first[rep(r)] = 0;
        });
        std::vector<uint8_t> around(n, 0);
        bool widened = true;
        for (size_t round = 0; widened && round <= loops.size(); ++round) {
            widened = false;
            for (const Loop& l : loops) {
                std::fill(around.begin(), around.end(), 0);
                ForEachMember(LiveInRegular(l.header), [&](uint32_t r) {
                    if (rep(r) < n) around[rep(r)] = 1;
                });
                for (uint32_t r = 0; r < n; ++r) {
                    if (first[r] > last[r] || last[r] <= l.begin || first[r] > l.end) continue;
                    if (first[r] <= l.begin && last[r] > l.end) continue;
                    if (first[r] <= l.begin || last[r] > l.end || around[r] != 0) {
                        first[r] = std::min(first[r], l.begin);
                        last[r] = std::max(last[r], l.end + 1);
                        widened = true;
                    }
                }
            }
        }
        const std::vector<uint8_t> wide = SixtyFourBitRegisters(g, n, rep);
        std::vector<uint32_t> wideRegisters;
        for (uint32_t r = 0; r < n; ++r)
            if (wide[r] != 0) wideRegisters.push_back(r);
        position = 0;
        for (uint32_t b = 0; b < g->BlockCount(); ++b)
            for (IRPosition p = g->Block(b)->Begin(); p != g->Block(b)->End(); p = p->next) {
                ++position;
                IRInstruction* i = p->instruction;
                for (uint32_t d = 0; d < i->destinationCount; ++d) {
                    const IROperand& o = i->Destination(d);
                    if (o.registerCount == 0 || o.IsImmediate()) continue;
                    const uint32_t base = rep(o.value);
                    const bool all = WritesWithoutMask(i, d);
                    for (uint32_t k = 0; k < o.registerCount && base + k < n; ++k) {
                        const auto spans = [&](uint32_t r) {
                            return first[r] < position && last[r] > position;
                        };
                        if (all || wide[base + k] != 0) {
                            // Every value, or the 32-bit ones of the other layout.
                            for (uint32_t r = 0; r < n; ++r)
                                if (spans(r) && (all || wide[r] == 0))
                                    graph->AddInterference(base + k, r);
                        } else {
                            for (const uint32_t r : wideRegisters)
                                if (spans(r)) graph->AddInterference(base + k, r);
                        }
                    }
                }
            }
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

CompilerStatus ColouringRegisterAllocator::BuildInterferenceGraph(RegisterNodeArray* nodes,
                                                                  bool option51, bool familyByte,
                                                                  bool coalesce) {
    const uint32_t n = registerCount;
    live.Resize(n);
    liveFlags.Resize(n);
    extended.Resize(n);
    tiedReadAfter.Resize(n);
    std::vector<uint8_t> classTable;
    try {
        classTable.assign(n, 0);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    CompilerStatus status = kStatusOk;
    if (live.Universe() != n || liveFlags.Universe() != n || extended.Universe() != n ||
        tiedReadAfter.Universe() != n)
        status = kStatusOutOfMemory;
    if (StatusSucceeded(status))
        status = BuildInterferenceNodes(program, nodes, indexMap, option51, familyByte,
                                        classTable.data(), n, graph);
    CopyCoalescer* coalescer = nullptr;
    if (StatusSucceeded(status) && coalesce) {
        status = CreateCopyCoalescer(graph, nodes, indexMap, layout, classTable.data(), n, option51,
                                     &coalescer);
        if (StatusSucceeded(status)) {
            const uint8_t options[4] = {Option(10), Option(11), Option(12), Option(13)};
            coalescer->SetOptions(options);
        }
    }
    // Rebuilding after coalescing pays only where a loop can carry a value
    // around to an earlier write.
    IRFunction* main = program->GetMainFunction();
    const bool repeat = program->FunctionCount() != 1 ||
                        (main != nullptr && main->graph != nullptr && main->graph->hasLoops != 0);
    // The rebuild ends when a pass changes nothing; bounded all the same.
    constexpr uint32_t kRebuildLimit = 64;
    for (uint32_t round = 0; StatusSucceeded(status); ++round) {
        ForEachBlockBackwards(program, [&](IRFunction* f, ControlFlowGraph* g, IRBlock* b) {
            AddBlockInterference(b, option51, b == g->entry && f->IsMainFunction(), nodes,
                                 classTable.data());
        });
        for (uint32_t f = 0; f < program->FunctionCount() && StatusSucceeded(status); ++f)
            if (IRFunction* function = program->Function(f); function && function->graph)
                status = AddAllChannelsInterference(function, nodes);
        if (!StatusSucceeded(status)) break;
        if (coalescer == nullptr) break;
        uint8_t changed = 0;
        status = RunCoalescingPass(coalescer, nodes, &changed);
        if (!StatusSucceeded(status) || changed == 0 || !repeat) break;
        if (round + 1 == kRebuildLimit) {
            status = kStatusOutOfMemory;
            break;
        }
        graph->ClearMatrix();
    }
    ReleaseCopyCoalescer(&coalescer);
    ReleaseRegisterIndexMap(&indexMap);
    return status;
}

CompilerStatus ColouringRegisterAllocator::RunCoalescingPass(CopyCoalescer* coalescer,
                                                             RegisterNodeArray* nodes,
                                                             uint8_t* changed) {
    *changed = 0;
    CompilerStatus status = kStatusOk;
    ForEachBlockBackwards(program, [&](IRFunction*, ControlFlowGraph*, IRBlock* block) {
        if (!StatusSucceeded(status)) return;
        if (coalescer->ignoreGuard == 0 && coalescer->completedPasses == 0)
            coalescer->guarded.ClearAll();
        for (IRPosition n = block->End()->previous; n != block->End();) {
            IRPosition previous = n->previous;
            IRInstruction* i = n->instruction;
            if (i->ReadsOldDestinationValue()) {
                uint8_t local = 0;
                status = coalescer->CoalesceInstruction(i, &local);
                if (!StatusSucceeded(status)) return;
                *changed |= local;
                if ((i->opcode == kIROpcodeMove || i->opcode == kIROpcodeMoveAlt) &&
                    i->IsRedundantCopy(nodes->CoalescingMap()))
                    block->EraseInstruction(n);
            }
            n = previous;
        }
    });
    ++coalescer->completedPasses;
    return status;
}

// ---- Spill costs and pressure ----

void ColouringRegisterAllocator::PinUnspillableRegisters(BitSet* pinned) {
    ForEachBlockBackwards(program, [&](IRFunction*, ControlFlowGraph*, IRBlock* block) {
        for (IRPosition p = block->Begin(); p != block->End(); p = p->next) {
            IRInstruction* i = p->instruction;
            PinSpillCodeOperands(graph, i, pinned);
            if (i->kindId == 31 || i->IsRedundantCopy(nullptr)) continue;
            for (uint32_t d = 0; d < i->destinationCount; ++d) {
                const IROperand& o = i->Destination(d);
                if (!i->IsFixedRegisterDestination(d)) continue;
                for (uint32_t k = 0; k < o.registerCount; ++k)
                    if (FixedDestinationComponentIsPinned(i, d, k)) pinned->SetBit(o.value + k);
            }
        }
    });
}

CompilerStatus ColouringRegisterAllocator::ComputeSpillCosts(
    const ConstantRegisterAnalysis* constants, BitSet* pinned, BitSet* fixedDestinations,
    BitSet* wide, uint32_t* pressure) {
    const uint32_t n = registerCount;
    wide->ClearAll();
    std::vector<float> D, S;
    SparseSet L, Lf, T, Tf;
    BitSet R;
    try {
        D.assign(n, 0.0f);
        S.assign(n, 0.0f);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    L.Resize(n);
    Lf.Resize(n);
    T.Resize(n);
    Tf.Resize(n);
    R.Resize(n);
    if (L.Universe() != n || Lf.Universe() != n || T.Universe() != n || Tf.Universe() != n ||
        R.Size() != n)
        return kStatusOutOfMemory;
    const bool strict = backEndProgram != nullptr && backEndProgram->GetParent() != nullptr &&
                        backEndProgram->GetParent()->GetClientMode() == 3;
    const auto weigh = [&](std::vector<float>& a, uint32_t r, float w) {
        if (r < a.size()) a[r] += w;
    };
    ForEachBlockBackwards(program, [&](IRFunction* f, ControlFlowGraph* g, IRBlock* block) {
        const float w = static_cast<float>(std::pow(10.0, static_cast<double>(block->loopDepth)));
        uint32_t live = 0;
        L.Clear();
        Lf.Clear();
        T.Clear();
        Tf.Clear();
        if (!(f->IsMainFunction() && block == g->exit)) {
            ForEachMember(LiveOutRegular(block), [&](uint32_t r) {
                if (!L.Contains(r) && L.Add(r)) ++live;
            });
            ForEachMember(LiveOutExtra(block), [&](uint32_t r) { Lf.Add(r); });
        }
        const auto dropPoint = [&](SparseSet& set) {
            for (uint32_t k = set.Count(); k-- > 0;) {
                weigh(S, set.dense[k], w);
                R.SetBit(set.dense[k]);
            }
            set.Clear();
        };
        for (IRPosition p = block->End()->previous; p != block->End(); p = p->previous) {
            IRInstruction* i = p->instruction;
            for (uint32_t d = 0; d < i->destinationCount; ++d) {
                const IROperand& o = i->Destination(d);
                if (o.registerCount == 0) continue;
                const bool fixed = i->IsFixedRegisterDestination(d);
                for (uint32_t k = 0; k < o.registerCount; ++k) {
                    if (fixed)
                        fixedDestinations->SetBit(o.value + k);
                    else if (strict && o.HasHalfFlag())
                        pinned->SetBit(o.value + k);
                    const uint32_t c = i->GetDestinationRegisterClass(d, k);
                    if (c == 10 || c == 11 || (i->simdWidth > 8 && o.HasHalfFlag()))
                        wide->SetBit(o.value + k);
                }
            }
            if (i->opcode == 40)
                for (uint32_t s = 0; s < i->AllSourceCount(); ++s) {
                    const IROperand& o = i->Source(s);
                    if (o.registerCount == 0 || o.IsImmediate()) continue;
                    for (uint32_t k = 0; k < o.registerCount; ++k) pinned->SetBit(o.value + k);
                }
            // Definitions retire.
            for (uint32_t d = i->destinationCount; d-- > 0;) {
                const IROperand& o = i->Destination(d);
                for (uint32_t k = o.registerCount; k-- > 0;) {
                    T.Add(o.value + k);
                    if (L.Contains(o.value + k)) {
                        L.Remove(o.value + k);
                        --live;
                    }
                }
            }
            for (uint32_t d = i->extraDestinationCount; d-- > 0;) {
                const IROperand& o = i->ExtraDestination(d);
                if (o.registerCount == 0) continue;
                Tf.Add(o.value);
                if (Lf.Contains(o.value)) Lf.Remove(o.value);
            }
            if (i->kindId != 31 && !i->IsRedundantCopy(nullptr)) {
                uint32_t ordinary = 0;
                for (uint32_t d = 0; d < i->destinationCount; ++d)
                    ordinary += i->IsFixedRegisterDestination(d) ? 0 : 1;
                for (uint32_t d = ordinary; d-- > 0;) {
                    const IROperand& o = i->Destination(d);
                    for (uint32_t k = 0; k < o.registerCount; ++k) weigh(D, o.value + k, w);
                }
                for (uint32_t d = 0; d < i->extraDestinationCount; ++d)
                    if (i->ExtraDestination(d).registerCount != 0)
                        weigh(D, i->ExtraDestination(d).value, w);
                bool drop = false;
                for (uint32_t s = i->sourceCount; s-- > 0 && !drop;) {
                    const IROperand& o = i->Source(s);
                    if (o.registerCount == 0 || o.IsImmediate()) continue;
                    for (uint32_t k = o.registerCount; k-- > 0;)
                        if (!L.Contains(o.value + k)) drop = true;
                }
                if (T.Count() != 0 && drop) dropPoint(T);
                bool dropFlags = false;
                for (uint32_t s = i->extraSourceCount; s-- > 0;) {
                    const IROperand& o = i->ExtraSource(s);
                    if (o.registerCount != 0 && !Lf.Contains(o.value)) dropFlags = true;
                }
                if (Tf.Count() != 0 && dropFlags) dropPoint(Tf);
            }
            for (uint32_t s = i->sourceCount; s-- > 0;) {
                const IROperand& o = i->Source(s);
                if (o.registerCount == 0 || o.IsImmediate()) continue;
                for (uint32_t k = o.registerCount; k-- > 0;) {
                    T.Add(o.value + k);
                    if (!L.Contains(o.value + k) && L.Add(o.value + k)) ++live;
                }
            }
            for (uint32_t s = i->extraSourceCount; s-- > 0;) {
                const IROperand& o = i->ExtraSource(s);
                if (o.registerCount == 0 || o.IsImmediate()) continue;
                Tf.Add(o.value);
                Lf.Add(o.value);
            }
            if (live > *pressure) *pressure = live;
        }
        dropPoint(T);
        dropPoint(Tf);
        if (block == g->entry) {
            for (uint32_t k = 0; k < L.Count(); ++k) weigh(D, L.dense[k], w);
            for (uint32_t k = 0; k < Lf.Count(); ++k) weigh(D, Lf.dense[k], w);
        }
    });
    for (uint32_t gi = graph->groups.count; gi-- > 0;) {
        InterferenceNode* node = graph->Node(gi);
        if (node == nullptr || node->length == 0) continue;
        for (uint32_t r = node->firstRegister; r <= node->firstRegister + node->length - 1; ++r) {
            if (!R.TestBit(r)) {
                pinned->SetBit(r);
                fixedDestinations->ClearBit(r);
            }
            if (constants != nullptr && constants->IsConstant(r)) continue;
            const float s = r < n ? S[r] : 0.0f;
            const float d = r < n ? D[r] : 0.0f;
            node->spillCost = ((s + s) + (d + d)) + node->spillCost;
        }
    }
    const uint32_t width =
        program->translator != nullptr ? program->translator->GetDispatchWidth() : 8;
    for (uint32_t i = 0; i < layout->fixedRegisterCount; ++i) {
        if (layout->IsOrdinaryRegister(i)) continue;
        pinned->SetBit(i);
        if (width == 4) pinned->SetBit(i + 1);
    }
    return kStatusOk;
}

// ---- Simplify and select ----

CompilerStatus ColouringRegisterAllocator::ColourGraph(
    uint32_t K1, uint32_t K2, const BitSet* pinned, bool spillPermission, bool renumber,
    bool rotate, bool banks, uint32_t unit, uint32_t* colours, BitSet* spillSet,
    BitSet* fixedDestinations, ColouringOutcome* outcome, uint32_t* highest) {
    MatrixInterferenceGraph* g = graph;
    outcome->renumberRequest = 0;
    const uint32_t nodeCount = g->groups.count;
    const uint32_t U = K1 > K2 ? K1 : K2;
    const uint32_t F = layout->fixedRegisterCount;
    SparseSet high, low, precoloured;
    // Neighbours whose degree a removal lowered, and the high-set positions
    // of those that became colourable.
    std::vector<uint32_t> lowered, movable;
    OptimisticChoiceQueue choices;
    GeneralStack generalStack;
    FlagStack flagStack;
    high.Resize(nodeCount);
    low.Resize(nodeCount);
    precoloured.Resize(nodeCount);
    if (high.Universe() != nodeCount || low.Universe() != nodeCount ||
        precoloured.Universe() != nodeCount)
        return kStatusOutOfMemory;
    CompilerStatus status = g->PrepareColouring();
    if (!StatusSucceeded(status)) return status;
    g->ComputeNodeDegrees();
    for (uint32_t i = 0; i < F && i < registerCount; ++i) colours[i] = i;
    if (*highest < F) *highest = F;
    for (uint32_t i = F; i < registerCount; ++i) colours[i] = U;
    if (g->unusedWord != -1) {
        if (InterferenceNode* t = g->Node(static_cast<uint32_t>(g->unusedWord))) {
            const uint32_t c = t->length;
            for (uint32_t k = 0; k < c; ++k)
                if (t->firstRegister + k < registerCount) colours[t->firstRegister + k] = U - c + k;
            if (*highest < U) *highest = U;
        }
    }
    const auto budget = [&](const InterferenceNode* n) { return n->accessTag == 1 ? K1 : K2; };
    for (uint32_t i = nodeCount; i-- > 0;) {
        InterferenceNode* n = g->Node(i);
        if (n == nullptr) continue;
        n->savedDegree = n->degree;
        if (n->firstRegister < registerCount && colours[n->firstRegister] < U) {
            precoloured.Add(i);
        } else if (n->accessTag == 1 || n->accessTag == 2) {
            (EffectiveDegree(n) > budget(n) ? high : low).Add(i);
        } else {
            status = (status & ~1u) | kStatusFailed;
        }
    }
    const auto push = [&](uint32_t i) {
        InterferenceNode* n = g->Node(i);
        bool ok;
        if (n->accessTag == 1) {
            ok = generalStack.Push(i);
        } else if (n->accessTag == 2) {
            ok = flagStack.Push(i);
        } else {
            status = (status & ~1u) | kStatusFailed;
            return;
        }
        if (!ok) status = (status & ~1u) | kStatusOutOfMemory;
    };
    if (StatusSucceeded(status)) {
        if (high.Count() == 0) {
            for (uint32_t k = low.Count(); k-- > 0;) {
                const uint32_t i = low.dense[k];
                InterferenceNode* n = g->Node(i);
                if (!(n->accessTag == 1 ? generalStack.Push(i) : flagStack.Push(i)))
                    status = (status & ~1u) | kStatusOutOfMemory;
            }
            low.Clear();
        } else {
            // A removal moves the high set's last member into the hole.
            const auto removeHigh = [&](uint32_t h) {
                const uint32_t position = high.sparse[h];
                high.Remove(h);
                if (position < high.Count())
                    choices.Note(high.dense[position], position,
                                 EffectiveDegree(g->Node(high.dense[position])));
            };
            for (uint32_t k = 0; k < high.Count(); ++k)
                choices.Note(high.dense[k], k, EffectiveDegree(g->Node(high.dense[k])));
            while (StatusSucceeded(status)) {
                while (low.Count() != 0 && StatusSucceeded(status)) {
                    const uint32_t i = low.dense[0];
                    low.Remove(i);
                    push(i);
                    lowered.clear();
                    g->UpdateNodeDegree(g->Node(i), false, &lowered);
                    // Only the neighbours whose degree went down can have
                    // become colourable. They move in the order of a walk
                    // over the high set from its last member to its first:
                    // by descending position, which no earlier move of the
                    // walk changes.
                    movable.clear();
                    for (uint32_t h : lowered) {
                        if (!high.Contains(h)) continue;
                        InterferenceNode* m = g->Node(h);
                        if ((m->accessTag == 1 || m->accessTag == 2) &&
                            EffectiveDegree(m) <= budget(m))
                            movable.push_back(high.sparse[h]);
                    }
                    std::sort(movable.begin(), movable.end(), std::greater<uint32_t>());
                    movable.erase(std::unique(movable.begin(), movable.end()), movable.end());
                    for (uint32_t position : movable) {
                        const uint32_t h = high.dense[position];
                        removeHigh(h);
                        low.Add(h);
                    }
                    for (uint32_t h : lowered)
                        if (high.Contains(h))
                            choices.Note(h, high.sparse[h], EffectiveDegree(g->Node(h)));
                }
                if (high.Count() == 0) break;
                // The member of least effective degree; among equals the
                // one at position 0, else the one nearest the end.
                uint32_t choice =
                    choices.Least(high, [&](uint32_t h) { return EffectiveDegree(g->Node(h)); });
                if (EffectiveDegree(g->Node(high.dense[0])) <= EffectiveDegree(g->Node(choice)))
                    choice = high.dense[0];
                removeHigh(choice);
                low.Add(choice);
            }
        }
    }
    g->ReleaseColouringScratch();
    if (StatusSucceeded(status)) status = g->AllocateForbiddenColours(U);
    bool firstFailure = true;
    uint32_t start = 0;
    while (StatusSucceeded(status) && !generalStack.Empty() && outcome->renumberRequest == 0 &&
           (spillPermission || outcome->generalSpill == 0)) {
        InterferenceNode* n = g->Node(generalStack.Pop());
        const uint32_t c = g->ChooseColour(n, K1, unit, banks, start, false, colours);
        if (c != K1) {
            if (c + n->length > *highest) *highest = c + n->length;
            if (rotate) start = (c + n->length) % K1;
            continue;
        }
        status = g->ResolveUncolourableNode(firstFailure, n, K1, unit, U, &precoloured, pinned,
                                            colours, spillSet, &outcome->generalSpill);
        if (outcome->generalSpill != 0) {
            if (renumber && fixedDestinations->FindNextSetBit(0) < fixedDestinations->Size())
                outcome->renumberRequest = 1;
            firstFailure = false;
        }
    }
    if (StatusSucceeded(status) && outcome->renumberRequest == 0 &&
        (spillPermission || outcome->generalSpill == 0)) {
        while (StatusSucceeded(status) && !flagStack.Empty()) {
            InterferenceNode* n = g->Node(flagStack.Pop());
            if (n->firstRegister < registerCount && colours[n->firstRegister] < U) continue;
            const uint32_t c = g->ChooseColour(n, K2, 1, false, 0, false, colours);
            if (c != K2) {
                if (c + n->length > *highest) *highest = c + n->length;
                continue;
            }
            status = g->ResolveUncolourableNode(false, n, K2, 1, U, &precoloured, pinned, colours,
                                                spillSet, &outcome->flagSpill);
        }
    }
    g->ReleaseForbiddenColours();
    return status;
}

CompilerStatus ColouringRegisterAllocator::ApplyColours(const uint32_t* colours, uint32_t count) {
    const auto colour = [&](IROperand& o) {
        if (o.registerCount == 0 || o.IsImmediate()) return;
        o.value = o.value < count ? colours[o.value] : 0;
    };
    for (uint32_t fi = 0; fi < program->FunctionCount(); ++fi) {
        IRFunction* function = program->Function(fi);
        if (function == nullptr || function->graph == nullptr) continue;
        ControlFlowGraph* g = function->graph;
        for (uint32_t b = g->BlockCount(); b-- > 0;) {
            IRBlock* block = g->Block(b);
            for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
                IRInstruction* i = n->instruction;
                for (uint32_t d = i->AllDestinationCount(); d-- > 0;) colour(i->Destination(d));
                for (uint32_t s = i->AllSourceCount(); s-- > 0;) colour(i->Source(s));
            }
            FreeRegisterSets(block->registerSets, 4);
            block->registerSets[5].Resize(0);
        }
        FreeRegisterSets(function->analysisSets, IRFunction::kAnalysisSets);
        function->thirteenthSet.Resize(0);
    }
    return kStatusOk;
}

CompilerStatus ColouringRegisterAllocator::RenumberFixedDestinations(
    const BitSet* fixedDestinations) {
    ForEachBlockBackwards(program, [&](IRFunction*, ControlFlowGraph*, IRBlock* block) {
        for (IRPosition n = block->End()->previous; n != block->End(); n = n->previous) {
            IRInstruction* i = n->instruction;
            bool hit = false;
            for (uint32_t d = 0; d < i->destinationCount && !hit; ++d) {
                const IROperand& o = i->Destination(d);
                if (!i->IsFixedRegisterDestination(d) || o.registerCount == 0) continue;
                for (uint32_t k = 0; k < o.registerCount; ++k)
                    hit = hit || fixedDestinations->TestBit(o.value + k);
            }
            if (hit) i->NumberFixedDestinations(&layout->RunningRegisterCount());
        }
    });
    return kStatusOk;
}

// ---- Driver ----

CompilerStatus ColouringRegisterAllocator::Run(const AllocationRunArguments& args) {
    const uint8_t option51 = args.option51;
    bool coalesce = Option(kOptionCoalescePartialWrites) != 0;
    bool banks = Option(kOptionAssignRegisterBanks) != 0;
    bool renumber = Option(kOptionRenumberFixedOnConflict) != 0;
    const bool rotate = Option(kOptionRotateRegisterChoice) != 0;
    const uint32_t unit =
        limits != nullptr && args.registerBudget > limits->HardwareRegisterCount() ? 2 : 1;
    const uint32_t F = layout->fixedRegisterCount;
    const uint32_t granule = args.granule == 0 ? 1 : args.granule;
    uint8_t localOverBudget = 0;
    uint8_t* overBudget = args.overBudget != nullptr ? args.overBudget : &localOverBudget;

    RegisterNodeArray* nodes = RegisterNodeArray::Create(F + layout->VirtualRegisterCount());
    if (nodes == nullptr) return kStatusOutOfMemory;
    CompilerStatus status = RenumberVirtualRegisters(program, &nodes, &indexMap, args.useDefTable);
    RunIRDebugHook(nullptr, 0, 4, debugByte);
    if (StatusSucceeded(status))
        status = RunLiveness(program, layout->RunningRegisterCount(), option51 != 0, true, F, 3);

    uint32_t iteration = 0;
    uint32_t spillIterations = 0;
    uint32_t nextCount = 0;
    SpillCodeInserter* inserter = nullptr;
    IRInstructionList recomputed;
    // The iterations' graphs share their matrix words.
    MatrixStorage matrixStorage;
    // Registers whose spilling inserted no fill: their live ranges did not
    // shrink, so later iterations leave them in registers.
    BitSet futile;
    // Iterations are bounded: past this many the program gets no allocation.
    constexpr uint32_t kIterationLimit = 64;
    while (StatusSucceeded(status)) {
        if (iteration >= kIterationLimit) {
            status = kStatusOutOfMemory;
            break;
        }
        if (iteration != 0) {
            RegisterNodeArray::Destroy(&nodes);
            nodes = RegisterNodeArray::Create(nextCount);
            if (nodes == nullptr) {
                status = kStatusOutOfMemory;
                break;
            }
            for (uint32_t i = 0; i < nextCount; ++i)
                nodes->SetRootValue(i, layout->TakeRegisterNumber());
            coalesce = false;
            status = RunLiveness(program, nextCount, option51 != 0, false, F, 4);
            if (!StatusSucceeded(status)) break;
        }
        registerCount = layout->RunningRegisterCount();
        const uint32_t N = registerCount;
        status = CreateMatrixInterferenceGraph(N, &graph, platform, &matrixStorage);
        if (StatusSucceeded(status))
            status = BuildInterferenceGraph(nodes, option51 != 0, args.familyByte != 0, coalesce);
        if (StatusSucceeded(status)) status = RewriteRegisters(program, N, nodes, true);
        RegisterNodeArray::Destroy(&nodes);
        if (StatusSucceeded(status) && args.programType != 2 && args.programType != 5)
            status = RunLiveness(program, N, false, false, F, 5);
        std::vector<uint32_t> colours;
        BitSet pinned, spillSet, fixedDestinations, wide;
        if (StatusSucceeded(status)) {
            try {
                colours.assign(N, 0);
            } catch (const std::bad_alloc&) {
                status = kStatusOutOfMemory;
            }
            pinned.Resize(N);
            spillSet.Resize(N);
            fixedDestinations.Resize(N);
            wide.Resize(N);
            if (pinned.Size() != N || spillSet.Size() != N || fixedDestinations.Size() != N ||
                wide.Size() != N)
                status = kStatusOutOfMemory;
        }
        ConstantRegisterAnalysis* constants = nullptr;
        if (StatusSucceeded(status) && iteration == 1 &&
            Option(kOptionFindConstantRegisters) != 0) {
            status = CreateConstantRegisterAnalysis(program, backEndProgram, N, &constants);
            if (StatusSucceeded(status)) status = constants->Run();
        }
        uint32_t P = 0, H = 0;
        if (StatusSucceeded(status))
            status = ComputeSpillCosts(constants, &pinned, &fixedDestinations, &wide, &P);
        if (StatusSucceeded(status)) PinUnspillableRegisters(&pinned);
        if (StatusSucceeded(status) && futile.Size() != 0) pinned.UnionWith(futile);
        if (StatusSucceeded(status) && iteration == 0 && args.registerPressure != nullptr)
            *args.registerPressure = P > F ? P : F;
        if (StatusSucceeded(status) && banks) {
            if (args.programType == 1 || args.programType == 3) {
                banks = false;
            } else {
                status = AssignNodeBanks(program, layout, backEndProgram, graph, unit, platform);
            }
        }
        if (args.flagRegisterCountOut != nullptr)
            *args.flagRegisterCountOut = args.flagRegisterCount;
        uint32_t start = P > F ? P : F;
        if (start < granule) start = granule;
        uint32_t B = RoundUpToGranule(start, granule);
        if (B > args.registerBudget) B = args.registerBudget;
        if (args.registerCount != nullptr) *args.registerCount = B;
        ColouringOutcome outcome;
        while (StatusSucceeded(status)) {
            spillSet.ClearAll();
            outcome.generalSpill = outcome.flagSpill = 0;
            status = ColourGraph(B, args.flagRegisterCount, &pinned, args.spillPermission != 0,
                                 renumber, rotate, banks, unit, colours.data(), &spillSet,
                                 &fixedDestinations, &outcome, &H);
            if (!StatusSucceeded(status)) break;
            if (outcome.generalSpill == 0 && outcome.renumberRequest == 0) break;
            if (B == args.registerBudget) {
                if (banks && args.registerBudget > P) {
                    banks = false;
                    continue;
                }
                if (outcome.generalSpill != 0) *overBudget = 1;
                break;
            }
            B = B + granule < args.registerBudget ? B + granule : args.registerBudget;
            if (args.registerCount != nullptr) *args.registerCount = B;
        }
        const bool spilled = outcome.generalSpill != 0 || outcome.flagSpill != 0;
        bool done = false;
        if (StatusSucceeded(status)) {
            if (outcome.renumberRequest != 0) {
                status = RenumberFixedDestinations(&fixedDestinations);
                renumber = false;
            } else if (spilled) {
                if (*overBudget != 0 && args.spillPermission == 0) {
                    // The program keeps its virtual registers; the pipeline
                    // reads the over-budget byte.
                    done = true;
                } else {
                    if (inserter == nullptr)
                        status =
                            CreateSpillCodeInserter(program, backEndProgram, &inserter, platform);
                    const uint32_t before = layout->RunningRegisterCount();
                    if (StatusSucceeded(status))
                        status = inserter->InsertSpillCode(graph, &spillSet, &pinned, &wide,
                                                           option51, constants, &recomputed);
                    if (StatusSucceeded(status) && layout->RunningRegisterCount() == before)
                        futile.UnionWith(spillSet);
                    renumber = false;
                }
            } else {
                status = ApplyColours(colours.data(), N);
                if (H < F) H = F;
                const uint32_t h = H > granule ? H : granule;
                if (args.registerCount != nullptr)
                    *args.registerCount = RoundUpToGranule(h, granule);
                if (StatusSucceeded(status) && spillIterations != 0)
                    status =
                        inserter->RemoveRedundantFills(args.flagRegisterCount, args.registerBudget);
                done = true;
            }
        }
        ReleaseConstantRegisterAnalysis(&constants);
        ReleaseMatrixInterferenceGraph(&graph);
        if (!StatusSucceeded(status) || done) break;
        if (outcome.renumberRequest == 0) ++spillIterations;
        ++iteration;
        nextCount = layout->RunningRegisterCount();
        ResetRegisterLayoutCounts(layout);
    }
    RegisterNodeArray::Destroy(&nodes);
    ReleaseMatrixInterferenceGraph(&graph);
    ReleaseRegisterIndexMap(&indexMap);
    ReleaseSpillCodeInserter(&inserter);
    recomputed.Clear();
    return status;
}
