#include "sim/kernel/sim_requests.h"

#include <libdrm/drm.h>
#include <libdrm/i915_drm.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "sim/kernel/sim_exec.h"

namespace simk {

namespace {

constexpr uint64_t kApertureSize = uint64_t{4} << 30;
constexpr uint64_t kPage = 4096;

Object* lookup(Device& dev, uint32_t handle) {
    auto it = dev.handles.find(handle);
    return it == dev.handles.end() ? nullptr : it->second;
}

uint32_t add_handle(Device& dev, Object* obj) {
    uint32_t handle = dev.next_handle++;
    dev.handles[handle] = obj;
    ++obj->handle_refs;
    return handle;
}

int gem_create(Device& dev, drm_i915_gem_create* a) {
    if (a->size == 0) return EINVAL;
    uint64_t size = (a->size + kPage - 1) & ~(kPage - 1);
    if (size < a->size) return EINVAL;
    Object* obj = new_object(size);
    if (!obj) return errno ? errno : ENOMEM;
    a->size = size;
    a->handle = add_handle(dev, obj);
    return 0;
}

int gem_close(Device& dev, drm_gem_close* a) {
    auto it = dev.handles.find(a->handle);
    if (it == dev.handles.end()) return EINVAL;
    Object* obj = it->second;
    dev.handles.erase(it);
    bool still_held = false;
    for (auto& [h, o] : dev.handles) still_held |= (o == obj);
    if (!still_held) dev.gpu_addresses.erase(obj);
    drop_handle_ref(obj);
    return 0;
}

int gem_flink(Device& dev, drm_gem_flink* a) {
    Object* obj = lookup(dev, a->handle);
    if (!obj) return ENOENT;
    if (!obj->name) {
        State& s = state();
        obj->name = s.next_name++;
        s.names[obj->name] = obj;
    }
    a->name = obj->name;
    return 0;
}

int gem_open(Device& dev, drm_gem_open* a) {
    State& s = state();
    auto it = s.names.find(a->name);
    if (it == s.names.end()) return ENOENT;
    a->handle = add_handle(dev, it->second);
    a->size = it->second->size;
    return 0;
}

int gem_mmap_cpu(Device& dev, drm_i915_gem_mmap* a) {
    Object* obj = lookup(dev, a->handle);
    if (!obj) return ENOENT;
    if (a->flags & ~uint64_t{I915_MMAP_WC}) return EINVAL;
    if (a->size == 0 || a->offset > obj->size || a->size > obj->size - a->offset ||
        (a->offset & (kPage - 1)))
        return EINVAL;
    void* p = mmap(nullptr, a->size, PROT_READ | PROT_WRITE, MAP_SHARED, state().memfd,
                   static_cast<off_t>(obj->storage_offset + a->offset));
    if (p == MAP_FAILED) return ENOMEM;
    a->addr_ptr = reinterpret_cast<uintptr_t>(p);
    return 0;
}

// Both map-offset forms answer the object's offset in the memfd, which is
// what a later mmap of the device fd maps.
int gem_mmap_offset(Device& dev, drm_i915_gem_mmap_offset* a) {
    Object* obj = lookup(dev, a->handle);
    if (!obj) return ENOENT;
    if (a->extensions || a->flags > I915_MMAP_OFFSET_FIXED) return EINVAL;
    a->offset = obj->storage_offset;
    return 0;
}

int gem_mmap_gtt(Device& dev, drm_i915_gem_mmap_gtt* a) {
    Object* obj = lookup(dev, a->handle);
    if (!obj) return ENOENT;
    a->offset = obj->storage_offset;
    return 0;
}

// A busy query: with unexecuted batches listing the object the first query
// answers busy and the next finds them done (they run then).
bool still_busy(Object& obj) {
    if (!is_pending(obj)) return false;
    if (!obj.busy_answered) {
        obj.busy_answered = true;
        return true;
    }
    run_pending_for(obj);
    return false;
}

int gem_transfer(Device& dev, uint32_t handle, uint64_t offset, uint64_t size, uint64_t ptr,
                 bool write) {
    Object* obj = lookup(dev, handle);
    if (!obj) return ENOENT;
    if (offset > obj->size || size > obj->size - offset) return EINVAL;
    // Reads and writes through the kernel wait for the GPU's use of the object.
    run_pending_for(*obj);
    if (size == 0) return 0;
    void* user = reinterpret_cast<void*>(static_cast<uintptr_t>(ptr));
    if (!user) return EFAULT;
    bool ok =
        write ? write_object(*obj, offset, user, size) : read_object(*obj, offset, user, size);
    return ok ? 0 : EFAULT;
}

int set_tiling(Device& dev, drm_i915_gem_set_tiling* a) {
    Object* obj = lookup(dev, a->handle);
    if (!obj) return ENOENT;
    if (a->tiling_mode > I915_TILING_LAST) return EINVAL;
    if (a->tiling_mode != I915_TILING_NONE) {
        uint32_t unit = a->tiling_mode == I915_TILING_X ? 512 : 128;
        if (a->stride == 0 || a->stride % unit || a->stride > 256 * 1024) return EINVAL;
        obj->stride = a->stride;
    } else {
        obj->stride = 0;
    }
    obj->tiling = a->tiling_mode;
    a->stride = obj->stride;
    a->swizzle_mode = I915_BIT_6_SWIZZLE_NONE;
    return 0;
}

int get_tiling(Device& dev, drm_i915_gem_get_tiling* a) {
    Object* obj = lookup(dev, a->handle);
    if (!obj) return ENOENT;
    a->tiling_mode = obj->tiling;
    a->swizzle_mode = I915_BIT_6_SWIZZLE_NONE;
    a->phys_swizzle_mode = I915_BIT_6_SWIZZLE_NONE;
    return 0;
}

int gem_wait(Device& dev, drm_i915_gem_wait* a) {
    Object* obj = lookup(dev, a->bo_handle);
    if (!obj) return ENOENT;
    if (a->flags) return EINVAL;
    if (dev.wait_timeouts > 0) {
        --dev.wait_timeouts;
        a->timeout_ns = 0;
        return ETIME;
    }
    // A wait of no time is a busy query; any other waits for the GPU.
    if (a->timeout_ns == 0) return still_busy(*obj) ? ETIME : 0;
    run_pending_for(*obj);
    return 0;
}

int context_create(Device& dev, uint32_t* ctx_id) {
    uint32_t id = dev.next_context++;
    dev.contexts.insert(id);
    dev.gpu_contexts[id] = simgpu::ContextState{};
    *ctx_id = id;
    return 0;
}

bool context_known(const Device& dev, uint32_t id) {
    return id == 0 || dev.contexts.count(id) != 0;
}

int reg_read(drm_i915_reg_read* a) {
    uint64_t reg = a->offset & ~uint64_t{I915_REG_READ_8B_WA};
    if (reg != SIMK_TIMESTAMP_REGISTER) return EINVAL;
    a->val = timestamp_now();
    return 0;
}

int reset_stats(Device& dev, drm_i915_reset_stats* a) {
    if (a->flags || a->pad) return EINVAL;
    if (!context_known(dev, a->ctx_id)) return ENOENT;
    a->reset_count = dev.reset_count;
    a->batch_active = dev.reset_active;
    a->batch_pending = dev.reset_pending;
    return 0;
}

int get_param(Device& dev, drm_i915_getparam_t* a) {
    auto err_it = dev.param_errors.find(a->param);
    if (err_it != dev.param_errors.end()) return err_it->second;
    int value = 0;
    auto it = dev.params.find(a->param);
    if (it != dev.params.end()) {
        value = it->second;
    } else {
        int err = 0;
        if (!default_param(dev, a->param, &value, &err)) return err;
    }
    if (!a->value) return EFAULT;
    *a->value = value;
    return 0;
}

}  // namespace

bool default_param(const Device& dev, int param, int* value, int* err) {
    switch (param) {
        case I915_PARAM_IRQ_ACTIVE:
        case I915_PARAM_ALLOW_BATCHBUFFER:
        case I915_PARAM_LAST_DISPATCH:
            *err = ENODEV;
            return false;
        case I915_PARAM_CHIPSET_ID:
            *value = dev.device_id;
            return true;
        case I915_PARAM_NUM_FENCES_AVAIL:
            *value = 32;
            return true;
        case I915_PARAM_HAS_OVERLAY:
        case I915_PARAM_HAS_SEMAPHORES:
        case I915_PARAM_HAS_SECURE_BATCHES:
        case I915_PARAM_HAS_BSD2:
        case I915_PARAM_REVISION:
        case I915_PARAM_HAS_RESOURCE_STREAMER:
        case I915_PARAM_HAS_POOLED_EU:
        case I915_PARAM_MIN_EU_IN_POOL:
        case I915_PARAM_HUC_STATUS:
        case I915_PARAM_HAS_USERPTR_PROBE:
            *value = 0;
            return true;
        case I915_PARAM_HAS_ALIASING_PPGTT:
            *value = I915_GEM_PPGTT_FULL;
            return true;
        case I915_PARAM_CMD_PARSER_VERSION:
            *value = 9;
            return true;
        case I915_PARAM_MMAP_VERSION:
            *value = 1;
            return true;
        case I915_PARAM_SUBSLICE_TOTAL:
            *value = 3;
            return true;
        case I915_PARAM_EU_TOTAL:
            *value = 24;
            return true;
        case I915_PARAM_MMAP_GTT_VERSION:
            *value = 4;
            return true;
        case I915_PARAM_HAS_SCHEDULER:
            *value = I915_SCHEDULER_CAP_ENABLED | I915_SCHEDULER_CAP_PRIORITY;
            return true;
        case I915_PARAM_SLICE_MASK:
            *value = 1;
            return true;
        case I915_PARAM_SUBSLICE_MASK:
            *value = 0x7;
            return true;
        case I915_PARAM_CS_TIMESTAMP_FREQUENCY:
            *value = 12500000;
            return true;
        case I915_PARAM_PERF_REVISION:
            *value = 1;
            return true;
        default:
            if (param >= I915_PARAM_HAS_GEM && param <= I915_PARAM_HAS_USERPTR_PROBE) {
                *value = 1;  // every remaining HAS_* capability is present
                return true;
            }
            *err = EINVAL;
            return false;
    }
}

int answer_request(Device& dev, unsigned long request, void* arg, bool* unknown) {
    *unknown = false;
    switch (request) {
        case DRM_IOCTL_I915_GETPARAM:
            return get_param(dev, static_cast<drm_i915_getparam_t*>(arg));
        case DRM_IOCTL_I915_GEM_GET_APERTURE: {
            auto* a = static_cast<drm_i915_gem_get_aperture*>(arg);
            a->aper_size = kApertureSize;
            a->aper_available_size = kApertureSize;
            return 0;
        }
        case DRM_IOCTL_I915_GEM_CREATE:
            return gem_create(dev, static_cast<drm_i915_gem_create*>(arg));
        case DRM_IOCTL_GEM_CLOSE:
            return gem_close(dev, static_cast<drm_gem_close*>(arg));
        case DRM_IOCTL_GEM_FLINK:
            return gem_flink(dev, static_cast<drm_gem_flink*>(arg));
        case DRM_IOCTL_GEM_OPEN:
            return gem_open(dev, static_cast<drm_gem_open*>(arg));
        case DRM_IOCTL_I915_GEM_MMAP:
            return gem_mmap_cpu(dev, static_cast<drm_i915_gem_mmap*>(arg));
        case DRM_IOCTL_I915_GEM_MMAP_GTT:
            return gem_mmap_gtt(dev, static_cast<drm_i915_gem_mmap_gtt*>(arg));
        case DRM_IOCTL_I915_GEM_MMAP_OFFSET:
            return gem_mmap_offset(dev, static_cast<drm_i915_gem_mmap_offset*>(arg));
        case DRM_IOCTL_I915_GEM_SET_DOMAIN: {
            auto* a = static_cast<drm_i915_gem_set_domain*>(arg);
            Object* obj = lookup(dev, a->handle);
            if (!obj) return ENOENT;
            if (a->write_domain & ~a->read_domains) return EINVAL;
            run_pending_for(*obj);
            return 0;
        }
        case DRM_IOCTL_I915_GEM_SW_FINISH:
            return lookup(dev, static_cast<drm_i915_gem_sw_finish*>(arg)->handle) ? 0 : ENOENT;
        case DRM_IOCTL_I915_GEM_PWRITE: {
            auto* a = static_cast<drm_i915_gem_pwrite*>(arg);
            return gem_transfer(dev, a->handle, a->offset, a->size, a->data_ptr, true);
        }
        case DRM_IOCTL_I915_GEM_PREAD: {
            auto* a = static_cast<drm_i915_gem_pread*>(arg);
            return gem_transfer(dev, a->handle, a->offset, a->size, a->data_ptr, false);
        }
        case DRM_IOCTL_I915_GEM_SET_TILING:
            return set_tiling(dev, static_cast<drm_i915_gem_set_tiling*>(arg));
        case DRM_IOCTL_I915_GEM_GET_TILING:
            return get_tiling(dev, static_cast<drm_i915_gem_get_tiling*>(arg));
        case DRM_IOCTL_I915_GEM_MADVISE: {
            auto* a = static_cast<drm_i915_gem_madvise*>(arg);
            if (!lookup(dev, a->handle)) return ENOENT;
            if (a->madv != I915_MADV_WILLNEED && a->madv != I915_MADV_DONTNEED) return EINVAL;
            a->retained = 1;  // pages are never purged
            return 0;
        }
        case DRM_IOCTL_I915_GEM_BUSY: {
            auto* a = static_cast<drm_i915_gem_busy*>(arg);
            Object* obj = lookup(dev, a->handle);
            if (!obj) return ENOENT;
            // Busy on the render engine, as read and written by it.
            a->busy = still_busy(*obj) ? 0x10001u : 0;
            return 0;
        }
        case DRM_IOCTL_I915_GEM_WAIT:
            return gem_wait(dev, static_cast<drm_i915_gem_wait*>(arg));
        case DRM_IOCTL_I915_GEM_CONTEXT_CREATE:
            return context_create(dev, &static_cast<drm_i915_gem_context_create*>(arg)->ctx_id);
        case DRM_IOCTL_I915_GEM_CONTEXT_CREATE_EXT: {
            auto* a = static_cast<drm_i915_gem_context_create_ext*>(arg);
            if (a->flags || a->extensions) return EINVAL;
            return context_create(dev, &a->ctx_id);
        }
        case DRM_IOCTL_I915_GEM_CONTEXT_DESTROY: {
            auto* a = static_cast<drm_i915_gem_context_destroy*>(arg);
            if (a->pad) return EINVAL;
            if (!dev.contexts.count(a->ctx_id)) return ENOENT;
            run_pending_of(dev);  // the context's queued batches finish first
            dev.gpu_contexts.erase(a->ctx_id);
            return dev.contexts.erase(a->ctx_id) ? 0 : ENOENT;
        }
        case DRM_IOCTL_I915_REG_READ:
            return reg_read(static_cast<drm_i915_reg_read*>(arg));
        case DRM_IOCTL_I915_GET_RESET_STATS:
            return reset_stats(dev, static_cast<drm_i915_reset_stats*>(arg));
        case DRM_IOCTL_I915_GEM_EXECBUFFER2:
        case DRM_IOCTL_I915_GEM_EXECBUFFER2_WR:
            return execute_buffer(dev, request, static_cast<drm_i915_gem_execbuffer2*>(arg));
        default:
            *unknown = true;
            return ENOTTY;
    }
}

}  // namespace simk
