#include "OpenGL/source/core/glsl/context_back_end_objects.h"

#include <initializer_list>
#include <new>

#include "compiler/backend/program_type.h"
#include "compiler/backend/system_thread_routine.h"
#include "compiler/ilopt/il_optimizer.h"
#include "hw/batch_buffer.h"
#include "hw/hw_compute.h"
#include "hw/hw_state_shadow.h"
#include "os/gpu_resource.h"

namespace {

// Each option bit and the capability bit it copies: option byte, option bit,
// capability byte, capability bit.
struct OptionSource {
    uint8_t optionByte;
    uint8_t optionBit;
    uint8_t capabilityByte;
    uint8_t capabilityBit;
};

constexpr OptionSource kOptionSources[] = {
    {0, 0, 0, 0}, {0, 1, 2, 1}, {0, 2, 2, 2}, {0, 3, 2, 3}, {0, 4, 2, 4}, {0, 5, 2, 6},
    {0, 6, 3, 1}, {0, 7, 3, 3}, {1, 0, 3, 5}, {1, 1, 4, 6}, {1, 2, 4, 7}, {1, 3, 5, 2},
    {1, 4, 2, 4}, {1, 5, 3, 1}, {1, 6, 3, 3}, {2, 0, 6, 0}, {2, 1, 6, 7}, {2, 2, 7, 0},
};

}  // namespace

void PlaceComputeLayoutAsBindingTable(ResourceLayoutRow* row) {
    using R = ResourceLayoutRow;
    row->words[R::kBaseB] = 0;
    row->words[R::kLastB] = kStageSlots - 1;
    row->words[R::kBaseG] = kComputeBindingTextures;
    row->words[R::kLastG] = kComputeBindingTextures + kStageSlots - 1;
    row->words[R::kBaseA] = kComputeBindingBuffers;
    row->words[R::kLastA] = kComputeBindingBuffers + kStageSlots - 1;
}

BackEndPlatformRecord BackEndPlatformFor(const PlatformRecord& platform) {
    BackEndPlatformRecord record;
    record.platform = static_cast<int32_t>(platform.words[0]);
    record.secondWord = platform.words[1];
    record.secondNumber = platform.words[2];
    record.coreFamily = platform.words[3];
    record.featureWord = platform.words[4];
    record.revision = static_cast<uint16_t>(platform.words[5] & 0xFFFFu);
    record.secondDeviceNumber = static_cast<uint16_t>(platform.words[5] >> 16);
    record.furtherWord = platform.words[6];
    return record;
}

void BuildOptimizerOptionWord(const uint8_t capabilities[8], uint8_t option[4]) {
    option[0] = option[1] = option[2] = option[3] = 0;
    for (const OptionSource& s : kOptionSources) {
        if (((capabilities[s.capabilityByte] >> s.capabilityBit) & 1) != 0) {
            option[s.optionByte] |= static_cast<uint8_t>(1u << s.optionBit);
        }
    }
}

bool CreateContextILOptimizer(const PlatformRecord& owner, const uint8_t capabilities[8],
                              ILOptimizer** out) {
    uint8_t option[4];
    BuildOptimizerOptionWord(capabilities, option);
    ResourceLayoutRow rows[ILOptimizer::kProgramTypes];
    const ResourceLayoutRow* table = DefaultResourceLayoutTable();
    for (uint32_t t = 0; t < ILOptimizer::kProgramTypes; ++t) rows[t] = table[t];
    PlaceComputeLayoutAsBindingTable(&rows[kProgramCompute]);
    ILOptimizer* optimizer = nullptr;
    if (CreateILOptimizer(2, BackEndPlatformFor(owner), option, rows, 0, &optimizer) == 0) {
        // A failed initialisation still made the object.
        ReleaseILOptimizer(&optimizer);
        return false;
    }
    *out = optimizer;
    return true;
}

int CreateSystemRoutineBuffers(BatchBuffer* batch, SystemRoutineRecord** holder) {
    if (*holder != nullptr) return 0;
    auto* record = new (std::nothrow) SystemRoutineRecord{};
    if (record == nullptr) return 0;
    *holder = record;
    BuildSystemThreadRoutine(batch->optimizer, kSystemThreadSaveArea, &record->descriptor);
    // Without a routine there is nothing to run: a failure whatever status
    // the builder gave.
    if (record->descriptor == nullptr) {
        DestroySystemRoutineBuffers(batch, holder);
        return 0;
    }
    const SystemThreadRoutine& routine = *record->descriptor;
    bool created = CreateInitializedGpuBuffer(&record->code, batch, routine.codeSize, routine.code);
    if (created && routine.secondBufferSize != 0) {
        created =
            CreateInitializedGpuBuffer(&record->debug, batch, routine.secondBufferSize, nullptr);
    }
    if (created && routine.saveBufferSize != 0) {
        created = CreateInitializedGpuBuffer(&record->save, batch, routine.saveBufferSize, nullptr);
    }
    if (!created) {
        DestroySystemRoutineBuffers(batch, holder);
        return 0;
    }
    return 1;
}

void DestroySystemRoutineBuffers(BatchBuffer* batch, SystemRoutineRecord** holder) {
    SystemRoutineRecord* record = *holder;
    if (record == nullptr) return;
    ReleaseSystemThreadRoutine(&record->descriptor);
    (void)batch;  // each buffer frees its storage on the device it was made on
    for (GpuResource** buffer : {&record->code, &record->save, &record->debug}) {
        if (*buffer != nullptr) GpuResource::ReleaseAndDelete(*buffer, nullptr, buffer);
    }
    delete record;
    *holder = nullptr;
}
