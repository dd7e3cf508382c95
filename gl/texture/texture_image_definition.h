// Texture image definition: the core every path defining a level goes
// through, the level-0 summary check and the size limits, and the
// resolution of client data from a bound pixel unpack buffer.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/pixel/pixel_state.h"

struct GLContext;
struct TextureImage;
struct TextureObject;

// Turns the client argument of a texture call into a data pointer: with a
// pixel unpack buffer bound (and no display list executing), `*data` is an
// offset that must be aligned for the type and leave room for the image.
// `imageSize` > 0 gives the compressed size; else the extent of a width x
// height x depth image of the pair. 0 or GL_INVALID_OPERATION.
GLenum ResolveUnpackData(GLContext* context, const void** data, int32_t width, int32_t height,
                         int32_t depth, uint64_t imageSize, int32_t clientFormat,
                         int32_t clientType);

// While it lives, the unpack store in force for a one- or two-dimensional
// image call is the active one without image skips: GL reads skip images and
// image height only in three-dimensional calls (a 1D array's layers are its
// rows). The store in force before is restored at the end.
class PlaneUnpackStore {
  public:
    explicit PlaneUnpackStore(GLContext* context);
    ~PlaneUnpackStore();
    PlaneUnpackStore(const PlaneUnpackStore&) = delete;
    PlaneUnpackStore& operator=(const PlaneUnpackStore&) = delete;

  private:
    GLContext* context_;
    const PixelStoreState* saved_;
    PixelStoreState store_;
};

// Defines one level of one face of the texture bound to the target index on
// the active unit and uploads its data. Sizes include the border; the
// arguments are already checked by the entry point.
void DefineTextureImage(GLContext* context, int32_t targetIndex, int face, int level,
                        int32_t samples, uint32_t internalFormat, int32_t width, int32_t height,
                        int32_t depth, int32_t border, uint64_t imageSize, int32_t clientFormat,
                        int32_t clientType, const void* data);

// Whether the image fits the level-0 summary; the first image, or a level-0
// image that does not fit, sets the summary.
bool CheckOrSetBaseImage(const GLContext* context, TextureObject* texture,
                         const TextureImage* image);
// 0, or GL_INVALID_VALUE when the level-0 size the image implies exceeds the
// limits of the target index.
GLenum CheckTextureSizeLimits(const GLContext* context, int32_t targetIndex, int level,
                              int32_t width, int32_t height, int32_t depth);

// Samples of a definition: below 1 gives 1, 3 and 4 give 4, above 4 give 8.
int32_t RoundTextureSamples(int32_t samples);
