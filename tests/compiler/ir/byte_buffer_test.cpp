// Byte buffers, chunked buffers and aligned arrays.
#include "compiler/ir/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "compiler/ir/aligned_array.h"
#include "compiler/ir/chunked_buffer.h"

namespace {

TEST(ByteBuffer, ReserveAligns) {
    const uint32_t alignments[] = {16, 12, 4, 0};
    for (uint32_t alignment : alignments) {
        ByteBuffer buffer;
        ASSERT_TRUE(buffer.Reserve(10, alignment));
        const uintptr_t address = reinterpret_cast<uintptr_t>(buffer.data);
        EXPECT_EQ(alignment != 0 ? address % alignment : 0u, 0u);
        EXPECT_EQ(buffer.size, 10u);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer.data[i], 0);
    }
    ByteBuffer empty;
    EXPECT_FALSE(empty.Reserve(0, 0));
    EXPECT_EQ(empty.data, nullptr);
}

TEST(ChunkedBuffer, ReserveAndFlatten) {
    ChunkedBuffer buffer;
    EXPECT_EQ(buffer.Flatten(), nullptr);
    uint8_t* a = buffer.Reserve(10);
    ASSERT_NE(a, nullptr);
    memset(a, 1, 10);
    uint8_t* b = buffer.Reserve(5000);  // does not fit the first chunk
    ASSERT_NE(b, nullptr);
    memset(b, 2, 5000);
    EXPECT_EQ(buffer.ChunkCount(), 2u);
    uint8_t* joined = buffer.Flatten();
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(joined) % 4, 0u);
    EXPECT_EQ(buffer.TotalLength(), 5010u);
    EXPECT_EQ(joined[9], 1);
    EXPECT_EQ(joined[10], 2);
    EXPECT_EQ(joined[5009], 2);
    EXPECT_EQ(buffer.Flatten(), joined);  // no copy the second time

    uint8_t* c = buffer.Reserve(3);
    memset(c, 3, 3);
    uint8_t* again = buffer.Flatten();
    EXPECT_EQ(again[5009], 2);
    EXPECT_EQ(again[5012], 3);

    buffer.Clear();
    EXPECT_EQ(buffer.TotalLength(), 0u);
}

TEST(ChunkedBuffer, CreatedWithOneReference) {
    ChunkedBuffer* buffer = nullptr;
    ASSERT_EQ(CreateChunkedBuffer(nullptr, 0, &buffer), 1u);
    EXPECT_EQ(buffer->referenceCount, 1u);
    EXPECT_EQ(buffer->TotalLength(), 0u);
    buffer->AddReference();
    ChunkedBuffer* second = buffer;
    ReleaseChunkedBufferRef(&second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(buffer->referenceCount, 1u);
    ReleaseChunkedBufferRef(&buffer);
    EXPECT_EQ(buffer, nullptr);

    ASSERT_EQ(CreateChunkedBuffer(nullptr, 5000, &buffer), 1u);
    EXPECT_EQ(buffer->TotalLength(), 5000u);
    EXPECT_EQ(buffer->chunks.data[0]->size, 5000u);
    ReleaseChunkedBufferRef(&buffer);

    ChunkedBuffer records;
    for (uint32_t i = 0; i < 300; ++i) memcpy(records.Reserve(16), &i, 4);
    EXPECT_EQ(records.ChunkCount(), 2u);
    EXPECT_EQ(records.TotalLength(), 4800u);
    const uint8_t* joined = records.Flatten();
    for (uint32_t i = 0; i < 300; ++i) {
        uint32_t value;
        memcpy(&value, joined + 16 * i, 4);
        ASSERT_EQ(value, i);
    }
}

TEST(AlignedArrays, BlockAddressPrecedesTheData) {
    AlignedWordArray words(5);
    ASSERT_NE(words.Words(), nullptr);
    EXPECT_EQ(words.count, 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(words.Words()[i], 0u);
    void* block = nullptr;
    memcpy(&block, static_cast<uint8_t*>(words.data) - 8, 8);
    EXPECT_EQ(static_cast<uint8_t*>(words.data) - static_cast<uint8_t*>(block), 12);
    AlignedPointerArray pointers(3);
    memcpy(&block, static_cast<uint8_t*>(pointers.data) - 8, 8);
    EXPECT_EQ(static_cast<uint8_t*>(pointers.data) - static_cast<uint8_t*>(block), 16);
    EXPECT_EQ(pointers.Pointers()[2], nullptr);
}

}  // namespace
