// Stage buffer bindings: the range checks of a bind (size 0 is the whole
// data, the range is checked in 64 bits against the data and the storage
// behind it), where the bound range lands in the hardware shadow, and an
// unbind that empties the entry once.
#include "gl/meta/stage_buffer_binding.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "gl/core/buffer_object.h"
#include "gl/core/buffer_store.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "hw/hw_state_shadow.h"
#include "hw/surface_slots.h"
#include "tests/hw/hw_fixture.h"

namespace {

constexpr uint32_t kDataBytes = 4096;

class StageBufferBindingTest : public HwTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
        buffer_ = NewBufferObject(context_, 0, nullptr);
        ASSERT_NE(buffer_, nullptr);
        buffer_->size = kDataBytes;
        const std::vector<uint8_t> data(kDataBytes, 0x5A);
        ASSERT_TRUE(BufferStore::AllocateAndUpload(context_, 51, &buffer_->store, kDataBytes,
                                                   data.data(), false, false));
    }
    void TearDown() override {
        if (context_ != nullptr && buffer_ != nullptr) DestroyBufferObject(context_, buffer_);
        HwTest::TearDown();
    }
    BufferObject* buffer_ = nullptr;
};

TEST_F(StageBufferBindingTest, BindChecksTheRangeAgainstTheData) {
    struct Case {
        int64_t offset, size;
        int bound;
        uint32_t builtSize;  // the size the state was built for when bound
    };
    const Case cases[] = {
        {0, 0, 1, kDataBytes},         // size 0: the whole data
        {16, 0, 0, 0},                 // ... which an offset pushes past the end
        {1024, 3072, 1, 3072},         // ending exactly at the end
        {1024, 3073, 0, 0},            // one byte more
        {-16, 64, 0, 0},               // negative offset
        {0, -1, 0, 0},                 // negative size
        {INT64_MAX - 8, 64, 0, 0},     // the sum overflows 32 and 64 bits
        {int64_t{1} << 32, 64, 0, 0},  // an offset that narrows to 0
        {64, (int64_t{1} << 32) + 64, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.size));
        StageBufferBinding binding{};
        StageBufferBinding::Init(&binding, kStageBindingUniform);
        EXPECT_EQ(StageBufferBinding::Bind(&binding, context_, &buffer_->store, kHwStageFragment, 1,
                                           c.offset, c.size, 0),
                  c.bound);
        if (c.bound != 0) {
            EXPECT_EQ(binding.builtSize, c.builtSize);
            EXPECT_EQ(binding.wordA, buffer_->store.offset + static_cast<uint32_t>(c.offset));
            EXPECT_EQ(binding.kind, kStageBindingUniform);
        } else {
            // A refused bind leaves the binding as it was.
            EXPECT_EQ(binding.kind, kStageBindingUnbound);
            EXPECT_EQ(binding.builtSize, 0u);
        }
    }
}

TEST_F(StageBufferBindingTest, ABoundRangeReachesItsEntryAndUnbindEmptiesItOnce) {
    StageBufferBinding binding{};
    StageBufferBinding::Init(&binding, kStageBindingUniform);
    ASSERT_EQ(StageBufferBinding::Bind(&binding, context_, &buffer_->store, kHwStageFragment, 3,
                                       256, 512, 0),
              1);
    const HwSurfaceRecord& entry = Hw()->shadow->buffers[kHwStageFragment][3];
    EXPECT_EQ(entry.resource, buffer_->store.uploadBuffer->resource);
    EXPECT_EQ(entry.delta, buffer_->store.offset + 256u);
    EXPECT_EQ(entry.wordB, buffer_->store.stamp);
    StageBufferBinding::Unbind(&binding, context_);
    EXPECT_EQ(entry.resource, nullptr);
    EXPECT_EQ(binding.kind, kStageBindingUnbound);
    EXPECT_EQ(binding.emitCount, 1u);
    StageBufferBinding::Unbind(&binding, context_);
    EXPECT_EQ(binding.emitCount, 1u);
}

}  // namespace
