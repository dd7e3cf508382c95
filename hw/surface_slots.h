// The per-stage surface slots of buffers and images: what the binding
// tables of the next emission hold beside the textures. Each slot keeps a
// complete surface state with the resource it points into; the stage's
// changed masks tell the emitter which slots to place again.
#pragma once

#include <GL/gl.h>

#include <cstdint>

class GpuResource;
struct GLContext;
struct OsBuffer;
struct TextureObject;
struct HwComputeBlock;
struct UploadBuffer;
struct SurfaceStateRecord;

// The binding-table dirty group of graphics stage 0-4 (0 for others).
uint64_t HwBindingTableDirty(int stage);

// An image unit's binding: what is bound (texture, level, layer, whether
// layered, the image format and the raw hardware format, 510 for none) and
// the surface states prepared from it, valid once built, with the storage
// they point at and the stamp the slots compare.
struct HwImageBinding {
    TextureObject* texture;
    int32_t level;
    int32_t layer;
    uint8_t layered;
    GLenum imageFormat;
    uint32_t rawFormat;
    uint32_t typedState[8];
    uint32_t typedWord;
    uint32_t rawState[8];
    uint32_t rawWord;
    uint8_t valid;
    uint32_t stamp;
    OsBuffer* buffer;       // the image's storage (null: none)
    GpuResource* resource;  // its owner for a buffer image, else null
};

// First slot range (0-15) of a graphics stage (0-4) and of compute. The
// holder owns the resource (null: none); A is the offset into it and B the
// store's stamp. A slot that already holds the resource with the same A and
// B is left as it is, whatever the state says. A resource written by a batch
// not yet submitted ends the batch first.
void BindHwStageBufferSurface(GLContext* context, int stage, const SurfaceStateRecord* state,
                              uint32_t a, const UploadBuffer* holder, uint32_t b, uint32_t slot);
// A resource about to be released leaves every graphics stage's first-range
// slot that holds it empty, so that no later binding table reads it.
void ForgetHwStageBufferResource(GLContext* context, const GpuResource* resource);
HwComputeBlock* BindHwComputeBufferSurface(GLContext* context, const SurfaceStateRecord* state,
                                           uint32_t a, const UploadBuffer* holder, uint32_t b,
                                           uint32_t slot);
// The compute stage's first-range buffer slots follow their resources: a
// slot whose resource moved to other storage since it was written takes the
// new storage and is written again at the next dispatch.
void RefreshComputeBufferSurface(GLContext* context);
// Second slot range (0-31): at slot base + slot, or at the slot itself.
void BindHwStageSecondSurface(GLContext* context, int stage, const SurfaceStateRecord* state,
                              uint32_t a, const UploadBuffer* holder, uint32_t b, uint32_t slot,
                              uint32_t slotBase);
void BindHwComputeSecondSurface(GLContext* context, const SurfaceStateRecord* state, uint32_t a,
                                const UploadBuffer* holder, uint32_t b, uint32_t slot,
                                uint32_t slotBase);
void BindHwStageSecondSurfaceAt(GLContext* context, int stage, const SurfaceStateRecord* state,
                                uint32_t a, const UploadBuffer* holder, uint32_t b, uint32_t slot);
void BindHwComputeSecondSurfaceAt(GLContext* context, const SurfaceStateRecord* state, uint32_t a,
                                  const UploadBuffer* holder, uint32_t b, uint32_t slot);
// An image unit's typed state into second-range slot base + typed slot and
// its raw state into slot `rawSlot` (-1: none; the base is not added). A
// slot follows the binding when its stamp changed; an invalid binding or
// none leaves the slot without a resource.
void BindHwStageImageSurfaces(GLContext* context, int stage, const HwImageBinding* binding,
                              uint32_t typedSlot, int32_t rawSlot, uint32_t slotBase);
void BindHwComputeImageSurfaces(GLContext* context, const HwImageBinding* binding,
                                uint32_t typedSlot, int32_t rawSlot, uint32_t slotBase);
// The compute block's dispatch-indirect slot: a raw buffer over the bound
// dispatch-indirect buffer at the current indirect offset.
void BindHwDispatchIndirectSurface(GLContext* context);
