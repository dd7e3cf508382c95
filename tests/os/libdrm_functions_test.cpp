#include "os/libdrm_functions.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr size_t kFunctionFields = 36;

// The 36 function fields as raw words, in record order.
void FunctionWords(const LibdrmFunctions& functions, void* words[kFunctionFields]) {
    static_assert(sizeof(LibdrmFunctions) == (kFunctionFields + 2) * sizeof(void*));
    std::memcpy(words, &functions, kFunctionFields * sizeof(void*));
}

size_t NullFunctionCount(const LibdrmFunctions& functions) {
    void* words[kFunctionFields];
    FunctionWords(functions, words);
    size_t count = 0;
    for (void* word : words) count += word == nullptr;
    return count;
}

TEST(LibdrmBindingTest, BindsTheInstalledLibraries) {
    LibdrmFunctions functions{};
    BindLibdrm(&functions);
    ASSERT_NE(functions.intelHandle, nullptr);
    ASSERT_NE(functions.drmHandle, nullptr);

    void* words[kFunctionFields];
    FunctionWords(functions, words);
    // Field 16 holds the newer no-wait map; fields 17 and 34 are missing from
    // the installed library; field 35 is libdrm's ioctl.
    EXPECT_EQ(words[15], dlsym(functions.intelHandle, "drm_intel_gem_bo_map_unsynchronized"));
    EXPECT_NE(words[15], nullptr);
    EXPECT_EQ(words[16], nullptr);
    EXPECT_EQ(words[33], nullptr);
    EXPECT_EQ(words[34], dlsym(functions.drmHandle, "drmIoctl"));
    EXPECT_NE(words[34], nullptr);
    EXPECT_NE(functions.getMagic, nullptr);
    EXPECT_NE(functions.gemBoClearRelocs, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(functions.boAlloc),
              dlsym(functions.intelHandle, "drm_intel_bo_alloc"));
    EXPECT_EQ(NullFunctionCount(functions), 2u);

    UnbindLibdrm(&functions);
    EXPECT_EQ(functions.intelHandle, nullptr);
    EXPECT_EQ(functions.drmHandle, nullptr);
    EXPECT_NE(functions.boAlloc, nullptr) << "unbinding leaves the function fields";
}

TEST(LibdrmBindingTest, OlderNoWaitMapNameFillsTheSameField) {
    LibdrmFunctions functions{};
    BindLibdrmLibraries(&functions, PELO7_FAKE_LIBDRM_INTEL, "libdrm.so.2");
    ASSERT_NE(functions.intelHandle, nullptr);
    void* nonblocking = dlsym(functions.intelHandle, "drm_intel_gem_bo_map_nonblocking");
    ASSERT_NE(nonblocking, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(functions.gemBoMapUnsynchronized), nonblocking);
    EXPECT_NE(functions.bufmgrDestroy, nullptr);
    EXPECT_EQ(functions.bufmgrGemInit, nullptr);
    EXPECT_EQ(functions.gemBoClearRelocs, nullptr);
    EXPECT_NE(functions.ioctl, nullptr);
    // Only the two fake symbols and the two libdrm ones are there.
    EXPECT_EQ(NullFunctionCount(functions), kFunctionFields - 4);
    UnbindLibdrm(&functions);
}

TEST(LibdrmBindingTest, WithoutTheGpuLibraryNothingIsOpened) {
    LibdrmFunctions functions{};
    BindLibdrmLibraries(&functions, "libpelo7-absent-gpu.so.1", "libdrm.so.2");
    EXPECT_EQ(functions.intelHandle, nullptr);
    EXPECT_EQ(functions.drmHandle, nullptr);
    EXPECT_EQ(NullFunctionCount(functions), kFunctionFields);
    UnbindLibdrm(&functions);  // nothing to close
    EXPECT_EQ(functions.intelHandle, nullptr);
}

TEST(LibdrmBindingTest, ProcessWideRecordFollowsThePhases) {
    LibdrmFunctions& functions = GetLibdrmFunctions();
    ManageLibdrmBinding(7);
    EXPECT_EQ(functions.intelHandle, nullptr);
    ManageLibdrmBinding(1);
    EXPECT_NE(functions.intelHandle, nullptr);
    EXPECT_NE(functions.ioctl, nullptr);
    ManageLibdrmBinding(0);
    EXPECT_EQ(functions.intelHandle, nullptr);
    EXPECT_EQ(functions.drmHandle, nullptr);
}

}  // namespace
