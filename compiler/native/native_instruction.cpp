#include "compiler/native/native_instruction.h"

uint32_t VerticalStrideOfCode(uint32_t code) {
    return code >= 1 && code <= 9 ? 1u << (code - 1) : 0;
}

uint32_t WidthOfCode(uint32_t code) {
    return code <= 4 ? 1u << code : 0;
}

uint32_t HorizontalStrideOfCode(uint32_t code) {
    return code == 0 ? 0 : 1u << (code - 1);
}

uint32_t ThreeSourceTypeCode(uint32_t type) {
    switch (type) {
        case kTypeUD:
            return 2;
        case kTypeD:
            return 1;
        case kTypeDF:
            return 3;
        case kTypeHF:
            return 4;
        default:
            return 0;
    }
}

uint32_t TypeOfThreeSourceCode(uint32_t code) {
    switch (code) {
        case 1:
            return kTypeD;
        case 2:
            return kTypeUD;
        case 3:
            return kTypeDF;
        case 4:
            return kTypeHF;
        default:
            return kTypeF;
    }
}

bool IsThreeSourceOpcode(uint32_t opcode) {
    return opcode == 24 || opcode == 26 || opcode == 91 || opcode == 92 || opcode == 93;
}

bool IsFlowOpcode(uint32_t opcode) {
    return (opcode >= 32 && opcode <= 37) || (opcode >= 39 && opcode <= 42) || opcode == 44 ||
           opcode == 46 || opcode == 47;
}

namespace {

constexpr uint8_t kTemplates[][16] = {
    {0x7e, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x31, 0, 0, 0, 0x21, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0x7e, 0x01, 0x80, 0, 0, 0, 0x0f, 0x20, 0x04, 0, 0x0e, 0, 0x04, 0, 0x0e, 0},
    {0x7e, 0x01, 0, 0, 0, 0, 0x0f, 0, 0x04, 0, 0x0e, 0, 0x04, 0, 0x0e, 0},
    {0x31, 0x01, 0, 0, 0x21, 0x04, 0x0f, 0x20, 0x04, 0, 0x0e, 0, 0, 0, 0, 0},
    {0x31, 0x01, 0, 0, 0, 0, 0x0f, 0, 0x04, 0, 0x0e, 0, 0, 0, 0, 0},
    {0x7e, 0x01, 0, 0, 0, 0, 0x1e, 0, 0xc8, 0x01, 0, 0x39, 0, 0x20, 0x07, 0},
    {0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// The two 512-entry tables of the half conversion, indexed by sign and
// exponent.
struct HalfTables {
    uint16_t base[512];
    uint8_t shift[512];
    constexpr HalfTables() : base(), shift() {
        for (int i = 0; i < 256; ++i) {
            const int e = i - 127;
            uint16_t b;
            uint8_t s;
            if (i == 255) {
                b = 0x7c00;
                s = 13;
            } else if (e < -24) {
                b = 0;
                s = 24;
            } else if (e < -14) {
                b = static_cast<uint16_t>(0x0400 >> (-e - 14));
                s = static_cast<uint8_t>(-e - 1);
            } else if (e <= 15) {
                b = static_cast<uint16_t>((e + 15) << 10);
                s = 13;
            } else {
                b = 0x7c00;
                s = 24;
            }
            base[i] = b;
            shift[i] = s;
            base[i | 256] = static_cast<uint16_t>(b | 0x8000);
            shift[i | 256] = s;
        }
    }
};
constexpr HalfTables kHalfTables;

}  // namespace

const uint8_t* NativeTemplateBytes(NativeTemplate which) {
    return kTemplates[static_cast<int>(which)];
}

uint16_t FloatBitsToHalf(uint32_t floatBits) {
    const uint32_t index = floatBits >> 23;
    const uint32_t mantissa = floatBits & 0x7fffff;
    uint16_t half =
        static_cast<uint16_t>(kHalfTables.base[index] + (mantissa >> kHalfTables.shift[index]));
    // A NaN whose top mantissa bits are clear would read as infinity; keep it a
    // NaN.
    if ((index & 0xff) == 0xff && mantissa != 0 && (half & 0x3ff) == 0) half |= 0x200;
    return half;
}
