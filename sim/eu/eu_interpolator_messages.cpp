// Pixel-interpolator messages (shared function 11): the descriptor and, for
// offsets per lane, the payload read into an InterpolatorMessage for the
// thread's interpolator port, and the weights it answers written into the
// response in the payload's barycentric layout: u of the lanes (one
// register at SIMD8, two at SIMD16), then v.
//
// Descriptor: bits 28:25 the message length, 24:20 the response length,
// bit 16 SIMD16, bit 14 linear weights, bits 13:12 the type, bit 11 the
// thread's 16-channel half. Type 0 holds its x and y offsets in bits 3:0
// and 7:4 (4-bit two's complement, 1/16 pixel); type 1 the sample in bits
// 7:4. The payload of types 0-2 is one register that is not read; type 3's
// holds the lanes' x offsets (signed dwords, one register at SIMD8, two at
// SIMD16) then their y offsets. Any other bit set stops the thread.
#include <algorithm>
#include <cstring>
#include <string>

#include "sim/eu/eu_interpreter.h"

namespace {

int32_t SignedNibble(uint32_t bits) {
    const int32_t n = static_cast<int32_t>(bits & 15u);
    return n >= 8 ? n - 16 : n;
}

}  // namespace

bool EuInterpreter::SendToInterpolator(uint32_t descriptor, uint32_t payload, uint32_t mlen,
                                       uint32_t rlen, uint32_t response) {
    if (interpolator == nullptr) return Fail("pixel-interpolator message outside a fragment");
    InterpolatorMessage m;
    m.type = (descriptor >> 12) & 3;
    m.linear = ((descriptor >> 14) & 1u) != 0;
    m.lanes = ((descriptor >> 16) & 1u) != 0 ? 16 : 8;
    const uint32_t half = (descriptor >> 11) & 1u;
    const uint32_t known = 0x1FF17800u | (m.type == 2 || m.type == 3 ? 0u : 0xFFu);
    const uint32_t r = m.lanes / 8;
    const uint32_t expectedLength = m.type == 3 ? 2 * r : 1;
    if ((descriptor & ~known) != 0 || (m.type == 1 && (descriptor & 15u) != 0) ||
        mlen != expectedLength || rlen != 2 * r || m.lanes != width) {
        return Fail("unsupported pixel-interpolator message descriptor " + Hex(descriptor) +
                    " at SIMD" + std::to_string(width));
    }
    m.firstChannel = 16 * half + firstChannel % 16;
    if (m.firstChannel + m.lanes > 32) return Fail("pixel-interpolator lanes past the thread");
    m.sample = (descriptor >> 4) & 15u;
    const uint32_t enabled = PredicateMask(ExecutionMask());
    if (!error.empty()) return false;
    // The send's own channels enable the lanes; the half names their pixels.
    m.enabled = (enabled >> firstChannel) & ((1u << m.lanes) - 1u);
    if (m.type == 0) {
        for (uint32_t i = 0; i < m.lanes; ++i) {
            m.offset[0][i] = SignedNibble(descriptor);
            m.offset[1][i] = SignedNibble(descriptor >> 4);
        }
    } else if (m.type == 3) {
        // Offsets past the supported range are clamped to it.
        for (uint32_t axis = 0; axis < 2; ++axis) {
            for (uint32_t i = 0; i < m.lanes; ++i) {
                int32_t value = 0;
                memcpy(&value, s.grf + (payload + axis * r) * kRegisterBytes + 4 * i, 4);
                m.offset[axis][i] = std::clamp(value, -8, 7);
            }
        }
    }
    float u[16] = {}, v[16] = {};
    const std::string answer = interpolator->Interpolate(m, u, v);
    if (!answer.empty()) return Fail(answer);
    for (uint32_t i = 0; i < m.lanes; ++i) {
        if (((m.enabled >> i) & 1u) == 0) continue;
        memcpy(s.grf + response * kRegisterBytes + 4 * i, &u[i], 4);
        memcpy(s.grf + (response + r) * kRegisterBytes + 4 * i, &v[i], 4);
    }
    return true;
}
