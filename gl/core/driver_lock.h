// The driver-global lock and the process-wide records built at library load.
#pragma once

#include "gl/core/recursive_lock.h"

struct BuiltinOperationTables;

// The one DriverLock of the process; null before InitDriverGlobals, when its
// allocation failed, and after ShutdownDriverGlobals (takes are then no-ops).
RecursiveLock* GetDriverLock();

// Holds the DriverLock for the life of a scope.
class DriverLockGuard : public RecursiveLockGuard {
  public:
    DriverLockGuard() : RecursiveLockGuard(GetDriverLock()) {}
};

// Creates the DriverLock, the CompilerLock, the fixed-function math tables
// and the built-in operation tables. False when either lock cannot be made.
bool InitDriverGlobals();

// Frees the built-in operation tables, then destroys both locks. A DriverLock
// that some thread still holds (the process is ending inside a DRI entry
// point) is not destroyed; the pointer becomes null all the same.
void ShutdownDriverGlobals();

// The process-wide built-in operation tables, or null.
BuiltinOperationTables* GetBuiltinOperationTables();
