#include "gl/pixel/convert/conversion_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/integer_kernels.h"
#include "gl/pixel/convert/normalised_kernels.h"
#include "pixel_test_support.h"

namespace {

const ConversionStep& Unpack(uint32_t r, uint32_t c) {
    return UnpackConversionTable[r][c - kFirstInternalToken];
}
const ConversionStep& Pack(uint32_t r, uint32_t c) {
    return PackConversionTable[r][c - kFirstInternalToken];
}

template <class F>
int CountEntries(const ConversionStep (&table)[kConversionRows][kConversionColumns], F f) {
    int n = 0;
    for (const auto& row : table)
        for (const ConversionStep& step : row) n += f(step) ? 1 : 0;
    return n;
}

TEST(ConversionTables, EntryCountsOfBothTables) {
    auto chained = [](const ConversionStep& s) { return s.nextToken != kNoToken; };
    auto empty = [](const ConversionStep& s) { return s.kernel == NoConversion; };
    auto copy = [](const ConversionStep& s) { return s.kernel == CopyPixelRows; };
    EXPECT_EQ(CountEntries(UnpackConversionTable, chained), 801);
    EXPECT_EQ(CountEntries(PackConversionTable, chained), 0);
    EXPECT_EQ(CountEntries(UnpackConversionTable, empty), 544);
    EXPECT_EQ(CountEntries(PackConversionTable, empty), 1345);
    EXPECT_EQ(CountEntries(UnpackConversionTable, copy), 259);
    EXPECT_EQ(CountEntries(PackConversionTable, copy), 232);
    for (const auto& row : UnpackConversionTable)
        for (const ConversionStep& s : row) EXPECT_EQ(s.zero, 0u);
}

// Every chain runs through the 32-bit index and the RGBA float layouts:
// three steps r -> 5 -> 78 -> c, or two r -> 78 -> c.
TEST(ConversionTables, ChainsPassThroughTheIndexAndFloatLayouts) {
    int three = 0, two = 0;
    for (uint32_t r = 0; r < kConversionRows; ++r) {
        for (uint32_t c = kFirstInternalToken; c <= kLastInternalToken; ++c) {
            const ConversionStep& first = Unpack(r, c);
            if (first.nextToken == kNoToken) continue;
            uint32_t next = first.nextToken;
            int steps = 1;
            if (next == kTokenClientIndexUint) {
                EXPECT_EQ(Unpack(next, c).nextToken, kTokenClientRgbaFloat) << r << " " << c;
                next = Unpack(next, c).nextToken;
                ++steps;
            }
            ASSERT_EQ(next, kTokenClientRgbaFloat) << r << " " << c;
            EXPECT_EQ(Unpack(next, c).nextToken, kNoToken);
            EXPECT_NE(Unpack(next, c).kernel, CopyPixelRows);
            (steps == 2 ? three : two) += 1;
        }
    }
    EXPECT_EQ(three, 623);
    EXPECT_EQ(two, 178);
}

TEST(ConversionTables, WorkedCells) {
    // Colour-index bytes into intensity 8: to 32-bit index, to RGBA float, to 301.
    EXPECT_EQ(Unpack(0, 301).nextToken, 5u);
    EXPECT_EQ(Unpack(0, 301).kernel, ConvertColorIndexByteToUint);
    EXPECT_EQ(Unpack(5, 301).nextToken, 78u);
    EXPECT_EQ(Unpack(5, 301).kernel, ConvertColorIndexToRgbaFloat);
    EXPECT_EQ(Unpack(78, 301).kernel, ConvertFloatToUbyte);
    // INT and UNSIGNED_INT indices go straight to RGBA float.
    EXPECT_EQ(Unpack(4, 317).nextToken, 78u);
    EXPECT_EQ(Unpack(5, 317).nextToken, 78u);
    // RGBA bytes into RGBA 8 are one copy.
    EXPECT_EQ(Unpack(72, 317).kernel, CopyPixelRows);
    EXPECT_EQ(Unpack(72, 317).nextToken, kNoToken);
    EXPECT_EQ(Unpack(72, 317).parameters, nullptr);
    // Index layouts into the index formats, both ways.
    EXPECT_EQ(Unpack(1, 324).kernel, CopyPixelRows);
    EXPECT_EQ(Unpack(3, 324).kernel, ConvertColorIndexUshortToUbyte);
    EXPECT_EQ(Unpack(8, 325).kernel, ConvertColorIndexBitmapToUint);
    EXPECT_EQ(Pack(0, 325).kernel, ConvertColorIndexUintToByte);
    EXPECT_EQ(Pack(8, 324).kernel, ConvertColorIndexUbyteToBitmap);
    // Half-float indices.
    EXPECT_EQ(Unpack(6, 317).kernel, ConvertFloat16ToUInt32);
    EXPECT_EQ(Unpack(6, 317).nextToken, 5u);
    EXPECT_EQ(Unpack(6, 324).kernel, ConvertFloat16ToUInt8);
    EXPECT_EQ(Unpack(6, 325).kernel, ConvertFloat16ToUInt32);
    EXPECT_EQ(Unpack(6, 325).nextToken, kNoToken);
    EXPECT_EQ(Pack(6, 324).kernel, ConvertUInt8ToFloat16);
    EXPECT_EQ(Pack(6, 325).kernel, ConvertUInt32ToFloat16);
    for (uint32_t c : {339u, 340u, 341u, 342u, 343u, 344u, 351u, 353u})
        EXPECT_EQ(Pack(6, c).kernel, NoConversion) << c;
    // Alpha half floats into alpha 16F, and identical half layouts elsewhere.
    const ConversionStep& alpha = Unpack(39, 341);
    EXPECT_EQ(alpha.kernel, ConvertFloat16ToFloat16Copy);
    ASSERT_NE(alpha.parameters, nullptr);
    EXPECT_EQ(alpha.parameters->sourceCount, 1);
    EXPECT_EQ(alpha.parameters->sourceSlot[0], 3);
    EXPECT_EQ(alpha.parameters->destinationSlot[0], 3);
    EXPECT_EQ(Unpack(15, 351).kernel, CopyPixelRows);  // RED half into R16F
    // RGB bytes into the RGBX word; RGBA 8 read back as BGRA 8_8_8_8_REV.
    const ConversionStep& rgbx = Unpack(42, 314);
    EXPECT_EQ(rgbx.kernel, ConvertUbyteToPacked32Rgbx);
    ASSERT_NE(rgbx.parameters, nullptr);
    EXPECT_EQ(rgbx.parameters->destinationCount, 3);
    EXPECT_EQ(rgbx.parameters->destinationSlot[0], 0);
    EXPECT_EQ(rgbx.parameters->destinationSlot[1], 2);
    EXPECT_EQ(rgbx.parameters->destinationSlot[2], 1);
    EXPECT_EQ(rgbx.parameters->destinationSlot[3], 0);
    EXPECT_EQ(Pack(101, 317).kernel, ConvertRgba8ToBgra8);
    // The RGBX word read back as RGB bytes: the 32-bit reader takes fields 3,
    // 2 and 1 (bytes R, G, B) and never the top byte, field 0.
    const ConversionStep& rgbxBack = Pack(42, 314);
    ASSERT_NE(rgbxBack.parameters, nullptr);
    EXPECT_EQ(rgbxBack.parameters->sourceCount, 3);
    EXPECT_EQ(rgbxBack.parameters->sourceSlot[3], 0);
    EXPECT_EQ(rgbxBack.parameters->sourceSlot[2], 1);
    EXPECT_EQ(rgbxBack.parameters->sourceSlot[1], 2);
    EXPECT_EQ(rgbxBack.parameters->sourceMax[3], 255);
    EXPECT_EQ(rgbxBack.parameters->sourceMax[0], 0);
    // A colour layout into an index format is not converted.
    EXPECT_EQ(Unpack(72, 324).kernel, NoConversion);
    EXPECT_EQ(Pack(1, 317).kernel, NoConversion);
    // Integers stay integers.
    EXPECT_EQ(Unpack(ClientToken(15, kTypeUnsignedByte), 374).kernel, ConvertIntegerByteToByte);
    EXPECT_EQ(Pack(ClientToken(11, kTypeUnsignedInt), 373).kernel, ConvertIntegerByteToUint);
    // Luminance read back sums red, green and blue.
    EXPECT_EQ(Pack(ClientToken(kFormatLuminance, kTypeFloat), 317).kernel,
              ConvertPacked32ToFloatLuminance);
}

TEST(ConversionTables, EveryKernelIsARegisteredKernel) {
    std::set<PixelConversionKernel> known = {
        NoConversion,
        CopyPixelRows,
        ConvertUbyteToPacked32Rgbx,
        ConvertRgba8ToBgra8,
        ConvertColorIndexByteToUint,
        ConvertColorIndexShortToUint,
        ConvertColorIndexUbyteToUint,
        ConvertColorIndexUshortToUint,
        ConvertColorIndexFloatToUint,
        ConvertColorIndexFloatToUbyte,
        ConvertColorIndexUintToUbyte,
        ConvertColorIndexUshortToUbyte,
        ConvertColorIndexUbyteToUshort,
        ConvertColorIndexUbyteToByte,
        ConvertColorIndexUbyteToFloat,
        ConvertColorIndexUintToByte,
        ConvertColorIndexUintToShort,
        ConvertColorIndexUintToUshort,
        ConvertColorIndexUintToInt,
        ConvertColorIndexUintToFloat,
        ConvertColorIndexToRgbaFloat,
        ConvertColorIndexBitmapToUint,
        ConvertColorIndexBitmapToUbyte,
        ConvertColorIndexUintToBitmap,
        ConvertColorIndexUbyteToBitmap,
        ConvertUInt8ToFloat16,
        ConvertUInt32ToFloat16,
        ConvertFloat16ToUInt32,
        ConvertFloat16ToUInt8,
        ConvertFloat16ToFloat16Copy,
    };
    for (size_t i = 0; i < NormalisedKernelCount; ++i)
        known.insert(NormalisedKernelRegistry[i].kernel);
    for (size_t i = 0; i < IntegerKernelCount; ++i) known.insert(IntegerKernelRegistry[i].kernel);
    for (const auto* table : {&UnpackConversionTable, &PackConversionTable})
        for (const auto& row : *table)
            for (const ConversionStep& step : row) ASSERT_TRUE(known.count(step.kernel));
}

// Normalised and integer kernels always get a record, the others never do;
// records are distinct and in range.
TEST(ConversionTables, ParameterRecords) {
    std::set<PixelConversionKernel> withRecord;
    for (size_t i = 0; i < NormalisedKernelCount; ++i)
        withRecord.insert(NormalisedKernelRegistry[i].kernel);
    for (size_t i = 0; i < IntegerKernelCount; ++i)
        withRecord.insert(IntegerKernelRegistry[i].kernel);
    withRecord.insert(ConvertUbyteToPacked32Rgbx);
    withRecord.insert(ConvertFloat16ToFloat16Copy);
    std::set<const ConversionParams*> used;
    for (const auto* table : {&UnpackConversionTable, &PackConversionTable}) {
        for (const auto& row : *table) {
            for (const ConversionStep& step : row) {
                if (step.kernel == ConvertRgba8ToBgra8) continue;
                EXPECT_EQ(step.parameters != nullptr, withRecord.count(step.kernel) == 1);
                if (step.parameters) used.insert(step.parameters);
            }
        }
    }
    EXPECT_NE(Pack(101, 317).parameters, nullptr);
    EXPECT_EQ(used.size(), ConversionParamRecordCount);
    EXPECT_EQ(ConversionParamRecordCount, 1191u);
    for (size_t i = 0; i < ConversionParamRecordCount; ++i) {
        const ConversionParams& r = ConversionParamRecords[i];
        ASSERT_GE(r.sourceCount, 1);
        ASSERT_LE(r.sourceCount, 4);
        ASSERT_GE(r.destinationCount, 1);
        ASSERT_LE(r.destinationCount, 4);
        for (int k = 0; k < 4; ++k) {
            EXPECT_LE(r.sourceSlot[k], 3);
            EXPECT_LE(r.destinationSlot[k], 3);
        }
        for (size_t j = 0; j < i; ++j)
            ASSERT_NE(std::memcmp(&r, &ConversionParamRecords[j], sizeof r), 0) << i << " " << j;
        // Three 8-bit packed fields only come in 32-bit words (RGBX, BGRX,
        // RGB and BGR with 8_8_8_8_REV), whose reader takes fields 1-3.
        const int bytes = (r.sourceMax[0] == 255) + (r.sourceMax[1] == 255) +
                          (r.sourceMax[2] == 255) + (r.sourceMax[3] == 255);
        if (r.sourceCount == 3 && bytes == 3) {
            EXPECT_EQ(r.sourceMax[0], 0) << i;
        }
    }
}

// The shared-exponent internal format holds GL's layout: red in bits 0-8,
// blue in bits 18-26. Every step that writes it (the unpack table's column
// 346, chains ending there) names red, green and blue as destination slots
// 2, 1 and 0, every step that reads it (the pack table's column) as source
// slots 2, 1 and 0; and RGBA float pixels go in and come back through the
// two cells as GL's words.
TEST(ConversionTables, SharedExponentTexelsKeepRedInTheLowBits) {
    constexpr uint32_t kSharedExponent = 346, kFloatRgba = 78;
    int writers = 0, readers = 0;
    for (uint32_t r = 0; r < kConversionRows; ++r) {
        const ConversionStep& in = Unpack(r, kSharedExponent);
        if (in.nextToken == kNoToken && in.parameters != nullptr) {
            ++writers;
            EXPECT_EQ(in.parameters->destinationSlot[0], 2) << r;
            EXPECT_EQ(in.parameters->destinationSlot[1], 1) << r;
            EXPECT_EQ(in.parameters->destinationSlot[2], 0) << r;
        }
        const ConversionStep& out = Pack(r, kSharedExponent);
        if (out.parameters != nullptr) {
            ++readers;
            EXPECT_EQ(out.parameters->sourceSlot[0], 2) << r;
            EXPECT_EQ(out.parameters->sourceSlot[1], 1) << r;
            EXPECT_EQ(out.parameters->sourceSlot[2], 0) << r;
        }
    }
    EXPECT_GT(writers, 0);
    EXPECT_GT(readers, 0);
    // Exponent field 15, mantissas 256, 128 and 64 from bits 0-8 up: 0.5,
    // 0.25 and 0.125.
    const ConversionStep& in = Unpack(kFloatRgba, kSharedExponent);
    ASSERT_NE(in.parameters, nullptr);
    EXPECT_EQ(ConvertRow<uint32_t>(in.kernel, std::vector<float>{0.5f, 0.25f, 0.125f, 1.0f}, 4, 1,
                                   *in.parameters),
              std::vector<uint32_t>{0x79010100u});
    const ConversionStep& out = Pack(kFloatRgba, kSharedExponent);
    ASSERT_NE(out.parameters, nullptr);
    EXPECT_EQ(
        ConvertRow<float>(out.kernel, std::vector<uint32_t>{0x79010100u}, 1, 4, *out.parameters),
        (std::vector<float>{0.5f, 0.25f, 0.125f, 1.0f}));
}

// The packed-float internal format holds GL's layout: red in bits 0-10,
// green in bits 11-21, blue in the 10-bit field at bits 22-31. Every step
// that writes it names red, green and blue as destination slots 2, 1 and 0
// with the fields' maxima (1023, 2047, 2047) as the packing's multipliers,
// every step that reads it names them as source slots with the same
// maxima; RGB client words of GL's packed-float type read as GL lays them
// out, BGR words with red in the top field. RGBA float pixels go in and
// come back as GL's word: (1.0, 0.5, 0.25) is 0x3C0, 0x380 and 0x1A0.
TEST(ConversionTables, PackedFloatTexelsKeepRedInTheLowBits) {
    constexpr uint32_t kPackedFloat = 345, kFloatRgba = 78, kRgbWord = 54, kBgrWord = 69,
                       kInternalFloatRgba = 323;
    int writers = 0, readers = 0;
    for (uint32_t r = 0; r < kConversionRows; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        const ConversionStep& in = Unpack(r, kPackedFloat);
        if (in.nextToken == kNoToken && in.parameters != nullptr) {
            ++writers;
            const ConversionParams& p = *in.parameters;
            EXPECT_EQ(std::vector<int>(p.destinationSlot, p.destinationSlot + 3),
                      (std::vector<int>{2, 1, 0}));
            EXPECT_EQ(std::vector<int>(p.destinationMax, p.destinationMax + 3),
                      (std::vector<int>{1023, 2047, 2047}));
        }
        const ConversionStep& out = Pack(r, kPackedFloat);
        if (out.parameters != nullptr) {
            ++readers;
            const ConversionParams& p = *out.parameters;
            EXPECT_EQ(std::vector<int>(p.sourceSlot, p.sourceSlot + 3),
                      (std::vector<int>{2, 1, 0}));
            EXPECT_EQ(std::vector<int>(p.sourceMax, p.sourceMax + 3),
                      (std::vector<int>{1023, 2047, 2047}));
        }
    }
    EXPECT_GT(writers, 0);
    EXPECT_GT(readers, 0);
    constexpr uint32_t kWord = 0x1A0u << 22 | 0x380u << 11 | 0x3C0u;
    const ConversionStep& in = Unpack(kFloatRgba, kPackedFloat);
    ASSERT_NE(in.parameters, nullptr);
    EXPECT_EQ(ConvertRow<uint32_t>(in.kernel, std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f}, 4, 1,
                                   *in.parameters),
              std::vector<uint32_t>{kWord});
    const ConversionStep& out = Pack(kFloatRgba, kPackedFloat);
    ASSERT_NE(out.parameters, nullptr);
    EXPECT_EQ(ConvertRow<float>(out.kernel, std::vector<uint32_t>{kWord}, 1, 4, *out.parameters),
              (std::vector<float>{1.0f, 0.5f, 0.25f, 1.0f}));
    // Client words into the float RGBA internal format: the RGB layout as
    // GL's, the BGR layout reversed.
    for (const auto& [row, rgb] : {std::pair<uint32_t, std::vector<float>>{kRgbWord, {1.0f, 0.5f, 0.25f, 1.0f}},
                                   {kBgrWord, {0.25f, 0.5f, 1.0f, 1.0f}}}) {
        SCOPED_TRACE("client row " + std::to_string(row));
        const ConversionStep& client = Unpack(row, kInternalFloatRgba);
        ASSERT_NE(client.parameters, nullptr);
        ASSERT_EQ(client.nextToken, kNoToken);
        EXPECT_EQ(
            ConvertRow<float>(client.kernel, std::vector<uint32_t>{kWord}, 1, 4, *client.parameters),
            rgb);
    }
}

TEST(ConversionTables, DescriptorRows) {
    struct Case {
        uint32_t token, cls, type, bytes, swap, isUnsigned, fixed, equivalent;
    } cases[] = {
        {78, 7, 7, 16, 4, 0, 0, 78},    {85, 7, 19, 4, 4, 1, 1, 72},
        {101, 8, 19, 4, 4, 1, 1, 88},   {203, 17, 0, 4, 0, 0, 1, 71},
        {241, 20, 0, 1, 0, 0, 1, 9},    {8, 0, 8, 1, 0, 0, 0, 8},
        {299, 27, 23, 4, 0, 1, 1, 299}, {300, 27, 24, 8, 0, 0, 0, 300},
        {323, 7, 7, 16, 4, 0, 0, 78},   {338, 7, 7, 16, 4, 0, 0, 78},
        {324, 0, 1, 1, 0, 1, 1, 1},     {325, 0, 5, 4, 4, 1, 1, 5},
        {314, 29, 19, 4, 4, 1, 1, 53},  {301, 21, 1, 1, 0, 1, 1, 10},
        {345, 5, 20, 4, 4, 0, 0, 54},   {392, 5, 26, 8, 0, 0, 0, kNoToken},
        {423, 26, 3, 2, 2, 1, 1, 293},  {298, 26, 25, 4, 4, 0, 0, 298},
    };
    for (const Case& c : cases) {
        const FormatTokenDescriptor& d = *DescribeFormatToken(c.token);
        EXPECT_EQ(d.formatClass, c.cls) << c.token;
        EXPECT_EQ(d.componentType, c.type) << c.token;
        EXPECT_EQ(d.bytesPerPixel, c.bytes) << c.token;
        EXPECT_EQ(d.swapSize, c.swap) << c.token;
        EXPECT_EQ(d.unsignedFlag, c.isUnsigned) << c.token;
        EXPECT_EQ(d.fixedPointFlag, c.fixed) << c.token;
        EXPECT_EQ(d.equivalentClientLayout, c.equivalent) << c.token;
        EXPECT_EQ(d.read.surfaceFormatOverride, kNoSurfaceFormat);
        // The 8-bit RGBA and BGRA and the float RGBA memory is stored as
        // the kernel's colour, in the format of its own storage token; the
        // depth copies' intermediates (driver depth, packed 24/8 words)
        // through the depth pack body, rotated for the packed words; no
        // other layout listed here has a pack body.
        const uint32_t storage = c.equivalent == 72   ? 317
                                 : c.equivalent == 88 ? 318
                                 : c.equivalent == 78 ? 338
                                                      : kNoToken;
        const bool viewed = storage != kNoToken;
        const uint32_t pack = viewed           ? 39u
                              : c.token == 298 ? 56u
                              : c.token == 299 ? 61u
                                               : kNoShaderBody;
        EXPECT_EQ(d.packBody, pack) << c.token;
        EXPECT_EQ(d.write.kernelClass, viewed ? 0u : 2u) << c.token;
        EXPECT_EQ(DeviceViewStorageToken(c.token), storage) << c.token;
    }
    EXPECT_EQ(DescribeFormatToken(429), nullptr);
    // The layout table is the storage view of the descriptors: they differ
    // only in the class of 25 internal tokens.
    int differ = 0;
    for (uint32_t t = 0; t < static_cast<uint32_t>(kFormatTokenCount); ++t) {
        const FormatTokenDescriptor& d = FormatTokenDescriptors[t];
        EXPECT_EQ(d.componentType, TokenLayoutTable[t].typeIndex);
        EXPECT_EQ(d.bytesPerPixel, TokenLayoutTable[t].bytesPerPixel);
        differ += d.formatClass != TokenLayoutTable[t].formatClass;
    }
    EXPECT_EQ(differ, 25);
}

// The context set-up's rule (end a chain where its next step is the row
// copy) finds nothing to cut in the static table, and creating contexts
// leaves both tables byte-identical.
TEST(ConversionTables, ContextCreationLeavesTablesUnchanged) {
    for (uint32_t r = 0; r < kConversionRows; ++r)
        for (uint32_t c = kFirstInternalToken; c <= kLastInternalToken; ++c)
            ASSERT_FALSE(UnpackChainEndsEarly(r, c)) << r << " " << c;
    std::vector<uint8_t> unpack(sizeof UnpackConversionTable), pack(sizeof PackConversionTable);
    std::memcpy(unpack.data(), UnpackConversionTable, unpack.size());
    std::memcpy(pack.data(), PackConversionTable, pack.size());
    {
        TestPixelContext first;
        TestPixelContext second;
    }
    EXPECT_EQ(std::memcmp(unpack.data(), UnpackConversionTable, unpack.size()), 0);
    EXPECT_EQ(std::memcmp(pack.data(), PackConversionTable, pack.size()), 0);
}

TEST(ConversionTables, LookupsOutsideTheTablesFindNothing) {
    EXPECT_EQ(UnpackStep(281, 317), nullptr);
    EXPECT_EQ(UnpackStep(72, 300), nullptr);
    EXPECT_EQ(PackStep(72, 392), nullptr);
    EXPECT_EQ(PackStep(0xFFFFFFFFu, 317), nullptr);
    EXPECT_EQ(UnpackStep(72, 317), &UnpackConversionTable[72][16]);
}

}  // namespace
