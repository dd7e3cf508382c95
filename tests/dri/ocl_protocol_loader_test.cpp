// pelo7_dri.so exports the OpenCL sharing table; with no context current its
// sharing slots work on the default context.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "dri/ocl_protocol.h"
#include "sim/loader/test_loader.h"

namespace {

TEST(OclProtocolLoaderTest, TableIsExportedAndAnswersOnTheDefaultContext) {
    TestLoader loader;
    ASSERT_TRUE(loader.Open(PELO7_DRI_PATH)) << loader.Error();
    void* handle = dlopen(PELO7_DRI_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    const auto* table = static_cast<const OclProtocolTable*>(dlsym(handle, "__oclProtocol"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->version(), 0);
    for (OclShareFn slot : table->noWork) EXPECT_TRUE(slot(nullptr, nullptr, nullptr, nullptr));
    for (OclShareFn slot : {table->shareBuffer, table->shareRenderbuffer, table->shareTexture}) {
        OclSharingRecord record{};
        record.name = 3;
        EXPECT_FALSE(slot(nullptr, nullptr, nullptr, &record));
    }
    dlclose(handle);
}

}  // namespace
