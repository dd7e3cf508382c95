// pelo7_dri.so through the test loader: the buffers it allocates for the
// loader, and the OpenCL sharing table it exports (with no context current
// its sharing slots work on the default context).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "dri/ocl_protocol.h"
#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"

namespace {

class ImagesLoaderTest : public ::testing::Test {
  protected:
    // The driver stays loaded until the process ends, as under a real loader.
    static void SetUpTestSuite() {
        loader_ = new TestLoader;
        ASSERT_TRUE(loader_->Open(PELO7_DRI_PATH)) << loader_->Error();
    }
    void SetUp() override { pci_ = std::make_unique<SimulatedPci>(testing::TempDir()); }
    void TearDown() override {
        if (screen_ != nullptr) loader_->Core()->destroyScreen(screen_);
        TestLoader::FreeConfigs(configs_);
        pci_.reset();
    }
    ScreenRecord* Screen() {
        const int fd = pci_->OpenDevice(SIMK_ID_GEN9);
        EXPECT_GE(fd, 0);
        screen_ = loader_->CreateScreen(0, fd, &configs_);
        return screen_;
    }

    static TestLoader* loader_;
    std::unique_ptr<SimulatedPci> pci_;
    ScreenRecord* screen_ = nullptr;
    const ScreenConfig** configs_ = nullptr;
};
TestLoader* ImagesLoaderTest::loader_ = nullptr;

TEST_F(ImagesLoaderTest, AllocatedBuffersCarryNamePitchAndPixelSize) {
    ScreenRecord* screen = Screen();
    ASSERT_NE(screen, nullptr);
    const DriDri2Extension* dri2 = loader_->Dri2();
    const struct {
        unsigned attachment, format;
        int width, height;
        bool made;
    } cases[] = {{1, 32, 64, 48, true},
                 {9, 16, 30, 10, true},
                 {1, 24, 64, 48, false},
                 {1, 32, -1, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " bits " << c.width << "x" << c.height);
        DriBuffer* buffer = dri2->allocateBuffer(screen, c.attachment, c.format, c.width, c.height);
        ASSERT_EQ(buffer != nullptr, c.made);
        if (buffer == nullptr) continue;
        EXPECT_EQ(buffer->attachment, c.attachment);
        EXPECT_NE(buffer->name, 0u);
        EXPECT_GE(buffer->pitch, static_cast<uint32_t>(c.width) * c.format / 8);
        EXPECT_EQ(buffer->cpp, c.format / 8);
        EXPECT_EQ(buffer->flags, 0u);
        dri2->releaseBuffer(screen, buffer);
    }
    int notAScreen = 0;
    EXPECT_EQ(dri2->allocateBuffer(reinterpret_cast<ScreenRecord*>(&notAScreen), 1, 32, 8, 8),
              nullptr);
}

TEST_F(ImagesLoaderTest, ImageRecordSlotsShareOneStorage) {
    ScreenRecord* screen = Screen();
    ASSERT_NE(screen, nullptr);
    const auto* images = reinterpret_cast<const DriImageExtension*>(
        loader_->FindScreenExtension(screen, kDriImageName));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(images->base.version, 6);
    DriImage* cursor = images->createImage(screen, 64, 64, 0x1003, 1u << 2, nullptr);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(images->validateUsage(cursor, 1u << 2), 1);
    int name = 0, stride = 0, width = 0;
    ASSERT_EQ(images->queryImage(cursor, 0x2002, &name), 1);
    ASSERT_EQ(images->queryImage(cursor, 0x2000, &stride), 1);
    ASSERT_EQ(images->queryImage(cursor, 0x2004, &width), 1);
    EXPECT_EQ(width, 64);

    DriImage* imported = images->createImageFromName(screen, 64, 64, 0x1003, name, stride, nullptr);
    ASSERT_NE(imported, nullptr);
    DriImage* copy = images->dupImage(imported, nullptr);
    ASSERT_NE(copy, nullptr);
    int copyName = 0;
    ASSERT_EQ(images->queryImage(copy, 0x2002, &copyName), 1);
    EXPECT_EQ(copyName, name);
    EXPECT_EQ(images->createImage(screen, 64, 32, 0x1003, 1u << 2, nullptr), nullptr);
    images->destroyImage(imported);
    images->destroyImage(copy);
    images->destroyImage(cursor);
}

TEST_F(ImagesLoaderTest, SharingTableIsExportedAndAnswersOnTheDefaultContext) {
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
