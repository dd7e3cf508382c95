// Platform records and writer/reader holders shared by the native-layer tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "compiler/native/emitter_interfaces.h"
#include "compiler/native/native_instruction_reader.h"
#include "compiler/native/native_instruction_writer.h"

inline PlatformRecord PlatformOfFamily(int32_t family, uint32_t variant = 13) {
    PlatformRecord platform{};
    platform.words[0] = variant;
    platform.words[2] = platform.words[3] = static_cast<uint32_t>(family);
    return platform;
}

class OptionFlags : public NativeBackendContextView {
  public:
    const uint8_t* CompileOptionFlags() const override { return flags; }
    uint8_t flags[64] = {};
};

// A program with no entries and zeroed compile options.
class PlainProgramView : public NativeProgramView {
  public:
    uint32_t GetProgramType() const override { return 2; }
    uint32_t GetInstrumentationMode() const override { return 0; }
    uint8_t* GetCompileOptions() override { return options; }
    uint32_t GetEntryCount() const override { return 0; }
    bool GetEntryValue(uint32_t, uint32_t*) const override { return false; }
    uint8_t options[64] = {};
};

// One region writer, one vector writer and one reader of a family.
struct NativeKit {
    explicit NativeKit(int32_t family) : platform(PlatformOfFamily(family)) {
        CreateInstructionWriter(&region, platform);
        CreateVectorInstructionWriter(&vector, platform);
        CreateInstructionReader(&reader, platform);
    }
    ~NativeKit() {
        ReleaseInstructionWriterRef(&region);
        ReleaseVectorInstructionWriterRef(&vector);
        ReleaseInstructionReaderRef(&reader);
    }
    NativeKit(const NativeKit&) = delete;
    NativeKit& operator=(const NativeKit&) = delete;

    NativeInstructionReader* Read(const uint8_t* bytes) {
        reader->instruction = bytes;
        reader->DecodeOpcode();
        return reader;
    }

    PlatformRecord platform;
    NativeInstructionWriter* region = nullptr;
    NativeVectorInstructionWriter* vector = nullptr;
    NativeInstructionReader* reader = nullptr;
};

inline std::string HexBytes(const uint8_t* bytes, size_t n = 16) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}
