// Keeps a program's private memory (IL register type 21) in registers when
// the whole area is small: its kind-42 loads and stores become address
// arithmetic against a per-thread base and one register-block gather or
// scatter per channel. Runs once, late, just before register allocation.
#pragma once

#include <cstdint>

#include "compiler/backend/ir_block.h"
#include "compiler/passes/back_end_pass.h"

class IRFunction;

// The memory space of the kind-42 accesses this pass lowers.
inline constexpr uint32_t kPrivateMemorySpace = 21;

class Space21Lowering : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    // limits: the register budget record of the allocator (word T the
    // register budget, word U the bytes per register). *applied is set when
    // every function was lowered, *tooLarge when the area exceeds half the
    // budget (the program is then left unchanged).
    CompilerStatus Run(const uint32_t* limits, uint8_t* applied, uint8_t* tooLarge);
    bool ShouldLower(const uint32_t* limits, uint8_t* tooLarge);
    CompilerStatus LowerFunction(IRFunction* function);
    CompilerStatus PrepareFunction(IRFunction* function, uint32_t* base);
    CompilerStatus LowerBlock(IRBlock* block, uint32_t base);

    // The area size in bytes: halves x memory size x dispatch width; false
    // when it does not fit 32 bits.
    bool AreaSize(uint32_t* bytes);

    uint32_t areaRegisters = 0;
    uint32_t sharedRegister = 0;

  private:
    uint32_t areaBytes = 0;
    CompilerStatus LowerLoad(IRInstruction* y, IRInstruction* anchor, IRBlock* at, IRPosition p,
                             uint32_t address);
    CompilerStatus LowerStore(IRInstruction* y, IRBlock* at, IRPosition p, uint32_t address);
    CompilerStatus SplitInto(IRInstruction* y, IRBlock* at, IRPosition p, uint32_t source,
                             uint32_t* first);
};

CompilerStatus CreateSpace21Lowering(IRProgram* program, Space21Lowering** out);
void ReleaseSpace21Lowering(Space21Lowering** holder);
// The pipeline's entry: create, run, release.
CompilerStatus RunSpace21Lowering(IRProgram* program, const uint32_t* limits, uint8_t* applied,
                                  uint8_t* tooLarge);
