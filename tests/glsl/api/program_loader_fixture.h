// The fixture of the program tests through the test loader: an open screen
// and the shader and program calls every such test makes.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

#include "sim/loader/test_loader.h"
#include "tests/support/loader_screen_fixture.h"

class ProgramLoaderTest : public LoaderScreenTest {
  public:
    // A shader of that type compiled from one string.
    static GLuint Shader(GLenum type, const char* source) {
        const GLuint shader = TestLoader::Call<GLuint(GLenum)>("glCreateShader", type);
        TestLoader::Call<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
            "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
        TestLoader::Call<void(GLuint)>("glCompileShader", shader);
        return shader;
    }
    // The glGetShaderiv and glGetProgramiv answers; -7 when nothing is written.
    static GLint ShaderParam(GLuint shader, GLenum pname) {
        GLint value = -7;
        TestLoader::Call<void(GLuint, GLenum, GLint*)>("glGetShaderiv", shader, pname, &value);
        return value;
    }
    static GLint ProgramParam(GLuint program, GLenum pname) {
        GLint value = -7;
        TestLoader::Call<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, pname, &value);
        return value;
    }
    static std::string ProgramLog(GLuint program) {
        char text[2048] = {};
        TestLoader::Call<void(GLuint, GLsizei, GLsizei*, GLchar*)>(
            "glGetProgramInfoLog", program, GLsizei{sizeof(text)}, static_cast<GLsizei*>(nullptr),
            text);
        return text;
    }
};
