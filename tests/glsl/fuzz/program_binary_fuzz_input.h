// One fuzz input of the program-binary reader: the bytes get this build's
// target words and a recomputed checksum, so that mutations reach the
// section readers, then the whole binary is parsed. The parse result.
#pragma once

#include <cstddef>
#include <cstdint>

struct ProgramBinaryImage;

// `parsed`, when given, sees the image of an input that parses.
int32_t RunProgramBinaryFuzzInput(const uint8_t* data, size_t size,
                                  void (*parsed)(const ProgramBinaryImage&) = nullptr);
