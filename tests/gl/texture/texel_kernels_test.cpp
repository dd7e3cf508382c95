// One-texel unpack and pack kernels: round trips of every code, and the
// conversions' edge values computed by GL's rules on the host.
#include "gl/texture/codecs/texel_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gl/pixel/format_tokens.h"

namespace {

struct TokenShape {
    int32_t token;
    int bytes;      // texel size
    int codeBytes;  // width of one code: 1, 2 or 4
    int codes;      // codes read and written
    bool snorm;     // the most negative code reads as -1 and packs back one higher
    bool half;      // half floats: NaNs pack to one quiet code
};

// Generic layouts by token: texel bytes, code width, codes that round-trip.
const TokenShape kShapes[] = {
    {301, 1, 1, 1, false, false},  {302, 1, 1, 1, false, false},  {303, 1, 1, 1, false, false},
    {304, 2, 1, 2, false, false},  {305, 2, 2, 1, false, false},  {306, 2, 2, 1, false, false},
    {307, 2, 2, 1, false, false},  {308, 4, 2, 2, false, false},  {316, 3, 1, 3, false, false},
    {319, 8, 2, 3, false, false},  {320, 8, 2, 4, false, false},  {326, 1, 1, 1, false, false},
    {327, 2, 1, 2, false, false},  {339, 2, 2, 1, false, true},   {340, 2, 2, 1, false, true},
    {341, 2, 2, 1, false, true},   {342, 4, 2, 2, false, true},   {343, 8, 2, 3, false, true},
    {344, 8, 2, 4, false, true},   {347, 1, 1, 1, false, false},  {348, 2, 1, 2, false, false},
    {349, 2, 2, 1, false, false},  {350, 4, 2, 2, false, false},  {351, 2, 2, 1, false, true},
    {353, 4, 2, 2, false, true},   {363, 8, 2, 4, true, false},   {364, 8, 2, 4, false, false},
    {365, 8, 2, 3, true, false},   {366, 8, 2, 3, false, false},  {367, 6, 2, 3, true, false},
    {368, 6, 2, 3, false, false},  {369, 4, 2, 2, true, false},   {370, 4, 2, 2, false, false},
    {371, 2, 2, 1, true, false},   {372, 2, 2, 1, false, false},  {373, 4, 1, 4, true, false},
    {374, 4, 1, 4, false, false},  {375, 4, 1, 3, true, false},   {376, 4, 1, 3, false, false},
    {377, 3, 1, 3, true, false},   {378, 3, 1, 3, false, false},  {379, 2, 1, 2, true, false},
    {380, 2, 1, 2, false, false},  {381, 1, 1, 1, true, false},   {382, 1, 1, 1, false, false},
    {384, 8, 2, 4, true, false},   {385, 6, 2, 3, true, false},   {386, 4, 2, 2, true, false},
    {387, 2, 2, 1, true, false},   {388, 4, 1, 4, true, false},   {389, 3, 1, 3, true, false},
    {390, 2, 1, 2, true, false},   {391, 1, 1, 1, true, false},   {332, 4, 4, 1, false, false},
    {333, 4, 4, 1, false, false},  {334, 4, 4, 1, false, false},  {335, 8, 4, 2, false, false},
    {336, 12, 4, 3, false, false}, {337, 16, 4, 3, false, false}, {338, 16, 4, 4, false, false},
    {352, 4, 4, 1, false, false},  {354, 8, 4, 2, false, false},  {355, 16, 4, 4, true, false},
    {356, 16, 4, 4, false, false}, {357, 12, 4, 3, true, false},  {358, 12, 4, 3, false, false},
    {359, 8, 4, 2, true, false},   {360, 8, 4, 2, false, false},  {361, 4, 4, 1, true, false},
    {362, 4, 4, 1, false, false},
};

// Every code of the 8- and 16-bit layouts (32-bit layouts sampled) written
// into each component, unpacked and packed again, gives the texel back.
TEST(TexelKernels, GenericLayoutsRoundTripEveryCode) {
    for (const TokenShape& s : kShapes) {
        SCOPED_TRACE(s.token);
        ASSERT_NE(TexelKernelsForToken(s.token).unpack, nullptr);
        EXPECT_EQ(TokenLayoutTable[s.token].bytesPerPixel, s.bytes);
        std::vector<uint64_t> codes;
        if (s.codeBytes < 4) {
            for (uint64_t c = 0; c < (uint64_t{1} << (8 * s.codeBytes)); ++c) codes.push_back(c);
        } else {
            for (uint64_t c = 0; c < (uint64_t{1} << 32); c += 0x10001 * 977) codes.push_back(c);
            for (uint64_t c : {0ull, 1ull, 0x7FFFFFFFull, 0x80000001ull, 0xFFFFFFFFull}) {
                codes.push_back(c);
            }
        }
        int failures = 0;
        const bool floats = s.codeBytes == 4 && s.token >= 332 && s.token <= 354;
        const uint32_t sign = 1u << (8 * s.codeBytes - 1);
        // Codes with more than one reading are written in their one form: the
        // most negative signed code as 0, NaNs as the quiet NaN.
        auto canonical = [&](uint32_t c) -> uint32_t {
            if (s.snorm && c == sign) return 0;
            if (s.half && (c & 0x7C00) == 0x7C00 && (c & 0x3FF) != 0) return (c & 0x8000) | 0x7C01;
            if (floats && (c & 0x7F800000) == 0x7F800000 && (c & 0x7FFFFF) != 0) {
                return (c & 0x80000000u) | 0x7FC00000u;
            }
            return c;
        };
        for (uint64_t code : codes) {
            uint8_t texel[16], out[16];
            std::memset(texel, 0, sizeof texel);
            for (int k = 0; k < s.codes; ++k) {
                const uint64_t mask = (uint64_t{1} << (8 * s.codeBytes)) - 1;
                const uint32_t c =
                    canonical(static_cast<uint32_t>((code + static_cast<uint64_t>(k) * 3) & mask));
                std::memcpy(texel + k * s.codeBytes, &c, static_cast<size_t>(s.codeBytes));
            }
            std::memcpy(out, texel, sizeof out);
            for (int k = 0; k < s.codes; ++k) std::memset(out + k * s.codeBytes, 0xA5, s.codeBytes);
            TexelSample sample{};
            UnpackTexel(nullptr, s.token, texel, &sample);
            PackTexel(nullptr, s.token, &sample, out);
            if (std::memcmp(texel, out, static_cast<size_t>(s.codes * s.codeBytes)) != 0 &&
                ++failures < 4) {
                ADD_FAILURE() << "code 0x" << std::hex << code;
            }
        }
        EXPECT_EQ(failures, 0);
    }
}

TEST(TexelKernels, PackedLayoutsRoundTripEveryCode) {
    for (int32_t token : {309, 310, 311, 312, 313}) {
        SCOPED_TRACE(token);
        for (uint32_t code = 0; code < 0x10000; ++code) {
            const auto word = static_cast<uint16_t>(code);
            uint16_t out = 0;
            TexelSample sample{};
            UnpackTexel(nullptr, token, &word, &sample);
            PackTexel(nullptr, token, &sample, &out);
            // RGB565 has no alpha: its sample alpha is 1.
            if (token == 309) {
                EXPECT_EQ(sample.c[3], 1.0);
            }
            ASSERT_EQ(out, word) << std::hex << code;
        }
    }
    for (int32_t token : {314, 315, 317, 318, 321, 322, 328, 329, 330, 331, 383}) {
        SCOPED_TRACE(token);
        for (uint64_t c = 0; c < (uint64_t{1} << 32); c += 0x01010101ull * 7 + 0x3F) {
            auto word = static_cast<uint32_t>(c);
            // The top byte of the RGBX layouts is written with red.
            if (token == 314 || token == 328) {
                word = (word & 0xFFFFFF) | (word & 0xFF) << 24;
            }
            if (token == 315 || token == 329) {
                word = (word & 0xFFFFFF) | ((word >> 16) & 0xFF) << 24;
            }
            uint32_t out = 0;
            TexelSample sample{};
            UnpackTexel(nullptr, token, &word, &sample);
            PackTexel(nullptr, token, &sample, &out);
            ASSERT_EQ(out, word) << std::hex << word;
        }
    }
}

double Unpack(int32_t token, uint32_t word, int channel) {
    TexelSample s{};
    UnpackTexel(nullptr, token, &word, &s);
    return s.c[channel];
}
uint32_t Pack(int32_t token, double r, double g = 0, double b = 0, double a = 1) {
    TexelSample s{{r, g, b, a}};
    uint32_t word = 0;
    PackTexel(nullptr, token, &s, &word);
    return word;
}

TEST(TexelKernels, EdgeValues) {
    EXPECT_EQ(Unpack(302, 0x80, 0), 128 * (1.0 / 255));
    EXPECT_EQ(Pack(302, 0.5) & 0xFF, 0x80u);  // 127.5 rounds to the even 128
    EXPECT_EQ(Unpack(302, 0x80, 3), 1.0);
    EXPECT_EQ(Unpack(391, 0x80, 0), -1.0);
    EXPECT_EQ(Pack(391, -1.0) & 0xFF, 0x81u);
    EXPECT_EQ(Unpack(303, 0x40, 0), 0.0);  // alpha only: red 0
    // RGBX: the top byte follows red.
    uint32_t rgbx = 0x00345612;
    TexelSample s{};
    UnpackTexel(nullptr, 314, &rgbx, &s);
    PackTexel(nullptr, 314, &s, &rgbx);
    EXPECT_EQ(rgbx >> 24, 0x12u);
    // Halves truncate.
    EXPECT_EQ(Unpack(351, 0x3C00, 0), 1.0);
    EXPECT_EQ(Pack(351, 1.0009765) & 0xFFFF, 0x3C00u);
    EXPECT_EQ(Pack(351, 70000.0) & 0xFFFF, 0x7C00u);
    EXPECT_EQ(Pack(351, -0.0) & 0xFFFF, 0x8000u);
    EXPECT_EQ(Pack(351, NAN) & 0xFFFF, 0x7C01u);
    EXPECT_EQ(Pack(351, std::ldexp(1.0, -24)) & 0xFFFF, 0x0001u);
    EXPECT_EQ(Pack(351, std::ldexp(1.0, -26)) & 0xFFFF, 0x0000u);
    // R11G11B10: exponent 0 reads 0 whatever the mantissa.
    EXPECT_EQ(Unpack(345, 0x005, 0), 0.0);
    EXPECT_EQ(Unpack(345, 15u << 6, 0), 1.0);
    EXPECT_EQ(Pack(345, 1.0, 1.0, 1.0), (15u << 6) | (15u << 17) | (15u << 27));
    EXPECT_EQ(Pack(345, -2.0, INFINITY, NAN), (31u << 17) | (31u << 27 | 1u << 22));
    EXPECT_TRUE(std::isinf(Unpack(345, 31u << 6, 0)));
    EXPECT_TRUE(std::isnan(Unpack(345, (31u << 6) | 1, 0)));
    // UNORM32 and SNORM32 ends.
    EXPECT_EQ(Unpack(362, 0xFFFFFFFFu, 0), 1.0);
    EXPECT_EQ(Pack(362, 1.0), 0xFFFFFFFFu);
    EXPECT_EQ(Pack(362, 2.0), 0xFFFFFFFFu);
    EXPECT_EQ(Pack(362, -1.0), 0u);
    EXPECT_EQ(Unpack(361, 0x80000000u, 0), -1.0);
    EXPECT_EQ(Pack(361, -1.0), 0x80000001u);
    // RGB9E5: scale 2^(e - 24); red in the low mantissa.
    EXPECT_EQ(Unpack(346, (16u << 27) | 256u, 0), 1.0);
    EXPECT_EQ(Unpack(346, (15u << 27) | (256u << 18), 2), 0.5);
    EXPECT_EQ(Pack(346, 1.0, 0.5, 0.0), (16u << 27) | (128u << 9) | 256u);
    EXPECT_EQ(Pack(346, 0.0, 0.0, 0.0), 0u);
    // Packed fields: RGB565 red 1.0 and an even split of green.
    EXPECT_EQ(Pack(309, 1.0, 0.0, 0.0) & 0xFFFF, 0xF800u);
    EXPECT_EQ(Unpack(309, 0x07E0, 1), 1.0);
    EXPECT_EQ(Unpack(312, 0x8000, 3), 1.0);
}

TEST(TexelKernels, TokensWithoutConversionTouchNothing) {
    for (int32_t token : {323, 324, 325}) {
        uint32_t word = 0xDEADBEEF;
        TexelSample s{{0.25, 0.5, 0.75, 1.0}};
        PackTexel(nullptr, token, &s, &word);
        EXPECT_EQ(word, 0xDEADBEEFu);
        UnpackTexel(nullptr, token, &word, &s);
        EXPECT_EQ(s.c[0], 0.25);
    }
    EXPECT_EQ(TexelKernelsForToken(300).unpack, nullptr);
    EXPECT_EQ(TexelKernelsForToken(392).pack, nullptr);
}

}  // namespace
