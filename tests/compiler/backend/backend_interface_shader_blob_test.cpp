#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compiler/backend/shader_blob.h"
#include "compiler/il/il_instruction.h"

namespace {

std::string BitsOf(const BlobBitWriter& w) {
    std::string out;
    for (uint32_t i = 0; i < w.length; ++i) {
        for (int b = 7; b >= 0; --b) out += ((w.buffer[i] >> b) & 1) ? '1' : '0';
    }
    for (int b = 7 - w.freeBits; b >= 0; --b) out += ((w.pending >> b) & 1) ? '1' : '0';
    return out;
}

std::vector<uint8_t> Bytes(const BlobBitWriter& w) {
    return std::vector<uint8_t>(w.buffer, w.buffer + w.length);
}

TEST(BlobBitStreamTest, IntegerCode) {
    struct Case {
        uint32_t value;
        const char* bits;
    };
    const Case cases[] = {{0, "1"},
                          {1, "010"},
                          {2, "011"},
                          {3, "001000"},
                          {0xFFFFFFFF,
                           "000000100000"
                           "00000000000000000000000000000000"}};
    for (const Case& c : cases) {
        BlobBitWriter w;
        w.Int(c.value);
        EXPECT_EQ(BitsOf(w), c.bits) << c.value;
    }
    std::mt19937 random(7);
    BlobBitWriter w;
    std::vector<uint32_t> values = {0, 1, 2, 3, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF};
    for (int i = 0; i < 500; ++i)
        values.push_back(static_cast<uint32_t>(random()) >> (random() % 32));
    for (uint32_t v : values) {
        w.Int(v);
        w.Bits(3, v);
    }
    w.Close();
    BlobBitReader r(w.buffer, w.length);
    for (uint32_t v : values) {
        ASSERT_EQ(r.Int(), v);
        ASSERT_EQ(r.Bits(3), v & 7);
    }
    EXPECT_TRUE(r.good);
}

TEST(BlobBitStreamTest, ReaderRefusesOverlongCodesAndEnds) {
    // Seven zero bits before the 1: more length bits than any 32-bit value has.
    const uint8_t overlong[] = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    BlobBitReader a(overlong, sizeof(overlong));
    EXPECT_EQ(a.Int(), 0u);
    EXPECT_FALSE(a.good);
    // z = 5 with a length field of 33.
    BlobBitWriter w;
    w.Bits(6, 0);
    w.Bits(1, 1);
    w.Bits(5, 1);
    w.Bits(32, 0);
    w.Bits(8, 0);
    w.Close();
    BlobBitReader b(w.buffer, w.length);
    EXPECT_EQ(b.Int(), 0u);
    EXPECT_FALSE(b.good);
    const uint8_t one[] = {0xFF};
    BlobBitReader c(one, 1);
    EXPECT_EQ(c.Bits(8), 0xFFu);
    EXPECT_EQ(c.Bits(1), 0u);
    EXPECT_FALSE(c.good);
    EXPECT_EQ(c.Bits(0), 0u);
    BlobBitReader empty(one, 0);
    EXPECT_FALSE(empty.good);
    // A count that cannot fit in the bits left.
    BlobBitWriter big;
    big.Int(1000);
    big.Close();
    BlobBitReader d(big.buffer, big.length);
    EXPECT_EQ(d.Count(UINT32_MAX), 0u);
    EXPECT_FALSE(d.good);
}

struct Container {
    Container() { CreateVertexShaderContainer(0, &c); }
    ~Container() { DestroyShaderContainer(&c); }
    ShaderContainer* c = nullptr;
};

TEST(ShaderBlobTest, GoldenBytesOfSmallVertexShaders) {
    Container empty;
    BlobBitWriter w;
    ASSERT_TRUE(WriteShaderBlob(&w, empty.c, nullptr, kProgramVertex));
    EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{0x81, 0xFF, 0xFF, 0xC0, 0x7F, 0x60, 0x00}));

    Container one;
    DeclareInputInterpolated(one.c, 0, 1, 7, 0x1, 3);
    BlobBitWriter w2;
    ASSERT_TRUE(WriteShaderBlob(&w2, one.c, nullptr, kProgramVertex));
    EXPECT_EQ(Bytes(w2),
              (std::vector<uint8_t>{0x80, 0xA2, 0x09, 0xBF, 0xFF, 0xF0, 0x1F, 0xD8, 0x00}));

    uint32_t size = 0;
    EXPECT_EQ(GetSerializedShaderBlobSize(one.c, nullptr, kProgramVertex, &size), 1u);
    EXPECT_EQ(size, 9u);
    uint8_t buffer[9];
    EXPECT_EQ(SerializeShaderBlob(one.c, nullptr, kProgramVertex, buffer, 8), 0u) << "too small";
    EXPECT_EQ(SerializeShaderBlob(one.c, nullptr, kProgramVertex, buffer, 9), 1u);
    EXPECT_EQ(SerializeShaderBlob(one.c, nullptr, 6, buffer, 9), 0u);

    ShaderContainer* read = nullptr;
    VertexVariantCompileOptions state{};
    ASSERT_EQ(ReadShaderBlob(buffer, 9, kProgramVertex, &read, &state), 1u);
    EXPECT_EQ(GetComponentMask(&read->inputs, 0), 1u);
    EXPECT_EQ(GetComponentUsage(&read->inputs, 0, 0), 1u);
    EXPECT_EQ(GetComponentValue(&read->inputs, 0, 0), 0u) << "input values are not carried";
    EXPECT_EQ(read->inputs.ComponentRecords(0)[0].word3, 3u);
    DestroyShaderContainer(&read);
}

// The usage index of a texture-coordinate input (8: the point coordinates)
// is carried after the input's mode as an integer code, and a reader takes
// at most 8. Register 0's code starts at bit 28: the leading code (1 bit),
// source kind and program type (3 + 3), the count 3 ("001000"), the
// presence flag, the mask (4), the usage (6) and the mode (4). The code of
// 8 is 0011 001 and that of 9 is 0011 010, bits 28-34: byte 3 is the mode
// 0010 and 0011, and the top three bits of byte 4 tell 8 from 9.
TEST(ShaderBlobTest, TextureCoordinateInputsKeepTheirUsageIndex) {
    ShaderContainer* c = nullptr;
    ASSERT_EQ(CreateFragmentShaderContainer(0, &c), 1u);
    DeclareInputInterpolated(c, 0, 9, 8, 0x3, 2);
    DeclareInputInterpolated(c, 1, 9, 0, 0xF, 2);
    DeclareInputInterpolated(c, 2, 1, 5, 0xF, 2);
    uint32_t size = 0;
    ASSERT_EQ(GetSerializedShaderBlobSize(c, nullptr, kProgramFragment, &size), 1u);
    std::vector<uint8_t> blob(size);
    ASSERT_EQ(SerializeShaderBlob(c, nullptr, kProgramFragment, blob.data(), size), 1u);
    ASSERT_GE(size, 5u);
    EXPECT_EQ(blob[3], 0x23);
    EXPECT_EQ(blob[4] >> 5, 1);

    ShaderContainer* read = nullptr;
    alignas(8) uint8_t state[sizeof(FragmentVariantCompileOptions)] = {};
    ASSERT_EQ(ReadShaderBlob(blob.data(), size, kProgramFragment, &read, state), 1u);
    EXPECT_EQ(GetComponentValue(&read->inputs, 0, 0), 8u);
    EXPECT_EQ(GetComponentValue(&read->inputs, 0, 1), 8u);
    EXPECT_EQ(GetComponentValue(&read->inputs, 1, 3), 0u);
    EXPECT_EQ(GetComponentValue(&read->inputs, 2, 0), 0u) << "other inputs carry no index";
    EXPECT_EQ(GetComponentUsage(&read->inputs, 2, 0), 1u);
    DestroyShaderContainer(&read);

    std::vector<uint8_t> nine = blob;
    nine[4] ^= 0x60;
    EXPECT_EQ(ReadShaderBlob(nine.data(), size, kProgramFragment, &read, state), 0u);
    EXPECT_EQ(read, nullptr);

    // A writer does not store an index no reader takes.
    DeclareInputInterpolated(c, 0, 9, 9, 0x3, 2);
    EXPECT_EQ(SerializeShaderBlob(c, nullptr, kProgramFragment, blob.data(), size), 0u);
    DestroyShaderContainer(&c);
}

// mov r5.xyw, r3.yyyy ; mad with literals and an indexed source ; predicated add
void BuildProgram(ShaderContainer* c) {
    ILInstruction i;
    i.Init();
    i.SetToken(1);
    i.SetDestination(
        0, ILWithWriteMask(kILDefaultDestination, 0xB) | uint64_t{kILRegTemporary} << 32 | 5);
    i.SetSource(0, ILWithSwizzle(kILDefaultSource, 0x55) | uint64_t{kILRegTemporary} << 32 | 3);
    ASSERT_EQ(AppendInstruction(c, &i) & 1, 1u);
    i.Reset();
    i.SetToken(35);
    i.SetDestination(0,
                     ILWithBit(ILWithWriteMask(kILDefaultDestination, 0x4), kILDstSaturate, true) |
                         uint64_t{kILRegOutput} << 32 | 1);
    i.SetSource(0, uint64_t{kILRegImmediate} << 32 | 4);
    i.SetSourceLiteral(0, 0, 0x40000000);  // 2.0: constant 3
    i.SetSourceLiteral(0, 1, 0x40800000);  // 4.0: raw bits
    i.SetSourceLiteral(0, 2, 0);
    i.SetSourceLiteral(0, 3, 0xBF000000);
    i.SetSource(1,
                ILWithBit(ILWithBit(kILDefaultSource, kILSrcRelative, true), kILSrcNegate, true) |
                    uint64_t{kILRegConstantBuffer} << 32 | 2);
    i.SetSourceRelativeIndex(
        1, ILWithSwizzle(kILDefaultSource, 0) | uint64_t{kILRegTemporary} << 32 | 9);
    i.SetSource(2, ILWithSwizzle(kILDefaultSource, 0x1B) | uint64_t{kILRegInput} << 32 | 0);
    ASSERT_EQ(AppendInstruction(c, &i) & 1, 1u);
    i.Reset();
    i.SetToken(12 | kILTokenPredicated);
    i.SetPredicate(kILDefaultSource | uint64_t{kILRegPredicate} << 32 | 0);
    i.SetDestination(0, kILDefaultDestination | uint64_t{kILRegTemporary} << 32 | 6);
    i.SetSource(0, kILDefaultSource | uint64_t{kILRegTemporary} << 32 | 5);
    i.SetSource(1, kILDefaultSource | uint64_t{kILRegTemporary} << 32 | 6);
    ASSERT_EQ(AppendInstruction(c, &i) & 1, 1u);
    i.Destroy();
}

void DeclareEverything(ShaderContainer* c) {
    DeclareInputInterpolated(c, 0, 9, 0, 0xF, 2);
    DeclareInput(c, 3, 13, 0x6);
    MarkInputRangeIndexed(c, 3, 3);
    DeclareOutput(c, 0, 8, 4, 0x8);
    DeclareOutput(c, 2, 13, 2, 0xF);
    MarkOutputRangeIndexed(c, 2, 2);
    DeclarePatchInput(c, 1, 9, 0x3);
    DeclarePatchOutput(c, 0, 9, 0x1);
    DeclareTemporaries(c, 4);
    DeclareTemporary(c, 9);
    DeclareIndexedTemporaryArray(c, 1, 16);
    DeclareTextureResource(c, 2, 3, 1);
    DeclareImageResource(c, 0, 2, 192, 3, 5, 1);
    DeclareBufferImage(c, 3, 0);
    DeclareSampler(c, 1, 5);
    DeclareComputePair(c, 2, 77, 4);
    DeclareRegisterType7(c, 0);
    DeclareRegisterType7(c, 1);
    DeclareRegisterType7(c, 5);
    DeclareRegisterType6(c, 15);
    DeclareInputUsage(c, 0, 3, 0x1);
    DeclareOutputUsage(c, 2, 5, 0xF);
    DeclarePatchInputUsage(c, 1, 2, 0x2);
    DeclarePatchOutputUsage(c, 0, 1, 0x1);
    DeclareSubroutineBody(c, 0);
    DeclareSubroutineBody(c, 1);
    const uint32_t bodies[] = {1, 0};
    DeclareSubroutineTable(c, 0, 2, bodies);
    const uint32_t tables[] = {0};
    DeclareSubroutineInterface(c, 0, 1, 2, 1, tables);
    c->options[0] = 2;
    c->options[2] = 1;
    SetInstructionFlag(c, 1);
}

std::vector<uint8_t> Write(const ShaderContainer* c, const void* state, uint32_t type) {
    BlobBitWriter w;
    EXPECT_TRUE(WriteShaderBlob(&w, c, state, type));
    return Bytes(w);
}

// Tessellation levels packed into one patch output register keep a usage
// per component through a blob (each feeds its own patch header word); a
// register of one usage is written in the plain form, one usage field.
TEST(ShaderBlobTest, PatchOutputRegistersOfSeveralLevelsKeepEachComponentsUsage) {
    ShaderContainer* c = nullptr;
    ASSERT_EQ(CreateTessControlShaderContainer(0, &c), 1u);
    const uint32_t outer[4] = {31, 33, 32, 34};
    for (uint32_t k = 0; k < 4; ++k) DeclarePatchOutput(c, 1, outer[k], 1u << k);
    DeclarePatchOutput(c, 0, 35, 0x1);
    DeclarePatchOutput(c, 0, 36, 0x2);
    DeclarePatchOutput(c, 2, 0, 0xF);
    std::vector<uint8_t> state(BuildStateSize(kProgramTessControl), 0);
    const std::vector<uint8_t> blob = Write(c, state.data(), kProgramTessControl);
    ShaderContainer* read = nullptr;
    std::vector<uint8_t> readState(state.size(), 0);
    ASSERT_EQ(ReadShaderBlob(blob.data(), static_cast<uint32_t>(blob.size()), kProgramTessControl,
                             &read, readState.data()),
              1u);
    EXPECT_EQ(GetComponentMask(&read->patchOutputs, 0), 3u);
    EXPECT_EQ(GetComponentUsage(&read->patchOutputs, 0, 0), 35u);
    EXPECT_EQ(GetComponentUsage(&read->patchOutputs, 0, 1), 36u);
    EXPECT_EQ(GetComponentMask(&read->patchOutputs, 1), 15u);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(GetComponentUsage(&read->patchOutputs, 1, k), outer[k]) << k;
    EXPECT_EQ(GetComponentMask(&read->patchOutputs, 2), 15u);
    EXPECT_EQ(Write(read, readState.data(), kProgramTessControl), blob);
    DestroyShaderContainer(&read);

    // One usage per register: the blob is the one the plain form gives,
    // whatever the number of components.
    ShaderContainer* plain = nullptr;
    ASSERT_EQ(CreateTessControlShaderContainer(0, &plain), 1u);
    DeclarePatchOutput(plain, 0, 35, 0x3);
    ShaderContainer* split = nullptr;
    ASSERT_EQ(CreateTessControlShaderContainer(0, &split), 1u);
    DeclarePatchOutput(split, 0, 35, 0x1);
    DeclarePatchOutput(split, 0, 35, 0x2);
    EXPECT_EQ(Write(plain, state.data(), kProgramTessControl),
              Write(split, state.data(), kProgramTessControl));
    DestroyShaderContainer(&plain);
    DestroyShaderContainer(&split);
    DestroyShaderContainer(&c);
}

TEST(ShaderBlobTest, WriteReadWriteIsByteIdenticalForEveryProgramType) {
    uint32_t (*creators[])(int32_t, ShaderContainer**) = {
        CreateVertexShaderContainer,   CreateGeometryShaderContainer,
        CreateFragmentShaderContainer, CreateTessControlShaderContainer,
        CreateTessEvalShaderContainer, CreateComputeShaderContainer};
    for (uint32_t type = 0; type < kProgramTypeCount; ++type) {
        ShaderContainer* c = nullptr;
        creators[type](4, &c);
        DeclareEverything(c);
        for (uint32_t p = 0; p < 6; ++p) c->parameters[p] = p == 1 ? 2 : (p + 1) | 0x100;
        if (type == kProgramGeometry) c->parameters[2] = 12, c->parameters[3] = 4;
        if (type == kProgramFragment) c->parameters[0] = 0x101, c->parameters[2] = 1;
        if (type == kProgramTessEval) c->parameters[2] = 7, c->parameters[5] = 1;
        BuildProgram(c);
        std::vector<uint8_t> state(BuildStateSize(type), 0);
        auto* common = reinterpret_cast<VariantCompileOptions*>(state.data());
        common->samplerUnits[2] = kSamplerUnitEnabled | 1 | 2 << 3 | 3 << 6 | 5 << 9;
        // A depth unit under GL_ALPHA: identity selects, comparison in alpha.
        common->samplerUnits[5] =
            kSamplerUnitEnabled | kSamplerUnitCompareInAlpha | 0 | 1 << 3 | 2 << 6 | 3 << 9;
        common->codeB[4] = 3;
        common->unitRecords[1][2] = 99;
        common->programWord = 0x1234;
        const std::vector<uint8_t> first = Write(c, state.data(), type);
        ShaderContainer* read = nullptr;
        std::vector<uint8_t> readState(BuildStateSize(type), 0xCD);
        memset(readState.data(), 0, readState.size());
        ASSERT_EQ(ReadShaderBlob(first.data(), static_cast<uint32_t>(first.size()), type, &read,
                                 readState.data()),
                  1u)
            << type;
        EXPECT_EQ(Write(read, readState.data(), type), first) << type;
        EXPECT_EQ(read->ilLength, c->ilLength);
        EXPECT_EQ(memcmp(read->il, c->il, c->ilLength), 0) << "the IL reads back as it was";
        EXPECT_EQ(memcmp(readState.data(), state.data(), state.size()), 0) << type;
        EXPECT_EQ(ComputeContentHash(read), ComputeContentHash(c));
        EXPECT_EQ(read->outputs.ComponentRecords(2)[0].flag, 1u);
        // A blob of another program type is refused.
        ShaderContainer* other = nullptr;
        std::vector<uint8_t> otherState(sizeof(FragmentVariantCompileOptions), 0);
        EXPECT_EQ(ReadShaderBlob(first.data(), static_cast<uint32_t>(first.size()), (type + 1) % 6,
                                 &other, otherState.data()),
                  0u);
        EXPECT_EQ(other, nullptr);
        DestroyShaderContainer(&read);
        DestroyShaderContainer(&c);
    }
}

// A move from a source of each of these register types reads back as it was
// written; the stage value (35) is what a tessellation stage reads
// gl_PatchVerticesIn from.
TEST(ShaderBlobTest, SourceRegisterTypesRoundTrip) {
    for (const uint32_t type : {uint32_t{kILRegTemporary}, uint32_t{kILRegInput}, 35u}) {
        SCOPED_TRACE(type);
        ShaderContainer* c = nullptr;
        ASSERT_EQ(CreateTessControlShaderContainer(4, &c), 1u);
        ILInstruction i;
        i.Init();
        i.SetToken(1);
        i.SetDestination(0, ILWithWriteMask(kILDefaultDestination, 0x1) |
                                uint64_t{kILRegTemporary} << 32 | 0);
        i.SetSource(0, kILDefaultSource | uint64_t{type} << 32 | 0);
        ASSERT_EQ(AppendInstruction(c, &i) & 1, 1u);
        i.Destroy();
        const std::vector<uint8_t> blob = Write(c, nullptr, kProgramTessControl);
        ShaderContainer* read = nullptr;
        std::vector<uint8_t> state(BuildStateSize(kProgramTessControl), 0);
        ASSERT_EQ(ReadShaderBlob(blob.data(), static_cast<uint32_t>(blob.size()),
                                 kProgramTessControl, &read, state.data()),
                  1u);
        ASSERT_EQ(read->ilLength, c->ilLength);
        EXPECT_EQ(memcmp(read->il, c->il, c->ilLength), 0);
        DestroyShaderContainer(&read);
        DestroyShaderContainer(&c);
    }
}

TEST(ShaderBlobTest, VertexBuildStateRoundTrip) {
    Container k;
    VertexVariantCompileOptions state{};
    state.conversionCodes[0] = 20;
    state.conversionCodes[3] = 1;
    state.attributeFlags[5] = 1;
    state.v0 = 1;
    state.v2 = 0xA5;
    state.v3 = 1;  // not carried
    const std::vector<uint8_t> blob = Write(k.c, &state, kProgramVertex);
    ShaderContainer* read = nullptr;
    VertexVariantCompileOptions back{};
    ASSERT_EQ(ReadShaderBlob(blob.data(), static_cast<uint32_t>(blob.size()), kProgramVertex, &read,
                             &back),
              1u);
    EXPECT_EQ(back.conversionCodes[0], 20u);
    EXPECT_EQ(back.conversionCodes[1], 0u);
    EXPECT_EQ(back.conversionCodes[2], 0u);
    EXPECT_EQ(back.conversionCodes[3], 1u);
    EXPECT_EQ(back.attributeFlags[5], 1u);
    EXPECT_EQ(back.v0, 1u);
    EXPECT_EQ(back.v2, 0xA5u);
    EXPECT_EQ(back.v3, 0u);
    EXPECT_EQ(VertexConversionWord(1), 976u);
    EXPECT_EQ(VertexConversionWord(20), 993u);
    EXPECT_EQ(VertexConversionWord(21), 0u);
    DestroyShaderContainer(&read);
}

TEST(ShaderBlobTest, EveryTruncationAndCorruptionIsRefusedCleanly) {
    Container k;
    DeclareEverything(k.c);
    BuildProgram(k.c);
    const std::vector<uint8_t> blob = Write(k.c, nullptr, kProgramVertex);
    VertexVariantCompileOptions state{};
    for (size_t cut = 0; cut + 1 < blob.size(); ++cut) {
        ShaderContainer* read = nullptr;
        EXPECT_EQ(
            ReadShaderBlob(blob.data(), static_cast<uint32_t>(cut), kProgramVertex, &read, &state),
            0u)
            << cut;
        EXPECT_EQ(read, nullptr);
    }
    // Flipped bits either read as a valid blob or are refused; never more.
    std::mt19937 random(3);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<uint8_t> bad = blob;
        bad[random() % bad.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        ShaderContainer* read = nullptr;
        VertexVariantCompileOptions s{};
        if (ReadShaderBlob(bad.data(), static_cast<uint32_t>(bad.size()), kProgramVertex, &read,
                           &s) == 1) {
            ASSERT_NE(read, nullptr);
            DestroyShaderContainer(&read);
        }
    }
    const uint8_t wrongLead[] = {0x40, 0x00};
    ShaderContainer* read = nullptr;
    EXPECT_EQ(ReadShaderBlob(wrongLead, 2, kProgramVertex, &read, &state), 0u);
}

TEST(ShaderBlobTest, BuildStateCountsAboveSixteenAreRefused) {
    BlobBitWriter w;
    w.Int(17);  // sampler units
    for (int i = 0; i < 40; ++i) w.Int(0);
    w.Close();
    BlobBitReader r(w.buffer, w.length);
    VertexVariantCompileOptions state{};
    ReadBuildState(&r, &state, kProgramVertex);
    EXPECT_FALSE(r.good);
}

}  // namespace
