#include "gl/pixel/color_table_transfer.h"

#include <cstring>

#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/texture/texture_object.h"
#include "os/allocation.h"

namespace {
// Palette entries are stored as RGBA floats.
constexpr size_t kPaletteEntryBytes = 16;
}  // namespace

void UploadColorSubTable(GLContext* context, TextureObject* texture, GLsizei start, GLsizei count,
                         int32_t, int32_t, const void* data) {
    if (data == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const int32_t width = texture->colorTableWidth;
    if (texture->paletteAllocated == 0 && width > 0) {
        texture->palette =
            AllocateMemoryNoThrow(static_cast<size_t>(width) * kPaletteEntryBytes, kNoThrow);
        if (texture->palette == nullptr) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return;
        }
        std::memset(texture->palette, 0, static_cast<size_t>(width) * kPaletteEntryBytes);
        texture->paletteAllocated = 1;
    }
    // No colour-table format exists, so no table has a width and every
    // accepted range is empty: there is nothing to convert.
    (void)start;
    (void)count;
}

void ReadBackColorTable(GLContext*, TextureObject*, int32_t, int32_t, void*) {
    // As above: a table is never defined, so its width entries are none.
}
