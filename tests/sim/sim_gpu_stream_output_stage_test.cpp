// The simulated GPU's stream-output stage on hand-made batches: the
// declaration list and buffer commands as the batch carries them, vertices
// written at the write offsets and pitches, whole primitives only, the
// primitives-written and storage-needed counts, rendering disable, and the
// faults of state the stage cannot run. The vertex stage is off, so the
// fetched elements are the entries: slot 0 the header, slot 1 the
// position, then two attributes (registers 0 and 1 after a read offset of
// one pair).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/gpu/gpu_device.h"

namespace {

constexpr uint64_t kBase = 0x100000;
constexpr uint32_t kViewport = 0x000, kScissor = 0x040, kVertices = 0x100;
constexpr uint32_t kOut = 0x1000, kOutSize = 0x200;  // buffer b at kOut + b * kOutSize
constexpr uint32_t kMemory = kOut + 4 * kOutSize;
constexpr float kSentinel = -3.5f;
constexpr uint32_t kVertexCount = 6;

// Attribute a (0 or 1) of vertex i, component k.
float Attribute(uint32_t i, uint32_t a, uint32_t k) {
    return float(100 * a + 10 * i + k + 1);
}

uint32_t Declaration(uint32_t buffer, uint32_t reg, uint32_t mask, bool hole = false) {
    return buffer << 12 | (hole ? 1u << 11 : 0) | reg << 4 | mask;
}

struct Stage {
    uint32_t topology = 1;  // points
    uint32_t vertices = 3;
    uint32_t control = 1u << 31 | 1u << 8;  // enabled, buffer 0
    uint32_t readField = 1u << 5;           // stream 0: read offset 1, read length 1 pair
    uint32_t selects = 1;                   // stream 0 writes buffer 0
    std::vector<uint32_t> declarations;     // of stream 0
    uint32_t pitch[4] = {};
    uint32_t size[4] = {kOutSize, kOutSize, kOutSize, kOutSize};  // end - start
    uint32_t offset[4] = {};                                      // write offsets at the start
    uint32_t buffers = 1;  // buffer commands sent: bit b for buffer b
    bool dispatch = false;
};

struct Outcome {
    simgpu::BatchResult result;
    std::vector<float> out[4];  // each buffer's floats
    uint64_t written = 0, needed = 0;
    uint32_t offsets[4] = {};
};

Outcome RunStage(const Stage& s) {
    std::vector<uint8_t> memory(kMemory, 0);
    const float viewport[16] = {16, -16, 0.5f, 16, 16, 0.5f};
    const uint32_t scissor[2] = {0, 31u << 16 | 31u};
    std::memcpy(&memory[kViewport], viewport, sizeof viewport);
    std::memcpy(&memory[kScissor], scissor, sizeof scissor);
    for (uint32_t i = 0; i < kVertexCount; ++i) {
        float v[12] = {0.4f * (i % 3) - 0.4f, 0.65f * (i % 2) - 0.3f + 0.05f * i, 0, 1};
        for (uint32_t k = 0; k < 8; ++k) v[4 + k] = Attribute(i, k / 4, k % 4);
        std::memcpy(&memory[kVertices + 48 * i], v, sizeof v);
    }
    for (uint32_t i = kOut; i < kMemory; i += 4) std::memcpy(&memory[i], &kSentinel, 4);
    simgpu::ContextState c;
    c.bases[1] = c.bases[2] = kBase;
    const uint32_t element = 0x02000000, source = 0x11110000;
    c.commands[0x7809] = {0x78090007,   element, 0x22220000,   element, source,
                          element | 16, source,  element | 32, source};
    c.commands[0x7808] = {0x78080003, 48, uint32_t(kBase + kVertices),
                          uint32_t(kBase + kVertices + 48 * kVertexCount - 1), 0};
    c.commands[0x7810] = {0x78100004, 0, 0, 0, 0, 0};
    c.commands[0x7812] = {0x78120002, 0, 0, 0};
    c.commands[0x7813] = {0x78130005, 1u << 1, 1u << 29, 0, 0, 0, 0};
    c.commands[0x781F] = {0x781F000C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    c.commands[0x7814] = {0x78140001, 0x80000000u | (s.dispatch ? 1u << 29 : 0), 0};
    c.commands[0x7805] = {0x78050005, 0xE00C0000u, 0, 0, 0, 0, 0};
    c.commands[0x7820] = {0x78200006, 0, 0, 0, 1, 2u << 16, 0, 0};
    c.commands[0x7821] = {0x78210000, kViewport};
    c.commands[0x780F] = {0x780F0000, kScissor};
    c.commands[0x782A] = {0x782A0000, 0};
    c.commands[0x7900] = {0x79000002, 0, 31u << 16 | 31u, 0};
    // The batch: control, the full 128-entry declaration list, the buffer
    // commands, the write offsets, the primitive.
    std::vector<uint32_t> batch = {0x781E0001, s.control, s.readField};
    std::vector<uint32_t> list(3 + 2 * 128, 0);
    list[0] = 0x79170101;
    list[1] = s.selects;
    list[2] = uint32_t(s.declarations.size());
    for (size_t e = 0; e < s.declarations.size(); ++e) list[3 + 2 * e] = s.declarations[e];
    batch.insert(batch.end(), list.begin(), list.end());
    // Sent in reverse order: each command keeps its own buffer's state.
    for (uint32_t b = 4; b-- > 0;) {
        if (((s.buffers >> b) & 1) == 0) continue;
        const uint32_t start = uint32_t(kBase + kOut + b * kOutSize);
        batch.insert(batch.end(), {0x79180002, b << 29 | s.pitch[b], start, start + s.size[b]});
    }
    for (uint32_t b = 0; b < 4; ++b)
        batch.insert(batch.end(), {0x11000001, 0x5280 + 4 * b, s.offset[b]});
    batch.insert(batch.end(), {0x7B000005, s.topology, s.vertices, 0, 1, 0, 0, 0x05000000});
    const simgpu::AddressSpace space({{1, kBase, memory.size(), memory.data()}});
    simgpu::Device device;
    device.family = 9;
    device.clock = [] { return uint64_t{0}; };
    Outcome o;
    o.result = simgpu::ExecuteBatch(
        c, space, {reinterpret_cast<const uint8_t*>(batch.data()), 4 * batch.size(), 0x200000},
        device);
    for (uint32_t b = 0; b < 4; ++b) {
        o.out[b].resize(kOutSize / 4);
        std::memcpy(o.out[b].data(), &memory[kOut + b * kOutSize], kOutSize);
        o.offsets[b] = c.registers.Get(0x5280 + 4 * b);
    }
    o.written = c.registers.Get64(0x5200);
    o.needed = c.registers.Get64(0x5240);
    return o;
}

// A buffer's expected floats: `values` from float `at` on, sentinels
// elsewhere.
std::vector<float> Expect(uint32_t at, const std::vector<float>& values) {
    std::vector<float> out(kOutSize / 4, kSentinel);
    std::copy(values.begin(), values.end(), out.begin() + at);
    return out;
}

TEST(GpuStreamOutputStageTest, WritesWholePrimitivesAtTheWriteOffsetsAndPitches) {
    const float S = kSentinel;
    const auto a = [](uint32_t i, uint32_t r, uint32_t k) { return Attribute(i, r, k); };
    struct Case {
        const char* what;
        Stage stage;
        std::vector<float> want[4];
        uint64_t written, needed;
        uint32_t offsets[4];
    };
    std::vector<Case> cases;
    {
        // Points: register 0 whole, then register 1's y and z; the buffer
        // has room for exactly the three vertices after its offset.
        Case k{"points into one buffer", {}, {}, 3, 3, {8 + 72}};
        k.stage.declarations = {Declaration(0, 0, 0xF), Declaration(0, 1, 0x6)};
        k.stage.pitch[0] = 24;
        k.stage.offset[0] = 8;
        k.stage.size[0] = 8 + 72;
        std::vector<float> v;
        for (uint32_t i = 0; i < 3; ++i) {
            v.insert(v.end(),
                     {a(i, 0, 0), a(i, 0, 1), a(i, 0, 2), a(i, 0, 3), a(i, 1, 1), a(i, 1, 2)});
        }
        k.want[0] = Expect(2, v);
        for (uint32_t b = 1; b < 4; ++b) k.want[b] = Expect(0, {});
        cases.push_back(k);
    }
    {
        // Triangles into two buffers, a hole in buffer 0 and a pitch wider
        // than the components in buffer 1; buffer 1 holds one triangle, so
        // the second is written to neither buffer.
        Case k{"triangles into two buffers, the second overflowing", {}, {}, 1, 2, {48, 36}};
        Stage& s = k.stage;
        s.topology = 4;
        s.vertices = 6;
        s.control = 1u << 31 | 3u << 8;
        s.selects = 3;
        s.buffers = 3;
        s.declarations = {Declaration(0, 1, 0x1), Declaration(0, 0, 0x3, true),
                          Declaration(1, 0, 0x9), Declaration(0, 0, 0x8)};
        s.pitch[0] = 16;
        s.pitch[1] = 12;
        s.size[1] = 36 + 20;
        s.offset[1] = 0;
        for (uint32_t b = 2; b < 4; ++b) k.want[b] = Expect(0, {});
        std::vector<float> v0, v1;
        for (uint32_t i = 0; i < 3; ++i) {
            v0.insert(v0.end(), {a(i, 1, 0), S, S, a(i, 0, 3)});
            v1.insert(v1.end(), {a(i, 0, 0), a(i, 0, 3), S});
        }
        k.want[0] = Expect(0, v0);
        k.want[1] = Expect(0, v1);
        cases.push_back(k);
    }
    {
        // A buffer the stream selects but the control command leaves off
        // takes nothing and does not limit the others; the other streams'
        // selections and a buffer command of a buffer no stream writes
        // change nothing.
        Case k{"a selected buffer left disabled", {}, {}, 2, 2, {16, 0}};
        Stage& s = k.stage;
        s.vertices = 2;
        s.selects = 3 | 0xF0;
        s.buffers = 0xF;
        s.declarations = {Declaration(1, 0, 0xF), Declaration(0, 1, 0x8)};
        s.pitch[0] = 8;
        s.pitch[1] = 16;
        s.size[1] = 0;
        k.want[0] = Expect(0, {a(0, 1, 3), S, a(1, 1, 3), S});
        for (uint32_t b = 1; b < 4; ++b) k.want[b] = Expect(0, {});
        cases.push_back(k);
    }
    {
        // The stage off: nothing is written or counted; rendering still
        // runs (no fragment dispatch here).
        Case k{"the stage disabled", {}, {}, 0, 0, {4}};
        k.stage.control = 1u << 8;
        k.stage.declarations = {Declaration(0, 0, 0xF)};
        k.stage.pitch[0] = 16;
        k.stage.offset[0] = 4;
        for (uint32_t b = 0; b < 4; ++b) k.want[b] = Expect(0, {});
        cases.push_back(k);
    }
    {
        // Rendering disable with fragment dispatch and no fragment kernel:
        // the primitives stop after stream output, so nothing faults.
        Case k{"rendering disabled", {}, {}, 1, 1, {12}};
        k.stage.control |= 1u << 30;
        k.stage.dispatch = true;
        k.stage.topology = 4;
        k.stage.declarations = {Declaration(0, 1, 0x1)};
        k.stage.pitch[0] = 4;
        k.want[0] = Expect(0, {a(0, 1, 0), a(1, 1, 0), a(2, 1, 0)});
        for (uint32_t b = 1; b < 4; ++b) k.want[b] = Expect(0, {});
        cases.push_back(k);
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Outcome o = RunStage(k.stage);
        ASSERT_TRUE(o.result.ended) << o.result.fault;
        for (uint32_t b = 0; b < 4; ++b) EXPECT_EQ(o.out[b], k.want[b]) << "buffer " << b;
        EXPECT_EQ(o.written, k.written);
        EXPECT_EQ(o.needed, k.needed);
        for (uint32_t b = 0; b < 2; ++b) EXPECT_EQ(o.offsets[b], k.offsets[b]) << "buffer " << b;
    }
}

// A declaration within the read length but past the slots the vertex wrote
// (the entries here hold four: the header, the position and two
// attributes) captures the poison, not zero; the slots before it their
// values.
TEST(GpuStreamOutputStageTest, ASlotPastTheWrittenEntryCapturesThePoison) {
    Stage s;
    s.readField = 1u << 5 | 1;  // read offset 1 pair, read length 2 pairs
    s.declarations = {Declaration(0, 1, 0x1), Declaration(0, 2, 0x1)};
    s.pitch[0] = 8;
    const Outcome o = RunStage(s);
    ASSERT_TRUE(o.result.ended) << o.result.fault;
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        EXPECT_EQ(o.out[0][2 * i], Attribute(i, 1, 0));
        uint32_t bits = 0;
        std::memcpy(&bits, &o.out[0][2 * i + 1], 4);
        EXPECT_EQ(bits, simgpu::kPoison);
    }
}

TEST(GpuStreamOutputStageTest, StateTheStageCannotRunStopsTheBatchWithItsLine) {
    struct Case {
        const char* what;
        void (*change)(Stage&);
        const char* fault;
    };
    const Case cases[] = {
        {"fragment dispatch without rendering disable reaches the missing kernel",
         [](Stage& s) {
             s.topology = 4;
             s.dispatch = true;
         },
         "fragment kernel at 0x0, outside the batch's objects"},
        {"an enabled buffer without its command", [](Stage& s) { s.buffers = 0; },
         "stream-output buffer 0 enabled without its command"},
        {"a register past the read length",
         [](Stage& s) { s.declarations = {Declaration(0, 2, 0x1)}; },
         "stream-output declaration of register 2 past the read length of 2 registers"},
        {"a buffer past the batch's objects",
         [](Stage& s) {
             s.offset[0] = kMemory - kOut;
             s.size[0] = kMemory;
         },
         "stream output to 0x101800, outside the batch's objects"},
        {"components past the pitch", [](Stage& s) { s.pitch[0] = 12; },
         "stream-output declarations past the pitch of buffer 0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Stage s;
        s.declarations = {Declaration(0, 0, 0xF)};
        s.pitch[0] = 16;
        k.change(s);
        const Outcome o = RunStage(s);
        EXPECT_FALSE(o.result.ended);
        EXPECT_EQ(o.result.fault, k.fault);
    }
}

}  // namespace
