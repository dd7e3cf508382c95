// Render targets: the surface state a render-target write names and the
// encoding of a colour in the surface's format.
#pragma once

#include <cstdint>
#include <string>

#include "sim/gpu/gpu_device.h"

namespace simgpu {

// DW0 type 29-31 (1 2D, 2 3D, 7 null), format 18-27, tiled 14, tile walk
// 13 (1 Y-major); DW1 base; DW2 height - 1 in 16-29, width - 1 in 0-13;
// DW3 pitch - 1 in 0-17; DW4 2-0 multisampled (or the sample count
// code in 5-3 alone, as texture states give it); DW6 bit 0 the auxiliary
// surface enabled, 31-12 its address; DW7 31-28 the fast-clear colour
// (red, green, blue, alpha from bit 31 down, each 0 or 1).
struct RenderTarget {
    uint32_t type = 7;
    uint32_t format = 0;
    bool tiled = false;
    bool yMajor = false;
    uint64_t base = 0;
    uint32_t width = 0, height = 0, pitch = 0;
    bool multisampled = false;
    bool aux = false;
    uint64_t auxAddress = 0;
    uint32_t clearColour = 0;  // the four bits in 3-0, red in bit 3
};

RenderTarget DecodeRenderTarget(const uint32_t dw[8]);

// The bytes of one pixel of the format, 0 for a format it does not encode.
uint32_t PixelBytes(uint32_t format);

// The colour in the format: normalised channels clamp to [0, 1] and round
// to the nearest code, float channels keep their value (16-bit ones round
// to nearest even), integer channels take the bits of each word as an
// unsigned value clamped to their range; sRGB formats encode red, green
// and blue of the clamped linear colour. False for a format it does not
// encode.
bool EncodeColour(uint32_t format, const float rgba[4], uint8_t* out);

// The bytes of a format's pixel and its channels as bit fields (R, G, B,
// A; a field of no bits is a channel the format lacks), bits counted from
// bit 0 of the pixel's lowest byte; `normalised` for the unsigned
// fixed-point kinds, whose values lie in [0, 1], `signedNormalised` for the
// signed ones, in [-1, 1]. No bytes for a format it does not encode.
// `integer` for the integer kinds, whose channels carry bits.
struct ChannelLayout {
    struct Field {
        uint32_t low = 0, bits = 0;
    };
    uint32_t bytes = 0;
    Field field[4];
    bool normalised = false;
    bool signedNormalised = false;
    bool integer = false;
};
ChannelLayout ChannelsOf(uint32_t format);

// EncodeColour for one format, its layout looked up once: for encoding
// many pixels of one target. Formats whose channels each fill whole bytes
// (8-bit and 16-bit unsigned normalised, 16- and 32-bit float, 8- to
// 32-bit integer channels) encode without the general per-channel
// dispatch, to the same bytes.
class ColourEncoder {
  public:
    ColourEncoder() = default;  // no format: no bytes
    explicit ColourEncoder(uint32_t format);
    uint32_t Bytes() const { return bytes_; }
    // EncodeColour's bytes; false as it answers.
    bool Encode(const float rgba[4], uint8_t* out) const;

  private:
    // How a channel of whole bytes takes its value.
    enum class Store : uint8_t { kUnorm8, kUnorm16, kBits, kHalf, kUint, kSint };
    struct Channel {
        Store store = Store::kBits;
        uint8_t colour = 0;         // the colour's component it stores (R 0 .. A 3)
        uint8_t at = 0, bytes = 0;  // its first byte in the pixel, its bytes
    };
    uint32_t format_ = 0;
    uint32_t bytes_ = 0;
    // The format's channels as whole bytes (byBytes_), or the general path.
    bool byBytes_ = false;
    uint8_t channels_ = 0;
    Channel channel_[4];
    // Four 8-bit normalised channels in four bytes (RGBA8, BGRA8).
    bool rgba8_ = false;
    // Whether the channels' bytes are every byte of the pixel (none to clear).
    bool everyByte_ = false;
};

// The colour the bytes of one pixel hold: channels the format lacks read
// as 0, alpha as 1, sRGB colour channels decoded to linear. False for a
// format it does not encode.
bool DecodeColour(uint32_t format, const uint8_t* in, float rgba[4]);

// Where a surface whose state names `base` starts in the pitch-linear bytes
// the GPU keeps of every object. A tiled surface's base is a tile-aligned
// offset into its object (tile row x pitch + tile index x 4096, a tile X
// 512 bytes by 8 rows or Y 128 bytes by 32), which names the tile's first
// row and column: that (x, y) of the object's rows `pitch` bytes apart.
// `tiling` as SurfaceStateTiling counts it; untiled bases, and bases in no
// listed object, are their own address.
uint64_t LinearSurfaceBase(const AddressSpace& memory, uint64_t base, uint32_t tiling,
                           uint32_t pitch);

// The colour a fast clear records in a surface state's dword 7 bits 31-28
// (`bits`: red in bit 3), as EncodeColour takes it for `format`: each
// channel 0 or 1, an integer format's as the integer's bits.
void ClearColourOf(uint32_t format, uint32_t bits, float rgba[4]);

// The address of pixel (x, y) of the target, rows `pitch` bytes apart.
uint64_t PixelAddress(const RenderTarget& target, int32_t x, int32_t y);

// Stores the colour at pixel (x, y) of the target, its rows `pitch` bytes
// apart whatever its tiling (the GPU keeps every object in linear order).
// Pixels outside the target are dropped. A fault line for a format it does
// not encode or a pixel outside the batch's objects.
std::string WritePixel(const AddressSpace& memory, const RenderTarget& target, int32_t x, int32_t y,
                       const float rgba[4]);

}  // namespace simgpu
