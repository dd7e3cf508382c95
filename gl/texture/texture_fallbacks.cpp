#include "gl/texture/texture_fallbacks.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/storage/texture_argument_checks.h"
#include "gl/texture/storage/texture_extensions.h"
#include "gl/texture/storage/texture_upload.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_object_operations.h"
#include "os/os_device.h"

namespace {

constexpr int32_t kIndexBuffer = 8;
constexpr int32_t kIndexCube = 4;

// The device's capability bit 0x20 (byte 0 of its feature table): integer
// textures are sampled through the shader's emulation by default.
constexpr size_t kIntegerSamplingFeatureByte = 0;
constexpr unsigned kIntegerSamplingFeatureBit = 5;

// The automatic "ZIV_glslIntTexSample" (-1) becomes 0 where the device
// reports the bit, else 1.
void ResolveIntegerTexSample(const GLContext* context) {
    if (GetIntSetting(Setting::ZIV_glslIntTexSample) != -1) return;
    const OsDevice* device = context->device.device;
    const bool reported = device != nullptr && device->features.Test(kIntegerSamplingFeatureByte,
                                                                     kIntegerSamplingFeatureBit);
    SetIntSetting(Setting::ZIV_glslIntTexSample, reported ? 0 : 1);
}

bool IsMultisampleIndex(int32_t index) {
    return index == 9 || index == 10;
}

// Creates entries 0-11 of `table` from the context's fallback texel; the
// buffer slot holds a 1D texture.
bool CreateFallbackSet(GLContext* context, TextureObject** table, GLenum format, GLenum type) {
    int32_t clientFormat = static_cast<int32_t>(format);
    int32_t clientType = static_cast<int32_t>(type);
    if (MapClientFormatAndType(context, &clientFormat, &clientType, kPixelOpTexImage) != 0) {
        return false;
    }
    bool ok = true;
    for (int32_t index = 0; index < kFallbackTextureCount; ++index) {
        table[index] = CreateFallbackTexture(context, index == kIndexBuffer ? 0 : index,
                                             clientFormat, clientType);
        ok = ok && table[index] != nullptr;
    }
    return ok;
}

}  // namespace

TextureObject* CreateFallbackTexture(GLContext* context, int32_t targetIndex, int32_t clientFormat,
                                     int32_t clientType) {
    if (GetBoolSetting(Setting::ZIV_disableInvalidTextures)) return nullptr;
    TextureObject* texture = CreateTextureObject(kFallbackTextureName, GL_TEXTURE_1D);
    if (texture == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    SetTextureTarget(texture, targetIndex);
    const uint32_t internalFormat = clientFormat == kClientFormatRgba ? GL_RGBA : GL_RGBA8UI;
    // Integer texels are never filtered: the integer fallbacks sample their
    // one texel with nearest filters.
    if (internalFormat == GL_RGBA8UI) {
        texture->samplerState.minFilter = kFilterNearest;
        texture->samplerState.magFilter = kFilterNearest;
    }
    const SurfaceFormatDescriptor* format = SelectTextureFormatWithOverrides(
        context, internalFormat, clientFormat, clientType, texture);
    if (format == nullptr || format == NoFormatDescriptor()) {
        RecordGLError(context, GL_INVALID_ENUM);
        return texture;
    }
    const int faces = targetIndex == kIndexCube ? 6 : 1;
    const int32_t samples = IsMultisampleIndex(targetIndex) ? 4 : 1;
    for (int face = 0; face < faces; ++face) {
        TextureImage* image = EnsureTextureImage(texture, face, 0);
        if (image == nullptr) {
            DeleteTextureObject(context, texture);
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return nullptr;
        }
        image->width = image->height = image->layerCount = 1;
        image->blockWidth = image->blockHeight = 1;
        image->border = 0;
        image->samples = samples;
        image->internalFormat = internalFormat;
        image->format = format;
        image->clientType = -1;
        image->levelsInChain = targetIndex == kIndexBuffer ? 0 : 1;
        image->log2Width = image->log2Height = image->log2Depth = 0;
        image->content = image;
        texture->faces[face].consistentLevels |= 1u;
        if (face == 0) RecordLevelZeroSummary(texture, image);
    }
    texture->format = format;
    if (targetIndex == kIndexBuffer) return texture;
    const uint32_t* texel = context->textureBindings.fallbackTexel;
    for (int face = 0; face < faces; ++face) {
        UploadTexImage(context, texture, face, -1, 0, 1, 1, 1, 0, clientFormat, clientType,
                       IsMultisampleIndex(targetIndex) ? nullptr : texel);
    }
    return texture;
}

bool InitTextureState(GLContext* context) {
    if (!InitTextureBindings(context)) return false;
    TextureBindings& b = context->textureBindings;
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(b.fallbackTexel, black, sizeof(black));
    bool ok = CreateFallbackSet(context, b.fallbacks, GL_RGBA, GL_FLOAT);
    if (HasTextureExtension(context, kExtTextureInteger)) {
        const uint32_t integerBlack[4] = {0, 0, 0, 1};
        std::memcpy(b.fallbackTexel, integerBlack, sizeof(integerBlack));
        ok = CreateFallbackSet(context, b.integerFallbacks, GL_RGBA_INTEGER, GL_UNSIGNED_INT) && ok;
    }
    ResolveIntegerTexSample(context);
    return ok || GetBoolSetting(Setting::ZIV_disableInvalidTextures);
}

TextureObject* FallbackTextureFor(GLContext* context, int32_t targetIndex,
                                  const TextureObject* incomplete) {
    if (targetIndex < 0 || targetIndex >= kFallbackTextureCount) return nullptr;
    TextureBindings& b = context->textureBindings;
    const TextureImage* base = incomplete != nullptr ? TextureBaseImage(incomplete) : nullptr;
    const SurfaceFormatDescriptor* format =
        base != nullptr && base->format != nullptr ? base->format : nullptr;
    const bool integer = format != nullptr && (format->componentType == GL_INT ||
                                               format->componentType == GL_UNSIGNED_INT);
    if (integer && b.integerFallbacks[targetIndex] != nullptr)
        return b.integerFallbacks[targetIndex];
    return b.fallbacks[targetIndex];
}

void ReleaseFallbackTextures(GLContext* context) {
    TextureBindings& b = context->textureBindings;
    for (TextureObject** table : {b.fallbacks, b.integerFallbacks}) {
        for (int i = 0; i < kFallbackTextureCount; ++i) {
            DeleteTextureObject(context, table[i]);
            table[i] = nullptr;
        }
    }
}
