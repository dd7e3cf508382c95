// Stored forms of the stage records in program binaries: sizes, round trips
// and the refusal of records that do not fit or overrun their tables.
#include "OpenGL/source/core/glsl/stage/stage_binary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

StageInterfaceRecord EmptyRecord() {
    StageInterfaceRecord r;
    std::memset(&r, 0, sizeof r);
    r.highestRegister = -1;
    return r;
}

uint64_t CountBytes(StageInterfaceRecord r) {
    BinaryStream s = BinaryStream::Counter();
    TransferInterfaceRecord(&s, &r);
    return s.counted;
}

std::vector<uint8_t> Save(StageInterfaceRecord* r) {
    BinaryStream counter = BinaryStream::Counter();
    TransferInterfaceRecord(&counter, r);
    std::vector<uint8_t> bytes(counter.counted);
    BinaryStream w = BinaryStream::Writer(bytes.data(), bytes.size());
    TransferInterfaceRecord(&w, r);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.remaining, 0u);
    return bytes;
}

// A record with every table partly filled and junk beyond the counts.
StageInterfaceRecord FilledRecord() {
    StageInterfaceRecord r;
    std::memset(&r, 0x5A, sizeof r);
    r.highestRegister = 3;
    r.entryCount = 4;
    r.constantRegisterListLength = 6;
    r.textureSlotCount = 2;
    r.constantBufferCount = 3;
    r.imageSlotCount = 1;
    r.colourOutputEnd = 3;
    r.colourOutputFlags[0] = 1, r.colourOutputFlags[1] = 0, r.colourOutputFlags[2] = 1;
    r.colourOutputMask = 5, r.colourOutputCount = 2, r.firstColourOutput = 0;
    r.usage22Bits = 0x1234;
    return r;
}

TEST(StageInterfaceBinary, SizesFollowTheCounts) {
    struct Case {
        int32_t highest;
        uint32_t e, k, t, b, i, l;
        uint64_t bytes;
    } cases[] = {
        {-1, 0, 0, 0, 0, 0, 0, 139},  // empty: one rank entry
        {-2, 0, 0, 0, 0, 0, 0, 135},
        {3, 4, 0, 0, 0, 0, 0, 219},
        {31, 32, 64, 16, 16, 24, 8, 135 + 4 * 33 + 16 * 32 + 4 * 64 + 9 * 16 + 4 * 16 + 4 * 24 + 8},
        {0, 1, 2, 3, 4, 5, 6, 135 + 8 + 16 + 8 + 27 + 16 + 20 + 6},
    };
    for (const Case& c : cases) {
        StageInterfaceRecord r = EmptyRecord();
        r.highestRegister = c.highest;
        r.entryCount = c.e, r.constantRegisterListLength = c.k, r.textureSlotCount = c.t;
        r.constantBufferCount = c.b, r.imageSlotCount = c.i, r.colourOutputEnd = c.l;
        EXPECT_EQ(CountBytes(r), c.bytes) << "highest " << c.highest;
        EXPECT_EQ(Save(&r).size(), c.bytes);
    }
}

TEST(StageInterfaceBinary, RoundTripIsByteIdenticalAndNormalisesBeyondCounts) {
    StageInterfaceRecord original = FilledRecord();
    const std::vector<uint8_t> first = Save(&original);
    ASSERT_EQ(first.size(), 219u + 4 * 6 + 9 * 2 + 4 * 3 + 4 * 1 + 3);
    // The save itself resets what lies beyond the counts.
    EXPECT_EQ(original.registerOfRank[4], -1);
    EXPECT_EQ(original.registerOfRank[31], -1);
    EXPECT_EQ(original.isPosition[4], 0);
    EXPECT_EQ(original.usage26[31], 0);
    EXPECT_EQ(original.rankOfRegister[5], -1);
    EXPECT_EQ(original.constantRegisterPairs[6], -1);
    EXPECT_EQ(original.textureSlotUsed[2], 0);
    EXPECT_EQ(original.textureSlotWords[15][1], 0);
    EXPECT_EQ(original.constantBuffers[3], -1);
    EXPECT_EQ(original.imageSlotUsed[1], -1);
    EXPECT_EQ(original.colourOutputFlags[3], 0x5A);  // kept as held

    StageInterfaceRecord loaded;
    std::memset(&loaded, 0, sizeof loaded);
    BinaryStream r = BinaryStream::Reader(first.data(), first.size());
    TransferInterfaceRecord(&r, &loaded);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.remaining, 0u);
    EXPECT_EQ(loaded.highestRegister, 3);
    EXPECT_EQ(loaded.rankOfRegister[4], original.rankOfRegister[4]);
    EXPECT_EQ(loaded.registerOfRank[3], original.registerOfRank[3]);
    EXPECT_EQ(loaded.colourOutputMask, 5u);
    EXPECT_EQ(loaded.colourOutputFlags[2], 1);
    EXPECT_EQ(loaded.usage22Bits, 0x1234u);
    EXPECT_EQ(Save(&loaded), first);
}

TEST(StageInterfaceBinary, RegisterThirtyOneStoresOneRankPastTheTable) {
    StageInterfaceRecord r = EmptyRecord();
    r.highestRegister = 31;
    for (uint32_t i = 0; i < 32; ++i) r.rankOfRegister[i] = static_cast<int32_t>(i);
    std::vector<uint8_t> bytes = Save(&r);
    ASSERT_EQ(bytes.size(), 135u + 4 * 33);
    int32_t beyond = 0;
    std::memcpy(&beyond, bytes.data() + 12 + 4 * 32, 4);
    EXPECT_EQ(beyond, -1);
    StageInterfaceRecord loaded = EmptyRecord();
    BinaryStream s = BinaryStream::Reader(bytes.data(), bytes.size());
    TransferInterfaceRecord(&s, &loaded);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(loaded.rankOfRegister[31], 31);
    EXPECT_EQ(Save(&loaded), bytes);
}

TEST(StageInterfaceBinary, RefusesCountsAboveTheirTablesAndShortInput) {
    // Offsets of each count in a record of all-zero counts (highest -2).
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"highest", 0, 32},  {"entries", 4, 33}, {"pairs", 34, 65},  {"textures", 47, 17},
        {"buffers", 63, 17}, {"images", 71, 25}, {"colours", 79, 9},
    };
    StageInterfaceRecord base = EmptyRecord();
    base.highestRegister = -2;
    const std::vector<uint8_t> good = Save(&base);
    ASSERT_EQ(good.size(), 135u);
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        bytes.resize(bytes.size() + 4096);  // room enough that only the limit refuses
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        StageInterfaceRecord loaded;
        std::memset(&loaded, 0, sizeof loaded);
        BinaryStream s = BinaryStream::Reader(bytes.data(), bytes.size());
        TransferInterfaceRecord(&s, &loaded);
        EXPECT_FALSE(s.ok) << c.name;
    }
    // Every truncation fails without reading past the bytes given.
    StageInterfaceRecord full = FilledRecord();
    const std::vector<uint8_t> bytes = Save(&full);
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        StageInterfaceRecord loaded;
        std::memset(&loaded, 0, sizeof loaded);
        BinaryStream s = BinaryStream::Reader(cut.data(), cut.size());
        TransferInterfaceRecord(&s, &loaded);
        EXPECT_FALSE(s.ok) << n;
    }
}

}  // namespace
