#include "compiler/native/native_instruction_writer.h"

#include <new>

#include "compiler/native/container_ops.h"

namespace {

// Start bit of native source 0 or 1.
constexpr uint32_t SourceBase(uint32_t src) {
    return src == 0 ? 64 : 96;
}

uint32_t RegionVerticalStride(uint32_t code, uint32_t g) {
    return code == 1 ? 2 * g : code == 2 ? 4 * g : (code >= 3 && code <= 5) ? 8 * g : 0;
}
uint32_t RegionWidth(uint32_t code) {
    return code == 1 ? 2 : code == 2 ? 4 : (code >= 3 && code <= 5) ? 8 : 1;
}

// Applies the packing remap to type; returns the element factor.
uint32_t RemapPacking(SourcePacking packing, uint32_t* type) {
    uint32_t factor = 1;
    if (packing.mode == 1) {
        if (*type == kTypeUD || *type == kTypeD || *type == kTypeF) {
            *type = *type == kTypeUD ? kTypeUW : *type == kTypeD ? kTypeW : kTypeHF;
            factor = 2;
        }
    } else if (packing.mode != 0) {
        if (*type == kTypeUD || *type == kTypeD) {
            *type = *type == kTypeUD ? kTypeUB : kTypeB;
            factor = 4;
        }
    }
    if (packing.halve != 0) factor /= 2;
    return factor;
}

bool IsSplitSend(uint32_t opcode) {
    return opcode == kOpSplitSend || opcode == kOpSplitSendConditional;
}

bool IsSendOpcode(uint32_t opcode) {
    return opcode >= kOpSend && opcode <= kOpSplitSendConditional;
}

// Writes the family-12 split-send destination.
void SetSplitSendDestination(uint8_t* bytes, uint32_t file, uint32_t reg, uint32_t element,
                             uint32_t type) {
    SetBit(bytes, 35, file & 1);
    SetBit(bytes, 63, 0);
    SetBits(bytes, 60, 53, reg);
    SetBit(bytes, 52, (element >> 4) & 1);
    SetBits(bytes, 40, 37, type & 15);
}

void WriteSplitSendSource(uint8_t* bytes, uint32_t source0Register, uint32_t messageLength,
                          uint32_t source1Register, uint32_t source1Length) {
    SetBit(bytes, 79, 0);
    SetBits(bytes, 76, 69, source0Register);
    SetBit(bytes, 68, 0);
    if (GetBit(bytes, 77) == 0) SetBits(bytes, 124, 121, messageLength & 15);
    SetBit(bytes, 42, 0);
    SetBits(bytes, 67, 64, source1Length & 15);
    if (source1Length != 0) {
        SetBit(bytes, 36, 1);
        SetBits(bytes, 51, 44, source1Register);
    } else {
        SetBit(bytes, 36, 0);
        SetBits(bytes, 51, 44, 0);
    }
}

int32_t ConvertUnits(int32_t offset, uint32_t mode) {
    return mode == 0 ? offset / 16 : mode == 1 ? offset / 4 : offset;
}

}  // namespace

uint32_t WriterElementSize(uint32_t type) {
    switch (type) {
        case 0:
        case 1:
        case 6:
        case 7:
        case 8:
        case 9:
            return 4;
        case 2:
        case 3:
        case 10:
            return 2;
        case 4:
        case 5:
            return 1;
        default:
            return 0;
    }
}

void EncodeSourceVerticalStride(NativeWriterBase* writer, uint32_t src, uint32_t stride) {
    if (src > 1) return;
    const uint32_t b = SourceBase(src);
    SetBits(writer->instruction, b + 24, b + 21, VerticalStrideCode(stride));
}

// ---- Shared base ----------------------------------------------------------

NativeWriterBase::NativeWriterBase(const PlatformRecord& record) : platform(record) {}

void NativeWriterBase::CopyTemplate(NativeTemplate which) {
    memcpy(instruction, NativeTemplateBytes(which), 16);
}

void NativeWriterBase::SetMaskControl(uint32_t on) {
    SetBit(instruction, layout11 ? 34 : 9, on & 1);
}

void NativeWriterBase::SetMaskControlEnum(uint32_t value) {
    if (value <= 1) SetMaskControl(value);
}

void NativeWriterBase::SetAccWriteControl(uint32_t on) {
    SetBit(instruction, 28, on & 1);
}

void NativeWriterBase::SetDestinationRegisterFile(uint32_t file) {
    if (layout11) {
        SetBits(instruction, 36, 35, file & 3);
    } else {
        SetBits(instruction, 33, 32, file & 3);
    }
}

void NativeWriterBase::SetDestinationType(uint32_t type) {
    if (layout11) {
        SetBits(instruction, 40, 37, type & 15);
    } else {
        SetBits(instruction, 36, 34, type & 7);
    }
}

void NativeWriterBase::SetSourceRegisterFile(uint32_t src, uint32_t file) {
    if (src == 0) {
        if (layout11)
            SetBits(instruction, 42, 41, file & 3);
        else
            SetBits(instruction, 38, 37, file & 3);
    } else if (src == 1) {
        if (layout11)
            SetBits(instruction, 90, 89, file & 3);
        else
            SetBits(instruction, 43, 42, file & 3);
    }
}

void NativeWriterBase::SetSourceType(uint32_t src, uint32_t type) {
    if (src == 0) {
        if (layout11)
            SetBits(instruction, 46, 43, type & 15);
        else
            SetBits(instruction, 41, 39, type & 7);
    } else if (src == 1) {
        if (layout11) {
            // Family-12 sends keep their extended descriptor there.
            if (family12 && regionMode && IsSendOpcode(Opcode())) return;
            SetBits(instruction, 94, 91, type & 15);
        } else {
            SetBits(instruction, 46, 44, type & 7);
        }
    }
}

void NativeWriterBase::SetNibbleControl(uint32_t on) {
    SetBit(instruction, layout11 ? 11 : 47, on & 1);
}

void NativeWriterBase::SetFlagRegister(uint32_t flag) {
    if (layout11) {
        SetBits(instruction, 33, 32, flag & 3);
    } else {
        SetBit(instruction, 89, flag & 1);
        SetBit(instruction, 90, (flag >> 1) & 1);
    }
}

void NativeWriterBase::SetConditionOrFunction(uint32_t value) {
    SetBits(instruction, 27, 24, value & 15);
}

void NativeWriterBase::SetMessageTarget(uint32_t index) {
    static constexpr uint8_t kFamily9[] = {10, 5, 4, 9};
    static constexpr uint8_t kFamily10[] = {10, 5, 4, 9, 12};
    static constexpr uint8_t kFamily12[] = {10, 5, 9, 9, 12, 4};
    uint32_t code = 0;
    if (family12) {
        if (index < sizeof kFamily12) code = kFamily12[index];
    } else if (classFamily >= 10) {
        if (index < sizeof kFamily10) code = kFamily10[index];
    } else if (index < sizeof kFamily9) {
        code = kFamily9[index];
    }
    SetBits(instruction, 27, 24, code);
}

void NativeWriterBase::SetJumpOffset(int32_t value) {
    if (layout11)
        SetBits(instruction, 127, 96, static_cast<uint32_t>(value));
    else
        SetBits(instruction, 111, 96, static_cast<uint32_t>(value) & 0xffff);
}

void NativeWriterBase::SetUpdateOffset(int32_t value) {
    if (layout11)
        SetBits(instruction, 95, 64, static_cast<uint32_t>(value));
    else
        SetBits(instruction, 127, 112, static_cast<uint32_t>(value) & 0xffff);
}

void NativeWriterBase::SetExtendedDescriptor(uint32_t value) {
    if (!family12 || !regionMode) return;
    const uint32_t opcode = Opcode();
    if (opcode == kOpSend || opcode == kOpSendConditional) {
        SetBits(instruction, 67, 64, value & 15);
        SetBits(instruction, 83, 80, (value >> 4) & 15);
        SetBits(instruction, 88, 85, (value >> 8) & 15);
        SetBits(instruction, 94, 91, (value >> 12) & 15);
    } else {
        SetBits(instruction, 95, 80, value & 0xffff);
    }
}

CompilerStatus NativeWriterBase::Initialise() {
    ResetToNop();
    return kStatusOk;
}

void NativeWriterBase::OnOpcodeSet(uint32_t opcode) {
    if (layout11 && IsFlowOpcode(opcode)) SetSourceRegisterFile(0, kFileImmediate);
}

void NativeWriterBase::SetSourceAbsolute(uint32_t src, uint8_t on) {
    if (src <= 1) SetBit(instruction, src == 0 ? 77 : 109, on != 0);
}

void NativeWriterBase::SetSourceNegate(uint32_t src, uint8_t on) {
    if (src <= 1) SetBit(instruction, src == 0 ? 78 : 110, on != 0);
}

void NativeWriterBase::StoreImmediate(uint32_t src, uint32_t value, uint32_t type,
                                      SourcePacking packing) {
    const bool packable = type == kTypeUD || type == kTypeD || type == kTypeF;
    if (packing.mode == 0 || !packable) {
        if (type == kTypeUW || type == kTypeW) {
            value = (value & 0xffff) * 0x10001u;
        } else if (type == kTypeHF) {
            value = FloatBitsToHalf(value) * 0x10001u;
            type = kTypeHFImmediate;
        }
    } else if (packing.mode == 1) {
        if (type == kTypeF) {
            value = FloatBitsToHalf(value) * 0x10001u;
            type = kTypeHFImmediate;
        } else {
            value = (value & 0xffff) * 0x10001u;
            type = type == kTypeUD ? kTypeUW : kTypeW;
        }
    } else if (type != kTypeF) {
        type = type == kTypeUD ? kTypeUB : kTypeB;
    }
    SetBits(instruction, 127, 96, value);
    SetSourceRegisterFile(src, kFileImmediate);
    SetSourceType(src, type);
}

void NativeWriterBase::StoreImmediate64(uint32_t src, uint32_t high, uint32_t low, uint32_t type) {
    if (classFamily < 10) return;
    SetBits(instruction, 127, 64, (uint64_t{high} << 32) | low);
    SetSourceRegisterFile(src, kFileImmediate);
    SetSourceType(src, type);
}

void NativeWriterBase::SetSourceImmediate(uint32_t src, int32_t value, uint32_t type,
                                          SourcePacking packing) {
    StoreImmediate(src, static_cast<uint32_t>(value), type, packing);
}

void NativeWriterBase::SetSourceImmediate(uint32_t src, uint32_t value, uint32_t type,
                                          SourcePacking packing) {
    StoreImmediate(src, value, type, packing);
}

void NativeWriterBase::SetSourceImmediateFloat(uint32_t src, uint32_t type, SourcePacking packing,
                                               float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    StoreImmediate(src, bits, type, packing);
}

void NativeWriterBase::SetDestinationSpecialAccumulator(uint32_t select) {
    SetBits(instruction, 52, 49, select);
}

void NativeWriterBase::SetSourceSpecialAccumulator(uint32_t src, uint32_t select) {
    static constexpr uint32_t kLow[] = {65, 86, 107};
    if (src < 3) SetBits(instruction, kLow[src] + 3, kLow[src], select);
}

// ---- Region mode ----------------------------------------------------------

void NativeInstructionWriter::SetChannelQuarter(uint32_t quarter) {
    const uint32_t code = ExecutionSize();
    SetBits(instruction, 13, 12, (code >= 2 && code <= 4 && quarter <= 3) ? quarter : 0);
}

void NativeInstructionWriter::SetDestinationRegister(uint32_t file, uint32_t reg, uint32_t element,
                                                     uint32_t type) {
    if (family12 && IsSplitSend(Opcode())) {
        SetSplitSendDestination(instruction, file, reg, element, type);
        return;
    }
    SetDestinationRegisterFile(file);
    SetDestinationType(type);
    SetBit(instruction, 63, 0);
    SetBits(instruction, 62, 61, 1);
    SetBits(instruction, 60, 53, reg);
    SetBits(instruction, 52, 48, (element * WriterElementSize(type)) & 31);
}

void NativeInstructionWriter::SetDestinationIndirectAddress(uint32_t file,
                                                            uint32_t addressSubregister,
                                                            int32_t addressImmediate,
                                                            uint32_t type) {
    SetDestinationRegisterFile(file);
    SetDestinationType(type);
    SetBit(instruction, 63, 1);
    SetBits(instruction, 62, 61, 1);
    const uint32_t imm = static_cast<uint32_t>(addressImmediate);
    if (layout11) {
        SetBits(instruction, 56, 48, imm & 0x1ff);
        SetBit(instruction, 47, (imm >> 9) & 1);
        SetBits(instruction, 60, 57, addressSubregister & 15);
    } else {
        SetBits(instruction, 57, 48, imm & 0x3ff);
        SetBits(instruction, 60, 58, addressSubregister & 7);
    }
}

void NativeInstructionWriter::SetSourceIndirectAddress(uint32_t src, uint32_t file,
                                                       uint32_t addressSubregister,
                                                       int32_t addressImmediate, uint32_t type) {
    SetSourceRegisterFile(src, file);
    SetSourceType(src, type);
    const uint32_t code = ExecutionSize();
    EncodeSourceRegion(this, src, RegionVerticalStride(code, 1), RegionWidth(code),
                       (code >= 1 && code <= 5) ? 1 : 0);
    if (src > 1) return;
    const uint32_t b = SourceBase(src);
    const uint32_t imm = static_cast<uint32_t>(addressImmediate);
    SetBit(instruction, b + 15, 1);
    if (layout11) {
        SetBits(instruction, b + 8, b, imm & 0x1ff);
        SetBit(instruction, src == 0 ? 95 : 121, (imm >> 9) & 1);
        SetBits(instruction, b + 12, b + 9, addressSubregister & 15);
    } else {
        SetBits(instruction, b + 9, b, imm & 0x3ff);
        SetBits(instruction, b + 12, b + 10, addressSubregister & 7);
    }
}

void NativeInstructionWriter::BuildMove(uint32_t destinationRegister, uint32_t sourceRegister,
                                        uint32_t sourceElement, uint32_t channels, uint32_t type,
                                        uint8_t negate, uint8_t absolute,
                                        const SourceRegion* region) {
    ResetToNop();
    SetOpcode(kOpMove);
    SetExecutionSize(::ExecutionSizeCode(channels));
    SetDestinationRegister(kFileGeneral, destinationRegister, 0, type);
    SetSourceNegate(0, negate);
    SetSourceAbsolute(0, absolute);
    SetSourceRegister(0, kFileGeneral, sourceRegister, sourceElement, type);
    SetMaskControl(1);
    if (region != nullptr)
        EncodeSourceRegion(this, 0, region->verticalStride, region->width,
                           region->horizontalStride);
}

void NativeInstructionWriter::SetBranchControl(uint32_t on) {
    if (layout11) SetBit(instruction, 28, on & 1);
}

int32_t NativeInstructionWriter::ConvertOffsetUnits(int32_t offset, uint32_t mode) const {
    return ConvertUnits(offset, mode);
}

void NativeInstructionWriter::SetSourceImmediate64(uint32_t src, uint32_t high, uint32_t low,
                                                   uint32_t type) {
    StoreImmediate64(src, high, low, type);
}

void NativeInstructionWriter::SetSplitSendSource(uint32_t source0Register, uint32_t messageLength,
                                                 uint32_t source1Register, uint32_t source1Length) {
    if (family12)
        WriteSplitSendSource(instruction, source0Register, messageLength, source1Register,
                             source1Length);
}

void NativeInstructionWriter::ResetToSplitSend() {
    if (family12) CopyTemplate(NativeTemplate::kSplitSend);
}

void NativeInstructionWriter::SetSourceRegister(uint32_t src, uint32_t file, uint32_t reg,
                                                uint32_t element, uint32_t type) {
    const uint32_t code = ExecutionSize();
    SetSourceRegisterFile(src, file);
    SetSourceType(src, type);
    EncodeSourceRegion(this, src, RegionVerticalStride(code, 1), RegionWidth(code),
                       (code >= 1 && code <= 5) ? 1 : 0);
    if (src > 1) return;
    const uint32_t b = SourceBase(src);
    SetBit(instruction, b + 15, 0);
    SetBits(instruction, b + 12, b + 5, reg);
    SetBits(instruction, b + 4, b, (element * WriterElementSize(type)) & 31);
}

void NativeInstructionWriter::SetSourceRegisterStrided(uint32_t src, uint32_t file, uint32_t reg,
                                                       uint32_t element, uint32_t type,
                                                       SourcePacking packing) {
    const uint32_t g = RemapPacking(packing, &type);
    SetSourceRegister(src, file, reg, element * g, type);
    const uint32_t code = ExecutionSize();
    EncodeSourceRegion(this, src, RegionVerticalStride(code, g), RegionWidth(code),
                       (code >= 1 && code <= 5) ? g : 0);
}

void NativeInstructionWriter::SetDestinationRegisterStrided(uint32_t file, uint32_t reg,
                                                            uint32_t element, uint32_t type,
                                                            SourcePacking packing) {
    const uint32_t g = RemapPacking(packing, &type);
    SetDestinationRegister(file, reg, element * g, type);
    SetBits(instruction, 62, 61, g == 1 ? 1 : g == 2 ? 2 : g == 4 ? 3 : 0);
}

void NativeInstructionWriter::SetDestinationArchitectureRegister(uint32_t reg,
                                                                 uint32_t subregister) {
    SetDestinationRegisterFile(kFileArchitecture);
    SetDestinationType(kTypeUD);
    SetBit(instruction, 63, 0);
    SetBits(instruction, 62, 61, 1);
    SetBits(instruction, 60, 53, reg);
    SetBits(instruction, 52, 48, subregister & 31);
}

void NativeInstructionWriter::SetSourceArchitectureRegister(uint32_t src, uint32_t reg,
                                                            uint32_t subregister) {
    const uint32_t code = ExecutionSize();
    SetSourceRegisterFile(src, kFileArchitecture);
    SetSourceType(src, kTypeUD);
    EncodeSourceRegion(this, src, RegionVerticalStride(code, 1), RegionWidth(code),
                       (code >= 1 && code <= 5) ? 1 : 0);
    if (src > 1) return;
    const uint32_t b = SourceBase(src);
    SetBit(instruction, b + 15, 0);
    SetBits(instruction, b + 12, b + 5, reg);
    SetBits(instruction, b + 4, b, subregister & 31);
}

NativeInstructionWriter9::NativeInstructionWriter9(const PlatformRecord& record)
    : NativeInstructionWriter(record) {
    classFamily = 9;
    regionMode = true;
}

void NativeInstructionWriter9::ResetToNop() {
    CopyTemplate(NativeTemplate::kRegionNop);
}

void NativeInstructionWriter9::ResetToSend() {
    CopyTemplate(layout11 ? NativeTemplate::kRegionSend11 : NativeTemplate::kRegionSend9);
}

NativeInstructionWriter10::NativeInstructionWriter10(const PlatformRecord& record)
    : NativeInstructionWriter9(record) {
    classFamily = 10;
}
NativeInstructionWriter11Layout::NativeInstructionWriter11Layout(const PlatformRecord& record)
    : NativeInstructionWriter10(record) {
    classFamily = 11;
    layout11 = true;
}
NativeInstructionWriter11::NativeInstructionWriter11(const PlatformRecord& record)
    : NativeInstructionWriter11Layout(record) {}
NativeInstructionWriter12Layout::NativeInstructionWriter12Layout(const PlatformRecord& record)
    : NativeInstructionWriter11(record) {
    classFamily = 12;
    family12 = true;
}
NativeInstructionWriter12::NativeInstructionWriter12(const PlatformRecord& record)
    : NativeInstructionWriter12Layout(record) {}

// ---- Vector mode ----------------------------------------------------------

void NativeVectorInstructionWriter::SetChannelQuarter(uint32_t quarter) {
    SetBits(instruction, 13, 12, quarter & 3);
}

void NativeVectorInstructionWriter::SetDestinationRegister(uint32_t file, uint32_t reg,
                                                           uint32_t element, uint32_t type) {
    if (family12 && IsSplitSend(Opcode())) {
        SetSplitSendDestination(instruction, file, reg, element, type);
        return;
    }
    SetDestinationRegisterFile(file);
    SetDestinationType(type);
    SetBit(instruction, 63, 0);
    SetBits(instruction, 60, 53, reg);
    SetBit(instruction, 52, ((element * WriterElementSize(type)) >> 4) & 1);
}

void NativeVectorInstructionWriter::SetDestinationIndirectAddress(uint32_t file,
                                                                  uint32_t addressSubregister,
                                                                  int32_t addressImmediate,
                                                                  uint32_t type) {
    SetDestinationRegisterFile(file);
    SetDestinationType(type);
    SetBit(instruction, 63, 1);
    const uint32_t imm = static_cast<uint32_t>(addressImmediate);
    const uint32_t units = static_cast<uint32_t>(addressImmediate / 16);
    if (layout11) {
        SetBits(instruction, 56, 52, units & 31);
        SetBit(instruction, 47, (imm >> 9) & 1);
        SetBits(instruction, 60, 57, addressSubregister & 15);
    } else {
        SetBits(instruction, 57, 52, units & 63);
        SetBits(instruction, 60, 58, addressSubregister & 7);
    }
}

void NativeVectorInstructionWriter::SetSourceIndirectAddress(uint32_t src, uint32_t file,
                                                             uint32_t addressSubregister,
                                                             int32_t addressImmediate,
                                                             uint32_t type) {
    SetSourceRegisterFile(src, file);
    SetSourceType(src, type);
    if (src > 1) return;
    const uint32_t b = SourceBase(src);
    SetBits(instruction, b + 24, b + 21, 4);
    SetBit(instruction, b + 15, 1);
    const uint32_t imm = static_cast<uint32_t>(addressImmediate);
    const uint32_t units = static_cast<uint32_t>(addressImmediate / 16);
    if (layout11) {
        SetBits(instruction, b + 8, b + 4, units & 31);
        SetBit(instruction, src == 0 ? 95 : 121, (imm >> 9) & 1);
        SetBits(instruction, b + 12, b + 9, addressSubregister & 15);
    } else {
        SetBits(instruction, b + 9, b + 4, units & 63);
        SetBits(instruction, b + 12, b + 10, addressSubregister & 7);
    }
}

int32_t NativeVectorInstructionWriter::ConvertOffsetUnits(int32_t offset, uint32_t mode) const {
    return ConvertUnits(offset, mode);
}

void NativeVectorInstructionWriter::ResetToThreeSource() {
    CopyTemplate(NativeTemplate::kThreeSource);
}

void NativeVectorInstructionWriter::SetThreeSourceAbsolute(uint32_t src, uint32_t on) {
    if (src < 3) SetBit(instruction, (layout11 ? 37 : 36) + 2 * src, on != 0);
}

void NativeVectorInstructionWriter::SetThreeSourceNegate(uint32_t src, uint32_t on) {
    if (src < 3) SetBit(instruction, (layout11 ? 38 : 37) + 2 * src, on != 0);
}

void NativeVectorInstructionWriter::SetThreeSourceReplicate(uint32_t src, uint32_t on) {
    if (src < 3) SetBit(instruction, 64 + 21 * src, on != 0);
}

void NativeVectorInstructionWriter::SetThreeSourceFlagRegister(uint32_t flag) {
    if (flag > 3) return;
    if (layout11)
        SetBits(instruction, 33, 32, flag);
    else
        SetBits(instruction, 34, 33, flag);
}

void NativeVectorInstructionWriter::SetThreeSourceDestination(uint32_t, uint32_t reg,
                                                              uint32_t element, uint32_t type) {
    SetBits(instruction, 63, 56, reg);
    SetThreeSourceDestinationSubregister(element * WriterElementSize(type));
    SetThreeSourceDestinationType(type);
}

void NativeVectorInstructionWriter::SetThreeSourceDestinationStrided(uint32_t ignored, uint32_t reg,
                                                                     uint32_t element,
                                                                     uint32_t type,
                                                                     SourcePacking packing) {
    const uint32_t g = RemapPacking(packing, &type);
    SetThreeSourceDestination(ignored, reg, element * g, type);
}

void NativeVectorInstructionWriter::SetThreeSourceRegister(uint32_t src, uint32_t, uint32_t reg,
                                                           uint32_t element, uint32_t type) {
    if (src > 2) return;
    const uint32_t offset = element * WriterElementSize(type);
    const uint32_t low = 73 + 21 * src;  // sub-register field
    SetBits(instruction, low + 10, low + 3, reg);
    SetBits(instruction, low + 2, low, offset / 4);
    if (layout11) SetBit(instruction, low + 11, (offset >> 1) & 1);
    SetThreeSourceSourceType(src, type);
}

void NativeVectorInstructionWriter::SetThreeSourceRegisterStrided(uint32_t src, uint32_t file,
                                                                  uint32_t reg, uint32_t element,
                                                                  uint32_t type,
                                                                  SourcePacking packing) {
    const uint32_t g = RemapPacking(packing, &type);
    SetThreeSourceRegister(src, file, reg, element * g, type);
}

void NativeVectorInstructionWriter::SetThreeSourceSourceType(uint32_t src, uint32_t type) {
    if (!layout11) {
        SetBits(instruction, 43, 42, ThreeSourceTypeCode(type));
    } else if (src == 0) {
        SetBits(instruction, 45, 43, ThreeSourceTypeCode(type));
    } else if (src == 1) {
        SetBit(instruction, 36, type == kTypeHF);
    } else if (src == 2) {
        SetBit(instruction, 35, type == kTypeHF);
    }
}

void NativeVectorInstructionWriter::SetThreeSourceDestinationType(uint32_t type) {
    if (layout11)
        SetBits(instruction, 48, 46, ThreeSourceTypeCode(type));
    else
        SetBits(instruction, 45, 44, ThreeSourceTypeCode(type));
}

void NativeVectorInstructionWriter::SetThreeSourceWriteMask(uint32_t x, uint32_t y, uint32_t z,
                                                            uint32_t w) {
    SetBits(instruction, 52, 49, (x & 15) | (y ? 2 : 0) | (z ? 4 : 0) | (w ? 8 : 0));
}

void NativeVectorInstructionWriter::SetThreeSourceSwizzle(uint32_t src, uint32_t x, uint32_t y,
                                                          uint32_t z, uint32_t w) {
    if (src > 2) return;
    const uint32_t low = 65 + 21 * src;
    SetBits(instruction, low + 7, low, (x & 3) | (y & 3) << 2 | (z & 3) << 4 | (w & 3) << 6);
}

void NativeVectorInstructionWriter::SetThreeSourceDestinationSubregister(uint32_t byteOffset) {
    if (layout11) {
        SetBit(instruction, 55, (byteOffset >> 4) & 1);
        SetBit(instruction, 54, 0);
        SetBit(instruction, 53, (byteOffset >> 1) & 1);
    } else {
        SetBits(instruction, 55, 53, byteOffset / 4);
    }
}

void NativeVectorInstructionWriter::SetSourceImmediate64(uint32_t src, uint32_t high, uint32_t low,
                                                         uint32_t type) {
    StoreImmediate64(src, high, low, type);
}

void NativeVectorInstructionWriter::SetBranchControl(uint32_t on) {
    if (layout11) SetBit(instruction, 28, on & 1);
}

void NativeVectorInstructionWriter::SetThreeSourceWriteMaskCode(uint32_t code) {
    if (!layout11) return;
    if (code <= 7)
        SetThreeSourceWriteMask(code & 1, (code >> 1) & 1, (code >> 2) & 1, 0);
    else if (code == 8)
        SetThreeSourceWriteMask(0, 0, 0, 1);
}

void NativeVectorInstructionWriter::SetThreeSourceSwizzleCode(uint32_t src, uint32_t code) {
    if (layout11 && code <= 8) SetThreeSourceSwizzle(src, code % 4, code / 4, 0, 0);
}

void NativeVectorInstructionWriter::SetSplitSendSource(uint32_t source0Register,
                                                       uint32_t messageLength,
                                                       uint32_t source1Register,
                                                       uint32_t source1Length) {
    if (family12)
        WriteSplitSendSource(instruction, source0Register, messageLength, source1Register,
                             source1Length);
}

void NativeVectorInstructionWriter::SetSourceRegister(uint32_t src, uint32_t file, uint32_t reg,
                                                      uint32_t element, uint32_t type) {
    SetSourceRegisterFile(src, file);
    SetSourceType(src, type);
    if (src > 1) return;
    const uint32_t b = SourceBase(src);
    SetBits(instruction, b + 24, b + 21, 3);
    SetBit(instruction, b + 15, 0);
    SetBits(instruction, b + 12, b + 5, reg);
    SetBit(instruction, b + 4, ((element * WriterElementSize(type)) >> 4) & 1);
}

NativeVectorInstructionWriter9::NativeVectorInstructionWriter9(const PlatformRecord& record)
    : NativeVectorInstructionWriter(record) {
    classFamily = 9;
}

void NativeVectorInstructionWriter9::ResetToNop() {
    CopyTemplate(layout11 ? NativeTemplate::kVectorNop11 : NativeTemplate::kVectorNop9);
}

void NativeVectorInstructionWriter9::ResetToSend() {
    CopyTemplate(layout11 ? NativeTemplate::kVectorSend11 : NativeTemplate::kVectorSend9);
}

NativeVectorInstructionWriter10::NativeVectorInstructionWriter10(const PlatformRecord& record)
    : NativeVectorInstructionWriter9(record) {
    classFamily = 10;
}
NativeVectorInstructionWriter11Layout::NativeVectorInstructionWriter11Layout(
    const PlatformRecord& record)
    : NativeVectorInstructionWriter10(record) {
    classFamily = 11;
    layout11 = true;
}
NativeVectorInstructionWriter11::NativeVectorInstructionWriter11(const PlatformRecord& record)
    : NativeVectorInstructionWriter11Layout(record) {}
NativeVectorInstructionWriter12::NativeVectorInstructionWriter12(const PlatformRecord& record)
    : NativeVectorInstructionWriter11(record) {
    classFamily = 12;
    family12 = true;
}

// ---- Factories ------------------------------------------------------------

namespace {

template <typename Base, typename W9, typename W10, typename W11, typename W12>
CompilerStatus CreateWriter(Base** out, const PlatformRecord& platform) {
    *out = nullptr;
    Base* writer = nullptr;
    switch (platform.CoreFamily()) {
        case 9:
            writer = new (std::nothrow) W9(platform);
            break;
        case 10:
            writer = new (std::nothrow) W10(platform);
            break;
        case 11:
            writer = new (std::nothrow) W11(platform);
            break;
        case 12:
            writer = new (std::nothrow) W12(platform);
            break;
        default:
            return kStatusUnsupportedFamily;
    }
    return AdoptAndInitialise(writer, out);
}

template <typename T>
void Release(T** slot) {
    ReleaseReference(*slot);
}

}  // namespace

CompilerStatus CreateInstructionWriter(NativeInstructionWriter** out,
                                       const PlatformRecord& platform) {
    return CreateWriter<NativeInstructionWriter, NativeInstructionWriter9,
                        NativeInstructionWriter10, NativeInstructionWriter11,
                        NativeInstructionWriter12>(out, platform);
}

CompilerStatus CreateVectorInstructionWriter(NativeVectorInstructionWriter** out,
                                             const PlatformRecord& platform) {
    return CreateWriter<NativeVectorInstructionWriter, NativeVectorInstructionWriter9,
                        NativeVectorInstructionWriter10, NativeVectorInstructionWriter11,
                        NativeVectorInstructionWriter12>(out, platform);
}

void ReleaseInstructionWriterRef(NativeInstructionWriter** slot) {
    Release(slot);
}

void ReleaseVectorInstructionWriterRef(NativeVectorInstructionWriter** slot) {
    Release(slot);
}
