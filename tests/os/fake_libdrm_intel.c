/* A stand-in GPU library exporting only a few entry points, for binding
 * tests: the older name of the no-wait map, but not the newer one. */
int drm_intel_gem_bo_map_nonblocking(void* bo) {
    return bo ? 0 : -22;
}
void drm_intel_bufmgr_destroy(void* bufmgr) {
    (void)bufmgr;
}
