// One pixel rectangle in memory, as the conversion kernels and the pixel
// paths see it.
#pragma once

#include <cstdint>

struct PixelImageDescriptor {
    uint32_t formatToken;  // layout of the pixels (format token)
    int32_t width;         // pixels per row
    int32_t height;        // rows
    int32_t rowStride;     // bytes from one row start to the next; negative for bottom-up rows
    int32_t pixelStep;     // bytes from one pixel to the next (the token's bytes per pixel)
    // Surface flag: on a destination, exactly 1 asks the writing kernel to
    // encode red, green and blue to sRGB. Never read on a source.
    uint8_t srgbEncode;
    void* pixels;  // first byte of row 0
};
