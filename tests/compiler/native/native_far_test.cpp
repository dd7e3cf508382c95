// Constructs whose jumps overflow the 16-bit fields of core families 9 and
// 10: bodies of 16,400 instructions (32,800 units) force every far rewrite.
// Each kernel computes the same on the EU interpreter before resolution (jump
// fields read as labels), after resolution with its rewrites, and after
// compaction; families 11 and 12 resolve the same kernels without rewrites.
#include <gtest/gtest.h>

#include "compiler/native/instruction_compactor.h"
#include "tests/compiler/native/native_program_builder.h"

namespace {

constexpr uint32_t kIn = 10, kOut = 20, kPad = 21, kOut2 = 24, kI = 40, kN = 44;
constexpr int32_t kPadLength = 16400;

void Pad(ProgramBuilder& b) {
    for (int32_t i = 0; i < kPadLength; ++i) b.AluImm(kOpAdd, kPad, kPad, 1);
}

struct FarProgram {
    const char* name;
    std::function<void(ProgramBuilder&)> build;
    // Expected out, pad count and second output of lane x.
    std::function<void(int32_t x, int32_t* out, int32_t* pad, int32_t* out2)> host;
};

std::vector<FarProgram> FarPrograms() {
    std::vector<FarProgram> programs;
    programs.push_back({"far then-part",
                        [](ProgramBuilder& b) {
                            const uint32_t elseLabel = b.Label(), endif = b.Label(),
                                           after = b.Label();
                            b.CmpImm(5, 0, kIn, 5);
                            b.Flow(kIrIf, elseLabel, endif, 0);
                            Pad(b);
                            b.AluImm(kOpMultiply, kOut, kIn, 2);
                            b.Flow(kIrElse, endif);
                            b.Place(elseLabel);
                            b.AluImm(kOpAdd, kOut, kIn, 100);
                            b.Place(endif);
                            b.Flow(kIrEndIf, after);
                            b.Place(after);
                            b.AluImm(kOpAdd, kOut, kOut, 1);
                            b.EndOfThread();
                        },
                        [](int32_t x, int32_t* out, int32_t* pad, int32_t*) {
                            *out = (x < 5 ? x * 2 : x + 100) + 1;
                            *pad = x < 5 ? kPadLength : 0;
                        }});
    programs.push_back({"far else-part",
                        [](ProgramBuilder& b) {
                            const uint32_t elseLabel = b.Label(), endif = b.Label(),
                                           after = b.Label();
                            b.CmpImm(5, 0, kIn, 3);
                            b.Flow(kIrIf, elseLabel, endif, 0);
                            b.MovImm(kOut, 1);
                            b.Flow(kIrElse, endif);
                            b.Place(elseLabel);
                            Pad(b);
                            b.MovImm(kOut, 2);
                            b.Place(endif);
                            b.Flow(kIrEndIf, after);
                            b.Place(after);
                            b.EndOfThread();
                        },
                        [](int32_t x, int32_t* out, int32_t* pad, int32_t*) {
                            *out = x < 3 ? 1 : 2;
                            *pad = x < 3 ? 0 : kPadLength;
                        }});
    programs.push_back({"far if without else",
                        [](ProgramBuilder& b) {
                            const uint32_t endif = b.Label(), after = b.Label();
                            b.MovImm(kOut, 0);
                            b.CmpImm(5, 0, kIn, 5);
                            b.Flow(kIrIf, endif, endif, 0);
                            Pad(b);
                            b.MovImm(kOut, 7);
                            b.Place(endif);
                            b.Flow(kIrEndIf, after);
                            b.Place(after);
                            b.AluImm(kOpAdd, kOut2, kOut, 1);
                            b.EndOfThread();
                        },
                        [](int32_t x, int32_t* out, int32_t* pad, int32_t* out2) {
                            *out = x < 5 ? 7 : 0;
                            *pad = x < 5 ? kPadLength : 0;
                            *out2 = *out + 1;
                        }});
    programs.push_back({"far break",
                        [](ProgramBuilder& b) {
                            const uint32_t top = b.Label(), loopEnd = b.Label();
                            b.MovImm(kI, 0);
                            b.Place(top);
                            b.AluImm(kOpAdd, kI, kI, 1);
                            b.Cmp(3, 0, kI, kIn);
                            b.Flow(kIrBreakIf, loopEnd, loopEnd, 0);
                            Pad(b);
                            b.Place(loopEnd);
                            b.Flow(kIrLoopEnd, top);
                            b.AluImm(kOpAdd, kOut, kI, 0);
                            b.EndOfThread();
                        },
                        [](int32_t x, int32_t* out, int32_t* pad, int32_t*) {
                            *out = x + 1;
                            *pad = kPadLength * x;
                        }});
    programs.push_back({"far continue",
                        [](ProgramBuilder& b) {
                            // do { i++; again = i < x; if (i odd) { n++; continue; }
                            //      pad } while (again)
                            const uint32_t top = b.Label(), loopEnd = b.Label(),
                                           skipEnd = b.Label(), after = b.Label();
                            b.MovImm(kI, 0);
                            b.MovImm(kN, 0);
                            b.Place(top);
                            b.AluImm(kOpAdd, kI, kI, 1);
                            b.Cmp(5, 0, kI, kIn);
                            b.AluImm(kOpAnd, 30, kI, 1);
                            b.CmpImm(2, 2, 30, 0);
                            b.Flow(kIrIf, skipEnd, skipEnd, 2);
                            b.AluImm(kOpAdd, kN, kN, 1);
                            b.Flow(kIrContinue, skipEnd, loopEnd);
                            b.Place(skipEnd);
                            b.Flow(kIrEndIf, after);
                            b.Place(after);
                            Pad(b);
                            b.Place(loopEnd);
                            b.Flow(kIrLoopEndIf, top, 0, 0);
                            b.AluImm(kOpAdd, kOut, kN, 0);
                            b.EndOfThread();
                        },
                        [](int32_t x, int32_t* out, int32_t* pad, int32_t*) {
                            const int32_t iterations = x < 1 ? 1 : x;
                            *out = (iterations + 1) / 2;
                            *pad = kPadLength * (iterations / 2);
                        }});
    programs.push_back({"far endif",
                        [](ProgramBuilder& b) {
                            // do { i++; again = i < 2; if (x odd) n++; endif -> while;
                            //      pad } while (again)
                            const uint32_t top = b.Label(), loopEnd = b.Label(),
                                           innerEnd = b.Label();
                            b.MovImm(kI, 0);
                            b.MovImm(kN, 0);
                            b.AluImm(kOpAnd, 30, kIn, 1);
                            b.Place(top);
                            b.AluImm(kOpAdd, kI, kI, 1);
                            b.CmpImm(5, 0, kI, 2);
                            b.CmpImm(2, 2, 30, 0);
                            b.Flow(kIrIf, innerEnd, innerEnd, 2);
                            b.AluImm(kOpAdd, kN, kN, 1);
                            b.Place(innerEnd);
                            b.Flow(kIrEndIf, loopEnd);
                            Pad(b);
                            b.Place(loopEnd);
                            b.Flow(kIrLoopEndIf, top, 0, 0);
                            b.AluImm(kOpAdd, kOut, kN, 0);
                            b.EndOfThread();
                        },
                        [](int32_t x, int32_t* out, int32_t* pad, int32_t*) {
                            *out = (x & 1) ? 2 : 0;
                            *pad = 2 * kPadLength;
                        }});
    programs.push_back({"far halt",
                        [](ProgramBuilder& b) {
                            const uint32_t endif = b.Label(), after = b.Label(),
                                           resume = b.Label();
                            b.MovImm(kOut, 0);
                            b.CmpImm(5, 0, kIn, 4);
                            b.Flow(kIrIf, endif, endif, 0);
                            b.Flow(kIrHalt, endif, resume);
                            b.Place(endif);
                            b.Flow(kIrEndIf, after);
                            b.Place(after);
                            b.AluImm(kOpAdd, kOut, kIn, 1);
                            Pad(b);
                            b.Flow(kIrHalt, resume, resume);
                            b.Place(resume);
                            b.AluImm(kOpAdd, kOut2, kIn, 5);
                            b.EndOfThread();
                        },
                        [](int32_t x, int32_t* out, int32_t* pad, int32_t* out2) {
                            *out = x < 4 ? 0 : x + 1;
                            *pad = x < 4 ? 0 : kPadLength;
                            *out2 = x + 5;
                        }});
    return programs;
}

void Prime(EuInterpreter& eu) {
    for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<int32_t>(kIn, ch, static_cast<int32_t>(ch));
}

void Expect(const FarProgram& p, EuInterpreter& eu, int32_t family, const char* stage) {
    for (uint32_t ch = 0; ch < 8; ++ch) {
        int32_t out = 0, pad = 0, out2 = -1;
        p.host(static_cast<int32_t>(ch), &out, &pad, &out2);
        EXPECT_EQ(eu.Read<int32_t>(kOut, ch), out)
            << p.name << " family " << family << " " << stage << " lane " << ch;
        EXPECT_EQ(eu.Read<int32_t>(kPad, ch), pad)
            << p.name << " family " << family << " " << stage << " lane " << ch;
        if (out2 != -1) {
            EXPECT_EQ(eu.Read<int32_t>(kOut2, ch), out2)
                << p.name << " family " << family << " " << stage << " lane " << ch;
        }
    }
}

bool HasFarJump(int32_t family, const std::vector<uint8_t>& code) {
    NativeKit kit(family);
    for (uint32_t p = 0; p + 16 <= code.size(); p += 16) {
        NativeInstructionReader* r = kit.Read(&code[p]);
        if (r->Opcode() == kOpAdd && r->GetDestinationRegisterFile() == kFileArchitecture)
            return true;
    }
    return false;
}

class NativeFarTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(NativeFarTest, FarConstructsRunTheSameAfterTheirRewrites) {
    const int32_t family = GetParam();
    for (const FarProgram& program : FarPrograms()) {
        ProgramBuilder b(family, 8);
        program.build(b);
        const std::vector<uint8_t> unresolved = b.Code();
        EuInterpreter before(family);
        Prime(before);
        ASSERT_TRUE(b.Run(unresolved, &before, true, 0xff)) << program.name << before.Error();
        EXPECT_TRUE(before.Ended()) << program.name;
        Expect(program, before, family, "before resolution");

        ASSERT_EQ(b.emitter->ResolveJumpsAndFinalize(0, nullptr), 1u) << program.name;
        const std::vector<uint8_t> resolved = b.Code();
        EXPECT_EQ(HasFarJump(family, resolved), family <= 10) << program.name;
        EXPECT_EQ(CheckJumpGraph(family, resolved, true), "") << program.name;
        EuInterpreter after(family);
        Prime(after);
        ASSERT_TRUE(b.Run(resolved, &after, false, 0xff)) << program.name << ": " << after.Error();
        EXPECT_TRUE(after.Ended()) << program.name;
        Expect(program, after, family, "after resolution");

        ASSERT_EQ(b.emitter->CompactCode(), 1u) << program.name;
        const std::vector<uint8_t> compacted = b.Code();
        EXPECT_LT(compacted.size(), resolved.size()) << program.name;
        EuInterpreter last(family);
        Prime(last);
        const PlatformRecord platform = b.platform;
        last.SetExpander([platform](const uint8_t* c, uint8_t* full) {
            ExpandCompactedInstruction(c, full, platform);
            return true;
        });
        ASSERT_TRUE(b.Run(compacted, &last, false, 0xff)) << program.name << ": " << last.Error();
        EXPECT_TRUE(last.Ended()) << program.name;
        Expect(program, last, family, "after compaction");
    }
}

INSTANTIATE_TEST_SUITE_P(Families, NativeFarTest, ::testing::Values(9, 10, 11));

}  // namespace

namespace {

// The construct analyses of the far rewrites, and the shapes they refuse.
TEST(NativeFarConstructs, AnalysesReadTheConstructs) {
    ProgramBuilder b(9, 8);
    const uint32_t elseLabel = b.Label(), endif = b.Label(), after = b.Label();
    b.CmpImm(5, 0, kIn, 5);
    b.Flow(kIrIf, elseLabel, endif, 0);  // 16
    b.MovImm(kOut, 1);
    b.Flow(kIrElse, endif);  // 48
    b.Place(elseLabel);
    b.MovImm(kOut, 2);
    b.Place(endif);
    b.Flow(kIrEndIf, after);  // 80
    b.Place(after);
    b.EndOfThread();
    IfConstruct c;
    ASSERT_EQ(b.emitter->AnalyseIf(16, &c), 1u);
    EXPECT_EQ(c.elseOffset, 48u);
    EXPECT_EQ(c.endifOffset, 80u);
    EXPECT_EQ(c.firstDistance, 48u);
    EXPECT_EQ(c.secondDistance, 64u);
    EXPECT_EQ(c.endifFirstDistance, 16u);
    EXPECT_EQ(c.thenStart, 32u);
    EXPECT_EQ(c.thenLength, 48u);
    EXPECT_EQ(b.emitter->AnalyseIf(0, &c), 2u);
    HaltConstruct h;
    EXPECT_EQ(b.emitter->AnalyseHalt(16, &h), 2u);
    ContinueConstruct k;
    EXPECT_EQ(b.emitter->AnalyseContinue(16, &k), 2u);
}

TEST(NativeFarConstructs, AnalyseContinueFindsItsEndifAndIf) {
    ProgramBuilder b(10, 8);
    const uint32_t top = b.Label(), loopEnd = b.Label(), skipEnd = b.Label(), after = b.Label();
    b.Place(top);
    b.MovImm(kI, 0);                          // 0
    b.CmpImm(2, 2, kI, 0);                    // 16
    b.Flow(kIrIf, skipEnd, skipEnd, 2);       // 32
    b.Flow(kIrContinue, skipEnd, loopEnd);    // 48
    b.Place(skipEnd);
    b.Flow(kIrEndIf, after);                  // 64
    b.Place(after);
    b.MovImm(kN, 1);                          // 80
    b.Place(loopEnd);
    b.Flow(kIrLoopEnd, top);                  // 96
    ContinueConstruct k;
    ASSERT_EQ(b.emitter->AnalyseContinue(48, &k), 1u);
    EXPECT_EQ(k.whileOffset, 96u);
    EXPECT_EQ(k.endifOffset, 64u);
    EXPECT_EQ(k.ifOffset, 32u);
    EXPECT_EQ(k.tailStart, 80u);
}

// A halt rewrite needs exactly two halts.
TEST(NativeFarConstructs, HaltRewriteRefusesOtherShapes) {
    for (int halts : {1, 3}) {
        ProgramBuilder b(9, 8);
        const uint32_t endif = b.Label(), resume = b.Label();
        b.CmpImm(5, 0, kIn, 4);
        b.Flow(kIrIf, endif, endif, 0);
        b.Flow(kIrHalt, endif, resume);
        b.Place(endif);
        b.Flow(kIrEndIf, resume);
        for (int i = 1; i < halts; ++i) b.Flow(kIrHalt, resume, resume);
        b.Place(resume);
        b.EndOfThread();
        const std::vector<uint8_t> code = b.Code();
        EXPECT_EQ(b.emitter->RewriteFarHalt(16), 2u) << halts;
        EXPECT_EQ(b.Code(), code);
    }
}

}  // namespace
