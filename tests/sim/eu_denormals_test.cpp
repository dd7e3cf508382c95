// The EU interpreter's single-precision denormals: with cr0.0 bit 7 clear
// (as a thread starts) the arithmetic takes denormal sources and gives
// denormal results as zeros of their sign; with the bit set it gives the
// IEEE results. Moves and plain selects copy the bits either way.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "compiler/native/native_instruction_writer.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/eu_kernel_run.h"

namespace {

constexpr uint32_t kSimd8 = 3;

float Bits(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// A denormal of either sign counts as a zero of its sign.
float Flushed(float x) {
    return std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x;
}

TEST(EuDenormals, SinglePrecisionDenormalsCountAsZeroUnlessTheControlKeepsThem) {
    constexpr uint32_t kDivide = 9, kPower = 10, kGreater = 3, kLess = 5;
    const float smallest = Bits(0x00000001), negativeDenormal = Bits(0x80400000);
    const float tiny = std::ldexp(1.0f, -100), almost = std::ldexp(1.0f, -49);
    struct Case {
        const char* name;
        uint32_t opcode;
        uint32_t function;  // math function, compare or select condition
        uint32_t sources;
        float a, b, c;
        // The IEEE result of the host; `flushes` says whether the
        // arithmetic counts denormals as zero (sources and result).
        std::function<float(float, float, float)> host;
        bool flushes = true;
    };
    const Case cases[] = {
        {"product underflowing", kOpMultiply, 0, 2, tiny, almost, 0,
         [](float a, float b, float) { return a * b; }},
        {"product of a denormal", kOpMultiply, 0, 2, negativeDenormal, 4.0f, 0,
         [](float a, float b, float) { return a * b; }},
        {"sum of denormals", kOpAdd, 0, 2, smallest, negativeDenormal, 0,
         [](float a, float b, float) { return a + b; }},
        {"difference underflowing", kOpAdd, 0, 2, std::ldexp(1.5f, -126), -std::ldexp(1.0f, -126),
         0, [](float a, float b, float) { return a + b; }},
        {"quotient underflowing", kOpMath, kDivide, 2, tiny, std::ldexp(1.0f, 40), 0,
         [](float a, float b, float) { return a / b; }},
        {"power underflowing", kOpMath, kPower, 2, 2.0f, -140.0f, 0,
         [](float a, float b, float) { return std::pow(a, b); }},
        {"multiply-add underflowing", kOpMultiplyAdd, 0, 3, -std::ldexp(1.0f, -130), tiny, almost,
         [](float a, float b, float c) { return b * c + a; }},
        // Compares and maxima read a denormal as zero.
        {"denormal greater than zero", kOpCompare, kGreater, 2, smallest, 0.0f, 0,
         [](float a, float b, float) { return a > b ? Bits(0xFFFFFFFF) : 0.0f; }},
        {"minimum of a denormal and zero", kOpSelect, kLess, 2, negativeDenormal, 0.0f, 0,
         [](float a, float b, float) { return a < b ? a : b; }},
        {"denormal moved", kOpMove, 0, 1, negativeDenormal, 0, 0,
         [](float a, float, float) { return a; }, false},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const Case& c : cases)
            for (const bool keep : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << " family " << family << (keep ? " kept" : " flushed"));
                NativeInstructionWriter* w = nullptr;
                NativeVectorInstructionWriter* v = nullptr;
                std::vector<uint8_t> code;
                if (c.sources == 3) {
                    ASSERT_EQ(CreateVectorInstructionWriter(&v, eu_run::ReaderPlatform(family)),
                              1u);
                    v->ResetToThreeSource();
                    v->SetOpcode(c.opcode);
                    v->SetExecutionSize(kSimd8);
                    v->SetThreeSourceDestination(0, 2, 0, kTypeF);
                    for (uint32_t k = 0; k < 3; ++k)
                        v->SetThreeSourceRegister(k, 1, 3 + k, 0, kTypeF);
                    code.assign(v->instruction, v->instruction + 16);
                    ReleaseVectorInstructionWriterRef(&v);
                } else {
                    ASSERT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
                    w->ResetToNop();
                    w->SetOpcode(c.opcode);
                    if (c.function != 0) w->SetConditionOrFunction(c.function);
                    w->SetExecutionSize(kSimd8);
                    w->SetDestinationRegister(kFileGeneral, 2, 0, kTypeF);
                    for (uint32_t k = 0; k < c.sources; ++k)
                        w->SetSourceRegister(k, kFileGeneral, 3 + k, 0, kTypeF);
                    code.assign(w->instruction, w->instruction + 16);
                    ReleaseInstructionWriterRef(&w);
                }
                EuInterpreter eu(static_cast<int32_t>(family));
                if (keep) eu.state().control[0] |= kControlSingleDenormals;
                for (uint32_t ch = 0; ch < 8; ++ch) {
                    eu.Write<float>(3, ch, c.a);
                    eu.Write<float>(4, ch, c.b);
                    eu.Write<float>(5, ch, c.c);
                }
                ASSERT_TRUE(eu.Run(code.data(), 16, 0xff)) << eu.Error();
                const bool flush = c.flushes && !keep;
                const float expected =
                    flush ? Flushed(c.host(Flushed(c.a), Flushed(c.b), Flushed(c.c)))
                          : c.host(c.a, c.b, c.c);
                for (uint32_t ch = 0; ch < 8; ++ch)
                    EXPECT_EQ(eu.Read<uint32_t>(2, ch), std::bit_cast<uint32_t>(expected))
                        << "channel " << ch;
            }
}

}  // namespace
