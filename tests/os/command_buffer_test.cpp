#include "os/command_buffer.h"

#include <gtest/gtest.h>
#include <i915_drm.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dri/settings.h"
#include "os/os_fence.h"
#include "sim/kernel/sim_kernel.h"
#include "tests/support/batch_stops.h"

namespace {

uint32_t Word(const uint8_t* bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

class CommandBufferTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!GetLibdrmFunctions().intelHandle) ManageLibdrmBinding(1);
    }

    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        pciRoot_ =
            testing::TempDir() + "pelo7_cmdbuf_" + std::to_string(getpid()) + "_" + info->name();
        std::filesystem::create_directories(pciRoot_);
        simk_set_pci_root(pciRoot_.c_str());
        savedFrames_ = GetIntSetting(Setting::ZIV_throttleFrameLimit);
        savedLimit_ = GetIntSetting(Setting::ZIV_throttleCmdBufLimit);
        savedNullHardware_ = GetBoolSetting(Setting::ZIV_nullHardware);
        fd_ = simk_open_device(SIMK_ID_GEN9);
        ASSERT_GE(fd_, 0);
        screen_ = {fd_, &hardware_};
        device_ = OsDevice::Create(&screen_, getpid());
        ASSERT_NE(device_, nullptr);
        AddDeviceUse(device_);  // the screen's use
    }

    void TearDown() override {
        if (buffer_ != nullptr) {
            EXPECT_EQ(CommandBuffer::Destroy(device_, buffer_), 1);
        }
        if (device_ != nullptr) {
            EXPECT_EQ(DeviceUseCount(device_), 1);
            EXPECT_TRUE(ReleaseDeviceUse(device_));
            // Every batch, state buffer and fence reference has been dropped.
            EXPECT_EQ(simk_bo_count(fd_), 0u);
        }
        SetIntSetting(Setting::ZIV_throttleFrameLimit, savedFrames_);
        SetIntSetting(Setting::ZIV_throttleCmdBufLimit, savedLimit_);
        SetBoolSetting(Setting::ZIV_nullHardware, savedNullHardware_);
        simk_close_device(fd_);
        simk_set_pci_root(nullptr);
        std::filesystem::remove_all(pciRoot_);
    }

    CommandBuffer* Make() {
        buffer_ = CommandBuffer::Create(device_);
        EXPECT_NE(buffer_, nullptr);
        return buffer_;
    }

    // Plays the state emitter: a state buffer, the 24-byte batch start that
    // says how many KiB of state the batch uses, then the given commands.
    void StartBatch(uint32_t stateKiB, std::initializer_list<uint32_t> commands) {
        uint8_t* state = CommandBuffer::AllocateStateBuffer(buffer_, 16384);
        ASSERT_NE(state, nullptr);
        for (uint32_t i = 0; i < 16384; ++i) state[i] = static_cast<uint8_t>(i % 251 + 1);
        std::memset(buffer_->commandArea, 0, kBatchStartBytes);
        const uint32_t startWords[2] = {0x7A000004, stateKiB << 10};
        std::memcpy(buffer_->commandArea, startWords, sizeof(startWords));
        buffer_->position = kBatchStartBytes;
        for (uint32_t command : commands) {
            std::memcpy(buffer_->commandArea + buffer_->position, &command, 4);
            buffer_->position += 4;
        }
        // The words stand in for commands: the simulated GPU stops at the
        // first, and its line names it (a null-hardware batch ends at once).
        if (commands.size() != 0 && !GetBoolSetting(Setting::ZIV_nullHardware)) {
            char word[16];
            std::snprintf(word, sizeof word, "0x%X", *commands.begin());
            placeholderStops_.push_back(
                std::make_unique<ExpectedBatchStop>(ExpectedBatchStop::Part{word}));
        }
    }
    std::vector<std::unique_ptr<ExpectedBatchStop>> placeholderStops_;

    bool SubmitOne() {
        StartBatch(1, {0x01000000});
        return CommandBuffer::Submit(buffer_, 0, 0, 0);
    }

    size_t WaitRequests() const { return simk_request_count(fd_, DRM_IOCTL_I915_GEM_WAIT); }

    std::string pciRoot_;
    int fd_ = -1;
    HardwareDescription hardware_{};
    OsDeviceScreen screen_{};
    OsDevice* device_ = nullptr;
    CommandBuffer* buffer_ = nullptr;
    int32_t savedFrames_ = 0;
    int32_t savedLimit_ = 0;
    bool savedNullHardware_ = false;
};

TEST_F(CommandBufferTest, SubmittedBatchHasHeaderStateRelocationAndEndWord) {
    for (bool nullHardware : {false, true}) {
        SCOPED_TRACE(nullHardware);
        SetBoolSetting(Setting::ZIV_nullHardware, nullHardware);
        simk_clear_batches(fd_);
        Make();
        EXPECT_EQ(DeviceUseCount(device_), 2);
        EXPECT_EQ(buffer_->batchSize, kDefaultBatchSize);
        EXPECT_EQ(buffer_->remaining, kDefaultBatchSize);
        StartBatch(2, {0x11111111, 0x22222222, 0x33333333, 0x44444444});
        EXPECT_EQ(buffer_->remaining, kDefaultBatchSize - 16384);
        const uint32_t stateHandle = static_cast<uint32_t>(buffer_->stateBo->handle);
        const uint32_t commandBytes = buffer_->position;  // 24 + 16
        ASSERT_TRUE(CommandBuffer::Submit(buffer_, 0, 0, 4096));

        ASSERT_EQ(simk_batch_count(fd_), 1u);
        const simk_batch* batch = simk_get_batch(fd_, 0);
        EXPECT_NE(batch->context_id, 0u);
        // Header, commands and end word, rounded up to 8 bytes.
        EXPECT_EQ(batch->batch_len, (16 + commandBytes + 4 + 7) & ~7u);
        EXPECT_EQ(Word(batch->bytes, 0), nullHardware ? kBatchEndWord : kBatchHeaderWord);
        EXPECT_EQ(Word(batch->bytes, 4), 0u);
        ASSERT_EQ(batch->reloc_count, 1u);
        const simk_reloc& reloc = batch->relocs[0];
        EXPECT_EQ(reloc.target_handle, stateHandle);
        EXPECT_EQ(reloc.offset, 8u);
        EXPECT_EQ(reloc.delta, 1u);
        EXPECT_EQ(reloc.read_domains, 0x10u);
        EXPECT_EQ(reloc.write_domain, 0u);
        EXPECT_EQ(Word(batch->bytes, 8), static_cast<uint32_t>(reloc.written));
        EXPECT_EQ(reloc.written, simk_bo_gpu_address(fd_, stateHandle) + 1);
        for (uint32_t at = 12; at < 16 + kBatchStartBytes; at += 4) {
            EXPECT_EQ(Word(batch->bytes, at), 0u) << at;
        }
        EXPECT_EQ(Word(batch->bytes, 40), 0x11111111u);
        EXPECT_EQ(Word(batch->bytes, 52), 0x44444444u);
        EXPECT_EQ(Word(batch->bytes, 16 + commandBytes), kBatchEndWord);

        // Exactly the state bytes the batch start announced were uploaded.
        std::vector<uint8_t> state(2048 + 4);
        ASSERT_EQ(simk_bo_read(fd_, stateHandle, 0, state.data(), state.size()), 0);
        EXPECT_EQ(state[0], 1);
        EXPECT_EQ(state[2047], static_cast<uint8_t>(2047 % 251 + 1));
        EXPECT_EQ(Word(state.data(), 2048), 0u);

        // The next batch is empty and of the requested size.
        EXPECT_EQ(buffer_->submittedCount, 1u);
        EXPECT_EQ(buffer_->position, 0u);
        EXPECT_EQ(buffer_->batchSize, 4096u);
        EXPECT_EQ(buffer_->remaining, 4096u);
        EXPECT_EQ(buffer_->stateArea, nullptr);
        EXPECT_EQ(buffer_->commandArea, buffer_->batchCopy + kBatchHeaderBytes);
        CommandBuffer::Destroy(device_, buffer_);
        buffer_ = nullptr;
    }
}

TEST_F(CommandBufferTest, RunsWithoutHardwareContextWhenLibdrmLacksOneOrKernelRefuses) {
    const LibdrmFunctions saved = GetLibdrmFunctions();
    struct Case {
        const char* name;
        void (*change)(LibdrmFunctions&);
        bool refuseInKernel;
        bool expectContext;
    };
    const Case cases[] = {
        {"complete", [](LibdrmFunctions&) {}, false, true},
        {"no create", [](LibdrmFunctions& f) { f.gemContextCreate = nullptr; }, false, false},
        {"no destroy", [](LibdrmFunctions& f) { f.gemContextDestroy = nullptr; }, false, false},
        {"no context exec", [](LibdrmFunctions& f) { f.gemBoContextExec = nullptr; }, false, false},
        {"kernel refuses", [](LibdrmFunctions&) {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibdrmFunctions copy = saved;
        c.change(copy);
        GetLibdrmFunctions() = copy;
        if (c.refuseInKernel) simk_fail_next(fd_, DRM_IOCTL_I915_GEM_CONTEXT_CREATE, 1, EINVAL);
        simk_clear_batches(fd_);
        Make();
        EXPECT_EQ(buffer_->hardwareContext != nullptr, c.expectContext);
        EXPECT_EQ(simk_context_count(fd_), c.expectContext ? 1u : 0u);
        EXPECT_TRUE(SubmitOne());
        ASSERT_EQ(simk_batch_count(fd_), 1u);
        EXPECT_EQ(simk_get_batch(fd_, 0)->context_id != 0, c.expectContext);
        CommandBuffer::Destroy(device_, buffer_);
        buffer_ = nullptr;
        EXPECT_EQ(simk_context_count(fd_), 0u);
        GetLibdrmFunctions() = saved;
    }
}

TEST_F(CommandBufferTest, EmptySubmissionExecutesNothingButFlushesFencesAndReplacesBatch) {
    Make();
    OsFenceHandle* handle = OsDevice::CreateFence(device_, buffer_);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->fence->state, kFenceCreated);
    ASSERT_TRUE(CommandBuffer::Submit(buffer_, 0, 0, 0));
    EXPECT_EQ(simk_batch_count(fd_), 0u);
    EXPECT_EQ(buffer_->submittedCount, 0u);
    EXPECT_EQ(handle->fence->state, kFenceFlushed);
    EXPECT_NE(handle->fence->batch, buffer_->batchBo);
    OsDevice::ReleaseFence(device_, handle);
    OsDevice::ReleaseFence(device_, nullptr);
}

TEST_F(CommandBufferTest, InFlightLimitWaitsForFirstBatchOfEachGroup) {
    for (int32_t limit : {0, 3}) {
        SCOPED_TRACE(limit);
        SetIntSetting(Setting::ZIV_throttleCmdBufLimit, limit);
        const uint32_t effective = limit > 0 ? limit : kDefaultInFlightLimit;
        Make();
        EXPECT_EQ(buffer_->inFlightLimit, effective);
        for (uint32_t n = 1; n <= 2 * effective; ++n) {
            // The second group's wait is told twice that the GPU is busy.
            if (n == 2 * effective) simk_set_wait_timeouts(fd_, 2);
            const size_t before = WaitRequests();
            ASSERT_TRUE(SubmitOne());
            const size_t expected = n == effective ? 1 : n == 2 * effective ? 3 : 0;
            EXPECT_EQ(WaitRequests() - before, expected) << "submission " << n;
        }
        CommandBuffer::Destroy(device_, buffer_);
        buffer_ = nullptr;
    }
}

// An idle batch object that nothing else holds serves the batch after next
// without going back to the library's cache (it keeps its relocation lists);
// one that the in-flight group holds, or of another size, does not. A reused
// object submits its new batch whole.
TEST_F(CommandBufferTest, AnIdleEarlierBatchObjectServesALaterBatchOfItsSize) {
    for (bool fenced : {false, true}) {
        SCOPED_TRACE(fenced);
        simk_clear_batches(fd_);
        Make();
        std::vector<drm_intel_bo*> objects;
        OsFenceHandle* fence = nullptr;
        size_t cacheMarks = 0;
        for (int n = 0; n < 4; ++n) {
            objects.push_back(buffer_->batchBo);
            if (buffer_->lastSubmitted != nullptr) WaitForBufferObjectIdle(buffer_->lastSubmitted);
            StartBatch(1, {0x01000000u + static_cast<uint32_t>(n)});
            if (fenced && n == 1) fence = OsDevice::CreateFence(device_, buffer_);
            const size_t marks = simk_request_count(fd_, DRM_IOCTL_I915_GEM_MADVISE);
            ASSERT_TRUE(CommandBuffer::Submit(buffer_, 0, 0, 0));
            if (n >= 2) cacheMarks += simk_request_count(fd_, DRM_IOCTL_I915_GEM_MADVISE) - marks;
        }
        // The first batch is the in-flight group's first when the second is
        // submitted; the second is free when the third is, so the fourth
        // takes it, unless a fence still waits on it.
        EXPECT_NE(objects[2], objects[0]);
        if (fenced) {
            EXPECT_NE(objects[3], objects[1]);
            ASSERT_NE(fence, nullptr);
            EXPECT_EQ(fence->fence->batch, objects[1]);
            OsDevice::ReleaseFence(device_, fence);
        } else {
            EXPECT_EQ(objects[3], objects[1]);
            // The library's cache marks an object purgeable when it takes it
            // back: the third and fourth submissions hand back their state
            // buffers alone, not their batch objects (whose relocation lists
            // the cache would free).
            EXPECT_EQ(cacheMarks, 2u);
        }
        ASSERT_EQ(simk_batch_count(fd_), 4u);
        for (uint32_t n = 0; n < 4; ++n) {
            const simk_batch* batch = simk_get_batch(fd_, n);
            EXPECT_EQ(Word(batch->bytes, 16 + kBatchStartBytes), 0x01000000u + n) << n;
            EXPECT_EQ(Word(batch->bytes, 20 + kBatchStartBytes), kBatchEndWord) << n;
            EXPECT_EQ(batch->reloc_count, 1u) << n;
        }
        // A next batch of another size takes a new object.
        drm_intel_bo* before = buffer_->batchBo;
        WaitForBufferObjectIdle(buffer_->lastSubmitted);
        StartBatch(1, {0x02000000u});
        ASSERT_TRUE(CommandBuffer::Submit(buffer_, 0, 0, 4096));
        EXPECT_NE(buffer_->batchBo, before);
        EXPECT_EQ(buffer_->batchSize, 4096u);
        CommandBuffer::Destroy(device_, buffer_);
        buffer_ = nullptr;
    }
}

TEST_F(CommandBufferTest, FrameThrottleWaitsForTheFrameASlotCountBehind) {
    for (int32_t frames : {0, 1}) {
        SCOPED_TRACE(frames);
        SetIntSetting(Setting::ZIV_throttleFrameLimit, frames);
        const uint32_t slots = frames > 0 ? frames : kDefaultThrottleFrames;
        Make();
        EXPECT_EQ(buffer_->ringSlotCount, slots);
        for (uint32_t frame = 1; frame <= slots + 2; ++frame) {
            ASSERT_TRUE(SubmitOne());
            const size_t before = WaitRequests();
            EXPECT_EQ(OsDevice::Throttle(device_, buffer_), 0);
            EXPECT_EQ(WaitRequests() - before, frame > slots ? 1u : 0u) << "frame " << frame;
        }
        // A frame without batches leaves an empty slot: no wait for it later.
        for (uint32_t frame = 0; frame < slots; ++frame) {
            EXPECT_EQ(OsDevice::ThrottleOnSwap(device_, buffer_), 0);
        }
        const size_t before = WaitRequests();
        EXPECT_EQ(OsDevice::ThrottleOnSwap(device_, buffer_), 0);
        EXPECT_EQ(WaitRequests(), before);
        CommandBuffer::Destroy(device_, buffer_);
        buffer_ = nullptr;
    }
    EXPECT_EQ(OsDevice::Throttle(device_, nullptr), 0);
}

TEST_F(CommandBufferTest, FrameThrottleStartsANewInFlightGroup) {
    Make();
    for (uint32_t n = 1; n < kDefaultInFlightLimit; ++n) ASSERT_TRUE(SubmitOne());
    OsDevice::Throttle(device_, buffer_);
    EXPECT_EQ(buffer_->inFlightCount, 0u);
    EXPECT_EQ(buffer_->groupFirst, nullptr);
    const size_t before = WaitRequests();
    ASSERT_TRUE(SubmitOne());
    EXPECT_EQ(WaitRequests(), before);
}

TEST_F(CommandBufferTest, FenceIsSignalledOnlyWhenTheGpuHasFinishedItsBatch) {
    Make();
    OsFenceHandle* first = OsDevice::CreateFence(device_, buffer_);
    OsFenceHandle* second = OsDevice::CreateFence(device_, buffer_);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    ASSERT_EQ(first->fence, second->fence);
    OsFence* fence = first->fence;
    EXPECT_EQ(fence->referenceCount, 2);

    const uint64_t zero = 0;
    const uint64_t oneSecond = 1000000000;
    // Not submitted yet: a poll says not signalled and asks nobody.
    EXPECT_EQ(OsDevice::ClientWaitFence(device_, first, buffer_, &zero), kFenceTimeoutExpired);
    EXPECT_EQ(WaitRequests(), 0u);

    ASSERT_TRUE(SubmitOne());
    EXPECT_EQ(fence->state, kFenceFlushed);
    // Submitted is not finished: the GPU is asked, and it is still busy.
    simk_set_wait_timeouts(fd_, 2);
    EXPECT_EQ(OsDevice::ClientWaitFence(device_, first, buffer_, &zero), kFenceTimeoutExpired);
    EXPECT_EQ(OsDevice::ClientWaitFence(device_, first, buffer_, &oneSecond), kFenceTimeoutExpired);
    EXPECT_EQ(fence->state, kFenceFlushed);
    EXPECT_EQ(WaitRequests(), 2u);
    // A later submission does not retire it either.
    ASSERT_TRUE(SubmitOne());
    EXPECT_EQ(fence->state, kFenceFlushed);
    EXPECT_NE(fence->batch, nullptr);

    EXPECT_EQ(OsDevice::ClientWaitFence(device_, second, buffer_, &oneSecond),
              kFenceConditionSatisfied);
    EXPECT_EQ(fence->state, kFenceRetired);
    EXPECT_EQ(fence->batch, nullptr);
    EXPECT_EQ(OsDevice::ClientWaitFence(device_, first, buffer_, &zero), kFenceAlreadySignaled);
    EXPECT_EQ(OsDevice::ClientWaitFence(device_, first, buffer_, &oneSecond),
              kFenceAlreadySignaled);

    // The fence goes with its second handle; a retired fence leaves the list
    // at the next submission.
    OsDevice::ReleaseFence(device_, first);
    EXPECT_EQ(fence->referenceCount, 1);
    ASSERT_TRUE(SubmitOne());
    EXPECT_EQ(buffer_->fences.first, nullptr);
    OsDevice::ReleaseFence(device_, second);
    OsDevice::ServerWaitFence(device_, nullptr);
}

TEST_F(CommandBufferTest, ZeroTimeoutPollRetiresAFinishedBatch) {
    Make();
    OsFenceHandle* handle = OsDevice::CreateFence(device_, buffer_);
    ASSERT_TRUE(SubmitOne());
    const uint64_t zero = 0;
    simk_set_wait_timeouts(fd_, 1);
    EXPECT_EQ(OsDevice::ClientWaitFence(device_, handle, buffer_, &zero), kFenceTimeoutExpired);
    // Later polls retire it once the GPU is done (at once when the GPU runs
    // each batch at its submission).
    uint32_t polled = kFenceTimeoutExpired;
    while (polled == kFenceTimeoutExpired)
        polled = OsDevice::ClientWaitFence(device_, handle, buffer_, &zero);
    EXPECT_EQ(polled, kFenceAlreadySignaled);
    EXPECT_EQ(handle->fence->state, kFenceRetired);
    // A fence of the new batch is a new fence.
    OsFenceHandle* next = OsDevice::CreateFence(device_, buffer_);
    EXPECT_NE(next->fence, handle->fence);
    OsDevice::ReleaseFence(device_, handle);
    OsDevice::ReleaseFence(device_, next);
}

TEST_F(CommandBufferTest, WaitOnUnsubmittedFenceWaitsForSubmissionThenForTheGpu) {
    Make();
    OsFenceHandle* handle = OsDevice::CreateFence(device_, buffer_);
    const uint64_t shortTimeout = 2000000;  // 2 ms
    EXPECT_EQ(OsDevice::ClientWaitFence(device_, handle, buffer_, &shortTimeout),
              kFenceTimeoutExpired);
    EXPECT_EQ(handle->fence->state, kFenceCreated);
    EXPECT_EQ(WaitRequests(), 0u);
    OsDevice::ReleaseFence(device_, handle);

    struct Case {
        uint64_t timeout;
        int busyAnswers;
        uint32_t expected;
    };
    const Case cases[] = {
        {kFenceWaitForever, 0, kFenceConditionSatisfied},
        {30000000000ull, 0, kFenceConditionSatisfied},
        // Submitted in time, but the GPU is still busy for the rest of it.
        {30000000000ull, 1, kFenceTimeoutExpired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        handle = OsDevice::CreateFence(device_, buffer_);
        std::atomic<uint32_t> result{0};
        std::thread waiter(
            [&] { result = OsDevice::ClientWaitFence(device_, handle, buffer_, &c.timeout); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(result.load(), 0u);
        simk_set_wait_timeouts(fd_, c.busyAnswers);
        const size_t before = WaitRequests();
        ASSERT_TRUE(SubmitOne());
        waiter.join();
        EXPECT_EQ(result.load(), c.expected);
        EXPECT_EQ(WaitRequests() - before, 1u);
        OsDevice::ReleaseFence(device_, handle);
    }
}

TEST_F(CommandBufferTest, FenceOutlivesItsCommandBuffer) {
    Make();
    OsFenceHandle* unsubmitted = OsDevice::CreateFence(device_, buffer_);
    ASSERT_TRUE(SubmitOne());
    OsFenceHandle* submitted = OsDevice::CreateFence(device_, buffer_);
    OsFenceHandle* flushed = OsDevice::CreateFence(device_, buffer_);
    ASSERT_TRUE(SubmitOne());
    // Fences dropped in state 0 and 1 give their batch back (checked by the
    // buffer-object count at the end of the test).
    OsFenceHandle* dropped = OsDevice::CreateFence(device_, buffer_);
    OsDevice::ReleaseFence(device_, dropped);
    OsDevice::ReleaseFence(device_, flushed);

    CommandBuffer::Destroy(device_, buffer_);
    buffer_ = nullptr;
    const uint64_t zero = 0;
    const uint64_t forever = kFenceWaitForever;
    for (OsFenceHandle* handle : {unsubmitted, submitted}) {
        EXPECT_EQ(handle->fence->state, kFenceRetired);
        EXPECT_EQ(handle->fence->list, nullptr);
        EXPECT_EQ(OsDevice::ClientWaitFence(device_, handle, nullptr, &zero),
                  kFenceAlreadySignaled);
        EXPECT_EQ(OsDevice::ClientWaitFence(device_, handle, nullptr, &forever),
                  kFenceAlreadySignaled);
        OsDevice::ReleaseFence(device_, handle);
    }
}

TEST_F(CommandBufferTest, RefusedSubmissionLeavesTheBatchAsItWas) {
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    struct Case {
        const char* name;
        unsigned long request;
    };
    const Case cases[] = {
        {"execution refused", DRM_IOCTL_I915_GEM_EXECBUFFER2},
        {"upload refused", DRM_IOCTL_I915_GEM_PWRITE},
    };
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simk_clear_batches(fd_);
        StartBatch(3, {0xCAFE0001, 0, 0});
        // One relocation of the emitter's own: the address in the last two words.
        ASSERT_EQ(drm.boEmitReloc(buffer_->batchBo, 16 + buffer_->position - 8, buffer_->stateBo,
                                  64, 0x10, 0),
                  0);
        buffer_->relocationCount = 1;
        const uint32_t used = kBatchHeaderBytes + buffer_->position + 8;
        const std::vector<uint8_t> bytes(buffer_->batchCopy, buffer_->batchCopy + used);
        const CommandBuffer before = *buffer_;

        simk_fail_next(fd_, c.request, 1, EIO);
        EXPECT_FALSE(CommandBuffer::Submit(buffer_, 0, 0, 0));
        EXPECT_EQ(simk_batch_count(fd_), 0u);
        EXPECT_EQ(std::vector<uint8_t>(buffer_->batchCopy, buffer_->batchCopy + used), bytes);
        EXPECT_EQ(buffer_->position, before.position);
        EXPECT_EQ(buffer_->stateUsed, before.stateUsed);
        EXPECT_EQ(buffer_->remaining, before.remaining);
        EXPECT_EQ(buffer_->batchBo, before.batchBo);
        EXPECT_EQ(buffer_->stateBo, before.stateBo);
        EXPECT_EQ(buffer_->submittedCount, before.submittedCount);
        EXPECT_EQ(drm.gemBoGetRelocCount(buffer_->batchBo), 1);

        // The retry goes through with both relocations and one end word.
        ASSERT_TRUE(CommandBuffer::Submit(buffer_, 0, 0, 0));
        ASSERT_EQ(simk_batch_count(fd_), 1u);
        const simk_batch* batch = simk_get_batch(fd_, 0);
        EXPECT_EQ(Word(batch->bytes, 0), kBatchHeaderWord);
        EXPECT_EQ(Word(batch->bytes, 16 + before.position), kBatchEndWord);
        EXPECT_EQ(batch->reloc_count, 2u);
    }
}

TEST_F(CommandBufferTest, FailedBatchAllocationLeavesNoBatchUntilTheNextSubmission) {
    const LibdrmFunctions saved = GetLibdrmFunctions();
    LibdrmFunctions failing = saved;
    failing.boAlloc = [](drm_intel_bufmgr*, const char*, unsigned long,
                         unsigned int) -> drm_intel_bo* { return nullptr; };

    // Creation gives nothing back and keeps nothing: no device use, no context.
    GetLibdrmFunctions() = failing;
    EXPECT_EQ(CommandBuffer::Create(device_), nullptr);
    GetLibdrmFunctions() = saved;
    EXPECT_EQ(DeviceUseCount(device_), 1);
    EXPECT_EQ(simk_context_count(fd_), 0u);

    Make();
    StartBatch(1, {0x01000000});
    GetLibdrmFunctions() = failing;
    EXPECT_FALSE(CommandBuffer::Submit(buffer_, 0, 0, 0));
    GetLibdrmFunctions() = saved;
    EXPECT_EQ(simk_batch_count(fd_), 1u);
    EXPECT_EQ(buffer_->batchBo, nullptr);
    EXPECT_EQ(buffer_->commandArea, nullptr);
    EXPECT_EQ(buffer_->position, 0u);
    EXPECT_EQ(buffer_->remaining, 0u);
    EXPECT_EQ(OsDevice::CreateFence(device_, buffer_), nullptr);

    // The next submission has nothing to execute and makes a fresh batch.
    ASSERT_TRUE(CommandBuffer::Submit(buffer_, 0, 0, 0));
    EXPECT_EQ(simk_batch_count(fd_), 1u);
    ASSERT_TRUE(SubmitOne());
    EXPECT_EQ(simk_batch_count(fd_), 2u);
}

TEST_F(CommandBufferTest, RelocationCapacityStaysBelowTheLibraryLimit) {
    struct Case {
        uint32_t size;
        uint32_t capacity;
    };
    const Case cases[] = {
        {4096, 1023}, {16384, 2559}, {65536, kMaxBatchRelocations - 1}, {0, 8189}};
    Make();
    for (const Case& c : cases) {
        ASSERT_TRUE(CommandBuffer::AllocateBatch(buffer_, c.size));
        EXPECT_EQ(buffer_->relocationCapacity, c.capacity) << c.size;
        EXPECT_EQ(BatchRelocationCapacity(c.size ? c.size : kDefaultBatchSize), c.capacity);
    }
    // A batch that uses the whole capacity still submits. The relocated
    // words are no commands: the simulated GPU stops at the first.
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    StartBatch(1, {});
    const ExpectedBatchStop stop(ExpectedBatchStop::Part{"no-op with bits"});
    for (uint32_t i = 0; i < buffer_->relocationCapacity; ++i) {
        ASSERT_EQ(
            drm.boEmitReloc(buffer_->batchBo, 16 + buffer_->position, buffer_->stateBo, 0, 0x10, 0),
            0);
        buffer_->position += 8;
    }
    ASSERT_TRUE(CommandBuffer::Submit(buffer_, 0, 0, 0));
    ASSERT_EQ(simk_batch_count(fd_), 1u);
    EXPECT_EQ(simk_get_batch(fd_, 0)->reloc_count, size_t{kMaxBatchRelocations});
}

TEST_F(CommandBufferTest, StateBufferAndDiscard) {
    Make();
    OsFenceHandle* handle = OsDevice::CreateFence(device_, buffer_);
    EXPECT_EQ(CommandBuffer::AllocateStateBuffer(buffer_, kDefaultBatchSize + 1), nullptr);
    ASSERT_NE(CommandBuffer::AllocateStateBuffer(buffer_, 40960), nullptr);
    EXPECT_EQ(buffer_->remaining, kDefaultBatchSize - 40960);
    // Asking again replaces the state buffer instead of lowering the room twice.
    ASSERT_NE(CommandBuffer::AllocateStateBuffer(buffer_, 16384), nullptr);
    EXPECT_EQ(buffer_->remaining, kDefaultBatchSize - 16384);
    EXPECT_EQ(buffer_->stateSize, 16384u);

    buffer_->position = 64;
    buffer_->relocationCount = 3;
    drm_intel_bo* batch = buffer_->batchBo;
    CommandBuffer::DiscardBatch(buffer_);
    EXPECT_EQ(buffer_->position, 0u);
    EXPECT_EQ(buffer_->relocationCount, 0u);
    EXPECT_EQ(buffer_->remaining, kDefaultBatchSize);
    EXPECT_EQ(buffer_->stateBo, nullptr);
    EXPECT_EQ(buffer_->stateArea, nullptr);
    EXPECT_EQ(buffer_->batchBo, batch);
    EXPECT_EQ(handle->fence->state, kFenceCreated);
    EXPECT_EQ(simk_batch_count(fd_), 0u);
    OsDevice::ReleaseFence(device_, handle);

    EXPECT_EQ(CommandBuffer::GetReportContextTag(buffer_), kReportContextTag);
    buffer_->perfConfigurationPending = 1;
    EXPECT_TRUE(CommandBuffer::IsPerfConfigurationPending(buffer_));
    CommandBuffer::ClearPerfConfigurationPending(buffer_);
    EXPECT_FALSE(CommandBuffer::IsPerfConfigurationPending(buffer_));
}

TEST_F(CommandBufferTest, PerfConfigurationIsFilledAfterAChangeAndSentWhenItDiffers) {
    Make();
    static int s_fills;
    s_fills = 0;
    DeviceMetricsHooks hooks{};
    hooks.fillRegisterConfiguration = [](PerfQueryState*) {
        ++s_fills;
        return true;
    };
    hooks.configurationDiffers = [](PerfQueryState* query, uint32_t* last, void*) {
        const bool differs = query->configuration != *last;
        *last = query->configuration;
        return differs;
    };
    SetDeviceMetricsHooks(&hooks);
    PerfQueryState query{};
    query.configuration = 0x10002;
    buffer_->lastPerfConfiguration = 0x10002;
    device_->perfConfigChanged = 1;
    device_->perfStateReset = 1;  // forgets the last configuration sent
    CommandBuffer::PreparePerfConfiguration(buffer_, &query, nullptr);
    EXPECT_EQ(s_fills, 1);
    EXPECT_EQ(query.carriesRegisterConfiguration, 1);
    EXPECT_EQ(query.registerWritesToSend, 1);
    EXPECT_TRUE(CommandBuffer::IsPerfConfigurationPending(buffer_));
    EXPECT_EQ(device_->perfConfigChanged, 0);
    EXPECT_EQ(device_->perfStateReset, 0);
    EXPECT_EQ(buffer_->lastPerfConfiguration, 0x10002u);

    // Nothing changed: no fill and nothing to send.
    CommandBuffer::ClearPerfConfigurationPending(buffer_);
    CommandBuffer::PreparePerfConfiguration(buffer_, &query, nullptr);
    EXPECT_EQ(s_fills, 1);
    EXPECT_EQ(query.carriesRegisterConfiguration, 0);
    EXPECT_EQ(query.registerWritesToSend, 0);
    EXPECT_FALSE(CommandBuffer::IsPerfConfigurationPending(buffer_));

    // Without metrics support nothing is sent.
    SetDeviceMetricsHooks(nullptr);
    query.configuration = 0x20001;
    CommandBuffer::PreparePerfConfiguration(buffer_, &query, nullptr);
    EXPECT_EQ(query.registerWritesToSend, 0);
}

}  // namespace
