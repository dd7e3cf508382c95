#include "gl/query/perf/perf_query_read.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/query/pause_hint.h"
#include "gl/query/perf/perf_query_objects.h"
#include "gl/query/perf/perf_query_sampling.h"
#include "gl/query/perf/raw_counter_record.h"
#include "gl/query/perf_counter_sets.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"
#include "os/gpu_resource.h"
#include "os/libdrm_functions.h"

namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};

uint64_t Read64(const volatile uint8_t* at) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t{at[i]} << (8 * i);
    return value;
}

void Put32(uint8_t* block, uint32_t offset, uint32_t value) {
    std::memcpy(block + offset, &value, 4);
}
void Put64(uint8_t* block, uint32_t offset, uint64_t value) {
    std::memcpy(block + offset, &value, 8);
}
void PutFloat(uint8_t* block, uint32_t offset, float value) {
    std::memcpy(block + offset, &value, 4);
}

// The named counters of the hardware sets from a raw record.
class HardwareBlock {
  public:
    HardwareBlock(const uint8_t* raw, uint64_t clocks, uint32_t cores, uint32_t deviceClass,
                  uint8_t* block)
        : raw_(raw), block_(block), c_(clocks), n_(cores), m_(deviceClass) {}

    uint64_t R(uint32_t x) const {
        uint64_t value = 0;
        std::memcpy(&value, raw_ + x, 8);
        return value;
    }
    uint32_t W(uint32_t x) const {
        uint32_t value = 0;
        std::memcpy(&value, raw_ + x, 4);
        return value;
    }
    uint64_t C() const { return c_; }
    uint64_t Sel1(uint32_t x) const { return (m_ & 1) != 0 ? R(x) : 0; }
    uint64_t Sel2(uint32_t x) const { return (m_ & 2) != 0 ? R(x) : 0; }

    void U64(uint32_t offset, uint64_t value) { Put64(block_, offset, value); }
    void U32(uint32_t offset, uint32_t value) { Put32(block_, offset, value); }
    // a / b in double, stored as a float; nothing when b is 0.
    void F(uint32_t offset, uint64_t a, uint64_t b) {
        if (b != 0) PutFloat(block_, offset, Quotient(a, b));
    }
    // F truncated to an integer; a quotient that no u32 holds gives 0.
    void P(uint32_t offset, uint64_t a, uint64_t b) {
        if (b == 0) return;
        const float q = Quotient(a, b);
        const bool fits = std::isfinite(q) && q >= 0.0f && q < 4294967296.0f;
        U32(offset, fits ? static_cast<uint32_t>(q) : 0);
    }
    // Per-core fractions: a / (C x N).
    void PerCore(uint32_t offset, uint32_t x) {
        if (n_ != 0) F(offset, R(x), c_ * n_);
    }
    // The two sampler units' share of the clocks.
    void Samplers(uint32_t offset, uint32_t second, uint32_t first) {
        const uint32_t units = (m_ & 1) + ((m_ & 2) != 0 ? 1 : 0);
        if (units == 0 || c_ == 0) return;
        const double sum = static_cast<double>(Sel2(second)) / units / static_cast<double>(c_) +
                           static_cast<double>(Sel1(first)) / units / static_cast<double>(c_);
        PutFloat(block_, offset, static_cast<float>(sum));
    }
    // The stage thread fields: P(a, T) pairs of vertex, geometry and
    // fragment stages at `at`, then the three thread counts at `threads`.
    void StageThreads(uint32_t at, const uint32_t (&pairs)[3][2], uint32_t threads) {
        const uint64_t counts[3] = {R(48), R(208), R(248)};
        for (int stage = 0; stage < 3; ++stage) {
            P(at + 8 * stage, R(pairs[stage][0]), counts[stage]);
            P(at + 8 * stage + 4, R(pairs[stage][1]), counts[stage]);
            U64(threads + 8 * stage, counts[stage]);
        }
    }
    // The four per-core fractions of the vertex stage, then the four of the
    // geometry and fragment stages.
    void PerCoreFractions(uint32_t at) {
        const uint32_t sources[8] = {8, 16, 24, 32, 184, 192, 224, 232};
        for (uint32_t i = 0; i < 8; ++i) PerCore(at + 4 * i, sources[i]);
    }
    // R(280) + R(264), R(288) + R(272), R(296), R(304), R(328) from `at`.
    void Primitives(uint32_t at) {
        U64(at, R(280) + R(264));
        U64(at + 8, R(288) + R(272));
        U64(at + 16, R(296));
        U64(at + 24, R(304));
        U64(at + 32, R(328));
    }

  private:
    static float Quotient(uint64_t a, uint64_t b) {
        return static_cast<float>(static_cast<double>(a) / static_cast<double>(b));
    }
    const uint8_t* raw_;
    uint8_t* block_;
    uint64_t c_;
    uint32_t n_;
    uint32_t m_;
};

constexpr uint32_t kFullStagePairs[3][2] = {{24, 32}, {184, 192}, {224, 232}};
constexpr uint32_t kReducedStagePairs[3][2] = {{24, 40}, {184, 200}, {224, 240}};

// 516 and 519 (240 bytes), and the first 208 bytes of 520 and 521.
void FullHardwareBlock(HardwareBlock& b) {
    b.U64(0, b.R(0));
    b.F(8, b.R(336), b.C());
    b.F(12, b.R(440), b.C());
    b.PerCoreFractions(16);
    b.Samplers(48, 376, 368);
    b.Samplers(52, 392, 384);
    b.StageThreads(56, kFullStagePairs, 80);
    b.U64(104, b.R(472) << 2);
    b.U64(112, (b.Sel1(400) + b.Sel2(408)) << 2);
    b.Primitives(120);
    b.U64(160, b.R(432) << 6);
    b.U64(168, (b.Sel1(416) + b.Sel2(424)) << 6);
    b.U64(176, b.R(456) << 6);
    b.U64(184, b.R(464) << 6);
    b.U64(192, b.R(488) << 6);
    b.U64(200, b.R(480) << 7);
    b.U64(208, b.C());
    b.U32(216, b.W(512));
    b.U32(220, b.W(516));
    b.U64(224, b.R(520));
}

// 523 (168 bytes), 524 and 525 (184 bytes).
void ReplacementBlock(HardwareBlock& b, bool wide) {
    b.U64(0, b.R(0));
    b.F(8, b.R(336), b.C());
    b.PerCoreFractions(12);
    b.StageThreads(44, kFullStagePairs, 72);
    b.Primitives(96);
    b.U64(136, b.C());
    b.U32(144, b.W(512));
    b.U32(148, b.W(516));
    b.U64(152, b.R(520));
    if (!wide) {
        b.U64(160, b.R(360));
        return;
    }
    b.U64(160, b.R(496) << 6);
    b.U64(168, b.R(504) << 6);
    b.U64(176, b.R(360));
}

// The stage thread pairs of 522 sit 4 bytes apart, each stage 8 bytes on.
void ReducedBlock(HardwareBlock& b) {
    b.U64(0, b.R(0));
    b.StageThreads(8, kReducedStagePairs, 32);
    b.Primitives(56);
    b.U32(96, b.W(512));
    b.U32(100, b.W(516));
    b.U64(104, b.R(520));
    b.U64(112, b.R(360));
}

OsBuffer* SnapshotBuffer(const PerfQueryObject* object) {
    return object->snapshot != nullptr ? object->snapshot->buffer : nullptr;
}

// The batch-end stamp the GPU wrote last: every batch before it is done.
uint64_t CompletedFenceStamp(GLContext* context) {
    const BatchBuffer* batch = &context->device.batch;
    if (batch->stampMapping == nullptr) return 0;
    return Read64(batch->stampMapping + kStampOffsetBatchEnd);
}

struct CompletionWords {
    uint32_t last;
    uint32_t marker;
};

CompletionWords CompletionOf(uint32_t kind) {
    switch (kind) {
        case 1:
            return {144, kPipelineMarkerOffset};
        case 2:
            return {320, kHardwareMarkerOffset};
        default:
            return {kSpecialMarkerOffset, kSpecialMarkerOffset};
    }
}

bool Complete(const PerfQueryObject* object, GLContext* context, CompletionWords words) {
    const volatile uint8_t* snapshot = object->snapshotCpu;
    const OsBuffer* buffer = SnapshotBuffer(object);
    if (snapshot == nullptr || buffer == nullptr) return true;
    if (Read64(snapshot + words.marker) == object->sampleCounter &&
        Read64(snapshot + words.last) != kAllOnes &&
        CompletedFenceStamp(context) >= LastBatchUse(buffer)) {
        return true;
    }
    // Every batch that writes the snapshot was handed on and the GPU holds
    // the buffer no longer: the batch was discarded or refused, and the
    // words stay as they are.
    if (buffer->bo == nullptr) return true;
    if (LastBatchUse(buffer) > context->device.batch.submittedStamp) return false;
    return GetLibdrmFunctions().boBusy(buffer->bo) == 0;
}

uint64_t SnapshotValue(const PerfQueryObject* object, uint32_t offset) {
    return Read64(object->snapshotCpu + offset);
}

void BuildPipelineRaw(PerfQueryObject* object, const PerfSamplingDevice& device) {
    uint64_t delta[kPipelineRegisterCount];
    for (uint32_t i = 0; i < kPipelineRegisterCount; ++i) {
        delta[i] = SnapshotValue(object, kPipelineEndOffset + 8 * i) -
                   SnapshotValue(object, kPipelineBeginOffset + 8 * i);
    }
    if (device.quarterLastRegister != 0) delta[7] >>= 2;
    uint8_t* raw = object->rawResult;
    if (object->queryId == 0x102) {
        const uint32_t chosen[6] = {0, 1, 2, 5, 6, 7};
        for (uint32_t i = 0; i < 6; ++i) Put64(raw, 8 * i, delta[chosen[i]]);
        return;
    }
    for (uint32_t i = 0; i < kPipelineRegisterCount; ++i) Put64(raw, 8 * i, delta[i]);
}

void BuildHardwareRaw(PerfQueryObject* object, const PerfSamplingDevice& device) {
    uint8_t* raw = object->rawResult;
    ComputeRawHardwareCounters(raw, object->snapshotCpu, object->endTime, object->reportList,
                               device.reportsSkipped == 0);
    if ((object->queryId == 0x204 || object->queryId == 0x205) && device.sixteenthWideB != 0) {
        uint64_t wide = 0;
        std::memcpy(&wide, raw + kRawWideB, 8);
        Put64(raw, kRawWideB, wide >> 4);
    }
    Put32(raw, kRawSplitOccured, object->deviceCounterBegin != object->deviceCounterEnd ? 1 : 0);
}

}  // namespace

uint32_t ComputePerfQueryBlock(uint32_t queryId, const uint8_t* raw, uint32_t cores,
                               uint32_t deviceClass, uint8_t* block, uint32_t blockSize) {
    uint32_t size = 0, counters = 0;
    if (!GetCounterSetSize(static_cast<int32_t>(queryId), &size, &counters)) return 0;
    switch (queryId) {
        case 0x102:
        case 0x80000106:
        case 0x80000203:
        case 0x80000204:
        case 0x80000205:
            if (blockSize < size) return 0;
            std::memcpy(block, raw, size);
            return size;
        case 0x205:
        case 0x206:
        case 0x301:
        case 0x302:
            return 0;
        default:
            break;
    }
    // The hardware sets: the block never passes the set's size.
    if (blockSize < size) return 0;
    std::memset(block, 0, size);
    uint64_t clocks = 0;
    std::memcpy(&clocks, raw + (queryId == 0x204 ? 448 : 392), 8);
    HardwareBlock b(raw, clocks, cores, deviceClass, block);
    switch (queryId) {
        case 0x204:
        case 0x207:
            FullHardwareBlock(b);
            b.U64(232, b.R(360));
            break;
        case 0x208:
        case 0x209:
            FullHardwareBlock(b);
            b.U64(232, b.R(496) << 6);
            b.U64(240, b.R(504) << 6);
            b.U64(248, b.R(360));
            break;
        case 0x20A:
            ReducedBlock(b);
            break;
        case 0x20B:
            ReplacementBlock(b, false);
            break;
        case 0x20C:
        case 0x20D:
            ReplacementBlock(b, true);
            break;
        default:
            return 0;
    }
    return size;
}

void ReadPerfQueryData(PerfQueryObject* object, GLContext* context, uint32_t flags,
                       int32_t dataSize, void* data, uint32_t* bytesWritten) {
    *bytesWritten = 0;
    if (object->kind < 1 || object->kind > 3) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const CompletionWords words = CompletionOf(object->kind);
    if (GetBoolSetting(Setting::ZIV_nullHardware)) {
        object->ready = 1;
        if (dataSize > 0) std::memset(data, 0, static_cast<size_t>(dataSize));
        return;
    }
    if (object->ended == 0 || dataSize < 0 || static_cast<uint32_t>(dataSize) < object->dataSize) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const PerformanceQueryRegistry* sets = context->device.perfRegistry;
    const PerfSamplingDevice device = sets != nullptr ? sets->sampling : PerfSamplingDevice{};
    if (object->ready == 0) {
        const MetricsConfigurationBlock& block = object->configuration;
        const bool unconfigured = object->kind == 2 && block.list1Id == 0 && block.list2Id == 0;
        if (!unconfigured) {
            if (!Complete(object, context, words) &&
                (flags == kPerfQueryFlush || flags == kPerfQueryWait)) {
                FlushBatch(context, 5);
                // The wait has no time-out: the GPU writes the marker and the
                // batch-end stamp once the batch runs.
                while (flags == kPerfQueryWait && !Complete(object, context, words)) PauseHint();
            }
            if (!Complete(object, context, words)) return;
            if (object->kind == 1) BuildPipelineRaw(object, device);
            if (object->kind == 2) BuildHardwareRaw(object, device);
        }
        object->ready = 1;
    }
    const uint32_t cores = sets != nullptr ? sets->coreCount : 0;
    const uint32_t deviceClass = sets != nullptr ? sets->deviceClass : 0;
    *bytesWritten =
        ComputePerfQueryBlock(object->queryId, object->rawResult, cores, deviceClass,
                              static_cast<uint8_t*>(data), static_cast<uint32_t>(dataSize));
}
