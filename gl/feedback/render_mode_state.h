// The raster position, the selection name stack and the feedback and
// selection buffers of a context, read and written by glRasterPos, glBitmap,
// glDrawPixels and the GL_FEEDBACK and GL_SELECT modes.
#pragma once

#include <cstdint>

struct GLContext;
// A primitive callback: (context, first captured vertex, vertex count,
// mode word).
using FeedbackPrimitiveHandler = void (*)(GLContext* context, uint32_t first, uint32_t count,
                                          uint32_t flags);

inline constexpr int kSelectionBufferBytes = 512;

struct RasterPositionState {
    float weight;  // 1.0 at creation; read by the raster-position transform
    uint8_t valid;
    float position[4];
    float distance;
    float color[4];
    float secondaryColor[4];
    float index;
    float texCoords[8][4];
};

// The name stack of the GL_SELECT mode.
struct SelectionNameBuffer {
    uint8_t* names;    // kSelectionBufferBytes zeroed bytes, or null
    uint8_t* current;  // next free byte
};

// The application's feedback and selection buffers with their write state.
struct RenderModeBuffers {
    // GL_FEEDBACK: 32-bit values from start to end.
    uint32_t* feedbackStart;
    uint32_t* feedbackEnd;
    uint32_t* feedbackWrite;
    int32_t feedbackSize;
    uint32_t feedbackType;  // GL_2D ... GL_4D_COLOR_TEXTURE
    uint8_t feedbackOverflow;
    // GL_SELECT: hit records.
    uint32_t* selectStart;
    uint32_t* selectWrite;
    int32_t selectSize;
    uint8_t selectOverflow;
    uint8_t hitOpen;  // an open hit record widens its depth range
    uint32_t hitCount;
    uint32_t* hitMinDepth;  // the minimum-depth word of the open record
    // The primitive callbacks (points, lines, triangles, patches) that
    // glRenderMode makes active for each mode.
    FeedbackPrimitiveHandler feedbackSet[4];
    FeedbackPrimitiveHandler selectSet[4];
};
