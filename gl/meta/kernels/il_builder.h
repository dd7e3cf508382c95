// The builder of the driver's internal fragment kernels: one IL instruction
// at a time from compact codes (register file, number, swizzle code, mask
// code, modifier flags), appended to a shader container. After an append
// that did nothing (status bit 1) the builder is frozen and every further
// operation does nothing.
#pragma once

#include <cstdint>

#include "compiler/il/il_instruction.h"

struct ShaderContainer;

// Source flags of ILBuilder::AddSource.
inline constexpr uint32_t kILBuildNegate = 0x01;
inline constexpr uint32_t kILBuildAbsolute = 0x02;
inline constexpr uint32_t kILBuildTriple = 0x04;
inline constexpr uint32_t kILBuildRelative = 0x08;
inline constexpr uint32_t kILBuildConstantOffset = 0x10;
inline constexpr uint32_t kILBuildSecondIndex = 0x20;
inline constexpr uint32_t kILBuildSecondConstant = 0x40;
// Destination flags of ILBuilder::AddDestination.
inline constexpr uint32_t kILBuildDestRelative = 0x08;
inline constexpr uint32_t kILBuildDestOffset = 0x10;
inline constexpr uint32_t kILBuildSaturate = 0x80;

// Swizzle codes: indices into the swizzle table.
enum ILSwizzleCode : uint32_t {
    kSwXYZW,
    kSwXXXX,
    kSwYYYY,
    kSwZZZZ,
    kSwWWWW,
    kSwXYXY,
    kSwZWZW,
    kSwXYZZ,
    kSwZYXW,
    kSwWZYX,
    kSwWXYZ,
    kSwYXWZ,
    kSwYZWX,
    kSwXWYZ,
    kSwizzleCodeCount
};
// Write-mask codes: indices into the mask table.
enum ILMaskCode : uint32_t {
    kMaskXYZW,
    kMaskX,
    kMaskY,
    kMaskZ,
    kMaskW,
    kMaskXY,
    kMaskXYZ,
    kMaskYZ,
    kMaskYZW,
    kMaskZW,
    kMaskNone,
    kMaskScalarX,
    kMaskCodeCount
};

// Swizzle byte of a code (identity for an unknown code) and mask bits of a
// mask code (none for an unknown code).
uint8_t ILSwizzleByte(uint32_t code);
uint8_t ILMaskBits(uint32_t code);

// Operand templates.
inline constexpr ILOperand kILBuildTemporaryScalarDestination =
    uint64_t{kILRegTemporary} << 32 | uint64_t{1} << 38;
inline constexpr ILOperand kILBuildTemporarySource = kILDefaultSource | uint64_t{kILRegTemporary}
                                                                            << 32;

struct ILBuilder {
    ShaderContainer* container;
    ILInstruction instruction;
    ILToken token;
    uint32_t destinationCount;
    uint32_t sourceCount;
    uint32_t status;  // 1 after Init, then the last append's status

    static void Init(ILBuilder* b, ShaderContainer* container);
    static void Begin(ILBuilder* b, uint32_t opcode, uint32_t compareKind);
    static void AddDestination(ILBuilder* b, uint32_t file, uint32_t number, uint32_t maskCode,
                               uint32_t flags);
    static void AddSource(ILBuilder* b, uint32_t file, uint32_t number, uint32_t swizzleCode,
                          uint32_t flags);
    // AddSource without the frozen test.
    static void AddSourceUnguarded(ILBuilder* b, uint32_t file, uint32_t number,
                                   uint32_t swizzleCode, uint32_t flags);
    static void AddVectorLiteral(ILBuilder* b, uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    static void AddScalarLiteral(ILBuilder* b, uint32_t value);
    static void SetPredicate(ILBuilder* b, uint32_t number, uint32_t swizzleCode, bool mark);
    // Token bits 12-13 (the test of the conditional opcodes).
    static void SetTokenField12(ILBuilder* b, uint32_t value);
    static void SetTargetNumber(ILBuilder* b, uint32_t number);
    // Appends the instruction unless frozen; the status.
    static uint32_t Append(ILBuilder* b);
    // Releases the instruction's overflow arrays.
    static void Destroy(ILBuilder* b);

    static bool Frozen(const ILBuilder* b) { return (b->status & 2u) != 0; }
};
