#include "hw/l3_config.h"

#include "gl/core/gl_context.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"

void SetHwL3ConfigIndex(GLContext* context, int32_t index) {
    HwContext* hw = &context->device.hw;
    HwStateShadow* s = hw->shadow;
    if (s == nullptr || s->l3ConfigIndex == index) return;
    s->l3ConfigIndex = index;
    hw->dirtyI |= kHwDirtyL3Config;
}

void SelectHwL3LayoutForProgram(GLContext* context, bool usesDataPort) {
    const L3ConfigChoice& choice = ChosenL3Configs();
    SetHwL3ConfigIndex(context, usesDataPort ? choice.indexDataCache : choice.index3d);
}
