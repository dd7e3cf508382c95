// A GL context on a simulated device, current on the test thread, with
// helpers that read back the commands of the current batch.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dri/context_request.h"
#include "dri/drawable.h"
#include "dri/driver_global_state.h"
#include "dri/gl_context.h"
#include "dri/screen.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_kinds.h"
#include "os/command_buffer.h"
#include "os/libdrm_functions.h"
#include "sim/kernel/sim_kernel.h"
#include "tests/support/batch_decoder.h"
#include "tests/support/sim_screen_fixture.h"

struct DecodedPrimitive {
    uint32_t topology;
    uint32_t count;
    uint32_t first;
    bool stateBefore;         // state commands were written since the previous primitive
    uint32_t restartEnabled;  // cut-index enable of the last index-buffer command
};

class DrawContextTest : public SimScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenScreen("pelo7_draw_pci_", SIMK_ID_GEN11));
        context_ = Create();
        ASSERT_NE(context_, nullptr);
        SetCurrentContext(context_);
        MarkBatch();
    }

    void TearDown() override {
        {
            DriverLockGuard lock;
            for (GLContext* extra : extras_) DestroyGLContext(extra);
            if (context_ != nullptr) DestroyGLContext(context_);
        }
        CloseScreen();
    }

    GLContext* Create() {
        DriverLockGuard lock;
        return CreateGLContext({nullptr, screen_->helper}, &format_, nullptr);
    }

    // Commands written from here on are what Decode reads.
    void MarkBatch() { mark_ = context_->device.commandBuffer->position; }

    std::vector<uint32_t> Words() const {
        const CommandBuffer* buffer = context_->device.commandBuffer;
        std::vector<uint32_t> words((buffer->position - mark_) / 4);
        if (!words.empty())
            std::memcpy(words.data(), buffer->commandArea + mark_, words.size() * 4);
        return words;
    }

    // Primitives of the decoded words; a primitive has state before it when
    // any other command was written since the previous primitive.
    static std::vector<DecodedPrimitive> Decode(const std::vector<uint32_t>& words) {
        std::vector<DecodedPrimitive> out;
        const DecodedBatch batch = DecodeBatch(words);
        EXPECT_EQ(batch.error, "");
        bool state = false;
        uint32_t restart = 0;
        for (const BatchCommand& c : batch.commands) {
            const std::string name = c.name;
            if (name == "noop") continue;
            if (name == "primitive") {
                out.push_back({c.Field(1, 0, 6), c[2], c[3], state, restart});
                state = false;
                continue;
            }
            if (name == "index-buffer") restart = c.Field(0, 10, 1);
            state = true;
        }
        return out;
    }

    std::vector<DecodedPrimitive> Primitives() const { return Decode(Words()); }

    // Points the draw record at client indices.
    template <typename T>
    void SetClientIndices(const std::vector<T>& indices, GLenum type, uint8_t restart,
                          uint32_t restartIndex) {
        DrawCallRecord& record = context_->draw.record;
        record.clientIndices = BufferStore{};
        record.clientIndices.cpuPointer = const_cast<T*>(indices.data());
        record.clientIndices.mappedPointer = record.clientIndices.cpuPointer;
        record.clientIndices.size = static_cast<uint32_t>(indices.size() * sizeof(T));
        record.elementStore = &record.clientIndices;
        record.indexStore = &context_->bufferState.indexStore;
        record.indexType = type;
        record.indexOffset = 0;
        record.indexDataSize = record.clientIndices.size;
        record.indexRangeKnown = 0;
        record.indexed = 1;
        record.sourceKind = kIndicesFromClient;
        record.instanceCount = 1;
        context_->draw.restart = {restart, restartIndex, restartIndex};
    }

    FramebufferFormat format_{};
    GLContext* context_ = nullptr;
    std::vector<GLContext*> extras_;
    uint32_t mark_ = 0;
};
