#include "gl/state/internalformat_queries.h"

#include "dri/context_request.h"
#include "gl/core/current_context.h"
#include "gl/core/debug_output.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/internal_format_queries.h"
#include "gl/pixel/format_tokens.h"
#include "gl/state/extension_index.h"
#include "gl/state/image_format_index.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "os/hardware_info.h"
#include "os/surface_layout_limits.h"

#include <algorithm>

namespace {

constexpr GLint64 kFull = GL_FULL_SUPPORT;
constexpr GLint64 kCaveat = GL_CAVEAT_SUPPORT;

bool Has(const GLContext* context, int extension) {
    return context->extensionEnables[extension] != 0;
}

bool Es2(const GLContext* context) {
    return context->request.es2OrLater != 0;
}

// The two highest version rows: OpenGL 4.1 and 4.2.
bool Desktop41(const GLContext* context) {
    return !Es2(context) && context->request.kind >= kVersionRowCount - 2;
}

bool FramebufferObjects(const GLContext* context) {
    return Has(context, Ext("GL_ARB_framebuffer_object")) ||
           Has(context, Ext("GL_EXT_framebuffer_object")) ||
           Has(context, Ext("GL_OES_framebuffer_object"));
}

bool Query2(const GLContext* context) {
    return Has(context, Ext("GL_ARB_internalformat_query2"));
}

bool ImageConditions(const GLContext* context) {
    return !Es2(context) && Desktop41(context) &&
           Has(context, Ext("GL_ARB_shader_image_load_store"));
}

bool IsAcceptedTarget(GLenum target) {
    switch (target) {
        case GL_TEXTURE_1D:
        case GL_TEXTURE_2D:
        case GL_TEXTURE_3D:
        case GL_TEXTURE_RECTANGLE:
        case GL_TEXTURE_CUBE_MAP:
        case GL_TEXTURE_1D_ARRAY:
        case GL_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_BUFFER:
        case GL_RENDERBUFFER:
        case GL_TEXTURE_CUBE_MAP_ARRAY:
        case GL_TEXTURE_2D_MULTISAMPLE:
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            return true;
        default:
            return false;
    }
}

// Targets the context cannot answer for (an answer of 0 with
// GL_ARB_internalformat_query2).
bool IsRefusedTarget(const GLContext* context, GLenum target) {
    if (Es2(context)) {
        switch (target) {
            case GL_TEXTURE_1D:
            case GL_TEXTURE_RECTANGLE:
            case GL_TEXTURE_1D_ARRAY:
            case GL_TEXTURE_2D_ARRAY:
            case GL_TEXTURE_BUFFER:
            case GL_TEXTURE_CUBE_MAP_ARRAY:
            case GL_TEXTURE_2D_MULTISAMPLE:
            case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
                return true;
            case GL_TEXTURE_3D:
                if (!Has(context, Ext("GL_OES_texture_3D"))) return true;
                break;
            default:
                break;
        }
    }
    switch (target) {
        case GL_TEXTURE_RECTANGLE:
            return !Has(context, Ext("GL_EXT_texture_rectangle"));
        case GL_TEXTURE_2D_MULTISAMPLE:
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            return !Has(context, Ext("GL_ARB_texture_multisample"));
        case GL_RENDERBUFFER:
            return !FramebufferObjects(context);
        case GL_TEXTURE_CUBE_MAP_ARRAY:
            return !Has(context, Ext("GL_ARB_texture_cube_map_array"));
        default:
            return false;
    }
}

const SurfaceFormatDescriptor* SelectFormat(const GLContext* context, GLenum target,
                                            GLenum internalFormat) {
    const SurfaceFormatDescriptor* format = nullptr;
    switch (target) {
        case GL_TEXTURE_1D:
        case GL_TEXTURE_1D_ARRAY:
            format = SelectTextureFormat1D(context, internalFormat, kClientFormatNone,
                                           kClientTypeNone, nullptr);
            break;
        case GL_TEXTURE_3D:
            format = SelectTextureFormat3D(context, internalFormat, kClientFormatNone,
                                           kClientTypeNone, nullptr);
            break;
        case GL_TEXTURE_BUFFER:
            format = SelectBufferTextureFormat(context, internalFormat);
            break;
        default:
            format = SelectTextureFormat(context, internalFormat, kClientFormatNone,
                                         kClientTypeNone, target == GL_RENDERBUFFER, nullptr);
            break;
    }
    return format == NoFormatDescriptor() ? nullptr : format;
}

bool IsMultisampleTarget(GLenum target) {
    return target == GL_RENDERBUFFER ||
           (target >= GL_TEXTURE_2D_MULTISAMPLE && target <= GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY);
}

// Steps over the capability table's sample-count bits (8, 4, 2, 1), without
// the counts whose samples of one pixel the device's layouts do not hold
// (eight 16-byte samples before family 12) and those above the context's
// GL_MAX_SAMPLES, and with two wherever four are (two samples are stored as
// four); false when the target takes no counts or the format has none.
template <typename T>
bool WriteSampleCounts(const GLContext* context, GLenum target,
                       const SurfaceFormatDescriptor* format, GLenum pname, GLsizei bufSize,
                       T* params) {
    if (!IsMultisampleTarget(target)) return false;
    const uint32_t bits = (HwSurfaceFormatCapability(format->hwFormat) >> 8) & 0x1F;
    if (context->request.es != 0 && (format->formatFlags & kFormatFlagInteger) != 0) {
        params[0] = 0;
        return true;
    }
    if (bits == 0) return false;
    constexpr struct {
        uint32_t bit;
        uint32_t samples;
    } kCounts[] = {{1u << 3, 8}, {1u << 2, 4}, {1u << 1, 2}, {1u << 0, 1}};
    const HardwareInfo* device = GetHardwareInfo();
    const uint32_t elementBits = HwSurfaceFormatBytes(format->hwFormat) * 8;
    const int32_t maxSamples = context->glState.limits.maxSamples;
    int32_t found = 0;
    for (const auto& count : kCounts) {
        // Two samples are stored as four: a format with four has two.
        const uint32_t stored = count.samples == 2 ? 4 : count.samples;
        const uint32_t bit = count.samples == 2 ? count.bit | (1u << 2) : count.bit;
        if ((bits & bit) == 0 || static_cast<int32_t>(count.samples) > maxSamples) continue;
        if (device != nullptr && count.samples > 1 &&
            !SampleBitsFit(stored, elementBits, device->CoreFamily())) {
            continue;
        }
        if (pname == GL_SAMPLES) {
            if (found >= bufSize) break;
            params[found] = static_cast<T>(count.samples);
        }
        ++found;
    }
    if (pname == GL_NUM_SAMPLE_COUNTS) params[0] = found;
    return true;
}

template <typename T>
void SampleCounts(GLContext* context, GLenum target, const SurfaceFormatDescriptor* format,
                  GLenum pname, GLsizei bufSize, T* params) {
    if (WriteSampleCounts(context, target, format, pname, bufSize, params)) return;
    if (!Query2(context)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (pname == GL_NUM_SAMPLE_COUNTS) params[0] = 0;
}

// Formats that a target's images cannot take although the format exists:
// the internal formats glTexBuffer refuses, depth and stencil formats in 3D
// images, compressed formats in rectangle and cube-map-array images, and
// formats no framebuffer draws into in multisample images.
bool TargetRefusesFormat(GLenum target, GLenum internalFormat,
                         const SurfaceFormatDescriptor* format) {
    switch (target) {
        case GL_TEXTURE_BUFFER:
            return !IsTextureBufferFormat(internalFormat);
        case GL_TEXTURE_3D:
            return format->depthBits != 0 || format->stencilBits != 0;
        case GL_TEXTURE_RECTANGLE:
        case GL_TEXTURE_CUBE_MAP_ARRAY:
            return format->compressedFormat != 0;
        case GL_TEXTURE_2D_MULTISAMPLE:
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            return !IsColorRenderableFormat(internalFormat) && format->depthBits == 0 &&
                   format->stencilBits == 0;
        default:
            return false;
    }
}

bool HasMipmapIndex(const GLContext* context, GLenum target) {
    return TextureTargetKind(context, target) >= 0;
}

bool IsSrgbFormat(const SurfaceFormatDescriptor* format) {
    return format->hwFormat != format->hwFormatLinear;
}

bool IsShadowFormat(const SurfaceFormatDescriptor* format) {
    return format->formatToken >= kFormatIdDepth24Stencil8 &&
           format->formatToken <= kFormatIdDepth32FStencil8;
}

uint32_t BytesPerTexel(const SurfaceFormatDescriptor* format) {
    const int32_t token = format->formatToken;
    return token >= 0 && token < kFormatTokenCount ? TokenLayoutTable[token].bytesPerPixel : 0;
}

struct Query {
    GLContext* context;
    GLenum target;
    GLenum internalFormat;
    const SurfaceFormatDescriptor* format;
};

// GL_MAX_TEXTURE_BUFFER_SIZE, in texels.
constexpr GLint64 kMaxTextureBufferTexels = 4194304;

// The largest width an image of the target takes: the size limit the
// target's own query answers, whatever the format's texel size.
GLint64 MaxWidth(const Query& q) {
    if (BytesPerTexel(q.format) == 0) return 0;
    const ContextLimits& limits = q.context->limits;
    switch (q.target) {
        case GL_TEXTURE_3D:
            return limits.max3DTextureSize;
        case GL_TEXTURE_CUBE_MAP:
        case GL_TEXTURE_CUBE_MAP_ARRAY:
            return limits.maxCubeMapTextureSize;
        case GL_RENDERBUFFER:
            return limits.maxRenderbufferSize;
        case GL_TEXTURE_BUFFER:
            return kMaxTextureBufferTexels;
        default:
            return limits.maxTextureSize;
    }
}

// A 1D array's second dimension is its layers; a renderbuffer has two.
GLint64 MaxHeight(const Query& q) {
    switch (q.target) {
        case GL_TEXTURE_1D:
        case GL_TEXTURE_BUFFER:
            return 0;
        case GL_TEXTURE_1D_ARRAY:
            return BytesPerTexel(q.format) == 0 ? 0 : q.context->limits.maxArrayTextureLayers;
        default:
            return MaxWidth(q);
    }
}

GLint64 MaxDepth(const Query& q) {
    switch (q.target) {
        case GL_TEXTURE_3D:
            return MaxWidth(q);
        case GL_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_CUBE_MAP_ARRAY:
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            return 2048;
        default:
            return 0;
    }
}

GLint64 MaxLayers(const Query& q) {
    if (Es2(q.context)) return 0;
    const bool arrays = Has(q.context, Ext("GL_EXT_texture_array"));
    switch (q.target) {
        case GL_TEXTURE_1D_ARRAY:
            return arrays ? MaxHeight(q) : 0;
        case GL_TEXTURE_2D_ARRAY:
            return arrays ? MaxDepth(q) : 0;
        case GL_TEXTURE_CUBE_MAP_ARRAY:
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            return MaxDepth(q);
        default:
            return 0;
    }
}

// The first GL_SAMPLES value; 0 when the format has none for the target.
GLint64 FirstSampleCount(const Query& q) {
    GLint64 first = 0;
    WriteSampleCounts<GLint64>(q.context, q.target, q.format, GL_SAMPLES, 1, &first);
    return first;
}

GLint64 CombinedDimensions(const Query& q) {
    const GLint64 w = MaxWidth(q);
    switch (q.target) {
        case GL_TEXTURE_1D:
        case GL_TEXTURE_BUFFER:
            return w;
        case GL_TEXTURE_2D:
        case GL_TEXTURE_RECTANGLE:
        case GL_RENDERBUFFER:
            return w * MaxHeight(q);
        case GL_TEXTURE_3D:
            return w * MaxHeight(q) * MaxDepth(q);
        case GL_TEXTURE_CUBE_MAP:
            return w * MaxHeight(q) * 6;
        case GL_TEXTURE_1D_ARRAY:
            return w * MaxLayers(q);
        case GL_TEXTURE_2D_ARRAY:
            return w * MaxHeight(q) * MaxLayers(q);
        case GL_TEXTURE_CUBE_MAP_ARRAY:
            return w * MaxHeight(q) * MaxLayers(q) * 6;
        case GL_TEXTURE_2D_MULTISAMPLE:
            return w * MaxHeight(q) * FirstSampleCount(q);
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            return w * MaxHeight(q) * MaxLayers(q) * FirstSampleCount(q);
        default:
            return 0;
    }
}

// The client pixel format that carries the format's channels: the one its
// channel sizes name (in the integer form for integer formats), or the depth
// and stencil format.
GLenum PixelFormatOf(const SurfaceFormatDescriptor* f) {
    if (f->depthBits != 0) return f->stencilBits != 0 ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT;
    if (f->stencilBits != 0) return GL_STENCIL_INDEX;
    const bool integer = (f->formatFlags & kFormatFlagInteger) != 0;
    const bool alpha = f->alphaBits != 0;
    if (f->luminanceBits != 0) {
        if (integer) return alpha ? GL_LUMINANCE_ALPHA_INTEGER_EXT : GL_LUMINANCE_INTEGER_EXT;
        return alpha ? GL_LUMINANCE_ALPHA : GL_LUMINANCE;
    }
    if (f->intensityBits != 0) return integer ? GL_RED_INTEGER : GL_RED;
    if (f->redBits == 0 && f->sharedExponentBits == 0 && alpha) {
        return integer ? GL_ALPHA_INTEGER_EXT : GL_ALPHA;
    }
    if (alpha) return integer ? GL_RGBA_INTEGER : GL_RGBA;
    if (f->blueBits != 0 || f->sharedExponentBits != 0) return integer ? GL_RGB_INTEGER : GL_RGB;
    if (f->greenBits != 0) return integer ? GL_RG_INTEGER : GL_RG;
    if (f->redBits != 0) return integer ? GL_RED_INTEGER : GL_RED;
    // Compressed rows keep no channel sizes: their base format names them.
    switch (f->baseFormat) {
        case GL_RED:
        case GL_RG:
        case GL_RGB:
        case GL_ALPHA:
        case GL_LUMINANCE:
        case GL_LUMINANCE_ALPHA:
            return f->baseFormat;
        default:
            return GL_RGBA;
    }
}

// The client pixel type that holds the format's channels without loss: the
// packed types of the packed depth-stencil, shared-exponent and 11-11-10
// float formats, else the float, signed or unsigned type as wide as the
// widest channel.
GLenum PixelTypeOf(const SurfaceFormatDescriptor* f) {
    const bool floating = IsFloatFormat(f) || f->componentType == GL_FLOAT;
    if (f->depthBits != 0) {
        if (f->stencilBits != 0)
            return floating ? GL_FLOAT_32_UNSIGNED_INT_24_8_REV : GL_UNSIGNED_INT_24_8;
        if (floating) return GL_FLOAT;
        return f->depthBits <= 16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    }
    if (f->stencilBits != 0) return GL_UNSIGNED_BYTE;
    if (f->sharedExponentBits != 0) return GL_UNSIGNED_INT_5_9_9_9_REV;
    const int32_t bits = std::max({f->redBits, f->greenBits, f->blueBits, f->alphaBits,
                                   f->luminanceBits, f->intensityBits});
    if (floating) {
        if (f->redBits == 11 && f->blueBits == 10) return GL_UNSIGNED_INT_10F_11F_11F_REV;
        return bits == 16 ? GL_HALF_FLOAT : GL_FLOAT;
    }
    const bool isSigned = f->componentType == GL_SIGNED_NORMALIZED || f->componentType == GL_INT;
    if (bits <= 8) return isSigned ? GL_BYTE : GL_UNSIGNED_BYTE;
    if (bits <= 16) return isSigned ? GL_SHORT : GL_UNSIGNED_SHORT;
    return isSigned ? GL_INT : GL_UNSIGNED_INT;
}

GLint64 TypeIf(const SurfaceFormatDescriptor* f, int32_t bits) {
    return bits != 0 ? static_cast<GLint64>(f->componentType) : 0;
}

// One answer in 64 bits; false with the error set when the pname has none.
bool Answer(const Query& q, GLenum pname, GLint64* value, GLenum* error) {
    const GLContext* c = q.context;
    const SurfaceFormatDescriptor* f = q.format;
    const bool renderbuffer = q.target == GL_RENDERBUFFER;
    const bool mipmaps = HasMipmapIndex(c, q.target);
    GLint64 v = 0;
    switch (pname) {
        case GL_INTERNALFORMAT_SUPPORTED:
            v = GL_TRUE;
            break;
        case GL_INTERNALFORMAT_PREFERRED:
            v = q.internalFormat;
            break;
        case GL_READ_PIXELS_FORMAT:
            v = PixelFormatOf(f);
            break;
        case GL_INTERNALFORMAT_RED_SIZE:
            v = f->redBits;
            break;
        case GL_INTERNALFORMAT_GREEN_SIZE:
            v = f->greenBits;
            break;
        case GL_INTERNALFORMAT_BLUE_SIZE:
            v = f->blueBits;
            break;
        case GL_INTERNALFORMAT_ALPHA_SIZE:
            v = f->alphaBits;
            break;
        case GL_INTERNALFORMAT_DEPTH_SIZE:
            v = f->depthBits;
            break;
        case GL_INTERNALFORMAT_STENCIL_SIZE:
            v = f->stencilBits;
            break;
        case GL_INTERNALFORMAT_SHARED_SIZE:
            v = f->sharedExponentBits;
            break;
        case GL_INTERNALFORMAT_RED_TYPE:
            v = TypeIf(f, f->redBits);
            break;
        case GL_INTERNALFORMAT_GREEN_TYPE:
            v = TypeIf(f, f->greenBits);
            break;
        case GL_INTERNALFORMAT_BLUE_TYPE:
            v = TypeIf(f, f->blueBits);
            break;
        case GL_INTERNALFORMAT_ALPHA_TYPE:
            v = TypeIf(f, f->alphaBits);
            break;
        case GL_INTERNALFORMAT_DEPTH_TYPE:
            v = TypeIf(f, f->depthBits);
            break;
        case GL_INTERNALFORMAT_STENCIL_TYPE:
            v = TypeIf(f, f->stencilBits);
            break;
        case GL_MAX_WIDTH:
            v = MaxWidth(q);
            break;
        case GL_MAX_HEIGHT:
            v = MaxHeight(q);
            break;
        case GL_MAX_DEPTH:
            v = MaxDepth(q);
            break;
        case GL_MAX_LAYERS:
            v = MaxLayers(q);
            break;
        case GL_MAX_COMBINED_DIMENSIONS:
            v = CombinedDimensions(q);
            break;
        case GL_COLOR_COMPONENTS:
            v = (f->redBits | f->greenBits | f->blueBits | f->alphaBits) != 0;
            break;
        case GL_DEPTH_COMPONENTS:
        case GL_DEPTH_RENDERABLE:
            v = f->depthBits != 0;
            break;
        case GL_STENCIL_COMPONENTS:
        case GL_STENCIL_RENDERABLE:
            v = f->stencilBits != 0;
            break;
        case GL_COLOR_RENDERABLE:
            v = IsColorRenderableFormat(q.internalFormat);
            break;
        case GL_FRAMEBUFFER_RENDERABLE:
            v = FramebufferObjects(c) ? kFull : 0;
            break;
        case GL_FRAMEBUFFER_RENDERABLE_LAYERED: {
            const bool arrayTarget =
                q.target == GL_TEXTURE_2D_ARRAY || q.target == GL_TEXTURE_1D_ARRAY;
            if (!Es2(c) && FramebufferObjects(c) &&
                (Has(c, Ext("GL_EXT_texture_array")) || !arrayTarget)) {
                v = MaxLayers(q) > 0 ? kFull : 0;
            }
            break;
        }
        case GL_FRAMEBUFFER_BLEND:
            if (FramebufferObjects(c)) {
                switch (f->baseFormat) {
                    case GL_RED:
                    case GL_ALPHA:
                    case GL_RGB:
                    case GL_RGBA:
                    case GL_LUMINANCE:
                    case GL_INTENSITY:
                    case GL_RG:
                    case GL_SLUMINANCE_ALPHA:
                        v = kFull;
                        break;
                    default:
                        break;
                }
            }
            break;
        case GL_READ_PIXELS:
            v = kFull;
            break;
        case GL_READ_PIXELS_TYPE:
            v = PixelTypeOf(f);
            break;
        case GL_TEXTURE_IMAGE_FORMAT:
            v = renderbuffer ? 0 : PixelFormatOf(f);
            break;
        case GL_TEXTURE_IMAGE_TYPE:
            v = renderbuffer ? 0 : PixelTypeOf(f);
            break;
        case GL_GET_TEXTURE_IMAGE_FORMAT:
            v = Es2(c) || renderbuffer ? 0 : PixelFormatOf(f);
            break;
        case GL_GET_TEXTURE_IMAGE_TYPE:
            v = Es2(c) || renderbuffer ? 0 : PixelTypeOf(f);
            break;
        case GL_MIPMAP:
            v = mipmaps;
            break;
        case GL_MANUAL_GENERATE_MIPMAP:
            v = FramebufferObjects(c) && mipmaps ? kFull : 0;
            break;
        case GL_AUTO_GENERATE_MIPMAP:
            if (Es2(c) || c->request.profile == kProfileCore || !mipmaps) break;
            v = kCaveat;
            break;
        case GL_COLOR_ENCODING:
            if (f->depthBits == 0 && f->stencilBits == 0) v = IsSrgbFormat(f) ? GL_SRGB : GL_LINEAR;
            break;
        case GL_SRGB_READ:
            if (!Es2(c) && Has(c, Ext("GL_EXT_texture_sRGB")) && IsSrgbFormat(f)) v = kFull;
            break;
        case GL_SRGB_WRITE:
            if (!Es2(c) && Has(c, Ext("GL_ARB_framebuffer_sRGB")) && IsSrgbFormat(f)) v = kFull;
            break;
        case GL_SRGB_DECODE_ARB:
            if (!Has(c, Ext("GL_EXT_texture_sRGB_decode"))) {
                *error = GL_INVALID_ENUM;
                return false;
            }
            v = mipmaps && IsSrgbFormat(f) ? kFull : 0;
            break;
        case GL_FILTER:
            v = (f->formatFlags & kFormatFlagInteger) == 0 ? kFull : 0;
            break;
        case GL_VERTEX_TEXTURE:
        case GL_FRAGMENT_TEXTURE:
            v = renderbuffer ? 0 : kFull;
            break;
        case GL_TESS_CONTROL_TEXTURE:
        case GL_TESS_EVALUATION_TEXTURE:
            v = !Es2(c) && Has(c, Ext("GL_ARB_tessellation_shader")) && !renderbuffer ? kFull : 0;
            break;
        case GL_GEOMETRY_TEXTURE:
            v = !Es2(c) && Has(c, Ext("GL_ARB_geometry_shader4")) && !renderbuffer ? kFull : 0;
            break;
        case GL_COMPUTE_TEXTURE:
            v = Desktop41(c) && Has(c, Ext("GL_ARB_compute_shader")) && !renderbuffer ? kFull : 0;
            break;
        case GL_TEXTURE_SHADOW:
            v = !Es2(c) && IsShadowFormat(f) ? kFull : 0;
            break;
        case GL_TEXTURE_GATHER:
        case GL_TEXTURE_GATHER_SHADOW:
            if (!Es2(c) && Has(c, Ext("GL_ARB_texture_gather"))) {
                switch (q.target) {
                    case GL_TEXTURE_2D:
                    case GL_TEXTURE_RECTANGLE:
                    case GL_TEXTURE_CUBE_MAP:
                    case GL_TEXTURE_2D_ARRAY:
                    case GL_TEXTURE_CUBE_MAP_ARRAY:
                        v = pname == GL_TEXTURE_GATHER || IsShadowFormat(f) ? kFull : 0;
                        break;
                    default:
                        break;
                }
            }
            break;
        case GL_SHADER_IMAGE_LOAD:
        case GL_SHADER_IMAGE_STORE:
            v = ImageConditions(c) && !renderbuffer && ImageFormatToIndex(q.internalFormat) != 0
                    ? kFull
                    : 0;
            break;
        case GL_SHADER_IMAGE_ATOMIC:
            v = ImageConditions(c) && !renderbuffer ? kFull : 0;
            break;
        case GL_IMAGE_TEXEL_SIZE:
        case GL_IMAGE_COMPATIBILITY_CLASS:
        case GL_IMAGE_PIXEL_FORMAT:
        case GL_IMAGE_PIXEL_TYPE:
            if (ImageConditions(c)) {
                const ImageUnitFormat& row =
                    ImageUnitFormatRow(ImageFormatToIndex(q.internalFormat));
                v = pname == GL_IMAGE_TEXEL_SIZE            ? 8 * row.texelBytes
                    : pname == GL_IMAGE_COMPATIBILITY_CLASS ? row.compatibilityClass
                    : pname == GL_IMAGE_PIXEL_FORMAT        ? row.pixelFormat
                                                            : row.pixelType;
            }
            break;
        case GL_SIMULTANEOUS_TEXTURE_AND_DEPTH_TEST:
        case GL_SIMULTANEOUS_TEXTURE_AND_STENCIL_TEST:
            v = renderbuffer || (f->depthBits == 0 && f->stencilBits == 0) ? 0 : kFull;
            break;
        case GL_SIMULTANEOUS_TEXTURE_AND_DEPTH_WRITE:
        case GL_SIMULTANEOUS_TEXTURE_AND_STENCIL_WRITE:
            v = !renderbuffer && (q.internalFormat == GL_DEPTH24_STENCIL8 ||
                                  q.internalFormat == GL_DEPTH_STENCIL ||
                                  q.internalFormat == GL_DEPTH32F_STENCIL8)
                    ? kFull
                    : 0;
            break;
        case GL_TEXTURE_COMPRESSED_BLOCK_WIDTH:
            v = f->compressedBlockWidth;
            break;
        case GL_TEXTURE_COMPRESSED_BLOCK_HEIGHT:
            v = f->compressedBlockHeight;
            break;
        case GL_TEXTURE_COMPRESSED_BLOCK_SIZE:
            v = static_cast<int32_t>(static_cast<uint32_t>(f->compressedBlockWidth) *
                                     static_cast<uint32_t>(f->compressedBlockHeight));
            break;
        case GL_CLEAR_BUFFER:
            v = Desktop41(c) && q.target == GL_TEXTURE_BUFFER &&
                        IsTextureBufferFormat(q.internalFormat)
                    ? kFull
                    : 0;
            break;
        case GL_TEXTURE_VIEW:
        case GL_VIEW_COMPATIBILITY_CLASS:
            if (Desktop41(c) && q.target != GL_TEXTURE_BUFFER && !renderbuffer) {
                const GLenum viewClass = InternalFormatViewClass(c, q.internalFormat);
                v = pname == GL_VIEW_COMPATIBILITY_CLASS ? viewClass : viewClass != 0 ? kFull : 0;
            }
            break;
        case GL_TEXTURE_COMPRESSED:
            v = f->compressedFormat != 0;
            break;
        case GL_IMAGE_FORMAT_COMPATIBILITY_TYPE:
            v = ImageConditions(c) ? GL_IMAGE_FORMAT_COMPATIBILITY_BY_SIZE : 0;
            break;
        default:
            *error = GL_INVALID_ENUM;
            return false;
    }
    *value = v;
    return true;
}

template <typename T>
void SampleCountsEntry(GLContext* context, GLenum target, const SurfaceFormatDescriptor* format,
                       GLenum pname, GLsizei bufSize, T* params) {
    if (context == nullptr || format == nullptr || params == nullptr || bufSize <= 0) return;
    SampleCounts<T>(context, target, format, pname, bufSize, params);
}

template <typename T>
void GetInternalformat(GLenum target, GLenum internalFormat, GLenum pname, GLsizei bufSize,
                       T* params) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if ((context->stateWord & kStateInsideBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (!IsAcceptedTarget(target)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (bufSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (bufSize == 0) return;
    const bool query2 = Query2(context);
    const bool samplePname = pname == GL_SAMPLES || pname == GL_NUM_SAMPLE_COUNTS;
    if (!query2 && !samplePname) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    // A missing array has its argument errors recorded above; nothing can be
    // written.
    if (params == nullptr) return;
    const SurfaceFormatDescriptor* format =
        IsRefusedTarget(context, target) ? nullptr : SelectFormat(context, target, internalFormat);
    if (format != nullptr && query2 && TargetRefusesFormat(target, internalFormat, format)) {
        // Answered as a format the target cannot hold, after the pname check.
        GLint64 unused = 0;
        GLenum error = GL_NO_ERROR;
        if (!samplePname &&
            !Answer(Query{context, target, internalFormat, format}, pname, &unused, &error)) {
            RecordGLError(context, error);
            return;
        }
        format = nullptr;
    }
    if (format == nullptr) {
        // GL_SAMPLES leaves params as they were for a format the target
        // cannot hold, as for a target without sample counts.
        if (query2) {
            if (pname != GL_SAMPLES) params[0] = 0;
        } else {
            RecordGLError(context, GL_INVALID_ENUM);
        }
        return;
    }
    if (samplePname) {
        // Only a format a framebuffer can draw into has samples: any other
        // is answered as a target without sample counts.
        if (IsColorRenderableFormat(internalFormat) || format->depthBits != 0 ||
            format->stencilBits != 0) {
            SampleCounts<T>(context, target, format, pname, bufSize, params);
        } else if (!query2) {
            RecordGLError(context, GL_INVALID_ENUM);
        } else if (pname == GL_NUM_SAMPLE_COUNTS) {
            params[0] = 0;
        }
        return;
    }
    const Query q{context, target, internalFormat, format};
    GLint64 value = 0;
    GLenum error = GL_NO_ERROR;
    if (!Answer(q, pname, &value, &error)) {
        RecordGLError(context, error);
        return;
    }
    // The 32-bit form keeps the low 32 bits (of the combined-dimension
    // product too).
    params[0] = static_cast<T>(sizeof(T) == 4 ? static_cast<int32_t>(value) : value);
    if (pname == GL_AUTO_GENERATE_MIPMAP && value == kCaveat && context->debugOutput.enabled != 0) {
        InsertDebugMessageV(&context->debugOutput, context, kDebugSourceApi, kDebugTypePerformance,
                            7, kDebugSeverityLow,
                            "This internal format is not performance optimal for auto mipmap "
                            "generation.");
    }
}

}  // namespace

void GetInternalformatSampleCounts(GLContext* context, GLenum target,
                                   const SurfaceFormatDescriptor* format, GLenum pname,
                                   GLsizei bufSize, GLint* params) {
    SampleCountsEntry(context, target, format, pname, bufSize, params);
}

void GetInternalformatSampleCounts64(GLContext* context, GLenum target,
                                     const SurfaceFormatDescriptor* format, GLenum pname,
                                     GLsizei bufSize, GLint64* params) {
    SampleCountsEntry(context, target, format, pname, bufSize, params);
}

GLint LargestSampleCount(const GLContext* context, GLenum target,
                         const SurfaceFormatDescriptor* format) {
    GLint largest = 0;
    if (context != nullptr && format != nullptr)
        WriteSampleCounts(context, target, format, GL_SAMPLES, 1, &largest);
    return largest;
}

bool IsColorRenderableFormat(GLenum f) {
    if ((f >= GL_R8 && f <= GL_RG32UI) || (f >= GL_R8_SNORM && f <= GL_RGBA16_SNORM)) return true;
    switch (f) {
        case GL_RED:
        case GL_ALPHA:
        case GL_RGB:
        case GL_RGBA:
        case GL_R3_G3_B2:
        case GL_ALPHA4:
        case GL_ALPHA8:
        case GL_ALPHA12:
        case GL_ALPHA16:
        case GL_RGB4:
        case GL_RGB5:
        case GL_RGB8:
        case GL_RGB10:
        case GL_RGB12:
        case GL_RGB16:
        case GL_RGBA2:
        case GL_RGBA4:
        case GL_RGB5_A1:
        case GL_RGBA8:
        case GL_RGB10_A2:
        case GL_RGBA12:
        case GL_RGBA16:
        case GL_RG:
        case GL_RGBA32F:
        case GL_RGB32F:
        case GL_ALPHA32F_ARB:
        case GL_RGBA16F:
        case GL_RGB16F:
        case GL_R11F_G11F_B10F:
        case GL_RGB9_E5:
        case GL_SRGB8:
        case GL_SRGB8_ALPHA8:
        case GL_RGB565:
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

bool IsTextureBufferFormat(GLenum f) {
    if (f >= GL_R8 && f <= GL_RG32UI) return true;
    switch (f) {
        case GL_RGBA8:
        case GL_RGBA16:
        case GL_RGBA32F:
        case GL_RGB32F:
        case GL_RGBA16F:
        case GL_RGBA32UI:
        case GL_RGB32UI:
        case GL_RGBA16UI:
        case GL_RGBA8UI:
        case GL_RGBA32I:
        case GL_RGB32I:
        case GL_RGBA16I:
        case GL_RGBA8I:
            return true;
        default:
            return false;
    }
}

namespace gl {

void glGetInternalformativ(GLenum target, GLenum internalformat, GLenum pname, GLsizei bufSize,
                           GLint* params) {
    GetInternalformat(target, internalformat, pname, bufSize, params);
}

void glGetInternalformati64v(GLenum target, GLenum internalformat, GLenum pname, GLsizei bufSize,
                             GLint64* params) {
    GetInternalformat(target, internalformat, pname, bufSize, params);
}

}  // namespace gl
