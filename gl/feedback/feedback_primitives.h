// The primitive callbacks of the GL_FEEDBACK and GL_SELECT modes: each
// clips the captured primitives of one record on the processor against the
// view volume and the enabled user clip planes, then writes feedback tokens
// or one selection hit.
#pragma once

#include <cstdint>

struct GLContext;

inline constexpr int kMaxClipPlaneList = 14;

// The six view-volume planes, then each enabled user clip plane carried into
// clip coordinates; returns how many (6 to 14).
int BuildClipPlaneList(const GLContext* context, float (*planes)[4]);

// A primitive of the captured vertices clipped into the clip output (k
// attributes of four floats per vertex, `vertices` readable): the number of
// vertices written there (0 when nothing is left; a triangle gives 3 to 17).
// Vertices with clip distances carry the two registers of distances 0-3 and
// 4-7 after their k attributes; the planes of `clipDistances` are then
// tested by those distances, after the planes of the list.
struct CapturedVertices {
    const float* data;
    uint64_t count;
    int attributes;
    uint8_t clipDistances;
};
int ClipPoint(const CapturedVertices& in, uint64_t v, const float (*planes)[4], int planeCount,
              float* out);
int ClipLine(const CapturedVertices& in, uint64_t a, uint64_t b, const float (*planes)[4],
             int planeCount, float* out);
int ClipTriangle(const CapturedVertices& in, const uint64_t v[3], const float (*planes)[4],
                 int planeCount, float* out);

void FeedbackPoints(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord);
void FeedbackLines(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord);
void FeedbackTriangles(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord);
void FeedbackPatches(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord);
void SelectPoints(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord);
void SelectLines(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord);
void SelectTriangles(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord);
void SelectPatches(GLContext* context, uint32_t first, uint32_t count, uint32_t modeWord);

// Context creation: the two callback sets glRenderMode copies from; the
// first also makes GL_2D the feedback type.
void InstallFeedbackCallbacks(GLContext* context);
void InstallSelectCallbacks(GLContext* context);
