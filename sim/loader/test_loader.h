// A minimal DRI loader for tests and the probe: opens pelo7_dri.so, reads its
// extension records, offers the loader records the driver uses and creates
// screens on simulated devices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dri/dri_interface.h"

// Config attribute numbers of the loader interface (getConfigAttrib).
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

class TestLoader {
  public:
    TestLoader() = default;
    ~TestLoader();
    TestLoader(const TestLoader&) = delete;
    TestLoader& operator=(const TestLoader&) = delete;

    // Opens the driver and finds "DRI_Core" and "DRI_DRI2"; false with a
    // message in Error() on failure.
    bool Open(const std::string& driverPath);
    // Closes the driver (its static finalisers run).
    void Close();
    const std::string& Error() const { return error_; }

    const DriExtension* const* DriverExtensions() const { return driverExtensions_; }
    const DriCoreExtension* Core() const { return core_; }
    const DriDri2Extension* Dri2() const { return dri2_; }

    // The loader records offered to createNewScreen by default:
    // "DRI_DRI2Loader", "DRI_IMAGE_LOOKUP" and "DRI_UseInvalidate".
    const DriExtension** LoaderExtensions();

    // createNewScreen with the default loader records (or the given list).
    ScreenRecord* CreateScreen(int screenNumber, int fd, const ScreenConfig*** configs,
                               const DriExtension** loaderExtensions = nullptr);

    // The record of that name in a screen's extension list, or null.
    const DriExtension* FindScreenExtension(ScreenRecord* screen, const char* name) const;

    // Frees a config list returned by createNewScreen (the loader owns it).
    static void FreeConfigs(const ScreenConfig** configs);

    // Callback counters.
    int flushFrontBufferCalls() const;
    int getBuffersCalls() const;
    // How many attachments the last getBuffers call asked for.
    int lastGetBuffersAttachmentCount() const;
    // The attachment number getBuffers reports the front-left buffer under
    // (0; 7 makes it a fake front).
    static void SetFrontAttachment(unsigned attachment);
    // The size getBuffers reports for every drawable.
    static void SetDrawableSize(int width, int height);
    // The buffer getBuffers hands out for front-left (0) or back-left (1):
    // made on the last screen's device at the reported size, 4 bytes per
    // pixel; name 0 while none exists.
    struct WindowBufferInfo {
        uint32_t name = 0;
        uint32_t pitch = 0;
        uint64_t size = 0;
    };
    static WindowBufferInfo WindowBufferOf(unsigned attachment);
    // Closes the window buffers; the next getBuffers makes new ones (Close()
    // also forgets the device).
    static void ReleaseWindowBuffers();

    // The function the calling thread's current dispatch table holds for a
    // GL name (null without a table or when the name has no slot).
    static void* CurrentEntry(const char* name);
    // Calls a GL function of the current table by name.
    template <typename Fn, typename... Args>
    static auto Call(const char* name, Args... args) {
        return reinterpret_cast<Fn*>(CurrentEntry(name))(args...);
    }

  private:
    void* handle_ = nullptr;
    const DriExtension* const* driverExtensions_ = nullptr;
    const DriCoreExtension* core_ = nullptr;
    const DriDri2Extension* dri2_ = nullptr;
    std::string error_;
    std::vector<const DriExtension*> loaderExtensions_;
};

// Simulated-device set-up shared by the probe and the integration tests: a
// PCI fixture directory for the device's identification files.
class SimulatedPci {
  public:
    // Creates a fresh fixture directory under base and points the simulated
    // kernel at it.
    explicit SimulatedPci(const std::string& base);
    ~SimulatedPci();
    SimulatedPci(const SimulatedPci&) = delete;
    SimulatedPci& operator=(const SimulatedPci&) = delete;

    // Opens a simulated device with this id, with its PCI files (revision
    // given); -1 on failure.
    int OpenDevice(unsigned deviceId, unsigned revision = 0);

    // Removes the fixture directory and leaves the open devices as they
    // are: for an owner that keeps its devices until the process ends.
    void RemoveFiles();

  private:
    std::string root_;
    std::vector<int> fds_;
};
