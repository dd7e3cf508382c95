// The pixel-path set-up of a context: its conversion builders and the span
// sets of its draw framebuffer.
#pragma once

struct FramebufferFormat;
struct GLContext;

// Installs the conversion pipeline's builders and current runner.
void InstallPixelPipelineBuilders(GLContext* context);
// Installs the colour and depth span sets of the draw framebuffer (its
// visual, and for a user framebuffer its first draw buffer's format).
void SelectSpanSets(GLContext* context, const FramebufferFormat* visual);
