#include "gl/meta/kernels/il_builder.h"

#include "compiler/backend/shader_container.h"

namespace {

constexpr uint8_t kSwizzleBytes[kSwizzleCodeCount] = {
    0xE4, 0x00, 0x55, 0xAA, 0xFF, 0x44, 0xEE, 0xA4, 0xC6, 0x1B, 0x93, 0xB1, 0x39, 0x9C,
};
constexpr uint8_t kMaskBits[kMaskCodeCount] = {
    0xF, 0x1, 0x2, 0x4, 0x8, 0x3, 0x7, 0x6, 0xE, 0xC, 0x0, 0x1,
};

// Source flags 0x01-0x40 land on operand bits 46-52 in order.
constexpr int kSourceFlagLowBit = 46;
constexpr uint32_t kSourceFlagMask = 0x7F;

ILOperand DestinationFlags(uint32_t flags) {
    ILOperand w = 0;
    if (flags & kILBuildDestRelative) w |= uint64_t{1} << kILDstRelative;
    if (flags & kILBuildDestOffset) w |= uint64_t{1} << kILDstOffset;
    if (flags & kILBuildSaturate) w |= uint64_t{1} << kILDstSaturate;
    return w;
}

ILOperand WithRegister(ILOperand w, uint32_t file, uint32_t number) {
    w = ILWithField(w, 0, 32, number);
    return ILWithField(w, 32, 6, file);
}

void PlaceLiteral(ILBuilder* b, uint32_t count, const uint32_t values[4]) {
    const uint32_t s = b->sourceCount;
    b->instruction.SetSource(s, WithRegister(kILDefaultSource, kILRegImmediate, count));
    for (uint32_t c = 0; c < 4; ++c) b->instruction.SetSourceLiteral(s, c, values[c]);
    b->sourceCount = s + 1;
}

}  // namespace

uint8_t ILSwizzleByte(uint32_t code) {
    return code < kSwizzleCodeCount ? kSwizzleBytes[code] : kSwizzleBytes[kSwXYZW];
}

uint8_t ILMaskBits(uint32_t code) {
    return code < kMaskCodeCount ? kMaskBits[code] : 0;
}

void ILBuilder::Init(ILBuilder* b, ShaderContainer* container) {
    b->instruction.Init();
    b->container = container;
    b->instruction.Reset();
    b->destinationCount = 0;
    b->sourceCount = 0;
    b->token = 0;
    b->status = 1;
}

void ILBuilder::Begin(ILBuilder* b, uint32_t opcode, uint32_t compareKind) {
    if (Frozen(b)) return;
    b->instruction.Reset();
    ILToken t = opcode & 0x1FF;
    if (compareKind != 0) t |= (compareKind & 7) << 9 | 1u << 16;
    b->token = t;
    b->instruction.SetToken(t);
    b->destinationCount = 0;
    b->sourceCount = 0;
}

void ILBuilder::AddDestination(ILBuilder* b, uint32_t file, uint32_t number, uint32_t maskCode,
                               uint32_t flags) {
    if (Frozen(b)) return;
    ILOperand w = WithRegister(kILDefaultDestination, file, number);
    w = ILWithField(w, 38, 4, ILMaskBits(maskCode)) | DestinationFlags(flags);
    b->instruction.SetDestination(b->destinationCount, w);
    b->destinationCount += 1;
}

void ILBuilder::AddSource(ILBuilder* b, uint32_t file, uint32_t number, uint32_t swizzleCode,
                          uint32_t flags) {
    if (Frozen(b)) return;
    AddSourceUnguarded(b, file, number, swizzleCode, flags);
}

void ILBuilder::AddSourceUnguarded(ILBuilder* b, uint32_t file, uint32_t number,
                                   uint32_t swizzleCode, uint32_t flags) {
    const uint32_t s = b->sourceCount;
    ILOperand w = WithRegister(b->instruction.GetSource(s), file, number);
    w = ILWithField(w, 38, 8, ILSwizzleByte(swizzleCode));
    w |= uint64_t{flags & kSourceFlagMask} << kSourceFlagLowBit;
    b->instruction.SetSource(s, w);
    b->sourceCount = s + 1;
}

void ILBuilder::AddVectorLiteral(ILBuilder* b, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    if (Frozen(b)) return;
    const uint32_t values[4] = {x, y, z, w};
    PlaceLiteral(b, 4, values);
}

void ILBuilder::AddScalarLiteral(ILBuilder* b, uint32_t value) {
    if (Frozen(b)) return;
    const uint32_t values[4] = {value, value, value, value};
    PlaceLiteral(b, 1, values);
}

void ILBuilder::SetPredicate(ILBuilder* b, uint32_t number, uint32_t swizzleCode, bool mark) {
    if (Frozen(b)) return;
    ILOperand w = WithRegister(kILDefaultSource, kILRegPredicate, number);
    b->instruction.SetPredicate(ILWithField(w, 38, 8, ILSwizzleByte(swizzleCode)));
    if (mark) {
        b->token |= kILTokenPredicated;
        b->instruction.SetToken(b->token);
    }
}

void ILBuilder::SetTokenField12(ILBuilder* b, uint32_t value) {
    if (Frozen(b)) return;
    b->token = (b->token & ~(3u << 12)) | (value & 3) << 12;
    b->instruction.SetToken(b->token);
}

void ILBuilder::SetTargetNumber(ILBuilder* b, uint32_t number) {
    if (Frozen(b)) return;
    b->instruction.SetTargetNumber(number);
}

uint32_t ILBuilder::Append(ILBuilder* b) {
    if (Frozen(b)) return b->status;
    b->status = AppendInstruction(b->container, &b->instruction);
    return b->status;
}

void ILBuilder::Destroy(ILBuilder* b) {
    b->instruction.Destroy();
}
