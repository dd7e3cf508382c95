// The shader object: its sources, its compile into a ShaderIR and its
// queries.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/shader_source_replacement.h"
#include "dri/settings.h"
#include "gl/core/gl_error.h"

ShaderObject::ShaderObject(uint32_t name, ObjectKindDescriptor* descriptor, GLenum shaderType)
    : ShaderProgramObject(kShaderObjectType, name, descriptor), shaderType(shaderType) {}

ShaderObject::~ShaderObject() {
    ShaderIR::Destroy(ir);
}

GLenum ShaderObject::QueryParameteriv(GLenum pname, GLint* out) const {
    switch (pname) {
        case GL_OBJECT_TYPE_ARB:
            *out = static_cast<GLint>(type);
            return 0;
        case GL_SHADER_TYPE:
            *out = static_cast<GLint>(shaderType);
            return 0;
        case GL_DELETE_STATUS:
            *out = deleteStatus ? GL_TRUE : GL_FALSE;
            return 0;
        case GL_COMPILE_STATUS:
            *out = compilePending || compiled ? GL_TRUE : GL_FALSE;
            return 0;
        case GL_INFO_LOG_LENGTH:
            *out = static_cast<GLint>(infoLog.text.size() + 1);
            return 0;
        case GL_ATTACHED_SHADERS:
            *out = VisibleAttachedCount();
            return 0;
        case GL_SHADER_SOURCE_LENGTH: {
            size_t total = 0;
            for (const std::string& s : sources) total += s.size();
            *out = static_cast<GLint>(std::min<size_t>(total == 0 ? 0 : total + 1, INT32_MAX));
            return 0;
        }
        default:
            return GL_INVALID_ENUM;
    }
}

void ShaderObject::GetParameteriv(GLContext* context, GLenum pname, GLint* params) {
    if (GLenum error = QueryParameteriv(pname, params)) RecordGLError(context, error);
}

void ShaderObject::GetParameterfv(GLContext* context, GLenum pname, GLfloat* params) {
    GLint value = 0;
    if (GLenum error = QueryParameteriv(pname, &value)) {
        RecordGLError(context, error);
        return;
    }
    *params = static_cast<GLfloat>(value);
}

bool ShaderObject::SetSource(GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    try {
        std::vector<std::string> replaced;
        replaced.reserve(static_cast<size_t>(count));
        for (GLsizei i = 0; i < count; ++i) {
            const GLchar* text = strings != nullptr ? strings[i] : nullptr;
            if (text == nullptr) {
                replaced.emplace_back();
            } else if (lengths == nullptr || lengths[i] < 0) {
                replaced.emplace_back(text);
            } else {
                replaced.emplace_back(text, static_cast<size_t>(lengths[i]));
            }
        }
        sources = std::move(replaced);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (GetIntSetting(Setting::ZIV_enableShaderReplace) != 0) {
        ReplaceSourceFromFile(ShaderSourceHash(sources));
    }
    return true;
}

namespace {

// The mixing step of the 32-bit lookup2 hash.
void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= b; a -= c; a ^= c >> 13;
    b -= c; b -= a; b ^= a << 8;
    c -= a; c -= b; c ^= b >> 13;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 16;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 3;
    b -= c; b -= a; b ^= a << 10;
    c -= a; c -= b; c ^= b >> 15;
}

}  // namespace

uint32_t ShaderSourceHash(const std::vector<std::string>& sources) {
    uint32_t hash = 0;
    for (const std::string& s : sources) {
        uint32_t a = 0x428a2f98u, b = 0x71374491u, c = 0xb5c0fbcfu;
        for (size_t i = 0; i + 4 <= s.size(); i += 4) {
            const auto* p = reinterpret_cast<const unsigned char*>(s.data() + i);
            a ^= uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                 uint32_t{p[3]} << 24;
            Mix(a, b, c);
        }
        hash ^= c;
    }
    return hash;
}

const char* ShaderStageTag(GLenum shaderType) {
    switch (shaderType) {
        case GL_VERTEX_SHADER:
            return "VS";
        case GL_TESS_CONTROL_SHADER:
            return "HS";
        case GL_TESS_EVALUATION_SHADER:
            return "DS";
        case GL_GEOMETRY_SHADER:
            return "GS";
        case GL_COMPUTE_SHADER:
            return "CS";
        default:
            return "PS";
    }
}

void ShaderObject::ReplaceSourceFromFile(uint32_t hash) {
    char* text = ReadShaderReplacement(hash, ShaderStageTag(shaderType));
    if (text == nullptr) return;
    try {
        std::vector<std::string> replaced;
        replaced.emplace_back(text);
        sources.swap(replaced);
    } catch (const std::bad_alloc&) {
    }
    std::free(text);
}

void ShaderObject::GetSource(GLsizei bufSize, GLsizei* length, GLchar* buffer) const {
    GLsizei written = 0;
    if (buffer != nullptr && bufSize > 0) {
        const size_t room = static_cast<size_t>(bufSize) - 1;
        for (const std::string& s : sources) {
            const size_t left = room - static_cast<size_t>(written);
            if (left == 0) break;
            const size_t n = std::min(s.size(), left);
            std::memcpy(buffer + written, s.data(), n);
            written += static_cast<GLsizei>(n);
        }
        buffer[written] = '\0';
    }
    if (length != nullptr) *length = written;
}

int ShaderObject::Compile(const CompileContext& context) {
    infoLog.text.clear();
    if (ir == nullptr) ir = ShaderIR::Create();
    if (ir == nullptr) {
        compiled = compilePending = 0;
        InfoLog::AppendEntry(&infoLog, "Shader compiler", kProgramObjectsSource, 0,
                             "Out of resource error.");
        return kCompileOutOfMemory;
    }
    int32_t warnings = 0;
    const int result =
        CompileGlslShader(context, sources, Stage(), ir, &infoLog, &verboseLog, &warnings);
    warningCount = warnings;
    compiled = result == kCompileSuccess ? 1 : 0;
    try {
        if (compiled && ir->verticesInFolded != -1) {
            foldedSources = sources;
        } else {
            foldedSources.clear();
        }
    } catch (const std::bad_alloc&) {
        // Without the copy the link cannot compile the shader again.
        foldedSources.clear();
        ir->verticesInFolded = -1;
        compiled = 0;
        InfoLog::AppendEntry(&infoLog, "Shader compiler", kProgramObjectsSource, 0,
                             "Out of resource error.");
        return kCompileOutOfMemory;
    }
    compilePending = 0;
    return result;
}

void ShaderObject::ReleaseCompiledResult() {
    ShaderIR::Destroy(ir);
    ir = nullptr;
    compilePending = 1;
    compiled = 0;
}

