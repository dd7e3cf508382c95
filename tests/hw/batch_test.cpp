// The batch: sizes and limits from the settings, the batch start of a new
// context, relocations, submission and the end sequence.
#include <libdrm/i915_drm.h>

#include <algorithm>

#include "OpenGL/source/core/glsl/context_back_end_objects.h"
#include "compiler/backend/system_thread_routine.h"
#include "compiler/ilopt/il_optimizer.h"
#include "dri/settings.h"
#include "gl/meta/context_resource_access.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/command_encoders.h"
#include "hw/hw_draw.h"
#include "hw/relocated_address.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"

namespace {

TEST(BatchSizesTest, SettingsGiveTheSizesOfTheAreas) {
    const struct {
        int64_t command, surface;
        uint32_t commandBytes, surfaceBytes;
    } cases[] = {
        {0, 0, 24576, 16384},
        {10000, 0, 12288, 8192},   // 10,000 x 2 / 3 = 6,666 -> 8,192
        {0, 20000, 32768, 20480},  // 30,000 rounded up
        {1, 1, 8192, 8192},
        {-5, -5, 24576, 16384},
        // Large settings are computed in 64 bits and clamped.
        {0x7FFFFFFF, 0, 1u << 30, 1u << 30},
    };
    for (const auto& c : cases) {
        uint32_t command = 0;
        uint32_t surface = 0;
        ChooseBatchSizes(c.command, c.surface, &command, &surface);
        EXPECT_EQ(command, c.commandBytes) << c.command << " " << c.surface;
        EXPECT_EQ(surface, c.surfaceBytes) << c.command << " " << c.surface;
    }
}

TEST(BatchSizesTest, HeapUseLimits) {
    EXPECT_EQ(HeapUseLimit(524288, 80, 10240), 419430u);
    EXPECT_EQ(HeapUseLimit(131072, 80, 4096), 104857u);
    EXPECT_EQ(HeapUseLimit(1048576, 80, 24576), 838860u);
    EXPECT_EQ(HeapUseLimit(20000, 80, 10240), 9760u);  // size - margin is smaller
    EXPECT_EQ(HeapUseLimit(8000, 80, 10240), 6400u);   // below the margin: the percent term
    EXPECT_EQ(HeapUseLimit(10, 1, 0), 32u);
}

TEST(RelocationDomainsTest, UsageCodesGiveTheDomains) {
    const struct {
        uint32_t usage, read, write;
    } cases[] = {{0, 2, 2},   {6, 2, 2},     {340, 2, 2}, {8, 32, 0},  {40, 32, 0},
                 {730, 2, 0}, {793, 2, 0},   {1, 0, 0},   {45, 0, 0},  {290, 0, 0},
                 {93, 16, 0}, {1190, 16, 0}, {41, 16, 0}, {794, 16, 0}};
    for (const auto& c : cases) {
        uint32_t read = 99;
        uint32_t write = 99;
        GetRelocationDomains(c.usage, &read, &write);
        EXPECT_EQ(read, c.read) << c.usage;
        EXPECT_EQ(write, c.write) << c.usage;
    }
}

TEST(L3ConfigTest, ChoicesAndEntryBufferSizes) {
    ChooseL3Config3D(-1, -1, 0);
    EXPECT_EQ(ChosenL3Configs().index3d, 7);
    EXPECT_EQ(ChosenL3Configs().indexDataCache, 1);
    ChooseL3Config3D(29, 28, 2);  // 29 is ignored, 28 used
    EXPECT_EQ(ChosenL3Configs().index3d, 22);
    EXPECT_EQ(ChosenL3Configs().indexDataCache, 28);
    ChooseL3Config3D(-1, -1, 3);
    EXPECT_EQ(ChosenL3Configs().index3d, 12);
    ChooseL3ConfigCompute(-1, 1);
    EXPECT_EQ(ChosenL3Configs().indexCompute, 14);
    ChooseL3ConfigCompute(-1, 3);
    EXPECT_EQ(ChosenL3Configs().indexCompute, 18);
    // Row 0 has low byte 0x40: 32 units.
    EXPECT_EQ(GetL3EntryBufferSize(0, 0), 128u * 1024);
    EXPECT_EQ(GetL3EntryBufferSize(2, 0), 64u * 1024);
    EXPECT_EQ(L3Config(28).reg0xB020, 0x02020011u);
    EXPECT_EQ(L3FirstRegisterValue(5, false), 0x01730000u);  // bit 24 for rows without bits 21-26
    EXPECT_EQ(L3FirstRegisterValue(0, true), 0x00E20000u);
}

using BatchTest = HwTest;

TEST_F(BatchTest, DefaultSizesAndLimitsOfANewContext) {
    FOR_EACH_FAMILY({
        const BatchBuffer* b = Batch();
        EXPECT_EQ(b->configuredCommand, 24576u);
        EXPECT_EQ(b->configuredSurfaceState, 16384u);
        EXPECT_EQ(b->configuredTotal, 40960u);
        EXPECT_EQ(b->commandAreaSize, 24576u);
        EXPECT_EQ(b->useLimit, 10240u);
        EXPECT_EQ(b->heap[kHeapDynamicState].useLimit, 419430u);
        EXPECT_EQ(b->heap[kHeapBindingTables].useLimit, 104857u);
        EXPECT_EQ(b->heap[kHeapGatherTables].useLimit, 419430u);
        EXPECT_EQ(b->heap[kHeapConstants].useLimit, 838860u);
        EXPECT_NE(b->heap[kHeapDynamicState].buffer, nullptr);
        EXPECT_EQ(b->heap[kHeapBindingTables].buffer, nullptr);
        EXPECT_EQ(b->internalVertexSize, 262144u);
        EXPECT_EQ(b->internalVertexUseLimit, 183500u);
        EXPECT_EQ(b->heap[kHeapSurfaceState].size, 16384u);
        EXPECT_NE(b->stampBuffer, nullptr);
        EXPECT_EQ(b->batchValid, 1);
    });
}

TEST_F(BatchTest, CommandMemorySplitsBetweenTheAreas) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    BatchBuffer* b = Batch();
    CommandBuffer* buffer = b->commandBuffer;
    ASSERT_EQ(BatchBuffer::Submit(b), 1);
    // A smaller command memory: 20,480 x 24,576 / 40,960 = 12,288.
    CommandBuffer::DiscardBatch(buffer);
    ASSERT_TRUE(CommandBuffer::AllocateBatch(buffer, 20480));
    ASSERT_TRUE(BatchBuffer::StartBatch(b));
    EXPECT_EQ(b->commandAreaSize, 12288u);
    EXPECT_EQ(b->heap[kHeapSurfaceState].size, 8192u);
    CommandBuffer::DiscardBatch(buffer);
    ASSERT_TRUE(CommandBuffer::AllocateBatch(buffer, 16383));
    EXPECT_FALSE(BatchBuffer::StartBatch(b));
    EXPECT_EQ(b->open, 0);
    // The next submission starts a batch again.
    EXPECT_EQ(BatchBuffer::Submit(b), 1);
    EXPECT_EQ(b->open, 1);
}

TEST_F(BatchTest, AHeapAtItsUseLimitIsKeptOneByteMoreRenewsIt) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    BatchHeap& heap = Batch()->heap[kHeapDynamicState];
    heap.offset = heap.useLimit;
    EXPECT_TRUE(BatchHeap::Renew(&heap));
    EXPECT_EQ(heap.offset, heap.useLimit);
    heap.offset = heap.useLimit + 1;
    EXPECT_TRUE(BatchHeap::Renew(&heap));
    EXPECT_EQ(heap.offset, kHeapStartOffset);
}

TEST_F(BatchTest, NewContextStartsItsFirstBatchWithTheInvariantState) {
    FOR_EACH_FAMILY({
        const DecodedBatch batch = DecodeBatch(Batch()->batchStart, kBatchHeaderSize + 400);
        // The header is six no-operation dwords.
        ASSERT_GE(batch.commands.size(), 6u);
        for (int i = 0; i < 6; ++i) EXPECT_STREQ(batch.commands[i].name, "noop");
        EXPECT_EQ(batch.commands[0][0], kBatchHeaderTemplateWord0);
        const DecodedBatch written = Written();
        ASSERT_EQ(written.error, "");
        std::string expected = family.core == 9
                                   ? "pipeline-select primitive aa-line-parameters pipeline-sync"
                                   : "pipeline-select aa-line-parameters pipeline-sync";
        expected +=
            " register-immediate register-immediate register-immediate"
            " vertex-fetch-statistics register-immediate";
        EXPECT_EQ(written.Summary().substr(0, expected.size()), expected);
        // Statistics count from the batch start: bit 0 set on the copy of
        // the template, which keeps it clear; so do the shadow's copy and
        // the pipeline selection and primitive words (template copies).
        EXPECT_EQ(written.Find("vertex-fetch-statistics")->dwords,
                  std::vector<uint32_t>({0x680B0001}));
        EXPECT_EQ(CommandTemplates().vertexFetchStatistics[0], 0x680B0000u);
        EXPECT_EQ(Hw()->shadow->vertexFetchStatistics, 0x680B0001u);
        EXPECT_EQ(written.Find("pipeline-select")->dwords, std::vector<uint32_t>({0x69040000}));
        if (family.core == 9)
            EXPECT_EQ(written.Find("primitive")->dwords,
                      std::vector<uint32_t>({0x7B000005, 1, 0, 0, 0, 0, 0}));
        EXPECT_EQ(written.Find("aa-line-parameters")->dwords,
                  std::vector<uint32_t>({0x790A0001, 0, 0}));
        // The L3 registers.
        const BatchCommand* l3 = written.Find("register-immediate", 0);
        ASSERT_NE(l3, nullptr);
        EXPECT_EQ((*l3)[1], 0xB010u);
        const int index = family.core == 11 ? 22 : family.core == 12 ? 12 : 7;
        EXPECT_EQ((*written.Find("register-immediate", 1))[2], L3Config(index).reg0xB020);
        EXPECT_EQ((*written.Find("register-immediate", 3))[1], 0x7008u);
        // The state base address with the dynamic-state heap relocated. It
        // leaves the surface-state base that the submission's own state base
        // address sets: that dword's modify bit is clear, every other is set.
        EXPECT_EQ(written.Count("state-base-address"), 1u);
        const BatchCommand* base = written.Find("state-base-address");
        ASSERT_NE(base, nullptr);
        EXPECT_EQ((*base)[2] & ~0x700u, 0u);
        for (int i : {1, 3, 4, 5, 6, 7, 8, 9}) EXPECT_EQ((*base)[i] & 1u, 1u) << "dword " << i;
        // The push-constant partition: vertex 8 units from 0, fragment from 8.
        const BatchCommand* vertex = written.Find("vertex-push-constant-allocation");
        const BatchCommand* fragment = written.Find("fragment-push-constant-allocation");
        ASSERT_NE(vertex, nullptr);
        ASSERT_NE(fragment, nullptr);
        EXPECT_EQ((*vertex)[1], 0x00000008u);
        EXPECT_EQ((*fragment)[1], 0x00080008u);
        EXPECT_NE(Hw()->dirty & kHwFullStateRequired, 0u);
    });
}

TEST_F(BatchTest, SubmissionClosesWithTheEndStampAndRelocatesTheHeaps) {
    FOR_EACH_FAMILY({
        const size_t before = simk_batch_count(fd_);
        Draw3();
        ASSERT_EQ(HwContext::SubmitBatch(Hw(), context_), 1);
        ASSERT_EQ(simk_batch_count(fd_), before + 1);
        const DecodedBatch batch = Captured(before);
        ASSERT_EQ(batch.error, "");
        EXPECT_TRUE(batch.ended);
        // The draw's primitive (family 9 also starts with a zero-vertex one).
        EXPECT_EQ(batch.Count("primitive"), family.core == 9 ? 2u : 1u);
        const simk_batch* raw = simk_get_batch(fd_, before);
        // Relocations: the dynamic-state base and its upper bound, both to
        // heap 0 with the vertex read domain; the end stamp at offset 0 of the
        // stamp buffer, render domains.
        const uint32_t heap = OsBuffer::GetHandle(Batch()->heap[kHeapDynamicState].buffer);
        const uint32_t stamp = OsBuffer::GetHandle(Batch()->stampBuffer);
        int heapRelocs = 0;
        bool endStamp = false;
        for (size_t i = 0; i < raw->reloc_count; ++i) {
            const simk_reloc& r = raw->relocs[i];
            if (r.target_handle == heap) {
                ++heapRelocs;
                EXPECT_EQ(r.read_domains, 32u);
                EXPECT_EQ(r.write_domain, 0u);
            }
            if (r.target_handle == stamp && r.delta == 0) {
                endStamp = true;
                EXPECT_EQ(r.read_domains, 2u);
                EXPECT_EQ(r.write_domain, 2u);
            }
        }
        EXPECT_EQ(heapRelocs, 2);
        EXPECT_TRUE(endStamp);
        // The next batch starts with the null surface, the batch counter and
        // the state base address; full state is required again.
        EXPECT_EQ(Hw()->submittedBatchCounter, 1u);
        EXPECT_NE(Hw()->dirty & kHwFullStateRequired, 0u);
        EXPECT_EQ(Batch()->holdsCommands, 0);
        const DecodedBatch next = Written();
        EXPECT_EQ(next.Count("memory-immediate"), 1u);
        EXPECT_EQ(next.Count("state-base-address"), 1u);
        // The kernel hardware context keeps the batch-start state.
        ASSERT_NE(Batch()->commandBuffer->hardwareContext, nullptr);
        EXPECT_EQ(next.Count("pipeline-select"), 0u);
    });
}

TEST_F(BatchTest, AnEmptyBatchIsNotSubmitted) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));
    ASSERT_EQ(HwContext::SubmitBatch(Hw(), context_), 1);  // the first batch holds commands
    const size_t before = simk_batch_count(fd_);
    Mark();
    EXPECT_EQ(HwContext::SubmitBatch(Hw(), context_), 1);
    EXPECT_EQ(simk_batch_count(fd_), before);
    EXPECT_EQ(Written().commands.size(), 0u);
}

TEST_F(BatchTest, RelocationsIntoTheSurfaceStateAreaLeaveTheCommandsAlone) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    BatchBuffer* b = Batch();
    uint32_t tagged = 0;
    ASSERT_TRUE(BatchBuffer::AllocateSurfaceState(b, 32, 32, &tagged));
    EXPECT_NE(tagged & kSurfaceStateOffsetTag, 0u);
    const uint32_t offset = BatchBuffer::WriteOffset(b);
    std::vector<uint8_t> before(b->batchStart, b->batchStart + offset);
    const uint32_t count = b->commandBuffer->relocationCount;
    WriteRelocatedAddress(b, tagged + 4, b->stampBuffer, 0x40, 45, false);
    EXPECT_EQ(b->commandBuffer->relocationCount, count + 1);
    EXPECT_EQ(std::vector<uint8_t>(b->batchStart, b->batchStart + offset), before);
    uint32_t written = 0;
    std::memcpy(&written, BatchBuffer::Address(b, tagged + 4), 4);
    EXPECT_EQ(written, static_cast<uint32_t>(b->stampBuffer->bo->offset64) + 0x40);
    // A missing target writes nothing and invalidates the batch: it is
    // discarded at submission.
    WriteRelocatedAddress(b, offset, nullptr, 0, 0, false);
    EXPECT_EQ(b->commandBuffer->relocationCount, count + 1);
    EXPECT_EQ(b->batchValid, 0);
    const size_t batches = simk_batch_count(fd_);
    EXPECT_EQ(HwContext::SubmitBatch(Hw(), context_), 1);
    EXPECT_EQ(simk_batch_count(fd_), batches);
    EXPECT_EQ(b->batchValid, 1);
}

TEST_F(BatchTest, DisabledKernelSubmissionBuildsAndDropsBatches) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    SetBoolSetting(Setting::ZIV_disableKMD, true);
    const size_t before = simk_batch_count(fd_);
    Draw3();
    EXPECT_EQ(HwContext::SubmitBatch(Hw(), context_), 1);
    EXPECT_EQ(simk_batch_count(fd_), before);
    SetBoolSetting(Setting::ZIV_disableKMD, false);
}

TEST_F(BatchTest, ASubmissionWithoutNextBatchLeavesNoOpenBatchAndRetries) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    Draw3();
    // The next batch's memory cannot be created.
    simk_fail_next(fd_, DRM_IOCTL_I915_GEM_CREATE, 4, ENOMEM);
    HwContext::SubmitBatch(Hw(), context_);
    if (Batch()->open == 0) {
        // Writers drop their commands; the flush retries the start.
        EXPECT_FALSE(BatchBuffer::Emit(Batch(), &kBatchHeaderTemplateWord0, 1));
        EXPECT_EQ(HwContext::SubmitBatch(Hw(), context_), 0);
    }
    simk_fail_next(fd_, DRM_IOCTL_I915_GEM_CREATE, 0, 0);
    FlushBatch(context_, 4);
    EXPECT_EQ(Batch()->open, 1);
    Draw3();
    EXPECT_EQ(Hw()->droppedDraws, 0u);
}

}  // namespace

namespace {

TEST(SurfaceFormatCapabilitiesTest, ExtraFormatsOnlyWithTheDeviceFlag) {
    uint32_t* table = SurfaceFormatCapabilityTable();
    const std::vector<uint32_t> saved(table, table + kSurfaceFormatCodeCount);
    std::fill(table, table + kSurfaceFormatCodeCount, kSurfaceFormatUnsupported);
    const std::vector<uint32_t> before(table, table + kSurfaceFormatCodeCount);
    HardwareFeatureRecord features{};
    EnableExtraSurfaceFormats(features);
    EXPECT_EQ(std::vector<uint32_t>(table, table + kSurfaceFormatCodeCount), before);
    features.extraSurfaceFormats = 1;
    EnableExtraSurfaceFormats(features);
    int changed = 0;
    for (int code = 0; code < kSurfaceFormatCodeCount; ++code)
        changed += table[code] != before[code];
    EXPECT_EQ(changed, 25);
    EXPECT_EQ(table[292], 0x7F420D03u);
    EXPECT_EQ(table[425], 0x7F400003u);
    EXPECT_EQ(table[432], 0x7F460D41u);
    EXPECT_EQ(table[443], 0x7F440040u);
    EXPECT_EQ(table[444], kSurfaceFormatUnsupported);
    EXPECT_EQ(table[451], 0x7F400003u);
    EXPECT_EQ(table[456], 0x7F430D01u);
    std::copy(saved.begin(), saved.end(), table);
}

}  // namespace

namespace {

TEST_F(BatchTest, ABatchStartSetsUpTheSystemRoutineAndTheDebugSurfaces) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));
    SystemThreadRoutine routine{};
    routine.saveBufferSize = 300;
    SystemRoutineRecord record{};
    record.descriptor = &routine;
    ASSERT_TRUE(CreateInitializedGpuBuffer(&record.code, Batch(), 4096, nullptr));
    ASSERT_TRUE(CreateInitializedGpuBuffer(&record.save, Batch(), 4096, nullptr));
    // Switched on without a record: nothing is written.
    SetIntSetting(Setting::ZIV_enableSystemThread, 1);
    Mark();
    HwContext::EmitSystemRoutineSetup(Hw(), context_);
    EXPECT_EQ(Written().commands.size(), 0u);
    Batch()->systemRoutine = &record;
    Draw3();
    ASSERT_EQ(HwContext::SubmitBatch(Hw(), context_), 1);
    mark_ = 0;
    const DecodedBatch next = Written();  // the start of the next batch
    ASSERT_EQ(next.error, "");
    Batch()->systemRoutine = nullptr;
    SetIntSetting(Setting::ZIV_enableSystemThread, 0);
    std::vector<std::pair<uint32_t, uint32_t>> registers;
    for (const BatchCommand& c : next.commands) {
        if (std::string(c.name) == "register-immediate") registers.push_back({c[1], c[2]});
    }
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x20C0, 0x00100010}, {0xE400, 0x10}, {0xF400, 0x10}};
    EXPECT_NE(std::search(registers.begin(), registers.end(), expected.begin(), expected.end()),
              registers.end());
    const BatchCommand* address = next.Find("system-routine-address");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ((*address)[1], static_cast<uint32_t>(record.code->buffer->bo->offset64));
    // One debug surface and one-entry table per graphics stage.
    const char* const pointers[] = {
        "vertex-binding-table-pointer", "geometry-binding-table-pointer",
        "fragment-binding-table-pointer", "tess-control-binding-table-pointer",
        "tess-eval-binding-table-pointer"};
    for (const char* name : pointers) EXPECT_EQ(next.Count(name), 1u) << name;
    const uint32_t surface = Hw()->shadow->poolRecords[kHwStageFragment] & ~0x1Fu;
    const auto* state = reinterpret_cast<const uint32_t*>(
        BatchBuffer::Address(Batch(), surface | kSurfaceStateOffsetTag));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state[0] >> 29, 4u);
    EXPECT_EQ(state[0] >> 16, 0x8361u);
    EXPECT_EQ(state[2] & 0x7F, 299u & 0x7F);
    EXPECT_EQ((state[2] >> 16) & 0x3FFF, 299u >> 7);
    EXPECT_EQ(state[3] & 0x3FFFF, 3u);
    ContextResourceAccess access(context_);
    GpuResource::ReleaseAndDelete(record.code, &access, nullptr);
    GpuResource::ReleaseAndDelete(record.save, &access, nullptr);
}

// With "ZIV_enableSystemThread" 1 the context uploads the back end's
// routine and the start of every batch points the hardware at it.
TEST_F(BatchTest, TheSystemThreadSettingUploadsTheRoutineAndTheStatePointsAtIt) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        SetIntSetting(Setting::ZIV_enableSystemThread, 1);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        const SystemRoutineRecord* record = Batch()->systemRoutine;
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->descriptor, nullptr);
        ASSERT_NE(record->code, nullptr);
        ASSERT_NE(record->save, nullptr);
        const SystemThreadRoutine& routine = *record->descriptor;
        ASSERT_GT(routine.codeSize, 0u);
        std::vector<uint8_t> uploaded(routine.codeSize);
        ASSERT_EQ(simk_bo_read(fd_, record->code->buffer->bo->handle, 0, uploaded.data(),
                               uploaded.size()),
                  0);
        EXPECT_EQ(memcmp(uploaded.data(), routine.code, routine.codeSize), 0);
        EXPECT_GE(record->save->buffer->bo->size, routine.saveBufferSize);
        Draw3();
        ASSERT_EQ(HwContext::SubmitBatch(Hw(), context_), 1);
        mark_ = 0;
        const DecodedBatch next = Written();
        ASSERT_EQ(next.error, "");
        const BatchCommand* address = next.Find("system-routine-address");
        ASSERT_NE(address, nullptr);
        EXPECT_EQ((*address)[1], static_cast<uint32_t>(record->code->buffer->bo->offset64));
        SetIntSetting(Setting::ZIV_enableSystemThread, 0);
        Close();
    }
}

TEST_F(BatchTest, TheContextOptimiserFollowsTheDeviceAndItsCapabilityBytes) {
    for (const Family& family : kFamilies) {
        ASSERT_NO_FATAL_FAILURE(Open(family));
        ASSERT_NE(Batch()->optimizer, nullptr) << family.name;
        EXPECT_EQ(Batch()->optimizer->CoreFamily(), static_cast<uint32_t>(family.core));
        // The GL side's client mode.
        EXPECT_EQ(Batch()->optimizer->GetClientMode(), 2) << family.name;
        Close();
    }
    struct Case {
        uint8_t byte;
        uint8_t bit;
        uint8_t option[3];
    };
    const Case cases[] = {
        {0, 0, {0x01, 0, 0}}, {1, 0, {0, 0, 0}},       {2, 4, {0x10, 0x10, 0}},
        {2, 6, {0x20, 0, 0}}, {3, 1, {0x40, 0x20, 0}}, {3, 3, {0x80, 0x40, 0}},
        {3, 5, {0, 0x01, 0}}, {4, 7, {0, 0x04, 0}},    {5, 2, {0, 0x08, 0}},
        {6, 7, {0, 0, 0x02}}, {7, 0, {0, 0, 0x04}},    {7, 1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t capabilities[8] = {};
        capabilities[c.byte] = static_cast<uint8_t>(1u << c.bit);
        uint8_t option[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        BuildOptimizerOptionWord(capabilities, option);
        EXPECT_EQ(option[0], c.option[0]) << int(c.byte) << "." << int(c.bit);
        EXPECT_EQ(option[1], c.option[1]) << int(c.byte) << "." << int(c.bit);
        EXPECT_EQ(option[2], c.option[2]) << int(c.byte) << "." << int(c.bit);
        EXPECT_EQ(option[3], 0);
    }
}

TEST_F(BatchTest, SystemRoutineBuffersAreMadeOnceAndNeverHalf) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    // An existing holder is kept as it is.
    SystemRoutineRecord existing{};
    SystemRoutineRecord* holder = &existing;
    EXPECT_EQ(CreateSystemRoutineBuffers(Batch(), &holder), 0);
    EXPECT_EQ(holder, &existing);
    // With the back end's routine: its code and its save buffer, no second
    // buffer; without one (rows of different sizes) no holder is left
    // behind.
    holder = nullptr;
    ASSERT_EQ(CreateSystemRoutineBuffers(Batch(), &holder), 1);
    ASSERT_NE(holder, nullptr);
    EXPECT_NE(holder->code, nullptr);
    EXPECT_NE(holder->save, nullptr);
    EXPECT_EQ(holder->debug, nullptr);
    DestroySystemRoutineBuffers(Batch(), &holder);
    EXPECT_EQ(holder, nullptr);
    ILOptimizer* optimizer = Batch()->optimizer;
    optimizer->layoutRows[1].words[0] += 1;
    EXPECT_EQ(CreateSystemRoutineBuffers(Batch(), &holder), 0);
    EXPECT_EQ(holder, nullptr);
    optimizer->layoutRows[1].words[0] -= 1;
    // The save buffer's binding-table slot: the rows' shared size, or -1
    // for the sectioned routine alone; other modes and unequal rows fail.
    int32_t index = 7;
    EXPECT_TRUE(SystemThreadSurfaceIndex(optimizer, kSystemThreadSaveArea, &index));
    EXPECT_EQ(index, static_cast<int32_t>(optimizer->layoutRows[0].words[0]));
    EXPECT_TRUE(SystemThreadSurfaceIndex(optimizer, kSystemThreadSections, &index));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(SystemThreadSurfaceIndex(optimizer, 0, &index));
    EXPECT_FALSE(SystemThreadSurfaceIndex(optimizer, 4, &index));
    const uint32_t kept = optimizer->layoutRows[3].words[0];
    optimizer->layoutRows[3].words[0] = kept + 1;
    EXPECT_FALSE(SystemThreadSurfaceIndex(optimizer, kSystemThreadSaveArea, &index));
    for (ResourceLayoutRow& row : optimizer->layoutRows) row.words[0] = 254;
    EXPECT_FALSE(SystemThreadSurfaceIndex(optimizer, kSystemThreadSaveArea, &index));
    for (ResourceLayoutRow& row : optimizer->layoutRows) row.words[0] = 250;
    EXPECT_TRUE(SystemThreadSurfaceIndex(optimizer, kSystemThreadSaveArea, &index));
    for (ResourceLayoutRow& row : optimizer->layoutRows) row.words[0] = kept;
}

}  // namespace
