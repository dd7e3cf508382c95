#include "sim/probe_draw.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"
#include "tests/support/batch_decoder.h"
#include "tests/support/submitted_render_targets.h"

namespace {
void PrintWrapped(const std::string& names);
// The count, bytes and command names of the batches captured from `first`
// on under `label`.
void PrintDrawBatches(int fd, size_t first, const char* label);
}  // namespace

void PrintTriangleDraw(int fd) {
    if (TestLoader::CurrentEntry("glDrawArrays") == nullptr ||
        TestLoader::CurrentEntry("glFlush") == nullptr) {
        return;
    }
    const size_t first = simk_batch_count(fd);
    TestLoader::Call<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    TestLoader::Call<void()>("glFlush");
    PrintDrawBatches(fd, first, "glDrawArrays + glFlush");
}

void PrintFramebufferBlit(int fd) {
    for (const char* name :
         {"glGenFramebuffers", "glBindFramebuffer", "glGenRenderbuffers", "glBindRenderbuffer",
          "glRenderbufferStorage", "glFramebufferRenderbuffer", "glReadBuffer", "glDrawBuffer",
          "glBlitFramebuffer", "glDeleteFramebuffers", "glDeleteRenderbuffers", "glFlush"}) {
        if (TestLoader::CurrentEntry(name) == nullptr) return;
    }
    GLuint framebuffer = 0;
    GLuint renderbuffers[2] = {};
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
    TestLoader::Call<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER},
                                           framebuffer);
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenRenderbuffers", 2, renderbuffers);
    for (int i = 0; i < 2; ++i) {
        TestLoader::Call<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER},
                                               renderbuffers[i]);
        TestLoader::Call<void(GLenum, GLenum, GLsizei, GLsizei)>(
            "glRenderbufferStorage", GLenum{GL_RENDERBUFFER}, GLenum{GL_RGBA8}, 64, 32);
        TestLoader::Call<void(GLenum, GLenum, GLenum, GLuint)>(
            "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER},
            static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i), GLenum{GL_RENDERBUFFER},
            renderbuffers[i]);
    }
    TestLoader::Call<void(GLenum)>("glReadBuffer", GLenum{GL_COLOR_ATTACHMENT1});
    TestLoader::Call<void(GLenum)>("glDrawBuffer", GLenum{GL_COLOR_ATTACHMENT0});
    const size_t first = simk_batch_count(fd);
    TestLoader::Call<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                          GLenum)>("glBlitFramebuffer", 0, 0, 64, 32, 0, 0, 32, 16,
                                   GLbitfield{GL_COLOR_BUFFER_BIT}, GLenum{GL_LINEAR});
    TestLoader::Call<void()>("glFlush");
    PrintDrawBatches(fd, first, "glBlitFramebuffer + glFlush");
    TestLoader::Call<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0);
    TestLoader::Call<void(GLsizei, const GLuint*)>("glDeleteRenderbuffers", 2, renderbuffers);
    TestLoader::Call<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 1, &framebuffer);
}

namespace {

void PrintDrawBatches(int fd, size_t first, const char* label) {
    const size_t last = simk_batch_count(fd);
    unsigned long long bytes = 0;
    std::string names;
    for (size_t i = first; i < last; ++i) {
        const simk_batch* batch = simk_get_batch(fd, i);
        bytes += batch->batch_len;
        const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
        if (!names.empty()) names += " |";
        names += " " + decoded.Summary();
        if (!decoded.error.empty()) names += " (" + decoded.error + ")";
    }
    std::printf("    %-28s %zu batches, %llu bytes\n", label, last - first, bytes);
    PrintWrapped(names);
}

// Command names wrapped to the width of the other lines.
void PrintWrapped(const std::string& names) {
    std::string line = "     ";
    size_t start = 0;
    while (start < names.size()) {
        size_t end = names.find(' ', start + 1);
        if (end == std::string::npos) end = names.size();
        const std::string word = names.substr(start, end - start);
        if (line.size() + word.size() > 96) {
            std::printf("%s\n", line.c_str());
            line = "     ";
        }
        line += word;
        start = end;
    }
    if (line.size() > 5) std::printf("%s\n", line.c_str());
}

// A new buffer holding `size` bytes of `data`, bound as the array buffer.
void BindArrayBuffer(const void* data, size_t size) {
    GLuint name = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenBuffers", 1, &name);
    TestLoader::Call<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, name);
    TestLoader::Call<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_ARRAY_BUFFER}, static_cast<GLsizeiptr>(size), data,
        GLenum{GL_STATIC_DRAW});
}

// The vertex packets of the batches captured from `first` on, one line per
// element and per buffer.
void PrintVertexPackets(int fd, size_t first) {
    for (size_t i = first; i < simk_batch_count(fd); ++i) {
        const simk_batch* batch = simk_get_batch(fd, i);
        const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
        for (size_t n = 0; const BatchCommand* c = decoded.Find("vertex-elements", n); ++n) {
            for (const DecodedVertexElement& e : DecodeVertexElements(*c)) {
                std::printf("      element: buffer %u format 0x%03X controls %u%u%u%u%s\n",
                            e.bufferIndex, e.format, e.controls[0], e.controls[1], e.controls[2],
                            e.controls[3], e.edgeFlag ? " edge flag" : "");
            }
        }
        for (size_t n = 0; const BatchCommand* c = decoded.Find("vertex-buffers", n); ++n) {
            for (const DecodedVertexBuffer& b : DecodeVertexBuffers(*c)) {
                std::printf("      buffer %u: pitch %u%s, %u bytes\n", b.bufferIndex, b.pitch,
                            b.perInstance ? " per instance" : "",
                            b.endAddress - b.startAddress + 1);
            }
        }
    }
}

}  // namespace

void PrintVertexTriangles(int fd) {
    const char* needed[] = {
        "glBegin",      "glEnd",        "glColor3f",    "glVertex3f",      "glFlush",
        "glGenBuffers", "glBindBuffer", "glBufferData", "glVertexPointer", "glEnableClientState",
        "glDrawArrays"};
    for (const char* name : needed) {
        if (TestLoader::CurrentEntry(name) == nullptr) return;
    }
    simk_set_reloc_width(fd, 4);
    size_t first = simk_batch_count(fd);
    TestLoader::Call<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
    const float corners[3][3] = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        TestLoader::Call<void(GLfloat, GLfloat, GLfloat)>(
            "glColor3f", i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
        TestLoader::Call<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", corners[i][0],
                                                          corners[i][1], corners[i][2]);
    }
    TestLoader::Call<void()>("glEnd");
    TestLoader::Call<void()>("glFlush");
    std::printf("    glBegin/glEnd triangle\n");
    PrintVertexPackets(fd, first);
    first = simk_batch_count(fd);
    BindArrayBuffer(corners, sizeof(corners));
    TestLoader::Call<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 3,
                                                                GLenum{GL_FLOAT}, 0, nullptr);
    TestLoader::Call<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
    TestLoader::Call<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    TestLoader::Call<void()>("glFlush");
    std::printf("    vertex buffer triangle\n");
    PrintVertexPackets(fd, first);
    TestLoader::Call<void(GLenum)>("glDisableClientState", GLenum{GL_VERTEX_ARRAY});
}

void PrintStateChangeDraw(int fd) {
    for (const char* name : {"glDrawArrays", "glFlush", "glEnable", "glDisable", "glBlendFunc",
                             "glDepthFunc", "glLineWidth", "glPolygonMode", "glLineStipple"}) {
        if (TestLoader::CurrentEntry(name) == nullptr) return;
    }
    using Draw = void(GLenum, GLint, GLsizei);
    const size_t first = simk_batch_count(fd);
    TestLoader::Call<Draw>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    TestLoader::Call<void(GLenum)>("glEnable", GLenum{GL_BLEND});
    TestLoader::Call<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_SRC_ALPHA},
                                           GLenum{GL_ONE_MINUS_SRC_ALPHA});
    TestLoader::Call<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
    TestLoader::Call<void(GLenum)>("glDepthFunc", GLenum{GL_LEQUAL});
    TestLoader::Call<void(GLenum)>("glEnable", GLenum{GL_CULL_FACE});
    TestLoader::Call<void(GLfloat)>("glLineWidth", 2.0f);
    TestLoader::Call<void(GLenum, GLenum)>("glPolygonMode", GLenum{GL_FRONT_AND_BACK},
                                           GLenum{GL_LINE});
    TestLoader::Call<void(GLint, GLushort)>("glLineStipple", 2, GLushort{0xF0F0});
    TestLoader::Call<void(GLenum)>("glEnable", GLenum{GL_LINE_STIPPLE});
    TestLoader::Call<Draw>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    TestLoader::Call<void()>("glFlush");
    // The draws after this one draw filled triangles again.
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_LINE_STIPPLE}) {
        TestLoader::Call<void(GLenum)>("glDisable", cap);
    }
    TestLoader::Call<void(GLfloat)>("glLineWidth", 1.0f);
    TestLoader::Call<void(GLenum, GLenum)>("glPolygonMode", GLenum{GL_FRONT_AND_BACK},
                                           GLenum{GL_FILL});
    if (simk_batch_count(fd) != first + 1) return;
    // The second draw's commands: those after the first draw's primitive.
    const simk_batch* batch = simk_get_batch(fd, first);
    const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
    size_t primitives = decoded.Count("primitive");
    if (primitives < 2) return;
    std::string names;
    size_t seen = 0;
    for (const BatchCommand& c : decoded.commands) {
        const std::string name = c.name;
        if (seen == primitives - 1) {
            if (name != "noop") names += " " + name;
        }
        if (name == "primitive" && ++seen == primitives) break;
    }
    std::printf("    %-28s\n", "blend, depth, cull, lines, polygon mode + glDrawArrays");
    PrintWrapped(names);
}

void PrintClearPaths(int fd, size_t first) {
    int rectangleClears = 0;
    for (size_t i = first; i < simk_batch_count(fd); ++i) {
        const simk_batch* batch = simk_get_batch(fd, i);
        const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
        const BatchCommand* rectangle = nullptr;
        for (const BatchCommand& c : decoded.commands) {
            const std::string name = c.name;
            if (name == "drawing-rectangle") rectangle = &c;
            if (name != "fragment-shader" || rectangle == nullptr) continue;
            // Clear kernel 2 runs as a fast clear (bit 8) or a resolve (bit 6);
            // bit 10 marks the other clear kernels.
            const char* path = c.Field(4, 10, 1) != 0  ? nullptr
                               : c.Field(4, 8, 1) != 0 ? "fast clear"
                               : c.Field(4, 6, 1) != 0 ? "resolve"
                                                       : nullptr;
            if (path == nullptr) {
                if (c.Field(4, 10, 1) != 0) ++rectangleClears;
                continue;
            }
            std::printf("      %s: blocks %u,%u to %u,%u\n", path, rectangle->Field(1, 0, 16),
                        rectangle->Field(1, 16, 16), rectangle->Field(2, 0, 16) + 1,
                        rectangle->Field(2, 16, 16) + 1);
        }
    }
    if (rectangleClears != 0) std::printf("      rectangle clears: %d\n", rectangleClears);
}

namespace {

// The uniform is the vertex stage's: it moves the triangle.
const char kGlslVertex[] =
    "#version 330\n"
    "in vec4 position;\n"
    "uniform vec4 offset;\n"
    "out vec4 shade;\n"
    "void main() { shade = position * 0.5 + 0.5; gl_Position = position + offset; }\n";
const char kGlslFragment[] =
    "#version 330\n"
    "in vec4 shade;\n"
    "out vec4 colour;\n"
    "void main() { colour = shade; }\n";

// Prints a non-empty info log, one line per log line.
void PrintInfoLog(const char* what, const std::string& log) {
    if (log.empty()) return;
    std::printf("      %s info log:\n", what);
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        if (end > start) std::printf("        %s\n", log.substr(start, end - start).c_str());
        start = end + 1;
    }
}

// The info log of a shader (glGetShaderiv/glGetShaderInfoLog) or a program.
std::string InfoLog(GLuint name, const char* lengthQuery, const char* logQuery) {
    GLint length = 0;
    TestLoader::Call<void(GLuint, GLenum, GLint*)>(lengthQuery, name, GLenum{GL_INFO_LOG_LENGTH},
                                                   &length);
    if (length <= 1) return {};
    std::string log(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    TestLoader::Call<void(GLuint, GLsizei, GLsizei*, char*)>(logQuery, name, length, &written,
                                                             log.data());
    log.resize(static_cast<size_t>(written > 0 ? written : 0));
    return log;
}

GLuint CompiledShader(GLenum type, const char* source, const char* what) {
    const GLuint shader = TestLoader::Call<GLuint(GLenum)>("glCreateShader", type);
    TestLoader::Call<void(GLuint, GLsizei, const char* const*, const GLint*)>(
        "glShaderSource", shader, 1, &source, nullptr);
    TestLoader::Call<void(GLuint)>("glCompileShader", shader);
    GLint compiled = 0;
    TestLoader::Call<void(GLuint, GLenum, GLint*)>("glGetShaderiv", shader,
                                                   GLenum{GL_COMPILE_STATUS}, &compiled);
    PrintInfoLog(what, InfoLog(shader, "glGetShaderiv", "glGetShaderInfoLog"));
    if (compiled == 0) std::printf("      %s: not compiled\n", what);
    return shader;
}

// Where a stage command's kernel code lives: the object its kernel address
// (dword 1) was relocated to and the offset in it.
struct StageCode {
    bool found = false;
    uint32_t handle = 0;
    uint64_t offset = 0;
};

// The code of the last `command` of the batches [first, last).
StageCode LastStageCode(int fd, size_t first, size_t last, const char* command) {
    StageCode code;
    for (size_t i = first; i < last; ++i) {
        const simk_batch* batch = simk_get_batch(fd, i);
        const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
        for (size_t n = 0; const BatchCommand* c = decoded.Find(command, n); ++n) {
            const uint64_t at = batch->batch_start_offset + c->offset + 4;
            for (size_t r = 0; r < batch->reloc_count; ++r) {
                const simk_reloc& reloc = batch->relocs[r];
                if (reloc.object_handle != batch->batch_handle || reloc.offset != at) continue;
                code = {true, reloc.target_handle, reloc.delta};
            }
        }
    }
    return code;
}

// The bytes of the kernel from its start through its end-of-thread send:
// 16-byte instructions, 8 when compacted (bit 29); a send (opcodes 0x31 to
// 0x34) ends the thread with bit 127. 0 when no end is found in the object.
uint64_t KernelCodeBytes(int fd, const StageCode& code) {
    const uint64_t size = simk_bo_size(fd, code.handle);
    if (size <= code.offset) return 0;
    std::string bytes(static_cast<size_t>(size - code.offset), '\0');
    if (simk_bo_read(fd, code.handle, code.offset, bytes.data(), bytes.size()) != 0) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t at = 0; at + 8 <= bytes.size();) {
        if ((p[at + 3] & 0x20) != 0) {
            at += 8;
            continue;
        }
        if (at + 16 > bytes.size()) break;
        const uint8_t opcode = p[at] & 0x7F;
        const bool send = opcode >= 0x31 && opcode <= 0x34;
        at += 16;
        if (send && (p[at - 1] & 0x80) != 0) return at;
    }
    return 0;
}

// One line per stage: the compiled kernel's code size, or that the
// built-in kernel (`builtIn`, the code of the draws before) drew it.
void PrintStageKernel(int fd, const char* stage, const StageCode& drawn, const StageCode& builtIn) {
    const bool same = !drawn.found || (builtIn.found && drawn.handle == builtIn.handle &&
                                       drawn.offset == builtIn.offset);
    if (same) {
        std::printf("      %-26s built-in (no compiled kernel drew it)\n", stage);
        return;
    }
    const uint64_t bytes = KernelCodeBytes(fd, drawn);
    if (bytes == 0) {
        std::printf("      %-26s compiled, code without an end of thread\n", stage);
    } else {
        std::printf("      %-26s compiled, %llu bytes of native code\n", stage,
                    static_cast<unsigned long long>(bytes));
    }
}

// What the render-target entries that the fragment kernel of the last
// batch before `last` declares name, as the GPU reads them.
void PrintRenderTargets(int fd, size_t last) {
    if (last == 0) return;
    std::vector<SubmittedSurface> entries;
    std::string error;
    if (!ReadSubmittedRenderTargets(fd, simk_get_batch(fd, last - 1), &entries, &error)) {
        std::printf("      render targets: %s\n", error.c_str());
        return;
    }
    std::printf("      %-26s %s\n", "render targets", DescribeRenderTargets(entries).c_str());
}

}  // namespace

void PrintGlslTriangle(int fd) {
    const char* needed[] = {"glCreateShader",
                            "glShaderSource",
                            "glCompileShader",
                            "glGetShaderiv",
                            "glGetShaderInfoLog",
                            "glCreateProgram",
                            "glAttachShader",
                            "glBindAttribLocation",
                            "glLinkProgram",
                            "glGetProgramiv",
                            "glGetProgramInfoLog",
                            "glUseProgram",
                            "glGetUniformLocation",
                            "glUniform4f",
                            "glGenBuffers",
                            "glBindBuffer",
                            "glBufferData",
                            "glVertexAttribPointer",
                            "glEnableVertexAttribArray",
                            "glDisableVertexAttribArray",
                            "glDrawArrays",
                            "glFlush",
                            "glGetError"};
    for (const char* name : needed) {
        if (TestLoader::CurrentEntry(name) == nullptr) return;
    }
    // What the draws before left in the error flag is theirs.
    for (int i = 0; i < 8 && TestLoader::Call<GLenum()>("glGetError") != GL_NO_ERROR; ++i) {
    }
    std::printf("    GLSL triangle\n");
    const GLuint vertex = CompiledShader(GL_VERTEX_SHADER, kGlslVertex, "vertex shader");
    const GLuint fragment = CompiledShader(GL_FRAGMENT_SHADER, kGlslFragment, "fragment shader");
    const GLuint program = TestLoader::Call<GLuint()>("glCreateProgram");
    TestLoader::Call<void(GLuint, GLuint)>("glAttachShader", program, vertex);
    TestLoader::Call<void(GLuint, GLuint)>("glAttachShader", program, fragment);
    TestLoader::Call<void(GLuint, GLuint, const char*)>("glBindAttribLocation", program, 0,
                                                        "position");
    TestLoader::Call<void(GLuint)>("glLinkProgram", program);
    GLint linked = 0;
    TestLoader::Call<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program,
                                                   GLenum{GL_LINK_STATUS}, &linked);
    PrintInfoLog("program", InfoLog(program, "glGetProgramiv", "glGetProgramInfoLog"));
    if (linked == 0) {
        std::printf("      program not linked: no draw\n");
        return;
    }
    const size_t before = simk_batch_count(fd);
    const StageCode builtInVertex = LastStageCode(fd, 0, before, "vertex-shader");
    const StageCode builtInFragment = LastStageCode(fd, 0, before, "fragment-shader");

    const float corners[3][4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {0, 1, 0, 1}};
    BindArrayBuffer(corners, sizeof(corners));
    TestLoader::Call<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
        "glVertexAttribPointer", 0, 4, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0, nullptr);
    TestLoader::Call<void(GLuint)>("glEnableVertexAttribArray", 0);
    TestLoader::Call<void(GLuint)>("glUseProgram", program);
    const GLint offset =
        TestLoader::Call<GLint(GLuint, const char*)>("glGetUniformLocation", program, "offset");
    TestLoader::Call<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", offset, 0.25f,
                                                                      0.0f, 0.0f, 0.0f);
    const size_t first = simk_batch_count(fd);
    TestLoader::Call<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    TestLoader::Call<void()>("glFlush");
    const size_t last = simk_batch_count(fd);
    PrintStageKernel(fd, "vertex stage", LastStageCode(fd, first, last, "vertex-shader"),
                     builtInVertex);
    PrintStageKernel(fd, "fragment stage", LastStageCode(fd, first, last, "fragment-shader"),
                     builtInFragment);
    PrintDrawBatches(fd, first, "GLSL glDrawArrays + glFlush");
    PrintRenderTargets(fd, last);
    const GLenum error = TestLoader::Call<GLenum()>("glGetError");
    if (error != GL_NO_ERROR) std::printf("      GL error 0x%04X\n", error);
    TestLoader::Call<void(GLuint)>("glUseProgram", 0);
    TestLoader::Call<void(GLuint)>("glDisableVertexAttribArray", 0);
}

void PrintListTriangle(int fd) {
    for (const char* name : {"glGenLists", "glNewList", "glEndList", "glCallList", "glBegin",
                             "glColor3f", "glVertex3f", "glEnd", "glDeleteLists", "glFlush"}) {
        if (TestLoader::CurrentEntry(name) == nullptr) return;
    }
    const GLuint list = TestLoader::Call<GLuint(GLsizei)>("glGenLists", 1);
    TestLoader::Call<void(GLuint, GLenum)>("glNewList", list, GLenum{GL_COMPILE});
    TestLoader::Call<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
    const float corners[3][3] = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        TestLoader::Call<void(GLfloat, GLfloat, GLfloat)>(
            "glColor3f", i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
        TestLoader::Call<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", corners[i][0],
                                                          corners[i][1], corners[i][2]);
    }
    TestLoader::Call<void()>("glEnd");
    TestLoader::Call<void()>("glEndList");
    // Compiling draws nothing: only the calls reach the kernel.
    const size_t first = simk_batch_count(fd);
    TestLoader::Call<void(GLuint)>("glCallList", list);
    TestLoader::Call<void(GLuint)>("glCallList", list);
    TestLoader::Call<void()>("glFlush");
    PrintDrawBatches(fd, first, "list triangle, called twice");
    TestLoader::Call<void(GLuint, GLsizei)>("glDeleteLists", list, 1);
}

// A draw with the bound ARB vertex and fragment programs, off the drawable
// (every corner right of the clip volume) so that the picture stays that of
// the draws before; one line per stage as for the GLSL triangle.
void PrintArbProgramDraw(int fd) {
    for (const char* name : {"glEnable", "glDisable", "glGenBuffers", "glBindBuffer",
                             "glBufferData", "glVertexAttribPointer", "glEnableVertexAttribArray",
                             "glDisableVertexAttribArray", "glDrawArrays", "glFlush"}) {
        if (TestLoader::CurrentEntry(name) == nullptr) return;
    }
    // The kernels of the fixed-function draws before: on families without
    // ARB vertex kernels the vertex stage draws with the same built-in one.
    const size_t before = simk_batch_count(fd);
    const StageCode builtInVertex = LastStageCode(fd, 0, before, "vertex-shader");
    const StageCode builtInFragment = LastStageCode(fd, 0, before, "fragment-shader");
    const float corners[3][4] = {{2, -1, 0, 1}, {3, -1, 0, 1}, {2.5f, 1, 0, 1}};
    BindArrayBuffer(corners, sizeof(corners));
    TestLoader::Call<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
        "glVertexAttribPointer", 0, 4, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0, nullptr);
    TestLoader::Call<void(GLuint)>("glEnableVertexAttribArray", 0);
    TestLoader::Call<void(GLenum)>("glEnable", GLenum{GL_VERTEX_PROGRAM_ARB});
    TestLoader::Call<void(GLenum)>("glEnable", GLenum{GL_FRAGMENT_PROGRAM_ARB});
    const size_t first = simk_batch_count(fd);
    TestLoader::Call<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    TestLoader::Call<void()>("glFlush");
    const size_t last = simk_batch_count(fd);
    std::printf("    ARB program pair drawn\n");
    PrintStageKernel(fd, "vertex stage", LastStageCode(fd, first, last, "vertex-shader"),
                     builtInVertex);
    PrintStageKernel(fd, "fragment stage", LastStageCode(fd, first, last, "fragment-shader"),
                     builtInFragment);
    const GLenum error = TestLoader::Call<GLenum()>("glGetError");
    if (error != GL_NO_ERROR) std::printf("      GL error 0x%04X\n", error);
    TestLoader::Call<void(GLenum)>("glDisable", GLenum{GL_VERTEX_PROGRAM_ARB});
    TestLoader::Call<void(GLenum)>("glDisable", GLenum{GL_FRAGMENT_PROGRAM_ARB});
    TestLoader::Call<void(GLuint)>("glDisableVertexAttribArray", 0);
}

void PrintArbPrograms(int fd) {
    for (const char* name : {"glGenProgramsARB", "glBindProgramARB", "glProgramStringARB",
                             "glDeleteProgramsARB", "glGetIntegerv", "glGetString", "glGetError"}) {
        if (TestLoader::CurrentEntry(name) == nullptr) return;
    }
    struct Program {
        GLenum target;
        const char* label;
        const char* text;
    };
    static const Program kPrograms[] = {
        {GL_VERTEX_PROGRAM_ARB, "ARB vertex program",
         "!!ARBvp1.0\nATTRIB position = vertex.attrib[0];\nOUTPUT clip = result.position;\n"
         "PARAM offset = program.local[0];\nADD clip, position, offset;\nEND\n"},
        {GL_FRAGMENT_PROGRAM_ARB, "ARB program, own names only",
         "!!ARBfp1.0\nTEMP r0;\nMOV r0, {0.25, 0.5, 0.75, 1.0};\nEND\n"},
        {GL_FRAGMENT_PROGRAM_ARB, "ARB fragment program",
         "!!ARBfp1.0\nPARAM colour = {0.25, 0.5, 0.75, 1.0};\n"
         "MOV result.color, colour;\nEND\n"},
    };
    for (int i = 0; i < 8 && TestLoader::Call<GLenum()>("glGetError") != GL_NO_ERROR; ++i) {
    }
    // The names of the compiled programs stay bound for the draw; the last
    // fragment program is the one that writes the colour.
    GLuint bound[2] = {0, 0};
    for (const Program& program : kPrograms) {
        GLuint name = 0;
        TestLoader::Call<void(GLsizei, GLuint*)>("glGenProgramsARB", 1, &name);
        TestLoader::Call<void(GLenum, GLuint)>("glBindProgramARB", program.target, name);
        const std::string text = program.text;
        TestLoader::Call<void(GLenum, GLenum, GLsizei, const void*)>(
            "glProgramStringARB", program.target, GLenum{GL_PROGRAM_FORMAT_ASCII_ARB},
            static_cast<GLsizei>(text.size()), static_cast<const void*>(text.data()));
        const GLenum error = TestLoader::Call<GLenum()>("glGetError");
        const int slot = program.target == GL_VERTEX_PROGRAM_ARB ? 0 : 1;
        if (bound[slot] != 0) {
            TestLoader::Call<void(GLsizei, const GLuint*)>("glDeleteProgramsARB", 1, &bound[slot]);
            bound[slot] = 0;
        }
        if (error == GL_NO_ERROR) {
            std::printf("    %-28s compiled\n", program.label);
            bound[slot] = name;
            continue;
        }
        {
            GLint position = -1;
            TestLoader::Call<void(GLenum, GLint*)>(
                "glGetIntegerv", GLenum{GL_PROGRAM_ERROR_POSITION_ARB}, &position);
            const GLubyte* message = TestLoader::Call<const GLubyte*(GLenum)>(
                "glGetString", GLenum{GL_PROGRAM_ERROR_STRING_ARB});
            std::string line = message != nullptr ? reinterpret_cast<const char*>(message) : "";
            while (!line.empty() && line.back() == '\n') line.pop_back();
            std::printf("    %-28s refused at %d: %s\n", program.label, position, line.c_str());
        }
        TestLoader::Call<void(GLenum, GLuint)>("glBindProgramARB", program.target, 0);
        TestLoader::Call<void(GLsizei, const GLuint*)>("glDeleteProgramsARB", 1, &name);
    }
    if (bound[0] != 0 && bound[1] != 0) PrintArbProgramDraw(fd);
    for (int slot = 0; slot < 2; ++slot) {
        if (bound[slot] == 0) continue;
        const GLenum target =
            slot == 0 ? GLenum{GL_VERTEX_PROGRAM_ARB} : GLenum{GL_FRAGMENT_PROGRAM_ARB};
        TestLoader::Call<void(GLenum, GLuint)>("glBindProgramARB", target, 0);
        TestLoader::Call<void(GLsizei, const GLuint*)>("glDeleteProgramsARB", 1, &bound[slot]);
    }
}
