#include "sim/loader/test_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/glapi.h"

namespace {

std::atomic<int> g_flushFrontCalls{0};
std::atomic<int> g_getBuffersCalls{0};
std::atomic<int> g_width{0};
std::atomic<int> g_height{0};
std::atomic<int> g_lastAttachmentCount{0};
thread_local DriBuffer t_buffers[2];

// No window system here: every drawable reports the configured size and one
// buffer per requested attachment, named after the attachment.
DriBuffer* GetBuffers(Drawable*, int* width, int* height, unsigned* attachments, int count,
                      int* outCount, void*) {
    g_getBuffersCalls.fetch_add(1);
    g_lastAttachmentCount.store(count);
    if (width) *width = g_width.load();
    if (height) *height = g_height.load();
    int returned = 0;
    for (int i = 0; i < count && i < 2; ++i) {
        t_buffers[returned++] = {attachments[i], 100 + attachments[i], 0, 4, 0};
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

int TestLoader::lastGetBuffersAttachmentCount() const {
    return g_lastAttachmentCount.load();
}

void TestLoader::SetDrawableSize(int width, int height) {
    g_width.store(width);
    g_height.store(height);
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
    if (!root_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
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
