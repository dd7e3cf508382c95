// A context record made current on the test thread, with helpers that drain
// its debug message log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gl/core/current_context.h"
#include "gl/core/debug_output.h"
#include "gl/core/gl_context.h"

struct LoggedMessage {
    GLenum source;
    GLenum type;
    GLuint id;
    GLenum severity;
    std::string text;
};

class DebugContextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context_ = std::make_unique<GLContext>();
        InitDebugOutputState(&context_->debugOutput, true);
        SetCurrentContext(context_.get());
    }
    void TearDown() override { DestroyDebugOutputState(&context_->debugOutput); }

    DebugOutputState& Debug() { return context_->debugOutput; }

    // Fetches every logged message, oldest first.
    std::vector<LoggedMessage> Drain() {
        std::vector<LoggedMessage> messages;
        for (;;) {
            GLenum source = 0, type = 0, severity = 0;
            GLuint id = 0;
            GLsizei length = 0;
            char text[kMaxDebugMessageLength + 1];
            if (gl::glGetDebugMessageLog(1, sizeof(text), &source, &type, &id, &severity, &length,
                                         text) != 1) {
                break;
            }
            EXPECT_EQ(static_cast<size_t>(length), std::string(text).size() + 1);
            messages.push_back({source, type, id, severity, text});
        }
        return messages;
    }

    std::unique_ptr<GLContext> context_;
};
