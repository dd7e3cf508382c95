// The colour span sets of the software fragment path: per colour-buffer
// layout its colour-stage appender, channel scales and accumulation
// operations. The depth sets are in depth_stages.h.
#pragma once

#include <cstdint>

#include "gl/pixel/fragment/fragment_batch.h"

void InstallRgb565SpanSet(PixelContext* context);
void InstallRgba8SpanSet(PixelContext* context);
void InstallBgra8SpanSet(PixelContext* context);
void InstallRgba32fSpanSet(PixelContext* context);

// What the set choice looks at.
struct SpanSetChoice {
    // A user framebuffer (not the window-system one of the drawable binding).
    bool userFramebuffer;
    // Of a user framebuffer: whether the first draw buffer is GL_NONE and the
    // format token of its attachment's surface.
    bool firstDrawBufferNone;
    uint32_t firstAttachmentToken;  // kNoToken without one
    int32_t visualRedShift;
    int32_t visualColorBits;
    int32_t visualDepthBits;
};

// Installs one colour set and one depth set.
void SelectSpanSetsFor(PixelContext* context, const SpanSetChoice& choice);
