#include "compiler/backend/program_compile_common.h"

#include <cstring>

bool CopyDriverCode(CompileDriver* driver, uint8_t** code, uint32_t* size) {
    ChunkedBuffer* buffer = driver->GetCodeBuffer();
    *size = buffer->TotalLength();
    *code = AllocateAlignedBlock(*size);
    if (*code == nullptr) return false;
    if (*size == 0) return true;
    const uint8_t* bytes = buffer->Flatten();
    if (bytes == nullptr) return false;
    memcpy(*code, bytes, *size);
    return true;
}

uint32_t SamplerGroups(const BackEndProgram* program, const DeviceLimits* limits) {
    const ILSamplerTable* samplers = program->GetSamplerTable();
    const uint32_t n = samplers != nullptr ? samplers->count : 0;
    const uint32_t group = limits != nullptr ? (*limits)[DeviceLimits::kSamplerGroupSize] : 0;
    if (n == 0 || group == 0) return 0;
    return (n + group - 1) / group;
}

uint32_t ScratchLimitedThreadIndex(uint32_t minimum, uint32_t maximum, uint32_t budget,
                                   uint32_t scratch) {
    uint32_t threads = maximum;
    if (scratch != 0) {
        threads = budget / scratch;
        if (threads > maximum) threads = maximum;
        if (threads < minimum) threads = minimum;
    }
    return threads - 1;
}

void OutputUsage20Or22Masks(const BackEndProgram* program, uint32_t* usage20, uint32_t* usage22,
                            bool* found) {
    *usage20 = 0;
    *usage22 = 0;
    *found = false;
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    if (set == nullptr || !set->outputUsage20Or22 || set->outputTable == nullptr) return;
    const ILOutputTable* outputs = set->outputTable;
    uint32_t bit = 1;
    for (uint32_t r = 0; outputs->count != 0 && r <= outputs->highest; ++r) {
        if (!outputs->Contains(r)) continue;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t usage = outputs->GetComponentUsage12(r, c);
            if (usage != 20 && usage != 22) continue;
            (usage == 20 ? *usage20 : *usage22) |= bit;
            bit <<= 1;
            *found = true;
        }
    }
}

bool WritesPointSize(const ILOutputTable* outputs) {
    constexpr uint32_t kPointSizeUsage = 8;
    if (outputs == nullptr) return false;
    for (uint32_t r = 0; outputs->count != 0 && r <= outputs->highest; ++r)
        for (uint32_t c = 0; c < 4 && outputs->Contains(r); ++c)
            if (outputs->GetComponentUsage12(r, c) == kPointSizeUsage) return true;
    return false;
}

uint32_t VertexEntryOutputMask(const ILOutputTable* outputs, bool positionLast) {
    if (outputs == nullptr || outputs->GetCount() == 0) return 0;
    const uint32_t highest = outputs->highest;
    bool skipLast = positionLast && outputs->Contains(highest) &&
                    (outputs->GetComponentMask12(highest) & 0xF) == 0xF;
    for (uint32_t c = 0; c < 4 && skipLast; ++c)
        skipLast = outputs->GetComponentUsage12(highest, c) == 1;
    uint32_t mask = 0;
    for (uint32_t r = 0; r <= highest && r < 32; ++r)
        if (outputs->Contains(r) && !(skipLast && r == highest)) mask |= 1u << r;
    return mask;
}

bool FragmentInputTakesPlane(const ILInputTable* inputs, uint32_t r, int32_t clientMode) {
    if (inputs == nullptr || !inputs->Contains(r)) return false;
    const uint32_t mask = inputs->GetComponentMask(r);
    if (mask == 0) return true;
    for (uint32_t c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0) continue;
        const uint32_t usage = inputs->GetComponentUsage(r, c);
        if (usage != 21 && usage != 28 && usage != 29 && (usage != 1 || clientMode == 1))
            return true;
    }
    return false;
}
