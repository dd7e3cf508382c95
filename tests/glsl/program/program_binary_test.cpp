// The program-binary format below the program object: the stream modes, the
// name-table forms, the checksum and the header and table checks.
#include "OpenGL/source/core/glsl/program/program_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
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

// A built-in attribute's location is its kind (up to 29), past the 16
// generic locations: the slot it feeds keeps that location through a save
// and a load. A slot location no attribute can have is refused.
TEST(NameTableBinary, BuiltinAttributeSlotLocationsRoundTrip) {
    const struct {
        const char* name;
        int32_t kind;
    } cases[] = {{"gl_Vertex", 0}, {"gl_Color", 18}, {"gl_MultiTexCoord7", 29}};
    // Whether the written table reads back whole into `back`.
    const auto readsBack = [](AttribLocationTable& table, AttribLocationTable* back) {
        const auto bytes =
            Written([&](BinaryStream* s) { SerializeAttribLocationTable(s, &table); });
        BinaryStream reader = BinaryStream::Reader(bytes.data(), bytes.size());
        SerializeAttribLocationTable(&reader, back);
        return reader.ok && reader.remaining == 0;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AttribLocationTable table;
        table.AddAttribute(c.name, 1, false, 1, 1, 0x8B52, c.kind, 0, c.kind, 0);
        table.AddAttribute("position", 1, false, 1, 1, 0x8B52, 15, 1, 30, 0);
        ASSERT_EQ(table.slotLocation, (std::vector<uint32_t>{uint32_t(c.kind), 15u}));
        AttribLocationTable back;
        ASSERT_TRUE(readsBack(table, &back));
        EXPECT_EQ(back.slotLocation, table.slotLocation);
        EXPECT_EQ(back.GetLocation(c.name), c.kind);

        table.slotLocation[0] = 30;
        AttribLocationTable none;
        EXPECT_FALSE(readsBack(table, &none));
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
        // The revision before the compiled kernels carried their sampler
        // states: its records' images have another layout.
        {"earlier record revision", 12, 3364, 2, kBinaryInvalid},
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

// The pass-through stage mark: none, the control stage or the evaluation
// stage; both at once cannot be (each stands for the other).
TEST(ProgramBinaryHeader, PassThroughStageMarkRoundTrips) {
    const ProgramBinaryTarget target{};
    const struct {
        uint8_t hidden;
        int32_t result;
    } cases[] = {{0, kBinaryOk}, {1, kBinaryOk}, {2, kBinaryOk}, {3, kBinaryInvalid}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.hidden));
        ProgramPart part;
        part.pipelineConfiguration = 3;
        part.hiddenStages = c.hidden;
        const std::vector<uint8_t> bytes = SmallBinary(target, &part);
        ProgramBinaryImage image;
        EXPECT_EQ(ParseProgramBinary(bytes.data(), bytes.size(), target, &image), c.result);
        if (c.result == kBinaryOk) EXPECT_EQ(image.program.hiddenStages, c.hidden);
    }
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

namespace {

RegisterRecord Registered(int32_t glType, int32_t code, int32_t vectorSize, int32_t elements,
                          uint8_t binding = 0) {
    RegisterRecord r;
    r.glType = glType;
    r.descriptor.componentType = code;
    r.descriptor.vectorSize = vectorSize;
    r.descriptor.elementCount = elements;
    r.descriptor.isArray = elements > 1 ? 1 : 0;
    r.descriptor.binding = binding;
    return r;
}

// A manager as two stages' registration leaves it: an array in both
// stages, a block member, an image array, a sampler and atomic counters.
void RegisterManagerContent(UniformManager* m) {
    int32_t number = 0, block = -1;
    const RegisterRecord array = Registered(0x8B52, 5126, 4, 2);
    for (int32_t stage : {0, 4}) {
        ASSERT_TRUE(m->AddUniformVariable(stage, -1, &number, "a", nullptr, array));
    }
    ASSERT_EQ(m->AddUniformBlockLayout(4, "B", -1, &block, 16, -1, 2), 1);
    const std::string member = "B.x";
    ASSERT_TRUE(
        m->AddUniformVariable(4, block, &number, "x", &member, Registered(0x8B52, 5126, 4, 1)));
    m->CloseDefinedBlocks();
    // An rgba8 image: row 10 of the image-unit formats.
    RegisterRecord image = Registered(0x904D, 5184, 1, 2);
    image.descriptor.imageFormat = 10;
    ASSERT_TRUE(m->AddUniformVariable(4, -1, &number, "img", nullptr, image));
    ASSERT_TRUE(
        m->AddUniformVariable(0, -1, &number, "s", nullptr, Registered(0x8B5E, 5136, 1, 1)));
    ASSERT_TRUE(
        m->AddUniformVariable(0, -1, &number, "c", nullptr, Registered(0x92DB, 5216, 1, 3, 1)));
    ASSERT_TRUE(
        m->AddUniformVariable(4, -1, &number, "c", nullptr, Registered(0x92DB, 5216, 1, 3, 1)));
    m->stateIds = {2};
    m->stateIdCount = 1;
}

std::vector<uint8_t> Saved(UniformManager* m) {
    return Written([&](BinaryStream* s) { SerializeUniformManager(m, nullptr, s); });
}

}  // namespace

TEST(UniformManagerBinary, RegisteredContentRoundTrips) {
    UniformManager m;
    RegisterManagerContent(&m);
    const std::vector<uint8_t> bytes = Saved(&m);
    UniformManager read;
    ASSERT_TRUE(ReadBack(bytes, &read));
    EXPECT_EQ(Saved(&read), bytes);
    EXPECT_EQ(read.heads, m.heads);
    EXPECT_EQ(read.uniformCount, m.uniformCount);
    EXPECT_EQ(read.samplerRecords, m.samplerRecords);
    ASSERT_EQ(read.imageSlots.size(), 2u);
    EXPECT_EQ(read.imageSlots[1].stages[4].slot, 1);
    EXPECT_EQ(read.imageSlots[1].formatClass, 10);
    ASSERT_EQ(read.atomicBuffers.size(), 1u);
    EXPECT_EQ(read.atomicBuffers[0].dataSize, 12u);
    EXPECT_EQ(read.atomicStageBindings[4], (std::vector<uint32_t>{1}));
    EXPECT_EQ(read.atomicCounterBuffers, m.atomicCounterBuffers);
    EXPECT_EQ(read.GetStageBlockSlot(4, 0), 1);
    EXPECT_EQ(read.stageBlockCounts[4], 2u);
    EXPECT_EQ(read.blocks[0].closed, 1);
    const UniformRecord* x = read.RecordByNumber(read.RecordNumberOf("B.x"));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->reportedName, "B.x");
    const UniformRecord* a1 = read.Record(1);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->stageListCount, 2u);
    EXPECT_EQ(a1->stageList[1].programType, 2u);
    EXPECT_EQ(a1->stageUse[4], 1);
    EXPECT_EQ(a1->head, 0);
    EXPECT_EQ(a1->firstSlot, 1);
    // The block names come back: the block is found, not made again.
    int32_t block = -1;
    EXPECT_EQ(read.AddUniformBlock(0, "B", -1, &block, -1), 1);
    EXPECT_EQ(block, 0);
    EXPECT_EQ(read.blockCount, 1);
}

TEST(UniformManagerBinary, RegisteredListsAreBounded) {
    const struct {
        const char* what;
        void (*change)(UniformManager*);
    } cases[] = {
        {"value-set word 2", [](UniformManager* m) { m->uniforms[0].locked = 2; }},
        {"index base", [](UniformManager* m) { m->indexBase = 0; }},
        {"heads out of order", [](UniformManager* m) { std::swap(m->heads[0], m->heads[1]); }},
        {"head on an element", [](UniformManager* m) { m->heads[0] = 1; }},
        {"uniform count", [](UniformManager* m) { m->uniformCount = 100; }},
        {"image slot taken twice", [](UniformManager* m) { m->imageSlots[1].stages[4].slot = 0; }},
        {"image slot past the list",
         [](UniformManager* m) { m->imageSlots[0].stages[4].slot = 2; }},
        {"image record", [](UniformManager* m) { m->imageSlots[0].record = 99; }},
        {"bound unit", [](UniformManager* m) { m->imageSlots[0].stages[4].boundSlot = 96; }},
        {"image format row", [](UniformManager* m) { m->imageSlots[0].formatClass = 40; }},
        {"counter buffer", [](UniformManager* m) { m->atomicCounterBuffers[0] = 1; }},
        {"stage buffer", [](UniformManager* m) { m->atomicStageBuffers[0][3] = 1; }},
        {"counter list", [](UniformManager* m) { m->atomicBuffers[0].activeCounters = 2; }},
        {"stage list", [](UniformManager* m) { m->uniforms[0].stageListCount = 1; }},
        {"stage entry", [](UniformManager* m) { m->uniforms[0].stageList[0].stage = 6; }},
        {"block slot", [](UniformManager* m) { m->blocks[0].stageSlots[0] = 1; }},
        {"block member", [](UniformManager* m) { m->blocks[0].members[0] = 99; }},
        {"stage block count", [](UniformManager* m) { m->stageBlockCounts[4] = 16; }},
        {"target index", [](UniformManager* m) { m->uniforms[0].targetIndex[0] = 12; }},
        {"special slot", [](UniformManager* m) { m->specialSlot = 1000; }},
    };
    for (const auto& c : cases) {
        UniformManager m;
        RegisterManagerContent(&m);
        c.change(&m);
        UniformManager read;
        EXPECT_FALSE(ReadBack(Saved(&m), &read)) << c.what;
    }
}

TEST(BuiltinUniformBinary, CheckedAgainstTheContext) {
    UniformManager context;
    InitBuiltinManager(&context, nullptr);
    VariableDescriptor mat4;
    mat4.componentType = 5126;
    mat4.vectorSize = mat4.rows = 4;
    VariableDescriptor texture = mat4;
    texture.elementCount = 8;
    texture.isArray = 1;
    ASSERT_TRUE(context.AddUniform(0, "gl_ModelViewProjectionMatrix", 2, mat4, 0x8B5C));
    ASSERT_TRUE(context.AddUniform(4, "gl_TextureMatrix", 3, texture, 0x8B5C));
    const std::set<int32_t> used = {2, 5};
    std::vector<SavedBuiltinUniform> records = CollectBuiltinUniforms(context, used);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].number, 3);
    EXPECT_EQ(records[1].elementCount, 8);
    EXPECT_EQ(records[1].stageMask, 1u << 4);
    const std::vector<uint8_t> bytes =
        Written([&](BinaryStream* s) { SerializeBuiltinUniforms(s, &records); });
    std::vector<SavedBuiltinUniform> read;
    BinaryStream reader = BinaryStream::Reader(bytes.data(), bytes.size());
    SerializeBuiltinUniforms(&reader, &read);
    ASSERT_TRUE(reader.ok);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, "gl_ModelViewProjectionMatrix");
    EXPECT_TRUE(CheckBuiltinUniforms(context, read, used));

    // Another context without the records gets them added; nothing is copied.
    UniformManager other;
    InitBuiltinManager(&other, nullptr);
    EXPECT_TRUE(CheckBuiltinUniforms(other, read, used));
    AddBuiltinUniforms(&other, read, used);
    ASSERT_NE(other.Record(5), nullptr);
    EXPECT_EQ(other.Record(5)->elementIndex, 2);
    EXPECT_EQ(other.Record(2)->stageUse[0], 1);
    EXPECT_EQ(other.stateGroups, BuiltinUniformGroup(2) | BuiltinUniformGroup(5));
    EXPECT_NE(other.stateGroups, 0u);
    EXPECT_EQ(other.slots.size(), context.slots.size());

    // Disagreements refuse the load.
    UniformManager renamed;
    InitBuiltinManager(&renamed, nullptr);
    ASSERT_TRUE(renamed.AddUniform(0, "gl_ProjectionMatrix", 2, mat4, 0x8B5C));
    EXPECT_FALSE(CheckBuiltinUniforms(renamed, read, used));
    UniformManager moved;
    InitBuiltinManager(&moved, nullptr);
    ASSERT_TRUE(moved.AddUniform(0, "gl_ModelViewProjectionMatrix", 1, mat4, 0x8B5C));
    EXPECT_FALSE(CheckBuiltinUniforms(moved, read, used));
    EXPECT_FALSE(CheckBuiltinUniforms(other, {}, {2, 40}));  // 40 is nowhere

    // Damaged sections.
    const struct {
        const char* what;
        void (*change)(std::vector<SavedBuiltinUniform>*);
    } cases[] = {
        {"overlap", [](std::vector<SavedBuiltinUniform>* r) { (*r)[1].number = 2; }},
        {"past the numbers", [](std::vector<SavedBuiltinUniform>* r) { (*r)[1].number = 1254; }},
        {"same name", [](std::vector<SavedBuiltinUniform>* r) { (*r)[1].name = (*r)[0].name; }},
        {"rows", [](std::vector<SavedBuiltinUniform>* r) { (*r)[0].rows = 5; }},
        {"no elements", [](std::vector<SavedBuiltinUniform>* r) { (*r)[0].elementCount = 0; }},
    };
    for (const auto& c : cases) {
        std::vector<SavedBuiltinUniform> changed = records;
        c.change(&changed);
        const std::vector<uint8_t> damaged =
            Written([&](BinaryStream* s) { SerializeBuiltinUniforms(s, &changed); });
        std::vector<SavedBuiltinUniform> out;
        BinaryStream r = BinaryStream::Reader(damaged.data(), damaged.size());
        SerializeBuiltinUniforms(&r, &out);
        EXPECT_FALSE(r.ok) << c.what;
    }
}
