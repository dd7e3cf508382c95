// Layout translation kernels on the IL interpreter: the texel (and sample)
// each reads for a destination pixel, against the arithmetic of their
// rules computed on the host, over a grid of pixels and at the worked
// points.
#include "gl/meta/kernels/layout_kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "compiler/backend/shader_container.h"
#include "sim/il/il_interpreter.h"
#include "sim/il/il_listing.h"

namespace {

using sim_il::Vec4;

// Where a kernel reads: texel (u, v) and, for multisample loads, a sample.
struct Read {
    int32_t u, v, sample;
    bool operator==(const Read&) const = default;
};

// Texels name their own position: u | v << 10 | sample << 20 in x, y and w.
uint32_t Code(int32_t u, int32_t v, int32_t s) {
    return static_cast<uint32_t>(u | v << 10 | s << 20);
}
Read Decode(uint32_t code) {
    return {static_cast<int32_t>(code & 0x3FF), static_cast<int32_t>(code >> 10 & 0x3FF),
            static_cast<int32_t>(code >> 20)};
}

class Kernel {
  public:
    Kernel(ShaderContainerHandle* handle, uint32_t samples, bool array = false) : handle_(handle) {
        EXPECT_NE(handle_, nullptr);
        if (handle_ == nullptr) return;
        program_ = sim_il::DecodeContainer(*handle_->container);
        EXPECT_EQ(program_.error, "");
        sim_il::Texture& t = texture_;
        t.width = 256;
        t.height = 128;
        t.layers = array ? 3 : 1;
        t.samples = samples;
        t.Resize();
        for (uint32_t l = 0; l < t.layers; ++l)
            for (uint32_t s = 0; s < samples; ++s)
                for (uint32_t y = 0; y < t.height; ++y)
                    for (uint32_t x = 0; x < t.width; ++x) {
                        const uint32_t c = Code(x, y, s) + (l << 28);
                        t.SampleAt(x, y, l, s) = {c, c, 0, c};
                    }
    }
    ~Kernel() {
        if (handle_ != nullptr) DestroyShaderContainerHandle(handle_);
    }
    // The output of pixel (x, y) with per-operation values z, w and the
    // number of the sample being written.
    Vec4 Run(int32_t x, int32_t y, int32_t z, int32_t w, uint32_t sample = 0) {
        sim_il::Interpreter in;
        in.textures[0] = texture_;
        auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
        in.inputs[1] = {f(x + 0.5f), f(y + 0.5f), f(static_cast<float>(z)),
                        f(static_cast<float>(w))};
        in.inputs[6] = {sample, 0, 0, 0};
        EXPECT_TRUE(in.Run(program_.instructions)) << in.Error() << " at " << x << ", " << y;
        return in.outputs[0];
    }
    const ShaderContainer* Container() const { return handle_->container; }

  private:
    ShaderContainerHandle* handle_;
    sim_il::DecodedProgram program_;
    sim_il::Texture texture_;
};

// The rules, on the host.
Read InterleaveA(int32_t X, int32_t Y, int32_t Z, int32_t W, int samples) {
    const int32_t A = samples == 4 ? 2 * (X / 4) + (Y % 2) + (Y / 2) * Z : (Y / 2) * Z + X / 4;
    const int32_t Q = A / W, R = A % W, H = W >> 1;
    const int32_t f = R >= H ? 1 : 0;
    const int32_t R2 = R - f * H;
    return {(4 * (A & 1) + 16 * (R2 / 4) + 8 * f) >> 2, 2 * Q + ((R2 / 2) & 1), 0};
}

Read InterleaveB(int32_t X, int32_t Y, int32_t Z, int32_t W, int samples) {
    const int32_t B = 4 * (X / 4) + 2 * (Y % 2) + (X % 2) + ((X / 2) & 1) * Z + 2 * (Y / 2) * Z;
    if (samples == 4) return {4 * ((B / 2) % W), 2 * (B / (2 * W)) + (B % 2), 0};
    return {4 * (B % W), 2 * (B / W), 0};
}

Read RowInterleave(int32_t X, int32_t Y, int32_t Z, int32_t W, int samples) {
    const int32_t A = samples == 4 ? 2 * (X / 16) + (Y % 2) + (Y / 2) * Z : (Y / 2) * Z + X / 16;
    const int32_t Q = A / W, R = A % W;
    return {2 * R + (X % 2), 2 * Q + ((X / 2) & 1), 0};
}

Read TileTranslate(int32_t X, int32_t Y) {
    const int32_t bx = X >> 3, by = Y >> 3, ox = X - 8 * bx, oy = Y - 8 * by;
    auto bit = [](int32_t v, int n) { return (v >> n) & 1; };
    return {16 * bx + 8 * bit(oy, 1) + 4 * bit(ox, 1) + 2 * bit(oy, 0) + bit(ox, 0),
            4 * by + 2 * bit(oy, 2) + bit(ox, 2), 0};
}

Read TileTranslateSamples(int32_t X, int32_t Y, uint32_t s, int samples) {
    const int32_t x0 = X & 1, y0 = Y & 1;
    int32_t Xp = (samples == 8 ? 4 : 2) * (X - x0) + x0 + 2 * static_cast<int32_t>(s & 1);
    if (samples == 8) Xp += static_cast<int32_t>(s & 4);
    const int32_t Yp = 2 * (Y - y0) + y0 + static_cast<int32_t>(s & 2);
    const Read t = TileTranslate(Xp, Yp);
    const int32_t U = t.u, V = t.v;
    if (samples == 4) {
        return {2 * (U >> 2) + (U & 1), 2 * (V >> 2) + (V & 1),
                ((U & 3) >> 1) + 2 * ((V & 3) >> 1)};
    }
    return {2 * (U >> 3) + (U & 1), 2 * (V >> 2) + (V & 1),
            4 * ((U >> 2) & 1) + ((U >> 1) & 1) + 2 * ((V >> 1) & 1)};
}

Read Retile(int32_t X, int32_t Y) {
    const int32_t bx = X >> 4, by = Y >> 2, ox = X - 16 * bx, oy = Y - 4 * by;
    auto bit = [](int32_t v, int n) { return (v >> n) & 1; };
    return {8 * bx + 4 * bit(oy, 0) + 2 * bit(ox, 2) + bit(ox, 0),
            8 * by + 4 * bit(oy, 1) + 2 * bit(ox, 3) + bit(ox, 1), 0};
}

TEST(LayoutKernels, SampleAndRowInterleavesFollowTheirRules) {
    const struct {
        const char* name;
        ShaderContainerHandle* handle;
        int samples;
        std::function<Read(int32_t, int32_t, int32_t, int32_t, int)> model;
        uint32_t component;  // where the texel's code arrives
    } cases[] = {
        {"52", BuildSampleInterleaveKernelA(4), 4, InterleaveA, 0},
        {"53", BuildSampleInterleaveKernelA(8), 8, InterleaveA, 0},
        {"54", BuildSampleInterleaveKernelB(4), 4, InterleaveB, 0},
        {"55", BuildSampleInterleaveKernelB(8), 8, InterleaveB, 0},
        {"61", BuildRowInterleaveKernel(true, 4), 4, RowInterleave, 0},
        {"62", BuildRowInterleaveKernel(true, 8), 8, RowInterleave, 0},
        {"67", BuildRowInterleaveKernel(false, 4), 4, RowInterleave, 2},
        {"68", BuildRowInterleaveKernel(false, 8), 8, RowInterleave, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kernel k(c.handle, 1);
        for (const auto& [z, w] : {std::pair{2, 8}, std::pair{10, 4}, std::pair{3, 5}}) {
            for (int32_t y = 0; y < 12; ++y) {
                for (int32_t x = 0; x < 40; x += 3) {
                    const Vec4 out = k.Run(x, y, z, w);
                    ASSERT_EQ(Decode(out[c.component]), c.model(x, y, z, w, c.samples))
                        << x << ", " << y << " z " << z << " w " << w;
                }
            }
        }
    }
    // The worked points.
    Kernel row(BuildRowInterleaveKernel(true, 4), 1);
    EXPECT_EQ(Decode(row.Run(37, 3, 10, 4)[0]), (Read{7, 6, 0}));
    Kernel alpha(BuildRowInterleaveKernel(false, 4), 1);
    const Vec4 broadcast = alpha.Run(37, 3, 10, 4);
    EXPECT_EQ(broadcast[0], broadcast[3]);  // all four channels from w
    EXPECT_EQ(broadcast[1], broadcast[3]);
    Kernel a(BuildSampleInterleaveKernelA(4), 1);
    EXPECT_EQ(Decode(a.Run(5, 0, 2, 8)[0]), (Read{0, 1, 0}));
}

TEST(LayoutKernels, TileTranslationAndRetile) {
    const struct {
        int32_t x, y, u, v;
    } translate[] = {{0, 0, 0, 0}, {1, 0, 1, 0},  {0, 1, 2, 0}, {2, 0, 4, 0}, {4, 0, 0, 1},
                     {0, 4, 0, 2}, {8, 0, 16, 0}, {0, 8, 0, 4}, {7, 7, 15, 3}};
    Kernel single(BuildTileTranslateKernel(1, true), 1);
    Kernel spread(BuildTileTranslateBroadcastKernel(), 1);
    for (const auto& t : translate) {
        EXPECT_EQ(Decode(single.Run(t.x, t.y, 0, 1)[0]), (Read{t.u, t.v, 0})) << t.x << "," << t.y;
        const Vec4 all = spread.Run(t.x, t.y, 0, 0);
        EXPECT_EQ(Decode(all[0]), (Read{t.u, t.v, 0}));
        EXPECT_EQ(all[3], all[0]);
        // The third and fourth coordinates move the read by columns and rows.
        EXPECT_EQ(Decode(spread.Run(t.x, t.y, 32, 12)[0]), (Read{t.u + 32, t.v + 12, 0}));
    }
    const struct {
        int32_t x, y, u, v;
    } retile[] = {{1, 0, 1, 0}, {2, 0, 0, 1}, {4, 0, 2, 0}, {8, 0, 0, 2},
                  {0, 1, 4, 0}, {0, 2, 0, 4}, {16, 4, 8, 8}};
    Kernel red(BuildTileRetileKernel(true), 1, true);
    Kernel green(BuildTileRetileKernel(false), 1, true);
    for (const auto& t : retile) {
        const Vec4 out = red.Run(t.x, t.y, 2, 0);
        EXPECT_EQ(Decode(out[0] & 0x0FFFFFFF), (Read{t.u, t.v, 0})) << t.x << "," << t.y;
        EXPECT_EQ(out[0] >> 28, 2u);  // layer z
    }
    // The grids, and translate after retile is the identity in each block.
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 48; ++x) {
            ASSERT_EQ(Decode(single.Run(x, y, 0, 1)[0]), TileTranslate(x, y));
            // Id 66 writes the texel's green into the one output channel.
            const Read r = Decode(green.Run(x, y, 0, 0)[0]);
            ASSERT_EQ(r, Retile(x, y)) << x << "," << y;
            const Read back = TileTranslate(r.u, r.v);
            ASSERT_EQ(back.u % 16 + 16 * (x / 16), x);
            ASSERT_EQ(back.v % 4 + 4 * (y / 4), y);
        }
    }
}

TEST(LayoutKernels, MultisampleTranslationsReadTheSampleBeingWritten) {
    const struct {
        const char* name;
        ShaderContainerHandle* handle;
        int samples;
        uint32_t component;
    } cases[] = {
        {"64", BuildTileTranslateKernel(4, true), 4, 0},
        {"65", BuildTileTranslateKernel(8, true), 8, 0},
        {"70", BuildTileTranslateKernel(4, false), 4, 3},
        {"71", BuildTileTranslateKernel(8, false), 8, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kernel k(c.handle, static_cast<uint32_t>(c.samples));
        EXPECT_EQ(GetComponentUsage(&k.Container()->inputs, 6, 0), 28u);
        for (uint32_t s = 0; s < static_cast<uint32_t>(c.samples); ++s) {
            for (int32_t y = 0; y < 10; ++y) {
                for (int32_t x = 0; x < 20; ++x) {
                    const Vec4 out = k.Run(x, y, 0, 1, s);
                    ASSERT_EQ(Decode(out[c.component]), TileTranslateSamples(x, y, s, c.samples))
                        << x << ", " << y << " sample " << s;
                }
            }
        }
    }
}

TEST(LayoutKernels, Declarations) {
    const struct {
        ShaderContainerHandle* handle;
        uint32_t sourceKind, kind, outputMask, temporaries;
    } cases[] = {
        {BuildSampleInterleaveKernelA(4), 3, 4, 0xF, 16},
        {BuildSampleInterleaveKernelB(8), 3, 4, 0xF, 18},
        {BuildRowInterleaveKernel(true, 4), 1, 4, 0xF, 15},
        {BuildTileRetileKernel(true), 1, 5, 0x1, 15},
        {BuildTileTranslateBroadcastKernel(), 1, 4, 0xF, 15},
        {BuildTileTranslateKernel(8, false), 1, 4, 0xF, 25},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.handle, nullptr);
        const ShaderContainer* sc = c.handle->container;
        EXPECT_EQ(sc->sourceKind, c.sourceKind);
        EXPECT_EQ(sc->textures.ResourceRecord(0)->words[0], c.kind);
        EXPECT_FALSE(HasEntry(&sc->samplers, 0));
        EXPECT_EQ(GetComponentMask(&sc->outputs, 0), c.outputMask);
        EXPECT_EQ(GetComponentMask(&sc->inputs, 1), 0xFu);
        EXPECT_EQ(GetEntryCount(&sc->temporaries), c.temporaries);
        DestroyShaderContainerHandle(c.handle);
    }
}

}  // namespace
