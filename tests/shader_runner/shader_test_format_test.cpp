// The .shader_test reader and the probe checks, on small inline files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "sim/shader_runner/gl_names.h"
#include "sim/shader_runner/shader_test_file.h"
#include "sim/shader_runner/window_probe.h"

namespace shader_runner {
namespace {

TEST(ShaderTestFile, ReadsEverySectionWithItsLinesAndComments) {
    const std::string text =
        "// a note before the first section\n"
        "[require]\n"
        "GL >= 2.1\n"
        "GLSL >= 1.20 # the version\n"
        "/* a block comment\n"
        "   over two lines */\n"
        "GL_ARB_foo\n"
        "!GL_ARB_bar\n"
        "GL_MAX_VARYING_COMPONENTS >= 52\n"
        "SIZE 20 30\n"
        "rlimit 268435456\n"
        "\n"
        "[vertex shader passthrough]\n"
        "[fragment shader]\n"
        "#version 120\n"
        "void main() { gl_FragColor = vec4(1.0); }\n"
        "[geometry shader file]\n"
        "shared.geom\n"
        "[vertex data]\n"
        "piglit_vertex/float/2 index/int/1\n"
        "-1.0 -1.0 3\n"
        " 1.0  1.0 0x10\n"
        "[test]\n"
        "# a comment line\n"
        "clear color 0.0 0.0 1.0 0.0\n"
        "draw rect -1 -1 2 2 # trailing comment\n";
    std::string asked;
    const ShaderTestFile f = ParseShaderTest(text, [&](const std::string& name, std::string* out) {
        asked = name;
        *out = "void main() {}\n";
        return true;
    });
    EXPECT_EQ(f.error, "");
    const Requirements& r = f.requirements;
    EXPECT_TRUE(r.hasGl && r.hasGlsl);
    EXPECT_EQ(r.gl.op, ">=");
    EXPECT_DOUBLE_EQ(r.gl.value, 2.1);
    EXPECT_DOUBLE_EQ(r.glsl.value, 1.2);
    EXPECT_EQ(r.extensions, std::vector<std::string>{"GL_ARB_foo"});
    EXPECT_EQ(r.absentExtensions, std::vector<std::string>{"GL_ARB_bar"});
    ASSERT_EQ(r.limits.size(), 1u);
    EXPECT_EQ(r.limits[0].name, "GL_MAX_VARYING_COMPONENTS");
    EXPECT_DOUBLE_EQ(r.limits[0].comparison.value, 52);
    EXPECT_EQ(r.width, 20);
    EXPECT_EQ(r.height, 30);
    EXPECT_EQ(r.rlimit, 268435456u);

    ASSERT_EQ(f.shaders.size(), 3u);
    EXPECT_TRUE(f.shaders[0].passthrough);
    EXPECT_EQ(f.shaders[0].stage, ShaderStage::kVertex);
    EXPECT_EQ(f.shaders[1].stage, ShaderStage::kFragment);
    // Shader text is kept as written, '#' lines included.
    EXPECT_EQ(f.shaders[1].source, "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    EXPECT_EQ(f.shaders[1].line, 14);
    EXPECT_EQ(f.shaders[2].stage, ShaderStage::kGeometry);
    EXPECT_EQ(asked, "shared.geom");
    EXPECT_EQ(f.shaders[2].source, "void main() {}\n");

    ASSERT_EQ(f.vertexData.columns.size(), 2u);
    EXPECT_EQ(f.vertexData.columns[1].name, "index");
    EXPECT_EQ(f.vertexData.columns[1].type, "int");
    EXPECT_EQ(f.vertexData.columns[1].count, 1);
    ASSERT_EQ(f.vertexData.rows.size(), 2u);
    EXPECT_EQ(f.vertexData.rows[1][2], "0x10");

    ASSERT_EQ(f.commands.size(), 2u);
    EXPECT_EQ(f.commands[0].kind, CommandKind::kClearColor);
    EXPECT_EQ(f.commands[0].line, 25);
    EXPECT_EQ(f.commands[1].kind, CommandKind::kDrawRect);
    EXPECT_EQ(f.commands[1].text, "draw rect -1 -1 2 2");
}

TEST(ShaderTestFile, NamesTheFirstThingItCannotRead) {
    const struct {
        const char* text;
        const char* error;
    } kCases[] = {
        {"[require]\nGLSL >= 1.10\n[vertex program]\n!!ARBvp1.0\n",
         "line 3: unknown section [vertex program]"},
        {"[require]\nGLSL about 1.10\n", "line 2: requirement not understood: GLSL about 1.10"},
        {"[require]\nGL >= 3\n", "line 2: requirement not understood: GL >= 3"},
        {"[vertex data]\nv/float/5\n", "line 2: vertex data header not understood: v/float/5"},
        {"[vertex data]\nv/float/2\n1.0\n",
         "line 3: vertex data row does not match its header: 1.0"},
        {"[vertex shader file]\nmissing.vert\n", "line 2: cannot read shader file missing.vert"},
        {"[test]\nclear\n[require]\nGLSL >= 1.10\n[test]\n\nstray\n", ""},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(ParseShaderTest(c.text).error, c.error) << c.text;
    }
    // Only a file's opening lines may stand outside every section: after a
    // shader file's name the section has ended.
    const auto reader = [](const std::string&, std::string* out) {
        *out = "void main() {}\n";
        return true;
    };
    EXPECT_EQ(ParseShaderTest("[fragment shader file]\nx.frag\nstray\n", reader).error,
              "line 3: text outside a section");
}

TEST(ShaderTestFile, VersionsAndLimitsCompareAsDecimals) {
    const struct {
        const char* line;
        double actual;
        bool holds;
    } kCases[] = {
        {"GLSL >= 1.10", 1.10, true}, {"GLSL >= 1.20", 1.10, false}, {"GLSL >= 1.2", 1.20, true},
        {"GLSL < 1.30", 1.20, true},  {"GL >= 3.0", 2.1, false},     {"GL == 2.1", 2.1, true},
        {"GL != 2.1", 2.1, false},    {"GL > 2.1", 3.0, true},       {"GL <= 2.1", 2.1, true},
    };
    for (const auto& c : kCases) {
        const Requirements r =
            ParseShaderTest(std::string("[require]\n") + c.line + "\n").requirements;
        const Comparison& cmp = std::strncmp(c.line, "GLSL", 4) == 0 ? r.glsl : r.gl;
        EXPECT_EQ(cmp.Holds(c.actual), c.holds) << c.line;
    }
    const Requirements es =
        ParseShaderTest("[require]\nGL ES >= 3.0\nGLSL ES >= 3.00\n").requirements;
    EXPECT_EQ(es.api, Requirements::Api::kEs);
    EXPECT_TRUE(es.glslEs);
    EXPECT_EQ(ParseShaderTest("[require]\nGL CORE >= 3.1\n").requirements.api,
              Requirements::Api::kCore);
    // An INT limit is the same integer query.
    const Requirements limit =
        ParseShaderTest("[require]\nINT GL_MAX_VERTEX_ATOMIC_COUNTERS >= 1\n").requirements;
    ASSERT_EQ(limit.limits.size(), 1u);
    EXPECT_EQ(limit.limits[0].name, "GL_MAX_VERTEX_ATOMIC_COUNTERS");
    EXPECT_EQ(limit.limits[0].comparison.op, ">=");
    EXPECT_DOUBLE_EQ(limit.limits[0].comparison.value, 1);
    EXPECT_EQ(ParseShaderTest("[require]\nGL COMPAT >= 3.1\n").requirements.api,
              Requirements::Api::kCompatibility);
    // SSO: a separable program per stage, or one program (the default).
    EXPECT_TRUE(ParseShaderTest("[require]\nSSO ENABLED\n").requirements.separateStages);
    const ShaderTestFile disabled = ParseShaderTest("[require]\nSSO DISABLED\n");
    EXPECT_EQ(disabled.error, "");
    EXPECT_FALSE(disabled.requirements.separateStages);
    EXPECT_EQ(ParseShaderTest("[require]\nSSO\n").error,
              "line 2: requirement not understood: SSO");
}

TEST(ShaderTestFile, ReadsEachTestCommandWithItsOperands) {
    const struct {
        const char* line;
        CommandKind kind;
        std::vector<double> numbers;
        std::vector<std::string> words;
    } kCases[] = {
        {"clear color 0.5 0.5 0.5 0.5", CommandKind::kClearColor, {0.5, 0.5, 0.5, 0.5}, {}},
        {"clear", CommandKind::kClear, {}, {}},
        {"clear depth 0.25", CommandKind::kClearDepth, {0.25}, {}},
        {"clear stencil 3", CommandKind::kClearStencil, {3}, {}},
        {"uniform mat2x3 m[1] 1 2 3 4 5 6",
         CommandKind::kUniform,
         {},
         {"mat2x3", "m[1]", "1", "2", "3", "4", "5", "6"}},
        {"draw rect -1 -1 2 2", CommandKind::kDrawRect, {-1, -1, 2, 2}, {}},
        {"draw rect ortho tex 0 0 10 10 0 0 1 1",
         CommandKind::kDrawRect,
         {0, 0, 10, 10, 0, 0, 1, 1},
         {}},
        {"draw instanced rect ortho 4 0 0 10 10",
         CommandKind::kDrawInstancedRect,
         {4, 0, 0, 10, 10},
         {}},
        {"draw arrays GL_TRIANGLE_FAN 0 4", CommandKind::kDrawArrays, {0, 4}, {"GL_TRIANGLE_FAN"}},
        {"draw arrays instanced GL_POINTS 0 1 5",
         CommandKind::kDrawArrays,
         {0, 1, 5},
         {"GL_POINTS", "instanced"}},
        {"ortho", CommandKind::kOrtho, {}, {}},
        {"ortho 0 1 0 1", CommandKind::kOrtho, {0, 1, 0, 1}, {}},
        {"frustum -1 1 -1 1 1 3", CommandKind::kFrustum, {-1, 1, -1, 1, 1, 3}, {}},
        {"enable GL_CLIP_PLANE0", CommandKind::kEnable, {}, {"GL_CLIP_PLANE0"}},
        {"disable GL_BLEND", CommandKind::kDisable, {}, {"GL_BLEND"}},
        {"blend func GL_SRC_ALPHA GL_ONE", CommandKind::kBlendFunc, {}, {"GL_SRC_ALPHA", "GL_ONE"}},
        {"depthfunc GL_LESS", CommandKind::kDepthFunc, {}, {"GL_LESS"}},
        {"shade model flat", CommandKind::kShadeModel, {}, {"flat"}},
        {"clip plane 0 0.0 0.0 -1.0 -1.75", CommandKind::kClipPlane, {0, 0, 0, -1, -1.75}, {}},
        {"hint GL_FRAGMENT_SHADER_DERIVATIVE_HINT GL_NICEST",
         CommandKind::kHint,
         {},
         {"GL_FRAGMENT_SHADER_DERIVATIVE_HINT", "GL_NICEST"}},
        {"color 0.25 0.75 0.5 0.25", CommandKind::kColor, {0.25, 0.75, 0.5, 0.25}, {}},
        {"link error", CommandKind::kLinkError, {}, {}},
        {"link success", CommandKind::kLinkSuccess, {}, {}},
        {"compute 2 1 1", CommandKind::kCompute, {2, 1, 1}, {}},
        {"patch parameter vertices 3", CommandKind::kPatchVertices, {3}, {}},
        {"patch parameter default level outer 1 2 3.5 4",
         CommandKind::kPatchDefaultOuter,
         {1, 2, 3.5, 4},
         {}},
        {"patch parameter default level inner 2.5 3",
         CommandKind::kPatchDefaultInner,
         {2.5, 3},
         {}},
        {"texture rgbw 0 (8, 8)", CommandKind::kTexture, {}, {"rgbw", "0", "8", "8"}},
        {"tolerance 0.1 0.1 0 0.1", CommandKind::kTolerance, {0.1, 0.1, 0, 0.1}, {}},
        {"tolerance 0.05", CommandKind::kTolerance, {0.05}, {}},
        {"newlist GL_COMPILE", CommandKind::kNewList, {}, {"GL_COMPILE"}},
        {"newlist GL_COMPILE_AND_EXECUTE",
         CommandKind::kNewList,
         {},
         {"GL_COMPILE_AND_EXECUTE"}},
        {"endlist", CommandKind::kEndList, {}, {}},
        {"calllist", CommandKind::kCallList, {}, {}},
        {"deletelist", CommandKind::kDeleteList, {}, {}},
        // Not understood: unknown words, missing or extra operands.
        {"frobnicate", CommandKind::kUnknown, {}, {}},
        {"clear color 0.5 0.5 0.5", CommandKind::kUnknown, {}, {}},
        {"draw rect -1 -1 2", CommandKind::kUnknown, {}, {}},
        {"draw rect -1 -1 2 x", CommandKind::kUnknown, {}, {}},
        {"ortho 0 1", CommandKind::kUnknown, {}, {}},
        {"shade model gouraud", CommandKind::kUnknown, {}, {}},
        {"clip plane 9 0 0 0 0", CommandKind::kUnknown, {}, {}},
        {"patch parameter default level outer 1 2 3", CommandKind::kUnknown, {}, {}},
        {"patch parameter default level inner 1 2 3", CommandKind::kUnknown, {}, {}},
        {"tolerance 0.1 0.1", CommandKind::kUnknown, {}, {}},
        {"newlist GL_EXECUTE", CommandKind::kUnknown, {}, {}},
        {"newlist", CommandKind::kUnknown, {}, {}},
        {"calllist 2", CommandKind::kUnknown, {}, {}},
    };
    for (const auto& c : kCases) {
        const Command cmd = ParseCommand(c.line, 7);
        EXPECT_EQ(cmd.kind, c.kind) << c.line;
        EXPECT_EQ(cmd.line, 7);
        EXPECT_EQ(cmd.text, c.line);
        if (c.kind == CommandKind::kUnknown) continue;
        EXPECT_EQ(cmd.numbers, c.numbers) << c.line;
        EXPECT_EQ(cmd.words, c.words) << c.line;
    }
    const Command rect = ParseCommand("draw rect ortho patch 0 0 1 1", 1);
    EXPECT_TRUE(rect.ortho && rect.patch && !rect.tex);
    const Command instanced = ParseCommand("draw instanced rect ortho patch 3 10 10 10 10", 1);
    EXPECT_EQ(instanced.kind, CommandKind::kDrawInstancedRect);
    EXPECT_TRUE(instanced.ortho && instanced.patch);
    EXPECT_EQ(instanced.numbers, (std::vector<double>{3, 10, 10, 10, 10}));
}

TEST(ShaderTestFile, ReadsEveryProbeForm) {
    using Shape = ProbeSpec::Shape;
    const struct {
        const char* line;
        Shape shape;
        int channels;
        bool relative, warn;
        double x, y, w, h;
        double expected[4];
    } kCases[] = {
        {"probe rgb 1 2 0.1 0.2 0.3",
         Shape::kPoint,
         3,
         false,
         false,
         1,
         2,
         1,
         1,
         {0.1, 0.2, 0.3, 1}},
        {"probe rgba 1 2 0.1 0.2 0.3 0.4",
         Shape::kPoint,
         4,
         false,
         false,
         1,
         2,
         1,
         1,
         {0.1, 0.2, 0.3, 0.4}},
        {"probe rect rgba (0, 1, 4, 5) (0.0, 1.0, 0.0, 1.0)",
         Shape::kRect,
         4,
         false,
         false,
         0,
         1,
         4,
         5,
         {0, 1, 0, 1}},
        {"probe rect rgb ( 3, 4,  5, 6) (1, 0, 0)",
         Shape::kRect,
         3,
         false,
         false,
         3,
         4,
         5,
         6,
         {1, 0, 0, 1}},
        {"probe all rgba 0.5 0.5 0.5 0.5",
         Shape::kAll,
         4,
         false,
         false,
         0,
         0,
         1,
         1,
         {0.5, 0.5, 0.5, 0.5}},
        {"probe all rgb 0 1 0", Shape::kAll, 3, false, false, 0, 0, 1, 1, {0, 1, 0, 1}},
        {"relative probe rgba (0.5, 0.25) (0.0, 0.75, 0.0, 1.0)",
         Shape::kPoint,
         4,
         true,
         false,
         0.5,
         0.25,
         1,
         1,
         {0, 0.75, 0, 1}},
        {"relative probe rect rgb (0.0, 0.5, 0.5, 0.5) (1, 1, 1)",
         Shape::kRect,
         3,
         true,
         false,
         0,
         0.5,
         0.5,
         0.5,
         {1, 1, 1, 1}},
        {"probe warn all rgba 0.0 1.0 0.0 1.0",
         Shape::kAll,
         4,
         false,
         true,
         0,
         0,
         1,
         1,
         {0, 1, 0, 1}},
        // An rgb probe may carry an unused fourth value.
        {"relative probe rgb (0.1, 0.2) (0.1, 0.2, 0.3, 0.4)",
         Shape::kPoint,
         3,
         true,
         false,
         0.1,
         0.2,
         1,
         1,
         {0.1, 0.2, 0.3, 1}},
    };
    for (const auto& c : kCases) {
        const Command cmd = ParseCommand(c.line, 1);
        ASSERT_EQ(cmd.kind, CommandKind::kProbe) << c.line;
        const ProbeSpec& p = cmd.probe;
        EXPECT_EQ(p.shape, c.shape) << c.line;
        EXPECT_EQ(p.channels, c.channels) << c.line;
        EXPECT_EQ(p.relative, c.relative) << c.line;
        EXPECT_EQ(p.warn, c.warn) << c.line;
        EXPECT_DOUBLE_EQ(p.x, c.x) << c.line;
        EXPECT_DOUBLE_EQ(p.y, c.y) << c.line;
        EXPECT_DOUBLE_EQ(p.w, c.w) << c.line;
        EXPECT_DOUBLE_EQ(p.h, c.h) << c.line;
        for (int k = 0; k < c.channels; ++k)
            EXPECT_DOUBLE_EQ(p.expected[k], c.expected[k]) << c.line;
    }
    for (const char* bad : {"probe rgb 1 2 0.1 0.2", "probe rgba 1 2 0.1 0.2 0.3",
                            "probe rect rgba (0, 0, 1) (0, 0, 0, 0)", "probe xyz 1 1 0 0 0",
                            "probe all rgba 0 0 0 0 0"}) {
        EXPECT_EQ(ParseCommand(bad, 1).kind, CommandKind::kUnknown) << bad;
    }
    EXPECT_EQ(ParseCommand("probe ssbo uint 0 0 == 4", 1).kind, CommandKind::kProbeSsbo);
}

// A 4 x 3 window: pixel (x, y) holds (10x, 10y, 100, 255), and (2, 1) is
// (200, 0, 0, 255).
WindowPixels TestWindow() {
    WindowPixels w;
    w.width = 4;
    w.height = 3;
    w.rgba.resize(4 * 4 * 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = &w.rgba[4 * (y * 4 + x)];
            p[0] = uint8_t(10 * x);
            p[1] = uint8_t(10 * y);
            p[2] = 100;
            p[3] = 255;
        }
    }
    uint8_t* odd = &w.rgba[4 * (1 * 4 + 2)];
    odd[0] = 200;
    odd[1] = 0;
    odd[2] = 0;
    return w;
}

TEST(WindowProbe, ToleranceIsThreeStepsOfTheChannelsBits) {
    const int bits[4] = {8, 5, 1, 0};
    double t[4];
    ToleranceForBits(bits, t);
    EXPECT_DOUBLE_EQ(t[0], 3.0 / 256);
    EXPECT_DOUBLE_EQ(t[1], 3.0 / 32);
    EXPECT_DOUBLE_EQ(t[2], 1.0);  // a channel of one bit or none is not checked
    EXPECT_DOUBLE_EQ(t[3], 1.0);
}

TEST(WindowProbe, ChecksPointsRectanglesAndTheWindowWithinTheTolerance) {
    const WindowPixels w = TestWindow();
    const int bits[4] = {8, 8, 8, 8};
    double t[4];
    ToleranceForBits(bits, t);
    auto check = [&](const char* line) {
        const Command c = ParseCommand(line, 1);
        EXPECT_EQ(c.kind, CommandKind::kProbe) << line;
        return CheckProbe(c.probe, w, t);
    };
    const double b = 100 / 255.0;
    const struct {
        std::string line;
        std::string result;
    } kCases[] = {
        {"probe rgba 1 2 " + std::to_string(10 / 255.0) + " " + std::to_string(20 / 255.0) + " " +
             std::to_string(b) + " 1",
         ""},
        // Two steps off passes, four fail.
        {"probe rgb 0 0 " + std::to_string(2 / 255.0) + " 0 " + std::to_string(b), ""},
        {"probe rgb 0 0 " + std::to_string(4 / 255.0) + " 0 " + std::to_string(b),
         "probe at (0, 0): expected 0.01569 0 0.3922, observed 0 0 0.3922"},
        // rgb leaves alpha alone; rgba does not.
        {"probe rgb 0 0 0 0 " + std::to_string(b), ""},
        {"probe rgba 0 0 0 0 " + std::to_string(b) + " 0",
         "probe at (0, 0): expected 0 0 0.3922 0, observed 0 0 0.3922 1"},
        // The rectangle finds the odd pixel; one beside it misses it.
        {"probe rect rgb (2, 0, 1, 3) (0.0784, 0.0, 0.392)",
         "probe at (2, 1): expected 0.0784 0 0.392, observed 0.7843 0 0"},
        {"probe rect rgb (3, 1, 1, 1) (0.1176, 0.0392, 0.392)", ""},
        {"probe all rgb 0 0 0.392",
         "probe at (1, 0): expected 0 0 0.392, observed 0.03922 0 0.3922"},
        // Relative: fractions of the window, a point at 1.0 on the last pixel.
        {"relative probe rgb (0.5, 0.34) (0.7843, 0.0, 0.0)", ""},
        {"relative probe rgb (1.0, 1.0) (0.1176, 0.0784, 0.392)", ""},
        {"probe rgb 4 0 0 0 0", "probe (4, 0, 1, 1) outside the 4x3 window"},
        {"probe rect rgb (0, 2, 1, 2) (0, 0, 0)", "probe (0, 2, 1, 2) outside the 4x3 window"},
    };
    for (const auto& c : kCases) EXPECT_EQ(check(c.line.c_str()), c.result) << c.line;
}

TEST(GlNames, KnowsTheNamesTheTestsUseAndNumbers) {
    const std::map<std::string, uint32_t> kCases = {
        {"GL_TRIANGLE_FAN", 0x0006},
        {"GL_CLIP_PLANE5", 0x3005},
        {"GL_VERTEX_PROGRAM_TWO_SIDE", 0x8643},
        {"GL_FRAGMENT_SHADER_DERIVATIVE_HINT", 0x8B8B},
        {"GL_NICEST", 0x1102},
        {"GL_MAX_VARYING_COMPONENTS", 0x8B4B},
        {"GL_ONE_MINUS_SRC_ALPHA", 0x0303},
        {"GL_LEQUAL", 0x0203},
        {"0x8B4B", 0x8B4B},
    };
    for (const auto& [name, value] : kCases) {
        uint32_t v = 0;
        EXPECT_TRUE(GlEnumOf(name, &v)) << name;
        EXPECT_EQ(v, value) << name;
    }
    uint32_t v = 0;
    EXPECT_FALSE(GlEnumOf("GL_NOT_A_NAME", &v));
    EXPECT_FALSE(GlEnumOf("", &v));
}

}  // namespace
}  // namespace shader_runner
