#include "compiler/ilopt/capability_fillers.h"

#include <iterator>

#include "compiler/ilopt/backend_context.h"

namespace {

enum class Filler : uint8_t { k15A, k15B, k16, k17, k18A, k20 };
enum RuleKind : uint8_t { kAlways, kAtLeast, kMask };

// A rule sets bits of one byte: always, when the revision mod 32 is at least
// the condition, or when bit (revision mod 32) of the condition mask is set.
struct Rule {
    Filler filler;
    RuleKind kind;
    uint32_t condition;
    uint8_t byte;
    uint8_t bits;
};

constexpr Rule kRules[] = {
#define CAPABILITY_RULE(filler, kind, condition, byte, bits) \
    {Filler::k##filler, kind, condition, byte, bits},
#include "compiler/ilopt/capability_rules.inc"
#undef CAPABILITY_RULE
};

bool Holds(const Rule& rule, uint32_t r) {
    switch (rule.kind) {
        case kAlways:
            return true;
        case kAtLeast:
            return r >= rule.condition;
        case kMask:
            return ((rule.condition >> r) & 1) != 0;
    }
    return false;
}

void Apply(Filler filler, uint8_t* area, uint16_t revision) {
    const uint32_t r = revision % 32u;
    for (const Rule& rule : kRules)
        if (rule.filler == filler && Holds(rule, r)) area[rule.byte] |= rule.bits;
}

bool RevisionInMask(uint16_t revision, uint32_t mask) {
    return ((mask >> (revision % 32u)) & 1) != 0;
}

}  // namespace

uint32_t CapabilityRuleCount() {
    return static_cast<uint32_t>(std::size(kRules));
}

void SetCapabilities15A(uint8_t* area, const BackendContext*, uint16_t revision, uint16_t,
                        uint32_t) {
    Apply(Filler::k15A, area, revision);
}

void SetCapabilities15B(uint8_t* area, const BackendContext*, uint16_t revision, uint16_t,
                        uint32_t) {
    Apply(Filler::k15B, area, revision);
}

void SetCapabilities16(uint8_t* area, const BackendContext* context, uint16_t revision, uint16_t,
                       uint32_t featureWord) {
    Apply(Filler::k16, area, revision);
    if (context != nullptr && (context->options[0] & 0x80) != 0 &&
        RevisionInMask(revision, 0x0FFF0003))
        area[71] |= 0x10;
    if ((featureWord >> 1) & 1) area[127] |= 0x04;
}

void SetCapabilities17(uint8_t* area, const BackendContext*, uint16_t revision, uint16_t,
                       uint32_t) {
    Apply(Filler::k17, area, revision);
}

void SetCapabilities18A(uint8_t* area, const BackendContext*, uint16_t revision, uint16_t,
                        uint32_t) {
    Apply(Filler::k18A, area, revision);
}

// The B device sets the same bits as the A device.
void SetCapabilities18B(uint8_t* area, const BackendContext*, uint16_t revision, uint16_t,
                        uint32_t) {
    Apply(Filler::k18A, area, revision);
}

void SetCapabilities20(uint8_t* area, const BackendContext*, uint16_t revision, uint16_t,
                       uint32_t featureWord) {
    Apply(Filler::k20, area, revision);
    if ((featureWord & 0xFF) != 0) area[63] |= 0x08;
}
