// The process-wide lock that serialises the GLSL compiler: a recursive mutex
// with the thread that last took it and the count of holds (the record
// shared with the driver's other recursive locks).
#pragma once

#include "gl/core/recursive_lock.h"

using CompilerLock = RecursiveLock;

// Creates the lock record with its recursive mutex and publishes it; false
// when the record could not be made (the lock then stays null).
bool CreateCompilerLock();

// Destroys the published lock, if any, and clears the pointer.
void DestroyCompilerLock();

// The published lock, or null.
RecursiveLock* GetCompilerLock();

// Holds the published compiler lock for the life of a scope.
class CompilerLockHold {
  public:
    CompilerLockHold();
    ~CompilerLockHold();
    CompilerLockHold(const CompilerLockHold&) = delete;
    CompilerLockHold& operator=(const CompilerLockHold&) = delete;

  private:
    RecursiveLock* lock_;
    bool taken_;
};
