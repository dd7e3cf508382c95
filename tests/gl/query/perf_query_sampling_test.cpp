// Performance-query sampling and read-back on a context made in-process on
// the simulated device: the commands of each kind, the values the GPU's
// register stores and reports give, the completion flags, the group
// conflicts, the clock-gating restore and the checks of the entry points.
#include "gl/query/perf/perf_query_sampling.h"

#include <GL/gl.h>
#include <libdrm/i915_drm.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dri/settings.h"
#include "gl/query/perf/metrics_state.h"
#include "gl/query/perf/perf_query_entry_points.h"
#include "gl/query/perf/perf_query_objects.h"
#include "gl/query/perf/perf_query_read.h"
#include "gl/query/perf_counter_sets.h"
#include "hw/command_encoders.h"
#include "os/gpu_resource.h"
#include "tests/gl/query/perf_query_fixture.h"

namespace {

constexpr Family kProduct13 = kFamilies[0];
// The simulated GPU's report counters: report dword w is register
// 0x2C00 + 4 w of the context.
constexpr uint32_t kReportCounterRegisters = 0x2C00;

class PerfQuerySamplingTest : public PerfQueryTest {
  protected:
    void TearDown() override {
        PerfQueryTest::TearDown();
        simk_set_timestamp(0, 0);
    }
    // Reads into `out` (resized to `size`); the bytes written.
    GLuint Read(GLuint handle, GLuint flags, std::vector<uint8_t>* out, GLsizei size) {
        out->assign(static_cast<size_t>(size), 0xAB);
        GLuint written = 0xDEAD;
        gl::glGetPerfQueryDataQUELT(handle, flags, size, out->data(), &written);
        return written;
    }
    // The hardware context of the simulated GPU, known after a submission.
    uint32_t GpuContext() {
        EmitScoreboardStall(context_);
        Batch()->holdsCommands = 1;
        gl::glFlush();
        const size_t n = simk_batch_count(fd_);
        EXPECT_GT(n, 0u);
        return n > 0 ? simk_get_batch(fd_, n - 1)->context_id : 0;
    }
    void Set64(uint32_t gpu, uint32_t reg, uint64_t value) {
        simk_gpu_set_register(fd_, gpu, reg, static_cast<uint32_t>(value));
        simk_gpu_set_register(fd_, gpu, reg + 4, static_cast<uint32_t>(value >> 32));
    }
    // The snapshot-buffer offsets the written commands address, by name.
    std::vector<uint32_t> Deltas(const DecodedBatch& batch, const char* name, size_t dword,
                                 const PerfQueryObject* object) {
        const uint32_t base = static_cast<uint32_t>(object->snapshot->buffer->bo->offset64);
        std::vector<uint32_t> deltas;
        for (const BatchCommand& c : batch.commands) {
            if (std::string(c.name) == name) deltas.push_back(c[dword] - base);
        }
        return deltas;
    }
    static uint64_t U64(const std::vector<uint8_t>& data, size_t offset) {
        uint64_t value = 0;
        std::memcpy(&value, data.data() + offset, 8);
        return value;
    }
    static uint32_t U32(const std::vector<uint8_t>& data, size_t offset) {
        uint32_t value = 0;
        std::memcpy(&value, data.data() + offset, 4);
        return value;
    }
    static float F32(const std::vector<uint8_t>& data, size_t offset) {
        float value = 0;
        std::memcpy(&value, data.data() + offset, 4);
        return value;
    }
};

// The begin and end of a pipeline sample store the eight 64-bit statistics
// registers at 0 and 88, the end first writes its marker at 176; a re-begin
// resets the end area on the GPU first.
TEST_F(PerfQuerySamplingTest, PipelineSampleCommands) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct13));
    const GLuint handle = Create(258);
    PerfQueryObject* object = Sampling(handle);
    ASSERT_NE(object, nullptr);
    std::vector<uint32_t> registers, begin, end;
    for (uint32_t i = 0; i < 8; ++i) {
        registers.push_back(0x2310 + 8 * i);
        registers.push_back(0x2314 + 8 * i);
        begin.push_back(8 * i);
        begin.push_back(8 * i + 4);
        end.push_back(88 + 8 * i);
        end.push_back(92 + 8 * i);
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Mark();
        gl::glBeginPerfQueryQUELT(handle);
        DecodedBatch written = Written();
        EXPECT_EQ(Deltas(written, "register-to-memory", 2, object), begin);
        std::vector<uint32_t> stored;
        for (const BatchCommand& c : written.commands) {
            if (std::string(c.name) == "register-to-memory") stored.push_back(c[1]);
        }
        EXPECT_EQ(stored, registers);
        // The re-begin's eleven all-ones writes over 88 to 168.
        std::vector<uint32_t> cleared;
        for (uint32_t offset = 88; round == 1 && offset <= 168; offset += 8) {
            cleared.push_back(offset);
        }
        EXPECT_EQ(Deltas(written, "memory-immediate", 2, object), cleared);
        for (const BatchCommand& c : written.commands) {
            if (std::string(c.name) != "memory-immediate") continue;
            EXPECT_EQ(c[3] & c[4], 0xFFFFFFFFu);
        }
        Mark();
        gl::glEndPerfQueryQUELT(handle);
        written = Written();
        EXPECT_EQ(Deltas(written, "register-to-memory", 2, object), end);
        EXPECT_EQ(Deltas(written, "memory-immediate", 2, object), std::vector<uint32_t>{176});
        const BatchCommand* marker = written.Find("memory-immediate");
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ((*marker)[3], static_cast<uint32_t>(round + 1));
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Ending twice: the instance is no longer active.
    gl::glEndPerfQueryQUELT(handle);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

// The data of the pipeline sets are the differences of what the GPU stored
// at the begin and at the end, read when the sample is complete.
TEST_F(PerfQuerySamplingTest, PipelineSampleValues) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct13));
    const uint32_t gpu = GpuContext();
    const GLuint statistics = Create(258), raw = Create(0x80000106);
    ASSERT_NE(raw, 0u);
    uint64_t begin[8], end[8], delta[8];
    for (uint32_t i = 0; i < 8; ++i) {
        begin[i] = (uint64_t{i} << 32) | (0x1000u * (i + 1));
        delta[i] = 7 * (i + 1) + (i == 4 ? (uint64_t{1} << 32) : 0);
        end[i] = begin[i] + delta[i];
        Set64(gpu, 0x2310 + 8 * i, begin[i]);
    }
    gl::glBeginPerfQueryQUELT(statistics);
    gl::glBeginPerfQueryQUELT(raw);
    gl::glFlush();
    for (uint32_t i = 0; i < 8; ++i) Set64(gpu, 0x2310 + 8 * i, end[i]);
    gl::glEndPerfQueryQUELT(statistics);
    gl::glEndPerfQueryQUELT(raw);

    std::vector<uint8_t> data;
    // Nothing submitted yet: no data, no error, and the buffer untouched.
    EXPECT_EQ(Read(statistics, 0, &data, 48), 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(data[0], 0xAB);
    // The flush flag ends the batch; a later read finds the data once the
    // GPU has run it (at once when the GPU runs each batch at its
    // submission).
    uint32_t written = Read(statistics, kPerfQueryFlush, &data, 64);
    while (written == 0) written = Read(statistics, 0, &data, 64);
    EXPECT_EQ(written, 48u);
    const uint32_t chosen[6] = {0, 1, 2, 5, 6, 7};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(U64(data, 8 * i), delta[chosen[i]]) << i;
    EXPECT_EQ(data[48], 0xAB) << "only the set's bytes are written";
    EXPECT_EQ(Read(raw, 0, &data, 64), 64u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(U64(data, 8 * i), delta[i]) << i;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // A ready sample is not decoded again: its data come from the raw area.
    std::memset(Sampling(raw)->snapshotCpu, 0, 184);
    EXPECT_EQ(Read(raw, kPerfQueryWait, &data, 64), 64u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(U64(data, 8 * i), delta[i]) << i;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PerfQuerySamplingTest, QuarteredLastRegister) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct13));
    const uint32_t gpu = GpuContext();
    context_->device.perfRegistry->sampling.quarterLastRegister = 1;
    const GLuint statistics = Create(258);
    Set64(gpu, 0x2348, 10);
    gl::glBeginPerfQueryQUELT(statistics);
    gl::glFlush();
    Set64(gpu, 0x2348, 10 + 403);
    gl::glEndPerfQueryQUELT(statistics);
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(statistics, kPerfQueryWait, &data, 48), 48u);
    EXPECT_EQ(U64(data, 40), 403u >> 2);
}

// A hardware sample on a family-15 device: the begin programs the clock
// gating and the set's register list, saves the report control, stores the
// split, wide and frequency registers and writes a report; the end writes
// its marker, the second report and the end registers.
TEST_F(PerfQuerySamplingTest, HardwareSampleCommands) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct15));
    const GLuint handle = Create(519);
    PerfQueryObject* object = Sampling(handle);
    ASSERT_NE(object, nullptr);
    const uint32_t listCount = object->configuration.list1Count;
    ASSERT_GT(listCount, 0u);
    Mark();
    gl::glBeginPerfQueryQUELT(handle);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    DecodedBatch written = Written();
    const uint32_t gating = object->configuration.clockGatingCount;
    ASSERT_GT(gating, 0u) << "the first hardware sample programs the clock gating";
    EXPECT_EQ(GetPerfQueryProcessState().clockGatingProgrammed, 1);
    // Clock gating, list 1, the report-control value.
    EXPECT_EQ(written.Count("register-immediate"), gating + listCount + 1);
    const BatchCommand* firstList = written.Find("register-immediate", gating);
    ASSERT_NE(firstList, nullptr);
    EXPECT_EQ((*firstList)[1], object->configuration.list1[0]);
    EXPECT_EQ((*firstList)[2], object->configuration.list1[1]);
    const BatchCommand* control = written.Find("register-immediate", gating + listCount);
    EXPECT_EQ((*control)[1], 0x2360u);
    EXPECT_EQ((*control)[2], 0x17u);
    // First the clock-gating registers go to the save buffer.
    std::vector<uint32_t> gatingStores;
    for (const BatchCommand& c : written.commands) {
        if (std::string(c.name) == "register-to-memory" && gatingStores.size() < gating) {
            gatingStores.push_back(c[1]);
        }
    }
    for (uint32_t i = 0; i < gating; ++i) {
        EXPECT_EQ(gatingStores[i], object->configuration.clockGating[i].reg) << i;
    }
    std::vector<uint32_t> stores = Deltas(written, "register-to-memory", 2, object);
    stores.erase(stores.begin(), stores.begin() + gating);
    EXPECT_EQ(stores,
              (std::vector<uint32_t>{664, 668, 668, 668, 668, 648, 256, 260, 264, 268, 676}));
    EXPECT_EQ(Deltas(written, "register-from-memory", 2, object),
              (std::vector<uint32_t>{668, 668, 668, 668, 0, 64, 128, 192, 664}));
    const BatchCommand* report = written.Find("performance-report");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(Deltas(written, "performance-report", 1, object), std::vector<uint32_t>{0});
    const uint32_t sequence = GetPerfQueryProcessState().reportSequence;
    EXPECT_EQ((*report)[2], (0x12345u << 12) | (sequence & 0xFFF));
    // The configuration goes out once: a second sample programs nothing.
    gl::glEndPerfQueryQUELT(handle);
    Mark();
    gl::glBeginPerfQueryQUELT(handle);
    written = Written();
    EXPECT_EQ(written.Count("register-immediate"), 1u);
    EXPECT_EQ(written.Count("memory-immediate"), 40u) << "the end area reset";

    Mark();
    gl::glEndPerfQueryQUELT(handle);
    written = Written();
    EXPECT_EQ(Deltas(written, "memory-immediate", 2, object), std::vector<uint32_t>{640});
    EXPECT_EQ(Deltas(written, "register-to-memory", 2, object),
              (std::vector<uint32_t>{664, 668, 668, 668, 668, 576, 580, 584, 588, 652, 680}));
    EXPECT_EQ(Deltas(written, "performance-report", 1, object), std::vector<uint32_t>{320});
    EXPECT_EQ((*written.Find("performance-report"))[2] & 0xFFF, (sequence + 3) & 0xFFF);

    // Without reports: markers and registers, no report and no loads from it.
    context_->device.perfRegistry->sampling.reportsSkipped = 1;
    context_->device.perfRegistry->sampling.noWideCounters = 1;
    Mark();
    gl::glBeginPerfQueryQUELT(handle);
    gl::glEndPerfQueryQUELT(handle);
    written = Written();
    EXPECT_EQ(written.Count("performance-report"), 0u);
    EXPECT_EQ(Deltas(written, "register-to-memory", 2, object),
              (std::vector<uint32_t>{664, 668, 668, 668, 668, 648, 676, 664, 668, 668, 668, 668,
                                     652, 680}));
    EXPECT_EQ(Deltas(written, "memory-immediate", 2, object).back(), 640u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// The counters of set 519 from the reports the simulated GPU wrote: report
// dword w's difference is raw value 8 + 8 (w - 3), dword 1 the timestamp.
TEST_F(PerfQuerySamplingTest, HardwareSampleValues) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct15));
    const uint32_t gpu = GpuContext();
    const GLuint handle = Create(519);
    ASSERT_NE(handle, 0u);
    auto raw = [](uint32_t x) { return 3 + (x - 8) / 8; };  // the report dword of R(x)
    // Begin values w x 100, differences below.
    std::vector<uint32_t> delta(64, 0);
    delta[raw(8)] = 3000;     // vertex-stage busy
    delta[raw(24)] = 1000;    // P(R(24), Tvs)
    delta[raw(32)] = 0xFFFF;  // with Tvs 7
    delta[raw(48)] = 7;       // Tvs
    delta[raw(264)] = 5;
    delta[raw(280)] = 11;
    delta[raw(336)] = 250;
    delta[raw(368)] = 600;
    delta[raw(392)] = 1000;  // C of every set but 516
    delta[raw(472)] = 9;
    for (uint32_t w = 3; w < 64; ++w) {
        simk_gpu_set_register(fd_, gpu, kReportCounterRegisters + 4 * w, 100 * w);
    }
    // A counter that wraps contributes its 32-bit difference.
    simk_gpu_set_register(fd_, gpu, kReportCounterRegisters + 4 * raw(464), 0xFFFFFFFE);
    delta[raw(464)] = 3;
    simk_set_timestamp(1, 0xFFFFFFF0);
    gl::glBeginPerfQueryQUELT(handle);
    gl::glFlush();
    for (uint32_t w = 3; w < 64; ++w) {
        const uint32_t before = w == raw(464) ? 0xFFFFFFFE : 100 * w;
        simk_gpu_set_register(fd_, gpu, kReportCounterRegisters + 4 * w, before + delta[w]);
    }
    simk_set_timestamp(1, 0x10);
    gl::glEndPerfQueryQUELT(handle);
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(handle, 0, &data, 240), 0u);
    EXPECT_EQ(Read(handle, kPerfQueryWait, &data, 240), 240u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // 32 ticks of 80 ns across the wrap.
    EXPECT_EQ(U64(data, 0), 2560u);
    const double c = 1000, cores = 2;  // family 15: 2 cores, class code 1
    EXPECT_EQ(F32(data, 8), static_cast<float>(250 / c));
    EXPECT_EQ(F32(data, 16), static_cast<float>(3000 / (c * cores)));
    EXPECT_EQ(F32(data, 48), static_cast<float>(600 / 1.0 / c));  // first sampler unit only
    EXPECT_EQ(U32(data, 56), 1000u / 7);
    EXPECT_EQ(U32(data, 60), 0xFFFFu / 7);
    EXPECT_EQ(U64(data, 80), 7u);
    EXPECT_EQ(U32(data, 64), 0u) << "no geometry threads";
    EXPECT_EQ(U64(data, 104), 9u << 2);
    EXPECT_EQ(U64(data, 120), 16u);
    EXPECT_EQ(U64(data, 184), 3u << 6);
    EXPECT_EQ(U64(data, 208), 1000u);
    EXPECT_EQ(U32(data, 216), 0u);
    // The begin timestamp in nanoseconds.
    EXPECT_EQ(U64(data, 232), uint64_t{0xFFFFFFF0} * 80);
}

// Every set of each family samples and reads back: the bytes written are
// the set's size, none for the sets without computation.
TEST_F(PerfQuerySamplingTest, EverySetOfEachFamilyReadsBack) {
    struct Row {
        Family family;
        std::vector<std::pair<GLuint, GLuint>> sets;  // id, bytes written
    };
    const std::vector<std::pair<GLuint, GLuint>> raw = {
        {0x80000106, 64}, {0x80000203, 536}, {0x80000204, 536}, {0x80000205, 536}};
    const Row rows[] = {
        {kFamilies[0], {{516, 240}, {258, 48}}},
        {kFamilies[1], {{518, 0}, {517, 0}, {258, 48}}},
        {kProduct15, {{519, 240}, {520, 256}, {521, 256}, {258, 48}, {769, 0}, {770, 0}}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.family.name);
        ASSERT_NO_FATAL_FAILURE(OpenEnabled(row.family));
        std::vector<std::pair<GLuint, GLuint>> sets = row.sets;
        sets.insert(sets.end(), raw.begin(), raw.end());
        for (const auto& [id, bytes] : sets) {
            SCOPED_TRACE(id);
            const GLuint handle = Create(id);
            ASSERT_NE(handle, 0u);
            gl::glBeginPerfQueryQUELT(handle);
            gl::glEndPerfQueryQUELT(handle);
            context_->pendingError = GL_NO_ERROR;  // 770's refused override
            std::vector<uint8_t> data;
            EXPECT_EQ(Read(handle, kPerfQueryWait, &data, 536), bytes);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            gl::glDeletePerfQueryQUELT(handle);
        }
        EXPECT_EQ(GetPerfQueryProcessState().live[6], 0);
        Close();
    }
}

// The formulas of the hardware sets on a hand-made raw record: divisors of
// 0 leave fields at 0, a quotient no u32 holds gives 0, and each set's block
// stays within its size.
TEST_F(PerfQuerySamplingTest, HardwareBlocksFromRawRecords) {
    uint8_t raw[536] = {};
    auto put = [&](uint32_t x, uint64_t v) { std::memcpy(raw + x, &v, 8); };
    put(0, 12345);
    put(24, uint64_t{1} << 40);  // P(R(24), Tvs) with Tvs 1: out of range
    put(48, 1);
    put(336, 77);
    put(360, 999);
    put(448, 0);  // C of 516
    put(392, 4);  // C of the others
    put(496, 5);
    put(504, 6);
    std::vector<uint8_t> block(300, 0xAB);
    struct Case {
        uint32_t id;
        uint32_t size;
        uint32_t clockOffset;  // where C lands, 0 for none
        uint32_t timestampOffset;
    };
    const Case cases[] = {{0x204, 240, 208, 232}, {0x207, 240, 208, 232}, {0x208, 256, 208, 248},
                          {0x209, 256, 208, 248}, {0x20A, 120, 0, 112},   {0x20B, 168, 136, 160},
                          {0x20C, 184, 136, 176}, {0x20D, 184, 136, 176}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::fill(block.begin(), block.end(), 0xAB);
        EXPECT_EQ(ComputePerfQueryBlock(c.id, raw, 2, 3, block.data(), 300), c.size);
        EXPECT_EQ(block[c.size], 0xAB);
        EXPECT_EQ(U64(block, 0), 12345u);
        EXPECT_EQ(U64(block, c.timestampOffset), 999u);
        const uint64_t clocks = c.id == 0x204 ? 0 : 4;
        if (c.clockOffset != 0) {
            EXPECT_EQ(U64(block, c.clockOffset), clocks);
        }
        const size_t pOffset = c.id == 0x204 || c.id == 0x207 || c.id == 0x208 || c.id == 0x209 ? 56
                               : c.id == 0x20A                                                  ? 8
                                               : 44;
        EXPECT_EQ(U32(block, pOffset), 0u) << "out of range";
        if (c.id != 0x20A) {
            EXPECT_EQ(F32(block, 8), clocks != 0 ? 77.0f / 4 : 0.0f) << "divisor 0 leaves 0";
        }
        if (c.id == 0x208 || c.id == 0x209) {
            EXPECT_EQ(U64(block, 232), 5u << 6);
            EXPECT_EQ(U64(block, 240), 6u << 6);
        }
    }
    // Too small a block writes nothing; the sets without computation none.
    EXPECT_EQ(ComputePerfQueryBlock(0x207, raw, 2, 3, block.data(), 239), 0u);
    for (uint32_t id : {0x205u, 0x206u, 0x301u, 0x302u}) {
        EXPECT_EQ(ComputePerfQueryBlock(id, raw, 2, 3, block.data(), 300), 0u) << id;
    }
    EXPECT_EQ(ComputePerfQueryBlock(0x80000204u, raw, 2, 3, block.data(), 535), 0u);
    std::vector<uint8_t> wide(536);
    EXPECT_EQ(ComputePerfQueryBlock(0x80000204u, raw, 2, 3, wide.data(), 536), 536u);
    EXPECT_EQ(std::memcmp(wide.data(), raw, 536), 0);
}

// Hardware sets of different groups exclude each other in every context;
// the pipeline sets never conflict.
TEST_F(PerfQuerySamplingTest, GroupConflicts) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct15));
    const GLuint set2 = Create(520), set3 = Create(521), set1 = Create(519), pipe = Create(258);
    const GLuint second2 = Create(520);
    gl::glBeginPerfQueryQUELT(set2);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    for (GLuint other : {set3, set1}) {
        gl::glBeginPerfQueryQUELT(other);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << other;
    }
    gl::glBeginPerfQueryQUELT(second2);  // the same group
    gl::glBeginPerfQueryQUELT(pipe);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glBeginPerfQueryQUELT(set2);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "already active";
    for (GLuint handle : {set2, second2, pipe}) gl::glEndPerfQueryQUELT(handle);
    gl::glBeginPerfQueryQUELT(set3);
    gl::glEndPerfQueryQUELT(set3);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const PerfQueryProcessState& process = GetPerfQueryProcessState();
    for (int kind = 1; kind < 4; ++kind) EXPECT_EQ(process.activeByKind[kind], 0);
}

// Special sets: 769 switches null rendering on and off around its marker;
// 770's frequency override is refused at both ends. Neither has data.
TEST_F(PerfQuerySamplingTest, SpecialSets) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct15));
    const GLuint nullHardware = Create(769), frequency = Create(770);
    PerfQueryObject* object = Sampling(nullHardware);
    Mark();
    gl::glBeginPerfQueryQUELT(nullHardware);
    gl::glEndPerfQueryQUELT(nullHardware);
    const DecodedBatch written = Written();
    ASSERT_EQ(written.Count("register-immediate"), 2u);
    EXPECT_EQ((*written.Find("register-immediate", 0))[1], 0x20C0u);
    EXPECT_EQ((*written.Find("register-immediate", 0))[2], 0x001C001Cu);
    EXPECT_EQ((*written.Find("register-immediate", 1))[2], 0x001C0000u);
    EXPECT_EQ(Deltas(written, "memory-immediate", 2, object), std::vector<uint32_t>{0});
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(nullHardware, kPerfQueryWait, &data, 4), 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    Mark();
    gl::glBeginPerfQueryQUELT(frequency);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glEndPerfQueryQUELT(frequency);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(Written().Count("register-immediate"), 0u);
    EXPECT_EQ(Read(frequency, 0, &data, 4), 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// The data entry point's checks, each with its error and nothing written.
TEST_F(PerfQuerySamplingTest, DataChecks) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct13));
    const GLuint handle = Create(516);
    std::vector<uint8_t> data;
    struct Case {
        GLuint handle;
        GLsizei size;
        GLenum error;
    };
    // Never ended, unknown handle, a byte short, a negative size.
    const Case before[] = {{handle, 240, GL_INVALID_OPERATION},
                           {handle + 1, 240, GL_INVALID_VALUE},
                           {handle, 239, GL_INVALID_VALUE},
                           {handle, -1, GL_INVALID_VALUE}};
    for (const Case& c : before) {
        data.assign(240, 0xAB);
        GLuint written = 0;
        gl::glGetPerfQueryDataQUELT(c.handle, kPerfQueryWait, c.size, data.data(), &written);
        EXPECT_EQ(Error(), c.error) << c.handle << " " << c.size;
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(data, std::vector<uint8_t>(240, 0xAB));
    }
    // An entry that records an error leaves the byte count alone.
    gl::glBeginPerfQueryQUELT(handle);
    EXPECT_EQ(Read(handle, kPerfQueryWait, &data, 240), 0xDEADu);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << "begun, not ended";
    EXPECT_EQ(data[0], 0xAB);
    gl::glEndPerfQueryQUELT(handle);
    GLuint written = 0;
    gl::glGetPerfQueryDataQUELT(handle, 0, 240, nullptr, &written);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glGetPerfQueryDataQUELT(handle, 0, 240, data.data(), nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glBeginPerfQueryQUELT(handle + 5);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glEndPerfQueryQUELT(handle + 5);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    // Without the extension.
    context_->extensionEnables[kPerfQueriesExtension] = 0;
    for (auto call : {gl::glBeginPerfQueryQUELT, gl::glEndPerfQueryQUELT}) {
        call(handle);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    }
    EXPECT_EQ(Read(handle, kPerfQueryWait, &data, 240), 0xDEADu);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

// With "ZIV_nullHardware" a read returns no bytes and a zeroed buffer.
TEST_F(PerfQuerySamplingTest, NullHardwareReadsZeroes) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct13));
    const bool saved = GetBoolSetting(Setting::ZIV_nullHardware);
    SetBoolSetting(Setting::ZIV_nullHardware, true);
    const GLuint handle = Create(258);
    gl::glBeginPerfQueryQUELT(handle);
    gl::glEndPerfQueryQUELT(handle);
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(handle, kPerfQueryWait, &data, 60), 0u);
    EXPECT_EQ(data, std::vector<uint8_t>(60, 0));
    SetBoolSetting(Setting::ZIV_nullHardware, saved);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// A sample whose end went into a batch the kernel refused is complete at
// once with its words as they are: the wait does not spin for ever.
TEST_F(PerfQuerySamplingTest, RefusedBatchEndsTheWait) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct13));
    const GLuint handle = Create(258);
    gl::glBeginPerfQueryQUELT(handle);
    gl::glEndPerfQueryQUELT(handle);
    simk_fail_next(fd_, DRM_IOCTL_I915_GEM_EXECBUFFER2, 1, EINVAL);
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(handle, kPerfQueryWait, &data, 48), 48u);
    simk_fail_next(fd_, DRM_IOCTL_I915_GEM_EXECBUFFER2, 0, 0);
}

// Deleting an active query ends it first; destroying a context with a
// running sample releases it without end commands and without leaving a
// phantom group conflict.
TEST_F(PerfQuerySamplingTest, DeleteEndsAndDestructionReleases) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct15));
    const GLuint handle = Create(258);
    gl::glBeginPerfQueryQUELT(handle);
    Mark();
    gl::glDeletePerfQueryQUELT(handle);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Written().Count("register-to-memory"), 16u) << "the end snapshot";
    const PerfQueryProcessState& process = GetPerfQueryProcessState();
    EXPECT_EQ(process.activeByKind[1], 0);
    EXPECT_EQ(process.live[6], 0);

    const GLuint running = Create(520);
    gl::glBeginPerfQueryQUELT(running);
    EXPECT_EQ(process.activeByGroup[1], 1);
    const size_t batches = simk_batch_count(fd_);
    Close();
    EXPECT_EQ(process.activeByGroup[1], 0);
    EXPECT_EQ(process.activeByKind[2], 0);
    EXPECT_EQ(process.live[6], 0);
    // The end was never written: no batch after the begin's stores holds
    // the end marker.
    for (size_t i = batches; i < simk_batch_count(fd_); ++i) {
        EXPECT_EQ(Captured(i).Count("performance-report"), 0u) << i;
    }
    // A new context begins another group at once.
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct15));
    const GLuint other = Create(521);
    gl::glBeginPerfQueryQUELT(other);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glEndPerfQueryQUELT(other);
}

// The last sampling object going puts the clock-gating registers back: the
// saved values (masked entries keep the programmed high half).
TEST_F(PerfQuerySamplingTest, ClockGatingRestored) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct15));
    const uint32_t gpu = GpuContext();
    const GLuint handle = Create(519);
    PerfQueryObject* object = Sampling(handle);
    ASSERT_NE(object, nullptr);
    gl::glBeginPerfQueryQUELT(handle);
    const MetricsConfigurationBlock& block = object->configuration;
    const uint32_t count = block.clockGatingCount;
    ASSERT_GT(count, 0u);
    std::vector<ClockGatingEntry> entries(block.clockGating, block.clockGating + count);
    // The saved values are what the GPU held before the begin ran.
    for (uint32_t i = 0; i < count; ++i) {
        simk_gpu_set_register(fd_, gpu, entries[i].reg, 0x5A5A0000u + i);
    }
    gl::glEndPerfQueryQUELT(handle);
    gl::glFlush();
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(simk_gpu_register(fd_, gpu, entries[i].reg), entries[i].programValue) << i;
    }
    const size_t before = simk_batch_count(fd_);
    gl::glDeletePerfQueryQUELT(handle);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_GT(simk_batch_count(fd_), before) << "the restore is submitted";
    EXPECT_EQ(GetPerfQueryProcessState().clockGatingProgrammed, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t saved = 0x5A5A0000u + i;
        const uint32_t expected = entries[i].masked != 0
                                      ? (saved & 0xFFFF) | (entries[i].programValue & 0xFFFF0000)
                                      : saved;
        EXPECT_EQ(simk_gpu_register(fd_, gpu, entries[i].reg), expected) << i;
    }
}

// Handles are names of the share group: another context of the group
// begins, reads and deletes them, and contexts may go in any order.
TEST_F(PerfQuerySamplingTest, HandlesAreSharedWithinAShareGroup) {
    ASSERT_NO_FATAL_FAILURE(OpenEnabled(kProduct15));
    auto make = [&] {
        DriverLockGuard lock;
        GLContext* made = CreateGLContext({nullptr, screen_->helper}, &format_, nullptr);
        if (made != nullptr) made->extensionEnables[kPerfQueriesExtension] = 1;
        return made;
    };
    auto destroy = [&](GLContext* gone) {
        SetCurrentContext(nullptr);
        DriverLockGuard lock;
        DestroyGLContext(gone);
    };
    GLContext* other = make();
    GLContext* used = make();
    ASSERT_NE(other, nullptr);
    ASSERT_NE(used, nullptr);
    SetCurrentContext(used);
    GLuint handle = 0;
    gl::glCreatePerfQueryQUELT(258, &handle);
    ASSERT_EQ(handle, 1u);
    {
        DriverLockGuard lock;
        EXPECT_FALSE(ShareContextObjects(context_, used)) << "it has handles of its own";
        ASSERT_TRUE(ShareContextObjects(context_, other));
    }
    destroy(used);

    SetCurrentContext(context_);
    const GLuint statistics = Create(258), hardware = Create(520);
    ASSERT_EQ(statistics, 1u);
    SetCurrentContext(other);
    gl::glBeginPerfQueryQUELT(statistics);
    gl::glEndPerfQueryQUELT(statistics);
    std::vector<uint8_t> data;
    EXPECT_EQ(Read(statistics, kPerfQueryWait, &data, 48), 48u);
    EXPECT_EQ(other->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    GLuint next = 0;
    gl::glCreatePerfQueryQUELT(258, &next);
    EXPECT_EQ(next, 3u) << "the lowest name free in the group";
    gl::glDeletePerfQueryQUELT(next);
    // The other context begins a hardware sample and goes away: the sample
    // no longer counts, and its handle stays with the group.
    gl::glBeginPerfQueryQUELT(hardware);
    EXPECT_EQ(GetPerfQueryProcessState().activeByGroup[1], 1);
    destroy(other);
    SetCurrentContext(context_);
    EXPECT_EQ(GetPerfQueryProcessState().activeByGroup[1], 0);
    const GLuint conflicting = Create(521);
    gl::glBeginPerfQueryQUELT(conflicting);
    gl::glEndPerfQueryQUELT(conflicting);
    gl::glBeginPerfQueryQUELT(hardware);
    gl::glEndPerfQueryQUELT(hardware);
    EXPECT_EQ(Read(hardware, kPerfQueryWait, &data, 256), 256u);
    gl::glDeletePerfQueryQUELT(hardware);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
