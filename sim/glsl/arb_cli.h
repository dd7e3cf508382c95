// pelo7-glsl --arb: an ARB program text compiled as glProgramStringARB
// compiles it, on a context of a simulated device.
#pragma once

#include <cstdint>
#include <string>

// Compiles `text` as an ARB program of `kind` (0 vertex, 1 fragment) on a
// device of core `family` and prints the error position and string the
// context then reports; with `il` the program's translation to IL follows,
// with `native` the native code the back end compiles from that IL. 0 when
// the text compiled (and what was asked for was made), 1 when it did not,
// 2 when no context could be made.
int RunArbProgram(uint32_t kind, const std::string& text, uint32_t family, bool il, bool native);
