// The storage of renderbuffer and window-system surfaces: the resource that
// owns it (made through the drawable's link, or opened by a shared name),
// its release, views of it, the link a framebuffer object shares with the
// drawable it is made on, and the render image's surface-state block.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dri/drawable.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/render_surface.h"
#include "gl/core/renderbuffer.h"
#include "gl/core/renderbuffer_entry_points.h"
#include "gl/meta/attachment_storage.h"
#include "gl/meta/context_resource_access.h"
#include "gl/meta/drawable_buffers.h"
#include "gl/meta/surfaces/drawable_gpu_resource.h"
#include "hw/render_target_states.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "os/os_device.h"
#include "tests/hw/hw_fixture.h"
#include "tests/support/stored_attachment.h"

namespace {

class WindowSurfaceTest : public HwTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
        Framebuffer::Init(&framebuffer_);
        framebuffer_.allocationStatus = &status_;
        winsys_.framebuffer = &framebuffer_;
        winsys_.screenHelper = screen_->helper;
        device_ = context_->device.device;
    }
    void TearDown() override {
        for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
            DetachStoredBuffer(context_, &framebuffer_, slot);
        }
        framebuffer_.allocationStatus = nullptr;
        HwTest::TearDown();
    }
    // A colour buffer of the drawable's framebuffer, 16 x 8, not allocated.
    FramebufferAttachment* Color(int slot = 7) {
        EXPECT_EQ(
            MakeWindowSystemBuffer(&framebuffer_, slot, 32, FindSurfaceFormatDescriptor(GL_RGBA8)),
            1);
        FramebufferAttachment* attachment = framebuffer_.attachments[slot];
        attachment->width = 16;
        attachment->height = 8;
        return attachment;
    }
    // A buffer of the device exported under a global name.
    OsBuffer* Exported(uint32_t* name) {
        OsBuffer* buffer = OsDevice::CreateDrawableBuffer(device_, nullptr, 8, 16, 8, 0, 1, 32, 1);
        EXPECT_NE(buffer, nullptr);
        if (buffer != nullptr) {
            EXPECT_TRUE(OsDevice::GetBufferGlobalName(device_, buffer, name));
        }
        return buffer;
    }
    int64_t Allocated() const { return device_->resourceCount.load(); }
    int64_t Imported() const { return device_->importedCount.load(); }

    Framebuffer framebuffer_{};
    FramebufferAllocationStatus status_{};
    WinsysFramebuffer winsys_{};
    OsDevice* device_ = nullptr;
};

// The driver's own storage is owned by a resource that holds the
// framebuffer's link, and goes with the attachment's resources; a second
// allocation replaces the first without keeping it.
TEST_F(WindowSurfaceTest, OwnStorageIsFreedThroughItsResource) {
    DrawableBufferLink link{};
    status_.drawableRecord = &link;
    FramebufferAttachment* color = Color();
    const int64_t before = Allocated();
    ASSERT_TRUE(AllocateWindowSurface(&winsys_, &framebuffer_, kAllocateColor, 16, 8, 1, color));
    RenderImageRecord* image = color->surface->GetImage();
    ASSERT_NE(image->resource, nullptr);
    auto* resource = static_cast<DrawableGpuResource*>(image->resource);
    EXPECT_EQ(resource->link, &link);
    EXPECT_EQ(resource->buffer, color->surface->GetOsBuffer());
    EXPECT_EQ(resource->pitch, color->surface->GetOsBuffer()->pitch);
    EXPECT_EQ(resource->width, 16u);
    EXPECT_EQ(resource->height, 8u);
    EXPECT_EQ(resource->bitsPerElement, 32u);
    EXPECT_GE(resource->size, 16u * 8u * 4u);
    EXPECT_EQ(color->isLinear, resource->tiled ? 0 : 1);
    EXPECT_EQ(Allocated(), before + 1);

    ASSERT_TRUE(AllocateWindowSurface(&winsys_, &framebuffer_, kAllocateColor, 16, 8, 1, color));
    EXPECT_EQ(Allocated(), before + 1) << "the first storage was freed";
    FramebufferAttachment::ReleaseResources(context_, color);
    EXPECT_EQ(image->resource, nullptr);
    EXPECT_EQ(color->surface->GetOsBuffer(), nullptr);
    EXPECT_EQ(Allocated(), before);
}

// An attachment with a shared name opens that buffer instead of allocating:
// no link, no auxiliary surfaces, and releasing it drops only this
// driver's reference. A name that cannot be opened fails and keeps the
// storage the surface had.
TEST_F(WindowSurfaceTest, ASharedNameOpensTheBufferWithoutLink) {
    uint32_t name = 0;
    OsBuffer* exported = Exported(&name);
    ASSERT_NE(exported, nullptr);
    DrawableBufferLink link{};
    status_.drawableRecord = &link;
    FramebufferAttachment* color = Color();
    color->sharedName = name;
    const int64_t allocated = Allocated();
    const int64_t imported = Imported();
    ASSERT_TRUE(AllocateWindowSurface(&winsys_, &framebuffer_, kAllocateColor, 16, 8, 1, color));
    OsBuffer* held = color->surface->GetOsBuffer();
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, exported);
    uint32_t heldName = 0;
    ASSERT_TRUE(OsDevice::GetBufferGlobalName(device_, held, &heldName));
    EXPECT_EQ(heldName, name);
    RenderImageRecord* image = color->surface->GetImage();
    ASSERT_NE(image->resource, nullptr);
    EXPECT_EQ(static_cast<DrawableGpuResource*>(image->resource)->link, nullptr);
    EXPECT_EQ(image->auxRecord, nullptr);
    EXPECT_EQ(Allocated(), allocated);
    EXPECT_EQ(Imported(), imported + 1);

    color->sharedName = 0x7FFFFFF0u;
    EXPECT_FALSE(AllocateWindowSurface(&winsys_, &framebuffer_, kAllocateColor, 16, 8, 1, color));
    EXPECT_EQ(color->surface->GetOsBuffer(), held);
    EXPECT_EQ(Imported(), imported + 1);

    FramebufferAttachment::ReleaseResources(context_, color);
    EXPECT_EQ(Imported(), imported);
    // The exported buffer is still whole: it maps and frees as before.
    void* cpu = nullptr;
    uint32_t pitch = 0;
    EXPECT_EQ(OsDevice::MapBuffer(device_, exported, 0, &cpu, &pitch, nullptr), 0);
    EXPECT_NE(cpu, nullptr);
    EXPECT_EQ(OsDevice::UnmapBuffer(device_, exported), 0);
    OsDevice::ReleaseBuffer(device_, exported);
}

// The storage an EGL image gives a renderbuffer is the image's buffer,
// opened by its name as the surface allocates; storage defined again
// afterwards is the renderbuffer's own, and an unknown name is out of
// memory.
TEST_F(WindowSurfaceTest, ImageStorageOpensTheNameAndLaterStorageIsOwn) {
    uint32_t name = 0;
    OsBuffer* exported = Exported(&name);
    ASSERT_NE(exported, nullptr);
    GLuint renderbuffer = 0;
    gl::glGenRenderbuffers(1, &renderbuffer);
    gl::glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    const int64_t imported = Imported();
    RenderbufferStorageFromImage(context_, GL_RENDERBUFFER, 1, GL_RGBA8, 16, 8, false, 1, 0, name);
    ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    FramebufferAttachment* attachment =
        static_cast<Renderbuffer*>(context_->boundRenderbuffer)->attachment;
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->sharedName, name);
    OsBuffer* held = attachment->surface->GetOsBuffer();
    ASSERT_NE(held, nullptr);
    uint32_t heldName = 0;
    ASSERT_TRUE(OsDevice::GetBufferGlobalName(device_, held, &heldName));
    EXPECT_EQ(heldName, name);
    EXPECT_EQ(Imported(), imported + 1);

    gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 8);
    ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    attachment = static_cast<Renderbuffer*>(context_->boundRenderbuffer)->attachment;
    EXPECT_EQ(attachment->sharedName, 0u);
    EXPECT_EQ(Imported(), imported) << "the image's buffer was let go";
    held = attachment->surface->GetOsBuffer();
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(OsDevice::GetBufferGlobalName(device_, held, &heldName));
    EXPECT_NE(heldName, name);

    RenderbufferStorageFromImage(context_, GL_RENDERBUFFER, 1, GL_RGBA8, 16, 8, false, 1, 0,
                                 0x7FFFFFF0u);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    gl::glDeleteRenderbuffers(1, &renderbuffer);
    EXPECT_EQ(Imported(), imported);
    OsDevice::ReleaseBuffer(device_, exported);
}

// Release empties the resource either way; release-and-forget clears the
// holder and keeps the object; a view shares the source's buffer at an
// offset past the source's own and takes its current mapping.
TEST_F(WindowSurfaceTest, ReleasesAndViews) {
    DrawableBufferLink link{};
    ContextResourceAccess access(context_);
    for (const DrawableBufferLink* owner : {static_cast<const DrawableBufferLink*>(&link),
                                            static_cast<const DrawableBufferLink*>(nullptr)}) {
        SCOPED_TRACE(owner != nullptr ? "linked" : "shared");
        const int64_t before = Allocated();
        auto* resource = new DrawableGpuResource(owner);
        ASSERT_NE(resource, nullptr);
        resource->buffer = OsDevice::CreateDrawableBuffer(device_, nullptr, 8, 16, 8, 0, 1, 32, 1);
        ASSERT_NE(resource->buffer, nullptr);
        EXPECT_FALSE(resource->IsEmpty());
        DrawableGpuResource* holder = resource;
        DrawableGpuResource::ReleaseAndForget(resource, &access, &holder);
        EXPECT_EQ(holder, nullptr);
        EXPECT_TRUE(resource->IsEmpty());
        EXPECT_EQ(Allocated(), before);
        DrawableGpuResource::ReleaseAndForget(resource, nullptr, nullptr);  // empty: no effect
        delete resource;
    }

    DrawableGpuResource source(&link);
    source.buffer = OsDevice::CreateDrawableBuffer(device_, nullptr, 8, 64, 4, 0, 1, 32, 1);
    ASSERT_NE(source.buffer, nullptr);
    source.tiled = 1;
    source.size = 1024;
    source.pitch = 256;
    source.bitsPerElement = 32;
    source.byteOffset = 512;
    DrawableGpuResource view(nullptr);
    EXPECT_EQ(GpuResource::MakeView(&view, &source, 128), 1);
    EXPECT_EQ(view.buffer, source.buffer);
    EXPECT_EQ(view.byteOffset, 640u);
    EXPECT_EQ(view.tiled, 1);
    EXPECT_EQ(view.size, 1024u);
    EXPECT_EQ(view.pitch, 256u);
    EXPECT_EQ(view.bitsPerElement, 32u);
    EXPECT_EQ(view.cpuPointer, nullptr) << "the source is not mapped";
    void* cpu = source.Map(&access, kMapWrite);
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(GpuResource::MakeView(&view, &source, 0), 1);
    EXPECT_EQ(view.cpuPointer, cpu);
    EXPECT_EQ(view.byteOffset, 512u);
    EXPECT_TRUE(source.Unmap());
    view.buffer = nullptr;  // borrowed: the source frees it
    source.Release(&access);
}

// A framebuffer object made while a drawable is bound allocates through the
// drawable's link.
TEST_F(WindowSurfaceTest, AFramebufferObjectSharesTheDrawablesLink) {
    DrawableBufferLink link{};
    status_.drawableRecord = &link;
    WinsysFramebuffer* const bound = context_->drawHolder;
    context_->drawHolder = &winsys_;
    Framebuffer* object = CreateFramebuffer(context_, 5, nullptr);
    context_->drawHolder = bound;
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->allocationStatus, nullptr);
    EXPECT_EQ(object->allocationStatus->drawableRecord, &link);
    EXPECT_EQ(DrawableLinkOf(object), &link);
    FramebufferAllocationStatus other{};
    EXPECT_EQ(ShareDrawableBufferLink(&status_, &other), 1);
    EXPECT_EQ(other.drawableRecord, &link);
    DestroyFramebuffer(context_, object);
}

// The surface-state block keeps its hardware layout, and a new render image
// carries the default depth clear-parameters command.
TEST_F(WindowSurfaceTest, ANewImageHoldsTheDefaultClearParameters) {
    FramebufferAttachment* color = Color();
    const RenderImageRecord* image = color->surface->GetImage();
    ASSERT_NE(image, nullptr);
    const auto* block = reinterpret_cast<const uint8_t*>(image->depthBufferCommand);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(image->renderTargetStates[0]), block + 32);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(image->renderTargetStates[2]), block + 96);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(image->clearParameters), block + 128);
    EXPECT_EQ(image->clearParameters[0], 0x78040001u);
    EXPECT_EQ(image->clearParameters[1], 0u);
    EXPECT_EQ(image->clearParameters[2], 0u);
}

// A depth surface's commands start from the depth-buffer and depth
// clear-value templates: dword 1 holds pitch - 1, format 3 (24-bit depth)
// and surface type 2D in place of the null-surface default, dword 3 the
// size, and dword 4 the template's cache control, 0 once a hardware
// context exists.
TEST_F(WindowSurfaceTest, DepthCommandsAreTemplateCopies) {
    FramebufferAttachment* depth = Color();
    ASSERT_TRUE(AllocateWindowSurface(&winsys_, &framebuffer_, kAllocateColor, 16, 8, 1, depth));
    depth->surface->isDepth = 1;
    RenderImageRecord* image = depth->surface->GetImage();
    ASSERT_NE(image, nullptr);
    std::memset(image->depthBufferCommand, 0xAB, sizeof(image->depthBufferCommand));
    std::memset(image->clearParameters, 0xAB, sizeof(image->clearParameters));
    BuildHwSurfaceDescriptions(depth);
    const uint32_t pitch = depth->surface->GetOsBuffer()->pitch;
    const uint32_t expected[7] = {0x78050005, (pitch - 1) | 3u << 18 | 1u << 29, 0,
                                  15u << 4 | 7u << 18, 0, 0, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(image->depthBufferCommand[i], expected[i]) << i;
    EXPECT_EQ(image->clearParameters[0], 0x78040001u);
    EXPECT_EQ(image->clearParameters[1], 0u);
    EXPECT_EQ(image->clearParameters[2], 0u);
    depth->surface->isDepth = 0;
}

}  // namespace
