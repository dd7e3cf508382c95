// One ARB fuzz input: its bytes are a program text, compiled as a vertex and
// then as a fragment program on one context of a simulated device, and a
// text that compiles is translated to IL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the compile left that it must not ("" when nothing): an error
// position outside the text, an unterminated error string, a compile that
// succeeded with an error recorded, IL that does not decode.
std::string RunArbFuzzInput(const uint8_t* data, size_t size);
