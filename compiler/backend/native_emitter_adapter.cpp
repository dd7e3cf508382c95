#include "compiler/backend/native_emitter_adapter.h"

#include <cstring>

#include "compiler/ir/ir_instruction.h"
#include "compiler/native/native_code_emitter.h"

namespace {

// The IR instruction as the output sections read it.
class InstructionView : public NativeIrInstructionView {
  public:
    explicit InstructionView(const IRInstruction& instruction) : instruction(instruction) {}
    uint32_t GetKindId() const override { return instruction.kindId; }
    uint32_t GetStreamNumber() const override {
        return static_cast<uint32_t>(instruction.streamNumber);
    }
    const IRInstruction& instruction;
};

}  // namespace

uint8_t* NativeWriterAdapter::Bytes() { return writer->instruction; }
void NativeWriterAdapter::ResetToNop() { writer->ResetToNop(); }
void NativeWriterAdapter::OnOpcodeSet(uint32_t opcode) { writer->OnOpcodeSet(opcode); }
void NativeWriterAdapter::SetChannelQuarter(uint32_t quarter) { writer->SetChannelQuarter(quarter); }
void NativeWriterAdapter::SetDestinationRegister(uint32_t file, uint32_t reg, uint32_t element,
                                                 uint32_t type) {
    writer->SetDestinationRegister(file, reg, element, type);
}
void NativeWriterAdapter::SetDestinationWriteMask(uint32_t mask) {
    writer->instruction[6] = static_cast<uint8_t>((writer->instruction[6] & 0xF0) | (mask & 0xF));
}
void NativeWriterAdapter::SetSourceRegister(uint32_t source, uint32_t file, uint32_t reg,
                                            uint32_t element, uint32_t type) {
    writer->SetSourceRegister(source, file, reg, element, type);
}

NativeEmitterAdapter::NativeEmitterAdapter(NativeCodeEmitter* emitter)
    : emitter(emitter), writer(emitter->RegionWriter()) {}

CompilerStatus NativeEmitterAdapter::AppendInstruction(const uint8_t* bytes) {
    uint8_t copy[kNativeInstructionBytes];
    memcpy(copy, bytes, sizeof(copy));
    return emitter->AppendInstruction(copy);
}

uint32_t NativeEmitterAdapter::HardwareRegister(uint32_t r) { return emitter->HardwareRegister(r); }
uint32_t NativeEmitterAdapter::ElementOffset(uint32_t r) { return emitter->ElementOffset(r); }
CompilerStatus NativeEmitterAdapter::RecordBlockEnd() { return emitter->MarkBlockBoundary(); }

void NativeEmitterAdapter::ResetCodeBuffer() {
    if (emitter->currentBlockBoundaries != nullptr) emitter->currentBlockBoundaries->Free();
    emitter->lastBoundary = 0;
}

uint32_t NativeEmitterAdapter::NewLabel() { return emitter->NewLabel(); }
CompilerStatus NativeEmitterAdapter::PlaceLabel(uint32_t label) {
    return emitter->PlaceLabel(label);
}
CompilerStatus NativeEmitterAdapter::EmitJumpToLabel(uint32_t label) {
    return emitter->EmitJumpToLabel(label);
}
CompilerStatus NativeEmitterAdapter::EmitEndOfMain() {
    return emitter->InsertCallBeforeLastInstruction();
}
bool NativeEmitterAdapter::HasOutputSections() { return emitter->GetOutputSections() != nullptr; }
void NativeEmitterAdapter::BeforeInstructionEncode() {
    emitter->GetOutputSections()->MarkInstructionStart();
}
void NativeEmitterAdapter::AfterInstructionEncode(const IRInstruction& instruction) {
    emitter->GetOutputSections()->RecordInstructionValues(InstructionView(instruction));
}
