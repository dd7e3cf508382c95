// The conversion chains into and out of compressed layouts: which encoder a
// client layout reaches and with which channel order, the chains' output
// against the kernels run alone, and the compression hint read through the
// pixel context.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/pipeline_builders.h"
#include "gl/pixel/format_tokens.h"
#include "gl/texture/codecs/fxt1_codec.h"
#include "tests/gl/pixel/pixel_test_support.h"
#include "tests/gl/texture/codecs/codec_test_support.h"

namespace {

using namespace codec_test;

constexpr uint32_t kFormatRgbIndex = 5, kFormatBgrIndex = 6, kFormatRgbaIndex = 7,
                   kFormatBgraIndex = 8, kFormatAbgrIndex = 9, kFormatLuminanceIndex = 22;
constexpr uint32_t kUbyte = 1, kFloat = 7, kUint8888 = 13, kUint8888Rev = 19, kUshort = 3;

// Client format and type, destination token and transfer flags; the encoder
// the chain ends in, its channel record, and the layout the table chain in
// front of it produces (kNoToken: the encoder reads the client pixels).
struct UnpackCase {
    uint32_t format, type, destination, transfer;
    PixelConversionKernel encoder;
    const ChannelLayoutRecord* layout;
    uint32_t intermediate;
};

TEST(CompressedChains, UnpackReachesTheEncoderOfTheClientLayout) {
    const UnpackCase cases[] = {
        {kFormatRgbaIndex, kUbyte, 394, 0, EncodeBlocksFromPacked32, &kRgba8ChannelLayout,
         kNoToken},
        {kFormatBgraIndex, kUbyte, 397, 0, EncodeBlocksFromPacked32, &kBgra8ChannelLayout,
         kNoToken},
        {kFormatRgbIndex, kUbyte, 392, 0, EncodeBlocksFromPacked24, &kRgba8ChannelLayout, kNoToken},
        {kFormatBgrIndex, kUbyte, 401, 0, EncodeBlocksFromPacked24, &kBgra8ChannelLayout, kNoToken},
        {kFormatAbgrIndex, kUbyte, 394, 0, EncodeBlocksFromPacked32, &kAbgr8ChannelLayout,
         kNoToken},
        {kFormatRgbaIndex, kUint8888, 394, 0, EncodeBlocksFromPacked32, &kAbgr8ChannelLayout,
         kNoToken},
        {kFormatBgraIndex, kUint8888, 394, 0, EncodeBlocksFromPacked32, &kArgb8ChannelLayout,
         kNoToken},
        {kFormatAbgrIndex, kUint8888, 394, 0, EncodeBlocksFromPacked32, &kRgba8ChannelLayout,
         kNoToken},
        {kFormatRgbaIndex, kUint8888Rev, 396, 0, EncodeBlocksFromPacked32, &kRgba8ChannelLayout,
         kNoToken},
        {kFormatBgraIndex, kUint8888Rev, 396, 0, EncodeBlocksFromPacked32, &kBgra8ChannelLayout,
         kNoToken},
        {kFormatRgbaIndex, kFloat, 403, 0, EncodeBlocksFromFloatRGBA, nullptr, kNoToken},
        {kFormatRgbIndex, kFloat, 405, 0, EncodeBlocksFromFloatRGB, nullptr, kNoToken},
        // Other layouts, and any colour transfer, convert through the tables.
        {kFormatLuminanceIndex, kUbyte, 394, 0, EncodeBlocksFromPacked32, &kRgba8ChannelLayout,
         317},
        {kFormatRgbaIndex, kUshort, 402, 0, EncodeBlocksFromPacked32, &kRgba8ChannelLayout, 317},
        {kFormatLuminanceIndex, kUbyte, 404, 0, EncodeBlocksFromFloatRGBA, nullptr, 338},
        {kFormatRgbaIndex, kUbyte, 394, kTransferColorScaleBias, EncodeBlocksFromPacked32,
         &kRgba8ChannelLayout, 317},
        {kFormatRgbaIndex, kFloat, 406, kTransferMapColor, EncodeBlocksFromFloatRGBA, nullptr, 338},
    };
    for (const UnpackCase& c : cases) {
        TestPixelContext context;
        context->transfer.transferFlags = c.transfer;
        const uint32_t token = ClientToken(c.format, c.type);
        PixelImageDescriptor s =
            Image(nullptr, 8, 4, TokenLayoutTable[token].bytesPerPixel, 0, token);
        PixelImageDescriptor d = Image(nullptr, 8, 4, 16, 0, c.destination);
        BuildUnpackPipeline(context.get(), &s, &d);
        const ConversionPipeline& p = context->pipeline;
        SCOPED_TRACE(testing::Message() << token << " -> " << c.destination);
        ASSERT_GE(p.stepCount, 1);
        const int last = p.stepCount - 1;
        EXPECT_EQ(p.kernels[last], c.encoder);
        EXPECT_EQ(p.parameters[last], c.layout);
        EXPECT_EQ(p.stepTokens[last], c.destination);
        if (c.intermediate == kNoToken) {
            EXPECT_EQ(p.stepCount, 1);
        } else {
            ASSERT_GE(p.stepCount, 2);
            EXPECT_EQ(p.stepTokens[last - 1], c.intermediate);
        }
    }
}

// GL_UNPACK_SWAP_BYTES swaps the packed words before the encoder reads them.
TEST(CompressedChains, SwappedPackedWordsAreSwappedFirst) {
    TestPixelContext context;
    PixelStoreState store = context->unpack;
    store.swapBytes = 1;
    context->current = &store;
    const uint32_t token = ClientToken(kFormatBgraIndex, kUint8888);
    PixelImageDescriptor s = Image(nullptr, 4, 4, 4, 0, token);
    PixelImageDescriptor d = Image(nullptr, 4, 4, 8, 0, 394);
    BuildUnpackPipeline(context.get(), &s, &d);
    const ConversionPipeline& p = context->pipeline;
    ASSERT_EQ(p.stepCount, 2);
    EXPECT_EQ(p.kernels[0], SwapBytes32);
    EXPECT_EQ(p.kernels[1], EncodeBlocksFromPacked32);
    EXPECT_EQ(p.parameters[1], &kArgb8ChannelLayout);
}

std::vector<uint8_t> NoisyImage(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint8_t& v : rgba) v = uint8_t(rng());
    return rgba;
}

// A 12 x 8 image (three blocks across, two block rows) through the chains
// gives the kernels' own blocks, through a table conversion too; reading it
// back decodes them.
TEST(CompressedChains, ChainsEncodeAndDecodeAsTheKernels) {
    const int32_t w = 12, h = 8;
    const std::vector<uint8_t> rgba = NoisyImage(w, h, 7);
    for (uint32_t token : {394u, 397u, 403u}) {
        SCOPED_TRACE(token);
        const BlockCodecRecord* record = BlockCodecForToken(token);
        const int32_t across = w / 4;
        const std::vector<uint8_t> expected = EncodeRgba8Image(token, w, h, rgba);
        TestPixelContext context;
        std::vector<uint8_t> blocks(expected.size(), 0xCD);
        PixelImageDescriptor s = Image(const_cast<uint8_t*>(rgba.data()), w, h, 4, w * 4,
                                       ClientToken(kFormatRgbaIndex, kUbyte));
        PixelImageDescriptor d =
            Image(blocks.data(), w, h, record->blockBytes, across * record->blockBytes / 4, token);
        BuildUnpackPipeline(context.get(), &s, &d);
        RunCurrentChain(context.get(), &s, &d, 0);
        EXPECT_EQ(blocks, expected);

        // Back as RGBA floats: the decoded texels themselves.
        const std::vector<float> decoded = DecodeImage(token, w, h, blocks);
        std::vector<float> back(decoded.size(), -1.0f);
        PixelImageDescriptor bs = d;
        PixelImageDescriptor bd = Image(back.data(), w, h, 16, w * 16, kTokenClientRgbaFloat);
        BuildPackPipeline(context.get(), &bs, &bd, 0, false);
        EXPECT_EQ(context->pipeline.kernels[0], DecodeBlocksToFloatRGBA);
        RunCurrentChain(context.get(), &bs, &bd, 0);
        EXPECT_EQ(back, decoded);
    }
}

// The FXT1 encoder runs its GL_NICEST fits when the context's hint says so,
// read through the pixel context; without a hint it encodes as GL_DONT_CARE.
TEST(CompressedChains, EncodersReadTheCompressionHintOfTheirContext) {
    const std::vector<uint8_t> rgba = NoisyImage(8, 4, 11);
    BlockTexel texels[kBlockSlots];
    for (int k = 0; k < 32; ++k) {
        const uint8_t* p = &rgba[size_t((k / 8) * 8 + k % 8) * 4];
        SetSlot(texels, BlockCodecForToken(401)->texelOrder[k], p[0], p[1], p[2]);
    }
    uint8_t fastest[16], nicest[16];
    BlockTexel copy[kBlockSlots];
    std::memcpy(copy, texels, sizeof copy);
    EncodeFxt1RgbBlock(GL_DONT_CARE, fastest, copy, nullptr, 0xFFFFFFFF, 401);
    std::memcpy(copy, texels, sizeof copy);
    EncodeFxt1RgbBlock(GL_NICEST, nicest, copy, nullptr, 0xFFFFFFFF, 401);
    ASSERT_NE(std::vector<uint8_t>(fastest, fastest + 16),
              std::vector<uint8_t>(nicest, nicest + 16));

    TestPixelContext context;
    uint32_t hint = GL_NICEST;
    uint8_t block[16];
    PixelImageDescriptor s = Image(const_cast<uint8_t*>(rgba.data()), 8, 4, 4, 32, 317);
    PixelImageDescriptor d = Image(block, 8, 4, 16, 4, 401);
    for (const uint32_t* setting :
         {static_cast<const uint32_t*>(nullptr), static_cast<const uint32_t*>(&hint)}) {
        context->compressionHint = setting;
        EncodeBlocksFromPacked32(context.get(), &s, &d, &kRgba8ChannelLayout, 0);
        EXPECT_EQ(
            std::vector<uint8_t>(block, block + 16),
            std::vector<uint8_t>(setting ? nicest : fastest, (setting ? nicest : fastest) + 16));
    }
}

}  // namespace
