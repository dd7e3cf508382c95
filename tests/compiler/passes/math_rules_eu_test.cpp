// Rules of the instruction combiner run on the EU interpreter: the
// reassociation of add chains, the multiply-add and interpolation fusion,
// the folding of nested minimum and maximum, the shift and mask rules, the
// math-function fusion and the multiply/divide cancellation, scalar and
// four-component forms, with every source modifier (none, negate, absolute,
// both) on each operand of the chain and on the read of its result. The
// chain is built of the device's own instructions, encoded and run once as
// written and once combined, and the combined program gives the written
// one's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/passes/combine/instruction_combiner.h"
#include "tests/compiler/ir/kind_test_support.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Kit;

constexpr uint8_t kNone = 0;
constexpr uint8_t kNeg = kOperandNegate;
constexpr uint8_t kAbs = kOperandAbsolute;
constexpr uint8_t kNegAbs = kOperandNegate | kOperandAbsolute;
constexpr uint8_t kModifiers[] = {kNone, kNeg, kAbs, kNegAbs};

// Registers: the two program inputs, the chain's values and the read of the
// result. New temporaries of the combiner come from 100 on.
constexpr uint32_t kX = 1, kY = 2, kZ = 3, kResult = 30;
constexpr uint32_t kFewer = ~0u;

// One operand of a chain instruction: a register or an immediate, and the
// modifier the case puts on it.
struct Operand {
    bool immediate;
    uint32_t value;
    bool negated = false;  // as the chain is written, before the case's modifier
};
Operand R(uint32_t r) {
    return {false, r};
}
Operand I(float f) {
    return {true, Bits(f)};
}
Operand I32(uint32_t v) {
    return {true, v};
}
Operand Negated(Operand o) {
    o.negated = true;
    return o;
}

// One instruction of a chain: its kind (16 scalar, 8 four-component), opcode,
// destination and sources.
struct Step {
    uint8_t kind;
    uint32_t opcode;
    uint32_t destination;
    std::vector<Operand> sources;
};

// A chain and the operands that take modifiers: (step, source) pairs; in a
// cancellation the first is x, the next two the inner and the outer
// constant. The last step is the read of the result (a move into kResult).
struct Chain {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<uint32_t, uint32_t>> modified;
    // The opcode the rule leaves when it applies to the plain chain (0: the
    // rule removes the outer operation and leaves only moves; kFewer: fewer
    // instructions of the chain's first opcode are left).
    uint32_t fused;
    float tolerance;
    // The multiply-add and interpolation rules rewrite in place, in the
    // combiner's run that asks for it.
    bool inPlace = false;
    // The rules of the combiner's late run.
    bool late = false;
};

IRInstruction* MakeStep(Kit& kit, const Step& s, const std::vector<uint8_t>& modifiers,
                        uint32_t index, const Chain& chain) {
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        s.kind == 16
            ? CreateKind16Instruction(&kit.program->arena, s.opcode, 8, 1, 0, &i, kit.platform)
            : CreateKind8Instruction(&kit.program->arena, s.opcode, 8, 1, 0, &i, kit.platform);
    EXPECT_EQ(status, kStatusOk) << s.opcode;
    if (i == nullptr) return nullptr;
    i->Destination(0).value = s.destination;
    i->Destination(0).registerCount = 1;
    i->Destination(0).channel = kFullWriteMask;
    for (uint32_t k = 0; k < s.sources.size() && k < i->sourceCount; ++k) {
        IROperand& o = i->Source(k);
        o.value = s.sources[k].value;
        o.registerCount = s.sources[k].immediate ? 0 : 1;
        o.flags = s.sources[k].immediate ? kOperandImmediate : 0;
        if (s.sources[k].negated) o.flags |= kOperandNegate;
        o.channel = kIdentitySwizzle;
        for (uint32_t m = 0; m < chain.modified.size(); ++m)
            if (chain.modified[m] == std::pair{index, k}) o.flags |= modifiers[m];
    }
    return i;
}

// Builds the chain into a fresh program, combines it when asked, encodes
// every instruction and runs the code on the EU: the eight dwords of the
// result register.
std::vector<uint32_t> RunChain(uint32_t family, const Chain& chain,
                               const std::vector<uint8_t>& modifiers, bool combine,
                               std::vector<uint32_t>* opcodes, bool* outerReadsInner = nullptr) {
    Kit kit(0, family);
    kit.layout->registersAfterPayload = 100;
    IRBlock* b = kit.Blocks(1)[0];
    for (uint32_t n = 0; n < chain.steps.size(); ++n) {
        IRInstruction* i = MakeStep(kit, chain.steps[n], modifiers, n, chain);
        if (i == nullptr) return {};
        kit.Append(b, i);
    }
    kit.Store(b, ir_kit::Reg{kResult});
    kit.Finish();
    if (combine) {
        InstructionCombiner* pass = nullptr;
        EXPECT_EQ(CreateInstructionCombiner(kit.program, chain.late ? 1 : 0, &pass), kStatusOk);
        EXPECT_EQ(pass->Run(chain.inPlace, true, chain.late, false, chain.late), kStatusOk);
        ReleaseInstructionCombiner(&pass);
        EXPECT_TRUE(kit.UseDefConsistent());
    }
    KindKit encoder(family);
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next) {
        IRInstruction* i = p->instruction;
        if (i->opcode == ir_kit::kStore) continue;
        if (opcodes != nullptr) opcodes->push_back(i->opcode);
        // The outer operation writes register 11 and the inner one 10.
        if (outerReadsInner != nullptr && i->destinationCount != 0 && i->Destination(0).value == 11)
            for (uint32_t k = 0; k < i->sourceCount; ++k)
                if (!i->Source(k).IsImmediate() && i->Source(k).value == 10)
                    *outerReadsInner = true;
        const CompilerStatus status = encoder.Encode(i);
        EXPECT_TRUE(StatusSucceeded(status)) << "opcode " << i->opcode << " status " << status;
    }
    // Inputs of both signs and magnitudes above and below 1; y is never an
    // integer, so a power of a negative base is no number on both sides.
    const float xs[8] = {1.5f, -2.25f, 0.75f, -0.5f, 3.0f, -4.0f, 0.125f, 6.5f};
    const float ys[8] = {0.5f, 1.25f, -0.75f, 2.5f, -1.5f, 0.3f, 1.7f, -2.2f};
    const float zs[8] = {-0.25f, 2.0f, 1.5f, -3.5f, 0.625f, -1.0f, 4.25f, 0.1f};
    EuInterpreter eu(static_cast<int32_t>(family));
    for (uint32_t ch = 0; ch < 8; ++ch) {
        eu.Write<uint32_t>(kX, ch, Bits(xs[ch]));
        eu.Write<uint32_t>(kY, ch, Bits(ys[ch]));
        eu.Write<uint32_t>(kZ, ch, Bits(zs[ch]));
        eu.Write<uint32_t>(kResult, ch, 0xDEADBEEFu);
    }
    if (!encoder.Run(&eu)) return {};
    std::vector<uint32_t> out;
    for (uint32_t ch = 0; ch < 8; ++ch) out.push_back(eu.Read<uint32_t>(kResult, ch));
    return out;
}

// A tolerance of 0 asks for the same bits (integer results, exact folds).
bool SameValue(uint32_t a, uint32_t b, float tolerance) {
    if (tolerance == 0) return a == b;
    const float x = Float(a), y = Float(b);
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    if (std::isinf(x) || std::isinf(y)) return x == y;
    return std::fabs(x - y) <= tolerance * std::max(1.0f, std::fabs(y));
}

std::vector<Chain> Chains() {
    // Scalar opcodes: 250 immediate load, 306 float move, 308 exp2, 310
    // log2, 311 reciprocal, 316 rsqrt, 318 sqrt, 341 add, 342 multiply, 343
    // power, 363 multiply-add, 381 divide, 422 interpolation. Four-component:
    // 118 immediate move, 132 float move, 135 exp2, 137 log2, 138
    // reciprocal, 145 rsqrt, 147 sqrt, 165 add, 166 multiply, 167 power, 180
    // multiply-add, 206 interpolation, 247 divide.
    return {
        {"x * y + z",
         {{16, 342, 10, {R(kX), R(kY)}},
          {16, 341, 11, {R(10), R(kZ)}},
          {16, 306, kResult, {R(11)}}},
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}},
         363,
         1e-6f,
         true},
        {"z + x * y",
         {{16, 342, 10, {R(kX), R(kY)}},
          {16, 341, 11, {R(kZ), R(10)}},
          {16, 306, kResult, {R(11)}}},
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}},
         363,
         1e-6f,
         true},
        {"vector x * y + z",
         {{8, 166, 10, {R(kX), R(kY)}}, {8, 165, 11, {R(10), R(kZ)}}, {8, 132, kResult, {R(11)}}},
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}},
         180,
         1e-6f,
         true},
        // (x - z) * y + z, the difference's negate on z written in the
        // chain; the modifiers add to it.
        {"(x - z) * y + z",
         {{16, 341, 10, {R(kX), Negated(R(kZ))}},
          {16, 363, 11, {R(10), R(kY), R(kZ)}},
          {16, 306, kResult, {R(11)}}},
         {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 0}},
         422,
         1e-5f,
         true},
        {"vector (x - z) * y + z",
         {{8, 165, 10, {R(kX), Negated(R(kZ))}},
          {8, 180, 11, {R(10), R(kY), R(kZ)}},
          {8, 132, kResult, {R(11)}}},
         {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 0}},
         206,
         1e-5f,
         true},
        {"exp2(log2(x) * y)",
         {{16, 310, 10, {R(kX)}},
          {16, 342, 11, {R(10), R(kY)}},
          {16, 308, 12, {R(11)}},
          {16, 306, kResult, {R(12)}}},
         {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {3, 0}},
         343,
         2e-5f},
        {"exp2(y * log2(x))",
         {{16, 310, 10, {R(kX)}},
          {16, 342, 11, {R(kY), R(10)}},
          {16, 308, 12, {R(11)}},
          {16, 306, kResult, {R(12)}}},
         {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {3, 0}},
         343,
         2e-5f},
        {"exp2(log2(x) * 2.5)",
         {{16, 310, 10, {R(kX)}},
          {16, 342, 11, {R(10), I(2.5f)}},
          {16, 308, 12, {R(11)}},
          {16, 306, kResult, {R(12)}}},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
         343,
         2e-5f},
        {"vector exp2(log2(x) * y)",
         {{8, 137, 10, {R(kX)}},
          {8, 166, 11, {R(10), R(kY)}},
          {8, 135, 12, {R(11)}},
          {8, 132, kResult, {R(12)}}},
         {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {3, 0}},
         167,
         2e-5f},
        {"vector exp2(y * log2(x))",
         {{8, 137, 10, {R(kX)}},
          {8, 166, 11, {R(kY), R(10)}},
          {8, 135, 12, {R(11)}},
          {8, 132, kResult, {R(12)}}},
         {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {3, 0}},
         167,
         2e-5f},
        {"rcp(sqrt(x))",
         {{16, 318, 10, {R(kX)}}, {16, 311, 11, {R(10)}}, {16, 306, kResult, {R(11)}}},
         {{0, 0}, {1, 0}, {2, 0}},
         316,
         2e-6f},
        {"rcp(rsqrt(x))",
         {{16, 316, 10, {R(kX)}}, {16, 311, 11, {R(10)}}, {16, 306, kResult, {R(11)}}},
         {{0, 0}, {1, 0}, {2, 0}},
         318,
         2e-6f},
        {"vector rcp(sqrt(x))",
         {{8, 147, 10, {R(kX)}}, {8, 138, 11, {R(10)}}, {8, 132, kResult, {R(11)}}},
         {{0, 0}, {1, 0}, {2, 0}},
         145,
         2e-6f},
        {"vector rcp(rsqrt(x))",
         {{8, 145, 10, {R(kX)}}, {8, 138, 11, {R(10)}}, {8, 132, kResult, {R(11)}}},
         {{0, 0}, {1, 0}, {2, 0}},
         147,
         2e-6f},
        // Integer shifts and masks on the bits of x; the read of the result
        // is an integer move (opcode 300), in vector mode a float move.
        {"(x >> 4) << 4",
         {{16, 339, 10, {R(kX), I32(4)}},
          {16, 338, 11, {R(10), I32(4)}},
          {16, 300, kResult, {R(11)}}},
         {{0, 0}, {1, 0}, {2, 0}},
         334,
         0},
        {"vector (x >> 4) << 4",
         {{8, 163, 10, {R(kX), I32(4)}}, {8, 162, 11, {R(10), I32(4)}}, {8, 132, kResult, {R(11)}}},
         {{0, 0}, {1, 0}, {2, 0}},
         159,
         0},
        {"(x >> 24) & 255",
         {{16, 339, 10, {R(kX), I32(24)}},
          {16, 334, 11, {R(10), I32(255)}},
          {16, 300, kResult, {R(11)}}},
         {{0, 0}, {1, 0}, {2, 0}},
         290,
         0,
         false,
         true},
        {"(x >> 16) & 65535",
         {{16, 339, 10, {R(kX), I32(16)}},
          {16, 334, 11, {R(10), I32(65535)}},
          {16, 300, kResult, {R(11)}}},
         {{0, 0}, {1, 0}, {2, 0}},
         288,
         0,
         false,
         true},
        // Two sums sharing x and the immediate 2.5, (x + y) + 2.5 and
        // (x + z) + 2.5, become y + (x + 2.5) and z + (x + 2.5) in the late
        // run, x + 2.5 made once; their product is the result.
        {"(x + y) + 2.5 and (x + z) + 2.5",
         {{16, 341, 10, {R(kX), R(kY)}},
          {16, 341, 12, {R(kX), R(kZ)}},
          {16, 341, 11, {R(10), I(2.5f)}},
          {16, 341, 13, {R(12), I(2.5f)}},
          {16, 342, 14, {R(11), R(13)}},
          {16, 306, kResult, {R(14)}}},
         {{0, 0}, {0, 1}, {1, 1}, {2, 0}, {4, 0}, {5, 0}},
         kFewer,
         1e-6f,
         false,
         true},
        // Nested minimum and maximum of constants (in registers, so that a
        // modifier on their read applies to them): the constants fold and
        // the outer operation reads x.
        {"max(max(x, 0.5), 1.25)",
         {{16, 250, 5, {I(0.5f)}},
          {16, 250, 6, {I(1.25f)}},
          {16, 382, 10, {R(kX), R(5)}},
          {16, 382, 11, {R(10), R(6)}},
          {16, 306, kResult, {R(11)}}},
         {{2, 0}, {2, 1}, {3, 1}, {3, 0}, {4, 0}},
         382,
         0},
        {"min(2.5, min(x, -0.75))",
         {{16, 250, 5, {I(-0.75f)}},
          {16, 250, 6, {I(2.5f)}},
          {16, 389, 10, {R(kX), R(5)}},
          {16, 389, 11, {R(6), R(10)}},
          {16, 306, kResult, {R(11)}}},
         {{2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}},
         389,
         0},
        {"vector max(max(x, 0.5), 1.25)",
         {{8, 118, 5, {I(0.5f)}},
          {8, 118, 6, {I(1.25f)}},
          {8, 187, 10, {R(kX), R(5)}},
          {8, 187, 11, {R(10), R(6)}},
          {8, 132, kResult, {R(11)}}},
         {{2, 0}, {2, 1}, {3, 1}, {3, 0}, {4, 0}},
         187,
         0},
        {"vector min(min(x, -0.75), 2.5)",
         {{8, 118, 5, {I(-0.75f)}},
          {8, 118, 6, {I(2.5f)}},
          {8, 190, 10, {R(kX), R(5)}},
          {8, 190, 11, {R(10), R(6)}},
          {8, 132, kResult, {R(11)}}},
         {{2, 0}, {2, 1}, {3, 1}, {3, 0}, {4, 0}},
         190,
         0},
        // The constants come in registers, so that a modifier on their read
        // applies to them.
        {"k * (x / k)",
         {{16, 250, 5, {I(3.0f)}},
          {16, 250, 6, {I(3.0f)}},
          {16, 381, 10, {R(kX), R(5)}},
          {16, 342, 11, {R(6), R(10)}},
          {16, 306, kResult, {R(11)}}},
         {{2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}},
         0,
         1e-6f},
        {"(x / k) * 3.0",
         {{16, 250, 5, {I(3.0f)}},
          {16, 381, 10, {R(kX), R(5)}},
          {16, 342, 11, {R(10), I(3.0f)}},
          {16, 306, kResult, {R(11)}}},
         {{1, 0}, {1, 1}, {2, 0}, {3, 0}},
         0,
         1e-6f},
        {"(x * k) / k",
         {{16, 250, 5, {I(3.0f)}},
          {16, 250, 6, {I(3.0f)}},
          {16, 342, 10, {R(kX), R(5)}},
          {16, 381, 11, {R(10), R(6)}},
          {16, 306, kResult, {R(11)}}},
         {{2, 0}, {2, 1}, {3, 1}, {3, 0}, {4, 0}},
         0,
         1e-6f},
        {"(k * x) / k",
         {{16, 250, 5, {I(3.0f)}},
          {16, 250, 6, {I(3.0f)}},
          {16, 342, 10, {R(5), R(kX)}},
          {16, 381, 11, {R(10), R(6)}},
          {16, 306, kResult, {R(11)}}},
         {{2, 1}, {2, 0}, {3, 1}, {3, 0}, {4, 0}},
         0,
         1e-6f},
        {"vector k * (x / k)",
         {{8, 118, 5, {I(3.0f)}},
          {8, 118, 6, {I(3.0f)}},
          {8, 247, 10, {R(kX), R(5)}},
          {8, 166, 11, {R(6), R(10)}},
          {8, 132, kResult, {R(11)}}},
         {{2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}},
         0,
         1e-6f},
        {"vector (x * k) / k",
         {{8, 118, 5, {I(3.0f)}},
          {8, 118, 6, {I(3.0f)}},
          {8, 166, 10, {R(kX), R(5)}},
          {8, 247, 11, {R(10), R(6)}},
          {8, 132, kResult, {R(11)}}},
         {{2, 0}, {2, 1}, {3, 1}, {3, 0}, {4, 0}},
         0,
         1e-6f},
    };
}

// The outer operation of a chain: the one the rule replaces or removes.
uint32_t OuterOpcode(const Chain& c) {
    return c.steps[c.steps.size() - 2].opcode;
}

TEST(MathRulesOnTheEu, EveryModifierOnEveryOperandKeepsTheWrittenProgramsValues) {
    for (const uint32_t family : {9u, 12u}) {
        for (const Chain& chain : Chains()) {
            // Each modified operand alone with each modifier, then both
            // constants (of a cancellation or a nested minimum or maximum)
            // with the same modifier.
            std::vector<std::vector<uint8_t>> rows;
            const size_t n = chain.modified.size();
            rows.push_back(std::vector<uint8_t>(n, kNone));
            for (size_t at = 0; at < n; ++at)
                for (const uint8_t m : kModifiers) {
                    if (m == kNone) continue;
                    std::vector<uint8_t> row(n, kNone);
                    row[at] = m;
                    rows.push_back(row);
                }
            const uint32_t first = chain.steps[0].opcode;
            if (n == 5 && (first == 250 || first == 118))
                for (const uint8_t m : kModifiers) {
                    if (m == kNone) continue;
                    std::vector<uint8_t> row(n, kNone);
                    row[1] = row[2] = m;  // the inner and the outer constant
                    rows.push_back(row);
                }
            for (const auto& row : rows) {
                std::string what =
                    std::string(chain.name) + ", family " + std::to_string(family) + ", modifiers";
                for (const uint8_t m : row) what += " " + std::to_string(int(m));
                SCOPED_TRACE(what);
                const std::vector<uint32_t> written = RunChain(family, chain, row, false, nullptr);
                std::vector<uint32_t> opcodes;
                bool outerReadsInner = false;
                const std::vector<uint32_t> combined =
                    RunChain(family, chain, row, true, &opcodes, &outerReadsInner);
                ASSERT_EQ(written.size(), 8u);
                ASSERT_EQ(combined.size(), 8u);
                for (uint32_t ch = 0; ch < 8; ++ch)
                    EXPECT_TRUE(SameValue(combined[ch], written[ch], chain.tolerance))
                        << "channel " << ch << ": " << Float(combined[ch]) << ", written "
                        << Float(written[ch]);
                // The plain chain is rewritten: the fused instruction is
                // there, the outer minimum or maximum no longer reads the
                // inner one, or the outer operation of a cancellation is gone.
                if (row == std::vector<uint8_t>(n, kNone)) {
                    const bool outer = std::find(opcodes.begin(), opcodes.end(),
                                                 OuterOpcode(chain)) != opcodes.end();
                    const uint32_t first = chain.steps[0].opcode;
                    const auto written =
                        std::count_if(chain.steps.begin(), chain.steps.end(),
                                      [first](const Step& step) { return step.opcode == first; });
                    if (chain.fused == kFewer)
                        EXPECT_LT(std::count(opcodes.begin(), opcodes.end(), first), written);
                    else if (chain.fused == OuterOpcode(chain))
                        EXPECT_FALSE(outerReadsInner);
                    else if (chain.fused != 0)
                        EXPECT_NE(std::find(opcodes.begin(), opcodes.end(), chain.fused),
                                  opcodes.end());
                    else
                        EXPECT_FALSE(outer);
                }
            }
        }
    }
}

}  // namespace
