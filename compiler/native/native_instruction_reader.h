// Instruction readers: decode the fields of an encoded 16-byte native
// instruction for one core family.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"
#include "compiler/native/native_instruction.h"

// The family classes override none of the field queries: the queries the
// register counts and the list scheduler's decode read are final, so those
// calls bind directly (and inline where defined below) instead of going
// through the virtual table for every field.
class NativeInstructionReader : public CompilerObject {
  public:
    ~NativeInstructionReader() override = default;

    virtual uint32_t GetReservedValue() const { return 0; }
    virtual void ReservedHook() {}
    virtual uint32_t GetFlagRegister() const;
    virtual uint32_t GetDestinationRegisterFile() const final;
    virtual uint32_t GetDestinationAddressSubregister() const;
    virtual uint32_t GetDestinationAddressImmediate() const;
    virtual uint32_t GetDestinationType() const final;
    virtual uint32_t GetDestinationElementSize() const final;
    virtual uint32_t GetDestinationRegisterCount() const final;
    virtual uint32_t GetSourceRegisterCount(uint32_t src) const final;
    virtual uint32_t GetSourceRegisterFile(uint32_t src) const final;
    virtual uint32_t GetSourceAddressSubregister(uint32_t src) const;
    virtual uint32_t GetSourceAddressImmediate(uint32_t src) const;
    virtual uint32_t GetSourceType(uint32_t src) const final;
    virtual uint32_t GetSourceElementSize(uint32_t src) const final;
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
    virtual uint32_t GetAccWriteControl() const final;
    virtual CompilerStatus Initialise() { return kStatusOk; }
    virtual uint32_t DecodeOpcode() final;
    virtual uint32_t GetThreeSourceDestinationRegisterFile() const final { return 1; }
    virtual uint32_t GetThreeSourceDestinationRegister() const final;
    virtual uint32_t GetThreeSourceDestinationSubregister() const final;
    virtual uint32_t GetThreeSourceWriteMaskX() const;
    virtual uint32_t GetThreeSourceWriteMaskY() const;
    virtual uint32_t GetThreeSourceWriteMaskZ() const;
    virtual uint32_t GetThreeSourceWriteMaskW() const;
    virtual uint32_t GetThreeSourceNegate(uint32_t src) const;
    virtual uint32_t GetThreeSourceAbsolute(uint32_t src) const;
    virtual uint32_t GetThreeSourceRegisterFile(uint32_t) const { return 1; }
    virtual uint32_t GetThreeSourceRegister(uint32_t src) const final;
    virtual uint32_t GetThreeSourceSubregister(uint32_t src) const final;
    virtual uint32_t GetThreeSourceSwizzleX(uint32_t src) const;
    virtual uint32_t GetThreeSourceSwizzleY(uint32_t src) const;
    virtual uint32_t GetThreeSourceSwizzleZ(uint32_t src) const;
    virtual uint32_t GetThreeSourceSwizzleW(uint32_t src) const;
    virtual uint32_t GetThreeSourceFlagRegister() const;
    virtual uint32_t GetThreeSourceReplicate(uint32_t src) const;
    virtual uint32_t GetReservedValue50() const { return 0; }
    virtual uint32_t GetSplitSendSourceRegister() const final { return 0; }
    virtual uint32_t GetSplitSendSourceSubregister() const final { return 0; }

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
    static constexpr bool IsSplitSendOpcode(uint32_t opcode) {
        return opcode == kOpSplitSend || opcode == kOpSplitSendConditional;
    }
    static constexpr bool IsAnySend(uint32_t opcode) {
        return opcode >= kOpSend && opcode <= kOpSplitSendConditional;
    }
    // First bit of source 0's or source 1's operand fields.
    static constexpr uint32_t SourceBase(uint32_t src) { return src == 0 ? 64 : 96; }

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
inline uint32_t ReaderElementSize(uint32_t type, bool layout11) {
    if (layout11) {
        static constexpr uint8_t kSizes[] = {4, 4, 2, 2, 1, 1, 4, 4, 4, 4, 2};
        return type < sizeof kSizes ? kSizes[type] : 1;
    }
    switch (type) {
        case 0:
        case 1:
        case 6:
        case 7:
            return 4;
        case 2:
        case 3:
            return 2;
        default:
            return 1;
    }
}

inline uint32_t NativeInstructionReader::DecodeOpcode() {
    const uint32_t opcode = Opcode();
    threeSource = IsThreeSourceOpcode(opcode) ? 1 : 0;
    return opcode;
}

inline uint32_t NativeInstructionReader::GetDestinationRegisterFile() const {
    if (threeSource) return GetThreeSourceDestinationRegisterFile();
    return static_cast<uint32_t>(Layout11() ? GetBits(instruction, 36, 35)
                                            : GetBits(instruction, 33, 32));
}

inline uint32_t NativeInstructionReader::GetDestinationType() const {
    if (Layout11()) {
        if (threeSource)
            return TypeOfThreeSourceCode(static_cast<uint32_t>(GetBits(instruction, 48, 46)));
        return static_cast<uint32_t>(GetBits(instruction, 40, 37));
    }
    if (threeSource)
        return TypeOfThreeSourceCode(static_cast<uint32_t>(GetBits(instruction, 45, 44)));
    return static_cast<uint32_t>(GetBits(instruction, 36, 34));
}

inline uint32_t NativeInstructionReader::GetDestinationElementSize() const {
    return ReaderElementSize(GetDestinationType(), Layout11());
}

inline uint32_t NativeInstructionReader::GetSourceRegisterFile(uint32_t src) const {
    if (threeSource) return 1;
    if (src == 0)
        return static_cast<uint32_t>(Layout11() ? GetBits(instruction, 42, 41)
                                                : GetBits(instruction, 38, 37));
    if (src == 1)
        return static_cast<uint32_t>(Layout11() ? GetBits(instruction, 90, 89)
                                                : GetBits(instruction, 43, 42));
    return 1;
}

inline uint32_t NativeInstructionReader::GetSourceType(uint32_t src) const {
    if (Layout11()) {
        if (threeSource) {
            uint32_t type =
                TypeOfThreeSourceCode(static_cast<uint32_t>(GetBits(instruction, 45, 43)));
            if ((src == 1 || src == 2) && ExtendedSubregisters() &&
                (type == kTypeF || type == kTypeHF))
                type = GetBit(instruction, src == 1 ? 36 : 35) ? kTypeHF : kTypeF;
            return type;
        }
        if (src == 0) return static_cast<uint32_t>(GetBits(instruction, 46, 43));
        if (src == 1) {
            if (family >= 12 && (Opcode() == kOpSend || Opcode() == kOpSendConditional)) return 0;
            return static_cast<uint32_t>(GetBits(instruction, 94, 91));
        }
        return kTypeF;
    }
    if (threeSource)
        return TypeOfThreeSourceCode(static_cast<uint32_t>(GetBits(instruction, 43, 42)));
    if (src == 0) return static_cast<uint32_t>(GetBits(instruction, 41, 39));
    if (src == 1) return static_cast<uint32_t>(GetBits(instruction, 46, 44));
    return kTypeF;
}

inline uint32_t NativeInstructionReader::GetSourceElementSize(uint32_t src) const {
    return ReaderElementSize(GetSourceType(src), Layout11());
}

inline uint32_t NativeInstructionReader::GetAccWriteControl() const {
    if (family >= 12 && IsAnySend(Opcode())) return 0;
    return GetBit(instruction, 28);
}

inline uint32_t NativeInstructionReader::GetThreeSourceDestinationRegister() const {
    return static_cast<uint32_t>(GetBits(instruction, 63, 56));
}

inline uint32_t NativeInstructionReader::GetThreeSourceDestinationSubregister() const {
    if (ExtendedSubregisters())
        return static_cast<uint32_t>(GetBits(instruction, 55, 54) * 8 +
                                     GetBit(instruction, 53) * 2);
    return static_cast<uint32_t>(GetBits(instruction, 55, 53) * 4);
}

inline uint32_t NativeInstructionReader::GetThreeSourceRegister(uint32_t src) const {
    if (src > 2) return 0;
    const uint32_t low = 76 + 21 * src;
    return static_cast<uint32_t>(GetBits(instruction, low + 7, low));
}

inline uint32_t NativeInstructionReader::GetThreeSourceSubregister(uint32_t src) const {
    if (src > 2) return 0;
    const uint32_t low = 73 + 21 * src;
    uint32_t bytes = static_cast<uint32_t>(GetBits(instruction, low + 2, low)) * 4;
    if (ExtendedSubregisters() && GetBit(instruction, low + 11)) bytes += 2;
    return bytes;
}

inline uint32_t NativeInstructionReader::GetSourceRegister(uint32_t src) const {
    if (threeSource) return GetThreeSourceRegister(src);
    if (src > 1) return 0;
    const uint32_t b = SourceBase(src);
    return static_cast<uint32_t>(GetBits(instruction, b + 12, b + 5));
}

inline bool NativeInstructionReader::IsSourceIndirect(uint32_t src) const {
    return src <= 1 && GetBit(instruction, SourceBase(src) + 15) != 0;
}

inline uint32_t NativeInstructionReader::GetSourceSubregister(uint32_t src) const {
    if (threeSource) return GetThreeSourceSubregister(src);
    if (IsSplitSendOpcode(Opcode())) return GetSplitSendSourceSubregister();
    if (src > 1) return 0;
    const uint32_t b = SourceBase(src);
    if (IsVectorMode()) return GetBit(instruction, b + 4) * 16;
    return static_cast<uint32_t>(GetBits(instruction, b + 4, b));
}

inline uint32_t NativeInstructionReader::GetSourceArchitectureRegisterClass(uint32_t src) const {
    if (IsSplitSendOpcode(Opcode()))
        return (threeSource ? GetThreeSourceRegister(src) : GetSplitSendSourceRegister()) & 0xf0;
    if (src == 0) {
        if (!threeSource && IsSourceIndirect(0)) return instruction[8] & 0xf0;
        return static_cast<uint32_t>(GetBits(instruction, 76, 73) << 4);
    }
    if (src == 1) return static_cast<uint32_t>(GetBits(instruction, 108, 105) << 4);
    return 0;
}

inline uint32_t NativeInstructionReader::GetSourceArchitectureRegisterIndex(uint32_t src) const {
    if (IsSplitSendOpcode(Opcode()))
        return (threeSource ? GetThreeSourceRegister(src) : GetSplitSendSourceRegister()) & 15;
    if (src == 0) return static_cast<uint32_t>(GetBits(instruction, 72, 69));
    if (src == 1) return static_cast<uint32_t>(GetBits(instruction, 104, 101));
    return 0;
}

CompilerStatus CreateInstructionReader(NativeInstructionReader** out,
                                       const PlatformRecord& platform);
void ReleaseInstructionReaderRef(NativeInstructionReader** slot);
