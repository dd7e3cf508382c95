#include "sim/gpu/surface_records.h"

#include "sim/gpu/stages.h"

namespace simgpu {

namespace {

const char* ClassName(SurfaceClass what) {
    switch (what) {
        case SurfaceClass::kRenderTarget:
            return "render target";
        case SurfaceClass::kTexture:
            return "sampled surface";
        case SurfaceClass::kImage:
            return "image surface";
        case SurfaceClass::kDepth:
            return "depth buffer";
        case SurfaceClass::kStencil:
            return "stencil buffer";
        case SurfaceClass::kHiZ:
            return "hierarchical-depth buffer";
        case SurfaceClass::kAuxiliary:
            return "auxiliary surface";
    }
    return "surface";
}

const char* TilingName(uint32_t tiling) {
    return tiling == 0 ? "untiled" : tiling == 1 ? "X-tiled" : tiling == 2 ? "Y-tiled" : "tiled";
}

}  // namespace

std::string CheckSurfaceRecord(const AddressSpace& memory, SurfaceClass what, uint64_t base,
                               uint32_t tiling, uint32_t pitch, uint32_t format, int32_t family) {
    const MemoryObject* object = memory.Find(base);
    if (object == nullptr) return "";
    const uint32_t record = object->tiling;
    // The message's parts, made only for a disagreement (every sampler
    // message and render-target write checks its surface).
    const auto name = [&] { return std::string(ClassName(what)) + " at " + Hex(base); };
    const auto recorded = [&] {
        return std::string(", but its object (handle ") + std::to_string(object->handle) +
               ") is registered " + TilingName(record);
    };
    switch (what) {
        case SurfaceClass::kRenderTarget:
        case SurfaceClass::kTexture:
        case SurfaceClass::kImage:
            if (tiling == 1 && record == 0 && family >= kFirstStencilTilingFamily) return "";
            if (tiling != record) {
                return name() + " of format " + Hex(format) + " is " + TilingName(tiling) +
                       " in its surface state" + recorded();
            }
            break;
        case SurfaceClass::kDepth:
            if (record == 1) return name() + recorded() + ", which a depth buffer never is";
            break;
        case SurfaceClass::kStencil:
            if (record == 1) return name() + recorded() + ", which a stencil buffer never is";
            break;
        case SurfaceClass::kAuxiliary:
        case SurfaceClass::kHiZ:
            if (record != 2) return name() + recorded() + ", where it must be Y-tiled";
            break;
    }
    if (record != 0 && pitch != object->stride) {
        return name() + " has a pitch of " + std::to_string(pitch) + " bytes" + recorded() +
               " with a pitch of " + std::to_string(object->stride);
    }
    return "";
}

}  // namespace simgpu
