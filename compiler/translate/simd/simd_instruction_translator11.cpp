// The family-11 SIMD instruction translator: the IR opcodes of IL 384-435
// and their dispatch to the shared double-precision handlers.
#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/il_translator.h"
#include "compiler/translate/simd/simd_handler_support.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd/simd_try.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

namespace {

struct OpcodeEntry {
    uint32_t il, ir;
};

// IL 384-401; IL 402 + i takes IR 669 + i up to IL 435.
const OpcodeEntry kFamily11Opcodes[] = {
    {384, 656}, {385, 654}, {386, 660}, {387, 655}, {388, 652}, {389, 653},
    {390, 657}, {391, 658}, {392, 659}, {393, 661}, {394, 662}, {395, 663},
    {396, 651}, {397, 664}, {398, 665}, {399, 666}, {400, 667}, {401, 668},
};
constexpr uint32_t kFirstRunIL = 402, kFirstRunIR = 669, kLastRunIL = 435;

enum class Family11Handler {
    Inherited,
    PreciseDivide,
    PreciseSquareRoot,
    DoubleSquareRoot,
    TargetBranch,
    TargetLabel,
    SampleInfo,
    SamplePosition,
    HalfFloat,
    BracketedHalfFloat,
    Arithmetic,
    Compare,
    Unary,
    MultiplyAdd,
    ToDouble,
    FromDouble
};

Family11Handler HandlerOf(uint32_t op) {
    if (op == 57) return Family11Handler::PreciseDivide;
    if (op == 58) return Family11Handler::PreciseSquareRoot;
    if (op == 68) return Family11Handler::DoubleSquareRoot;
    if (op == 230 || op == 231) return Family11Handler::TargetBranch;
    if (op == 232) return Family11Handler::TargetLabel;
    if (op == 282 || op == 283) return Family11Handler::SampleInfo;
    if (op == 284) return Family11Handler::SamplePosition;
    if (op == 78) return Family11Handler::HalfFloat;
    if (op == 77 || op == 79 || op == 80) return Family11Handler::BracketedHalfFloat;
    if (op < 384 || op > kLastRunIL) return Family11Handler::Inherited;
    if (op == 385 || op == 387) return Family11Handler::Compare;
    if (op == 389) return Family11Handler::MultiplyAdd;
    if (op == 388 || op == 396 || op == 426 || op == 427 || op >= 432)
        return Family11Handler::Unary;
    if (op <= 401) return Family11Handler::Arithmetic;
    if (op <= 413 || op == 428 || op == 429) return Family11Handler::ToDouble;
    return Family11Handler::FromDouble;  // 414-425, 430, 431
}

}  // namespace

CompilerStatus SimdInstructionTranslator11::Initialize() {
    const CompilerStatus status = SimdInstructionTranslator10::Initialize();
    for (const OpcodeEntry& e : kFamily11Opcodes) opcodeTable[e.il] = static_cast<int32_t>(e.ir);
    for (uint32_t il = kFirstRunIL; il <= kLastRunIL; ++il)
        opcodeTable[il] = static_cast<int32_t>(kFirstRunIR + (il - kFirstRunIL));
    return status;
}

CompilerStatus SimdInstructionTranslator11::TranslateInstruction(uint32_t index,
                                                                 ILInstructionList* list,
                                                                 IRInstructionStream* stream) {
    ILInstruction* il = nullptr;
    if (list == nullptr || !list->At(index, &il) || il == nullptr) return 0;
    switch (HandlerOf(il->Opcode())) {
        case Family11Handler::PreciseDivide:
            if (HasOption(TranslatorOption::kPreciseDivSqrtOff)) return kStatusFailed;
            return TranslatePreciseDivide(il, stream, 711);
        case Family11Handler::PreciseSquareRoot:
            if (HasOption(TranslatorOption::kPreciseDivSqrtOff)) return kStatusFailed;
            return TranslatePreciseSquareRoot(il, stream);
        case Family11Handler::DoubleSquareRoot:
            return TranslateDoubleSquareRoot(il, stream);
        case Family11Handler::TargetBranch:
            return TranslateTargetBranch(il, stream);
        case Family11Handler::TargetLabel:
            return TranslateTargetLabel(il, stream);
        case Family11Handler::SampleInfo:
            return TranslateSampleInfo(il, stream);
        case Family11Handler::SamplePosition:
            return TranslateSamplePosition(il, stream);
        case Family11Handler::HalfFloat:
            SIMD_TRY(TranslateUnaryOp(il, stream));
            return MaskHalfFloatResult(il, stream);
        case Family11Handler::BracketedHalfFloat:
            SIMD_TRY(EmitConversionPrefix(il, stream));
            SIMD_TRY(TranslateUnaryOp(il, stream));
            SIMD_TRY(MaskHalfFloatResult(il, stream));
            return EmitConversionSuffix(il, stream);
        case Family11Handler::Arithmetic:
            return TranslateOpcodes59To65(il, stream);
        case Family11Handler::Compare:
            return TranslateOpcode223(il, stream);
        case Family11Handler::Unary:
            return TranslateOpcode9(il, stream);
        case Family11Handler::MultiplyAdd:
            return TranslateOpcode10(il, stream);
        case Family11Handler::ToDouble:
            return TranslateOpcodes197To201(il, stream);
        case Family11Handler::FromDouble:
            return TranslateOpcodes192To196(il, stream);
        case Family11Handler::Inherited:
            break;
    }
    return SimdInstructionTranslator10::TranslateInstruction(index, list, stream);
}

CompilerStatus SimdInstructionTranslator11::TranslateOpcodes360To361(const ILInstruction*,
                                                                     IRInstructionStream* s) {
    BackEndProgram* program = owner != nullptr ? owner->GetProgram() : nullptr;
    const ILResourceTable* images = program != nullptr ? program->GetImageTable() : nullptr;
    if (images == nullptr || images->GetCount() == 0) return kStatusOk;
    if (s == nullptr || registerLayout == nullptr) return kStatusFailed;
    Kind6Instruction* i = nullptr;
    const CompilerStatus status = CreateKind6Instruction(
        s->arena, 75, 8, registerLayout->names.registersPerComponent, 0, &i, Platform());
    if (!StatusSucceeded(status)) return status & ~1u;
    i->channelGroup = 0;
    if (i->sourceCount != 0)
        SetRegisterOperand(i->Source(0), LayoutChecked(registerLayout->names.headerRegister),
                           kIdentitySwizzle,
                           i->Source(0).registerCount != 0 ? i->Source(0).registerCount : 1);
    return AppendTo(s, i);
}

CompilerStatus SimdInstructionTranslator11::MaskHalfFloatResult(const ILInstruction* il,
                                                                IRInstructionStream* s) {
    static const uint8_t kNoControl = 0;
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (il->DestinationCount() == 0) c.Fail();
    SimdValue v;
    v.InitVec4(&c);
    // The old contents are read in: they are the conversion's result.
    if (c.Ok()) BindDestinationValue(0, &v, nullptr, true, &kNoControl);
    SimdOperand into = simd_handler::Masked(
                    &v, static_cast<uint8_t>(ILOperandWriteMask(il->GetDestination(0)))),
                from = simd_handler::Read(&v), low = simd_handler::ImmediateBits(0xFFFF);
    if (c.Ok()) EmitSimdBinaryOp(this, 334, &into, nullptr, &from, &low);
    PlaceMissingComponents(&v, &kNoControl);
    v.ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator11::TranslateOpcodes322To323(const ILInstruction* il,
                                                                     IRInstructionStream* s) {
    if (HasOption(TranslatorOption::kAlternateOpcodes322To323))
        return TranslateCounterMessage(il, s);
    return SimdInstructionTranslator9::TranslateOpcodes322To323(il, s);
}

void SimdInstructionTranslator11::EmitProgramEntryOp(BackEndProgram* program) {
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    if (set == nullptr) return;
    SimdEmitContext* c = GetCurrentEmitContext();
    for (uint32_t k = 1; k <= 2 && c != nullptr && c->Ok(); ++k) {
        // Bit 0 travels in the immediate but alone asks for nothing.
        const uint32_t mask = ProgramModeMask(12, set->modeWords, k, 4);
        if ((mask & 6) == 0) continue;
        SimdOperand source;
        source.InitImmediate(mask);
        EmitSimdSourceOnlyOp(this, k == 1 ? 83 : 84, source);
    }
}

// ---- Targets ----

CompilerStatus SimdInstructionTranslator11::TranslateTargetBranch(const ILInstruction* il,
                                                                  IRInstructionStream* s) {
    static const uint8_t kNoControl = 0;
    const uint32_t target = il->GetTrailerWord();
    const bool unconditional = TestComputeBit(target) != 0;
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    const uint32_t condition = ILTokenConditionSelector(il->Token());
    SimdValue x, flag, joined;
    x.InitScalar(&c);
    flag.InitScalarSingle(&c);
    joined.InitScalarSingle(&c);
    // The flag the branch tests: at 32 channels both halves joined first.
    auto branch = [&]() {
        SimdOperand tested = simd_handler::Read(&flag);
        if (c.Ok() && GetTotalChannelCount() == 32) {
            SimdOperand to = simd_handler::Masked(&joined, 0x1);
            EmitSimdOpcode48(this, &to, &tested);
            tested = simd_handler::Read(&joined);
        }
        if (c.Ok()) EmitSimdTargetBranch(this, &tested, target);
    };
    SimdCompareRecord compare;
    compare.modifier = simd_handler::ModifierRecord(il).control();
    SimdOperand flagTo = simd_handler::Masked(&flag, 0x1);
    if (condition == 3) {
        c.Fail();
    } else if (condition == 0 && unconditional) {
        if (c.Ok()) EmitSimdFlaggedTargetBranch(this, target);
    } else if (condition == 0) {
        // A flag that holds in every enabled channel: the header compared
        // equal with itself.
        SimdValue header;
        header.InitScalarShaped(&c, 1, 1);
        if (c.Ok())
            BindValueRegister(&header, 0, LayoutChecked(registerLayout->names.headerRegister));
        compare.condition = 2;
        SimdOperand left = simd_handler::Read(&header), right = simd_handler::Read(&header);
        if (c.Ok()) EmitSimdCompare(this, 325, &flagTo, &compare, &left, &right);
        branch();
        header.ReleaseSlot();
    } else {
        BindSourceComponent(0, 0, &x, true, &kNoControl);
        compare.condition = condition == 1 ? 2 : 5;
        SimdOperand left = simd_handler::SourceOf(&x, il->GetSource(0)),
                    zero = simd_handler::ImmediateBits(0);
        if (c.Ok()) EmitSimdCompare(this, 324, &flagTo, &compare, &left, &zero);
        branch();
    }
    joined.ReleaseSlot();
    flag.ReleaseSlot();
    x.ReleaseSlot();
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator11::TranslateTargetLabel(const ILInstruction* il,
                                                                 IRInstructionStream* s) {
    SimdEmitContext c;
    c.Begin(registerLayout, this, s, il);
    if (c.Ok()) EmitSimdTargetLabel(this, il->GetTrailerWord());
    c.End();
    return c.status;
}
