// A context made as context creation makes it, current on the test thread,
// for the state entry points.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "dri/frame_buffer_configs.h"
#include "dri/settings.h"
#include "dri/version_tables.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/state/context_gl_state.h"
#include "hw/hw_context_setup.h"
#include "os/platform_types.h"

namespace {

struct Api {
    int32_t major, minor, profile;
    bool forwardCompatible;
};
constexpr Api kCompat40{4, 0, kProfileCompatibility, false};
constexpr Api kCore33{3, 3, kProfileCore, false};
constexpr Api kEs11{1, 1, kProfileEs1, false};
constexpr Api kEs20{2, 0, kProfileEs2, false};

class StateSettersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LoadSettings();
        format_.doubleBuffered = 1;
        format_.stencilBits = 8;
        format_.redMask = 0xFF0000;
        format_.greenMask = 0xFF00;
        format_.blueMask = 0xFF;
        format_.alphaMask = 0xFF000000u;
        format_.alphaBits = 8;
        MakeCurrent(kCompat40);
    }
    void TearDown() override { Release(); }
    void MakeCurrent(const Api& api) {
        Release();
        context_ = std::make_unique<GLContext>();
        ASSERT_EQ(CheckRequestedVersion(&context_->request, api.major, api.minor, api.profile,
                                        api.forwardCompatible, false),
                  0);
        InitContextLimits(context_.get(), &format_);
        SetExtensionsForRequest(context_->request, context_->extensionEnables,
                                &context_->enabledExtensionCount);
        ASSERT_EQ(InitHwContextLimits(context_.get()), 1);
        InitContextState(context_.get(), &format_);
        SetUpImmediateVertexStore(context_.get());
        context_->pendingError = GL_NO_ERROR;
        SetCurrentContext(context_.get());
    }
    void Release() {
        if (!context_) return;
        FreeContextState(context_.get());
        TearDownImmediateVertexStore(context_.get());
        ReleaseHwContextRecords(context_.get());
        SetCurrentContext(nullptr);
        context_.reset();
    }
    GLenum Error() {
        const GLenum error = context_->pendingError;
        context_->pendingError = GL_NO_ERROR;
        return error;
    }
    ContextGLState& Gl() { return context_->glState; }
    MatrixRecord& Modelview() { return StackTop(Gl().matrices.modelview); }

    FramebufferFormat format_{};
    std::unique_ptr<GLContext> context_;
};

struct ErrorCase {
    const char* what;
    std::function<void()> call;
    GLenum error;
};

class StateSettersErrors : public StateSettersTest {
  protected:
    void ExpectErrors(const std::vector<ErrorCase>& cases) {
        for (const ErrorCase& c : cases) {
            c.call();
            EXPECT_EQ(Error(), c.error) << c.what;
        }
    }
};

}  // namespace
