// The message shape of a kind-24 opcode of the family-9 class (442-512):
// which message it sends, its atomic operation, its coordinate or address
// count and whether it may carry a dynamic resource index.
#pragma once

#include <cstdint>

enum class Kind24Message : uint8_t {
    kNone,
    kUntypedRead,
    kTypedRead,
    kUntypedAtomic,
    kTypedAtomic,
};

struct Kind24Shape {
    Kind24Message message = Kind24Message::kNone;
    uint32_t operation = 0;
    // Addresses (untyped) or coordinates (typed).
    uint32_t addresses = 0;
    bool indexAllowed = false;
    bool extendedDescriptor = false;
    bool signedOperation = false;
};

inline Kind24Shape Kind24ShapeOf(uint32_t opcode) {
    Kind24Shape s;
    auto make = [&](Kind24Message m, uint32_t op, uint32_t n, bool index) {
        s.message = m;
        s.operation = op;
        s.addresses = n;
        s.indexAllowed = index;
        return s;
    };
    switch (opcode) {
        case 442:
        case 443:
            return make(Kind24Message::kUntypedRead, 0, 1, true);
        case 444:
            make(Kind24Message::kUntypedRead, 0, 1, false);
            s.extendedDescriptor = true;
            return s;
        case 445:
            return make(Kind24Message::kUntypedRead, 0, 2, true);
        case 446:
            return make(Kind24Message::kUntypedRead, 0, 2, false);
        case 447:
        case 448:
        case 449:
            return make(Kind24Message::kTypedRead, 0, opcode - 446, true);
        case 450:
            return make(Kind24Message::kUntypedAtomic, 5, 1, false);
        case 451:
        case 458:
            return make(Kind24Message::kUntypedAtomic, 15, 1, false);
        default:
            break;
    }
    // Six opcodes per operation from 452: one address, two addresses, one
    // address, then typed with 1-3 coordinates (452-457 add, 458 above).
    static const uint8_t kOperations[10] = {7, 10, 11, 12, 13, 4, 1, 2, 3, 14};
    if (opcode < 452 || opcode > 512) return s;
    const uint32_t group = opcode < 459 ? 0 : 1 + (opcode - 459) / 6;
    const uint32_t base = group == 0 ? 452 : 459 + 6 * (group - 1);
    const uint32_t k = opcode - base;
    const uint32_t op = kOperations[group];
    if (k == 0 || k == 2)
        make(Kind24Message::kUntypedAtomic, op, 1, false);
    else if (k == 1)
        make(Kind24Message::kUntypedAtomic, op, 2, false);
    else
        make(Kind24Message::kTypedAtomic, op, k - 2, true);
    s.signedOperation = op == 10 || op == 11;
    return s;
}
