// The storage formats of window-system buffers, named by layout: rows of the
// storage-format table.
#pragma once

#include <cstdint>

struct SurfaceFormatDescriptor;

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

// The record of no format: the undefined-image row.
const SurfaceFormatDescriptor* EmptyTextureFormatRecord();

// The row of a layout, or null for an unknown id.
const SurfaceFormatDescriptor* GetTextureFormatRecord(TextureFormatId id);
// The layout of a row; 0 for a row that is none of them.
uint32_t TextureFormatIdOf(const SurfaceFormatDescriptor* record);
