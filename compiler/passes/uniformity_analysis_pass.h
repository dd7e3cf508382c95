// Decides for every instruction whether its value is the same in all SIMD
// channels (its uniformity value and scalar flag) and for every block in
// which divergent region its control flow lies, by a fixed point over the
// blocks seeded with the reads of the program's interface registers.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/passes/back_end_pass.h"

class ControlFlowGraph;
class IRBlock;

class UniformityAnalysisPass : public BackEndPass {
  public:
    UniformityAnalysisPass(IRProgram* program, uint8_t includeRegisterZero)
        : BackEndPass(program), includeRegisterZero(includeRegisterZero) {}

    using Chain = std::vector<uint32_t>;

    // Always 1; a function whose analysis gives up is left all varying.
    CompilerStatus Run(uint32_t programType);
    // 1, or 2 when it gave up.
    CompilerStatus AnalyseFunction(ControlFlowGraph* graph, uint32_t programType);
    uint32_t Sweep(ControlFlowGraph* graph, uint32_t* maximumDepth);
    int32_t UpdateBlock(IRBlock* block, uint32_t* changes);
    int32_t CombineSources(IRInstruction* instruction, const Chain& chain);
    static int32_t Combine(int32_t a, int32_t b, const Chain& chain);
    bool AlwaysVaries(IRInstruction* instruction) const;

    uint8_t includeRegisterZero;

  private:
    void SeedInterfaceReads(ControlFlowGraph* graph, uint32_t programType,
                            CompilerStatus* result);
    uint32_t CloseSweep(ControlFlowGraph* graph);
};

CompilerStatus CreateUniformityAnalysisPass(IRProgram* program, uint8_t includeRegisterZero,
                                            UniformityAnalysisPass** out);
void ReleaseUniformityAnalysisPass(UniformityAnalysisPass** holder);
CompilerStatus RunUniformityAnalysis(IRProgram* program, uint8_t includeRegisterZero,
                                     uint32_t programType);
