// The whole-state getters, the capability, error and string queries through
// the test loader's dispatch on compatibility, core and OpenGL ES contexts.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/loader_screen_fixture.h"

namespace {

struct Row {
    GLenum pname;
    int count;  // 0: a list whose length another query gives, or nothing
};

constexpr Row kRows[] = {
#define PELO7_STATE_ROW(pname, kind, count, accessor, argument, constant, condition) {pname, count},
#include "gl/state/state_query_rows.inc"
#undef PELO7_STATE_ROW
};

// The context kinds and which getters their tables offer.
struct Kind {
    const char* what;
    int api;
    std::vector<uint32_t> attributes;
    bool desktop, es1;
};

const Kind kCompat{"compatibility", 0, {}, true, false};
const Kind kCore{"core 3.3", 3, {0, 3, 1, 3}, true, false};
const Kind kEs1{"OpenGL ES 1.1", 1, {0, 1, 1, 1}, false, true};
const Kind kEs2{"OpenGL ES 2.0", 2, {0, 2, 1, 0}, false, false};
const Kind kEs3{"OpenGL ES 3.0", 4, {0, 3, 1, 0}, false, false};

constexpr int kCanary = 64;
constexpr GLsizei kUnboundedStipple = 0x7FFFFFFF;

// What one getter did for an enum: the error and how many leading elements
// changed from the canary.
struct Outcome {
    GLenum error;
    int written;
    bool tailIntact;
};

template <typename T>
Outcome Query(const char* getter, GLenum pname, T canary, std::vector<T>* values) {
    std::vector<T> buffer(kCanary + 1, canary);
    TestLoader::Call<void(GLenum, T*)>(getter, pname, buffer.data());
    const GLenum error = TestLoader::Call<GLenum()>("glGetError");
    int written = 0;
    for (int i = 0; i < kCanary; ++i) {
        if (std::memcmp(&buffer[i], &canary, sizeof(T)) != 0) written = i + 1;
    }
    if (values != nullptr) *values = buffer;
    return {error, written, std::memcmp(&buffer[kCanary], &canary, sizeof(T)) == 0};
}

class StateQueriesLoaderTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoaderScreenTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
    }
    void Use(const Kind& kind) { ASSERT_NO_FATAL_FAILURE(Bind(kind.api, kind.attributes)); }

    static GLenum Error() { return TestLoader::Call<GLenum()>("glGetError"); }
    static GLint Integer(GLenum pname) {
        GLint value = -7;
        TestLoader::Call<void(GLenum, GLint*)>("glGetIntegerv", pname, &value);
        return value;
    }
    static std::vector<GLint> Integers(GLenum pname, int count) {
        std::vector<GLint> values(count, -7);
        TestLoader::Call<void(GLenum, GLint*)>("glGetIntegerv", pname, values.data());
        return values;
    }
    static std::vector<GLfloat> Floats(GLenum pname, int count) {
        std::vector<GLfloat> values(count, -7);
        TestLoader::Call<void(GLenum, GLfloat*)>("glGetFloatv", pname, values.data());
        return values;
    }
    static GLboolean IsEnabled(GLenum cap) {
        return TestLoader::Call<GLboolean(GLenum)>("glIsEnabled", cap);
    }
    static std::string String(GLenum name) {
        const auto* text = TestLoader::Call<const GLubyte*(GLenum)>("glGetString", name);
        return text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
    }

    // The extension names with a space after each: glGetStringi where the
    // core profile has no GL_EXTENSIONS string.
    std::string Extensions(const Kind& kind) {
        if (&kind != &kCore) return String(GL_EXTENSIONS);
        std::string names;
        const GLint count = Integer(GL_NUM_EXTENSIONS);
        for (GLint i = 0; i < count; ++i) {
            const auto* name = TestLoader::Call<const GLubyte*(GLenum, GLuint)>(
                "glGetStringi", GLenum{GL_EXTENSIONS}, static_cast<GLuint>(i));
            if (name != nullptr) names += reinterpret_cast<const char*>(name) + std::string(" ");
        }
        return names;
    }

    // Every getter the context's table offers, for one enum: the same error
    // in each, nothing written on an error, the row's count otherwise.
    void CheckEnum(const Kind& kind, const Row& row, GLenum* error) {
        std::vector<Outcome> outcomes;
        std::vector<const char*> names;
        const auto add = [&](const char* name, Outcome o) {
            names.push_back(name);
            outcomes.push_back(o);
        };
        add("glGetIntegerv", Query<GLint>("glGetIntegerv", row.pname, 0x5A5A5A5A, nullptr));
        add("glGetFloatv", Query<GLfloat>("glGetFloatv", row.pname, -123.25f, nullptr));
        add("glGetBooleanv", Query<GLboolean>("glGetBooleanv", row.pname, 0xA5, nullptr));
        if (kind.desktop)
            add("glGetDoublev", Query<GLdouble>("glGetDoublev", row.pname, -123.25, nullptr));
        if (!kind.es1) {
            add("glGetInteger64v",
                Query<GLint64>("glGetInteger64v", row.pname, 0x5A5A5A5A5A5A5A5ALL, nullptr));
        } else {
            add("glGetFixedv", Query<GLfixed>("glGetFixedv", row.pname, 0x5A5A5A5A, nullptr));
        }
        const bool floatBits = row.pname >= 0x898D && row.pname <= 0x898F;
        const bool zeroFirst = row.pname >= GL_DRAW_BUFFER8 && row.pname <= GL_DRAW_BUFFER15;
        *error = outcomes[0].error;
        for (size_t i = 0; i < outcomes.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const Outcome& o = outcomes[i];
            EXPECT_TRUE(o.tailIntact);
            GLenum expected = outcomes[0].error;
            // The float bit patterns are answered by glGetIntegerv alone.
            if (floatBits && i > 0) expected = GL_INVALID_ENUM;
            EXPECT_EQ(o.error, expected);
            if (o.error != GL_NO_ERROR) {
                // GL_DRAW_BUFFER8 to 15 set the first element to 0 first; a
                // boolean or value 0 that equals nothing of the canary.
                EXPECT_EQ(o.written, zeroFirst ? 1 : 0);
                continue;
            }
            if (row.count > 0) {
                EXPECT_LE(o.written, row.count);
            }
        }
    }
};

TEST_F(StateQueriesLoaderTest, EveryCaseOfTheSwitchInEveryGetterAndContextKind) {
    ASSERT_EQ(std::size(kRows), 491u);
    for (const Kind* kind : {&kCompat, &kCore, &kEs1, &kEs2, &kEs3}) {
        SCOPED_TRACE(kind->what);
        ASSERT_NO_FATAL_FAILURE(Use(*kind));
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        int answered = 0;
        for (const Row& row : kRows) {
            SCOPED_TRACE(::testing::Message() << "0x" << std::hex << row.pname);
            GLenum error = GL_NO_ERROR;
            CheckEnum(*kind, row, &error);
            if (error == GL_NO_ERROR) ++answered;
            // A wrong error code here would be a fault of the frame: only the
            // errors the switch names may arise.
            EXPECT_TRUE(error == GL_NO_ERROR || error == GL_INVALID_ENUM ||
                        error == GL_INVALID_OPERATION)
                << error;
        }
        EXPECT_GT(answered, 150);
        // The lists: as many elements as their counts.
        const GLint formats = Integer(GL_NUM_COMPRESSED_TEXTURE_FORMATS);
        std::vector<GLint> list;
        const Outcome o = Query<GLint>("glGetIntegerv", GL_COMPRESSED_TEXTURE_FORMATS, -7, &list);
        EXPECT_EQ(o.error, static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(o.written, formats);
        EXPECT_EQ(Query<GLint>("glGetIntegerv", GL_SHADER_BINARY_FORMATS, -7, nullptr).written, 0);
    }
}

// Answers and errors that depend on the context kind, from GL's rules.
TEST_F(StateQueriesLoaderTest, AnswersPerContextKind) {
    struct Expect {
        GLenum pname;
        GLint compat, core, es1, es2, es3;  // -7: GL_INVALID_ENUM, nothing written
    };
    constexpr GLint kNo = -7;
    constexpr GLint kAny = -8;  // answered; the value depends on the drawable
    const Expect expects[] = {
        {GL_MAX_TEXTURE_SIZE, 16384, 16384, 8192, 8192, 8192},
        {GL_MAX_CLIP_PLANES, 8, 8, 6, 6, 6},
        {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 96, 96, 32, 32, 32},
        {GL_MAX_VERTEX_OUTPUT_COMPONENTS, 128, 128, kNo, kNo, 64},
        {GL_MAX_FRAGMENT_INPUT_COMPONENTS, 128, 128, kNo, kNo, 64},
        {GL_CONTEXT_PROFILE_MASK, GL_CONTEXT_COMPATIBILITY_PROFILE_BIT, GL_CONTEXT_CORE_PROFILE_BIT,
         kNo, kNo, kNo},
        {GL_RED_BITS, kAny, kNo, kAny, kAny, kAny},
        {GL_CLAMP_READ_COLOR, GL_FIXED_ONLY, GL_FIXED_ONLY, GL_FIXED_ONLY, GL_FIXED_ONLY,
         GL_FIXED_ONLY},
        {GL_DRAW_BUFFER8, 0, 0, 0, 0, 0},
        {GL_MAX_LIGHTS, 8, 8, 8, 8, 8},
        {GL_SAMPLES, 0, 0, 0, 0, 0},
        {GL_DEPTH_TEST, 0, 0, 0, 0, 0},
        {GL_LIGHTING, 0, kNo, 0, kNo, kNo},
        {GL_TEXTURE_2D, 0, kNo, 0, kNo, kNo},
        // State of OpenGL ES 3.0, none of OpenGL ES 1 or 2.
        {GL_RASTERIZER_DISCARD, 0, 0, kNo, kNo, 0},
        {GL_POINT_SPRITE, 0, 0, 0, 0, 0},
        {GL_LINE_SMOOTH, 0, 0, 0, kNo, kNo},
        {GL_LIGHT0 + 12, 0, kNo, kNo, kNo, kNo},
        {GL_LIGHT0 + 7, 0, kNo, 0, kNo, kNo},
        {0x1234, kNo, kNo, kNo, kNo, kNo},
        // State that OpenGL ES 3.0 added: no enum of OpenGL ES 1 or 2.
        {GL_MAX_ELEMENT_INDEX, kAny, kAny, kNo, kNo, kAny},
        {GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, kAny, kAny, kNo, kNo, kAny},
        {GL_MAX_VERTEX_UNIFORM_COMPONENTS, kAny, kAny, kNo, kNo, kAny},
        {GL_MAX_VERTEX_UNIFORM_BLOCKS, kAny, kAny, kNo, kNo, kAny},
        {GL_MAX_SAMPLES, kAny, kAny, kNo, kNo, kAny},
        {GL_MAX_SERVER_WAIT_TIMEOUT, kAny, kAny, kNo, kNo, kAny},
        {GL_TRANSFORM_FEEDBACK_PAUSED, 0, 0, kNo, kNo, 0},
        {GL_READ_FRAMEBUFFER_BINDING, 0, 0, kNo, kNo, 0},
        {GL_PIXEL_PACK_BUFFER_BINDING, 0, 0, kNo, kNo, 0},
        {GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, 0, 0, kNo, kNo, 0},
        {GL_TRANSFORM_FEEDBACK_ACTIVE, 0, 0, kNo, kNo, 0},
        {GL_PIXEL_UNPACK_BUFFER_BINDING, 0, 0, kNo, kNo, 0},
        {GL_MAX_FRAGMENT_UNIFORM_BLOCKS, kAny, kAny, kNo, kNo, kAny},
        {GL_MAX_VARYING_COMPONENTS, kAny, kAny, kNo, kNo, kAny},
        {GL_MAX_COMBINED_UNIFORM_BLOCKS, kAny, kAny, kNo, kNo, kAny},
        {GL_MAX_TRANSFORM_FEEDBACK_INTERLEAVED_COMPONENTS, kAny, kAny, kNo, kNo, kAny},
        {GL_MAX_ELEMENTS_VERTICES, kAny, kAny, kNo, kNo, kAny},
        {GL_TRANSFORM_FEEDBACK_BINDING, 0, 0, kNo, kNo, 0},
        {GL_UNIFORM_BUFFER_BINDING, 0, 0, kNo, kNo, 0},
        {GL_TEXTURE_BINDING_2D_ARRAY, 0, 0, kNo, kNo, 0},
        {GL_SAMPLER_BINDING, 0, 0, kNo, kNo, 0},
    };
    const Kind* kinds[] = {&kCompat, &kCore, &kEs1, &kEs2, &kEs3};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(kinds[k]->what);
        ASSERT_NO_FATAL_FAILURE(Use(*kinds[k]));
        for (const Expect& e : expects) {
            SCOPED_TRACE(::testing::Message() << "0x" << std::hex << e.pname);
            const GLint want[] = {e.compat, e.core, e.es1, e.es2, e.es3};
            const GLint value = Integer(e.pname);
            const GLenum error = Error();
            if (e.pname == GL_DRAW_BUFFER8) {
                EXPECT_EQ(value, 0);
                EXPECT_EQ(error, static_cast<GLenum>(GL_INVALID_ENUM));
                continue;
            }
            if (want[k] != kAny) {
                EXPECT_EQ(value, want[k]);
            } else {
                EXPECT_NE(value, -7);
            }
            EXPECT_EQ(error, static_cast<GLenum>(want[k] == kNo ? GL_INVALID_ENUM : GL_NO_ERROR));
        }
    }
}

// The S3TC formats of GL_COMPRESSED_TEXTURE_FORMATS: desktop GL lists those
// suited to general-purpose use, without DXT1 of one-bit alpha; OpenGL ES
// lists all four it accepts.
TEST_F(StateQueriesLoaderTest, CompressedFormatsListDxt1WithAlphaInOpenGlEsOnly) {
    for (const Kind* kind : {&kCompat, &kCore, &kEs2, &kEs3}) {
        SCOPED_TRACE(kind->what);
        ASSERT_NO_FATAL_FAILURE(Use(*kind));
        const GLint n = Integer(GL_NUM_COMPRESSED_TEXTURE_FORMATS);
        ASSERT_GT(n, 0);
        const std::vector<GLint> list = Integers(GL_COMPRESSED_TEXTURE_FORMATS, n);
        const auto count = [&](GLint format) {
            return std::count(list.begin(), list.end(), format);
        };
        EXPECT_GE(count(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), 1);
        EXPECT_GE(count(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT), 1);
        EXPECT_GE(count(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT), 1);
        if (kind->desktop) {
            EXPECT_EQ(count(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT), 0);
        } else {
            EXPECT_GE(count(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT), 1);
        }
    }
}

// Every capability: glIsEnabled and the getters agree on error and value.
// The debug bit of the creation flags (key 2) makes a debug context: its
// debug output starts enabled and logs an API error; without the bit it
// starts disabled and logs nothing.
TEST_F(StateQueriesLoaderTest, TheDebugFlagStartsDebugOutput) {
    for (const uint32_t flags : {1u, 0u}) {
        SCOPED_TRACE(flags);
        ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 3, 1, 0, 2, flags}));
        EXPECT_EQ(IsEnabled(GL_DEBUG_OUTPUT), flags != 0 ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(Integer(GL_CONTEXT_FLAGS) & GL_CONTEXT_FLAG_DEBUG_BIT,
                  flags != 0 ? GL_CONTEXT_FLAG_DEBUG_BIT : 0);
        TestLoader::Call<void(GLenum)>("glEnable", GLenum{0xFFFF});
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
        GLenum type = 0;
        GLuint id = 0;
        const GLuint fetched = TestLoader::Call<GLuint(GLuint, GLsizei, GLenum*, GLenum*, GLuint*,
                                                       GLenum*, GLsizei*, GLchar*)>(
            "glGetDebugMessageLog", 1u, 0, static_cast<GLenum*>(nullptr), &type, &id,
            static_cast<GLenum*>(nullptr), static_cast<GLsizei*>(nullptr),
            static_cast<GLchar*>(nullptr));
        EXPECT_EQ(fetched, flags != 0 ? 1u : 0u);
        if (fetched == 1) {
            EXPECT_EQ(type, static_cast<GLenum>(GL_DEBUG_TYPE_ERROR));
            EXPECT_EQ(id, static_cast<GLuint>(GL_INVALID_ENUM));
        }
    }
}

TEST_F(StateQueriesLoaderTest, CapabilitiesReadAlikeThroughIsEnabledAndTheGetters) {
    std::vector<GLenum> caps = {GL_ALPHA_TEST,
                                GL_POINT_SPRITE,
                                GL_INDEX_LOGIC_OP,
                                GL_DITHER,
                                GL_DEPTH_TEST,
                                GL_FOG,
                                GL_LIGHTING,
                                GL_COLOR_MATERIAL,
                                GL_LINE_STIPPLE,
                                GL_LINE_SMOOTH,
                                GL_POINT_SMOOTH,
                                GL_POLYGON_SMOOTH,
                                GL_CULL_FACE,
                                GL_POLYGON_STIPPLE,
                                GL_SCISSOR_TEST,
                                GL_STENCIL_TEST,
                                GL_NORMALIZE,
                                GL_AUTO_NORMAL,
                                GL_POLYGON_OFFSET_POINT,
                                GL_POLYGON_OFFSET_LINE,
                                GL_POLYGON_OFFSET_FILL,
                                GL_COLOR_LOGIC_OP,
                                GL_CULL_VERTEX_EXT,
                                GL_COLOR_SUM,
                                GL_RESCALE_NORMAL,
                                GL_STENCIL_TEST_TWO_SIDE_EXT,
                                GL_DEPTH_CLAMP,
                                GL_BLEND,
                                GL_TEXTURE_1D,
                                GL_TEXTURE_2D,
                                GL_TEXTURE_3D,
                                GL_TEXTURE_CUBE_MAP,
                                GL_TEXTURE_RECTANGLE,
                                0x8D65,
                                GL_TEXTURE_GEN_S,
                                GL_TEXTURE_GEN_T,
                                GL_TEXTURE_GEN_R,
                                GL_TEXTURE_GEN_Q,
                                0x8D60,
                                GL_VERTEX_ARRAY,
                                GL_NORMAL_ARRAY,
                                GL_COLOR_ARRAY,
                                GL_SECONDARY_COLOR_ARRAY,
                                GL_FOG_COORD_ARRAY,
                                GL_EDGE_FLAG_ARRAY,
                                GL_INDEX_ARRAY,
                                GL_TEXTURE_COORD_ARRAY,
                                0x8B9C,
                                GL_MULTISAMPLE,
                                GL_SAMPLE_ALPHA_TO_COVERAGE,
                                GL_SAMPLE_ALPHA_TO_ONE,
                                GL_SAMPLE_COVERAGE,
                                GL_SAMPLE_MASK,
                                GL_VERTEX_PROGRAM_ARB,
                                GL_VERTEX_PROGRAM_TWO_SIDE_ARB,
                                GL_PROGRAM_POINT_SIZE,
                                GL_FRAGMENT_PROGRAM_ARB,
                                GL_PRIMITIVE_RESTART,
                                GL_TEXTURE_CUBE_MAP_SEAMLESS,
                                GL_DEBUG_OUTPUT,
                                GL_TEXTURE_1D_ARRAY,
                                GL_TEXTURE_2D_ARRAY};
    for (GLenum i = 0; i < 16; ++i) caps.push_back(GL_LIGHT0 + i);
    for (GLenum i = 0; i < 8; ++i) caps.push_back(GL_CLIP_PLANE0 + i);
    for (GLenum i = 0; i < 9; ++i) {
        caps.push_back(GL_MAP1_COLOR_4 + i);
        caps.push_back(GL_MAP2_COLOR_4 + i);
    }
    for (const Kind* kind : {&kCompat, &kCore, &kEs1, &kEs2, &kEs3}) {
        SCOPED_TRACE(kind->what);
        ASSERT_NO_FATAL_FAILURE(Use(*kind));
        int capabilities = 0;
        for (GLenum cap : caps) {
            SCOPED_TRACE(::testing::Message() << "0x" << std::hex << cap);
            // Enables that are also cases of the switch answer through it.
            const bool isCase = std::any_of(std::begin(kRows), std::end(kRows),
                                            [cap](const Row& row) { return row.pname == cap; });
            if (isCase) continue;
            const GLboolean enabled = IsEnabled(cap);
            const GLenum error = Error();
            std::vector<GLint> value;
            const Outcome o = Query<GLint>("glGetIntegerv", cap, -7, &value);
            EXPECT_EQ(o.error, error);
            if (error == GL_NO_ERROR) {
                ++capabilities;
                EXPECT_EQ(value[0], enabled);
                EXPECT_EQ(o.written, 1);
            } else {
                EXPECT_EQ(enabled, GL_FALSE);
                EXPECT_EQ(o.written, 0);
            }
        }
        EXPECT_GT(capabilities, 5);
    }
    // The two texture-array targets are capabilities nowhere.
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    IsEnabled(GL_TEXTURE_2D_ARRAY);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
}

// The capabilities of GL_POINT_SMOOTH to GL_SCISSOR_TEST per context kind, as
// GL and OpenGL ES define them: each reads back its default, glEnable and
// glDisable; one a kind lacks, and the enums between them that are no
// capability, give GL_INVALID_ENUM.
TEST_F(StateQueriesLoaderTest, CommonCapabilitiesExistPerContextKindAndReadBackTheirEnable) {
    struct Expect {
        GLenum cap;
        bool compat, core, es1, es2;  // ES 3.0 has those of ES 2.0
        GLboolean initial;
        // Set where a core context answers the query of a capability its
        // glEnable refuses.
        bool coreQueries = false;
    };
    const Expect expects[] = {
        {GL_POINT_SMOOTH, true, false, true, false, GL_FALSE},
        {GL_LINE_SMOOTH, true, true, true, false, GL_FALSE},
        {GL_LINE_STIPPLE, true, false, false, false, GL_FALSE},
        {GL_POLYGON_SMOOTH, true, true, false, false, GL_FALSE},
        {GL_POLYGON_STIPPLE, true, false, false, false, GL_FALSE, true},
        {GL_CULL_FACE, true, true, true, true, GL_FALSE},
        {GL_LIGHTING, true, false, true, false, GL_FALSE},
        {GL_COLOR_MATERIAL, true, false, true, false, GL_FALSE},
        {GL_FOG, true, false, true, false, GL_FALSE},
        {GL_DEPTH_TEST, true, true, true, true, GL_FALSE},
        {GL_STENCIL_TEST, true, true, true, true, GL_FALSE},
        {GL_NORMALIZE, true, false, true, false, GL_FALSE},
        {GL_ALPHA_TEST, true, false, true, false, GL_FALSE},
        {GL_DITHER, true, true, true, true, GL_TRUE},
        {GL_BLEND, true, true, true, true, GL_FALSE},
        {GL_COLOR_LOGIC_OP, true, true, true, false, GL_FALSE},
        {GL_SCISSOR_TEST, true, true, true, true, GL_FALSE},
        // Enums of the same range that name no capability.
        {GL_POINT_SIZE, false, false, false, false, GL_FALSE},
        {GL_LINE_WIDTH, false, false, false, false, GL_FALSE},
        {GL_DEPTH_FUNC, false, false, false, false, GL_FALSE},
        {GL_SCISSOR_BOX, false, false, false, false, GL_FALSE},
    };
    const Kind* kinds[] = {&kCompat, &kCore, &kEs1, &kEs2, &kEs3};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(kinds[k]->what);
        ASSERT_NO_FATAL_FAILURE(Use(*kinds[k]));
        for (const Expect& e : expects) {
            SCOPED_TRACE(::testing::Message() << "0x" << std::hex << e.cap);
            const bool has[] = {e.compat, e.core, e.es1, e.es2, e.es2};
            const bool queries = has[k] || (k == 1 && e.coreQueries);
            EXPECT_EQ(IsEnabled(e.cap), queries ? e.initial : GL_FALSE);
            EXPECT_EQ(Error(), queries ? GL_NO_ERROR : GL_INVALID_ENUM);
            if (!has[k]) {
                // The core context's glEnable refuses what its query answers.
                if (k == 1) {
                    TestLoader::Call<void(GLenum)>("glEnable", e.cap);
                    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
                    EXPECT_EQ(IsEnabled(e.cap), queries ? e.initial : GL_FALSE);
                    Error();
                }
                continue;
            }
            for (const GLboolean on : {GL_TRUE, GL_FALSE}) {
                TestLoader::Call<void(GLenum)>(on ? "glEnable" : "glDisable", e.cap);
                ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                EXPECT_EQ(IsEnabled(e.cap), on);
                GLboolean value = 0xA5;
                TestLoader::Call<void(GLenum, GLboolean*)>("glGetBooleanv", e.cap, &value);
                EXPECT_EQ(value, on);
            }
            TestLoader::Call<void(GLenum)>(e.initial ? "glEnable" : "glDisable", e.cap);
        }
    }
}

// GL_TEXTURE_GEN_STR_OES checks the active unit before its extension: above
// unit 7 the answer is GL_INVALID_OPERATION in every context kind that
// reaches the switch, and below it a context without the extension refuses
// the enum.
TEST_F(StateQueriesLoaderTest, TexGenStrChecksTheUnitBeforeTheExtension) {
    constexpr GLenum kTexGenStr = 0x8D60;
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    TestLoader::Call<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE9});
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(IsEnabled(kTexGenStr), GL_FALSE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    TestLoader::Call<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0});
    EXPECT_EQ(IsEnabled(kTexGenStr), GL_FALSE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    // ES 1.1 has the extension: all three of S, T and R enabled answer true.
    ASSERT_NO_FATAL_FAILURE(Use(kEs1));
    EXPECT_EQ(IsEnabled(kTexGenStr), GL_FALSE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    TestLoader::Call<void(GLenum)>("glEnable", kTexGenStr);
    EXPECT_EQ(IsEnabled(kTexGenStr), GL_TRUE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// The feedback and selection buffers' size, type and pointer read back what
// glFeedbackBuffer and glSelectBuffer were given, and their initial values
// before.
TEST_F(StateQueriesLoaderTest, FeedbackAndSelectionBuffersReadBack) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    const auto pointer = [](GLenum pname) {
        void* p = reinterpret_cast<void*>(uintptr_t{0xA5});
        TestLoader::Call<void(GLenum, void**)>("glGetPointerv", pname, &p);
        return p;
    };
    EXPECT_EQ(Integer(GL_FEEDBACK_BUFFER_SIZE), 0);
    EXPECT_EQ(Integer(GL_FEEDBACK_BUFFER_TYPE), GL_2D);
    EXPECT_EQ(Integer(GL_SELECTION_BUFFER_SIZE), 0);
    EXPECT_EQ(pointer(GL_FEEDBACK_BUFFER_POINTER), nullptr);
    EXPECT_EQ(pointer(GL_SELECTION_BUFFER_POINTER), nullptr);
    struct Case {
        GLsizei feedbackSize, selectSize;
        GLenum type;
    };
    for (const Case& c : {Case{40, 24, GL_3D_COLOR}, Case{7, 3, GL_4D_COLOR_TEXTURE}}) {
        std::vector<GLfloat> feedback(c.feedbackSize);
        std::vector<GLuint> select(c.selectSize);
        TestLoader::Call<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", c.feedbackSize,
                                                          c.type, feedback.data());
        TestLoader::Call<void(GLsizei, GLuint*)>("glSelectBuffer", c.selectSize, select.data());
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(Integer(GL_FEEDBACK_BUFFER_SIZE), c.feedbackSize);
        EXPECT_EQ(Integer(GL_FEEDBACK_BUFFER_TYPE), static_cast<GLint>(c.type));
        EXPECT_EQ(Integer(GL_SELECTION_BUFFER_SIZE), c.selectSize);
        EXPECT_EQ(pointer(GL_FEEDBACK_BUFFER_POINTER), feedback.data());
        EXPECT_EQ(pointer(GL_SELECTION_BUFFER_POINTER), select.data());
        GLfloat size = 0;
        TestLoader::Call<void(GLenum, GLfloat*)>("glGetFloatv", GLenum{GL_SELECTION_BUFFER_SIZE},
                                                 &size);
        EXPECT_EQ(size, static_cast<GLfloat>(c.selectSize));
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(StateQueriesLoaderTest, ScalarStateConvertsPerKind) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    TestLoader::Call<void(GLfloat)>("glLineWidth", 2.5f);
    EXPECT_EQ(Integer(GL_LINE_WIDTH), 3);
    TestLoader::Call<void(GLfloat)>("glLineWidth", 1.49f);
    EXPECT_EQ(Integer(GL_LINE_WIDTH), 1);
    TestLoader::Call<void(GLfloat, GLfloat)>("glPolygonOffset", 1.0f, -1.5f);
    EXPECT_EQ(Integer(GL_POLYGON_OFFSET_UNITS), -2);
    GLint64 wide = 0;
    TestLoader::Call<void(GLenum, GLint64*)>("glGetInteger64v", GLenum{GL_POLYGON_OFFSET_UNITS},
                                             &wide);
    EXPECT_EQ(wide, -1);

    // Unclamped, as the clear colour reads with fragment clamping off.
    TestLoader::Call<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_FRAGMENT_COLOR},
                                           GLenum{GL_FALSE});
    TestLoader::Call<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 1.0f, 0.0f, 0.5f,
                                                               -1.0f);
    EXPECT_EQ(Integers(GL_COLOR_CLEAR_VALUE, 4),
              (std::vector<GLint>{2147483647, 0, 1073741824, -2147483647}));
    EXPECT_EQ(Integers(GL_DEPTH_RANGE, 2), (std::vector<GLint>{0, 2147483647}));

    TestLoader::Call<void(GLfloat, GLfloat, GLfloat)>("glColor3f", 0.25f, 0.5f, 0.75f);
    EXPECT_EQ(Floats(GL_CURRENT_COLOR, 4), (std::vector<GLfloat>{0.25f, 0.5f, 0.75f, 1.0f}));
    TestLoader::Call<void(GLfloat, GLfloat)>("glTexCoord2f", 3.0f, 4.0f);
    EXPECT_EQ(Floats(GL_CURRENT_TEXTURE_COORDS, 4), (std::vector<GLfloat>{3.0f, 4.0f, 0.0f, 1.0f}));
    TestLoader::Call<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 1.0f, 0.5f, -0.75f,
                                                               0.999f);
    std::vector<GLint64> colour(4, -7);
    TestLoader::Call<void(GLenum, GLint64*)>("glGetInteger64v", GLenum{GL_CURRENT_COLOR},
                                             colour.data());
    EXPECT_EQ(colour, (std::vector<GLint64>{1, 0, 0, 0}));
    std::vector<GLboolean> flags(4, 7);
    TestLoader::Call<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 0.0f, -0.0f, 0.25f,
                                                               1.0f);
    TestLoader::Call<void(GLenum, GLboolean*)>("glGetBooleanv", GLenum{GL_CURRENT_COLOR},
                                               flags.data());
    EXPECT_EQ(flags, (std::vector<GLboolean>{0, 0, 1, 1}));

    // Matrices: held as given, answered as given; the transpose transposes.
    GLfloat m[16];
    for (int i = 0; i < 16; ++i) m[i] = static_cast<GLfloat>(i) + 0.5f;
    TestLoader::Call<void(GLenum)>("glMatrixMode", GLenum{GL_MODELVIEW});
    TestLoader::Call<void(const GLfloat*)>("glLoadMatrixf", m);
    const std::vector<GLfloat> got = Floats(GL_MODELVIEW_MATRIX, 16);
    const std::vector<GLfloat> transposed = Floats(GL_TRANSPOSE_MODELVIEW_MATRIX, 16);
    const std::vector<GLint> rounded = Integers(GL_MODELVIEW_MATRIX, 16);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(got[4 * c + r], m[4 * c + r]);
            EXPECT_EQ(transposed[4 * r + c], m[4 * c + r]);
            EXPECT_EQ(rounded[4 * c + r], 4 * c + r + 1);  // x.5 rounds away from zero
        }
    }
    EXPECT_EQ(Integer(GL_MODELVIEW_STACK_DEPTH), 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    TestLoader::Call<void(GLuint)>("glStencilMask", 0xFFFFFFFFu);
    TestLoader::Call<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_LESS}, 1, 0xFFFFFFFFu);
    GLdouble mask = 0;
    TestLoader::Call<void(GLenum, GLdouble*)>("glGetDoublev", GLenum{GL_STENCIL_VALUE_MASK}, &mask);
    EXPECT_EQ(mask, 4294967295.0);
    EXPECT_EQ(Integer(GL_STENCIL_VALUE_MASK), -1);
    EXPECT_EQ(Integer(GL_STENCIL_FUNC), GL_LESS);

    // Unit 8 has no legacy texture state but has bindings.
    TestLoader::Call<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0 + 8});
    EXPECT_EQ(Integer(GL_TEXTURE_MATRIX), -7);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0 + 8);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    TestLoader::Call<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0});

    // Draw buffers: the list entries only after glDrawBuffers.
    TestLoader::Call<void(GLenum)>("glDrawBuffer", GLenum{GL_FRONT});
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Integer(GL_DRAW_BUFFER1), 0);
    EXPECT_EQ(Integer(GL_DRAW_BUFFER), GL_FRONT);

    // Between glBegin and glEnd nothing is written.
    TestLoader::Call<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
    EXPECT_EQ(Integer(GL_LINE_WIDTH), -7);
    EXPECT_EQ(IsEnabled(GL_DEPTH_TEST), GL_FALSE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));  // glGetError itself is refused
    TestLoader::Call<void()>("glEnd");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// A capability outside the switch answers as one boolean in every getter:
// 1 (1.0, GL_TRUE, 1.0 in 16.16) while enabled, 0 while disabled, one element
// written.
TEST_F(StateQueriesLoaderTest, CapabilitiesOutsideTheSwitchConvertInEveryGetter) {
    for (const Kind* kind : {&kCompat, &kEs1}) {
        SCOPED_TRACE(kind->what);
        ASSERT_NO_FATAL_FAILURE(Use(*kind));
        for (const bool on : {true, false}) {
            SCOPED_TRACE(on);
            for (const GLenum cap : {GLenum{GL_DEPTH_TEST}, GLenum{GL_BLEND}}) {
                TestLoader::Call<void(GLenum)>(on ? "glEnable" : "glDisable", cap);
                ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                std::vector<GLint> i;
                std::vector<GLfloat> f;
                std::vector<GLboolean> b;
                const Outcome outcomes[] = {Query<GLint>("glGetIntegerv", cap, -7, &i),
                                            Query<GLfloat>("glGetFloatv", cap, -7.0f, &f),
                                            Query<GLboolean>("glGetBooleanv", cap, 0xA5, &b)};
                for (const Outcome& o : outcomes) {
                    EXPECT_EQ(o.error, static_cast<GLenum>(GL_NO_ERROR));
                    EXPECT_EQ(o.written, 1);
                    EXPECT_TRUE(o.tailIntact);
                }
                EXPECT_EQ(i[0], on ? 1 : 0);
                EXPECT_EQ(f[0], on ? 1.0f : 0.0f);
                EXPECT_EQ(b[0], on ? GL_TRUE : GL_FALSE);
                if (kind->desktop) {
                    std::vector<GLdouble> d;
                    std::vector<GLint64> w;
                    EXPECT_EQ(Query<GLdouble>("glGetDoublev", cap, -7.0, &d).written, 1);
                    EXPECT_EQ(Query<GLint64>("glGetInteger64v", cap, -7, &w).written, 1);
                    EXPECT_EQ(d[0], on ? 1.0 : 0.0);
                    EXPECT_EQ(w[0], on ? 1 : 0);
                } else {
                    std::vector<GLfixed> x;
                    EXPECT_EQ(Query<GLfixed>("glGetFixedv", cap, -7, &x).written, 1);
                    EXPECT_EQ(x[0], on ? 0x10000 : 0);
                }
            }
        }
    }
}

TEST_F(StateQueriesLoaderTest, FixedPointGetterInOpenGlEs1Only) {
    ASSERT_NO_FATAL_FAILURE(Use(kEs1));
    GLfixed fixed = 0;
    TestLoader::Call<void(GLenum, GLfixed*)>("glGetFixedv", GLenum{GL_PACK_ALIGNMENT}, &fixed);
    EXPECT_EQ(fixed, 0x40000);
    TestLoader::Call<void(GLenum, GLfixed*)>("glGetFixedv", GLenum{GL_MATRIX_MODE}, &fixed);
    EXPECT_EQ(fixed, GL_MODELVIEW);
    TestLoader::Call<void(GLenum, GLfixed*)>("glGetFixedv", GLenum{GL_ACTIVE_TEXTURE}, &fixed);
    EXPECT_EQ(fixed, 0x7FFFFFFF);
    TestLoader::Call<void(GLenum, GLfixed*)>("glGetFixedv", GLenum{GL_MAX_TEXTURE_UNITS}, &fixed);
    EXPECT_EQ(fixed, Integer(GL_MAX_TEXTURE_UNITS) << 16);
    std::vector<GLfixed> identity(16, -7);
    TestLoader::Call<void(GLenum, GLfixed*)>("glGetFixedv", GLenum{GL_MODELVIEW_MATRIX},
                                             identity.data());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(identity[i], i % 5 == 0 ? 0x10000 : 0) << i;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // glGetInteger64v is no entry of the OpenGL ES 1 table: the loader has no
    // slot for it there, or the slot does nothing.
    if (TestLoader::CurrentEntry("glGetInteger64v") != nullptr) {
        GLint64 wide = -7;
        TestLoader::Call<void(GLenum, GLint64*)>("glGetInteger64v", GLenum{GL_PACK_ALIGNMENT},
                                                 &wide);
        EXPECT_EQ(wide, -7);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }

    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    if (TestLoader::CurrentEntry("glGetFixedv") != nullptr) {
        fixed = -7;
        TestLoader::Call<void(GLenum, GLfixed*)>("glGetFixedv", GLenum{GL_PACK_ALIGNMENT}, &fixed);
        EXPECT_EQ(fixed, -7);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(StateQueriesLoaderTest, StringsPerContextKind) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    const auto* first =
        TestLoader::Call<const GLubyte*(GLenum)>("glGetString", GLenum{GL_EXTENSIONS});
    const auto* second =
        TestLoader::Call<const GLubyte*(GLenum)>("glGetString", GLenum{GL_EXTENSIONS});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    const std::string extensions = reinterpret_cast<const char*>(first);
    ASSERT_FALSE(extensions.empty());
    EXPECT_EQ(extensions.back(), ' ');
    const GLint count = Integer(GL_NUM_EXTENSIONS);
    std::string joined;
    for (GLint i = 0; i < count; ++i) {
        const auto* name = TestLoader::Call<const GLubyte*(GLenum, GLuint)>(
            "glGetStringi", GLenum{GL_EXTENSIONS}, static_cast<GLuint>(i));
        ASSERT_NE(name, nullptr);
        const std::string text = reinterpret_cast<const char*>(name);
        EXPECT_EQ(text.find(' '), std::string::npos);
        joined += text + " ";
    }
    // Extra extensions past the table's are counted but listed by glGetStringi only.
    EXPECT_EQ(joined.substr(0, extensions.size()), extensions);
    EXPECT_EQ(String(GL_VENDOR), "Quelt");
    EXPECT_EQ(String(GL_RENDERER), "Unknown renderer");
    EXPECT_EQ(String(GL_PROGRAM_ERROR_STRING_ARB), "");

    ASSERT_NO_FATAL_FAILURE(Use(kCore));
    EXPECT_EQ(String(GL_EXTENSIONS), "<null>");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_NE(
        TestLoader::Call<const GLubyte*(GLenum, GLuint)>("glGetStringi", GLenum{GL_EXTENSIONS}, 0u),
        nullptr);
    EXPECT_EQ(TestLoader::Call<GLboolean(GLenum, GLuint)>("glIsEnabledi", GLenum{GL_BLEND}, 8u),
              GL_FALSE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    TestLoader::Call<GLboolean(GLenum, GLuint)>("glIsEnabledi", GLenum{GL_SCISSOR_TEST}, 16u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    TestLoader::Call<GLboolean(GLenum, GLuint)>("glIsEnabledi", GLenum{GL_BLEND}, 7u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    TestLoader::Call<void(GLenum, GLuint)>("glEnablei", GLenum{GL_BLEND}, 3u);
    EXPECT_EQ(TestLoader::Call<GLboolean(GLenum, GLuint)>("glIsEnabledi", GLenum{GL_BLEND}, 3u),
              GL_TRUE);
    EXPECT_EQ(IsEnabled(GL_BLEND), GL_FALSE);  // draw buffer 0 only
    EXPECT_EQ(TestLoader::Call<GLenum()>("glGetGraphicsResetStatusARB"),
              static_cast<GLenum>(GL_NO_ERROR));

    ASSERT_NO_FATAL_FAILURE(Use(kEs1));
    EXPECT_EQ(String(GL_VERSION), "OpenGL ES-CM 1.1");
    EXPECT_EQ(String(GL_SHADING_LANGUAGE_VERSION), "1.50 - Build 2.0.14753-qvor");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_NO_FATAL_FAILURE(Use(kEs3));
    EXPECT_EQ(String(GL_SHADING_LANGUAGE_VERSION), "OpenGL ES GLSL ES 3.0 - Build 2.0.14753-qvor");
    // The OpenGL ES glGetError reads and clears the slot.
    String(0x1234);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StateQueriesLoaderTest, TimestampReadsTheDeviceCounterInNanoseconds) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    simk_set_timestamp(1, 0x123456789ull);
    GLint64 wide = 0;
    TestLoader::Call<void(GLenum, GLint64*)>("glGetInteger64v", GLenum{GL_TIMESTAMP}, &wide);
    const uint64_t nanoseconds = 0x123456789ull * 80;
    EXPECT_EQ(static_cast<uint64_t>(wide), nanoseconds);
    EXPECT_EQ(static_cast<uint32_t>(Integer(GL_TIMESTAMP)), static_cast<uint32_t>(nanoseconds));
    simk_set_timestamp(0, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StateQueriesLoaderTest, IndexedStateAndItsErrors) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    const auto integers = [](GLenum pname, GLuint index, std::vector<GLint>* out) {
        out->assign(4, -7);
        TestLoader::Call<void(GLenum, GLuint, GLint*)>("glGetIntegeri_v", pname, index,
                                                       out->data());
        return TestLoader::Call<GLenum()>("glGetError");
    };
    std::vector<GLint> box0, box3;
    TestLoader::Call<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", 1, 2, 30, 40);
    EXPECT_EQ(integers(GL_SCISSOR_BOX, 0, &box0), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(box0, (std::vector<GLint>{1, 2, 30, 40}));
    // Box 3 of a fresh context is box 0 copied when the boxes become many.
    EXPECT_EQ(integers(GL_SCISSOR_BOX, 3, &box3), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(box3, box0);
    std::vector<GLint> v;
    EXPECT_EQ(integers(GL_SCISSOR_BOX, 16, &v), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(v, std::vector<GLint>(4, -7));
    EXPECT_EQ(integers(GL_COLOR_WRITEMASK, 8, &v), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(integers(GL_COLOR_WRITEMASK, 7, &v), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(v, (std::vector<GLint>{1, 1, 1, 1}));
    EXPECT_EQ(integers(GL_UNIFORM_BUFFER_BINDING, 70, &v), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(integers(GL_UNIFORM_BUFFER_BINDING, 69, &v), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(integers(GL_SAMPLE_MASK_VALUE, 1, &v), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(integers(0x1234, 0, &v), static_cast<GLenum>(GL_INVALID_ENUM));
    if (integers(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 2, &v) == GL_NO_ERROR) {
        EXPECT_EQ(v[0], 64);
        EXPECT_EQ(integers(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 3, &v),
                  static_cast<GLenum>(GL_INVALID_VALUE));
        GLdouble size = 0;
        TestLoader::Call<void(GLenum, GLuint, GLdouble*)>(
            "glGetDoublei_v", GLenum{GL_MAX_COMPUTE_WORK_GROUP_SIZE}, 2u, &size);
        EXPECT_EQ(size, 64.0);
        // The boolean form writes its flag even when the integer query fails.
        GLboolean flag = 7;
        TestLoader::Call<void(GLenum, GLuint, GLboolean*)>(
            "glGetBooleani_v", GLenum{GL_MAX_COMPUTE_WORK_GROUP_SIZE}, 3u, &flag);
        EXPECT_EQ(flag, GL_FALSE);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    }
    if (integers(GL_IMAGE_BINDING_FORMAT, 0, &v) == GL_NO_ERROR) {
        EXPECT_EQ(v[0], GL_R8);
        EXPECT_EQ(integers(GL_IMAGE_BINDING_ACCESS, 0, &v), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(v[0], GL_READ_ONLY);
    }
    // Each draw buffer's blend enable, in the integer and boolean forms.
    TestLoader::Call<void(GLenum, GLuint)>("glEnablei", GLenum{GL_BLEND}, 5u);
    EXPECT_EQ(integers(GL_BLEND, 5, &v), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(integers(GL_BLEND, 4, &v), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(integers(GL_BLEND, 8, &v), static_cast<GLenum>(GL_INVALID_VALUE));
    GLboolean enabled = 7;
    TestLoader::Call<void(GLenum, GLuint, GLboolean*)>("glGetBooleani_v", GLenum{GL_BLEND}, 5u,
                                                       &enabled);
    EXPECT_EQ(enabled, GL_TRUE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    TestLoader::Call<void(GLenum, GLuint)>("glDisablei", GLenum{GL_BLEND}, 5u);
    GLboolean flags[4] = {7, 7, 7, 7};
    TestLoader::Call<void(GLenum, GLuint, GLboolean*)>(
        "glGetBooleani_v", GLenum{GL_UNIFORM_BUFFER_BINDING}, 0u, flags);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(flags[0], 7);
    GLint64 wide = -7;
    TestLoader::Call<void(GLenum, GLuint, GLint64*)>("glGetInteger64i_v",
                                                     GLenum{GL_UNIFORM_BUFFER_BINDING}, 0u, &wide);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(wide, -7);

    // The indexed viewports: index 5 after glViewport answers viewport 0.
    TestLoader::Call<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, 640, 480);
    std::vector<GLfloat> viewport(4, -7);
    TestLoader::Call<void(GLenum, GLuint, GLfloat*)>("glGetFloati_v", GLenum{GL_VIEWPORT}, 5u,
                                                     viewport.data());
    EXPECT_EQ(viewport, (std::vector<GLfloat>{0, 0, 640, 480}));
    GLfloat blend = -7;
    TestLoader::Call<void(GLenum, GLuint, GLfloat*)>("glGetFloati_v", GLenum{GL_BLEND}, 3u, &blend);
    EXPECT_EQ(blend, 0.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Each viewport's rectangle, depth range and scissor box read through the
// integer, float and double indexed getters, converted by GL's rules:
// rectangles round to the nearest integer, depth values map [-1, 1] onto the
// integer range, boxes read as they are.
TEST_F(StateQueriesLoaderTest, IndexedViewportStateInEveryIndexedGetter) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    TestLoader::Call<void(GLuint, GLfloat, GLfloat, GLfloat, GLfloat)>(
        "glViewportIndexedf", 2u, 1.25f, 2.75f, 30.25f, 40.75f);
    TestLoader::Call<void(GLuint, GLdouble, GLdouble)>("glDepthRangeIndexed", 2u, 0.25, 0.75);
    TestLoader::Call<void(GLuint, GLint, GLint, GLsizei, GLsizei)>("glScissorIndexed", 2u, 3, 4, 50,
                                                                   60);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const struct {
        GLenum pname;
        std::vector<double> reals;
        std::vector<GLint> integers;
    } cases[] = {
        {GL_VIEWPORT, {1.25, 2.75, 30.25, 40.75}, {1, 3, 30, 41}},
        // 0.25 and 0.75 of 2^31 - 1, rounded.
        {GL_DEPTH_RANGE, {0.25, 0.75}, {536870912, 1610612735}},
        {GL_SCISSOR_BOX, {3, 4, 50, 60}, {3, 4, 50, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pname);
        const size_t n = c.reals.size();
        std::vector<GLint> integers(4, -7);
        std::vector<GLfloat> floats(4, -7);
        std::vector<GLdouble> doubles(4, -7);
        TestLoader::Call<void(GLenum, GLuint, GLint*)>("glGetIntegeri_v", c.pname, 2u,
                                                       integers.data());
        TestLoader::Call<void(GLenum, GLuint, GLfloat*)>("glGetFloati_v", c.pname, 2u,
                                                         floats.data());
        TestLoader::Call<void(GLenum, GLuint, GLdouble*)>("glGetDoublei_v", c.pname, 2u,
                                                          doubles.data());
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(integers[i], i < n ? c.integers[i] : -7) << i;
            EXPECT_EQ(floats[i], i < n ? static_cast<GLfloat>(c.reals[i]) : -7.0f) << i;
            EXPECT_EQ(doubles[i], i < n ? c.reals[i] : -7.0) << i;
        }
        // Past the last viewport, each getter refuses the index.
        TestLoader::Call<void(GLenum, GLuint, GLint*)>("glGetIntegeri_v", c.pname, 16u,
                                                       integers.data());
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
        TestLoader::Call<void(GLenum, GLuint, GLfloat*)>("glGetFloati_v", c.pname, 16u,
                                                         floats.data());
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
        TestLoader::Call<void(GLenum, GLuint, GLdouble*)>("glGetDoublei_v", c.pname, 16u,
                                                          doubles.data());
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    }
}

TEST_F(StateQueriesLoaderTest, FixedFunctionParametersInEachForm) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    GLdouble plane[4] = {-7, -7, -7, -7};
    TestLoader::Call<void(GLenum, GLdouble*)>("glGetClipPlane", GLenum{GL_CLIP_PLANE0 + 8}, plane);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(plane[0], -7);
    const auto env = [](GLenum target, GLenum pname) {
        GLint value = -7;
        TestLoader::Call<void(GLenum, GLenum, GLint*)>("glGetTexEnviv", target, pname, &value);
        return value;
    };
    EXPECT_EQ(env(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE), GL_MODULATE);
    EXPECT_EQ(env(GL_TEXTURE_ENV, GL_SRC1_RGB), GL_PREVIOUS);
    EXPECT_EQ(env(GL_TEXTURE_ENV, GL_OPERAND2_RGB), GL_SRC_ALPHA);
    TestLoader::Call<void(GLenum, GLenum, GLfloat)>("glTexEnvf", GLenum{GL_TEXTURE_FILTER_CONTROL},
                                                    GLenum{GL_TEXTURE_LOD_BIAS}, -0.7f);
    EXPECT_EQ(env(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS), 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    TestLoader::Call<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0 + 9});
    EXPECT_EQ(env(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS), -7);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(env(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE), GL_MODULATE);
    TestLoader::Call<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0});

    GLint light[4] = {};
    TestLoader::Call<void(GLenum, GLenum, GLint*)>("glGetLightiv", GLenum{GL_LIGHT0},
                                                   GLenum{GL_DIFFUSE}, light);
    EXPECT_EQ(light[0], 2147483647);
    TestLoader::Call<void(GLenum, GLenum, GLfloat)>("glLightf", GLenum{GL_LIGHT0},
                                                    GLenum{GL_LINEAR_ATTENUATION}, 2.5f);
    TestLoader::Call<void(GLenum, GLenum, GLint*)>("glGetLightiv", GLenum{GL_LIGHT0},
                                                   GLenum{GL_LINEAR_ATTENUATION}, light);
    EXPECT_EQ(light[0], 3);
    GLfloat material[4] = {-7, -7, -7, -7};
    TestLoader::Call<void(GLenum, GLenum, GLfloat*)>("glGetMaterialfv", GLenum{GL_FRONT_AND_BACK},
                                                     GLenum{GL_AMBIENT}, material);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(material[0], -7);
    TestLoader::Call<void(GLenum, GLenum, GLfloat*)>("glGetMaterialfv", GLenum{GL_FRONT},
                                                     GLenum{GL_AMBIENT}, material);
    EXPECT_EQ(std::vector<GLfloat>(material, material + 4),
              (std::vector<GLfloat>{0.2f, 0.2f, 0.2f, 1.0f}));

    ASSERT_NO_FATAL_FAILURE(Use(kEs1));
    TestLoader::Call<void(GLenum, GLenum, GLfloat)>("glTexEnvf", GLenum{GL_TEXTURE_ENV},
                                                    GLenum{GL_RGB_SCALE}, 2.0f);
    GLfixed fixed = 0;
    TestLoader::Call<void(GLenum, GLenum, GLfixed*)>("glGetTexEnvxv", GLenum{GL_TEXTURE_ENV},
                                                     GLenum{GL_RGB_SCALE}, &fixed);
    EXPECT_EQ(fixed, 0x20000);
    TestLoader::Call<void(GLenum, GLenum, GLfixed*)>("glGetTexEnvxv", GLenum{GL_TEXTURE_ENV},
                                                     GLenum{GL_TEXTURE_ENV_MODE}, &fixed);
    EXPECT_EQ(fixed, GL_MODULATE);
    GLfloat bias = -7;
    TestLoader::Call<void(GLenum, GLenum, GLfloat*)>(
        "glGetTexEnvfv", GLenum{GL_TEXTURE_FILTER_CONTROL}, GLenum{GL_TEXTURE_LOD_BIAS}, &bias);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    const GLfloat equation[4] = {40000.0f, -1.5f, 0.5f, 0.0f};
    TestLoader::Call<void(GLenum, const GLfloat*)>("glClipPlanef", GLenum{GL_CLIP_PLANE0},
                                                   equation);
    GLfixed fixedPlane[4] = {};
    TestLoader::Call<void(GLenum, GLfixed*)>("glGetClipPlanex", GLenum{GL_CLIP_PLANE0}, fixedPlane);
    EXPECT_EQ(fixedPlane[0], 0x7FFFFFFF);
    EXPECT_EQ(fixedPlane[1], -98304);
    EXPECT_EQ(fixedPlane[2], 0x8000);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StateQueriesLoaderTest, TexGenMapsAndSamplePositions) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    const GLfloat plane[4] = {2.5f, -2.5f, 0.49f, 40000.0f};
    TestLoader::Call<void(GLenum, GLenum, const GLfloat*)>("glTexGenfv", GLenum{GL_S},
                                                           GLenum{GL_OBJECT_PLANE}, plane);
    GLint rounded[4] = {};
    TestLoader::Call<void(GLenum, GLenum, GLint*)>("glGetTexGeniv", GLenum{GL_S},
                                                   GLenum{GL_OBJECT_PLANE}, rounded);
    EXPECT_EQ(std::vector<GLint>(rounded, rounded + 4), (std::vector<GLint>{3, -3, 0, 40000}));
    GLint mode = -7;
    TestLoader::Call<void(GLenum, GLenum, GLint*)>("glGetTexGeniv", GLenum{GL_T},
                                                   GLenum{GL_TEXTURE_GEN_MODE}, &mode);
    EXPECT_EQ(mode, GL_EYE_LINEAR);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    TestLoader::Call<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0 + 8});
    TestLoader::Call<void(GLenum, GLenum, GLint*)>("glGetTexGeniv", GLenum{0x1234},
                                                   GLenum{GL_TEXTURE_GEN_MODE}, &mode);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    TestLoader::Call<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0});

    GLfloat order[2] = {-7, -7};
    TestLoader::Call<void(GLenum, GLenum, GLsizei, GLfloat*)>(
        "glGetnMapfvARB", GLenum{GL_MAP1_VERTEX_3}, GLenum{GL_ORDER}, GLsizei{4}, order);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(order[0], 1.0f);
    TestLoader::Call<void(GLenum, GLenum, GLsizei, GLfloat*)>(
        "glGetnMapfvARB", GLenum{GL_MAP1_VERTEX_3}, GLenum{GL_DOMAIN}, GLsizei{7}, order);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    TestLoader::Call<void(GLenum, GLenum, GLsizei, GLfloat*)>(
        "glGetnMapfvARB", GLenum{GL_MAP1_VERTEX_3}, GLenum{GL_DOMAIN}, GLsizei{-1}, order);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    TestLoader::Call<void(GLenum, GLenum, GLsizei, GLfloat*)>("glGetnMapfvARB", GLenum{0x0D99},
                                                              GLenum{GL_ORDER}, GLsizei{4}, order);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    const GLfloat points[6] = {0.7f, -0.7f, 2.0f, 3.0f, 4.0f, 5.0f};
    TestLoader::Call<void(GLenum, GLfloat, GLfloat, GLint, GLint, const GLfloat*)>(
        "glMap1f", GLenum{GL_MAP1_VERTEX_3}, 0.0f, 1.0f, 3, 2, points);
    GLint coefficients[6] = {};
    TestLoader::Call<void(GLenum, GLenum, GLint*)>("glGetMapiv", GLenum{GL_MAP1_VERTEX_3},
                                                   GLenum{GL_COEFF}, coefficients);
    EXPECT_EQ(std::vector<GLint>(coefficients, coefficients + 6),
              (std::vector<GLint>{0, 0, 2, 3, 4, 5}));

    // A single-sample window framebuffer has no sample positions.
    GLfloat position[2] = {-7, -7};
    TestLoader::Call<void(GLenum, GLuint, GLfloat*)>("glGetMultisamplefv",
                                                     GLenum{GL_SAMPLE_POSITION}, 0u, position);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(position[0], -7);
    TestLoader::Call<void(GLenum, GLuint, GLfloat*)>("glGetMultisamplefv", GLenum{0x1234}, 0u,
                                                     position);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
}

TEST_F(StateQueriesLoaderTest, VertexAttributesPointersAndBuffers) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    GLfloat value[4] = {-7, -7, -7, -7};
    TestLoader::Call<void(GLuint, GLenum, GLfloat*)>("glGetVertexAttribfv", 16u,
                                                     GLenum{GL_CURRENT_VERTEX_ATTRIB}, value);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    TestLoader::Call<void(GLuint, GLfloat, GLfloat)>("glVertexAttrib2f", 3u, 5.0f, 6.0f);
    TestLoader::Call<void(GLuint, GLenum, GLfloat*)>("glGetVertexAttribfv", 3u,
                                                     GLenum{GL_CURRENT_VERTEX_ATTRIB}, value);
    EXPECT_EQ(std::vector<GLfloat>(value, value + 4), (std::vector<GLfloat>{5, 6, 0, 1}));
    GLint words[4] = {-7, -7, -7, -7};
    TestLoader::Call<void(GLuint, GLenum, GLint*)>("glGetVertexAttribIiv", 0u,
                                                   GLenum{GL_CURRENT_VERTEX_ATTRIB}, words);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(words[0], -7);
    TestLoader::Call<void(GLuint, GLenum, GLint*)>("glGetVertexAttribiv", 3u,
                                                   GLenum{GL_VERTEX_ATTRIB_ARRAY_ENABLED}, words);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    void* pointer = reinterpret_cast<void*>(0x1);
    TestLoader::Call<void(GLenum, void**)>("glGetPointerv", GLenum{0x1234}, &pointer);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(pointer, reinterpret_cast<void*>(0x1));
    TestLoader::Call<void(GLenum, void**)>("glGetPointerv", GLenum{GL_VERTEX_ARRAY_POINTER},
                                           &pointer);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(pointer, nullptr);

    GLint size = -7;
    TestLoader::Call<void(GLenum, GLenum, GLint*)>(
        "glGetBufferParameteriv", GLenum{GL_ARRAY_BUFFER}, GLenum{GL_BUFFER_SIZE}, &size);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    GLuint buffer = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei{1}, &buffer);
    TestLoader::Call<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
    TestLoader::Call<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_ARRAY_BUFFER}, GLsizeiptr{100}, nullptr, GLenum{GL_STATIC_DRAW});
    TestLoader::Call<void(GLenum, GLenum, GLint*)>(
        "glGetBufferParameteriv", GLenum{GL_ARRAY_BUFFER}, GLenum{GL_BUFFER_SIZE}, &size);
    EXPECT_EQ(size, 100);
    GLint64 wide = -7;
    TestLoader::Call<void(GLenum, GLenum, GLint64*)>(
        "glGetBufferParameteri64v", GLenum{GL_ARRAY_BUFFER}, GLenum{GL_BUFFER_USAGE}, &wide);
    EXPECT_EQ(wide, GL_STATIC_DRAW);
    TestLoader::Call<void(GLenum, GLenum, GLint64*)>(
        "glGetBufferParameteri64v", GLenum{GL_ARRAY_BUFFER}, GLenum{0x1234}, &wide);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(wide, GL_STATIC_DRAW);

    ASSERT_NO_FATAL_FAILURE(Use(kCore));
    TestLoader::Call<void(GLenum, void**)>("glGetPointerv", GLenum{GL_VERTEX_ARRAY_POINTER},
                                           &pointer);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(StateQueriesLoaderTest, ArbProgramLimitsPerKind) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    const auto program = [](GLenum target, GLenum pname) {
        GLint value = -7;
        TestLoader::Call<void(GLenum, GLenum, GLint*)>("glGetProgramivARB", target, pname, &value);
        return value;
    };
    EXPECT_EQ(program(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB), 1447);
    EXPECT_EQ(program(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB), 128);
    EXPECT_EQ(program(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB), 1);
    EXPECT_EQ(program(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB), 300);
    EXPECT_EQ(program(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB), 256);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(program(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_ADDRESS_REGISTERS_ARB), -7);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(program(GL_TEXTURE_2D, GL_PROGRAM_LENGTH_ARB), -7);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    GLfloat parameter[4] = {-7, -7, -7, -7};
    const auto env = [&](GLenum target, GLuint index) {
        TestLoader::Call<void(GLenum, GLuint, GLfloat*)>("glGetProgramEnvParameterfvARB", target,
                                                         index, parameter);
        return Error();
    };
    EXPECT_EQ(env(GL_VERTEX_PROGRAM_ARB, 299), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(parameter[0], 0.0f);
    parameter[0] = -7;
    EXPECT_EQ(env(GL_VERTEX_PROGRAM_ARB, 300), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(env(GL_FRAGMENT_PROGRAM_ARB, 256), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(parameter[0], -7);
}

// The queries over compiled programs: the parsed counts follow the text, the
// native counts the build, the string comes back byte for byte, and the
// parameters as glProgram*Parameter* stored them.
TEST_F(StateQueriesLoaderTest, ArbProgramQueriesReadTheCompiledPrograms) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    const auto program = [](GLenum target, GLenum pname) {
        GLint value = -7;
        TestLoader::Call<void(GLenum, GLenum, GLint*)>("glGetProgramivARB", target, pname, &value);
        return value;
    };
    const auto load = [](GLenum target, GLuint name, const std::string& text) {
        TestLoader::Call<void(GLenum, GLuint)>("glBindProgramARB", target, name);
        TestLoader::Call<void(GLenum, GLenum, GLsizei, const void*)>(
            "glProgramStringARB", target, GLenum{GL_PROGRAM_FORMAT_ASCII_ARB},
            static_cast<GLsizei>(text.size()), static_cast<const void*>(text.data()));
        return TestLoader::Call<GLenum()>("glGetError");
    };
    const std::string vertexText =
        "!!ARBvp1.0\n"
        "TEMP t;\n"
        "PARAM p = program.local[3];\n"
        "MUL t, vertex.position, p;\n"
        "ADD result.position, t, program.env[7];\n"
        "MOV result.color, vertex.color;\n"
        "END\n";
    const std::string fragmentText =
        "!!ARBfp1.0\n"
        "TEMP c;\n"
        "TEX c, fragment.texcoord[0], texture[0], 2D;\n"
        "MUL result.color, c, fragment.color;\n"
        "END\n";
    ASSERT_EQ(load(GL_VERTEX_PROGRAM_ARB, 4, vertexText), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(load(GL_FRAGMENT_PROGRAM_ARB, 5, fragmentText), static_cast<GLenum>(GL_NO_ERROR));

    struct Case {
        GLenum target, pname;
        GLint value;
    };
    const Case parsed[] = {
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, static_cast<GLint>(vertexText.size())},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, 4},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ARB, GL_PROGRAM_FORMAT_ASCII_ARB},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_INSTRUCTIONS_ARB, 3},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_TEMPORARIES_ARB, 1},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_ATTRIBS_ARB, 2},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_ADDRESS_REGISTERS_ARB, 0},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, 0},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, 1},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB, static_cast<GLint>(fragmentText.size())},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, 5},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_INSTRUCTIONS_ARB, 2},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_ALU_INSTRUCTIONS_ARB, 1},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_TEX_INSTRUCTIONS_ARB, 1},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, 1},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_TEMPORARIES_ARB, 1},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_ATTRIBS_ARB, 2},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_TEX_INDIRECTIONS_ARB, 0},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, 0},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, 1},
    };
    for (const Case& c : parsed) {
        EXPECT_EQ(program(c.target, c.pname), c.value) << std::hex << c.target << " " << c.pname;
    }
    // The native counts are the build's: at least what the text uses, within
    // the native limits, and for fragment programs ALU plus texture.
    struct Native {
        GLenum target, pname, limit;
        GLint atLeast;
    };
    const Native natives[] = {
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB,
         GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 3},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_NATIVE_TEMPORARIES_ARB,
         GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB, 1},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_NATIVE_PARAMETERS_ARB,
         GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB, 2},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_NATIVE_ATTRIBS_ARB, GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB,
         2},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB,
         GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 2},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB,
         GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, 1},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_NATIVE_TEMPORARIES_ARB,
         GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB, 1},
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_NATIVE_ATTRIBS_ARB, GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB,
         2},
    };
    for (const Native& n : natives) {
        const GLint value = program(n.target, n.pname);
        EXPECT_GE(value, n.atLeast) << std::hex << n.target << " " << n.pname;
        EXPECT_LE(value, program(n.target, n.limit)) << std::hex << n.target << " " << n.pname;
    }
    EXPECT_EQ(program(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB),
              program(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB) +
                  program(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // The string: exactly its bytes, no NUL after them.
    for (const auto& [target, text] : {std::pair{GLenum{GL_VERTEX_PROGRAM_ARB}, vertexText},
                                       std::pair{GLenum{GL_FRAGMENT_PROGRAM_ARB}, fragmentText}}) {
        std::vector<char> back(text.size() + 8, '#');
        TestLoader::Call<void(GLenum, GLenum, void*)>("glGetProgramStringARB", target,
                                                      GLenum{GL_PROGRAM_STRING_ARB}, back.data());
        EXPECT_EQ(std::string(back.data(), text.size()), text);
        EXPECT_EQ(std::string(back.data() + text.size(), 8), std::string(8, '#'));
    }

    // Environment and local parameters as stored, in float and double, at
    // the last index of each kind; -0.0 keeps its sign.
    const GLfloat stored[4] = {-0.0f, 1.5f, -3e38f, 0.1f};
    TestLoader::Call<void(GLenum, GLuint, const GLfloat*)>(
        "glProgramEnvParameter4fvARB", GLenum{GL_VERTEX_PROGRAM_ARB}, GLuint{299}, stored);
    TestLoader::Call<void(GLenum, GLuint, const GLfloat*)>(
        "glProgramEnvParameter4fvARB", GLenum{GL_FRAGMENT_PROGRAM_ARB}, GLuint{255}, stored);
    TestLoader::Call<void(GLenum, GLuint, const GLfloat*)>(
        "glProgramLocalParameter4fvARB", GLenum{GL_FRAGMENT_PROGRAM_ARB}, GLuint{255}, stored);
    TestLoader::Call<void(GLenum, GLuint, const GLfloat*)>(
        "glProgramLocalParameter4fvARB", GLenum{GL_VERTEX_PROGRAM_ARB}, GLuint{3}, stored);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    struct Read {
        const char* floats;
        const char* doubles;
        GLenum target;
        GLuint index;
    };
    for (const Read& r : {Read{"glGetProgramEnvParameterfvARB", "glGetProgramEnvParameterdvARB",
                               GL_VERTEX_PROGRAM_ARB, 299},
                          Read{"glGetProgramEnvParameterfvARB", "glGetProgramEnvParameterdvARB",
                               GL_FRAGMENT_PROGRAM_ARB, 255},
                          Read{"glGetProgramLocalParameterfvARB", "glGetProgramLocalParameterdvARB",
                               GL_FRAGMENT_PROGRAM_ARB, 255},
                          Read{"glGetProgramLocalParameterfvARB", "glGetProgramLocalParameterdvARB",
                               GL_VERTEX_PROGRAM_ARB, 3}}) {
        SCOPED_TRACE(std::string(r.floats) + " " + std::to_string(r.index));
        GLfloat f[5] = {7, 7, 7, 7, 7};
        GLdouble d[5] = {7, 7, 7, 7, 7};
        TestLoader::Call<void(GLenum, GLuint, GLfloat*)>(r.floats, r.target, r.index, f);
        TestLoader::Call<void(GLenum, GLuint, GLdouble*)>(r.doubles, r.target, r.index, d);
        EXPECT_EQ(std::memcmp(f, stored, sizeof stored), 0);
        for (int i = 0; i < 4; ++i) {
            const double widened = stored[i];
            EXPECT_EQ(std::memcmp(&d[i], &widened, sizeof widened), 0) << i;
        }
        EXPECT_EQ(f[4], 7.0f);
        EXPECT_EQ(d[4], 7.0);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Errors write nothing: names of the other kind, targets, pnames, and
    // every query between glBegin and glEnd.
    const Case refused[] = {
        {GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, GL_INVALID_ENUM},
        {GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB, GL_INVALID_ENUM},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_ALU_INSTRUCTIONS_ARB, GL_INVALID_ENUM},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, GL_INVALID_ENUM},
        {GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB, GL_INVALID_ENUM},
        {GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_STRING_ARB, GL_INVALID_ENUM},
        {GL_TEXTURE_2D, GL_PROGRAM_LENGTH_ARB, GL_INVALID_ENUM},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(program(c.target, c.pname), -7) << std::hex << c.target << " " << c.pname;
        EXPECT_EQ(Error(), static_cast<GLenum>(c.value)) << std::hex << c.pname;
    }
    std::vector<char> back(8, '#');
    TestLoader::Call<void(GLenum, GLenum, void*)>("glGetProgramStringARB", GLenum{GL_TEXTURE_2D},
                                                  GLenum{GL_PROGRAM_STRING_ARB}, back.data());
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    TestLoader::Call<void(GLenum)>("glBegin", GLenum{GL_POINTS});
    EXPECT_EQ(program(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_LENGTH_ARB), -7);
    TestLoader::Call<void(GLenum, GLenum, void*)>("glGetProgramStringARB",
                                                  GLenum{GL_VERTEX_PROGRAM_ARB},
                                                  GLenum{GL_PROGRAM_STRING_ARB}, back.data());
    GLfloat f[4] = {7, 7, 7, 7};
    TestLoader::Call<void(GLenum, GLuint, GLfloat*)>("glGetProgramEnvParameterfvARB",
                                                     GLenum{GL_VERTEX_PROGRAM_ARB}, GLuint{0}, f);
    TestLoader::Call<void()>("glEnd");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(back, std::vector<char>(8, '#'));
    EXPECT_EQ(f[0], 7.0f);
}

TEST_F(StateQueriesLoaderTest, StippleAndPixelMapReadBack) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    GLubyte pattern[128];
    for (int i = 0; i < 128; ++i) pattern[i] = static_cast<GLubyte>(i * 37 + 1);
    TestLoader::Call<void(const GLubyte*)>("glPolygonStipple", pattern);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const auto stipple = [](GLsizei bufSize, GLubyte* out) {
        TestLoader::Call<void(GLsizei, GLubyte*)>("glGetnPolygonStippleARB", bufSize, out);
        return TestLoader::Call<GLenum()>("glGetError");
    };
    std::vector<GLubyte> out(256, 0xEE);
    EXPECT_EQ(stipple(127, out.data()), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(out, std::vector<GLubyte>(256, 0xEE));
    EXPECT_EQ(stipple(-1, out.data()), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(stipple(128, out.data()), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(std::vector<GLubyte>(out.begin(), out.begin() + 128),
              std::vector<GLubyte>(pattern, pattern + 128));
    EXPECT_EQ(out[128], 0xEE);

    // Into a pack buffer: the pointer is an offset; the bound is the buffer's.
    GLuint buffer = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei{1}, &buffer);
    TestLoader::Call<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_PACK_BUFFER}, buffer);
    TestLoader::Call<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_PIXEL_PACK_BUFFER}, GLsizeiptr{130}, nullptr,
        GLenum{GL_STREAM_READ});
    EXPECT_EQ(stipple(kUnboundedStipple, reinterpret_cast<GLubyte*>(2)),
              static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(stipple(kUnboundedStipple, reinterpret_cast<GLubyte*>(3)),
              static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(stipple(kUnboundedStipple, reinterpret_cast<GLubyte*>(~uintptr_t{0} - 4)),
              static_cast<GLenum>(GL_INVALID_OPERATION));
    std::vector<GLubyte> stored(128, 0);
    TestLoader::Call<void(GLenum, GLintptr, GLsizeiptr, void*)>(
        "glGetBufferSubData", GLenum{GL_PIXEL_PACK_BUFFER}, GLintptr{2}, GLsizeiptr{128},
        stored.data());
    EXPECT_EQ(stored, std::vector<GLubyte>(pattern, pattern + 128));
    GLushort shortValue = 7;
    TestLoader::Call<void(GLenum, GLushort*)>("glGetPixelMapusv", GLenum{GL_PIXEL_MAP_R_TO_R},
                                              reinterpret_cast<GLushort*>(1));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    TestLoader::Call<void(GLenum, GLushort*)>("glGetPixelMapusv", GLenum{GL_PIXEL_MAP_R_TO_R},
                                              reinterpret_cast<GLushort*>(2));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    TestLoader::Call<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_PACK_BUFFER}, 0u);

    // The maps hold their one initial entry.
    GLfloat value = -7;
    TestLoader::Call<void(GLenum, GLsizei, GLfloat*)>(
        "glGetnPixelMapfvARB", GLenum{GL_PIXEL_MAP_I_TO_I}, GLsizei{3}, &value);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(value, -7);
    TestLoader::Call<void(GLenum, GLsizei, GLfloat*)>(
        "glGetnPixelMapfvARB", GLenum{GL_PIXEL_MAP_I_TO_I}, GLsizei{4}, &value);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(value, 0.0f);
    TestLoader::Call<void(GLenum, GLushort*)>("glGetPixelMapusv", GLenum{0x0C7A}, &shortValue);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(Integer(GL_PIXEL_MAP_R_TO_R_SIZE), 1);
}

// The stipple under skips and LSB_FIRST: each destination row starts
// (skip rows + r) x 4 bytes in and spans 5 bytes (3 skipped pixels), bits
// outside the pattern keep their values, and the robust bound counts every
// byte from the caller's pointer.
TEST_F(StateQueriesLoaderTest, StippleReadBackUnderSkipsAndLsbFirst) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    GLubyte pattern[128];
    for (int i = 0; i < 128; ++i) pattern[i] = static_cast<GLubyte>(i * 73 + 5);
    TestLoader::Call<void(const GLubyte*)>("glPolygonStipple", pattern);
    const auto store = [](GLenum pname, GLint value) {
        TestLoader::Call<void(GLenum, GLint)>("glPixelStorei", pname, value);
    };
    store(GL_PACK_SKIP_PIXELS, 3);
    store(GL_PACK_SKIP_ROWS, 2);
    store(GL_PACK_LSB_FIRST, 1);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // The expected image: source bits most significant first, destination
    // bits least significant first.
    constexpr size_t kSpan = (2 + 31) * 4 + 5;
    std::vector<GLubyte> expected(kSpan + 16, 0xEE);
    for (int r = 0; r < 32; ++r) {
        for (int x = 0; x < 32; ++x) {
            const bool on = (pattern[r * 4 + x / 8] >> (7 - x % 8) & 1) != 0;
            const int p = 3 + x;
            GLubyte& byte = expected[(2 + r) * 4 + p / 8];
            const auto bit = static_cast<GLubyte>(1u << (p % 8));
            byte = on ? static_cast<GLubyte>(byte | bit) : static_cast<GLubyte>(byte & ~bit);
        }
    }
    const auto stipple = [](GLsizei bufSize, GLubyte* out) {
        TestLoader::Call<void(GLsizei, GLubyte*)>("glGetnPolygonStippleARB", bufSize, out);
        return TestLoader::Call<GLenum()>("glGetError");
    };
    std::vector<GLubyte> out(kSpan + 16, 0xEE);
    EXPECT_EQ(stipple(static_cast<GLsizei>(kSpan - 1), out.data()),
              static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(out, std::vector<GLubyte>(kSpan + 16, 0xEE));
    EXPECT_EQ(stipple(static_cast<GLsizei>(kSpan), out.data()), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(out, expected);

    // Into a pack buffer: the span must fit after the offset.
    GLuint buffer = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei{1}, &buffer);
    TestLoader::Call<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_PACK_BUFFER}, buffer);
    std::vector<GLubyte> initial(kSpan + 5, 0xEE);
    TestLoader::Call<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_PIXEL_PACK_BUFFER}, static_cast<GLsizeiptr>(initial.size()),
        initial.data(), GLenum{GL_STREAM_READ});
    for (const uintptr_t offset : {uintptr_t{6}, ~uintptr_t{0} - kSpan + 2, ~uintptr_t{0}}) {
        EXPECT_EQ(stipple(0x7FFFFFFF, reinterpret_cast<GLubyte*>(offset)),
                  static_cast<GLenum>(GL_INVALID_OPERATION))
            << offset;
    }
    EXPECT_EQ(stipple(0x7FFFFFFF, reinterpret_cast<GLubyte*>(5)), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<GLubyte> stored(kSpan, 0);
    TestLoader::Call<void(GLenum, GLintptr, GLsizeiptr, void*)>(
        "glGetBufferSubData", GLenum{GL_PIXEL_PACK_BUFFER}, GLintptr{5},
        static_cast<GLsizeiptr>(kSpan), stored.data());
    EXPECT_EQ(stored, std::vector<GLubyte>(expected.begin(), expected.begin() + kSpan));
    TestLoader::Call<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_PACK_BUFFER}, 0u);
}

// The maps as glPixelMap stored them, in each element type: integers
// converted or cut to 16 bits, floats clamped and scaled with ties to even.
TEST_F(StateQueriesLoaderTest, PixelMapsReadBackTheirEntries) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    const GLfloat reals[5] = {0.5f, 1.5f, -1.0f, std::nanf(""), 1.0f};
    TestLoader::Call<void(GLenum, GLsizei, const GLfloat*)>(
        "glPixelMapfv", GLenum{GL_PIXEL_MAP_R_TO_R}, GLsizei{5}, reals);
    const GLuint integers[2] = {7, 0x10005};
    TestLoader::Call<void(GLenum, GLsizei, const GLuint*)>(
        "glPixelMapuiv", GLenum{GL_PIXEL_MAP_I_TO_I}, GLsizei{2}, integers);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Integer(GL_PIXEL_MAP_R_TO_R_SIZE), 5);
    EXPECT_EQ(Integer(GL_PIXEL_MAP_I_TO_I_SIZE), 2);

    std::vector<GLushort> shorts(6, 0xEEEE);
    TestLoader::Call<void(GLenum, GLushort*)>("glGetPixelMapusv", GLenum{GL_PIXEL_MAP_R_TO_R},
                                              shorts.data());
    EXPECT_EQ(shorts, (std::vector<GLushort>{32768, 65535, 0, 65535, 65535, 0xEEEE}));
    std::vector<GLuint> uints(6, 0xEEEEEEEE);
    TestLoader::Call<void(GLenum, GLuint*)>("glGetPixelMapuiv", GLenum{GL_PIXEL_MAP_R_TO_R},
                                            uints.data());
    // 0.5 x (2^32 - 1) = 2147483647.5 rounds to the even 2147483648.
    EXPECT_EQ(uints, (std::vector<GLuint>{2147483648u, 4294967295u, 0, 4294967295u, 4294967295u,
                                          0xEEEEEEEE}));
    std::vector<GLfloat> floats(6, -7.0f);
    TestLoader::Call<void(GLenum, GLfloat*)>("glGetPixelMapfv", GLenum{GL_PIXEL_MAP_R_TO_R},
                                             floats.data());
    EXPECT_EQ(floats[0], 0.5f);
    EXPECT_EQ(floats[2], -1.0f);
    EXPECT_TRUE(std::isnan(floats[3]));
    EXPECT_EQ(floats[5], -7.0f);

    TestLoader::Call<void(GLenum, GLfloat*)>("glGetPixelMapfv", GLenum{GL_PIXEL_MAP_I_TO_I},
                                             floats.data());
    EXPECT_EQ(floats[0], 7.0f);
    EXPECT_EQ(floats[1], 65541.0f);
    TestLoader::Call<void(GLenum, GLushort*)>("glGetPixelMapusv", GLenum{GL_PIXEL_MAP_I_TO_I},
                                              shorts.data());
    EXPECT_EQ(shorts[0], 7);
    EXPECT_EQ(shorts[1], 5);
    TestLoader::Call<void(GLenum, GLuint*)>("glGetPixelMapuiv", GLenum{GL_PIXEL_MAP_I_TO_I},
                                            uints.data());
    EXPECT_EQ(uints[1], 0x10005u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // The robust bound: count x element size bytes.
    shorts.assign(6, 0xEEEE);
    TestLoader::Call<void(GLenum, GLsizei, GLushort*)>(
        "glGetnPixelMapusvARB", GLenum{GL_PIXEL_MAP_R_TO_R}, GLsizei{9}, shorts.data());
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(shorts[0], 0xEEEE);
    TestLoader::Call<void(GLenum, GLsizei, GLushort*)>(
        "glGetnPixelMapusvARB", GLenum{GL_PIXEL_MAP_R_TO_R}, GLsizei{10}, shorts.data());
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(shorts[0], 32768);

    // Into a pack buffer, at the end of the buffer and one element past it.
    GLuint buffer = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei{1}, &buffer);
    TestLoader::Call<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_PACK_BUFFER}, buffer);
    TestLoader::Call<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_PIXEL_PACK_BUFFER}, GLsizeiptr{24}, nullptr,
        GLenum{GL_STREAM_READ});
    const auto intoBuffer = [](uintptr_t offset) {
        TestLoader::Call<void(GLenum, GLuint*)>("glGetPixelMapuiv", GLenum{GL_PIXEL_MAP_R_TO_R},
                                                reinterpret_cast<GLuint*>(offset));
        return TestLoader::Call<GLenum()>("glGetError");
    };
    EXPECT_EQ(intoBuffer(8), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(intoBuffer(6), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(intoBuffer(~uintptr_t{0} - 3), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(intoBuffer(4), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<GLuint> stored(5, 0);
    TestLoader::Call<void(GLenum, GLintptr, GLsizeiptr, void*)>(
        "glGetBufferSubData", GLenum{GL_PIXEL_PACK_BUFFER}, GLintptr{4}, GLsizeiptr{20},
        stored.data());
    EXPECT_EQ(stored, (std::vector<GLuint>{2147483648u, 4294967295u, 0, 4294967295u, 4294967295u}));
    TestLoader::Call<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_PACK_BUFFER}, 0u);

    // An empty map writes and raises nothing, even with no room at all.
    TestLoader::Call<void(GLenum, GLsizei, const GLfloat*)>(
        "glPixelMapfv", GLenum{GL_PIXEL_MAP_G_TO_G}, GLsizei{0}, reals);
    TestLoader::Call<void(GLenum, GLsizei, GLfloat*)>(
        "glGetnPixelMapfvARB", GLenum{GL_PIXEL_MAP_G_TO_G}, GLsizei{0}, floats.data());
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Integer(GL_PIXEL_MAP_G_TO_G_SIZE), 0);
}

// A stored parameter and GL's conversion of it into each form: enums are
// never scaled; integers become floats, and fixed point by a 16-bit shift;
// reals round half away from zero (integer form), truncate (unsigned form)
// or scale by 65536 (fixed form), each saturating as GL's rules say.
enum class Stored { kEnum, kInteger, kReal };

struct ParameterCase {
    GLenum pname;
    Stored stored;
    std::vector<double> values;
    const char* extension;  // the name that admits the pname, or null
};

GLfloat AsFloatForm(Stored, double v) {
    return static_cast<GLfloat>(v);
}
GLint AsIntForm(Stored stored, double v) {
    return stored == Stored::kReal ? static_cast<GLint>(std::round(v)) : static_cast<GLint>(v);
}
GLuint AsUintForm(Stored, double v) {
    return static_cast<GLuint>(static_cast<uint64_t>(static_cast<int64_t>(std::trunc(v))));
}
GLfixed AsFixedForm(Stored stored, double v) {
    if (stored == Stored::kEnum) return static_cast<GLfixed>(v);
    const double limit = stored == Stored::kReal ? 32767.65535 : 32767.0;
    if (v > limit) return 0x7FFFFFFF;
    if (v < -limit) return -0x7FFFFFFF;
    return static_cast<GLfixed>(std::trunc(v * 65536.0));
}

bool Advertises(const std::string& extensions, const char* name) {
    return extensions.find(std::string(name) + " ") != std::string::npos;
}

// Every texture parameter name in every form the context kind's tables offer,
// on a defined GL_RGBA texture with its defaults and a few set values; the
// conditional names answer GL_INVALID_ENUM where their condition fails.
TEST_F(StateQueriesLoaderTest, TextureParametersInEveryFormAndContextKind) {
    constexpr double kDecode = GL_DECODE_EXT;
    for (const Kind* kind : {&kCompat, &kCore, &kEs1, &kEs2, &kEs3}) {
        SCOPED_TRACE(kind->what);
        ASSERT_NO_FATAL_FAILURE(Use(*kind));
        const std::string extensions = Extensions(*kind);
        const bool legacy = kind != &kCore;
        GLuint name = 0;
        TestLoader::Call<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &name);
        TestLoader::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, name);
        TestLoader::Call<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                              const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0},
                                            GLint{GL_RGBA}, GLsizei{4}, GLsizei{4}, GLint{0},
                                            GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, nullptr);
        if (kind->desktop) {
            TestLoader::Call<void(GLenum, GLenum, GLfloat)>(
                "glTexParameterf", GLenum{GL_TEXTURE_2D}, GLenum{GL_TEXTURE_LOD_BIAS}, -2.5f);
        }
        if (kind != &kEs1 && kind != &kEs2) {
            TestLoader::Call<void(GLenum, GLenum, GLfloat)>(
                "glTexParameterf", GLenum{GL_TEXTURE_2D}, GLenum{GL_TEXTURE_MIN_LOD}, 2.5f);
            TestLoader::Call<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                                          GLenum{GL_TEXTURE_MAX_LEVEL}, 40000);
        }
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        const bool lodSet = kind != &kEs1 && kind != &kEs2;
        const std::vector<ParameterCase> cases = {
            {GL_TEXTURE_BORDER_COLOR, Stored::kReal, {0, 0, 0, 0}, nullptr},
            {GL_TEXTURE_MAG_FILTER, Stored::kEnum, {GL_LINEAR}, nullptr},
            {GL_TEXTURE_MIN_FILTER, Stored::kEnum, {GL_NEAREST_MIPMAP_LINEAR}, nullptr},
            {GL_TEXTURE_WRAP_S, Stored::kEnum, {GL_REPEAT}, nullptr},
            {GL_TEXTURE_WRAP_T, Stored::kEnum, {GL_REPEAT}, nullptr},
            {GL_TEXTURE_WRAP_R, Stored::kEnum, {GL_REPEAT}, nullptr},
            {GL_TEXTURE_PRIORITY, Stored::kReal, {1.0}, legacy ? nullptr : "-"},
            {GL_TEXTURE_RESIDENT, Stored::kInteger, {1}, nullptr},
            {GL_TEXTURE_MIN_LOD, Stored::kReal, {lodSet ? 2.5 : -1000.0}, nullptr},
            {GL_TEXTURE_MAX_LOD, Stored::kReal, {1000.0}, nullptr},
            {GL_TEXTURE_BASE_LEVEL, Stored::kInteger, {0}, nullptr},
            {GL_TEXTURE_MAX_LEVEL, Stored::kInteger, {lodSet ? 40000.0 : 1000.0}, nullptr},
            {GL_GENERATE_MIPMAP, Stored::kInteger, {0}, legacy ? nullptr : "-"},
            {GL_TEXTURE_IMMUTABLE_LEVELS, Stored::kInteger, {0}, nullptr},
            {0x83FF, Stored::kEnum, {0}, "GL_QUELT_map_texture"},
            {GL_TEXTURE_MAX_ANISOTROPY_EXT, Stored::kReal, {1.0}, nullptr},
            {GL_TEXTURE_LOD_BIAS, Stored::kReal, {kind->desktop ? -2.5 : 0.0}, nullptr},
            {GL_TEXTURE_COMPARE_MODE, Stored::kEnum, {GL_NONE}, nullptr},
            {GL_TEXTURE_COMPARE_FUNC, Stored::kEnum, {GL_LEQUAL}, nullptr},
            {GL_TEXTURE_SRGB_DECODE_EXT, Stored::kEnum, {kDecode}, nullptr},
            {0x8B9D, Stored::kInteger, {0, 0, 0, 0}, kind == &kEs1 ? nullptr : "-"},
            {0x8D68, Stored::kInteger, {1}, "GL_OES_EGL_image_external"},
            {GL_TEXTURE_SWIZZLE_R, Stored::kEnum, {GL_RED}, nullptr},
            {GL_TEXTURE_SWIZZLE_G, Stored::kEnum, {GL_GREEN}, nullptr},
            {GL_TEXTURE_SWIZZLE_B, Stored::kEnum, {GL_BLUE}, nullptr},
            {GL_TEXTURE_SWIZZLE_A, Stored::kEnum, {GL_ALPHA}, nullptr},
            {GL_TEXTURE_SWIZZLE_RGBA,
             Stored::kEnum,
             {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA},
             nullptr},
            {GL_IMAGE_FORMAT_COMPATIBILITY_TYPE,
             Stored::kEnum,
             {GL_IMAGE_FORMAT_COMPATIBILITY_BY_SIZE},
             "GL_ARB_shader_image_load_store"},
            {GL_TEXTURE_IMMUTABLE_FORMAT, Stored::kInteger, {0}, nullptr},
            // The driver's own name: the bits of the format record.
            {0x80000000, Stored::kInteger, {32, 8, 8, 8, 0, 8, 0, 0, 0}, nullptr},
            {0x1234, Stored::kInteger, {}, "-"},
        };
        for (const ParameterCase& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.pname);
            const bool admitted = c.extension == nullptr || (std::string(c.extension) != "-" &&
                                                             Advertises(extensions, c.extension));
            const GLenum expected = admitted ? GL_NO_ERROR : GL_INVALID_ENUM;
            const size_t n = admitted ? c.values.size() : 0;
            std::vector<GLfloat> f(12, -7.0f);
            TestLoader::Call<void(GLenum, GLenum, GLfloat*)>(
                "glGetTexParameterfv", GLenum{GL_TEXTURE_2D}, c.pname, f.data());
            EXPECT_EQ(Error(), expected);
            std::vector<GLint> i(12, -7);
            TestLoader::Call<void(GLenum, GLenum, GLint*)>(
                "glGetTexParameteriv", GLenum{GL_TEXTURE_2D}, c.pname, i.data());
            EXPECT_EQ(Error(), expected);
            std::vector<GLfloat> wantF(12, -7.0f);
            std::vector<GLint> wantI(12, -7);
            for (size_t k = 0; k < n; ++k) {
                wantF[k] = AsFloatForm(c.stored, c.values[k]);
                wantI[k] = AsIntForm(c.stored, c.values[k]);
            }
            EXPECT_EQ(f, wantF);
            EXPECT_EQ(i, wantI);
            if (kind->desktop) {
                std::vector<GLint> ii(12, -7);
                std::vector<GLuint> ui(12, 0xEEEEEEEE), wantUi(12, 0xEEEEEEEE);
                TestLoader::Call<void(GLenum, GLenum, GLint*)>(
                    "glGetTexParameterIiv", GLenum{GL_TEXTURE_2D}, c.pname, ii.data());
                EXPECT_EQ(Error(), expected);
                TestLoader::Call<void(GLenum, GLenum, GLuint*)>(
                    "glGetTexParameterIuiv", GLenum{GL_TEXTURE_2D}, c.pname, ui.data());
                EXPECT_EQ(Error(), expected);
                for (size_t k = 0; k < n; ++k) wantUi[k] = AsUintForm(c.stored, c.values[k]);
                // The integer forms write 0 for the image compatibility
                // type when its condition fails.
                std::vector<GLint> wantIi = wantI;
                if (!admitted && c.pname == GL_IMAGE_FORMAT_COMPATIBILITY_TYPE) {
                    wantIi[0] = 0;
                    wantUi[0] = 0;
                }
                EXPECT_EQ(ii, wantIi);
                EXPECT_EQ(ui, wantUi);
            }
            // The fixed-point getter: both names in ES 1, the OES name in
            // ES 2 and 3, none in desktop contexts.
            if (!kind->desktop) {
                std::vector<const char*> names = {"glGetTexParameterxvOES"};
                if (kind->es1) names.push_back("glGetTexParameterxv");
                for (const char* name : names) {
                    SCOPED_TRACE(name);
                    std::vector<GLfixed> x(12, -7), wantX(12, -7);
                    TestLoader::Call<void(GLenum, GLenum, GLfixed*)>(name, GLenum{GL_TEXTURE_2D},
                                                                     c.pname, x.data());
                    EXPECT_EQ(Error(), expected);
                    for (size_t k = 0; k < n; ++k) wantX[k] = AsFixedForm(c.stored, c.values[k]);
                    EXPECT_EQ(x, wantX);
                }
            }
        }
        // The targets the getters refuse, whatever the name.
        for (const GLenum target : {GLenum{GL_TEXTURE_2D_MULTISAMPLE}, GLenum{GL_TEXTURE_BUFFER},
                                    GLenum{GL_TEXTURE_CUBE_MAP_POSITIVE_X}}) {
            GLint value = -7;
            TestLoader::Call<void(GLenum, GLenum, GLint*)>("glGetTexParameteriv", target,
                                                           GLenum{GL_TEXTURE_MIN_FILTER}, &value);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM)) << std::hex << target;
            EXPECT_EQ(value, -7);
        }
    }
}

// Every sampler parameter name in each form, on the kinds whose tables hold
// sampler objects; names of textures only, and names that are no sampler,
// are refused without writing.
TEST_F(StateQueriesLoaderTest, SamplerParametersInEveryFormAndContextKind) {
    for (const Kind* kind : {&kCompat, &kCore, &kEs3}) {
        SCOPED_TRACE(kind->what);
        ASSERT_NO_FATAL_FAILURE(Use(*kind));
        GLuint sampler = 0;
        TestLoader::Call<void(GLsizei, GLuint*)>("glGenSamplers", GLsizei{1}, &sampler);
        TestLoader::Call<void(GLuint, GLenum, GLfloat)>("glSamplerParameterf", sampler,
                                                        GLenum{GL_TEXTURE_MAX_LOD}, -2.5f);
        TestLoader::Call<void(GLuint, GLenum, GLint)>(
            "glSamplerParameteri", sampler, GLenum{GL_TEXTURE_WRAP_T}, GLint{GL_MIRRORED_REPEAT});
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        const std::vector<ParameterCase> cases = {
            {GL_TEXTURE_BORDER_COLOR, Stored::kReal, {0, 0, 0, 0}, nullptr},
            {GL_TEXTURE_MAG_FILTER, Stored::kEnum, {GL_LINEAR}, nullptr},
            {GL_TEXTURE_MIN_FILTER, Stored::kEnum, {GL_NEAREST_MIPMAP_LINEAR}, nullptr},
            {GL_TEXTURE_WRAP_S, Stored::kEnum, {GL_REPEAT}, nullptr},
            {GL_TEXTURE_WRAP_T, Stored::kEnum, {GL_MIRRORED_REPEAT}, nullptr},
            {GL_TEXTURE_WRAP_R, Stored::kEnum, {GL_REPEAT}, nullptr},
            {GL_TEXTURE_MIN_LOD, Stored::kReal, {-1000.0}, nullptr},
            {GL_TEXTURE_MAX_LOD, Stored::kReal, {-2.5}, nullptr},
            {GL_TEXTURE_LOD_BIAS, Stored::kReal, {0.0}, nullptr},
            {GL_TEXTURE_MAX_ANISOTROPY_EXT, Stored::kReal, {1.0}, nullptr},
            {GL_TEXTURE_COMPARE_MODE, Stored::kEnum, {GL_NONE}, nullptr},
            {GL_TEXTURE_COMPARE_FUNC, Stored::kEnum, {GL_LEQUAL}, nullptr},
            {GL_TEXTURE_SRGB_DECODE_EXT, Stored::kEnum, {GL_DECODE_EXT}, nullptr},
            {GL_TEXTURE_PRIORITY, Stored::kReal, {}, "-"},
            {GL_TEXTURE_SWIZZLE_R, Stored::kEnum, {}, "-"},
            {GL_TEXTURE_IMMUTABLE_FORMAT, Stored::kEnum, {}, "-"},
        };
        for (const ParameterCase& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.pname);
            const bool admitted = c.extension == nullptr;
            const GLenum expected = admitted ? GL_NO_ERROR : GL_INVALID_ENUM;
            const size_t n = admitted ? c.values.size() : 0;
            std::vector<GLfloat> f(6, -7.0f), wantF(6, -7.0f);
            std::vector<GLint> i(6, -7), wantI(6, -7);
            TestLoader::Call<void(GLuint, GLenum, GLfloat*)>("glGetSamplerParameterfv", sampler,
                                                             c.pname, f.data());
            EXPECT_EQ(Error(), expected);
            TestLoader::Call<void(GLuint, GLenum, GLint*)>("glGetSamplerParameteriv", sampler,
                                                           c.pname, i.data());
            EXPECT_EQ(Error(), expected);
            for (size_t k = 0; k < n; ++k) {
                wantF[k] = AsFloatForm(c.stored, c.values[k]);
                wantI[k] = AsIntForm(c.stored, c.values[k]);
            }
            EXPECT_EQ(f, wantF);
            EXPECT_EQ(i, wantI);
            if (kind->desktop) {
                std::vector<GLint> ii(6, -7);
                std::vector<GLuint> ui(6, 0xEEEEEEEE), wantUi(6, 0xEEEEEEEE);
                TestLoader::Call<void(GLuint, GLenum, GLint*)>("glGetSamplerParameterIiv", sampler,
                                                               c.pname, ii.data());
                EXPECT_EQ(Error(), expected);
                TestLoader::Call<void(GLuint, GLenum, GLuint*)>("glGetSamplerParameterIuiv",
                                                                sampler, c.pname, ui.data());
                EXPECT_EQ(Error(), expected);
                for (size_t k = 0; k < n; ++k) wantUi[k] = AsUintForm(c.stored, c.values[k]);
                EXPECT_EQ(ii, wantI);
                EXPECT_EQ(ui, wantUi);
            }
        }
        for (const GLuint unknown : {0u, sampler + 100}) {
            GLint value = -7;
            TestLoader::Call<void(GLuint, GLenum, GLint*)>("glGetSamplerParameteriv", unknown,
                                                           GLenum{GL_TEXTURE_MIN_FILTER}, &value);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << unknown;
            EXPECT_EQ(value, -7);
        }
    }
}

// Level parameters of defined and undefined levels in both forms: a
// bordered level answers its border and sizes that include it.
TEST_F(StateQueriesLoaderTest, TextureLevelParametersOfDefinedLevels) {
    struct Case {
        GLenum pname;
        GLint value;  // GL_INVALID_OPERATION's code: that error
    };
    constexpr GLint kRefused = GL_INVALID_OPERATION;
    const GLint unorm = GL_UNSIGNED_NORMALIZED;
    const std::vector<Case> colour = {
        {GL_TEXTURE_WIDTH, 18},
        {GL_TEXTURE_HEIGHT, 10},
        {GL_TEXTURE_DEPTH, 1},
        {GL_TEXTURE_INTERNAL_FORMAT, GL_RGBA8},
        {GL_TEXTURE_BORDER, 1},
        {GL_TEXTURE_RED_SIZE, 8},
        {GL_TEXTURE_GREEN_SIZE, 8},
        {GL_TEXTURE_BLUE_SIZE, 8},
        {GL_TEXTURE_ALPHA_SIZE, 8},
        {GL_TEXTURE_LUMINANCE_SIZE, 0},
        {GL_TEXTURE_INTENSITY_SIZE, 0},
        {GL_TEXTURE_DEPTH_SIZE, 0},
        {GL_TEXTURE_SHARED_SIZE, 0},
        {GL_TEXTURE_STENCIL_SIZE, 0},
        {GL_TEXTURE_RED_TYPE, unorm},
        {GL_TEXTURE_GREEN_TYPE, unorm},
        {GL_TEXTURE_BLUE_TYPE, unorm},
        {GL_TEXTURE_ALPHA_TYPE, unorm},
        {GL_TEXTURE_LUMINANCE_TYPE, 0},
        {GL_TEXTURE_INTENSITY_TYPE, 0},
        {GL_TEXTURE_DEPTH_TYPE, 0},
        {GL_TEXTURE_COMPRESSED, 0},
        {GL_TEXTURE_SAMPLES, 0},
        {GL_TEXTURE_FIXED_SAMPLE_LOCATIONS, 1},
        {GL_TEXTURE_INDEX_SIZE_EXT, 0},
        {GL_TEXTURE_BUFFER_DATA_STORE_BINDING, 0},
        {GL_TEXTURE_BUFFER_OFFSET, 0},
        {GL_TEXTURE_BUFFER_SIZE, 0},
        {GL_TEXTURE_COMPRESSED_IMAGE_SIZE, kRefused},
    };
    const auto check = [](GLenum target, GLint level, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << target << " " << c.pname);
            GLint i = -7;
            GLfloat f = -7.0f;
            TestLoader::Call<void(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv",
                                                                  target, level, c.pname, &i);
            const GLenum error = TestLoader::Call<GLenum()>("glGetError");
            TestLoader::Call<void(GLenum, GLint, GLenum, GLfloat*)>("glGetTexLevelParameterfv",
                                                                    target, level, c.pname, &f);
            EXPECT_EQ(TestLoader::Call<GLenum()>("glGetError"), error);
            if (c.value == kRefused) {
                EXPECT_EQ(error, static_cast<GLenum>(GL_INVALID_OPERATION));
                EXPECT_EQ(i, -7);
                EXPECT_EQ(f, -7.0f);
                continue;
            }
            EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(i, c.value);
            EXPECT_EQ(f, static_cast<GLfloat>(c.value));
        }
    };
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    TestLoader::Call<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                          const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0},
                                        GLint{GL_RGBA8}, GLsizei{18}, GLsizei{10}, GLint{1},
                                        GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, nullptr);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    check(GL_TEXTURE_2D, 0, colour);
    check(GL_TEXTURE_2D, 1,
          {{GL_TEXTURE_WIDTH, 0}, {GL_TEXTURE_BORDER, 0}, {GL_TEXTURE_INTERNAL_FORMAT, 0}});

    // A depth-stencil level of a core context.
    ASSERT_NO_FATAL_FAILURE(Use(kCore));
    GLuint name = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &name);
    TestLoader::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, name);
    TestLoader::Call<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                          const void*)>(
        "glTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, GLint{GL_DEPTH24_STENCIL8}, GLsizei{8},
        GLsizei{4}, GLint{0}, GLenum{GL_DEPTH_STENCIL}, GLenum{GL_UNSIGNED_INT_24_8}, nullptr);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    check(GL_TEXTURE_2D, 0,
          {{GL_TEXTURE_WIDTH, 8},
           {GL_TEXTURE_HEIGHT, 4},
           {GL_TEXTURE_INTERNAL_FORMAT, GL_DEPTH24_STENCIL8},
           {GL_TEXTURE_DEPTH_SIZE, 24},
           {GL_TEXTURE_STENCIL_SIZE, 8},
           {GL_TEXTURE_DEPTH_TYPE, unorm},
           {GL_TEXTURE_RED_SIZE, 0},
           {GL_TEXTURE_RED_TYPE, 0}});
    // A core context has no texture borders: their query is an unknown name.
    GLint border = -7;
    TestLoader::Call<void(GLenum, GLint, GLenum, GLint*)>(
        "glGetTexLevelParameteriv", GLenum{GL_TEXTURE_2D}, GLint{0}, GLenum{GL_TEXTURE_BORDER},
        &border);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(border, -7);
}

// Every internal-format name for GL_RGBA8 on GL_TEXTURE_2D in each context
// kind whose tables hold the query, in both widths, with the answers the
// decision rules give for the context's extensions, API and version.
TEST_F(StateQueriesLoaderTest, InternalFormatAnswersPerContextKind) {
    constexpr GLint kFull = GL_FULL_SUPPORT, kCaveat = GL_CAVEAT_SUPPORT;
    constexpr GLint kUnorm = GL_UNSIGNED_NORMALIZED;
    constexpr GLint kRefused = -1000;   // GL_INVALID_ENUM, nothing written
    constexpr GLint kUnwritten = -999;  // no error, nothing written
    for (const Kind* kind : {&kCompat, &kCore, &kEs2, &kEs3}) {
        SCOPED_TRACE(kind->what);
        ASSERT_NO_FATAL_FAILURE(Use(*kind));
        const std::string extensions = Extensions(*kind);
        const auto has = [&](const char* name) { return Advertises(extensions, name); };
        const bool es = !kind->desktop;
        const GLint major = Integer(GL_MAJOR_VERSION), minor = Integer(GL_MINOR_VERSION);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        const bool desktop41 = !es && (major > 4 || (major == 4 && minor >= 1));
        const bool query2 = has("GL_ARB_internalformat_query2");
        const bool fbo = has("GL_ARB_framebuffer_object") || has("GL_EXT_framebuffer_object") ||
                         has("GL_OES_framebuffer_object");
        const bool image = !es && desktop41 && has("GL_ARB_shader_image_load_store");
        // The desktop kinds run the whole second query set.
        if (kind->desktop) {
            EXPECT_TRUE(query2 && fbo);
        }
        const auto full = [](bool condition) { return condition ? kFull : 0; };
        struct Case {
            GLenum pname;
            GLint value;
        };
        const std::vector<Case> cases = {
            {GL_NUM_SAMPLE_COUNTS, query2 ? 0 : kRefused},
            {GL_SAMPLES, query2 ? kUnwritten : kRefused},
            {GL_INTERNALFORMAT_SUPPORTED, GL_TRUE},
            {GL_INTERNALFORMAT_PREFERRED, GL_RGBA8},
            {GL_INTERNALFORMAT_RED_SIZE, 8},
            {GL_INTERNALFORMAT_GREEN_SIZE, 8},
            {GL_INTERNALFORMAT_BLUE_SIZE, 8},
            {GL_INTERNALFORMAT_ALPHA_SIZE, 8},
            {GL_INTERNALFORMAT_DEPTH_SIZE, 0},
            {GL_INTERNALFORMAT_STENCIL_SIZE, 0},
            {GL_INTERNALFORMAT_SHARED_SIZE, 0},
            {GL_INTERNALFORMAT_RED_TYPE, kUnorm},
            {GL_INTERNALFORMAT_GREEN_TYPE, kUnorm},
            {GL_INTERNALFORMAT_BLUE_TYPE, kUnorm},
            {GL_INTERNALFORMAT_ALPHA_TYPE, kUnorm},
            {GL_INTERNALFORMAT_DEPTH_TYPE, 0},
            {GL_INTERNALFORMAT_STENCIL_TYPE, 0},
            // GL_MAX_TEXTURE_SIZE: 16384 on desktop, 8192 on OpenGL ES.
            {GL_MAX_WIDTH, es ? 8192 : 16384},
            {GL_MAX_HEIGHT, es ? 8192 : 16384},
            {GL_MAX_DEPTH, 0},
            {GL_MAX_LAYERS, 0},
            {GL_MAX_COMBINED_DIMENSIONS, es ? 8192 * 8192 : 16384 * 16384},
            {GL_COLOR_COMPONENTS, 1},
            {GL_DEPTH_COMPONENTS, 0},
            {GL_STENCIL_COMPONENTS, 0},
            {GL_COLOR_RENDERABLE, 1},
            {GL_DEPTH_RENDERABLE, 0},
            {GL_STENCIL_RENDERABLE, 0},
            {GL_FRAMEBUFFER_RENDERABLE, full(fbo)},
            {GL_FRAMEBUFFER_RENDERABLE_LAYERED, 0},
            {GL_FRAMEBUFFER_BLEND, full(fbo)},
            {GL_READ_PIXELS, kFull},
            {GL_READ_PIXELS_FORMAT, GL_RGBA},
            {GL_READ_PIXELS_TYPE, GL_UNSIGNED_BYTE},
            {GL_TEXTURE_IMAGE_FORMAT, GL_RGBA},
            {GL_TEXTURE_IMAGE_TYPE, GL_UNSIGNED_BYTE},
            {GL_GET_TEXTURE_IMAGE_FORMAT, es ? 0 : GL_RGBA},
            {GL_GET_TEXTURE_IMAGE_TYPE, es ? 0 : GL_UNSIGNED_BYTE},
            {GL_MIPMAP, 1},
            {GL_MANUAL_GENERATE_MIPMAP, full(fbo)},
            {GL_AUTO_GENERATE_MIPMAP, es || kind == &kCore ? 0 : kCaveat},
            {GL_COLOR_ENCODING, GL_LINEAR},
            {GL_SRGB_READ, 0},
            {GL_SRGB_WRITE, 0},
            {GL_SRGB_DECODE_ARB, has("GL_EXT_texture_sRGB_decode") ? 0 : kRefused},
            {GL_FILTER, kFull},
            {GL_VERTEX_TEXTURE, kFull},
            {GL_TESS_CONTROL_TEXTURE, full(!es && has("GL_ARB_tessellation_shader"))},
            {GL_TESS_EVALUATION_TEXTURE, full(!es && has("GL_ARB_tessellation_shader"))},
            {GL_GEOMETRY_TEXTURE, full(!es && has("GL_ARB_geometry_shader4"))},
            {GL_FRAGMENT_TEXTURE, kFull},
            {GL_COMPUTE_TEXTURE, full(desktop41 && has("GL_ARB_compute_shader"))},
            {GL_TEXTURE_SHADOW, 0},
            {GL_TEXTURE_GATHER, full(!es && has("GL_ARB_texture_gather"))},
            {GL_TEXTURE_GATHER_SHADOW, 0},
            {GL_SHADER_IMAGE_LOAD, full(image)},
            {GL_SHADER_IMAGE_STORE, full(image)},
            {GL_SHADER_IMAGE_ATOMIC, full(image)},
            {GL_IMAGE_TEXEL_SIZE, image ? 32 : 0},
            {GL_IMAGE_COMPATIBILITY_CLASS, image ? GL_IMAGE_CLASS_4_X_8 : 0},
            {GL_IMAGE_PIXEL_FORMAT, image ? GL_RGBA : 0},
            {GL_IMAGE_PIXEL_TYPE, image ? GL_UNSIGNED_BYTE : 0},
            {GL_IMAGE_FORMAT_COMPATIBILITY_TYPE, image ? GL_IMAGE_FORMAT_COMPATIBILITY_BY_SIZE : 0},
            {GL_SIMULTANEOUS_TEXTURE_AND_DEPTH_TEST, 0},
            {GL_SIMULTANEOUS_TEXTURE_AND_STENCIL_TEST, 0},
            {GL_SIMULTANEOUS_TEXTURE_AND_DEPTH_WRITE, 0},
            {GL_SIMULTANEOUS_TEXTURE_AND_STENCIL_WRITE, 0},
            {GL_TEXTURE_COMPRESSED_BLOCK_WIDTH, 0},
            {GL_TEXTURE_COMPRESSED_BLOCK_HEIGHT, 0},
            {GL_TEXTURE_COMPRESSED_BLOCK_SIZE, 0},
            {GL_CLEAR_BUFFER, 0},
            {GL_TEXTURE_VIEW, full(desktop41)},
            {GL_VIEW_COMPATIBILITY_CLASS, desktop41 ? GL_VIEW_CLASS_32_BITS : 0},
            {GL_TEXTURE_COMPRESSED, 0},
            {0x82AB, kRefused},
            {0x82B0, kRefused},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.pname);
            // Without the second query set only the sample names are known.
            const bool sampleName = c.pname == GL_SAMPLES || c.pname == GL_NUM_SAMPLE_COUNTS;
            const GLint expected = query2 || sampleName ? c.value : kRefused;
            std::vector<GLint> values(3, -7);
            TestLoader::Call<void(GLenum, GLenum, GLenum, GLsizei, GLint*)>(
                "glGetInternalformativ", GLenum{GL_TEXTURE_2D}, GLenum{GL_RGBA8}, c.pname,
                GLsizei{2}, values.data());
            const GLenum error = Error();
            EXPECT_EQ(error,
                      static_cast<GLenum>(expected == kRefused ? GL_INVALID_ENUM : GL_NO_ERROR));
            const GLint first = expected == kRefused || expected == kUnwritten ? -7 : expected;
            EXPECT_EQ(values, (std::vector<GLint>{first, -7, -7}));
            if (!kind->desktop) continue;
            std::vector<GLint64> wide(2, -7);
            TestLoader::Call<void(GLenum, GLenum, GLenum, GLsizei, GLint64*)>(
                "glGetInternalformati64v", GLenum{GL_TEXTURE_2D}, GLenum{GL_RGBA8}, c.pname,
                GLsizei{1}, wide.data());
            EXPECT_EQ(Error(), error);
            EXPECT_EQ(wide, (std::vector<GLint64>{first, -7}));
        }
        // bufSize 0 writes nothing and records nothing whatever the name;
        // a bad target comes before it.
        GLint value = -7;
        TestLoader::Call<void(GLenum, GLenum, GLenum, GLsizei, GLint*)>(
            "glGetInternalformativ", GLenum{GL_TEXTURE_2D}, GLenum{GL_RGBA8}, GLenum{0x82AB},
            GLsizei{0}, &value);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        TestLoader::Call<void(GLenum, GLenum, GLenum, GLsizei, GLint*)>(
            "glGetInternalformativ", GLenum{GL_TEXTURE_CUBE_MAP_POSITIVE_X}, GLenum{GL_RGBA8},
            GLenum{GL_SAMPLES}, GLsizei{0}, &value);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
        TestLoader::Call<void(GLenum, GLenum, GLenum, GLsizei, GLint*)>(
            "glGetInternalformativ", GLenum{GL_TEXTURE_2D}, GLenum{GL_RGBA8}, GLenum{GL_SAMPLES},
            GLsizei{-1}, &value);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
        EXPECT_EQ(value, -7);
    }
}

// The texture, sampler, level and internal-format queries are installed in
// the tables their context kinds offer.
TEST_F(StateQueriesLoaderTest, TextureAndFormatQueriesThroughTheDispatch) {
    const auto texInt = [](GLenum pname) {
        GLint value = -7;
        TestLoader::Call<void(GLenum, GLenum, GLint*)>("glGetTexParameteriv", GLenum{GL_TEXTURE_2D},
                                                       pname, &value);
        return value;
    };
    const auto samples = [](GLenum target) {
        std::vector<GLint> out(4, -7);
        TestLoader::Call<void(GLenum, GLenum, GLenum, GLsizei, GLint*)>(
            "glGetInternalformativ", target, GLenum{GL_RGBA8}, GLenum{GL_SAMPLES}, GLsizei{4},
            out.data());
        return out;
    };
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    EXPECT_EQ(texInt(GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    TestLoader::Call<void(GLenum, GLenum, GLfloat)>("glTexParameterf", GLenum{GL_TEXTURE_2D},
                                                    GLenum{GL_TEXTURE_MAX_LOD}, 2.5f);
    GLuint unsignedLod = 0;
    TestLoader::Call<void(GLenum, GLenum, GLuint*)>("glGetTexParameterIuiv", GLenum{GL_TEXTURE_2D},
                                                    GLenum{GL_TEXTURE_MAX_LOD}, &unsignedLod);
    EXPECT_EQ(texInt(GL_TEXTURE_MAX_LOD), 3);
    EXPECT_EQ(unsignedLod, 2u);
    GLint width = -7;
    TestLoader::Call<void(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv",
                                                          GLenum{GL_TEXTURE_2D}, GLint{0},
                                                          GLenum{GL_TEXTURE_WIDTH}, &width);
    EXPECT_EQ(width, 0);
    GLuint sampler = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenSamplers", GLsizei{1}, &sampler);
    GLint wrap = -7;
    TestLoader::Call<void(GLuint, GLenum, GLint*)>("glGetSamplerParameteriv", sampler,
                                                   GLenum{GL_TEXTURE_WRAP_S}, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
    EXPECT_EQ(samples(GL_RENDERBUFFER)[0], 4);  // GL_MAX_SAMPLES of family 9
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    ASSERT_NO_FATAL_FAILURE(Use(kEs3));
    EXPECT_EQ(texInt(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(samples(GL_RENDERBUFFER)[0], 4);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(samples(GL_TEXTURE_2D_ARRAY)[0], -7);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));

    ASSERT_NO_FATAL_FAILURE(Use(kEs1));
    GLfixed resident = 0;
    TestLoader::Call<void(GLenum, GLenum, GLfixed*)>("glGetTexParameterxv", GLenum{GL_TEXTURE_2D},
                                                     GLenum{GL_TEXTURE_RESIDENT}, &resident);
    EXPECT_EQ(resident, 0x10000);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Multisample renderbuffer storage takes exactly the sample counts the
// internal-format query reports for the format: the largest is accepted, one
// more is GL_INVALID_OPERATION, or GL_INVALID_VALUE above GL_MAX_SAMPLES.
// OpenGL ES integer formats report none and refuse any multisample storage.
TEST_F(StateQueriesLoaderTest, RenderbufferSamplesFollowTheInternalFormatQuery) {
    struct Case {
        const Kind* kind;
        GLenum format;
        bool esInteger;
    };
    const Case cases[] = {
        {&kCompat, GL_RGBA8, false},
        {&kCompat, GL_RGBA32F, false},
        {&kCompat, GL_RGBA16F, false},
        {&kCompat, GL_R8, false},
        {&kCompat, GL_RGB10_A2, false},
        {&kCompat, GL_DEPTH24_STENCIL8, false},
        {&kCompat, GL_RGBA8UI, false},
        {&kEs3, GL_RGBA8, false},
        {&kEs3, GL_DEPTH24_STENCIL8, false},
        {&kEs3, GL_RGBA8UI, true},
        {&kEs3, GL_R32I, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind->what << " 0x" << std::hex << c.format);
        ASSERT_NO_FATAL_FAILURE(Use(*c.kind));
        GLint largest = 0;
        TestLoader::Call<void(GLenum, GLenum, GLenum, GLsizei, GLint*)>(
            "glGetInternalformativ", GLenum{GL_RENDERBUFFER}, c.format, GLenum{GL_SAMPLES},
            GLsizei{1}, &largest);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        if (c.esInteger) {
            EXPECT_EQ(largest, 0);
        }
        GLuint renderbuffer = 0;
        TestLoader::Call<void(GLsizei, GLuint*)>("glGenRenderbuffers", GLsizei{1}, &renderbuffer);
        TestLoader::Call<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER},
                                               renderbuffer);
        const auto storage = [&](GLsizei samples) {
            TestLoader::Call<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>(
                "glRenderbufferStorageMultisample", GLenum{GL_RENDERBUFFER}, samples, c.format,
                GLsizei{4}, GLsizei{4});
            return Error();
        };
        if (largest > 0) {
            EXPECT_EQ(storage(largest), static_cast<GLenum>(GL_NO_ERROR));
        }
        GLint limit = 0;
        TestLoader::Call<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_MAX_SAMPLES}, &limit);
        EXPECT_EQ(storage(largest + 1), largest + 1 > limit
                                            ? static_cast<GLenum>(GL_INVALID_VALUE)
                                            : static_cast<GLenum>(GL_INVALID_OPERATION));
        EXPECT_EQ(storage(0), static_cast<GLenum>(GL_NO_ERROR));
        TestLoader::Call<void(GLsizei, const GLuint*)>("glDeleteRenderbuffers", GLsizei{1},
                                                       &renderbuffer);
    }
}

// GL_RGBA_INTEGER_MODE_EXT is state of the draw framebuffer: set when a
// colour buffer selected for drawing is pure-integer, whatever the read
// buffer, in a framebuffer object that mixes a pure-integer and a
// normalized colour attachment, whichever comes first; the window-system
// framebuffer has none.
TEST_F(StateQueriesLoaderTest, RgbaIntegerModeFollowsTheDrawBuffers) {
    Use(kCompat);
    struct Case {
        const char* what;
        GLenum first, second;  // internal formats of attachments 0 and 1
    };
    for (const Case& c : {Case{"integer first", GL_RGBA8UI, GL_RGBA8},
                          Case{"integer second", GL_RGBA8, GL_RGBA8I}}) {
        SCOPED_TRACE(c.what);
        GLuint textures[2] = {};
        GLuint fbo = 0;
        TestLoader::Call<void(GLsizei, GLuint*)>("glGenTextures", 2, textures);
        const GLenum formats[2] = {c.first, c.second};
        for (int i = 0; i < 2; ++i) {
            const bool integer = formats[i] != GL_RGBA8;
            TestLoader::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D},
                                                   textures[i]);
            TestLoader::Call<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                  const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, static_cast<GLint>(formats[i]), 16, 16, 0,
                integer ? GLenum{GL_RGBA_INTEGER} : GLenum{GL_RGBA},
                formats[i] == GL_RGBA8I ? GLenum{GL_BYTE} : GLenum{GL_UNSIGNED_BYTE}, nullptr);
            TestLoader::Call<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                                          GLenum{GL_TEXTURE_MIN_FILTER},
                                                          GLint{GL_NEAREST});
        }
        TestLoader::Call<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &fbo);
        TestLoader::Call<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, fbo);
        for (int i = 0; i < 2; ++i) {
            TestLoader::Call<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER},
                static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i), GLenum{GL_TEXTURE_2D}, textures[i],
                0);
        }
        EXPECT_EQ(
            TestLoader::Call<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
            static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        const int integerSlot = c.first != GL_RGBA8 ? 0 : 1;
        const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        const GLenum integerOnly[1] = {GLenum(GL_COLOR_ATTACHMENT0 + integerSlot)};
        const GLenum normalizedOnly[2] = {GL_NONE, GLenum(GL_COLOR_ATTACHMENT0 + 1 - integerSlot)};
        const struct {
            GLsizei count;
            const GLenum* buffers;
            GLboolean want;
        } draws[] = {{2, both, GL_TRUE}, {1, integerOnly, GL_TRUE}, {2, normalizedOnly, GL_FALSE}};
        for (const auto& d : draws) {
            TestLoader::Call<void(GLsizei, const GLenum*)>("glDrawBuffers", d.count, d.buffers);
            for (const GLenum read : {GLenum{GL_COLOR_ATTACHMENT0}, GLenum{GL_COLOR_ATTACHMENT1},
                                      GLenum{GL_NONE}}) {
                TestLoader::Call<void(GLenum)>("glReadBuffer", read);
                GLboolean mode = 7;
                TestLoader::Call<void(GLenum, GLboolean*)>(
                    "glGetBooleanv", GLenum{GL_RGBA_INTEGER_MODE_EXT}, &mode);
                EXPECT_EQ(mode, d.want) << d.count << " draw buffers, read buffer " << read;
            }
        }
        // A single draw buffer named by glDrawBuffer.
        TestLoader::Call<void(GLenum)>("glDrawBuffer", GLenum(GL_COLOR_ATTACHMENT0 + integerSlot));
        EXPECT_EQ(Integer(GL_RGBA_INTEGER_MODE_EXT), 1);
        TestLoader::Call<void(GLenum)>("glDrawBuffer",
                                       GLenum(GL_COLOR_ATTACHMENT0 + 1 - integerSlot));
        EXPECT_EQ(Integer(GL_RGBA_INTEGER_MODE_EXT), 0);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        TestLoader::Call<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        EXPECT_EQ(Integer(GL_RGBA_INTEGER_MODE_EXT), 0);
        TestLoader::Call<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 1, &fbo);
        TestLoader::Call<void(GLsizei, const GLuint*)>("glDeleteTextures", 2, textures);
    }
}

}  // namespace

namespace {

// With colour material on, the tracked parameter reads the current colour,
// whatever glMaterial sets for it directly or from a display list, while the
// other parameters take what glMaterial sets; turning tracking off keeps the
// colour of that moment.
TEST_F(StateQueriesLoaderTest, ATrackedMaterialParameterReadsTheCurrentColour) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    using Values = std::array<GLfloat, 4>;
    const auto get = [](GLenum pname) {
        Values v{-7, -7, -7, -7};
        TestLoader::Call<void(GLenum, GLenum, GLfloat*)>("glGetMaterialfv", GLenum{GL_FRONT},
                                                         pname, v.data());
        return v;
    };
    const auto color = [](GLfloat r, GLfloat g, GLfloat b) {
        TestLoader::Call<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", r, g, b, 1.0f);
    };
    const auto material = [](GLenum pname, const Values& v) {
        TestLoader::Call<void(GLenum, GLenum, const GLfloat*)>(
            "glMaterialfv", GLenum{GL_FRONT_AND_BACK}, pname, v.data());
    };
    const Values red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    TestLoader::Call<void(GLenum, GLenum)>("glColorMaterial", GLenum{GL_FRONT_AND_BACK},
                                           GLenum{GL_AMBIENT});
    TestLoader::Call<void(GLenum)>("glEnable", GLenum{GL_COLOR_MATERIAL});
    color(1, 0, 0);
    EXPECT_EQ(get(GL_AMBIENT), red) << "the current colour";
    material(GL_AMBIENT, blue);
    material(GL_DIFFUSE, blue);
    EXPECT_EQ(get(GL_AMBIENT), red) << "glMaterial of the tracked parameter";
    EXPECT_EQ(get(GL_DIFFUSE), blue) << "glMaterial of another parameter";

    color(0, 1, 0);
    const GLuint list = TestLoader::Call<GLuint(GLsizei)>("glGenLists", GLsizei{1});
    TestLoader::Call<void(GLuint, GLenum)>("glNewList", list, GLenum{GL_COMPILE});
    material(GL_AMBIENT, red);
    TestLoader::Call<void()>("glEndList");
    TestLoader::Call<void(GLuint)>("glCallList", list);
    EXPECT_EQ(get(GL_AMBIENT), green) << "glMaterial from a display list";

    TestLoader::Call<void(GLenum)>("glDisable", GLenum{GL_COLOR_MATERIAL});
    color(0, 0, 1);
    EXPECT_EQ(get(GL_AMBIENT), green) << "tracking off keeps the colour it had";
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

// The colour states read clamped to [0, 1] while fragment colours are
// clamped: GL_CLAMP_FRAGMENT_COLOR GL_TRUE, or GL_FIXED_ONLY while the draw
// framebuffer has no floating-point target; stored values stay unclamped.
TEST_F(StateQueriesLoaderTest, ColourStatesReadClampedWhileFragmentColoursAre) {
    ASSERT_NO_FATAL_FAILURE(Use(kCompat));
    const float set[4] = {7.0f, -2.75f, -0.25f, 0.75f};
    TestLoader::Call<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", set[0], set[1], set[2], set[3]);
    TestLoader::Call<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glBlendColor", set[0], set[1], set[2], set[3]);
    TestLoader::Call<void(GLenum, const GLfloat*)>("glFogfv", GLenum{GL_FOG_COLOR}, set);
    TestLoader::Call<void(GLenum, GLfloat)>("glAlphaFunc", GLenum{GL_GREATER}, set[0]);
    TestLoader::Call<void(GLenum, GLenum, const GLfloat*)>("glTexEnvfv", GLenum{GL_TEXTURE_ENV},
                                               GLenum{GL_TEXTURE_ENV_COLOR}, set);
    GLuint texture = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
    TestLoader::Call<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
    TestLoader::Call<void(GLenum, GLenum, const GLfloat*)>("glTexParameterfv", GLenum{GL_TEXTURE_2D},
                                               GLenum{GL_TEXTURE_BORDER_COLOR}, set);
    // A complete framebuffer with one floating-point target.
    GLuint framebuffer = 0, renderbuffer = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
    TestLoader::Call<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
    TestLoader::Call<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage", GLenum{GL_RENDERBUFFER},
                                                 GLenum{GL_RGBA32F}, 8, 8);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    struct Case {
        GLenum clamp;
        bool floatTarget;
        bool clamped;
    };
    const Case cases[] = {
        {GL_TRUE, false, true},         {GL_FALSE, false, false}, {GL_FIXED_ONLY, false, true},
        {GL_TRUE, true, true},          {GL_FALSE, true, false},  {GL_FIXED_ONLY, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clamp 0x" << std::hex << c.clamp << " float target "
                                        << c.floatTarget);
        TestLoader::Call<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER},
                                   c.floatTarget ? framebuffer : 0u);
        if (c.floatTarget) {
            TestLoader::Call<void(GLenum, GLenum, GLenum, GLuint)>(
                "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                GLenum{GL_RENDERBUFFER}, renderbuffer);
            ASSERT_EQ(TestLoader::Call<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        }
        TestLoader::Call<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_FRAGMENT_COLOR}, c.clamp);
        float expected[4];
        for (int i = 0; i < 4; ++i) expected[i] = c.clamped ? std::clamp(set[i], 0.0f, 1.0f) : set[i];
        const std::pair<const char*, GLenum> colours[] = {
            {"clear", GL_COLOR_CLEAR_VALUE}, {"blend", GL_BLEND_COLOR}, {"fog", GL_FOG_COLOR}};
        for (const auto& [what, pname] : colours) {
            SCOPED_TRACE(what);
            float got[4] = {};
            TestLoader::Call<void(GLenum, GLfloat*)>("glGetFloatv", pname, got);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], expected[i]) << i;
        }
        float reference = -1.0f;
        TestLoader::Call<void(GLenum, GLfloat*)>("glGetFloatv", GLenum{GL_ALPHA_TEST_REF}, &reference);
        EXPECT_EQ(reference, expected[0]);
        float env[4] = {}, border[4] = {};
        TestLoader::Call<void(GLenum, GLenum, GLfloat*)>("glGetTexEnvfv", GLenum{GL_TEXTURE_ENV},
                                             GLenum{GL_TEXTURE_ENV_COLOR}, env);
        TestLoader::Call<void(GLenum, GLenum, GLfloat*)>("glGetTexParameterfv", GLenum{GL_TEXTURE_2D},
                                             GLenum{GL_TEXTURE_BORDER_COLOR}, border);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(env[i], expected[i]) << "environment " << i;
            EXPECT_EQ(border[i], expected[i]) << "border " << i;
        }
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // A core context has no fragment clamp control: its colours read as set.
    ASSERT_NO_FATAL_FAILURE(Use(kCore));
    TestLoader::Call<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", set[0], set[1],
                                                               set[2], set[3]);
    float got[4] = {};
    TestLoader::Call<void(GLenum, GLfloat*)>("glGetFloatv", GLenum{GL_COLOR_CLEAR_VALUE}, got);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], set[i]) << i;
}
