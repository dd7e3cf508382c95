#include "tests/compiler/backend/real_compiles.h"

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/compute_compile_driver.h"
#include "compiler/backend/vertex_compile_driver.h"
#include "compiler/il/il_operand.h"

namespace driver_test {

CompileDriver* CompileVertexSteps(TestDevice& device, uint32_t inputs, uint32_t outputs,
                                  const std::vector<ILStep>& steps, uint32_t* status) {
    BackEndVertexProgram* program = device.NewVertex();
    for (uint32_t i = 0; i < inputs; ++i) program->DeclareInput(i, 0, 0xF);
    for (uint32_t o = 0; o < outputs; ++o) program->DeclareOutput(o, 0, 0, 0xF);
    for (const ILStep& step : steps)
        if (step.destination.type == kILRegTemporary)
            program->DeclareTemporary(step.destination.index);
    AppendSteps(program, steps);
    CompileDriver* driver = nullptr;
    *status = RunOptimizer(program);
    if ((*status & 1) == 0) return nullptr;
    VertexDriverKey key{};
    *status = CreateVertexCompileDriver9(device.Context(), program, device.Limits(), &key, &driver,
                                         device.Platform());
    return driver;
}

CompileDriver* CompileVertexMove(TestDevice& device, uint32_t* status) {
    return CompileVertexSteps(device, 1, 1,
                              {{1, {kILRegOutput, 0, 0xF}, {{kILRegInput, 0, kILIdentitySwizzle}}}},
                              status);
}

CompileDriver* CompileEmptyCompute(TestDevice& device, uint32_t* status) {
    return CompileComputeSteps(device, {}, status);
}

CompileDriver* CompileComputeSteps(TestDevice& device, const std::vector<ILStep>& steps,
                                   uint32_t* status) {
    BackEndComputeProgram* program = device.NewCompute();
    program->SetWorkGroupSize(64, 1, 1);
    AppendSteps(program, steps);
    CompileDriver* driver = nullptr;
    *status = RunOptimizer(program);
    if ((*status & 1) == 0) return nullptr;
    uint8_t key[1] = {};
    *status = CreateComputeCompileDriver(device.Context(), device.Limits(), program, key, &driver,
                                         device.Platform());
    return driver;
}

}  // namespace driver_test
