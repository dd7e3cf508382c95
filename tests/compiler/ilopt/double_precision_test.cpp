// Double-precision lowering: clamp, sign, the roundings and the square roots
// run on the IL interpreter give the host's IEEE results on an edge corpus
// (the square roots within one unit in the last place); other opcodes pass
// unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "compiler/ilopt/double_precision_lowering.h"
#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using backend_test::Instruction;
using ilopt_test::InputSource;
using ilopt_test::Opcodes;
using ilopt_test::Out;
using ilopt_test::Program;

uint64_t Bits(double d) {
    uint64_t u;
    memcpy(&u, &d, 8);
    return u;
}
double FromBits(uint64_t u) {
    double d;
    memcpy(&d, &u, 8);
    return d;
}
sim_il::Vec4 Pair(double a, double b) {
    return {static_cast<uint32_t>(Bits(a)), static_cast<uint32_t>(Bits(a) >> 32),
            static_cast<uint32_t>(Bits(b)), static_cast<uint32_t>(Bits(b) >> 32)};
}

const std::vector<double>& Corpus() {
    static const std::vector<double> values = {0.0,
                                               -0.0,
                                               1.0,
                                               -1.0,
                                               0.5,
                                               -2.5,
                                               1e300,
                                               -1e300,
                                               1e-300,
                                               4.9e-324,
                                               -4.9e-324,
                                               std::numeric_limits<double>::infinity(),
                                               -std::numeric_limits<double>::infinity(),
                                               std::numeric_limits<double>::quiet_NaN(),
                                               2.2250738585072014e-308,
                                               123456789.75};
    return values;
}

class DoubleTest : public testing::Test {
  protected:
    // Lowers the main list and runs it on (a, b) pairs of input 0.
    void Lower(Program& p) {
        p.End();
        p->GetRegisterFileSet()->usesDoubleConversions = 1;
        DoublePrecisionLowering* lowering = nullptr;
        ASSERT_EQ(DoublePrecisionLowering::Create(&device.optimizer, p.p, &lowering), kStatusOk);
        ASSERT_EQ(lowering->Run(), kStatusOk);
        DoublePrecisionLowering::Release(&lowering);
    }
    sim_il::Vec4 Run(Program& p, const std::map<uint32_t, sim_il::Vec4>& inputs) {
        const ilopt_test::RunResult r = ilopt_test::Execute(ilopt_test::MainList(p.p), inputs);
        EXPECT_TRUE(r.ok) << r.error;
        return r.outputs.count(0) ? r.outputs.at(0) : sim_il::Vec4{};
    }
    static bool Same(uint32_t lo, uint32_t hi, double expected) {
        const double got = FromBits(uint64_t{lo} | (uint64_t{hi} << 32));
        return std::isnan(expected) ? std::isnan(got) : Bits(got) == Bits(expected);
    }
    backend_test::Device device{11, 2};
};

TEST_F(DoubleTest, SignMatchesHost) {
    Program p(device);
    p.Op(76, Out(0), {InputSource(0)});
    Lower(p);
    for (uint32_t op : Opcodes(p->GetRegisterFileSet()->mainList)) EXPECT_NE(op, 76u);
    for (double x : Corpus()) {
        const double expected = x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0;
        const sim_il::Vec4 r = Run(p, {{0, Pair(x, -x)}});
        EXPECT_TRUE(Same(r[0], r[1], expected)) << x;
        const double second = -x > 0 ? 1.0 : -x < 0 ? -1.0 : 0.0;
        EXPECT_TRUE(Same(r[2], r[3], second)) << -x;
    }
}

TEST_F(DoubleTest, ClampMatchesHost) {
    for (bool negated : {false, true}) {
        Program p(device);
        ILOperand s0 = InputSource(0);
        if (negated) s0 = ILWithBit(s0, kILSrcNegate, true);
        p.Op(66, Out(0), {s0, InputSource(1), InputSource(2)});
        Lower(p);
        EXPECT_EQ(Opcodes(p->GetRegisterFileSet()->mainList), (std::vector<uint32_t>{65, 64, 450}));
        for (double x : Corpus())
            for (double lo : {-1.0, 0.0}) {
                const double hi = 2.5;
                const double v = negated ? -x : x;
                const double expected = std::fmin(std::fmax(v, lo), hi);
                const sim_il::Vec4 r =
                    Run(p, {{0, Pair(x, x)}, {1, Pair(lo, lo)}, {2, Pair(hi, hi)}});
                // The maximum of -0 and +0 may be either zero.
                if (expected == 0)
                    EXPECT_EQ(FromBits(uint64_t{r[0]} | (uint64_t{r[1]} << 32)), 0.0) << x;
                else
                    EXPECT_TRUE(Same(r[0], r[1], expected)) << x << " " << lo;
            }
    }
}

// Clamp and sign for every write mask of one or two doubles and a swizzled
// source: a destination of one double (xy or zw) takes the first double of
// each source, one of two doubles takes double k from double k.
TEST_F(DoubleTest, ClampAndSignForEveryMaskAndSwizzle) {
    const double in0[2] = {5.0, -3.0}, lo[2] = {-1.0, 0.5}, hi[2] = {2.5, 4.0};
    for (uint32_t opcode : {66u, 76u}) {
        for (uint32_t swizzle : {uint32_t{kILIdentitySwizzle}, 0x4Eu}) {
            for (uint32_t mask : {0x3u, 0xCu, 0xFu}) {
                Program p(device);
                if (opcode == 66) {
                    p.Op(66, Out(0, mask),
                         {InputSource(0, swizzle), InputSource(1), InputSource(2)});
                } else {
                    p.Op(76, Out(0, mask), {InputSource(0, swizzle)});
                }
                Lower(p);
                const sim_il::Vec4 r = Run(
                    p,
                    {{0, Pair(in0[0], in0[1])}, {1, Pair(lo[0], lo[1])}, {2, Pair(hi[0], hi[1])}});
                const bool both = mask == 0xF;
                for (uint32_t k = 0; k < 2; ++k) {
                    if ((mask >> (2 * k) & 3) == 0) continue;
                    const uint32_t j = both ? k : 0;  // the source double read
                    const double x = in0[swizzle == kILIdentitySwizzle ? j : 1 - j];
                    const double expected = opcode == 66 ? std::fmin(std::fmax(x, lo[j]), hi[j])
                                            : x > 0      ? 1.0
                                            : x < 0      ? -1.0
                                                         : 0.0;
                    EXPECT_TRUE(Same(r[2 * k], r[2 * k + 1], expected))
                        << "opcode " << opcode << " swizzle " << swizzle << " mask " << mask
                        << " double " << k;
                }
            }
        }
    }
}

TEST_F(DoubleTest, RoundingMatchesHost) {
    struct Case {
        uint32_t opcode;
        double (*host)(double);
        bool zeroSign;  // the sign of a zero result must match too
    };
    const Case cases[] = {
        {70, [](double x) { return std::nearbyint(x); }, false},
        {71, [](double x) { return std::floor(x); }, false},
        {72, [](double x) { return std::ceil(x); }, false},
        {73, [](double x) { return std::trunc(x); }, true},
        {67, [](double x) { return x - std::floor(x); }, false},
    };
    std::vector<double> values = Corpus();
    for (double v :
         {2.5, -2.5, -0.5, 1.5, -1.5, 1048576.5, 1048577.5, 0.49999999999999994, 4503599627370497.0,
          4503599627370495.5, -4503599627370497.0, -1e-20, 3.75, -7.25, 0.5})
        values.push_back(v);
    for (const Case& c : cases) {
        Program p(device);
        p.Op(c.opcode, Out(0), {InputSource(0)});
        Lower(p);
        for (uint32_t op : Opcodes(p->GetRegisterFileSet()->mainList)) EXPECT_NE(op, c.opcode);
        for (size_t k = 0; k + 1 < values.size(); ++k) {
            const double a = values[k], b = values[k + 1];
            const sim_il::Vec4 r = Run(p, {{0, Pair(a, b)}});
            for (uint32_t d = 0; d < 2; ++d) {
                const double x = d == 0 ? a : b;
                const double expected = c.host(x);
                const double got = FromBits(uint64_t{r[2 * d]} | (uint64_t{r[2 * d + 1]} << 32));
                if (std::isnan(expected)) {
                    EXPECT_TRUE(std::isnan(got)) << c.opcode << " " << x;
                } else if (expected == 0 && !c.zeroSign) {
                    EXPECT_EQ(got, 0.0) << c.opcode << " " << x;
                } else {
                    EXPECT_EQ(Bits(got), Bits(expected)) << c.opcode << " " << x << " got " << got;
                }
            }
        }
    }
}

// Units in the last place between two finite doubles of one sign.
uint64_t UlpDistance(double a, double b) {
    const uint64_t x = Bits(a), y = Bits(b);
    return x > y ? x - y : y - x;
}

TEST_F(DoubleTest, SquareRootsMatchHost) {
    std::vector<double> values = Corpus();
    for (double v : {2.0, 3.0, 0.25, 0.3, 7.0, 1e-310, 5e-324, 1.7976931348623157e308, 123.456,
                     1e-20, 6.02214076e23, 0.999999999, -4.0})
        values.push_back(v);
    device.optimizer.GetBackendContext()->capabilities[kLowerDoubleSquareRootByte] |=
        1u << kLowerDoubleSquareRootBit;
    for (uint32_t opcode : {68u, 69u}) {
        Program p(device);
        p.Op(opcode, Out(0), {InputSource(0)});
        Lower(p);
        for (uint32_t op : Opcodes(p->GetRegisterFileSet()->mainList)) EXPECT_NE(op, opcode);
        for (size_t k = 0; k + 1 < values.size(); ++k) {
            const double a = values[k], b = values[k + 1];
            const sim_il::Vec4 r = Run(p, {{0, Pair(a, b)}});
            for (uint32_t d = 0; d < 2; ++d) {
                const double x = d == 0 ? a : b;
                const double expected = opcode == 68 ? std::sqrt(x) : 1.0 / std::sqrt(x);
                const double got = FromBits(uint64_t{r[2 * d]} | (uint64_t{r[2 * d + 1]} << 32));
                if (std::isnan(expected)) {
                    EXPECT_TRUE(std::isnan(got)) << opcode << " " << x;
                } else if (expected == 0 || std::isinf(expected)) {
                    EXPECT_EQ(Bits(got), Bits(expected)) << opcode << " " << x;
                } else {
                    EXPECT_LE(UlpDistance(got, expected), 1u)
                        << opcode << " " << x << " got " << got;
                }
            }
        }
    }
}

TEST_F(DoubleTest, SquareRootFollowsTheDeviceCapability) {
    uint8_t& flags = device.optimizer.GetBackendContext()->capabilities[kLowerDoubleSquareRootByte];
    for (bool lowered : {false, true}) {
        flags = lowered ? flags | (1u << kLowerDoubleSquareRootBit)
                        : flags & ~(1u << kLowerDoubleSquareRootBit);
        Program p(device);
        p.Op(68, Out(0), {InputSource(0)}).Op(69, Out(1), {InputSource(0)});
        Lower(p);
        const std::vector<uint32_t> ops = Opcodes(p->GetRegisterFileSet()->mainList);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), 68u), lowered ? 0 : 1);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), 69u), 0);
    }
}

TEST_F(DoubleTest, OtherOpcodesPassUnchanged) {
    Program p(device);
    p.Op(75, Out(1), {InputSource(0), InputSource(1)}).Mov(Out(2), InputSource(1));
    Lower(p);
    EXPECT_EQ(Opcodes(p->GetRegisterFileSet()->mainList), (std::vector<uint32_t>{75, 1, 450}));
    // Twelve scratch temporaries are declared.
    EXPECT_GE(p->GetRegisterFileSet()->temporaries->GetCount(), 8u + 12u);
}

}  // namespace
