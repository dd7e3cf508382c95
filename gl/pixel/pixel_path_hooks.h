// The pixel-path functions of a context and its software span writers.
#pragma once

#include <cstdint>

struct FramebufferFormat;
struct GLContext;

enum class SpanWriterKind : uint8_t { kNone, kColor16, kColor32, kFloat, kDepth24, kDepth32 };

struct PixelPathHooks {
    void (*hooks[6])(GLContext* context);
    SpanWriterKind colorWriter;
    SpanWriterKind depthWriter;
};

void InstallPixelPathHooks(GLContext* context);
// Chooses the span writers from the format (the draw attachment's format once
// user framebuffers exist).
void SelectSpanWriters(GLContext* context, const FramebufferFormat* format);
