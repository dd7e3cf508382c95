// Program types of the back end: the shader stage a program compiles for.
#pragma once

#include <cstdint>

enum ProgramType : int32_t {
    kProgramVertex = 0,
    kProgramGeometry = 1,
    kProgramFragment = 2,
    kProgramTessControl = 3,
    kProgramTessEval = 4,
    kProgramCompute = 5,
};
inline constexpr uint32_t kProgramTypeCount = 6;
