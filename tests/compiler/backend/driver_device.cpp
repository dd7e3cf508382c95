#include "tests/compiler/backend/driver_device.h"

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/device_limits.h"
#include "tests/compiler/backend/backend_test_support.h"

namespace driver_test {

TestDevice::TestDevice(uint32_t family, int32_t clientMode) {
    platform = new BackEndPlatformRecord();
    platform->coreFamily = family;
    platform->platform = backend_test::DefaultProductOf(family);
    ResourceLayoutRow rows[ILOptimizer::kProgramTypes];
    for (ResourceLayoutRow& row : rows) row = DefaultResourceLayoutRow();
    const uint8_t bytes[3] = {};
    CreateILOptimizer(clientMode, *platform, bytes, rows, 0, &optimizer);
}

TestDevice::~TestDevice() {
    for (BackEndFragmentProgram*& p : fragments) ReleaseBackEndFragmentProgram(&p);
    for (BackEndVertexProgram*& p : vertices) ReleaseBackEndVertexProgram(&p);
    for (BackEndComputeProgram*& p : computes) ReleaseBackEndComputeProgram(&p);
    ReleaseILOptimizer(&optimizer);
    delete platform;
}

const BackendContext* TestDevice::Context() const { return optimizer->GetBackendContext(); }
const BackEndPlatformRecord& TestDevice::Platform() const { return *platform; }
const uint32_t* TestDevice::Limits() const { return optimizer->GetDeviceLimits()->StagePart(); }

void TestDevice::SetCapability(uint32_t byte, uint32_t bit) {
    optimizer->GetBackendContext()->capabilities[byte] |= static_cast<uint8_t>(1u << bit);
}

void TestDevice::ClearCapability(uint32_t byte, uint32_t bit) {
    optimizer->GetBackendContext()->capabilities[byte] &= static_cast<uint8_t>(~(1u << bit));
}

void TestDevice::SetRowWord(uint32_t programType, uint32_t word, uint32_t value) {
    const_cast<ResourceLayoutRow*>(optimizer->GetStageResourceLayouts())[programType].words[word] =
        value;
}

void TestDevice::InstallPasses(const BackEndPassTable* table) {
    optimizer->GetBackendContext()->passTable = table;
}

const BackEndPassTable* TestDevice::InstalledPasses() const {
    return optimizer->GetBackendContext()->passTable;
}

BackEndFragmentProgram* TestDevice::NewFragment() {
    for (BackEndFragmentProgram*& p : fragments)
        if (p == nullptr) {
            CreateBackEndFragmentProgram(optimizer, 3, &p);
            return p;
        }
    return nullptr;
}

BackEndVertexProgram* TestDevice::NewVertex() {
    for (BackEndVertexProgram*& p : vertices)
        if (p == nullptr) {
            CreateBackEndVertexProgram(optimizer, 3, &p);
            return p;
        }
    return nullptr;
}

void AppendOutputMove(BackEndProgram* program) {
    backend_test::InsertMove(program, backend_test::Destination(kILRegOutput, 0),
                             backend_test::Source(kILRegInput, 0));
}

uint32_t RunOptimizer(BackEndProgram* program) { return program->GetParent()->Run(program); }

BackEndComputeProgram* TestDevice::NewCompute() {
    for (BackEndComputeProgram*& p : computes)
        if (p == nullptr) {
            CreateBackEndComputeProgram(optimizer, 3, &p);
            return p;
        }
    return nullptr;
}

}  // namespace driver_test
