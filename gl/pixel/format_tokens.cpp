#include "gl/pixel/format_tokens.h"

#include <GL/gl.h>
#include <GL/glext.h>

const TokenLayout TokenLayoutTable[kFormatTokenCount] = {
#include "gl/pixel/token_layout_table.inc"
};

const uint32_t ClientTokenTable[kFormatIndexCount * kTypeIndexCount] = {
#include "gl/pixel/client_token_table.inc"
};

namespace {

// GL enums by format index and by type index; 0 where the index has none
// (the intensity class 21, the driver's red-alpha class 24, compressed).
constexpr uint32_t kFormatEnums[kFormatIndexCount] = {
    GL_COLOR_INDEX,
    GL_RED,
    GL_GREEN,
    GL_BLUE,
    GL_ALPHA,
    GL_RGB,
    GL_BGR,
    GL_RGBA,
    GL_BGRA,
    GL_ABGR_EXT,
    GL_RG,
    GL_RGBA_INTEGER,
    GL_RGB_INTEGER,
    GL_RG_INTEGER,
    GL_RED_INTEGER,
    GL_BGRA_INTEGER,
    GL_BGR_INTEGER,
    GL_RGBA_SNORM,
    GL_RGB_SNORM,
    GL_RG_SNORM,
    GL_RED_SNORM,
    0,
    GL_LUMINANCE,
    GL_LUMINANCE_ALPHA,
    0,
    GL_STENCIL_INDEX,
    GL_DEPTH_COMPONENT,
    GL_DEPTH_STENCIL,
};
constexpr uint32_t kTypeEnums[kTypeIndexCount] = {
    GL_BYTE,
    GL_UNSIGNED_BYTE,
    GL_SHORT,
    GL_UNSIGNED_SHORT,
    GL_INT,
    GL_UNSIGNED_INT,
    GL_HALF_FLOAT,
    GL_FLOAT,
    GL_BITMAP,
    GL_UNSIGNED_BYTE_3_3_2,
    GL_UNSIGNED_SHORT_5_6_5,
    GL_UNSIGNED_SHORT_4_4_4_4,
    GL_UNSIGNED_SHORT_5_5_5_1,
    GL_UNSIGNED_INT_8_8_8_8,
    GL_UNSIGNED_INT_10_10_10_2,
    GL_UNSIGNED_BYTE_2_3_3_REV,
    GL_UNSIGNED_SHORT_5_6_5_REV,
    GL_UNSIGNED_SHORT_4_4_4_4_REV,
    GL_UNSIGNED_SHORT_1_5_5_5_REV,
    GL_UNSIGNED_INT_8_8_8_8_REV,
    GL_UNSIGNED_INT_10F_11F_11F_REV,
    GL_UNSIGNED_INT_5_9_9_9_REV,
    GL_UNSIGNED_INT_2_10_10_10_REV,
    GL_UNSIGNED_INT_24_8,
    GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
    0x14FF,  // the driver's 24-bit depth in 32-bit words
};

}  // namespace

bool TokenNativeLayout(uint32_t token, NativeLayout* layout) {
    if (token < kFirstInternalToken || token >= static_cast<uint32_t>(kFormatTokenCount))
        return false;
    const TokenLayout& t = TokenLayoutTable[token];
    if (t.formatClass >= kFormatIndexCount || t.typeIndex >= kTypeIndexCount) return false;
    const uint32_t format = kFormatEnums[t.formatClass], type = kTypeEnums[t.typeIndex];
    if (format == 0 || type == 0) return false;
    *layout = {format, type, ClientToken(t.formatClass, t.typeIndex)};
    return true;
}
