// Family-9 Vec4 double-precision division and reciprocal: a single-precision
// estimate refined by Newton-Raphson steps on the significands, the exponent
// rebuilt with overflow and underflow handling, correct rounding of results
// that become denormal, the IEEE special cases and the sign.
#include "compiler/il/il_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

namespace {

ILOperand Word(uint32_t reg, uint8_t swizzle = kIdentitySwizzle, bool negate = false,
               bool absolute = false) {
    return v4::RegisterWord(reg, swizzle, negate, absolute);
}
ILOperand Out(uint32_t reg, uint32_t mask) {
    return v4::RegisterOut(reg, mask);
}

}  // namespace

CompilerStatus Vec4InstructionTranslator9::TranslateOpcodes62To63(const ILInstruction* il,
                                                                  IRInstructionStream* s,
                                                                  uint32_t op) {
    if (op != 219 && op != 220) return kStatusFailed;
    // The sequence needs twenty staging registers of its own and a result
    // register: a layout without them cannot carry it.
    if (StagingColumns() < 20) return kStatusFailed;
    const TranslatorRegisterNames::Vec4& names = Names().vec4;
    for (uint32_t k = 0; k < 20; ++k)
        if (Checked(names.staging[k]) != names.staging[k]) return kStatusFailed;
    if (Checked(names.results[0]) != names.results[0]) return kStatusFailed;
    const bool divide = op == 219;
    const ILOperand dst = il->GetDestination(0);
    const uint32_t m = v4::WriteMask(dst);
    const uint32_t mx = m & 0x5, my = m & 0xA;
    const uint32_t lanes = ((m & 0x3) != 0 ? 1u : 0u) | ((m & 0xC) != 0 ? 2u : 0u);
    uint32_t S[20];
    for (uint32_t k = 0; k < 20; ++k) S[k] = Stg(k);
    const uint32_t q0 = Addr(0), q1 = Addr(1);
    const ILOperand a = il->GetSource(0);
    const ILOperand b = divide ? il->GetSource(1) : il->GetSource(0);
    const uint32_t ra = S[0], rb = divide ? S[1] : S[0];
    const uint32_t r = divide ? S[10] : S[7];

    for (uint32_t k = 0; k < 20; ++k) EmitKind31Op1034(s, S[k]);
    V4_TRY(LoadSourceOperand(0, il, 0, static_cast<uint8_t>(m), s));
    if (divide) V4_TRY(LoadSourceOperand(0, il, 1, static_cast<uint8_t>(m), s));
    if (m != 0xF) V4_TRY(LoadDestinationValue(0, il, 0, s));
    EmitKind31Op1034(s, q0);
    EmitKind31Op1034(s, q1);
    V4_TRY(EmitFloatPairConstant(s, Out(S[15], m), 0, 0));
    V4_TRY(EmitFloatPairConstant(s, Out(S[16], m), 0, 0x3FF00000));
    V4_TRY(EmitFloatPairConstant(s, Out(S[17], m), 0, 0x7FF00000));
    if (divide)
        V4_TRY(EmitDoubleExponentSplit(s, Out(S[2], m), Out(S[18], m),
                                       Word(ra, v4::Swizzle(a), v4::Negate(a), v4::Absolute(a))));
    V4_TRY(EmitDoubleExponentSplit(s, Out(S[3], m), Out(S[19], m),
                                   Word(rb, v4::Swizzle(b), v4::Negate(b), v4::Absolute(b))));

    // A single-precision estimate of 1 / b's significand, as a double.
    const uint8_t laneSwizzle = (m & 0x3) != 0 ? kIdentitySwizzle : 0x4E;
    if (divide) {
        V4_TRY(EmitRegisterOp(s, 159, Out(q0, m & mx), Word(S[3]), kILDefaultSource, 0xE0000000));
        V4_TRY(EmitRegisterOp(s, 131, Out(q0, m & my), Word(S[3]), kILDefaultSource, 0));
        V4_TRY(EmitDoubleOp(s, 225, Out(q0, lanes), Word(q0, laneSwizzle), kILDefaultSource,
                            kILDefaultSource));
    } else {
        V4_TRY(EmitDoubleOp(s, 225, Out(q0, lanes), Word(S[3], laneSwizzle), kILDefaultSource,
                            kILDefaultSource));
    }
    V4_TRY(EmitRegisterOp(s, 138, Out(q1, lanes), Word(q0), kILDefaultSource, 0));
    V4_TRY(EmitDoubleOp(s, 228, Out(S[4], m), Word(q1), kILDefaultSource, kILDefaultSource));

    // Newton-Raphson on the significands.
    auto fma = [&](uint32_t d, ILOperand x, ILOperand y, ILOperand z) {
        return EmitDoubleOp(s, 218, Out(d, m), x, y, z);
    };
    const ILOperand minusB = Word(S[3], kIdentitySwizzle, true);
    if (divide)
        V4_TRY(EmitDoubleOp(s, 217, Out(S[8], m), Word(S[2]), Word(S[4]), kILDefaultSource));
    V4_TRY(fma(S[13], minusB, Word(S[4]), Word(S[16])));
    if (divide) V4_TRY(fma(S[11], minusB, Word(S[8]), Word(S[2])));
    V4_TRY(fma(S[5], Word(S[13]), Word(S[4]), Word(S[4])));
    V4_TRY(fma(S[14], minusB, Word(S[5]), Word(S[16])));
    V4_TRY(fma(S[6], Word(S[13]), Word(S[5]), Word(S[4])));
    if (divide) V4_TRY(fma(S[9], Word(S[11]), Word(S[5]), Word(S[8])));
    V4_TRY(fma(S[7], Word(S[14]), Word(S[6]), Word(S[5])));
    if (divide) {
        V4_TRY(fma(S[12], minusB, Word(S[9]), Word(S[2])));
        V4_TRY(fma(S[10], Word(S[12]), Word(S[7]), Word(S[9])));
    }

    // The result exponent in the high words.
    if (divide)
        V4_TRY(EmitRegisterOp(s, 168, Out(S[13], my), Word(S[18]),
                              Word(S[19], kIdentitySwizzle, true), 0));
    else
        V4_TRY(EmitRegisterOp(s, 168, Out(S[13], my), Word(S[19], kIdentitySwizzle, true),
                              kILDefaultSource, 0x3FF));
    V4_TRY(EmitRegisterOp(s, 163, Out(q1, my), Word(r), kILDefaultSource, 20));
    V4_TRY(EmitRegisterOp(s, 168, Out(q1, my), Word(S[13]), Word(q1), 0));
    V4_TRY(EmitImmediateMove(s, Out(S[14], m & mx), 0));

    // Overflow to infinity, underflow towards the denormals, or the normal
    // scale of 1.0.
    V4_TRY(EmitCompare157AndIf(3, kIdentitySwizzle, q1, 0x7FF, s));
    V4_TRY(EmitImmediateMove(s, Out(S[14], my), 0x7FF00000));
    V4_TRY(EmitElse(s));
    V4_TRY(EmitCompare157AndIf(6, kIdentitySwizzle, q1, 0, s));
    V4_TRY(EmitImmediateMove(s, Out(S[14], my), 0x00100000));
    V4_TRY(EmitRegisterOp(s, 168, Out(S[13], my), Word(S[13]), kILDefaultSource, 0x3FE));
    V4_TRY(EmitRegisterOp(s, 162, Out(S[13], my), Word(S[13]), kILDefaultSource, 20));
    V4_TRY(EmitRegisterOp(s, 168, Out(r, my), Word(S[13]), Word(r), 0));
    if (divide) V4_TRY(EmitRegisterOp(s, 168, Out(S[9], my), Word(S[13]), Word(S[9]), 0));
    V4_TRY(EmitRegisterOp(s, 188, Out(r, my), Word(S[15]), Word(r), 0));
    V4_TRY(EmitElse(s));
    V4_TRY(EmitRegisterOp(s, 162, Out(S[13], my), Word(S[13]), kILDefaultSource, 20));
    V4_TRY(EmitRegisterOp(s, 168, Out(r, my), Word(S[13]), Word(r), 0));
    V4_TRY(EmitImmediateMove(s, Out(S[14], my), 0x3FF00000));
    V4_TRY(EmitEndIf(s));
    V4_TRY(EmitEndIf(s));

    const ILOperand product = Out(r, m);
    if (divide) {
        // A result that becomes denormal and loses exactly one half is
        // rounded by the sign of the residual.
        V4_TRY(EmitRegisterOp(s, 168, Out(q1, lanes), Word(q1, 0xFD), kILDefaultSource, 63));
        V4_TRY(EmitCompare157AndIf(6, kIdentitySwizzle, q1, 63, s));
        V4_TRY(EmitCompare157AndIf(3, kIdentitySwizzle, q1, 32, s));
        V4_TRY(EmitRegisterOp(s, 168, Out(q1, lanes), Word(q1), kILDefaultSource, 0xFFFFFFE0));
        V4_TRY(EmitRegisterOp(s, 162, Out(q0, lanes), Word(r, 0xA8), Word(q1), 0));
        V4_TRY(EmitElse(s));
        V4_TRY(EmitRegisterOp(s, 162, Out(q0, lanes), Word(r, 0xFD), Word(q1), 0));
        V4_TRY(EmitRegisterOp(s, 168, Out(q1, lanes), Word(q1, kIdentitySwizzle, true),
                              kILDefaultSource, 32));
        V4_TRY(EmitRegisterOp(s, 163, Out(q1, lanes), Word(r, 0xA8), Word(q1), 0));
        V4_TRY(EmitRegisterOp(s, 160, Out(q0, lanes), Word(q0), Word(q1), 0));
        V4_TRY(EmitEndIf(s));
        V4_TRY(EmitCompare158AndIf(2, kIdentitySwizzle, q0, 0x80000000, s));
        V4_TRY(EmitCompare223(s, 5, Word(S[12]), Word(S[15])));
        V4_TRY(EmitIf(kIdentitySwizzle, 0, s));
        auto roundedProduct = [&](uint32_t mode) -> CompilerStatus {
            V4_TRY(EmitKind0Op(mode, s));
            return EmitDoubleOp(s, 217, product, Word(S[14]), Word(r), kILDefaultSource);
        };
        V4_TRY(EmitCompare223(s, 2, Word(S[9]), Word(r)));
        V4_TRY(EmitIf(kIdentitySwizzle, 0, s));
        V4_TRY(EmitCompare223(s, 1, Word(S[12]), Word(S[15])));
        V4_TRY(EmitIf(kIdentitySwizzle, 0, s));
        V4_TRY(roundedProduct(79));
        V4_TRY(EmitElse(s));
        V4_TRY(roundedProduct(78));
        V4_TRY(EmitEndIf(s));
        V4_TRY(EmitElse(s));
        V4_TRY(EmitCompare223(s, 1, Word(S[12]), Word(S[15])));
        V4_TRY(EmitIf(kIdentitySwizzle, 0, s));
        V4_TRY(roundedProduct(78));
        V4_TRY(EmitElse(s));
        V4_TRY(roundedProduct(79));
        V4_TRY(EmitEndIf(s));
        V4_TRY(EmitEndIf(s));
        V4_TRY(
            EmitDoubleOp(s, 214, Out(S[14], m), Word(S[16]), kILDefaultSource, kILDefaultSource));
        V4_TRY(EmitKind0Op(81, s));
        V4_TRY(EmitEndIf(s));
        V4_TRY(EmitEndIf(s));
        V4_TRY(EmitEndIf(s));
    }

    // The special cases: division by zero, zero over zero, infinities and
    // NaNs.
    const ILOperand absA = Word(ra, v4::Swizzle(a), false, true);
    const ILOperand absB = Word(rb, v4::Swizzle(b), false, true);
    auto select = [&](uint32_t condition, ILOperand x, ILOperand y, uint32_t d, ILOperand whenSet,
                      ILOperand otherwise) -> CompilerStatus {
        V4_TRY(EmitCompare223(s, condition, x, y));
        return EmitDoubleOp(s, 224, Out(d, m), whenSet, otherwise, kILDefaultSource);
    };
    V4_TRY(select(2, absB, Word(S[15]), r, Word(S[17]), Word(r)));
    if (divide) {
        V4_TRY(select(2, absA, Word(S[15]), S[14], Word(S[15]), Word(S[14])));
        V4_TRY(select(1, Word(S[17]), absA, r, Word(r), absA));
    }
    V4_TRY(select(1, Word(S[17]), absB, S[14], Word(S[14]), absB));
    V4_TRY(select(2, Word(S[17]), absB, S[14], Word(S[15]), Word(S[14])));

    // The sign, from the operands: the significands are positive.
    const bool nA = divide && v4::Negate(a), aA = divide && v4::Absolute(a);
    const bool nB = v4::Negate(b), aB = v4::Absolute(b);
    bool readAbsolute = false, readNegate = false;
    auto signFrom = [&](ILOperand source0, ILOperand source1, bool twoSources) -> CompilerStatus {
        if (twoSources) {
            V4_TRY(EmitRegisterOp(s, 164, Out(q1, my), source0, source1, 0));
            V4_TRY(EmitRegisterOp(s, 159, Out(q1, my), Word(q1), kILDefaultSource, 0x80000000));
        } else {
            V4_TRY(EmitRegisterOp(s, 159, Out(q1, my), source0, kILDefaultSource, 0x80000000));
        }
        return EmitRegisterOp(s, 160, Out(r, my), Word(r), Word(q1), 0);
    };
    if (divide) {
        const ILOperand wordA = Word(ra, v4::Swizzle(a));
        const ILOperand wordB = Word(rb, v4::Swizzle(b));
        if (aA && aB) {
            readAbsolute = !(nA && nB);
            readNegate = nA ? !nB : nB;
        } else if (aA || aB) {
            V4_TRY(signFrom(aA ? wordB : wordA, kILDefaultSource, false));
            readNegate = nA != nB;
        } else {
            V4_TRY(signFrom(wordB, wordA, true));
            readNegate = nA != nB;
        }
    } else if (aB) {
        readAbsolute = nB;
        readNegate = nB;
    } else {
        V4_TRY(signFrom(Word(rb, v4::Swizzle(b)), kILDefaultSource, false));
        readNegate = nB;
    }
    V4_TRY(EmitDoubleOp(s, 217, ILWithBit(Out(Res(0), m), kILDstSaturate, v4::Saturate(dst)),
                        Word(r, kIdentitySwizzle, readNegate, readAbsolute), Word(S[14]),
                        kILDefaultSource));
    return StoreDestination(0, il, 0, s, 0xF);
}
