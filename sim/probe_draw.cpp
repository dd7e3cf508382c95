#include "sim/probe_draw.h"

#include <GL/gl.h>

#include <cstdio>
#include <string>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"
#include "tests/support/batch_decoder.h"

namespace {
void PrintWrapped(const std::string& names);
}  // namespace

void PrintTriangleDraw(int fd) {
    if (TestLoader::CurrentEntry("glDrawArrays") == nullptr ||
        TestLoader::CurrentEntry("glFlush") == nullptr) {
        return;
    }
    const size_t first = simk_batch_count(fd);
    TestLoader::Call<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    TestLoader::Call<void()>("glFlush");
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
    std::printf("    %-28s %zu batches, %llu bytes\n", "glDrawArrays + glFlush", last - first,
                bytes);
    PrintWrapped(names);
}

namespace {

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
    const char* needed[] = {"glBegin", "glEnd", "glColor3f", "glVertex3f", "glFlush",
                            "glGenBuffers", "glBindBuffer", "glBufferData", "glVertexPointer",
                            "glEnableClientState", "glDrawArrays"};
    for (const char* name : needed) {
        if (TestLoader::CurrentEntry(name) == nullptr) return;
    }
    simk_set_reloc_width(fd, 4);
    size_t first = simk_batch_count(fd);
    TestLoader::Call<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
    const float corners[3][3] = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        TestLoader::Call<void(GLfloat, GLfloat, GLfloat)>("glColor3f", i == 0 ? 1.0f : 0.0f,
                                                          i == 1 ? 1.0f : 0.0f,
                                                          i == 2 ? 1.0f : 0.0f);
        TestLoader::Call<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", corners[i][0],
                                                          corners[i][1], corners[i][2]);
    }
    TestLoader::Call<void()>("glEnd");
    TestLoader::Call<void()>("glFlush");
    std::printf("    glBegin/glEnd triangle\n");
    PrintVertexPackets(fd, first);
    first = simk_batch_count(fd);
    GLuint name = 0;
    TestLoader::Call<void(GLsizei, GLuint*)>("glGenBuffers", 1, &name);
    TestLoader::Call<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, name);
    TestLoader::Call<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_ARRAY_BUFFER}, GLsizeiptr{sizeof(corners)}, corners,
        GLenum{GL_STATIC_DRAW});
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
    for (const char* name : {"glDrawArrays", "glFlush", "glEnable", "glBlendFunc", "glDepthFunc",
                             "glLineWidth", "glPolygonMode", "glLineStipple"}) {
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
