#include "gl/texture/color_table_args.h"

#include "gl/core/gl_context.h"
#include "gl/pixel/format_tokens.h"

namespace {

// Pixel format indexes of the colour formats a table takes.
int32_t FormatIndexOf(GLenum format) {
    switch (format) {
        case GL_COLOR_INDEX:
            return kFormatColorIndex;
        case GL_RED:
            return kFormatRed;
        case GL_GREEN:
            return 2;
        case GL_BLUE:
            return 3;
        case GL_ALPHA:
            return 4;
        case GL_RGB:
            return kFormatRgb;
        case GL_BGR:
            return 6;
        case GL_RGBA:
            return kFormatRgba;
        case GL_BGRA:
            return kFormatBgra;
        case GL_LUMINANCE:
            return kFormatLuminance;
        case GL_LUMINANCE_ALPHA:
            return kFormatLuminanceAlpha;
        default:
            return -1;
    }
}

// Pixel type indexes of the component types.
int32_t TypeIndexOf(GLenum type) {
    switch (type) {
        case GL_BYTE:
            return kTypeByte;
        case GL_UNSIGNED_BYTE:
            return kTypeUnsignedByte;
        case GL_SHORT:
            return kTypeShort;
        case GL_UNSIGNED_SHORT:
            return kTypeUnsignedShort;
        case GL_INT:
            return kTypeInt;
        case GL_UNSIGNED_INT:
            return kTypeUnsignedInt;
        case GL_HALF_FLOAT:
            return kTypeHalfFloat;
        case GL_FLOAT:
            return kTypeFloat;
        default:
            return -1;
    }
}

bool EsFormat(GLenum format) {
    return format == GL_ALPHA || format == GL_RGB || format == GL_RGBA || format == GL_LUMINANCE ||
           format == GL_LUMINANCE_ALPHA;
}

int32_t TargetIndexOf(GLenum target, bool* proxy) {
    *proxy = false;
    switch (target) {
        case GL_TEXTURE_1D:
            return 0;
        case GL_TEXTURE_2D:
            return 1;
        case GL_PROXY_TEXTURE_1D:
            *proxy = true;
            return kColorTableProxy1D;
        case GL_PROXY_TEXTURE_2D:
            *proxy = true;
            return kColorTableProxy2D;
        default:
            return -1;
    }
}

// The format checks both validations share, then the format/type pair.
GLenum CheckFormatAndType(GLContext* context, int32_t* format, int32_t* type) {
    const auto glFormat = static_cast<GLenum>(*format);
    if (glFormat == GL_COLOR_INDEX) return GL_INVALID_OPERATION;
    if (context->request.es != 0 && !EsFormat(glFormat)) return GL_INVALID_ENUM;
    const int32_t f = FormatIndexOf(glFormat);
    const int32_t t = TypeIndexOf(static_cast<GLenum>(*type));
    if (f < 0 || t < 0 || ClientToken(f, t) == kNoToken) return GL_INVALID_ENUM;
    *format = f;
    *type = t;
    return 0;
}

}  // namespace

GLenum ValidateColorTableArgs(GLContext* context, int32_t* target, GLsizei width,
                              int32_t* format, int32_t* type, bool* proxy) {
    const int32_t index = TargetIndexOf(static_cast<GLenum>(*target), proxy);
    if (index < 0) return GL_INVALID_ENUM;
    if (width <= 0 || (width & (width - 1)) != 0) return GL_INVALID_VALUE;
    const GLenum error = CheckFormatAndType(context, format, type);
    if (error != 0) return error;
    *target = index;
    return 0;
}

GLenum ValidateColorSubTableArgs(GLContext* context, int32_t* target, GLsizei start,
                                 GLsizei count, int32_t* format, int32_t* type) {
    bool proxy = false;
    const int32_t index = TargetIndexOf(static_cast<GLenum>(*target), &proxy);
    if (index < 0 || proxy) return GL_INVALID_ENUM;
    if (start < 0 || count < 0) return GL_INVALID_VALUE;
    const GLenum error = CheckFormatAndType(context, format, type);
    if (error != 0) return error;
    *target = index;
    return 0;
}
