// The native code listing of pelo7-glsl --native (apart from the back-end
// shader's headers: the emitter's and the optimiser's do not meet in one
// file).
#include <cstdio>
#include <cstring>

#include "compiler/native/instruction_compactor.h"
#include "compiler/native/native_instruction.h"
#include "compiler/native/native_instruction_reader.h"
#include "os/platform_types.h"
#include "sim/glsl/glsl_native.h"

std::string FormatNativeCode(uint32_t family, const std::vector<uint8_t>& code) {
    const PlatformRecord platform = FamilyPlatform(family);
    NativeInstructionReader* reader = nullptr;
    CreateInstructionReader(&reader, platform);
    std::string text;
    char line[160];
    for (size_t at = 0; at + 8 <= code.size();) {
        const bool compacted = IsCompactedInstruction(code.data() + at);
        const size_t size = compacted ? 8 : 16;
        if (at + size > code.size()) break;
        uint8_t full[16] = {};
        if (compacted)
            ExpandCompactedInstruction(code.data() + at, full, platform);
        else
            std::memcpy(full, code.data() + at, 16);
        uint32_t words[4] = {};
        std::memcpy(words, code.data() + at, size);
        int n = compacted ? std::snprintf(line, sizeof(line), "%06zx: %08x %08x compacted         ",
                                          at, words[0], words[1])
                          : std::snprintf(line, sizeof(line), "%06zx: %08x %08x %08x %08x", at,
                                          words[0], words[1], words[2], words[3]);
        text.append(line, static_cast<size_t>(n));
        if (reader != nullptr) {
            reader->instruction = full;
            const uint32_t opcode = reader->DecodeOpcode();
            n = std::snprintf(line, sizeof(line), "  op 0x%02x", opcode);
            text.append(line, static_cast<size_t>(n));
            if (IsThreeSourceOpcode(opcode)) {
                n = std::snprintf(
                    line, sizeof(line), " r%u.%u <- r%u.%u, r%u.%u, r%u.%u",
                    reader->GetThreeSourceDestinationRegister(),
                    reader->GetThreeSourceDestinationSubregister(),
                    reader->GetThreeSourceRegister(0), reader->GetThreeSourceSubregister(0),
                    reader->GetThreeSourceRegister(1), reader->GetThreeSourceSubregister(1),
                    reader->GetThreeSourceRegister(2), reader->GetThreeSourceSubregister(2));
                text.append(line, static_cast<size_t>(n));
            } else {
                if (reader->GetDestinationRegisterFile() == kFileGeneral) {
                    n = std::snprintf(line, sizeof(line), " r%u", reader->GetDestinationRegister());
                    text.append(line, static_cast<size_t>(n));
                }
                for (uint32_t s = 0; s < 2; ++s)
                    if (reader->GetSourceRegisterFile(s) == kFileGeneral) {
                        n = std::snprintf(line, sizeof(line), "%s r%u.%u", s == 0 ? " <-" : ",",
                                          reader->GetSourceRegister(s),
                                          reader->GetSourceSubregister(s));
                        text.append(line, static_cast<size_t>(n));
                    }
            }
        }
        text += '\n';
        at += size;
    }
    if (reader != nullptr) ReleaseInstructionReaderRef(&reader);
    return text;
}

PlatformRecord FamilyPlatform(uint32_t family) {
    PlatformRecord platform{};
    platform.words[0] = family == 9 || family == 10 ? 13 : 16;
    platform.words[2] = platform.words[3] = family;
    return platform;
}

// The native code of a stage's IL container, kernel by kernel; false when
// the back end compiled none.
bool AppendNativeCode(const ShaderContainer* container, uint32_t family, bool vertexFragmentOnly,
                      std::string* text) {
    char line[96];
    if (container == nullptr) {
        std::snprintf(line, sizeof(line), "native code (family %u): no IL\n", family);
        *text += line;
        return false;
    }
    const GlslNativeOutput native = CompileNativeStage(*container, family, vertexFragmentOnly);
    if (!native.compiled) {
        std::snprintf(line, sizeof(line), "native code (family %u): ", family);
        *text += line + native.error + "\n";
        return false;
    }
    for (const GlslNativeKernel& kernel : native.kernels) {
        if (kernel.channels != 0)
            std::snprintf(line, sizeof(line), "native code (family %u, SIMD%u): %zu bytes\n",
                          family, kernel.channels, kernel.code.size());
        else
            std::snprintf(line, sizeof(line), "native code (family %u): %zu bytes\n", family,
                          kernel.code.size());
        *text += line;
        *text += FormatNativeCode(family, kernel.code);
    }
    return true;
}
