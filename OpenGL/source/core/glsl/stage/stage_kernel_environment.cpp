#include "OpenGL/source/core/glsl/stage/stage_kernel_environment.h"

#include "dri/settings.h"
#include "gl/core/debug_output.h"
#include "gl/core/gl_context.h"
#include "hw/hw_context.h"

namespace {

// A recompile message: source API (index 0), type performance, id 1,
// severity medium, given as the debug log's table indices.
void PostToContext(void* user, const char* text) {
    auto* context = static_cast<GLContext*>(user);
    InsertDebugMessageV(&context->debugOutput, context, 0, kDebugTypePerformance, 1,
                        kDebugSeverityMedium, "%s", text);
}

// The shadow's entry-buffer shares (per configuration, a column per stage)
// and limits (a row of four words per stage from word 2: size, minimum,
// maximum, 1).
StageUrbLimits UrbLimits(const HwStateShadow* shadow, uint32_t column, const int configs[2]) {
    StageUrbLimits limits{};
    for (int i = 0; i < 2; ++i)
        limits.partition[i] = shadow->entryBufferShares[configs[i] * 4 + column];
    limits.minimum = shadow->entryBufferLimits[2 + column * 4 + 1];
    limits.maximum = shadow->entryBufferLimits[2 + column * 4 + 2];
    return limits;
}

}  // namespace

ContextStageEnvironment::ContextStageEnvironment(GLContext* context, StageVariantKeys* keys,
                                                 BackEndProgramSource* source)
    : source_(context->device.batch.optimizer) {
    env_.optimizer = source != nullptr ? source : &source_;
    env_.batch = &context->device.batch;
    env_.keys = keys;
    const HwContext& hw = context->device.hw;
    env_.pipelineConfiguration = hw.pipelineConfiguration;
    if (const HwStateShadow* shadow = hw.shadow) {
        for (uint32_t c = 0; c < 4; ++c)
            env_.vertexBufferSize[c] = shadow->entryBufferShares[c * 4];
        env_.vertexMinimum = shadow->entryBufferLimits[3];
        env_.vertexMaximum = shadow->entryBufferLimits[4];
        static constexpr int kTess[2] = {2, 3};
        static constexpr int kGeometry[2] = {1, 3};
        env_.tessControlUrb = UrbLimits(shadow, 1, kTess);
        env_.tessEvalUrb = UrbLimits(shadow, 2, kTess);
        env_.geometryUrb = UrbLimits(shadow, 3, kGeometry);
        env_.deviceVariant = static_cast<uint32_t>(shadow->gpuClass);
    }
    env_.cb2cr = GetIntSetting(Setting::ZIV_cb2cr);
    env_.ioOptimization = GetIntSetting(Setting::ZIV_shadersIOOptimization);
    env_.systemThread = GetIntSetting(Setting::ZIV_enableSystemThread);
    env_.parallelCompilation = GetIntSetting(Setting::ZIV_parallelCompilation);
    env_.debugOutput = context->debugOutput.enabled != 0;
    env_.postDebugMessage = PostToContext;
    env_.debugUser = context;
}
