// The pixel-path set-up of a context: its conversion builders and its
// software span writers.
#pragma once

#include <cstdint>

struct FramebufferFormat;
struct GLContext;

enum class SpanWriterKind : uint8_t { kNone, kColor16, kColor32, kFloat, kDepth24, kDepth32 };

struct PixelPathHooks {
    SpanWriterKind colorWriter;
    SpanWriterKind depthWriter;
};

// Installs the conversion pipeline's builders and current runner.
void InstallPixelPipelineBuilders(GLContext* context);
// Chooses the span writers from the format (the draw attachment's format once
// user framebuffers exist).
void SelectSpanWriters(GLContext* context, const FramebufferFormat* format);
