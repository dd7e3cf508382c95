// The C API that tests use to make and steer simulated devices.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim/kernel/sim_exec.h"
#include "sim/kernel/sim_kernel.h"
#include "sim/kernel/sim_state.h"

using namespace simk;

extern "C" {

int simk_open_device(uint16_t device_id) {
    Lock lock;
    State& s = state();
    if (!ensure_storage()) return -1;
    int fd = fcntl(s.memfd, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return -1;
    auto dev = std::make_unique<Device>();
    dev->fd = fd;
    dev->device_id = device_id;
    // PELO7_SIM_DEFERRED=1 queues every device's batches until a request
    // must see their results.
    static const bool deferred = [] {
        const char* v = std::getenv("PELO7_SIM_DEFERRED");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    dev->deferred = deferred;
    s.devices[fd] = std::move(dev);
    return fd;
}

void simk_close_device(int fd) {
    if (simk_is_device(fd)) close(fd);
}

int simk_is_device(int fd) {
    Lock lock;
    return find_device(fd) != nullptr;
}

void simk_set_param(int fd, int param, int value) {
    Lock lock;
    if (Device* d = find_device(fd)) {
        d->params[param] = value;
        d->param_errors.erase(param);
    }
}

void simk_fail_param(int fd, int param, int err) {
    Lock lock;
    if (Device* d = find_device(fd)) {
        if (err)
            d->param_errors[param] = err;
        else
            d->param_errors.erase(param);
    }
}

void simk_set_wait_timeouts(int fd, int count) {
    Lock lock;
    if (Device* d = find_device(fd)) d->wait_timeouts = count > 0 ? count : 0;
}

void simk_fail_next(int fd, unsigned long request, int count, int err) {
    Lock lock;
    Device* d = find_device(fd);
    if (!d) return;
    unsigned nr = request_number(request);
    if (count > 0 && err > 0)
        d->injections[nr] = Injection{count, err};
    else
        d->injections.erase(nr);
}

void simk_set_reset_stats(int fd, uint32_t reset_count, uint32_t batch_active,
                          uint32_t batch_pending) {
    Lock lock;
    if (Device* d = find_device(fd)) {
        d->reset_count = reset_count;
        d->reset_active = batch_active;
        d->reset_pending = batch_pending;
    }
}

void simk_set_reloc_width(int fd, int bytes) {
    Lock lock;
    if (Device* d = find_device(fd); d && (bytes == 4 || bytes == 8)) d->reloc_width = bytes;
}

void simk_set_deferred(int fd, int deferred) {
    Lock lock;
    if (Device* d = find_device(fd)) {
        d->deferred = deferred != 0;
        d->never_on_its_own = deferred == 2;
        if (!d->deferred) run_pending_of(*d);
    }
}

int simk_is_deferred(int fd) {
    Lock lock;
    Device* d = find_device(fd);
    return d && d->deferred ? (d->never_on_its_own ? 2 : 1) : 0;
}

size_t simk_pending_batch_count(int fd) {
    Lock lock;
    size_t count = 0;
    for (const PendingBatch& p : state().pending) count += p.dev->fd == fd ? 1 : 0;
    return count;
}

uint32_t simk_gpu_register(int fd, uint32_t context_id, uint32_t offset) {
    Lock lock;
    Device* d = find_device(fd);
    if (!d) return 0;
    run_pending_of(*d);
    auto it = d->gpu_contexts.find(context_id);
    return it != d->gpu_contexts.end() ? it->second.registers.Get(offset) : 0;
}

// The GPU's state changes at this point of the submissions: the queued
// batches run first.
void simk_gpu_set_register(int fd, uint32_t context_id, uint32_t offset, uint32_t value) {
    Lock lock;
    Device* d = find_device(fd);
    if (!d || (context_id != 0 && !d->contexts.count(context_id))) return;
    run_pending_of(*d);
    d->gpu_contexts[context_id].registers.Set(offset, value);
}

uint64_t simk_gpu_samples_passed(int fd, uint32_t context_id) {
    Lock lock;
    Device* d = find_device(fd);
    if (!d) return 0;
    run_pending_of(*d);
    auto it = d->gpu_contexts.find(context_id);
    return it != d->gpu_contexts.end() ? it->second.samplesPassed : 0;
}

void simk_gpu_set_samples_passed(int fd, uint32_t context_id, uint64_t count) {
    Lock lock;
    Device* d = find_device(fd);
    if (!d || (context_id != 0 && !d->contexts.count(context_id))) return;
    run_pending_of(*d);
    d->gpu_contexts[context_id].samplesPassed = count;
}

void simk_gpu_force_fragment_width(int fd, uint32_t width) {
    Lock lock;
    if (Device* d = find_device(fd)) {
        run_pending_of(*d);
        d->gpu_fragment_width = width;
    }
}

void simk_gpu_stream_output(int fd, int enabled) {
    Lock lock;
    if (Device* d = find_device(fd)) {
        run_pending_of(*d);
        d->gpu_stream_output = enabled != 0;
    }
}

void simk_set_timestamp(int fixed, uint64_t ticks) {
    Lock lock;
    for (auto& [fd, d] : state().devices) run_pending_of(*d);
    set_timestamp(fixed != 0, ticks);
}

size_t simk_batch_count(int fd) {
    Lock lock;
    Device* d = find_device(fd);
    return d ? d->batches.size() : 0;
}

const simk_batch* simk_get_batch(int fd, size_t index) {
    Lock lock;
    Device* d = find_device(fd);
    if (!d || index >= d->batches.size()) return nullptr;
    // A record read is the GPU's result: the batch runs first.
    run_pending_through_record(*d, index);
    return &d->batches[index]->batch;
}

void simk_clear_batches(int fd) {
    Lock lock;
    if (Device* d = find_device(fd)) {
        run_pending_of(*d);
        collect_stops(*d);
        d->batches.clear();
        d->stops_collected = 0;
    }
}

// The stop log counts what queued batches do when they run: they run first.
size_t simk_stop_count(void) {
    Lock lock;
    State& s = state();
    for (auto& [fd, device] : s.devices) {
        run_pending_of(*device);
        collect_stops(*device);
    }
    return s.stops.size();
}

const char* simk_stop_fault(size_t index) {
    Lock lock;
    State& s = state();
    for (auto& [fd, device] : s.devices) {
        run_pending_of(*device);
        collect_stops(*device);
    }
    return index < s.stops.size() ? s.stops[index].c_str() : nullptr;
}

size_t simk_bo_count(int fd) {
    Lock lock;
    Device* d = find_device(fd);
    return d ? d->handles.size() : 0;
}

uint64_t simk_bo_size(int fd, uint32_t handle) {
    Lock lock;
    Device* d = find_device(fd);
    if (!d) return 0;
    auto it = d->handles.find(handle);
    return it == d->handles.end() ? 0 : it->second->size;
}

uint64_t simk_bo_gpu_address(int fd, uint32_t handle) {
    Lock lock;
    Device* d = find_device(fd);
    if (!d) return 0;
    auto it = d->handles.find(handle);
    if (it == d->handles.end()) return 0;
    auto addr = d->gpu_addresses.find(it->second);
    return addr == d->gpu_addresses.end() ? 0 : addr->second;
}

// The object of handle when [offset, offset + len) lies inside it, or null.
// Called with the lock held.
static const Object* object_range(int fd, uint32_t handle, uint64_t offset, size_t len) {
    Device* d = find_device(fd);
    if (!d) return nullptr;
    auto it = d->handles.find(handle);
    if (it == d->handles.end()) return nullptr;
    const Object* obj = it->second;
    if (offset > obj->size || len > obj->size - offset) return nullptr;
    return obj;
}

// Both wait for the GPU's queued use of the object, as a kernel read would.
int simk_bo_read(int fd, uint32_t handle, uint64_t offset, void* dst, size_t len) {
    Lock lock;
    const Object* obj = object_range(fd, handle, offset, len);
    if (obj) run_pending_for(*obj);
    return obj && read_object(*obj, offset, dst, len) ? 0 : -1;
}

int simk_bo_write(int fd, uint32_t handle, uint64_t offset, const void* src, size_t len) {
    Lock lock;
    const Object* obj = object_range(fd, handle, offset, len);
    if (obj) run_pending_for(*obj);
    return obj && write_object(*obj, offset, src, len) ? 0 : -1;
}

size_t simk_context_count(int fd) {
    Lock lock;
    Device* d = find_device(fd);
    return d ? d->contexts.size() : 0;
}

size_t simk_request_count(int fd, unsigned long request) {
    Lock lock;
    Device* d = find_device(fd);
    if (!d) return 0;
    auto it = d->request_counts.find(request_number(request));
    return it == d->request_counts.end() ? 0 : it->second;
}

size_t simk_unknown_request_count(void) {
    Lock lock;
    State* s = existing_state();
    return s ? s->unknown_requests.size() : 0;
}

unsigned long simk_unknown_request(size_t index) {
    Lock lock;
    State* s = existing_state();
    return s && index < s->unknown_requests.size() ? s->unknown_requests[index] : 0;
}

void simk_clear_unknown_requests(void) {
    Lock lock;
    if (State* s = existing_state()) s->unknown_requests.clear();
}

}  // extern "C"
