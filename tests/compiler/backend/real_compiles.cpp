#include "tests/compiler/backend/real_compiles.h"

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/compute_compile_driver.h"
#include "compiler/backend/vertex_compile_driver.h"

namespace driver_test {

CompileDriver* CompileVertexMove(TestDevice& device, uint32_t* status) {
    BackEndVertexProgram* program = device.NewVertex();
    program->DeclareInput(0, 0, 0xF);
    program->DeclareOutput(0, 0, 0, 0xF);
    AppendOutputMove(program);
    CompileDriver* driver = nullptr;
    *status = RunOptimizer(program);
    if ((*status & 1) == 0) return nullptr;
    VertexDriverKey key{};
    *status = CreateVertexCompileDriver9(device.Context(), program, device.Limits(), &key, &driver,
                                         device.Platform());
    return driver;
}

CompileDriver* CompileEmptyCompute(TestDevice& device, uint32_t* status) {
    BackEndComputeProgram* program = device.NewCompute();
    program->SetWorkGroupSize(64, 1, 1);
    CompileDriver* driver = nullptr;
    *status = RunOptimizer(program);
    if ((*status & 1) == 0) return nullptr;
    uint8_t key[1] = {};
    *status = CreateComputeCompileDriver(device.Context(), device.Limits(), program, key, &driver,
                                         device.Platform());
    return driver;
}

}  // namespace driver_test
