#include "gl/state/state_queries.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dri/frame_buffer_configs.h"
#include "dri/settings.h"
#include "dri/version_tables.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/screen_helper.h"
#include "gl/state/context_gl_state.h"
#include "gl/state/enables.h"
#include "gl/state/matrix_stack.h"
#include "gl/state/viewports.h"
#include "hw/hw_context_setup.h"
#include "os/allocation.h"
#include "os/platform_types.h"

namespace {

struct Api {
    int32_t major, minor, profile;
    bool forwardCompatible;
};
constexpr Api kCompat30{3, 0, kProfileCompatibility, false};
constexpr Api kCompat40{4, 0, kProfileCompatibility, false};
constexpr Api kCore33{3, 3, kProfileCore, false};
constexpr Api kEs11{1, 1, kProfileEs1, false};
constexpr Api kEs20{2, 0, kProfileEs2, false};
constexpr Api kEs30{3, 0, kProfileEs2, false};

class StateQueriesTest : public ::testing::Test {
  protected:
    void SetUp() override { LoadSettings(); }
    void TearDown() override { Release(); }

    // A context made as context creation makes it: request, limits, extensions.
    void MakeCurrent(const Api& api, int32_t versionOverride = 0) {
        Release();
        context_ = std::make_unique<GLContext>();
        ASSERT_EQ(CheckRequestedVersion(&context_->request, api.major, api.minor, api.profile,
                                        api.forwardCompatible, false),
                  0);
        FramebufferFormat format{};
        InitContextLimits(context_.get(), &format);
        SetExtensionsForRequest(context_->request, context_->extensionEnables,
                                &context_->enabledExtensionCount);
        context_->versionOverride = versionOverride;
        ASSERT_EQ(InitHwContextLimits(context_.get()), 1);
        InitContextState(context_.get(), &format);
        context_->pendingError = GL_NO_ERROR;
        SetCurrentContext(context_.get());
    }
    void Release() {
        if (!context_) return;
        FreeMemory(context_->extensionString);
        FreeContextState(context_.get());
        ReleaseHwContextRecords(context_.get());
    }

    static std::string String(GLenum name) {
        const GLubyte* text = gl::glGetString(name);
        return text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
    }
    static GLint Integer(GLenum pname) {
        GLint value = -1;
        gl::glGetIntegerv(pname, &value);
        return value;
    }
    // The names listed by glGetStringi, which must match GL_NUM_EXTENSIONS.
    static std::set<std::string> IndexedExtensions() {
        std::set<std::string> names;
        const GLint count = Integer(GL_NUM_EXTENSIONS);
        for (GLint i = 0; i < count; ++i) {
            const GLubyte* name = gl::glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
            EXPECT_NE(name, nullptr) << i;
            if (name != nullptr) names.insert(reinterpret_cast<const char*>(name));
        }
        EXPECT_EQ(names.size(), static_cast<size_t>(count));
        EXPECT_EQ(gl::glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(count)), nullptr);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
        return names;
    }
    // The names of the GL_EXTENSIONS text, checking its trailing space.
    static std::set<std::string> StringExtensions() {
        const std::string text = String(GL_EXTENSIONS);
        if (!text.empty()) {
            EXPECT_EQ(text.back(), ' ');
        }
        std::set<std::string> names;
        std::istringstream words(text);
        for (std::string word; words >> word;) names.insert(word);
        return names;
    }

    std::unique_ptr<GLContext> context_;
};

TEST_F(StateQueriesTest, VersionVendorRendererPerApi) {
    struct Case {
        Api api;
        const char* version;
        const char* glsl;
        GLint major, minor, profileMask;
    };
    // Integer() leaves -1 where nothing is written.
    constexpr GLint kNoProfileMask = -1;
    const Case cases[] = {
        {kCompat40, "4.0.0 - Build 2.0.14753-qvor", "4.00 - Build 2.0.14753-qvor", 4, 0,
         GL_CONTEXT_COMPATIBILITY_PROFILE_BIT},
        {kCore33, "3.3.0 - Build 2.0.14753-qvor", "3.30 - Build 2.0.14753-qvor", 3, 3,
         GL_CONTEXT_CORE_PROFILE_BIT},
        {kCompat30, "3.0.0 - Build 2.0.14753-qvor", "1.30 - Build 2.0.14753-qvor", 3, 0,
         kNoProfileMask},
        {kEs11, "OpenGL ES-CM 1.1", "1.50 - Build 2.0.14753-qvor", 1, 1, kNoProfileMask},
        {kEs20, "OpenGL ES 2.0 - Build 2.0.14753-qvor",
         "OpenGL ES GLSL ES 1.0 - Build 2.0.14753-qvor", 2, 0, kNoProfileMask},
        {kEs30, "OpenGL ES 3.0 - Build 2.0.14753-qvor",
         "OpenGL ES GLSL ES 3.0 - Build 2.0.14753-qvor", 3, 0, kNoProfileMask},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        MakeCurrent(c.api);
        EXPECT_EQ(String(GL_VERSION), c.version);
        EXPECT_EQ(String(GL_VENDOR), "Quelt");
        EXPECT_EQ(String(GL_RENDERER), "Unknown renderer");
        EXPECT_EQ(String(GL_SHADING_LANGUAGE_VERSION), c.glsl);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(Integer(GL_MAJOR_VERSION), c.major);
        EXPECT_EQ(Integer(GL_MINOR_VERSION), c.minor);
        // Outside desktop 3.2 and later the profile mask is not a query.
        EXPECT_EQ(Integer(GL_CONTEXT_PROFILE_MASK), c.profileMask);
        EXPECT_EQ(
            gl::glGetError(),
            static_cast<GLenum>(c.profileMask == kNoProfileMask ? GL_INVALID_ENUM : GL_NO_ERROR));
        EXPECT_EQ(Integer(GL_CONTEXT_FLAGS), 0);
    }
    // The screen's version override changes only the text.
    MakeCurrent(kCompat40, 10);
    EXPECT_EQ(String(GL_VERSION), "2.1.0 - Build 2.0.14753-qvor");
    EXPECT_EQ(Integer(GL_MAJOR_VERSION), 4);

    MakeCurrent({3, 2, kProfileCore, true});
    EXPECT_EQ(Integer(GL_CONTEXT_FLAGS), GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT);
    EXPECT_EQ(String(GL_SHADING_LANGUAGE_VERSION), "1.50 - Build 2.0.14753-qvor");
    EXPECT_EQ(String(0x1234), "<null>");
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
}

TEST_F(StateQueriesTest, ExtensionListsPerApi) {
    MakeCurrent(kCompat40);
    const auto compat = StringExtensions();
    EXPECT_EQ(compat, IndexedExtensions());
    EXPECT_EQ(compat.size(), 166u);
    EXPECT_TRUE(compat.count("GL_ARB_compatibility"));
    EXPECT_TRUE(compat.count("GL_KHR_debug"));
    EXPECT_FALSE(compat.count("GL_dummy"));
    // Built once, then cached.
    EXPECT_EQ(gl::glGetString(GL_EXTENSIONS), gl::glGetString(GL_EXTENSIONS));

    MakeCurrent(kCore33);
    EXPECT_EQ(gl::glGetString(GL_EXTENSIONS), nullptr);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    const auto core = IndexedExtensions();
    EXPECT_EQ(core.size(), 165u);
    EXPECT_FALSE(core.count("GL_ARB_compatibility"));

    MakeCurrent(kEs11);
    const auto es1 = StringExtensions();
    EXPECT_EQ(es1.size(), 52u);
    EXPECT_TRUE(es1.count("GL_OES_draw_texture"));
    EXPECT_FALSE(es1.count("GL_KHR_debug"));

    MakeCurrent(kEs20);
    const auto es2 = StringExtensions();
    EXPECT_EQ(es2, IndexedExtensions());
    EXPECT_EQ(es2.size(), 68u);
    EXPECT_TRUE(es2.count("GL_OES_depth_texture"));

    MakeCurrent(kEs30);
    const auto es3 = StringExtensions();
    EXPECT_EQ(es3.size(), 67u);
    EXPECT_FALSE(es3.count("GL_OES_depth_texture"));

    gl::glGetStringi(GL_VERSION, 0);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
}

// Each test runs in its own process, so narrowing the process-wide tables
// here does not reach the other tests.
TEST_F(StateQueriesTest, SettersAndIntegerAnswers) {
    MakeCurrent(kCompat40);
    gl::glViewport(1, 2, 300, 200);
    gl::glScissor(0, 0, 64, 32);
    GLint box[4];
    gl::glGetIntegerv(GL_VIEWPORT, box);
    EXPECT_EQ(box[2], 300);
    EXPECT_EQ(box[3], 200);
    gl::glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[2], 64);
    gl::glViewport(0, 0, -1, 5);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));

    EXPECT_EQ(Integer(GL_DEBUG_OUTPUT), 0);
    gl::glEnable(GL_DEBUG_OUTPUT);
    gl::glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    EXPECT_EQ(context_->debugOutput.enabled, 1);
    EXPECT_EQ(context_->debugOutput.synchronous, 1);
    gl::glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    EXPECT_EQ(Integer(GL_DEBUG_OUTPUT_SYNCHRONOUS), 0);

    struct Case {
        GLenum pname;
        GLint value;
    };
    const Case cases[] = {
        {GL_MAX_TEXTURE_SIZE, 16384},
        {GL_MAX_RECTANGLE_TEXTURE_SIZE, 16384},
        {GL_MAX_3D_TEXTURE_SIZE, 2048},
        {GL_MAX_CUBE_MAP_TEXTURE_SIZE, 16384},
        {GL_MAX_RENDERBUFFER_SIZE, 16384},
        {GL_MAX_ARRAY_TEXTURE_LAYERS, 2048},
        {GL_MAX_DEBUG_MESSAGE_LENGTH, 1024},
        {GL_MAX_DEBUG_LOGGED_MESSAGES, 128},
        {GL_MAX_DEBUG_GROUP_STACK_DEPTH, 64},
        {GL_MAX_LABEL_LENGTH, 256},
        {GL_DEBUG_GROUP_STACK_DEPTH, 1},
        {GL_DEBUG_LOGGED_MESSAGES, 0},
        {GL_DEBUG_NEXT_LOGGED_MESSAGE_LENGTH, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Integer(c.pname), c.value) << c.pname;
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // An unknown pname is an error that debug output reports.
    EXPECT_EQ(Integer(0x1234), -1);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(Integer(GL_DEBUG_LOGGED_MESSAGES), 1);
    EXPECT_EQ(Integer(GL_DEBUG_NEXT_LOGGED_MESSAGE_LENGTH),
              static_cast<GLint>(sizeof("GL error GL_INVALID_ENUM")));
    gl::glEnable(0x1234);  // no such capability
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
}

// Two threads on one context asking for GL_EXTENSIONS first: one string is
// installed and both get it; the other build is freed.
// The viewport, the scissor box and the modelview and projection matrices
// answer the float and integer getters without the shared value record: the
// same answers as the shared switch gives the double getter, the integer
// getter rounding half away from zero (0x80000000 for NaN and values outside
// GLint), and nothing written inside glBegin/glEnd.
TEST_F(StateQueriesTest, CommonStateAnswersEachGetterAsTheSharedSwitchDoes) {
    MakeCurrent(kCompat40);
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr GLint kOut = INT32_MIN;
    ContextGLState& state = context_->glState;
    ViewportEntry& viewport = state.viewports.entries[0];
    viewport.x = 1.5f;
    viewport.y = -2.5f;
    viewport.width = 0.49999997f;
    viewport.height = 3.0e9f;
    const int32_t scissor[4] = {-7, 16777217, 3, 4};
    std::memcpy(state.scissors[0], scissor, sizeof scissor);
    float* modelview = StackTop(state.matrices.modelview).m;
    for (int i = 0; i < 16; ++i) modelview[i] = static_cast<float>(i) - 7.5f;
    float* projection = StackTop(state.matrices.projection).m;
    const float projectionValues[16] = {
        kNaN, -0.5f, 2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f, 1e-30f, -0.0f};
    std::memcpy(projection, projectionValues, sizeof projectionValues);

    struct Case {
        GLenum pname;
        int count;
        std::vector<float> floats;
        std::vector<GLint> integers;
    };
    std::vector<GLint> modelviewIntegers;
    std::vector<float> modelviewFloats;
    for (int i = 0; i < 16; ++i) {
        modelviewFloats.push_back(static_cast<float>(i) - 7.5f);
        modelviewIntegers.push_back(i < 8 ? i - 8 : i - 7);
    }
    const Case cases[] = {
        {GL_VIEWPORT, 4, {1.5f, -2.5f, 0.49999997f, 3.0e9f}, {2, -3, 0, kOut}},
        {GL_SCISSOR_BOX, 4, {-7.0f, 16777216.0f, 3.0f, 4.0f}, {-7, 16777217, 3, 4}},
        {GL_MODELVIEW_MATRIX, 16, modelviewFloats, modelviewIntegers},
        {GL_PROJECTION_MATRIX,
         16,
         {kNaN, -0.5f, 2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f, 1e-30f, -0.0f,
          0, 0, 0, 0, 0, 0, 0, 0},
         {kOut, -1, 2147483520, kOut, kOut, kOut, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pname);
        GLfloat floats[17];
        GLint integers[17];
        GLdouble doubles[17];
        std::fill(std::begin(floats), std::end(floats), 99.0f);
        std::fill(std::begin(integers), std::end(integers), 99);
        gl::glGetFloatv(c.pname, floats);
        gl::glGetIntegerv(c.pname, integers);
        gl::glGetDoublev(c.pname, doubles);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        for (int i = 0; i < c.count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::isnan(floats[i]), std::isnan(c.floats[i]));
            if (!std::isnan(c.floats[i])) {
                EXPECT_EQ(floats[i], c.floats[i]);
                EXPECT_EQ(std::signbit(floats[i]), std::signbit(c.floats[i]));
                // The shared switch: the stored value, an integer for the box.
                EXPECT_EQ(doubles[i], c.pname == GL_SCISSOR_BOX ? static_cast<double>(integers[i])
                                                                : static_cast<double>(floats[i]));
            }
            EXPECT_EQ(integers[i], c.integers[i]);
        }
        EXPECT_EQ(floats[c.count], 99.0f);
        EXPECT_EQ(integers[c.count], 99);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.pname);
        GLfloat floats[16] = {99.0f};
        GLint integers[16] = {99};
        context_->stateWord |= kStateInsideBeginEnd;
        gl::glGetFloatv(c.pname, floats);
        gl::glGetIntegerv(c.pname, integers);
        context_->stateWord &= ~kStateInsideBeginEnd;
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
        EXPECT_EQ(floats[0], 99.0f);
        EXPECT_EQ(integers[0], 99);
    }
}

TEST_F(StateQueriesTest, FirstExtensionQueriesOfTwoThreadsShareOneString) {
    MakeCurrent(kCompat40);
    GLContext* context = context_.get();
    std::atomic<int> ready{0};
    const GLubyte* results[2] = {nullptr, nullptr};
    auto query = [&](int i) {
        SetCurrentContext(context);
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        results[i] = gl::glGetString(GL_EXTENSIONS);
        SetCurrentContext(nullptr);
    };
    std::thread first(query, 0);
    std::thread second(query, 1);
    first.join();
    second.join();
    ASSERT_NE(results[0], nullptr);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(reinterpret_cast<const char*>(results[0]), context->extensionString);
    SetCurrentContext(context);
}

// Runs last: the extension tables it empties are the process's, and they
// are filled once per process, as at screen set-up.
TEST_F(StateQueriesTest, SettingsKeysRemoveExtensions) {
    HardwareDescription hardware{};
    hardware.platform.words[2] = hardware.platform.words[3] = 11;
    hardware.features.Assign(42, 1, true);
    ScreenHelper helper{};
    helper.hardware = &hardware;

    SetBoolSetting(Setting::ZIV_support_GL_ARB_sync, false);
    FillExtensionTables(&helper);
    MakeCurrent(kCompat40);
    EXPECT_FALSE(StringExtensions().count("GL_ARB_sync"));
    EXPECT_FALSE(IndexedExtensions().count("GL_ARB_sync"));
    EXPECT_TRUE(StringExtensions().count("GL_ARB_copy_buffer"));

    SetBoolSetting(Setting::ZIV_supportExtensions, false);
    FillExtensionTables(&helper);
    MakeCurrent(kCore33);
    EXPECT_EQ(Integer(GL_NUM_EXTENSIONS), 0);
    MakeCurrent(kEs20);
    EXPECT_EQ(String(GL_EXTENSIONS), "");
    EXPECT_EQ(Integer(GL_NUM_EXTENSIONS), 0);
    // The compatibility entry is the context's own, not the table's.
    MakeCurrent(kCompat40);
    EXPECT_EQ(String(GL_EXTENSIONS), "GL_ARB_compatibility ");
    SetBoolSetting(Setting::ZIV_supportExtensions, true);
    SetBoolSetting(Setting::ZIV_support_GL_ARB_sync, true);
}

}  // namespace
