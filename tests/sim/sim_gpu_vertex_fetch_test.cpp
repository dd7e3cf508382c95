// The simulated GPU's vertex fetch over a host buffer: the element and
// buffer commands as the driver writes them, and the four words each
// element gives a vertex.
#include <gtest/gtest.h>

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
    Fetch({0x78090001, 0x02C70000, 0x11110000}, Buffers(4), 0, 0, &fault);
    EXPECT_EQ(fault, "vertex element format 0x0C7 not modelled");
    Fetch({0x78090001, 0x06000000, 0x11110000}, Buffers(4), 0, 0, &fault);
    EXPECT_EQ(fault, "vertex element of buffer 1, which the vertex buffers do not hold");
    std::vector<uint32_t> outside = Buffers(16);
    outside[2] = 0x20000;
    outside[3] = 0x200FF;
    Fetch({0x78090001, 0x02000000, 0x11110000}, outside, 0, 0, &fault);
    EXPECT_EQ(fault, "vertex fetch from 0x20000, outside the batch's objects");
}

}  // namespace
