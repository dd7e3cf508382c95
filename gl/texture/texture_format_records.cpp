#include "gl/texture/texture_format_records.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <iterator>

namespace {
// Rows in TextureFormatId order, starting at kFormatRgb565.
const TextureFormatRecord kRecords[] = {
    {GL_RGB, GL_UNSIGNED_NORMALIZED, 5, 6, 5, 0, 0, 0, 0, 16, kFormatRgb565},
    {GL_RGB, GL_UNSIGNED_NORMALIZED, 8, 8, 8, 0, 0, 0, 0, 32, kFormatBgr8},
    {GL_RGB, GL_UNSIGNED_NORMALIZED, 8, 8, 8, 0, 0, 0, 0, 32, kFormatRgb8},
    {GL_RGBA, GL_UNSIGNED_NORMALIZED, 8, 8, 8, 8, 0, 0, 0, 32, kFormatBgra8},
    {GL_RGBA, GL_UNSIGNED_NORMALIZED, 8, 8, 8, 8, 0, 0, 0, 32, kFormatRgba8},
    {GL_RED, GL_UNSIGNED_NORMALIZED, 8, 0, 0, 0, 0, 0, 0, 8, kFormatR8},
    {GL_RG, GL_UNSIGNED_NORMALIZED, 8, 8, 0, 0, 0, 0, 0, 16, kFormatRg8},
    {GL_LUMINANCE, GL_UNSIGNED_NORMALIZED, 0, 0, 0, 0, 8, 0, 0, 8, kFormatL8},
    {GL_RGBA, GL_FLOAT, 16, 16, 16, 16, 0, 0, 0, 64, kFormatRgba16F},
    {GL_RGBA, GL_FLOAT, 32, 32, 32, 32, 0, 0, 0, 128, kFormatRgba32F},
    {GL_RGB, GL_FLOAT, 11, 11, 10, 0, 0, 0, 0, 32, kFormatR11G11B10F},
    {GL_DEPTH_COMPONENT, GL_UNSIGNED_NORMALIZED, 0, 0, 0, 0, 0, 24, 0, 32, kFormatDepth24},
    {GL_DEPTH_COMPONENT, GL_FLOAT, 0, 0, 0, 0, 0, 32, 0, 32, kFormatDepth32F},
    {GL_STENCIL_INDEX, GL_UNSIGNED_INT, 0, 0, 0, 0, 0, 0, 8, 8, kFormatStencil8},
};
const TextureFormatRecord kEmptyRecord = {};
}  // namespace

const TextureFormatRecord* EmptyTextureFormatRecord() {
    return &kEmptyRecord;
}

const TextureFormatRecord* GetTextureFormatRecord(TextureFormatId id) {
    const uint32_t index = static_cast<uint32_t>(id) - kFormatRgb565;
    if (index >= std::size(kRecords)) return nullptr;
    return &kRecords[index];
}
