// Double-precision kind-16 and kind-17 instructions: operand layouts, the
// two-pass encodings read back, and the arithmetic, selects, conversions and
// compares run on the EU interpreter on families 9 (8-channel passes) and 10
// (4-channel passes).
#include "compiler/ir/ir_kind16_double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "compiler/ilopt/compare_kinds.h"
#include "compiler/ir/bit_set.h"
#include "compiler/ir/ir_double_pack.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind16_double_test {

namespace {

constexpr uint32_t kSrc[3] = {10, 12, 14};
constexpr uint32_t kDst = 40, kScratch = 44;

Kind16AltInstruction9* Make(KindKit& k, uint32_t opcode) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind16AltInstruction(&k.arena.arena, opcode, 8, 2, &i, k.platform), kStatusOk)
        << opcode;
    auto* m = static_cast<Kind16AltInstruction9*>(k.Hold(i));
    if (m == nullptr) return nullptr;
    for (uint32_t s = 0; s < m->sourceCount; ++s) SetRegister(m->Source(s), kSrc[s]);
    SetRegister(m->Destination(0), kDst);
    if (m->destinationCount > 1) SetRegister(m->Destination(1), kScratch);
    if (m->extraDestinationCount != 0) SetRegister(m->ExtraDestination(0), 0);
    return m;
}

void WriteDoubles(EuInterpreter& eu, uint32_t reg, const double* v) {
    for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<double>(reg + ch / 4, ch % 4, v[ch]);
}

TEST(DoubleKind16, OperandLayouts) {
    KindKit k(9);
    Kind16AltInstruction9* select = Make(k, 578);
    EXPECT_EQ(select->sourceCount, 3);
    EXPECT_EQ(select->Source(0).registerCount, 1);
    EXPECT_EQ(select->extraDestinationCount, 1);
    EXPECT_EQ(Make(k, 579)->sourceCount, 2);
    EXPECT_EQ(Make(k, 587)->extraSourceCount, 1);
    Kind16AltInstruction9* from = Make(k, 588);
    EXPECT_EQ(from->Destination(0).registerCount, 1);
    EXPECT_EQ(from->Destination(1).registerCount, 2);
    EXPECT_TRUE(from->IsFixedRegisterDestination(1));
    from->channelGroup = 3;
    EXPECT_EQ(from->GetDestinationRegisterClass(0, 0), 5u);
    EXPECT_EQ(Make(k, 593)->Source(0).registerCount, 1);
    EXPECT_EQ(Make(k, 593)->GetDestinationRegisterClass(1, 0), 1u);
    Kind16AltInstruction9* add = Make(k, 579);
    EXPECT_TRUE(add->HasSourceDestinationOverlap());
    EXPECT_TRUE(add->IsOpcodeGroup12());
    add->SetImpure();
    EXPECT_FALSE(add->IsPureComputation());
    IRInstruction* i = reinterpret_cast<IRInstruction*>(1);
    EXPECT_EQ(CreateKind16AltInstruction(&k.arena.arena, 586, 8, 2, &i, k.platform), 2u);
    EXPECT_EQ(i, nullptr);
}

TEST(DoubleKind16, PassesReadBack) {
    KindKit k(9);
    ASSERT_EQ(k.Encode(Make(k, 580)), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 2u);
    const std::vector<uint8_t> code = k.Code();
    NativeInstructionReader* r = k.builder.emitter->Reader();
    for (uint32_t p = 0; p < 2; ++p) {
        r->instruction = code.data() + 16 * p;
        r->DecodeOpcode();
        EXPECT_EQ(r->Opcode(), uint32_t{kOpMultiply});
        EXPECT_EQ(r->GetNibbleControl(), p);
        EXPECT_EQ(r->GetDestinationRegister(), kDst + p);
        EXPECT_EQ(r->GetSourceRegister(1), kSrc[1] + p);
        EXPECT_EQ(GetBits(r->instruction, 23, 21), 3u);
    }
    KindKit k2(9);
    ASSERT_EQ(k2.Encode(Make(k2, 581)), kStatusOk);
    const std::vector<uint8_t> mad = k2.Code();
    r = k2.builder.emitter->Reader();
    r->instruction = mad.data();
    r->DecodeOpcode();
    EXPECT_EQ(r->GetThreeSourceRegister(0), kSrc[2]);
    EXPECT_EQ(r->GetThreeSourceRegister(1), kSrc[0]);
    KindKit k3(10);
    ASSERT_EQ(k3.Encode(Make(k3, 580)), kStatusOk);
    EXPECT_EQ(GetBits(k3.At(0), 23, 21), 2u);
}

TEST(DoubleKind16, ArithmeticAndConversionsOnTheInterpreter) {
    const double a[8] = {1.5, -2.25, 3.0, 1e10, -0.5, 7.75, 100.0, -3.5};
    const double b[8] = {2.0, 4.0, -1.0, 1e-3, 0.25, -7.75, 3.0, 9.0};
    for (uint32_t family : {9u, 10u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        using Host = std::function<double(double, double)>;
        const std::pair<uint32_t, Host> binary[] = {
            {579, [](double x, double y) { return x + y; }},
            {580, [](double x, double y) { return x * y; }},
            {584, [](double x, double y) { return std::min(x, y); }},
            {585, [](double x, double y) { return std::max(x, y); }},
        };
        for (const auto& [opcode, host] : binary) {
            KindKit k(family);
            ASSERT_EQ(k.Encode(Make(k, opcode)), kStatusOk) << opcode;
            EuInterpreter eu(static_cast<int32_t>(family));
            WriteDoubles(eu, kSrc[0], a);
            WriteDoubles(eu, kSrc[1], b);
            eu.Write<uint32_t>(kDst + 2, 0, 0xDEAD);
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t ch = 0; ch < 8; ++ch)
                EXPECT_EQ(eu.Read<double>(kDst + ch / 4, ch % 4), host(a[ch], b[ch]))
                    << opcode << " channel " << ch;
            EXPECT_EQ(eu.Read<uint32_t>(kDst + 2, 0), 0xDEADu);
        }
        {
            // A zero condition takes source 2.
            KindKit k(family);
            ASSERT_EQ(k.Encode(Make(k, 578)), kStatusOk);
            EXPECT_EQ(k.InstructionCount(), 3u);
            EuInterpreter eu(static_cast<int32_t>(family));
            for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<uint32_t>(kSrc[0], ch, ch % 3);
            WriteDoubles(eu, kSrc[1], a);
            WriteDoubles(eu, kSrc[2], b);
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t ch = 0; ch < 8; ++ch)
                EXPECT_EQ(eu.Read<double>(kDst + ch / 4, ch % 4), ch % 3 == 0 ? b[ch] : a[ch]);
        }
        {
            // D and W to double, double to D and UB.
            KindKit k(family);
            Kind16AltInstruction9* fromD = Make(k, 595);
            ASSERT_EQ(k.Encode(fromD), kStatusOk);
            EuInterpreter eu(static_cast<int32_t>(family));
            for (uint32_t ch = 0; ch < 8; ++ch)
                eu.Write<int32_t>(kSrc[0], ch, static_cast<int32_t>(ch) * 3 - 10);
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t ch = 0; ch < 8; ++ch)
                EXPECT_EQ(eu.Read<double>(kDst + ch / 4, ch % 4), double(int(ch) * 3 - 10));
        }
        {
            KindKit k(family);
            ASSERT_EQ(k.Encode(Make(k, 596)), kStatusOk);
            EuInterpreter eu(static_cast<int32_t>(family));
            for (uint32_t ch = 0; ch < 8; ++ch)
                eu.Write<int16_t>(kSrc[0], 2 * ch, static_cast<int16_t>(-100 * int(ch)));
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t ch = 0; ch < 8; ++ch)
                EXPECT_EQ(eu.Read<double>(kDst + ch / 4, ch % 4), -100.0 * ch);
        }
        for (uint32_t opcode : {590u, 599u}) {
            KindKit k(family);
            ASSERT_EQ(k.Encode(Make(k, opcode)), kStatusOk);
            EuInterpreter eu(static_cast<int32_t>(family));
            const double v[8] = {1, 2, 3, 40, 50, 60, 70, 200};
            WriteDoubles(eu, kSrc[0], v);
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t ch = 0; ch < 8; ++ch) {
                if (opcode == 590)
                    EXPECT_EQ(eu.Read<int32_t>(kDst, ch), int32_t(v[ch]));
                else
                    EXPECT_EQ(eu.Read<uint8_t>(kDst, 4 * ch), uint8_t(v[ch]));
            }
        }
    }
}

TEST(DoubleKind17, ComparesIntoFlagAndBoolean) {
    const double a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const double b[8] = {8, 2, 1, 4, 9, 6, 0, 8};
    for (uint32_t family : {9u, 10u}) {
        for (bool boolean : {false, true}) {
            KindKit k(family);
            IRInstruction* i = nullptr;
            ASSERT_EQ(
                CreateKind17AltInstruction(&k.arena.arena, 586, 8, 2, boolean, &i, k.platform),
                kStatusOk);
            auto* cmp = static_cast<Kind17AltInstruction9*>(k.Hold(i));
            SetRegister(cmp->Source(0), kSrc[0]);
            SetRegister(cmp->Source(1), kSrc[1]);
            SetRegister(cmp->ExtraDestination(0), 0);
            if (boolean) SetRegister(cmp->Destination(0), kDst);
            cmp->SetConditionIfNonZero(2);  // equal
            ASSERT_EQ(k.Encode(cmp), kStatusOk);
            EXPECT_EQ(k.InstructionCount(), boolean ? 4u : 2u);
            EXPECT_EQ(GetBits(k.At(0), 27, 24), 1u);
            EuInterpreter eu(static_cast<int32_t>(family));
            WriteDoubles(eu, kSrc[0], a);
            WriteDoubles(eu, kSrc[1], b);
            ASSERT_TRUE(k.Run(&eu));
            uint32_t expected = 0;
            for (uint32_t ch = 0; ch < 8; ++ch) {
                const bool equal = a[ch] == b[ch];
                expected |= (equal ? 1u : 0u) << ch;
                if (boolean) {
                    EXPECT_EQ(eu.Read<uint32_t>(kDst, ch), equal ? 0xFFFFFFFFu : 0u);
                }
            }
            EXPECT_EQ(eu.state().flags[0] & 0xFF, expected) << family;
        }
    }
    KindKit k(9);
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind17AltInstruction(&k.arena.arena, 586, 8, 2, 0, &i, k.platform), kStatusOk);
    auto* cmp = static_cast<Kind17AltInstruction9*>(k.Hold(i));
    cmp->condition = 7;
    EXPECT_EQ(k.Encode(cmp), 2u);
    EXPECT_EQ(
        CreateKind17AltInstruction(&k.arena.arena, 586, 8, 2, 0, &i, MakeCompilerPlatformRecord(8)),
        2u);
    EXPECT_EQ(i, nullptr);
}

}  // namespace

namespace {

// Family 10's 64-bit constant load: one 4-channel move per register of the
// pair, nibble 0 then 1, the constant as a 64-bit immediate.
TEST(DoubleKind16, ConstantLoadFillsTheRegisterPair) {
    KindKit k(10);
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind16AltInstruction(&k.arena.arena, 604, 8, 2, &i, k.platform), kStatusOk);
    k.Hold(i);
    ASSERT_EQ(i->sourceCount, 2);
    ASSERT_EQ(i->destinationCount, 1);
    EXPECT_EQ(i->Destination(0).registerCount, 2);
    for (uint32_t s = 0; s < 2; ++s) {
        i->Source(s).flags = kOperandImmediate;
        i->Source(s).registerCount = 0;
    }
    const double constant = -1.0 / 3.0;
    uint64_t bits;
    memcpy(&bits, &constant, 8);
    i->Source(0).value = static_cast<uint32_t>(bits);
    i->Source(1).value = static_cast<uint32_t>(bits >> 32);
    SetRegister(i->Destination(0), kDst);
    ASSERT_EQ(k.Encode(i), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 2u);
    for (uint32_t n = 0; n < 2; ++n) {
        const uint8_t* w = k.At(n);
        EXPECT_EQ(w[0] & 0x7F, 0x0a);
        EXPECT_EQ(GetBits(w, 23, 21), 2u);
        EXPECT_EQ(GetBits(w, 47, 47), n);
        EXPECT_EQ(GetBits(w, 127, 64), bits);
        NativeInstructionReader* r = k.builder.emitter->Reader();
        r->instruction = const_cast<uint8_t*>(w);
        r->DecodeOpcode();
        EXPECT_EQ(r->GetDestinationRegister(), kDst + n);
        EXPECT_EQ(r->GetDestinationType(), uint32_t{kTypeDF});
    }
    EuInterpreter eu(10);
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t ch = 0; ch < 8; ++ch) EXPECT_EQ(eu.Read<double>(kDst + ch / 4, ch % 4), constant);

    // The register-set propagation follows the low half.
    BitSet set;
    set.Resize(64);
    uint32_t changed = 0;
    i->AddDestinationsToRegisterSet(4, &set, &changed);
    EXPECT_TRUE(set.TestBit(kDst) && changed == 1);  // the low half is not a multiple of 4
    BitSet none;
    none.Resize(64);
    changed = 0;
    i->Source(0).value = 8;
    i->AddDestinationsToRegisterSet(4, &none, &changed);
    EXPECT_FALSE(none.TestBit(kDst) || changed != 0);

    // Family 9 has no such opcode.
    KindKit k9(9);
    EXPECT_EQ(CreateKind16AltInstruction(&k9.arena.arena, 604, 8, 2, &i, k9.platform), 2u);
    EXPECT_EQ(i, nullptr);
}

// ---- Family 11: 64-bit integers ----

void WriteWords(EuInterpreter& eu, uint32_t reg, const uint64_t* v) {
    for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<uint64_t>(reg + ch / 4, ch % 4, v[ch]);
}

uint64_t ReadWord(EuInterpreter& eu, uint32_t reg, uint32_t ch) {
    return eu.Read<uint64_t>(reg + ch / 4, ch % 4);
}

TEST(Int64Kind16, OperationsMatchHostArithmetic) {
    using Op = std::function<uint64_t(uint64_t, uint64_t)>;
    auto sq = [](uint64_t v) { return static_cast<int64_t>(v); };
    struct Row {
        uint32_t opcode;
        Op host;
    };
    const Row rows[] = {
        {651, [](uint64_t a, uint64_t) { return ~a; }},
        {652, [](uint64_t a, uint64_t) { return a; }},
        {656, [](uint64_t a, uint64_t b) { return a + b; }},
        {657, [&](uint64_t a, uint64_t b) { return sq(a) >= sq(b) ? a : b; }},
        {658, [&](uint64_t a, uint64_t b) { return sq(a) < sq(b) ? a : b; }},
        {659, [](uint64_t a, uint64_t b) { return a + b; }},
        {660, [](uint64_t a, uint64_t b) { return a - b; }},
        {661, [](uint64_t a, uint64_t b) { return a >= b ? a : b; }},
        {662, [](uint64_t a, uint64_t b) { return a < b ? a : b; }},
        {663, [](uint64_t a, uint64_t b) { return a & b; }},
        {664, [](uint64_t a, uint64_t b) { return a | b; }},
        {665, [&](uint64_t a, uint64_t b) { return static_cast<uint64_t>(sq(a) >> (b & 63)); }},
        {666, [](uint64_t a, uint64_t b) { return a << (b & 63); }},
        {667, [](uint64_t a, uint64_t b) { return a >> (b & 63); }},
        {668, [](uint64_t a, uint64_t b) { return a ^ b; }},
    };
    const uint64_t a[8] = {0,         ~0ull, 0x8000000000000000ull, 0x7FFFFFFFFFFFFFFFull,
                           123456789, 5,     0xFEDCBA9876543210ull, 0x00000001FFFFFFFFull};
    const uint64_t b[8] = {1, 1, 0xFFFFFFFFFFFFFFFFull, 2, 40, 63, 0x0123456789ABCDEFull, 1};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.opcode);
        KindKit k(11);
        Kind16AltInstruction9* i = Make(k, r.opcode);
        ASSERT_NE(i, nullptr);
        ASSERT_EQ(k.Encode(i), kStatusOk);
        EXPECT_EQ(k.InstructionCount(), 1u);
        EuInterpreter eu(11);
        WriteWords(eu, kSrc[0], a);
        WriteWords(eu, kSrc[1], b);
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < 8; ++ch)
            EXPECT_EQ(ReadWord(eu, kDst, ch), r.host(a[ch], b[ch])) << ch;
    }
}

TEST(Int64Kind16, ImmediatesOnlyForTheAdds) {
    KindKit k(11);
    Kind16AltInstruction9* add = Make(k, 656);
    add->Source(1).flags = kOperandImmediate;
    add->Source(1).value = 5;
    ASSERT_EQ(k.Encode(add), kStatusOk);
    EuInterpreter eu(11);
    const uint64_t a[8] = {0, 1, ~0ull, 10, 20, 30, 40, 0xFFFFFFFFull};
    WriteWords(eu, kSrc[0], a);
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t ch = 0; ch < 8; ++ch) EXPECT_EQ(ReadWord(eu, kDst, ch), a[ch] + 5) << ch;

    KindKit refused(11);
    Kind16AltInstruction9* bits = Make(refused, 663);
    bits->Source(1).flags = kOperandImmediate;
    EXPECT_EQ(refused.Encode(bits), 2u);
    EXPECT_EQ(refused.InstructionCount(), 0u);
}

// The select reads the flag the compare wrote, here flag register 1.
TEST(Int64Kind16, CompareSelectUsesItsFlagDestination) {
    KindKit k(11);
    Kind16AltInstruction9* i = Make(k, 653);
    ASSERT_EQ(i->sourceCount, 3u);
    EXPECT_EQ(i->Source(0).registerCount, 1u);
    EXPECT_EQ(i->extraDestinationCount, 1u);
    i->ExtraDestination(0).value = 1;
    ASSERT_EQ(k.Encode(i), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 2u);
    EuInterpreter eu(11);
    const uint32_t condition[8] = {0, 1, 0, 7, 0, 0xFFFFFFFFu, 2, 0};
    for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<uint32_t>(kSrc[0], ch, condition[ch]);
    uint64_t yes[8], no[8];
    for (uint32_t ch = 0; ch < 8; ++ch) {
        yes[ch] = 0x1000000000ull + ch;
        no[ch] = ~yes[ch];
    }
    WriteWords(eu, kSrc[1], yes);
    WriteWords(eu, kSrc[2], no);
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t ch = 0; ch < 8; ++ch)
        EXPECT_EQ(ReadWord(eu, kDst, ch), condition[ch] != 0 ? yes[ch] : no[ch]) << ch;
}

// Conversions between the 64-bit integers and the narrower types, on a plain
// product and on one that widens through a 32-bit intermediate.
TEST(Int64Kind16, ConversionsMatchHostArithmetic) {
    const int64_t values[8] = {0, 1, -1, 127, -128, 100, -100, 42};
    struct Row {
        uint32_t opcode;
        uint32_t bits;  // width of the narrow end
        bool isSigned;  // of the narrow end
        bool widening;
        uint32_t instructions, splitInstructions;
    };
    const Row rows[] = {
        {669, 32, true, true, 1, 3},   {670, 32, false, true, 1, 3}, {671, 16, true, true, 1, 3},
        {672, 16, false, true, 1, 3},  {673, 8, true, true, 2, 3},   {674, 8, false, true, 2, 3},
        {675, 32, true, true, 1, 3},   {680, 8, false, true, 2, 3},  {681, 32, true, false, 2, 2},
        {682, 32, false, false, 2, 2}, {683, 16, true, false, 2, 2}, {684, 16, false, false, 2, 2},
        {685, 8, true, false, 2, 2},   {686, 8, false, false, 2, 2}, {687, 32, true, false, 2, 2},
        {692, 8, false, false, 2, 2},  {693, 64, true, true, 1, 1},  {694, 64, true, true, 1, 1},
    };
    for (uint32_t product : {0u, 20u}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.opcode << " product " << product);
            KindKit k(11);
            k.platform.words[0] = product;
            Kind16AltInstruction9* i = Make(k, r.opcode);
            ASSERT_NE(i, nullptr);
            ASSERT_EQ(k.Encode(i), kStatusOk);
            EXPECT_EQ(k.InstructionCount(), product == 20 ? r.splitInstructions : r.instructions);
            const uint64_t mask = r.bits == 64 ? ~0ull : (1ull << r.bits) - 1;
            auto narrow = [&](int64_t v) { return static_cast<uint64_t>(v) & mask; };
            auto extend = [&](uint64_t n) {
                if (!r.isSigned || r.bits == 64 || !(n >> (r.bits - 1) & 1)) return n;
                return n | ~mask;
            };
            EuInterpreter eu(11);
            for (uint32_t ch = 0; ch < 8; ++ch) {
                if (r.widening && r.bits < 64)
                    eu.Write<uint32_t>(kSrc[0], ch, static_cast<uint32_t>(narrow(values[ch])));
                else
                    eu.Write<uint64_t>(kSrc[0] + ch / 4, ch % 4, static_cast<uint64_t>(values[ch]));
            }
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t ch = 0; ch < 8; ++ch) {
                if (r.widening) {
                    EXPECT_EQ(ReadWord(eu, kDst, ch), extend(narrow(values[ch]))) << ch;
                } else {
                    EXPECT_EQ(eu.Read<uint32_t>(kDst, ch) & mask, narrow(values[ch])) << ch;
                }
            }
        }
    }
}

TEST(Int64Kind16, FloatConversions) {
    const float floats[8] = {0.0f, 1.0f, -1.0f, 3.0f, -1024.0f, 65536.0f, 7.0f, -7.0f};
    KindKit k(11);
    Kind16AltInstruction9* toInteger = Make(k, 695);
    ASSERT_EQ(k.Encode(toInteger), kStatusOk);
    Kind16AltInstruction9* back = Make(k, 697);
    SetRegister(back->Source(0), kDst);
    SetRegister(back->Destination(0), kDst + 4);
    SetRegister(back->Destination(1), kScratch);
    ASSERT_EQ(k.Encode(back), kStatusOk);
    EuInterpreter eu(11);
    for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<float>(kSrc[0], ch, floats[ch]);
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t ch = 0; ch < 8; ++ch) {
        EXPECT_EQ(static_cast<int64_t>(ReadWord(eu, kDst, ch)), static_cast<int64_t>(floats[ch]));
        EXPECT_EQ(eu.Read<float>(kDst + 4, ch), floats[ch]) << ch;
    }
}

TEST(Int64Kind16, AddsTakeKnownConstantsAsImmediates) {
    KindKit k(11);
    ASSERT_EQ(k.map->InsertValue(kSrc[1], 7), kStatusOk);
    IRInstruction* out = nullptr;
    for (uint32_t opcode : {656u, 663u}) {
        SCOPED_TRACE(opcode);
        Kind16AltInstruction9* i = Make(k, opcode);
        ASSERT_EQ(i->Simplify(&out, k.table, k.map, nullptr), kStatusOk);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(i->Source(1).IsImmediate(), opcode == 656);
        EXPECT_FALSE(i->Source(0).IsImmediate());
        if (opcode == 656) {
            EXPECT_EQ(i->Source(1).value, 7u);
        }
    }
}

TEST(Int64Kind16, RegisterSetFollowsTheOperands) {
    struct Row {
        uint32_t opcode;
        bool firstOff, secondOff;
        int32_t shift;  // immediate second source, -1 none
        bool joins;
    };
    const Row rows[] = {
        {652, true, false, -1, true},   {652, false, false, -1, false},
        {656, false, true, -1, true},   {656, false, false, -1, false},
        {663, true, false, -1, false},  {663, true, true, -1, true},
        {666, true, false, 2, false},   {666, true, false, 1, true},
        {666, false, false, -1, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.opcode << " shift " << r.shift);
        KindKit k(11);
        Kind16AltInstruction9* i = Make(k, r.opcode);
        BitSet set;
        set.Resize(64);
        if (r.firstOff) set.SetBit(kSrc[0]);
        if (r.secondOff) set.SetBit(kSrc[1]);
        if (r.shift >= 0) {
            i->Source(1).flags = kOperandImmediate;
            i->Source(1).value = static_cast<uint32_t>(r.shift);
        }
        uint32_t changed = 0;
        i->AddDestinationsToRegisterSet(4, &set, &changed);
        EXPECT_EQ(set.TestBit(kDst), r.joins);
        EXPECT_EQ(changed, r.joins ? 1u : 0u);
    }
}

}  // namespace

namespace {

bool SameDouble(double x, double y) {
    return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
}

}  // namespace

// The double operations in the family-11 forms (one 8-channel instruction,
// conversions through the scratch) against host IEEE arithmetic.
TEST(DoubleKind16Family11, ArithmeticSelectsAndConversionsMatchHostIeee) {
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double a[8] = {1.5, -0.0, inf, 1e308, 3 * tiny, std::nan(""), 0.1, -3.0};
    const double b[8] = {2.0, 0.0, -inf, 1e308, 2.0, 1.0, 0.2, 1.0 / 3.0};
    const double c[8] = {0.25, -0.0, 1.0, -1e308, tiny, 2.0, 0.3, 1.0};
    auto multiplyAdd = [](double x, double y, double z) {
        volatile double p = x * y;
        return p + z;
    };
    struct Row {
        uint32_t opcode;
        std::function<double(double, double, double)> host;
    };
    // The selects are SEL with .l and .ge: the second operand wins ties and
    // unordered operands.
    const Row rows[] = {
        {577, [](double x, double, double) { return x; }},
        {579, [](double x, double y, double) { return x + y; }},
        {580, [](double x, double y, double) { return x * y; }},
        {581, multiplyAdd},
        {584, [](double x, double y, double) { return x < y ? x : y; }},
        {585, [](double x, double y, double) { return x >= y ? x : y; }},
    };
    for (uint32_t family : {11u, 12u}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.opcode << " family " << family);
            KindKit k(family);
            Kind16AltInstruction9* i = Make(k, r.opcode);
            ASSERT_NE(i, nullptr);
            ASSERT_EQ(k.Encode(i), kStatusOk);
            EXPECT_EQ(k.InstructionCount(), 1u);
            EuInterpreter eu(static_cast<int32_t>(family));
            WriteDoubles(eu, kSrc[0], a);
            WriteDoubles(eu, kSrc[1], b);
            WriteDoubles(eu, kSrc[2], c);
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t ch = 0; ch < 8; ++ch) {
                const double got = eu.Read<double>(kDst + ch / 4, ch % 4);
                const double expected = r.host(a[ch], b[ch], c[ch]);
                EXPECT_TRUE(SameDouble(got, expected)) << ch << ": " << got << " for " << expected;
            }
        }
    }

    // The compare-select reads its own flag destination; the select its flag
    // source.
    for (uint32_t opcode : {578u, 587u}) {
        SCOPED_TRACE(opcode);
        KindKit k(11);
        Kind16AltInstruction9* i = Make(k, opcode);
        ASSERT_NE(i, nullptr);
        if (opcode == 578) SetRegister(i->ExtraDestination(0), 1);
        if (opcode == 587) SetRegister(i->ExtraSource(0), 1);
        ASSERT_EQ(k.Encode(i), kStatusOk);
        EuInterpreter eu(11);
        const uint32_t pick = 0x5A;
        if (opcode == 578) {
            for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<uint32_t>(kSrc[0], ch, (pick >> ch) & 1);
            WriteDoubles(eu, kSrc[1], a);
            WriteDoubles(eu, kSrc[2], b);
        } else {
            WriteDoubles(eu, kSrc[0], a);
            WriteDoubles(eu, kSrc[1], b);
            eu.state().flags[0] = pick << 16;  // f0.1
        }
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < 8; ++ch) {
            const bool first = ((pick >> ch) & 1) != 0;
            EXPECT_TRUE(SameDouble(eu.Read<double>(kDst + ch / 4, ch % 4), first ? a[ch] : b[ch]))
                << ch;
        }
    }

    // Conversions to and from each narrower type.
    struct Conversion {
        uint32_t toDouble, fromDouble;
        uint32_t type;
    };
    const Conversion conversions[] = {
        {593, 588, kTypeF},  {594, 589, kTypeUD}, {595, 590, kTypeD},  {596, 591, kTypeW},
        {597, 592, kTypeUW}, {600, 598, kTypeB},  {601, 599, kTypeUB},
    };
    const double values[8] = {0.0, 1.0, 2.5, 100.75, 127.0, 3.0, 42.0, 7.5};
    for (const Conversion& v : conversions) {
        SCOPED_TRACE(testing::Message() << v.toDouble << " / " << v.fromDouble);
        const bool isFloat = v.type == kTypeF;
        const bool isSigned = v.type == kTypeD || v.type == kTypeW || v.type == kTypeB;
        auto narrowed = [&](double x, uint32_t ch) -> double {
            const double signedValue = isSigned && ch % 2 == 1 ? -x : x;
            return isFloat ? double(float(signedValue + 0.1)) : std::trunc(signedValue);
        };
        KindKit k(11);
        Kind16AltInstruction9* from = Make(k, v.fromDouble);
        ASSERT_NE(from, nullptr);
        SetRegister(from->Destination(0), kDst);
        ASSERT_EQ(k.Encode(from), kStatusOk);
        Kind16AltInstruction9* to = Make(k, v.toDouble);
        ASSERT_NE(to, nullptr);
        SetRegister(to->Source(0), kDst);
        SetRegister(to->Destination(0), kDst + 4);
        if (to->destinationCount > 1) SetRegister(to->Destination(1), kScratch + 4);
        ASSERT_EQ(k.Encode(to), kStatusOk);
        EuInterpreter eu(11);
        double in[8];
        for (uint32_t ch = 0; ch < 8; ++ch) {
            const double signedValue = isSigned && ch % 2 == 1 ? -values[ch] : values[ch];
            in[ch] = isFloat ? signedValue + 0.1 : signedValue;
        }
        WriteDoubles(eu, kSrc[0], in);
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < 8; ++ch)
            EXPECT_EQ(eu.Read<double>(kDst + 4 + ch / 4, ch % 4), narrowed(values[ch], ch)) << ch;
    }

    // The double operations take no immediate.
    KindKit k(11);
    Kind16AltInstruction9* add = Make(k, 579);
    ASSERT_NE(add, nullptr);
    add->Source(1).flags |= kOperandImmediate;
    EXPECT_EQ(k.Encode(add), kStatusFailed);
    EXPECT_EQ(k.InstructionCount(), 0u);
}

namespace {

// The 64-bit compares of families 11 and later: every condition on doubles
// and signed and unsigned 64-bit integers against the host, as one compare
// into the null register, or into the scratch destination on the products
// that compare in parts; with the 32-bit result mask.
TEST(WideKind17Family11, ComparesMatchHostInEveryCondition) {
    const double nan = std::nan("");
    const double da[8] = {1.0, -0.0, 3.0, nan, 1e300, -5.0, 2.0, 7.0};
    const double db[8] = {2.0, 0.0, 3.0, 1.0, -1e300, -5.0, nan, 6.0};
    const uint64_t qa[8] = {0, ~0ull, 5, 0x8000000000000000ull, 1ull << 40, 7, 9, 3};
    const uint64_t qb[8] = {1, 1, 5, 0x7FFFFFFFFFFFFFFFull, 1ull << 39, 7, 10, ~0ull};
    for (uint32_t product : {0u, 19u}) {
        for (uint32_t opcode : {586u, 654u, 655u}) {
            for (uint32_t condition = 1; condition <= 6; ++condition) {
                SCOPED_TRACE(testing::Message()
                             << opcode << " condition " << condition << " product " << product);
                KindKit k(11);
                k.platform.words[0] = product;
                IRInstruction* i = nullptr;
                ASSERT_EQ(
                    CreateKind17AltInstruction(&k.arena.arena, opcode, 8, 2, 1, &i, k.platform),
                    kStatusOk);
                auto* cmp = static_cast<Kind17AltInstruction11*>(k.Hold(i));
                ASSERT_EQ(cmp->destinationCount, product == 19 ? 2 : 1);
                EXPECT_EQ(cmp->IsFixedRegisterDestination(1), product == 19);
                SetRegister(cmp->Source(0), kSrc[0]);
                SetRegister(cmp->Source(1), kSrc[1]);
                SetRegister(cmp->Destination(0), kDst);
                if (product == 19) SetRegister(cmp->Destination(1), kScratch);
                SetRegister(cmp->ExtraDestination(0), 0);
                cmp->SetConditionIfNonZero(condition);
                ASSERT_EQ(k.Encode(cmp), kStatusOk);
                ASSERT_EQ(k.InstructionCount(), 3u);
                NativeInstructionReader* r = k.Emitter()->Reader();
                r->instruction = const_cast<uint8_t*>(k.At(0));
                r->DecodeOpcode();
                EXPECT_EQ(r->GetDestinationRegisterFile(),
                          product == 19 ? uint32_t{kFileGeneral} : uint32_t{kFileArchitecture});
                EuInterpreter eu(11);
                for (uint32_t ch = 0; ch < 8; ++ch) {
                    if (opcode == 586) {
                        eu.Write<double>(kSrc[0] + ch / 4, ch % 4, da[ch]);
                        eu.Write<double>(kSrc[1] + ch / 4, ch % 4, db[ch]);
                    } else {
                        eu.Write<uint64_t>(kSrc[0] + ch / 4, ch % 4, qa[ch]);
                        eu.Write<uint64_t>(kSrc[1] + ch / 4, ch % 4, qb[ch]);
                    }
                }
                ASSERT_TRUE(k.Run(&eu));
                for (uint32_t ch = 0; ch < 8; ++ch) {
                    const bool expected =
                        opcode == 586   ? CompareByKind(condition, da[ch], db[ch])
                        : opcode == 654 ? CompareByKind(condition, int64_t(qa[ch]), int64_t(qb[ch]))
                                        : CompareByKind(condition, qa[ch], qb[ch]);
                    EXPECT_EQ((eu.state().flags[0] >> ch) & 1, expected ? 1u : 0u) << ch;
                    EXPECT_EQ(eu.Read<uint32_t>(kDst, ch), expected ? 0xFFFFFFFFu : 0u) << ch;
                }
            }
        }
    }
}

// 602 on families 11 and later: the two 32-bit sources become the low and
// the high half of each 64-bit element.
TEST(WideKind21Family11, JoinsTwoHalves) {
    for (uint32_t family : {11u, 12u}) {
        KindKit k(family);
        IRInstruction* i = nullptr;
        ASSERT_EQ(CreateKind21Instruction(&k.arena.arena, 602, 8, 1, 2, &i, k.platform), kStatusOk);
        k.Hold(i);
        ASSERT_EQ(i->destinationCount, 1);
        SetRegister(i->Source(0), kSrc[0]);
        SetRegister(i->Source(1), kSrc[1]);
        SetRegister(i->Destination(0), kDst);
        ASSERT_EQ(k.Encode(i), kStatusOk);
        EXPECT_EQ(k.InstructionCount(), 2u);
        EuInterpreter eu(static_cast<int32_t>(family));
        for (uint32_t ch = 0; ch < 8; ++ch) {
            eu.Write<uint32_t>(kSrc[0], ch, 0x1000u + ch);
            eu.Write<uint32_t>(kSrc[1], ch, 0xABC00000u + ch);
        }
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < 8; ++ch)
            EXPECT_EQ(eu.Read<uint64_t>(kDst + ch / 4, ch % 4),
                      (uint64_t{0xABC00000u + ch} << 32) | (0x1000u + ch))
                << family << " channel " << ch;
    }
}

}  // namespace

}  // namespace ir_kind16_double_test
