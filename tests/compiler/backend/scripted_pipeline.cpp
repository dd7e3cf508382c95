#include "tests/compiler/backend/scripted_pipeline.h"

#include "compiler/backend/ir_program.h"

namespace driver_test {

std::vector<PipelineAnswer>& Script() {
    static std::vector<PipelineAnswer> script;
    return script;
}

std::vector<PipelineRun>& Runs() {
    static std::vector<PipelineRun> runs;
    return runs;
}

namespace {

PipelineAnswer Current() {
    const size_t i = Runs().size();
    return i < Script().size() ? Script()[i] : PipelineAnswer{};
}

CompilerStatus SizeCheck(IRProgram*, const uint32_t*, uint8_t* request, uint8_t* recompile) {
    *request = Current().askRetry;
    *recompile = 0;
    return kStatusOk;
}

CompilerStatus Allocate(IRProgram* ir, const RegisterAllocatorArguments& a, uint8_t* recompile) {
    const PipelineAnswer answer = Current();
    Runs().push_back(
        {a.programType, ir->translator->GetDispatchWidth(), a.spill, a.budget, a.secondLimit});
    if (a.registerCount != nullptr) *a.registerCount = answer.registers;
    if (a.pressure != nullptr) *a.pressure = answer.pressure;
    *recompile = answer.overBudget;
    return kStatusOk;
}

BackEndPassTable Build() {
    BackEndPassTable t = StandInPassTable();
    t.payloadSizeCheck = SizeCheck;
    t.generalAllocator = Allocate;
    t.intervalAllocator = Allocate;
    return t;
}

}  // namespace

const BackEndPassTable* ScriptedPassTable() {
    static const BackEndPassTable table = Build();
    return &table;
}

ILTranslator* CreateEmptyTranslator(BackendContext* context, uint32_t width, RegisterLayout* layout,
                                    CompilerPlatformRecord platform) {
    ILTranslator* translator = new ILTranslator(context, width, layout, platform);
    translator->referenceCount = 1;
    return translator;
}

}  // namespace driver_test
