// Layout declarations of the geometry, tessellation and compute stages: the
// values land in the shader's record, later declarations must agree, and
// out-of-range values are refused with the system's messages.
#include <gtest/gtest.h>

#include <string>

#include "tests/glsl/glsl_test_support.h"

namespace stage_layout_test {

namespace {

constexpr int32_t kTesc = 1, kTese = 2, kGeom = 3, kComp = 5;

TEST(StageLayouts, ValuesReachTheShaderRecord) {
    GlslSession session(CompatApi(), DesktopExtensions());
    GlslCompileOutput out =
        session.Compile({"#version 400\nlayout(triangles, invocations = 2) in;\n"
                         "layout(triangle_strip, max_vertices = 6) out;\nvoid main() {}\n"},
                        kGeom);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    EXPECT_EQ(session.ir->gsInputPrimitive, 4);
    EXPECT_EQ(session.ir->gsOutputPrimitive, 5);
    EXPECT_EQ(session.ir->gsMaxVertices, 6);
    EXPECT_EQ(session.ir->gsInvocations, 2);

    // The largest stream and invocation count are accepted.
    out = session.Compile({"#version 400\nlayout(points, invocations = 32) in;\n"
                           "layout(points, max_vertices = 1) out;\nlayout(stream = 3) out vec4 c;\n"
                           "void main() { c = vec4(1.0); EmitStreamVertex(3); "
                           "EndStreamPrimitive(3); }\n"},
                          kGeom);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    EXPECT_EQ(session.ir->gsInvocations, 32);

    out = session.Compile({"#version 400\nlayout(vertices = 3) out;\nvoid main() {}\n"}, kTesc);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    EXPECT_EQ(session.ir->tcsOutputVertices, 3);
    EXPECT_EQ(session.ir->tcsInputArrayUsed, -1);
    // The largest constant index into a per-vertex input, plus one.
    out = session.Compile({"#version 400\nlayout(vertices = 3) out;\nin vec4 v[];\n"
                           "void main() { vec4 a = v[2] + gl_in[5].gl_Position + v[1]; }\n"},
                          kTesc);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    EXPECT_EQ(session.ir->tcsInputArrayUsed, 6);

    out = session.Compile({"#version 420\nlayout(depth_greater) out float gl_FragDepth;\n"
                           "void main() { gl_FragDepth = 1.0; }\n"},
                          4);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    EXPECT_EQ(session.ir->depthLayout, 8);

    out =
        session.Compile({"#version 400\nlayout(quads, fractional_odd_spacing, cw, point_mode) in;\n"
                         "void main() {}\n"},
                        kTese);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    EXPECT_EQ(session.ir->tesPrimitiveMode, 1);
    EXPECT_EQ(session.ir->tesVertexSpacing, 2);
    EXPECT_EQ(session.ir->tesVertexOrder, 0);

    out = session.Compile({"#version 430\nlayout(local_size_x = 8, local_size_y = 4) in;\n"
                           "layout(local_size_z = 64) in;\n"
                           "void main() { uvec3 s = gl_WorkGroupSize; }\n"},
                          kComp, true);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    EXPECT_EQ(session.ir->csLocalSize[0], 8);
    EXPECT_EQ(session.ir->csLocalSize[1], 4);
    EXPECT_EQ(session.ir->csLocalSize[2], 64);
    EXPECT_NE(out.tree.find("Constant 8u 4u 64u"), std::string::npos) << out.tree;
}

// Before GLSL 3.30 a location needs an extension that brings it: explicit
// attribute locations (vertex inputs and fragment outputs), or separate
// shader objects (the outputs and inputs of every stage, patch variables
// too).
TEST(StageLayouts, LocationsBeforeVersion330ComeWithTheirExtensions) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const char* body =
        "layout(vertices = 3) out;\nlayout(location = 1) patch out vec4 colour;\n"
        "void main() { colour = vec4(1.0); gl_TessLevelOuter[0] = 1.0; }\n";
    const struct {
        const char* extension;
        int32_t result;
    } cases[] = {
        {"", 1},
        {"#extension GL_ARB_separate_shader_objects : require\n", 0},
        {"#extension GL_ARB_explicit_attrib_location : require\n", 1},
    };
    for (const auto& c : cases) {
        const std::string source = std::string("#version 150\n") +
                                   "#extension GL_ARB_tessellation_shader : require\n" +
                                   c.extension + body;
        const GlslCompileOutput out = session.Compile({source.c_str()}, kTesc);
        EXPECT_EQ(out.result != 0, c.result != 0) << c.extension << out.infoLog;
    }
}

// max_vertices is bounded by gl_MaxGeometryOutputVertices (256) only: a
// geometry shader may emit nothing, a negative count is refused. The link
// refuses 257 (tests/glsl/api optional_stage_draw_loader_test).
struct MaxVerticesCase {
    const char* value;
    int32_t stored;     // -1: the compile fails
    const char* error;  // a line of the log of a failed compile
};

void PrintTo(const MaxVerticesCase& m, std::ostream* os) {
    *os << m.value;
}

class MaxVertices : public ::testing::TestWithParam<MaxVerticesCase> {};

TEST_P(MaxVertices, AreBoundedByTheStagesMaximum) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const std::string source = std::string("#version 150\nlayout(triangles) in;\n"
                                           "layout(triangle_strip, max_vertices = ") +
                               GetParam().value + ") out;\nvoid main() {}\n";
    const GlslCompileOutput out = session.Compile({source.c_str()}, kGeom);
    if (GetParam().stored < 0) {
        EXPECT_NE(out.result, 0) << out.infoLog;
        EXPECT_NE(out.infoLog.find(GetParam().error), std::string::npos) << out.infoLog;
    } else {
        ASSERT_EQ(out.result, 0) << out.infoLog;
        EXPECT_EQ(session.ir->gsMaxVertices, GetParam().stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MaxVertices,
                         ::testing::Values(MaxVerticesCase{"0", 0, ""}, MaxVerticesCase{"1", 1, ""},
                                           MaxVerticesCase{"256", 256, ""},
                                           // Not an integer constant.
                                           MaxVerticesCase{"-1", -1, ""},
                                           // 2^32 - 1 reads as the int -1.
                                           MaxVerticesCase{"0xFFFFFFFF", -1,
                                                           "'max_vertices' : cannot be negative"}));

struct LayoutError {
    int32_t stage;
    const char* source;
    const char* line;
};

// A case prints as the line it expects (the default printer dumps the
// record's bytes, padding included).
void PrintTo(const LayoutError& e, std::ostream* os) {
    *os << e.line;
}

class StageLayoutErrors : public ::testing::TestWithParam<LayoutError> {};

TEST_P(StageLayoutErrors, AreReported) {
    GlslSession session(CompatApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile({GetParam().source}, GetParam().stage);
    EXPECT_NE(out.result, 0) << out.infoLog;
    EXPECT_NE(out.infoLog.find(GetParam().line), std::string::npos) << out.infoLog;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StageLayoutErrors,
    ::testing::Values(
        LayoutError{kGeom,
                    "#version 400\nlayout(triangles) in;\nlayout(lines) in;\nvoid main() {}\n",
                    "'primitive type' : Geometry shader input layout qualifier must match previous "
                    "declaration (direct or inferred from input array size)"},
        LayoutError{kGeom,
                    "#version 400\nlayout(points) out;\nlayout(line_strip) out;\nvoid main() {}\n",
                    "'primitive type' :  geometry shader output layout must match previous "
                    "declaration"},
        LayoutError{kGeom, "#version 400\nlayout(invocations = 0) in;\nvoid main() {}\n",
                    "Geometry shader input layout invocations must be non-negative integer"},
        LayoutError{kGeom, "#version 400\nlayout(triangles, invocations = 33) in;\nvoid main() {}\n",
                    "'invocations' :  Out of bounds. Value of this geometry shader input layout "
                    "cannot be greater than MAX_GEOMETRY_SHADER_INVOCATIONS"},
        // Streams 0 to 3 exist (gl_MaxVertexStreams 4); EmitStreamVertex and
        // EndStreamPrimitive take a constant (the link checks its range).
        LayoutError{kGeom,
                    "#version 400\nlayout(points) in;\nlayout(points, stream = 4) out;\n"
                    "void main() {}\n",
                    "'stream' : stream value must be less than gl_MaxVertexStreams"},
        LayoutError{kGeom,
                    "#version 400\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                    "uniform int s;\nvoid main() { EmitStreamVertex(s); }\n",
                    "'stream' : stream argument must be a constant integral expression"},
        LayoutError{kGeom, "#version 400\nlayout(max_vertices = 3) in;\nvoid main() {}\n",
                    "Invalid geometry shader input layout max_vertices"},
        LayoutError{kTesc, "#version 400\nlayout(vertices = 33) out;\nvoid main() {}\n",
                    "'vertices' :  Out of bounds. Value of this tessellation control shader "
                    "output layout cannot be greater than MAX_PATCH_VERTICES"},
        LayoutError{kComp, "#version 430\nlayout(local_size_z = 65) in;\nvoid main() {}\n",
                    "'local_size_z' :  Out of bounds. Value of this compute shader input layout "
                    "qualifier cannot be greater than MAX_LOCAL_SIZE_Z"},
        LayoutError{kComp,
                    "#version 430\nlayout(local_size_x = 2) in;\nlayout(local_size_x = 4) in;\n"
                    "void main() {}\n",
                    "'local_size_x' :  compute shader input layout qualifier must match previous "
                    "declaration"},
        LayoutError{kComp, "#version 430\nvoid main() { uvec3 s = gl_WorkGroupSize; }\n",
                    "'gl_WorkGroupSize' : input used before local_size_x, local_size_y or "
                    "local_size_z input layout qualifier definition"},
        LayoutError{4, "#version 420\nlayout(binding = 1) uniform;\nvoid main() {}\n",
                    "Binding identifier is not allowed for the global scope"},
        // Identifiers outside their stages.
        LayoutError{0, "#version 400\nlayout(points) in;\nvoid main() {}\n",
                    "'layout (points)' :  supported in geometry shaders only "},
        LayoutError{kGeom, "#version 400\nlayout(quads) in;\nvoid main() {}\n",
                    "'quads' : supported in tessellation evaluation shader only "},
        LayoutError{0, "#version 400\nlayout(triangles) in;\nvoid main() {}\n",
                    "'triangles' : supported in tessellation evaluation shader or geometry "
                    "shader only "},
        LayoutError{kTese, "#version 400\nlayout(vertices = 3) out;\nvoid main() {}\n",
                    "'layout (vertices) out' :  supported in tessellation control shaders only "},
        LayoutError{4, "#version 430\nlayout(local_size_x = 2) in;\nvoid main() {}\n",
                    "'layout (local_size_x)' :  supported in compute shaders only "},
        LayoutError{0, "#version 420\nlayout(depth_less) out float gl_FragDepth;\nvoid main() {}\n",
                    "'layout (depth_less) out float gl_FragDepth' :  supported in fragment "
                    "shaders only "},
        LayoutError{4, "#version 430\nlayout(binding = 300) uniform sampler2D s;\nvoid main() {}\n",
                    "'binding' : layout binding qualifier out of range"}));

}  // namespace

}  // namespace stage_layout_test
