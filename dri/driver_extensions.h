// The driver's extension records.
#pragma once

#include "dri/dri_interface.h"

extern const DriCoreExtension kDriCoreExtension;
extern const DriDri2Extension kDriDri2Extension;
extern const DriFlushExtension kDriFlushExtension;
extern const DriThrottleExtension kDriThrottleExtension;
extern const DriImageExtension kDriImageExtension;
extern const DriTexBufferExtension kDriTexBufferExtension;
extern const DriConfigQueryExtension kDriConfigQueryExtension;
extern const DriRobustnessExtension kDriRobustnessExtension;

// The screen extension list that getExtensions returns, null-terminated.
const DriExtension** ScreenExtensionList();
