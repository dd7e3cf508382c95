#include "compiler/il/il_opcode.h"

namespace {

enum : uint32_t {
    kUsesCompareKind = 1u << 0,
    kUsesTokenBits12 = 1u << 1,
    kHasTargetNumber = 1u << 2,
    kHasOpcodeArgument = 1u << 3,
    kHasScopeAttribute = 1u << 4,
    kIsControlFlow = 1u << 5,
    kHasResourceOperand = 1u << 6,
    kDestType26 = 1u << 7,
    kSrcType26Any = 1u << 8,
    kSrcType26NonZero = 1u << 9,
    kSrcType26Below2 = 1u << 10,
};

constexpr uint8_t kDataTypeByPosition = 255;

struct OpcodeProperties {
    uint8_t sources;
    uint8_t destinations;
    uint8_t dataType;
    uint8_t samplerSource;
    uint8_t resourceSource;
    int8_t type19Source;
    uint16_t bits;
};

constexpr OpcodeProperties kProperties[kILOpcodeCount] = {
#define IL_OPCODE(op, level, a, b, c, d, src, dst, type, bits, sampler, resource, src19) \
    {src, dst, type, sampler, resource, src19, static_cast<uint16_t>(bits)},
#include "compiler/il/il_opcode_table.inc"
#undef IL_OPCODE
};

const OpcodeProperties* Props(uint32_t opcode) {
    return opcode < kILOpcodeCount ? &kProperties[opcode] : nullptr;
}

bool HasBit(uint32_t opcode, uint32_t bit) {
    const OpcodeProperties* p = Props(opcode);
    return p != nullptr && (p->bits & bit) != 0;
}

}  // namespace

const ILOpcodeInfo kILOpcodeInfo[kILOpcodeCount] = {
#define IL_OPCODE(op, level, a, b, c, d, src, dst, type, bits, sampler, resource, src19) \
    {op, level, a, b, c, d},
#include "compiler/il/il_opcode_table.inc"
#undef IL_OPCODE
};

const ILOpcodeInfo* GetILOpcodeInfo(uint32_t opcode) {
    return opcode < kILOpcodeCount ? &kILOpcodeInfo[opcode] : nullptr;
}

uint32_t ILOpcodeDestinationCount(uint32_t opcode) {
    const OpcodeProperties* p = Props(opcode);
    return p != nullptr ? p->destinations : 0;
}

uint32_t ILOpcodeSourceCount(uint32_t opcode) {
    const OpcodeProperties* p = Props(opcode);
    return p != nullptr ? p->sources : 0;
}

bool ILOpcodeHasExplicitSourceCount(uint32_t opcode) {
    return opcode == kILOpcodeExplicitSources;
}
bool ILOpcodeUsesCompareKind(uint32_t opcode) {
    return HasBit(opcode, kUsesCompareKind);
}
bool ILOpcodeUsesTokenBits12(uint32_t opcode) {
    return HasBit(opcode, kUsesTokenBits12);
}
bool ILOpcodeHasTargetNumber(uint32_t opcode) {
    return HasBit(opcode, kHasTargetNumber);
}
bool ILOpcodeHasOpcodeArgument(uint32_t opcode) {
    return HasBit(opcode, kHasOpcodeArgument);
}
bool ILOpcodeHasScopeAttribute(uint32_t opcode) {
    return HasBit(opcode, kHasScopeAttribute);
}
bool ILOpcodeIsControlFlow(uint32_t opcode) {
    return HasBit(opcode, kIsControlFlow);
}
bool ILOpcodeHasResourceOperand(uint32_t opcode) {
    return HasBit(opcode, kHasResourceOperand);
}

uint32_t ILOpcodeSamplerSourceIndex(uint32_t opcode) {
    const OpcodeProperties* p = Props(opcode);
    return p != nullptr ? p->samplerSource : 0;
}

uint32_t ILOpcodeResourceSourceIndex(uint32_t opcode) {
    const OpcodeProperties* p = Props(opcode);
    return p != nullptr ? p->resourceSource : 0;
}

bool ILOpcodeAllowsDestinationType26(uint32_t opcode, uint32_t destination) {
    return destination == 0 && HasBit(opcode, kDestType26);
}

bool ILOpcodeAllowsSourceType26(uint32_t opcode, uint32_t source) {
    return HasBit(opcode, kSrcType26Any) || (source != 0 && HasBit(opcode, kSrcType26NonZero)) ||
           (source < 2 && HasBit(opcode, kSrcType26Below2));
}

bool ILOpcodeAllowsSourceType19(uint32_t opcode, uint32_t source) {
    const OpcodeProperties* p = Props(opcode);
    return p != nullptr && p->type19Source >= 0 && static_cast<uint32_t>(p->type19Source) == source;
}

uint32_t ILOpcodeSourceDataType(uint32_t opcode, uint32_t source) {
    const OpcodeProperties* p = Props(opcode);
    if (p == nullptr) return 0;
    if (p->dataType != kDataTypeByPosition) return p->dataType;
    switch (opcode) {
        case 318:
        case 319:
        case 331:
        case 332:
            return source == 0 ? 3 : source == 1 ? 2 : 0;
        case 349:
        case 350:
            return source == 0 ? 3 : source <= 2 ? 2 : 0;
        case 454:
        case 455:
            return source == 0 ? 3 : source == 1 ? 1 : 0;
        default:
            return 0;
    }
}
