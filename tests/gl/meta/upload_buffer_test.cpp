// Upload buffers on a simulated device: sub-allocation answers, wrap and
// recycling, storage given up when too small, the map rules of persistent
// and non-persistent mappings, and the range invariant over random runs.
#include "gl/meta/surfaces/upload_buffer.h"

#include <gtest/gtest.h>

#include <random>

#include "gl/core/buffer_store.h"
#include "hw/hw_context_setup.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "tests/gl/core/draw_context_fixture.h"

namespace {

// A buffer resource that counts the maps and unmaps made through it.
class CountingResource : public GpuBufferResource {
  public:
    void* Map(GpuResourceContext* context, uint32_t flags) override {
        ++maps;
        lastFlags = flags;
        return GpuBufferResource::Map(context, flags);
    }
    bool Unmap() override {
        ++unmaps;
        return GpuBufferResource::Unmap();
    }
    int maps = 0;
    int unmaps = 0;
    uint32_t lastFlags = 0;
};

constexpr uint32_t kStorage = 4096;
constexpr uint32_t kUsage = 51;

class UploadBufferTest : public DrawContextTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DrawContextTest::SetUp());
        buffer_ = context_->device.uploadFactory->Create();
        ASSERT_NE(buffer_, nullptr);
        store_.uploadBuffer = buffer_;
        store_.stamp = 1;
    }
    void TearDown() override {
        UploadBuffer::DropStorage(buffer_, context_, &store_, true);
        context_->device.uploadFactory->Destroy(buffer_);
        DrawContextTest::TearDown();
    }

    // Storage of kStorage bytes behind a counting resource, installed
    // through the resource slot.
    CountingResource* AllocateCounted(uint32_t size = kStorage) {
        EXPECT_EQ(UploadBuffer::AllocateStorage(buffer_, context_, size, kUsage, false), 1);
        GpuResource** slot = UploadBuffer::ResourceSlot(buffer_);
        EXPECT_EQ(slot, &buffer_->resource);
        auto* counted = new CountingResource();
        counted->buffer = (*slot)->buffer;
        counted->size = (*slot)->size;
        (*slot)->buffer = nullptr;
        delete *slot;
        *slot = counted;
        return counted;
    }

    void* MapStore(uint32_t flags) {
        void* p = UploadBuffer::Map(buffer_, context_, flags);
        if (p != nullptr) UploadBuffer::AttachStore(buffer_, &store_);
        return p;
    }

    UploadBuffer* buffer_ = nullptr;
    BufferStore store_{};
};

TEST_F(UploadBufferTest, FactoryRecordsStartWithoutStorage) {
    EXPECT_EQ(buffer_->persistentMapping, 1);
    EXPECT_EQ(buffer_->storageOption, 1);
    EXPECT_FALSE(UploadBuffer::HasStorage(buffer_));
    EXPECT_FALSE(UploadBuffer::IsMapped(buffer_));
    EXPECT_EQ(UploadBuffer::Map(buffer_, context_, kStoreMapWrite), nullptr);
    // Without storage every range request gives up at once.
    const uint32_t stamp = store_.stamp;
    EXPECT_EQ(UploadBuffer::SubAllocate(buffer_, context_, &store_, 64), kUploadDropped);
    EXPECT_NE(store_.stamp, stamp);
}

TEST_F(UploadBufferTest, SubAllocationAnswers) {
    struct Case {
        uint32_t usedEnd, needed;
        uint32_t answer, start, end;
        bool staysMapped;
    } cases[] = {
        {10, 100, kUploadAppended, 12, 112, true},       // aligned up to 4
        {12, 100, kUploadAppended, 12, 112, true},       // already aligned
        {3996, 100, kUploadAppended, 3996, 4096, true},  // exactly to the end
        {3997, 100, kUploadRewound, 0, 100, false},      // 4,000 + 100 > 4,096
        {4000, 200, kUploadRewound, 0, 200, false},
    };
    AllocateCounted();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usedEnd);
        buffer_->nextOffset = c.usedEnd;
        buffer_->currentOffset = 8;
        ASSERT_NE(MapStore(kStoreMapWrite), nullptr);
        EXPECT_EQ(UploadBuffer::SubAllocate(buffer_, context_, &store_, c.needed), c.answer);
        EXPECT_EQ(buffer_->previousOffset, 8u);
        EXPECT_EQ(buffer_->currentOffset, c.start);
        EXPECT_EQ(buffer_->nextOffset, c.end);
        EXPECT_EQ(store_.size, c.needed - 32);
        EXPECT_EQ(UploadBuffer::IsMapped(buffer_), c.staysMapped);
        EXPECT_EQ(store_.mappedPointer != nullptr, c.staysMapped);
    }
}

TEST_F(UploadBufferTest, WrapMapsWithDiscardAndAppendMovesThePointerOnly) {
    CountingResource* resource = AllocateCounted();
    auto* base = static_cast<uint8_t*>(MapStore(kStoreMapWrite));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(resource->maps, 1);
    EXPECT_EQ(resource->lastFlags, kStoreMapWrite);
    buffer_->nextOffset = 10;
    const uint32_t a = UploadBuffer::SubAllocate(buffer_, context_, &store_, 100);
    ASSERT_EQ(a, kUploadAppended);
    // Persistent and still mapped: no map call, the pointer moves.
    EXPECT_EQ(MapStore(a + kStoreMapWrite), base + 12);
    EXPECT_EQ(store_.mappedPointer, base + 12);
    EXPECT_EQ(resource->maps, 1);
    buffer_->nextOffset = 4000;
    const uint32_t w = UploadBuffer::SubAllocate(buffer_, context_, &store_, 200);
    ASSERT_EQ(w, kUploadRewound);
    EXPECT_EQ(resource->unmaps, 1);
    ASSERT_NE(MapStore(w + kStoreMapWrite), nullptr);
    EXPECT_EQ(resource->maps, 2);
    EXPECT_EQ(resource->lastFlags, kStoreMapWrite | kStoreMapDiscard);
}

TEST_F(UploadBufferTest, TooSmallStorageIsGivenUp) {
    for (const bool recycle : {false, true}) {
        SCOPED_TRACE(recycle);
        AllocateCounted();
        ASSERT_NE(MapStore(kStoreMapWrite), nullptr);
        buffer_->currentOffset = 40;
        buffer_->nextOffset = 80;
        const uint32_t stamp = store_.stamp;
        const uint32_t answer =
            recycle ? UploadBuffer::Recycle(buffer_, context_, &store_, kStorage + 1)
                    : UploadBuffer::SubAllocate(buffer_, context_, &store_, kStorage + 1);
        EXPECT_EQ(answer, kUploadDropped);
        EXPECT_EQ(buffer_->resource, nullptr);
        EXPECT_FALSE(UploadBuffer::HasStorage(buffer_));
        EXPECT_EQ(buffer_->cpuPointer, nullptr);
        EXPECT_EQ(store_.mappedPointer, nullptr);
        EXPECT_NE(store_.stamp, stamp);
        // SubAllocate restarts the ranges; Recycle leaves them.
        EXPECT_EQ(buffer_->currentOffset, recycle ? 40u : 0u);
        EXPECT_EQ(buffer_->nextOffset, recycle ? 80u : 0u);
    }
}

TEST_F(UploadBufferTest, RecycleOfAFittingRequestRestartsTheRangeOnly) {
    CountingResource* resource = AllocateCounted();
    ASSERT_NE(MapStore(kStoreMapWrite), nullptr);
    buffer_->currentOffset = 300;
    buffer_->nextOffset = 700;
    const uint32_t stamp = store_.stamp;
    EXPECT_EQ(UploadBuffer::Recycle(buffer_, context_, &store_, kStorage), kUploadRewound);
    EXPECT_EQ(buffer_->currentOffset, 0u);
    EXPECT_EQ(buffer_->previousOffset, 300u);
    EXPECT_EQ(buffer_->nextOffset, 700u);
    EXPECT_EQ(store_.stamp, stamp);  // same storage
    EXPECT_EQ(buffer_->resource, resource);
    EXPECT_FALSE(UploadBuffer::IsMapped(buffer_));
}

TEST_F(UploadBufferTest, NonPersistentMappingIsReusedOnlyWhenTheGpuIsDone) {
    CountingResource* resource = AllocateCounted();
    buffer_->persistentMapping = 0;
    auto* base = static_cast<uint8_t*>(MapStore(kStoreMapWrite));
    ASSERT_NE(base, nullptr);
    OsBuffer* os = resource->buffer;
    const uint64_t submitted = context_->device.batch.submittedStamp;

    // No pending GPU write: the old mapping plus the new range start.
    os->secondBatchStamp = submitted;
    buffer_->currentOffset = 64;
    EXPECT_EQ(UploadBuffer::Map(buffer_, context_, kStoreMapWrite | kStoreMapUnsynchronized),
              base + 64);
    EXPECT_EQ(resource->maps, 1);
    EXPECT_EQ(resource->unmaps, 0);

    // A write not yet submitted: unmapped and mapped again with the flags.
    os->secondBatchStamp = submitted + 1;
    buffer_->currentOffset = 128;
    auto* again = static_cast<uint8_t*>(
        UploadBuffer::Map(buffer_, context_, kStoreMapWrite | kStoreMapUnsynchronized));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(resource->unmaps, 1);
    EXPECT_EQ(resource->maps, 2);
    EXPECT_EQ(resource->lastFlags, kStoreMapWrite | kStoreMapUnsynchronized);
    EXPECT_EQ(again, static_cast<uint8_t*>(resource->cpuPointer) + 128);
    os->secondBatchStamp = 0;

    // A resource that lost its OS buffer maps to null and keeps the pointer.
    void* before = buffer_->cpuPointer;
    resource->buffer = nullptr;
    EXPECT_EQ(UploadBuffer::Map(buffer_, context_, kStoreMapWrite), nullptr);
    EXPECT_EQ(buffer_->cpuPointer, before);
    resource->buffer = os;
}

TEST_F(UploadBufferTest, FailedStorageLeavesNoResource) {
    OsDevice* device = context_->device.device;
    context_->device.device = nullptr;
    EXPECT_EQ(UploadBuffer::AllocateStorage(buffer_, context_, kStorage, kUsage, false), 0);
    context_->device.device = device;
    EXPECT_EQ(buffer_->resource, nullptr);
    EXPECT_EQ(UploadBuffer::Map(buffer_, context_, kStoreMapWrite), nullptr);
    // Success restarts the ranges.
    buffer_->currentOffset = 20;
    buffer_->nextOffset = 60;
    ASSERT_EQ(UploadBuffer::AllocateStorage(buffer_, context_, kStorage, kUsage, true), 1);
    EXPECT_EQ(UploadBuffer::StorageSize(buffer_), kStorage);
    EXPECT_EQ(buffer_->previousOffset, 20u);
    EXPECT_EQ(buffer_->currentOffset, 0u);
    EXPECT_EQ(buffer_->nextOffset, 0u);
}

TEST_F(UploadBufferTest, DropStorageRewindsOnRequest) {
    for (const bool rewind : {false, true}) {
        ASSERT_EQ(UploadBuffer::AllocateStorage(buffer_, context_, kStorage, kUsage, false), 1);
        ASSERT_NE(MapStore(kStoreMapWrite), nullptr);
        buffer_->currentOffset = 16;
        buffer_->nextOffset = 48;
        const uint32_t stamp = store_.stamp;
        UploadBuffer::DropStorage(buffer_, context_, &store_, rewind);
        EXPECT_EQ(buffer_->resource, nullptr);
        EXPECT_EQ(store_.mappedPointer, nullptr);
        EXPECT_NE(store_.stamp, stamp);
        EXPECT_EQ(buffer_->currentOffset, rewind ? 0u : 16u);
        EXPECT_EQ(buffer_->nextOffset, rewind ? 0u : 48u);
    }
}

// Random data lengths against a model of the rules: every append or wrap
// keeps end = start + size + 32 <= S, appends start on a multiple of 4 at
// or after the previous end, and the data written lands where the range is.
TEST_F(UploadBufferTest, RangesKeepTheInvariantOverRandomRuns) {
    std::mt19937 random(12345);
    for (const uint32_t storage : {256u, 4096u, 65536u}) {
        SCOPED_TRACE(storage);
        ASSERT_EQ(UploadBuffer::AllocateStorage(buffer_, context_, storage, kUsage, true), 1);
        ASSERT_NE(MapStore(kStoreMapWrite), nullptr);
        uint32_t modelEnd = 0;
        std::uniform_int_distribution<uint32_t> length(0, storage / 3);
        for (int step = 0; step < 400; ++step) {
            const uint32_t data = length(random);
            const uint32_t needed = data + 32;
            const uint32_t aligned = (modelEnd + 3) & ~3u;
            const uint32_t expected = aligned + needed > storage ? kUploadRewound : kUploadAppended;
            const uint32_t answer = UploadBuffer::SubAllocate(buffer_, context_, &store_, needed);
            ASSERT_EQ(answer, expected) << step;
            const uint32_t start = expected == kUploadAppended ? aligned : 0;
            ASSERT_EQ(buffer_->currentOffset, start);
            ASSERT_EQ(buffer_->currentOffset % 4, 0u);
            ASSERT_EQ(store_.size, data);
            ASSERT_EQ(buffer_->nextOffset, buffer_->currentOffset + store_.size + 32);
            ASSERT_LE(buffer_->nextOffset, storage);
            auto* p = static_cast<uint8_t*>(MapStore(answer + kStoreMapWrite));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(p, static_cast<uint8_t*>(buffer_->resource->cpuPointer) + start);
            p[data + 31] = static_cast<uint8_t>(step);  // last byte of the range
            modelEnd = start + needed;
        }
        UploadBuffer::DropStorage(buffer_, context_, &store_, true);
    }
}

TEST_F(UploadBufferTest, IndexUploadsClearTheStorageOption) {
    const std::vector<uint16_t> indices = {0, 1, 2};
    SetClientIndices(indices, GL_UNSIGNED_SHORT, 0, 0);
    ASSERT_TRUE(UploadClientIndices(context_, 3));
    const UploadBuffer* index = context_->bufferState.indexStore.uploadBuffer;
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->storageOption, 0);
    EXPECT_TRUE(UploadBuffer::HasStorage(index));
    context_->draw.record.indexed = 0;
}

}  // namespace
