// The family-12 SIMD texel loads by sample index (IL 285) and by sample
// index and level (IL 286): the sample-count load, then the indexed texel
// load straight into the destination or through a temporary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/native/simd_sampler_instruction.h"
#include "tests/compiler/translate/simd_fixture.h"

using namespace simd_test;

namespace {

constexpr uint32_t kPredicated = 1u << 15;

TEST_F(Simd, Family12TexelLoadGoldens) {
    struct Case {
        const char* name;
        uint32_t token;
        ILOperand d, texture;
        std::string golden;
    };
    // The sample-count load (IR 436, or IR 429 with the level), its x and y
    // after the coordinates and the sample in the indexed load (IR 427 or
    // 428); the fixed surface index takes no source; the header last.
    const Case cases[] = {
        // .xy, identity resource swizzle, no saturate: straight into the
        // destination.
        {"direct", 285, Dst(1, 2, 0x3), Src(5, 1),
         "k18 op436 w8 g0 dst=r2000<4>,r0<4> src=r500,r501,r0\n"
         "k2 op49 w8 g0 dst=r2012,r2013,r2014,r2015 src=r2000<4>\n"
         "k18 op427 w8 g0 dst=r2024<4>,r0<6> src=r500,r501,r515,r2012,r2013,r0\n"
         "k2 op49 w8 g0 dst=r508,r509,r308,r312 src=r2024<4>\n"},
        // Saturated: through B and an IR 306 move.
        {"saturated", 285, ILWithBit(Dst(1, 2, 0x1), kILDstSaturate, true), Src(5, 1),
         "k18 op436 w8 g0 dst=r2036<4>,r0<4> src=r500,r501,r0\n"
         "k2 op49 w8 g0 dst=r2048,r2049,r2050,r2051 src=r2036<4>\n"
         "k18 op427 w8 g0 dst=r2060<4>,r0<6> src=r500,r501,r515,r2048,r2049,r0\n"
         "k2 op49 w8 g0 dst=r2072,r2073,r2074,r2075 src=r2060<4>\n"
         "k16 op306 w8 g0 dst=r508:sat src=r2072\n"},
        // IL 286: both messages take the level from w of the coordinates.
        {"level", 286, Dst(1, 2), Src(5, 1),
         "k18 op429 w8 g0 dst=r2084<4>,r0<4> src=r500,r501,r503,r0\n"
         "k2 op49 w8 g0 dst=r2096,r2097,r2098,r2099 src=r2084<4>\n"
         "k18 op428 w8 g0 dst=r2108<4>,r0<7> src=r500,r501,r515,r2096,r2097,r503,r0\n"
         "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2108<4>\n"},
    };
    for (const Case& k : cases) {
        Create(12, 8, 1);
        Clear();
        EXPECT_EQ(Translate(Add(k.token, {k.d}, {Src(1, 0), k.texture, Src(1, 3)})), kStatusOk)
            << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

TEST_F(Simd, Family12TexelLoadMasksAndRefusals) {
    Create(12, 8, 1);
    // A predicated load goes through B with channel mask 15; a direct one
    // asks for the written components only.
    struct Case {
        uint32_t token;
        uint8_t mask;
        uint8_t channels;
    };
    for (const Case& k : {Case{285, 0x3, 0x3}, Case{285 | kPredicated, 0x3, 0xF}}) {
        Clear();
        ASSERT_EQ(Translate(Add(k.token, {Dst(1, 2, k.mask)}, {Src(1, 0), Src(5, 1), Src(1, 3)},
                                [](ILInstruction& r) { r.SetPredicate(Src(8, 0)); })),
                  kStatusOk);
        std::vector<Kind18Instruction*> messages;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->kindId == 18)
                messages.push_back(static_cast<Kind18Instruction*>(n->instruction));
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0]->auxiliaryByte, 0x3);
        EXPECT_EQ(messages[1]->opcode, 427u);
        EXPECT_EQ(messages[1]->auxiliaryByte, k.channels);
    }
    // A resource of another dimension fails after the first message; a
    // negated sample fails the indexed load.
    Clear();
    EXPECT_FALSE(
        StatusSucceeded(Translate(Add(285, {Dst(1, 2)}, {Src(1, 0), Src(5, 0), Src(1, 3)}))));
    Clear();
    EXPECT_FALSE(StatusSucceeded(Translate(
        Add(285, {Dst(1, 2)}, {Src(1, 0), Src(5, 1), ILWithBit(Src(1, 3), kILSrcNegate, true)}))));
    // Family 11 keeps the family-9 second message (IR 401).
    Create(11, 8, 1);
    Clear();
    ASSERT_EQ(Translate(Add(285, {Dst(1, 2)}, {Src(1, 0), Src(5, 1), Src(1, 3)})), kStatusOk);
    EXPECT_NE(Dump().find("op401"), std::string::npos);
}

TEST_F(Simd, Family12FragmentRowPairStoresPerHalf) {
    // D(0, 1, h, 0) into the first register of each half's row pair; the
    // second half in channel group 2. A compute program keeps the family-11
    // answer (register type 34 has no store there).
    for (uint32_t r = 0; r < 4; ++r) layout.names.fragment.discardMask[r] = 700 + r;
    for (const uint32_t type : {2u, 5u}) {
        SCOPED_TRACE(type);
        programType = type;
        Create(12, 8, 2);
        Clear();
        const uint32_t k = Add(1, {Dst(34, 0, 0x2)}, {Src(1, 0)});
        const uint8_t control = 0;
        const CompilerStatus status =
            translator->StoreDestinationComponent(&control, At(k), 0, 1, 1, &stream);
        if (type == 2) {
            EXPECT_EQ(status, kStatusOk);
            EXPECT_EQ(Dump(),
                      "k0 op18 w8 g0 dst=r700 src=r304\n"
                      "k0 op18 w8 g2 dst=r702 src=r306\n");
        } else {
            EXPECT_EQ(status, kStatusFailed);
            EXPECT_EQ(Dump(), "");
        }
    }
}

}  // namespace
