// The hardware surface formats the simulated GPU reads and writes: the
// kind and count of each format's channels, the order they lie in and
// whether a render target may have the format. One table serves the
// sampler's texel decoding and the render targets' pixel encoding.
//
// Formats by hardware surface-format number (the format field of surface
// states), channels from the lowest address:
// - unsigned normalised: 0x0C7 R8 G8 B8 A8, 0x0C0 B8 G8 R8 A8, 0x0EB
//   R8 G8 B8 X8, 0x0E9 B8 G8 R8 X8, 0x106 R8 G8, 0x140 R8, 0x146 L8, 0x144
//   A8, 0x145 I8, 0x114 L8 A8; 0x100 one 16-bit texel of red in bits
//   11-15, green in 5-10 and blue in 0-4; 0x104, 0x102 and 0x0C2 the
//   packed texels of the storage formats that hold them (tokens 310, 312
//   and 321: BGRA 4-4-4-4 and 1-5-5-5 reversed, RGBA 2-10-10-10
//   reversed); 0x080, 0x0CC, 0x10A four, two and one 16-bit channels;
// - signed normalised: 0x0C9, 0x107, 0x141 four, two and one 8-bit
//   channels, 0x081, 0x0CD, 0x10B 16-bit ones;
// - float: 0x000, 0x040, 0x085, 0x0D8 four, three, two and one 32-bit
//   channels (0x006 four with the fourth unused); 0x084,
//   0x0D0, 0x10E four, two and one 16-bit ones;
// - integer: 0x0CB, 0x109, 0x143 (unsigned) and 0x0CA, 0x108, 0x142
//   (signed) of four, two and one 8-bit channels, 0x083, 0x0CF, 0x10D and
//   0x082, 0x0CE, 0x10C of 16-bit ones, 0x002, 0x087, 0x0D7 and 0x001,
//   0x086, 0x0D6 of 32-bit ones; 0x1C8, 0x1B0, 0x042 (unsigned) and 0x1C9,
//   0x1B1, 0x041 (signed) of three 8-, 16- and 32-bit channels;
// - depth textures: 0x111, 0x112, 0x113 I16, L16, A16 (normalised); 0xE3,
//   0xE4, 0xE5 I32, L32, A32 (float); 0xD9, 0xE0, 0xE1, 0xE2 R24, I24,
//   L24, A24, normalised in the low 24 bits of 32; 0x088, 0x092, 0x091,
//   0x090 R32, I32, L32, A32, a float in the first 32 bits of 64;
// - the stencil views of packed depth-stencil texels, read as green: 0x0DA,
//   the unsigned integer in bits 24-31 of each 32-bit texel (24/8), and
//   0x089, the one in bits 0-7 of the second dword of each 64-bit texel
//   (a 32-bit float depth, then the stencil);
// - 0x0C4 four unsigned integers of 10, 10, 10 and 2 bits packed as 0x0C2;
//   0x117, 0x115 and 0x116 A16, I16 and L16 and 0x0F0 L16 A16 (16-bit
//   floats), 0x08A L32 A32 (32-bit floats); 0x0D3 three unsigned floats of
//   11, 11 and 10 bits, 0x0ED three 9-bit mantissas over a shared exponent.
// - sRGB (their colour channels decoded to linear): 0x0C8, 0x0C1, 0x0EC,
//   0x0EA the sRGB forms of 0x0C7, 0x0C0, 0x0EB, 0x0E9, 0x14C and 0x118
//   those of L8 and L8 A8; render targets take 0x0C8 and 0x0C1, which
//   encode linear colours and blend in linear.
// Missing channels read 0, alpha 1. Render targets take 0x0C7, 0x0C0,
// 0x106, 0x140, 0x100, 0x104, 0x102, 0x0C2, the luminance, alpha and
// intensity formats 0x146, 0x144, 0x145 and 0x114 (which store red, alpha,
// red, and red and alpha), 0x111 (intensity 16, storing red), 0x080, 0x0CC,
// 0x10A, 0x000, 0x085, 0x0D8, 0x084, 0x0D0, 0x10E, 0x0D3, 0x0C4, 0x002 and
// 0x083 (the wide views a slow colour clear writes its packed colour
// through), 0x0CB and 0x143 (the stencil views), every other integer
// format above, and 0x040, 0x041 and 0x042, three 32-bit floats, signed
// and unsigned integers (12 bytes a pixel, no alpha stored).
#pragma once

#include <cstdint>

namespace simgpu {

enum class ChannelOrder {
    kRgba,
    kBgra,
    kRgbx,
    kBgrx,
    kLuminance,
    kAlpha,
    kIntensity,
    kLumAlpha,
    kGreen  // the one stored channel is green
};
enum class ChannelKind {
    kNone,
    kPacked565,      // one 16-bit texel: red in bits 11-15, green 5-10, blue 0-4
    kPacked4444,     // one 16-bit texel: blue 0-3, green 4-7, red 8-11, alpha 12-15
    kPacked5551,     // one 16-bit texel: blue 0-4, green 5-9, red 10-14, alpha 15
    kPacked1010102,  // one 32-bit texel: red 0-9, green 10-19, blue 20-29, alpha 30-31
    kPackedUint1010102,  // the same fields, unsigned integers
    kUnorm8,
    kUnorm16,
    kUnorm24,  // the low 24 bits of a dword
    kFloat32,
    kFloat32X32,  // the first dword of two
    kFloat16,
    kSnorm8,
    kSnorm16,
    kUint8,
    kSint8,
    kUint16,
    kSint16,
    kUint32,
    kSint32,
    kUint8OfDword,   // an unsigned integer in bits 24-31 of a dword, the rest unused
    kUint8OfSecondDword,  // one in bits 0-7 of the second dword of two, the rest unused
    kFloat11_11_10,  // one 32-bit texel of unsigned floats: red 0-10, green 11-21, blue 22-31
    kShared9995      // one 32-bit texel: 9-bit mantissas red 0-8, green 9-17, blue 18-26,
                     // and their shared exponent in 27-31
};

struct SurfaceFormat {
    ChannelKind kind = ChannelKind::kNone;
    uint32_t count = 0;  // channels stored
    ChannelOrder order = ChannelOrder::kRgba;
    bool renderable = false;
    bool srgb = false;  // red, green and blue hold sRGB-encoded values
};

// The format of a surface-format number; kind kNone for a number the table
// does not hold.
SurfaceFormat SurfaceFormatOf(uint32_t code);

// The bytes one channel of the kind takes (the whole texel of a packed kind).
uint32_t ChannelBytes(ChannelKind kind);

// Whether the kind holds integers.
bool IsIntegerKind(ChannelKind kind);

// The red, green, blue and alpha bit fields (lowest bit, width; width 0
// for a channel the texel lacks) of a packed kind's texel; false for the
// other kinds.
struct PackedField {
    uint32_t low = 0, bits = 0;
};
bool PackedFieldsOf(ChannelKind kind, PackedField fields[4]);

// An sRGB-encoded value in [0, 1] decoded to linear, by the sRGB transfer
// function.
double SrgbToLinear(double encoded);
// A linear value in [0, 1] encoded by the inverse transfer function.
double LinearToSrgb(double linear);

// IEEE binary16 to float, exactly, and float to binary16 rounded to nearest
// even.
float HalfToFloat(uint16_t h);
uint16_t FloatToHalf(float value);
// A float rounded to nearest even into a float of a sign, a 5-bit exponent
// of bias 15 and `mantissaBits` (1 to 22) bits of mantissa: binary16 for 10,
// the 11- and 10-bit unsigned floats (their sign left to the caller) for 6
// and 5. Infinities and NaNs stay so; too large a value is infinite.
uint32_t FloatToSmallFloat(float value, uint32_t mantissaBits);
// The unsigned float of a 5-bit exponent (bias 15) over `mantissaBits` bits
// of mantissa in the low bits of `field` (the 11- and 10-bit channels of
// 0x0D3), and a float stored as one: negative values and negative
// infinity give 0, NaN stays NaN.
double UnsignedSmallFloatValue(uint32_t field, uint32_t mantissaBits);
uint32_t FloatToUnsignedSmallFloat(float value, uint32_t mantissaBits);

}  // namespace simgpu
