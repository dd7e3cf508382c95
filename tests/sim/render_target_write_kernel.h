// A one-instruction fragment kernel for the simulated GPU's checks: a
// single-source render-target write of binding-table entry 0 whose colour
// is the four (SIMD8) or eight (SIMD16) registers from r2, ending the
// thread. Channel k's red is r2's element k, green r3's, and so on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compiler/native/native_instruction_writer.h"
#include "compiler/native/send_descriptor_builder.h"
#include "tests/compiler/backend/eu_kernel_run.h"

inline std::vector<uint8_t> RenderTargetWriteKernel(uint32_t family, uint32_t width) {
    SendDescriptorBuilder* b = nullptr;
    EXPECT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
    const uint32_t control = (width == 8 ? 4u : 0u) | 16u;  // single source, last target
    const uint32_t descriptor =
        b->BuildRenderTargetWriteDescriptor(4 * width / 8, 0, 1, control, 0) | 1u << 31;
    ReleaseSendDescriptorBuilderRef(&b);
    NativeInstructionWriter* w = nullptr;
    EXPECT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
    w->ResetToSend();
    w->SetOpcode(kOpSendConditional);
    w->SetExecutionSize(width == 8 ? 3 : 4);
    w->SetConditionOrFunction(5);  // render cache
    w->SetDestinationRegister(kFileArchitecture, 0, 0, kTypeUW);
    w->SetSourceRegister(0, kFileGeneral, 2, 0, kTypeUW);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
    std::vector<uint8_t> code(w->instruction, w->instruction + 16);
    ReleaseInstructionWriterRef(&w);
    return code;
}
