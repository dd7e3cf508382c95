// What the native code emitter needs of the back-end compile framework and the
// IR, reached through small interfaces so that the native layer builds and
// tests alone.
#pragma once

#include <cstdint>

#include "compiler/ilopt/resource_layout_row.h"

class IRInstruction;

// The compile-option and capability flags of a compilation.
class NativeBackendContextView {
  public:
    virtual ~NativeBackendContextView() = default;
    // The compile-option flag record (byte n, bit b).
    virtual const uint8_t* CompileOptionFlags() const = 0;
    // Capabilities the message encoders act on; the device layer sets them
    // for the devices that need them.
    // Unused derivative registers of sampler payloads are written with 0.
    virtual bool ZeroUnusedDerivativeRegisters() const { return false; }
    // Sampler responses carry every channel, whatever the channel mask.
    virtual bool FullSamplerResponse() const { return false; }
    // The flag registers are read before a render-target write ends the thread.
    virtual bool FlagReadsBeforeEndOfThread() const { return false; }
    // Accumulator writes of 16-channel instructions go as two 8-channel ones.
    virtual bool SplitAccumulatorWrites() const { return false; }
    // Flag compares switch threads (thread control 2).
    virtual bool SwitchThreadOnMaskCompare() const { return false; }
    // Constant loads go through the sampler cache instead of the constant
    // cache: with the first option the scattered, single-block and vector
    // reads, with the second also the block reads with a header; the family
    // classes send all of them there under AlternateReadTarget. No device
    // sets them: the sampler cache takes none of the block, dual-block and
    // scattered reads these loads send.
    virtual bool FirstSamplerCacheOption() const { return false; }
    virtual bool SecondSamplerCacheOption() const { return false; }
    virtual bool AlternateReadTarget() const { return false; }
    // Float-to-half conversions go through the raw-copy frame of the later
    // devices (low half converted in place, high half cleared).
    virtual bool HalfConversionWorkaround() const { return false; }
    // A multiplier with a negate or absolute modifier is first moved into
    // the second destination and read from there without modifiers.
    virtual bool MultiplySourcePreMove() const { return false; }
    // Whether an instruction lies in a block that a pass marked.
    virtual bool IsInMarkedBlock(const IRInstruction&) const { return false; }
};

// One declared subroutine interface.
struct NativeSubroutineInterface {
    uint8_t arraySize = 0;  // consecutive indices the interface occupies
    uint16_t callSiteCount = 0;
    uint32_t functionTableCount = 0;
    const uint32_t* functionTableIds = nullptr;
    // callSiteCount x functionTableCount subroutine ids: row j lists the
    // subroutine that call site j reaches through each function table.
    const uint32_t* targets = nullptr;
};

// The subroutine declarations of a program with selectable subroutines.
class NativeSubroutineTables {
  public:
    virtual ~NativeSubroutineTables() = default;
    // The lowest and highest declared interface index; false when none.
    virtual bool InterfaceRange(uint32_t* lowest, uint32_t* highest) const = 0;
    virtual bool IsInterfaceDeclared(uint32_t index) const = 0;
    // False when the declared entry cannot be read.
    virtual bool Interface(uint32_t index, NativeSubroutineInterface* out) const = 0;
    // A function table: its subroutine ids and its output words (four per
    // entry, word v for kernel variant v); false when it is not declared.
    virtual bool FunctionTable(uint32_t id, uint32_t* entryCount, const uint32_t** subroutineIds,
                               uint32_t** outputWords) = 0;
    virtual bool IsSubroutineDeclared(uint32_t id) const = 0;
    virtual uint32_t SubroutineCount() const = 0;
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
    // Programs with selectable subroutines: their declarations, else null.
    virtual NativeSubroutineTables* GetSubroutineTables() { return nullptr; }
};

// The emitter's decoded view of a program type's resource-layout row: the
// range bases and values its encoders read. The defaults are those of the
// default rows.
struct EmitterLayoutRow {
    uint32_t baseA = 0;
    uint32_t baseB = 40;
    uint32_t baseC = 0;
    uint32_t baseD = 0;
    uint32_t baseE = 0;
    uint32_t baseG = 16;
    uint32_t valueF = 0;
    uint32_t valueH = 0;
    uint32_t valueI = 0;
    uint32_t bindingTableSize = 72;
    uint32_t fragmentOutputBase = 32;
    uint32_t fragmentOutputDefault = 32;
    // The last binding index of ranges B and G (each starts at its base) and
    // the range-G count: the bounds of a dynamic binding index.
    uint32_t rangeBLast = 71;
    uint32_t rangeGLast = 31;
    uint32_t rangeGCount = 0;
};

// The view of a row of ResourceLayoutRow::kWords words.
inline EmitterLayoutRow DecodeEmitterLayoutRow(const uint32_t* words) {
    using R = ResourceLayoutRow;
    EmitterLayoutRow row;
    row.baseA = words[R::kBaseA];
    row.baseB = words[R::kBaseB];
    row.baseC = words[R::kBaseC];
    row.baseD = words[R::kBaseD];
    row.baseE = words[R::kBaseE];
    row.baseG = words[R::kBaseG];
    row.valueF = words[R::kValueF];
    row.valueH = words[R::kValueH];
    row.valueI = words[R::kValueI];
    row.bindingTableSize = words[R::kBindingTableSize];
    row.fragmentOutputBase = words[R::kFragmentOutputBase];
    row.fragmentOutputDefault = words[R::kFragmentOutputDefault];
    row.rangeBLast = words[R::kLastB];
    row.rangeGLast = words[R::kLastG];
    row.rangeGCount = words[R::kRangeGCount];
    return row;
}

// The largest run-time surface index a message may use: the G range's last
// index less its base. A range-G count equal to the range's size counts the
// entries, so the last usable index is one below it: the same offset, never
// one past the range.
inline uint32_t SurfaceIndexBound(const EmitterLayoutRow& row) {
    if (row.rangeGLast < row.baseG) return 0;
    const uint32_t span = row.rangeGLast - row.baseG;
    return row.rangeGCount == span + 1 ? row.rangeGCount - 1 : span;
}

// Words of the thread-payload record the emitter copies at construction.
struct ThreadPayloadRecord {
    static constexpr uint32_t kWords = 51;
    int32_t words[kWords] = {};
};

// The payload words of a core family: 128 registers of 32 bytes, the pass
// context value and the jump range.
ThreadPayloadRecord DefaultThreadPayload(int32_t coreFamily);
