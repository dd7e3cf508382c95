#include "compiler/backend/pass_table.h"

#include <initializer_list>

#include "compiler/backend/ir_program.h"

namespace {

PassRecorder* RecorderOf(IRProgram* ir) { return ir != nullptr ? ir->passRecorder : nullptr; }

PassRecorder* RecorderOf(ControlFlowGraph* graph) {
    return graph != nullptr && graph->function != nullptr ? RecorderOf(graph->function->program)
                                                          : nullptr;
}

template <typename Owner>
CompilerStatus Note(Owner* owner, const char* pass, std::initializer_list<uint32_t> arguments) {
    PassRecorder* recorder = RecorderOf(owner);
    if (recorder == nullptr) return kStatusOk;
    recorder->Record(pass, arguments.begin(), static_cast<uint32_t>(arguments.size()));
    return recorder->Status(pass);
}

uint32_t Result(IRProgram* ir, const char* pass, uint32_t i) {
    PassRecorder* recorder = RecorderOf(ir);
    return recorder != nullptr ? recorder->Result(pass, i) : 0;
}

template <typename T>
void Give(IRProgram* ir, const char* pass, uint32_t i, T* out) {
    *out = static_cast<T>(Result(ir, pass, i));
}

CompilerStatus Allocator(IRProgram* ir, const char* name, const RegisterAllocatorArguments& a,
                         uint8_t* recompile) {
    const CompilerStatus s = Note(ir, name,
                                  {a.spill, 1, a.programType, a.budget, a.secondLimit, a.thirdLimit,
                                   a.familyFlag, a.elseWithoutFallThrough});
    if (Result(ir, name, 0) != 0) *recompile = 1;
    // Results 1 to 3: the register count, flag register count and pressure.
    if (a.registerCount != nullptr) Give(ir, name, 1, a.registerCount);
    if (a.flagRegisterCount != nullptr) Give(ir, name, 2, a.flagRegisterCount);
    if (a.pressure != nullptr) Give(ir, name, 3, a.pressure);
    return s;
}

#define STAND_IN(name, ...) \
    [](IRProgram* ir) -> CompilerStatus { return Note(ir, name, {__VA_ARGS__}); }

const BackEndPassTable kStandIns = {
    [](IRProgram* ir, uint32_t mode, uint32_t count, const uint32_t s[10], uint8_t single) {
        return Note(ir, "DataFlowAnalysisPass",
                    {mode, count, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9],
                     single});
    },
    [](IRProgram* ir, uint32_t width, uint32_t count, uint8_t single) {
        return Note(ir, "SingleAssignmentPass", {width, count, single});
    },
    [](IRProgram* ir, uint8_t direction, uint32_t dimension, uint8_t flag, uint32_t type) {
        return Note(ir, "GlobalPropagationPass", {direction, dimension, flag, type});
    },
    [](IRProgram* ir, uint32_t* changes, uint32_t* second) {
        const CompilerStatus s = Note(ir, "InstructionSimplificationPass", {});
        Give(ir, "InstructionSimplificationPass", 0, changes);
        Give(ir, "InstructionSimplificationPass", 1, second);
        return s;
    },
    [](IRProgram* ir, void**, uint8_t* flag, uint32_t* count) {
        const CompilerStatus s = Note(ir, "CodeMotionPass", {});
        Give(ir, "CodeMotionPass", 0, flag);
        Give(ir, "CodeMotionPass", 1, count);
        return s;
    },
    [](IRProgram* ir, uint32_t budget, void**, uint8_t* changed) {
        const CompilerStatus s = Note(ir, "LoopOptimizationPass", {budget});
        Give(ir, "LoopOptimizationPass", 0, changed);
        return s;
    },
    [](IRProgram* ir, uint32_t variant, uint32_t width, const uint32_t*, uint8_t a, uint8_t b,
       uint8_t c) { return Note(ir, "MemoryAccessPass", {variant, width, a, b, c}); },
    [](IRProgram* ir, uint8_t* changed) {
        const CompilerStatus s = Note(ir, "Kind42LoweringPass", {});
        Give(ir, "Kind42LoweringPass", 0, changed);
        return s;
    },
    [](IRProgram* ir, uint32_t tier, uint32_t* changes) {
        if (tier > 5) return kStatusFailed;
        const CompilerStatus s = Note(ir, "TieredRewritePass", {tier});
        Give(ir, "TieredRewritePass", 0, changes);
        return s;
    },
    [](IRProgram* ir, uint8_t vec4Width, uint32_t type) {
        return Note(ir, "ProgramTypePass", {vec4Width, type});
    },
    STAND_IN("PayloadRegisterPass"),
    STAND_IN("UsageMaskPass"),
    [](IRProgram* ir, WordArrayWithList*, WordArrayWithList*, BitSet*, WordArrayWithList*,
       int32_t value, uint32_t* changes) {
        const CompilerStatus s = Note(ir, "SpareRegisterPass", {static_cast<uint32_t>(value)});
        Give(ir, "SpareRegisterPass", 0, changes);
        return s;
    },
    STAND_IN("BlockLocalPass"),
    STAND_IN("MultiBlockFlagPass"),
    STAND_IN("OpcodeChainFusionPass"),
    STAND_IN("RewriteBlocksUntilStable"),

    STAND_IN("DeadCodeEliminationPass"),
    [](IRProgram* ir, uint32_t mode) { return Note(ir, "MoveForwardingPass", {mode}); },
    [](IRProgram* ir, uint32_t mode) { return Note(ir, "DefinitionSinkingPass", {mode}); },
    [](IRProgram* ir, uint32_t createMode, uint8_t combining, uint32_t one, uint32_t mode,
       uint8_t small, uint32_t mode2, uint32_t* changes) {
        const CompilerStatus s = Note(ir, "InstructionCombiningPass",
                                      {createMode, combining, one, mode, small, mode2});
        Give(ir, "InstructionCombiningPass", 0, changes);
        return s;
    },
    [](IRProgram* ir, uint32_t* changes) {
        const CompilerStatus s = Note(ir, "InstructionLoweringPass", {});
        Give(ir, "InstructionLoweringPass", 0, changes);
        return s;
    },
    [](IRProgram* ir, uint8_t byte, uint32_t mode) {
        return Note(ir, "CopyPropagationPass", {byte, mode});
    },
    [](IRProgram* ir, uint32_t mode) { return Note(ir, "ConversionRewritePass", {mode}); },
    STAND_IN("ConstantOperandRewritePass"),
    STAND_IN("LoopPass"),
    STAND_IN("MultiBlockPass"),
    STAND_IN("ShaderInputPackingPass"),
    STAND_IN("SimdSplitPass"),
    STAND_IN("SimdWidthPass"),
    STAND_IN("SurfaceMessageLayoutPass"),
    [](IRProgram* ir, uint32_t width, uint8_t flag) {
        return Note(ir, "DefinitionWideningPass", {width, flag});
    },
    [](IRProgram* ir, uint8_t vec4) { return Note(ir, "OperandFoldingPass", {vec4}); },
    [](IRProgram* ir, uint32_t mode) { return Note(ir, "SurfaceMessagePass", {mode}); },
    STAND_IN("MessageGroupingPass"),
    STAND_IN("PhasedRewritePass"),
    STAND_IN("PhasedRewritePass.phases"),
    [](IRProgram* ir, uint8_t messageRun, uint32_t limit, uint32_t* changes) {
        const CompilerStatus s = Note(ir, "PressureBoundedPass", {messageRun, limit});
        Give(ir, "PressureBoundedPass", 0, changes);
        return s;
    },
    [](IRProgram* ir, uint32_t* first, uint32_t* second) {
        const CompilerStatus s = Note(ir, "RegisterPressurePass", {});
        Give(ir, "RegisterPressurePass", 0, first);
        Give(ir, "RegisterPressurePass", 1, second);
        return s;
    },
    [](IRProgram* ir, const uint32_t*, uint8_t* request, uint8_t* recompile) {
        const CompilerStatus s = Note(ir, "PayloadSizeCheckPass", {});
        Give(ir, "PayloadSizeCheckPass", 0, request);
        Give(ir, "PayloadSizeCheckPass", 1, recompile);
        return s;
    },
    [](IRProgram* ir, uint8_t* flags[11]) {
        const CompilerStatus s = Note(ir, "FeatureScanPass", {});
        // A recorder may say which flags have nothing to do (bit i clears
        // flag i).
        const uint32_t clear = Result(ir, "FeatureScanPass", 0);
        for (uint32_t i = 0; i < 11; ++i) {
            if ((clear >> i) & 1) *flags[i] = 0;
        }
        return s;
    },
    // A record of one function for the passes that need it; the stand-in
    // record is the function itself (nothing to release).
    [](IRFunction* function, BackEndProgram*, void** out) {
        *out = function;
        return kStatusOk;
    },
    [](void** holder) { *holder = nullptr; },
    [](void*, uint32_t, uint32_t) {},
    [](ControlFlowGraph* graph) { return Note(graph, "BuildRegions", {}); },
    [](ControlFlowGraph* graph) { return Note(graph, "RebuildRegions", {}); },
    [](ControlFlowGraph* graph) {
        PassRecorder* r = RecorderOf(graph);
        return r == nullptr || r->Result("Regions", 0) == 0;
    },
    [](ControlFlowGraph* graph) {
        PassRecorder* r = RecorderOf(graph);
        return r == nullptr || r->Result("Regions", 1) == 0;
    },
    [](ControlFlowGraph*) { return kStatusOk; },

    [](IRProgram* ir, const RegisterAllocatorArguments& a, uint8_t* recompile) {
        return Allocator(ir, "GeneralRegisterAllocator", a, recompile);
    },
    [](IRProgram* ir, const RegisterAllocatorArguments& a, uint8_t* recompile) {
        return Allocator(ir, "IntervalRegisterAllocator", a, recompile);
    },
};

#undef STAND_IN

}  // namespace

const BackEndPassTable& StandInPassTable() { return kStandIns; }
