// Pressure-bounded hoisting: within each block, instructions of the
// hoisting group (kinds 1, 2, 10, 18 and the kind-0 loads) move up as far as
// their in-block producers allow, never above the last control-flow or
// side-effect instruction before them and never so far that the live
// register count exceeds the limit.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "compiler/backend/ir_block.h"
#include "compiler/passes/back_end_pass.h"

class SparseSet;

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
    Record& RecordOf(IRInstruction* i) { return records[positionOf.at(i)]; }
    bool InBlock(IRInstruction* i) const { return i != nullptr && positionOf.count(i) != 0; }
    void FindLatestProducer(IRPosition cursor, uint32_t group, bool barrier, IRPosition* target);
    void FindTargetAndLastUsers(IRBlock* block, IRPosition cursor, uint32_t group, bool barrier,
                                IRPosition* target, LastUsers* users);
    void CheckMovePressure(IRBlock* block, IRPosition candidate, IRPosition target,
                           LastUsers* users, bool* stop, uint32_t* passed);
    CompilerStatus MoveGroup(IRBlock* block, IRPosition* cursor, IRPosition target,
                             bool pressureMode, uint32_t group, uint32_t passed);

    std::vector<Record> records;
    std::unordered_map<IRInstruction*, uint32_t> positionOf;
};

CompilerStatus CreateInstructionHoisting(IRProgram* program, uint32_t grouping, uint32_t limit,
                                         InstructionHoisting** out);
void ReleaseInstructionHoisting(InstructionHoisting** holder);
