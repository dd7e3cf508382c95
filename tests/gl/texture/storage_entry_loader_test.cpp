// Immutable storage, multisample images and buffer textures through the
// test loader and pelo7_dri.so: the levels glTexStorage* describes, its
// refusals and clamps, the sample rounding and the buffer ranges.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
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

void TexStorage2D(GLenum target, GLsizei levels, GLenum internal, GLsizei w, GLsizei h) {
    Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>("glTexStorage2D", target, levels, internal,
                                                        w, h);
}
void TexStorage3D(GLenum target, GLsizei levels, GLenum internal, GLsizei w, GLsizei h, GLsizei d) {
    Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei)>("glTexStorage3D", target, levels,
                                                                 internal, w, h, d);
}
GLint LevelValue(GLenum target, GLint level, GLenum pname) {
    GLint v = -1;
    Gl<void(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv", target, level, pname, &v);
    return v;
}
GLint Parameter(GLenum target, GLenum pname) {
    GLint v = -1;
    Gl<void(GLenum, GLenum, GLint*)>("glGetTexParameteriv", target, pname, &v);
    return v;
}
void SetParameter(GLenum target, GLenum pname, GLint v) {
    Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, pname, v);
}

class StorageEntryLoaderTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoaderScreenTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        Bind(0, {});
    }
    static GLuint NewTexture(GLenum target) {
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", target, texture);
        return texture;
    }
};

// glTexStorage2D (GL_TEXTURE_2D, 4, GL_RGBA8, 16, 8) describes 16 x 8 down
// to 2 x 1 and nothing at level 4; the levels take sub-images and read back.
TEST_F(StorageEntryLoaderTest, StorageDescribesEveryLevelAndTakesSubImages) {
    NewTexture(GL_TEXTURE_2D);
    TexStorage2D(GL_TEXTURE_2D, 4, GL_RGBA8, 16, 8);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    const GLint sizes[5][2] = {{16, 8}, {8, 4}, {4, 2}, {2, 1}, {0, 0}};
    for (GLint level = 0; level < 5; ++level) {
        EXPECT_EQ(LevelValue(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH), sizes[level][0]) << level;
        EXPECT_EQ(LevelValue(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT), sizes[level][1]) << level;
    }
    EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_IMMUTABLE_LEVELS), 4);
    EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_IMMUTABLE_FORMAT), 1);
    std::vector<uint32_t> texels(8 * 4);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0x01020304u * static_cast<uint32_t>(i);
    Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
        "glTexSubImage2D", GLenum{GL_TEXTURE_2D}, GLint{1}, GLint{0}, GLint{0}, GLsizei{8},
        GLsizei{4}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, texels.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> back(texels.size(), 0);
    Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", GLenum{GL_TEXTURE_2D}, GLint{1},
                                                   GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                                   back.data());
    EXPECT_EQ(back, texels);

    // A 2D array keeps its 4 layers at every level; a 3D texture halves its
    // depth.
    NewTexture(GL_TEXTURE_2D_ARRAY);
    TexStorage3D(GL_TEXTURE_2D_ARRAY, 3, GL_RGBA8, 8, 8, 4);
    NewTexture(GL_TEXTURE_3D);
    TexStorage3D(GL_TEXTURE_3D, 3, GL_RGBA8, 8, 8, 4);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    for (GLint level = 0; level < 3; ++level) {
        EXPECT_EQ(LevelValue(GL_TEXTURE_2D_ARRAY, level, GL_TEXTURE_DEPTH), 4) << level;
        EXPECT_EQ(LevelValue(GL_TEXTURE_3D, level, GL_TEXTURE_DEPTH), 4 >> level) << level;
    }
}

// The refusals of glTexStorage*, in their order, and the immutable texture
// refusing a new definition.
TEST_F(StorageEntryLoaderTest, StorageErrorsTable) {
    NewTexture(GL_TEXTURE_2D);
    struct {
        const char* what;
        GLenum target;
        GLsizei levels;
        GLenum internal;
        GLsizei w, h;
        GLenum error;
    } const cases[] = {
        {"bad target", GL_TEXTURE_3D, 1, GL_RGBA8, 4, 4, GL_INVALID_ENUM},
        {"levels 0", GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, GL_INVALID_VALUE},
        {"width 0", GL_TEXTURE_2D, 1, GL_RGBA8, 0, 4, GL_INVALID_VALUE},
        {"negative height", GL_TEXTURE_2D, 1, GL_RGBA8, 4, -1, GL_INVALID_VALUE},
        {"6 levels for 16 x 8", GL_TEXTURE_2D, 6, GL_RGBA8, 16, 8, GL_INVALID_OPERATION},
        {"unsized", GL_TEXTURE_2D, 1, GL_RGBA, 4, 4, GL_INVALID_ENUM},
        {"generic compressed", GL_TEXTURE_2D, 1, GL_COMPRESSED_RGBA, 4, 4, GL_INVALID_ENUM},
        {"no such format", GL_TEXTURE_2D, 1, GL_RGBA8 + 0x4000, 4, 4, GL_INVALID_ENUM},
        {"above the size limit", GL_TEXTURE_2D, 1, GL_RGBA8, 1 << 20, 1, GL_INVALID_VALUE},
        {"non-square cube", GL_TEXTURE_CUBE_MAP, 1, GL_RGBA8, 4, 8, GL_INVALID_VALUE},
    };
    for (const auto& c : cases) {
        TexStorage2D(c.target, c.levels, c.internal, c.w, c.h);
        EXPECT_EQ(Error(), c.error) << c.what;
    }
    // Depth and depth-stencil formats have no 3D textures; the other targets
    // take them.
    struct {
        GLenum target;
        GLenum internal;
        GLenum error;
    } const depthCases[] = {
        {GL_TEXTURE_3D, GL_DEPTH24_STENCIL8, GL_INVALID_OPERATION},
        {GL_TEXTURE_3D, GL_DEPTH_COMPONENT24, GL_INVALID_OPERATION},
        {GL_PROXY_TEXTURE_3D, GL_DEPTH32F_STENCIL8, GL_INVALID_OPERATION},
        {GL_TEXTURE_3D, GL_RGBA8, GL_NO_ERROR},
        {GL_TEXTURE_2D_ARRAY, GL_DEPTH24_STENCIL8, GL_NO_ERROR},
    };
    for (const auto& c : depthCases) {
        NewTexture(c.target == GL_PROXY_TEXTURE_3D ? GL_TEXTURE_3D : c.target);
        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei)>(
            "glTexStorage3D", c.target, GLsizei{1}, c.internal, GLsizei{4}, GLsizei{4},
            GLsizei{4});
        EXPECT_EQ(Error(), c.error) << std::hex << c.target << " " << c.internal;
        if (c.target != GL_PROXY_TEXTURE_3D) {
            EXPECT_EQ(LevelValue(c.target, 0, GL_TEXTURE_WIDTH), c.error == GL_NO_ERROR ? 4 : 0);
        }
    }
    NewTexture(GL_TEXTURE_2D);
    // A proxy above the limits only clears its levels.
    TexStorage2D(GL_PROXY_TEXTURE_2D, 1, GL_RGBA8, 1 << 20, 1);
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(LevelValue(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
    TexStorage2D(GL_PROXY_TEXTURE_2D, 2, GL_RGBA8, 8, 8);
    EXPECT_EQ(LevelValue(GL_PROXY_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 4);

    TexStorage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 4, 4);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    TexStorage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 4, 4);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "already immutable";
    const uint32_t texel = 0;
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, GLint{GL_RGBA8}, GLsizei{1}, GLsizei{1},
        GLint{0}, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, &texel);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "definition of an immutable texture";
    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, GLuint{0});
    TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_OPERATION)) << "texture 0";
}

// After storage of 3 levels a base level of 5 and a maximum level of 1000
// both become 2.
TEST_F(StorageEntryLoaderTest, StorageClampsBaseAndMaxLevel) {
    NewTexture(GL_TEXTURE_2D);
    SetParameter(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 5);
    SetParameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
    TexStorage2D(GL_TEXTURE_2D, 3, GL_RGBA8, 8, 8);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL), 2);
    EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 2);
}

// Multisample images round their sample counts; proxies swallow errors.
TEST_F(StorageEntryLoaderTest, MultisampleImagesRoundTheirSamples) {
    NewTexture(GL_TEXTURE_2D_MULTISAMPLE);
    auto image2D = [](GLenum target, GLsizei samples, GLsizei w, GLsizei h) {
        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLboolean)>(
            "glTexImage2DMultisample", target, samples, GLenum{GL_RGBA8}, w, h,
            GLboolean{GL_FALSE});
    };
    const struct {
        GLsizei samples;
        GLint stored;
    } rounding[] = {{2, 2}, {3, 4}, {4, 4}};
    for (const auto& r : rounding) {
        image2D(GL_TEXTURE_2D_MULTISAMPLE, r.samples, 8, 8);
        ASSERT_EQ(Error(), GLenum(GL_NO_ERROR)) << r.samples;
        EXPECT_EQ(LevelValue(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES), r.stored);
        EXPECT_EQ(LevelValue(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_WIDTH), 8);
    }
    image2D(GL_TEXTURE_2D, 4, 8, 8);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_ENUM));
    image2D(GL_TEXTURE_2D_MULTISAMPLE, 4, -1, 8);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE));
    image2D(GL_PROXY_TEXTURE_2D_MULTISAMPLE, 4, -1, 8);
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
    // No samples at all is no multisample image: the image stays as it was.
    image2D(GL_TEXTURE_2D_MULTISAMPLE, 0, 16, 16);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE));
    EXPECT_EQ(LevelValue(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_WIDTH), 8);
    NewTexture(GL_TEXTURE_2D_MULTISAMPLE_ARRAY);
    const auto image3D = [](GLsizei samples, GLsizei layers) {
        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei, GLboolean)>(
            "glTexImage3DMultisample", GLenum{GL_TEXTURE_2D_MULTISAMPLE_ARRAY}, samples,
            GLenum{GL_RGBA8}, GLsizei{4}, GLsizei{4}, layers, GLboolean{GL_TRUE});
    };
    image3D(4, 1 << 20);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE)) << "layers above the limit";
    image3D(0, 2);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_VALUE)) << "no samples";
}

// Buffer textures: the 49 formats, the range limits and the 4 MiB cap of
// glTexBufferRange.
TEST_F(StorageEntryLoaderTest, BufferTextureFormatsAndRanges) {
    const GLuint first = NewTexture(GL_TEXTURE_BUFFER);
    GLuint buffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei{1}, &buffer);
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_TEXTURE_BUFFER}, buffer);
    const GLsizeiptr bufferSize = 16 << 20;
    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", GLenum{GL_TEXTURE_BUFFER},
                                                      bufferSize, nullptr, GLenum{GL_STATIC_DRAW});
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    // The formats of a buffer texture as GL lists them for this context.
    std::vector<GLenum> accepted = {GL_ALPHA8,
                                    GL_ALPHA16,
                                    GL_LUMINANCE8,
                                    GL_LUMINANCE16,
                                    GL_LUMINANCE8_ALPHA8,
                                    GL_LUMINANCE16_ALPHA16,
                                    GL_INTENSITY8,
                                    GL_INTENSITY16,
                                    GL_RGBA8,
                                    GL_RGBA16,
                                    GL_RGBA32F,
                                    GL_RGB32F,
                                    GL_ALPHA32F_ARB,
                                    GL_INTENSITY32F_ARB,
                                    GL_LUMINANCE32F_ARB,
                                    GL_LUMINANCE_ALPHA32F_ARB,
                                    GL_RGBA16F,
                                    GL_ALPHA16F_ARB,
                                    GL_INTENSITY16F_ARB,
                                    GL_LUMINANCE16F_ARB,
                                    GL_LUMINANCE_ALPHA16F_ARB,
                                    GL_RGBA32UI,
                                    GL_RGB32UI,
                                    GL_RGBA16UI,
                                    GL_RGBA8UI,
                                    GL_RGBA32I,
                                    GL_RGB32I,
                                    GL_RGBA16I,
                                    GL_RGBA8I};
    for (GLenum f = GL_R8; f <= GL_RG32UI; ++f) accepted.push_back(f);
    ASSERT_EQ(accepted.size(), 49u);
    auto texBuffer = [&](GLenum target, GLenum format) {
        Gl<void(GLenum, GLenum, GLuint)>("glTexBuffer", target, format, buffer);
    };
    for (GLenum f : accepted) {
        texBuffer(GL_TEXTURE_BUFFER, f);
        EXPECT_EQ(Error(), GLenum(GL_NO_ERROR)) << std::hex << f;
    }
    for (GLenum f : {GLenum(GL_RGB16F), GLenum(GL_RGB8), GLenum(GL_RGBA)}) {
        texBuffer(GL_TEXTURE_BUFFER, f);
        EXPECT_EQ(Error(), GLenum(GL_INVALID_ENUM)) << std::hex << f;
    }
    texBuffer(GL_TEXTURE_2D, GL_RGBA8);
    EXPECT_EQ(Error(), GLenum(GL_INVALID_ENUM));

    auto range = [&](GLenum target, GLintptr offset, GLsizeiptr size) {
        Gl<void(GLenum, GLenum, GLuint, GLintptr, GLsizeiptr)>(
            "glTexBufferRange", target, GLenum{GL_RGBA8}, buffer, offset, size);
    };
    range(GL_TEXTURE_BUFFER, 256, 8 << 20);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(LevelValue(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_SIZE), 4 << 20);
    EXPECT_EQ(LevelValue(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_OFFSET), 256);
    // The size and offset read back as given, not as whole texels (the
    // offset alignment is 1); a whole-buffer binding reads the buffer's size.
    range(GL_TEXTURE_BUFFER, 1, 65535);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(LevelValue(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_SIZE), 65535);
    EXPECT_EQ(LevelValue(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_OFFSET), 1);
    EXPECT_EQ(LevelValue(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_WIDTH), 65535 / 4);
    texBuffer(GL_TEXTURE_BUFFER, GL_RGBA8);
    EXPECT_EQ(LevelValue(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_SIZE), GLint(bufferSize));
    EXPECT_EQ(LevelValue(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_OFFSET), 0);
    const struct {
        const char* what;
        GLenum target;
        GLintptr offset;
        GLsizeiptr size;
        GLenum error;
    } cases[] = {
        {"bad target", GL_TEXTURE_2D, 0, 16, GL_INVALID_ENUM},
        {"size 0", GL_TEXTURE_BUFFER, 0, 0, GL_INVALID_VALUE},
        {"negative offset", GL_TEXTURE_BUFFER, -16, 16, GL_INVALID_VALUE},
        {"negative size", GL_TEXTURE_BUFFER, 0, -16, GL_INVALID_VALUE},
        {"offset near 2^32", GL_TEXTURE_BUFFER, GLintptr{1} << 32, 16, GL_INVALID_VALUE},
        {"past the buffer", GL_TEXTURE_BUFFER, bufferSize - 16, 32, GL_INVALID_VALUE},
    };
    for (const auto& c : cases) {
        range(c.target, c.offset, c.size);
        EXPECT_EQ(Error(), c.error) << c.what;
    }
    // Buffer 0 detaches whatever offset and size come with it.
    const struct {
        GLintptr offset;
        GLsizeiptr size;
    } detaches[] = {{0, 0}, {-1, bufferSize * 2}, {16, -16}};
    for (const auto& d : detaches) {
        range(GL_TEXTURE_BUFFER, 0, 64);
        ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
        ASSERT_EQ(LevelValue(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING),
                  GLint(buffer));
        Gl<void(GLenum, GLenum, GLuint, GLintptr, GLsizeiptr)>(
            "glTexBufferRange", GLenum{GL_TEXTURE_BUFFER}, GLenum{GL_RGBA8}, GLuint{0}, d.offset,
            d.size);
        EXPECT_EQ(Error(), GLenum(GL_NO_ERROR)) << d.offset << " " << d.size;
        EXPECT_EQ(LevelValue(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING), 0);
        EXPECT_EQ(LevelValue(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_SIZE), 0);
        range(GL_TEXTURE_BUFFER, 0, 64);
        Gl<void(GLuint, GLenum, GLenum, GLuint, GLintptr, GLsizeiptr)>(
            "glTextureBufferRangeEXT", first, GLenum{GL_TEXTURE_BUFFER}, GLenum{GL_RGBA8},
            GLuint{0}, d.offset, d.size);
        EXPECT_EQ(Error(), GLenum(GL_NO_ERROR)) << d.offset << " " << d.size;
        EXPECT_EQ(LevelValue(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING), 0);
    }
    // The DSA form binds the texture only for the call and has no cap.
    const GLuint other = NewTexture(GL_TEXTURE_BUFFER);
    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_BUFFER}, first);
    Gl<void(GLuint, GLenum, GLenum, GLuint, GLintptr, GLsizeiptr)>(
        "glTextureBufferRangeEXT", other, GLenum{GL_TEXTURE_BUFFER}, GLenum{GL_RGBA8}, buffer,
        GLintptr{0}, GLsizeiptr{8 << 20});
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    GLint bound = 0;
    Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_TEXTURE_BINDING_BUFFER}, &bound);
    EXPECT_EQ(bound, GLint(first));
    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_BUFFER}, other);
    EXPECT_EQ(LevelValue(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_SIZE), 8 << 20);
}

}  // namespace

namespace {

// glTexImage2D on GL_PROXY_TEXTURE_2D: an image above the size limit records
// nothing and reads back width 0; a call whose arguments are wrong records
// its error as for any target and leaves the proxy's image as it was.
TEST_F(StorageEntryLoaderTest, ProxyImagesRecordArgumentErrorsAndKeepTheirImage) {
    const auto image2D = [](GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                            GLenum format, GLenum type) {
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_PROXY_TEXTURE_2D}, level, internal, w, h, border, format,
            type, static_cast<const void*>(nullptr));
    };
    GLint limit = 0;
    Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_MAX_TEXTURE_SIZE}, &limit);
    ASSERT_GT(limit, 0);
    image2D(0, GL_RGBA8, limit * 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE);
    EXPECT_EQ(Error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(LevelValue(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
    const struct {
        const char* what;
        GLint level;
        GLsizei w;
        GLint border;
        GLenum type;
        GLenum error;
    } cases[] = {
        {"negative width", 0, -1, 0, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"border 2", 0, 8, 2, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"negative level", -1, 8, 0, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
        {"a packed type of three channels for RGBA", 0, 8, 0, GL_UNSIGNED_BYTE_3_3_2,
         GL_INVALID_OPERATION},
    };
    for (const auto& c : cases) {
        image2D(0, GL_RGBA8, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE);
        ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
        image2D(c.level, GL_RGBA8, c.w, 4, c.border, GL_RGBA, c.type);
        EXPECT_EQ(Error(), c.error) << c.what;
        EXPECT_EQ(LevelValue(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 8) << c.what;
        EXPECT_EQ(LevelValue(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), 4) << c.what;
    }
}

// A texture attached before glTexStorage2D gives it images: the framebuffer
// takes the new level, is complete, and a clear lands in the texture.
TEST_F(StorageEntryLoaderTest, TextureAttachedBeforeItsStorageIsRenderable) {
    const GLuint texture = NewTexture(GL_TEXTURE_2D);
    GLuint framebuffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", GLsizei{1}, &framebuffer);
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
    Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
        "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
        GLenum{GL_TEXTURE_2D}, texture, GLint{0});
    EXPECT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
              GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));
    TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 4);
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
              GLenum(GL_FRAMEBUFFER_COMPLETE));
    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", GLint{0}, GLint{0}, GLsizei{8},
                                             GLsizei{4});
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 1.0f, 0.0f, 1.0f, 0.0f);
    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    std::vector<uint8_t> pixels(8 * 4 * 4, 7);
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
        "glReadPixels", GLint{0}, GLint{0}, GLsizei{8}, GLsizei{4}, GLenum{GL_RGBA},
        GLenum{GL_UNSIGNED_BYTE}, pixels.data());
    ASSERT_EQ(Error(), GLenum(GL_NO_ERROR));
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], 255) << i / 4;
        ASSERT_EQ(pixels[i + 1], 0) << i / 4;
        ASSERT_EQ(pixels[i + 2], 255) << i / 4;
        ASSERT_EQ(pixels[i + 3], 0) << i / 4;
    }
}

}  // namespace
