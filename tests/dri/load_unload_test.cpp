// Opening and closing pelo7_dri.so: without a screen the load steps bind
// libdrm and the unload steps release it and everything the load built (the
// sanitizer's leak check covers the default context and the locks); with
// screens, contexts and drawables still alive the unload makes no request of
// the kernel driver; a process that compiles shaders, tears everything down,
// unloads the driver and exits runs nothing of the driver after the unload.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <i915_drm.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"

namespace {

bool Mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(library) != std::string::npos) return true;
    }
    return false;
}

TEST(LoadUnloadTest, LibdrmIsBoundAtLoadAndClosedAtUnload) {
    ASSERT_FALSE(Mapped("libdrm_intel.so"));
    for (int round = 0; round < 2; ++round) {
        TestLoader loader;
        ASSERT_TRUE(loader.Open(PELO7_DRI_PATH)) << loader.Error();
        EXPECT_TRUE(Mapped("pelo7_dri.so"));
        EXPECT_TRUE(Mapped("libdrm_intel.so"));
        loader.Close();
        EXPECT_FALSE(Mapped("pelo7_dri.so"));
        EXPECT_FALSE(Mapped("libdrm_intel.so"));
    }
}

// Every request libdrm and its GPU library send for buffers, contexts and
// waits, counted on one device.
size_t KernelRequests(int fd) {
    static const unsigned long kRequests[] = {
        DRM_IOCTL_GEM_CLOSE,
        DRM_IOCTL_GEM_FLINK,
        DRM_IOCTL_GEM_OPEN,
        DRM_IOCTL_I915_GETPARAM,
        DRM_IOCTL_I915_GEM_CREATE,
        DRM_IOCTL_I915_GEM_PREAD,
        DRM_IOCTL_I915_GEM_PWRITE,
        DRM_IOCTL_I915_GEM_MMAP,
        DRM_IOCTL_I915_GEM_MMAP_GTT,
        DRM_IOCTL_I915_GEM_SET_DOMAIN,
        DRM_IOCTL_I915_GEM_SW_FINISH,
        DRM_IOCTL_I915_GEM_SET_TILING,
        DRM_IOCTL_I915_GEM_GET_TILING,
        DRM_IOCTL_I915_GEM_GET_APERTURE,
        DRM_IOCTL_I915_GEM_MADVISE,
        DRM_IOCTL_I915_GEM_BUSY,
        DRM_IOCTL_I915_GEM_WAIT,
        DRM_IOCTL_I915_GEM_EXECBUFFER2,
        DRM_IOCTL_I915_GEM_CONTEXT_CREATE,
        DRM_IOCTL_I915_GEM_CONTEXT_DESTROY,
        DRM_IOCTL_I915_REG_READ,
        DRM_IOCTL_I915_GET_RESET_STATS,
    };
    size_t total = 0;
    for (unsigned long request : kRequests) total += simk_request_count(fd, request);
    return total;
}

// A simulated family-9 device, pelo7_dri.so opened through the test loader
// and a screen on the device.
struct LoadedScreen {
    static const char* TemporaryDirectory() {
        const char* tmp = std::getenv("TMPDIR");
        return tmp && *tmp ? tmp : "/tmp";
    }
    bool Open() {
        fd = pci.OpenDevice(SIMK_ID_GEN9);
        if (fd < 0 || !loader.Open(PELO7_DRI_PATH)) return false;
        screen = loader.CreateScreen(0, fd, &configs);
        return screen != nullptr;
    }

    SimulatedPci pci{TemporaryDirectory()};
    TestLoader loader;
    int fd = -1;
    const ScreenConfig** configs = nullptr;
    ScreenRecord* screen = nullptr;
};

// Leaving the screen, its contexts and drawables to the unload is what a
// loader that exits without cleaning up does; the driver then forgets them
// rather than releasing them, so the check runs in a child process that ends
// without the leak report.
bool UnloadWithLiveObjectsMakesNoRequest() {
    LoadedScreen loaded;
    if (!loaded.Open()) return false;
    TestLoader& loader = loaded.loader;
    ScreenRecord* screen = loaded.screen;
    const ScreenConfig** configs = loaded.configs;
    const int fd = loaded.fd;
    unsigned error = 0;
    ContextWrapper* bound = loader.Dri2()->createContextAttribs(screen, 0, configs[0], nullptr, 0,
                                                                nullptr, &error, nullptr);
    ContextWrapper* idle = loader.Dri2()->createContextAttribs(screen, 3, configs[0], nullptr, 0,
                                                               nullptr, &error, nullptr);
    Drawable* drawable = loader.Dri2()->createNewDrawable(screen, configs[0], nullptr);
    if (bound == nullptr || idle == nullptr || drawable == nullptr) return false;
    if (loader.Core()->bindContext(bound, drawable, drawable) != 1) return false;

    const size_t before = KernelRequests(fd);
    const size_t unknown = simk_unknown_request_count();
    if (before == 0) return false;  // the counter must see the device's requests
    loader.Close();
    TestLoader::FreeConfigs(configs);
    return KernelRequests(fd) == before && simk_unknown_request_count() == unknown;
}

TEST(LoadUnloadTest, UnloadWithLiveScreensMakesNoLibdrmCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(UnloadWithLiveObjectsMakesNoRequest() ? 0 : 1), testing::ExitedWithCode(0),
                "");
}

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

GLuint Shader(GLenum kind, const char* source) {
    const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", kind);
    Gl<void(GLuint, GLsizei, const char* const*, const GLint*)>(
        "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
    Gl<void(GLuint)>("glCompileShader", shader);
    return shader;
}

// Compiles and links a program, clears the 32 x 32 drawable to red, draws a
// rectangle over it with the program and reads a pixel back: true when the
// pixel is the shader's cyan (components 0 and 1, exact in every config).
bool DrawWithAShader() {
    const GLuint vertex = Shader(GL_VERTEX_SHADER, "void main() { gl_Position = gl_Vertex; }\n");
    const GLuint fragment =
        Shader(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(0.0, 1.0, 1.0, 1.0); }\n");
    const GLuint program = Gl<GLuint()>("glCreateProgram");
    Gl<void(GLuint, GLuint)>("glAttachShader", program, vertex);
    Gl<void(GLuint, GLuint)>("glAttachShader", program, fragment);
    Gl<void(GLuint)>("glLinkProgram", program);
    GLint linked = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS}, &linked);
    if (linked != GL_TRUE) return false;
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 1.0f, 0.0f, 0.0f, 1.0f);
    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    Gl<void(GLuint)>("glUseProgram", program);
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glRectf", -1.0f, -1.0f, 1.0f, 1.0f);
    uint8_t pixel[4] = {};
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
        "glReadPixels", 16, 16, 1, 1, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, pixel);
    Gl<void(GLuint)>("glUseProgram", 0u);
    Gl<void(GLuint)>("glDeleteProgram", program);
    Gl<void(GLuint)>("glDeleteShader", vertex);
    Gl<void(GLuint)>("glDeleteShader", fragment);
    const uint8_t expected[4] = {0, 255, 255, 255};
    for (int k = 0; k < 4; ++k)
        if (pixel[k] != expected[k]) return false;
    return Gl<GLenum()>("glGetError") == GL_NO_ERROR;
}

// Two contexts of one screen each compile and draw; then the contexts, the
// drawable and the screen go, the driver is unloaded, and the process exits
// through exit(), so that whatever the driver left to the process's end
// (handlers, thread-local destructors) would run after the unload.
bool CompileTearDownAndUnload() {
    LoadedScreen loaded;
    if (!loaded.Open()) return false;
    TestLoader& loader = loaded.loader;
    ScreenRecord* screen = loaded.screen;
    const ScreenConfig** configs = loaded.configs;
    TestLoader::SetDrawableSize(32, 32);
    Drawable* drawable = loader.Dri2()->createNewDrawable(screen, configs[0], nullptr);
    if (drawable == nullptr) return false;
    bool drawn = true;
    for (int round = 0; round < 2; ++round) {
        unsigned error = 0;
        ContextWrapper* context = loader.Dri2()->createContextAttribs(
            screen, 0, configs[0], nullptr, 0, nullptr, &error, nullptr);
        if (context == nullptr || loader.Core()->bindContext(context, drawable, drawable) != 1)
            return false;
        drawn = DrawWithAShader() && drawn;
        loader.Core()->unbindContext(context);
        loader.Core()->destroyContext(context);
    }
    loader.Core()->destroyDrawable(drawable);
    loader.Core()->destroyScreen(screen);
    TestLoader::FreeConfigs(configs);
    loader.Close();
    return drawn && !Mapped("pelo7_dri.so");
}

TEST(LoadUnloadTest, AProcessThatCompiledUnloadsAndExitsClean) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(CompileTearDownAndUnload() ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
