// pelo7-probe: opens pelo7_dri.so through the test loader on a simulated GPU
// of each core family and prints what the driver offers. Each family is
// probed in a child process of its own.
#include <GL/gl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dri/dri_interface.h"
#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"
#include "sim/probe_draw.h"
#include "sim/probe_limits.h"
#include "sim/probe_picture.h"

namespace {

struct Family {
    int number;
    const char* name;
    unsigned deviceId;
};

const Family kFamilies[] = {
    {9, "core family 9", SIMK_ID_GEN9},
    {10, "core family 10", 0x5912},
    {11, "core family 11", SIMK_ID_GEN11},
    {12, "core family 12", SIMK_ID_GEN12},
};

unsigned Attribute(const DriCoreExtension* core, const ScreenConfig* config, unsigned attribute) {
    unsigned value = 0;
    core->getConfigAttrib(config, attribute, &value);
    return value;
}

// The config the contexts are made on, as an application asking for a
// window would choose it: 32-bit colour, double-buffered, depth and stencil,
// single-sampled; the first config when there is none.
int ChooseWindowConfig(const DriCoreExtension* core, const ScreenConfig** configs) {
    for (int i = 0; configs[i] != nullptr; ++i) {
        const ScreenConfig* c = configs[i];
        if (Attribute(core, c, kBufferSize) == 32 && Attribute(core, c, kDoubleBuffer) != 0 &&
            Attribute(core, c, kDepthSize) != 0 && Attribute(core, c, kStencilSize) != 0 &&
            Attribute(core, c, kSampleBuffers) == 0 && Attribute(core, c, kAccumRedSize) == 0) {
            return i;
        }
    }
    return 0;
}

void PrintConfigs(const DriCoreExtension* core, const ScreenConfig** configs) {
    std::printf("  %3s %-6s %4s %-11s %5s %5s %7s %5s %7s\n", "#", "render", "bits", "r/g/b/a",
                "depth", "stenc", "accum", "dbl", "samples");
    int index = 0;
    for (const ScreenConfig** it = configs; it && *it; ++it, ++index) {
        const ScreenConfig* c = *it;
        const unsigned render = Attribute(core, c, kRenderType);
        const char* kind = (render & 0x10) ? "packed" : (render & 0x8) ? "float" : "rgba";
        char channels[32];
        std::snprintf(channels, sizeof(channels), "%u/%u/%u/%u", Attribute(core, c, kRedSize),
                      Attribute(core, c, kGreenSize), Attribute(core, c, kBlueSize),
                      Attribute(core, c, kAlphaSize));
        std::printf("  %3d %-6s %4u %-11s %5u %5u %7u %5u %7u\n", index, kind,
                    Attribute(core, c, kBufferSize), channels, Attribute(core, c, kDepthSize),
                    Attribute(core, c, kStencilSize), Attribute(core, c, kAccumRedSize),
                    Attribute(core, c, kDoubleBuffer),
                    Attribute(core, c, kSampleBuffers) ? Attribute(core, c, kSamples) : 0);
    }
    std::printf("  %d configs\n", index);
}

struct ContextKind {
    const char* name;
    int api;
    uint32_t major;
    uint32_t minor;
};

const ContextKind kContextKinds[] = {
    {"desktop compatibility 4.0", 0, 4, 0},
    {"desktop core 3.3", 3, 3, 3},
    {"desktop core 4.0", 3, 4, 0},
    // Above the highest version: refused with the bad-version error.
    {"desktop core 4.3", 3, 4, 3},
    {"OpenGL ES 1.1", 1, 1, 1},
    {"OpenGL ES 2.0", 2, 2, 0},
    {"OpenGL ES 3.0", 4, 3, 0},
    {"OpenGL ES 3.1", 4, 3, 1},
};

const char* GlString(GLenum name) {
    if (TestLoader::CurrentEntry("glGetString") == nullptr) return nullptr;
    auto* text = TestLoader::Call<const GLubyte*(GLenum)>("glGetString", name);
    return reinterpret_cast<const char*>(text);
}

// The number of extensions: GL_NUM_EXTENSIONS where the context answers it,
// else the words of the extension string.
int ExtensionCount() {
    GLint count = -1;
    if (TestLoader::CurrentEntry("glGetStringi") != nullptr &&
        TestLoader::CurrentEntry("glGetIntegerv") != nullptr) {
        TestLoader::Call<void(GLenum, GLint*)>("glGetIntegerv", GLenum{0x821D}, &count);
        if (count >= 0) return count;
    }
    const char* list = GlString(GL_EXTENSIONS);
    if (list == nullptr) return 0;
    int words = 0;
    for (const char* p = list; *p != '\0';) {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        ++words;
        while (*p != '\0' && *p != ' ') ++p;
    }
    return words;
}

int gFamilyNumber = 0;  // the family the process probes

// Where the family's picture goes: $TMPDIR (else /tmp)/pelo7-probe-family-N.png.
std::string PicturePath() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/pelo7-probe-family-" +
           std::to_string(gFamilyNumber) + ".png";
}

// Binds the context to a window drawable, clears it once and flushes, and
// prints what the simulated kernel captured meanwhile. Skipped when glClear or
// glFlush has no entry.
void ClearOnDrawable(const TestLoader& loader, ScreenRecord* screen, const ScreenConfig* config,
                     ContextWrapper* context, int fd) {
    if (TestLoader::CurrentEntry("glClear") == nullptr ||
        TestLoader::CurrentEntry("glFlush") == nullptr) {
        return;
    }
    TestLoader::SetDrawableSize(64, 48);
    Drawable* drawable = loader.Dri2()->createNewDrawable(screen, config, nullptr);
    if (drawable == nullptr) {
        std::printf("    %-28s no drawable\n", "glClear + glFlush");
        return;
    }
    if (loader.Core()->bindContext(context, drawable, drawable) == 1) {
        const size_t first = simk_batch_count(fd);
        // Opaque black: every channel 0 or 1, as a fast clear needs.
        if (TestLoader::CurrentEntry("glClearColor") != nullptr) {
            TestLoader::Call<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f,
                                                                       0.0f, 1.0f);
        }
        TestLoader::Call<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        TestLoader::Call<void()>("glFlush");
        const size_t last = simk_batch_count(fd);
        unsigned long long bytes = 0;
        for (size_t i = first; i < last; ++i) bytes += simk_get_batch(fd, i)->batch_len;
        std::printf("    %-28s %zu batches, %llu bytes\n", "glClear + glFlush", last - first,
                    bytes);
        PrintClearPaths(fd, first);
        // The loader's flush before a swap resolves what the clear left in
        // the auxiliary surface.
        if (const auto* flush = reinterpret_cast<const DriFlushExtension*>(
                loader.FindScreenExtension(screen, kDriFlushName))) {
            const size_t before = simk_batch_count(fd);
            flush->flush(drawable);
            std::printf("    %-28s %zu batches\n", "drawable flush", simk_batch_count(fd) - before);
            PrintClearPaths(fd, before);
        }
        // An internal draw first: the draws that follow send their whole
        // state again.
        PrintFramebufferBlit(fd);
        PrintTriangleDraw(fd);
        PrintVertexTriangles(fd);
        PrintStateChangeDraw(fd);
        PrintGlslTriangle(fd);
        RememberDrawableTarget(fd);
        PrintListTriangle(fd);
        PrintArbPrograms(fd);
        // The drawable after the flush of every draw above.
        TestLoader::Call<void()>("glFlush");
        PrintDrawablePicture(fd, PicturePath());
        loader.Core()->bindContext(context, nullptr, nullptr);
    } else {
        std::printf("    %-28s cannot bind a drawable\n", "glClear + glFlush");
    }
    loader.Core()->destroyDrawable(drawable);
}

void PrintContexts(const TestLoader& loader, ScreenRecord* screen, const ScreenConfig* config,
                   int fd) {
    for (const ContextKind& kind : kContextKinds) {
        const uint32_t attributes[] = {0, kind.major, 1, kind.minor};
        unsigned error = 0;
        ContextWrapper* context = loader.Dri2()->createContextAttribs(
            screen, kind.api, config, nullptr, 2, attributes, &error, nullptr);
        std::printf("  %s:", kind.name);
        if (context == nullptr) {
            std::printf(" not created (error %u)\n", error);
            continue;
        }
        if (loader.Core()->bindContext(context, nullptr, nullptr) != 1) {
            std::printf(" cannot be bound\n");
            loader.Core()->destroyContext(context);
            continue;
        }
        std::printf("\n");
        const struct {
            const char* label;
            GLenum name;
        } strings[] = {{"GL_VERSION", GL_VERSION},
                       {"GL_VENDOR", GL_VENDOR},
                       {"GL_RENDERER", GL_RENDERER},
                       {"GL_SHADING_LANGUAGE_VERSION", GL_SHADING_LANGUAGE_VERSION}};
        for (const auto& entry : strings) {
            const char* text = GlString(entry.name);
            if (text != nullptr) std::printf("    %-28s %s\n", entry.label, text);
        }
        std::printf("    %-28s %d\n", "extensions", ExtensionCount());
        PrintContextLimits();
        if (&kind == &kContextKinds[0]) ClearOnDrawable(loader, screen, config, context, fd);
        loader.Core()->unbindContext(context);
        loader.Core()->destroyContext(context);
    }
}

// Everything the probe shows of one core family. The driver's extension
// tables are process-wide and each screen set-up narrows them for its
// family, so every family is probed in a process of its own (RunInChild)
// that opens the driver afresh: its counts are its own.
int ProbeFamily(const std::string& driverPath, const Family& family) {
    // The driver stays loaded until the process ends, as under a real loader.
    static TestLoader* const kLoader = new TestLoader;
    TestLoader& loader = *kLoader;
    std::printf("\n%s (device 0x%04x):\n", family.name, family.deviceId);
    gFamilyNumber = family.number;
    if (!loader.Open(driverPath)) {
        std::printf("  cannot open %s: %s\n", driverPath.c_str(), loader.Error().c_str());
        return 1;
    }
    const char* tmp = std::getenv("TMPDIR");
    SimulatedPci pci(tmp && *tmp ? tmp : "/tmp");
    const int fd = pci.OpenDevice(family.deviceId);
    if (fd < 0) {
        std::printf("  cannot open a simulated device\n");
        return 1;
    }
    const ScreenConfig** configs = nullptr;
    ScreenRecord* screen = loader.CreateScreen(0, fd, &configs);
    if (screen == nullptr) {
        std::printf("  createNewScreen failed\n");
        return 1;
    }
    std::printf(" screen extensions:\n");
    for (const DriExtension** it = loader.Core()->getExtensions(screen); *it; ++it) {
        std::printf("  %-18s version %d\n", (*it)->name, (*it)->version);
    }
    std::printf(" configs:\n");
    PrintConfigs(loader.Core(), configs);
    const int config = ChooseWindowConfig(loader.Core(), configs);
    std::printf(" contexts on config %d:\n", config);
    PrintContexts(loader, screen, configs[config], fd);
    loader.Core()->destroyScreen(screen);
    TestLoader::FreeConfigs(configs);
    // Every batch must run to its end: a stopped one fails the probe.
    const size_t stops = simk_stop_count();
    for (size_t i = 0; i < stops; ++i) {
        std::printf("  the simulated GPU stopped a batch: %s\n", simk_stop_fault(i));
    }
    return stops == 0 ? 0 : 1;
}

// The driver's own extension records, before any screen exists.
int PrintDriverExtensions(const std::string& driverPath) {
    static TestLoader* const kLoader = new TestLoader;
    if (!kLoader->Open(driverPath)) {
        std::fprintf(stderr, "pelo7-probe: cannot open %s: %s\n", driverPath.c_str(),
                     kLoader->Error().c_str());
        return 1;
    }
    std::printf("driver: %s\n", driverPath.c_str());
    std::printf("driver extensions:\n");
    for (const DriExtension* const* it = kLoader->DriverExtensions(); *it != nullptr; ++it) {
        std::printf("  %-18s version %d\n", (*it)->name, (*it)->version);
    }
    return 0;
}

// Runs `probe` in a child process and returns its exit status (1 when it
// could not run or ended by a signal).
template <class Probe>
int RunInChild(Probe probe) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("pelo7-probe: fork");
        return 1;
    }
    if (child == 0) {
        const int status = probe();
        std::fflush(stdout);
        std::exit(status);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::printf("  ended by signal %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return 1;
}

}  // namespace

// pelo7-probe [--family N]... [driver path]: every family, or only those named.
int main(int argc, char** argv) {
    std::string driverPath = PELO7_DRI_PATH;
    std::vector<int> only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--family") == 0 && i + 1 < argc) {
            only.push_back(std::atoi(argv[++i]));
        } else {
            driverPath = argv[i];
        }
    }
    if (RunInChild([&] { return PrintDriverExtensions(driverPath); }) != 0) return 1;
    int status = 0;
    for (const Family& family : kFamilies) {
        if (!only.empty() && std::find(only.begin(), only.end(), family.number) == only.end()) {
            continue;
        }
        if (RunInChild([&] { return ProbeFamily(driverPath, family); }) != 0) status = 1;
    }
    return status;
}
