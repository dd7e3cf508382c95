#include "sim/kernel/sim_pci.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "sim/kernel/sim_kernel.h"
#include "sim/kernel/sim_state.h"

namespace simk {

namespace {

constexpr char kPciPrefix[] = "/sys/bus/pci/devices";
constexpr size_t kPciPrefixLen = sizeof kPciPrefix - 1;

// Constant-initialised; guarded by g_lock. Empty = no rewriting.
char g_pci_root[PATH_MAX] = {};

bool make_dir(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

const char* rewrite_pci_path(const char* path, char* buf, size_t size) {
    if (!path || std::strncmp(path, kPciPrefix, kPciPrefixLen) != 0) return path;
    char next = path[kPciPrefixLen];
    if (next != '\0' && next != '/') return path;
    Lock lock;
    if (!g_pci_root[0]) return path;
    size_t root_len = std::strlen(g_pci_root);
    size_t rest_len = std::strlen(path + kPciPrefixLen);
    if (root_len + rest_len + 1 > size) return path;
    std::memcpy(buf, g_pci_root, root_len);
    std::memcpy(buf + root_len, path + kPciPrefixLen, rest_len + 1);
    return buf;
}

}  // namespace simk

extern "C" void simk_set_pci_root(const char* dir) {
    simk::Lock lock;
    if (!dir) {
        simk::g_pci_root[0] = '\0';
        return;
    }
    std::strncpy(simk::g_pci_root, dir, sizeof simk::g_pci_root - 1);
    simk::g_pci_root[sizeof simk::g_pci_root - 1] = '\0';
    size_t len = std::strlen(simk::g_pci_root);
    while (len > 1 && simk::g_pci_root[len - 1] == '/') simk::g_pci_root[--len] = '\0';
}

extern "C" int simk_write_pci_fixture(const char* dir, const char* name, uint16_t device_id,
                                      uint8_t revision) {
    // The name is one path component inside dir.
    if (!dir || !name || !*name || std::strchr(name, '/') || !std::strcmp(name, ".") ||
        !std::strcmp(name, "..")) {
        errno = EINVAL;
        return -1;
    }
    std::string root(dir);
    std::string device = root + "/" + name;
    if (!simk::make_dir(root) || !simk::make_dir(device)) return -1;
    uint8_t config[64] = {};
    config[0] = 0x86;  // vendor 0x8086
    config[1] = 0x80;
    config[2] = static_cast<uint8_t>(device_id & 0xFF);
    config[3] = static_cast<uint8_t>(device_id >> 8);
    config[8] = revision;
    std::string file = device + "/config";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    ssize_t n = ::write(fd, config, sizeof config);
    int err = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof config)) {
        errno = n < 0 ? err : EIO;
        return -1;
    }
    return 0;
}
