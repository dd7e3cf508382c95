#include "compiler/backend/block_scheduler.h"

#include <algorithm>

#include "compiler/backend/scheduling_latency_table.h"
#include "compiler/ir/compiler_platform_record.h"
#include "compiler/native/native_instruction.h"
#include "compiler/native/native_instruction_reader.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
// Reader type code of the packed 16-channel operands.
constexpr uint32_t kPackedType = 10;

bool IsSendOpcode(uint32_t opcode) {
    return opcode == 0x31 || opcode == 0x32;
}

bool WritesAccumulator(const DecodedInstruction& i) {
    return i.operands[kSlotAccumulatorWrite].present ||
           (i.operands[kSlotDestination].present &&
            i.operands[kSlotDestination].trackerClass == kTrackAccumulator);
}

bool ReadsAccumulator(const DecodedInstruction& i) {
    if (i.operands[kSlotAccumulatorRead].present) return true;
    for (uint32_t s = kSlotSource0; s <= kSlotSource2; ++s)
        if (i.operands[s].present && i.operands[s].trackerClass == kTrackAccumulator) return true;
    return false;
}

bool IsArchitecture(const OperandRecord& o, uint32_t kind) {
    return o.present && o.registerFile == kRegisterFileArchitecture && o.architectureKind == kind;
}

bool IsAccumulatorOperand(const OperandRecord& o) {
    return o.present && o.registerFile == kRegisterFileArchitecture &&
           o.architectureKind == kArchAccumulator;
}

// Two operands are compared register by register when they are in the same
// file (architecture registers only of kinds other than 0 and the
// accumulator) and are general registers or of equal kinds.
bool SameFile(const OperandRecord& a, const OperandRecord& b) {
    if (a.registerFile != b.registerFile) return false;
    if (a.registerFile != kRegisterFileArchitecture) return true;
    return a.architectureKind != 0 && a.architectureKind != kArchAccumulator &&
           b.architectureKind != 0 && b.architectureKind != kArchAccumulator;
}

bool ComparableKinds(const OperandRecord& a, const OperandRecord& b) {
    return a.registerFile == kRegisterFileGeneral || a.architectureKind == b.architectureKind;
}

}  // namespace

uint32_t HalfMaskOverlap(const OperandRecord& a, const OperandRecord& b) {
    if (a.maskRegister == b.maskRegister) return a.channelMask & b.channelMask;
    if (b.maskRegister == a.maskRegister + 1)
        return (a.channelMask >> 16) & (b.channelMask & 0xFFFF);
    if (a.maskRegister == b.maskRegister + 1)
        return (b.channelMask >> 16) & (a.channelMask & 0xFFFF);
    return 0;
}

bool RegionsOverlap(const RegisterRange& a, const RegisterRange& b) {
    RegisterRange x = a;
    uint32_t r;
    while (x.Next(&r)) {
        if (b.step == 1) {
            if (b.count != 0 && r >= b.first && r <= uint32_t{b.first} + b.count - 1) return true;
            continue;
        }
        RegisterRange y = b;
        uint32_t s;
        while (y.Next(&s))
            if (r == s) return true;
    }
    return false;
}

uint32_t RegionRelation(const DecodedInstruction* p, const DecodedInstruction* q,
                        const OperandRecord& x, const OperandRecord& y, uint32_t result) {
    if (x.registerFile != y.registerFile || x.registerFile == kRegisterFileArchitecture) return 0;
    if (!RegionsComparable(x) || !RegionsComparable(y)) return result;
    if (p->send && (p->messageInfo == nullptr || !p->messageInfo->valid)) return 5;
    if (q != nullptr) {
        if (q->messageInfo == nullptr || !q->messageInfo->valid) return 5;
        return RegionsOverlap(x.range, y.range) ? 3 : 0;
    }
    if (x.registerFile == kRegisterFileGeneral) return RegionsOverlap(x.range, y.range) ? 3 : 0;
    return 0;
}

ScheduleNode::~ScheduleNode() {
    while (!instructions.Empty()) {
        DecodedInstruction* i = instructions.FirstValue();
        instructions.Unlink(instructions.First());
        SchedulerObject::Release(&i);
    }
}

CompilerStatus ScheduleNode::AddInstruction(DecodedInstruction* instruction, uint32_t kind) {
    groupKind = kind;
    if (!instructions.Append(instruction)) return kStatusOutOfMemory;
    instruction->AddReference();
    const SchedulingLatencyTable& table = *blockScheduler->latencyTable;
    uint32_t width = 8;
    const int32_t family = table.CoreFamily();
    if ((family == 11 || family == 12 || family == static_cast<int32_t>(kNextCoreFamily)) &&
        instruction->executionSize == 16) {
        NativeInstructionReader* reader = blockScheduler->reader;
        reader->instruction = instruction->instruction;
        reader->DecodeOpcode();
        const uint8_t* bytes = instruction->instruction;
        const bool threeSource = reader->threeSource != 0;
        const bool vector = GetBit(bytes, 8) != 0;
        bool sources = !threeSource ? !vector : true;
        bool anySource = false;
        for (uint32_t s = kSlotSource0; s <= kSlotSource2 && sources; ++s) {
            const OperandRecord& o = instruction->operands[s];
            if (!o.present) continue;
            anySource = true;
            if (o.registerFile != kRegisterFileGeneral || reader->GetSourceType(s) != kPackedType) {
                sources = false;
                break;
            }
            if (!threeSource && s <= kSlotSource1) {
                const uint32_t low = s == 0 ? 80 : 112;
                const uint64_t h = GetBits(bytes, low + 1, low);
                const uint64_t w = GetBits(bytes, low + 4, low + 2);
                const uint64_t v = GetBits(bytes, low + 8, low + 5);
                const bool packed = h == 1 && w == 3 && v == 4;
                const bool scalar = h == 0 && w == 0 && v == 0;
                if (!packed && !scalar) sources = false;
            }
        }
        const OperandRecord& d = instruction->operands[kSlotDestination];
        bool destination = d.present && d.registerFile == kRegisterFileGeneral &&
                           reader->GetDestinationType() == kPackedType;
        if (destination) {
            if (vector)
                destination = threeSource;
            else
                destination =
                    !threeSource && (instruction->opcode == 0x33 || instruction->opcode == 0x34 ||
                                     GetBits(bytes, 62, 61) == 1);
        }
        if (sources && anySource && destination) width = 16;
    }
    occupancy += static_cast<int32_t>(std::max(1u, instruction->executionSize / width) *
                                      table.issueCyclesPerPass);
    ClassifySpecial();
    return kStatusOk;
}

void ScheduleNode::ClassifySpecial() {
    const DecodedInstruction* last = LastInstruction();
    if (last == nullptr) return;
    if (last->send) {
        const SendMessageInfo* info = last->messageInfo;
        special = info == nullptr || !info->valid || info->endOfThread || info->target6Message ||
                          info->target3Message
                      ? kSpecialBarrier
                      : 0;
        return;
    }
    if (last->controlFlow) {
        special = kSpecialControlFlow;
        return;
    }
    const OperandRecord& d = last->operands[kSlotDestination];
    const OperandRecord& s0 = last->operands[kSlotSource0];
    special = IsArchitecture(d, 0xA0) || IsArchitecture(s0, 0xA0) || IsArchitecture(s0, 0xC0) ||
                      IsArchitecture(d, 0x80) ||
                      (IsArchitecture(d, 0x70) && d.reg == 0 && d.subregister == 2)
                  ? kSpecialBarrier
                  : 0;
}

ScheduledBlock::~ScheduledBlock() {
    Release(&blockScheduler);
    issueOrder.Clear();
}

CompilerStatus CreateScheduledBlock(IRArena* arena, const SchedulingLatencyTable* latencies,
                                    uint8_t* first, uint32_t count, ScheduledBlock** out) {
    *out = NewSchedulerObject<ScheduledBlock>(arena, latencies, first, count);
    return *out != nullptr ? kStatusOk : kStatusOutOfMemory;
}

BlockScheduler::BlockScheduler(IRArena* owner, ScheduledBlock* scheduledBlock)
    : SchedulerObject(owner),
      block(scheduledBlock),
      latencyTable(scheduledBlock->latencyTable),
      nodes(owner),
      roots(owner) {}

BlockScheduler::~BlockScheduler() {
    ReleaseTrackers();
    roots.Clear();
    for (DecodedInstruction*& i : decoded_) Release(&i);
    // The edges go with the scheduler; the nodes stay with the block.
    nodes.ForEach([](ScheduleNode* n) {
        n->predecessors.clear();
        n->successors.clear();
    });
    nodes.Clear();
    ReleaseInstructionReaderRef(&reader);
}

CompilerStatus CreateBlockScheduler(IRArena* arena, ScheduledBlock* block, BlockScheduler** out) {
    *out = NewSchedulerObject<BlockScheduler>(arena, block);
    return *out != nullptr ? kStatusOk : kStatusOutOfMemory;
}

// ---- Node forming ----

CompilerStatus BlockScheduler::TakeInstruction(ScheduleNode* node, uint32_t* position,
                                               uint32_t kind, bool* taken) {
    const CompilerStatus status = node->AddInstruction(decoded_[*position], kind);
    if (!StatusSucceeded(status)) return status;
    consumed_[*position] = 1;
    ++*position;
    *taken = true;
    return kStatusOk;
}

uint32_t BlockScheduler::SourceOverlap(const ScheduleNode& node, const DecodedInstruction& q,
                                       bool strict) {
    uint32_t result = 0;
    const_cast<ScheduleNode&>(node).instructions.ForEach([&](DecodedInstruction* p) {
        const OperandRecord& pd = p->operands[kSlotDestination];
        if (result != 0 || !pd.present) return;
        for (uint32_t s = kSlotSource0; s <= kSlotSource2 && result == 0; ++s) {
            const OperandRecord& qs = q.operands[s];
            if (!qs.present) continue;
            if (!strict) {
                if (IsAccumulatorOperand(qs) && IsAccumulatorOperand(pd) &&
                    HalfMaskOverlap(pd, qs) != 0)
                    result = 2;
            } else if (!p->send) {
                if (!SameFile(qs, pd)) continue;
                if (qs.indirect || pd.indirect)
                    result = 1;
                else if (ComparableKinds(pd, qs) && HalfMaskOverlap(pd, qs) != 0)
                    result = 1;
            } else {
                result = RegionRelation(p, q.send ? &q : nullptr, pd, qs, 1);
            }
        }
    });
    return result;
}

uint32_t BlockScheduler::DestinationOverlap(const ScheduleNode& node, const DecodedInstruction& q,
                                            bool strict) {
    const OperandRecord& qd = q.operands[kSlotDestination];
    uint32_t result = 0;
    const_cast<ScheduleNode&>(node).instructions.ForEach([&](DecodedInstruction* p) {
        const OperandRecord& pd = p->operands[kSlotDestination];
        if (result != 0 || !pd.present || !qd.present) return;
        if (!strict) {
            if (IsAccumulatorOperand(pd) && IsAccumulatorOperand(qd) &&
                HalfMaskOverlap(pd, qd) != 0)
                result = 4;
        } else if (p->send) {
            result = RegionRelation(p, q.send ? &q : nullptr, pd, qd, 3);
        } else if (q.send) {
            result = RegionRelation(&q, nullptr, qd, pd, 3);
        } else if (SameFile(pd, qd)) {
            if (pd.indirect || qd.indirect)
                result = 3;
            else if (ComparableKinds(pd, qd) && HalfMaskOverlap(pd, qd) != 0)
                result = 3;
        }
    });
    return result;
}

void BlockScheduler::GroupOverlapping(ScheduleNode* node, uint32_t* position,
                                      CompilerStatus* status) {
    const uint32_t n = static_cast<uint32_t>(decoded_.size());
    uint32_t skipped = kNone;
    // Whether some instruction of the node writes the accumulator; kept up to
    // date as instructions join.
    bool nodeWritesAccumulator = false;
    node->instructions.ForEach(
        [&](DecodedInstruction* i) { nodeWritesAccumulator |= WritesAccumulator(*i); });
    uint32_t q = *position;
    for (; q < n; ++q) {
        if (consumed_[q]) continue;
        const DecodedInstruction& next = *decoded_[q];
        const bool e = (nodeWritesAccumulator && WritesAccumulator(next)) ||
                       DestinationOverlap(*node, next, false) == 4;
        const bool g = (nodeWritesAccumulator && ReadsAccumulator(next)) ||
                       SourceOverlap(*node, next, false) == 2;
        const bool h =
            SourceOverlap(*node, next, true) != 0 || DestinationOverlap(*node, next, true) != 0;
        if (!e && !g) {
            if (skipped == kNone) skipped = q;
            continue;
        }
        if (!g) break;
        for (uint32_t k = skipped == kNone ? q : skipped; k < q; ++k) {
            if (consumed_[k]) continue;
            *status = node->AddInstruction(decoded_[k], kGroupAccumulatorOverlap);
            if (!StatusSucceeded(*status)) return;
            consumed_[k] = 1;
            nodeWritesAccumulator |= WritesAccumulator(*decoded_[k]);
            node->occupancy += static_cast<int32_t>(latencyTable->defaultLatency);
        }
        const int32_t before = node->occupancy;
        *status = node->AddInstruction(decoded_[q], kGroupAccumulatorOverlap);
        if (!StatusSucceeded(*status)) return;
        consumed_[q] = 1;
        nodeWritesAccumulator |= WritesAccumulator(next);
        if (h) node->occupancy = before + static_cast<int32_t>(latencyTable->overlapOccupancy);
        skipped = kNone;
    }
    *position = skipped != kNone ? skipped : q;
    while (*position < n && consumed_[*position]) ++*position;
}

bool BlockScheduler::GroupWhile(ScheduleNode* node, uint32_t* position, uint32_t kind,
                                CompilerStatus* status,
                                bool (BlockScheduler::*rule)(const ScheduleNode&,
                                                             const DecodedInstruction&,
                                                             const DecodedInstruction&)) {
    const uint32_t n = static_cast<uint32_t>(decoded_.size());
    bool any = false;
    const DecodedInstruction* previous = node->First();
    while (*position < n && !consumed_[*position]) {
        const DecodedInstruction* next = decoded_[*position];
        if (!(this->*rule)(*node, *previous, *next)) break;
        bool taken = false;
        *status = TakeInstruction(node, position, kind, &taken);
        if (!StatusSucceeded(*status)) return true;
        any = true;
        previous = next;
    }
    return any;
}

bool BlockScheduler::DependencyChainRule(const ScheduleNode&, const DecodedInstruction& p,
                                         const DecodedInstruction& next) {
    const int32_t family = latencyTable->CoreFamily();
    const bool layout11 =
        family == 11 || family == 12 || family == static_cast<int32_t>(kNextCoreFamily);
    const uint32_t noClear = layout11 ? 9 : 10, noCheck = layout11 ? 10 : 11;
    return GetBit(p.instruction, noClear) && GetBit(next.instruction, noCheck);
}

bool BlockScheduler::SendRunRule(const ScheduleNode&, const DecodedInstruction& p,
                                 const DecodedInstruction&) {
    return IsSendOpcode(p.opcode) && GetBits(p.instruction, 15, 14) == 1;
}

bool BlockScheduler::MathSequenceRule(const ScheduleNode& node, const DecodedInstruction&,
                                      const DecodedInstruction& next) {
    const DecodedInstruction* first = node.First();
    const uint32_t function = static_cast<uint32_t>(GetBits(first->instruction, 27, 24));
    if (first->opcode != 0x38 || (function != 14 && function != 15)) return false;
    if (next.opcode == 0x5D) return true;
    if (next.opcode != 5 && next.opcode != 6) return false;
    NativeInstructionReader* r = reader;
    r->instruction = next.instruction;
    r->DecodeOpcode();
    const uint8_t* b = next.instruction;
    const OperandRecord& d = next.operands[kSlotDestination];
    const OperandRecord& s0 = next.operands[kSlotSource0];
    const OperandRecord& s1 = next.operands[kSlotSource1];
    return GetBits(b, 23, 21) == 1 && r->GetChannelQuarter() == 0 && r->GetMaskControl() != 0 &&
           IsArchitecture(d, 0x80) && d.reg == 0 && d.subregister == 0 &&
           r->GetDestinationType() == 0 && s0.present &&
           s0.registerFile == kRegisterFileArchitecture && s0.architectureKind == 0 &&
           s0.reg == 0 && s0.subregister == 0 && r->GetSourceType(0) == 0 &&
           GetBits(b, 81, 80) == 0 && GetBits(b, 84, 82) == 1 && GetBits(b, 88, 85) == 0 &&
           s1.present && s1.registerFile == kRegisterFileImmediate && r->GetSourceType(1) == 0;
}

bool BlockScheduler::HeaderMovesRule(const ScheduleNode& node, const DecodedInstruction& p,
                                     const DecodedInstruction& next) {
    auto headerMove = [](const DecodedInstruction& i) {
        return i.opcode == 0x01 && GetBits(i.instruction, 23, 21) == 0 &&
               IsArchitecture(i.operands[kSlotSource0], kArchFlag) &&
               IsArchitecture(i.operands[kSlotDestination], 0);
    };
    if (!headerMove(*node.First()) || !headerMove(p)) return false;
    if (headerMove(next)) return true;
    return next.opcode == 0x32 && next.messageInfo != nullptr && next.messageInfo->target == 5 &&
           GetBit(next.instruction, 127);
}

bool BlockScheduler::GroupSendPairs(ScheduleNode* node, uint32_t* position,
                                    CompilerStatus* status) {
    auto addressRegister = [](const OperandRecord& o) {
        return IsArchitecture(o, 0x10) && o.reg == 0;
    };
    auto send = [&](const DecodedInstruction& i) {
        return IsSendOpcode(i.opcode) && addressRegister(i.operands[kSlotSource0]);
    };
    auto add = [&](const DecodedInstruction& i, bool firstPair) {
        if (i.opcode != 0x40 || i.executionSize != 1) return false;
        if (!addressRegister(i.operands[kSlotDestination])) return false;
        if (!i.operands[kSlotSource1].present ||
            i.operands[kSlotSource1].registerFile != kRegisterFileImmediate)
            return false;
        reader->instruction = i.instruction;
        reader->DecodeOpcode();
        const OperandRecord& s0 = i.operands[kSlotSource0];
        const uint32_t size = reader->GetSourceElementSize(0);
        return (addressRegister(s0) && size == 4) ||
               (firstPair && s0.registerFile == kRegisterFileGeneral && size == 1) ||
               (IsAccumulatorOperand(s0) && size == 4);
    };
    const uint32_t n = static_cast<uint32_t>(decoded_.size());
    if (*position >= n || consumed_[*position]) return false;
    if (!add(*node->First(), true) || !send(*decoded_[*position])) return false;
    bool taken = false;
    *status = TakeInstruction(node, position, kGroupAddressAndSend, &taken);
    while (StatusSucceeded(*status) && *position + 1 < n && !consumed_[*position] &&
           !consumed_[*position + 1] && add(*decoded_[*position], false) &&
           send(*decoded_[*position + 1])) {
        *status = TakeInstruction(node, position, kGroupAddressAndSend, &taken);
        if (StatusSucceeded(*status))
            *status = TakeInstruction(node, position, kGroupAddressAndSend, &taken);
    }
    return true;
}

CompilerStatus BlockScheduler::FormNode(uint32_t* position, ScheduleNode** out) {
    *out = nullptr;
    ScheduleNode* node = block->nodeStore.Add(arena, this, *position, NodeCount());
    bool taken = false;
    CompilerStatus status = TakeInstruction(node, position, kGroupFirst, &taken);
    if (!StatusSucceeded(status)) return status;
    const uint32_t n = static_cast<uint32_t>(decoded_.size());
    bool unschedulable = false;
    node->instructions.ForEach(
        [&](DecodedInstruction* i) { unschedulable |= i->unschedulable != 0; });
    if (*position < n && !consumed_[*position] && !unschedulable) {
        if (WritesAccumulator(*node->First())) {
            GroupOverlapping(node, position, &status);
        } else {
            (void)(GroupWhile(node, position, kGroupMathSequence, &status,
                              &BlockScheduler::MathSequenceRule) ||
                   GroupWhile(node, position, kGroupDependencyChain, &status,
                              &BlockScheduler::DependencyChainRule) ||
                   GroupSendPairs(node, position, &status) ||
                   GroupWhile(node, position, kGroupSendRun, &status,
                              &BlockScheduler::SendRunRule) ||
                   GroupWhile(node, position, kGroupHeaderMoves, &status,
                              &BlockScheduler::HeaderMovesRule));
        }
    }
    if (!StatusSucceeded(status)) return status;
    *out = node;
    return kStatusOk;
}

// ---- Dependencies ----

void BlockScheduler::CommitSuccessors(ScheduleNode* node) {
    const auto count = static_cast<uint32_t>(pendingEdges_.size());
    node->successors.Reserve(count, &links_);
    for (const DependencyLink& link : pendingEdges_) node->successors.Append(link, &links_);
    pendingEdges_.clear();
    pendingChain_.clear();
    ++step_;
}

void BlockScheduler::FillPredecessors() {
    nodes.ForEach([&](ScheduleNode* n) {
        n->predecessorCount = n->unscheduledPredecessors = predecessorCounts_[n->number];
        n->predecessors.Reserve(static_cast<uint32_t>(n->predecessorCount), &links_);
    });
    // The nodes were linked from the last to the first.
    for (auto* e = nodes.Last(); e != nodes.End(); e = e->previous)
        for (const DependencyLink& link : e->value->successors)
            Node(link)->predecessors.Append(
                {e->value->number, link.latency, link.kind, link.trackerClass}, &links_);
}

BlockScheduler::ReaderSlots BlockScheduler::GeneralReaders(uint32_t sourceSlot) {
    return {trackers_.generalReaders.data() + sourceSlot * registers_, registers_};
}

BlockScheduler::WriterSlots BlockScheduler::GeneralWriters() {
    return {trackers_.generalWriters.data(), registers_};
}

bool BlockScheduler::SlotsOfClass(uint32_t trackerClass, uint32_t sourceSlot, ReaderSlots* readers,
                                  WriterSlots* writers) {
    switch (trackerClass) {
        case kTrackGeneral:
            *readers = GeneralReaders(sourceSlot);
            *writers = GeneralWriters();
            return true;
        case kTrackFlag:
            *readers = {trackers_.flagReaders, 8};
            *writers = {trackers_.flagWriters, 8};
            return true;
        case kTrackAccumulator:
        case kTrackOther:
            *readers = {trackers_.otherReaders, 16};
            *writers = {trackers_.otherWriters, 16};
            return true;
        default:
            return false;
    }
}

CompilerStatus BlockScheduler::AddRangeDependencies(ScheduleNode* node,
                                                    const DecodedInstruction& instruction,
                                                    RegisterRange range, const ReaderSlots* readers,
                                                    uint32_t readerKind, const WriterSlots* writers,
                                                    uint32_t writerKind) {
    // The latencies depend on the instruction, the kinds and the class only,
    // not on the register: each is read once for the range.
    const uint32_t trackerClass = range.trackerClass;
    const int32_t readerLatency =
        readers != nullptr
            ? static_cast<int32_t>(EdgeLatency(*latencyTable, instruction, readerKind, trackerClass))
            : 0;
    const int32_t writerLatency =
        writers != nullptr
            ? static_cast<int32_t>(EdgeLatency(*latencyTable, instruction, writerKind, trackerClass))
            : 0;
    uint32_t x;
    while (range.Next(&x)) {
        if (readers != nullptr && x < readers->count && readers->slots[x] != nullptr) {
            RegisterReaderList* list = readers->slots[x];
            for (auto* e = list->readers.First(); e != list->readers.End(); e = e->next) {
                const CompilerStatus status =
                    AddDependency(node, e->value, readerKind, readerLatency, trackerClass, x);
                if (!StatusSucceeded(status)) return status;
            }
        }
        if (writers != nullptr && x < writers->count && writers->slots[x] != nullptr) {
            const CompilerStatus status =
                AddDependency(node, writers->slots[x], writerKind, writerLatency, trackerClass, x);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

CompilerStatus BlockScheduler::AddNodeDependencies(ScheduleNode* node, ScheduleNode* barrier) {
    CompilerStatus status = kStatusOk;
    for (auto* e = node->instructions.First(); e != node->instructions.End(); e = e->next) {
        const DecodedInstruction& i = *e->value;
        for (uint32_t slot = kSlotSource0; slot <= kSlotDestination; ++slot) {
            const OperandRecord& o = i.operands[slot];
            if (!o.present || o.registerFile == kRegisterFileImmediate) continue;
            if (o.trackerClass > kTrackNone) return kStatusFailed;
            if (o.trackerClass == kTrackNone) continue;
            ReaderSlots readers{};
            WriterSlots writers{};
            if (slot < kSlotDestination) {
                SlotsOfClass(o.trackerClass, 0, &readers, &writers);
                status = AddRangeDependencies(node, i, o.range, nullptr, 0, &writers,
                                              kDependWriteAfterRead);
            } else if (o.trackerClass == kTrackGeneral) {
                for (uint32_t s = 0; s < 3 && StatusSucceeded(status); ++s) {
                    const ReaderSlots sourceReaders = GeneralReaders(s);
                    const WriterSlots generalWriters = GeneralWriters();
                    status = AddRangeDependencies(
                        node, i, o.range, &sourceReaders, kDependReadAfterWrite,
                        s == 0 ? &generalWriters : nullptr, kDependWriteAfterWrite);
                }
            } else {
                SlotsOfClass(o.trackerClass, 0, &readers, &writers);
                status = AddRangeDependencies(node, i, o.range, &readers, kDependReadAfterWrite,
                                              &writers, kDependWriteAfterWrite);
            }
            if (!StatusSucceeded(status)) return status;
        }
        const ReaderSlots flagReaders{trackers_.flagReaders, 8};
        const WriterSlots flagWriters{trackers_.flagWriters, 8};
        if (i.writesFlag)
            status =
                AddRangeDependencies(node, i, ImplicitFlagRange(i, true), &flagReaders,
                                     kDependReadAfterWrite, &flagWriters, kDependWriteAfterWrite);
        if (StatusSucceeded(status) && i.predicated)
            status = AddRangeDependencies(node, i, ImplicitFlagRange(i, true), nullptr, 0,
                                          &flagWriters, kDependWriteAfterRead);
        if (!StatusSucceeded(status)) return status;
        if (i.send && i.messageInfo != nullptr && i.messageInfo->valid) {
            const SendMessageInfo& m = *i.messageInfo;
            const RegisterRange one{kTrackNone, 0, 0, 1, 1};
            const ReaderSlots memoryReaders{trackers_.memoryReaders, 1};
            const WriterSlots memoryWriter{trackers_.memoryWriter, 1};
            const ReaderSlots target6Readers{trackers_.target6Readers, 1};
            const WriterSlots target6Writer{trackers_.target6Writer, 1};
            auto orderAfterWriter = [&](ScheduleNode* writer) {
                return writer != nullptr
                           ? AddDependency(node, writer, kDependOrder, 0, kTrackNone, 0)
                           : kStatusOk;
            };
            switch (m.target) {
                case 4:
                    status = orderAfterWriter(trackers_.memoryWriter[0]);
                    break;
                case 5:
                    status = AddRangeDependencies(node, i, one, &memoryReaders, kDependOrder,
                                                  &memoryWriter, kDependOrder);
                    break;
                case 6:
                    status = AddRangeDependencies(node, i, one, &target6Readers, kDependOrder,
                                                  &target6Writer, kDependOrder);
                    if (StatusSucceeded(status))
                        status = orderAfterWriter(trackers_.target6Writer[0]);
                    break;
                case 10:
                case 12:
                    if (m.readsMemory) status = orderAfterWriter(trackers_.memoryWriter[0]);
                    if (StatusSucceeded(status) && m.writesMemory)
                        status = AddRangeDependencies(node, i, one, &memoryReaders, kDependOrder,
                                                      &memoryWriter, kDependOrder);
                    break;
                default:
                    break;
            }
            if (!StatusSucceeded(status)) return status;
        }
    }
    if (barrier != nullptr && barrier != node && barrier->special != 0)
        status = AddDependency(node, barrier, kDependOrder, 0, kTrackNone, 0);
    return status;
}

CompilerStatus BlockScheduler::GetRegisterReaderList(RegisterReaderList** slot) {
    if (*slot != nullptr) return kStatusOk;
    *slot = NewSchedulerObject<RegisterReaderList>(arena);
    return *slot != nullptr ? kStatusOk : kStatusOutOfMemory;
}

CompilerStatus BlockScheduler::RecordReads(ScheduleNode* node, RegisterRange range,
                                           ReaderSlots readers) {
    uint32_t x;
    while (range.Next(&x)) {
        if (x >= readers.count) continue;
        const CompilerStatus status = GetRegisterReaderList(&readers.slots[x]);
        if (!StatusSucceeded(status)) return status;
        if (!readers.slots[x]->Contains(node) && !readers.slots[x]->Add(node))
            return kStatusOutOfMemory;
    }
    return kStatusOk;
}

CompilerStatus BlockScheduler::RecordWrites(ScheduleNode* node, RegisterRange range,
                                            const ReaderSlots* readers, WriterSlots writers) {
    uint32_t x;
    while (range.Next(&x)) {
        if (readers != nullptr && x < readers->count && readers->slots[x] != nullptr) {
            RegisterReaderList* list = readers->slots[x];
            bool self = false;
            while (!list->readers.Empty()) {
                self |= list->readers.FirstValue() == node;
                list->Remove(list->readers.First());
            }
            if (self && !list->Add(node)) return kStatusOutOfMemory;
        }
        if (x < writers.count) writers.slots[x] = node;
    }
    return kStatusOk;
}

CompilerStatus BlockScheduler::RecordNodeAccesses(ScheduleNode* node) {
    CompilerStatus status = kStatusOk;
    for (auto* e = node->instructions.First(); e != node->instructions.End(); e = e->next) {
        const DecodedInstruction& i = *e->value;
        for (uint32_t slot = kSlotSource0; slot <= kSlotSource2 && StatusSucceeded(status);
             ++slot) {
            const OperandRecord& o = i.operands[slot];
            if (!o.present) continue;
            ReaderSlots readers{};
            WriterSlots writers{};
            if (SlotsOfClass(o.trackerClass, slot, &readers, &writers))
                status = RecordReads(node, o.range, readers);
        }
        const OperandRecord& d = i.operands[kSlotDestination];
        if (StatusSucceeded(status) && d.present) {
            if (d.trackerClass == kTrackGeneral) {
                for (uint32_t s = 0; s < 3 && StatusSucceeded(status); ++s) {
                    const ReaderSlots sourceReaders = GeneralReaders(s);
                    status = RecordWrites(node, d.range, &sourceReaders, GeneralWriters());
                }
            } else {
                ReaderSlots readers{};
                WriterSlots writers{};
                if (SlotsOfClass(d.trackerClass, 0, &readers, &writers))
                    status = RecordWrites(node, d.range, nullptr, writers);
            }
        }
        const ReaderSlots flagReaders{trackers_.flagReaders, 8};
        const WriterSlots flagWriters{trackers_.flagWriters, 8};
        if (StatusSucceeded(status) && i.writesFlag)
            status = RecordWrites(node, ImplicitFlagRange(i, true), &flagReaders, flagWriters);
        if (StatusSucceeded(status) && i.predicated)
            status = RecordReads(node, ImplicitFlagRange(i, true), flagReaders);
        if (StatusSucceeded(status) && i.send && i.messageInfo != nullptr && i.messageInfo->valid) {
            const SendMessageInfo& m = *i.messageInfo;
            const RegisterRange one{kTrackNone, 0, 0, 1, 1};
            const ReaderSlots memoryReaders{trackers_.memoryReaders, 1};
            const ReaderSlots target6Readers{trackers_.target6Readers, 1};
            switch (m.target) {
                case 4:
                    status = RecordReads(node, one, memoryReaders);
                    break;
                case 5:
                    status = RecordWrites(node, one, &memoryReaders, {trackers_.memoryWriter, 1});
                    break;
                case 6:
                    status = RecordWrites(node, one, &target6Readers, {trackers_.target6Writer, 1});
                    if (StatusSucceeded(status)) status = RecordReads(node, one, target6Readers);
                    break;
                case 10:
                case 12:
                    if (m.readsMemory) status = RecordReads(node, one, memoryReaders);
                    if (StatusSucceeded(status) && m.writesMemory)
                        status =
                            RecordWrites(node, one, &memoryReaders, {trackers_.memoryWriter, 1});
                    break;
                default:
                    break;
            }
        }
        if (!StatusSucceeded(status)) return status;
    }
    if (node->special == kSpecialControlFlow) trackers_.otherWriters[10] = node;
    return status;
}

CompilerStatus BlockScheduler::FlushTrackers(ScheduleNode* barrier) {
    auto flush = [&](RegisterReaderList** readers, ScheduleNode** writer) {
        if (readers != nullptr && *readers != nullptr) {
            RegisterReaderList* list = *readers;
            while (!list->readers.Empty()) {
                const CompilerStatus status = AddDependency(barrier, list->readers.FirstValue(),
                                                            kDependOrder, 0, kTrackNone, 0);
                if (!StatusSucceeded(status)) return status;
                list->Remove(list->readers.First());
            }
        }
        if (writer != nullptr && *writer != nullptr) {
            const CompilerStatus status =
                AddDependency(barrier, *writer, kDependOrder, 0, kTrackNone, 0);
            if (!StatusSucceeded(status)) return status;
            *writer = nullptr;
        }
        return kStatusOk;
    };
    CompilerStatus status = kStatusOk;
    for (uint32_t x = 0; x < registers_ && StatusSucceeded(status); ++x) {
        for (uint32_t s = 0; s < 3 && StatusSucceeded(status); ++s)
            status = flush(&trackers_.generalReaders[s * registers_ + x], nullptr);
        if (StatusSucceeded(status)) status = flush(nullptr, &trackers_.generalWriters[x]);
    }
    for (uint32_t x = 0; x < latencyTable->otherTrackers && x < 16 && StatusSucceeded(status); ++x)
        status = flush(&trackers_.otherReaders[x], &trackers_.otherWriters[x]);
    for (uint32_t x = 0; x < 8 && StatusSucceeded(status); ++x)
        status = flush(&trackers_.flagReaders[x], &trackers_.flagWriters[x]);
    if (!StatusSucceeded(status)) return status;
    for (RegisterReaderList* list : {trackers_.memoryReaders[0], trackers_.target6Readers[0]})
        if (list != nullptr)
            while (!list->readers.Empty()) list->Remove(list->readers.First());
    trackers_.memoryWriter[0] = nullptr;
    trackers_.target6Writer[0] = nullptr;
    return kStatusOk;
}

void BlockScheduler::ReleaseTrackers() {
    auto drain = [](RegisterReaderList*& list) {
        if (list == nullptr) return;
        while (!list->readers.Empty()) list->Remove(list->readers.First());
        Release(&list);
    };
    for (RegisterReaderList*& list : trackers_.generalReaders) drain(list);
    for (RegisterReaderList*& list : trackers_.otherReaders) drain(list);
    for (RegisterReaderList*& list : trackers_.flagReaders) drain(list);
    drain(trackers_.memoryReaders[0]);
    drain(trackers_.target6Readers[0]);
    trackers_.generalReaders.clear();
    trackers_.generalWriters.clear();
    std::fill(std::begin(trackers_.otherWriters), std::end(trackers_.otherWriters), nullptr);
    std::fill(std::begin(trackers_.flagWriters), std::end(trackers_.flagWriters), nullptr);
    trackers_.memoryWriter[0] = trackers_.target6Writer[0] = nullptr;
}

// ---- Build and schedule ----

CompilerStatus BlockScheduler::Build() {
    const uint32_t n = block->instructionCount;
    registers_ = latencyTable->generalRegisters;
    ReleaseInstructionReaderRef(&reader);
    CompilerStatus status = CreateInstructionReader(&reader, latencyTable->platform);
    if (!StatusSucceeded(status)) return status;
    consumed_.assign(n, 0);
    decoded_.assign(n, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        status =
            CreateDecodedInstruction(arena, block->firstInstruction + 16 * i, this, &decoded_[i]);
        if (!StatusSucceeded(status)) break;
        const uint32_t size = decoded_[i]->executionSize;
        issueUnits += size > 4 ? static_cast<int32_t>(size / 4) : 1;
    }
    ArenaList<ScheduleNode> work(arena);
    for (uint32_t p = 0; p < n && StatusSucceeded(status);) {
        ScheduleNode* node = nullptr;
        status = FormNode(&p, &node);
        if (!StatusSucceeded(status)) break;
        node->instructions.ForEach([&](DecodedInstruction* i) {
            if (i->unschedulable) block->schedulable = 0;
        });
        if (!work.PushFront(node)) status = kStatusOutOfMemory;
    }
    consumed_.clear();
    for (DecodedInstruction*& i : decoded_) Release(&i);
    decoded_.clear();
    trackers_.generalWriters.assign(registers_, nullptr);
    trackers_.generalReaders.assign(3 * static_cast<size_t>(registers_), nullptr);
    edgeStep_.assign(n, 0);
    lastEdge_.assign(n, 0);
    predecessorCounts_.assign(n, 0);
    step_ = 1;
    ScheduleNode* barrier = nullptr;
    while (!work.Empty()) {
        ScheduleNode* node = work.FirstValue();
        work.Unlink(work.First());
        if (!StatusSucceeded(status) || !nodes.PushFront(node)) {
            if (StatusSucceeded(status)) status = kStatusOutOfMemory;
            continue;
        }
        if (node->special != 0) {
            status = FlushTrackers(node);
            barrier = node;
        }
        if (StatusSucceeded(status)) status = AddNodeDependencies(node, barrier);
        CommitSuccessors(node);
        if (StatusSucceeded(status)) status = RecordNodeAccesses(node);
    }
    if (StatusSucceeded(status)) FillPredecessors();
    edgeStep_ = {};
    lastEdge_ = {};
    predecessorCounts_ = {};
    if (StatusSucceeded(status))
        for (auto* e = nodes.First(); e != nodes.End(); e = e->next)
            if (e->value->predecessors.empty() && !roots.Append(e->value)) {
                status = kStatusOutOfMemory;
                break;
            }
    ReleaseTrackers();
    return status;
}

void BlockScheduler::SortNodes() {
    ++visitStamp;
    const uint32_t stamp = static_cast<uint32_t>(visitStamp);
    const uint32_t count = NodeCount();
    visitStamps_.resize(count, 0);
    order.clear();
    order.reserve(count);
    // Depth-first over successors with an explicit stack; a node is appended
    // after all its successors. A successor is tested by its number, so only
    // the nodes the walk enters are read.
    struct Frame {
        ScheduleNode* node;
        uint32_t next;  // the successor edge to follow next
    };
    std::vector<Frame> stack;
    // The stack grows to the walk's depth only (a path through the graph).
    uint32_t* const stamps = visitStamps_.data();
    for (auto* r = roots.First(); r != roots.End(); r = r->next) {
        if (stamps[r->value->number] == stamp) continue;
        stamps[r->value->number] = stamp;
        stack.push_back({r->value, 0});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.next == f.node->successors.size()) {
                order.push_back(f.node);
                stack.pop_back();
                continue;
            }
            const uint32_t s = f.node->successors[f.next++].node;
            if (stamps[s] != stamp) {
                stamps[s] = stamp;
                stack.push_back({Node(s), 0});
            }
        }
    }
}

uint32_t BlockScheduler::CountPortMatches(ScheduleNode* last, ScheduleNode* next) {
    DecodedInstruction* a = last->LastInstruction();
    DecodedInstruction* b = next->First();
    if (a == nullptr || b == nullptr || a->send || b->send) return 0;
    uint32_t count = 0;
    reader->instruction = a->instruction;
    reader->DecodeOpcode();
    for (uint32_t s = kSlotSource0; s <= kSlotSource2; ++s) {
        const OperandRecord& x = a->operands[s];
        const OperandRecord& y = b->operands[s];
        if (!x.present || !y.present || x.registerFile != kRegisterFileGeneral ||
            y.registerFile != kRegisterFileGeneral || x.indirect || y.indirect)
            continue;
        uint32_t c = reader->GetSourceRegisterCount(s);
        if (x.reg + c > registers_) c = registers_ > x.reg ? registers_ - x.reg : 0;
        if (c != 0 && x.reg + c - 1 == y.reg) ++count;
    }
    return count;
}

size_t BlockScheduler::PickReadyNode(const std::vector<ScheduleNode*>& ready) {
    if (ready.size() == 1) return 0;
    size_t bestEntry = 0;
    ScheduleNode* best = ready[0];
    uint32_t height = 0, earliest = 0xFFFFFFFFu, ports = 0;
    const int32_t family = latencyTable->CoreFamily();
    const bool portFamily = family > 11;
    for (size_t e = 0; e < ready.size(); ++e) {
        ScheduleNode* n = ready[e];
        if (n->height > height) {
            best = n;
            bestEntry = e;
            height = n->height;
            earliest = n->earliestCycle;
        } else if (n->height == height && n->earliestCycle < earliest) {
            best = n;
            bestEntry = e;
            earliest = n->earliestCycle;
        } else if (n->height == height && n->earliestCycle == earliest) {
            const uint32_t m = portFamily && !block->issueOrder.Empty()
                                   ? CountPortMatches(block->issueOrder.LastValue(), n)
                                   : 0;
            if (m == ports) {
                if (n->index < best->index) {
                    best = n;
                    bestEntry = e;
                }
            } else if (m > ports) {
                best = n;
                bestEntry = e;
                ports = m;
            }
        }
    }
    return bestEntry;
}

namespace {

uint32_t CycleDistance(uint32_t a, uint32_t b) {
    return a > b ? a - b : b - a;
}

// The room a pair of the issue order leaves between its nodes.
int64_t GapAfter(const ArenaList<ScheduleNode>::Entry* e) {
    const ScheduleNode* before = e->value;
    const uint32_t end = before->issueCycle + static_cast<uint32_t>(before->occupancy);
    return static_cast<int64_t>(e->next->value->issueCycle) - end;
}

}  // namespace

uint32_t BlockScheduler::FindScheduleHole(ScheduleNode* node, ArenaList<ScheduleNode>::Entry** at) {
    ArenaList<ScheduleNode>& issued = block->issueOrder;
    *at = issued.First();
    if (issued.Empty()) return 0;
    if (issued.Count() == 1) return 0xFFFFFFFFu;
    const uint32_t e = node->earliestCycle;
    // Issue cycles never decrease along the issue order, so the search
    // starts at the last node that issues by the earliest cycle (the first
    // node when no later one does): found by stepping from the end of the
    // order or from the previous search's start, whichever is nearer in
    // cycles.
    auto* p = holeStart_;
    if (p == nullptr || CycleDistance(issued.LastValue()->issueCycle, e) <
                            CycleDistance(p->value->issueCycle, e))
        p = issued.Last();
    if (p->value->issueCycle <= e) {
        while (p->next != issued.End() && p->next->value->issueCycle <= e) p = p->next;
    } else {
        while (p != issued.First() && p->value->issueCycle > e) p = p->previous;
    }
    holeStart_ = p;
    // No node fits a pair before the open frontier: past it when it lies
    // later in the order.
    if (openFrontier_ == nullptr) openFrontier_ = issued.First();
    while (openFrontier_->next != issued.End() && GapAfter(openFrontier_) < leastOccupancy_)
        openFrontier_ = openFrontier_->next;
    if (openFrontier_->value->issueCycle > p->value->issueCycle) p = openFrontier_;
    for (; p->next != issued.End(); p = p->next) {
        const ScheduleNode* before = p->value;
        const uint32_t end = before->issueCycle + static_cast<uint32_t>(before->occupancy);
        if (GapAfter(p) >= node->occupancy) {
            *at = p->next;
            return before->issueCycle < e ? e : end;
        }
    }
    return 0xFFFFFFFFu;
}

CompilerStatus BlockScheduler::Schedule() {
    SortNodes();
    holeStart_ = openFrontier_ = nullptr;
    leastOccupancy_ = 0;
    bool first = true;
    nodes.ForEach([&](ScheduleNode* n) {
        leastOccupancy_ = first ? n->occupancy : std::min(leastOccupancy_, n->occupancy);
        first = false;
    });
    // Each node's height is kept by number too: the walk reads the
    // successors' heights without reading the successors.
    heights_.resize(NodeCount(), 0);
    uint32_t* const heights = heights_.data();
    for (ScheduleNode* n : order) {
        uint32_t h = static_cast<uint32_t>(n->occupancy);
        if (!n->successors.empty()) {
            h = 0;
            for (const DependencyLink& edge : n->successors) {
                const uint32_t v =
                    static_cast<uint32_t>(std::max(edge.Latency(), n->occupancy)) +
                    heights[edge.node];
                h = std::max(h, v);
            }
        }
        n->height = h;
        heights[n->number] = h;
    }
    // Every node joins the ready list once: room for all of them.
    std::vector<ScheduleNode*> ready;
    ready.reserve(NodeCount());
    for (auto* r = roots.First(); r != roots.End(); r = r->next) ready.push_back(r->value);
    ArenaList<ScheduleNode>& issued = block->issueOrder;
    uint32_t cycle = 0;
    while (!ready.empty()) {
        const size_t picked = PickReadyNode(ready);
        ScheduleNode* n = ready[picked];
        uint32_t e = cycle;
        if (!issued.Empty()) {
            ScheduleNode* k = issued.LastValue();
            int32_t l = k->occupancy;
            for (const DependencyLink& edge : k->successors)
                if (edge.node == n->number) l = std::max(l, edge.Latency());
            e = std::max(cycle, k->issueCycle + static_cast<uint32_t>(l));
        }
        if (n->criticalPredecessor != nullptr) e = std::max(e, n->earliestCycle);
        bool placed = false;
        if (n->earliestCycle < e) {
            ArenaList<ScheduleNode>::Entry* at = nullptr;
            const uint32_t c = FindScheduleHole(n, &at);
            if (c < e) {
                if (!issued.InsertBefore(at, n)) return kStatusOutOfMemory;
                n->issueCycle = c;
                placed = true;
            }
        }
        if (!placed) {
            if (!issued.Append(n)) return kStatusOutOfMemory;
            n->issueCycle = e;
            cycle = e;
        }
        scheduleLength = std::max(scheduleLength, n->issueCycle);
        ready.erase(ready.begin() + static_cast<std::ptrdiff_t>(picked));
        for (const DependencyLink& edge : n->successors) {
            ScheduleNode* succ = Node(edge);
            if (--succ->unscheduledPredecessors == 0) ready.push_back(succ);
            const uint32_t v =
                static_cast<uint32_t>(std::max(edge.Latency(), n->occupancy)) + n->issueCycle;
            if (v >= succ->earliestCycle || succ->criticalPredecessor == nullptr)
                succ->criticalPredecessor = n;
            succ->earliestCycle = std::max(succ->earliestCycle, v);
        }
    }
    return kStatusOk;
}
