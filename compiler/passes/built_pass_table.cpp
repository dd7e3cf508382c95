// Create / run / release wrappers of the built passes and the register
// allocators, gathered into the pipeline's pass table over a copy of the
// stand-ins.
#include "compiler/passes/built_pass_table.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/passes/back_end_pass.h"
#include "compiler/passes/combine/instruction_combiner.h"
#include "compiler/passes/copy_forwarding.h"
#include "compiler/passes/copy_propagation_pass.h"
#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/dead_destination_trim_pass.h"
#include "compiler/passes/dead_value_simplification.h"
#include "compiler/passes/entry_block_sinking.h"
#include "compiler/passes/input_packing_pass.h"
#include "compiler/passes/instruction_hoisting.h"
#include "compiler/passes/linked_block_set_pass.h"
#include "compiler/passes/move_widening_pass.h"
#include "compiler/passes/narrowing_pass.h"
#include "compiler/passes/operand_format_pass.h"
#include "compiler/passes/partial_write_forwarding.h"
#include "compiler/passes/pass_table_entries.h"
#include "compiler/passes/phi_copy_insertion_pass.h"
#include "compiler/passes/program_feature_scan.h"
#include "compiler/passes/redundancy_elimination_pass.h"
#include "compiler/passes/region/region_analysis.h"
#include "compiler/passes/register_pressure_pass.h"
#include "compiler/passes/simd16_split_pass.h"
#include "compiler/passes/space21_lowering.h"
#include "compiler/passes/surface_access_numbering.h"
#include "compiler/passes/surface_message_split_pass.h"
#include "compiler/passes/surface_read_coalescing_pass.h"
#include "compiler/passes/texel_fetch_merging_pass.h"
#include "compiler/regalloc/allocator_pass_entries.h"
#include "compiler/translate/il_translator.h"

namespace {

// Creates a pass with its own create operation, runs it and releases it; a
// failed creation is handed back as it is.
template <typename Pass, typename Create, typename Release, typename Run>
CompilerStatus WithPass(IRProgram* ir, Create create, Release release, Run run) {
    Pass* pass = nullptr;
    const CompilerStatus created = create(ir, &pass);
    if (!StatusSucceeded(created)) return created;
    const CompilerStatus status = run(pass);
    release(&pass);
    return status;
}

BackEndPassTable MakeTable() {
    BackEndPassTable t = StandInPassTable();
    InstallFirstGroupPasses(&t);
    InstallRegisterAllocators(&t);

    // ---- The data-flow analysis ----
    t.dataFlowAnalysis = [](IRProgram* ir, uint32_t mode, uint32_t registerCount,
                            const uint32_t s[10], uint8_t) {
        return RunDataFlowAnalysisPass(ir, registerCount, static_cast<uint8_t>(s[0]),
                                       static_cast<uint8_t>(s[1]), static_cast<uint8_t>(s[2]),
                                       static_cast<uint8_t>(s[3]), static_cast<uint8_t>(s[4]), s[5],
                                       s[6], static_cast<uint8_t>(s[7]), static_cast<int32_t>(mode),
                                       static_cast<uint8_t>(s[8]), s[9]);
    };

    // ---- Passes of the second group ----
    t.deadCodeElimination = [](IRProgram* ir) {
        return WithPass<DeadCodeEliminationPass>(
            ir, CreateDeadCodeEliminationPass, ReleaseDeadCodeEliminationPass,
            [](DeadCodeEliminationPass* p) { return p->Run(); });
    };
    t.featureScan = [](IRProgram* ir, uint8_t* f[11]) {
        return WithPass<ProgramFeatureScan>(
            ir, CreateProgramFeatureScan, ReleaseProgramFeatureScan, [f](ProgramFeatureScan* p) {
                return p->Run(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]);
            });
    };
    t.operandFolding = [](IRProgram* ir, uint8_t vec4) {
        return WithPass<CopyPropagationPass>(
            ir, CreateCopyPropagationPass, ReleaseCopyPropagationPass,
            [vec4](CopyPropagationPass* p) { return p->Run(vec4 != 0); });
    };
    t.instructionCombining = [](IRProgram* ir, uint32_t createMode, uint8_t fuseInPlace,
                                uint32_t mergePartialWrites, uint32_t gatherElements, uint8_t small,
                                uint32_t late, uint32_t* changes) {
        InstructionCombiner* pass = nullptr;
        const CompilerStatus created = CreateInstructionCombiner(ir, createMode, &pass);
        if (!StatusSucceeded(created)) return created;
        const CompilerStatus status = pass->Run(fuseInPlace != 0, mergePartialWrites != 0,
                                                gatherElements != 0, small != 0, late != 0);
        *changes = pass->changeCount;
        ReleaseInstructionCombiner(&pass);
        return status;
    };
    t.definitionSinking = [](IRProgram* ir, uint32_t mode) {
        return WithPass<EntryBlockSinking>(ir, CreateEntryBlockSinking, ReleaseEntryBlockSinking,
                                           [mode](EntryBlockSinking* p) { return p->Run(mode); });
    };
    t.multiBlock = [](IRProgram* ir) {
        return WithPass<PhiCopyInsertionPass>(ir, CreatePhiCopyInsertionPass,
                                              ReleasePhiCopyInsertionPass,
                                              [](PhiCopyInsertionPass* p) { return p->Run(); });
    };
    t.loopPass = [](IRProgram* ir) {
        return WithPass<LinkedBlockSetPass>(ir, CreateLinkedBlockSetPass, ReleaseLinkedBlockSetPass,
                                            [](LinkedBlockSetPass* p) { return p->Run(); });
    };
    t.moveForwarding = [](IRProgram* ir, uint32_t mode) {
        Opcode27To29Forwarding* pass = nullptr;
        const CompilerStatus created = CreateOpcode27To29Forwarding(ir, mode, &pass);
        if (!StatusSucceeded(created)) return created;
        const CompilerStatus status = pass->Run();
        ReleaseOpcode27To29Forwarding(&pass);
        return status;
    };
    t.constantOperandRewrite = [](IRProgram* ir) {
        return WithPass<DeadValueSimplification>(
            ir, CreateDeadValueSimplification, ReleaseDeadValueSimplification,
            [](DeadValueSimplification* p) { return p->Run(); });
    };
    t.copyPropagation = [](IRProgram* ir, uint8_t keepMoveTypes, uint32_t restrictedMode) {
        return WithPass<RedundancyEliminationPass>(
            ir, CreateRedundancyEliminationPass, ReleaseRedundancyEliminationPass,
            [=](RedundancyEliminationPass* p) { return p->Run(keepMoveTypes, restrictedMode); });
    };
    t.definitionWidening = [](IRProgram* ir, uint32_t width, uint8_t allBlocks) {
        return WithPass<MoveWideningPass>(
            ir, CreateMoveWideningPass, ReleaseMoveWideningPass,
            [=](MoveWideningPass* p) { return p->Run(width, allBlocks); });
    };
    t.simdWidth = [](IRProgram* ir) {
        return WithPass<NarrowingPass>(ir, CreateNarrowingPass, ReleaseNarrowingPass,
                                       [](NarrowingPass* p) { return p->Run(); });
    };
    t.conversionRewrite = [](IRProgram* ir, uint32_t mode) {
        return WithPass<PartialWriteForwarding>(
            ir, CreatePartialWriteForwarding, ReleasePartialWriteForwarding,
            [mode](PartialWriteForwarding* p) { return p->Run(static_cast<uint8_t>(mode)); });
    };
    t.pressureBounded = [](IRProgram* ir, uint8_t grouping, uint32_t limit, uint32_t* changes) {
        InstructionHoisting* pass = nullptr;
        const CompilerStatus created = CreateInstructionHoisting(ir, grouping, limit, &pass);
        if (!StatusSucceeded(created)) return created;
        const CompilerStatus status = pass->Run();
        *changes = pass->changeCount;
        ReleaseInstructionHoisting(&pass);
        return status;
    };
    // Surface-read coalescing (with the narrowing of uniform SIMD-16 reads):
    // the pipeline's changes are the element copies it made.
    t.instructionLowering = [](IRProgram* ir, uint32_t* changes) {
        SurfaceReadCoalescingPass* pass = nullptr;
        const CompilerStatus created = CreateSurfaceReadCoalescingPass(ir, &pass);
        if (!StatusSucceeded(created)) return created;
        const CompilerStatus status = pass->Run();
        *changes = pass->resultCount;
        ReleaseSurfaceReadCoalescingPass(&pass);
        return status;
    };
    t.surfaceMessageLayout = [](IRProgram* ir) {
        return WithPass<SurfaceMessageSplitPass>(
            ir, CreateSurfaceMessageSplitPass, ReleaseSurfaceMessageSplitPass,
            [](SurfaceMessageSplitPass* p) { return p->Run(); });
    };
    t.messageGrouping = [](IRProgram* ir) {
        return WithPass<TexelFetchMergingPass>(ir, CreateTexelFetchMergingPass,
                                               ReleaseTexelFetchMergingPass,
                                               [](TexelFetchMergingPass* p) { return p->Run(); });
    };
    // The early reconciliation of the translators' operand formats, and the
    // three phases of the table-driven format assignment (none for
    // four-component programs).
    t.phasedRewrite = [](IRProgram* ir) {
        return WithPass<OperandFormatPass>(ir, CreateOperandFormatPass, ReleaseOperandFormatPass,
                                           [](OperandFormatPass* p) { return p->Run(); });
    };
    t.phasedRewritePhases = [](IRProgram* ir) {
        if (ir->translator != nullptr && ir->translator->IsVec4Program(0, 0, 0)) return kStatusOk;
        return WithPass<OperandFormatPass>(ir, CreateOperandFormatPass, ReleaseOperandFormatPass,
                                           [](OperandFormatPass* p) {
                                               CompilerStatus status = p->AssignFromTables();
                                               if (StatusSucceeded(status))
                                                   status = p->ResolveWebs();
                                               if (StatusSucceeded(status))
                                                   status = p->HalvePackedOperands();
                                               return status;
                                           });
    };
    // The per-function records the pipeline keeps while its later steps
    // run: the surface access numbering of each function.
    t.createFunctionRecord = [](IRFunction* function, BackEndProgram* program, void** out) {
        SurfaceAccessNumbering* numbering = nullptr;
        const CompilerStatus status = CreateSurfaceAccessNumbering(function, program, &numbering);
        *out = numbering;
        return status;
    };
    t.releaseFunctionRecord = [](void** holder) {
        auto* numbering = static_cast<SurfaceAccessNumbering*>(*holder);
        ReleaseSurfaceAccessNumbering(&numbering);
        *holder = nullptr;
    };
    t.functionRecordHook = [](void*, uint32_t, uint32_t) {};
    t.simdSplit = RunSimd16Split;
    t.shaderInputPacking = RunInputPacking;
    // The pipeline's surface-message pass: dead destination trimming.
    t.surfaceMessage = [](IRProgram* ir, uint32_t mode) {
        return RunDeadDestinationTrim(ir, mode);
    };
    // The late size check: private memory small enough to live in registers
    // is lowered (the request byte), too large an area asks for a recompile.
    t.payloadSizeCheck = RunSpace21Lowering;
    t.registerPressure = [](IRProgram* ir, uint32_t* first, uint32_t* second) {
        return WithPass<RegisterPressurePass>(
            ir, CreateRegisterPressurePass, ReleaseRegisterPressurePass,
            [first, second](RegisterPressurePass* p) { return p->Run(first, second); });
    };

    // ---- Region analysis of a graph ----
    t.initialiseRegions = InitialiseGraphRegions;
    t.buildRegions = BuildGraphRegions;
    t.rebuildRegions = RebuildGraphRegions;
    t.isSingleRegion = [](ControlFlowGraph* graph) {
        const RegionAnalysis* analysis = GraphRegions(graph);
        return analysis != nullptr && analysis->fullyReduced != 0;
    };
    // The root is a leaf when the whole function is one block.
    t.firstRegionMarked = [](ControlFlowGraph* graph) {
        const RegionAnalysis* analysis = GraphRegions(graph);
        const RegionNode* root = analysis != nullptr ? analysis->Root() : nullptr;
        return root != nullptr && root->isLeaf != 0;
    };
    return t;
}

}  // namespace

const BackEndPassTable& BuiltPassTable() {
    static const BackEndPassTable table = MakeTable();
    return table;
}
