// The process-wide table of libdrm entry points. The driver never links
// libdrm: both libraries are opened at run time and every kernel-driver call
// goes through this record. A null field means the function is missing.
#pragma once

#include <intel_bufmgr.h>
#include <xf86drm.h>

#include <cstdint>

// Entry points the installed libdrm_intel may lack; their types are ours.
using GemBoMapNoWaitFn = int (*)(drm_intel_bo* bo);
using GemBoMapNoWait2Fn = int (*)(drm_intel_bo* bo);
// stats[0] reset count, stats[1] this context was running at a reset,
// stats[2] this context had work pending at a reset.
using GemContextGetResetStatsFn = int (*)(drm_intel_context* context, uint32_t* stats);

struct LibdrmFunctions {
    decltype(&drm_intel_bo_emit_reloc) boEmitReloc;
    decltype(&drm_intel_bufmgr_gem_init) bufmgrGemInit;
    decltype(&drm_intel_bufmgr_gem_enable_reuse) bufmgrGemEnableReuse;
    decltype(&drm_intel_bufmgr_set_debug) bufmgrSetDebug;
    decltype(&drm_intel_bufmgr_destroy) bufmgrDestroy;
    decltype(&drm_intel_bo_alloc) boAlloc;
    decltype(&drm_intel_bo_unreference) boUnreference;
    decltype(&drm_intel_bo_gem_create_from_name) boGemCreateFromName;
    decltype(&drm_intel_bo_get_tiling) boGetTiling;
    decltype(&drm_intel_bo_set_tiling) boSetTiling;
    decltype(&drm_intel_bo_map) boMap;
    decltype(&drm_intel_bo_unmap) boUnmap;
    decltype(&drm_intel_bo_busy) boBusy;
    decltype(&drm_intel_gem_bo_map_gtt) gemBoMapGtt;
    decltype(&drm_intel_gem_bo_unmap_gtt) gemBoUnmapGtt;
    // "drm_intel_gem_bo_map_unsynchronized", else "drm_intel_gem_bo_map_nonblocking".
    GemBoMapNoWaitFn gemBoMapUnsynchronized;
    GemBoMapNoWait2Fn gemBoMapUnsynchronized2;
    decltype(&drm_intel_bo_wait_rendering) boWaitRendering;
    decltype(&drm_intel_bo_flink) boFlink;
    decltype(&drm_intel_bo_exec) boExec;
    decltype(&drm_intel_bo_subdata) boSubdata;
    decltype(&drm_intel_bo_references) boReferences;
    decltype(&drm_intel_bo_reference) boReference;
    decltype(&drm_intel_gem_context_create) gemContextCreate;
    decltype(&drm_intel_gem_context_destroy) gemContextDestroy;
    decltype(&drm_intel_gem_bo_context_exec) gemBoContextExec;
    decltype(&drm_intel_gem_bo_wait) gemBoWait;
    decltype(&drm_intel_reg_read) regRead;
    decltype(&drm_intel_bo_disable_reuse) boDisableReuse;
    decltype(&drm_intel_bufmgr_gem_set_vma_cache_size) bufmgrGemSetVmaCacheSize;
    decltype(&drm_intel_get_aperture_sizes) getApertureSizes;
    decltype(&drm_intel_gem_bo_get_reloc_count) gemBoGetRelocCount;
    decltype(&drm_intel_gem_bo_clear_relocs) gemBoClearRelocs;
    GemContextGetResetStatsFn gemContextGetResetStats;
    decltype(&drmIoctl) ioctl;
    decltype(&drmGetMagic) getMagic;
    void* intelHandle;  // "libdrm_intel.so.1"
    void* drmHandle;    // "libdrm.so.2"
};

// The process-wide record: zero until ManageLibdrmBinding(1) fills it, then
// read-only until unload.
LibdrmFunctions& GetLibdrmFunctions();

// Opens "libdrm_intel.so.1" and "libdrm.so.2" and fills the record.
void BindLibdrm(LibdrmFunctions* functions);

// The same with explicit library names. Without the first library nothing is
// looked up and the second is not opened.
void BindLibdrmLibraries(LibdrmFunctions* functions, const char* intelLibrary,
                         const char* drmLibrary);

// Closes whichever of the two handles is open; the function fields stay.
void UnbindLibdrm(LibdrmFunctions* functions);

// Phase 1 binds the process-wide record, phase 0 unbinds it; any other value
// does nothing.
void ManageLibdrmBinding(int phase);
