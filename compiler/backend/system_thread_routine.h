// The system-thread routine a context asks the back end for when
// "ZIV_enableSystemThread" is 1: native code that saves and restores the
// registers of the thread it runs in, with the sizes of its two buffers.
#pragma once

#include <cstdint>

class ILOptimizer;

// Mode bits of the routine.
inline constexpr uint32_t kSystemThreadSaveArea = 0x1;  // the save-area routine
inline constexpr uint32_t kSystemThreadSections = 0x2;  // the sectioned routine

struct SystemThreadRoutine {
    uint8_t* code;  // a 16-byte aligned copy of the routine's code
    uint32_t codeSize;
    uint32_t secondBufferSize;  // the sectioned routine's second buffer, else 0
    uint32_t saveBufferSize;    // the save-area routine's save buffer, else 0
};

// The binding-table index of the routine's save buffer for the mode: with
// the save-area bit, the binding-table size that all six resource layout
// rows share (at most 253 on product variants up to 9 and 250 after them);
// with the sectioned bit alone, -1. False for rows that differ, a size over
// the bound, or any other mode.
bool SystemThreadSurfaceIndex(const ILOptimizer* optimizer, uint32_t mode, int32_t* index);

// Builds the routine for the optimiser's device into *out: 1 on success, 0
// otherwise (*out stays null).
uint32_t BuildSystemThreadRoutine(ILOptimizer* optimizer, uint32_t mode, SystemThreadRoutine** out);
// Frees the routine and its code; clears the holder.
void ReleaseSystemThreadRoutine(SystemThreadRoutine** routine);
