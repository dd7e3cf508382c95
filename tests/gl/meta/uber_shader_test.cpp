// The pixel paths' uber shader: its interfaces and body order, and whole
// transfers on the IL interpreter (one body per interface) against GL's
// conversion rules computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <set>
#include <vector>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "compiler/backend/shader_container.h"
#include "gl/meta/kernels/uber_shader_kernel.h"
#include "sim/il/il_interpreter.h"
#include "sim/il/il_listing.h"

namespace {

using sim_il::Vec4;

uint32_t F(float v) {
    return std::bit_cast<uint32_t>(v);
}
float AsFloat(uint32_t v) {
    return std::bit_cast<float>(v);
}

struct Kernel {
    Kernel() : handle(BuildUberShaderKernel()) {
        if (handle != nullptr) program = sim_il::DecodeContainer(*handle->container);
    }
    ~Kernel() {
        if (handle != nullptr) DestroyShaderContainerHandle(handle);
    }
    ShaderContainerHandle* handle;
    sim_il::DecodedProgram program;
};

// One fragment of the kernel with six selections: its colour output.
struct Selection {
    std::array<uint32_t, 6> bodies;
    std::vector<std::pair<uint32_t, Vec4>> constants;
    Vec4 coordinate;  // in1: pixel x, y, element index, 0
};

Vec4 RunKernel(const Kernel& k, const Selection& r, sim_il::Interpreter* in) {
    for (uint32_t i = 0; i < 6; ++i) in->interfaceSelections[i] = r.bodies[i];
    for (const auto& [index, value] : r.constants) in->constants[index] = value;
    in->inputs[1] = r.coordinate;
    EXPECT_TRUE(in->Run(k.program.instructions)) << in->Error();
    return in->outputs[0];
}

sim_il::Texture Row(const std::vector<Vec4>& texels) {
    sim_il::Texture t;
    t.width = static_cast<uint32_t>(texels.size());
    t.height = 1;
    t.Resize();
    for (uint32_t x = 0; x < t.width; ++x) t.At(x, 0, 0) = texels[x];
    return t;
}

TEST(UberShaderKernel, InterfacesAndBodyOrder) {
    Kernel k;
    ASSERT_NE(k.handle, nullptr);
    ASSERT_EQ(k.program.error, "");
    // Every body belongs to exactly one interface, and is written once.
    std::multiset<uint32_t> selectable;
    const uint32_t counts[] = {26, 10, 18, 8, 11, 31};
    for (uint32_t i = 0; i < kUberShaderInterfaceCount; ++i) {
        const UberShaderInterfaceTables t = UberShaderInterface(i);
        EXPECT_EQ(t.count, counts[i]) << i;
        selectable.insert(t.tables, t.tables + t.count);
    }
    EXPECT_EQ(UberShaderInterface(6).tables, nullptr);
    std::vector<uint32_t> all(kUberShaderBodyCount);
    for (uint32_t b = 0; b < kUberShaderBodyCount; ++b) all[b] = b;
    EXPECT_EQ(std::vector<uint32_t>(selectable.begin(), selectable.end()), all);
    // The listing: six calls in interface order, then the bodies in their
    // written order, then the end.
    std::vector<uint32_t> calls, begins;
    uint32_t ends = 0;
    for (const ILInstruction* in : k.program.instructions) {
        if (in->Opcode() == 255) calls.push_back(in->TargetNumber());
        if (in->Opcode() == 256) begins.push_back(in->TargetNumber());
        ends += in->Opcode() == 257;
    }
    EXPECT_EQ(calls, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    const uint32_t* order = UberShaderBodyOrder();
    EXPECT_EQ(begins, std::vector<uint32_t>(order, order + kUberShaderBodyCount));
    EXPECT_EQ(ends, kUberShaderBodyCount);
    EXPECT_EQ(begins[2], 100u);
    EXPECT_EQ(begins.back(), 102u);
    EXPECT_EQ(k.program.instructions.back()->Opcode(), 450u);
}

// GL's normalised packing: clamp to [0, 1], times the maximum, nearest.
uint32_t PackUnorm(double v, uint32_t maximum) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * maximum));
}

TEST(UberShaderKernel, Rgba8ToBgra8WithScaleAndBias) {
    Kernel k;
    ASSERT_NE(k.handle, nullptr);
    // Source texels as the sampler returns them (normalised floats).
    const std::array<uint8_t, 4> source[] = {
        {0, 64, 128, 255}, {255, 255, 0, 1}, {17, 200, 99, 128}};
    const float scale[4] = {0.5f, 2.0f, 1.0f, -1.0f};
    const float bias[4] = {0.25f, -0.5f, 0.1f, 1.0f};
    std::vector<Vec4> texels;
    for (const auto& s : source)
        texels.push_back({F(s[0] / 255.0f), F(s[1] / 255.0f), F(s[2] / 255.0f), F(s[3] / 255.0f)});
    // BGRA8 word: blue in bits 0-7, green 8-15, red 16-23, alpha 24-31;
    // after the destination arrangement zyxw, channel x carries blue.
    const Vec4 maxima{F(255), F(255), F(255), F(255)};
    const Vec4 shifts{0, 8, 16, 24};
    for (uint32_t x = 0; x < 3; ++x) {
        sim_il::Interpreter in;
        in.textures[0] = Row(texels);
        const Selection r{{0, 14, 25, 27, 35, 42},
                          {{3, {F(scale[0]), F(scale[1]), F(scale[2]), F(scale[3])}},
                           {4, {F(bias[0]), F(bias[1]), F(bias[2]), F(bias[3])}},
                           {5, maxima},
                           {6, shifts}},
                          {F(x + 0.5f), F(0.5f), 0, 0}};
        const Vec4 out = RunKernel(k, r, &in);
        uint32_t c[4];
        for (uint32_t i = 0; i < 4; ++i)
            c[i] = PackUnorm(source[x][i] / 255.0 * scale[i] + bias[i], 255);
        const uint32_t expected = c[2] | c[1] << 8 | c[0] << 16 | c[3] << 24;
        for (uint32_t byte = 0; byte < 4; ++byte) {
            const int got = static_cast<int>(out[0] >> 8 * byte & 0xFF);
            const int want = static_cast<int>(expected >> 8 * byte & 0xFF);
            EXPECT_LE(std::abs(got - want), 1) << x << " byte " << byte;
        }
        EXPECT_EQ(out[3], 1u);  // the integer 1 around the packed word
    }
}

TEST(UberShaderKernel, ThreeElementPixelsUnpackAndPackPerElement) {
    Kernel k;
    ASSERT_NE(k.handle, nullptr);
    // Two pixels of three 8-bit elements: (10, 20, 30), (250, 0, 128).
    const std::vector<Vec4> elements = {{10}, {20}, {30}, {250}, {0}, {128}};
    const Vec4 maxima{F(255), F(255), F(255), F(255)};
    for (uint32_t pixel = 0; pixel < 2; ++pixel) {
        for (uint32_t e = 0; e < 3; ++e) {
            // Element i of the destination row takes channel i mod 3.
            const uint32_t i = 3 * pixel + e;
            sim_il::Interpreter in;
            in.textures[0] = Row(elements);
            const Selection r{{6, 14, 24, 26, 29, 47},
                              {{2, maxima}, {5, maxima}},
                              {F(pixel + 0.5f), F(0.5f), F(static_cast<float>(i)), 0}};
            const Vec4 out = RunKernel(k, r, &in);
            EXPECT_EQ(out[0], elements[i][0]) << i;
            EXPECT_EQ(out[3], F(1.0f));
        }
    }
}

// The 5-9-9-9 shared-exponent encoding of GL's rules (exponent bias 15,
// nine mantissa bits).
uint32_t SharedExponent(float r, float g, float b) {
    const double top = 65408.0;
    const double c[3] = {std::clamp<double>(r, 0, top), std::clamp<double>(g, 0, top),
                         std::clamp<double>(b, 0, top)};
    const double largest = std::max({c[0], c[1], c[2]});
    int exponent =
        std::max(-16, largest > 0 ? static_cast<int>(std::floor(std::log2(largest))) : -128) + 16;
    if (std::floor(largest / std::exp2(exponent - 24) + 0.5) == 512) ++exponent;
    uint32_t word = static_cast<uint32_t>(exponent) << 27;
    for (int i = 0; i < 3; ++i)
        word |= static_cast<uint32_t>(std::floor(c[i] / std::exp2(exponent - 24) + 0.5)) << 9 * i;
    return word;
}

TEST(UberShaderKernel, SharedExponentPacking) {
    Kernel k;
    ASSERT_NE(k.handle, nullptr);
    const std::array<float, 3> cases[] = {
        {1.0f, 0.5f, 0.25f},     {511.75f, 3.0f, 0.0f},  // largest rounds to a mantissa of 512
        {1e6f, -5.0f, 65408.0f},                         // above the top, negative
        {0.0f, 0.0f, 0.0f},      {1e-7f, 2e-5f, 0.0f},   // below the smallest exponent
    };
    for (const auto& c : cases) {
        sim_il::Interpreter in;
        in.textures[0] = Row({{F(c[0]), F(c[1]), F(c[2]), F(1.0f)}});
        const Selection r{{0, 14, 24, 26, 29, 102}, {}, {F(0.5f), F(0.5f), 0, 0}};
        EXPECT_EQ(RunKernel(k, r, &in)[0], SharedExponent(c[0], c[1], c[2]))
            << c[0] << " " << c[1] << " " << c[2];
    }
}

TEST(UberShaderKernel, ColourMapsThroughTheMapSurface) {
    Kernel k;
    ASSERT_NE(k.handle, nullptr);
    // Maps of sizes 4, 2, 1 and 3 share one row; an entry past its map's
    // size is 0 and never read.
    const std::vector<float> maps[4] = {
        {0.0f, 0.1f, 0.7f, 1.0f}, {0.9f, 0.2f}, {0.33f}, {0.25f, 0.5f, 0.75f}};
    std::vector<Vec4> row(4);
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t i = 0; i < maps[c].size(); ++i) row[i][c] = F(maps[c][i]);
    const Vec4 sizes{F(3.0f), F(1.0f), F(0.0f), F(2.0f)};
    const float colours[][4] = {{0.4f, 0.6f, 0.5f, 0.2f}, {1.5f, -0.2f, 1.0f, 1.0f}};
    for (const auto& colour : colours) {
        sim_il::Interpreter in;
        in.textures[0] = Row({{F(colour[0]), F(colour[1]), F(colour[2]), F(colour[3])}});
        in.textures[1] = Row(row);
        const Selection r{{0, 14, 70, 26, 29, 39}, {{10, sizes}}, {F(0.5f), F(0.5f), 0, 0}};
        const Vec4 out = RunKernel(k, r, &in);
        for (uint32_t c = 0; c < 4; ++c) {
            // GL: the index is the clamped colour times (size - 1), rounded.
            const double size = static_cast<double>(maps[c].size());
            const auto index =
                static_cast<size_t>(std::lround(std::clamp<double>(colour[c], 0, 1) * (size - 1)));
            EXPECT_EQ(AsFloat(out[c]), maps[c][index]) << c;
        }
    }
}

}  // namespace
