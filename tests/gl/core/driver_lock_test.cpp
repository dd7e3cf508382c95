#include "gl/core/driver_lock.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <thread>

#include "OpenGL/source/core/glsl/builtin_tables.h"
#include "OpenGL/source/core/glsl/compiler_lock.h"
#include "dri/settings.h"
#include "gl/arb/fixed_function_math_tables.h"
#include "gl/core/recursive_lock.h"
#include "gl/core/screen_helper.h"
#include "gl/meta/kernels/internal_kernel_table.h"

namespace {

class DriverLockTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(InitDriverGlobals()); }
    void TearDown() override { ShutdownDriverGlobals(); }
};

TEST_F(DriverLockTest, RecursiveTakesBlockOtherThreadsUntilTheLastRelease) {
    RecursiveLock* lock = GetDriverLock();
    ASSERT_NE(lock, nullptr);
    RecursiveLock::Take(lock);
    RecursiveLock::Take(lock);
    EXPECT_EQ(lock->depth, 2);
    EXPECT_TRUE(pthread_equal(lock->owner, pthread_self()));

    std::atomic<bool> taken{false};
    std::thread other([&] {
        RecursiveLock::Take(lock);
        taken = true;
        RecursiveLock::Release(lock);
    });
    RecursiveLock::Release(lock);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken.load()) << "one release must not free the lock";
    RecursiveLock::Release(lock);
    other.join();
    EXPECT_TRUE(taken.load());
    EXPECT_EQ(lock->depth, 0);
    EXPECT_EQ(pthread_mutex_trylock(lock->mutex), 0);
    pthread_mutex_unlock(lock->mutex);
}

TEST_F(DriverLockTest, NullRecordAndLockAfterShutdownAreNoOps) {
    RecursiveLock::Take(nullptr);
    RecursiveLock::Release(nullptr);
    ShutdownDriverGlobals();
    EXPECT_EQ(GetDriverLock(), nullptr);
    EXPECT_EQ(GetCompilerLock(), nullptr);
    EXPECT_EQ(GetSettingsRecord()->builtinOperationTables, nullptr);
    { DriverLockGuard guard; }
    ASSERT_TRUE(InitDriverGlobals());
}

// The process may end inside a DRI entry point (the fatal identification
// exit): the unload steps then find the lock held and must not destroy it.
TEST_F(DriverLockTest, ShutdownLeavesAHeldLockUsable) {
    struct Case {
        const char* what;
        bool otherThread;
    };
    for (const Case& c : {Case{"held here", false}, Case{"held by another thread", true}}) {
        SCOPED_TRACE(c.what);
        RecursiveLock* lock = GetDriverLock();
        ASSERT_NE(lock, nullptr);
        std::atomic<bool> taken{false}, release{false};
        std::thread holder;
        if (c.otherThread) {
            holder = std::thread([&] {
                RecursiveLock::Take(lock);
                taken = true;
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                RecursiveLock::Release(lock);
            });
            while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            RecursiveLock::Take(lock);
        }
        ShutdownDriverGlobals();
        EXPECT_EQ(GetDriverLock(), nullptr);
        if (c.otherThread) {
            release = true;
            holder.join();
        } else {
            EXPECT_EQ(lock->depth, 1);
            RecursiveLock::Release(lock);
        }
        EXPECT_EQ(lock->depth, 0);
        // A later load makes a fresh lock; the next shutdown frees the old one.
        ASSERT_TRUE(InitDriverGlobals());
        EXPECT_FALSE(RecursiveLockIsHeld(GetDriverLock()));
    }
}

TEST_F(DriverLockTest, InitKeepsExistingBuiltinTables) {
    BuiltinOperationTables* tables = GetSettingsRecord()->builtinOperationTables;
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->functions.signatures.size(), 1361u);
    EXPECT_EQ(tables->unary.entries.size(), 92u);
    tables->unary.entries.erase(9);

    // A second load step finds the record and leaves it alone.
    RecursiveLock* firstLock = GetDriverLock();
    DestroyRecursiveLock(firstLock);
    DestroyCompilerLock();
    ASSERT_TRUE(InitDriverGlobals());
    EXPECT_EQ(GetSettingsRecord()->builtinOperationTables, tables);
    EXPECT_EQ(tables->unary.entries.size(), 91u);
    EXPECT_NE(GetCompilerLock(), nullptr);
    OperatorTable::Add(&tables->unary, 9, 26, {kFormPlain, kClassUnaryOperation, 0, 0});
}

TEST_F(DriverLockTest, LoadFillsTheFixedFunctionMathTables) {
    const float* log2 = GetLog2Table();
    for (int i : {0, 1, 64, 127}) {
        EXPECT_FLOAT_EQ(log2[i], static_cast<float>(std::log2(1.0 + i / 128.0))) << i;
    }
    const FogExpEntry* exp = FogExpTable();
    EXPECT_EQ(exp[0].intercept, 1.0f);
    EXPECT_EQ(exp[48].intercept, 0.0f);
    EXPECT_EQ(exp[48].slope, 0.0f);
    // Segment 1 runs between the boundaries 0.0625 and 0.125.
    const double x0 = 0.0625, x1 = 0.125;
    const double slope = (std::exp(-x1) - std::exp(-x0)) / (x1 - x0);
    EXPECT_FLOAT_EQ(exp[1].slope, static_cast<float>(slope));
    EXPECT_FLOAT_EQ(exp[1].intercept, static_cast<float>(std::exp(-x0) - slope * x0));
    // Sixteen boundaries per octave: segment 16 runs from 1.0 to 1.125.
    const double y0 = 1.0, y1 = 1.125;
    EXPECT_FLOAT_EQ(exp[16].slope, static_cast<float>((std::exp(-y1) - std::exp(-y0)) / (y1 - y0)));
    for (int k = 0; k < kFogExpSegmentCount; ++k) EXPECT_LT(exp[k].slope, 0.0f) << k;
    // Lookups over (0, 7) stay within 7e-4 of exp(-f); neighbouring lines
    // meet at every boundary.
    for (double f = 1e-6; f < 7.0; f += 1.0 / 1024.0)
        ASSERT_NEAR(FogExpFactor(static_cast<float>(f)), std::exp(-f), 7e-4) << f;
    for (int k = 0; k + 1 < kFogExpSegmentCount; ++k) {
        const float b =
            std::bit_cast<float>(0x3F880000u + static_cast<uint32_t>(k) * 0x80000u) - 1.0f;
        EXPECT_NEAR(exp[k].slope * b + exp[k].intercept,
                    exp[k + 1].slope * b + exp[k + 1].intercept, 2e-7)
            << k;
    }
    EXPECT_EQ(FogExpFactor(0.0f), 1.0f);
    EXPECT_EQ(FogExpFactor(-1.0f), 1.0f);
    EXPECT_EQ(FogExpFactor(7.0f), 0.0f);
    EXPECT_EQ(FogExpFactor(6.8f), exp[47].slope * 6.8f + exp[47].intercept);
    EXPECT_EQ(FogExpFactor(6.6f), exp[46].slope * 6.6f + exp[46].intercept);
    EXPECT_EQ(FogExpFactor(0.5f), exp[8].slope * 0.5f + exp[8].intercept);
}

TEST_F(DriverLockTest, ScreenHelperOwnsAKernelCacheWithItsOwnLock) {
    auto* owner = reinterpret_cast<ScreenRecord*>(0x1000);
    ScreenHelper* helper = CreateScreenHelper(owner);
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->screen, owner);
    EXPECT_EQ(helper->device, nullptr);
    EXPECT_EQ(helper->hardware, nullptr);
    InternalKernelTable* table = helper->kernelTable;
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->lock, nullptr);
    EXPECT_NE(table->lock, GetDriverLock());
    for (int i = 0; i < kInternalKernelCount; ++i) EXPECT_EQ(table->entries[i].load(), nullptr);
    ClearInternalKernelTable(helper);
    EXPECT_EQ(helper->kernelTable, table);  // the table and its lock stay
    EXPECT_EQ(table->lock, helper->kernelTable->lock);
    ClearInternalKernelTable(nullptr);

    // A second creation replaces the table and the lock (nothing leaks).
    EXPECT_EQ(CreateInternalKernelTable(helper), 1);
    ASSERT_NE(helper->kernelTable, nullptr);
    ASSERT_NE(helper->kernelTable->lock, nullptr);
    EXPECT_EQ(DestroyInternalKernelTable(helper), 1);
    EXPECT_EQ(helper->kernelTable, nullptr);
    EXPECT_EQ(DestroyInternalKernelTable(helper), 1);
    DestroyScreenHelper(helper);
}

}  // namespace
