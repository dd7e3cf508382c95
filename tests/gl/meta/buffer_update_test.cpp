// Buffer updates on the GPU: the element size and chunk table, and the
// draws an update leaves in the batch (one kernel-0 rectangle per chunk from
// the staged bytes into the buffer at its offset).
#include <cstring>
#include <iterator>
#include <vector>

#include "gl/meta/texture_copies.h"
#include "hw/batch_buffer.h"
#include "os/command_buffer.h"
#include "os/os_buffer.h"
#include "os/os_device.h"
#include "tests/hw/hw_fixture.h"

namespace {

TEST(BufferUpdateChunks, ElementSizeDividesLengthAndOffset) {
    const struct {
        uint32_t length, offset, element;
    } cases[] = {{6, 4, 2},  {160000, 0, 16}, {65440, 2, 2}, {7, 0, 1},
                 {64, 8, 8}, {64, 4, 4},      {48, 0, 16},   {3, 3, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(BufferUpdateElementSize(c.length, c.offset), c.element)
            << c.length << " at " << c.offset;
    }
}

TEST(BufferUpdateChunks, ChunksOfAnUpdate) {
    // Chunks of at most 65,440 bytes: an odd element count is one row, an
    // even one two rows, and 16,384 elements or more whole pairs of
    // 8,192-element rows.
    struct Chunk {
        uint32_t width, rows, bytes;
    };
    const struct {
        uint32_t length, element;
        std::vector<Chunk> chunks;
    } cases[] = {
        {6, 2, {{3, 1, 6}}},
        {160000, 16, {{2045, 2, 65440}, {2045, 2, 65440}, {910, 2, 29120}}},
        {65440, 2, {{8192, 2, 32768}, {8168, 2, 32672}}},
        {65440, 1, {{8192, 6, 49152}, {8144, 2, 16288}}},
        {32768, 2, {{8192, 2, 32768}}},
        {32766, 2, {{16383, 1, 32766}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<Chunk> got;
        for (uint32_t done = 0; done < c.length && got.size() < 10;) {
            const BufferUpdateChunk chunk = NextBufferUpdateChunk(c.length - done, c.element);
            got.push_back({chunk.width, chunk.rows, chunk.bytes});
            done += chunk.bytes;
        }
        ASSERT_EQ(got.size(), c.chunks.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].width, c.chunks[i].width) << i;
            EXPECT_EQ(got[i].rows, c.chunks[i].rows) << i;
            EXPECT_EQ(got[i].bytes, c.chunks[i].bytes) << i;
        }
    }
}

class BufferUpdateTest : public HwTest {};

TEST_F(BufferUpdateTest, EachChunkIsOneRectangleIntoTheBufferAtItsOffset) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    OsBuffer* target = CreateLinearBuffer(Batch()->device, 262144, 0);
    ASSERT_NE(target, nullptr);
    std::vector<uint8_t> data(262144 + 16);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    // 160,000 bytes at 48: 16-byte elements, three chunks; 6 bytes at 4.
    const struct {
        uint32_t length, offset, format;
        std::vector<uint32_t> widths, rows;
    } cases[] = {{160000, 48, 2, {2045, 2045, 910}, {2, 2, 2}}, {6, 4, 269, {3}, {1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        gl::glFlush();
        const size_t batches = simk_batch_count(fd_);
        const uint32_t vertexStart = Batch()->internalVertexUsed;
        Mark();
        ASSERT_EQ(UpdateBufferOnGpu(context_, data.data(), c.length, target, c.offset), 1);
        // Everything fits into one batch.
        ASSERT_EQ(simk_batch_count(fd_), batches);
        const DecodedBatch written = Written();
        ASSERT_EQ(written.error, "");
        ASSERT_EQ(written.Count("primitive"), c.widths.size());
        uint32_t done = 0;
        uint32_t staged = vertexStart;
        for (size_t i = 0; i < c.widths.size(); ++i) {
            SCOPED_TRACE(i);
            const BatchCommand* table = written.Find("fragment-binding-table-pointer", i);
            const uint32_t* entries = reinterpret_cast<const uint32_t*>(
                BatchBuffer::Address(Batch(), (*table)[1] | kSurfaceStateOffsetTag));
            auto state = [&](int entry) {
                return reinterpret_cast<const uint32_t*>(
                    BatchBuffer::Address(Batch(), entries[entry] | kSurfaceStateOffsetTag));
            };
            const uint32_t bytes = c.widths[i] * c.rows[i] * (c.length == 6 ? 2 : 16);
            for (int entry : {16, 32}) {
                const uint32_t* s = state(entry);
                EXPECT_EQ((s[0] >> 18) & 0x3FF, c.format);
                EXPECT_EQ((s[2] & 0x3FFF) + 1, c.widths[i]);
                EXPECT_EQ(((s[2] >> 16) & 0x3FFF) + 1, c.rows[i]);
                EXPECT_EQ((s[3] & 0x3FFFF) + 1, bytes / c.rows[i]);
            }
            // The destination's address is the buffer at offset + bytes
            // done, the source's the staged chunk.
            EXPECT_EQ(state(32)[1] - static_cast<uint32_t>(target->bo->offset64), c.offset + done);
            EXPECT_EQ(
                state(16)[1] - static_cast<uint32_t>(Batch()->internalVertexBuffer->bo->offset64),
                staged);
            EXPECT_EQ(
                std::memcmp(Batch()->internalVertexMapping + staged, data.data() + done, bytes), 0);
            done += bytes;
            staged += (bytes + 3) / 4 * 4 + 72;  // the chunk, then the rectangle's vertices
        }
        EXPECT_EQ(done, c.length);
    }
    EXPECT_EQ(UpdateBufferOnGpu(context_, data.data(), 0, target, 0), 1);
    // Ranges past the end of the buffer, also by wrapping, draw nothing.
    const uint64_t size = OsBuffer::GetSize(target);
    const struct {
        uint32_t length, offset;
    } outside[] = {{16, static_cast<uint32_t>(size - 8)},
                   {static_cast<uint32_t>(size) + 4, 0},
                   {32, 0xFFFFFFF0u}};
    for (const auto& c : outside) {
        Mark();
        EXPECT_EQ(UpdateBufferOnGpu(context_, data.data(), c.length, target, c.offset), 0)
            << c.length << " at " << c.offset;
        EXPECT_EQ(Written().Count("primitive"), 0u);
    }
    OsDevice::ReleaseBuffer(target->device, target);
}

// With little relocation room left, the draw's own room is made before the
// chunk is staged: otherwise the draw submits the batch, the submission
// renews a vertex area past its use limit, and the draw copies from fresh
// storage instead of the chunk. The bytes the GPU wrote are read back.
TEST_F(BufferUpdateTest, ChunkStagedNearTheRelocationLimitReachesTheBuffer) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        OsBuffer* target = CreateLinearBuffer(Batch()->device, 4096, 0);
        ASSERT_NE(target, nullptr);
        std::vector<uint8_t> data(4096);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
        const uint32_t rooms[] = {25, 26, 27, 28, 40};
        for (size_t n = 0; n < std::size(rooms); ++n) {
            SCOPED_TRACE(rooms[n]);
            gl::glFlush();
            const size_t first = simk_batch_count(fd_);
            // The batch holds a draw, as a batch whose relocations are used does.
            ASSERT_EQ(UpdateBufferOnGpu(context_, data.data() + 3072, 16, target, 3072), 1);
            CommandBuffer* commands = Batch()->commandBuffer;
            ASSERT_NE(commands, nullptr);
            commands->relocationCount = commands->relocationCapacity - rooms[n];
            // The vertex area is past its use limit: the next submission
            // renews it.
            Batch()->internalVertexUsed = Batch()->internalVertexUseLimit + 4;
            const uint32_t offset = static_cast<uint32_t>(256 * n);
            ASSERT_EQ(UpdateBufferOnGpu(context_, data.data() + offset, 256, target, offset), 1);
            gl::glFlush();
            for (size_t i = first; i < simk_batch_count(fd_); ++i) {
                const simk_batch* b = simk_get_batch(fd_, i);
                EXPECT_TRUE(b->gpu_ended) << (b->gpu_fault != nullptr ? b->gpu_fault : "");
            }
            std::vector<uint8_t> written(256);
            ASSERT_EQ(simk_bo_read(fd_, target->bo->handle, offset, written.data(), 256), 0);
            EXPECT_EQ(std::memcmp(written.data(), data.data() + offset, 256), 0);
        }
        OsDevice::ReleaseBuffer(target->device, target);
        Close();
    }
}

}  // namespace
