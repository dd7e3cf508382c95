// Whether the hardware renders into an attachment's format.
#pragma once

struct FramebufferAttachment;

// Colour: a render-target format, and for 2 or more samples (2 counts as
// 4) a supported sample count. Depth-stencil: only depth and stencil formats.
bool IsAttachmentFormatRenderable(const FramebufferAttachment* attachment, bool depthStencil);
