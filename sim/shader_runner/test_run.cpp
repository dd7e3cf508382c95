#include "sim/shader_runner/test_run.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <libdrm/drm.h>
#include <png.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "dri/dri_interface.h"
#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"
#include "sim/shader_runner/gl_names.h"
#include "sim/shader_runner/shader_test_file.h"
#include "sim/shader_runner/window_probe.h"

namespace shader_runner {

namespace {

// A failure (or, with `skip`, an unmet requirement) that ends the test.
struct Stop {
    RunResult::Status status;
    std::string message;
};

[[noreturn]] void Fail(const std::string& message) {
    throw Stop{RunResult::Status::kFail, message};
}
[[noreturn]] void Skip(const std::string& message) {
    throw Stop{RunResult::Status::kSkip, message};
}

// A GL entry of the current context; the test fails when it has none.
template <typename Fn>
Fn* Entry(const char* name) {
    void* entry = TestLoader::CurrentEntry(name);
    if (entry == nullptr) Fail(std::string("the context has no ") + name);
    return reinterpret_cast<Fn*>(entry);
}
template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return Entry<Fn>(name)(args...);
}

uint32_t EnumOf(const std::string& name, const Command& c) {
    uint32_t value = 0;
    if (!GlEnumOf(name, &value)) Fail("unknown GL name " + name + " in: " + c.text);
    return value;
}

// Whether the commands need depth or stencil buffers in the window.
bool NeedsDepth(const ShaderTestFile& file) {
    for (const Command& c : file.commands) {
        if (c.kind == CommandKind::kClearDepth || c.kind == CommandKind::kClearStencil ||
            c.kind == CommandKind::kDepthFunc) {
            return true;
        }
        if ((c.kind == CommandKind::kEnable || c.kind == CommandKind::kDisable) &&
            (c.words[0] == "GL_DEPTH_TEST" || c.words[0] == "GL_STENCIL_TEST")) {
            return true;
        }
    }
    return false;
}

std::string ShaderPassthrough(const Requirements& r) {
    if (r.hasGlsl && r.glsl.value >= 1.40 - 1e-6 && !r.glslEs) {
        return "#version 140\nin vec4 piglit_vertex;\nvoid main() { gl_Position = piglit_vertex; "
               "}\n";
    }
    return "attribute vec4 piglit_vertex;\nvoid main() { gl_Position = piglit_vertex; }\n";
}

// A shader without a #version directive in a file that requires GLSL 1.50
// or later (whose stages and qualifiers the default version 1.10 lacks) is
// read as written for the required version: the directive goes first.
std::string WithRequiredVersion(const std::string& source, const Requirements& r) {
    if (!r.hasGlsl || r.glslEs || r.glsl.value < 1.50 - 1e-6 || r.glsl.op != ">=" ||
        source.find("#version") != std::string::npos) {
        return source;
    }
    const int version = static_cast<int>(r.glsl.value * 100 + 0.5);
    return "#version " + std::to_string(version) + "\n" + source;
}

GLenum StageEnum(ShaderStage stage) {
    switch (stage) {
        case ShaderStage::kVertex:
            return GL_VERTEX_SHADER;
        case ShaderStage::kTessControl:
            return GL_TESS_CONTROL_SHADER;
        case ShaderStage::kTessEvaluation:
            return GL_TESS_EVALUATION_SHADER;
        case ShaderStage::kGeometry:
            return GL_GEOMETRY_SHADER;
        case ShaderStage::kFragment:
            return GL_FRAGMENT_SHADER;
        case ShaderStage::kCompute:
            return GL_COMPUTE_SHADER;
    }
    return GL_VERTEX_SHADER;
}

const char* StageName(ShaderStage stage) {
    switch (stage) {
        case ShaderStage::kVertex:
            return "vertex";
        case ShaderStage::kTessControl:
            return "tessellation control";
        case ShaderStage::kTessEvaluation:
            return "tessellation evaluation";
        case ShaderStage::kGeometry:
            return "geometry";
        case ShaderStage::kFragment:
            return "fragment";
        case ShaderStage::kCompute:
            return "compute";
    }
    return "?";
}

// The first line of an info log (the whole log is often long).
std::string FirstLine(const std::string& log) {
    std::string line = log.substr(0, log.find('\n'));
    return line.empty() ? "(empty log)" : line;
}

std::string InfoLog(GLuint name, bool program) {
    using Get = void(GLuint, GLenum, GLint*);
    using Log = void(GLuint, GLsizei, GLsizei*, char*);
    GLint length = 0;
    Gl<Get>(program ? "glGetProgramiv" : "glGetShaderiv", name, GLenum{GL_INFO_LOG_LENGTH},
            &length);
    if (length <= 1) return {};
    std::string log(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    Gl<Log>(program ? "glGetProgramInfoLog" : "glGetShaderInfoLog", name, length, &written,
            log.data());
    log.resize(static_cast<size_t>(std::max(written, 0)));
    return log;
}

// A uniform's GLSL type: the function family and the components.
struct UniformType {
    char base;          // f float, i int/bool, u uint, d double
    int columns, rows;  // rows > 1 and columns > 1: a matrix (columns x rows)
};

bool UniformTypeOf(const std::string& name, UniformType* t) {
    static const std::map<std::string, UniformType> kTypes = [] {
        std::map<std::string, UniformType> m;
        const char* scalars[][2] = {
            {"float", "f"}, {"int", "i"}, {"uint", "u"}, {"bool", "i"}, {"double", "d"}};
        const char* vectors[][2] = {
            {"vec", "f"}, {"ivec", "i"}, {"uvec", "u"}, {"bvec", "i"}, {"dvec", "d"}};
        for (auto& s : scalars) m[s[0]] = {s[1][0], 1, 1};
        for (auto& v : vectors) {
            for (int n = 2; n <= 4; ++n) m[std::string(v[0]) + char('0' + n)] = {v[1][0], 1, n};
        }
        for (const char* prefix : {"mat", "dmat"}) {
            const char base = prefix[0] == 'd' ? 'd' : 'f';
            for (int c = 2; c <= 4; ++c) {
                m[std::string(prefix) + char('0' + c)] = {base, c, c};
                for (int r = 2; r <= 4; ++r) {
                    m[std::string(prefix) + char('0' + c) + 'x' + char('0' + r)] = {base, c, r};
                }
            }
        }
        return m;
    }();
    const auto it = kTypes.find(name);
    if (it == kTypes.end()) return false;
    *t = it->second;
    return true;
}

// A value token of a uniform: "0x..." on a float is its bit pattern.
bool FloatValue(const std::string& s, double* out, bool single) {
    char* end = nullptr;
    if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0) {
        const unsigned long long bits = std::strtoull(s.c_str(), &end, 16);
        if (*end != '\0') return false;
        if (single) {
            const uint32_t b = static_cast<uint32_t>(bits);
            float f;
            std::memcpy(&f, &b, 4);
            *out = f;
        } else {
            std::memcpy(out, &bits, 8);
        }
        return true;
    }
    *out = std::strtod(s.c_str(), &end);
    return *end == '\0' && !s.empty();
}

bool IntegerValue(const std::string& s, long long* out) {
    if (s == "true" || s == "false") {
        *out = s == "true";
        return true;
    }
    char* end = nullptr;
    *out = std::strtoll(s.c_str(), &end, 0);
    if (*end == '\0' && !s.empty()) return true;
    // Booleans written as floats.
    const double d = std::strtod(s.c_str(), &end);
    if (*end != '\0' || s.empty()) return false;
    *out = static_cast<long long>(d);
    return true;
}

class TestRun {
  public:
    TestRun(const ShaderTestFile& file, const RunOptions& options)
        : file_(file), options_(options) {}
    ~TestRun() { Close(); }

    void Run() {
        const size_t stopsBefore = simk_stop_count();
        OpenWindow();
        CheckRequirements();
        BuildProgram();
        for (const Command& c : file_.commands) Execute(c);
        if (!linked_ && !linkErrorSeen_) Fail("link failed: " + linkLog_);
        // A file passes only when every batch it drew ran to its end.
        Gl<void()>("glFlush");
        if (simk_stop_count() > stopsBefore) {
            Fail(std::string("the simulated GPU stopped a batch: ") + simk_stop_fault(stopsBefore));
        }
        if (!options_.png.empty()) WritePng();
        // A `probe warn` that did not match ends the run as a warning: not
        // a pass, not a failure of the drawing the other probes checked.
        if (!warnings_.empty()) {
            std::fprintf(stderr, "%s", warnings_.c_str());
            throw Stop{RunResult::Status::kWarn, firstWarning_};
        }
    }

  private:
    void OpenWindow() {
        const unsigned id = DeviceIdOfFamily(options_.family);
        if (id == 0) Skip("no simulated device of family " + std::to_string(options_.family));
        if (!loader_.Open(options_.driverPath)) Fail("cannot open the driver: " + loader_.Error());
        const char* tmp = std::getenv("TMPDIR");
        pci_ = std::make_unique<SimulatedPci>(tmp && *tmp ? tmp : "/tmp");
        fd_ = pci_->OpenDevice(id);
        if (fd_ < 0) Fail("cannot open a simulated device");
        screen_ = loader_.CreateScreen(0, fd_, &configs_);
        if (screen_ == nullptr) Fail("createNewScreen failed");
        const ScreenConfig* config = ChooseConfig(NeedsDepth(file_));
        if (config == nullptr) Fail("no RGBA8 double-buffered config");
        const Requirements& r = file_.requirements;
        width_ = r.width;
        height_ = r.height;
        int api = 0;
        uint32_t major = 0, minor = 0;
        if (r.api == Requirements::Api::kEs) {
            const double v = r.hasGl ? r.gl.value : r.glsl.value >= 3 ? 3.0 : 2.0;
            api = v >= 3 ? 4 : 2;
            major = static_cast<uint32_t>(v);
            minor = static_cast<uint32_t>(std::lround((v - major) * 10));
        } else if (r.api == Requirements::Api::kCore) {
            api = 3;
            major = static_cast<uint32_t>(r.gl.value);
            minor = static_cast<uint32_t>(std::lround((r.gl.value - major) * 10));
        }
        const uint32_t attributes[] = {0, major, 1, minor};
        unsigned error = 0;
        context_ = loader_.Dri2()->createContextAttribs(screen_, api, config, nullptr,
                                                        major ? 2 : 0, attributes, &error, nullptr);
        if (context_ == nullptr) {
            Skip("the driver offers no such context (error " + std::to_string(error) + ")");
        }
        TestLoader::SetDrawableSize(width_, height_);
        drawable_ = loader_.Dri2()->createNewDrawable(screen_, config, nullptr);
        if (drawable_ == nullptr) Fail("cannot create the window drawable");
        if (loader_.Core()->bindContext(context_, drawable_, drawable_) != 1) {
            Fail("cannot bind the context to the window");
        }
        bound_ = true;
        flush_ = reinterpret_cast<const DriFlushExtension*>(
            loader_.FindScreenExtension(screen_, kDriFlushName));
    }

    unsigned Attribute(const ScreenConfig* c, unsigned attribute) {
        unsigned value = 0;
        loader_.Core()->getConfigAttrib(c, attribute, &value);
        return value;
    }

    // RGBA8, double-buffered, single-sample; with depth and stencil when
    // the test uses them, else preferably without.
    const ScreenConfig* ChooseConfig(bool depth) {
        const ScreenConfig* best = nullptr;
        for (const ScreenConfig** it = configs_; it && *it; ++it) {
            const ScreenConfig* c = *it;
            if (Attribute(c, kRedSize) != 8 || Attribute(c, kGreenSize) != 8 ||
                Attribute(c, kBlueSize) != 8 || Attribute(c, kAlphaSize) != 8 ||
                Attribute(c, kDoubleBuffer) == 0 || Attribute(c, kSampleBuffers) != 0) {
                continue;
            }
            const bool hasDepth = Attribute(c, kDepthSize) != 0;
            if (depth && (!hasDepth || Attribute(c, kStencilSize) == 0)) continue;
            // Fewer buffers first: no depth when the test needs none, no
            // accumulation buffer when there is a choice.
            auto cost = [&](const ScreenConfig* k) {
                return (Attribute(k, kDepthSize) != 0 ? 2 : 0) +
                       (Attribute(k, kAccumRedSize) != 0 ? 1 : 0);
            };
            if (best == nullptr || cost(c) < cost(best)) best = c;
        }
        if (best != nullptr) {
            for (unsigned a : {kRedSize, kGreenSize, kBlueSize, kAlphaSize}) {
                bits_[a == kAlphaSize ? 3 : a - kRedSize] = static_cast<int>(Attribute(best, a));
            }
            depthBits_ = static_cast<int>(Attribute(best, kDepthSize));
            stencilBits_ = static_cast<int>(Attribute(best, kStencilSize));
        }
        return best;
    }

    void Close() {
        if (readHandle_ != 0) {
            drm_gem_close close{};
            close.handle = readHandle_;
            ioctl(fd_, DRM_IOCTL_GEM_CLOSE, &close);
            readHandle_ = 0;
        }
    }

    static double VersionOf(const char* text, bool es) {
        if (text == nullptr) return 0;
        const char* p = text;
        if (es) {
            while (*p != '\0' && !(*p >= '0' && *p <= '9')) ++p;
        }
        int major = 0, minor = 0;
        if (std::sscanf(p, "%d.%d", &major, &minor) != 2) return 0;
        return major + (minor < 10 ? minor * 10 : minor) / 100.0;
    }

    bool HasExtension(const std::string& name) {
        if (extensions_.empty()) {
            const char* list = reinterpret_cast<const char*>(
                Gl<const GLubyte*(GLenum)>("glGetString", GLenum{GL_EXTENSIONS}));
            if (list != nullptr) {
                extensions_ = std::string(" ") + list + " ";
            } else if (void* stringi = TestLoader::CurrentEntry("glGetStringi")) {
                GLint count = 0;
                Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_NUM_EXTENSIONS}, &count);
                extensions_ = " ";
                for (GLint i = 0; i < count; ++i) {
                    auto* s = reinterpret_cast<const GLubyte* (*)(GLenum, GLuint)>(stringi)(
                        GL_EXTENSIONS, static_cast<GLuint>(i));
                    if (s) extensions_ += reinterpret_cast<const char*>(s) + std::string(" ");
                }
            }
        }
        return extensions_.find(" " + name + " ") != std::string::npos;
    }

    void CheckRequirements() {
        const Requirements& r = file_.requirements;
        const bool es = r.api == Requirements::Api::kEs;
        using GetString = const GLubyte*(GLenum);
        if (r.hasGl) {
            const double v = VersionOf(
                reinterpret_cast<const char*>(Gl<GetString>("glGetString", GLenum{GL_VERSION})),
                es);
            if (!r.gl.Holds(v)) Skip("GL " + r.gl.op + " " + FormatVersion(r.gl.value));
        }
        if (r.hasGlsl) {
            const double v = VersionOf(reinterpret_cast<const char*>(Gl<GetString>(
                                           "glGetString", GLenum{GL_SHADING_LANGUAGE_VERSION})),
                                       es);
            if (!r.glsl.Holds(v)) {
                Skip(std::string("GLSL ") + (r.glslEs ? "ES " : "") + r.glsl.op + " " +
                     FormatVersion(r.glsl.value));
            }
        }
        for (const std::string& e : r.extensions) {
            if (!HasExtension(e)) Skip(e);
        }
        if (r.separateStages && !HasExtension("GL_ARB_separate_shader_objects")) {
            Skip("SSO ENABLED (GL_ARB_separate_shader_objects)");
        }
        for (const std::string& e : r.absentExtensions) {
            if (HasExtension(e)) Skip("!" + e);
        }
        for (const Requirements::Limit& limit : r.limits) {
            uint32_t name = 0;
            if (!GlEnumOf(limit.name, &name)) Fail("unknown limit " + limit.name);
            GLint value = 0;
            Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{name}, &value);
            if (!limit.comparison.Holds(value)) {
                char buffer[64];
                std::snprintf(buffer, sizeof(buffer), " %g (the driver: %d)",
                              limit.comparison.value, value);
                Skip(limit.name + " " + limit.comparison.op + buffer);
            }
        }
        // A GL error left by the set-up is not the test's.
        for (int i = 0; i < 8 && Gl<GLenum()>("glGetError") != GL_NO_ERROR; ++i) {
        }
    }

    static std::string FormatVersion(double v) {
        char buffer[16];
        std::snprintf(buffer, sizeof(buffer), "%.2f", v);
        return buffer;
    }

    void BuildProgram() {
        bool any = false;
        for (const ShaderSection& s : file_.shaders)
            any = any || !s.source.empty() || s.passthrough;
        if (!any) {
            linked_ = true;
            return;
        }
        if (file_.requirements.separateStages) {
            BuildStagePrograms();
            return;
        }
        program_ = Gl<GLuint()>("glCreateProgram");
        bool compiled = true;
        for (const ShaderSection& s : file_.shaders) {
            if (!CompileAndAttach(s, program_)) {
                compiled = false;
                break;
            }
        }
        if (compiled) linked_ = LinkProgram(program_);
        EndBuild();
        if (linked_) Gl<void(GLuint)>("glUseProgram", program_);
    }

    // Compiles a section's shader and attaches it to `program`; false, with
    // the reason in linkLog_, when it does not compile.
    bool CompileAndAttach(const ShaderSection& s, GLuint program) {
        const std::string source = s.passthrough
                                       ? ShaderPassthrough(file_.requirements)
                                       : WithRequiredVersion(s.source, file_.requirements);
        const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", StageEnum(s.stage));
        if (shader == 0) Skip(std::string("no ") + StageName(s.stage) + " shaders");
        const char* text = source.c_str();
        Gl<void(GLuint, GLsizei, const char* const*, const GLint*)>(
            "glShaderSource", shader, 1, &text, static_cast<const GLint*>(nullptr));
        Gl<void(GLuint)>("glCompileShader", shader);
        GLint ok = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetShaderiv", shader, GLenum{GL_COMPILE_STATUS}, &ok);
        if (!ok) {
            linkLog_ = std::string(StageName(s.stage)) + " shader (line " +
                       std::to_string(s.line) +
                       ") not compiled: " + FirstLine(InfoLog(shader, false));
            return false;
        }
        Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
        hasVertexStage_ = hasVertexStage_ || s.stage == ShaderStage::kVertex;
        return true;
    }

    // Binds the runner's attributes and links; false, with the reason in
    // linkLog_, when the link fails.
    bool LinkProgram(GLuint program) {
        using Bind = void(GLuint, GLuint, const char*);
        Gl<Bind>("glBindAttribLocation", program, 0u, "piglit_vertex");
        Gl<Bind>("glBindAttribLocation", program, 1u, "piglit_texcoord");
        Gl<void(GLuint)>("glLinkProgram", program);
        GLint ok = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS}, &ok);
        if (!ok) linkLog_ = "program not linked: " + FirstLine(InfoLog(program, true));
        return ok != 0;
    }

    // A failed build fails the test unless the file expects a link error.
    void EndBuild() {
        bool expectsLinkError = false;
        for (const Command& c : file_.commands) {
            expectsLinkError = expectsLinkError || c.kind == CommandKind::kLinkError;
        }
        if (!linked_ && !expectsLinkError) Fail(linkLog_);
    }

    // SSO ENABLED: the shaders of each stage make a separable program of
    // their own, and a program pipeline binds them all. program_ is the
    // first stage's (the vertex stage's when there is one: the draws'
    // attributes).
    void BuildStagePrograms() {
        static constexpr struct {
            ShaderStage stage;
            GLbitfield bit;
        } kStages[] = {{ShaderStage::kVertex, GL_VERTEX_SHADER_BIT},
                       {ShaderStage::kTessControl, GL_TESS_CONTROL_SHADER_BIT},
                       {ShaderStage::kTessEvaluation, GL_TESS_EVALUATION_SHADER_BIT},
                       {ShaderStage::kGeometry, GL_GEOMETRY_SHADER_BIT},
                       {ShaderStage::kFragment, GL_FRAGMENT_SHADER_BIT},
                       {ShaderStage::kCompute, GL_COMPUTE_SHADER_BIT}};
        linked_ = true;
        std::vector<std::pair<GLbitfield, GLuint>> made;
        for (const auto& k : kStages) {
            GLuint program = 0;
            for (const ShaderSection& s : file_.shaders) {
                if (s.stage != k.stage || (s.source.empty() && !s.passthrough)) continue;
                if (program == 0) {
                    program = Gl<GLuint()>("glCreateProgram");
                    Gl<void(GLuint, GLenum, GLint)>("glProgramParameteri", program,
                                                    GLenum{GL_PROGRAM_SEPARABLE}, GLint{GL_TRUE});
                }
                if (!CompileAndAttach(s, program)) linked_ = false;
            }
            if (program == 0 || !linked_) continue;
            if (!LinkProgram(program)) {
                linked_ = false;
                continue;
            }
            made.emplace_back(k.bit, program);
        }
        EndBuild();
        if (!linked_) return;
        Gl<void(GLsizei, GLuint*)>("glGenProgramPipelines", GLsizei{1}, &pipeline_);
        for (const auto& [bit, program] : made) {
            Gl<void(GLuint, GLbitfield, GLuint)>("glUseProgramStages", pipeline_, bit, program);
            stagePrograms_.push_back(program);
        }
        program_ = stagePrograms_.empty() ? 0 : stagePrograms_.front();
        Gl<void(GLuint)>("glBindProgramPipeline", pipeline_);
    }

    void NeedProgram(const Command& c) {
        if (!linked_) Fail("no linked program for: " + c.text);
    }

    void CheckError(const Command& c) {
        const GLenum error = Gl<GLenum()>("glGetError");
        if (error != GL_NO_ERROR) {
            char buffer[32];
            std::snprintf(buffer, sizeof(buffer), "GL error 0x%04X", error);
            Fail(buffer + std::string(" after: ") + c.text);
        }
    }

    void Execute(const Command& c) {
        switch (c.kind) {
            case CommandKind::kUnknown:
                Fail("command not understood: " + c.text);
            case CommandKind::kClearColor:
                Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>(
                    "glClearColor", float(c.numbers[0]), float(c.numbers[1]), float(c.numbers[2]),
                    float(c.numbers[3]));
                break;
            case CommandKind::kClearDepth:
                Gl<void(GLdouble)>("glClearDepth", c.numbers[0]);
                break;
            case CommandKind::kClearStencil:
                Gl<void(GLint)>("glClearStencil", GLint(c.numbers[0]));
                break;
            case CommandKind::kClear: {
                GLbitfield mask = GL_COLOR_BUFFER_BIT;
                if (depthBits_ > 0) mask |= GL_DEPTH_BUFFER_BIT;
                if (stencilBits_ > 0) mask |= GL_STENCIL_BUFFER_BIT;
                Gl<void(GLbitfield)>("glClear", mask);
                drawn_ = true;
                break;
            }
            case CommandKind::kUniform:
                SetUniform(c);
                break;
            case CommandKind::kDrawRect:
            case CommandKind::kDrawInstancedRect:
                DrawRect(c);
                break;
            case CommandKind::kDrawArrays:
                DrawArrays(c);
                break;
            case CommandKind::kProbe:
                Probe(c);
                break;
            case CommandKind::kOrtho:
            case CommandKind::kFrustum:
                Projection(c);
                break;
            case CommandKind::kEnable:
                Gl<void(GLenum)>("glEnable", GLenum{EnumOf(c.words[0], c)});
                break;
            case CommandKind::kDisable:
                Gl<void(GLenum)>("glDisable", GLenum{EnumOf(c.words[0], c)});
                break;
            case CommandKind::kBlendFunc:
                if (c.words.size() == 2) {
                    Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{EnumOf(c.words[0], c)},
                                             GLenum{EnumOf(c.words[1], c)});
                } else {
                    Gl<void(GLenum, GLenum, GLenum, GLenum)>(
                        "glBlendFuncSeparate", GLenum{EnumOf(c.words[0], c)},
                        GLenum{EnumOf(c.words[1], c)}, GLenum{EnumOf(c.words[2], c)},
                        GLenum{EnumOf(c.words[3], c)});
                }
                break;
            case CommandKind::kBlendEquation:
                Gl<void(GLenum)>("glBlendEquation", GLenum{EnumOf(c.words[0], c)});
                break;
            case CommandKind::kDepthFunc:
                Gl<void(GLenum)>("glDepthFunc", GLenum{EnumOf(c.words[0], c)});
                break;
            case CommandKind::kShadeModel:
                Gl<void(GLenum)>("glShadeModel",
                                 GLenum(c.words[0] == "flat" ? GL_FLAT : GL_SMOOTH));
                break;
            case CommandKind::kClipPlane: {
                const GLdouble plane[4] = {c.numbers[1], c.numbers[2], c.numbers[3], c.numbers[4]};
                Gl<void(GLenum, const GLdouble*)>(
                    "glClipPlane", GLenum(GL_CLIP_PLANE0 + int(c.numbers[0])), plane);
                break;
            }
            case CommandKind::kHint:
                Gl<void(GLenum, GLenum)>("glHint", GLenum{EnumOf(c.words[0], c)},
                                         GLenum{EnumOf(c.words[1], c)});
                break;
            case CommandKind::kColor:
                Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>(
                    "glColor4f", float(c.numbers[0]), float(c.numbers[1]), float(c.numbers[2]),
                    float(c.numbers[3]));
                break;
            case CommandKind::kLinkError:
                linkErrorSeen_ = true;
                if (linked_) Fail("the program linked, a link error was expected");
                break;
            case CommandKind::kLinkSuccess:
                if (!linked_) Fail(linkLog_);
                break;
            case CommandKind::kCompute:
                NeedProgram(c);
                Gl<void(GLuint, GLuint, GLuint)>("glDispatchCompute", GLuint(c.numbers[0]),
                                                 GLuint(c.numbers[1]), GLuint(c.numbers[2]));
                drawn_ = true;
                break;
            case CommandKind::kPatchVertices:
                Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES},
                                        GLint(c.numbers[0]));
                break;
            case CommandKind::kTolerance:
                for (size_t k = 0; k < 4; ++k)
                    tolerance_[k] = c.numbers[c.numbers.size() == 1 ? 0 : k];
                toleranceSet_ = true;
                break;
            case CommandKind::kPatchDefaultOuter:
            case CommandKind::kPatchDefaultInner: {
                std::vector<GLfloat> levels(c.numbers.begin(), c.numbers.end());
                Gl<void(GLenum, const GLfloat*)>("glPatchParameterfv",
                                                 GLenum{c.kind == CommandKind::kPatchDefaultOuter
                                                            ? GL_PATCH_DEFAULT_OUTER_LEVEL
                                                            : GL_PATCH_DEFAULT_INNER_LEVEL},
                                                 levels.data());
                break;
            }
            case CommandKind::kTexture:
                Texture(c);
                break;
            case CommandKind::kTexParameter:
                TexParameter(c);
                break;
            case CommandKind::kNewList:
                // One list at a time: the name of the last list made.
                if (list_ == 0) list_ = Gl<GLuint(GLsizei)>("glGenLists", GLsizei{1});
                Gl<void(GLuint, GLenum)>("glNewList", list_, GLenum{EnumOf(c.words[0], c)});
                break;
            case CommandKind::kEndList:
                Gl<void()>("glEndList");
                break;
            case CommandKind::kCallList:
                Gl<void(GLuint)>("glCallList", list_);
                drawn_ = true;
                break;
            case CommandKind::kDeleteList:
                Gl<void(GLuint, GLsizei)>("glDeleteLists", list_, GLsizei{1});
                list_ = 0;
                break;
            case CommandKind::kSsbo:
            case CommandKind::kProbeSsbo:
            case CommandKind::kFb:
                Fail("command not supported by the runner: " + c.text);
        }
        CheckError(c);
    }

    void SetUniform(const Command& c) {
        NeedProgram(c);
        if (stagePrograms_.empty()) {
            SetUniformOf(c, program_, true);
            return;
        }
        // Separate stages: every stage program that has the uniform gets the
        // values, each made the pipeline's active program for glUniform*.
        bool any = false;
        for (GLuint program : stagePrograms_) {
            Gl<void(GLuint, GLuint)>("glActiveShaderProgram", pipeline_, program);
            any = SetUniformOf(c, program, false) || any;
        }
        if (!any) Fail("no uniform " + c.words[1] + ": " + c.text);
    }

    // Sets the uniform of `program` (the current or the pipeline's active
    // one); false when the program has no such uniform and `required` is
    // not set (a required one without a location is a block member).
    bool SetUniformOf(const Command& c, GLuint program, bool required) {
        UniformType t;
        if (!UniformTypeOf(c.words[0], &t)) Fail("uniform type not known: " + c.text);
        const std::string& name = c.words[1];
        const GLint location =
            Gl<GLint(GLuint, const char*)>("glGetUniformLocation", program, name.c_str());
        if (location < 0 && !required) return false;
        const size_t per = size_t(t.columns) * t.rows;
        const size_t n = c.words.size() - 2;
        // A vector given fewer values than it has components (a vec4 set
        // from three, whose file reads only xyz) takes them from x on; the
        // components left out are 0.
        const bool partialVector = t.columns == 1 && n > 0 && n < per;
        if (n == 0 || (n % per != 0 && !partialVector)) Fail("wrong number of values: " + c.text);
        const GLsizei count = partialVector ? 1 : GLsizei(n / per);
        std::vector<float> f;
        std::vector<double> d;
        std::vector<GLint> i;
        std::vector<GLuint> u;
        for (size_t k = 2; k < c.words.size(); ++k) {
            double v = 0;
            long long l = 0;
            // A value may end in the ';' of the GLSL it was copied from.
            std::string s = c.words[k];
            if (s.size() > 1 && s.back() == ';') s.pop_back();
            const bool ok = t.base == 'f'   ? FloatValue(s, &v, true)
                            : t.base == 'd' ? FloatValue(s, &v, false)
                                            : IntegerValue(s, &l);
            if (!ok) Fail("value " + s + " not understood: " + c.text);
            f.push_back(float(v));
            d.push_back(t.base == 'f' || t.base == 'd' ? v : double(l));
            i.push_back(static_cast<GLint>(l));
            u.push_back(static_cast<GLuint>(l));
        }
        f.resize(std::max(f.size(), per));
        d.resize(f.size());
        i.resize(f.size());
        u.resize(f.size());
        if (location < 0) {
            SetBlockMember(c, t, count, d);
            return true;
        }
        const std::string size = std::to_string(t.rows);
        if (t.columns == 1) {
            const std::string fn =
                "glUniform" + size + (t.base == 'u' ? "ui" : std::string(1, t.base)) + "v";
            switch (t.base) {
                case 'f':
                    Gl<void(GLint, GLsizei, const GLfloat*)>(fn.c_str(), location, count, f.data());
                    break;
                case 'd':
                    Gl<void(GLint, GLsizei, const GLdouble*)>(fn.c_str(), location, count,
                                                              d.data());
                    break;
                case 'i':
                    Gl<void(GLint, GLsizei, const GLint*)>(fn.c_str(), location, count, i.data());
                    break;
                default:
                    Gl<void(GLint, GLsizei, const GLuint*)>(fn.c_str(), location, count, u.data());
                    break;
            }
            return true;
        }
        std::string fn = "glUniformMatrix" + std::to_string(t.columns);
        if (t.columns != t.rows) fn += "x" + size;
        fn += t.base == 'd' ? "dv" : "fv";
        if (t.base == 'd') {
            Gl<void(GLint, GLsizei, GLboolean, const GLdouble*)>(fn.c_str(), location, count,
                                                                 GLboolean{GL_FALSE}, d.data());
        } else {
            Gl<void(GLint, GLsizei, GLboolean, const GLfloat*)>(fn.c_str(), location, count,
                                                                GLboolean{GL_FALSE}, f.data());
        }
        return true;
    }

    // A uniform without a location may be a member of a uniform block: its
    // values are written into the block's buffer at the member's offset and
    // strides, as the suite's runner does. Each block of the program gets a
    // buffer of its data size, bound at the binding of the block's index.
    void SetBlockMember(const Command& c, const UniformType& t, GLsizei count,
                        const std::vector<double>& values) {
        // An element of an array, name[n], is found as the array's element 0
        // and written n array strides on.
        std::string member = c.words[1];
        GLint element = 0;
        const size_t open = member.rfind('[');
        if (open != std::string::npos && member.back() == ']') {
            char* end = nullptr;
            const long n = std::strtol(member.c_str() + open + 1, &end, 10);
            if (end != member.c_str() + open + 1 && *end == ']' && n >= 0 && n < 65536) {
                element = GLint(n);
                member = member.substr(0, open) + "[0]";
            }
        }
        const char* name = member.c_str();
        GLuint index = GL_INVALID_INDEX;
        Gl<void(GLuint, GLsizei, const GLchar* const*, GLuint*)>("glGetUniformIndices", program_,
                                                                GLsizei{1}, &name, &index);
        if (index == GL_INVALID_INDEX) Fail("no uniform " + c.words[1] + ": " + c.text);
        const auto query = [&](GLenum pname) {
            GLint v = -1;
            Gl<void(GLuint, GLsizei, const GLuint*, GLenum, GLint*)>("glGetActiveUniformsiv",
                                                                     program_, GLsizei{1}, &index,
                                                                     pname, &v);
            return v;
        };
        const GLint block = query(GL_UNIFORM_BLOCK_INDEX);
        if (block < 0) Fail("no uniform " + c.words[1] + ": " + c.text);
        const GLint offset = query(GL_UNIFORM_OFFSET);
        const GLint arrayStride = query(GL_UNIFORM_ARRAY_STRIDE);
        const GLint matrixStride = query(GL_UNIFORM_MATRIX_STRIDE);
        const bool rowMajor = query(GL_UNIFORM_IS_ROW_MAJOR) != 0;
        if (blockProgram_ != program_) {
            blockBuffers_.clear();
            blockProgram_ = program_;
        }
        GLuint& buffer = blockBuffers_[block];
        if (buffer == 0) {
            GLint size = 0;
            Gl<void(GLuint, GLuint, GLenum, GLint*)>("glGetActiveUniformBlockiv", program_,
                                                     GLuint(block),
                                                     GLenum{GL_UNIFORM_BLOCK_DATA_SIZE}, &size);
            Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_UNIFORM_BUFFER}, buffer);
            const std::vector<unsigned char> zeros(size_t(std::max(size, 1)), 0);
            Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                "glBufferData", GLenum{GL_UNIFORM_BUFFER}, GLsizeiptr(zeros.size()),
                zeros.data(), GLenum{GL_DYNAMIC_DRAW});
            Gl<void(GLuint, GLuint, GLuint)>("glUniformBlockBinding", program_, GLuint(block),
                                             GLuint(block));
            Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_UNIFORM_BUFFER},
                                             GLuint(block), buffer);
        }
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_UNIFORM_BUFFER}, buffer);
        const GLint component = t.base == 'd' ? 8 : 4;
        size_t k = 0;
        for (GLsizei e = 0; e < count; ++e) {
            for (int col = 0; col < t.columns; ++col) {
                for (int row = 0; row < t.rows; ++row, ++k) {
                    // A matrix is given column by column.
                    const GLint first = offset + (element + e) * arrayStride;
                    GLint at = first + row * component;
                    if (t.columns > 1) {
                        at = first +
                             (rowMajor ? row * matrixStride + col * component
                                       : col * matrixStride + row * component);
                    }
                    unsigned char bytes[8];
                    const double v = values[k];
                    if (t.base == 'd') {
                        std::memcpy(bytes, &v, 8);
                    } else if (t.base == 'f') {
                        const float fv = float(v);
                        std::memcpy(bytes, &fv, 4);
                    } else {
                        const int32_t iv = static_cast<int32_t>(static_cast<long long>(v));
                        std::memcpy(bytes, &iv, 4);
                    }
                    Gl<void(GLenum, GLintptr, GLsizeiptr, const void*)>(
                        "glBufferSubData", GLenum{GL_UNIFORM_BUFFER}, GLintptr(at),
                        GLsizeiptr(component), bytes);
                }
            }
        }
    }

    // A number of a texture command, failing the test when it is none.
    static int TextureNumber(const Command& c, size_t at) {
        if (at >= c.words.size()) Fail("too few values: " + c.text);
        char* end = nullptr;
        const long v = std::strtol(c.words[at].c_str(), &end, 10);
        if (end == c.words[at].c_str() || *end != '\0' || v < 0 || v > 4096)
            Fail("value " + c.words[at] + " not understood: " + c.text);
        return int(v);
    }

    // texture rgbw [1D|2D|3D] UNIT [(W, H)]: RGBA8 with every mipmap level,
    // red, green, blue and white quadrants from the lower left (segments
    // along s in 1D; in 3D yellow, magenta, cyan and black in the upper
    // half of the slices), clamped to the edge, 8 texels a side unless
    // given; texture checkerboard UNIT LEVEL (W, H) (colour) (colour):
    // that level alone, a 2 x 2 board whose lower-left square holds the
    // first colour, clamped to a red border; texture shadow1D|shadow2D UNIT (W[, H]): 32-bit float
    // depth rising with s from 0 to 1, compared to r with GL_GREATER,
    // clamped to the edge. Every
    // texture samples the nearest texel; it is bound to its unit, which
    // stays the active unit for texparameter.
    void Texture(const Command& c) {
        if (c.words.empty()) Fail("texture kind missing: " + c.text);
        const std::string& kind = c.words[0];
        size_t at = 1;
        int dims = 2;
        if (kind == "rgbw" && at < c.words.size() &&
            (c.words[at] == "1D" || c.words[at] == "2D" || c.words[at] == "3D")) {
            dims = c.words[at][0] - '0';
            ++at;
        } else if (kind == "shadow1D") {
            dims = 1;
        } else if (kind != "rgbw" && kind != "checkerboard" && kind != "shadow2D") {
            Fail("texture kind not supported by the runner: " + c.text);
        }
        const int unit = TextureNumber(c, at++);
        const int level = kind == "checkerboard" ? TextureNumber(c, at++) : 0;
        int w = 8, h = dims >= 2 ? 8 : 1;
        if (at < c.words.size() || kind != "rgbw") {
            w = TextureNumber(c, at++);
            if (dims >= 2) h = TextureNumber(c, at++);
        }
        const int d = dims == 3 ? 8 : 1;
        double colours[2][4] = {};
        if (kind == "checkerboard") {
            for (int k = 0; k < 8; ++k, ++at) {
                if (at >= c.words.size() ||
                    !FloatValue(c.words[at], &colours[k / 4][k % 4], false)) {
                    Fail("checkerboard colours not understood: " + c.text);
                }
            }
        }
        if (at != c.words.size() || w == 0 || h == 0) Fail("texture not understood: " + c.text);
        const GLenum target = dims == 1 ? GL_TEXTURE_1D : dims == 3 ? GL_TEXTURE_3D : GL_TEXTURE_2D;
        GLuint name = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &name);
        Gl<void(GLenum)>("glActiveTexture", GLenum(GL_TEXTURE0 + unit));
        Gl<void(GLenum, GLuint)>("glBindTexture", target, name);
        const auto upload = [&](int lv, int lw, int lh, int ld, GLenum internal, GLenum format,
                                GLenum type, const void* texels) {
            if (dims == 1) {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLint, GLenum, GLenum, const void*)>(
                    "glTexImage1D", target, lv, GLint(internal), lw, 0, format, type, texels);
            } else if (dims == 2) {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", target, lv, GLint(internal), lw, lh, 0,
                                      format, type, texels);
            } else {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage3D", target, lv, GLint(internal), lw, lh, ld, 0,
                                      format, type, texels);
            }
        };
        const auto unorm = [](double v) {
            return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        };
        if (kind == "shadow1D" || kind == "shadow2D") {
            std::vector<float> depth;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) depth.push_back(w == 1 ? 0.0f : float(x) / (w - 1));
            }
            upload(0, w, h, 1, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target,
                                            GLenum{GL_TEXTURE_COMPARE_MODE},
                                            GLint{GL_COMPARE_R_TO_TEXTURE});
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target,
                                            GLenum{GL_TEXTURE_COMPARE_FUNC}, GLint{GL_GREATER});
            // Clamped to the edge: s = 1 reads the last texel, depth 1.
            for (const GLenum wrap : {GLenum{GL_TEXTURE_WRAP_S}, GLenum{GL_TEXTURE_WRAP_T}}) {
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, wrap,
                                                GLint{GL_CLAMP_TO_EDGE});
            }
        } else if (kind == "checkerboard") {
            std::vector<uint8_t> texels;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int square = ((2 * x / w) + (2 * y / h)) % 2;
                    for (int k = 0; k < 4; ++k) texels.push_back(unorm(colours[square][k]));
                }
            }
            upload(level, w, h, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target,
                                            GLenum{GL_TEXTURE_BASE_LEVEL}, level);
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, GLenum{GL_TEXTURE_MAX_LEVEL},
                                            level);
            // Coordinates outside [0, 1] read the red border colour.
            static constexpr GLfloat kRedBorder[4] = {1.0f, 0.0f, 0.0f, 1.0f};
            Gl<void(GLenum, GLenum, const GLfloat*)>("glTexParameterfv", target,
                                                     GLenum{GL_TEXTURE_BORDER_COLOR}, kRedBorder);
            for (const GLenum wrap : {GLenum{GL_TEXTURE_WRAP_S}, GLenum{GL_TEXTURE_WRAP_T}}) {
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, wrap,
                                                GLint{GL_CLAMP_TO_BORDER});
            }
        } else {
            // Red, green, blue and white; the upper half of a 3D texture
            // holds yellow, magenta, cyan and black.
            static constexpr uint8_t kQuadrant[8][4] = {
                {255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},   {255, 255, 255, 255},
                {255, 255, 0, 255}, {255, 0, 255, 255}, {0, 255, 255, 255}, {0, 0, 0, 255}};
            for (int lv = 0, lw = w, lh = h, ld = d;; ++lv) {
                std::vector<uint8_t> texels;
                for (int z = 0; z < ld; ++z) {
                    for (int y = 0; y < lh; ++y) {
                        for (int x = 0; x < lw; ++x) {
                            // 1D: four segments along s; else quadrants,
                            // in 3D one picture for each half along r.
                            const int q = dims == 1 ? 4 * x / lw
                                                    : (2 * x / lw) + 2 * (2 * y / lh) +
                                                          4 * (2 * z / std::max(ld, 2));
                            texels.insert(texels.end(), kQuadrant[q], kQuadrant[q] + 4);
                        }
                    }
                }
                upload(lv, lw, lh, ld, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
                if (lw == 1 && lh == 1 && ld == 1) break;
                lw = std::max(1, lw / 2);
                lh = std::max(1, lh / 2);
                ld = std::max(1, ld / 2);
            }
            // Coordinates outside [0, 1] read the edge texels.
            for (const GLenum wrap : {GLenum{GL_TEXTURE_WRAP_S}, GLenum{GL_TEXTURE_WRAP_T},
                                      GLenum{GL_TEXTURE_WRAP_R}}) {
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, wrap,
                                                GLint{GL_CLAMP_TO_EDGE});
            }
        }
        for (const GLenum filter : {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}}) {
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, filter, GLint{GL_NEAREST});
        }
    }

    // texparameter TARGET NAME VALUE on the texture of the active unit.
    void TexParameter(const Command& c) {
        static const std::map<std::string, GLenum> kTargets = {
            {"1D", GL_TEXTURE_1D},           {"2D", GL_TEXTURE_2D},
            {"3D", GL_TEXTURE_3D},           {"Rect", GL_TEXTURE_RECTANGLE},
            {"Cube", GL_TEXTURE_CUBE_MAP},   {"1DArray", GL_TEXTURE_1D_ARRAY},
            {"2DArray", GL_TEXTURE_2D_ARRAY}};
        static const std::map<std::string, GLenum> kNames = {
            {"compare_func", GL_TEXTURE_COMPARE_FUNC},
            {"depth_mode", GL_DEPTH_TEXTURE_MODE},
            {"min", GL_TEXTURE_MIN_FILTER},
            {"mag", GL_TEXTURE_MAG_FILTER},
            {"wrap_s", GL_TEXTURE_WRAP_S},
            {"wrap_t", GL_TEXTURE_WRAP_T},
            {"wrap_r", GL_TEXTURE_WRAP_R}};
        static const std::map<std::string, GLint> kValues = {
            {"never", GL_NEVER},
            {"less", GL_LESS},
            {"equal", GL_EQUAL},
            {"lequal", GL_LEQUAL},
            {"greater", GL_GREATER},
            {"notequal", GL_NOTEQUAL},
            {"gequal", GL_GEQUAL},
            {"always", GL_ALWAYS},
            {"intensity", GL_INTENSITY},
            {"luminance", GL_LUMINANCE},
            {"alpha", GL_ALPHA},
            {"red", GL_RED},
            {"nearest", GL_NEAREST},
            {"linear", GL_LINEAR},
            {"nearest_mipmap_nearest", GL_NEAREST_MIPMAP_NEAREST},
            {"linear_mipmap_nearest", GL_LINEAR_MIPMAP_NEAREST},
            {"nearest_mipmap_linear", GL_NEAREST_MIPMAP_LINEAR},
            {"linear_mipmap_linear", GL_LINEAR_MIPMAP_LINEAR},
            {"repeat", GL_REPEAT},
            {"clamp_to_edge", GL_CLAMP_TO_EDGE},
            {"clamp_to_border", GL_CLAMP_TO_BORDER},
            {"mirrored_repeat", GL_MIRRORED_REPEAT}};
        if (c.words.size() != 3 || !kTargets.count(c.words[0]) || !kNames.count(c.words[1]) ||
            !kValues.count(c.words[2])) {
            Fail("texparameter not understood: " + c.text);
        }
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", kTargets.at(c.words[0]),
                                        kNames.at(c.words[1]), kValues.at(c.words[2]));
    }

    // A vertex buffer holding `bytes`, bound as the array buffer.
    void ArrayBuffer(const void* data, size_t bytes) {
        if (buffer_ == 0) Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer_);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer_);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", GLenum{GL_ARRAY_BUFFER},
                                                          GLsizeiptr(bytes), data,
                                                          GLenum{GL_STREAM_DRAW});
    }

    // -1 as well for a program without a vertex stage, whose attribute
    // queries the driver refuses.
    GLint AttributeLocation(const char* name) {
        if (!linked_ || program_ == 0 || !hasVertexStage_) return -1;
        return Gl<GLint(GLuint, const char*)>("glGetAttribLocation", program_, name);
    }

    // Points one array of the bound buffer: a fixed-function array for the
    // gl_ names, else the program's attribute of that name; false when the
    // program has no such attribute. `undo` collects how to switch it off.
    bool PointArray(const std::string& name, GLint size, GLenum type, GLsizei stride,
                    uintptr_t offset, std::vector<std::pair<int, GLuint>>* undo) {
        const void* at = reinterpret_cast<const void*>(offset);
        using Pointer = void(GLint, GLenum, GLsizei, const void*);
        if (name == "gl_Vertex" || name == "gl_Color" || name == "gl_MultiTexCoord0" ||
            name == "gl_SecondaryColor") {
            const GLenum array = name == "gl_Vertex"           ? GL_VERTEX_ARRAY
                                 : name == "gl_Color"          ? GL_COLOR_ARRAY
                                 : name == "gl_SecondaryColor" ? GL_SECONDARY_COLOR_ARRAY
                                                               : GL_TEXTURE_COORD_ARRAY;
            const char* fn = name == "gl_Vertex"           ? "glVertexPointer"
                             : name == "gl_Color"          ? "glColorPointer"
                             : name == "gl_SecondaryColor" ? "glSecondaryColorPointer"
                                                           : "glTexCoordPointer";
            Gl<Pointer>(fn, size, type, stride, at);
            Gl<void(GLenum)>("glEnableClientState", array);
            undo->push_back({0, array});
            return true;
        }
        if (name == "gl_Normal") {
            Gl<void(GLenum, GLsizei, const void*)>("glNormalPointer", type, stride, at);
            Gl<void(GLenum)>("glEnableClientState", GLenum{GL_NORMAL_ARRAY});
            undo->push_back({0, GL_NORMAL_ARRAY});
            return true;
        }
        const GLint location = AttributeLocation(name.c_str());
        if (location < 0) return false;
        if (type == GL_FLOAT) {
            Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
                "glVertexAttribPointer", GLuint(location), size, type, GLboolean{GL_FALSE}, stride,
                at);
        } else {
            Gl<void(GLuint, GLint, GLenum, GLsizei, const void*)>(
                "glVertexAttribIPointer", GLuint(location), size, type, stride, at);
        }
        Gl<void(GLuint)>("glEnableVertexAttribArray", GLuint(location));
        undo->push_back({1, GLuint(location)});
        return true;
    }

    void Undo(const std::vector<std::pair<int, GLuint>>& undo) {
        for (const auto& [generic, which] : undo) {
            if (generic) {
                Gl<void(GLuint)>("glDisableVertexAttribArray", which);
            } else {
                Gl<void(GLenum)>("glDisableClientState", GLenum{which});
            }
        }
    }

    // draw rect [ortho] [tex] [patch] x y w h [tx ty tw th], draw instanced
    // rect: a triangle strip over the rectangle (with "patch" a patch of
    // four control points, GL_PATCH_VERTICES set to 4), positions (z 0, w 1) in the
    // program's piglit_vertex or else gl_Vertex; "ortho" takes window
    // pixels; "tex" adds texture coordinates as piglit_texcoord or else
    // gl_MultiTexCoord0.
    void DrawRect(const Command& c) {
        const bool instanced = c.kind == CommandKind::kDrawInstancedRect;
        const double* n = c.numbers.data() + (instanced ? 1 : 0);
        double x = n[0], y = n[1], w = n[2], h = n[3];
        if (c.ortho) {
            x = 2 * x / width_ - 1;
            y = 2 * y / height_ - 1;
            w = 2 * w / width_;
            h = 2 * h / height_;
        }
        std::vector<float> v;
        const double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (const auto& k : corners) {
            v.insert(v.end(), {float(x + k[0] * w), float(y + k[1] * h), 0.0f, 1.0f});
            if (c.tex) {
                v.insert(v.end(), {float(n[4] + k[0] * n[6]), float(n[5] + k[1] * n[7])});
            }
        }
        ArrayBuffer(v.data(), v.size() * sizeof(float));
        const GLsizei stride = GLsizei((c.tex ? 6 : 4) * sizeof(float));
        std::vector<std::pair<int, GLuint>> undo;
        if (!PointArray("piglit_vertex", 4, GL_FLOAT, stride, 0, &undo)) {
            PointArray("gl_Vertex", 4, GL_FLOAT, stride, 0, &undo);
        }
        if (c.tex && !PointArray("piglit_texcoord", 2, GL_FLOAT, stride, 16, &undo)) {
            PointArray("gl_MultiTexCoord0", 2, GL_FLOAT, stride, 16, &undo);
        }
        // A patch rectangle is one patch of its four corners.
        if (c.patch) Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, 4);
        const GLenum mode = c.patch ? GL_PATCHES : GL_TRIANGLE_STRIP;
        if (instanced) {
            Gl<void(GLenum, GLint, GLsizei, GLsizei)>("glDrawArraysInstanced", mode, 0, 4,
                                                      GLsizei(c.numbers[0]));
        } else {
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, 0, 4);
        }
        Undo(undo);
        drawn_ = true;
    }

    // draw arrays [instanced] MODE first count [instances], over the
    // [vertex data] section's columns; without that section an
    // attribute-less draw (no array enabled: the shaders read gl_VertexID,
    // gl_InstanceID or nothing).
    void DrawArrays(const Command& c) {
        const VertexData& data = file_.vertexData;
        size_t width = 0;
        for (const VertexColumn& col : data.columns) width += size_t(col.count);
        std::vector<uint32_t> words;
        for (const std::vector<std::string>& row : data.rows) {
            size_t k = 0;
            for (const VertexColumn& col : data.columns) {
                for (int i = 0; i < col.count; ++i, ++k) {
                    const double v = std::strtod(row[k].c_str(), nullptr);
                    uint32_t word = 0;
                    if (col.type == "float") {
                        const float f = float(v);
                        std::memcpy(&word, &f, 4);
                    } else if (col.type == "int") {
                        word = static_cast<uint32_t>(static_cast<int32_t>(v));
                    } else {
                        word = static_cast<uint32_t>(v);
                    }
                    words.push_back(word);
                }
            }
        }
        if (!words.empty()) ArrayBuffer(words.data(), words.size() * 4);
        std::vector<std::pair<int, GLuint>> undo;
        size_t offset = 0;
        for (const VertexColumn& col : data.columns) {
            const GLenum type = col.type == "float" ? GL_FLOAT
                                : col.type == "int" ? GL_INT
                                                    : GL_UNSIGNED_INT;
            PointArray(col.name, col.count, type, GLsizei(width * 4), offset * 4, &undo);
            offset += size_t(col.count);
        }
        const GLenum mode = EnumOf(c.words[0], c);
        if (c.words.size() == 2) {
            Gl<void(GLenum, GLint, GLsizei, GLsizei)>("glDrawArraysInstanced", mode,
                                                      GLint(c.numbers[0]), GLsizei(c.numbers[1]),
                                                      GLsizei(c.numbers[2]));
        } else {
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, GLint(c.numbers[0]),
                                             GLsizei(c.numbers[1]));
        }
        Undo(undo);
        drawn_ = true;
    }

    // ortho: the window in pixels, ortho l r b t [n f], frustum l r b t n f:
    // the fixed-function projection matrix.
    void Projection(const Command& c) {
        Gl<void(GLenum)>("glMatrixMode", GLenum{GL_PROJECTION});
        Gl<void()>("glLoadIdentity");
        const std::vector<double>& n = c.numbers;
        using Six = void(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
        if (c.kind == CommandKind::kFrustum) {
            Gl<Six>("glFrustum", n[0], n[1], n[2], n[3], n[4], n[5]);
        } else if (n.empty()) {
            Gl<Six>("glOrtho", 0.0, double(width_), 0.0, double(height_), -1.0, 1.0);
        } else {
            Gl<Six>("glOrtho", n[0], n[1], n[2], n[3], n.size() == 6 ? n[4] : -1.0,
                    n.size() == 6 ? n[5] : 1.0);
        }
        Gl<void(GLenum)>("glMatrixMode", GLenum{GL_MODELVIEW});
    }

    // The window as the display would show it after the flush: the back
    // buffer the loader handed out, read through the simulated device.
    const WindowPixels& Window() {
        if (!drawn_ && !window_.rgba.empty()) return window_;
        Gl<void()>("glFlush");
        if (flush_ != nullptr && flush_->flush != nullptr) flush_->flush(drawable_);
        TestLoader::WindowBufferInfo buffer = TestLoader::WindowBufferOf(1);
        if (buffer.name == 0) buffer = TestLoader::WindowBufferOf(0);
        if (buffer.name == 0) Fail("the loader handed out no window buffer");
        if (readHandle_ == 0 || readName_ != buffer.name) {
            drm_gem_open open{};
            open.name = buffer.name;
            if (ioctl(fd_, DRM_IOCTL_GEM_OPEN, &open) != 0) Fail("cannot open the window buffer");
            readHandle_ = open.handle;
            readName_ = buffer.name;
        }
        window_.width = width_;
        window_.height = height_;
        window_.rgba.assign(size_t(4) * width_ * height_, 0);
        // Memory row 0 is the window's top.
        for (int y = 0; y < height_; ++y) {
            const uint64_t row = uint64_t(height_ - 1 - y) * buffer.pitch;
            if (simk_bo_read(fd_, readHandle_, row, &window_.rgba[size_t(4) * width_ * y],
                             size_t(4) * width_) != 0) {
                Fail("cannot read the window buffer");
            }
        }
        drawn_ = false;
        // What stopped a batch explains wrong pixels better than the pixels.
        for (const size_t count = simk_batch_count(fd_); batchesSeen_ < count; ++batchesSeen_) {
            const simk_batch* b = simk_get_batch(fd_, batchesSeen_);
            if (gpuStop_.empty() && b != nullptr && !b->gpu_ended && b->gpu_fault != nullptr) {
                gpuStop_ = b->gpu_fault;
            }
        }
        return window_;
    }

    void Probe(const Command& c) {
        double tolerance[4];
        ToleranceForBits(bits_, tolerance);
        if (toleranceSet_) std::copy(std::begin(tolerance_), std::end(tolerance_), tolerance);
        const std::string mismatch = CheckProbe(c.probe, Window(), tolerance);
        if (mismatch.empty()) return;
        if (c.probe.warn) {
            const std::string warning = "line " + std::to_string(c.line) + ": " + mismatch;
            if (warnings_.empty()) firstWarning_ = warning;
            warnings_ += "warning: " + warning + "\n";
            return;
        }
        Fail("line " + std::to_string(c.line) + ": " + c.text + ": " + mismatch +
             (gpuStop_.empty() ? "" : " (the simulated GPU stopped a batch: " + gpuStop_ + ")"));
    }

    void WritePng() {
        const WindowPixels& w = Window();
        // PNG rows run top down.
        std::vector<uint8_t> rows(w.rgba.size());
        const size_t stride = size_t(4) * w.width;
        for (int y = 0; y < w.height; ++y) {
            std::memcpy(&rows[stride * (w.height - 1 - y)], &w.rgba[stride * y], stride);
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = png_uint_32(w.width);
        image.height = png_uint_32(w.height);
        image.format = PNG_FORMAT_RGBA;
        if (png_image_write_to_file(&image, options_.png.c_str(), 0, rows.data(), 0, nullptr) ==
            0) {
            std::fprintf(stderr, "pelo7-shader-runner: cannot write %s: %s\n", options_.png.c_str(),
                         image.message);
        }
    }

    const ShaderTestFile& file_;
    const RunOptions& options_;
    // The driver and the device stay until the process ends, as under a
    // real loader: the runner's process is one test's.
    TestLoader& loader_ = *kLoader;
    static inline TestLoader* const kLoader = new TestLoader;
    // Its fixture folder goes with the run; the process ends right after.
    std::unique_ptr<SimulatedPci> pci_;
    int fd_ = -1;
    ScreenRecord* screen_ = nullptr;
    const ScreenConfig** configs_ = nullptr;
    ContextWrapper* context_ = nullptr;
    Drawable* drawable_ = nullptr;
    const DriFlushExtension* flush_ = nullptr;
    bool bound_ = false;
    int width_ = 0, height_ = 0;
    int bits_[4] = {8, 8, 8, 8};
    // The probes' tolerance a `tolerance` command set, in place of the
    // window's three steps.
    double tolerance_[4] = {};
    bool toleranceSet_ = false;
    int depthBits_ = 0, stencilBits_ = 0;
    GLuint program_ = 0;
    // SSO ENABLED: the stage programs, in stage order, and their pipeline.
    std::vector<GLuint> stagePrograms_;
    GLuint pipeline_ = 0;
    GLuint list_ = 0;  // the display list of newlist, calllist and deletelist
    // The uniform block buffers of SetBlockMember, by block index, and the
    // program they were made for.
    std::map<GLint, GLuint> blockBuffers_;
    GLuint blockProgram_ = 0;
    bool linked_ = false, linkErrorSeen_ = false, hasVertexStage_ = false;
    std::string linkLog_;
    GLuint buffer_ = 0;
    std::string extensions_;
    bool drawn_ = true;
    WindowPixels window_;
    uint32_t readHandle_ = 0, readName_ = 0;
    std::string warnings_;
    std::string firstWarning_;
    size_t batchesSeen_ = 0;
    std::string gpuStop_;  // the first batch stop
};

}  // namespace

std::string RunResult::Line() const {
    switch (status) {
        case Status::kPass:
            return "pass";
        case Status::kFail:
            return "fail: " + message;
        case Status::kSkip:
            return "skip: " + message;
        case Status::kWarn:
            return "warn: " + message;
    }
    return "fail";
}

unsigned DeviceIdOfFamily(int family) {
    return simk_device_of_family(family);
}

RunResult RunShaderTest(const std::string& text, const std::string& folder,
                        const RunOptions& options) {
    const ShaderTestFile file =
        ParseShaderTest(text, [&](const std::string& name, std::string* out) {
            std::ifstream in(folder + "/" + name, std::ios::binary);
            if (!in) return false;
            std::ostringstream s;
            s << in.rdbuf();
            *out = s.str();
            return true;
        });
    if (!file.error.empty()) return {RunResult::Status::kFail, file.error};
#if !defined(__SANITIZE_ADDRESS__)
    if (file.requirements.rlimit != 0) {
        const rlimit limit{file.requirements.rlimit, file.requirements.rlimit};
        setrlimit(RLIMIT_AS, &limit);
    }
#endif
    TestRun run(file, options);
    try {
        run.Run();
    } catch (const Stop& stop) {
        return {stop.status, stop.message};
    } catch (const std::exception& e) {
        return {RunResult::Status::kFail, std::string("runner error: ") + e.what()};
    }
    return {RunResult::Status::kPass, {}};
}

RunResult RunShaderTestFile(const std::string& path, const RunOptions& options) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {RunResult::Status::kFail, "cannot read " + path};
    std::ostringstream s;
    s << in.rdbuf();
    const size_t slash = path.rfind('/');
    return RunShaderTest(s.str(), slash == std::string::npos ? "." : path.substr(0, slash),
                         options);
}

}  // namespace shader_runner
