// Draws of one program over the whole window, checked pixel by pixel.
#pragma once

#include <array>
#include <functional>
#include <set>
#include <vector>

#include "tests/sim/gpu_picture_fixture.h"

namespace full_window_draw {

class FullWindowDrawTest : public gpu_picture::GpuPictureTest {
  protected:
    // Makes `program` current, draws a quad covering the window and
    // expects every pixel, read back with row 0 at the bottom, to hold
    // colour(col, row).
    void DrawAndExpect(GLuint program,
                       const std::function<gpu_picture::Rgba(int, int)>& colour) {
        using namespace gpu_picture;
        const std::vector<std::array<float, 2>> quad = {{-1.0f, -1.0f}, {1.0f, -1.0f},
                                                        {1.0f, 1.0f},   {-1.0f, -1.0f},
                                                        {1.0f, 1.0f},   {-1.0f, 1.0f}};
        Gl<void(GLuint)>("glUseProgram", program);
        ASSERT_NO_FATAL_FAILURE(Positions(quad));
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
        Picture window;
        std::set<Pixel> every;
        for (const Rgba& pixel : ReadWindow()) {
            for (int k = 0; k < 4; ++k) window.bytes.push_back(static_cast<uint8_t>(pixel[k]));
        }
        for (int row = 0; row < kSize; ++row)
            for (int col = 0; col < kSize; ++col) every.insert({col, row});
        ExpectPixels(window, window, every, colour, 1);
    }
};

}  // namespace full_window_draw
