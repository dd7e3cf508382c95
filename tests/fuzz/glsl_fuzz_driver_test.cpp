// Generated programs through the whole driver: linked by the program API
// of pelo7_dri.so, dispatched or drawn through the test loader on the
// simulated GPU of families 9 to 12 (geometry and tessellation programs on
// 9 and 10), their output buffer, render target or captured positions
// (vertex programs, and the points geometry and tessellation programs
// emit, by transform feedback) read back and
// compared with the IL run as the oracle compares every form. One seed in
// ten of the first 100 (both kinds of program of each stage);
// PELO7_FUZZ_DRIVER_SEEDS="FIRST COUNT" takes another range.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "sim/glsl/glsl_fuzz_oracle.h"
#include "sim/glsl/glsl_pixel_payload.h"
#include "tests/fuzz/glsl_generator.h"
#include "tests/fuzz/hand_written_programs.h"
#include "tests/support/loader_programs.h"
#include "tests/support/loader_screen_fixture.h"

namespace glsl_fuzz {
namespace {

using loader_programs::Gl;

constexpr uint16_t kDevices[] = {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12};
constexpr uint32_t kFamilyOf[] = {9, 10, 11, 12};
// The work group's eight invocations, four words each.
constexpr uint32_t kOutputWords = 32;
// What the output buffer holds before the dispatch: no word a program
// writes is likely to be it.
constexpr uint32_t kUnwritten = 0xDEADBEEF;
// The render target of a fragment program: four floats a pixel, wide
// enough for the pixels the IL's 32 invocations take.
constexpr GLsizei kTargetSize = 32;
// The vertex stage that draws a fragment program over the whole target.
constexpr char kCoveringVertex[] =
    "#version 430\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
// The points a vertex program runs for, one per IL invocation.
constexpr GLsizei kPoints = 8;
// The families that draw geometry and tessellation-evaluation programs.
constexpr size_t kGeometryDevices = 2;

// The draw mode of a geometry program's input primitive.
GLenum DrawMode(GeometryInput input) {
    switch (input) {
        case GeometryInput::kPoints:
            return GL_POINTS;
        case GeometryInput::kLines:
            return GL_LINES;
        case GeometryInput::kLinesAdjacency:
            return GL_LINES_ADJACENCY;
        case GeometryInput::kTriangles:
            return GL_TRIANGLES;
        default:
            return GL_TRIANGLES_ADJACENCY;
    }
}

bool Drawn(const GeneratedProgram& p) {
    return p.stage == FuzzStage::kGeometry || p.stage == FuzzStage::kTessEval ||
           p.stage == FuzzStage::kTessControl;
}

// The points a drawn program's draw captures: the IL's invocations, or
// for a control program the domain points of the isoline that draws it.
uint32_t CapturedPoints(const GeneratedProgram& p) {
    return p.stage == FuzzStage::kTessControl ? static_cast<uint32_t>(p.domainPoints.size())
                                              : Invocations(p);
}

// The words the output buffer holds: those of the IL's invocations, and
// for a geometry or tessellation program one point more, which no draw may
// write (its points are captured).
uint32_t OutputWords(const GeneratedProgram& p) {
    return Drawn(p) ? 4 * (CapturedPoints(p) + 1) : kOutputWords;
}

// A control program's IL run as its draw captures it: at each domain point
// the words (and what is left out) of the output vertex it passes on.
ProgramRun AsCaptured(const GeneratedProgram& p, const ProgramRun& il) {
    if (p.stage != FuzzStage::kTessControl) return il;
    ProgramRun captured = il;
    captured.words.clear();
    captured.leftOut.clear();
    captured.overflowLanes.clear();
    for (const TessCoord& at : p.domainPoints) {
        const uint32_t vertex = ControlVertexAt(p, at[0]);
        captured.words.insert(captured.words.end(), il.words.begin() + 4 * vertex,
                              il.words.begin() + 4 * (vertex + 1));
        captured.leftOut.push_back(vertex < il.leftOut.size() ? il.leftOut[vertex] : 0);
        captured.overflowLanes.push_back(vertex < il.overflowLanes.size() &&
                                         il.overflowLanes[vertex]);
    }
    return captured;
}

class GlslFuzzDriverTest : public LoaderScreenTest {
  protected:
    // The default block's uniforms set through the program API: a scalar
    // takes word 0 of each of its registers, a vector all four.
    void SetUniforms(GLuint program, const GeneratedProgram& p) {
        for (const Uniform& u : p.uniforms) {
            if (u.block != UniformBlock::kDefault) continue;
            const GLint at =
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, u.name.c_str());
            if (at < 0) continue;  // not read: the linker dropped it
            const GLsizei count = static_cast<GLsizei>(u.elements != 0 ? u.elements : 1);
            const bool vector = u.type.find("vec") != std::string::npos;
            std::vector<uint32_t> words;
            for (size_t r = 0; r < u.words.size(); r += 4) {
                if (vector)
                    words.insert(words.end(), u.words.begin() + r, u.words.begin() + r + 4);
                else
                    words.push_back(u.words[r]);
            }
            const char base = u.type[0];
            const std::string entry = std::string("glUniform") + (vector ? "4" : "1") +
                                      (base == 'i'   ? "iv"
                                       : base == 'u' ? "uiv"
                                                     : "fv");
            Gl<void(GLint, GLsizei, const void*)>(entry.c_str(), at, count, words.data());
        }
    }

    // A buffer of the words (at least one) at binding `binding` of `target`.
    static GLuint Buffer(GLenum target, std::vector<uint32_t> words, GLuint binding) {
        if (words.empty()) words.push_back(0);
        return loader_programs::IndexedBuffer(target, words, binding);
    }

    // The program's image: a texture of its format and first texels on
    // image unit 0, read and written; its name.
    static GLuint Image(const GeneratedProgram& p) {
        const bool sign = p.image == ImageFormat::kR32i;
        const GLenum format = sign ? GL_R32I : GL_R32UI;
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        const GLsizei width = static_cast<GLsizei>(ImageWidth(p.stage));
        const GLsizei rows = static_cast<GLsizei>(ImageRows(p.stage));
        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>(
            "glTexStorage2D", GLenum{GL_TEXTURE_2D}, 1, format, width, rows);
        Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
            "glTexSubImage2D", GLenum{GL_TEXTURE_2D}, 0, 0, 0, width, rows, GLenum{GL_RED_INTEGER},
            GLenum{sign ? GL_INT : GL_UNSIGNED_INT},
            static_cast<const void*>(p.imageTexels.data()));
        Gl<void(GLuint, GLuint, GLint, GLboolean, GLint, GLenum, GLenum)>(
            "glBindImageTexture", 0u, texture, 0, GLboolean{GL_FALSE}, 0, GLenum{GL_READ_WRITE},
            format);
        return texture;
    }

    // The image's texels as the texture holds them.
    static std::vector<uint32_t> ImageTexels(const GeneratedProgram& p, GLuint texture) {
        std::vector<uint32_t> texels(ImageWidth(p.stage) * ImageRows(p.stage), kUnwritten);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
            "glGetTexImage", GLenum{GL_TEXTURE_2D}, 0, GLenum{GL_RED_INTEGER},
            GLenum{p.image == ImageFormat::kR32i ? GL_INT : GL_UNSIGNED_INT},
            static_cast<void*>(texels.data()));
        return texels;
    }

    // A float render target of kTargetSize pixels square, bound for drawing.
    static void RenderTarget() {
        GLuint texture = 0, framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA32F}, kTargetSize, kTargetSize,
            0, GLenum{GL_RGBA}, GLenum{GL_FLOAT}, static_cast<const void*>(nullptr));
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_TEXTURE_2D}, texture, 0);
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kTargetSize, kTargetSize);
    }

    // Two triangles over the whole target, from attribute 0.
    static void DrawCovering() {
        static const float kCorners[] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1,
                                         -1, 1,  0, 1, 1, -1, 0, 1, 1,  1, 0, 1};
        GLuint vertices = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &vertices);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, vertices);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_ARRAY_BUFFER}, static_cast<GLsizeiptr>(sizeof(kCorners)),
            static_cast<const void*>(kCorners), GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
            "glVertexAttribPointer", 0u, 4, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0,
            static_cast<const void*>(nullptr));
        Gl<void(GLuint)>("glEnableVertexAttribArray", 0u);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
    }

    // `count` vertices of `mode` whose attribute 0 is the vertex's four
    // words of `attribute` (ints, or floats), drawn with the rasteriser
    // off and the points the last stage emits captured into `captured`.
    static void DrawCaptured(GLenum mode, GLsizei count, const std::vector<uint32_t>& attribute,
                             bool integer, GLuint captured) {
        GLuint vertices = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &vertices);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, vertices);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_ARRAY_BUFFER}, static_cast<GLsizeiptr>(4 * attribute.size()),
            static_cast<const void*>(attribute.data()), GLenum{GL_STATIC_DRAW});
        if (integer)
            Gl<void(GLuint, GLint, GLenum, GLsizei, const void*)>(
                "glVertexAttribIPointer", 0u, 4, GLenum{GL_INT}, 0,
                static_cast<const void*>(nullptr));
        else
            Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
                "glVertexAttribPointer", 0u, 4, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0,
                static_cast<const void*>(nullptr));
        Gl<void(GLuint)>("glEnableVertexAttribArray", 0u);
        Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER},
                                         0u, captured);
        Gl<void(GLenum)>("glEnable", GLenum{GL_RASTERIZER_DISCARD});
        Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, 0, count);
        Gl<void()>("glEndTransformFeedback");
        Gl<void(GLenum)>("glDisable", GLenum{GL_RASTERIZER_DISCARD});
    }

    // kPoints points whose attribute 0 is (index, 0, 0, 0), their positions
    // captured into `captured`.
    static void DrawCapturedPoints(GLuint captured) {
        std::vector<uint32_t> lanes(4 * kPoints, 0);
        for (GLsizei i = 0; i < kPoints; ++i) lanes[4 * i] = static_cast<uint32_t>(i);
        DrawCaptured(GL_POINTS, kPoints, lanes, true, captured);
    }

    // The geometry program's kGeometryPrimitives input primitives, or the
    // evaluation program's patch, vertex i at (i, 0, 0, 1), the points the
    // last stage emits captured into `captured`.
    static void DrawCapturedPrimitives(const GeneratedProgram& p, GLuint captured) {
        const bool patch = p.stage == FuzzStage::kTessEval || p.stage == FuzzStage::kTessControl;
        const uint32_t count =
            patch ? p.patchVertices : kGeometryPrimitives * InputVertices(p.geometryInput);
        if (patch)
            Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES},
                                    static_cast<GLint>(p.patchVertices));
        std::vector<uint32_t> positions;
        for (uint32_t i = 0; i < count; ++i)
            positions.insert(positions.end(),
                             {Bits(static_cast<float>(i)), Bits(0.0f), Bits(0.0f), Bits(1.0f)});
        DrawCaptured(patch ? GLenum{GL_PATCHES} : DrawMode(p.geometryInput),
                     static_cast<GLsizei>(count), positions, false, captured);
    }

    // The program run once on the device, dispatched (compute), drawn over
    // the render target (fragment) or drawn as points whose positions are
    // captured (vertex): the words of its invocations in the IL's order
    // (and the program's image after the dispatch or draw), or a failure.
    void Run(const GeneratedProgram& p, uint16_t device, std::vector<uint32_t>* out,
             std::vector<uint32_t>* image = nullptr) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(device));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        const bool compute = p.stage == FuzzStage::kCompute;
        const bool geometry = Drawn(p);
        const bool points = p.stage == FuzzStage::kVertex || geometry;
        GLuint program = 0;
        if (compute)
            ASSERT_NO_FATAL_FAILURE(
                loader_programs::UseProgram({{GL_COMPUTE_SHADER, p.Source()}}, &program));
        else if (p.stage == FuzzStage::kGeometry)
            ASSERT_NO_FATAL_FAILURE(loader_programs::UseProgram(
                {{GL_VERTEX_SHADER, PassingVertexSource()}, {GL_GEOMETRY_SHADER, p.Source()}},
                &program, {"gl_Position"}));
        else if (p.stage == FuzzStage::kTessEval)
            ASSERT_NO_FATAL_FAILURE(
                loader_programs::UseProgram({{GL_VERTEX_SHADER, PassingVertexSource()},
                                             {GL_TESS_CONTROL_SHADER, ControlStageSource(p)},
                                             {GL_TESS_EVALUATION_SHADER, p.Source()}},
                                            &program, {"gl_Position"}));
        else if (p.stage == FuzzStage::kTessControl)
            ASSERT_NO_FATAL_FAILURE(
                loader_programs::UseProgram({{GL_VERTEX_SHADER, PassingVertexSource()},
                                             {GL_TESS_CONTROL_SHADER, p.Source()},
                                             {GL_TESS_EVALUATION_SHADER, PassingEvaluationSource(p)}},
                                            &program, {"gl_Position"}));
        else if (p.stage == FuzzStage::kVertex)
            ASSERT_NO_FATAL_FAILURE(loader_programs::UseProgram({{GL_VERTEX_SHADER, p.Source()}},
                                                                &program, {"gl_Position"}));
        else
            ASSERT_NO_FATAL_FAILURE(loader_programs::UseProgram(
                {{GL_VERTEX_SHADER, kCoveringVertex}, {GL_FRAGMENT_SHADER, p.Source()}}, &program));
        SetUniforms(program, p);
        // A compute program writes its words to binding 0 (the positions
        // of a vertex program or a geometry program's points are captured
        // there); the storage
        // buffer it or a fragment program reads is at binding 1.
        const GLuint output =
            Buffer(points ? GL_TRANSFORM_FEEDBACK_BUFFER : GL_SHADER_STORAGE_BUFFER,
                   std::vector<uint32_t>(OutputWords(p), kUnwritten), 0);
        Buffer(GL_SHADER_STORAGE_BUFFER, BlockWords(p, UniformBlock::kStorageBuffer), 1);
        Buffer(GL_UNIFORM_BUFFER, BlockWords(p, UniformBlock::kUniformBlock), 1);
        const GLuint texture = p.image != ImageFormat::kNone ? Image(p) : 0;
        const size_t first = simk_batch_count(fd_);
        if (compute) {
            Gl<void(GLuint, GLuint, GLuint)>("glDispatchCompute", 1u, 1u, 1u);
            Gl<void(GLbitfield)>("glMemoryBarrier", GLbitfield{GL_BUFFER_UPDATE_BARRIER_BIT |
                                                               GL_TEXTURE_UPDATE_BARRIER_BIT});
        } else if (geometry) {
            DrawCapturedPrimitives(p, output);
        } else if (points) {
            DrawCapturedPoints(output);
        } else {
            RenderTarget();
            DrawCovering();
            if (texture != 0)
                Gl<void(GLbitfield)>("glMemoryBarrier", GLbitfield{GL_TEXTURE_UPDATE_BARRIER_BIT});
        }
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        Gl<void()>("glFinish");
        ASSERT_GT(simk_batch_count(fd_), first);
        for (size_t i = first; i < simk_batch_count(fd_); ++i) {
            const simk_batch* b = simk_get_batch(fd_, i);
            ASSERT_TRUE(b->gpu_ended) << "batch " << i << ": " << b->gpu_fault;
        }
        if (image != nullptr && texture != 0) {
            *image = ImageTexels(p, texture);
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        }
        if (compute || points) {
            *out = loader_programs::MappedWords(
                points ? GL_TRANSFORM_FEEDBACK_BUFFER : GL_SHADER_STORAGE_BUFFER, output,
                OutputWords(p));
            if (geometry) {
                // The spare point past the IL's stays as it was.
                const std::vector<uint32_t> spare(out->end() - 4, out->end());
                EXPECT_EQ(spare, std::vector<uint32_t>(4, kUnwritten))
                    << "a point captured past the " << CapturedPoints(p) << " emitted";
                out->resize(out->size() - 4);
            }
        } else {
            // The IL's invocation ch runs at the pixel PixelPosition(ch)
            // gives; window coordinates and glReadPixels both start at the
            // bottom left.
            out->clear();
            for (uint32_t ch = 0; ch < 32; ++ch) {
                const sim_il::Vec4 at = glsl_pixel::PixelPosition(ch);
                uint32_t pixel[4] = {};
                Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                    "glReadPixels", static_cast<GLint>(sim_il::AsFloat(at[0])),
                    static_cast<GLint>(sim_il::AsFloat(at[1])), 1, 1, GLenum{GL_RGBA},
                    GLenum{GL_FLOAT}, static_cast<void*>(pixel));
                out->insert(out->end(), pixel, pixel + 4);
            }
        }
        CloseScreen();
    }

    // The program on every family: each invocation's first word is the
    // hash `expected` computes for its lane.
    void ExpectHashes(const GeneratedProgram& p, const std::function<uint32_t(uint32_t)>& expected,
                      const std::string& what) {
        const bool fragment = p.stage == FuzzStage::kFragment;
        for (size_t d = 0; d < std::size(kDevices); ++d) {
            std::vector<uint32_t> words;
            ASSERT_NO_FATAL_FAILURE(Run(p, kDevices[d], &words)) << p.Source();
            for (size_t i = 0; i * 4 < words.size(); ++i) {
                const uint32_t lane = words[i * 4 + 1] & (fragment ? ~0x00800000u : ~0u);
                const uint32_t h = expected(lane);
                const uint32_t want = fragment ? (h & 0x3FFFFFFFu) | 0x00800000u : h;
                EXPECT_EQ(words[i * 4], want) << what << ", " << StageWord(p.stage) << ", family "
                                              << kFamilyOf[d] << ", lane " << lane;
                if (words[i * 4] != want) break;
            }
        }
    }
};

TEST_F(GlslFuzzDriverTest, OneSeedInTenRunsAsItsIlRuns) {
    uint64_t first = 1, count = 100;
    if (const char* range = std::getenv("PELO7_FUZZ_DRIVER_SEEDS"))
        ASSERT_EQ(std::sscanf(range, "%lu %lu", &first, &count), 2) << range;
    uint32_t checked = 0;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        if (seed % 10 != 0) continue;
        for (const FuzzStage stage : {FuzzStage::kCompute, FuzzStage::kFragment, FuzzStage::kVertex,
                                      FuzzStage::kGeometry, FuzzStage::kTessEval,
                                      FuzzStage::kTessControl})
            for (const bool straightLine : {false, true}) {
                const GeneratedProgram p = Generate(seed, stage, straightLine);
                SCOPED_TRACE("seed " + std::to_string(seed) + ", " + ProgramWord(p));
                std::vector<ProgramRun> runs;
                std::string error;
                ASSERT_TRUE(RunEveryForm(p, {}, &runs, &error)) << error;
                const size_t devices = Drawn(p) ? kGeometryDevices : std::size(kDevices);
                const ProgramRun il = AsCaptured(p, runs[0]);
                for (size_t d = 0; d < devices; ++d) {
                    ProgramRun driver{"driver", kFamilyOf[d], {}, false, false, {}, {}, {}, {}};
                    ASSERT_NO_FATAL_FAILURE(Run(p, kDevices[d], &driver.words, &driver.image));
                    const Finding f = CompareWithIl(p, il, driver);
                    EXPECT_EQ(f.kind, Finding::kNone)
                        << "family " << kFamilyOf[d] << ": " << f.what << "\n"
                        << f.expected << "\n"
                        << f.actual << "\n"
                        << p.Source();
                    ++checked;
                }
            }
    }
    EXPECT_GT(checked, 0u);
}

// A tessellation-control program whose invocations read each other's
// vertices after barrier(), drawn on families 9 and 10 for one to four
// output vertices: each domain point of the isoline captures the vertex
// GL's rules give (the words of the invocations after and before its
// own), and nothing past them.
TEST_F(GlslFuzzDriverTest, ControlVerticesHoldWhatTheirNeighboursWroteBeforeABarrier) {
    for (const uint32_t vertices : {1u, 2u, 3u, 4u}) {
        const GeneratedProgram p = NeighbourControlProgram(vertices);
        for (size_t d = 0; d < kGeometryDevices; ++d) {
            std::vector<uint32_t> words;
            ASSERT_NO_FATAL_FAILURE(Run(p, kDevices[d], &words));
            ASSERT_EQ(words.size(), 4u * p.domainPoints.size());
            for (size_t k = 0; k < p.domainPoints.size(); ++k) {
                const uint32_t vertex = ControlVertexAt(p, p.domainPoints[k][0]);
                EXPECT_EQ((std::array<uint32_t, 4>{words[4 * k], words[4 * k + 1],
                                                   words[4 * k + 2], words[4 * k + 3]}),
                          NeighbourControlWords(vertex, vertices))
                    << vertices << " vertices, family " << kFamilyOf[d] << ", domain point " << k;
            }
        }
    }
}

// A geometry program of two primitives of each input kind, two
// invocations each and three points an invocation, drawn on families 9 and
// 10: the points captured are those GL's rules give (the primitive's
// vertices in their order), in the order they were emitted, invocation by
// invocation, and nothing past them.
TEST_F(GlslFuzzDriverTest, GeometryPointsAreCapturedInTheirOrder) {
    for (const GeometryInput input :
         {GeometryInput::kPoints, GeometryInput::kLines, GeometryInput::kLinesAdjacency,
          GeometryInput::kTriangles, GeometryInput::kTrianglesAdjacency}) {
        const GeneratedProgram p = GeometryPointsProgram(input);
        for (size_t d = 0; d < kGeometryDevices; ++d) {
            std::vector<uint32_t> words;
            ASSERT_NO_FATAL_FAILURE(Run(p, kDevices[d], &words));
            ASSERT_EQ(words.size(), 4u * Invocations(p));
            for (uint32_t i = 0; i < Invocations(p); ++i)
                EXPECT_EQ((std::array<uint32_t, 4>{words[4 * i], words[4 * i + 1], words[4 * i + 2],
                                                   words[4 * i + 3]}),
                          GeometryPointsWords(i, input))
                    << kGeometryInputWords[static_cast<size_t>(input)] << ", family "
                    << kFamilyOf[d] << ", point " << i;
        }
    }
}

// Tessellation-evaluation programs in point mode drawn on families 9 and
// 10 as a patch of four control points: the points captured are the
// domain points of their levels in the tessellator's order, each with the
// words GL's rules give its coordinates, and nothing past them.
TEST_F(GlslFuzzDriverTest, DomainPointsAreCapturedInTheTessellatorsOrder) {
    for (const DomainCase& c : kDomainCases) {
        const GeneratedProgram p = DomainPointsProgram(c);
        for (size_t d = 0; d < kGeometryDevices; ++d) {
            std::vector<uint32_t> words;
            ASSERT_NO_FATAL_FAILURE(Run(p, kDevices[d], &words));
            ASSERT_EQ(words.size(), 4u * c.points.size());
            for (size_t i = 0; i < c.points.size(); ++i)
                EXPECT_EQ((std::array<uint32_t, 4>{words[4 * i], words[4 * i + 1], words[4 * i + 2],
                                                   words[4 * i + 3]}),
                          DomainPointWords(p.domainPoints[i]))
                    << c.name << ", family " << kFamilyOf[d] << ", point " << i;
        }
    }
}

// Uniforms() and u2 = ivec4[3], element e holding 100 e + 7 to 100 e + 10.
std::vector<Uniform> UniformsWithIntegerArray() {
    std::vector<Uniform> uniforms = Uniforms();
    uniforms.push_back({"u2", "ivec4", 3, {}, {}});
    for (uint32_t e = 0; e < 3; ++e) {
        for (uint32_t k = 0; k < 4; ++k) uniforms.back().words.push_back(100 * e + k + 7);
        uniforms.back().literals.push_back("ivec4(0)");
    }
    return uniforms;
}

// A uniform array read at a run-time index in a geometry program, drawn on
// families 9 and 10: each point holds the element its lane picks.
TEST_F(GlslFuzzDriverTest, GeometryProgramsReadUniformArraysAtRunTimeIndexes) {
    for (const GeometryInput input :
         {GeometryInput::kTriangles, GeometryInput::kTrianglesAdjacency}) {
        GeneratedProgram geometry = GeometryPointsProgram(input);
        geometry.uniforms = UniformsWithIntegerArray();
        for (Line& l : geometry.lines)
            if (l.text == "uniform ivec4 u1;")
                l.text += "\nuniform ivec4 u2[3];";
            else if (l.text.find("float(lane * u1.x)") != std::string::npos)
                l.text.replace(l.text.find("float(lane * u1.x)"), 18, "float(u2[lane % 3].y)");
        for (size_t d = 0; d < kGeometryDevices; ++d) {
            std::vector<uint32_t> words;
            ASSERT_NO_FATAL_FAILURE(Run(geometry, kDevices[d], &words)) << geometry.Source();
            for (uint32_t i = 0; i < Invocations(geometry); ++i) {
                const std::array<uint32_t, 4> expected = GeometryPointsWords(i, input);
                const uint32_t lane = i / 3, e = i % 3;
                EXPECT_EQ(words[4 * i], expected[0])
                    << kGeometryInputWords[static_cast<size_t>(input)] << ", family "
                    << kFamilyOf[d] << ", point " << i;
                EXPECT_EQ(words[4 * i + 1], ((lane + e) & 1) != 0
                                                ? expected[1]
                                                : Bits(static_cast<float>(100 * (lane % 3) + 8)))
                    << kGeometryInputWords[static_cast<size_t>(input)] << ", family "
                    << kFamilyOf[d] << ", point " << i;
            }
        }
    }
}

// The same in an evaluation program: each domain point holds the element
// its coordinate picks. The kernel loads the array through binding-table
// entry 0 while the evaluation command's entry count stays 0 (the GPU once
// stopped the batch).
TEST_F(GlslFuzzDriverTest, EvaluationProgramsReadUniformArraysAtRunTimeIndexes) {
    GeneratedProgram evaluation = DomainPointsProgram(kDomainCases[0]);
    evaluation.uniforms = UniformsWithIntegerArray();
    for (Line& l : evaluation.lines)
        if (l.text == "uniform ivec4 u1;")
            l.text += "\nuniform ivec4 u2[3];";
        else if (l.text.find("gl_TessCoord.y + u0.w") != std::string::npos)
            l.text.replace(l.text.find("gl_TessCoord.y + u0.w"), 21,
                           "float(u2[int(gl_TessCoord.x * 2.0)].y)");
    for (size_t d = 0; d < kGeometryDevices; ++d) {
        std::vector<uint32_t> words;
        ASSERT_NO_FATAL_FAILURE(Run(evaluation, kDevices[d], &words)) << evaluation.Source();
        for (size_t i = 0; i < evaluation.domainPoints.size(); ++i)
            EXPECT_EQ(words[4 * i + 1],
                      Bits(static_cast<float>(
                          100 * static_cast<int>(evaluation.domainPoints[i][0] * 2.0f) + 8)))
                << "family " << kFamilyOf[d] << ", point " << i;
    }
}

// Conversions into the doubles of a dvec3 or dvec4, its second register's
// too, and from them, dispatched and drawn through the driver on every
// family: the words read back are those of the host's conversions (the
// third double once read the source's .z whatever it named).
TEST_F(GlslFuzzDriverTest, ConversionsIntoASecondRegisterReadTheNamedComponents) {
    for (const DoubleStoreCase& c : kDoubleStoreCases)
        for (const FuzzStage stage : {FuzzStage::kCompute, FuzzStage::kFragment})
            ExpectHashes(
                DoubleStoreProgram(stage, c, false),
                [&](uint32_t lane) { return DoubleStoreHash(c, lane); },
                std::string("e.") + c.target + " = " + c.source + " (dvec" +
                    std::to_string(c.width) + ")");
    for (const DoubleLoadCase& c : kDoubleLoadCases)
        for (const FuzzStage stage : {FuzzStage::kCompute, FuzzStage::kFragment})
            ExpectHashes(
                DoubleLoadProgram(stage, c), [&](uint32_t lane) { return DoubleLoadHash(c, lane); },
                std::string(c.type) + " r." + c.target + " = e." + c.source);
}

}  // namespace
}  // namespace glsl_fuzz
