#include "sim/loader/test_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/device_buffer.h"
#include "sim/loader/glapi.h"

namespace {

std::atomic<int> g_flushFrontCalls{0};
std::atomic<int> g_getBuffersCalls{0};
std::atomic<int> g_width{0};
std::atomic<int> g_height{0};
std::atomic<int> g_lastAttachmentCount{0};
// The attachment number the front-left buffer is reported under (0, or 7
// for a fake front).
std::atomic<unsigned> g_frontAttachment{0};
thread_local DriBuffer t_buffers[2];

std::mutex g_windowMutex;
int g_bufferFd = -1;
DeviceBuffer g_windowBuffers[2];  // front-left, back-left

// No window system here: every drawable reports the configured size and,
// per requested front-left or back-left attachment, a buffer the loader made
// on the last screen's device and shared under a global name (a placeholder
// name without a device or a size).
DriBuffer* GetBuffers(Drawable*, int* width, int* height, unsigned* attachments, int count,
                      int* outCount, void*) {
    g_getBuffersCalls.fetch_add(1);
    g_lastAttachmentCount.store(count);
    const int w = g_width.load();
    const int h = g_height.load();
    if (width) *width = w;
    if (height) *height = h;
    std::lock_guard<std::mutex> lock(g_windowMutex);
    int returned = 0;
    for (int i = 0; i < count && i < 2; ++i) {
        const unsigned attachment = attachments[i];
        const unsigned reported = attachment == 0 ? g_frontAttachment.load() : attachment;
        DriBuffer entry = {reported, 100 + attachment, 0, kDeviceBufferBytesPerPixel, 0};
        if (attachment < 2 && g_bufferFd >= 0 && w > 0 && h > 0) {
            // Back buffers are X-tiled, as a display server hands them out;
            // the front buffer stays linear.
            DeviceBuffer& buffer = g_windowBuffers[attachment];
            if (EnsureDeviceBuffer(buffer, g_bufferFd, w, h, attachment == 1)) {
                entry.name = buffer.name;
                entry.pitch = buffer.pitch;
            }
        }
        t_buffers[returned++] = entry;
    }
    if (outCount) *outCount = returned;
    return t_buffers;
}

void FlushFrontBuffer(Drawable*, void*) {
    g_flushFrontCalls.fetch_add(1);
}

DriImage* LookupEglImage(ScreenRecord*, void*, void*) {
    return nullptr;
}

const DriDri2LoaderExtension kDri2Loader = {{kDriDri2LoaderName, 3}, GetBuffers, FlushFrontBuffer};
const DriImageLookupExtension kImageLookup = {{kDriImageLookupName, 1}, LookupEglImage};
const DriUseInvalidateExtension kUseInvalidate = {{kDriUseInvalidateName, 1}};

}  // namespace

TestLoader::~TestLoader() {
    Close();
}

bool TestLoader::Open(const std::string& driverPath) {
    Close();
    handle_ = dlopen(driverPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* message = dlerror();
        error_ = message ? message : "dlopen failed";
        return false;
    }
    driverExtensions_ =
        static_cast<const DriExtension* const*>(dlsym(handle_, "__driDriverExtensions"));
    if (driverExtensions_ == nullptr) {
        error_ = "no __driDriverExtensions";
        return false;
    }
    for (const DriExtension* const* it = driverExtensions_; *it != nullptr; ++it) {
        if (std::strcmp((*it)->name, kDriCoreName) == 0) {
            core_ = reinterpret_cast<const DriCoreExtension*>(*it);
        } else if (std::strcmp((*it)->name, kDriDri2Name) == 0) {
            dri2_ = reinterpret_cast<const DriDri2Extension*>(*it);
        }
    }
    if (core_ == nullptr || dri2_ == nullptr) {
        error_ = "driver lacks DRI_Core or DRI_DRI2";
        return false;
    }
    return true;
}

void TestLoader::Close() {
    ReleaseWindowBuffers();
    {
        std::lock_guard<std::mutex> lock(g_windowMutex);
        g_bufferFd = -1;
    }
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
    driverExtensions_ = nullptr;
    core_ = nullptr;
    dri2_ = nullptr;
}

const DriExtension** TestLoader::LoaderExtensions() {
    loaderExtensions_ = {&kDri2Loader.base, &kImageLookup.base, &kUseInvalidate.base, nullptr};
    return loaderExtensions_.data();
}

ScreenRecord* TestLoader::CreateScreen(int screenNumber, int fd, const ScreenConfig*** configs,
                                       const DriExtension** loaderExtensions) {
    if (dri2_ == nullptr) return nullptr;
    if (loaderExtensions == nullptr) loaderExtensions = LoaderExtensions();
    {
        // Buffers of an earlier screen's device went with its fd (whose
        // number the new one may reuse): forget them.
        std::lock_guard<std::mutex> lock(g_windowMutex);
        for (DeviceBuffer& buffer : g_windowBuffers) buffer = DeviceBuffer{};
        g_bufferFd = fd;
    }
    return dri2_->createNewScreen(screenNumber, fd, loaderExtensions, configs, nullptr);
}

const DriExtension* TestLoader::FindScreenExtension(ScreenRecord* screen, const char* name) const {
    if (core_ == nullptr) return nullptr;
    const DriExtension** list = core_->getExtensions(screen);
    for (const DriExtension** it = list; it && *it; ++it) {
        if (std::strcmp((*it)->name, name) == 0) return *it;
    }
    return nullptr;
}

void TestLoader::FreeConfigs(const ScreenConfig** configs) {
    if (configs == nullptr) return;
    for (const ScreenConfig** it = configs; *it != nullptr; ++it) {
        std::free(const_cast<ScreenConfig*>(*it));
    }
    std::free(configs);
}

int TestLoader::flushFrontBufferCalls() const {
    return g_flushFrontCalls.load();
}

int TestLoader::getBuffersCalls() const {
    return g_getBuffersCalls.load();
}

void TestLoader::SetFrontAttachment(unsigned attachment) {
    g_frontAttachment.store(attachment);
}

int TestLoader::lastGetBuffersAttachmentCount() const {
    return g_lastAttachmentCount.load();
}

void TestLoader::SetDrawableSize(int width, int height) {
    g_width.store(width);
    g_height.store(height);
}

TestLoader::WindowBufferInfo TestLoader::WindowBufferOf(unsigned attachment) {
    std::lock_guard<std::mutex> lock(g_windowMutex);
    if (attachment >= 2) return {};
    const DeviceBuffer& buffer = g_windowBuffers[attachment];
    return {buffer.name, buffer.pitch, buffer.size};
}

void TestLoader::ReleaseWindowBuffers() {
    std::lock_guard<std::mutex> lock(g_windowMutex);
    for (DeviceBuffer& buffer : g_windowBuffers) DropDeviceBuffer(buffer);
}

void* TestLoader::CurrentEntry(const char* name) {
    auto* table = static_cast<void**>(glapi::CurrentTable());
    const int slot = glapi::SlotOf(name);
    if (table == nullptr || slot < 0) return nullptr;
    return table[slot];
}

SimulatedPci::SimulatedPci(const std::string& base) {
    std::string pattern = base + "/pelo7_pci_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) root_ = buffer.data();
    if (!root_.empty()) simk_set_pci_root(root_.c_str());
}

SimulatedPci::~SimulatedPci() {
    for (int fd : fds_) simk_close_device(fd);
    simk_set_pci_root(nullptr);
    RemoveFiles();
}

void SimulatedPci::RemoveFiles() {
    if (root_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    root_.clear();
}

int SimulatedPci::OpenDevice(unsigned deviceId, unsigned revision) {
    if (root_.empty()) return -1;
    // One GPU at the usual address; a later device replaces the files.
    if (simk_write_pci_fixture(root_.c_str(), "0000:00:02.0", static_cast<uint16_t>(deviceId),
                               static_cast<uint8_t>(revision)) != 0) {
        return -1;
    }
    const int fd = simk_open_device(static_cast<uint16_t>(deviceId));
    if (fd >= 0) fds_.push_back(fd);
    return fd;
}
