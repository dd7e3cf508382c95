#include "compiler/native/kernel_output_sections.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "compiler/native/container_ops.h"
#include "compiler/native/native_code_emitter.h"

uint32_t OutputSectionCount(uint32_t programType) {
    static constexpr uint8_t kCounts[] = {1, 2, 3, 1, 1, 3};
    return programType < sizeof kCounts ? kCounts[programType] : 0;
}

KernelOutputSections::KernelOutputSections(NativeCodeEmitter* owner, NativeProgramView* programView)
    : program(programView), emitter(owner) {}

KernelOutputSections::~KernelOutputSections() {
    for (uint32_t i = 0; i < entries.count; ++i) {
        delete entries.data[i];
        entries.data[i] = nullptr;
    }
}

CompilerStatus KernelOutputSections::MarkInstructionStart() {
    codeMark = emitter != nullptr ? emitter->CodeSize() : 0;
    return kStatusOk;
}

CompilerStatus KernelOutputSections::RecordInstructionValues(
    const IRInstruction& instruction) {
    const uint32_t size = emitter != nullptr ? emitter->CodeSize() : 0;
    const uint32_t n =
        emitter != nullptr && emitter->GetCodeBuffer() != nullptr ? (size - codeMark) / 16 : 0;
    if (n == 0) return kStatusOk;
    uint8_t* room = current.Reserve(4 * n);
    if (room == nullptr) return kStatusFailed;
    const uint32_t value =
        instruction.kindId == 50 ? kInstrumentationValue
                                  : static_cast<uint32_t>(instruction.streamNumber);
    for (uint32_t i = 0; i < n; ++i) memcpy(room + 4 * i, &value, 4);
    return kStatusOk;
}

OutputSectionEntry* KernelOutputSections::NewSection(uint32_t index) {
    if (Entry(index) != nullptr) return nullptr;
    if (index >= entries.count) entries.Resize(index + 1);
    if (index >= entries.count) return nullptr;
    OutputSectionEntry* entry = new (std::nothrow) OutputSectionEntry();
    if (entry == nullptr) return nullptr;
    entries.data[index] = entry;
    if (entries.nextIndex < index + 1) entries.nextIndex = index + 1;
    indexBuilt = false;
    return entry;
}

CompilerStatus KernelOutputSections::CopyContents(ChunkedBuffer* source,
                                                  ChunkedBuffer* destination) {
    destination->Clear();
    const uint32_t size = source->TotalLength();
    if (size == 0) return kStatusOk;
    const uint8_t* data = source->Flatten();
    uint8_t* room = destination->Reserve(size);
    if (data == nullptr || room == nullptr) return kStatusFailed;
    memcpy(room, data, size);
    return kStatusOk;
}

CompilerStatus KernelOutputSections::CloseSection(uint32_t variant, uint32_t) {
    if (OutputSectionEntry* entry = NewSection(variant)) {
        CopyContents(&current, &entry->values);
        if (program != nullptr && program->GetProgramType() == 3 && emitter != nullptr &&
            emitter->GetCodeBuffer() != nullptr)
            CopyContents(emitter->GetCodeBuffer(), &entry->code);
    }
    current.Clear();
    return kStatusOk;
}

CompilerStatus KernelOutputSections::CopyOut(OutputSectionRecord* record) {
    const uint32_t type = program != nullptr ? program->GetProgramType() : 6;
    if (type > 5) return kStatusOk;
    CompilerStatus status = kStatusOk;
    for (uint32_t i = 0; i < OutputSectionCount(type) && i < OutputSectionRecord::kSections; ++i) {
        OutputSectionEntry* entry = Entry(i);
        if (entry == nullptr || entry->values.TotalLength() == 0) continue;
        const uint32_t size = entry->values.TotalLength();
        uint8_t* block = static_cast<uint8_t*>(malloc(size));
        const uint8_t* values = entry->values.Flatten();
        if (block == nullptr || values == nullptr) {
            free(block);
            status = kStatusFailed;
            continue;
        }
        memcpy(block, values, size);
        record->sections[i] = block;
        record->sizes[i] = size;
    }
    return status;
}

void KernelOutputSections::BuildIndex() {
    index.clear();
    for (uint32_t e = 0; e < entries.count; ++e) {
        OutputSectionEntry* entry = entries.data[e];
        if (entry == nullptr) continue;
        const uint8_t* code = entry->code.TotalLength() ? entry->code.Flatten() : nullptr;
        if (code == nullptr) continue;
        const uint32_t n =
            std::min(entry->code.TotalLength() / 16, entry->values.TotalLength() / 4);
        for (uint32_t j = 0; j < n; ++j)
            index[std::string(reinterpret_cast<const char*>(code + 16 * j), 16)].at.emplace_back(e,
                                                                                                 j);
    }
    indexBuilt = true;
}

// The first unconsumed saved instruction equal to the given bytes, in entry
// order, found through an index so that remapping a whole kernel stays linear.
uint32_t KernelOutputSections::MatchAndConsume(const uint8_t* instruction) {
    if (!indexBuilt) BuildIndex();
    auto it = index.find(std::string(reinterpret_cast<const char*>(instruction), 16));
    if (it == index.end()) return kConsumed;
    Occurrences& occurrences = it->second;
    while (occurrences.next < occurrences.at.size()) {
        const auto [e, j] = occurrences.at[occurrences.next++];
        uint8_t* values = entries.data[e]->values.Flatten();
        if (values == nullptr) continue;
        uint32_t value;
        memcpy(&value, values + 4 * j, 4);
        if (value == kConsumed) continue;
        memcpy(values + 4 * j, &kConsumed, 4);
        return value;
    }
    return kConsumed;
}

CompilerStatus KernelOutputSections::RemapValues(ChunkedBuffer* finalCode) {
    if (finalCode == nullptr || finalCode->TotalLength() < 16 || Entry(0) == nullptr)
        return kStatusOk;
    const uint8_t* code = finalCode->Flatten();
    if (code == nullptr) return kStatusOk;
    const uint32_t n = finalCode->TotalLength() / 16;
    ChunkedBuffer table;
    uint8_t* words = table.Reserve(4 * n);
    if (words == nullptr) return kStatusFailed;
    indexBuilt = false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t value = MatchAndConsume(code + 16 * i);
        memcpy(words + 4 * i, &value, 4);
    }
    const CompilerStatus status = CopyContents(&table, &Entry(0)->values);
    indexBuilt = false;
    return status;
}

CompilerStatus CreateKernelOutputSections(NativeCodeEmitter* emitter, NativeProgramView* program,
                                          KernelOutputSections** out) {
    *out = new (std::nothrow) KernelOutputSections(emitter, program);
    if (*out == nullptr) return kStatusOutOfMemory;
    ++(*out)->referenceCount;
    return kStatusOk;
}

void ReleaseKernelOutputSectionsRef(KernelOutputSections** slot) {
    ReleaseReference(*slot);
}

uint32_t KernelOutputSections::FindInstructionPosition(const NativeInstructionNodeView* node,
                                                       uint32_t index, uint32_t* counter,
                                                       uint32_t* position) {
    ChunkedBuffer* code = emitter != nullptr ? emitter->GetCodeBuffer() : nullptr;
    const uint8_t* bytes = code != nullptr ? code->Flatten() : nullptr;
    const uint32_t size = code != nullptr ? code->TotalLength() : 0;
    if (bytes == nullptr || node->InstructionCount() == 0 || uint64_t{index} * 16 + 16 > size) {
        *counter += node->InstructionCount();
        return 0;
    }
    const uint8_t* wanted = bytes + 16 * index;
    for (uint32_t g = 0; g < node->GroupCount(); ++g) {
        for (uint32_t i = 0; i < node->GroupSize(g); ++i) {
            if (memcmp(node->GroupInstruction(g, i), wanted, 16) == 0) {
                *position = *counter;
                return 1;
            }
            ++*counter;
        }
    }
    return 0;
}

CompilerStatus KernelOutputSections::ReorderValues(const NativeInstructionNodeView* const* nodes,
                                                   uint32_t nodeCount) {
    const uint32_t* values = reinterpret_cast<const uint32_t*>(current.Flatten());
    const uint32_t n = current.TotalLength() / 4;
    if (values == nullptr || n == 0) return kStatusOk;
    ChunkedBuffer reordered;
    uint8_t* room = reordered.Reserve(4 * n);
    if (room == nullptr) return kStatusFailed;
    memcpy(room, values, 4 * n);
    uint32_t* out = reinterpret_cast<uint32_t*>(reordered.Flatten());
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t counter = 0, position = UINT32_MAX;
        for (uint32_t k = 0; k < nodeCount; ++k) {
            if (FindInstructionPosition(nodes[k], i, &counter, &position) == 1) {
                // Positions past the section have no value to take.
                if (position < n) out[position] = values[i];
                break;
            }
        }
    }
    return CopyContents(&reordered, &current);
}
