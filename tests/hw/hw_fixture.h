// A GL context on a simulated device of one core family, current on the
// test thread, with the words of its open batch and its captured batches
// decoded.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dri/gl_context.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/draw/draw_entry.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "os/command_buffer.h"
#include "sim/kernel/sim_kernel.h"
#include "tests/support/batch_decoder.h"
#include "tests/support/sim_screen_fixture.h"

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

    void Open(const Family& family) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen("pelo7_hw_pci_", family.id));
        DriverLockGuard lock;
        context_ = CreateGLContext({nullptr, screen_->helper}, &format_, nullptr);
        ASSERT_NE(context_, nullptr);
        SetCurrentContext(context_);
        mark_ = 0;
    }

    void Close() {
        if (screen_ == nullptr) return;
        if (context_ != nullptr) {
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

    FramebufferFormat format_{};
    GLContext* context_ = nullptr;
    uint32_t mark_ = 0;
};

// Runs the body once per core family, with a fresh context each time.
#define FOR_EACH_FAMILY(body)                  \
    for (const Family& family : kFamilies) {   \
        SCOPED_TRACE(family.name);             \
        ASSERT_NO_FATAL_FAILURE(Open(family)); \
        body;                                  \
        Close();                               \
    }
