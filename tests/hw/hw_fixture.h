// A GL context on a simulated device of one core family, current on the
// test thread, with the words of its open batch and its captured batches
// decoded.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dri/drawable.h"
#include "dri/gl_context.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_entry_points.h"
#include "gl/core/gl_context.h"
#include "gl/core/renderbuffer_entry_points.h"
#include "gl/draw/draw_entry.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "os/command_buffer.h"
#include "sim/kernel/sim_kernel.h"
#include "tests/support/batch_decoder.h"
#include "tests/support/sim_screen_fixture.h"

namespace gl {
void glFlush();
}

struct Family {
    const char* name;
    uint16_t id;
    int core;
};
inline constexpr Family kFamilies[] = {{"family 9", SIMK_ID_GEN9, 9},
                                       {"family 10", SIMK_ID_GEN10, 10},
                                       {"family 11", SIMK_ID_GEN11, 11},
                                       {"family 12", SIMK_ID_GEN12, 12}};

class HwTest : public SimScreenTest {
  protected:
    void TearDown() override { Close(); }

    void Open(const Family& family, uint8_t revision = 3) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen("pelo7_hw_pci_", family.id, revision));
        DriverLockGuard lock;
        context_ = CreateGLContext({nullptr, screen_->helper}, &format_, nullptr);
        ASSERT_NE(context_, nullptr);
        SetCurrentContext(context_);
        mark_ = 0;
    }

    // Gives the context a draw and read drawable, as binding it to a window
    // does: framebuffers created from then on can be mapped by the CPU
    // (reads and draws on the software path). Call before Bind.
    void HoldDrawable() {
        holder_ = WinsysFramebuffer{};
        holder_.screenHelper = screen_->helper;
        context_->drawHolder = &holder_;
        context_->readHolder = &holder_;
    }

    void Close() {
        if (screen_ == nullptr) return;
        if (context_ != nullptr) {
            if (context_->drawHolder == &holder_) context_->drawHolder = nullptr;
            if (context_->readHolder == &holder_) context_->readHolder = nullptr;
            SetCurrentContext(nullptr);
            DriverLockGuard lock;
            DestroyGLContext(context_);
            context_ = nullptr;
        }
        CloseScreen();
    }

    BatchBuffer* Batch() { return &context_->device.batch; }
    HwContext* Hw() { return &context_->device.hw; }

    // Commands written from here on are what Written() decodes.
    void Mark() { mark_ = BatchBuffer::WriteOffset(Batch()); }

    DecodedBatch Written() const {
        const BatchBuffer* batch = &context_->device.batch;
        const uint32_t end = BatchBuffer::WriteOffset(batch);
        return DecodeBatch(batch->batchStart + mark_, end - mark_);
    }

    DecodedBatch Captured(size_t index) const {
        const simk_batch* batch = simk_get_batch(fd_, index);
        return DecodeBatch(batch->bytes, batch->batch_len);
    }

    void Draw3() { gl::glDrawArrays(GL_TRIANGLES, 0, 3); }

    // Flushes, then decodes the last captured batch.
    DecodedBatch Flushed() {
        gl::glFlush();
        const size_t n = simk_batch_count(fd_);
        EXPECT_GT(n, 0u);
        last_ = simk_get_batch(fd_, n - 1);
        return DecodeBatch(last_->bytes, last_->batch_len);
    }

    // The floats a vertex buffer entry of the last flushed batch points at,
    // read back from the relocated buffer object.
    std::vector<float> Floats(const BatchCommand& buffers, const DecodedVertexBuffer& entry,
                              size_t count) {
        const uint64_t at = buffers.offset + 4 * entry.startDword;
        for (size_t i = 0; i < last_->reloc_count; ++i) {
            const simk_reloc& r = last_->relocs[i];
            if (r.object_handle != last_->batch_handle || r.offset != at) continue;
            std::vector<float> out(count);
            EXPECT_EQ(simk_bo_read(fd_, r.target_handle, r.delta, out.data(), 4 * count), 0);
            return out;
        }
        ADD_FAILURE() << "no relocation for the start address";
        return {};
    }

    // A user framebuffer with a colour (of `colorFormat`) and, as asked, a
    // depth or a stencil renderbuffer of 64 x 32. The driver runs GL calls
    // only with a drawable bound (a context bound without one gets the
    // screen's surfaceless drawable), and a framebuffer made then can be
    // mapped for reads and software draws: the context is given a drawable
    // first when it has none.
    void Bind(GLenum depthFormat, GLenum depthAttachment, GLenum colorFormat = GL_RGBA8) {
        if (context_->drawHolder == nullptr) HoldDrawable();
        gl::glGenFramebuffers(1, &framebuffer_);
        gl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        Framebuffer* bound = ContextDrawFramebuffer(context_);
        ASSERT_NE(bound, nullptr);
        bound->drawBufferCount = 1;
        bound->drawBuffers[0] = GL_COLOR_ATTACHMENT0;
        Attach(colorFormat, GL_COLOR_ATTACHMENT0);
        if (depthFormat != 0) Attach(depthFormat, depthAttachment);
        ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    }

    void Attach(GLenum format, GLenum attachment) {
        GLuint name = 0;
        gl::glGenRenderbuffers(1, &name);
        gl::glBindRenderbuffer(GL_RENDERBUFFER, name);
        gl::glRenderbufferStorage(GL_RENDERBUFFER, format, 64, 32);
        gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
    }

    FramebufferFormat format_{};
    WinsysFramebuffer holder_{};
    GLuint framebuffer_ = 0;
    GLContext* context_ = nullptr;
    uint32_t mark_ = 0;
    const simk_batch* last_ = nullptr;
};

// Runs the body once per core family, with a fresh context each time.
#define FOR_EACH_FAMILY(body)                  \
    for (const Family& family : kFamilies) {   \
        SCOPED_TRACE(family.name);             \
        ASSERT_NO_FATAL_FAILURE(Open(family)); \
        body;                                  \
        Close();                               \
    }
