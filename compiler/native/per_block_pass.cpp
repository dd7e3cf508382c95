#include "compiler/native/per_block_pass.h"

#include <new>

#include "compiler/native/container_ops.h"
#include "compiler/native/native_code_emitter.h"
#include "compiler/native/payload_reuse_pass.h"

CompilerStatus PerBlockPass::Run() {
    const WordArrayWithList* list = emitter->currentBlockBoundaries;
    const uint32_t instructions = emitter->CodeSize() / 16;
    if (list == nullptr || instructions == 0) return kStatusOk;
    uint32_t first = 0;
    for (uint32_t i = 0; i < list->count; ++i) {
        const uint32_t last = list->data[i];
        if (last < first || last >= instructions) continue;
        const CompilerStatus status = RunOnBlock(first, last);
        if (!StatusSucceeded(status)) return status;
        first = last + 1;
    }
    return first < instructions ? RunOnBlock(first, instructions - 1) : kStatusOk;
}

CompilerStatus CreatePerBlockPass(NativeCodeEmitter* emitter, NativeInstructionReader* reader,
                                  PerBlockPass** out) {
    *out = new (std::nothrow) PayloadReuseMarkingPass(emitter, reader);
    if (*out == nullptr) return kStatusOutOfMemory;
    (*out)->referenceCount = 1;
    return kStatusOk;
}

CompilerStatus NativeCodeEmitter::RunPerBlockPass() {
    PerBlockPass* pass = nullptr;
    const CompilerStatus created =
        (perBlockPassFactory != nullptr ? perBlockPassFactory : CreatePerBlockPass)(this, reader,
                                                                                    &pass);
    if (pass == nullptr) return kStatusOutOfMemory;
    if (!StatusSucceeded(created)) {
        ReleaseReference(pass);
        return created;
    }
    const CompilerStatus status = pass->Run();
    ReleaseReference(pass);
    return status;
}
