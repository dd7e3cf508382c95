#include "hw/texture_sampler_state.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dri/settings.h"
#include "gl/arb/texture_unit_helpers.h"
#include "gl/core/gl_context.h"
#include "gl/texture/sampler_state.h"
#include "gl/texture/state_stamp.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "hw/bit_fields.h"
#include "hw/hw_context.h"

namespace {

constexpr int kKind1D = 0;
constexpr int kKind3D = 3;
constexpr int kKindCube = 4;
constexpr int kKindCubeArray = 11;

struct ImageFormat {
    GLenum format;
    uint32_t hardware;
};
constexpr ImageFormat kImageFormats[] = {
#include "hw/image_unit_formats.inc"
};

struct DepthModeRow {
    int32_t formatId;
    uint32_t formats[4];  // RED, ALPHA, LUMINANCE, INTENSITY
};
constexpr DepthModeRow kDepthModeRows[] = {
#include "hw/depth_mode_formats.inc"
};

uint32_t Index(int32_t value, int32_t size) {
    return static_cast<uint32_t>(std::clamp(value, 0, size - 1));
}

// 1/256 units, truncated.
int32_t Fixed8(float value) {
    return static_cast<int32_t>(value * 256.0f);
}

}  // namespace

void BuildSamplerState(GLContext* context, TextureObject* texture, const SamplerState* sampler,
                       uint32_t unit, uint32_t state[4], uint32_t border[4]) {
    std::memcpy(state, kHwSamplerTemplate, 16);
    const int32_t forced = GetIntSetting(Setting::ZIV_maxAnisotropy);
    const float anisotropy =
        forced != 0 ? std::clamp(static_cast<float>(forced), 1.0f, 16.0f) : sampler->maxAnisotropy;
    state[0] = WithBits(state[0], 0, 1, GetIntSetting(Setting::ZIV_anisotropyAlgorithm) != 0);

    // Filters: 0 nearest, 1 linear, 2 anisotropic; mip 0 none, 1 nearest, 3 linear.
    static constexpr uint32_t kAnisotropic[6] = {0, 2, 2, 2, 2, 2};
    static constexpr uint32_t kPlain[6] = {0, 1, 0, 1, 0, 1};
    static constexpr uint32_t kMip[6] = {0, 0, 1, 1, 3, 3};
    const uint32_t minIndex = Index(sampler->minFilter, 6);
    const uint32_t magIndex = Index(sampler->magFilter, 6);
    const uint32_t* table = anisotropy > 1.5f ? kAnisotropic : kPlain;
    const uint32_t minification = table[minIndex];
    const uint32_t magnification = table[magIndex];
    state[0] = WithBits(state[0], 20, 2, kMip[minIndex]);
    state[0] = WithBits(state[0], 17, 3, magnification);
    state[0] = WithBits(state[0], 14, 3, minification);
    // Address rounding: U, V and R minification bits 17, 15, 13, magnification
    // bits 18, 16, 14.
    if (minification != 0) state[3] |= (1u << 17) | (1u << 15) | (1u << 13);
    if (magnification != 0) state[3] |= (1u << 18) | (1u << 16) | (1u << 14);

    static constexpr uint32_t kRatio[9] = {0, 0, 1, 2, 3, 4, 5, 6, 7};
    const int32_t n = std::min(static_cast<int32_t>(anisotropy), 16) + 1;
    state[3] = WithBits(state[3], 19, 3, kRatio[std::clamp(n / 2, 0, 8)]);

    // GL_CLAMP reads the edge texel, or with a linear filter the border
    // beyond a coordinate the shader clamps to [0, 1].
    static constexpr uint32_t kWrap[5] = {2, 0, 2, 4, 1};
    const int32_t kind = texture != nullptr ? texture->targetIndex : 1;
    const uint32_t clampAxes = ClampToBorderAxes(*sampler, kind);
    const auto wrap = [&](int32_t code, uint32_t axis) {
        return (clampAxes >> axis & 1) != 0 ? 4u : kWrap[Index(code, 5)];
    };
    uint32_t wrapS = wrap(sampler->wrapS, 0);
    uint32_t wrapT = wrap(sampler->wrapT, 1);
    uint32_t wrapR = wrap(sampler->wrapR, 2);

    static constexpr uint32_t kShadow[8] = {0, 4, 6, 2, 7, 3, 5, 1};
    const int32_t compare = sampler->compareFunc;
    const uint32_t shadow = compare >= 0 && compare <= 7 ? kShadow[compare] : 1;
    state[1] = WithBits(state[1], 1, 3, shadow);

    state[0] = WithBits(WithBits(state[0], 28, 1, 1), 31, 1, 0);
    float minimum = 0.0f;
    float maximum = 0.0f;
    ClampTextureLodRange(context, sampler, &minimum, &maximum);
    state[1] = WithBits(state[1], 20, 12, static_cast<uint32_t>(Fixed8(minimum)));
    state[1] = WithBits(state[1], 8, 12, static_cast<uint32_t>(Fixed8(maximum)));

    ComputeSamplerBorderColor(context, texture, sampler, border);

    const bool seamless = context->glState.enables.seamlessCubeMap != 0;
    if ((kind == kKindCube || kind == kKindCubeArray) && !seamless) {
        wrapS = wrapT = wrapR = 2;
    } else if (kind != kKind3D && kind != kKindCube && kind != kKindCubeArray) {
        wrapR = 0;
        if (kind == kKind1D) wrapT = 0;
    }
    state[1] = WithBits(state[1], 0, 1, seamless ? 1 : 0);
    state[3] = WithBits(WithBits(WithBits(state[3], 6, 3, wrapS), 3, 3, wrapT), 0, 3, wrapR);

    const int32_t bias = GetBoolSetting(Setting::ZIV_enableOverrideLODBias)
                             ? GetIntSetting(Setting::ZIV_overrideLODBias)
                             : Fixed8(ComputeTextureLodBias(context, sampler, unit));
    state[0] = WithBits(state[0], 1, 13, static_cast<uint32_t>(bias) & 0x1FFF);
    if (texture != nullptr) texture->samplerRebuild = 0;
}

namespace {

// The sampler dirty group of each stage (vertex, geometry, fragment,
// tessellation control, tessellation evaluation).
constexpr uint64_t kSamplerDirty[kHwGraphicsStages] = {
    HwDirty('D', 7), HwDirty('E', 2), HwDirty('E', 3), HwDirty('E', 0), HwDirty('E', 1)};
constexpr uint32_t kAnisotropicFilters = 0x12;  // DW0 bits 19:14, both filters anisotropic

bool IntegerFormat(const TextureObject* texture) {
    const int32_t level = std::clamp(texture->baseLevel, 0, kTextureMaxLevels - 1);
    const TextureImage* image = texture->images[0][level];
    if (image == nullptr || image->format == nullptr) return false;
    const uint32_t type = image->format->componentType;
    return type == GL_INT || type == GL_UNSIGNED_INT;
}

}  // namespace

void RefreshTextureSamplerState(GLContext* context, TextureObject* texture, SamplerState* sampler,
                                uint32_t unit) {
    uint32_t* state = texture->hwSamplerState;
    bool changed = false;
    // Seamless cube filtering is context state that the built state holds
    // (dword 1 bit 0, and a cube's wrap modes): a change of it rebuilds.
    const uint32_t seamless = context->glState.enables.seamlessCubeMap != 0 ? 1 : 0;
    if (texture->samplerRebuild != 0 || sampler->stamp != texture->hwSamplerStamp ||
        BitsOf(state[1], 0, 1) != seamless) {
        BuildSamplerState(context, texture, sampler, unit, state, texture->hwBorderColour);
        texture->hwSamplerStamp = sampler->stamp;
        changed = true;
    }
    // The level-of-detail bias follows the texture environment on every call.
    const bool override = GetBoolSetting(Setting::ZIV_enableOverrideLODBias);
    const float environment = UnitTextureLodBias(context, unit);
    int32_t bias = 0;
    if (override) {
        bias = GetIntSetting(Setting::ZIV_overrideLODBias);
    } else if (environment == 0.0f) {
        bias = sampler->lodBiasFixed;
    } else {
        bias = Fixed8(std::clamp(environment + sampler->lodBias, -16.0f, 15.0f));
    }
    const uint32_t field = static_cast<uint32_t>(bias) & 0x1FFF;
    if (BitsOf(state[0], 1, 13) != field) {
        state[0] = WithBits(state[0], 1, 13, field);
        changed = true;
    }
    // Integer cube maps sample clamped where the border was asked for.
    if (IntegerFormat(texture) && (texture->targetIndex == 4 || texture->targetIndex == 16) &&
        GetIntSetting(Setting::ZIV_glslIntCubeTexSample) == 1) {
        for (int low : {6, 3, 0}) {
            if (BitsOf(state[3], low, 3) == 4) {
                state[3] = WithBits(state[3], low, 3, 2);
                changed = true;
            }
        }
    }
    const uint32_t algorithm = BitsOf(state[0], 14, 6) == kAnisotropicFilters &&
                                       GetIntSetting(Setting::ZIV_anisotropyAlgorithm) != 0
                                   ? 1
                                   : 0;
    if (BitsOf(state[0], 0, 1) != algorithm) {
        state[0] = WithBits(state[0], 0, 1, algorithm);
        changed = true;
    }
    if (changed) {
        sampler->stamp = NextStateStamp();
        texture->hwSamplerStamp = sampler->stamp;
    }
}

void CopyTextureUnitSampler(GLContext* context, const TextureObject* texture,
                            const SamplerState* sampler, uint32_t unit, int stage,
                            bool slotChanged) {
    if (stage < 0 || stage >= kHwStages || unit >= kStageSlots) return;
    HwContext* hw = &context->device.hw;
    uint32_t* states = nullptr;
    uint32_t* borders = nullptr;
    if (stage == kHwStageCompute) {
        if (hw->computeBlock == nullptr) return;
        states = hw->computeBlock->samplerStates[unit];
        borders = hw->computeBlock->borderColors[unit];
    } else {
        if (hw->shadow == nullptr) return;
        states = hw->shadow->samplerStates[stage][unit];
        borders = hw->shadow->borderColors[stage][unit];
    }
    uint32_t& stamp = hw->samplerStamps[stage][unit];
    if (stamp == sampler->stamp && !slotChanged) return;
    stamp = sampler->stamp;
    std::memcpy(states, texture->hwSamplerState, 16);
    std::memcpy(borders, texture->hwBorderColour, 16);
    if (stage == kHwStageCompute) {
        hw->computeDirty |= kComputeDirtySamplers;
    } else {
        hw->dirty |= kSamplerDirty[stage];
    }
}

void UpdateTextureUnitSamplerHwState(GLContext* context, TextureObject* texture,
                                     SamplerState* sampler, uint32_t unit, int stage,
                                     bool slotChanged) {
    RefreshTextureSamplerState(context, texture, sampler, unit);
    CopyTextureUnitSampler(context, texture, sampler, unit, stage, slotChanged);
}

uint32_t DepthTextureModeFormat(int32_t formatId, GLenum mode, uint32_t own) {
    int column = -1;
    switch (mode) {
        case GL_RED:
            column = 0;
            break;
        case GL_ALPHA:
            column = 1;
            break;
        case GL_LUMINANCE:
            column = 2;
            break;
        case GL_INTENSITY:
            column = 3;
            break;
        default:
            return own;
    }
    const DepthModeRow* row = &kDepthModeRows[std::size(kDepthModeRows) - 1];
    for (const DepthModeRow& r : kDepthModeRows) {
        if (r.formatId == formatId) {
            row = &r;
            break;
        }
    }
    return row->formats[column];
}

uint32_t HwImageFormat(GLenum imageFormat) {
    for (const ImageFormat& f : kImageFormats) {
        if (f.format == imageFormat) return f.hardware;
    }
    return kHwNoImageFormat;
}

uint32_t HwImageFormatCount() {
    return static_cast<uint32_t>(std::size(kImageFormats));
}

void GetUploadRelocationDomains(GLContext* /*context*/, uint32_t pair[3], int kind) {
    switch (kind) {
        case 0:
            pair[0] = 4, pair[1] = 4;
            break;
        case 1:
            pair[0] = 0, pair[1] = 0, pair[2] = 0;
            break;
        case 2:
            pair[0] = 2, pair[1] = 2, pair[2] = 0;
            break;
        default:
            break;
    }
}

void GetRenderRelocationDomains(uint32_t* read, uint32_t* write) {
    *read = 2;
    *write = 2;
}

void GetVertexRelocationDomains(uint32_t* read, uint32_t* write) {
    *read = 0x20;
    *write = 0;
}
