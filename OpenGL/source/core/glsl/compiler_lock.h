// The process-wide lock that serialises the GLSL compiler.
#pragma once

struct RecursiveLock;

// Creates the lock record with its recursive mutex and publishes it; false
// when the record could not be made (the lock then stays null).
bool CreateCompilerLock();

// Destroys the published lock, if any, and clears the pointer.
void DestroyCompilerLock();

// The published lock, or null.
RecursiveLock* GetCompilerLock();
