// Kernel output sections: for instrumented programs, the stream number of the
// IR instruction behind every native instruction, one section per kernel
// variant, remapped onto re-laid final code and copied into the
// compiled-program record.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/ir/chunked_buffer.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/native/emitter_interfaces.h"
#include "compiler/native/pointer_array.h"

class NativeCodeEmitter;

// A node of instructions in a new order (groups of native instructions), as
// the section reordering walks it.
class NativeInstructionNodeView {
  public:
    virtual ~NativeInstructionNodeView() = default;
    virtual uint32_t InstructionCount() const = 0;
    virtual uint32_t GroupCount() const = 0;
    virtual uint32_t GroupSize(uint32_t group) const = 0;
    // 16 instruction bytes.
    virtual const uint8_t* GroupInstruction(uint32_t group, uint32_t i) const = 0;
};

// The section pointers and sizes of the compiled-program record.
struct OutputSectionRecord {
    static constexpr uint32_t kSections = 3;
    uint8_t* sections[kSections] = {};
    uint32_t sizes[kSections] = {};
};

struct OutputSectionEntry {
    ChunkedBuffer values;  // one u32 per native instruction
    ChunkedBuffer code;    // tessellation-control programs: the code those values belong to
};

class KernelOutputSections : public CompilerObject {
  public:
    static constexpr uint32_t kInstrumentationValue = 0xfffffffeu;
    static constexpr uint32_t kConsumed = 0xffffffffu;

    KernelOutputSections(NativeCodeEmitter* emitter, NativeProgramView* program);
    ~KernelOutputSections() override;

    CompilerStatus MarkInstructionStart();
    CompilerStatus RecordInstructionValues(const IRInstruction& instruction);
    CompilerStatus RemapValues(ChunkedBuffer* finalCode);
    // Rebuilds the current section in the order of the nodes' instructions.
    CompilerStatus ReorderValues(const NativeInstructionNodeView* const* nodes,
                                 uint32_t nodeCount);
    // 1 with position = counter at the node's instruction equal to code
    // instruction index; else 0, counter advanced past the node.
    uint32_t FindInstructionPosition(const NativeInstructionNodeView* node, uint32_t index,
                                     uint32_t* counter, uint32_t* position);
    CompilerStatus CloseSection(uint32_t variant, uint32_t ok);
    // Frees blocks it stores in the record with free().
    CompilerStatus CopyOut(OutputSectionRecord* record);
    OutputSectionEntry* NewSection(uint32_t index);
    CompilerStatus CopyContents(ChunkedBuffer* source, ChunkedBuffer* destination);
    uint32_t MatchAndConsume(const uint8_t* instruction);

    OutputSectionEntry* Entry(uint32_t i) const {
        return i < entries.count ? entries.data[i] : nullptr;
    }

    int64_t referenceCount = 0;
    uint32_t codeMark = 0;
    NativeProgramView* program;
    NativeCodeEmitter* emitter;
    ChunkedBuffer current;
    PointerSlotArray<OutputSectionEntry*> entries;

  private:
    // Index of the saved code: for each distinct instruction, the positions
    // (entry, index) where it occurs, consumed front to back.
    struct Occurrences {
        std::vector<std::pair<uint32_t, uint32_t>> at;
        size_t next = 0;
    };
    void BuildIndex();
    std::unordered_map<std::string, Occurrences> index;
    bool indexBuilt = false;
};

// Sections copied out per program type (vertex, geometry, fragment,
// tessellation control, tessellation evaluation, compute).
uint32_t OutputSectionCount(uint32_t programType);

CompilerStatus CreateKernelOutputSections(NativeCodeEmitter* emitter, NativeProgramView* program,
                                          KernelOutputSections** out);
void ReleaseKernelOutputSectionsRef(KernelOutputSections** slot);
