// The linked tree's stage layout reaches the stage's shader container in the
// back-end compile.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_shader.h"
#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/program_build_target.h"
#include "compiler/backend/shader_container.h"
#include "compiler/backend/tess_control_compile_driver.h"
#include "tests/compiler/backend/backend_test_support.h"
#include "tests/glsl/stage/glsl_stage_compile.h"

namespace {

using namespace container_parameter;

struct LayoutCase {
    const char* what;
    int32_t stage;
    uint32_t stageMask;
    const char* source;
    uint32_t position;
    uint32_t expected;
};

TEST(StageLayout, TheLinkedLayoutGoesIntoTheContainer) {
    const char* geometry =
        "#version 400\nlayout(triangles) in;\nlayout(line_strip, max_vertices = 6) out;\n"
        "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n";
    const char* control =
        "#version 400\nlayout(vertices = 4) out;\n"
        "void main() { gl_TessLevelOuter[0] = 1.0; }\n";
    const char* evaluation =
        "#version 400\nlayout(isolines, fractional_odd_spacing) in;\n"
        "void main() { gl_Position = vec4(gl_TessCoord, 1.0); }\n";
    const char* compute =
        "#version 430\nlayout(local_size_x = 8, local_size_y = 4) in;\nvoid main() {}\n";
    const LayoutCase cases[] = {
        {"geometry input", 3, 0x19, geometry, kGeometryInputPrimitive, 2},
        {"geometry output", 3, 0x19, geometry, kGeometryOutputPrimitive, 4},
        {"geometry vertices", 3, 0x19, geometry, kGeometryMaxVertices, 6},
        {"geometry invocations unset", 3, 0x19, geometry, kGeometryInvocations, 1},
        {"control output vertices", 1, 0x17, control, kTessControlCountB, 4},
        {"control inputs unset", 1, 0x17, control, kTessControlCountA, 32},
        {"evaluation domain", 2, 0x17, evaluation, kTessEvalDomain, 2},
        {"evaluation spacing", 2, 0x17, evaluation, kTessEvalPartitioning, 2},
        {"evaluation parameter", 2, 0x17, evaluation, kTessEvalParameter, 7},
        {"evaluation inputs unset", 2, 0x17, evaluation, kTessEvalPatchVertices, 32},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        GlslStageCompile compile;
        std::unique_ptr<KernelRecord> record(compile.Compile(c.source, c.stage, c.stageMask, 0));
        ASSERT_NE(record, nullptr) << compile.log;
        ASSERT_NE(record->containerHandle, nullptr);
        const ShaderContainer* container = record->containerHandle->container;
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(container->parameters[c.position], c.expected);
    }

    GlslStageCompile compile;
    std::unique_ptr<KernelRecord> record(compile.Compile(compute, 5, 0x20, 0));
    ASSERT_NE(record, nullptr) << compile.log;
    const ShaderContainer* container = record->containerHandle->container;
    ASSERT_NE(container, nullptr);
    // The unset z dimension reads 1.
    EXPECT_EQ(container->parameters[0], 8u);
    EXPECT_EQ(container->parameters[1], 4u);
    EXPECT_EQ(container->parameters[2], 1u);
}

// The control stage's vertex counts reach the back end's tessellation-control
// compile as its input and output control-point counts, and its kernel
// record.
TEST(StageLayout, ControlPointCountsReachTheBackEnd) {
    struct CountCase {
        const char* what;
        const char* source;
        uint32_t inputs, outputs;
    };
    const CountCase cases[] = {
        {"declared vertices, inputs read up to 2",
         "#version 400\nlayout(vertices = 4) out;\n"
         "void main() { gl_out[gl_InvocationID].gl_Position = gl_in[2].gl_Position; }\n",
         3, 4},
        {"inputs read by invocation only",
         "#version 400\nlayout(vertices = 5) out;\n"
         "void main() { gl_out[gl_InvocationID].gl_Position = "
         "gl_in[gl_InvocationID].gl_Position; }\n",
         32, 5},
        // Fewer vertices than the patch vertex count (3) keep their own
        // count: GL runs one invocation per declared output vertex.
        {"fewer vertices than the patch",
         "#version 400\nlayout(vertices = 2) out;\n"
         "void main() { gl_out[gl_InvocationID].gl_Position = gl_in[0].gl_Position; }\n",
         1, 2},
    };
    backend_test::Device device(9, 1);
    ProgramSource source(&device.optimizer);
    BackEndPlatformRecord platform;
    device.optimizer.GetPlatformRecord(&platform);
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.what);
        GlslStageCompile compile;
        std::unique_ptr<KernelRecord> record(compile.Compile(c.source, 1, 0x17, 0));
        ASSERT_NE(record, nullptr) << compile.log;
        ShaderContainer* container = record->containerHandle->container;
        EXPECT_EQ(container->parameters[kTessControlCountA], c.inputs);
        EXPECT_EQ(container->parameters[kTessControlCountB], c.outputs);
        // The kernel record carries the same counts.
        EXPECT_EQ(record->inputVertexCount, static_cast<int32_t>(c.inputs));
        EXPECT_EQ(record->outputVertexCount, static_cast<int32_t>(c.outputs));
        BackEndShader* shader = nullptr;
        ASSERT_EQ(BuildTessControlBackEndShader(container, nullptr, &source, &shader), 1u);
        record->containerHandle->container = nullptr;  // the shader owns it now
        auto* program = static_cast<BackEndTessControlProgram*>(
            static_cast<ProgramBuildTarget*>(shader->program)->Program());
        const TessControlCompileDriver driver(device.optimizer.GetBackendContext(), program,
                                              nullptr, nullptr, platform);
        EXPECT_EQ(driver.GetInputControlPointCount(), c.inputs);
        EXPECT_EQ(driver.GetOutputControlPointCount(), c.outputs);
        DestroyBackEndShader(&shader);
    }
}

// The fragment-coordinate conventions of the linked fragment shader reach its
// container's fragment flags (A pixel centres, B an upper-left origin) and
// the back-end program built from it.
TEST(StageLayout, FragmentCoordinateConventionsReachTheProgram) {
    struct ConventionCase {
        const char* layout;
        uint8_t centres, upperLeft;
    };
    const ConventionCase cases[] = {
        {nullptr, 1, 0},
        {"pixel_center_integer", 0, 0},
        {"origin_upper_left", 1, 1},
        {"origin_upper_left, pixel_center_integer", 0, 1},
    };
    backend_test::Device device(9, 1);
    ProgramSource source(&device.optimizer);
    for (const ConventionCase& c : cases) {
        SCOPED_TRACE(c.layout != nullptr ? c.layout : "no layout");
        std::string text = "#version 150\n";
        if (c.layout != nullptr)
            text += std::string("layout(") + c.layout + ") in vec4 gl_FragCoord;\n";
        text += "out vec4 colour;\nvoid main() { colour = gl_FragCoord; }\n";
        GlslStageCompile compile;
        std::unique_ptr<KernelRecord> record(compile.Compile(text, 4, 0x10, 0));
        ASSERT_NE(record, nullptr) << compile.log;
        ShaderContainer* container = record->containerHandle->container;
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(ParameterByte(container, kFragmentFlags, 0), c.centres);
        EXPECT_EQ(ParameterByte(container, kFragmentFlags, 1), c.upperLeft);
        BackEndShader* shader = nullptr;
        ASSERT_EQ(BuildFragmentBackEndShader(container, nullptr, &source, &shader), 1u);
        record->containerHandle->container = nullptr;  // the shader owns it now
        auto* program = static_cast<BackEndFragmentProgram*>(
            static_cast<ProgramBuildTarget*>(shader->program)->Program());
        EXPECT_EQ(program->GetClientFlagA(), c.centres);
        EXPECT_EQ(program->GetClientFlagB(), c.upperLeft);
        DestroyBackEndShader(&shader);
    }
}

}  // namespace
