// A GL context on a simulated GPU, current on the test thread, with a
// window-system record whose device gives render surfaces their storage,
// and helpers that build framebuffers, renderbuffers and textures.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dri/context_request.h"
#include "dri/drawable.h"
#include "dri/driver_global_state.h"
#include "dri/gl_context.h"
#include "dri/screen.h"
#include "gl/core/current_context.h"
#include "gl/core/debug_output.h"
#include "gl/core/driver_lock.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/core/render_surface.h"
#include "gl/core/renderbuffer.h"
#include "gl/core/renderbuffer_entry_points.h"
#include "gl/core/screen_helper.h"
#include "gl/texture/texture_object.h"
#include "os/libdrm_functions.h"
#include "sim/kernel/sim_kernel.h"
#include "tests/support/sim_screen_fixture.h"
#include "tests/support/texture_image_records.h"

class FramebufferContextTest : public SimScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenScreen("pelo7_fb_pci_", SIMK_ID_GEN9));
        ContextRequest request{};
        InitDefaultContextRequest(&request);
        ASSERT_EQ(CheckRequestedVersion(&request, 4, 0, kProfileCompatibility, false, false), 0);
        {
            DriverLockGuard lock;
            FramebufferFormat format{};
            context_ = CreateGLContext({nullptr, screen_->helper}, &format, &request);
        }
        ASSERT_NE(context_, nullptr);
        SetCurrentContext(context_);
        winsys_.screenHelper = screen_->helper;
        context_->drawHolder = &winsys_;
        context_->readHolder = &winsys_;
        context_->debugOutput.enabled = 0;
    }

    void TearDown() override {
        BindRenderbuffer(context_, GL_RENDERBUFFER, 0, true);
        context_->drawFramebuffer = nullptr;
        context_->readFramebuffer = nullptr;
        for (Framebuffer* framebuffer : framebuffers_) Framebuffer::Release(framebuffer);
        for (TextureObject* texture : textures_) ReleaseTextureReference(context_, texture);
        framebuffers_.clear();
        textures_.clear();
        context_->drawHolder = nullptr;
        context_->readHolder = nullptr;
        DestroyGLContext(context_);
        CloseScreen();
    }

    // A user framebuffer bound as draw and read framebuffer.
    Framebuffer* NewFramebuffer(uint32_t name, bool core = true) {
        Framebuffer* framebuffer = CreateFramebuffer(context_, name, nullptr);
        EXPECT_NE(framebuffer, nullptr);
        framebuffer->coreCreated = core ? 1 : 0;
        framebuffers_.push_back(framebuffer);
        context_->drawFramebuffer = framebuffer;
        context_->readFramebuffer = framebuffer;
        return framebuffer;
    }

    // A renderbuffer with storage, left bound.
    GLuint NewRenderbuffer(GLenum format, GLsizei width = 8, GLsizei height = 8,
                           GLsizei samples = 0) {
        GLuint name = 0;
        gl::glGenRenderbuffers(1, &name);
        gl::glBindRenderbuffer(GL_RENDERBUFFER, name);
        gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return name;
    }

    void AttachRenderbuffer(Framebuffer* framebuffer, GLenum point, GLuint name) {
        Framebuffer::Detach(framebuffer, context_, GL_FRAMEBUFFER, name, point, true);
    }

    // A texture whose level 0 (face 0) is defined.
    TextureObject* NewTexture(GLenum kind, GLenum format, int32_t width, int32_t height,
                              int32_t layers = 1, int32_t samples = 1) {
        TextureObject* texture =
            CreateTextureObject(100 + static_cast<uint32_t>(textures_.size()), kind);
        EXPECT_NE(texture, nullptr);
        EXPECT_TRUE(DefineTextureImage(texture, 0, 0, width, height, layers, format, samples));
        textures_.push_back(texture);
        return texture;
    }

    void AttachTexture(Framebuffer* framebuffer, GLenum point, TextureObject* texture,
                       int layer = 0, bool layered = false) {
        Framebuffer::AttachTexture(framebuffer, context_, GL_FRAMEBUFFER, texture->kind,
                                   texture->name, texture, point, 0, layer, layered);
    }

    GLContext* context_ = nullptr;
    WinsysFramebuffer winsys_{};
    std::vector<Framebuffer*> framebuffers_;
    std::vector<TextureObject*> textures_;
};
