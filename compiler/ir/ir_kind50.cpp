#include "compiler/ir/ir_kind50.h"

#include <cstring>

#include "compiler/native/encoding_constants.h"
#include "compiler/native/instrumentation_epilogue.h"

namespace {

using IC = InstrumentationCode;
using Op = IC::Operand;
namespace word = instrumentation_word;

constexpr uint32_t kVectorType = IC::kVectorType;
constexpr uint32_t kCounterControl = 53;
constexpr uint32_t kRecordWriteOperation = 9;
constexpr uint32_t kShortRecordControl = 46;
constexpr uint32_t kLongRecordControl = 30;
constexpr uint32_t kSlotMarkerA = 0xDEADBEE0u;
constexpr uint32_t kSlotMarkerB = 0xDEADBEE1u;
constexpr uint32_t kSlotMarkerC = 0xDEADBEE2u;
constexpr uint32_t kRangeStartMarker = 0xDEADBEE3u;
constexpr uint32_t kRangeEndMarker = 0xDEADBEE4u;

Op G(uint32_t reg, uint32_t element, uint32_t type) {
    return IC::G(reg, element, type);
}
Op Imm(uint32_t value, uint32_t type) {
    return IC::Imm(value, type);
}

// One kind-50 sequence: every instruction has the mask-control bit set;
// those marked quartered take the instruction's channel group.
struct Sequence {
    Sequence(Kind50Instruction* in, NativeCodeEmitter* emitter)
        : in(in),
          c(emitter, nullptr),
          mode(in->RecordWord(word::kMode)),
          T(emitter->GeneralRegisterCount()) {}

    Op Time(uint32_t element, uint32_t type) const { return c.A(IC::kTimeClass, element, type); }
    Op State(uint32_t element, uint32_t type) const { return c.A(IC::kStateClass, element, type); }
    Op Null(uint32_t type) const { return c.A(IC::kNullClass, 0, type); }

    void Begin(uint32_t opcode, uint32_t channels, bool quartered) {
        c.Begin(opcode, channels);
        c.w->SetMaskControlEnum(1);
        if (quartered) c.w->SetChannelQuarter(in->channelGroup);
    }
    bool Op1(uint32_t opcode, uint32_t channels, const Op& d, const Op& s0, bool q = false) {
        Begin(opcode, channels, q);
        c.Dst(d);
        c.Src(0, s0);
        return c.Emit();
    }
    bool Op2(uint32_t opcode, uint32_t channels, const Op& d, const Op& s0, const Op& s1,
             bool broadcast = false) {
        Begin(opcode, channels, false);
        c.Dst(d);
        c.Src(0, s0);
        if (broadcast) c.Broadcast();
        c.Src(1, s1);
        return c.Emit();
    }
    bool Move(uint32_t channels, const Op& d, const Op& s0, bool q = false) {
        return Op1(kOpMove, channels, d, s0, q);
    }
    // Compare into the flag, then the placeholder jump the compile driver
    // points at the uninstrumented copy of the program. The jump is
    // predicated on the flag the compare wrote, so a thread that fails the
    // guard leaves whichever flag register the selector names.
    bool Compare(uint32_t condition, uint32_t flag, const Op& s0, const Op& s1) {
        Begin(kOpCompare, 1, false);
        c.w->SetConditionOrFunction(condition);
        c.w->SetFlagRegister(flag);
        c.Dst(Null(kTypeUW));
        c.Src(0, s0);
        c.Src(1, s1);
        if (!c.Emit()) return false;
        EncodeGuardJump(c.w, c.emitter->RegisterMap(), IC::kTimeClass, flag);
        return c.Emit();
    }
    // The three thread-location guards, when the record enables them.
    bool Guards(uint32_t s, uint32_t flag) {
        if (in->RecordWord(word::kGuardEnable) == 0) return true;
        const uint32_t group = in->RecordWord(word::kGroupLimit);
        const uint32_t units = in->RecordWord(word::kUnitMask);
        const uint32_t threads = in->RecordWord(word::kThreadLimit);
        return Op2(kOpShr, 1, G(s, 0, kTypeUW), State(0, kTypeUW), Imm(12, kTypeUW)) &&
               Op2(kOpAnd, 1, G(s, 0, kTypeUW), G(s, 0, kTypeUW), Imm(7, kTypeUW)) &&
               Compare(IC::kConditionGreater, flag, G(s, 0, kTypeUW), Imm(group, kTypeUW)) &&
               Move(1, G(s, 1, kTypeUD), Imm(units, kTypeUD)) &&
               Op2(kOpAnd, 1, G(s, 0, kTypeUB), State(1, kTypeUB), Imm(15, kTypeUW)) &&
               Op2(kOpShr, 1, G(s, 0, kTypeUD), G(s, 1, kTypeUD), G(s, 0, kTypeUB)) &&
               Op2(kOpAnd, 1, G(s, 0, kTypeUD), G(s, 0, kTypeUD), Imm(1, kTypeUD)) &&
               Compare(IC::kConditionNotEqual, flag, G(s, 0, kTypeUD), Imm(1, kTypeUD)) &&
               Op2(kOpAnd, 1, G(s, 0, kTypeUW), State(0, kTypeUW), Imm(7, kTypeUW)) &&
               Compare(IC::kConditionGreater, flag, G(s, 0, kTypeUW), Imm(threads, kTypeUW));
    }
    bool Counter(uint32_t destination, uint32_t address) {
        c.status = in->EmitCounterIncrement(destination, address, c.emitter, c.w);
        return StatusSucceeded(c.status);
    }
    bool Marker(bool when, uint32_t value) {
        return !when || Move(1, Time(0, kTypeUD), Imm(value, kTypeUD));
    }
    bool Extended() const { return mode == 3 || mode == 5; }
    bool Increment(uint32_t reg) {
        return in->RecordWord(word::kAppendFlag) == 0 ||
               Op2(kOpAdd, 1, G(reg, 0, kTypeUD), G(reg, 0, kTypeUD), Imm(1, kTypeUD));
    }
    bool Offsets(uint32_t reg) {
        return Move(8, G(reg, 0, kTypeUD), Imm(IC::kOffsetsHigh, kVectorType)) &&
               Move(4, G(reg, 0, kTypeUD), Imm(IC::kOffsetsLow, kVectorType));
    }
    // The record word: the state field, the tag's upper bits and the width.
    bool RecordWord(uint32_t reg, uint32_t width) {
        const Op r = G(reg, 0, kTypeUD);
        return Op2(kOpShr, 1, r, State(1, kTypeUW), Imm(8, kTypeUW)) &&
               Op2(kOpOr, 1, r, r, Imm(in->RecordWord(word::kTag) & ~0xFFu, kTypeUD)) &&
               Op2(kOpOr, 1, r, r, Imm((width * 2) & 0xF0, kTypeUD));
    }
    bool Write(uint32_t channels, uint32_t length, uint32_t control, uint32_t payload, bool q) {
        const uint32_t descriptor = c.emitter->DescriptorBuilder()->BuildDataWriteDescriptor(
            length, 0, 0, 0, 0, kRecordWriteOperation, in->GetWriteTargetIndex(), control,
            c.emitter->AddLayoutBaseD(0));
        c.Send(channels, in->GetDataPortTarget(), Null(kTypeUD), payload, descriptor);
        c.w->SetMaskControlEnum(1);
        if (q) c.w->SetChannelQuarter(in->channelGroup);
        return c.Emit();
    }
    CompilerStatus Final(uint32_t limit, uint32_t payload, uint32_t flag) {
        if (in->RecordWord(word::kAppendFlag) == 0) return c.status;
        return EmitFinalRecordWrite(limit, payload, flag, c.emitter->AddLayoutBaseD(0),
                                    in->GetDataPortTarget(), in->GetWriteTargetIndex(), c.emitter,
                                    c.w, nullptr);
    }
    // The (register, element) pair of value slot index.
    bool Slot(uint32_t index, uint32_t r1, uint32_t r2, uint32_t r3, uint32_t* reg,
              uint32_t* element) const {
        *reg = 0;
        *element = 0;
        if (mode == 2 || mode == 3) {
            if (index <= 9) {
                *reg = r2;
                *element = index + 6;
            } else if (index <= 25) {
                *reg = r1;
                *element = index - 10;
            }
            return true;
        }
        if (mode == 4 || mode == 5) {
            if (index <= 3) {
                *reg = r1;
                *element = index + 4;
            } else if (index <= 11) {
                *reg = r2;
                *element = index - 4;
            } else if (index <= 19) {
                *reg = r3;
                *element = index - 12;
            }
            return true;
        }
        return false;
    }

    CompilerStatus Result() const { return c.status; }

    Kind50Instruction* in;
    IC c;
    uint32_t mode;
    uint32_t T;
};

uint32_t Hw(NativeCodeEmitter* emitter, const IROperand& o) {
    return emitter->HardwareRegister(o.value);
}

uint32_t ElementByte(const IROperand& o) {
    return o.subRegister & 0x7Fu;
}

CompilerStatus EncodeStart(Kind50Instruction* in, NativeCodeEmitter* emitter) {
    Sequence s(in, emitter);
    const bool top = in->topRegistersFlag != 0;
    const uint32_t T = s.T;
    const uint32_t flag = in->ExtraDestination(0).value;
    switch (in->opcode) {
        case 90: {
            const uint32_t u = top ? T - 3 : Hw(emitter, in->Destination(0));
            const uint32_t w = top ? T - 1 : Hw(emitter, in->Destination(1));
            const uint32_t v = top ? T - 2 : Hw(emitter, in->Destination(3));
            s.Guards(u, flag) && s.Move(2, G(w, 0, kTypeUD), s.Time(0, kTypeUD)) &&
                s.Move(1, G(w, 10, kTypeUB), s.Time(8, kTypeUB)) && s.Counter(u, v);
            break;
        }
        case 92: {
            const uint32_t u = top ? T - 1 : Hw(emitter, in->Destination(0));
            const uint32_t w = top ? T - 2 : Hw(emitter, in->Destination(1));
            const uint32_t v = top ? T - 3 : Hw(emitter, in->Destination(3));
            const bool marked = s.mode == 3;
            s.Guards(u, flag) &&
                s.Move(8, G(w, 0, kTypeUD), Imm(marked ? kSlotMarkerA : 0, kTypeUD)) &&
                s.Move(8, G(u, 0, kTypeUD), Imm(marked ? kSlotMarkerB : 0, kTypeUD)) &&
                s.Counter(w, v) && s.Move(1, G(w, 1, kTypeUD), s.Time(0, kTypeUD)) &&
                s.Marker(s.Extended(), kRangeStartMarker);
            break;
        }
        case 94: {
            const uint32_t b = top ? T - 3 : in->Destination(0).value;
            const uint32_t e = top ? T - 2 : in->Destination(1).value;
            const uint32_t c = top ? T - 1 : in->Destination(2).value;
            const uint32_t d = top ? T - 4 : in->Destination(3).value;
            const bool marked = s.mode == 5;
            s.Guards(b, flag) &&
                s.Move(8, G(b, 0, kTypeUD), Imm(marked ? kSlotMarkerA : 0, kTypeUD)) &&
                s.Move(8, G(e, 0, kTypeUD), Imm(marked ? kSlotMarkerB : 0, kTypeUD)) &&
                s.Move(8, G(c, 0, kTypeUD), Imm(marked ? kSlotMarkerC : 0, kTypeUD)) &&
                s.Counter(b, d) && s.Move(1, G(b, 2, kTypeUD), s.Time(0, kTypeUD)) &&
                s.Move(1, G(b, 1, kTypeUD), G(b, 2, kTypeUD)) &&
                s.Marker(s.Extended(), kRangeStartMarker);
            break;
        }
        default: {  // 102
            const uint32_t d0 = in->Destination(0).value, d1 = in->Destination(1).value;
            const uint32_t d2 = in->Destination(2).value, src = in->Source(0).value;
            static const uint32_t kElements[3] = {1, 6, 7};
            bool ok = s.Guards(d0, flag);
            for (uint32_t i = 0; ok && i < 3; ++i)
                ok = s.Move(1, G(d1, 3 + i, kTypeUD), G(src, kElements[i], kTypeUD));
            ok&& s.Move(1, G(d1, 1, kTypeUD), s.Time(0, kTypeUD)) && s.Counter(d0, d2);
            break;
        }
    }
    return s.Result();
}

CompilerStatus EncodeSlot(Kind50Instruction* in, NativeCodeEmitter* emitter) {
    Sequence s(in, emitter);
    const bool top = in->topRegistersFlag != 0;
    const uint32_t T = s.T;
    uint32_t reg = 0, element = 0;
    switch (in->opcode) {
        case 96:
        case 98: {
            const uint32_t r1 = top ? T - 1 : in->Source(0).value;
            const uint32_t r2 = top ? T - 2 : in->Source(1).value;
            if (!s.Slot(in->entryIndex, r1, r2, 0, &reg, &element)) return kStatusFailed;
            s.Move(1, G(reg, element, kTypeUW), s.Time(in->opcode == 96 ? 0 : 6, kTypeUW));
            break;
        }
        case 97: {
            const uint32_t r1 = top ? T - 3 : in->Source(0).value;
            const uint32_t r2 = top ? T - 2 : in->Source(1).value;
            const uint32_t r3 = top ? T - 1 : in->Source(2).value;
            if (!s.Slot(in->entryIndex, r1, r2, r3, &reg, &element)) return kStatusFailed;
            // Elapsed time since the last mark into the slot; the mark moves on.
            if (!s.Move(1, G(r1, 3, kTypeUD), s.Time(0, kTypeUD))) break;
            s.Begin(kOpAdd, 1, false);
            s.c.Dst(G(r1, 1, kTypeUD));
            s.c.Src(0, G(r1, 3, kTypeUD));
            s.c.Src(1, G(r1, 1, kTypeUD));
            s.c.w->SetSourceNegate(1, true);
            s.c.Emit() &&
                s.Op2(kOpAdd, 1, G(reg, element, kTypeUD), G(reg, element, kTypeUD),
                      G(r1, 1, kTypeUD)) &&
                s.Move(1, G(r1, 1, kTypeUD), s.Time(0, kTypeUD));
            break;
        }
        default: {  // 99-101: value copies
            const uint32_t r1 = in->Source(1).value, r2 = in->Source(2).value;
            const uint32_t r3 = in->Source(3).value;
            if (!s.Slot(in->entryIndex, r1, r2, r3, &reg, &element)) return kStatusFailed;
            const bool narrow = s.mode == 2 || s.mode == 3;
            const uint32_t n = in->opcode - 99;
            static const uint32_t kNarrow[3] = {2, 12, 14}, kWide[3] = {1, 6, 7};
            const uint32_t type = narrow ? kTypeUW : kTypeUD;
            s.Move(1, G(reg, element, type),
                   G(in->Source(0).value, narrow ? kNarrow[n] : kWide[n], type));
            break;
        }
    }
    return s.Result();
}

CompilerStatus EncodeEnd(Kind50Instruction* in, NativeCodeEmitter* emitter) {
    Sequence s(in, emitter);
    const uint32_t D = in->Destination(0).value;
    const uint32_t x = in->Source(2).value;
    const uint32_t flag = in->ExtraDestination(0).value;
    const auto ud = [](uint32_t reg, uint32_t element = 0) { return G(reg, element, kTypeUD); };
    bool ok = false;
    switch (in->opcode) {
        case 91: {
            const uint32_t a = Hw(emitter, in->Source(0)), c = Hw(emitter, in->Source(1));
            const uint32_t d1 = Hw(emitter, in->Destination(1));
            ok = s.Move(2, ud(c, 4), s.Time(0, kTypeUD)) &&
                 s.Move(1, ud(c, 3), Imm(in->RecordWord(word::kTag) >> 4, kTypeUD)) &&
                 s.Move(1, ud(c, 2), Imm(x, kTypeUW)) &&
                 s.Move(1, G(c, 11, kTypeUB), s.Time(8, kTypeUB)) &&
                 s.Move(1, ud(c, 7), s.State(0, kTypeUD)) &&
                 s.Move(1, ud(c, 6), s.State(2, kTypeUD)) && s.Increment(a) &&
                 s.Op2(kOpShl, 8, ud(a), ud(a), Imm(3, kTypeUD), true) && s.Offsets(d1) &&
                 s.Op2(kOpAdd, 8, ud(a), ud(a), ud(d1)) &&
                 s.Move(8, ud(D), ud(a, ElementByte(in->Source(0))), true) &&
                 s.Move(8, ud(D + 1), Imm(0, kTypeUD), true) &&
                 s.Move(8, ud(D + 2), ud(c, ElementByte(in->Source(2))), true) &&
                 s.Write(8, 3, kShortRecordControl, D, true);
            if (ok) return s.Final(32, D, emitter->RegisterPairIndex(flag));
            break;
        }
        case 93: {
            const uint32_t a = Hw(emitter, in->Source(0)), c = Hw(emitter, in->Source(1));
            const uint32_t d1 = Hw(emitter, in->Destination(1));
            ok = s.Marker(s.Extended(), kRangeEndMarker) && s.Increment(c) &&
                 s.Op2(kOpShl, 1, ud(c), ud(c), Imm(4, kTypeUD)) && s.Offsets(d1) &&
                 s.Op2(kOpAdd, 8, ud(d1), ud(c), ud(d1), true) && s.RecordWord(c, x) &&
                 s.Move(1, G(c, 4, kTypeUW), s.Time(0, kTypeUW)) &&
                 s.Move(1, G(c, 5, kTypeUW), s.State(0, kTypeUW)) &&
                 s.Move(8, ud(D), ud(d1), true) &&
                 s.Op2(kOpAdd, 8, ud(D + 1), ud(D), Imm(8, kTypeUD)) &&
                 s.Move(8, ud(D + 2), Imm(0, kTypeUD), true) &&
                 s.Move(8, ud(D + 3), Imm(0, kTypeUD), true) &&
                 s.Move(8, ud(D + 4), ud(c, ElementByte(in->Source(2))), true) &&
                 s.Move(8, ud(D + 5), ud(a)) && s.Write(16, 6, kLongRecordControl, D, true);
            if (ok) return s.Final(64, D, emitter->RegisterPairIndex(flag));
            break;
        }
        case 95: {
            const uint32_t a = in->Source(0).value, b = in->Source(1).value;
            const uint32_t s3 = in->Source(3).value, c = in->Destination(1).value;
            ok = s.Marker(s.Extended(), kRangeEndMarker) && s.Increment(a) &&
                 s.Op2(kOpMultiply, 1, ud(a), ud(a), Imm(24, kTypeUD)) && s.Offsets(c) &&
                 s.Op2(kOpAdd, 8, ud(c), ud(a), ud(c), true) && s.RecordWord(a, x) &&
                 s.Move(1, G(a, 2, kTypeUW), s.State(0, kTypeUW)) &&
                 s.Move(1, G(a, 3, kTypeUW), s.State(4, kTypeUW)) &&
                 s.Move(1, ud(a, 3), s.Time(0, kTypeUD)) && s.Move(8, ud(D), ud(c)) &&
                 s.Op2(kOpAdd, 8, ud(D + 1), ud(D), Imm(8, kTypeUD)) &&
                 s.Move(16, ud(D + 2), Imm(0, kTypeUD)) && s.Move(8, ud(D + 4), ud(a)) &&
                 s.Move(8, ud(D + 5), ud(b)) && s.Write(16, 6, kLongRecordControl, D, false) &&
                 s.Op2(kOpAdd, 8, ud(D + 6), ud(D + 1), Imm(8, kTypeUD)) &&
                 s.Move(16, ud(D + 7), Imm(0, kTypeUD)) && s.Move(8, ud(D + 8), ud(s3)) &&
                 s.Write(8, 3, kShortRecordControl, D + 6, false);
            if (ok) return s.Final(96, D, flag);
            break;
        }
        default: {  // 103
            const uint32_t a = in->Source(0).value, b = in->Source(1).value;
            const uint32_t c = in->Source(2).value;
            ok = s.RecordWord(b, in->simdWidth) && s.Move(1, ud(b, 2), s.Time(0, kTypeUD)) &&
                 s.Move(1, ud(b, 6), s.State(2, kTypeUD)) &&
                 s.Move(1, ud(b, 7), s.State(0, kTypeUD)) && s.Increment(a) &&
                 s.Op2(kOpShl, 8, ud(a), ud(a), Imm(3, kTypeUD), true) && s.Offsets(c) &&
                 s.Op2(kOpAdd, 8, ud(a), ud(a), ud(c)) && s.Move(8, ud(D), ud(a)) &&
                 s.Move(8, ud(D + 1), Imm(0, kTypeUD)) && s.Move(8, ud(D + 2), ud(b)) &&
                 s.Write(8, 3, kShortRecordControl, D, false);
            if (ok) return s.Final(32, D, flag);
            break;
        }
    }
    return s.Result();
}

}  // namespace

bool Kind50Instruction::IsFixedRegisterDestination(uint32_t i) {
    switch (opcode) {
        case 91:
        case 93:
        case 95:
        case 103:
            return true;
        case 90:
        case 92:
        case 94:
        case 102:
            return i == 3;
        default:
            return false;
    }
}

CompilerStatus Kind50Instruction::SetInstrumentationRecord(const void* from) {
    if (from != nullptr) memcpy(record, from, sizeof record);
    return kStatusOk;
}

CompilerStatus Kind50Instruction::Setup(uint32_t) {
    uint8_t sources, destinations, extras;
    switch (opcode) {
        case 90:
        case 92:
        case 94:
            sources = 0, destinations = 4, extras = 1;
            break;
        case 91:
        case 93:
        case 95:
        case 103:
            sources = 4, destinations = 2, extras = 1;
            break;
        case 96:
        case 97:
        case 98:
            sources = 3, destinations = 0, extras = 0;
            break;
        case 99:
        case 100:
        case 101:
            sources = 4, destinations = 0, extras = 0;
            break;
        case 102:
            sources = 1, destinations = 3, extras = 1;
            break;
        default:
            return kStatusFailed;
    }
    const CompilerStatus status = AllocateOperands(sources, destinations, 0, extras);
    if (StatusSucceeded(status)) {
        for (uint32_t s = 0; s < sourceCount; ++s) Source(s).registerCount = 1;
        for (uint32_t d = 0; d < destinationCount; ++d) Destination(d).registerCount = 1;
        for (uint32_t d = 0; d < extraDestinationCount; ++d) ExtraDestination(d).registerCount = 1;
        // The end sequences assemble their message block in destination 0.
        if (sources == 4 && destinations == 2) Destination(0).registerCount = 9;
    }
    flags = 0x20;
    return status;
}

CompilerStatus Kind50Instruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    switch (opcode) {
        case 90:
        case 92:
        case 94:
        case 102:
            return EncodeStart(this, emitter);
        case 91:
        case 93:
        case 95:
        case 103:
            return EncodeEnd(this, emitter);
        case 96:
        case 97:
        case 98:
        case 99:
        case 100:
        case 101:
            return EncodeSlot(this, emitter);
        default:
            return kStatusFailed;
    }
}

namespace {

// The counter send: one channel to the data port, the counter's old value
// into destination.0.
CompilerStatus CounterSend(Kind50Instruction* in, uint32_t destination, uint32_t address,
                           uint32_t target, uint32_t descriptor, IC* c) {
    c->Send(1, target, G(destination, 0, kTypeUD), address, descriptor);
    c->w->SetChannelQuarter(in->channelGroup);
    c->w->SetMaskControlEnum(1);
    c->Emit();
    return c->status;
}

// A one-channel (or eight-channel) move of an immediate into address.element.
bool AddressMove(IC* c, uint32_t channels, uint32_t address, uint32_t element, uint32_t value) {
    c->Begin(kOpMove, channels);
    c->w->SetMaskControlEnum(1);
    c->Dst(G(address, element, kTypeUD));
    c->Src(0, Imm(value, kTypeUD));
    return c->Emit();
}

}  // namespace

namespace {

// The atomic increment of the record counter: the plain form clears the
// eight address channels and takes the E base; the header form writes 1
// into element 7 and takes the D base.
CompilerStatus CounterIncrement(Kind50Instruction* in, bool header, uint32_t destination,
                                uint32_t address, NativeCodeEmitter* emitter,
                                NativeInstructionWriter* writer) {
    IC c(emitter, nullptr);
    c.w = writer;
    if (!AddressMove(&c, header ? 1 : 8, address, header ? 7 : 0, header ? 1 : 0)) return c.status;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataWriteDescriptor(
        1, 1, header ? 1 : 0, 0, 0, in->GetSurfaceOperation(), in->GetWriteTargetIndex(),
        kCounterControl, header ? emitter->AddLayoutBaseD(0) : emitter->AddLayoutBaseE(0));
    return CounterSend(in, destination, address, in->GetDataPortTarget(), descriptor, &c);
}

}  // namespace

CompilerStatus Kind50Instruction::EmitCounterIncrement(uint32_t destination, uint32_t address,
                                                       NativeCodeEmitter* emitter,
                                                       NativeInstructionWriter* writer) {
    return CounterIncrement(this, false, destination, address, emitter, writer);
}

CompilerStatus Kind50Instruction10::EmitCounterIncrement(uint32_t destination, uint32_t address,
                                                         NativeCodeEmitter* emitter,
                                                         NativeInstructionWriter* writer) {
    if (clientMode == 0 || clientMode == 1)
        return EmitCounterIncrementWithHeader(destination, address, emitter, writer);
    if (clientMode == 3)
        return Kind50Instruction::EmitCounterIncrement(destination, address, emitter, writer);
    return kStatusOk;
}

CompilerStatus Kind50Instruction10::EmitCounterIncrementWithHeader(
    uint32_t destination, uint32_t address, NativeCodeEmitter* emitter,
    NativeInstructionWriter* writer) {
    return CounterIncrement(this, true, destination, address, emitter, writer);
}

CompilerStatus Kind50Instruction10::EmitReturnBufferAtomic(uint32_t destination, uint32_t address,
                                                           NativeCodeEmitter* emitter,
                                                           NativeInstructionWriter* writer) {
    uint32_t value, offset;
    if (clientMode == 0) {
        value = 128;
        offset = 0;
    } else if (clientMode == 1) {
        value = 508;
        offset = emitter->AddLayoutBaseE(0);
    } else {
        return kStatusFailed;
    }
    IC c(emitter, nullptr);
    c.w = writer;
    if (!AddressMove(&c, 1, address, 0, value)) return c.status;
    const uint32_t descriptor =
        emitter->DescriptorBuilder()->BuildReturnBufferAtomicIndexedDescriptor(1, 1, 0, 1, offset,
                                                                               0);
    return CounterSend(this, destination, address, kReturnBufferTarget, descriptor, &c);
}

CompilerStatus CreateKind50Instruction(IRArena* arena, uint32_t opcode, uint32_t clientMode,
                                       uint8_t simdWidth, uint8_t setupArgument,
                                       uint8_t creatorFlag, CompilerPlatformRecord platform,
                                       uint8_t topRegistersFlag, Kind50Instruction** out) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    Kind50Instruction* made = nullptr;
    if (family == 9)
        made = NewArenaInstruction<Kind50Instruction>(arena, opcode, clientMode, simdWidth,
                                                      creatorFlag, topRegistersFlag);
    else if (family == 10 || family == 11 || family == kNextCoreFamily)
        made = NewArenaInstruction<Kind50Instruction10>(arena, opcode, clientMode, simdWidth,
                                                        creatorFlag, topRegistersFlag);
    else if (family == 12)
        made = NewArenaInstruction<Kind50Instruction12>(arena, opcode, clientMode, simdWidth,
                                                        creatorFlag, topRegistersFlag);
    else
        return 6;
    if (made == nullptr) return kStatusOutOfMemory;
    const CompilerStatus status = made->Setup(setupArgument);
    if (!StatusSucceeded(status)) {
        IRInstruction* held = made;
        ReleaseInstructionReference(&held);
        return status & ~1u;
    }
    *out = made;
    return status;
}
