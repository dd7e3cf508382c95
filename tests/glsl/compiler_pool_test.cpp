#include "OpenGL/source/core/glsl/compiler_pool.h"

#include <gtest/gtest.h>

namespace {

struct PoolFixture : ::testing::Test {
    CompilerPool pool;
    void SetUp() override { CompilerPool::Init(&pool, 0, 4096, 16); }
    void TearDown() override {
        CompilerPool::PopAll(&pool);
        CompilerPool::Destroy(&pool);
    }
};

TEST(CompilerPoolInit, RoundsPageSizeAndAlignment) {
    struct Case {
        int32_t pageSize, alignment;
        uint64_t page, align, header;
    } cases[] = {{100, 4, 4096, 8, 16},
                 {8192, 24, 8192, 32, 32},
                 {4096, 12, 4096, 8, 16},
                 {8192, 16, 8192, 16, 16}};
    for (const Case& c : cases) {
        CompilerPool pool;
        CompilerPool::Init(&pool, 1, c.pageSize, c.alignment);
        EXPECT_EQ(pool.pageSize, c.page);
        EXPECT_EQ(pool.alignment, c.align);
        EXPECT_EQ(pool.headerSize, c.header);
        EXPECT_EQ(pool.offset, pool.pageSize);
        CompilerPool::Destroy(&pool);
    }
}

TEST_F(PoolFixture, ExactFitUsesAPageOneMoreGetsABlock) {
    CompilerPool::Push(&pool);
    ASSERT_NE(CompilerPool::Allocate(&pool, 4096 - 16), nullptr);
    EXPECT_EQ(pool.inUsePages->pageCount, 1u);
    ASSERT_NE(CompilerPool::Allocate(&pool, 4096 - 16 + 1), nullptr);
    EXPECT_EQ(pool.inUsePages->pageCount, 2u);
}

TEST_F(PoolFixture, PushOpensANewPageAndPopReusesIt) {
    CompilerPool::Push(&pool);
    void* first = CompilerPool::Allocate(&pool, 32);
    CompilerPoolPage* page = pool.inUsePages;
    CompilerPool::Push(&pool);
    CompilerPool::Allocate(&pool, 32);
    EXPECT_NE(pool.inUsePages, page);      // a new page despite room in the old one
    CompilerPool::Allocate(&pool, 10000);  // a large block
    const uint64_t reserved = pool.bytesReserved;
    CompilerPool::Pop(&pool);
    EXPECT_EQ(pool.inUsePages, page);
    ASSERT_NE(pool.freePages, nullptr);
    EXPECT_EQ(pool.freePages->next, nullptr);  // the block was freed, the page kept
    CompilerPool::Push(&pool);
    CompilerPool::Allocate(&pool, 64);
    EXPECT_EQ(pool.bytesReserved, reserved);  // the free page was reused
    EXPECT_NE(first, nullptr);
}

TEST_F(PoolFixture, AllocationsAreAlignedAndPopAllAnswersZero) {
    CompilerPool::Push(&pool);
    for (size_t n : {1u, 3u, 17u, 100u}) {
        auto address = reinterpret_cast<uintptr_t>(CompilerPool::Allocate(&pool, n));
        EXPECT_EQ(address % 16, 0u);
    }
    CompilerPool::Push(&pool);
    EXPECT_EQ(CompilerPool::PopAll(&pool), 0);
    EXPECT_TRUE(pool.marks.empty());
    CompilerPool::Pop(&pool);  // without marks: nothing
}

TEST(CompilerPoolCurrent, SlotsAreSwitchedPerThread) {
    CompilerPool a;
    CompilerPool::Init(&a, 0, 4096, 8);
    CompilerPool* slot = &a;
    CompilerPool** previous = SetCompilerPoolSlot(&slot);
    EXPECT_EQ(GetCurrentCompilerPool(), &a);
    SetCurrentCompilerPool(nullptr);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(PoolAllocate(8), nullptr);
    EXPECT_THROW(PoolAllocateOrThrow(8), PoolExhausted);
    SetCompilerPoolSlot(previous);
    CompilerPool::Destroy(&a);
}

}  // namespace
