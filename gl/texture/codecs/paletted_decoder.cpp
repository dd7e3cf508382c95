#include "gl/texture/codecs/paletted_decoder.h"

#include <GL/glext.h>

#include <cstdlib>
#include <cstring>

bool PalettedFormatLayout(GLenum internalFormat, int32_t* entryBytes, int32_t* indexBits) {
    if (internalFormat < GL_PALETTE4_RGB8_OES || internalFormat > GL_PALETTE8_RGB5_A1_OES)
        return false;
    const uint32_t k = internalFormat - GL_PALETTE4_RGB8_OES;
    static constexpr int32_t kEntryBytes[5] = {3, 4, 2, 2, 2};
    *indexBits = k < 5 ? 4 : 8;
    *entryBytes = kEntryBytes[k % 5];
    return true;
}

uint8_t* DecodePalettedImageLevel(int32_t level, GLenum internalFormat, int32_t width,
                                  int32_t height, int64_t imageSize, const void* data) {
    int32_t entryBytes, indexBits;
    if (!PalettedFormatLayout(internalFormat, &entryBytes, &indexBits)) return nullptr;
    const uint32_t k = internalFormat - GL_PALETTE4_RGB8_OES;
    // The buffer holds 3 (RGB formats) or 4 bytes a texel; the texels are the
    // palette entries' bytes, back to back.
    const int64_t bufferTexelBytes = (k % 5 == 0 || k % 5 == 2) ? 3 : 4;
    const int64_t paletteBytes = (int64_t(1) << indexBits) * entryBytes;
    int64_t w = width < 1 ? 1 : width, h = height < 1 ? 1 : height;
    int64_t offset = paletteBytes;
    auto indexBytes = [&](int64_t texels) { return indexBits == 8 ? texels : (texels + 1) / 2; };
    for (int32_t l = 0; l < level; ++l) {
        const int64_t next = offset + indexBytes(w * h);
        offset = next < INT64_MAX / 4 ? next : INT64_MAX / 4;
        w = w / 2 < 1 ? 1 : w / 2;
        h = h / 2 < 1 ? 1 : h / 2;
    }
    const int64_t n = w * h;
    if (n > INT64_MAX / bufferTexelBytes || uint64_t(n * bufferTexelBytes) > SIZE_MAX)
        return nullptr;
    auto* buffer = static_cast<uint8_t*>(std::calloc(size_t(n * bufferTexelBytes), 1));
    if (buffer == nullptr) return nullptr;
    if (data == nullptr || imageSize < paletteBytes) return buffer;
    const int64_t remaining = imageSize - offset < 0 ? 0 : imageSize - offset;
    const int64_t available = remaining * (8 / indexBits);
    const int64_t count = n < available ? n : available;
    const auto* palette = static_cast<const uint8_t*>(data);
    const uint8_t* indices = palette + offset;
    for (int64_t t = 0; t < count; ++t) {
        uint32_t index;
        if (indexBits == 8)
            index = indices[t];
        else
            index = (t & 1) ? indices[t / 2] & 15 : indices[t / 2] >> 4;
        std::memcpy(buffer + t * entryBytes, palette + int64_t(index) * entryBytes,
                    size_t(entryBytes));
    }
    return buffer;
}
