// A texture image record described directly, for tests that need a level
// of a given size and format without running the definition entry points:
// the size, the storage format found for the internal format, the samples
// and the chain length, with the texture's stamp renewed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "gl/texture/state_stamp.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "os/allocation.h"

// False without memory or outside the level range.
inline bool DefineTextureImage(TextureObject* texture, int face, int level, int32_t width,
                               int32_t height, int32_t layers, uint32_t internalFormat,
                               int32_t samples) {
    if (face < 0 || face >= kTextureMaxFaces || level < 0 || level >= kTextureMaxLevels) {
        return false;
    }
    TextureImage*& image = texture->images[face][level];
    if (image == nullptr) {
        image = static_cast<TextureImage*>(AllocateMemoryNoThrow(sizeof(TextureImage), kNoThrow));
        if (image == nullptr) return false;
        std::memset(static_cast<void*>(image), 0, sizeof(TextureImage));
    }
    image->width = width;
    image->height = height;
    image->layerCount = layers > 0 ? layers : 1;
    image->internalFormat = internalFormat;
    image->format = FindSurfaceFormatDescriptor(internalFormat);
    image->samples = samples > 0 ? samples : 1;
    image->content = image;  // defined
    image->level = level;
    image->blockWidth = width;
    image->blockHeight = height;
    image->levelsInChain = 0;
    const int32_t t = texture->targetIndex;
    const bool layered = t == 6 || t == 7 || t == 10 || t == 11;
    for (int32_t size = std::max({width, height, layered ? 1 : image->layerCount}); size > 0;
         size >>= 1) {
        ++image->levelsInChain;
    }
    if (face == 0 && level == 0) {
        texture->layerCount = image->layerCount;
        texture->samples = image->samples;
    }
    for (TextureFace& each : texture->faces) each.consistentLevels = 0;
    texture->stamp = NextStateStamp();
    ResetTextureCompleteness(texture);
    return true;
}
