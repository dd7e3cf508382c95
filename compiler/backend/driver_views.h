// What the compile drivers hand the native code emitter: the back-end
// context's capability bytes as its compile-option flags, and the program.
#pragma once

#include <cstdint>

#include "compiler/backend/compile_driver.h"
#include "compiler/backend/native_program_view.h"
#include "compiler/native/emitter_interfaces.h"

class DriverContextView : public NativeBackendContextView {
  public:
    explicit DriverContextView(const BackendContext* context)
        : flags(DriverCapabilityBytes(context)) {}
    const uint8_t* CompileOptionFlags() const override { return flags != nullptr ? flags : kNone; }

  private:
    static constexpr uint8_t kNone[256] = {};
    const uint8_t* flags;
};

using DriverProgramView = BackEndProgramNativeView;

// The emitter's layout row built from the program type's resource row.
EmitterLayoutRow DriverEmitterRow(const BackEndProgram* program, uint32_t programType);

// The limits record as the emitter's payload record (its 51 words).
inline ThreadPayloadRecord DriverThreadPayload(const uint32_t* limits) {
    ThreadPayloadRecord record;
    for (uint32_t i = 0; i < ThreadPayloadRecord::kWords; ++i)
        record.words[i] = static_cast<int32_t>(limits[i]);
    return record;
}
