// The driver: fills the program's option record, then runs the IL steps in
// their fixed order, each behind its gate, stopping at the first failure.
#include <cstring>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/device_limits.h"
#include "compiler/ilopt/double_precision_lowering.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ilopt/indexed_declaration_trimming.h"
#include "compiler/ilopt/narrow_integer_lowering.h"
#include "compiler/ilopt/nesting_scope_walker.h"

namespace {

// Local copies of the option bytes and words that one run prunes.
struct RunGates {
    explicit RunGates(const IlOptionRecord& record) {
        memcpy(bytes, record.enables, sizeof bytes);
        unrollSizeLimit = static_cast<uint32_t>(record.integers[0]);
        promotionLimit = static_cast<uint32_t>(record.integers[1]);
        unrollFactor = static_cast<uint32_t>(record.integers[2]);
        shortIfLimit = record.integers[3];
    }
    uint8_t& At(uint32_t i) { return bytes[i]; }

    uint8_t bytes[IlOptionRecord::kEnables] = {};
    uint32_t unrollSizeLimit = 0;
    uint32_t promotionLimit = 0;
    uint32_t unrollFactor = 0;
    int32_t shortIfLimit = 0;
    uint8_t conditionalCallGate = 1;
    uint8_t subroutineGate = 1;
    uint8_t callGate = 1;
};

enum OptionByte : uint32_t {
    kScalarizeIndexedTemporaries = 1,
    kUnrollLoops = 3,
    kFoldPeepholePatterns = 4,
    kEliminateDeadBranches = 5,
    kLowerSwitchesToIfs = 6,
    kFragmentKernelFlag = 7,
    kLowerSwitchBlocks = 8,
    kInlineCalls = 10,
    kPromoteConstantBufferReads = 11,
    kLowerNarrowIntegers = 12,
    kPlaceIndexedTemporaries = 13,
    kPropagateConstants = 14,
    kFoldImmediates = 15,
    kLowerTaggedRecordWrites = 16,
    kLowerShaderExtensionCalls = 17,
    kShaderExtensionArgument = 18,
    kMarkOrderedMemoryAccesses = 19,
    kRunLateHook = 20,
    kRemoveDeadOutputWrites = 21,
    kForwardConstantBufferLoads = 22,
};

}  // namespace

CompilerStatus ILOptimizerCommon::Run(BackEndProgram* program) {
    ILRegisterFileSet* set = program->GetRegisterFileSet();
    if (set == nullptr) return kStatusFailed;
    if (set->declarationsFinished) return kStatusOk;
    // A failed run leaves the program partly rewritten: later runs answer
    // with that failure instead of working on it again.
    if (!StatusSucceeded(program->GetILOptimizerFailure())) return program->GetILOptimizerFailure();
    if (program->IsILEmpty()) return kStatusOk;

    const BackendContext* context = GetBackendContext();
    const bool capability45 = context != nullptr && context->CapabilityBit(45, 1);
    IlOptionRecord* options = program->GetILOptimizationOptions();
    SetDefaultIlOptions(static_cast<int32_t>(CoreFamily()), static_cast<uint32_t>(clientMode),
                        static_cast<uint32_t>(program->GetProgramType()),
                        static_cast<uint32_t>(program->GetCompileVariant()), capability45,
                        program->GetOptionOverrides(), options);
    RunGates g(*options);
    uint8_t changed = 0;
    CompilerStatus status = kStatusOk;
    auto ok = [&] { return StatusSucceeded(status); };
    const int32_t type = program->GetProgramType();

    if (ok() && program->GetProgramMode() != 0) status = AssignMissingInstructionIds(program);
    if (ok() && program->GetProgramMode() != 0 && clientMode == 3)
        status = program->InsertModeMarkers();
    if (ok()) status = PrepareProgram(program);
    if (ok() && CoreFamily() <= 10) status = program->ClearILOperandMarks();
    if (ok() && set->usesDoubleConversions) {
        DoublePrecisionLowering* lowering = nullptr;
        status = DoublePrecisionLowering::Create(this, program, &lowering);
        if (ok()) status = lowering->Run();
        DoublePrecisionLowering::Release(&lowering);
    }
    if (ok() && g.At(kLowerNarrowIntegers)) {
        NarrowIntegerLowering* lowering = nullptr;
        status = NarrowIntegerLowering::Create(this, program, &lowering);
        if (ok()) status = lowering->Run();
        NarrowIntegerLowering::Release(&lowering);
    }
    if (ok()) status = BuildCodeUnits(program);
    if (ok()) status = BuildCallGraph(program);
    if (ok() && g.At(kRemoveDeadOutputWrites)) {
        status = RemoveDeadOutputWrites(program);
        if (ok()) TrimUnwrittenOutputComponents(program);
    }
    if (ok()) {
        const ILStepGates gates{&g.conditionalCallGate,        &g.subroutineGate,
                                &g.callGate,                   &g.At(kUnrollLoops),
                                &g.shortIfLimit,               &g.At(kLowerSwitchBlocks),
                                &g.At(kLowerSwitchesToIfs),    &g.At(kInlineCalls),
                                &g.At(kEliminateDeadBranches), &g.At(kPropagateConstants)};
        status = PruneStepGates(program, gates);
    }
    if (ok() && type == kProgramFragment) set->fragmentKernelFlag = g.At(kFragmentKernelFlag);
    if (ok() && g.conditionalCallGate) status = ExpandConditionalCalls(program);
    if (ok() && g.subroutineGate) status = LowerEarlyReturns(program);
    if (ok() && g.callGate) status = LimitCallDepth(program);
    if (ok() && g.callGate) status = ResolveInterfaceCalls(program);
    if (ok() && g.At(kInlineCalls)) status = InlineCalls(program, 512, 4);
    if (ok() && g.At(kInlineCalls)) status = BuildCallGraph(program);
    if (ok() && g.At(kFoldPeepholePatterns)) status = FoldPeepholePatterns(program);
    if (ok() && g.At(kForwardConstantBufferLoads)) status = ForwardConstantBufferLoads(program);
    if (ok() && g.At(kPropagateConstants))
        status = PropagateConstants(program, g.At(kFoldImmediates), &changed);
    auto unroll = [&] {
        const uint32_t deviceLimit = deviceLimits != nullptr ? (*deviceLimits)[64] : 0;
        status = UnrollLoops(program, g.unrollSizeLimit, deviceLimit, g.At(kPropagateConstants),
                             g.At(kFoldImmediates), g.unrollFactor, &changed);
        if (ok() && g.At(kPropagateConstants) && changed)
            status = PropagateConstants(program, g.At(kFoldImmediates), &changed);
    };
    if (ok() && g.At(kUnrollLoops)) unroll();
    if (ok() && g.At(kLowerShaderExtensionCalls))
        status = LowerShaderExtensionCalls(program, g.At(kShaderExtensionArgument));
    if (ok() && g.At(kMarkOrderedMemoryAccesses) && type == kProgramFragment)
        status = MarkOrderedMemoryAccesses(program);
    if (ok() && g.At(kScalarizeIndexedTemporaries)) status = ScalarizeIndexedTemporaries(program);
    if (ok()) status = TrimIndexedDeclarations(this, program);
    if (ok() && g.At(kPlaceIndexedTemporaries)) status = PlaceIndexedTemporaries(program);

    NestingScopeWalker* walker = nullptr;
    if (ok() && g.At(kEliminateDeadBranches)) {
        status = CreateNestingScopeWalker(&walker);
        do {
            changed = 0;
            if (ok()) status = EliminateDeadBranches(program, walker, &changed);
            if (ok() && g.At(kPropagateConstants)) {
                if (!changed) break;
                status = PropagateConstants(program, g.At(kFoldImmediates), &changed);
            }
        } while (changed);
    }
    if (ok() && g.At(kLowerSwitchesToIfs)) status = LowerSwitchesToIfs(program, walker);
    if (g.At(kEliminateDeadBranches)) {
        if (ok()) status = EliminateDeadBranches(program, walker, &changed);
        ReleaseNestingScopeWalker(&walker);
    }
    if (ok() && g.shortIfLimit != 0) status = PredicateShortIfBlocks(program, g.shortIfLimit);
    if (ok() && g.At(kLowerSwitchBlocks)) status = LowerSwitchBlocks(program);
    if (ok() && g.At(kLowerTaggedRecordWrites)) status = LowerTaggedRecordWrites(program);
    if (ok() && g.At(kPropagateConstants))
        status = PropagateConstants(program, g.At(kFoldImmediates), &changed);
    if (ok() && g.At(kUnrollLoops)) unroll();
    const uint32_t budget = GetPromotionRegisterBudget(program);
    if (ok() && g.At(kPromoteConstantBufferReads)) {
        const ILIndexSet* buffers = program->GetRegisterType6Table();
        if (buffers != nullptr && buffers->GetCount() != 0) {
            const uint32_t twice = 2 * g.promotionLimit;
            status = PromoteConstantBufferReads(program, twice < budget ? twice : budget);
        }
        const ILIndexSet* registers = program->GetRegisterType7Table();
        if (registers != nullptr) program->SetConstantRegisterCount(registers->NextIndex(0));
    }
    if (ok() && g.At(kRunLateHook)) status = RunLateHook(program);
    if (ok()) status = FinishProgram(program);
    if (!ok()) program->SetILOptimizerFailure(status);
    return status;
}
