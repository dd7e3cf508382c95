// Generated compute programs through the whole driver: linked by the
// program API of pelo7_dri.so, dispatched through the test loader on the
// simulated GPU of families 9 to 12, their output buffer read back and
// compared with the IL run as the oracle compares every form. One seed in
// ten of the first 200 (both kinds of compute program);
// PELO7_FUZZ_DRIVER_SEEDS="FIRST COUNT" takes another range.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/glsl/glsl_fuzz_oracle.h"
#include "tests/fuzz/glsl_generator.h"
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

    // The program dispatched once on the device: the output buffer's words,
    // or a failure.
    void Dispatch(const GeneratedProgram& p, uint16_t device, std::vector<uint32_t>* out) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(device));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        GLuint program = 0;
        ASSERT_NO_FATAL_FAILURE(
            loader_programs::UseProgram({{GL_COMPUTE_SHADER, p.Source()}}, &program));
        SetUniforms(program, p);
        const GLuint output =
            Buffer(GL_SHADER_STORAGE_BUFFER, std::vector<uint32_t>(kOutputWords, kUnwritten), 0);
        Buffer(GL_SHADER_STORAGE_BUFFER, BlockWords(p, UniformBlock::kStorageBuffer), 1);
        Buffer(GL_UNIFORM_BUFFER, BlockWords(p, UniformBlock::kUniformBlock), 1);
        const size_t first = simk_batch_count(fd_);
        Gl<void(GLuint, GLuint, GLuint)>("glDispatchCompute", 1u, 1u, 1u);
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        Gl<void(GLbitfield)>("glMemoryBarrier", GLbitfield{GL_BUFFER_UPDATE_BARRIER_BIT});
        Gl<void()>("glFinish");
        ASSERT_GT(simk_batch_count(fd_), first);
        for (size_t i = first; i < simk_batch_count(fd_); ++i) {
            const simk_batch* b = simk_get_batch(fd_, i);
            ASSERT_TRUE(b->gpu_ended) << "batch " << i << ": " << b->gpu_fault;
        }
        *out = loader_programs::MappedWords(GL_SHADER_STORAGE_BUFFER, output, kOutputWords);
        CloseScreen();
    }
};

TEST_F(GlslFuzzDriverTest, OneSeedInTenRunsAsItsIlRuns) {
    uint64_t first = 1, count = 200;
    if (const char* range = std::getenv("PELO7_FUZZ_DRIVER_SEEDS"))
        ASSERT_EQ(std::sscanf(range, "%lu %lu", &first, &count), 2) << range;
    uint32_t checked = 0;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        if (seed % 10 != 0) continue;
        for (const bool straightLine : {false, true}) {
            const GeneratedProgram p = Generate(seed, FuzzStage::kCompute, straightLine);
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + ProgramWord(p));
            std::vector<ProgramRun> runs;
            std::string error;
            ASSERT_TRUE(RunEveryForm(p, {}, &runs, &error)) << error;
            for (size_t d = 0; d < std::size(kDevices); ++d) {
                ProgramRun driver{"driver", kFamilyOf[d], {}, false, false, {}, {}, {}};
                ASSERT_NO_FATAL_FAILURE(Dispatch(p, kDevices[d], &driver.words));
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

}  // namespace
}  // namespace glsl_fuzz
