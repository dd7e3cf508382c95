#include "gl/pixel/fragment/span_sets.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/pixel/convert/conversion_pipeline.h"
#include "gl/pixel/fragment/accumulation.h"
#include "gl/pixel/fragment/color_stages.h"
#include "gl/pixel/fragment/depth_stages.h"

namespace {

// The surface tokens of 5-6-5 and RGBA32F colour buffers.
constexpr uint32_t kToken565 = 309;
constexpr uint32_t kTokenRgba32f = 338;

// The installed set's appender: captures the first draw buffer's mask word
// and appends the stage of its layout.
template <int L>
void AppendColorStage(PixelContext* context, int32_t stageIndex) {
    FragmentPathState& s = context->fragmentPath;
    s.maskWord = s.colorTargetCount > 0 ? s.colorTargets[0].maskWord : ~0u;
    s.maskComplement = ~s.maskWord;
    AppendColorStageOfLayout(context, L, stageIndex);
}

void Install(PixelContext* context, int layout, FragmentStageAppender appender, float red,
             float green, float blue, float alpha) {
    FragmentPathState& s = context->fragmentPath;
    s.colorLayout = static_cast<uint8_t>(layout);
    s.colorStageAppender = appender;
    s.channelScales[0] = red;
    s.channelScales[1] = green;
    s.channelScales[2] = blue;
    s.channelScales[3] = alpha;
    for (int k = 0; k < 5; ++k)
        s.accumulationOperations[k] =
            layout < kLayoutRgba32f ? AccumulationOperations[layout][k] : nullptr;
}

}  // namespace

void InstallRgb565SpanSet(PixelContext* context) {
    Install(context, kLayoutRgb565, AppendColorStage<kLayoutRgb565>, 31.0f, 63.0f, 31.0f, 255.0f);
}

void InstallRgba8SpanSet(PixelContext* context) {
    Install(context, kLayoutRgba8, AppendColorStage<kLayoutRgba8>, 255.0f, 255.0f, 255.0f, 255.0f);
}

void InstallBgra8SpanSet(PixelContext* context) {
    Install(context, kLayoutBgra8, AppendColorStage<kLayoutBgra8>, 255.0f, 255.0f, 255.0f, 255.0f);
}

void InstallRgba32fSpanSet(PixelContext* context) {
    Install(context, kLayoutRgba32f, AppendColorStage<kLayoutRgba32f>, 1.0f, 1.0f, 1.0f, 1.0f);
}

void SelectSpanSetsFor(PixelContext* context, const SpanSetChoice& c) {
    if (c.userFramebuffer) {
        if (!c.firstDrawBufferNone) {
            if (c.firstAttachmentToken == kToken565)
                InstallRgb565SpanSet(context);
            else if (c.firstAttachmentToken == kTokenRgba32f)
                InstallRgba32fSpanSet(context);
            else if (c.visualRedShift != 0)
                InstallBgra8SpanSet(context);
            else
                InstallRgba8SpanSet(context);
        }
    } else if (c.visualColorBits == 16) {
        InstallRgb565SpanSet(context);
    } else if (c.visualRedShift != 0) {
        InstallBgra8SpanSet(context);
    } else {
        InstallRgba8SpanSet(context);
    }
    if (c.visualDepthBits == 24)
        InstallDepth24SpanSet(context, 24);
    else if (c.visualDepthBits == 32)
        InstallDepth32fSpanSet(context);
    else
        InstallDepthSpanSet(context, c.visualDepthBits);
}
