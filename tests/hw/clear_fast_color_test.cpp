// Fast colour clears and resolves: which clears take the fast path, the
// block-grid rectangles, the kernel's fast-clear and resolve selection and
// the auxiliary-surface record's cleared and resolved states.
#include "hw/clear_fast_color.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dri/settings.h"
#include "gl/core/framebuffer.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/texture/texture_object.h"
#include "hw/clear_color.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"
#include "tests/hw/hw_fixture.h"
#include "tests/support/batch_stops.h"
#include "tests/support/stored_attachment.h"

namespace {

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

uint32_t StateWord(const RenderImageRecord* image, int copy, int dword) {
    uint32_t word;
    std::memcpy(&word, image->renderTargetStates[copy] + 4 * dword, 4);
    return word;
}

class FastClearTest : public HwTest {
  protected:
    void Open(const Family& family) {
        ASSERT_NO_FATAL_FAILURE(HwTest::Open(family));
        BindClearFramebuffer(context_, &framebuffer_, 256, 128);
        framebuffer_.drawBufferCount = 1;
        framebuffer_.drawBuffers[0] = GL_COLOR_ATTACHMENT0;
        for (auto& mask : context_->glState.colorMask.channels) std::memset(mask, 1, 4);
    }
    void TearDown() override {
        if (context_ != nullptr) {
            DetachStoredBuffer(context_, &framebuffer_, slot_);
            context_->drawFramebuffer = nullptr;
        }
        HwTest::TearDown();
    }

    // A colour buffer of `samples` in tiling mode `tiling` (0 or 1; the allocator's
    // choice for render buffers is marked over) whose image has a fresh
    // auxiliary-surface record, owned by `owner` when one is given.
    FramebufferAttachment* Color(int32_t width, int32_t height, TextureObject* owner = nullptr,
                                 uint32_t tiling = 1, int32_t samples = 1) {
        slot_ = SlotForBuffer(GL_COLOR_ATTACHMENT0);
        FramebufferAttachment* a =
            AttachStoredBuffer(&framebuffer_, slot_, GL_RGBA8, width, height, samples);
        if (a == nullptr || a->surface->GetImage() == nullptr) return nullptr;
        OsBuffer* storage = a->surface->GetOsBuffer();
        if (storage == nullptr || storage->layout == nullptr) return nullptr;
        uint64_t& flags = storage->layout->desc.flagsB;
        flags &= ~(SurfaceFlag(22) | SurfaceFlag(23) | SurfaceFlag(24));
        flags |= SurfaceFlag(tiling == 0 ? 23 : 24);
        RenderImageRecord* image = a->surface->GetImage();
        ColorAuxSurface::Release(image->auxRecord, false);
        image->auxRecord = ColorAuxSurface::Create();
        if (image->auxRecord != nullptr) image->auxRecord->owner = owner;
        return a;
    }

    void Clear(float r, float g, float b, float a, int32_t x = 0, int32_t y = 0,
               int32_t width = 256, int32_t height = 128) {
        const uint32_t color[4] = {Bits(r), Bits(g), Bits(b), Bits(a)};
        ClearColorBuffers(context_, GL_COLOR_BUFFER_BIT, x, y, width, height, 1u << slot_, color);
    }

    // Whether the batch since Mark() ran clear kernel 2 as a fast clear
    // (1), a resolve (2) or not at all (0).
    int FastKernel() const {
        const DecodedBatch batch = Written();
        const BatchCommand* fragment = batch.Find("fragment-shader");
        if (fragment == nullptr || fragment->Field(4, 10, 1) != 0) return 0;
        if (fragment->Field(4, 8, 1) != 0) return 1;
        return fragment->Field(4, 6, 1) != 0 ? 2 : 0;
    }

    Framebuffer framebuffer_{};
    int slot_ = 0;
    TextureObject owner_{};
};

TEST_F(FastClearTest, WholeBufferClearsToZeroOrOneTakeTheFastPath) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        FramebufferAttachment* a = Color(256, 128);
        ASSERT_NE(a, nullptr);
        RenderImageRecord* image = a->surface->GetImage();
        Mark();
        Clear(1.0f, 0.0f, 1.0f, 1.0f);
        const DecodedBatch batch = Written();
        ASSERT_EQ(batch.error, "");
        {
            EXPECT_EQ(FastKernel(), 1);
            EXPECT_EQ(batch.Find("vertex-elements")->dwords[0], 0x78090003u);
            // The colour is recorded in the record and in every surface state.
            EXPECT_EQ(image->auxRecord->clearColor, 0xB);
            EXPECT_EQ(image->auxRecord->mode & kAuxModeUncleared, 0);
            for (int copy = 0; copy < 3; ++copy) EXPECT_EQ(StateWord(image, copy, 7) >> 28, 0xBu);
            EXPECT_EQ(StateWord(image, 2, 6) & 1, 1u);  // auxiliary surface bound
            EXPECT_EQ(Batch()->batchValid, 1);
        }
        DetachStoredBuffer(context_, &framebuffer_, slot_);
        context_->drawFramebuffer = nullptr;
        Close();
    }
}

TEST_F(FastClearTest, OtherColoursRectanglesAndMasksTakeTheOtherPaths) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    FramebufferAttachment* a = Color(256, 128);
    ASSERT_NE(a, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float r;
        int32_t width;
        uint8_t redMask;
        int kernel;
    } cases[] = {
        {"half red", 0.5f, 256, 1, 0},   {"NaN", nan, 256, 1, 0},    {"scissored", 1.0f, 200, 1, 0},
        {"red masked", 1.0f, 256, 0, 0}, {"whole", 1.0f, 256, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->glState.colorMask.channels[0][0] = c.redMask;
        Mark();
        Clear(c.r, 0.0f, 0.0f, 1.0f, 0, 0, c.width);
        EXPECT_EQ(FastKernel(), c.kernel);
        EXPECT_EQ(Written().Count("primitive"), 1u);
    }
}

TEST_F(FastClearTest, ResolveWritesTheColourOnceAndReturnsToTheResolvedState) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    FramebufferAttachment* a = Color(256, 128);
    ASSERT_NE(a, nullptr);
    RenderImageRecord* image = a->surface->GetImage();
    // Without an auxiliary buffer a resolve writes nothing.
    Mark();
    ResolveFastClearedColor(context_, a);
    EXPECT_TRUE(Written().commands.empty());

    for (int32_t mcsOptOff : {1, 0}) {
        SCOPED_TRACE(mcsOptOff);
        SetIntSetting(Setting::ZIV_mcsOptOff, mcsOptOff);
        // With 1 the first fast clear writes the fields and later ones
        // assume them; with 0 every fast clear writes them.
        Clear(0.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(StateWord(image, 0, 6) & 1, 1u);
        Mark();
        ResolveFastClearedColor(context_, a);
        EXPECT_EQ(FastKernel(), 2);
        EXPECT_NE(image->auxRecord->mode & kAuxModeUncleared, 0);
        // The default removes the auxiliary fields from the current state.
        EXPECT_EQ(StateWord(image, 0, 6) & 1, mcsOptOff == 0 ? 0u : 1u);
        const DecodedBatch batch = Written();
        EXPECT_EQ(batch.Count("vertex-fetch-statistics"), 2u);
    }
    SetIntSetting(Setting::ZIV_mcsOptOff, 0);
}

TEST_F(FastClearTest, ASharedRecordHoldsOneColourUntilResolved) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    // The owner outlives the test body: the record still points at it when
    // the teardown frees the attachment.
    TextureObject& array = owner_;
    array.targetIndex = kAuxOwnerShared;
    FramebufferAttachment* a = Color(256, 128, &array);
    ASSERT_NE(a, nullptr);
    ColorAuxSurface* record = a->surface->GetImage()->auxRecord;
    FramebufferAttachment other{};
    EXPECT_TRUE(ColorAuxSurface::SetClearColor(record, 0xF, a));
    EXPECT_TRUE(ColorAuxSurface::SetClearColor(record, 0xF, &other));
    EXPECT_FALSE(ColorAuxSurface::SetClearColor(record, 0x1, a));
    EXPECT_EQ(record->clearAttachmentCount, 2);
    ColorAuxSurface::ForgetAttachment(record, a);
    EXPECT_EQ(record->mode & kAuxModeUncleared, 0);
    ColorAuxSurface::ForgetAttachment(record, &other);
    EXPECT_NE(record->mode & kAuxModeUncleared, 0);
    EXPECT_TRUE(ColorAuxSurface::SetClearColor(record, 0x1, a));
}

TEST_F(FastClearTest, TheBlockGridFollowsSamplesAndTiling) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));
    struct Case {
        uint32_t tiling;
        uint32_t fast[2];
        uint32_t resolve[2];
    } cases[] = {
        {1, {30, 18}, {480, 540}},   // align(1920, 128) / 64, align(1080, 128) / 64
        {0, {16, 34}, {240, 1080}},  // align(1920, 256) / 128, align(1080, 64) / 32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tiling);
        FramebufferAttachment* a = Color(1920, 1080, nullptr, c.tiling);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(SurfaceLayout::GetBitsPerElement(a->surface->GetOsBuffer()->layout), 32u);
        uint32_t fast[4] = {};
        uint32_t resolve[4] = {};
        ComputeFastClearRect(a, fast, false);
        ComputeFastClearRect(a, resolve, true);
        EXPECT_EQ(fast[0], 0u);
        EXPECT_EQ(fast[2], 0u);
        EXPECT_EQ(fast[1], c.fast[0]);
        EXPECT_EQ(fast[3], c.fast[1]);
        EXPECT_EQ(resolve[1], c.resolve[0]);
        EXPECT_EQ(resolve[3], c.resolve[1]);
        DetachStoredBuffer(context_, &framebuffer_, slot_);
    }
    // 4 samples: the same grid for both, and the multisample view format.
    {
        FramebufferAttachment* a = AttachStoredBuffer(&framebuffer_, slot_, GL_RGBA8, 100, 50, 4);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(SurfaceLayout::GetSampleCount(a->surface->GetOsBuffer()->layout), 4u);
        for (bool resolve : {false, true}) {
            uint32_t rect[4] = {};
            ComputeFastClearRect(a, rect, resolve);
            EXPECT_EQ(rect[1], 13u);
            EXPECT_EQ(rect[3], 25u);
        }
        EXPECT_EQ((StateWord(a->surface->GetImage(), 2, 0) >> 18) & 0x3FF, 320u);
        DetachStoredBuffer(context_, &framebuffer_, slot_);
    }
    // Other tilings have no grid.
    FramebufferAttachment* a = Color(64, 64);
    ASSERT_NE(a, nullptr);
    a->surface->GetOsBuffer()->layout->desc.flagsB |= SurfaceFlag(22);
    uint32_t rect[4] = {};
    ComputeFastClearRect(a, rect, false);
    EXPECT_EQ(rect[1], 0u);
    EXPECT_EQ(rect[3], 0u);
}

// The auxiliary buffer is the storage's control surface, Y-tiled whatever
// the storage's tiling. It is asked for with the storage's 32 bits a texel
// as its buffer code, which lays it out as a surface of 32-bit elements. On
// families 9 and 10 a single-sampled one is then a byte surface of B = 4 x
// width bytes a row: Y-tiled storage gives B rounded up to 512 / 32 bytes,
// X-tiled storage B rounded up to 1,024 / 64. From family 11 on it keeps
// the 32 bits an element with an eighth of the (Y-tiled) storage's width. A
// multisampled one (4 samples) is a byte an element, width x height. The
// pitch is a whole number of 128-byte Y tiles, which the surface state's
// pitch field names less one; the field holds at most 512 units, and a
// wider buffer is not made (the clears take their other paths).
TEST_F(FastClearTest, TheAuxiliaryBufferIsAYTiledControlSurface) {
    const auto alignUp = [](uint32_t v, uint32_t a) { return (v + a - 1) / a * a; };
    const struct {
        int family;  // index into kFamilies
        uint32_t tiling;
        int32_t width, height, samples;
    } cases[] = {
        {0, 1, 2048, 1040, 1}, {0, 0, 2048, 1040, 1}, {0, 1, 1536, 100, 1}, {0, 0, 1536, 100, 1},
        {0, 1, 16384, 8, 1},   {0, 0, 16384, 8, 1},   {1, 1, 4096, 64, 1},  {2, 1, 2048, 64, 1},
        {2, 1, 1536, 64, 1},   {3, 1, 8192, 8, 1},    {3, 1, 8320, 8, 1},   {0, 1, 100, 50, 4},
        {2, 1, 1000, 50, 4},
    };
    for (const auto& c : cases) {
        const Family& family = kFamilies[c.family];
        SCOPED_TRACE(std::string(family.name) + ", tiling " + std::to_string(c.tiling) + ", " +
                     std::to_string(c.width) + " x " + std::to_string(c.height) + " x " +
                     std::to_string(c.samples));
        ASSERT_NO_FATAL_FAILURE(Open(family));
        FramebufferAttachment* a = Color(c.width, c.height, nullptr, c.tiling, c.samples);
        ASSERT_NE(a, nullptr);
        RenderImageRecord* image = a->surface->GetImage();
        ASSERT_NE(image->auxRecord, nullptr);
        const uint32_t width = static_cast<uint32_t>(c.width);
        uint32_t rowBytes = width;  // the multisampled form
        if (c.samples == 1 && family.core < 11) {
            rowBytes =
                c.tiling == 1 ? alignUp(4 * width, 512) / 32 : alignUp(4 * width, 1024) / 64;
        } else if (c.samples == 1) {
            rowBytes = width / 8 * 4;
        }
        const uint32_t pitch = alignUp(rowBytes, 128);
        const bool made = pitch / 128 <= 512;
        EXPECT_EQ(AllocateColorAuxBuffer(a), made);
        const OsBuffer* buffer = image->auxRecord->buffer;
        const uint32_t dword6 = StateWord(image, 2, 6);
        EXPECT_EQ(dword6 & 1, made ? 1u : 0u);
        if (made) {
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(SurfaceLayout::GetTilingMode(buffer->layout), SurfaceLayout::kTilingModeY);
            EXPECT_EQ(buffer->pitch, pitch);
            EXPECT_EQ((dword6 >> 3) & 0x1FF, pitch / 128 - 1);
        } else {
            EXPECT_EQ(buffer, nullptr);
        }
        DetachStoredBuffer(context_, &framebuffer_, slot_);
        context_->drawFramebuffer = nullptr;
        Close();
    }
}

TEST_F(FastClearTest, ALayeredClearThatRunsOutOfRoomContinuesInTheNextBatch) {
    // Family 10: no zero-vertex primitive at batch start to count.
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    FramebufferAttachment* a = Color(64, 64);
    ASSERT_NE(a, nullptr);
    AttachmentImageRef ref{};
    ref.layered = 1;
    ref.layerBound = 999;  // far more layers than one surface-state area holds
    a->imageRef = &ref;
    const size_t before = simk_batch_count(fd_);
    Mark();
    // The attachment stands in for a layered one and has no auxiliary
    // surface: the simulated GPU stops each batch at its fast clear.
    const ExpectedBatchStop stop("fast clear of a surface without an auxiliary surface");
    Clear(1.0f, 1.0f, 1.0f, 1.0f, 0, 0, 64, 64);
    a->imageRef = nullptr;
    const size_t submitted = simk_batch_count(fd_) - before;
    ASSERT_GT(submitted, 0u);
    size_t primitives = 0;
    for (size_t i = before; i < before + submitted; ++i) {
        const DecodedBatch batch = Captured(i);
        ASSERT_EQ(batch.error, "");
        primitives += batch.Count("primitive");
        if (i > before) {
            EXPECT_EQ(batch.Count("windower"), 1u);  // the set-up again
        }
    }
    // The open batch holds the rest of the layers.
    const BatchBuffer* open = Batch();
    const DecodedBatch rest = DecodeBatch(open->batchStart, BatchBuffer::WriteOffset(open));
    primitives += rest.Count("primitive");
    EXPECT_EQ(primitives, 1000u);
}

}  // namespace
