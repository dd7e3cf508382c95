// pelo7-probe: opens pelo7_dri.so through the test loader on a simulated GPU
// of each core family and prints what the driver offers.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dri/dri_interface.h"
#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"
#include "sim/probe_draw.h"

namespace {

struct Family {
    const char* name;
    unsigned deviceId;
};

const Family kFamilies[] = {
    {"core family 9", SIMK_ID_GEN9},
    {"core family 10", 0x5912},
    {"core family 11", SIMK_ID_GEN11},
    {"core family 12", SIMK_ID_GEN12},
};

unsigned Attribute(const DriCoreExtension* core, const ScreenConfig* config, unsigned attribute) {
    unsigned value = 0;
    core->getConfigAttrib(config, attribute, &value);
    return value;
}

void PrintConfigs(const DriCoreExtension* core, const ScreenConfig** configs) {
    // Attribute numbers of the loader interface.
    enum : unsigned {
        kBufferSize = 1,
        kRedSize = 3,
        kGreenSize = 4,
        kBlueSize = 5,
        kAlphaSize = 7,
        kDepthSize = 9,
        kStencilSize = 10,
        kAccumRedSize = 11,
        kSampleBuffers = 15,
        kSamples = 16,
        kRenderType = 17,
        kDoubleBuffer = 20,
    };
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
        if (TestLoader::CurrentEntry("glClearColor") != nullptr) {
            TestLoader::Call<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.2f, 0.4f,
                                                                       0.6f, 1.0f);
        }
        TestLoader::Call<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        TestLoader::Call<void()>("glFlush");
        const size_t last = simk_batch_count(fd);
        unsigned long long bytes = 0;
        for (size_t i = first; i < last; ++i) bytes += simk_get_batch(fd, i)->batch_len;
        std::printf("    %-28s %zu batches, %llu bytes\n", "glClear + glFlush", last - first,
                    bytes);
        PrintTriangleDraw(fd);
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
        if (&kind == &kContextKinds[0]) ClearOnDrawable(loader, screen, config, context, fd);
        loader.Core()->unbindContext(context);
        loader.Core()->destroyContext(context);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string driverPath = argc > 1 ? argv[1] : PELO7_DRI_PATH;
    // The driver stays loaded until the process ends, as under a real loader.
    static TestLoader* const kLoader = new TestLoader;
    TestLoader& loader = *kLoader;
    if (!loader.Open(driverPath)) {
        std::fprintf(stderr, "pelo7-probe: cannot open %s: %s\n", driverPath.c_str(),
                     loader.Error().c_str());
        return 1;
    }
    std::printf("driver: %s\n", driverPath.c_str());
    std::printf("driver extensions:\n");
    for (const DriExtension* const* it = loader.DriverExtensions(); *it != nullptr; ++it) {
        std::printf("  %-18s version %d\n", (*it)->name, (*it)->version);
    }

    const char* tmp = std::getenv("TMPDIR");
    int status = 0;
    for (const Family& family : kFamilies) {
        SimulatedPci pci(tmp && *tmp ? tmp : "/tmp");
        const int fd = pci.OpenDevice(family.deviceId);
        std::printf("\n%s (device 0x%04x):\n", family.name, family.deviceId);
        if (fd < 0) {
            std::printf("  cannot open a simulated device\n");
            status = 1;
            continue;
        }
        const ScreenConfig** configs = nullptr;
        ScreenRecord* screen = loader.CreateScreen(0, fd, &configs);
        if (screen == nullptr) {
            std::printf("  createNewScreen failed\n");
            status = 1;
            continue;
        }
        std::printf(" screen extensions:\n");
        for (const DriExtension** it = loader.Core()->getExtensions(screen); *it; ++it) {
            std::printf("  %-18s version %d\n", (*it)->name, (*it)->version);
        }
        std::printf(" configs:\n");
        PrintConfigs(loader.Core(), configs);
        std::printf(" contexts:\n");
        PrintContexts(loader, screen, configs[0], fd);
        loader.Core()->destroyScreen(screen);
        TestLoader::FreeConfigs(configs);
    }
    return status;
}
