// Native kernels on the EU interpreter: the platform record the reader and
// the compactor take for a core family, a walk over a kernel's instructions
// and a run of a kernel, compacted instructions expanded.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "compiler/native/instruction_compactor.h"
#include "compiler/native/native_instruction_reader.h"
#include "os/platform_types.h"
#include "sim/eu/eu_interpreter.h"

namespace eu_run {

inline PlatformRecord ReaderPlatform(uint32_t family) {
    PlatformRecord platform{};
    platform.words[0] = 13;
    platform.words[2] = platform.words[3] = family;
    return platform;
}

// Calls visit with a reader on each instruction of the code, compacted ones
// expanded, and the instruction's byte offset in the code.
template <typename Visit>
void ForEachInstructionAt(uint32_t family, std::vector<uint8_t> code, Visit visit) {
    const PlatformRecord platform = ReaderPlatform(family);
    NativeInstructionReader* r = nullptr;
    CreateInstructionReader(&r, platform);
    code.resize(code.size() + 16);
    for (uint32_t at = 0; at + 16 < code.size();) {
        uint8_t full[16];
        const bool compacted = IsCompactedInstruction(code.data() + at);
        if (compacted)
            ExpandCompactedInstruction(code.data() + at, full, platform);
        else
            memcpy(full, code.data() + at, 16);
        r->instruction = full;
        r->DecodeOpcode();
        visit(r, at);
        at += compacted ? 8 : 16;
    }
    ReleaseInstructionReaderRef(&r);
}

// Calls visit with a reader on each instruction of the code, compacted ones
// expanded.
template <typename Visit>
void ForEachInstruction(uint32_t family, std::vector<uint8_t> code, Visit visit) {
    ForEachInstructionAt(family, std::move(code),
                         [&visit](NativeInstructionReader* r, uint32_t) { visit(r); });
}

// Lets the EU interpreter expand the family's compacted instructions.
inline void ExpandCompacted(uint32_t family, EuInterpreter* eu) {
    ExpandCompactedInstructions(static_cast<int32_t>(family), eu);
}

// Runs a kernel on the EU interpreter, compacted instructions expanded.
inline bool RunKernel(uint32_t family, const std::vector<uint8_t>& code, EuInterpreter* eu,
                      uint32_t dispatchMask = 0xff) {
    ExpandCompacted(family, eu);
    return eu->Run(code.data(), static_cast<uint32_t>(code.size()), dispatchMask);
}

// Runs threads of a kernel interleaved at their sends over the first
// thread's memory (RunInterleaved), compacted instructions expanded.
inline bool RunKernelsInterleaved(uint32_t family, const std::vector<uint8_t>& code,
                                  const std::vector<EuInterpreter*>& threads,
                                  const std::vector<uint32_t>& dispatchMasks) {
    for (EuInterpreter* eu : threads) ExpandCompacted(family, eu);
    return RunInterleaved(threads, code.data(), static_cast<uint32_t>(code.size()), dispatchMasks);
}

}  // namespace eu_run
