// Texture, sampler, texture-level and colour-table parameter queries: every
// form's conversion of what the setters stored, the target and context
// conditions, and that nothing is written on an error.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/state/state_extensions.h"
#include "gl/state/texture_level_queries.h"
#include "gl/state/texture_parameter_queries.h"
#include "gl/state/texture_parameters.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"
#include "tests/gl/state/state_fixture.h"
#include "tests/support/texture_image_records.h"

namespace {

constexpr GLenum kCropRect = 0x8B9D;
constexpr GLenum kRequiredUnits = 0x8D68;
constexpr GLenum kImageCompatibility = GL_IMAGE_FORMAT_COMPATIBILITY_TYPE;
constexpr GLenum kFormatBits = 0x80000000;
constexpr GLenum kMemoryLayout = 0x83FF;
constexpr GLenum kSrgbDecode = 0x8A48;
constexpr int kShaderImageLoadStore = 156;

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

class TextureQueriesTest : public StateSettersErrors {
  protected:
    void SetUp() override {
        ManageObjectKinds(1);
        StateSettersErrors::SetUp();
        AddNamespaces();
    }
    void TearDown() override {
        DropNamespaces();
        StateSettersErrors::TearDown();
        ManageObjectKinds(0);
    }
    void Recreate(const Api& api) {
        DropNamespaces();
        MakeCurrent(api);
        AddNamespaces();
    }
    void AddNamespaces() {
        context_->textures = ObjectNamespace::Create(&TextureNamespaceKind(), 64);
        context_->samplers = ObjectNamespace::Create(&SamplerNamespaceKind(), 64);
    }
    void DropNamespaces() {
        if (!context_) return;
        ReleaseTextureUnitBindings(context_.get());
        ReleaseTextureUnitObjects(context_.get());
        InitTextureBindings(context_.get());
        ObjectNamespace::Release(context_->textures, context_.get());
        ObjectNamespace::Release(context_->samplers, context_.get());
        context_->textures = context_->samplers = nullptr;
    }
    TextureObject* Bound(int index = 1) {
        return BoundTexture(context_.get(), Gl().textures.activeTextureUnit, index);
    }

    // All four texture forms of one name on GL_TEXTURE_2D.
    struct Forms {
        std::vector<uint32_t> f, i, ui, x;
    };
    static constexpr uint32_t kCanary = 0xA5A5A5A5u;
    template <typename T, typename Fn>
    static std::vector<uint32_t> Read(Fn fn, GLenum target, GLenum pname) {
        std::vector<uint32_t> out(10, kCanary);
        fn(target, pname, reinterpret_cast<T*>(out.data()));
        return out;
    }
    static Forms All(GLenum pname, GLenum target = GL_TEXTURE_2D) {
        return {Read<GLfloat>(gl::glGetTexParameterfv, target, pname),
                Read<GLint>(gl::glGetTexParameteriv, target, pname),
                Read<GLuint>(gl::glGetTexParameterIuiv, target, pname),
                Read<GLfixed>(gl::glGetTexParameterxv, target, pname)};
    }
};

// Scalars through each form: raw floats, half-away rounding, 64-bit
// truncation keeping 32 bits, fixed point with saturation, and enumerants
// that are never scaled.
TEST_F(TextureQueriesTest, EachFormConvertsTheStoredValue) {
    struct Case {
        GLenum pname;
        float set;
        uint32_t f, i, ui, x;
    };
    const Case cases[] = {
        {GL_TEXTURE_MIN_LOD, -1000.0f, Bits(-1000.0f), static_cast<uint32_t>(-1000), 0xFFFFFC18u,
         static_cast<uint32_t>(-1000 * 65536)},
        {GL_TEXTURE_MIN_LOD, 2.5f, Bits(2.5f), 3, 2, 0x28000},
        {GL_TEXTURE_MIN_LOD, -2.5f, Bits(-2.5f), static_cast<uint32_t>(-3), 0xFFFFFFFEu,
         static_cast<uint32_t>(-0x28000)},
        {GL_TEXTURE_MIN_LOD, -0.0f, 0x80000000u, 0, 0, 0},
        {GL_TEXTURE_MAX_LOD, 40000.0f, Bits(40000.0f), 40000, 40000, 0x7FFFFFFF},
        {GL_TEXTURE_MAX_LOD, -40000.0f, Bits(-40000.0f), static_cast<uint32_t>(-40000),
         static_cast<uint32_t>(-40000), 0x80000001u},
        {GL_TEXTURE_LOD_BIAS, 0.75f, Bits(0.75f), 1, 0, 0xC000},
        {GL_TEXTURE_PRIORITY, 0.5f, Bits(0.5f), 1, 0, 0x8000},
        {GL_TEXTURE_MAX_ANISOTROPY_EXT, 16.0f, Bits(16.0f), 16, 16, 0x100000},
        {GL_TEXTURE_MAX_LEVEL, 1000.0f, Bits(1000.0f), 1000, 1000, 0x3E80000},
        {GL_TEXTURE_MAX_LEVEL, 40000.0f, Bits(40000.0f), 40000, 40000, 0x7FFFFFFF},
        {GL_TEXTURE_BASE_LEVEL, 3.0f, Bits(3.0f), 3, 3, 0x30000},
        {GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR, Bits(9987.0f), 0x2703, 0x2703, 0x2703},
        {GL_TEXTURE_MAG_FILTER, GL_NEAREST, Bits(9728.0f), 0x2600, 0x2600, 0x2600},
        {GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT, Bits(33648.0f), 0x8370, 0x8370, 0x8370},
        {GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL, Bits(518.0f), 0x206, 0x206, 0x206},
        {GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE, Bits(34894.0f), 0x884E, 0x884E,
         0x884E},
        {kSrgbDecode, GL_SKIP_DECODE_EXT, Bits(35402.0f), 0x8A4A, 0x8A4A, 0x8A4A},
        {GL_GENERATE_MIPMAP, 1.0f, Bits(1.0f), 1, 1, 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pname << " " << c.set);
        gl::glTexParameterf(GL_TEXTURE_2D, c.pname, c.set);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        const Forms r = All(c.pname);
        EXPECT_EQ(r.f[0], c.f);
        EXPECT_EQ(r.i[0], c.i);
        EXPECT_EQ(r.ui[0], c.ui);
        EXPECT_EQ(r.x[0], c.x);
        EXPECT_EQ(r.f[1], kCanary);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Constants and defaults.
    const Forms resident = All(GL_TEXTURE_RESIDENT);
    EXPECT_EQ(resident.f[0], Bits(1.0f));
    EXPECT_EQ(resident.i[0], 1u);
    EXPECT_EQ(resident.x[0], 0x10000u);
    const Forms immutable = All(GL_TEXTURE_IMMUTABLE_FORMAT);
    EXPECT_EQ(immutable.i[0], 0u);
    EXPECT_EQ(immutable.f[0], Bits(0.0f));
}

// The border colour is kept as the setter received it: integers read back
// bit for bit in f, i and ui; the fixed form reads each word as a float.
TEST_F(TextureQueriesTest, BorderColourWordsRoundTripBitwise) {
    const GLint integers[4] = {-1, 0x7FFFFFFF, 1, static_cast<GLint>(0x80000000u)};
    gl::glTexParameterIiv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, integers);
    Forms r = All(GL_TEXTURE_BORDER_COLOR);
    std::vector<uint32_t> ii(10, kCanary);
    gl::glGetTexParameterIiv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR,
                             reinterpret_cast<GLint*>(ii.data()));
    for (int k = 0; k < 4; ++k) {
        const auto word = static_cast<uint32_t>(integers[k]);
        EXPECT_EQ(r.f[k], word);
        EXPECT_EQ(r.i[k], word);
        EXPECT_EQ(r.ui[k], word);
        EXPECT_EQ(ii[k], word);
    }
    EXPECT_EQ(r.i[4], kCanary);
    // 1 as a float is a tiny denormal: 0 in fixed point; 0x80000000 is -0.0.
    EXPECT_EQ(r.x[2], 0u);
    EXPECT_EQ(r.x[3], 0u);

    const GLfloat floats[4] = {-0.0f, 0.25f, 1.0e6f, -1.0e6f};
    gl::glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, floats);
    r = All(GL_TEXTURE_BORDER_COLOR);
    EXPECT_EQ(r.f[0], 0x80000000u);
    EXPECT_EQ(r.i[1], Bits(0.25f));
    EXPECT_EQ(r.x[1], 0x4000u);
    EXPECT_EQ(r.x[2], 0x7FFFFFFFu);
    EXPECT_EQ(r.x[3], 0x80000001u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureQueriesTest, ListsAndTheFormatRecord) {
    const GLint swizzle[4] = {GL_ONE, GL_ZERO, GL_ALPHA, GL_RED};
    gl::glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    const Forms r = All(GL_TEXTURE_SWIZZLE_RGBA);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.i[k], static_cast<uint32_t>(swizzle[k]));
        EXPECT_EQ(r.x[k], static_cast<uint32_t>(swizzle[k]));
        EXPECT_EQ(r.f[k], Bits(static_cast<float>(swizzle[k])));
    }
    EXPECT_EQ(r.i[4], kCanary);
    EXPECT_EQ(All(GL_TEXTURE_SWIZZLE_B).i[0], static_cast<uint32_t>(GL_ALPHA));

    Bound()->format = FindSurfaceFormatDescriptor(GL_RGBA8);
    const Forms bits = All(kFormatBits);
    const uint32_t expected[9] = {32, 8, 8, 8, 0, 8, 0, 0, 0};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(bits.i[k], expected[k]) << k;
        EXPECT_EQ(bits.x[k], expected[k] << 16) << k;
    }
    EXPECT_EQ(bits.i[9], kCanary);
}

TEST_F(TextureQueriesTest, ErrorsWriteNothing) {
    context_->extensionEnables[kExtQueltMapTexture] = 0;
    context_->extensionEnables[kShaderImageLoadStore] = 0;
    struct Case {
        const char* what;
        GLenum target, pname;
        GLenum error;
    };
    const Case cases[] = {
        {"multisample target", GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_MIN_FILTER, GL_INVALID_ENUM},
        {"multisample array", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_MIN_FILTER,
         GL_INVALID_ENUM},
        {"buffer target", GL_TEXTURE_BUFFER, GL_TEXTURE_MIN_FILTER, GL_INVALID_ENUM},
        {"unknown target", GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_MIN_FILTER, GL_INVALID_ENUM},
        {"unknown pname", GL_TEXTURE_2D, GL_TEXTURE_WIDTH, GL_INVALID_ENUM},
        {"crop outside ES 1", GL_TEXTURE_2D, kCropRect, GL_INVALID_ENUM},
        {"memory layout without its extension", GL_TEXTURE_2D, kMemoryLayout, GL_INVALID_ENUM},
        {"image compatibility without image units", GL_TEXTURE_2D, kImageCompatibility,
         GL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
        const Forms r = All(c.pname, c.target);
        EXPECT_EQ(r.f[0], kCanary) << c.what;
        EXPECT_EQ(r.i[0], kCanary) << c.what;
        EXPECT_EQ(r.x[0], kCanary) << c.what;
        // The integer forms (glGetTexParameterIuiv here) write 0 for the
        // image compatibility type that fails its condition.
        EXPECT_EQ(r.ui[0], c.pname == kImageCompatibility ? 0u : kCanary) << c.what;
        EXPECT_EQ(r.ui[1], kCanary) << c.what;
        EXPECT_EQ(Error(), c.error) << c.what;
    }
    std::vector<uint32_t> out(2, kCanary);
    gl::glGetTexParameterIiv(GL_TEXTURE_2D, kImageCompatibility,
                             reinterpret_cast<GLint*>(out.data()));
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));

    context_->extensionEnables[kShaderImageLoadStore] = 1;
    context_->extensionEnables[kExtQueltMapTexture] = 1;
    EXPECT_EQ(All(kImageCompatibility).x[0],
              static_cast<uint32_t>(GL_IMAGE_FORMAT_COMPATIBILITY_BY_SIZE));
    EXPECT_EQ(All(kMemoryLayout).x[0], 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    context_->stateWord |= kStateInsideBeginEnd;
    EXPECT_EQ(All(GL_TEXTURE_MIN_FILTER).i[0], kCanary);
    context_->stateWord &= ~kStateInsideBeginEnd;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(TextureQueriesTest, ContextKindsGateTheLegacyAndEsNames) {
    Recreate(kCore33);
    EXPECT_EQ(All(GL_TEXTURE_PRIORITY).i[0], kCanary);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(All(GL_GENERATE_MIPMAP).i[0], kCanary);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));

    Recreate(kEs20);
    context_->extensionEnables[kExtOesEglImageExternal] = 1;
    EXPECT_EQ(All(kCropRect).i[0], kCanary);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(All(kRequiredUnits).x[0], 0x10000u);

    Recreate(kEs11);
    const GLint crop[4] = {1, -2, 40000, -40000};
    gl::glTexParameteriv(GL_TEXTURE_2D, kCropRect, crop);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const Forms r = All(kCropRect);
    const uint32_t fixed[4] = {0x10000, static_cast<uint32_t>(-0x20000), 0x7FFFFFFF, 0x80000001u};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.i[k], static_cast<uint32_t>(crop[k]));
        EXPECT_EQ(r.f[k], Bits(static_cast<float>(crop[k])));
        EXPECT_EQ(r.x[k], fixed[k]);
    }
}

TEST_F(TextureQueriesTest, SamplersAnswerUnderTheirLock) {
    ASSERT_TRUE(ObjectNamespace::InsertNew(context_->samplers, context_.get(),
                                           GetSamplerKindDescriptor(), 5));
    gl::glSamplerParameterf(5, GL_TEXTURE_MIN_LOD, -2.5f);
    gl::glSamplerParameteri(5, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    const GLuint border[4] = {0xFFFFFFFFu, 7, 0, 0x80000000u};
    gl::glSamplerParameterIuiv(5, GL_TEXTURE_BORDER_COLOR, border);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    GLfloat f[5] = {};
    GLint i[5] = {};
    GLuint ui[5] = {};
    gl::glGetSamplerParameterfv(5, GL_TEXTURE_MIN_LOD, f);
    gl::glGetSamplerParameteriv(5, GL_TEXTURE_MIN_LOD, i);
    gl::glGetSamplerParameterIuiv(5, GL_TEXTURE_MIN_LOD, ui);
    EXPECT_EQ(f[0], -2.5f);
    EXPECT_EQ(i[0], -3);
    EXPECT_EQ(ui[0], 0xFFFFFFFEu);
    gl::glGetSamplerParameterIiv(5, GL_TEXTURE_WRAP_R, i);
    EXPECT_EQ(i[0], GL_CLAMP_TO_EDGE);
    gl::glGetSamplerParameterfv(5, GL_TEXTURE_BORDER_COLOR, f);
    gl::glGetSamplerParameterIuiv(5, GL_TEXTURE_BORDER_COLOR, ui);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Bits(f[k]), border[k]);
        EXPECT_EQ(ui[k], border[k]);
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    RecursiveLock* lock = context_->samplers->lock;
    const int32_t depth = lock != nullptr ? lock->depth : 0;
    i[0] = 77;
    gl::glGetSamplerParameteriv(0, GL_TEXTURE_MIN_FILTER, i);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glGetSamplerParameteriv(6, GL_TEXTURE_MIN_FILTER, i);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // Texture-only names are no sampler parameters.
    gl::glGetSamplerParameteriv(5, GL_TEXTURE_PRIORITY, i);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(i[0], 77);
    if (lock != nullptr) {
        EXPECT_EQ(lock->depth, depth);
    }
}

// Level parameters: one level record of the bound texture per target and
// face; a level never defined answers zeros.
class TextureLevelQueriesTest : public TextureQueriesTest {
  protected:
    static GLint Level(GLenum target, GLint level, GLenum pname) {
        GLint value = kCanaryInt;
        gl::glGetTexLevelParameteriv(target, level, pname, &value);
        return value;
    }
    static constexpr GLint kCanaryInt = 0x5A5A5A5A;
};

TEST_F(TextureLevelQueriesTest, LevelRecordsAnswerPerTarget) {
    ASSERT_TRUE(DefineTextureImage(Bound(1), 0, 0, 16, 8, 1, GL_RGBA8, 1));
    struct Case {
        GLenum pname;
        GLint answer;
    };
    const Case rgba8[] = {
        {GL_TEXTURE_WIDTH, 16},
        {GL_TEXTURE_HEIGHT, 8},
        {GL_TEXTURE_DEPTH, 1},
        {GL_TEXTURE_INTERNAL_FORMAT, GL_RGBA8},
        {GL_TEXTURE_BORDER, 0},
        {GL_TEXTURE_RED_SIZE, 8},
        {GL_TEXTURE_ALPHA_SIZE, 8},
        {GL_TEXTURE_LUMINANCE_SIZE, 0},
        {GL_TEXTURE_DEPTH_SIZE, 0},
        {GL_TEXTURE_STENCIL_SIZE, 0},
        {GL_TEXTURE_RED_TYPE, GL_UNSIGNED_NORMALIZED},
        {GL_TEXTURE_DEPTH_TYPE, GL_NONE},
        {GL_TEXTURE_COMPRESSED, 0},
        {GL_TEXTURE_SAMPLES, 0},
        {GL_TEXTURE_FIXED_SAMPLE_LOCATIONS, 1},
        {GL_TEXTURE_INDEX_SIZE_EXT, 0},
        {GL_TEXTURE_BUFFER_DATA_STORE_BINDING, 0},
    };
    for (const Case& c : rgba8) {
        EXPECT_EQ(Level(GL_TEXTURE_2D, 0, c.pname), c.answer) << std::hex << c.pname;
        GLfloat f = -1.0f;
        gl::glGetTexLevelParameterfv(GL_TEXTURE_2D, 0, c.pname, &f);
        EXPECT_EQ(f, static_cast<GLfloat>(c.answer)) << std::hex << c.pname;
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Level(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(Level(GL_TEXTURE_2D, 3, GL_TEXTURE_INTERNAL_FORMAT), 0);

    // A bordered level: the stored size excludes the border, the answers
    // include it on the dimensions the layout gives a border.
    ASSERT_TRUE(DefineTextureImage(Bound(1), 0, 2, 16, 8, 1, GL_RGBA8, 1));
    ASSERT_TRUE(DefineTextureImage(Bound(0), 0, 0, 16, 1, 1, GL_RGBA8, 1));
    ASSERT_TRUE(DefineTextureImage(Bound(3), 0, 1, 4, 4, 2, GL_RGBA8, 1));
    GetTextureImage(Bound(1), 0, 2)->border = 1;
    GetTextureImage(Bound(0), 0, 0)->border = 1;
    GetTextureImage(Bound(3), 0, 1)->border = 1;
    struct Bordered {
        GLenum target;
        GLint level, width, height, depth;
    };
    for (const Bordered& b :
         {Bordered{GL_TEXTURE_2D, 2, 18, 10, 1}, Bordered{GL_TEXTURE_1D, 0, 18, 1, 1},
          Bordered{GL_TEXTURE_3D, 1, 6, 6, 4}}) {
        SCOPED_TRACE(b.target);
        EXPECT_EQ(Level(b.target, b.level, GL_TEXTURE_BORDER), 1);
        EXPECT_EQ(Level(b.target, b.level, GL_TEXTURE_WIDTH), b.width);
        EXPECT_EQ(Level(b.target, b.level, GL_TEXTURE_HEIGHT), b.height);
        EXPECT_EQ(Level(b.target, b.level, GL_TEXTURE_DEPTH), b.depth);
    }

    // A 1D array keeps its layers as the stored depth.
    ASSERT_TRUE(DefineTextureImage(Bound(6), 0, 0, 32, 1, 5, GL_RGBA8, 1));
    EXPECT_EQ(Level(GL_TEXTURE_1D_ARRAY, 0, GL_TEXTURE_HEIGHT), 5);
    EXPECT_EQ(Level(GL_TEXTURE_1D_ARRAY, 0, GL_TEXTURE_DEPTH), 1);
    ASSERT_TRUE(DefineTextureImage(Bound(3), 0, 0, 4, 4, 7, GL_RGBA8, 1));
    EXPECT_EQ(Level(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH), 7);

    // Cube faces have records of their own, unless the cube is stored as a
    // six-layer array: then face 0 answers every face.
    TextureObject* cube = Bound(4);
    ASSERT_TRUE(DefineTextureImage(cube, 3, 0, 8, 8, 1, GL_RGBA8, 1));
    EXPECT_EQ(Level(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_TEXTURE_WIDTH), 8);
    EXPECT_EQ(Level(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_WIDTH), 0);
    ASSERT_TRUE(DefineTextureImage(cube, 0, 0, 2, 2, 6, GL_RGBA8, 1));
    // Laid out as a 2D array, the cube keeps its target and its index.
    cube->targetIndex = 7;
    cube->aliasTargetIndex = 4;
    EXPECT_EQ(Level(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_TEXTURE_WIDTH), 2);
    EXPECT_EQ(Level(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 0, GL_TEXTURE_DEPTH), 1);
    cube->targetIndex = 4;
    cube->aliasTargetIndex = -1;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // A compressed level: blocks wide x blocks high x depth x block bytes.
    const SurfaceFormatDescriptor* rgtc1 = nullptr;
    for (int row = 0; row < kStorageFormatCount; ++row) {
        if (StorageFormatRow(row)->compressedFormat == GL_COMPRESSED_RED_RGTC1)
            rgtc1 = StorageFormatRow(row);
    }
    ASSERT_NE(rgtc1, nullptr);
    ASSERT_TRUE(DefineTextureImage(Bound(1), 0, 1, 10, 8, 1, GL_COMPRESSED_RED_RGTC1, 1));
    GetTextureImage(Bound(1), 0, 1)->format = rgtc1;
    EXPECT_EQ(Level(GL_TEXTURE_2D, 1, GL_TEXTURE_COMPRESSED), 1);
    EXPECT_EQ(Level(GL_TEXTURE_2D, 1, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 3 * 2 * 8);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureLevelQueriesTest, ErrorsInOrderAndBufferTextures) {
    struct Case {
        const char* what;
        GLenum target;
        GLint level;
        GLenum pname;
        GLenum error;
    };
    const Case cases[] = {
        {"cube map itself", GL_TEXTURE_CUBE_MAP, 0, GL_TEXTURE_WIDTH, GL_INVALID_ENUM},
        {"target before level", GL_TEXTURE_CUBE_MAP, -1, GL_TEXTURE_WIDTH, GL_INVALID_ENUM},
        {"level 15", GL_TEXTURE_2D, 15, GL_TEXTURE_WIDTH, GL_INVALID_VALUE},
        {"level before pname", GL_TEXTURE_2D, -1, 0x1234, GL_INVALID_VALUE},
        {"buffer level 1", GL_TEXTURE_BUFFER, 1, GL_TEXTURE_WIDTH, GL_INVALID_VALUE},
        {"unknown pname", GL_TEXTURE_2D, 0, 0x1234, GL_INVALID_ENUM},
        {"uncompressed image size", GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE,
         GL_INVALID_OPERATION},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Level(c.target, c.level, c.pname), kCanaryInt) << c.what;
        EXPECT_EQ(Error(), c.error) << c.what;
    }
    EXPECT_EQ(Level(GL_TEXTURE_2D, 14, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(Level(GL_PROXY_TEXTURE_CUBE_MAP, 0, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(Level(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_R8);
    EXPECT_EQ(Level(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_BUFFER_SIZE), 0);
    EXPECT_EQ(Level(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(Level(GL_TEXTURE_BUFFER, 0, GL_TEXTURE_HEIGHT), 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    Recreate(kEs20);
    EXPECT_EQ(Level(GL_TEXTURE_2D, 14, GL_TEXTURE_WIDTH), kCanaryInt);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
}

TEST_F(TextureLevelQueriesTest, ColourTablesOfTheBoundTexture) {
    GLint value = kCanaryInt;
    gl::glGetColorTableParameterivEXT(GL_TEXTURE_RECTANGLE, GL_COLOR_TABLE_WIDTH, &value);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glGetColorTableParameterivEXT(GL_TEXTURE_2D, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(value, kCanaryInt);
    Bound(1)->colorTableInternalFormat = GL_RGBA;
    gl::glGetColorTableParameterivEXT(GL_TEXTURE_2D, GL_COLOR_TABLE_FORMAT, &value);
    EXPECT_EQ(value, GL_RGBA);
    GLfloat width = -1.0f;
    gl::glGetColorTableParameterfvEXT(GL_PROXY_TEXTURE_CUBE_MAP, GL_COLOR_TABLE_WIDTH, &width);
    EXPECT_EQ(width, 0.0f);
    gl::glGetColorTableParameterivEXT(GL_TEXTURE_3D, GL_COLOR_TABLE_INTENSITY_SIZE, &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
