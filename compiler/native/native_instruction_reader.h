// Instruction readers: decode the fields of an encoded 16-byte native
// instruction for one core family.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"
#include "compiler/native/native_instruction.h"

class NativeInstructionReader : public CompilerObject {
  public:
    ~NativeInstructionReader() override = default;

    virtual uint32_t GetReservedValue() const { return 0; }
    virtual void ReservedHook() {}
    virtual uint32_t GetFlagRegister() const;
    virtual uint32_t GetDestinationRegisterFile() const;
    virtual uint32_t GetDestinationAddressSubregister() const;
    virtual uint32_t GetDestinationAddressImmediate() const;
    virtual uint32_t GetDestinationType() const;
    virtual uint32_t GetDestinationElementSize() const;
    virtual uint32_t GetDestinationRegisterCount() const;
    virtual uint32_t GetSourceRegisterCount(uint32_t src) const;
    virtual uint32_t GetSourceRegisterFile(uint32_t src) const;
    virtual uint32_t GetSourceAddressSubregister(uint32_t src) const;
    virtual uint32_t GetSourceAddressImmediate(uint32_t src) const;
    virtual uint32_t GetSourceType(uint32_t src) const;
    virtual uint32_t GetSourceElementSize(uint32_t src) const;
    virtual uint32_t GetChannelQuarter() const;
    virtual uint32_t GetNibbleControl() const;
    virtual uint32_t GetDependencyControl() const;
    virtual uint32_t GetMaskControl() const;
    virtual uint32_t GetBranchControl() const;
    virtual uint32_t GetConditionModifier() const;
    virtual uint32_t GetExtendedDescriptor() const;
    virtual uint32_t GetReservedValue24() const { return 0; }
    virtual uint32_t GetJumpOffset() const;
    virtual uint32_t GetUpdateOffset() const;
    virtual bool IsJumpInstruction() const;
    virtual uint32_t GetMessageTarget() const;
    virtual uint32_t GetAccWriteControl() const;
    virtual CompilerStatus Initialise() { return kStatusOk; }
    virtual uint32_t DecodeOpcode();
    virtual uint32_t GetThreeSourceDestinationRegisterFile() const { return 1; }
    virtual uint32_t GetThreeSourceDestinationRegister() const;
    virtual uint32_t GetThreeSourceDestinationSubregister() const;
    virtual uint32_t GetThreeSourceWriteMaskX() const;
    virtual uint32_t GetThreeSourceWriteMaskY() const;
    virtual uint32_t GetThreeSourceWriteMaskZ() const;
    virtual uint32_t GetThreeSourceWriteMaskW() const;
    virtual uint32_t GetThreeSourceNegate(uint32_t src) const;
    virtual uint32_t GetThreeSourceAbsolute(uint32_t src) const;
    virtual uint32_t GetThreeSourceRegisterFile(uint32_t) const { return 1; }
    virtual uint32_t GetThreeSourceRegister(uint32_t src) const;
    virtual uint32_t GetThreeSourceSubregister(uint32_t src) const;
    virtual uint32_t GetThreeSourceSwizzleX(uint32_t src) const;
    virtual uint32_t GetThreeSourceSwizzleY(uint32_t src) const;
    virtual uint32_t GetThreeSourceSwizzleZ(uint32_t src) const;
    virtual uint32_t GetThreeSourceSwizzleW(uint32_t src) const;
    virtual uint32_t GetThreeSourceFlagRegister() const;
    virtual uint32_t GetThreeSourceReplicate(uint32_t src) const;
    virtual uint32_t GetReservedValue50() const { return 0; }
    virtual uint32_t GetSplitSendSourceRegister() const { return 0; }
    virtual uint32_t GetSplitSendSourceSubregister() const { return 0; }

    uint32_t GetSourceSubregister(uint32_t src) const;
    uint32_t GetSourceArchitectureRegisterClass(uint32_t src) const;
    uint32_t GetSourceArchitectureRegisterIndex(uint32_t src) const;
    uint32_t ComputeOperandRegisterSpan(bool isSource, bool isDestination, uint32_t src,
                                        uint32_t fallback) const;

    // Fields every reader decodes the same way.
    uint32_t Opcode() const { return instruction[0] & 0x7f; }
    uint32_t ExecutionSize() const { return static_cast<uint32_t>(GetBits(instruction, 23, 21)); }
    bool IsVectorMode() const { return GetBit(instruction, 8) != 0; }
    bool IsCompacted() const { return IsCompactedInstruction(instruction); }
    // Size the instruction occupies in final code: 8 when compacted, else 16.
    uint32_t InstructionSize() const {
        return IsCompacted() ? kCompactedInstructionSize : kNativeInstructionSize;
    }
    uint32_t GetDestinationRegister() const {
        return static_cast<uint32_t>(GetBits(instruction, 60, 53));
    }
    uint32_t GetSourceRegister(uint32_t src) const;
    bool IsDestinationIndirect() const { return GetBit(instruction, 63) != 0; }
    bool IsSourceIndirect(uint32_t src) const;
    uint32_t GetImmediate() const { return static_cast<uint32_t>(GetBits(instruction, 127, 96)); }
    bool Layout11() const { return family >= 11; }
    int32_t Family() const { return family; }

    int64_t referenceCount = 0;
    const uint8_t* instruction = nullptr;
    uint8_t threeSource = 0;
    PlatformRecord platform{};

  protected:
    explicit NativeInstructionReader(const PlatformRecord& record, int32_t classFamily)
        : platform(record), family(classFamily) {}
    bool ExtendedSubregisters() const { return family > 10 && platform.ProductFamily() != 16; }
    uint32_t ArchClassCount(uint32_t regClass, uint32_t c) const;

    int32_t family;
};

class NativeInstructionReader9 : public NativeInstructionReader {
  public:
    explicit NativeInstructionReader9(const PlatformRecord& record, int32_t classFamily = 9)
        : NativeInstructionReader(record, classFamily) {}
};
class NativeInstructionReader10 : public NativeInstructionReader9 {
  public:
    explicit NativeInstructionReader10(const PlatformRecord& record, int32_t classFamily = 10)
        : NativeInstructionReader9(record, classFamily) {}
};
class NativeInstructionReader11 : public NativeInstructionReader10 {
  public:
    explicit NativeInstructionReader11(const PlatformRecord& record, int32_t classFamily = 11)
        : NativeInstructionReader10(record, classFamily) {}
};
class NativeInstructionReader12 : public NativeInstructionReader11 {
  public:
    explicit NativeInstructionReader12(const PlatformRecord& record)
        : NativeInstructionReader11(record, 12) {}
};

// Element size of a type as the readers count it.
uint32_t ReaderElementSize(uint32_t type, bool layout11);

CompilerStatus CreateInstructionReader(NativeInstructionReader** out,
                                       const PlatformRecord& platform);
void ReleaseInstructionReaderRef(NativeInstructionReader** slot);
