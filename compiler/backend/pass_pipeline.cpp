// The back-end pass pipeline: per-function graph phases, then the passes in
// their fixed order with the working flags derived from the compile options,
// the pressure check against the budget with its retry and recompile
// requests, and one of the two register allocators.
#include <cstring>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_options.h"
#include "compiler/backend/ir_program.h"
#include "compiler/backend/pass_table.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/il_translator.h"

namespace {

// The flags the pipeline works with: copies of the compile options that the
// pipeline may change; the record itself is only read.
struct WorkingFlags {
    uint8_t f[kCompileOptionFlagCount];
    uint32_t rewriteTier;
    uint8_t& operator[](uint32_t i) { return f[i]; }
};

// The work-group component the compute program's sizes leave to the
// walk: the first whose size is not a multiple of the width, or 4.
uint32_t WorkGroupDimension(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    if (w == 0) return 4;
    if (x % w == 0) return 0;
    if (y % w == 0) return z % w == 0 ? 2 : 1;
    return z % w == 0 ? 0 : 4;
}

class Pipeline {
  public:
    Pipeline(IRProgram* ir, const uint8_t* options) : ir(ir), t(*ir->passes) {
        memcpy(o.f, options, sizeof(o.f));
        memcpy(&o.rewriteTier, options + kCompileOptionRewriteTierOffset, 4);
        memcpy(w.f, o.f, sizeof(w.f));
        w.rewriteTier = o.rewriteTier;
    }
    ~Pipeline() { ReleaseRecords(); }

    IRProgram* ir;
    const BackEndPassTable& t;
    WorkingFlags o;  // the options as read
    WorkingFlags w;  // the working copies
    CompilerStatus last = kStatusOk;
    PointerArray<void*> records;

    bool Good() const { return (last & 1) != 0; }
    // Keeps the step's status; the next step runs only while it succeeded.
    bool Take(CompilerStatus status) {
        last = status;
        return Good();
    }

    uint32_t FunctionCount() const { return ir->FunctionCount(); }
    ControlFlowGraph* Graph(uint32_t i) const {
        IRFunction* f = ir->Function(i);
        return f != nullptr ? f->graph : nullptr;
    }

    void DeadCode() {
        if (Good()) Take(t.deadCodeElimination(ir));
    }
    void OperandFolding(uint8_t vec4) {
        if (Good()) Take(t.operandFolding(ir, vec4));
    }

    bool CreateRecords() {
        records.Resize(FunctionCount() == 0 ? 1 : FunctionCount());
        if (records.data == nullptr) return false;
        records.count = FunctionCount();
        return true;
    }
    void ReleaseRecords() {
        for (uint32_t i = records.count; i-- > 0;) {
            if (records.data[i] != nullptr) t.releaseFunctionRecord(&records.data[i]);
        }
    }
};

}  // namespace

namespace {

const BackEndPassTable& PassesOf(const ControlFlowGraph* graph) {
    const IRFunction* f = graph->function;
    return f != nullptr && f->program != nullptr && f->program->passes != nullptr
               ? *f->program->passes
               : StandInPassTable();
}

}  // namespace

CompilerStatus ControlFlowGraph::Init() { return PassesOf(this).initialiseRegions(this); }
CompilerStatus ControlFlowGraph::BuildRegions() { return PassesOf(this).buildRegions(this); }
CompilerStatus ControlFlowGraph::RebuildRegions() { return PassesOf(this).rebuildRegions(this); }

CompilerStatus IRProgram::BuildFunctionRecords(PointerArray<void*>* records, uint32_t flag) {
    if (functions.count == 0) return kStatusOk;
    for (uint32_t i = 0; i < functions.count; ++i) {
        void* record = nullptr;
        const CompilerStatus status = passes->createFunctionRecord(functions.data[i], program,
                                                                   &record);
        if (!StatusSucceeded(status)) return status;
        if (i >= records->count) records->Resize(i + 1);
        if (i >= records->count) {
            passes->releaseFunctionRecord(&record);
            return kStatusOutOfMemory;
        }
        records->data[i] = record;
        if (flag == 0) passes->functionRecordHook(record, 4, 0);
    }
    return kStatusOk;
}

CompilerStatus IRProgram::RunPhasedRewrite() {
    const uint8_t* o = program != nullptr ? program->GetCompileOptions() : nullptr;
    if (o != nullptr && translator->IsVec4Program(o[kEnableOpcodeChainFusion],
                                                  o[kEnablePayloadSizeCheck],
                                                  o[kEnableRegionAnalysis])) {
        return kStatusOk;
    }
    return passes->phasedRewritePhases(this);
}

CompilerStatus IRProgram::RunSpareRegisterPass(WordArrayWithList* first, WordArrayWithList* second,
                                               BitSet* set, WordArrayWithList* third,
                                               int32_t pipelineValue, uint32_t,
                                               uint8_t* changed) {
    uint32_t changes = 0;
    const CompilerStatus status =
        passes->spareRegister(this, first, second, set, third, pipelineValue, &changes);
    if (changes != 0) *changed = 1;
    return status;
}

CompilerStatus IRProgram::RunDataFlowAnalysis(uint32_t registerCount, const uint32_t selectors[10],
                                              uint32_t mode) {
    return passes->dataFlowAnalysis(this, mode, registerCount, selectors, singleRegion);
}

CompilerStatus IRProgram::MarkMessageRuns() {
    for (uint32_t i = 0; i < functions.count; ++i) {
        ControlFlowGraph* graph = functions.data[i] != nullptr ? functions.data[i]->graph : nullptr;
        if (graph == nullptr) continue;
        for (uint32_t b = 0; b < graph->BlockCount(); ++b) graph->Block(b)->MarkMessageRuns();
    }
    return kStatusOk;
}

CompilerStatus IRProgram::RunPassPipeline(void* /*passContext*/, uint8_t finalAttempt,
                                          uint32_t retryIn, const uint32_t* limits, uint32_t budget,
                                          uint32_t secondLimit, uint32_t thirdLimit,
                                          uint8_t* recompileOut, uint8_t retryOut[4],
                                          uint32_t* registerCountOut,
                                          uint32_t* flagRegisterCountOut, uint32_t* pressureOut,
                                          uint32_t programType, uint32_t sizeValue) {
    static const uint8_t kNoOptions[BackEndProgram::kCompileOptionsSize] = {};
    Pipeline p(this, program != nullptr ? program->GetCompileOptions() : kNoOptions);
    WorkingFlags& w = p.w;
    const BackEndPassTable& t = p.t;
    const uint32_t width = translator->GetDispatchWidth();
    auto capability = [this](uint32_t byte, uint32_t bit) {
        return backendContext != nullptr && backendContext->CapabilityBit(byte, bit);
    };
    const uint8_t byte43 = backendContext != nullptr ? backendContext->capabilities[43] : 0;

    // ---- Set-up: working flags ----
    uint8_t surfaceLayout = 0;
    if (w[kEnableSurfaceMessageLayout]) {
        surfaceLayout = !translator->HasKillInstruction(w.rewriteTier, byte43, 0, limits, budget) ||
                        (byte43 & 2) != 0;
    }
    const uint8_t pressureCheck = w[kEnablePressureCheck] ? w[kEnableMoveForwarding] : 0;
    uint8_t messageRun = w[kMessageRunMarking] ? w[kEnablePressureBoundedPass] : 0;
    const uint8_t payload = (w[kEnablePayloadRegisterPassFirst] || w[kEnablePayloadRegisterPassSecond])
                                ? 1
                                : w[kEnablePayloadRegisterPass];
    const uint8_t lowering = w[kEnableKind42Lowering] ? 1 : payload;
    const bool vec4 = translator->IsVec4Program(w[kEnableOpcodeChainFusion],
                                                w[kEnablePayloadSizeCheck],
                                                w[kEnableRegionAnalysis]);
    const uint8_t vec4Width = vec4 && width == 8;
    if (programType == kProgramFragment && registerLayout != nullptr &&
        registerLayout->FragmentLayoutWord() != 0) {
        w[kEnableUsageMasks] = 0;
    }
    if (vec4 || width < 16) w[kEnableSimdSplit] = 0;
    if ((programType == 3 || programType == 1) && width == 4) w[kElseWithoutFallThrough] = 0;
    memset(retryOut, 0, 4);
    const uint8_t inputPacking =
        translator->QueryHook84(w[kEnableLoopOptimization], retryOut) == 0
            ? w[kEnableShaderInputPacking]
            : 0;

    // Retry bytes of the previous attempt each turn one pass off, and a
    // retried attempt cannot ask again.
    const uint8_t retry[4] = {static_cast<uint8_t>(retryIn), static_cast<uint8_t>(retryIn >> 8),
                              static_cast<uint8_t>(retryIn >> 16),
                              static_cast<uint8_t>(retryIn >> 24)};
    if (retry[0]) w[kEnableCodeMotion] = 0;
    if (retry[1]) w[kEnableLoopOptimization] = 0;
    if (retry[2]) w[kEnablePressureBoundedPass] = 0;
    if (retry[3]) w[kEnablePayloadSizeCheck] = 0;
    if (retry[0] || retry[1] || retry[2] || retry[3]) w[kAllowRecompileRequests] = 0;
    *recompileOut = 0;
    const uint8_t familyFlag = IsKnownCoreFamily(CoreFamily()) && sizeValue > 31;

    // ---- Phase A: per-function graph phases ----
    bool loops = false;
    for (uint32_t i = p.FunctionCount(); i-- > 0 && p.Good();) {
        ControlFlowGraph* g = p.Graph(i);
        if (g == nullptr) continue;
        if (p.Take(g->ComputeDominators()) && p.Take(g->ComputePostDominators()))
            p.Take(g->ResolveForwardJumps());
    }
    for (uint32_t i = 0; i < p.FunctionCount(); ++i) {
        if (p.Graph(i) != nullptr && p.Graph(i)->hasLoops) loops = true;
    }
    if (!loops) w[kEnableLoopOptimization] = 0;

    // ---- Phase B: single-region flag ----
    if (w[kEnableRegionAnalysis] && p.Good()) {
        if (p.FunctionCount() >= 2) {
            singleRegion = 0;
        } else if (p.FunctionCount() == 0 || p.Graph(0) == nullptr) {
            singleRegion = 1;
        } else {
            const CompilerStatus built = p.Graph(0)->BuildRegions();
            singleRegion = !StatusSucceeded(built) || t.isSingleRegion(p.Graph(0));
            if (!StatusSucceeded(built)) p.Take(built);
        }
    }

    // ---- Phase C: single assignment ----
    // The declared registers (the payload, which nothing defines) and the
    // registers laid out or created after them: together they are the
    // register bound, every register the single assignment renames.
    const uint32_t first = registerLayout != nullptr ? registerLayout->FirstRegisterCount() : 0;
    const uint32_t second = registerLayout != nullptr ? registerLayout->SecondRegisterCount() : 0;
    auto third = [this]() {
        return registerLayout != nullptr ? registerLayout->ThirdRegisterCount() : 0;
    };
    const uint32_t registerCount = first + second;
    const bool oneBlock =
        p.FunctionCount() == 1 && p.Graph(0) != nullptr && p.Graph(0)->BlockCount() == 1;
    if (p.Good()) {
        if (oneBlock) {
            // A failed one-block construction ends the compile.
            if (p.Take(t.singleAssignment(this, width, registerCount, 1)) &&
                useDefTable != nullptr) {
                useDefTable->SetEnabled(true);
            }
        } else {
            const uint32_t selectors[10] = {0, 1, 1, 1, 1, first, 0, 1, 0, 0};
            if (p.Take(t.dataFlowAnalysis(this, 0, registerCount, selectors, singleRegion)) &&
                p.Take(t.singleAssignment(this, width, registerCount, 0))) {
                if (useDefTable != nullptr) useDefTable->SetEnabled(true);
                // The phi register counts; a failure ends the compile. The
                // renaming consumed the liveness that later passes read:
                // it is computed again over every register now in use.
                if (p.Take(t.definitionWidening(this, width, 1)) &&
                    p.Take(t.rewriteBlocksUntilStable(this))) {
                    const uint32_t liveness[10] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
                    const uint32_t inUse = registerLayout != nullptr
                                               ? registerLayout->PayloadRegisterLimit()
                                               : registerCount;
                    p.Take(t.dataFlowAnalysis(this, 0, inUse > registerCount ? inUse : registerCount,
                                              liveness, singleRegion));
                }
            }
        }
    }

    // ---- Phase D ----
    p.DeadCode();  // D1
    if (p.Good()) {  // D2
        uint8_t* flags[11] = {&surfaceLayout,
                              &w[kEnableMemoryAccessVariant1],
                              &w[kEnableMoveForwarding],
                              &w[kEnableGlobalPropagationVariant2],
                              &w[kEnableGlobalPropagationVariant3],
                              &w[kEnableMemoryAccessVariant2],
                              &w[kEnableMessageGrouping],
                              &w[kEnableSimdSplit],
                              &w[kEnableCodeMotion],
                              &messageRun,
                              &w[kEnableMultiBlockFlagPass]};
        p.Take(t.featureScan(this, flags));
    }
    if (w[kEnableSurfaceMessagePass] && p.Good()) p.Take(t.surfaceMessage(this, 0));  // D3
    if (w[kEnableUsageMasks] && p.Good() && p.Take(t.usageMask(this))) p.DeadCode();  // D4
    if (inputPacking && p.Good()) p.Take(t.shaderInputPacking(this));                 // D5
    if (!vec4 && p.Good()) p.Take(t.phasedRewrite(this));                             // D6
    if (w[kEnableConversionRewrite] && p.Good()) p.Take(t.conversionRewrite(this, 0));  // D7
    if (w[kEnableOperandFolding]) p.OperandFolding(vec4);
    p.DeadCode();                                                                      // D8
    if (p.FunctionCount() > 1 && p.Good()) p.Take(t.definitionWidening(this, width, 0));  // D9
    const uint8_t small = w[kCombineOnlySmallPrograms] && program != nullptr &&
                          program->GetILInstructionCount() < 50;
    if (w[kEnableInstructionCombining] && p.Good()) {  // D10
        uint32_t changes = 0;
        if (p.Take(t.instructionCombining(this, 0, w[kInstructionCombiningMode], 1, 0, small, 0,
                                          &changes)) &&
            changes != 0 && w[kEnableOperandFolding]) {
            p.OperandFolding(vec4);
        }
    }
    if (w[kEnableMemoryAccessVariant1] && p.Good())  // D11
        p.Take(t.memoryAccess(this, 0, width, limits, 1, 0, 0));
    if (w[kEnableConstantOperandRewrite] && p.Good()) p.Take(t.constantOperandRewrite(this));
    if (w[kEnableInstructionSimplification] && p.Good()) {  // D13
        uint32_t changes = 0, secondCount = 0;
        if (p.Take(t.instructionSimplification(this, &changes, &secondCount)) &&
            w[kEnableOperandFolding]) {
            if (changes != 0) p.OperandFolding(vec4);
            if (secondCount != 0 && w[kEnableOpcodeChainFusion] && p.Good())
                p.Take(t.opcodeChainFusion(this));
        }
    }
    if (payload && p.Good()) p.Take(t.payloadRegister(this));                      // D14
    if (w[kEnableMoveForwarding] && p.Good()) p.Take(t.moveForwarding(this, 0));   // D15
    p.DeadCode();                                                                 // D16
    if (p.Good()) {                                                               // D17
        if (!p.CreateRecords()) {
            p.Take(kStatusOutOfMemory);
        } else if (w[kEnableCopyPropagation] || w[kEnableLoopOptimization] ||
                   w[kEnableCodeMotion]) {
            p.Take(BuildFunctionRecords(&p.records, 0));
        }
    }
    const ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    // The IL's precision marks (kept from family 11 on) ask for the operand
    // format phases and for copies that keep their move types.
    const uint8_t phased = set != nullptr ? set->operandMarks : 0;
    if (w[kEnableCopyPropagation] && p.Good() && p.Take(t.copyPropagation(this, phased, 0)))
        p.DeadCode();  // D18
    if (w[kEnableDefinitionSinking] && p.Good()) p.Take(t.definitionSinking(this, 0));  // D19
    const bool severalBlocks =
        p.FunctionCount() >= 2 || (p.Graph(0) != nullptr && p.Graph(0)->BlockCount() >= 2);
    if (severalBlocks && p.Good()) {  // D20
        t.deadCodeElimination(this);
        p.Take(t.multiBlock(this));
    }
    if (w[kEnableGlobalPropagation] && programType == kProgramCompute && p.Good()) {  // D21
        const auto* compute = static_cast<const BackEndComputeProgram*>(program);
        const ComputeStageProperties* stage =
            compute != nullptr ? compute->GetStageProperties() : nullptr;
        if (stage != nullptr && stage->sizeDeclared)
            workGroupDimension = WorkGroupDimension(stage->sizeX, stage->sizeY, stage->sizeZ, width);
        p.Take(kStatusOk);
    }
    if ((w[kEnableSimdWidthPass] || w[kEnableKind42Lowering] || w.rewriteTier != 0 ||
         w[kElseWithoutFallThrough]) &&
        p.Good()) {
        p.Take(t.programType(this, vec4Width, programType));  // D22
    }
    if (w[kElseWithoutFallThrough] && p.Good()) p.Take(t.loopPass(this));  // D23
    if ((w[kEnableSimdWidthPass] || w[kEnableKind42Lowering] || w.rewriteTier != 0) &&
        p.Good()) {  // D24
        if (w[kEnableSimdWidthPass] && p.FunctionCount() == 1) p.Take(t.simdWidth(this));
        uint32_t changes = 0;
        if (p.Good() && p.Take(t.tieredRewrite(this, w.rewriteTier, &changes)) && changes != 0)
            w[kEnableMoveForwarding] = p.o[kEnableMoveForwarding];
    }
    if (surfaceLayout && capability(35, 2) && p.Good())  // D25
        p.Take(t.surfaceMessageLayout(this));
    if (lowering && p.Good()) {  // D26
        uint8_t changed = 0;
        if (p.Take(t.kind42Lowering(this, &changed)) && changed) {
            for (uint32_t i = p.FunctionCount(); i-- > 0 && p.Good();) {
                ControlFlowGraph* g = p.Graph(i);
                if (g == nullptr) continue;
                if (!p.Take(g->RebuildBlocks(useDefTable))) break;
                g->ClearDominance();
                if (p.Take(g->ComputeDominators()) && p.Take(g->ComputePostDominators()) &&
                    p.Take(g->ResolveForwardJumps()) && w[kEnableRegionAnalysis] && singleRegion) {
                    p.Take(g->RebuildRegions());
                }
            }
            p.DeadCode();
            if ((w[kEnableLoopOptimization] || w[kEnableCodeMotion]) && p.Good()) {
                p.ReleaseRecords();
                p.Take(BuildFunctionRecords(&p.records, 0));
            }
        }
    }
    if (w[kEnableInstructionCombining] && p.Good()) {  // D27
        uint32_t changes = 0;
        if (p.Take(t.instructionCombining(this, 1, w[kInstructionCombiningMode], 1, 1, small, 1,
                                          &changes)) &&
            changes != 0 && w[kEnableOperandFolding]) {
            p.OperandFolding(vec4);
        }
    }
    if (w[kEnableMultiBlockFlagPass] && p.Good()) p.Take(t.multiBlockFlag(this));  // D28
    if (w[kEnableGlobalPropagationVariant1] && w[kEnableGlobalPropagation] &&
        workGroupDimension != 4 && p.Good()) {  // D29
        p.Take(t.globalPropagation(this, 1, workGroupDimension, 1, programType));
    }
    if (w[kEnableGlobalPropagationVariant2] && p.Good())  // D30
        p.Take(t.globalPropagation(this, 0, workGroupDimension, 1, programType));
    if (w[kEnableGlobalPropagationVariant3] && p.Good())  // D31
        p.Take(t.globalPropagation(this, 0, workGroupDimension, 0, programType));
    p.DeadCode();  // D32
    if (w[kEnableInstructionLowering] && p.Good()) {  // D33
        uint32_t changes = 0;
        if (p.Take(t.instructionLowering(this, &changes)) && changes != 0)
            w[kEnableMoveForwarding] = p.o[kEnableMoveForwarding];
    }
    auto memoryAccess = [&](uint32_t variant, uint8_t a, uint8_t b, uint8_t c) {
        const uint32_t before = first + third();
        if (p.Take(t.memoryAccess(this, variant, width, limits, a, b, c)) &&
            (registerLayout != nullptr ? registerLayout->FirstRegisterCount() : 0) + third() !=
                before) {
            p.DeadCode();
        }
    };
    if (w[kEnableMemoryAccessVariant2] && p.Good()) memoryAccess(1, 0, 1, 0);  // D34
    if (w[kEnableMemoryAccessVariant3] && capability(35, 5) && (width == 8 || width == 16) &&
        p.Good()) {
        memoryAccess(2, 0, 0, 1);  // D35
    }
    if (w[kEnableMoveForwarding] && p.Good()) p.Take(t.moveForwarding(this, 1));  // D36
    if (w[kEnableMessageGrouping] && p.Good()) {                                 // D37
        p.DeadCode();
        if (p.Good()) p.Take(t.messageGrouping(this));
    }
    p.DeadCode();                                                        // D38
    if (w[kEnableSimdSplit] && p.Good()) p.Take(t.simdSplit(this));      // D39
    if (w[kEnableSurfaceMessagePass] && p.Good()) p.Take(t.surfaceMessage(this, 1));  // D40
    if (pressureCheck && p.Good()) {  // D41
        uint32_t measure = 0, unused = 0;
        if (p.Take(t.registerPressure(this, &measure, &unused)) && measure < budget - 10) {
            WordArrayWithList a, b, c;
            BitSet set;
            uint8_t changed = 0;
            if (p.Take(RunSpareRegisterPass(&a, &b, &set, &c,
                                            program != nullptr ? program->GetPipelineValue() : 0,
                                            0, &changed)) &&
                changed && w[kEnableMoveForwarding]) {
                p.Take(t.moveForwarding(this, 2));
            }
        }
    }
    bool anyLoop = false;
    for (uint32_t i = 0; i < p.FunctionCount(); ++i)
        anyLoop = anyLoop || (p.Graph(i) != nullptr && p.Graph(i)->hasLoops);
    const bool straightLine = singleRegion && p.FunctionCount() == 1 && p.Graph(0) != nullptr &&
                              t.isSingleRegion(p.Graph(0)) && t.firstRegionMarked(p.Graph(0)) &&
                              !anyLoop;  // D42
    const uint32_t selectors2[10] = {0, 1, 1, 1, 0, 0, 0, 1, 0, 1};
    const uint32_t registerCount2 = first + third();
    if (!straightLine && p.Good() &&
        p.Take(t.dataFlowAnalysis(this, 1, registerCount2, selectors2, singleRegion))) {
        p.DeadCode();  // D43
    }
    uint32_t p1 = 0, p2 = 0;
    if (p.Good() && p.Take(t.registerPressure(this, &p1, &p2)) && p1 > budget)  // D44
        *recompileOut = 1;

    // ---- Phase E: an optional attempt over budget gives up ----
    if (!finalAttempt && *recompileOut) {
        p.ReleaseRecords();
        return p.last;
    }
    if (!p.Good()) return p.last;

    // ---- Phase F ----
    const uint8_t allow = w[kAllowRecompileRequests];
    bool reprocess = false;
    if (w[kEnableCodeMotion] && p.Good()) {  // F1
        uint8_t flag = 0;
        uint32_t count = 0;
        if (p.Take(t.codeMotion(this, p.records.data, &flag, &count))) {
            if (flag) reprocess = true;
            if (count > 0 && allow) retryOut[0] = 1;
        }
    }
    if (w[kEnableLoopOptimization] && !*recompileOut && p.Good()) {  // F2
        uint8_t changed = 0;
        if (p.Take(t.loopOptimization(this, budget, p.records.data, &changed)) && changed) {
            reprocess = true;
            if (allow) retryOut[1] = 1;
        }
    }
    if (reprocess && p.Good()) {  // F3
        if (p.Take(t.dataFlowAnalysis(this, 2, registerCount2, selectors2, singleRegion))) {
            p.DeadCode();
            if ((retryOut[0] || retryOut[1]) && p.Good()) {
                const uint32_t oldPeak = p1;
                if (p.Take(t.registerPressure(this, &p1, &p2)) && p1 < oldPeak)
                    retryOut[0] = retryOut[1] = 0;
            }
        }
    }
    if (w[kEnablePressureBoundedPass] && !*recompileOut && p.Good()) {  // F4
        uint32_t changes = 0;
        if (p.Take(t.pressureBounded(this, messageRun, secondLimit * 75 / 100, &changes)) &&
            changes != 0 && allow) {
            retryOut[2] = 1;
        }
    }
    if (w[kEnableDefinitionSinking] && p.Good()) p.Take(t.definitionSinking(this, 1));  // F5
    p.ReleaseRecords();                                                                 // F6
    if (w[kEnableConversionRewrite] && p.Good()) p.Take(t.conversionRewrite(this, 1));  // F7
    if (phased && p.Good()) p.Take(RunPhasedRewrite());                                 // F8
    if (w[kEnableCopyPropagation] && !vec4 && p.Good()) p.Take(t.copyPropagation(this, 0, 1));
    if (w[kEnableBlockLocalPass] && p.Good()) p.Take(t.blockLocal(this));             // F10
    if (w[kEnableSurfaceMessagePass] && p.Good()) p.Take(t.surfaceMessage(this, 2));  // F11
    if (useDefTable != nullptr) useDefTable->SetEnabled(false);                       // F12
    uint8_t sizeRecompile = 0;
    if (w[kEnablePayloadSizeCheck] && p.Good()) {  // F13
        uint8_t request = 0;
        if (p.Take(t.payloadSizeCheck(this, limits, &request, &sizeRecompile)) && request && allow)
            retryOut[3] = 1;
    }
    if (!p.Good()) return p.last;
    const uint8_t spill =
        (retryOut[0] || retryOut[1] || retryOut[2] || retryOut[3]) ? 0 : finalAttempt;  // F14
    const RegisterAllocatorArguments arguments{limits,           spill,
                                               programType,      budget,
                                               secondLimit,      thirdLimit,
                                               familyFlag,       w[kElseWithoutFallThrough],
                                               registerCountOut, flagRegisterCountOut,
                                               pressureOut};
    if (straightLine && p2 < (budget >> 1)) {  // F15
        p.Take(t.intervalAllocator(this, arguments, recompileOut));
    } else {
        p.Take(t.generalAllocator(this, arguments, recompileOut));
    }
    if (sizeRecompile) *recompileOut = 1;                            // F16
    if (messageRun && p.Good()) p.Take(MarkMessageRuns());            // F17
    return p.last;
}
