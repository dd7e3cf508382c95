#include "compiler/native/send_descriptor_builder.h"

#include <mutex>
#include <new>

#include "compiler/native/container_ops.h"

namespace {

constexpr uint32_t Field(uint32_t value, uint32_t hi, uint32_t lo) {
    const uint32_t width = hi - lo + 1;
    const uint32_t mask = width >= 32 ? ~0u : (1u << width) - 1;
    return (value & mask) << lo;
}

constexpr int kNone = -1;

// Data-port read message types of families 9-11: [family index][target][operation].
constexpr int kReadTable[3][5][14] = {
    // family 9
    {{0, 2, kNone, 3, kNone, kNone, 1, 4, 5, kNone, 0, 0, 0, 0},
     {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 5, 0, 0, 0, 0},
     {kNone, kNone, kNone, kNone, kNone, kNone, 1, kNone, kNone, kNone, 0, 0, 0, 0},
     {0, 2, kNone, 3, kNone, kNone, 1, kNone, kNone, kNone, 0, 0, 0, 0},
     {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 0, 0, 0, 0}},
    // family 10
    {{0, 2, kNone, 3, kNone, kNone, 1, 4, kNone, kNone, 0, 0, 0, 0},
     {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 0, 0, 0, 0},
     {kNone, kNone, kNone, kNone, kNone, kNone, 1, kNone, kNone, kNone, 0, 0, 0, 0},
     {0, 2, kNone, 3, kNone, kNone, 1, kNone, kNone, kNone, 0, 0, 0, 0},
     {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 1, 5, 0, 0, 0, 0}},
    // family 11
    {{0, 2, kNone, 3, kNone, kNone, 1, 4, kNone, kNone, kNone, kNone, 0, 0},
     {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 0, 0},
     {kNone, kNone, kNone, kNone, kNone, kNone, 1, kNone, kNone, kNone, kNone, kNone, 0, 0},
     {0, 2, kNone, 3, kNone, kNone, 1, kNone, kNone, kNone, kNone, kNone, 0, 0},
     {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, 1, 5, 17, 16, 0, 0}},
};

// Data-port write message types of families 9-11 by operation.
constexpr int kWriteTable9[24] = {8, 10, kNone, 11, 12, kNone, kNone, kNone, 12,    13,    13, 6, 6,
                                  7, 0,  0,     0,  0,  kNone, kNone, kNone, kNone, kNone, 0};
constexpr int kWriteTable10[24] = {8,  10, kNone, 11,    12,    kNone, kNone, kNone,
                                   12, 9,  13,    2,     6,     7,     11,    12,
                                   3,  7,  kNone, kNone, kNone, kNone, kNone, 0};
constexpr int kWriteTable11[24] = {8,  10, kNone, 11, 12, kNone, kNone, kNone,
                                   12, 9,  13,    2,  6,  7,     11,    12,
                                   3,  7,  25,    26, 18, kNone, kNone, kNone};

struct Family12Tables {
    std::optional<DataPortEntry> read[6][15];
    std::optional<DataPortEntry> write[6][29];
};

// Built on first use under a one-time guard.
const Family12Tables& Family12Lookup() {
    static Family12Tables tables;
    static std::once_flag once;
    std::call_once(once, [] {
#define FAMILY12_READ(t, op, type, v) tables.read[t][op] = DataPortEntry{type, #v[0]};
#define FAMILY12_WRITE(t, op, type, v) tables.write[t][op] = DataPortEntry{type, #v[0]};
#include "compiler/native/send_descriptor_family12.inc"
#undef FAMILY12_READ
#undef FAMILY12_WRITE
    });
    return tables;
}

// The low byte of variants L-O.
uint32_t ScratchBlockByte(uint32_t control) {
    if (control < 64) return 0xff;
    return 0x80 | (((control >> 6) - 1) & 0x7f);
}

}  // namespace

uint32_t DescriptorHeader(uint32_t mlen, uint32_t rlen, uint32_t header, uint32_t eot) {
    return Field(mlen, 28, 25) | Field(rlen, 24, 20) | Field(header, 19, 19) | Field(eot, 31, 31);
}

uint32_t PackDataPortVariant(char variant, uint32_t mlen, uint32_t rlen, uint32_t header,
                             uint32_t eot, uint32_t messageType, uint32_t control, uint32_t flag,
                             uint32_t bti) {
    uint32_t d = DescriptorHeader(mlen, rlen, header, eot);
    auto bit = [&](uint32_t from, uint32_t to) { d |= ((control >> from) & 1u) << to; };
    const bool wideType = variant <= 'C' || variant >= 'Q';
    const bool type15 = variant >= 'L' && variant <= 'P';
    if (type15)
        d |= Field(messageType, 18, 15);
    else if (wideType)
        d |= Field(messageType, 18, 14);
    else
        d |= Field(messageType, 17, 14);
    switch (variant) {
        case 'A':
        case 'J':
        case 'L':
            d |= Field(control, 13, 8);
            break;
        case 'C':
        case 'D':
        case 'E':
            d |= Field(control, 10, 8);
            break;
        case 'F':
        case 'G':
            d |= Field(control, 9, 8);
            break;
        case 'H':
        case 'O':
        case 'P':
            bit(0, 8);
            bit(2, 10);
            bit(3, 11);
            break;
        case 'I':
            bit(0, 13);
            d |= Field(control >> 1, 12, 9);
            break;
        case 'K':
            bit(0, 8);
            bit(1, 11);
            bit(2, 13);
            break;
        case 'M':
        case 'N':
        case 'Q':
        case 'R':
            d |= Field(control, 12, 8);
            break;
        case 'S':
            bit(0, 8);
            bit(1, 9);
            bit(2, 11);
            bit(4, 12);
            bit(5, 13);
            break;
        default:
            break;
    }
    if ((variant == 'E' || variant == 'G' || variant == 'N' || variant == 'R') && flag != 0)
        d |= 1u << 13;
    if (variant == 'I') {
    } else if (type15 && variant != 'P') {
        d |= ScratchBlockByte(control);
    } else if (variant == 'P') {
        d |= 1;
    } else {
        d |= Field(bti, 7, 0);
    }
    return d;
}

uint32_t SendDescriptorBuilder::BuildFunctionDescriptor(uint32_t mlen, uint32_t rlen, uint32_t flag,
                                                        uint32_t function) const {
    return DescriptorHeader(mlen, rlen, 1, 0) | Field(flag, 13, 13) | Field(function, 3, 0);
}

uint32_t SendDescriptorBuilder::BuildGatewayDescriptor(uint32_t mlen, uint32_t rlen, uint32_t mode,
                                                       uint32_t notify,
                                                       uint32_t subfunction) const {
    return DescriptorHeader(mlen, rlen, 0, 0) | Field(mode, 16, 15) | Field(notify, 14, 14) |
           Field(subfunction, 2, 0);
}

uint32_t SendDescriptorBuilder::BuildReturnBufferWriteDescriptor(uint32_t mlen, uint32_t rlen,
                                                                 uint32_t eot, uint32_t kind,
                                                                 uint32_t offset, uint32_t perSlot,
                                                                 uint32_t flag) const {
    uint32_t d = DescriptorHeader(mlen, rlen, 1, eot) | (kind == 1 ? 1u : 0u);
    if (family <= 10)
        return d | Field(offset, 13, 3) | Field(perSlot, 16, 16) | Field(flag, 14, 14);
    return d | Field(offset, 14, 4) | Field(perSlot, 17, 17) | Field(flag, 15, 15);
}

uint32_t SendDescriptorBuilder::BuildReturnBufferReadDescriptor(uint32_t mlen, uint32_t rlen,
                                                                uint32_t eot, uint32_t kind,
                                                                uint32_t offset, uint32_t perSlot,
                                                                uint32_t flagA,
                                                                uint32_t flagB) const {
    uint32_t d = DescriptorHeader(mlen, rlen, 1, eot) | (2u + (kind == 1 ? 1u : 0u));
    if (family <= 10)
        return d | Field(offset, 13, 3) | Field(perSlot, 16, 16) | Field(flagA, 15, 15) |
               Field(flagB, 14, 14);
    return d | Field(offset, 14, 4) | Field(perSlot, 17, 17) | Field(flagB, 15, 15);
}

uint32_t SendDescriptorBuilder::BuildPayloadMessageDescriptor(uint32_t mlen, uint32_t rlen,
                                                              uint32_t eot, bool read,
                                                              uint32_t word, uint32_t channelMask,
                                                              uint32_t perSlot) const {
    return DescriptorHeader(mlen, rlen, 1, eot) | (read ? 8u : 7u) | Field(word, 14, 4) |
           Field(perSlot, 15, 15) | Field(channelMask, 17, 17);
}

uint32_t SendDescriptorBuilder::BuildSpawnerDescriptor(uint32_t resourceBit, uint32_t opcode,
                                                       uint32_t resource, uint32_t requestType,
                                                       uint32_t eot) const {
    return DescriptorHeader(1, 0, 0, eot) | Field(resourceBit, 19, 19) | Field(opcode, 0, 0) |
           Field(resource, 4, 4) | Field(requestType, 1, 1);
}

uint32_t SendDescriptorBuilder::BuildSpawnerDescriptorFull(uint32_t mlen, uint32_t rlen,
                                                           uint32_t header, uint32_t eot,
                                                           uint32_t resource, uint32_t requestType,
                                                           uint32_t opcode) const {
    return DescriptorHeader(mlen, rlen, header, eot) | Field(resource, 4, 4) |
           Field(requestType, 1, 1) | Field(opcode, 0, 0);
}

uint32_t SendDescriptorBuilder::BuildTarget8Descriptor(uint32_t mlen, uint32_t rlen,
                                                       uint32_t header, uint32_t fieldA, uint32_t,
                                                       uint32_t fieldB, uint32_t fieldC,
                                                       uint32_t bti) const {
    return DescriptorHeader(mlen, rlen, header, 0) | Field(fieldA, 14, 13) | Field(fieldB, 10, 8) |
           Field(fieldC, 12, 11) | Field(bti, 7, 0);
}

uint32_t SendDescriptorBuilder::BuildDataReadDescriptor(uint32_t mlen, uint32_t rlen,
                                                        uint32_t header, uint32_t operation,
                                                        uint32_t control, uint32_t flag,
                                                        uint32_t target, uint32_t bti) const {
    if (family >= 12) {
        const auto entry = LookupDataRead(target, operation);
        if (!entry) return 0;
        return PackDataPortVariant(entry->variant, mlen, rlen, header, 0, entry->messageType,
                                   control, flag, bti);
    }
    const int index = family == 9 ? 0 : family == 10 ? 1 : 2;
    const uint32_t allOnes = index == 2 ? 31 : 15;
    int type = (target < 5 && operation < 14) ? kReadTable[index][target][operation] : kNone;
    if (index < 2 && operation >= 10 && operation <= 14) type = 0;
    const uint32_t messageType = type == kNone ? allOnes : static_cast<uint32_t>(type);
    uint32_t d = DescriptorHeader(mlen, rlen, header, 0) | Field(control, 13, 8) | Field(bti, 7, 0);
    d |= index == 2 ? Field(messageType, 18, 14) : Field(messageType, 17, 14);
    if (flag != 0) d |= 1u << 13;
    return d;
}

uint32_t SendDescriptorBuilder::BuildDataWriteDescriptor(uint32_t mlen, uint32_t rlen,
                                                         uint32_t header, uint32_t category,
                                                         uint32_t eot, uint32_t operation,
                                                         uint32_t target, uint32_t control,
                                                         uint32_t bti) const {
    if (family >= 12) {
        const auto entry = LookupDataWrite(target, operation);
        if (!entry) return 0;
        return PackDataPortVariant(entry->variant, mlen, rlen, header, eot, entry->messageType,
                                   control, 0, bti);
    }
    const int* table = family == 9 ? kWriteTable9 : family == 10 ? kWriteTable10 : kWriteTable11;
    const int type = operation < 24 ? table[operation] : kNone;
    uint32_t d =
        DescriptorHeader(mlen, rlen, header, eot) | Field(control, 13, 8) | Field(bti, 7, 0);
    if (family <= 10) {
        d |= Field(type == kNone ? 15 : static_cast<uint32_t>(type), 17, 14) |
             Field(category, 18, 18);
    } else {
        uint32_t value = type == kNone ? 31 : static_cast<uint32_t>(type);
        if (category != 0) value = (value & 15) + 16;
        d |= Field(value, 18, 14);
    }
    return d;
}

uint32_t SendDescriptorBuilder::BuildRenderTargetWriteDescriptor(uint32_t mlen, uint32_t header,
                                                                 uint32_t eot, uint32_t control,
                                                                 uint32_t bti,
                                                                 uint32_t bit30) const {
    if (family <= 10) return BuildDataWriteDescriptor(mlen, 0, header, 0, eot, 4, 1, control, bti);
    return DescriptorHeader(mlen, 0, header, eot) | Field(12, 17, 14) | Field(control, 13, 8) |
           Field(bti, 7, 0) | Field(bit30, 30, 30);
}

uint32_t SendDescriptorBuilder::BuildSamplerDescriptor(uint32_t mlen, uint32_t rlen,
                                                       uint32_t header, uint32_t simdMode,
                                                       uint32_t messageType, uint32_t sampler,
                                                       uint32_t bti, uint32_t bit30,
                                                       uint32_t bit31) const {
    uint32_t d = DescriptorHeader(mlen, rlen, header, 0) | Field(simdMode, 18, 17) |
                 Field(messageType, 16, 12) | Field(sampler, 11, 8) | Field(bti, 7, 0);
    if (family >= 11) d |= Field(bit30, 30, 30) | Field(bit31, 31, 31);
    return d;
}

uint32_t SendDescriptorBuilder::BuildSamplerDescriptorB(uint32_t mlen, uint32_t rlen,
                                                        uint32_t header, uint32_t simdMode,
                                                        uint32_t messageType, uint32_t sampler,
                                                        uint32_t bti, uint32_t bit30,
                                                        uint32_t bit31) const {
    return BuildSamplerDescriptor(mlen, rlen, header, simdMode, messageType, sampler, bti, bit30,
                                  bit31);
}

uint32_t SendDescriptorBuilder::BuildSamplerHeaderWord(uint32_t a, uint32_t b, uint32_t c,
                                                       uint32_t d, uint32_t e) const {
    if (family <= 10) return 0;
    return Field(a, 31, 28) | Field(b, 27, 27) | Field(c, 26, 25) | Field(d, 24, 23) |
           Field(e, 21, 0);
}

uint32_t SendDescriptorBuilder::BuildGatewayDescriptorEot(uint32_t mlen, uint32_t rlen,
                                                          uint32_t eot, uint32_t mode,
                                                          uint32_t notify,
                                                          uint32_t subfunction) const {
    return BuildGatewayDescriptor(mlen, rlen, mode, notify, subfunction) | Field(eot, 31, 31);
}

uint32_t SendDescriptorBuilder::BuildInterpolatorDescriptor(uint32_t mlen, uint32_t rlen,
                                                            uint32_t bit11, uint32_t bit16,
                                                            uint32_t messageType,
                                                            uint32_t bit14) const {
    return DescriptorHeader(mlen, rlen, 0, 0) | Field(bit11, 11, 11) | Field(bit16, 16, 16) |
           Field(messageType, 13, 12) | Field(bit14, 14, 14);
}

uint32_t SendDescriptorBuilder::BuildInterpolatorSampleDescriptor(uint32_t mlen, uint32_t rlen,
                                                                  uint32_t bit11, uint32_t bit16,
                                                                  uint32_t messageType,
                                                                  uint32_t bit14,
                                                                  uint32_t sample) const {
    return BuildInterpolatorDescriptor(mlen, rlen, bit11, bit16, messageType, bit14) |
           Field(sample, 7, 4);
}

uint32_t SendDescriptorBuilder::BuildInterpolatorOffsetDescriptor(uint32_t mlen, uint32_t rlen,
                                                                  uint32_t bit11, uint32_t bit16,
                                                                  uint32_t messageType,
                                                                  uint32_t bit14, uint32_t xOffset,
                                                                  uint32_t yOffset) const {
    return BuildInterpolatorDescriptor(mlen, rlen, bit11, bit16, messageType, bit14) |
           Field(xOffset, 3, 0) | Field(yOffset, 7, 4);
}

uint32_t SendDescriptorBuilder::BuildScratchReadDescriptor(uint32_t mlen, uint32_t rlen,
                                                           uint32_t header, uint32_t eot,
                                                           uint32_t bit16, uint32_t fieldA,
                                                           uint32_t blockSize,
                                                           uint32_t offset) const {
    return DescriptorHeader(mlen, rlen, header, eot) | (1u << 18) | Field(bit16, 16, 16) |
           Field(fieldA, 15, 14) | Field(blockSize, 13, 12) | Field(offset, 11, 0);
}

uint32_t SendDescriptorBuilder::BuildScratchWriteDescriptor(uint32_t mlen, uint32_t rlen,
                                                            uint32_t header, uint32_t eot,
                                                            uint32_t bit16, uint32_t fieldA,
                                                            uint32_t blockSize,
                                                            uint32_t offset) const {
    return BuildScratchReadDescriptor(mlen, rlen, header, eot, bit16, fieldA, blockSize, offset) |
           (1u << 17);
}

uint32_t SendDescriptorBuilder::BuildBlockReadDescriptor(uint32_t rlen, uint32_t header,
                                                         uint32_t blockSize, uint32_t bti) const {
    return DescriptorHeader(1, rlen, header, 0) | Field(blockSize, 13, 8) | Field(bti, 7, 0);
}

uint32_t SendDescriptorBuilder::BuildBlockWriteDescriptor(uint32_t mlen, uint32_t header,
                                                          uint32_t messageType, uint32_t blockSize,
                                                          uint32_t bti) const {
    return DescriptorHeader(mlen, 0, header, 0) | Field(messageType, 17, 14) |
           Field(blockSize, 13, 8) | Field(bti, 7, 0);
}

uint32_t SendDescriptorBuilder::BuildReturnBufferAtomicDescriptor(uint32_t mlen, uint32_t rlen,
                                                                  uint32_t eot, uint32_t kind,
                                                                  uint32_t offset,
                                                                  uint32_t flag) const {
    return DescriptorHeader(mlen, rlen, 1, eot) | (4u + (kind == 1 ? 1u : 0u)) |
           Field(offset, 13, 3) | Field(flag, 14, 14);
}

uint32_t SendDescriptorBuilder::BuildReturnBufferAtomicIndexedDescriptor(
    uint32_t mlen, uint32_t rlen, uint32_t eot, uint32_t index, uint32_t offset,
    uint32_t flag) const {
    if (family < 10) return 0;
    uint32_t d = DescriptorHeader(mlen, rlen, 1, eot) | (index == 1 ? 5u : index == 2 ? 6u : 4u);
    if (family == 10) return d | Field(offset, 13, 3) | Field(flag, 14, 14);
    return d | Field(offset, 14, 4) | Field(flag, 15, 15);
}

std::optional<DataPortEntry> SendDescriptorBuilder::LookupDataWrite(uint32_t target,
                                                                    uint32_t operation) const {
    if (family < 12 || target >= 6 || operation >= 29) return std::nullopt;
    return Family12Lookup().write[target][operation];
}

std::optional<DataPortEntry> SendDescriptorBuilder::LookupDataRead(uint32_t target,
                                                                   uint32_t operation) const {
    if (family < 12 || target >= 6 || operation >= 15) return std::nullopt;
    return Family12Lookup().read[target][operation];
}

namespace {
uint32_t ReturnBufferOpcodeDescriptor(uint32_t low, uint32_t mlen, uint32_t rlen, uint32_t eot,
                                      uint32_t offset, uint32_t bit17, uint32_t bit15) {
    return DescriptorHeader(mlen, rlen, 1, eot) | low | Field(offset, 14, 4) |
           Field(bit17, 17, 17) | Field(bit15, 15, 15);
}
}  // namespace

uint32_t BuildReturnBufferOpcode7Descriptor(uint32_t, uint32_t mlen, uint32_t rlen, uint32_t eot,
                                            uint32_t offset, uint32_t bit17, uint32_t bit15) {
    return ReturnBufferOpcodeDescriptor(7, mlen, rlen, eot, offset, bit17, bit15);
}

uint32_t BuildReturnBufferOpcode8Descriptor(uint32_t, uint32_t mlen, uint32_t rlen, uint32_t eot,
                                            uint32_t offset, uint32_t bit17, uint32_t bit15) {
    return ReturnBufferOpcodeDescriptor(8, mlen, rlen, eot, offset, bit17, bit15);
}

CompilerStatus CreateSendDescriptorBuilder(SendDescriptorBuilder** out,
                                           const PlatformRecord& platform) {
    *out = nullptr;
    SendDescriptorBuilder* builder = nullptr;
    switch (platform.CoreFamily()) {
        case 9:
            builder = new (std::nothrow) SendDescriptorBuilder9();
            break;
        case 10:
            builder = new (std::nothrow) SendDescriptorBuilder10();
            break;
        case 11:
        case kNextCoreFamily:
            builder = new (std::nothrow) SendDescriptorBuilder11();
            break;
        case 12:
            builder = new (std::nothrow) SendDescriptorBuilder12();
            break;
        default:
            return kStatusFailed;
    }
    return AdoptAndInitialise(builder, out);
}

void ReleaseSendDescriptorBuilderRef(SendDescriptorBuilder** slot) {
    ReleaseReference(*slot);
}
