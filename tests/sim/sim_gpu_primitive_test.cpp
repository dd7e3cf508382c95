// What a primitive command does with the 3D state that the GPU does not
// model: each case stops the batch at the primitive with its one line,
// while a draw of the modelled state without fragment dispatch runs to the
// batch's end. The vertex stage is off, so the fetched elements are the
// vertices' entries (slot 0 the header, slot 1 the position).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/gpu/gpu_device.h"

namespace {

constexpr uint64_t kBase = 0x100000;  // the one object: dynamic state and vertices
constexpr uint32_t kViewport = 0x000, kScissor = 0x040, kDepthStencil = 0x080;
constexpr uint32_t kBlend = 0x0C0, kVertices = 0x100, kBindingTable = 0x200;
constexpr uint32_t kPrimitiveAt = 0;  // the batch's first command

struct DrawState {
    uint32_t topology = 4;
    uint32_t startInstance = 0;
    float clip[3][4] = {{-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}};
    uint32_t depthStencil[3] = {};
    uint32_t blend[2] = {};
    bool dispatch = false;  // windower dword 1 bit 29
};

simgpu::BatchResult Draw(const DrawState& s) {
    std::vector<uint8_t> memory(0x1000, 0);
    const float viewport[16] = {16, -16, 0.5f, 16, 16, 0.5f};
    const uint32_t scissor[2] = {0, 31u << 16 | 31u};
    std::memcpy(&memory[kViewport], viewport, sizeof viewport);
    std::memcpy(&memory[kScissor], scissor, sizeof scissor);
    std::memcpy(&memory[kDepthStencil], s.depthStencil, sizeof s.depthStencil);
    std::memcpy(&memory[kBlend], s.blend, sizeof s.blend);
    std::memcpy(&memory[kVertices], s.clip, sizeof s.clip);
    simgpu::ContextState c;
    c.bases[2] = kBase;
    c.bases[1] = kBase;
    c.commands[0x7809] = {0x78090003, 0x02000000, 0x22220000, 0x02000000, 0x11110000};
    c.commands[0x7808] = {0x78080003, 16, uint32_t(kBase + kVertices),
                          uint32_t(kBase + kVertices + sizeof s.clip - 1), 0};
    c.commands[0x7810] = {0x78100004, 0, 0, 0, 0, 0};  // vertex stage off
    c.commands[0x7812] = {0x78120002, 0, 0, 0};
    c.commands[0x7813] = {0x78130005, 0, 1u << 29, 0, 0, 0, 0};  // no culling
    c.commands[0x781F] = {0x781F000C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    c.commands[0x7814] = {0x78140001, 0x80000000u | (s.dispatch ? 1u << 29 : 0), 0};
    c.commands[0x7820] = {0x78200006, 0, 0, 0, 1, 2u << 16, 0, 0};
    c.commands[0x7821] = {0x78210000, kViewport};
    c.commands[0x780F] = {0x780F0000, kScissor};
    c.commands[0x7825] = {0x78250000, kDepthStencil | 1};
    c.commands[0x7824] = {0x78240000, kBlend | 1};
    c.commands[0x782A] = {0x782A0000, kBindingTable};
    c.commands[0x7900] = {0x79000002, 0, 31u << 16 | 31u, 0};
    const uint32_t batch[8] = {0x7B000005, s.topology, 3, 0, 1, s.startInstance, 0, 0x05000000};
    const simgpu::AddressSpace space({{1, kBase, memory.size(), memory.data()}});
    simgpu::Device device;
    device.family = 9;
    device.clock = [] { return uint64_t{0}; };
    return simgpu::ExecuteBatch(
        c, space, {reinterpret_cast<const uint8_t*>(batch), sizeof batch, 0x200000}, device);
}

TEST(GpuPrimitiveTest, StateTheGpuDoesNotModelStopsTheDrawWithItsLine) {
    struct Case {
        const char* what;
        std::function<void(DrawState&)> change;
        const char* fault;  // null: the batch ends
    };
    const Case cases[] = {
        {"a triangle without fragment dispatch", [](DrawState&) {}, nullptr},
        {"points", [](DrawState& s) { s.topology = 1; }, "point lists not modelled"},
        {"lines", [](DrawState& s) { s.topology = 2; }, "lines not modelled"},
        {"line strips", [](DrawState& s) { s.topology = 3; }, "lines not modelled"},
        {"rectangle lists", [](DrawState& s) { s.topology = 15; }, "rectangle lists not modelled"},
        {"a start instance", [](DrawState& s) { s.startInstance = 1; },
         "start instance not modelled"},
        {"the depth test", [](DrawState& s) { s.depthStencil[2] = 1u << 31; },
         "depth test not modelled"},
        {"the stencil test", [](DrawState& s) { s.depthStencil[0] = 1u << 31; },
         "stencil test not modelled"},
        {"blending", [](DrawState& s) { s.blend[0] = 1u << 31; }, "blending not modelled"},
        {"a logic operation", [](DrawState& s) { s.blend[1] = 1u << 22; },
         "logic operations not modelled"},
        {"a colour write mask", [](DrawState& s) { s.blend[1] = 1u << 25; },
         "colour write masks not modelled"},
        {"fragments of a kernel outside the objects", [](DrawState& s) { s.dispatch = true; },
         "fragment kernel at 0x0, outside the batch's objects"},
        // Clipping decides the fragments: it is checked where fragments are
        // dispatched.
        {"a vertex behind the eye",
         [](DrawState& s) {
             s.dispatch = true;
             s.clip[1][3] = 0;
         },
         "clipping of vertices with w <= 0"},
        {"a vertex beyond the far plane",
         [](DrawState& s) {
             s.dispatch = true;
             s.clip[2][2] = 1.5f;
         },
         "depth clipping not modelled"},
        {"a vertex before the near plane",
         [](DrawState& s) {
             s.dispatch = true;
             s.clip[0][2] = -1.5f;
         },
         "depth clipping not modelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawState s;
        c.change(s);
        const simgpu::BatchResult r = Draw(s);
        if (c.fault == nullptr) {
            EXPECT_TRUE(r.ended) << r.fault;
            EXPECT_EQ(r.fault, "");
            continue;
        }
        EXPECT_FALSE(r.ended);
        EXPECT_EQ(r.fault.rfind(c.fault, 0), 0u) << "fault: " << r.fault;
        EXPECT_EQ(r.faultOffset, kPrimitiveAt);
    }
}

}  // namespace
