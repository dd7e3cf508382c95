// The batches that a corpus of draw sequences submits, each sequence
// digested over every submitted batch's relocated bytes. The sequences mix
// unchanged draws (several batches of them, so that the batch boundaries
// fall on the draws), state toggles, redundant setters, mode changes,
// client arrays, indexed draws and primitive restart.
//
// With PELO7_BATCH_DIGESTS naming a file, the test writes the digests there
// when the file does not exist and compares with it when it does: run it
// on a tree before a change to the draw path and again after it to show
// that the batches stay byte for byte the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gl/core/sync_objects.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/vertex_array_entries.h"
#include "gl/state/enables.h"
#include "gl/state/fragment_state.h"
#include "gl/state/raster_state.h"
#include "gl/state/viewports.h"
#include "hw/batch_buffer.h"
#include "tests/gl/core/draw_context_fixture.h"
#include "tests/support/batch_stops.h"

namespace {

using DrawBatchCorpusTest = DrawContextTest;

struct Sequence {
    const char* name;
    std::function<void()> run;
    size_t batches = 1;  // at least
    // What the simulated GPU does not model yet, where batches of the
    // sequence stop at it.
    std::vector<std::string> stops = {};
};

void Repeat(int n, GLenum mode, GLint first, GLsizei count) {
    for (int i = 0; i < n; ++i) gl::glDrawArrays(mode, first, count);
}

const float kVertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0.5f, 0.5f, 0, 0.25f, 0.75f, 0};
const uint16_t kIndices[] = {0, 1, 2, 2, 1, 3, 0xFFFF, 3, 4, 5};

std::vector<Sequence> Corpus() {
    return {
        {"unchanged triangles over several batches", [] { Repeat(1200, GL_TRIANGLES, 0, 3); }, 3},
        {"unchanged strips", [] { Repeat(700, GL_TRIANGLE_STRIP, 0, 4); }},
        {"modes in turn",
         [] {
             const GLenum modes[] = {GL_POINTS,       GL_LINES,           GL_LINE_LOOP,
                                     GL_LINE_STRIP,   GL_TRIANGLES,       GL_TRIANGLE_STRIP,
                                     GL_TRIANGLE_FAN, GL_QUADS,           GL_QUAD_STRIP,
                                     GL_POLYGON,      GL_LINES_ADJACENCY, GL_TRIANGLES};
             for (int round = 0; round < 40; ++round)
                 for (GLenum mode : modes) gl::glDrawArrays(mode, round % 5, 4 + round % 3);
         }},
        {"depth and blend toggles",
         [] {
             for (int i = 0; i < 300; ++i) {
                 gl::glDepthFunc(i % 2 ? GL_LESS : GL_LEQUAL);
                 if (i % 3 == 0) gl::glEnable(GL_BLEND);
                 if (i % 3 == 1) gl::glDisable(GL_BLEND);
                 if (i % 7 == 0) gl::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                 gl::glDrawArrays(GL_TRIANGLES, 0, 3);
             }
         }},
        {"redundant setters",
         [] {
             for (int i = 0; i < 400; ++i) {
                 gl::glViewport(0, 0, 64, 64);
                 gl::glDepthFunc(GL_LEQUAL);
                 gl::glPolygonOffset(1.0f, 2.0f);
                 gl::glScissor(0, 0, 32, 32);
                 gl::glDrawArrays(GL_TRIANGLES, 0, 3);
             }
         }},
        {"raster state changes",
         [] {
             for (int i = 0; i < 200; ++i) {
                 if (i % 5 == 0) gl::glViewport(i % 8, 0, 48 + i % 16, 40);
                 if (i % 6 == 0) gl::glEnable(GL_SCISSOR_TEST);
                 if (i % 6 == 3) gl::glDisable(GL_SCISSOR_TEST);
                 if (i % 4 == 0) gl::glEnable(GL_CULL_FACE);
                 if (i % 4 == 2) gl::glDisable(GL_CULL_FACE);
                 gl::glPointSize(1.0f + static_cast<float>(i % 3));
                 gl::glDrawArrays(i % 2 ? GL_POINTS : GL_LINES, 0, 4);
             }
         }},
        {"client arrays and indices",
         [] {
             gl::glEnableClientState(GL_VERTEX_ARRAY);
             gl::glVertexPointer(3, GL_FLOAT, 0, kVertices);
             for (int i = 0; i < 150; ++i) {
                 gl::glDrawArrays(GL_TRIANGLES, 0, 6);
                 gl::glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kIndices);
             }
             gl::glEnable(GL_PRIMITIVE_RESTART);
             gl::glPrimitiveRestartIndex(0xFFFF);
             for (int i = 0; i < 50; ++i) {
                 gl::glDrawElements(GL_TRIANGLE_STRIP, 10, GL_UNSIGNED_SHORT, kIndices);
                 gl::glDrawArrays(GL_TRIANGLE_STRIP, 0, 6);
             }
             gl::glDisable(GL_PRIMITIVE_RESTART);
             gl::glDisableClientState(GL_VERTEX_ARRAY);
         }},
        {"flushes between draws",
         [] {
             for (int i = 0; i < 20; ++i) {
                 Repeat(30, GL_TRIANGLES, i, 3);
                 gl::glFlush();
             }
         },
         20},
    };
}

// FNV-1a over the batch lengths and bytes.
uint64_t Digest(int fd, size_t* batches) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 0x100000001b3ull; };
    *batches = simk_batch_count(fd);
    for (size_t i = 0; i < *batches; ++i) {
        const simk_batch* b = simk_get_batch(fd, i);
        for (int k = 0; k < 4; ++k) mix(static_cast<uint8_t>(b->batch_len >> (8 * k)));
        for (uint32_t k = 0; k < b->batch_len; ++k) mix(b->bytes[k]);
    }
    return h;
}

TEST_F(DrawBatchCorpusTest, BatchesOfTheCorpus) {
    std::map<std::string, uint64_t> digests;
    for (const Sequence& s : Corpus()) {
        SCOPED_TRACE(s.name);
        gl::glFinish();
        simk_clear_batches(fd_);
        std::vector<std::unique_ptr<ExpectedBatchStop>> stops;
        for (const std::string& line : s.stops)
            stops.push_back(std::make_unique<ExpectedBatchStop>(line));
        s.run();
        gl::glFinish();
        size_t batches = 0;
        digests[s.name] = Digest(fd_, &batches);
        ASSERT_GE(batches, s.batches);
        // The simulated GPU ran every batch to its end, or to the command
        // that the sequence names as not modelled yet.
        for (size_t i = 0; i < batches; ++i) {
            const simk_batch* b = simk_get_batch(fd_, i);
            const std::string fault = b->gpu_fault != nullptr ? b->gpu_fault : "";
            EXPECT_TRUE(b->gpu_ended == 1 ||
                        std::find(s.stops.begin(), s.stops.end(), fault) != s.stops.end())
                << "batch " << i << ": " << fault;
        }
    }
    const char* path = std::getenv("PELO7_BATCH_DIGESTS");
    if (path == nullptr) return;
    std::ifstream in(path);
    if (!in) {
        std::ofstream out(path);
        for (const auto& [name, digest] : digests) out << std::hex << digest << " " << name << "\n";
        return;
    }
    std::map<std::string, uint64_t> recorded;
    uint64_t digest = 0;
    std::string name;
    while (in >> std::hex >> digest && std::getline(in >> std::ws, name)) recorded[name] = digest;
    EXPECT_EQ(recorded.size(), digests.size());
    for (const auto& [n, d] : digests) EXPECT_EQ(recorded[n], d) << n;
}

// A draw that writes no state starts a new batch for its primitive when the
// room left in the command area is 4,096 bytes or less, and else appends the
// 28 bytes of the primitive alone.
TEST_F(DrawBatchCorpusTest, UnchangedDrawAtTheBatchMargin) {
    BatchBuffer* batch = &context_->device.batch;
    Repeat(3, GL_TRIANGLES, 0, 3);
    const uint32_t area = batch->commandAreaSize;
    for (const int room : {4100, 4096, 4092}) {
        SCOPED_TRACE(room);
        Repeat(2, GL_TRIANGLES, 0, 3);
        const uint64_t batches = batch->batchCount;
        const uint32_t offset = BatchBuffer::WriteOffset(batch);
        ASSERT_GT(area, offset + 8192);
        batch->commandAreaSize = offset + static_cast<uint32_t>(room);
        gl::glDrawArrays(GL_TRIANGLES, 0, 3);
        batch->commandAreaSize = area;
        const uint32_t end = BatchBuffer::WriteOffset(batch);
        if (room > 4096) {
            EXPECT_EQ(batch->batchCount, batches);
            EXPECT_EQ(end, offset + 28);
        } else {
            EXPECT_EQ(batch->batchCount, batches + 1);
            // The new batch carries the state again before the primitive.
            EXPECT_GT(end, 28u + 1024u);
        }
        // The last command is the primitive: its header, triangle lists.
        const CommandBuffer* buffer = context_->device.commandBuffer;
        uint32_t words[2];
        std::memcpy(words, buffer->commandArea + buffer->position - 28, sizeof words);
        EXPECT_EQ(words[0], 0x7B000005u);
        EXPECT_EQ(words[1], 4u);
    }
}

}  // namespace
