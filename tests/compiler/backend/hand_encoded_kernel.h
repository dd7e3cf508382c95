// What the tests of hand-encoded kernel pieces share: a four-component
// emitter of a family and one-instruction stand-ins for compiled code.
#pragma once

#include <cstdint>
#include <cstring>

#include "compiler/ir/chunked_buffer.h"
#include "compiler/native/emitter_subclasses.h"
#include "compiler/native/native_instruction.h"
#include "compiler/native/native_instruction_writer.h"
#include "tests/compiler/native/native_program_builder.h"

namespace hand_encoded {

class StageView : public NativeProgramView {
  public:
    explicit StageView(uint32_t programType) : programType(programType) {}
    uint32_t GetProgramType() const override { return programType; }
    uint32_t GetInstrumentationMode() const override { return 0; }
    uint8_t* GetCompileOptions() override { return options; }
    uint32_t GetEntryCount() const override { return 0; }
    bool GetEntryValue(uint32_t, uint32_t*) const override { return false; }
    uint32_t programType;
    uint8_t options[64] = {};
};

// A four-component emitter; Take hands its reference to a new holder.
struct Vec4Emitter {
    Vec4Emitter(uint32_t family, uint32_t programType) : view(programType) {
        const int32_t f = static_cast<int32_t>(family);
        ok = CreateVec4NativeCodeEmitter(&options, DefaultThreadPayload(f), &view, &row, &vec4,
                                         PlatformOfFamily(f)) == kStatusOk;
    }
    ~Vec4Emitter() {
        NativeCodeEmitter* held = vec4;
        ReleaseNativeCodeEmitterRef(&held);
    }
    Vec4Emitter(const Vec4Emitter&) = delete;
    Vec4Emitter& operator=(const Vec4Emitter&) = delete;
    NativeCodeEmitter* Take() {
        NativeCodeEmitter* taken = vec4;
        vec4 = nullptr;
        return taken;
    }
    OptionFlags options;
    StageView view;
    EmitterLayoutRow row;
    Vec4NativeCodeEmitter* vec4 = nullptr;
    bool ok = false;
};

// A code buffer of one move of value into dword 0 of register reg, written
// by the emitter's region writer: the stand-in for a compiled pass or phase.
inline ChunkedBuffer* MarkerCode(NativeCodeEmitter* emitter, uint32_t reg, uint32_t value) {
    ChunkedBuffer* buffer = nullptr;
    if (CreateChunkedBuffer(nullptr, 0, &buffer) != kStatusOk) return nullptr;
    NativeInstructionWriter* w = emitter->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(0);
    w->SetMaskControl(1);
    w->SetDestinationRegister(kFileGeneral, reg, 0, kTypeUD);
    w->SetSourceImmediate(0, value, kTypeUD);
    std::memcpy(buffer->Reserve(16), w->instruction, 16);
    return buffer;
}

}  // namespace hand_encoded
