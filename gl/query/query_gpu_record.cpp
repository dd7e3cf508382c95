#include "gl/query/query_gpu_record.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <ctime>

#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/meta/context_resource_access.h"
#include "gl/meta/mapped_gpu_buffer.h"
#include "gl/query/gpu_ticks.h"
#include "gl/query/pause_hint.h"
#include "hw/batch_buffer.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"
#include "os/gpu_resource.h"
#include "os/libdrm_functions.h"
#include "os/os_buffer.h"

namespace {

// Free relocation entries and command bytes a snapshot needs.
constexpr uint32_t kSnapshotRelocations = 18;
constexpr uint64_t kSnapshotBytes = 4096;

int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

bool NullHardware() {
    return GetBoolSetting(Setting::ZIV_nullHardware);
}

bool KnownTarget(uint32_t target) {
    switch (target) {
        case GL_TIME_ELAPSED:
        case GL_SAMPLES_PASSED:
        case GL_ANY_SAMPLES_PASSED:
        case GL_ANY_SAMPLES_PASSED_CONSERVATIVE:
        case GL_PRIMITIVES_GENERATED:
        case GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN:
        case GL_TIMESTAMP:
            return true;
        default:
            return false;
    }
}

OsBuffer* ResultBuffer(const QueryGpuRecord* record) {
    return record->buffer != nullptr ? record->buffer->buffer : nullptr;
}

uint64_t LastUse(const OsBuffer* buffer) {
    return std::max(buffer->firstBatchStamp, buffer->secondBatchStamp);
}

// Ends the current batch when it holds commands that write the words.
void SubmitIfNeeded(QueryGpuRecord* record, GLContext* context) {
    const OsBuffer* buffer = ResultBuffer(record);
    if (buffer != nullptr && LastUse(buffer) > context->device.batch.submittedStamp) {
        HwContext::SubmitBatch(&context->device.hw, context);
    }
}

// The words are complete, or can never be: every batch that writes them has
// been handed on and the GPU holds the buffer no longer, so the batch was
// discarded or refused. Each call re-reads the words from memory.
bool Complete(const QueryGpuRecord* record, GLContext* context) {
    if (record->words[2] == record->sequence && record->words[1] != kQueryWordUnwritten) {
        return true;
    }
    const OsBuffer* buffer = ResultBuffer(record);
    if (buffer == nullptr || buffer->bo == nullptr) return true;
    if (LastUse(buffer) > context->device.batch.submittedStamp) return false;
    return GetLibdrmFunctions().boBusy(buffer->bo) == 0;
}

void SpinUntilComplete(QueryGpuRecord* record, GLContext* context) {
    while (!Complete(record, context)) PauseHint();
    record->resultSeen = 1;
}

// True when the checks come so fast that the caller polls in a loop: the
// record then waits for the result itself.
bool PollingTooFast(QueryGpuRecord* record) {
    const int64_t now = MonotonicNanoseconds();
    const int64_t gap = now - record->lastPollTime;
    record->lastPollTime = now;
    if (gap > 1) {
        record->pollGap = 0;
        record->pollSamples = 0;
        return false;
    }
    const uint64_t before = record->pollSamples;
    record->pollGap += static_cast<uint64_t>(gap);
    ++record->pollSamples;
    return before > 2 && record->pollGap / record->pollSamples <= 1;
}

// The busy-poll detector's part of a check that found the result
// incomplete: true when it waited for the result.
bool DetectorWaited(QueryGpuRecord* record, GLContext* context) {
    if (!PollingTooFast(record)) return false;
    SpinUntilComplete(record, context);
    record->pollGap = 0;
    record->pollSamples = 0;
    return true;
}

bool SkipsWaiting(const QueryGpuRecord* record) {
    return NullHardware() || record->resultSeen != 0 || record->buffer == nullptr;
}

// Before a re-begin: the previous result must be complete, so that its
// words can be reset. False after the polls ran out.
bool ReuseWait(QueryGpuRecord* record, GLContext* context) {
    if (SkipsWaiting(record)) {
        record->resultSeen = 1;
        return true;
    }
    SubmitIfNeeded(record, context);
    if (Complete(record, context)) {
        record->resultSeen = 1;
    } else {
        DetectorWaited(record, context);
    }
    for (int poll = 0; poll < kQueryReusePolls && record->resultSeen == 0; ++poll) {
        PauseHint();
        if (SkipsWaiting(record)) {
            record->resultSeen = 1;
            break;
        }
        SubmitIfNeeded(record, context);
        if (Complete(record, context)) {
            record->resultSeen = 1;
        } else {
            DetectorWaited(record, context);
        }
    }
    return record->resultSeen != 0;
}

// Before the processor resets the words: commands that read them (the loads
// of a render predicate, still in the batch or running) see the old counts.
void WaitForReaders(QueryGpuRecord* record, GLContext* context) {
    SubmitIfNeeded(record, context);
    const OsBuffer* buffer = ResultBuffer(record);
    if (NullHardware() || buffer == nullptr || buffer->bo == nullptr) return;
    while (GetLibdrmFunctions().boBusy(buffer->bo) != 0) PauseHint();
}

// Submits the batch when the snapshot's relocations or commands might not
// fit.
void ReserveSnapshotRoom(GLContext* context) {
    BatchBuffer* batch = &context->device.batch;
    HwContext* hw = &context->device.hw;
    if (BatchBuffer::FreeRelocations(batch) <= kSnapshotRelocations) {
        HwContext::SubmitBatch(hw, context);
        return;
    }
    const bool full =
        uint64_t{BatchBuffer::WriteOffset(batch)} + kSnapshotBytes >= batch->commandAreaSize;
    batch->nearlyFull = full ? 1 : 0;
    if (full) HwContext::SubmitBatch(hw, context);
}

void EmitTimestampSnapshot(GLContext* context, OsBuffer* buffer, uint32_t offset) {
    HwContext::WriteFenceStamp(&context->device.hw, context);
    EmitPipelineSyncPostSync(context, buffer, offset,
                             kPipeSyncStreamerStall | kPipeSyncWriteTimestamp, 0);
}

// The half of a begin or an end that the phase selects.
bool EmitSnapshot(QueryGpuRecord* record, GLContext* context) {
    ReserveSnapshotRoom(context);
    uint32_t offset = kQueryBeginWord;
    if (record->phase == kQueryBegun) {
        record->phase = kQueryEnded;
        offset = kQueryEndWord;
    } else {
        if (record->phase == kQueryEnded && record->resultSeen == 0 &&
            !ReuseWait(record, context)) {
            return false;
        }
        if (record->words == nullptr) return false;
        WaitForReaders(record, context);
        for (int i = 0; i < 3; ++i) record->words[i] = kQueryWordUnwritten;
        record->phase = kQueryBegun;
        record->resultSeen = 0;
    }
    OsBuffer* buffer = ResultBuffer(record);
    switch (record->target) {
        case GL_TIME_ELAPSED:
            EmitTimestampSnapshot(context, buffer, offset);
            break;
        case GL_SAMPLES_PASSED:
        case GL_ANY_SAMPLES_PASSED:
        case GL_ANY_SAMPLES_PASSED_CONSERVATIVE:
            EmitPipelineSyncPostSync(context, buffer, offset,
                                     kPipeSyncDepthStall | kPipeSyncWriteDepthCount, 0);
            break;
        case GL_TIMESTAMP:
            if (offset == kQueryEndWord) EmitTimestampSnapshot(context, buffer, offset);
            break;
        case GL_PRIMITIVES_GENERATED:
        case GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN: {
            const uint32_t base = record->target == GL_PRIMITIVES_GENERATED
                                      ? kStreamStorageNeededRegister
                                      : kStreamPrimitivesWrittenRegister;
            EmitCommandStreamerStall(context);
            EmitStoreRegister64ToBuffer(context, buffer, base + 8 * record->stream, offset);
            break;
        }
        default:
            return false;
    }
    BatchBuffer* batch = &context->device.batch;
    if (record->phase == kQueryEnded) {
        ++record->sequence;
        EmitPipelineSyncWrite(context, buffer, kQueryCompletionWord, record->sequence);
        batch->holdsCommands = 1;
    }
    ++batch->commandStamp;
    return true;
}

}  // namespace

uint64_t ComputeQueryResult(uint32_t target, uint64_t begin, uint64_t end) {
    switch (target) {
        case GL_TIME_ELAPSED:
            return (end - begin) * kGpuTickNanoseconds;
        case GL_SAMPLES_PASSED:
        case GL_PRIMITIVES_GENERATED:
        case GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN:
            return end - begin;
        case GL_ANY_SAMPLES_PASSED:
        case GL_ANY_SAMPLES_PASSED_CONSERVATIVE:
            return end != begin ? 1 : 0;
        case GL_TIMESTAMP:
            return end * kGpuTickNanoseconds;
        default:
            return 0;
    }
}

void QueryGpuRecord::Init(QueryGpuRecord* record, uint32_t target, uint32_t stream) {
    *record = QueryGpuRecord{};
    record->target = target;
    record->stream = stream;
}

bool QueryGpuRecord::Begin(QueryGpuRecord* record, GLContext* context) {
    if (!KnownTarget(record->target)) return false;
    record->cpuSamples = 0;
    if (record->buffer == nullptr) {
        void* words = CreateMappedGpuBuffer(context, &record->buffer, kQueryResultBytes);
        if (words == nullptr) return false;
        record->words = static_cast<volatile uint64_t*>(words);
        for (int i = 0; i < 3; ++i) record->words[i] = kQueryWordUnwritten;
    }
    return EmitSnapshot(record, context);
}

bool QueryGpuRecord::End(QueryGpuRecord* record, GLContext* context) {
    // After a failed begin there is nothing to end: the record stays readable
    // (idle without buffer, or ended with its previous words).
    if (record->phase != kQueryBegun) return true;
    return EmitSnapshot(record, context);
}

uint64_t QueryGpuRecord::GetResult(QueryGpuRecord* record, GLContext* context) {
    if (record->buffer == nullptr || record->words == nullptr) return 0;
    if (NullHardware()) {
        record->resultSeen = 1;
    } else if (record->resultSeen == 0) {
        SubmitIfNeeded(record, context);
        SpinUntilComplete(record, context);
    }
    return ComputeQueryResult(record->target, record->words[0],
                              record->words[1] + record->cpuSamples);
}

bool QueryGpuRecord::IsResultAvailable(QueryGpuRecord* record, GLContext* context) {
    if (SkipsWaiting(record) || record->words == nullptr) {
        record->resultSeen = 1;
        return true;
    }
    SubmitIfNeeded(record, context);
    if (Complete(record, context)) {
        record->resultSeen = 1;
        return true;
    }
    return DetectorWaited(record, context);
}

void QueryGpuRecord::ReleaseBuffer(QueryGpuRecord* record, GLContext* context) {
    if (record->buffer == nullptr) return;
    ContextResourceAccess access(context);
    record->buffer->Unmap();
    GpuResource::ReleaseAndDelete(record->buffer, &access, &record->buffer);
    record->words = nullptr;
}

void QueryGpuRecord::EmitRenderPredicate(QueryGpuRecord* record, GLContext* context) {
    OsBuffer* buffer = ResultBuffer(record);
    if (buffer == nullptr) return;
    BatchBuffer* batch = &context->device.batch;
    const bool full =
        uint64_t{BatchBuffer::WriteOffset(batch)} + kSnapshotBytes >= batch->commandAreaSize;
    batch->nearlyFull = full ? 1 : 0;
    if (full) HwContext::SubmitBatch(&context->device.hw, context);
    // Only the low halves of the counts are loaded.
    EmitLoadRegisterFromBuffer(context, buffer, kPredicateSource0Register, kQueryEndWord,
                               kEncoderUsage);
    EmitLoadRegisterFromBuffer(context, buffer, kPredicateSource1Register, kQueryBeginWord,
                               kEncoderUsage);
    HwAppend(batch, &kCmdRenderPredicate, 4);
}
