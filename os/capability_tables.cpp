#include "os/capability_tables.h"

#include <cstdarg>
#include <cstdio>
#include <span>

#include "os/hardware_identification.h"

namespace {

struct CapabilityBit {
    uint8_t byte;
    uint8_t bit;
};

enum FamilyMask : uint32_t {
    kFamily13 = 1u << 13,
    kFamily14 = 1u << 14,
    kFamily15 = 1u << 15,
    kFamily16 = 1u << 16,
    kFamily17 = 1u << 17,
    kFamily18 = 1u << 18,
};

struct VariantBit {
    uint32_t variantCode;
    uint32_t families;
    CapabilityBit bit;
};

// How a revision rule compares m = 1 << (revision mod 32) with its value.
enum class RevisionTest : uint8_t {
    kMask,     // m & value != 0
    kBelow,    // m < value
    kAtLeast,  // m >= value
    kAbove,    // m > value
};

struct RevisionRule {
    CapabilityBit bit;
    RevisionTest test;
    uint32_t value;
};

struct FeatureDependentBit {
    CapabilityBit feature;
    CapabilityBit workaround;
};

#include "os/capability_tables_data.inc"

template <typename Table>
void SetBits(Table* table, std::span<const CapabilityBit> bits) {
    for (const CapabilityBit& b : bits) table->Set(b.byte, b.bit);
}

bool RevisionMatches(const RevisionRule& rule, uint32_t m) {
    switch (rule.test) {
        case RevisionTest::kMask:
            return (m & rule.value) != 0;
        case RevisionTest::kBelow:
            return m < rule.value;
        case RevisionTest::kAtLeast:
            return m >= rule.value;
        case RevisionTest::kAbove:
            return m > rule.value;
    }
    return false;
}

void ApplyRevisionRules(WorkaroundTable* workarounds, std::span<const RevisionRule> rules,
                        uint32_t revision) {
    const uint32_t m = RevisionBit(revision);
    for (const RevisionRule& rule : rules) {
        if (RevisionMatches(rule, m)) workarounds->Set(rule.bit.byte, rule.bit.bit);
    }
}

void ApplyDependentBits(WorkaroundTable* workarounds, const FeatureTable* features,
                        std::span<const FeatureDependentBit> rules) {
    if (!features) return;
    for (const FeatureDependentBit& rule : rules) {
        if (features->Test(rule.feature.byte, rule.feature.bit)) {
            workarounds->Set(rule.workaround.byte, rule.workaround.bit);
        }
    }
}

void ApplyVariantBits(FeatureTable* features, int productFamily, uint32_t variantCode) {
    const uint32_t family = 1u << productFamily;
    for (const VariantBit& v : kVariantBits) {
        if (v.variantCode == variantCode && (v.families & family)) {
            features->Set(v.bit.byte, v.bit.bit);
        }
    }
}

// Family 13: the core class picks one bit of byte 2 and, with the variant
// code, one bit of byte 4.
void ApplyCoreClass13(FeatureTable* features, const DeviceIdentity& identity) {
    const uint32_t coreClass = identity.coreClass;
    const uint32_t variant = identity.variantCode;
    if (coreClass == 2) features->Set(2, 2);
    if (coreClass == 4) features->Set(2, 1);
    if (variant == 1 && coreClass == 2) features->Set(4, 3);
    if (variant == 1 && coreClass == 4) features->Set(4, 1);
    if (variant == 3 && coreClass == 2) features->Set(4, 4);
    if (variant == 3 && coreClass == 4) features->Set(4, 2);
}

void FillFeatures13(FeatureTable* features, const DeviceIdentity& identity, bool platform2) {
    SetBits(features, kFeaturesLegacy);
    if (platform2) SetBits(features, kFeatures13Platform2);
    ApplyVariantBits(features, 13, identity.variantCode);
    ApplyCoreClass13(features, identity);
}

void FillFeatures14(FeatureTable* features, const DeviceIdentity& identity, bool platform2) {
    SetBits(features, kFeaturesLegacy);
    if (platform2) SetBits(features, kFeatures14Platform2);
    ApplyVariantBits(features, 14, identity.variantCode);
    if (identity.extraFlag == 3) features->Set(3, 4);
    if (platform2 && DeviceRoleOf(identity.deviceId) != 0) {
        SetBits(features, kRole14SetBits);
        for (const CapabilityBit& b : kRole14ClearBits) features->Clear(b.byte, b.bit);
    }
}

void FillFeatures15(FeatureTable* features, const DeviceIdentity& identity, bool platform2) {
    SetBits(features, kFeaturesLegacy);
    SetBits(features, kFeatures15);
    ApplyVariantBits(features, 15, identity.variantCode);
    if (identity.coreClass == 4) features->Set(2, 1);
    const int role = DeviceRoleOf(identity.deviceId);
    if (role == 1) SetBits(features, kRole15FirstBits);
    if (role == 2) {
        SetBits(features, kRole15SecondBits);
        if (platform2) SetBits(features, kRole15SecondPlatform2Bits);
    }
}

void FillWorkarounds14(WorkaroundTable* workarounds, const FeatureTable* features,
                       uint16_t revision) {
    SetBits(workarounds, kWorkarounds14);
    // Variant 9 (feature byte 3 bit 3) has byte 128 bit 5 for every revision.
    ApplyDependentBits(workarounds, features, kDependent14);
    ApplyRevisionRules(workarounds, kRevisionRules14, revision);
}

}  // namespace

void FillFeatures13A(FeatureTable* f, const DeviceIdentity& id) {
    FillFeatures13(f, id, false);
}
void FillFeatures13B(FeatureTable* f, const DeviceIdentity& id) {
    FillFeatures13(f, id, true);
}
void FillFeatures14A(FeatureTable* f, const DeviceIdentity& id) {
    FillFeatures14(f, id, false);
}
void FillFeatures14B(FeatureTable* f, const DeviceIdentity& id) {
    FillFeatures14(f, id, true);
}
void FillFeatures15A(FeatureTable* f, const DeviceIdentity& id) {
    FillFeatures15(f, id, false);
}
void FillFeatures15B(FeatureTable* f, const DeviceIdentity& id) {
    FillFeatures15(f, id, true);
}

void FillFeatures16(FeatureTable* features, const DeviceIdentity& identity) {
    SetBits(features, kFeatures16);
    ApplyVariantBits(features, 16, identity.variantCode);
}

void FillFeatures17(FeatureTable* features, const DeviceIdentity& identity) {
    SetBits(features, kFeatures17);
    ApplyVariantBits(features, 17, identity.variantCode);
}

void FillFeatures18(FeatureTable* features, const DeviceIdentity& identity) {
    SetBits(features, kFeatures18);
    ApplyVariantBits(features, 18, identity.variantCode);
}

void FillWorkarounds13A(WorkaroundTable* workarounds, const FeatureTable*, uint16_t revision,
                        uint16_t) {
    SetBits(workarounds, kWorkarounds13);
    ApplyRevisionRules(workarounds, kRevisionRules13, revision);
}

void FillWorkarounds13B(WorkaroundTable* workarounds, const FeatureTable* features,
                        uint16_t revision, uint16_t secondRevision) {
    FillWorkarounds13A(workarounds, features, revision, secondRevision);
}

void FillWorkarounds14A(WorkaroundTable* workarounds, const FeatureTable* features,
                        uint16_t revision, uint16_t) {
    FillWorkarounds14(workarounds, features, revision);
}

void FillWorkarounds14B(WorkaroundTable* workarounds, const FeatureTable* features,
                        uint16_t revision, uint16_t) {
    FillWorkarounds14(workarounds, features, revision);
}

void FillWorkarounds15A(WorkaroundTable* workarounds, const FeatureTable* features, uint16_t,
                        uint16_t) {
    SetBits(workarounds, kWorkarounds15);
    ApplyDependentBits(workarounds, features, kDependent15A);
}

void FillWorkarounds15B(WorkaroundTable* workarounds, const FeatureTable*, uint16_t, uint16_t) {
    SetBits(workarounds, kWorkarounds15);
}

void FillWorkarounds16(WorkaroundTable* workarounds, const FeatureTable*, const StepInfo& step) {
    ApplyRevisionRules(workarounds, kRevisionRules16, step.revision);
}

void FillWorkarounds17(WorkaroundTable* workarounds, const FeatureTable*, const StepInfo& step) {
    SetBits(workarounds, kWorkarounds17);
    ApplyRevisionRules(workarounds, kRevisionRules17, step.revision);
}

void FillWorkarounds18(WorkaroundTable* workarounds, const FeatureTable*, uint16_t, uint16_t) {
    SetBits(workarounds, kWorkarounds18);
}

bool FillCapabilityTables(int productFamily, int platformType, DeviceIdentity& identity,
                          FeatureTable* features, WorkaroundTable* workarounds) {
    if (!features || !workarounds) return false;
    using FeatureFill = void (*)(FeatureTable*, const DeviceIdentity&);
    using WorkaroundFill = void (*)(WorkaroundTable*, const FeatureTable*, uint16_t, uint16_t);
    using SteppedFill = void (*)(WorkaroundTable*, const FeatureTable*, const StepInfo&);
    FeatureFill featureFill = nullptr;
    WorkaroundFill workaroundFill = nullptr;
    SteppedFill steppedFill = nullptr;
    const bool type1 = platformType == 1;
    const bool type2 = platformType == 2;
    switch (productFamily) {
        case 13:
            if (type1) featureFill = FillFeatures13A, workaroundFill = FillWorkarounds13A;
            if (type2) featureFill = FillFeatures13B, workaroundFill = FillWorkarounds13B;
            break;
        case 14:
            if (type1) featureFill = FillFeatures14A, workaroundFill = FillWorkarounds14A;
            if (type2) featureFill = FillFeatures14B, workaroundFill = FillWorkarounds14B;
            break;
        case 15:
            if (type1) featureFill = FillFeatures15A, workaroundFill = FillWorkarounds15A;
            if (type2) featureFill = FillFeatures15B, workaroundFill = FillWorkarounds15B;
            break;
        case 16:
            if (type1) featureFill = FillFeatures16, steppedFill = FillWorkarounds16;
            break;
        case 17:
            if (type2) featureFill = FillFeatures17, steppedFill = FillWorkarounds17;
            break;
        case 18:
            if (type1 || type2) featureFill = FillFeatures18, workaroundFill = FillWorkarounds18;
            break;
        default:
            break;
    }
    if (!featureFill) return false;

    featureFill(features, identity);
    if (steppedFill) {
        const StepInfo step{identity.revision, identity.secondRevision, identity.platformType};
        steppedFill(workarounds, features, step);
    } else {
        workaroundFill(workarounds, features, identity.revision, identity.secondRevision);
    }
    return true;
}

int FormatBounded(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = vsnprintf(buffer, size, format, args);
    va_end(args);
    if (buffer && size > 0) buffer[size - 1] = '\0';
    return result;
}
