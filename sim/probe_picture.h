// The probe's picture of the drawable: the pixels the simulated GPU left in
// the render target of the last draw, written as a PNG file.
#pragma once

#include <string>

// Remembers the render target 0 of the last batch of `fd` so far that
// draws with one, its surface state read now: later batches may reuse the
// heap that holds it.
void RememberDrawableTarget(int fd);

// Reads the render target that RememberDrawableTarget found (four 8-bit
// channels, R first in memory) as it is now and writes it to `path` as an
// RGBA PNG; prints the path and a checksum of the pixels, or why there is
// no picture.
void PrintDrawablePicture(int fd, const std::string& path);
