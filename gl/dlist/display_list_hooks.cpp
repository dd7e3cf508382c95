#include "gl/dlist/display_list_hooks.h"

#include "dri/dispatch_records.h"
#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/dlist/display_list_storage.h"
#include "gl/dlist/list_batching.h"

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
    const auto minimum = static_cast<uint32_t>(GetIntSetting(Setting::ZIV_dispListOptVertexCount));
    state.batch.minimumVertices = minimum == 0 ? 32 : minimum;
    ResetVertexBatch(context);
}

void InstallDisplayListHooks(GLContext* context) {
    for (auto& hook : context->dlistHooks.installedHooks) hook = NoDisplayListWork;
}
