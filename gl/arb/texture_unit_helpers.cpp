#include "gl/arb/texture_unit_helpers.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "gl/core/gl_context.h"
#include "gl/texture/sampler_state.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"

namespace {

float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

uint32_t AsBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

bool IsDepthInternalFormat(uint32_t format) {
    switch (format) {
        case GL_DEPTH_COMPONENT:
        case 0x81A5:  // GL_DEPTH_COMPONENT16
        case 0x81A6:  // GL_DEPTH_COMPONENT24
        case 0x81A7:  // GL_DEPTH_COMPONENT32
        case 0x84F9:  // GL_DEPTH_STENCIL
        case 0x88F0:  // GL_DEPTH24_STENCIL8
            return true;
        default:
            return false;
    }
}

const SurfaceFormatDescriptor* BaseFormat(const TextureObject* texture) {
    const TextureImage* image = texture != nullptr ? TextureBaseImage(texture) : nullptr;
    return image != nullptr ? image->format : nullptr;
}

}  // namespace

float UnitTextureLodBias(const GLContext* context, uint32_t unit) {
    return context->glState.textures.env[unit < kTextureEnvUnits ? unit : 0].lodBias;
}

float ComputeTextureLodBias(const GLContext* context, const SamplerState* sampler, uint32_t unit) {
    const float x = UnitTextureLodBias(context, unit) + sampler->lodBias;
    if (x < -16.0f) return -16.0f;
    return x <= 15.0f ? x : 15.0f;  // a NaN gives 15
}

void ClampTextureLodRange(const GLContext* context, const SamplerState* sampler, float* minimum,
                          float* maximum) {
    const float top = static_cast<float>(std::max(context->limits.maxTextureLevels - 1, 0));
    // A negative or NaN maximum level of detail gives 0.
    const float high = sampler->maxLod >= 0.0f ? std::min(sampler->maxLod, top) : 0.0f;
    *maximum = high;
    *minimum = std::min(std::max(0.0f, sampler->minLod), high);
}

void ComputeSamplerBorderColor(const GLContext* /*context*/, const TextureObject* texture,
                               const SamplerState* sampler, uint32_t colour[4]) {
    std::memcpy(colour, sampler->borderColor, 16);
    const SurfaceFormatDescriptor* format = BaseFormat(texture);
    if (format == nullptr) return;
    const uint32_t base = format->baseFormat;
    if (format->depthBits > 0 || IsDepthInternalFormat(TextureBaseImage(texture)->internalFormat)) {
        // Depth textures are sampled as their depth texture mode says.
        const GLenum mode = static_cast<GLenum>(texture->depthTextureMode);
        if (mode == GL_LUMINANCE || mode == GL_INTENSITY) {
            colour[1] = colour[2] = colour[3] = colour[0];
        } else if (mode == GL_ALPHA) {
            colour[3] = colour[0];
        }
        return;
    }
    if (base == GL_LUMINANCE || base == GL_LUMINANCE_ALPHA) {
        colour[1] = colour[2] = colour[0];
    } else if (base == GL_INTENSITY) {
        colour[1] = colour[2] = colour[3] = colour[0];
    }
    // GL takes the border colour in the texture's format: a colour channel
    // the format lacks reads 0 and a missing alpha 1, also where the
    // surface stores more channels than the format has (a luminance
    // surface returns alpha 1 itself).
    if (format->luminanceBits == 0 && format->intensityBits == 0 && format->stencilBits == 0) {
        const uint32_t one = (format->formatFlags & kFormatFlagInteger) != 0 ? 1u : AsBits(1.0f);
        if (format->alphaBits == 0) colour[3] = one;
        if (format->redBits == 0) colour[0] = 0;
        if (format->greenBits == 0) colour[1] = 0;
        if (format->blueBits == 0) colour[2] = 0;
    }
    // Mapped alpha, luminance and intensity rows keep their channels in red
    // (and green): the border takes their places there; an integer
    // luminance row's stored alpha is the integer 1.
    if (IsChannelMappedFormat(format)) {
        const ChannelMap map = ChannelMappedLayout(format);
        uint32_t stored[4] = {0, 0, 0, colour[3]};
        for (int c = 0; c < 4; ++c) {
            if (map.stored[c] >= 0) stored[map.stored[c]] = colour[c];
        }
        if (map.one >= 0) stored[map.one] = 1;
        std::memcpy(colour, stored, 16);
    }
    if (format->formatToken == 345) {
        for (int i = 0; i < 3; ++i) {
            if (AsFloat(colour[i]) < 0.0f) colour[i] = AsBits(0.0f);
        }
    } else if (format->formatToken == kTenBitBorderFormat) {
        LimitTenBitBorderColour(colour);
    }
}

void LimitTenBitBorderColour(uint32_t colour[4]) {
    for (int i = 0; i < 3; ++i) colour[i] = std::min(colour[i], 1023u);
    colour[3] = std::min(colour[3], 3u);
}
