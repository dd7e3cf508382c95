// Stored forms of the stage records in program binaries: sizes, round trips
// and the refusal of records that do not fit or overrun their tables.
#include "OpenGL/source/core/glsl/stage/stage_binary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "OpenGL/source/core/glsl/stage/stage_instance.h"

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

namespace {

// An instance of a stage without a kernel record (program type 6).
struct Instance {
    Instance() : in(nullptr, nullptr) {
        in.stage = 6;
        in.programType = 6;
    }
    StageInstance in;
};

std::vector<uint8_t> SaveInstance(StageInstance* in) {
    StageBinaryContext context;
    BinaryStream counter = BinaryStream::Counter();
    TransferStageInstance(&context, &counter, in);
    std::vector<uint8_t> bytes(counter.counted);
    BinaryStream w = BinaryStream::Writer(bytes.data(), bytes.size());
    TransferStageInstance(&context, &w, in);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.remaining, 0u);
    return bytes;
}

bool LoadInstance(const std::vector<uint8_t>& bytes, StageInstance* in) {
    StageBinaryContext context;
    BinaryStream r = BinaryStream::Reader(bytes.data(), bytes.size());
    TransferStageInstance(&context, &r, in);
    return r.ok && r.remaining == 0;
}

SamplerEntry* Sampler(uint32_t binding, std::vector<int32_t> hidden) {
    auto* e = new SamplerEntry();
    e->bindingSlot = binding;
    e->unit = 7;
    e->target = 0x0DE1;
    e->hasHiddenUniforms = hidden.empty() ? 0 : 1;
    e->hiddenUniforms = std::move(hidden);
    return e;
}

ConstantSlot Slot(int32_t state, uint32_t slot, uint8_t assigned = 0) {
    ConstantSlot s;
    s.state = state;
    s.slot = slot;
    s.storageAssigned = assigned;
    s.componentIndex[0] = 2;
    return s;
}

TEST(StageInstanceBinary, AnEmptyInstanceWithoutKernelIsFortySevenBytes) {
    Instance empty;
    const std::vector<uint8_t> bytes = SaveInstance(&empty.in);
    ASSERT_EQ(bytes.size(), 47u);
    uint32_t programType = 0;
    std::memcpy(&programType, bytes.data() + 7, 4);
    EXPECT_EQ(programType, 6u);
    Instance loaded;
    ASSERT_TRUE(LoadInstance(bytes, &loaded.in));
    EXPECT_EQ(loaded.in.stageKernel, nullptr);
}

TEST(StageInstanceBinary, SamplersSlotsAndStorageComeBackPlaced) {
    Instance saved;
    saved.in.blocksNeedBinding = 1;
    saved.in.samplerEntries.Resize(4);
    saved.in.samplerEntries.data[0] = Sampler(3, {300, 1259});
    saved.in.samplerEntries.data[2] = Sampler(5, {});
    saved.in.samplerEntryEnd = 3;
    saved.in.builtinSlotIndex = {-1, 0};
    saved.in.programSlotIndex = {1, 2};
    saved.in.constantSlots = {Slot(ConstantSlot::kRegister, 3), Slot(ConstantSlot::kStorage, 4),
                              Slot(ConstantSlot::kBoth, 0)};
    saved.in.constantStorageSize = 32;
    saved.in.nextConstantRegister = 4;
    ASSERT_TRUE(saved.in.AllocateConstantStorage());
    saved.in.PlaceConstantSlots(0);
    const std::vector<uint8_t> bytes = SaveInstance(&saved.in);
    // 47 + one byte per index + the two entries + 8 + 8 index words + 3 slots.
    EXPECT_EQ(bytes.size(), 47u + 4 + (48 + 8) + 48 + 16 + 3 * 88);

    Instance loaded;
    ASSERT_TRUE(LoadInstance(bytes, &loaded.in));
    StageInstance& in = loaded.in;
    EXPECT_EQ(in.blocksNeedBinding, 1);
    // Trailing empty entries do not grow the table.
    EXPECT_EQ(in.samplerEntries.count, 3u);
    EXPECT_EQ(in.samplerEntryEnd, 3u);
    ASSERT_NE(in.samplerEntries.At(0), nullptr);
    EXPECT_EQ(in.samplerEntries.At(1), nullptr);
    ASSERT_NE(in.samplerEntries.At(2), nullptr);
    EXPECT_EQ(in.samplerEntries.At(0)->hiddenUniforms, (std::vector<int32_t>{300, 1259}));
    EXPECT_EQ(in.samplerEntries.At(0)->unit, 0u);  // set again by the uniform values
    EXPECT_EQ(in.samplerEntries.At(2)->bindingSlot, 5u);
    ASSERT_EQ(in.constantSlots.size(), 3u);
    ASSERT_NE(in.constantStorage, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(in.constantStorage) % 64, 0u);
    EXPECT_EQ(in.constantSlots[0].location, 12u);
    EXPECT_EQ(in.constantSlots[0].componentIndex[0], 2);
    EXPECT_EQ(in.constantSlots[1].location, reinterpret_cast<uintptr_t>(in.constantStorage + 16));
    EXPECT_EQ(in.constantSlots[2].storageAssigned, 1);
    EXPECT_EQ(in.constantSlots[2].location, reinterpret_cast<uintptr_t>(in.constantStorage));
    EXPECT_EQ(in.constantSlots[2].dirtyBit, 0u);
    // Storage addresses are not stored: a second save gives the same bytes
    // (the sampler units aside, which the uniform values set again, and the
    // storage flag of the both-state slot, which the read sets).
    saved.in.samplerEntries.data[0]->unit = 0;
    saved.in.samplerEntries.data[2]->unit = 0;
    saved.in.samplerEntries.Resize(3);
    saved.in.constantSlots[2].storageAssigned = 1;
    EXPECT_EQ(SaveInstance(&in), SaveInstance(&saved.in));

    // Without a storage size no storage is made, whatever the index lists.
    Instance bare;
    bare.in.builtinSlotIndex = {0};
    bare.in.constantSlots = {Slot(ConstantSlot::kRegister, 0)};
    Instance bareLoaded;
    ASSERT_TRUE(LoadInstance(SaveInstance(&bare.in), &bareLoaded.in));
    EXPECT_EQ(bareLoaded.in.constantStorageBlock, nullptr);
}

TEST(StageInstanceBinary, RefusesIndicesTheInstanceCannotHold) {
    struct Case {
        const char* name;
        void (*spoil)(StageInstance*);
    } cases[] = {
        {"hidden below",
         [](StageInstance* in) { in->samplerEntries.data[0]->hiddenUniforms = {299}; }},
        {"hidden above",
         [](StageInstance* in) { in->samplerEntries.data[0]->hiddenUniforms = {1260}; }},
        {"slot index", [](StageInstance* in) { in->programSlotIndex = {1}; }},
        {"builtin list", [](StageInstance* in) { in->builtinSlotIndex.assign(1262, -1); }},
        {"storage slot", [](StageInstance* in) { in->constantSlots[0] = Slot(1, 1); }},
        {"state", [](StageInstance* in) { in->constantSlots[0].state = 3; }},
        {"program type", [](StageInstance* in) { in->programType = 7; }},
        {"stage", [](StageInstance* in) { in->stage = 5; }},
    };
    for (const Case& c : cases) {
        Instance saved;
        saved.in.samplerEntries.Resize(1);
        saved.in.samplerEntries.data[0] = Sampler(0, {400});
        saved.in.programSlotIndex = {0};
        saved.in.constantSlots = {Slot(ConstantSlot::kStorage, 0)};
        saved.in.constantStorageSize = 16;
        Instance good;
        ASSERT_TRUE(LoadInstance(SaveInstance(&saved.in), &good.in)) << c.name;
        c.spoil(&saved.in);
        const std::vector<uint8_t> bytes = SaveInstance(&saved.in);
        Instance loaded;
        EXPECT_FALSE(LoadInstance(bytes, &loaded.in)) << c.name;
    }
}

}  // namespace
