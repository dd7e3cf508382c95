#include "gl/feedback/feedback_tokens.h"

#include <GL/gl.h>

#include <cmath>

#include "gl/core/gl_context.h"
#include "gl/feedback/render_mode.h"

namespace {

constexpr double kMaxHitDepth = 4294965000.0;

// The window depth of a normalised-device depth under viewport 0's range.
float WindowDepthOf(const GLContext* context, float z) {
    const ViewportEntry& v = context->glState.viewports.entries[0];
    const float range = static_cast<float>(v.farZ - v.nearZ);
    return static_cast<float>(static_cast<double>(((z + 1.0f) * 0.5f) * range) + v.nearZ);
}

// Steps 2-4 of a hit: widen the open record, or open one with the names on
// the stack (as many as fit).
void AddHitDepths(GLContext* context, uint32_t dmin, uint32_t dmax) {
    RenderModeBuffers& b = context->glState.renderBuffers;
    if (b.selectOverflow != 0 || b.selectWrite == nullptr) return;
    if (b.hitOpen != 0 && b.hitMinDepth != nullptr) {
        if (dmin < b.hitMinDepth[0]) b.hitMinDepth[0] = dmin;
        if (dmax > b.hitMinDepth[1]) b.hitMinDepth[1] = dmax;
        return;
    }
    uint32_t* const end = b.selectStart + b.selectSize;
    const uint32_t n = SelectionNameCount(context);
    const auto* names = reinterpret_cast<const uint32_t*>(context->glState.selection.names);
    const uint64_t free = static_cast<uint64_t>(end - b.selectWrite);
    b.hitOpen = 1;
    b.hitMinDepth = b.selectWrite + 1;
    ++b.hitCount;
    const uint32_t record[3] = {n, dmin, dmax};
    if (n + uint64_t{3} > free) b.selectOverflow = 1;
    for (uint64_t i = 0; i < n + uint64_t{3} && b.selectWrite < end; ++i) {
        *b.selectWrite++ = i < 3 ? record[i] : names[i - 3];
    }
    // A record cut at the buffer end has no depth words to widen.
    if (b.selectOverflow != 0) b.hitMinDepth = nullptr;
}

void AppendToken(GLContext* context, GLenum token) {
    AppendFeedbackFloat(context, static_cast<float>(token));
}

}  // namespace

uint32_t SelectionHitDepth(const GLContext* context, float windowDepth) {
    const float scale = context->depthScale != 0.0f ? 1.0f / context->depthScale : 1.0f;
    const double d = static_cast<double>(windowDepth * scale);
    // A NaN depth (a vertex at infinity times a zero matrix entry) counts as 0:
    // converting it would be undefined.
    if (!(d > 0.0)) return 0;
    if (d >= 1.0) return static_cast<uint32_t>(kMaxHitDepth);
    return static_cast<uint32_t>(std::nearbyint(d * kMaxHitDepth));
}

void AddSelectionHit(GLContext* context, float zmin, float zmax) {
    AddHitDepths(context, SelectionHitDepth(context, WindowDepthOf(context, zmin)),
                 SelectionHitDepth(context, WindowDepthOf(context, zmax)));
}

void AddRasterPositionHit(GLContext* context) {
    const uint32_t d = SelectionHitDepth(context, context->glState.rasterPosition.position[2]);
    AddHitDepths(context, d, d);
}

void WriteFeedbackVertex(GLContext* context, int vertex, int colorVertex) {
    const FeedbackCapture& capture = context->feedbackCapture;
    const int k = capture.outputCount;
    if (capture.scratch == nullptr || k <= 0 || vertex < 0 || vertex >= kClipOutputVertices ||
        colorVertex < 0 || colorVertex >= kClipOutputVertices)
        return;
    if (context->glState.shadeModel != 0) colorVertex = vertex;
    const float* p = capture.scratch + 4 * k * vertex;
    const ViewportEntry& v = context->glState.viewports.entries[0];
    const GLenum type = FeedbackType(context);
    AppendFeedbackFloat(context, ((p[0] + 1.0f) * 0.5f) * v.width + v.x);
    AppendFeedbackFloat(context, ((p[1] + 1.0f) * 0.5f) * v.height + v.y);
    if (type == GL_2D) return;
    AppendFeedbackFloat(context, WindowDepthOf(context, p[2]));
    if (type == GL_4D_COLOR_TEXTURE) AppendFeedbackFloat(context, p[3]);
    if (type == GL_3D) return;
    static constexpr float kNone[4] = {0, 0, 0, 0};
    const float* color = k >= 2 ? capture.scratch + 4 * k * colorVertex + 4 : kNone;
    for (int i = 0; i < 4; ++i) AppendFeedbackFloat(context, color[i]);
    if (type == GL_3D_COLOR) return;
    const float* texCoord = k >= 3 ? p + 8 : kNone;
    for (int i = 0; i < 4; ++i) AppendFeedbackFloat(context, texCoord[i]);
}

void WritePointToken(GLContext* context, int vertex, int colorVertex) {
    AppendToken(context, GL_POINT_TOKEN);
    WriteFeedbackVertex(context, vertex, colorVertex);
}

void WriteLineToken(GLContext* context, int first, int second, int colorVertex, uint32_t modeWord) {
    AppendToken(context, (modeWord & 0x200) != 0 ? GL_LINE_TOKEN : GL_LINE_RESET_TOKEN);
    WriteFeedbackVertex(context, first, colorVertex);
    WriteFeedbackVertex(context, second, colorVertex);
}

void WritePolygonToken(GLContext* context, int count, int colorVertex) {
    AppendToken(context, GL_POLYGON_TOKEN);
    AppendFeedbackFloat(context, static_cast<float>(count));
    for (int i = 0; i < count; ++i) WriteFeedbackVertex(context, i, colorVertex);
}

void WriteRasterFeedbackVertex(GLContext* context) {
    const RasterPositionState& r = context->glState.rasterPosition;
    const GLenum type = FeedbackType(context);
    AppendFeedbackFloat(context, r.position[0]);
    AppendFeedbackFloat(context, r.position[1]);
    if (type == GL_2D) return;
    AppendFeedbackFloat(context, r.position[2]);
    if (type == GL_4D_COLOR_TEXTURE) AppendFeedbackFloat(context, r.position[3]);
    if (type == GL_3D) return;
    for (float c : r.color) AppendFeedbackFloat(context, c);
    if (type == GL_3D_COLOR) return;
    for (float t : r.texCoords[0]) AppendFeedbackFloat(context, t);
}

void WriteBitmapToken(GLContext* context) {
    AppendToken(context, GL_BITMAP_TOKEN);
    WriteRasterFeedbackVertex(context);
}

void WriteDrawPixelToken(GLContext* context) {
    AppendToken(context, GL_DRAW_PIXEL_TOKEN);
    WriteRasterFeedbackVertex(context);
}

void WriteCopyPixelToken(GLContext* context) {
    AppendToken(context, GL_COPY_PIXEL_TOKEN);
    WriteRasterFeedbackVertex(context);
}
