// Generated programs through the whole driver: linked by the program API
// of pelo7_dri.so, dispatched or drawn through the test loader on the
// simulated GPU of families 9 to 12, their output buffer, render target or
// captured positions (vertex programs, by transform feedback)
// read back and compared with the IL run as the oracle compares every
// form. One seed in ten of the first 100 (both kinds of program of each
// stage); PELO7_FUZZ_DRIVER_SEEDS="FIRST COUNT" takes another range.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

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

    // kPoints points whose attribute 0 is (index, 0, 0, 0), drawn with the
    // rasteriser off and their positions captured into `captured`.
    static void DrawCapturedPoints(GLuint captured) {
        std::vector<int32_t> lanes(4 * kPoints, 0);
        for (GLsizei i = 0; i < kPoints; ++i) lanes[4 * i] = i;
        GLuint vertices = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &vertices);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, vertices);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_ARRAY_BUFFER}, static_cast<GLsizeiptr>(4 * lanes.size()),
            static_cast<const void*>(lanes.data()), GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint, GLint, GLenum, GLsizei, const void*)>(
            "glVertexAttribIPointer", 0u, 4, GLenum{GL_INT}, 0, static_cast<const void*>(nullptr));
        Gl<void(GLuint)>("glEnableVertexAttribArray", 0u);
        Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER},
                                         0u, captured);
        Gl<void(GLenum)>("glEnable", GLenum{GL_RASTERIZER_DISCARD});
        Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, kPoints);
        Gl<void()>("glEndTransformFeedback");
        Gl<void(GLenum)>("glDisable", GLenum{GL_RASTERIZER_DISCARD});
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
        const bool points = p.stage == FuzzStage::kVertex;
        GLuint program = 0;
        if (compute)
            ASSERT_NO_FATAL_FAILURE(
                loader_programs::UseProgram({{GL_COMPUTE_SHADER, p.Source()}}, &program));
        else if (p.stage == FuzzStage::kVertex)
            ASSERT_NO_FATAL_FAILURE(loader_programs::UseProgram({{GL_VERTEX_SHADER, p.Source()}},
                                                                &program, {"gl_Position"}));
        else
            ASSERT_NO_FATAL_FAILURE(loader_programs::UseProgram(
                {{GL_VERTEX_SHADER, kCoveringVertex}, {GL_FRAGMENT_SHADER, p.Source()}}, &program));
        SetUniforms(program, p);
        // A compute program writes its words to binding 0 (a vertex
        // program's positions are captured there); the storage
        // buffer it or a fragment program reads is at binding 1.
        const GLuint output =
            Buffer(points ? GL_TRANSFORM_FEEDBACK_BUFFER : GL_SHADER_STORAGE_BUFFER,
                   std::vector<uint32_t>(kOutputWords, kUnwritten), 0);
        Buffer(GL_SHADER_STORAGE_BUFFER, BlockWords(p, UniformBlock::kStorageBuffer), 1);
        Buffer(GL_UNIFORM_BUFFER, BlockWords(p, UniformBlock::kUniformBlock), 1);
        const GLuint texture = p.image != ImageFormat::kNone ? Image(p) : 0;
        const size_t first = simk_batch_count(fd_);
        if (compute) {
            Gl<void(GLuint, GLuint, GLuint)>("glDispatchCompute", 1u, 1u, 1u);
            Gl<void(GLbitfield)>("glMemoryBarrier", GLbitfield{GL_BUFFER_UPDATE_BARRIER_BIT |
                                                               GL_TEXTURE_UPDATE_BARRIER_BIT});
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
                kOutputWords);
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
        for (const FuzzStage stage :
             {FuzzStage::kCompute, FuzzStage::kFragment, FuzzStage::kVertex})
            for (const bool straightLine : {false, true}) {
                const GeneratedProgram p = Generate(seed, stage, straightLine);
                SCOPED_TRACE("seed " + std::to_string(seed) + ", " + ProgramWord(p));
                std::vector<ProgramRun> runs;
                std::string error;
                ASSERT_TRUE(RunEveryForm(p, {}, &runs, &error)) << error;
                for (size_t d = 0; d < std::size(kDevices); ++d) {
                    ProgramRun driver{"driver", kFamilyOf[d], {}, false, false, {}, {}, {}, {}};
                    ASSERT_NO_FATAL_FAILURE(Run(p, kDevices[d], &driver.words, &driver.image));
                    const Finding f = CompareWithIl(p, runs[0], driver);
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
