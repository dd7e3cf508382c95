// Rules of the instruction combiner run on the EU interpreter: the
// reassociation of add chains, the multiply-add and interpolation fusion,
// the folding of nested minimum and maximum, the shift and mask rules, the
// math-function fusion, the multiply/divide cancellation, element gathering
// and the compare and select rules with their flags, and the forwarding
// around partial writes, scalar and four-component forms, with every source
// modifier (none, negate, absolute, both) on each operand of the chain and
// on the read of its result; and the rules that move 64-bit values as two
// 32-bit halves (a recombination of a split value, the narrowing of a wide
// addition whose high part nobody reads), two registers a value. The
// chain is built of the device's own instructions, encoded and run once as
// written and once combined, and the combined program gives the written
// one's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_double_pack.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_kind16_double.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/passes/combine/instruction_combiner.h"
#include "compiler/passes/partial_write_forwarding.h"
#include "tests/compiler/ir/kind_test_support.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Kit;

constexpr uint8_t kNone = 0;
constexpr uint8_t kNeg = kOperandNegate;
constexpr uint8_t kAbs = kOperandAbsolute;
constexpr uint8_t kNegAbs = kOperandNegate | kOperandAbsolute;
constexpr uint8_t kModifiers[] = {kNone, kNeg, kAbs, kNegAbs};

// Registers: the program inputs (three of floats, one of integers, one of
// interpolation factors), the chain's values and the read of the result.
// New temporaries of the combiner come from 100 on. Flags are written and
// read as registers 50 and 51 and run as f0.0 and f0.1.
constexpr uint32_t kX = 1, kY = 2, kZ = 3, kI = 4, kT = 5, kResult = 30;
constexpr uint32_t kFlagA = 50, kFlagB = 51;
constexpr uint32_t kFewer = ~0u;

// One operand of a chain instruction: a register or an immediate, and the
// modifier the case puts on it.
struct Operand {
    bool immediate;
    uint32_t value;
    bool negated = false;  // as the chain is written, before the case's modifier
    bool absolute = false;
    int element = -1;  // a read of one element in every channel
    uint8_t swizzle = kIdentitySwizzle;  // a four-component read's selects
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
Operand Absolute(Operand o) {
    o.absolute = true;
    return o;
}
Operand Swizzled(uint32_t r, uint8_t swizzle) {
    Operand o = R(r);
    o.swizzle = swizzle;
    return o;
}
Operand Element(uint32_t r, int element) {
    Operand o = R(r);
    o.element = element;
    return o;
}

// One instruction of a chain: its kind (0 element move, 16 scalar, 8
// four-component, 17 compare), opcode, destination and sources; a compare's condition code and
// the flag it writes, a select's flag and whether it takes it inverted.
struct Step {
    uint8_t kind;
    uint32_t opcode;
    uint32_t destination;
    std::vector<Operand> sources;
    uint32_t code = 0;
    uint32_t flagOut = 0;
    uint32_t flagIn = 0;
    uint8_t inverted = 0;
    // A partial write: the channels it writes, and the register whose
    // other channels it keeps (its tied source).
    uint8_t mask = kFullWriteMask;
    uint32_t tied = 0;
};
Step Partial(uint32_t opcode, uint32_t destination, std::vector<Operand> sources, uint8_t mask,
             uint32_t tied) {
    Step s{8, opcode, destination, std::move(sources)};
    s.mask = mask;
    s.tied = tied;
    return s;
}
Step Compare(uint32_t opcode, uint32_t code, uint32_t destination, std::vector<Operand> sources,
             uint32_t flag) {
    return {17, opcode, destination, std::move(sources), code, flag};
}
Step Select(uint32_t destination, uint32_t flag, std::vector<Operand> sources,
            uint8_t inverted = 0) {
    return {16, 373, destination, std::move(sources), 0, 0, flag, inverted};
}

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
    // What the plain chain's rewrite leaves, where the opcodes cannot tell:
    // asked of the combined block.
    std::function<bool(IRBlock*)> rewritten = {};
    // Modified operands that also take one modifier together.
    std::vector<size_t> together = {};
    // Run the partial-write forwarding in this mode (0 or 1) instead of the
    // combiner.
    int forwarding = -1;
};

IRInstruction* MakeStep(Kit& kit, const Step& s, const std::vector<uint8_t>& modifiers,
                        uint32_t index, const Chain& chain) {
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        s.kind == 0    ? CreateKind0Instruction(&kit.program->arena, s.opcode, 8, 1, &i,
                                                kit.platform)
        : s.kind == 16 ? CreateKind16Instruction(&kit.program->arena, s.opcode, 8, 1, 0, &i,
                                                 kit.platform)
        : s.kind == 17 ? CreateKind17Instruction(&kit.program->arena, s.opcode, 8, 1, 1, &i,
                                                 kit.platform)
                       : CreateKind8Instruction(&kit.program->arena, s.opcode, 8, 1, 0, &i,
                                                kit.platform);
    EXPECT_EQ(status, kStatusOk) << s.opcode;
    if (i == nullptr) return nullptr;
    if (s.kind == 17) {
        static_cast<Kind17Instruction*>(i)->condition = s.code;
        i->ExtraDestination(0).value = s.flagOut;
    }
    if (s.flagIn != 0) {
        i->ExtraSource(0).value = s.flagIn;
        i->ExtraSource(0).registerCount = 1;
        i->SetIndirectAddressComponent(s.inverted);
    }
    i->Destination(0).value = s.destination;
    i->Destination(0).registerCount = 1;
    i->Destination(0).channel = s.mask;
    if (s.tied != 0) {
        i->InsertTiedRegularSource(1);
        IROperand& tied = i->Source(i->FirstTiedSource());
        tied.value = s.tied;
        tied.channel = static_cast<uint8_t>(~s.mask & 0xF);
    }
    for (uint32_t k = 0; k < s.sources.size() && k < i->FirstTiedSource(); ++k) {
        IROperand& o = i->Source(k);
        o.value = s.sources[k].value;
        o.registerCount = s.sources[k].immediate ? 0 : 1;
        o.flags = s.sources[k].immediate ? kOperandImmediate : 0;
        if (s.sources[k].negated) o.flags |= kOperandNegate;
        if (s.sources[k].absolute) o.flags |= kOperandAbsolute;
        if (s.sources[k].element >= 0) {
            o.flags |= kOperandScalar;
            o.subRegister = static_cast<uint8_t>(s.sources[k].element);
        }
        o.channel = s.sources[k].swizzle;
        for (uint32_t m = 0; m < chain.modified.size(); ++m)
            if (chain.modified[m] == std::pair{index, k}) o.flags |= modifiers[m];
    }
    return i;
}

// The chain's instructions made by `make` (step, index) into the one block
// of a fresh program, the result register read at its end; null when an
// instruction cannot be made.
template <typename Steps, typename Make>
IRBlock* BuildChain(Kit& kit, const Steps& steps, const Make& make) {
    kit.layout->registersAfterPayload = 100;
    IRBlock* b = kit.Blocks(1)[0];
    for (uint32_t n = 0; n < steps.size(); ++n) {
        IRInstruction* i = make(steps[n], n);
        if (i == nullptr) return nullptr;
        kit.Append(b, i);
    }
    kit.Store(b, ir_kit::Reg{kResult});
    kit.Finish();
    return b;
}

// One run of the combiner over the program (the late run when asked).
void RunCombiner(Kit& kit, bool inPlace, bool late) {
    InstructionCombiner* pass = nullptr;
    EXPECT_EQ(CreateInstructionCombiner(kit.program, late ? 1 : 0, &pass), kStatusOk);
    EXPECT_EQ(pass->Run(inPlace, true, late, false, late), kStatusOk);
    ReleaseInstructionCombiner(&pass);
    EXPECT_TRUE(kit.UseDefConsistent());
}

// The rows of modifiers of n operands: none at all, then each operand alone
// with each modifier.
std::vector<std::vector<uint8_t>> OneModifiedOperandRows(size_t n) {
    std::vector<std::vector<uint8_t>> rows;
    rows.push_back(std::vector<uint8_t>(n, kNone));
    for (size_t at = 0; at < n; ++at)
        for (const uint8_t m : kModifiers) {
            if (m == kNone) continue;
            std::vector<uint8_t> row(n, kNone);
            row[at] = m;
            rows.push_back(row);
        }
    return rows;
}

// The rows of modifiers in which the operands at `together` take each
// modifier at once, added to `rows`.
void AddSharedModifierRows(size_t n, const std::vector<size_t>& together,
                           std::vector<std::vector<uint8_t>>* rows) {
    for (const uint8_t m : kModifiers) {
        if (m == kNone) continue;
        std::vector<uint8_t> row(n, kNone);
        for (const size_t at : together) row[at] = m;
        rows->push_back(row);
    }
}

// What a row of modifiers runs under: the chain, the family and the row.
std::string RowName(const char* chain, uint32_t family, const std::vector<uint8_t>& row) {
    std::string what = std::string(chain) + ", family " + std::to_string(family) + ", modifiers";
    for (const uint8_t m : row) what += " " + std::to_string(int(m));
    return what;
}

// Builds the chain into a fresh program, combines it when asked, encodes
// every instruction and runs the code on the EU: the eight dwords of the
// result register.
std::vector<uint32_t> RunChain(uint32_t family, const Chain& chain,
                               const std::vector<uint8_t>& modifiers, bool combine,
                               std::vector<uint32_t>* opcodes, bool* outerReadsInner = nullptr,
                               bool* rewritten = nullptr) {
    Kit kit(0, family);
    IRBlock* b = BuildChain(kit, chain.steps, [&](const Step& step, uint32_t n) {
        return MakeStep(kit, step, modifiers, n, chain);
    });
    if (b == nullptr) return {};
    if (combine && chain.forwarding >= 0) {
        PartialWriteForwarding* pass = nullptr;
        EXPECT_EQ(CreatePartialWriteForwarding(kit.program, &pass), kStatusOk);
        EXPECT_TRUE(StatusSucceeded(pass->Run(static_cast<uint8_t>(chain.forwarding))));
        ReleasePartialWriteForwarding(&pass);
        EXPECT_TRUE(kit.UseDefConsistent());
        if (rewritten != nullptr && chain.rewritten) *rewritten = chain.rewritten(b);
    } else if (combine) {
        RunCombiner(kit, chain.inPlace, chain.late);
        if (rewritten != nullptr && chain.rewritten) *rewritten = chain.rewritten(b);
    }
    KindKit encoder(family);
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next) {
        IRInstruction* i = p->instruction;
        if (i->opcode == ir_kit::kStore) continue;
        // The flag registers run as f0.0 and f0.1.
        for (uint32_t k = 0; k < i->extraDestinationCount; ++k)
            if (IROperand& f = i->ExtraDestination(k); f.value == kFlagA || f.value == kFlagB)
                f.value -= kFlagA;
        for (uint32_t k = 0; k < i->extraSourceCount; ++k)
            if (IROperand& f = i->ExtraSource(k); f.value == kFlagA || f.value == kFlagB)
                f.value -= kFlagA;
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
    // Integers with 3 (3 + 2 == 5), zero, the largest and negative values;
    // interpolation factors at both ends, at -1 and between.
    const uint32_t is[8] = {3u, uint32_t(-7), 5u, 0u, 1u, uint32_t(-1), 0x7FFFFFFEu, 2u};
    const float ts[8] = {0.0f, 1.0f, -1.0f, 0.5f, 0.0f, 1.0f, -1.0f, 2.0f};
    EuInterpreter eu(static_cast<int32_t>(family));
    for (uint32_t ch = 0; ch < 8; ++ch) {
        eu.Write<uint32_t>(kX, ch, Bits(xs[ch]));
        eu.Write<uint32_t>(kY, ch, Bits(ys[ch]));
        eu.Write<uint32_t>(kZ, ch, Bits(zs[ch]));
        eu.Write<uint32_t>(kI, ch, is[ch]);
        eu.Write<uint32_t>(kT, ch, Bits(ts[ch]));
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

// The last instruction of the block that writes register r, and whether an
// instruction reads register r through a regular source.
IRInstruction* Writer(IRBlock* b, uint32_t r) {
    IRInstruction* found = nullptr;
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next)
        if (p->instruction->destinationCount != 0 && p->instruction->Destination(0).value == r)
            found = p->instruction;
    return found;
}
bool ReadsRegister(const IRInstruction* i, uint32_t r) {
    for (uint32_t k = 0; k < i->sourceCount; ++k)
        if (!i->Source(k).IsImmediate() && i->Source(k).registerCount != 0 &&
            i->Source(k).value == r)
            return true;
    return false;
}
// The compare writing r11 reads the sum's operands, not the sum in r10.
bool CompareReadsTheOperands(IRBlock* b) {
    const IRInstruction* compare = Writer(b, 11);
    return compare != nullptr && !ReadsRegister(compare, 10);
}
// The select writing r12 reads the first compare's flag, inverted or not.
std::function<bool(IRBlock*)> SelectReadsTheFirstFlag(uint8_t inverted) {
    return [inverted](IRBlock* b) {
        IRInstruction* select = Writer(b, 12);
        return select != nullptr && select->ExtraSource(0).value == kFlagA &&
               select->GetIndirectAddressComponent() == inverted;
    };
}

// Element gathering, then compares and the selects that read their flags (kind-17 compares 322
// float, 324 signed, 325 unsigned; conditions 1 greater, 2 equal, 3 greater
// or equal, 5 not equal, 6 less or equal): a sum compared with zero or a
// constant, a test of a select of constants or of a masked 0/~0 result, a
// select of an absolute value above zero and a select of an interpolation's
// end. Each result is a select between y and z (or the select itself).
// Partial writes and the readers of the channels they pass through (the
// separate forwarding pass, four-component instructions): r9 = z, r10.x =
// x + y keeping r9's other channels. A read of r10's passed-through
// channels reads r9 (mode 0), a partial write over r10 that keeps only
// those channels keeps them from r9, and a later read of r9's passed
// channels reads r10 (mode 1).
std::vector<Chain> PartialWriteChains() {
    const auto readsRegister = [](uint32_t writer, uint32_t r, bool tied) {
        return [=](IRBlock* b) {
            const IRInstruction* i = Writer(b, writer);
            if (i == nullptr) return false;
            if (tied) return i->tiedSourceCount == 1 && i->Source(i->FirstTiedSource()).value == r;
            return ReadsRegister(i, r);
        };
    };
    Chain read{"r10.zzww * z with r10.x = x + y over r9",
               {{8, 132, 9, {R(kZ)}},
                Partial(165, 10, {R(kX), R(kY)}, 0x1, 9),
                {8, 166, 11, {Swizzled(10, 0xFA), R(kZ)}},
                {8, 132, kResult, {R(11)}}},
               {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}},
               0,
               1e-6f,
               false,
               false,
               readsRegister(11, 9, false)};
    read.forwarding = 0;
    Chain tied{"r11.x = x * z over r10, r10.x = x + y over r9",
               {{8, 132, 9, {R(kZ)}},
                Partial(165, 10, {R(kX), R(kY)}, 0x1, 9),
                Partial(166, 11, {R(kX), R(kZ)}, 0x1, 10),
                {8, 132, kResult, {R(11)}}},
               {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}},
               0,
               1e-6f,
               false,
               false,
               readsRegister(11, 9, true)};
    tied.forwarding = 0;
    Chain later{"r9.yyzw * z after r10.x = x + y over r9",
                {{8, 132, 9, {R(kZ)}},
                 Partial(165, 10, {R(kX), R(kY)}, 0x1, 9),
                 {8, 166, 11, {Swizzled(9, 0xE5), R(kZ)}},
                 {8, 165, 12, {R(11), R(10)}},
                 {8, 132, kResult, {R(12)}}},
                {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {4, 0}},
                0,
                1e-6f,
                false,
                false,
                readsRegister(11, 10, false)};
    later.forwarding = 1;
    return {read, tied, later};
}

std::vector<Chain> CompareChains() {
    const auto sumThenSelect = [](const char* name, uint32_t add, Operand a, Operand b,
                                  uint32_t compare, uint32_t code, Operand k,
                                  bool rewrites = true) {
        return Chain{name,
                     {{16, add, 10, {a, b}},
                      Compare(compare, code, 11, {R(10), k}, kFlagA),
                      Select(12, kFlagA, {R(kY), R(kZ)}),
                      {16, 306, kResult, {R(12)}}},
                     {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}, {3, 0}},
                     0,
                     0,
                     false,
                     false,
                     rewrites ? CompareReadsTheOperands : [](IRBlock* b) {
                         // A signed sum may wrap: only its equality tests
                         // move to the operands.
                         const IRInstruction* compare = Writer(b, 11);
                         return compare != nullptr && ReadsRegister(compare, 10);
                     }};
    };
    // p = x > 0 (or i > 0); its 0/~0 or a select of constants on it is
    // tested against k, and the test's flag chooses y or z.
    // sel(p, 1.0, 0.0) tested equal to 1.0 or unequal to 0.0 is p, the
    // other tests p inverted.
    const auto testOfSelect = [](const char* name, uint32_t code, float k) {
        const bool plain = (code == 2) == (k == 1.0f);
        return Chain{name,
                     {{16, 250, 5, {I(1.0f)}},
                      {16, 250, 6, {I(0.0f)}},
                      Compare(322, 1, 20, {R(kX), I(0.0f)}, kFlagA),
                      Select(10, kFlagA, {R(5), R(6)}),
                      Compare(322, code, 11, {R(10), I(k)}, kFlagB),
                      Select(12, kFlagB, {R(kY), R(kZ)}),
                      {16, 306, kResult, {R(12)}}},
                     {{2, 0}, {3, 0}, {3, 1}, {4, 0}, {5, 0}, {5, 1}, {6, 0}},
                     0,
                     0,
                     false,
                     false,
                     SelectReadsTheFirstFlag(plain ? 0 : 1)};
    };
    const auto testOfMask = [](const char* name, uint32_t code) {
        return Chain{name,
                     {Compare(324, 1, 20, {R(kI), I32(0)}, kFlagA),
                      {16, 334, 10, {R(20), I32(1)}},
                      Compare(324, code, 11, {R(10), I32(0)}, kFlagB),
                      Select(12, kFlagB, {R(kY), R(kZ)}),
                      {16, 306, kResult, {R(12)}}},
                     {{1, 0}, {2, 0}, {3, 0}, {3, 1}, {4, 0}},
                     0,
                     0,
                     false,
                     false,
                     SelectReadsTheFirstFlag(code == 5 ? 0 : 1)};
    };
    // sel(t == end, operand, lrp(t, y, z)) with the operand lrp gives there.
    const auto interpolationEnd = [](const char* name, float end, uint32_t operand) {
        return Chain{name,
                     {{16, 422, 10, {R(kT), R(kY), R(kZ)}},
                      Compare(322, 2, 11, {R(kT), I(end)}, kFlagA),
                      Select(12, kFlagA, {R(operand), R(10)}),
                      {16, 306, kResult, {R(12)}}},
                     {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {2, 0}, {3, 0}},
                     0,
                     1e-6f,
                     false,
                     false,
                     [](IRBlock* b) {
                         const IRInstruction* i = Writer(b, 12);
                         return i != nullptr && i->opcode == 422;
                     }};
    };
    return {
        sumThenSelect("(x + y) > 0.0", 341, R(kX), R(kY), 322, 1, I(0.0f)),
        sumThenSelect("(x + 3.0) > 0.0", 341, R(kX), I(3.0f), 322, 1, I(0.0f)),
        sumThenSelect("signed (i + y) != 0", 344, R(kI), R(kY), 324, 5, I32(0)),
        sumThenSelect("signed (i + y) > 0", 344, R(kI), R(kY), 324, 1, I32(0), false),
        sumThenSelect("unsigned (i + y) <= 0", 345, R(kI), R(kY), 325, 6, I32(0)),
        sumThenSelect("unsigned (i + y) >= 0", 345, R(kI), R(kY), 325, 3, I32(0)),
        sumThenSelect("(x + 2.0) == 5.0", 341, R(kX), I(2.0f), 322, 2, I(5.0f)),
        sumThenSelect("signed (i + 2) != 5", 344, R(kI), I32(2), 324, 5, I32(5)),
        testOfSelect("sel(x > 0, 1.0, 0.0) != 0.0", 5, 0.0f),
        testOfSelect("sel(x > 0, 1.0, 0.0) == 0.0", 2, 0.0f),
        testOfSelect("sel(x > 0, 1.0, 0.0) == 1.0", 2, 1.0f),
        testOfMask("(i > 0) & 1 != 0", 5),
        testOfMask("(i > 0) & 1 == 0", 2),
        {"sel(|x| > 0, |x|, 0)",
         {Compare(322, 1, 20, {Absolute(R(kX)), I(0.0f)}, kFlagA),
          Select(10, kFlagA, {Absolute(R(kX)), I(0.0f)}),
          {16, 306, kResult, {R(10)}}},
         {{0, 0}, {1, 0}, {2, 0}},
         0,
         0,
         false,
         false,
         [](IRBlock* b) {
             const IRInstruction* read = Writer(b, kResult);
             return read != nullptr && read->Source(0).value == kX && read->Source(0).IsAbsolute();
         }},
        // Element gathering: x[0] * 2.5, x[1] * 2.5 and x[2] * 2.5, each
        // the same in every channel, become one eight-wide product whose
        // elements the sums read; a member whose source modifier differs
        // stays out of the group.
        {"x[0] * 2.5 + x[1] * 2.5 + x[2] * 2.5",
         {{16, 342, 10, {Element(kX, 0), I(2.5f)}},
          {16, 342, 11, {Element(kX, 1), I(2.5f)}},
          {16, 342, 12, {Element(kX, 2), I(2.5f)}},
          {16, 341, 13, {R(10), R(11)}},
          {16, 341, 14, {R(13), R(12)}},
          {16, 306, kResult, {R(14)}}},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {4, 1}, {5, 0}},
         0,
         1e-6f,
         false,
         true,
         [](IRBlock* b) {
             for (IRPosition p = b->Begin(); p != b->End(); p = p->next)
                 if (p->instruction->opcode == 342 && p->instruction->Destination(0).value >= 100 &&
                     !p->instruction->Source(0).IsScalar())
                     return true;
             return false;
         },
         {0, 1, 2}},
        // Element moves (kind 0, opcode 71, the block and an index): x[3]
        // in every channel, read by a sum and a product, each reading its
        // element 0. Both readers come to read x's element 3; the move
        // copies raw bits, so a modifier on its block changes neither side.
        {"r10 = x[3]; (r10 + y) * r10",
         {{0, 71, 10, {Element(kX, 3), R(kI)}},
          {16, 341, 11, {Element(10, 0), R(kY)}},
          {16, 342, 12, {R(11), Element(10, 0)}},
          {16, 306, kResult, {R(12)}}},
         {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}},
         0,
         1e-6f,
         false,
         false,
         [](IRBlock* b) {
             const IRInstruction* sum = Writer(b, 11);
             const IRInstruction* product = Writer(b, 12);
             return sum != nullptr && product != nullptr && sum->Source(0).value == kX &&
                    sum->Source(0).subRegister == 3 && product->Source(1).value == kX &&
                    product->Source(1).subRegister == 3;
         }},
        interpolationEnd("sel(t == 0, z, lrp(t, y, z))", 0.0f, kZ),
        interpolationEnd("sel(t == 1.0, y, lrp(t, y, z))", 1.0f, kY),
    };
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
        std::vector<Chain> chains = Chains();
        for (Chain& c : CompareChains()) chains.push_back(std::move(c));
        for (Chain& c : PartialWriteChains()) chains.push_back(std::move(c));
        for (const Chain& chain : chains) {
            // Each modified operand alone with each modifier, then both
            // constants (of a cancellation or a nested minimum or maximum)
            // with the same modifier.
            const size_t n = chain.modified.size();
            std::vector<std::vector<uint8_t>> rows = OneModifiedOperandRows(n);
            const uint32_t first = chain.steps[0].opcode;
            if (n == 5 && (first == 250 || first == 118))
                for (const uint8_t m : kModifiers) {
                    if (m == kNone) continue;
                    std::vector<uint8_t> row(n, kNone);
                    row[1] = row[2] = m;  // the inner and the outer constant
                    rows.push_back(row);
                }
            if (!chain.together.empty()) AddSharedModifierRows(n, chain.together, &rows);
            for (const auto& row : rows) {
                SCOPED_TRACE(RowName(chain.name, family, row));
                const std::vector<uint32_t> written = RunChain(family, chain, row, false, nullptr);
                std::vector<uint32_t> opcodes;
                bool outerReadsInner = false, rewritten = false;
                const std::vector<uint32_t> combined =
                    RunChain(family, chain, row, true, &opcodes, &outerReadsInner, &rewritten);
                ASSERT_EQ(written.size(), 8u);
                ASSERT_EQ(combined.size(), 8u);
                for (uint32_t ch = 0; ch < 8; ++ch)
                    EXPECT_TRUE(SameValue(combined[ch], written[ch], chain.tolerance))
                        << "channel " << ch << ": " << Float(combined[ch]) << ", written "
                        << Float(written[ch]);
                // The plain chain is rewritten: the fused instruction is
                // there, the outer minimum or maximum no longer reads the
                // inner one, or the outer operation of a cancellation is gone.
                if (row == std::vector<uint8_t>(n, kNone) && chain.rewritten) {
                    EXPECT_TRUE(rewritten) << "the plain chain is not rewritten";
                } else if (row == std::vector<uint8_t>(n, kNone)) {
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

// ---- 64-bit values moved as two halves ----

// Registers of the 64-bit chains: x and y hold eight doubles each (two
// registers); r1 to r8 hold dwords: eight 64-bit integers a and b as their
// low (a0, b0) and high (a1, b1) dwords, or at sixteen lanes the low dwords
// of a in r1-r2 and of b in r5-r6, the high ones in r3-r4 and r7-r8. The
// result is one or two registers from kResult on.
constexpr uint32_t kWideX = 20, kWideY = 22;
constexpr uint32_t kA0 = 1, kA1 = 2, kB0 = 3, kB1 = 4;
constexpr uint32_t kLowA = 1, kHighA = 3, kLowB = 5, kHighB = 7;

// One instruction of a 64-bit chain: 22 a split (603) of a value into its
// low and high dwords, 21 their recombination (602), 16 a double or 64-bit
// integer operation of two-register operands (579 double add, 656 64-bit
// add), 32 a 32-bit move (300) of one register, and at sixteen lanes: 2 a
// split (49) of two registers into their eight-lane halves, 1 a join (46)
// of two eight-lane registers, 33 a 32-bit move of two registers.
// Destination 1 is the scratch of the recombination and of the 64-bit
// operations that need one.
struct WideStep {
    uint8_t kind;
    uint32_t opcode;
    std::vector<uint32_t> destinations;
    std::vector<Operand> sources;
};

struct WideChain {
    const char* name;
    std::vector<uint32_t> families;
    std::vector<WideStep> steps;
    std::vector<std::pair<uint32_t, uint32_t>> modified;
    uint32_t resultRegisters;  // 2: a 64-bit or a sixteen-lane result
    // Asked of the combined block: whether the plain chain was rewritten
    // as the rule says, or left as written.
    std::function<bool(IRBlock*)> rewritten;
    // Modified operands that also take one modifier together (the same
    // operand of the two eight-lane halves).
    std::vector<std::vector<size_t>> together = {};
};

IRInstruction* MakeWideStep(Kit& kit, const WideStep& s, const std::vector<uint8_t>& modifiers,
                            uint32_t index, const WideChain& chain) {
    IRArena* arena = &kit.program->arena;
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        s.kind == 22   ? CreateKind22Instruction(arena, s.opcode, 8, 2, 1, &i, kit.platform)
        : s.kind == 21 ? CreateKind21Instruction(arena, s.opcode, 8, 1, 2, &i, kit.platform)
        : s.kind == 16 ? CreateKind16AltInstruction(arena, s.opcode, 8, 2, &i, kit.platform)
        : s.kind == 2  ? CreateKind2Instruction(arena, s.opcode, 16, 2, 1, &i, kit.platform)
        : s.kind == 1  ? CreateKind1Instruction(arena, s.opcode, 16, 1, 2, &i, kit.platform)
        : s.kind == 33 ? CreateKind16Instruction(arena, s.opcode, 16, 2, 0, &i, kit.platform)
                       : CreateKind16Instruction(arena, s.opcode, 8, 1, 0, &i, kit.platform);
    EXPECT_EQ(status, kStatusOk) << s.opcode;
    if (i == nullptr) return nullptr;
    for (uint32_t d = 0; d < i->destinationCount && d < s.destinations.size(); ++d)
        i->Destination(d).value = s.destinations[d];
    for (uint32_t k = 0; k < s.sources.size() && k < i->sourceCount; ++k) {
        IROperand& o = i->Source(k);
        o.value = s.sources[k].value;
        if (s.sources[k].immediate) {
            o.registerCount = 0;
            o.flags = kOperandImmediate;
        } else {
            o.flags &= static_cast<uint8_t>(~kOperandImmediate);
        }
        if (s.sources[k].element >= 0) {
            o.flags |= kOperandScalar;
            o.subRegister = static_cast<uint8_t>(s.sources[k].element);
        }
        for (uint32_t m = 0; m < chain.modified.size(); ++m)
            if (chain.modified[m] == std::pair{index, k}) o.flags |= modifiers[m];
    }
    return i;
}

// The chain built, combined when asked, encoded and run: the dwords of the
// result's registers.
std::vector<uint32_t> RunWideChain(uint32_t family, const WideChain& chain,
                                   const std::vector<uint8_t>& modifiers, bool combine,
                                   bool* rewritten = nullptr) {
    Kit kit(0, family);
    IRBlock* b = BuildChain(kit, chain.steps, [&](const WideStep& step, uint32_t n) {
        return MakeWideStep(kit, step, modifiers, n, chain);
    });
    if (b == nullptr) return {};
    if (combine) {
        RunCombiner(kit, false, false);
        if (rewritten != nullptr) *rewritten = chain.rewritten(b);
    }
    KindKit encoder(family);
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next) {
        IRInstruction* i = p->instruction;
        if (i->opcode == ir_kit::kStore) continue;
        const CompilerStatus status = encoder.Encode(i);
        EXPECT_TRUE(StatusSucceeded(status)) << "opcode " << i->opcode << " status " << status;
    }
    // Doubles of both signs; 64-bit integers whose low dwords carry into
    // the high ones, and the largest and smallest values.
    const double xs[8] = {1.5, -2.25, 0.75, -0.5, 3.0e10, -4.0, 0.125, 6.5e-7};
    const double ys[8] = {0.5, 1.25, -0.75, 2.5, -1.5, 0.3, 1.7e12, -2.2};
    const uint64_t as[16] = {
        0xFFFFFFFFull,         1,     0x7FFFFFFFFFFFFFFFull, 0,
        0x8000000000000000ull, ~0ull, 0x00000001FFFFFFFEull, 12345,
        0xFFFFFFFEull,         7,     0x00000000FFFFFFFFull, ~1ull,
        0x123456789ABCDEF0ull, 3,     0x80000000ull,         0xFFFFFFFF00000001ull};
    const uint64_t bs[16] = {0xFFFFFFFF00000000ull, ~0ull, 0x0000000100000000ull, 1,
                             0x0000000080000000ull, 2,     0xFEDCBA9876543210ull, 5,
                             0x00000000FFFFFFFFull, 3,     0x7FFFFFFFFFFFFFFFull, ~0ull,
                             0x0000000000000002ull, 9,     0x80000000ull,         0xFFFFFFFFull};
    EuInterpreter eu(static_cast<int32_t>(family));
    for (uint32_t ch = 0; ch < 8; ++ch) {
        eu.Write<double>(kWideX + ch / 4, ch % 4, xs[ch]);
        eu.Write<double>(kWideY + ch / 4, ch % 4, ys[ch]);
        eu.Write<uint32_t>(kResult, ch, 0xDEADBEEFu);
        eu.Write<uint32_t>(kResult + 1, ch, 0xDEADBEEFu);
    }
    // Lane l of the sixteen is element l % 8 of the pair's register l / 8.
    for (uint32_t l = 0; l < 16; ++l) {
        eu.Write<uint32_t>(kLowA + l / 8, l % 8, static_cast<uint32_t>(as[l]));
        eu.Write<uint32_t>(kHighA + l / 8, l % 8, static_cast<uint32_t>(as[l] >> 32));
        eu.Write<uint32_t>(kLowB + l / 8, l % 8, static_cast<uint32_t>(bs[l]));
        eu.Write<uint32_t>(kHighB + l / 8, l % 8, static_cast<uint32_t>(bs[l] >> 32));
    }
    if (!encoder.Run(&eu)) return {};
    std::vector<uint32_t> out;
    for (uint32_t r = 0; r < chain.resultRegisters; ++r)
        for (uint32_t ch = 0; ch < 8; ++ch) out.push_back(eu.Read<uint32_t>(kResult + r, ch));
    return out;
}

// The instruction of the block with this opcode that writes register r.
IRInstruction* WriterOf(IRBlock* b, uint32_t opcode, uint32_t r) {
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next)
        if (p->instruction->opcode == opcode && p->instruction->destinationCount != 0 &&
            p->instruction->Destination(0).value == r)
            return p->instruction;
    return nullptr;
}

std::vector<WideChain> WideChains() {
    // The double add writing the result reads x itself, or still the
    // recombined value in r12.
    const auto addReads = [](uint32_t r) {
        return [r](IRBlock* b) {
            const IRInstruction* add = WriterOf(b, 579, kResult);
            return add != nullptr && add->Source(0).value == r;
        };
    };
    const std::vector<uint32_t> both = {9, 12};
    // x split into r10 (low) and r11 (high), recombined from `low` and
    // `high` into r12, plus y: the add reads x when the rule applies.
    const auto recombined = [&](const char* name, Operand low, Operand high, bool isX) {
        return WideChain{name,
                         both,
                         {{22, 603, {10, 11}, {R(kWideX)}},
                          {21, 602, {12, 40}, {low, high}},
                          {16, 579, {kResult, 42}, {R(12), R(kWideY)}}},
                         {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}},
                         2,
                         addReads(isX ? kWideX : 12)};
    };
    // The 64-bit add exists from family 11 on.
    const std::vector<uint32_t> wide = {12};
    const auto narrowed = [](IRBlock* b) {
        const IRInstruction* add = WriterOf(b, 344, 16);
        return add != nullptr && add->Source(0).value == kA0;
    };
    // a (+ b, or + 5) at sixteen lanes: each operand's low and high dword
    // registers split into eight-lane halves (r20-r23, r60-r63) and
    // recombined per half (r24, r26; r64, r66, two registers each); the two
    // halves' adds (r70, r72), their splits (r74-r77), the join of the low
    // dwords (r80) and its read.
    const auto pairedSum = [](bool immediate) {
        std::vector<WideStep> steps = {{2, 49, {20, 21}, {R(kLowA)}},
                                       {2, 49, {22, 23}, {R(kHighA)}},
                                       {21, 602, {24}, {R(20), R(22)}},
                                       {21, 602, {26}, {R(21), R(23)}}};
        if (!immediate) {
            for (const WideStep& s : std::vector<WideStep>{{2, 49, {60, 61}, {R(kLowB)}},
                                                           {2, 49, {62, 63}, {R(kHighB)}},
                                                           {21, 602, {64}, {R(60), R(62)}},
                                                           {21, 602, {66}, {R(61), R(63)}}})
                steps.push_back(s);
        }
        const Operand second0 = immediate ? I32(5) : R(64);
        const Operand second1 = immediate ? I32(5) : R(66);
        for (const WideStep& s : std::vector<WideStep>{{16, 656, {70}, {R(24), second0}},
                                                       {16, 656, {72}, {R(26), second1}},
                                                       {22, 603, {74, 75}, {R(70)}},
                                                       {22, 603, {76, 77}, {R(72)}},
                                                       {1, 46, {80}, {R(74), R(76)}},
                                                       {33, 300, {kResult}, {R(80)}}})
            steps.push_back(s);
        return steps;
    };
    // The join became the sixteen-lane 32-bit add of the low-dword
    // registers (b's, or the immediate).
    const auto pairedNarrowed = [](uint32_t second) {
        return [second](IRBlock* b) {
            const IRInstruction* add = WriterOf(b, 344, 80);
            return add != nullptr && add->simdWidth == 16 && add->Source(0).value == kLowA &&
                   (second == 0 ? add->Source(1).IsImmediate() : add->Source(1).value == second);
        };
    };
    return {
        recombined("split(x) recombined, + y", R(10), R(11), true),
        // The halves recombined the other way round, one half twice, or
        // one element of a half in every channel are not x.
        recombined("split(x) recombined high then low, + y", R(11), R(10), false),
        recombined("split(x) low half twice, + y", R(10), R(10), false),
        recombined("split(x) low element 1 with the high half, + y", Element(10, 1), R(11), false),
        // The low dword of a 64-bit sum of recombined values read alone: a
        // 32-bit add of the low dwords (a negate carries over, an absolute
        // value does not and keeps the wide add).
        {"low(a + b)",
         wide,
         {{21, 602, {10}, {R(kA0), R(kA1)}},
          {21, 602, {12}, {R(kB0), R(kB1)}},
          {16, 656, {14}, {R(10), R(12)}},
          {22, 603, {16, 17}, {R(14)}},
          {32, 300, {kResult}, {R(16)}}},
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {4, 0}},
         1,
         narrowed},
        {"low(a + 0xFFFFFFFF)",
         wide,
         {{21, 602, {10}, {R(kA0), R(kA1)}},
          {16, 656, {14}, {R(10), I32(0xFFFFFFFFu)}},
          {22, 603, {16, 17}, {R(14)}},
          {32, 300, {kResult}, {R(16)}}},
         {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 0}},
         1,
         narrowed},
        // Sixteen lanes as two eight-lane 64-bit adds whose low dwords are
        // joined again: one sixteen-lane 32-bit add of the low-dword
        // registers. The two adds take one modifier set; a modifier on one
        // half alone keeps them.
        {"low(a + b), sixteen lanes",
         wide,
         pairedSum(false),
         {{8, 0}, {8, 1}, {9, 0}, {9, 1}, {2, 0}, {10, 0}, {12, 0}, {13, 0}},
         2,
         pairedNarrowed(kLowB),
         {{0, 2}, {1, 3}}},
        {"low(a + 5), sixteen lanes",
         wide,
         pairedSum(true),
         {{4, 0}, {5, 0}, {2, 0}, {6, 0}, {8, 0}, {9, 0}},
         2,
         pairedNarrowed(0),
         {{0, 1}}},
    };
}

TEST(MathRulesOnTheEu, SixtyFourBitValuesInHalvesKeepTheWrittenProgramsValues) {
    for (const WideChain& chain : WideChains()) {
        for (const uint32_t family : chain.families) {
            const size_t n = chain.modified.size();
            std::vector<std::vector<uint8_t>> rows = OneModifiedOperandRows(n);
            for (const std::vector<size_t>& together : chain.together)
                AddSharedModifierRows(n, together, &rows);
            for (const auto& row : rows) {
                SCOPED_TRACE(RowName(chain.name, family, row));
                const std::vector<uint32_t> written = RunWideChain(family, chain, row, false);
                bool rewritten = false;
                const std::vector<uint32_t> combined =
                    RunWideChain(family, chain, row, true, &rewritten);
                ASSERT_EQ(written.size(), 8u * chain.resultRegisters);
                ASSERT_EQ(combined.size(), written.size());
                for (uint32_t k = 0; k < written.size(); ++k)
                    EXPECT_EQ(combined[k], written[k])
                        << "register " << k / 8 << ", channel " << k % 8 << std::hex << ": "
                        << combined[k] << ", written " << written[k];
                if (row == std::vector<uint8_t>(n, kNone))
                    EXPECT_TRUE(rewritten) << "the plain chain is not rewritten as the rule says";
            }
        }
    }
}

}  // namespace
