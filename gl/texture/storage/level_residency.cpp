#include "gl/texture/storage/level_residency.h"

#include <cstring>
#include <limits>

#include "gl/pixel/format_tokens.h"
#include "gl/texture/surface_format_descriptors.h"
#include "os/allocation.h"

namespace {

// The raw allocation sits in the 8 bytes before the aligned address.
constexpr size_t kSystemLevelSlack = 15;

TextureFace& FaceOf(TextureObject* texture, int face) {
    return texture->faces[face];
}

bool ValidLevel(int face, int level) {
    return face >= 0 && face < kTextureMaxFaces && level >= 0 && level < kTextureMaxLevels;
}

}  // namespace

uint32_t StorageTexelBytes(const SurfaceFormatDescriptor* format) {
    if (format == nullptr || format->formatToken < 0 || format->formatToken >= kFormatTokenCount) {
        return 0;
    }
    return TokenLayoutTable[format->formatToken].bytesPerPixel;
}

namespace {

int32_t CompressedBlockSide(int32_t side) {
    return side > 1 ? side : 1;
}

}  // namespace

int32_t StorageRowStride(const TextureImage* image) {
    const int64_t pitch = image->currentImage->rowPitch;
    const SurfaceFormatDescriptor* format = image->format;
    if (format == nullptr || format->compressedFormat == 0) return static_cast<int32_t>(pitch);
    return static_cast<int32_t>(pitch / CompressedBlockSide(format->compressedBlockHeight));
}

uint64_t StorageTexelOffset(const TextureImage* image, int32_t x, int32_t y) {
    const SurfaceFormatDescriptor* format = image->format;
    uint64_t column = x > 0 ? static_cast<uint64_t>(x) : 0;
    uint64_t row = y > 0 ? static_cast<uint64_t>(y) : 0;
    if (format != nullptr && format->compressedFormat != 0) {
        column /= static_cast<uint64_t>(CompressedBlockSide(format->compressedBlockWidth));
        row /= static_cast<uint64_t>(CompressedBlockSide(format->compressedBlockHeight));
    }
    return column * StorageTexelBytes(format) + row * image->currentImage->rowPitch;
}

bool ResizeSliceTable(ImageStorageDescriptor* descriptor, uint32_t count) {
    if (descriptor->slices != nullptr && descriptor->slices != &descriptor->inlineSlice &&
        descriptor->sliceCount > 1) {
        FreeArray(descriptor->slices);
    }
    descriptor->slices = &descriptor->inlineSlice;
    descriptor->inlineSlice = SliceEntry{};
    if (count > 1) {
        if (count > std::numeric_limits<size_t>::max() / sizeof(SliceEntry)) {
            descriptor->sliceCount = 0;
            return false;
        }
        auto* table = static_cast<SliceEntry*>(
            AllocateArrayNoThrow(sizeof(SliceEntry) * static_cast<size_t>(count), kNoThrow));
        if (table == nullptr) {
            descriptor->sliceCount = 0;
            return false;
        }
        std::memset(static_cast<void*>(table), 0, sizeof(SliceEntry) * count);
        descriptor->slices = table;
    }
    descriptor->sliceCount = count;
    return true;
}

void ResetSliceTable(ImageStorageDescriptor* descriptor) {
    ResizeSliceTable(descriptor, 0);
}

bool SystemLevelLayout(const TextureImage* image, uint32_t* rowPitch, uint32_t* sliceStride,
                       size_t* bytes) {
    const uint64_t texel = StorageTexelBytes(image->format);
    const uint64_t width = image->blockWidth > 0 ? static_cast<uint64_t>(image->blockWidth) : 0;
    const uint64_t rows = image->blockHeight > 0 ? static_cast<uint64_t>(image->blockHeight) : 0;
    const uint64_t slices = image->layerCount > 1 ? static_cast<uint64_t>(image->layerCount) : 1;
    const uint64_t pitch = (texel * width + 3) & ~uint64_t{3};
    if (pitch > std::numeric_limits<uint32_t>::max()) return false;
    const uint64_t slice = pitch * rows;  // both below 2^32: no overflow
    if (slice > std::numeric_limits<uint32_t>::max()) return false;
    if (slices != 0 && slice > (std::numeric_limits<size_t>::max() - kSystemLevelSlack) / slices) {
        return false;
    }
    *rowPitch = static_cast<uint32_t>(pitch);
    *sliceStride = slices > 1 ? static_cast<uint32_t>(slice) : 0;
    *bytes = static_cast<size_t>(slice * slices);
    return true;
}

bool SystemCopyFitsRecord(const TextureImage* image) {
    const ImageStorageDescriptor& copy = image->systemImage;
    uint32_t pitch = 0, stride = 0;
    size_t bytes = 0;
    const uint32_t slices = image->layerCount > 1 ? static_cast<uint32_t>(image->layerCount) : 1;
    return copy.address != 0 && SystemLevelLayout(image, &pitch, &stride, &bytes) &&
           pitch == copy.rowPitch && stride == copy.sliceStride && copy.sliceCount == slices;
}

uint8_t* AllocateSystemLevel(GLContext*, TextureObject* texture, int face, TextureImage* image) {
    ImageStorageDescriptor& d = image->systemImage;
    FreeSystemLevel(image);
    uint32_t pitch = 0;
    uint32_t stride = 0;
    size_t bytes = 0;
    if (!SystemLevelLayout(image, &pitch, &stride, &bytes)) return nullptr;
    const uint32_t slices = image->layerCount > 1 ? static_cast<uint32_t>(image->layerCount) : 1;
    if (!ResizeSliceTable(&d, slices)) return nullptr;
    auto* raw =
        static_cast<uint8_t*>(AllocateArrayNoThrow(bytes + kSystemLevelSlack + 8, kNoThrow));
    if (raw == nullptr) {
        ResetSliceTable(&d);
        return nullptr;
    }
    const uintptr_t aligned =
        (reinterpret_cast<uintptr_t>(raw) + kSystemLevelSlack + 8) & ~uintptr_t{7};
    std::memcpy(reinterpret_cast<void*>(aligned - 8), &raw, sizeof(raw));
    d.address = aligned;
    d.rowPitch = pitch;
    d.sliceStride = stride;
    for (uint32_t k = 0; k < slices; ++k) d.slices[k].offset = k * stride;
    if (ValidLevel(face, image->level)) FaceOf(texture, face).systemLevels |= 1u << image->level;
    return reinterpret_cast<uint8_t*>(aligned);
}

uint64_t AllocateTextureLevelStorage(GLContext* context, TextureObject* texture, int face,
                                     int level) {
    TextureImage* image = GetTextureImage(texture, face, level);
    if (image == nullptr) return 0;
    uint8_t* address = AllocateSystemLevel(context, texture, face, image);
    if (address == nullptr) return 0;
    image->currentImage = &image->systemImage;
    return reinterpret_cast<uintptr_t>(address);
}

void FreeSystemLevel(TextureImage* image) {
    ImageStorageDescriptor& d = image->systemImage;
    if (d.address != 0) {
        uint8_t* raw = nullptr;
        std::memcpy(&raw, reinterpret_cast<const void*>(d.address - 8), sizeof(raw));
        FreeArray(raw);
    }
    ResetSliceTable(&d);
    d = ImageStorageDescriptor{};
    d.slices = &d.inlineSlice;
    if (image->currentImage == &image->systemImage) image->currentImage = nullptr;
}

void ReleaseLevelImage(GLContext* context, TextureObject* texture, int face, int level) {
    if (!ValidLevel(face, level)) return;
    ReleaseLevelGpuImage(context, texture, face, level);
    TextureImage* image = GetTextureImage(texture, face, level);
    FaceOf(texture, face).systemLevels &= ~(1u << level);
    if (image == nullptr) return;
    FreeSystemLevel(image);
    image->currentImage = nullptr;
}

void ReleaseAllLevelImages(GLContext* context, TextureObject* texture) {
    for (int face = 0; face < kTextureMaxFaces; ++face) {
        const TextureFace& f = texture->faces[face];
        for (int level = 0; level < kTextureMaxLevels; ++level) {
            if (((f.gpuLevels | f.systemLevels) >> level & 1u) != 0) {
                ReleaseLevelImage(context, texture, face, level);
            }
        }
    }
}

void CopyLevelImage(const TextureImage* image, const ImageStorageDescriptor* destination,
                    const ImageStorageDescriptor* source) {
    const uint32_t slices = source->sliceCount > 0 ? source->sliceCount : 1;
    const uint32_t pitch =
        destination->rowPitch < source->rowPitch ? destination->rowPitch : source->rowPitch;
    const size_t rows = image->blockHeight > 0 ? static_cast<size_t>(image->blockHeight) : 0;
    for (uint32_t s = 0;
         s < slices && s < (destination->sliceCount > 0 ? destination->sliceCount : 1); ++s) {
        auto* to = reinterpret_cast<uint8_t*>(destination->address + destination->slices[s].offset);
        const auto* from =
            reinterpret_cast<const uint8_t*>(source->address + source->slices[s].offset);
        if (destination->rowPitch == source->rowPitch &&
            (reinterpret_cast<uintptr_t>(to) & 15) == 0 &&
            (reinterpret_cast<uintptr_t>(from) & 15) == 0) {
            std::memcpy(to, from, pitch * rows);
            continue;
        }
        for (size_t r = 0; r < rows; ++r) {
            std::memcpy(to + r * destination->rowPitch, from + r * source->rowPitch, pitch);
        }
    }
}

uint8_t* CurrentSliceAddress(const TextureImage* image, int32_t slice) {
    const ImageStorageDescriptor* d = image->currentImage;
    if (d == nullptr || d->address == 0) return nullptr;
    const uint32_t count = d->sliceCount > 0 ? d->sliceCount : 1;
    if (slice < 0 || static_cast<uint32_t>(slice) >= count) return nullptr;
    return reinterpret_cast<uint8_t*>(d->address + d->slices[slice].offset);
}
