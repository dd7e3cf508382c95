// The reader of 32-row bit patterns (polygon stipples) from client memory.
#pragma once

#include <cstdint>

struct GLContext;

// Reads `rows` (at most 32) rows of a 32-pixel bit pattern at `base` under
// the active unpack state (a display list's while one replays) into `pattern`, top-down for the window-system
// framebuffer; returns the row stride in bytes.
int32_t ReadStipplePattern(const GLContext* context, int32_t width, int32_t rows, const void* base,
                           uint32_t pattern[32]);
