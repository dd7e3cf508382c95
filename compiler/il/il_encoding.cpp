// Token-stream form of an IL instruction: measuring and checking, encoding
// and decoding. Every word is little-endian; the stream has no alignment.
#include <cstring>
#include <initializer_list>

#include "compiler/il/il_instruction.h"

namespace {

// Bounded little-endian writer: refuses any write past its capacity. A
// refused write closes the writer, so later ones are refused as well.
class Writer {
  public:
    Writer(uint8_t* out, uint32_t capacity) : out_(out), cursor_(out), end_(out + capacity) {}
    void U8(uint8_t v) { Put(&v, 1); }
    void U32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Put(b, 4);
    }
    void U64(uint64_t v) {
        const uint8_t b[8] = {uint8_t(v),       uint8_t(v >> 8),  uint8_t(v >> 16),
                              uint8_t(v >> 24), uint8_t(v >> 32), uint8_t(v >> 40),
                              uint8_t(v >> 48), uint8_t(v >> 56)};
        Put(b, 8);
    }
    bool Overflowed() const { return overflow_; }
    uint32_t Position() const { return static_cast<uint32_t>(cursor_ - out_); }

  private:
    void Put(const uint8_t* bytes, uint32_t n) {
        if (static_cast<size_t>(end_ - cursor_) < n) {
            overflow_ = true;
            end_ = cursor_;
            return;
        }
        memcpy(cursor_, bytes, n);
        cursor_ += n;
    }
    uint8_t* out_;
    uint8_t* cursor_;
    uint8_t* end_;
    bool overflow_ = false;
};

// Bounded little-endian reader: reads past the end yield 0 and mark a failure.
class Reader {
  public:
    Reader(const uint8_t* in, uint32_t remaining) : in_(in), remaining_(remaining) {}
    uint8_t U8() {
        uint8_t b = 0;
        Get(&b, 1);
        return b;
    }
    uint32_t U32() {
        uint8_t b[4] = {};
        Get(b, 4);
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
    uint64_t U64() {
        const uint64_t low = U32();
        return low | uint64_t{U32()} << 32;
    }
    bool Has(uint64_t n) const { return !underrun_ && remaining_ - position_ >= n; }
    bool Underrun() const { return underrun_; }
    uint32_t Position() const { return position_; }

  private:
    void Get(uint8_t* bytes, uint32_t n) {
        if (underrun_ || remaining_ - position_ < n) {
            underrun_ = true;
            return;
        }
        memcpy(bytes, in_ + position_, n);
        position_ += n;
    }
    const uint8_t* in_;
    uint32_t remaining_;
    uint32_t position_ = 0;
    bool underrun_ = false;
};

bool Modifiers(ILOperand w) {
    return ILBit(w, kILSrcNegate) || ILBit(w, kILSrcAbsolute);
}

bool AnyOf(ILOperand w, int a, int b, int c) {
    return ILBit(w, a) || ILBit(w, b) || ILBit(w, c);
}

bool TypeIn(uint32_t type, std::initializer_list<uint32_t> set) {
    for (uint32_t t : set)
        if (t == type) return true;
    return false;
}

bool InRange(uint32_t v, uint32_t lo, uint32_t hi) {
    return v >= lo && v <= hi;
}

// An index operand of an allowed type with a replicated swizzle and bits
// 46-49 clear.
bool IsPlainIndex(ILOperand index, std::initializer_list<uint32_t> types) {
    return TypeIn(ILOperandType(index), types) && ILSwizzleIsReplicated(ILOperandSwizzle(index)) &&
           !ILBit(index, 46) && !ILBit(index, 47) && !ILBit(index, 48) && !ILBit(index, 49);
}

// Bytes an index operand adds: its word and, with its bit 50, its constant.
uint32_t IndexBytes(ILOperand index) {
    return ILBit(index, kILSrcOffset) ? 16 : 8;
}

bool DestinationType19Allowed(uint32_t op, uint32_t i) {
    if (i == 0 && (InRange(op, 307, 321) || op == 342 || op == 343 || InRange(op, 368, 373) ||
                   InRange(op, 454, 456)))
        return true;
    return i <= 1 &&
           (InRange(op, 322, 334) || InRange(op, 344, 353) || op == 449 || InRange(op, 451, 453));
}

bool TextureResourcePositionAllowed(uint32_t op, uint32_t s) {
    if (InRange(op, 259, 281) || op == 285 || op == 287 || op == 288 || op == 290 || op == 309 ||
        op == 335 || InRange(op, 457, 464))
        return s == 1;
    if (InRange(op, 282, 284) || op == 289 || op == 362) return s == 0;
    if (op == 310 || op == 336 || op == 337) return s == 2;
    if (op == 295) return s == 3 || s == 4;
    return false;
}

bool PredicateSourceAllowed(uint32_t op) {
    switch (op) {
        case 227:
        case 236:
        case 238:
        case 241:
        case 244:
        case 249:
        case 252:
        case 258:
        case 299:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The codec reaches the record's fields directly.
class ILInstructionCodec {
  public:
    static CompilerStatus Measure(ILInstruction& r);
    static void Write(const ILInstruction& r, Writer& out);
    static CompilerStatus Read(ILInstruction& r, Reader& in);
};

CompilerStatus ILInstructionCodec::Measure(ILInstruction& r) {
    bool ok = true;
    uint32_t size = 4;
    const uint32_t op = r.Opcode();
    if (r.UsesCompareKind() && ILTokenCompareKind(r.token_) == 0) ok = false;
    if (r.UsesTokenBits12() && ILTokenConditionSelector(r.token_) == 0) ok = false;
    if (op >= kILOpcodeCount) ok = false;
    const bool explicitCount = r.HasExplicitSourceCount();
    if (explicitCount) size += 4;

    const uint32_t destinations = r.DestinationCount();
    for (uint32_t i = 0; i < destinations; ++i) {
        const ILOperand w = r.GetDestination(i);
        // Read only under the word's relative flag.
        auto rel = [&] { return r.GetDestinationRelativeIndex(i); };
        size += 8;
        const uint32_t type = ILOperandType(w);
        if (TypeIn(type, {1, 3, 30})) {
            if (ILBit(w, kILDstRelative)) {
                if (!IsPlainIndex(rel(), {1, 2, 7})) ok = false;
                size += IndexBytes(rel());
            }
            if (ILBit(w, kILDstOffset)) size += 8;
        } else if (TypeIn(type, {8, 11, 34})) {
        } else if (TypeIn(type, {19, 20, 21})) {
            if (!DestinationType19Allowed(op, i)) ok = false;
            if (ILBit(w, kILDstRelative)) size += IndexBytes(rel());
            if (ILBit(w, kILDstOffset)) size += 8;
        } else if (type == 26) {
            if (!ILOpcodeAllowsDestinationType26(op, i)) ok = false;
        } else {
            ok = false;
        }
    }

    if (ILTokenBit(r.token_, 15)) {
        const ILOperand p = r.predicate_;
        size += 8;
        if (ILOperandType(p) != kILRegPredicate || ILBit(p, 47) || ILBit(p, 48) || ILBit(p, 49) ||
            ILBit(p, 50))
            ok = false;
    }

    const uint32_t sources = r.EncodedSourceCount();
    for (uint32_t s = 0; s < sources; ++s) {
        if (explicitCount) {
            const uint32_t tag = r.GetSourceTag(s);
            const int64_t value = r.GetSourceTagValue(s);
            if (tag < 1 || tag > 7 || s >= r.sourceCapacity_) ok = false;
            if (tag >= 1 && tag <= 6 && value != -1) ok = false;
            if (tag == 7 && (value < -1 || ILOperandType(r.GetSource(s)) != 26)) ok = false;
            size += 12;
        }
        // Out of range, the word reads as the default source word.
        const ILOperand wordCopy = r.GetSource(s);
        // Index operands are read only under the word's flags.
        auto second = [&] { return r.GetSourceSecondIndex(s); };
        auto rel = [&] { return r.GetSourceRelativeIndex(s); };
        const uint32_t type = ILOperandType(wordCopy);
        size += 8;
        auto countIndexFlags = [&]() {
            if (ILBit(wordCopy, kILSrcSecondIndex)) size += IndexBytes(second());
            if (ILBit(wordCopy, kILSrcSecondOffset)) size += 8;
            if (ILBit(wordCopy, kILSrcRelative)) size += IndexBytes(rel());
            if (ILBit(wordCopy, kILSrcOffset)) size += 8;
            if (ILBit(wordCopy, kILSrcTriple)) size += 12;
        };
        switch (type) {
            case 1:
            case 2:
            case 3:
            case 6:
            case 13:
            case 14:
            case 30:
                if (Modifiers(wordCopy) && !TypeIn(r.SourceDataType(s), {1, 2, 4, 6, 8, 9}))
                    ok = false;
                if (ILBit(wordCopy, kILSrcSecondIndex)) {
                    if (!IsPlainIndex(second(), {1, 2, 6, 7})) ok = false;
                    if (type == 6 && ILOperandIndex(wordCopy) != 0) ok = false;
                }
                if (type == 6 && ILBit(wordCopy, kILSrcSecondOffset) &&
                    !ILBit(wordCopy, kILSrcSecondIndex))
                    ok = false;
                if (ILBit(wordCopy, kILSrcRelative) && !IsPlainIndex(rel(), {1, 2, 6, 7, 10}))
                    ok = false;
                countIndexFlags();
                break;
            case 4:
            case 5:
                if (type == 4) {
                    if (!ILOpcodeHasResourceOperand(op) || s != ILOpcodeSamplerSourceIndex(op))
                        ok = false;
                } else if (!TextureResourcePositionAllowed(op, s)) {
                    ok = false;
                }
                if (Modifiers(wordCopy) || ILBit(wordCopy, kILSrcTriple) ||
                    ILBit(wordCopy, kILSrcSecondIndex) || ILBit(wordCopy, kILSrcSecondOffset))
                    ok = false;
                if (ILBit(wordCopy, kILSrcRelative)) {
                    if (ILOperandIndex(wordCopy) != 0 || !IsPlainIndex(rel(), {1, 2, 6, 7}))
                        ok = false;
                    if (type == 5 && !ILTokenBit(r.token_, 21)) ok = false;
                    size += IndexBytes(rel());
                    if (ILBit(wordCopy, kILSrcOffset)) size += 8;
                } else if (ILBit(wordCopy, kILSrcOffset)) {
                    ok = false;
                }
                break;
            case 7:
            case 10:
            case 15:
            case 16:
            case 17:
            case 18:
            case 27:
            case 33:
            case 35:
                if (type == 7 && Modifiers(wordCopy) && !TypeIn(r.SourceDataType(s), {1, 2, 8}))
                    ok = false;
                if (AnyOf(wordCopy, 48, 49, 50)) ok = false;
                break;
            case 8:
                if (s != 0 || !PredicateSourceAllowed(op) ||
                    !ILSwizzleIsReplicated(ILOperandSwizzle(wordCopy)))
                    ok = false;
                break;
            case 9: {
                const uint32_t literals = ILOperandIndex(wordCopy);
                if (literals != 1 && literals != 4) ok = false;
                if (Modifiers(wordCopy) || AnyOf(wordCopy, 48, 49, 50)) ok = false;
                const uint32_t swizzle = ILOperandSwizzle(wordCopy);
                if (swizzle != kILIdentitySwizzle && !ILSwizzleIsReplicated(swizzle)) ok = false;
                r.SetSource(s, ILWithSwizzle(wordCopy, kILIdentitySwizzle));
                size += 4 * (literals < 4 ? literals : 4);
                break;
            }
            case 12:
                if (s != 0 || !InRange(op, 282, 284)) ok = false;
                if (Modifiers(wordCopy) || AnyOf(wordCopy, 48, 49, 50)) ok = false;
                break;
            case 19:
            case 20:
            case 21:
                if (!ILOpcodeAllowsSourceType19(op, s)) ok = false;
                countIndexFlags();
                break;
            case 22:
            case 23:
            case 24:
            case 25:
            case 32:
                break;
            case 26:
                if (!ILOpcodeAllowsSourceType26(op, s)) ok = false;
                break;
            case 29: {
                if (Modifiers(wordCopy) || AnyOf(wordCopy, 48, 49, 50)) ok = false;
                const uint32_t swizzle = ILOperandSwizzle(wordCopy);
                if (ILSwizzleSelector(swizzle, 0) > 1 || ILSwizzleSelector(swizzle, 1) > 1)
                    ok = false;
                break;
            }
            default:
                ok = false;
                break;
        }
    }
    if (r.HasTargetNumber()) size += 4;
    if (r.HasOpcodeArgument()) size += 4;
    if (ILTokenBit(r.token_, 21)) size += 4;
    if (r.HasScopeAttribute()) size += 1;
    size += 8;
    r.encodedSize_ = size;
    return ok ? kStatusOk : kStatusFailed;
}

void ILInstructionCodec::Write(const ILInstruction& r, Writer& out) {
    out.U32(r.token_);
    const bool explicitCount = r.HasExplicitSourceCount();
    if (explicitCount) out.U32(r.sourceCapacity_);
    const uint32_t destinations = r.DestinationCount();
    for (uint32_t i = 0; i < destinations; ++i) {
        const ILOperand w = r.GetDestination(i);
        out.U64(w);
        if (ILBit(w, kILDstRelative)) {
            const ILOperand rel = r.GetDestinationRelativeIndex(i);
            out.U64(rel);
            if (ILBit(rel, kILSrcOffset))
                out.U64(static_cast<uint64_t>(r.GetDestinationRelativeIndexOffset(i)));
        }
        if (ILBit(w, kILDstOffset)) out.U64(static_cast<uint64_t>(r.GetDestinationOffset(i)));
    }
    if (ILTokenBit(r.token_, 15)) out.U64(r.predicate_);
    const uint32_t sources = r.EncodedSourceCount();
    for (uint32_t s = 0; s < sources; ++s) {
        if (explicitCount) {
            out.U32(r.GetSourceTag(s));
            out.U64(static_cast<uint64_t>(r.GetSourceTagValue(s)));
        }
        const ILOperand w = r.GetSource(s);
        out.U64(w);
        if (ILOperandType(w) == kILRegImmediate) {
            const uint32_t literals = ILOperandIndex(w) < 4 ? ILOperandIndex(w) : 4;
            for (uint32_t c = 0; c < literals; ++c) out.U32(r.GetSourceLiteral(s, c));
            continue;
        }
        if (ILBit(w, kILSrcSecondIndex)) {
            const ILOperand second = r.GetSourceSecondIndex(s);
            out.U64(second);
            if (ILBit(second, kILSrcOffset))
                out.U64(static_cast<uint64_t>(r.GetSourceSecondIndexOffset(s)));
        }
        if (ILBit(w, kILSrcSecondOffset))
            out.U64(static_cast<uint64_t>(r.GetSourceSecondOffset(s)));
        if (ILBit(w, kILSrcRelative)) {
            const ILOperand rel = r.GetSourceRelativeIndex(s);
            out.U64(rel);
            if (ILBit(rel, kILSrcOffset))
                out.U64(static_cast<uint64_t>(r.GetSourceRelativeIndexOffset(s)));
        }
        if (ILBit(w, kILSrcOffset)) out.U64(static_cast<uint64_t>(r.GetSourceOffset(s)));
        if (ILBit(w, kILSrcTriple)) {
            out.U32(static_cast<uint32_t>(r.triple_[0]));
            out.U32(static_cast<uint32_t>(r.triple_[1]));
            out.U32(static_cast<uint32_t>(r.triple_[2]));
        }
    }
    if (r.HasTargetNumber()) out.U32(r.targetNumber_);
    if (r.HasOpcodeArgument()) out.U32(r.opcodeArgument_);
    if (ILTokenBit(r.token_, 21)) out.U32(r.extraWord_);
    if (r.HasScopeAttribute()) out.U8(r.scope_ != 0 ? 1 : 0);
    out.U32(r.trailer_);
    out.U32(static_cast<uint32_t>(r.id_));
}

// Smallest encoding of one source of opcode 449: tag pair and source word.
static constexpr uint32_t kMinimumExplicitSourceBytes = 20;

CompilerStatus ILInstructionCodec::Read(ILInstruction& r, Reader& in) {
    r.Reset();
    const ILToken token = in.U32();
    if (in.Underrun()) return kStatusFailed;
    const uint32_t op = ILTokenOpcode(token);
    CompilerStatus status = kStatusOk;
    if (ILOpcodeHasExplicitSourceCount(op)) {
        const uint32_t n = in.U32();
        // The count must fit in what is left before anything is allocated.
        if (in.Underrun() || !in.Has(uint64_t{n} * kMinimumExplicitSourceBytes))
            return kStatusFailed;
        status = r.SetOperandCapacity(ILOpcodeDestinationCount(op), n);
        if (!StatusSucceeded(status)) return status;
    }
    r.token_ = token;
    const uint32_t destinations = r.DestinationCount();
    for (uint32_t i = 0; i < destinations; ++i) {
        const ILOperand w = in.U64();
        r.SetDestination(i, w);
        if (ILBit(w, kILDstRelative)) {
            const ILOperand rel = in.U64();
            r.SetDestinationRelativeIndex(i, rel);
            if (ILBit(rel, kILSrcOffset))
                r.SetDestinationRelativeIndexOffset(i, static_cast<int64_t>(in.U64()));
        }
        if (ILBit(w, kILDstOffset)) r.SetDestinationOffset(i, static_cast<int64_t>(in.U64()));
    }
    if (ILTokenBit(token, 15)) r.predicate_ = in.U64();
    const bool explicitCount = r.HasExplicitSourceCount();
    const uint32_t sources = r.EncodedSourceCount();
    for (uint32_t s = 0; s < sources && !in.Underrun(); ++s) {
        if (explicitCount) {
            r.SetSourceTag(s, in.U32());
            r.SetSourceTagValue(s, static_cast<int64_t>(in.U64()));
        }
        const ILOperand w = in.U64();
        r.SetSource(s, w);
        if (ILOperandType(w) == kILRegImmediate) {
            const uint32_t literals = ILOperandIndex(w);
            if (!in.Has(uint64_t{literals} * 4)) return kStatusFailed;
            for (uint32_t c = 0; c < literals; ++c) {
                const uint32_t v = in.U32();
                if (c < 4) r.SetSourceLiteral(s, c, v);
            }
            continue;
        }
        if (ILBit(w, kILSrcSecondIndex)) {
            const ILOperand second = in.U64();
            r.SetSourceSecondIndex(s, second);
            if (ILBit(second, kILSrcOffset))
                r.SetSourceSecondIndexOffset(s, static_cast<int64_t>(in.U64()));
        }
        if (ILBit(w, kILSrcSecondOffset))
            r.SetSourceSecondOffset(s, static_cast<int64_t>(in.U64()));
        if (ILBit(w, kILSrcRelative)) {
            const ILOperand rel = in.U64();
            r.SetSourceRelativeIndex(s, rel);
            if (ILBit(rel, kILSrcOffset))
                r.SetSourceRelativeIndexOffset(s, static_cast<int64_t>(in.U64()));
        }
        if (ILBit(w, kILSrcOffset)) r.SetSourceOffset(s, static_cast<int64_t>(in.U64()));
        if (ILBit(w, kILSrcTriple)) {
            r.triple_[0] = static_cast<int32_t>(in.U32());
            r.triple_[1] = static_cast<int32_t>(in.U32());
            r.triple_[2] = static_cast<int32_t>(in.U32());
        }
    }
    if (r.HasTargetNumber()) r.targetNumber_ = in.U32();
    if (r.HasOpcodeArgument()) r.opcodeArgument_ = in.U32();
    if (ILTokenBit(token, 21)) r.extraWord_ = in.U32();
    if (r.HasScopeAttribute()) r.scope_ = in.U8() != 0 ? 1 : 0;
    r.trailer_ = in.U32();
    r.id_ = static_cast<int32_t>(in.U32());
    if (in.Underrun()) return kStatusFailed;
    return status;
}

CompilerStatus ILInstruction::ComputeEncodedSize() {
    return ILInstructionCodec::Measure(*this);
}

CompilerStatus ILInstruction::Encode(uint8_t* out, uint32_t capacity, uint32_t* written) {
    *written = 0;
    const CompilerStatus status = ComputeEncodedSize();
    if (!StatusSucceeded(status)) return status;
    return EncodeMeasured(out, capacity, written);
}

CompilerStatus ILInstruction::EncodeMeasured(uint8_t* out, uint32_t capacity, uint32_t* written) {
    *written = 0;
    if (out == nullptr || capacity < encodedSize_) return kStatusFailed;
    Writer writer(out, encodedSize_);
    ILInstructionCodec::Write(*this, writer);
    *written = writer.Position();
    // A flag that the measuring does not count makes the encoding longer than
    // the measured size; such an instruction is not encoded.
    if (writer.Overflowed() || writer.Position() != encodedSize_) return kStatusFailed;
    return kStatusOk;
}

CompilerStatus ILInstruction::Decode(const uint8_t* in, uint32_t remaining, uint32_t* consumed) {
    *consumed = 0;
    if (in == nullptr) return kStatusFailed;
    Reader reader(in, remaining);
    const CompilerStatus readStatus = ILInstructionCodec::Read(*this, reader);
    *consumed = reader.Position();
    if (!StatusSucceeded(readStatus)) {
        ComputeEncodedSize();
        return readStatus == kStatusOutOfMemory ? kStatusOutOfMemory : kStatusFailed;
    }
    const CompilerStatus status = ComputeEncodedSize();
    if (!StatusSucceeded(status)) return status;
    // Bytes read that the measuring does not count leave the stream position
    // untrustworthy.
    if (encodedSize_ != *consumed) return kStatusFailed;
    return kStatusOk;
}
