// Texture and image surface states: the fields built from a texture's
// storage layout by target kind, depth texture modes, buffer and planar
// textures, the per-unit update (slots compared on texture, surface stamp
// and decode flag; fragment unit masks; observers) and image units.
#include "hw/texture_surface_state.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dri/settings.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/framebuffer_entry_points.h"
#include "gl/core/object_namespace.h"
#include "gl/core/screen_helper.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/texture/sampler_state.h"
#include "gl/texture/state_stamp.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_name_entry_points.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "hw/surface_slots.h"
#include "hw/texture_sampler_state.h"
#include "os/os_buffer.h"
#include "os/os_device.h"
#include "os/surface_layout.h"
#include "tests/hw/hw_fixture.h"
#include "tests/support/texture_image_records.h"
#include "tests/support/written_internal_draws.h"

namespace {

uint32_t Bits(uint32_t word, int low, int count) {
    return (word >> low) & ((1u << count) - 1);
}

struct TextureShape {
    int32_t targetIndex;
    uint32_t width, height;
    uint32_t slices;        // array layers or cube faces of the layout
    uint32_t resourceType;  // 2 two-dimensional, 3 three-dimensional layout
    uint32_t depth;
    int levels;
    GLenum internalFormat;
    int32_t samples;
};


class TextureSurfaceTest : public HwTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
        InitSamplerState(&sampler_, false);
        sampler_.minFilter = kFilterNearest;
        sampler_.magFilter = kFilterNearest;
        sampler_.stamp = NextStateStamp();
    }
    void TearDown() override {
        for (TextureObject* t : textures_) {
            if (TextureSurface* storage = GetTextureStorage(t)) {
                if (storage->buffer != nullptr)
                    OsDevice::ReleaseBuffer(storage->buffer->device, storage->buffer);
                delete storage;
                t->storage = nullptr;
            }
            DeleteTextureObject(context_, t);
        }
        HwTest::TearDown();
    }

    TextureObject* Make(const TextureShape& shape, bool withStorage = true) {
        TextureObject* t = CreateTextureObject(1, GL_TEXTURE_2D);
        EXPECT_NE(t, nullptr);
        textures_.push_back(t);
        t->targetIndex = shape.targetIndex;
        for (int l = 0; l < shape.levels; ++l) {
            EXPECT_TRUE(DefineTextureImage(t, 0, l, std::max<int32_t>(shape.width >> l, 1),
                                           std::max<int32_t>(shape.height >> l, 1),
                                           static_cast<int32_t>(shape.slices), shape.internalFormat,
                                           shape.samples));
        }
        if (!withStorage) return t;
        SurfaceLayoutParams params{};
        params.resourceType = shape.resourceType;
        params.format = 8;
        params.flagsA = SurfaceFlag(17);
        params.flagsB = SurfaceFlag(14);
        params.sampleCount = static_cast<uint32_t>(shape.samples);
        params.width = shape.width;
        params.height = shape.height;
        params.depth = shape.depth;
        params.arraySize = shape.slices;
        params.highestMipLevel = static_cast<uint32_t>(shape.levels - 1);
        int status = 0;
        OsBuffer* buffer =
            OsDevice::AllocateBuffer(context_->device.device, &params, "texture", &status);
        EXPECT_NE(buffer, nullptr);
        auto* storage = new TextureSurface{};
        storage->buffer = buffer;
        t->storage = storage;
        return t;
    }
    const SurfaceLayout* Layout(const TextureObject* t) {
        return GetTextureStorage(t)->buffer->layout;
    }
    void Clean() {
        Hw()->dirty = 0;
        Hw()->computeDirty = 0;
        std::fill(std::begin(Hw()->shadow->textureSlotMask),
                  std::end(Hw()->shadow->textureSlotMask), 0u);
    }

    SamplerState sampler_{};
    std::vector<TextureObject*> textures_;
};

constexpr TextureShape k2D = {1, 64, 32, 1, 2, 1, 2, GL_RGBA8, 1};

TEST_F(TextureSurfaceTest, TwoDimensionalFieldsComeFromTheLayout) {
    TextureObject* t = Make(k2D);
    EXPECT_EQ(BuildTextureSurfaceStates(context_, t), 1);
    const uint32_t* st = t->hwPrimaryState;
    const SurfaceLayout* layout = Layout(t);
    const SurfaceFormatDescriptor* format = FindSurfaceFormatDescriptor(GL_RGBA8);
    EXPECT_EQ(Bits(st[0], 29, 3), kHwSurface2D);
    EXPECT_EQ(Bits(st[0], 28, 1), 0u);
    EXPECT_EQ(Bits(st[0], 18, 10), static_cast<uint32_t>(format->hwFormat) & 0x3FF);
    EXPECT_EQ(Bits(st[0], 14, 1), SurfaceLayout::GetTilingMode(layout) != 3 ? 1u : 0u);
    EXPECT_EQ(Bits(st[0], 13, 1), SurfaceLayout::GetTilingMode(layout) == 1 ? 1u : 0u);
    EXPECT_EQ(Bits(st[2], 0, 14), 63u);
    EXPECT_EQ(Bits(st[2], 16, 14), 31u);
    EXPECT_EQ(Bits(st[3], 0, 18), SurfaceLayout::GetPitch(layout) - 1);
    EXPECT_EQ(Bits(st[3], 21, 11), 0u);
    EXPECT_EQ(Bits(st[5], 4, 4), 0u);  // minimum LOD: the base level
    EXPECT_EQ(Bits(st[5], 0, 4), 1u);  // two levels
    EXPECT_EQ(Bits(st[0], 0, 6), 0u);
    EXPECT_EQ(t->samplerRebuild, 1);
    EXPECT_EQ(std::memcmp(t->hwAlternateState, st, 32), 0);
    // A new build takes a new stamp; the base level and max level bound the
    // level count.
    const uint32_t stamp = t->hwSurfaceStamp;
    t->baseLevel = 1;
    EXPECT_EQ(BuildTextureSurfaceStates(context_, t), 1);
    EXPECT_NE(t->hwSurfaceStamp, stamp);
    EXPECT_EQ(Bits(st[5], 4, 4), 1u);
    EXPECT_EQ(Bits(st[5], 0, 4), 0u);
    // An sRGB texture's alternate state takes the format's second hardware
    // format (no decoding), the rest as the primary.
    TextureObject* srgb = Make({1, 64, 32, 1, 2, 1, 1, GL_SRGB8_ALPHA8, 1});
    ASSERT_EQ(BuildTextureSurfaceStates(context_, srgb), 1);
    const SurfaceFormatDescriptor* srgbFormat = FindSurfaceFormatDescriptor(GL_SRGB8_ALPHA8);
    ASSERT_NE(srgbFormat->hwFormat, srgbFormat->hwFormatLinear);
    EXPECT_EQ(Bits(srgb->hwPrimaryState[0], 18, 10),
              static_cast<uint32_t>(srgbFormat->hwFormat) & 0x3FF);
    EXPECT_EQ(Bits(srgb->hwAlternateState[0], 18, 10),
              static_cast<uint32_t>(srgbFormat->hwFormatLinear) & 0x3FF);
    EXPECT_EQ(Bits(srgb->hwAlternateState[0], 0, 18), Bits(srgb->hwPrimaryState[0], 0, 18));
    for (int w = 1; w < 8; ++w) EXPECT_EQ(srgb->hwAlternateState[w], srgb->hwPrimaryState[w]);
}

TEST_F(TextureSurfaceTest, TypeDepthAndArrayByTargetKind) {
    struct Case {
        TextureShape shape;
        uint32_t type, depthField, array, faces;
    };
    const Case cases[] = {
        {{7, 16, 16, 8, 2, 1, 1, GL_RGBA8, 1}, kHwSurface2D, 7, 1, 0},         // 2D array
        {{4, 16, 16, 6, 2, 1, 1, GL_RGBA8, 1}, kHwSurfaceCube, 0, 0, 0x3F},    // cube map
        {{11, 16, 16, 12, 2, 1, 1, GL_RGBA8, 1}, kHwSurfaceCube, 1, 1, 0x3F},  // two cubes
        {{3, 16, 16, 1, 3, 4, 1, GL_RGBA8, 1}, kHwSurface3D, 3, 0, 0},
    };
    for (const Case& c : cases) {
        TextureObject* t = Make(c.shape);
        ASSERT_EQ(BuildTextureSurfaceStates(context_, t), 1);
        const uint32_t* st = t->hwPrimaryState;
        EXPECT_EQ(Bits(st[0], 29, 3), c.type) << c.shape.targetIndex;
        EXPECT_EQ(Bits(st[3], 21, 11), c.depthField & 0x7FF) << c.shape.targetIndex;
        EXPECT_EQ(Bits(st[0], 28, 1), c.array) << c.shape.targetIndex;
        EXPECT_EQ(Bits(st[0], 0, 6), c.faces) << c.shape.targetIndex;
    }
    // The 2D-array view of a cube map array: six layers per cube.
    TextureObject* cubes = Make(cases[2].shape);
    cubes->hwSelectedState = cubes->hwArrayViewState;
    ASSERT_EQ(BuildTextureSurfaceStates(context_, cubes), 1);
    EXPECT_EQ(Bits(cubes->hwArrayViewState[0], 29, 3), kHwSurface2D);
    EXPECT_EQ(Bits(cubes->hwArrayViewState[0], 28, 1), 1u);
    EXPECT_EQ(Bits(cubes->hwArrayViewState[3], 21, 11), 11u);
}

TEST_F(TextureSurfaceTest, DepthModesAuxFieldsAndMissingStorage) {
    TextureObject* depth = Make({1, 16, 16, 1, 2, 1, 1, GL_DEPTH_COMPONENT24, 1});
    ColorAuxSurface* aux = ColorAuxSurface::Create();
    ASSERT_NE(aux, nullptr);
    OsBuffer fakeAux{};
    aux->buffer = &fakeAux;
    depth->auxSurface = aux;
    depth->depthTextureMode = GL_LUMINANCE;
    ASSERT_EQ(BuildTextureSurfaceStates(context_, depth), 1);
    EXPECT_EQ(Bits(depth->hwPrimaryState[0], 18, 10), 0xE1u);
    EXPECT_EQ(Bits(depth->hwPrimaryState[6], 0, 1), 0u);  // depth formats keep no aux fields
    depth->depthTextureMode = GL_INTENSITY;
    ASSERT_EQ(BuildTextureSurfaceStates(context_, depth), 1);
    EXPECT_EQ(Bits(depth->hwPrimaryState[0], 18, 10), 0xE0u);
    // A colour texture with an auxiliary surface gets its fields.
    TextureObject* color = Make(k2D);
    color->auxSurface = aux;
    ASSERT_EQ(BuildTextureSurfaceStates(context_, color), 1);
    EXPECT_EQ(Bits(color->hwPrimaryState[6], 0, 1), 1u);
    depth->auxSurface = nullptr;
    color->auxSurface = nullptr;
    aux->buffer = nullptr;
    ColorAuxSurface::Destroy(aux);

    // Without storage: nothing is built and the unit is left alone.
    TextureObject* bare = Make(k2D, false);
    EXPECT_EQ(BuildTextureSurfaceStates(context_, bare), 2);
    EXPECT_EQ(EnsureTextureSurfaceState(context_, bare), 0);
    Clean();
    const HwTextureSlot before = Hw()->shadow->textures[kHwStageFragment][2];
    EXPECT_EQ(UpdateTextureUnitHwState(context_, bare, &sampler_, 2, kHwStageFragment), 0);
    EXPECT_EQ(Hw()->dirty, 0u);
    EXPECT_EQ(Hw()->shadow->textures[kHwStageFragment][2].texture, before.texture);
}

TEST_F(TextureSurfaceTest, BufferTexturesSpanTheirElements) {
    GLuint name = 0;
    gl::glGenBuffers(1, &name);
    gl::glBindBuffer(GL_TEXTURE_BUFFER, name);
    gl::glBufferData(GL_TEXTURE_BUFFER, 4096, nullptr, GL_STATIC_DRAW);
    BufferObject* buffer = context_->bufferState.bindings[kTextureBufferIndex];
    ASSERT_NE(buffer, nullptr);
    TextureObject* t = Make({8, 1, 1, 1, 2, 1, 1, GL_RGBA8, 1}, false);
    AddBufferReference(buffer);  // the binding's reference
    t->textureBuffer = buffer;
    t->bufferElementCount = 1000;
    t->bufferByteOffset = 64;
    ASSERT_EQ(BuildTextureSurfaceStates(context_, t), 1);
    const uint32_t* st = t->hwPrimaryState;
    const uint32_t e = 999;
    EXPECT_EQ(Bits(st[0], 29, 3), kHwSurfaceBuffer);
    EXPECT_EQ(Bits(st[2], 0, 7), e & 0x7F);
    EXPECT_EQ(Bits(st[2], 16, 14), (e >> 7) & 0x3FFF);
    EXPECT_EQ(Bits(st[3], 0, 18), 3u);  // four bytes an element
    EXPECT_EQ(st[1], buffer->store.offset + 64);
    // The unit update places it with the buffer's storage.
    Clean();
    EXPECT_EQ(UpdateTextureUnitHwState(context_, t, &sampler_, 0, kHwStageVertex), 1);
    EXPECT_EQ(Hw()->shadow->textures[kHwStageVertex][0].buffer,
              BufferStore::GetOsBuffer(&buffer->store));
    gl::glDeleteBuffers(1, &name);
}

TEST_F(TextureSurfaceTest, UnitUpdateComparesSlotsAndCopiesSamplers) {
    TextureObject* t = Make(k2D);
    const uint32_t count = Hw()->shadow->texturesWithSurface[kHwStageFragment];
    Clean();
    EXPECT_EQ(UpdateTextureUnitHwState(context_, t, &sampler_, 3, kHwStageFragment), 1);
    EXPECT_EQ(t->surfaceStateBuilt, 1);
    const HwTextureSlot& slot = Hw()->shadow->textures[kHwStageFragment][3];
    EXPECT_EQ(slot.texture, t);
    EXPECT_EQ(slot.surfaceStamp, t->hwSurfaceStamp);
    EXPECT_EQ(slot.buffer, GetTextureStorage(t)->buffer);
    EXPECT_EQ(slot.state, t->hwPrimaryState);  // decoding: the primary state
    EXPECT_EQ(Hw()->shadow->textureSlotMask[kHwStageFragment], 1u << 3);
    EXPECT_EQ(Hw()->dirty, HwDirty('D', 6) | HwDirty('E', 3));
    EXPECT_EQ(Hw()->shadow->texturesWithSurface[kHwStageFragment], count + 1);
    EXPECT_EQ(std::memcmp(Hw()->shadow->samplerStates[kHwStageFragment][3], t->hwSamplerState, 16),
              0);

    // The same texture and sampler again: nothing.
    Clean();
    EXPECT_EQ(UpdateTextureUnitHwState(context_, t, &sampler_, 3, kHwStageFragment), 1);
    EXPECT_EQ(Hw()->dirty, 0u);
    // Decoding skipped: the alternate state, the slot and sampler sent again.
    sampler_.srgbDecode = 0;
    EXPECT_EQ(UpdateTextureUnitHwState(context_, t, &sampler_, 3, kHwStageFragment), 1);
    EXPECT_EQ(slot.state, t->hwAlternateState);
    EXPECT_EQ(Hw()->dirty, HwDirty('D', 6) | HwDirty('E', 3));
    // Other stages do not compare the decode flag.
    UpdateTextureUnitHwState(context_, t, &sampler_, 3, kHwStageVertex);
    Clean();
    sampler_.srgbDecode = 1;
    UpdateTextureUnitHwState(context_, t, &sampler_, 3, kHwStageVertex);
    EXPECT_EQ(Hw()->dirty, 0u);
    // A rebuilt texture (a new surface stamp) is taken again.
    t->surfaceStateBuilt = 0;
    UpdateTextureUnitHwState(context_, t, &sampler_, 3, kHwStageVertex);
    EXPECT_EQ(Hw()->dirty, HwDirty('D', 2) | HwDirty('D', 7));

    // Compute keeps its slot and samplers in the compute block.
    Clean();
    EXPECT_EQ(UpdateTextureUnitHwState(context_, t, &sampler_, 5, kHwStageCompute), 1);
    const HwComputeBlock* block = Hw()->computeBlock;
    EXPECT_EQ(block->textures[5].texture, t);
    EXPECT_EQ(block->samplerMask & (1u << 5), 1u << 5);
    EXPECT_EQ(Hw()->computeDirty, kComputeDirtySurfaces | kComputeDirtySamplers);
    EXPECT_EQ(Hw()->dirty, 0u);
    EXPECT_EQ(std::memcmp(block->samplerStates[5], t->hwSamplerState, 16), 0);
}

// A unit slot never outlives the texture or the storage it points at: a
// later draw whose kernel still reads the unit (its texture incomplete or
// unbound, so no update takes the slot again) places the null surface
// rather than the freed storage.
TEST_F(TextureSurfaceTest, SlotsForgetATextureWhoseStorageOrObjectIsReleased) {
    const uint32_t texels[16] = {};
    struct Case {
        const char* what;
        bool redefine;  // a new image frees the storage; otherwise the texture is deleted
        bool attached;  // a framebuffer holds the deleted texture's last reference
    };
    for (const Case c : {Case{"redefined", true, false}, Case{"deleted", false, false},
                         Case{"deleted with its framebuffer", false, true}}) {
        SCOPED_TRACE(c.what);
        GLuint name = 0;
        gl::glGenTextures(1, &name);
        gl::glBindTexture(GL_TEXTURE_2D, name);
        gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        auto* t = static_cast<TextureObject*>(ObjectNamespace::Lookup(context_->textures, name));
        ASSERT_NE(t, nullptr);
        GLuint framebuffer = 0;
        if (c.attached) {
            gl::glGenFramebuffers(1, &framebuffer);
            gl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            gl::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name,
                                       0);
            // Unbound, so that deleting the texture leaves it attached.
            gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
        }
        ASSERT_EQ(UpdateTextureUnitHwState(context_, t, &sampler_, 2, kHwStageFragment), 1);
        ASSERT_EQ(UpdateTextureUnitHwState(context_, t, &sampler_, 1, kHwStageVertex), 1);
        ASSERT_EQ(UpdateTextureUnitHwState(context_, t, &sampler_, 4, kHwStageCompute), 1);
        ASSERT_NE(Hw()->shadow->textures[kHwStageFragment][2].buffer, nullptr);
        Clean();
        if (c.redefine) {
            gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             nullptr);
        } else {
            gl::glDeleteTextures(1, &name);
        }
        if (c.attached) {
            // The texture outlived its name; the framebuffer's release frees it.
            ASSERT_EQ(Hw()->shadow->textures[kHwStageFragment][2].texture, t);
            gl::glDeleteFramebuffers(1, &framebuffer);
        }
        const HwTextureSlot* slots[] = {&Hw()->shadow->textures[kHwStageFragment][2],
                                        &Hw()->shadow->textures[kHwStageVertex][1],
                                        &Hw()->computeBlock->textures[4]};
        for (const HwTextureSlot* slot : slots) {
            EXPECT_EQ(slot->texture, nullptr);
            EXPECT_EQ(slot->buffer, nullptr);
            EXPECT_EQ(slot->auxBuffer, nullptr);
            EXPECT_EQ(slot->state, HwNullSurfaceState());
        }
        EXPECT_NE(Hw()->shadow->textureSlotMask[kHwStageFragment] & (1u << 2), 0u);
        EXPECT_NE(Hw()->shadow->textureSlotMask[kHwStageVertex] & (1u << 1), 0u);
        EXPECT_NE(Hw()->computeBlock->samplerMask & (1u << 4), 0u);
        EXPECT_NE(Hw()->computeDirty & kComputeDirtySurfaces, 0);
        EXPECT_NE(Hw()->dirty & HwBindingTableDirty(kHwStageFragment), 0u);
        if (c.redefine) {
            // Taken again, the slot holds the new storage.
            ASSERT_EQ(UpdateTextureUnitHwState(context_, t, &sampler_, 2, kHwStageFragment), 1);
            EXPECT_EQ(Hw()->shadow->textures[kHwStageFragment][2].texture, t);
            EXPECT_EQ(Hw()->shadow->textures[kHwStageFragment][2].buffer,
                      GetTextureStorage(t)->buffer);
            gl::glDeleteTextures(1, &name);
        }
    }
}

TEST_F(TextureSurfaceTest, FragmentUnitMasksWithTheShadowCompareKey) {
    TextureObject* t = Make({1, 16, 16, 1, 2, 1, 1, GL_DEPTH_COMPONENT24, 1});
    const HwFragmentUnitMasks& m = Hw()->shadow->fragmentUnits;
    // Without the device feature nothing is kept.
    sampler_.compareFunc = 3;
    UpdateTextureUnitHwState(context_, t, &sampler_, 1, kHwStageFragment);
    EXPECT_EQ(m.shadowCompare, 0u);
    Batch()->features.shadowCompareKey = 1;
    struct Case {
        int32_t compare, minFilter, magFilter;
        bool comparable, noMip, linear;
    };
    const Case cases[] = {
        {3, kFilterNearest, kFilterNearest, true, true, false},
        {3, kFilterLinear, kFilterLinear, true, true, true},
        // The hardware filters decide: nearest-mipmap-linear minifies nearest.
        {3, kFilterNearestMipmapLinear, kFilterNearest, true, false, false},
        {3, kFilterLinear, kFilterNearest, false, false, false},
        {0, kFilterNearest, kFilterNearest, false, false, false},  // never
        {7, kFilterNearest, kFilterNearest, false, false, false},  // always
    };
    for (const Case& c : cases) {
        sampler_.compareFunc = c.compare;
        sampler_.minFilter = c.minFilter;
        sampler_.magFilter = c.magFilter;
        sampler_.stamp = NextStateStamp();
        UpdateTextureUnitHwState(context_, t, &sampler_, 1, kHwStageFragment);
        EXPECT_EQ((m.shadowCompare >> 1) & 1, c.comparable ? 1u : 0u) << c.compare;
        if (c.comparable) {
            EXPECT_EQ((m.noMipmap >> 1) & 1, c.noMip ? 1u : 0u);
            EXPECT_EQ((m.linear >> 1) & 1, c.linear ? 1u : 0u);
            EXPECT_EQ(m.compareIndex[1], static_cast<uint32_t>(c.compare));
        }
    }
    // 24-bit depth sampled as luminance (0xE1), one level.
    EXPECT_EQ((m.depth24 >> 1) & 1, 1u);
    EXPECT_EQ((m.singleLevel >> 1) & 1, 0u);  // the level count field holds count - 1
    Batch()->features.shadowCompareKey = 0;
}

// A fragment unit's planar texture writes the fragment key's external-image
// blocks: without plane states flag 1 in the flag block (bit 38), with them
// the plane layout code (layout kinds 1-4 give 2, 1, none, 2) in the code
// block (bit 37). The first entry since the block's flag was cleared
// clears the block; an unplanar texture and the other stages write
// nothing; clearing the flags takes both blocks out of the key.
TEST_F(TextureSurfaceTest, PlanarTexturesWriteTheFragmentKeysExternalImageBlocks) {
    struct Row {
        int32_t kind;
        bool planes;
        uint32_t offset;  // the block written, 0 none
        uint8_t flag;
        uint8_t value;
    };
    const Row rows[] = {
        {1, true, kVariantKeyExternalCodes, kVariantKeyHasExternalCodes, 2},
        {2, true, kVariantKeyExternalCodes, kVariantKeyHasExternalCodes, 1},
        {3, true, kVariantKeyExternalCodes, kVariantKeyHasExternalCodes, 0},
        {4, true, kVariantKeyExternalCodes, kVariantKeyHasExternalCodes, 2},
        {1, false, kVariantKeyExternalFlags, kVariantKeyHasExternalFlags, 1},
        {2, false, kVariantKeyExternalFlags, kVariantKeyHasExternalFlags, 1},
        {3, false, kVariantKeyExternalFlags, kVariantKeyHasExternalFlags, 1},
        {4, false, kVariantKeyExternalFlags, kVariantKeyHasExternalFlags, 1},
        {0, true, 0, 0, 0},
        {0, false, 0, 0, 0},
    };
    uint32_t planeStates[2][8] = {};
    for (const Row& row : rows) {
        SCOPED_TRACE("kind " + std::to_string(row.kind) + (row.planes ? " with" : " without") +
                     " plane states");
        TextureObject* texture = Make(k2D);
        texture->planarKind = row.kind;
        texture->planeStates = row.planes ? planeStates : nullptr;
        // A stale entry of another unit in both blocks, flags cleared.
        VariantKey& key = Hw()->fragmentKey;
        key.bytes[kVariantKeyExternalCodes + 9] = 7;
        key.bytes[kVariantKeyExternalFlags + 9] = 7;
        ClearExternalImageKeyFlags(&key);
        const VariantKey before = key;
        Hw()->stageKeyChanged = 0;
        UpdateTextureUnitHwState(context_, texture, &sampler_, 3, kHwStageVertex);
        EXPECT_EQ(std::memcmp(key.bytes, before.bytes, sizeof key.bytes), 0) << "vertex stage";
        UpdateTextureUnitHwState(context_, texture, &sampler_, 3, kHwStageFragment);
        texture->planeStates = nullptr;
        const uint8_t external = kVariantKeyHasExternalCodes | kVariantKeyHasExternalFlags;
        EXPECT_EQ(VariantKeyFlags(key) & external, row.flag);
        EXPECT_EQ(Hw()->stageKeyChanged, row.flag != 0 ? 1 : 0);
        EXPECT_EQ(VariantKeyHead(key), VariantKeyHead(before) | uint64_t{row.flag} << 32);
        for (const uint32_t block : {kVariantKeyExternalCodes, kVariantKeyExternalFlags}) {
            for (uint32_t unit = 0; unit < 16; ++unit) {
                const uint8_t want = block != row.offset ? before.bytes[block + unit]
                                     : unit == 3          ? row.value
                                                          : 0;
                EXPECT_EQ(key.bytes[block + unit], want) << "block " << block << " unit " << unit;
            }
        }
        EXPECT_EQ(ClearExternalImageKeyFlags(&key), row.flag != 0);
        EXPECT_EQ(VariantKeyFlags(key) & external, 0);
    }
}

TEST_F(TextureSurfaceTest, PlanarTexturesAndObservers) {
    TextureObject* marked = Make(k2D);
    marked->planarKind = 3;
    UpdateTextureUnitHwState(context_, marked, &sampler_, 4, kHwStageFragment);
    EXPECT_EQ(Bits(marked->hwPrimaryState[0], 18, 10), 0x182u);  // packed YCrCb
    EXPECT_NE(VariantKeyFlags(Hw()->fragmentKey) & kVariantKeyHasExternalFlags, 0);
    EXPECT_EQ(Hw()->fragmentKey.bytes[kVariantKeyExternalFlags + 4], 1);

    TextureObject* planes = Make(k2D);
    uint32_t planeStates[2][8] = {};
    planes->planarKind = 1;
    planes->planeStates = planeStates;
    Clean();
    UpdateTextureUnitHwState(context_, planes, &sampler_, 6, kHwStageFragment);
    EXPECT_EQ(Bits(planeStates[0][0], 18, 10), 0x106u);
    EXPECT_EQ(Bits(planeStates[0][2], 0, 14), 31u);  // half the width
    EXPECT_EQ(Bits(planeStates[0][2], 16, 14), 15u);
    EXPECT_EQ(Hw()->shadow->fragmentUnits.planar & (1u << 6), 1u << 6);
    EXPECT_EQ(Hw()->shadow->textureSlotMask[kHwStageFragment], 0u);  // not placed
    EXPECT_NE(VariantKeyFlags(Hw()->fragmentKey) & kVariantKeyHasExternalCodes, 0);
    EXPECT_EQ(Hw()->fragmentKey.bytes[kVariantKeyExternalCodes + 6], 2);
    planes->planeStates = nullptr;

    // Observers are told once, each removing its entry.
    struct Counting : TextureUseObserver {
        TextureObject* texture;
        int calls = 0;
    };
    Counting a{};
    Counting b{};
    auto notify = [](TextureUseObserver* o, GLContext*) {
        auto* c = static_cast<Counting*>(o);
        ++c->calls;
        c->texture->useObservers = o->next;
    };
    a.notify = b.notify = notify;
    a.texture = b.texture = marked;
    a.next = &b;
    marked->useObservers = &a;
    marked->useObserversPending = 1;
    UpdateTextureUnitHwState(context_, marked, &sampler_, 4, kHwStageFragment);
    UpdateTextureUnitHwState(context_, marked, &sampler_, 4, kHwStageFragment);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(marked->useObservers, nullptr);
    EXPECT_EQ(marked->useObserversPending, 0);
}

TEST_F(TextureSurfaceTest, ImageUnitsViewTheBoundLevelAndLayer) {
    TextureObject* array = Make({7, 16, 8, 4, 2, 1, 2, GL_RGBA8, 1});
    HwImageBinding image{};
    image.texture = array;
    image.level = 1;
    image.layer = 2;
    image.imageFormat = GL_RGBA8;
    image.rawFormat = 0x0CA;
    EXPECT_EQ(UpdateImageUnitSurfaceState(context_, &image, true), 0);
    EXPECT_EQ(image.valid, 0);
    ASSERT_NE(UpdateImageUnitSurfaceState(context_, &image, false), 0);
    EXPECT_EQ(image.valid, 1);
    EXPECT_EQ(image.buffer, GetTextureStorage(array)->buffer);
    const uint32_t* t = image.typedState;
    EXPECT_EQ(Bits(t[0], 18, 10), 0x0C7u);
    EXPECT_EQ(Bits(t[5], 0, 8), 0x10u);  // level 1, level count field 0
    EXPECT_EQ(Bits(t[0], 28, 1), 0u);    // one layer of the array
    EXPECT_EQ(Bits(t[4], 18, 11), 2u);
    EXPECT_EQ(Bits(t[4], 7, 11), Bits(t[3], 21, 11));
    EXPECT_EQ(Bits(image.rawState[0], 18, 10), 0x0CAu);
    EXPECT_EQ(Bits(image.rawState[2], 0, 14), 2 * 15u + 1);
    // Layered keeps the array.
    image.layered = 1;
    ASSERT_NE(UpdateImageUnitSurfaceState(context_, &image, false), 0);
    EXPECT_EQ(Bits(image.typedState[0], 28, 1), 1u);

    // A layered single cube map is a 2D array of six layers; not layered,
    // one face.
    TextureObject* cube = Make({4, 16, 16, 6, 2, 1, 1, GL_RGBA8, 1});
    HwImageBinding face{};
    face.texture = cube;
    face.layered = 1;
    face.imageFormat = GL_R32F;
    face.rawFormat = kHwNoImageFormat;
    ASSERT_NE(UpdateImageUnitSurfaceState(context_, &face, false), 0);
    EXPECT_EQ(Bits(face.typedState[0], 29, 3), kHwSurface2D);
    EXPECT_EQ(Bits(face.typedState[0], 0, 6), 0u);
    EXPECT_EQ(Bits(face.typedState[3], 21, 11), 5u);
    EXPECT_EQ(Bits(face.typedState[0], 18, 10), 0x0D8u);
    face.layered = 0;
    face.layer = 4;
    ASSERT_NE(UpdateImageUnitSurfaceState(context_, &face, false), 0);
    EXPECT_EQ(Bits(face.typedState[0], 28, 1), 0u);
    EXPECT_EQ(Bits(face.typedState[4], 18, 11), 4u);
}

// A multisampled texture with a pending colour record is resolved in place
// (kernel 35, the texture's storage read and written) before it is bound as
// an image; a resolve that cannot be drawn leaves the image invalid and the
// record kept.
TEST_F(TextureSurfaceTest, MultisampledImagesAreResolvedFirst) {
    TextureObject* t = Make({9, 16, 16, 1, 2, 1, 1, GL_RGBA8, 4});
    ASSERT_EQ(t->samples, 4);
    const TextureSurface* storage = GetTextureStorage(t);
    ASSERT_TRUE(storage != nullptr && storage->buffer != nullptr);
    const uint32_t resolveKernel =
        InternalKernelObject(context_, fd_, 35, storage->buffer, storage->buffer);
    ASSERT_NE(resolveKernel, 0u);
    ColorAuxSurface* aux = ColorAuxSurface::Create();
    ASSERT_NE(aux, nullptr);
    t->auxSurface = aux;
    HwImageBinding image{};
    image.texture = t;
    image.imageFormat = GL_RGBA8;
    image.rawFormat = kHwNoImageFormat;
    BatchBuffer* batch = Batch();
    const uint32_t room = batch->internalVertexSize;
    batch->internalVertexSize = 0;
    EXPECT_EQ(UpdateImageUnitSurfaceState(context_, &image, false), 0);
    batch->internalVertexSize = room;
    EXPECT_EQ(image.valid, 0);
    EXPECT_EQ(t->auxSurface, aux);  // kept when the resolve fails
    Mark();
    ASSERT_NE(UpdateImageUnitSurfaceState(context_, &image, false), 0);
    std::vector<WrittenInternalDraw> draws = WrittenInternalDraws(batch, mark_, Written());
    gl::glFlush();
    ResolveSubmittedObjects(simk_get_batch(fd_, simk_batch_count(fd_) - 1), &draws);
    ASSERT_EQ(draws.size(), 1u);  // one layer
    EXPECT_EQ(draws[0].kernel, resolveKernel);
    EXPECT_EQ(draws[0].sourceObject, storage->buffer->bo->handle);
    EXPECT_EQ(draws[0].destinationObject, storage->buffer->bo->handle);
    EXPECT_EQ(t->auxSurface, nullptr);
    // Four samples: a 2D array of four layers with the sample code 3.
    EXPECT_EQ(Bits(image.typedState[0], 28, 1), 1u);
    EXPECT_EQ(Bits(image.typedState[3], 21, 11), 3u);
    EXPECT_EQ(Bits(image.typedState[4], 0, 3), 3u);
}

// The texture state set-up at context creation resolves an automatic (-1)
// "ZIV_glslIntTexSample" from the device: 0 (integer textures sampled
// through the shader's emulation) where it reports capability bit 0x20
// (feature byte 0, bit 5), else 1; a value already chosen is kept.
class IntegerSamplingSettingTest : public HwTest {
  protected:
    void TearDown() override {
        HwTest::TearDown();
        SetIntSetting(Setting::ZIV_glslIntTexSample, saved_);
    }
    const int32_t saved_ = GetIntSetting(Setting::ZIV_glslIntTexSample);
};

TEST_F(IntegerSamplingSettingTest, AutomaticValueFollowsTheCapabilityBit) {
    const struct {
        int32_t before;
        bool reported;
        int32_t after;
    } cases[] = {{-1, false, 1}, {-1, true, 0}, {0, false, 0}, {1, true, 1}};
    for (const Family& family : kFamilies) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(family.name) + ", setting " + std::to_string(c.before) +
                         (c.reported ? ", bit reported" : ""));
            ASSERT_NO_FATAL_FAILURE(OpenScreen("pelo7_hw_pci_", family.id, 3));
            OsDevice* device = screen_->helper->device;
            ASSERT_NE(device, nullptr);
            // No simulated device reports the bit of its own.
            EXPECT_FALSE(device->features.Test(0, 5));
            device->features.Assign(0, 5, c.reported);
            SetIntSetting(Setting::ZIV_glslIntTexSample, c.before);
            {
                DriverLockGuard lock;
                context_ = CreateGLContext({nullptr, screen_->helper}, &format_, nullptr);
            }
            ASSERT_NE(context_, nullptr);
            EXPECT_EQ(GetIntSetting(Setting::ZIV_glslIntTexSample), c.after);
            device->features.Clear(0, 5);
            Close();
        }
    }
}

}  // namespace
