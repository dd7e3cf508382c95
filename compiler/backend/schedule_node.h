// What the block scheduler moves and orders: nodes (runs of instructions
// that stay together and in order), the dependency edges between them and
// the reader lists of the register trackers.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "compiler/backend/arena_list.h"
#include "compiler/backend/decoded_instruction.h"

class BlockScheduler;
struct ScheduleNode;

// Why the last instruction joined its node.
enum GroupKind : uint32_t {
    kGroupFirst = 0,
    kGroupAccumulatorOverlap = 1,
    kGroupDependencyChain = 2,
    kGroupAddressAndSend = 3,
    kGroupSendRun = 4,
    kGroupMathSequence = 5,
    kGroupHeaderMoves = 6,
};

// Special kinds: 5 and 6 make the node a barrier.
inline constexpr uint32_t kSpecialBarrier = 5;
inline constexpr uint32_t kSpecialControlFlow = 6;

// Objects in creation order, in chunks of N contiguous objects that never
// move: pointers to them stay valid until the store is destroyed.
template <typename T, uint32_t N>
class ChunkedStore {
  public:
    ChunkedStore() = default;
    ChunkedStore(const ChunkedStore&) = delete;
    ChunkedStore& operator=(const ChunkedStore&) = delete;
    ~ChunkedStore() {
        for (uint32_t i = count_; i-- > 0;) At(i)->~T();
    }

    template <typename... Args>
    T* Add(Args... args) {
        // Raw storage: each object is constructed in place, so the chunk's
        // bytes are not cleared first (a chunk is tens of kilobytes).
        if (count_ % N == 0) chunks_.push_back(std::unique_ptr<Chunk>(new Chunk));
        T* object = new (chunks_.back()->bytes + sizeof(T) * (count_ % N)) T{args...};
        ++count_;
        return object;
    }
    uint32_t Count() const { return count_; }
    // The object made i-th (from 0).
    T* At(uint32_t i) const {
        return reinterpret_cast<T*>(chunks_[i / N]->bytes + sizeof(T) * (i % N));
    }

  private:
    struct Chunk {
        alignas(T) unsigned char bytes[sizeof(T) * N];
    };

    std::vector<std::unique_ptr<Chunk>> chunks_;
    uint32_t count_ = 0;
};

// One end of a dependency between two nodes of a block, held by value in
// both nodes' lists (a walk over a node's edges reads no other memory): the
// node at the other end by its number in the block, the latency, the kind
// and the tracker class, in 8 bytes.
struct DependencyLink {
    // Latencies come from the latency table (a few hundred cycles at most);
    // a larger one is held as this.
    static constexpr uint32_t kMaxLatency = (1u << 24) - 1;

    uint32_t node;
    uint32_t latency : 24;
    uint32_t kind : 4;
    uint32_t trackerClass : 4;

    int32_t Latency() const { return static_cast<int32_t>(latency); }
};
static_assert(sizeof(DependencyLink) == 8, "a link is two words");

// Dependency links handed out in runs from chunks that live as long as the
// block's scheduler, in place of an allocation per edge list.
class DependencyLinkStore {
  public:
    DependencyLink* Take(uint32_t count) {
        if (count > room_) {
            const uint32_t size = count > kChunkLinks ? count : kChunkLinks;
            // Links are written before they are read: no clearing.
            chunks_.push_back(std::unique_ptr<DependencyLink[]>(new DependencyLink[size]));
            next_ = chunks_.back().get();
            room_ = size;
        }
        DependencyLink* run = next_;
        next_ += count;
        room_ -= count;
        return run;
    }

  private:
    static constexpr uint32_t kChunkLinks = 4096;
    std::vector<std::unique_ptr<DependencyLink[]>> chunks_;
    DependencyLink* next_ = nullptr;
    uint32_t room_ = 0;
};

// A node's edges in the order they were added, in a run of a link store:
// a run sized to the list when its length is known first, else a first run
// with room for a few links, and a full list moves to a run twice its size.
class DependencyLinks {
  public:
    static constexpr uint32_t kFirstRoom = 8;

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    const DependencyLink* begin() const { return data_; }
    const DependencyLink* end() const { return data_ + size_; }
    std::reverse_iterator<const DependencyLink*> rbegin() const {
        return std::reverse_iterator<const DependencyLink*>(end());
    }
    std::reverse_iterator<const DependencyLink*> rend() const {
        return std::reverse_iterator<const DependencyLink*>(begin());
    }
    const DependencyLink& operator[](size_t i) const { return data_[i]; }
    // Forgets the run (the store releases it).
    void clear() {
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    }
    void Append(const DependencyLink& link, DependencyLinkStore* store) {
        if (size_ == capacity_) Grow(store);
        data_[size_++] = link;
    }
    // Gives the empty list a run of exactly count links, for a list whose
    // final length is known before it is filled.
    void Reserve(uint32_t count, DependencyLinkStore* store) {
        if (count == 0 || capacity_ != 0) return;
        data_ = store->Take(count);
        capacity_ = count;
    }

  private:
    void Grow(DependencyLinkStore* store) {
        const uint32_t capacity = capacity_ == 0 ? kFirstRoom : capacity_ * 2;
        DependencyLink* run = store->Take(capacity);
        for (uint32_t i = 0; i < size_; ++i) run[i] = data_[i];
        data_ = run;
        capacity_ = capacity;
    }

    DependencyLink* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};

// Kept in its block's node store, which outlives the lists naming it. What
// the scheduling walks read and write of every node they reach over an
// edge comes first, together.
struct ScheduleNode {
    ScheduleNode(IRArena* owner, BlockScheduler* scheduler, uint32_t position, uint32_t place)
        : index(position), number(place), instructions(owner), blockScheduler(scheduler) {}
    ~ScheduleNode();
    ScheduleNode(const ScheduleNode&) = delete;
    ScheduleNode& operator=(const ScheduleNode&) = delete;

    // Appends instruction (taking a reference), charges its issue cycles and
    // classifies the node again; 4 when no list entry can be had.
    CompilerStatus AddInstruction(DecodedInstruction* instruction, uint32_t kind);
    void ClassifySpecial();
    DecodedInstruction* First() const { return instructions.FirstValue(); }
    DecodedInstruction* LastInstruction() const { return instructions.LastValue(); }

    uint32_t height = 0xFFFFFFFFu;
    uint32_t earliestCycle = 0;
    int32_t occupancy = 0;
    int32_t unscheduledPredecessors = 0;
    ScheduleNode* criticalPredecessor = nullptr;
    uint32_t issueCycle = 0;
    // The node's edges in the order they were added: a successor link names
    // the later node, a predecessor link the earlier one. Their runs belong
    // to the scheduler's link store.
    DependencyLinks successors;
    uint32_t index;
    // The node's place in its block (0 for the first node): what links name.
    uint32_t number;
    uint32_t groupKind = kGroupFirst;

    ArenaList<DecodedInstruction> instructions;
    DependencyLinks predecessors;
    uint32_t special = 0;
    int32_t predecessorCount = 0;
    BlockScheduler* blockScheduler;
};

// The nodes that read one tracked register. The scheduler records one node's
// accesses at a time and adds no other node while doing so: a node already
// present is the last one added, so the test needs no per-node storage
// (a bit per node of the block in every list).
struct RegisterReaderList : SchedulerObject {
    explicit RegisterReaderList(IRArena* owner) : SchedulerObject(owner), readers(owner) {}

    bool Contains(const ScheduleNode* node) const { return readers.LastValue() == node; }
    bool Add(ScheduleNode* node) { return readers.Append(node); }
    void Remove(ArenaList<ScheduleNode>::Entry* entry) { readers.Unlink(entry); }

    ArenaList<ScheduleNode> readers;
};

// Channel masks over two registers (16 bits each) that overlap.
uint32_t HalfMaskOverlap(const OperandRecord& a, const OperandRecord& b);
// Whether two register ranges share a register.
bool RegionsOverlap(const RegisterRange& a, const RegisterRange& b);
