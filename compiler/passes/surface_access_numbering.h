// Numbers the accesses to each shader resource of one IR function in
// program order and writes into every resource message the number of the
// latest write that reaches it: a write gets its own access number, a read
// the number of the last write before it; barriers write every resource.
// Values flow across blocks in block order, and the function is swept twice
// so that values carried around loops settle.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compiler/ir/compiler_status.h"

class BackEndProgram;
class IRBlock;
class IRFunction;
class IRProgram;

// Per block: per resource, the last-write number in force on entry, the
// latest write so far and the number of accesses so far.
struct SurfaceBlockRecord {
    std::vector<uint32_t> entry, lastWrite, accesses;
};

class SurfaceAccessNumbering {
  public:
    SurfaceAccessNumbering(IRFunction* function, const BackEndProgram* program);
    virtual ~SurfaceAccessNumbering() = default;

    CompilerStatus Build();
    CompilerStatus NumberBlock(IRBlock* block);
    CompilerStatus CreateBlockRecord(IRBlock* block, SurfaceBlockRecord** out);
    // The record of the block, made when absent; null without memory.
    SurfaceBlockRecord* RecordOf(IRBlock* block);

    uint64_t referenceCount = 0;
    std::vector<std::unique_ptr<SurfaceBlockRecord>> records;
    uint32_t highestRecord = 0;
    IRFunction* function;
    // Resource index of the first resource of each group: images, then (for
    // compute programs) the register-type-20 resources, then the group of
    // class 26.
    uint32_t groupOffsets[3] = {0, 0, 0};
    uint32_t resourceCount = 0;
};

CompilerStatus CreateSurfaceAccessNumbering(IRFunction* function, const BackEndProgram* program,
                                            SurfaceAccessNumbering** out);
void ReleaseSurfaceAccessNumbering(SurfaceAccessNumbering** holder);
// One numbering per IR function of the program, stored at the function's
// index; stops at the first failure.
CompilerStatus BuildSurfaceAccessNumberings(IRProgram* program,
                                            std::vector<SurfaceAccessNumbering*>* out);
