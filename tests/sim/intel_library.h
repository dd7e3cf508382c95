// The installed libdrm_intel, opened at run time by name as the driver does.
#pragma once

#include <libdrm/intel_bufmgr.h>

#define PELO7_INTEL_FUNCTIONS(X)         \
    X(drm_intel_bufmgr_gem_init)         \
    X(drm_intel_bufmgr_gem_enable_reuse) \
    X(drm_intel_bufmgr_destroy)          \
    X(drm_intel_bo_alloc)                \
    X(drm_intel_bo_unreference)          \
    X(drm_intel_bo_map)                  \
    X(drm_intel_bo_unmap)                \
    X(drm_intel_gem_bo_map_gtt)          \
    X(drm_intel_bo_subdata)              \
    X(drm_intel_bo_get_subdata)          \
    X(drm_intel_bo_flink)                \
    X(drm_intel_bo_gem_create_from_name) \
    X(drm_intel_bo_set_tiling)           \
    X(drm_intel_bo_get_tiling)           \
    X(drm_intel_bo_emit_reloc)           \
    X(drm_intel_bo_exec)                 \
    X(drm_intel_gem_bo_clear_relocs)     \
    X(drm_intel_gem_bo_wait)             \
    X(drm_intel_gem_context_create)      \
    X(drm_intel_gem_context_destroy)     \
    X(drm_intel_gem_bo_context_exec)     \
    X(drm_intel_reg_read)                \
    X(drm_intel_get_reset_stats)         \
    X(drm_intel_bo_busy)                 \
    X(drm_intel_bo_disable_reuse)

struct IntelLibrary {
#define PELO7_INTEL_FIELD(name) decltype(&::name) name = nullptr;
    PELO7_INTEL_FUNCTIONS(PELO7_INTEL_FIELD)
#undef PELO7_INTEL_FIELD
    void* handle = nullptr;
    bool complete = false;  // every function above was found
};

// Opens "libdrm_intel.so.1" once per process and resolves the functions.
const IntelLibrary& intel_library();
