// Kind-8 encoding in vector mode, checked field by field and on the EU
// interpreter, and the arc-cosine and arc-tangent sequences against a
// float32 model of their steps and against the host functions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "compiler/ir/ir_kind8.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind8_encode_test {

namespace {

constexpr uint32_t kSrc[3] = {10, 12, 14};
constexpr uint32_t kDst = 40;
constexpr uint32_t kScratch = 50;

Kind8Instruction* Make(KindKit& k, uint32_t opcode, uint8_t width = 8, uint8_t predicated = 0) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind8Instruction(&k.arena.arena, opcode, width, 1, predicated, &i, k.platform),
              kStatusOk)
        << opcode;
    auto* instruction = static_cast<Kind8Instruction*>(k.Hold(i));
    if (instruction == nullptr) return nullptr;
    for (uint32_t s = 0; s < instruction->sourceCount && s < 3; ++s) {
        SetRegister(instruction->Source(s), kSrc[s]);
        instruction->Source(s).channel = kIdentitySwizzle;
        if (instruction->Source(s).registerCount == 0) instruction->Source(s).registerCount = 1;
    }
    SetRegister(instruction->Destination(0), kDst);
    instruction->Destination(0).channel = kFullWriteMask;
    if (instruction->destinationCount > 1) SetRegister(instruction->Destination(1), kScratch);
    return instruction;
}

float Fl(uint32_t b) {
    return Float(b);
}

TEST(Kind8Encoding, VectorOperationsMatchHostArithmetic) {
    struct Case {
        uint32_t opcode;
        std::function<uint32_t(uint32_t, uint32_t)> host;
    };
    const Case cases[] = {
        {165, [](uint32_t a, uint32_t b) { return Bits(Fl(a) + Fl(b)); }},
        {166, [](uint32_t a, uint32_t b) { return Bits(Fl(a) * Fl(b)); }},
        {159, [](uint32_t a, uint32_t b) { return a & b; }},
        {168, [](uint32_t a, uint32_t b) { return a + b; }},
        {132, [](uint32_t a, uint32_t) { return a; }},
        {121, [](uint32_t a, uint32_t) { return Bits(float(int32_t(a))); }},
        {138, [](uint32_t a, uint32_t) { return Bits(1.0f / Fl(a)); }},
    };
    for (uint32_t family : {9u, 12u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " family " << family);
            KindKit k(family);
            Kind8Instruction* i = Make(k, c.opcode);
            ASSERT_EQ(k.Encode(i), kStatusOk);
            EuInterpreter eu(static_cast<int32_t>(family));
            uint32_t a[8], b[8];
            for (uint32_t ch = 0; ch < 8; ++ch) {
                a[ch] = c.opcode == 121 || c.opcode == 168 || c.opcode == 159 ? 1000 * ch + 7
                                                                              : Bits(0.5f + ch);
                b[ch] = c.opcode == 159 || c.opcode == 168 ? 0x0F0F + ch : Bits(2.0f - 0.25f * ch);
                eu.Write<uint32_t>(kSrc[0], ch, a[ch]);
                eu.Write<uint32_t>(kSrc[1], ch, b[ch]);
            }
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t ch = 0; ch < 8; ++ch)
                EXPECT_EQ(eu.Read<uint32_t>(kDst, ch), c.host(a[ch], b[ch])) << "channel " << ch;
        }
    }
}

// A partial write whose tied source is another register: the written
// channels take the result and the others the tied source's values, in both
// instances of the register; the written channels are not overwritten.
TEST(Kind8Encoding, PartialWriteKeepsTheTiedChannelsOfBothInstances) {
    constexpr uint32_t kTied = 20;
    struct Case {
        const char* name;
        uint32_t opcode;
        uint8_t mask;
        bool immediate;  // source 1 (or the only source) is the immediate 5
    };
    const Case cases[] = {
        {"mov.w #5", 118, 0x8, true},
        {"add.x r10 + #5", 168, 0x1, true},
        {"add.yz r10 + r12", 168, 0x6, false},
    };
    for (uint32_t family : {9u, 10u, 12u})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", family " << family);
            KindKit k(family);
            Kind8Instruction* i = Make(k, c.opcode);
            ASSERT_NE(i, nullptr);
            const uint32_t last = i->sourceCount - 1;
            if (c.immediate) {
                i->Source(last).value = 5;
                i->Source(last).flags = kOperandImmediate;
                i->Source(last).registerCount = 0;
            }
            i->Destination(0).channel = c.mask;
            i->InsertTiedRegularSource(1);
            IROperand& tied = i->Source(i->FirstTiedSource());
            tied.value = kTied;
            tied.channel = static_cast<uint8_t>(~c.mask & 0xF);
            ASSERT_EQ(k.Encode(i), kStatusOk);
            EuInterpreter eu(static_cast<int32_t>(family));
            for (uint32_t e = 0; e < 8; ++e) {
                eu.Write<uint32_t>(kSrc[0], e, 10 * e);
                eu.Write<uint32_t>(kSrc[1], e, 1000 + e);
                eu.Write<uint32_t>(kTied, e, 0x100 + e);
                eu.Write<uint32_t>(kDst, e, 0xDEAD);
            }
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t e = 0; e < 8; ++e) {
                const uint32_t operand = c.opcode == 118 ? 0 : 10 * e;
                const uint32_t result = operand + (c.immediate ? 5 : 1000 + e);
                const bool written = ((c.mask >> (e % 4)) & 1) != 0;
                EXPECT_EQ(eu.Read<uint32_t>(kDst, e), written ? result : 0x100 + e)
                    << "element " << e;
            }
        }
}

// A predicated move whose tied source is another register: the old value
// is brought in first on every channel, so the channels the predicate
// leaves hold the tied source's values (the four-wide form covers the first
// half only).
TEST(Kind8Encoding, PredicatedMoveBringsTheOldValueFirst) {
    constexpr uint32_t kTied = 20;
    for (uint32_t family : {9u, 10u, 12u})
        for (uint8_t width : {8, 4}) {
            SCOPED_TRACE(testing::Message() << "family " << family << ", width " << +width);
            KindKit k(family);
            Kind8Instruction* move = Make(k, 132, width, 1);
            ASSERT_NE(move, nullptr);
            move->ExtraSource(0).value = 0;  // f0.0, a flag bit per channel
            move->ExtraSource(0).channel = kIdentitySwizzle;
            move->AddPreservedDestinationSources();
            ASSERT_EQ(move->tiedSourceCount, 1);
            SetRegister(move->Source(move->FirstTiedSource()), kTied);
            ASSERT_EQ(k.Encode(move), kStatusOk);
            EuInterpreter eu(static_cast<int32_t>(family));
            for (uint32_t e = 0; e < 8; ++e) {
                eu.Write<uint32_t>(kSrc[0], e, 100 + e);
                eu.Write<uint32_t>(kTied, e, 200 + e);
                eu.Write<uint32_t>(kDst, e, 0xDEAD);
            }
            eu.state().flags[0] = 0x0A;
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t e = 0; e < width; ++e) {
                const bool on = ((0x0A >> e) & 1) != 0;
                EXPECT_EQ(eu.Read<uint32_t>(kDst, e), on ? 100 + e : 200 + e) << "element " << e;
            }
        }
}

// A select, and any predicated instruction, moves its tied source's kept
// channels into the destination before it reads its sources, so no source
// may share the destination's registers; an unpredicated operation moves
// them after it and leaves the allocator free to share them.
TEST(Kind8Encoding, KeptChannelsMovedFirstKeepTheSourcesOffTheDestination) {
    struct Case {
        const char* name;
        uint32_t opcode;
        uint8_t predicated;
        bool tied;
        bool overlap;
    };
    const Case cases[] = {
        {"select with a kept channel", 186, 0, true, true},
        {"float select with a kept channel", 183, 0, true, true},
        {"predicated add with a kept channel", 168, 1, true, true},
        {"add with a kept channel", 168, 0, true, false},
        {"select of every channel", 186, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KindKit k(12);
        Kind8Instruction* i = Make(k, c.opcode, 8, c.predicated);
        ASSERT_NE(i, nullptr);
        if (c.tied) {
            i->Destination(0).channel = 0xD;  // x, z and w; y kept
            i->AddPreservedDestinationSources();
            ASSERT_EQ(i->tiedSourceCount, 1);
        }
        EXPECT_EQ(i->HasSourceDestinationOverlap(), c.overlap);
    }
}

TEST(Kind8Encoding, Fields) {
    // A predicated add whose flag selects y in all channels: predicate control 3.
    KindKit k(12);
    Kind8Instruction* add = Make(k, 165, 8, 1);
    add->ExtraSource(0).value = 0;
    add->ExtraSource(0).channel = 0x55;
    ASSERT_EQ(k.Encode(add), kStatusOk);
    EXPECT_EQ(GetBits(k.At(k.InstructionCount() - 1), 19, 16), 3u);
    // An unsigned byte to float conversion reads every fourth byte (a
    // <32;8,4> region at SIMD16) and one byte at SIMD1.
    for (uint8_t width : {16, 1}) {
        KindKit c(12);
        Kind8Instruction* conversion = Make(c, 125, width);
        ASSERT_EQ(c.Encode(conversion), kStatusOk);
        EuInterpreter eu(12);
        for (uint32_t byte = 0; byte < 64; ++byte) eu.Write<uint8_t>(kSrc[0], byte, uint8_t(byte));
        ASSERT_TRUE(c.Run(&eu));
        for (uint32_t ch = 0; ch < width; ++ch)
            EXPECT_EQ(eu.Read<float>(kDst + ch / 8, ch % 8), float(4 * ch)) << int(width);
    }
    // A saturating immediate move is typed F.
    KindKit s(12);
    Kind8Instruction* load = Make(s, 118);
    load->SetSourceImmediate(0, Bits(2.0f), nullptr);
    load->Destination(0).subRegister |= kOperandSaturate;
    ASSERT_EQ(s.Encode(load), kStatusOk);
    NativeInstructionReader* r = s.builder.emitter->Reader();
    r->instruction = s.At(0);
    r->DecodeOpcode();
    EXPECT_EQ(r->GetDestinationType(), uint32_t{kTypeF});
    EXPECT_EQ(r->GetSourceType(0), uint32_t{kTypeF});
    // A multiply with high and low words whose low word is unwritten: MUL, MACH.
    KindKit m(12);
    Kind8Instruction* wide = Make(m, 173);
    SetRegister(wide->Destination(1), 45);
    wide->Destination(1).channel = 0;
    ASSERT_EQ(m.Encode(wide), kStatusOk);
    ASSERT_EQ(m.InstructionCount(), 2u);
    EXPECT_EQ(m.OpcodeAt(0), kOpMultiply);
    EXPECT_EQ(m.OpcodeAt(1), kOpMultiplyHigh);
    // The scalar byte move is for one channel only.
    KindKit b(12);
    EXPECT_EQ(b.Encode(Make(b, 213, 8)), kStatusFailed);
    EXPECT_EQ(b.InstructionCount(), 0u);
}

// ---- Arc cosine and arc tangent ----

float Mac(float acc, float a, float b) {
    return static_cast<float>(double(acc) + double(a) * double(b));
}

float AcosModel(float x) {
    const float c1 = Fl(0x3F7FFFDE), c2 = Fl(0x3E27D82F), c3 = Fl(0x3D433119), c4 = Fl(0xBBB4C349),
                c5 = Fl(0x3C7761A7), c6 = Fl(0xB6F2E8FA), c7 = Fl(0x400004C7), pi = Fl(0x40490FDA);
    const bool sign = x <= 0.0f;
    const float ax = std::fabs(x);
    float d;
    if (ax < c1) {
        const float t7 = -ax + 1.0f;
        const float t0 = t7 * t7;
        const float t1a = Mac(c2, t7, c3);
        const float t2 = t0 * t0;
        const float t3 = Mac(c4, t7, c5);
        float acc = Mac(c6, t7, c7);
        acc = Mac(acc, t1a, t0);
        const float t1 = Mac(acc, t3, t2);
        float t5 = t7 * 2.0f;
        t5 = std::sqrt(t5);
        t5 = 1.0f / t5;
        d = t1 * t5;
    } else {
        d = 0.0f;
    }
    if (sign) d = -d + pi;
    return d;
}

float AtanModel(float x) {
    const float a1 = Fl(0x3B0495A6), a2 = Fl(0xB8FE9126), a3 = Fl(0x3F8F8FEF), a4 = Fl(0x3ECAB1F7),
                a5 = Fl(0x3E3AF35E), a6 = Fl(0xBC745BF2), a7 = Fl(0x3F230D0F), a8 = Fl(0x3F230DD8),
                a9 = Fl(0x3F49BA2C), a10 = Fl(0x283424DC), a11 = Fl(0x3E3E2718),
                halfPi = Fl(0x3FC90FDB);
    float t6 = std::fabs(x);
    const bool inverted = t6 > 1.0f;
    if (inverted) t6 = 1.0f / t6;
    const float t0 = t6 * t6;
    float t1 = Mac(a1, t6, a2);
    float t3 = Mac(a3, t6, a4);
    const float t2 = t0 * t0;
    float acc = Mac(a5, t6, a6);
    t1 = Mac(acc, t1, t0);
    acc = Mac(1.0f, t6, a7);
    acc = Mac(acc, t3, t0);
    float t5 = Mac(acc, t1, t2);
    t5 = 1.0f / t5;
    t1 = Mac(a8, t6, a9);
    acc = Mac(a10, t6, 1.0f);
    acc = Mac(acc, t1, t0);
    t3 = Mac(acc, t2, a11);
    float d = t3 * t5;
    t6 = -d + halfPi;
    if (inverted) d = t6;
    if (x <= 0.0f) d = -d;
    return d;
}

// Runs the sequence for eight inputs at a time; returns the results.
std::vector<float> RunArc(uint32_t opcode, uint32_t family, const std::vector<float>& inputs,
                          uint32_t* flags = nullptr) {
    std::vector<float> results;
    for (size_t base = 0; base < inputs.size(); base += 8) {
        KindKit k(family);
        Kind8Instruction* arc = Make(k, opcode);
        arc->ExtraDestination(0).value = 0;
        EXPECT_EQ(k.Encode(arc), kStatusOk);
        EuInterpreter eu(static_cast<int32_t>(family));
        for (uint32_t ch = 0; ch < 8; ++ch)
            eu.Write<float>(kSrc[0], ch, base + ch < inputs.size() ? inputs[base + ch] : 0.0f);
        if (!k.Run(&eu)) return results;
        for (uint32_t ch = 0; ch < 8 && base + ch < inputs.size(); ++ch)
            results.push_back(eu.Read<float>(kDst, ch));
        if (flags != nullptr && base == 0) *flags = eu.state().flags[0] & 0xFF;
    }
    return results;
}

std::vector<float> Grid(float low, float high, uint32_t steps) {
    std::vector<float> v;
    for (uint32_t i = 0; i <= steps; ++i) v.push_back(low + (high - low) * float(i) / float(steps));
    return v;
}

// The family opcodes (minimum and maximum, three-source forms, shifts, bit
// fields, half-float conversions, carries) on families 9 and 10 against the
// host; the later families take the same class.
TEST(Kind8Family, FamilyOpcodesMatchHostArithmetic) {
    using Host = std::function<uint32_t(uint32_t, uint32_t, uint32_t, uint32_t)>;
    struct Case {
        uint32_t opcode;
        Host host;
        bool floats;  // sources are floats
    };
    auto sext = [](uint32_t v, uint32_t w) { return uint32_t(int32_t(v << (32 - w)) >> (32 - w)); };
    const Case cases[] = {
        {187,
         [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return Bits(std::max(Fl(a), Fl(b))); },
         true},
        {190,
         [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return Bits(std::min(Fl(a), Fl(b))); },
         true},
        {188,
         [](uint32_t a, uint32_t b, uint32_t, uint32_t) {
             return uint32_t(std::max(int32_t(a), int32_t(b)));
         },
         false},
        {192, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return std::min(a, b); }, false},
        {180,
         [](uint32_t a, uint32_t b, uint32_t c, uint32_t) { return Bits(Fl(a) * Fl(b) + Fl(c)); },
         true},
        {206,
         [](uint32_t a, uint32_t b, uint32_t c, uint32_t) {
             return Bits(Fl(a) * Fl(b) + (1.0f - Fl(a)) * Fl(c));
         },
         true},
        {236, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return a << (b & 31); }, false},
        {237,
         [](uint32_t a, uint32_t b, uint32_t, uint32_t) {
             return uint32_t(int32_t(a) >> (b & 31));
         },
         false},
        {238,
         [](uint32_t a, uint32_t b, uint32_t c, uint32_t) {
             return (c >> (b & 31)) & ((1u << (a & 31)) - 1);
         },
         false},
        {239,
         [&](uint32_t a, uint32_t b, uint32_t c, uint32_t) {
             return sext((c >> (b & 31)) & ((1u << (a & 31)) - 1), a & 31);
         },
         false},
        {242,
         [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
             const uint32_t mask = ((1u << (a & 31)) - 1) << (b & 31);
             return (mask & (c << (b & 31))) | (~mask & d);
         },
         false},
        {243, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return a + b; }, false},
        {244, [](uint32_t a, uint32_t b, uint32_t, uint32_t) { return a - b; }, false},
    };
    for (uint32_t family : {9u, 10u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " family " << family);
            KindKit k(family);
            Kind8Instruction* i = Make(k, c.opcode);
            if (c.opcode == 242) {
                SetRegister(i->Source(3), kSrc[2] + 6);
                i->Source(3).channel = kIdentitySwizzle;
            }
            if (c.opcode == 243 || c.opcode == 244) i->Destination(1).channel = kFullWriteMask;
            ASSERT_EQ(k.Encode(i), kStatusOk);
            EuInterpreter eu(static_cast<int32_t>(family));
            uint32_t v[4][8];
            for (uint32_t ch = 0; ch < 8; ++ch) {
                if (c.floats) {
                    v[0][ch] = Bits(0.25f * ch - 0.5f);
                    v[1][ch] = Bits(2.0f - 0.75f * ch);
                    v[2][ch] = Bits(3.0f + ch);
                } else if (c.opcode >= 238 && c.opcode <= 242) {
                    v[0][ch] = 1 + 2 * ch;  // width
                    v[1][ch] = 2 * ch;      // offset
                    v[2][ch] = 0x9E3779B9u * (ch + 1);
                } else {
                    v[0][ch] = 0xFFFFFFF0u + 5 * ch;
                    v[1][ch] = ch % 2 == 0 ? 0x20u + ch : 0xFFFFFFFFu - ch;
                    v[2][ch] = 0;
                }
                v[3][ch] = 0x13572468u ^ (ch << 20);
                for (uint32_t s = 0; s < 3; ++s) eu.Write<uint32_t>(kSrc[s], ch, v[s][ch]);
                eu.Write<uint32_t>(kSrc[2] + 6, ch, v[3][ch]);
            }
            if (c.opcode == 236 || c.opcode == 237)
                for (uint32_t ch = 0; ch < 8; ++ch)
                    eu.Write<uint32_t>(kSrc[1], ch, v[1][ch] = ch * 3);
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t ch = 0; ch < 8; ++ch) {
                const uint32_t expected = c.host(v[0][ch], v[1][ch], v[2][ch], v[3][ch]);
                if (c.floats)
                    EXPECT_FLOAT_EQ(eu.Read<float>(kDst, ch), Fl(expected)) << ch;
                else
                    EXPECT_EQ(eu.Read<uint32_t>(kDst, ch), expected) << ch;
                // The carry or borrow lands in destination 1.
                if (c.opcode == 243) {
                    EXPECT_EQ(eu.Read<uint32_t>(kScratch, ch),
                              uint32_t((uint64_t{v[0][ch]} + v[1][ch]) >> 32))
                        << ch;
                }
                if (c.opcode == 244) {
                    EXPECT_EQ(eu.Read<uint32_t>(kScratch, ch), v[0][ch] < v[1][ch] ? 1u : 0u) << ch;
                }
            }
        }
    }
}

TEST(Kind8Family, HalfFloatConversionsRoundTrip) {
    const float values[8] = {1.0f, -2.0f, 0.5f, 65504.0f, 0.0f, -0.25f, 3.0f, 1024.0f};
    KindKit k(10);
    ASSERT_EQ(k.Encode(Make(k, 231)), kStatusOk);
    Kind8Instruction* back = Make(k, 232);
    SetRegister(back->Source(0), kDst);
    SetRegister(back->Destination(0), kDst + 1);
    ASSERT_EQ(k.Encode(back), kStatusOk);
    EuInterpreter eu(10);
    for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<float>(kSrc[0], ch, values[ch]);
    ASSERT_TRUE(k.Run(&eu));
    EXPECT_EQ(eu.Read<uint32_t>(kDst, 0) & 0xFFFF, 0x3C00u);
    EXPECT_EQ(eu.Read<uint32_t>(kDst, 1) & 0xFFFF, 0xC000u);
    for (uint32_t ch = 0; ch < 8; ++ch) EXPECT_EQ(eu.Read<float>(kDst + 1, ch), values[ch]) << ch;
}

TEST(Kind8Family, FieldsOfTheFamilyForms) {
    // The multiply-add's addend is native source 0; a replicated value
    // operand is replicated with its component folded into the element.
    KindKit k(10);
    Kind8Instruction* mad = Make(k, 180);
    mad->Source(1).flags |= kOperandReplicated;
    mad->Source(1).channel = 0xAA;  // z z z z
    ASSERT_EQ(k.Encode(mad), kStatusOk);
    NativeInstructionReader* r = k.builder.emitter->Reader();
    std::vector<uint8_t> code = k.Code();
    r->instruction = code.data();
    r->DecodeOpcode();
    EXPECT_EQ(r->GetThreeSourceRegister(0), kSrc[2]);
    EXPECT_EQ(r->GetThreeSourceRegister(1), kSrc[0]);
    EXPECT_EQ(r->GetThreeSourceRegister(2), kSrc[1]);
    EXPECT_EQ(r->GetThreeSourceReplicate(2), 1u);
    EXPECT_EQ(r->GetThreeSourceReplicate(1), 0u);
    // A predicated select whose predicate reads z in all channels: control 4.
    KindKit s(9);
    Kind8Instruction* select = Make(s, 191, 8, 1);
    select->ExtraSource(0).value = 0;
    select->ExtraSource(0).channel = 0xAA;
    ASSERT_EQ(s.Encode(select), kStatusOk);
    EXPECT_EQ(GetBits(s.At(s.InstructionCount() - 1), 19, 16), 4u);
    // A bit-field insert with an immediate offset keeps it in its first part.
    KindKit b(9);
    Kind8Instruction* insert = Make(b, 242);
    insert->Source(1).flags = kOperandImmediate;
    insert->Source(1).value = 5;
    ASSERT_EQ(b.Encode(insert), kStatusOk);
    ASSERT_EQ(b.InstructionCount(), 2u);
    code = b.Code();
    r = b.builder.emitter->Reader();
    r->instruction = code.data();
    r->DecodeOpcode();
    EXPECT_EQ(r->Opcode(), uint32_t{kOpBitFieldInsert1});
    EXPECT_EQ(r->GetSourceRegisterFile(1), kFileImmediate);
    EXPECT_EQ(r->GetImmediate(), 5u);
    // Answers of the family class.
    EXPECT_TRUE(insert->HasSourceDestinationOverlap());
    EXPECT_FALSE(insert->IsNonCopyInstruction());
    EXPECT_TRUE(Make(b, 243)->IsFixedRegisterDestination(2));
    EXPECT_FALSE(Make(b, 243)->IsFixedRegisterDestination(1));
    EXPECT_TRUE(Make(b, 134)->IsNonCopyInstruction());
}

TEST(Kind8ArcSequences, ArcCosineFollowsItsModelAndStaysNearTheHostFunction) {
    for (uint32_t family : {9u, 12u}) {
        std::vector<float> xs = Grid(-1.0f, 1.0f, 255);
        for (float x : {1.0f, -1.0f, 0.0f, 0.99999f, -0.99999f}) xs.push_back(x);
        const std::vector<float> got = RunArc(139, family, xs);
        ASSERT_EQ(got.size(), xs.size());
        float worst = 0, worstInner = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            const float model = AcosModel(xs[i]);
            EXPECT_NEAR(got[i], model, 1e-6f * std::fabs(model) + 1e-7f) << xs[i];
            const float error = std::fabs(got[i] - std::acos(xs[i]));
            worst = std::max(worst, error);
            if (std::fabs(xs[i]) <= 0.9f) worstInner = std::max(worstInner, error);
        }
        EXPECT_LE(worst, 3.6e-3f);
        EXPECT_LE(worstInner, 1e-4f);
        // acos(1) is 0, acos(-1) is pi; acos(0) is about pi/2.
        const std::vector<float> edges = RunArc(139, family, {1.0f, -1.0f, 0.0f});
        EXPECT_EQ(edges[0], 0.0f);
        EXPECT_EQ(edges[1], Fl(0x40490FDA));
        EXPECT_NEAR(edges[2], 1.5707964f, 1e-5f);
    }
}

TEST(Kind8ArcSequences, ArcTangentFollowsItsModelAndStaysNearTheHostFunction) {
    for (uint32_t family : {9u, 12u}) {
        std::vector<float> xs = Grid(-8.0f, 8.0f, 511);
        for (float x : {0.0f, 2.0f, 0.5f, -1.0f, 1.0f, 100.0f}) xs.push_back(x);
        const std::vector<float> got = RunArc(140, family, xs);
        ASSERT_EQ(got.size(), xs.size());
        float worst = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            const float model = AtanModel(xs[i]);
            EXPECT_NEAR(got[i], model, 1e-6f * std::fabs(model) + 1e-7f) << xs[i];
            worst = std::max(worst, std::fabs(got[i] - std::atan(xs[i])));
        }
        EXPECT_LE(worst, 2.5e-6f);
        // atan(0) is about -1e-14 after the sign step; atan(2) takes the
        // reciprocal branch.
        uint32_t flags = 0;
        const std::vector<float> edges = RunArc(140, family, {0.0f, 2.0f, 0.5f, -3.0f}, &flags);
        EXPECT_LT(edges[0], 0.0f);
        EXPECT_GT(edges[0], -1e-13f);
        EXPECT_NEAR(edges[1], 1.5707964f - edges[2], 2e-6f);
        EXPECT_NEAR(edges[3], std::atan(-3.0f), 2e-6f);
        // The flag holds x <= 0 after the sequence (the last compare).
        EXPECT_EQ(flags & 0xF, 0x9u);
    }
}

}  // namespace

}  // namespace ir_kind8_encode_test
