#include "OpenGL/source/core/glsl/compiler_lock.h"

#include "gl/core/recursive_lock.h"

namespace {
RecursiveLock* g_compilerLock = nullptr;
}  // namespace

bool CreateCompilerLock() {
    g_compilerLock = CreateRecursiveLock();
    return g_compilerLock != nullptr;
}

void DestroyCompilerLock() {
    if (g_compilerLock == nullptr) return;
    DestroyRecursiveLock(g_compilerLock);
    g_compilerLock = nullptr;
}

RecursiveLock* GetCompilerLock() {
    return g_compilerLock;
}
