// DRI images on a simulated GPU: creation and its format and cursor rules,
// import by global name, planar images and their planes, queries,
// duplicates, images of renderbuffers and textures, and EGL image look-up.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <libdrm/drm.h>

#include <cerrno>
#include <climits>

#include "dri/image.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/gl_error.h"
#include "gl/core/renderbuffer_entry_points.h"
#include "os/surface_layout.h"
#include "tests/dri/image_context_fixture.h"

namespace {

constexpr uint64_t kXTiled = uint64_t{1} << 23;
constexpr uint64_t kYTiled = uint64_t{1} << 24;

struct ImageDeleter {
    void operator()(DriImage* image) const { destroyImage(image); }
};
using ImagePtr = std::unique_ptr<DriImage, ImageDeleter>;

int Query(DriImage* image, int attribute) {
    int value = -12345;
    EXPECT_EQ(queryImage(image, attribute, &value), 1) << std::hex << attribute;
    return value;
}

using DriImagesTest = ImageContextTest;

TEST_F(DriImagesTest, CreateImageKeepsTheFormatTableAndTheCursorRule) {
    const struct {
        int format;
        unsigned use;
        int width, height;
        bool made;
        uint32_t glFormat;
        int32_t bits;
        uint64_t tiling;
    } cases[] = {
        {0x1001, 0, 32, 16, true, GL_RGB565, 16, kXTiled},
        {0x1002, 0, 32, 16, true, GL_BGR, 32, kXTiled},
        {0x1003, 0, 32, 16, true, GL_BGRA, 32, kXTiled},
        {0x1004, 0, 32, 16, true, GL_RGBA, 32, kXTiled},
        {0x1005, 0, 32, 16, true, GL_RGB, 32, kXTiled},
        {0x1006, 0, 32, 16, true, GL_RED, 8, kXTiled},
        {0x1007, 0, 32, 16, true, GL_RG, 16, kXTiled},
        {0x1008, 0, 32, 16, true, GL_LUMINANCE, 8, kXTiled},
        {0x1000, 0, 32, 16, false, 0, 0, 0},
        {0x1009, 0, 32, 16, false, 0, 0, 0},
        {0x1004, kDriImageUseCursor, 64, 64, true, GL_RGBA, 32, kYTiled},
        {0x1004, kDriImageUseCursor, 64, 32, false, 0, 0, 0},
        {0x1004, kDriImageUseCursor | 1u, 32, 64, false, 0, 0, 0},
        {0x1004, 0, -1, 16, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " use " << c.use << " "
                                        << std::dec << c.width << "x" << c.height);
        int loaderData = 0;
        ImagePtr image(createImage(screen_.get(), c.width, c.height, c.format, c.use, &loaderData));
        ASSERT_EQ(image != nullptr, c.made);
        if (!c.made) continue;
        EXPECT_EQ(image->screen, screen_.get());
        EXPECT_EQ(image->loaderData, &loaderData);
        EXPECT_EQ(image->use, c.use);
        EXPECT_EQ(image->description.glFormat, c.glFormat);
        EXPECT_EQ(image->bitsPerPixel, c.bits);
        EXPECT_NE(image->description.textureFormat, nullptr);
        EXPECT_EQ(image->buffer->layout->desc.flagsB & (kXTiled | kYTiled), c.tiling);
        EXPECT_EQ(Query(image.get(), kDriImageAttribFormat), c.format);
        EXPECT_EQ(Query(image.get(), kDriImageAttribWidth), c.width);
        EXPECT_EQ(Query(image.get(), kDriImageAttribHeight), c.height);
        EXPECT_EQ(Query(image.get(), kDriImageAttribStride),
                  static_cast<int>(image->buffer->pitch));
        EXPECT_NE(Query(image.get(), kDriImageAttribName), 0);
        EXPECT_EQ(Query(image.get(), kDriImageAttribHandle),
                  static_cast<int>(OsBuffer::GetHandle(image->buffer)));
        EXPECT_EQ(validateUsage(image.get(), kDriImageUseCursor), c.width == 64 && c.height == 64);
        EXPECT_EQ(validateUsage(image.get(), 1u), 1);
    }
}

TEST_F(DriImagesTest, CreateImageFreesTheBufferWhenTheNameCannotBeExported) {
    const int64_t before = Device()->resourceCount.load();
    simk_fail_next(fd_, DRM_IOCTL_GEM_FLINK, 1, EIO);
    EXPECT_EQ(createImage(screen_.get(), 32, 32, 0x1004, 0, nullptr), nullptr);
    EXPECT_EQ(Device()->resourceCount.load(), before);
}

TEST_F(DriImagesTest, ImagesFromANameShareTheStorage) {
    ImagePtr source(createImage(screen_.get(), 64, 32, 0x1003, 0, nullptr));
    ASSERT_NE(source, nullptr);
    const int name = Query(source.get(), kDriImageAttribName);
    ImagePtr imported(
        createImageFromName(screen_.get(), 64, 32, 0x1003, name, source->pitch, nullptr));
    ASSERT_NE(imported, nullptr);
    EXPECT_TRUE(imported->buffer->imported);
    EXPECT_EQ(Query(imported.get(), kDriImageAttribName), name);
    EXPECT_EQ(Query(imported.get(), kDriImageAttribStride), source->pitch);
    EXPECT_EQ(Query(imported.get(), kDriImageAttribFormat), 0x1003);

    EXPECT_EQ(createImageFromName(screen_.get(), 64, 32, 0x1003, 0x7777, 256, nullptr), nullptr);
    EXPECT_EQ(createImageFromName(screen_.get(), 64, 32, 0x2000, name, 256, nullptr), nullptr);
    EXPECT_EQ(createImageFromName(screen_.get(), 64, 32, 0x1003, name, -4, nullptr), nullptr);

    int data = 0;
    ImagePtr copy(dupImage(imported.get(), &data));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->buffer, imported->buffer);
    EXPECT_EQ(copy->loaderData, &data);
    EXPECT_EQ(Query(copy.get(), kDriImageAttribName), name);
    EXPECT_EQ(Query(copy.get(), kDriImageAttribWidth), 64);
    imported.reset();  // the copy holds its own reference
    EXPECT_EQ(Query(copy.get(), kDriImageAttribHandle),
              static_cast<int>(OsBuffer::GetHandle(copy->buffer)));
}

TEST_F(DriImagesTest, QueryAnswersOnlyKnownAttributes) {
    ImagePtr image(createImage(screen_.get(), 16, 16, 0x1001, 0, nullptr));
    ASSERT_NE(image, nullptr);
    int value = 77;
    EXPECT_EQ(queryImage(image.get(), kDriImageAttribComponents, &value), 1);
    EXPECT_EQ(value, 77);  // no planar row: untouched
    EXPECT_EQ(queryImage(image.get(), 0x2007, &value), 0);
    EXPECT_EQ(queryImage(image.get(), 0x1fff, &value), 0);
    destroyImage(nullptr);
}

TEST(ImageLayoutRecordTest, EntriesGrowBeyondTheInlineOneAndCopiesOwnTheirEntries) {
    ImageLayoutRecord* record = CreateImageLayoutRecord();
    ASSERT_NE(record, nullptr);
    for (uint32_t count : {1u, 3u, 2u}) {
        ASSERT_EQ(ImageEntryArray::Resize(record, count), 1);
        EXPECT_EQ(record->count, count);
        record->entries[count - 1].offset = count * 100;
    }
    EXPECT_NE(record->entries, &record->inlineEntry);
    ASSERT_EQ(ImageEntryArray::Resize(record, 3), 1);
    EXPECT_EQ(record->entries[2].offset, 0u);  // an entry taken back in starts cleared
    ImageLayoutRecord* copy = CopyImageLayoutRecord(record);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->entries, record->entries);
    EXPECT_EQ(copy->count, 3u);
    EXPECT_EQ(copy->entries[0].offset, 100u);
    EXPECT_EQ(copy->entries[1].offset, 200u);
    FreeImageLayoutRecord(record);
    FreeImageLayoutRecord(copy);
    EXPECT_EQ(CopyImageLayoutRecord(nullptr), nullptr);
}

class PlanarImagesTest : public ImageContextTest {
  protected:
    void SetUp() override {
        ImageContextTest::SetUp();
        // 640 x 720 bytes: room for a 640 x 480 NV12 image and more.
        storage_.reset(createImage(screen_.get(), 640, 720, 0x1006, 0, nullptr));
        ASSERT_NE(storage_, nullptr);
        name_ = Query(storage_.get(), kDriImageAttribName);
        size_ = OsBuffer::GetSize(storage_->buffer);
    }
    void TearDown() override {
        storage_.reset();
        ImageContextTest::TearDown();
    }
    ImagePtr Planar(int fourcc, int width, int height, int* strides, int* offsets) {
        return ImagePtr(createImageFromNames(screen_.get(), width, height, fourcc, &name_, 1,
                                             strides, offsets, nullptr));
    }
    ImagePtr storage_;
    int name_ = 0;
    uint64_t size_ = 0;
};

TEST_F(PlanarImagesTest, TableHoldsElevenRows) {
    ASSERT_EQ(DriPlanarFormatCount(), 11);
    const DriPlanarFormat& nv12 = DriPlanarFormats()[8];
    EXPECT_EQ(nv12.fourcc, 0x3231564eu);
    EXPECT_EQ(nv12.components, 0x3004u);
    EXPECT_EQ(nv12.planeCount, 2);
    EXPECT_EQ(nv12.planes[1].driFormat, 0x1007u);
    const DriPlanarFormat& yuyv = DriPlanarFormats()[10];
    EXPECT_EQ(yuyv.planes[1].bufferIndex, 0);
    EXPECT_EQ(yuyv.planes[1].widthShift, 1);
    EXPECT_EQ(yuyv.planes[1].bytesPerPixel, 4);
}

TEST_F(PlanarImagesTest, PlanesTakeTheirShiftedSizesAndOffsets) {
    int strides[3] = {640, 640, 0};
    int offsets[3] = {0, 640 * 480, 0};
    ImagePtr nv12 = Planar(0x3231564e, 640, 480, strides, offsets);
    ASSERT_NE(nv12, nullptr);
    EXPECT_EQ(Query(nv12.get(), kDriImageAttribFormat), 0x1008);
    EXPECT_EQ(Query(nv12.get(), kDriImageAttribComponents), 0x3004);
    EXPECT_EQ(Query(nv12.get(), kDriImageAttribStride), 640);

    const struct {
        int plane;
        int format, width, height;
        uint64_t offset;
    } planes[] = {{0, 0x1006, 640, 480, 0}, {1, 0x1007, 320, 240, 640 * 480}};
    for (const auto& p : planes) {
        SCOPED_TRACE(p.plane);
        int data = 0;
        ImagePtr plane(fromPlanar(nv12.get(), p.plane, &data));
        ASSERT_NE(plane, nullptr);
        EXPECT_EQ(Query(plane.get(), kDriImageAttribFormat), p.format);
        EXPECT_EQ(Query(plane.get(), kDriImageAttribWidth), p.width);
        EXPECT_EQ(Query(plane.get(), kDriImageAttribHeight), p.height);
        EXPECT_EQ(Query(plane.get(), kDriImageAttribStride), 640);
        EXPECT_EQ(Query(plane.get(), kDriImageAttribName), name_);
        EXPECT_EQ(plane->screen, screen_.get());
        EXPECT_EQ(plane->loaderData, &data);
        ASSERT_NE(plane->description.layout, nullptr);
        ASSERT_EQ(plane->description.layout->count, 1u);
        EXPECT_EQ(plane->description.layout->entries[0].offset, p.offset);

        // A duplicate gets a layout record of its own.
        ImagePtr copy(dupImage(plane.get(), nullptr));
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy->description.layout, nullptr);
        EXPECT_NE(copy->description.layout, plane->description.layout);
        EXPECT_EQ(copy->description.layout->entries[0].offset, p.offset);
    }
    EXPECT_EQ(fromPlanar(nv12.get(), 2, nullptr), nullptr);
    EXPECT_EQ(fromPlanar(nv12.get(), -1, nullptr), nullptr);
    EXPECT_EQ(fromPlanar(storage_.get(), 0, nullptr), nullptr);  // not planar
    EXPECT_EQ(fromPlanar(nullptr, 0, nullptr), nullptr);
}

TEST_F(PlanarImagesTest, PlanesOutsideTheBufferAreRefused) {
    const int64_t size = static_cast<int64_t>(size_);
    const struct {
        const char* what;
        int stride, offset;
        bool made;
    } cases[] = {
        {"ends at the buffer's end", 640, static_cast<int>(size - 240 * 640), true},
        {"one byte past the end", 640, static_cast<int>(size - 240 * 640 + 1), false},
        {"height x stride beyond 32 bits", INT_MAX, 0, false},
        {"offset near the 32-bit limit", 640, INT_MAX, false},
        {"negative stride", -640, 0, false},
        {"negative offset", 640, -640, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int strides[3] = {640, c.stride, 0};
        int offsets[3] = {0, c.offset, 0};
        ImagePtr nv12 = Planar(0x3231564e, 640, 480, strides, offsets);
        if (c.stride < 0 || c.offset < 0) {
            EXPECT_EQ(nv12, nullptr);
            continue;
        }
        ASSERT_NE(nv12, nullptr);
        ImagePtr plane(fromPlanar(nv12.get(), 1, nullptr));
        EXPECT_EQ(plane != nullptr, c.made);
    }
}

TEST_F(PlanarImagesTest, NamesNeedOneNameAndAKnownFourcc) {
    int strides[3] = {640, 640, 640};
    int offsets[3] = {0, 0, 0};
    int names[2] = {name_, name_};
    EXPECT_EQ(createImageFromNames(screen_.get(), 640, 480, 0x3231564e, names, 2, strides, offsets,
                                   nullptr),
              nullptr);
    EXPECT_EQ(createImageFromNames(screen_.get(), 640, 480, 0x3231564e, nullptr, 1, strides,
                                   offsets, nullptr),
              nullptr);
    EXPECT_EQ(
        createImageFromNames(nullptr, 640, 480, 0x3231564e, names, 1, strides, offsets, nullptr),
        nullptr);
    EXPECT_EQ(Planar(0x20202020, 640, 480, strides, offsets), nullptr);
    // YUV 4:2:0 in three planes, chroma at a quarter.
    int yu12Strides[3] = {640, 320, 320};
    int yu12Offsets[3] = {0, 640 * 480, 640 * 480 + 320 * 240};
    ImagePtr yu12 = Planar(0x32315559, 640, 480, yu12Strides, yu12Offsets);
    ASSERT_NE(yu12, nullptr);
    ImagePtr v(fromPlanar(yu12.get(), 2, nullptr));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Query(v.get(), kDriImageAttribWidth), 320);
    EXPECT_EQ(Query(v.get(), kDriImageAttribStride), 320);
    EXPECT_EQ(v->description.layout->entries[0].offset, uint64_t{640 * 480 + 320 * 240});
}

TEST_F(DriImagesTest, RenderbufferImagesExportTheRenderbufferStorage) {
    GLuint names[3] = {};
    gl::glGenRenderbuffers(3, names);
    const struct {
        GLenum internalFormat;
        int driFormat;  // 0: no image
    } cases[] = {{GL_RGBA8, 0x1004}, {GL_RGB565, 0x1001}, {GL_R8, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.internalFormat);
        const GLuint name = names[&c - cases];
        gl::glBindRenderbuffer(GL_RENDERBUFFER, name);
        gl::glRenderbufferStorage(GL_RENDERBUFFER, c.internalFormat, 48, 20);
        ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        ImagePtr image(
            createImageFromRenderbuffer(wrapper_.get(), static_cast<int>(name), nullptr));
        ASSERT_EQ(image != nullptr, c.driFormat != 0);
        if (image == nullptr) continue;
        EXPECT_EQ(Query(image.get(), kDriImageAttribFormat), c.driFormat);
        EXPECT_EQ(Query(image.get(), kDriImageAttribWidth), 48);
        EXPECT_EQ(Query(image.get(), kDriImageAttribHeight), 20);
        EXPECT_NE(Query(image.get(), kDriImageAttribName), 0);
        EXPECT_EQ(image->screen, screen_.get());
    }
    GLuint bare = 0;
    gl::glGenRenderbuffers(1, &bare);
    gl::glBindRenderbuffer(GL_RENDERBUFFER, bare);  // an object without storage
    EXPECT_EQ(createImageFromRenderbuffer(wrapper_.get(), static_cast<int>(bare), nullptr),
              nullptr);
    EXPECT_EQ(createImageFromRenderbuffer(wrapper_.get(), 999, nullptr), nullptr);
    SetCurrentContext(GetDriverGlobalState().defaultContext);
    EXPECT_EQ(createImageFromRenderbuffer(wrapper_.get(), static_cast<int>(names[0]), nullptr),
              nullptr);
    SetCurrentContext(Context());
    gl::glBindRenderbuffer(GL_RENDERBUFFER, 0);
    gl::glDeleteRenderbuffers(3, names);
    gl::glDeleteRenderbuffers(1, &bare);
}

TEST_F(DriImagesTest, TextureImagesReportTheirErrors) {
    AddTexture(1, GL_TEXTURE_2D, 64, GL_RGBA8);
    AddTexture(2, GL_TEXTURE_CUBE_MAP, 32, GL_RGB8);
    AddTexture(3, GL_TEXTURE_2D, 16, GL_RGBA16F);
    AddTexture(4, GL_TEXTURE_2D, 16, GL_RGBA8, 32, false);
    AddTexture(5, GL_TEXTURE_2D, 16, GL_RGB565, 1);
    const struct {
        GLenum target;
        unsigned name;
        int depth, level;
        unsigned error;
        int format, size;
        uint64_t layoutOffset;
    } cases[] = {
        {GL_TEXTURE_2D, 1, 0, 0, 0, 0x1004, 64, 0},
        {GL_TEXTURE_2D, 1, 9, 2, 0, 0x1004, 16, 0x2000},  // depth is not used
        {GL_TEXTURE_3D, 1, 0, 6, 0, 0x1004, 1, 0x6000},
        {GL_TEXTURE_2D, 1, 0, 7, 2, 0, 0, 0},  // past the chain
        {GL_TEXTURE_2D, 1, 0, -1, 2, 0, 0, 0},
        {GL_TEXTURE_CUBE_MAP, 2, 3, 1, 0, 0x1005, 16, 0x31000},  // face 3
        {GL_TEXTURE_CUBE_MAP, 2, 6, 0, 2, 0, 0, 0},
        {GL_TEXTURE_1D, 1, 0, 0, 3, 0, 0, 0},
        {GL_TEXTURE_2D, 3, 0, 0, 2, 0, 0, 0},  // format cannot be exported
        {GL_TEXTURE_2D, 4, 0, 0, 3, 0, 0, 0},  // no storage
        {GL_TEXTURE_2D, 5, 0, 1, 2, 0, 0, 0},  // level without image
        {GL_TEXTURE_2D, 77, 0, 0, 3, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.target << std::dec << " texture " << c.name
                                        << " depth " << c.depth << " level " << c.level);
        unsigned error = 99;
        ImagePtr image(createImageFromTexture(wrapper_.get(), static_cast<int>(c.target), c.name,
                                              c.depth, c.level, &error, nullptr));
        EXPECT_EQ(error, c.error);
        ASSERT_EQ(image != nullptr, c.error == 0);
        if (image == nullptr) continue;
        EXPECT_EQ(Query(image.get(), kDriImageAttribFormat), c.format);
        EXPECT_EQ(Query(image.get(), kDriImageAttribWidth), c.size);
        EXPECT_EQ(Query(image.get(), kDriImageAttribHeight), c.size);
        EXPECT_EQ(Query(image.get(), kDriImageAttribStride),
                  static_cast<int>(image->buffer->pitch));
        ASSERT_NE(image->description.layout, nullptr);
        EXPECT_EQ(image->description.layout->entries[0].offset, c.layoutOffset);
    }
    // Every reference taken while working was dropped again.
    auto* texture = static_cast<TextureObject*>(ObjectNamespace::Lookup(Context()->textures, 1));
    EXPECT_EQ(texture->references, 1);

    unsigned error = 0;
    wrapper_->boundThreads.clear();  // current, but not bound on this thread
    EXPECT_EQ(createImageFromTexture(wrapper_.get(), GL_TEXTURE_2D, 1, 0, 0, &error, nullptr),
              nullptr);
    EXPECT_EQ(error, 3u);
}

// The loader's look-up: images registered per screen.
DriImage* g_knownImage = nullptr;
void* g_knownHandle = nullptr;
DriImage* LookupRegistered(ScreenRecord*, void* handle, void*) {
    return handle == g_knownHandle ? g_knownImage : nullptr;
}
DriImage* LookupNothing(ScreenRecord*, void*, void*) {
    return nullptr;
}

TEST_F(DriImagesTest, EglImageLookupWalksTheScreens) {
    ImagePtr image(createImage(screen_.get(), 40, 30, 0x1002, 0, nullptr));
    ASSERT_NE(image, nullptr);
    g_knownImage = image.get();
    int handle = 0;
    g_knownHandle = &handle;
    const DriImageLookupExtension knows = {{kDriImageLookupName, 1}, LookupRegistered};
    const DriImageLookupExtension knowsNothing = {{kDriImageLookupName, 1}, LookupNothing};

    auto other = std::make_shared<ScreenRecord>();
    other->imageLookup = &knowsNothing;
    auto silent = std::make_shared<ScreenRecord>();  // never received the record
    screen_->imageLookup = &knows;
    {
        DriverLockGuard lock;
        auto& screens = GetDriverGlobalState().screens;
        screens.emplace(other.get(), other);
        screens.emplace(silent.get(), silent);
        screens.emplace(screen_.get(), screen_);
    }
    DriImageDescription description{};
    EXPECT_EQ(LookupEGLImage(&handle, &description), 0u);
    EXPECT_EQ(description.glFormat, static_cast<uint32_t>(GL_BGR));
    EXPECT_EQ(description.width, 40);
    EXPECT_EQ(description.height, 30);
    EXPECT_EQ(description.globalName, image->description.globalName);
    EXPECT_EQ(description.textureFormat, image->description.textureFormat);

    int unknown = 0;
    EXPECT_EQ(LookupEGLImage(&unknown, &description), 0x502u);
    {
        DriverLockGuard lock;
        auto& screens = GetDriverGlobalState().screens;
        screens.erase(other.get());
        screens.erase(silent.get());
        screens.erase(screen_.get());
    }
    screen_->imageLookup = nullptr;
    EXPECT_EQ(LookupEGLImage(&handle, &description), 0x502u);
}

}  // namespace
