#include "gl/core/screen_helper.h"

#include <cstring>

#include "gl/meta/kernels/internal_kernel_table.h"
#include "os/allocation.h"

ScreenHelper* CreateScreenHelper(ScreenRecord* screen) {
    auto* helper =
        static_cast<ScreenHelper*>(AllocateMemoryNoThrow(sizeof(ScreenHelper), kNoThrow));
    if (helper == nullptr) return nullptr;
    std::memset(helper, 0, sizeof(ScreenHelper));
    helper->screen = screen;
    if (CreateInternalKernelTable(helper) == 0) {
        FreeMemory(helper);
        return nullptr;
    }
    return helper;
}

void DestroyScreenHelper(ScreenHelper* helper) {
    if (helper == nullptr) return;
    DestroyInternalKernelTable(helper);
    FreeMemory(helper);
}
