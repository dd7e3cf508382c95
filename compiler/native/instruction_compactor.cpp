#include "compiler/native/instruction_compactor.h"

#include <new>

#include "compiler/native/container_ops.h"
#include "compiler/native/masked_table_index.h"
#include "compiler/native/native_code_emitter.h"

namespace {

struct CompactTables {
    uint32_t control[32] = {};
    uint32_t dataType9[32] = {};
    uint32_t dataType11[32] = {};
    uint32_t subRegister[32] = {};
    uint32_t source[32] = {};
    constexpr CompactTables() {
#define COMPACT_CONTROL(i, v) control[i] = v;
#define COMPACT_DATATYPE(i, v9, v11) \
    dataType9[i] = v9;               \
    dataType11[i] = v11;
#define COMPACT_SUBREG(i, v) subRegister[i] = v;
#define COMPACT_SOURCE(i, v) source[i] = v;
#include "compiler/native/compaction_tables.inc"
#undef COMPACT_CONTROL
#undef COMPACT_DATATYPE
#undef COMPACT_SUBREG
#undef COMPACT_SOURCE
    }
};
constexpr CompactTables kTables;

constexpr uint32_t kThreeSourceControl[4] = {0x806001, 0x6001, 0x8001, 0x8041};
constexpr uint32_t kThreeSourceModifiers[4] = {0x00, 0x02, 0x08, 0x20};

uint32_t B(const uint8_t* p, uint32_t hi, uint32_t lo) {
    return static_cast<uint32_t>(GetBits(p, hi, lo));
}

int Find(const uint32_t* table, uint32_t n, uint32_t mask, uint32_t value) {
    for (uint32_t i = 0; i < n; ++i)
        if ((table[i] & mask) == value) return static_cast<int>(i);
    return -1;
}

// The two-source lookups run for every instruction a kernel compacts: each
// table under its mask is searched through a constant hash index.
constexpr MaskedTableIndex<32> kControlIndex(kTables.control, 0x7ffff);
constexpr MaskedTableIndex<32> kDataType9Index(kTables.dataType9, 0x3ffff);
constexpr MaskedTableIndex<32> kDataType11Index(kTables.dataType11, 0x1fffff);
constexpr MaskedTableIndex<32> kSourceIndex(kTables.source, 0xfff);
constexpr MaskedTableIndex<32> kSubRegisterIndex1(kTables.subRegister, 0x1f);
constexpr MaskedTableIndex<32> kSubRegisterIndex3(kTables.subRegister, 0x3ff);
constexpr MaskedTableIndex<32> kSubRegisterIndex7(kTables.subRegister, 0x7fff);

// Sub-register lookup over the fields the mask selects (bit 0 destination,
// bit 1 source 0, bit 2 source 1).
int FindSubRegister(uint32_t destination, uint32_t source0, uint32_t source1, uint32_t mask) {
    const uint32_t fieldMask =
        ((mask & 1) ? 0x1fu : 0) | ((mask & 2) ? 0x3e0u : 0) | ((mask & 4) ? 0x7c00u : 0);
    const uint32_t value = (destination | source0 << 5 | source1 << 10) & fieldMask;
    if (mask == 1) return kSubRegisterIndex1.Find(value);
    if (mask == 3) return kSubRegisterIndex3.Find(value);
    if (mask == 7) return kSubRegisterIndex7.Find(value);
    return Find(kTables.subRegister, 32, fieldMask, value);
}

bool InImmediateRange(uint32_t value) {
    const int32_t v = static_cast<int32_t>(value);
    return v >= -4096 && v <= 4095;
}

bool IsThreeSource(uint32_t opcode) {
    return IsThreeSourceOpcode(opcode);
}

// Flow opcodes that keep their 16-byte form.
bool IsUncompactedFlow(uint32_t opcode, bool layout11) {
    if (opcode >= 33 && opcode <= 42) return true;
    return layout11 && (opcode == kOpGoto || opcode == kOpJoin);
}

bool CompactTwoSource(uint8_t* p, bool layout11) {
    const bool imm0 = layout11 ? B(p, 42, 41) == 3 : B(p, 38, 37) == 3;
    const bool imm1 = layout11 ? B(p, 90, 89) == 3 : B(p, 43, 42) == 3;
    if (imm0 && imm1) return false;
    if ((imm0 || imm1) && !InImmediateRange(B(p, 127, 96))) return false;
    int control, dataType;
    if (layout11) {
        const uint32_t value = B(p, 8, 8) | B(p, 34, 34) << 1 | B(p, 10, 9) << 2 |
                               B(p, 23, 12) << 4 | B(p, 31, 31) << 16 | B(p, 33, 32) << 17;
        control = kControlIndex.Find(value);
        dataType = kDataType11Index.Find(B(p, 46, 35) | B(p, 94, 89) << 12 | B(p, 63, 61) << 18);
    } else {
        control = kControlIndex.Find(B(p, 23, 8) | B(p, 31, 31) << 16 | B(p, 90, 89) << 17);
        dataType = kDataType9Index.Find(B(p, 46, 32) | B(p, 63, 61) << 15);
    }
    if (control < 0 || dataType < 0) return false;
    const uint32_t mask = imm0 ? 1 : imm1 ? 3 : 7;
    const int sub = FindSubRegister(B(p, 52, 48), B(p, 68, 64), B(p, 100, 96), mask);
    if (sub < 0) return false;
    int source0 = 0, source1 = 0;
    if (!imm0) source0 = kSourceIndex.Find(B(p, 88, 77));
    if (!imm0 && !imm1) source1 = kSourceIndex.Find(B(p, 120, 109));
    if (source0 < 0 || source1 < 0) return false;
    uint8_t form[16] = {};
    SetBits(form, 6, 0, B(p, 6, 0));
    SetBits(form, 7, 7, B(p, 30, 30));
    SetBits(form, 12, 8, static_cast<uint32_t>(control));
    SetBits(form, 17, 13, static_cast<uint32_t>(dataType));
    SetBits(form, 22, 18, static_cast<uint32_t>(sub));
    SetBits(form, 23, 23, B(p, 28, 28));
    SetBits(form, 27, 24, B(p, 27, 24));
    SetBits(form, 29, 29, 1);
    SetBits(form, 31, 30, static_cast<uint32_t>(source0) & 3);
    SetBits(form, 34, 32, static_cast<uint32_t>(source0) >> 2);
    SetBits(form, 47, 40, B(p, 60, 53));
    SetBits(form, 55, 48, B(p, 76, 69));
    if (imm0 || imm1) {
        const uint32_t imm = B(p, 127, 96);
        SetBits(form, 39, 35, (imm >> 8) & 0x1f);
        SetBits(form, 63, 56, imm & 0xff);
    } else {
        SetBits(form, 39, 35, static_cast<uint32_t>(source1));
        SetBits(form, 63, 56, B(p, 108, 101));
    }
    memcpy(p, form, 16);
    return true;
}

uint32_t ThreeSourceControlValue(const uint8_t* p) {
    return B(p, 10, 8) | B(p, 11, 11) << 3 | B(p, 13, 12) << 4 | B(p, 20, 14) << 6 |
           B(p, 23, 21) << 13 | B(p, 27, 24) << 16 | B(p, 28, 28) << 20 | B(p, 33, 32) << 21 |
           B(p, 34, 34) << 23;
}

bool CompactThreeSource(uint8_t* p) {
    if (B(p, 63, 63) != 0) return false;  // the form keeps seven destination register bits
    const int control = Find(kThreeSourceControl, 4, 0xffffff, ThreeSourceControlValue(p));
    if (control < 0) return false;
    const bool identity = B(p, 46, 43) == 0 && B(p, 55, 49) == 0xf && B(p, 72, 65) == 0xe4 &&
                          B(p, 83, 83) == 0 && B(p, 93, 86) == 0xe4 && B(p, 104, 104) == 0 &&
                          B(p, 114, 107) == 0xe4 && B(p, 125, 125) == 0;
    if (!identity) return false;
    const int source = Find(kThreeSourceModifiers, 4, 0x3f, B(p, 42, 37));
    if (source < 0) return false;
    uint8_t form[16] = {};
    SetBits(form, 6, 0, B(p, 6, 0));
    SetBits(form, 9, 8, static_cast<uint32_t>(control));
    SetBits(form, 11, 10, static_cast<uint32_t>(source));
    SetBits(form, 18, 12, B(p, 62, 56));
    SetBits(form, 28, 28, B(p, 64, 64));
    SetBits(form, 29, 29, 1);
    SetBits(form, 30, 30, B(p, 30, 30));
    SetBits(form, 31, 31, B(p, 31, 31));
    SetBits(form, 32, 32, B(p, 85, 85));
    SetBits(form, 33, 33, B(p, 106, 106));
    SetBits(form, 36, 34, B(p, 75, 73));
    SetBits(form, 38, 37, B(p, 95, 94));
    SetBits(form, 39, 39, B(p, 96, 96));
    SetBits(form, 42, 40, B(p, 117, 115));
    SetBits(form, 49, 43, B(p, 82, 76));
    SetBits(form, 56, 50, B(p, 103, 97));
    SetBits(form, 63, 57, B(p, 124, 118));
    memcpy(p, form, 16);
    return true;
}

int32_t Immediate13(const uint8_t* c) {
    const int32_t high = static_cast<int32_t>(B(c, 39, 35) ^ 0x10) - 0x10;  // sign-extended 5 bits
    return high * 256 + static_cast<int32_t>(B(c, 63, 56));
}

}  // namespace

bool TryCompactInstruction(uint8_t* p, const PlatformRecord& platform) {
    const int32_t family = platform.CoreFamily();
    const uint32_t opcode = B(p, 6, 0);
    if (IsCompactedInstruction(p)) return false;
    if (family == 9 || family == 10) {
        if (IsThreeSource(opcode) || IsUncompactedFlow(opcode, false) || B(p, 47, 47) ||
            B(p, 127, 127))
            return false;
        return CompactTwoSource(p, false);
    }
    if (IsUncompactedFlow(opcode, true)) return false;
    if ((opcode == kOpSend || opcode == kOpSendConditional) && B(p, 127, 127)) return false;
    if (IsThreeSource(opcode)) {
        const bool family12 = family == 12 || platform.ProductFamily() == 17;
        return !family12 && CompactThreeSource(p);
    }
    if (B(p, 11, 11)) return false;
    return CompactTwoSource(p, true);
}

void ExpandCompactedInstruction(const uint8_t* c, uint8_t* out, const PlatformRecord& platform) {
    if (!IsCompactedInstruction(c)) {
        memcpy(out, c, 16);
        return;
    }
    uint8_t r[16] = {};
    const bool layout11 = platform.CoreFamily() >= 11;
    const uint32_t opcode = B(c, 6, 0);
    SetBits(r, 6, 0, opcode);
    if (layout11 && IsThreeSource(opcode)) {
        const uint32_t control = kThreeSourceControl[B(c, 9, 8)];
        SetBits(r, 10, 8, control & 7);
        SetBits(r, 11, 11, (control >> 3) & 1);
        SetBits(r, 13, 12, (control >> 4) & 3);
        SetBits(r, 20, 14, (control >> 6) & 0x7f);
        SetBits(r, 23, 21, (control >> 13) & 7);
        SetBits(r, 27, 24, (control >> 16) & 15);
        SetBits(r, 28, 28, (control >> 20) & 1);
        SetBits(r, 33, 32, (control >> 21) & 3);
        SetBits(r, 34, 34, (control >> 23) & 1);
        SetBits(r, 42, 37, kThreeSourceModifiers[B(c, 11, 10)]);
        SetBits(r, 55, 49, 0xf);
        SetBits(r, 72, 65, 0xe4);
        SetBits(r, 93, 86, 0xe4);
        SetBits(r, 114, 107, 0xe4);
        SetBits(r, 62, 56, B(c, 18, 12));
        SetBits(r, 64, 64, B(c, 28, 28));
        SetBits(r, 30, 30, B(c, 30, 30));
        SetBits(r, 31, 31, B(c, 31, 31));
        SetBits(r, 85, 85, B(c, 32, 32));
        SetBits(r, 106, 106, B(c, 33, 33));
        SetBits(r, 75, 73, B(c, 36, 34));
        SetBits(r, 95, 94, B(c, 38, 37));
        SetBits(r, 96, 96, B(c, 39, 39));
        SetBits(r, 117, 115, B(c, 42, 40));
        SetBits(r, 82, 76, B(c, 49, 43));
        SetBits(r, 103, 97, B(c, 56, 50));
        SetBits(r, 124, 118, B(c, 63, 57));
        memcpy(out, r, 16);
        return;
    }
    const uint32_t control = kTables.control[B(c, 12, 8)];
    if (layout11) {
        SetBits(r, 8, 8, control & 1);
        SetBits(r, 10, 9, (control >> 2) & 3);
        SetBits(r, 23, 12, (control >> 4) & 0xfff);
        SetBits(r, 31, 31, (control >> 16) & 1);
        SetBits(r, 33, 32, (control >> 17) & 3);
        SetBits(r, 34, 34, (control >> 1) & 1);
        const uint32_t dataType = kTables.dataType11[B(c, 17, 13)];
        SetBits(r, 46, 35, dataType & 0xfff);
        SetBits(r, 94, 89, (dataType >> 12) & 0x3f);
        SetBits(r, 63, 61, (dataType >> 18) & 7);
    } else {
        SetBits(r, 23, 8, control & 0xffff);
        SetBits(r, 31, 31, (control >> 16) & 1);
        SetBits(r, 90, 89, (control >> 17) & 3);
        const uint32_t dataType = kTables.dataType9[B(c, 17, 13)];
        SetBits(r, 46, 32, dataType & 0x7fff);
        SetBits(r, 63, 61, (dataType >> 15) & 7);
        if (B(r, 8, 8)) SetBits(r, 62, 61, 0);
    }
    SetBits(r, 27, 24, B(c, 27, 24));
    SetBits(r, 28, 28, B(c, 23, 23));
    SetBits(r, 30, 30, B(c, 7, 7));
    const uint32_t sub = kTables.subRegister[B(c, 22, 18)];
    SetBits(r, 52, 48, sub & 31);
    SetBits(r, 68, 64, (sub >> 5) & 31);
    SetBits(r, 100, 96, (sub >> 10) & 31);
    SetBits(r, 60, 53, B(c, 47, 40));
    SetBits(r, 76, 69, B(c, 55, 48));
    SetBits(r, 108, 101, B(c, 63, 56));
    SetBits(r, 88, 77, kTables.source[B(c, 34, 32) * 4 + B(c, 31, 30)]);
    const bool imm0 = layout11 ? B(r, 42, 41) == 3 : B(r, 38, 37) == 3;
    const bool imm1 = layout11 ? B(r, 90, 89) == 3 : B(r, 43, 42) == 3;
    if (imm0 || imm1) {
        SetBits(r, 127, 96, static_cast<uint32_t>(Immediate13(c)));
    } else {
        SetBits(r, 120, 109, kTables.source[B(c, 39, 35)]);
    }
    memcpy(out, r, 16);
}

InstructionCompactor::InstructionCompactor(ChunkedBuffer* code, const PlatformRecord& record)
    : codeBuffer(code), platform(record), family(record.CoreFamily()) {}

CompilerStatus InstructionCompactor::Initialise() {
    uint8_t* code = codeBuffer != nullptr ? codeBuffer->Flatten() : nullptr;
    if (code == nullptr) return family <= 10 ? kStatusOutOfMemory : kStatusFailed;
    count = codeBuffer->TotalLength() / 16;
    try {
        records.resize(count + 1);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    for (uint32_t i = 0; i < count; ++i) records[i].instruction = code + 16 * i;
    return kStatusOk;
}

CompilerStatus InstructionCompactor::AddJumpTarget(uint32_t from, int64_t distance, uint32_t id) {
    const int64_t t = int64_t{from} + distance;
    if (t < 0 || t > count) return kStatusFailed;
    try {
        records[static_cast<size_t>(t)].incomingTargets.push_back(id);
    } catch (const std::bad_alloc&) {
        return kStatusFailed;
    }
    return kStatusOk;
}

CompilerStatus InstructionCompactor::TakeTarget(uint32_t i, uint32_t* field, int64_t c) {
    const uint32_t id = nextTargetId++;
    *field = id;
    return AddJumpTarget(i, c, id);
}

CompilerStatus InstructionCompactor::AnalyseJumps(bool* possible) {
    *possible = true;
    nextTargetId = 1;
    const bool layout11 = family >= 11;
    for (uint32_t i = 0; i < count; ++i) {
        CompactionRecord& r = records[i];
        const uint8_t* p = r.instruction;
        const uint32_t opcode = B(p, 6, 0);
        const int32_t first =
            layout11 ? static_cast<int32_t>(B(p, 127, 96)) : static_cast<int16_t>(B(p, 111, 96));
        const int32_t second =
            layout11 ? static_cast<int32_t>(B(p, 95, 64)) : static_cast<int16_t>(B(p, 127, 112));
        const uint32_t src0File = layout11 ? B(p, 42, 41) : B(p, 38, 37);
        const uint32_t src1File = layout11 ? B(p, 90, 89) : B(p, 43, 42);
        CompilerStatus status = kStatusOk;
        switch (opcode) {
            case kOpJumpIndirect:
                if (src1File == kFileImmediate)
                    status = TakeTarget(i, &r.jumpTargetId,
                                        JumpFieldToInstructionCount(
                                            static_cast<int32_t>(B(p, 127, 96)), family, opcode) +
                                            1);
                else if (!layout11)
                    *possible = false;
                break;
            case kOpBranchDiverge:
                if (src0File != kFileImmediate) {
                    // A recorded call site's distances are set by the driver.
                    if (!IsCallSite(i)) *possible = false;
                    break;
                }
                [[fallthrough]];
            case kOpCall: {
                int32_t c;
                if (layout11)
                    c = JumpFieldToInstructionCount(static_cast<int32_t>(B(p, 127, 96)), family,
                                                    opcode);
                else if (family == 10)
                    c = JumpFieldToInstructionCount(static_cast<int32_t>(B(p, 127, 96)), 11,
                                                    opcode);
                else
                    c = JumpFieldToInstructionCount(static_cast<int16_t>(B(p, 111, 96)), 9, opcode);
                status = TakeTarget(i, &r.jumpTargetId, c);
                break;
            }
            case kOpBranchConverge:
                if (src0File != kFileImmediate) {
                    *possible = false;
                    break;
                }
                [[fallthrough]];
            case kOpIf:
            case kOpBreak:
            case kOpContinue:
            case kOpHalt:
                status = TakeTarget(i, &r.firstFieldTargetId,
                                    JumpFieldToInstructionCount(first, family, opcode));
                if (StatusSucceeded(status))
                    status = TakeTarget(i, &r.secondFieldTargetId,
                                        JumpFieldToInstructionCount(second, family, opcode));
                break;
            case kOpElse:
            case kOpGoto:
                if (layout11) {
                    status = TakeTarget(i, &r.firstFieldTargetId,
                                        JumpFieldToInstructionCount(first, family, opcode));
                    if (StatusSucceeded(status))
                        status = TakeTarget(i, &r.secondFieldTargetId,
                                            JumpFieldToInstructionCount(second, family, opcode));
                } else if (opcode == kOpElse) {
                    status = TakeTarget(i, &r.firstFieldTargetId,
                                        JumpFieldToInstructionCount(first, family, opcode));
                }
                break;
            case kOpEndIf:
            case kOpWhile:
            case kOpJoin:
                if (opcode == kOpJoin && !layout11) break;
                status = TakeTarget(i, &r.firstFieldTargetId,
                                    JumpFieldToInstructionCount(first, family, opcode));
                break;
            case kOpAdd: {
                const uint32_t dstFile = layout11 ? B(p, 36, 35) : B(p, 33, 32);
                if (dstFile == 0 && B(p, 60, 57) == 10 && src0File == 0 && B(p, 76, 73) == 10)
                    status =
                        TakeTarget(i, &r.jumpTargetId, static_cast<int32_t>(B(p, 127, 96)) / 16);
                break;
            }
            default:
                break;
        }
        if (!StatusSucceeded(status)) return status;
        if (!*possible) return kStatusOk;
    }
    return kStatusOk;
}

CompilerStatus InstructionCompactor::CompactInstructions(bool* changed) {
    *changed = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (TryCompactInstruction(records[i].instruction, platform)) *changed = true;
    }
    if (*changed && nextTargetId != 1) {
        try {
            targetPositions.assign(nextTargetId, 0);
        } catch (const std::bad_alloc&) {
            return kStatusFailed;
        }
    }
    uint32_t d = 0;
    for (uint32_t i = 0; i <= count; ++i) {
        if (*changed && nextTargetId != 1)
            for (uint32_t id : records[i].incomingTargets) targetPositions[id] = d;
        if (i < count) {
            records[i].newOffset = d;
            d += IsCompactedInstruction(records[i].instruction) ? 8 : 16;
        }
    }
    return kStatusOk;
}

CompilerStatus InstructionCompactor::RecomputeJumpOffsets() {
    if (nextTargetId == 1 || count == 0) return kStatusOk;
    auto pos = [&](uint32_t id) -> int64_t {
        return id < targetPositions.size() ? targetPositions[id] : 0;
    };
    for (uint32_t i = 0; i < count; ++i) {
        CompactionRecord& r = records[i];
        if (r.jumpTargetId == 0 && r.firstFieldTargetId == 0 && r.secondFieldTargetId == 0)
            continue;
        uint8_t* p = r.instruction;
        const bool compacted = IsCompactedInstruction(p);
        const int64_t cur = r.newOffset;
        const uint32_t opcode = B(p, 6, 0);
        auto write = [&](int64_t v) {
            if (compacted) {
                SetBits(p, 63, 56, static_cast<uint64_t>(v) & 0xff);
                SetBits(p, 39, 35, (static_cast<uint64_t>(v) >> 8) & 0x1f);
            } else {
                SetBits(p, 127, 96, static_cast<uint64_t>(v) & 0xffffffffu);
            }
        };
        if (family >= 11) {
            switch (opcode) {
                case kOpJumpIndirect: {
                    const int64_t v = pos(r.jumpTargetId) - cur;
                    write(compacted ? v - 8 : v - 16);
                    break;
                }
                case kOpBranchDiverge:
                case kOpCall:
                    if (r.jumpTargetId == 0) return kStatusFailed;
                    write(pos(r.jumpTargetId) - cur);
                    break;
                case kOpAdd:
                    write(pos(r.jumpTargetId) - cur);
                    break;
                case kOpIf:
                case kOpBranchConverge:
                case kOpElse:
                case kOpBreak:
                case kOpContinue:
                case kOpHalt:
                case kOpGoto: {
                    if (r.firstFieldTargetId == 0 || r.secondFieldTargetId == 0)
                        return kStatusFailed;
                    int64_t c = pos(r.firstFieldTargetId) - cur,
                            u = pos(r.secondFieldTargetId) - cur;
                    if (opcode == kOpElse && r.elseExpansionMarker) c = u = c - 16;
                    SetBits(p, 127, 96, static_cast<uint64_t>(c) & 0xffffffffu);
                    SetBits(p, 95, 64, static_cast<uint64_t>(u) & 0xffffffffu);
                    break;
                }
                case kOpEndIf:
                case kOpWhile:
                case kOpJoin:
                    if (compacted) return kStatusFailed;
                    SetBits(p, 127, 96,
                            static_cast<uint64_t>(pos(r.firstFieldTargetId) - cur) & 0xffffffffu);
                    break;
                default:
                    return kStatusFailed;
            }
            continue;
        }
        switch (opcode) {
            case kOpJumpIndirect: {
                const int64_t w = pos(r.jumpTargetId) - cur - (compacted ? 8 : 16);
                write(family == 10 ? w : w / 8);
                break;
            }
            case kOpBranchDiverge:
                write((pos(r.jumpTargetId) - cur) / 8);
                break;
            case kOpCall:
                write(family == 10 ? pos(r.jumpTargetId) - cur : (pos(r.jumpTargetId) - cur) / 8);
                break;
            case kOpAdd:
                write(pos(r.jumpTargetId) - cur);
                break;
            case kOpIf:
            case kOpBranchConverge:
            case kOpBreak:
            case kOpContinue:
            case kOpHalt: {
                const uint32_t j =
                    static_cast<uint32_t>((pos(r.firstFieldTargetId) - cur) / 8) & 0xffff;
                const uint32_t k =
                    static_cast<uint32_t>((pos(r.secondFieldTargetId) - cur) / 8) & 0xffff;
                SetBits(p, 127, 96, j | k << 16);
                break;
            }
            case kOpElse:
            case kOpEndIf:
            case kOpWhile: {
                int64_t j = (pos(r.firstFieldTargetId) - cur) / 8;
                if (opcode == kOpElse && r.elseExpansionMarker) j -= 2;
                SetBits(p, 127, 96, static_cast<uint64_t>(j) & 0xffff);
                break;
            }
            default:
                return kStatusFailed;
        }
    }
    return kStatusOk;
}

CompilerStatus InstructionCompactor::UpdateVariantMapPositions(const CompactionRecord& record,
                                                               uint32_t units) {
    uint32_t ignored;
    if (record.callSiteFlag) {
        if (callSiteMap == nullptr || !callSiteMap->RemoveKey(record.callSiteKey, &ignored) ||
            !callSiteMap->Insert(record.callSiteKey, units))
            return kStatusFailed;
    }
    if (record.entryPointFlag) {
        if (entryPointMap == nullptr || !entryPointMap->Remove(record.entryPointKey, &ignored) ||
            !entryPointMap->Insert(record.entryPointKey, units))
            return kStatusFailed;
    }
    return kStatusOk;
}

CompilerStatus InstructionCompactor::SetVariantMaps(CallSiteMap* callSites,
                                                    BucketHashMap* entryPoints) {
    callSiteMap = callSites;
    entryPointMap = entryPoints;
    if ((callSites == nullptr) != (entryPoints == nullptr)) return kStatusFailed;
    if (callSites == nullptr) return kStatusOk;
    bool fault = false;
    callSites->ForEach([&](const CallSiteEntry& e) {
        const uint32_t index = e.value / 2;
        if (index >= count) {
            fault = true;
            return;
        }
        const uint32_t opcode = B(records[index].instruction, 6, 0);
        if (opcode != kOpBranchDiverge && opcode != kOpAdd) {
            fault = true;
            return;
        }
        records[index].callSiteFlag = 1;
        records[index].callSiteKey = e.key;
    });
    if (fault) return kStatusFailed;
    entryPoints->ForEach([&](uint32_t key, uint32_t value) {
        const uint32_t index = value / 2;
        // An entry point may name the end of the code.
        if (index > count) {
            fault = true;
            return;
        }
        records[index].entryPointFlag = 1;
        records[index].entryPointKey = key;
    });
    return fault ? kStatusFailed : kStatusOk;
}

CompilerStatus InstructionCompactor::Rewrite() {
    uint8_t* code = codeBuffer->Flatten();
    if (code == nullptr) return family <= 10 ? kStatusOutOfMemory : kStatusFailed;
    const uint32_t oldSize = codeBuffer->TotalLength();
    uint8_t* dst = code;
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = records[i].instruction;
        const uint32_t size = IsCompactedInstruction(p) ? 8 : 16;
        if (dst != p) memmove(dst, p, size);
        const CompilerStatus status = UpdateVariantMapPositions(records[i], total / 8);
        if (!StatusSucceeded(status)) return status;
        total += size;
        dst += size;
    }
    const CompilerStatus status = UpdateVariantMapPositions(records[count], total / 8);
    if (!StatusSucceeded(status)) return status;
    if (total < oldSize) {
        memset(code + total, 0, oldSize - total);
        codeBuffer->Truncate(total);
    }
    return kStatusOk;
}

CompilerStatus CreateInstructionCompactor(ChunkedBuffer* code, InstructionCompactor** out,
                                          const PlatformRecord& platform) {
    *out = nullptr;
    const int32_t family = platform.CoreFamily();
    if (!IsKnownCoreFamily(family)) return kStatusFailed;
    InstructionCompactor* compactor = new (std::nothrow) InstructionCompactor(code, platform);
    return AdoptAndInitialise(compactor, out);
}

void ReleaseInstructionCompactorRef(InstructionCompactor** slot) {
    ReleaseReference(*slot);
}

CompilerStatus NativeCodeEmitter::PrepareCompactor(InstructionCompactor* compactor) {
    CallSiteRecord* record = SelectedCallSiteRecord();
    if (record == nullptr) return kStatusOk;
    return compactor->SetVariantMaps(&record->callSites, &record->entryPoints);
}

CompilerStatus NativeCodeEmitter::CompactCode() {
    InstructionCompactor* compactor = nullptr;
    CompilerStatus status = CreateInstructionCompactor(codeBuffer, &compactor, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    // Compaction is all or nothing: a failure after the first compacted
    // instruction restores the code as it was.
    std::vector<uint8_t> saved;
    const uint8_t* code = Code();
    try {
        saved.assign(code, code + CodeSize());
    } catch (const std::bad_alloc&) {
        ReleaseInstructionCompactorRef(&compactor);
        return kStatusOutOfMemory;
    }
    bool possible = false, changed = false;
    status = PrepareCompactor(compactor);
    if (StatusSucceeded(status)) status = compactor->AnalyseJumps(&possible);
    if (StatusSucceeded(status) && possible) {
        status = compactor->CompactInstructions(&changed);
        if (StatusSucceeded(status) && changed) {
            status = compactor->RecomputeJumpOffsets();
            if (StatusSucceeded(status)) status = compactor->Rewrite();
        }
    }
    ReleaseInstructionCompactorRef(&compactor);
    if (!StatusSucceeded(status)) {
        const CompilerStatus restored =
            ReplaceCode(saved.data(), static_cast<uint32_t>(saved.size()));
        return StatusSucceeded(restored) ? status & ~1u : restored & ~1u;
    }
    return kStatusOk;
}
