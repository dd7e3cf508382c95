// Whether the hardware renders into an attachment's format.
#pragma once

#include <cstdint>

struct FramebufferAttachment;

// Colour: a render-target format, and for 2 or more samples (2 counts as
// 4) a supported sample count. Depth-stencil: only depth and stencil formats.
bool IsAttachmentFormatRenderable(const FramebufferAttachment* attachment, bool depthStencil);

// The completeness question answered from the surface-format capability
// table: with `depthQuery`, whether the surface's format (or the substitute
// the table names for it) is a depth format; otherwise whether it is
// renderable, and for more than one sample (two counted as four) whether the
// table lists the sample count. An attachment made without a format
// (format id -1) is asked about as four 8-bit channels and is no depth
// format. `queryWord` is the second word of the question; this system's
// surfaces report their format without one. 0 or 1.
int QueryAttachmentFormatSupport(const FramebufferAttachment* attachment, bool depthQuery,
                                 uint32_t queryWord);
