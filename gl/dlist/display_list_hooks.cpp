#include "gl/dlist/display_list_hooks.h"

#include "dri/dispatch_records.h"
#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/dlist/display_list_storage.h"

namespace {
void NoDisplayListWork(GLContext*) {}
}  // namespace

void InitDisplayListHooks(GLContext* context) {
    context->dlistHooks.blockWord = 1536;
    context->dlistHooks.execRecord = &ExecDispatchRecord();
    for (auto& hook : context->dlistHooks.initHooks) hook = NoDisplayListWork;
    DisplayListCompileState& state = context->dlistCompile;
    state.commandBlockSize = ClampCommandBlockSize(GetIntSetting(Setting::ZIV_dispListBlockSize));
    state.dataBlockSize = ClampDataBlockSize(GetIntSetting(Setting::ZIV_dispListDataBlockSize));
}

void InstallDisplayListHooks(GLContext* context) {
    for (auto& hook : context->dlistHooks.installedHooks) hook = NoDisplayListWork;
}

void InstallListOptimisation(GLContext*) {
    // There are no optimising compile entries yet: the compile copy keeps
    // the plain compile entries.
}
