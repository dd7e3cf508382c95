#include "tests/support/compute_dispatch.h"

#include <gtest/gtest.h>

#include "sim/kernel/sim_kernel.h"
#include "tests/support/loader_programs.h"

using loader_programs::Gl;

namespace compute_dispatch {

void FinishSince(int fd, size_t first, GLbitfield barriers, BatchTotals* totals) {
    Gl<void(GLbitfield)>("glMemoryBarrier", barriers);
    Gl<void()>("glFinish");
    ASSERT_GT(simk_batch_count(fd), first);
    BatchTotals sum;
    for (size_t i = first; i < simk_batch_count(fd); ++i) {
        const simk_batch* b = simk_get_batch(fd, i);
        ASSERT_TRUE(b->gpu_ended) << "batch " << i << ": " << b->gpu_fault;
        sum.threads += b->gpu_threads;
        sum.instructions += b->gpu_instructions;
    }
    if (totals != nullptr) *totals = sum;
}

void Dispatch(int fd, GLuint x, GLuint y, GLuint z, GLbitfield barriers, BatchTotals* totals) {
    const size_t first = simk_batch_count(fd);
    Gl<void(GLuint, GLuint, GLuint)>("glDispatchCompute", x, y, z);
    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_NO_FATAL_FAILURE(FinishSince(fd, first, barriers, totals));
}

}  // namespace compute_dispatch

void ComputeProgramTest::OpenWithStorage(uint16_t family,
                                         const std::vector<std::pair<GLenum, std::string>>& stages,
                                         uint32_t words, uint32_t fill) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
    ASSERT_NO_FATAL_FAILURE(Bind(4, {0, 3, 1, 1}));
    ASSERT_NO_FATAL_FAILURE(loader_programs::UseProgram(stages, &program_));
    storage_ = loader_programs::StorageBuffer(words, fill, 0);
    storageWords_ = words;
}

void ComputeProgramTest::SetUint(const char* name, GLuint value) {
    const GLint at = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program_, name);
    ASSERT_GE(at, 0) << name;
    Gl<void(GLint, GLuint)>("glUniform1ui", at, value);
}

std::vector<uint32_t> ComputeProgramTest::StoredWords() const {
    return loader_programs::MappedWords(GL_SHADER_STORAGE_BUFFER, storage_, storageWords_);
}
