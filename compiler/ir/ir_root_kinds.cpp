#include "compiler/ir/ir_root_kinds.h"

#include "compiler/ir/ir_encoder.h"
#include "compiler/ir/register_layout.h"
#include "compiler/ir/text_builder.h"

Kind35Instruction::~Kind35Instruction() {
    if (registerLayout != nullptr) {
        if (IsInputRegisterMarker()) {
            if (registerLayout->GetPayloadInstruction() == this)
                registerLayout->SetPayloadInstruction(nullptr);
        } else if (registerLayout->GetPayloadCompanionInstruction() == this) {
            registerLayout->SetPayloadCompanionInstruction(nullptr);
        }
    }
}

CompilerStatus Kind35Instruction::SetupKind(uint8_t operandCount, uint8_t registerCount) {
    if (pullModelFlag != 0) return kStatusOk;
    sourceCount = operandCount;
    destinationCount = operandCount;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t i = 0; i < operandCount; ++i) {
        Source(i).registerCount = registerCount;
        Destination(i).registerCount = registerCount;
    }
    return status;
}

void Kind35Instruction::SetRegistersFromList(const uint32_t* registers, uint32_t count) {
    for (uint32_t i = 0; i < count && i < sourceCount && i < destinationCount; ++i) {
        Source(i).value = registers[i];
        Destination(i).value = registers[i];
    }
}

void Kind35Instruction::Dump(TextBuilder* text) {
    text->Append("INPUT_MARKER{ ");
    if (IsPullModelMarker()) {
        text->Append("pull_model");
    } else if (IsInputRegisterMarker()) {
        text->Append("input");
    } else {
        text->Append("constreg");
    }
    text->Append(" }");
}

CompilerStatus Kind33Instruction::Encode(IREmitter* emitter) {
    IRNativeWriter& writer = emitter->Writer();
    writer.ResetToNop();
    writer.SetOpcode(kNativeOpcodeNop);
    writer.SetExecutionSizeCode(3);
    return emitter->AppendInstruction(writer.Bytes());
}

CompilerStatus CreateKind35Instruction(IRArena* arena, uint8_t simdWidth, uint8_t registerCount,
                                       uint8_t operandCount, bool pullModel, bool input,
                                       CompilerPlatformRecord platform, Kind35Instruction** out) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (family < 9 || family > 12) return kStatusOutOfMemory;
    Kind35Instruction* marker =
        NewArenaInstruction<Kind35Instruction>(arena, simdWidth, pullModel, input);
    if (marker == nullptr) return kStatusOutOfMemory;
    const CompilerStatus status = marker->SetupKind(operandCount, registerCount);
    if (!StatusSucceeded(status)) {
        IRInstruction* held = marker;
        ReleaseInstructionReference(&held);
        return status;
    }
    *out = marker;
    return status;
}

CompilerStatus CreateKind33Instruction(IRArena* arena, Kind33Instruction** out,
                                       CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if ((family < 9 || family > 12) && family != kNextCoreFamily) return kStatusOutOfMemory;
    Kind33Instruction* instruction = NewArenaInstruction<Kind33Instruction>(arena);
    if (instruction == nullptr) return kStatusOutOfMemory;
    const CompilerStatus status = instruction->SetupOperands();
    if (!StatusSucceeded(status)) {
        IRInstruction* held = instruction;
        ReleaseInstructionReference(&held);
        return status;
    }
    *out = instruction;
    return status;
}
