#include "gl/texture/texture_storage.h"

#include <cstring>

#include "gl/core/gl_context.h"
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

void* MapTextureStorage(GLContext* context, TextureObject* texture, uint32_t flags) {
    TextureStorage* storage = GetTextureStorage(texture);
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
    TextureStorage* storage = GetTextureStorage(texture);
    if (storage == nullptr || storage->buffer == nullptr) return;
    OsDevice::UnmapBuffer(storage->buffer->device, storage->buffer);
}

void DestroyTextureStorage(OsDevice* device, TextureStorage* storage) {
    if (storage == nullptr) return;
    for (auto& face : storage->layouts) {
        for (ImageLayoutRecord*& layout : face) {
            FreeImageLayoutRecord(layout);
            layout = nullptr;
        }
    }
    if (storage->buffer != nullptr) OsDevice::ReleaseBuffer(device, storage->buffer);
    FreeMemory(storage);
}

namespace {

bool UsesMipmaps(GLenum minFilter) {
    return minFilter != GL_NEAREST && minFilter != GL_LINEAR;
}

// The last level of a full chain from the base image.
int LastChainLevel(const TextureObject* texture, const TextureImage* base) {
    int32_t size = base->width > base->height ? base->width : base->height;
    int last = texture->baseLevel;
    while (size > 1 && last < kTextureMaxLevels - 1) {
        size >>= 1;
        ++last;
    }
    if (last > texture->maxLevel) last = texture->maxLevel;
    return last;
}

bool FaceBaseMatches(const TextureImage* image, const TextureImage* base) {
    return image != nullptr && image->width == base->width && image->height == base->height &&
           image->internalFormat == base->internalFormat;
}

}  // namespace

bool CheckTextureCompleteness(GLContext* context, const TextureObject* texture,
                              const TextureSamplingState& sampling, uint32_t* levelMask) {
    *levelMask = 0;
    if (texture->baseLevel < 0 || texture->baseLevel >= kTextureMaxLevels ||
        texture->baseLevel > texture->maxLevel) {
        return false;
    }
    const TextureImage* base = GetTextureImage(texture, 0, texture->baseLevel);
    if (base == nullptr || base->width <= 0 || base->height <= 0 || base->format == nullptr) {
        return false;
    }
    const int faces = texture->kind == GL_TEXTURE_CUBE_MAP ? kTextureMaxFaces : 1;
    for (int face = 1; face < faces; ++face) {
        if (base->width != base->height ||
            !FaceBaseMatches(GetTextureImage(texture, face, texture->baseLevel), base)) {
            return false;
        }
    }
    const int last = UsesMipmaps(sampling.minFilter) && !texture->immutable
                         ? LastChainLevel(texture, base)
                         : texture->baseLevel;
    for (int face = 0; face < faces; ++face) {
        if (!CheckTextureLevelConsistency(context, texture, last, texture->kind, face)) {
            return false;
        }
    }
    for (int level = texture->baseLevel; level <= last; ++level) *levelMask |= 1u << level;
    if (texture->immutable && UsesMipmaps(sampling.minFilter)) {
        // Immutable storage holds every level of its chain.
        for (int level = texture->baseLevel; level <= LastChainLevel(texture, base); ++level) {
            *levelMask |= 1u << level;
        }
    }
    return true;
}

bool ExportTextureForSharing(GLContext* context, const TextureObject* texture,
                             TextureSharingRecord* record) {
    const TextureStorage* storage = GetTextureStorage(texture);
    if (storage == nullptr || storage->buffer == nullptr) return false;
    uint32_t name = 0;
    if (!OsDevice::GetBufferGlobalName(context->device.device, storage->buffer, &name)) {
        return false;
    }
    const TextureImage* base = GetTextureImage(texture, 0, texture->baseLevel);
    record->globalName = name;
    record->buffer = storage->buffer;
    record->layout = storage->buffer->layout;
    record->imageLayout = texture->baseLevel >= 0 && texture->baseLevel < kTextureMaxLevels
                              ? storage->layouts[0][texture->baseLevel]
                              : nullptr;
    record->width = storage->width;
    record->height = storage->height;
    record->internalFormat = base != nullptr ? base->internalFormat : 0;
    return true;
}
