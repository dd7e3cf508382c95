// Dependency-control hints over resolved code: sends with thread control 1 sink
// to the next send of another thread control (or to the first instruction that
// depends on them or overwrites their payload), and adjacent instructions that
// write the same register without reading it get the no-clear / no-check hints.
#include <algorithm>
#include <vector>

#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kMaxHeldSends = 4;

bool IsSend(uint32_t opcode) {
    return opcode == kOpSend || opcode == kOpSendConditional;
}

bool IsSplitSend(uint32_t opcode) {
    return opcode == kOpSplitSend || opcode == kOpSplitSendConditional;
}

bool IsExcluded(uint32_t opcode) {
    return opcode == 24 || opcode == 26 || opcode == 91 || opcode == 92 || opcode == 93 ||
           IsSend(opcode) || opcode == kOpMath;
}

uint32_t HintElementSize(uint32_t type) {
    if (type == 0 || type == 1 || type == 7) return 4;
    if (type == 2 || type == 3 || type == 10) return 2;
    return 1;
}

}  // namespace

bool SourceRegionCrossesRegister(uint32_t src, const uint8_t* instruction, int32_t coreFamily,
                                 uint32_t registerBytes) {
    if (GetBit(instruction, 8) || src > 1) return false;
    const bool layout11 = coreFamily >= 11;
    const uint32_t type = static_cast<uint32_t>(
        src == 0 ? (layout11 ? GetBits(instruction, 46, 43) : GetBits(instruction, 41, 39))
                 : (layout11 ? GetBits(instruction, 94, 91) : GetBits(instruction, 46, 44)));
    const uint32_t size = HintElementSize(type);
    const uint32_t b = src == 0 ? 64 : 96;
    const uint32_t sub = static_cast<uint32_t>(GetBits(instruction, b + 4, b));
    const uint32_t v =
        VerticalStrideOfCode(static_cast<uint32_t>(GetBits(instruction, b + 24, b + 21)));
    const uint32_t wcode = static_cast<uint32_t>(GetBits(instruction, b + 20, b + 18));
    const uint32_t w = wcode <= 4 ? WidthOfCode(wcode) : 1;
    const uint32_t h =
        HorizontalStrideOfCode(static_cast<uint32_t>(GetBits(instruction, b + 17, b + 16)));
    const uint32_t n = 1u << GetBits(instruction, 23, 21);
    // The furthest element the region reads, counted from the register start.
    uint32_t last = 0;
    for (uint32_t i = 0; i < n; ++i) last = std::max(last, (i / w) * v + (i % w) * h);
    return sub + (last + 1) * size > registerBytes;
}

CompilerStatus NativeCodeEmitter::SetDependencyControlHints() {
    if (codeBuffer == nullptr || codeBuffer->TotalLength() == 0) return kStatusOk;
    uint8_t* code = codeBuffer->Flatten();
    if (code == nullptr) return kStatusOutOfMemory;
    const uint32_t size = CodeSize();
    const int32_t family = CoreFamily();
    const bool layout11 = family >= 11;
    const uint32_t registerBytes =
        payload.words[15] > 0 ? static_cast<uint32_t>(payload.words[15]) : 32;

    // Resolved jump targets: sends are never moved across them.
    std::vector<uint8_t> target(size / 16 + 1, 0);
    for (uint32_t p = 0; p + 16 <= size; p += 16) {
        const uint8_t* at = code + p;
        const uint32_t opcode = at[0] & 0x7f;
        auto mark = [&](int64_t distance, bool bytes) {
            const int64_t t = int64_t{p} + distance * (bytes ? 1 : 8);
            if (t >= 0 && t <= size && t % 16 == 0) target[static_cast<size_t>(t / 16)] = 1;
        };
        if (opcode == kOpJumpIndirect) {
            const int64_t d = static_cast<int32_t>(GetBits(at, 127, 96));
            mark(d + (family > 9 ? 16 : 2), family > 9);
        } else if (opcode == kOpAdd && GetBits(at, 60, 53) == registerMap->Encode(0xa0, 0)) {
            mark(static_cast<int32_t>(GetBits(at, 127, 96)), true);
        } else if ((opcode >= 33 && opcode <= 42) || opcode == 44 || opcode == 46 || opcode == 47) {
            if (layout11) {
                mark(static_cast<int32_t>(GetBits(at, 127, 96)), true);
                mark(static_cast<int32_t>(GetBits(at, 95, 64)), true);
            } else if (opcode == kOpCall && family == 10) {
                mark(static_cast<int32_t>(GetBits(at, 127, 96)), true);
            } else {
                mark(static_cast<int16_t>(GetBits(at, 111, 96)), false);
                mark(static_cast<int16_t>(GetBits(at, 127, 112)), false);
            }
        }
    }

    struct Span {
        uint32_t first = 0, count = 0;
        bool Overlaps(const Span& o) const {
            return count != 0 && o.count != 0 && first < o.first + o.count &&
                   o.first < first + count;
        }
    };
    struct Held {
        uint8_t bytes[16];
        uint32_t address;
        Span response, payload;
        bool predicated;
    };
    Held held[kMaxHeldSends];
    uint32_t heldCount = 0;
    const uint32_t noCheck = layout11 ? 10 : 11, noClear = layout11 ? 9 : 10;

    auto pair = [&](const uint8_t* x, const uint8_t* y) {
        const uint32_t xOp = x[0] & 0x7f;
        if (IsExcluded(xOp) && xOp != 93) return false;
        reader->instruction = x;
        reader->DecodeOpcode();
        const uint32_t xMask = reader->GetMaskControl(),
                       xFile = reader->GetDestinationRegisterFile();
        const uint32_t xType = reader->GetDestinationType(), xNibble = reader->GetNibbleControl();
        reader->instruction = y;
        reader->DecodeOpcode();
        if (xMask != reader->GetMaskControl()) return false;
        if (xOp == 93) return false;
        if (xFile != kFileGeneral || reader->GetDestinationRegisterFile() != kFileGeneral)
            return false;
        if (GetBit(x, 63) || GetBit(y, 63)) return false;
        if (GetBits(x, 13, 12) != GetBits(y, 13, 12)) return false;
        if (xNibble != reader->GetNibbleControl()) return false;
        if (GetBits(x, 23, 21) != GetBits(y, 23, 21)) return false;
        const uint32_t yType = reader->GetDestinationType();
        if (!(xType == yType || family != 9 || (xType != 6 && yType != 6))) return false;
        const uint32_t d = static_cast<uint32_t>(GetBits(x, 60, 53));
        if (d != GetBits(y, 60, 53)) return false;
        if (reader->GetSourceRegisterFile(0) == kFileGeneral) {
            if (GetBit(y, 79)) return false;
            const uint32_t s0 = static_cast<uint32_t>(GetBits(y, 76, 69));
            if (s0 == d) return false;
            if (d == s0 + 1 && SourceRegionCrossesRegister(0, y, family, registerBytes))
                return false;
        }
        if (reader->GetSourceRegisterFile(1) == kFileGeneral) {
            const uint32_t s1 = static_cast<uint32_t>(GetBits(y, 108, 101));
            if (s1 == d) return false;
            if (d == s1 + 1 && SourceRegionCrossesRegister(1, y, family, registerBytes))
                return false;
        }
        return true;
    };

    // General-register operands of the instruction the reader holds; an
    // indirect operand counts as unknown (it may touch any register).
    auto sourceSpan = [&](uint32_t src, bool* unknown) {
        Span span;
        if (reader->GetSourceRegisterFile(src) != kFileGeneral) return span;
        const bool split = IsSplitSend(reader->Opcode()) && src == 1;
        if (!split && reader->IsSourceIndirect(src)) *unknown = true;
        span.first = split ? reader->GetSplitSendSourceRegister() : reader->GetSourceRegister(src);
        span.count = reader->GetSourceRegisterCount(src);
        return span;
    };
    auto destinationSpan = [&](bool* unknown) {
        Span span;
        if (reader->GetDestinationRegisterFile() != kFileGeneral) return span;
        if (!reader->threeSource && reader->IsDestinationIndirect()) *unknown = true;
        span.first = reader->threeSource ? reader->GetThreeSourceDestinationRegister()
                                         : reader->GetDestinationRegister();
        span.count = reader->GetDestinationRegisterCount();
        return span;
    };
    // Moves the held sends down to just before the instruction at q.
    auto flush = [&](uint32_t q) {
        uint32_t t = q;
        for (uint32_t i = heldCount; i-- > 0;) {
            const uint32_t from = held[i].address;
            if (t - from > 16) memmove(code + from, code + from + 16, t - from - 16);
            memcpy(code + t - 16, held[i].bytes, 16);
            t -= 16;
        }
        // The instruction now before the sends was hinted against the one at q.
        if (t >= 16 && t - 16 >= held[0].address) SetBit(code + t - 16, noClear, 0);
        heldCount = 0;
    };
    // A held send may not pass an instruction that reads or writes its response,
    // overwrites its payload, or (for a predicated send) writes a flag.
    auto conflicts = [&](const uint8_t* at) {
        reader->instruction = at;
        reader->DecodeOpcode();
        bool unknown = false;
        Span reads[3];
        const uint32_t sources = reader->threeSource ? 3 : 2;
        for (uint32_t src = 0; src < sources; ++src) reads[src] = sourceSpan(src, &unknown);
        const Span writes = destinationSpan(&unknown);
        const bool flagWrite = reader->GetConditionModifier() != 0 ||
                               reader->GetDestinationRegisterFile() == kFileArchitecture;
        if (unknown) return true;
        for (uint32_t i = 0; i < heldCount; ++i) {
            const Held& h = held[i];
            if (h.predicated && flagWrite) return true;
            if (writes.Overlaps(h.response) || writes.Overlaps(h.payload)) return true;
            for (uint32_t src = 0; src < sources; ++src)
                if (reads[src].Overlaps(h.response)) return true;
        }
        return false;
    };

    for (uint32_t q = 0; q + 16 <= size; q += 16) {
        uint8_t* at = code + q;
        const uint32_t opcode = at[0] & 0x7f;
        // Flow instructions and jump targets end the stretch sends may sink in.
        if (target[q / 16] || (opcode >= 32 && opcode <= 47)) heldCount = 0;
        const bool holdable = IsSend(opcode) && (at[1] & 0xc0) == 0x40;
        if (heldCount != 0 && (!IsSend(opcode) || holdable) && conflicts(at)) flush(q);
        if (IsSend(opcode)) {
            if (holdable) {
                if (heldCount == kMaxHeldSends) heldCount = 0;
                Held& h = held[heldCount];
                memcpy(h.bytes, at, 16);
                h.address = q;
                reader->instruction = at;
                reader->DecodeOpcode();
                bool unknown = false;
                h.response = destinationSpan(&unknown);
                h.payload = sourceSpan(0, &unknown);
                h.predicated = GetBits(at, 19, 16) != 0;
                // A send with an indirect operand stays where it is.
                if (!unknown) ++heldCount;
            } else if (heldCount != 0) {
                flush(q);
            }
        }
        const uint8_t* next = q + 32 <= size ? at + 16 : nullptr;
        const uint8_t* prev = q >= 16 ? at - 16 : nullptr;
        bool clearHint = next != nullptr && pair(at, next);
        bool checkHint = prev != nullptr && pair(prev, at);
        if (IsExcluded(opcode)) checkHint = false;
        if (next != nullptr && IsExcluded(next[0] & 0x7f)) clearHint = false;
        if (checkHint && (GetBits(prev, 19, 16) != 0 || GetBits(at, 19, 16) != 0))
            checkHint = false;
        if (clearHint && (GetBits(next, 19, 16) != 0 || GetBits(at, 19, 16) != 0))
            clearHint = false;
        if (clearHint) SetBit(at, noClear, 1);
        if (checkHint) SetBit(at, noCheck, 1);
    }
    return kStatusOk;
}
