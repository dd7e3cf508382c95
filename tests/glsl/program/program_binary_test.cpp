// The program-binary format below the program object: the stream modes, the
// name-table forms, the checksum and the header and table checks.
#include "OpenGL/source/core/glsl/program/program_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program/name_table_binary.h"
#include "OpenGL/source/core/glsl/program/uniform_binary.h"

namespace {

template <typename F>
uint64_t CountOf(F&& serialize) {
    BinaryStream counter = BinaryStream::Counter();
    serialize(&counter);
    return counter.counted;
}

// Writes with the counted size, checking that the write fills it exactly.
template <typename F>
std::vector<uint8_t> Written(F&& serialize) {
    std::vector<uint8_t> bytes(CountOf(serialize));
    BinaryStream writer = BinaryStream::Writer(bytes.data(), bytes.size());
    serialize(&writer);
    EXPECT_TRUE(writer.ok);
    EXPECT_EQ(writer.remaining, 0u);
    return bytes;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    return std::vector<uint8_t>(values.begin(), values.end());
}

std::vector<uint8_t> Trailer(const std::string& span) {
    const uint64_t value =
        ProgramBinaryChecksum(reinterpret_cast<const uint8_t*>(span.data()), span.size());
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &value, 8);
    return bytes;
}

TEST(ProgramBinaryChecksum, GoldenTrailers) {
    const auto empty = Bytes({0xcf, 0xfb, 0xc0, 0xb5, 0x91, 0x44, 0x37, 0x71});
    EXPECT_EQ(Trailer(""), empty);
    EXPECT_EQ(Trailer("abc"), empty);  // no whole word
    EXPECT_EQ(Trailer("abcd"), Bytes({0xab, 0x7b, 0xc0, 0x89, 0x42, 0xf9, 0xe8, 0x79}));
    EXPECT_EQ(Trailer("abcde"), Trailer("abcdz"));  // the last partial word is uncovered
    EXPECT_NE(Trailer("abce"), Trailer("abcd"));
}

TEST(BinaryStream, StringsAndShortBuffers) {
    std::string empty;
    EXPECT_EQ(Written([&](BinaryStream* s) { BinaryStream::String(s, &empty); }),
              std::vector<uint8_t>(8, 0));
    std::string text = "name";
    const auto bytes = Written([&](BinaryStream* s) { BinaryStream::String(s, &text); });
    ASSERT_EQ(bytes.size(), 12u);
    // A write one byte short writes nothing of the string.
    std::vector<uint8_t> shortBuffer(11, 0xee);
    BinaryStream writer = BinaryStream::Writer(shortBuffer.data(), shortBuffer.size());
    BinaryStream::String(&writer, &text);
    EXPECT_FALSE(writer.ok);
    EXPECT_EQ(writer.remaining, 11u);
    EXPECT_EQ(shortBuffer, std::vector<uint8_t>(11, 0xee));
    // A read that ends inside the string fails and leaves it as it was.
    std::string read = "kept";
    BinaryStream reader = BinaryStream::Reader(bytes.data(), bytes.size() - 1);
    BinaryStream::String(&reader, &read);
    EXPECT_FALSE(reader.ok);
    EXPECT_EQ(read, "kept");
    // Range-checked flags.
    uint8_t two = 2, flag = 0;
    BinaryStream flagReader = BinaryStream::Reader(&two, 1);
    BinaryStream::Flag(&flagReader, &flag);
    EXPECT_FALSE(flagReader.ok);
}

TEST(NameTableBinary, EmptySizesKeyOrderAndRoundTrip) {
    AttribLocationTable attributes;
    FragDataLocationTable outputs;
    EXPECT_EQ(CountOf([&](BinaryStream* s) { SerializeAttribLocationTable(s, &attributes); }), 53u);
    EXPECT_EQ(CountOf([&](BinaryStream* s) { SerializeFragDataLocationTable(s, &outputs); }), 84u);

    NameIndexMap map;
    map.Insert("b", 0, false);
    map.Insert("a", 1, true);
    const auto bytes = Written([&](BinaryStream* s) { SerializeNameIndexMap(s, &map, 2); });
    // maxNameLength, the count, then "a[0]" before "b".
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[20]), 4), "a[0]");
    NameIndexMap back;
    BinaryStream reader = BinaryStream::Reader(bytes.data(), bytes.size());
    SerializeNameIndexMap(&reader, &back, 2);
    EXPECT_TRUE(reader.ok);
    EXPECT_EQ(back.indexByName, map.indexByName);
    EXPECT_EQ(back.maxNameLength, 5u);
    EXPECT_EQ(back.lastKey, "b");
    // A value past the records it indexes is refused.
    NameIndexMap refused;
    BinaryStream limited = BinaryStream::Reader(bytes.data(), bytes.size());
    SerializeNameIndexMap(&limited, &refused, 1);
    EXPECT_FALSE(limited.ok);

    outputs.AssignOutput("colour", 1, false, 1, 0, 0x8B52);
    outputs.AssignOutput("extra", 1, false, 0, 1, 0x8B52);
    const auto table =
        Written([&](BinaryStream* s) { SerializeFragDataLocationTable(s, &outputs); });
    FragDataLocationTable read;
    read.AssignOutput("stale", 1, false, 3, 0, 0x1406);
    BinaryStream tableReader = BinaryStream::Reader(table.data(), table.size());
    SerializeFragDataLocationTable(&tableReader, &read);
    ASSERT_TRUE(tableReader.ok);
    EXPECT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.GetLocation("colour"), 1);
    EXPECT_EQ(read.GetLocation("stale"), -1);
    EXPECT_EQ(std::memcmp(read.occupant, outputs.occupant, sizeof(read.occupant)), 0);
}

TEST(NameTableBinary, CountsAndIndicesBeyondTheirTablesAreRefused) {
    // A record count the bytes cannot back fails before anything is reserved.
    std::vector<uint8_t> huge(16, 0);
    const uint64_t count = uint64_t{1} << 60;
    std::memcpy(huge.data(), &count, 8);
    FragDataLocationTable outputs;
    BinaryStream reader = BinaryStream::Reader(huge.data(), huge.size());
    SerializeFragDataLocationTable(&reader, &outputs);
    EXPECT_FALSE(reader.ok);
    EXPECT_TRUE(outputs.records.empty());

    struct Case {
        const char* what;
        void (*mutate)(AttribRecord*);
    } cases[] = {
        {"builtin kind above 30", [](AttribRecord* r) { r->builtinKind = 31; }},
        {"negative first slot", [](AttribRecord* r) { r->firstSlot = -1; }},
        {"slots past 32",
         [](AttribRecord* r) {
             r->firstSlot = 30, r->locationCount = 2, r->twoSlotsPerLocation = 1;
         }},
    };
    for (const Case& c : cases) {
        AttribLocationTable table;
        table.AddAttribute("p", 1, false, 1, 1, 0x8B52, 0, 0, 30, 0);
        c.mutate(&table.records[0]);
        const auto bytes =
            Written([&](BinaryStream* s) { SerializeAttribLocationTable(s, &table); });
        AttribLocationTable back;
        BinaryStream r = BinaryStream::Reader(bytes.data(), bytes.size());
        SerializeAttribLocationTable(&r, &back);
        EXPECT_FALSE(r.ok) << c.what;
    }
}

// A binary of one program part and one vertex stage part.
std::vector<uint8_t> SmallBinary(const ProgramBinaryTarget& target, ProgramPart* part = nullptr) {
    ProgramPart defaults;
    if (part == nullptr) part = &defaults;
    StagePart stage;
    stage.positionTransformFound = 1;
    std::vector<ProgramBinarySection> table = {
        {24, kSectionProgram, 0, 0, 0,
         CountOf([&](BinaryStream* s) { SerializeProgramPart(s, part); })},
        {24, kSectionStage, 1, 0, 0,
         CountOf([&](BinaryStream* s) { SerializeStageSection(s, &stage); })}};
    table[1].offset = table[0].payloadSize;
    ProgramBinaryHeader header;
    FillProgramBinaryHeader(&header, table, target);
    std::vector<uint8_t> bytes(header.totalSize);
    BinaryStream w = BinaryStream::Writer(bytes.data(), bytes.size());
    BinaryStream::Field(&w, &header);
    for (ProgramBinarySection& s : table) BinaryStream::Field(&w, &s);
    SerializeProgramPart(&w, part);
    SerializeStageSection(&w, &stage);
    uint64_t checksum = ProgramBinaryChecksum(bytes.data(), header.trailerOffset);
    BinaryStream::Field(&w, &checksum);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.remaining, 0u);
    return bytes;
}

void Reseal(std::vector<uint8_t>* bytes) {
    uint32_t trailer = 0;
    std::memcpy(&trailer, bytes->data() + 32, 4);
    if (uint64_t{trailer} + 8 > bytes->size()) return;
    const uint64_t checksum = ProgramBinaryChecksum(bytes->data(), trailer);
    std::memcpy(bytes->data() + trailer, &checksum, 8);
}

template <typename T>
void Put(std::vector<uint8_t>* bytes, size_t offset, T value) {
    std::memcpy(bytes->data() + offset, &value, sizeof(T));
}

TEST(ProgramBinaryHeader, EveryCheckOfTheHeaderAndTable) {
    const ProgramBinaryTarget target{6, 0x1234, 0xabcd0123};
    const std::vector<uint8_t> good = SmallBinary(target);
    ProgramBinaryImage image;
    ASSERT_EQ(ParseProgramBinary(good.data(), good.size(), target, &image), kBinaryOk);
    EXPECT_EQ(image.sections.size(), 2u);
    ASSERT_EQ(image.stages.size(), 1u);
    EXPECT_EQ(image.stages[0].positionTransformFound, 1);
    // The target words sit in the reserved header words 14, 18, 26 and 38.
    EXPECT_EQ(good[14], 6);
    EXPECT_EQ(good[18] | good[19] << 8, 0x1234);
    EXPECT_EQ(good[26] | good[27] << 8, 0x0123);
    EXPECT_EQ(good[38] | good[39] << 8, 0xabcd);
    // A longer length than the total is accepted.
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_EQ(ParseProgramBinary(longer.data(), longer.size(), target, &image), kBinaryOk);

    const uint64_t total = good.size();
    const struct {
        const char* what;
        size_t offset;
        uint64_t value;
        int width;
        int32_t result;
    } cases[] = {
        {"format word", 0, 2, 2, kBinaryInvalid},
        {"year word", 10, 2014, 2, kBinaryInvalid},
        {"header size", 16, 48, 2, kBinaryInvalid},
        {"table offset", 20, 48, 4, kBinaryInvalid},
        {"descriptor size", 24, 32, 2, kBinaryInvalid},
        {"no sections", 28, 0, 4, kBinaryInvalid},
        {"eleven sections", 28, 11, 4, kBinaryInvalid},
        {"many sections", 28, 0x0aaaaaab, 4, kBinaryInvalid},
        {"trailer offset", 32, total - 12, 4, kBinaryInvalid},
        {"trailer size", 36, 4, 2, kBinaryInvalid},
        {"total above the length", 40, total + 4, 4, kBinaryTruncated},
        {"total below the table", 40, 60, 4, kBinaryInvalid},
        {"other core family", 14, 7, 2, kBinaryInvalid},
        {"other device", 18, 0x1235, 2, kBinaryInvalid},
        {"other build", 38, 0xabce, 2, kBinaryInvalid},
        {"first section not the program part", 44 + 2, kSectionStage, 2, kBinaryInvalid},
        {"unknown kind", 68 + 2, 5, 2, kBinaryInvalid},
        {"stage index 0", 68 + 4, 0, 2, kBinaryInvalid},
        {"stage index 7", 68 + 4, 7, 2, kBinaryInvalid},
        {"program part twice", 68 + 2, kSectionProgram, 2, kBinaryInvalid},
        {"offset not the running sum", 68 + 8, 0, 8, kBinaryInvalid},
        {"payload of 2^32 bytes", 68 + 16, uint64_t{1} << 32, 8, kBinaryInvalid},
        {"sizes not adding up", 68 + 16, 2, 8, kBinaryInvalid},
        {"link status 2", 92, 2, 1, kBinaryInvalid},
        {"pipeline configuration 4", 94, 4, 4, kBinaryInvalid},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.offset, &c.value, c.width);
        Reseal(&bytes);
        ProgramBinaryImage parsed;
        EXPECT_EQ(ParseProgramBinary(bytes.data(), bytes.size(), target, &parsed), c.result)
            << c.what;
    }
    // A truncated length, a flipped payload bit with the old checksum.
    ProgramBinaryImage parsed;
    EXPECT_EQ(ParseProgramBinary(good.data(), good.size() - 1, target, &parsed), kBinaryTruncated);
    EXPECT_EQ(ParseProgramBinary(good.data(), 20, target, &parsed), kBinaryTruncated);
    std::vector<uint8_t> flipped = good;
    flipped[100] ^= 1;
    EXPECT_EQ(ParseProgramBinary(flipped.data(), flipped.size(), target, &parsed), kBinaryInvalid);
}

TEST(ProgramBinaryHeader, ProgramPartLayoutAgreesWithItsConfiguration) {
    const ProgramBinaryTarget target{};
    ProgramPart part;
    part.geometryLayout[2] = 3;  // geometry vertices in a vertex-fragment program
    std::vector<uint8_t> bytes = SmallBinary(target, &part);
    ProgramBinaryImage image;
    EXPECT_EQ(ParseProgramBinary(bytes.data(), bytes.size(), target, &image), kBinaryInvalid);
    part.pipelineConfiguration = 3;
    bytes = SmallBinary(target, &part);
    EXPECT_EQ(ParseProgramBinary(bytes.data(), bytes.size(), target, &image), kBinaryOk);
    EXPECT_EQ(image.program.geometryLayout[2], 3);
}

}  // namespace

namespace {

// A manager of a float array of two and a sampler, as a link leaves them.
void FillManager(UniformManager* m) {
    for (int32_t e = 0; e < 2; ++e) {
        UniformRecord u;
        u.key = "f";
        u.firstSlot = e;
        u.elementCount = 2;
        u.elementIndex = e;
        u.isArray = 1;
        m->uniforms.push_back(u);
    }
    UniformRecord sampler;
    sampler.key = "s";
    sampler.firstSlot = 2;
    m->uniforms.push_back(sampler);
    m->slots.resize(3);
    m->slots[0].kind = m->slots[1].kind = 0;
    m->slots[1].current[0] = 7;
    m->slots[2].kind = 5;
    m->slots[2].current[0] = 95;
    m->stateIds = {3, 1260};
    m->blockCount = 1;
    m->blocks[0].name = "B";
    m->RebuildUniformKeys();
}

bool ReadBack(const std::vector<uint8_t>& bytes, UniformManager* into) {
    BinaryStream reader = BinaryStream::Reader(bytes.data(), bytes.size());
    SerializeUniformManager(into, nullptr, &reader);
    return reader.ok && reader.remaining == 0;
}

}  // namespace

TEST(UniformManagerBinary, ArraysAreSavedOnceAndRebuiltOnRead) {
    UniformManager m;
    FillManager(&m);
    const std::vector<uint8_t> bytes =
        Written([&](BinaryStream* s) { SerializeUniformManager(&m, nullptr, s); });
    UniformManager read;
    ASSERT_TRUE(ReadBack(bytes, &read));
    ASSERT_EQ(read.uniforms.size(), 3u);
    EXPECT_EQ(read.uniforms[1].elementIndex, 1);
    EXPECT_EQ(read.uniforms[1].firstSlot, 1);
    EXPECT_EQ(read.slots[1].current[0], 7u);
    EXPECT_EQ(read.GetUniformLocation("s"), 2);
    EXPECT_EQ(read.stateIds, m.stateIds);
    EXPECT_EQ(read.blocks[0].name, "B");
    // Saved once: the second element adds no record to the bytes.
    UniformManager single;
    FillManager(&single);
    single.uniforms.erase(single.uniforms.begin() + 1);
    single.uniforms[0].elementCount = 1;
    single.RebuildUniformKeys();
    const uint64_t singleSize =
        CountOf([&](BinaryStream* s) { SerializeUniformManager(&single, nullptr, s); });
    EXPECT_EQ(singleSize, bytes.size());
    // Every shorter length fails.
    for (size_t length = 0; length < bytes.size(); ++length) {
        UniformManager part;
        BinaryStream reader = BinaryStream::Reader(bytes.data(), length);
        SerializeUniformManager(&part, nullptr, &reader);
        EXPECT_FALSE(reader.ok) << length;
    }
}

TEST(UniformManagerBinary, ValuesOutsideTheirTablesAreRefused) {
    const struct {
        const char* what;
        void (*change)(UniformManager*);
    } cases[] = {
        {"sampler unit 96", [](UniformManager* m) { m->slots[2].current[0] = 96; }},
        {"image unit 8",
         [](UniformManager* m) {
             m->slots[2].kind = 6;
             m->slots[2].current[0] = 8;
         }},
        {"slot kind 3", [](UniformManager* m) { m->slots[0].kind = 3; }},
        {"state index 1261", [](UniformManager* m) { m->stateIds.insert(1261); }},
        {"elements past the locations", [](UniformManager* m) { m->uniforms[2].elementCount = 2; }},
        {"slots past the storage", [](UniformManager* m) { m->uniforms[2].firstSlot = 3; }},
        {"block index past the blocks", [](UniformManager* m) { m->uniforms[0].blockIndex = 1; }},
        {"position matrix slot", [](UniformManager* m) { m->positionMatrixSlot = 3; }},
        {"row count 5", [](UniformManager* m) { m->uniforms[0].rows = 5; }},
        {"negative first location", [](UniformManager* m) { m->firstIndex = -1; }},
        {"more blocks than 70", [](UniformManager* m) { m->blockCount = 71; }},
    };
    for (const auto& c : cases) {
        UniformManager m;
        FillManager(&m);
        c.change(&m);
        std::vector<uint8_t> bytes(
            CountOf([&](BinaryStream* s) { SerializeUniformManager(&m, nullptr, s); }));
        BinaryStream writer = BinaryStream::Writer(bytes.data(), bytes.size());
        SerializeUniformManager(&m, nullptr, &writer);
        UniformManager read;
        EXPECT_FALSE(ReadBack(bytes, &read)) << c.what;
    }
    // A name map that disagrees with the records.
    UniformManager m;
    FillManager(&m);
    std::vector<uint8_t> bytes =
        Written([&](BinaryStream* s) { SerializeUniformManager(&m, nullptr, s); });
    const std::string key = "s";
    auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    ASSERT_NE(at, bytes.end());
    *at = 't';
    UniformManager read;
    EXPECT_FALSE(ReadBack(bytes, &read));
}
