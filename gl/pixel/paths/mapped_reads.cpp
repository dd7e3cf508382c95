#include "gl/pixel/paths/mapped_reads.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dri/copy_memory.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/meta/framebuffer_resolve.h"
#include "gl/pixel/convert/pipeline_builders.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/fragment/draw_surfaces.h"
#include "gl/pixel/paths/memcpy_copy.h"
#include "gl/pixel/paths/pixel_operation.h"
#include "hw/hw_draw.h"

namespace {

constexpr int kFlushForPixels = 5;
constexpr uint32_t kCombinedReadBlockers =
    kTransferMapStencil | kTransferIndexShiftOffset | kTransferDepthScaleBias | kTransferPixelZoom;
constexpr uint32_t kCopyChangesColor =
    kTransferMapColor | kTransferColorScaleBias | kTransferPixelZoom;

FramebufferAttachment* Usable(const Framebuffer* framebuffer, int slot) {
    if (framebuffer == nullptr || slot < 0 || slot >= kFramebufferSlotCount) return nullptr;
    FramebufferAttachment* a = framebuffer->attachments[slot];
    return a != nullptr && a->surface != nullptr ? a : nullptr;
}

uint32_t TokenOf(const FramebufferAttachment* attachment) {
    return attachment != nullptr && attachment->surface != nullptr
               ? SurfaceFormatToken(attachment->surface->GetFormat())
               : kNoToken;
}

uint32_t ClassOf(uint32_t token) {
    return token < static_cast<uint32_t>(kFormatTokenCount) ? TokenLayoutTable[token].formatClass
                                                            : 0xFF;
}

// Brings pending rendering into the buffers and maps them; false when the
// map fails.
bool MapReadBuffers(GLContext* context, Framebuffer* read, uint32_t bits) {
    ResolveFramebufferSurfaces(context, read, bits, 0);
    FlushBatch(context, kFlushForPixels);
    return read->mapOperation != nullptr &&
           read->mapOperation(context->readHolder, read, bits) != 0;
}

void UnmapReadBuffers(GLContext* context, Framebuffer* read) {
    if (read->unmapOperation != nullptr) read->unmapOperation(context->readHolder, read, 0);
}

// The first pixel of GL row y, column x, of a mapped attachment, and the
// row stride toward higher GL rows.
uint8_t* MappedPixel(const Framebuffer* read, const FramebufferAttachment* a, int64_t x, int64_t y,
                     int32_t bytes, int32_t* stride) {
    const int32_t pitch = a->pitch;
    int64_t row = y;
    *stride = pitch;
    if (IsWindowSystemFramebuffer(read)) {
        row = read->height - 1 - y;
        *stride = -pitch;
    }
    return reinterpret_cast<uint8_t*>(a->mappedLayerAddress) + row * static_cast<int64_t>(pitch) +
           x * bytes;
}

// The read rectangle clipped to the read framebuffer: the pixels and rows
// skipped and the size left; false when nothing is left.
bool ClipReadRectangle(const GLContext* context, int32_t x, int32_t y, int32_t width,
                       int32_t height, int64_t* dx, int64_t* dy, int32_t* w, int32_t* h) {
    const Framebuffer* read = ContextReadFramebuffer(context);
    if (read == nullptr) return false;
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{x} + width, read->width);
    const int64_t y1 = std::min<int64_t>(int64_t{y} + height, read->height);
    if (x0 >= x1 || y0 >= y1) return false;
    *dx = x0 - x;
    *dy = y0 - y;
    *w = static_cast<int32_t>(x1 - x0);
    *h = static_cast<int32_t>(y1 - y0);
    return true;
}

// A two-pass GL_DEPTH_STENCIL read: stencil into its byte of each element,
// depth read into a row image and then placed, each writing only its bits
// (24_8: depth in bits 8-31; 32_24_8_REV: the first word).
void ReadDepthStencilInTwoPasses(GLContext* context, PixelImageDescriptor* request, int32_t x,
                                 int32_t y) {
    const PixelImageDescriptor saved = *request;
    const uint8_t type = TokenLayoutTable[saved.formatToken].typeIndex;
    const bool floatLayout = type == kTypeFloat32UnsignedInt24_8Rev;
    request->formatToken = ClientToken(kFormatStencilIndex, kTypeUnsignedByte);
    request->pixels = static_cast<uint8_t*>(saved.pixels) + (floatLayout ? 4 : 0);
    ReadPixelsFromMappedSurface(context, request, x, y);
    *request = saved;
    int64_t dx = 0, dy = 0;
    int32_t w = 0, h = 0;
    if (!ClipReadRectangle(context, x, y, saved.width, saved.height, &dx, &dy, &w, &h)) return;
    std::vector<uint32_t> depth;
    try {
        depth.assign(static_cast<size_t>(saved.width) * static_cast<size_t>(saved.height), 0);
    } catch (...) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    PixelImageDescriptor words = saved;
    words.formatToken =
        ClientToken(kFormatDepthComponent, floatLayout ? kTypeFloat : kTypeDriverDepth);
    words.pixelStep = 4;
    words.rowStride = saved.width * 4;
    words.pixels = depth.data();
    ReadPixelsFromMappedSurface(context, &words, x, y);
    for (int32_t r = 0; r < h; ++r) {
        uint8_t* out = static_cast<uint8_t*>(saved.pixels) + dx * saved.pixelStep +
                       (dy + r) * static_cast<int64_t>(saved.rowStride);
        const uint32_t* in = depth.data() + (dy + r) * saved.width + dx;
        for (int32_t k = 0; k < w; ++k) {
            uint8_t* element = out + static_cast<ptrdiff_t>(k) * saved.pixelStep;
            uint32_t word = in[k];
            if (!floatLayout) {
                uint32_t old;
                std::memcpy(&old, element, 4);
                word = ((word & 0xFFFFFF) << 8) | (old & 0xFF);
            }
            std::memcpy(element, &word, 4);
        }
    }
}

// The column (row) of the first pixel a rectangle drawn at raster
// coordinate v covers: the first whose centre lies at or after v.
double FirstPixel(float v) {
    return std::ceil(double{v} - 0.5);
}

}  // namespace

uint32_t ReadLayoutToken(uint32_t token, bool depthStencil) {
    switch (token) {
        case kTokenDepth24Stencil:
        case kTokenDepth24StencilSecond:
            return depthStencil ? 299 : 298;
        case kTokenDepthFloat:
            return depthStencil ? kNoToken : 297;
        case kTokenDepthFloatStencil:
            return depthStencil ? 300 : 297;
        case kTokenStencil8:
            return depthStencil ? kNoToken : 282;
        case kTokenDepth16:
            return depthStencil ? kNoToken : ClientToken(kFormatDepthComponent, kTypeUnsignedShort);
        default:
            return depthStencil || token < kFirstInternalToken || token > kLastInternalToken
                       ? kNoToken
                       : EquivalentClientLayout(token) & 0xFFFF;
    }
}

FramebufferAttachment* ReadBufferAttachment(const GLContext* context) {
    const Framebuffer* read = ContextReadFramebuffer(context);
    if (read == nullptr) return nullptr;
    return Usable(read, ReadFramebufferSlot(context, read));
}

int DescribeMappedReadRegion(GLContext* context, const FramebufferAttachment* attachment,
                             PixelImageDescriptor* source, PixelImageDescriptor* request, int32_t x,
                             int32_t y) {
    const Framebuffer* read = ContextReadFramebuffer(context);
    int64_t dx = 0, dy = 0;
    int32_t w = 0, h = 0;
    if (!ClipReadRectangle(context, x, y, request->width, request->height, &dx, &dy, &w, &h))
        return 2;
    const int clip = dx != 0 || dy != 0 || w != request->width || h != request->height;
    if (clip) {
        request->pixels = static_cast<uint8_t*>(request->pixels) + dx * request->pixelStep +
                          dy * static_cast<int64_t>(request->rowStride);
        request->width = w;
        request->height = h;
    }
    const int64_t out[2] = {x + dx, y + dy};
    if (attachment == nullptr) return clip;
    const int32_t bytes = AttachmentPixelBytes(attachment);
    source->formatToken = TokenOf(attachment);
    source->width = request->width;
    source->height = request->height;
    source->pixelStep = bytes;
    source->srgbEncode = 0;
    source->pixels = MappedPixel(read, attachment, out[0], out[1], bytes, &source->rowStride);
    return clip;
}

void ReadPixelsFromMappedSurface(GLContext* context, PixelImageDescriptor* request, int32_t x,
                                 int32_t y) {
    PixelContext& pixel = context->pixelStore;
    Framebuffer* read = ContextReadFramebuffer(context);
    if (read == nullptr || request->formatToken >= static_cast<uint32_t>(kFormatTokenCount)) return;
    const uint32_t formatClass = TokenLayoutTable[request->formatToken].formatClass;
    FramebufferAttachment* depth = Usable(read, kDepthSlot);
    FramebufferAttachment* stencil = Usable(read, kStencilSlot);
    FramebufferAttachment* attachment = nullptr;
    uint32_t bits = 0;
    if (formatClass == kFormatDepthComponent) {
        attachment = depth;
        bits = kDepthSlotBit;
    } else if (formatClass == kFormatDepthStencil) {
        attachment = depth;
        bits = (depth != nullptr ? kDepthSlotBit : 0) | (stencil != nullptr ? kStencilSlotBit : 0);
    } else if (formatClass == kFormatStencilIndex) {
        attachment = stencil;
        bits = kStencilSlotBit;
    } else {
        attachment = ReadBufferAttachment(context);
        if (attachment != nullptr) bits = attachment->slotBit;
    }
    if (attachment == nullptr) return;
    const uint32_t surfaceToken = TokenOf(attachment);
    if (formatClass == kFormatDepthStencil) {
        const uint32_t client = request->formatToken;
        const bool combined = (pixel.transfer.transferFlags & kCombinedReadBlockers) == 0 &&
                              ((client == 299 && surfaceToken == kTokenDepth24StencilSecond) ||
                               (client == 300 && surfaceToken == kTokenDepthFloatStencil));
        if (!combined) {
            ReadDepthStencilInTwoPasses(context, request, x, y);
            return;
        }
    }
    if (!MapReadBuffers(context, read, bits)) return;
    PixelImageDescriptor source{};
    PixelImageDescriptor target = *request;
    if (DescribeMappedReadRegion(context, attachment, &source, &target, x, y) == 2 ||
        source.formatToken == kNoToken) {
        UnmapReadBuffers(context, read);
        return;
    }
    uint32_t clamp = 0;
    if (formatClass == kFormatDepthComponent ||
        (formatClass != kFormatStencilIndex && formatClass != kFormatDepthStencil &&
         ClassOf(surfaceToken) == kFormatDepthComponent)) {
        pixel.builders.depthPack(&pixel, &source, &target);
    } else if (formatClass == kFormatDepthStencil) {
        pixel.builders.depthStencilPack(&pixel, &source, &target);
    } else if (formatClass == kFormatStencilIndex) {
        BuildStencilPackPipeline(&pixel, &source, &target);
    } else {
        const GLenum mode = context->glState.colorClamp.readClamp;
        clamp = mode == GL_TRUE    ? 1
                : mode == GL_FALSE ? 0
                : (SurfaceFormatIsFloat(attachment->surface) ||
                   SurfaceFormatIsInteger(attachment->surface))
                    ? 0
                    : 1;
        // A clamped read converts: a byte copy of float or signed texels
        // would keep values outside [0, 1].
        pixel.builders.pack(&pixel, &source, &target, pixel.transfer.transferFlags, clamp != 0);
    }
    // Rows go through a bounce buffer read from 64-byte-aligned addresses.
    // A row ends at its last element's last byte: a stencil read takes one
    // byte of each element, and inside a packed depth-stencil word the
    // mapping starts at that byte, so a whole step past the last element
    // would run over the end of the level (and of the mapping).
    const size_t elementBytes =
        formatClass == kFormatStencilIndex ? 1 : static_cast<size_t>(source.pixelStep);
    const size_t rowBytes = source.width <= 0 ? 0
                                              : static_cast<size_t>(source.pixelStep) *
                                                        static_cast<size_t>(source.width - 1) +
                                                    elementBytes;
    auto* bounce = static_cast<uint8_t*>(std::malloc(rowBytes + 64));
    if (bounce == nullptr) {
        RunCurrentChain(&pixel, &source, &target, clamp);
    } else {
        PixelImageDescriptor row = source, out = target;
        row.height = out.height = 1;
        auto* from = static_cast<const uint8_t*>(source.pixels);
        const uintptr_t base = static_cast<uintptr_t>(attachment->mappedLayerAddress);
        for (int32_t r = 0; r < source.height; ++r) {
            // From the 64-byte boundary below the row, never below the mapping.
            const uintptr_t address = reinterpret_cast<uintptr_t>(from);
            const size_t remainder = std::min<uintptr_t>(address & 63, address - base);
            CopyMemory(bounce, from - remainder, rowBytes + remainder);
            row.pixels = bounce + remainder;
            RunCurrentChain(&pixel, &row, &out, clamp);
            from += source.rowStride;
            out.pixels = static_cast<uint8_t*>(out.pixels) + target.rowStride;
        }
        std::free(bounce);
    }
    if (pixel.pendingError != 0) {
        RecordGLError(context, pixel.pendingError);
        pixel.pendingError = 0;
    }
    UnmapReadBuffers(context, read);
}

bool ReadPixelsByMemcpy(GLContext* context, const FramebufferAttachment* attachment, int32_t x,
                        int32_t y, int32_t width, int32_t height, uint32_t clientToken,
                        void* client) {
    Framebuffer* read = ContextReadFramebuffer(context);
    if (read == nullptr || attachment == nullptr ||
        !MapReadBuffers(context, read, attachment->slotBit))
        return false;
    bool done = false;
    if (attachment->mappedLayerAddress != 0) {
        MemcpyPackCopy copy(context);
        if (copy.SetUpFromSurface(x, y, width, height, clientToken, 1, client, attachment) != 2)
            copy.CopyRows();
        done = true;
    }
    UnmapReadBuffers(context, read);
    return done;
}

int CopyPixelsThroughClientMemory(GLContext* context, int32_t x, int32_t y, int32_t width,
                                  int32_t height, GLenum type, int32_t fragmentPath, float rasterX,
                                  float rasterY) {
    Framebuffer* read = ContextReadFramebuffer(context);
    if (read == nullptr) return 0;
    FramebufferAttachment* attachment = nullptr;
    switch (type) {
        case GL_COLOR:
            attachment = ReadBufferAttachment(context);
            break;
        case GL_DEPTH:
        case GL_DEPTH_STENCIL:
            attachment = Usable(read, kDepthSlot);
            break;
        case GL_STENCIL:
            attachment = Usable(read, kStencilSlot);
            break;
        default:
            return 0;
    }
    if (attachment == nullptr || attachment->slotBit == 0) return 0;
    PixelContext& pixel = context->pixelStore;
    if (type == GL_COLOR) {
        const Framebuffer* draw = ContextDrawFramebuffer(context);
        const DrawBufferState& db = context->drawBufferState;
        if (draw == read && db.count == 1 && Usable(draw, db.slots[0]) == attachment &&
            (pixel.transfer.transferFlags & kCopyChangesColor) == 0 &&
            FirstPixel(rasterX) == x && FirstPixel(rasterY) == y)
            return 0;  // the pixels would stay as they are
    }
    // Stencil buffers are read by the first byte of each pixel, whatever
    // layout their surface has. Depth and stencil pass as packed 24/8 words
    // (float depth beside its stencil for float buffers), read from both
    // buffers.
    const uint32_t own = TokenOf(attachment);
    const bool both = type == GL_DEPTH_STENCIL;
    uint32_t token = type == GL_STENCIL ? ReadLayoutToken(kTokenStencil8, false)
                     : !both            ? ReadLayoutToken(own, false)
                     : own == kTokenDepthFloat || own == kTokenDepthFloatStencil
                         ? ClientToken(kFormatDepthStencil, kTypeFloat32UnsignedInt24_8Rev)
                         : ClientToken(kFormatDepthStencil, kTypeUnsignedInt24_8);
    // Colour layouts no client layout reads unchanged (three 16-bit or
    // float channels held in four) are converted into RGBA floats.
    const bool converted = type == GL_COLOR && token == kNoToken;
    if (converted) token = kTokenClientRgbaFloat;
    // A layout the reads cannot describe draws nothing.
    if (token == kNoToken || token >= static_cast<uint32_t>(kFormatTokenCount) ||
        TokenLayoutTable[token].bytesPerPixel == 0)
        return 0;
    if (!both && !MapReadBuffers(context, read, attachment->slotBit)) return 0;
    const int32_t bytes = AttachmentPixelBytes(attachment);
    PixelImageDescriptor source{};
    source.formatToken = TokenOf(attachment);
    source.width = width;
    source.height = height;
    source.pixelStep = bytes;
    if (!both) source.pixels = MappedPixel(read, attachment, x, y, bytes, &source.rowStride);
    PixelImageDescriptor copy{};
    copy.formatToken = token;
    copy.width = width;
    copy.height = height;
    copy.pixelStep = TokenLayoutTable[token].bytesPerPixel;
    const uint64_t stride = static_cast<uint64_t>(copy.pixelStep) * static_cast<uint64_t>(width);
    void* block = stride <= INT32_MAX ? std::calloc(static_cast<size_t>(height), stride) : nullptr;
    if (block == nullptr) {
        if (!both) UnmapReadBuffers(context, read);
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return 0;
    }
    copy.rowStride = static_cast<int32_t>(stride);
    copy.pixels = block;
    PixelStoreState store = pixel.unpack;
    store.swapBytes = 0;
    store.lsbFirst = 0;
    store.rowLength = 0;
    store.skipRows = 0;
    store.skipPixels = 0;
    store.skipImages = 0;
    store.imageHeight = 0;
    store.invertRows = 0;
    const PixelStoreState* savedStore = pixel.current;
    pixel.current = &store;
    if (converted) {
        // No transfer here: the draw applies it once.
        pixel.builders.pack(&pixel, &source, &copy, 0, false);
        RunCurrentChain(&pixel, &source, &copy, 0);
    }
    if (both) {
        // The read as glReadPixels makes it (it maps both buffers), with no
        // transfer: the draw applies it once.
        const uint32_t flags = pixel.transfer.transferFlags;
        pixel.transfer.transferFlags = 0;
        ReadPixelsFromMappedSurface(context, &copy, x, y);
        pixel.transfer.transferFlags = flags;
    }
    // The surface rows in their own layout: whole rows where the pixels are
    // the same size, else the first bytes of each source pixel.
    for (int32_t r = 0; r < height && !converted && !both; ++r) {
        auto* out = static_cast<uint8_t*>(block) + static_cast<size_t>(r) * stride;
        const auto* in = static_cast<const uint8_t*>(source.pixels) +
                         static_cast<ptrdiff_t>(r) * source.rowStride;
        if (bytes == copy.pixelStep) {
            std::memcpy(out, in, stride);
        } else {
            const int32_t n = std::min(bytes, copy.pixelStep);
            for (int32_t k = 0; k < width; ++k)
                std::memcpy(out + static_cast<size_t>(k) * copy.pixelStep,
                            in + static_cast<size_t>(k) * bytes, static_cast<size_t>(n));
        }
    }
    if (!both) UnmapReadBuffers(context, read);
    RasterPositionState& raster = context->glState.rasterPosition;
    const float savedX = raster.position[0], savedY = raster.position[1];
    raster.position[0] = rasterX;
    raster.position[1] = rasterY;
    DrawPixelsToSurfaces(context, &copy, fragmentPath);
    pixel.current = savedStore;
    raster.position[0] = savedX;
    raster.position[1] = savedY;
    std::free(block);
    return 0;
}
