// The family-9 SIMD operand binding and the one- and two-source operation
// handlers, read as golden IR and run against host arithmetic (register
// numbers as in simd_fixture.h).
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/native/simd_sampler_instruction.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_value.h"
#include "tests/compiler/translate/simd_client_mode.h"
#include "tests/compiler/translate/simd_fixture.h"

using namespace simd_test;

namespace {

constexpr uint32_t kPredicated = 1u << 15;
const uint8_t kNoControl = 0;

// The fixture with a program whose optimiser has a client mode.
struct SimdHandlers : Simd {
    void WithClientMode(int32_t mode) {
        client = std::make_unique<ClientModeProgram>(mode);
        ASSERT_TRUE(client->ok());
        owner.program = client->get();
    }
    ~SimdHandlers() override {
        Release();
        owner.program = nullptr;
    }
    std::unique_ptr<ClientModeProgram> client;
};

// ---- Operand binding ----

TEST_F(SimdHandlers, SourcesArePlacedOnceAndLiteralsBindAsConstants) {
    Create(9, 8, 2);
    // Input entry 0 read as .xyxy (placed through the staging registers),
    // one literal read through .wzyx, four literals.
    const uint32_t k =
        Add(12, {Dst(1, 0)}, {Src(22, 0, 0x44), Src(9, 1, 0x1B), Src(9, 4)}, [](ILInstruction& r) {
            r.SetSourceLiteral(1, 0, 7);
            for (uint32_t c = 0; c < 4; ++c) r.SetSourceLiteral(2, c, 10 + c);
        });
    SimdEmitContext c;
    c.Begin(&layout, translator, &stream, At(k));
    SimdValue a, one, four;
    a.InitVec4(&c);
    one.InitVec4(&c);
    four.InitVec4(&c);
    translator->BindSourceValue(0, &a, true, &kNoControl);
    translator->BindSourceValue(1, &one, true, &kNoControl);
    translator->BindSourceValue(2, &four, true, &kNoControl);
    // x and y are placed once each; z and w share their staging registers.
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r100 src=r800\n"
              "k0 op18 w8 g2 dst=r102 src=r801\n"
              "k0 op18 w8 g0 dst=r104 src=r802\n"
              "k0 op18 w8 g2 dst=r106 src=r803\n");
    EXPECT_EQ(a.Kind(), 1u);
    for (uint32_t h = 0; h < 2; ++h)
        for (uint32_t comp = 0; comp < 4; ++comp)
            EXPECT_EQ(a.RegisterAt(h, 0, comp, 0),
                      static_cast<int32_t>(100 + 4 * (comp % 2) + 2 * h));
    ASSERT_TRUE(one.IsConstant());
    ASSERT_TRUE(four.IsConstant());
    for (uint32_t comp = 0; comp < 4; ++comp) {
        EXPECT_EQ(one.GetConstantComponent(comp), 7u) << comp;
        EXPECT_EQ(four.GetConstantComponent(comp), 10u + comp) << comp;
    }
    EXPECT_TRUE(c.Ok());
    four.ReleaseSlot();
    one.ReleaseSlot();
    a.ReleaseSlot();
    c.End();
}

TEST_F(SimdHandlers, DestinationsInPlaceAndStaged) {
    Create(9, 8, 2);
    struct Case {
        ILOperand destination;
        uint32_t slot;
        uint8_t inPlace;
        int32_t registerOfY;  // half 1, register 0
    };
    const Case cases[] = {
        {Dst(1, 2, 0xA), 0, 0xA, 519},  // temporary (2, y, 1), in place
        {Dst(3, 1, 0xF), 0, 0xF, 911},  // output (1, y, 1)
        {ILWithBit(Dst(1, 2, 0xA), kILDstRelative, true), 0, 0, 306},  // D(0, y, 1)
        {Dst(11, 0, 0xF), 0, 0, 306},                                  // type 11 is always staged
        {Dst(11, 0, 0xF), 1, 0, 322},                                  // D(1, y, 1)
    };
    for (const Case& k : cases) {
        Clear();
        const uint32_t i = Add(1, {k.destination, k.destination}, {Src(1, 0)});
        SimdEmitContext c;
        c.Begin(&layout, translator, &stream, At(i));
        SimdValue d;
        d.InitVec4(&c);
        translator->BindDestinationValue(k.slot, &d, nullptr, false, &kNoControl);
        EXPECT_EQ(d.inPlaceMask, k.inPlace) << ILOperandType(k.destination);
        EXPECT_EQ(d.RegisterAt(1, 0, 1, 0), k.registerOfY) << ILOperandType(k.destination);
        EXPECT_EQ(d.destinationSlot, k.slot);
        // Nothing is preloaded without the read-old flag or a predicate.
        EXPECT_EQ(stream.Count(), 0u);
        d.ReleaseSlot();
        c.End();
    }
}

TEST_F(SimdHandlers, PlaceMissingComponentsStoresOnlyStagedComponents) {
    Create(9, 8, 1);
    // mov r2.yw, ...: in place, nothing to store; the same into output 1
    // with a constant offset is staged and stored component by component.
    for (bool offset : {false, true}) {
        Clear();
        const ILOperand d = ILWithBit(Dst(3, 1, 0xA), kILDstOffset, offset);
        const uint32_t i = Add(1, {d}, {Src(1, 0)});
        SimdEmitContext c;
        c.Begin(&layout, translator, &stream, At(i));
        SimdValue v;
        v.InitVec4(&c);
        translator->BindDestinationValue(0, &v, nullptr, false, &kNoControl);
        translator->PlaceMissingComponents(&v, &kNoControl);
        EXPECT_TRUE(c.Ok());
        v.ReleaseSlot();
        c.End();
        // Components y and w of output 1 from D(0, y) and D(0, w).
        EXPECT_EQ(Dump(), offset ? "k0 op18 w8 g0 dst=r910 src=r304\n"
                                   "k0 op18 w8 g0 dst=r914 src=r312\n"
                                 : "")
            << offset;
    }
}

TEST_F(SimdHandlers, PredicatedDestinationsPreloadAndCarryThePredicate) {
    Create(9, 8, 1);
    const ILOperand predicate = ILWithBit(Src(8, 0, 0x1B), kILSrcNegate, true);
    const uint32_t i = Add(1 | kPredicated, {ILWithBit(Dst(3, 1, 0x5), kILDstOffset, true)},
                           {Src(1, 0)}, [&](ILInstruction& r) { r.SetPredicate(predicate); });
    SimdEmitContext c;
    c.Begin(&layout, translator, &stream, At(i));
    SimdValue d, p;
    d.InitVec4(&c);
    p.InitScalarSingle(&c);
    translator->BindDestinationValue(0, &d, &p, false, &kNoControl);
    EXPECT_TRUE(c.Ok());
    // The predicate's four components, swizzled: P(3 - c, 0); negated.
    EXPECT_EQ(d.addressValue, &p);
    EXPECT_EQ(p.Kind(), 2u);
    EXPECT_EQ(p.GetComponentCount(), 4u);
    for (uint32_t comp = 0; comp < 4; ++comp)
        EXPECT_EQ(p.RegisterAt(0, 0, comp, 0), static_cast<int32_t>(450 + 2 * (3 - comp)));
    EXPECT_EQ(p.negateCondition, 1u);
    // x and z of output 1 are preloaded into their staging registers.
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r300 src=r908\n"
              "k0 op18 w8 g0 dst=r308 src=r912\n");
    p.ReleaseSlot();
    d.ReleaseSlot();
    c.End();
    // Without a predicate value a predicated instruction fails.
    SimdEmitContext e;
    e.Begin(&layout, translator, &stream, At(i));
    SimdValue v;
    v.InitVec4(&e);
    translator->BindDestinationValue(0, &v, nullptr, false, &kNoControl);
    EXPECT_FALSE(e.Ok());
    v.ReleaseSlot();
    e.End();
}

// ---- Two-source operations ----

TEST_F(SimdHandlers, TwoSourceGoldens) {
    struct Case {
        const char* name;
        uint32_t token;
        int32_t clientMode;
        bool canonical;
        ILOperand destination, source1;
        std::string golden;
    };
    const ILOperand negated = ILWithBit(Src(1, 1), kILSrcNegate, true);
    const Case cases[] = {
        // One IR 341 per written component, the negate on source 1.
        {"add, negated source 1", 12, 2, false, Dst(1, 2, 0x3), negated,
         "k16 op341 w8 g0 dst=r508 src=r500,-r504\n"
         "k16 op341 w8 g0 dst=r509 src=r501,-r505\n"},
        // Into a temporary, then into the destination under P(0, 0).
        {"predicated float max, mode 2", 36 | kPredicated, 2, false, Dst(1, 2, 0x1), Src(1, 1),
         "k16 op382 w8 g0 dst=r2000 src=r500,r504\n"
         "k16 op306 w8 g0 dst=r508 src=r2000;r450\n"},
        // Zeroed temporaries take the sources under the predicate.
        {"predicated float max, mode 0", 36 | kPredicated, 0, false, Dst(1, 2, 0x1), Src(1, 1),
         "k16 op306 w8 g0 dst=r2000 src=#0x00000000\n"
         "k16 op306 w8 g0 dst=r2012 src=#0x00000000\n"
         "k16 op306 w8 g0 dst=r2000 src=r500;r450\n"
         "k16 op306 w8 g0 dst=r2012 src=r504;r450\n"
         "k16 op382 w8 g0 dst=r2024 src=r2000,r2012\n"
         "k16 op306 w8 g0 dst=r508 src=r2024;r450\n"},
        // Signed maximum: never zeroed, never canonicalised.
        {"predicated signed max, mode 0", 85 | kPredicated, 0, true, Dst(1, 2, 0x1), Src(1, 1),
         "k16 op383 w8 g0 dst=r2000 src=r500,r504\n"
         "k16 op306 w8 g0 dst=r508 src=r2000;r450\n"},
        {"predicated signed max, mode 3", 85 | kPredicated, 3, true, Dst(1, 2, 0x1), Src(1, 1),
         "k16 op383 w8 g0 dst=r2000 src=r500,r504\n"
         "k16 op306 w8 g0 dst=r508 src=r2000;r450\n"},
        {"float min, mode 3, canonical", 37, 3, true, Dst(1, 2, 0x1), Src(1, 1),
         "k16 op341 w8 g0 dst=r2000 src=r500,#0x00000000\n"
         "k16 op341 w8 g0 dst=r2012 src=r504,#0x00000000\n"
         "k16 op389 w8 g0 dst=r508 src=r2000,r2012\n"},
        {"float min, mode 2, canonical", 37, 2, true, Dst(1, 2, 0x1), Src(1, 1),
         "k16 op389 w8 g0 dst=r508 src=r500,r504\n"},
        {"shift, w only, saturate", 213, 2, false, ILWithBit(Dst(1, 2, 0x8), kILDstSaturate, true),
         Src(1, 1), "k16 op338 w8 g0 dst=r511:sat src=r503,r507\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        layout.registersAfterPayload = 0;
        WithClientMode(k.clientMode);
        translator->SetOption(TranslatorOption::kCanonicalizeMinMax, k.canonical);
        Clear();
        const uint32_t i = Add(k.token, {k.destination}, {Src(1, 0), k.source1},
                               [](ILInstruction& r) { r.SetPredicate(Src(8, 0)); });
        EXPECT_EQ(Translate(i), kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

TEST_F(SimdHandlers, TwoSourceResultsMatchTheHost) {
    Create(9, 8, 1);
    struct Case {
        uint32_t opcode;
        uint32_t a, b;
        uint32_t expected;
    };
    auto u = SimdEvaluator::U;
    const Case cases[] = {
        {12, u(1.5f), u(-0.25f), u(1.25f)},  {38, u(3.0f), u(-0.5f), u(-1.5f)},
        {36, u(-2.0f), u(-3.0f), u(-2.0f)},  {37, u(-2.0f), u(-3.0f), u(-3.0f)},
        {82, 0x7FFFFFFFu, 1u, 0x80000000u},  {85, 0xFFFFFFFFu, 1u, 1u},  // signed: -1 < 1
        {94, 0xFFFFFFFFu, 1u, 1u},                                       // unsigned minimum
        {209, 0xF0F0u, 0xFF00u, 0xF000u},    {211, 0xF0F0u, 0x0F00u, 0xFFF0u},
        {212, 0x80000000u, 4u, 0xF8000000u}, {213, 3u, 33u, 6u},  // the count is taken modulo 32
        {214, 0x80000000u, 4u, 0x08000000u},
    };
    for (const Case& k : cases) {
        Clear();
        ASSERT_EQ(Translate(Add(k.opcode, {Dst(1, 2, 0x1)}, {Src(1, 0), Src(1, 1)})), kStatusOk)
            << k.opcode;
        SimdEvaluator e;
        e.regs[500] = k.a;  // temporary (0, x)
        e.regs[504] = k.b;  // temporary (1, x)
        e.Run(stream);
        EXPECT_EQ(e.regs[508], k.expected) << k.opcode;
    }
}

// Edge cases of the operand binding and of the one- and two-source handlers
// at every shape: 8 channels; 16 channels in register pairs; two halves of
// 8 (the second in channel group 2); two halves of 16 in pairs. Temporary
// (r, c) of half h register j is 500 + ((4r + c) H + h) R + j for H halves
// of R registers.
TEST_F(SimdHandlers, EdgeCasesAtEveryShape) {
    struct Shape {
        uint32_t width, halves, registers;
    };
    const Shape shapes[4] = {{8, 1, 1}, {16, 1, 2}, {8, 2, 1}, {16, 2, 2}};
    struct Case {
        const char* name;
        uint32_t token;
        ILOperand destination;
        std::vector<ILOperand> sources;
        std::string golden[4];
    };
    const ILOperand negated = ILWithBit(Src(1, 1), kILSrcNegate, true);
    const Case cases[] = {
        {"add, negated source 1",
         12,
         Dst(1, 2, 0x3),
         {Src(1, 0), negated},
         {"k16 op341 w8 g0 dst=r508 src=r500,-r504\n"
          "k16 op341 w8 g0 dst=r509 src=r501,-r505\n",
          "k16 op341 w16 g0 dst=r516<2> src=r500<2>,-r508<2>\n"
          "k16 op341 w16 g0 dst=r518<2> src=r502<2>,-r510<2>\n",
          "k16 op341 w8 g0 dst=r516 src=r500,-r508\n"
          "k16 op341 w8 g0 dst=r518 src=r502,-r510\n"
          "k16 op341 w8 g2 dst=r517 src=r501,-r509\n"
          "k16 op341 w8 g2 dst=r519 src=r503,-r511\n",
          "k16 op341 w16 g0 dst=r532<2> src=r500<2>,-r516<2>\n"
          "k16 op341 w16 g0 dst=r536<2> src=r504<2>,-r520<2>\n"
          "k16 op341 w16 g2 dst=r534<2> src=r502<2>,-r518<2>\n"
          "k16 op341 w16 g2 dst=r538<2> src=r506<2>,-r522<2>\n"}},
        {"predicated float max",
         36 | kPredicated,
         Dst(1, 2, 0x1),
         {Src(1, 0), Src(1, 1)},
         {"k16 op382 w8 g0 dst=r2000 src=r500,r504\n"
          "k16 op306 w8 g0 dst=r508 src=r2000;r450\n",
          "k16 op382 w16 g0 dst=r2000<2> src=r500<2>,r508<2>\n"
          "k16 op306 w16 g0 dst=r516<2> src=r2000<2>;r450\n",
          "k16 op382 w8 g0 dst=r2000 src=r500,r508\n"
          "k16 op382 w8 g2 dst=r2004 src=r501,r509\n"
          "k16 op306 w8 g0 dst=r516 src=r2000;r450\n"
          "k16 op306 w8 g2 dst=r517 src=r2004;r451\n",
          "k16 op382 w16 g0 dst=r2000<2> src=r500<2>,r516<2>\n"
          "k16 op382 w16 g2 dst=r2008<2> src=r502<2>,r518<2>\n"
          "k16 op306 w16 g0 dst=r532<2> src=r2000<2>;r450\n"
          "k16 op306 w16 g2 dst=r534<2> src=r2008<2>;r451\n"}},
        {"shift, w only, saturate",
         213,
         ILWithBit(Dst(1, 2, 0x8), kILDstSaturate, true),
         {Src(1, 0), Src(1, 1)},
         {"k16 op338 w8 g0 dst=r511:sat src=r503,r507\n",
          "k16 op338 w16 g0 dst=r522<2>:sat src=r506<2>,r514<2>\n",
          "k16 op338 w8 g0 dst=r522:sat src=r506,r514\n"
          "k16 op338 w8 g2 dst=r523:sat src=r507,r515\n",
          "k16 op338 w16 g0 dst=r544<2>:sat src=r512<2>,r528<2>\n"
          "k16 op338 w16 g2 dst=r546<2>:sat src=r514<2>,r530<2>\n"}},
        {"negate of a negated source",
         88,
         Dst(1, 2, 0x1),
         {negated},
         {"k0 op18 w8 g0 dst=r508 src=r504\n", "k0 op18 w16 g0 dst=r516<2> src=r508<2>\n",
          "k0 op18 w8 g0 dst=r516 src=r508\n"
          "k0 op18 w8 g2 dst=r517 src=r509\n",
          "k0 op18 w16 g0 dst=r532<2> src=r516<2>\n"
          "k0 op18 w16 g2 dst=r534<2> src=r518<2>\n"}},
        {"x derivative of an immediate",
         55,
         Dst(1, 2, 0x1),
         {Src(9, 1)},
         {"k16 op300 w8 g0 dst=r2000 src=#0x40000000\n"
          "k16 op300 w8 g0 dst=r2001 src=#0x40000000\n"
          "k16 op300 w8 g0 dst=r2002 src=#0x40000000\n"
          "k16 op300 w8 g0 dst=r2003 src=#0x40000000\n"
          "k16 op319 w8 g0 dst=r508 src=r2000\n",
          "k16 op300 w16 g0 dst=r2000<2> src=#0x40000000\n"
          "k16 op300 w16 g0 dst=r2002<2> src=#0x40000000\n"
          "k16 op300 w16 g0 dst=r2004<2> src=#0x40000000\n"
          "k16 op300 w16 g0 dst=r2006<2> src=#0x40000000\n"
          "k16 op319 w16 g0 dst=r516<2> src=r2000<2>\n",
          "k16 op300 w8 g0 dst=r2000 src=#0x40000000\n"
          "k16 op300 w8 g0 dst=r2001 src=#0x40000000\n"
          "k16 op300 w8 g0 dst=r2002 src=#0x40000000\n"
          "k16 op300 w8 g0 dst=r2003 src=#0x40000000\n"
          "k16 op300 w8 g2 dst=r2004 src=#0x40000000\n"
          "k16 op300 w8 g2 dst=r2005 src=#0x40000000\n"
          "k16 op300 w8 g2 dst=r2006 src=#0x40000000\n"
          "k16 op300 w8 g2 dst=r2007 src=#0x40000000\n"
          "k16 op319 w8 g0 dst=r516 src=r2000\n"
          "k16 op319 w8 g2 dst=r517 src=r2004\n",
          "k16 op300 w16 g0 dst=r2000<2> src=#0x40000000\n"
          "k16 op300 w16 g0 dst=r2002<2> src=#0x40000000\n"
          "k16 op300 w16 g0 dst=r2004<2> src=#0x40000000\n"
          "k16 op300 w16 g0 dst=r2006<2> src=#0x40000000\n"
          "k16 op300 w16 g2 dst=r2008<2> src=#0x40000000\n"
          "k16 op300 w16 g2 dst=r2010<2> src=#0x40000000\n"
          "k16 op300 w16 g2 dst=r2012<2> src=#0x40000000\n"
          "k16 op300 w16 g2 dst=r2014<2> src=#0x40000000\n"
          "k16 op319 w16 g0 dst=r532<2> src=r2000<2>\n"
          "k16 op319 w16 g2 dst=r534<2> src=r2008<2>\n"}},
        {"input read as xyxy",
         1,
         Dst(1, 2),
         {Src(22, 0, 0x44)},
         {"k0 op18 w8 g0 dst=r100 src=r800\n"
          "k0 op18 w8 g0 dst=r104 src=r802\n"
          "k0 op18 w8 g0 dst=r508 src=r100\n"
          "k0 op18 w8 g0 dst=r509 src=r104\n"
          "k0 op18 w8 g0 dst=r510 src=r100\n"
          "k0 op18 w8 g0 dst=r511 src=r104\n",
          "k0 op18 w16 g0 dst=r100<2> src=r800<2>\n"
          "k0 op18 w16 g0 dst=r104<2> src=r804<2>\n"
          "k0 op18 w16 g0 dst=r516<2> src=r100<2>\n"
          "k0 op18 w16 g0 dst=r518<2> src=r104<2>\n"
          "k0 op18 w16 g0 dst=r520<2> src=r100<2>\n"
          "k0 op18 w16 g0 dst=r522<2> src=r104<2>\n",
          "k0 op18 w8 g0 dst=r100 src=r800\n"
          "k0 op18 w8 g2 dst=r102 src=r801\n"
          "k0 op18 w8 g0 dst=r104 src=r802\n"
          "k0 op18 w8 g2 dst=r106 src=r803\n"
          "k0 op18 w8 g0 dst=r516 src=r100\n"
          "k0 op18 w8 g0 dst=r518 src=r104\n"
          "k0 op18 w8 g0 dst=r520 src=r100\n"
          "k0 op18 w8 g0 dst=r522 src=r104\n"
          "k0 op18 w8 g2 dst=r517 src=r102\n"
          "k0 op18 w8 g2 dst=r519 src=r106\n"
          "k0 op18 w8 g2 dst=r521 src=r102\n"
          "k0 op18 w8 g2 dst=r523 src=r106\n",
          "k0 op18 w16 g0 dst=r100<2> src=r800<2>\n"
          "k0 op18 w16 g2 dst=r102<2> src=r802<2>\n"
          "k0 op18 w16 g0 dst=r104<2> src=r804<2>\n"
          "k0 op18 w16 g2 dst=r106<2> src=r806<2>\n"
          "k0 op18 w16 g0 dst=r532<2> src=r100<2>\n"
          "k0 op18 w16 g0 dst=r536<2> src=r104<2>\n"
          "k0 op18 w16 g0 dst=r540<2> src=r100<2>\n"
          "k0 op18 w16 g0 dst=r544<2> src=r104<2>\n"
          "k0 op18 w16 g2 dst=r534<2> src=r102<2>\n"
          "k0 op18 w16 g2 dst=r538<2> src=r106<2>\n"
          "k0 op18 w16 g2 dst=r542<2> src=r102<2>\n"
          "k0 op18 w16 g2 dst=r546<2> src=r106<2>\n"}},
        // A predicated write takes each component's own predicate register
        // (component c of half h at 450 + 2c + h).
        {"predicated output with an offset",
         1 | kPredicated,
         ILWithBit(Dst(3, 1, 0x5), kILDstOffset, true),
         {Src(1, 0)},
         {"k0 op18 w8 g0 dst=r300 src=r908\n"
          "k0 op18 w8 g0 dst=r308 src=r912\n"
          "k16 op306 w8 g0 dst=r300 src=r500;r450\n"
          "k16 op306 w8 g0 dst=r308 src=r502;r454\n"
          "k0 op18 w8 g0 dst=r908 src=r300\n"
          "k0 op18 w8 g0 dst=r912 src=r308\n",
          "k0 op18 w16 g0 dst=r300<2> src=r916<2>\n"
          "k0 op18 w16 g0 dst=r308<2> src=r924<2>\n"
          "k16 op306 w16 g0 dst=r300<2> src=r500<2>;r450\n"
          "k16 op306 w16 g0 dst=r308<2> src=r504<2>;r454\n"
          "k0 op18 w16 g0 dst=r916<2> src=r300<2>\n"
          "k0 op18 w16 g0 dst=r924<2> src=r308<2>\n",
          "k0 op18 w8 g0 dst=r300 src=r908\n"
          "k0 op18 w8 g2 dst=r302 src=r909\n"
          "k0 op18 w8 g0 dst=r308 src=r912\n"
          "k0 op18 w8 g2 dst=r310 src=r913\n"
          "k16 op306 w8 g0 dst=r300 src=r500;r450\n"
          "k16 op306 w8 g0 dst=r308 src=r504;r454\n"
          "k16 op306 w8 g2 dst=r302 src=r501;r451\n"
          "k16 op306 w8 g2 dst=r310 src=r505;r455\n"
          "k0 op18 w8 g0 dst=r908 src=r300\n"
          "k0 op18 w8 g2 dst=r909 src=r302\n"
          "k0 op18 w8 g0 dst=r912 src=r308\n"
          "k0 op18 w8 g2 dst=r913 src=r310\n",
          "k0 op18 w16 g0 dst=r300<2> src=r916<2>\n"
          "k0 op18 w16 g2 dst=r302<2> src=r918<2>\n"
          "k0 op18 w16 g0 dst=r308<2> src=r924<2>\n"
          "k0 op18 w16 g2 dst=r310<2> src=r926<2>\n"
          "k16 op306 w16 g0 dst=r300<2> src=r500<2>;r450\n"
          "k16 op306 w16 g0 dst=r308<2> src=r508<2>;r454\n"
          "k16 op306 w16 g2 dst=r302<2> src=r502<2>;r451\n"
          "k16 op306 w16 g2 dst=r310<2> src=r510<2>;r455\n"
          "k0 op18 w16 g0 dst=r916<2> src=r300<2>\n"
          "k0 op18 w16 g2 dst=r918<2> src=r302<2>\n"
          "k0 op18 w16 g0 dst=r924<2> src=r308<2>\n"
          "k0 op18 w16 g2 dst=r926<2> src=r310<2>\n"}},
    };
    for (uint32_t n = 0; n < 4; ++n) {
        for (const Case& k : cases) {
            const Shape& sh = shapes[n];
            Create(9, sh.width, sh.halves, sh.registers);
            layout.registersAfterPayload = 0;
            WithClientMode(2);
            Clear();
            ILInstruction* r = nullptr;
            ASSERT_EQ(list->NewInstruction(&r), kStatusOk);
            r->SetToken(k.token);
            r->SetDestination(0, k.destination);
            for (uint32_t j = 0; j < k.sources.size(); ++j) r->SetSource(j, k.sources[j]);
            r->SetPredicate(Src(8, 0));
            r->SetSourceLiteral(0, 0, 0x40000000);
            EXPECT_EQ(Translate(list->Count() - 1), kStatusOk) << k.name << " shape " << n;
            EXPECT_EQ(Dump(), k.golden[n]) << k.name << " shape " << n;
        }
    }
}

// Running out of IR memory in any handler is what the dispatcher answers
// (not "nothing done"), and nothing is appended. The wide multiply is the
// exception: it answers 2 for any failure (its own test below).
TEST_F(SimdHandlers, HandlersReportRunningOutOfMemory) {
    struct Case {
        const char* name;
        uint32_t token;
        std::vector<ILOperand> destinations, sources;
    };
    const Case cases[] = {
        {"move", 1, {Dst(1, 2)}, {Src(1, 0)}},
        {"add", 12, {Dst(1, 2)}, {Src(1, 0), Src(1, 1)}},
        {"fraction", 26, {Dst(1, 2)}, {Src(1, 0)}},
        {"cosine", 17, {Dst(1, 2, 0x1)}, {Src(1, 0)}},
        {"sine and cosine", 51, {Dst(1, 2)}, {Src(1, 0)}},
        {"power", 42, {Dst(1, 2, 0x1)}, {Src(1, 0), Src(1, 1)}},
        {"interpolation", 27, {Dst(1, 2)}, {Src(1, 0), Src(1, 1), Src(1, 3)}},
        {"signed division", 83, {Dst(1, 2), Dst(1, 3)}, {Src(1, 0), Src(1, 1)}},
        {"add with carry", 96, {Dst(1, 2), Dst(1, 3)}, {Src(1, 0), Src(1, 1)}},
        {"compare-select", 4, {Dst(1, 2)}, {Src(1, 0), Src(1, 1), Src(1, 3), Src(1, 4)}},
        {"dot product", 21, {Dst(1, 2)}, {Src(1, 0), Src(1, 1)}},
        {"normalize", 40, {Dst(1, 2)}, {Src(1, 0)}},
        {"leading zeros", 101, {Dst(1, 2)}, {Src(1, 0)}},
        {"conversion", 150, {Dst(1, 2)}, {Src(1, 0)}},
        {"bracketed conversion", 77, {Dst(1, 2)}, {Src(1, 0)}},
        {"sample", 260, {Dst(1, 2)}, {Src(1, 0), Src(5, 1), Src(6, 0)}},
        {"size query", 279, {Dst(1, 2)}, {Src(1, 0), Src(5, 1)}},
    };
    IRArena empty;
    IRInstructionStream failing(&empty);
    for (const Case& k : cases) {
        Create(9, 8, 1);
        ILInstruction* r = nullptr;
        ASSERT_EQ(list->NewInstruction(&r), kStatusOk);
        r->SetToken(k.token);
        for (uint32_t j = 0; j < k.destinations.size(); ++j)
            r->SetDestination(j, k.destinations[j]);
        for (uint32_t j = 0; j < k.sources.size(); ++j) r->SetSource(j, k.sources[j]);
        EXPECT_EQ(translator->TranslateInstruction(list->Count() - 1, list, &failing) & 5u,
                  kStatusOutOfMemory)
            << k.name;
        EXPECT_EQ(failing.Count(), 0u) << k.name;
    }
}

// ---- One-source operations ----

TEST_F(SimdHandlers, OneSourceGoldens) {
    struct Case {
        const char* name;
        uint32_t opcode;
        ILOperand source;
        bool flagA;
        std::string golden;
    };
    const ILOperand negated = ILWithBit(Src(1, 1), kILSrcNegate, true);
    const Case cases[] = {
        // The toggled negate cancels: a plain move.
        {"negate of a negated source", 88, negated, false, "k0 op18 w8 g0 dst=r508 src=r504\n"},
        {"y derivative, flag set", 56, negated, true, "k16 op320 w8 g0 dst=r508 src=r504\n"},
        {"y derivative, flag clear", 56, negated, false, "k16 op320 w8 g0 dst=r508 src=-r504\n"},
        // The immediate is moved into registers first.
        {"x derivative of an immediate", 55, Src(9, 1), false,
         "k16 op300 w8 g0 dst=r2000 src=#0x40000000\n"
         "k16 op300 w8 g0 dst=r2001 src=#0x40000000\n"
         "k16 op300 w8 g0 dst=r2002 src=#0x40000000\n"
         "k16 op300 w8 g0 dst=r2003 src=#0x40000000\n"
         "k16 op319 w8 g0 dst=r508 src=r2000\n"},
        {"f32 to u16", 147, Src(1, 1), false, "k16 op266 w8 g0 dst=r508 src=r504\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        layout.registersAfterPayload = 0;
        owner.flagA = k.flagA ? 1 : 0;
        Clear();
        const uint32_t i = Add(k.opcode, {Dst(1, 2, 0x1)}, {k.source},
                               [](ILInstruction& r) { r.SetSourceLiteral(0, 0, 0x40000000); });
        EXPECT_EQ(Translate(i), kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

TEST_F(SimdHandlers, FractionFixUps) {
    Create(9, 8, 1);
    translator->SetOption(TranslatorOption::kFractionBelowOne, true);
    translator->SetOption(TranslatorOption::kFractionAbsolute, true);
    ASSERT_EQ(Translate(Add(26, {Dst(1, 2, 0x1)}, {Src(1, 0)})), kStatusOk);
    // Fraction, the compare with 1.0, the select, the move back, then the
    // absolute value last.
    EXPECT_EQ(Dump(),
              "k16 op309 w8 g0 dst=r508 src=r500\n"
              "k17 op325 w8 g0 dst=r2000 src=r508,#0x3f800000\n"
              "k16 op375 w8 g0 dst=r2003 src=r508,#0x3f7fffff;r2000\n"
              "k0 op18 w8 g0 dst=r508 src=r2003\n"
              "k16 op306 w8 g0 dst=r508 src=|r508|\n");
    // A fraction that rounds to 1.0 becomes the largest float below it; an
    // exact fraction passes.
    struct Case {
        float in;
        uint32_t out;
    };
    for (const Case& k : {Case{-1e-8f, 0x3F7FFFFFu}, Case{2.25f, SimdEvaluator::U(0.25f)},
                          Case{-0.75f, SimdEvaluator::U(0.25f)}}) {
        SimdEvaluator e;
        e.regs[500] = SimdEvaluator::U(k.in);
        e.Run(stream);
        EXPECT_EQ(e.regs[508], k.out) << k.in;
    }
}

TEST_F(SimdHandlers, FractionFixUpsTestEachComponent) {
    Create(9, 8, 1);
    translator->SetOption(TranslatorOption::kFractionBelowOne, true);
    ASSERT_EQ(Translate(Add(26, {Dst(1, 2, 0x3)}, {Src(1, 0)})), kStatusOk);
    // x rounds to 1.0, y does not: only x is replaced.
    SimdEvaluator e;
    e.regs[500] = SimdEvaluator::U(-1e-8f);
    e.regs[501] = SimdEvaluator::U(1.5f);
    e.Run(stream);
    EXPECT_EQ(e.regs[508], 0x3F7FFFFFu);
    EXPECT_EQ(e.regs[509], SimdEvaluator::U(0.5f));
    Clear();
    e.regs[500] = SimdEvaluator::U(1.5f);
    e.regs[501] = SimdEvaluator::U(-1e-8f);
    ASSERT_EQ(Translate(Add(26, {Dst(1, 2, 0x3)}, {Src(1, 0)})), kStatusOk);
    e.Run(stream);
    EXPECT_EQ(e.regs[508], SimdEvaluator::U(0.5f));
    EXPECT_EQ(e.regs[509], 0x3F7FFFFFu);
}

// A fraction into the pixel mask (register type 34, bound in place to the
// first half's mask register 670): the fix-ups act on that register, which
// holds the result, not on the unbound four-component destination.
TEST_F(SimdHandlers, FractionFixUpsIntoThePixelMask) {
    programType = 2;
    layout.names.fragment.discardMask[0] = 670;
    layout.names.fragment.discardMask[2] = 672;
    Create(9, 8, 1);
    translator->SetOption(TranslatorOption::kFractionBelowOne, true);
    translator->SetOption(TranslatorOption::kFractionAbsolute, true);
    ASSERT_EQ(Translate(Add(26, {Dst(34, 0, 0x1)}, {Src(1, 0)})), kStatusOk);
    EXPECT_EQ(Dump(),
              "k16 op309 w8 g0 dst=r670 src=r500\n"
              "k17 op325 w8 g0 dst=r2000 src=r670,#0x3f800000\n"
              "k16 op375 w8 g0 dst=r2003 src=r670,#0x3f7fffff;r2000\n"
              "k0 op18 w8 g0 dst=r670 src=r2003\n"
              "k16 op306 w8 g0 dst=r670 src=|r670|\n");
    for (const auto& [in, out] :
         {std::pair{-1e-8f, 0x3F7FFFFFu}, std::pair{2.25f, SimdEvaluator::U(0.25f)}}) {
        SimdEvaluator e;
        e.regs[500] = SimdEvaluator::U(in);
        e.Run(stream);
        EXPECT_EQ(e.regs[670], out) << in;
    }
}

TEST_F(SimdHandlers, NegationMatchesTheHost) {
    Create(9, 8, 1);
    for (uint32_t v : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
        Clear();
        ASSERT_EQ(Translate(Add(88, {Dst(1, 2, 0x1)}, {Src(1, 0)})), kStatusOk);
        SimdEvaluator e;
        e.regs[500] = v;
        e.Run(stream);
        EXPECT_EQ(e.regs[508], 0u - v) << v;
    }
}

}  // namespace

namespace {

// ---- The dispatcher's own handlers ----

TEST_F(SimdHandlers, ConversionsTakeTheirOpcodesAndMatchTheHost) {
    // IL 144-191 in order: the IR conversion of each source and destination
    // type pair.
    const uint32_t kIR[48] = {252, 257, 262, 266, 264, 268, 253, 254, 255, 256, 271, 285,
                              280, 287, 282, 258, 260, 259, 261, 270, 276, 289, 278, 291,
                              263, 284, 277, 272, 292, 294, 267, 281, 288, 273, 296, 298,
                              265, 286, 279, 293, 297, 274, 269, 283, 290, 295, 299, 275};
    Create(9, 8, 1);
    for (uint32_t il = 144; il <= 191; ++il) {
        Clear();
        ASSERT_EQ(Translate(Add(il, {Dst(1, 2, 0x1)}, {Src(1, 0)})), kStatusOk) << il;
        const std::vector<uint32_t> ops = Opcodes(stream);
        EXPECT_EQ(ops, std::vector<uint32_t>{kIR[il - 144]}) << il;
    }
    // The integer widenings and narrowings and the conversions to float
    // run against the host's.
    auto f = [](float x) { return SimdEvaluator::U(x); };
    struct Case {
        uint32_t il, in, out;
    };
    const Case cases[] = {
        {150, 0xFFFFFFFEu, f(-2.0f)},    {168, 0x00018000u, f(-32768.0f)},
        {180, 0x000000FFu, f(-1.0f)},    {174, 0xFFFF8000u, f(32768.0f)},
        {186, 0x00000180u, f(128.0f)},   {169, 0x0000FFFEu, 0xFFFFFFFEu},
        {155, 0x00017FFFu, 0x00007FFFu}, {181, 0x00000080u, 0xFFFFFF80u},
        {157, 0x0000017Fu, 0x0000007Fu}, {176, 0xFFFF1234u, 0x00001234u},
        {165, 0x00051234u, 0x00001234u}, {188, 0xFFFFFFABu, 0x000000ABu},
        {167, 0x000001ABu, 0x000000ABu},
    };
    for (const Case& k : cases) {
        Clear();
        ASSERT_EQ(Translate(Add(k.il, {Dst(1, 2, 0x1)}, {Src(1, 0)})), kStatusOk);
        SimdEvaluator e;
        e.regs[500] = k.in;
        e.Run(stream);
        EXPECT_EQ(e.regs[508], k.out) << k.il;
    }
}

// The conversions at the edges of their types, with and without the
// destination's saturate: float to integer truncates toward zero; NaN and
// values out of range give 0x80000000 to a signed 32-bit integer (saturated,
// 2^31 and above give 0x7FFFFFFF); to an unsigned 32-bit integer the low word
// of the 64-bit truncation, so a negative value wraps; the narrow types keep
// the low bits unless saturated, when they clamp to their range. Integers
// reach float rounded to nearest even; a float reaches half-float bits
// truncated.
TEST_F(SimdHandlers, ConversionEdgesMatchTheHost) {
    auto f = [](float x) { return SimdEvaluator::U(x); };
    auto s = [](int64_t x) { return static_cast<uint32_t>(x); };
    const float inf = std::numeric_limits<float>::infinity();
    const uint32_t nan = 0x7FC00000u;
    struct Case {
        uint32_t il;
        bool saturate, negate;
        uint32_t in, out;
    };
    const Case cases[] = {
        // f32 to s32.
        {144, false, false, f(-7.9f), s(-7)},
        {144, false, false, f(-0.0f), 0},
        {144, false, true, f(3.5f), s(-3)},
        {144, false, false, nan, 0x80000000u},
        {144, true, false, nan, 0x80000000u},
        {144, false, false, f(inf), 0x80000000u},
        {144, true, false, f(inf), 0x7FFFFFFFu},
        {144, true, false, f(-inf), 0x80000000u},
        {144, false, false, f(3e9f), 0x80000000u},
        {144, true, false, f(3e9f), 0x7FFFFFFFu},
        {144, true, false, f(2147483648.0f), 0x7FFFFFFFu},
        {144, false, false, f(2147483520.0f), 2147483520u},
        {144, false, false, f(-2147483648.0f), 0x80000000u},
        // f32 to u32: a negative value wraps, whatever the saturate.
        {145, false, false, f(3e9f), 3000000000u},
        {145, false, false, f(-0.9f), 0},
        {145, false, false, f(-1.0f), 0xFFFFFFFFu},
        {145, true, false, f(-1.0f), 0xFFFFFFFFu},
        {145, false, false, f(5e9f), static_cast<uint32_t>(5000000000ull)},
        {145, false, false, nan, 0},
        {145, false, false, f(inf), 0},
        // f32 to s16 and s8.
        {146, false, false, f(40000.0f), s(static_cast<int16_t>(40000))},
        {146, true, false, f(40000.0f), 0x7FFFu},
        {146, true, false, f(-40000.0f), s(-32768)},
        {146, false, false, f(-1.5f), s(-1)},
        {146, true, false, nan, 0},
        {148, false, false, f(200.0f), s(static_cast<int8_t>(200))},
        {148, true, false, f(200.0f), 127},
        {148, true, false, f(-200.0f), s(-128)},
        // f32 to u16 and u8.
        {147, false, false, f(-1.0f), 0xFFFFu},
        {147, true, false, f(-1.0f), 0},
        {147, true, false, f(70000.0f), 0xFFFFu},
        {147, false, false, f(65535.9f), 0xFFFFu},
        {149, false, false, f(300.0f), 300u & 0xFF},
        {149, true, false, f(300.0f), 0xFFu},
        {149, false, false, f(-3.0f), 0xFDu},
        {149, true, false, f(-3.0f), 0},
        // s32 and u32 to f32, rounded to nearest even.
        {150, false, false, 0x7FFFFFFFu, f(static_cast<float>(0x7FFFFFFF))},
        {150, false, false, 16777217u, f(static_cast<float>(16777217))},
        {150, false, false, 16777219u, f(static_cast<float>(16777219))},
        {150, false, false, 0x80000000u, f(-2147483648.0f)},
        {159, false, false, 0xFFFFFFFFu, f(static_cast<float>(0xFFFFFFFFu))},
        {159, false, false, 0x80000001u, f(static_cast<float>(0x80000001u))},
        // f32 to half-float bits (inside its rounding-mode bracket): the
        // mantissa is truncated, never rounded up; overflow gives infinity,
        // NaN the quiet NaN, -0.0 keeps its sign.
        {77, false, false, f(65520.0f), 0x7BFFu},
        {77, false, false, f(65536.0f), 0x7C00u},
        {77, false, false, f(1.0f + std::ldexp(1.0f, -11)), 0x3C00u},
        {77, false, false, f(std::ldexp(1.0f, -24)), 0x0001u},
        {77, false, false, f(1e-8f), 0},
        {77, false, false, f(-0.0f), 0x8000u},
        {77, false, false, nan, 0x7E00u},
        // Integer to integer: negative to unsigned, saturated and wrapped.
        {154, true, false, s(-5), 0},
        {154, false, false, s(-5), s(-5)},
        {163, true, false, 0x80000000u, 0x7FFFFFFFu},
        {163, false, false, 0x80000000u, 0x80000000u},
        {156, true, false, s(-5), 0},
        {156, true, false, 70000u, 0xFFFFu},
        {156, false, false, 70000u, 70000u & 0xFFFF},
        {158, true, false, 300u, 0xFFu},
        {158, true, false, s(-1), 0},
        {158, false, false, s(-1), 0xFFu},
    };
    Create(9, 8, 1);
    for (const Case& k : cases) {
        Clear();
        const ILOperand d = ILWithBit(Dst(1, 2, 0x1), kILDstSaturate, k.saturate);
        const ILOperand a = ILWithBit(Src(1, 0), kILSrcNegate, k.negate);
        ASSERT_EQ(Translate(Add(k.il, {d}, {a})), kStatusOk) << k.il;
        SimdEvaluator e;
        e.regs[500] = k.in;
        e.Run(stream);
        EXPECT_EQ(e.regs[508], k.out)
            << k.il << " sat " << k.saturate << " of 0x" << std::hex << k.in;
    }
}

TEST_F(SimdHandlers, SignedBitfieldExtractMatchesTheHost) {
    Create(9, 8, 1);
    translator->SetOption(TranslatorOption::kExpandOpcode110, true);
    // The field of width w at offset o, sign-extended; width 0 gives 0 and
    // a field reaching bit 31 is the value shifted right arithmetically.
    auto host = [](uint32_t w, uint32_t o, uint32_t value) -> uint32_t {
        w &= 31;
        o &= 31;
        if (w == 0) return 0;
        if (w + o >= 32) return static_cast<uint32_t>(static_cast<int32_t>(value) >> o);
        return static_cast<uint32_t>(static_cast<int32_t>(value << (32 - w - o)) >> (32 - w));
    };
    struct Case {
        uint32_t width, offset, value;
    };
    const Case cases[] = {{4, 4, 0xF0},        {4, 4, 0x70},        {0, 3, 0xFFFFFFFF},
                          {32, 0, 0x80000000}, {8, 24, 0x80000000}, {8, 28, 0x7FFFFFFF},
                          {1, 0, 1},           {31, 1, 0xFFFFFFFE}, {36, 0, 0xFF}};
    for (const Case& k : cases) {
        Clear();
        ASSERT_EQ(Translate(Add(110, {Dst(1, 3, 0x1)}, {Src(1, 0), Src(1, 1), Src(1, 2)})),
                  kStatusOk);
        SimdEvaluator e;
        e.regs[500] = k.width;
        e.regs[504] = k.offset;
        e.regs[508] = k.value;
        e.Run(stream);
        EXPECT_EQ(e.regs[512], host(k.width, k.offset, k.value))
            << k.width << " " << k.offset << " " << k.value;
    }
    EXPECT_EQ(host(4, 4, 0xF0), 0xFFFFFFFFu);
}

TEST_F(SimdHandlers, BitfieldExtractTestsEachWrittenComponent) {
    Create(9, 8, 1);
    translator->SetOption(TranslatorOption::kExpandOpcode110, true);
    ASSERT_EQ(Translate(Add(110, {Dst(1, 3, 0x3)}, {Src(1, 0), Src(1, 1), Src(1, 2)})), kStatusOk);
    // x: width 0; y: width 4 at offset 4 of 0xF0.
    SimdEvaluator e;
    e.regs[500] = 0;
    e.regs[501] = 4;
    e.regs[505] = 4;
    e.regs[508] = 0xF0;
    e.regs[509] = 0xF0;
    e.Run(stream);
    EXPECT_EQ(e.regs[512], 0u);
    EXPECT_EQ(e.regs[513], 0xFFFFFFFFu);
    const std::vector<uint32_t> ops = Opcodes(stream);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 51u), 4);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 53u), 4);
}

TEST_F(SimdHandlers, Opcode356AndTheMoveOpcodes) {
    struct Case {
        uint32_t opcode;
        uint32_t literal;
        std::string golden;
    };
    const ILOperand negated = ILWithBit(Src(1, 1), kILSrcNegate, true);
    const Case cases[] = {
        {356, 0, "k0 op18 w8 g0 dst=r508 src=r500\n"},
        {356, 16, "k0 op18 w8 g0 dst=r508 src=r504\n"},
        {356, 17, "k0 op18 w8 g0 dst=r508 src=r500\n"},
        // Unmasked, with the sources' own modifiers.
        {356, 5, "k16 op376 w8 g0 all dst=r508 src=r500,-r504,#0x00000005\n"},
        // The source's negate is not applied.
        {206, 0, "k0 op41 w8 g0 dst=r508 src=r504\n"},
        {208, 0, "k0 op43 w8 g0 dst=r508 src=r504\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        const ILOperand first = k.opcode == 356 ? Src(1, 0) : negated;
        const uint32_t i = Add(k.opcode, {Dst(1, 2, 0x1)}, {first, negated, Src(9, 1)},
                               [&](ILInstruction& r) { r.SetSourceLiteral(2, 0, k.literal); });
        EXPECT_EQ(Translate(i), kStatusOk) << k.opcode << " " << k.literal;
        EXPECT_EQ(Dump(), k.golden) << k.opcode << " " << k.literal;
    }
}

}  // namespace

namespace {

// ---- Math functions ----

TEST_F(SimdHandlers, MathGoldens) {
    struct Case {
        const char* name;
        uint32_t opcode;
        int32_t clientMode;
        bool expandPower;
        std::vector<ILOperand> destinations;
        ILOperand source0;
        std::string golden;
    };
    const ILOperand negated = ILWithBit(Src(1, 0), kILSrcNegate, true);
    const ILOperand x = Dst(1, 2, 0x1);
    const Case cases[] = {
        // The reduction reads -x; the sine reads its result. Each
        // truncation writes its round-increment flag into a fresh flag,
        // not into register 0.
        {"sine, mode 2",
         50,
         2,
         false,
         {x},
         negated,
         "k16 op306 w8 g0 dst=r2000 src=#0x439d1463\n"
         "k16 op306 w8 g0 dst=r2001 src=#0x439d1463\n"
         "k16 op306 w8 g0 dst=r2002 src=#0x439d1463\n"
         "k16 op306 w8 g0 dst=r2003 src=#0x439d1463\n"
         "k16 op342 w8 g0 dst=r2012 src=-r500,#0x3b509b89\n"
         "k16 op342 w8 g0 dst=r2013 src=-r501,#0x3b509b89\n"
         "k16 op342 w8 g0 dst=r2014 src=-r502,#0x3b509b89\n"
         "k16 op342 w8 g0 dst=r2015 src=-r503,#0x3b509b89\n"
         // Each rounding writes its increment flag to a temporary of its own.
         "k16 op315 w8 g0 dst=r2012;r2024 src=r2012\n"
         "k16 op315 w8 g0 dst=r2013;r2027 src=r2013\n"
         "k16 op315 w8 g0 dst=r2014;r2030 src=r2014\n"
         "k16 op315 w8 g0 dst=r2015;r2033 src=r2015\n"
         "k16 op363 w8 g0 dst=r2036 src=r2000,-r2012,-r500\n"
         "k16 op363 w8 g0 dst=r2037 src=r2001,-r2013,-r501\n"
         "k16 op363 w8 g0 dst=r2038 src=r2002,-r2014,-r502\n"
         "k16 op363 w8 g0 dst=r2039 src=r2003,-r2015,-r503\n"
         "k16 op317 w8 g0 dst=r508 src=r2036\n"},
        {"sine, mode 1",
         50,
         1,
         false,
         {x},
         negated,
         "k16 op306 w8 g0 dst=r2000 src=-r500\n"
         "k16 op306 w8 g0 dst=r2001 src=-r501\n"
         "k16 op306 w8 g0 dst=r2002 src=-r502\n"
         "k16 op306 w8 g0 dst=r2003 src=-r503\n"
         "k16 op317 w8 g0 dst=r508 src=r2000\n"},
        {"ln, saturated",
         29,
         1,
         false,
         {ILWithBit(x, kILDstSaturate, true)},
         Src(1, 0),
         "k16 op310 w8 g0 dst=r508 src=r500\n"
         "k16 op342 w8 g0 dst=r508:sat src=r508,#0x3f317218\n"
         "k16 op342 w8 g0 dst=r304:sat src=r304,#0x3f317218\n"
         "k16 op342 w8 g0 dst=r308:sat src=r308,#0x3f317218\n"
         "k16 op342 w8 g0 dst=r312:sat src=r312,#0x3f317218\n"},
        {"exp",
         25,
         1,
         false,
         {x},
         Src(1, 0),
         "k16 op342 w8 g0 dst=r2000 src=r500,#0x3fb8aa3b\n"
         "k16 op342 w8 g0 dst=r2001 src=r501,#0x3fb8aa3b\n"
         "k16 op342 w8 g0 dst=r2002 src=r502,#0x3fb8aa3b\n"
         "k16 op342 w8 g0 dst=r2003 src=r503,#0x3fb8aa3b\n"
         "k16 op308 w8 g0 dst=r508 src=r2000\n"},
        {"sincos xw",
         51,
         1,
         false,
         {Dst(1, 2, 0x9)},
         negated,
         "k16 op307 w8 g0 dst=r508 src=r500\n"
         "k16 op306 w8 g0 dst=r511 src=#0x3dcccccd\n"},
        {"power",
         42,
         1,
         false,
         {Dst(1, 2, 0x3)},
         Src(1, 0),
         "k16 op343 w8 g0 dst=r508 src=r500,r504\n"
         "k16 op343 w8 g0 dst=r509 src=r501,r505\n"},
        {"power expanded",
         42,
         1,
         true,
         {x},
         Src(1, 0),
         "k16 op310 w8 g0 dst=r2000 src=r500\n"
         "k16 op342 w8 g0 dst=r2012 src=r2000,r504\n"
         "k16 op308 w8 g0 dst=r508 src=r2012\n"},
        {"sine and cosine",
         52,
         1,
         false,
         {Dst(1, 2, 0x1), Dst(1, 3, 0x2)},
         negated,
         "k16 op306 w8 g0 dst=r2000 src=-r500\n"
         "k16 op306 w8 g0 dst=r2001 src=-r501\n"
         "k16 op317 w8 g0 dst=r508 src=r2000\n"
         "k16 op307 w8 g0 dst=r513 src=r2001\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        layout.registersAfterPayload = 0;
        WithClientMode(k.clientMode);
        translator->SetOption(TranslatorOption::kExpandPower, k.expandPower);
        Clear();
        ILInstruction* il = nullptr;
        ASSERT_EQ(list->NewInstruction(&il), kStatusOk);
        il->SetToken(k.opcode);
        for (uint32_t d = 0; d < k.destinations.size(); ++d)
            il->SetDestination(d, k.destinations[d]);
        il->SetSource(0, k.source0);
        il->SetSource(1, Src(1, 1));
        EXPECT_EQ(Translate(list->Count() - 1), kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

TEST_F(SimdHandlers, MathResultsMatchTheHost) {
    struct Case {
        uint32_t opcode;
        float a, b;
        double expected;
    };
    const double pi = 3.14159265358979;
    const Case cases[] = {
        {17, 1.0f, 0, std::cos(1.0)},
        {17, 1000.0f, 0, std::cos(1000.0)},
        {50, -2.5f, 0, std::sin(-2.5)},
        {50, 700.0f, 0, std::sin(700.0)},
        {54, 0.5f, 0, std::tan(0.5)},
        {54, 100 * pi + 0.25, 0, std::tan(0.25)},
        {24, 3.0f, 0, 8.0},
        {25, 1.0f, 0, std::exp(1.0)},
        {28, 8.0f, 0, 3.0},
        {29, 10.0f, 0, std::log(10.0)},
        {43, 4.0f, 0, 0.25},
        {48, 4.0f, 0, 0.5},
        {53, 2.0f, 0, std::sqrt(2.0)},
        {42, 2.0f, 10.0f, 1024.0},
        {19, 1.0f, 8.0f, 0.125},
    };
    for (int32_t mode : {1, 2}) {
        for (bool expand : {false, true}) {
            for (const Case& k : cases) {
                Create(9, 8, 1);
                WithClientMode(mode);
                translator->SetOption(TranslatorOption::kExpandPower, expand);
                Clear();
                ASSERT_EQ(Translate(Add(k.opcode, {Dst(1, 2, 0x1)}, {Src(1, 0), Src(1, 1)})),
                          kStatusOk)
                    << k.opcode;
                SimdEvaluator e;
                e.regs[500] = SimdEvaluator::U(k.a);
                e.regs[504] = SimdEvaluator::U(k.b);
                e.Run(stream);
                EXPECT_NEAR(SimdEvaluator::F(e.regs[508]), k.expected,
                            2e-4 * std::max(1.0, std::fabs(k.expected)))
                    << k.opcode << " " << k.a << " mode " << mode;
            }
        }
    }
}

TEST_F(SimdHandlers, SineCosineWritesTheConstantsOfZAndW) {
    Create(9, 8, 1);
    ASSERT_EQ(Translate(Add(51, {Dst(1, 2)}, {ILWithBit(Src(1, 0), kILSrcNegate, true)})),
              kStatusOk);
    SimdEvaluator e;
    e.regs[500] = SimdEvaluator::U(0.5f);
    e.Run(stream);
    EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[508]), std::cos(0.5f));
    EXPECT_FLOAT_EQ(SimdEvaluator::F(e.regs[509]), std::sin(-0.5f));
    EXPECT_EQ(e.regs[510], 0u);
    EXPECT_EQ(e.regs[511], 0x3DCCCCCDu);
}

}  // namespace

namespace {

// ---- Three-source operations, selects and compares ----

TEST_F(SimdHandlers, ConstantUnsignedExtractsFold) {
    struct Case {
        const char* name;
        uint32_t opcode;
        uint32_t width, offset;
        bool constantWidth;
        std::string golden;
    };
    const Case cases[] = {
        {"mask", 109, 8, 0, true,
         "k16 op334 w8 g0 dst=r508 src=r504,#0x000000ff\n"
         "k16 op334 w8 g0 dst=r509 src=r505,#0x000000ff\n"},
        {"shift", 109, 8, 24, true,
         "k16 op339 w8 g0 dst=r508 src=r504,#0x00000018\n"
         "k16 op339 w8 g0 dst=r509 src=r505,#0x00000018\n"},
        {"inside", 109, 8, 4, true,
         "k16 op300 w8 g0 dst=r2000 src=#0x00000008\n"
         "k16 op300 w8 g0 dst=r2001 src=#0x00000008\n"
         "k16 op300 w8 g0 dst=r2002 src=#0x00000008\n"
         "k16 op300 w8 g0 dst=r2003 src=#0x00000008\n"
         "k16 op300 w8 g0 dst=r2012 src=#0x00000004\n"
         "k16 op300 w8 g0 dst=r2013 src=#0x00000004\n"
         "k16 op300 w8 g0 dst=r2014 src=#0x00000004\n"
         "k16 op300 w8 g0 dst=r2015 src=#0x00000004\n"
         "k16 op617 w8 g0 dst=r508 src=r2000,r2012,r504\n"
         "k16 op617 w8 g0 dst=r509 src=r2001,r2013,r505\n"},
        {"zero width", 109, 0, 4, true,
         "k16 op301 w8 g0 dst=r508 src=#0x00000000\n"
         "k16 op301 w8 g0 dst=r509 src=#0x00000000\n"},
        {"width 32", 109, 32, 0, true,
         "k16 op334 w8 g0 dst=r508 src=r504,#0x00000000\n"
         "k16 op334 w8 g0 dst=r509 src=r505,#0x00000000\n"},
        {"register width", 109, 8, 0, false,
         "k16 op300 w8 g0 dst=r2000 src=#0x00000000\n"
         "k16 op300 w8 g0 dst=r2001 src=#0x00000000\n"
         "k16 op300 w8 g0 dst=r2002 src=#0x00000000\n"
         "k16 op300 w8 g0 dst=r2003 src=#0x00000000\n"
         "k16 op617 w8 g0 dst=r508 src=r500,r2000,r504\n"
         "k16 op617 w8 g0 dst=r509 src=r501,r2001,r505\n"},
        {"signed", 110, 8, 0, true,
         "k16 op300 w8 g0 dst=r2000 src=#0x00000008\n"
         "k16 op300 w8 g0 dst=r2001 src=#0x00000008\n"
         "k16 op300 w8 g0 dst=r2002 src=#0x00000008\n"
         "k16 op300 w8 g0 dst=r2003 src=#0x00000008\n"
         "k16 op300 w8 g0 dst=r2012 src=#0x00000000\n"
         "k16 op300 w8 g0 dst=r2013 src=#0x00000000\n"
         "k16 op300 w8 g0 dst=r2014 src=#0x00000000\n"
         "k16 op300 w8 g0 dst=r2015 src=#0x00000000\n"
         "k16 op618 w8 g0 dst=r508 src=r2000,r2012,r504\n"
         "k16 op618 w8 g0 dst=r509 src=r2001,r2013,r505\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        layout.registersAfterPayload = 0;
        Clear();
        const ILOperand width = k.constantWidth ? Src(9, 4) : Src(1, 0);
        const uint32_t i =
            Add(k.opcode, {Dst(1, 2, 0x3)}, {width, Src(9, 4), Src(1, 1)}, [&](ILInstruction& r) {
                for (uint32_t c = 0; c < 4; ++c) {
                    r.SetSourceLiteral(0, c, k.width);
                    r.SetSourceLiteral(1, c, k.offset);
                }
            });
        EXPECT_EQ(Translate(i), kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

TEST_F(SimdHandlers, UnsignedExtractsMatchTheHost) {
    // Folded or not, the field of width n at offset k (width 32 counts as 0).
    struct Case {
        uint32_t width, offset, value, expected;
    };
    const Case cases[] = {{8, 0, 0x12345678, 0x78}, {8, 24, 0x12345678, 0x12},
                          {8, 4, 0x12345678, 0x67}, {0, 4, 0x12345678, 0},
                          {32, 0, 0x12345678, 0},   {4, 30, 0xC0000000, 3},
                          {1, 31, 0x80000000, 1}};
    for (bool constant : {true, false}) {
        for (const Case& k : cases) {
            Create(9, 8, 1);
            Clear();
            const uint32_t i =
                Add(109, {Dst(1, 2, 0x1)},
                    {constant ? Src(9, 1) : Src(1, 0), constant ? Src(9, 1) : Src(1, 3), Src(1, 1)},
                    [&](ILInstruction& r) {
                        r.SetSourceLiteral(0, 0, k.width);
                        r.SetSourceLiteral(1, 0, k.offset);
                    });
            ASSERT_EQ(Translate(i), kStatusOk);
            SimdEvaluator e;
            e.regs[500] = k.width;
            e.regs[512] = k.offset;
            e.regs[504] = k.value;
            e.Run(stream);
            EXPECT_EQ(e.regs[508], k.expected) << k.width << " " << k.offset << " " << constant;
        }
    }
}

TEST_F(SimdHandlers, SelectAndCompareGoldens) {
    struct Case {
        const char* name;
        uint32_t token;
        ILOperand destination;
        std::string golden;
    };
    const Case cases[] = {
        // Per component: the compare into a flag of its own, the select on
        // that flag.
        {"signed compare-select xz", 5 | (4u << 9), Dst(1, 2, 0x5),
         "k17 op324 w8 g0 dst=r2000 src=r500,r504\n"
         "k16 op374 w8 g0 dst=r508 src=r512,r516;r2000\n"
         "k17 op324 w8 g0 dst=r2003 src=r502,r506\n"
         "k16 op374 w8 g0 dst=r510 src=r514,r518;r2003\n"},
        {"predicated compare-select", 4 | (1u << 9) | kPredicated, Dst(1, 2, 0x1),
         "k17 op322 w8 g0 dst=r2000 src=r500,r504\n"
         "k16 op373 w8 g0 dst=r2003 src=r512,r516;r2000\n"
         "k16 op306 w8 g0 dst=r508 src=r2003;r450\n"},
        {"compare into a temporary", 216 | (2u << 9), Dst(1, 2, 0x1),
         "k17 op322 w8 g0 dst=r508;r2000 src=r500,r504\n"},
        {"predicated compare", 216 | (2u << 9) | kPredicated, Dst(1, 2, 0x1),
         "k17 op322 w8 g0 dst=r2000 src=r500,r504\n"
         "k16 op300 w8 g0 dst=r508 src=r2000;r450\n"},
        // The result reaches the predicate register under the predicate.
        {"predicated compare into a predicate", 216 | (2u << 9) | kPredicated, Dst(8, 0, 0x1),

         "k0 op18 w8 g0 dst=r100 src=r450\n"
         "k17 op322 w8 g0 dst=r2000 src=r500,r504\n"
         "k16 op300 w8 g0 dst=r450 src=r2000;r100\n"},
        {"zero test", 7 | (1u << 12), Dst(1, 2, 0x3),
         "k17 op325 w8 g0 dst=r2000 src=r500,#0x00000000\n"
         "k16 op373 w8 g0 dst=r508 src=r504,r512;r2000\n"
         "k17 op325 w8 g0 dst=r2003 src=r501,#0x00000000\n"
         "k16 op373 w8 g0 dst=r509 src=r505,r513;r2003\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        layout.registersAfterPayload = 0;
        Clear();
        const uint32_t i =
            Add(k.token, {k.destination}, {Src(1, 0), Src(1, 1), Src(1, 3), Src(1, 4)},
                [](ILInstruction& r) { r.SetPredicate(Src(8, 0)); });
        EXPECT_EQ(Translate(i), kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

// A predicated equality compare into the predicate register itself, run:
// where the predicate holds it becomes the comparison's answer, elsewhere
// it keeps its value.
TEST_F(SimdHandlers, PredicatedCompareIntoItsPredicateKeepsTheResult) {
    struct Case {
        float a, b;
        uint32_t predicate, expected;
    };
    const Case cases[] = {
        {1.0f, 1.0f, ~0u, ~0u},
        {1.0f, 2.0f, ~0u, 0u},
        {1.0f, 1.0f, 0u, 0u},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        layout.registersAfterPayload = 0;
        Clear();
        ASSERT_EQ(
            Translate(Add(216 | (2u << 9) | kPredicated, {Dst(8, 0, 0x1)}, {Src(1, 0), Src(1, 1)},
                          [](ILInstruction& r) { r.SetPredicate(Src(8, 0)); })),
            kStatusOk);
        SimdEvaluator e;
        e.regs[500] = SimdEvaluator::U(k.a);
        e.regs[504] = SimdEvaluator::U(k.b);
        e.regs[450] = k.predicate;
        e.Run(stream);
        EXPECT_EQ(e.regs[450], k.expected) << k.a << " " << k.b << " " << k.predicate;
    }
}

TEST_F(SimdHandlers, ZeroTestSelectsByTheBits) {
    Create(9, 8, 1);
    struct Case {
        uint32_t test;
        uint32_t x, y;
        uint32_t expectedX, expectedY;
    };
    // Source 1 in temporary 1 (7), source 2 in temporary 3 (9).
    const Case cases[] = {{1, 0, 0x80000000u, 7, 9}, {2, 0, 0x80000000u, 9, 7}};
    for (const Case& k : cases) {
        Clear();
        ASSERT_EQ(
            Translate(Add(7 | (k.test << 12), {Dst(1, 2, 0x3)}, {Src(1, 0), Src(1, 1), Src(1, 3)})),
            kStatusOk);
        SimdEvaluator e;
        e.regs[500] = k.x;
        e.regs[501] = k.y;
        e.regs[504] = e.regs[505] = 7;
        e.regs[512] = e.regs[513] = 9;
        e.Run(stream);
        EXPECT_EQ(e.regs[508], k.expectedX) << k.test;
        EXPECT_EQ(e.regs[509], k.expectedY) << k.test;
    }
    // Test 3 is not a zero test: nothing is emitted.
    Clear();
    EXPECT_EQ(
        Translate(Add(7 | (3u << 12), {Dst(1, 2, 0x3)}, {Src(1, 0), Src(1, 1), Src(1, 3)})) & 1u,
        0u);
    EXPECT_EQ(stream.Count(), 0u);
}

TEST_F(SimdHandlers, CompareSelectMatchesTheHost) {
    Create(9, 8, 1);
    auto u = SimdEvaluator::U;
    // kind: 1 >, 2 ==, 3 >=, 4 <, 5 !=, 6 <=.
    for (uint32_t kind = 1; kind <= 6; ++kind) {
        for (float b : {-1.0f, 2.0f, 3.0f}) {
            Clear();
            ASSERT_EQ(Translate(Add(4 | (kind << 9), {Dst(1, 2, 0x1)},
                                    {Src(1, 0), Src(1, 1), Src(1, 3), Src(1, 4)})),
                      kStatusOk);
            SimdEvaluator e;
            const float a = 2.0f;
            e.regs[500] = u(a);
            e.regs[504] = u(b);
            e.regs[512] = u(10.0f);
            e.regs[516] = u(20.0f);
            e.Run(stream);
            const bool holds = kind == 1   ? a > b
                               : kind == 2 ? a == b
                               : kind == 3 ? a >= b
                               : kind == 4 ? a < b
                               : kind == 5 ? a != b
                                           : a <= b;
            EXPECT_EQ(SimdEvaluator::F(e.regs[508]), holds ? 10.0f : 20.0f) << kind << " " << b;
        }
    }
}

}  // namespace

namespace {

// ---- Dot products, normalize, cross product ----

// Temporaries 0 and 1 hold the two source vectors.
void LoadVectors(SimdEvaluator& e, const float (&a)[4], const float (&b)[4]) {
    for (uint32_t c = 0; c < 4; ++c) {
        e.regs[500 + c] = SimdEvaluator::U(a[c]);
        e.regs[504 + c] = SimdEvaluator::U(b[c]);
    }
}

TEST_F(SimdHandlers, VectorOperationsMatchTheHost) {
    const float a[4] = {1, 2, 3, 100}, b[4] = {4, 5, 6, 7};
    struct Case {
        uint32_t opcode;
        uint32_t mask;
        ILOperand source1;
        float expected[4];
    };
    const ILOperand negated = ILWithBit(Src(1, 1), kILSrcNegate, true);
    const Case cases[] = {
        {20, 0xF, Src(1, 1), {14, 14, 14, 14}},
        {21, 0x1, Src(1, 1), {32, 0, 0, 0}},
        {22, 0x6, Src(1, 1), {0, 732, 732, 0}},
        {23, 0x1, Src(1, 1), {39, 0, 0, 0}},  // ((1 x 4 + 7) + 3 x 6) + 2 x 5
        {18, 0xF, Src(1, 1), {2 * 6 - 3 * 5, 3 * 4 - 1 * 6, 1 * 5 - 2 * 4, 1}},
        {18, 0x7, negated, {-(2 * 6 - 3 * 5), -(3 * 4 - 1 * 6), -(1 * 5 - 2 * 4), 0}},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        ASSERT_EQ(Translate(Add(k.opcode, {Dst(1, 2, k.mask)}, {Src(1, 0), k.source1})), kStatusOk)
            << k.opcode;
        SimdEvaluator e;
        LoadVectors(e, a, b);
        e.Run(stream);
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_EQ(SimdEvaluator::F(e.regs[508 + c]), ((k.mask >> c) & 1) ? k.expected[c] : 0.0f)
                << k.opcode << " " << c;
    }
}

TEST_F(SimdHandlers, NormalizeMatchesTheHost) {
    const float a[4] = {3, -4, 12, 1000}, unused[4] = {};
    struct Case {
        uint32_t opcode;
        bool negate;
        float length;
    };
    for (const Case& k : {Case{39, false, 5}, Case{40, false, 13}, Case{40, true, 13},
                          Case{41, false, std::sqrt(169.0f + 1e6f)}}) {
        Create(9, 8, 1);
        Clear();
        const ILOperand x = ILWithBit(Src(1, 0), kILSrcNegate, k.negate);
        ASSERT_EQ(Translate(Add(k.opcode, {Dst(1, 2)}, {x})), kStatusOk) << k.opcode;
        SimdEvaluator e;
        LoadVectors(e, a, unused);
        e.Run(stream);
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(SimdEvaluator::F(e.regs[508 + c]), (k.negate ? -a[c] : a[c]) / k.length,
                        1e-5)
                << k.opcode << " " << c;
    }
}

TEST_F(SimdHandlers, VectorGoldens) {
    struct Case {
        const char* name;
        uint32_t opcode;
        ILOperand destination, source1;
        std::string golden;
    };
    const ILOperand negated = ILWithBit(Src(1, 1), kILSrcNegate, true);
    const Case cases[] = {
        // The saturate is on the last multiply-add only.
        {"dot 2, saturated", 20, ILWithBit(Dst(1, 2, 0x1), kILDstSaturate, true), Src(1, 1),
         "k16 op342 w8 g0 dst=r2000 src=r500,r504\n"
         "k16 op363 w8 g0 dst=r2000:sat src=r501,r505,r2000\n"
         "k0 op18 w8 g0 dst=r508 src=r2000\n"},
        // Only the move of 1.0 remains; it is stored into w.
        {"cross, w only", 18, Dst(1, 2, 0x8), Src(1, 1),
         "k16 op306 w8 g0 dst=r511 src=#0x3f800000\n"},
        // The first product has no negate on L, the second has.
        {"cross x, negated", 18, Dst(1, 2, 0x1), negated,
         "k16 op342 w8 g0 dst=r508 src=r502,r505\n"
         "k16 op363 w8 g0 dst=r508 src=r501,-r506,r508\n"
         "k16 op306 w8 g0 dst=r312 src=#0x3f800000\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        layout.registersAfterPayload = 0;
        Clear();
        EXPECT_EQ(Translate(Add(k.opcode, {k.destination}, {Src(1, 0), k.source1})), kStatusOk)
            << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

}  // namespace

namespace {

// ---- Inverse trigonometry, sign and clamp ----

TEST_F(SimdHandlers, InverseTrigonometryMatchesTheHost) {
    struct Case {
        uint32_t opcode;
        float x;
        bool negate;
    };
    const Case cases[] = {
        {13, 1.0f, false},  {13, 0.5f, false},  {13, -0.9f, false}, {13, 0.0f, false},
        {13, -0.3f, false}, {14, -1.0f, false}, {14, 0.5f, false},  {14, 0.8f, false},
        {14, -0.2f, false}, {14, 0.2f, true},   {15, -4.0f, false}, {15, 0.5f, false},
        {15, 10.0f, false}, {15, 4.0f, true},   {15, -0.75f, true},
    };
    for (const Case& k : cases) {
        for (bool saturate : {false, true}) {
            Create(9, 8, 1);
            Clear();
            const ILOperand d = ILWithBit(Dst(1, 2, 0x3), kILDstSaturate, saturate);
            ASSERT_EQ(Translate(Add(k.opcode, {d}, {ILWithBit(Src(1, 0), kILSrcNegate, k.negate)})),
                      kStatusOk);
            // x and y take the same input and the opposite one.
            SimdEvaluator e;
            e.regs[500] = SimdEvaluator::U(k.x);
            e.regs[501] = SimdEvaluator::U(-k.x);
            e.Run(stream);
            for (uint32_t c = 0; c < 2; ++c) {
                const double x = (k.negate ? -1.0 : 1.0) * (c == 0 ? k.x : -k.x);
                double expected = k.opcode == 13   ? std::acos(x)
                                  : k.opcode == 14 ? std::asin(x)
                                                   : std::atan(x);
                if (saturate) expected = std::min(1.0, std::max(0.0, expected));
                EXPECT_NEAR(SimdEvaluator::F(e.regs[508 + c]), expected, 2e-4)
                    << k.opcode << " " << x << " " << saturate;
            }
        }
    }
}

TEST_F(SimdHandlers, SignAndClampMatchTheHost) {
    Create(9, 8, 1);
    for (float x : {-2.5f, -0.0f, 0.0f, 3.0f}) {
        Clear();
        ASSERT_EQ(
            Translate(Add(49, {ILWithBit(Dst(1, 2, 0x1), kILDstSaturate, true)}, {Src(1, 0)})),
            kStatusOk);
        SimdEvaluator e;
        e.regs[500] = SimdEvaluator::U(x);
        e.Run(stream);
        // Zero of either sign gives +0.0; the saturate is not applied.
        EXPECT_EQ(e.regs[508], SimdEvaluator::U(x < 0 ? -1.0f : x > 0 ? 1.0f : 0.0f)) << x;
    }
    for (float x : {-5.0f, 0.25f, 7.0f}) {
        Clear();
        ASSERT_EQ(Translate(Add(16, {Dst(1, 2, 0x1)}, {Src(1, 0), Src(1, 1), Src(1, 3)})),
                  kStatusOk);
        SimdEvaluator e;
        e.regs[500] = SimdEvaluator::U(x);
        e.regs[504] = SimdEvaluator::U(-1.0f);
        e.regs[512] = SimdEvaluator::U(2.0f);
        e.Run(stream);
        EXPECT_EQ(SimdEvaluator::F(e.regs[508]), std::min(2.0f, std::max(-1.0f, x))) << x;
    }
}

TEST_F(SimdHandlers, TrigonometryGoldens) {
    struct Case {
        const char* name;
        uint32_t token;
        ILOperand destination;
        std::string golden;
    };
    const Case cases[] = {
        // The result is computed in F and moved under the predicate last;
        // the sign test sets a flag of its own.
        {"predicated arc tangent", 15 | kPredicated, Dst(1, 2, 0x1),
         "k17 op322 w8 g0 dst=r2000 src=|r500|,#0x3f800000\n"
         "k16 op306 w8 g0 dst=r2003 src=|r500|\n"
         "k16 op311 w8 g0 dst=r2003 src=r2003;r2000\n"
         "k16 op342 w8 g0 dst=r2015 src=r2003,r2003\n"
         "k16 op342 w8 g0 dst=r2027 src=r2015,#0xbf52c7ea\n"
         "k16 op341 w8 g0 dst=r2039 src=r2015,#0x41355dc0\n"
         "k16 op341 w8 g0 dst=r2027 src=r2027,#0xc0b59883\n"
         "k16 op342 w8 g0 dst=r2039 src=r2015,r2039\n"
         "k16 op342 w8 g0 dst=r2027 src=r2015,r2027\n"
         "k16 op341 w8 g0 dst=r2039 src=r2039,#0x41e6bd60\n"
         "k16 op341 w8 g0 dst=r2027 src=r2027,#0xc0d21907\n"
         "k16 op342 w8 g0 dst=r2039 src=r2015,r2039\n"
         "k16 op342 w8 g0 dst=r2027 src=r2015,r2027\n"
         "k16 op341 w8 g0 dst=r2039 src=r2039,#0x419d92c8\n"
         "k16 op342 w8 g0 dst=r2027 src=r2003,r2027\n"
         "k16 op311 w8 g0 dst=r2039 src=r2039\n"
         "k16 op342 w8 g0 dst=r2027 src=r2039,r2027\n"
         "k16 op341 w8 g0 dst=r2027 src=r2003,r2027\n"
         "k16 op341 w8 g0 dst=r2027 src=-r2027,#0x3fc90fdb;r2000\n"
         "k17 op322 w8 g0 dst=r2051 src=r500,#0x00000000\n"
         "k16 op336 w8 g0 dst=r2027 src=r2027,#0x80000000;r2051\n"
         "k16 op306 w8 g0 dst=r508 src=r2027;r450\n"},
        // Only the final minimum saturates.
        {"saturating clamp", 16, ILWithBit(Dst(1, 2, 0x1), kILDstSaturate, true),
         "k16 op382 w8 g0 dst=r2000 src=r500,r504\n"
         "k16 op389 w8 g0 dst=r508:sat src=r2000,r508\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        layout.registersAfterPayload = 0;
        Clear();
        ILInstruction* il = nullptr;
        ASSERT_EQ(list->NewInstruction(&il), kStatusOk);
        il->SetToken(k.token);
        il->SetDestination(0, k.destination);
        il->SetPredicate(Src(8, 0));
        for (uint32_t i = 0; i < 3; ++i) il->SetSource(i, Src(1, i));
        const CompilerStatus status = Translate(list->Count() - 1);
        EXPECT_EQ(status, kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

}  // namespace

namespace {

// ---- Conditional flow ----

constexpr uint32_t kModeZero = 1u << 12, kModeNonZero = 2u << 12;

// while (r0.x != 0) { if (r1.x != 0) { if (r2.x == 0) break; } if (p0.x)
// continue; }
void AddNestedLoop(SimdHandlers& t) {
    t.Add(249 | kModeNonZero, {}, {Src(1, 0, 0x00)});
    t.Add(227 | kModeNonZero, {}, {Src(1, 1, 0x00)});
    t.Add(238 | kModeZero, {}, {Src(1, 2, 0x00)});
    t.Add(229);
    t.Add(236 | kModeNonZero, {}, {Src(8, 0, 0x00)});
    t.Add(250);
}

TEST_F(SimdHandlers, NestedFlowGoldens) {
    struct Case {
        uint32_t width, halves, registers;
        std::string golden;
    };
    const Case cases[] = {
        {8, 1, 1,
         "k3 op54 w8 g0\n"
         "k32 op0 w0 g0 src=#0x000003e8\n"
         "k17 op324 w8 g0 dst=r2000 src=r500,#0x00000000\n"
         "k3 op59 w8 g0 src=#0x000003ea,#0x000003ea;r2000\n"
         "k17 op324 w8 g0 dst=r2003 src=r504,#0x00000000\n"
         "k3 op51 w8 g0 src=#0x000003ed,#0x000003ec;r2003\n"
         "k17 op324 w8 g0 dst=r2006 src=r508,#0x00000000\n"
         "k3 op59 w8 g0 src=#0x000003ed,#0x000003ea;r2006\n"
         "k32 op0 w0 g0 src=#0x000003ed\n"
         "k32 op0 w0 g0 src=#0x000003ec\n"
         "k3 op53 w8 g0 src=#0x000003eb\n"
         "k3 op57 w8 g0 src=#0x000003e9,#0x000003e9;r450\n"
         "k32 op0 w0 g0 src=#0x000003eb\n"
         "k32 op0 w0 g0 src=#0x000003e9\n"
         "k3 op55 w8 g0 src=#0x000003e8\n"
         "k32 op0 w0 g0 src=#0x000003ea\n"},
        {8, 2, 1,
         "k3 op54 w16 g0\n"
         "k32 op0 w0 g0 src=#0x000003ee\n"
         "k17 op324 w8 g0 dst=r2000 src=r500,#0x00000000\n"
         "k17 op324 w8 g2 dst=r2001 src=r501,#0x00000000\n"
         "k3 op59 w16 g0 src=#0x000003f0,#0x000003f0;r2000\n"
         "k17 op324 w8 g0 dst=r2006 src=r508,#0x00000000\n"
         "k17 op324 w8 g2 dst=r2007 src=r509,#0x00000000\n"
         "k3 op51 w16 g0 src=#0x000003f3,#0x000003f2;r2006\n"
         "k17 op324 w8 g0 dst=r2012 src=r516,#0x00000000\n"
         "k17 op324 w8 g2 dst=r2013 src=r517,#0x00000000\n"
         "k3 op59 w16 g0 src=#0x000003f3,#0x000003f0;r2012\n"
         "k32 op0 w0 g0 src=#0x000003f3\n"
         "k32 op0 w0 g0 src=#0x000003f2\n"
         "k3 op53 w16 g0 src=#0x000003f1\n"
         "k3 op57 w16 g0 src=#0x000003ef,#0x000003ef;r450\n"
         "k32 op0 w0 g0 src=#0x000003f1\n"
         "k32 op0 w0 g0 src=#0x000003ef\n"
         "k3 op55 w16 g0 src=#0x000003ee\n"
         "k32 op0 w0 g0 src=#0x000003f0\n"},
        // At 32 channels every flow instruction tests the joined flag.
        {16, 2, 1,
         "k3 op54 w32 g0\n"
         "k32 op0 w0 g0 src=#0x000003f4\n"
         "k17 op324 w16 g0 dst=r2000 src=r500,#0x00000000\n"
         "k17 op324 w16 g2 dst=r2001 src=r501,#0x00000000\n"
         "k1 op48 w16 g0 dst=r2008<2>;r2006<2> src=;r2000,r2001\n"
         "k3 op59 w32 g0 src=#0x000003f6,#0x000003f6;r2006<2>\n"
         "k17 op324 w16 g0 dst=r2010 src=r508,#0x00000000\n"
         "k17 op324 w16 g2 dst=r2011 src=r509,#0x00000000\n"
         "k1 op48 w16 g0 dst=r2018<2>;r2016<2> src=;r2010,r2011\n"
         "k3 op51 w32 g0 src=#0x000003f9,#0x000003f8;r2016<2>\n"
         "k17 op324 w16 g0 dst=r2020 src=r516,#0x00000000\n"
         "k17 op324 w16 g2 dst=r2021 src=r517,#0x00000000\n"
         "k1 op48 w16 g0 dst=r2028<2>;r2026<2> src=;r2020,r2021\n"
         "k3 op59 w32 g0 src=#0x000003f9,#0x000003f6;r2026<2>\n"
         "k32 op0 w0 g0 src=#0x000003f9\n"
         "k32 op0 w0 g0 src=#0x000003f8\n"
         "k3 op53 w32 g0 src=#0x000003f7\n"
         "k1 op48 w16 g0 dst=r2032<2>;r2030<2> src=;r450,r451\n"
         "k3 op57 w32 g0 src=#0x000003f5,#0x000003f5;r2030<2>\n"
         "k32 op0 w0 g0 src=#0x000003f7\n"
         "k32 op0 w0 g0 src=#0x000003f5\n"
         "k3 op55 w32 g0 src=#0x000003f4\n"
         "k32 op0 w0 g0 src=#0x000003f6\n"},
    };
    for (const Case& k : cases) {
        Create(9, k.width, k.halves, k.registers);
        layout.registersAfterPayload = 0;
        owner.nextFree = 5000;
        Clear();
        const uint32_t first = list->Count();
        AddNestedLoop(*this);
        for (uint32_t i = first; i < list->Count(); ++i)
            EXPECT_EQ(Translate(i), kStatusOk) << k.width << " " << i;
        EXPECT_EQ(Dump(), k.golden) << k.width;
    }
}

TEST_F(SimdHandlers, LoopsRunAsTheHostWould) {
    // for (c = start; c < limit; c += step) r5.x += 1, as IL 253 / 254.
    struct Case {
        int32_t start, limit, step;
        uint32_t passes;
    };
    for (const Case& k :
         {Case{0, 3, 1, 3}, Case{5, 3, 1, 0}, Case{-4, 4, 3, 3}, Case{0, 0, 1, 0}}) {
        Create(9, 8, 1);
        Clear();
        const uint32_t first = list->Count();
        Add(253, {Dst(1, 4, 0x1)}, {Src(1, 0), Src(1, 1), Src(1, 2)});
        Add(82, {Dst(1, 5, 0x1)}, {Src(1, 5), Src(1, 6)});
        Add(254);
        for (uint32_t i = first; i < list->Count(); ++i) ASSERT_EQ(Translate(i), kStatusOk) << i;
        SimdEvaluator e;
        e.regs[500] = static_cast<uint32_t>(k.start);
        e.regs[504] = static_cast<uint32_t>(k.limit);
        e.regs[508] = static_cast<uint32_t>(k.step);
        e.regs[524] = 1;
        e.Run(stream);
        EXPECT_EQ(e.regs[520], k.passes) << k.start << " " << k.limit;
    }
    // The nested loop: r0 counts down by the body; the break leaves it.
    Create(9, 8, 1);
    Clear();
    const uint32_t first = list->Count();
    AddNestedLoop(*this);
    for (uint32_t i = first; i < list->Count(); ++i) ASSERT_EQ(Translate(i), kStatusOk);
    SimdEvaluator e;
    e.regs[500] = 1;  // the loop runs
    e.regs[504] = 1;  // the if holds
    e.regs[508] = 0;  // and breaks
    e.Run(stream);    // fails when the loop never ends
}

TEST_F(SimdHandlers, ConditionalFlowRefusesOtherForms) {
    Create(9, 8, 1);
    // A test mode of 3, IL 244 and a break outside every construct.
    EXPECT_EQ(Translate(Add(227 | (3u << 12), {}, {Src(1, 0)})), 0u);
    EXPECT_EQ(Translate(Add(244 | kModeZero, {}, {Src(1, 0)})), 0u);
    EXPECT_EQ(stream.Count(), 0u);
    EXPECT_EQ(Translate(Add(239 | (1u << 9), {}, {Src(1, 0), Src(1, 1)})) & 1u, 0u);
}

}  // namespace

namespace {

// ---- Zero counts ----

TEST_F(SimdHandlers, ZeroCountsMatchTheHost) {
    struct Case {
        uint32_t opcode, value, expected;
    };
    const Case cases[] = {
        {101, 0, 32}, {101, 1, 31},    {101, 0x80000000u, 0}, {102, 0, 16}, {102, 0x00018000u, 0},
        {102, 1, 15}, {103, 0x100, 8}, {103, 0x80, 0},        {104, 0, 32}, {104, 0x80000000u, 31},
        {104, 8, 3},  {105, 0, 16},    {105, 0x10000, 16},    {106, 0, 8},  {106, 0x40, 6},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        // The source's negate and the destination's saturate are not applied.
        const uint32_t i = Add(k.opcode, {ILWithBit(Dst(1, 2, 0x1), kILDstSaturate, true)},
                               {ILWithBit(Src(1, 0), kILSrcNegate, true)});
        ASSERT_EQ(Translate(i), kStatusOk) << k.opcode;
        SimdEvaluator e;
        e.regs[500] = k.value;
        e.Run(stream);
        EXPECT_EQ(e.regs[508], k.expected) << k.opcode << " " << k.value;
    }
}

}  // namespace

namespace {

// ---- Two-result integer operations ----

TEST_F(SimdHandlers, TwoResultIntegersMatchTheHost) {
    struct Case {
        uint32_t opcode;
        int32_t a, b;
        uint32_t first, second;
    };
    const Case cases[] = {
        {83, -7, 2, static_cast<uint32_t>(-3), static_cast<uint32_t>(-1)},
        {91, 7, 2, 3, 1},
        {91, -1, 16, 0x0FFFFFFF, 15},
        {117, -100, 7, static_cast<uint32_t>(-14), static_cast<uint32_t>(-2)},
        {125, 200, 7, 28, 4},
        {131, -30000, 7, static_cast<uint32_t>(-4285), static_cast<uint32_t>(-5)},
        {139, 60000, 7, 8571, 3},
        {87, -2, 3, 0xFFFFFFFF, static_cast<uint32_t>(-6)},
        {95, -1, 2, 1, 0xFFFFFFFE},
        {96, -1, 2, 1, 1},
        {97, 1, 2, 0xFFFFFFFF, 1},
        // A zero divisor gives all ones to both results, or for a signed
        // negative dividend 0; INT_MIN / -1 wraps to INT_MIN with remainder
        // 0. The narrow divisions convert those results back to their type.
        {83, 7, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {83, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {83, -7, 0, 0, 0},
        {83, INT32_MIN, -1, 0x80000000, 0},
        {91, 7, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {91, -7, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {117, 100, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {117, -100, 0, 0, 0},
        {117, -128, -1, static_cast<uint32_t>(-128), 0},
        {125, 200, 0, 0xFF, 0xFF},
        {131, -32768, -1, static_cast<uint32_t>(-32768), 0},
        {131, -30000, 0, 0, 0},
        {139, 60000, 0, 0xFFFF, 0xFFFF},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        ASSERT_EQ(
            Translate(Add(k.opcode, {Dst(1, 2, 0x1), Dst(1, 3, 0x1)}, {Src(1, 0), Src(1, 1)})),
            kStatusOk)
            << k.opcode;
        SimdEvaluator e;
        e.regs[500] = static_cast<uint32_t>(k.a);
        e.regs[504] = static_cast<uint32_t>(k.b);
        e.Run(stream);
        EXPECT_EQ(e.regs[508], k.first) << k.opcode;
        EXPECT_EQ(e.regs[512], k.second) << k.opcode;
    }
}

TEST_F(SimdHandlers, TwoResultGoldens) {
    struct Case {
        const char* name;
        uint32_t opcode;
        ILOperand d0, d1, s0, s1;
        std::string golden;
    };
    const ILOperand negated = ILWithBit(Src(1, 1), kILSrcNegate, true);
    const Case cases[] = {
        // Computed on x, then x moved into y, z and w of both.
        {"replicated division", 91, Dst(1, 2), Dst(1, 3), Src(1, 0, 0x00), Src(1, 1, 0x00),
         "k16 op361 w8 g0 dst=r508 src=r504,r500\n"
         "k16 op362 w8 g0 dst=r512 src=r504,r500\n"
         "k0 op18 w8 g0 dst=r509 src=r508\n"
         "k0 op18 w8 g0 dst=r510 src=r508\n"
         "k0 op18 w8 g0 dst=r511 src=r508\n"
         "k0 op18 w8 g0 dst=r513 src=r512\n"
         "k0 op18 w8 g0 dst=r514 src=r512\n"
         "k0 op18 w8 g0 dst=r515 src=r512\n"},
        // The divisor (IL source 1, with its negate) is IR source 0.
        {"negated divisor", 83, Dst(1, 2, 0x1), Dst(1, 3, 0x1), Src(1, 0), negated,
         "k16 op359 w8 g0 dst=r508 src=-r504,r500\n"
         "k16 op360 w8 g0 dst=r512 src=-r504,r500\n"},
        // The negate is applied once, on the division.
        {"narrow, negated", 117, Dst(1, 2, 0x1), Dst(1, 3, 0x1),
         ILWithBit(Src(1, 0), kILSrcNegate, true), Src(1, 1),
         "k16 op286 w8 g0 dst=r2000 src=r504\n"
         "k16 op286 w8 g0 dst=r2012 src=r500\n"
         "k16 op359 w8 g0 dst=r508 src=r2000,-r2012\n"
         "k16 op360 w8 g0 dst=r512 src=r2000,-r2012\n"
         "k16 op287 w8 g0 dst=r508 src=r508\n"
         "k16 op287 w8 g0 dst=r512 src=r512\n"},
        {"carry, partial", 96, Dst(1, 2, 0xF), Dst(1, 3, 0x3), Src(1, 0), Src(1, 1),
         "k16 op624 w8 g0 dst=r508,r512 src=r500,r504\n"
         "k16 op624 w8 g0 dst=r509,r513 src=r501,r505\n"
         "k16 op345 w8 g0 dst=r510 src=r502,r506\n"
         "k16 op345 w8 g0 dst=r511 src=r503,r507\n"},
        {"borrow, equal masks", 97, Dst(1, 2, 0x3), Dst(1, 3, 0x3), Src(1, 0), Src(1, 1),
         "k16 op625 w8 g0 dst=r508,r512 src=r500,r504\n"
         "k16 op625 w8 g0 dst=r509,r513 src=r501,r505\n"},
        // Two compares, each into a flag of its own; the empty selects
        // emit nothing.
        {"swap x and z", 11, Dst(1, 2, 0x1), Dst(1, 3, 0x4), Src(1, 0), Src(1, 1),
         "k17 op325 w8 g0 dst=r2000 src=r500,#0x00000000\n"
         "k16 op373 w8 g0 dst=r508 src=r516,r504;r2000\n"
         "k17 op325 w8 g0 dst=r2003 src=r502,#0x00000000\n"
         "k16 op373 w8 g0 dst=r514 src=r506,r518;r2003\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        layout.registersAfterPayload = 0;
        Clear();
        EXPECT_EQ(Translate(Add(k.opcode, {k.d0, k.d1}, {k.s0, k.s1, Src(1, 4)})), kStatusOk)
            << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

TEST_F(SimdHandlers, ConditionalSwapMatchesTheHost) {
    Create(9, 8, 1);
    ASSERT_EQ(
        Translate(Add(11, {Dst(1, 2, 0x3), Dst(1, 3, 0x3)}, {Src(1, 0), Src(1, 1), Src(1, 4)})),
        kStatusOk);
    SimdEvaluator e;
    e.regs[500] = 0;  // x: not swapped
    e.regs[501] = 5;  // y: swapped
    for (uint32_t c = 0; c < 2; ++c) {
        e.regs[504 + c] = 10 + c;
        e.regs[516 + c] = 20 + c;
    }
    e.Run(stream);
    EXPECT_EQ(e.regs[508], 10u);
    EXPECT_EQ(e.regs[512], 20u);
    EXPECT_EQ(e.regs[509], 21u);
    EXPECT_EQ(e.regs[513], 11u);
}

}  // namespace

// ---- Component select, interpolation, four sources, byte differences ----

TEST_F(SimdHandlers, SelectComponentsGoldens) {
    struct Case {
        const char* name;
        ILOperand d, s1;
        std::string golden;
    };
    const Case cases[] = {
        // x from source 0, z from source 2; y and w are not written.
        {"mask xz", Dst(1, 5, 0x5), Src(1, 1),
         "k0 op18 w8 g0 dst=r520 src=r501\n"
         "k0 op18 w8 g0 dst=r522 src=r510\n"},
        // y takes the negated w of source 1's register.
        {"negated w", Dst(1, 5, 0x2), ILWithBit(Src(1, 1, 0xE7), kILSrcNegate, true),
         "k16 op306 w8 g0 dst=r521 src=-r507\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        EXPECT_EQ(Translate(Add(8, {k.d}, {Src(1, 0, 0xE5), k.s1, Src(1, 2, 0xE6), Src(1, 3)})),
                  kStatusOk)
            << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

TEST_F(SimdHandlers, LerpMatchesTheHostWithAliasedOperands) {
    struct Case {
        const char* name;
        uint32_t d, s0, s1, s2;
        bool negate2;
    };
    // Temporaries 0 to 3 hold the inputs.
    const Case cases[] = {
        {"distinct", 4, 0, 1, 2, false},        {"d = source 0", 0, 0, 1, 2, false},
        {"d = source 1", 1, 0, 1, 2, false},    {"d = source 2", 2, 0, 1, 2, false},
        {"negated source 2", 4, 0, 1, 2, true},
    };
    const float weight[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float first[4] = {8, 4, 16, -4};
    const float second[4] = {4, -8, 2, 6};
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        ILOperand x2 = Src(1, k.s2);
        if (k.negate2) x2 = ILWithBit(x2, kILSrcNegate, true);
        const uint32_t n = Add(27, {Dst(1, k.d)}, {Src(1, k.s0), Src(1, k.s1), x2});
        ASSERT_EQ(translator->TranslateLerp(At(n), &stream), kStatusOk) << k.name;
        SimdEvaluator e;
        for (uint32_t c = 0; c < 4; ++c) {
            e.regs[500 + c] = SimdEvaluator::U(weight[c]);
            e.regs[504 + c] = SimdEvaluator::U(first[c]);
            e.regs[508 + c] = SimdEvaluator::U(second[c]);
        }
        e.Run(stream);
        for (uint32_t c = 0; c < 4; ++c) {
            const float b = k.negate2 ? -second[c] : second[c];
            const float expected = weight[c] * first[c] + (1 - weight[c]) * b;
            EXPECT_EQ(SimdEvaluator::F(e.regs[500 + 4 * k.d + c]), expected) << k.name << " " << c;
        }
    }
}

TEST_F(SimdHandlers, LerpAndFourSourceGoldens) {
    struct Case {
        const char* name;
        uint32_t opcode;
        ILOperand d, s2;
        std::string golden;
    };
    const Case cases[] = {
        // Nothing to emit.
        {"lerp, empty mask", 27, Dst(1, 4, 0x0), Src(1, 2), ""},
        // The add reads source 2 without its negate, the multiply-add with it.
        {"lerp, negated source 2", 27, Dst(1, 4, 0x1), ILWithBit(Src(1, 2), kILSrcNegate, true),
         "k16 op341 w8 g0 dst=r516 src=r504,r508\n"
         "k16 op363 w8 g0 dst=r516 src=r516,r500,-r508\n"},
        // The same registers: the difference goes to a temporary.
        {"lerp into source 0", 27, Dst(1, 0, 0x1), Src(1, 2),
         "k16 op341 w8 g0 dst=r2000 src=r504,-r508\n"
         "k16 op363 w8 g0 dst=r500 src=r2000,r500,r508\n"},
        {"four sources", 115, Dst(1, 4, 0x3), Src(1, 2),
         "k16 op623 w8 g0 dst=r516 src=r500,r504,r508,r512\n"
         "k16 op623 w8 g0 dst=r517 src=r501,r505,r509,r513\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        const uint32_t n = k.opcode == 27
                               ? Add(27, {k.d}, {Src(1, 0), Src(1, 1), k.s2})
                               : Add(115, {k.d}, {Src(1, 0), Src(1, 1), k.s2, Src(1, 3)});
        const CompilerStatus status =
            k.opcode == 27 ? translator->TranslateLerp(At(n), &stream) : Translate(n);
        EXPECT_EQ(status, kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

TEST_F(SimdHandlers, ByteDifferencesMatchTheHost) {
    struct Case {
        const char* name;
        uint32_t swizzle0;
        uint32_t r[2], v[2], a[2];
    };
    const Case cases[] = {
        // Bytes lowest first 255, 0, 255, 0 and 4, 3, 2, 1.
        {"zero bytes add nothing",
         0xE4,
         {0x00FF00FFu, 0x01020304u},
         {0x01020304u, 0x01020304u},
         {10, 20}},
        {"x and y swapped", 0xE1, {0x00FF00FFu, 0x80402010u}, {0x01020304u, 0x7F3F1F0Fu}, {0, 5}},
    };
    auto host = [](uint32_t r, uint32_t v, uint32_t a) {
        for (uint32_t j = 0; j < 4; ++j) {
            const int32_t b = (r >> (8 * j)) & 255, c = (v >> (8 * j)) & 255;
            if (b != 0) a += static_cast<uint32_t>(b > c ? b - c : c - b);
        }
        return a;
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        ASSERT_EQ(
            Translate(Add(359, {Dst(1, 4, 0x3)}, {Src(1, 0, k.swizzle0), Src(1, 1), Src(1, 2)})),
            kStatusOk)
            << k.name;
        SimdEvaluator e;
        for (uint32_t c = 0; c < 2; ++c) {
            e.regs[500 + c] = k.r[c];
            e.regs[504 + c] = k.v[c];
            e.regs[508 + c] = k.a[c];
        }
        e.Run(stream);
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t r = k.r[k.swizzle0 == 0xE1 ? 1 - c : c];
            EXPECT_EQ(e.regs[516 + c], host(r, k.v[c], k.a[c])) << k.name << " " << c;
        }
    }
    // The first case in numbers: source 2 + 251 + 253.
    EXPECT_EQ(host(0x00FF00FFu, 0x01020304u, 10), 10u + 251 + 253);
}

// ---- 64-bit floats in component pairs ----

// The packs (602) and the conversions (588, 595) have a second destination,
// a scratch pair their encoding interleaves the halves in: a fixed
// destination that the translation leaves at register 0 and the payload
// placement after it gives registers of its own.
TEST_F(SimdHandlers, DoublePairGoldens) {
    struct Case {
        const char* name;
        uint32_t opcode;
        ILOperand d, s0;
        std::string golden;
    };
    const ILOperand negated = ILWithBit(Src(1, 0), kILSrcNegate, true);
    const Case cases[] = {
        // Only the x-y pair is packed; the result goes into y.
        {"to f32, mask y", 192, Dst(1, 4, 0x2), Src(1, 0),
         "k21 op602 w8 g0 dst=r2000<2>,r0<2> src=r500,r501\n"
         "k16 op588 w8 g0 dst=r517,r0<2> src=r2000<2>\n"},
        // Two components: both pairs are packed.
        {"to f32, mask xy", 192, Dst(1, 4, 0x3), Src(1, 0),
         "k21 op602 w8 g0 dst=r2012<2>,r0<2> src=r500,r501\n"
         "k21 op602 w8 g0 dst=r2014<2>,r0<2> src=r502,r503\n"
         "k16 op588 w8 g0 dst=r516,r0<2> src=r2012<2>\n"
         "k16 op588 w8 g0 dst=r517,r0<2> src=r2014<2>\n"},
        {"from s32, mask zw", 199, Dst(1, 4, 0xC), Src(1, 0),
         "k16 op595 w8 g0 dst=r2026<2>,r0<2> src=r501\n"
         "k22 op603 w8 g0 dst=r518,r519 src=r2026<2>\n"},
        // The negated doubles are moved and unpacked into x, y, z and w.
        {"negated move", 9, Dst(1, 4), negated,
         "k21 op602 w8 g0 dst=r2036<2>,r0<2> src=r500,r501\n"
         "k21 op602 w8 g0 dst=r2038<2>,r0<2> src=r502,r503\n"
         "k16 op577 w8 g0 dst=r2048<2> src=-r2036<2>\n"
         "k16 op577 w8 g0 dst=r2050<2> src=-r2038<2>\n"
         "k22 op603 w8 g0 dst=r516,r517 src=r2048<2>\n"
         "k22 op603 w8 g0 dst=r518,r519 src=r2050<2>\n"},
        // Only the z-w pair of instructions: the first writes the carry
        // into the half's auxiliary flag, the second reads it there.
        {"pair operation, mask zw", 384, Dst(1, 4, 0xC), Src(1, 0),
         "k16 op377 w8 g0 dst=r518;r488 src=r502,r506\n"
         "k16 op378 w8 g0 dst=r519 src=r503,r507;r488\n"},
        // A temporary destination: a one-register flag temporary.
        {"compare into a temporary", 223, Dst(1, 4, 0x1), Src(1, 0),
         "k21 op602 w8 g0 dst=r2060<2>,r0<2> src=r500,r501\n"
         "k21 op602 w8 g0 dst=r2072<2>,r0<2> src=r504,r505\n"
         "k17 op586 w8 g0 dst=r516;r2084 src=r2060<2>,r2072<2>\n"},
        // A staged destination: the one-register flag temporary as well.
        {"compare into a staged destination", 223, Dst(11, 0, 0x1), Src(1, 0),
         "k21 op602 w8 g0 dst=r2087<2>,r0<2> src=r500,r501\n"
         "k21 op602 w8 g0 dst=r2099<2>,r0<2> src=r504,r505\n"
         "k17 op586 w8 g0 dst=r300;r2111 src=r2087<2>,r2099<2>\n"},
        // A predicate register is its own flag destination, over xyzw: each
        // component takes its own flag register and the k-th double.
        {"compare into a predicate", 223, Dst(8, 0, 0x1), Src(1, 0),
         "k21 op602 w8 g0 dst=r2114<2>,r0<2> src=r500,r501\n"
         "k21 op602 w8 g0 dst=r2126<2>,r0<2> src=r504,r505\n"
         "k17 op586 w8 g0 dst=r450 src=r2114<2>,r2126<2>\n"
         "k17 op586 w8 g0 dst=r304 src=r2116<2>,r2128<2>\n"
         "k17 op586 w8 g0 dst=r308 src=r2114<2>,r2126<2>\n"
         "k17 op586 w8 g0 dst=r312 src=r2116<2>,r2128<2>\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        const bool two = k.opcode == 384 || k.opcode == 223;
        const uint32_t n = two ? Add(k.opcode | (2u << 9), {k.d}, {k.s0, Src(1, 1)})
                               : Add(k.opcode, {k.d}, {k.s0});
        EXPECT_EQ(Translate(n), kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

// ---- Double-precision division and reciprocal ----

namespace {

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// An IR 300 whose source register is its destination register.
bool HasSelfMove(const std::string& text) {
    size_t at = 0;
    while ((at = text.find(" op300 ", at)) != std::string::npos) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        const size_t d = line.find("dst=r"), s = line.find("src=r");
        if (d != std::string::npos && s != std::string::npos &&
            std::stoul(line.substr(d + 5)) == std::stoul(line.substr(s + 5)))
            return true;
        at = end;
    }
    return false;
}

}  // namespace

TEST_F(SimdHandlers, DoubleDivisionAndReciprocalShapes) {
    struct Case {
        const char* name;
        uint32_t opcode, width;
        uint8_t mask;
    };
    const Case cases[] = {
        {"divide xy", 62, 8, 0x3},         {"divide xyzw", 62, 8, 0xF},
        {"reciprocal zw", 63, 8, 0xC},     {"divide at 16", 62, 16, 0x3},
        {"reciprocal at 16", 63, 16, 0x3},
    };
    for (const Case& k : cases) {
        Create(9, k.width, 1);
        Clear();
        const bool divide = k.opcode == 62;
        const uint32_t n = divide ? Add(k.opcode, {Dst(1, 4, k.mask)}, {Src(1, 0), Src(1, 1)})
                                  : Add(k.opcode, {Dst(1, 4, k.mask)}, {Src(1, 0)});
        ASSERT_EQ(Translate(n), kStatusOk) << k.name;
        const std::string ir = Dump();
        // Only the division brackets its products with the directed roundings.
        for (const char* rounding : {"op79 ", "op78 ", "op81 "})
            EXPECT_EQ(CountOf(ir, rounding), divide ? 1u : 0u) << k.name << " " << rounding;
        // Every block opened is closed: each if has its end.
        EXPECT_EQ(CountOf(ir, "k3 op51 "), CountOf(ir, "k3 op53 ")) << k.name;
        // Per written double: the exponent blocks (two ifs, two more for the
        // division's denormal shift) and the division's rounding blocks.
        const size_t doubles = k.mask == 0xF ? 2 : 1;
        EXPECT_EQ(CountOf(ir, "k3 op51 "), doubles * (divide ? 6 : 2)) << k.name;
        // Five (division) or three special-value passes per double, and
        // the denormal test of each operand's decomposition.
        EXPECT_EQ(CountOf(ir, " op586 "), doubles * (divide ? 7 : 4)) << k.name;
        // The final product writes the destination's doubles.
        EXPECT_NE(ir.find("k22 op603 w8 g0 dst=r5"), std::string::npos) << k.name;
        // The wide dispatch adds the self-moves that keep the halves whole.
        EXPECT_EQ(HasSelfMove(ir), k.width == 16) << k.name;
    }
}

// Handlers that compare once per component or per double into one flag
// value: every compare must set its flag (a compare into a value that has
// registers writes its result and drops the flag, "dst=rX;rY"), and every
// conditional write or block reads the flag of the latest compare, not a
// stale one of an earlier component.
TEST_F(SimdHandlers, EachCompareSetsTheFlagItsConditionalsRead) {
    struct Case {
        const char* name;
        uint32_t opcode, width, sources;
    };
    const Case cases[] = {
        {"masked byte differences", 359, 8, 3}, {"masked byte differences at 16", 359, 16, 3},
        {"double division", 62, 8, 2},          {"double division at 16", 62, 16, 2},
        {"double reciprocal", 63, 8, 1},
    };
    for (const Case& k : cases) {
        Create(9, k.width, 1);
        Clear();
        const uint32_t n = k.sources == 3
                               ? Add(k.opcode, {Dst(1, 4)}, {Src(1, 0), Src(1, 1), Src(1, 2)})
                           : k.sources == 2 ? Add(k.opcode, {Dst(1, 4)}, {Src(1, 0), Src(1, 1)})
                                            : Add(k.opcode, {Dst(1, 4)}, {Src(1, 0)});
        ASSERT_EQ(Translate(n), kStatusOk) << k.name;
        std::istringstream ir(Dump());
        std::string line, flag;
        size_t compares = 0;
        while (std::getline(ir, line)) {
            const size_t d = line.find(" dst="), src = line.find(" src=");
            if (line.rfind("k17 ", 0) == 0) {
                ASSERT_NE(d, std::string::npos) << k.name << ": " << line;
                const std::string dst = line.substr(d + 5, line.find(' ', d + 5) - d - 5);
                EXPECT_EQ(dst.find(';'), std::string::npos) << k.name << ": " << line;
                flag = dst;
                ++compares;
                continue;
            }
            const size_t read = src == std::string::npos ? src : line.find(';', src);
            if (read != std::string::npos) {
                EXPECT_EQ(line.substr(read + 1), flag) << k.name << ": " << line;
            }
        }
        EXPECT_GE(compares, 4u) << k.name;
    }
}

TEST_F(SimdHandlers, DoubleDivisionSignFollowsTheModifiers) {
    struct Case {
        bool absA, absB, negA, negB;
        const char* last;  // the final product's first source modifiers
    };
    const Case cases[] = {
        {false, false, false, false, "src=r"},
        {false, false, true, false, "src=-r"},
        {false, false, true, true, "src=r"},
        // No sign word merged: negate carries the absolute as well.
        {true, true, false, true, "src=-|r"},
        {true, true, true, true, "src=r"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        ILOperand a = Src(1, 0), b = Src(1, 1);
        a = ILWithBit(ILWithBit(a, kILSrcAbsolute, k.absA), kILSrcNegate, k.negA);
        b = ILWithBit(ILWithBit(b, kILSrcAbsolute, k.absB), kILSrcNegate, k.negB);
        const uint32_t n = Add(62, {Dst(1, 4, 0x3)}, {a, b});
        ASSERT_EQ(Translate(n), kStatusOk);
        const std::string ir = Dump();
        const size_t last = ir.rfind("k16 op580 ");
        ASSERT_NE(last, std::string::npos);
        const std::string line = ir.substr(last, ir.find('\n', last) - last);
        EXPECT_NE(line.find(k.last), std::string::npos) << line;
        // The sign word is merged unless both operands are absolute (the
        // two decompositions and the denormal shift have the other ors).
        EXPECT_EQ(CountOf(ir, " op336 "), k.absA && k.absB ? 3u : 4u) << line;
    }
}

// ---- Double-precision exponent and constants ----

struct SimdDoubles : SimdHandlers {
    // x, m and e bound to temporaries 0, 1 and 2 (r500, r504, r508).
    void Split(uint8_t mask) {
        Create(9, 8, 1);
        Clear();
        SimdEmitContext c;
        c.Begin(&layout, translator, &stream, At(Add(62, {Dst(1, 1)}, {Src(1, 0)})));
        SimdValue x, m, e;
        for (SimdValue* v : {&x, &m, &e}) v->InitVec4(&c);
        for (uint32_t t = 0; t < 3; ++t)
            translator->BindValueFromLayoutTable(t == 0 ? &x : t == 1 ? &m : &e, 1, t);
        SimdOperand source, mantissa, exponent;
        source.InitSource(&x);
        mantissa.InitDest(&m);
        mantissa.maskOrSwizzle = mask;
        exponent.InitDest(&e);
        exponent.maskOrSwizzle = mask;
        translator->SplitDoubleExponent(mantissa, exponent, source);
        EXPECT_TRUE(c.Ok());
        for (SimdValue* v : {&e, &m, &x}) v->ReleaseSlot();
        c.End();
    }
    static void Put(SimdEvaluator* e, uint32_t reg, double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        e->regs[reg] = static_cast<uint32_t>(bits);
        e->regs[reg + 1] = static_cast<uint32_t>(bits >> 32);
    }
    static double Get(SimdEvaluator& e, uint32_t reg) {
        const uint64_t bits = uint64_t{e.regs[reg]} | (uint64_t{e.regs[reg + 1]} << 32);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
};

// The 64-bit float conversions at the edges of each integer type: to an
// integer, truncation toward zero (the double in source x-y, the result in
// x); from one, exact (the integer in source x, the double in x-y); to and
// from 32-bit floats, rounding to nearest even and exact.
TEST_F(SimdDoubles, ConversionsAtTheTypeEdgesMatchTheHost) {
    auto s = [](int64_t x) { return static_cast<uint32_t>(x); };
    const struct {
        uint32_t il;
        double in;
        uint32_t out;
    } narrowing[] = {
        {193, 4294967295.0, 0xFFFFFFFFu},
        {193, 3.99, 3},
        {193, -0.0, 0},
        {194, -2147483648.0, 0x80000000u},
        {194, 2147483647.9, 0x7FFFFFFFu},
        {194, -7.9, s(-7)},
        {195, -32768.0, s(-32768)},
        {195, 32767.5, 32767},
        {196, 65535.9, 0xFFFF},
        {202, -128.9, s(-128)},
        {203, 255.5, 255},
        {192, 1.0 + std::ldexp(1.0, -24), SimdEvaluator::U(1.0f)},
        {192, 1.0 + 3 * std::ldexp(1.0, -24), SimdEvaluator::U(1.0f + std::ldexp(1.0f, -22))},
    };
    for (const auto& k : narrowing) {
        Create(9, 8, 1);
        Clear();
        ASSERT_EQ(Translate(Add(k.il, {Dst(1, 2, 0x1)}, {Src(1, 0)})), kStatusOk) << k.il;
        SimdEvaluator e;
        Put(&e, 500, k.in);
        e.Run(stream);
        EXPECT_EQ(e.regs[508], k.out) << k.il << " of " << k.in;
    }
    const struct {
        uint32_t il, in;
        double out;
    } widening[] = {
        {198, 0xFFFFFFFFu, 4294967295.0},
        {199, 0x80000000u, -2147483648.0},
        {201, 0x8000u, -32768.0},
        {200, 0xFFFFu, 65535.0},
        {204, 0x80u, -128.0},
        {205, 0xFFu, 255.0},
        {197, SimdEvaluator::U(0.1f), static_cast<double>(0.1f)},
    };
    for (const auto& k : widening) {
        Create(9, 8, 1);
        Clear();
        ASSERT_EQ(Translate(Add(k.il, {Dst(1, 2, 0x3)}, {Src(1, 0)})), kStatusOk) << k.il;
        SimdEvaluator e;
        e.regs[500] = k.in;
        e.Run(stream);
        EXPECT_EQ(Get(e, 508), k.out) << k.il << " of 0x" << std::hex << k.in;
    }
}

TEST_F(SimdDoubles, SplitExponentMatchesTheHost) {
    struct Case {
        const char* name;
        double x;
        double mantissa;
        int32_t exponent;
    };
    const Case cases[] = {
        {"8", 8.0, 1.0, 1026},
        {"-0.75", -0.75, 1.5, 1022},
        // Scaled to 2^-978 (biased 45), then 52 lower.
        {"denormal 2^-1030", std::ldexp(1.0, -1030), 1.0, -7},
        // 1.5 * 2^-1039: biased -16.
        {"3 * 2^-1040", 3 * std::ldexp(1.0, -1040), 1.5, -16},
    };
    // Each case in pair 0 with the next one in pair 1.
    const size_t n = sizeof(cases) / sizeof(cases[0]);
    for (size_t i = 0; i < n; ++i) {
        const Case& a = cases[i];
        const Case& b = cases[(i + 1) % n];
        Split(0xF);
        SimdEvaluator e;
        Put(&e, 500, a.x);
        Put(&e, 502, b.x);
        e.Run(stream);
        EXPECT_EQ(Get(e, 504), a.mantissa) << a.name;
        EXPECT_EQ(static_cast<int32_t>(e.regs[509]), a.exponent) << a.name;
        EXPECT_EQ(Get(e, 506), b.mantissa) << b.name << " in z-w";
        EXPECT_EQ(static_cast<int32_t>(e.regs[511]), b.exponent) << b.name << " in z-w";
    }
}

TEST_F(SimdDoubles, SplitExponentAtTheEdgesMatchesTheHost) {
    // The host's split: |x| = m 2^(e - 1023) with m in [1, 2), e unbounded
    // below for denormals.
    const double values[] = {std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::min(),
                             std::nextafter(std::numeric_limits<double>::min(), 0.0),
                             std::numeric_limits<double>::denorm_min(),
                             1.0,
                             -3.5e100,
                             -std::ldexp(1.0, -1023)};
    for (const double x : values) {
        const int32_t exponent = std::ilogb(x) + 1023;
        const double mantissa = std::fabs(std::scalbn(x, -std::ilogb(x)));
        for (const uint8_t mask : {uint8_t{0x3}, uint8_t{0xC}}) {
            Split(mask);
            SimdEvaluator e;
            // Only the masked pair is split; the other keeps its sentinels.
            for (uint32_t r = 504; r < 512; ++r) e.regs[r] = 0xDEADBEEF;
            Put(&e, 500, x);
            Put(&e, 502, x);
            e.Run(stream);
            const uint32_t m = mask == 0x3 ? 504 : 506, other = mask == 0x3 ? 506 : 504;
            EXPECT_EQ(Get(e, m), mantissa) << x << " mask " << int(mask);
            EXPECT_EQ(static_cast<int32_t>(e.regs[m + 5]), exponent) << x << " mask " << int(mask);
            EXPECT_EQ(e.regs[other], 0xDEADBEEFu) << x;
            EXPECT_EQ(e.regs[other + 1], 0xDEADBEEFu) << x;
            EXPECT_EQ(e.regs[other + 5], 0xDEADBEEFu) << x;
        }
    }
}

TEST_F(SimdDoubles, DivisionAndReciprocalMatchTheHost) {
    const double inf = std::numeric_limits<double>::infinity();
    // With quotients that overflow, underflow to 0 and come out denormal.
    const double values[] = {
        1.0,    3.0, -7.5, 0.1, 1e300, -1e-300,     std::ldexp(1.0, -1030), 1e10, 7e-11,
        3e-320, 0.0, -0.0, inf, -inf,  std::nan("")};
    auto same = [](double x, double y) {
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, 8) == 0;
    };
    for (const bool divide : {true, false}) {
        Create(9, 8, 1);
        Clear();
        const uint32_t n = divide ? Add(62, {Dst(1, 4, 0xF)}, {Src(1, 0), Src(1, 1)})
                                  : Add(63, {Dst(1, 4, 0xF)}, {Src(1, 1)});
        ASSERT_EQ(Translate(n), kStatusOk);
        for (const double a : values)
            for (const double b : values) {
                // Pair x-y divides a by b, pair z-w b by a.
                SimdEvaluator e;
                Put(&e, 500, a);
                Put(&e, 502, b);
                Put(&e, 504, b);
                Put(&e, 506, a);
                e.Run(stream);
                std::fesetround(FE_TONEAREST);
                const double first = divide ? a / b : 1.0 / b, second = divide ? b / a : 1.0 / a;
                EXPECT_TRUE(same(Get(e, 516), first)) << (divide ? "divide " : "reciprocal ") << a
                                                      << " " << b << " gives " << Get(e, 516);
                EXPECT_TRUE(same(Get(e, 518), second)) << (divide ? "divide " : "reciprocal ") << b
                                                       << " " << a << " gives " << Get(e, 518);
            }
    }
}

TEST_F(SimdDoubles, OnePairIsProcessedAlone) {
    for (uint8_t mask : {uint8_t{0x3}, uint8_t{0xC}}) {
        Split(mask);
        SimdEvaluator e;
        Put(&e, 500, 8.0);
        Put(&e, 502, 8.0);
        for (uint32_t r = 504; r < 512; ++r) e.regs[r] = 0xDEAD0000u + r;
        e.Run(stream);
        const uint32_t done = mask == 0x3 ? 504 : 506, untouched = mask == 0x3 ? 506 : 504;
        EXPECT_EQ(Get(e, done), 1.0) << int(mask);
        EXPECT_EQ(e.regs[done + 5], 1026u) << int(mask);
        for (uint32_t r : {untouched, untouched + 1, untouched + 4, untouched + 5})
            EXPECT_EQ(e.regs[r], 0xDEAD0000u + r) << int(mask) << " r" << r;
        // The other pair's instructions are not emitted at all.
        for (IRInstructionListNode* node = stream.Begin(); node != stream.End(); node = node->next)
            for (uint32_t d = 0; d < node->instruction->destinationCount; ++d)
                EXPECT_NE(node->instruction->Destination(d).value, untouched) << int(mask);
    }
}

TEST_F(SimdDoubles, LoadImmediateByFamily) {
    struct Case {
        uint32_t family;
        uint8_t mask;
        uint64_t value;
        const char* golden;
    };
    const Case cases[] = {
        // Family 9: 0 into x and z, 0x3FF00000 into y and w, then the two
        // packs.
        {9, 0xF, 0x3FF0000000000000ull,
         "k16 op300 w8 g0 dst=r504 src=#0x00000000\n"
         "k16 op300 w8 g0 dst=r506 src=#0x00000000\n"
         "k16 op300 w8 g0 dst=r505 src=#0x3ff00000\n"
         "k16 op300 w8 g0 dst=r507 src=#0x3ff00000\n"
         "k21 op602 w8 g0 dst=r504<2>,r0<2> src=r504,r505\n"
         "k21 op602 w8 g0 dst=r506<2>,r0<2> src=r506,r507\n"},
        // Family 10: one 64-bit immediate move per written pair.
        {10, 0xF, 0x3FF0000012345678ull,
         "k16 op604 w8 g0 dst=r504<2> src=#0x12345678,#0x3ff00000\n"
         "k16 op604 w8 g0 dst=r506<2> src=#0x12345678,#0x3ff00000\n"},
        {10, 0x4, 0x3FF0000012345678ull,
         "k16 op604 w8 g0 dst=r506<2> src=#0x12345678,#0x3ff00000\n"},
    };
    for (const Case& k : cases) {
        Create(k.family, 8, 1);
        Clear();
        SimdEmitContext c;
        c.Begin(&layout, translator, &stream, At(Add(62, {Dst(1, 1)}, {Src(1, 0)})));
        SimdValue m;
        m.InitVec4(&c);
        translator->BindValueFromLayoutTable(&m, 1, 1);
        SimdOperand d;
        d.InitDest(&m);
        d.maskOrSwizzle = k.mask;
        EXPECT_EQ(translator->LoadDoubleImmediate(k.value, d), kStatusOk);
        m.ReleaseSlot();
        c.End();
        EXPECT_EQ(Dump(), k.golden) << k.family << " " << int(k.mask);
    }
}

// Families 11 and 12 give IL 384-435 IR opcodes of their own and send them
// to the shared double-precision handlers, which take the opcode from the
// table: the compares of signed and unsigned 64-bit integers (IL 385, 387)
// become IR 654 and 655, not the double compare 586.
TEST_F(SimdDoubles, Family11OpcodesReachTheDoubleHandlers) {
    struct Case {
        uint32_t il, table, emitted;
    };
    const Case cases[] = {
        {384, 656, 656}, {386, 660, 660}, {401, 668, 668},  // two-source arithmetic
        {385, 654, 654}, {387, 655, 655}, {223, 586, 586},  // compares
        {388, 652, 652}, {396, 651, 651}, {435, 702, 702},  // one source
        {389, 653, 653},                                    // three sources
        {402, 669, 669}, {429, 696, 696},                   // to double
        {414, 681, 681}, {431, 698, 698},                   // from double
    };
    for (uint32_t family : {11u, 12u})
        for (const Case& k : cases) {
            SCOPED_TRACE(family);
            Create(family, 8, 1);
            Clear();
            EXPECT_EQ(translator->GetIROpcode(k.il), static_cast<int32_t>(k.table)) << k.il;
            ILInstruction* r = nullptr;
            ASSERT_EQ(list->NewInstruction(&r), kStatusOk);
            r->SetToken(k.il | (2u << 9));
            r->SetDestination(0, Dst(1, 2));
            for (uint32_t i = 0; i < r->SourceCount(); ++i) r->SetSource(i, Src(1, i));
            EXPECT_EQ(Translate(list->Count() - 1), kStatusOk) << k.il;
            const std::string op = "op" + std::to_string(k.emitted) + " ";
            EXPECT_NE(Dump().find(op), std::string::npos) << k.il << "\n" << Dump();
        }
    // Family 10 keeps the older table.
    Create(10, 8, 1);
    EXPECT_NE(translator->GetIROpcode(402), 669);
    EXPECT_NE(translator->GetIROpcode(384), 656);
}

// Family 11 masks half-float results to 16 bits; IL 77, 79 and 80 stay
// inside their rounding-mode bracket, IL 78 has none.
TEST_F(SimdDoubles, Family11HalfFloatResultsKeepSixteenBits) {
    struct Case {
        uint32_t family, il;
        const char* golden;
    };
    const Case cases[] = {
        {11, 77,
         "k0 op78 w8 g0\n"
         "k16 op605 w8 g0 dst=r508 src=r500\n"
         "k16 op605 w8 g0 dst=r509 src=r501\n"
         "k16 op334 w8 g0 dst=r508 src=r508,#0x0000ffff\n"
         "k16 op334 w8 g0 dst=r509 src=r509,#0x0000ffff\n"
         "k0 op81 w8 g0\n"},
        {11, 78,
         "k16 op606 w8 g0 dst=r508 src=r500\n"
         "k16 op606 w8 g0 dst=r509 src=r501\n"
         "k16 op334 w8 g0 dst=r508 src=r508,#0x0000ffff\n"
         "k16 op334 w8 g0 dst=r509 src=r509,#0x0000ffff\n"},
        // Family 9 leaves the result as the conversion gives it.
        {9, 78,
         "k16 op606 w8 g0 dst=r508 src=r500\n"
         "k16 op606 w8 g0 dst=r509 src=r501\n"},
    };
    for (const Case& k : cases) {
        Create(k.family, 8, 1);
        Clear();
        Add(k.il, {Dst(1, 2, 0x3)}, {Src(1, 0)});
        EXPECT_EQ(Translate(list->Count() - 1), kStatusOk) << k.il;
        EXPECT_EQ(Dump(), k.golden) << k.family << " " << k.il;
    }
}

TEST_F(SimdDoubles, ArithmeticMatchesTheHost) {
    struct Case {
        const char* name;
        uint32_t opcode;
        uint8_t mask;
        double expected[2];  // pairs x-y and z-w; NAN: not written
    };
    // Sources: temporaries 0 (a), 1 (b), 2 (c); destination temporary 3.
    const double a[2] = {1.5, -3.0}, b[2] = {2.0, 0.25}, c[2] = {0.5, 10.0};
    const Case cases[] = {
        {"multiply", 60, 0xF, {3.0, -0.75}},
        {"multiply-add", 61, 0xF, {3.5, 9.25}},
        // Condition x of source 0 is 0, y is not: x-y takes c, z-w takes b.
        {"select", 10, 0xF, {0.5, 0.25}},
        {"select, z-w only", 10, 0xC, {NAN, 0.25}},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        const uint32_t n =
            k.opcode == 60 ? Add(60, {Dst(1, 3, k.mask)}, {Src(1, 0), Src(1, 1)})
                           : Add(k.opcode, {Dst(1, 3, k.mask)}, {Src(1, 0), Src(1, 1), Src(1, 2)});
        ASSERT_EQ(Translate(n), kStatusOk) << k.name;
        SimdEvaluator e;
        for (uint32_t p = 0; p < 2; ++p) {
            Put(&e, 500 + 2 * p, a[p]);
            Put(&e, 504 + 2 * p, b[p]);
            Put(&e, 508 + 2 * p, c[p]);
            e.regs[512 + 2 * p] = e.regs[513 + 2 * p] = 0x7777u;
        }
        if (k.opcode == 10) {
            e.regs[500] = 0;
            e.regs[501] = 1;
        }
        e.Run(stream);
        for (uint32_t p = 0; p < 2; ++p) {
            if (std::isnan(k.expected[p])) {
                EXPECT_EQ(e.regs[512 + 2 * p], 0x7777u) << k.name << " pair " << p;
                continue;
            }
            EXPECT_EQ(Get(e, 512 + 2 * p), k.expected[p]) << k.name << " pair " << p;
        }
    }
}

TEST_F(SimdDoubles, ArithmeticGoldens) {
    struct Case {
        const char* name;
        uint32_t opcode;
        ILOperand d, s1;
        std::string golden;
    };
    const Case cases[] = {
        // One pack per source, one multiply, one unpack.
        {"multiply, xy", 60, Dst(1, 3, 0x3), Src(1, 1),
         "k21 op602 w8 g0 dst=r2000<2>,r0<2> src=r500,r501\n"
         "k21 op602 w8 g0 dst=r2012<2>,r0<2> src=r504,r505\n"
         "k16 op580 w8 g0 dst=r2024<2> src=r2000<2>,r2012<2>\n"
         "k22 op603 w8 g0 dst=r512,r513 src=r2024<2>\n"},
        // The pack moves the bits; the operation reads them negated.
        {"negated source 1", 59, Dst(1, 3, 0x3), ILWithBit(Src(1, 1), kILSrcNegate, true),
         "k21 op602 w8 g0 dst=r2036<2>,r0<2> src=r500,r501\n"
         "k21 op602 w8 g0 dst=r2048<2>,r0<2> src=r504,r505\n"
         "k16 op579 w8 g0 dst=r2060<2> src=r2036<2>,-r2048<2>\n"
         "k22 op603 w8 g0 dst=r512,r513 src=r2060<2>\n"},
        // Only the multiply-add saturates.
        {"saturated multiply-add", 61, ILWithBit(Dst(1, 3, 0x3), kILDstSaturate, true), Src(1, 1),

         "k21 op602 w8 g0 dst=r2072<2>,r0<2> src=r503,r502\n"
         "k21 op602 w8 g0 dst=r2084<2>,r0<2> src=r504,r505\n"
         "k21 op602 w8 g0 dst=r2096<2>,r0<2> src=r508,r509\n"
         "k16 op581 w8 g0 dst=r2108<2>:sat src=r2072<2>,r2084<2>,r2096<2>\n"
         "k22 op603 w8 g0 dst=r512,r513 src=r2108<2>\n"},
        // z-w reads its condition from component y of source 0 (after the
        // swizzle .wzyx: register component z).
        {"select, zw", 10, Dst(1, 3, 0xC), Src(1, 1),
         "k21 op602 w8 g0 dst=r2122<2>,r0<2> src=r506,r507\n"
         "k21 op602 w8 g0 dst=r2134<2>,r0<2> src=r510,r511\n"
         "k16 op578 w8 g0 dst=r2146<2>;r488 src=r502,r2122<2>,r2134<2>\n"
         "k22 op603 w8 g0 dst=r514,r515 src=r2146<2>\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        const uint32_t n = k.opcode == 59 || k.opcode == 60
                               ? Add(k.opcode, {k.d}, {Src(1, 0), k.s1})
                               : Add(k.opcode, {k.d}, {Src(1, 0, 0x1B), k.s1, Src(1, 2)});
        EXPECT_EQ(Translate(n), kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

// ---- Texel load with a sample index ----

TEST_F(SimdHandlers, TexelLoadWithSampleIndexGoldens) {
    struct Case {
        const char* name;
        ILOperand d, texture;
        std::string golden;
    };
    const Case cases[] = {
        // The second message writes the destination directly.
        {"direct", Dst(1, 2, 0x3), Src(5, 1),
         "k18 op436 w8 g0 dst=r2000<4>,r0<4> src=r500,r501,r0\n"
         "k2 op49 w8 g0 dst=r2012,r2013,r2014,r2015 src=r2000<4>\n"
         "k18 op401 w8 g0 dst=r2024<4>,r0<5> src=r500,r501,r515,r2012,r0\n"
         "k2 op49 w8 g0 dst=r508,r509,r308,r312 src=r2024<4>\n"},
        // Through B, moved with the swizzle.
        {"swizzled texture", Dst(1, 2, 0x3), Src(5, 1, 0x1B),
         "k18 op436 w8 g0 dst=r2036<4>,r0<4> src=r500,r501,r0\n"
         "k2 op49 w8 g0 dst=r2048,r2049,r2050,r2051 src=r2036<4>\n"
         "k18 op401 w8 g0 dst=r2060<4>,r0<5> src=r500,r501,r515,r2048,r0\n"
         "k2 op49 w8 g0 dst=r2048,r2049,r2050,r2051 src=r2060<4>\n"
         "k0 op18 w8 g0 dst=r508 src=r2051\n"
         "k0 op18 w8 g0 dst=r509 src=r2050\n"},
        {"saturated", ILWithBit(Dst(1, 2, 0x1), kILDstSaturate, true), Src(5, 1),
         "k18 op436 w8 g0 dst=r2072<4>,r0<4> src=r500,r501,r0\n"
         "k2 op49 w8 g0 dst=r2084,r2085,r2086,r2087 src=r2072<4>\n"
         "k18 op401 w8 g0 dst=r2096<4>,r0<5> src=r500,r501,r515,r2084,r0\n"
         "k2 op49 w8 g0 dst=r2084,r2085,r2086,r2087 src=r2096<4>\n"
         "k16 op306 w8 g0 dst=r508:sat src=r2084\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        EXPECT_EQ(Translate(Add(285, {k.d}, {Src(1, 0), k.texture, Src(1, 3)})), kStatusOk)
            << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

TEST_F(SimdHandlers, TexelLoadRecordsTheDescription) {
    struct Case {
        const char* name;
        uint32_t unit;
        uint8_t mask;
        uint32_t coordinates;
        uint32_t offsets[3];
        uint8_t writeMasks[2];
    };
    const Case cases[] = {
        {"2D", 1, 0x3, 2, {1, 0xFFFFFFFEu, 0}, {0x1, 0x3}},
        // Three coordinates; U and V recorded, W not.
        {"2D array", 2, 0xF, 3, {1, 0xFFFFFFFEu, 0}, {0x1, 0xF}},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        owner.arrayUnit = 2;
        ASSERT_EQ(Translate(Add(285, {Dst(1, 2, k.mask)}, {Src(1, 0), Src(5, k.unit), Src(1, 3)},
                                [](ILInstruction& r) {
                                    int32_t* t = r.GetTripleA();
                                    t[0] = 1;
                                    t[1] = -2;
                                    t[2] = 3;
                                })),
                  kStatusOk)
            << k.name;
        std::vector<Kind18Instruction*> messages;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->kindId == 18)
                messages.push_back(static_cast<Kind18Instruction*>(n->instruction));
        ASSERT_EQ(messages.size(), 2u) << k.name;
        EXPECT_EQ(messages[0]->opcode, 436u);
        EXPECT_EQ(messages[1]->opcode, 401u);
        for (uint32_t m = 0; m < 2; ++m) {
            Kind18Instruction* i = messages[m];
            EXPECT_EQ(i->coordinateCount, k.coordinates) << k.name << " " << m;
            EXPECT_EQ(i->offsetU, k.offsets[0]) << k.name << " " << m;
            EXPECT_EQ(i->offsetV, k.offsets[1]) << k.name << " " << m;
            EXPECT_EQ(i->offsetR, k.offsets[2]) << k.name << " " << m;
            EXPECT_EQ(i->auxiliaryByte, k.writeMasks[m]) << k.name << " " << m;
        }
    }
}

TEST_F(SimdHandlers, TexelLoadRefusesOtherDimensions) {
    Create(9, 8, 1);
    // Unit 0 is not a 2D texture: the first message refuses it.
    EXPECT_FALSE(
        StatusSucceeded(Translate(Add(285, {Dst(1, 2)}, {Src(1, 0), Src(5, 0), Src(1, 3)}))));
    EXPECT_EQ(Dump(), "");
    // A negated sample index is refused by the second message.
    EXPECT_FALSE(StatusSucceeded(Translate(
        Add(285, {Dst(1, 2)}, {Src(1, 0), Src(5, 1), ILWithBit(Src(1, 3), kILSrcNegate, true)}))));
}

// ---- Texture size queries ----

TEST_F(SimdHandlers, SizeQueryGoldens) {
    struct Case {
        const char* name;
        uint32_t opcode;
        ILOperand resource;
        std::string golden;
    };
    const Case cases[] = {
        // Written directly; y of a 1D texture is 0.
        {"integers, 1D", 280, Src(5, 0),
         "k18 op399 w8 g0 dst=r2000<4>,r0<2> src=r500,r0\n"
         "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2000<4>\n"
         "k16 op300 w8 g0 dst=r509 src=#0x00000000\n"},
        // z of a 2D texture is 0.
        {"integers, 2D", 280, Src(5, 1),
         "k18 op399 w8 g0 dst=r2012<4>,r0<2> src=r500,r0\n"
         "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2012<4>\n"
         "k16 op300 w8 g0 dst=r510 src=#0x00000000\n"},
        // Level 0, x into every component, nothing forced.
        {"level 0, replicated", 289, Src(5, 1),
         "k16 op300 w8 g0 dst=r2024 src=#0x00000000\n"
         "k18 op399 w8 g0 dst=r2027<4>,r0<2> src=r2024,r0\n"
         "k2 op49 w8 g0 dst=r2039,r2040,r2041,r2042 src=r2027<4>\n"
         "k0 op18 w8 g0 dst=r508 src=r2039\n"
         "k0 op18 w8 g0 dst=r509 src=r2039\n"
         "k0 op18 w8 g0 dst=r510 src=r2039\n"
         "k0 op18 w8 g0 dst=r511 src=r2039\n"},
        {"floats, 2D", 279, Src(5, 1),
         "k18 op399 w8 g0 dst=r2051<4>,r0<2> src=r500,r0\n"
         "k2 op49 w8 g0 dst=r2063,r2064,r2065,r2066 src=r2051<4>\n"
         "k16 op300 w8 g0 dst=r2065 src=#0x00000000\n"
         "k16 op258 w8 g0 dst=r508 src=r2063\n"
         "k16 op258 w8 g0 dst=r509 src=r2064\n"
         "k16 op258 w8 g0 dst=r510 src=r2065\n"
         "k16 op258 w8 g0 dst=r511 src=r2066\n"},
        // A 2D array: reciprocals of x and y only.
        {"reciprocal, 2D array", 281, Src(5, 2),
         "k18 op399 w8 g0 dst=r2075<4>,r0<2> src=r500,r0\n"
         "k2 op49 w8 g0 dst=r2087,r2088,r2089,r2090 src=r2075<4>\n"
         "k16 op258 w8 g0 dst=r508 src=r2087\n"
         "k16 op258 w8 g0 dst=r509 src=r2088\n"
         "k16 op258 w8 g0 dst=r510 src=r2089\n"
         "k16 op258 w8 g0 dst=r511 src=r2090\n"
         "k16 op311 w8 g0 dst=r508 src=r508\n"
         "k16 op311 w8 g0 dst=r509 src=r509\n"},
        // .zxyw: y and z receive the spatial x and y.
        {"reciprocal, swizzled", 281, Src(5, 1, 0xD2),
         "k18 op399 w8 g0 dst=r2099<4>,r0<2> src=r500,r0\n"
         "k2 op49 w8 g0 dst=r2111,r2112,r2113,r2114 src=r2099<4>\n"
         "k16 op300 w8 g0 dst=r2113 src=#0x00000000\n"
         "k16 op258 w8 g0 dst=r508 src=r2113\n"
         "k16 op258 w8 g0 dst=r509 src=r2111\n"
         "k16 op258 w8 g0 dst=r510 src=r2112\n"
         "k16 op258 w8 g0 dst=r511 src=r2114\n"
         "k16 op311 w8 g0 dst=r509 src=r509\n"
         "k16 op311 w8 g0 dst=r510 src=r510\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        owner.arrayUnit = 2;
        const uint32_t n = k.opcode == 289 ? Add(289, {Dst(1, 2)}, {k.resource})
                                           : Add(k.opcode, {Dst(1, 2)}, {Src(1, 0), k.resource});
        EXPECT_EQ(Translate(n), kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

TEST_F(SimdHandlers, SizeQueryRefusals) {
    Create(9, 8, 1);
    // An image without a kind has dimension 0: the message refuses it.
    EXPECT_FALSE(StatusSucceeded(Translate(Add(280, {Dst(1, 2)}, {Src(1, 0), Src(19, 1)}))));
    EXPECT_EQ(Dump(), "");
    // An image of kind 9: its size is returned, but its reciprocal has no
    // spatial components.
    owner.imageKind = 9;
    EXPECT_TRUE(StatusSucceeded(Translate(Add(280, {Dst(1, 2)}, {Src(1, 0), Src(19, 1)}))));
    EXPECT_FALSE(StatusSucceeded(Translate(Add(281, {Dst(1, 2)}, {Src(1, 0), Src(19, 1)}))));
}

namespace {

// The wide multiply (IL 87 and 95) and the masked byte differences (IL 359)
// answer 2 when an instruction cannot be had, as their callers expect.
TEST_F(SimdHandlers, WideMultiplyAndByteDifferencesAnswerTwoOnFailure) {
    IRArena empty;
    IRInstructionStream failing(&empty);
    Create(9, 8, 1);
    const uint32_t multiplies[2] = {
        Add(87, {Dst(1, 2, 0x1), Dst(1, 3, 0x1)}, {Src(1, 0), Src(1, 1)}),
        Add(95, {Dst(1, 2, 0x1), Dst(1, 3, 0x1)}, {Src(1, 0), Src(1, 1)})};
    for (const uint32_t index : multiplies)
        EXPECT_EQ(translator->TranslateInstruction(index, list, &failing), kStatusFailed);
    const uint32_t differences = Add(359, {Dst(1, 4, 0x3)}, {Src(1, 0), Src(1, 1), Src(1, 2)});
    EXPECT_EQ(translator->TranslateInstruction(differences, list, &failing), kStatusFailed);
    EXPECT_EQ(failing.Count(), 0u);
}

}  // namespace
