// Software decoding of whole ETC1, ETC2 and EAC images, for devices that
// cannot sample them: the result is uploaded as an uncompressed image.
#pragma once

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>

#ifndef GL_ETC1_RGB8_OES
#define GL_ETC1_RGB8_OES 0x8D64
#endif

// Decodes a width x height image of `internalFormat` from `dataSize` bytes
// of blocks (blocks past the data stay zero) into a zero-filled buffer of
// padded width x padded height pixels (both rounded up to 4) that the caller
// frees with free(). The padded sizes are always written, the size only for
// the eleven ETC formats; null for another format or a failed allocation.
uint8_t* DecodeEtcImage(int32_t width, int32_t height, const void* data, size_t dataSize,
                        GLenum internalFormat, size_t* size, int32_t* paddedWidth,
                        int32_t* paddedHeight);

// Bytes per decoded pixel of an ETC format, 0 for others.
int32_t EtcDecodedPixelBytes(GLenum internalFormat);
