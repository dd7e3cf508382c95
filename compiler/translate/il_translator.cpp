#include "compiler/translate/il_translator.h"

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/ir/ir_translator_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/native/label_move_instructions.h"
#include "compiler/translate/translator_option_bits.h"
#include "compiler/translate/translator_support.h"

ILTranslator::ILTranslator(BackendContext* context, uint32_t dispatchWidth, RegisterLayout* layout,
                           CompilerPlatformRecord platform)
    : registerLayout(layout),
      backendContext(context),
      platform(platform),
      dispatchWidth(dispatchWidth),
      options(TranslatorOptionsFromContext(context)) {}

bool ILTranslator::IsKnownCoreFamily() const {
    return ::IsKnownCoreFamily(platform.CoreFamily());
}

uint32_t ILTranslator::GetFamilyConstant(uint32_t index) const {
    static constexpr uint32_t kTable[2] = {16, 4};
    return IsKnownCoreFamily() && index < 2 ? kTable[index] : 1;
}

void ILTranslator::Release(ILTranslator** holder) {
    ILTranslator* translator = *holder;
    *holder = nullptr;
    if (translator != nullptr && --translator->referenceCount == 0) translator->DeleteThis();
}

// The root has no instruction walk of its own: a program-type translator
// provides it.
CompilerStatus ILTranslator::TranslateProgram(ILCodeUnit*, IRInstructionStream*) {
    return kStatusOk;
}

// ---- Labels and flow control ----

CompilerStatus ILTranslator::EmitLabel(uint32_t label, IRInstructionStream* stream) {
    Kind32Instruction* i = nullptr;
    const CompilerStatus status = CreateKind32Instruction(stream->arena, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetImmediate(i->Source(0), label);
    return AppendTo(stream, i);
}

namespace {

// Sources first..first+n-1 take the call registers; the rest repeat the
// last one. With no call registers every source names register 0 (checked).
void FillCallRegisters(IRInstruction* i, uint32_t first, const RegisterLayout* layout) {
    const TranslatorRegisterNames& n = layout->names;
    uint32_t last = layout->Checked(n.firstCallRegister);
    for (uint32_t s = first; s < i->sourceCount; ++s) {
        const uint32_t k = s - first;
        if (k < n.callRegisterCount) last = layout->Checked(n.firstCallRegister + k);
        i->Source(s).value = last;
        i->Source(s).registerCount = 1;
        i->Source(s).channel = kIdentitySwizzle;
    }
}

}  // namespace

CompilerStatus ILTranslator::TranslateFlowControl(const ILInstruction* instruction,
                                                  IRInstructionStream* stream) {
    const uint32_t opcode = instruction->Opcode();
    if (opcode != 240 && opcode != 242 && opcode != 243) return kStatusFailed;
    const uint32_t function = instruction->GetTrailerWord();
    if (opcode != 240 && IsMainFunction()) return kStatusOk;
    RegisterLayout* layout = registerLayout;
    BranchCallInstruction* call = nullptr;
    CompilerStatus status;
    if (opcode == 242) {
        uint32_t label = 0;
        status = GetSubroutineLabel(function, &label);
        if (!StatusSucceeded(status)) return status & ~1u;
        status = EmitLabel(label, stream);
        if (!StatusSucceeded(status)) return status;
        status = CreateKind4Instruction(stream->arena, 68, static_cast<uint8_t>(dispatchWidth),
                                        layout->names.operandSizeClass, function, &call, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        return AppendTo(stream, call);
    }
    if (opcode == 243) {
        status = CreateKind4Instruction(stream->arena, 69, static_cast<uint8_t>(dispatchWidth), 1,
                                        function, &call, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        FillCallRegisters(call, 1, layout);
        return AppendTo(stream, call);
    }
    uint32_t label = 0;
    status = GetSubroutineLabel(function, &label);
    if (!StatusSucceeded(status)) return status & ~1u;
    status = CreateKind4Instruction(stream->arena, 67, static_cast<uint8_t>(dispatchWidth), 1,
                                    function, &call, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    FillCallRegisters(call, 2, layout);
    SetImmediate(call->Source(0), label);
    return AppendTo(stream, call);
}

uint32_t ConversionModeOpcode(uint32_t ilOpcode) {
    switch (ilOpcode) {
        case 77:
        case 153:
        case 162:
            return 78;
        case 79:
        case 152:
        case 161:
            return 79;
        case 80:
        case 151:
        case 160:
            return 80;
        default:
            return 0;
    }
}

CompilerStatus ILTranslator::TranslateOpcodes77To80(const ILInstruction* instruction,
                                                    IRInstructionStream* stream) {
    const uint32_t opcode = ConversionModeOpcode(instruction->Opcode());
    if (opcode == 0) return kStatusFailed;
    IRInstruction* i = nullptr;
    const CompilerStatus status = CreateKind0Instruction(
        stream->arena, opcode, static_cast<uint8_t>(dispatchWidth),
        static_cast<uint8_t>(registerLayout->names.operandSizeClass), &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    return AppendTo(stream, i);
}

CompilerStatus ILTranslator::EmitOpcode81(const ILInstruction*, IRInstructionStream* stream) {
    IRInstruction* i = nullptr;
    const CompilerStatus status = CreateKind0Instruction(
        stream->arena, 81, static_cast<uint8_t>(dispatchWidth),
        static_cast<uint8_t>(registerLayout->names.operandSizeClass), &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    return AppendTo(stream, i);
}

// ---- Shader-input markers ----

namespace {

CompilerStatus EmitMarker(ILTranslator* t, RegisterLayout* layout, IRInstructionStream* stream,
                          const uint32_t* list, uint32_t count, bool input) {
    if (list == nullptr || count == 0) return kStatusOk;
    const uint32_t width = t->GetDispatchWidth();
    const uint8_t perOperand = input && width == 16 ? 2 : 1;
    Kind35Instruction* marker = nullptr;
    const CompilerStatus status =
        CreateKind35Instruction(stream->arena, static_cast<uint8_t>(width), perOperand,
                                static_cast<uint8_t>(count), false, input, t->Platform(), &marker);
    if (!StatusSucceeded(status)) return status & ~1u;
    marker->SetRegistersFromList(list, count);
    const CompilerStatus appended = AppendTo(stream, marker);
    if (!StatusSucceeded(appended)) return appended;
    marker->SetRegisterLayout(layout);
    if (input)
        layout->SetPayloadInstruction(marker);
    else
        layout->SetPayloadCompanionInstruction(marker);
    return appended;
}

}  // namespace

CompilerStatus ILTranslator::EmitConstantRegisterMarker(RegisterLayout* layout,
                                                        IRInstructionStream* stream) {
    return EmitMarker(this, layout, stream, layout->names.constantRegisterList,
                      layout->names.constantRegisterCount, false);
}

CompilerStatus ILTranslator::EmitInputRegisterMarker(RegisterLayout* layout,
                                                     IRInstructionStream* stream) {
    return EmitMarker(this, layout, stream, layout->names.inputRegisterList,
                      layout->names.inputRegisterCount, true);
}

// ---- Mode operations ----

IRInstruction* ILTranslator::MakeModeInstruction(IRInstructionStream* stream, uint32_t opcode,
                                                 uint32_t parameter, uint8_t width, uint32_t alt,
                                                 CompilerStatus* status) {
    Kind50Instruction* i = nullptr;
    *status = CreateKind50Instruction(stream->arena, opcode, parameter, width, 1,
                                      static_cast<uint8_t>(alt != 0), platform, 0, &i);
    if (!StatusSucceeded(*status)) {
        *status &= ~1u;
        return nullptr;
    }
    BackEndProgram* program = GetProgram();
    if (program != nullptr) i->SetInstrumentationRecord(program->GetModeRecord());
    return i;
}

namespace {

void SetRegister(IROperand& o, uint32_t reg) {
    o.value = reg;
    o.registerCount = 1;
    o.flags = 0;
    o.channel = kIdentitySwizzle;
}

void SetDestination(IROperand& o, uint32_t reg) {
    SetRegister(o, reg);
    o.channel = kFullWriteMask;
}

uint32_t ModeTarget(const RegisterLayout* layout, uint32_t alt) {
    const TranslatorRegisterNames& n = layout->names;
    return layout->Checked(alt != 0 ? n.alternateModeTargetRegister : n.modeTargetRegister);
}

void StampMissingId(IRInstructionStream* stream) {
    if (stream->currentILInstructionId == -1)
        stream->currentILInstructionId = kModePrologueInstructionId;
}

}  // namespace

// The mode prologue instruction: mode registers A, B and C and the mode
// target as destinations.
CompilerStatus ILTranslator::AppendModePrologue(IRInstructionStream* stream, IRInstruction* i,
                                                uint32_t alt) {
    i->flags |= kInstructionAllChannels;
    i->channelGroup = 0;
    for (uint32_t d = 0; d < 3; ++d)
        SetDestination(i->Destination(d), registerLayout->names.modeRegisters[d]);
    SetDestination(i->ExtraDestination(0), ModeTarget(registerLayout, alt));
    return AppendTo(stream, i);
}

CompilerStatus ILTranslator::EmitModePrologueOp90(IRInstructionStream* stream, uint32_t alt,
                                                  uint32_t) {
    BackEndProgram* program = GetProgram();
    if (stream == nullptr || program == nullptr) return kStatusOk;
    StampMissingId(stream);
    CompilerStatus status;
    IRInstruction* i =
        MakeModeInstruction(stream, 90, static_cast<uint32_t>(ClientMode()), 8, alt, &status);
    if (i == nullptr) return status;
    return AppendModePrologue(stream, i, alt);
}

CompilerStatus ILTranslator::EmitModePrologueOp92(IRInstructionStream* stream, uint32_t alt,
                                                  uint32_t, bool alternate) {
    if (stream == nullptr) return kStatusOk;
    StampMissingId(stream);
    CompilerStatus status;
    IRInstruction* i = MakeModeInstruction(stream, alternate ? 94 : 92,
                                           static_cast<uint32_t>(ClientMode()), 8, alt, &status);
    if (i == nullptr) return status;
    if (GetProgram() == nullptr) {
        // Nothing to describe without a program: the instruction is dropped.
        ReleaseInstructionReference(&i);
        return kStatusOk;
    }
    return AppendModePrologue(stream, i, alt);
}

// The mode epilogue instruction: mode registers A, B and C with the dispatch
// width between B and C, into the mode target.
CompilerStatus ILTranslator::EmitModeEpilogueOp(IRInstructionStream* stream, uint32_t opcode,
                                                uint32_t alt) {
    CompilerStatus status;
    IRInstruction* i =
        MakeModeInstruction(stream, opcode, static_cast<uint32_t>(ClientMode()), 8, alt, &status);
    if (i == nullptr) return status;
    const TranslatorRegisterNames& n = registerLayout->names;
    i->flags |= kInstructionAllChannels;
    i->channelGroup = 0;
    SetRegister(i->Source(0), n.modeRegisters[0]);
    SetRegister(i->Source(1), n.modeRegisters[1]);
    SetImmediate(i->Source(2), dispatchWidth);
    SetRegister(i->Source(3), n.modeRegisters[2]);
    SetDestination(i->ExtraDestination(0), ModeTarget(registerLayout, alt));
    return AppendTo(stream, i);
}

CompilerStatus ILTranslator::EmitModeEpilogueOp91(IRInstructionStream* stream, uint32_t alt) {
    return EmitModeEpilogueOp(stream, 91, alt);
}

CompilerStatus ILTranslator::EmitModeEpilogueOp93(IRInstructionStream* stream, uint32_t alt,
                                                  bool alternate) {
    return EmitModeEpilogueOp(stream, alternate ? 95 : 93, alt);
}

CompilerStatus ILTranslator::EmitModePrologueOp102(IRInstructionStream* stream, uint32_t alt) {
    if (ClientMode() != 3) return kStatusOk;
    CompilerStatus status;
    IRInstruction* i = MakeModeInstruction(stream, 102, 3, 8, alt, &status);
    if (i == nullptr) return status;
    const TranslatorRegisterNames& n = registerLayout->names;
    SetRegister(i->Source(0), registerLayout->Checked(n.headerRegister));
    for (uint32_t d = 0; d < 3; ++d) SetDestination(i->Destination(d), n.modeRegisters[d]);
    SetDestination(i->ExtraDestination(0), ModeTarget(registerLayout, alt));
    return AppendTo(stream, i);
}

CompilerStatus ILTranslator::EmitModeEpilogueOp103(IRInstructionStream* stream, uint32_t alt) {
    if (ClientMode() != 3) return kStatusOk;
    CompilerStatus status;
    IRInstruction* i =
        MakeModeInstruction(stream, 103, 3, static_cast<uint8_t>(dispatchWidth), alt, &status);
    if (i == nullptr) return status;
    const TranslatorRegisterNames& n = registerLayout->names;
    for (uint32_t s = 0; s < 3; ++s) SetRegister(i->Source(s), n.modeRegisters[s]);
    SetDestination(i->ExtraDestination(0), ModeTarget(registerLayout, alt));
    return AppendTo(stream, i);
}

CompilerStatus ILTranslator::EmitModeEntryOps(IRInstructionStream* stream) {
    BackEndProgram* program = GetProgram();
    if (ClientMode() != 3 || program == nullptr) return kStatusOk;
    const ModeRecord* record = program->GetModeRecord();
    const TranslatorRegisterNames& n = registerLayout->names;
    for (uint32_t e = 0; e < kMarkerSlots; ++e) {
        uint32_t opcode;
        switch (record->markerKinds[e]) {
            case 16:
                opcode = 99;
                break;
            case 32:
                opcode = 100;
                break;
            case 64:
                opcode = 101;
                break;
            default:
                continue;
        }
        Kind50Instruction* i = nullptr;
        const CompilerStatus status =
            CreateKind50Instruction(stream->arena, opcode, 3, 8, 1, 0, platform, 0, &i);
        if (!StatusSucceeded(status)) return status & ~1u;
        i->SetEntryIndex(e);
        i->SetInstrumentationRecord(record);
        SetRegister(i->Source(0), registerLayout->Checked(n.headerRegister));
        for (uint32_t s = 0; s < 3; ++s) SetRegister(i->Source(s + 1), n.modeRegisters[s]);
        const CompilerStatus appended = AppendTo(stream, i);
        if (!StatusSucceeded(appended)) return appended;
    }
    return kStatusOk;
}

// Each mode's operations run in order; the first failure is returned (a
// failed mode prologue must stop the translation rather than leave the
// program half set up).
CompilerStatus ILTranslator::EmitModePrologue(BackEndProgram* program, const void*, uint32_t a,
                                              uint32_t b, IRInstructionStream* stream) {
    const int32_t mode = program != nullptr ? program->GetCompileMode() : 0;
    CompilerStatus status = kStatusOk;
    switch (mode) {
        case 1:
            status = EmitModePrologueOp90(stream, a, b);
            break;
        case 2:
        case 4:
            status = EmitModePrologueOp92(stream, a, b, mode == 4);
            if (StatusSucceeded(status)) status = EmitModeEntryOps(stream);
            break;
        case 3:
        case 5:
            status = EmitModePrologueOp92(stream, a, b, mode == 5);
            break;
        case 8:
            status = EmitModePrologueOp102(stream, a);
            break;
        default:
            break;
    }
    return StatusSucceeded(status) ? kStatusOk : status;
}

CompilerStatus ILTranslator::EmitModeEpilogue(BackEndProgram* program, const void*, uint32_t a,
                                              IRInstructionStream* stream) {
    const int32_t mode = program != nullptr ? program->GetCompileMode() : 0;
    CompilerStatus status = kStatusOk;
    switch (mode) {
        case 1:
            status = EmitModeEpilogueOp91(stream, a);
            break;
        case 2:
        case 3:
            status = EmitModeEpilogueOp93(stream, a, false);
            break;
        case 4:
        case 5:
            status = EmitModeEpilogueOp93(stream, a, true);
            break;
        case 8:
            status = EmitModeEpilogueOp103(stream, a);
            break;
        default:
            break;
    }
    return StatusSucceeded(status) ? kStatusOk : status;
}

CompilerStatus ILTranslator::TranslateModeOpcodes451To453(uint8_t firstFlag, uint8_t secondFlag,
                                                          const ILInstruction* instruction,
                                                          uint32_t index,
                                                          IRInstructionStream* stream) {
    BackEndProgram* program = GetProgram();
    const int32_t mode = program != nullptr ? program->GetCompileMode() : 0;
    if (mode != 2 && mode != 4) return kStatusOk;
    uint32_t opcode;
    switch (instruction->Opcode()) {
        case 451:
            opcode = 96;
            break;
        case 452:
            opcode = 97;
            break;
        case 453:
            opcode = 98;
            break;
        default:
            opcode = 1039;
            break;
    }
    Kind50Instruction* i = nullptr;
    const CompilerStatus status =
        CreateKind50Instruction(stream->arena, opcode, static_cast<uint32_t>(ClientMode()), 8, 1,
                                firstFlag, platform, secondFlag, &i);
    if (!StatusSucceeded(status)) return status & ~1u;
    i->SetEntryIndex(index);
    i->SetInstrumentationRecord(program->GetModeRecord());
    i->flags |= kInstructionAllChannels;
    i->channelGroup = 0;
    for (uint32_t s = 0; s < 3; ++s)
        SetRegister(i->Source(s), registerLayout->names.modeRegisters[s]);
    return AppendTo(stream, i);
}
