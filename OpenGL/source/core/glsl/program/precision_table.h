// The precision classes the code generator gives ES vertex and fragment
// declarations (chosen by four settings), and the fixed answers of
// glGetShaderPrecisionFormat.
#pragma once

#include <cstdint>

struct GLContext;

// Rows of four classes, indexed by a declaration's precision index (only
// its low two bits are used).
struct PrecisionTable {
    const int32_t* floatVertex;
    const int32_t* floatFragment;
    const int32_t* integerVertex;
    const int32_t* integerFragment;
};

// The four precision levels and the forced-low flag of the fragment stage.
struct PrecisionLevels {
    int32_t floatVertex = -1;
    int32_t floatFragment = -1;
    int32_t integerVertex = -1;
    int32_t integerFragment = -1;
    bool forceLowFragment = false;
};

// The table of `levels`, whose out-of-range levels are corrected in place
// (below 0 to 1, above 3 to 3).
PrecisionTable BuildPrecisionTable(PrecisionLevels* levels);

// The process-wide table, built on first use from the settings (the
// corrected levels are written back into them).
const PrecisionTable& GetPrecisionTable();

// glGetShaderPrecisionFormat's worker: 1 with the range and precision of a
// known precision type, else 0. The shader type is not examined.
int32_t GetShaderPrecisionFormat(GLContext* context, uint32_t shaderType, uint32_t precisionType,
                                 int32_t range[2], int32_t* precision);
