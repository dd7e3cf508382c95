#include "compiler/regalloc/spill_code_inserter.h"

#include <algorithm>
#include <new>

#include "compiler/regalloc/counted_object.h"

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_kind16_double.h"
#include "compiler/ir/kind7_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "compiler/passes/interference_graph.h"
#include "compiler/regalloc/allocation_steps.h"
#include "compiler/regalloc/constant_register_analysis.h"
#include "compiler/translate/il_translator.h"

namespace {

constexpr uint32_t kIROpcodeFlagSave = 20;
constexpr uint32_t kIROpcodeFlagRestore = 22;
constexpr uint32_t kIROpcodeRecompute = 301;
constexpr uint32_t kIROpcodeScratchSetup = 630;

bool IsPreamble(uint32_t opcode) { return opcode == 82 || opcode == 630 || opcode == 815; }

bool IsWideType(uint32_t type) { return type == 7 || type == 8 || type == 11; }

bool Overlaps(uint32_t a, uint32_t n, uint32_t b, uint32_t m) { return a < b + m && b < a + n; }

template <typename F>
void ForEachRegularRegister(const IRInstruction* i, bool sources, F&& f) {
    const uint32_t count = sources ? i->sourceCount : i->destinationCount;
    for (uint32_t k = 0; k < count; ++k) {
        const IROperand& o = sources ? i->Source(k) : i->Destination(k);
        if (o.registerCount == 0 || o.IsImmediate()) continue;
        for (uint32_t j = 0; j < o.registerCount; ++j) f(o.value + j);
    }
}

template <typename F>
void ForEachExtraRegister(const IRInstruction* i, bool sources, F&& f) {
    const uint32_t count = sources ? i->extraSourceCount : i->extraDestinationCount;
    for (uint32_t k = 0; k < count; ++k) {
        const IROperand& o = sources ? i->ExtraSource(k) : i->ExtraDestination(k);
        if (o.registerCount == 0 || o.IsImmediate()) continue;
        for (uint32_t j = 0; j < o.registerCount; ++j) f(o.value + j);
    }
}

void Drop(SparseSet& set, uint32_t r) {
    if (set.Contains(r)) set.Remove(r);
}

IRInstruction* NewKind0(IRBlock* block, uint32_t opcode, uint8_t width, uint8_t destinations,
                        uint8_t extraDestinations, uint8_t sources, uint8_t extraSources,
                        CompilerStatus* status) {
    Kind0Instruction* i = NewArenaInstruction<Kind0Instruction>(block->arena, width, opcode);
    if (i == nullptr) {
        *status = kStatusOutOfMemory;
        return nullptr;
    }
    i->destinationCount = destinations;
    i->extraDestinationCount = extraDestinations;
    i->sourceCount = sources;
    i->extraSourceCount = extraSources;
    *status = i->AllocateOperands();
    if (!StatusSucceeded(*status)) {
        IRInstruction* held = i;
        ReleaseInstructionReference(&held);
        return nullptr;
    }
    for (uint32_t d = 0; d < i->AllDestinationCount(); ++d) i->Destination(d).channel = kFullWriteMask;
    for (uint32_t s = 0; s < i->AllSourceCount(); ++s) {
        i->Source(s).channel = kIdentitySwizzle;
        i->Source(s).flags = kOperandScalar;
    }
    return i;
}

}  // namespace

SpillCodeInserter::SpillCodeInserter(IRProgram* program, BackEndProgram* backEndProgram,
                                     CompilerPlatformRecord platform)
    : program(program),
      layout(program->registerLayout),
      backEndProgram(backEndProgram),
      translator(program->translator),
      platform(platform) {}

CompilerStatus CreateSpillCodeInserter(IRProgram* program, BackEndProgram* backEndProgram,
                                       SpillCodeInserter** out, CompilerPlatformRecord platform) {
    return CreateCounted(out, program, backEndProgram, platform);
}

void ReleaseSpillCodeInserter(SpillCodeInserter** holder) { ReleaseCounted(holder); }

uint32_t SpillCodeInserter::DispatchWidth() const {
    return translator != nullptr ? translator->GetDispatchWidth() : 8;
}

// A saved flag is a dword per channel: at a width above eight its save and
// restore write and read a register per eight channels.
uint32_t SpillCodeInserter::SavedFlagRegisters() const {
    return std::max(layout->registersPerSavedFlag, DispatchWidth() / 8);
}

bool SpillCodeInserter::IsVec4() const {
    return translator != nullptr && translator->IsVec4Program(0, 0, 0);
}

uint32_t SpillCodeInserter::ClassOf(uint32_t r) const {
    RegisterGroup* node = graph->Group(graph->GroupOf(r));
    return node == nullptr ? 0 : node->accessTag;
}

// ---- Locations ----

CompilerStatus SpillCodeInserter::InsertScratchSetup() {
    IRFunction* main = program->GetMainFunction();
    if (main == nullptr || main->graph == nullptr || main->graph->entry == nullptr)
        return kStatusFailed;
    IRBlock* entry = main->graph->entry;
    IRInstruction* i = nullptr;
    CompilerStatus status =
        CreateKind16Instruction(entry->arena, kIROpcodeScratchSetup, 8, 1, 0, &i, platform);
    if (!StatusSucceeded(status)) return status;
    i->flags |= kInstructionAllChannels;
    i->Destination(0).value = layout->ScratchAddressRegister();
    const uint32_t limit = layout->PayloadRegisterLimit();
    i->Source(0).value = layout->headerRegister < limit ? layout->headerRegister : 0;
    return entry->InsertInstructionBefore(entry->Begin(), i);
}

CompilerStatus SpillCodeInserter::AssignSpillLocations(Walk* w, const BitSet* wide) {
    const BackendContext* context = program->backendContext;
    const bool compute = backEndProgram != nullptr && backEndProgram->GetProgramType() == 5;
    const bool clientMode3 = backEndProgram != nullptr && backEndProgram->GetParent() != nullptr &&
                             backEndProgram->GetParent()->GetClientMode() == 3;
    if (compute && !clientMode3 && context != nullptr && context->CapabilityBit(31, 5) &&
        program->computeSetUpDone == 0) {
        layout->secondSpecialRegister = layout->TakeRegisterNumber();
        const CompilerStatus status = InsertScratchSetup();
        if (!StatusSucceeded(status)) return status;
        program->computeSetUpDone = 1;
    }
    const uint32_t areas = layout->scratchAreaSizes[0] + layout->scratchAreaSizes[1] +
                           layout->scratchAreaSizes[2] + layout->scratchAreaSizes[3];
    for (uint32_t g = 0; g < graph->groups.count; ++g) {
        RegisterGroup* node = graph->Group(g);
        if (node == nullptr || !w->spillSet->TestBit(node->firstRegister)) continue;
        const uint32_t r = node->firstRegister;
        if (node->accessTag == 1) {
            if (w->constants != nullptr) {
                bool all = true;
                for (uint32_t j = 0; j < node->length; ++j) all = all && w->constants->IsConstant(r + j);
                if (all) continue;
            } else if (node->length == 0) {
                continue;
            }
            for (uint32_t j = 0; j < node->length; ++j) {
                const uint32_t slot = areas + layout->spillSlotCount;
                layout->spillSlotCount += wide->TestBit(r) ? 2 : 1;
                if (r + j < w->slots.size()) w->slots[r + j] = slot;
            }
        } else if (node->accessTag == 2) {
            for (uint32_t j = 0; j < node->length; ++j) {
                const uint32_t save = layout->RunningRegisterCount();
                layout->RunningRegisterCount() += SavedFlagRegisters();
                if (r + j < w->flagSaves.size()) w->flagSaves[r + j] = save;
            }
        } else {
            return kStatusFailed;
        }
    }
    return kStatusOk;
}

// ---- Stores, fills and restores ----

CompilerStatus SpillCodeInserter::InsertSpillStore(Walk* w, IRBlock* block,
                                                   IRInstructionListNode* position, uint32_t r,
                                                   uint32_t n, uint32_t dataType,
                                                   uint8_t operandFlags) {
    if (n == 0) return kStatusOk;
    IRInstruction* defining = position->previous != block->End() ? position->previous->instruction
                                                                 : nullptr;
    const uint8_t flags = defining != nullptr ? defining->flags : kInstructionAllChannels;
    const uint32_t width = defining != nullptr ? defining->simdWidth : DispatchWidth();
    uint8_t quarter = defining != nullptr ? defining->channelGroup : 0;
    const uint32_t cls = ClassOf(r);
    if (cls == 1) {
        uint32_t type, elements;
        if (IsVec4()) {
            type = 2, elements = 8 * n;
        } else if (IsWideType(dataType)) {
            type = 3, elements = 4 * n;
        } else if ((operandFlags & kOperandHalf) != 0) {
            type = 1, elements = 16 * n;
        } else {
            type = 2, elements = 8 * n;
        }
        uint32_t h = std::min(width, elements);
        if (h < 8) h = std::min(DispatchWidth(), 8u);
        if (type == 2 && (h == 16 || h == 32) && n % 2 == 1) h = 8;
        if (type == 1 && h == 32 && n % 2 == 1) h = 16;
        if (defining != nullptr && defining->kindId == 0 && defining->opcode == kIROpcodeFlagSave &&
            defining->extraSourceCount != 0 && defining->ExtraSource(0).registerCount == 2 &&
            defining->destinationCount > 1 && r == defining->Destination(1).value)
            quarter = 2;
        const uint32_t slot = r < w->slots.size() ? w->slots[r] : 0;
        return translator->EmitSendOpcode108(flags, quarter, static_cast<uint8_t>(h), position,
                                             block, r, n, type, slot, layout);
    }
    if (cls == 2) {
        const uint32_t k = SavedFlagRegisters();
        const uint32_t save = r < w->flagSaves.size() ? w->flagSaves[r] : 0;
        CompilerStatus status;
        IRInstruction* i = NewKind0(block, kIROpcodeFlagSave, static_cast<uint8_t>(DispatchWidth()),
                                    static_cast<uint8_t>(n), 0, 0, 1, &status);
        if (i == nullptr) return status;
        for (uint32_t d = 0; d < n; ++d) {
            i->Destination(d).value = save + d * k;
            i->Destination(d).registerCount = static_cast<uint8_t>(k);
        }
        i->ExtraSource(0).value = r;
        i->ExtraSource(0).registerCount = static_cast<uint8_t>(n);
        i->flags = flags;
        const uint32_t family = platform.CoreFamily();
        if (IsKnownCoreFamily(family)) i->channelGroup = quarter;
        return block->InsertInstructionBefore(position, i);
    }
    return kStatusFailed;
}

void SpillCodeInserter::ComputeFillRuns(Walk* w) {
    std::fill(w->fillRuns.begin(), w->fillRuns.end(), 0);
    std::vector<uint32_t> members(w->E.dense, w->E.dense + w->E.Count());
    std::sort(members.begin(), members.end());
    for (uint32_t a : members) {
        if (!w->E.Contains(a)) continue;
        RegisterGroup* node = graph->Group(graph->GroupOf(a));
        uint32_t d = 1;
        while (node != nullptr && a + d < node->firstRegister + node->length && w->E.Contains(a + d)) {
            w->E.Remove(a + d);
            ++d;
        }
        if (a < w->fillRuns.size()) w->fillRuns[a] = static_cast<uint8_t>(d);
    }
}

CompilerStatus SpillCodeInserter::InsertFills(Walk* w, IRBlock* block,
                                              IRInstructionListNode* position) {
    ComputeFillRuns(w);
    CompilerStatus status = kStatusOk;
    while (w->E.Count() != 0 && StatusSucceeded(status)) {
        const uint32_t r = w->E.dense[w->E.Count() - 1];
        w->E.Remove(r);
        Drop(w->C, r);
        RegisterGroup* node = graph->Group(graph->GroupOf(r));
        if (node == nullptr || node->accessTag != 1) {
            status = kStatusFailed;
            break;
        }
        uint32_t lo = r;
        uint32_t hi = r + (r < w->fillRuns.size() && w->fillRuns[r] != 0 ? w->fillRuns[r] : 1);
        // The scans below stop once every register of the run is past its
        // last read; a register without a recorded read scans to the end.
        std::vector<IRInstructionListNode*> limits;
        bool unbounded = false;
        for (uint32_t x = lo; x < hi; ++x) {
            IRInstructionListNode* limit = x < w->useLimits.size() ? w->useLimits[x] : nullptr;
            if (limit == nullptr || limit == block->End()) unbounded = true;
            else limits.push_back(limit);
        }
        const auto scanEnd = [&](IRPosition from) {
            if (unbounded) return block->End();
            size_t left = limits.size();
            std::vector<bool> seen(limits.size(), false);
            for (IRPosition n = from; n != block->End(); n = n->next) {
                for (size_t k = 0; k < limits.size(); ++k)
                    if (!seen[k] && limits[k] == n) {
                        seen[k] = true;
                        --left;
                    }
                if (left == 0) return n;
            }
            return block->End();
        };
        IRPosition end = scanEnd(position);
        // A later source that reaches past the run widens the fill to it
        // (within the group), so no reader is left on the spilled register.
        for (bool widened = true; widened;) {
            widened = false;
            for (IRPosition n = position; n != end; n = n->next) {
                IRInstruction* i = n->instruction;
                for (uint32_t s = 0; s < i->sourceCount; ++s) {
                    const IROperand& o = i->Source(s);
                    if (o.registerCount == 0 || o.IsImmediate() ||
                        !Overlaps(o.value, o.registerCount, lo, hi - lo))
                        continue;
                    const uint32_t a = std::max(o.value, node->firstRegister);
                    const uint32_t b = std::min(o.value + o.registerCount, node->firstRegister + node->length);
                    if (a < lo || b > hi) {
                        lo = std::min(lo, a);
                        hi = std::max(hi, b);
                        widened = true;
                        unbounded = true;  // the widened registers have no recorded limits
                        end = block->End();
                    }
                }
                bool ends = false;
                for (uint32_t d = 0; d < i->destinationCount; ++d)
                    ends = ends || (i->Destination(d).registerCount != 0 &&
                                    Overlaps(i->Destination(d).value, i->Destination(d).registerCount, lo, hi - lo));
                if (ends) break;
            }
        }
        for (uint32_t x = lo; x < hi; ++x) {
            Drop(w->E, x);
            Drop(w->C, x);
        }
        const uint32_t d = hi - lo;
        IRPosition use = block->End();
        uint32_t dataType = 0;
        bool half = false;
        // The fill goes before the first reader ahead of the next write of
        // the run; with none, no reader needs it (a widened run can reach a
        // write before any of its readers).
        for (IRPosition n = position; n != end && use == block->End(); n = n->next) {
            IRInstruction* i = n->instruction;
            for (uint32_t s = 0; s < i->sourceCount; ++s) {
                const IROperand& o = i->Source(s);
                if (o.registerCount == 0 || o.IsImmediate() || !Overlaps(o.value, o.registerCount, lo, d))
                    continue;
                use = n;
                dataType = i->GetSourceDataType(s);
                half = o.HasHalfFlag();
                break;
            }
            bool writes = false;
            for (uint32_t k = 0; k < i->destinationCount; ++k)
                writes = writes || (i->Destination(k).registerCount != 0 &&
                                    Overlaps(i->Destination(k).value, i->Destination(k).registerCount, lo, d));
            if (writes) break;
        }
        if (use == block->End()) continue;
        for (uint32_t x = lo; x < hi; ++x)
            if (x < w->filled.size()) w->filled[x] = 1;
        IRInstruction* u = use->instruction;
        const uint32_t v = layout->RunningRegisterCount();
        layout->RunningRegisterCount() += d;
        uint32_t type = IsVec4() ? 2 : IsWideType(dataType) ? 3 : half ? 1 : 2;
        uint32_t width = std::min<uint32_t>(u->simdWidth, (half ? 16 : 8) * d);
        if (width == 1) width = std::min(DispatchWidth(), 8u);
        if (type == 2 && (width == 16 || width == 32) && d % 2 == 1) width = 8;
        if (type == 1 && width == 32 && d % 2 == 1) width = 16;
        const bool markClear = block->markerWords[0] == 0;
        if (w->constants != nullptr && w->constants->IsConstant(r)) {
            IRInstruction* definition = w->constants->FindDefinition(r);
            uint32_t opcode = 0;
            if (definition != nullptr && type == 3 && definition->opcode == 604) opcode = 604;
            else if (definition != nullptr && type == 2 && definition->IsImmediateLoad() &&
                     definition->opcode != 604)
                opcode = kIROpcodeRecompute;
            if (opcode == 0) {
                status = kStatusFailed;
                break;
            }
            IRInstruction* i = nullptr;
            status = CreateKind16Instruction(block->arena, opcode, static_cast<uint8_t>(width),
                                             static_cast<uint8_t>(d), 0, &i, platform);
            if (!StatusSucceeded(status)) break;
            i->flags = u->flags;
            if (markClear || w->option51 != 0) i->flags |= kInstructionAllChannels;
            i->channelGroup = u->channelGroup;
            IROperand& source = i->Source(0);
            source = definition->Source(0);
            source.registerCount = 0;
            source.flags = static_cast<uint8_t>((source.flags & ~0x0Cu) | kOperandImmediate);
            i->Destination(0).value = v;
            status = block->InsertInstructionBefore(use, i);
            if (!StatusSucceeded(status)) break;
            if (w->list != nullptr) w->list->InsertBefore(w->list->End(), i);
        } else {
            const uint32_t slot = lo < w->slots.size() ? w->slots[lo] : 0;
            status = translator->EmitSendOpcode106(u->flags, u->channelGroup,
                                                   static_cast<uint8_t>(width), use, block, slot, d,
                                                   type, w->option51, v, markClear, layout);
            if (!StatusSucceeded(status)) break;
        }
        // The following readers take the filled registers, up to the next
        // write of any of them.
        for (IRPosition n = position; n != end; n = n->next) {
            IRInstruction* i = n->instruction;
            for (uint32_t s = 0; s < i->sourceCount; ++s) {
                IROperand& o = i->Source(s);
                if (o.registerCount == 0 || o.IsImmediate()) continue;
                if (o.value >= lo && o.value + o.registerCount <= hi) o.value = v + (o.value - lo);
            }
            bool ends = false;
            for (uint32_t k = 0; k < i->destinationCount; ++k) {
                const IROperand& o = i->Destination(k);
                if (o.registerCount == 0 || !Overlaps(o.value, o.registerCount, lo, d)) continue;
                if (i->IsFixedRegisterDestination(k) && o.value <= lo && o.value + o.registerCount >= hi)
                    i->NumberFixedDestinations(&layout->RunningRegisterCount());
                ends = true;
            }
            if (ends) break;
        }
    }
    w->E.Clear();
    return status;
}

CompilerStatus SpillCodeInserter::InsertFlagRestores(Walk* w, IRBlock* block,
                                                     IRInstructionListNode* position) {
    CompilerStatus status = kStatusOk;
    while (w->F.Count() != 0 && StatusSucceeded(status)) {
        const uint32_t f = w->F.dense[w->F.Count() - 1];
        w->F.Remove(f);
        Drop(w->D, f);
        if (ClassOf(f) != 2) {
            status = kStatusFailed;
            break;
        }
        IRPosition use = block->End();
        for (IRPosition n = position; n != block->End() && use == block->End(); n = n->next) {
            IRInstruction* i = n->instruction;
            for (uint32_t s = 0; s < i->AllSourceCount(); ++s) {
                const IROperand& o = i->Source(s);
                if (o.registerCount != 0 && !o.IsImmediate() && Overlaps(o.value, o.registerCount, f, 1))
                    use = n;
            }
        }
        if (use == block->End()) continue;
        IRInstruction* u = use->instruction;
        const uint32_t fresh = layout->TakeRegisterNumber();
        const uint32_t k = SavedFlagRegisters();
        IRInstruction* i = NewKind0(block, kIROpcodeFlagRestore, u->simdWidth, 0, 1, 1, 0, &status);
        if (i == nullptr) break;
        i->ExtraDestination(0).value = fresh;
        i->ExtraDestination(0).registerCount = 1;
        i->Source(0).value = f < w->flagSaves.size() ? w->flagSaves[f] : 0;
        i->Source(0).registerCount = static_cast<uint8_t>(k);
        i->flags = u->flags;
        i->channelGroup = u->channelGroup;
        if (u->opcode == 48 && u->extraSourceCount == 2 && u->ExtraSource(1).value == f)
            i->channelGroup = 2;
        status = block->InsertInstructionBefore(use, i);
        if (!StatusSucceeded(status)) break;
        for (IRPosition n = position; n != block->End(); n = n->next) {
            IRInstruction* j = n->instruction;
            if (j == i) continue;
            for (uint32_t s = 0; s < j->extraSourceCount; ++s)
                if (j->ExtraSource(s).registerCount != 0 && j->ExtraSource(s).value == f)
                    j->ExtraSource(s).value = fresh;
            bool ends = false;
            for (uint32_t d = 0; d < j->extraDestinationCount; ++d)
                ends = ends || (j->ExtraDestination(d).registerCount != 0 &&
                                Overlaps(j->ExtraDestination(d).value, j->ExtraDestination(d).registerCount, f, 1));
            if (ends) break;
        }
    }
    w->F.Clear();
    return status;
}

// ---- The block walk ----

CompilerStatus SpillCodeInserter::SpillBlock(Walk* w, IRBlock* block, bool entry, bool exit,
                                             bool main) {
    w->C.Clear();
    w->D.Clear();
    w->E.Clear();
    w->F.Clear();
    const auto addAll = [](SparseSet& set, const BitSet& bits) {
        for (uint32_t i = bits.FindNextSetBit(0); i < bits.Size(); i = bits.FindNextSetBit(i + 1))
            set.Add(i);
    };
    std::fill(w->useLimits.begin(), w->useLimits.end(), nullptr);
    if (!(main && exit)) {
        addAll(w->C, LiveOutRegular(block));
        addAll(w->D, LiveOutExtra(block));
    }
    CompilerStatus status = kStatusOk;
    bool preamble = false;
    IRPosition n = block->End()->previous;
    for (; n != block->End() && StatusSucceeded(status); n = n->previous) {
        IRInstruction* i = n->instruction;
        IRPosition after = n->next;
        i->NoOpHook60();
        ForEachRegularRegister(i, false, [&](uint32_t r) {
            Drop(w->E, r);
            Drop(w->C, r);
        });
        ForEachExtraRegister(i, false, [&](uint32_t r) {
            Drop(w->F, r);
            Drop(w->D, r);
        });
        const bool redundant = i->IsRedundantCopy(nullptr);
        if (i->kindId != 31 && !redundant) {
            if (IsPreamble(i->opcode)) {
                preamble = true;
                break;
            }
            uint32_t ordinary = 0;
            for (uint32_t d = 0; d < i->destinationCount; ++d)
                ordinary += i->IsFixedRegisterDestination(d) ? 0 : 1;
            for (uint32_t d = ordinary; d-- > 0 && StatusSucceeded(status);) {
                const IROperand o = i->Destination(d);
                if (o.registerCount == 0 || !w->spillSet->TestBit(o.value)) continue;
                // A pinned definition needs no store unless a fill below
                // reads the register back: a spilled group may hold pinned
                // registers beside the ones the allocator evicted.
                bool skip = true;
                for (uint32_t k = 0; k < o.registerCount; ++k) {
                    const uint32_t x = o.value + k;
                    skip = skip && w->pinned->TestBit(x) && !(x < w->filled.size() && w->filled[x]);
                }
                if (skip) {
                    try {
                        w->pinnedDefinitions.push_back({block, n, o.value, o.registerCount,
                                                        i->GetResultDataType(), o.flags});
                    } catch (const std::bad_alloc&) {
                        status = kStatusOutOfMemory;
                    }
                    continue;
                }
                if (w->constants != nullptr && w->constants->IsConstant(o.value)) continue;
                status = InsertSpillStore(w, block, after, o.value, o.registerCount,
                                          i->GetResultDataType(), o.flags);
            }
            for (uint32_t d = i->extraDestinationCount; d-- > 0 && StatusSucceeded(status);) {
                const IROperand o = i->ExtraDestination(d);
                if (o.registerCount == 0 || !w->spillSet->TestBit(o.value)) continue;
                status = InsertSpillStore(w, block, after, o.value, o.registerCount, 0, 0);
            }
        }
        if (!StatusSucceeded(status)) break;
        if (!redundant) {
            bool dropPoint = false;
            ForEachRegularRegister(i, true, [&](uint32_t r) { dropPoint = dropPoint || !w->C.Contains(r); });
            if (w->E.Count() != 0 && dropPoint) status = InsertFills(w, block, after);
            if (StatusSucceeded(status) && w->F.Count() != 0) status = InsertFlagRestores(w, block, after);
            if (!StatusSucceeded(status)) break;
        }
        ForEachRegularRegister(i, true, [&](uint32_t r) {
            if (!w->C.Contains(r) && r < w->useLimits.size()) w->useLimits[r] = after;
            w->C.Add(r);
            if (w->spillSet->TestBit(r)) w->E.Add(r);
        });
        ForEachExtraRegister(i, true, [&](uint32_t r) {
            w->D.Add(r);
            if (w->spillSet->TestBit(r)) w->F.Add(r);
        });
    }
    if (!StatusSucceeded(status)) return status;
    IRPosition start = preamble ? n->next : block->Begin();
    if (w->E.Count() != 0) status = InsertFills(w, block, start);
    if (StatusSucceeded(status) && w->F.Count() != 0) status = InsertFlagRestores(w, block, start);
    // Spilled registers live into the program get their slots written once:
    // after the preamble where the walk stopped at one, else at the start of
    // the main entry block, ahead of any fill there.
    const bool programEntry = preamble || (entry && main);
    if (StatusSucceeded(status) && programEntry && !w->programStart) {
        const BitSet& liveIn = LiveInRegular(block);
        for (uint32_t r = static_cast<uint32_t>(w->slots.size()); r-- > 0 && StatusSucceeded(status);)
            if (liveIn.TestBit(r) && w->spillSet->TestBit(r))
                status = InsertSpillStore(w, block, preamble ? n->next : block->Begin(), r, 1, 0, 0);
        w->programStart = true;
    }
    return status;
}

CompilerStatus SpillCodeInserter::StoreFilledPinnedDefinitions(Walk* w) {
    CompilerStatus status = kStatusOk;
    for (const Walk::PinnedDefinition& d : w->pinnedDefinitions) {
        bool filled = false;
        for (uint32_t x = d.r; x < d.r + d.n; ++x) filled = filled || (x < w->filled.size() && w->filled[x]);
        if (!filled || (w->constants != nullptr && w->constants->IsConstant(d.r))) continue;
        status = InsertSpillStore(w, d.block, d.node->next, d.r, d.n, d.dataType, d.operandFlags);
        if (!StatusSucceeded(status)) break;
    }
    w->pinnedDefinitions.clear();
    return status;
}

CompilerStatus SpillCodeInserter::InsertSpillCode(InterferenceGraph* interference,
                                                  const BitSet* spillSet, const BitSet* pinned,
                                                  const BitSet* wide, uint8_t option51,
                                                  const ConstantRegisterAnalysis* constants,
                                                  IRInstructionList* list) {
    if (interference == nullptr) return kStatusFailed;
    if (translator == nullptr) return kStatusFailed;
    graph = interference;
    const uint32_t n = layout->RunningRegisterCount();
    Walk w;
    w.spillSet = spillSet;
    w.pinned = pinned;
    w.constants = constants;
    w.list = list;
    w.option51 = option51;
    try {
        w.slots.assign(n, 0);
        w.flagSaves.assign(n, 0);
        w.fillRuns.assign(n, 0);
        w.useLimits.assign(n, nullptr);
        w.filled.assign(n, 0);
    } catch (const std::bad_alloc&) {
        graph = nullptr;
        return kStatusOutOfMemory;
    }
    w.C.Resize(n);
    w.D.Resize(n);
    w.E.Resize(n);
    w.F.Resize(n);
    CompilerStatus status = kStatusOk;
    if (w.C.Universe() != n || w.D.Universe() != n || w.E.Universe() != n || w.F.Universe() != n)
        status = kStatusOutOfMemory;
    if (StatusSucceeded(status)) status = AssignSpillLocations(&w, wide);
    for (uint32_t f = 0; f < program->FunctionCount() && StatusSucceeded(status); ++f) {
        IRFunction* function = program->Function(f);
        if (function == nullptr || function->graph == nullptr) continue;
        ControlFlowGraph* g = function->graph;
        for (uint32_t b = g->BlockCount(); b-- > 0 && StatusSucceeded(status);) {
            IRBlock* block = g->Block(b);
            status = SpillBlock(&w, block, block == g->entry, block == g->exit,
                                function->IsMainFunction());
        }
    }
    if (StatusSucceeded(status)) status = StoreFilledPinnedDefinitions(&w);
    graph = nullptr;
    return status;
}

// ---- Clean-up after assignment ----

CompilerStatus SpillCodeInserter::CleanUpBlock(IRBlock* block, uint32_t flagRegisterCount,
                                               uint32_t registerBudget) {
    std::vector<int64_t> flags, regs;
    try {
        flags.assign(flagRegisterCount, -1);
        regs.assign(registerBudget, -1);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    const auto setFlag = [&](uint32_t f, int64_t v) {
        if (f < flags.size()) flags[f] = v;
    };
    const auto setReg = [&](uint32_t r, int64_t v) {
        if (r < regs.size()) regs[r] = v;
    };
    CompilerStatus status = kStatusOk;
    const uint8_t moveWidth = static_cast<uint8_t>(std::min(DispatchWidth(), 8u));
    // Pass 1: what each flag register holds.
    for (IRPosition n = block->Begin(); n != block->End() && StatusSucceeded(status);) {
        IRPosition next = n->next;
        IRInstruction* i = n->instruction;
        if (i->IsBranchOpcode67()) {
            std::fill(flags.begin(), flags.end(), -1);
        } else if (i->IsKind0Opcode22To24() && i->extraDestinationCount != 0 && i->sourceCount != 0) {
            const uint32_t u = i->ExtraDestination(0).value;
            const int64_t v = i->Source(0).value;
            uint32_t a = 0;
            while (a < flags.size() && flags[a] != v) ++a;
            if (a < flags.size()) {
                if (a == u) {
                    i->NoOpHook60();
                } else {
                    IRInstruction* move = nullptr;
                    status = CreateKind0Instruction(block->arena, kIROpcodeMoveAlt,
                                                    static_cast<uint8_t>(DispatchWidth()), 1, &move,
                                                    platform);
                    if (!StatusSucceeded(status)) break;
                    move->flags = static_cast<uint8_t>((move->flags & ~kInstructionAllChannels) |
                                                       (i->flags & kInstructionAllChannels));
                    move->ExtraSource(0).value = a;
                    move->ExtraSource(0).channel = kIdentitySwizzle;
                    move->ExtraDestination(0).value = u;
                    move->ExtraDestination(0).channel = kFullWriteMask;
                    status = block->InsertInstructionBefore(n, move);
                    if (!StatusSucceeded(status)) break;
                }
                block->EraseInstruction(n);
            }
            setFlag(u, v);
        } else if (i->IsKind0Opcode20() && i->destinationCount != 0 && i->extraSourceCount != 0) {
            const int64_t u = i->Destination(0).value;
            for (int64_t& e : flags)
                if (e == u) e = -1;
            setFlag(i->ExtraSource(0).value, u);
        } else {
            for (uint32_t d = 0; d < i->extraDestinationCount; ++d)
                if (i->ExtraDestination(d).registerCount != 0) setFlag(i->ExtraDestination(d).value, -1);
            ForEachRegularRegister(i, false, [&](uint32_t r) {
                for (int64_t& e : flags)
                    if (e == r) e = -1;
            });
        }
        n = next;
    }
    // Pass 2: which scratch slot each general register holds.
    for (IRPosition n = block->Begin(); n != block->End() && StatusSucceeded(status);) {
        IRPosition next = n->next;
        IRInstruction* i = n->instruction;
        if (i->IsBranchOpcode67()) std::fill(regs.begin(), regs.end(), -1);
        bool scratchRead = false;
        if (i->IsKind7Opcode106To107() && i->destinationCount != 0) {
            scratchRead = true;
            Kind7Instruction* read = static_cast<Kind7Instruction*>(i);
            const uint32_t c = i->Destination(0).value;
            const uint32_t width = i->Destination(0).registerCount;
            const int64_t slot = read->SlotOffset();
            uint32_t found = UINT32_MAX;
            for (uint32_t r = 0; width != 0 && r + width <= regs.size() && found == UINT32_MAX; ++r) {
                if (r <= c + width && c <= r + width) continue;  // overlaps or touches
                bool holds = true;
                for (uint32_t j = 0; j < width && holds; ++j) holds = regs[r + j] == slot + j;
                if (holds) found = r;
            }
            if (found != UINT32_MAX) {
                const uint32_t type = read->elementType;
                for (uint32_t j = 0; j < (type == 2 ? width : 1) && StatusSucceeded(status); ++j) {
                    IRInstruction* move = nullptr;
                    const uint32_t size = type == 2 ? 1 : width;
                    if (type == 3) {
                        // A 64-bit move of the second kind-16 chain, w
                        // registers an operand.
                        status = CreateKind16AltInstruction(block->arena, 577, i->simdWidth, size,
                                                            &move, platform);
                    } else {
                        status = CreateKind0Instruction(block->arena, kIROpcodeMove,
                                                        type == 2 ? moveWidth : i->simdWidth,
                                                        static_cast<uint8_t>(size), &move, platform);
                    }
                    if (!StatusSucceeded(status)) break;
                    move->flags = i->flags;
                    move->channelGroup = i->channelGroup;
                    if (type == 2 && i->simdWidth > 8 && j % 2 == 1) ++move->channelGroup;
                    // The copy writes and reads whole registers, as the
                    // fill it replaces did.
                    move->Destination(0).value = c + j;
                    move->Destination(0).channel = kFullWriteMask;
                    move->Source(0).value = found + j;
                    move->Source(0).channel = kIdentitySwizzle;
                    if (type == 1) {
                        move->Destination(0).SetPacking(1);
                        move->Destination(0).SetHalf(true);
                        move->Source(0).SetPacking(1);
                        move->Source(0).SetHalf(true);
                    }
                    status = block->InsertInstructionBefore(n, move);
                }
                if (!StatusSucceeded(status)) break;
                block->EraseInstruction(n);
            } else {
                // A read that stays writes its other destinations too: the
                // staging pair a 64-bit read lands in before its dwords
                // interleave into the target no longer holds what it held.
                for (uint32_t d = 1; d < i->destinationCount; ++d) {
                    const IROperand& o = i->Destination(d);
                    if (o.registerCount == 0 || o.IsImmediate()) continue;
                    for (uint32_t j = 0; j < o.registerCount; ++j) setReg(o.value + j, -1);
                }
            }
            for (uint32_t j = 0; j < width; ++j) setReg(c + j, slot + j);
        } else if (i->IsKind7Opcode108To109() && i->sourceCount >= 2) {
            Kind7Instruction* write = static_cast<Kind7Instruction*>(i);
            const uint32_t r = i->Source(1).value;
            const uint32_t count = i->Source(1).registerCount;
            const int64_t slot = write->SlotOffset();
            for (int64_t& e : regs)
                if (e >= slot && e < slot + count) e = -1;
            for (uint32_t j = 0; j < count; ++j) setReg(r + j, slot + j);
        }
        // A scratch read's registers were recorded above (and the read may
        // be gone).
        if (!scratchRead) ForEachRegularRegister(i, false, [&](uint32_t r) { setReg(r, -1); });
        n = next;
    }
    return status;
}

CompilerStatus SpillCodeInserter::RemoveRedundantFills(uint32_t flagRegisterCount,
                                                       uint32_t registerBudget) {
    for (uint32_t f = 0; f < program->FunctionCount(); ++f) {
        IRFunction* function = program->Function(f);
        if (function == nullptr || function->graph == nullptr) continue;
        ControlFlowGraph* g = function->graph;
        for (uint32_t b = g->BlockCount(); b-- > 0;) {
            const CompilerStatus status = CleanUpBlock(g->Block(b), flagRegisterCount, registerBudget);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}
