// The GLSL front end through pelo7-glsl's session: cold set-up, warm
// compiles of small, typical and large shaders (lines/s, time per token),
// with preprocess-only and preprocess+scan as the floor and a plain byte
// scan of the same text as the baseline; and a generated 10,000-term sum.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/glsl/driver_extension_names.h"
#include "sim/glsl/glsl_session.h"

namespace {

const std::set<std::string>& Extensions() {
    static const std::set<std::string> names = {"GL_ARB_gpu_shader5", "GL_ARB_gpu_shader_fp64",
                                                "GL_ARB_texture_multisample"};
    return names;
}

std::string SmallShader() {
    return "#version 330\nin vec3 position;\nuniform mat4 transform;\nout vec3 shade;\n"
           "void main() {\n    vec4 p = transform * vec4(position, 1.0);\n"
           "    shade = position * p.w;\n}\n";
}

std::string TypicalShader() {
    std::string s =
        "#version 330\nuniform vec4 tint;\nout vec4 color;\n"
        "struct Light { vec3 direction; float power; };\n"
        "uniform Light lights[4];\n";
    for (int f = 0; f < 24; ++f) {
        const std::string n = std::to_string(f);
        s += "float shade" + n + "(vec3 normal, float k) {\n";
        s += "    float sum = 0.0;\n";
        s += "    for (int i = 0; i < 4; ++i) {\n";
        s += "        float d = normal.x * lights[i].direction.x + normal.y * k;\n";
        s += "        if (d > 0.0) sum += d * lights[i].power; else sum -= 0.5 * k;\n";
        s += "    }\n";
        s += "    switch (int(k)) { case 0: sum *= 2.0; break; default: break; }\n";
        s += "    return sum + " + n + ".0;\n}\n";
    }
    s += "void main() {\n    float total = 0.0;\n";
    for (int f = 0; f < 24; ++f) {
        s += "    total += shade" + std::to_string(f) + "(vec3(1.0, 0.5, 0.25), total);\n";
    }
    s += "    color = tint * total;\n}\n";
    return s;
}

std::string LargeShader() {
    std::string s =
        "#version 330\n#define SCALE(x) ((x) * 2.0 + OFFSET)\n#define OFFSET 0.5\n"
        "#define PICK(a, b) a##b\nuniform float u;\nout vec4 color;\n";
    for (int f = 0; f < 400; ++f) {
        const std::string n = std::to_string(f);
        s += "#define VALUE_" + n + " " + n + ".0\n";
        s += "#if " + n + " % 3 == 0\n";
        s += "float PICK(f, " + n + ")(float x) {\n";
        s += "    float y = SCALE(x) + VALUE_" + n + ";\n";
        for (int k = 0; k < 8; ++k) s += "    y = y * SCALE(u) - VALUE_" + n + ";\n";
        s += "    return y;\n}\n#elif " + n + " % 3 == 1\n";
        s += "float PICK(f, " + n + ")(float x) {\n";
        for (int k = 0; k < 8; ++k) s += "    x += SCALE(x);\n";
        s += "    return x;\n}\n#else\n";
        s += "float PICK(f, " + n + ")(float x) { return x - VALUE_" + n + "; }\n#endif\n";
    }
    s += "void main() {\n    float t = 0.0;\n";
    for (int f = 0; f < 400; ++f) s += "    t += f" + std::to_string(f) + "(t);\n";
    s += "    color = vec4(t);\n}\n";
    return s;
}

std::string SumShader() {
    std::string s = "uniform float u; void main() { float x = u";
    for (int i = 0; i < 10000; ++i) s += " + u";
    return s + "; }\n";
}

int64_t Lines(const std::string& text) {
    int64_t n = 1;
    for (char c : text) n += c == '\n';
    return n;
}

// A typical shader of built-in calls, constructors and swizzles under one
// version line (1.20, 3.30 or ES 3.00), about 150 lines.
std::string BuiltinHeavyShader(const std::string& version, bool es) {
    const bool legacy = version == "#version 120\n";
    std::string s = version + (es ? "precision mediump float;\n" : "");
    s += "uniform sampler2D s;\nuniform mat3 m;\nuniform vec4 tint;\n";
    s += legacy ? "varying vec2 uv;\n" : "in vec2 uv;\nout vec4 color;\n";
    for (int f = 0; f < 20; ++f) {
        const std::string n = std::to_string(f);
        s += "vec4 layer" + n + "(vec2 p, float k) {\n";
        s += "    vec3 d = normalize(m * vec3(p, k));\n";
        s += "    float l = clamp(dot(d, vec3(0.0, 0.0, 1.0)), 0.0, 1.0);\n";
        s += "    vec4 t = " + std::string(legacy ? "texture2D" : "texture") + "(s, p * k);\n";
        s += "    t.rgb = mix(t.rgb, vec3(l), 0.5) + vec3(pow(l, 2.0), sqrt(k), abs(p.x));\n";
        s += "    return t * max(l, 0.1) + vec4(sin(k), cos(k), 0.0, 1.0);\n}\n";
    }
    s += "void main() {\n    vec4 sum = vec4(0.0);\n";
    for (int f = 0; f < 20; ++f) {
        s += "    sum += layer" + std::to_string(f) + "(uv, float(" + std::to_string(f + 1) + "));\n";
    }
    s += std::string(legacy ? "    gl_FragColor" : "    color") + " = sum * tint;\n}\n";
    return s;
}

enum class Mode { kCompile, kPreprocess, kScan, kByteScan };

void Run(benchmark::State& state, const std::string& source, int32_t stage, Mode mode,
         const ContextApiInfo& api = CompatApi(),
         const std::set<std::string>& extensions = Extensions()) {
    GlslSession session(api, extensions);
    size_t tokens = 0;
    std::string log;
    session.Scan({source}, stage, &tokens, &log);
    for (auto _ : state) {
        switch (mode) {
            case Mode::kCompile: {
                GlslCompileOutput out = session.Compile({source}, stage);
                if (out.result != 0) state.SkipWithError(out.infoLog.substr(0, 200).c_str());
                benchmark::DoNotOptimize(out.result);
                break;
            }
            case Mode::kPreprocess: {
                std::string text;
                session.Preprocess({source}, stage, &text, &log);
                benchmark::DoNotOptimize(text.size());
                break;
            }
            case Mode::kScan: {
                size_t n = 0;
                session.Scan({source}, stage, &n, &log);
                benchmark::DoNotOptimize(n);
                break;
            }
            case Mode::kByteScan: {
                size_t lines = 0;
                for (char c : source) lines += c == '\n';
                benchmark::DoNotOptimize(lines);
                break;
            }
        }
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(Lines(source)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    if (mode == Mode::kCompile && session.ir->pool != nullptr) {
        // The shader pool after the last compile: bytes reserved in pages
        // and bytes the front end asked for.
        state.counters["pool reserved"] = static_cast<double>(session.ir->pool->bytesReserved);
        state.counters["pool requested"] = static_cast<double>(session.ir->pool->bytesRequested);
    }
    state.counters["s/token"] = benchmark::Counter(
        static_cast<double>(tokens),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ColdSetUpAndFirstShaders(benchmark::State& state) {
    for (auto _ : state) {
        GlslSession session(CompatApi(), Extensions());
        const int a = session.Compile({"void main() { vec4 p = vec4(0.0); }"}, 0).result;
        const int b = session.Compile({"void main() {}"}, 4).result;
        benchmark::DoNotOptimize(a + b);
    }
}
BENCHMARK(BM_ColdSetUpAndFirstShaders)->Unit(benchmark::kMicrosecond);

// The first use of built-in names in a set-up compiler (the on-demand
// declarations), apart from the warm compile of the same shader.
std::string BuiltinShader() {
    return "#version 120\nuniform sampler2D s;\nvarying vec2 uv;\nvarying vec3 n;\n"
           "void main() {\n    float d = max(dot(normalize(n), vec3(0.0, 0.0, 1.0)), 0.0);\n"
           "    gl_FragColor = texture2D(s, uv) * clamp(d, 0.0, 1.0) + vec4(sin(uv.x));\n}\n";
}

void BM_BuiltinFirstUse(benchmark::State& state) {
    const std::string source = BuiltinShader();
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<GlslSession>(CompatApi(), Extensions());
        session->Compile({"void main() {}"}, 0);
        state.ResumeTiming();
        GlslCompileOutput out = session->Compile({source}, 4);
        if (out.result != 0) state.SkipWithError(out.infoLog.substr(0, 200).c_str());
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuiltinFirstUse)->Unit(benchmark::kMicrosecond);

void BM_BuiltinWarm(benchmark::State& state) {
    Run(state, BuiltinShader(), 4, Mode::kCompile);
}
BENCHMARK(BM_BuiltinWarm)->Unit(benchmark::kMicrosecond);

#define GLSL_BENCH(name, make, stage)                                     \
    void BM_##name##_Compile(benchmark::State& s) {                       \
        Run(s, make(), stage, Mode::kCompile);                            \
    }                                                                     \
    void BM_##name##_PreprocessScan(benchmark::State& s) {                \
        Run(s, make(), stage, Mode::kScan);                               \
    }                                                                     \
    void BM_##name##_PreprocessOnly(benchmark::State& s) {                \
        Run(s, make(), stage, Mode::kPreprocess);                         \
    }                                                                     \
    void BM_##name##_ByteScanBaseline(benchmark::State& s) {              \
        Run(s, make(), stage, Mode::kByteScan);                           \
    }                                                                     \
    BENCHMARK(BM_##name##_Compile)->Unit(benchmark::kMicrosecond);        \
    BENCHMARK(BM_##name##_PreprocessScan)->Unit(benchmark::kMicrosecond); \
    BENCHMARK(BM_##name##_PreprocessOnly)->Unit(benchmark::kMicrosecond); \
    BENCHMARK(BM_##name##_ByteScanBaseline)->Unit(benchmark::kMicrosecond);

GLSL_BENCH(Small, SmallShader, 0)
GLSL_BENCH(Typical, TypicalShader, 4)
GLSL_BENCH(Large, LargeShader, 4)
GLSL_BENCH(Sum10000, SumShader, 4)

void BM_Builtins120_Compile(benchmark::State& s) {
    Run(s, BuiltinHeavyShader("#version 120\n", false), 4, Mode::kCompile);
}
void BM_Builtins330_Compile(benchmark::State& s) {
    Run(s, BuiltinHeavyShader("#version 330\n", false), 4, Mode::kCompile);
}
// An ES 3.00 shader needs what an ES context offers: the front end requires
// some of the ES extensions for that version.
void BM_BuiltinsEs300_Compile(benchmark::State& s) {
    Run(s, BuiltinHeavyShader("#version 300 es\n", true), 4, Mode::kCompile, EsApi(),
        DriverExtensionNames(CliApi::kEs));
}
BENCHMARK(BM_Builtins120_Compile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Builtins330_Compile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuiltinsEs300_Compile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
