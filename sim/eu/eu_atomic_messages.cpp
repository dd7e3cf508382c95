// Atomic operations of the data port: the untyped atomics on buffer
// surfaces, addressed in bytes.
#include <cstring>
#include <string>
#include <vector>

#include "sim/eu/eu_interpreter.h"

namespace {

// The operation codes; 5 (increment) and 15 (pre-decrement) take no
// operand, 14 (compare-exchange) takes the compare value and the new one.
enum AtomicOperation : uint32_t {
    kAnd = 1,
    kOr = 2,
    kXor = 3,
    kExchange = 4,
    kIncrement = 5,
    kAdd = 7,
    kSubtract = 8,
    kSignedMax = 10,
    kSignedMin = 11,
    kUnsignedMax = 12,
    kUnsignedMin = 13,
    kCompareExchange = 14,
    kPreDecrement = 15,
};

}  // namespace

uint32_t AtomicOperandCount(uint32_t operation) {
    if (operation == kIncrement || operation == kPreDecrement) return 0;
    return operation == kCompareExchange ? 2 : 1;
}

bool ApplyAtomic(uint32_t operation, uint32_t old, uint32_t a, uint32_t b, uint32_t* stored,
                 uint32_t* returned) {
    const int32_t sOld = static_cast<int32_t>(old), sA = static_cast<int32_t>(a);
    uint32_t v = 0;
    switch (operation) {
        case kAnd:
            v = old & a;
            break;
        case kOr:
            v = old | a;
            break;
        case kXor:
            v = old ^ a;
            break;
        case kExchange:
            v = a;
            break;
        case kIncrement:
            v = old + 1;
            break;
        case kAdd:
            v = old + a;
            break;
        case kSubtract:
            v = old - a;
            break;
        case kSignedMax:
            v = static_cast<uint32_t>(sOld > sA ? sOld : sA);
            break;
        case kSignedMin:
            v = static_cast<uint32_t>(sOld < sA ? sOld : sA);
            break;
        case kUnsignedMax:
            v = old > a ? old : a;
            break;
        case kUnsignedMin:
            v = old < a ? old : a;
            break;
        case kCompareExchange:
            v = old == a ? b : old;
            break;
        case kPreDecrement:
            v = old - 1;
            break;
        default:
            return false;
    }
    *stored = v;
    *returned = operation == kPreDecrement ? v : old;
    return true;
}

bool IsUntypedAtomic(int32_t family, uint32_t target, uint32_t descriptor) {
    // Family 9 sends it to the data cache as type 6; the later families to
    // the second data cache as type 2, whose field grows to bits 18:14 from
    // family 11 on.
    if (family == 9) return target == 10 && ((descriptor >> 14) & 31) == 6;
    if (family < 10 || family > 12 || target != 12) return false;
    return ((descriptor >> 14) & (family == 10 ? 15 : 31)) == 2;
}

bool EuInterpreter::UntypedAtomic(uint32_t descriptor, uint32_t payload, uint32_t mlen,
                                  uint32_t rlen, uint32_t response) {
    const uint32_t control = (descriptor >> 8) & 0x3f;
    const uint32_t operation = control & 15;
    const uint32_t lanes = (control & 0x10) != 0 ? 8 : 16, blocks = lanes / 8;
    const bool returns = (control & 0x20) != 0;
    const uint32_t header = (descriptor >> 19) & 1u;
    uint32_t stored = 0, returned = 0;
    if (!ApplyAtomic(operation, 0, 0, 0, &stored, &returned))
        return Fail("untyped atomic operation " + std::to_string(operation));
    const uint32_t operands = AtomicOperandCount(operation);
    if (mlen != header + blocks * (1 + operands))
        return Fail("untyped atomic payload of " + std::to_string(mlen) + " registers");
    if (rlen != (returns ? blocks : 0))
        return Fail("untyped atomic response of " + std::to_string(rlen) + " registers");
    std::vector<uint8_t>& surface = (*surfaces)[descriptor & 0xff];
    const uint32_t enabled = WritingChannels(payload, header);
    const uint32_t address = payload + header;
    // Channels apply in order, each seeing the word its predecessors left.
    for (uint32_t i = 0; i < lanes; ++i) {
        if (((enabled >> i) & 1u) == 0) continue;
        const uint32_t lane = (i / 8) * kRegisterBytes + 4 * (i % 8);
        uint32_t at = 0, a = 0, b = 0, old = 0;
        memcpy(&at, s.grf + address * kRegisterBytes + lane, 4);
        if (operands >= 1) memcpy(&a, s.grf + (address + blocks) * kRegisterBytes + lane, 4);
        if (operands == 2) memcpy(&b, s.grf + (address + 2 * blocks) * kRegisterBytes + lane, 4);
        const uint64_t byte = at;
        if (byte + 4 > surface.size()) surface.resize(byte + 4);
        memcpy(&old, surface.data() + byte, 4);
        ApplyAtomic(operation, old, a, b, &stored, &returned);
        memcpy(surface.data() + byte, &stored, 4);
        if (returns) memcpy(s.grf + response * kRegisterBytes + lane, &returned, 4);
    }
    return true;
}
