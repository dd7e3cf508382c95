#include "dri/frame_buffer_configs.h"

#include <cstdlib>
#include <cstring>

#include "dri/screen.h"
#include "dri/settings.h"
#include "gl/texture/texture_format_records.h"

namespace {

constexpr uint32_t kNoTransparency = 0x8000;
constexpr uint32_t kTransparentValueNone = 0xFFFFFFFFu;
constexpr uint32_t kAnswerZero = 0;
constexpr uint32_t kAnswerFloatMode = 100;

constexpr ConfigTemplateRow MakeTemplate(uint32_t render, uint32_t dbl, uint32_t r, uint32_t g,
                                         uint32_t b, uint32_t a, uint32_t bufferSize,
                                         uint32_t accum, uint32_t depth, uint32_t stencil,
                                         uint32_t sampleBuffers, uint32_t samples, uint32_t bindRgb,
                                         uint32_t bindRgba, uint32_t bindMipmap, uint32_t targets,
                                         uint32_t srgb) {
    ConfigTemplateRow row{};
    row.marker = kTemplateConfigMarker;
    uint32_t* f = row.config.fields;
    f[kFieldRenderType] = render;
    f[kFieldDoubleBuffer] = dbl;
    f[kFieldRedSize] = r;
    f[kFieldGreenSize] = g;
    f[kFieldBlueSize] = b;
    f[kFieldAlphaSize] = a;
    f[kFieldBufferSize] = bufferSize;
    f[kFieldAccumRedSize] = accum;
    f[kFieldAccumGreenSize] = accum;
    f[kFieldAccumBlueSize] = accum;
    f[kFieldAccumAlphaSize] = accum;
    f[kFieldDepthSize] = depth;
    f[kFieldStencilSize] = stencil;
    f[kFieldTransparentType] = kNoTransparency;
    f[kFieldTransparentRed] = kTransparentValueNone;
    f[kFieldTransparentGreen] = kTransparentValueNone;
    f[kFieldTransparentBlue] = kTransparentValueNone;
    f[kFieldTransparentAlpha] = kTransparentValueNone;
    f[kFieldTransparentIndex] = kTransparentValueNone;
    f[kFieldSampleBuffers] = sampleBuffers;
    f[kFieldSamples] = samples;
    f[kFieldBindToTextureRgb] = bindRgb;
    f[kFieldBindToTextureRgba] = bindRgba;
    f[kFieldBindToMipmapTexture] = bindMipmap;
    f[kFieldBindToTextureTargets] = targets;
    f[kFieldSrgbCapable] = srgb;
    return row;
}

constexpr ConfigTemplateRow kTemplates[kConfigTemplateCount + 1] = {
#define CONFIG_TEMPLATE(...) MakeTemplate(__VA_ARGS__),
#include "dri/frame_buffer_config_templates.inc"
#undef CONFIG_TEMPLATE
    ConfigTemplateRow{kTemplateEndMarker, {}},
};

struct AttributeRow {
    uint32_t attribute;
    uint32_t field;  // 1-based field, kAnswerZero or kAnswerFloatMode
};

constexpr AttributeRow kAttributes[] = {
#define CONFIG_ATTRIBUTE(attribute, field) {attribute, field},
#include "dri/config_attributes.inc"
#undef CONFIG_ATTRIBUTE
};
static_assert(sizeof(kAttributes) / sizeof(kAttributes[0]) == kConfigAttributeCount);

constexpr uint32_t kRenderTypeAttribute = 17;

uint32_t Answer(const ScreenConfig& config, const AttributeRow& row) {
    if (row.field == kAnswerZero) return 0;
    if (row.field == kAnswerFloatMode) {
        return (config.fields[kFieldRenderType] & (kRenderFloat | kRenderPackedFloat)) ? 1 : 0;
    }
    return config.fields[row.field - 1];
}

struct ChannelPositions {
    int32_t red, green, blue, alpha;
};

// Channel positions by colour size, float kind and presence of stencil; false
// for a colour size that has none (positions then stay 0).
bool PositionsFor(const uint32_t* f, ChannelPositions* out) {
    const uint32_t render = f[kFieldRenderType];
    const uint32_t size = f[kFieldBufferSize];
    const bool stencil = f[kFieldStencilSize] != 0;
    if (render & kRenderPackedFloat) {
        if (size != 32) return false;
        *out = stencil ? ChannelPositions{22, 10, 0, 0} : ChannelPositions{0, 10, 22, 0};
        return true;
    }
    if (render & kRenderFloat) {
        if (size == 64) {
            *out = stencil ? ChannelPositions{0, 16, 32, 48} : ChannelPositions{32, 16, 0, 48};
            return true;
        }
        if (size == 128) {
            *out = stencil ? ChannelPositions{0, 32, 64, 96} : ChannelPositions{64, 32, 0, 96};
            return true;
        }
        return false;
    }
    if (size == 16) {
        *out = {11, 5, 0, 0};
        return true;
    }
    if (size == 24 || size == 32) {
        *out = {16, 8, 0, 24};
        return true;
    }
    return false;
}

// ((2^size) - 1) << position, in 64-bit arithmetic with the shift count taken
// modulo 64, kept to 32 bits.
uint32_t ChannelMask(uint32_t size, int32_t position) {
    if (size == 0) return 0;
    const uint64_t ones = size >= 64 ? ~0ull : (1ull << size) - 1;
    return static_cast<uint32_t>(ones << (static_cast<uint32_t>(position) & 63u));
}

void ComputeMasks(ScreenConfig* config) {
    uint32_t* f = config->fields;
    ChannelPositions p{0, 0, 0, 0};
    PositionsFor(f, &p);
    f[kFieldRedMask] = ChannelMask(f[kFieldRedSize], p.red);
    f[kFieldGreenMask] = ChannelMask(f[kFieldGreenSize], p.green);
    f[kFieldBlueMask] = ChannelMask(f[kFieldBlueSize], p.blue);
    f[kFieldAlphaMask] = ChannelMask(f[kFieldAlphaSize], p.alpha);
}

bool TemplatePasses(const ScreenConfig& config) {
    const uint32_t render = config.fields[kFieldRenderType];
    const bool floatModes = GetBoolSetting(Setting::ZIV_oswmEnableFloatModes);
    if (render & kRenderFloat) {
        return floatModes && GetBoolSetting(Setting::ZIV_support_GLX_ARB_fbconfig_float);
    }
    if (render & kRenderPackedFloat) {
        return floatModes && GetBoolSetting(Setting::ZIV_support_GLX_EXT_fbconfig_packed_float);
    }
    return true;
}

const SurfaceFormatDescriptor* ColorFormatFor(const uint32_t* f) {
    const uint32_t render = f[kFieldRenderType];
    const uint32_t size = f[kFieldBufferSize];
    if (render & kRenderPackedFloat) {
        return size == 32 ? GetTextureFormatRecord(kFormatR11G11B10F) : nullptr;
    }
    if (render & kRenderFloat) {
        if (size == 64) return GetTextureFormatRecord(kFormatRgba16F);
        if (size == 128) return GetTextureFormatRecord(kFormatRgba32F);
        return nullptr;
    }
    if (size == 16) return GetTextureFormatRecord(kFormatRgb565);
    if (size == 24) return GetTextureFormatRecord(kFormatBgr8);
    if (size == 32) return GetTextureFormatRecord(kFormatBgra8);
    return nullptr;
}

}  // namespace

const ConfigTemplateRow* ConfigTemplates() {
    return kTemplates;
}

ScreenConfig** BuildScreenConfigList() {
    size_t passing = 0;
    for (const ConfigTemplateRow* row = kTemplates; row->marker == kTemplateConfigMarker; ++row) {
        if (TemplatePasses(row->config)) ++passing;
    }
    if (passing == 0) return nullptr;
    auto** list = static_cast<ScreenConfig**>(std::calloc(passing + 1, sizeof(ScreenConfig*)));
    if (list == nullptr) return nullptr;
    size_t made = 0;
    for (const ConfigTemplateRow* row = kTemplates; row->marker == kTemplateConfigMarker; ++row) {
        if (!TemplatePasses(row->config)) continue;
        auto* config = static_cast<ScreenConfig*>(std::malloc(sizeof(ScreenConfig)));
        if (config == nullptr) {
            for (size_t i = 0; i < made; ++i) std::free(list[i]);
            std::free(list);
            return nullptr;
        }
        *config = row->config;
        ComputeMasks(config);
        list[made++] = config;
    }
    return list;
}

ScreenConfig** BuildScreenConfigs(ScreenRecord* screen) {
    ScreenConfig** list = BuildScreenConfigList();
    screen->configs = list;
    return list;
}

int getConfigAttrib(const ScreenConfig* config, unsigned attribute, unsigned* value) {
    if (attribute == kRenderTypeAttribute) {
        *value = Answer(*config, kAttributes[0]);
        return 1;
    }
    for (int i = 1; i < kConfigAttributeCount; ++i) {
        if (kAttributes[i].attribute == attribute) {
            *value = Answer(*config, kAttributes[i]);
            return 1;
        }
    }
    return 0;
}

int indexConfigAttrib(const ScreenConfig* config, int index, unsigned* attribute, unsigned* value) {
    if (index < 0 || index >= kConfigAttributeCount) return 0;
    *attribute = kAttributes[index].attribute;
    *value = Answer(*config, kAttributes[index]);
    return 1;
}

void MakeFramebufferFormat(const ScreenConfig* config, FramebufferFormat* format,
                           int32_t drawableKind) {
    format->drawableKind = drawableKind;
    if (drawableKind == kDrawableKindSurfaceless || config == nullptr) return;
    const uint32_t* f = config->fields;
    const uint32_t render = f[kFieldRenderType];
    const bool isFloat = (render & (kRenderFloat | kRenderPackedFloat)) != 0;

    format->rgbaMode = (render & (kRenderRgba | kRenderFloat | kRenderPackedFloat)) ? 1 : 0;
    format->doubleBuffered =
        (f[kFieldDoubleBuffer] == 1 && !GetBoolSetting(Setting::ZIV_forceSingleBuffer)) ? 1 : 0;
    format->stereo = static_cast<uint8_t>(f[kFieldStereo]);
    format->srgbCapable = static_cast<uint8_t>(f[kFieldSrgbCapable]);
    format->hasColor = f[kFieldBufferSize] > 0;
    format->hasAccum = (f[kFieldAccumRedSize] + f[kFieldAccumGreenSize] + f[kFieldAccumBlueSize] +
                        f[kFieldAccumAlphaSize]) > 0;
    format->hasDepth = f[kFieldDepthSize] > 0;
    format->hasStencil = f[kFieldStencilSize] > 0;
    format->multisampled = f[kFieldSampleBuffers] > 0;

    format->redBits = static_cast<int32_t>(f[kFieldRedSize]);
    format->greenBits = static_cast<int32_t>(f[kFieldGreenSize]);
    format->blueBits = static_cast<int32_t>(f[kFieldBlueSize]);
    format->alphaBits = static_cast<int32_t>(f[kFieldAlphaSize]);

    ChannelPositions p{0, 0, 0, 0};
    const bool knownSize = PositionsFor(f, &p);
    format->redShift = p.red;
    format->greenShift = p.green;
    format->blueShift = p.blue;
    format->alphaShift = p.alpha;
    format->redMask = f[kFieldRedMask];
    format->greenMask = f[kFieldGreenMask];
    format->blueMask = f[kFieldBlueMask];
    format->alphaMask = f[kFieldAlphaMask];

    int32_t colorBits = static_cast<int32_t>(f[kFieldBufferSize]);
    if (!isFloat && colorBits == 24) colorBits = 32;
    format->colorBits = colorBits;
    format->indexBits = 0;
    format->colorBitsCopy = colorBits;

    format->accumRedBits = static_cast<int32_t>(f[kFieldAccumRedSize]);
    format->accumGreenBits = static_cast<int32_t>(f[kFieldAccumGreenSize]);
    format->accumBlueBits = static_cast<int32_t>(f[kFieldAccumBlueSize]);
    format->accumAlphaBits = static_cast<int32_t>(f[kFieldAccumAlphaSize]);
    format->depthBits = static_cast<int32_t>(f[kFieldDepthSize]);
    format->stencilBits = static_cast<int32_t>(f[kFieldStencilSize]);
    format->samples = f[kFieldSamples] == 0 ? 1 : static_cast<int32_t>(f[kFieldSamples]);
    format->auxBuffers = static_cast<int32_t>(f[kFieldAuxBuffers]);
    format->level = static_cast<int32_t>(f[kFieldLevel]);

    uint32_t mask = kBufferFrontColor;
    if (format->doubleBuffered) mask |= kBufferBackColor;
    if (format->hasDepth) mask |= kBufferDepth;
    if (format->hasStencil) mask |= kBufferStencil;
    if (format->multisampled) mask |= kBufferMultisample;
    format->bufferMask = mask;

    format->colorFormat = knownSize ? ColorFormatFor(f) : nullptr;
    if (f[kFieldDepthSize] == 24) {
        format->depthFormat = GetTextureFormatRecord(kFormatDepth24);
    } else if (f[kFieldDepthSize] == 32) {
        format->depthFormat = GetTextureFormatRecord(kFormatDepth32F);
    }
    if (f[kFieldStencilSize] == 8) format->stencilFormat = GetTextureFormatRecord(kFormatStencil8);
}

int configQueryb(ScreenRecord*, const char*, unsigned char* value) {
    *value = 1;
    return 0;
}

int configQueryi(ScreenRecord*, const char* name, int* value) {
    if (std::strcmp(name, "vblank_mode") != 0) {
        *value = 1;
        return 0;
    }
    long mode = -1;
    if (const char* text = std::getenv("vblank_mode")) mode = std::strtol(text, nullptr, 10);
    *value = (mode < 0 || mode > 3) ? 2 : static_cast<int>(mode);
    return 0;
}

int configQueryf(ScreenRecord*, const char*, float* value) {
    *value = 1.0f;
    return 0;
}
