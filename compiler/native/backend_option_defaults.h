// Default option records of a back-end program: which IL-optimiser steps and
// which back-end passes run, per core family, client mode and program type.
#pragma once

#include <cstdint>

// Byte 0 = 1 once filled; bytes 1-31 step enables; four integer settings.
struct IlOptionRecord {
    static constexpr uint32_t kEnables = 32;
    static constexpr uint32_t kIntegers = 4;
    uint8_t enables[kEnables] = {};
    int32_t integers[kIntegers] = {};
};

// Byte 0 = 1 once filled; bytes 1-55 pass enables; two integer settings.
struct PassOptionRecord {
    static constexpr uint32_t kEnables = 56;
    static constexpr uint32_t kIntegers = 2;
    uint8_t enables[kEnables] = {};
    int32_t integers[kIntegers] = {};
};

// Per program type and per entry (enable bytes first, then the integers), an
// enable flag and the value that replaces the default.
struct OptionOverrides {
    struct Entry {
        uint8_t enabled = 0;
        int32_t value = 0;
    };
    static constexpr uint32_t kProgramTypes = 6;
    Entry il[kProgramTypes][IlOptionRecord::kEnables + IlOptionRecord::kIntegers];
    Entry pass[kProgramTypes][PassOptionRecord::kEnables + PassOptionRecord::kIntegers];
};

// capabilityFlag is the BackendContext flag that turns step 11 off for
// geometry and tessellation-control programs.
void SetDefaultIlOptions(int32_t coreFamily, uint32_t clientMode, uint32_t programType,
                         uint32_t compileMode, bool capabilityFlag,
                         const OptionOverrides* overrides, IlOptionRecord* record);
void SetDefaultPassOptions(int32_t coreFamily, uint32_t clientMode, uint32_t programType,
                           bool isVec4, uint32_t compileMode, const OptionOverrides* overrides,
                           PassOptionRecord* record);
