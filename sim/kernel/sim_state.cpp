#include "sim/kernel/sim_state.h"

#include <fcntl.h>
#include <linux/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "sim/kernel/sim_exec.h"

namespace simk {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

namespace {

State* g_state = nullptr;  // never freed: interposers may run during exit

// The memfd is sized once to this sparse extent; objects take page-aligned
// ranges of it and give the pages back with a hole punch when they die.
constexpr uint64_t kStorageExtent = uint64_t{1} << 40;
constexpr uint64_t kPage = 4096;

}  // namespace

bool ensure_storage() {
    State& s = state();
    if (s.memfd >= 0) return true;
    int fd = memfd_create("simkernel-gem", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(kStorageExtent)) != 0) {
        int err = errno;
        // The lock is held: bypass the close interposer, which takes it.
        syscall(SYS_close, fd);
        errno = err;
        return false;
    }
    s.memfd = fd;
    return true;
}

State& state() {
    if (!g_state) g_state = new State();
    return *g_state;
}

State* existing_state() {
    return g_state;
}

Device* find_device(int fd) {
    if (!g_state) return nullptr;
    auto it = g_state->devices.find(fd);
    return it == g_state->devices.end() ? nullptr : it->second.get();
}

Object* new_object(uint64_t size) {
    State& s = state();
    if (!ensure_storage()) return nullptr;
    uint64_t span = (size + kPage - 1) & ~(kPage - 1);
    if (span > kStorageExtent - s.next_storage) {
        errno = ENOMEM;
        return nullptr;
    }
    auto* obj = new Object();
    obj->size = size;
    obj->storage_offset = s.next_storage;
    s.next_storage += span;
    s.objects.insert(obj);
    return obj;
}

void drop_handle_ref(Object* obj) {
    if (--obj->handle_refs > 0) return;
    State& s = state();
    if (obj->name) s.names.erase(obj->name);
    s.objects.erase(obj);
    uint64_t span = (obj->size + kPage - 1) & ~(kPage - 1);
    fallocate(s.memfd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
              static_cast<off_t>(obj->storage_offset), static_cast<off_t>(span));
    delete obj;
}

void collect_stops(Device& dev) {
    State& s = state();
    size_t i = dev.stops_collected;
    for (; i < dev.batches.size(); ++i) {
        const BatchRecord& record = *dev.batches[i];
        if (!record.gpu_fault.empty()) {
            s.stops.push_back(record.gpu_fault);
        } else if (!record.batch.gpu_ended) {
            break;  // not run yet
        }
    }
    dev.stops_collected = i;
}

void destroy_device(int fd) {
    State& s = state();
    auto it = s.devices.find(fd);
    if (it == s.devices.end()) return;
    // Its queued batches finish before its objects and records go.
    run_pending_of(*it->second);
    collect_stops(*it->second);
    for (auto& [handle, obj] : it->second->handles) drop_handle_ref(obj);
    s.devices.erase(it);
}

namespace {

// Runs io (pread or pwrite) on the backing memory file until len bytes at the
// object's offset are moved, retrying after signals.
template <typename Byte, typename Io>
bool transfer_object(const Object& obj, uint64_t offset, Byte* p, size_t len, Io io) {
    off_t pos = static_cast<off_t>(obj.storage_offset + offset);
    while (len > 0) {
        ssize_t n = io(state().memfd, p, len, pos);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        p += n;
        pos += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool read_object(const Object& obj, uint64_t offset, void* dst, size_t len) {
    return transfer_object(obj, offset, static_cast<uint8_t*>(dst), len, pread);
}

bool write_object(const Object& obj, uint64_t offset, const void* src, size_t len) {
    return transfer_object(obj, offset, static_cast<const uint8_t*>(src), len, pwrite);
}

unsigned request_number(unsigned long request) {
    return (_IOC_TYPE(request) << 8) | _IOC_NR(request);
}

namespace {

uint64_t monotonic_ticks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec)) /
           80;
}

}  // namespace

uint64_t timestamp_now() {
    State& s = state();
    if (s.timestamp_fixed) return s.last_timestamp;
    uint64_t ticks = monotonic_ticks() + static_cast<uint64_t>(s.timestamp_offset);
    if (ticks <= s.last_timestamp) ticks = s.last_timestamp + 1;
    s.last_timestamp = ticks;
    return ticks;
}

void set_timestamp(bool fixed, uint64_t ticks) {
    State& s = state();
    s.timestamp_fixed = fixed;
    s.timestamp_offset = static_cast<int64_t>(ticks - monotonic_ticks());
    s.last_timestamp = fixed ? ticks : ticks - 1;
}

}  // namespace simk
