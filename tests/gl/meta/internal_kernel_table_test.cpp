// The screen's internal kernel table on a simulated device: ids without a
// kernel, builds on first use for the fixed key, lookups that compile
// nothing, the clear that waits for a kernel's last user, a lock that
// cannot be taken, and two contexts building one kernel at once.
#include "gl/meta/kernels/internal_kernel_table.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "dri/settings.h"
#include "gl/core/recursive_lock.h"
#include "gl/core/screen_helper.h"
#include "gl/meta/kernels/internal_kernel_skeleton.h"
#include "tests/gl/core/draw_context_fixture.h"
#include "tests/hw/hw_fixture.h"

namespace {

struct Lookup {
    int result = -1;
    FragmentKernel* kernel = nullptr;
    FragmentVariantResult* compiled = nullptr;
    FragmentVariantRecord* state = nullptr;
};

Lookup Get(GLContext* context, int32_t id) {
    Lookup l;
    l.result = GetInternalKernel(context, id, &l.kernel, &l.compiled, &l.state);
    return l;
}

// The ids whose kernels compile: all but the four without a kernel.
bool Buildable(int32_t id) {
    return id < 56 || id > 59;
}

TEST(InternalKernelIds, RowsCountsAndSamples) {
    const InternalKernelId* ids = InternalKernelIds();
    int none = 0, swizzled = 0, resolves = 0;
    for (int32_t id = 0; id < kInternalKernelCount; ++id) {
        EXPECT_EQ(ids[id].id, id);
        none += ids[id].builder == kBuildNone;
        swizzled += ids[id].hasSwizzle;
        resolves += ids[id].builder == kBuildResolve;
    }
    EXPECT_EQ(none, 4);
    EXPECT_EQ(swizzled, 21);
    EXPECT_EQ(resolves, 14);
    for (int32_t id = 56; id <= 59; ++id) EXPECT_EQ(ids[id].builder, kBuildNone);
    // Rows as the table gives them.
    EXPECT_EQ(ids[3].kind, kResource2DArray);
    EXPECT_EQ(ids[5].kind, kResourceCube);
    EXPECT_EQ(ids[7].builder, kBuildTexelTriple);
    EXPECT_EQ(ids[7].first, 1);  // right to left
    EXPECT_EQ(ids[13].kind, kResource3D);
    EXPECT_EQ(ids[13].first, 1);   // negatives to 0
    EXPECT_EQ(ids[29].second, 1);  // clamped
    EXPECT_EQ(ids[41].samples, 4u);
    EXPECT_EQ(ids[41].first, 1);   // integer
    EXPECT_EQ(ids[41].second, 3);  // signed, shift then sum
    EXPECT_EQ(ids[48].second, 0);  // unsigned, sum then shift
    EXPECT_EQ(ids[51].builder, kBuildSampleCopy);
    EXPECT_EQ(ids[51].first, 1);  // depth output
    EXPECT_EQ(ids[63].builder, kBuildTileTranslate);
    EXPECT_EQ(ids[63].samples, 1u);
    EXPECT_EQ(ids[70].first, 0);  // to alpha
    EXPECT_EQ(ids[72].first, 1);  // green
    EXPECT_EQ(ids[75].builder, kBuildOffsetQuotient);
    EXPECT_EQ(ids[76].builder, kBuildPixelPath);
    // Ids that build the same kernel.
    for (const auto& [a, b] : {std::pair{36, 37}, std::pair{44, 45}, std::pair{38, 39}}) {
        EXPECT_EQ(ids[a].builder, ids[b].builder);
        EXPECT_EQ(ids[a].samples, ids[b].samples);
        EXPECT_EQ(ids[a].first, ids[b].first);
        EXPECT_EQ(ids[a].second, ids[b].second);
    }
}

// A table lock that cannot be taken: an error-checking mutex this thread
// already holds.
struct FailingLock {
    FailingLock() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
        pthread_mutex_init(&mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        pthread_mutex_lock(&mutex);
    }
    ~FailingLock() {
        pthread_mutex_unlock(&mutex);
        pthread_mutex_destroy(&mutex);
    }
    pthread_mutex_t mutex;
    RecursiveLock lock{&mutex, 0, 0};
};

class InternalKernelTableTest : public DrawContextTest {
  protected:
    InternalKernelTable* Table() { return context_->screenHelper->kernelTable; }
};

TEST_F(InternalKernelTableTest, IdsWithoutAKernel) {
    for (const int32_t id : {-1, 77, 78, 1000}) {
        const Lookup l = Get(context_, id);
        EXPECT_EQ(l.result, 0) << id;
        EXPECT_EQ(l.kernel, nullptr);
        EXPECT_EQ(l.compiled, nullptr);
        EXPECT_EQ(l.state, nullptr);
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t id = 56; id <= 59; ++id) {
            const Lookup l = Get(context_, id);
            EXPECT_EQ(l.result, 1) << id;
            EXPECT_EQ(l.kernel, nullptr);
            EXPECT_EQ(l.compiled, nullptr);
            EXPECT_EQ(Table()->entries[id].load(), nullptr);
        }
    }
}

TEST_F(InternalKernelTableTest, EveryBuiltIdCompilesOnceForItsKey) {
    for (int32_t id = 0; id < kInternalKernelCount; ++id) {
        if (!Buildable(id)) continue;
        SCOPED_TRACE(id);
        const Lookup l = Get(context_, id);
        ASSERT_EQ(l.result, 1);
        ASSERT_NE(l.kernel, nullptr);
        ASSERT_NE(l.compiled, nullptr);
        ASSERT_NE(l.state, nullptr);
        EXPECT_EQ(l.state->result, l.compiled);
        EXPECT_NE(l.state->gpu.code, nullptr);
        EXPECT_EQ(l.state->gpu.ready, 1);
        EXPECT_EQ(l.kernel->VariantCount(), 1u);
        // The fixed key: smooth colour, and the unit-0 swizzle of 14-34.
        const VariantKey& key = l.kernel->currentVariant->first;
        EXPECT_EQ(key.bytes[0], 3);
        const int32_t* swizzle = InternalKernelSwizzle(id);
        if (swizzle == nullptr) {
            EXPECT_EQ(VariantKeyFlags(key), 0);
        } else {
            EXPECT_EQ(VariantKeyFlags(key), kVariantKeyHasSwizzles);
            const uint16_t entry = SwizzleEntry(swizzle);
            EXPECT_EQ(key.bytes[kVariantKeySwizzles], entry & 0xFF);
            EXPECT_EQ(key.bytes[kVariantKeySwizzles + 1], entry >> 8);
        }
        // A second lookup hands out the same kernel and compiles nothing.
        const Lookup again = Get(context_, id);
        EXPECT_EQ(again.result, 1);
        EXPECT_EQ(again.kernel, l.kernel);
        EXPECT_EQ(again.compiled, l.compiled);
        EXPECT_EQ(again.state, l.state);
        EXPECT_EQ(l.kernel->VariantCount(), 1u);
    }
    // Ids with one builder and arguments still build kernels of their own.
    for (const auto& [a, b] : {std::pair{36, 37}, std::pair{44, 45}, std::pair{38, 39}})
        EXPECT_NE(Get(context_, a).kernel, Get(context_, b).kernel) << a;
    // The swizzle rows of the two halves.
    const int32_t R = 0x1903, G = 0x1904, B = 0x1905, A = 0x1906;
    const int32_t* s18 = InternalKernelSwizzle(18);
    EXPECT_EQ(std::vector<int32_t>(s18, s18 + 4), (std::vector<int32_t>{R, G, B, 1}));
    const int32_t* s29 = InternalKernelSwizzle(29);
    EXPECT_EQ(std::vector<int32_t>(s29, s29 + 4), (std::vector<int32_t>{B, G, R, 1}));
    const int32_t* s34 = InternalKernelSwizzle(34);
    EXPECT_EQ(std::vector<int32_t>(s34, s34 + 4), (std::vector<int32_t>{G, B, A, R}));
    EXPECT_EQ(InternalKernelSwizzle(13), nullptr);
    EXPECT_EQ(InternalKernelSwizzle(35), nullptr);
}

// The uber shader calls its bodies through subroutine interfaces.
TEST_F(InternalKernelTableTest, TheUberShaderCompilesWithItsSubroutineTables) {
    const Lookup l = Get(context_, 76);
    EXPECT_EQ(l.result, 1);
    EXPECT_NE(Table()->entries[76].load(), nullptr);
}

TEST_F(InternalKernelTableTest, EarlyBuildRunsInIdOrderAndBuildsEveryKernel) {
    EXPECT_EQ(PrecompileInternalKernels(context_), 1);  // off: nothing is built
    EXPECT_EQ(Table()->entries[0].load(), nullptr);
    SetBoolSetting(Setting::ZIV_enableEarlyBlitShadersCompilation, true);
    // Every id builds (56-59 with nothing to build).
    EXPECT_EQ(PrecompileInternalKernels(context_), 1);
    SetBoolSetting(Setting::ZIV_enableEarlyBlitShadersCompilation, false);
    for (int32_t id = 0; id < kInternalKernelCount; ++id)
        EXPECT_EQ(Table()->entries[id].load() != nullptr, Buildable(id)) << id;
}

// With the early build on, a new context leaves every kernel built, and a
// build that cannot run (a table lock that cannot be taken) fails the
// context's creation.
TEST_F(InternalKernelTableTest, ContextCreationBuildsTheKernelsEarly) {
    SetBoolSetting(Setting::ZIV_enableEarlyBlitShadersCompilation, true);
    GLContext* early = Create();
    ASSERT_NE(early, nullptr);
    extras_.push_back(early);
    for (int32_t id = 0; id < kInternalKernelCount; ++id)
        EXPECT_EQ(Table()->entries[id].load() != nullptr, Buildable(id)) << id;

    ClearInternalKernelTable(context_->screenHelper);
    FailingLock failing;
    RecursiveLock* own = Table()->lock;
    Table()->lock = &failing.lock;
    GLContext* refused = Create();
    Table()->lock = own;
    SetBoolSetting(Setting::ZIV_enableEarlyBlitShadersCompilation, false);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(Table()->entries[0].load(), nullptr);
    // With the setting off a context builds nothing at creation.
    GLContext* lazy = Create();
    ASSERT_NE(lazy, nullptr);
    extras_.push_back(lazy);
    EXPECT_EQ(Table()->entries[0].load(), nullptr);
}

TEST_F(InternalKernelTableTest, ClearWaitsForTheLastUser) {
    const Lookup first = Get(context_, 0);
    ASSERT_EQ(first.result, 1);
    InternalKernelHolder* held = AcquireInternalKernel(context_, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->kernel, first.kernel);
    EXPECT_EQ(AcquireInternalKernel(context_, 1), nullptr);  // not built

    ClearInternalKernelTable(context_->screenHelper);
    for (int32_t id = 0; id < kInternalKernelCount; ++id)
        EXPECT_EQ(Table()->entries[id].load(), nullptr);
    EXPECT_FALSE(held->released.load());  // still drawn with
    EXPECT_EQ(held->kernel, first.kernel);
    EXPECT_EQ(AcquireInternalKernel(context_, 0), nullptr);
    ReleaseInternalKernel(held);
    EXPECT_TRUE(held->released.load());
    EXPECT_EQ(held->kernel, nullptr);

    // The next lookup builds the kernel again.
    const Lookup rebuilt = Get(context_, 0);
    ASSERT_EQ(rebuilt.result, 1);
    ASSERT_NE(rebuilt.kernel, nullptr);
    InternalKernelHolder* fresh = AcquireInternalKernel(context_, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, held);
    ReleaseInternalKernel(fresh);
    EXPECT_FALSE(fresh->released.load());  // the table still holds it
}

TEST_F(InternalKernelTableTest, ALockThatCannotBeTakenRefusesTheBuild) {
    FailingLock failing;
    RecursiveLock* own = Table()->lock;
    Table()->lock = &failing.lock;
    const Lookup l = Get(context_, 0);
    Table()->lock = own;
    EXPECT_EQ(l.result, 0);
    EXPECT_EQ(l.kernel, nullptr);
    EXPECT_EQ(Table()->entries[0].load(), nullptr);
    EXPECT_EQ(failing.lock.depth, 0);
    // With the table's own lock the build goes ahead.
    EXPECT_EQ(Get(context_, 0).result, 1);
}

TEST_F(InternalKernelTableTest, TwoContextsBuildOneKernel) {
    GLContext* second = Create();
    ASSERT_NE(second, nullptr);
    extras_.push_back(second);
    Lookup a, b;
    std::thread one([&] { a = Get(context_, 73); });
    std::thread two([&] { b = Get(second, 73); });
    one.join();
    two.join();
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(b.result, 1);
    ASSERT_NE(a.kernel, nullptr);
    EXPECT_EQ(a.kernel, b.kernel);
    EXPECT_EQ(a.compiled, b.compiled);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.kernel->VariantCount(), 1u);
}

class InternalKernelFamilyTest : public HwTest {};

// Every kernel the driver builds compiles and uploads on every family.
TEST_F(InternalKernelFamilyTest, BuiltIdsCompileOnEachFamily) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        for (int32_t id = 0; id < kInternalKernelCount; ++id) {
            if (!Buildable(id)) continue;
            const Lookup l = Get(context_, id);
            EXPECT_EQ(l.result, 1) << id;
            ASSERT_NE(l.state, nullptr) << id;
            EXPECT_NE(l.state->gpu.code, nullptr) << id;
        }
        Close();
    }
}

}  // namespace
