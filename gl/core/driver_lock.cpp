#include "gl/core/driver_lock.h"

#include <cstring>
#include <new>

#include "OpenGL/source/core/glsl/builtin_tables.h"
#include "OpenGL/source/core/glsl/compiler_lock.h"
#include "dri/settings.h"
#include "gl/arb/fixed_function_math_tables.h"
#include "gl/texture/storage/texture_surface.h"
#include "os/allocation.h"

namespace {
RecursiveLock* g_driverLock = nullptr;
// A DriverLock that was still held when the globals were shut down: the
// process ended inside a DRI entry point (the fatal identification exit runs
// the unload steps from exit()). Destroying a locked mutex is undefined, so
// the record is left as it is, reachable from here.
RecursiveLock* g_lockHeldAtShutdown = nullptr;

void DestroyDriverLock(RecursiveLock* lock) {
    if (g_lockHeldAtShutdown != nullptr && !RecursiveLockIsHeld(g_lockHeldAtShutdown)) {
        DestroyRecursiveLock(g_lockHeldAtShutdown);
        g_lockHeldAtShutdown = nullptr;
    }
    if (lock == nullptr) return;
    if (RecursiveLockIsHeld(lock)) {
        g_lockHeldAtShutdown = lock;
        return;
    }
    DestroyRecursiveLock(lock);
}
}  // namespace

RecursiveLock* GetDriverLock() {
    return g_driverLock;
}

BuiltinOperationTables* GetBuiltinOperationTables() {
    return GetSettingsRecord()->builtinOperationTables;
}

bool InitDriverGlobals() {
    g_driverLock = CreateRecursiveLock();
    if (g_driverLock == nullptr) return false;
    if (!CreateCompilerLock()) return false;

    InitLog2Table();
    BuildFogExpTable();
    InstallSurfaceFormatForCode();

    SettingsRecord* settings = GetSettingsRecord();
    if (settings->builtinOperationTables != nullptr) return true;
    auto* tables = static_cast<BuiltinOperationTables*>(
        AllocateMemoryNoThrow(sizeof(BuiltinOperationTables), kNoThrow));
    if (tables != nullptr) {
        std::memset(static_cast<void*>(tables), 0, sizeof(BuiltinOperationTables));
        // Without memory for the rows the process has no tables; compiles
        // then fail cleanly instead of finding half of them.
        if (!InitBuiltinOperationTables(tables)) {
            FreeMemory(tables);
            tables = nullptr;
        }
    }
    settings->builtinOperationTables = tables;
    return true;
}

void ShutdownDriverGlobals() {
    SettingsRecord* settings = GetSettingsRecord();
    if (BuiltinOperationTables* tables = settings->builtinOperationTables) {
        tables->~BuiltinOperationTables();
        FreeMemory(tables);
    }
    settings->builtinOperationTables = nullptr;
    DestroyCompilerLock();
    DestroyDriverLock(g_driverLock);
    g_driverLock = nullptr;
}
