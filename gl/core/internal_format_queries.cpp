#include "gl/core/internal_format_queries.h"

#include <GL/glext.h>

#include <iterator>

#include "gl/core/gl_context.h"

namespace {

// Extension table rows the answers depend on.
constexpr int kExtTextureCompressionS3tc = 43;
constexpr int kExtTextureCubeMapArray = 138;
constexpr int kExtAngleDxt1 = 217;
constexpr int kExtAngleDxt3 = 218;
constexpr int kExtAngleDxt5 = 219;
constexpr int kExtDxt1 = 220;

struct ViewClassRow {
    GLenum internalFormat;
    GLenum viewClass;
};

constexpr ViewClassRow kViewClasses[] = {
#define VIEW_CLASS(format, viewClass) {format, viewClass},
#include "gl/core/view_class_table.inc"
#undef VIEW_CLASS
};

bool Enabled(const GLContext* context, int row) {
    return context != nullptr && context->extensionEnables[row] != 0;
}

// The S3TC classes: reported with the general S3TC flag, else with the flag
// of the format's family.
GLenum S3tcViewClass(const GLContext* context, GLenum internalFormat) {
    GLenum viewClass = 0;
    bool familyEnabled = false;
    switch (internalFormat) {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_SRGB_S3TC_DXT1_EXT:
            viewClass = GL_VIEW_CLASS_S3TC_DXT1_RGB;
            familyEnabled = Enabled(context, kExtDxt1) || Enabled(context, kExtAngleDxt1);
            break;
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT:
            viewClass = GL_VIEW_CLASS_S3TC_DXT1_RGBA;
            familyEnabled = Enabled(context, kExtDxt1) || Enabled(context, kExtAngleDxt1);
            break;
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT:
            viewClass = GL_VIEW_CLASS_S3TC_DXT3_RGBA;
            familyEnabled = Enabled(context, kExtAngleDxt3);
            break;
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT:
            viewClass = GL_VIEW_CLASS_S3TC_DXT5_RGBA;
            familyEnabled = Enabled(context, kExtAngleDxt5);
            break;
        default:
            return 0;
    }
    return Enabled(context, kExtTextureCompressionS3tc) || familyEnabled ? viewClass : 0;
}

}  // namespace

int TextureTargetKind(const GLContext* context, GLenum target) {
    switch (target) {
        case GL_TEXTURE_1D:
            return 0;
        case GL_TEXTURE_2D:
            return 1;
        case GL_TEXTURE_3D:
            return 3;
        case GL_TEXTURE_CUBE_MAP:
            return 4;
        case GL_TEXTURE_1D_ARRAY:
            return 6;
        case GL_TEXTURE_2D_ARRAY:
            return 7;
        case GL_TEXTURE_CUBE_MAP_ARRAY:
            return Enabled(context, kExtTextureCubeMapArray) ? 11 : -1;
        default:
            return -1;
    }
}

GLenum InternalFormatViewClass(const GLContext* context, GLenum internalFormat) {
    for (const ViewClassRow& row : kViewClasses) {
        if (row.internalFormat == internalFormat) return row.viewClass;
    }
    return S3tcViewClass(context, internalFormat);
}

int ViewClassTableSize() {
    return static_cast<int>(std::size(kViewClasses));
}
