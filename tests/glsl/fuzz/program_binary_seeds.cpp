// Writes the program binaries this driver build saves for a few programs,
// one file each, into the folder given: the seeds of the program-binary fuzz
// corpus (make_binary_corpus.sh beside it runs this). Each program is
// linked through the test loader on a simulated family 9 device, drawn or
// dispatched once so that its stages carry their compiled kernels, and read
// back with glGetProgramBinary; a binary so made always has the current
// format words and record layouts.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

struct Seed {
    const char* file;
    bool es;  // an OpenGL ES 3.1 context, else OpenGL 4.0 compatibility
    std::vector<std::pair<GLenum, const char*>> stages;
    std::vector<const char*> captured;  // transform feedback, interleaved
};

const char* const kVertex =
    "#version 150\nin vec4 position;\nout vec4 shade;\n"
    "void main() { gl_Position = position; shade = position * 0.5 + 0.5; }\n";
const char* const kFragment =
    "#version 150\nin vec4 shade;\nout vec4 colour;\nvoid main() { colour = shade; }\n";

const Seed kSeeds[] = {
    {"vertex_fragment", false, {{GL_VERTEX_SHADER, kVertex}, {GL_FRAGMENT_SHADER, kFragment}}, {}},
    {"with_uniforms",
     false,
     {{GL_VERTEX_SHADER,
       "#version 150\nin vec4 position;\nuniform mat4 transform;\nuniform vec4 offsets[3];\n"
       "void main() { gl_Position = transform * position + offsets[gl_VertexID % 3]; }\n"},
      {GL_FRAGMENT_SHADER,
       "#version 150\nuniform vec4 tint;\nuniform sampler2D picture;\nuniform int level;\n"
       "out vec4 colour;\n"
       "void main() { colour = tint * texelFetch(picture, ivec2(gl_FragCoord.xy), level); }\n"}},
     {}},
    {"uniforms_and_builtins",
     false,
     {{GL_VERTEX_SHADER,
       "#version 130\nin vec4 position;\nuniform vec3 scale;\nuniform bool flip;\n"
       "void main() {\n"
       "  vec4 p = gl_ModelViewProjectionMatrix * position * vec4(scale, 1.0);\n"
       "  gl_Position = flip ? -p : p;\n  gl_FrontColor = gl_Color;\n}\n"},
      {GL_FRAGMENT_SHADER,
       "#version 130\nuniform float fade;\n"
       "void main() { gl_FragColor = mix(gl_Color, gl_Fog.color, fade); }\n"}},
     {}},
    {"transform_feedback",
     false,
     {{GL_VERTEX_SHADER,
       "#version 150\nin vec4 position;\nout vec4 doubled;\nout float sum;\n"
       "void main() {\n  gl_Position = position;\n  doubled = 2.0 * position;\n"
       "  sum = position.x + position.y;\n}\n"},
      {GL_FRAGMENT_SHADER,
       "#version 150\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n"}},
     {"doubled", "sum"}},
    {"geometry_stage",
     false,
     {{GL_VERTEX_SHADER, kVertex},
      {GL_GEOMETRY_SHADER,
       "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
       "in vec4 shade[];\nout vec4 shadeOut;\n"
       "void main() {\n  for (int i = 0; i < 3; ++i) {\n"
       "    gl_Position = gl_in[i].gl_Position;\n    shadeOut = shade[i].bgra;\n"
       "    EmitVertex();\n  }\n  EndPrimitive();\n}\n"},
      {GL_FRAGMENT_SHADER,
       "#version 150\nin vec4 shadeOut;\nout vec4 colour;\nvoid main() { colour = shadeOut; }\n"}},
     {}},
    {"tessellation_stages",
     false,
     {{GL_VERTEX_SHADER, kVertex},
      {GL_TESS_CONTROL_SHADER,
       "#version 400\nlayout(vertices = 3) out;\nin vec4 shade[];\nout vec4 control[];\n"
       "void main() {\n  gl_out[gl_InvocationID].gl_Position = "
       "gl_in[gl_InvocationID].gl_Position;\n"
       "  control[gl_InvocationID] = shade[gl_InvocationID];\n"
       "  gl_TessLevelOuter[0] = 2.0; gl_TessLevelOuter[1] = 2.0; gl_TessLevelOuter[2] = 2.0;\n"
       "  gl_TessLevelInner[0] = 2.0;\n}\n"},
      {GL_TESS_EVALUATION_SHADER,
       "#version 400\nlayout(triangles, equal_spacing, ccw) in;\nin vec4 control[];\n"
       "out vec4 shade;\nvoid main() {\n"
       "  vec3 c = gl_TessCoord;\n"
       "  gl_Position = c.x * gl_in[0].gl_Position + c.y * gl_in[1].gl_Position +\n"
       "                c.z * gl_in[2].gl_Position;\n"
       "  shade = c.x * control[0] + c.y * control[1] + c.z * control[2];\n}\n"},
      {GL_FRAGMENT_SHADER, kFragment}},
     {}},
    {"compute_stage",
     true,
     {{GL_COMPUTE_SHADER,
       "#version 310 es\nlayout(local_size_x = 8) in;\n"
       "layout(std430, binding = 0) buffer Out { highp uint words[]; };\n"
       "uniform highp uint base;\n"
       "void main() { words[gl_GlobalInvocationID.x] = base + gl_GlobalInvocationID.x; }\n"}},
     {}},
};

// Links the seed's program and makes it current; 0 when it does not link.
GLuint Link(const Seed& seed) {
    const GLuint program = Gl<GLuint()>("glCreateProgram");
    Gl<void(GLuint, GLenum, GLint)>("glProgramParameteri", program,
                                    GLenum{GL_PROGRAM_BINARY_RETRIEVABLE_HINT}, GLint{GL_TRUE});
    for (const auto& [kind, source] : seed.stages) {
        const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", kind);
        Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
            "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
        Gl<void(GLuint)>("glCompileShader", shader);
        Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
    }
    if (seed.stages.front().first == GL_VERTEX_SHADER)
        Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program, 0u, "position");
    if (!seed.captured.empty())
        Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
            "glTransformFeedbackVaryings", program, static_cast<GLsizei>(seed.captured.size()),
            seed.captured.data(), GLenum{GL_INTERLEAVED_ATTRIBS});
    Gl<void(GLuint)>("glLinkProgram", program);
    GLint linked = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS}, &linked);
    if (linked != GL_TRUE) {
        char log[4096] = {};
        Gl<void(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetProgramInfoLog", program,
                                                     GLsizei{sizeof log},
                                                     static_cast<GLsizei*>(nullptr), log);
        std::fprintf(stderr, "%s: the program does not link: %s\n", seed.file, log);
        return 0;
    }
    Gl<void(GLuint)>("glUseProgram", program);
    return program;
}

// Runs the program once, so that its stages compile their kernels.
void RunOnce(const Seed& seed) {
    const GLenum first = seed.stages.front().first;
    if (first == GL_COMPUTE_SHADER) {
        GLuint buffer = 0;
        const std::vector<uint32_t> words(64, 0);
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_SHADER_STORAGE_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_SHADER_STORAGE_BUFFER}, GLsizeiptr{4 * 64}, words.data(),
            GLenum{GL_DYNAMIC_DRAW});
        Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_SHADER_STORAGE_BUFFER}, 0u,
                                         buffer);
        Gl<void(GLuint, GLuint, GLuint)>("glDispatchCompute", 1u, 1u, 1u);
    } else {
        const float corners[] = {-1, -1, 0, 1, 1, -1, 0, 1, 0, 1, 0, 1};
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", GLenum{GL_ARRAY_BUFFER},
                                                          GLsizeiptr{sizeof corners}, corners,
                                                          GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
            "glVertexAttribPointer", 0u, 4, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0, nullptr);
        Gl<void(GLuint)>("glEnableVertexAttribArray", 0u);
        bool patches = false;
        for (const auto& stage : seed.stages) patches |= stage.first == GL_TESS_CONTROL_SHADER;
        if (patches) Gl<void(GLenum, GLint)>("glPatchParameteri", GLenum{GL_PATCH_VERTICES}, 3);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays",
                                         GLenum(patches ? GL_PATCHES : GL_TRIANGLES), 0, 3);
    }
    Gl<void()>("glFinish");
}

// Writes the current program's binary to `path`.
bool WriteBinary(GLuint program, const std::string& path) {
    GLint size = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_PROGRAM_BINARY_LENGTH},
                                     &size);
    if (size <= 0) return false;
    std::vector<char> bytes(static_cast<size_t>(size));
    GLsizei length = 0;
    GLenum format = 0;
    Gl<void(GLuint, GLsizei, GLsizei*, GLenum*, void*)>(
        "glGetProgramBinary", program, size, &length, &format, static_cast<void*>(bytes.data()));
    if (length != size) return false;
    // A seed the driver cannot load again would only test the refusal.
    const GLuint loaded = Gl<GLuint()>("glCreateProgram");
    Gl<void(GLuint, GLenum, const void*, GLsizei)>("glProgramBinary", loaded, format,
                                                   static_cast<const void*>(bytes.data()), length);
    GLint linked = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", loaded, GLenum{GL_LINK_STATUS}, &linked);
    Gl<void(GLuint)>("glDeleteProgram", loaded);
    if (linked != GL_TRUE) {
        std::fprintf(stderr, "%s: the driver does not load its own binary\n", path.c_str());
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), length);
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    TestLoader loader;
    if (!loader.Open(PELO7_DRI_PATH)) {
        std::fprintf(stderr, "cannot open the driver: %s\n", loader.Error().c_str());
        return 1;
    }
    const char* tmp = std::getenv("TMPDIR");
    SimulatedPci pci(tmp && *tmp ? tmp : "/tmp");
    const int fd = pci.OpenDevice(SIMK_ID_GEN9);
    const ScreenConfig** configs = nullptr;
    ScreenRecord* screen = fd >= 0 ? loader.CreateScreen(0, fd, &configs) : nullptr;
    if (screen == nullptr) {
        std::fprintf(stderr, "no screen on a simulated device\n");
        return 1;
    }
    TestLoader::SetDrawableSize(32, 32);
    Drawable* drawable = loader.Dri2()->createNewDrawable(screen, configs[0], nullptr);
    if (drawable == nullptr) {
        std::fprintf(stderr, "no drawable\n");
        return 1;
    }
    int failed = 0;
    for (const Seed& seed : kSeeds) {
        std::vector<uint32_t> attributes = {0, seed.es ? 3u : 4u, 1, seed.es ? 1u : 0u};
        unsigned error = 0;
        ContextWrapper* context = loader.Dri2()->createContextAttribs(
            screen, seed.es ? 4 : 0, configs[0], nullptr,
            static_cast<unsigned>(attributes.size() / 2), attributes.data(), &error, nullptr);
        if (context == nullptr || loader.Core()->bindContext(context, drawable, drawable) != 1) {
            std::fprintf(stderr, "%s: no context (error %u)\n", seed.file, error);
            return 1;
        }
        const GLuint program = Link(seed);
        if (program != 0) RunOnce(seed);
        const std::string path = folder + "/" + seed.file;
        if (program == 0 || !WriteBinary(program, path)) {
            std::fprintf(stderr, "%s: no binary written\n", seed.file);
            ++failed;
        } else {
            std::printf("%s\n", path.c_str());
        }
        loader.Core()->unbindContext(context);
        loader.Core()->destroyContext(context);
    }
    loader.Core()->destroyDrawable(drawable);
    loader.Core()->destroyScreen(screen);
    TestLoader::FreeConfigs(configs);
    loader.Close();
    for (size_t i = 0; i < simk_stop_count(); ++i)
        std::fprintf(stderr, "the simulated GPU stopped a batch: %s\n", simk_stop_fault(i));
    return failed == 0 && simk_stop_count() == 0 ? 0 : 1;
}
