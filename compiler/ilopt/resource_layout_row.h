// The resource layout row of a program type: where the stage's resources sit
// in its binding table. The IL optimiser holds six (one per program type);
// the compile drivers and the native code emitter read them.
#pragma once

#include <cstdint>

// Per program type: where its resources sit in the stage's binding table.
// Word 0 is the table size; five ranges have a first and last entry (words
// 1-2, 4-5, 6-7, 13-14, 15-16); words 22 and 23 are entries counted from the
// start of the constant-buffer range. The emitter's encoders read the range
// bases and single values under the names below.
struct ResourceLayoutRow {
    static constexpr uint32_t kWords = 25;
    enum Word : uint32_t {
        kBindingTableSize = 0,
        // Constant buffers (the emitter's range A).
        kBaseA = 1,
        kLastA = 2,
        // Stream-output buffers.
        kStreamOutputFirst = 4,
        kStreamOutputLast = 5,
        // Images and storage buffers (the emitter's range B).
        kBaseB = 6,
        kLastB = 7,
        // Atomic counters placed in their own range.
        kBaseC = 8,
        kBaseD = 10,
        kBaseE = 11,
        // The single binding entry of shared memory (254 for compute).
        kValueF = 12,
        // Render targets: output r at entry base + r.
        kFragmentOutputBase = 13,
        kFragmentOutputLast = 14,
        // Textures (the emitter's range G).
        kBaseG = 15,
        kLastG = 16,
        // The entry of every colour output of a program without stage
        // properties.
        kFragmentOutputDefault = 17,
        kValueH = 18,
        kValueI = 19,
        kExtraConstantBufferEntry = 22,
        // Also the designated constant buffer (the subroutine selections).
        kExtraConstantTableEntry = 23,
        // The range-G count: when it equals the range's size it bounds a
        // run-time surface index.
        kRangeGCount = 24,
    };
    uint32_t words[kWords] = {};
};
