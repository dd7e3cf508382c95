#include "compiler/backend/capability_flags.h"

#include <cstddef>

#include "compiler/ilopt/backend_context.h"

namespace {

enum class CapabilityCondition : uint8_t {
    kAlways,
    kRevision0To2Or16To27AndNotByte0Bit4,
    kByte0Bit4,
    kByte0Bit4AndByte1Bit3,
    kByte0Bit6AndRevision0Or16To27,
    kByte0Bit7OrByte1Bit0OrRevisionAtLeast7,
    kNotByte0Bit4,
    kRevision0Or16To27,
    kRevision2Or16To27,
    kRevisionAtLeast1,
    kRevisionAtLeast2,
    kRevisionAtLeast3,
    kRevisionAtLeast5,
    kRevision0To1Or16To27,
    kRevision0To2,
    kRevision0To2Or16To27,
    kRevision0To3Or16To27,
    kRevision0To4Or16To27,
    kRevision0To5Or16To27,
    kRevision0To6Or16To27,
    kRevision0To7Or16To27,
    kSecondDeviceAtLeast2,
};

struct CapabilityRule {
    CapabilityCondition condition;
    uint8_t byte;
    uint8_t mask;
};

#include "compiler/backend/capability_flags_table.inc"

struct DeviceFacts {
    uint32_t revision;  // low five bits only
    uint16_t secondDevice;
    uint8_t byte0;
    uint8_t byte1;
};

// Revisions 0-k or 16-27.
bool LowOrMiddle(uint32_t revision, uint32_t k) {
    return revision <= k || (revision >= 16 && revision <= 27);
}

bool Holds(CapabilityCondition c, const DeviceFacts& d) {
    const uint32_t r = d.revision;
    const bool b0Bit4 = (d.byte0 & 0x10) != 0;
    switch (c) {
        case CapabilityCondition::kAlways:
            return true;
        case CapabilityCondition::kRevision0To2Or16To27AndNotByte0Bit4:
            return LowOrMiddle(r, 2) && !b0Bit4;
        case CapabilityCondition::kByte0Bit4:
            return b0Bit4;
        case CapabilityCondition::kByte0Bit4AndByte1Bit3:
            return b0Bit4 && (d.byte1 & 0x08) != 0;
        case CapabilityCondition::kByte0Bit6AndRevision0Or16To27:
            return (d.byte0 & 0x40) != 0 && LowOrMiddle(r, 0);
        case CapabilityCondition::kByte0Bit7OrByte1Bit0OrRevisionAtLeast7:
            return (d.byte0 & 0x80) != 0 || (d.byte1 & 0x01) != 0 || r >= 7;
        case CapabilityCondition::kNotByte0Bit4:
            return !b0Bit4;
        case CapabilityCondition::kRevision0Or16To27:
            return LowOrMiddle(r, 0);
        case CapabilityCondition::kRevision2Or16To27:
            return r == 2 || (r >= 16 && r <= 27);
        case CapabilityCondition::kRevisionAtLeast1:
            return r >= 1;
        case CapabilityCondition::kRevisionAtLeast2:
            return r >= 2;
        case CapabilityCondition::kRevisionAtLeast3:
            return r >= 3;
        case CapabilityCondition::kRevisionAtLeast5:
            return r >= 5;
        case CapabilityCondition::kRevision0To1Or16To27:
            return LowOrMiddle(r, 1);
        case CapabilityCondition::kRevision0To2:
            return r <= 2;
        case CapabilityCondition::kRevision0To2Or16To27:
            return LowOrMiddle(r, 2);
        case CapabilityCondition::kRevision0To3Or16To27:
            return LowOrMiddle(r, 3);
        case CapabilityCondition::kRevision0To4Or16To27:
            return LowOrMiddle(r, 4);
        case CapabilityCondition::kRevision0To5Or16To27:
            return LowOrMiddle(r, 5);
        case CapabilityCondition::kRevision0To6Or16To27:
            return LowOrMiddle(r, 6);
        case CapabilityCondition::kRevision0To7Or16To27:
            return LowOrMiddle(r, 7);
        case CapabilityCondition::kSecondDeviceAtLeast2:
            return d.secondDevice >= 2;
    }
    return false;
}

template <size_t N>
void Apply(const CapabilityRule (&rules)[N], uint8_t* area, const BackendContext* context,
           uint16_t revision, uint16_t secondDevice) {
    const DeviceFacts facts{revision & 31u, secondDevice, context->options[0],
                            context->options[1]};
    for (const CapabilityRule& rule : rules)
        if (Holds(rule.condition, facts)) area[rule.byte] |= rule.mask;
}

}  // namespace

void SetCapabilitiesPlatform14A(uint8_t* area, const BackendContext* context, uint16_t revision,
                                uint16_t secondDeviceNumber) {
    Apply(kSetCapabilitiesPlatform14A, area, context, revision, secondDeviceNumber);
}

void SetCapabilitiesPlatform14B(uint8_t* area, const BackendContext* context, uint16_t revision,
                                uint16_t secondDeviceNumber) {
    Apply(kSetCapabilitiesPlatform14B, area, context, revision, secondDeviceNumber);
}

void SetCapabilitiesPlatform13A(uint8_t* area, const BackendContext* context, uint16_t revision,
                                uint16_t secondDeviceNumber) {
    Apply(kSetCapabilitiesPlatform13A, area, context, revision, secondDeviceNumber);
}

void SetCapabilitiesPlatform13B(uint8_t* area, const BackendContext* context, uint16_t revision,
                                uint16_t secondDeviceNumber) {
    Apply(kSetCapabilitiesPlatform13B, area, context, revision, secondDeviceNumber);
}
