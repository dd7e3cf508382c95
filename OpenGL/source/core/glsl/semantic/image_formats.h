// The image formats of layout qualifiers: name, class and the GL-side
// description, by the row number a type's `imageFormat` holds.
#pragma once

#include <cstdint>

enum ImageFormatClass : int32_t {
    kImageFormatFloat = 0,
    kImageFormatUnorm = 1,
    kImageFormatSnorm = 2,
    kImageFormatInt = 3,
    kImageFormatUint = 4,
};

struct ImageFormatInfo {
    const char* name;
    int32_t formatClass;
    uint32_t imageClass;  // GL_IMAGE_CLASS_*
    int32_t components;
    int32_t bytesPerTexel;
    uint32_t glFormat;
    uint32_t glType;
};

inline constexpr int32_t kImageFormatCount = 39;

// The row's record (row 0: no format), or null outside the table.
const ImageFormatInfo* GetImageFormatInfo(int32_t row);
