// The simulated GPU's throughput on a family-9 device through the test
// loader:
// - compute: glDispatchCompute + glFinish of a GLSL kernel of a few dozen
//   instructions per invocation, over 1 to 256 groups of 64 invocations;
//   the one-group run is the baseline of the fixed cost of a batch;
// - pixels: glDrawArrays + glFinish of a quad covering a 250 x 250 RGBA8
//   framebuffer with a fragment kernel of about 50 instructions;
// - the same quad into a 4-sample RGBA8 and 24-bit depth framebuffer with
//   the depth test on (every sample tested and written);
// - 128 thin triangles from the window's centre into an RGBA8 and
//   depth-stencil framebuffer of up to eight samples (the device's most)
//   with the depth and stencil tests on (each sample of the many edge
//   pixels tested at its own depth);
// - 4,096 points of one pixel each, one fragment thread a point;
// - 256 GLSL draws that change nothing, of one point outside the window;
// - a geometry kernel that emits 64 vertices (a strip of 62 small
//   triangles) for each of 64 input points;
// - 4,096 one-pixel points whose fragment kernel fetches a texel, divides
//   it by a uniform and compares it (a sampler message a thread).
// Each run reports the EU threads per second and the EU instructions per
// second the interpreter executed inside the batches, the draw also the
// pixels per second and the instructions of an average fragment thread.
// The baselines are plain host loops over the same number of lanes doing
// the kernels' arithmetic: the compute kernel's for 64 x 256 invocations,
// the fragment kernel's for the 250 x 250 pixels, stored as RGBA8.
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

#include "bench/loader_bench_context.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

constexpr const char* kKernel =
    "#version 310 es\n"
    "layout(local_size_x = 64) in;\n"
    "layout(std430, binding = 0) buffer B { uint v[]; };\n"
    "void main() {\n"
    "  uint x = gl_GlobalInvocationID.x;\n"
    "  for (int i = 0; i < 16; ++i) x = x * 1664525u + 1013904223u;\n"
    "  v[gl_GlobalInvocationID.x] = x;\n"
    "}\n";
constexpr uint32_t kMostGroups = 256;

// Compiles the shaders into a program, with attribute 0 named `attribute`
// when given, links and uses it; false when it does not link.
bool UseProgram(std::initializer_list<std::pair<GLenum, const char*>> shaders,
                const char* attribute) {
    const GLuint program = Gl<GLuint()>("glCreateProgram");
    for (const auto& [kind, source] : shaders) {
        const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", kind);
        Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
            "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
        Gl<void(GLuint)>("glCompileShader", shader);
        Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
    }
    if (attribute != nullptr) {
        Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program, 0u, attribute);
    }
    Gl<void(GLuint)>("glLinkProgram", program);
    GLint linked = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS}, &linked);
    if (linked != GL_TRUE) return false;
    Gl<void(GLuint)>("glUseProgram", program);
    return true;
}

struct Compute : LoaderBenchContext {
    bool Open() {
        if (!LoaderBenchContext::Open(4, {0, 3, 1, 1})) return false;
        if (!UseProgram({{GL_COMPUTE_SHADER, kKernel}}, nullptr)) return false;
        GLuint storage = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &storage);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_SHADER_STORAGE_BUFFER}, storage);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_SHADER_STORAGE_BUFFER}, GLsizeiptr{4 * 64 * kMostGroups},
            nullptr, GLenum{GL_DYNAMIC_DRAW});
        Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_SHADER_STORAGE_BUFFER}, 0,
                                         storage);
        return true;
    }
};

constexpr GLsizei kWindow = 250;

constexpr const char* kVertexShader =
    "attribute vec4 position;\nvoid main() { gl_Position = position; }\n";
constexpr const char* kFragmentShader =
    "void main() {\n"
    "  vec4 c = vec4(gl_FragCoord.xy / 250.0, 0.5, 1.0);\n"
    "  for (int i = 0; i < 4; ++i) c = fract(c * 1.37 + vec4(0.11, 0.23, 0.31, 0.07));\n"
    "  gl_FragColor = c;\n"
    "}\n";

constexpr GLsizei kPoints = 4096;
constexpr GLsizei kSunburstRays = 128;
constexpr GLsizei kGeometryInputs = 64;

constexpr const char* kGeometryVertexShader =
    "#version 150\n"
    "in vec4 position;\nvoid main() { gl_Position = position; }\n";
constexpr const char* kGeometryShader =
    "#version 150\n"
    "layout(points) in;\n"
    "layout(triangle_strip, max_vertices = 64) out;\n"
    "void main() {\n"
    "  for (int i = 0; i < 64; ++i) {\n"
    "    gl_Position = gl_in[0].gl_Position + vec4(float(i / 2) * 0.002, float(i % 2) * 0.01,"
    " 0.0, 0.0);\n"
    "    EmitVertex();\n"
    "  }\n"
    "}\n";
// The same strip with each vertex's offset taken from a local array at an
// index the loop computes: the address-register arithmetic, the moves
// through a0 and the selects of a kernel that indexes its arrays.
constexpr const char* kIndexedGeometryShader =
    "#version 150\n"
    "layout(points) in;\n"
    "layout(triangle_strip, max_vertices = 64) out;\n"
    "uniform int stride;\n"
    "void main() {\n"
    "  vec4 offsets[16];\n"
    "  for (int i = 0; i < 16; ++i)\n"
    "    offsets[i] = vec4(float(i) * 0.002, float(i % 2) * 0.01, 0.0, 0.0);\n"
    "  for (int i = 0; i < 64; ++i) {\n"
    "    gl_Position = gl_in[0].gl_Position + offsets[min((i * stride) % 16, 15)];\n"
    "    EmitVertex();\n"
    "  }\n"
    "}\n";
constexpr const char* kGeometryFragmentShader =
    "#version 150\n"
    "out vec4 colour;\nvoid main() { colour = vec4(0.25, 0.5, 0.75, 1.0); }\n";

// A renderbuffer of `samples` samples (none for 0) attached to the bound
// framebuffer.
void AttachRenderbuffer(GLenum attachment, GLenum format, GLsizei samples) {
    GLuint renderbuffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
    Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
    Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>("glRenderbufferStorageMultisample",
                                                        GLenum{GL_RENDERBUFFER}, samples, format,
                                                        kWindow, kWindow);
    Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER},
                                             attachment, GLenum{GL_RENDERBUFFER}, renderbuffer);
}

GLuint NewFramebuffer() {
    GLuint framebuffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
    return framebuffer;
}

GLuint NewVertexBuffer(const std::vector<float>& xy) {
    GLuint buffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_ARRAY_BUFFER}, static_cast<GLsizeiptr>(xy.size() * sizeof(float)),
        xy.data(), GLenum{GL_STATIC_DRAW});
    return buffer;
}

// kPoints points at the centres of a 64 x 64 block of pixels.
std::vector<float> PixelCentrePoints() {
    std::vector<float> xy;
    for (GLsizei i = 0; i < kPoints; ++i) {
        xy.push_back((2.0f * static_cast<float>(i % 64) + 1.0f) / kWindow - 1.0f);
        xy.push_back((2.0f * static_cast<float>(i / 64) + 1.0f) / kWindow - 1.0f);
    }
    return xy;
}

// A core 3.2 context on the compute context's screen, bound; null when it
// cannot be made or bound.
ContextWrapper* NewCoreContext(LoaderBenchContext& driver) {
    unsigned error = 0;
    // The core API (3) at version 3.2 (attributes 0 and 1: major, minor).
    const uint32_t attributes[] = {0, 3, 1, 2};
    ContextWrapper* context = driver.loader.Dri2()->createContextAttribs(
        driver.screen, 3, driver.configs[0], nullptr, 2, attributes, &error, nullptr);
    if (context == nullptr || driver.loader.Core()->bindContext(context, nullptr, nullptr) != 1)
        return nullptr;
    return context;
}

// Attribute 0 reads vec2 positions from `buffer`.
void UsePositions(GLuint buffer) {
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
    Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
        "glVertexAttribPointer", 0u, 2, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0, nullptr);
    Gl<void(GLuint)>("glEnableVertexAttribArray", 0u);
}

// A second context on the compute context's screen: a compatibility context
// drawing into a 250 x 250 RGBA8 renderbuffer, or into a 4-sample RGBA8 and
// depth framebuffer of the same size; the quad's corners and the points'
// pixel centres in two vertex buffers.
struct Pixels {
    ContextWrapper* context = nullptr;
    GLuint single = 0, multisample = 0, mostSamples = 0;
    GLuint quad = 0, points = 0, outside = 0, sunburst = 0;

    bool Open(LoaderBenchContext& driver) {
        unsigned error = 0;
        context = driver.loader.Dri2()->createContextAttribs(driver.screen, 0, driver.configs[0],
                                                             nullptr, 0, nullptr, &error, nullptr);
        if (context == nullptr || !Bind(driver)) return false;
        if (!UseProgram({{GL_VERTEX_SHADER, kVertexShader}, {GL_FRAGMENT_SHADER, kFragmentShader}},
                        "position")) {
            return false;
        }
        multisample = NewFramebuffer();
        AttachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8, 4);
        AttachRenderbuffer(GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT24, 4);
        // Eight samples where the device has them, else its most (storage
        // past GL_MAX_SAMPLES is an error).
        GLint most = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_MAX_SAMPLES}, &most);
        const GLsizei samples = std::min(GLsizei{8}, static_cast<GLsizei>(most));
        mostSamples = NewFramebuffer();
        AttachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8, samples);
        AttachRenderbuffer(GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8, samples);
        single = NewFramebuffer();
        AttachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8, 0);
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kWindow, kWindow);
        quad = NewVertexBuffer({-1, -1, 1, -1, 1, 1, -1, 1});
        // kSunburstRays thin triangles from the centre past the window's
        // edge, each half of its step around the circle wide, so that many
        // of their pixels lie on an edge and cover some samples only.
        std::vector<float> rays;
        constexpr double kPi = 3.14159265358979323846;
        for (GLsizei i = 0; i < kSunburstRays; ++i) {
            const double a0 = 2 * kPi * i / kSunburstRays, a1 = 2 * kPi * (i + 0.5) / kSunburstRays;
            for (const double v : {0.0, 0.0, 1.5 * std::cos(a0), 1.5 * std::sin(a0),
                                   1.5 * std::cos(a1), 1.5 * std::sin(a1)})
                rays.push_back(static_cast<float>(v));
        }
        sunburst = NewVertexBuffer(rays);
        points = NewVertexBuffer(PixelCentrePoints());
        outside = NewVertexBuffer({2, 2});
        UsePositions(quad);
        return Gl<GLenum()>("glGetError") == GL_NO_ERROR;
    }
    bool Bind(LoaderBenchContext& driver) const {
        return driver.loader.Core()->bindContext(context, nullptr, nullptr) == 1;
    }
};

// A core 3.2 context whose program has a geometry stage, drawing into a
// 250 x 250 RGBA8 renderbuffer from 64 input points.
struct Geometry {
    const char* shader = kGeometryShader;
    ContextWrapper* context = nullptr;

    bool Open(LoaderBenchContext& driver) {
        context = NewCoreContext(driver);
        if (context == nullptr) return false;
        if (!UseProgram({{GL_VERTEX_SHADER, kGeometryVertexShader},
                         {GL_GEOMETRY_SHADER, shader},
                         {GL_FRAGMENT_SHADER, kGeometryFragmentShader}},
                        "position")) {
            return false;
        }
        GLint program = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_CURRENT_PROGRAM}, &program);
        const GLint stride = Gl<GLint(GLuint, const GLchar*)>(
            "glGetUniformLocation", static_cast<GLuint>(program), "stride");
        if (stride >= 0) Gl<void(GLint, GLint)>("glUniform1i", stride, GLint{7});
        NewFramebuffer();
        AttachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8, 0);
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kWindow, kWindow);
        GLuint array = 0;
        Gl<void(GLsizei, GLuint*)>("glGenVertexArrays", 1, &array);
        Gl<void(GLuint)>("glBindVertexArray", array);
        std::vector<float> xy;
        for (GLsizei i = 0; i < kGeometryInputs; ++i) {
            xy.push_back(-0.9f + 0.2f * static_cast<float>(i % 8));
            xy.push_back(-0.9f + 0.2f * static_cast<float>(i / 8));
        }
        UsePositions(NewVertexBuffer(xy));
        return Gl<GLenum()>("glGetError") == GL_NO_ERROR;
    }
    bool Bind(LoaderBenchContext& driver) const {
        return driver.loader.Core()->bindContext(context, nullptr, nullptr) == 1;
    }
};

constexpr const char* kFetchVertexShader =
    "#version 150\n"
    "in vec2 position;\n"
    "flat out ivec2 texel;\n"
    "void main() {\n"
    "  gl_Position = vec4(position, 0.0, 1.0);\n"
    "  texel = ivec2(gl_VertexID % 8, gl_VertexID / 64 % 8);\n"
    "}\n";
// A texel fetch, a division by a uniform and a compare: the sampler
// message, a math instruction and a compare of every thread.
constexpr const char* kFetchFragmentShader =
    "#version 150\n"
    "uniform sampler2D image;\n"
    "uniform vec4 divisor;\n"
    "flat in ivec2 texel;\n"
    "out vec4 colour;\n"
    "void main() {\n"
    "  vec4 c = texelFetch(image, texel, 0) / divisor;\n"
    "  if (c.x > 0.5) c.y = 1.0 - c.y;\n"
    "  colour = c;\n"
    "}\n";

// A core 3.2 context whose fragment stage fetches a texel of an 8 x 8
// RGBA8 texture, drawing 4,096 one-pixel points into a 250 x 250 RGBA8
// renderbuffer.
struct Fetch {
    ContextWrapper* context = nullptr;

    bool Open(LoaderBenchContext& driver) {
        context = NewCoreContext(driver);
        if (context == nullptr) return false;
        if (!UseProgram({{GL_VERTEX_SHADER, kFetchVertexShader},
                         {GL_FRAGMENT_SHADER, kFetchFragmentShader}},
                        "position")) {
            return false;
        }
        NewFramebuffer();
        AttachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8, 0);
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kWindow, kWindow);
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        std::vector<uint8_t> texels(8 * 8 * 4);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(37 * i);
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, 8, 8, 0, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(texels.data()));
        for (const GLenum filter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, filter,
                                            GLint{GL_NEAREST});
        GLint program = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_CURRENT_PROGRAM}, &program);
        const GLint divisor = Gl<GLint(GLuint, const GLchar*)>(
            "glGetUniformLocation", static_cast<GLuint>(program), "divisor");
        Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", divisor, 1.0f, 2.0f,
                                                            4.0f, 1.0f);
        GLuint array = 0;
        Gl<void(GLsizei, GLuint*)>("glGenVertexArrays", 1, &array);
        Gl<void(GLuint)>("glBindVertexArray", array);
        UsePositions(NewVertexBuffer(PixelCentrePoints()));
        return Gl<GLenum()>("glGetError") == GL_NO_ERROR;
    }
    bool Bind(LoaderBenchContext& driver) const {
        return driver.loader.Core()->bindContext(context, nullptr, nullptr) == 1;
    }
};

struct Driver {
    Compute compute;
    Pixels pixels;
    Geometry geometry;
    Geometry indexed{kIndexedGeometryShader};
    Fetch fetch;

    bool Open() {
        if (!compute.Open()) return Failed("compute");
        if (!pixels.Open(compute)) return Failed("pixels");
        if (!geometry.Open(compute)) return Failed("geometry");
        if (!indexed.Open(compute)) return Failed("indexed geometry");
        if (!fetch.Open(compute)) return Failed("texel fetch");
        return true;
    }
    // Names the context that did not open, before OpenedOnce aborts.
    static bool Failed(const char* what) {
        std::fprintf(stderr, "sim_gpu_bench: the %s context did not open\n", what);
        return false;
    }
};

Driver& TheDriver() {
    return OpenedOnce<Driver>();
}

// Runs `submit` per iteration and sums the EU work of its batches; false
// (the run skipped) when a batch stopped on a fault.
template <typename Submit>
bool CountBatches(benchmark::State& state, int fd, const Submit& submit, uint64_t* threads,
                  uint64_t* instructions) {
    for (auto _ : state) {
        const size_t first = simk_batch_count(fd);
        submit();
        for (size_t i = first; i < simk_batch_count(fd); ++i) {
            const simk_batch* b = simk_get_batch(fd, i);
            if (b->gpu_fault != nullptr) {
                state.SkipWithError(b->gpu_fault);
                return false;
            }
            *threads += b->gpu_threads;
            *instructions += b->gpu_instructions;
        }
        simk_clear_batches(fd);
    }
    return true;
}

void BM_ComputeDispatch(benchmark::State& state) {
    Driver& driver = TheDriver();
    if (driver.compute.loader.Core()->bindContext(driver.compute.context, nullptr, nullptr) != 1) {
        state.SkipWithError("the compute context does not bind");
        return;
    }
    const auto groups = static_cast<GLuint>(state.range(0));
    uint64_t threads = 0, instructions = 0;
    const auto dispatch = [&] {
        Gl<void(GLuint, GLuint, GLuint)>("glDispatchCompute", groups, GLuint{1}, GLuint{1});
        Gl<void()>("glFinish");
    };
    if (!CountBatches(state, driver.compute.fd, dispatch, &threads, &instructions)) return;
    state.counters["threads/s"] =
        benchmark::Counter(static_cast<double>(threads), benchmark::Counter::kIsRate);
    state.counters["EU instructions/s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    // The same rate over the first simulated GPU's 1 M EU instructions a
    // second: the speed-up the target (20x) is read from.
    state.counters["x 1M/s"] =
        benchmark::Counter(static_cast<double>(instructions) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComputeDispatch)->Arg(1)->Arg(16)->Arg(kMostGroups)->Unit(benchmark::kMillisecond);

// Runs glDrawArrays(mode, 0, count) + glFinish per iteration on a bound
// context and reports the draw's rates, `pixels` fragments a draw.
void DrawAndCount(benchmark::State& state, int fd, GLenum mode, GLsizei count, double pixels) {
    uint64_t threads = 0, instructions = 0;
    const auto draw = [&] {
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, 0, count);
        Gl<void()>("glFinish");
    };
    if (Gl<GLenum()>("glGetError") != GL_NO_ERROR) {
        state.SkipWithError("the draw's state was not taken");
        return;
    }
    if (!CountBatches(state, fd, draw, &threads, &instructions)) return;
    state.counters["pixels/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * pixels, benchmark::Counter::kIsRate);
    state.counters["threads/s"] =
        benchmark::Counter(static_cast<double>(threads), benchmark::Counter::kIsRate);
    state.counters["EU instructions/s"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["instructions/thread"] =
        threads != 0 ? static_cast<double>(instructions) / static_cast<double>(threads) : 0.0;
}

// The pixel context bound with its framebuffer and vertices, the depth test
// on for the multisample framebuffer; false (the run skipped) when it does
// not bind.
bool BindPixels(benchmark::State& state, Driver& driver, GLuint framebuffer, GLuint vertices) {
    if (!driver.pixels.Bind(driver.compute)) {
        state.SkipWithError("the drawing context does not bind");
        return false;
    }
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
    UsePositions(vertices);
    const bool depth = framebuffer == driver.pixels.multisample;
    Gl<void(GLenum)>(depth ? "glEnable" : "glDisable", GLenum{GL_DEPTH_TEST});
    Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
    Gl<void(GLenum)>("glDisable", GLenum{GL_STENCIL_TEST});
    return true;
}

void BM_FullWindowDraw(benchmark::State& state) {
    Driver& driver = TheDriver();
    if (!BindPixels(state, driver, driver.pixels.single, driver.pixels.quad)) return;
    DrawAndCount(state, driver.compute.fd, GL_TRIANGLE_FAN, 4, double{kWindow} * kWindow);
}
BENCHMARK(BM_FullWindowDraw)->Unit(benchmark::kMillisecond);

// Every sample of the 4-sample framebuffer depth-tested and written.
void BM_MultisampleDepthDraw(benchmark::State& state) {
    Driver& driver = TheDriver();
    if (!BindPixels(state, driver, driver.pixels.multisample, driver.pixels.quad)) return;
    DrawAndCount(state, driver.compute.fd, GL_TRIANGLE_FAN, 4, double{kWindow} * kWindow);
}
BENCHMARK(BM_MultisampleDepthDraw)->Unit(benchmark::kMillisecond);

// The sunburst into the colour and depth-stencil framebuffer of up to eight
// samples (GL_MAX_SAMPLES: 4 on family 9) with the depth test (less) and
// the stencil test (always, incrementing) on: every covered sample of the
// rays' edge pixels tested at its own depth, and a primitive's state taken
// anew for each of the 128 rays.
void BM_MultisampleStencilRays(benchmark::State& state) {
    Driver& driver = TheDriver();
    if (!BindPixels(state, driver, driver.pixels.mostSamples, driver.pixels.sunburst)) return;
    Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
    Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
    Gl<void(GLenum)>("glEnable", GLenum{GL_STENCIL_TEST});
    Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_ALWAYS}, 0, 0xFFu);
    Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_KEEP}, GLenum{GL_KEEP},
                                     GLenum{GL_INCR});
    Gl<void(GLbitfield)>("glClear",
                         GLbitfield{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT});
    // The rays' pixels: half the window (each ray half of its step's wedge
    // of the circle, which covers the window).
    DrawAndCount(state, driver.compute.fd, GL_TRIANGLES, 3 * kSunburstRays,
                 double{kWindow} * kWindow / 2);
    Gl<void(GLenum)>("glDisable", GLenum{GL_STENCIL_TEST});
}
BENCHMARK(BM_MultisampleStencilRays)->Unit(benchmark::kMillisecond);

// One fragment thread a point: the fixed cost of a thread and a primitive.
void BM_OnePixelPoints(benchmark::State& state) {
    Driver& driver = TheDriver();
    if (!BindPixels(state, driver, driver.pixels.single, driver.pixels.points)) return;
    DrawAndCount(state, driver.compute.fd, GL_POINTS, kPoints, kPoints);
}
BENCHMARK(BM_OnePixelPoints)->Unit(benchmark::kMillisecond);

// A GLSL draw that changes nothing, 256 times a batch: one point outside the
// window (its vertex shaded, no fragment), the draw's own validation and
// commands on the driver's side.
void BM_GlslDrawNoChange(benchmark::State& state) {
    Driver& driver = TheDriver();
    if (!BindPixels(state, driver, driver.pixels.single, driver.pixels.outside)) return;
    constexpr int kDraws = 256;
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i)
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 1);
        Gl<void()>("glFinish");
    }
    simk_clear_batches(driver.compute.fd);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kDraws);
}
BENCHMARK(BM_GlslDrawNoChange)->Unit(benchmark::kMicrosecond);

// 64 geometry threads' worth of 64 emitted vertices each, through the
// context's geometry kernel.
void DrawGeometry(benchmark::State& state, Geometry Driver::*context) {
    Driver& driver = TheDriver();
    if (!(driver.*context).Bind(driver.compute)) {
        state.SkipWithError("the geometry context does not bind");
        return;
    }
    // The strips' fragments are few; no pixel count is given.
    DrawAndCount(state, driver.compute.fd, GL_POINTS, kGeometryInputs, 0);
}

void BM_GeometryEmits(benchmark::State& state) {
    DrawGeometry(state, &Driver::geometry);
}
BENCHMARK(BM_GeometryEmits)->Unit(benchmark::kMillisecond);

// The same draw through the kernel that indexes a local array.
void BM_GeometryIndexedEmits(benchmark::State& state) {
    DrawGeometry(state, &Driver::indexed);
}
BENCHMARK(BM_GeometryIndexedEmits)->Unit(benchmark::kMillisecond);

// 4,096 one-pixel points whose fragment threads each fetch a texel,
// divide it and compare: a thread and a primitive with a sampler message.
void BM_OnePixelTexelFetchPoints(benchmark::State& state) {
    Driver& driver = TheDriver();
    if (!driver.fetch.Bind(driver.compute)) {
        state.SkipWithError("the texel-fetch context does not bind");
        return;
    }
    DrawAndCount(state, driver.compute.fd, GL_POINTS, kPoints, kPoints);
}
BENCHMARK(BM_OnePixelTexelFetchPoints)->Unit(benchmark::kMillisecond);

void BM_PlainLoopCompute(benchmark::State& state) {
    std::vector<uint32_t> v(64 * kMostGroups);
    for (auto _ : state) {
        for (uint32_t id = 0; id < v.size(); ++id) {
            uint32_t x = id;
            for (int i = 0; i < 16; ++i) x = x * 1664525u + 1013904223u;
            v[id] = x;
        }
        benchmark::DoNotOptimize(v.data());
        benchmark::ClobberMemory();
    }
    state.counters["lanes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(v.size()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoopCompute)->Unit(benchmark::kMillisecond);

void BM_PlainLoopPixels(benchmark::State& state) {
    std::vector<uint32_t> pixels(kWindow * kWindow);
    const auto fract = [](float x) { return x - std::floor(x); };
    for (auto _ : state) {
        for (int y = 0; y < kWindow; ++y) {
            for (int x = 0; x < kWindow; ++x) {
                float c[4] = {(x + 0.5f) / 250.0f, (y + 0.5f) / 250.0f, 0.5f, 1.0f};
                const float k[4] = {0.11f, 0.23f, 0.31f, 0.07f};
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) c[j] = fract(c[j] * 1.37f + k[j]);
                uint32_t rgba = 0;
                for (int j = 0; j < 4; ++j)
                    rgba |= static_cast<uint32_t>(std::lround(c[j] * 255.0f)) << (8 * j);
                pixels[static_cast<size_t>(y) * kWindow + x] = rgba;
            }
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kWindow * kWindow, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoopPixels)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
