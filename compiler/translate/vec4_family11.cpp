// Core families 11 and 12 of the Vec4 translator: the sample-position query
// over 2 to 16 samples, and the double division, reciprocal and square root
// as one macro instruction each on the family-11 class; family 12 keeps the
// family-9 division and reciprocal and takes the square-root macro.
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

namespace {

constexpr uint32_t kILSquareRoot = 68;
constexpr uint32_t kIRDivide = 219;
constexpr uint32_t kIRDoubleMove = 214;
constexpr uint32_t kIRDivideMacro = 248;
constexpr uint32_t kIRSquareRootMacro = 249;
// High words of the doubles 0.0, 0.5 and 1.0 (their low words are 0).
constexpr uint32_t kDoubleZero = 0;
constexpr uint32_t kDoubleHalf = 0x3FE00000;
constexpr uint32_t kDoubleOne = 0x3FF00000;
// The sample-count code of a multisampled surface in the query's reply.
constexpr uint32_t kMultisampledCode = 3;

struct SampleTable {
    uint32_t count;
    const float (*positions)[2];
};
constexpr SampleTable kSampleTables[] = {
    {2, v4::kTwoSamples}, {4, v4::kFourSamples}, {8, v4::kEightSamples}, {16, v4::kSixteenSamples}};

}  // namespace

CompilerStatus Vec4InstructionTranslator11::TranslateInstruction(uint32_t index,
                                                                 ILInstructionList* list,
                                                                 IRInstructionStream* stream) {
    ILInstruction* il = nullptr;
    if (list != nullptr && list->At(index, &il) && il != nullptr && v4::Opcode(il) == kILSquareRoot)
        return TranslateOpcode68(il, stream);
    return Vec4InstructionTranslator10::TranslateInstruction(index, list, stream);
}

CompilerStatus Vec4InstructionTranslator11::TranslateOpcode284(const ILInstruction* il,
                                                               IRInstructionStream* st) {
    uint32_t rows[8];
    ResultRows(1, rows);
    V4_TRY(QuerySampleCount(il, st));
    // The sample count (x of the reply) picks its table inside the block of
    // multisampled surfaces; a sample index outside the table leaves 0.
    V4_TRY(EmitCompare158AndIf(2, 0xFF, rows[0], kMultisampledCode, st));
    for (const SampleTable& table : kSampleTables) {
        V4_TRY(EmitCompare158AndIf(2, 0x00, rows[0], table.count, st));
        for (uint32_t i = 0; i < table.count; ++i)
            V4_TRY(EmitSamplePosition(il, st, i, table.positions[i]));
        V4_TRY(EmitEndIf(st));
    }
    V4_TRY(EmitEndIf(st));
    return StoreDestination(0, il, 0, st, 0xF);
}

CompilerStatus Vec4InstructionTranslator11::EmitFourSourceOp(IRInstructionStream* s,
                                                             uint32_t opcode, uint32_t parameter,
                                                             uint8_t mode, ILOperand dst,
                                                             const ILOperand sources[4]) {
    IRInstruction* i = nullptr;
    const CompilerStatus status =
        CreateKind8DoubleMathInstruction(s->arena, opcode, Width(), 1, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    auto* macro = static_cast<Kind8DoubleMathInstruction11*>(i);
    macro->precisionWord = parameter;
    macro->mode = mode;
    if (i->extraDestinationCount != 0) v4::Dst(i->ExtraDestination(0), Flag(0));
    v4::Dst(i->Destination(0), ILOperandIndex(dst), 0xF, v4::Saturate(dst));
    for (uint32_t k = 0; k < 4 && k < i->sourceCount; ++k)
        v4::Src(i->Source(k), ILOperandIndex(sources[k]), kIdentitySwizzle, v4::Negate(sources[k]),
                v4::Absolute(sources[k]));
    return AppendTo(s, i);
}

CompilerStatus Vec4InstructionTranslator11::CopyModifiedSource(IRInstructionStream* s, ILOperand w,
                                                               uint32_t reg, uint32_t copy,
                                                               uint8_t mask, bool withNegate,
                                                               uint32_t* used) {
    *used = reg;
    const bool negate = withNegate && v4::Negate(w);
    if (!negate && !v4::Absolute(w) && v4::Swizzle(w) == kIdentitySwizzle) return kStatusOk;
    V4_TRY(EmitDoubleOp(s, kIRDoubleMove, v4::RegisterOut(copy, mask),
                        v4::RegisterWord(reg, v4::Swizzle(w), negate, v4::Absolute(w)),
                        kILDefaultSource, kILDefaultSource));
    *used = copy;
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator11::TranslateOpcodes62To63(const ILInstruction* il,
                                                                   IRInstructionStream* s,
                                                                   uint32_t opcode) {
    if (HasOption(TranslatorOption::kGenericMathLowering))
        return Vec4InstructionTranslator9::TranslateOpcodes62To63(il, s, opcode);
    const bool divide = opcode == kIRDivide;
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    const bool partial = mask != 0xF;
    // Division: q / r from sources 0 and 1; reciprocal: 1 / r of source 0.
    V4_TRY(LoadSourceOperand(0, il, 0, mask, s));
    if (divide) V4_TRY(LoadSourceOperand(0, il, 1, mask, s));
    if (partial) V4_TRY(LoadDestinationValue(0, il, 0, s));
    const ILOperand r = il->GetSource(divide ? 1 : 0);
    // The magnitudes are divided; the sign is applied to the result.
    bool negate = v4::Negate(r);
    uint32_t q = 0;
    if (divide) {
        const ILOperand qWord = il->GetSource(0);
        V4_TRY(CopyModifiedSource(s, qWord, Stg(0), Stg(2), mask, false, &q));
        negate = negate != v4::Negate(qWord);
    }
    uint32_t rReg = 0;
    V4_TRY(CopyModifiedSource(s, r, divide ? Stg(1) : Stg(0), divide ? Stg(3) : Stg(2), mask, false,
                              &rReg));
    V4_TRY(EmitFloatPairConstant(s, v4::RegisterOut(Stg(4), 0xF), 0, kDoubleZero));
    V4_TRY(EmitFloatPairConstant(s, v4::RegisterOut(Stg(5), 0xF), 0, kDoubleOne));
    const uint32_t target = partial ? Res(1) : Res(0);
    const ILOperand sources[4] = {v4::RegisterWord(divide ? q : Stg(5)), v4::RegisterWord(rReg),
                                  v4::RegisterWord(Stg(4)), v4::RegisterWord(Stg(5))};
    V4_TRY(EmitFourSourceOp(s, kIRDivideMacro, 0, divide ? 0 : 1, v4::RegisterOut(target, 0xF),
                            sources));
    if (negate || v4::Saturate(dst) || partial)
        V4_TRY(EmitDoubleOp(s, kIRDoubleMove, v4::RegisterOut(Res(0), mask, v4::Saturate(dst)),
                            v4::RegisterWord(target, kIdentitySwizzle, negate), kILDefaultSource,
                            kILDefaultSource));
    return StoreDestination(0, il, 0, s, 0xF);
}

CompilerStatus Vec4InstructionTranslator11::TranslateOpcode68(const ILInstruction* il,
                                                              IRInstructionStream* s) {
    const ILOperand dst = il->GetDestination(0);
    const uint8_t mask = v4::WriteMask(dst);
    const bool partial = mask != 0xF;
    V4_TRY(LoadSourceOperand(0, il, 0, mask, s));
    if (partial) V4_TRY(LoadDestinationValue(0, il, 0, s));
    uint32_t a = 0;
    V4_TRY(CopyModifiedSource(s, il->GetSource(0), Stg(0), Stg(1), mask, true, &a));
    V4_TRY(EmitFloatPairConstant(s, v4::RegisterOut(Stg(2), 0xF), 0, kDoubleZero));
    V4_TRY(EmitFloatPairConstant(s, v4::RegisterOut(Stg(3), 0xF), 0, kDoubleOne));
    V4_TRY(EmitFloatPairConstant(s, v4::RegisterOut(Stg(4), 0xF), 0, kDoubleHalf));
    const uint32_t target = partial ? Res(1) : Res(0);
    const ILOperand sources[4] = {v4::RegisterWord(a), v4::RegisterWord(Stg(2)),
                                  v4::RegisterWord(Stg(3)), v4::RegisterWord(Stg(4))};
    V4_TRY(EmitFourSourceOp(s, kIRSquareRootMacro, 0, 2, v4::RegisterOut(target, 0xF), sources));
    if (v4::Saturate(dst) || partial)
        V4_TRY(EmitDoubleOp(s, kIRDoubleMove, v4::RegisterOut(Res(0), mask, v4::Saturate(dst)),
                            v4::RegisterWord(target), kILDefaultSource, kILDefaultSource));
    return StoreDestination(0, il, 0, s, 0xF);
}

CompilerStatus Vec4InstructionTranslator12::TranslateOpcodes62To63(const ILInstruction* il,
                                                                   IRInstructionStream* s,
                                                                   uint32_t opcode) {
    return Vec4InstructionTranslator9::TranslateOpcodes62To63(il, s, opcode);
}
