// Synthetic kernels with structured control flow, halts, calls and register
// branches: they encode through the emitter, resolve, and compute the same on
// the EU interpreter before and after resolution as on the host.
#include <gtest/gtest.h>

#include "compiler/native/instruction_compactor.h"
#include "tests/compiler/native/native_program_builder.h"

namespace native_flow_test {

namespace {

constexpr uint32_t kIn = 10, kOut = 20, kOut2 = 24;

struct Program {
    std::function<void(ProgramBuilder&)> build;
    std::function<int32_t(int32_t lane)> host;
    std::function<int32_t(int32_t lane)> host2;  // second output, or null
    // A register-form branch is a jump the compactor cannot follow: the
    // kernel stays uncompacted.
    bool compacts = true;
};

std::vector<std::pair<const char*, Program>> Programs() {
    std::vector<std::pair<const char*, Program>> programs;
    programs.push_back(
        {"if-else", Program{[](ProgramBuilder& b) {
                                const uint32_t elseLabel = b.Label(), endif = b.Label(),
                                               after = b.Label();
                                b.CmpImm(5, 0, kIn, 5);
                                b.Flow(kIrIf, elseLabel, endif, 0);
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
                            [](int32_t x) { return (x < 5 ? x * 2 : x + 100) + 1; }, nullptr}});
    programs.push_back(
        {"nested-if", Program{[](ProgramBuilder& b) {
                                  // if (x < 8) { if (x odd) a = 1 else a = 2 } else a = 3
                                  const uint32_t outerElse = b.Label(), outerEnd = b.Label(),
                                                 innerElse = b.Label(), innerEnd = b.Label(),
                                                 after = b.Label();
                                  b.AluImm(kOpAnd, 30, kIn, 1);
                                  b.CmpImm(5, 0, kIn, 8);
                                  b.Flow(kIrIf, outerElse, outerEnd, 0);
                                  b.nesting = 1;
                                  b.CmpImm(2, 2, 30, 0);
                                  b.Flow(kIrIf, innerElse, innerEnd, 2);
                                  b.MovImm(kOut, 1);
                                  b.Flow(kIrElse, innerEnd);
                                  b.Place(innerElse);
                                  b.MovImm(kOut, 2);
                                  b.Place(innerEnd);
                                  b.Flow(kIrEndIf, outerEnd);
                                  b.nesting = 0;
                                  b.Flow(kIrElse, outerEnd);
                                  b.Place(outerElse);
                                  b.MovImm(kOut, 3);
                                  b.Place(outerEnd);
                                  b.Flow(kIrEndIf, after);
                                  b.Place(after);
                                  b.EndOfThread();
                              },
                              [](int32_t x) { return x < 8 ? ((x & 1) ? 1 : 2) : 3; }, nullptr}});
    programs.push_back({"nested-loops", Program{[](ProgramBuilder& b) {
                                                    // sum = 0; for i < x: { for j <= i: { if (j ==
                                                    // 2) { j++; continue; }
                                                    //   if (j > 5) break; sum += j; j++ } sum +=
                                                    //   100 i }
                                                    const uint32_t sum = kOut, i = 40, j = 44;
                                                    const uint32_t outer = b.Label(),
                                                                   outerWhile = b.Label(),
                                                                   inner = b.Label(),
                                                                   innerWhile = b.Label(),
                                                                   skipEnd = b.Label(),
                                                                   skipAfter = b.Label();
                                                    b.MovImm(sum, 0);
                                                    b.MovImm(i, 0);
                                                    b.Place(outer);
                                                    b.Cmp(4, 0, i, kIn);
                                                    b.Flow(kIrBreakIf, outerWhile, outerWhile, 0);
                                                    b.MovImm(j, 0);
                                                    b.Place(inner);
                                                    b.Cmp(3, 2, j, i);
                                                    b.Flow(kIrBreakIf, innerWhile, innerWhile, 2);
                                                    b.CmpImm(1, 2, j, 2);
                                                    b.Flow(kIrIf, skipEnd, skipEnd, 2);
                                                    b.AluImm(kOpAdd, j, j, 1);
                                                    b.Flow(kIrContinue, skipEnd, innerWhile);
                                                    b.Place(skipEnd);
                                                    b.Flow(kIrEndIf, skipAfter);
                                                    b.Place(skipAfter);
                                                    b.CmpImm(3, 0, j, 5);
                                                    b.Flow(kIrBreakIf, innerWhile, innerWhile, 0);
                                                    b.Alu(kOpAdd, sum, sum, j);
                                                    b.AluImm(kOpAdd, j, j, 1);
                                                    b.Place(innerWhile);
                                                    b.Flow(kIrLoopEnd, inner);
                                                    b.AluImm(kOpMultiply, 48, i, 100);
                                                    b.Alu(kOpAdd, sum, sum, 48);
                                                    b.AluImm(kOpAdd, i, i, 1);
                                                    b.Place(outerWhile);
                                                    b.Flow(kIrLoopEnd, outer);
                                                    b.EndOfThread();
                                                },
                                                [](int32_t x) {
                                                    int32_t sum = 0;
                                                    for (int32_t i = 0; i < x; ++i) {
                                                        for (int32_t j = 0; j <= i;) {
                                                            if (j == 2) {
                                                                ++j;
                                                                continue;
                                                            }
                                                            if (j > 5) break;
                                                            sum += j;
                                                            ++j;
                                                        }
                                                        sum += 100 * i;
                                                    }
                                                    return sum;
                                                },
                                                nullptr}});
    programs.push_back({"halt-pair", Program{[](ProgramBuilder& b) {
                                                 const uint32_t endif = b.Label(),
                                                                after = b.Label(),
                                                                resume = b.Label();
                                                 b.MovImm(kOut, 0);
                                                 b.CmpImm(5, 0, kIn, 4);
                                                 b.Flow(kIrIf, endif, endif, 0);
                                                 b.Flow(kIrHalt, endif, resume);
                                                 b.Place(endif);
                                                 b.Flow(kIrEndIf, after);
                                                 b.Place(after);
                                                 b.AluImm(kOpAdd, kOut, kIn, 1);
                                                 b.Flow(kIrHalt, resume, resume);
                                                 b.Place(resume);
                                                 b.AluImm(kOpAdd, kOut2, kIn, 5);
                                                 b.EndOfThread();
                                             },
                                             [](int32_t x) { return x < 4 ? 0 : x + 1; },
                                             [](int32_t x) { return x + 5; }}});
    programs.push_back({"calls", Program{[](ProgramBuilder& b) {
                                             const uint32_t function = b.Label();
                                             SubroutineRecord setup;
                                             setup.irOpcode = kIrStackSetup;
                                             setup.targetRegister = 5;
                                             setup.areaRegister = 6;
                                             EXPECT_EQ(EncodeSubroutine(b.emitter, setup), 1u);
                                             b.AluImm(kOpAdd, kOut, kIn, 0);
                                             SubroutineRecord call;
                                             call.irOpcode = kIrCall;
                                             call.calleeLabel = function;
                                             call.slot = -1;
                                             call.stackRegister = 5;
                                             EXPECT_EQ(EncodeSubroutine(b.emitter, call), 1u);
                                             EXPECT_EQ(EncodeSubroutine(b.emitter, call), 1u);
                                             SubroutineRecord fixedCall = call;
                                             fixedCall.slot = 16;
                                             fixedCall.stackRegister = 7;
                                             EXPECT_EQ(EncodeSubroutine(b.emitter, fixedCall), 1u);
                                             b.AluImm(kOpAdd, kOut2, kOut, 1000);
                                             b.EndOfThread();
                                             b.Place(function);
                                             b.AluImm(kOpMultiply, kOut, kOut, 2);
                                             // A return through a fixed slot when called so (r7),
                                             // else through the stack.
                                             SubroutineRecord ret;
                                             ret.irOpcode = kIrReturn;
                                             ret.slot = -1;
                                             ret.stackRegister = 5;
                                             const uint32_t fixedReturn = b.Label();
                                             // r7.4 is non-zero only after the fixed-slot call
                                             // wrote its return address.
                                             NativeInstructionWriter* w = b.Begin(kOpCompare, 1);
                                             w->SetConditionOrFunction(2);
                                             w->SetFlagRegister(0);
                                             w->SetDestinationArchitectureRegister(0, 0);
                                             w->SetDestinationType(kTypeD);
                                             w->SetSourceRegister(0, kFileGeneral, 7, 4, kTypeD);
                                             EncodeSourceRegion(w, 0, 0, 1, 0);
                                             w->SetSourceImmediate(1, 0, kTypeD);
                                             b.Append(w);
                                             w = b.Begin(kOpJumpIndirect, 1);
                                             w->SetPredicate(1, 0);
                                             w->SetMaskControl(1);
                                             w->SetSourceImmediate(1, fixedReturn, kTypeD);
                                             b.Append(w);
                                             EXPECT_EQ(EncodeSubroutine(b.emitter, ret), 1u);
                                             b.Place(fixedReturn);
                                             ret.slot = 16;
                                             ret.stackRegister = 7;
                                             EXPECT_EQ(EncodeSubroutine(b.emitter, ret), 1u);
                                         },
                                         [](int32_t x) { return x * 8; },
                                         [](int32_t x) { return x * 8 + 1000; }}});
    programs.push_back(
        {"branches", Program{[](ProgramBuilder& b) {
                                 const uint32_t target = b.Label(), target2 = b.Label(),
                                                skip = b.Label();
                                 b.MovImm(kOut, 1);
                                 SubroutineRecord branch;
                                 branch.irOpcode = kIrTwoTargetBranch;
                                 branch.calleeLabel = target;
                                 branch.hasDestination = true;
                                 branch.destinationRegister = 40;
                                 branch.noMask = 1;
                                 EXPECT_EQ(EncodeSubroutine(b.emitter, branch), 1u);
                                 b.MovImm(kOut, 2);
                                 b.Place(target);
                                 b.AluImm(kOpAdd, kOut, kOut, 10);
                                 branch.hasDestination = false;
                                 branch.calleeLabel = target2;
                                 EXPECT_EQ(EncodeSubroutine(b.emitter, branch), 1u);
                                 b.MovImm(kOut, 3);
                                 b.Place(target2);
                                 EXPECT_EQ(b.emitter->EmitJumpToLabel(skip), 1u);
                                 b.MovImm(kOut, 4);
                                 b.Place(skip);
                                 b.AluImm(kOpAdd, kOut2, kOut, 0);
                                 b.EndOfThread();
                             },
                             [](int32_t) { return 11; }, [](int32_t) { return 11; }, false}});
    return programs;
}

void ExpectResults(const char* name, int32_t family, uint32_t width, const Program& p,
                   EuInterpreter& eu, const char* stage) {
    for (uint32_t ch = 0; ch < width; ++ch) {
        const int32_t x = static_cast<int32_t>(ch);
        EXPECT_EQ(eu.Read<int32_t>(kOut + ch / 8, ch % 8), p.host(x))
            << name << " family " << family << " width " << width << " " << stage << " lane " << ch;
        if (p.host2) {
            EXPECT_EQ(eu.Read<int32_t>(kOut2 + ch / 8, ch % 8), p.host2(x))
                << name << " second output, " << stage << " lane " << ch;
        }
    }
}

void Prime(EuInterpreter& eu) {
    for (uint32_t ch = 0; ch < 32; ++ch)
        eu.Write<int32_t>(kIn + ch / 8, ch % 8, static_cast<int32_t>(ch));
}

class NativeFlowTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(NativeFlowTest, SameResultsBeforeAndAfterResolution) {
    const int32_t family = GetParam();
    for (const auto& [name, program] : Programs()) {
        for (uint32_t width : {8u, 16u, 32u}) {
            ProgramBuilder b(family, width);
            program.build(b);
            const std::vector<uint8_t> unresolved = b.Code();
            const uint32_t dispatch = width == 32 ? 0xffffffffu : (1u << width) - 1;
            EuInterpreter before(family);
            Prime(before);
            ASSERT_TRUE(b.Run(unresolved, &before, true, dispatch))
                << name << ": " << before.Error();
            EXPECT_TRUE(before.Ended()) << name;
            ExpectResults(name, family, width, program, before, "before resolution");

            ASSERT_EQ(b.emitter->ResolveJumpsAndFinalize(0, nullptr), 1u) << name;
            const std::vector<uint8_t> resolved = b.Code();
            EXPECT_EQ(CheckJumpGraph(family, resolved), "") << name;
            EuInterpreter after(family);
            Prime(after);
            ASSERT_TRUE(b.Run(resolved, &after, false, dispatch)) << name << ": " << after.Error();
            EXPECT_TRUE(after.Ended()) << name;
            ExpectResults(name, family, width, program, after, "after resolution");

            ASSERT_EQ(b.emitter->SetDependencyControlHints(), 1u) << name;
            const std::vector<uint8_t> hinted = b.Code();
            ASSERT_EQ(b.emitter->CompactCode(), 1u) << name;
            const std::vector<uint8_t> compacted = b.Code();
            // The tables hold no 32-channel control combination.
            if (width < 32 && program.compacts) {
                EXPECT_LT(compacted.size(), resolved.size()) << name;
            } else {
                EXPECT_EQ(compacted, hinted) << name;
            }
            EXPECT_EQ(CheckJumpGraph(family, compacted), "") << name;
            EuInterpreter last(family);
            Prime(last);
            const PlatformRecord platform = b.platform;
            last.SetExpander([platform](const uint8_t* c, uint8_t* full) {
                ExpandCompactedInstruction(c, full, platform);
                return true;
            });
            ASSERT_TRUE(b.Run(compacted, &last, false, dispatch)) << name << ": " << last.Error();
            EXPECT_TRUE(last.Ended()) << name;
            ExpectResults(name, family, width, program, last, "after compaction");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, NativeFlowTest, ::testing::Values(9, 10, 11, 12));

}  // namespace

}  // namespace native_flow_test
