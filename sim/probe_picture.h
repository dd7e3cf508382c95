// The probe's picture of the drawable: the pixels the simulated GPU left in
// the render target of the last draw, written as a PNG file.
#pragma once

#include <string>

// Reads the render target 0 of the last batch of `fd` that draws (four
// 8-bit channels, R first in memory) and writes it to `path` as an RGBA
// PNG; prints the path and a checksum of the pixels, or why there is no
// picture.
void PrintDrawablePicture(int fd, const std::string& path);
