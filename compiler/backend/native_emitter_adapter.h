// The native code emitter as the IR instructions' encoders and the IR
// program's emission see it: the emitter's region writer behind the IR's
// writer interface, appends, register translation, block ends, labels, the
// main function's end and the output sections.
#pragma once

#include "compiler/ir/ir_encoder.h"
#include "compiler/native/kernel_output_sections.h"

class NativeCodeEmitter;
class NativeInstructionWriter;

class NativeWriterAdapter : public IRNativeWriter {
  public:
    explicit NativeWriterAdapter(NativeInstructionWriter* writer) : writer(writer) {}
    uint8_t* Bytes() override;
    void ResetToNop() override;
    void OnOpcodeSet(uint32_t opcode) override;
    void SetChannelQuarter(uint32_t quarter) override;
    void SetDestinationRegister(uint32_t file, uint32_t reg, uint32_t element,
                                uint32_t type) override;
    void SetDestinationWriteMask(uint32_t mask) override;
    void SetSourceRegister(uint32_t source, uint32_t file, uint32_t reg, uint32_t element,
                           uint32_t type) override;

    NativeInstructionWriter* writer;
};

class NativeEmitterAdapter : public IREmitter {
  public:
    explicit NativeEmitterAdapter(NativeCodeEmitter* emitter);

    IRNativeWriter& Writer() override { return writer; }
    CompilerStatus AppendInstruction(const uint8_t* bytes) override;
    uint32_t HardwareRegister(uint32_t irRegister) override;
    uint32_t ElementOffset(uint32_t irRegister) override;
    CompilerStatus RecordBlockEnd() override;
    void ResetCodeBuffer() override;
    uint32_t NewLabel() override;
    CompilerStatus PlaceLabel(uint32_t label) override;
    CompilerStatus EmitJumpToLabel(uint32_t label) override;
    CompilerStatus EmitEndOfMain() override;
    bool HasOutputSections() override;
    void BeforeInstructionEncode() override;
    void AfterInstructionEncode(const IRInstruction& instruction) override;

    NativeCodeEmitter* emitter;
    NativeWriterAdapter writer;
};
