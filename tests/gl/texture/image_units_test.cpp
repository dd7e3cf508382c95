// Image units, memory barriers, EGL images and the map-texture entry points
// on a context of a simulated GPU: the references a unit holds, the flushes
// a barrier writes into the batch, and an EGL image as a texture's level 0.
#include "gl/texture/image_units.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "dri/driver_global_state.h"
#include "dri/image.h"
#include "gl/core/context_sub_records.h"
#include "gl/core/object_namespace.h"
#include "gl/core/render_surface.h"
#include "gl/core/renderbuffer.h"
#include "gl/core/renderbuffer_entry_points.h"
#include "gl/state/image_format_index.h"
#include "gl/texture/memory_barrier.h"
#include "gl/texture/named_buffer_texture.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_name_entry_points.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage_entry_points.h"
#include "hw/batch_buffer.h"
#include "hw/hw_emit.h"
#include "hw/surface_slots.h"
#include "os/os_buffer.h"
#include "os/os_device.h"
#include "tests/gl/core/framebuffer_fixture.h"
#include "tests/support/batch_decoder.h"

namespace {

class ImageUnitsTest : public FramebufferContextTest {
  protected:
    TextureObject* Texture2D(GLuint* name) {
        gl::glGenTextures(1, name);
        gl::glBindTexture(GL_TEXTURE_2D, *name);
        const std::vector<uint32_t> texels(16 * 16, 0x80402010u);
        gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         texels.data());
        gl::glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         texels.data());
        return static_cast<TextureObject*>(ObjectNamespace::Lookup(context_->textures, *name));
    }
    // The commands one call writes into the open batch.
    template <typename F>
    DecodedBatch Written(F call) {
        BatchBuffer* batch = Batch(context_);
        const uint32_t before = BatchBuffer::WriteOffset(batch);
        call();
        const uint32_t after = BatchBuffer::WriteOffset(batch);
        if (after < before) return DecodedBatch{};
        return DecodeBatch(BatchBuffer::Address(batch, before), after - before);
    }
};

// A unit keeps one reference while it names the texture: another level of
// the same name only changes the level; name 0 releases the texture and its
// unit bit. Refused bindings leave the unit as it was.
TEST_F(ImageUnitsTest, UnitsHoldOneReferenceAndRefuseBadArguments) {
    GLuint name = 0;
    TextureObject* texture = Texture2D(&name);
    ASSERT_NE(texture, nullptr);
    const int32_t references = texture->references;
    ImageUnit& unit = context_->imageUnits[3];
    gl::glBindImageTexture(3, name, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
    ASSERT_EQ(gl::glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(texture->references, references + 1);
    EXPECT_EQ(texture->imageUnitMask, 1u << 3);
    unit.dirty = 0;
    gl::glBindImageTexture(3, name, 1, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA8);
    ASSERT_EQ(gl::glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(texture->references, references + 1);
    EXPECT_EQ(unit.level, 1);
    EXPECT_EQ(unit.access, GLenum(GL_READ_ONLY));
    EXPECT_EQ(unit.dirty, 1);

    const struct {
        const char* what;
        GLuint unit, texture;
        GLint level, layer;
        GLenum access, format;
    } refused[] = {
        {"not an image format", 3, name, 0, 0, GL_READ_WRITE, GL_RGBA},
        {"unit 8", 8, name, 0, 0, GL_READ_WRITE, GL_RGBA8},
        {"bad access", 3, name, 0, 0, GL_RGBA8, GL_RGBA8},
        {"negative level", 3, name, -1, 0, GL_READ_WRITE, GL_RGBA8},
        {"level past the levels", 3, name, context_->limits.maxTextureLevels, 0, GL_READ_WRITE,
         GL_RGBA8},
        {"negative layer", 3, name, 0, -1, GL_READ_WRITE, GL_RGBA8},
        {"no such texture", 3, name + 100, 0, 0, GL_READ_WRITE, GL_RGBA8},
    };
    for (const auto& r : refused) {
        gl::glBindImageTexture(r.unit, r.texture, r.level, GL_FALSE, r.layer, r.access, r.format);
        EXPECT_EQ(gl::glGetError(), GLenum(GL_INVALID_VALUE)) << r.what;
        EXPECT_EQ(unit.level, 1) << r.what;
        EXPECT_EQ(unit.texture, texture) << r.what;
        EXPECT_EQ(texture->references, references + 1) << r.what;
    }
    gl::glBindImageTexture(3, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
    EXPECT_EQ(gl::glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(unit.texture, nullptr);
    EXPECT_EQ(texture->imageUnitMask, 0u);
    EXPECT_EQ(texture->references, references);
}

// glDeleteTextures lets the image units that hold the texture go of it;
// their level, layer, access and format stay as bound.
TEST_F(ImageUnitsTest, DeletingATextureClearsOnlyTheUnitsTexture) {
    GLuint name = 0;
    TextureObject* texture = Texture2D(&name);
    ASSERT_NE(texture, nullptr);
    gl::glBindImageTexture(5, name, 1, GL_TRUE, 0, GL_WRITE_ONLY, GL_R32UI);
    ASSERT_EQ(gl::glGetError(), GLenum(GL_NO_ERROR));
    gl::glBindImageTexture(6, name, 0, GL_FALSE, 3, GL_READ_WRITE, GL_RGBA8);
    ASSERT_EQ(gl::glGetError(), GLenum(GL_NO_ERROR));
    gl::glDeleteTextures(1, &name);
    ASSERT_EQ(gl::glGetError(), GLenum(GL_NO_ERROR));
    const struct {
        uint32_t unit;
        int32_t level;
        uint8_t layered;
        int32_t layer;
        GLenum access, format;
    } kept[] = {{5, 1, 1, 0, GL_WRITE_ONLY, GL_R32UI}, {6, 0, 0, 3, GL_READ_WRITE, GL_RGBA8}};
    for (const auto& k : kept) {
        SCOPED_TRACE(k.unit);
        const ImageUnit& unit = context_->imageUnits[k.unit];
        EXPECT_EQ(unit.texture, nullptr);
        EXPECT_EQ(unit.textureName, 0u);
        EXPECT_EQ(unit.level, k.level);
        EXPECT_EQ(unit.layered, k.layered);
        EXPECT_EQ(unit.layer, k.layer);
        EXPECT_EQ(unit.access, k.access);
        EXPECT_EQ(unit.format, k.format);
    }
}

// A unit's surface state is built again only when the unit changed, the
// program's untyped layout changed or the texture's sampler stamp moved
// on; each build takes a new identifier. The view needs no conversion only
// when the program takes the unit's class (or any) and the image format's
// texels have the storage's size (RGBA8: 4 bytes).
TEST_F(ImageUnitsTest, SurfaceStatesAreRebuiltOnlyAfterAChange) {
    GLuint name = 0;
    TextureObject* texture = Texture2D(&name);
    ASSERT_NE(texture, nullptr);
    ImageUnit& unit = context_->imageUnits[2];
    HwImageBinding* binding = ContextImageUnitBinding(context_, 2);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(unit.layoutValue, 510);
    EXPECT_EQ(unit.textureStampSeen, -1);
    gl::glBindImageTexture(2, name, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
    ASSERT_EQ(gl::glGetError(), GLenum(GL_NO_ERROR));
    SetImageUnitProgramValues(&unit, 0, 510, 0);
    const int32_t first = GetImageUnitSurfaceState(context_, &unit);
    EXPECT_EQ(unit.dirty, 0);
    EXPECT_EQ(GetImageUnitSurfaceState(context_, &unit), first);
    // The expected class alone, or the same layout again, changes nothing.
    SetImageUnitProgramValues(&unit, 0, 510, 0);
    SetImageUnitProgramValues(&unit, 7, 510, 0);
    EXPECT_EQ(unit.expectedFormatClass, 7);
    EXPECT_EQ(GetImageUnitSurfaceState(context_, &unit), first);
    // A new untyped layout, a new layout flag, a newer texture stamp.
    SetImageUnitProgramValues(&unit, 0, 0x0D2, 0);
    const int32_t second = GetImageUnitSurfaceState(context_, &unit);
    EXPECT_GT(second, first);
    EXPECT_EQ(binding->rawFormat, 0x0D2u);
    EXPECT_EQ(binding->stamp, static_cast<uint32_t>(second));
    SetImageUnitProgramValues(&unit, 0, 0x0D2, 1);
    const int32_t third = GetImageUnitSurfaceState(context_, &unit);
    EXPECT_GT(third, second);
    texture->hwSamplerStamp = static_cast<uint32_t>(unit.textureStampSeen + 1);
    const int32_t fourth = GetImageUnitSurfaceState(context_, &unit);
    EXPECT_GT(fourth, third);
    EXPECT_EQ(unit.textureStampSeen, static_cast<int32_t>(texture->hwSamplerStamp));
    EXPECT_EQ(GetImageUnitSurfaceState(context_, &unit), fourth);

    const struct {
        GLenum format;
        GLenum expected;  // the program's format, 0: any
        uint8_t conversion;
    } cases[] = {
        {GL_RGBA8, 0, 0}, {GL_RGBA8, GL_RGBA8, 0}, {GL_RGBA8, GL_R32F, 1}, {GL_R32UI, 0, 0},
        {GL_RG16, 0, 0},  {GL_RGBA16, 0, 1},       {GL_R8, 0, 1},          {GL_RGBA32F, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        gl::glBindImageTexture(2, name, 0, GL_FALSE, 0, GL_READ_WRITE, c.format);
        ASSERT_EQ(gl::glGetError(), GLenum(GL_NO_ERROR));
        SetImageUnitProgramValues(
            &unit, c.expected != 0 ? int32_t(ImageFormatToIndex(c.expected)) : 0, 510, 0);
        GetImageUnitSurfaceState(context_, &unit);
        EXPECT_EQ(unit.needsConversion, c.conversion);
    }
    gl::glBindImageTexture(2, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);

    // A texture without storage builds nothing: the unit is built again at
    // the next request, and kept once its texture has storage.
    GLuint empty = 0;
    gl::glGenTextures(1, &empty);
    gl::glBindTexture(GL_TEXTURE_2D, empty);
    gl::glBindImageTexture(2, empty, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
    ASSERT_EQ(gl::glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(unit.texture->storage, nullptr);
    const int32_t none = GetImageUnitSurfaceState(context_, &unit);
    EXPECT_EQ(unit.dirty, 1);
    EXPECT_GT(GetImageUnitSurfaceState(context_, &unit), none);
    const std::vector<uint32_t> texels(4 * 4, 0u);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    ASSERT_NE(unit.texture->storage, nullptr);
    const int32_t stored = GetImageUnitSurfaceState(context_, &unit);
    EXPECT_EQ(unit.dirty, 0);
    EXPECT_EQ(GetImageUnitSurfaceState(context_, &unit), stored);
    gl::glBindImageTexture(2, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
}

// Surface-state identifiers come from one process-wide counter: units bound
// by two contexts on two threads at once never share one.
TEST_F(ImageUnitsTest, SurfaceStateIdentifiersNeverRepeatAcrossThreads) {
    GLContext* second = nullptr;
    {
        ContextRequest request{};
        InitDefaultContextRequest(&request);
        ASSERT_EQ(CheckRequestedVersion(&request, 4, 0, kProfileCompatibility, false, false), 0);
        DriverLockGuard lock;
        FramebufferFormat format{};
        second = CreateGLContext({nullptr, screen_->helper}, &format, &request);
    }
    ASSERT_NE(second, nullptr);
    constexpr int kBinds = 200;
    GLContext* contexts[2] = {context_, second};
    std::vector<uint32_t> seen[2];
    auto bind = [&](int which) {
        GLContext* context = contexts[which];
        SetCurrentContext(context);
        GLuint name = 0;
        gl::glGenTextures(1, &name);
        gl::glBindTexture(GL_TEXTURE_2D, name);
        const uint32_t texel = 0;
        gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
        for (int i = 0; i < kBinds; ++i) {
            gl::glBindImageTexture(0, (i & 1) != 0 ? name : 0, 0, GL_FALSE, 0, GL_READ_WRITE,
                                   GL_RGBA8);
            seen[which].push_back(ContextImageUnitBinding(context, 0)->stamp);
        }
        gl::glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
    };
    std::thread a(bind, 0), b(bind, 1);
    a.join();
    b.join();
    SetCurrentContext(second);
    DestroyGLContext(second);
    SetCurrentContext(context_);
    std::vector<uint32_t> all(seen[0]);
    all.insert(all.end(), seen[1].begin(), seen[1].end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), size_t{2 * kBinds});
}

// A unit naming a level the texture does not define, or a layer past an
// array's layers (unless the whole level is bound), gets a null surface:
// nothing valid is built and the unit is built again next time.
TEST_F(ImageUnitsTest, LevelsAndLayersOutsideTheTextureGetNoSurface) {
    GLuint flat = 0;
    ASSERT_NE(Texture2D(&flat), nullptr);  // levels 0 and 1
    GLuint array = 0;
    gl::glGenTextures(1, &array);
    gl::glBindTexture(GL_TEXTURE_2D_ARRAY, array);
    const std::vector<uint32_t> texels(4 * 4 * 2, 0x11223344u);
    gl::glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 4, 4, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texels.data());
    ASSERT_EQ(gl::glGetError(), GLenum(GL_NO_ERROR));
    ImageUnit& unit = context_->imageUnits[4];
    HwImageBinding* binding = ContextImageUnitBinding(context_, 4);
    ASSERT_NE(binding, nullptr);
    const struct {
        const char* what;
        GLuint texture;
        GLint level;
        GLboolean layered;
        GLint layer;
        bool surface;
    } cases[] = {
        {"level 1", flat, 1, GL_FALSE, 0, true},
        {"level 2, undefined", flat, 2, GL_FALSE, 0, false},
        {"layer 1 of 2", array, 0, GL_FALSE, 1, true},
        {"layer 2 of 2", array, 0, GL_FALSE, 2, false},
        {"the whole level", array, 0, GL_TRUE, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gl::glBindImageTexture(4, c.texture, c.level, c.layered, c.layer, GL_READ_WRITE, GL_RGBA8);
        ASSERT_EQ(gl::glGetError(), GLenum(GL_NO_ERROR));
        GetImageUnitSurfaceState(context_, &unit);
        EXPECT_EQ(binding->valid, c.surface ? 1 : 0);
        EXPECT_EQ(unit.dirty, c.surface ? 0 : 1);
    }
    gl::glBindImageTexture(4, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
}

// glMemoryBarrier: 0 and the pixel-buffer bit write nothing; any other bit
// a pipeline flush; vertex, uniform and texture-fetch bits add a second
// flush that invalidates exactly those caches.
TEST_F(ImageUnitsTest, BarriersWriteTheFlushesTheirBitsName) {
    for (GLbitfield nothing : {GLbitfield{0}, GLbitfield{GL_PIXEL_BUFFER_BARRIER_BIT}}) {
        EXPECT_TRUE(Written([&] { gl::glMemoryBarrier(nothing); }).commands.empty()) << nothing;
    }
    const DecodedBatch flushOnly =
        Written([] { gl::glMemoryBarrier(GL_ELEMENT_ARRAY_BARRIER_BIT); });
    ASSERT_GT(flushOnly.Count("pipeline-sync"), 0u);
    struct {
        GLbitfield bits;
        bool vertex, constants, textures;
    } const invalidating[] = {
        {GL_TEXTURE_FETCH_BARRIER_BIT, false, false, true},
        {GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT, true, false, false},
        {GL_UNIFORM_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT, false, true, false},
        {GL_ALL_BARRIER_BITS, true, true, true},
    };
    for (const auto& c : invalidating) {
        const DecodedBatch written = Written([&] { gl::glMemoryBarrier(c.bits); });
        const size_t syncs = written.Count("pipeline-sync");
        EXPECT_GT(syncs, flushOnly.Count("pipeline-sync")) << c.bits;
        const BatchCommand* last = written.Find("pipeline-sync", syncs - 1);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->Field(1, 4, 1), c.vertex ? 1u : 0u) << c.bits;
        EXPECT_EQ(last->Field(1, 3, 1), c.constants ? 1u : 0u) << c.bits;
        EXPECT_EQ(last->Field(1, 10, 1), c.textures ? 1u : 0u) << c.bits;
    }
    EXPECT_EQ(gl::glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ImageUnitsTest, MapTextureEntryPointsRefuse) {
    GLint stride = 7;
    GLenum layout = 9;
    EXPECT_EQ(gl::glMapTexture2DQUELT(1, 0, 0, &stride, &layout), nullptr);
    EXPECT_EQ(gl::glGetError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(stride, 7);
    gl::glUnmapTexture2DQUELT(1, 0);
    EXPECT_EQ(gl::glGetError(), GLenum(GL_INVALID_OPERATION));
    gl::glSyncTextureQUELT(1);
    EXPECT_EQ(gl::glGetError(), GLenum(GL_INVALID_OPERATION));
}

DriImage* g_image = nullptr;
void* g_handle = nullptr;
DriImage* LookupKnown(ScreenRecord*, void* handle, void*) {
    return handle == g_handle ? g_image : nullptr;
}

// An EGL image the loader knows becomes level 0 of the bound texture, held
// in the image's buffer; an unknown image, another target or an immutable
// texture are refused.
TEST_F(ImageUnitsTest, EglImageBecomesLevelZero) {
    DriImage* image = createImage(screen_.get(), 16, 8, 0x1003, 0, nullptr);
    ASSERT_NE(image, nullptr);
    int handle = 0;
    g_image = image;
    g_handle = &handle;
    const DriImageLookupExtension lookup = {{kDriImageLookupName, 1}, LookupKnown};
    screen_->imageLookup = &lookup;
    {
        DriverLockGuard lock;
        GetDriverGlobalState().screens.emplace(screen_.get(), screen_);
    }
    GLuint name = 0;
    gl::glGenTextures(1, &name);
    gl::glBindTexture(GL_TEXTURE_2D, name);
    auto* texture = static_cast<TextureObject*>(ObjectNamespace::Lookup(context_->textures, name));
    int unknown = 0;
    gl::glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, &unknown);
    EXPECT_EQ(gl::glGetError(), GLenum(GL_INVALID_OPERATION));
    gl::glEGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER, &unknown);
    EXPECT_EQ(gl::glGetError(), GLenum(GL_INVALID_ENUM));
    gl::glEGLImageTargetTexture2DOES(GL_TEXTURE_3D, &handle);
    EXPECT_EQ(gl::glGetError(), GLenum(GL_INVALID_ENUM));

    gl::glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, &handle);
    ASSERT_EQ(gl::glGetError(), GLenum(GL_NO_ERROR));
    const TextureImage* level0 = GetTextureImage(texture, 0, 0);
    ASSERT_NE(level0, nullptr);
    EXPECT_EQ(level0->width, 16);
    EXPECT_EQ(level0->height, 8);
    EXPECT_EQ(level0->format, image->description.textureFormat);
    EXPECT_EQ(texture->faces[0].consistentLevels & 1u, 1u);
    EXPECT_EQ(texture->eglImageBufferName, image->description.globalName);
    const TextureSurface* storage = GetTextureStorage(texture);
    ASSERT_NE(storage, nullptr);
    EXPECT_NE(storage->buffer, nullptr);
    EXPECT_EQ(level0->currentImage, &level0->gpuImage);

    gl::glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
    gl::glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, &handle);
    EXPECT_EQ(gl::glGetError(), GLenum(GL_INVALID_OPERATION)) << "immutable";

    // A renderbuffer takes the image's size and holds the image's buffer.
    GLuint renderbufferName = 0;
    gl::glGenRenderbuffers(1, &renderbufferName);
    gl::glBindRenderbuffer(GL_RENDERBUFFER, renderbufferName);
    gl::glEGLImageTargetRenderbufferStorageOES(GL_RENDERBUFFER, &handle);
    ASSERT_EQ(gl::glGetError(), GLenum(GL_NO_ERROR));
    auto* renderbuffer = static_cast<Renderbuffer*>(context_->boundRenderbuffer);
    ASSERT_NE(renderbuffer, nullptr);
    ASSERT_NE(renderbuffer->attachment, nullptr);
    EXPECT_EQ(renderbuffer->attachment->width, 16);
    EXPECT_EQ(renderbuffer->attachment->height, 8);
    OsBuffer* held = renderbuffer->attachment->surface->GetOsBuffer();
    ASSERT_NE(held, nullptr);
    uint32_t heldName = 0;
    ASSERT_TRUE(OsDevice::GetBufferGlobalName(held->device, held, &heldName));
    EXPECT_EQ(heldName, image->description.globalName);
    {
        DriverLockGuard lock;
        GetDriverGlobalState().screens.erase(screen_.get());
    }
    screen_->imageLookup = nullptr;
    destroyImage(image);
}

}  // namespace
