#include "tests/gl/arb/fuzz/arb_fuzz_input.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <memory>

#include "compiler/backend/shader_container.h"
#include "gl/arb/arb_entry_points.h"
#include "gl/arb/arb_program.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "sim/glsl/arb_session.h"
#include "sim/il/il_listing.h"

namespace {

// Longer texts only make each run slower.
constexpr size_t kMaxText = 1 << 20;

std::string CheckTranslation(GLContext* context, ArbProgram* program) {
    ShaderContainer* container = nullptr;
    const uint32_t status = TranslateArbProgram(context, program, &container);
    std::string fault;
    if (container != nullptr && status == 0) {
        const sim_il::DecodedProgram decoded = sim_il::DecodeContainer(*container);
        if (!decoded.error.empty()) fault = "IL does not decode: " + decoded.error;
    }
    if (container != nullptr) DestroyShaderContainer(&container);
    return fault;
}

std::string CompileAs(GLContext* context, uint32_t kind, const char* text, size_t size) {
    const GLenum target = kind == 0 ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
    // One program name per kind: a name belongs to the target it was first
    // bound to.
    gl::glBindProgramARB(target, 1 + kind);
    gl::glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(size), text);
    const GLenum error = gl::glGetError();
    const ArbCompileState& compile = context->arbProgramState.compile;
    const std::string kindName = kind == 0 ? "vertex: " : "fragment: ";
    if (std::memchr(compile.errorString, 0, sizeof compile.errorString) == nullptr)
        return kindName + "error string not terminated";
    const int64_t position = compile.errorPosition;
    if (position >= 0) {
        if (position > static_cast<int64_t>(size) + 1)
            return kindName + "error position " + std::to_string(position) + " past the text";
        if (error != GL_INVALID_OPERATION) return kindName + "refused text without the error";
        return "";
    }
    if (error != GL_NO_ERROR)
        return kindName + "error " + std::to_string(error) + " recorded without a position";
    if (compile.errorString[0] != 0) return kindName + "error string after a compile";
    ArbProgram* program = context->arbProgramState.programs[kArbBoundSlot + kind];
    if (program == nullptr) return kindName + "no bound program";
    // An empty text changes nothing: there is no new program to translate.
    if (size == 0 || program->valid == 0) return "";
    const std::string fault = CheckTranslation(context, program);
    return fault.empty() ? fault : kindName + fault;
}

}  // namespace

std::string RunArbFuzzInput(const uint8_t* data, size_t size) {
    // One context for every input: making one costs far more than a compile.
    static SimArbContext* const sim = new SimArbContext(9);
    GLContext* context = sim->Get();
    if (context == nullptr) return "no context";
    if (size > kMaxText) size = kMaxText;
    // A copy of exactly the input's bytes, so that a read past the length
    // is a sanitizer report.
    const std::unique_ptr<char[]> text(new char[size > 0 ? size : 1]);
    if (size > 0) std::memcpy(text.get(), data, size);
    for (uint32_t kind = 0; kind < 2; ++kind) {
        const std::string fault = CompileAs(context, kind, text.get(), size);
        if (!fault.empty()) return fault;
    }
    return "";
}
