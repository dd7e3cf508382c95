#include "gl/texture/compressed_image_entry_points.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "dri/settings.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/pixel/pixel_state.h"
#include "gl/state/state_entry.h"
#include "gl/texture/codecs/etc_decoder.h"
#include "gl/texture/codecs/paletted_decoder.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/storage/texture_argument_checks.h"
#include "gl/texture/storage/texture_extensions.h"
#include "gl/texture/storage/texture_upload.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_image_definition.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_sub_image_entry_points.h"
#include "os/os_device.h"

namespace {

constexpr int32_t kCompressedClient = 28;

bool InRange(GLenum value, GLenum first, GLenum last) {
    return value >= first && value <= last;
}
bool IsSrgbS3tc(GLenum f) {
    return InRange(f, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT);
}
bool IsRgtc(GLenum f) {
    return InRange(f, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RG_RGTC2);
}
bool IsBptc(GLenum f) {
    return InRange(f, GL_COMPRESSED_RGBA_BPTC_UNORM, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT);
}
bool IsEtc1(GLenum f) {
    return f == GL_ETC1_RGB8_OES;
}
bool IsEtc2(GLenum f) {
    return InRange(f, GL_COMPRESSED_R11_EAC, GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC);
}
bool IsPaletted(GLenum f) {
    return InRange(f, GL_PALETTE4_RGB8_OES, GL_PALETTE8_RGB5_A1_OES);
}

// GL_INVALID_ENUM for a family the context does not offer: paletted formats
// and ETC1 need their extensions, ETC2 and EAC an OpenGL ES 3.0 context.
GLenum CheckFamilyOffered(const GLContext* context, GLenum f) {
    if (IsPaletted(f) && !HasTextureExtension(context, kExtPalettedTexture)) return GL_INVALID_ENUM;
    if (IsEtc1(f) && !HasTextureExtension(context, kExtEtc1)) return GL_INVALID_ENUM;
    if (IsEtc2(f) && context->request.es3OrLater == 0) return GL_INVALID_ENUM;
    return 0;
}

bool IsCubeFace(GLenum target) {
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

int64_t CeilDiv(int64_t a, int64_t b) {
    return (a + b - 1) / b;
}

// The unpack store's compressed-block rule: skips at block multiples
// (GL_INVALID_OPERATION), and with every block value set the image size of
// exactly the blocks of the image (GL_INVALID_VALUE).
GLenum CheckCompressedStore(const PixelStoreState& s, int32_t width, int32_t height, int32_t depth,
                            bool threeD, GLsizei imageSize) {
    const int64_t bw = s.compressedBlockWidth, bh = s.compressedBlockHeight;
    const int64_t bd = s.compressedBlockDepth, bs = s.compressedBlockSize;
    if (bw != 0 && bh != 0 && (s.skipPixels % bw != 0 || s.skipRows % bh != 0))
        return GL_INVALID_OPERATION;
    if (threeD && bd != 0 && s.skipImages % bd != 0) return GL_INVALID_OPERATION;
    if (bs == 0 || bw == 0 || bh == 0 || (threeD && bd == 0)) return 0;
    // Block values and sizes come from the application: a product past 64
    // bits matches no image size.
    int64_t size = 0;
    if (__builtin_mul_overflow(bs, CeilDiv(width, bw), &size) ||
        __builtin_mul_overflow(size, CeilDiv(height, bh), &size) ||
        (threeD && __builtin_mul_overflow(size, CeilDiv(depth, bd), &size)))
        return GL_INVALID_VALUE;
    return size == imageSize ? 0 : GL_INVALID_VALUE;
}

const PixelStoreState& UnpackStore(const GLContext* context) {
    return context->pixelStore.unpack;
}

// Resolves the data of a compressed call: a bound unpack buffer must hold
// the image size and every block the copy reads.
bool ResolveCompressedData(GLContext* context, const void** data, uint64_t imageSize,
                           uint64_t extent, int32_t width, int32_t height, int32_t depth) {
    const uint64_t size = extent > imageSize ? extent : imageSize;
    if (size == 0) return true;
    if (const GLenum error =
            ResolveUnpackData(context, data, width, height, depth, size, kCompressedClient, -1)) {
        RecordGLError(context, error);
        return false;
    }
    return true;
}

// How a paletted format is stored: the sized internal format and the client
// format and type its expanded texels are uploaded with.
struct PalettedStorage {
    GLenum internalFormat, format, type;
};
PalettedStorage PalettedStorageOf(GLenum f) {
    switch ((f - GL_PALETTE4_RGB8_OES) % 5) {
        case 0:
            return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE};
        case 1:
            return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case 2:
            return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        case 3:
            return {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4};
        default:
            return {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
    }
}

// The bytes of a paletted image of levels 0 to `last`: the palette, then
// every level's indices (4-bit indices two to a byte), in 64 bits.
uint64_t PalettedImageBytes(GLenum f, int32_t width, int32_t height, int32_t last) {
    int32_t entryBytes = 0, indexBits = 0;
    if (!PalettedFormatLayout(f, &entryBytes, &indexBits)) return 0;
    uint64_t bytes = (uint64_t{1} << indexBits) * static_cast<uint64_t>(entryBytes);
    uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    for (int32_t i = 0; i <= last; ++i) {
        const uint64_t texels = w * h;
        bytes += indexBits == 8 ? texels : (texels + 1) / 2;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return bytes;
}

// The paletted path of glCompressedTexImage2D: the level argument is minus
// the last level given; each level is expanded and defined uncompressed
// from tightly packed texels.
void DefinePalettedLevels(GLContext* context, GLenum target, GLint level, GLenum internalformat,
                          GLsizei width, GLsizei height, GLint border, GLsizei imageSize,
                          const void* data) {
    if (level > 0 || level <= -context->limits.maxTextureLevels) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (target != GL_TEXTURE_2D) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const int32_t last = -level;
    if (width < 0 || height < 0 ||
        PalettedImageBytes(internalformat, width, height, last) !=
            static_cast<uint64_t>(imageSize)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (!ResolveCompressedData(context, &data, static_cast<uint64_t>(imageSize), 0, width, height,
                               1))
        return;
    if (data == nullptr) return;
    const PalettedStorage stored = PalettedStorageOf(internalformat);
    PixelContext& pixel = context->pixelStore;
    const PixelStoreState saved = pixel.unpack;
    for (int32_t i = 0; i <= last; ++i) {
        auto f = static_cast<int32_t>(stored.format), t = static_cast<int32_t>(stored.type);
        if (const GLenum error = ValidateLevelFormatArgs(context, i, border != 0, &f, &t)) {
            RecordGLError(context, error);
            return;
        }
        uint8_t* texels =
            DecodePalettedImageLevel(i, internalformat, width, height, imageSize, data);
        if (texels == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return;
        }
        pixel.unpack = PixelStoreState{};
        pixel.unpack.alignment = 1;
        DefineTextureImage(context, 1, 0, i, 0, stored.internalFormat, std::max(1, width >> i),
                           std::max(1, height >> i), 1, 0, 0, f, t, texels);
        pixel.unpack = saved;
        std::free(texels);
    }
}

// Whether the device samples an ETC format: its storage format's hardware
// format is marked sampleable in the device's surface-format table.
bool DeviceSamplesEtc(const GLContext* context, GLenum f) {
    const SurfaceFormatDescriptor* format =
        SelectTextureFormat(context, f, kClientFormatNone, kClientTypeNone, false, nullptr);
    return format != nullptr &&
           (HwSurfaceFormatCapability(format->hwFormat) & kHwCapabilitySample) != 0;
}

// How a decoded ETC image is stored and uploaded.
struct EtcStorage {
    GLenum internalFormat, format, type;
};

// ETC1 as DXT1 by "ZIV_forceETC1asDXT1": 1 always, -1 when the texture
// already holds DXT1 or device memory runs short (a budget below 2^30 more
// than half used), unless the texture holds RGB8.
bool StoreEtc1AsDxt1(const GLContext* context, const TextureObject* texture) {
    const int32_t setting = GetIntSetting(Setting::ZIV_forceETC1asDXT1);
    if (setting == 1) return true;
    if (setting != -1) return false;
    const uint32_t current = texture != nullptr ? texture->baseInternalFormat : 0;
    if (current == GL_RGB8) return false;
    if (current == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT) return true;
    const OsDevice* device = context->device.device;
    if (device == nullptr) return false;
    const int64_t budget = OsDevice::GetMemoryBudget(device);
    return budget < (int64_t{1} << 30) && OsDevice::GetResourceBytes(device) > budget / 2;
}

EtcStorage EtcStorageOf(const GLContext* context, const TextureObject* texture, GLenum f) {
    switch (f) {
        case GL_ETC1_RGB8_OES:
            return {StoreEtc1AsDxt1(context, texture) ? GLenum(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT)
                                                      : GLenum(GL_RGB8),
                    GL_RGB, GL_UNSIGNED_BYTE};
        case GL_COMPRESSED_RGB8_ETC2:
            return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE};
        case GL_COMPRESSED_SRGB8_ETC2:
            return {GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE};
        case GL_COMPRESSED_R11_EAC:
            return {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
        case GL_COMPRESSED_RG11_EAC:
            return {GL_RG16, GL_RG, GL_UNSIGNED_SHORT};
        case GL_COMPRESSED_SIGNED_R11_EAC:
        case GL_COMPRESSED_SIGNED_RG11_EAC:
            return {GL_RGB32F, GL_RGB, GL_SHORT};
        case GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2:
        case GL_COMPRESSED_RGBA8_ETC2_EAC:
            return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        default:
            return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    }
}

// The ETC decode path: the blocks (exactly the image's, from client memory
// or the unpack buffer) are decoded and defined, or written as a sub-image
// (`region` set), under a tight store whose row length is the padded width.
void DecodeEtcAndUpload(GLContext* context, int32_t index, int face, GLint level,
                        GLenum internalformat, const int32_t* region, int32_t width, int32_t height,
                        GLint border, GLsizei imageSize, const void* data) {
    if (index != 1 && index != 4) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (const GLenum error = ValidateCompressedTexImageArgs(context, level, internalformat, width,
                                                            height, 1, border != 0)) {
        RecordGLError(context, error);
        return;
    }
    const SurfaceFormatDescriptor* compressed = SelectTextureFormat(
        context, internalformat, kClientFormatNone, kClientTypeNone, false, nullptr);
    const int64_t blocks = CeilDiv(width, 4) * CeilDiv(height, 4);
    if (compressed == nullptr || blocks * StorageTexelBytes(compressed) != imageSize) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (!ResolveCompressedData(context, &data, static_cast<uint64_t>(imageSize), 0, width, height,
                               1))
        return;
    if (data == nullptr || imageSize == 0) return;
    size_t size = 0;
    int32_t paddedWidth = 0, paddedHeight = 0;
    uint8_t* decoded = DecodeEtcImage(width, height, data, static_cast<size_t>(imageSize),
                                      internalformat, &size, &paddedWidth, &paddedHeight);
    if (decoded == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, index);
    const EtcStorage stored = EtcStorageOf(context, texture, internalformat);
    auto f = static_cast<int32_t>(stored.format), t = static_cast<int32_t>(stored.type);
    const GLenum mapped = MapClientFormatAndType(context, &f, &t, kPixelOpTexImage);
    PixelContext& pixel = context->pixelStore;
    const PixelStoreState saved = pixel.unpack;
    pixel.unpack = PixelStoreState{};
    pixel.unpack.alignment = 1;
    pixel.unpack.rowLength = paddedWidth;
    if (mapped != 0) {
        RecordGLError(context, mapped);
    } else if (region == nullptr) {
        DefineTextureImage(context, index, face, level, 0, stored.internalFormat, width, height, 1,
                           border, 0, f, t, decoded);
        // The level keeps the format it was given: an ETC1 level takes no
        // partial update, whatever it is stored as.
        TextureImage* image = texture != nullptr ? GetTextureImage(texture, face, level) : nullptr;
        if (image != nullptr && image->content != nullptr)
            image->givenCompressedFormat = internalformat;
    } else if (texture != nullptr) {
        if (TextureImage* image = GetTextureImage(texture, face, level)) {
            UpdateTextureSubImage(context, texture, face, image, region[0], region[1], region[2],
                                  width, height, 1, size, f, t, decoded);
            InvalidateDrawFramebufferForTexture(context, texture->name);
        }
    }
    pixel.unpack = saved;
    std::free(decoded);
}

void DefineCompressed(GLContext* context, int32_t index, int face, GLint level,
                      GLenum internalformat, int32_t width, int32_t height, int32_t depth,
                      GLint border, GLsizei imageSize, const void* data) {
    const int32_t b = border != 0 ? border : 0;
    if (const GLenum error = ValidateCompressedTexImageArgs(
            context, level, internalformat, SizeInsideBorder(width, b),
            index == 6 || index == 17 ? 1 : SizeInsideBorder(height, b), depth, border != 0)) {
        RecordGLError(context, error);
        return;
    }
    const SurfaceFormatDescriptor* format = SelectTextureFormat(
        context, internalformat, kClientFormatNone, kClientTypeNone, false, nullptr);
    const uint64_t extent =
        CompressedClientExtent(&UnpackStore(context), format, width, height, depth);
    if (!ResolveCompressedData(context, &data, static_cast<uint64_t>(imageSize), extent, width,
                               height, depth))
        return;
    DefineTextureImage(context, index, face, level, 0, internalformat, width, height, depth, border,
                       static_cast<uint64_t>(imageSize), kCompressedClient, 0, data);
}

// The checks every compressed sub-image shares once the level is known:
// the format, the bounds of the image (the layers with the border when
// `zBorder`), the block alignment. Returns the image, or null after
// recording the error.
TextureImage* CheckCompressedRegion(GLContext* context, int32_t index, int face, GLint level,
                                    GLenum format, int64_t x, int64_t y, int64_t z, int64_t width,
                                    int64_t height, int64_t depth, bool zBorder) {
    if (level < 0 || level >= context->limits.maxTextureLevels || level >= kTextureMaxLevels) {
        RecordGLError(context, GL_INVALID_VALUE);
        return nullptr;
    }
    TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, index);
    TextureImage* image = texture != nullptr ? GetTextureImage(texture, face, level) : nullptr;
    const SurfaceFormatDescriptor* stored = image != nullptr ? image->format : nullptr;
    if (stored == nullptr || stored->compressedFormat == 0 || stored->compressedFormat != format) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    if (CheckSubImageBounds(image, x, y, width, height, true) != 0 ||
        (zBorder ? ZWithBorder(image, z, depth) : ZInLayers(image, z, depth)) != 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return nullptr;
    }
    // ETC1 levels take no partial update.
    if (IsEtc1(format)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    if (const GLenum error = CheckCompressedAlignment(image, x, y, width, height)) {
        RecordGLError(context, error);
        return nullptr;
    }
    return image;
}

void UpdateCompressed(GLContext* context, int32_t index, int face, TextureImage* image, int32_t x,
                      int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth,
                      GLsizei imageSize, const void* data) {
    const SurfaceFormatDescriptor* format = image->format;
    const int64_t bw = format->compressedBlockWidth > 0 ? format->compressedBlockWidth : 1;
    const int64_t bh = format->compressedBlockHeight > 0 ? format->compressedBlockHeight : 1;
    const int64_t expected =
        int64_t{StorageTexelBytes(format)} * CeilDiv(width, bw) * CeilDiv(height, bh) * depth;
    if (expected != imageSize) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const uint64_t extent =
        CompressedClientExtent(&UnpackStore(context), format, width, height, depth);
    if (!ResolveCompressedData(context, &data, static_cast<uint64_t>(imageSize), extent, width,
                               height, depth))
        return;
    if (data == nullptr) return;
    TextureObject* texture =
        BoundTexture(context, context->glState.textures.activeTextureUnit, index);
    UpdateTextureSubImage(context, texture, face, image, x, y, z, width, height, depth,
                          static_cast<uint64_t>(imageSize), kCompressedClient, 0, data);
    InvalidateDrawFramebufferForTexture(context, texture->name);
}

}  // namespace

namespace gl {

void glCompressedTexImage1D(GLenum, GLint, GLenum, GLsizei, GLint, GLsizei, const void*) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    RecordGLError(context, GL_INVALID_ENUM);
}

void glCompressedTexSubImage1D(GLenum, GLint, GLint, GLsizei, GLenum format, GLsizei, const void*) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    const bool named = IsSrgbS3tc(format) || IsRgtc(format) || IsBptc(format);
    RecordGLError(context, named ? GL_INVALID_ENUM : GL_INVALID_OPERATION);
}

void glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                            GLsizei height, GLint border, GLsizei imageSize, const void* data) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    const int32_t maxSize = context->limits.maxTextureSize;
    if (width > maxSize || height > maxSize || imageSize < 0 ||
        (border != 0 && context->request.es2OrLater != 0)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (!EnterState(context)) return;
    if (const GLenum error =
            CheckCompressedStore(UnpackStore(context), width, height, 1, false, imageSize)) {
        RecordGLError(context, error);
        return;
    }
    int32_t index = -1;
    int face = 0;
    int32_t depth = 1;
    if (target == GL_TEXTURE_2D) index = 1;
    if (target == GL_PROXY_TEXTURE_2D) index = 13;
    if (IsCubeFace(target)) {
        index = 4;
        face = static_cast<int>(target - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
    }
    if (target == GL_PROXY_TEXTURE_CUBE_MAP) index = 16;
    if (target == GL_TEXTURE_1D_ARRAY) index = 6;
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if ((index == 4 || index == 16) && width != height) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (index == 6) {
        depth = height;
        height = 1;
    }
    if (const GLenum error = CheckFamilyOffered(context, internalformat)) {
        RecordGLError(context, error);
        return;
    }
    if (IsPaletted(internalformat)) {
        DefinePalettedLevels(context, target, level, internalformat, width, height, border,
                             imageSize, data);
        return;
    }
    if ((IsEtc1(internalformat) || IsEtc2(internalformat)) &&
        !DeviceSamplesEtc(context, internalformat)) {
        DecodeEtcAndUpload(context, index, face, level, internalformat, nullptr, width, height,
                           border, imageSize, data);
        return;
    }
    if ((IsRgtc(internalformat) || IsBptc(internalformat)) && border != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    DefineCompressed(context, index, face, level, internalformat, width, height, depth, border,
                     imageSize, data);
}

void glCompressedTexImage3D(GLenum target, GLint level, GLenum internalformat, GLsizei width,
                            GLsizei height, GLsizei depth, GLint border, GLsizei imageSize,
                            const void* data) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (const GLenum error =
            CheckCompressedStore(UnpackStore(context), width, height, depth, true, imageSize)) {
        RecordGLError(context, error);
        return;
    }
    const bool arrayOnly = IsSrgbS3tc(internalformat) || IsEtc1(internalformat) ||
                           IsRgtc(internalformat) || IsEtc2(internalformat);
    if (arrayOnly && target != GL_TEXTURE_2D_ARRAY && target != GL_PROXY_TEXTURE_2D_ARRAY) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if ((arrayOnly || IsBptc(internalformat)) && border != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (!EnterState(context)) return;
    int32_t index = -1;
    if (target == GL_TEXTURE_3D) index = 3;
    if (target == GL_PROXY_TEXTURE_3D) index = 15;
    if (target == GL_TEXTURE_2D_ARRAY) index = 7;
    if (target == GL_PROXY_TEXTURE_2D_ARRAY) index = 18;
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (imageSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const int32_t b = border != 0 ? border : 0;
    if (const GLenum error = ValidateCompressedTexImageArgs(
            context, level, internalformat, SizeInsideBorder(width, b), SizeInsideBorder(height, b),
            SizeInsideBorder(depth, b), border != 0)) {
        RecordGLError(context, error);
        return;
    }
    const SurfaceFormatDescriptor* format = SelectTextureFormat(
        context, internalformat, kClientFormatNone, kClientTypeNone, false, nullptr);
    const uint64_t extent =
        CompressedClientExtent(&UnpackStore(context), format, width, height, depth);
    if (!ResolveCompressedData(context, &data, static_cast<uint64_t>(imageSize), extent, width,
                               height, depth))
        return;
    DefineTextureImage(context, index, 0, level, 0, internalformat, width, height, depth, border,
                       static_cast<uint64_t>(imageSize), kCompressedClient, 0, data);
}

void glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                               GLsizei width, GLsizei height, GLenum format, GLsizei imageSize,
                               const void* data) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (xoffset < 0 || yoffset < 0 || width < 0 || height < 0 || imageSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (!EnterState(context)) return;
    int32_t index = -1;
    int face = 0;
    int32_t z = 0, depth = 1;
    if (target == GL_TEXTURE_2D) index = 1;
    if (IsCubeFace(target)) {
        index = 4;
        face = static_cast<int>(target - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
    }
    if (target == GL_TEXTURE_1D_ARRAY) {
        index = 6;
        z = yoffset;
        depth = height;
        yoffset = 0;
        height = 1;
    }
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (level < 0 || level >= context->limits.maxTextureLevels) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (IsEtc1(format) || IsEtc2(format)) {
        if (const GLenum error = CheckFamilyOffered(context, format)) {
            RecordGLError(context, error);
            return;
        }
        if (!DeviceSamplesEtc(context, format)) {
            // The level holds the decoded texels: the region is checked
            // against it, in whole blocks once an offset is not 0.
            const TextureObject* bound =
                BoundTexture(context, context->glState.textures.activeTextureUnit, index);
            const TextureImage* image =
                bound != nullptr ? GetTextureImage(bound, face, level) : nullptr;
            if (image == nullptr || image->width == 0 ||
                CheckSubImageBounds(image, xoffset, yoffset, width, height, true) != 0 ||
                z + depth > image->layerCount) {
                RecordGLError(context, image == nullptr || image->width == 0 ? GL_INVALID_OPERATION
                                                                             : GL_INVALID_VALUE);
                return;
            }
            if (IsEtc1(format)) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return;
            }
            if ((xoffset != 0 || yoffset != 0) &&
                (xoffset % 4 != 0 || width % 4 != 0 || yoffset % 4 != 0 || height % 4 != 0)) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return;
            }
            const int32_t region[3] = {xoffset, yoffset, z};
            DecodeEtcAndUpload(context, index, face, level, format, region, width, height, 0,
                               imageSize, data);
            return;
        }
    }
    // A cube stored as a 2D array takes the face as the layer of face 0.
    const TextureObject* bound =
        BoundTexture(context, context->glState.textures.activeTextureUnit, index);
    if (index == 4 && bound != nullptr && bound->aliasTargetIndex == 4) {
        z = face;
        face = 0;
    }
    TextureImage* image = CheckCompressedRegion(context, index, face, level, format, xoffset,
                                                yoffset, z, width, height, depth, false);
    if (image == nullptr) return;
    UpdateCompressed(context, index, face, image, xoffset, yoffset, z, width, height, depth,
                     imageSize, data);
}

void glCompressedTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                               GLint zoffset, GLsizei width, GLsizei height, GLsizei depth,
                               GLenum format, GLsizei imageSize, const void* data) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if ((IsSrgbS3tc(format) || IsRgtc(format) || IsBptc(format)) && target != GL_TEXTURE_2D_ARRAY &&
        target != GL_PROXY_TEXTURE_2D_ARRAY) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (!EnterState(context)) return;
    int32_t index = -1;
    if (target == GL_TEXTURE_3D) index = 3;
    if (target == GL_TEXTURE_2D_ARRAY) index = 7;
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (width < 0 || height < 0 || depth < 0 || imageSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    TextureImage* image = CheckCompressedRegion(context, index, 0, level, format, xoffset, yoffset,
                                                zoffset, width, height, depth, true);
    if (image == nullptr) return;
    UpdateCompressed(context, index, 0, image, xoffset, yoffset, zoffset, width, height, depth,
                     imageSize, data);
}

}  // namespace gl
