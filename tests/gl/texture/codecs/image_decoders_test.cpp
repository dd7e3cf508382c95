// The ETC/EAC and paletted image decoders on hand-worked blocks, and a
// bounded fuzz of every decoder on exactly sized inputs.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "gl/texture/codecs/etc_decoder.h"
#include "gl/texture/codecs/paletted_decoder.h"
#include "tests/gl/texture/codecs/codec_test_support.h"

namespace {

using namespace codec_test;

struct Freer {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, Freer>;

struct Decoded {
    Buffer pixels;
    size_t size = 0;
    int32_t width = 0, height = 0;
    int32_t bpp = 0;
    const uint8_t* At(int x, int y) const {
        return pixels.get() + (size_t(y) * size_t(width) + size_t(x)) * size_t(bpp);
    }
};

Decoded Decode(GLenum format, int32_t width, int32_t height, const std::vector<uint8_t>& data) {
    Decoded d;
    // An exactly sized copy: any read past it is caught.
    auto copy = std::make_unique<uint8_t[]>(data.size() + 1);
    if (!data.empty()) std::memcpy(copy.get(), data.data(), data.size());
    d.pixels.reset(DecodeEtcImage(width, height, data.empty() ? nullptr : copy.get(), data.size(),
                                  format, &d.size, &d.width, &d.height));
    d.bpp = EtcDecodedPixelBytes(format);
    return d;
}

void ExpectPixel(const Decoded& d, int x, int y, std::vector<int> expected) {
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(int(d.At(x, y)[i]), expected[i]) << "pixel " << x << "," << y << " byte " << i;
}

const std::vector<uint8_t> kIndividual = {0x84, 0x84, 0x84, 0x00, 0, 0, 0, 0};
const std::vector<uint8_t> kDifferentialFlipped = {0x87, 0x87, 0x87, 0x03, 0, 0, 0, 0};

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(EtcDecode, PaddingAndBlockOrder) {
    // 5 x 3: padded 8 x 4, two blocks, 96 bytes. Individual: bases 0x88 and
    // 0x44, +2; differential with flip: base 16 -> 0x84 on top, 15 -> 0x7B
    // below, +2.
    const auto d = Decode(GL_COMPRESSED_RGB8_ETC2, 5, 3, Concat(kIndividual, kDifferentialFlipped));
    ASSERT_NE(d.pixels, nullptr);
    EXPECT_EQ(d.size, 96u);
    EXPECT_EQ(d.width, 8);
    EXPECT_EQ(d.height, 4);
    ExpectPixel(d, 0, 0, {0x8A, 0x8A, 0x8A});
    ExpectPixel(d, 2, 3, {0x46, 0x46, 0x46});
    ExpectPixel(d, 4, 1, {0x86, 0x86, 0x86});
    ExpectPixel(d, 7, 2, {0x7D, 0x7D, 0x7D});
    // Only the first block given: the second stays zero.
    const auto half = Decode(GL_ETC1_RGB8_OES, 5, 3, kIndividual);
    ExpectPixel(half, 0, 0, {0x8A, 0x8A, 0x8A});
    ExpectPixel(half, 4, 0, {0, 0, 0});
}

TEST(EtcDecode, IndividualModifiers) {
    // Table 0 on the left, 1 on the right; (0,0) index 1 (+8), (3,3) index 3
    // (-17).
    const auto d = Decode(GL_ETC1_RGB8_OES, 4, 4, {0x84, 0x84, 0x84, 0x04, 0x80, 0x00, 0x80, 0x01});
    ExpectPixel(d, 0, 0, {0x90, 0x90, 0x90});
    ExpectPixel(d, 1, 0, {0x8A, 0x8A, 0x8A});
    ExpectPixel(d, 2, 0, {0x49, 0x49, 0x49});
    ExpectPixel(d, 3, 3, {0x33, 0x33, 0x33});
}

// T mode: C1 (0xDD, 0x11, 0x22), C2 (0x33, 0x44, 0x55), distance 3.
// (0,0) index 1, (0,1) index 3, (0,2) index 2, the rest index 0.
const std::vector<uint8_t> kTBlockOpaque = {0xF9, 0x12, 0x34, 0x52, 0x00, 0x06, 0x00, 0x03};

TEST(EtcDecode, TAndHModes) {
    auto d = Decode(GL_COMPRESSED_SRGB8_ETC2, 4, 4, kTBlockOpaque);
    ExpectPixel(d, 0, 0, {0x36, 0x47, 0x58});
    ExpectPixel(d, 0, 1, {0x30, 0x41, 0x52});
    ExpectPixel(d, 0, 2, {0x33, 0x44, 0x55});
    ExpectPixel(d, 0, 3, {0xDD, 0x11, 0x22});
    ExpectPixel(d, 1, 0, {0xDD, 0x11, 0x22});
    // H mode: C1 (0, 0x11, 0xAA), C2 black, distance index 3 (16 with the
    // ordering bit).
    d = Decode(GL_COMPRESSED_RGB8_ETC2, 4, 4, {0x00, 0xF9, 0x00, 0x03, 0x11, 0x00, 0x10, 0x10});
    ExpectPixel(d, 0, 0, {0x10, 0x21, 0xBA});
    ExpectPixel(d, 1, 0, {0x00, 0x01, 0x9A});
    ExpectPixel(d, 2, 0, {0x10, 0x10, 0x10});
    ExpectPixel(d, 3, 0, {0x00, 0x00, 0x00});
}

TEST(EtcDecode, PlanarMode) {
    // O = (0, 0, 105), H blue 121, V red 32: red 8y, blue 105 + 4x.
    const auto d =
        Decode(GL_COMPRESSED_RGB8_ETC2, 4, 4, {0x00, 0x00, 0xF9, 0x02, 0x00, 0xF1, 0x00, 0x1A});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ExpectPixel(d, x, y, {8 * y, 0, 105 + 4 * x});
}

TEST(EtcDecode, PunchThrough) {
    // The T block without its opaque bit: index 2 transparent black.
    std::vector<uint8_t> t = kTBlockOpaque;
    t[3] = 0x50;
    auto d = Decode(GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 4, 4, t);
    ExpectPixel(d, 0, 2, {0, 0, 0, 0});
    ExpectPixel(d, 0, 0, {0x36, 0x47, 0x58, 255});
    ExpectPixel(d, 2, 2, {0xDD, 0x11, 0x22, 255});
    // All indices 2: sixteen zero pixels.
    t[4] = t[5] = 0xFF;
    t[6] = t[7] = 0x00;
    d = Decode(GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, 4, 4, t);
    for (size_t i = 0; i < d.size; ++i) EXPECT_EQ(d.pixels.get()[i], 0) << i;
    // Opaque: index 2 is C2.
    d = Decode(GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 4, 4, kTBlockOpaque);
    ExpectPixel(d, 0, 2, {0x33, 0x44, 0x55, 255});
    // Differential, not opaque: index 0 keeps the base, 1 adds 8, 2 is
    // transparent, 3 subtracts 8. Opaque: index 0 adds 2.
    std::vector<uint8_t> diff = {0x87, 0x87, 0x87, 0x01, 0x81, 0x00, 0x80, 0x10};
    d = Decode(GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 4, 4, diff);
    ExpectPixel(d, 0, 0, {0x84, 0x84, 0x84, 255});
    ExpectPixel(d, 1, 0, {0x8C, 0x8C, 0x8C, 255});
    ExpectPixel(d, 2, 0, {0, 0, 0, 0});
    ExpectPixel(d, 3, 3, {0x73, 0x73, 0x73, 255});
    diff[3] = 0x03;
    d = Decode(GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 4, 4, diff);
    ExpectPixel(d, 0, 0, {0x86, 0x86, 0x86, 255});
    ExpectPixel(d, 2, 0, {0x82, 0x82, 0x82, 255});
}

TEST(EacDecode, ElevenBitChannels) {
    // Base 255, multiplier 0, code 7 (+14): 2058 limited to 2047 -> 0xFFFF.
    auto d = Decode(GL_COMPRESSED_R11_EAC, 4, 4, {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(d.size, 32u);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(Le16(d.pixels.get() + 2 * k), 0xFFFF) << k;
    // Base 100, multiplier 1, code 0 (-3): 804 - 24 = 780 -> 0x618C.
    d = Decode(GL_COMPRESSED_R11_EAC, 4, 4, {100, 0x10, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Le16(d.At(3, 3)), 0x618C);
    // Signed base 0x80 is -127: -1016 - 3 = -1019 -> -(32608 + 31).
    d = Decode(GL_COMPRESSED_SIGNED_R11_EAC, 4, 4, {0x80, 0x00, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(d.size, 96u);
    EXPECT_EQ(int16_t(Le16(d.At(1, 2))), -32639);
    EXPECT_EQ(Le16(d.At(1, 2) + 2), 0);
    // 127 + 14 x 8 x 15 is past 1023: 32767.
    d = Decode(GL_COMPRESSED_SIGNED_R11_EAC, 4, 4,
               {0x7F, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Le16(d.At(0, 0)), 0x7FFF);
    // Signed RG: red as above, green base 0 code 0: -3 -> -96; bytes 4-5 zero.
    d = Decode(GL_COMPRESSED_SIGNED_RG11_EAC, 4, 4,
               {0x80, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0, 0, 0, 0, 0});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(int16_t(Le16(d.At(x, y))), -32639);
            EXPECT_EQ(int16_t(Le16(d.At(x, y) + 2)), -96);
            EXPECT_EQ(Le16(d.At(x, y) + 4), 0);
        }
    // Unsigned RG: green base 0 code 3 (-15): 4 - 15 limited to 0.
    d = Decode(GL_COMPRESSED_RG11_EAC, 4, 4,
               {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x6D, 0xB6, 0xDB, 0x6D,
                0xB6, 0xDB});
    EXPECT_EQ(Le16(d.At(2, 1)), 0xFFFF);
    EXPECT_EQ(Le16(d.At(2, 1) + 2), 0);
}

TEST(EacDecode, EightBitAlphaBesideColour) {
    // Base 100, multiplier 2, code 7 (+14 x 2): 128; base 250: 255; base 10,
    // code 3 (-15 x 2): 0.
    struct Case {
        uint8_t base, codes;
        int alpha;
    } cases[] = {{100, 0xFF, 128}, {250, 0xFF, 255}, {10, 0x00, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> block = {c.base, 0x20};
        // Code 3 everywhere is the bit pattern 011 repeated.
        const std::vector<uint8_t> threes = {0x6D, 0xB6, 0xDB, 0x6D, 0xB6, 0xDB};
        for (int i = 0; i < 6; ++i) block.push_back(c.codes == 0xFF ? 0xFF : threes[size_t(i)]);
        const auto d = Decode(GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, Concat(block, kIndividual));
        ExpectPixel(d, 0, 0, {0x8A, 0x8A, 0x8A, c.alpha});
        ExpectPixel(d, 3, 3, {0x46, 0x46, 0x46, c.alpha});
    }
}

TEST(EtcDecode, OtherFormatsReturnNone) {
    size_t size = 1234;
    int32_t w = 0, h = 0;
    const uint8_t data[8] = {};
    EXPECT_EQ(DecodeEtcImage(6, 6, data, 8, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, &size, &w, &h),
              nullptr);
    EXPECT_EQ(size, 1234u);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
}

std::vector<uint8_t> PaletteImage(size_t paletteBytes, size_t total) {
    std::vector<uint8_t> v(total);
    for (size_t i = 0; i < paletteBytes; ++i) v[i] = uint8_t(i * 7 + 1);
    return v;
}

Buffer DecodePaletted(int32_t level, GLenum format, int32_t w, int32_t h,
                      const std::vector<uint8_t>& data, int64_t size) {
    auto copy = std::make_unique<uint8_t[]>(data.size());
    if (!data.empty()) std::memcpy(copy.get(), data.data(), data.size());
    return Buffer(DecodePalettedImageLevel(level, format, w, h, size, copy.get()));
}

TEST(PalettedDecode, LevelOffsets) {
    // PALETTE4_RGBA8 4 x 4, level 1: 64 palette bytes and 8 index bytes of
    // level 0 come first; level 1 (2 x 2) reads bytes 72 and 73.
    auto data = PaletteImage(64, 74);
    data[72] = 0x1F;
    data[73] = 0x23;
    auto out = DecodePaletted(1, GL_PALETTE4_RGBA8_OES, 4, 4, data, 74);
    ASSERT_NE(out, nullptr);
    const int entries[4] = {1, 15, 2, 3};
    for (int t = 0; t < 4; ++t)
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(out.get()[4 * t + b], data[size_t(4 * entries[t] + b)]) << t;
    // PALETTE8_R5_G6_B5 8 x 2, level 3 (1 x 1) at 512 + 16 + 4 + 2 = 534; the
    // 16-bit entry keeps its byte order and the 3-byte buffer's last byte 0.
    data = PaletteImage(512, 535);
    data[534] = 7;
    out = DecodePaletted(3, GL_PALETTE8_R5_G6_B5_OES, 8, 2, data, 535);
    EXPECT_EQ(out.get()[0], data[14]);
    EXPECT_EQ(out.get()[1], data[15]);
    EXPECT_EQ(out.get()[2], 0);
}

TEST(PalettedDecode, ShortImagesLeaveZeroTexels) {
    // PALETTE8_RGB8 4 x 4: the data ends after 5 of level 0's 16 indices.
    auto data = PaletteImage(768, 768 + 5);
    for (size_t i = 0; i < 5; ++i) data[768 + i] = uint8_t(i + 1);
    auto out = DecodePaletted(0, GL_PALETTE8_RGB8_OES, 4, 4, data, int64_t(data.size()));
    EXPECT_EQ(out.get()[4 * 3], data[5 * 3]);
    for (size_t i = 15; i < 48; ++i) EXPECT_EQ(out.get()[i], 0) << i;
    // A palette that does not fit reads nothing.
    data = PaletteImage(20, 20);
    out = DecodePaletted(0, GL_PALETTE4_RGB5_A1_OES, 2, 2, data, 20);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(out.get()[i], 0) << i;
    // Levels past the data, and other formats.
    data = PaletteImage(32, 40);
    out = DecodePaletted(5, GL_PALETTE4_RGBA4_OES, 64, 64, data, 40);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out.get()[0], 0);
    EXPECT_EQ(DecodePalettedImageLevel(0, GL_PALETTE8_RGB5_A1_OES + 1, 4, 4, 40, data.data()),
              nullptr);
}

// Random data of random length through every decoder, each input exactly
// sized: nothing is read or written outside the buffers.
TEST(DecoderFuzz, BoundedRandomInputs) {
    std::mt19937 rng(1234);
    const GLenum etc[] = {GL_ETC1_RGB8_OES,
                          GL_COMPRESSED_R11_EAC,
                          GL_COMPRESSED_SIGNED_R11_EAC,
                          GL_COMPRESSED_RG11_EAC,
                          GL_COMPRESSED_SIGNED_RG11_EAC,
                          GL_COMPRESSED_RGB8_ETC2,
                          GL_COMPRESSED_SRGB8_ETC2,
                          GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2,
                          GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2,
                          GL_COMPRESSED_RGBA8_ETC2_EAC,
                          GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC};
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t w = int32_t(rng() % 13), h = int32_t(rng() % 13);
        std::vector<uint8_t> data(rng() % 200);
        for (auto& b : data) b = uint8_t(rng());
        const auto d = Decode(etc[trial % 11], w, h, data);
        ASSERT_NE(d.pixels, nullptr);
        EXPECT_EQ(d.size, size_t(d.width) * size_t(d.height) * size_t(d.bpp));
    }
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<uint8_t> data(rng() % 900);
        for (auto& b : data) b = uint8_t(rng());
        const GLenum format = GL_PALETTE4_RGB8_OES + GLenum(rng() % 10);
        const int64_t size = int64_t(rng() % 1100) - 100;  // may claim more than given
        auto copy = std::make_unique<uint8_t[]>(data.size() + 1);
        if (!data.empty()) std::memcpy(copy.get(), data.data(), data.size());
        Buffer out(DecodePalettedImageLevel(
            int32_t(rng() % 6), format, int32_t(rng() % 20), int32_t(rng() % 20),
            size < int64_t(data.size()) ? size : int64_t(data.size()), copy.get()));
        EXPECT_NE(out, nullptr);
    }
    const uint32_t tokens[] = {392, 393, 394, 395, 396, 397, 398, 399, 400, 401,
                               402, 403, 404, 405, 406, 407, 408, 409, 410};
    for (int trial = 0; trial < 400; ++trial) {
        const uint32_t token = tokens[trial % 19];
        const int32_t w = 1 + int32_t(rng() % 11), h = 1 + int32_t(rng() % 11);
        const BlockCodecRecord* record = BlockCodecForToken(token);
        const int32_t across = (w + record->blockWidth - 1) / record->blockWidth;
        const int32_t down = (h + record->blockHeight - 1) / record->blockHeight;
        std::vector<uint8_t> blocks(size_t(across * down * record->blockBytes));
        for (auto& b : blocks) b = uint8_t(rng());
        const auto out = DecodeImage(token, w, h, blocks);
        // Normalised values, or the BPTC float layouts' finite half floats.
        const float bound = token >= 409 ? 65504.0f : 1.0f;
        for (float v : out) EXPECT_TRUE(v >= -bound && v <= bound) << token;
        // Random floats (NaN and infinities among them) through the encoders.
        std::vector<float> texels(size_t(w * h * 4));
        for (auto& v : texels) {
            const uint32_t bits = uint32_t(rng());
            std::memcpy(&v, &bits, 4);
        }
        auto source = Describe(338, w, h, w * 16, 16, texels.data());
        auto destination = Describe(token, w, h, across * record->blockBytes / record->blockHeight,
                                    record->blockBytes, blocks.data());
        EncodeBlocksFromFloatRGBA(nullptr, &source, &destination, nullptr, 0);
    }
}

}  // namespace
