// Output sections that a compile driver's emitter collects beside the code
// (at most three per program type) and their copy into a compiled kernel.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compiler/ir/compiler_status.h"

struct OutputSection {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

struct OutputSectionSlots {
    uint8_t* data[3] = {};
    uint32_t size[3] = {};
};

class OutputSectionContainer {
  public:
    virtual ~OutputSectionContainer() = default;
    // Called before and after each instruction's encoding.
    virtual void BeforeInstruction() {}
    virtual void AfterInstruction(const void* /*instruction*/) {}

    OutputSection sections[3];
    uint32_t sectionCount = 0;
};

// Copies each non-empty section into fresh memory held by the slots; bit 0
// clear when an allocation failed; 1 without a container.
inline CompilerStatus CopyOutputSections(const OutputSectionContainer* container,
                                         OutputSectionSlots* slots) {
    if (container == nullptr) return kStatusOk;
    CompilerStatus status = kStatusOk;
    const uint32_t n = container->sectionCount < 3 ? container->sectionCount : 3;
    for (uint32_t i = 0; i < n; ++i) {
        const OutputSection& s = container->sections[i];
        if (s.size == 0 || s.data == nullptr) continue;
        uint8_t* copy = static_cast<uint8_t*>(malloc(s.size));
        if (copy == nullptr) {
            status = kStatusFailed;
            continue;
        }
        memcpy(copy, s.data, s.size);
        free(slots->data[i]);
        slots->data[i] = copy;
        slots->size[i] = s.size;
    }
    return status;
}

inline void FreeOutputSections(OutputSectionSlots* slots) {
    for (uint32_t i = 0; i < 3; ++i) {
        free(slots->data[i]);
        slots->data[i] = nullptr;
        slots->size[i] = 0;
    }
}
