// The depth/stencil pixel jobs: a depth-stencil job runs as a depth copy
// (class 26) and a stencil copy (class 25) of itself, each set up for its
// direction by a table of token rules before the uber shader runs.
#pragma once

#include <cstdint>

class PixelOperation;

inline constexpr int32_t kClassStencilIndex = 25;
inline constexpr int32_t kClassDepthComponent = 26;
inline constexpr int32_t kClassDepthStencil = 27;

enum class DepthStencilDirection : uint8_t {
    kToTexture,    // texture uploads
    kFromTexture,  // texture read-backs
    kRead,         // the read buffer into a temporary
    kDraw,         // a temporary into the draw buffer
};

// Sets up a depth (class 26) or stencil (class 25) copy of a job for the
// direction: kernel class, the selections of interfaces 0, 1, 3, 4 and 5,
// the channel conversion rows, the format overrides, the write disables
// and, for stencil, the tokens the surfaces are viewed through.
void AdjustDepthStencilRun(PixelOperation* job, DepthStencilDirection direction,
                           int32_t formatClass);

// Whether a depth-stencil job of the direction has a stencil half: always
// on the read and draw paths; uploads only into tokens 424, 425 and 427,
// read-backs only into the client tokens 298, 299 and 300.
bool HasStencilHalf(const PixelOperation& job, DepthStencilDirection direction);
