#include "compiler/ilopt/double_precision_lowering.h"

#include <initializer_list>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ilopt/il_instruction_builder.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

constexpr uint32_t kDoubleOne = 0x3FF00000u;
constexpr uint32_t kDoubleMinusOne = 0xBFF00000u;

// An operand word made to address temporary t: its other fields stay.
ILOperand OnTemporary(ILOperand w, uint32_t t, int relativeBit, int offsetBit) {
    return ILWithBit(ILWithBit(ILWithIndex(ILWithType(w, kILRegTemporary), t), relativeBit, false),
                     offsetBit, false);
}

void SetImmediate4(ILInstruction& in, uint32_t s, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    in.SetSource(s, ILWithType(ILWithIndex(kILDefaultSource, 4), kILRegImmediate));
    const uint32_t v[4] = {a, b, c, d};
    for (uint32_t k = 0; k < 4; ++k) in.SetSourceLiteral(s, k, v[k]);
}

}  // namespace

void DoublePrecisionLowering::DeclareScratchTemporaries() {
    for (temporaryCount = 0; temporaryCount < kScratchTemporaries; ++temporaryCount) {
        const ILIndexRange* range = program->GetRegisterFileSet()->temporaries;
        temporaries[temporaryCount] = range != nullptr ? range->NextIndex(0) : temporaryCount;
        program->DeclareTemporary(temporaries[temporaryCount]);
    }
}

CompilerStatus DoublePrecisionLowering::LowerClamp(ILInstructionList* out,
                                                   const ILInstruction& in) {
    const uint32_t t0 = temporaries[0];
    ScratchInstruction scratch;
    ILInstruction& high = scratch.Begin(65);
    high.SetDestination(0, OnTemporary(in.GetDestination(0), t0, kILDstRelative, kILDstOffset));
    high.CopySource(in, 0, 0);
    high.CopySource(in, 1, 1);
    CompilerStatus status = out->Append(high);
    if (!StatusSucceeded(status)) return status;
    ILInstruction& low = scratch.Begin(64);
    low.CopyDestination(in, 0, 0);
    // T0 holds the maximum in D's channels; the minimum reads them back where
    // it takes its doubles from: in place when D writes both doubles, from x
    // and y when it writes one (so zw is read through zwzw). S0's modifiers
    // were applied in the maximum.
    const uint32_t mask = ILOperandWriteMask(in.GetDestination(0));
    const uint32_t swizzle = (mask & 0x3) == 0 && (mask & 0xC) != 0 ? 0xEE : kILIdentitySwizzle;
    low.SetSource(
        0, ILWithSwizzle(
               ILWithBit(ILWithBit(OnTemporary(in.GetSource(0), t0, kILSrcRelative, kILSrcOffset),
                                   kILSrcNegate, false),
                         kILSrcAbsolute, false) &
                   ~(uint64_t{0x7} << 50),
               swizzle));
    low.CopySource(in, 2, 1);
    return out->Append(low);
}

CompilerStatus DoublePrecisionLowering::LowerSign(ILInstructionList* out, const ILInstruction& in) {
    const uint32_t t0 = temporaries[0], t1 = temporaries[1];
    const ILOperand s0 = in.GetSource(0);
    const ILOperand d = ILWithBit(in.GetDestination(0), kILDstSaturate, false);
    const uint32_t dMask = ILOperandWriteMask(d);
    auto source = [&](uint32_t t) {
        return ILWithBit(
            ILWithSwizzle(OnTemporary(s0, t, kILSrcRelative, kILSrcOffset), kILIdentitySwizzle),
            kILSrcNegate, false);
    };
    auto destination = [&](uint32_t t, uint32_t mask) {
        return ILWithWriteMask(OnTemporary(d, t, kILDstRelative, kILDstOffset), mask);
    };
    ScratchInstruction scratch;
    CompilerStatus status = kStatusOk;
    for (uint32_t kind : {1u, 4u}) {
        ILInstruction& compare = scratch.Begin(223);
        compare.MutableToken() |= kind << 9;
        compare.SetDestination(0, destination(t0, 0x3));
        compare.CopySource(in, 0, 0);
        // A destination of the high double alone takes the sign of the first
        // source double, and the last select reads its condition for that
        // double from T0.y: both compares then test the first double.
        if ((dMask & 0x3) == 0) {
            const uint32_t low = ILOperandSwizzle(s0) & 0xF;
            compare.SetSource(0, ILWithSwizzle(compare.GetSource(0), low | (low << 4)));
        }
        SetImmediate4(compare, 1, 0, 0, 0, 0);
        status = out->Append(compare);
        if (!StatusSucceeded(status)) return status;
        ILInstruction& select = scratch.Begin(10);
        const uint32_t high = kind == 1 ? kDoubleOne : kDoubleMinusOne;
        // T1 takes both doubles, so that the last select finds the one it
        // reads whatever D's mask.
        select.SetDestination(0, kind == 1 ? destination(t1, 0xF) : d);
        select.SetSource(0, source(t0));
        SetImmediate4(select, 1, 0, high, 0, high);
        if (kind == 1)
            SetImmediate4(select, 2, 0, 0, 0, 0);
        else
            select.SetSource(2, source(t1));
        status = out->Append(select);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

namespace {

// Builds and appends the instructions of one expansion.
class Emitter {
  public:
    Emitter(ILInstructionList* out, const uint32_t* temporaries) : out_(out), t_(temporaries) {}
    ILOperand T(uint32_t k, uint32_t swizzle = kILIdentitySwizzle) const {
        return TemporarySource(t_[k], swizzle);
    }
    ILOperand Dst(uint32_t k, uint32_t mask = 0xF) const {
        return TemporaryDestination(t_[k], mask);
    }
    static ILOperand Neg(ILOperand w) { return ILWithBit(w, kILSrcNegate, true); }
    // One instruction: destination, then sources; an immediate source is
    // given by its literals (one or four).
    struct Source {
        Source(ILOperand w) : word(w) {}  // NOLINT: operands and literals mix
        Source(std::initializer_list<uint32_t> values)
            : count(static_cast<uint32_t>(values.size())) {
            uint32_t k = 0;
            for (uint32_t v : values) literals[k++] = v;
        }
        ILOperand word = 0;
        uint32_t count = 0;
        uint32_t literals[4] = {};
    };
    // `fields` are ILToken bits beside the opcode: Kind() and Test().
    CompilerStatus Emit(uint32_t opcode, ILOperand d, std::initializer_list<Source> sources,
                        uint32_t fields = 0, const ILInstruction* s0From = nullptr) {
        if (!StatusSucceeded(status_)) return status_;
        ILInstruction& in = scratch_.Begin(opcode);
        in.MutableToken() |= fields;
        if (in.DestinationCount() != 0) in.SetDestination(0, d);
        uint32_t s = 0;
        for (const Source& src : sources) {
            if (src.count != 0) {
                in.SetSource(s,
                             ILWithType(ILWithIndex(kILDefaultSource, src.count), kILRegImmediate));
                for (uint32_t c = 0; c < 4; ++c)
                    in.SetSourceLiteral(s, c, src.literals[src.count == 4 ? c : 0]);
            } else if (src.word == kS0) {
                in.CopySource(*s0From, 0, s);
            } else {
                in.SetSource(s, src.word);
            }
            ++s;
        }
        status_ = out_->Append(in);
        return status_;
    }
    CompilerStatus Status() const { return status_; }
    // Marks the source that reads the lowered instruction's source 0.
    static constexpr ILOperand kS0 = ~uint64_t{0};
    // A compare kind (bits 9-11) and a zero test (bits 12-13: 1 is zero, 2
    // is not zero).
    static constexpr uint32_t Kind(uint32_t k) { return k << 9; }
    static constexpr uint32_t Test(uint32_t t) { return t << 12; }

  private:
    ILInstructionList* out_;
    const uint32_t* t_;
    ScratchInstruction scratch_;
    CompilerStatus status_ = kStatusOk;
};

constexpr uint32_t kDoubleHalf = 0x3FE00000u;
constexpr uint32_t kSign = 0x80000000u;
constexpr uint32_t kYYWW = 0xF5;  // y y w w
constexpr uint32_t kXXXX = 0x00, kYYYY = 0x55, kZZZZ = 0xAA, kWWWW = 0xFF, kXYYY = 0x54;

}  // namespace

CompilerStatus DoublePrecisionLowering::TruncationCore(ILInstructionList* out, uint32_t r,
                                                       ILOperand last) {
    Emitter e(out, temporaries);
    e.Emit(109, e.Dst(8), {{11}, {20}, e.T(r)});
    e.Emit(82, e.Dst(8), {e.T(8, kYYWW), {0xFFFFFC01u}});
    e.Emit(82, e.Dst(4), {{52, 20, 52, 20}, Emitter::Neg(e.T(8))});
    e.Emit(86, e.Dst(4), {e.T(4), {32, 20, 32, 20}});
    e.Emit(85, e.Dst(4), {e.T(4), {0}});
    e.Emit(1, e.Dst(5), {{0xFFFFFFFFu}});
    e.Emit(107, e.Dst(6), {e.T(5), e.T(4)});
    e.Emit(5, e.Dst(6), {e.T(4), {32}, {0}, e.T(6)}, Emitter::Kind(2));
    e.Emit(1, e.Dst(7), {{0, kSign, 0, kSign}});
    e.Emit(5, e.Dst(6), {e.T(8), {0}, e.T(7), e.T(6)}, Emitter::Kind(4));
    return e.Emit(209, last != 0 ? last : e.Dst(6), {e.T(r), e.T(6)});
}

CompilerStatus DoublePrecisionLowering::LowerRounding(ILInstructionList* out,
                                                      const ILInstruction& in) {
    Emitter e(out, temporaries);
    const uint32_t op = in.Opcode();
    const ILOperand d = in.GetDestination(0);
    if (op == 73) {
        e.Emit(9, e.Dst(0), {Emitter::kS0}, 0, &in);
        if (!StatusSucceeded(e.Status())) return e.Status();
        return TruncationCore(out, 0, d);
    }
    if (op == 71 || op == 72) {
        e.Emit(9, e.Dst(0), {Emitter::kS0}, 0, &in);
        if (!StatusSucceeded(e.Status())) return e.Status();
        CompilerStatus status = TruncationCore(out, 0, 0);
        if (!StatusSucceeded(status)) return status;
        const bool floor = op == 71;
        const uint32_t k = floor ? kDoubleMinusOne : kDoubleOne;
        e.Emit(59, e.Dst(5), {e.T(0), Emitter::Neg(e.T(6))});
        e.Emit(209, e.Dst(4), {e.T(0), e.T(7)});
        e.Emit(5, e.Dst(7), {e.T(4, kYYWW), {0}, {0, k, 0, k}, {0}}, Emitter::Kind(floor ? 5 : 2));
        e.Emit(211, e.Dst(5, 0x1), {e.T(5, kXXXX), e.T(5, kYYYY)});
        e.Emit(211, e.Dst(5, 0x2), {e.T(5, kZZZZ), e.T(5, kWWWW)});
        e.Emit(10, e.Dst(7), {e.T(5), e.T(7), {0, 0, 0, 0}});
        e.Emit(59, e.Dst(6), {e.T(6), e.T(7)});
        return e.Emit(9, d, {e.T(6)});
    }
    // Nearest, ties to even.
    e.Emit(9, e.Dst(11), {Emitter::kS0}, 0, &in);
    e.Emit(9, e.Dst(1), {Emitter::kS0}, 0, &in);
    if (!StatusSucceeded(e.Status())) return e.Status();
    {
        // abs(x): the second move reads S0 with the absolute flag set and
        // the negate flag cleared.
        ILInstruction* last = nullptr;
        if (!out->At(out->Count() - 1, &last)) return kStatusFailed;
        last->MutableSource(0) =
            ILWithBit(ILWithBit(last->GetSource(0), kILSrcAbsolute, true), kILSrcNegate, false);
    }
    e.Emit(59, e.Dst(0), {e.T(1), {0, kDoubleHalf, 0, kDoubleHalf}});
    if (!StatusSucceeded(e.Status())) return e.Status();
    CompilerStatus status = TruncationCore(out, 0, 0);
    if (!StatusSucceeded(status)) return status;
    e.Emit(209, e.Dst(5), {e.T(11), e.T(7)});
    e.Emit(211, e.Dst(3), {e.T(6), e.T(5)});
    e.Emit(82, e.Dst(4), {{31}, Emitter::Neg(e.T(4))});
    e.Emit(107, e.Dst(2), {e.T(3), e.T(4)});
    e.Emit(5, e.Dst(2), {e.T(8), {52, 20, 52, 20}, {0}, e.T(2)}, Emitter::Kind(1));
    e.Emit(211, e.Dst(2, 0x1), {e.T(2, kXXXX), e.T(2, kYYYY)});
    e.Emit(211, e.Dst(2, 0x2), {e.T(2, kZZZZ), e.T(2, kWWWW)});
    e.Emit(59, e.Dst(7), {e.T(6), Emitter::Neg(e.T(1))});
    e.Emit(223, e.Dst(7, 0x3), {e.T(7), {0, kDoubleHalf, 0, kDoubleHalf}}, Emitter::Kind(2));
    e.Emit(209, e.Dst(7, 0x3), {e.T(7, kXYYY), e.T(2, kXYYY)});
    e.Emit(211, e.Dst(8), {e.T(5), {0, kDoubleOne, 0, kDoubleOne}});
    e.Emit(59, e.Dst(8), {e.T(3), Emitter::Neg(e.T(8))});
    e.Emit(10, e.Dst(10), {e.T(7), e.T(8), e.T(3)});
    // From 2^52 on every double is an integer, but x + 0.5 may already
    // have rounded to the next one: such an x is its own result.
    e.Emit(109, e.Dst(9), {{11}, {20}, e.T(11)});
    e.Emit(82, e.Dst(9), {e.T(9, kYYWW), {0xFFFFFC01u}});
    return e.Emit(5, d, {e.T(9), {52}, e.T(11), e.T(10)}, Emitter::Kind(3));
}

CompilerStatus DoublePrecisionLowering::LowerFraction(ILInstructionList* out,
                                                      const ILInstruction& in) {
    ScratchInstruction floor;
    ILInstruction& f = floor.Begin(71);
    f.SetDestination(0, ILWithBit(TemporaryDestination(temporaries[0], 0xF), kILDstSaturate,
                                  ILBit(in.GetDestination(0), kILDstSaturate)));
    f.CopySource(in, 0, 0);
    CompilerStatus status = LowerRounding(out, f);
    if (!StatusSucceeded(status)) return status;
    ScratchInstruction scratch;
    ILInstruction& add = scratch.Begin(59);
    add.CopyDestination(in, 0, 0);
    add.CopySource(in, 0, 0);
    add.SetSource(
        1, ILWithBit(TemporarySource(temporaries[0], kILIdentitySwizzle), kILSrcNegate, true));
    return out->Append(add);
}

namespace {
constexpr uint32_t kXY = 0x3, kZW = 0xC, kX = 0x1, kY = 0x2, kZ = 0x4, kW = 0x8;
constexpr uint32_t kYWWW = 0xFD, kZWWW = 0xFE, kXZZZ = 0xA8;
constexpr uint32_t kIsZero = 1, kNotZero = 2;
}  // namespace

CompilerStatus DoublePrecisionLowering::LowerSquareRoot(ILInstructionList* out,
                                                        const ILInstruction& in) {
    Emitter e(out, temporaries);
    const bool root = in.Opcode() == 68;
    auto pair = [](uint32_t high) { return Emitter::Source{0, high, 0, high}; };
    using E = Emitter;
    // Normalise x into m in [0.5, 2) and an even exponent E (inputs below
    // the smallest normal are scaled by 2^52 first), then estimate 1/sqrt(m)
    // in single precision.
    e.Emit(9, e.Dst(11), {E::kS0}, 0, &in);
    e.Emit(9, e.Dst(6), {e.T(11)});
    e.Emit(9, e.Dst(10), {{0, 0, 0, 0}});
    e.Emit(9, e.Dst(7), {pair(0x00100000)});
    e.Emit(9, e.Dst(3), {pair(0x43300000)});
    e.Emit(223, e.Dst(5, kXY), {e.T(7), e.T(11)}, E::Kind(1));
    e.Emit(227, 0, {e.T(5, kXXXX)}, E::Test(kNotZero));
    e.Emit(60, e.Dst(6, kXY), {e.T(11, kXYYY), e.T(3, kXYYY)});
    e.Emit(229, 0, {});
    e.Emit(227, 0, {e.T(5, kYYYY)}, E::Test(kNotZero));
    e.Emit(60, e.Dst(6, kZW), {e.T(11, kZWWW), e.T(3, kXYYY)});
    e.Emit(229, 0, {});
    e.Emit(7, e.Dst(10, kXY), {e.T(5, kXYYY), {0}, {0xFFFFFFCCu}}, E::Test(kIsZero));
    e.Emit(109, e.Dst(7), {{11}, {20}, e.T(6, kYWWW)});
    e.Emit(82, e.Dst(7), {e.T(7, kXYYY), {0xFFFFFC01u}});
    e.Emit(1, e.Dst(0), {{0xFFFFFFFFu, 0x000FFFFF, 0xFFFFFFFFu, 0x000FFFFF}});
    e.Emit(209, e.Dst(8), {e.T(0), e.T(6)});
    e.Emit(209, e.Dst(0, kXY), {e.T(7, kXYYY), {1}});
    e.Emit(82, e.Dst(1, kXY), {e.T(7, kXYYY), e.T(0, kXYYY)});
    e.Emit(82, e.Dst(0, kXY), {E::Neg(e.T(0, kXYYY)), {0x3FF}});
    e.Emit(107, e.Dst(0, kXY), {e.T(0, kXYYY), {20}});
    e.Emit(211, e.Dst(8, kY), {e.T(8, kYYYY), e.T(0, kXXXX)});
    e.Emit(211, e.Dst(8, kW), {e.T(8, kWWWW), e.T(0, kYYYY)});
    e.Emit(82, e.Dst(1, kXY), {e.T(1, kXYYY), e.T(10, kXYYY)});
    e.Emit(192, e.Dst(0, kXY), {e.T(8)});
    e.Emit(48, e.Dst(5, kXY), {e.T(0, kXYYY)});
    e.Emit(197, e.Dst(0), {e.T(5)});
    // Goldschmidt: h = y0/2, g = m*y0, r = 0.5 - h*g, p = 1.5*r + 1.
    e.Emit(60, e.Dst(5), {e.T(0), pair(kDoubleHalf)});
    e.Emit(60, e.Dst(2), {e.T(0), e.T(8)});
    e.Emit(61, e.Dst(0), {e.T(5), E::Neg(e.T(2)), pair(kDoubleHalf)});
    e.Emit(61, e.Dst(4), {e.T(0), pair(0x3FF80000), pair(kDoubleOne)});
    // Refine, then put E/2 back into (or take it out of) the exponent.
    if (root) {
        e.Emit(60, e.Dst(7), {e.T(0), e.T(2)});
        e.Emit(60, e.Dst(6), {e.T(0), e.T(5)});
        e.Emit(61, e.Dst(4), {e.T(4), e.T(7), e.T(2)});
        e.Emit(61, e.Dst(5), {e.T(4), e.T(6), e.T(5)});
        e.Emit(61, e.Dst(6), {E::Neg(e.T(4)), e.T(4), e.T(8)});
        e.Emit(61, e.Dst(4), {e.T(6), e.T(5), e.T(4)});
    } else {
        e.Emit(60, e.Dst(6), {e.T(0), e.T(5)});
        e.Emit(61, e.Dst(5), {e.T(4), e.T(6), e.T(5)});
        e.Emit(60, e.Dst(4), {e.T(5), pair(0x40000000)});
    }
    e.Emit(107, e.Dst(1, kXY), {e.T(1, kXYYY), {19}});
    e.Emit(88, e.Dst(1, kXY), {e.T(1, kXYYY)});
    e.Emit(209, e.Dst(1, kXY), {e.T(1, kXYYY), {0xFFF00000u}});
    const auto exponent = [&](uint32_t swizzle) {
        return root ? E::Neg(e.T(1, swizzle)) : e.T(1, swizzle);
    };
    e.Emit(82, e.Dst(4, kY), {e.T(4, kYYYY), exponent(kXXXX)});
    e.Emit(82, e.Dst(4, kW), {e.T(4, kWWWW), exponent(kYYYY)});
    // Special inputs, later blocks winning: negative (-0 gives Z, the rest a
    // negative quiet NaN), +0 (P), +infinity (Q) and NaN.
    const uint32_t z = root ? 0x80000000u : 0xFFF00000u;
    const uint32_t p = root ? 0u : 0x7FF00000u;
    const uint32_t q = root ? 0x7FF00000u : 0u;
    e.Emit(209, e.Dst(9, kXY), {e.T(11, kYWWW), {kSign}});
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t high = k == 0 ? kYYYY : kWWWW, low = k == 0 ? kXXXX : kZZZZ;
        e.Emit(227, 0, {e.T(9, k == 0 ? kXXXX : kYYYY)}, E::Test(kNotZero));
        e.Emit(209, e.Dst(4, k == 0 ? kX : kZ), {e.T(11, high), {0x7FFFFFFFu}});
        e.Emit(211, e.Dst(5, kX), {e.T(4, k == 0 ? kXXXX : kZZZZ), e.T(11, low)});
        e.Emit(7, e.Dst(4, k == 0 ? kY : kW), {e.T(5, kXXXX), {z}, {0xFFF80000u}},
               E::Test(kIsZero));
        e.Emit(229, 0, {});
    }
    e.Emit(211, e.Dst(9, kXY), {e.T(11, kXZZZ), e.T(11, kYWWW)});
    for (uint32_t k = 0; k < 2; ++k) {
        e.Emit(227, 0, {e.T(9, k == 0 ? kXXXX : kYYYY)}, E::Test(kIsZero));
        e.Emit(1, e.Dst(4, k == 0 ? kX : kZ), {{0}});
        e.Emit(1, e.Dst(4, k == 0 ? kY : kW), {{p}});
        e.Emit(229, 0, {});
    }
    e.Emit(209, e.Dst(9, kXY), {e.T(11, kYWWW), {0xFFF00000u}});
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t high = k == 0 ? kYYYY : kWWWW, low = k == 0 ? kXXXX : kZZZZ;
        const uint32_t lowMask = k == 0 ? kX : kZ, lowSwizzle = k == 0 ? kXXXX : kZZZZ;
        e.Emit(225, 0, {e.T(9, k == 0 ? kXXXX : kYYYY), {0x7FF00000u}}, E::Kind(2));
        e.Emit(209, e.Dst(4, lowMask), {e.T(11, high), {0x000FFFFFu}});
        e.Emit(211, e.Dst(5, lowMask), {e.T(4, lowSwizzle), e.T(11, low)});
        e.Emit(7, e.Dst(4, k == 0 ? kY : kW), {e.T(5, lowSwizzle), {q}, {0x7FF80000u}},
               E::Test(kIsZero));
        e.Emit(229, 0, {});
    }
    return e.Emit(9, in.GetDestination(0), {e.T(4)});
}

CompilerStatus DoublePrecisionLowering::Run() {
    DeclareScratchTemporaries();
    const uint32_t n = program->GetILInstructionCount();
    ILInstructionList* out = nullptr;
    CompilerStatus status = ILInstructionList::Create(&out);
    for (uint32_t i = 0; i < n && StatusSucceeded(status); ++i) {
        ILInstruction* in = nullptr;
        status = program->GetILInstruction(i, &in);
        if (!StatusSucceeded(status)) break;
        out->SetCurrentId(in->GetId());
        switch (in->Opcode()) {
            case 66:
                status = LowerClamp(out, *in);
                break;
            case 67:
                status = LowerFraction(out, *in);
                break;
            case 68:
                // Lowered unless the device says it has the square root.
                if (optimizer != nullptr && optimizer->GetBackendContext() != nullptr &&
                    !optimizer->GetBackendContext()->CapabilityBit(kLowerDoubleSquareRootByte,
                                                                   kLowerDoubleSquareRootBit)) {
                    status = out->Append(*in);
                    break;
                }
                status = LowerSquareRoot(out, *in);
                break;
            case 69:
                status = LowerSquareRoot(out, *in);
                break;
            case 70:
            case 71:
            case 72:
            case 73:
                status = LowerRounding(out, *in);
                break;
            case 76:
                status = LowerSign(out, *in);
                break;
            default:
                status = program->MoveILInstructionTo(i, out);
        }
    }
    return InstallMainList(program, out, status);
}

CompilerStatus InstallMainList(BackEndProgram* program, ILInstructionList* rebuilt,
                               CompilerStatus status) {
    if (!StatusSucceeded(status)) {
        ILInstructionList::Release(&rebuilt);
        return status;
    }
    ILRegisterFileSet* set = program->GetRegisterFileSet();
    ILInstructionList::Release(&set->mainList);
    set->mainList = rebuilt;
    return rebuilt->EnsureDecoded();
}
