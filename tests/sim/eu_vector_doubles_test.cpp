// The EU interpreter's doubles in the vector (4-component) access mode of a
// thread of vertex pairs: a register holds two vertices of two doubles each
// (x-y and z-w of each vertex's half), swizzles and write masks name dword
// channels, and the execution size of two- and three-source instructions
// counts doubles on family 9, dword channels on the later families.
// Expected values are the host's double arithmetic.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

#include "compiler/native/native_instruction.h"
#include "compiler/native/native_instruction_writer.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/eu_kernel_run.h"

namespace {

constexpr uint32_t kSize2 = 1, kSize4 = 2, kSize8 = 3;
constexpr uint32_t kIdentity = 0xE4, kXYXY = 0x44, kZWZW = 0xEE;
constexpr uint32_t kLess = 5;
constexpr uint64_t kUntouched = 0x5A5A5A5A5A5A5A5Aull;

using Doubles = std::array<double, 4>;

const Doubles kA = {1.5, -2.25, 3.0e10, 0.125};
const Doubles kB = {4.0, 8.5, -1.0e-3, 1.0e300};

// The execution-size code that covers a whole register of doubles (both
// vertices) in a two-source instruction.
uint32_t WholeRegister(uint32_t family) {
    return family == 9 ? kSize4 : kSize8;
}

class VectorDoubles : public testing::TestWithParam<uint32_t> {
  protected:
    void SetUp() override {
        ASSERT_EQ(CreateVectorInstructionWriter(&w, eu_run::ReaderPlatform(GetParam())), 1u);
        eu.SetVertexPairs(true);
    }
    void TearDown() override { ReleaseVectorInstructionWriterRef(&w); }

    // Starts a two-source vector-mode instruction.
    void Begin(uint32_t opcode, uint32_t sizeCode) {
        w->ResetToNop();
        w->SetOpcode(opcode);
        w->SetExecutionSize(sizeCode);
    }
    void Selects(uint32_t src, uint32_t selects) {
        const uint32_t b = src == 0 ? 64 : 96;
        SetBits(w->instruction, b + 3, b, selects & 0xF);
        SetBits(w->instruction, b + 19, b + 16, (selects >> 4) & 0xF);
    }
    void Source(uint32_t src, uint32_t reg, uint32_t type, uint32_t selects = kIdentity,
                uint32_t element = 0) {
        w->SetSourceRegister(src, kFileGeneral, reg, element, type);
        Selects(src, selects);
    }
    void Destination(uint32_t reg, uint32_t type, uint32_t mask, uint32_t element = 0) {
        w->SetDestinationRegister(kFileGeneral, reg, element, type);
        w->SetDestinationWriteMask(mask);
    }
    // Starts a three-source multiply-add of doubles at an element:
    // destination = sources[1] x sources[2] + sources[0].
    void BeginMultiplyAdd(uint32_t sizeCode, uint32_t destination,
                          const std::array<uint32_t, 3>& sources, uint32_t element = 0) {
        w->ResetToThreeSource();
        w->SetOpcode(kOpMultiplyAdd);
        w->SetExecutionSize(sizeCode);
        w->SetThreeSourceDestination(kFileGeneral, destination, element, kTypeDF);
        for (uint32_t s = 0; s < 3; ++s)
            w->SetThreeSourceRegister(s, kFileGeneral, sources[s], element, kTypeDF);
    }
    void Append() { code.insert(code.end(), w->instruction, w->instruction + 16); }

    // Runs the code with r3 = kA, r4 = kB and r2 filled with kUntouched.
    void Run(uint32_t dispatchMask = 0xFF) {
        for (uint32_t j = 0; j < 4; ++j) {
            eu.Write<double>(3, j, kA[j]);
            eu.Write<double>(4, j, kB[j]);
            eu.Write<uint64_t>(2, j, kUntouched);
        }
        ASSERT_TRUE(eu.Run(code.data(), static_cast<uint32_t>(code.size()), dispatchMask))
            << eu.Error();
    }
    uint64_t Bits(uint32_t reg, uint32_t j) const { return eu.Read<uint64_t>(reg, j); }

    NativeVectorInstructionWriter* w = nullptr;
    std::vector<uint8_t> code;
    EuInterpreter eu{static_cast<int32_t>(GetParam())};
};

// Each double j of r2 is either its expected value or untouched.
void ExpectDoubles(const EuInterpreter& eu, const std::function<double(uint32_t)>& expected,
                   uint32_t written) {
    for (uint32_t j = 0; j < 4; ++j) {
        SCOPED_TRACE(testing::Message() << "double " << j);
        if ((written >> j) & 1)
            EXPECT_EQ(eu.Read<double>(2, j), expected(j));
        else
            EXPECT_EQ(eu.Read<uint64_t>(2, j), kUntouched);
    }
}

TEST_P(VectorDoubles, TwoSourceOperationsCoverBothVerticesUnderTheirWriteMasks) {
    // Write mask (dword channels) -> the doubles of the register it writes:
    // x or z writes a double, y or w alone writes nothing.
    struct Case {
        uint32_t mask;
        uint32_t doubles;
    };
    const Case masks[] = {{0xF, 0xF}, {0x3, 0x5}, {0xC, 0xA}, {0x1, 0x5}, {0x4, 0xA}, {0x2, 0}};
    struct Operation {
        const char* name;
        uint32_t opcode;
        uint32_t condition;
        std::function<double(double, double)> host;
    };
    const Operation operations[] = {
        {"add", kOpAdd, 0, [](double a, double b) { return a + b; }},
        {"multiply", kOpMultiply, 0, [](double a, double b) { return a * b; }},
        {"minimum", kOpSelect, kLess, [](double a, double b) { return a < b ? a : b; }},
        {"move", kOpMove, 0, [](double a, double) { return a; }},
    };
    for (const Operation& op : operations)
        for (const Case& m : masks) {
            SCOPED_TRACE(testing::Message() << op.name << " mask " << m.mask);
            code.clear();
            Begin(op.opcode, WholeRegister(GetParam()));
            w->SetConditionOrFunction(op.condition);
            Destination(2, kTypeDF, m.mask);
            Source(0, 3, kTypeDF);
            if (op.opcode != kOpMove) Source(1, 4, kTypeDF);
            Append();
            Run();
            ExpectDoubles(
                eu, [&](uint32_t j) { return op.host(kA[j], kB[j]); }, m.doubles);
        }
}

TEST_P(VectorDoubles, SwizzlesSelectDwordPairsWithinEachVertex) {
    // xyxy repeats a vertex's first double, zwzw its second; a vertical
    // stride of 0 gives both vertices the first vertex's doubles.
    struct Case {
        const char* name;
        uint32_t selects;
        bool value;
        std::array<uint32_t, 4> from;  // the double of r3 each double reads
    };
    const Case cases[] = {
        {"identity", kIdentity, false, {0, 1, 2, 3}},
        {"xyxy", kXYXY, false, {0, 0, 2, 2}},
        {"zwzw", kZWZW, false, {1, 1, 3, 3}},
        {"zwxy", 0x4E, false, {1, 0, 3, 2}},
        {"identity, vertical stride 0", kIdentity, true, {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        code.clear();
        Begin(kOpAdd, WholeRegister(GetParam()));
        Destination(2, kTypeDF, 0xF);
        Source(0, 3, kTypeDF, c.selects);
        if (c.value) EncodeSourceVerticalStride(w, 0, 0);
        Source(1, 4, kTypeDF);
        Append();
        Run();
        ExpectDoubles(
            eu, [&](uint32_t j) { return kA[c.from[j]] + kB[j]; }, 0xF);
    }
}

TEST_P(VectorDoubles, HalfSizePassesCoverOneVertexEach) {
    // Two passes of half the size: nibble control k and element 4k cover
    // vertex k alone.
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(testing::Message() << "pass " << k);
        code.clear();
        Begin(kOpAdd, WholeRegister(GetParam()) - 1);
        w->SetNibbleControl(k);
        Destination(2, kTypeDF, 0xF, 4 * k);
        Source(0, 3, kTypeDF, kIdentity, 4 * k);
        Source(1, 4, kTypeDF, kIdentity, 4 * k);
        Append();
        Run();
        ExpectDoubles(
            eu, [&](uint32_t j) { return kA[j] + kB[j]; }, k == 0 ? 0x3 : 0xC);
    }
    // A vertex outside the dispatch mask keeps its doubles.
    code.clear();
    Begin(kOpAdd, WholeRegister(GetParam()));
    Destination(2, kTypeDF, 0xF);
    Source(0, 3, kTypeDF);
    Source(1, 4, kTypeDF);
    Append();
    Run(0xF0);
    ExpectDoubles(
        eu, [&](uint32_t j) { return kA[j] + kB[j]; }, 0xC);
}

TEST_P(VectorDoubles, ConversionsUseEachDoublesFirstDwordChannel) {
    // Double j to 32 bits lands in dword 2j; 32 bits to double j reads
    // dword 2j.
    struct Case {
        uint32_t type;
        std::function<uint32_t(double)> narrow;
    };
    const Doubles values = {7.75, -3.0, 100000.5, 2.0};
    const Case cases[] = {
        {kTypeF, [](double d) { return std::bit_cast<uint32_t>(static_cast<float>(d)); }},
        {kTypeD, [](double d) { return static_cast<uint32_t>(static_cast<int32_t>(d)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        code.clear();
        Begin(kOpMove, WholeRegister(GetParam()));
        Destination(5, c.type, 0xF);
        Source(0, 6, kTypeDF);
        Append();
        Begin(kOpMove, WholeRegister(GetParam()));
        Destination(2, kTypeDF, 0xF);
        Source(0, 5, c.type);
        Append();
        for (uint32_t j = 0; j < 4; ++j) {
            eu.Write<double>(6, j, values[j]);
            eu.Write<uint32_t>(5, 2 * j + 1, 0xDEADBEEFu);
        }
        Run();
        for (uint32_t j = 0; j < 4; ++j) {
            SCOPED_TRACE(testing::Message() << "double " << j);
            EXPECT_EQ(eu.Read<uint32_t>(5, 2 * j), c.narrow(values[j]));
            EXPECT_EQ(eu.Read<uint32_t>(5, 2 * j + 1), 0xDEADBEEFu);
            const double back = c.type == kTypeF
                                    ? static_cast<double>(static_cast<float>(values[j]))
                                    : static_cast<double>(static_cast<int32_t>(values[j]));
            EXPECT_EQ(eu.Read<double>(2, j), back);
        }
    }
}

TEST_P(VectorDoubles, ACompareFlagsEachVertexsComponentsForASelect) {
    // Double 2v+m sets flag bit 4v+m, the bit a 32-bit predicate of the
    // vertex's component m reads; a predicated select picks by it.
    code.clear();
    Begin(kOpCompare, WholeRegister(GetParam()));
    w->SetConditionOrFunction(kLess);
    w->SetFlagRegister(0);
    w->SetDestinationRegister(kFileArchitecture, 0, 0, kTypeDF);
    Source(0, 3, kTypeDF);
    Source(1, 4, kTypeDF);
    Append();
    Begin(kOpSelect, WholeRegister(GetParam()));
    w->SetFlagRegister(0);
    w->SetPredicate(1, 0);
    Destination(2, kTypeDF, 0xF);
    Source(0, 4, kTypeDF);
    Source(1, 3, kTypeDF);
    Append();
    Run();
    uint32_t flags = 0;
    for (uint32_t j = 0; j < 4; ++j)
        if (kA[j] < kB[j]) flags |= 1u << (4 * (j / 2) + j % 2);
    EXPECT_EQ(eu.state().flags[0] & 0x33, flags);
    ExpectDoubles(
        eu, [&](uint32_t j) { return kA[j] < kB[j] ? kB[j] : kA[j]; }, 0xF);
}

TEST_P(VectorDoubles, AThreeSourceMultiplyAddCountsAsTheTwoSourceOperations) {
    // The size that covers the register in a two-source instruction covers
    // it here too; native source 0 is the addend.
    code.clear();
    BeginMultiplyAdd(WholeRegister(GetParam()), 2, {4, 3, 3});
    w->SetThreeSourceSwizzle(2, 0, 1, 0, 1);
    Append();
    // Half the size with nibble control 1 and element 4: the second vertex.
    BeginMultiplyAdd(WholeRegister(GetParam()) - 1, 7, {3, 4, 3}, 4);
    w->SetNibbleControl(1);
    Append();
    for (uint32_t r = 7; r < 9; ++r)
        for (uint32_t j = 0; j < 4; ++j) eu.Write<uint64_t>(r, j, kUntouched);
    Run();
    const std::array<uint32_t, 4> broadcast = {0, 0, 2, 2};
    ExpectDoubles(
        eu, [&](uint32_t j) { return kA[j] * kA[broadcast[j]] + kB[j]; }, 0xF);
    for (uint32_t j = 0; j < 4; ++j) {
        SCOPED_TRACE(testing::Message() << "double " << j);
        if (j < 2)
            EXPECT_EQ(eu.Read<uint64_t>(7, j), kUntouched);
        else
            EXPECT_EQ(eu.Read<double>(7, j), kB[j] * kA[j] + kA[j]);
        EXPECT_EQ(eu.Read<uint64_t>(8, j), kUntouched);
    }
}

TEST_P(VectorDoubles, AThreeSourceDoubleTakesTheEnableOfItsComponentsChannel) {
    // Double 2v+m is enabled by channel 4v+m, as in a two-source
    // instruction: a vertex outside the dispatch mask keeps its doubles.
    struct Case {
        uint32_t dispatch;
        uint32_t doubles;
    };
    const Case cases[] = {{0xFF, 0xF}, {0x0F, 0x3}, {0xF0, 0xC}, {0x21, 0x9}, {0x12, 0x6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dispatch " << c.dispatch);
        code.clear();
        BeginMultiplyAdd(WholeRegister(GetParam()), 2, {4, 3, 4});
        Append();
        Run(c.dispatch);
        ExpectDoubles(
            eu, [&](uint32_t j) { return kA[j] * kB[j] + kB[j]; }, c.doubles);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, VectorDoubles, testing::Values(9u, 10u, 11u, 12u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Family" + std::to_string(info.param);
                         });

}  // namespace
