// The software fragment path beside plain per-pixel loops doing the same
// arithmetic, in ns per fragment (target: within 3x of the loop): the
// colour store and blend stages on an RGBA8 buffer, the 24-bit depth test
// with writes, the stencil test, and glAccum's GL_LOAD per pixel. Then a
// 512 x 512 RGBA8 glReadPixels through the driver beside memcpy of the same
// bytes.
#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/byte_rate.h"
#include "gl/pixel/convert/conversion_pipeline.h"
#include "gl/pixel/fragment/accumulation.h"
#include "gl/pixel/fragment/color_stages.h"
#include "gl/pixel/fragment/depth_stages.h"
#include "gl/pixel/fragment/span_sets.h"
#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"

namespace {

constexpr int kFragments = kMaxBatchFragments;

void Report(const char* what, double stagePerSecond, double loopPerSecond) {
    std::printf("%-22s stage %7.2f ns/fragment  loop %7.2f ns/fragment  ratio %.2fx\n", what,
                1e9 / stagePerSecond, 1e9 / loopPerSecond, loopPerSecond / stagePerSecond);
}

// A full batch over one row of an RGBA8 buffer with 24-bit depth and stencil.
struct Rig {
    std::unique_ptr<PixelContext> context = std::make_unique<PixelContext>();
    std::vector<uint32_t> color = std::vector<uint32_t>(kFragments + 1, 0x80402010u);
    std::vector<uint32_t> depth = std::vector<uint32_t>(kFragments + 1, 0x800000u);
    std::vector<uint8_t> stencil = std::vector<uint8_t>(kFragments + 1, 3);
    Rig() {
        InitPixelState(context.get(), 8192);
        InstallRgba8SpanSet(context.get());
        InstallDepth24SpanSet(context.get(), 24);
        FragmentPathState& f = context->fragmentPath;
        f.colorTargetCount = 1;
        f.colorTargets[0] = ColorTarget{reinterpret_cast<uint8_t*>(color.data()),
                                        0,
                                        4,
                                        kLayoutRgba8,
                                        1,
                                        kColorMaskAll,
                                        ~0u,
                                        {1, 1, 1, 1}};
        f.blend[0] = BlendCodes{4, 5, 4, 5, 0, 0};
        f.depthTarget = DepthStencilTarget{reinterpret_cast<uint8_t*>(depth.data()), 0, 4, 0};
        f.stencilTarget = DepthStencilTarget{stencil.data(), 0, 1, 0};
        f.depthFunction = 3;  // GL_LEQUAL
        f.depthFar = 1.0;
        f.stencilMax = 255;
        f.stencil = StencilFace{0xFF, 7, 1, 0xFF, 1, 1, 6};
        Refill();
    }
    void Refill() {
        FragmentBatch& b = context->fragments;
        for (int i = 1; i <= kFragments; ++i) {
            b.links[i - 1] = static_cast<uint16_t>(i);
            b.x[i] = i;
            b.y[i] = 0;
            b.depth[i] = 4000000.0f + static_cast<float>(i);
            b.coverage[i] = 1.0f;
            const float c[4] = {0.25f, 0.5f, 0.75f, 0.5f};
            std::memcpy(b.color[i], c, sizeof c);
        }
        b.links[kFragments] = 0;
    }
};

void Stages() {
    Rig rig;
    PixelContext* c = rig.context.get();
    const FragmentBatch& b = c->fragments;
    volatile uint32_t sink = 0;
    auto loop = [&](auto&& body) {
        return BytesPerSecond(kFragments, [&] {
            for (int i = 1; i <= kFragments; ++i) body(i);
        });
    };
    auto pack = [](float v) {
        v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
        return static_cast<uint32_t>(std::lrint(v));
    };
    Report("store RGBA8",
           BytesPerSecond(kFragments, [&] { ColorStageTables[kLayoutRgba8][0](c, 0); }),
           loop([&](int i) {
               const float* v = b.color[i];
               rig.color[i] = pack(v[0] * 255.0f) | pack(v[1] * 255.0f) << 8 |
                              pack(v[2] * 255.0f) << 16 | pack(v[3] * 255.0f) << 24;
           }));
    Report("blend RGBA8",
           BytesPerSecond(kFragments, [&] { ColorStageTables[kLayoutRgba8][4](c, 0); }),
           loop([&](int i) {
               const float* v = b.color[i];
               const uint32_t d = rig.color[i];
               uint32_t out = 0;
               for (int k = 0; k < 4; ++k) {
                   const float dv = static_cast<float>((d >> (8 * k)) & 0xFF) / 255.0f;
                   out |= pack((v[k] * v[3] + dv * (1.0f - v[3])) * 255.0f) << (8 * k);
               }
               rig.color[i] = out;
           }));
    Report("depth test + write 24",
           BytesPerSecond(kFragments,
                          [&] {
                              DepthStageTables[kDepth24][3](c, 0);
                              c->fragments.links[0] =
                                  1;  // keep every fragment linked for the next round
                          }),
           loop([&](int i) {
               const float z = std::fmin(std::fmax(b.depth[i], 0.0f), 16777215.0f);
               const auto incoming = static_cast<uint32_t>(std::lrint(static_cast<double>(z)));
               if (incoming <= rig.depth[i]) rig.depth[i] = incoming;
               sink = sink + incoming;
           }));
    rig.Refill();
    Report("stencil test",
           BytesPerSecond(kFragments,
                          [&] {
                              DepthStageTables[kDepth24][4](c, 0);
                              c->fragments.links[0] = 1;
                          }),
           loop([&](int i) {
               // The fragment's pixel, the masked comparison under the face's
               // function and GL_INCR_WRAP under the write mask, as the stage.
               const StencilFace& face = c->fragmentPath.stencil;
               uint8_t* p =
                   rig.stencil.data() + b.y[i] * static_cast<ptrdiff_t>(kFragments + 1) + b.x[i];
               const uint32_t ref = face.reference & face.valueMask, v = *p & face.valueMask;
               const bool pass = face.function == 7 || (face.function == 3 && ref <= v);
               const uint32_t keep = *p & ~face.writeMask;
               if (pass) *p = static_cast<uint8_t>(keep | ((*p + 1u) & face.writeMask));
           }));
    (void)sink;
}

void Accumulation() {
    Rig rig;
    PixelContext* c = rig.context.get();
    const int width = kFragments;
    std::vector<int16_t> accum(static_cast<size_t>(width) * 4, 0);
    AccumulationTargets& t = c->fragmentPath.accumulation;
    t.accumulation = reinterpret_cast<uint8_t*>(accum.data());
    t.accumulationPitch = width * 8;
    t.accumulationBytesPerPixel = 8;
    t.read = reinterpret_cast<uint8_t*>(rig.color.data());
    t.readPitch = width * 4;
    t.readBytesPerPixel = 4;
    t.framebufferHeight = 1;
    Report("glAccum GL_LOAD",
           BytesPerSecond(
               width,
               [&] { AccumulationOperations[kLayoutRgba8][kAccumLoad](c, 0, 0, width, 1, 0.5f); }),
           BytesPerSecond(width, [&] {
               for (int x = 0; x < width; ++x)
                   for (int k = 0; k < 4; ++k) {
                       const float v =
                           static_cast<float>((rig.color[x] >> (8 * k)) & 0xFF) * (0.5f / 255.0f);
                       accum[x * 4 + k] =
                           static_cast<int16_t>(std::lrint((v * 65535.0f - 1.0f) * 0.5f));
                   }
           }));
}

void ReadPixels() {
    TestLoader loader;
    if (!loader.Open(PELO7_DRI_PATH)) return;
    const char* tmp = std::getenv("TMPDIR");
    SimulatedPci pci(tmp && *tmp ? tmp : "/tmp");
    const int fd = pci.OpenDevice(SIMK_ID_GEN9);
    const ScreenConfig** configs = nullptr;
    ScreenRecord* screen = loader.CreateScreen(0, fd, &configs);
    if (screen == nullptr) return;
    const ScreenConfig* config = nullptr;
    for (const ScreenConfig** it = configs; *it != nullptr && config == nullptr; ++it) {
        unsigned bits = 0;
        loader.Core()->getConfigAttrib(*it, 1, &bits);  // buffer size
        if (bits == 32) config = *it;
    }
    if (config == nullptr) return;
    constexpr int kSize = 512;
    TestLoader::SetDrawableSize(kSize, kSize);
    Drawable* drawable = loader.Dri2()->createNewDrawable(screen, config, nullptr);
    unsigned error = 0;
    ContextWrapper* context = loader.Dri2()->createContextAttribs(screen, 0, config, nullptr, 0,
                                                                  nullptr, &error, nullptr);
    if (drawable == nullptr || context == nullptr ||
        loader.Core()->bindContext(context, drawable, drawable) != 1)
        return;
    const size_t bytes = static_cast<size_t>(kSize) * kSize * 4;
    std::vector<uint8_t> out(bytes), in(bytes, 0x5A);
    auto read = [&] {
        TestLoader::Call<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", 0, 0, kSize, kSize, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
            out.data());
    };
    const double driver = BytesPerSecond(bytes, read);
    const double baseline =
        BytesPerSecond(bytes, [&] { std::memcpy(out.data(), in.data(), bytes); });
    std::printf("%-22s driver %7.3f GB/s  memcpy %7.3f GB/s  ratio %.2fx\n",
                "ReadPixels 512^2 RGBA8", driver / 1e9, baseline / 1e9, driver / baseline);
    loader.Core()->unbindContext(context);
    loader.Core()->destroyContext(context);
    loader.Core()->destroyDrawable(drawable);
    loader.Core()->destroyScreen(screen);
    TestLoader::FreeConfigs(configs);
}

}  // namespace

int main() {
    Stages();
    Accumulation();
    ReadPixels();
    return 0;
}
