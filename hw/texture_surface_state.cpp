#include "hw/texture_surface_state.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "gl/core/buffer_object.h"
#include "gl/core/buffer_store.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/meta/internal_operations.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "gl/texture/sampler_state.h"
#include "gl/texture/state_stamp.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "hw/bit_fields.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/render_target_states.h"
#include "hw/surface_slots.h"
#include "hw/texture_sampler_state.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"

const uint32_t* HwNullSurfaceState() {
    return CommandTemplates().bufferSurface;
}

namespace {

constexpr int32_t kKind3D = 3;
constexpr int32_t kKindCube = 4;
constexpr int32_t kKind1DArray = 6;
constexpr int32_t kKindBuffer = 8;
constexpr int32_t kKindCubeArray = 11;
constexpr uint32_t kFormatPackedYCrCb = 0x182;
constexpr uint32_t kFormatTwoChannel8 = 0x106;
constexpr uint32_t kFormatLuminance8 = 0x146;
constexpr int32_t kResolveKernel = 35;
constexpr uint32_t kFaceEnables = 0x3F;

bool IsBufferTexture(const TextureObject* texture) {
    return texture->targetIndex == kKindBuffer;
}

OsBuffer* StorageBuffer(const TextureObject* texture) {
    const TextureSurface* storage = GetTextureStorage(texture);
    return storage != nullptr ? storage->buffer : nullptr;
}

const SurfaceLayout* StorageLayout(const TextureObject* texture) {
    const OsBuffer* buffer = StorageBuffer(texture);
    return buffer != nullptr ? buffer->layout : nullptr;
}

const TextureImage* BaseImage(const TextureObject* texture) {
    const int level = std::clamp(texture->baseLevel, 0, kTextureMaxLevels - 1);
    const TextureImage* image = texture->images[0][level];
    return image != nullptr ? image : texture->images[0][0];
}

const SurfaceFormatDescriptor* BaseFormat(const TextureObject* texture) {
    const TextureImage* image = BaseImage(texture);
    if (image != nullptr && image->format != nullptr) return image->format;
    // A cube map defined face by face before its first face: the format of
    // the first face that has its base image.
    const int level = std::clamp(texture->baseLevel, 0, kTextureMaxLevels - 1);
    for (int face = 1; face < kTextureMaxFaces; ++face) {
        const TextureImage* other = texture->images[face][level];
        if (other != nullptr && other->format != nullptr) return other->format;
    }
    return nullptr;
}

bool IsDepthFormat(const SurfaceFormatDescriptor* format) {
    return format != nullptr && format->depthBits > 0;
}

uint32_t HardwareFormat(const TextureObject* texture) {
    const SurfaceFormatDescriptor* format = BaseFormat(texture);
    return format != nullptr ? static_cast<uint32_t>(format->hwFormat) & 0x3FF : 0;
}

void SetMemoryControl(uint32_t* state, const OsBuffer* buffer) {
    if (buffer != nullptr && buffer->cachePolicy >= 0) {
        state[5] = WithBits(state[5], 16, 4, static_cast<uint32_t>(buffer->cachePolicy));
    }
}

// Mip levels defined from the base level on.
uint32_t BaseImageLevels(const TextureObject* texture) {
    uint32_t levels = 0;
    for (int l = std::max(texture->baseLevel, 0); l < kTextureMaxLevels; ++l) {
        const TextureImage* image = texture->images[0][l];
        if (image == nullptr || image->width <= 0) break;
        ++levels;
    }
    return std::max(levels, 1u);
}

// The element count - 1 split over the width, height and depth fields.
void SetElementCount(uint32_t* state, uint32_t e, uint32_t depthBits) {
    state[2] = WithBits(WithBits(state[2], 0, 7, e & 0x7F), 16, 14, (e >> 7) & 0x3FFF);
    state[3] = WithBits(state[3], 21, depthBits, (e >> 21) & ((1u << depthBits) - 1));
}

OsBuffer* BufferTextureStorage(GLContext* context, const TextureObject* texture) {
    BufferObject* buffer = texture->textureBuffer;
    if (buffer == nullptr) return nullptr;
    BufferStore::MoveToGpu(&buffer->store, context);
    return BufferStore::GetOsBuffer(&buffer->store);
}

int BuildBufferTextureState(GLContext* context, TextureObject* texture) {
    uint32_t* st = texture->hwPrimaryState;
    std::memcpy(st, HwNullSurfaceState(), 32);
    OsBuffer* buffer = BufferTextureStorage(context, texture);
    if (buffer == nullptr) return 2;
    SetMemoryControl(st, buffer);
    st[0] = WithBits(WithBits(st[0], 18, 10, HardwareFormat(texture)), 29, 3, kHwSurfaceBuffer);
    const SurfaceFormatDescriptor* format = BaseFormat(texture);
    const uint32_t element =
        format != nullptr && format->bitsPerTexel >= 8 ? format->bitsPerTexel / 8 : 1;
    st[3] = WithBits(st[3], 0, 18, element - 1);
    SetElementCount(st, texture->bufferElementCount - 1, 10);
    st[1] = texture->textureBuffer->store.offset + texture->bufferByteOffset;
    return 1;
}

void BuildPlaneStates(TextureObject* texture) {
    static constexpr uint32_t kPlaneCounts[4] = {1, 2, 0, 1};
    const int32_t kind = texture->planarKind;
    const SurfaceLayout* layout = StorageLayout(texture);
    if (kind < 1 || kind > 4 || texture->planeStates == nullptr || layout == nullptr) return;
    const uint32_t count = kPlaneCounts[kind - 1];
    const uint32_t planes[2] = {kind == 2 ? 3u : 2u, 2u};
    const uint32_t pitch = SurfaceLayout::GetPitch(layout);
    for (uint32_t p = 0; p < count; ++p) {
        uint32_t* st = texture->planeStates[p];
        std::memcpy(st, HwNullSurfaceState(), 32);
        SetMemoryControl(st, StorageBuffer(texture));
        const uint32_t format = kind == 2 ? kFormatLuminance8 : kFormatTwoChannel8;
        st[0] = WithBits(WithBits(st[0], 29, 3, kHwSurface2D), 18, 10, format);
        st[0] = WithBits(st[0], 16, 2, texture->hwPrimaryState[0] >> 16);
        st[0] = WithBits(st[0], 13, 3, texture->hwPrimaryState[0] >> 13);
        SubresourceOffsetRequest request{};
        request.mode = 3;
        request.cubeFace = 7;
        request.plane = planes[p];
        SurfaceLayout::GetSubresourceOffset(layout, &request);
        st[1] = request.tileAlignedOffset;
        st[5] = WithBits(WithBits(st[5], 25, 7, request.tileX / 4), 20, 4, request.tileY / 2);
        const uint32_t width = SurfaceLayout::GetWidth(layout);
        const uint32_t height = SurfaceLayout::GetHeight(layout);
        st[2] = WithBits(WithBits(st[2], 0, 14, width / 2 - 1), 16, 14, height / 2 - 1);
        const uint32_t planePitch = kind == 2 ? ((pitch / 2 + 15) & ~15u) : pitch;
        st[3] = WithBits(st[3], 0, 18, planePitch - 1);
    }
}

// Tells the pending use observers once; each removes its own entry.
void NotifyUseObservers(GLContext* context, TextureObject* texture) {
    if (texture->useObserversPending == 0) return;
    while (TextureUseObserver* observer = texture->useObservers) {
        observer->notify(observer, context);
        if (texture->useObservers == observer) texture->useObservers = observer->next;
    }
    texture->useObserversPending = 0;
}

// Takes the texture into a unit's slot; true when the slot changed. The
// emitter places the chosen state and writes the unit's binding-table entry.
bool TakeSlot(GLContext* context, HwTextureSlot* slot, TextureObject* texture,
              const SamplerState* sampler, int stage, uint32_t unit) {
    const uint8_t decode = sampler->srgbDecode;
    const bool decodeMatters = stage == kHwStageFragment;
    if (slot->texture == texture && slot->surfaceStamp == texture->hwSurfaceStamp &&
        (!decodeMatters || slot->decode == decode)) {
        return false;
    }
    slot->texture = texture;
    slot->surfaceStamp = texture->hwSurfaceStamp;
    slot->decode = decode;
    const uint32_t* state =
        texture->hwSelectedState != nullptr ? texture->hwSelectedState : texture->hwPrimaryState;
    if (decode == 0 && state == texture->hwPrimaryState) state = texture->hwAlternateState;
    HwContext* hw = &context->device.hw;
    HwStateShadow* s = hw->shadow;
    if (stage == kHwStageFragment && texture->planeStates != nullptr) {
        s->fragmentUnits.planar |= 1u << unit;
        return true;
    }
    OsBuffer* buffer =
        IsBufferTexture(texture) ? BufferTextureStorage(context, texture) : StorageBuffer(texture);
    if (buffer != nullptr) {
        ++s->texturesWithSurface[stage];
        slot->buffer = buffer;
        slot->state = state;
        slot->auxBuffer = texture->auxSurface != nullptr ? texture->auxSurface->buffer : nullptr;
    } else {
        slot->buffer = nullptr;
        slot->state = HwNullSurfaceState();
        slot->auxBuffer = nullptr;
    }
    // The emitter places the state and writes the unit's binding-table entry.
    if (stage == kHwStageCompute) {
        hw->computeBlock->samplerMask |= 1u << unit;
        hw->computeDirty |= kComputeDirtySurfaces;
    } else {
        s->textureSlotMask[stage] |= 1u << unit;
        hw->dirty |= HwBindingTableDirty(stage);
    }
    return true;
}

void SetBit(uint32_t* mask, uint32_t unit, bool on) {
    *mask = on ? (*mask | (1u << unit)) : (*mask & ~(1u << unit));
}

// The fragment unit masks the kernel's shadow-compare key reads.
void UpdateFragmentUnitMasks(GLContext* context, const TextureObject* texture,
                             const SamplerState* sampler, uint32_t unit) {
    HwContext* hw = &context->device.hw;
    if (context->device.batch.features.shadowCompareKey == 0) return;
    HwFragmentUnitMasks& m = hw->shadow->fragmentUnits;
    if (hw->samplerStamps[kHwStageFragment][unit] != sampler->stamp) {
        const uint32_t* st = texture->hwSamplerState;
        const uint32_t compare = static_cast<uint32_t>(sampler->compareFunc);
        const uint32_t minification = BitsOf(st[0], 14, 3);
        const uint32_t magnification = BitsOf(st[0], 17, 3);
        const bool comparable =
            compare != 0 && compare != 7 && minification <= 1 && minification == magnification;
        if (comparable) {
            SetBit(&m.shadowCompare, unit, true);
            SetBit(&m.noMipmap, unit, BitsOf(st[0], 20, 2) == 0);
            SetBit(&m.linear, unit, minification == 1);
            m.compareIndex[unit] = compare;
        } else {
            SetBit(&m.shadowCompare, unit, false);
        }
    }
    const uint32_t format = BitsOf(texture->hwPrimaryState[0], 18, 10);
    SetBit(&m.depth24, unit, format == 0xD9 || format == 0xE1);
    SetBit(&m.singleLevel, unit, BitsOf(texture->hwPrimaryState[5], 0, 4) == 1);
}

// The fragment key's external-image blocks: a planar texture without plane
// states marks its unit in the flag block, one with plane states gives its
// unit the plane layout code in the code block. The first entry since the
// block's flag was cleared clears the block.
void UpdatePlanarUnits(HwContext* hw, const TextureObject* texture, uint32_t unit) {
    const int32_t kind = texture->planarKind;
    if (kind < 1 || kind > 4 || unit >= 16) return;
    static constexpr uint8_t kLayouts[4] = {2, 1, 0, 2};
    const bool marker = texture->planeStates == nullptr;
    const uint8_t value = marker ? 1 : kLayouts[kind - 1];
    const uint8_t flag = marker ? kVariantKeyHasExternalFlags : kVariantKeyHasExternalCodes;
    uint8_t* block =
        hw->fragmentKey.bytes + (marker ? kVariantKeyExternalFlags : kVariantKeyExternalCodes);
    uint8_t& flags = hw->fragmentKey.bytes[kVariantKeyFlagsByte];
    if ((flags & flag) == 0) {
        std::memset(block, 0, 16);
        flags |= flag;
        hw->stageKeyChanged = 1;
    }
    if (value != 0 && block[unit] != value) {
        block[unit] = value;
        hw->stageKeyChanged = 1;
    }
}

}  // namespace

int BuildTextureSurfaceState(TextureObject* texture, uint32_t type) {
    const SurfaceLayout* layout = StorageLayout(texture);
    if (layout == nullptr) return 0;
    uint32_t* st = texture->hwPrimaryState;
    std::memcpy(st, HwNullSurfaceState(), 32);
    SetMemoryControl(st, StorageBuffer(texture));
    const uint32_t format = HardwareFormat(texture);
    st[0] = WithBits(WithBits(st[0], 29, 3, type), 18, 10, format);
    st[0] =
        WithBits(st[0], 14, 1,
                 SurfaceLayout::GetTilingMode(layout) != SurfaceLayout::kTilingModeLinear ? 1 : 0);
    st[0] = WithBits(st[0], 13, 1, ResourceIsYTiled(layout));
    const uint32_t width = std::max(SurfaceLayout::GetWidth(layout), 1u);
    const uint32_t height = std::max(SurfaceLayout::GetHeight(layout), 1u);
    st[2] = WithBits(WithBits(st[2], 0, 14, width - 1), 16, 14, height - 1);
    st[3] = WithBits(st[3], 0, 18, std::max(SurfaceLayout::GetPitch(layout), 1u) - 1);
    const uint32_t slices = std::max(SurfaceLayout::GetArraySize(layout), 1u);
    uint32_t depth = 0;  // depth - 1
    if (type == kHwSurface3D) {
        depth = std::max(layout->desc.depth, 1u) - 1;
    } else if (type == kHwSurfaceCube) {
        if (slices >= 7) {
            depth = slices / 6 - 1;
            st[0] = WithBits(st[0], 28, 1, (slices / 6) % 2048 != 1 ? 1 : 0);
        }
    } else {
        depth = slices - 1;
        st[0] = WithBits(st[0], 28, 1, slices % 2048 != 1 ? 1 : 0);
    }
    st[3] = WithBits(st[3], 21, 11, depth);
    const uint32_t base = static_cast<uint32_t>(std::max(texture->baseLevel, 0));
    const uint32_t range =
        static_cast<uint32_t>(std::max(texture->maxLevel - texture->baseLevel, 0));
    st[5] = WithBits(st[5], 4, 4, base);
    st[5] = WithBits(st[5], 0, 4, std::min(BaseImageLevels(texture) - 1, range));
    if (format < 512) {
        const uint32_t rows = layout->desc.verticalAlignment;
        st[0] = WithBits(st[0], 16, 2, rows == 4 || rows == 8 ? 1 : 0);
        st[0] = WithBits(st[0], 15, 1, layout->desc.horizontalAlignment == 8 ? 1 : 0);
    }
    const uint32_t samples = SurfaceLayout::GetSampleCount(layout);
    st[4] = WithBits(st[4], 3, 3, samples == 2 || samples == 4 ? 2 : samples == 8 ? 3 : 0);
    const SurfaceFormatDescriptor* descriptor = BaseFormat(texture);
    if (!IsDepthFormat(descriptor)) {
        SetSurfaceStateAuxFields(
            texture->auxSurface != nullptr && texture->auxSurface->buffer != nullptr
                ? texture->auxSurface
                : nullptr,
            reinterpret_cast<uint8_t*>(st));
    }
    if (type >= kHwSurfaceCube) st[0] = WithBits(st[0], 0, 6, kFaceEnables);
    if (texture->levelOffsetFlag != 0) {
        if (const TextureImage* image = BaseImage(texture)) {
            st[1] = image->offset;
            st[5] = WithBits(WithBits(st[5], 25, 7, image->tileOffsetX / 4), 20, 4,
                             image->tileOffsetY / 2);
        }
    }
    st[0] = WithBits(st[0], 10, 1, SurfaceStateArraySpacing(layout));
    if (texture->hwSelectedState == texture->hwArrayViewState) {
        uint32_t* view = texture->hwArrayViewState;
        std::memcpy(view, st, 32);
        const uint32_t cubes = BitsOf(st[3], 21, 11) + 1;
        view[0] = WithBits(WithBits(view[0], 29, 3, kHwSurface2D), 28, 1, 1);
        view[3] = WithBits(view[3], 21, 11, 6 * cubes - 1);
    }
    if (samples > 1) {
        const uint32_t area = (BitsOf(st[3], 21, 11) + 1) * (BitsOf(st[2], 16, 14) + 1);
        if (IsDepthFormat(descriptor) || (samples == 8 && area > 0x400000) ||
            (samples == 4 && area > 0x800000)) {
            st[4] = WithBits(st[4], 6, 1, 1);
        }
    }
    // The alternate state reads the same texels through the format's second
    // hardware format: an sRGB format's without decoding.
    std::memcpy(texture->hwAlternateState, st, 32);
    if (descriptor != nullptr && descriptor->hwFormatLinear != 0) {
        texture->hwAlternateState[0] =
            WithBits(texture->hwAlternateState[0], 18, 10,
                     static_cast<uint32_t>(descriptor->hwFormatLinear) & 0x3FF);
    }
    return 1;
}

int BuildTextureSurfaceStates(GLContext* context, TextureObject* texture) {
    int result = 1;
    const int32_t kind = texture->targetIndex;
    if (kind == kKindBuffer) {
        result = BuildBufferTextureState(context, texture);
    } else {
        const uint32_t type = kind == kKind3D                               ? kHwSurface3D
                              : kind == kKindCube || kind == kKindCubeArray ? kHwSurfaceCube
                                                                            : kHwSurface2D;
        if (BuildTextureSurfaceState(texture, type) == 0) return 2;
    }
    if (texture->planarKind != 0) {
        if (texture->planeStates != nullptr) {
            BuildPlaneStates(texture);
        } else if (texture->planarKind == 3) {
            texture->hwPrimaryState[0] =
                WithBits(texture->hwPrimaryState[0], 18, 10, kFormatPackedYCrCb);
        }
    }
    ApplyDepthTextureModeFormat(texture);
    texture->hwSurfaceStamp = NextStateStamp();
    texture->samplerRebuild = 1;
    return result;
}

int EnsureTextureSurfaceState(GLContext* context, TextureObject* texture) {
    if (!IsBufferTexture(texture) && StorageBuffer(texture) == nullptr) return 0;
    if (texture->surfaceStateBuilt == 0) {
        if (BuildTextureSurfaceStates(context, texture) == 1) texture->surfaceStateBuilt = 1;
    }
    return 1;
}

void ApplyDepthTextureModeFormat(TextureObject* texture) {
    const SurfaceFormatDescriptor* format = BaseFormat(texture);
    if (!IsDepthFormat(format)) return;
    uint32_t* st = texture->hwPrimaryState;
    const uint32_t own = BitsOf(st[0], 18, 10);
    st[0] = WithBits(st[0], 18, 10,
                     DepthTextureModeFormat(format->formatToken,
                                            static_cast<GLenum>(texture->depthTextureMode), own));
}

bool DepthComparisonInAlpha(const TextureObject* texture) {
    return texture->depthTextureMode == GL_ALPHA && IsDepthFormat(BaseFormat(texture));
}

int UpdateTextureUnitHwState(GLContext* context, TextureObject* texture, SamplerState* sampler,
                             uint32_t unit, int stage) {
    if (unit >= kStageSlots || stage < 0 || stage >= kHwStages) return 0;
    ResolveTextureFastClear(context, texture);
    if (texture->surfaceStateBuilt == 0 && EnsureTextureSurfaceState(context, texture) == 0) {
        return 0;
    }
    HwContext* hw = &context->device.hw;
    if (hw->shadow == nullptr || (stage == kHwStageCompute && hw->computeBlock == nullptr)) {
        return 0;
    }
    RefreshTextureSamplerState(context, texture, sampler, unit);
    HwTextureSlot* slot = stage == kHwStageCompute ? &hw->computeBlock->textures[unit]
                                                   : &hw->shadow->textures[stage][unit];
    const bool slotChanged = TakeSlot(context, slot, texture, sampler, stage, unit);
    if (stage == kHwStageFragment) {
        UpdateFragmentUnitMasks(context, texture, sampler, unit);
        UpdatePlanarUnits(hw, texture, unit);
    }
    CopyTextureUnitSampler(context, texture, sampler, unit, stage, slotChanged);
    NotifyUseObservers(context, texture);
    return 1;
}

namespace {

bool ForgetSlot(HwTextureSlot* slot, const TextureObject* texture, const OsBuffer* buffer) {
    const bool held = (texture != nullptr && slot->texture == texture) ||
                      (buffer != nullptr && (slot->buffer == buffer || slot->auxBuffer == buffer));
    if (!held) return false;
    slot->texture = nullptr;
    slot->buffer = nullptr;
    slot->state = HwNullSurfaceState();
    slot->auxBuffer = nullptr;
    return true;
}

}  // namespace

void ForgetTextureUnitSlots(GLContext* context, const TextureObject* texture,
                            const OsBuffer* buffer) {
    // A release with no context (a framebuffer's last reference dropping the
    // texture it held) frees it on the calling thread: that thread's context
    // is the one whose slots may still point at it.
    if (context == nullptr) context = GetCurrentContext();
    if (context == nullptr || (texture == nullptr && buffer == nullptr)) return;
    HwContext* hw = &context->device.hw;
    if (HwStateShadow* s = hw->shadow) {
        for (int stage = 0; stage < kHwGraphicsStages; ++stage) {
            for (uint32_t unit = 0; unit < kStageSlots; ++unit) {
                if (!ForgetSlot(&s->textures[stage][unit], texture, buffer)) continue;
                s->textureSlotMask[stage] |= 1u << unit;
                hw->dirty |= HwBindingTableDirty(stage);
            }
        }
    }
    if (hw->computeBlock != nullptr) {
        for (uint32_t unit = 0; unit < kStageSlots; ++unit) {
            if (!ForgetSlot(&hw->computeBlock->textures[unit], texture, buffer)) continue;
            hw->computeBlock->samplerMask |= 1u << unit;
            hw->computeDirty |= kComputeDirtySurfaces;
        }
    }
}

int ResolveMultisampleTextureForImage(GLContext* context, TextureObject* texture, bool release) {
    OsBuffer* buffer = StorageBuffer(texture);
    const uint32_t* st = texture->hwPrimaryState;
    const auto width = static_cast<float>(BitsOf(st[2], 0, 14) + 1);
    const auto height = static_cast<float>(BitsOf(st[2], 16, 14) + 1);
    const uint32_t layers = BitsOf(st[3], 21, 11) + 1;
    for (uint32_t layer = 0; layer < layers; ++layer) {
        InternalKernelRun run{};
        run.source = buffer;
        run.destination = buffer;
        std::memcpy(run.sourceState, st, 32);
        std::memcpy(run.destinationState, st, 32);
        const auto r = static_cast<float>(layer);
        const InternalRectVertices corners = {
            {width, 0, width, 0, r, 1}, {0, 0, 0, 0, r, 1}, {0, height, 0, height, r, 1}};
        std::memcpy(run.corners, corners, sizeof(corners));
        run.filter = 0;  // nearest
        run.kernel = kResolveKernel;
        if ((RunInternalKernel(context, run) & 0xFF) == 0) return 0;
    }
    if (release) {
        ColorAuxSurface::Release(texture->auxSurface, false);
        SetSurfaceStateAuxFields(nullptr, reinterpret_cast<uint8_t*>(texture->hwPrimaryState));
    }
    return 1;
}

int UpdateImageUnitSurfaceState(GLContext* context, HwImageBinding* binding, bool skip) {
    binding->valid = 0;
    const bool wantRaw = binding->rawFormat != kHwNoImageFormat;
    TextureObject* texture = binding->texture;
    if (skip || texture == nullptr) return 0;
    // A level or layer outside the texture's images binds a null surface.
    if (!IsBufferTexture(texture)) {
        const TextureImage* image = GetTextureImage(texture, 0, binding->level);
        if (image == nullptr || image->width <= 0) return 0;
        const int32_t index = texture->targetIndex;
        const bool layeredTarget =
            index == 3 || index == 4 || index == 6 || index == 7 || index == 10 || index == 11;
        const int32_t layers = index == 4 ? 6 : image->layerCount;
        if (layeredTarget && binding->layered == 0 && binding->layer >= layers) return 0;
    }
    if (texture->surfaceStateBuilt == 0 && EnsureTextureSurfaceState(context, texture) == 0) {
        return 0;
    }
    if (texture->auxSurface != nullptr) {
        if (texture->samples < 2) {
            NotifyUseObservers(context, texture);
            ColorAuxSurface::Release(texture->auxSurface, false);
            SetSurfaceStateAuxFields(nullptr, reinterpret_cast<uint8_t*>(texture->hwPrimaryState));
        } else if (ResolveMultisampleTextureForImage(context, texture, true) == 0) {
            return 0;
        }
    }
    binding->resource = nullptr;
    if (IsBufferTexture(texture)) {
        binding->buffer = BufferTextureStorage(context, texture);
        const UploadBuffer* upload = texture->textureBuffer != nullptr
                                         ? texture->textureBuffer->store.uploadBuffer
                                         : nullptr;
        binding->resource = upload != nullptr ? upload->resource : nullptr;
    } else {
        binding->buffer = StorageBuffer(texture);
    }
    if (binding->buffer == nullptr) return 0;

    uint32_t* t = binding->typedState;
    std::memcpy(t, texture->hwPrimaryState, 32);
    t[0] = WithBits(t[0], 18, 10, HwImageFormat(binding->imageFormat));
    t[5] = WithBits(t[5], 0, 8, static_cast<uint32_t>(binding->level) << 4);
    const uint32_t layer = static_cast<uint32_t>(std::max(binding->layer, 0)) & 0x7FF;
    uint32_t type = BitsOf(t[0], 29, 3);
    if (texture->targetIndex == kKind1DArray) {
        type = kHwSurface1D;
        t[0] = WithBits(t[0], 29, 3, type);
    }
    const bool array = BitsOf(t[0], 28, 1) != 0;
    if (type == kHwSurface1D || type == kHwSurface2D) {
        if (array && binding->layered == 0) {
            t[0] = WithBits(t[0], 28, 1, 0);
            t[4] = WithBits(t[4], 18, 11, layer);
        }
    } else if (type == kHwSurface3D) {
        if (binding->layered == 0) {
            t[0] = WithBits(t[0], 29, 3, kHwSurface2D);
            t[4] = WithBits(t[4], 18, 11, layer);
        }
    } else if (type == kHwSurfaceCube) {
        t[0] = WithBits(WithBits(t[0], 0, 6, 0), 29, 3, kHwSurface2D);
        if (binding->layered != 0) {
            const uint32_t depth = BitsOf(t[3], 21, 11);
            t[3] = WithBits(t[3], 21, 11, array ? 6 * depth + 5 : 5);
            t[0] = WithBits(t[0], 28, 1, 1);
        } else {
            t[0] = WithBits(t[0], 28, 1, 0);
            t[4] = WithBits(t[4], 18, 11, layer);
        }
    }
    const int32_t samples = texture->samples;
    if (samples > 1) {
        t[0] = WithBits(WithBits(t[0], 29, 3, kHwSurface2D), 28, 1, 1);
        const uint32_t depth = (BitsOf(t[3], 21, 11) + 1) * static_cast<uint32_t>(samples) - 1;
        t[3] = WithBits(t[3], 21, 11, depth);
        t[4] = WithBits(t[4], 0, 3, samples == 4 ? 3 : samples == 8 ? 7 : 0);
    }
    t[4] = WithBits(t[4], 7, 11, BitsOf(t[3], 21, 11));
    binding->typedWord = 0;

    if (wantRaw) {
        uint32_t* r = binding->rawState;
        std::memcpy(r, t, 32);
        r[0] = WithBits(r[0], 18, 10, binding->rawFormat);
        if (BitsOf(r[0], 29, 3) == kHwSurfaceBuffer) {
            const uint32_t e = 2 * texture->bufferElementCount - 1;
            SetElementCount(r, e, 10);
            r[3] = WithBits(r[3], 0, 18, (BitsOf(r[3], 0, 18) + 1) / 2 - 1);
            r[4] = WithBits(r[4], 7, 11, (e >> 21) & 0x3FF);
        } else {
            r[2] = WithBits(r[2], 0, 14, 2 * BitsOf(r[2], 0, 14) + 1);
        }
        binding->rawWord = binding->typedWord;
    }
    binding->valid = 1;
    return 1;
}
