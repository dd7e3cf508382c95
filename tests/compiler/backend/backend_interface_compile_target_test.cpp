// Variant compiles of real programs: the compile target stores the variant's
// program word and input masks, answers the constant-block facts and runs
// the type's compile entry; the container's geometry flags and instruction
// flag reach the program; family-9 texture state re-emits a clone's IL.
#include <gtest/gtest.h>

#include <cstring>

#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/back_end_shader.h"
#include "compiler/backend/program_build_target.h"
#include "compiler/backend/shader_container.h"
#include "compiler/backend/variant_compile.h"
#include "compiler/il/il_instruction.h"
#include "tests/compiler/backend/backend_test_support.h"

namespace backend_interface_compile_target_test {

namespace {

using backend_test::CannedDriver;
using backend_test::Device;

ShaderContainer* Make(uint32_t (*create)(int32_t, ShaderContainer**)) {
    return backend_test::MakeContainer(create);
}

void AppendMove(ShaderContainer* c) { backend_test::AppendContainerMove(c, kILRegOutput, 0); }

BackEndProgram* ProgramOf(BackEndShader* shader) {
    return static_cast<ProgramBuildTarget*>(shader->program)->Program();
}

BackEndShader* BuildVertex(Device* device, ProgramSource* source) {
    ShaderContainer* vs = Make(CreateVertexShaderContainer);
    DeclareInputInterpolated(vs, 0, 0, 0, 0xF, 1);
    DeclareInputInterpolated(vs, 2, 0, 0, 0xF, 1);
    DeclareOutput(vs, 0, 0, 0, 0xF);
    SetInstructionFlag(vs, 1);
    AppendMove(vs);
    BackEndShader* shader = nullptr;
    EXPECT_EQ(BuildBackEndShader(vs, nullptr, source, kProgramVertex, &shader), 1u);
    (void)device;
    return shader;
}

TEST(CompileTargetTest, VertexVariantOfARealProgram) {
    Device device(10);
    device.optimizer.GetBackendContext()->capabilities[34] |= 1u << 6;
    VertexDriverKey seen{};
    device.drivers.make = [&](CannedDriver* d) {
        seen = *static_cast<const VertexDriverKey*>(device.drivers.lastKey);
        d->SetCode(std::vector<uint8_t>(32, 0x5A));
        return kStatusOk;
    };
    ProgramSource source(&device.optimizer);
    BackEndShader* shader = BuildVertex(&device, &source);
    ASSERT_NE(shader, nullptr);
    BackEndProgram* program = ProgramOf(shader);
    EXPECT_EQ(program->GetInstructionFlag(), 1);
    BackEndProgramCompileTarget* target = shader->program->CompileTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->VertexConstantCapability());
    EXPECT_EQ(target->InputRegisterCount(), 3u);
    EXPECT_FALSE(target->HasSubroutineTables());

    VertexVariantCompileOptions options;
    memset(&options, 0, sizeof(options));
    options.common.programWord = 7;
    options.common.inputMask = 0b100;
    options.common.inputComponentMasks[0] = 0x3;
    options.v0 = 1;
    // Option A: bit 0 the colour clamp, bit 1 the program's own clip distances.
    options.v1 = 3;
    options.v2 = 0b11;
    VertexVariantResult* result = nullptr;
    ASSERT_EQ(CompileVertexShaderVariant(shader, 1, &options, &result), 1u);
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result->kernel, nullptr);
    // The variant compiled on a clone: the shader's program stays as it was
    // built, for the next variant.
    const ILRegisterFileSet& set = *ProgramOf(shader)->GetRegisterFileSet();
    EXPECT_EQ(set.variantProgramWord, 0u);
    EXPECT_EQ(set.componentMasks[0], -1);
    // Vertex constants of V0 (inputs up to 32: 32 bytes), then the V2 block.
    EXPECT_EQ(result->offsetA, 0);
    EXPECT_EQ(result->offsetB, 32);
    EXPECT_EQ(result->constantTotal, 64u);
    EXPECT_EQ(seen.overrideMask, 0b11);
    // Flag A in bit 0, option A's two bits in bits 1 and 4.
    EXPECT_EQ(seen.flags, 0x13);
    DestroyVertexVariantRecord(&result);

    // A compile without options starts from the defaults again.
    ASSERT_EQ(CompileVertexShaderVariant(shader, 1, nullptr, &result), 1u);
    EXPECT_EQ(ProgramOf(shader)->GetRegisterFileSet()->variantProgramWord, 0u);
    EXPECT_EQ(ProgramOf(shader)->GetRegisterFileSet()->componentMasks[0], -1);
    DestroyVertexVariantRecord(&result);
    DestroyBackEndShader(&shader);
}

TEST(CompileTargetTest, GeometryFlagsReachTheProgram) {
    Device device(9);
    ProgramSource source(&device.optimizer);
    ShaderContainer* gs = Make(CreateGeometryShaderContainer);
    SetGeometryFlagA(gs);
    SetGeometryFlagB(gs);
    BackEndShader* shader = nullptr;
    ASSERT_EQ(BuildBackEndShader(gs, nullptr, &source, kProgramGeometry, &shader), 1u);
    const auto* geometry = static_cast<BackEndGeometryProgram*>(ProgramOf(shader));
    EXPECT_EQ(geometry->GetRegisterFileSet()->allowsType10, 1);
    EXPECT_EQ(geometry->GetRegisterFileSet()->allowsType27, 1);
    DestroyBackEndShader(&shader);
}

TEST(CompileTargetTest, FamilyNineTextureStateRewritesAClone) {
    Device device(9);
    ProgramSource source(&device.optimizer);
    BackEndShader* shader = BuildVertex(&device, &source);
    ASSERT_NE(shader, nullptr);
    VertexVariantCompileOptions options;
    memset(&options, 0, sizeof(options));
    options.common.inputMask = ~0u;
    BackEndProgramBuildTarget* clone = nullptr;
    ASSERT_EQ(CloneProgramForOptions(shader, &options.common, &clone), kStatusOk);
    ASSERT_NE(clone, nullptr);
    BackEndProgram* copy = static_cast<ProgramBuildTarget*>(clone)->Program();
    EXPECT_NE(copy, ProgramOf(shader));
    // The clone's IL is the source's, re-emitted once (no unit enabled).
    EXPECT_EQ(copy->GetILInstructionCount(), ProgramOf(shader)->GetILInstructionCount());
    EXPECT_TRUE(copy->GetRegisterFileSet()->inputTable->Contains(2));
    clone->Release();
    DestroyBackEndShader(&shader);
}

}  // namespace

}  // namespace backend_interface_compile_target_test
