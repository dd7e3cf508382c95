#include "sim/probe_limits.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>

#include "sim/loader/test_loader.h"

void PrintContextLimits() {
    if (TestLoader::CurrentEntry("glGetIntegerv") == nullptr) return;
    const struct {
        const char* label;
        GLenum pname;
        int count;
    } limits[] = {
        {"GL_MAX_TEXTURE_SIZE", GL_MAX_TEXTURE_SIZE, 1},
        {"GL_MAX_TEXTURE_UNITS", GL_MAX_TEXTURE_UNITS, 1},
        {"GL_MAX_TEXTURE_IMAGE_UNITS", GL_MAX_TEXTURE_IMAGE_UNITS, 1},
        {"GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS", GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 1},
        {"GL_MAX_VERTEX_ATTRIBS", GL_MAX_VERTEX_ATTRIBS, 1},
        {"GL_MAX_DRAW_BUFFERS", GL_MAX_DRAW_BUFFERS, 1},
        {"GL_MAX_CLIP_PLANES", GL_MAX_CLIP_PLANES, 1},
        {"GL_MAX_VIEWPORT_DIMS", GL_MAX_VIEWPORT_DIMS, 2},
        {"GL_MAX_SAMPLES", GL_MAX_SAMPLES, 1},
        {"GL_NUM_COMPRESSED_TEXTURE_FORMATS", GL_NUM_COMPRESSED_TEXTURE_FORMATS, 1},
    };
    for (const auto& limit : limits) {
        GLint values[2] = {0, 0};
        TestLoader::Call<void(GLenum, GLint*)>("glGetIntegerv", limit.pname, values);
        if (TestLoader::Call<GLenum()>("glGetError") != GL_NO_ERROR) continue;
        if (limit.count == 2) {
            std::printf("    %-36s %d x %d\n", limit.label, values[0], values[1]);
        } else {
            std::printf("    %-36s %d\n", limit.label, values[0]);
        }
    }
}
