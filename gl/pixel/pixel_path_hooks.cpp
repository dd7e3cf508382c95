#include "gl/pixel/pixel_path_hooks.h"

#include "dri/frame_buffer_configs.h"
#include "gl/core/gl_context.h"
#include "gl/pixel/conversion_pipeline.h"

void InstallPixelPipelineBuilders(GLContext* context) {
    InstallPixelPipelineBuilders(&context->pixelStore);
}

void SelectSpanWriters(GLContext* context, const FramebufferFormat* format) {
    PixelPathHooks& hooks = context->pixelHooks;
    hooks.colorWriter = SpanWriterKind::kNone;
    hooks.depthWriter = SpanWriterKind::kNone;
    if (format == nullptr) return;
    if (format->colorBits > 0) {
        hooks.colorWriter = format->colorBits <= 16 ? SpanWriterKind::kColor16
                            : format->redBits > 8   ? SpanWriterKind::kFloat
                                                    : SpanWriterKind::kColor32;
    }
    if (format->depthBits > 0) {
        hooks.depthWriter =
            format->depthBits > 24 ? SpanWriterKind::kDepth32 : SpanWriterKind::kDepth24;
    }
}
