// Library start-up and shut-down: what the load steps build and the unload
// steps take down again, and the dispatch-install hook of the settings.
#include "dri/startup.h"

#include <gtest/gtest.h>

#include "OpenGL/source/core/glsl/code_generator_operands.h"
#include "compiler/backend/native_opcode_table_lock.h"
#include "compiler/native/compaction_tables.h"
#include "dri/context.h"
#include "dri/dispatch_records.h"
#include "dri/driver_global_state.h"
#include "dri/gl_context.h"
#include "dri/loader_dispatch.h"
#include "dri/settings.h"
#include "gl/core/driver_lock.h"
#include "os/libdrm_functions.h"

namespace {

// The executable's own static initialisers have run the load steps once.
TEST(StartupTest, UnloadTakesDownWhatLoadBuilds) {
    ASSERT_NE(GetDriverGlobalState().defaultContext, nullptr);
    NativeOpcodeTableLock().store(1);  // left taken by an earlier build

    RunLibraryUnloadSteps();
    EXPECT_EQ(GetLibdrmFunctions().intelHandle, nullptr);
    EXPECT_EQ(CodeGeneratorOperands(), nullptr);
    EXPECT_FALSE(CompactionTablesBuilt());
    EXPECT_EQ(GetDriverGlobalState().defaultContext, nullptr);
    EXPECT_EQ(GetDriverLock(), nullptr);

    RunLibraryLoadSteps();
    EXPECT_NE(GetLibdrmFunctions().intelHandle, nullptr);
    ASSERT_NE(CodeGeneratorOperands(), nullptr);
    EXPECT_EQ(CodeGeneratorOperands()[kCodeGeneratorOperandCount - 1].immediate.words[0], 0u);
    EXPECT_TRUE(CompactionTablesBuilt());
    EXPECT_EQ(NativeOpcodeTableLock().load(), 0u);
    EXPECT_NE(GetDriverLock(), nullptr);
    GLContext* defaultContext = GetDriverGlobalState().defaultContext;
    ASSERT_NE(defaultContext, nullptr);
    EXPECT_EQ(defaultContext->currentDispatch, &NoopDispatchRecord());
    EXPECT_EQ(defaultContext->drawFramebuffer, nullptr);
    EXPECT_EQ(defaultContext->device.commandBuffer, nullptr);
}

TEST(StartupTest, HooksIgnoreOtherPhases) {
    ManageCompactionTables(2);
    ManageCodeGeneratorOperands(-1);
    EXPECT_TRUE(CompactionTablesBuilt());
    EXPECT_NE(CodeGeneratorOperands(), nullptr);
}

struct HookCall {
    const void* record;
    size_t size;
    int calls;
};
HookCall g_hook{};
void* g_installed = reinterpret_cast<void*>(1);

TEST(StartupTest, InstallDispatchRecordCallsTheSettingsHookFirst) {
    LoaderDispatch& loader = GetLoaderDispatch();
    const SetDispatchFn savedSet = loader.setDispatch;
    loader.setDispatch = [](void* table) { g_installed = table; };
    GetSettingsRecord()->dispatchInstallHook = [](const void* record, size_t size) {
        g_hook = {record, size, g_hook.calls + 1};
    };

    DispatchRecord copy = ExecDispatchRecord();
    void* table = &copy;  // any loader-order table
    void** cell = &table;
    copy.trailer = cell;
    InstallDispatchRecord(nullptr, &copy);
    EXPECT_EQ(g_hook.calls, 1);
    EXPECT_EQ(g_hook.record, &copy);
    EXPECT_EQ(g_hook.size, 12448u);
    EXPECT_EQ(g_installed, table);

    // No table behind the trailer: the loader receives null.
    table = nullptr;
    InstallDispatchRecord(nullptr, &copy);
    EXPECT_EQ(g_installed, nullptr);
    copy.trailer = nullptr;
    g_installed = &copy;
    InstallDispatchRecord(nullptr, &copy);
    EXPECT_EQ(g_installed, nullptr);
    EXPECT_EQ(g_hook.calls, 3);

    GetSettingsRecord()->dispatchInstallHook = nullptr;
    loader.setDispatch = savedSet;
}

}  // namespace
