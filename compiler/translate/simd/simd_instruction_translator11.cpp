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
