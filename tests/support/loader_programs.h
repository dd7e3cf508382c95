// Programs and storage buffers made through the test loader's GL entry
// points, for fixtures that run GLSL programs on the simulated GPU.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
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
// it current; with a vertex stage, attribute 0 is "position". Call through
// ASSERT_NO_FATAL_FAILURE: a program that does not link fails the test.
inline void UseProgram(const std::vector<std::pair<GLenum, std::string>>& stages,
                       GLuint* program) {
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
    Gl<void(GLuint)>("glLinkProgram", *program);
    GLint linked = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", *program, GLenum{GL_LINK_STATUS}, &linked);
    ASSERT_EQ(linked, GL_TRUE);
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
    Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_SHADER_STORAGE_BUFFER},
                                     binding, buffer);
    return buffer;
}

}  // namespace loader_programs
