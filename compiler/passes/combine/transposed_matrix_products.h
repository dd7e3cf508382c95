// The transposed matrix-product rewrite of large four-component blocks: three
// registers transposed by single-channel moves into four, four products of
// those registers with broadcast components of one vector, and the results
// transposed back into three registers become twelve four-component dot
// products that write the final registers' channels directly.
#pragma once

#include <cstdint>

class IRBlock;
class IRInstruction;

// One recognised channel transpose: output i takes channel i of the source
// registers, source k in its channel k.
struct ChannelTransposeGroup {
    uint32_t sources[4] = {};
    uint32_t outputs[4] = {};
    uint32_t memberDestinations[12] = {};
    IRInstruction* members[12] = {};
    uint8_t memberCount = 0;
    uint8_t sourceCount = 0;
    uint8_t outputCount = 0;
    IRInstruction* start = nullptr;
};

// One recognised set of four products: product r sums matrix register
// (r, j) times the vector's component select (r, j) over j.
struct MatrixProductGroup {
    uint32_t matrix[16] = {};
    uint8_t selects[16] = {};
    uint32_t vector = 0;
    uint32_t results[4] = {};
    IRInstruction* members[28] = {};
    IRInstruction* start = nullptr;
};
