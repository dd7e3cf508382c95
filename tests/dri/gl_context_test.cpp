// GL context records on a simulated device: request normalisation, sharing,
// dispatch selection, first bind and teardown (ASan checks the frees).
#include "dri/gl_context.h"

#include <gtest/gtest.h>

#include <memory>

#include "dri/context_request.h"
#include "dri/drawable.h"
#include "dri/driver_global_state.h"
#include "dri/glsl_host_adapter.h"
#include "dri/screen.h"
#include "gl/core/current_context.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/core/driver_lock.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/core/screen_helper.h"
#include "os/libdrm_functions.h"
#include "os/os_device.h"
#include "sim/kernel/sim_kernel.h"
#include "tests/support/sim_screen_fixture.h"

namespace {

class GLContextTest : public SimScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenScreen("pelo7_glctx_pci_", SIMK_ID_GEN11));
        format_.depthBits = 24;
    }

    void TearDown() override { CloseScreen(); }

    GLContext* Create(const ContextRequest* request) {
        DriverLockGuard lock;
        return CreateGLContext({nullptr, screen_->helper}, &format_, request);
    }

    static ContextRequest Request(int major, int minor, int profile, bool forward = false,
                                  bool debug = false) {
        ContextRequest request{};
        InitDefaultContextRequest(&request);
        EXPECT_EQ(CheckRequestedVersion(&request, major, minor, profile, forward, debug), 0);
        return request;
    }

    FramebufferFormat format_{};
};

TEST_F(GLContextTest, DesktopRequestsOutsideTheRangeGetTheDefault) {
    const struct {
        int major, minor, profile;
        bool debug;
        int32_t kind, expectedProfile;
    } cases[] = {
        {2, 1, kProfileCompatibility, true, kVersionRowGl40, kProfileCompatibility},
        {4, 1, kProfileCore, false, kVersionRowGl40, kProfileCompatibility},
        {4, 2, kProfileCore, false, kVersionRowGl40, kProfileCompatibility},
        {3, 3, kProfileCore, false, 16, kProfileCore},
        {4, 0, kProfileCore, false, kVersionRowGl40, kProfileCore},
        {1, 1, kProfileEs1, false, kVersionRowEs11, kProfileEs1},
    };
    for (const auto& c : cases) {
        const ContextRequest request = Request(c.major, c.minor, c.profile, false, c.debug);
        GLContext* context = Create(&request);
        ASSERT_NE(context, nullptr) << c.major << "." << c.minor;
        EXPECT_EQ(context->request.kind, c.kind) << c.major << "." << c.minor;
        EXPECT_EQ(context->request.profile, c.expectedProfile) << c.major << "." << c.minor;
        EXPECT_EQ(context->request.debug, c.debug ? 1 : 0);
        EXPECT_EQ(context->debugOutput.enabled, c.debug ? 1 : 0);
        EXPECT_EQ(context->creationWord, 1u);
        EXPECT_EQ(context->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(context) % 64, 0u);
        EXPECT_EQ(context->builtinNames.uniforms.size(), 1161u);
        DriverLockGuard lock;
        EXPECT_EQ(DestroyGLContext(context), 1);
    }
}

TEST_F(GLContextTest, DefaultRequestAndRecordsOfANewContext) {
    const int32_t uses = DeviceUseCount(screen_->helper->device);
    GLContext* context = Create(nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->request.kind, kVersionRowGl40);
    EXPECT_EQ(context->request.profile, kProfileCompatibility);
    EXPECT_EQ(context->request.loseContextOnReset, 0);
    EXPECT_EQ(context->currentDispatch, &context->execDispatch);
    ASSERT_NE(context->displayLists, nullptr);
    EXPECT_EQ(context->framebuffers, context->framebuffersOwned);
    ASSERT_NE(context->boundTransformFeedback, nullptr);
    EXPECT_EQ(ObjectNamespace::Lookup(context->transformFeedbacks, 0),
              context->boundTransformFeedback);
    EXPECT_EQ(context->offsetHolder, nullptr);
    EXPECT_EQ(context->allowedPrimitiveMask, 0x3fffu);  // no tessellation stage: no patches
    EXPECT_FLOAT_EQ(context->depthScale, 16777215.0f / 16777216.0f);
    EXPECT_NE(context->device.commandBuffer, nullptr);
    EXPECT_EQ(context->device.device, screen_->helper->device);
    EXPECT_STREQ(context->device.texEnvCache.infoFileName, "ZIV_TexEnv_Cache_Info.txt");
    EXPECT_EQ(context->device.texEnvCache.capacity, 1024u);
    EXPECT_EQ(context->device.fixedVertexCache.capacity, 256u);
    EXPECT_EQ(context->extensionEnables[129], 1);  // GL_ARB_compatibility
    EXPECT_GT(DeviceUseCount(screen_->helper->device), uses);
    DriverLockGuard lock;
    DestroyGLContext(context);
    EXPECT_EQ(DeviceUseCount(screen_->helper->device), uses);
}

// A vertex array object still alive at destruction gives back its buffer
// references while the buffers (the null buffer among them) still exist.
TEST_F(GLContextTest, TeardownWithALiveVertexArrayObject) {
    GLContext* context = Create(nullptr);
    ASSERT_NE(context, nullptr);
    SetCurrentContext(context);
    GLuint names[2] = {};
    gl::glGenVertexArrays(2, names);
    gl::glBindVertexArray(names[1]);
    SetCurrentContext(nullptr);
    DriverLockGuard lock;
    EXPECT_EQ(DestroyGLContext(context), 1);
}

TEST_F(GLContextTest, Es2ContextUsesTheStaticRecordAndHasNoDisplayLists) {
    const ContextRequest request = Request(2, 0, kProfileEs2);
    GLContext* context = Create(&request);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->currentDispatch, &Es2DispatchRecord());
    EXPECT_EQ(context->displayLists, nullptr);
    EXPECT_EQ(context->pointSmoothUnavailable, 1);
    DriverLockGuard lock;
    DestroyGLContext(context);
}

TEST_F(GLContextTest, SharingRules) {
    GLContext* first = Create(nullptr);
    GLContext* second = Create(nullptr);
    GLContext* used = Create(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(used, nullptr);
    EXPECT_TRUE(ShareContextObjects(first, first));
    ASSERT_EQ(ObjectNamespace::GenNames(used->textures, 1), 1u);
    ObjectNamespace* ownTextures = used->textures;
    EXPECT_FALSE(ShareContextObjects(first, used));
    EXPECT_EQ(used->textures, ownTextures);
    EXPECT_EQ(used->shared, 0);
    // A name made only in a private namespace does not block sharing.
    ASSERT_EQ(ObjectNamespace::GenNames(second->vertexArrays, 1), 1u);
    ASSERT_TRUE(ShareContextObjects(first, second));
    EXPECT_EQ(second->textures, first->textures);
    EXPECT_EQ(second->buffers, first->buffers);
    EXPECT_EQ(second->framebuffers, first->framebuffers);
    EXPECT_EQ(second->displayLists, first->displayLists);
    EXPECT_NE(second->vertexArrays, first->vertexArrays);
    EXPECT_EQ(first->textures->shareCount, 2);
    EXPECT_EQ(first->shared, 1);
    EXPECT_EQ(ObjectNamespace::GenNames(second->buffers, 2), 1u);
    EXPECT_TRUE(ObjectNamespace::IsGenerated(first->buffers, 2));
    DriverLockGuard lock;
    DestroyGLContext(first);
    EXPECT_EQ(second->textures->shareCount, 1);
    DestroyGLContext(second);
    DestroyGLContext(used);
}

TEST_F(GLContextTest, FirstBindSetsViewportAndScissorOnce) {
    GLContext* context = Create(nullptr);
    ASSERT_NE(context, nullptr);
    // A drawable whose buffers are always current, so that make-current
    // does not call the loader.
    Drawable drawable;
    drawable.kind = kDrawableKindSurfaceless;
    drawable.winsys.drawable = &drawable;
    WinsysFramebuffer& draw = drawable.winsys;
    draw.appliedWidth = 300;
    draw.appliedHeight = 200;
    DriverLockGuard lock;
    MakeContextCurrentGL(context, &draw, &draw, true);
    EXPECT_EQ(context->glState.viewports.entries[0].width, 300.0f);
    EXPECT_EQ(context->glState.scissors[0][3], 200);
    EXPECT_EQ(context->drawFramebuffer, &draw);
    EXPECT_NE(context->stateWord & kStateFramebufferBindingChanged, 0u);
    context->stateWord |= kStateInsideBeginEnd;
    EXPECT_FALSE(ReleaseContextGL(context));
    EXPECT_EQ(context->drawHolder, &draw);
    context->stateWord &= ~kStateInsideBeginEnd;
    ASSERT_TRUE(ReleaseContextGL(context));
    EXPECT_EQ(context->drawFramebuffer, nullptr);
    draw.appliedWidth = 50;
    MakeContextCurrentGL(context, &draw, &draw, false);
    EXPECT_EQ(context->glState.viewports.entries[0].width, 300.0f);
    ReleaseContextGL(context);
    DestroyGLContext(context);
}

// The context's own GLSL compiler: set up at the first compile, kept across
// compiles, torn down with the context (ASan checks the frees).
TEST_F(GLContextTest, CompilesShadersWithItsOwnGlslCompiler) {
    const ContextRequest desktop = Request(4, 0, kProfileCompatibility);
    const ContextRequest es = Request(3, 0, kProfileEs2);
    const struct {
        const ContextRequest* request;
        const char* source;
        int expected;
        const char* logText;
    } cases[] = {
        {&desktop, "void main() { float x = 1.0; }\n", 0, ""},
        {&desktop, "void f(); void main() { f(); }\n", 0, ""},
        {&es, "#version 300 es\nvoid f(); void main() { f(); }\n", 2, "missing definition"},
    };
    for (const auto& c : cases) {
        GLContext* context = Create(c.request);
        ASSERT_NE(context, nullptr);
        EXPECT_FALSE(context->glslCompiler.isSetUp);
        ShaderIR* ir = ShaderIR::Create();
        ASSERT_NE(ir, nullptr);
        for (int round = 0; round < 2; ++round) {
            InfoLog shaderLog;
            InfoLog compilerLog;
            int32_t warnings = -1;
            EXPECT_EQ(CompileShaderInContext(context, {c.source}, 4, ir, &shaderLog, &compilerLog,
                                             &warnings),
                      c.expected)
                << c.source;
            EXPECT_NE(shaderLog.text.find(c.logText), std::string::npos) << shaderLog.text;
            EXPECT_TRUE(context->glslCompiler.isSetUp);
            EXPECT_EQ(ir->root != nullptr, c.expected == 0);
        }
        ShaderIR::Destroy(ir);
        DriverLockGuard lock;
        EXPECT_EQ(DestroyGLContext(context), 1);
    }
}

}  // namespace
