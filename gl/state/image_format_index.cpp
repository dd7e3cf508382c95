#include "gl/state/image_format_index.h"

#include <GL/glext.h>

#include <iterator>

namespace {

struct Row {
    GLenum internalFormat;
    ImageUnitFormat format;
};

constexpr Row kRows[] = {
    {0, {"", kImageKindNone, 0, 0, 0, 0, 0}},
#define IMAGE_FORMAT(internal, name, kind, imageClass, components, bytes, format, type) \
    {internal, {name, kind, imageClass, components, bytes, format, type}},
#include "gl/state/image_unit_formats.inc"
#undef IMAGE_FORMAT
};
static_assert(std::size(kRows) == kImageUnitFormatRows);

}  // namespace

uint32_t ImageFormatToIndex(GLenum format) {
    if (format == 0) return 0;
    for (uint32_t i = 1; i < kImageUnitFormatRows; ++i)
        if (kRows[i].internalFormat == format) return i;
    return 0;
}

const ImageUnitFormat& ImageUnitFormatRow(uint32_t index) {
    return kRows[index < kImageUnitFormatRows ? index : 0].format;
}
