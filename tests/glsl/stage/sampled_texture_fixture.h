// Textures a stage or program texture check can bind on a simulated
// device: 2D images of a chain of levels and a buffer object as their
// storage, which the hardware surface state is built from.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "gl/core/gl_context.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"
#include "tests/support/texture_image_records.h"

// Gives a texture a buffer object of width x height with `levels` levels
// as its storage.
inline void AttachTextureStorage(GLContext* context, TextureObject* texture, int32_t width,
                                 int32_t height, int levels) {
    SurfaceLayoutParams params{};
    params.resourceType = 2;
    params.format = 8;
    params.flagsA = SurfaceFlag(17);
    params.flagsB = SurfaceFlag(14);
    params.sampleCount = 1;
    params.width = width;
    params.height = height;
    params.depth = 1;
    params.arraySize = 1;
    params.highestMipLevel = levels - 1;
    int status = 0;
    auto* storage = new TextureSurface{};
    storage->buffer = OsDevice::AllocateBuffer(context->device.device, &params, "texture", &status);
    ASSERT_NE(storage->buffer, nullptr);
    texture->storage = storage;
}

// Releases what AttachTextureStorage gave the texture.
inline void DetachTextureStorage(TextureObject* texture) {
    TextureSurface* storage = GetTextureStorage(texture);
    if (storage == nullptr) return;
    OsDevice::ReleaseBuffer(storage->buffer->device, storage->buffer);
    delete storage;
    texture->storage = nullptr;
}

// Defines levels 0 to levels - 1 of face 0 from width x height, halving.
inline void DefineTextureLevels(TextureObject* texture, int32_t width, int32_t height, int levels,
                                GLenum internalFormat) {
    for (int l = 0; l < levels; ++l) {
        ASSERT_TRUE(DefineTextureImage(texture, 0, l, std::max(width >> l, 1),
                                       std::max(height >> l, 1), 1, internalFormat, 1));
    }
}
