// A context on a simulated device with helpers for the framebuffer, clear
// and dispatch entry points: command decoding of the current batch and
// framebuffer records placed directly in the context's bindings.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <vector>

#include "draw_context_fixture.h"
#include "dri/drawable.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_error.h"

struct DecodedCommand {
    uint32_t header;
    std::vector<uint32_t> words;  // the words after the header
};

class FbEntriesTest : public DrawContextTest {
  protected:
    void TearDown() override {
        // Give back the bindings to records the test owns before the context goes.
        context_->drawFramebuffer = nullptr;
        context_->readFramebuffer = nullptr;
        context_->drawHolder = nullptr;
        context_->readHolder = nullptr;
        DrawContextTest::TearDown();
    }

    std::vector<DecodedCommand> Commands() const {
        const std::vector<uint32_t> words = Words();
        std::vector<DecodedCommand> out;
        for (size_t i = 0; i < words.size();) {
            const uint32_t header = words[i];
            const size_t length = header == 0 ? 1 : (header & 0xFF) + 2;
            DecodedCommand command{header, {}};
            for (size_t k = i + 1; k < i + length && k < words.size(); ++k) {
                command.words.push_back(words[k]);
            }
            if (header != 0) out.push_back(command);
            i += length;
        }
        return out;
    }

    std::vector<DecodedCommand> CommandsWithHeader(uint32_t header) const {
        std::vector<DecodedCommand> out;
        for (const DecodedCommand& command : Commands()) {
            if (command.header == header) out.push_back(command);
        }
        return out;
    }

    // A complete framebuffer record of the given size with colour, depth and
    // stencil; `name` 0 makes it a window-system framebuffer.
    static void MakeFramebuffer(Framebuffer* framebuffer, uint32_t name, int32_t width,
                                int32_t height) {
        Framebuffer::Init(framebuffer);
        framebuffer->name = name;
        framebuffer->width = width;
        framebuffer->height = height;
        framebuffer->complete = 1;
        framebuffer->format.hasColor = 1;
        framebuffer->format.hasDepth = 1;
        framebuffer->format.hasStencil = 1;
        framebuffer->format.stencilBits = 8;
        framebuffer->drawBufferCount = 1;
        framebuffer->drawBuffers[0] = GL_COLOR_ATTACHMENT0;
        framebuffer->references = 1;
    }

    // Binds a record as the draw and read framebuffer with nothing dirty.
    void BindUser(Framebuffer* framebuffer) {
        context_->drawFramebuffer = framebuffer;
        context_->readFramebuffer = framebuffer;
        context_->stateWord &= ~(kDirtyDrawFramebuffer | kDirtyReadFramebuffer |
                                 kDirtyDepthStencilSync | kStateFramebufferBindingChanged);
    }

    // Binds a record as the window-system framebuffer of a drawable.
    void BindWindowSystem(Framebuffer* framebuffer) {
        winsys_ = WinsysFramebuffer{};
        winsys_.framebuffer = framebuffer;
        context_->drawHolder = &winsys_;
        context_->readHolder = &winsys_;
        context_->revalidationStamp = winsys_.changeStamp & kStampCountMask;
        BindUser(nullptr);
        context_->drawFramebuffer = &winsys_;
        context_->readFramebuffer = &winsys_;
    }

    GLenum Error() { return gl::glGetError(); }

    WinsysFramebuffer winsys_{};
};
