// Internal operations: a kernel-0 copy (a same-size colour blit, one
// internal rectangle draw of about 1.3 KB of commands and state) beside a
// 1.5 KB memcpy, and a fragment variant hit (the fast check against the
// current variant) and a miss (a full ordered lookup among the variants of
// a kernel), beside a memcmp of the 272-byte key, and 1,000 8 x 13 glBitmap
// glyphs beside a memcpy of their bytes.
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "gl/meta/variants/variant_key.h"
#ifdef PELO7_DRI_PATH
#include "bench/loader_bench_context.h"
#endif

namespace {

struct KeyLess {
    bool operator()(const VariantKey& a, const VariantKey& b) const {
        return VariantKeyOrdersBefore(a, b);
    }
};

// A key with swizzles on three units and the compile-state block filled.
VariantKey SampleKey(uint8_t colourMode) {
    VariantKey key{};
    key.bytes[0] = colourMode;
    const int32_t swap[4] = {0x1904, 0x1903, 0x1905, 0x1906};
    for (uint32_t unit = 0; unit < 3; ++unit) SetSamplerSwizzleKey(&key, unit, swap);
    for (uint32_t i = kVariantKeyCompileState; i < sizeof(key.bytes); ++i)
        key.bytes[i] = static_cast<uint8_t>(i);
    return key;
}

void VariantHit(benchmark::State& state) {
    const VariantKey current = SampleKey(3);
    VariantKey key = current;
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(SameVariantKeyForSamplers(key, current, 3));
    }
}

void VariantMiss(benchmark::State& state) {
    std::map<VariantKey, int, KeyLess> variants;
    for (int i = 0; i < 8; ++i) {
        VariantKey k = SampleKey(3);
        k.bytes[kVariantKeySwizzles + 2 * 3] = static_cast<uint8_t>(i);
        k.bytes[kVariantKeySwizzles + 2 * 3 + 1] = 0x10;
        variants.emplace(k, i);
    }
    VariantKey key = SampleKey(2);  // a colour mode no variant has
    for (auto _ : state) {
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(variants.find(key));
    }
}

void KeyMemcmp(benchmark::State& state) {
    const VariantKey a = SampleKey(3);
    VariantKey b = a;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(std::memcmp(&a, &b, sizeof(a)));
    }
}

#ifdef PELO7_DRI_PATH
// A framebuffer with two 64 x 32 colour renderbuffers on a bound context,
// attachment 1 read and attachment 0 drawn.
void BindCopyFramebuffer() {
    static LoaderBenchContext context;
    static const bool open = context.Open();
    if (!open) std::abort();
    static bool bound = false;
    if (bound) return;
    bound = true;
    GLuint framebuffer = 0;
    GLuint renderbuffers[2] = {};
    GlEntry<void(GLsizei, GLuint*)>("glGenFramebuffers")(1, &framebuffer);
    GlEntry<void(GLenum, GLuint)>("glBindFramebuffer")(GL_FRAMEBUFFER, framebuffer);
    GlEntry<void(GLsizei, GLuint*)>("glGenRenderbuffers")(2, renderbuffers);
    for (int i = 0; i < 2; ++i) {
        GlEntry<void(GLenum, GLuint)>("glBindRenderbuffer")(GL_RENDERBUFFER, renderbuffers[i]);
        GlEntry<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage")(GL_RENDERBUFFER,
                                                                                 GL_RGBA8, 64, 32);
        GlEntry<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer")(
            GL_FRAMEBUFFER, static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i), GL_RENDERBUFFER,
            renderbuffers[i]);
    }
    GlEntry<void(GLenum)>("glReadBuffer")(GL_COLOR_ATTACHMENT1);
    GlEntry<void(GLenum)>("glDrawBuffer")(GL_COLOR_ATTACHMENT0);
}

void Kernel0Copy(benchmark::State& state) {
    BindCopyFramebuffer();
    using Blit = void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum);
    auto* blit = GlEntry<Blit>("glBlitFramebuffer");
    for (auto _ : state) blit(0, 0, 64, 32, 0, 0, 64, 32, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    GlEntry<void()>("glFinish")();
}
BENCHMARK(Kernel0Copy);

constexpr int kGlyphs = 1000;
constexpr int kGlyphBytes = 13;  // 8 x 13, one byte a row

std::vector<uint8_t> GlyphBytes() {
    std::vector<uint8_t> bytes(size_t{kGlyphs} * kGlyphBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    return bytes;
}

// A line of 1,000 8 x 13 glyphs drawn with glBitmap, each advancing the
// raster position by its width.
void BitmapGlyphs(benchmark::State& state) {
    BindCopyFramebuffer();
    const std::vector<uint8_t> bytes = GlyphBytes();
    GlEntry<void(GLenum, GLint)>("glPixelStorei")(GL_UNPACK_ALIGNMENT, 1);
    auto* rasterPos = GlEntry<void(GLfloat, GLfloat)>("glRasterPos2f");
    using Bitmap = void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*);
    auto* bitmap = GlEntry<Bitmap>("glBitmap");
    for (auto _ : state) {
        rasterPos(-1.0f, -1.0f);
        for (int g = 0; g < kGlyphs; ++g)
            bitmap(8, 13, 0, 0, 8, 0, &bytes[size_t(g) * kGlyphBytes]);
    }
    GlEntry<void()>("glFinish")();
}
BENCHMARK(BitmapGlyphs);
#endif

// The baseline of the glyphs: their bytes copied.
void MemcpyGlyphBytes(benchmark::State& state) {
    const std::vector<uint8_t> from = GlyphBytes();
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(MemcpyGlyphBytes);

// The baseline of the copy: the bytes of its commands and state copied.
void Memcpy1536(benchmark::State& state) {
    std::vector<uint8_t> from(1536, 7), to(1536);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Memcpy1536);

BENCHMARK(VariantHit);
BENCHMARK(VariantMiss);
BENCHMARK(KeyMemcmp);

}  // namespace

BENCHMARK_MAIN();
