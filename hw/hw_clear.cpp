#include "hw/hw_clear.h"

#include <cstring>

#include "gl/core/gl_context.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"

void ClearColorRect(GLContext* context, uint32_t mask, int32_t x, int32_t y, int32_t width,
                    int32_t height, uint32_t slotMask, const void* value) {
    uint32_t words[kCmdClearColorRectWords] = {kCmdClearColorRect,
                                               mask,
                                               static_cast<uint32_t>(x),
                                               static_cast<uint32_t>(y),
                                               static_cast<uint32_t>(width),
                                               static_cast<uint32_t>(height),
                                               slotMask};
    std::memcpy(words + 7, value, 16);
    HwEmitOrSubmit(context, words, kCmdClearColorRectWords);
}

void ClearDepthStencilRect(GLContext* context, uint32_t mask, int32_t x, int32_t y, int32_t width,
                           int32_t height, double depth, int32_t stencil) {
    const float depthValue = static_cast<float>(depth);
    uint32_t depthBits = 0;
    std::memcpy(&depthBits, &depthValue, sizeof(depthBits));
    const uint32_t words[kCmdClearDepthStencilRectWords] = {kCmdClearDepthStencilRect,
                                                            mask,
                                                            static_cast<uint32_t>(x),
                                                            static_cast<uint32_t>(y),
                                                            static_cast<uint32_t>(width),
                                                            static_cast<uint32_t>(height),
                                                            depthBits,
                                                            static_cast<uint32_t>(stencil)};
    HwEmitOrSubmit(context, words, kCmdClearDepthStencilRectWords);
}
