// A linked stage of a program object: what the draw path reads of it. Of the
// vertex stage, the vertex fetch reads the active attributes (their number),
// the input-location map (attribute slot of each input usage code), per
// usage code whether the input is 64-bit and whether it takes two slots, and
// whether the stage has 64-bit inputs at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ShaderSetObject {
    std::vector<std::string> activeAttributes;
    std::vector<uint32_t> inputLocationMap;  // by input usage code
    std::vector<uint32_t> input64Bit;        // low byte nonzero: a 64-bit input
    std::vector<uint32_t> inputTwoSlots;     // low byte 1: the input takes two slots
    uint8_t has64BitInputs = 0;
};
