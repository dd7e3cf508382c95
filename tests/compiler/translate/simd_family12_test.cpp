// The family-12 SIMD texel loads by sample index (IL 285) and by sample
// index and level (IL 286): the sample-count load, then the indexed texel
// load straight into the destination or through a temporary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/native/simd_sampler_instruction.h"
#include "tests/compiler/translate/simd_fixture.h"

namespace simd_family12_test {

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

TEST_F(Simd, Family12FoldsConstantBufferOffsetsIntoTheMessage) {
    struct Case {
        const char* name;
        uint32_t family, type, opcode, base, extra, stride;
        const char* golden;  // null: the translation fails
    };
    // Element index r500 (source 0); the byte offset a literal; the buffer's
    // base offset `extra`. A constant sum up to 0xFFFE with a stride below
    // 63 becomes the message's offset, the stride its last operand.
    const Case cases[] = {
        {"load folds at 0xFFFE", 12, 5, 310, 0xFFF0, 0x0E, 16,
         "k24 op575 w8 g0 dst=r508<4>,r0 src=r500,#0x0000fffe,#0x00000010\n"},
        {"0xFFFF does not fold", 12, 5, 310, 0xFFF0, 0x0F, 16,
         "k16 op365 w8 g0 dst=r2000 src=r500,#0x00000010,#0x0000fff0\n"
         "k16 op344 w8 g0 dst=r2003 src=r2000,#0x0000000f\n"
         "k24 op444 w8 g0 dst=r508<4>,r0 src=r2003\n"},
        {"a stride of 63 does not fold", 12, 5, 310, 0x10, 0, 63,
         "k16 op365 w8 g0 dst=r2000 src=r500,#0x0000003f,#0x00000010\n"
         "k24 op444 w8 g0 dst=r508<4>,r0 src=r2000\n"},
        // The sum is not taken modulo 2^32.
        {"a wrapping sum does not fold", 12, 5, 310, 0xFFFFFFF8u, 0x10, 16,
         "k16 op365 w8 g0 dst=r2000 src=r500,#0x00000010,#0xfffffff8\n"
         "k16 op344 w8 g0 dst=r2003 src=r2000,#0x00000010\n"
         "k24 op444 w8 g0 dst=r508<4>,r0 src=r2003\n"},
        // The store message is built for its one data component.
        {"store folds", 12, 5, 312, 0x20, 0x10, 8,
         "k25 op576 w8 g0 dst=r0<2> src=r500,#0x00000030,r508,#0x00000008\n"},
        {"family 11 keeps the address", 11, 5, 310, 0x10, 0, 16,
         "k16 op365 w8 g0 dst=r2000 src=r500,#0x00000010,#0x00000010\n"
         "k24 op444 w8 g0 dst=r508<4>,r0 src=r2000\n"},
        {"not a compute program", 12, 2, 310, 0x10, 0, 16, nullptr},
    };
    // Every case numbers its temporaries from the same register.
    const uint32_t fresh = layout.registersAfterPayload;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        programType = k.type;
        Create(k.family, 8, 1);
        Clear();
        layout.registersAfterPayload = fresh;
        owner.bufferBase = k.extra;
        owner.stride = k.stride;
        owner.bufferEntryKind = 7;
        const auto literal = [&](ILInstruction& r) { r.SetSourceLiteral(1, 0, k.base); };
        const uint32_t i =
            k.opcode == 310
                ? Add(310, {Dst(1, 2, 0x1)}, {Src(1, 0), Src(9, 1), Src(20, 3)}, literal)
                : Add(312, {Dst(20, 3, 0x1)}, {Src(1, 0), Src(9, 1), Src(1, 2)}, literal);
        const CompilerStatus status = Translate(i);
        if (k.golden == nullptr) {
            EXPECT_FALSE(StatusSucceeded(status));
            continue;
        }
        EXPECT_EQ(status, kStatusOk);
        EXPECT_EQ(Dump(), k.golden);
    }
}

TEST_F(Simd, Family12DropsAZeroLevel) {
    struct Case {
        const char* name;
        uint32_t family, opcode;
        bool literal;
        uint32_t level;
        const char* message;
    };
    // IL 266 (IR 405) with its level in source 3; IL 270 (IR 410) always
    // samples level 0. A level that is the constant 0 leaves the message,
    // which takes its level-zero form.
    const Case cases[] = {
        {"constant 0", 12, 266, true, 0,
         "k18 op424 w8 g0 dst=r2000<4>,r0<3> src=r500,r501,r132:s,r0\n"},
        {"constant 5", 12, 266, true, 5,
         "k18 op405 w8 g0 dst=r2003<4>,r0<4> src=r500,r501,r2000,r132:s,r0\n"},
        {"in a register", 12, 266, false, 0,
         "k18 op405 w8 g0 dst=r2000<4>,r0<4> src=r500,r501,r512,r132:s,r0\n"},
        {"family 11 sends the 0", 11, 266, true, 0,
         "k18 op405 w8 g0 dst=r2003<4>,r0<4> src=r500,r501,r2000,r132:s,r0\n"},
        {"forced", 12, 270, false, 0,
         "k18 op425 w8 g0 dst=r2000<4>,r0<4> src=r500,r501,r512,r132:s,r0\n"},
        {"family 9 forced", 9, 270, false, 0,
         "k18 op410 w8 g0 dst=r2003<4>,r0<5> src=r500,r501,r512,r2000,r132:s,r0\n"},
    };
    const uint32_t fresh = layout.registersAfterPayload;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Create(k.family, 8, 1);
        Clear();
        layout.registersAfterPayload = fresh;
        const uint32_t i = Add(k.opcode, {Dst(1, 2)},
                               {Src(1, 0), Src(5, 1), Src(6, 0), k.literal ? Src(9, 3) : Src(1, 3)},
                               [&](ILInstruction& r) {
                                   if (k.literal) r.SetSourceLiteral(3, 0, k.level);
                               });
        ASSERT_EQ(Translate(i), kStatusOk);
        std::string message;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->kindId == 18) message += DumpIRInstruction(*n->instruction) + "\n";
        EXPECT_EQ(message, k.message);
    }
}

}  // namespace

}  // namespace simd_family12_test
