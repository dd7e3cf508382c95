// Kind 29: a fragment program's write of its results to one render target
// (IR opcodes 737-797, one payload shape each). The encoder moves the payload
// parts into consecutive fixed registers, fills the two-register header when
// one is used and sends one conditional send to the render cache. The
// per-family classes supply the set-up; encoding is this class's.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

inline constexpr uint32_t kIROpcodeRenderTargetFirst = 737;
inline constexpr uint32_t kIROpcodeRenderTargetLast = 797;

// Which payload parts an opcode's shape has.
struct RenderTargetShape {
    bool sourceZeroAlpha = false;
    bool depth = false;
    bool outputMask = false;
    bool color = false;
    bool replicated = false;
    bool dualSource = false;
    bool stencil = false;
};

// The shape of opcode 737..797; all false outside.
RenderTargetShape RenderTargetShapeOf(uint32_t opcode);

class Kind29Instruction : public IRInstruction {
  public:
    Kind29Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                      uint32_t renderTargetIndex, uint8_t predicated,
                      const CompilerPlatformRecord& platform, uint8_t forceHeader)
        : IRInstruction(arena, 29, simdWidth, opcode),
          forceHeader(forceHeader),
          predicated(predicated),
          renderTargetIndex(renderTargetIndex),
          platform(platform) {}

    bool HasSideEffects() override { return true; }
    uint32_t GetKindAttribute40() override { return endOfThread; }
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable*, ConstantValueMap*,
                            SimplifyContext*) override {
        *replacement = nullptr;
        return kStatusOk;
    }
    uint32_t GetSourceDataType(uint32_t) override { return 0; }
    uint32_t GetLeadingRegisterCount() override;

    virtual bool HasDepth() { return Shape().depth; }
    virtual bool HasSourceZeroAlpha() { return Shape().sourceZeroAlpha; }
    virtual bool HasColor() { return Shape().color; }
    virtual bool HasOutputMask() { return Shape().outputMask; }
    virtual bool IsReplicatedData() { return Shape().replicated; }
    virtual bool IsDualSource() { return Shape().dualSource; }
    virtual bool HasStencil() { return Shape().stencil; }
    virtual CompilerStatus Setup(uint32_t registersPerParameter) = 0;
    virtual uint32_t GetFamilyCode() { return 6; }
    virtual CompilerStatus EncodeSimd16SingleSource(IREmitter* emitter);
    virtual CompilerStatus EncodeReplicatedData(IREmitter* emitter);
    virtual CompilerStatus EncodeReplicatedColor(IREmitter* emitter);
    virtual CompilerStatus EncodeSimd8SingleSource(IREmitter* emitter);
    virtual CompilerStatus EncodeDualSource(bool lowHalf, IREmitter* emitter);

    bool IsHalfFloatColor();
    void SetRenderTargetIndex(uint32_t v) { renderTargetIndex = v; }
    void SetLastRenderTarget(uint8_t v) { lastRenderTarget = v; }
    void SetEndOfThread(uint8_t v) { endOfThread = v; }
    void SetSaturateColor(uint8_t v) { saturateColor = v; }
    void SetSaturateDepth(uint8_t v) { saturateDepth = v; }
    uint8_t GetSaturateColor() const { return saturateColor; }
    uint8_t GetSaturateDepth() const { return saturateDepth; }
    void SetControlBit3() { controlBit3 = 1; }
    // The message writes the second half of a 16-wide dispatch.
    void SetSecondHalf(uint8_t v) { secondHalf = v; }

    uint8_t forceHeader;
    uint8_t predicated;
    uint32_t renderTargetIndex;
    uint8_t lastRenderTarget = 0;
    uint8_t endOfThread = 0;
    uint8_t saturateColor = 0;
    uint8_t saturateDepth = 0;
    CompilerPlatformRecord platform;
    uint8_t controlBit3 = 0;
    uint8_t secondHalf = 0;

  private:
    RenderTargetShape Shape() const { return RenderTargetShapeOf(opcode); }
};

// The render-target write class of core families 9, 10, 11 and next: its
// set-up lays out the payload sources and the payload destination.
class Kind29Instruction9 : public Kind29Instruction {
  public:
    using Kind29Instruction::Kind29Instruction;
    CompilerStatus Setup(uint32_t registersPerParameter) override;
    bool HasSourceDestinationOverlap() override { return true; }
    bool IsFixedRegisterDestination(uint32_t) override { return true; }
    bool ReadsOldDestinationValue() override { return !AllChannels() && sourceCount != 0; }
    // Whether payload register n can be a source's own register: only the
    // parts that the encoder moves unchanged (not the colour, depth,
    // trailing value or sample mask, which it converts or places).
    bool FindNaturallyTiedSource(uint32_t d, uint32_t n, uint32_t* source, uint32_t* reg) override;
    uint32_t GetEmitDestinationRegister() override {
        return destinationCount > 0 ? Destination(0).value : 0;
    }
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t k) override;
    uint32_t GetAuxWord() override { return kindScratchWord; }
    void SetAuxWord(uint32_t w) override { kindScratchWord = w; }
    uint8_t GetAuxByte() override { return kindScratchByte; }
    void SetAuxByte(uint8_t b) override { kindScratchByte = b; }
};

class Kind29Instruction12 : public Kind29Instruction9 {
  public:
    using Kind29Instruction9::Kind29Instruction9;
    uint32_t GetFamilyCode() override { return 1; }
};

// Family 12: the family-12 class; 9, 10, 11 and next: Kind29Instruction9;
// another family 4 and null. A failed set-up answers its status with bit 0
// clear.
CompilerStatus CreateKind29Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerParameter, uint32_t renderTargetIndex,
                                       uint8_t predicated, CompilerPlatformRecord platform,
                                       uint8_t forceHeader, Kind29Instruction** out);
