// The EGL vendor library as a program reaches it: through the system's
// vendor-neutral libEGL and libOpenGL, with our vendor file as the only one,
// on a simulated device of core family 9.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim/kernel/sim_kernel.h"

namespace {

constexpr EGLenum kSurfacelessPlatform = 0x31DD;
constexpr const char* kDriverVendor = "Quelt";

std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

bool HasWord(const std::string& list, const std::string& word) {
    return (" " + list + " ").find(" " + word + " ") != std::string::npos;
}

// Every batch the simulated GPU ran on the device the library opened
// reached its end.
void ExpectNoStoppedBatch() {
    for (int fd = 0; fd < 1024; ++fd) {
        if (!simk_is_device(fd)) continue;
        for (size_t i = 0; i < simk_batch_count(fd); ++i) {
            const simk_batch* batch = simk_get_batch(fd, i);
            EXPECT_TRUE(batch->gpu_ended) << "batch " << i << " stopped: " << batch->gpu_fault;
        }
    }
}

class EglVendor : public ::testing::Test {
  protected:
    void SetUp() override {
        display_ = eglGetPlatformDisplay(kSurfacelessPlatform, EGL_DEFAULT_DISPLAY, nullptr);
        ASSERT_NE(display_, EGL_NO_DISPLAY);
        ASSERT_TRUE(eglInitialize(display_, nullptr, nullptr)) << std::hex << eglGetError();
        ASSERT_TRUE(eglBindAPI(EGL_OPENGL_API));
    }
    void TearDown() override {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        ExpectNoStoppedBatch();
        eglTerminate(display_);
        eglBindAPI(EGL_OPENGL_ES_API);
    }

    EGLConfig Choose(std::vector<EGLint> attributes) {
        attributes.push_back(EGL_NONE);
        EGLConfig config = nullptr;
        EGLint count = 0;
        EXPECT_TRUE(eglChooseConfig(display_, attributes.data(), &config, 1, &count));
        EXPECT_EQ(count, 1);
        return config;
    }
    EGLConfig Rgba8(EGLint depth = 0) {
        return Choose({EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                       EGL_DEPTH_SIZE, depth, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                       EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT});
    }
    EGLContext Create(EGLConfig config, std::vector<EGLint> attributes,
                      EGLContext share = EGL_NO_CONTEXT) {
        attributes.push_back(EGL_NONE);
        return eglCreateContext(display_, config, share, attributes.data());
    }
    EGLSurface Pbuffer(EGLConfig config, EGLint width, EGLint height) {
        const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        return eglCreatePbufferSurface(display_, config, attributes);
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
};

TEST_F(EglVendor, OffersTheSurfacelessPlatformAndTheDefaultDisplay) {
    const std::string client = Text(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS));
    EXPECT_TRUE(HasWord(client, "EGL_MESA_platform_surfaceless")) << client;
    EXPECT_TRUE(HasWord(client, "EGL_EXT_client_extensions")) << client;
    // A query that answered leaves no error behind, also without a display.
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    EXPECT_EQ(eglGetDisplay(EGL_DEFAULT_DISPLAY), display_);
    EGLint major = 0, minor = 0;
    EXPECT_TRUE(eglInitialize(display_, &major, &minor));
    EXPECT_EQ(major * 10 + minor, 15);
    const std::string extensions = Text(eglQueryString(display_, EGL_EXTENSIONS));
    EXPECT_TRUE(HasWord(extensions, "EGL_KHR_create_context")) << extensions;
    EXPECT_TRUE(HasWord(extensions, "EGL_KHR_surfaceless_context")) << extensions;
    // Every function, core ones too, has an address through eglGetProcAddress.
    EXPECT_TRUE(HasWord(extensions, "EGL_KHR_get_all_proc_addresses")) << extensions;
    EXPECT_EQ(Text(eglQueryString(display_, EGL_VERSION)).substr(0, 3), "1.5");
    EXPECT_TRUE(HasWord(Text(eglQueryString(display_, EGL_CLIENT_APIS)), "OpenGL_ES"));
    EXPECT_EQ(eglQueryString(display_, 0x1234), nullptr);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    // Platform attributes are not taken.
    const EGLAttrib attributes[] = {0x3333, 1, EGL_NONE};
    EXPECT_EQ(eglGetPlatformDisplay(kSurfacelessPlatform, EGL_DEFAULT_DISPLAY, attributes),
              EGL_NO_DISPLAY);
}

TEST_F(EglVendor, ConfigsAnswerEveryAttribute) {
    EGLint count = 0;
    ASSERT_TRUE(eglGetConfigs(display_, nullptr, 0, &count));
    ASSERT_GT(count, 0);
    std::vector<EGLConfig> configs(count);
    ASSERT_TRUE(eglGetConfigs(display_, configs.data(), count, &count));
    const EGLint attributes[] = {EGL_BUFFER_SIZE,
                                 EGL_RED_SIZE,
                                 EGL_GREEN_SIZE,
                                 EGL_BLUE_SIZE,
                                 EGL_ALPHA_SIZE,
                                 EGL_LUMINANCE_SIZE,
                                 EGL_ALPHA_MASK_SIZE,
                                 EGL_BIND_TO_TEXTURE_RGB,
                                 EGL_BIND_TO_TEXTURE_RGBA,
                                 EGL_COLOR_BUFFER_TYPE,
                                 EGL_CONFIG_CAVEAT,
                                 EGL_CONFIG_ID,
                                 EGL_CONFORMANT,
                                 EGL_DEPTH_SIZE,
                                 EGL_LEVEL,
                                 EGL_MAX_PBUFFER_WIDTH,
                                 EGL_MAX_PBUFFER_HEIGHT,
                                 EGL_MAX_PBUFFER_PIXELS,
                                 EGL_MAX_SWAP_INTERVAL,
                                 EGL_MIN_SWAP_INTERVAL,
                                 EGL_NATIVE_RENDERABLE,
                                 EGL_NATIVE_VISUAL_ID,
                                 EGL_NATIVE_VISUAL_TYPE,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_SAMPLE_BUFFERS,
                                 EGL_SAMPLES,
                                 EGL_STENCIL_SIZE,
                                 EGL_SURFACE_TYPE,
                                 EGL_TRANSPARENT_TYPE,
                                 EGL_TRANSPARENT_RED_VALUE,
                                 EGL_TRANSPARENT_GREEN_VALUE,
                                 EGL_TRANSPARENT_BLUE_VALUE};
    std::vector<EGLint> ids;
    for (EGLConfig config : configs) {
        for (EGLint attribute : attributes) {
            EGLint value = -12345;
            EXPECT_TRUE(eglGetConfigAttrib(display_, config, attribute, &value)) << attribute;
            EXPECT_NE(value, -12345) << attribute;
        }
        EGLint r = 0, g = 0, b = 0, a = 0, size = 0, surface = 0, renderable = 0, id = 0;
        eglGetConfigAttrib(display_, config, EGL_RED_SIZE, &r);
        eglGetConfigAttrib(display_, config, EGL_GREEN_SIZE, &g);
        eglGetConfigAttrib(display_, config, EGL_BLUE_SIZE, &b);
        eglGetConfigAttrib(display_, config, EGL_ALPHA_SIZE, &a);
        eglGetConfigAttrib(display_, config, EGL_BUFFER_SIZE, &size);
        eglGetConfigAttrib(display_, config, EGL_SURFACE_TYPE, &surface);
        eglGetConfigAttrib(display_, config, EGL_RENDERABLE_TYPE, &renderable);
        eglGetConfigAttrib(display_, config, EGL_CONFIG_ID, &id);
        EXPECT_EQ(size, r + g + b + a);
        EXPECT_TRUE(surface & EGL_PBUFFER_BIT);
        const EGLint apis =
            EGL_OPENGL_BIT | EGL_OPENGL_ES_BIT | EGL_OPENGL_ES2_BIT | EGL_OPENGL_ES3_BIT;
        EXPECT_EQ(renderable & apis, apis);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << "config id " << id << " twice";
        ids.push_back(id);
    }
    EGLint value = 0;
    EXPECT_FALSE(eglGetConfigAttrib(display_, configs[0], 0x7777, &value));
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
    EXPECT_FALSE(
        eglGetConfigAttrib(display_, reinterpret_cast<EGLConfig>(&value), EGL_RED_SIZE, &value));
    EXPECT_EQ(eglGetError(), EGL_BAD_CONFIG);
    EXPECT_FALSE(eglGetConfigs(display_, nullptr, 0, nullptr));
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
}

TEST_F(EglVendor, ChooseConfigMatchesAndSortsAsEglOrders) {
    // Smallest depth and no samples first among the deepest colour.
    EGLConfig config = Choose({EGL_RED_SIZE, 1, EGL_DEPTH_SIZE, 1, EGL_SURFACE_TYPE,
                               EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT});
    EGLint r = 0, a = 0, depth = 0, samples = -1, id = 0;
    eglGetConfigAttrib(display_, config, EGL_RED_SIZE, &r);
    eglGetConfigAttrib(display_, config, EGL_ALPHA_SIZE, &a);
    eglGetConfigAttrib(display_, config, EGL_DEPTH_SIZE, &depth);
    eglGetConfigAttrib(display_, config, EGL_SAMPLES, &samples);
    EXPECT_EQ(r, 8);
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(samples, 0);
    // Alpha asked for: the larger colour sum comes first.
    config = Choose({EGL_ALPHA_SIZE, 1, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT});
    eglGetConfigAttrib(display_, config, EGL_ALPHA_SIZE, &a);
    EXPECT_EQ(a, 8);
    // Multisampled configs when asked for.
    config = Choose({EGL_SAMPLES, 4, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT});
    eglGetConfigAttrib(display_, config, EGL_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    // An id selects that config whatever else the list says.
    eglGetConfigAttrib(display_, config, EGL_CONFIG_ID, &id);
    EXPECT_EQ(Choose({EGL_CONFIG_ID, id, EGL_RED_SIZE, 99}), config);
    // The default surface type is windows, which no config offers.
    const EGLint windows[] = {EGL_NONE};
    EGLint count = -1;
    EXPECT_TRUE(eglChooseConfig(display_, windows, &config, 1, &count));
    EXPECT_EQ(count, 0);
    const EGLint bad[] = {0x7777, 1, EGL_NONE};
    EXPECT_FALSE(eglChooseConfig(display_, bad, &config, 1, &count));
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
}

struct ContextCase {
    const char* name;
    EGLenum api;
    std::vector<EGLint> attributes;
    EGLint error;         // EGL_SUCCESS: the context is made
    const char* version;  // GL_VERSION starts with this
    GLint profileMask;    // GL_CONTEXT_PROFILE_MASK, -1 not asked
};

TEST_F(EglVendor, ContextsOfEachApiVersionAndProfile) {
    const ContextCase cases[] = {
        {"compatibility default", EGL_OPENGL_API, {}, EGL_SUCCESS, "", -1},
        {"compatibility 3.0",
         EGL_OPENGL_API,
         {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0},
         EGL_SUCCESS,
         "",
         -1},
        {"core 3.2",
         EGL_OPENGL_API,
         {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
          EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT},
         EGL_SUCCESS,
         "",
         GL_CONTEXT_CORE_PROFILE_BIT},
        {"core 3.3 forward-compatible debug",
         EGL_OPENGL_API,
         {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
          EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE, EGL_TRUE, EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE},
         EGL_SUCCESS,
         "3.3",
         GL_CONTEXT_CORE_PROFILE_BIT},
        {"compatibility debug by flag",
         EGL_OPENGL_API,
         {EGL_CONTEXT_FLAGS_KHR, EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR},
         EGL_SUCCESS,
         "",
         -1},
        {"compatibility profile 3.2",
         EGL_OPENGL_API,
         {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
          EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT},
         EGL_SUCCESS,
         "",
         GL_CONTEXT_COMPATIBILITY_PROFILE_BIT},
        {"robust with reset notification",
         EGL_OPENGL_API,
         {EGL_CONTEXT_OPENGL_ROBUST_ACCESS, EGL_TRUE,
          EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY, EGL_LOSE_CONTEXT_ON_RESET},
         EGL_SUCCESS,
         "",
         -1},
        {"core 9.9",
         EGL_OPENGL_API,
         {EGL_CONTEXT_MAJOR_VERSION, 9, EGL_CONTEXT_MINOR_VERSION, 9},
         EGL_BAD_MATCH,
         "",
         -1},
        {"unknown attribute", EGL_OPENGL_API, {0x7777, 1}, EGL_BAD_ATTRIBUTE, "", -1},
        {"unknown flag", EGL_OPENGL_API, {EGL_CONTEXT_FLAGS_KHR, 0x100}, EGL_BAD_ATTRIBUTE, "", -1},
        {"no profile bit",
         EGL_OPENGL_API,
         {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
          EGL_CONTEXT_OPENGL_PROFILE_MASK, 0},
         EGL_BAD_MATCH,
         "",
         -1},
        {"reset strategy out of range",
         EGL_OPENGL_API,
         {EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY, 5},
         EGL_BAD_ATTRIBUTE,
         "",
         -1},
        {"ES 1",
         EGL_OPENGL_ES_API,
         {EGL_CONTEXT_CLIENT_VERSION, 1},
         EGL_SUCCESS,
         "OpenGL ES-CM 1.1",
         -1},
        {"ES 2",
         EGL_OPENGL_ES_API,
         {EGL_CONTEXT_CLIENT_VERSION, 2},
         EGL_SUCCESS,
         "OpenGL ES 2.0",
         -1},
        {"ES 3",
         EGL_OPENGL_ES_API,
         {EGL_CONTEXT_MAJOR_VERSION, 3},
         EGL_SUCCESS,
         "OpenGL ES 3.",
         -1},
        {"ES 4", EGL_OPENGL_ES_API, {EGL_CONTEXT_MAJOR_VERSION, 4}, EGL_BAD_MATCH, "", -1},
        {"ES with a profile",
         EGL_OPENGL_ES_API,
         {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_CONTEXT_OPENGL_PROFILE_MASK,
          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT},
         EGL_BAD_ATTRIBUTE,
         "",
         -1},
        {"ES forward-compatible",
         EGL_OPENGL_ES_API,
         {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_CONTEXT_FLAGS_KHR,
          EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE_BIT_KHR},
         EGL_BAD_ATTRIBUTE,
         "",
         -1},
    };
    const EGLConfig config = Rgba8();
    for (const ContextCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(eglBindAPI(c.api));
        const EGLContext context = Create(config, c.attributes);
        EXPECT_EQ(eglGetError(), c.error);
        if (c.error != EGL_SUCCESS) {
            EXPECT_EQ(context, EGL_NO_CONTEXT);
            continue;
        }
        ASSERT_NE(context, EGL_NO_CONTEXT);
        ASSERT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context));
        EXPECT_EQ(eglGetCurrentContext(), context);
        EXPECT_EQ(Text(reinterpret_cast<const char*>(glGetString(GL_VENDOR))), kDriverVendor);
        const std::string version = Text(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
        EXPECT_EQ(version.substr(0, std::strlen(c.version)), c.version) << version;
        if (c.profileMask >= 0) {
            GLint mask = 0;
            glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
            EXPECT_EQ(mask, c.profileMask);
        }
        if (c.api == EGL_OPENGL_API) {
            // A debug request makes a debug context: debug output starts on.
            bool debug = false;
            for (size_t i = 0; i + 1 < c.attributes.size(); i += 2) {
                const EGLint key = c.attributes[i], value = c.attributes[i + 1];
                debug = debug || (key == EGL_CONTEXT_OPENGL_DEBUG && value == EGL_TRUE) ||
                        (key == EGL_CONTEXT_FLAGS_KHR && (value & EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR));
            }
            EXPECT_EQ(glIsEnabled(GL_DEBUG_OUTPUT), debug ? GL_TRUE : GL_FALSE);
        }
        EGLint type = 0;
        EXPECT_TRUE(eglQueryContext(display_, context, EGL_CONTEXT_CLIENT_TYPE, &type));
        EXPECT_EQ(type, static_cast<EGLint>(c.api));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        EXPECT_TRUE(eglDestroyContext(display_, context));
    }
}

// Reads one pixel of the current read framebuffer as RGBA bytes.
std::vector<GLubyte> Pixel(int x, int y) {
    std::vector<GLubyte> pixel(4, 0);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

TEST_F(EglVendor, PbufferIsDrawnAndRead) {
    const EGLConfig config = Rgba8(24);
    const EGLContext context = Create(config, {});
    const EGLSurface surface = Pbuffer(config, 40, 24);
    ASSERT_NE(surface, EGL_NO_SURFACE) << std::hex << eglGetError();
    ASSERT_TRUE(eglMakeCurrent(display_, surface, surface, context));
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), surface);
    EGLint width = 0, height = 0, renderBuffer = 0;
    EXPECT_TRUE(eglQuerySurface(display_, surface, EGL_WIDTH, &width));
    EXPECT_TRUE(eglQuerySurface(display_, surface, EGL_HEIGHT, &height));
    EXPECT_TRUE(eglQuerySurface(display_, surface, EGL_RENDER_BUFFER, &renderBuffer));
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(renderBuffer, EGL_BACK_BUFFER);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 40);
    EXPECT_EQ(viewport[3], 24);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 8, 8);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(Pixel(39, 23), (std::vector<GLubyte>{255, 128, 0, 255}));
    EXPECT_EQ(Pixel(2, 3), (std::vector<GLubyte>{0, 0, 255, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(eglSwapBuffers(display_, surface));
    EXPECT_TRUE(eglSwapInterval(display_, 1));
    EXPECT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    // Not current any more: nothing to swap.
    EXPECT_FALSE(eglSwapBuffers(display_, surface));
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    EXPECT_FALSE(eglSwapInterval(display_, 1));
    EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);
    EXPECT_TRUE(eglDestroySurface(display_, surface));
    EXPECT_TRUE(eglDestroyContext(display_, context));
}

TEST_F(EglVendor, SurfacelessContextDrawsIntoAFramebufferObject) {
    const EGLContext context =
        Create(Rgba8(), {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                         EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT});
    ASSERT_NE(context, EGL_NO_CONTEXT);
    ASSERT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context));
    GLuint renderbuffer = 0, framebuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 16);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(Pixel(5, 5), (std::vector<GLubyte>{0, 255, 0, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &renderbuffer);
    EXPECT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    EXPECT_TRUE(eglDestroyContext(display_, context));
}

TEST_F(EglVendor, SharedContextsSeeEachOthersObjects) {
    const EGLConfig config = Rgba8();
    const EGLContext first = Create(config, {});
    const EGLContext shared = Create(config, {}, first);
    const EGLContext alone = Create(config, {});
    ASSERT_NE(shared, EGL_NO_CONTEXT);
    ASSERT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, first));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    ASSERT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, shared));
    EXPECT_TRUE(glIsTexture(texture));
    ASSERT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, alone));
    EXPECT_FALSE(glIsTexture(texture));
    // A share context of another API is refused.
    ASSERT_TRUE(eglBindAPI(EGL_OPENGL_ES_API));
    EXPECT_EQ(Create(config, {EGL_CONTEXT_CLIENT_VERSION, 2}, first), EGL_NO_CONTEXT);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
    EXPECT_EQ(Create(config, {}, reinterpret_cast<EGLContext>(&texture)), EGL_NO_CONTEXT);
    EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);
}

// Every function of the driver's dispatch table has an address, and an
// extension function that only the driver's table holds is called through it.
TEST_F(EglVendor, EveryDriverEntryPointIsReachable) {
    const EGLContext context = Create(Rgba8(), {});
    ASSERT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context));
    const char* const names[] = {
#define PELO7_GL_SLOT(name, signature, tables) #name,
#define PELO7_GL_UNNAMED_SLOT()
#include "dri/gl_function_names.inc"
#undef PELO7_GL_SLOT
#undef PELO7_GL_UNNAMED_SLOT
    };
    for (const char* name : names) {
        EXPECT_NE(eglGetProcAddress(name), nullptr) << name;
    }
    using GetString = const GLubyte*(APIENTRY*)(GLenum);
    auto getString = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
    ASSERT_NE(getString, nullptr);
    EXPECT_EQ(Text(reinterpret_cast<const char*>(getString(GL_VENDOR))), kDriverVendor);
    // Through an address taken before, and the dispatch library's export.
    using GenLists = GLuint(APIENTRY*)(GLsizei);
    auto genLists = reinterpret_cast<GenLists>(eglGetProcAddress("glGenLists"));
    const GLuint list = genLists(3);
    EXPECT_NE(list, 0u);
    EXPECT_TRUE(glIsList(list));
    // Nine arguments, three on the stack, reach the driver in place.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLubyte texel[4] = {10, 20, 30, 40};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    GLubyte back[4] = {};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(std::vector<GLubyte>(back, back + 4), std::vector<GLubyte>(texel, texel + 4));
    // Float arguments in vector registers.
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    GLfloat color[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, color);
    EXPECT_FLOAT_EQ(color[0], 0.25f);
    EXPECT_FLOAT_EQ(color[2], 0.75f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EglVendor, BadHandlesAndAttributesGiveEglErrors) {
    const EGLConfig config = Rgba8();
    int junk = 0;
    const auto badConfig = reinterpret_cast<EGLConfig>(&junk);
    const auto badContext = reinterpret_cast<EGLContext>(&junk);
    const auto badSurface = reinterpret_cast<EGLSurface>(&junk);
    EXPECT_EQ(Create(badConfig, {}), EGL_NO_CONTEXT);
    EXPECT_EQ(eglGetError(), EGL_BAD_CONFIG);
    EXPECT_FALSE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, badContext));
    EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);
    const EGLContext context = Create(config, {});
    EXPECT_FALSE(eglMakeCurrent(display_, badSurface, badSurface, context));
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    EXPECT_FALSE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) &&
                 eglMakeCurrent(display_, badSurface, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
    EGLint value = 0;
    EXPECT_FALSE(eglQuerySurface(display_, badSurface, EGL_WIDTH, &value));
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    EXPECT_FALSE(eglQueryContext(display_, context, 0x7777, &value));
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
    EXPECT_FALSE(eglDestroySurface(display_, badSurface));
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    // Pbuffer attributes.
    const struct {
        std::vector<EGLint> attributes;
        EGLint error;
    } pbuffers[] = {
        {{EGL_WIDTH, -1}, EGL_BAD_PARAMETER},
        {{0x7777, 1}, EGL_BAD_ATTRIBUTE},
        {{EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGBA}, EGL_BAD_MATCH},
        {{EGL_WIDTH, 1 << 20, EGL_HEIGHT, 1 << 20}, EGL_BAD_ALLOC},
    };
    for (const auto& c : pbuffers) {
        std::vector<EGLint> list = c.attributes;
        list.push_back(EGL_NONE);
        EXPECT_EQ(eglCreatePbufferSurface(display_, config, list.data()), EGL_NO_SURFACE);
        EXPECT_EQ(eglGetError(), c.error) << c.attributes[0];
    }
    // The largest pbuffer is clamped instead.
    const EGLint largest[] = {EGL_WIDTH,           1 << 20,  EGL_HEIGHT, 4,
                              EGL_LARGEST_PBUFFER, EGL_TRUE, EGL_NONE};
    const EGLSurface clamped = eglCreatePbufferSurface(display_, config, largest);
    ASSERT_NE(clamped, EGL_NO_SURFACE);
    EXPECT_TRUE(eglQuerySurface(display_, clamped, EGL_WIDTH, &value));
    EGLint maxWidth = 0;
    eglGetConfigAttrib(display_, config, EGL_MAX_PBUFFER_WIDTH, &maxWidth);
    EXPECT_EQ(value, maxWidth);
    EXPECT_TRUE(eglDestroySurface(display_, clamped));
    // The surfaceless platform has no native windows or pixmaps: each way
    // of making one fails with the native handle's error, with or without a
    // config (the extension forms are reached through eglGetProcAddress).
    using PlatformSurface = EGLSurface (*)(EGLDisplay, EGLConfig, void*, const EGLint*);
    const auto windowExt = reinterpret_cast<PlatformSurface>(
        eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
    const auto pixmapExt = reinterpret_cast<PlatformSurface>(
        eglGetProcAddress("eglCreatePlatformPixmapSurfaceEXT"));
    ASSERT_NE(windowExt, nullptr);
    ASSERT_NE(pixmapExt, nullptr);
    const struct {
        const char* name;
        std::function<EGLSurface(EGLConfig)> create;
        EGLint error;
    } natives[] = {
        {"window", [&](EGLConfig c) { return eglCreateWindowSurface(display_, c, 0, nullptr); },
         EGL_BAD_NATIVE_WINDOW},
        {"platform window",
         [&](EGLConfig c) { return eglCreatePlatformWindowSurface(display_, c, nullptr, nullptr); },
         EGL_BAD_NATIVE_WINDOW},
        {"platform window EXT", [&](EGLConfig c) { return windowExt(display_, c, nullptr, nullptr); },
         EGL_BAD_NATIVE_WINDOW},
        {"pixmap", [&](EGLConfig c) { return eglCreatePixmapSurface(display_, c, 0, nullptr); },
         EGL_BAD_NATIVE_PIXMAP},
        {"platform pixmap",
         [&](EGLConfig c) { return eglCreatePlatformPixmapSurface(display_, c, nullptr, nullptr); },
         EGL_BAD_NATIVE_PIXMAP},
        {"platform pixmap EXT", [&](EGLConfig c) { return pixmapExt(display_, c, nullptr, nullptr); },
         EGL_BAD_NATIVE_PIXMAP},
    };
    for (const auto& native : natives) {
        for (const EGLConfig surfaceConfig : {config, static_cast<EGLConfig>(nullptr)}) {
            EXPECT_EQ(native.create(surfaceConfig), EGL_NO_SURFACE) << native.name;
            EXPECT_EQ(eglGetError(), native.error) << native.name << " " << surfaceConfig;
        }
    }
    // A context current on another thread.
    ASSERT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context));
    EGLint otherError = 0;
    std::thread([&] {
        eglBindAPI(EGL_OPENGL_API);
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
        otherError = eglGetError();
        eglReleaseThread();
    }).join();
    EXPECT_EQ(otherError, EGL_BAD_ACCESS);
    // After eglTerminate the display must be initialized again.
    EXPECT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    EXPECT_TRUE(eglTerminate(display_));
    EXPECT_EQ(Create(config, {}), EGL_NO_CONTEXT);
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
}

TEST_F(EglVendor, ObjectsDestroyedWhileCurrentLastUntilReleased) {
    const EGLConfig config = Rgba8();
    const EGLContext context = Create(config, {});
    const EGLSurface surface = Pbuffer(config, 8, 8);
    ASSERT_TRUE(eglMakeCurrent(display_, surface, surface, context));
    EXPECT_TRUE(eglDestroySurface(display_, surface));
    EXPECT_TRUE(eglDestroyContext(display_, context));
    // Still drawn into while current.
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(Pixel(4, 4), (std::vector<GLubyte>{255, 0, 255, 255}));
    // The handles are gone for everything else.
    EGLint value = 0;
    EXPECT_FALSE(eglQuerySurface(display_, surface, EGL_WIDTH, &value));
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    EXPECT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    // Terminate with a context current: it stays until released.
    const EGLContext second = Create(config, {});
    ASSERT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, second));
    EXPECT_TRUE(eglTerminate(display_));
    EXPECT_EQ(Text(reinterpret_cast<const char*>(glGetString(GL_VENDOR))), kDriverVendor);
    EXPECT_TRUE(eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
}

// A program that used the library leaves no simulated-device files in its
// temporary directory once it has exited.
TEST(EglVendorProgram, LeavesNoDeviceFilesBehind) {
    std::string pattern = testing::TempDir() + "egl_tmp_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TMPDIR", pattern.c_str(), 1);
        char filter[] = "--gtest_filter=EglVendor.PbufferIsDrawnAndRead";
        char* argv[] = {const_cast<char*>("egl_vendor_test"), filter, nullptr};
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(std::filesystem::is_empty(pattern));
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
}

}  // namespace

// The vendor-neutral library must see our vendor file alone before it
// starts: a run without that environment runs itself again with it.
int main(int argc, char** argv) {
    const char* files = std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES");
    if (files == nullptr || std::strcmp(files, PELO7_EGL_VENDOR_FILE) != 0 ||
        std::getenv("__EGL_VENDOR_LIBRARY_DIRS") != nullptr ||
        std::getenv("PELO7_FAMILY") == nullptr) {
        setenv("__EGL_VENDOR_LIBRARY_FILENAMES", PELO7_EGL_VENDOR_FILE, 1);
        unsetenv("__EGL_VENDOR_LIBRARY_DIRS");
        setenv("PELO7_FAMILY", "9", 1);
        execv("/proc/self/exe", argv);
        return 127;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
