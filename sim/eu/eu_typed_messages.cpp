// Typed surface messages of the data port: reads, writes and atomic
// operations on the texels of image surfaces, eight channels a message.
//
// Payload: the header, whose dword 7 enables channels (bits 0-7, or 8-15
// when the control selects the upper slot group), then one register per
// coordinate, then the data: a write's components in order (those the
// control's low four bits do not disable), an atomic's operands. A read
// returns one register per enabled component, an atomic that returns its
// value one register. The coordinate count is what the message length
// leaves after the header and the data.
//
// Control: reads and writes disable components in bits 0-3 and select the
// upper slot group in bit 5 (bit 4 is the SIMD8 mode of families 10 and
// later); atomics hold the operation in bits 0-3, the upper slot group in
// bit 4 and the returned value in bit 5.
#include <bit>
#include <cstring>
#include <string>

#include "sim/eu/eu_interpreter.h"

namespace {

enum TypedType : uint32_t { kTypedRead = 5, kTypedAtomic = 6, kTypedWrite = 13 };

constexpr uint32_t kRenderCacheTarget = 5, kSecondDataCacheTarget = 12;

uint32_t TypedMessageType(int32_t family, uint32_t descriptor) {
    return family >= 11 ? (descriptor >> 14) & 31 : (descriptor >> 14) & 15;
}

}  // namespace

bool IsTypedSurfaceMessage(int32_t family, uint32_t target, uint32_t descriptor) {
    if (family < 9 || family > 12) return false;
    if (target != (family == 9 ? kRenderCacheTarget : kSecondDataCacheTarget)) return false;
    const uint32_t type = TypedMessageType(family, descriptor);
    return type == kTypedRead || type == kTypedWrite || type == kTypedAtomic;
}

bool EuInterpreter::TypedSurfaceMessage(uint32_t descriptor, uint32_t payload, uint32_t mlen,
                                        uint32_t rlen, uint32_t response) {
    const uint32_t type = TypedMessageType(family, descriptor);
    const char* what = type == kTypedRead    ? "typed read"
                       : type == kTypedWrite ? "typed write"
                                             : "typed atomic";
    if (typedSurfaces == nullptr) return Fail(std::string(what) + " with no typed surfaces");
    if (((descriptor >> 19) & 1u) == 0) return Fail(std::string(what) + " without its header");
    const uint32_t control = (descriptor >> 8) & 0x3f;
    const bool atomic = type == kTypedAtomic;
    const uint32_t operation = control & 15;
    const bool upper = (control & (atomic ? 0x10u : 0x20u)) != 0;
    const bool returns = atomic && (control & 0x20) != 0;
    uint32_t stored = 0, returned = 0;
    if (atomic && !ApplyAtomic(operation, 0, 0, 0, &stored, &returned))
        return Fail("typed atomic operation " + std::to_string(operation));
    const uint32_t components = atomic ? 0 : 4 - std::popcount(control & 15u);
    const uint32_t data = type == kTypedWrite ? components
                          : atomic            ? AtomicOperandCount(operation)
                                              : 0;
    if (mlen < 2 + data || mlen > 4 + data)
        return Fail(std::string(what) + " payload of " + std::to_string(mlen) + " registers");
    const uint32_t coordinates = mlen - 1 - data;
    const uint32_t expected = type == kTypedRead ? components : returns ? 1 : 0;
    if (rlen != expected)
        return Fail(std::string(what) + " response of " + std::to_string(rlen) + " registers");

    uint32_t header = 0;
    memcpy(&header, s.grf + payload * kRegisterBytes + 28, 4);
    const uint32_t enabled =
        ((header >> (upper ? 8 : 0)) & 0xff) & (ExecutionMask() >> firstChannel);
    const auto lane = [&](uint32_t reg, uint32_t i) {
        uint32_t v = 0;
        memcpy(&v, s.grf + reg * kRegisterBytes + 4 * i, 4);
        return v;
    };
    const uint32_t binding = descriptor & 0xff;
    const uint32_t first = payload + 1 + coordinates;
    // Channels in order, each seeing what its predecessors left.
    for (uint32_t i = 0; i < 8; ++i) {
        if (((enabled >> i) & 1u) == 0) continue;
        uint32_t at[3] = {};
        for (uint32_t k = 0; k < coordinates; ++k) at[k] = lane(payload + 1 + k, i);
        std::string fault;
        if (type == kTypedRead) {
            uint32_t texel[4] = {};
            fault = typedSurfaces->Load(binding, at, texel);
            uint32_t out = response;
            for (uint32_t c = 0; c < 4 && fault.empty(); ++c) {
                if ((control >> c) & 1u) continue;
                memcpy(s.grf + out++ * kRegisterBytes + 4 * i, &texel[c], 4);
            }
        } else if (type == kTypedWrite) {
            uint32_t texel[4] = {};
            uint32_t in = first;
            for (uint32_t c = 0; c < 4; ++c) {
                if (((control >> c) & 1u) == 0) texel[c] = lane(in++, i);
            }
            fault = typedSurfaces->Store(binding, at, ~control & 15u, texel);
        } else {
            const uint32_t a = data >= 1 ? lane(first, i) : 0;
            const uint32_t b = data == 2 ? lane(first + 1, i) : 0;
            fault = typedSurfaces->Atomic(binding, at, operation, a, b, &returned);
            if (fault.empty() && returns)
                memcpy(s.grf + response * kRegisterBytes + 4 * i, &returned, 4);
        }
        if (!fault.empty()) return Fail(std::string(what) + ": " + fault);
    }
    return true;
}
