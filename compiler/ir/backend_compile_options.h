// The compile options of the back-end context that the instruction encoders
// test, by byte and bit of the context's option record.
#pragma once

#include <cstdint>

#include "compiler/native/emitter_interfaces.h"

struct BackendCompileOption {
    uint8_t byte;
    uint8_t bit;
};

// Three-source instructions wider than 8 channels go out as 8-channel halves.
inline constexpr BackendCompileOption kOptionSplitThreeSource{36, 0};
// 16-channel flag compares go out as two 8-channel halves.
inline constexpr BackendCompileOption kOptionSplitCompare{34, 7};
// Compares into the null register carry thread control 2.
inline constexpr BackendCompileOption kOptionThreadSwitch{38, 2};
// Operands marked as special registers are read from the accumulator.
inline constexpr BackendCompileOption kOptionSpecialRegister{38, 3};
// 16-wide bit-field inserts run as two 8-channel passes.
inline constexpr BackendCompileOption kOptionSplitBitFieldInsert{38, 6};
// Message payloads use one register per component; untyped kind-24
// messages of channel groups 1 and 3 shift their pixel mask right by 8.
inline constexpr BackendCompileOption kOptionPayloadSplit{38, 7};
// Typed writes and typed atomics are sent once per channel.
inline constexpr BackendCompileOption kOptionSerializedTypedMessages{39, 0};

inline bool HasCompileOption(const NativeBackendContextView* context, BackendCompileOption option) {
    if (context == nullptr) return false;
    const uint8_t* flags = context->CompileOptionFlags();
    return flags != nullptr && ((flags[option.byte] >> option.bit) & 1u) != 0;
}
