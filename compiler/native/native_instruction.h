// The 16-byte native EU instruction: bit-field access, field codes and the
// templates the writers reset to.
#pragma once

#include <cstdint>
#include <cstring>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"
#include "os/platform_types.h"

inline constexpr uint32_t kNativeInstructionSize = 16;
inline constexpr uint32_t kCompactedInstructionSize = 8;
// Status of the writer and reader factories for a core family they lack.
inline constexpr CompilerStatus kStatusUnsupportedFamily = 6;

// Native opcodes the layer treats specially.
enum NativeOpcode : uint32_t {
    kOpMove = 0x01,
    kOpNot = 0x04,
    kOpAnd = 0x05,
    kOpOr = 0x06,
    kOpXor = 0x07,
    kOpShr = 0x08,
    kOpShl = 0x09,
    kOpAsr = 0x0c,
    kOpCompare = 0x10,
    kOpSelect = 0x02,
    kOpBitFieldReverse = 0x17,
    kOpBitFieldExtract = 0x18,
    kOpBitFieldInsert1 = 0x19,
    kOpBitFieldInsert2 = 0x1a,
    kOpJumpIndirect = 0x20,
    kOpBranchDiverge = 0x21,
    kOpIf = 0x22,
    kOpBranchConverge = 0x23,
    kOpElse = 0x24,
    kOpEndIf = 0x25,
    kOpLoopStart = 0x26,
    kOpWhile = 0x27,
    kOpBreak = 0x28,
    kOpContinue = 0x29,
    kOpHalt = 0x2a,
    kOpCall = 0x2c,
    kOpReturn = 0x2d,
    kOpGoto = 0x2e,
    kOpJoin = 0x2f,
    kOpWait = 0x30,
    kOpSend = 0x31,
    kOpSendConditional = 0x32,
    kOpSplitSend = 0x33,
    kOpSplitSendConditional = 0x34,
    kOpMath = 0x38,
    kOpAdd = 0x40,
    kOpMultiply = 0x41,
    kOpAverage = 0x42,
    kOpFrac = 0x43,
    kOpRoundDown = 0x45,
    kOpRoundEven = 0x46,
    kOpRoundZero = 0x47,
    kOpMultiplyAccumulate = 0x48,
    kOpMultiplyHigh = 0x49,
    kOpLeadingZeros = 0x4a,
    kOpFirstBitHigh = 0x4b,
    kOpFirstBitLow = 0x4c,
    kOpCountBits = 0x4d,
    kOpAddCarry = 0x4e,
    kOpSubtractBorrow = 0x4f,
    kOpPlane = 0x5a,
    kOpMultiplyAdd = 0x5b,
    kOpLinearInterpolate = 0x5c,
    kOpMultiplyAddSpecial = 0x5d,
    kOpNop = 0x7e,
};

// Data-type codes of the native operands.
enum NativeType : uint32_t {
    kTypeUD = 0,
    kTypeD = 1,
    kTypeUW = 2,
    kTypeW = 3,
    kTypeUB = 4,
    kTypeB = 5,
    kTypeDF = 6,  // as an immediate type: a vector of eight 4-bit integers
    kTypeF = 7,
    kTypeUQ = 8,
    kTypeQ = 9,
    kTypeHF = 10,
    kTypeHFImmediate = 11,
};

// Register-file codes.
inline constexpr uint32_t kFileArchitecture = 0;
inline constexpr uint32_t kFileGeneral = 1;
inline constexpr uint32_t kFileImmediate = 3;

// Bits hi:lo of the instruction at bytes (hi - lo below 64).
inline uint64_t GetBits(const uint8_t* bytes, uint32_t hi, uint32_t lo) {
    unsigned __int128 word;
    memcpy(&word, bytes, 16);
    const uint32_t width = hi - lo + 1;
    const uint64_t mask = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
    return static_cast<uint64_t>(word >> lo) & mask;
}

// Stores value (masked to the field width) into bits hi:lo.
inline void SetBits(uint8_t* bytes, uint32_t hi, uint32_t lo, uint64_t value) {
    unsigned __int128 word;
    memcpy(&word, bytes, 16);
    const uint32_t width = hi - lo + 1;
    const uint64_t mask = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
    word &= ~(static_cast<unsigned __int128>(mask) << lo);
    word |= static_cast<unsigned __int128>(value & mask) << lo;
    memcpy(bytes, &word, 16);
}

inline uint32_t GetBit(const uint8_t* bytes, uint32_t bit) {
    return (bytes[bit / 8] >> (bit % 8)) & 1u;
}
inline void SetBit(uint8_t* bytes, uint32_t bit, uint32_t on) {
    SetBits(bytes, bit, bit, on & 1u);
}

namespace native_code_detail {
// log2(value) + bias when value is a power of two whose log2 lies in
// [low, high]; 0 otherwise.
inline uint32_t PowerCode(uint32_t value, uint32_t low, uint32_t high, uint32_t bias) {
    if (value == 0 || (value & (value - 1)) != 0) return 0;
    const uint32_t log = static_cast<uint32_t>(__builtin_ctz(value));
    return log >= low && log <= high ? log + bias : 0;
}
}  // namespace native_code_detail

// Execution-size code of a SIMD width or channel count: 2 -> 1, 4 -> 2,
// 8 -> 3, 16 -> 4, 32 -> 5, anything else 0.
inline uint32_t ExecutionSizeCode(uint32_t channels) {
    return native_code_detail::PowerCode(channels, 1, 5, 0);
}

// Region codes, the inverses of the decoders below; any value outside their
// lists encodes as 0. Vertical stride 0 -> 0, 1..256 -> 1..9; width 2..16 ->
// 1..4; horizontal stride 1, 2, 4 -> 1, 2, 3.
inline uint32_t VerticalStrideCode(uint32_t stride) {
    return native_code_detail::PowerCode(stride, 0, 8, 1);
}
inline uint32_t WidthCode(uint32_t width) {
    return native_code_detail::PowerCode(width, 1, 4, 0);
}
inline uint32_t HorizontalStrideCode(uint32_t stride) {
    return native_code_detail::PowerCode(stride, 0, 2, 1);
}
// Decoded values of the region codes (0 for codes outside the tables).
uint32_t VerticalStrideOfCode(uint32_t code);
uint32_t WidthOfCode(uint32_t code);
uint32_t HorizontalStrideOfCode(uint32_t code);

// Three-source type codes and their inverse.
uint32_t ThreeSourceTypeCode(uint32_t type);
uint32_t TypeOfThreeSourceCode(uint32_t code);

// Whether the opcode uses the three-source layout (24, 26, 91, 92, 93).
bool IsThreeSourceOpcode(uint32_t opcode);
// Flow instructions whose source 0 the family-11 layout makes immediate.
bool IsFlowOpcode(uint32_t opcode);

// Byte 3 bit 5: the instruction occupies 8 bytes in the final code.
inline bool IsCompactedInstruction(const uint8_t* bytes) {
    return (bytes[3] & 0x20) != 0;
}

// The templates a writer resets to.
enum class NativeTemplate {
    kRegionNop,
    kRegionSend9,
    kRegionSend11,
    kVectorNop9,
    kVectorNop11,
    kVectorSend9,
    kVectorSend11,
    kThreeSource,
    kSplitSend,
};
const uint8_t* NativeTemplateBytes(NativeTemplate which);

// Truncating conversion of the bits of a 32-bit float to a 16-bit float.
uint16_t FloatBitsToHalf(uint32_t floatBits);
