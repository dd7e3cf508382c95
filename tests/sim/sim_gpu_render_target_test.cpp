// The simulated GPU's render targets: the surface state's fields and the
// bytes each format stores for a colour, as GL's conversions give them,
// and what the sampler reads back from them.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "sim/gpu/formats.h"
#include "sim/gpu/render_target.h"
#include "sim/gpu/sampler.h"
#include "sim/gpu/surface_records.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of the colour in the format; a format's encoder made once
// gives the same bytes.
Bytes Encoded(uint32_t format, std::vector<float> colour) {
    colour.resize(4, 0.0f);
    Bytes out(simgpu::PixelBytes(format));
    EXPECT_TRUE(simgpu::EncodeColour(format, colour.data(), out.data())) << format;
    const simgpu::ColourEncoder encoder(format);
    Bytes again(encoder.Bytes(), 0xA5);
    EXPECT_TRUE(encoder.Encode(colour.data(), again.data())) << format;
    EXPECT_EQ(again, out) << format;
    return out;
}

// Normalised channels clamp and round to the nearest code (0.5 x 255 =
// 127.5 gives 128); floats keep their bits; 16-bit floats round to nearest
// even.
TEST(GpuRenderTargetTest, FormatsEncodeByTheGlConversions) {
    const struct {
        const char* what;
        uint32_t format;
        std::vector<float> colour;
        Bytes expected;
    } cases[] = {
        {"rgba8", 0x0C7, {1.0f, 0.5f, 0.25f, 0.0f}, {0xFF, 0x80, 0x40, 0x00}},
        {"rgba8 clamped", 0x0C7, {-1.0f, 2.0f, 1.0f / 255, 254.4f / 255}, {0, 0xFF, 1, 0xFE}},
        {"bgra8", 0x0C0, {1.0f, 0.5f, 0.25f, 0.0f}, {0x40, 0x80, 0xFF, 0x00}},
        // sRGB targets encode red, green and blue (0.5 -> 187.52, 0.001 ->
        // 3.29 below the linear segment's end, 0.25 -> 136.96), not alpha.
        {"srgba8", 0x0C8, {0.5f, 0.001f, 0.25f, 0.5f}, {188, 3, 137, 128}},
        {"sbgra8", 0x0C1, {0.5f, 0.001f, 2.0f, 1.0f}, {255, 3, 188, 255}},
        // R 31, G round(31.5) = 32, B round(7.75) = 8: 0xF800 | 0x400 | 8.
        {"r5g6b5", 0x100, {1.0f, 0.5f, 0.25f, 0.7f}, {0x08, 0xFC}},
        {"rg8", 0x106, {0.2f, 0.8f}, {51, 204}},
        {"r8", 0x140, {0.6f}, {153}},
        {"rgba16", 0x080, {0.5f, 1.0f, 0.0f, 1.0f / 65535}, {0x00, 0x80, 0xFF, 0xFF, 0, 0, 1, 0}},
        {"r16", 0x10A, {0.25f}, {0x00, 0x40}},
        {"rg16", 0x0CC, {1.0f, 0.0f}, {0xFF, 0xFF, 0, 0}},
        {"r32f", 0x0D8, {-2.5f}, {0x00, 0x00, 0x20, 0xC0}},
        {"rg32f", 0x085, {1.0f, 0.5f}, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x3F}},
        {"rgba32f",
         0x000,
         {0.0f, 1.0f, -1.0f, 2.0f},
         {0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0xBF, 0, 0, 0, 0x40}},
        // 0.1 is 0x2E66 in binary16; 65520 rounds up to infinity; 2^-25
        // is half the smallest subnormal and rounds to even (0).
        {"r16f", 0x10E, {0.1f}, {0x66, 0x2E}},
        {"rg16f", 0x0D0, {65520.0f, 5.9604645e-8f}, {0x00, 0x7C, 0x01, 0x00}},
        {"rgba16f",
         0x084,
         {1.0f, -2.0f, 2.9802322e-8f, 0.5f},
         {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x38}},
        // Intensity 16 stores red alone.
        {"i16", 0x111, {0.25f, 1.0f, 1.0f, 1.0f}, {0x00, 0x40}},
        // Unsigned 11-11-10 floats, exponent bias 15: 1.0 = 15 << 6, 0.5 =
        // 14 << 6, 2.5 = 1.25 x 2^1 = 16 << 5 | 8 (0x823C03C0 little-endian).
        // Blue 512 in bits 9-0, red 1023 in 29-20, alpha 1 in 31-30.
        {"b10g10r10a2", 0x0D1, {1.0f, 0.0f, 512.0f / 1023, 1.0f / 3}, {0x00, 0x02, 0xF0, 0x7F}},
        {"r11g11b10f", 0x0D3, {1.0f, 0.5f, 2.5f, 0.0f}, {0xC0, 0x03, 0x1C, 0x82}},
        // 1/3 = 1.333 x 2^-2: mantissas round(21.33) = 21 of 64 and
        // round(10.67) = 11 of 32 (13 << 6 | 21, 13 << 5 | 11); a negative
        // green stores 0.
        {"r11g11b10f rounded", 0x0D3, {1.0f / 3, -1.0f, 1.0f / 3, 1.0f}, {0x55, 0x03, 0xC0, 0x6A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Encoded(c.format, c.colour), c.expected);
    }
    const float colour[4] = {};
    uint8_t out[16];
    EXPECT_FALSE(simgpu::EncodeColour(0x1FF, colour, out));
    EXPECT_EQ(simgpu::PixelBytes(0x1FF), 0u);
}

// A normalised channel stores round(c x largest), halves away from zero:
// every float at, just below and just above each halfway point between
// two codes of 8-, 16-, 5- and 6-bit channels, beside the host's lround of
// the exact product; out-of-range values, NaNs and denormals clamp. A code
// past the surface format field has no format.
TEST(GpuRenderTargetTest, NormalisedChannelsRoundEveryHalfwayPointAsLround) {
    const struct {
        const char* what;
        uint32_t format;
        uint32_t channel;  // written and read back
        uint32_t low, bits;
    } cases[] = {
        {"rgba8 red", 0x0C7, 0, 0, 8},    {"rgba8 alpha", 0x0C7, 3, 24, 8},
        {"rgba16 green", 0x080, 1, 16, 16}, {"r5g6b5 red", 0x100, 0, 11, 5},
        {"r5g6b5 green", 0x100, 1, 5, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t largest = (1u << c.bits) - 1;
        const auto code = [&](float value) {
            float colour[4] = {0, 0, 0, 0};
            colour[c.channel] = value;
            uint8_t out[16] = {}, again[16] = {};
            EXPECT_TRUE(simgpu::EncodeColour(c.format, colour, out));
            EXPECT_TRUE(simgpu::ColourEncoder(c.format).Encode(colour, again));
            EXPECT_EQ(std::memcmp(out, again, sizeof out), 0) << value;
            uint64_t pixel = 0;
            std::memcpy(&pixel, out, 8);
            return static_cast<uint32_t>((pixel >> c.low) & largest);
        };
        for (uint32_t n = 0; n < largest; ++n) {
            const float half = static_cast<float>((n + 0.5) / largest);
            for (const float v : {std::nextafter(half, 0.0f), half, std::nextafter(half, 1.0f)}) {
                const auto expected = static_cast<uint32_t>(std::lround(double{v} * largest));
                ASSERT_EQ(code(v), expected) << "code " << n << ", value " << v;
            }
        }
        EXPECT_EQ(code(-0.25f), 0u);
        EXPECT_EQ(code(-0.0f), 0u);
        EXPECT_EQ(code(1.5e-45f), 0u);
        EXPECT_EQ(code(1.0f), largest);
        EXPECT_EQ(code(3.0f), largest);
        EXPECT_EQ(code(INFINITY), largest);
        EXPECT_EQ(code(-INFINITY), 0u);
        EXPECT_EQ(code(NAN), 0u);
    }
    const float colour[4] = {};
    uint8_t out[16];
    for (const uint32_t past : {0x400u, 0x4C7u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(simgpu::EncodeColour(past, colour, out)) << past;
        EXPECT_EQ(simgpu::PixelBytes(past), 0u) << past;
    }
}

// A format's encoder, made once for many pixels, stores EncodeColour's
// bytes in every format a render target can have (those of whole-byte
// channels by their own path), over the pixel's every byte whatever it
// held, for colours in and out of range, halfway points, NaNs and
// infinities, and integer words at and past the edges of 8-, 16- and
// 32-bit channels, signed and unsigned; a format no target has encodes
// nothing.
TEST(GpuRenderTargetTest, AFormatsEncoderStoresEncodeColoursBytes) {
    const float nan = std::nanf("");
    const auto word = [](int64_t w) { return std::bit_cast<float>(static_cast<uint32_t>(w)); };
    const float colours[][4] = {{0.0f, 0.25f, 0.5f, 1.0f},
                                {-1.0f, 2.0f, 0.5f / 255, 1.5f / 255},
                                {nan, INFINITY, -INFINITY, -0.0f},
                                {127.5f / 255, 0.75f, 1e-40f, 0.999f},
                                {65520.0f, -3.5f, 1.0f / 3, 0.1f},
                                {word(5), word(255), word(256), word(65535)},
                                {word(65536), word(0xFFFFFFFF), word(0x7FFFFFFF), word(0x80000000)},
                                {word(127), word(128), word(-128), word(-129)},
                                {word(32767), word(32768), word(-32768), word(-32769)}};
    uint32_t formats = 0, byBytes = 0;
    for (uint32_t format = 0; format < 0x400; ++format) {
        const simgpu::ColourEncoder encoder(format);
        ASSERT_EQ(encoder.Bytes(), simgpu::PixelBytes(format)) << format;
        if (encoder.Bytes() == 0) {
            uint8_t out[16];
            EXPECT_FALSE(encoder.Encode(colours[0], out)) << format;
            continue;
        }
        ++formats;
        const simgpu::ChannelLayout layout = simgpu::ChannelsOf(format);
        bool bytes = layout.normalised;
        for (const auto& f : layout.field) bytes &= f.bits == 0 || (f.bits == 8 && f.low % 8 == 0);
        byBytes += bytes;
        for (const auto& colour : colours) {
            uint8_t want[16], got[16];
            std::memset(want, 0x5A, sizeof want);
            std::memset(got, 0xC3, sizeof got);
            ASSERT_TRUE(simgpu::EncodeColour(format, colour, want)) << format;
            ASSERT_TRUE(encoder.Encode(colour, got)) << format;
            EXPECT_EQ(std::memcmp(want, got, encoder.Bytes()), 0)
                << "format 0x" << std::hex << format;
        }
    }
    EXPECT_GT(formats, 40u);
    EXPECT_GT(byBytes, 4u);
}

// What a pixel holds reads back as its channels: normalised codes over
// their largest value, floats as they are, channels the format lacks as
// 0 (alpha 1).
TEST(GpuRenderTargetTest, FormatsDecodeTheirChannels) {
    const struct {
        uint32_t format;
        Bytes pixel;
        std::array<float, 4> colour;
    } cases[] = {
        {0x0C7, {0xFF, 0x80, 0x00, 0x33}, {1.0f, 128 / 255.0f, 0.0f, 0.2f}},
        {0x0C0, {0xFF, 0x80, 0x00, 0x33}, {0.0f, 128 / 255.0f, 1.0f, 0.2f}},
        // sRGB: ((c + 0.055) / 1.055)^2.4 above 0.04045, c / 12.92 below.
        {0x0C8, {188, 3, 0xFF, 0x80}, {0.50288647f, 0.00091058097f, 1.0f, 128 / 255.0f}},
        {0x100, {0x08, 0xFC}, {1.0f, 32 / 63.0f, 8 / 31.0f, 1.0f}},
        {0x106, {51, 204}, {0.2f, 0.8f, 0.0f, 1.0f}},
        {0x10A, {0x00, 0x40}, {0x4000 / 65535.0f, 0.0f, 0.0f, 1.0f}},
        {0x085, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x3F}, {1.0f, 0.5f, 0.0f, 1.0f}},
        {0x0D0, {0x00, 0x3C, 0x00, 0xC0}, {1.0f, -2.0f, 0.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        float rgba[4];
        ASSERT_TRUE(simgpu::DecodeColour(c.format, c.pixel.data(), rgba));
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(rgba[i], c.colour[i]) << i;
    }
}

// The integer views of the slow colour clear and the stencil copies store
// the kernel's words as unsigned values: 8- and 16-bit channels clamp a
// larger word to 0xFF and 0xFFFF, 32-bit ones keep every bit; reading the
// pixel gives the words back.
TEST(GpuRenderTargetTest, IntegerFormatsStoreTheKernelsWords) {
    const struct {
        uint32_t format;
        std::array<uint32_t, 4> words;
        Bytes pixel;
        std::array<uint32_t, 4> read;
    } cases[] = {
        {0x083,
         {0x1234, 0xABCD, 0x12345, 0},
         {0x34, 0x12, 0xCD, 0xAB, 0xFF, 0xFF, 0, 0},
         {0x1234, 0xABCD, 0xFFFF, 0}},
        {0x002,
         {0xDEADBEEF, 1, 0xFFFFFFFF, 0x80000000},
         {0xEF, 0xBE, 0xAD, 0xDE, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80},
         {0xDEADBEEF, 1, 0xFFFFFFFF, 0x80000000}},
        // The stencil views: 8-bit channels; a missing alpha reads 1.0f.
        {0x0CB, {0x12, 0x1FF, 0, 0xAB}, {0x12, 0xFF, 0, 0xAB}, {0x12, 0xFF, 0, 0xAB}},
        {0x143, {0x7F, 5, 6, 7}, {0x7F}, {0x7F, 0, 0, 0x3F800000}},
        // 10-10-10-2 unsigned integers: 2000 clamps to 1023, 9 to 3;
        // 1023 | 5 << 10 | 1023 << 20 | 3 << 30 = 0xFFF017FF.
        {0x0C4, {1023, 5, 2000, 9}, {0xFF, 0x17, 0xF0, 0xFF}, {1023, 5, 1023, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        float colour[4];
        std::memcpy(colour, c.words.data(), sizeof colour);
        Bytes out(simgpu::PixelBytes(c.format));
        ASSERT_TRUE(simgpu::EncodeColour(c.format, colour, out.data()));
        EXPECT_EQ(out, c.pixel);
        float back[4];
        ASSERT_TRUE(simgpu::DecodeColour(c.format, out.data(), back));
        std::array<uint32_t, 4> words;
        std::memcpy(words.data(), back, sizeof back);
        EXPECT_EQ(words, c.read);
        EXPECT_FALSE(simgpu::ChannelsOf(c.format).normalised);
    }
}

// The slow clear of an RGBA8 surface packs the colour into one 32-bit
// word, P = R | G << 8 | B << 16 | A << 24 with each channel
// truncate(c x 255 + 0.5), and writes it through the 64-bit view as lanes
// {P & 0xFFFF, P >> 16, P & 0xFFFF, P >> 16} or the 128-bit view as
// {P, P, P, P}: each view's pixel holds two or four RGBA8 pixels of the
// colour.
TEST(GpuRenderTargetTest, WideViewsOfAPackedClearHoldTheColoursPixels) {
    const float colours[][4] = {{0.2f, 0.4f, 0.6f, 0.8f}, {0.5f, 1.0f, 0.0f, 0.25f}};
    for (const auto& colour : colours) {
        uint32_t p = 0;
        for (int c = 0; c < 4; ++c) {
            p |= static_cast<uint32_t>(std::trunc(colour[c] * 255.0f + 0.5f)) << (8 * c);
        }
        const uint32_t lanes64[4] = {p & 0xFFFF, p >> 16, p & 0xFFFF, p >> 16};
        const uint32_t lanes128[4] = {p, p, p, p};
        const Bytes one = Encoded(0x0C7, {colour[0], colour[1], colour[2], colour[3]});
        for (const auto& [format, lanes, pixels] :
             {std::tuple{0x083u, lanes64, 2}, std::tuple{0x002u, lanes128, 4}}) {
            SCOPED_TRACE(format);
            float words[4];
            std::memcpy(words, lanes, sizeof words);
            Bytes wide(simgpu::PixelBytes(format));
            ASSERT_TRUE(simgpu::EncodeColour(format, words, wide.data()));
            Bytes expected;
            for (int i = 0; i < pixels; ++i)
                expected.insert(expected.end(), one.begin(), one.end());
            EXPECT_EQ(wide, expected);
        }
    }
}

// The state's fields, and a pixel stored at its row and column of the
// target's memory; pixels outside the target are dropped.
TEST(GpuRenderTargetTest, PixelsLandAtTheirRowAndColumn) {
    std::vector<uint8_t> memory(64 * 8, 0);
    const simgpu::AddressSpace space({{1, 0x40000, memory.size(), memory.data()}});
    const uint32_t state[8] = {1u << 29 | 0x0C7u << 18 | 1u << 14, 0x40000, (7u << 16) | 9, 63};
    const simgpu::RenderTarget t = simgpu::DecodeRenderTarget(state);
    EXPECT_EQ(t.type, 1u);
    EXPECT_EQ(t.format, 0x0C7u);
    EXPECT_TRUE(t.tiled);
    EXPECT_EQ(t.width, 10u);
    EXPECT_EQ(t.height, 8u);
    EXPECT_EQ(t.pitch, 64u);
    const float red[4] = {1, 0, 0, 1};
    EXPECT_EQ(simgpu::WritePixel(space, t, 3, 5, red), "");
    EXPECT_EQ(Bytes(memory.begin() + 5 * 64 + 12, memory.begin() + 5 * 64 + 16),
              (Bytes{0xFF, 0, 0, 0xFF}));
    EXPECT_EQ(simgpu::WritePixel(space, t, 10, 0, red), "");
    EXPECT_EQ(simgpu::WritePixel(space, t, -1, 0, red), "");
    size_t written = 0;
    for (uint8_t b : memory) written += b != 0;
    EXPECT_EQ(written, 2u);
    simgpu::RenderTarget outside = t;
    outside.base = 0x80000;
    EXPECT_EQ(simgpu::WritePixel(space, outside, 0, 0, red),
              "render-target write to 0x80000, outside the batch's objects");
    outside.format = 0x1FF;
    EXPECT_EQ(simgpu::WritePixel(space, outside, 0, 0, red),
              "render-target format 0x1FF not modelled");
}

// A colour rendered into each colour format reads back through the
// sampler as GL's conversions give it (a texture rendered to is then
// sampled): normalised channels at their nearest code, 16-bit floats
// rounded to nearest even, missing channels 0 and alpha 1.
TEST(GpuRenderTargetTest, TheSamplerReadsWhatRenderTargetsWrite) {
    const float colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    const auto code = [](double c, int bits) {
        const double largest = (1 << bits) - 1;
        return std::round(c * largest) / largest;
    };
    const double half[4] = {0.199951171875, 0.39990234375, 0.60009765625, 0.7998046875};
    const struct {
        uint32_t format;
        std::array<double, 4> want;
    } cases[] = {
        {0x0C7, {code(0.2, 8), code(0.4, 8), code(0.6, 8), code(0.8, 8)}},
        {0x0C0, {code(0.2, 8), code(0.4, 8), code(0.6, 8), code(0.8, 8)}},
        {0x106, {code(0.2, 8), code(0.4, 8), 0, 1}},
        {0x140, {code(0.2, 8), 0, 0, 1}},
        {0x100, {code(0.2, 5), code(0.4, 6), code(0.6, 5), 1}},
        {0x080, {code(0.2, 16), code(0.4, 16), code(0.6, 16), code(0.8, 16)}},
        {0x0CC, {code(0.2, 16), code(0.4, 16), 0, 1}},
        {0x10A, {code(0.2, 16), 0, 0, 1}},
        {0x000, {0.2f, 0.4f, 0.6f, 0.8f}},
        {0x085, {0.2f, 0.4f, 0, 1}},
        {0x0D8, {0.2f, 0, 0, 1}},
        {0x084, {half[0], half[1], half[2], half[3]}},
        {0x0D0, {half[0], half[1], 0, 1}},
        {0x10E, {half[0], 0, 0, 1}},
        // Signed normalised: round(c x 127) / 127 and round(c x 32767) / 32767.
        {0x107, {std::round(0.2 * 127) / 127, std::round(0.4 * 127) / 127, 0, 1}},
        {0x141, {std::round(0.2 * 127) / 127, 0, 0, 1}},
        {0x081,
         {std::round(0.2 * 32767) / 32767, std::round(0.4 * 32767) / 32767,
          std::round(0.6 * 32767) / 32767, std::round(0.8 * 32767) / 32767}},
        {0x0CD, {std::round(0.2 * 32767) / 32767, std::round(0.4 * 32767) / 32767, 0, 1}},
        {0x10B, {std::round(0.2 * 32767) / 32767, 0, 0, 1}},
        // Luminance 16: red stored, read as luminance.
        {0x112, {code(0.2, 16), code(0.2, 16), code(0.2, 16), 1}},
        // Intensity 16: red stored, read into every channel.
        {0x111, {code(0.2, 16), code(0.2, 16), code(0.2, 16), code(0.2, 16)}},
        // 11-11-10 unsigned floats: red 0.2 = 1.6 x 2^-3 and green 0.4 =
        // 1.6 x 2^-2 keep round(0.6 x 64) = 38 of 64 (1.59375), blue 0.6 =
        // 1.2 x 2^-1 keeps round(0.2 x 32) = 6 of 32 (1.1875); alpha 1.
        {0x0D3, {1.59375 / 8, 1.59375 / 4, 1.1875 / 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const Bytes pixel = Encoded(c.format, {colour[0], colour[1], colour[2], colour[3]});
        ASSERT_EQ(simgpu::TexelBytes(c.format), pixel.size());
        double rgba[4];
        ASSERT_TRUE(simgpu::DecodeTexel(c.format, pixel.data(), rgba));
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(rgba[k], c.want[k], 1e-7) << k;
    }
}

// The packed float formats the sampler reads: 11-11-10 unsigned floats
// (5-bit exponents of bias 15; red 1.0, green 0.5, blue 2.5 = 1.25 x 2) and
// 9-9-9 mantissas over a shared exponent (each mantissa x 2^(E - 15 - 9)).
TEST(GpuRenderTargetTest, PackedFloatTexelsDecode) {
    const struct {
        uint32_t format, texel;
        std::array<double, 4> want;
    } cases[] = {
        {0x0D3, 0x3C0u | 0x380u << 11 | 0x208u << 22, {1.0, 0.5, 2.5, 1}},
        {0x0D3, 0x001u | 0x3Fu << 11, {0x1p-20, 0x3Fp-20, 0, 1}},  // denormals: m / 64 x 2^-14
        {0x0ED, 256u | 128u << 9 | 511u << 18 | 15u << 27, {0.5, 0.25, 511.0 / 512, 1}},
        {0x0ED, 1u | 31u << 27, {128.0, 0, 0, 1}},  // 1 x 2^(31 - 24)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texel);
        ASSERT_EQ(simgpu::TexelBytes(c.format), 4u);
        uint8_t bytes[4];
        std::memcpy(bytes, &c.texel, 4);
        double rgba[4];
        ASSERT_TRUE(simgpu::DecodeTexel(c.format, bytes, rgba));
        for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(rgba[k], c.want[k]) << k;
    }
}

// The 16-bit float alpha, intensity, luminance and luminance-alpha texels
// and the 32-bit float luminance-alpha texel, each channel stored from the
// lowest address (luminance first): 0x3C00 = 1.0, 0xB800 = -0.5, 0x4500 =
// 5.0; and the 10-10-10-2 unsigned integer texel, read as integers.
TEST(GpuRenderTargetTest, SampledFloatLuminanceAlphaAndPackedIntegerTexelsDecode) {
    const struct {
        uint32_t format;
        Bytes texel;
        std::array<double, 4> want;
        bool integer;
    } cases[] = {
        {0x117, {0x00, 0xB8}, {0, 0, 0, -0.5}, false},
        {0x115, {0x00, 0x3C}, {1, 1, 1, 1}, false},
        {0x116, {0x00, 0x45}, {5, 5, 5, 1}, false},
        {0x0F0, {0x00, 0x45, 0x00, 0xB8}, {5, 5, 5, -0.5}, false},
        {0x08A, {0, 0, 0xA0, 0x40, 0, 0, 0, 0xBF}, {5, 5, 5, -0.5}, false},
        // 1023 | 5 << 10 | 512 << 20 | 2 << 30 = 0xA00017FF.
        {0x0C4, {0xFF, 0x17, 0x00, 0xA0}, {1023, 5, 512, 2}, true},
        // The same word as 10-10-10-2 normalised: red low, then blue low.
        {0x0C2, {0xFF, 0x17, 0x00, 0xA0}, {1, 5 / 1023.0, 512 / 1023.0, 2 / 3.0}, false},
        {0x0D1, {0xFF, 0x17, 0x00, 0xA0}, {512 / 1023.0, 5 / 1023.0, 1, 2 / 3.0}, false},
        // 0x3FF << 20 | 3 << 30: red and alpha full only in the blue-low order.
        {0x0D1, {0x00, 0x00, 0xF0, 0xFF}, {1, 0, 0, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_EQ(simgpu::TexelBytes(c.format), c.texel.size());
        EXPECT_EQ(simgpu::IsIntegerFormat(c.format), c.integer);
        double rgba[4];
        ASSERT_TRUE(simgpu::DecodeTexel(c.format, c.texel.data(), rgba));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(rgba[k], c.want[k]) << k;
    }
    EXPECT_FALSE(simgpu::IsNormalizedFormat(0x0C4));
    EXPECT_TRUE(simgpu::IsNormalizedFormat(0x0C2));
    EXPECT_TRUE(simgpu::IsNormalizedFormat(0x0D1));
    // A16F is sampled only; its render-target view does not exist.
    EXPECT_EQ(simgpu::PixelBytes(0x117), 0u);
}

// The three-channel integer texels (8 and 16 bits a channel, signed and
// unsigned) read their three channels as integers and alpha as 1; as
// render targets their pixels are the texels' bytes.
TEST(GpuRenderTargetTest, ThreeChannelIntegerTexelsDecode) {
    const struct {
        uint32_t format;
        Bytes texel;
        std::array<double, 4> want;
    } cases[] = {
        {0x1C8, {0x01, 0x80, 0xFF}, {1, 128, 255, 1}},
        {0x1C9, {0x01, 0x80, 0xFF}, {1, -128, -1, 1}},
        {0x1B0, {0x34, 0x12, 0x00, 0x80, 0xFF, 0xFF}, {0x1234, 0x8000, 0xFFFF, 1}},
        {0x1B1, {0x34, 0x12, 0x00, 0x80, 0xFF, 0xFF}, {0x1234, -0x8000, -1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_EQ(simgpu::TexelBytes(c.format), c.texel.size());
        EXPECT_TRUE(simgpu::IsIntegerFormat(c.format));
        double rgba[4];
        ASSERT_TRUE(simgpu::DecodeTexel(c.format, c.texel.data(), rgba));
        for (int k = 0; k < 4; ++k) EXPECT_EQ(rgba[k], c.want[k]) << k;
        EXPECT_EQ(simgpu::PixelBytes(c.format), c.texel.size());
    }
}

// A packed 24/8 depth-stencil texel read through its two views: the depth
// view gives the low 24 bits over 2^24 - 1, the stencil view the integer
// in bits 24-31 as green (red and blue 0, alpha 1). Neither is a render
// target.
TEST(GpuRenderTargetTest, TheDepthAndStencilViewsOfAPackedTexel) {
    const Bytes texel = {0x11, 0x22, 0x33, 0xA5};
    double rgba[4];
    ASSERT_EQ(simgpu::TexelBytes(0x0DA), 4u);
    ASSERT_TRUE(simgpu::DecodeTexel(0x0DA, texel.data(), rgba));
    EXPECT_EQ(rgba[0], 0.0);
    EXPECT_EQ(rgba[1], 165.0);
    EXPECT_EQ(rgba[2], 0.0);
    EXPECT_EQ(rgba[3], 1.0);
    EXPECT_TRUE(simgpu::IsIntegerFormat(0x0DA));
    EXPECT_EQ(simgpu::DepthChannels(0x0DA), 0u);
    ASSERT_TRUE(simgpu::DecodeTexel(0x0D9, texel.data(), rgba));
    EXPECT_EQ(rgba[0], 0x332211 / 16777215.0);
    EXPECT_FALSE(simgpu::IsIntegerFormat(0x0D9));
    EXPECT_EQ(simgpu::PixelBytes(0x0DA), 0u);
    EXPECT_EQ(simgpu::PixelBytes(0x0D9), 0u);
}

// A packed 32-bit float depth and 8-bit stencil texel (the float in the
// first dword, the stencil in the low byte of the second) read through its
// two views: the depth view gives the float, the stencil view the stencil
// as green, not the bytes beside it.
TEST(GpuRenderTargetTest, TheDepthAndStencilViewsOfAFloatDepthStencilTexel) {
    const Bytes texel = {0x00, 0x00, 0x40, 0x3F, 0xA5, 0x5A, 0xC3, 0x3C};  // 0.75, 165
    double rgba[4];
    ASSERT_EQ(simgpu::TexelBytes(0x089), 8u);
    ASSERT_TRUE(simgpu::DecodeTexel(0x089, texel.data(), rgba));
    EXPECT_EQ(rgba[0], 0.0);
    EXPECT_EQ(rgba[1], 165.0);
    EXPECT_EQ(rgba[2], 0.0);
    EXPECT_EQ(rgba[3], 1.0);
    EXPECT_TRUE(simgpu::IsIntegerFormat(0x089));
    EXPECT_EQ(simgpu::DepthChannels(0x089), 0u);
    ASSERT_EQ(simgpu::TexelBytes(0x088), 8u);
    ASSERT_TRUE(simgpu::DecodeTexel(0x088, texel.data(), rgba));
    EXPECT_EQ(rgba[0], 0.75);
    EXPECT_EQ(simgpu::PixelBytes(0x089), 0u);
}

}  // namespace

namespace {

// Surfaces against their objects' tiling records: a surface state's tiling
// and pitch must be those the kernel recorded for the object, and the
// surfaces without a tiling field must have the tiling their kind allows
// (depth and stencil surfaces never X, hierarchical-depth and auxiliary
// surfaces always Y). The one exception: from family 11 on, a stencil buffer of the stencil
// tiling mode, which the kernel records as untiled, has views that name it
// tiled and not Y-major.
TEST(GpuSurfaceRecordTest, SurfacesAgreeWithTheirObjectsTilingRecord) {
    using simgpu::SurfaceClass;
    std::vector<uint8_t> bytes(3 * 0x10000);
    const std::vector<simgpu::MemoryObject> objects = {
        {1, 0x100000, 0x10000, bytes.data(), 0, 0},              // untiled
        {2, 0x200000, 0x10000, bytes.data() + 0x10000, 1, 512},  // X, pitch 512
        {3, 0x300000, 0x10000, bytes.data() + 0x20000, 2, 256},  // Y, pitch 256
    };
    const simgpu::AddressSpace memory(objects);
    struct Case {
        SurfaceClass what;
        uint64_t base;
        uint32_t tiling, pitch;
        const char* stop;
        int32_t family = 9;
        uint32_t format = 0xC7;  // a part of the stop's line; null when it agrees
    };
    const Case cases[] = {
        {SurfaceClass::kRenderTarget, 0x200000, 1, 512, nullptr},
        {SurfaceClass::kRenderTarget, 0x200800, 1, 512, nullptr},  // inside the object
        {SurfaceClass::kRenderTarget, 0x200000, 2, 512, "is Y-tiled in its surface state"},
        {SurfaceClass::kRenderTarget, 0x200000, 0, 512, "is untiled in its surface state"},
        {SurfaceClass::kRenderTarget, 0x200000, 1, 1024, "pitch of 1024 bytes"},
        {SurfaceClass::kTexture, 0x100000, 0, 100, nullptr},  // untiled: any pitch
        {SurfaceClass::kTexture, 0x100000, 2, 256, "registered untiled"},
        {SurfaceClass::kImage, 0x300000, 2, 256, nullptr},
        {SurfaceClass::kImage, 0x300000, 1, 256, "is X-tiled in its surface state"},
        {SurfaceClass::kDepth, 0x300000, 0, 256, nullptr},
        {SurfaceClass::kDepth, 0x300000, 0, 128, "pitch of 128 bytes"},
        {SurfaceClass::kDepth, 0x200000, 0, 512, "which a depth buffer never is"},
        {SurfaceClass::kStencil, 0x100000, 0, 64, nullptr},
        {SurfaceClass::kStencil, 0x200000, 0, 512, "which a stencil buffer never is"},
        {SurfaceClass::kHiZ, 0x300000, 0, 256, nullptr},
        {SurfaceClass::kHiZ, 0x100000, 0, 256, "must be Y-tiled"},
        {SurfaceClass::kAuxiliary, 0x300000, 0, 256, nullptr},
        {SurfaceClass::kAuxiliary, 0x300000, 0, 128, "pitch of 128 bytes"},
        {SurfaceClass::kAuxiliary, 0x100000, 0, 128, "must be Y-tiled"},
        {SurfaceClass::kAuxiliary, 0x200000, 0, 512, "must be Y-tiled"},
        {SurfaceClass::kTexture, 0x100000, 1, 128, nullptr, 11},
        {SurfaceClass::kRenderTarget, 0x100000, 1, 128, nullptr, 12},
        {SurfaceClass::kRenderTarget, 0x100000, 1, 128, "of format 0xC7 is X-tiled", 10},
        {SurfaceClass::kRenderTarget, 0x100000, 2, 128, "registered untiled", 11},
        {SurfaceClass::kRenderTarget, 0x900000, 1, 512, nullptr},  // unlisted: the access says
    };
    for (const Case& c : cases) {
        const std::string line = simgpu::CheckSurfaceRecord(memory, c.what, c.base, c.tiling,
                                                            c.pitch, c.format, c.family);
        SCOPED_TRACE(testing::Message()
                     << int(c.what) << " at " << std::hex << c.base << ": " << line);
        if (c.stop == nullptr) {
            EXPECT_EQ(line, "");
        } else {
            EXPECT_NE(line.find(c.stop), std::string::npos);
            EXPECT_EQ(line.find('\n'), std::string::npos);
        }
    }
    EXPECT_EQ(simgpu::SurfaceStateTiling(0), 0u);
    EXPECT_EQ(simgpu::SurfaceStateTiling(1u << 14), 1u);
    EXPECT_EQ(simgpu::SurfaceStateTiling((1u << 14) | (1u << 13)), 2u);
}

// A tiled surface that starts inside its object names a tile-aligned offset
// (tile row x pitch + tile index x 4096); the GPU keeps the object's rows
// pitch-linear, so the surface starts at that tile's first row and column.
// (A compressed level the driver addressed as the second Y tile of its
// second tile row, 12288 into a 256-byte pitch, is at row 32, byte 128.)
TEST(GpuRenderTargetTest, TiledBasesNameTheirTilesRowAndColumn) {
    std::vector<uint8_t> bytes(1 << 20);
    const uint64_t start = 0x100000;
    const simgpu::AddressSpace memory({{1, start, bytes.size(), bytes.data()}});
    const struct {
        uint32_t tiling, pitch;
        uint64_t offset, linear;
    } cases[] = {
        {2, 256, 12288, 32 * 256 + 128},      // Y: 128 x 32 tiles, two a row
        {2, 256, 8192, 32 * 256},             // Y: a tile row's start
        {2, 512, 3 * 4096, 3 * 128},          // Y: the fourth tile of the first row
        {2, 512, 16384 + 4096, 32 * 512 + 128},
        {1, 1024, 4096, 512},                 // X: 512 x 8 tiles
        {1, 1024, 2 * 4096, 8 * 1024},
        {1, 2048, 5 * 4096, 8 * 2048 + 512},
        {0, 256, 12288, 12288},               // untiled: the address itself
        {2, 256, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("tiling " + std::to_string(c.tiling) + ", pitch " + std::to_string(c.pitch) +
                     ", offset " + std::to_string(c.offset));
        EXPECT_EQ(simgpu::LinearSurfaceBase(memory, start + c.offset, c.tiling, c.pitch),
                  start + c.linear);
    }
    // An address in no listed object stays as it is.
    EXPECT_EQ(simgpu::LinearSurfaceBase(memory, 0x1000, 2, 256), 0x1000u);
}

}  // namespace

namespace {

__attribute__((target("f16c"))) uint32_t HostHalfBits(uint16_t half) {
    return std::bit_cast<uint32_t>(_mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(half))));
}

// Every half widens to the host converter's float; a NaN becomes the quiet
// NaN of its sign.
TEST(GpuFormatsTest, EveryHalfWidensToTheHostsFloat) {
    for (uint32_t h = 0; h <= 0xFFFF; ++h) {
        const uint32_t got = std::bit_cast<uint32_t>(simgpu::HalfToFloat(static_cast<uint16_t>(h)));
        const bool nan = (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0;
        const uint32_t want = nan ? ((h & 0x8000u) << 16) | 0x7FC00000u
                                  : HostHalfBits(static_cast<uint16_t>(h));
        ASSERT_EQ(got, want) << "half " << std::hex << h;
    }
}

}  // namespace
