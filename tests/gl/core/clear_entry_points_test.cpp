// glClear and glClearBuffer*: the errors, the buffers that survive, and the
// rectangle that reaches the hardware clear.
#include "gl/core/clear_entry_points.h"

#include <cmath>
#include <cstring>

#include "fb_entries_fixture.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"
#include "gl/core/renderbuffer.h"
#include "gl/state/enables.h"
#include "gl/state/viewports.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "tests/support/batch_decoder.h"
#include "tests/support/stored_attachment.h"

namespace {

struct Rect {
    uint32_t x, y, width, height;
};

class ClearTest : public FbEntriesTest {
  protected:
    void SetUp() override {
        FbEntriesTest::SetUp();
        MakeFramebuffer(&framebuffer_, 3, 100, 50);
        AttachColor(&framebuffer_, GL_COLOR_ATTACHMENT0);
        BindUser(&framebuffer_);
        gl::glGetError();
        MarkBatch();
    }
    void TearDown() override {
        Detach(&framebuffer_);
        FbEntriesTest::TearDown();
    }

    // Frees the colour buffers AttachColor gave the framebuffer.
    void Detach(Framebuffer* framebuffer) {
        for (auto it = attached_.begin(); it != attached_.end();) {
            if (it->first != framebuffer) {
                ++it;
                continue;
            }
            FramebufferAttachment* attachment = framebuffer->attachments[it->second];
            framebuffer->attachments[it->second] = nullptr;
            DestroyRenderbuffer(context_, attachment->renderbuffer);
            it = attached_.erase(it);
        }
    }

    // A colour buffer for the draw buffer `buffer`: the colour clears draw
    // only into attachments that exist.
    void AttachColor(Framebuffer* framebuffer, GLenum buffer) {
        const int slot = SlotForBuffer(buffer);
        ASSERT_GE(slot, 0);
        ASSERT_EQ(MakeWindowSystemBuffer(framebuffer, slot, 32, FindSurfaceFormatDescriptor(GL_RGBA8)),
                  1);
        attached_.push_back({framebuffer, slot});
    }

    std::vector<Rect> ColorClears() const {
        std::vector<Rect> out;
        for (const DecodedClearRect& r : ColorClearRectangles(DecodeBatch(Words()))) {
            out.push_back({r.x, r.y, r.width, r.height});
        }
        return out;
    }

    // Depth and stencil buffers with storage beside the colour buffer.
    void AttachDepthStencil(Framebuffer* framebuffer) {
        for (int slot : {kDepthSlot, kStencilSlot}) {
            const GLenum format = slot == kDepthSlot ? GL_DEPTH_COMPONENT24 : GL_STENCIL_INDEX8;
            ASSERT_NE(AttachStoredBuffer(framebuffer, slot, format, 100, 50), nullptr);
            attached_.push_back({framebuffer, slot});
        }
    }

    // The depth and stencil operations of the batch: what the depth-stencil
    // state in effect writes and the stencil reference of the
    // colour-calculator state.
    struct DepthStencilClear {
        bool depth;
        bool stencil;
        uint32_t stencilReference;
    };
    std::vector<DepthStencilClear> DepthStencilClears() const {
        std::vector<DepthStencilClear> out;
        const BatchHeap& heap = context_->device.batch.heap[kHeapDynamicState];
        const auto word = [&](uint32_t pointer, uint32_t index) {
            uint32_t value = 0;
            if (heap.mapping != nullptr) std::memcpy(&value, heap.mapping + (pointer & ~63u) + 4 * index, 4);
            return value;
        };
        uint32_t depthStencil = 0;
        uint32_t colorCalc = 0;
        bool depthOp = false;
        for (const BatchCommand& c : DecodeBatch(Words()).commands) {
            const std::string name = c.name;
            if (name == "depth-stencil-state-pointer") depthStencil = c[1];
            if (name == "color-calc-state-pointer") colorCalc = c[1];
            if (name == "windower") depthOp = IsDepthOpWindower(c);
            if (name != "drawing-rectangle" || !depthOp) continue;
            out.push_back({(word(depthStencil, 2) & (1u << 26)) != 0,
                           (word(depthStencil, 0) & (1u << 31)) != 0, word(colorCalc, 0) >> 24});
        }
        return out;
    }

    // The depth the last depth or stencil operation's vertices carry.
    float LastClearDepth() const {
        const BatchBuffer& batch = context_->device.batch;
        float depth = -1.0f;
        if (batch.internalVertexMapping == nullptr || batch.internalVertexUsed < 48) return depth;
        std::memcpy(&depth, batch.internalVertexMapping + batch.internalVertexUsed - 48 + 8, 4);
        return depth;
    }

    // The colour the last rectangle clear's vertices carry, `after` bytes of
    // later vertex data (48 per depth or stencil operation) before the end.
    std::vector<uint32_t> LastClearColor(uint32_t after = 0) const {
        const BatchBuffer& batch = context_->device.batch;
        std::vector<uint32_t> color(4);
        if (batch.internalVertexMapping == nullptr || batch.internalVertexUsed < 96 + after) {
            return color;
        }
        std::memcpy(color.data(),
                    batch.internalVertexMapping + batch.internalVertexUsed - after - 96 + 16, 16);
        return color;
    }

    void Scissor(int x, int y, int width, int height) {
        gl::glEnable(GL_SCISSOR_TEST);
        gl::glScissor(x, y, width, height);
    }

    Framebuffer framebuffer_{};
    std::vector<std::pair<Framebuffer*, int>> attached_;
    std::vector<Rect> clearedColor_;
    std::vector<uint32_t> clearedValues_;
};

TEST_F(ClearTest, ScissoredRectangleIsClampedAndMirroredOnWindowSystemFramebuffer) {
    struct Case {
        bool windowSystem;
        int x, y, width, height;
        Rect expected;
        bool cleared;
    } cases[] = {
        {false, 10, 5, 20, 10, {10, 5, 20, 10}, true},
        {false, -10, -10, 30, 30, {0, 0, 20, 20}, true},
        {false, 90, 40, 2147483647, 2147483647, {90, 40, 10, 10}, true},  // no 32-bit overflow
        {false, 200, 200, 10, 10, {}, false},                             // outside: nothing
        {true, 0, 0, 10, 10, {0, 40, 10, 10}, true},  // lower left lands at the top rows
        {true, 10, 5, 20, 10, {10, 35, 20, 10}, true},
    };
    Framebuffer winsys{};
    MakeFramebuffer(&winsys, 0, 100, 50);
    winsys.drawBuffers[0] = GL_BACK_LEFT;
    AttachColor(&winsys, GL_BACK_LEFT);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " winsys " << c.windowSystem);
        if (c.windowSystem) {
            BindWindowSystem(&winsys);
        } else {
            BindUser(&framebuffer_);
        }
        Scissor(c.x, c.y, c.width, c.height);
        MarkBatch();
        gl::glClear(GL_COLOR_BUFFER_BIT);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        const std::vector<Rect> clears = ColorClears();
        ASSERT_EQ(clears.size(), c.cleared ? 1u : 0u);
        if (c.cleared) {
            EXPECT_EQ(clears[0].x, c.expected.x);
            EXPECT_EQ(clears[0].y, c.expected.y);
            EXPECT_EQ(clears[0].width, c.expected.width);
            EXPECT_EQ(clears[0].height, c.expected.height);
        }
    }
    BindUser(&framebuffer_);
    Detach(&winsys);
}

TEST_F(ClearTest, WholeFramebufferWithoutScissorCarriesMaskValuesAndSlots) {
    AttachDepthStencil(&framebuffer_);
    context_->glState.blend.clearColor[0] = 0.25f;
    context_->glState.stencil.clearStencil = 0x1FF;  // masked to the 8 stencil bits
    context_->glState.depth.clearDepth = 0.5;
    context_->glState.stencil.faces[kStencilFront].writeMask = 0xFF;
    gl::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<Rect> color = ColorClears();
    ASSERT_EQ(color.size(), 1u);
    EXPECT_EQ(color[0].width, 100u);
    EXPECT_EQ(color[0].height, 50u);
    // Four depth and stencil operations of 48 vertex bytes each follow the
    // colour clear's vertices.
    float red = 0;
    const uint32_t redBits = LastClearColor(4 * 48)[0];
    std::memcpy(&red, &redBits, 4);
    EXPECT_EQ(red, 0.25f);
    // Separate depth and stencil buffers: depth first, then stencil. The
    // 100 x 50 depth renderbuffer has hierarchical depth: its 8 x 4 aligned
    // interior (96 x 48) is one hierarchical-depth clear, the right and top
    // margins two plain writes; the stencil buffer has none: one write.
    const auto depthStencil = DepthStencilClears();
    ASSERT_EQ(depthStencil.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(depthStencil[i].depth) << i;
        EXPECT_FALSE(depthStencil[i].stencil) << i;
    }
    EXPECT_FALSE(depthStencil[3].depth);
    EXPECT_TRUE(depthStencil[3].stencil);
    EXPECT_EQ(depthStencil[3].stencilReference, 0xFFu);
    EXPECT_EQ(LastClearDepth(), 0.5f);
}

TEST_F(ClearTest, BuffersThatCannotBeClearedAreDropped) {
    AttachDepthStencil(&framebuffer_);
    context_->glState.depth.writeMask = 0;
    context_->glState.stencil.faces[kStencilFront].writeMask = 0xFF00;  // no bit within the 8 stencil bits
    gl::glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    EXPECT_TRUE(DepthStencilClears().empty());
    context_->glState.colorMask.anyChannelWritten = 0;
    gl::glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(ColorClears().empty());
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ClearTest, NothingIsClearedInSelectModeOrWithRasterizerDiscard) {
    context_->glState.renderMode = GL_SELECT;
    gl::glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(ColorClears().empty());

    context_->glState.renderMode = GL_RENDER;
    context_->glState.enables.word |= kEnableRasterizerDiscard;
    gl::glClear(0x80000000u);  // even an invalid mask records nothing
    gl::glClearBufferiv(GL_STENCIL, 1, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(ClearTest, ArgumentErrors) {
    const GLint ints[4] = {1, 2, 3, 4};
    const GLfloat floats[4] = {0, 0, 0, 0};
    struct Case {
        const char* what;
        void (*call)(const GLint*, const GLfloat*);
        GLenum error;
    } cases[] = {
        {"accumulation in a core context",
         [](const GLint*, const GLfloat*) {
             GetCurrentContext()->request.deprecatedRemoved = 1;
             gl::glClear(GL_ACCUM_BUFFER_BIT);
         },
         GL_INVALID_VALUE},
        {"accumulation in an ES context",
         [](const GLint*, const GLfloat*) {
             GetCurrentContext()->request.es = 1;
             gl::glClear(GL_ACCUM_BUFFER_BIT);
         },
         GL_INVALID_VALUE},
        {"unknown bit", [](const GLint*, const GLfloat*) { gl::glClear(0x8000); },
         GL_INVALID_VALUE},
        {"stencil drawbuffer 1",
         [](const GLint* v, const GLfloat*) { gl::glClearBufferiv(GL_STENCIL, 1, v); },
         GL_INVALID_VALUE},
        {"drawbuffer 8",
         [](const GLint* v, const GLfloat*) { gl::glClearBufferiv(GL_COLOR, 8, v); },
         GL_INVALID_VALUE},
        {"iv depth", [](const GLint* v, const GLfloat*) { gl::glClearBufferiv(GL_DEPTH, 0, v); },
         GL_INVALID_ENUM},
        {"uiv stencil",
         [](const GLint* v, const GLfloat*) {
             gl::glClearBufferuiv(GL_STENCIL, 0, reinterpret_cast<const GLuint*>(v));
         },
         GL_INVALID_ENUM},
        {"fv depth drawbuffer 1",
         [](const GLint*, const GLfloat* f) { gl::glClearBufferfv(GL_DEPTH, 1, f); },
         GL_INVALID_VALUE},
        {"fi wrong buffer before drawbuffer 1",
         [](const GLint*, const GLfloat*) { gl::glClearBufferfi(GL_COLOR, 1, 1.0f, 0); },
         GL_INVALID_ENUM},
        {"fi drawbuffer 1",
         [](const GLint*, const GLfloat*) { gl::glClearBufferfi(GL_DEPTH_STENCIL, 1, 1.0f, 0); },
         GL_INVALID_VALUE},
        {"iv depth before drawbuffer 1",
         [](const GLint* v, const GLfloat*) { gl::glClearBufferiv(GL_DEPTH, 1, v); },
         GL_INVALID_ENUM},
        {"fv stencil before drawbuffer 8",
         [](const GLint*, const GLfloat* f) { gl::glClearBufferfv(GL_STENCIL, 8, f); },
         GL_INVALID_ENUM},
        {"uiv depth-stencil before drawbuffer -1",
         [](const GLint* v, const GLfloat*) {
             gl::glClearBufferuiv(GL_DEPTH_STENCIL, -1, reinterpret_cast<const GLuint*>(v));
         },
         GL_INVALID_ENUM},
        {"uiv drawbuffer -1",
         [](const GLint* v, const GLfloat*) {
             gl::glClearBufferuiv(GL_COLOR, -1, reinterpret_cast<const GLuint*>(v));
         },
         GL_INVALID_VALUE},
        {"fi wrong buffer",
         [](const GLint*, const GLfloat*) { gl::glClearBufferfi(GL_COLOR, 0, 1.0f, 0); },
         GL_INVALID_ENUM},
        {"inside glBegin/glEnd",
         [](const GLint*, const GLfloat*) {
             GetCurrentContext()->stateWord |= kStateBeginEnd;
             gl::glClear(GL_COLOR_BUFFER_BIT);
         },
         GL_INVALID_OPERATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ContextRequest request = context_->request;
        c.call(ints, floats);
        context_->stateWord &= ~kStateBeginEnd;  // glGetError is refused inside glBegin/glEnd
        EXPECT_EQ(Error(), c.error);
        context_->request = request;
    }
    EXPECT_TRUE(ColorClears().empty());
}

TEST_F(ClearTest, IncompleteFramebufferRefusesTheClear) {
    framebuffer_.complete = 0;
    gl::glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_FRAMEBUFFER_OPERATION));
    Framebuffer winsys{};
    MakeFramebuffer(&winsys, 0, 10, 10);
    winsys.complete = 0;
    BindWindowSystem(&winsys);
    gl::glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_TRUE(ColorClears().empty());
}

TEST_F(ClearTest, ClearBufferValuesReachTheHardwareClear) {
    framebuffer_.drawBuffersFromList = 1;
    framebuffer_.drawBufferCount = 2;
    framebuffer_.drawBuffers[1] = GL_COLOR_ATTACHMENT3;
    AttachColor(&framebuffer_, GL_COLOR_ATTACHMENT3);
    const GLuint color[4] = {7, 8, 9, 10};
    gl::glClearBufferuiv(GL_COLOR, 1, color);
    clearedColor_ = ColorClears();
    clearedValues_ = LastClearColor();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // Only the colour clear's own draw buffer (attachment 3) is drawn.
    EXPECT_EQ(clearedColor_.size(), 1u);
    EXPECT_EQ(clearedValues_, (std::vector<uint32_t>{7, 8, 9, 10}));

    AttachDepthStencil(&framebuffer_);
    context_->glState.stencil.faces[kStencilFront].writeMask = 0xFF;
    MarkBatch();
    const GLfloat depth[4] = {0.75f, 0, 0, 0};
    gl::glClearBufferfv(GL_DEPTH, 0, depth);
    // The hierarchical-depth clear of the aligned interior and the writes
    // of the two margins.
    auto ds = DepthStencilClears();
    ASSERT_EQ(ds.size(), 3u);
    for (const DepthStencilClear& op : ds) {
        EXPECT_TRUE(op.depth);
        EXPECT_FALSE(op.stencil);
    }
    EXPECT_EQ(LastClearDepth(), 0.75f);

    MarkBatch();
    const GLint stencil[4] = {0x1234, 0, 0, 0};
    gl::glClearBufferiv(GL_STENCIL, 0, stencil);
    ds = DepthStencilClears();
    ASSERT_EQ(ds.size(), 1u);
    EXPECT_FALSE(ds[0].depth);
    EXPECT_TRUE(ds[0].stencil);
    EXPECT_EQ(ds[0].stencilReference, 0x34u);  // the reference byte of the unmasked value

    MarkBatch();
    gl::glClearBufferfi(GL_DEPTH_STENCIL, 0, 0.25f, 5);
    // A whole-buffer clear to a new depth is accepted by the renderbuffer's
    // hierarchical-depth record: three depth operations, then the stencil.
    ds = DepthStencilClears();
    ASSERT_EQ(ds.size(), 4u);
    EXPECT_TRUE(ds[0].depth);
    EXPECT_TRUE(ds[3].stencil);
    EXPECT_EQ(ds[3].stencilReference, 5u);
    EXPECT_EQ(LastClearDepth(), 0.25f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ClearTest, AccumulationClearFillsTheSystemMemoryBuffer) {
    ASSERT_EQ(MakeWindowSystemBuffer(&framebuffer_, kAccumulationSlot, 64,
                                     FindSurfaceFormatDescriptor(GL_RGBA16)),
              1);
    FramebufferAttachment* accumulation = framebuffer_.attachments[kAccumulationSlot];
    FramebufferAttachment::UseCpuMemoryOperations(accumulation);
    accumulation->width = 100;
    accumulation->height = 50;
    framebuffer_.format.hasAccum = 1;
    // The first map allocates the storage; start from zeros.
    ASSERT_EQ(accumulation->surface->Map(nullptr, &framebuffer_), 0);
    std::memset(reinterpret_cast<void*>(accumulation->mappedLayerAddress), 0,
                static_cast<size_t>(accumulation->pitch) * 50);
    accumulation->surface->Unmap(context_, nullptr, &framebuffer_, 0);
    const float values[4] = {2.0f, -0.5f, 0.5f, -2.0f};
    std::memcpy(context_->glState.depth.clearAccum, values, sizeof(values));
    Scissor(10, 20, 3, 2);
    gl::glClear(GL_ACCUM_BUFFER_BIT);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    ASSERT_EQ(accumulation->surface->Map(nullptr, &framebuffer_), 0);
    EXPECT_EQ(accumulation->pitch, 832);  // 100 pixels of 8 bytes, 64-byte rows, on every map
    const auto* base = reinterpret_cast<const uint8_t*>(accumulation->mappedLayerAddress);
    const auto pixel = [&](int x, int y) {
        int16_t out[4];
        std::memcpy(out, base + y * accumulation->pitch + x * 8, sizeof(out));
        return std::vector<int16_t>(out, out + 4);
    };
    EXPECT_EQ(pixel(10, 20), (std::vector<int16_t>{32767, -16384, 16384, -32767}));
    EXPECT_EQ(pixel(12, 21), (std::vector<int16_t>{32767, -16384, 16384, -32767}));
    EXPECT_EQ(pixel(13, 21)[0], 0);  // outside the scissor box
    EXPECT_EQ(pixel(10, 22)[0], 0);
    accumulation->surface->Unmap(context_, nullptr, &framebuffer_, 0);
    framebuffer_.attachments[kAccumulationSlot] = nullptr;
    DestroyRenderbuffer(context_, accumulation->renderbuffer);
}

TEST(AccumulationClearValueTest, ConvertsToSigned16BitsWithTiesToEven) {
    const struct {
        float in;
        int16_t out;
    } cases[] = {{2.0f, 32767},   {1.0f, 32767},   {NAN, 32767},  {-2.0f, -32767},
                 {-1.0f, -32767}, {-0.5f, -16384}, {0.5f, 16384}, {0.0f, 0}};
    for (const auto& c : cases) EXPECT_EQ(AccumulationClearValue(c.in), c.out) << c.in;
}

}  // namespace
