// Kernels compiled through the real compile drivers, with the device's own
// passes and register allocators.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/backend/compute_compile_driver.h"
#include "compiler/backend/stage_compile_drivers.h"
#include "compiler/backend/vertex_compile_driver.h"
#include "compiler/native/instruction_compactor.h"
#include "compiler/native/native_instruction_reader.h"
#include "compiler/passes/built_pass_table.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/driver_device.h"
#include "tests/compiler/backend/real_compiles.h"

namespace {

using driver_test::TestDevice;

std::vector<uint8_t> Flat(ChunkedBuffer* b) {
    const uint8_t* p = b->Flatten();
    return std::vector<uint8_t>(p, p + b->TotalLength());
}

PlatformRecord ReaderPlatform(uint32_t family) {
    PlatformRecord platform{};
    platform.words[0] = 13;
    platform.words[2] = platform.words[3] = family;
    return platform;
}

// The highest general register any instruction of the code names, plus one.
uint32_t GeneralRegisterEnd(uint32_t family, std::vector<uint8_t> code) {
    const PlatformRecord platform = ReaderPlatform(family);
    NativeInstructionReader* r = nullptr;
    CreateInstructionReader(&r, platform);
    code.resize(code.size() + 16);
    uint32_t end = 0;
    for (uint32_t at = 0; at + 16 < code.size();) {
        uint8_t full[16];
        const bool compacted = IsCompactedInstruction(code.data() + at);
        if (compacted)
            ExpandCompactedInstruction(code.data() + at, full, platform);
        else
            memcpy(full, code.data() + at, 16);
        r->instruction = full;
        r->DecodeOpcode();
        if (r->GetDestinationRegisterFile() == kFileGeneral)
            end = std::max(end, r->GetDestinationRegister() + 1);
        for (uint32_t s = 0; s < 2; ++s)
            if (r->GetSourceRegisterFile(s) == kFileGeneral)
                end = std::max(end, r->GetSourceRegister(s) + 1);
        at += compacted ? 8 : 16;
    }
    ReleaseInstructionReaderRef(&r);
    return end;
}

TEST(EndToEnd, TheDeviceInstallsTheBuiltPasses) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        TestDevice device(family);
        EXPECT_EQ(device.InstalledPasses(), &BuiltPassTable()) << family;
    }
}

TEST(EndToEnd, RealCompilesAllocateWithinTheBudget) {
    struct Case {
        uint32_t family;
        CompileDriver* (*compile)(TestDevice&, uint32_t*);
        void (*release)(CompileDriver**);
    };
    const Case cases[] = {{9, driver_test::CompileVertexMove, ReleaseVertexCompileDriver},
                          {10, driver_test::CompileVertexMove, ReleaseVertexCompileDriver},
                          {9, driver_test::CompileEmptyCompute, ReleaseComputeCompileDriver},
                          {11, driver_test::CompileEmptyCompute, ReleaseComputeCompileDriver}};
    for (const Case& c : cases) {
        TestDevice device(c.family);
        uint32_t status = 0;
        CompileDriver* driver = c.compile(device, &status);
        ASSERT_EQ(status, kStatusOk) << c.family;
        const uint32_t budget = device.Limits()[kLimitRegisterBudget];
        EXPECT_LE(driver->allocatedRegisterCount, budget) << c.family;
        EXPECT_LE(GeneralRegisterEnd(c.family, Flat(driver->GetCodeBuffer())), budget) << c.family;
        c.release(&driver);
    }
}

}  // namespace
