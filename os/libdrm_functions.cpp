#include "os/libdrm_functions.h"

#include <dlfcn.h>

namespace {

LibdrmFunctions g_libdrm;

template <typename Field>
void LookUp(void* handle, const char* symbol, Field* field) {
    *field = reinterpret_cast<Field>(dlsym(handle, symbol));
}

}  // namespace

LibdrmFunctions& GetLibdrmFunctions() {
    return g_libdrm;
}

void BindLibdrmLibraries(LibdrmFunctions* f, const char* intelLibrary, const char* drmLibrary) {
    f->intelHandle = dlopen(intelLibrary, RTLD_LAZY);
    void* intel = f->intelHandle;
    if (!intel) return;

    LookUp(intel, "drm_intel_bo_emit_reloc", &f->boEmitReloc);
    LookUp(intel, "drm_intel_bufmgr_gem_init", &f->bufmgrGemInit);
    LookUp(intel, "drm_intel_bufmgr_gem_enable_reuse", &f->bufmgrGemEnableReuse);
    LookUp(intel, "drm_intel_bufmgr_set_debug", &f->bufmgrSetDebug);
    LookUp(intel, "drm_intel_bufmgr_destroy", &f->bufmgrDestroy);
    LookUp(intel, "drm_intel_bo_alloc", &f->boAlloc);
    LookUp(intel, "drm_intel_bo_unreference", &f->boUnreference);
    LookUp(intel, "drm_intel_bo_gem_create_from_name", &f->boGemCreateFromName);
    LookUp(intel, "drm_intel_bo_get_tiling", &f->boGetTiling);
    LookUp(intel, "drm_intel_bo_set_tiling", &f->boSetTiling);
    LookUp(intel, "drm_intel_bo_map", &f->boMap);
    LookUp(intel, "drm_intel_bo_unmap", &f->boUnmap);
    LookUp(intel, "drm_intel_bo_busy", &f->boBusy);
    LookUp(intel, "drm_intel_gem_bo_map_gtt", &f->gemBoMapGtt);
    LookUp(intel, "drm_intel_gem_bo_unmap_gtt", &f->gemBoUnmapGtt);
    LookUp(intel, "drm_intel_bo_wait_rendering", &f->boWaitRendering);
    LookUp(intel, "drm_intel_bo_flink", &f->boFlink);
    LookUp(intel, "drm_intel_bo_exec", &f->boExec);
    LookUp(intel, "drm_intel_bo_subdata", &f->boSubdata);
    LookUp(intel, "drm_intel_bo_references", &f->boReferences);
    LookUp(intel, "drm_intel_bo_reference", &f->boReference);
    LookUp(intel, "drm_intel_gem_context_create", &f->gemContextCreate);
    LookUp(intel, "drm_intel_gem_context_destroy", &f->gemContextDestroy);
    LookUp(intel, "drm_intel_gem_bo_context_exec", &f->gemBoContextExec);
    LookUp(intel, "drm_intel_gem_bo_wait", &f->gemBoWait);
    LookUp(intel, "drm_intel_reg_read", &f->regRead);
    LookUp(intel, "drm_intel_bo_disable_reuse", &f->boDisableReuse);
    LookUp(intel, "drm_intel_bufmgr_gem_set_vma_cache_size", &f->bufmgrGemSetVmaCacheSize);
    LookUp(intel, "drm_intel_get_aperture_sizes", &f->getApertureSizes);
    LookUp(intel, "drm_intel_gem_bo_get_reloc_count", &f->gemBoGetRelocCount);
    LookUp(intel, "drm_intel_gem_bo_clear_relocs", &f->gemBoClearRelocs);

    // The no-wait map goes by either of two names.
    LookUp(intel, "drm_intel_gem_bo_map_unsynchronized", &f->gemBoMapUnsynchronized);
    if (!f->gemBoMapUnsynchronized) {
        LookUp(intel, "drm_intel_gem_bo_map_nonblocking", &f->gemBoMapUnsynchronized);
    }
    LookUp(intel, "drm_intel_gem_bo_map_unsynchronized2", &f->gemBoMapUnsynchronized2);
    LookUp(intel, "drm_intel_gem_context_get_reset_stats", &f->gemContextGetResetStats);

    f->drmHandle = dlopen(drmLibrary, RTLD_LAZY);
    if (f->drmHandle) {
        LookUp(f->drmHandle, "drmIoctl", &f->ioctl);
        LookUp(f->drmHandle, "drmGetMagic", &f->getMagic);
    }
}

void BindLibdrm(LibdrmFunctions* functions) {
    BindLibdrmLibraries(functions, "libdrm_intel.so.1", "libdrm.so.2");
}

void UnbindLibdrm(LibdrmFunctions* functions) {
    if (functions->intelHandle) {
        dlclose(functions->intelHandle);
        functions->intelHandle = nullptr;
    }
    if (functions->drmHandle) {
        dlclose(functions->drmHandle);
        functions->drmHandle = nullptr;
    }
}

void ManageLibdrmBinding(int phase) {
    if (phase == 1) {
        BindLibdrm(&g_libdrm);
    } else if (phase == 0) {
        UnbindLibdrm(&g_libdrm);
    }
}
