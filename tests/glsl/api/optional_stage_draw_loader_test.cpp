// Programs with geometry or tessellation stages in a desktop 4.0
// compatibility context, through the test loader and pelo7_dri.so: on core
// families 9 and 10, whose back end compiles these stages, a program draws
// with its stages enabled in the batch and their commands built from the
// compiled variants; on families 11 and 12 its link fails with an info-log
// line naming the stage and the core family. It never draws without the
// stage.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"
#include "tests/support/batch_decoder.h"
#include "tests/support/loader_screen_fixture.h"

namespace optional_stage_draw_loader_test {

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

const char kVertex[] = "#version 400\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
const char kGeometry[] =
    "#version 400\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
    "void main() {\n"
    "  for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position * 0.5; EmitVertex(); }\n"
    "  EndPrimitive();\n}\n";
const char kTessControl[] =
    "#version 400\nlayout(vertices = 3) out;\n"
    "void main() {\n"
    "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
    "  gl_TessLevelOuter[0] = 1.0; gl_TessLevelOuter[1] = 1.0; gl_TessLevelOuter[2] = 1.0;\n"
    "  gl_TessLevelInner[0] = 1.0;\n}\n";
// The levels written and read as whole arrays.
const char kTessControlWholeLevels[] =
    "#version 400\nlayout(vertices = 3) out;\n"
    "void main() {\n"
    "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
    "  gl_TessLevelOuter = float[4](1.0, 2.0, 3.0, 4.0);\n"
    "  gl_TessLevelInner = float[2](5.0, 6.0);\n}\n";
const char kTessEvalWholeLevels[] =
    "#version 400\nlayout(triangles) in;\nout vec4 levels;\n"
    "void main() {\n"
    "  float o[4] = gl_TessLevelOuter; float i[2] = gl_TessLevelInner;\n"
    "  levels = vec4(o[0], o[3], i[1], gl_TessLevelInner == i ? 1.0 : 0.0);\n"
    "  gl_Position = gl_TessCoord.x * gl_in[0].gl_Position;\n}\n";
const char kFragmentLevels[] =
    "#version 400\nin vec4 levels;\nout vec4 c;\nvoid main() { c = levels; }\n";
const char kTessEval[] =
    "#version 400\nlayout(triangles) in;\n"
    "void main() {\n"
    "  gl_Position = gl_TessCoord.x * gl_in[0].gl_Position + gl_TessCoord.y * gl_in[1].gl_Position"
    " + gl_TessCoord.z * gl_in[2].gl_Position;\n}\n";
const char kFragment[] = "#version 400\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

struct Attached {
    GLenum type;
    const char* source;
};

struct StageCommand {
    const char* stage;    // the stage's name in the info log
    const char* command;  // its command in the batch
    size_t dword;         // where the command's enable bit is
    int bit;
};

struct Case {
    const char* what;
    std::vector<Attached> shaders;
    GLenum mode;
    // The application's optional stages: each enabled in the batch, or each
    // named by the failed link.
    std::vector<StageCommand> stages;
};

const StageCommand kGeometryCommand = {"geometry", "geometry-shader", 5, 0};
const StageCommand kTessControlCommand = {"tessellation control", "tess-control-shader", 2, 31};
const StageCommand kTessEvalCommand = {"tessellation evaluation", "tess-eval-shader", 5, 0};

class OptionalStageDrawLoaderTest : public LoaderScreenTest {
  protected:
    // Compiles and attaches each shader.
    static void Attach(GLuint program, const std::vector<Attached>& shaders) {
        for (const Attached& a : shaders) {
            const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", a.type);
            Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
                "glShaderSource", shader, GLsizei{1}, &a.source,
                static_cast<const GLint*>(nullptr));
            Gl<void(GLuint)>("glCompileShader", shader);
            GLint compiled = 0;
            Gl<void(GLuint, GLenum, GLint*)>("glGetShaderiv", shader, GL_COMPILE_STATUS, &compiled);
            EXPECT_EQ(compiled, GL_TRUE) << a.source;
            Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
        }
    }
    // glProgramParameteriARB, answering the error it records.
    static GLenum SetParameter(GLuint program, GLenum pname, GLint value) {
        Gl<void(GLuint, GLenum, GLint)>("glProgramParameteriARB", program, pname, value);
        return Gl<GLenum()>("glGetError");
    }
    static GLuint Link(const std::vector<Attached>& shaders) {
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        Attach(program, shaders);
        Gl<void(GLuint)>("glLinkProgram", program);
        return program;
    }
    // The last batch ran to its end on the simulated GPU.
    void ExpectLastBatchEnded() const {
        const simk_batch* submitted = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
        EXPECT_EQ(submitted->gpu_ended, 1)
            << (submitted->gpu_fault != nullptr ? submitted->gpu_fault : "");
    }
    static std::string Log(GLuint program) {
        char text[2048] = {};
        Gl<void(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetProgramInfoLog", program,
                                                     GLsizei{sizeof(text)},
                                                     static_cast<GLsizei*>(nullptr), text);
        return text;
    }
    DecodedBatch LastBatch() const {
        const simk_batch* b = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
        return DecodeBatch(b->bytes, b->batch_len);
    }
};

TEST_F(OptionalStageDrawLoaderTest, AProgramNeverDrawsWithoutItsOptionalStages) {
    const Case cases[] = {
        {"vertex, geometry and fragment",
         {{GL_VERTEX_SHADER, kVertex},
          {GL_GEOMETRY_SHADER, kGeometry},
          {GL_FRAGMENT_SHADER, kFragment}},
         GL_TRIANGLES,
         {kGeometryCommand}},
        {"vertex, tessellation and fragment",
         {{GL_VERTEX_SHADER, kVertex},
          {GL_TESS_CONTROL_SHADER, kTessControl},
          {GL_TESS_EVALUATION_SHADER, kTessEval},
          {GL_FRAGMENT_SHADER, kFragment}},
         GL_PATCHES,
         {kTessControlCommand, kTessEvalCommand}},
        {"tessellation levels as whole arrays",
         {{GL_VERTEX_SHADER, kVertex},
          {GL_TESS_CONTROL_SHADER, kTessControlWholeLevels},
          {GL_TESS_EVALUATION_SHADER, kTessEvalWholeLevels},
          {GL_FRAGMENT_SHADER, kFragmentLevels}},
         GL_PATCHES,
         {kTessControlCommand, kTessEvalCommand}},
        // The control stage is the program's own pass-through: the log
        // names only the stage the application gave.
        {"vertex, tessellation evaluation and fragment",
         {{GL_VERTEX_SHADER, kVertex},
          {GL_TESS_EVALUATION_SHADER, kTessEval},
          {GL_FRAGMENT_SHADER, kFragment}},
         GL_PATCHES,
         {kTessEvalCommand}},
        {"every stage",
         {{GL_VERTEX_SHADER, kVertex},
          {GL_TESS_CONTROL_SHADER, kTessControl},
          {GL_TESS_EVALUATION_SHADER, kTessEval},
          {GL_GEOMETRY_SHADER, kGeometry},
          {GL_FRAGMENT_SHADER, kFragment}},
         GL_PATCHES,
         {kTessControlCommand, kTessEvalCommand, kGeometryCommand}},
    };
    const struct {
        uint16_t id;
        int family;
        bool draws;  // the back end compiles these stages for the family
    } devices[] = {{SIMK_ID_GEN9, 9, true},
                   {SIMK_ID_GEN10, 10, true},
                   {SIMK_ID_GEN11, 11, false},
                   {SIMK_ID_GEN12, 12, false}};
    for (const auto& device : devices) {
        SCOPED_TRACE(device.family);
        ASSERT_NO_FATAL_FAILURE(OpenScreen(device.id));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));  // OpenGL 4.0 compatibility
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const GLuint program = Link(c.shaders);
            GLint linked = -1;
            Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GL_LINK_STATUS, &linked);
            const std::string log = Log(program);
            EXPECT_EQ(linked, device.draws ? GL_TRUE : GL_FALSE) << log;
            if (linked == GL_TRUE) {
                Gl<void(GLuint)>("glUseProgram", program);
                Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, 3);
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", c.mode, 0, 3);
                Gl<void()>("glFlush");
                EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                const DecodedBatch batch = LastBatch();
                ASSERT_NE(batch.Find("primitive"), nullptr);
                for (const StageCommand& s : c.stages) {
                    const BatchCommand* command = batch.Find(s.command);
                    ASSERT_NE(command, nullptr) << s.command;
                    EXPECT_EQ(command->Field(s.dword, s.bit, 1), 1u) << s.stage << " disabled";
                    // The kernel's start address is a relocated code buffer.
                    const size_t address = s.dword == 2 ? 3 : 1;
                    EXPECT_NE(command->Field(address, 6, 26), 0u) << s.stage << " has no code";
                }
                ExpectLastBatchEnded();
                Gl<void(GLuint)>("glUseProgram", 0u);
            } else {
                // The control stage compiles on every family: the log names
                // the stages that do not.
                for (const StageCommand& s : c.stages) {
                    const std::string line = std::string("ERROR: ") + s.stage +
                                             " shader cannot be compiled for core family " +
                                             std::to_string(device.family);
                    const bool named = std::string(s.stage) != kTessControlCommand.stage;
                    EXPECT_EQ(log.find(line) != std::string::npos, named) << log;
                }
                EXPECT_EQ(log.find("tessellation control"), std::string::npos) << log;
                Gl<void(GLuint)>("glUseProgram", program);
                EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_INVALID_OPERATION});
            }
            Gl<void(GLuint)>("glDeleteProgram", program);
        }
        CloseScreen();
    }
}

// Out-of-range input: a patch size outside 1 to GL_MAX_PATCH_VERTICES is
// refused and leaves the patch size as it was; a geometry stage that asks
// for more output vertices than GL_MAX_GEOMETRY_OUTPUT_VERTICES fails the
// link (the largest count links and draws).
TEST_F(OptionalStageDrawLoaderTest, OutOfRangePatchSizesAndOutputVertexCountsAreRefused) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen(SIMK_ID_GEN9));
    ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));
    GLint limit = 0;
    Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_MAX_PATCH_VERTICES}, &limit);
    EXPECT_EQ(limit, 32);
    Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, 4);
    EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
    for (const GLint size : {limit + 1, 0, -1}) {
        SCOPED_TRACE(size);
        Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, size);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_INVALID_VALUE});
        GLint now = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_PATCH_VERTICES}, &now);
        EXPECT_EQ(now, 4);
    }
    Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, limit);
    EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});

    GLint maxVertices = 0;
    Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_MAX_GEOMETRY_OUTPUT_VERTICES},
                             &maxVertices);
    ASSERT_EQ(maxVertices, 256);
    for (const GLint count : {maxVertices, maxVertices + 1, 1024}) {
        SCOPED_TRACE(count);
        const std::string geometry =
            "#version 400\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = " +
            std::to_string(count) +
            ") out;\nvoid main() {\n"
            "  for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); "
            "}\n}\n";
        const GLuint program = Link({{GL_VERTEX_SHADER, kVertex},
                                     {GL_GEOMETRY_SHADER, geometry.c_str()},
                                     {GL_FRAGMENT_SHADER, kFragment}});
        GLint linked = -1;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GL_LINK_STATUS, &linked);
        const std::string log = Log(program);
        if (count <= maxVertices) {
            EXPECT_EQ(linked, GL_TRUE) << log;
        } else {
            EXPECT_EQ(linked, GL_FALSE);
            EXPECT_NE(log.find("ERROR: geometry shader max_vertices " + std::to_string(count) +
                               " exceeds the maximum of 256"),
                      std::string::npos)
                << log;
            Gl<void(GLuint)>("glUseProgram", program);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_INVALID_OPERATION});
        }
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
    CloseScreen();
}

// A GLSL 1.50 geometry stage takes its input and output primitive types
// from its shaders' layouts alone: a program in which no geometry shader
// declares one of them fails to link (a sized input array does not declare
// the input layout); one shader may give the input type and another the
// output type. The linked program reports the types its shaders give.
TEST_F(OptionalStageDrawLoaderTest, CoreGeometryShadersMustDeclareBothPrimitiveTypes) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen(SIMK_ID_GEN9));
    ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));
    const char* vertex = "#version 150\nout vec4 v;\nvoid main() { v = vec4(1.0); }\n";
    const char* fragment = "#version 150\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const char* emit =
        "void main() { for (int i = 0; i < 3; ++i) { gl_Position = v[i]; EmitVertex(); } }\n";
    const std::string noInput =
        "ERROR: geometry shader input primitive type is not specified";
    const std::string noOutput =
        "ERROR: geometry shader output primitive type is not specified";
    const struct {
        const char* what;
        std::vector<std::string> geometry;
        std::string message;  // empty: links
    } cases[] = {
        {"no output type",
         {std::string("#version 150\nlayout(triangles) in;\nlayout(max_vertices = 3) out;\n"
                      "in vec4 v[];\n") + emit},
         noOutput},
        {"no input type, a sized input array",
         {std::string("#version 150\nlayout(triangle_strip, max_vertices = 3) out;\n"
                      "in vec4 v[3];\n") + emit},
         noInput},
        {"no input type in either of two shaders",
         {"#version 150\nlayout(triangle_strip, max_vertices = 3) out;\nvoid f(int i);\n"
          "void main() { for (int i = 0; i < 3; ++i) f(i); }\n",
          "#version 150\nin vec4 v[3];\nvoid f(int i) { gl_Position = v[i]; EmitVertex(); }\n"},
         noInput},
        {"both types in one shader",
         {std::string("#version 150\nlayout(triangles) in;\n"
                      "layout(triangle_strip, max_vertices = 3) out;\nin vec4 v[];\n") + emit},
         ""},
        {"the input type in one shader, the output type in the other",
         {"#version 150\nlayout(triangle_strip, max_vertices = 3) out;\nvoid f(int i);\n"
          "void main() { for (int i = 0; i < 3; ++i) f(i); }\n",
          "#version 150\nlayout(triangles) in;\nin vec4 v[3];\n"
          "void f(int i) { gl_Position = v[i]; EmitVertex(); }\n"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Attached> shaders = {{GL_VERTEX_SHADER, vertex}};
        for (const std::string& g : c.geometry) shaders.push_back({GL_GEOMETRY_SHADER, g.c_str()});
        shaders.push_back({GL_FRAGMENT_SHADER, fragment});
        const GLuint program = Link(shaders);
        GLint linked = -1;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GL_LINK_STATUS, &linked);
        const std::string log = Log(program);
        if (c.message.empty()) {
            EXPECT_EQ(linked, GL_TRUE) << log;
            GLint input = 0, output = 0;
            Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GL_GEOMETRY_INPUT_TYPE,
                                             &input);
            Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GL_GEOMETRY_OUTPUT_TYPE,
                                             &output);
            EXPECT_EQ(input, GL_TRIANGLES);
            EXPECT_EQ(output, GL_TRIANGLE_STRIP);
        } else {
            EXPECT_EQ(linked, GL_FALSE);
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        }
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
    CloseScreen();
}

// The geometry command says what the compiled kernel's output entries
// hold ahead of their vertices: a stage that emits to a stream other than
// 0 writes the vertices' stream numbers (dword 5 bit 24) in one 32-byte
// row of control data (bits 20-23); one that emits to stream 0 alone and
// never cuts writes none.
TEST_F(OptionalStageDrawLoaderTest, TheGeometryCommandDescribesTheStreamNumbersEmitted) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen(SIMK_ID_GEN9));
    ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));
    const char* vertex = "#version 400\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
    const char* fragment = "#version 400\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const struct {
        const char* what;
        const char* emits;
        uint32_t streams, rows;
    } cases[] = {
        {"streams 0 and 1", "EmitStreamVertex(0);\n  EmitStreamVertex(1);\n", 1, 1},
        {"stream 0 only", "EmitVertex();\n  EmitVertex();\n", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string geometry =
            std::string(
                "#version 400\nlayout(points) in;\nlayout(points, max_vertices = 2) out;\n"
                "void main() {\n  gl_Position = gl_in[0].gl_Position;\n  ") +
            c.emits + "}\n";
        const GLuint program = Link({{GL_VERTEX_SHADER, vertex},
                                     {GL_GEOMETRY_SHADER, geometry.c_str()},
                                     {GL_FRAGMENT_SHADER, fragment}});
        GLint linked = -1;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GL_LINK_STATUS, &linked);
        ASSERT_EQ(linked, GL_TRUE) << Log(program);
        Gl<void(GLuint)>("glUseProgram", program);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 1);
        Gl<void()>("glFlush");
        const DecodedBatch batch = LastBatch();
        const BatchCommand* command = batch.Find(kGeometryCommand.command);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->Field(5, 24, 1), c.streams);
        EXPECT_EQ(command->Field(5, 20, 4), c.rows);
        Gl<void(GLuint)>("glUseProgram", 0u);
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
    CloseScreen();
}

// A vertex stage feeding a geometry or tessellation stage writes up to
// GL_MAX_VERTEX_OUTPUT_COMPONENTS (128, gl_Position among them as the
// geometry stage counts its inputs); one feeding the fragment stage keeps
// the GL_MAX_VARYING_COMPONENTS of 64.
TEST_F(OptionalStageDrawLoaderTest, AVertexStageWritesTheComponentsTheNextStageReads) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen(SIMK_ID_GEN9));
    ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));
    GLint outputs = 0, geometryInputs = 0, varyings = 0;
    Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_MAX_VERTEX_OUTPUT_COMPONENTS}, &outputs);
    Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_MAX_GEOMETRY_INPUT_COMPONENTS},
                             &geometryInputs);
    Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_MAX_VARYING_COMPONENTS}, &varyings);
    ASSERT_EQ(outputs, 128);
    ASSERT_EQ(geometryInputs, 128);
    ASSERT_EQ(varyings, 64);
    const auto vertex = [](int vectors) {
        return "#version 400\nout B { vec4 f[" + std::to_string(vectors) +
               "]; } o;\nvoid main() {\n  for (int i = 0; i < o.f.length(); ++i) o.f[i] = "
               "vec4(i);\n"
               "  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n}\n";
    };
    const auto geometry = [](int vectors) {
        return "#version 400\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) "
               "out;\nin B { vec4 f[" +
               std::to_string(vectors) +
               "]; } ins[];\nout vec4 c;\nvoid main() {\n"
               "  for (int i = 0; i < 3; ++i) {\n"
               "    c = vec4(0.0);\n"
               "    for (int j = 0; j < ins[i].f.length(); ++j) c += ins[i].f[j];\n"
               "    gl_Position = gl_in[i].gl_Position; EmitVertex();\n  }\n}\n";
    };
    const auto fragment = [](int vectors) {
        return "#version 400\nin B { vec4 f[" + std::to_string(vectors) +
               "]; } o;\nout vec4 c;\nvoid main() { c = o.f[" + std::to_string(vectors - 1) +
               "]; }\n";
    };
    const std::string gsFragment =
        "#version 400\nin vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n";
    const struct {
        int vectors;
        bool withGeometry;
        bool links;
    } cases[] = {{31, true, true}, {16, false, true}, {17, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.vectors) +
                     (c.withGeometry ? " to geometry" : " to fragment"));
        const std::string vs = vertex(c.vectors), gs = geometry(c.vectors),
                          fs = c.withGeometry ? gsFragment : fragment(c.vectors);
        std::vector<Attached> shaders = {{GL_VERTEX_SHADER, vs.c_str()},
                                         {GL_FRAGMENT_SHADER, fs.c_str()}};
        if (c.withGeometry) shaders.push_back({GL_GEOMETRY_SHADER, gs.c_str()});
        const GLuint program = Link(shaders);
        GLint linked = -1;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GL_LINK_STATUS, &linked);
        const std::string log = Log(program);
        EXPECT_EQ(linked, c.links ? GL_TRUE : GL_FALSE) << log;
        if (!c.links) {
            EXPECT_NE(log.find("Not enough space for defined varyings."), std::string::npos) << log;
        } else if (c.withGeometry) {
            // The draw runs through the geometry stage to its end.
            Gl<void(GLuint)>("glUseProgram", program);
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
            Gl<void()>("glFlush");
            EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            const DecodedBatch batch = LastBatch();
            const BatchCommand* command = batch.Find(kGeometryCommand.command);
            ASSERT_NE(command, nullptr);
            EXPECT_EQ(command->Field(kGeometryCommand.dword, kGeometryCommand.bit, 1), 1u);
            ExpectLastBatchEnded();
            Gl<void(GLuint)>("glUseProgram", 0u);
        }
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
    CloseScreen();
}

// A program with a geometry stage draws only the primitive modes of its
// input type: the others record GL_INVALID_OPERATION and
// draw nothing. The input type comes from the layout, or for the
// extension's shaders from glProgramParameteri before the link.
TEST_F(OptionalStageDrawLoaderTest, DrawsOfModesOutsideTheGeometryInputTypeAreRefused) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen(SIMK_ID_GEN9));
    ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));
    const char extensionGeometry[] =
        "#extension GL_ARB_geometry_shader4: enable\nuniform int vertex_count;\n"
        "void main() {\n"
        "  for (int i = 0; i < vertex_count; i++) { gl_Position = vec4(0.0); EmitVertex(); }\n}\n";
    const char extensionVertex[] = "void main() { gl_Position = vec4(0); }\n";
    const char extensionFragment[] = "void main() { gl_FragColor = vec4(1.0); }\n";
    const struct {
        GLenum input;
        std::vector<GLenum> accepted;
    } inputs[] = {
        {GL_POINTS, {GL_POINTS}},
        {GL_LINES, {GL_LINES, GL_LINE_LOOP, GL_LINE_STRIP}},
        {GL_TRIANGLES, {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN}},
        {GL_LINES_ADJACENCY, {GL_LINES_ADJACENCY, GL_LINE_STRIP_ADJACENCY}},
        {GL_TRIANGLES_ADJACENCY, {GL_TRIANGLES_ADJACENCY, GL_TRIANGLE_STRIP_ADJACENCY}},
    };
    const char* const layoutNames[] = {"points", "lines", "triangles", "lines_adjacency",
                                       "triangles_adjacency"};
    for (size_t n = 0; n < std::size(inputs); ++n) {
        for (const bool extension : {false, true}) {
            SCOPED_TRACE(std::string(layoutNames[n]) + (extension ? " by parameter" : " by layout"));
            GLuint program = 0;
            if (extension) {
                program = Gl<GLuint()>("glCreateProgram");
                Gl<void(GLuint, GLenum, GLint)>("glProgramParameteri", program,
                                                GLenum{GL_GEOMETRY_INPUT_TYPE_ARB},
                                                GLint(inputs[n].input));
                Gl<void(GLuint, GLenum, GLint)>("glProgramParameteri", program,
                                                GLenum{GL_GEOMETRY_OUTPUT_TYPE_ARB},
                                                GLint{GL_POINTS});
                Gl<void(GLuint, GLenum, GLint)>("glProgramParameteri", program,
                                                GLenum{GL_GEOMETRY_VERTICES_OUT_ARB}, 1);
                Attach(program, {{GL_VERTEX_SHADER, extensionVertex},
                                 {GL_GEOMETRY_SHADER, extensionGeometry},
                                 {GL_FRAGMENT_SHADER, extensionFragment}});
                Gl<void(GLuint)>("glLinkProgram", program);
            } else {
                const std::string geometry =
                    std::string("#version 400\nlayout(") + layoutNames[n] +
                    ") in;\nlayout(points, max_vertices = 1) out;\n"
                    "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n";
                program = Link({{GL_VERTEX_SHADER, kVertex},
                                {GL_GEOMETRY_SHADER, geometry.c_str()},
                                {GL_FRAGMENT_SHADER, kFragment}});
                const GLchar* captured = "gl_Position";
                Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
                    "glTransformFeedbackVaryings", program, GLsizei{1}, &captured,
                    GLenum{GL_INTERLEAVED_ATTRIBS});
                Gl<void(GLuint)>("glLinkProgram", program);
            }
            GLint linked = -1;
            Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GL_LINK_STATUS, &linked);
            ASSERT_EQ(linked, GL_TRUE) << Log(program);
            Gl<void(GLuint)>("glUseProgram", program);
            Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, 3);
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            for (GLenum mode = GL_POINTS; mode <= GL_PATCHES; ++mode) {
                SCOPED_TRACE(mode);
                const std::vector<GLenum>& ok = inputs[n].accepted;
                // Patches need a tessellation stage.
                const bool accepted = std::find(ok.begin(), ok.end(), mode) != ok.end();
                const GLenum expected = accepted ? GLenum{GL_NO_ERROR} : GLenum{GL_INVALID_OPERATION};
                // Also a draw of no vertices.
                for (const GLsizei count : {6, 0}) {
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, 0, count);
                    EXPECT_EQ(Gl<GLenum()>("glGetError"), expected) << count;
                    const GLushort indices[6] = {0, 1, 2, 3, 4, 5};
                    Gl<void(GLenum, GLsizei, GLenum, const void*)>(
                        "glDrawElements", mode, count, GLenum{GL_UNSIGNED_SHORT}, indices);
                    EXPECT_EQ(Gl<GLenum()>("glGetError"), expected) << count << " indices";
                }
            }
            // Transform feedback begun and ended leaves the program's modes.
            if (!extension) {
                GLuint buffer = 0;
                Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
                Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase",
                                                 GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, 0u, buffer);
                Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
                Gl<void()>("glEndTransformFeedback");
                ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                const GLenum refused = inputs[n].input == GL_POINTS ? GLenum{GL_LINES}
                                                                    : GLenum{GL_POINTS};
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", refused, 0, 6);
                EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_INVALID_OPERATION});
                Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 1, &buffer);
            }
            Gl<void()>("glFlush");
            ExpectLastBatchEnded();
            Gl<void(GLuint)>("glUseProgram", 0u);
            Gl<void(GLuint)>("glDeleteProgram", program);
        }
    }
    CloseScreen();
}

// A vertex stage of GLSL 1.30 that places every vertex at the origin.
constexpr char kVertex130[] = "#version 130\nvoid main() { gl_Position = vec4(0.0); }\n";

// The geometry extension's shaders: varying out arrays, gl_VerticesIn
// (the vertices of the program's input type), and an output vertex count
// from glProgramParameteri, which takes 0 to 256 and fails the link of a
// geometry stage at 0. Each input type draws its gl_VerticesIn points,
// captured by transform feedback. gl_VerticesIn reads the same as a plain
// value and as a constant expression (a const initializer and an array
// size, which the compile before the link folds to a count of its own).
TEST_F(OptionalStageDrawLoaderTest, GeometryExtensionShadersTakeTheirCountsFromTheProgram) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen(SIMK_ID_GEN9));
    ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));
    const char plain[] =
        "#version 130\n#extension GL_ARB_geometry_shader4: require\n"
        "varying out float var[2];\n"
        "void main() {\n"
        "  for (int i = 0; i < gl_VerticesIn; i++) {\n"
        "    gl_Position = vec4(0.0); var[0] = float(gl_VerticesIn); var[1] = float(i);\n"
        "    EmitVertex();\n  }\n}\n";
    // k has 2n - 1 elements, so k.length() - n + 1 is n.
    const char constant[] =
        "#version 130\n#extension GL_ARB_geometry_shader4: require\n"
        "varying out float var[2];\nconst int n = gl_VerticesIn;\n"
        "void main() {\n  float k[n * 2 - 1];\n"
        "  for (int i = 0; i < n; i++) {\n"
        "    gl_Position = vec4(0.0); var[0] = float(k.length() - n + 1); var[1] = float(i);\n"
        "    EmitVertex();\n  }\n}\n";
    const auto set = SetParameter;
    const struct {
        GLenum input;
        GLint vertices;
        GLenum mode;
    } cases[] = {{GL_POINTS, 1, GL_POINTS},
                 {GL_LINES, 2, GL_LINES},
                 {GL_TRIANGLES, 3, GL_TRIANGLES},
                 {GL_LINES_ADJACENCY, 4, GL_LINES_ADJACENCY},
                 {GL_TRIANGLES_ADJACENCY, 6, GL_TRIANGLES_ADJACENCY}};
    // Every input type with the plain shader, then with the constant one.
    const size_t count = std::size(cases);
    for (size_t run = 0; run < 2 * count; ++run) {
        const char* geometry = run < count ? plain : constant;
        const auto& c = cases[run % count];
        SCOPED_TRACE(c.vertices);
        SCOPED_TRACE(geometry == plain ? "plain" : "constant");
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        Attach(program, {{GL_VERTEX_SHADER, kVertex130}, {GL_GEOMETRY_SHADER, geometry}});
        EXPECT_EQ(set(program, GL_GEOMETRY_INPUT_TYPE_ARB, GLint(c.input)), GLenum{GL_NO_ERROR});
        EXPECT_EQ(set(program, GL_GEOMETRY_OUTPUT_TYPE_ARB, GL_POINTS), GLenum{GL_NO_ERROR});
        // Out of range counts are refused; 0 is kept but does not link.
        EXPECT_EQ(set(program, GL_GEOMETRY_VERTICES_OUT_ARB, -1), GLenum{GL_INVALID_VALUE});
        EXPECT_EQ(set(program, GL_GEOMETRY_VERTICES_OUT_ARB, 257), GLenum{GL_INVALID_VALUE});
        EXPECT_EQ(set(program, GL_GEOMETRY_VERTICES_OUT_ARB, 0), GLenum{GL_NO_ERROR});
        const GLchar* captured[] = {"var[0]", "var[1]"};
        Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
            "glTransformFeedbackVaryings", program, GLsizei{2}, captured,
            GLenum{GL_INTERLEAVED_ATTRIBS});
        GLint linked = -1;
        Gl<void(GLuint)>("glLinkProgram", program);
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_FALSE);
        EXPECT_EQ(set(program, GL_GEOMETRY_VERTICES_OUT_ARB, 256), GLenum{GL_NO_ERROR});
        Gl<void(GLuint)>("glLinkProgram", program);
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GL_LINK_STATUS, &linked);
        ASSERT_EQ(linked, GL_TRUE) << Log(program);

        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, buffer);
        const std::vector<float> zeros(16, -1.0f);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER},
            GLsizeiptr(zeros.size() * sizeof(float)), zeros.data(), GLenum{GL_STATIC_READ});
        Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER},
                                         0u, buffer);
        Gl<void(GLuint)>("glUseProgram", program);
        Gl<void(GLenum)>("glEnable", GLenum{GL_RASTERIZER_DISCARD});
        Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", c.mode, 0, c.vertices);
        Gl<void()>("glEndTransformFeedback");
        Gl<void(GLenum)>("glDisable", GLenum{GL_RASTERIZER_DISCARD});
        EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        std::vector<float> written(zeros.size(), 0.0f);
        Gl<void(GLenum, GLintptr, GLsizeiptr, void*)>(
            "glGetBufferSubData", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, GLintptr{0},
            GLsizeiptr(written.size() * sizeof(float)), written.data());
        // One input primitive: gl_VerticesIn points (vertices, index), the
        // rest of the buffer untouched.
        for (size_t i = 0; i < 8; ++i) {
            const bool emitted = static_cast<GLint>(i) < c.vertices;
            EXPECT_EQ(written[2 * i], emitted ? float(c.vertices) : -1.0f) << i;
            EXPECT_EQ(written[2 * i + 1], emitted ? float(i) : -1.0f) << i;
        }
        Gl<void(GLuint)>("glUseProgram", 0u);
        Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 1, &buffer);
        Gl<void(GLuint)>("glDeleteProgram", program);
    }
    CloseScreen();
}

// A shader that gl_VerticesIn leaves valid for some input types only (an
// array of 3 - n elements: points and lines) compiles; each link of the
// same program takes the input type it is given, and one whose count
// leaves the shader invalid fails with the reason in its log.
TEST_F(OptionalStageDrawLoaderTest, GeometryExtensionLinkFailsWhereTheInputCountLeavesNoValidShader) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen(SIMK_ID_GEN9));
    ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));
    const char geometry[] =
        "#version 130\n#extension GL_ARB_geometry_shader4: require\nvarying out float var;\n"
        "void main() {\n  float k[3 - gl_VerticesIn];\n"
        "  gl_Position = vec4(0.0); var = float(k.length()); EmitVertex();\n}\n";
    const GLuint program = Gl<GLuint()>("glCreateProgram");
    Attach(program, {{GL_VERTEX_SHADER, kVertex130}, {GL_GEOMETRY_SHADER, geometry}});
    EXPECT_EQ(SetParameter(program, GL_GEOMETRY_OUTPUT_TYPE_ARB, GL_POINTS), GLenum{GL_NO_ERROR});
    EXPECT_EQ(SetParameter(program, GL_GEOMETRY_VERTICES_OUT_ARB, 1), GLenum{GL_NO_ERROR});
    const struct {
        GLenum input;
        GLint linked;
    } cases[] = {{GL_TRIANGLES, GL_FALSE},
                 {GL_LINES, GL_TRUE},
                 {GL_TRIANGLES_ADJACENCY, GL_FALSE},
                 {GL_POINTS, GL_TRUE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(SetParameter(program, GL_GEOMETRY_INPUT_TYPE_ARB, GLint(c.input)),
                  GLenum{GL_NO_ERROR});
        Gl<void(GLuint)>("glLinkProgram", program);
        GLint linked = -1;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, c.linked) << Log(program);
        if (c.linked == GL_FALSE) {
            EXPECT_NE(Log(program).find("gl_VerticesIn"), std::string::npos) << Log(program);
        }
    }
    Gl<void(GLuint)>("glDeleteProgram", program);
    CloseScreen();
}

// GL's total output limit: the output vertex count (max_vertices, or the
// program's GL_GEOMETRY_VERTICES_OUT) times the components of the outputs
// a vertex carries (the stage's own, built-ins not among them) may not
// pass GL_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS (1,024): at the limit the
// program links, one vertex more and it does not.
TEST_F(OptionalStageDrawLoaderTest, GeometryOutputsPastTheTotalComponentLimitDoNotLink) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen(SIMK_ID_GEN9));
    ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));
    GLint limit = 0;
    Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS},
                             &limit);
    ASSERT_EQ(limit, 1024);
    const char vertex150[] = "#version 150\nvoid main() { gl_Position = vec4(0.0); }\n";
    struct Case {
        const char* what;
        bool programParameter;  // the count from glProgramParameteri
        const char* outputs;    // declarations
        const char* writes;     // a vertex's writes of them
        int components;         // of one vertex, from GLSL's type sizes
    };
    const Case cases[] = {
        {"a float array", false, "out float v[64];\n",
         "for (int j = 0; j < 64; ++j) v[j] = float(j);", 64},
        {"a named block", false, "out B { vec4 a[8]; } b;\n",
         "for (int j = 0; j < 8; ++j) b.a[j] = vec4(j);", 32},
        {"an unnamed block", false, "out C { vec4 c[4]; float d[16]; };\n",
         "for (int j = 0; j < 4; ++j) c[j] = vec4(j); for (int j = 0; j < 16; ++j) d[j] = 1.0;",
         32},
        {"a vector, a matrix and an array", false, "out vec3 p;\nout mat2 m;\nout float q[9];\n",
         "p = vec3(1.0); m = mat2(2.0); for (int j = 0; j < 9; ++j) q[j] = 3.0;", 16},
        {"the extension's varying array", true, "varying out float var[64];\n",
         "for (int j = 0; j < 64; ++j) var[j] = 1.0 / exp2(float(j + 1));", 64},
    };
    auto links = [&](const Case& c, int vertices) {
        std::string geometry;
        if (c.programParameter) {
            geometry = "#version 130\n#extension GL_ARB_geometry_shader4: require\n";
        } else {
            geometry = "#version 150\nlayout(points) in;\nlayout(points, max_vertices = " +
                       std::to_string(vertices) + ") out;\n";
        }
        geometry += std::string(c.outputs) + "void main() {\n  gl_Position = vec4(0.0);\n  " +
                    c.writes + "\n  EmitVertex();\n}\n";
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        Attach(program, {{GL_VERTEX_SHADER, c.programParameter ? kVertex130 : vertex150},
                         {GL_GEOMETRY_SHADER, geometry.c_str()}});
        if (c.programParameter) {
            for (const auto& [pname, value] :
                 {std::pair{GLenum{GL_GEOMETRY_INPUT_TYPE_ARB}, GLint{GL_POINTS}},
                  std::pair{GLenum{GL_GEOMETRY_OUTPUT_TYPE_ARB}, GLint{GL_POINTS}},
                  std::pair{GLenum{GL_GEOMETRY_VERTICES_OUT_ARB}, GLint(vertices)}})
                Gl<void(GLuint, GLenum, GLint)>("glProgramParameteriARB", program, pname, value);
        }
        EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        GLint linked = -1;
        Gl<void(GLuint)>("glLinkProgram", program);
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GL_LINK_STATUS, &linked);
        const std::string log = Log(program);
        Gl<void(GLuint)>("glDeleteProgram", program);
        return std::pair{linked == GL_TRUE, log};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int most = limit / c.components;
        ASSERT_EQ(most * c.components, limit);
        const auto [atLimit, atLimitLog] = links(c, most);
        EXPECT_TRUE(atLimit) << atLimitLog;
        const auto [past, pastLog] = links(c, most + 1);
        EXPECT_FALSE(past) << (most + 1) << " vertices of " << c.components << " components";
    }
    // Built-in outputs are not counted: GL's most output vertices of
    // gl_Position alone link.
    const Case position = {"gl_Position alone", false, "", "", 0};
    const auto [linked, log] = links(position, 256);
    EXPECT_TRUE(linked) << log;
    CloseScreen();
}

}  // namespace

}  // namespace optional_stage_draw_loader_test
