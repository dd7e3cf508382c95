// A draw of half a million vertices draws what its few real primitives draw,
// and the simulated GPU's memory does not grow with the draw's vertices: the
// vertex stage runs over chunks of the draw, and the primitives a chunk
// assembles reach the fragment stage before the next chunk is shaded.
#include <sys/resource.h>

#include "tests/sim/gpu_picture_fixture.h"

// The address sanitizer keeps freed memory in a quarantine of 256 MB by
// default, resident as the process's peak: a small one leaves the peak to
// what the draw holds.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }
#endif

namespace {

using namespace gpu_picture;

using GpuLongDrawTest = GpuPictureTest;

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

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
        const long peak = PeakKilobytes();
        ASSERT_NO_FATAL_FAILURE(DrawArraysBeforeAndAfter(c.mode, kCount, &before, &large));
        EXPECT_LT(PeakKilobytes() - peak, kGrowthBoundKilobytes);
        CloseScreen();
        size_t changed = 0;
        for (int row = 0; row < kSize; ++row)
            for (int col = 0; col < kSize; ++col) changed += before.At(col, row) != small.At(col, row);
        EXPECT_GT(changed, 100u);
        EXPECT_EQ(large.bytes, small.bytes);
    }
}

}  // namespace
