// Stage interface records, variant keys and the hardware words of compiled
// variants, without a device.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "OpenGL/source/core/glsl/stage/stage_hw_parameters.h"
#include "OpenGL/source/core/glsl/stage/stage_interface_record.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "OpenGL/source/core/glsl/stage/stage_variant_keys.h"
#include "compiler/backend/compiled_kernel.h"
#include "compiler/backend/shader_container.h"
#include "compiler/backend/variant_compile.h"

namespace {

constexpr int32_t kRed = 0x1903, kGreen = 0x1904, kBlue = 0x1905, kAlpha = 0x1906, kZero = 0,
                  kOne = 1;

struct Container {
    Container(uint32_t (*create)(int32_t, ShaderContainer**) = CreateVertexShaderContainer) {
        create(3, &c);
    }
    ~Container() { DestroyShaderContainer(&c); }
    ShaderContainer* c = nullptr;
};

// A record with the builders' fields filled from a given state.
StageInterfaceRecord Inputs(const ShaderContainer* c, uint32_t mask) {
    StageInterfaceRecord r;
    std::memset(&r, 0x5A, sizeof(r));
    StageInterfaceRecord::BuildInputs(&r, c, mask);
    return r;
}

TEST(StageInterfaceRecordTest, InputsTakeReadRegistersAndUsage30WithClosedRanks) {
    Container k;
    DeclareInput(k.c, 0, kUsagePosition, 0xF);
    DeclareInput(k.c, 1, kUsageTexCoord, 0xF);  // not read, no usage 30: left out
    DeclareInput(k.c, 3, 30, 0x1);              // not read but usage 30: kept
    DeclareInput(k.c, 4, kUsageFrontColour0, 0xF);
    const StageInterfaceRecord r = Inputs(k.c, 0b10001);
    EXPECT_EQ(r.entryCount, 3u);
    EXPECT_EQ(r.highestRegister, 4);
    EXPECT_EQ(r.rankOfRegister[0], 0);
    EXPECT_EQ(r.rankOfRegister[1], -1);
    EXPECT_EQ(r.rankOfRegister[3], 1);
    EXPECT_EQ(r.rankOfRegister[4], 2);
    EXPECT_EQ(r.registerOfRank[2], 4);
    EXPECT_EQ(r.registerOfRank[3], -1);
    EXPECT_EQ(r.isPosition[0], 1);
    EXPECT_EQ(r.isSystemValue[0], 1);
    EXPECT_EQ(r.hasPosition, 1);
    EXPECT_EQ(r.hasUsage30, 1);
    EXPECT_EQ(r.isFrontColour0[2], 1);
    EXPECT_EQ(r.firstTexCoordRegister, -1);
    // The reset's fixed values.
    EXPECT_EQ(r.constantPairsComplete, 1);
    EXPECT_EQ(r.constantBuffers[0], -1);
    EXPECT_EQ(r.imageSlotUsed[0], -1);
}

TEST(StageInterfaceRecordTest, ResourcesConstantPairsAndBuffers) {
    Container k;
    for (uint32_t reg : {0u, 1u, 5u}) DeclareRegisterType7(k.c, reg);
    DeclareTextureResource(k.c, 0, 1, 0);
    DeclareTextureResource(k.c, 3, 1, 0);
    DeclareImageResource(k.c, 2, 1, 0, 0, 0, 0);
    DeclareSampler(k.c, 4, 0);
    DeclareRegisterType6(k.c, 5);
    DeclareRegisterType6(k.c, 1);
    const StageInterfaceRecord r = Inputs(k.c, 0);
    // Pairs (0, 1) and (4, 5); the gap at (2, 3).
    EXPECT_EQ(r.constantPairCount, 2u);
    EXPECT_EQ(r.constantRegisterListLength, 4u);
    EXPECT_EQ(std::vector<int32_t>(r.constantRegisterPairs, r.constantRegisterPairs + 4),
              (std::vector<int32_t>{0, 1, 4, 5}));
    EXPECT_EQ(r.constantPairsComplete, 0);
    EXPECT_EQ(r.constantRegisterMask, 0b100011u);
    EXPECT_EQ(r.textureSlotCount, 4u);
    EXPECT_EQ(r.textureSlotsDeclared, 2u);
    EXPECT_EQ(r.textureSlotMask, 0b1001u);
    EXPECT_EQ(r.imageSlotCount, 3u);
    EXPECT_EQ(r.imageSlotUsed[2], 1);
    EXPECT_EQ(r.imageSlotUsed[1], -1);
    EXPECT_EQ(r.samplerCount, 5u);
    EXPECT_EQ(r.constantBufferCount, 2u);
    EXPECT_EQ(r.constantBuffers[0], 1);
    EXPECT_EQ(r.constantBuffers[1], 5);
    EXPECT_EQ(r.constantBuffers[2], -1);
    EXPECT_EQ(r.constantBufferMask, 0b100010u);
}

TEST(StageInterfaceRecordTest, OutputUsagesAndOutOfRangeRegisters) {
    Container k;
    DeclareOutput(k.c, 0, kUsageTexCoord, 2, 0xF);
    DeclareOutput(k.c, 1, kUsageFrontColour1, 0, 0xF);  // all four usage 14
    DeclareOutput(k.c, 2, kUsageFrontColour1, 0, 0x7);  // three only
    DeclareOutput(k.c, 3, kUsageFog, 0, 0x1);
    DeclareOutput(k.c, 4, 20, 0, 0x3);
    DeclareOutput(k.c, 5, 22, 0, 0x1);
    StageInterfaceRecord r;
    std::memset(&r, 0, sizeof(r));
    StageInterfaceRecord::BuildOutputs(&r, k.c, 0b111111);
    EXPECT_EQ(r.firstTexCoordRegister, 0);
    EXPECT_EQ(r.firstTexCoordSet, 2);
    EXPECT_EQ(r.texCoordRegisterMask, 1u);
    EXPECT_EQ(r.allComponentsUsage14, 1);
    EXPECT_EQ(r.allComponentsUsage14Register, 1);
    EXPECT_EQ(r.hasUsage15, 1);
    EXPECT_EQ(r.usage15Register, 3);
    EXPECT_EQ(r.usage15Component, 0);
    // The usage-20/22 bits follow the order in which components are added.
    EXPECT_EQ(r.usage20Bits, 0b11u);
    EXPECT_EQ(r.usage22Bits, 0b100u);
    EXPECT_EQ(r.hasUsage20or22, 1);
    // Registers or ranks beyond the 32 entries are refused.
    uint32_t counter = 1;
    EXPECT_FALSE(StageInterfaceRecord::AddRegister(&r, 32, 0, &k.c->outputs, &counter));
    EXPECT_FALSE(StageInterfaceRecord::AddRegister(&r, 0, 32, &k.c->outputs, &counter));
    EXPECT_EQ(r.entryCount, 6u);
    // A second subroutine-table slot is not appended twice.
    StageInterfaceRecord::AddSubroutineTableSlot(&r);
    StageInterfaceRecord::AddSubroutineTableSlot(&r);
    EXPECT_EQ(r.constantBufferCount, 1u);
    EXPECT_EQ(r.constantBuffers[0], 15);
    EXPECT_EQ(r.constantBufferMask, 0x8000u);
}

TEST(StageInterfaceRecordTest, InsertRegisterInMaskKeepsRanks) {
    uint32_t mask = (1u << 2) | (1u << 7);
    uint32_t table[32] = {3, 5};
    InsertRegisterInMask(&mask, table, 5);
    EXPECT_EQ(mask, (1u << 2) | (1u << 5) | (1u << 7));
    EXPECT_EQ(table[0], 3u);
    EXPECT_EQ(table[1], 15u);
    EXPECT_EQ(table[2], 5u);
    InsertRegisterInMask(&mask, table, 7);
    EXPECT_EQ(table[2], 15u);
    // Without a table only the bit; registers from 32 on are outside.
    uint32_t plain = 0;
    InsertRegisterInMask(&plain, nullptr, 31);
    InsertRegisterInMask(&plain, nullptr, 32);
    InsertRegisterInMask(&plain, table, 40);
    EXPECT_EQ(plain, 1u << 31);
}

TEST(StageOutputMaskTest, ProducerAloneAndWithAConsumer) {
    Container k;
    DeclareOutput(k.c, 0, kUsagePosition, 0, 0xF);
    DeclareOutput(k.c, 2, kUsageFrontColour0, 0, 0xF);
    DeclareOutput(k.c, 3, kUsageBackColour0, 0, 0xF);
    DeclareOutput(k.c, 5, kUsageTexCoord, 0, 0xF);
    DeclareOutput(k.c, 6, kUsageTexCoord, 1, 0xF);
    uint32_t mask = 0;
    uint32_t table[32];
    ComputeStageOutputMask(k.c, nullptr, nullptr, &mask, table);
    EXPECT_EQ(mask, 0b1101101u);
    EXPECT_EQ(table[4], 15u);
    EXPECT_EQ(table[5], 0u);

    // The consumer reads 2 (front colour), 5 (x only) and 9, which the
    // producer does not write: position joins, the back colour follows its
    // front colour, register 9 goes.
    CompiledKernelHeader consumer;
    consumer.declaredInputs = (1u << 2) | (1u << 5) | (1u << 9);
    consumer.inputMasks[0] = 0xF;
    consumer.inputMasks[1] = 0x1;
    consumer.inputMasks[2] = 0x3;
    ComputeStageOutputMask(k.c, &consumer, nullptr, &mask, table);
    EXPECT_EQ(mask, (1u << 0) | (1u << 2) | (1u << 3) | (1u << 5));
    EXPECT_EQ(std::vector<uint32_t>(table, table + 5), (std::vector<uint32_t>{15, 15, 15, 1, 0}));
    // A captured output is kept too.
    const uint32_t elements[1] = {6u << 2};
    const CapturedOutputList captures{1, elements};
    ComputeStageOutputMask(k.c, &consumer, &captures, &mask, nullptr);
    EXPECT_EQ(mask & (1u << 6), 1u << 6);
}

TEST(VariantKeyTest, SwizzleSetters) {
    VertexVariantKey key{};
    const int32_t identity[4] = {kRed, kGreen, kBlue, kAlpha};
    SetVertexSamplerSwizzleKey(&key, 3, identity);
    EXPECT_EQ(key.head, 0u);
    key.swizzles[7] = 0x1234;
    const int32_t mixed[4] = {kZero, kOne, kRed, kAlpha};
    SetVertexSamplerSwizzleKey(&key, 3, mixed);
    EXPECT_EQ(key.head, 1u << 4);
    EXPECT_EQ(key.swizzles[3], 0x162C);
    EXPECT_EQ(key.swizzles[7], 0);  // cleared by the first one
    const int32_t other[4] = {kAlpha, kBlue, kGreen, kRed};
    SetVertexSamplerSwizzleKey(&key, 0, other);
    EXPECT_EQ(key.swizzles[3], 0x162C);
    EXPECT_EQ(key.swizzles[0], SwizzleEntry(other));
    SetVertexSamplerSwizzleKey(&key, 16, other);  // outside the units: nothing

    struct Flag {
        uint32_t head;
        uint32_t bit;
    };
    GeometryVariantKey g{};
    TessControlVariantKey tc{};
    TessEvalVariantKey te{};
    SetGeometrySamplerSwizzleKey(&g, 1, mixed);
    SetTessControlSamplerSwizzleKey(&tc, 1, mixed);
    SetTessEvalSamplerSwizzleKey(&te, 1, mixed);
    for (const Flag& f : {Flag{g.head, 1}, Flag{tc.head, 9}, Flag{te.head, 7}}) {
        EXPECT_EQ(f.head, 1u << f.bit);
    }
    VariantKey fk{};
    SetSamplerSwizzleKey(&fk, 2, mixed);
    EXPECT_EQ(fk.bytes[kVariantKeyFlagsByte], 0x80);
    EXPECT_EQ(fk.bytes[kVariantKeySwizzles + 4] | fk.bytes[kVariantKeySwizzles + 5] << 8, 0x162C);
}

TEST(VariantKeyTest, OrderingIgnoresUnflaggedParts) {
    VariantKeyLess less;
    std::map<VertexVariantKey, int, VariantKeyLess> vertex;
    VertexVariantKey a{};
    VertexVariantKey b{};
    b.samplerBlock[0] = 9;
    b.extraWord = 4;  // bit 5 clear
    vertex[a] = 1;
    EXPECT_EQ(vertex.count(b), 1u);
    b.head = a.head = 1u << 5;
    EXPECT_TRUE(less(a, b));
    a.head = b.head = 1u << 1;
    a.attributeBytes[2] = 1;
    EXPECT_TRUE(less(b, a));

    GeometryVariantKey g1{}, g2{};
    g2.extraWord = 1;
    EXPECT_FALSE(less(g1, g2) || less(g2, g1));
    g1.head = g2.head = 1u << 2;
    EXPECT_TRUE(less(g1, g2));

    // The quick check compares only the swizzles of the used slots.
    VertexVariantKey s1{}, s2{};
    s1.head = s2.head = 1u << 4;
    s2.swizzles[5] = 0x1000;
    EXPECT_TRUE(SameVariantKey(s1, s2, 5));
    EXPECT_FALSE(SameVariantKey(s1, s2, 6));
    EXPECT_TRUE(less(s1, s2));  // the map compares all 16

    ComputeVariantKey c1{}, c2{};
    c2.swizzles[0] = 5;
    c2.head = 0;
    EXPECT_FALSE(less(c1, c2) || less(c2, c1));

    VariantKey f1{}, f2{};
    f2.bytes[kVariantKeyExternalCodes] = 1;
    EXPECT_FALSE(less(f1, f2) || less(f2, f1));
    f1.bytes[kVariantKeyFlagsByte] = f2.bytes[kVariantKeyFlagsByte] = 0x20;
    EXPECT_TRUE(less(f1, f2));
    EXPECT_FALSE(SameVariantKey(f1, f2, 16));
}

// The address modes of a stage's units: written, the sampler block takes
// part in the stage key's ordering and quick check, and expands into codes
// A, B and C of the unit; cleared, the key is a fresh one again. Each stage
// keeps its own block.
TEST(VariantKeyTest, AddressModesTakePartWhereWritten) {
    struct View {
        bool (*same)(const StageVariantKeys&, const StageVariantKeys&);
        bool (*before)(const StageVariantKeys&, const StageVariantKeys&);
        void (*expand)(const StageVariantKeys&, VariantCompileOptions*);
    };
    static const auto vertexExpand = [](const StageVariantKeys& k, VariantCompileOptions* o) {
        VertexVariantCompileOptions v;
        ExpandVertexVariantKey(&v, k.vertex, 0);
        *o = v.common;
    };
    const View views[5] = {
        {[](const StageVariantKeys& a, const StageVariantKeys& b) {
             return SameVariantKey(a.vertex, b.vertex, 16);
         },
         [](const StageVariantKeys& a, const StageVariantKeys& b) {
             return VariantKeyLess{}(a.vertex, b.vertex);
         },
         vertexExpand},
        {[](const StageVariantKeys& a, const StageVariantKeys& b) {
             return SameVariantKey(a.tessControl, b.tessControl, 16);
         },
         [](const StageVariantKeys& a, const StageVariantKeys& b) {
             return VariantKeyLess{}(a.tessControl, b.tessControl);
         },
         [](const StageVariantKeys& k, VariantCompileOptions* o) {
             TessControlVariantCompileOptions t;
             ExpandTessControlVariantKey(&t, k.tessControl);
             *o = t.common;
         }},
        {[](const StageVariantKeys& a, const StageVariantKeys& b) {
             return SameVariantKey(a.tessEval, b.tessEval, 16);
         },
         [](const StageVariantKeys& a, const StageVariantKeys& b) {
             return VariantKeyLess{}(a.tessEval, b.tessEval);
         },
         [](const StageVariantKeys& k, VariantCompileOptions* o) {
             TessEvalVariantCompileOptions t;
             ExpandTessEvalVariantKey(&t, k.tessEval);
             *o = t.common;
         }},
        {[](const StageVariantKeys& a, const StageVariantKeys& b) {
             return SameVariantKey(a.geometry, b.geometry, 16);
         },
         [](const StageVariantKeys& a, const StageVariantKeys& b) {
             return VariantKeyLess{}(a.geometry, b.geometry);
         },
         [](const StageVariantKeys& k, VariantCompileOptions* o) {
             GeometryVariantCompileOptions g;
             ExpandGeometryVariantKey(&g, k.geometry);
             *o = g.common;
         }},
        {[](const StageVariantKeys& a, const StageVariantKeys& b) {
             return SameVariantKey(*a.fragment, *b.fragment, 16);
         },
         [](const StageVariantKeys& a, const StageVariantKeys& b) {
             return VariantKeyLess{}(*a.fragment, *b.fragment);
         },
         [](const StageVariantKeys& k, VariantCompileOptions* o) {
             FragmentVariantCompileOptions f;
             ExpandVariantKey(&f, *k.fragment);
             *o = f.common;
         }},
    };
    const uint32_t clamp[3] = {2, 2, 2}, mixed[3] = {0, 1, 3};
    for (uint32_t stage = 0; stage < 5; ++stage) {
        SCOPED_TRACE(stage);
        const View& v = views[stage];
        VariantKey freshFragment{}, aFragment{}, bFragment{};
        const StageVariantKeys fresh{.fragment = &freshFragment};
        StageVariantKeys a{.fragment = &aFragment}, b{.fragment = &bFragment};
        SetStageSamplerAddressModeKey(&a, stage, 3, clamp);
        SetStageSamplerAddressModeKey(&b, stage, 3, clamp);
        EXPECT_TRUE(v.same(a, b));
        EXPECT_FALSE(v.before(a, b) || v.before(b, a));
        // Written, the block tells the keys apart from the fresh one.
        EXPECT_FALSE(v.same(a, fresh));
        EXPECT_TRUE(v.before(a, fresh) != v.before(fresh, a));
        SetStageSamplerAddressModeKey(&b, stage, 3, mixed);
        EXPECT_FALSE(v.same(a, b));
        EXPECT_TRUE(v.before(b, a));  // code A of unit 3: 0 before 2
        VariantCompileOptions o{};
        v.expand(b, &o);
        EXPECT_EQ(o.codeA[3], 0u);
        EXPECT_EQ(o.codeB[3], 1u);
        EXPECT_EQ(o.codeC[3], 3u);
        EXPECT_EQ(o.codeA[2], 0u);
        // The other stages' keys stay fresh.
        for (uint32_t other = 0; other < 5; ++other) {
            if (other != stage) {
                EXPECT_TRUE(views[other].same(b, fresh)) << other;
            }
        }
        // Unit 16 is no unit; clearing gives the fresh key back, block and all.
        VariantKey cFragment = bFragment;
        StageVariantKeys c = b;
        c.fragment = &cFragment;
        SetStageSamplerAddressModeKey(&c, stage, 16, clamp);
        EXPECT_TRUE(v.same(b, c));
        ClearStageSamplerBlock(&c, stage);
        c.fragment = fresh.fragment;
        EXPECT_EQ(std::memcmp(&c, &fresh, sizeof(c)), 0);
        EXPECT_EQ(std::memcmp(&cFragment, &freshFragment, sizeof(cFragment)), 0);
    }
}

TEST(VariantKeyTest, ExpansionsFillTheStageFields) {
    VertexVariantKey v{};
    v.head = 0b111111;
    v.attributeBytes[3] = 7;
    v.extraWord = 0x1FE;
    v.swizzles[1] = 0x1ABC;
    v.samplerBlock[0] = 0x11;
    v.samplerBlock[191] = 0x22;
    VertexVariantCompileOptions o;
    ExpandVertexVariantKey(&o, v, 1);
    EXPECT_EQ(o.common.inputMask, 0xFFFFFFFFu);
    EXPECT_EQ(o.common.inputComponentMasks[31], 15u);
    EXPECT_EQ(o.common.samplerUnits[1], 0x1ABC);
    EXPECT_EQ(o.common.codeA[0] & 0xFF, 0x11u);
    EXPECT_EQ(o.common.codeC[15] >> 24, 0x22u);
    EXPECT_EQ(o.v0, 1);
    EXPECT_EQ(o.attributeFlags[3], 1);
    EXPECT_EQ(o.attributeFlags[2], 0);
    EXPECT_EQ(o.conversionCodes[3], 7u);
    EXPECT_EQ(o.v1, 1);
    EXPECT_EQ(o.v2, 0xFE);
    EXPECT_EQ(o.v3, 1);
    EXPECT_EQ(o.v4, 1);
    // Bit 6, the kernel's own clip distances, goes to bit 1 of option A.
    v.head = 1u << 6;
    ExpandVertexVariantKey(&o, v, 0);
    EXPECT_EQ(o.v1, 2);
    v.head |= 1u << 2;
    ExpandVertexVariantKey(&o, v, 0);
    EXPECT_EQ(o.v1, 3);
    v.head = 0;
    ExpandVertexVariantKey(&o, v, 0);
    EXPECT_EQ(o.common.samplerUnits[1], 0);
    EXPECT_EQ(o.v1, 0);
    EXPECT_EQ(o.v2, 0);

    TessControlVariantKey tc{};
    tc.head = 1u | 1u << 2 | 45u << 3 | 1u << 10;
    TessControlVariantCompileOptions to;
    ExpandTessControlVariantKey(&to, tc);
    EXPECT_EQ(std::vector<uint8_t>(to.t, to.t + 4), (std::vector<uint8_t>{1, 0, 1, 1}));
    EXPECT_EQ(to.t4, 45u);
    TessEvalVariantKey te{};
    te.head = 1u | 33u << 1 | 1u << 8;
    te.extraWord = 0x305;
    TessEvalVariantCompileOptions eo;
    ExpandTessEvalVariantKey(&eo, te);
    EXPECT_EQ(eo.e0, 1);
    EXPECT_EQ(eo.e1, 33u);
    EXPECT_EQ(eo.e2, 5);
    GeometryVariantKey g{};
    g.head = 1u;
    g.extraWord = 9;  // bit 2 clear: not carried
    GeometryVariantCompileOptions go;
    ExpandGeometryVariantKey(&go, g);
    EXPECT_EQ(go.g0, 1);
    EXPECT_EQ(go.g1, 0);
}

// The head's colour interpolation mode reaches the options: 0 reads as
// smooth (3), flat (2) stays; the value beside it is always 5.
TEST(VariantKeyTest, FragmentColourInterpolationMode) {
    const uint32_t cases[][2] = {{0, 3}, {3, 3}, {2, 2}, {0xF2, 2}};
    for (const auto& [head, mode] : cases) {
        VariantKey key{};
        key.bytes[0] = static_cast<uint8_t>(head);
        FragmentVariantCompileOptions o;
        ExpandVariantKey(&o, key);
        EXPECT_EQ(o.fd, mode) << head;
        EXPECT_EQ(o.fe, 5u) << head;
    }
}

TEST(PushConstantTest, PromotedDefaultBlockComponents) {
    // (slot 0, xyzw, vec4 2), (slot 0, xy, vec4 0), then x of vec4 2 again.
    const uint8_t usage[] = {0xF0, 2, 0x30, 0, 0x10, 2};
    PromotedConstantEntry entries[3] = {};
    AssignPushConstantRegisters(usage, 3, entries, 3, 0, 6);
    for (uint32_t j = 0; j < 4; ++j) {
        EXPECT_EQ(entries[2].components[j].reg, 6u);
        EXPECT_EQ(entries[2].components[j].channel, j);
    }
    EXPECT_EQ(entries[0].components[0].reg, 7u);
    EXPECT_EQ(entries[0].components[1].channel, 1u);
    EXPECT_EQ(entries[0].partial, 1);
    EXPECT_EQ(entries[0].components[2].assigned, 0);
    // The repeated x keeps its first assignment; it advanced the channel
    // and made vec4 2 partial.
    EXPECT_EQ(entries[2].components[0].reg, 6u);
    EXPECT_EQ(entries[2].partial, 1);
    EXPECT_EQ(entries[1].used, 0);
    // A vec4 index beyond the table is skipped.
    const uint8_t outside[] = {0xF0, 9};
    AssignPushConstantRegisters(outside, 1, entries, 3, 0, 6);

    // A component of another buffer before a default-block one: the pushed
    // component and the promoted one never share a register channel.
    const uint8_t mixed[] = {0x13, 5, 0x10, 0};
    PromotedConstantEntry promoted[1] = {};
    AssignPushConstantRegisters(mixed, 2, promoted, 1, 0, 6);
    PushedComponent pushed[2];
    uint32_t count = 0;
    ASSERT_TRUE(GatherPushedComponents(mixed, 2, 0, 6, pushed, 2, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(pushed[0].reg, 6u);
    EXPECT_EQ(pushed[0].channel, 0u);
    EXPECT_EQ(promoted[0].components[0].reg, 6u);
    EXPECT_EQ(promoted[0].components[0].channel, 1u);
}

TEST(PushConstantTest, PushedComponentsFollowEveryUsedComponent) {
    // Default-block vec4s advance the counters but are not pushed.
    const uint8_t usage[] = {0xF0, 0, 0x30, 1, 0x52, 4};
    PushedComponent pushed[8];
    uint32_t count = 0;
    ASSERT_TRUE(GatherPushedComponents(usage, 3, 0, 6, pushed, 8, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(pushed[0].reg, 7u);
    EXPECT_EQ(pushed[0].channel, 2u);
    EXPECT_EQ(pushed[0].slot, 2u);
    EXPECT_EQ(pushed[0].vec4, 4u);
    EXPECT_EQ(pushed[0].component, 0u);
    EXPECT_EQ(pushed[1].channel, 3u);
    EXPECT_EQ(pushed[1].component, 2u);
    // More components than fit refuse the variant.
    std::vector<uint8_t> many;
    for (int i = 0; i < 65; ++i) many.insert(many.end(), {0xF3, static_cast<uint8_t>(i)});
    std::vector<PushedComponent> room(kPushedComponentCapacity);
    EXPECT_FALSE(GatherPushedComponents(many.data(), 65, 0, 0, room.data(),
                                        kPushedComponentCapacity, &count));
    EXPECT_EQ(count, kPushedComponentCapacity);
    EXPECT_TRUE(GatherPushedComponents(many.data(), 64, 0, 0, room.data(), kPushedComponentCapacity,
                                       &count));
}

TEST(StageHwParametersTest, ScratchEncodingAndEntryCounts) {
    const struct {
        uint64_t bytes;
        uint32_t code;
    } scratch[] = {{0, 0},
                   {1023, 0},
                   {1024, 0},
                   {2048, 1},
                   {1u << 20, 10},
                   {3072, 2},
                   {uint64_t{1} << 40, 15}};
    for (const auto& s : scratch) EXPECT_EQ(ScratchSizeEncoding(s.bytes), s.code) << s.bytes;
    EXPECT_EQ(UrbEntryCount(64, 8, 32, 1000), 1000u);  // lowered to the maximum
    EXPECT_EQ(UrbEntryCount(10, 9, 0, 1000), 142u);    // above 8: not rounded
    EXPECT_EQ(UrbEntryCount(10, 8, 0, 1000), 160u);
    EXPECT_EQ(UrbEntryCount(10, 7, 0, 1000), 176u);   // 182 rounded down
    EXPECT_EQ(UrbEntryCount(1, 200, 64, 1000), 64u);  // raised to the minimum
}

TEST(StageHwParametersTest, VertexPacketAndEntries) {
    RefreshVertexTemplate();
    VertexHwValues v{};
    v.bindingTableEntries = 0x1AB;  // 8 bits
    v.samplerCount = 9;             // & 7
    v.singleDispatch = 3;
    v.scratchSize = 8192;
    v.readOffset = 5;
    v.readLength = 2;
    v.dispatchRegister = 3;
    v.hasCode = 1;
    v.maxThread = 0x85;
    v.outputRegisterCount = 9;
    uint32_t packet[6];
    BuildVertexPacket(v, packet);
    EXPECT_EQ(packet[0], 0x78100004u);
    EXPECT_EQ(packet[2], 0xABu << 18 | 1u << 27 | 1u << 31);
    EXPECT_EQ(packet[3], 3u);
    EXPECT_EQ(packet[4], 5u << 4 | 2u << 11 | 3u << 20);
    EXPECT_EQ(packet[5], 1u | 1u << 10 | 5u << 25);
    v.scratchSize = 512;
    BuildVertexPacket(v, packet);
    EXPECT_EQ(packet[3], 0u);
    // Nine outputs: n = 5, taken as 6; counts rounded down to multiples of 8.
    const uint32_t sizes[4] = {16, 20, 30, 7};
    uint32_t entries[4][2];
    BuildVertexEntries(v, sizes, 0, 10000, entries);
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(entries[c][0], 6u);
        EXPECT_EQ(entries[c][1], (sizes[c] * 128 / 6) & ~7u);
    }
    // No outputs: one row, no division by zero.
    v.outputRegisterCount = 0;
    BuildVertexEntries(v, sizes, 0, 10000, entries);
    EXPECT_EQ(entries[0][0], 1u);
    EXPECT_EQ(entries[0][1], 2048u);
}

TEST(StageHwParametersTest, TessellationAndGeometryWords) {
    const StageUrbLimits urb{{10, 20}, 0, 1000};
    static const uint8_t kCode[16] = {};
    TessControlCompiledKernel tc{};
    tc.samplerGroups = 2;
    tc.maxThreadIndex = 0x7F;
    tc.driverValueB = 4;  // instance count
    tc.code = const_cast<uint8_t*>(kCode);
    tc.codeSize = sizeof(kCode);
    tc.scratchSize = 4096;
    tc.driverFlag = 1;
    tc.driverByteC = 1;
    tc.driverValueA = 6;  // dispatch start register
    tc.inputReadLength = 0;
    tc.payloadStartRegister = 70;
    tc.flagACopy = 2;
    tc.outputEntryLength = 4;
    tc.outputCount = 5;  // entry size (4 + 10 + 2) / 2 = 8
    uint32_t w[7];
    uint32_t urbWords[8];
    SetupTessControlHwParameters(tc, urb, w, urbWords);
    EXPECT_EQ(w[0], 0x781B0005u);
    EXPECT_EQ(w[1], 0x7Fu | 2u << 27);
    EXPECT_EQ(w[2], 3u | 1u << 29 | 1u << 31);
    EXPECT_EQ(w[4], 2u);
    // The read offset is the payload start register's field, at most 63.
    EXPECT_EQ(w[5], 63u << 4 | 1u << 11 | 6u << 19 | 1u << 24 | 1u << 27);
    EXPECT_EQ(w[6], 0x40u);
    EXPECT_EQ(std::vector<uint32_t>(urbWords, urbWords + 8),
              (std::vector<uint32_t>{0, 0, 0, 0, 8, 160, 8, 320}));
    tc.inputReadLength = 64;
    tc.outputCount = 6;  // entry size 9: not rounded
    tc.payloadStartRegister = 1;  // pushed inputs, past the header and position pair
    SetupTessControlHwParameters(tc, urb, w, urbWords);
    EXPECT_EQ((w[5] >> 11) & 0x3F, 63u);
    EXPECT_EQ((w[5] >> 4) & 0x3F, 1u);
    EXPECT_EQ(urbWords[5], 142u);
    // Without code the enable bit stays clear.
    tc.code = nullptr;
    SetupTessControlHwParameters(tc, urb, w, urbWords);
    EXPECT_EQ(w[2] >> 31, 0u);

    TessEvalCompiledKernel te{};
    te.code = const_cast<uint8_t*>(kCode);
    te.codeSize = sizeof(kCode);
    te.driverFlag = 1;
    te.samplerGroups = 3;
    te.inputReadLength = 100;
    te.maxThreadIndex = 2;
    te.constantOne = 1;
    te.constantZero = 1;
    te.settings[0] = 2;
    te.settings[1] = 3;
    te.settings[2] = 1;
    te.outputEntryLength = 0;
    uint32_t tw[6], tess[4];
    SetupTessEvalHwParameters(te, urb, tw, tess, urbWords);
    EXPECT_EQ(tw[0], 0x781D0004u);
    EXPECT_EQ(tw[2], 3u << 27 | 1u << 31);
    EXPECT_EQ(tw[4], 63u << 11);
    EXPECT_EQ(tw[5], 7u | 1u << 10 | 2u << 25);
    EXPECT_EQ(tess[0], 0x781C0002u);
    EXPECT_EQ(tess[1], 1u | 2u << 4 | 1u << 8 | 2u << 12);
    EXPECT_EQ(tess[2], 0x427C0000u);
    EXPECT_EQ(tess[3], 0x42800000u);
    for (uint32_t word : urbWords) EXPECT_EQ(word, 0u);  // output entry size 0

    GeometryCompiledKernel g{};
    g.codePartB = const_cast<uint8_t*>(kCode);
    g.partBSize = sizeof(kCode);
    g.driverFlag = 1;
    g.samplerGroups = 1;
    g.bindingTableSize = 12;
    g.scratchSize = 2048;
    g.outputEntryLength = 3;  // rows of an output vertex: 6 slots
    g.inputReadLength = 1;
    g.driverFlagB = 1;
    g.payloadStartRegister = 2;  // the dispatch start register
    g.topologyCode = 5;          // triangle strips out
    g.maxThreadIndex = 9;
    g.modeBit = 1;
    g.driverWordC = 4;
    g.invocationCount = 2;
    g.driverWordD = 3;
    g.dispatchMode = 1;
    g.inputKindFlag = 1;
    g.driverByteB = 1;
    uint32_t gw[7];
    SetupGeometryHwParameters(g, gw);
    EXPECT_EQ(gw[0], 0x78110005u);
    EXPECT_EQ(gw[2], 12u << 18 | 1u << 27 | 1u << 31);
    EXPECT_EQ(gw[3], 1u);
    // Read offset 1: past the vertex header and position slots.
    EXPECT_EQ(gw[4], 5u | 1u << 4 | 1u << 10 | 1u << 11 | 2u << 17 | 5u << 23);
    // Dispatch mode 1 in bits 11-12; bit 4 the low bit of word D.
    EXPECT_EQ(gw[5],
              1u | 2u | 4u | 16u | 1u << 10 | 1u << 11 | 1u << 15 | 4u << 20 | 1u << 24 | 9u << 25);
    EXPECT_EQ(gw[6], 0u);
}

TEST(StageHwParametersTest, FragmentPackingAndOffsets) {
    const uint8_t a[1] = {1}, b[1] = {2}, c[1] = {3};
    const struct {
        uint32_t enabled[3];
        const uint8_t* slots[3];
    } cases[] = {
        {{1, 1, 1}, {a, c, b}},
        {{1, 1, 0}, {a, nullptr, b}},
        {{1, 0, 1}, {a, c, nullptr}},
        {{1, 0, 0}, {a, nullptr, nullptr}},
        {{0, 1, 1}, {nullptr, c, b}},
        {{0, 1, 0}, {b, nullptr, nullptr}},
        {{0, 0, 1}, {c, nullptr, nullptr}},
        {{0, 0, 0}, {nullptr, nullptr, nullptr}},
    };
    for (const auto& k : cases) {
        FragmentDispatchPrograms p{{a, b, c}, {10, 20, 30}, {1, 2, 3}, {}};
        std::memcpy(p.enabled, k.enabled, sizeof(p.enabled));
        PackFragmentDispatchKernels(&p);
        for (uint32_t s = 0; s < 3; ++s) {
            EXPECT_EQ(p.code[s], k.slots[s]) << k.enabled[0] << k.enabled[1] << k.enabled[2] << s;
            if (p.code[s] == nullptr) {
                EXPECT_EQ(p.size[s], 0u);
            }
        }
        EXPECT_EQ(std::memcmp(p.enabled, k.enabled, sizeof(p.enabled)), 0);
    }
    const uint32_t sizes[3] = {100, 10, 0};
    const bool present[3] = {true, true, false};
    uint32_t offsets[3];
    EXPECT_EQ(FragmentProgramOffsets(sizes, present, offsets), 192u);
    EXPECT_EQ(offsets[0], 0u);
    EXPECT_EQ(offsets[1], 128u);
    EXPECT_EQ(offsets[2], 0u);
}

TEST(StageHwParametersTest, ComputeScratchCap) {
    uint8_t flags = 0x80;
    EXPECT_EQ(ComputeScratchSize(1u << 20, 0, 2, &flags), uint64_t{70} << 20);
    EXPECT_EQ(flags, 0x83);
    EXPECT_EQ(ComputeScratchSize(400u << 10, 0, 0, &flags), uint64_t{198} * (400u << 10));
    EXPECT_EQ(flags, 0x81);
    EXPECT_EQ(ComputeScratchSize(1024, 0x40, 0, &flags), 2048u * 198);
    EXPECT_EQ(flags, 0x80);
    flags = 3;
    EXPECT_EQ(ComputeScratchSize(1u << 20, 0x80, 2, &flags), uint64_t{454} << 20);
    EXPECT_EQ(flags, 3);
    EXPECT_EQ(ComputeScratchSize(0, 0, 0, &flags), 0u);
    EXPECT_EQ(flags, 0);
}

TEST(StageKernelTablesTest, ConstantTablesAndRecordsOfAVariant) {
    Container k;
    DeclareRegisterType7(k.c, 4);
    DeclareTextureResource(k.c, 2, 1, 0);
    DeclareInput(k.c, 0, 0, 0xF);
    DeclareOutput(k.c, 0, kUsagePosition, 0, 0xF);
    VertexKernel kernel(k.c, 0, nullptr, 0);
    EXPECT_EQ(kernel.firstPushRegister, 6u);
    // (slot 0, xyzw, vec4 1), (slot 2, x, vec4 3), (slot 0, y, vec4 0).
    const uint16_t usage[] = {0xF0 | 1 << 8, 0x12 | 3 << 8, 0x20 | 0 << 8};
    CompiledKernelHeader header;
    header.slotMap = const_cast<uint16_t*>(usage);
    header.slotMapCount = 3;
    header.slotRegisterMask = 0b101;
    header.subroutineStorage = 16;
    header.declaredInputs = 1;
    StageKernelEnvironment env;
    env.systemThread = 1;
    kernel.DeriveTables(env, &header, true, true);
    EXPECT_EQ(kernel.valid, 1);
    EXPECT_EQ(kernel.outputMask, 1u);
    EXPECT_EQ(kernel.usesOtherConstantBuffers, 1);
    EXPECT_EQ(kernel.usedConstantBufferMask, 0b101u);
    ASSERT_EQ(kernel.promotedVec4Count, 2u);
    EXPECT_EQ(kernel.promotedConstants[1].components[3].reg, 6u);
    EXPECT_EQ(kernel.promotedConstants[0].components[1].reg, 7u);
    EXPECT_EQ(kernel.promotedConstants[0].components[1].channel, 1u);
    ASSERT_EQ(kernel.pushedComponentCount, 1u);
    EXPECT_EQ(kernel.pushedComponents[0].reg, 7u);
    EXPECT_EQ(kernel.pushedComponents[0].channel, 0u);
    EXPECT_EQ(kernel.pushedComponents[0].slot, 2u);
    const StageInterfaceRecord& in = *kernel.inputInterface;
    EXPECT_EQ(in.entryCount, 1u);
    EXPECT_EQ(in.constantBufferMask & 0x8000u, 0x8000u);  // the subroutine table
    EXPECT_EQ(in.headerSize, 3u + 16);
    EXPECT_EQ(in.headerSizeAlt, 76u);
    EXPECT_EQ(kernel.outputInterface->hasPosition, 1);

    // Promotion off: no tables, the used slots still accumulate.
    env.cb2cr = 0;
    env.systemThread = 0;
    header.slotMap[0] = 0xF4 | 1 << 8;
    header.slotRegisterMask = 0b10001;
    kernel.DeriveTables(env, &header, true, true);
    EXPECT_EQ(kernel.promotedVec4Count, 0u);
    EXPECT_EQ(kernel.promotedConstants, nullptr);
    EXPECT_EQ(kernel.pushedComponentCount, 0u);
    EXPECT_EQ(kernel.usedConstantBufferMask, 0b10101u);
    EXPECT_EQ(kernel.inputInterface->headerSizeAlt, 19u);
    // Only the default block read: no other buffers; geometry keeps the flag.
    header.slotRegisterMask = 0b1;
    kernel.DeriveTables(env, &header, true, true);
    EXPECT_EQ(kernel.usesOtherConstantBuffers, 0);
    kernel.usesOtherConstantBuffers = 1;
    kernel.DeriveTables(env, &header, false, true);
    EXPECT_EQ(kernel.usesOtherConstantBuffers, 1);

    // More components of other buffers than the pushed table holds: the
    // variant is refused and the log says why.
    std::vector<uint16_t> many;
    for (uint16_t i = 0; i < 65; ++i) many.push_back(static_cast<uint16_t>(0xF3 | i << 8));
    header.slotMap = many.data();
    header.slotMapCount = 65;
    header.slotRegisterMask = 0b1000;
    std::vector<std::string> log;
    env.cb2cr = 1;
    env.logMessage = [](void* user, const char* text) {
        static_cast<std::vector<std::string>*>(user)->push_back(text);
    };
    env.logUser = &log;
    kernel.DeriveTables(env, &header, true, true);
    EXPECT_EQ(kernel.valid, 0);
    EXPECT_EQ(kernel.pushedComponentCount, kPushedComponentCapacity);
    EXPECT_EQ(log.size(), 1u);

    Container none;
    VertexKernel plain(none.c, -1, nullptr, 0);
    EXPECT_EQ(plain.firstPushRegister, 0u);
    header.slotRegisterMask = 0;
    plain.DeriveTables(env, &header, true, true);
    EXPECT_EQ(plain.usesOtherConstantBuffers, 0);
}

// The tables a vertex variant's selection derives: the same variant
// selected again keeps them, another variant or other settings derive them
// anew. Each state is compared with a kernel that derived that variant
// alone.
struct DerivedTables {
    uint32_t outputMask;
    uint8_t usesOtherConstantBuffers;
    uint32_t promotedVec4Count, pushedComponentCount, inputEntries, inputBufferMask;
    uint32_t headerSize, headerSizeAlt;

    static DerivedTables Of(const ShaderStageKernel& k) {
        const StageInterfaceRecord& in = *k.inputInterface;
        return {
            k.outputMask,  k.usesOtherConstantBuffers, k.promotedVec4Count, k.pushedComponentCount,
            in.entryCount, in.constantBufferMask,      in.headerSize,       in.headerSizeAlt};
    }
    bool operator==(const DerivedTables& o) const {
        const auto fields = [](const DerivedTables& t) {
            return std::tie(t.outputMask, t.usesOtherConstantBuffers, t.promotedVec4Count,
                            t.pushedComponentCount, t.inputEntries, t.inputBufferMask, t.headerSize,
                            t.headerSizeAlt);
        };
        return fields(*this) == fields(o);
    }
};

TEST(StageKernelTablesTest, AVariantSelectedAgainKeepsItsOwnTables) {
    Container k;
    DeclareRegisterType7(k.c, 4);
    DeclareInput(k.c, 0, 0, 0xF);
    DeclareInput(k.c, 1, 0, 0xF);
    DeclareOutput(k.c, 0, kUsagePosition, 0, 0xF);
    // A reads input 0 and promotes slot 0's vec4 1; B reads both inputs,
    // pushes slot 2's x of vec4 3 and has a subroutine table.
    uint16_t usageA[] = {0xF0 | 1 << 8};
    uint16_t usageB[] = {0x12 | 3 << 8};
    VertexCompiledKernel a, b;
    a.header.slotMap = usageA;
    a.header.slotMapCount = 1;
    a.header.slotRegisterMask = 0b1;
    a.header.declaredInputs = 0b1;
    b.header.slotMap = usageB;
    b.header.slotMapCount = 1;
    b.header.slotRegisterMask = 0b100;
    b.header.declaredInputs = 0b11;
    b.header.subroutineStorage = 16;
    VertexVariantResult resultA{}, resultB{};
    resultA.kernel = reinterpret_cast<CompiledKernel*>(&a);
    resultB.kernel = reinterpret_cast<CompiledKernel*>(&b);

    // The kernel under test selects through `order`; `fresh` derives the
    // last selection alone.
    const auto derive = [&](VertexKernel& kernel, VertexVariantResult* result,
                            const StageKernelEnvironment& env) {
        VertexVariantKey key{};
        key.head = result == &resultA ? 1 : 2;
        auto node = kernel.variantMap.try_emplace(key).first;
        node->second.result = result;
        kernel.currentVariant = node;
        kernel.currentCompiled = result;
        VertexTraits::Derive(kernel, env, node->second);
    };
    const auto release = [](VertexKernel& kernel) {
        kernel.variantMap.clear();
        kernel.currentVariant = kernel.firstVariant = kernel.variantMap.end();
        kernel.currentCompiled = nullptr;
    };
    StageKernelEnvironment promoting, plain;
    plain.cb2cr = 0;
    plain.systemThread = 1;
    const struct {
        const char* name;
        std::vector<std::pair<VertexVariantResult*, const StageKernelEnvironment*>> order;
    } cases[] = {
        {"A", {{&resultA, &promoting}}},
        {"A, A", {{&resultA, &promoting}, {&resultA, &promoting}}},
        {"A, B", {{&resultA, &promoting}, {&resultB, &promoting}}},
        {"A, B, A", {{&resultA, &promoting}, {&resultB, &promoting}, {&resultA, &promoting}}},
        {"B, A, A", {{&resultB, &promoting}, {&resultA, &promoting}, {&resultA, &promoting}}},
        {"A, then A with other settings", {{&resultA, &promoting}, {&resultA, &plain}}},
        {"A with other settings, then A", {{&resultA, &plain}, {&resultA, &promoting}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VertexKernel kernel(k.c, 0, nullptr, 0);
        for (const auto& [result, env] : c.order) derive(kernel, result, *env);
        VertexKernel fresh(k.c, 0, nullptr, 0);
        derive(fresh, c.order.back().first, *c.order.back().second);
        EXPECT_TRUE(DerivedTables::Of(kernel) == DerivedTables::Of(fresh));
        release(kernel);
        release(fresh);
    }
    // The two variants' tables differ, so a kept table of the other one
    // shows.
    VertexKernel onlyA(k.c, 0, nullptr, 0), onlyB(k.c, 0, nullptr, 0);
    derive(onlyA, &resultA, promoting);
    derive(onlyB, &resultB, promoting);
    EXPECT_FALSE(DerivedTables::Of(onlyA) == DerivedTables::Of(onlyB));
    EXPECT_NE(onlyA.inputInterface->entryCount, onlyB.inputInterface->entryCount);
    release(onlyA);
    release(onlyB);
}

}  // namespace
