// Static descriptions of the texture storage formats.
#pragma once

#include <cstdint>

struct TextureFormatRecord {
    uint32_t baseFormat;     // GL base format
    uint32_t componentType;  // GL_UNSIGNED_NORMALIZED, GL_FLOAT, ...
    uint8_t redBits, greenBits, blueBits, alphaBits;
    uint8_t luminanceBits, depthBits, stencilBits;
    uint32_t bitsPerPixel;
    uint32_t id;
};

// The storage formats, named by layout.
enum TextureFormatId : uint32_t {
    kFormatRgb565 = 1,
    kFormatBgr8,
    kFormatRgb8,
    kFormatBgra8,
    kFormatRgba8,
    kFormatR8,
    kFormatRg8,
    kFormatL8,
    kFormatRgba16F,
    kFormatRgba32F,
    kFormatR11G11B10F,
    kFormatDepth24,
    kFormatDepth32F,
    kFormatStencil8,
};

// The record of no format: every field 0 (id 0).
const TextureFormatRecord* EmptyTextureFormatRecord();

// The record of a format, or null for an unknown id.
const TextureFormatRecord* GetTextureFormatRecord(TextureFormatId id);
