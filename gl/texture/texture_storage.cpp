#include "gl/texture/texture_storage.h"

#include <cstring>

#include "gl/core/buffer_object.h"
#include "gl/core/buffer_store.h"
#include "gl/core/gl_context.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object_operations.h"
#include "os/allocation.h"
#include "os/os_buffer.h"
#include "os/os_device.h"

int ImageEntryArray::Resize(ImageLayoutRecord* record, uint32_t count) {
    if (record->entries == nullptr) {
        record->entries = &record->inlineEntry;
        record->capacity = 1;
    }
    if (count > record->capacity) {
        auto* grown = static_cast<ImageLayoutEntry*>(
            AllocateArrayNoThrow(sizeof(ImageLayoutEntry) * count, kNoThrow));
        if (grown == nullptr) return 0;
        std::memset(static_cast<void*>(grown), 0, sizeof(ImageLayoutEntry) * count);
        std::memcpy(grown, record->entries, sizeof(ImageLayoutEntry) * record->count);
        if (record->entries != &record->inlineEntry) FreeArray(record->entries);
        record->entries = grown;
        record->capacity = count;
    }
    for (uint32_t i = record->count; i < count; ++i) record->entries[i] = ImageLayoutEntry{};
    record->count = count;
    return 1;
}

ImageLayoutRecord* CreateImageLayoutRecord() {
    auto* record =
        static_cast<ImageLayoutRecord*>(AllocateMemoryNoThrow(sizeof(ImageLayoutRecord), kNoThrow));
    if (record == nullptr) return nullptr;
    std::memset(static_cast<void*>(record), 0, sizeof(ImageLayoutRecord));
    record->entries = &record->inlineEntry;
    record->capacity = 1;
    return record;
}

ImageLayoutRecord* CopyImageLayoutRecord(const ImageLayoutRecord* source) {
    if (source == nullptr) return nullptr;
    ImageLayoutRecord* copy = CreateImageLayoutRecord();
    if (copy == nullptr) return nullptr;
    if (!ImageEntryArray::Resize(copy, source->count)) {
        FreeImageLayoutRecord(copy);
        return nullptr;
    }
    if (source->count != 0) {
        std::memcpy(copy->entries, source->entries, sizeof(ImageLayoutEntry) * source->count);
    }
    copy->size = source->size;
    std::memcpy(copy->reserved, source->reserved, sizeof(copy->reserved));
    return copy;
}

void FreeImageLayoutRecord(ImageLayoutRecord* record) {
    if (record == nullptr) return;
    if (record->entries != nullptr && record->entries != &record->inlineEntry) {
        FreeArray(record->entries);
    }
    FreeMemory(record);
}

void TextureSurface::Release(GpuResourceContext*) {
    if (IsEmpty()) return;
    OsDevice::FreeBuffer(buffer->device, nullptr, buffer);
    buffer = nullptr;
}

void* MapTextureStorage(GLContext* context, TextureObject* texture, uint32_t flags) {
    TextureSurface* storage = GetTextureStorage(texture);
    if (storage == nullptr || storage->buffer == nullptr) return nullptr;
    void* cpu = nullptr;
    uint32_t pitch = 0;
    CommandBuffer* commands = context != nullptr ? context->device.commandBuffer : nullptr;
    if (OsDevice::MapBuffer(storage->buffer->device, storage->buffer, flags, &cpu, &pitch,
                            commands) != 0) {
        return nullptr;
    }
    return cpu;
}

void UnmapTextureStorage(TextureObject* texture) {
    TextureSurface* storage = GetTextureStorage(texture);
    if (storage == nullptr || storage->buffer == nullptr) return;
    OsDevice::UnmapBuffer(storage->buffer->device, storage->buffer);
}

void DestroyTextureStorage(OsDevice* device, TextureSurface* storage) {
    if (storage == nullptr) return;
    for (auto& face : storage->layouts) {
        for (ImageLayoutRecord*& layout : face) {
            FreeImageLayoutRecord(layout);
            layout = nullptr;
        }
    }
    if (storage->buffer != nullptr) OsDevice::ReleaseBuffer(device, storage->buffer);
    storage->buffer = nullptr;
    delete storage;
}

namespace {

bool UsesMipmaps(GLenum minFilter) {
    return minFilter != GL_NEAREST && minFilter != GL_LINEAR;
}

int32_t Halved(int32_t value, int times) {
    const int32_t v = times >= 31 ? 0 : value >> times;
    return v > 0 ? v : 1;
}

bool IsArrayIndex(int32_t index) {
    return index == 6 || index == 7 || index == 10 || index == 11;
}

}  // namespace

bool LevelMatchesBase(const GLContext* context, const TextureObject* texture,
                      const TextureImage* baseImage, int face, int level) {
    const TextureImage* image = GetTextureImage(texture, face, level);
    const int i = level - texture->baseLevel;
    const int32_t depth = IsArrayIndex(texture->targetIndex) ? baseImage->layerCount
                                                             : Halved(baseImage->layerCount, i);
    const bool es = context != nullptr && context->request.es != 0;
    return image != nullptr && image->width == Halved(baseImage->width, i) &&
           image->height == Halved(baseImage->height, i) && image->layerCount == depth &&
           image->internalFormat == baseImage->internalFormat &&
           (!es || image->clientType == baseImage->clientType);
}

bool CheckTextureCompleteness(GLContext* context, TextureObject* texture,
                              const TextureSamplingState& sampling, uint32_t* levelMask) {
    if (texture->immutable) return true;
    if (texture->targetIndex == 8) {
        if (texture->textureBuffer == nullptr) return false;
        CheckBufferTextureStore(context, texture);
        return true;
    }
    *levelMask = 0;
    const int base = texture->baseLevel;
    if (base < 0 || base >= kTextureMaxLevels) return false;
    const bool mipmapped = UsesMipmaps(sampling.minFilter);
    int last = mipmapped ? texture->maxLevel : base;
    if (last < base) return false;
    const TextureImage* baseImage = GetTextureImage(texture, 0, base);
    const int32_t chain = baseImage != nullptr ? baseImage->levelsInChain : 0;
    if (chain <= 0 || baseImage->format == nullptr) return false;
    if (texture->targetIndex == 2 && mipmapped) return false;
    if (base + chain - 1 < last) last = base + chain - 1;
    if (last >= kTextureMaxLevels) last = kTextureMaxLevels - 1;
    texture->lastLevel = last;
    uint32_t mask = 0;
    for (int level = base; level <= last; ++level) mask |= 1u << level;
    *levelMask = mask;
    if (mask == 0) return false;
    const int faces = TextureFaceCount(texture);
    bool cached = true;
    for (int face = 0; face < faces; ++face) {
        if ((texture->faces[face].consistentLevels & mask) != mask) cached = false;
    }
    if (cached) return true;
    if (texture->targetIndex != 2) {
        for (int face = 0; face < faces; ++face) {
            for (int level = base; level <= (mipmapped ? last : base); ++level) {
                if (!LevelMatchesBase(context, texture, baseImage, face, level)) {
                    *levelMask = 0;
                    return false;
                }
            }
        }
    }
    for (int face = 0; face < faces; ++face) {
        texture->faces[face].consistentLevels = mipmapped ? mask : 1u << base;
    }
    RecordLevelZeroSummary(texture, baseImage);
    return true;
}

namespace {

// What a buffer texture puts in the record: its buffer store's OS buffer,
// global name and size, and where its texels lie in it.
bool ExportBufferTexture(GLContext* context, const TextureObject* texture,
                         TextureSharingRecord* record) {
    BufferObject* buffer = texture->textureBuffer;
    SharedStoreHandle handle{};
    if (buffer == nullptr || !BufferStore::ExportSharedHandle(context, &buffer->store, &handle)) {
        return false;
    }
    const UploadBuffer* upload = buffer->store.uploadBuffer;
    record->globalName = handle.globalName;
    record->buffer =
        upload != nullptr && upload->resource != nullptr ? upload->resource->buffer : nullptr;
    record->layout = record->buffer != nullptr ? record->buffer->layout : nullptr;
    record->size = handle.bufferSize;
    record->bufferOffset = uint64_t{handle.offset} + texture->bufferByteOffset;
    record->texelCount = texture->bufferElementCount;
    return true;
}

}  // namespace

bool ExportTextureForSharing(GLContext* context, const TextureObject* texture,
                             TextureSharingRecord* record) {
    const TextureImage* base = GetTextureImage(texture, 0, texture->baseLevel);
    if (texture->kind == GL_TEXTURE_BUFFER) {
        if (!ExportBufferTexture(context, texture, record)) return false;
    } else {
        const TextureSurface* storage = GetTextureStorage(texture);
        if (storage == nullptr || storage->buffer == nullptr) return false;
        uint32_t name = 0;
        if (!OsDevice::GetBufferGlobalName(context->device.device, storage->buffer, &name)) {
            return false;
        }
        record->globalName = name;
        record->buffer = storage->buffer;
        record->layout = storage->buffer->layout;
        record->imageLayout = texture->baseLevel >= 0 && texture->baseLevel < kTextureMaxLevels
                                  ? storage->layouts[0][texture->baseLevel]
                                  : nullptr;
        record->width = storage->width;
        record->height = storage->height;
        record->size = OsBuffer::GetSize(storage->buffer);
    }
    record->internalFormat = base != nullptr ? base->internalFormat : 0;
    const uint64_t submitted = context->device.batch.submittedStamp;
    record->busy = record->buffer != nullptr && (submitted < record->buffer->firstBatchStamp ||
                                                 submitted < record->buffer->secondBatchStamp)
                       ? 1
                       : 0;
    const SurfaceFormatDescriptor* format = base != nullptr ? base->format : nullptr;
    record->baseFormat = format != nullptr ? format->baseFormat : 0;
    record->baseInternalFormat = texture->baseInternalFormat;
    record->hwFormat = texture->planarKind != 0 ? 216 : format != nullptr ? format->hwFormat : 0;
    record->samples = texture->baseSamples;
    record->border = base != nullptr ? base->border : 0;
    record->aliased = texture->aliasTargetIndex != -1 ? 1 : 0;
    record->targetIndex = record->aliased != 0 ? texture->targetIndex : 0;
    return true;
}
