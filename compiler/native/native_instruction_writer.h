// Instruction writers: one 16-byte native instruction under construction and
// setters that place every field where the target's core family keeps it.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/ir_encoder.h"
#include "compiler/native/native_instruction.h"

// How a packed operand narrows its type: mode 0 none, 1 to 16-bit, other
// values to bytes; a set halve flag halves the element factor.
struct SourcePacking {
    uint32_t mode = 0;
    uint8_t halve = 0;
};

// A source region {vertical stride, width, horizontal stride}.
struct SourceRegion {
    uint32_t verticalStride = 0;
    uint32_t width = 1;
    uint32_t horizontalStride = 0;
};

// Behaviour shared by the region-mode and vector-mode writers. The layout
// classes switch the field positions through the two flags below.
// The writers are the IR encoders' native writers.
class NativeWriterBase : public CompilerObject, public IRNativeWriter {
  public:
    explicit NativeWriterBase(const PlatformRecord& platform);
    ~NativeWriterBase() override = default;
    uint8_t* Bytes() override { return instruction; }
    // Vector-mode destination write mask (bits 51:48).
    void SetDestinationWriteMask(uint32_t mask) override { SetBits(instruction, 51, 48, mask & 0xf); }

    void ResetToNop() override = 0;
    virtual void ResetToSend() = 0;
    virtual CompilerStatus Validate() { return kStatusOk; }
    virtual bool MatchesCoreFamily(int32_t family) const { return family == classFamily; }
    void SetChannelQuarter(uint32_t quarter) override = 0;
    virtual void SetMaskControl(uint32_t on);
    virtual void SetMaskControlEnum(uint32_t value);
    virtual void SetAccWriteControl(uint32_t on);
    virtual void SetDestinationRegisterFile(uint32_t file);
    virtual void SetDestinationType(uint32_t type);
    virtual void SetSourceRegisterFile(uint32_t src, uint32_t file);
    virtual void SetSourceType(uint32_t src, uint32_t type);
    virtual void SetNibbleControl(uint32_t on);
    virtual void SetFlagRegister(uint32_t flag);
    virtual void SetConditionOrFunction(uint32_t value);
    virtual void SetMessageTarget(uint32_t index);
    virtual void SetJumpOffset(int32_t value);
    virtual void SetUpdateOffset(int32_t value);
    virtual void SetExtendedDescriptor(uint32_t value);
    virtual CompilerStatus Initialise();
    void OnOpcodeSet(uint32_t opcode) override;

    // Shared non-virtual setters.
    void SetSourceAbsolute(uint32_t src, uint8_t on);
    void SetSourceNegate(uint32_t src, uint8_t on);
    void SetSourceImmediate(uint32_t src, int32_t value, uint32_t type, SourcePacking packing = {});
    void SetSourceImmediate(uint32_t src, uint32_t value, uint32_t type,
                            SourcePacking packing = {});
    void EncodeSourceImmediate(uint32_t src, uint32_t value, uint32_t type,
                               SourcePacking packing = {}) {
        SetSourceImmediate(src, value, type, packing);
    }
    void SetSourceImmediateFloat(uint32_t src, uint32_t type, SourcePacking packing, float value);
    // Selects the special accumulator (0-7, 8 none) of the destination or of
    // three-source source 0-2 of a multiply-add with special accumulators;
    // the selects take the write-mask and swizzle bits of those operands.
    void SetDestinationSpecialAccumulator(uint32_t select);
    void SetSourceSpecialAccumulator(uint32_t src, uint32_t select);

    // Opcode byte helpers used by every encoder.
    uint32_t Opcode() const { return instruction[0] & 0x7f; }
    void SetOpcode(uint32_t opcode) {
        instruction[0] = static_cast<uint8_t>((instruction[0] & 0x80) | (opcode & 0x7f));
        OnOpcodeSet(opcode & 0x7f);
    }
    uint32_t ExecutionSize() const { return static_cast<uint32_t>(GetBits(instruction, 23, 21)); }
    void SetExecutionSize(uint32_t code) { SetBits(instruction, 23, 21, code); }
    void SetPredicate(uint32_t control, uint32_t inverse) {
        SetBits(instruction, 19, 16, control);
        SetBit(instruction, 20, inverse);
    }
    void SetThreadControl(uint32_t value) { SetBits(instruction, 15, 14, value); }
    void SetSaturate(uint32_t on) { SetBit(instruction, 31, on); }

    int32_t CoreFamily() const { return platform.CoreFamily(); }
    bool Layout11() const { return layout11; }

    int64_t referenceCount = 0;
    PlatformRecord platform;
    uint8_t instruction[16] = {};

  protected:
    void CopyTemplate(NativeTemplate which);
    // Writes the 32-bit immediate after the packing rules and marks src as an
    // immediate of the final type.
    void StoreImmediate(uint32_t src, uint32_t value, uint32_t type, SourcePacking packing);
    // Families 10-12: bits 127:64 = (high << 32) | low, src an immediate of type.
    void StoreImmediate64(uint32_t src, uint32_t high, uint32_t low, uint32_t type);

    int32_t classFamily = 9;
    bool layout11 = false;
    bool family12 = false;
    bool regionMode = false;
};

// Element size of a type as the writers count sub-registers: 4 for 0, 1, 6-9;
// 2 for 2, 3, 10; 1 for 4, 5; 0 above 10.
uint32_t WriterElementSize(uint32_t type);

// Writes the region codes of native source 0 or 1; other sources change nothing.
// The three codes are adjacent (vertical stride 24:21, width 20:18, horizontal
// stride 17:16 above the source's base bit): one 9-bit field write.
inline void EncodeSourceRegion(NativeWriterBase* writer, uint32_t src, uint32_t verticalStride,
                               uint32_t width, uint32_t horizontalStride) {
    if (src > 1) return;
    const uint32_t b = src == 0 ? 64 : 96;
    const uint32_t codes = VerticalStrideCode(verticalStride) << 5 | WidthCode(width) << 2 |
                           HorizontalStrideCode(horizontalStride);
    SetBits(writer->instruction, b + 24, b + 16, codes);
}
void EncodeSourceVerticalStride(NativeWriterBase* writer, uint32_t src, uint32_t stride);

class NativeInstructionWriter : public NativeWriterBase {
  public:
    using NativeWriterBase::NativeWriterBase;

    void SetChannelQuarter(uint32_t quarter) override;
    void SetDestinationRegister(uint32_t file, uint32_t reg, uint32_t element,
                                uint32_t type) override;
    virtual void SetDestinationIndirectAddress(uint32_t file, uint32_t addressSubregister,
                                               int32_t addressImmediate, uint32_t type);
    virtual void SetSourceIndirectAddress(uint32_t src, uint32_t file, uint32_t addressSubregister,
                                          int32_t addressImmediate, uint32_t type);
    virtual void BuildMove(uint32_t destinationRegister, uint32_t sourceRegister,
                           uint32_t sourceElement, uint32_t channels, uint32_t type, uint8_t negate,
                           uint8_t absolute, const SourceRegion* region);
    virtual void SetBranchControl(uint32_t on);
    virtual int32_t ConvertOffsetUnits(int32_t offset, uint32_t mode) const;
    virtual void SetSourceImmediate64(uint32_t src, uint32_t high, uint32_t low, uint32_t type);
    virtual void SetSplitSendSource(uint32_t source0Register, uint32_t messageLength,
                                    uint32_t source1Register, uint32_t source1Length);
    virtual void ResetToSplitSend();

    void SetSourceRegister(uint32_t src, uint32_t file, uint32_t reg, uint32_t element,
                           uint32_t type) override;
    void SetSourceRegisterDefault(uint32_t src, uint32_t file, uint32_t reg, uint32_t element,
                                  uint32_t type) {
        SetSourceRegister(src, file, reg, element, type);
    }
    void SetSourceRegisterStrided(uint32_t src, uint32_t file, uint32_t reg, uint32_t element,
                                  uint32_t type, SourcePacking packing);
    void SetDestinationRegisterStrided(uint32_t file, uint32_t reg, uint32_t element, uint32_t type,
                                       SourcePacking packing);
    void SetDestinationArchitectureRegister(uint32_t reg, uint32_t subregister);
    void SetSourceArchitectureRegister(uint32_t src, uint32_t reg, uint32_t subregister);
};

class NativeInstructionWriter9 : public NativeInstructionWriter {
  public:
    explicit NativeInstructionWriter9(const PlatformRecord& platform);
    void ResetToNop() override;
    void ResetToSend() override;
};
class NativeInstructionWriter10 : public NativeInstructionWriter9 {
  public:
    explicit NativeInstructionWriter10(const PlatformRecord& platform);
};
class NativeInstructionWriter11Layout : public NativeInstructionWriter10 {
  public:
    explicit NativeInstructionWriter11Layout(const PlatformRecord& platform);
};
class NativeInstructionWriter11 : public NativeInstructionWriter11Layout {
  public:
    explicit NativeInstructionWriter11(const PlatformRecord& platform);
};
class NativeInstructionWriter12Layout : public NativeInstructionWriter11 {
  public:
    explicit NativeInstructionWriter12Layout(const PlatformRecord& platform);
};
class NativeInstructionWriter12 : public NativeInstructionWriter12Layout {
  public:
    explicit NativeInstructionWriter12(const PlatformRecord& platform);
};

class NativeVectorInstructionWriter : public NativeWriterBase {
  public:
    using NativeWriterBase::NativeWriterBase;

    void SetChannelQuarter(uint32_t quarter) override;
    void SetDestinationRegister(uint32_t file, uint32_t reg, uint32_t element,
                                uint32_t type) override;
    virtual void SetDestinationIndirectAddress(uint32_t file, uint32_t addressSubregister,
                                               int32_t addressImmediate, uint32_t type);
    virtual void SetSourceIndirectAddress(uint32_t src, uint32_t file, uint32_t addressSubregister,
                                          int32_t addressImmediate, uint32_t type);
    virtual int32_t ConvertOffsetUnits(int32_t offset, uint32_t mode) const;
    virtual void ResetToThreeSource();
    virtual void SetThreeSourceAbsolute(uint32_t src, uint32_t on);
    virtual void SetThreeSourceNegate(uint32_t src, uint32_t on);
    virtual void SetThreeSourceReplicate(uint32_t src, uint32_t on);
    virtual void SetThreeSourceFlagRegister(uint32_t flag);
    virtual void SetThreeSourceDestination(uint32_t ignored, uint32_t reg, uint32_t element,
                                           uint32_t type);
    virtual void SetThreeSourceDestinationStrided(uint32_t ignored, uint32_t reg, uint32_t element,
                                                  uint32_t type, SourcePacking packing);
    virtual void SetThreeSourceRegister(uint32_t src, uint32_t ignored, uint32_t reg,
                                        uint32_t element, uint32_t type);
    virtual void SetThreeSourceRegisterStrided(uint32_t src, uint32_t file, uint32_t reg,
                                               uint32_t element, uint32_t type,
                                               SourcePacking packing);
    virtual void SetThreeSourceSourceType(uint32_t src, uint32_t type);
    virtual void SetThreeSourceDestinationType(uint32_t type);
    virtual void SetThreeSourceWriteMask(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    virtual void SetThreeSourceSwizzle(uint32_t src, uint32_t x, uint32_t y, uint32_t z,
                                       uint32_t w);
    virtual void SetThreeSourceDestinationSubregister(uint32_t byteOffset);
    virtual void SetSourceImmediate64(uint32_t src, uint32_t high, uint32_t low, uint32_t type);
    virtual void SetBranchControl(uint32_t on);
    virtual void SetThreeSourceWriteMaskCode(uint32_t code);
    virtual void SetThreeSourceSwizzleCode(uint32_t src, uint32_t code);
    virtual void SetSplitSendSource(uint32_t source0Register, uint32_t messageLength,
                                    uint32_t source1Register, uint32_t source1Length);

    void SetSourceRegister(uint32_t src, uint32_t file, uint32_t reg, uint32_t element,
                           uint32_t type) override;
};

class NativeVectorInstructionWriter9 : public NativeVectorInstructionWriter {
  public:
    explicit NativeVectorInstructionWriter9(const PlatformRecord& platform);
    void ResetToNop() override;
    void ResetToSend() override;
};
class NativeVectorInstructionWriter10 : public NativeVectorInstructionWriter9 {
  public:
    explicit NativeVectorInstructionWriter10(const PlatformRecord& platform);
};
class NativeVectorInstructionWriter11Layout : public NativeVectorInstructionWriter10 {
  public:
    explicit NativeVectorInstructionWriter11Layout(const PlatformRecord& platform);
};
class NativeVectorInstructionWriter11 : public NativeVectorInstructionWriter11Layout {
  public:
    explicit NativeVectorInstructionWriter11(const PlatformRecord& platform);
};
class NativeVectorInstructionWriter12 : public NativeVectorInstructionWriter11 {
  public:
    explicit NativeVectorInstructionWriter12(const PlatformRecord& platform);
};

// Factories: status 6 for a core family other than 9-12, 4 without memory;
// *out holds one reference on success.
CompilerStatus CreateInstructionWriter(NativeInstructionWriter** out,
                                       const PlatformRecord& platform);
CompilerStatus CreateVectorInstructionWriter(NativeVectorInstructionWriter** out,
                                             const PlatformRecord& platform);
void ReleaseInstructionWriterRef(NativeInstructionWriter** slot);
void ReleaseVectorInstructionWriterRef(NativeVectorInstructionWriter** slot);
