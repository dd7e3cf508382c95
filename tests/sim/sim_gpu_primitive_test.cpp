// What a primitive command does with the 3D state: the state the GPU does
// not model stops the batch at the primitive with its one line, the
// attribute setup gives the fragment kernel its inputs' planes. The vertex
// stage is off, so the fetched elements are the vertices' entries (slot 0
// the header, slot 1 the position, then two attributes).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/gpu/gpu_device.h"
#include "tests/sim/render_target_write_kernel.h"

namespace {

constexpr uint64_t kBase = 0x100000;  // the one object: dynamic state and vertices
constexpr uint32_t kViewport = 0x000, kScissor = 0x040, kDepthStencil = 0x080;
constexpr uint32_t kBlend = 0x0C0, kVertices = 0x100, kBindingTable = 0x200;
constexpr uint32_t kTarget = 0x240, kKernel = 0x300, kPixels = 0x1000;
constexpr int kSize = 32;             // the RGBA32F target, 16 bytes a pixel
constexpr uint32_t kPrimitiveAt = 0;  // the batch's first command

struct DrawState {
    uint32_t topology = 4;
    uint32_t startInstance = 0;
    // Per vertex: the clip position and two attributes.
    float vertices[3][3][4] = {{{-0.5f, -0.5f, 0, 1}}, {{0.5f, -0.5f, 0, 1}}, {{0, 0.5f, 0, 1}}};
    uint32_t depthStencil[3] = {};
    // Entry 0 of the blend state: clamp range 2, the target format's own.
    uint32_t blend[2] = {0, 2u << 2};
    bool dispatch = false;     // windower dword 1 bit 29
    bool statistics = true;    // windower dword 1 bit 31: a draw of the application's
    // The render-target layout class in register 0x7008 (0: never written),
    // with the target at binding-table entry 32 as well, where the driver
    // places a draw's first render target.
    uint32_t layoutClass = 0;
    uint32_t windower = 0;     // more bits of windower dword 1
    bool depthBuffer = false;  // a 2D depth buffer, else the null surface
    // Attribute setup dwords 1, 2 and 11; setup dword 3 (provoking vertex).
    uint32_t attributes[3] = {};
    uint32_t provoking = 0;
    uint32_t lines = 0;           // more bits of setup dword 2 (line width, antialiasing)
    uint32_t clip = 0;            // clip dword 2 (clip mode, depth clipping)
    std::vector<uint8_t> kernel;  // at the instruction base, none when empty
    // The fragment-shader command, else one SIMD8 kernel at the kernel's
    // place; and the fragment width the device forces (0 none).
    std::vector<uint32_t> fragment;
    uint32_t forcedWidth = 0;
    // More kernels, by their offset from the instruction base.
    std::map<uint32_t, std::vector<uint8_t>> kernels;
    // Stage commands by their header's high half, in place of the disabled
    // forms.
    std::map<uint32_t, std::vector<uint32_t>> stages;
    // Words written into the object at these offsets (push-constant buffers).
    std::map<uint32_t, std::vector<float>> words;
    uint32_t origin = 0;  // drawing rectangle dword 3
    uint32_t cull = 1;    // setup dword 2 bits 29-30 (1: none)
    // The viewport's guard band (x minimum, maximum, y minimum, maximum);
    // all 0 leaves it off.
    float guardBand[4] = {};
};

simgpu::BatchResult Draw(const DrawState& s, std::vector<uint8_t>* out = nullptr) {
    std::vector<uint8_t> memory(kPixels + kSize * kSize * 16, 0);
    float viewport[16] = {16, -16, 0.5f, 16, 16, 0.5f};
    std::memcpy(viewport + 8, s.guardBand, sizeof s.guardBand);
    const uint32_t scissor[2] = {0, 31u << 16 | 31u};
    std::memcpy(&memory[kViewport], viewport, sizeof viewport);
    std::memcpy(&memory[kScissor], scissor, sizeof scissor);
    std::memcpy(&memory[kDepthStencil], s.depthStencil, sizeof s.depthStencil);
    std::memcpy(&memory[kBlend], s.blend, sizeof s.blend);
    std::memcpy(&memory[kVertices], s.vertices, sizeof s.vertices);
    // The render target: RGBA32F, kSize square, binding-table entry 0.
    const uint32_t target[8] = {1u << 29, uint32_t(kBase + kPixels),
                                (kSize - 1u) << 16 | (kSize - 1u), kSize * 16 - 1};
    std::memcpy(&memory[kTarget], target, sizeof target);
    std::memcpy(&memory[kBindingTable], &kTarget, 4);
    std::memcpy(&memory[kBindingTable + 4 * 32], &kTarget, 4);
    if (!s.kernel.empty()) std::memcpy(&memory[kKernel], s.kernel.data(), s.kernel.size());
    for (const auto& [at, code] : s.kernels) std::memcpy(&memory[at], code.data(), code.size());
    for (const auto& [at, words] : s.words)
        std::memcpy(&memory[at], words.data(), 4 * words.size());
    simgpu::ContextState c;
    c.bases[1] = c.bases[2] = kBase;
    c.bases[4] = s.kernel.empty() ? 0 : kBase;  // else no kernel lies at the instruction base
    if (s.layoutClass != 0) c.registers.Set(0x7008, s.layoutClass);
    const uint32_t element = 0x02000000, source = 0x11110000;
    c.commands[0x7809] = {0x78090007,   element, 0x22220000,   element, source,
                          element | 16, source,  element | 32, source};
    c.commands[0x7808] = {0x78080003, 48, uint32_t(kBase + kVertices),
                          uint32_t(kBase + kVertices + sizeof s.vertices - 1), 0};
    c.commands[0x7810] = {0x78100004, 0, 0, 0, 0, 0};  // vertex stage off
    c.commands[0x781B] = {0x781B0005, 0, 0, 0, 0, 0, 0};
    c.commands[0x781D] = {0x781D0004, 0, 0, 0, 0, 0};
    c.commands[0x7811] = {0x78110005, 0, 0, 0, 0x00020000, 0, 0};
    for (const auto& [key, command] : s.stages) c.commands[key] = command;
    c.commands[0x7812] = {0x78120002, 0, s.clip, 0};
    // The viewport transform on (dword 1 bit 1), no culling.
    c.commands[0x7813] = {0x78130005, 1u << 1, s.cull << 29 | s.lines, s.provoking, 0, 0, 0};
    c.commands[0x781F] = {
        0x781F000C, s.attributes[0], s.attributes[1], 0, 0, 0, 0, 0, 0, 0, 0, s.attributes[2], 0,
        0};
    c.commands[0x7814] = {0x78140001,
                          (s.statistics ? 1u << 31 : 0) | s.windower | (s.dispatch ? 1u << 29 : 0),
                          0};
    c.commands[0x7805] = {0x78050005, s.depthBuffer ? 0x200C0000u : 0xE00C0000u, 0, 0, 0, 0, 0};
    c.commands[0x7820] = {0x78200006, s.kernel.empty() ? 0 : kKernel, 0, 0, 1, 2u << 16, 0, 0};
    if (!s.fragment.empty()) c.commands[0x7820] = s.fragment;
    c.commands[0x7821] = {0x78210000, kViewport};
    c.commands[0x780F] = {0x780F0000, kScissor};
    c.commands[0x7825] = {0x78250000, kDepthStencil | 1};
    c.commands[0x7824] = {0x78240000, kBlend | 1};
    c.commands[0x782A] = {0x782A0000, kBindingTable};
    c.commands[0x7900] = {0x79000002, 0, 31u << 16 | 31u, s.origin};
    const uint32_t batch[8] = {0x7B000005, s.topology, 3, 0, 1, s.startInstance, 0, 0x05000000};
    const simgpu::AddressSpace space({{1, kBase, memory.size(), memory.data()}});
    simgpu::Device device;
    device.family = 9;
    device.fragmentWidth = s.forcedWidth;
    device.clock = [] { return uint64_t{0}; };
    const simgpu::BatchResult result = simgpu::ExecuteBatch(
        c, space, {reinterpret_cast<const uint8_t*>(batch), sizeof batch, 0x200000}, device);
    if (out != nullptr) *out = memory;
    return result;
}

TEST(GpuPrimitiveTest, StateTheGpuDoesNotModelStopsTheDrawWithItsLine) {
    struct Case {
        const char* what;
        std::function<void(DrawState&)> change;
        const char* fault;  // null: the batch ends
    };
    const Case cases[] = {
        {"a triangle without fragment dispatch", [](DrawState&) {}, nullptr},
        {"points without fragment dispatch", [](DrawState& s) { s.topology = 1; }, nullptr},
        {"lines without fragment dispatch", [](DrawState& s) { s.topology = 2; }, nullptr},
        {"a line loop without fragment dispatch", [](DrawState& s) { s.topology = 16; }, nullptr},
        // A wide line rasterises and dispatches (to the missing kernel).
        {"a wide line",
         [](DrawState& s) {
             s.topology = 3;
             s.dispatch = true;
             s.lines = 256u << 18;
         },
         "fragment kernel at 0x0, outside the batch's objects"},
        // An antialiased line rasterises and dispatches too; one of no
        // width beyond its antialiasing region covers nothing.
        {"an antialiased line",
         [](DrawState& s) {
             s.topology = 2;
             s.dispatch = true;
             s.lines = 1u << 31 | 256u << 18;
         },
         "fragment kernel at 0x0, outside the batch's objects"},
        {"an antialiased line of no width",
         [](DrawState& s) {
             s.topology = 2;
             s.dispatch = true;
             s.lines = 1u << 31 | 128u << 18;
         },
         nullptr},
        {"a stippled line without its pattern",
         [](DrawState& s) {
             s.topology = 2;
             s.dispatch = true;
             s.windower = 1u << 3;
         },
         "line stipple without its pattern"},
        {"a stippled triangle without its pattern",
         [](DrawState& s) {
             s.dispatch = true;
             s.windower = 1u << 4;
         },
         "polygon stipple without its pattern and offset"},
        {"a rectangle list without fragment dispatch", [](DrawState& s) { s.topology = 15; },
         nullptr},
        // Each stage's enable: geometry dword 5 bit 0, tessellation control
        // dword 2 bit 31 (the stage has code), evaluation dword 5 bit 0; an
        // enabled tessellation stage takes only patch lists. The clears'
        // geometry command sets dword 5 bit 3 only. The geometry
        // stage runs one four-channel primitive, two instances or two
        // primitives a thread (dispatch modes 0 to 2), no fourth form.
        {"an enabled geometry stage of dispatch mode 3",
         [](DrawState& s) {
             s.stages[0x7811] = {0x78110005, 0, 0, 0, 0x00020000, 1u | 3u << 11, 0};
         },
         "geometry dispatch mode 3 not modelled"},
        {"an enabled tessellation control stage",
         [](DrawState& s) { s.stages[0x781B] = {0x781B0005, 0, 1u << 31, 0, 0, 0, 0x040}; },
         "topology 4 into the tessellation stages"},
        {"an enabled tessellation evaluation stage",
         [](DrawState& s) { s.stages[0x781D] = {0x781D0004, 0, 0, 0, 0, 1}; },
         "topology 4 into the tessellation stages"},
        {"the clears' geometry command",
         [](DrawState& s) { s.stages[0x7811] = {0x78110005, 0, 0, 0, 0x00020000, 8, 0}; }, nullptr},
        {"a disabled tessellation control stage's own fields",
         [](DrawState& s) { s.stages[0x781B] = {0x781B0005, 0, 0, 0, 0, 0, 0x040}; }, nullptr},
        {"a start instance", [](DrawState& s) { s.startInstance = 1; }, nullptr},
        // Every enabled width's payload must end by its kernel's start: a
        // SIMD32 kernel's (r0, two half registers) by r3.
        {"a SIMD32 kernel beside SIMD8 starting inside its payload",
         [](DrawState& s) {
             s.dispatch = true;
             s.kernel = RenderTargetWriteKernel(9, 8);
             s.fragment = {0x78200006, kKernel, 0, 0, 5, 2u << 16 | 2u << 8, kKernel, 0};
         },
         "fragment payload of 3 registers announced, the SIMD32 kernel starts at r2"},
        {"the depth test", [](DrawState& s) { s.depthStencil[2] = 1u << 31; }, nullptr},
        {"the stencil test", [](DrawState& s) { s.depthStencil[0] = 1u << 31; }, nullptr},
        {"blending", [](DrawState& s) { s.blend[0] = 1u << 31; }, nullptr},
        {"a depth write without a depth buffer", [](DrawState& s) { s.depthStencil[2] = 1u << 26; },
         nullptr},
        {"a depth write into a depth buffer",
         [](DrawState& s) {
             s.depthStencil[2] = 1u << 26;
             s.depthBuffer = true;
         },
         nullptr},
        {"a depth clear", [](DrawState& s) { s.windower = 1u << 30; }, nullptr},
        {"a depth resolve", [](DrawState& s) { s.windower = 1u << 28; }, nullptr},
        {"a hierarchical-depth resolve", [](DrawState& s) { s.windower = 1u << 27; }, nullptr},
        {"a logic operation", [](DrawState& s) { s.blend[1] |= 1u << 22; }, nullptr},
        {"a colour write mask", [](DrawState& s) { s.blend[1] |= 1u << 25; }, nullptr},
        {"fragments of a kernel outside the objects", [](DrawState& s) { s.dispatch = true; },
         "fragment kernel at 0x0, outside the batch's objects"},
        // Clipping decides the fragments: it is checked where fragments are
        // dispatched. What remains of a clipped triangle still dispatches
        // (to the missing kernel).
        {"a vertex behind the eye",
         [](DrawState& s) {
             s.dispatch = true;
             s.vertices[1][0][3] = 0;
         },
         "fragment kernel at 0x0, outside the batch's objects"},
        {"a vertex before the near plane, depth clipped",
         [](DrawState& s) {
             s.dispatch = true;
             s.clip = 1u << 27;
             s.vertices[0][0][2] = -1.5f;
         },
         "fragment kernel at 0x0, outside the batch's objects"},
        {"a vertex beyond the far plane, depth clamped without its range",
         [](DrawState& s) {
             s.dispatch = true;
             s.vertices[2][0][2] = 1.5f;
         },
         "depth clamp without a colour-calculator viewport"},
        {"every primitive rejected",
         [](DrawState& s) {
             s.dispatch = true;
             s.clip = 3u << 13;
         },
         nullptr},
        {"clip mode 1",
         [](DrawState& s) {
             s.dispatch = true;
             s.clip = 1u << 13;
         },
         "clip mode 1 not modelled"},
        // The layout class names the first target's tiling (the target is
        // linear): a Y or X class stops the draw before anything runs, the
        // linear class lets it run (to the missing kernel). The driver's own
        // clears and copies (statistics off) place their targets without
        // the class.
        {"a Y layout class with a linear first target",
         [](DrawState& s) {
             s.dispatch = true;
             s.layoutClass = 0x02800080;
         },
         "render-target layout class 0x2800080 (register 0x7008) with a linear render target 0"},
        {"an X layout class with a linear first target",
         [](DrawState& s) {
             s.dispatch = true;
             s.layoutClass = 0x02800200;
         },
         "render-target layout class 0x2800200 (register 0x7008) with a linear render target 0"},
        {"the linear layout class with a linear first target",
         [](DrawState& s) {
             s.dispatch = true;
             s.layoutClass = 0x02800000;
         },
         "fragment kernel at 0x0, outside the batch's objects"},
        {"a Y layout class at an internal draw",
         [](DrawState& s) {
             s.dispatch = true;
             s.statistics = false;
             s.layoutClass = 0x02800080;
         },
         "fragment kernel at 0x0, outside the batch's objects"},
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

// The fragment-shader command's enables (dword 4 bits 0-2) choose the
// kernel that runs, each in its slot: SIMD8 in slot 0; SIMD32 in slot 1 and
// SIMD16 in slot 2 beside another width, slot 0 alone. Each slot holds a
// kernel of its own width, writing every covered pixel; a draw whose
// threads ran the wrong one, or the wrong channels of a half, leaves
// pixels unwritten. A SIMD32 kernel beside another runs when the device
// forces its width; a forced width that is not enabled is ignored. The
// widths' thread counts differ by what the triangle's subspans give, eight
// a SIMD32 thread.
TEST(GpuPrimitiveTest, TheFragmentEnablesChooseTheKernelThatRuns) {
    constexpr uint32_t kSlotAt[3] = {kKernel, kKernel + 0x40, kKernel + 0x80};
    // The width of slot k's kernel for the enables.
    auto widthOf = [](uint32_t enables, uint32_t slot) -> uint32_t {
        const uint32_t count = __builtin_popcount(enables);
        if (count == 1) return slot == 0 ? (enables == 1 ? 8 : enables == 2 ? 16 : 32) : 0;
        const uint32_t widths[3] = {8, 32, 16};
        const uint32_t bits[3] = {1, 4, 2};
        return (enables & bits[slot]) != 0 ? widths[slot] : 0;
    };
    auto draw = [&](uint32_t enables, uint32_t forced, std::vector<uint8_t>* memory) {
        DrawState s;
        s.dispatch = true;
        s.forcedWidth = forced;
        // Every slot's kernel writes r3 onwards, past each payload.
        for (uint32_t slot = 0; slot < 3; ++slot) {
            const uint32_t width = widthOf(enables, slot);
            if (width != 0) s.kernels[kSlotAt[slot]] = RenderTargetWriteKernel(9, width, 3, 11);
        }
        s.kernel = s.kernels.count(kKernel) ? s.kernels[kKernel] : std::vector<uint8_t>{0};
        s.fragment = {0x78200006, kSlotAt[0], 0, 0, enables, 3u << 16 | 3u << 8 | 3u,
                      kSlotAt[1], kSlotAt[2]};
        return Draw(s, memory);
    };
    std::vector<uint8_t> reference;
    const simgpu::BatchResult simd8 = draw(1, 0, &reference);
    ASSERT_TRUE(simd8.ended) << simd8.fault;
    std::set<std::pair<int, int>> written, subspans;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            uint32_t red = 0;
            std::memcpy(&red, &reference[kPixels + (y * kSize + x) * 16], 4);
            if (red == 0) continue;
            written.insert({x, y});
            subspans.insert({x & ~1, y & ~1});
        }
    ASSERT_GT(subspans.size(), 16u);
    const struct {
        uint32_t enables, forced, width;
    } cases[] = {
        {2, 0, 16},  {4, 0, 32},  {3, 0, 16}, {7, 0, 16},  {7, 32, 32}, {7, 8, 8},
        {5, 32, 32}, {6, 32, 32}, {6, 0, 16}, {3, 32, 16}, {4, 16, 32}, {5, 0, 8},
    };
    const auto threads = [&](uint32_t width) {
        const uint64_t per = width / 4;
        return (subspans.size() + per - 1) / per;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("enables " + std::to_string(c.enables) + " forced " +
                     std::to_string(c.forced));
        std::vector<uint8_t> memory;
        const simgpu::BatchResult r = draw(c.enables, c.forced, &memory);
        ASSERT_TRUE(r.ended) << r.fault;
        EXPECT_EQ(r.threads + threads(8), simd8.threads + threads(c.width));
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                uint32_t red = 0;
                std::memcpy(&red, &memory[kPixels + (y * kSize + x) * 16], 4);
                EXPECT_EQ(red != 0, written.count({x, y}) != 0) << x << "," << y;
            }
    }
    // No kernel enabled stops the draw.
    DrawState s;
    s.dispatch = true;
    s.kernel = RenderTargetWriteKernel(9, 8);
    s.fragment = {0x78200006, kKernel, 0, 0, 0, 3u << 16, 0, 0};
    const simgpu::BatchResult none = Draw(s);
    EXPECT_FALSE(none.ended);
    EXPECT_EQ(none.fault.rfind("fragment stage without a SIMD8, SIMD16 or SIMD32 kernel", 0), 0u)
        << none.fault;
}

// The attribute setup hands the kernel two registers of planes per input
// from its start register: component c of input i in register 2 i + c / 2,
// elements 4 (c % 2) + {0, 1, 3} = the differences to vertices 1 and 2 and
// vertex 0's value; a flat input has only the constant, the provoking
// vertex's value, by the setup command's select for the topology (a
// polygon's first vertex whatever the select). The
// kernel writes r2-r5 as its colour, so channel k of the first thread
// shows element k of each register.
TEST(GpuPrimitiveTest, TheAttributeSetupGivesTheKernelItsInputPlanes) {
    struct Case {
        uint32_t topology;
        uint32_t provoking;  // setup dword 3
        uint32_t flat;       // attribute setup dword 11
        int expected;        // the vertex the flat input takes, -1 smooth
    };
    const Case cases[] = {
        {4, 0, 0, -1},
        {4, 0, 2, 0},
        {4, 1u << 29, 2, 1},
        {4, 2u << 29, 2, 2},
        {6, 2u << 25, 2, 2},
        {6, 1u << 25, 2, 1},
        // A polygon's flat inputs take its first vertex whatever the selects.
        {14, 0, 2, 0},
        {14, 2u << 29 | 2u << 25, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("topology " + std::to_string(c.topology) + " select " +
                     std::to_string(c.provoking) + " flat " + std::to_string(c.flat));
        DrawState s;
        s.topology = c.topology;
        s.dispatch = true;
        s.kernel = RenderTargetWriteKernel(9, 8);
        // Two inputs, swizzled, from slot 2 on: sources 0 and 1.
        s.attributes[0] = 2u << 22 | 1u << 21 | 1u << 11 | 1u << 4;
        s.attributes[1] = 1u << 16;
        s.attributes[2] = c.flat;
        s.provoking = c.provoking;
        // A triangle over the whole target, and distinct attributes.
        const float clip[3][2] = {{-1.5f, 1.5f}, {3.0f, 1.5f}, {-1.5f, -3.0f}};
        for (int v = 0; v < 3; ++v) {
            const float f = static_cast<float>(v);
            const float values[3][4] = {{clip[v][0], clip[v][1], 0, 1},
                                        {1 + f, 10 + 3 * f, 100 + 7 * f, 0.5f},
                                        {2 * f + 0.25f, 5 - f, 7 + f * f, 9 - f}};
            std::memcpy(s.vertices[v], values, sizeof values);
        }
        std::vector<uint8_t> memory;
        const simgpu::BatchResult r = Draw(s, &memory);
        ASSERT_TRUE(r.ended) << r.fault;
        auto pixel = [&](int x, int y) {
            std::array<float, 4> p;
            std::memcpy(p.data(), &memory[kPixels + (y * kSize + x) * 16], 16);
            return p;
        };
        const auto& A = s.vertices;  // [vertex][1] and [vertex][2]: the inputs
        const int b = c.expected < 0 ? 0 : c.expected;
        const bool flat = c.expected >= 0;
        // Channel 0 (pixel 0, 0): the differences to vertex 1.
        EXPECT_EQ(pixel(0, 0)[0], A[1][1][0] - A[0][1][0]);
        EXPECT_EQ(pixel(0, 0)[2], flat ? 0.0f : A[1][2][0] - A[0][2][0]);
        // Channel 1 (pixel 1, 0): the differences to vertex 2.
        EXPECT_EQ(pixel(1, 0)[0], A[2][1][0] - A[0][1][0]);
        EXPECT_EQ(pixel(1, 0)[1], A[2][1][2] - A[0][1][2]);
        EXPECT_EQ(pixel(1, 0)[2], flat ? 0.0f : A[2][2][0] - A[0][2][0]);
        // Channel 3 (pixel 1, 1): the constants of components 0 and 2.
        EXPECT_EQ(pixel(1, 1),
                  (std::array<float, 4>{A[0][1][0], A[0][1][2], A[b][2][0], A[b][2][2]}));
        // Channel 7 (pixel 3, 1): the constants of components 1 and 3.
        EXPECT_EQ(pixel(3, 1),
                  (std::array<float, 4>{A[0][1][1], A[0][1][3], A[b][2][1], A[b][2][3]}));
    }
}

// An entry of the constant source 0x06 gives its input the point
// coordinates: on a point of side 8 at the target's centre, s's plane
// steps 1/8 a pixel right and t's 1/8 a row down (up with the entry's bit
// 12), both 1/2 at the centre, with z = 0 and w = 1; off a point the input
// reads (0, 0, 0, 1). Channels 0-7 of the first thread are the pixels of
// the subspans at (12, 12) and (14, 12).
TEST(GpuPrimitiveTest, PointCoordinateEntriesGiveThePointCoordinates) {
    for (const uint32_t entry : {0x0600u, 0x1600u}) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        DrawState s;
        s.topology = 1;
        s.dispatch = true;
        s.kernel = RenderTargetWriteKernel(9, 8);
        s.attributes[0] = 1u << 22 | 1u << 21 | 1u << 11 | 1u << 4;
        s.attributes[1] = entry;
        s.provoking = 1u << 11 | 8u * 8;  // the command's point width, 8
        s.vertices[0][0][0] = s.vertices[0][0][1] = 0;
        std::vector<uint8_t> memory;
        const simgpu::BatchResult r = Draw(s, &memory);
        ASSERT_TRUE(r.ended) << r.fault;
        auto pixel = [&](int x, int y) {
            std::array<float, 4> p;
            std::memcpy(p.data(), &memory[kPixels + (y * kSize + x) * 16], 16);
            return p;
        };
        const float dt = entry == 0x1600 ? -0.125f : 0.125f;
        EXPECT_EQ(pixel(12, 12)[0], 0.125f);  // s: a
        EXPECT_EQ(pixel(13, 12)[0], 0.0f);    // s: b
        EXPECT_EQ(pixel(13, 13)[0], 0.5f);    // s at the centre
        EXPECT_EQ(pixel(13, 13)[1], 0.0f);    // z
        EXPECT_EQ(pixel(14, 12)[0], 0.0f);    // t: a
        EXPECT_EQ(pixel(15, 12)[0], dt);      // t: b
        EXPECT_EQ(pixel(15, 13)[0], 0.5f);    // t at the centre
        EXPECT_EQ(pixel(15, 13)[1], 1.0f);    // w
    }
    DrawState s;
    s.dispatch = true;
    s.kernel = RenderTargetWriteKernel(9, 8);
    s.attributes[0] = 1u << 22 | 1u << 21 | 1u << 11 | 1u << 4;
    s.attributes[1] = 0x0600;
    const float clip[3][2] = {{-1.5f, 1.5f}, {3.0f, 1.5f}, {-1.5f, -3.0f}};
    for (int v = 0; v < 3; ++v) {
        s.vertices[v][0][0] = clip[v][0];
        s.vertices[v][0][1] = clip[v][1];
    }
    std::vector<uint8_t> memory;
    const simgpu::BatchResult r = Draw(s, &memory);
    ASSERT_TRUE(r.ended) << r.fault;
    std::array<float, 4> p, q;
    std::memcpy(p.data(), &memory[kPixels + (1 * kSize + 1) * 16], 16);
    std::memcpy(q.data(), &memory[kPixels + (1 * kSize + 3) * 16], 16);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 0.0f);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], 1.0f);
}

// The fragment push-constant command's four buffers fill the thread's
// registers from its start register in buffer order, each buffer's
// 32-byte registers after the previous one's; buffers of no length give
// none. The kernel shows r2-r5 as channel k's red to alpha.
TEST(GpuPrimitiveTest, PushConstantBuffersFollowEachOtherInTheRegisters) {
    struct Case {
        const char* what;
        uint32_t units[4];
    };
    const Case cases[] = {
        {"buffers 0 and 1", {1, 3, 0, 0}},
        {"buffers 0, 2 and 3, buffer 1 empty", {1, 0, 1, 2}},
        {"buffers 1 and 3 alone", {0, 2, 0, 2}},
    };
    const uint32_t offsets[4] = {0x400, 0x500, 0x600, 0x700};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawState s;
        s.dispatch = true;
        s.kernel = RenderTargetWriteKernel(9, 8);
        const float clip[3][2] = {{-1.5f, 1.5f}, {3.0f, 1.5f}, {-1.5f, -3.0f}};
        for (int v = 0; v < 3; ++v) {
            s.vertices[v][0][0] = clip[v][0];
            s.vertices[v][0][1] = clip[v][1];
        }
        // Word e of register r of buffer b: 1000 b + 10 r + e; the
        // registers the kernel should see, in order.
        std::vector<std::array<float, 8>> expected;
        for (uint32_t b = 0; b < 4; ++b) {
            std::vector<float>& words = s.words[offsets[b]];
            for (uint32_t r = 0; r < c.units[b]; ++r) {
                std::array<float, 8> reg;
                for (uint32_t e = 0; e < 8; ++e) reg[e] = 1000.0f * b + 10.0f * r + e;
                words.insert(words.end(), reg.begin(), reg.end());
                expected.push_back(reg);
            }
        }
        ASSERT_EQ(expected.size(), 4u);
        s.stages[0x7817] = {0x78170005,
                            c.units[0] | c.units[1] << 16,
                            c.units[2] | c.units[3] << 16,
                            offsets[0] | 3,
                            offsets[1],
                            offsets[2],
                            offsets[3]};
        std::vector<uint8_t> memory;
        const simgpu::BatchResult r = Draw(s, &memory);
        ASSERT_TRUE(r.ended) << r.fault;
        // Channels 0-7 of the first thread: the subspans at (0, 0) and (2, 0).
        const int channel[8][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1},
                                   {2, 0}, {3, 0}, {2, 1}, {3, 1}};
        for (int k = 0; k < 8; ++k) {
            std::array<float, 4> p;
            std::memcpy(p.data(), &memory[kPixels + (channel[k][1] * kSize + channel[k][0]) * 16],
                        16);
            EXPECT_EQ(p, (std::array<float, 4>{expected[0][k], expected[1][k], expected[2][k],
                                               expected[3][k]}))
                << "channel " << k;
        }
    }
}

// Gives the draw the kernel that writes r2-r5 as its colour and, through
// four fragment push-constant registers, `colour` in every channel.
void DrawInColour(DrawState* s, const std::array<float, 4>& colour) {
    s->dispatch = true;
    s->kernel = RenderTargetWriteKernel(9, 8);
    std::vector<float>& words = s->words[0x400];
    for (float channel : colour) words.insert(words.end(), 8, channel);
    s->stages[0x7817] = {0x78170005, 4, 0, 0x400 | 3, 0, 0, 0};
}

// Checks that the pixels `inside` names hold `colour` and the others 0;
// answers how many are inside.
int ExpectPixelsInColour(const std::vector<uint8_t>& memory, const std::array<float, 4>& colour,
                         const std::function<bool(int x, int y)>& inside) {
    int covered = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const bool in = inside(x, y);
            covered += in;
            std::array<float, 4> p;
            std::memcpy(p.data(), &memory[kPixels + (y * kSize + x) * 16], 16);
            const std::array<float, 4> expected = in ? colour : std::array<float, 4>{};
            EXPECT_EQ(p, expected) << "pixel " << x << ", " << y;
        }
    }
    return covered;
}

// The drawing rectangle's origin (dword 3: x in bits 0-15, y in 16-31)
// moves every primitive's window coordinates: the triangle's window
// corners (8, 24), (24, 24) and (16, 8) cover the pixels whose centres
// lie inside it (no centre lies on an edge), moved by the origin. The
// kernel shows the fragment push constants as the colour.
TEST(GpuPrimitiveTest, TheDrawingRectangleOriginMovesThePrimitives) {
    const uint32_t origins[][2] = {{0, 0}, {5, 3}, {0, 7}, {6, 0}};
    const std::array<float, 4> colour = {1.0f, 0.25f, 0.5f, 0.75f};
    for (const auto& origin : origins) {
        SCOPED_TRACE("origin " + std::to_string(origin[0]) + ", " + std::to_string(origin[1]));
        DrawState s;
        DrawInColour(&s, colour);
        s.origin = origin[1] << 16 | origin[0];
        std::vector<uint8_t> memory;
        const simgpu::BatchResult r = Draw(s, &memory);
        ASSERT_TRUE(r.ended) << r.fault;
        const int covered = ExpectPixelsInColour(memory, colour, [&](int x, int y) {
            // The pixel's centre in the unmoved triangle's frame.
            const double cx = x + 0.5 - origin[0], cy = y + 0.5 - origin[1];
            return cy < 24 && cx > 8 + (24 - cy) / 2 && cx < 24 - (24 - cy) / 2;
        });
        EXPECT_GT(covered, 100);
    }
}

// A rectangle of a rectangle list that leaves the clip volume is cut as
// the polygon of its four corners (the fourth opposite the second) and
// its pieces draw as the rectangle would: never culled, each pixel whose
// centre lies inside the rectangle and the volume once. The rectangles
// are axis-aligned in clip space with w = 1, their depth z = a + b x, so
// a pixel is inside where its centre's clip x and y lie within the
// rectangle and its z within the depth planes (no centre lies on a
// boundary); the guard band lies outside the target. The kernel shows
// the fragment push constants as the colour.
TEST(GpuPrimitiveTest, ARectangleLeavingTheClipVolumeIsCutToIt) {
    struct Case {
        const char* what;
        float x0, x1, y0, y1;  // the rectangle in clip space
        float a, b;            // z = a + b x
        uint32_t clip;         // clip dword 2
        uint32_t cull;
    };
    constexpr uint32_t kEnable = 1u << 31, kDepth = 1u << 27, kZeroToW = 1u << 30;
    const Case cases[] = {
        {"cut at both depth planes, -w to w", -1, 1, -1, 1, 0, 3, kEnable | kDepth, 1},
        {"cut at the near plane, 0 to w", -1, 1, -1, 1, 0, 3, kEnable | kDepth | kZeroToW, 1},
        {"cut at the far plane, every face culled", -1, 0.75f, -0.5f, 1, 0.5f, -2,
         kEnable | kDepth, 0},
        {"far outside the guard band", -1000, 1000, -1000, 1000, 0, 0, kEnable, 1},
        {"outside the guard band on one side", -1000, 0.5f, -0.25f, 1000, 0, 0, kEnable, 1},
        {"wholly beyond the far plane", -1, 1, -1, 1, 2, 0.5f, kEnable | kDepth, 1},
    };
    const std::array<float, 4> colour = {1.0f, 0.25f, 0.5f, 0.75f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawState s;
        DrawInColour(&s, colour);
        s.topology = 15;
        s.clip = c.clip;
        s.cull = c.cull;
        const float band[4] = {-2, 2, -2, 2};
        std::memcpy(s.guardBand, band, sizeof band);
        // Corners (x0, y0), (x1, y0), (x1, y1): the second between the others.
        const float corners[3][2] = {{c.x0, c.y0}, {c.x1, c.y0}, {c.x1, c.y1}};
        for (int v = 0; v < 3; ++v) {
            const float position[4] = {corners[v][0], corners[v][1],
                                       c.a + c.b * corners[v][0], 1};
            std::memcpy(s.vertices[v][0], position, sizeof position);
        }
        std::vector<uint8_t> memory;
        const simgpu::BatchResult r = Draw(s, &memory);
        ASSERT_TRUE(r.ended) << r.fault;
        const double zMin = (c.clip & kZeroToW) != 0 ? 0 : -1;
        const int covered = ExpectPixelsInColour(memory, colour, [&](int x, int y) {
            // The viewport maps clip x to 16 x + 16 and y to 16 - 16 y.
            const double cx = (x + 0.5 - 16) / 16, cy = (16 - (y + 0.5)) / 16;
            const double z = c.a + c.b * cx;
            return cx > c.x0 && cx < c.x1 && cy > c.y0 && cy < c.y1 &&
                   ((c.clip & kDepth) == 0 || (z >= zMin && z <= 1));
        });
        if (std::min(c.a + c.b * c.x0, c.a + c.b * c.x1) <= 1) {
            EXPECT_GT(covered, 100);
        } else {
            EXPECT_EQ(covered, 0);
        }
    }
}

}  // namespace
