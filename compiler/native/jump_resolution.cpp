// Jump resolution over finished code: label ids in jump fields become
// distances; the nop-after-branch rule; far jumps and the far-while rewrite of
// core families 9 and 10; the code-motion helpers they share.
#include <algorithm>
#include <new>
#include <vector>

#include "compiler/native/native_code_emitter.h"

namespace {

bool IsFlowForReader(uint32_t opcode) {
    return (opcode >= 32 && opcode <= 42) || opcode == 44 || opcode == 46 || opcode == 47;
}

void Store16(uint8_t* bytes, uint32_t at, int32_t value) {
    const uint16_t v = static_cast<uint16_t>(value);
    memcpy(bytes + at, &v, 2);
}

void Store32(uint8_t* bytes, uint32_t at, int32_t value) {
    memcpy(bytes + at, &value, 4);
}

// Both jump fields: 16-bit at bytes 12-13 and 14-15 on the family-9 layout,
// 32-bit at bytes 12-15 and 8-11 on the family-11 layout.
void StoreJumpFields(uint8_t* bytes, bool wide, int32_t first, int32_t second) {
    if (wide) {
        Store32(bytes, 12, first);
        Store32(bytes, 8, second);
    } else {
        Store16(bytes, 12, first);
        Store16(bytes, 14, second);
    }
}

uint32_t Load32(const uint8_t* bytes, uint32_t at) {
    uint32_t v;
    memcpy(&v, bytes + at, 4);
    return v;
}

uint32_t Load16(const uint8_t* bytes, uint32_t at) {
    uint16_t v;
    memcpy(&v, bytes + at, 2);
    return v;
}

}  // namespace

uint32_t NativeCodeEmitter::OpcodeAt(uint32_t offset) const {
    const uint8_t* code = codeBuffer != nullptr ? codeBuffer->Flatten() : nullptr;
    if (code == nullptr || offset > CodeSize() || offset + 16 > CodeSize()) return 0x80;
    return code[offset] & 0x7f;
}

int32_t NativeCodeEmitter::UnitsPerInstruction(uint32_t opcode) const {
    const int32_t family = CoreFamily();
    const bool bytes =
        (opcode == kOpJumpIndirect && family > 9) || (opcode != kOpJumpIndirect && family > 10);
    return bytes ? 16 : 2;
}

CompilerStatus NativeCodeEmitter::ReplaceCode(const uint8_t* fresh, uint32_t size) {
    // fresh never lies in the code buffer: the callers build the new code apart.
    codeBuffer->Destroy();
    uint8_t* room = codeBuffer->Reserve(size);
    if (room == nullptr) return kStatusOutOfMemory;
    memcpy(room, fresh, size);
    return codeBuffer->Flatten() != nullptr ? kStatusOk : kStatusOutOfMemory;
}

// ---- Code-motion helpers ---------------------------------------------------

CompilerStatus NativeCodeEmitter::RelocateLabels(const CodeMotionRecord& record) {
    for (uint32_t i = labelIds.count; i-- > 0;) {
        if (i >= labelPositions.count && !labelPositions.Resize(i + 1)) return kStatusOutOfMemory;
        uint32_t t = labelPositions.data[i];
        const CompilerStatus status = ApplyToPosition(record, &t);
        if (!StatusSucceeded(status)) return status;
        labelPositions.data[i] = t;
    }
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::AdjustJumpOffsetsInRange(uint32_t from, uint32_t to,
                                                           const CodeMotionRecord& record) {
    uint8_t* code = Code();
    if (code == nullptr) return kStatusOutOfMemory;
    return AdjustJumps(code, CodeSize(), from, to, [&](uint32_t at, int32_t* d) {
        return ApplyToJump(record, at, d);
    });
}

CompilerStatus NativeCodeEmitter::AdjustJumps(
    uint8_t* code, uint32_t size, uint32_t from, uint32_t to,
    const std::function<CompilerStatus(uint32_t, int32_t*)>& correct) {
    const int32_t family = CoreFamily();
    const bool wide = family > 10;
    const uint32_t ip = registerMap->Encode(0xa0, 0);
    CompilerStatus status = kStatusOk;
    for (uint32_t p = from; p < to && p + 16 <= size; p += 16) {
        uint8_t* at = code + p;
        reader->instruction = at;
        const uint32_t opcode = reader->DecodeOpcode();
        if (opcode == kOpAdd) {
            // A resolved far jump: an add of a byte distance to the instruction pointer.
            const bool farJump = reader->GetDestinationRegisterFile() == kFileArchitecture &&
                                 reader->GetDestinationRegister() == ip &&
                                 reader->GetSourceRegisterFile(0) == kFileArchitecture &&
                                 reader->GetSourceRegister(0) == ip &&
                                 reader->GetSourceRegisterFile(1) == kFileImmediate;
            if (farJump && Load32(at, 12) != 0) {
                int32_t d = static_cast<int32_t>(Load32(at, 12));
                status = correct(p, &d);
                if (!StatusSucceeded(status)) return status;
                Store32(at, 12, d);
            }
            continue;
        }
        if (!IsFlowForReader(opcode) || opcode == kOpBranchDiverge) continue;
        if (opcode == kOpBranchConverge && reader->GetSourceRegisterFile(0) != kFileImmediate)
            continue;
        if (opcode == kOpJumpIndirect || (opcode == kOpCall && (family == 10 || wide))) {
            // A 32-bit field: the jump counts from the next instruction; the
            // call of family 10 counts bytes from itself.
            const int32_t field = static_cast<int32_t>(Load32(at, 12));
            if (field == 0 && opcode != kOpJumpIndirect) continue;
            const bool bytes = opcode == kOpCall || family > 9;
            const int32_t bias = opcode == kOpJumpIndirect ? 16 : 0;
            int32_t v = (bytes ? field : field / 2 * 16) + bias;
            status = correct(p, &v);
            if (!StatusSucceeded(status)) return status;
            v -= bias;
            Store32(at, 12, bytes ? v : v / 16 * 2);
            continue;
        }
        const int32_t f2 =
            wide ? static_cast<int32_t>(Load32(at, 8)) : static_cast<int16_t>(Load16(at, 14));
        const int32_t f1 =
            wide ? static_cast<int32_t>(Load32(at, 12)) : static_cast<int16_t>(Load16(at, 12));
        for (int field = 2; field >= 1; --field) {
            const int32_t f = field == 2 ? f2 : f1;
            if (f == 0) continue;
            int32_t v = wide ? f : f / 2 * 16;
            status = correct(p, &v);
            if (!StatusSucceeded(status)) return status;
            if (wide) {
                if (field == 2 && !InRange(v)) return kStatusFailed;
                Store32(at, field == 2 ? 8 : 12, v);
            } else {
                const int32_t u = (v >= 0 ? v / 16 : -((-v + 15) / 16)) * 2;
                if (!InRange(u)) return kStatusFailed;
                Store16(at, field == 2 ? 14 : 12, u);
            }
        }
    }
    return status;
}

CompilerStatus NativeCodeEmitter::ShiftBlockBoundaries(uint32_t offset, uint32_t delta) {
    WordArrayWithList* list = currentBlockBoundaries;
    if (list == nullptr || list->count == 0) return kStatusOk;
    const int64_t limit = int64_t{offset} / 16 - 1;
    const uint32_t n = list->count;
    if (!list->Resize(n + 1)) return kStatusOk;
    for (uint32_t i = n; i >= 1; --i) {
        list->data[i] = list->data[i - 1] + delta;
        if (static_cast<int64_t>(list->data[i]) <= limit) break;
    }
    return kStatusOk;
}

NativeInstructionWriter* NativeCodeEmitter::BeginAddToIP() {
    NativeInstructionWriter* w = regionWriter;
    w->ResetToNop();
    w->SetOpcode(kOpAdd);
    w->SetExecutionSize(0);
    w->SetMaskControlEnum(1);
    w->SetChannelQuarter(0);
    w->SetDestinationRegister(kFileArchitecture, registerMap->Encode(0xa0, 0), 0, kTypeUD);
    return w;
}

void NativeCodeEmitter::BuildAddToIP(uint8_t* out, uint32_t value, bool resolved) {
    NativeInstructionWriter* w = BeginAddToIP();
    const uint32_t ip = registerMap->Encode(0xa0, 0);
    w->SetSourceRegister(0, kFileArchitecture, resolved ? ip : registerMap->Encode(0x30, 0), 0,
                         kTypeUD);
    w->instruction[10] = 0;
    SetBit(w->instruction, 88, 0);
    w->SetSourceImmediate(1, value, kTypeD);
    memcpy(out, w->instruction, 16);
}

CompilerStatus NativeCodeEmitter::ReplaceWithAddToIP(uint32_t offset) {
    uint8_t* code = Code();
    if (code == nullptr) return kStatusOutOfMemory;
    if (OpcodeAt(offset) != kOpBranchConverge) return kStatusFailed;
    reader->instruction = code + offset;
    reader->DecodeOpcode();
    const uint32_t label = reader->GetUpdateOffset();
    memset(code + offset, 0, 16);
    BuildAddToIP(code + offset, label, false);
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::ResolveAddToIpJump(uint8_t* instruction, uint32_t offset) {
    reader->instruction = instruction;
    reader->DecodeOpcode();
    const bool farJump = reader->GetDestinationRegisterFile() == kFileArchitecture &&
                         GetBits(instruction, 60, 57) == 0xa &&
                         reader->GetSourceRegisterFile(0) == kFileArchitecture &&
                         reader->GetSourceArchitectureRegisterClass(0) == 0x30 &&
                         reader->GetSourceArchitectureRegisterIndex(0) == 0 &&
                         reader->GetSourceRegisterFile(1) == kFileImmediate;
    if (!farJump) return kStatusOk;
    uint32_t position;
    if (!LabelPositionById(Load32(instruction, 12), &position)) return kStatusFailed;
    Store32(instruction, 12, static_cast<int32_t>(position - offset));
    SetBits(instruction, 76, 69, registerMap->Encode(0xa0, 0));
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::ResolveCallJump(uint8_t* instruction, uint32_t offset) {
    reader->instruction = instruction;
    reader->DecodeOpcode();
    const uint32_t id = CoreFamily() == 10 ? Load32(instruction, 12) : reader->GetJumpOffset();
    int32_t d;
    const CompilerStatus status = LookupLabel(id, offset, kOpCall, &d);
    if (!StatusSucceeded(status)) return status;
    if (CoreFamily() == 10) {
        Store32(instruction, 12, d * 8);
        return kStatusOk;
    }
    if (!InRange(d)) return kStatusFailed;
    if (CoreFamily() == 9)
        Store16(instruction, 12, d);
    else
        Store32(instruction, 12, d);
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::FindDefiningInstruction(uint32_t reg, uint32_t subRegister,
                                                          uint32_t fromOffset,
                                                          uint32_t* found) const {
    const uint8_t* code = codeBuffer != nullptr ? codeBuffer->Flatten() : nullptr;
    if (code == nullptr || fromOffset + 16 > CodeSize()) return kStatusFailed;
    // Examines the instruction itself and every earlier one, index 0 included.
    for (int64_t p = fromOffset; p >= 0; p -= 16) {
        const uint8_t* at = code + p;
        reader->instruction = at;
        reader->DecodeOpcode();
        if (reader->GetDestinationRegisterFile() != kFileGeneral) continue;
        if (GetBits(at, 60, 53) != reg) continue;
        const uint32_t sub =
            GetBit(at, 8) ? GetBit(at, 52) : static_cast<uint32_t>(GetBits(at, 52, 48));
        if (sub != subRegister) continue;
        *found = static_cast<uint32_t>(p);
        return kStatusOk;
    }
    return kStatusFailed;
}

CompilerStatus NativeCodeEmitter::ResolveTwoTargetBranch(uint8_t* instruction, uint32_t offset) {
    reader->instruction = instruction;
    reader->DecodeOpcode();
    const uint32_t file = reader->GetSourceRegisterFile(0);
    const int32_t family = CoreFamily();
    if (file == kFileImmediate) {
        int32_t d1, d2;
        if (!StatusSucceeded(
                LookupLabel(reader->GetJumpOffset(), offset, kOpBranchConverge, &d1)) ||
            !StatusSucceeded(
                LookupLabel(reader->GetUpdateOffset(), offset, kOpBranchConverge, &d2)))
            return kStatusFailed;
        if (!InRange(d1) || !InRange(d2)) {
            const CompilerStatus status = ReplaceWithAddToIP(offset);
            if (!StatusSucceeded(status)) return status;
            return ResolveAddToIpJump(Code() + offset, offset);
        }
        StoreJumpFields(instruction, family > 10, d1, d2);
        return kStatusOk;
    }
    if (file != kFileGeneral) return kStatusFailed;
    const uint32_t reg = static_cast<uint32_t>(GetBits(instruction, 76, 69));
    const uint32_t sub = static_cast<uint32_t>(GetBits(instruction, 68, 64));
    uint32_t at;
    if (!StatusSucceeded(FindDefiningInstruction(reg, sub, offset, &at))) return kStatusFailed;
    uint8_t* mov = Code() + at;
    reader->instruction = mov;
    reader->DecodeOpcode();
    if (reader->Opcode() != kOpMove || reader->GetDestinationRegisterFile() != kFileGeneral ||
        reader->GetDestinationType() != kTypeUD ||
        reader->GetSourceRegisterFile(0) != kFileImmediate || reader->GetSourceType(0) != kTypeUD)
        return kStatusFailed;
    int32_t d;
    if (!StatusSucceeded(LookupLabel(Load32(mov, 12), offset, kOpBranchConverge, &d)))
        return kStatusFailed;
    int32_t value;
    if (family == 9) {
        // Both halves carry the distance; the range is that of a 16-bit field.
        if (d < -32768 || d > 32767) return kStatusFailed;
        value = static_cast<int32_t>((static_cast<uint32_t>(d) & 0xffff) |
                                     (static_cast<uint32_t>(d) << 16));
    } else if (family == 10) {
        value = d * 8;
    } else {
        value = d;
    }
    Store32(mov, 12, value);
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::ApplyLoopExitRule(uint32_t offset, int32_t* d) const {
    const uint32_t opcode = OpcodeAt(offset);
    if (opcode != kOpBreak && opcode != kOpContinue) return kStatusOk;
    const int32_t unit = UnitsPerInstruction(opcode);
    const int32_t k = *d / unit;
    auto isExit = [&](int64_t instructions) {
        const int64_t p = int64_t{offset} + instructions * 16;
        if (p < 0) return false;
        const uint32_t op = OpcodeAt(static_cast<uint32_t>(p));
        return op == kOpElse || op == kOpWhile || op == kOpEndIf;
    };
    if (isExit(k - 1)) {
        *d = (k - 1) * unit;
        return kStatusOk;
    }
    return isExit(k) ? kStatusOk : kStatusFailed;
}

CompilerStatus NativeCodeEmitter::ApplyBreakTargetRule(uint32_t offset, int32_t* d) const {
    if (OpcodeAt(offset) != kOpBreak) return kStatusOk;
    const int32_t unit = UnitsPerInstruction(kOpBreak);
    const int32_t k = *d / unit;
    auto isWhile = [&](int64_t instructions) {
        const int64_t p = int64_t{offset} + instructions * 16;
        return p >= 0 && OpcodeAt(static_cast<uint32_t>(p)) == kOpWhile;
    };
    if (isWhile(k - 1)) {
        *d = (k - 1) * unit;
    } else if (isWhile(k + 1)) {
        *d = (k + 1) * unit;
    } else if (!isWhile(k)) {
        return kStatusFailed;
    }
    return kStatusOk;
}

bool NativeCodeEmitter::FreeLabelIds(uint32_t count, uint32_t* ids) const {
    // Label ids of rewrites must fit the 16-bit jump fields: free ids below
    // 0xffff, counting up from the highest such id in use, else the lowest free.
    std::vector<uint8_t> used(0x10000, 0);
    uint32_t highest = 0;
    for (uint32_t i = 0; i < labelIds.count; ++i) {
        const uint32_t id = labelIds.data[i];
        if (id < 0xffff) {
            used[id] = 1;
            highest = std::max(highest, id);
        }
    }
    uint32_t found = 0;
    for (uint32_t id = highest + 1; id < 0xffff && found < count; ++id)
        if (!used[id]) ids[found++] = id;
    for (uint32_t id = 1; id <= highest && found < count; ++id)
        if (!used[id]) ids[found++] = id;
    return found == count;
}

// ---- The walk ---------------------------------------------------------------

CompilerStatus NativeCodeEmitter::ResolveJumpIndirect(uint8_t* instruction, uint32_t offset) {
    int32_t d;
    const CompilerStatus status = LookupLabel(Load32(instruction, 12), offset, kOpJumpIndirect, &d);
    if (!StatusSucceeded(status)) return status;
    Store32(instruction, 12, CoreFamily() < 10 ? d / 2 * 2 - 2 : d / 16 * 16 - 16);
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::ResolveOneTarget(uint8_t* instruction, uint32_t offset,
                                                   uint32_t opcode, WalkControl* control) {
    const bool wide = CoreFamily() > 10;
    const uint32_t id = wide ? Load32(instruction, 12) : Load16(instruction, 12);
    int32_t d1, d2 = 0;
    if (!StatusSucceeded(LookupLabel(id, offset, opcode, &d1))) return kStatusFailed;
    if (opcode == kOpGoto && wide &&
        !StatusSucceeded(LookupLabel(Load32(instruction, 8), offset, opcode, &d2)))
        return kStatusFailed;
    if (opcode == kOpEndIf) {
        // An endif whose label follows an else jumps to that else.
        const int32_t unit = UnitsPerInstruction(opcode);
        const int32_t k = d1 / unit;
        const int64_t p = int64_t{offset} + int64_t{k - 1} * 16;
        if (p >= 0 && OpcodeAt(static_cast<uint32_t>(p)) == kOpElse) d1 = (k - 1) * unit;
    }
    if (!InRange(d1)) {
        if (wide) return kStatusFailed;
        if (opcode == kOpWhile) return RewriteFarWhile(offset);
        if (opcode == kOpEndIf) {
            control->restart = true;
            return RewriteFarIfAndResume(offset);
        }
        return kStatusFailed;
    }
    if (!wide) {
        Store16(instruction, 12, d1);
        Store16(instruction, 14, 0);
        return kStatusOk;
    }
    Store32(instruction, 12, d1);
    if (opcode == kOpElse) Store32(instruction, 8, d1);
    if (opcode == kOpGoto) {
        if (!InRange(d2)) return kStatusFailed;
        Store32(instruction, 8, d2);
    }
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::ResolveLoopExit(uint8_t* instruction, uint32_t offset,
                                                  uint32_t opcode) {
    reader->instruction = instruction;
    reader->DecodeOpcode();
    int32_t d1, d2;
    if (!StatusSucceeded(LookupLabel(reader->GetJumpOffset(), offset, opcode, &d1)) ||
        !StatusSucceeded(LookupLabel(reader->GetUpdateOffset(), offset, opcode, &d2)))
        return kStatusFailed;
    if (opcode != kOpHalt) {
        if (!StatusSucceeded(ApplyLoopExitRule(offset, &d1))) return kStatusFailed;
        if (opcode == kOpBreak && !StatusSucceeded(ApplyBreakTargetRule(offset, &d2)))
            return kStatusFailed;
    }
    if (!InRange(d1) || !InRange(d2)) {
        if (CoreFamily() > 10) return kStatusFailed;
        if (opcode == kOpHalt) return RewriteFarHalt(offset);
        uint32_t resume;
        return RewriteFarLoopExit(offset, &resume);
    }
    StoreJumpFields(instruction, CoreFamily() > 10, d1, d2);
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::ResolveIf(uint8_t* instruction, uint32_t offset,
                                            WalkControl* control) {
    reader->instruction = instruction;
    reader->DecodeOpcode();
    const bool wide = CoreFamily() > 10;
    const uint32_t firstId = reader->GetJumpOffset();
    int32_t d1, d2;
    if (!StatusSucceeded(LookupLabel(firstId, offset, kOpIf, &d1)) ||
        !StatusSucceeded(LookupLabel(reader->GetUpdateOffset(), offset, kOpIf, &d2)))
        return kStatusFailed;
    if (!InRange(d1)) {
        if (wide) return kStatusFailed;
        if (d1 == d2) return RewriteFarIfWithoutElse(offset, &control->resume);
        control->restart = true;
        return RewriteFarIfAndResume(offset);
    }
    if (wide)
        Store32(instruction, 12, d1);
    else
        Store16(instruction, 12, d1);
    if (!InRange(d2)) {
        if (wide) return kStatusFailed;
        // The rewrite reads the if's labels again.
        Store16(instruction, 12, static_cast<int32_t>(firstId & 0xffff));
        control->restart = true;
        return RewriteFarIfAndResume(offset);
    }
    if (wide) {
        Store32(instruction, 8, d2);
        SetBit(instruction, 28, 0);
    } else {
        Store16(instruction, 14, d2);
    }
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::ResolveJumpsAndFinalize(uint32_t startOffset,
                                                          NativeProgramView* program) {
    const bool nopRule = CompileOption(41, 1);
    if (program != nullptr && nopRule) program->GetCompileOptions()[15] = 1;
    if (!active) return kStatusOk;
    if (codeBuffer == nullptr) return kStatusOutOfMemory;
    uint8_t* code = Code();
    if (code == nullptr) return codeBuffer->TotalLength() == 0 ? kStatusOk : kStatusOutOfMemory;
    if (startOffset >= CodeSize()) return kStatusOk;
    const int32_t family = CoreFamily();
    CompilerStatus status = kStatusOk;
    uint32_t off = startOffset;
    while (off + 16 <= CodeSize()) {
        code = Code();
        if (code == nullptr) return kStatusOutOfMemory;
        if (nopRule && off >= 16) {
            reader->instruction = code + off - 16;
            if (reader->IsJumpInstruction()) {
                uint8_t* at = code + off;
                reader->instruction = at;
                const uint32_t op = reader->DecodeOpcode();
                const bool indirect =
                    GetBit(at, 63) ||
                    (GetBit(at, 79) && reader->GetSourceRegisterFile(0) == kFileGeneral) ||
                    (GetBit(at, 111) && reader->GetSourceRegisterFile(1) == kFileGeneral);
                if (!reader->threeSource && op != kOpSplitSend && op != kOpSplitSendConditional &&
                    indirect) {
                    if (program != nullptr) program->GetCompileOptions()[15] = 0;
                    status = InsertNopAt(off);
                    if (!StatusSucceeded(status)) return status;
                    off += 16;
                    continue;
                }
            }
        }
        uint8_t* at = code + off;
        const uint32_t opcode = at[0] & 0x7f;
        WalkControl control;
        switch (opcode) {
            case kOpJumpIndirect:
                status = ResolveJumpIndirect(at, off);
                break;
            case kOpElse:
            case kOpEndIf:
            case kOpLoopStart:
            case kOpWhile:
            case kOpGoto:
            case kOpJoin:
                status = ResolveOneTarget(at, off, opcode, &control);
                break;
            case kOpBreak:
            case kOpContinue:
            case kOpHalt:
                status = ResolveLoopExit(at, off, opcode);
                break;
            case kOpIf:
                status = ResolveIf(at, off, &control);
                break;
            case kOpBranchConverge:
                status = ResolveTwoTargetBranch(at, off);
                break;
            case kOpCall:
                status = ResolveCallJump(at, off);
                break;
            case kOpAdd:
                if (family <= 10 && GetBits(at, 33, 32) == kFileArchitecture &&
                    GetBits(at, 60, 53) == registerMap->Encode(0xa0, 0))
                    status = ResolveAddToIpJump(at, off);
                break;
            default:
                break;
        }
        if (!StatusSucceeded(status) || control.restart) return status;
        off = control.resume != 0 ? control.resume : off + 16;
    }
    return status;
}

CompilerStatus NativeCodeEmitter::InsertNopAt(uint32_t offset) {
    uint8_t* code = Code();
    if (code == nullptr) return kStatusOutOfMemory;
    const uint32_t size = CodeSize();
    if (offset > size) return kStatusFailed;
    std::vector<uint8_t> fresh;
    try {
        fresh.resize(size + 16);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    CodeMotionRecord record(1, 0, 0);
    CodeInsertion insertion{offset, 16, 0};
    record.AddInsertion(&insertion);
    CompilerStatus status = RelocateLabels(record);
    if (StatusSucceeded(status)) status = ApplyToCallSitePositions(record);
    if (!StatusSucceeded(status)) return status;
    status = AdjustJumpOffsetsInRange(0, offset, record);
    if (!StatusSucceeded(status)) return status;
    code = Code();
    memcpy(fresh.data(), code, offset);
    memcpy(fresh.data() + offset + 16, code + offset, size - offset);
    NativeVectorInstructionWriter* w = vectorWriter;
    w->ResetToNop();
    w->SetOpcode(kOpNop);
    w->SetExecutionSize(0);
    w->SetDestinationRegister(kFileArchitecture, registerMap->Encode(0, 0), 0, kTypeUD);
    w->SetSourceImmediate(0, 0u, kTypeUD);
    memcpy(fresh.data() + offset, w->instruction, 16);
    status = ReplaceCode(fresh.data(), size + 16);
    if (!StatusSucceeded(status)) return status;
    if (currentBlockBoundaries != nullptr)
        for (uint32_t i = 0; i < currentBlockBoundaries->count; ++i)
            if (currentBlockBoundaries->data[i] * 16 >= offset) ++currentBlockBoundaries->data[i];
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::RewriteFarWhile(uint32_t offset) {
    uint8_t* code = Code();
    if (code == nullptr) return kStatusOutOfMemory;
    if (OpcodeAt(offset) != kOpWhile) return kStatusFailed;
    // The loop start must be a placed label.
    int32_t back = 0;
    if (!StatusSucceeded(LookupLabel(Load16(code + offset, 12), offset, kOpWhile, &back)))
        return kStatusFailed;
    const int64_t loopStart = int64_t{offset} + int64_t{back} * 8;
    if (loopStart < 0) return kStatusFailed;
    const uint32_t size = CodeSize();
    uint32_t ids[2];
    if (!FreeLabelIds(2, ids)) return kStatusFailed;
    std::vector<uint8_t> fresh;
    try {
        fresh.resize(size + 32);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    CodeMotionRecord record(1, 0, 0);
    CodeInsertion insertion{offset + 16, 32, 0};
    record.AddInsertion(&insertion);
    CompilerStatus status = RelocateLabels(record);
    if (StatusSucceeded(status)) status = ApplyToCallSitePositions(record);
    if (!StatusSucceeded(status)) return status;
    memcpy(fresh.data(), code, offset + 16);
    Store16(fresh.data() + offset, 12, 4);
    Store16(fresh.data() + offset, 14, 0);
    BuildAddToIP(fresh.data() + offset + 16, ids[0], false);
    BuildAddToIP(fresh.data() + offset + 32, ids[1], false);
    memcpy(fresh.data() + offset + 48, code + offset + 16, size - offset - 16);
    uint32_t start = static_cast<uint32_t>(loopStart);
    ApplyToPosition(record, &start);
    // The adjustment reads the code as it was, before the replacement.
    status = AdjustJumpOffsetsInRange(0, offset, record);
    if (!StatusSucceeded(status)) return status;
    // Jumps in front of the loop were corrected on the old block; take them over.
    code = Code();
    memcpy(fresh.data(), code, offset);
    status = ReplaceCode(fresh.data(), size + 32);
    if (!StatusSucceeded(status)) return status;
    status = AddLabelAt(ids[0], offset + 48);
    if (StatusSucceeded(status)) status = AddLabelAt(ids[1], start);
    if (!StatusSucceeded(status)) return status;
    instructionCount += 2;
    if (currentBlockBoundaries != nullptr)
        for (uint32_t i = 0; i < currentBlockBoundaries->count; ++i)
            if (currentBlockBoundaries->data[i] * 16 >= offset + 16)
                currentBlockBoundaries->data[i] += 2;
    return kStatusOk;
}
