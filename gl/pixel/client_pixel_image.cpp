#include "gl/pixel/client_pixel_image.h"

#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/pixel_state.h"

namespace {

uint64_t Positive(int32_t value) {
    return value > 0 ? static_cast<uint64_t>(value) : 0;
}

}  // namespace

int32_t ReadStipplePattern(const GLContext* context, int32_t width, int32_t rows, const void* base,
                           uint32_t pattern[32]) {
    // The active store: a display list's own while one replays its image.
    const PixelContext& pixel = context->pixelStore;
    const PixelStoreState& unpack = pixel.current != nullptr ? *pixel.current : pixel.unpack;
    const uint64_t rowPixels = unpack.rowLength > 0 ? Positive(unpack.rowLength) : Positive(width);
    const uint64_t alignment = unpack.alignment > 0 ? Positive(unpack.alignment) : 1;
    const uint64_t stride = alignment * ((rowPixels + alignment * 8 - 1) / (alignment * 8));
    if (rows > 32) rows = 32;
    if (rows <= 0) return static_cast<int32_t>(stride);
    // The bitmap row reader takes the skips (skip pixels mod 8 to the bit,
    // with the bit order of GL_UNPACK_LSB_FIRST) and this stride.
    PixelStoreState store = unpack;
    store.rowLength = static_cast<int32_t>(rowPixels);
    const uint8_t* first = static_cast<const uint8_t*>(base) + Positive(unpack.skipRows) * stride +
                           Positive(unpack.skipPixels) / 8;
    uint8_t packed[32 * 4] = {};
    UnpackBitmapRowsFromStore(store, width < 32 ? width : 32, rows, first, packed);
    const int32_t rowBytes = ((width < 32 ? width : 32) + 7) / 8;
    uint32_t words[32] = {};
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t k = 0; k < rowBytes; ++k) {
            words[i] |= static_cast<uint32_t>(packed[i * rowBytes + k]) << (24 - 8 * k);
        }
    }
    // The pattern keeps whole bytes of each row, left-justified.
    const uint64_t rowBits = ((Positive(width) + 7) / 8) * 8;
    const uint32_t mask = rowBits >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> rowBits);
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    const bool windowSystem = draw == nullptr || draw->name == 0;
    for (int32_t i = 0; i < rows; ++i) pattern[windowSystem ? 31 - i : i] = words[i] & mask;
    return static_cast<int32_t>(stride);
}
