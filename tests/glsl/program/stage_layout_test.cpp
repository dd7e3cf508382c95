// The linked tree's stage layout reaches the stage's shader container in the
// back-end compile.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "compiler/backend/shader_container.h"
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
        {"control vertices", 1, 0x17, control, kTessControlCountA, 4},
        {"evaluation domain", 2, 0x17, evaluation, kTessEvalDomain, 2},
        {"evaluation spacing", 2, 0x17, evaluation, kTessEvalPartitioning, 2},
        {"evaluation parameter", 2, 0x17, evaluation, kTessEvalParameter, 7},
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

}  // namespace
