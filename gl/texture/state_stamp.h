// Stamps that tell state consumers that some GPU storage changed.
#pragma once

#include <cstdint>

// A new process-wide stamp, never 0; thread-safe.
uint32_t NextStateStamp();
