// A GL context on a simulated GPU, current on the test thread, for the
// buffer object tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dri/context_request.h"
#include "dri/driver_global_state.h"
#include "dri/frame_buffer_configs.h"
#include "dri/gl_context.h"
#include "dri/screen.h"
#include "dri/settings.h"
#include "gl/core/buffer_context_state.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/core/screen_helper.h"
#include "os/gpu_resource.h"
#include "os/libdrm_functions.h"
#include "sim/kernel/sim_kernel.h"
#include "tests/support/sim_screen_fixture.h"

class BufferContextTest : public SimScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenScreen("pelo7_buffers_pci_", SIMK_ID_GEN9));
        context_ = NewContext(4, 0, kProfileCompatibility);
        ASSERT_NE(context_, nullptr);
        SetCurrentContext(context_);
    }

    void TearDown() override {
        for (GLContext* context : extra_) DestroyGLContext(context);
        if (context_ != nullptr) DestroyGLContext(context_);
        SetIntSetting(Setting::ZIV_bufferAppend, 0);
        SetIntSetting(Setting::ZIV_disableVBOLockDiscard, -1);
        CloseScreen();
    }

    GLContext* NewContext(int major, int minor, int profile, bool forward = false) {
        ContextRequest request{};
        InitDefaultContextRequest(&request);
        EXPECT_EQ(CheckRequestedVersion(&request, major, minor, profile, forward, false), 0);
        DriverLockGuard lock;
        FramebufferFormat format{};
        format.depthBits = 24;
        return CreateGLContext({nullptr, screen_->helper}, &format, &request);
    }

    // A context made current for the rest of the test.
    GLContext* UseNewContext(int major, int minor, int profile, bool forward = false) {
        GLContext* context = NewContext(major, minor, profile, forward);
        EXPECT_NE(context, nullptr);
        if (context != nullptr) {
            extra_.push_back(context);
            SetCurrentContext(context);
        }
        return context;
    }

    // A generated buffer bound to target, with size bytes of data (or none).
    GLuint MakeBuffer(GLenum target, GLsizeiptr size, const void* data = nullptr) {
        GLuint name = 0;
        gl::glGenBuffers(1, &name);
        gl::glBindBuffer(target, name);
        if (size >= 0) gl::glBufferData(target, size, data, GL_STATIC_DRAW);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return name;
    }

    BufferObject* Object(GLuint name) {
        GLContext* context = GetCurrentContext();
        return static_cast<BufferObject*>(ObjectNamespace::Lookup(context->buffers, name));
    }

    GLContext* context_ = nullptr;
    std::vector<GLContext*> extra_;
};

// Makes every CPU map of a buffer object fail while it lives.
class ScopedFailingMaps {
  public:
    ScopedFailingMaps() : functions_(GetLibdrmFunctions()), saved_(functions_) {
        functions_.boMap = [](drm_intel_bo*, int) { return -22; };
        functions_.gemBoMapGtt = [](drm_intel_bo*) { return -22; };
        functions_.gemBoMapUnsynchronized = [](drm_intel_bo*) { return -22; };
        functions_.gemBoMapUnsynchronized2 = nullptr;
    }
    ~ScopedFailingMaps() { functions_ = saved_; }

  private:
    LibdrmFunctions& functions_;
    LibdrmFunctions saved_;
};
