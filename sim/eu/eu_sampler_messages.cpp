// Sampler messages (shared function 2): the descriptor and payload read
// into a SamplerMessage for the thread's sampler port, and its texels
// written into the response registers.
//
// Descriptor: bits 16:12 the message type, 18:17 the SIMD mode (0 SIMD4x2,
// 1 SIMD8, 2 SIMD16), 11:8 the sampler, 7:0 the binding-table index, bit 19
// the header. The payload holds the header register first when present,
// then the parameters: SIMD8 one register each, SIMD16 two, SIMD4x2 four
// to a register (parameter p in register p / 4, dword p % 4 for the vertex
// of channels 0-3 and dword 4 + p % 4 for that of channels 4-7). Header
// dword 2 bits 15:12 name the channels (red, green, blue, alpha) the
// response leaves out. The response holds each returned channel in turn,
// one register a channel at SIMD8, two at SIMD16; a SIMD4x2 response is
// one register, channel c of vertex v in dword 4 v + c. Descriptor bit 30
// asks for 16-bit results: each returned channel then takes one register
// at SIMD8 and SIMD16 alike, lane i in its word i (the words past the
// eighth of a SIMD8 response are left as they were).
#include <cstring>
#include <string>
#include <vector>

#include "sim/eu/eu_interpreter.h"

bool EuInterpreter::SendToSampler(uint32_t descriptor, uint32_t payload, uint32_t mlen,
                                  uint32_t rlen, uint32_t response) {
    if (sampler == nullptr) return Fail("sampler message without a sampler");
    // The message and its texels keep their storage for the next message.
    SamplerMessage& m = samplerMessage;
    m.enabled = 0;
    memset(m.header, 0, sizeof m.header);
    m.halfResults = ((descriptor >> 30) & 1u) != 0;
    m.type = (descriptor >> 12) & 31;
    m.simdMode = (descriptor >> 17) & 3;
    m.sampler = (descriptor >> 8) & 15;
    m.binding = descriptor & 0xff;
    m.hasHeader = ((descriptor >> 19) & 1u) != 0;
    const uint32_t h = m.hasHeader ? 1 : 0;
    if (mlen < h) return Fail("sampler message without its header");
    if (m.hasHeader) memcpy(m.header, s.grf + payload * kRegisterBytes, sizeof m.header);
    const uint32_t data = mlen - h;
    const uint32_t enabled = PredicateMask(ExecutionMask());
    if (!error.empty()) return false;
    const uint32_t omitted = m.hasHeader ? (m.header[2] >> 12) & 15u : 0;
    uint32_t returned = 0;
    for (uint32_t c = 0; c < 4; ++c) returned += ((omitted >> c) & 1u) == 0 ? 1 : 0;
    const uint8_t* in = s.grf + (payload + h) * kRegisterBytes;
    if (m.simdMode == 0) {
        if (m.halfResults) return Fail("SIMD4x2 sampler message with 16-bit results");
        m.lanes = 2;
        for (uint32_t v = 0; v < 2; ++v)
            if (((enabled >> (firstChannel + 4 * v)) & 15u) != 0) m.enabled |= 1u << v;
        m.parameters.resize(4 * data);
        for (std::vector<uint32_t>& lanes : m.parameters) lanes.assign(2, 0);
        for (uint32_t p = 0; p < 4 * data; ++p)
            for (uint32_t v = 0; v < 2; ++v)
                memcpy(&m.parameters[p][v], in + (p / 4) * kRegisterBytes + 4 * (4 * v + p % 4), 4);
        if (rlen < 1) return Fail("SIMD4x2 sampler message without a response");
    } else if (m.simdMode == 1 || m.simdMode == 2) {
        m.lanes = m.simdMode == 1 ? 8 : 16;
        const uint32_t perParameter = m.lanes / 8;
        if (data % perParameter != 0)
            return Fail("SIMD16 sampler payload of " + std::to_string(mlen) + " registers");
        m.enabled = (enabled >> (m.lanes == 8 ? firstChannel : 0)) & ((1u << m.lanes) - 1u);
        m.parameters.resize(data / perParameter);
        // Each parameter's lanes are all copied from its registers below.
        for (std::vector<uint32_t>& lanes : m.parameters) lanes.resize(m.lanes);
        for (uint32_t p = 0; p < data / perParameter; ++p)
            memcpy(m.parameters[p].data(), in + p * perParameter * kRegisterBytes, 4 * m.lanes);
        if (rlen < returned * (m.halfResults ? 1 : perParameter))
            return Fail("sampler response of " + std::to_string(rlen) + " registers for " +
                        std::to_string(returned) + " channels");
    } else {
        return Fail("sampler message of SIMD mode 3");
    }
    std::vector<std::array<uint32_t, 4>>& texels = samplerTexels;
    texels.assign(m.lanes, std::array<uint32_t, 4>{});
    const std::string answer = sampler->Sample(m, &texels);
    if (!answer.empty()) return Fail(answer);
    uint8_t* out = s.grf + response * kRegisterBytes;
    // The enabled lanes alone (m.enabled has no bit past m.lanes).
    const uint32_t perChannel = m.lanes / 8;
    for (uint32_t left = m.enabled; left != 0; left &= left - 1) {
        const uint32_t lane = static_cast<uint32_t>(__builtin_ctz(left));
        const std::array<uint32_t, 4>& texel = texels[lane];
        if (m.simdMode == 0) {
            for (uint32_t c = 0; c < 4; ++c)
                if (((omitted >> c) & 1u) == 0) memcpy(out + 4 * (4 * lane + c), &texel[c], 4);
            continue;
        }
        uint32_t k = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            if ((omitted >> c) & 1u) continue;
            if (m.halfResults) {
                const uint16_t word = static_cast<uint16_t>(texel[c]);
                memcpy(out + k * kRegisterBytes + 2 * lane, &word, 2);
            } else {
                memcpy(out + (k * perChannel + lane / 8) * kRegisterBytes + 4 * (lane % 8),
                       &texel[c], 4);
            }
            ++k;
        }
    }
    return true;
}
