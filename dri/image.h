// "DRI_IMAGE": images shared with the loader and its clients, and the
// look-up of an EGL image through the loader's "DRI_IMAGE_LOOKUP" record.
#pragma once

#include <cstdint>

#include "dri/dri_interface.h"

struct ImageLayoutRecord;
struct OsBuffer;
struct SurfaceFormatDescriptor;

// DRI image formats.
inline constexpr uint32_t kDriImageRgb565 = 0x1001;
inline constexpr uint32_t kDriImageXrgb8888 = 0x1002;
inline constexpr uint32_t kDriImageArgb8888 = 0x1003;
inline constexpr uint32_t kDriImageAbgr8888 = 0x1004;
inline constexpr uint32_t kDriImageXbgr8888 = 0x1005;
inline constexpr uint32_t kDriImageR8 = 0x1006;
inline constexpr uint32_t kDriImageGr88 = 0x1007;
inline constexpr uint32_t kDriImagePlanar = 0x1008;

// Use bits.
inline constexpr unsigned kDriImageUseCursor = 1u << 2;

// queryImage attributes.
inline constexpr int kDriImageAttribStride = 0x2000;
inline constexpr int kDriImageAttribHandle = 0x2001;
inline constexpr int kDriImageAttribName = 0x2002;
inline constexpr int kDriImageAttribFormat = 0x2003;
inline constexpr int kDriImageAttribWidth = 0x2004;
inline constexpr int kDriImageAttribHeight = 0x2005;
inline constexpr int kDriImageAttribComponents = 0x2006;

// createImageFromTexture errors.
inline constexpr unsigned kDriImageErrorSuccess = 0;
inline constexpr unsigned kDriImageErrorBadAlloc = 1;
inline constexpr unsigned kDriImageErrorBadMatch = 2;
inline constexpr unsigned kDriImageErrorBadParameter = 3;

// One plane of a planar format.
struct DriPlanarPlane {
    int32_t bufferIndex;
    int32_t widthShift;
    int32_t heightShift;
    uint32_t driFormat;
    int32_t bytesPerPixel;
};

struct DriPlanarFormat {
    uint32_t fourcc;
    uint32_t components;
    int32_t planeCount;
    DriPlanarPlane planes[3];
};

// The planar table and its size.
const DriPlanarFormat* DriPlanarFormats();
int DriPlanarFormatCount();

// The part of an image that EGL image look-ups copy.
struct DriImageDescription {
    uint32_t glFormat;
    int32_t width;
    int32_t height;
    uint32_t globalName;
    uint32_t reserved[2];
    ImageLayoutRecord* layout;  // owned by the image
    const SurfaceFormatDescriptor* textureFormat;
};
static_assert(sizeof(DriImageDescription) == 40);

struct DriImage {
    ScreenRecord* screen;
    OsBuffer* buffer;
    DriImageDescription description;
    uint32_t use;
    uint32_t driFormat;
    int32_t bitsPerPixel;
    int32_t pitch;
    int32_t strides[3];
    int32_t offsets[3];
    const DriPlanarFormat* planarFormat;
    void* loaderData;
};

// The DRI format of a texture-format record, or 0 when it cannot be exported.
uint32_t DriFormatForTextureFormat(const SurfaceFormatDescriptor* format);

// Copies the description of the first image a screen's loader knows under
// `handle`: 0, or GL_INVALID_OPERATION (0x502) when no screen knows it.
uint32_t LookupEGLImage(void* handle, DriImageDescription* description);

DriImage* createImageFromName(ScreenRecord* screen, int width, int height, int format, int name,
                              int pitch, void* loaderData);
DriImage* createImageFromRenderbuffer(ContextWrapper* context, int renderbuffer, void* loaderData);
void destroyImage(DriImage* image);
DriImage* createImage(ScreenRecord* screen, int width, int height, int format, unsigned use,
                      void* loaderData);
int queryImage(DriImage* image, int attribute, int* value);
DriImage* dupImage(DriImage* image, void* loaderData);
int validateUsage(DriImage* image, unsigned use);
DriImage* createImageFromNames(ScreenRecord* screen, int width, int height, int fourcc, int* names,
                               int nameCount, int* strides, int* offsets, void* loaderData);
DriImage* fromPlanar(DriImage* image, int plane, void* loaderData);
DriImage* createImageFromTexture(ContextWrapper* context, int target, unsigned texture, int depth,
                                 int level, unsigned* error, void* loaderData);
