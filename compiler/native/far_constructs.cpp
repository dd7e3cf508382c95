// Construct analyses and far-construct rewriting of core families 9 and 10:
// continues, breaks, halts and ifs whose 16-bit jump fields overflow are
// rebuilt around far jumps (adds to the instruction pointer). Every rewrite
// builds the whole new code once, then moves labels, recorded call-site
// positions, resolved jumps in front of the construct and block boundaries
// with the instructions they name.
#include <algorithm>
#include <new>

#include "compiler/native/jump_constructs.h"
#include "compiler/native/native_code_emitter.h"

namespace {

uint32_t Load16(const uint8_t* bytes, uint32_t at) {
    uint16_t v;
    memcpy(&v, bytes + at, 2);
    return v;
}

void Store16(uint8_t* bytes, uint32_t at, int32_t value) {
    const uint16_t v = static_cast<uint16_t>(value);
    memcpy(bytes + at, &v, 2);
}

uint32_t Load32(const uint8_t* bytes, uint32_t at) {
    uint32_t v;
    memcpy(&v, bytes + at, 4);
    return v;
}

// Hands out label ids below 0xffff that no label uses, from the highest such
// id upwards, then the lowest free ones.
class LabelIdSource {
  public:
    LabelIdSource(const WordArrayWithList& ids) {
        try {
            used.assign(0x10000, 0);
        } catch (const std::bad_alloc&) {
            return;
        }
        for (uint32_t i = 0; i < ids.count; ++i) {
            if (ids.data[i] < 0xffff) {
                used[ids.data[i]] = 1;
                next = std::max(next, ids.data[i] + 1);
            }
        }
    }
    bool Next(uint32_t* id) {
        if (used.empty()) return false;
        for (int pass = 0; pass < 2; ++pass) {
            for (; next < 0xffff; ++next) {
                if (!used[next]) {
                    used[next] = 1;
                    *id = next++;
                    return true;
                }
            }
            next = 1;
        }
        return false;
    }

  private:
    std::vector<uint8_t> used;
    uint32_t next = 1;
};

}  // namespace

// ---- Code layout ------------------------------------------------------------

bool CodeLayout::CopyRange(uint32_t from, uint32_t to) {
    if (to <= from) return !failed;
    try {
        segments.push_back({from, to, Here()});
        bytes.insert(bytes.end(), old + from, old + to);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    return !failed;
}

uint32_t CodeLayout::Put(const uint8_t* instruction) {
    const uint32_t at = Here();
    try {
        bytes.insert(bytes.end(), instruction, instruction + 16);
    } catch (const std::bad_alloc&) {
        failed = true;
        return UINT32_MAX;
    }
    return at;
}

uint32_t CodeLayout::Map(uint32_t p) const {
    for (auto it = overrides.rbegin(); it != overrides.rend(); ++it)
        if (it->first == p) return it->second;
    if (p >= oldSize) return Here() + (p - oldSize);
    // The segment holding p, else the first one after it.
    auto it = std::upper_bound(segments.begin(), segments.end(), p,
                               [](uint32_t v, const Segment& s) { return v < s.from; });
    if (it != segments.begin()) {
        const Segment& s = *(it - 1);
        if (p < s.to) return s.at + (p - s.from);
    }
    return it != segments.end() ? it->at : Here();
}

// ---- Analyses ---------------------------------------------------------------

CompilerStatus NativeCodeEmitter::AnalyseContinue(uint32_t offset, ContinueConstruct* out) const {
    *out = ContinueConstruct{};
    const uint8_t* code = Code();
    if (code == nullptr) return kStatusOutOfMemory;
    out->codeStart = code;
    out->codeEnd = code + CodeSize();
    if (OpcodeAt(offset) != kOpContinue) return kStatusFailed;
    int32_t d;
    if (!StatusSucceeded(LookupLabel(Load16(code + offset, 14), offset, kOpContinue, &d)))
        return kStatusFailed;
    const int64_t w = int64_t{offset} + int64_t{d} * 8;
    if (w < 0 || OpcodeAt(static_cast<uint32_t>(w)) != kOpWhile) return kStatusFailed;
    out->continueOffset = offset;
    out->whileOffset = static_cast<uint32_t>(w);
    bool haveEndif = false;
    for (uint32_t p = offset + 16; p < out->whileOffset; p += 16) {
        const uint32_t op = OpcodeAt(p);
        if (op == kOpElse) return kStatusFailed;
        if (op == kOpEndIf) {
            out->endifOffset = p;
            haveEndif = true;
            break;
        }
    }
    if (haveEndif && offset != 16) {
        for (uint32_t p = offset; p >= 32;) {
            p -= 16;
            const uint32_t op = OpcodeAt(p);
            if (op == kOpElse) return kStatusFailed;
            if (op == kOpIf) {
                out->ifOffset = p;
                break;
            }
        }
    }
    out->tailStart = (haveEndif ? out->endifOffset : offset) + 16;
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::AnalyseIf(uint32_t offset, IfConstruct* out) const {
    *out = IfConstruct{};
    const uint8_t* code = Code();
    if (code == nullptr) return kStatusOutOfMemory;
    out->codeStart = code;
    out->codeEnd = code + CodeSize();
    if (OpcodeAt(offset) != kOpIf) return kStatusFailed;
    int32_t d1, d2, de;
    if (!StatusSucceeded(LookupLabel(Load16(code + offset, 12), offset, kOpIf, &d1)) ||
        !StatusSucceeded(LookupLabel(Load16(code + offset, 14), offset, kOpIf, &d2)))
        return kStatusFailed;
    out->ifOffset = offset;
    out->firstDistance = static_cast<uint32_t>(d1 * 8);
    out->secondDistance = static_cast<uint32_t>(d2 * 8);
    const uint32_t endif = offset + out->secondDistance;
    if (OpcodeAt(endif) != kOpEndIf) return kStatusFailed;
    out->endifOffset = endif;
    if (!StatusSucceeded(LookupLabel(Load16(code + endif, 12), endif, kOpEndIf, &de)))
        return kStatusFailed;
    out->endifFirstDistance = static_cast<uint32_t>(de * 8);
    if (d1 != d2) {
        // The first label names the else or, as the encoders place it, the
        // else-part right after it.
        uint32_t elseAt = offset + out->firstDistance;
        if (OpcodeAt(elseAt) != kOpElse) elseAt -= 16;
        if (elseAt <= offset || OpcodeAt(elseAt) != kOpElse) return kStatusFailed;
        out->elseOffset = elseAt;
    }
    out->thenStart = offset + 16;
    out->thenLength = endif - out->thenStart;
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::AnalyseHalt(uint32_t offset, HaltConstruct* out) const {
    *out = HaltConstruct{};
    const uint8_t* code = Code();
    if (code == nullptr) return kStatusOutOfMemory;
    out->codeStart = code;
    out->codeEnd = code + CodeSize();
    if (OpcodeAt(offset) != kOpHalt) return kStatusFailed;
    uint32_t halts = 0;
    for (uint32_t p = 0; p + 16 <= CodeSize(); p += 16)
        if (OpcodeAt(p) == kOpHalt) ++halts;
    if (halts != 2) return kStatusFailed;
    const uint32_t first = Load16(code + offset, 12), second = Load16(code + offset, 14);
    if (LabelsAtSamePosition(second, first)) return kStatusFailed;
    out->labelsDiffer = 1;
    out->firstHaltOffset = offset;
    int32_t d;
    if (!StatusSucceeded(LookupLabel(first, offset, kOpHalt, &d))) return kStatusFailed;
    const int64_t endif = int64_t{offset} + int64_t{d} * 8;
    if (endif < 0 || OpcodeAt(static_cast<uint32_t>(endif)) != kOpEndIf) return kStatusFailed;
    out->endifOffset = static_cast<uint32_t>(endif);
    bool haveIf = false;
    for (uint32_t p = offset; p >= 16 && !haveIf;) {
        p -= 16;
        if (OpcodeAt(p) == kOpIf) {
            out->ifOffset = p;
            haveIf = true;
        }
    }
    if (!haveIf) return kStatusFailed;
    if (!StatusSucceeded(LookupLabel(second, offset, kOpHalt, &d))) return kStatusFailed;
    const int64_t u = int64_t{offset} + int64_t{d} * 8;
    if (u < 16 || OpcodeAt(static_cast<uint32_t>(u - 16)) != kOpHalt) return kStatusFailed;
    out->secondTargetOffset = static_cast<uint32_t>(u);
    out->secondHaltOffset = static_cast<uint32_t>(u - 16);
    return kStatusOk;
}

// ---- Applying a new layout --------------------------------------------------

CompilerStatus NativeCodeEmitter::ApplyLayout(CodeLayout& layout, uint32_t resolvedEnd,
                                              bool maximumBoundaries) {
    if (layout.failed) return kStatusOutOfMemory;
    // Resolved jumps in front of the construct keep their targets.
    const uint32_t newSize = layout.Here();
    CompilerStatus status = AdjustJumps(layout.bytes.data(), newSize, 0, resolvedEnd,
                                        [&](uint32_t from, int32_t* d) {
                                            const int64_t to = int64_t{from} + *d;
                                            if (to < 0) return kStatusFailed;
                                            *d = static_cast<int32_t>(
                                                int64_t{layout.Map(static_cast<uint32_t>(to))} -
                                                layout.Map(from));
                                            return kStatusOk;
                                        });
    if (!StatusSucceeded(status)) return status;
    status = ReplaceCode(layout.bytes.data(), newSize);
    if (!StatusSucceeded(status)) return status;
    for (uint32_t i = 0; i < labelPositions.count && i < labelIds.count; ++i)
        labelPositions.data[i] = layout.Map(labelPositions.data[i]);
    status = MapCallSitePositions([&](uint32_t p) { return layout.Map(p); });
    if (!StatusSucceeded(status)) return status;
    if (currentBlockBoundaries != nullptr && currentBlockBoundaries->count != 0) {
        WordArrayWithList* list = currentBlockBoundaries;
        for (uint32_t i = 0; i < list->count; ++i)
            list->data[i] = layout.Map(list->data[i] * 16) / 16;
        // Moved boundaries keep the list ordered.
        for (uint32_t i = list->count - 1; i-- > 0;) {
            list->data[i] = maximumBoundaries ? std::max(list->data[i], list->data[i + 1])
                                              : std::min(list->data[i], list->data[i + 1]);
        }
    }
    return kStatusOk;
}

// ---- Loop exits -------------------------------------------------------------

CompilerStatus NativeCodeEmitter::RelabelLoopExit(uint32_t offset, uint32_t whileOffset) {
    uint8_t* code = Code();
    if (code == nullptr) return kStatusOutOfMemory;
    const uint32_t opcode = OpcodeAt(offset);
    int32_t d1, d2;
    if (!StatusSucceeded(LookupLabel(Load16(code + offset, 12), offset, opcode, &d1)) ||
        !StatusSucceeded(LookupLabel(Load16(code + offset, 14), offset, opcode, &d2)))
        return kStatusFailed;
    int32_t a1 = d1, a2 = d2;
    if (opcode == kOpBreak && !StatusSucceeded(ApplyBreakTargetRule(offset, &a2)))
        return kStatusFailed;
    if (!StatusSucceeded(ApplyLoopExitRule(offset, &a1))) return kStatusFailed;
    LabelIdSource ids(labelIds);
    if (a2 != d2) {
        const uint32_t at = offset + static_cast<uint32_t>(a2 * 8);
        // A break of an inner loop names that loop's while.
        if (OpcodeAt(at) != kOpWhile || (at > whileOffset)) return kStatusFailed;
        uint32_t id;
        if (!ids.Next(&id)) return kStatusFailed;
        const CompilerStatus status = AddLabelAt(id, at);
        if (!StatusSucceeded(status)) return status;
        Store16(Code() + offset, 14, static_cast<int32_t>(id));
    }
    if (a1 != d1) {
        const int64_t at = int64_t{offset} + int64_t{a1} * 8;
        const uint32_t op = at >= 0 ? OpcodeAt(static_cast<uint32_t>(at)) : 0x80;
        if (op != kOpEndIf && op != kOpWhile && op != kOpElse) return kStatusFailed;
        uint32_t id;
        if (!ids.Next(&id)) return kStatusFailed;
        const CompilerStatus status = AddLabelAt(id, static_cast<uint32_t>(at));
        if (!StatusSucceeded(status)) return status;
        Store16(Code() + offset, 12, static_cast<int32_t>(id));
    }
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::RelabelLoopExits(uint32_t offset, uint32_t opcode) {
    const uint8_t* code = Code();
    if (code == nullptr) return kStatusOutOfMemory;
    if (OpcodeAt(offset) != opcode) return kStatusFailed;
    int32_t d2;
    if (!StatusSucceeded(LookupLabel(Load16(code + offset, 14), offset, opcode, &d2)))
        return kStatusFailed;
    if (opcode == kOpBreak && !StatusSucceeded(ApplyBreakTargetRule(offset, &d2)))
        return kStatusFailed;
    const int64_t w = int64_t{offset} + int64_t{d2} * 8;
    if (w <= offset || OpcodeAt(static_cast<uint32_t>(w)) != kOpWhile) return kStatusFailed;
    for (uint32_t p = offset; p < w; p += 16) {
        if (OpcodeAt(p) != opcode) continue;
        const CompilerStatus status = RelabelLoopExit(p, static_cast<uint32_t>(w));
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::RewriteLoopTail(uint32_t offset, uint32_t tailStart,
                                                  uint32_t whileOffset, uint32_t firstTarget) {
    // New layout: J1 -> tail, the while, J2 -> after the loop, the tail, J3 ->
    // the while in the old while's place, the code after the loop.
    const uint8_t* code = Code();
    const uint32_t size = CodeSize();
    LabelIdSource ids(labelIds);
    uint32_t tailLabel, afterLabel, whileLabel;
    if (!ids.Next(&tailLabel) || !ids.Next(&afterLabel) || !ids.Next(&whileLabel))
        return kStatusFailed;
    const uint32_t a = tailStart, w = whileOffset;
    CodeLayout layout(code, size);
    uint8_t jump[16];
    layout.CopyRange(0, a);
    BuildAddToIP(jump, tailLabel, false);
    layout.Put(jump);
    const uint32_t whileCopy = layout.PutCopy(w);
    BuildAddToIP(jump, afterLabel, false);
    const uint32_t exitJump = layout.Put(jump);
    const uint32_t tail = layout.Here();
    layout.CopyRange(a, w);
    BuildAddToIP(jump, whileLabel, false);
    layout.Put(jump);
    const uint32_t after = layout.Here();
    layout.CopyRange(w + 16, size);
    if (layout.failed) return kStatusOutOfMemory;
    // The while is now its copy; whatever followed the loop is reached through
    // J2, so loop exits still find the while right before their target.
    layout.MapPosition(w, whileCopy);
    layout.MapPosition(w + 16, exitJump);
    // The exit's own fields: second to the while copy, first to its old first
    // target (the endif or the exit itself) or the while copy as well.
    uint8_t* exit = layout.At(offset);
    const int32_t second = static_cast<int32_t>(whileCopy - offset) / 8;
    const int32_t first =
        firstTarget == UINT32_MAX ? second : static_cast<int32_t>(firstTarget - offset) / 8;
    if (!InRange(first) || !InRange(second)) return kStatusFailed;
    Store16(exit, 12, first);
    Store16(exit, 14, second);
    CompilerStatus status = ApplyLayout(layout, offset, false);
    if (!StatusSucceeded(status)) return status;
    status = AddLabelAt(tailLabel, tail);
    if (StatusSucceeded(status)) status = AddLabelAt(afterLabel, after);
    if (StatusSucceeded(status)) status = AddLabelAt(whileLabel, whileCopy);
    return status;
}

CompilerStatus NativeCodeEmitter::RewriteFarContinue(uint32_t offset) {
    ContinueConstruct c;
    CompilerStatus status = AnalyseContinue(offset, &c);
    if (!StatusSucceeded(status)) return status;
    const uint8_t* code = Code();
    const bool labelsDiffer = !LabelsAtSamePosition(Load16(code + offset, 12),
                                                    Load16(code + offset, 14));
    // The first field names the endif; without one it takes the second
    // field's target rather than the continue itself, which would never leave.
    const bool haveEndif = c.tailStart != offset + 16;
    return RewriteLoopTail(offset, c.tailStart, c.whileOffset,
                           labelsDiffer && haveEndif ? c.endifOffset : UINT32_MAX);
}

CompilerStatus NativeCodeEmitter::RewriteFarBreak(uint32_t offset) {
    const uint8_t* code = Code();
    if (code == nullptr) return kStatusOutOfMemory;
    if (OpcodeAt(offset) != kOpBreak) return kStatusFailed;
    int32_t d1, d2;
    if (!StatusSucceeded(LookupLabel(Load16(code + offset, 12), offset, kOpBreak, &d1)) ||
        !StatusSucceeded(LookupLabel(Load16(code + offset, 14), offset, kOpBreak, &d2)))
        return kStatusFailed;
    // The relabelling placed the labels on the instructions the rules pick.
    auto at = [&](int32_t d) {
        const int64_t t = int64_t{offset} + int64_t{d} * 8;
        return t < 0 ? 0x80u : OpcodeAt(static_cast<uint32_t>(t));
    };
    if (at(d2) != kOpWhile && !StatusSucceeded(ApplyBreakTargetRule(offset, &d2)))
        return kStatusFailed;
    const int64_t w = int64_t{offset} + int64_t{d2} * 8;
    if (w <= offset || OpcodeAt(static_cast<uint32_t>(w)) != kOpWhile) return kStatusFailed;
    uint32_t firstTarget = UINT32_MAX;
    uint32_t tailStart = offset + 16;
    if (!LabelsAtSamePosition(Load16(code + offset, 12), Load16(code + offset, 14))) {
        if (at(d1) != kOpEndIf && !StatusSucceeded(ApplyLoopExitRule(offset, &d1)))
            return kStatusFailed;
        const int64_t e = int64_t{offset} + int64_t{d1} * 8;
        if (!InRange(d1) || e <= offset || e >= w || OpcodeAt(static_cast<uint32_t>(e)) != kOpEndIf)
            return kStatusFailed;
        firstTarget = static_cast<uint32_t>(e);
        tailStart = firstTarget + 16;
    }
    return RewriteLoopTail(offset, tailStart, static_cast<uint32_t>(w), firstTarget);
}

CompilerStatus NativeCodeEmitter::RewriteFarLoopExit(uint32_t offset, uint32_t* resume) {
    *resume = offset + 16;
    const uint32_t opcode = OpcodeAt(offset);
    if (opcode != kOpBreak && opcode != kOpContinue) return kStatusFailed;
    CompilerStatus status = RelabelLoopExits(offset, opcode);
    if (!StatusSucceeded(status)) return status;
    int32_t d2;
    if (!StatusSucceeded(LookupLabel(Load16(Code() + offset, 14), offset, opcode, &d2)) || d2 <= 0)
        return kStatusFailed;
    return opcode == kOpBreak ? RewriteFarBreak(offset) : RewriteFarContinue(offset);
}

// ---- Halts ------------------------------------------------------------------

CompilerStatus NativeCodeEmitter::RewriteFarHalt(uint32_t offset) {
    HaltConstruct h;
    CompilerStatus status = AnalyseHalt(offset, &h);
    if (!StatusSucceeded(status)) return status;
    const uint8_t* code = Code();
    const uint32_t size = CodeSize();
    const uint32_t e = h.endifOffset, h2 = h.secondHaltOffset, u = h.secondTargetOffset;
    if (!(offset < e && e < h2)) return kStatusFailed;
    LabelIdSource ids(labelIds);
    uint32_t bodyLabel, resumeLabel, copyLabel, exitLabel;
    if (!ids.Next(&bodyLabel) || !ids.Next(&resumeLabel) || !ids.Next(&copyLabel) ||
        !ids.Next(&exitLabel))
        return kStatusFailed;
    // New layout: code through the endif; J1 -> the code after the endif; a
    // copy of the first halt; J3 -> the resume point; the code up to the
    // second halt; J4 -> the halt copy in the second halt's place; the rest.
    CodeLayout layout(code, size);
    uint8_t instruction[16];
    layout.CopyRange(0, e + 16);
    BuildAddToIP(instruction, bodyLabel, false);
    layout.Put(instruction);
    const uint32_t haltCopy = layout.PutCopy(offset);
    BuildAddToIP(instruction, resumeLabel, false);
    const uint32_t exit = layout.Put(instruction);
    const uint32_t body = layout.Here();
    layout.CopyRange(e + 16, h2);
    BuildAddToIP(instruction, copyLabel, false);
    const uint32_t secondJump = layout.Put(instruction);
    const uint32_t rest = layout.Here();
    layout.CopyRange(u, size);
    if (layout.failed) return kStatusOutOfMemory;
    layout.MapPosition(h2, secondJump);
    Store16(layout.At(haltCopy), 12, static_cast<int32_t>(exitLabel));
    Store16(layout.At(haltCopy), 14, static_cast<int32_t>(exitLabel));
    const int32_t toExit = static_cast<int32_t>(exit - offset) / 8;
    const int32_t toEndif = static_cast<int32_t>(e - offset) / 8;
    if (!InRange(toExit) || !InRange(toEndif)) return kStatusFailed;
    Store16(layout.At(offset), 12, toEndif);
    Store16(layout.At(offset), 14, toExit);
    status = ApplyLayout(layout, offset, true);
    if (!StatusSucceeded(status)) return status;
    status = AddLabelAt(bodyLabel, body);
    if (StatusSucceeded(status)) status = AddLabelAt(resumeLabel, rest);
    if (StatusSucceeded(status)) status = AddLabelAt(copyLabel, haltCopy);
    if (StatusSucceeded(status)) status = AddLabelAt(exitLabel, exit);
    return status;
}

// ---- Ifs and endifs ---------------------------------------------------------

CompilerStatus NativeCodeEmitter::RelabelElseTargets(uint32_t offset) {
    // A bounded cache of the labels made for byte offsets, least used replaced.
    struct Entry {
        uint32_t id, offset, uses;
    };
    Entry cache[10];
    uint32_t used = 0;
    LabelIdSource ids(labelIds);
    auto labelFor = [&](uint32_t at, uint32_t* id) -> CompilerStatus {
        bool found = false;
        for (uint32_t i = 0; i < used; ++i) {
            if (cache[i].offset == at) {
                *id = cache[i].id;
                ++cache[i].uses;
                found = true;
            }
        }
        if (found) return kStatusOk;
        if (!ids.Next(id)) return kStatusFailed;
        const CompilerStatus status = AddLabelAt(*id, at);
        if (!StatusSucceeded(status)) return status;
        uint32_t slot = used;
        if (used < 10) {
            ++used;
        } else {
            slot = 0;
            for (uint32_t i = 1; i < 10; ++i)
                if (cache[i].uses < cache[slot].uses) slot = i;
        }
        cache[slot] = {*id, at, 1};
        return kStatusOk;
    };
    auto before = [&](uint32_t p, uint32_t field, uint32_t opcode, uint32_t* target) {
        int32_t d;
        if (!StatusSucceeded(LookupLabel(Load16(Code() + p, field), p, opcode, &d))) return false;
        const int64_t t = int64_t{p} + int64_t{d} * 8 - 16;
        if (t < 0) return false;
        *target = static_cast<uint32_t>(t);
        return true;
    };
    for (uint32_t p = offset; p + 16 <= CodeSize(); p += 16) {
        const uint32_t opcode = OpcodeAt(p);
        uint32_t t, id;
        if (opcode == kOpEndIf) {
            if (before(p, 12, opcode, &t) && OpcodeAt(t) == kOpElse) {
                const CompilerStatus status = labelFor(t, &id);
                if (!StatusSucceeded(status)) return status;
                Store16(Code() + p, 12, static_cast<int32_t>(id));
            }
        } else if (opcode == kOpBreak || opcode == kOpContinue) {
            if (before(p, 12, opcode, &t)) {
                const uint32_t op = OpcodeAt(t);
                if (op == kOpElse || op == kOpWhile || op == kOpEndIf) {
                    const CompilerStatus status = labelFor(t, &id);
                    if (!StatusSucceeded(status)) return status;
                    Store16(Code() + p, 12, static_cast<int32_t>(id));
                }
            }
            if (opcode == kOpBreak && before(p, 14, opcode, &t) && OpcodeAt(t) == kOpWhile) {
                const CompilerStatus status = labelFor(t, &id);
                if (!StatusSucceeded(status)) return status;
                Store16(Code() + p, 14, static_cast<int32_t>(id));
            }
        }
    }
    return kStatusOk;
}

bool NativeCodeEmitter::IsUnresolvedFarJump(const uint8_t* instruction) const {
    reader->instruction = instruction;
    if (reader->DecodeOpcode() != kOpAdd) return false;
    return reader->GetDestinationRegisterFile() == kFileArchitecture &&
           GetBits(instruction, 60, 57) == 0xa &&
           reader->GetSourceRegisterFile(0) == kFileArchitecture &&
           reader->GetSourceArchitectureRegisterClass(0) == 0x30 &&
           reader->GetSourceArchitectureRegisterIndex(0) == 0 &&
           reader->GetSourceRegisterFile(1) == kFileImmediate;
}

CompilerStatus NativeCodeEmitter::RewriteFarEndif(uint32_t offset, uint32_t resolvedEnd) {
    const uint8_t* code = Code();
    if (code == nullptr) return kStatusOutOfMemory;
    if (OpcodeAt(offset) != kOpEndIf) return kStatusFailed;
    const uint32_t target = Load16(code + offset, 12);
    LabelIdSource ids(labelIds);
    if (offset + 32 <= CodeSize() && IsUnresolvedFarJump(code + offset + 16)) {
        const uint32_t farLabel = Load32(code + offset + 16, 12);
        if (farLabel == target || LabelsAtSamePosition(farLabel, target)) {
            uint32_t id;
            if (!ids.Next(&id)) return kStatusFailed;
            const CompilerStatus status = AddLabelAt(id, offset + 16);
            if (StatusSucceeded(status)) Store16(Code() + offset, 12, static_cast<int32_t>(id));
            return status;
        }
    }
    // The endif jumps to J2, which far-jumps to its old target; J1 skips J2.
    uint32_t atJ2, after;
    if (!ids.Next(&atJ2) || !ids.Next(&after)) return kStatusFailed;
    const uint32_t size = CodeSize();
    CodeLayout layout(code, size);
    uint8_t instruction[16];
    layout.CopyRange(0, offset + 16);
    BuildAddToIP(instruction, after, false);
    layout.Put(instruction);
    BuildAddToIP(instruction, target, false);
    const uint32_t j2 = layout.Put(instruction);
    const uint32_t rest = layout.Here();
    layout.CopyRange(offset + 16, size);
    if (layout.failed) return kStatusOutOfMemory;
    Store16(layout.At(offset), 12, static_cast<int32_t>(atJ2));
    CompilerStatus status = ApplyLayout(layout, resolvedEnd, false);
    if (!StatusSucceeded(status)) return status;
    instructionCount += 2;
    status = AddLabelAt(atJ2, j2);
    if (StatusSucceeded(status)) status = AddLabelAt(after, rest);
    return status;
}

CompilerStatus NativeCodeEmitter::RewriteFarIf(uint32_t offset, uint32_t resolvedEnd) {
    const uint8_t* code = Code();
    if (code == nullptr) return kStatusOutOfMemory;
    if (OpcodeAt(offset) != kOpIf) return kStatusFailed;
    const uint32_t jl = Load16(code + offset, 12), ul = Load16(code + offset, 14);
    const bool hasElse = !LabelsAtSamePosition(jl, ul);
    uint32_t e, elsePart = 0, m;
    if (!LabelPositionById(ul, &e) || OpcodeAt(e) != kOpEndIf || e <= offset) return kStatusFailed;
    const uint32_t o = Load16(code + e, 12);
    if (!LabelPositionById(o, &m)) return kStatusFailed;
    uint32_t elseAt = 0;
    if (hasElse) {
        if (!LabelPositionById(jl, &elsePart) || elsePart < offset + 32 || elsePart > e)
            return kStatusFailed;
        elseAt = elsePart - 16;
        if (OpcodeAt(elseAt) != kOpElse) return kStatusFailed;
    }
    // The endif copy keeps its own target o when that is its next instruction
    // or lies in front of the if within range; otherwise it gets a far jump.
    const int64_t back = (static_cast<int64_t>(m) - offset - 64) / 16 * 2;
    const bool farEndifTarget = m != e + 16 && (m >= offset || !InRange(back));
    LabelIdSource ids(labelIds);
    uint32_t endifLabel, tailLabel, thenLabel, afterLabel, elseLabel, elseJumpLabel,
        elsePartLabel, farTargetLabel = 0;
    if (!ids.Next(&endifLabel) || !ids.Next(&tailLabel) || !ids.Next(&thenLabel) ||
        !ids.Next(&afterLabel) || !ids.Next(&elseLabel) || !ids.Next(&elseJumpLabel) ||
        !ids.Next(&elsePartLabel) || (farEndifTarget && !ids.Next(&farTargetLabel)))
        return kStatusFailed;
    const uint32_t size = CodeSize();
    CodeLayout layout(code, size);
    uint8_t jump[16];
    layout.CopyRange(0, offset + 16);
    BuildAddToIP(jump, thenLabel, false);
    layout.Put(jump);  // J1 -> then-part
    uint32_t elseCopy = 0, elseJump = 0;
    if (hasElse) {
        elseCopy = layout.PutCopy(elseAt);
        BuildAddToIP(jump, elsePartLabel, false);
        elseJump = layout.Put(jump);  // J2 -> else-part
    }
    const uint32_t endifCopy = layout.PutCopy(e);
    BuildAddToIP(jump, afterLabel, false);
    const uint32_t tailJump = layout.Put(jump);  // -> the code after the endif
    uint32_t farTargetJump = 0;
    if (farEndifTarget) {
        BuildAddToIP(jump, o, false);
        farTargetJump = layout.Put(jump);  // -> the endif's own far target
    }
    const uint32_t thenPart = layout.Here();
    uint32_t elsePartAt = 0;
    if (hasElse) {
        layout.CopyRange(offset + 16, elseAt);
        BuildAddToIP(jump, elseLabel, false);
        layout.Put(jump);  // J3 -> the else copy
        elsePartAt = layout.Here();
        layout.CopyRange(elseAt + 16, e);
    } else {
        layout.CopyRange(offset + 16, e);
    }
    BuildAddToIP(jump, endifLabel, false);
    layout.Put(jump);  // J4 -> the endif copy
    const uint32_t after = layout.Here();
    layout.CopyRange(e + 16, size);
    if (layout.failed) return kStatusOutOfMemory;
    if (hasElse) layout.MapPosition(elseAt, elseCopy);
    layout.MapPosition(e, endifCopy);
    uint8_t* ifAt = layout.At(offset);
    Store16(ifAt, 12, static_cast<int32_t>(hasElse ? elseJumpLabel : endifLabel));
    Store16(ifAt, 14, static_cast<int32_t>(endifLabel));
    if (hasElse) Store16(layout.At(elseCopy), 12, static_cast<int32_t>(endifLabel));
    if (m == e + 16)
        Store16(layout.At(endifCopy), 12, static_cast<int32_t>(tailLabel));
    else if (farEndifTarget)
        Store16(layout.At(endifCopy), 12, static_cast<int32_t>(farTargetLabel));
    CompilerStatus status = ApplyLayout(layout, resolvedEnd, false);
    if (!StatusSucceeded(status)) return status;
    // One per far jump built: J1, J2, J3, J4 and the tail jump, the last two
    // without an else, and the endif's own far jump.
    instructionCount += (hasElse ? 5 : 3) + (farEndifTarget ? 1 : 0);
    status = AddLabelAt(endifLabel, endifCopy);
    if (StatusSucceeded(status)) status = AddLabelAt(tailLabel, tailJump);
    if (StatusSucceeded(status) && farEndifTarget)
        status = AddLabelAt(farTargetLabel, farTargetJump);
    if (StatusSucceeded(status)) status = AddLabelAt(thenLabel, thenPart);
    if (StatusSucceeded(status)) status = AddLabelAt(afterLabel, after);
    if (hasElse) {
        if (StatusSucceeded(status)) status = AddLabelAt(elseLabel, elseCopy);
        if (StatusSucceeded(status)) status = AddLabelAt(elseJumpLabel, elseJump);
        if (StatusSucceeded(status)) status = AddLabelAt(elsePartLabel, elsePartAt);
    }
    return status;
}

CompilerStatus NativeCodeEmitter::RewriteFarIfsAndEndifs(uint32_t offset) {
    for (uint32_t p = offset; p + 16 <= CodeSize();) {
        const uint8_t* code = Code();
        if (code == nullptr) return kStatusOutOfMemory;
        const uint32_t opcode = OpcodeAt(p);
        CompilerStatus status = kStatusOk;
        bool rewrite = false;
        if (opcode == kOpIf) {
            int32_t d1, d2;
            if (!StatusSucceeded(LookupLabel(Load16(code + p, 12), p, kOpIf, &d1)) ||
                !StatusSucceeded(LookupLabel(Load16(code + p, 14), p, kOpIf, &d2)))
                return kStatusFailed;
            if (!InRange(d1) || !InRange(d2)) {
                status = RewriteFarIf(p, offset);
                rewrite = true;
            }
        } else if (opcode == kOpEndIf) {
            int32_t d;
            if (!StatusSucceeded(LookupLabel(Load16(code + p, 12), p, kOpEndIf, &d)))
                return kStatusFailed;
            if (!InRange(d)) {
                status = RewriteFarEndif(p, offset);
                rewrite = true;
            }
        }
        if (!StatusSucceeded(status)) return status;
        p = rewrite ? offset : p + 16;
    }
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::RewriteFarIfAndResume(uint32_t offset) {
    CompilerStatus status = RelabelElseTargets(offset);
    if (StatusSucceeded(status)) status = RewriteFarIfsAndEndifs(offset);
    if (StatusSucceeded(status)) status = ResolveJumpsAndFinalize(offset, nullptr);
    return status;
}

CompilerStatus NativeCodeEmitter::RewriteFarIfWithoutElse(uint32_t offset, uint32_t* resume) {
    *resume = 0;
    RelabelElseTargets(offset);
    IfConstruct c;
    CompilerStatus status = AnalyseIf(offset, &c);
    if (!StatusSucceeded(status)) return status;
    const uint8_t* code = Code();
    const uint32_t size = CodeSize();
    const uint32_t e = c.endifOffset;
    LabelIdSource ids(labelIds);
    uint32_t bodyLabel, afterLabel, endifLabel, nextLabel = 0;
    const bool endifToNext = c.endifFirstDistance == 16;
    if ((endifToNext && !ids.Next(&nextLabel)) || !ids.Next(&bodyLabel) || !ids.Next(&afterLabel) ||
        !ids.Next(&endifLabel))
        return kStatusFailed;
    // New layout: the if (both fields to the endif copy); J1 -> body; the
    // endif copy; J2 -> after; the body; J3 -> the endif copy; the rest.
    CodeLayout layout(code, size);
    uint8_t jump[16];
    layout.CopyRange(0, offset + 16);
    BuildAddToIP(jump, bodyLabel, false);
    layout.Put(jump);
    const uint32_t endifCopy = layout.PutCopy(e);
    BuildAddToIP(jump, afterLabel, false);
    const uint32_t j2 = layout.Put(jump);
    const uint32_t body = layout.Here();
    layout.CopyRange(offset + 16, e);
    BuildAddToIP(jump, endifLabel, false);
    layout.Put(jump);
    const uint32_t after = layout.Here();
    layout.CopyRange(e + 16, size);
    if (layout.failed) return kStatusOutOfMemory;
    layout.MapPosition(e, endifCopy);
    Store16(layout.At(offset), 12, 4);
    Store16(layout.At(offset), 14, 4);
    if (endifToNext) {
        Store16(layout.At(endifCopy), 12, static_cast<int32_t>(nextLabel));
        Store16(layout.At(endifCopy), 14, 0);
    }
    status = ApplyLayout(layout, offset, false);
    if (!StatusSucceeded(status)) return status;
    if (endifToNext) status = AddLabelAt(nextLabel, j2);
    if (StatusSucceeded(status)) status = AddLabelAt(bodyLabel, body);
    if (StatusSucceeded(status)) status = AddLabelAt(afterLabel, after);
    if (StatusSucceeded(status)) status = AddLabelAt(endifLabel, endifCopy);
    if (StatusSucceeded(status)) *resume = offset + 16;
    return status;
}
