#include "gl/pixel/color_table_transfer.h"

#include <cstring>

#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/pixel/client_image.h"
#include "gl/pixel/convert/pipeline_builders.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/paths/pixel_operation.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "os/allocation.h"

namespace {

uint32_t PaletteToken(const TextureObject* texture) {
    return SurfaceFormatToken(texture->colorTableFormat);
}

// Bytes of one palette entry; 0 when the palette's format has no layout.
uint32_t EntryBytes(const TextureObject* texture) {
    const uint32_t token = PaletteToken(texture);
    return token == kNoToken ? 0 : TokenLayoutTable[token].bytesPerPixel;
}

void ResetToDefaultPalette(TextureObject* texture) {
    FreeMemory(texture->palette);
    texture->palette = nullptr;
    texture->paletteAllocated = 0;
    texture->colorTableWidth = 1;
    texture->colorTableInternalFormat = GL_RGBA;
    texture->colorTableFormat = FindSurfaceFormatDescriptor(GL_RGBA8);
}

// Zeroed storage for the whole palette; false (GL_OUT_OF_MEMORY recorded)
// when it cannot be had.
bool AllocatePalette(GLContext* context, TextureObject* texture, int32_t entries) {
    const size_t size = static_cast<size_t>(entries > 0 ? entries : 0) * EntryBytes(texture);
    void* storage = AllocateMemoryNoThrow(size > 0 ? size : 1, kNoThrow);
    if (storage == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return false;
    }
    std::memset(storage, 0, size > 0 ? size : 1);
    FreeMemory(texture->palette);
    texture->palette = storage;
    texture->paletteAllocated = 1;
    return true;
}

// The palette entries [start, start + count) as a one-row image.
PixelImageDescriptor PaletteImage(TextureObject* texture, int32_t start, int32_t count) {
    const uint32_t bytes = EntryBytes(texture);
    PixelImageDescriptor image{};
    image.formatToken = PaletteToken(texture);
    image.width = count;
    image.height = 1;
    image.pixelStep = static_cast<int32_t>(bytes);
    image.rowStride = static_cast<int32_t>(bytes * static_cast<uint32_t>(texture->colorTableWidth));
    image.pixels = static_cast<uint8_t*>(texture->palette) + static_cast<size_t>(start) * bytes;
    return image;
}

// Runs the chain the builder just made, turning a scratch failure into the
// GL error.
void RunPipeline(GLContext* context, const PixelImageDescriptor& source,
                 const PixelImageDescriptor& destination) {
    PixelContext& pixel = context->pixelStore;
    pixel.pendingError = 0;
    RunCurrentChain(&pixel, &source, &destination, 0);
    if (pixel.pendingError != 0) RecordGLError(context, pixel.pendingError);
    pixel.pendingError = 0;
}

void ConvertIntoPalette(GLContext* context, TextureObject* texture, int32_t start, int32_t count,
                        int32_t formatIndex, int32_t typeIndex, const void* data) {
    if (count <= 0 || EntryBytes(texture) == 0) return;
    PixelContext& pixel = context->pixelStore;
    const bool setStore = pixel.current == nullptr;
    if (setStore) pixel.current = &pixel.unpack;
    PixelImageDescriptor client{};
    if (!DescribeClientPixelImage(context, &client, count, 1, static_cast<uint32_t>(typeIndex),
                                  static_cast<uint32_t>(formatIndex), pixel.current, data)) {
        RecordGLError(context, GL_INVALID_VALUE);
    } else {
        const PixelImageDescriptor palette = PaletteImage(texture, start, count);
        BuildUnpackPipeline(&pixel, &client, &palette);
        RunPipeline(context, client, palette);
    }
    if (setStore) pixel.current = nullptr;
}

}  // namespace

void StorePalette(GLContext* context, TextureObject* texture, int32_t width, int32_t formatIndex,
                  int32_t typeIndex, const void* data) {
    if (texture->paletteAllocated != 0) {
        FreeMemory(texture->palette);
        texture->palette = nullptr;
        texture->paletteAllocated = 0;
    }
    if (!AllocatePalette(context, texture, width)) {
        ResetToDefaultPalette(texture);
        return;
    }
    texture->colorTableWidth = width;
    // Without data the entries stay zero.
    if (data != nullptr)
        ConvertIntoPalette(context, texture, 0, width, formatIndex, typeIndex, data);
}

void StorePaletteRange(GLContext* context, TextureObject* texture, int32_t start, int32_t count,
                       int32_t formatIndex, int32_t typeIndex, const void* data) {
    if (data == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (texture->paletteAllocated == 0 &&
        !AllocatePalette(context, texture, texture->colorTableWidth))
        return;
    ConvertIntoPalette(context, texture, start, count, formatIndex, typeIndex, data);
}

void ReadPalette(GLContext* context, TextureObject* texture, int32_t formatIndex, int32_t typeIndex,
                 void* destination) {
    const int32_t count = texture->colorTableWidth;
    if (count <= 0 || texture->palette == nullptr || EntryBytes(texture) == 0) return;
    PixelContext& pixel = context->pixelStore;
    PixelImageDescriptor client{};
    if (!DescribeClientPixelImage(context, &client, count, 1, static_cast<uint32_t>(typeIndex),
                                  static_cast<uint32_t>(formatIndex), pixel.current, destination)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const PixelImageDescriptor palette = PaletteImage(texture, 0, count);
    BuildPackPipeline(&pixel, &palette, &client, pixel.transfer.transferFlags, false);
    RunPipeline(context, palette, client);
}
