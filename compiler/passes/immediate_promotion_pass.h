// Counts the 32-bit immediates of immediate loads and of a few arithmetic
// and comparison sources, keeps up to eight of the most used that reach a
// threshold in one register loaded at the program's start (one value per
// channel), and reads them from there.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "compiler/passes/back_end_pass.h"

class IRBlock;

class ImmediatePromotionPass : public BackEndPass {
  public:
    explicit ImmediatePromotionPass(IRProgram* program);

    using Values = std::vector<uint32_t>;

    CompilerStatus Run(Values* selected, Values* constantRegisters);
    CompilerStatus MaterialiseConstants(const Values& selected, const Values& constantRegisters);
    CompilerStatus CountConstant(uint32_t value, bool negationMatches);
    CompilerStatus CountBlockConstants(IRBlock* block);
    CompilerStatus RewriteBlock(IRBlock* block, const Values& selected,
                                Values* constantRegisters);

    // Value and use count, the most used first (the first counted first
    // among equal counts).
    std::vector<std::pair<uint32_t, uint32_t>> counts;
    uint32_t threshold = 0;
};

CompilerStatus CreateImmediatePromotionPass(IRProgram* program, ImmediatePromotionPass** out);
void ReleaseImmediatePromotionPass(ImmediatePromotionPass** holder);
// The pipeline's constant-promotion step: run, materialise, report the loads
// replaced.
CompilerStatus RunImmediatePromotion(IRProgram* program, uint32_t* changes);
