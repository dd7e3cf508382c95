#include "gl/texture/texture_format_records.h"

#include <iterator>

#include "gl/texture/surface_format_descriptors.h"

namespace {
// Storage-format rows in TextureFormatId order, starting at kFormatRgb565:
// RGB565, BGRX8, RGBX8, BGRA8, RGBA8, R8, RG8, L8, RGBA16F, RGBA32F,
// R11G11B10F, depth 24, depth 32F, stencil 8.
constexpr int kRows[] = {129, 141, 139, 142, 140, 136, 137, 123, 70, 75, 66, 150, 152, 148};
}  // namespace

const SurfaceFormatDescriptor* EmptyTextureFormatRecord() {
    return NoFormatDescriptor();
}

const SurfaceFormatDescriptor* GetTextureFormatRecord(TextureFormatId id) {
    const uint32_t index = static_cast<uint32_t>(id) - kFormatRgb565;
    if (index >= std::size(kRows)) return nullptr;
    return StorageFormatRow(kRows[index]);
}

uint32_t TextureFormatIdOf(const SurfaceFormatDescriptor* record) {
    for (uint32_t i = 0; i < std::size(kRows); ++i) {
        if (record == StorageFormatRow(kRows[i])) return kFormatRgb565 + i;
    }
    return 0;
}
