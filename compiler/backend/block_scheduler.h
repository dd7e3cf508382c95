// The list scheduler of one basic block of native code: Build decodes the
// block's instructions, cuts them into nodes and builds their dependency
// graph; Schedule orders the nodes top-down on a cycle estimate, critical
// path first, filling latency holes with later ready nodes.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/backend/arena_list.h"
#include "compiler/backend/schedule_node.h"

class IRArena;
class NativeInstructionReader;
struct SchedulingLatencyTable;

// The block as the program-level scheduler cuts it from the code.
struct ScheduledBlock : SchedulerObject {
    ScheduledBlock(IRArena* owner, const SchedulingLatencyTable* latencies, uint8_t* first,
                   uint32_t count)
        : SchedulerObject(owner),
          latencyTable(latencies),
          firstInstruction(first),
          instructionCount(count),
          issueOrder(owner) {}
    ~ScheduledBlock() override;

    const SchedulingLatencyTable* latencyTable;
    uint8_t* firstInstruction;
    uint32_t instructionCount;
    uint8_t schedulable = 0;
    class BlockScheduler* blockScheduler = nullptr;
    // Every node of the block, contiguous in creation order.
    ChunkedStore<ScheduleNode, 256> nodeStore;
    // Nodes in issue order.
    ArenaList<ScheduleNode> issueOrder;
};

class BlockScheduler : public SchedulerObject {
  public:
    BlockScheduler(IRArena* owner, ScheduledBlock* scheduledBlock);
    ~BlockScheduler() override;

    CompilerStatus Build();
    CompilerStatus Schedule();

    // Node forming.
    CompilerStatus FormNode(uint32_t* position, ScheduleNode** out);
    CompilerStatus TakeInstruction(ScheduleNode* node, uint32_t* position, uint32_t kind,
                                   bool* taken);

    // Dependencies.
    CompilerStatus AddDependency(ScheduleNode* earlier, ScheduleNode* later, uint32_t kind,
                                 int32_t latency, uint32_t trackerClass, uint32_t bit);
    CompilerStatus AddNodeDependencies(ScheduleNode* node, ScheduleNode* barrier);
    CompilerStatus RecordNodeAccesses(ScheduleNode* node);
    // Moves the pending successor edges into the node's list.
    void CommitSuccessors(ScheduleNode* node);
    // Fills every node's predecessor list from the successor lists, in the
    // order the edges were added.
    void FillPredecessors();
    CompilerStatus FlushTrackers(ScheduleNode* barrier);
    void ReleaseTrackers();

    // For the program level: the block's schedule figures.
    uint32_t ScheduleLength() const { return scheduleLength; }
    int32_t IssueUnits() const { return issueUnits; }

    ScheduledBlock* block;
    const SchedulingLatencyTable* latencyTable;
    NativeInstructionReader* reader = nullptr;
    // The node a link names.
    ScheduleNode* Node(uint32_t number) const { return block->nodeStore.At(number); }
    ScheduleNode* Node(const DependencyLink& link) const { return Node(link.node); }
    uint32_t NodeCount() const { return block->nodeStore.Count(); }

    // Every node of the block, the nodes without predecessors, and all
    // nodes each after its successors (an array sized once for them all).
    ArenaList<ScheduleNode> nodes;
    ArenaList<ScheduleNode> roots;
    std::vector<ScheduleNode*> order;
    int32_t visitStamp = 0;
    uint32_t scheduleLength = 0;
    int32_t issueUnits = 0;

  private:
    // Tracker slots: reader lists and last writers.
    struct Trackers {
        std::vector<RegisterReaderList*> generalReaders;  // 3 x R, by source slot
        std::vector<ScheduleNode*> generalWriters;        // R
        RegisterReaderList* otherReaders[16] = {};
        ScheduleNode* otherWriters[16] = {};
        RegisterReaderList* flagReaders[8] = {};
        ScheduleNode* flagWriters[8] = {};
        RegisterReaderList* memoryReaders[1] = {};
        ScheduleNode* memoryWriter[1] = {};
        RegisterReaderList* target6Readers[1] = {};
        ScheduleNode* target6Writer[1] = {};
    };
    // A run of reader or writer slots with its length.
    struct ReaderSlots {
        RegisterReaderList** slots;
        uint32_t count;
    };
    struct WriterSlots {
        ScheduleNode** slots;
        uint32_t count;
    };
    ReaderSlots GeneralReaders(uint32_t sourceSlot);
    WriterSlots GeneralWriters();
    CompilerStatus AddRangeDependencies(ScheduleNode* node, const DecodedInstruction& instruction,
                                        RegisterRange range, const ReaderSlots* readers,
                                        uint32_t readerKind, const WriterSlots* writers,
                                        uint32_t writerKind);
    CompilerStatus RecordReads(ScheduleNode* node, RegisterRange range, ReaderSlots readers);
    CompilerStatus RecordWrites(ScheduleNode* node, RegisterRange range, const ReaderSlots* readers,
                                WriterSlots writers);
    CompilerStatus GetRegisterReaderList(RegisterReaderList** slot);
    // Reader and writer slots of a tracker class for operands; null for 4.
    bool SlotsOfClass(uint32_t trackerClass, uint32_t sourceSlot, ReaderSlots* readers,
                      WriterSlots* writers);

    // Grouping rules.
    void GroupOverlapping(ScheduleNode* node, uint32_t* position, CompilerStatus* status);
    bool GroupWhile(ScheduleNode* node, uint32_t* position, uint32_t kind, CompilerStatus* status,
                    bool (BlockScheduler::*rule)(const ScheduleNode&, const DecodedInstruction&,
                                                 const DecodedInstruction&));
    bool GroupSendPairs(ScheduleNode* node, uint32_t* position, CompilerStatus* status);
    bool MathSequenceRule(const ScheduleNode& node, const DecodedInstruction& previous,
                          const DecodedInstruction& next);
    bool DependencyChainRule(const ScheduleNode& node, const DecodedInstruction& previous,
                             const DecodedInstruction& next);
    bool SendRunRule(const ScheduleNode& node, const DecodedInstruction& previous,
                     const DecodedInstruction& next);
    bool HeaderMovesRule(const ScheduleNode& node, const DecodedInstruction& previous,
                         const DecodedInstruction& next);
    uint32_t SourceOverlap(const ScheduleNode& node, const DecodedInstruction& q, bool strict);
    uint32_t DestinationOverlap(const ScheduleNode& node, const DecodedInstruction& q, bool strict);

    // Scheduling.
    void SortNodes();
    // The place in the ready list of the node to issue next.
    size_t PickReadyNode(const std::vector<ScheduleNode*>& ready);
    uint32_t CountPortMatches(ScheduleNode* last, ScheduleNode* next);
    // The cycle of the first hole in the issue order that fits the node, and
    // the entry to insert it before; 0xFFFFFFFF when none fits.
    uint32_t FindScheduleHole(ScheduleNode* node, ArenaList<ScheduleNode>::Entry** at);

    // The hole search of Schedule: where the previous search started, the
    // first entry of the issue order after which a pair may leave room
    // (the gap of every pair before it is below the smallest node
    // occupancy of the block, and such pairs are never split), and that
    // occupancy.
    ArenaList<ScheduleNode>::Entry* holeStart_ = nullptr;
    ArenaList<ScheduleNode>::Entry* openFrontier_ = nullptr;
    int32_t leastOccupancy_ = 0;

    // By node number, the walks' visit stamps and the heights, so that a
    // walk over the edges reads no other node.
    std::vector<uint32_t> visitStamps_;
    std::vector<uint32_t> heights_;
    std::vector<DecodedInstruction*> decoded_;
    std::vector<uint8_t> consumed_;
    // The runs of every node's edge lists.
    DependencyLinkStore links_;
    // The successor edges of the node whose dependencies are being added,
    // moved into a run of their own length once it is done; the
    // predecessor lists are filled from them when the graph is complete.
    // For each edge, 1 + the index of the previous edge to the same node
    // (0 for none); per node number, the step of its last edge and 1 + the
    // index of that edge, so that a repeated edge is searched among the
    // edges to its node only, and its predecessor count (moved into the
    // node when the graph is complete: adding an edge writes no node).
    std::vector<DependencyLink> pendingEdges_;
    std::vector<uint32_t> pendingChain_;
    std::vector<uint32_t> edgeStep_;
    std::vector<uint32_t> lastEdge_;
    std::vector<int32_t> predecessorCounts_;
    uint32_t step_ = 0;
    Trackers trackers_;
    uint32_t registers_ = 0;
};

// Defined here so that the dependency walks inline it.
inline CompilerStatus BlockScheduler::AddDependency(ScheduleNode* /*earlier*/, ScheduleNode* later,
                                                    uint32_t kind, int32_t latency,
                                                    uint32_t trackerClass, uint32_t /*bit*/) {
    // Every edge of a node is added while its dependencies are (the earlier
    // node is that node): the pending edges are its successors so far. An
    // edge of the same pair, kind and class already carries it.
    const uint32_t slot = later->number;
    const bool linked = edgeStep_[slot] == step_;
    if (linked) {
        for (uint32_t e = lastEdge_[slot]; e != 0; e = pendingChain_[e - 1]) {
            const DependencyLink& link = pendingEdges_[e - 1];
            if (link.kind == kind && link.trackerClass == trackerClass) return kStatusOk;
        }
    }
    const auto held = static_cast<uint32_t>(latency);
    pendingEdges_.push_back({slot,
                             held > DependencyLink::kMaxLatency ? DependencyLink::kMaxLatency : held,
                             kind, trackerClass});
    pendingChain_.push_back(linked ? lastEdge_[slot] : 0);
    edgeStep_[slot] = step_;
    lastEdge_[slot] = static_cast<uint32_t>(pendingEdges_.size());
    ++predecessorCounts_[slot];
    return kStatusOk;
}

CompilerStatus CreateScheduledBlock(IRArena* arena, const SchedulingLatencyTable* latencies,
                                    uint8_t* first, uint32_t count, ScheduledBlock** out);
CompilerStatus CreateBlockScheduler(IRArena* arena, ScheduledBlock* block, BlockScheduler** out);

// Region relation of two operands for overlap tests: 0 unrelated, `result`
// related, 5 when a send's message is unknown.
uint32_t RegionRelation(const DecodedInstruction* p, const DecodedInstruction* q,
                        const OperandRecord& x, const OperandRecord& y, uint32_t result);
