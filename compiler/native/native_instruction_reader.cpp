#include "compiler/native/native_instruction_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "compiler/native/container_ops.h"

namespace {

bool Is64BitType(uint32_t type) {
    return type == kTypeDF || type == kTypeUQ || type == kTypeQ;
}

}  // namespace

uint32_t NativeInstructionReader::GetFlagRegister() const {
    if (Layout11()) return GetBit(instruction, 32) | GetBit(instruction, 33) << 1;
    if (threeSource) return GetThreeSourceFlagRegister();
    return GetBit(instruction, 89) | GetBit(instruction, 90) << 1;
}

uint32_t NativeInstructionReader::GetDestinationAddressSubregister() const {
    return static_cast<uint32_t>(Layout11() ? GetBits(instruction, 60, 57)
                                            : GetBits(instruction, 60, 58));
}

uint32_t NativeInstructionReader::GetDestinationAddressImmediate() const {
    if (Layout11()) {
        if (IsVectorMode())
            return static_cast<uint32_t>(GetBits(instruction, 56, 52) | GetBit(instruction, 47)
                                                                            << 5) *
                   16;
        return static_cast<uint32_t>(GetBits(instruction, 56, 48) | GetBit(instruction, 47) << 9);
    }
    if (IsVectorMode()) return static_cast<uint32_t>(GetBits(instruction, 57, 52)) * 16;
    return static_cast<uint32_t>(GetBits(instruction, 57, 48));
}

uint32_t NativeInstructionReader::GetSourceAddressSubregister(uint32_t src) const {
    if (src > 1) return 0;
    const uint32_t b = SourceBase(src);
    return static_cast<uint32_t>(Layout11() ? GetBits(instruction, b + 12, b + 9)
                                            : GetBits(instruction, b + 12, b + 10));
}

uint32_t NativeInstructionReader::GetSourceAddressImmediate(uint32_t src) const {
    if (src > 1) return 0;
    const uint32_t b = SourceBase(src);
    const uint32_t high = src == 0 ? 95 : 121;
    if (Layout11()) {
        if (IsVectorMode())
            return static_cast<uint32_t>(GetBits(instruction, b + 8, b + 4) |
                                         GetBit(instruction, high) << 5);
        return static_cast<uint32_t>(GetBits(instruction, b + 8, b) | GetBit(instruction, high)
                                                                          << 9);
    }
    if (IsVectorMode()) return static_cast<uint32_t>(GetBits(instruction, b + 9, b + 4));
    return static_cast<uint32_t>(GetBits(instruction, b + 9, b));
}

uint32_t NativeInstructionReader::GetChannelQuarter() const {
    return static_cast<uint32_t>(GetBits(instruction, 13, 12));
}

uint32_t NativeInstructionReader::GetNibbleControl() const {
    return GetBit(instruction, Layout11() ? 11 : 47);
}

uint32_t NativeInstructionReader::GetDependencyControl() const {
    return static_cast<uint32_t>(Layout11() ? GetBits(instruction, 10, 9)
                                            : GetBits(instruction, 11, 10));
}

uint32_t NativeInstructionReader::GetMaskControl() const {
    return GetBit(instruction, Layout11() ? 34 : 9);
}

uint32_t NativeInstructionReader::GetBranchControl() const {
    return family >= 12 ? GetBit(instruction, 28) : 0;
}

uint32_t NativeInstructionReader::GetConditionModifier() const {
    return static_cast<uint32_t>(GetBits(instruction, 27, 24));
}

uint32_t NativeInstructionReader::GetExtendedDescriptor() const {
    if (family < 12) return 0;
    return static_cast<uint32_t>(GetBits(instruction, 67, 64) | GetBits(instruction, 83, 80) << 4 |
                                 GetBits(instruction, 87, 85) << 8 |
                                 GetBits(instruction, 88, 88) << 11 |
                                 GetBits(instruction, 94, 91) << 12);
}

uint32_t NativeInstructionReader::GetJumpOffset() const {
    return static_cast<uint32_t>(Layout11() ? GetBits(instruction, 127, 96)
                                            : GetBits(instruction, 111, 96));
}

uint32_t NativeInstructionReader::GetUpdateOffset() const {
    return static_cast<uint32_t>(Layout11() ? GetBits(instruction, 95, 64)
                                            : GetBits(instruction, 127, 112));
}

bool NativeInstructionReader::IsJumpInstruction() const {
    const uint32_t opcode = Opcode();
    return (opcode >= 32 && opcode <= 42) || opcode == 44 || opcode == 46 || opcode == 47;
}

uint32_t NativeInstructionReader::GetMessageTarget() const {
    return static_cast<uint32_t>(GetBits(instruction, 27, 24));
}

uint32_t NativeInstructionReader::GetThreeSourceWriteMaskX() const {
    return GetBit(instruction, 49);
}
uint32_t NativeInstructionReader::GetThreeSourceWriteMaskY() const {
    return GetBit(instruction, 50);
}
uint32_t NativeInstructionReader::GetThreeSourceWriteMaskZ() const {
    return GetBit(instruction, 51);
}
uint32_t NativeInstructionReader::GetThreeSourceWriteMaskW() const {
    return GetBit(instruction, 52);
}

uint32_t NativeInstructionReader::GetThreeSourceNegate(uint32_t src) const {
    return src < 3 ? GetBit(instruction, (Layout11() ? 38 : 37) + 2 * src) : 0;
}

uint32_t NativeInstructionReader::GetThreeSourceAbsolute(uint32_t src) const {
    return src < 3 ? GetBit(instruction, (Layout11() ? 37 : 36) + 2 * src) : 0;
}

uint32_t NativeInstructionReader::GetThreeSourceSwizzleX(uint32_t src) const {
    return src < 3 ? static_cast<uint32_t>(GetBits(instruction, 66 + 21 * src, 65 + 21 * src)) : 0;
}
uint32_t NativeInstructionReader::GetThreeSourceSwizzleY(uint32_t src) const {
    return src < 3 ? static_cast<uint32_t>(GetBits(instruction, 68 + 21 * src, 67 + 21 * src)) : 0;
}
uint32_t NativeInstructionReader::GetThreeSourceSwizzleZ(uint32_t src) const {
    return src < 3 ? static_cast<uint32_t>(GetBits(instruction, 70 + 21 * src, 69 + 21 * src)) : 0;
}
uint32_t NativeInstructionReader::GetThreeSourceSwizzleW(uint32_t src) const {
    return src < 3 ? static_cast<uint32_t>(GetBits(instruction, 72 + 21 * src, 71 + 21 * src)) : 0;
}

uint32_t NativeInstructionReader::GetThreeSourceFlagRegister() const {
    if (Layout11()) return GetBit(instruction, 32) | GetBit(instruction, 33) << 1;
    return GetBit(instruction, 33) | GetBit(instruction, 34) << 1;
}

uint32_t NativeInstructionReader::GetThreeSourceReplicate(uint32_t src) const {
    return src < 3 ? GetBit(instruction, 64 + 21 * src) : 0;
}

uint32_t NativeInstructionReader::ComputeOperandRegisterSpan(bool isSource, bool isDestination,
                                                             uint32_t src,
                                                             uint32_t fallback) const {
    const uint32_t n = 1u << ExecutionSize();
    const uint32_t opcode = Opcode();
    const bool split = IsSplitSendOpcode(opcode);
    uint32_t e;
    uint32_t elements;
    if (isSource && src <= 1) {
        e = GetSourceElementSize(src);
        if ((!threeSource && !split && IsSourceIndirect(src)) || e > 2) return fallback;
        const uint32_t b = SourceBase(src);
        const uint32_t h = IsVectorMode() ? 1
                                          : HorizontalStrideOfCode(static_cast<uint32_t>(
                                                GetBits(instruction, b + 17, b + 16)));
        const uint32_t v =
            VerticalStrideOfCode(static_cast<uint32_t>(GetBits(instruction, b + 24, b + 21)));
        const uint32_t widthCode = static_cast<uint32_t>(GetBits(instruction, b + 20, b + 18));
        // A width code outside the table has no width to divide by.
        if (widthCode > 4) return fallback;
        const uint32_t w = WidthOfCode(widthCode);
        const uint32_t s = GetSourceSubregister(src);
        elements = s / e + (std::min(w, n) - 1) * h + ((n + w - 1) / w - 1) * v + 1;
    } else if (isDestination) {
        e = GetDestinationElementSize();
        if ((!threeSource && !split && IsDestinationIndirect()) || e > 2) return fallback;
        const uint32_t h =
            (IsVectorMode() || split)
                ? 1
                : HorizontalStrideOfCode(static_cast<uint32_t>(GetBits(instruction, 62, 61)));
        uint32_t s;
        if (threeSource)
            s = GetThreeSourceDestinationSubregister();
        else if (IsVectorMode())
            s = GetBit(instruction, 52) * 16;
        else
            s = static_cast<uint32_t>(GetBits(instruction, 52, 48));
        elements = s / e + (n - 1) * h + 1;
    } else {
        return fallback;
    }
    return (elements * e + 31) / 32;
}

uint32_t NativeInstructionReader::ArchClassCount(uint32_t regClass, uint32_t c) const {
    switch (regClass) {
        case 0x30:
            return c * 2;
        case 0x20:
            return c;
        case 0x00:
            return 0;
        default:
            return 1;
    }
}

uint32_t NativeInstructionReader::GetDestinationRegisterCount() const {
    const uint32_t code = ExecutionSize();
    const uint32_t n = 1u << code;
    const uint32_t opcode = Opcode();
    const bool split = IsSplitSendOpcode(opcode);
    const bool region = !IsVectorMode();
    const uint32_t hcode = static_cast<uint32_t>(GetBits(instruction, 62, 61));
    const uint32_t type = GetDestinationType();
    const uint32_t file = GetDestinationRegisterFile();
    uint32_t c = std::max(n / 8, 1u);
    if (region && !split && hcode > 1 && (type == 0 || type == 1 || type == 7)) c = 2;
    if (file == kFileArchitecture)
        c = ArchClassCount(static_cast<uint32_t>(GetBits(instruction, 60, 57) << 4), c);
    if (IsAnySend(opcode)) {
        // The response length: descriptor bits 24:20.
        c = static_cast<uint32_t>(GetBits(instruction, 120, 116));
    } else if (!threeSource && !IsDestinationIndirect() && region && c == 1) {
        if ((split ? 1 : hcode) * GetDestinationElementSize() * n > 32) c = 2;
    }
    if (file == kFileGeneral && !threeSource && region && (!IsDestinationIndirect() || split) &&
        c == 2 && (hcode == 1 || split) && GetBits(instruction, 52, 48) == 0 && code == 4)
        c = type == kTypeHF ? 1 : 2;
    if (file == kFileGeneral && !IsAnySend(opcode) && c >= 2 && !threeSource)
        c = ComputeOperandRegisterSpan(false, true, 0, c);
    if (family >= 10 && file == kFileGeneral && c == 1 && code == 3 && Is64BitType(type)) c = 2;
    return c;
}

uint32_t NativeInstructionReader::GetSourceRegisterCount(uint32_t src) const {
    const uint32_t code = ExecutionSize();
    const uint32_t n = 1u << code;
    const uint32_t opcode = Opcode();
    const bool split = IsSplitSendOpcode(opcode);
    const bool region = !IsVectorMode();
    uint32_t hcode = 0, wcode = 0, vcode = 0;
    if (src <= 1) {
        // The region codes of sources 0 and 1 lie in the upper 64 bits.
        uint64_t upper;
        memcpy(&upper, instruction + 8, sizeof upper);
        const uint32_t at = SourceBase(src) - 64;
        hcode = static_cast<uint32_t>(upper >> (at + 16)) & 3;
        wcode = static_cast<uint32_t>(upper >> (at + 18)) & 7;
        vcode = static_cast<uint32_t>(upper >> (at + 21)) & 15;
    }
    const uint32_t file = GetSourceRegisterFile(src);
    // The type is read once; only the general-register rules use it.
    const uint32_t type = file == kFileGeneral ? GetSourceType(src) : 0;
    uint32_t c = std::max(n / 8, 1u);
    if (region && src <= 1) {
        if (vcode == 0)
            c = 1;
        else if (hcode >= 2)
            c = 2;
    }
    if (file == kFileArchitecture) c = ArchClassCount(GetSourceArchitectureRegisterClass(src), c);
    if (src == 0) {
        if (opcode == kOpPlane)
            c = 1;
        else if (IsAnySend(opcode))
            c = static_cast<uint32_t>(GetBits(instruction, 124, 121));
    } else if (src == 1 && opcode == kOpPlane) {
        c *= 2;
    } else if (src == 1 && split) {
        // A split send's second payload: its extended message length.
        return static_cast<uint32_t>(GetBits(instruction, 67, 64));
    }
    if (file == kFileGeneral && !threeSource && region && src <= 1 &&
        (!IsSourceIndirect(src) || split) && type == kTypeHF) {
        if (vcode == 0 && wcode == 0 && hcode == 0)
            c = 1;
        else if (c == 4)
            c = 2;
        else if (GetSourceSubregister(src) == 0 && code == 4 && vcode == 4 && c == 2)
            c = (wcode == 3 && hcode == 1) ? 1 : 2;
    }
    if (file == kFileGeneral && !IsAnySend(opcode) && c >= 2 && !threeSource)
        c = ComputeOperandRegisterSpan(true, false, src, c);
    if (family >= 10 && file == kFileGeneral && c == 1 && code == 3 && Is64BitType(type)) c = 2;
    return c;
}

CompilerStatus CreateInstructionReader(NativeInstructionReader** out,
                                       const PlatformRecord& platform) {
    *out = nullptr;
    NativeInstructionReader* reader = nullptr;
    switch (platform.CoreFamily()) {
        case 9:
            reader = new (std::nothrow) NativeInstructionReader9(platform);
            break;
        case 10:
            reader = new (std::nothrow) NativeInstructionReader10(platform);
            break;
        case 11:
            reader = new (std::nothrow) NativeInstructionReader11(platform);
            break;
        case 12:
            reader = new (std::nothrow) NativeInstructionReader12(platform);
            break;
        default:
            return kStatusUnsupportedFamily;
    }
    return AdoptAndInitialise(reader, out);
}

void ReleaseInstructionReaderRef(NativeInstructionReader** slot) {
    ReleaseReference(*slot);
}
