// Copies from the window into every texture target, and read-back of every
// target, through the test loader and pelo7_dri.so on the simulated GPU of
// each family: the texels glGetTexImage returns are those the host composes
// from the window's pixels and the level's own texels. Mipmap generation
// keeps a level defined apart from the chain.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

GLenum Error() {
    return Gl<GLenum()>("glGetError");
}

// Distinct opaque RGBA8 texels, one word each.
std::vector<uint32_t> Pattern(size_t count, uint32_t seed) {
    std::vector<uint32_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = (seed * 0x01000193u ^ uint32_t(i) * 0x9E3779B1u) | 0xFF000000u;
    return out;
}

class TargetCopyTest : public GpuPictureTest {
  protected:
    static GLuint NewTexture(GLenum target) {
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", target, texture);
        return texture;
    }
    // Fills the window with the pattern (GL row 0 at the bottom).
    static std::vector<uint32_t> FillWindow() {
        std::vector<uint32_t> window = Pattern(kSize * kSize, 7);
        Gl<void(GLfloat, GLfloat)>("glWindowPos2f", 0.0f, 0.0f);
        Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>(
            "glDrawPixels", GLsizei{kSize}, GLsizei{kSize}, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(window.data()));
        return window;
    }
    // The screen of one copy case: the window filled and a new texture of
    // the target bound.
    void StartCopy(uint16_t family, GLenum target, std::vector<uint32_t>* window) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        *window = FillWindow();
        NewTexture(target);
    }
    static std::vector<uint32_t> GetTexImage(GLenum target, GLint level, size_t texels) {
        std::vector<uint32_t> out(texels + 4, 0x5A5A5A5Au);
        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", target, level,
                                                       GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                                       static_cast<void*>(out.data()));
        // Nothing past the level is written.
        for (size_t i = texels; i < out.size(); ++i) EXPECT_EQ(out[i], 0x5A5A5A5Au) << i;
        out.resize(texels);
        return out;
    }
};

// Where a copy lands and what it reads.
struct CopyCase {
    const char* name;
    GLenum target;             // the texture's target
    GLenum copyTarget;         // the target named in the copy (a cube face for cubes)
    int width, height, depth;  // the level; depth counts layers or slices
    int xoffset, yoffset, zoffset;
    int x, y, w, h;  // the window rectangle
    int levels = 1;  // of a 2D array: the chain defined below level 0
};

void ExpectTexels(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
    ASSERT_EQ(got.size(), want.size());
    int wrong = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i] && ++wrong <= 4)
            ADD_FAILURE() << "texel " << i << ": " << std::hex << got[i] << ", want " << want[i];
    }
    EXPECT_EQ(wrong, 0);
}

// glCopyTexSubImage1D/2D/3D into a level of every target that takes copies:
// the rectangle lands at the offsets (a 1D array's rows become layers) and
// every other texel keeps its value.
TEST_F(TargetCopyTest, SubImageCopiesOfEveryTargetReadBackAsTheHostComposesThem) {
    const CopyCase cases[] = {
        {"1D", GL_TEXTURE_1D, GL_TEXTURE_1D, 16, 1, 1, 3, 0, 0, 5, 9, 10, 1},
        {"1D array", GL_TEXTURE_1D_ARRAY, GL_TEXTURE_1D_ARRAY, 16, 1, 5, 2, 1, 0, 4, 6, 9, 3},
        {"2D", GL_TEXTURE_2D, GL_TEXTURE_2D, 16, 8, 1, 2, 3, 0, 7, 11, 9, 4},
        {"rectangle", GL_TEXTURE_RECTANGLE, GL_TEXTURE_RECTANGLE, 12, 10, 1, 1, 2, 0, 0, 20, 8, 7},
        {"cube face -Y", GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 8, 8, 1, 1, 2, 0, 13,
         3, 6, 5},
        {"2D array layer 2", GL_TEXTURE_2D_ARRAY, GL_TEXTURE_2D_ARRAY, 8, 8, 4, 0, 1, 2, 9, 9, 8,
         6},
        {"cube array layer-face 7", GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY, 4, 4, 12,
         1, 0, 7, 28, 28, 3, 4},
        {"3D slice 3", GL_TEXTURE_3D, GL_TEXTURE_3D, 8, 4, 4, 2, 0, 3, 1, 1, 6, 4},
        // The storage holds the whole chain, so its layers lie further apart
        // than those of a single level.
        {"2D array with levels, layer 3", GL_TEXTURE_2D_ARRAY, GL_TEXTURE_2D_ARRAY, 8, 8, 4, 1, 2,
         3, 4, 10, 6, 5, 4},
    };
    for (uint16_t family : kEveryFamily) {
        for (const CopyCase& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            std::vector<uint32_t> window;
            ASSERT_NO_FATAL_FAILURE(StartCopy(family, k.target, &window));
            const bool cube = k.target == GL_TEXTURE_CUBE_MAP;
            const size_t texels = size_t(k.width) * k.height * k.depth;
            std::vector<uint32_t> level = Pattern(texels, 11);
            if (k.target == GL_TEXTURE_1D) {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*)>(
                    "glTexImage1D", k.target, 0, GLint{GL_RGBA8}, k.width, 0, GLenum{GL_RGBA},
                    GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(level.data()));
            } else if (k.target == GL_TEXTURE_1D_ARRAY || k.depth == 1) {
                const GLsizei rows = k.target == GL_TEXTURE_1D_ARRAY ? k.depth : k.height;
                for (GLenum t = cube ? GLenum{GL_TEXTURE_CUBE_MAP_POSITIVE_X} : k.target;
                     t <= (cube ? GLenum{GL_TEXTURE_CUBE_MAP_NEGATIVE_Z} : k.target); ++t) {
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage2D", t, 0, GLint{GL_RGBA8}, k.width, rows, 0,
                                          GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                          static_cast<const void*>(level.data()));
                }
            } else {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage3D", k.target, 0, GLint{GL_RGBA8}, k.width,
                                      k.height, k.depth, 0, GLenum{GL_RGBA},
                                      GLenum{GL_UNSIGNED_BYTE},
                                      static_cast<const void*>(level.data()));
                for (int l = 1; l < k.levels; ++l) {
                    const std::vector<uint32_t> texels =
                        Pattern(size_t(k.width >> l) * (k.height >> l) * k.depth, 20 + l);
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage3D", k.target, l, GLint{GL_RGBA8},
                                          k.width >> l, k.height >> l, k.depth, 0, GLenum{GL_RGBA},
                                          GLenum{GL_UNSIGNED_BYTE},
                                          static_cast<const void*>(texels.data()));
                }
            }
            ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
            if (k.target == GL_TEXTURE_1D) {
                Gl<void(GLenum, GLint, GLint, GLint, GLint, GLsizei)>(
                    "glCopyTexSubImage1D", k.copyTarget, 0, k.xoffset, k.x, k.y, k.w);
            } else if (k.depth == 1 || k.target == GL_TEXTURE_1D_ARRAY) {
                Gl<void(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
                    "glCopyTexSubImage2D", k.copyTarget, 0, k.xoffset, k.yoffset, k.x, k.y, k.w,
                    k.h);
            } else {
                Gl<void(GLenum, GLint, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
                    "glCopyTexSubImage3D", k.copyTarget, 0, k.xoffset, k.yoffset, k.zoffset, k.x,
                    k.y, k.w, k.h);
            }
            ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
            // The host's level: window row y + j lands in row (or layer)
            // yoffset + j of slice zoffset.
            const bool layersAreRows = k.target == GL_TEXTURE_1D_ARRAY;
            const int rowsPerSlice = layersAreRows ? 1 : k.height;
            for (int j = 0; j < k.h; ++j) {
                for (int i = 0; i < k.w; ++i) {
                    const int row = layersAreRows ? 0 : k.yoffset + j;
                    const int slice = layersAreRows ? k.yoffset + j : k.zoffset;
                    level[size_t(slice) * rowsPerSlice * k.width + size_t(row) * k.width +
                          k.xoffset + i] = window[size_t(k.y + j) * kSize + k.x + i];
                }
            }
            const std::vector<uint32_t> got = GetTexImage(k.copyTarget, 0, texels);
            ExpectTexels(got, level);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// glCopyTexImage1D/2D define a level from the window rectangle on every
// target that takes them, a 1D array taking the rows as layers.
TEST_F(TargetCopyTest, CopyDefinitionsOfEveryTargetReadBackTheWindowRectangle) {
    struct Case {
        const char* name;
        GLenum target, copyTarget;
        int x, y, w, h;
    };
    const Case cases[] = {
        {"1D", GL_TEXTURE_1D, GL_TEXTURE_1D, 3, 17, 12, 1},
        {"1D array", GL_TEXTURE_1D_ARRAY, GL_TEXTURE_1D_ARRAY, 0, 0, 4, 3},
        {"1D array, inner rectangle", GL_TEXTURE_1D_ARRAY, GL_TEXTURE_1D_ARRAY, 9, 20, 7, 5},
        {"2D", GL_TEXTURE_2D, GL_TEXTURE_2D, 5, 6, 10, 7},
        {"rectangle", GL_TEXTURE_RECTANGLE, GL_TEXTURE_RECTANGLE, 20, 2, 12, 9},
        {"cube face +Z", GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 8, 8, 8, 8},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            std::vector<uint32_t> window;
            ASSERT_NO_FATAL_FAILURE(StartCopy(family, k.target, &window));
            if (k.target == GL_TEXTURE_1D) {
                Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLint)>(
                    "glCopyTexImage1D", k.copyTarget, 0, GLenum{GL_RGBA8}, k.x, k.y, k.w, 0);
            } else {
                Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>(
                    "glCopyTexImage2D", k.copyTarget, 0, GLenum{GL_RGBA8}, k.x, k.y, k.w, k.h, 0);
            }
            ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
            GLint width = 0, height = 0, depth = 0;
            Gl<void(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv", k.copyTarget, 0,
                                                    GLenum{GL_TEXTURE_WIDTH}, &width);
            Gl<void(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv", k.copyTarget, 0,
                                                    GLenum{GL_TEXTURE_HEIGHT}, &height);
            Gl<void(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv", k.copyTarget, 0,
                                                    GLenum{GL_TEXTURE_DEPTH}, &depth);
            // A 1D array's height counts its layers.
            EXPECT_EQ(width, k.w);
            EXPECT_EQ(height, k.h);
            EXPECT_EQ(depth, 1);
            std::vector<uint32_t> want;
            for (int j = 0; j < k.h; ++j)
                for (int i = 0; i < k.w; ++i)
                    want.push_back(window[size_t(k.y + j) * kSize + k.x + i]);
            ExpectTexels(GetTexImage(k.copyTarget, 0, want.size()), want);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// The depth buffer copies into a depth level of every target that takes
// depth formats: cube faces, 1D arrays (rows become layers), 2D arrays and
// cube-map arrays (a layer), beside 2D. The depth buffer holds four
// quadrants of distinct depths; each copied texel reads back as the 24-bit
// code of its pixel's depth, the others keep their own values.
TEST_F(TargetCopyTest, DepthBufferCopiesIntoTheDepthLevelsOfEveryTarget) {
    // The cleared depth of framebuffer pixel (x, y): one a quadrant.
    auto cleared = [](int x, int y) {
        static constexpr float kQuadrant[4] = {0.125f, 0.375f, 0.625f, 0.875f};
        return kQuadrant[(x >= kSize / 2 ? 1 : 0) + (y >= kSize / 2 ? 2 : 0)];
    };
    // GL's 24-bit fixed-point code of a depth, read back as a float.
    auto stored = [](double z) {
        constexpr double kMax = 16777215.0;
        return std::nearbyint(std::clamp(z, 0.0, 1.0) * kMax) / kMax;
    };
    struct Case {
        const char* name;
        GLenum target, copyTarget;
        int width, height, depth;  // the level; depth counts layers
        int xoffset, yoffset, zoffset;
        int x, y, w, h;
        bool define;  // glCopyTexImage2D defines the level from (x, y, w, h)
    };
    const Case cases[] = {
        {"2D", GL_TEXTURE_2D, GL_TEXTURE_2D, 16, 16, 1, 3, 2, 0, 10, 12, 9, 8, false},
        {"cube face -Y", GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 16, 16, 1, 1, 4, 0,
         11, 9, 12, 10, false},
        {"cube face +X defined", GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 12, 12, 1,
         0, 0, 0, 10, 10, 12, 12, true},
        {"1D array", GL_TEXTURE_1D_ARRAY, GL_TEXTURE_1D_ARRAY, 16, 1, 6, 2, 1, 0, 9, 13, 12, 4,
         false},
        {"2D array layer 2", GL_TEXTURE_2D_ARRAY, GL_TEXTURE_2D_ARRAY, 8, 8, 4, 1, 0, 2, 13, 12, 6,
         7, false},
        {"cube array layer-face 9", GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY, 8, 8, 12,
         0, 2, 9, 12, 14, 8, 5, false},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            GLuint framebuffer = 0, renderbuffers[2] = {};
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
            Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 2, renderbuffers);
            const GLenum formats[2] = {GL_RGBA8, GL_DEPTH_COMPONENT24};
            const GLenum points[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
            for (int i = 0; i < 2; ++i) {
                Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER},
                                         renderbuffers[i]);
                Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage",
                                                           GLenum{GL_RENDERBUFFER}, formats[i],
                                                           GLsizei{kSize}, GLsizei{kSize});
                Gl<void(GLenum, GLenum, GLenum, GLuint)>(
                    "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, points[i],
                    GLenum{GL_RENDERBUFFER}, renderbuffers[i]);
            }
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                      GLenum{GL_FRAMEBUFFER_COMPLETE});
            Gl<void(GLenum)>("glEnable", GLenum{GL_SCISSOR_TEST});
            for (int q = 0; q < 4; ++q) {
                const int qx = (q & 1) * kSize / 2, qy = (q >> 1) * kSize / 2;
                Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", qx, qy, kSize / 2,
                                                         kSize / 2);
                Gl<void(GLdouble)>("glClearDepth", double(cleared(qx, qy)));
                Gl<void(GLbitfield)>("glClear", GLbitfield{GL_DEPTH_BUFFER_BIT});
            }
            Gl<void(GLenum)>("glDisable", GLenum{GL_SCISSOR_TEST});
            NewTexture(k.target);
            const bool cube = k.target == GL_TEXTURE_CUBE_MAP;
            const size_t texels = size_t(k.width) * k.height * k.depth;
            // The level's own depths: distinct, inside [0, 1].
            std::vector<float> level(texels);
            for (size_t i = 0; i < texels; ++i) level[i] = float(stored((i % 61) / 64.0));
            if (k.define) {
                Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>(
                    "glCopyTexImage2D", k.copyTarget, 0, GLenum{GL_DEPTH_COMPONENT24}, k.x, k.y,
                    k.w, k.h, 0);
            } else if (k.depth == 1 || k.target == GL_TEXTURE_1D_ARRAY) {
                const GLsizei rows = k.target == GL_TEXTURE_1D_ARRAY ? k.depth : k.height;
                for (GLenum t = cube ? GLenum{GL_TEXTURE_CUBE_MAP_POSITIVE_X} : k.target;
                     t <= (cube ? GLenum{GL_TEXTURE_CUBE_MAP_NEGATIVE_Z} : k.target); ++t) {
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage2D", t, 0, GLint{GL_DEPTH_COMPONENT24},
                                          k.width, rows, 0, GLenum{GL_DEPTH_COMPONENT},
                                          GLenum{GL_FLOAT}, static_cast<const void*>(level.data()));
                }
                ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
                Gl<void(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
                    "glCopyTexSubImage2D", k.copyTarget, 0, k.xoffset, k.yoffset, k.x, k.y, k.w,
                    k.h);
            } else {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage3D", k.target, 0, GLint{GL_DEPTH_COMPONENT24},
                                      k.width, k.height, k.depth, 0, GLenum{GL_DEPTH_COMPONENT},
                                      GLenum{GL_FLOAT}, static_cast<const void*>(level.data()));
                ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
                Gl<void(GLenum, GLint, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
                    "glCopyTexSubImage3D", k.copyTarget, 0, k.xoffset, k.yoffset, k.zoffset, k.x,
                    k.y, k.w, k.h);
            }
            ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
            std::vector<float> want = k.define ? std::vector<float>(size_t(k.w) * k.h) : level;
            const bool layersAreRows = k.target == GL_TEXTURE_1D_ARRAY;
            const int width = k.define ? k.w : k.width;
            const int rowsPerSlice = layersAreRows ? 1 : k.define ? k.h : k.height;
            for (int j = 0; j < k.h; ++j) {
                for (int i = 0; i < k.w; ++i) {
                    const int row = layersAreRows ? 0 : k.yoffset + j;
                    const int slice = layersAreRows ? k.yoffset + j : k.zoffset;
                    want[size_t(slice) * rowsPerSlice * width + size_t(row) * width + k.xoffset +
                         i] = float(stored(cleared(k.x + i, k.y + j)));
                }
            }
            std::vector<float> got(want.size() + 4, -3.0f);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                "glGetTexImage", k.copyTarget, 0, GLenum{GL_DEPTH_COMPONENT}, GLenum{GL_FLOAT},
                static_cast<void*>(got.data()));
            ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
            for (size_t i = want.size(); i < got.size(); ++i) EXPECT_EQ(got[i], -3.0f) << i;
            int wrong = 0;
            for (size_t i = 0; i < want.size(); ++i) {
                // Half a 24-bit code: the float read-back of a code may round.
                if (!(std::fabs(got[i] - want[i]) <= 0.5 / 16777215.0) && ++wrong <= 4)
                    ADD_FAILURE() << "texel " << i << ": " << got[i] << ", want " << want[i];
            }
            EXPECT_EQ(wrong, 0);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// Buffer and multisample textures take no copies and no read-back.
TEST_F(TargetCopyTest, BufferAndMultisampleTargetsRefuseCopiesAndReadBack) {
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        for (GLenum target : {GLenum{GL_TEXTURE_BUFFER}, GLenum{GL_TEXTURE_2D_MULTISAMPLE},
                              GLenum{GL_TEXTURE_2D_MULTISAMPLE_ARRAY}}) {
            SCOPED_TRACE(target);
            NewTexture(target);
            Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>(
                "glCopyTexImage2D", target, 0, GLenum{GL_RGBA8}, 0, 0, 4, 4, 0);
            EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
            Gl<void(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
                "glCopyTexSubImage2D", target, 0, 0, 0, 0, 0, 4, 4);
            EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
            Gl<void(GLenum, GLint, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
                "glCopyTexSubImage3D", target, 0, 0, 0, 0, 0, 0, 4, 4);
            EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
            uint32_t texel = 0x5A5A5A5Au;
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                "glGetTexImage", target, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                static_cast<void*>(&texel));
            EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
            EXPECT_EQ(texel, 0x5A5A5A5Au);
        }
        CloseScreen();
    }
}

// With GL_GENERATE_MIPMAP on, a level defined after the base keeps its
// texels when the chain is generated; the other levels are generated from
// the base, and a new base regenerates them all. Uncompressed levels held in the texture's storage
// and compressed levels staged through the uncompressed chain alike.
TEST_F(TargetCopyTest, MipmapGenerationKeepsALevelDefinedApartFromTheChain) {
    struct Case {
        const char* name;
        GLenum target;
        GLenum internal;
        int layers;  // of an array, else 1
    };
    const Case cases[] = {
        {"2D", GL_TEXTURE_2D, GL_RGBA8, 1},
        {"2D, S3TC", GL_TEXTURE_2D, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 1},
        {"2D array", GL_TEXTURE_2D_ARRAY, GL_RGBA8, 3},
        {"1D array", GL_TEXTURE_1D_ARRAY, GL_RGBA8, 3},
    };
    const uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;
    for (uint16_t family : kEveryFamily) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + k.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            NewTexture(k.target);
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", k.target, GLenum{GL_GENERATE_MIPMAP},
                                            GLint{GL_TRUE});
            const bool oneDArray = k.target == GL_TEXTURE_1D_ARRAY;
            // Level l is 16 >> l wide; rows (layers of a 1D array) likewise.
            auto define = [&](GLint level, uint32_t colour) {
                const int w = 16 >> level, h = oneDArray ? k.layers : 16 >> level;
                const std::vector<uint32_t> texels(size_t(w) * h * (oneDArray ? 1 : k.layers),
                                                   colour);
                if (k.target == GL_TEXTURE_2D_ARRAY) {
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage3D", k.target, level, GLint(k.internal), w, h,
                                          k.layers, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                          static_cast<const void*>(texels.data()));
                } else {
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage2D", k.target, level, GLint(k.internal), w, h,
                                          0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                          static_cast<const void*>(texels.data()));
                }
            };
            define(0, kRed);
            define(2, kGreen);
            ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
            auto levelTexels = [&](GLint level) {
                const int w = 16 >> level, h = oneDArray ? k.layers : 16 >> level;
                return size_t(w) * h * (oneDArray ? 1 : k.layers);
            };
            // Reading level 1 generates the chain.
            ExpectTexels(GetTexImage(k.target, 1, levelTexels(1)),
                         std::vector<uint32_t>(levelTexels(1), kRed));
            ExpectTexels(GetTexImage(k.target, 2, levelTexels(2)),
                         std::vector<uint32_t>(levelTexels(2), kGreen));
            ExpectTexels(GetTexImage(k.target, 3, levelTexels(3)),
                         std::vector<uint32_t>(levelTexels(3), kRed));
            // A new base makes the whole chain out of date, as GL's
            // automatic generation asks.
            define(0, kBlue);
            for (GLint level : {1, 2, 3}) {
                ExpectTexels(GetTexImage(k.target, level, levelTexels(level)),
                             std::vector<uint32_t>(levelTexels(level), kBlue));
            }
            ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// Storage first laid out for CPU uploads (as ZIV_enableNotLockableTextures
// asks) that a new level 0 of another format replaces: the levels kept
// apart from the chain keep their texels, and the new level 0 reads back.
TEST_F(TargetCopyTest, ANewBaseOfAnotherFormatKeepsTheOtherLevelsOfCpuLaidStorage) {
    setenv("ZIV_enableNotLockableTextures", "1", 1);
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        NewTexture(GL_TEXTURE_2D);
        auto define = [](GLint level, GLint internal, GLsizei size, GLenum format,
                         const void* texels) {
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, level, internal, size, size, 0, format,
                GLenum{GL_UNSIGNED_BYTE}, texels);
        };
        const std::vector<uint32_t> base = Pattern(8 * 8, 3), one = Pattern(4 * 4, 4);
        define(0, GL_RGBA8, 8, GL_RGBA, base.data());
        define(1, GL_RGBA8, 4, GL_RGBA, one.data());
        ExpectTexels(GetTexImage(GL_TEXTURE_2D, 1, one.size()), one);
        // A one-channel level 0 of the same size.
        std::vector<uint8_t> red(8 * 8);
        for (size_t i = 0; i < red.size(); ++i) red[i] = uint8_t(17 * i + 5);
        define(0, GL_R8, 8, GL_RED, red.data());
        ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
        ExpectTexels(GetTexImage(GL_TEXTURE_2D, 1, one.size()), one);
        std::vector<uint32_t> want(red.size());
        for (size_t i = 0; i < red.size(); ++i) want[i] = 0xFF000000u | red[i];
        ExpectTexels(GetTexImage(GL_TEXTURE_2D, 0, want.size()), want);
        ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
        ExpectBatchesEnded();
        CloseScreen();
    }
    unsetenv("ZIV_enableNotLockableTextures");
}

// A level attached to a framebuffer and defined again, with its data or
// none: the framebuffer draws into and reads the new image, not the storage
// the old one left.
TEST_F(TargetCopyTest, AnAttachedLevelDefinedAgainIsWhatTheFramebufferReads) {
    for (uint16_t family : kEveryFamily) {
        for (const bool withData : {true, false}) {
            SCOPED_TRACE("device " + std::to_string(family) + (withData ? ", data" : ", no data"));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const GLuint texture = NewTexture(GL_TEXTURE_2D);
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
            const std::vector<uint32_t> first = Pattern(8 * 8, 5), second = Pattern(8 * 8, 6);
            auto define = [](const void* texels) {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0},
                                      GLint{GL_RGBA8}, GLsizei{8}, GLsizei{8}, GLint{0},
                                      GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, texels);
            };
            define(first.data());
            GLuint framebuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                GLenum{GL_TEXTURE_2D}, texture, GLint{0});
            auto read = [] {
                std::vector<uint32_t> out(8 * 8);
                Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                    "glReadPixels", 0, 0, 8, 8, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                    static_cast<void*>(out.data()));
                return out;
            };
            ExpectTexels(read(), first);
            define(withData ? second.data() : nullptr);
            // Cleared green where no data came, else the new texels.
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 1.0f, 0.0f, 1.0f);
            if (!withData) Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            ExpectTexels(read(), withData ? second : std::vector<uint32_t>(8 * 8, 0xFF00FF00u));
            ExpectTexels(GetTexImage(GL_TEXTURE_2D, 0, 8 * 8),
                         withData ? second : std::vector<uint32_t>(8 * 8, 0xFF00FF00u));
            ASSERT_EQ(Error(), GLenum{GL_NO_ERROR});
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

}  // namespace
