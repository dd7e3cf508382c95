// Sub-image updates and copies from the framebuffer through the test loader
// and pelo7_dri.so: what glTexSubImage* and glCopyTex(Sub)Image* write reads
// back through glGetTexImage as the host composes it, and each entry point
// answers its argument errors.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/loader_screen_fixture.h"

namespace {

template <class F, class... A>
auto Gl(const char* name, A... args) {
    return TestLoader::Call<F>(name, args...);
}

GLenum Error() {
    return Gl<GLenum()>("glGetError");
}

void TexImage2D(GLenum target, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                GLenum type, const void* data) {
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage2D", target, GLint{0}, internal, w, h, border, format, type, data);
}
void TexImage3D(GLenum target, GLint internal, GLsizei w, GLsizei h, GLsizei d, const void* data) {
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage3D", target, GLint{0}, internal, w, h, d, GLint{0}, GLenum{GL_RGBA},
        GLenum{GL_UNSIGNED_BYTE}, data);
}
void TexSubImage2D(GLenum target, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                   GLenum type, const void* data) {
    Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
        "glTexSubImage2D", target, GLint{0}, x, y, w, h, format, type, data);
}
void TexSubImage3D(GLenum target, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d,
                   const void* data) {
    Gl<void(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum, GLenum,
            const void*)>("glTexSubImage3D", target, GLint{0}, x, y, z, w, h, d, GLenum{GL_RGBA},
                          GLenum{GL_UNSIGNED_BYTE}, data);
}
void GetTexImage(GLenum target, void* data) {
    Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", target, GLint{0},
                                                   GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, data);
}
void Store(GLenum name, GLint value) {
    Gl<void(GLenum, GLint)>("glPixelStorei", name, value);
}
void CopyTexSubImage2D(GLenum target, GLint xoff, GLint yoff, GLint x, GLint y, GLsizei w,
                       GLsizei h) {
    Gl<void(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
        "glCopyTexSubImage2D", target, GLint{0}, xoff, yoff, x, y, w, h);
}

// Distinct RGBA8 texels, one 32-bit word each.
std::vector<uint32_t> Pattern(int count, uint32_t seed) {
    std::vector<uint32_t> p(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        p[static_cast<size_t>(i)] = seed * 0x01000193u ^ (static_cast<uint32_t>(i) * 0x9E3779B1u);
    return p;
}

// Writes a w x h region (rows of `stride` words) into a level of `width`
// words per row at (x, y) on the host.
void Compose(std::vector<uint32_t>* level, int width, const uint32_t* region, int stride, int x,
             int y, int w, int h) {
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            (*level)[static_cast<size_t>((y + j) * width + x + i)] = region[j * stride + i];
}

class SubImageLoaderTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoaderScreenTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        // A drawable of a 32-bit RGBA8 config, whose texels copy exactly.
        constexpr unsigned kAttribBufferSize = 1, kAttribSampleBuffers = 15;
        const ScreenConfig* chosen = nullptr;
        for (const ScreenConfig** it = configs_; *it != nullptr && chosen == nullptr; ++it) {
            unsigned bits = 0, samples = 1;
            loader_.Core()->getConfigAttrib(*it, kAttribBufferSize, &bits);
            loader_.Core()->getConfigAttrib(*it, kAttribSampleBuffers, &samples);
            if (bits == 32 && samples == 0) chosen = *it;
        }
        ASSERT_NE(chosen, nullptr);
        loader_.Core()->destroyDrawable(drawable_);
        drawable_ = loader_.Dri2()->createNewDrawable(screen_, chosen, nullptr);
        ASSERT_NE(drawable_, nullptr);
        unsigned error = 0;
        ContextWrapper* context = loader_.Dri2()->createContextAttribs(screen_, 0, chosen, nullptr,
                                                                       0, nullptr, &error, nullptr);
        ASSERT_NE(context, nullptr) << error;
        contexts_.push_back(context);
        ASSERT_EQ(loader_.Core()->bindContext(context, drawable_, drawable_), 1);
    }
    static GLuint NewTexture(GLenum target) {
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", target, texture);
        return texture;
    }
    // A framebuffer of one 8 x 8 renderbuffer of `internal`, bound and
    // complete.
    static void BindRenderbufferFramebuffer(GLenum internal) {
        GLuint framebuffer = 0, renderbuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", GLsizei{1}, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", GLsizei{1}, &renderbuffer);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>(
            "glRenderbufferStorage", GLenum{GL_RENDERBUFFER}, internal, GLsizei{8}, GLsizei{8});
        Gl<void(GLenum, GLenum, GLenum, GLuint)>(
            "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_RENDERBUFFER}, renderbuffer);
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  GLenum(GL_FRAMEBUFFER_COMPLETE));
    }
    // Fills the 32 x 32 window with the pattern through glDrawPixels.
    static std::vector<uint32_t> FillWindow() {
        std::vector<uint32_t> window = Pattern(32 * 32, 7);
        for (uint32_t& p : window) p |= 0xFF000000u;
        Gl<void(GLfloat, GLfloat)>("glWindowPos2f", 0.0f, 0.0f);
        Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>(
            "glDrawPixels", GLsizei{32}, GLsizei{32}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
            window.data());
        return window;
    }
};

// Regions of 2D, 1D-array, 2D-array and 3D levels, read with unpack skips
// and row lengths, land where GL puts them and nowhere else.
TEST_F(SubImageLoaderTest, RegionsReadBackAsTheHostComposesThem) {
    NewTexture(GL_TEXTURE_2D);
    std::vector<uint32_t> level = Pattern(8 * 8, 1);
    TexImage2D(GL_TEXTURE_2D, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    // A 3 x 2 region taken at (1, 2) of a client image 5 texels wide.
    const std::vector<uint32_t> client = Pattern(5 * 4, 2);
    Store(GL_UNPACK_ROW_LENGTH, 5);
    Store(GL_UNPACK_SKIP_PIXELS, 1);
    Store(GL_UNPACK_SKIP_ROWS, 2);
    TexSubImage2D(GL_TEXTURE_2D, 4, 5, 3, 2, GL_RGBA, GL_UNSIGNED_BYTE, client.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    Store(GL_UNPACK_ROW_LENGTH, 0);
    Store(GL_UNPACK_SKIP_PIXELS, 0);
    Store(GL_UNPACK_SKIP_ROWS, 0);
    Compose(&level, 8, client.data() + 2 * 5 + 1, 5, 4, 5, 3, 2);
    std::vector<uint32_t> back(level.size(), 0);
    GetTexImage(GL_TEXTURE_2D, back.data());
    EXPECT_EQ(back, level);

    // A 1D array takes the y offset as the first layer and the height as
    // the layer count.
    NewTexture(GL_TEXTURE_1D_ARRAY);
    std::vector<uint32_t> rows = Pattern(4 * 5, 3);
    TexImage2D(GL_TEXTURE_1D_ARRAY, GL_RGBA8, 4, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    const std::vector<uint32_t> two = Pattern(2 * 3, 4);
    TexSubImage2D(GL_TEXTURE_1D_ARRAY, 1, 2, 2, 3, GL_RGBA, GL_UNSIGNED_BYTE, two.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    Compose(&rows, 4, two.data(), 2, 1, 2, 2, 3);
    back.assign(rows.size(), 0);
    GetTexImage(GL_TEXTURE_1D_ARRAY, back.data());
    EXPECT_EQ(back, rows);
    TexSubImage2D(GL_TEXTURE_1D_ARRAY, 0, 3, 1, 3, GL_RGBA, GL_UNSIGNED_BYTE, two.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE));  // layers 3 to 5 of 5

    // Layers 1 and 2 of a 3-layer array and slices 1 and 2 of a 3D level.
    for (GLenum target : {GLenum(GL_TEXTURE_2D_ARRAY), GLenum(GL_TEXTURE_3D)}) {
        NewTexture(target);
        std::vector<uint32_t> volume = Pattern(4 * 4 * 3, 5);
        TexImage3D(target, GL_RGBA8, 4, 4, 3, volume.data());
        const std::vector<uint32_t> box = Pattern(2 * 3 * 2, 6);
        TexSubImage3D(target, 2, 1, 1, 2, 3, 2, box.data());
        ASSERT_EQ(Error(), GLenum(GL_NO_ERROR)) << target;
        for (int s = 0; s < 2; ++s) {
            std::vector<uint32_t> slice(volume.begin() + (1 + s) * 16,
                                        volume.begin() + (2 + s) * 16);
            Compose(&slice, 4, box.data() + s * 6, 2, 2, 1, 2, 3);
            std::copy(slice.begin(), slice.end(), volume.begin() + (1 + s) * 16);
        }
        back.assign(volume.size(), 0);
        GetTexImage(target, back.data());
        EXPECT_EQ(back, volume) << target;
        TexSubImage3D(target, 0, 0, 2, 1, 1, 2, box.data());
        EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE)) << target;
    }
}

// A byte pattern that differs from texel to texel and channel to channel.
std::vector<uint8_t> Bytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> b(count);
    for (size_t i = 0; i < count; ++i)
        b[i] = static_cast<uint8_t>((seed * 131u + static_cast<uint32_t>(i) * 37u) ^ (i >> 8));
    return b;
}

// GL's unpack of the client image: the byte offset of texel (i, j, k) of a
// w x h image. Rows are `rowLength` (else w) pixels,
// padded to the alignment; images are `imageHeight` (else h) rows, and only
// three-dimensional calls skip and step over images.
struct HostUnpack {
    GLint rowLength, skipPixels, skipRows, skipImages, imageHeight, alignment;
    size_t Offset(int pixelBytes, int w, int h, bool images, int i, int j, int k) const {
        const size_t rowPixels = size_t(rowLength > 0 ? rowLength : w);
        const size_t a = size_t(alignment);
        const size_t stride = (rowPixels * size_t(pixelBytes) + a - 1) / a * a;
        const size_t rows = size_t(imageHeight > 0 ? imageHeight : h);
        const size_t image = images ? size_t(skipImages + k) * rows * stride : 0;
        return image + size_t(skipRows + j) * stride + size_t(skipPixels + i) * size_t(pixelBytes);
    }
};

// Images and sub-images of 2D, 1D-array (whose rows are its layers),
// 2D-array and 3D levels in one-, three- and four-channel formats, read from
// client memory and from a pixel buffer holding just the bytes GL reads,
// under each unpack parameter: every texel read back is the one GL's unpack
// rules pick from the client bytes (two-dimensional calls skip no images),
// and the texels outside the region keep the level's own.
TEST_F(SubImageLoaderTest, UnpackParametersPickTheTexelsGlUnpacks) {
    constexpr int kW = 11;
    constexpr int rx = 2, ry = 1, rz = 1, rw = 6, rh = 4, rd = 2;
    const struct {
        GLenum target;
        bool images;  // three-dimensional calls
        int height, depth;
    } targets[] = {{GL_TEXTURE_2D, false, 7, 1},
                   {GL_TEXTURE_1D_ARRAY, false, 7, 1},
                   {GL_TEXTURE_2D_ARRAY, true, 7, 4},
                   {GL_TEXTURE_3D, true, 7, 4}};
    const struct {
        GLenum internal, format;
        int bytes;
    } formats[] = {{GL_RGBA8, GL_RGBA, 4}, {GL_RGB8, GL_RGB, 3}, {GL_R8, GL_RED, 1}};
    const struct {
        const char* what;
        HostUnpack unpack;
    } stores[] = {
        {"defaults", {0, 0, 0, 0, 0, 4}},
        {"row length", {13, 0, 0, 0, 0, 1}},
        {"skip pixels and rows", {0, 3, 2, 0, 0, 1}},
        {"long rows and skips", {128, 5, 3, 0, 0, 4}},
        {"skip images and image height", {13, 1, 2, 1, 9, 2}},
        {"every parameter, alignment 8", {17, 4, 1, 2, 9, 8}},
    };
    const GLenum names[] = {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_ROWS,
                            GL_UNPACK_SKIP_IMAGES, GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_ALIGNMENT};
    for (const auto& t : targets) {
        for (const auto& f : formats) {
            for (const auto& s : stores) {
                for (bool buffer : {false, true}) {
                    SCOPED_TRACE(std::string("target ") + std::to_string(t.target) + ", format " +
                                 std::to_string(f.format) + ", " + s.what +
                                 (buffer ? ", pixel buffer" : ", client memory"));
                    const HostUnpack& u = s.unpack;
                    const GLint values[] = {u.rowLength,  u.skipPixels,  u.skipRows,
                                            u.skipImages, u.imageHeight, u.alignment};
                    for (size_t n = 0; n < std::size(names); ++n) Store(names[n], values[n]);
                    // The bytes GL reads for a w x h x d image, in a pixel
                    // buffer of exactly that size when `buffer`.
                    GLuint pixels = 0;
                    auto source = [&](const std::vector<uint8_t>& bytes) -> const void* {
                        if (!buffer) return bytes.data();
                        if (pixels == 0) Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &pixels);
                        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_UNPACK_BUFFER},
                                                 pixels);
                        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                            "glBufferData", GLenum{GL_PIXEL_UNPACK_BUFFER},
                            GLsizeiptr(bytes.size()), static_cast<const void*>(bytes.data()),
                            GLenum{GL_STREAM_DRAW});
                        return nullptr;
                    };
                    // A 1D array's layers are the rows of the 2D call.
                    const size_t rowBytes = size_t(kW) * size_t(f.bytes);
                    std::vector<uint8_t> level(rowBytes * size_t(t.height) * size_t(t.depth));
                    auto unpack = [&](const std::vector<uint8_t>& from, int x, int y, int z, int w,
                                      int h, int d) {
                        for (int k = 0; k < d; ++k)
                            for (int j = 0; j < h; ++j)
                                for (int i = 0; i < w; ++i)
                                    for (int c = 0; c < f.bytes; ++c)
                                        level[(size_t(z + k) * size_t(t.height) + size_t(y + j)) *
                                                  rowBytes +
                                              size_t(x + i) * size_t(f.bytes) + size_t(c)] =
                                            from[u.Offset(f.bytes, w, h, t.images, i, j, k) +
                                                 size_t(c)];
                    };
                    auto extent = [&](int w, int h, int d) {
                        return u.Offset(f.bytes, w, h, t.images, w, h - 1, d - 1);
                    };

                    const GLuint texture = NewTexture(t.target);
                    const std::vector<uint8_t> initial =
                        Bytes(extent(kW, t.height, t.depth), 1);
                    if (t.images) {
                        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum,
                                GLenum, const void*)>(
                            "glTexImage3D", t.target, GLint{0}, GLint(f.internal), GLsizei{kW},
                            GLsizei{t.height}, GLsizei{t.depth}, GLint{0}, f.format,
                            GLenum{GL_UNSIGNED_BYTE}, source(initial));
                    } else {
                        TexImage2D(t.target, GLint(f.internal), kW, t.height, 0, f.format,
                                   GL_UNSIGNED_BYTE, source(initial));
                    }
                    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
                    unpack(initial, 0, 0, 0, kW, t.height, t.depth);

                    const int depth = t.images ? rd : 1;
                    const std::vector<uint8_t> client = Bytes(extent(rw, rh, depth), 2);
                    if (t.images) {
                        Gl<void(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei,
                                GLenum, GLenum, const void*)>(
                            "glTexSubImage3D", t.target, GLint{0}, GLint{rx}, GLint{ry}, GLint{rz},
                            GLsizei{rw}, GLsizei{rh}, GLsizei{depth}, f.format,
                            GLenum{GL_UNSIGNED_BYTE}, source(client));
                    } else {
                        TexSubImage2D(t.target, rx, ry, rw, rh, f.format, GL_UNSIGNED_BYTE,
                                      source(client));
                    }
                    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
                    unpack(client, rx, ry, t.images ? rz : 0, rw, rh, depth);

                    for (size_t n = 0; n + 1 < std::size(names); ++n) Store(names[n], 0);
                    Store(GL_UNPACK_ALIGNMENT, 4);
                    if (buffer) {
                        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_UNPACK_BUFFER},
                                                 0u);
                        Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 1, &pixels);
                    }
                    Store(GL_PACK_ALIGNMENT, 1);
                    std::vector<uint8_t> back(level.size(), 0);
                    Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                        "glGetTexImage", t.target, GLint{0}, f.format, GLenum{GL_UNSIGNED_BYTE},
                        static_cast<void*>(back.data()));
                    Store(GL_PACK_ALIGNMENT, 4);
                    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
                    size_t wrong = 0;
                    for (size_t b = 0; b < level.size(); ++b) {
                        if (back[b] != level[b] && ++wrong <= 3) {
                            const size_t texel = b / size_t(f.bytes);
                            ADD_FAILURE() << "texel " << texel % kW << ", "
                                          << texel / kW % size_t(t.height) << ", "
                                          << texel / kW / size_t(t.height) << " byte "
                                          << b % size_t(f.bytes) << ": " << int(back[b])
                                          << ", want " << int(level[b]);
                        }
                    }
                    EXPECT_EQ(wrong, 0u);
                    Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", 1, &texture);
                }
            }
        }
    }
}

// Null data without an unpack buffer changes nothing and records nothing;
// with debug output on it posts the one message, 139 characters long.
TEST_F(SubImageLoaderTest, NullDataLeavesTheLevelAndPostsTheMessageOnce) {
    NewTexture(GL_TEXTURE_2D);
    const std::vector<uint32_t> level = Pattern(4 * 4, 8);
    TexImage2D(GL_TEXTURE_2D, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    Gl<void(GLenum)>("glEnable", GLenum{GL_DEBUG_OUTPUT});
    TexSubImage2D(GL_TEXTURE_2D, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> back(level.size(), 0);
    GetTexImage(GL_TEXTURE_2D, back.data());
    EXPECT_EQ(back, level);
    char text[512] = {};
    GLenum source = 0, type = 0, severity = 0;
    GLuint id = 1;
    GLsizei length = 0;
    ASSERT_EQ((Gl<GLuint(GLuint, GLsizei, GLenum*, GLenum*, GLuint*, GLenum*, GLsizei*, GLchar*)>(
                  "glGetDebugMessageLog", GLuint{4}, GLsizei{sizeof(text)}, &source, &type, &id,
                  &severity, &length, text)),
              1u);
    const std::string expected =
        "glTexSubimage<1D/2D/3D> called with null pointer to pixel data and "
        "GL_PIXEL_UNPACK_BUFFER is not bound - texture image update not possible.";
    EXPECT_EQ(expected.size(), 139u);
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(source, GLenum(GL_DEBUG_SOURCE_API));
    EXPECT_EQ(type, GLenum(GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR));
    EXPECT_EQ(severity, GLenum(GL_DEBUG_SEVERITY_MEDIUM));
    EXPECT_EQ(id, 0u);
}

// A level that no definition reached takes no sub-image (GL_INVALID_OPERATION,
// whatever the region), in each dimension; a depth level takes no stencil
// indices, defined or updated.
TEST_F(SubImageLoaderTest, UndefinedLevelsAndStencilIndicesForDepthAreOperationErrors) {
    const std::vector<uint32_t> data = Pattern(8 * 8 * 2, 3);
    NewTexture(GL_TEXTURE_2D);
    TexSubImage2D(GL_TEXTURE_2D, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "no level defined";
    TexImage2D(GL_TEXTURE_2D, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
        "glTexSubImage2D", GLenum{GL_TEXTURE_2D}, GLint{1}, GLint{0}, GLint{0}, GLsizei{4},
        GLsizei{4}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, data.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "level 1 never defined";
    NewTexture(GL_TEXTURE_1D);
    Gl<void(GLenum, GLint, GLint, GLsizei, GLenum, GLenum, const void*)>(
        "glTexSubImage1D", GLenum{GL_TEXTURE_1D}, GLint{0}, GLint{0}, GLsizei{1}, GLenum{GL_RGBA},
        GLenum{GL_UNSIGNED_BYTE}, data.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "1D";
    NewTexture(GL_TEXTURE_3D);
    TexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 1, 1, 1, data.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "3D";

    NewTexture(GL_TEXTURE_2D);
    TexImage2D(GL_TEXTURE_2D, GL_DEPTH_COMPONENT24, 4, 4, 0, GL_STENCIL_INDEX, GL_INT,
               data.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "defined from stencil indices";
    TexImage2D(GL_TEXTURE_2D, GL_DEPTH_COMPONENT24, 4, 4, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
               nullptr);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    TexSubImage2D(GL_TEXTURE_2D, 0, 0, 1, 1, GL_STENCIL_INDEX, GL_INT, data.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "updated from stencil indices";
}

// glTexSubImage2D's errors, in 64-bit bounds: GL's offset >= -border and
// offset + size <= size + border, also at the ends of the int range.
TEST_F(SubImageLoaderTest, SubImageErrorsTable) {
    NewTexture(GL_TEXTURE_2D);
    const std::vector<uint32_t> data = Pattern(10 * 10, 9);
    TexImage2D(GL_TEXTURE_2D, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    struct {
        const char* what;
        GLenum target;
        GLint x, y;
        GLsizei w, h;
        GLenum format, type;
        GLenum error;
    } const cases[] = {
        {"whole level", GL_TEXTURE_2D, 0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
        {"empty at the edge", GL_TEXTURE_2D, 8, 8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR},
        {"bad target", GL_TEXTURE_3D, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
        {"x below 0", GL_TEXTURE_2D, -1, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"past the width", GL_TEXTURE_2D, 7, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"past the height", GL_TEXTURE_2D, 0, 6, 1, 3, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"negative width", GL_TEXTURE_2D, 0, 0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"x INT_MAX", GL_TEXTURE_2D, INT_MAX, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"x INT_MIN", GL_TEXTURE_2D, INT_MIN, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"offset plus size wraps", GL_TEXTURE_2D, 4, 0, INT_MAX, 1, GL_RGBA, GL_UNSIGNED_BYTE,
         GL_INVALID_VALUE},
        {"integer data", GL_TEXTURE_2D, 0, 0, 1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE,
         GL_INVALID_OPERATION},
        {"bad type", GL_TEXTURE_2D, 0, 0, 1, 1, GL_RGBA, GL_RGBA, GL_INVALID_ENUM},
        {"depth data", GL_TEXTURE_2D, 0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
         GL_INVALID_OPERATION},
        {"depth-and-stencil data", GL_TEXTURE_2D, 0, 0, 1, 1, GL_DEPTH_STENCIL,
         GL_UNSIGNED_INT_24_8, GL_INVALID_OPERATION},
    };
    for (const auto& c : cases) {
        TexSubImage2D(c.target, c.x, c.y, c.w, c.h, c.format, c.type, data.data());
        EXPECT_EQ(Error(), c.error) << c.what;
    }
    Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
        "glTexSubImage2D", GLenum{GL_TEXTURE_2D}, GLint{-1}, GLint{0}, GLint{0}, GLsizei{1},
        GLsizei{1}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, data.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE)) << "level -1";

    // A bordered level takes offsets from -1 to size + 1, the border texels
    // themselves not stored.
    TexImage2D(GL_TEXTURE_2D, GL_RGBA8, 6, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    TexSubImage2D(GL_TEXTURE_2D, -1, -1, 6, 6, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
    TexSubImage2D(GL_TEXTURE_2D, -2, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE));
    TexSubImage2D(GL_TEXTURE_2D, 0, 0, 6, 1, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE));
    // The read-back keeps room for the border: the interior lies inside it.
    std::vector<uint32_t> back(36, 0);
    GetTexImage(GL_TEXTURE_2D, back.data());
    for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 5; ++x) EXPECT_EQ(back[y * 6 + x], data[y * 6 + x]) << x << "," << y;
}

// The window's GL rows (stored top-down, read flipped) copy into the level:
// a rectangle from x = -10, 20 wide, copies its 10 columns on the window to
// x offset + 10.
TEST_F(SubImageLoaderTest, CopiesFromTheWindowKeepGlRowsAndClip) {
    const std::vector<uint32_t> window = FillWindow();
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    NewTexture(GL_TEXTURE_2D);
    std::vector<uint32_t> level = Pattern(24 * 8, 10);
    TexImage2D(GL_TEXTURE_2D, GL_RGBA8, 24, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    CopyTexSubImage2D(GL_TEXTURE_2D, 2, 1, -10, 5, 20, 4);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    Compose(&level, 24, window.data() + 5 * 32, 32, 12, 1, 10, 4);
    std::vector<uint32_t> back(level.size(), 0);
    GetTexImage(GL_TEXTURE_2D, back.data());
    EXPECT_EQ(back, level);

    // Entirely outside: nothing copied, no error.
    CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 40, 40, 4, 4);
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
    GetTexImage(GL_TEXTURE_2D, back.data());
    EXPECT_EQ(back, level);

    // glCopyTexImage2D defines the level from the rectangle.
    Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>(
        "glCopyTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, GLenum{GL_RGBA8}, GLint{3}, GLint{20},
        GLsizei{5}, GLsizei{6}, GLint{0});
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> defined(5 * 6, 0), expected(5 * 6, 0);
    GetTexImage(GL_TEXTURE_2D, defined.data());
    Compose(&expected, 5, window.data() + 20 * 32 + 3, 32, 0, 0, 5, 6);
    EXPECT_EQ(defined, expected);
}

// A 1D-array copy of height 3 fills layers y offset to y offset + 2 from
// three successive window rows; yoffset + height past the layers is refused.
TEST_F(SubImageLoaderTest, OneDArrayCopyFillsALayerPerRow) {
    const std::vector<uint32_t> window = FillWindow();
    NewTexture(GL_TEXTURE_1D_ARRAY);
    std::vector<uint32_t> rows = Pattern(6 * 5, 11);
    TexImage2D(GL_TEXTURE_1D_ARRAY, GL_RGBA8, 6, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    CopyTexSubImage2D(GL_TEXTURE_1D_ARRAY, 1, 2, 7, 9, 4, 3);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    Compose(&rows, 6, window.data() + 9 * 32 + 7, 32, 1, 2, 4, 3);
    std::vector<uint32_t> back(rows.size(), 0);
    GetTexImage(GL_TEXTURE_1D_ARRAY, back.data());
    EXPECT_EQ(back, rows);
    CopyTexSubImage2D(GL_TEXTURE_1D_ARRAY, 0, 3, 0, 0, 4, 3);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE));
}

// After a colour clear on the simulated GPU the copied texels hold the
// clear colour.
TEST_F(SubImageLoaderTest, CopyAfterAClearReadsTheClearColour) {
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 1.0f, 0.0f, 1.0f, 1.0f);
    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    NewTexture(GL_TEXTURE_2D);
    const std::vector<uint32_t> level(4 * 4, 0x11223344u);
    TexImage2D(GL_TEXTURE_2D, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 8, 8, 4, 4);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> back(16, 0);
    GetTexImage(GL_TEXTURE_2D, back.data());
    EXPECT_EQ(back, std::vector<uint32_t>(16, 0xFFFF00FFu));
}

// The copies' argument errors, and glCopyTexImage1D with an unpack buffer
// bound copies without reading the buffer.
TEST_F(SubImageLoaderTest, CopyErrorsAndTheUnpackBufferIsNotRead) {
    const std::vector<uint32_t> window = FillWindow();
    NewTexture(GL_TEXTURE_2D);
    const std::vector<uint32_t> level = Pattern(8 * 8, 12);
    TexImage2D(GL_TEXTURE_2D, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    struct {
        const char* what;
        GLenum target;
        GLint xoff, yoff, x, y;
        GLsizei w, h;
        GLenum error;
    } const cases[] = {
        {"negative x offset", GL_TEXTURE_2D, -1, 0, 0, 0, 1, 1, GL_INVALID_VALUE},
        {"negative height", GL_TEXTURE_2D, 0, 0, 0, 0, 1, -1, GL_INVALID_VALUE},
        {"bad target", GL_TEXTURE_3D, 0, 0, 0, 0, 1, 1, GL_INVALID_ENUM},
        {"past the width", GL_TEXTURE_2D, 6, 0, 0, 0, 4, 1, GL_INVALID_VALUE},
        {"x offset INT_MAX", GL_TEXTURE_2D, INT_MAX, 0, 0, 0, 1, 1, GL_INVALID_VALUE},
        {"source at INT_MIN", GL_TEXTURE_2D, 0, 0, INT_MIN, INT_MIN, 4, 4, GL_NO_ERROR},
        {"source at INT_MAX", GL_TEXTURE_2D, 0, 0, INT_MAX, 0, INT_MAX, 1, GL_NO_ERROR},
    };
    for (const auto& c : cases) {
        CopyTexSubImage2D(c.target, c.xoff, c.yoff, c.x, c.y, c.w, c.h);
        EXPECT_EQ(Error(), c.error) << c.what;
    }
    Gl<void(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
        "glCopyTexSubImage2D", GLenum{GL_TEXTURE_2D}, GLint{1}, GLint{0}, GLint{0}, GLint{0},
        GLint{0}, GLsizei{1}, GLsizei{1});
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "undefined level";
    Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>(
        "glCopyTexImage2D", GLenum{GL_PROXY_TEXTURE_2D}, GLint{0}, GLenum{GL_RGBA8}, GLint{0},
        GLint{0}, GLsizei{4}, GLsizei{4}, GLint{0});
    EXPECT_EQ(Error(), GLenum(GL_INVALID_ENUM));
    Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>(
        "glCopyTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, GLenum{GL_RGBA8UI}, GLint{0}, GLint{0},
        GLsizei{4}, GLsizei{4}, GLint{0});
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "integer level from a normalised source";

    NewTexture(GL_TEXTURE_1D);
    GLuint buffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei{1}, &buffer);
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_UNPACK_BUFFER}, buffer);
    const std::vector<uint32_t> junk(64, 0xDEADBEEFu);
    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_PIXEL_UNPACK_BUFFER}, GLsizeiptr{256}, junk.data(),
        GLenum{GL_STATIC_DRAW});
    Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLint)>(
        "glCopyTexImage1D", GLenum{GL_TEXTURE_1D}, GLint{0}, GLenum{GL_RGBA8}, GLint{4}, GLint{3},
        GLsizei{6}, GLint{0});
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_UNPACK_BUFFER}, GLuint{0});
    std::vector<uint32_t> back(6, 0);
    GetTexImage(GL_TEXTURE_1D, back.data());
    EXPECT_EQ(back,
              std::vector<uint32_t>(window.begin() + 3 * 32 + 4, window.begin() + 3 * 32 + 10));
}

// A small deterministic generator of region values: mostly small, with the
// ends of the int range and the level's edges mixed in.
class RegionValues {
  public:
    GLint Next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        const uint32_t r = static_cast<uint32_t>(state_ >> 33);
        static constexpr GLint kEdges[] = {INT_MIN, INT_MIN + 1, -9, -1,          0,      1,
                                           7,       8,           9,  INT_MAX - 1, INT_MAX};
        if (r % 4 == 0) return kEdges[(r / 4) % std::size(kEdges)];
        return static_cast<GLint>((r / 4) % 12) - 2;
    }

  private:
    uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// Bounded fuzz of regions: every glTexSubImage2D and glCopyTexSubImage2D of
// random offsets and sizes (the int range's ends among them) gets GL's
// error computed on the host or writes exactly its region; nothing outside
// the regions changes.
TEST_F(SubImageLoaderTest, RandomRegionsGetTheirErrorOrTheirTexels) {
    const std::vector<uint32_t> window = FillWindow();
    NewTexture(GL_TEXTURE_2D);
    std::vector<uint32_t> level = Pattern(8 * 8, 13);
    TexImage2D(GL_TEXTURE_2D, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    const std::vector<uint32_t> client = Pattern(16 * 16, 14);
    Store(GL_UNPACK_ROW_LENGTH, 16);
    RegionValues values;
    for (int round = 0; round < 300; ++round) {
        const GLint x = values.Next(), y = values.Next();
        const GLint w = values.Next(), h = values.Next();
        const bool copy = round % 2 == 1;
        const GLint sx = copy ? values.Next() : 0, sy = copy ? values.Next() : 0;
        const int64_t x1 = int64_t{x} + w, y1 = int64_t{y} + h;
        GLenum expected = GL_NO_ERROR;
        if (!copy) {
            // GL: offsets from 0 (no border) and the region inside the level.
            if (w > 16 || h > 16) continue;  // more than the client image holds
            if (w < 0 || h < 0 || x < 0 || y < 0 || x1 > 8 || y1 > 8) expected = GL_INVALID_VALUE;
            TexSubImage2D(GL_TEXTURE_2D, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, client.data());
            ASSERT_EQ(Error(), expected) << x << " " << y << " " << w << " " << h;
            if (expected == GL_NO_ERROR) Compose(&level, 8, client.data(), 16, x, y, w, h);
        } else {
            if (x < 0 || y < 0 || w < 0 || h < 0) {
                expected = GL_INVALID_VALUE;
            }
            // The source rectangle clipped to the 32 x 32 window moves the
            // destination by what it cut away.
            const int64_t c0 = std::max<int64_t>(sx, 0), r0 = std::max<int64_t>(sy, 0);
            const int64_t c1 = std::min<int64_t>(int64_t{sx} + w, 32);
            const int64_t r1 = std::min<int64_t>(int64_t{sy} + h, 32);
            const bool inside = c0 < c1 && r0 < r1;
            const int64_t ox = x + (c0 - sx), oy = y + (r0 - sy);
            if (expected == GL_NO_ERROR && inside && (ox + (c1 - c0) > 8 || oy + (r1 - r0) > 8))
                expected = GL_INVALID_VALUE;
            CopyTexSubImage2D(GL_TEXTURE_2D, x, y, sx, sy, w, h);
            ASSERT_EQ(Error(), expected)
                << x << " " << y << " " << sx << " " << sy << " " << w << " " << h;
            if (expected == GL_NO_ERROR && inside) {
                Compose(&level, 8, window.data() + r0 * 32 + c0, 32, static_cast<int>(ox),
                        static_cast<int>(oy), static_cast<int>(c1 - c0), static_cast<int>(r1 - r0));
            }
        }
    }
    Store(GL_UNPACK_ROW_LENGTH, 0);
    std::vector<uint32_t> back(level.size(), 0);
    GetTexImage(GL_TEXTURE_2D, back.data());
    EXPECT_EQ(back, level);
}

// The 1D and 3D forms: glTexSubImage1D and glCopyTexSubImage1D into a 1D
// level, glCopyTexSubImage3D into one layer of a 2D array, each with its
// bounds.
TEST_F(SubImageLoaderTest, OneAndThreeDimensionalForms) {
    const std::vector<uint32_t> window = FillWindow();
    NewTexture(GL_TEXTURE_1D);
    std::vector<uint32_t> row = Pattern(8, 15);
    Gl<void(GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage1D", GLenum{GL_TEXTURE_1D}, GLint{0}, GLint{GL_RGBA8}, GLsizei{8}, GLint{0},
        GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, row.data());
    const std::vector<uint32_t> three = Pattern(3, 16);
    auto sub1D = [&](GLint x, GLsizei w) {
        Gl<void(GLenum, GLint, GLint, GLsizei, GLenum, GLenum, const void*)>(
            "glTexSubImage1D", GLenum{GL_TEXTURE_1D}, GLint{0}, x, w, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, three.data());
    };
    sub1D(5, 3);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    std::copy(three.begin(), three.end(), row.begin() + 5);
    sub1D(6, 3);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE));
    sub1D(-1, 1);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE));
    auto copy1D = [](GLint xoff, GLint x, GLint y, GLsizei w) {
        Gl<void(GLenum, GLint, GLint, GLint, GLint, GLsizei)>(
            "glCopyTexSubImage1D", GLenum{GL_TEXTURE_1D}, GLint{0}, xoff, x, y, w);
    };
    copy1D(1, 30, 4, 4);  // two of the four columns lie on the window
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    row[1] = window[4 * 32 + 30];
    row[2] = window[4 * 32 + 31];
    copy1D(7, 0, 0, 2);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE));
    std::vector<uint32_t> back(8, 0);
    GetTexImage(GL_TEXTURE_1D, back.data());
    EXPECT_EQ(back, row);

    NewTexture(GL_TEXTURE_2D_ARRAY);
    std::vector<uint32_t> layers = Pattern(4 * 4 * 3, 17);
    TexImage3D(GL_TEXTURE_2D_ARRAY, GL_RGBA8, 4, 4, 3, layers.data());
    auto copy3D = [](GLint xoff, GLint yoff, GLint zoff, GLint x, GLint y, GLsizei w, GLsizei h) {
        Gl<void(GLenum, GLint, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
            "glCopyTexSubImage3D", GLenum{GL_TEXTURE_2D_ARRAY}, GLint{0}, xoff, yoff, zoff, x, y, w,
            h);
    };
    copy3D(1, 0, 2, 10, 20, 3, 2);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> layer2(layers.begin() + 32, layers.end());
    Compose(&layer2, 4, window.data() + 20 * 32 + 10, 32, 1, 0, 3, 2);
    std::copy(layer2.begin(), layer2.end(), layers.begin() + 32);
    const struct {
        const char* what;
        GLint xoff, yoff, zoff;
        GLenum error;
    } refused[] = {{"layer 3 of 3", 0, 0, 3, GL_INVALID_VALUE},
                   {"negative layer", 0, 0, -1, GL_INVALID_VALUE},
                   {"past the width", 2, 0, 0, GL_INVALID_VALUE}};
    for (const auto& r : refused) {
        copy3D(r.xoff, r.yoff, r.zoff, 0, 0, 3, 2);
        EXPECT_EQ(Error(), r.error) << r.what;
    }
    back.assign(layers.size(), 0);
    GetTexImage(GL_TEXTURE_2D_ARRAY, back.data());
    EXPECT_EQ(back, layers);
}

// An alpha-only read buffer gives no colour or luminance: glCopyTexImage2D
// into the unsized GL_RGB, GL_RGBA, GL_LUMINANCE or GL_LUMINANCE_ALPHA is
// an operation error; GL_ALPHA, a sized format and glCopyTexImage1D (which
// has no such check) copy.
TEST_F(SubImageLoaderTest, AlphaOnlyReadBufferRefusesColourCopies) {
    ASSERT_NO_FATAL_FAILURE(BindRenderbufferFramebuffer(GL_ALPHA8));
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    NewTexture(GL_TEXTURE_2D);
    constexpr GLenum O = GL_INVALID_OPERATION, N = GL_NO_ERROR;
    const struct {
        GLenum internal, error;
    } cases[] = {{GL_RGB, O},   {GL_RGBA, O},   {GL_LUMINANCE, O}, {GL_LUMINANCE_ALPHA, O},
                 {GL_ALPHA, N}, {GL_ALPHA8, N}, {GL_RGBA8, N}};
    for (const auto& c : cases) {
        Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>(
            "glCopyTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, c.internal, GLint{0}, GLint{0},
            GLsizei{4}, GLsizei{4}, GLint{0});
        EXPECT_EQ(Error(), c.error) << std::hex << "internal 0x" << c.internal;
    }
    NewTexture(GL_TEXTURE_1D);
    Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLint)>(
        "glCopyTexImage1D", GLenum{GL_TEXTURE_1D}, GLint{0}, GLenum{GL_RGBA}, GLint{0}, GLint{0},
        GLsizei{4}, GLint{0});
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, GLuint{0});
}

// GL 3.0: a copy into an existing level takes a read buffer of the level's
// class, integer or not; a refused copy leaves the level as it was.
TEST_F(SubImageLoaderTest, CopiesIntoALevelKeepItsIntegerClass) {
    FillWindow();
    constexpr GLenum O = GL_INVALID_OPERATION;
    const std::vector<uint16_t> texels = [] {
        std::vector<uint16_t> t(4 * 4 * 4);
        for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint16_t>(1000 + 7 * i);
        return t;
    }();
    auto readInteger = [] {
        std::vector<uint16_t> back(4 * 4 * 4, 0);
        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
            "glGetTexImage", GLenum{GL_TEXTURE_2D}, GLint{0}, GLenum{GL_RGBA_INTEGER},
            GLenum{GL_UNSIGNED_SHORT}, back.data());
        return back;
    };
    const GLuint integer2D = NewTexture(GL_TEXTURE_2D);
    TexImage2D(GL_TEXTURE_2D, GL_RGBA16UI, 4, 4, 0, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT,
               texels.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(Error(), O) << "2D integer level from the normalised window";
    EXPECT_EQ(readInteger(), texels);

    NewTexture(GL_TEXTURE_1D);
    Gl<void(GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage1D", GLenum{GL_TEXTURE_1D}, GLint{0}, GLint{GL_RGBA8UI}, GLsizei{4}, GLint{0},
        GLenum{GL_RGBA_INTEGER}, GLenum{GL_UNSIGNED_BYTE}, nullptr);
    Gl<void(GLenum, GLint, GLint, GLint, GLint, GLsizei)>("glCopyTexSubImage1D",
                                                          GLenum{GL_TEXTURE_1D}, GLint{0},
                                                          GLint{0}, GLint{0}, GLint{0}, GLsizei{4});
    EXPECT_EQ(Error(), O) << "1D integer level";
    NewTexture(GL_TEXTURE_2D_ARRAY);
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage3D", GLenum{GL_TEXTURE_2D_ARRAY}, GLint{0}, GLint{GL_RGBA32I}, GLsizei{4},
        GLsizei{4}, GLsizei{2}, GLint{0}, GLenum{GL_RGBA_INTEGER}, GLenum{GL_INT}, nullptr);
    Gl<void(GLenum, GLint, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>(
        "glCopyTexSubImage3D", GLenum{GL_TEXTURE_2D_ARRAY}, GLint{0}, GLint{0}, GLint{0},
        GLint{1}, GLint{0}, GLint{0}, GLsizei{4}, GLsizei{4});
    EXPECT_EQ(Error(), O) << "2D-array integer level";

    // An unsigned-integer read buffer cleared to (3, 1, 4, 1).
    ASSERT_NO_FATAL_FAILURE(BindRenderbufferFramebuffer(GL_RGBA8UI));
    const GLuint clear[4] = {3, 1, 4, 1};
    Gl<void(GLenum, GLint, const GLuint*)>("glClearBufferuiv", GLenum{GL_COLOR}, GLint{0}, clear);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    NewTexture(GL_TEXTURE_2D);
    const std::vector<uint32_t> normalised = Pattern(4 * 4, 5);
    TexImage2D(GL_TEXTURE_2D, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, normalised.data());
    CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(Error(), O) << "normalised level from an integer read buffer";
    std::vector<uint32_t> back(4 * 4, 0);
    GetTexImage(GL_TEXTURE_2D, back.data());
    EXPECT_EQ(back, normalised);

    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, integer2D);
    CopyTexSubImage2D(GL_TEXTURE_2D, 1, 2, 0, 0, 2, 1);
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR)) << "integer level from an integer read buffer";
    std::vector<uint16_t> expected = texels;
    for (int x = 1; x < 3; ++x)
        for (int c = 0; c < 4; ++c) expected[size_t((2 * 4 + x) * 4 + c)] = uint16_t(clear[c]);
    EXPECT_EQ(readInteger(), expected);
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, GLuint{0});
}

// OpenGL ES 3.0: glCopyTexImage2D takes the internal formats whose channels
// and integer class the read buffer has, and glReadPixels the fixed pair of
// the buffer's class or its implementation pair (as the context reports it).
class EsReadBufferChecksTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoaderScreenTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        ASSERT_NO_FATAL_FAILURE(Bind(2, {0, 3, 1, 0}));
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", GLsizei{1}, &framebuffer_);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer_);
        Gl<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture_);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture_);
    }
    // A fresh 8 x 8 renderbuffer of `format` as colour attachment 0.
    static void ReadFrom(GLenum format) {
        GLuint renderbuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", GLsizei{1}, &renderbuffer);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage", GLenum{GL_RENDERBUFFER},
                                                   format, GLsizei{8}, GLsizei{8});
        Gl<void(GLenum, GLenum, GLenum, GLuint)>(
            "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_RENDERBUFFER}, renderbuffer);
    }
    GLuint framebuffer_ = 0, texture_ = 0;
};

TEST_F(EsReadBufferChecksTest, CopyInternalFormatsFollowTheReadBuffer) {
    constexpr GLenum O = GL_INVALID_OPERATION, E = GL_INVALID_ENUM, N = GL_NO_ERROR;
    const struct {
        GLenum buffer;
        GLenum internal;
        GLenum error;
    } cases[] = {
        {GL_RGBA8, GL_RGBA, N},
        {GL_RGBA8, GL_RGB8, N},
        {GL_RGBA8, GL_ALPHA, N},
        {GL_RGBA8, GL_LUMINANCE, N},
        {GL_RGBA8, GL_DEPTH_COMPONENT16, O},
        {GL_RGBA8, GL_RGB9_E5, O},
        {GL_RGBA8, GL_RGBA8UI, O},
        {GL_RGBA8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, E},
        {GL_R8, GL_LUMINANCE, N},
        {GL_R8, GL_R8, N},
        {GL_R8, GL_RG8, O},
        {GL_R8, GL_RGB, O},
        {GL_R8, GL_ALPHA, O},
        {GL_R8, GL_LUMINANCE_ALPHA, O},
        {GL_RG8, GL_RG8, N},
        {GL_RG8, GL_RGB8, O},
        {GL_RGB565, GL_RGB565, N},
        {GL_RGB565, GL_RGBA4, O},
        {GL_RGBA8UI, GL_RGBA8UI, N},
        {GL_RGBA8UI, GL_R8UI, N},
        {GL_RGBA8UI, GL_RGB8UI, N},
        {GL_RGBA8UI, GL_RGBA8I, O},
        {GL_RGBA8I, GL_R8I, N},
        {GL_RGBA8I, GL_R8UI, O},
    };
    for (const auto& c : cases) {
        ReadFrom(c.buffer);
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  GLenum(GL_FRAMEBUFFER_COMPLETE))
            << std::hex << c.buffer;
        Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>(
            "glCopyTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, c.internal, GLint{0}, GLint{0},
            GLsizei{4}, GLsizei{4}, GLint{0});
        EXPECT_EQ(Error(), c.error)
            << std::hex << "buffer 0x" << c.buffer << " internal 0x" << c.internal;
    }
    Gl<void()>("glFinish");
    // Without a read buffer every copy is refused.
    Gl<void(GLenum)>("glReadBuffer", GLenum{GL_NONE});
    Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>(
        "glCopyTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, GLenum{GL_RGBA}, GLint{0}, GLint{0},
        GLsizei{4}, GLsizei{4}, GLint{0});
    EXPECT_EQ(Error(), O);
}

TEST_F(EsReadBufferChecksTest, ReadPixelsTakesTheFixedAndTheImplementationPair) {
    const GLenum pairs[][2] = {
        {GL_RGBA, GL_UNSIGNED_BYTE},
        {GL_RGB, GL_UNSIGNED_BYTE},
        {GL_RGBA, GL_FLOAT},
        {GL_RGBA_INTEGER, GL_INT},
        {GL_RGBA_INTEGER, GL_UNSIGNED_INT},
        {GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},
        {GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
        {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
        {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
        {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV},
        {GL_RED, GL_UNSIGNED_BYTE},
        {GL_RG, GL_UNSIGNED_BYTE},
        {GL_BGRA_EXT, GL_UNSIGNED_BYTE},
    };
    const struct {
        GLenum buffer;
        GLenum fixedFormat, fixedType;  // the pair of the buffer's class
        bool normalized;                // then the context's reported pair too
        bool rgb10a2;
    } buffers[] = {
        {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true, false},
        {GL_RGB565, GL_RGBA, GL_UNSIGNED_BYTE, true, false},
        {GL_RGBA4, GL_RGBA, GL_UNSIGNED_BYTE, true, false},
        {GL_R8, GL_RGBA, GL_UNSIGNED_BYTE, true, false},
        {GL_RG8, GL_RGBA, GL_UNSIGNED_BYTE, true, false},
        {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_BYTE, true, true},
        {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, false, false},
        {GL_RGBA8I, GL_RGBA_INTEGER, GL_INT, false, false},
    };
    std::vector<uint8_t> sink(8 * 8 * 16);
    for (const auto& b : buffers) {
        ReadFrom(b.buffer);
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  GLenum(GL_FRAMEBUFFER_COMPLETE))
            << std::hex << b.buffer;
        GLint reported[2] = {};
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_IMPLEMENTATION_COLOR_READ_FORMAT},
                                 &reported[0]);
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_IMPLEMENTATION_COLOR_READ_TYPE},
                                 &reported[1]);
        ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
        for (const auto& p : pairs) {
            const bool fixed = p[0] == b.fixedFormat && p[1] == b.fixedType;
            const bool own = b.normalized && p[0] == static_cast<GLenum>(reported[0]) &&
                             p[1] == static_cast<GLenum>(reported[1]);
            const bool packed =
                b.rgb10a2 && p[0] == GL_RGBA && p[1] == GL_UNSIGNED_INT_2_10_10_10_REV;
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", GLint{0}, GLint{0}, GLsizei{2}, GLsizei{2}, p[0], p[1],
                sink.data());
            EXPECT_EQ(Error(),
                      fixed || own || packed ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION))
                << std::hex << "buffer 0x" << b.buffer << " pair 0x" << p[0] << "/0x" << p[1];
        }
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", GLint{0}, GLint{0}, GLsizei{2}, GLsizei{2}, GLenum{0},
            GLenum{GL_UNSIGNED_BYTE}, sink.data());
        EXPECT_EQ(Error(), GLenum(GL_INVALID_ENUM));
    }
}

}  // namespace

// OpenGL ES 2.0: a sub-image takes only the format and type pairs that
// define the level's internal format; a refused update leaves the texels.
TEST_F(LoaderScreenTest, EsSubImageFormatMustMatchTheLevel) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    ASSERT_NO_FATAL_FAILURE(Bind(2, {0, 2, 1, 0}));
    constexpr GLenum O = GL_INVALID_OPERATION, N = GL_NO_ERROR;
    GLuint textures[2] = {};
    Gl<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{2}, textures);
    // Level of BGRA texels (blue, green, red, alpha bytes) and one of RGBA.
    const uint8_t bgra[4] = {0x10, 0x20, 0x30, 0x40};
    const uint8_t rgba[4] = {0x50, 0x60, 0x70, 0x80};
    const struct {
        GLenum internal;
        const uint8_t* base;
    } levels[] = {{GL_BGRA_EXT, bgra}, {GL_RGBA, rgba}};
    for (int i = 0; i < 2; ++i) {
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures[i]);
        TexImage2D(GL_TEXTURE_2D, levels[i].internal, 1, 1, 0, levels[i].internal,
                   GL_UNSIGNED_BYTE, levels[i].base);
        ASSERT_EQ(Error(), N);
    }
    const uint8_t update[4] = {0xA0, 0xB0, 0xC0, 0xD0};
    const struct {
        int texture;
        GLenum format, type, error;
        uint8_t readRgba[4];  // the texel read back as RGBA bytes afterwards
    } cases[] = {
        {0, GL_RGBA, GL_UNSIGNED_BYTE, O, {0x30, 0x20, 0x10, 0x40}},
        {0, GL_BGRA_EXT, GL_FLOAT, O, {0x30, 0x20, 0x10, 0x40}},
        {1, GL_BGRA_EXT, GL_UNSIGNED_BYTE, O, {0x50, 0x60, 0x70, 0x80}},
        {1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, N, {0xBB, 0x00, 0xAA, 0x00}},
        {0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, N, {0xC0, 0xB0, 0xA0, 0xD0}},
        {1, GL_RGBA, GL_UNSIGNED_BYTE, N, {0xA0, 0xB0, 0xC0, 0xD0}},
    };
    GLuint framebuffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", GLsizei{1}, &framebuffer);
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
    for (const auto& c : cases) {
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures[c.texture]);
        TexSubImage2D(GL_TEXTURE_2D, 0, 0, 1, 1, c.format, c.type, update);
        EXPECT_EQ(Error(), c.error) << std::hex << c.format << " " << c.type;
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_TEXTURE_2D}, textures[c.texture], GLint{0});
        uint8_t read[4] = {};
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", GLint{0}, GLint{0}, GLsizei{1}, GLsizei{1}, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, read);
        EXPECT_EQ(std::vector<uint8_t>(read, read + 4),
                  std::vector<uint8_t>(c.readRgba, c.readRgba + 4))
            << std::hex << c.format << " " << c.type;
    }
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, GLuint{0});
}

// An ETC1 level takes no partial update (glTexSubImage2D, glCopyTexSubImage2D
// and glCompressedTexSubImage2D are operation errors), whatever the device
// stores it as: the level draws as an RGB level of the hand-decoded texels,
// before and after the refused updates. Redefined from RGB texels, it takes
// sub-images again.
TEST_F(LoaderScreenTest, Es1Etc1LevelsTakeNoPartialUpdate) {
    constexpr GLenum kEtc1 = 0x8D64;      // GL_ETC1_RGB8_OES
    constexpr GLenum kCropRect = 0x8B9D;  // GL_TEXTURE_CROP_RECT_OES
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    ASSERT_NO_FATAL_FAILURE(Bind(1, {}));
    // Four blocks of one hand-worked pattern (individual mode, base colours
    // 8, 4, 2 in four bits, table 0, every index 0): each texel is the base
    // colour 0x88, 0x44, 0x22 plus 2.
    std::vector<uint8_t> blocks;
    for (int b = 0; b < 4; ++b) blocks.insert(blocks.end(), {0x88, 0x44, 0x22, 0, 0, 0, 0, 0});
    std::vector<uint8_t> decoded;
    for (int t = 0; t < 64; ++t) decoded.insert(decoded.end(), {0x8A, 0x46, 0x24});
    GLuint textures[2] = {};
    Gl<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{2}, textures);
    Store(GL_UNPACK_ALIGNMENT, 1);
    Gl<void(GLenum)>("glEnable", GLenum{GL_TEXTURE_2D});
    const GLint crop[4] = {0, 0, 8, 8};
    for (GLuint texture : textures) {
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        for (GLenum pname : {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}})
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, pname,
                                            GLint{GL_NEAREST});
        Gl<void(GLenum, GLenum, const GLint*)>("glTexParameteriv", GLenum{GL_TEXTURE_2D}, kCropRect,
                                               crop);
    }
    // What the window shows of the bound level, drawn at the origin.
    auto drawn = [] {
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        Gl<void(GLint, GLint, GLint, GLint, GLint)>("glDrawTexiOES", 0, 0, 0, 8, 8);
        std::vector<uint32_t> pixels(64, 0);
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", GLint{0}, GLint{0}, GLsizei{8}, GLsizei{8}, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, pixels.data());
        return pixels;
    };
    // The reference: an RGB level of the given texels on the second texture.
    auto reference = [&](const std::vector<uint8_t>& rgb) {
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures[1]);
        TexImage2D(GL_TEXTURE_2D, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        std::vector<uint32_t> pixels = drawn();
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures[0]);
        return pixels;
    };
    const std::vector<uint32_t> etc = reference(decoded);
    std::vector<uint8_t> rgb(8 * 8 * 3, 0x11);
    const std::vector<uint32_t> plain = reference(rgb);
    ASSERT_NE(etc, plain);
    Gl<void(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*)>(
        "glCompressedTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, kEtc1, GLsizei{8}, GLsizei{8},
        GLint{0}, GLsizei{32}, static_cast<const void*>(blocks.data()));
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(drawn(), etc) << "defined";
    // The window holds the reference's texels for the copy to read.
    reference(rgb);
    TexSubImage2D(GL_TEXTURE_2D, 0, 0, 4, 4, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "glTexSubImage2D";
    CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 4, 4);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "glCopyTexSubImage2D";
    for (GLint offset : {0, 4}) {
        Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei, const void*)>(
            "glCompressedTexSubImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, offset, offset,
            GLsizei{4}, GLsizei{4}, kEtc1, GLsizei{8}, static_cast<const void*>(blocks.data()));
        EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "glCompressedTexSubImage2D " << offset;
    }
    EXPECT_EQ(drawn(), etc) << "after the refused updates";
    // Redefined as RGB, the level takes a sub-image of its lower-left quarter.
    TexImage2D(GL_TEXTURE_2D, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    const std::vector<uint8_t> quarter(4 * 4 * 3, 0x77);
    TexSubImage2D(GL_TEXTURE_2D, 0, 0, 4, 4, GL_RGB, GL_UNSIGNED_BYTE, quarter.data());
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
    const std::vector<uint32_t> updated = drawn();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) rgb[static_cast<size_t>((y * 8 + x) * 3 + c)] = 0x77;
    EXPECT_EQ(updated, reference(rgb)) << "redefined";
    EXPECT_NE(updated, plain);
    Store(GL_UNPACK_ALIGNMENT, 4);
    Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", GLsizei{2}, textures);
}

// OpenGL ES 1 defines ETC1 images through glCompressedTexImage2D only: the
// format is no glTexImage2D internal format (a value error) and no copy
// target (an enum error), so each refusal leaves the level undefined and the
// sub-image calls after it are operation errors. A copy into GL_RGB still
// defines the level.
TEST_F(LoaderScreenTest, Es1DefinesEtc1LevelsOnlyFromCompressedData) {
    constexpr GLenum kEtc1 = 0x8D64;  // GL_ETC1_RGB8_OES
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    ASSERT_NO_FATAL_FAILURE(Bind(1, {}));
    // Four 4 x 4 ETC1 blocks of an 8 x 8 image, long enough for 8 x 8 RGB texels.
    std::vector<uint8_t> data(8 * 8 * 3);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 5);
    enum class Define { kTexImage, kCopy };
    const struct {
        const char* what;
        Define define;
        GLenum internal, defineError, subError;
    } cases[] = {
        {"glTexImage2D ETC1", Define::kTexImage, kEtc1, GL_INVALID_VALUE, GL_INVALID_OPERATION},
        {"glCopyTexImage2D ETC1", Define::kCopy, kEtc1, GL_INVALID_ENUM, GL_INVALID_OPERATION},
        {"glCopyTexImage2D RGB", Define::kCopy, GL_RGB, GL_NO_ERROR, GL_NO_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        if (c.define == Define::kTexImage) {
            TexImage2D(GL_TEXTURE_2D, static_cast<GLint>(c.internal), 8, 8, 0, c.internal,
                       GL_UNSIGNED_BYTE, data.data());
        } else {
            Gl<void(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>(
                "glCopyTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, c.internal, GLint{0},
                GLint{0}, GLsizei{8}, GLsizei{8}, GLint{0});
        }
        EXPECT_EQ(Error(), c.defineError) << "definition";
        TexSubImage2D(GL_TEXTURE_2D, 0, 0, 8, 8, GL_RGB, GL_UNSIGNED_BYTE, data.data());
        EXPECT_EQ(Error(), c.subError) << "glTexSubImage2D";
        CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 8, 8);
        EXPECT_EQ(Error(), c.subError) << "glCopyTexSubImage2D";
        if (c.subError != GL_NO_ERROR) {
            Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei, const void*)>(
                "glCompressedTexSubImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, GLint{0}, GLint{0},
                GLsizei{8}, GLsizei{8}, kEtc1, GLsizei{32}, static_cast<const void*>(data.data()));
            EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "glCompressedTexSubImage2D";
        }
        Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", GLsizei{1}, &texture);
    }
}
