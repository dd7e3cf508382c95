// The per-block pass over finished code: it walks the kernel block by block
// between the recorded block boundaries. The emitter runs the payload reuse
// marking unless another pass is installed through the factory hook.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

class NativeCodeEmitter;
class NativeInstructionReader;

class PerBlockPass : public CompilerObject {
  public:
    PerBlockPass(NativeCodeEmitter* emitter, NativeInstructionReader* reader)
        : emitter(emitter), reader(reader) {}
    // Walks the blocks; calls RunOnBlock for [first, last] instruction indices.
    virtual CompilerStatus Run();
    virtual CompilerStatus RunOnBlock(uint32_t, uint32_t) { return kStatusOk; }

    int64_t referenceCount = 0;
    NativeCodeEmitter* emitter;
    NativeInstructionReader* reader;
};

// 1 with the pass, 4 (and null) when it cannot be allocated.
using PerBlockPassFactory = CompilerStatus (*)(NativeCodeEmitter* emitter,
                                               NativeInstructionReader* reader, PerBlockPass** out);
// The payload reuse marking pass.
CompilerStatus CreatePerBlockPass(NativeCodeEmitter* emitter, NativeInstructionReader* reader,
                                  PerBlockPass** out);
