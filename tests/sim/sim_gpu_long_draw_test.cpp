// Long draws draw and capture what their few real primitives draw and
// capture, and the simulated GPU's memory does not grow with the draw's
// vertices: the vertex stage runs over chunks of the draw, the geometry and
// tessellation stages over the primitives of those chunks, and what they
// make reaches the stream-output and fragment stages before the next chunk
// is shaded. Primitive ids, strips and stream-output offsets carry across
// the chunks.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "sim/kernel/sim_kernel.h"
#include "tests/sim/gpu_picture_fixture.h"

// The address sanitizer keeps freed memory in a quarantine of 256 MB by
// default, resident as the process's peak: a small one leaves the peak to
// what the draw holds.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=8";
}
#endif

namespace {

using namespace gpu_picture;

class GpuLongDrawTest : public GpuPictureTest {
  protected:
    // A GL 4.0 compatibility context on a family 9 device, whose GPU runs
    // the geometry and tessellation stages.
    void StartStages() {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(SIMK_ID_GEN9));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));
    }

    // BeforeAndAfter of glDrawArrays(mode, 0, count) with `program`: the
    // fixture's first draw, a triangle through glBegin, runs without it.
    void StagedDraw(GLuint program, GLenum mode, size_t count, Picture* before, Picture* after) {
        Gl<void(GLuint)>("glUseProgram", 0u);
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [&] {
                Gl<void(GLuint)>("glUseProgram", program);
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, 0, GLsizei(count));
            },
            before, after));
    }
};

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void*);

// The heap's live bytes and their peak since the last reset, kept by the
// sanitizer allocator's hooks: what a draw holds, however much freed memory
// the allocator keeps resident from an earlier case.
std::atomic<long long> liveBytes{0}, peakBytes{0};
void CountAllocation(const volatile void*, size_t size) {
    const long long now = liveBytes += static_cast<long long>(size);
    long long peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}
void CountRelease(const volatile void* p) {
    liveBytes -= static_cast<long long>(__sanitizer_get_allocated_size(p));
}
const int kHooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(CountAllocation, CountRelease);
#endif

// The process's resident anonymous memory in kilobytes: resident pages less
// the shared ones. The simulated GPU maps each buffer object of a batch from
// the kernel's shared memory while it runs the batch, so a buffer it reads
// whole (a long draw's 16 MB of indices) counts in the resident size a second
// time without any memory being allocated; the anonymous part is what the
// driver and the GPU allocate.
long AnonymousKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0, shared = 0;
    statm >> size >> resident >> shared;
    return (resident - shared) * (sysconf(_SC_PAGESIZE) / 1024);
}

// How far the memory the process holds rose over `draw`: the heap's live
// bytes under the sanitizer, else the resident anonymous memory, sampled
// while the draw runs (a list the draw kept would stay for its length).
long PeakGrowthKilobytes(const std::function<void()>& draw) {
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_NE(kHooksInstalled, 0);
    const long long before = liveBytes.load();
    peakBytes = before;
    draw();
    return static_cast<long>((peakBytes.load() - before) / 1024);
#else
    const long before = AnonymousKilobytes();
    std::atomic<bool> done{false};
    std::atomic<long> peak{before};
    std::thread sampler([&] {
        while (!done.load()) {
            peak = std::max(peak.load(), AnonymousKilobytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    draw();
    done = true;
    sampler.join();
    return std::max(peak.load(), AnonymousKilobytes()) - before;
#endif
}

// The 8-bit channels a program writes for primitive id `id`: its bits 0-7,
// 8-15 and 16-23 as red, green and blue (k / 255 converts exactly).
Rgba IdColour(uint32_t id) {
    return {int(id & 255), int((id >> 8) & 255), int((id >> 16) & 255), 255};
}
#define ID_COLOUR(id)                                                  \
    "vec4(float(" id " & 255), float((" id " >> 8) & 255), float((" id \
    " >> 16) & 255), "                                                 \
    "255.0) / 255.0"

const std::vector<std::array<float, 2>> kCorners = {{-0.8f, -0.7f}, {0.75f, -0.4f}, {-0.1f, 0.9f}};

// Each topology's long draw: degenerate repeats of the first corner (the
// second for a fan), then the triangle's own corners last, so the triangle
// that draws straddles a chunk's end (the count is 1 past a multiple of
// 4,096) and a fan's uses its first vertex from the first chunk. The old
// growth was about 1.6 KB a vertex (800 MB here); the bound is far under it
// and over the vertex buffer and the draw's indices.
TEST_F(GpuLongDrawTest, ALongDrawOfDegenerateRepeatsDrawsItsOneTriangleInBoundedMemory) {
    constexpr size_t kCount = 122 * 4096 + 1;  // a multiple of 3
    constexpr long kGrowthBoundKilobytes = 96 * 1024;
    const std::vector<std::array<float, 2>> corners = {
        {-0.8f, -0.7f}, {0.75f, -0.4f}, {-0.1f, 0.9f}};
    const struct {
        GLenum mode;
        const char* name;
    } cases[] = {{GL_TRIANGLES, "list"}, {GL_TRIANGLE_STRIP, "strip"}, {GL_TRIANGLE_FAN, "fan"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::array<float, 2>> many(kCount, corners[0]);
        if (c.mode == GL_TRIANGLE_FAN) {
            for (size_t i = 1; i + 1 < kCount; ++i) many[i] = corners[1];
        }
        many[kCount - 2] = corners[1];
        many[kCount - 1] = corners[2];
        Picture before, small, large;
        ASSERT_NO_FATAL_FAILURE(Start(kEveryFamily[0], 8));
        Program(kPositionShader, "void main() { gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0); }\n");
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        ASSERT_NO_FATAL_FAILURE(DrawArraysBeforeAndAfter(c.mode, 3, &before, &small));
        CloseScreen();
        ASSERT_NO_FATAL_FAILURE(Start(kEveryFamily[0], 8));
        Program(kPositionShader, "void main() { gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0); }\n");
        ASSERT_NO_FATAL_FAILURE(Positions(many));
        EXPECT_LT(
            PeakGrowthKilobytes([&] {
                ASSERT_NO_FATAL_FAILURE(DrawArraysBeforeAndAfter(c.mode, kCount, &before, &large));
            }),
            kGrowthBoundKilobytes);
        CloseScreen();
        size_t changed = 0;
        for (int row = 0; row < kSize; ++row)
            for (int col = 0; col < kSize; ++col)
                changed += before.At(col, row) != small.At(col, row);
        EXPECT_GT(changed, 100u);
        EXPECT_EQ(large.bytes, small.bytes);
    }
}

// An indexed draw of 4,194,304 indices (the GL-call fuzzer's bound on a
// draw), every one the cut index but the triangle's three in the middle:
// its picture is the 3-index draw's, and the GPU keeps no list of the
// draw's indices (4 bytes an index, 16 MB here) or of its runs.
TEST_F(GpuLongDrawTest, ALongIndexedDrawOfCutIndicesDrawsItsOneTriangleInBoundedMemory) {
    constexpr size_t kCount = 4194304;
    constexpr long kGrowthBoundKilobytes = 4 * 1024;
    const auto draw = [&](const std::vector<uint32_t>& indices, Picture* before, Picture* after) {
        ASSERT_NO_FATAL_FAILURE(Start(kEveryFamily[0], 8));
        Program(kPositionShader, "void main() { gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0); }\n");
        ASSERT_NO_FATAL_FAILURE(Positions(kCorners));
        GLuint name = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &name);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ELEMENT_ARRAY_BUFFER}, name);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_ELEMENT_ARRAY_BUFFER}, GLsizeiptr(4 * indices.size()),
            indices.data(), GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint)>("glPrimitiveRestartIndex", 0xFFFFFFFFu);
        Gl<void(GLenum)>("glEnable", GLenum{GL_PRIMITIVE_RESTART});
        const long growth = PeakGrowthKilobytes([&] {
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    Gl<void(GLenum, GLsizei, GLenum, const void*)>(
                        "glDrawElements", GLenum{GL_TRIANGLES}, GLsizei(indices.size()),
                        GLenum{GL_UNSIGNED_INT}, nullptr);
                },
                before, after));
        });
        CloseScreen();
        if (indices.size() == kCount) {
            EXPECT_LT(growth, kGrowthBoundKilobytes);
        }
    };
    Picture before, small, large;
    ASSERT_NO_FATAL_FAILURE(draw({0, 1, 2}, &before, &small));
    std::vector<uint32_t> many(kCount, 0xFFFFFFFFu);
    many[kCount / 2] = 0;
    many[kCount / 2 + 1] = 1;
    many[kCount / 2 + 2] = 2;
    ASSERT_NO_FATAL_FAILURE(draw(many, &before, &large));
    size_t changed = 0;
    for (int row = 0; row < kSize; ++row)
        for (int col = 0; col < kSize; ++col) changed += before.At(col, row) != small.At(col, row);
    EXPECT_GT(changed, 100u);
    EXPECT_EQ(large.bytes, small.bytes);
}

const char kStageVertex[] =
    "#version 150\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
const char kStageFragment[] =
    "#version 150\nin vec4 shade;\nout vec4 c;\nvoid main() { c = shade; }\n";

// A geometry shader of `layout` inputs that emits input `wanted` alone, its
// corners (every `stride`-th vertex) coloured by its primitive id.
std::string WantedGeometry(const std::string& layout, uint32_t stride) {
    return "#version 150\nlayout(" + layout +
           ") in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
           "uniform int wanted;\nout vec4 shade;\n"
           "void main() {\n"
           "  if (gl_PrimitiveIDIn != wanted) return;\n"
           "  for (int k = 0; k < 3; ++k) {\n"
           "    shade = " ID_COLOUR("gl_PrimitiveIDIn") ";\n"
           "    gl_Position = gl_in[k * " + std::to_string(stride) + "].gl_Position;\n"
           "    EmitVertex();\n"
           "  }\n"
           "  EndPrimitive();\n"
           "}\n";
}

// `count` vertices, vertex v at corner (v / stride) % 3 of kCorners.
std::vector<std::array<float, 2>> RepeatedCorners(uint32_t count, uint32_t stride) {
    std::vector<std::array<float, 2>> out(count);
    for (uint32_t v = 0; v < count; ++v) out[v] = kCorners[(v / stride) % 3];
    return out;
}

void SetWanted(GLuint program, uint32_t wanted) {
    const GLint at = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "wanted");
    ASSERT_GE(at, 0);
    Gl<void(GLint, GLint)>("glUniform1i", at, GLint(wanted));
}

// The first vertex of a chunk of the simulated GPU's vertex stage, far into
// the draws below.
constexpr uint32_t kBoundary = 31 * 4096;  // 126,976
// The heap of a draw shaded whole grew 15 to 78 MB in the draws below
// (their vertices hold little more than a position); a bounded one grows
// about 1.5 to 3 MB once a short draw has made what any draw's first run
// allocates.
constexpr long kStagedGrowthBoundKilobytes = 8 * 1024;

// Long draws through a geometry stage that emits only input `wanted`,
// coloured by its primitive id; that input's vertices (and its adjacency)
// lie on both sides of a chunk boundary, so the picture shows the input
// assembled whole and its id counted across the chunks. Every input is the
// same triangle, so the picture is that triangle in the id's colour.
TEST_F(GpuLongDrawTest, ALongDrawThroughAGeometryStageDrawsItsWantedInputInBoundedMemory) {
    const struct {
        const char* name;
        GLenum mode;
        const char* layout;
        uint32_t stride;  // of the corners among an input's vertices
        uint32_t count;   // vertices
        uint32_t wanted;
    } cases[] = {
        // Triangle i: vertices i to i + 2; 126,975 is odd, its two first
        // vertices swapped.
        {"strip", GL_TRIANGLE_STRIP, "triangles", 1, kBoundary + 4099, kBoundary - 1},
        // Triangle i: vertices 6i to 6i + 5; 6 * 21,162 = 126,972.
        {"list with adjacency", GL_TRIANGLES_ADJACENCY, "triangles_adjacency", 2, 6 * 21844, 21162},
        // Triangle i: its corners 2i, 2i + 2, 2i + 4, adjacency 2i - 2 to
        // 2i + 6; 2 * 63,486 = 126,972.
        {"strip with adjacency", GL_TRIANGLE_STRIP_ADJACENCY, "triangles_adjacency", 2,
         kBoundary + 4100, 63486},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartStages());
        const std::string geometry = WantedGeometry(c.layout, c.stride);
        const GLuint program = Program({{GL_VERTEX_SHADER, kStageVertex},
                                        {GL_GEOMETRY_SHADER, geometry.c_str()},
                                        {GL_FRAGMENT_SHADER, kStageFragment}});
        ASSERT_NO_FATAL_FAILURE(SetWanted(program, c.wanted));
        ASSERT_NO_FATAL_FAILURE(Positions(RepeatedCorners(c.count, c.stride)));
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(StagedDraw(program, c.mode, 12, &before, &after));
        EXPECT_LT(
            PeakGrowthKilobytes([&] {
                ASSERT_NO_FATAL_FAILURE(StagedDraw(program, c.mode, c.count, &before, &after));
            }),
            kStagedGrowthBoundKilobytes);
        ASSERT_FALSE(HasFatalFailure());
        ExpectPixels(
            before, after, Cover(GL_TRIANGLES, kCorners),
            [&](int, int) { return IdColour(c.wanted); }, 0);
        CloseScreen();
    }
}

// A long draw of patches of three control points through the tessellation
// stages, alone and with a geometry stage after them: only patch `wanted`,
// whose control points lie on both sides of a chunk boundary, gets levels 1
// (one triangle of its corners), coloured by its primitive id (the
// evaluation stage's, or the geometry stage's input id, which is the
// patch's); the others' outer levels 0 discard them.
TEST_F(GpuLongDrawTest, ALongDrawOfPatchesTessellatesItsWantedPatchInBoundedMemory) {
    constexpr uint32_t kPatches = 43691;  // 131,073 control points
    constexpr uint32_t kWanted = 42325;   // control points 126,975 to 126,977
    const std::string control =
        "#version 400\nlayout(vertices = 3) out;\nuniform int wanted;\n"
        "void main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
        "  float level = gl_PrimitiveID == wanted ? 1.0 : 0.0;\n"
        "  gl_TessLevelOuter[0] = level; gl_TessLevelOuter[1] = level;\n"
        "  gl_TessLevelOuter[2] = level; gl_TessLevelInner[0] = level;\n"
        "}\n";
    const std::string evaluation =
        "#version 400\nlayout(triangles, equal_spacing) in;\nout vec4 shade;\n"
        "void main() {\n"
        "  gl_Position = gl_TessCoord.x * gl_in[0].gl_Position +\n"
        "    gl_TessCoord.y * gl_in[1].gl_Position + gl_TessCoord.z * gl_in[2].gl_Position;\n"
        "  shade = " ID_COLOUR("gl_PrimitiveID") ";\n"
        "}\n";
    const std::string geometry = WantedGeometry("triangles", 1);
    for (const bool withGeometry : {false, true}) {
        SCOPED_TRACE(withGeometry ? "with a geometry stage" : "alone");
        ASSERT_NO_FATAL_FAILURE(StartStages());
        std::vector<std::pair<GLenum, const char*>> stages = {
            {GL_VERTEX_SHADER, kStageVertex},
            {GL_TESS_CONTROL_SHADER, control.c_str()},
            {GL_TESS_EVALUATION_SHADER, evaluation.c_str()},
            {GL_FRAGMENT_SHADER, kStageFragment}};
        if (withGeometry) stages.push_back({GL_GEOMETRY_SHADER, geometry.c_str()});
        const GLuint program = Program(stages);
        ASSERT_NO_FATAL_FAILURE(SetWanted(program, kWanted));
        ASSERT_NO_FATAL_FAILURE(Positions(RepeatedCorners(3 * kPatches, 1)));
        Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, 3);
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(StagedDraw(program, GL_PATCHES, 12, &before, &after));
        EXPECT_LT(PeakGrowthKilobytes([&] {
                      ASSERT_NO_FATAL_FAILURE(
                          StagedDraw(program, GL_PATCHES, 3 * kPatches, &before, &after));
                  }),
                  kStagedGrowthBoundKilobytes);
        ASSERT_FALSE(HasFatalFailure());
        ExpectPixels(
            before, after, Cover(GL_TRIANGLES, kCorners),
            [&](int, int) { return IdColour(kWanted); }, 0);
        CloseScreen();
    }
}

// Long draws captured by transform feedback, each vertex writing its id:
// every primitive is written once and in order across the chunks; a buffer
// that fills up in a later chunk takes the primitives that fit and no part
// of the next (for triangles, the one straddling a chunk boundary); the
// queries count the primitives written and generated as GL's rules say.
// A strip's triangles across a chunk boundary capture as those of a short
// strip from the same even first vertex.
TEST_F(GpuLongDrawTest, ALongCapturedDrawWritesEachPrimitiveOnceInBoundedMemory) {
    constexpr uint32_t kCount = 3 * 43691;  // 131,073 vertices
    constexpr float kSentinel = -7.25f;
    const char* const vertex =
        "#version 130\nin vec4 position;\nout float id;\n"
        "void main() { id = float(gl_VertexID); gl_Position = position; }\n";
    const char* const fragment = "#version 130\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    // A feedback buffer of `floats` sentinels on binding 0.
    const auto feedbackBuffer = [&](size_t floats) {
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, buffer);
        const std::vector<float> fill(floats, kSentinel);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, GLsizeiptr(4 * floats),
            fill.data(), GLenum{GL_STREAM_READ});
        Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER},
                                         0u, buffer);
        return buffer;
    };
    const auto contents = [&](GLuint buffer, size_t floats) {
        std::vector<float> out(floats, 0);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_COPY_READ_BUFFER}, buffer);
        Gl<void(GLenum, GLintptr, GLsizeiptr, void*)>("glGetBufferSubData",
                                                      GLenum{GL_COPY_READ_BUFFER}, GLintptr{0},
                                                      GLsizeiptr(4 * floats), out.data());
        return out;
    };
    // glDrawArrays(mode, first, count) captured, the rasteriser discarding;
    // the primitives written and generated.
    const auto capture = [&](GLenum mode, GLint first, GLsizei count, GLuint* written,
                             GLuint* generated) {
        GLuint queries[2] = {};
        Gl<void(GLsizei, GLuint*)>("glGenQueries", 2, queries);
        const GLenum primitiveMode = mode == GL_POINTS  ? GL_POINTS
                                     : mode == GL_LINES ? GL_LINES
                                                        : GL_TRIANGLES;
        Gl<void(GLenum)>("glEnable", GLenum{GL_RASTERIZER_DISCARD});
        Gl<void(GLenum, GLuint)>("glBeginQuery", GLenum{GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN},
                                 queries[0]);
        Gl<void(GLenum, GLuint)>("glBeginQuery", GLenum{GL_PRIMITIVES_GENERATED}, queries[1]);
        Gl<void(GLenum)>("glBeginTransformFeedback", primitiveMode);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, first, count);
        Gl<void()>("glEndTransformFeedback");
        Gl<void(GLenum)>("glEndQuery", GLenum{GL_PRIMITIVES_GENERATED});
        Gl<void(GLenum)>("glEndQuery", GLenum{GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN});
        Gl<void(GLenum)>("glDisable", GLenum{GL_RASTERIZER_DISCARD});
        Gl<void(GLuint, GLenum, GLuint*)>("glGetQueryObjectuiv", queries[0],
                                          GLenum{GL_QUERY_RESULT}, written);
        Gl<void(GLuint, GLenum, GLuint*)>("glGetQueryObjectuiv", queries[1],
                                          GLenum{GL_QUERY_RESULT}, generated);
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    };
    const struct {
        const char* name;
        GLenum mode;
        uint32_t corners;
        uint32_t floats;  // of the buffer
    } cases[] = {
        {"points", GL_POINTS, 1, kCount},
        // Points 0 to 126,976 fit, the last the first of a chunk.
        {"points past a full buffer", GL_POINTS, 1, kBoundary + 1},
        {"triangles", GL_TRIANGLES, 3, kCount},
        // 42,325 triangles fit; the next, vertices 126,975 to 126,977,
        // straddles a chunk boundary and leaves the last two floats.
        {"triangles past a full buffer", GL_TRIANGLES, 3, 3 * 42325 + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        Program(vertex, fragment, [](GLuint program) {
            const char* const varyings[] = {"id"};
            Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>("glTransformFeedbackVaryings",
                                                                    program, 1, varyings,
                                                                    GLenum{GL_INTERLEAVED_ATTRIBS});
        });
        ASSERT_NO_FATAL_FAILURE(Positions(std::vector<std::array<float, 2>>(kCount)));
        const GLuint buffer = feedbackBuffer(c.floats);
        GLuint written = 0, generated = 0;
        ASSERT_NO_FATAL_FAILURE(capture(c.mode, 0, 6, &written, &generated));
        EXPECT_LT(
            PeakGrowthKilobytes([&] {
                ASSERT_NO_FATAL_FAILURE(capture(c.mode, 0, GLsizei(kCount), &written, &generated));
            }),
            kStagedGrowthBoundKilobytes);
        ASSERT_FALSE(HasFatalFailure());
        const uint32_t primitives = kCount / c.corners;
        const uint32_t fit = std::min(primitives, c.floats / c.corners);
        EXPECT_EQ(written, fit);
        EXPECT_EQ(generated, primitives);
        const std::vector<float> got = contents(buffer, c.floats);
        size_t wrong = 0;
        for (uint32_t i = 0; i < c.floats; ++i) {
            const float want = i < fit * c.corners ? float(i) : kSentinel;
            if (got[i] != want && ++wrong <= 5)
                ADD_FAILURE() << "float " << i << ": " << got[i] << ", want " << want;
        }
        EXPECT_EQ(wrong, 0u);
        CloseScreen();
    }
    // The strip: triangles 4,092 to 4,097 hold vertices 4,092 to 4,099.
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    Program(vertex, fragment, [](GLuint program) {
        const char* const varyings[] = {"id"};
        Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
            "glTransformFeedbackVaryings", program, 1, varyings, GLenum{GL_INTERLEAVED_ATTRIBS});
    });
    ASSERT_NO_FATAL_FAILURE(Positions(std::vector<std::array<float, 2>>(kCount)));
    const size_t stripFloats = 3 * size_t{kCount - 2};
    const GLuint strip = feedbackBuffer(stripFloats);
    GLuint written = 0, generated = 0;
    ASSERT_NO_FATAL_FAILURE(capture(GL_TRIANGLE_STRIP, 0, GLsizei(kCount), &written, &generated));
    EXPECT_EQ(written, kCount - 2);
    const std::vector<float> longStrip = contents(strip, stripFloats);
    const GLuint shortStrip = feedbackBuffer(18);
    ASSERT_NO_FATAL_FAILURE(capture(GL_TRIANGLE_STRIP, 4092, 8, &written, &generated));
    EXPECT_EQ(written, 6u);
    const std::vector<float> want = contents(shortStrip, 18);
    EXPECT_EQ(std::vector<float>(longStrip.begin() + 3 * 4092, longStrip.begin() + 3 * 4098), want);
    // Each triangle holds its three vertices, whatever their order.
    for (uint32_t t = 0; t < 6; ++t) {
        std::vector<float> ids(want.begin() + 3 * t, want.begin() + 3 * t + 3);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<float>{4092.0f + t, 4093.0f + t, 4094.0f + t}));
    }
    CloseScreen();
}

}  // namespace
