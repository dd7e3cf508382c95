#include "gl/texture/storage/storage_format_selection.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/texture/storage/texture_extensions.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"

namespace {

#ifndef GL_ETC1_RGB8_OES
#define GL_ETC1_RGB8_OES 0x8D64
#endif

bool Enabled(const GLContext* context, TextureExtension extension) {
    return HasTextureExtension(context, extension);
}
bool IsEs(const GLContext* context) {
    return context != nullptr && context->request.es != 0;
}
bool IsEs3(const GLContext* context) {
    return context != nullptr && context->request.es3OrLater != 0;
}
bool HwCapable(int row, uint32_t bits) {
    return (HwSurfaceFormatCapability(StorageFormatRow(row)->hwFormat) & bits) == bits;
}

// The result of a look-up: the texture row (-1 null) and the renderbuffer row
// (-1 null, kNoFormatRow for "exists but cannot be rendered to").
struct Choice {
    int texture;
    int renderbuffer;
};
constexpr Choice Same(int row) {
    return {row, row};
}
constexpr Choice NotRenderable(int row) {
    return {row, row < 0 ? -1 : kNoFormatRow};
}
constexpr Choice kNone = {-1, -1};

// Rows of the alpha, luminance and intensity formats of the signed and
// integer extensions: per channel size (8, 16, 32) alpha, luminance,
// luminance-alpha, intensity.
constexpr int kFirstSignedLegacyRow = 155;
constexpr int kFirstIntegerLegacyRow = 163;

// The row of an alpha, luminance or intensity integer format, or -1. The
// formats come in groups of six per size and sign (RGBA, RGB, alpha,
// intensity, luminance, luminance-alpha).
int IntegerLegacyRow(uint32_t f) {
    struct Group {
        uint32_t rgba;
        int row;
    };
    static constexpr Group kGroups[] = {{GL_RGBA8I, 0},   {GL_RGBA16I, 4},  {GL_RGBA32I, 8},
                                        {GL_RGBA8UI, 12}, {GL_RGBA16UI, 16}, {GL_RGBA32UI, 20}};
    static constexpr int kOrder[4] = {0, 3, 1, 2};  // alpha, intensity, luminance, l-a
    for (const Group& g : kGroups) {
        if (f >= g.rgba + 2 && f <= g.rgba + 5)
            return kFirstIntegerLegacyRow + g.row + kOrder[f - g.rgba - 2];
    }
    return -1;
}

// In ES contexts an unsized format is sized by the client type.
uint32_t SizeEsUnsizedFormat(uint32_t internalFormat, int32_t type) {
    switch (internalFormat) {
        // Half floats keep their range in half-float storage, as for RGB
        // and RGBA.
        case GL_ALPHA:
            return type == 1   ? GL_ALPHA8
                   : type == 6 ? GL_ALPHA16F_ARB
                   : type == 7 ? GL_ALPHA32F_ARB
                               : internalFormat;
        case GL_LUMINANCE:
            return type == 1   ? GL_LUMINANCE8
                   : type == 6 ? GL_LUMINANCE16F_ARB
                   : type == 7 ? GL_LUMINANCE32F_ARB
                               : internalFormat;
        case GL_LUMINANCE_ALPHA:
            return type == 1   ? GL_LUMINANCE8_ALPHA8
                   : type == 6 ? GL_LUMINANCE_ALPHA16F_ARB
                   : type == 7 ? GL_LUMINANCE_ALPHA32F_ARB
                               : internalFormat;
        case GL_RGB:
            switch (type) {
                case 1:
                    return GL_RGB8;
                case 6:
                    return GL_RGB16F;
                case 7:
                    return GL_RGB32F;
                case 9:
                case 10:
                case 15:
                case 16:
                    return GL_RGB565;
                default:
                    return internalFormat;
            }
        case GL_RGBA:
        case GL_BGRA:
            switch (type) {
                case 1:
                case 13:
                case 19:
                    return GL_RGBA8;
                case 6:
                    return GL_RGBA16F;
                case 7:
                    return GL_RGBA32F;
                case 11:
                case 17:
                    return GL_RGBA4;
                case 12:
                case 18:
                    return GL_RGB5_A1;
                case 14:
                case 22:
                    return GL_RGB10_A2;
                default:
                    return internalFormat;
            }
        default:
            return internalFormat;
    }
}

// Row of an ASTC format (0-27), or -1.
int AstcRow(uint32_t internalFormat) {
    // Both ranges run from 4x4 upwards in the block-size order of the table.
    if (internalFormat >= GL_COMPRESSED_RGBA_ASTC_4x4_KHR &&
        internalFormat <= GL_COMPRESSED_RGBA_ASTC_12x12_KHR) {
        return 27 - static_cast<int>(internalFormat - GL_COMPRESSED_RGBA_ASTC_4x4_KHR);
    }
    if (internalFormat >= GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR &&
        internalFormat <= GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR) {
        return 13 - static_cast<int>(internalFormat - GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR);
    }
    return -1;
}

// Row of an ETC2 or EAC format (28-38), or -1.
int Etc2Row(uint32_t internalFormat) {
    switch (internalFormat) {
        case GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC:
            return 28;
        case GL_COMPRESSED_RGBA8_ETC2_EAC:
            return 29;
        case GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2:
            return 30;
        case GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2:
            return 31;
        case GL_COMPRESSED_SRGB8_ETC2:
            return 32;
        case GL_COMPRESSED_RGB8_ETC2:
            return 33;
        case GL_COMPRESSED_SIGNED_RG11_EAC:
            return 35;
        case GL_COMPRESSED_SIGNED_R11_EAC:
            return 36;
        case GL_COMPRESSED_RG11_EAC:
            return 37;
        case GL_COMPRESSED_R11_EAC:
            return 38;
        default:
            return -1;
    }
}

Choice Gate(bool open, int row) {
    return open ? NotRenderable(row) : kNone;
}

Choice LookUp(const GLContext* context, uint32_t f, int32_t type, bool bgr) {
    const bool s3tc = Enabled(context, kExtS3tc);
    const bool fxt1 = Enabled(context, kExtFxt1);
    const bool rgtc = Enabled(context, kExtRgtc);
    const bool bptc = Enabled(context, kExtBptc);
    // Alpha, luminance and intensity integer formats: never rendered to.
    if (const int row = IntegerLegacyRow(f); row >= 0)
        return Gate(Enabled(context, kExtTextureInteger), row);
    switch (f) {
        case 1:
        case GL_LUMINANCE:
        case GL_LUMINANCE4:
        case GL_LUMINANCE8:
        case GL_COMPRESSED_LUMINANCE:
            return NotRenderable(123);
        case 2:
        case GL_LUMINANCE_ALPHA:
        case GL_LUMINANCE4_ALPHA4:
        case GL_LUMINANCE6_ALPHA2:
        case GL_LUMINANCE8_ALPHA8:
        case GL_LUMINANCE12_ALPHA4:
        case GL_COMPRESSED_LUMINANCE_ALPHA:
            return NotRenderable(124);
        case GL_LUMINANCE12:
        case GL_LUMINANCE16:
            return NotRenderable(127);
        case GL_LUMINANCE12_ALPHA12:
        case GL_LUMINANCE16_ALPHA16:
            return NotRenderable(128);
        case GL_INTENSITY:
        case GL_INTENSITY4:
        case GL_INTENSITY8:
        case GL_INTENSITY12:
        case GL_COMPRESSED_INTENSITY:
            return NotRenderable(121);
        case GL_INTENSITY16:
            return NotRenderable(125);
        case GL_ALPHA4:
        case GL_COMPRESSED_ALPHA:
            return NotRenderable(122);
        // Unsized GL_ALPHA is the sized row, renderable as GL_ALPHA8 is.
        case GL_ALPHA:
        case GL_ALPHA8:
            return Same(122);
        case GL_ALPHA12:
        case GL_ALPHA16:
            return NotRenderable(126);
        case 3:
        case GL_RGB:
        case GL_RGB8:
            return Same(bgr ? 141 : 139);
        case 4:
        case GL_RGBA:
        case GL_RGBA8:
            return Same(bgr ? 142 : 140);
        case GL_BGRA:
            return Same(142);
        case GL_R3_G3_B2:
        case GL_RGB4:
        case GL_RGB5:
        case GL_RGB565:
            return Same(129);
        case GL_RGB10:
        case GL_RGB12:
        case GL_RGB16:
            return Same(146);
        case GL_RGBA12:
        case GL_RGBA16:
            return Same(147);
        case GL_RGBA2:
        case GL_RGBA4:
            return {HwCapable(130, kHwCapabilitySample) ? 130 : 131,
                    HwCapable(130, kHwCapabilityRender) ? 130 : 131};
        case GL_RGB5_A1:
            return {type == 18 || !HwCapable(132, kHwCapabilitySample | kHwCapabilityRender) ? 133
                                                                                             : 132,
                    HwCapable(132, kHwCapabilityRender) ? 132 : 133};
        case GL_RGB10_A2:
            return Same(bgr ? 135 : 134);
        case GL_RED:
        case GL_R8:
            return Same(136);
        case GL_RG:
        case GL_RG8:
            return Same(137);
        case GL_R16:
            return Same(143);
        case GL_RG16:
            return Same(144);
        case GL_COMPRESSED_RED:
            return NotRenderable(rgtc ? 45 : 136);
        case GL_COMPRESSED_RG:
            return NotRenderable(rgtc ? 46 : 137);
        case GL_COMPRESSED_RGB:
            return NotRenderable(s3tc ? 56 : fxt1 ? 48 : bgr ? 141 : 139);
        case GL_COMPRESSED_RGBA:
            return NotRenderable(fxt1 ? 47 : s3tc ? 53 : bgr ? 142 : 140);
        case GL_SRGB:
        case GL_SRGB8:
            return Same(bgr ? 119 : 117);
        case GL_SRGB_ALPHA:
        case GL_SRGB8_ALPHA8:
            return Same(bgr ? 120 : 118);
        case GL_SLUMINANCE:
        case GL_SLUMINANCE8:
        case GL_COMPRESSED_SLUMINANCE:
            return NotRenderable(115);
        case GL_SLUMINANCE_ALPHA:
        case GL_SLUMINANCE8_ALPHA8:
        case GL_COMPRESSED_SLUMINANCE_ALPHA:
            return NotRenderable(116);
        case GL_COMPRESSED_SRGB:
            return NotRenderable(s3tc ? 52 : bgr ? 119 : 117);
        case GL_COMPRESSED_SRGB_ALPHA:
            return NotRenderable(s3tc ? 49 : bgr ? 120 : 118);
        case GL_R16F:
            return Same(67);
        case GL_RG16F:
            return Same(68);
        case GL_RGB16F:
            return Same(69);
        case GL_RGBA16F:
            return Same(70);
        case GL_R32F:
            return Same(71);
        case GL_RG32F:
            return Same(72);
        case GL_RGB32F:
            return Same(74);
        case GL_RGBA32F:
            return Same(75);
        case GL_R11F_G11F_B10F:
            return Same(66);
        case GL_RGB9_E5:
            return NotRenderable(65);
        case GL_ALPHA16F_ARB:
            return NotRenderable(58);
        case GL_INTENSITY16F_ARB:
            return NotRenderable(57);
        case GL_LUMINANCE16F_ARB:
            return NotRenderable(59);
        case GL_LUMINANCE_ALPHA16F_ARB:
            return NotRenderable(60);
        case GL_ALPHA32F_ARB:
            return NotRenderable(62);
        case GL_INTENSITY32F_ARB:
            return NotRenderable(61);
        case GL_LUMINANCE32F_ARB:
            return NotRenderable(63);
        case GL_LUMINANCE_ALPHA32F_ARB:
            return NotRenderable(64);
        case GL_R8I:
            return Same(76);
        case GL_RG8I:
            return Same(77);
        case GL_RGBA8I:
            return Same(80);
        case GL_R16I:
            return Same(81);
        case GL_RG16I:
            return Same(82);
        case GL_RGBA16I:
            return Same(85);
        case GL_R32I:
            return Same(86);
        case GL_RG32I:
            return Same(87);
        case GL_RGBA32I:
            return Same(89);
        case GL_R8UI:
            return Same(91);
        case GL_RG8UI:
            return Same(92);
        case GL_RGBA8UI:
            return Same(95);
        case GL_R16UI:
            return Same(96);
        case GL_RG16UI:
            return Same(97);
        case GL_RGBA16UI:
            return Same(100);
        case GL_R32UI:
            return Same(101);
        case GL_RG32UI:
            return Same(102);
        case GL_RGBA32UI:
            return Same(104);
        case GL_RGB10_A2UI:
            return Same(90);
        case GL_RGB32I:
            return NotRenderable(88);
        case GL_RGB32UI:
            return NotRenderable(103);
        case GL_RGB8I:
        case GL_RGB16I:
        case GL_RGB8UI:
        case GL_RGB16UI: {
            const int row = f == GL_RGB8I ? 78 : f == GL_RGB16I ? 83 : f == GL_RGB8UI ? 93 : 98;
            return NotRenderable(HwCapable(row, kHwCapabilitySample) ? row : row + 1);
        }
        case GL_RED_SNORM:
        case GL_RG_SNORM:
        case GL_RGBA_SNORM:
            // The unsized formats of GL_EXT_texture_snorm take the 8-bit rows.
            if (!Enabled(context, kExtTextureSnorm)) return kNone;
            return Same(f == GL_RED_SNORM ? 105 : f == GL_RG_SNORM ? 106 : 109);
        case GL_R8_SNORM:
            return Same(105);
        case GL_RG8_SNORM:
            return Same(106);
        case GL_RGBA8_SNORM:
            return Same(109);
        case GL_R16_SNORM:
            return Same(110);
        case GL_RG16_SNORM:
            return Same(111);
        case GL_RGBA16_SNORM:
            return Same(114);
        case GL_RGB_SNORM:
            if (!Enabled(context, kExtTextureSnorm)) return kNone;
            [[fallthrough]];
        case GL_RGB8_SNORM:
        case GL_RGB16_SNORM: {
            const int row = f == GL_RGB16_SNORM ? 112 : 107;
            return {HwCapable(row, kHwCapabilitySample) ? row : row + 1, row + 1};
        }
        case GL_ALPHA_SNORM:
        case GL_LUMINANCE_SNORM:
        case GL_LUMINANCE_ALPHA_SNORM:
        case GL_INTENSITY_SNORM:
        case GL_ALPHA8_SNORM:
        case GL_LUMINANCE8_SNORM:
        case GL_LUMINANCE8_ALPHA8_SNORM:
        case GL_INTENSITY8_SNORM:
        case GL_ALPHA16_SNORM:
        case GL_LUMINANCE16_SNORM:
        case GL_LUMINANCE16_ALPHA16_SNORM:
        case GL_INTENSITY16_SNORM: {
            // Alpha, luminance and intensity signed formats: never rendered to.
            if (!Enabled(context, kExtTextureSnorm)) return kNone;
            const uint32_t k = f >= GL_ALPHA8_SNORM ? f - GL_ALPHA8_SNORM : f - GL_ALPHA_SNORM;
            return NotRenderable(kFirstSignedLegacyRow + static_cast<int>(k));
        }
        case GL_DEPTH_COMPONENT:
        case GL_DEPTH_COMPONENT24:
        case GL_DEPTH_COMPONENT32:
            return Same(150);
        case GL_DEPTH_COMPONENT16: {
            const bool widen = IsEs(context) && !IsEs3(context) &&
                               !GetBoolSetting(Setting::ZIV_disableConvertDepth16To24);
            return Same(widen ? 150 : 149);
        }
        case GL_DEPTH_STENCIL:
        case GL_DEPTH24_STENCIL8:
            return Same(151);
        case GL_DEPTH_COMPONENT32F:
            return Same(152);
        case GL_DEPTH32F_STENCIL8:
            return Same(153);
        case GL_STENCIL_INDEX:
        case GL_STENCIL_INDEX1:
        case GL_STENCIL_INDEX4:
        case GL_STENCIL_INDEX8:
        case GL_STENCIL_INDEX16:
            return {-1, 148};
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
            return Gate(s3tc || Enabled(context, kExtAngleDxt1), 56);
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
            return Gate(s3tc || Enabled(context, kExtAngleDxt1), 55);
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
            return Gate(s3tc || Enabled(context, kExtAngleDxt3), 54);
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
            return Gate(s3tc || Enabled(context, kExtAngleDxt5), 53);
        case GL_COMPRESSED_SRGB_S3TC_DXT1_EXT:
            return Gate(s3tc, 52);
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT:
            return Gate(s3tc, 51);
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT:
            return Gate(s3tc, 50);
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT:
            return Gate(s3tc, 49);
        case GL_COMPRESSED_RGB_FXT1_3DFX:
            return Gate(fxt1, 48);
        case GL_COMPRESSED_RGBA_FXT1_3DFX:
            return Gate(fxt1, 47);
        case GL_COMPRESSED_RED_RGTC1:
            return Gate(rgtc, 45);
        case GL_COMPRESSED_SIGNED_RED_RGTC1:
            return Gate(rgtc, 43);
        case GL_COMPRESSED_RG_RGTC2:
            return Gate(rgtc, 46);
        case GL_COMPRESSED_SIGNED_RG_RGTC2:
            return Gate(rgtc, 44);
        case GL_COMPRESSED_RGBA_BPTC_UNORM:
            return Gate(bptc, 42);
        case GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM:
            return Gate(bptc, 41);
        case GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT:
            return Gate(bptc, 40);
        case GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT:
            return Gate(bptc, 39);
        case GL_ETC1_RGB8_OES:
            return Gate(Enabled(context, kExtEtc1), 34);
        default:
            break;
    }
    if (const int row = Etc2Row(f); row >= 0) return Gate(IsEs3(context), row);
    if (const int row = AstcRow(f); row >= 0) return Gate(Enabled(context, kExtAstcLdr), row);
    return kNone;
}

bool IsRgtcFormat(uint32_t f) {
    return f == GL_COMPRESSED_RED_RGTC1 || f == GL_COMPRESSED_SIGNED_RED_RGTC1 ||
           f == GL_COMPRESSED_RG_RGTC2 || f == GL_COMPRESSED_SIGNED_RG_RGTC2;
}

bool IsSpecificCompressedFormat(uint32_t f) {
    switch (f) {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_SRGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_RGB_FXT1_3DFX:
        case GL_COMPRESSED_RGBA_FXT1_3DFX:
        case GL_COMPRESSED_RGBA_BPTC_UNORM:
        case GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM:
        case GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT:
        case GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT:
        case GL_ETC1_RGB8_OES:
            return true;
        default:
            break;
    }
    return IsRgtcFormat(f) || Etc2Row(f) >= 0 || AstcRow(f) >= 0;
}

}  // namespace

const SurfaceFormatDescriptor* SelectTextureFormat(const GLContext* context,
                                                   uint32_t internalFormat, int32_t clientFormat,
                                                   int32_t clientType, bool renderbuffer,
                                                   const TextureObject* texture) {
    if (IsEs(context)) internalFormat = SizeEsUnsizedFormat(internalFormat, clientType);
    const bool linear =
        texture != nullptr && (texture->memoryLayout == 1 || texture->memoryLayout == 2);
    const bool bgr =
        (clientFormat == kClientFormatBgr || clientFormat == kClientFormatBgra) && !linear;
    const Choice choice = LookUp(context, internalFormat, clientType, bgr);
    return StorageFormatRow(renderbuffer ? choice.renderbuffer : choice.texture);
}

const SurfaceFormatDescriptor* SelectTextureFormatWithOverrides(const GLContext* context,
                                                                uint32_t f, int32_t clientFormat,
                                                                int32_t clientType,
                                                                const TextureObject* texture) {
    const bool rgbList = f == 3 || f == GL_RGB || f == GL_R3_G3_B2 || f == GL_RGB4 ||
                         f == GL_RGB5 || f == GL_RGB8 || f == GL_RGB10 || f == GL_RGB12 ||
                         f == GL_RGB16 || f == GL_RGB565;
    const bool rgbaList = f == 4 || f == GL_RGBA || f == GL_RGBA2 || f == GL_RGBA4 ||
                          f == GL_RGB5_A1 || f == GL_RGBA8 || f == GL_RGB10_A2 || f == GL_RGBA12 ||
                          f == GL_RGBA16;
    if (GetBoolSetting(Setting::ZIV_forceFXT1) && Enabled(context, kExtFxt1)) {
        if (rgbList) return StorageFormatRow(48);
        if (rgbaList) return StorageFormatRow(47);
    } else if (GetBoolSetting(Setting::ZIV_forceS3TC) && Enabled(context, kExtS3tc)) {
        if (rgbList || f == GL_SRGB || f == GL_SRGB8) return StorageFormatRow(56);
        if (rgbaList) return StorageFormatRow(53);
        if (f == GL_SRGB_ALPHA || f == GL_SRGB8_ALPHA8) return StorageFormatRow(49);
    }
    return SelectTextureFormat(context, f, clientFormat, clientType, false, texture);
}

const SurfaceFormatDescriptor* SelectTextureFormat1D(const GLContext* context,
                                                     uint32_t internalFormat, int32_t clientFormat,
                                                     int32_t clientType,
                                                     const TextureObject* texture) {
    switch (internalFormat) {
        case GL_COMPRESSED_RED:
            return StorageFormatRow(136);
        case GL_COMPRESSED_RG:
            return StorageFormatRow(137);
        case GL_COMPRESSED_RGB:
            return StorageFormatRow(
                clientFormat == kClientFormatRgb || clientFormat == kClientFormatRgba ? 139 : 141);
        case GL_COMPRESSED_RGBA:
            return StorageFormatRow(clientFormat == kClientFormatRgba ? 140 : 142);
        default:
            break;
    }
    if (IsSpecificCompressedFormat(internalFormat)) return nullptr;
    return SelectTextureFormatWithOverrides(context, internalFormat, clientFormat, clientType,
                                            texture);
}

const SurfaceFormatDescriptor* SelectTextureFormat3D(const GLContext* context,
                                                     uint32_t internalFormat, int32_t clientFormat,
                                                     int32_t clientType,
                                                     const TextureObject* texture) {
    if (internalFormat == GL_COMPRESSED_RED) return StorageFormatRow(136);
    if (internalFormat == GL_COMPRESSED_RG) return StorageFormatRow(137);
    if (IsRgtcFormat(internalFormat)) return nullptr;
    return SelectTextureFormatWithOverrides(context, internalFormat, clientFormat, clientType,
                                            texture);
}

const SurfaceFormatDescriptor* SelectBufferTextureFormat(const GLContext* context,
                                                         uint32_t internalFormat) {
    if (internalFormat == GL_RGBA8) return StorageFormatRow(140);
    if (internalFormat == GL_RGB32F) return StorageFormatRow(73);
    return SelectTextureFormatWithOverrides(context, internalFormat, kClientFormatRgba, 0, nullptr);
}

const SurfaceFormatDescriptor* FindColorTableFormat(const GLContext*, uint32_t, int32_t) {
    return nullptr;
}

const SurfaceFormatDescriptor* FindSurfaceFormatDescriptor(uint32_t internalFormat) {
    return SelectTextureFormat(nullptr, internalFormat, kClientFormatNone, kClientTypeNone, false,
                               nullptr);
}
