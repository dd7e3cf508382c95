// Compute programs run through the test loader and pelo7_dri.so on the
// simulated GPU: the dispatch that waits for its batches and checks that
// each ran to its end, and a fixture with an OpenGL ES 3.1 context, the
// program current and a storage buffer read back as the CPU maps it.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/loader_screen_fixture.h"

namespace compute_dispatch {

// The threads and instructions the simulated GPU ran in some batches.
struct BatchTotals {
    uint64_t threads = 0;
    uint64_t instructions = 0;
};

// Waits for the work submitted since batch `first` of `fd`
// (glMemoryBarrier(`barriers`), glFinish): at least one batch was submitted
// and every batch since `first` ran to its end; `totals`, when given, sums
// what they ran. Call through ASSERT_NO_FATAL_FAILURE.
void FinishSince(int fd, size_t first, GLbitfield barriers, BatchTotals* totals = nullptr);

// glDispatchCompute(x, y, z) without a GL error, then FinishSince from the
// batch count before the call.
void Dispatch(int fd, GLuint x, GLuint y, GLuint z, GLbitfield barriers,
              BatchTotals* totals = nullptr);

}  // namespace compute_dispatch

class ComputeProgramTest : public LoaderScreenTest {
  protected:
    // An OpenGL ES 3.1 context with the program of `stages` (kind, source)
    // current and a storage buffer of `words` words, all `fill`, at binding
    // 0. Call through ASSERT_NO_FATAL_FAILURE.
    void OpenWithStorage(uint16_t family, const std::vector<std::pair<GLenum, std::string>>& stages,
                         uint32_t words, uint32_t fill);

    // Sets the current program's uint uniform `name`, which must exist.
    void SetUint(const char* name, GLuint value);

    // The storage buffer as the CPU maps it.
    std::vector<uint32_t> StoredWords() const;

    GLuint program_ = 0;
    GLuint storage_ = 0;
    uint32_t storageWords_ = 0;
};
