// The driver globals when the compiler lock cannot be made: this executable
// links a compiler lock that always fails in place of the real one.
#include <gtest/gtest.h>

#include "OpenGL/source/core/glsl/compiler_lock.h"
#include "gl/core/driver_lock.h"

bool CreateCompilerLock() {
    return false;
}
void DestroyCompilerLock() {}
RecursiveLock* GetCompilerLock() {
    return nullptr;
}

namespace {

TEST(CompilerLockFailureTest, InitFailsButTheDriverLockWorks) {
    EXPECT_FALSE(InitDriverGlobals());
    RecursiveLock* lock = GetDriverLock();
    ASSERT_NE(lock, nullptr);
    {
        DriverLockGuard outer;
        DriverLockGuard inner;
        EXPECT_EQ(lock->depth, 2);
    }
    EXPECT_EQ(lock->depth, 0);
    ShutdownDriverGlobals();
    EXPECT_EQ(GetDriverLock(), nullptr);
}

}  // namespace
