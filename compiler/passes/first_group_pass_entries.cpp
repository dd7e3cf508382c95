// Pass-table entries of the first group of passes: each creates its pass,
// runs it with the pipeline's arguments, hands back the counts the pipeline
// reads and releases it.
//
// The pipeline's names for its steps, and the passes that fill them:
//   SingleAssignmentPass           SsaConstructionPass
//   RewriteBlocksUntilStable       IRProgram::PropagatePhiRegisterCounts
//   InstructionSimplificationPass  InstructionSimplificationPass
//   OpcodeChainFusionPass          TailBlockRewritePass
//   UsageMaskPass                  InputUsageMaskPass
//   ProgramTypePass                UniformityAnalysisPass
//   MultiBlockFlagPass             UnreachableCodeRemovalPass
//   CodeMotionPass                 ConditionalSinkingPass
//   LoopOptimizationPass           LoopInvariantHoistingPass
//   BlockLocalPass                 AccumulatorForwardingPass
//   SpareRegisterPass              ImmediatePromotionPass
//   PayloadRegisterPass            MultipleOfFourTaggingPass
//   Kind42LoweringPass             Kind42LoweringPass
//   TieredRewritePass              LoadMergingPass
//   MemoryAccessPass               LoadCombiningPass
//   GlobalPropagationPass          SurfaceAccessCombiningPass
#include <vector>

#include "compiler/backend/ir_program.h"
#include "compiler/passes/accumulator_forwarding_pass.h"
#include "compiler/passes/conditional_sinking_pass.h"
#include "compiler/passes/immediate_promotion_pass.h"
#include "compiler/passes/input_usage_mask_pass.h"
#include "compiler/passes/kind42_lowering_pass.h"
#include "compiler/passes/load_combining_pass.h"
#include "compiler/passes/load_merging_pass.h"
#include "compiler/passes/loop_invariant_hoisting_pass.h"
#include "compiler/passes/multiple_of_four_tagging_pass.h"
#include "compiler/passes/instruction_simplification_pass.h"
#include "compiler/passes/pass_table_entries.h"
#include "compiler/passes/ssa_construction_pass.h"
#include "compiler/passes/surface_access_combining_pass.h"
#include "compiler/passes/tail_block_rewrite_pass.h"
#include "compiler/passes/uniformity_analysis_pass.h"
#include "compiler/passes/unreachable_code_removal_pass.h"

void InstallFirstGroupPasses(BackEndPassTable* table) {
    table->singleAssignment = [](IRProgram* ir, uint32_t width, uint32_t registerCount,
                                 uint8_t singleBlock) {
        return RunSsaConstruction(ir, width, registerCount, singleBlock);
    };
    table->rewriteBlocksUntilStable = [](IRProgram* ir) {
        return ir->PropagatePhiRegisterCounts();
    };
    table->instructionSimplification = [](IRProgram* ir, uint32_t* changes, uint32_t* second) {
        return RunInstructionSimplification(ir, changes, second);
    };
    table->blockLocal = [](IRProgram* ir) { return RunAccumulatorForwarding(ir); };
    table->spareRegister = [](IRProgram* ir, WordArrayWithList*, WordArrayWithList*, BitSet*,
                              WordArrayWithList*, int32_t, uint32_t* changes) {
        return RunImmediatePromotion(ir, changes);
    };
    // The function records hold no message-state tables yet: the passes get
    // tables that describe no messages, so memory messages stay in place.
    table->codeMotion = [](IRProgram* ir, void**, uint8_t* moved, uint32_t* increase) {
        return RunConditionalSinking(ir, nullptr, moved, increase);
    };
    table->loopOptimization = [](IRProgram* ir, uint32_t budget, void**, uint8_t* changed) {
        std::vector<BlockMessageStateTable> tables(ir->FunctionCount());
        std::vector<BlockMessageStateTable*> byFunction;
        for (BlockMessageStateTable& t : tables) byFunction.push_back(&t);
        return RunLoopInvariantHoisting(ir, static_cast<int32_t>(budget), byFunction.data(),
                                        changed);
    };
    table->usageMask = [](IRProgram* ir) { return RunInputUsageMasks(ir); };
    table->opcodeChainFusion = [](IRProgram* ir) { return RunTailBlockRewrite(ir); };
    table->programType = [](IRProgram* ir, uint8_t vec4Width, uint32_t programType) {
        return RunUniformityAnalysis(ir, vec4Width, programType);
    };
    table->multiBlockFlag = [](IRProgram* ir) { return RunUnreachableCodeRemoval(ir); };
    table->payloadRegister = [](IRProgram* ir) { return RunMultipleOfFourTagging(ir); };
    table->tieredRewrite = [](IRProgram* ir, uint32_t mode, uint32_t* replaced) {
        return RunLoadMerging(ir, mode, replaced);
    };
    table->memoryAccess = [](IRProgram* ir, uint32_t, uint32_t width, const uint32_t* limits,
                             uint8_t classB, uint8_t classC, uint8_t classD) {
        return RunLoadCombining(ir, width, limits, classB, classC, classD);
    };
    // Thread-indexed mode, work-group dimension, forward (loads) or
    // backward (stores), program type.
    table->globalPropagation = [](IRProgram* ir, uint8_t threadIndexed, uint32_t dimension,
                                  uint8_t forward, uint32_t programType) {
        return RunSurfaceAccessCombining(ir, threadIndexed, dimension, forward, programType);
    };
    table->kind42Lowering = [](IRProgram* ir, uint8_t* changed) {
        return RunKind42Lowering(ir, changed);
    };
}
