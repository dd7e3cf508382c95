// Vec4 sampling with explicit derivatives: the cube-face blocks, the face
// chosen at run time (checked on the evaluator) and the computed level of
// detail.
#include <gtest/gtest.h>

#include "compiler/native/sampler_message_instruction.h"
#include "tests/compiler/translate/vec4_evaluator.h"
#include "tests/compiler/translate/vec4_fixture.h"

namespace {

using namespace vec4_test;

ILOperand Resource(uint32_t unit) {
    return Src(kILRegTextureResource, unit);
}
ILOperand Sampler(uint32_t unit) {
    return Src(kILRegSampler, unit);
}

struct Gradient : Fixture {
    std::string Sample(uint32_t op, uint32_t code, CompilerStatus expected = 1) {
        owner.dimensions[1] = code;
        return Run(op, {TempDst(0)}, {Temp(0), Resource(1), Sampler(2), Temp(3), Temp(4), Temp(5)},
                   nullptr, expected);
    }
};

TEST_F(Gradient, CubeFacesAreSixGuardedBlocks) {
    Create();
    Sample(264, 7);
    uint32_t ifs = 0, endIfs = 0, faceCompares = 0;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
        IRInstruction* i = n->instruction;
        if (i->kindId == 3 && i->opcode == 51) ++ifs;
        if (i->kindId == 3 && i->opcode == 53) ++endIfs;
        if (i->kindId == 9 && i->opcode == 158) ++faceCompares;
    }
    EXPECT_EQ(ifs, 6u);
    EXPECT_EQ(endIfs, 6u);
    EXPECT_EQ(faceCompares, 6u);
    SamplerMessageInstruction* m = nullptr;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        if (n->instruction->kindId == 10)
            m = static_cast<SamplerMessageInstruction*>(n->instruction);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->opcode, 197u);
    EXPECT_EQ(m->Source(0).value, 108u);
    EXPECT_EQ(m->Source(1).value, 106u);
    EXPECT_EQ(m->Source(2).value, 107u);
    // Code 1 has no derivatives to take.
    Sample(264, 1, 2);
    EXPECT_EQ(stream.Count(), 0u);
}

TEST_F(Gradient, FaceSelectionTiesGoToTheEarlierAxis) {
    Create();
    struct Case {
        float x, y, z;
        uint32_t face;
    };
    const Case cases[] = {
        {3, 1, -2, 0}, {-3, 1, 2, 1}, {0.5f, 2, 1, 2}, {0.5f, -2, 1, 3}, {0, 1, 4, 4},
        {0, 1, -4, 5}, {2, 1, 2, 0},  {-2, 1, -2, 1},  {1, 2, 2, 2},
    };
    for (const Case& c : cases) {
        Clear();
        const uint32_t index =
            Add(264, {TempDst(0)}, {Temp(0), Resource(1), Sampler(2), Temp(3), Temp(4)});
        ASSERT_EQ(static_cast<Vec4InstructionTranslator9*>(translator)
                      ->SelectCubeFace(At(index), &stream),
                  1u);
        Vec4Evaluator e;
        float v[4] = {c.x, c.y, c.z, 1};
        Vec4Evaluator::Reg r;
        std::memcpy(r.data(), v, 16);
        e.regs[100] = r;
        e.Run(stream);
        EXPECT_EQ(e.regs[260][0], c.face) << c.x << " " << c.y << " " << c.z;
        // A.z holds 1 / |major|.
        float scale;
        std::memcpy(&scale, &e.regs[260][2], 4);
        const float major = std::max({std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
        EXPECT_FLOAT_EQ(scale, 1.0f / major);
    }
}

TEST_F(Gradient, CubeArrayCarriesFaceAndLayer) {
    Create();
    Sample(264, 8);
    std::vector<std::string> tail;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        if (n->instruction->kindId == 8 && n->instruction->Destination(0).value == 108 &&
            (n->instruction->Destination(0).channel & 0xC) != 0)
            tail.push_back(DumpIRInstruction(*n->instruction));
    EXPECT_EQ(tail, (std::vector<std::string>{"k8 op121 w8 g0 dst=r108.z src=r260.xxxx",
                                              "k8 op132 w8 g0 dst=r108.w src=r100.wwww"}));
}

TEST_F(Gradient, ComputedLevelOfDetail) {
    owner.SetOption(TranslatorOption::kExplicitLodGradientSampling, true);
    Create();
    Sample(290, 4);
    std::vector<uint32_t> messages;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        if (n->instruction->kindId == 10) messages.push_back(n->instruction->opcode);
    EXPECT_EQ(messages, (std::vector<uint32_t>{199, 204}));
    IRInstruction* m = Nth(stream.Count() - 3);
    ASSERT_EQ(m->opcode, 204u);
    EXPECT_EQ(DumpIRInstruction(*m).find("r105,r260.xxxx") != std::string::npos, true);
    // A swizzled coordinate gets exactly one swizzling move.
    Clear();
    owner.dimensions[1] = 4;
    Run(290, {TempDst(0)}, {Temp(0, 0x1B), Resource(1), Sampler(2), Temp(3), Temp(4), Temp(5)});
    uint32_t swizzles = 0;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        if (n->instruction->opcode == 132 && n->instruction->Source(0).channel == 0x1B) ++swizzles;
    EXPECT_EQ(swizzles, 1u);
    // Without the capability IL 290 is message 212.
    owner.SetOption(TranslatorOption::kExplicitLodGradientSampling, false);
    Create();
    Sample(290, 4);
    bool found = false;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        found = found || (n->instruction->kindId == 10 && n->instruction->opcode == 212);
    EXPECT_TRUE(found);
}

}  // namespace
