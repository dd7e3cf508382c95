// The uber shader's per-run parameters: the channel conversion table, the
// record filled from the transfer state and the maps, the constant block,
// the pixel-map texels, and a whole 5-6-5 to 1-5-5-5 transfer run on the IL
// interpreter with the block's registers.
#include "gl/pixel/paths/uber_shader_parameters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "compiler/backend/shader_container.h"
#include "gl/meta/kernels/uber_shader_kernel.h"
#include "gl/pixel/convert/conversion_tables.h"
#include "gl/pixel/format_tokens.h"
#include "sim/il/il_interpreter.h"
#include "sim/il/il_listing.h"

namespace {

uint32_t F(float v) {
    return std::bit_cast<uint32_t>(v);
}

TEST(ChannelConversionTable, RowsFollowTheirLayouts) {
    // Every packed row (1-4, 9-32): each mask is the channel's maximum
    // shifted into place, masks do not overlap, and together they fill the
    // element (8 bits for 3-3-2, 16 for the 16-bit layouts, 32 otherwise).
    for (uint32_t r = 1; r <= 32; ++r) {
        if (r >= 5 && r <= 8) continue;
        SCOPED_TRACE(r);
        const ChannelConversionRow& row = ChannelConversionTable[r];
        uint64_t all = 0;
        const int channels = r <= 4 ? 3 : 4;
        for (int c = 0; c < channels; ++c) {
            EXPECT_EQ(uint64_t{row.masks[c]} >> row.shifts[c],
                      static_cast<uint64_t>(row.maxima[c]));
            EXPECT_EQ(all & row.masks[c], 0u);
            all |= row.masks[c];
        }
        const int type = row.componentType;
        const uint64_t full = type == 9 || type == 15                                ? 0xFF
                              : type == 13 || type == 14 || type == 19 || type == 22 ? 0xFFFFFFFF
                                                                                     : 0xFFFF;
        EXPECT_EQ(all, full);
    }
    EXPECT_EQ(ChannelConversionTable[0].formatClass, 28);
    EXPECT_EQ(ChannelConversionTable[0].componentType, -1);
    EXPECT_EQ(ChannelConversionTable[8].formatClass, 6);
    EXPECT_EQ(ChannelConversionTable[8].componentType, 16);
    EXPECT_EQ(ChannelConversionTable[33].maxima[3], 4294967296.0f);
    EXPECT_EQ(ChannelConversionTable[34].maxima[0], 2147483648.0f);
    EXPECT_EQ(ChannelConversionTable[35].maxima[2], 16777215.0f);
    EXPECT_EQ(ChannelConversionTable[35].shifts[3], 24u);
}

TEST(ChannelConversionTable, TokensNameTheRowOfTheirLayout) {
    // A token's row describes its own format class and component type;
    // each packed row (1-32) is some token's.
    bool named[kChannelConversionRows] = {};
    for (uint32_t t = 0; t < static_cast<uint32_t>(kFormatTokenCount); ++t) {
        const FormatTokenDescriptor& d = *DescribeFormatToken(t);
        ASSERT_LT(d.channelConversionRow, kChannelConversionRows) << t;
        named[d.channelConversionRow] = true;
        if (d.channelConversionRow == 0) continue;
        const ChannelConversionRow& row = ChannelConversionTable[d.channelConversionRow];
        EXPECT_EQ(static_cast<int32_t>(d.formatClass), row.formatClass) << t;
        EXPECT_EQ(static_cast<int32_t>(d.componentType), row.componentType) << t;
    }
    for (uint32_t r = 1; r <= 32; ++r) EXPECT_TRUE(named[r]) << r;
    // Layouts without a packed row.
    EXPECT_EQ(DescribeFormatToken(kTokenClientRgbaFloat)->channelConversionRow, 0u);
    EXPECT_EQ(
        DescribeFormatToken(ClientToken(kFormatRgba, kTypeUnsignedByte))->channelConversionRow, 0u);
}

struct Maps {
    std::vector<uint32_t> entries[kPixelMapCount];
    PixelMap maps[kPixelMapCount];
    void Set(int index, std::vector<uint32_t> values) {
        entries[index] = std::move(values);
        maps[index] = {static_cast<int32_t>(entries[index].size()), entries[index].data()};
    }
    Maps() {
        for (int i = 0; i < kPixelMapCount; ++i) Set(i, {0});
    }
};

PixelTransferState Transfer(uint32_t flags) {
    PixelTransferState t{};
    t.transferFlags = flags;
    for (int c = 0; c < 4; ++c) {
        t.colorScale[c] = 0.5f + c;
        t.colorBias[c] = -0.25f * c;
        t.depthScale[c] = 3.0f;
        t.depthBias[c] = 0.125f;
    }
    t.indexShift = -3;
    t.indexOffset = 7;
    return t;
}

TEST(UberShaderParameters, ScaleBiasIndexAndMaps) {
    Maps m;
    UberShaderJobState job{{0, 14, 25, 27, 29, 42}, 2, 23, 7, 13, 0};
    UberShaderParameters p;
    FillUberShaderParameters(job, Transfer(kTransferColorScaleBias | kTransferDepthScaleBias),
                             m.maps, &p);
    EXPECT_EQ(p.selections[5], 42u);
    EXPECT_EQ(p.sourceMasks[1], 0x7E0u);
    EXPECT_EQ(p.sourceMaxima[1], 63.0f);
    EXPECT_EQ(p.destinationShifts[3], 24u);
    // Colour scale and bias win over depth.
    EXPECT_EQ(p.scale[3], 3.5f);
    EXPECT_EQ(p.bias[2], -0.5f);
    EXPECT_EQ(p.indexShift[0], 0u);  // no index flag
    EXPECT_EQ(p.mapSizes[0], 0u);    // no map body

    FillUberShaderParameters(job, Transfer(kTransferDepthScaleBias | kTransferIndexShiftOffset),
                             m.maps, &p);
    EXPECT_EQ(std::vector<float>(p.scale, p.scale + 4), (std::vector<float>{3, 1, 1, 1}));
    EXPECT_EQ(std::vector<float>(p.bias, p.bias + 4), (std::vector<float>{0.125f, 0, 0, 0}));
    EXPECT_EQ(p.indexShift[0], 3u);
    EXPECT_EQ(p.indexOffset[0], 7u);
    PixelTransferState most = Transfer(kTransferIndexShiftOffset);
    most.indexShift = INT32_MIN;
    FillUberShaderParameters(job, most, m.maps, &p);
    EXPECT_EQ(p.indexShift[0], 0x80000000u);
    EXPECT_EQ(p.scale[0], 0.0f);  // neither scale flag: unwritten

    // Map sizes by transfer body.
    m.Set(kMapIToR, {1, 2, 3, 4});
    m.Set(kMapIToA, {});
    m.Set(kMapSToS, {5, 6});
    m.Set(kMapIToI, {9, 9, 9, 9, 9, 9, 9, 9});
    m.Set(kMapGToG, {F(0.5f), F(1.0f)});
    m.Set(kMapBToB, {});
    job.selections[2] = 74;
    FillUberShaderParameters(job, Transfer(0), m.maps, &p);
    EXPECT_EQ(std::vector<uint32_t>(p.mapSizes, p.mapSizes + 4),
              (std::vector<uint32_t>{3, 0, 0, 0xFFFFFFFF}));
    job.selections[2] = 85;
    FillUberShaderParameters(job, Transfer(0), m.maps, &p);
    EXPECT_EQ(p.mapSizes[0], 1u);  // S_TO_S for a non-index source
    job.sourceFormatClass = 0;
    FillUberShaderParameters(job, Transfer(0), m.maps, &p);
    EXPECT_EQ(p.mapSizes[0], 7u);
    job.selections[2] = 79;
    FillUberShaderParameters(job, Transfer(0), m.maps, &p);
    EXPECT_EQ(std::vector<uint32_t>(p.mapSizes, p.mapSizes + 4),
              (std::vector<uint32_t>{F(0.0f), F(1.0f), F(-1.0f), F(0.0f)}));
}

TEST(UberShaderParameters, ClampBoundsByDestinationType) {
    Maps m;
    struct Case {
        uint32_t type;
        uint32_t row;
        int32_t lower;
        uint32_t upper[4];
    };
    const Case cases[] = {
        {0, 0, -128, {127, 127, 127, 127}},
        {1, 0, 0, {255, 255, 255, 255}},
        {2, 0, -32768, {32767, 32767, 32767, 32767}},
        {3, 0, 0, {65535, 65535, 65535, 65535}},
        {4, 0, INT32_MIN, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
        {12, 10, 0, {31, 31, 31, 1}},  // from the destination maxima
        {22, 24, 0, {1023, 1023, 1023, 3}},
        {5, 0, 0, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {21, 0, 0, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
    };
    for (uint32_t clamp : {96u, 97u, 98u, 99u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << clamp << " type " << c.type);
            const UberShaderJobState job{{0, 14, 24, clamp, 29, 44}, 0, c.row, 7, c.type, 0};
            UberShaderParameters p;
            FillUberShaderParameters(job, Transfer(0), m.maps, &p);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(p.lowerBounds[k], c.lower);
                EXPECT_EQ(p.upperBounds[k], c.upper[k]);
            }
        }
    }
    UberShaderParameters p;
    FillUberShaderParameters({{0, 14, 24, 68, 29, 44}, 0, 0, 7, 1, 0xF0F}, Transfer(0), m.maps, &p);
    EXPECT_EQ(p.maskGroup[0], 0xF0Fu);
    EXPECT_EQ(p.upperBounds[0], 0u);
    // A row past the table reads row 0.
    FillUberShaderParameters({{0, 14, 24, 26, 29, 39}, 36, 1000, 7, 1, 0}, Transfer(0), m.maps, &p);
    EXPECT_EQ(p.sourceMaxima[0], 1.0f);
    EXPECT_EQ(p.destinationMasks[0], 0u);
}

TEST(UberShaderParameters, ConstantRegisterOrder) {
    UberShaderParameters p{};
    // Each group filled with its register number in every word.
    uint32_t* groups[14] = {p.sourceMasks,
                            p.sourceShifts,
                            reinterpret_cast<uint32_t*>(p.sourceMaxima),
                            reinterpret_cast<uint32_t*>(p.scale),
                            reinterpret_cast<uint32_t*>(p.bias),
                            reinterpret_cast<uint32_t*>(p.destinationMaxima),
                            p.destinationShifts,
                            p.destinationMasks,
                            p.indexShift,
                            p.indexOffset,
                            p.mapSizes,
                            p.maskGroup,
                            reinterpret_cast<uint32_t*>(p.lowerBounds),
                            p.upperBounds};
    for (uint32_t r = 0; r < 14; ++r)
        for (int w = 0; w < 4; ++w) groups[r][w] = 100 * r + w;
    uint32_t block[kUberShaderConstantBlockWords] = {};
    BuildUberShaderConstants(p, block);
    for (uint32_t r = 0; r < 14; ++r)
        for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(block[4 * r + w], 100 * r + w) << r;
    for (uint32_t w = 56; w < kUberShaderConstantBlockWords; ++w) EXPECT_EQ(block[w], 0u);
}

TEST(UberShaderParameters, PixelMapTexels) {
    Maps m;
    m.Set(kMapRToR, {F(0.0f), F(0.1f), F(0.7f), F(1.0f)});
    m.Set(kMapGToG, {F(0.9f), F(0.2f)});
    m.Set(kMapBToB, {F(0.33f)});
    m.Set(kMapAToA, {F(0.25f), F(0.5f), F(0.75f)});
    const PixelMapSurfaceShape colour = PixelMapSurfaceFor(70, 7, m.maps);
    EXPECT_EQ(colour.texels, 4u);
    EXPECT_EQ(colour.wordsPerTexel, 4u);
    std::vector<uint32_t> texels(16, 0xDEADBEEF);
    FillPixelMapTexels(70, 7, m.maps, colour, texels.data());
    EXPECT_EQ(texels, (std::vector<uint32_t>{F(0.0f), F(0.9f), F(0.33f), F(0.25f),  //
                                             F(0.1f), F(0.2f), 0, F(0.5f),          //
                                             F(0.7f), 0, 0, F(0.75f),               //
                                             F(1.0f), 0, 0, 0}));
    // Index to index: stencil for a non-index source, else I_TO_I.
    m.Set(kMapSToS, {4, 5});
    m.Set(kMapIToI, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(PixelMapSurfaceFor(84, 7, m.maps).texels, 2u);
    const PixelMapSurfaceShape index = PixelMapSurfaceFor(84, 0, m.maps);
    EXPECT_EQ(index.texels, 8u);
    EXPECT_EQ(index.wordsPerTexel, 1u);
    std::vector<uint32_t> words(8);
    FillPixelMapTexels(84, 0, m.maps, index, words.data());
    EXPECT_EQ(words, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // No map read: eight one-word texels; all maps empty: none.
    EXPECT_EQ(PixelMapSurfaceFor(25, 7, m.maps).texels, 8u);
    for (int i = kMapIToR; i <= kMapIToA; ++i) m.Set(i, {});
    EXPECT_EQ(PixelMapSurfaceFor(80, 7, m.maps).texels, 0u);
}

// GL's rules for a 5-6-5 texel (red in the top bits) scaled and biased,
// clamped and stored as 1-5-5-5 reversed (red in bits 0-4, alpha bit 15).
TEST(UberShaderParameters, PackedTransferOnTheInterpreter) {
    ShaderContainerHandle* handle = BuildUberShaderKernel();
    ASSERT_NE(handle, nullptr);
    const sim_il::DecodedProgram program = sim_il::DecodeContainer(*handle->container);
    Maps m;
    PixelTransferState t{};
    t.transferFlags = kTransferColorScaleBias;
    const float scale[4] = {1.0f, 0.5f, 2.0f, 1.0f};
    const float bias[4] = {0.0f, 0.25f, -0.1f, 0.0f};
    std::memcpy(t.colorScale, scale, sizeof(scale));
    std::memcpy(t.colorBias, bias, sizeof(bias));
    // Unpack 2 (three packed channels), transfer 25, clamp 27, pack 42.
    const UberShaderJobState job{{2, 14, 25, 27, 29, 42}, 2, 14, 7, 18, 0};
    UberShaderParameters p;
    FillUberShaderParameters(job, t, m.maps, &p);
    uint32_t block[kUberShaderConstantBlockWords];
    BuildUberShaderConstants(p, block);
    for (const uint32_t texel : {0x0000u, 0xFFFFu, 0xF81Fu, 0x07E0u, 0x1234u, 0xA5A5u}) {
        sim_il::Interpreter in;
        sim_il::Texture& source = in.textures[0];
        source.width = source.height = 1;
        source.Resize();
        source.At(0, 0, 0) = {texel, 0, 0, 0};
        for (uint32_t r = 0; r < 14; ++r)
            in.constants[r] = {block[4 * r], block[4 * r + 1], block[4 * r + 2], block[4 * r + 3]};
        for (uint32_t i = 0; i < 6; ++i) in.interfaceSelections[i] = job.selections[i];
        in.inputs[1] = {F(0.5f), F(0.5f), 0, 0};
        ASSERT_TRUE(in.Run(program.instructions)) << in.Error();
        const double value[4] = {(texel >> 11) / 31.0, (texel >> 5 & 63) / 63.0,
                                 (texel & 31) / 31.0, 1.0};
        uint32_t expected = 0;
        const uint32_t maxima[4] = {31, 31, 31, 1};
        const uint32_t shifts[4] = {0, 5, 10, 15};
        for (int c = 0; c < 4; ++c) {
            const double v = std::clamp(value[c] * scale[c] + bias[c], 0.0, 1.0);
            expected |= static_cast<uint32_t>(std::lround(v * maxima[c])) << shifts[c];
        }
        EXPECT_EQ(in.outputs[0][0], expected) << std::hex << texel;
    }
    DestroyShaderContainerHandle(handle);
}

}  // namespace
