// Programs and storage buffers made through the test loader's GL entry
// points, for fixtures that run GLSL programs on the simulated GPU.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sim/loader/test_loader.h"

namespace loader_programs {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

// Compiles the (stage, source) pairs into one program, links it and makes
// it current; with a vertex stage, attribute 0 is "position". `captured`
// names the outputs transform feedback records, interleaved. Call through
// ASSERT_NO_FATAL_FAILURE: a program that does not link fails the test.
inline void UseProgram(const std::vector<std::pair<GLenum, std::string>>& stages, GLuint* program,
                       const std::vector<const char*>& captured = {}) {
    *program = Gl<GLuint()>("glCreateProgram");
    bool vertex = false;
    for (const auto& [kind, text] : stages) {
        const char* source = text.c_str();
        const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", kind);
        Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
            "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
        Gl<void(GLuint)>("glCompileShader", shader);
        Gl<void(GLuint, GLuint)>("glAttachShader", *program, shader);
        vertex = vertex || kind == GL_VERTEX_SHADER;
    }
    if (vertex)
        Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", *program, 0u, "position");
    if (!captured.empty())
        Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
            "glTransformFeedbackVaryings", *program, static_cast<GLsizei>(captured.size()),
            captured.data(), GLenum{GL_INTERLEAVED_ATTRIBS});
    Gl<void(GLuint)>("glLinkProgram", *program);
    GLint linked = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", *program, GLenum{GL_LINK_STATUS}, &linked);
    if (linked != GL_TRUE) {
        char log[4096] = {};
        Gl<void(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetProgramInfoLog", *program,
                                                     GLsizei{sizeof log},
                                                     static_cast<GLsizei*>(nullptr), log);
        FAIL() << "the program does not link: " << log;
    }
    Gl<void(GLuint)>("glUseProgram", *program);
}

// A storage buffer of `words` words, each `fill`, bound at storage-buffer
// binding `binding`.
inline GLuint StorageBuffer(uint32_t words, uint32_t fill, GLuint binding) {
    GLuint buffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
    const std::vector<uint32_t> initial(words, fill);
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_SHADER_STORAGE_BUFFER}, buffer);
    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_SHADER_STORAGE_BUFFER}, static_cast<GLsizeiptr>(4 * words),
        initial.data(), GLenum{GL_DYNAMIC_DRAW});
    Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_SHADER_STORAGE_BUFFER}, binding,
                                     buffer);
    return buffer;
}

// A buffer holding `values`, bound at indexed binding `binding` of
// `target` (GL_ATOMIC_COUNTER_BUFFER or GL_SHADER_STORAGE_BUFFER).
inline GLuint IndexedBuffer(GLenum target, const std::vector<uint32_t>& values, GLuint binding) {
    GLuint buffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
    Gl<void(GLenum, GLuint)>("glBindBuffer", target, buffer);
    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", target,
                                                      static_cast<GLsizeiptr>(4 * values.size()),
                                                      values.data(), GLenum{GL_DYNAMIC_DRAW});
    Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", target, binding, buffer);
    return buffer;
}

// The first `words` words of `buffer` as the CPU maps them through `target`.
inline std::vector<uint32_t> MappedWords(GLenum target, GLuint buffer, size_t words) {
    std::vector<uint32_t> out(words, 0);
    Gl<void(GLenum, GLuint)>("glBindBuffer", target, buffer);
    const void* p = Gl<void*(GLenum, GLintptr, GLsizeiptr, GLbitfield)>(
        "glMapBufferRange", target, GLintptr{0}, static_cast<GLsizeiptr>(4 * words),
        GLbitfield{GL_MAP_READ_BIT});
    EXPECT_NE(p, nullptr);
    if (p != nullptr) std::memcpy(out.data(), p, 4 * words);
    Gl<GLboolean(GLenum)>("glUnmapBuffer", target);
    return out;
}

}  // namespace loader_programs
