#include "gl/pixel/convert/pixel_path_hooks.h"

#include "gl/core/gl_context.h"
#include "gl/pixel/convert/conversion_pipeline.h"

void InstallPixelPipelineBuilders(GLContext* context) {
    InstallPixelPipelineBuilders(&context->pixelStore);
}
