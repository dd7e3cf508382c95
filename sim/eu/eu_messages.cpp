// Message execution of the EU interpreter: render-target writes.
#include <cstring>
#include <string>

#include "sim/eu/eu_interpreter.h"

namespace {

// The message type of a render-target write and its subtypes (descriptor
// bits 10:8) that carry one colour per channel.
constexpr uint32_t kRenderTargetWriteType = 12;
constexpr uint32_t kSubtypeSimd16SingleSource = 0;
constexpr uint32_t kSubtypeSimd8SingleSource = 4;

}  // namespace

bool EuInterpreter::WriteRenderTarget(uint32_t descriptor, uint32_t payload, uint32_t mlen) {
    if (((descriptor >> 14) & 15) != kRenderTargetWriteType)
        return Fail("unsupported render-cache message type " +
                    std::to_string((descriptor >> 14) & 15));
    const uint32_t subtype = (descriptor >> 8) & 7;
    if (subtype != kSubtypeSimd8SingleSource && subtype != kSubtypeSimd16SingleSource)
        return Fail("render-target write subtype " + std::to_string(subtype) + " is not modelled");
    if (((descriptor >> 20) & 31) != 0) return Fail("render-target write with a response");
    const uint32_t channels = subtype == kSubtypeSimd8SingleSource ? 8 : 16;
    const uint32_t header = (descriptor >> 19) & 1u ? 2 : 0;
    // Colour alone: four components of channels / 8 registers each. A
    // payload with depth, coverage or source-0 alpha is longer and refused.
    const uint32_t perComponent = channels / 8;
    if (mlen != header + 4 * perComponent)
        return Fail("render-target payload of " + std::to_string(mlen) +
                    " registers is not colour alone");
    RenderTargetWrite write;
    write.binding = descriptor & 0xff;
    write.firstChannel = channels == 8 ? firstChannel : 0;
    write.channels = channels;
    write.last = ((descriptor >> 12) & 1u) != 0;
    write.enabled = (ExecutionMask() >> write.firstChannel) & ((1u << channels) - 1u);
    const uint8_t* data = s.grf + (payload + header) * kRegisterBytes;
    for (uint32_t c = 0; c < 4; ++c) {
        write.colour[c].resize(channels);
        memcpy(write.colour[c].data(), data + c * perComponent * kRegisterBytes, 4 * channels);
    }
    renderTargetWrites.push_back(std::move(write));
    return true;
}
