// What the native code emitter needs of the back-end compile framework and the
// IR, reached through small interfaces so that the native layer builds and
// tests alone.
#pragma once

#include <cstdint>

// The compile-option and capability flags of a compilation.
class NativeBackendContextView {
  public:
    virtual ~NativeBackendContextView() = default;
    // The compile-option flag record (byte n, bit b).
    virtual const uint8_t* CompileOptionFlags() const = 0;
};

// The program object of the compiled program, as the emitter uses it.
class NativeProgramView {
  public:
    virtual ~NativeProgramView() = default;
    virtual uint32_t GetProgramType() const = 0;
    virtual uint32_t GetInstrumentationMode() const = 0;
    // The program's compile-option record; the jump walk writes byte 15.
    virtual uint8_t* GetCompileOptions() = 0;
    virtual uint32_t GetEntryCount() const = 0;
    // False when entry i is unset.
    virtual bool GetEntryValue(uint32_t i, uint32_t* value) const = 0;
    // Fragment programs: the stage-property count and the input register table.
    virtual uint32_t GetStagePropertyCount() const { return 0; }
    virtual uint32_t IsIndexedInput(uint32_t) const { return 0; }
    virtual uint32_t GetHighestInputIndex() const { return 0; }
};

// The row of resource-layout values of a program type.
struct ResourceLayoutRow {
    uint32_t baseA = 0;
    uint32_t baseB = 40;
    uint32_t baseC = 0;
    uint32_t baseD = 0;
    uint32_t baseE = 0;
    uint32_t baseG = 16;
    uint32_t valueF = 0;
    uint32_t valueH = 0;
    uint32_t valueI = 0;
    uint32_t bindingTableSize = 0;
    uint32_t fragmentOutputBase = 32;
    uint32_t fragmentOutputDefault = 32;
};

// Words of the thread-payload record the emitter copies at construction.
struct ThreadPayloadRecord {
    static constexpr uint32_t kWords = 51;
    int32_t words[kWords] = {};
};

// The payload words of a core family: 128 registers of 32 bytes, the pass
// context value and the jump range.
ThreadPayloadRecord DefaultThreadPayload(int32_t coreFamily);
