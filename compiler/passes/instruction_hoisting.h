// Pressure-bounded hoisting: within each block, instructions of the
// hoisting group (kinds 1, 2, 10, 18 and the kind-0 loads) move up as far as
// their in-block producers allow, never above the last control-flow or
// side-effect instruction before them and never so far that the live
// register count exceeds the limit.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "compiler/backend/ir_block.h"
#include "compiler/passes/back_end_pass.h"

class SparseSet;

// The position of each instruction of the block under analysis: open
// addressing over a power-of-two table that is kept from block to block
// and emptied by a new generation, so that the analysis of a block
// allocates nothing once the table has room for the largest one.
class InstructionPositions {
  public:
    void Clear() {
        count_ = 0;
        if (++generation_ != 0) return;
        // Past the last generation: every slot free again.
        for (Slot& slot : slots_) slot.generation = 0;
        generation_ = 1;
    }
    // Room for count entries in all, so that setting them never rehashes
    // (the analysis reserves a block's instruction count before its walk).
    void Reserve(uint32_t count) {
        size_t size = slots_.empty() ? kFirstSlots : slots_.size();
        while (2 * size_t{count} > size) size *= 2;
        if (size != slots_.size()) Rebuild(size);
    }
    void Set(const IRInstruction* key, uint32_t value) {
        if (2 * (count_ + 1) > slots_.size())
            Rebuild(slots_.empty() ? kFirstSlots : slots_.size() * 2);
        Slot& slot = slots_[Find(key)];
        if (slot.generation != generation_) {
            slot = Slot{key, value, generation_};
            ++count_;
        } else {
            slot.value = value;
        }
    }
    bool Contains(const IRInstruction* key) const {
        return !slots_.empty() && slots_[Find(key)].generation == generation_;
    }
    // The position of an instruction of the block (std::out_of_range for
    // any other, as a map's at()).
    uint32_t At(const IRInstruction* key) const {
        if (!Contains(key)) throw std::out_of_range("instruction outside the block");
        return slots_[Find(key)].value;
    }

  private:
    struct Slot {
        const IRInstruction* key = nullptr;
        uint32_t value = 0;
        uint32_t generation = 0;
    };
    // The key's slot, or the free slot where it would go: the high bits of
    // the key's multiplicative hash pick the first slot.
    size_t Find(const IRInstruction* key) const {
        const size_t mask = slots_.size() - 1;
        size_t i = static_cast<size_t>(
            (uint64_t{reinterpret_cast<uintptr_t>(key)} * 0x9E3779B97F4A7C15ull) >> shift_);
        while (slots_[i].generation == generation_ && slots_[i].key != key) i = (i + 1) & mask;
        return i;
    }
    static constexpr size_t kFirstSlots = 256;
    // Moves the entries into a fresh table of size slots (a power of two).
    void Rebuild(size_t size) {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.assign(size, Slot{});
        shift_ = 64 - static_cast<uint32_t>(__builtin_ctzll(slots_.size()));
        const uint32_t live = generation_;
        // Generation 0 marks the fresh table's free slots.
        generation_ = 1;
        count_ = 0;
        for (const Slot& slot : old)
            if (slot.generation == live) {
                slots_[Find(slot.key)] = Slot{slot.key, slot.value, generation_};
                ++count_;
            }
    }

    std::vector<Slot> slots_;
    uint32_t shift_ = 64;
    uint32_t count_ = 0;
    uint32_t generation_ = 1;
};

class InstructionHoisting : public BackEndPass {
  public:
    struct Record {
        uint32_t position = 0;
        int64_t pressure = 0;
        int64_t births = 0;
        float priority = 0.0f;
        IRPosition node = nullptr;
    };

    InstructionHoisting(IRProgram* program, uint32_t grouping, uint32_t limit)
        : BackEndPass(program), grouping(grouping != 0), limit(limit) {}

    CompilerStatus Run();
    // Pressure per instruction over the block's live-out set; false in
    // *schedulable when the block holds no candidate or exceeds the limit.
    CompilerStatus AnalyzeBlock(IRBlock* block, SparseSet* live, bool* pressureMode,
                                bool* schedulable);
    CompilerStatus ScheduleBlock(IRBlock* block, bool pressureMode);

    std::vector<uint32_t> lastUse;
    bool grouping;
    uint32_t limit;

  private:
    using LastUsers = std::unordered_map<uint32_t, IRInstruction*>;
    Record& RecordOf(IRInstruction* i) { return records[positionOf.At(i)]; }
    bool InBlock(IRInstruction* i) const { return i != nullptr && positionOf.Contains(i); }
    void FindLatestProducer(IRPosition cursor, uint32_t group, bool barrier, IRPosition* target);
    void FindTargetAndLastUsers(IRBlock* block, IRPosition cursor, uint32_t group, bool barrier,
                                IRPosition* target, LastUsers* users);
    void CheckMovePressure(IRBlock* block, IRPosition candidate, IRPosition target,
                           LastUsers* users, bool* stop, uint32_t* passed);
    CompilerStatus MoveGroup(IRBlock* block, IRPosition* cursor, IRPosition target,
                             bool pressureMode, uint32_t group, uint32_t passed);

    std::vector<Record> records;
    InstructionPositions positionOf;
};

CompilerStatus CreateInstructionHoisting(IRProgram* program, uint32_t grouping, uint32_t limit,
                                         InstructionHoisting** out);
void ReleaseInstructionHoisting(InstructionHoisting** holder);
