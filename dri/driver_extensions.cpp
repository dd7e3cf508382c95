#include "dri/driver_extensions.h"

#include "dri/context.h"
#include "dri/drawable.h"
#include "dri/frame_buffer_configs.h"
#include "dri/image.h"
#include "dri/screen.h"

const DriCoreExtension kDriCoreExtension = {
    {kDriCoreName, kDriCoreVersion},
    nullptr,
    destroyScreen,
    getExtensions,
    getConfigAttrib,
    indexConfigAttrib,
    nullptr,
    destroyDrawable,
    nullptr,
    nullptr,
    nullptr,
    destroyContext,
    bindContext,
    unbindContext,
};

const DriDri2Extension kDriDri2Extension = {
    {kDriDri2Name, kDriDri2Version},
    createNewScreen,
    createNewDrawable,
    createNewContext,
    getAPIMask,
    createNewContextForAPI,
    allocateBuffer,
    releaseBuffer,
    createContextAttribs,
};

const DriFlushExtension kDriFlushExtension = {
    {kDriFlushName, kDriFlushVersion},
    flush,
    invalidate,
    flush_with_flags,
};

const DriThrottleExtension kDriThrottleExtension = {
    {kDriThrottleName, kDriThrottleVersion},
    throttle,
};

const DriImageExtension kDriImageExtension = {
    {kDriImageName, kDriImageVersion},
    createImageFromName,
    createImageFromRenderbuffer,
    destroyImage,
    createImage,
    queryImage,
    dupImage,
    validateUsage,
    createImageFromNames,
    fromPlanar,
    createImageFromTexture,
};

const DriTexBufferExtension kDriTexBufferExtension = {
    {kDriTexBufferName, kDriTexBufferVersion},
    setTexBuffer,
    setTexBuffer2,
    releaseTexBuffer,
};

const DriConfigQueryExtension kDriConfigQueryExtension = {
    {kDriConfigQueryName, kDriConfigQueryVersion},
    configQueryb,
    configQueryi,
    configQueryf,
};

const DriRobustnessExtension kDriRobustnessExtension = {
    {kDriRobustnessName, kDriRobustnessVersion},
};

namespace {
const DriExtension* g_screenExtensions[] = {
    &kDriTexBufferExtension.base,
    &kDriFlushExtension.base,
    &kDriThrottleExtension.base,
    &kDriImageExtension.base,
    &kDriConfigQueryExtension.base,
    &kDriRobustnessExtension.base,
    nullptr,
};
}  // namespace

const DriExtension** ScreenExtensionList() {
    return g_screenExtensions;
}

const DriExtension** getExtensions(ScreenRecord*) {
    return g_screenExtensions;
}

const DriExtension* __driDriverExtensions[] = {
    &kDriCoreExtension.base,
    &kDriDri2Extension.base,
    nullptr,
};
