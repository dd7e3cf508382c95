#include "gl/texture/storage/texture_argument_checks.h"

#include <GL/glext.h>

#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/pixel/format_tokens.h"
#include "gl/state/internalformat_queries.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/storage/texture_extensions.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"

namespace {

#ifndef GL_HALF_FLOAT_OES
#define GL_HALF_FLOAT_OES 0x8D61
#endif
// The driver's own type of 24-bit depth in 32-bit words.
constexpr GLenum kDriverDepthType = 0x14FF;

constexpr GLenum E = GL_INVALID_ENUM;
constexpr GLenum O = GL_INVALID_OPERATION;
constexpr GLenum V = GL_INVALID_VALUE;

bool Has(const GLContext* context, TextureExtension extension) {
    return HasTextureExtension(context, extension);
}
bool Es(const GLContext* context) {
    return context->request.es != 0;
}
bool LegacyRemoved(const GLContext* context) {
    return context->request.deprecatedRemoved != 0;
}

// Client format index and component count of a GL format; -1 when the format
// is not a client format.
struct FormatInfo {
    int32_t index;
    int32_t components;
};
FormatInfo ClientFormat(GLenum format) {
    switch (format) {
        case GL_COLOR_INDEX:
            return {0, 0};
        case GL_RED:
            return {1, 0};
        case GL_GREEN:
            return {2, 0};
        case GL_BLUE:
            return {3, 0};
        case GL_ALPHA:
            return {4, 0};
        case GL_RGB:
            return {5, 3};
        case GL_BGR:
            return {6, 3};
        case GL_RGBA:
            return {7, 4};
        case GL_BGRA:
            return {8, 4};
        case GL_ABGR_EXT:
            return {9, 4};
        case GL_RG:
            return {10, 2};
        case GL_RGBA_INTEGER:
            return {11, 4};
        case GL_RGB_INTEGER:
            return {12, 3};
        case GL_RG_INTEGER:
            return {13, 2};
        case GL_RED_INTEGER:
        case GL_GREEN_INTEGER:
        case GL_BLUE_INTEGER:
        case GL_ALPHA_INTEGER:
        case GL_LUMINANCE_INTEGER_EXT:
            return {14, 1};
        case GL_LUMINANCE_ALPHA_INTEGER_EXT:
            return {13, 2};
        case GL_BGRA_INTEGER:
            return {15, 4};
        case GL_BGR_INTEGER:
            return {16, 3};
        case GL_RGBA_SNORM:
            return {17, 4};
        case GL_RGB_SNORM:
            return {18, 3};
        case GL_RG_SNORM:
            return {19, 2};
        case GL_RED_SNORM:
            return {20, 1};
        case GL_LUMINANCE:
            return {22, 0};
        case GL_LUMINANCE_ALPHA:
            return {23, 0};
        case GL_STENCIL_INDEX:
            return {25, 0};
        case GL_DEPTH_COMPONENT:
            return {26, 0};
        case GL_DEPTH_STENCIL:
            return {27, 2};
        default:
            return {-1, 0};
    }
}

bool IsIntegerClientFormat(GLenum format) {
    return format == GL_RG_INTEGER ||
           (format >= GL_RED_INTEGER && format <= GL_LUMINANCE_ALPHA_INTEGER_EXT);
}

// Packed types: index and component count.
struct PackedType {
    GLenum type;
    int32_t index;
    int32_t components;
};
constexpr PackedType kPackedTypes[] = {
    {GL_UNSIGNED_BYTE_3_3_2, 9, 3},         {GL_UNSIGNED_SHORT_5_6_5, 10, 3},
    {GL_UNSIGNED_SHORT_4_4_4_4, 11, 4},     {GL_UNSIGNED_SHORT_5_5_5_1, 12, 4},
    {GL_UNSIGNED_INT_8_8_8_8, 13, 4},       {GL_UNSIGNED_INT_10_10_10_2, 14, 4},
    {GL_UNSIGNED_BYTE_2_3_3_REV, 15, 3},    {GL_UNSIGNED_SHORT_5_6_5_REV, 16, 3},
    {GL_UNSIGNED_SHORT_4_4_4_4_REV, 17, 4}, {GL_UNSIGNED_SHORT_1_5_5_5_REV, 18, 4},
    {GL_UNSIGNED_INT_8_8_8_8_REV, 19, 4},   {GL_UNSIGNED_INT_10F_11F_11F_REV, 20, 3},
    {GL_UNSIGNED_INT_5_9_9_9_REV, 21, 3},   {GL_UNSIGNED_INT_2_10_10_10_REV, 22, 4},
    {GL_UNSIGNED_INT_24_8, 23, 2},          {GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 24, 2},
};

bool InDepthGroup(uint32_t f) {
    return f == GL_DEPTH_COMPONENT || f == GL_DEPTH_COMPONENT16 || f == GL_DEPTH_COMPONENT24 ||
           f == GL_DEPTH_COMPONENT32 || f == GL_DEPTH_COMPONENT32F;
}
bool InDepthStencilGroup(uint32_t f) {
    return f == GL_DEPTH_STENCIL || f == GL_DEPTH24_STENCIL8 || f == GL_DEPTH32F_STENCIL8;
}

bool IsLegacyFormat(GLenum format) {
    return format == GL_COLOR_INDEX || format == GL_ALPHA || format == GL_LUMINANCE ||
           format == GL_LUMINANCE_ALPHA || format == GL_INTENSITY;
}

bool IsIntegerInternalFormat(uint32_t f) {
    if (f >= GL_R8I && f <= GL_RG32UI) return true;
    // The RGBA, RGB, alpha, intensity, luminance and luminance-alpha integer
    // formats of GL_EXT_texture_integer.
    if (f >= GL_RGBA32UI && f <= GL_LUMINANCE_ALPHA8I_EXT) return true;
    switch (f) {
        case GL_RGBA32UI:
        case GL_RGB32UI:
        case GL_RGBA16UI:
        case GL_RGB16UI:
        case GL_RGBA8UI:
        case GL_RGB8UI:
        case GL_RGBA32I:
        case GL_RGB32I:
        case GL_RGBA16I:
        case GL_RGB16I:
        case GL_RGBA8I:
        case GL_RGB8I:
        case GL_RGB10_A2UI:
            return true;
        default:
            return false;
    }
}

bool DrawHasStencil(const GLContext* context) {
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    return draw != nullptr && draw->attachments[12] != nullptr;
}

bool HasRectangle(const GLContext* context) {
    return Has(context, kExtArbTextureRectangle) || Has(context, kExtExtTextureRectangle);
}

}  // namespace

GLenum MapClientFormatAndType(const GLContext* context, int32_t* format, int32_t* type, int kind) {
    const auto glFormat = static_cast<GLenum>(*format);
    const auto glType = static_cast<GLenum>(*type);
    FormatInfo info = ClientFormat(glFormat);
    if (glFormat == GL_COLOR_INDEX) {
        // Every framebuffer of this driver holds RGBA colour.
        if (kind == kPixelOpReadPixels) return O;
    } else if (glFormat == GL_STENCIL_INDEX) {
        if (kind == kPixelOpDrawPixels && !DrawHasStencil(context)) return O;
        if (kind == kPixelOpTexImage || kind == kPixelOpCopyToTexture) return E;
    } else if (IsIntegerClientFormat(glFormat)) {
        const bool floating = glType == GL_HALF_FLOAT || glType == GL_FLOAT;
        // glDrawPixels takes no integer format, whatever the type.
        if (kind == kPixelOpDrawPixels) return O;
        if (floating) return E;
        // The alpha and luminance integer formats share the red and
        // red-green layouts: texture uploads, texture reads and glReadPixels
        // place their channels.
        const bool placed = glFormat == GL_ALPHA_INTEGER || glFormat == GL_LUMINANCE_INTEGER_EXT ||
                            glFormat == GL_LUMINANCE_ALPHA_INTEGER_EXT;
        if (placed && kind != kPixelOpTexImage && kind != kPixelOpReadPixels) return O;
    } else if (glFormat == GL_DEPTH_STENCIL) {
        if (glType != GL_UNSIGNED_INT_24_8 && glType != GL_FLOAT_32_UNSIGNED_INT_24_8_REV) {
            return Es(context) ? O : E;
        }
        if (kind == kPixelOpDrawPixels && !DrawHasStencil(context)) return O;
    } else if (info.index < 0) {
        return E;
    }
    *format = info.index;
    // Plain component types end the check.
    if (glType >= GL_BYTE && glType <= GL_UNSIGNED_INT) {
        *type = static_cast<int32_t>(glType - GL_BYTE);
        return 0;
    }
    switch (glType) {
        case GL_FLOAT:
            if (Es(context) && !Has(context, kExtTextureFloat)) return E;
            *type = 7;
            return 0;
        case GL_HALF_FLOAT:
            *type = 6;
            return 0;
        case GL_HALF_FLOAT_OES:
            if (!Has(context, kExtTextureHalfFloat)) return E;
            *type = 6;
            return 0;
        case kDriverDepthType:
            if (glFormat != GL_DEPTH_COMPONENT) return Es(context) ? O : E;
            *type = 25;
            return 0;
        case GL_BITMAP:
            if (glFormat != GL_COLOR_INDEX && glFormat != GL_STENCIL_INDEX) return E;
            *type = 8;
            return 0;
        default:
            break;
    }
    const PackedType* packed = nullptr;
    for (const PackedType& p : kPackedTypes) {
        if (p.type == glType) packed = &p;
    }
    if (packed == nullptr) return E;
    switch (glType) {
        case GL_UNSIGNED_BYTE_3_3_2:
        case GL_UNSIGNED_SHORT_5_6_5:
        case GL_UNSIGNED_BYTE_2_3_3_REV:
        case GL_UNSIGNED_SHORT_5_6_5_REV:
            if (glFormat != GL_RGB && glFormat != GL_RGB_INTEGER && glFormat != GL_RGB_SNORM) {
                return O;
            }
            break;
        case GL_UNSIGNED_INT_10F_11F_11F_REV:
        case GL_UNSIGNED_INT_5_9_9_9_REV:
            if (glFormat != GL_RGB) return O;
            break;
        case GL_UNSIGNED_INT_24_8:
        case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
            if (glFormat != GL_DEPTH_STENCIL) return O;
            break;
        default:
            break;
    }
    if (packed->components != info.components) {
        const bool copyRgb = kind == kPixelOpCopyToTexture &&
                             glType == GL_UNSIGNED_INT_8_8_8_8_REV &&
                             (glFormat == GL_RGB || glFormat == GL_BGR);
        if (!copyRgb) return O;
    }
    *type = packed->index;
    return 0;
}

GLenum ValidatePixelFormatArgs(const GLContext* context, int32_t* format, int32_t* type, int kind) {
    if (LegacyRemoved(context) && IsLegacyFormat(static_cast<GLenum>(*format))) return E;
    return MapClientFormatAndType(context, format, type, kind);
}

bool StencilIndicesForDepthImage(uint32_t internalFormat, GLenum format) {
    return format == GL_STENCIL_INDEX &&
           (InDepthGroup(internalFormat) || InDepthStencilGroup(internalFormat));
}

GLenum ValidateTexImageArgs(const GLContext* context, uint32_t internalFormat, int32_t width,
                            int32_t height, int32_t depth, int32_t border, int32_t* format,
                            int32_t* type) {
    if (border != 0 && border != 1) return V;
    if (LegacyRemoved(context)) {
        switch (internalFormat) {
            case 1:
            case 2:
            case 3:
            case 4:
            case GL_ALPHA:
            case GL_LUMINANCE:
            case GL_LUMINANCE_ALPHA:
            case GL_INTENSITY:
                return E;
            default:
                if (border == 1) return V;
        }
    }
    if (width < 0 || height < 0 || depth < 0) return V;
    if (Has(context, kExtSrgb)) {
        if (*format == GL_SRGB) *format = GL_RGB;
        if (*format == GL_SRGB_ALPHA) *format = GL_RGBA;
    }
    const auto glFormat = static_cast<GLenum>(*format);
    const bool integerFormat = IsIntegerClientFormat(glFormat);
    if (internalFormat == GL_COLOR_INDEX ||
        (internalFormat >= GL_COLOR_INDEX1_EXT && internalFormat <= GL_COLOR_INDEX16_EXT)) {
        if (glFormat != GL_COLOR_INDEX) return O;
    } else if (IsIntegerClientFormat(internalFormat)) {
        return E;
    } else if (IsIntegerInternalFormat(internalFormat)) {
        if (!integerFormat) return O;
    } else if (integerFormat) {
        return O;
    }
    if (LegacyRemoved(context) && IsLegacyFormat(glFormat)) return E;
    return MapClientFormatAndType(context, format, type, kPixelOpTexImage);
}

GLenum ValidateTexTargetFormat(const GLContext* context, int32_t targetIndex,
                               uint32_t internalFormat, int32_t clientFormat, int32_t,
                               bool defining) {
    if (targetIndex < 0 || targetIndex > 21) return O;
    if ((targetIndex == 2 || targetIndex == 14) && !HasRectangle(context)) return E;
    if ((targetIndex == 11 || targetIndex == 21) && !Has(context, kExtCubeMapArray)) return E;
    const bool depthClient = clientFormat == 26;
    const bool depthStencilClient = clientFormat == 27;
    const bool depthInternal = InDepthGroup(internalFormat);
    const bool depthStencilInternal = InDepthStencilGroup(internalFormat);
    if (targetIndex == 3 || targetIndex == 15) {
        return depthClient || depthStencilClient || depthInternal || depthStencilInternal ? O : 0;
    }
    switch (targetIndex) {
        case 5:
        case 8:
        case 9:
        case 10:
        case 19:
        case 20:
            return O;
        default:
            break;
    }
    if (depthClient || depthStencilClient) {
        if (depthInternal) {
            if (depthStencilClient && !defining) return O;
        } else if (depthStencilInternal) {
            if (Es(context) && !depthStencilClient) return O;
        } else {
            return O;
        }
    } else if (depthInternal || depthStencilInternal) {
        return O;
    }
    if (!Es(context)) return 0;
    if (internalFormat == GL_DEPTH_COMPONENT || internalFormat == GL_DEPTH_STENCIL) {
        const bool allowed = context->request.es3OrLater != 0
                                 ? targetIndex == 1 || targetIndex == 7 || targetIndex == 4
                                 : targetIndex == 1;
        if (!allowed) return O;
    }
    return 0;
}

GLenum ValidateSubImageTargetFormat(const GLContext* context, int32_t targetIndex,
                                    const TextureImage* image, int32_t clientFormat) {
    switch (targetIndex) {
        case 0:
        case 1:
        case 4:
        case 6:
        case 7:
            break;
        case 2:
            if (!HasRectangle(context)) return E;
            break;
        case 3:
            return clientFormat == 26 || clientFormat == 27 ? O : 0;
        case 11:
            if (!Has(context, kExtCubeMapArray)) return E;
            break;
        default:
            return O;
    }
    const SurfaceFormatDescriptor* format = image != nullptr ? image->format : nullptr;
    const int32_t token = format != nullptr ? format->formatToken : -1;
    const bool depthStorage =
        token >= 0 && token < kFormatTokenCount && TokenLayoutTable[token].formatClass == 26;
    if (depthStorage) return clientFormat == 26 || clientFormat == 27 ? 0 : O;
    // Colour texels take neither depth nor depth-and-stencil data.
    if (clientFormat == 26 || clientFormat == 27) return O;
    // GL 3.0: integer texels take integer data and no other, for copies as
    // for uploads (the copy's client format is the read buffer's).
    if (format != nullptr && format->stencilBits == 0) {
        const bool integerLevel =
            format->componentType == GL_INT || format->componentType == GL_UNSIGNED_INT;
        if (integerLevel != IsIntegerClientFormatIndex(clientFormat)) return O;
    }
    return 0;
}

GLenum ValidateCompressedTexImageArgs(const GLContext* context, int32_t level,
                                      uint32_t internalFormat, int32_t width, int32_t height,
                                      int32_t depth, bool borderNonZero) {
    if (level < 0 || level >= context->limits.maxTextureLevels) return V;
    if (borderNonZero) return O;
    if (width < 0 || height < 0 || depth < 0) return V;
    // The gates are the storage-format selection's: the format must select a
    // compressed row of its own.
    const SurfaceFormatDescriptor* format = SelectTextureFormat(
        context, internalFormat, kClientFormatNone, kClientTypeNone, false, nullptr);
    const bool enabled = format != nullptr && format->compressedFormat == internalFormat;
    return enabled ? 0 : E;
}

GLenum ValidateLevelFormatArgs(const GLContext* context, int32_t level, bool borderNonZero,
                               int32_t* format, int32_t* type) {
    if (level < 0 || level >= context->limits.maxTextureLevels) return V;
    if (borderNonZero) return O;
    return ValidatePixelFormatArgs(context, format, type, kPixelOpTexImage);
}

GLenum ValidateTexImageMultisampleArgs(GLContext* context, GLenum target, int32_t samples,
                                       uint32_t internalFormat, int32_t width, int32_t height,
                                       int32_t depth) {
    // A multisample image has one sample at least.
    if (samples < 1 || width < 0 || height < 0 || depth < 0) return V;
    const SurfaceFormatDescriptor* format = SelectTextureFormat(
        context, internalFormat, kClientFormatNone, kClientTypeNone, false, nullptr);
    // An internal format without a storage format (none, or the no-format
    // record) is refused as an enum.
    if (format == nullptr || format == NoFormatDescriptor()) return E;
    return LargestSampleCount(context, target, format) < samples ? O : 0;
}

GLenum ValidateTexBufferFormat(const GLContext*, uint32_t f) {
    if (f >= GL_R8 && f <= GL_RG32UI) return 0;  // R, RG, 16-bit, float and integer forms
    switch (f) {
        case GL_ALPHA8:
        case GL_ALPHA16:
        case GL_LUMINANCE8:
        case GL_LUMINANCE16:
        case GL_LUMINANCE8_ALPHA8:
        case GL_LUMINANCE16_ALPHA16:
        case GL_INTENSITY8:
        case GL_INTENSITY16:
        case GL_RGBA8:
        case GL_RGBA16:
        case GL_RGBA32F:
        case GL_RGB32F:
        case GL_ALPHA32F_ARB:
        case GL_INTENSITY32F_ARB:
        case GL_LUMINANCE32F_ARB:
        case GL_LUMINANCE_ALPHA32F_ARB:
        case GL_RGBA16F:
        case GL_ALPHA16F_ARB:
        case GL_INTENSITY16F_ARB:
        case GL_LUMINANCE16F_ARB:
        case GL_LUMINANCE_ALPHA16F_ARB:
        case GL_RGBA32UI:
        case GL_RGB32UI:
        case GL_RGBA16UI:
        case GL_RGBA8UI:
        case GL_RGBA32I:
        case GL_RGB32I:
        case GL_RGBA16I:
        case GL_RGBA8I:
            return 0;
        default:
            return E;
    }
}

namespace {

// One accepted ES triple; `extension` -1 when unconditional.
struct EsTriple {
    GLenum format;
    GLenum type;
    uint32_t internalFormat;
    int extension;
};
constexpr int kAlways = -1;
constexpr EsTriple kEsTriples[] = {
    {GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA, kAlways},
    {GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8, kAlways},
    {GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA4, kAlways},
    {GL_RGBA, GL_UNSIGNED_BYTE, GL_RGB5_A1, kAlways},
    {GL_RGBA, GL_UNSIGNED_BYTE, GL_SRGB8_ALPHA8, kAlways},
    {GL_RGBA, GL_BYTE, GL_RGBA8_SNORM, kAlways},
    {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA, kAlways},
    {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA4, kAlways},
    {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_RGBA, kAlways},
    {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_RGB5_A1, kAlways},
    {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, GL_RGB10_A2, kAlways},
    {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, GL_RGB5_A1, kAlways},
    {GL_RGBA, GL_HALF_FLOAT, GL_RGBA16F, kAlways},
    {GL_RGBA, GL_FLOAT, GL_RGBA32F, kAlways},
    {GL_RGBA, GL_FLOAT, GL_RGBA16F, kAlways},
    {GL_RGBA, GL_FLOAT, GL_RGBA, kExtTextureFloat},
    {GL_RGB, GL_UNSIGNED_BYTE, GL_RGB, kAlways},
    {GL_RGB, GL_UNSIGNED_BYTE, GL_RGB8, kAlways},
    {GL_RGB, GL_UNSIGNED_BYTE, GL_SRGB8, kAlways},
    {GL_RGB, GL_UNSIGNED_BYTE, GL_RGB565, kAlways},
    {GL_RGB, GL_BYTE, GL_RGB8_SNORM, kAlways},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RGB, kAlways},
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RGB565, kAlways},
    {GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, GL_R11F_G11F_B10F, kAlways},
    {GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, GL_RGB9_E5, kAlways},
    {GL_RGB, GL_HALF_FLOAT, GL_RGB16F, kAlways},
    {GL_RGB, GL_HALF_FLOAT, GL_R11F_G11F_B10F, kAlways},
    {GL_RGB, GL_HALF_FLOAT, GL_RGB9_E5, kAlways},
    {GL_RGB, GL_FLOAT, GL_RGB32F, kAlways},
    {GL_RGB, GL_FLOAT, GL_RGB16F, kAlways},
    {GL_RGB, GL_FLOAT, GL_R11F_G11F_B10F, kAlways},
    {GL_RGB, GL_FLOAT, GL_RGB9_E5, kAlways},
    {GL_RGB, GL_FLOAT, GL_RGB, kExtTextureFloat},
    {GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV, GL_RGB8, kExtRequiredInternalFormat},
    {GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV, GL_RGB10, kExtRequiredInternalFormat},
    {GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV, GL_RGB565, kExtRequiredInternalFormat},
    {GL_RG, GL_UNSIGNED_BYTE, GL_RG8, kAlways},
    {GL_RED, GL_UNSIGNED_BYTE, GL_R8, kAlways},
    {GL_RG, GL_UNSIGNED_BYTE, GL_RG, kExtTextureRg},
    {GL_RED, GL_UNSIGNED_BYTE, GL_RED, kExtTextureRg},
    {GL_RG, GL_BYTE, GL_RG8_SNORM, kAlways},
    {GL_RED, GL_BYTE, GL_R8_SNORM, kAlways},
    {GL_RG, GL_HALF_FLOAT, GL_RG16F, kAlways},
    {GL_RED, GL_HALF_FLOAT, GL_R16F, kAlways},
    {GL_RG, GL_FLOAT, GL_RG32F, kAlways},
    {GL_RG, GL_FLOAT, GL_RG16F, kAlways},
    {GL_RED, GL_FLOAT, GL_R32F, kAlways},
    {GL_RED, GL_FLOAT, GL_R16F, kAlways},
    {GL_RG, GL_FLOAT, GL_RG, kExtTextureFloat},
    {GL_RED, GL_FLOAT, GL_RED, kExtTextureFloat},
    {GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, GL_RGB10_A2UI, kAlways},
    {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT16, kAlways},
    {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT, kExtRequiredInternalFormat},
    {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT16, kAlways},
    {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT24, kAlways},
    {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT, kExtRequiredInternalFormat},
    {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT32, kExtRequiredInternalFormat},
    {GL_DEPTH_COMPONENT, GL_FLOAT, GL_DEPTH_COMPONENT32F, kAlways},
    {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_DEPTH_STENCIL, kAlways},
    {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_DEPTH24_STENCIL8, kAlways},
    {GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, GL_DEPTH32F_STENCIL8, kAlways},
    {GL_ALPHA, GL_UNSIGNED_BYTE, GL_ALPHA, kAlways},
    {GL_ALPHA, GL_UNSIGNED_BYTE, GL_ALPHA8, kExtRequiredInternalFormat},
    {GL_LUMINANCE, GL_UNSIGNED_BYTE, GL_LUMINANCE, kAlways},
    {GL_LUMINANCE, GL_UNSIGNED_BYTE, GL_LUMINANCE8, kExtRequiredInternalFormat},
    {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, GL_LUMINANCE_ALPHA, kAlways},
    {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, GL_LUMINANCE4_ALPHA4, kExtRequiredInternalFormat},
    {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, GL_LUMINANCE8_ALPHA8, kExtRequiredInternalFormat},
    {GL_ALPHA, GL_FLOAT, GL_ALPHA, kExtTextureFloat},
    {GL_LUMINANCE, GL_FLOAT, GL_LUMINANCE, kExtTextureFloat},
    {GL_LUMINANCE_ALPHA, GL_FLOAT, GL_LUMINANCE_ALPHA, kExtTextureFloat},
    {GL_BGRA, GL_UNSIGNED_BYTE, GL_BGRA, kExtBgra8888},
    {GL_SRGB, GL_UNSIGNED_BYTE, GL_SRGB, kExtSrgb},
    {GL_SRGB_ALPHA, GL_UNSIGNED_BYTE, GL_SRGB_ALPHA, kExtSrgb},
};

// The integer formats by client format and plain type (unsigned byte, byte,
// unsigned short, short, unsigned int, int).
constexpr GLenum kIntegerTypes[6] = {GL_UNSIGNED_BYTE, GL_BYTE,         GL_UNSIGNED_SHORT,
                                     GL_SHORT,         GL_UNSIGNED_INT, GL_INT};
struct IntegerRow {
    GLenum format;
    uint32_t internalFormats[6];
};
constexpr IntegerRow kIntegerRows[] = {
    {GL_RGBA_INTEGER, {GL_RGBA8UI, GL_RGBA8I, GL_RGBA16UI, GL_RGBA16I, GL_RGBA32UI, GL_RGBA32I}},
    {GL_RGB_INTEGER, {GL_RGB8UI, GL_RGB8I, GL_RGB16UI, GL_RGB16I, GL_RGB32UI, GL_RGB32I}},
    {GL_RG_INTEGER, {GL_RG8UI, GL_RG8I, GL_RG16UI, GL_RG16I, GL_RG32UI, GL_RG32I}},
    {GL_RED_INTEGER, {GL_R8UI, GL_R8I, GL_R16UI, GL_R16I, GL_R32UI, GL_R32I}},
};

bool IsHalfFloatUnsized(GLenum format) {
    return format == GL_RGBA || format == GL_RGB || format == GL_RG || format == GL_RED ||
           format == GL_ALPHA || format == GL_LUMINANCE || format == GL_LUMINANCE_ALPHA;
}

// The S3TC formats an ES context defines from RGB or RGBA colour data, which
// the upload compresses: each needs the S3TC extension or its own DXT one.
bool IsS3tcFromColourData(const GLContext* context, uint32_t internalFormat, GLenum format,
                          GLenum type) {
    if (format != GL_RGB && format != GL_RGBA) return false;
    if (type != GL_UNSIGNED_BYTE && !(type == GL_FLOAT && Has(context, kExtTextureFloat))) {
        return false;
    }
    const bool s3tc = Has(context, kExtS3tc);
    switch (internalFormat) {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
            return s3tc || Has(context, kExtAngleDxt1);
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
            return s3tc || Has(context, kExtAngleDxt3);
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
            return s3tc || Has(context, kExtAngleDxt5);
        default:
            return false;
    }
}

}  // namespace

bool IsEsFormatCombinationValid(const GLContext* context, uint32_t internalFormat, GLenum format,
                                GLenum type) {
    for (const EsTriple& t : kEsTriples) {
        if (t.format == format && t.type == type && t.internalFormat == internalFormat) {
            return t.extension == kAlways ||
                   Has(context, static_cast<TextureExtension>(t.extension));
        }
    }
    for (const IntegerRow& row : kIntegerRows) {
        if (row.format != format) continue;
        for (int i = 0; i < 6; ++i) {
            if (kIntegerTypes[i] == type) return row.internalFormats[i] == internalFormat;
        }
    }
    if (type == GL_HALF_FLOAT_OES && IsHalfFloatUnsized(format) && internalFormat == format) {
        return Has(context, kExtTextureHalfFloat);
    }
    return IsS3tcFromColourData(context, internalFormat, format, type);
}

bool IsEsSubImageCombinationValid(const GLContext* context, uint32_t internalFormat,
                                  GLenum format, GLenum type) {
    bool known = false;
    for (const EsTriple& t : kEsTriples) known = known || t.internalFormat == internalFormat;
    for (const IntegerRow& row : kIntegerRows) {
        for (uint32_t each : row.internalFormats) known = known || each == internalFormat;
    }
    return !known || IsEsFormatCombinationValid(context, internalFormat, format, type);
}

namespace {

// Colour channels, as a mask: red 1, green 2, blue 4, alpha 8.
constexpr uint32_t kRed = 1, kGreen = 2, kBlue = 4, kAlpha = 8;

// The channels a copy into an internal format needs; 0 for formats the ES
// copy does not take.
uint32_t EsCopyChannels(uint32_t f) {
    switch (f) {
        case GL_RED:
        case GL_LUMINANCE:
        case GL_LUMINANCE8:
        case GL_R8:
        case GL_R16F:
        case GL_R32F:
        case GL_R8I:
        case GL_R8UI:
        case GL_R16I:
        case GL_R16UI:
        case GL_R32I:
        case GL_R32UI:
        case GL_R8_SNORM:
            return kRed;
        case GL_RG:
        case GL_RG8:
        case GL_RG16F:
        case GL_RG32F:
        case GL_RG8I:
        case GL_RG8UI:
        case GL_RG16I:
        case GL_RG16UI:
        case GL_RG32I:
        case GL_RG32UI:
        case GL_RG8_SNORM:
            return kRed | kGreen;
        case GL_RGB:
        case GL_RGB8:
        case GL_RGB10:
        case GL_RGB32F:
        case GL_RGB16F:
        case GL_R11F_G11F_B10F:
        case GL_SRGB8:
        case GL_RGB565:
        case GL_RGB8I:
        case GL_RGB8UI:
        case GL_RGB16I:
        case GL_RGB16UI:
        case GL_RGB32I:
        case GL_RGB32UI:
        case GL_RGB8_SNORM:
            return kRed | kGreen | kBlue;
        case GL_ALPHA:
        case GL_LUMINANCE_ALPHA:
        case GL_ALPHA8:
        case GL_LUMINANCE4_ALPHA4:
        case GL_LUMINANCE8_ALPHA8:
            return kAlpha;
        case GL_RGBA:
        case GL_RGBA4:
        case GL_RGB5_A1:
        case GL_RGBA8:
        case GL_RGB10_A2:
        case GL_RGBA32F:
        case GL_RGBA16F:
        case GL_SRGB8_ALPHA8:
        case GL_RGBA8I:
        case GL_RGBA8UI:
        case GL_RGBA16I:
        case GL_RGBA16UI:
        case GL_RGBA32I:
        case GL_RGBA32UI:
        case GL_RGBA8_SNORM:
        case GL_RGB10_A2UI:
            return kRed | kGreen | kBlue | kAlpha;
        default:
            return 0;
    }
}

// The channels of a native GL format; 0 for formats a copy cannot read.
uint32_t NativeChannels(uint32_t format) {
    switch (format) {
        case GL_RED:
        case GL_RED_INTEGER:
            return kRed;
        case GL_RG:
        case GL_RG_INTEGER:
            return kRed | kGreen;
        case GL_RGB:
        case GL_BGR:
            return kRed | kGreen | kBlue;
        case GL_RGBA:
        case GL_BGRA:
        case GL_RGBA_INTEGER:
            return kRed | kGreen | kBlue | kAlpha;
        default:
            return 0;
    }
}

bool IsSignedIntegerInternalFormat(uint32_t f) {
    if (f >= GL_R8I && f <= GL_RG32UI) return (f - GL_R8I) % 2 == 0;
    return f >= GL_RGBA32I && f <= GL_RGB8I;
}

// The surface of the read framebuffer's read buffer; null when there is none.
const RenderSurface* EsReadSurface(const GLContext* context) {
    const Framebuffer* read = ContextReadFramebuffer(context);
    if (read == nullptr) return nullptr;
    const int32_t slot = ReadFramebufferSlot(context, read);
    if (slot < 0 || slot >= kFramebufferSlotCount) return nullptr;
    const FramebufferAttachment* a = read->attachments[slot];
    return a != nullptr && a->surface != nullptr && a->surface->GetFormat() != nullptr ? a->surface
                                                                                       : nullptr;
}

bool SurfaceNativeLayout(const RenderSurface* surface, NativeLayout* layout) {
    const int32_t token = surface->GetFormat()->formatToken;
    return token >= 0 && TokenNativeLayout(static_cast<uint32_t>(token), layout);
}

}  // namespace

bool EsImplementationReadPair(const GLContext* context, const SurfaceFormatDescriptor* format,
                              GLenum* pixelFormat, GLenum* pixelType) {
    *pixelFormat = GL_RGBA;
    *pixelType = GL_UNSIGNED_BYTE;
    NativeLayout native{};
    if (format == nullptr || format->formatToken < 0 ||
        !TokenNativeLayout(static_cast<uint32_t>(format->formatToken), &native)) {
        return false;
    }
    const GLenum f = native.format, t = native.type;
    const bool own = ((f == GL_RGB || f == GL_RGBA) && t == GL_UNSIGNED_BYTE) ||
                     (f == GL_RGBA && t == GL_UNSIGNED_SHORT_4_4_4_4) ||
                     (f == GL_RGBA && t == GL_UNSIGNED_SHORT_5_5_5_1) ||
                     (f == GL_RGB && t == GL_UNSIGNED_SHORT_5_6_5) ||
                     (f == GL_ALPHA && t == GL_UNSIGNED_BYTE) ||
                     (Has(context, kExtTextureRg) && (f == GL_RED || f == GL_RG) &&
                      (t == GL_UNSIGNED_BYTE || t == GL_FLOAT || t == GL_HALF_FLOAT));
    if (own) {
        *pixelFormat = f;
        *pixelType = t;
    } else if (f == GL_BGR && t == GL_UNSIGNED_INT_8_8_8_8_REV) {
        *pixelFormat = GL_RGB;
    }
    return own;
}

GLenum ValidateEsCopyTexImageFormat(const GLContext* context, uint32_t internalFormat) {
    if (InDepthGroup(internalFormat) || InDepthStencilGroup(internalFormat) ||
        internalFormat == GL_RGB9_E5) {
        return O;
    }
    const uint32_t needed = EsCopyChannels(internalFormat);
    if (needed == 0) return E;
    const RenderSurface* surface = EsReadSurface(context);
    if (surface == nullptr) return O;
    NativeLayout native{};
    const uint32_t present =
        SurfaceNativeLayout(surface, &native) ? NativeChannels(native.format) : 0;
    if (present == 0) return E;
    if ((needed & ~present) != 0) return O;
    if (IsIntegerInternalFormat(internalFormat)) {
        const bool signedFormat = IsSignedIntegerInternalFormat(internalFormat);
        if (signedFormat ? !SurfaceFormatIsSignedInt(surface)
                         : !SurfaceFormatIsUnsignedInt(surface))
            return O;
    }
    return 0;
}

GLenum ValidateEsReadPixelsFormat(const GLContext* context, GLenum format, GLenum type) {
    if (static_cast<GLint>(format) <= 0 || static_cast<GLint>(type) <= 0) return E;
    const RenderSurface* surface = EsReadSurface(context);
    if (surface == nullptr) return O;
    const bool normalized = SurfaceFormatIsNormalized(surface);
    GLenum fixedFormat = 0, fixedType = 0;
    if (SurfaceFormatIsSignedInt(surface)) {
        fixedFormat = GL_RGBA_INTEGER;
        fixedType = GL_INT;
    } else if (SurfaceFormatIsUnsignedInt(surface)) {
        fixedFormat = GL_RGBA_INTEGER;
        fixedType = GL_UNSIGNED_INT;
    } else if (normalized) {
        fixedFormat = GL_RGBA;
        fixedType = GL_UNSIGNED_BYTE;
    } else if (SurfaceFormatIsFloat(surface) &&
               (Has(context, kExtColorBufferFloat) || Has(context, kExtColorBufferHalfFloat))) {
        fixedFormat = GL_RGBA;
        fixedType = GL_FLOAT;
    }
    if (fixedFormat != 0 && format == fixedFormat && type == fixedType) return 0;
    if (surface->internalFormat == GL_RGB10_A2 && format == GL_RGBA &&
        type == GL_UNSIGNED_INT_2_10_10_10_REV) {
        return 0;
    }
    if (!normalized) return O;
    GLenum pairFormat = 0, pairType = 0;
    EsImplementationReadPair(context, surface->GetFormat(), &pairFormat, &pairType);
    return format == pairFormat && type == pairType ? 0 : O;
}
