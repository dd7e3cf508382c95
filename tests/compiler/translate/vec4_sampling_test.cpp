// Vec4 sampling: the message and its coordinate preparation per dimension
// code, projective and cube forms, the family-9 gathers, size queries and
// sample-information queries.
#include <gtest/gtest.h>

#include "compiler/native/sampler_message_instruction.h"
#include "tests/compiler/translate/vec4_fixture.h"

namespace vec4_sampling_test {

namespace {

using namespace vec4_test;

constexpr uint32_t kPredicated = 1u << 15;

ILOperand Resource(uint32_t unit, uint32_t swizzle = 0xE4) {
    return Src(kILRegTextureResource, unit, swizzle);
}
ILOperand Sampler(uint32_t unit, uint32_t swizzle = 0xE4) {
    return Src(kILRegSampler, unit, swizzle);
}

SamplerMessageInstruction* FindMessage(Fixture& f, uint32_t opcode) {
    for (IRInstructionListNode* n = f.stream.Begin(); n != f.stream.End(); n = n->next)
        if (n->instruction->kindId == 10 && n->instruction->opcode == opcode)
            return static_cast<SamplerMessageInstruction*>(n->instruction);
    return nullptr;
}

TEST_F(Fixture, SampleMessagesForEveryDimensionCode) {
    Create();
    struct Case {
        uint32_t code;
        uint32_t coordinates;
        uint8_t array;
        const char* middle;
    };
    // IL 266 with texel offsets (1, 2, 3): the zero fill of codes 2, 4 and 7
    // and the cube normalisation come before the message.
    const Case cases[] = {
        {1, 1, 0, ""},
        {2, 1, 0, "k8 op118 w8 g0 dst=r100.y src=#0x00000000\n"},
        {3, 2, 1, ""},
        {4, 2, 0, "k8 op118 w8 g0 dst=r100.z src=#0x00000000\n"},
        {5, 3, 1, ""},
        {6, 3, 0, ""},
        {7, 3, 0,
         "k8 op187 w8 g0 dst=r210.x src=|r100.xxxx|,|r100.yyyy|\n"
         "k8 op187 w8 g0 dst=r210.x src=|r210.xxxx|,|r100.zzzz|\n"
         "k8 op138 w8 g0 dst=r210.x src=r210.xxxx\n"
         "k8 op166 w8 g0 dst=r100.xyz src=r100,r210.xxxx\n"
         "k8 op118 w8 g0 dst=r100.w src=#0x00000000\n"},
        {8, 4, 1,
         "k8 op187 w8 g0 dst=r210.x src=|r100.xxxx|,|r100.yyyy|\n"
         "k8 op187 w8 g0 dst=r210.x src=|r210.xxxx|,|r100.zzzz|\n"
         "k8 op138 w8 g0 dst=r210.x src=r210.xxxx\n"
         "k8 op166 w8 g0 dst=r100.xyz src=r100,r210.xxxx\n"},
    };
    const uint32_t offsets[9][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 2, 0},
                                    {1, 2, 0}, {1, 2, 3}, {0, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        owner.dimensions[3] = c.code;
        Run(266, {TempDst(0)}, {Temp(0), Resource(3), Sampler(5), Temp(1)},
            [](ILInstruction& r) { r.SetTriple(1, 2, 3); });
        std::string dump = Dump();
        const std::string head =
            "k0 op18 w8 g0 dst=r100 src=r300\nk0 op18 w8 g0 dst=r103 src=r301\n";
        ASSERT_EQ(dump.compare(0, head.size(), head), 0) << c.code;
        dump = dump.substr(head.size());
        const std::string middle = dump.substr(0, dump.find("k10"));
        EXPECT_EQ(middle, c.middle) << c.code;
        SamplerMessageInstruction* m = FindMessage(*this, 194);
        ASSERT_NE(m, nullptr) << c.code;
        EXPECT_EQ(m->coordinateCount, c.coordinates) << c.code;
        EXPECT_EQ(m->arrayFlag, c.array) << c.code;
        EXPECT_EQ(m->surfaceIndex, 3u);
        EXPECT_EQ(m->samplerIndex, 5u);
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(m->parameters[k], offsets[c.code][k]) << c.code;
        // Full unpredicated write, identity resource swizzle: IR 18.
        EXPECT_EQ(DumpIRInstruction(*Nth(stream.Count() - 2)), "k0 op18 w8 g0 dst=r200 src=r210");
    }
    // Any other code is not handled and emits nothing.
    owner.dimensions[3] = 9;
    Run(266, {TempDst(0)}, {Temp(0), Resource(3), Sampler(5), Temp(1)}, nullptr, 2);
    EXPECT_EQ(stream.Count(), 0u);
}

TEST_F(Fixture, SwizzledCoordinateOnTwoAndThreeDimensions) {
    Create();
    owner.dimensions[0] = 4;
    Run(266, {TempDst(0)}, {Temp(0, 0x1B), Resource(0), Sampler(0), Temp(1)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 18, 132, 118, 194, 18, 18}));
    EXPECT_EQ(FindMessage(*this, 194)->Source(0).channel, kIdentitySwizzle);
    owner.dimensions[0] = 6;
    Run(266, {TempDst(0)}, {Temp(0, 0x1B), Resource(0), Sampler(0), Temp(1)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 18, 194, 18, 18}));
    EXPECT_EQ(FindMessage(*this, 194)->Source(0).channel, 0x1B);
}

TEST_F(Fixture, LoadsAndPredicatedWriteBack) {
    Create();
    owner.dimensions[0] = 6;
    Run(266 | kPredicated, {TempDst(0)}, {Temp(0), Resource(0, 0x1B), Sampler(0), Temp(1)},
        [](ILInstruction& r) { r.SetPredicate(Src(kILRegPredicate, 0, 0x55)); });
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r100 src=r300\n"
              "k0 op18 w8 g0 dst=r103 src=r301\n"
              "k0 op18 w8 g0 dst=r200 src=r300\n" +
                  DumpIRInstruction(*FindMessage(*this, 194)) +
                  "\n"
                  "k0 op19 w8 g0 dst=r250 src=;r281\n"
                  "k8 op132 w8 g0 dst=r200 src=r210.wzyx;r250.yyyy\n"
                  "k0 op18 w8 g0 dst=r300 src=r200\n");
    // The sampler with IL 259 is never indexed and its index is 0; a cube
    // resource is sampled as a two-dimensional array.
    owner.dimensions[2] = 7;
    Run(259, {TempDst(0)}, {Temp(0), Resource(2), ILWithBit(Sampler(9), kILSrcRelative, true)});
    SamplerMessageInstruction* m = FindMessage(*this, 193);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->coordinateCount, 3u);
    EXPECT_EQ(m->arrayFlag, 1);
    EXPECT_EQ(m->samplerIndex, 0u);
}

TEST_F(Fixture, ProjectiveDivideLeavesTheArrayLayer) {
    Create();
    owner.dimensions[0] = 5;
    Run(275, {TempDst(0)}, {Temp(0), Resource(0), Sampler(0), Temp(1)});
    EXPECT_EQ(Dump().substr(0, Dump().find("k10")),
              "k0 op18 w8 g0 dst=r100 src=r300\n"
              "k0 op18 w8 g0 dst=r103 src=r301\n"
              "k8 op138 w8 g0 dst=r210.w src=r100\n"
              "k8 op166 w8 g0 dst=r100.xy src=r100,r210.wwww\n");
}

TEST_F(Fixture, TexelOffsetsDroppedExceptForOpcode285) {
    owner.SetOption(TranslatorOption::kIgnoreTexelOffsets, true);
    Create();
    owner.dimensions[0] = 6;
    Run(266, {TempDst(0)}, {Temp(0), Resource(0), Sampler(0), Temp(1)},
        [](ILInstruction& r) { r.SetTriple(1, 2, 3); });
    EXPECT_EQ(FindMessage(*this, 194)->parameters[0], 0u);
    // IL 285: message 246 into RES(0) before the zero fill, then 202 ending
    // with B0 and RES(0).
    owner.dimensions[0] = 4;
    Run(285, {TempDst(0)}, {Temp(0), Resource(0), Temp(2)},
        [](ILInstruction& r) { r.SetTriple(1, 2, 3); });
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 18, 18, 246, 118, 202, 18, 18}));
    SamplerMessageInstruction* m = FindMessage(*this, 202);
    EXPECT_EQ(m->parameters[1], 2u);
    EXPECT_EQ(DumpIRInstruction(*m).find("r280,r200") != std::string::npos, true);
    EXPECT_EQ(DumpIRInstruction(*FindMessage(*this, 246)).find("dst=r200") != std::string::npos,
              true);
}

TEST_F(Fixture, FamilyNineGatherPlacesBothParameters) {
    Create();
    owner.dimensions[4] = 4;
    Run(337, {TempDst(0)},
        {Temp(0), Temp(1), Resource(4), Sampler(2, 0x55), Src(kILRegTemporary, 7, 0xE4, true)});
    SamplerMessageInstruction9* m =
        static_cast<SamplerMessageInstruction9*>(FindMessage(*this, 211));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Source(1).value, 101u);
    EXPECT_EQ(m->Source(2).value, 104u);
    EXPECT_EQ(m->flagC, 1);
    EXPECT_TRUE(m->HasGatherChannel());
    EXPECT_EQ(m->GetGatherChannel(), 1u);
    EXPECT_EQ(m->samplerIndex, 2u);
}

TEST_F(Fixture, SizeQueries) {
    Create();
    owner.dimensions[1] = 4;
    Run(280, {TempDst(0)}, {Temp(0), Resource(1)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 199, 118, 18, 18}));
    EXPECT_EQ(DumpIRInstruction(*Nth(2)), "k8 op118 w8 g0 dst=r210.z src=#0x00000000");
    owner.dimensions[1] = 6;
    Run(281, {TempDst(0)}, {Temp(0, 0x55), Resource(1)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 132, 199, 130, 138, 18, 18}));
    EXPECT_EQ(DumpIRInstruction(*Nth(4)), "k8 op138 w8 g0 dst=r210.xyz src=r210");
    // Level 0 with the first size component in every written channel.
    owner.dimensions[0] = 4;
    Run(289, {TempDst(0, 0x3)}, {Resource(0)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 118, 199, 131, 18}));
    EXPECT_EQ(DumpIRInstruction(*Nth(3)), "k8 op131 w8 g0 dst=r200.xy src=r210.xxxx");
    // An image of family 9 has dimension code 0: IL 281 stops after the
    // conversion.
    Run(281, {TempDst(0)}, {Temp(0), Src(19, 1)}, nullptr, 2);
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 199, 130}));
}

TEST_F(Fixture, SampleInformationRemapsAndPositions) {
    owner.SetOption(TranslatorOption::kRemapReplyTwo, true);
    Create(9);
    Run(283, {TempDst(0)}, {Resource(2)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{203, 157, 118, 157, 118, 119, 18, 18}));
    Create(11);
    Run(282, {TempDst(0)}, {Resource(2)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{203, 157, 118, 130, 119, 18, 18}));
    // IL 284: zeros, the message, then the four- and eight-sample blocks in
    // one if and the two-sample block in another.
    Create(9);
    Run(284, {TempDst(0, 0x3)}, {Resource(1, 0xE1), Temp(4)});
    uint32_t ifs = 0, moves = 0;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
        if (n->instruction->kindId == 3 && n->instruction->opcode == 51) ++ifs;
        if (n->instruction->opcode == 118) ++moves;
    }
    EXPECT_EQ(ifs, 4u);
    // Two moves per sample (x and y each written): (4 + 8 + 2) samples.
    EXPECT_EQ(moves, 28u);
    // The swizzle yx.. writes the table's x into y and its y into x: the
    // first four-sample position (-0.125, -0.375).
    std::vector<std::string> first;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End() && first.size() < 2;
         n = n->next)
        if (n->instruction->opcode == 118) first.push_back(DumpIRInstruction(*n->instruction));
    EXPECT_EQ(first, (std::vector<std::string>{"k8 op118 w8 g0 dst=r200.y src=#0xbe000000;r250",
                                               "k8 op118 w8 g0 dst=r200.x src=#0xbec00000;r250"}));
}

}  // namespace

}  // namespace vec4_sampling_test
