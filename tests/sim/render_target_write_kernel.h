// A fragment kernel of render-target writes for the simulated GPU's checks:
// single-source writes of binding-table entry 0, the last one ending the
// thread. At SIMD8 and SIMD16 one write whose colour is the four (SIMD8) or
// eight (SIMD16) registers from `first`: channel k's red is element k of
// the first register, green the next one's, and so on. At SIMD32 one
// 16-channel write per half: channels 0-15 from `first`, then channels
// 16-31 (the send's second half) from `second`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compiler/native/native_instruction_writer.h"
#include "compiler/native/send_descriptor_builder.h"
#include "tests/compiler/backend/eu_kernel_run.h"

inline std::vector<uint8_t> RenderTargetWriteKernel(uint32_t family, uint32_t width,
                                                    uint32_t first = 2, uint32_t second = 0) {
    SendDescriptorBuilder* b = nullptr;
    EXPECT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
    NativeInstructionWriter* w = nullptr;
    EXPECT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
    std::vector<uint8_t> code;
    const uint32_t sends = width == 32 ? 2 : 1;
    for (uint32_t half = 0; half < sends; ++half) {
        const bool last = half + 1 == sends;
        const uint32_t channels = width == 32 ? 16 : width;
        // Subtype 4 a SIMD8 single source, 0 a SIMD16 one; 16 the last target.
        const uint32_t control = (channels == 8 ? 4u : 0u) | (last ? 16u : 0u);
        const uint32_t descriptor =
            b->BuildRenderTargetWriteDescriptor(4 * channels / 8, 0, last, control, 0) |
            (last ? 1u << 31 : 0u);
        w->ResetToSend();
        w->SetOpcode(kOpSendConditional);
        w->SetExecutionSize(channels == 8 ? 3 : 4);
        w->SetChannelQuarter(2 * half);  // the second half: channels 16-31
        w->SetConditionOrFunction(5);    // render cache
        w->SetDestinationRegister(kFileArchitecture, 0, 0, kTypeUW);
        w->SetSourceRegister(0, kFileGeneral, half == 0 ? first : second, 0, kTypeUW);
        w->SetSourceImmediate(1, descriptor, kTypeUD);
        code.insert(code.end(), w->instruction, w->instruction + 16);
    }
    ReleaseSendDescriptorBuilderRef(&b);
    ReleaseInstructionWriterRef(&w);
    return code;
}
