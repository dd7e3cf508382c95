#include "gl/query/perf/perf_query_sampling.h"

#include <GL/gl.h>
#include <sys/time.h>

#include <algorithm>

#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/query/pause_hint.h"
#include "gl/query/perf/perf_query_objects.h"
#include "gl/query/perf_counter_sets.h"
#include "hw/batch_buffer.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"
#include "hw/hw_emit.h"
#include "hw/relocated_address.h"
#include "os/command_buffer.h"
#include "os/gpu_resource.h"
#include "os/hardware_info.h"
#include "os/os_device.h"

namespace {

// Usage code of every snapshot address: read domain 0x10, write domain 0.
constexpr uint32_t kSnapshotUsage = kEncoderUsage;
constexpr uint64_t kRoomBytes = 4096;
constexpr int32_t kPipelineGroup = 5;

OsBuffer* SnapshotBuffer(const PerfQueryObject* object) {
    return object->snapshot != nullptr ? object->snapshot->buffer : nullptr;
}

PerfSamplingDevice SamplingDevice(GLContext* context) {
    const PerformanceQueryRegistry* sets = context->device.perfRegistry;
    return sets != nullptr ? sets->sampling : PerfSamplingDevice{};
}

// The global-address bit of the report command, asked once per process.
uint32_t ReportGlobalBit() {
    static const uint32_t bit = QueryHardwareWorkaround(1, 7, nullptr) ? 1u : 0u;
    return bit;
}

// Appends the words and relocates the address dword `addressDword` to the
// buffer at `delta`; a missing buffer invalidates the batch instead.
void EmitAddressed(GLContext* context, const uint32_t* words, uint32_t bytes, uint32_t addressDword,
                   OsBuffer* buffer, uint32_t delta) {
    BatchBuffer* batch = &context->device.batch;
    const uint32_t at = HwAppend(batch, words, bytes);
    if (at == kNoOffset) return;
    WriteRelocatedAddress(batch, at + 4 * addressDword, buffer, delta, kSnapshotUsage, true);
}

void StoreImmediate(GLContext* context, OsBuffer* buffer, uint32_t offset, uint64_t value) {
    const uint32_t words[5] = {
        (kCmdStoreImmediate & ~(1u << 22)) | GetWorkaroundAnswers().globalImmBit, 0, 0,
        static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
    EmitAddressed(context, words, sizeof(words), 2, buffer, offset);
}

// A register-immediate load whose header carries the byte write-disable
// bits of `mask`.
void LoadImmediate(GLContext* context, uint32_t reg, uint32_t value, uint32_t mask = 0) {
    uint32_t words[3];
    CopyCommand(words, CommandTemplates().loadRegisterImmediate);
    words[0] |= (mask & 0xFu) << 8;
    words[1] = reg & ~3u;
    words[2] = value;
    HwAppend(&context->device.batch, words, sizeof(words));
}

void Store(GLContext* context, OsBuffer* buffer, uint32_t reg, uint32_t offset) {
    EmitStoreRegisterToBuffer(context, buffer, reg, offset);
}

void Load(GLContext* context, OsBuffer* buffer, uint32_t reg, uint32_t offset) {
    EmitLoadRegisterFromBuffer(context, buffer, reg, offset, kSnapshotUsage);
}

// Submits the batch when fewer than `relocations` entries are free or the
// bytes plus 4,096 reach the command area's end (which marks it nearly
// full). Sizes are summed in 64 bits.
void ReserveRoom(GLContext* context, uint64_t bytes, uint32_t relocations) {
    BatchBuffer* batch = &context->device.batch;
    HwContext* hw = &context->device.hw;
    if (BatchBuffer::FreeRelocations(batch) < relocations) {
        HwContext::SubmitBatch(hw, context);
        return;
    }
    const bool full =
        uint64_t{BatchBuffer::WriteOffset(batch)} + bytes + kRoomBytes >= batch->commandAreaSize;
    batch->nearlyFull = full ? 1 : 0;
    if (full) HwContext::SubmitBatch(hw, context);
}

uint64_t WallClockMicroseconds() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_usec);
}

void SampleKind1(PerfQueryObject* object, GLContext* context, bool begin) {
    ReserveRoom(context, begin ? 212 : 232, begin ? 33 : 34);
    HwContext::WriteFenceStamp(&context->device.hw, context);
    OsBuffer* buffer = SnapshotBuffer(object);
    if (!begin) StoreImmediate(context, buffer, kPipelineMarkerOffset, ++object->sampleCounter);
    const uint32_t base = begin ? kPipelineBeginOffset : kPipelineEndOffset;
    for (uint32_t i = 0; i < kPipelineRegisterCount; ++i) {
        EmitStoreRegister64ToBuffer(context, buffer, kPipelineFirstRegister + 8 * i, base + 8 * i);
    }
}

// The report command and the four loads of the scratch register from the
// report that follow it.
void WriteReport(PerfQueryObject* object, GLContext* context, uint32_t offset) {
    const uint32_t tag = CommandBuffer::GetReportContextTag(context->device.commandBuffer);
    PerfQueryProcessState& process = GetPerfQueryProcessState();
    const uint32_t sequence = ++process.reportSequence;
    if (SamplingDevice(context).reportsSkipped != 0) return;
    OsBuffer* buffer = SnapshotBuffer(object);
    const uint32_t words[3] = {kCmdPerformanceReport, 0, (tag << 12) | (sequence & 0xFFFu)};
    EmitAddressed(context, words, sizeof(words), 1, buffer, offset | ReportGlobalBit());
    for (uint32_t step = 0; step < 4; ++step) {
        Load(context, buffer, kReportScratchRegister, offset + 64 * step);
    }
}

void ProgramClockGatingRegisters(PerfQueryObject* object, GLContext* context) {
    PerfQueryProcessState& process = GetPerfQueryProcessState();
    const MetricsConfigurationBlock& block = object->configuration;
    const uint32_t count = std::min<uint32_t>(block.clockGatingCount, kBlockClockGatingEntries);
    OsBuffer* save = process.saveBuffer != nullptr ? process.saveBuffer->buffer : nullptr;
    if (save != nullptr) {
        for (uint32_t i = 0; i < count; ++i) Store(context, save, block.clockGating[i].reg, 4 * i);
        StoreImmediate(context, save, 4 * count, kClockGatingSavedMarker);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const ClockGatingEntry& entry = block.clockGating[i];
        LoadImmediate(context, entry.reg, entry.programValue, entry.mask);
    }
    // The restore puts back what was programmed, whichever object goes last.
    process.programmedCount = count;
    std::copy(block.clockGating, block.clockGating + count, process.programmed);
    process.clockGatingProgrammed = 1;
}

void ProgramRegisterList(GLContext* context, const uint32_t* pairs, uint32_t count) {
    count = std::min<uint32_t>(count, kMetricsListPairs);
    for (uint32_t i = 0; i < count; ++i) LoadImmediate(context, pairs[2 * i], pairs[2 * i + 1]);
}

// The report-control save, the fixed value and the four scratch round trips
// that surround each report.
void ReportPrologue(GLContext* context, OsBuffer* buffer) {
    EmitScoreboardStall(context);
    Store(context, buffer, kReportControlRegister, kHardwareSaveSlot);
    LoadImmediate(context, kReportControlRegister, kReportControlValue);
    for (int i = 0; i < 4; ++i) {
        Store(context, buffer, kReportScratchRegister, kHardwareScratchSlot);
        Load(context, buffer, kReportScratchRegister, kHardwareScratchSlot);
    }
}

void SampleKind2(PerfQueryObject* object, GLContext* context, bool begin) {
    MetricsConfigurationBlock& block = object->configuration;
    if (block.list1Id == 0 && block.list2Id == 0) return;
    const PerfSamplingDevice device = SamplingDevice(context);
    if (begin && device.flushBeforeSampling != 0) FlushBatch(context, 5);
    // Room: 12 bytes and one entry per store or load, 20 and one per
    // store-immediate, 12 per immediate load, 24 per clock-gating entry.
    const uint64_t gating = std::min<uint32_t>(block.clockGatingCount, kBlockClockGatingEntries);
    const uint64_t lists = uint64_t{block.list1Count} + block.list2Count;
    uint64_t bytes = 0, relocations = 0;
    auto add = [&](uint64_t n, uint64_t size, uint64_t entries) {
        bytes += n * size;
        relocations += n * entries;
    };
    add(13, 12, 1);  // stores and loads around the report, the report's own loads
    add(2, 12, 0);   // the report-control immediate loads
    add(1, 12, 1);   // the report
    add(2, 12, 1);   // split and frequency stores
    add(1, 20, 0);   // the stall
    if (device.noWideCounters == 0) add(4, 12, 1);
    if (begin) {
        add(lists, 12, 0);
        add(gating, 24, 1);
        add(1, 20, 1);  // the saved-copy marker
        add(1, 12, 1);  // the report-control restore
    } else {
        add(1, 20, 1);  // the end marker
        add(1, 12, 1);
        add(1, 20, 1);  // the fence stamp
    }
    ReserveRoom(context, bytes, static_cast<uint32_t>(std::min<uint64_t>(relocations + 16, ~0u)));

    OsBuffer* buffer = SnapshotBuffer(object);
    OsDevice* osDevice = context->device.device;
    if (begin) {
        object->deviceValueBegin = static_cast<uint32_t>(OsDevice::ReadQuerySample(osDevice));
        PerfQueryState query{0, 0, 0, &block};
        if (context->device.commandBuffer != nullptr) {
            CommandBuffer::PreparePerfConfiguration(context->device.commandBuffer, &query, nullptr);
        }
        if (block.clockGatingFlag != 0) {
            ProgramClockGatingRegisters(object, context);
            block.clockGatingFlag = 0;
        }
        ProgramRegisterList(context, block.list1, block.list1ToProgram);
        ProgramRegisterList(context, block.list2, block.list2ToProgram);
        block.list1ToProgram = 0;
        block.list2ToProgram = 0;
        ReportPrologue(context, buffer);
        Store(context, buffer, kSplitRegister, kHardwareSplitBegin);
        if (device.noWideCounters == 0) {
            EmitStoreRegister64ToBuffer(context, buffer, kWideCounterARegister, 256);
            EmitStoreRegister64ToBuffer(context, buffer, kWideCounterBRegister, 264);
        }
        Store(context, buffer, kFrequencyRegister, kHardwareFrequencyBegin);
        object->deviceCounterBegin = device.runningCounter;
        WriteReport(object, context, 0);
        Load(context, buffer, kReportControlRegister, kHardwareSaveSlot);
        return;
    }
    object->deviceValueEnd = static_cast<uint32_t>(OsDevice::ReadQuerySample(osDevice));
    HwContext::WriteFenceStamp(&context->device.hw, context);
    StoreImmediate(context, buffer, kHardwareMarkerOffset, ++object->sampleCounter);
    ReportPrologue(context, buffer);
    WriteReport(object, context, 320);
    if (device.noWideCounters == 0) {
        EmitStoreRegister64ToBuffer(context, buffer, kWideCounterARegister, 576);
        EmitStoreRegister64ToBuffer(context, buffer, kWideCounterBRegister, 584);
    }
    Store(context, buffer, kSplitRegister, kHardwareSplitEnd);
    Load(context, buffer, kReportControlRegister, kHardwareSaveSlot);
    Store(context, buffer, kFrequencyRegister, kHardwareFrequencyEnd);
    object->deviceCounterEnd = device.runningCounter;
    object->endTime = WallClockMicroseconds();
}

void SampleKind3(PerfQueryObject* object, GLContext* context, bool begin) {
    if (object->queryId == 0x302) {
        if (!OsDevice::EndDeviceQuery(context->device.device, begin ? 1 : 0, 0)) {
            RecordGLError(context, GL_INVALID_VALUE);
        }
        return;
    }
    ReserveRoom(context, begin ? 12 : 32, begin ? 16 : 17);
    LoadImmediate(context, kNullRenderingRegister, begin ? kNullRenderingOn : kNullRenderingOff);
    if (!begin) {
        StoreImmediate(context, SnapshotBuffer(object), kSpecialMarkerOffset,
                       ++object->sampleCounter);
    }
}

void RunSampler(PerfQueryObject* object, GLContext* context, bool begin) {
    switch (object->kind) {
        case 1:
            SampleKind1(object, context, begin);
            break;
        case 2:
            SampleKind2(object, context, begin);
            break;
        case 3:
            SampleKind3(object, context, begin);
            break;
        default:
            break;
    }
}

// The end area goes back to all ones on the GPU, one 64-bit slot per
// command, before a new begin.
void ClearEndArea(PerfQueryObject* object, GLContext* context) {
    uint32_t first = 0, last = 0;
    switch (object->kind) {
        case 1:
            first = kPipelineEndOffset, last = 168;
            break;
        case 2:
            first = 320, last = 632;
            break;
        case 3:
            first = kSpecialMarkerOffset, last = kSpecialMarkerOffset;
            break;
        default:
            return;
    }
    const uint32_t commands = (last - first) / 8 + 1;
    ReserveRoom(context, uint64_t{commands} * 20, commands + 16);
    for (uint32_t offset = first; offset <= last; offset += 8) {
        StoreImmediate(context, SnapshotBuffer(object), offset, ~uint64_t{0});
    }
}

// The fence stamp moves on, so the batch end's stamp covers the snapshot.
void NoteSampleCommands(GLContext* context) {
    BatchBuffer* batch = &context->device.batch;
    ++batch->commandStamp;
    batch->holdsCommands = 1;
}

}  // namespace

uint64_t LastBatchUse(const OsBuffer* buffer) {
    return buffer != nullptr ? std::max(buffer->firstBatchStamp, buffer->secondBatchStamp) : 0;
}

bool BeginSample(PerfQueryObject* object, GLContext* context) {
    PerfQueryProcessState& process = GetPerfQueryProcessState();
    if (object->started != 0 && object->ended == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    // A sample of the same kind but another hardware configuration runs.
    if (object->group != kPipelineGroup && object->kind < 4 && object->group >= 0 &&
        object->group < 6 &&
        process.activeByKind[object->kind] != process.activeByGroup[object->group]) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    if (object->ended != 0) {
        object->ended = 0;
        object->ready = 0;
        ClearEndArea(object, context);
    }
    RunSampler(object, context, true);
    NoteSampleCommands(context);
    object->started = 1;
    object->ended = 0;
    object->ready = 0;
    if (object->group >= 0 && object->group < 6) ++process.activeByGroup[object->group];
    if (object->kind < 4) ++process.activeByKind[object->kind];
    return true;
}

bool EndSample(PerfQueryObject* object, GLContext* context) {
    if (object->started == 0 || object->ended != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    RunSampler(object, context, false);
    NoteSampleCommands(context);
    object->ended = 1;
    LowerActiveSampleCounts(object);
    return true;
}

void BeginPerfQueryWorker(PerfQueryManager* manager, GLContext* context, uint32_t handle) {
    PerfQueryInstance* instance = FindSampledInstance(manager, context, handle);
    if (instance == nullptr) return;
    if (instance->active != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    ++instance->references;
    if (!BeginSample(instance->sampling, context)) {
        ReleaseInstance(context, instance);
        return;
    }
    instance->active = 1;
    instance->begunBy = manager;
    ++manager->activeCount;
}

void EndPerfQueryWorker(PerfQueryManager* manager, GLContext* context, uint32_t handle) {
    PerfQueryInstance* instance = FindSampledInstance(manager, context, handle);
    if (instance == nullptr) return;
    if (instance->active == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (!EndSample(instance->sampling, context)) return;
    instance->active = 0;
    // The count belongs to the context whose begin raised it.
    PerfQueryManager* owner = instance->begunBy != nullptr ? instance->begunBy : manager;
    --owner->activeCount;
    instance->begunBy = nullptr;
    ReleaseInstance(context, instance);
}

void RestoreClockGatingRegisters(GLContext* context) {
    PerfQueryProcessState& process = GetPerfQueryProcessState();
    if (process.clockGatingProgrammed == 0) return;
    HwContext* hw = &context->device.hw;
    const uint32_t count = std::min<uint32_t>(process.programmedCount, kBlockClockGatingEntries);
    volatile const uint8_t* saved = process.saveCpu;
    auto markerPresent = [&] {
        if (saved == nullptr) return false;
        uint64_t marker = 0;
        for (int i = 0; i < 8; ++i) marker |= uint64_t{saved[4 * count + i]} << (8 * i);
        return marker == kClockGatingSavedMarker;
    };
    if (!markerPresent()) {
        HwContext::SubmitBatch(hw, context);
        for (int round = 0; round < kClockGatingRestoreRounds && !markerPresent(); ++round) {
            PauseHint();
        }
    }
    const bool present = markerPresent();
    for (uint32_t i = 0; i < count; ++i) {
        const ClockGatingEntry& entry = process.programmed[i];
        uint32_t value = entry.restoreValue;
        if (present) {
            uint32_t copy = 0;
            for (int b = 0; b < 4; ++b) copy |= uint32_t{saved[4 * i + b]} << (8 * b);
            value =
                entry.masked != 0 ? (copy & 0xFFFFu) | (entry.programValue & 0xFFFF0000u) : copy;
        }
        LoadImmediate(context, entry.reg, value, entry.mask);
    }
    HwContext::WriteFenceStamp(hw, context);
    context->device.batch.holdsCommands = 1;
    HwContext::SubmitBatch(hw, context);
    process.clockGatingProgrammed = 0;
}
