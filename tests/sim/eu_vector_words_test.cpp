// The EU interpreter's 16-bit operands in the vector (4-component) access
// mode: a channel is a dword, and a half-float element is the low word of
// its channel's dword, at twice the dword element offset. Expected values
// are the half-float encodings of small exact numbers. (The half-float
// type exists from family 11 on.)
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "compiler/native/native_instruction.h"
#include "compiler/native/native_instruction_writer.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/eu_kernel_run.h"

namespace {

constexpr uint32_t kSize8 = 3;
constexpr uint32_t kIdentity = 0xE4, kYXWZ = 0xB1;

// Halves of 1, 2, 3, 4, -2, 0.5, 0.25 and 5 in the low words of r3; the high
// words hold 65504, which a read of the wrong word would give.
constexpr std::array<uint32_t, 8> kHalves = {0x3C00, 0x4000, 0x4200, 0x4400,
                                             0xC000, 0x3800, 0x3400, 0x4500};
constexpr std::array<float, 8> kValues = {1.0f, 2.0f, 3.0f, 4.0f, -2.0f, 0.5f, 0.25f, 5.0f};
constexpr uint32_t kHighWord = 0x7BFF;

class VectorWords : public testing::TestWithParam<uint32_t> {
  protected:
    void SetUp() override {
        ASSERT_EQ(CreateVectorInstructionWriter(&w, eu_run::ReaderPlatform(GetParam())), 1u);
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(kSize8);
    }
    void TearDown() override { ReleaseVectorInstructionWriterRef(&w); }
    void Selects(uint32_t selects) {
        SetBits(w->instruction, 67, 64, selects & 0xF);
        SetBits(w->instruction, 83, 80, (selects >> 4) & 0xF);
    }
    bool Run() {
        const bool ok = eu.Run(w->instruction, 16, 0xFF);
        EXPECT_TRUE(ok) << eu.Error();
        return ok;
    }

    NativeVectorInstructionWriter* w = nullptr;
    EuInterpreter eu{static_cast<int32_t>(GetParam())};
};

TEST_P(VectorWords, AHalfSourceReadsTheLowWordOfEachChannel) {
    struct Case {
        const char* name;
        uint32_t element;  // in halves
        uint32_t selects;
        bool value;  // vertical stride 0
        std::array<uint32_t, 8> from;
    };
    const Case cases[] = {
        {"identity", 0, kIdentity, false, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"yxwz", 0, kYXWZ, false, {1, 0, 3, 2, 5, 4, 7, 6}},
        {"the second vertex's dwords for both", 8, kIdentity, true, {4, 5, 6, 7, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t k = 0; k < 8; ++k) {
            eu.Write<uint32_t>(3, k, kHighWord << 16 | kHalves[k]);
            eu.Write<uint32_t>(2, k, 0xDEADBEEFu);
        }
        w->SetDestinationRegister(kFileGeneral, 2, 0, kTypeF);
        w->SetDestinationWriteMask(0xF);
        w->SetSourceRegister(0, kFileGeneral, 3, c.element, kTypeHF);
        Selects(c.selects);
        if (c.value) EncodeSourceVerticalStride(w, 0, 0);
        if (!Run()) return;
        for (uint32_t k = 0; k < 8; ++k)
            EXPECT_EQ(eu.Read<float>(2, k), kValues[c.from[k]]) << "channel " << k;
    }
}

TEST_P(VectorWords, AHalfDestinationWritesTheLowWordOfEachChannel) {
    // The high words keep what they held; a write mask of x and w leaves
    // the other channels alone.
    for (const uint32_t mask : {0xFu, 0x9u}) {
        SCOPED_TRACE(testing::Message() << "mask " << mask);
        for (uint32_t k = 0; k < 8; ++k) {
            eu.Write<float>(3, k, kValues[k]);
            eu.Write<uint32_t>(2, k, 0xAAAAAAAAu);
        }
        w->SetDestinationRegister(kFileGeneral, 2, 0, kTypeHF);
        w->SetDestinationWriteMask(mask);
        w->SetSourceRegister(0, kFileGeneral, 3, 0, kTypeF);
        Selects(kIdentity);
        if (!Run()) return;
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t want = (mask >> (k % 4)) & 1 ? 0xAAAA0000u | kHalves[k] : 0xAAAAAAAAu;
            EXPECT_EQ(eu.Read<uint32_t>(2, k), want) << "channel " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, VectorWords, testing::Values(11u, 12u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Family" + std::to_string(info.param);
                         });

}  // namespace
