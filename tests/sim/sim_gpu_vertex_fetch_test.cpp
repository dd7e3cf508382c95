// The simulated GPU's vertex fetch over a host buffer: the element and
// buffer commands as the driver writes them, and the four words each
// element gives a vertex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "sim/gpu/vertex_fetch.h"

namespace {

using simgpu::ElementValue;

constexpr uint64_t kAddress = 0x10000;
constexpr uint32_t kOne = 0x3F800000;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class GpuVertexFetchTest : public ::testing::Test {
  protected:
    // 64 floats: float i holds i + 0.5.
    GpuVertexFetchTest() : bytes_(256) {
        for (uint32_t i = 0; i < 64; ++i) {
            const float f = i + 0.5f;
            std::memcpy(bytes_.data() + 4 * i, &f, 4);
        }
    }

    simgpu::AddressSpace Memory() {
        return simgpu::AddressSpace({{1, kAddress, bytes_.size(), bytes_.data()}});
    }

    // One buffer (index 0 unless given) of the pitch over the 256 bytes.
    static std::vector<uint32_t> Buffers(uint32_t pitch, uint32_t extra = 0, uint32_t step = 0) {
        return {0x78080003, 0x00034000 | extra | pitch, uint32_t{kAddress},
                uint32_t{kAddress} + 255, step};
    }

    std::vector<ElementValue> Fetch(const std::vector<uint32_t>& elementCommand,
                                    const std::vector<uint32_t>& bufferCommand, uint32_t vertex,
                                    uint32_t instance = 0, std::string* fault = nullptr,
                                    uint32_t startInstance = 0) {
        std::vector<simgpu::VertexElement> elements;
        std::vector<simgpu::VertexBuffer> buffers;
        EXPECT_EQ(simgpu::DecodeVertexElements(elementCommand, &elements), "");
        EXPECT_EQ(simgpu::DecodeVertexBuffers(bufferCommand, &buffers), "");
        std::vector<ElementValue> values;
        const std::string f = simgpu::FetchVertex(Memory(), elements, buffers, vertex, instance,
                                                  startInstance, vertex, instance, &values);
        if (fault != nullptr)
            *fault = f;
        else
            EXPECT_EQ(f, "");
        return values;
    }

    std::vector<uint8_t> bytes_;
};

// The elements of a vertex-buffer draw and of the immediate mode, as the
// driver writes them.
TEST_F(GpuVertexFetchTest, ElementsDecodeTheirFields) {
    std::vector<simgpu::VertexElement> e;
    ASSERT_EQ(simgpu::DecodeVertexElements(
                  {0x78090003, 0x02400000, 0x11130000, 0x06008010, 0x56210000}, &e),
              "");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].buffer, 0u);
    EXPECT_EQ(e[0].format, 0x040u);
    EXPECT_EQ(e[0].offset, 0u);
    EXPECT_EQ((std::vector<uint32_t>{e[0].controls, e[0].controls + 4}),
              (std::vector<uint32_t>{1, 1, 1, 3}));
    EXPECT_EQ(e[1].buffer, 1u);
    EXPECT_EQ(e[1].format, 0x000u);
    EXPECT_EQ(e[1].offset, 16u);
    EXPECT_TRUE(e[1].edgeFlag);
    EXPECT_EQ((std::vector<uint32_t>{e[1].controls, e[1].controls + 4}),
              (std::vector<uint32_t>{5, 6, 2, 1}));
    EXPECT_NE(simgpu::DecodeVertexElements({0x78090001, 0x00400000, 0x11130000}, &e), "");
}

// Each format gives its components and each control its value; vec3
// sources get w = 1.0.
TEST_F(GpuVertexFetchTest, FormatsAndControlsFillTheFourWords) {
    const struct {
        const char* what;
        uint32_t format, controls, pitch, vertex;
        ElementValue expected;
    } cases[] = {
        {"four floats",
         0x000,
         0x11110000,
         16,
         2,
         {Bits(8.5f), Bits(9.5f), Bits(10.5f), Bits(11.5f)}},
        {"three floats", 0x040, 0x11130000, 12, 3, {Bits(9.5f), Bits(10.5f), Bits(11.5f), kOne}},
        {"two floats", 0x085, 0x11230000, 8, 1, {Bits(2.5f), Bits(3.5f), 0, kOne}},
        {"one float", 0x0D8, 0x12230000, 4, 5, {Bits(5.5f), 0, 0, kOne}},
        {"one integer", 0x0D7, 0x12240000, 4, 0, {Bits(0.5f), 0, 0, 1}},
        {"vertex and instance ids", 0x0D7, 0x56220000, 4, 7, {7, 3, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ElementValue> v = Fetch(
            {0x78090001, 0x02000000 | c.format << 16, c.controls}, Buffers(c.pitch), c.vertex, 3);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0], c.expected);
    }
}

// Each source format turns its components into words by GL's conversions:
// normalised unsigned c / (2^b - 1), signed max(c / (2^(b-1) - 1), -1),
// scaled the integer as a float, pure integers as they are, half and
// double floats to float, 16.16 fixed point over 65536, the packed
// 10-10-10-2 forms field by field and B, G, R, A bytes reordered.
// Components a format lacks take their control's 0 (or 1.0 for alpha).
TEST_F(GpuVertexFetchTest, SourceFormatsConvertEachComponent) {
    const auto f = [](double v) { return Bits(static_cast<float>(v)); };
    const struct {
        const char* what;
        uint32_t format;
        std::vector<uint8_t> bytes;
        ElementValue expected;
    } cases[] = {
        {"unorm8 x4", 0x0C7, {0, 51, 255, 128}, {f(0), f(51 / 255.0), f(1), f(128 / 255.0)}},
        {"unorm8 x3", 0x193, {255, 0, 51, 99}, {f(1), f(0), f(51 / 255.0), kOne}},
        {"snorm8 x2", 0x107, {0x81, 0x80}, {f(-1), f(-1), 0, kOne}},
        {"snorm8 x1", 0x141, {64}, {f(64 / 127.0), 0, 0, kOne}},
        {"sint8 x1", 0x142, {0xFE}, {0xFFFFFFFE, 0, 0, kOne}},
        {"uint8 x4", 0x0CB, {1, 2, 3, 250}, {1, 2, 3, 250}},
        {"sscaled8 x1", 0x149, {0xF6}, {f(-10), 0, 0, kOne}},
        {"sscaled8 x3", 0x195, {1, 0xFF, 100}, {f(1), f(-1), f(100), kOne}},
        {"uscaled8 x2", 0x11D, {200, 7}, {f(200), f(7), 0, kOne}},
        {"unorm16 x2", 0x0CC, {0xFF, 0xFF, 0x00, 0x80}, {f(1), f(32768 / 65535.0), 0, kOne}},
        {"snorm16 x1", 0x10B, {0x01, 0x80}, {f(-1), 0, 0, kOne}},
        {"sscaled16 x4", 0x093, {0xFF, 0xFF, 2, 0, 0, 0x80, 0xFF, 0x7F},
         {f(-1), f(2), f(-32768), f(32767)}},
        {"uint16 x2", 0x0CF, {0x34, 0x12, 0xFF, 0xFF}, {0x1234, 0xFFFF, 0, kOne}},
        {"sscaled32 x2", 0x095, {0xFE, 0xFF, 0xFF, 0xFF, 0x10, 0, 0, 0}, {f(-2), f(16), 0, kOne}},
        {"unorm32 x1", 0x0F1, {0xFF, 0xFF, 0xFF, 0xFF}, {f(1), 0, 0, kOne}},
        {"half x2", 0x0D0, {0x00, 0x3C, 0x00, 0xC1}, {f(1), f(-2.5), 0, kOne}},
        {"double x1", 0x08D, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, {f(1.5), 0, 0, kOne}},
        {"fixed x2", 0x0A0, {0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF}, {f(1.5), f(-1), 0, kOne}},
        // 10-10-10-2: red 1023, green 0, blue 512, alpha 1.
        {"2-10-10-10 unorm", 0x0C2, {0xFF, 0x03, 0x00, 0x60}, {f(1), f(0), f(512 / 1023.0), f(1 / 3.0)}},
        // Signed: red 511, green -512, blue -1; the alpha bits (2) read
        // unsigned normalised.
        {"2-10-10-10 snorm", 0x0C5, {0xFF, 0x01, 0xF8, 0xBF}, {f(1), f(-1), f(-1 / 511.0), f(2 / 3.0)}},
        // Red -511, green 1, blue 0, alpha bits 1; red -512, alpha bits 0.
        {"2-10-10-10 snorm, alpha 1", 0x0C5, {0x01, 0x06, 0x00, 0x40}, {f(-1), f(1 / 511.0), 0, f(1 / 3.0)}},
        {"2-10-10-10 snorm, alpha 0", 0x0C5, {0x00, 0x02, 0x00, 0x00}, {f(-1), 0, 0, 0}},
        {"2-10-10-10 integers", 0x0C4, {0xFF, 0x01, 0xF8, 0xBF}, {511, 512, 1023, 2}},
        {"bgra8", 0x0C0, {255, 0, 51, 128}, {f(51 / 255.0), f(0), f(1), f(128 / 255.0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::fill(bytes_.begin(), bytes_.end(), uint8_t{0});
        std::copy(c.bytes.begin(), c.bytes.end(), bytes_.begin());
        // Every component from the source; a missing alpha is 1.0.
        const std::vector<ElementValue> v =
            Fetch({0x78090001, 0x02000000 | c.format << 16, 0x11110000}, Buffers(16), 0);
        ASSERT_EQ(v.size(), 1u);
        ElementValue want = c.expected;
        EXPECT_EQ(v[0][0], want[0]);
        EXPECT_EQ(v[0][1], want[1]);
        EXPECT_EQ(v[0][2], want[2]);
        if (want[3] != kOne) {
            EXPECT_EQ(v[0][3], want[3]);
        }
    }
}

// Per-instance data steps once every step-rate instances; the element
// offset adds to the vertex's place; reads past the buffer's last byte and
// from a null buffer give 0.
TEST_F(GpuVertexFetchTest, InstancesOffsetsAndBufferEnds) {
    const std::vector<uint32_t> element{0x78090001, 0x02000008, 0x11110000};
    EXPECT_EQ(Fetch(element, Buffers(16, 1u << 20, 2), 9, 5)[0],
              (ElementValue{Bits(10.5f), Bits(11.5f), Bits(12.5f), Bits(13.5f)}));
    // The start instance adds whole elements after the division: instance
    // 5 of start 3 at step rate 2 reads element 3 + 2.
    EXPECT_EQ(Fetch(element, Buffers(16, 1u << 20, 2), 9, 5, nullptr, 3)[0],
              (ElementValue{Bits(22.5f), Bits(23.5f), Bits(24.5f), Bits(25.5f)}));
    // A step rate of 0: every instance reads the start instance's element.
    EXPECT_EQ(Fetch(element, Buffers(16, 1u << 20, 0), 9, 7, nullptr, 1)[0],
              (ElementValue{Bits(6.5f), Bits(7.5f), Bits(8.5f), Bits(9.5f)}));
    // Vertex 15 at pitch 16 from byte 8: 248-255 are in the buffer.
    EXPECT_EQ(Fetch(element, Buffers(16), 15)[0], (ElementValue{Bits(62.5f), Bits(63.5f), 0, 0}));
    EXPECT_EQ(Fetch(element, Buffers(16, 1u << 13), 1)[0], (ElementValue{0, 0, 0, 0}));
}

// What it cannot fetch stops the draw with one line.
TEST_F(GpuVertexFetchTest, UnknownFormatsAndMissingBuffersFault) {
    std::string fault;
    Fetch({0x78090001, 0x03FF0000, 0x11110000}, Buffers(4), 0, 0, &fault);
    EXPECT_EQ(fault, "vertex element format 0x1FF not modelled");
    Fetch({0x78090001, 0x06000000, 0x11110000}, Buffers(4), 0, 0, &fault);
    EXPECT_EQ(fault, "vertex element of buffer 1, which the vertex buffers do not hold");
    std::vector<uint32_t> outside = Buffers(16);
    outside[2] = 0x20000;
    outside[3] = 0x200FF;
    Fetch({0x78090001, 0x02000000, 0x11110000}, outside, 0, 0, &fault);
    EXPECT_EQ(fault, "vertex fetch from 0x20000, outside the batch's objects");
}

// A long draw checks a vertex range at once before it draws: the range
// answers true only where no vertex of it can fault, which each vertex's
// own fetch confirms. Reads stop at the buffer's last byte (past it the
// components read 0), so a buffer whose end lies inside the object holds
// any vertex index; one whose end passes the object's end does not.
TEST_F(GpuVertexFetchTest, AVertexRangeIsClearOnlyWhereNoFetchOfItFaults) {
    const uint32_t pastObject = uint32_t{kAddress} + 511;
    const struct {
        const char* what;
        std::vector<uint32_t> elements;
        uint32_t dword0, end, step, low, high, instance;
        bool clear;
        // The vertex whose own fetch faults when the range is not clear
        // (none where nothing would fault but the range cannot tell).
        int64_t faulting;
    } cases[] = {
        {"vertices inside the object", {0x78090001, 0x02000000, 0x11110000}, 0x4010,
         uint32_t{kAddress} + 255, 0, 0, 15, 0, true, -1},
        {"a range read from its low vertex", {0x78090001, 0x02000000, 0x11110000}, 0x4010,
         uint32_t{kAddress} + 255, 0, 7, 9, 0, true, -1},
        {"the last vertex past the object", {0x78090001, 0x02000000, 0x11110000}, 0x4010,
         pastObject, 0, 0, 16, 0, false, 16},
        {"an offset carrying the last vertex past it", {0x78090001, 0x02000008, 0x11110000},
         0x4010, pastObject, 0, 0, 15, 0, false, 15},
        {"vertices past the buffer's end read nothing", {0x78090001, 0x02000000, 0x11110000},
         0x4010, uint32_t{kAddress} + 255, 0, 0, 4000, 0, true, -1},
        {"per instance: the instance's element alone", {0x78090001, 0x02000000, 0x11110000},
         0x104010, pastObject, 1, 0, 100000, 3, true, -1},
        {"per instance past the object", {0x78090001, 0x02000000, 0x11110000}, 0x104010,
         pastObject, 1, 0, 3, 16, false, 0},
        {"a null buffer reads nothing", {0x78090001, 0x02000000, 0x11110000}, 0x6010,
         pastObject, 0, 0, 100000, 0, true, -1},
        {"an element that reads no buffer", {0x78090001, 0x07FF0000, 0x22230000}, 0x4010,
         pastObject, 0, 0, 100000, 0, true, -1},
        {"an unknown format", {0x78090001, 0x03FF0000, 0x11110000}, 0x4010,
         uint32_t{kAddress} + 255, 0, 0, 1, 0, false, 0},
        {"a missing buffer", {0x78090001, 0x06000000, 0x11110000}, 0x4010,
         uint32_t{kAddress} + 255, 0, 0, 1, 0, false, 0},
        {"an unknown control", {0x78090001, 0x02000000, 0x11170000}, 0x4010,
         uint32_t{kAddress} + 255, 0, 0, 1, 0, false, 0},
        {"an empty range", {0x78090001, 0x02000000, 0x11110000}, 0x4010,
         uint32_t{kAddress} + 255, 0, 5, 4, 0, false, -1},
    };
    const simgpu::AddressSpace memory = Memory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<simgpu::VertexElement> elements;
        std::vector<simgpu::VertexBuffer> buffers;
        ASSERT_EQ(simgpu::DecodeVertexElements(c.elements, &elements), "");
        ASSERT_EQ(simgpu::DecodeVertexBuffers(
                      {0x78080003, c.dword0, uint32_t{kAddress}, c.end, c.step}, &buffers),
                  "");
        EXPECT_EQ(simgpu::FetchesWithoutFault(memory, elements, buffers, c.low, c.high,
                                              c.instance, 0),
                  c.clear);
        std::vector<ElementValue> values;
        for (uint64_t v = c.low; v <= c.high && v <= c.low + 64; ++v) {
            const auto vertex = static_cast<uint32_t>(v);
            const std::string fault = simgpu::FetchVertex(memory, elements, buffers, vertex,
                                                          c.instance, 0, vertex, c.instance,
                                                          &values);
            EXPECT_EQ(fault.empty(), c.faulting < 0 || int64_t{vertex} < c.faulting)
                << "vertex " << vertex << ": " << fault;
        }
        if (c.faulting > int64_t{c.low} + 64) {
            const auto vertex = static_cast<uint32_t>(c.faulting);
            EXPECT_NE(simgpu::FetchVertex(memory, elements, buffers, vertex, c.instance, 0,
                                          vertex, c.instance, &values),
                      "");
        }
    }
}

}  // namespace
