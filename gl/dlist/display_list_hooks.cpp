#include "gl/dlist/display_list_hooks.h"

#include "gl/core/gl_context.h"

namespace {
void NoDisplayListWork(GLContext*) {}
}  // namespace

void InitDisplayListHooks(GLContext* context) {
    context->dlistHooks.blockWord = 1536;
    for (auto& hook : context->dlistHooks.initHooks) hook = NoDisplayListWork;
}

void InstallDisplayListHooks(GLContext* context) {
    for (auto& hook : context->dlistHooks.installedHooks) hook = NoDisplayListWork;
}

void PatchDisplayListCompileSlots(GLContext*) {
    // There are no optimising compile entries yet: the compile copy keeps
    // the plain compile entries.
}
