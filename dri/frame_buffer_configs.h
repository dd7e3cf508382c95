// Frame-buffer configs offered to the loader, their attribute answers and the
// GL-side frame-buffer format made from a config.
#pragma once

#include <cstdint>

struct ScreenRecord;
struct SurfaceFormatDescriptor;

inline constexpr int kConfigFieldCount = 41;
inline constexpr int kConfigTemplateCount = 45;
inline constexpr int kConfigAttributeCount = 46;

// Render-type bits.
inline constexpr uint32_t kRenderRgba = 1u << 0;
inline constexpr uint32_t kRenderFloat = 1u << 3;
inline constexpr uint32_t kRenderPackedFloat = 1u << 4;

// 0-based positions of the 41 fields of a config.
enum ConfigField : int {
    kFieldRenderType,
    kFieldDoubleBuffer,
    kFieldStereo,
    kFieldRedSize,
    kFieldGreenSize,
    kFieldBlueSize,
    kFieldAlphaSize,
    kFieldRedMask,
    kFieldGreenMask,
    kFieldBlueMask,
    kFieldAlphaMask,
    kFieldBufferSize,
    kFieldAccumRedSize,
    kFieldAccumGreenSize,
    kFieldAccumBlueSize,
    kFieldAccumAlphaSize,
    kFieldDepthSize,
    kFieldStencilSize,
    kFieldAuxBuffers,
    kFieldLevel,
    kFieldCaveat,
    kFieldTransparentType,
    kFieldTransparentRed,
    kFieldTransparentGreen,
    kFieldTransparentBlue,
    kFieldTransparentAlpha,
    kFieldTransparentIndex,
    kFieldSampleBuffers,
    kFieldSamples,
    kFieldMaxPbufferWidth,
    kFieldMaxPbufferHeight,
    kFieldMaxPbufferPixels,
    kFieldOptimalPbufferWidth,
    kFieldOptimalPbufferHeight,
    kFieldSwapMethod,
    kFieldBindToTextureRgb,
    kFieldBindToTextureRgba,
    kFieldBindToMipmapTexture,
    kFieldBindToTextureTargets,
    kFieldYInverted,
    kFieldSrgbCapable,
};

// One config: a C heap block owned by the loader once handed over.
struct ScreenConfig {
    uint32_t fields[kConfigFieldCount];
};
static_assert(sizeof(ScreenConfig) == 4 * kConfigFieldCount);

// Template row: marker (1 config, 2 end) and the 41 fields, masks still 0.
struct ConfigTemplateRow {
    uint32_t marker;
    ScreenConfig config;
};
inline constexpr uint32_t kTemplateConfigMarker = 1;
inline constexpr uint32_t kTemplateEndMarker = 2;

// The 45 template rows followed by the end marker row.
const ConfigTemplateRow* ConfigTemplates();

// The GL-side description of a frame buffer.
struct FramebufferFormat {
    uint8_t rgbaMode;
    uint8_t doubleBuffered;
    uint8_t stereo;
    uint8_t srgbCapable;
    uint8_t hasColor;
    uint8_t hasAccum;
    uint8_t hasDepth;
    uint8_t hasStencil;
    uint8_t multisampled;
    int32_t redBits, greenBits, blueBits, alphaBits;
    int32_t redShift, greenShift, blueShift, alphaShift;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    int32_t colorBits;
    int32_t indexBits;
    int32_t colorBitsCopy;
    int32_t accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
    int32_t depthBits;
    int32_t stencilBits;
    int32_t samples;
    int32_t auxBuffers;
    int32_t level;
    int32_t drawableKind;
    uint32_t bufferMask;
    const SurfaceFormatDescriptor* colorFormat;
    const SurfaceFormatDescriptor* depthFormat;
    const SurfaceFormatDescriptor* stencilFormat;
};

// Drawable kinds.
inline constexpr int32_t kDrawableKindWindow = 0;
inline constexpr int32_t kDrawableKindSurfaceless = 6;

// Buffer-mask bits of a FramebufferFormat.
inline constexpr uint32_t kBufferFrontColor = 1u << 0;
inline constexpr uint32_t kBufferBackColor = 1u << 1;
inline constexpr uint32_t kBufferDepth = 1u << 11;
inline constexpr uint32_t kBufferStencil = 1u << 12;
inline constexpr uint32_t kBufferMultisample = 1u << 14;

// Builds the null-terminated list of the template rows that pass the float
// settings (each record and the list are separate C heap blocks); null when
// no row passes or memory runs out.
ScreenConfig** BuildScreenConfigList();
// The same, stored in the screen record.
ScreenConfig** BuildScreenConfigs(ScreenRecord* screen);

// "DRI_Core" attribute queries: 1 with the answer, 0 for an unknown
// attribute or an index beyond the table (nothing written).
int getConfigAttrib(const ScreenConfig* config, unsigned attribute, unsigned* value);
int indexConfigAttrib(const ScreenConfig* config, int index, unsigned* attribute, unsigned* value);

// Fills a zeroed format from a config for the given drawable kind (a null
// config counts as all fields 0).
void MakeFramebufferFormat(const ScreenConfig* config, FramebufferFormat* format,
                           int32_t drawableKind);

// "DRI_CONFIG_QUERY".
int configQueryb(ScreenRecord* screen, const char* name, unsigned char* value);
int configQueryi(ScreenRecord* screen, const char* name, int* value);
int configQueryf(ScreenRecord* screen, const char* name, float* value);
