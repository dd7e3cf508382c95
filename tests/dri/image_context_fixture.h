// A screen and a GL context on a simulated GPU, the context bound and current
// on the test thread through its DRI wrapper, with helpers that place
// textures with GPU storage in the context's texture namespace.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dri/context.h"
#include "dri/context_request.h"
#include "dri/drawable.h"
#include "dri/driver_global_state.h"
#include "dri/gl_context.h"
#include "dri/screen.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/core/screen_helper.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "os/allocation.h"
#include "os/libdrm_functions.h"
#include "os/os_buffer.h"
#include "os/os_device.h"
#include "sim/kernel/sim_kernel.h"
#include "tests/support/sim_screen_fixture.h"
#include "tests/support/texture_image_records.h"

class ImageContextTest : public SimScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenScreen("pelo7_images_pci_", SIMK_ID_GEN9));
        wrapper_ = std::make_shared<ContextWrapper>();
        wrapper_->screen = screen_;
        DriverLockGuard lock;
        ContextRequest request{};
        InitDefaultContextRequest(&request);
        FramebufferFormat format{};
        format.depthBits = 24;
        wrapper_->context = CreateGLContext({wrapper_.get(), screen_->helper}, &format, &request);
        ASSERT_NE(wrapper_->context, nullptr);
        wrapper_->boundThreads.push_back(pthread_self());
        // Renderbuffer storage reaches the device through the draw drawable.
        drawHolder_.screenHelper = screen_->helper;
        wrapper_->context->drawHolder = &drawHolder_;
        SetCurrentContext(wrapper_->context);
    }

    void TearDown() override {
        {
            DriverLockGuard lock;
            for (uint32_t name : textures_) RemoveTexture(name);
            wrapper_->context->drawHolder = nullptr;
            wrapper_.reset();
        }
        CloseScreen();
    }

    GLContext* Context() const { return wrapper_->context; }
    OsDevice* Device() const { return screen_->helper->device; }

    // A texture of `kind` whose faces hold the levels of a full chain from
    // a square base of `size`, with GPU storage and a layout record per
    // image; `levels` limits the chain.
    TextureObject* AddTexture(uint32_t name, GLenum kind, int32_t size, GLenum internalFormat,
                              int levels = 32, bool withStorage = true) {
        TextureObject* texture = CreateTextureObject(name, kind);
        EXPECT_NE(texture, nullptr);
        const int faces = kind == GL_TEXTURE_CUBE_MAP ? kTextureMaxFaces : 1;
        for (int face = 0; face < faces; ++face) {
            int32_t s = size;
            for (int level = 0; level < levels && s > 0; ++level, s >>= 1) {
                EXPECT_TRUE(DefineTextureImage(texture, face, level, s, s, 1, internalFormat, 1));
            }
        }
        if (withStorage) {
            auto* storage = new TextureSurface{};
            storage->buffer =
                OsDevice::CreateDrawableBuffer(Device(), nullptr, 8, size, size, 0, 1, 32, 1);
            EXPECT_NE(storage->buffer, nullptr);
            storage->width = size;
            storage->height = size;
            for (int face = 0; face < faces; ++face) {
                for (int level = 0; level < kTextureMaxLevels; ++level) {
                    if (GetTextureImage(texture, face, level) == nullptr) continue;
                    ImageLayoutRecord* layout = CreateImageLayoutRecord();
                    EXPECT_EQ(ImageEntryArray::Resize(layout, 1), 1);
                    layout->entries[0].offset = 0x1000u * (face * 16u + level);
                    storage->layouts[face][level] = layout;
                }
            }
            texture->storage = storage;
        }
        ObjectNamespace* ns = Context()->textures;
        EXPECT_TRUE(ObjectNamespace::ReserveName(ns, name));
        if (name < ns->directSize) {
            ns->direct[name] = texture;
        } else {
            ns->objects[name] = texture;
        }
        textures_.push_back(name);
        return texture;
    }

    void RemoveTexture(uint32_t name) {
        ObjectNamespace* ns = Context()->textures;
        auto* texture = static_cast<TextureObject*>(ObjectNamespace::Lookup(ns, name));
        if (texture == nullptr) return;
        DestroyTextureStorage(Device(), GetTextureStorage(texture));
        texture->storage = nullptr;
        // The namespace holds the texture's reference and releases it.
        ObjectNamespace::RemoveName(ns, Context(), name);
    }

    std::shared_ptr<ContextWrapper> wrapper_;
    std::vector<uint32_t> textures_;
    WinsysFramebuffer drawHolder_{};
};
