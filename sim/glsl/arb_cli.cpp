#include "sim/glsl/arb_cli.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>

#include "compiler/backend/shader_container.h"
#include "gl/arb/arb_entry_points.h"
#include "gl/arb/arb_program.h"
#include "gl/core/gl_context.h"
#include "sim/glsl/arb_session.h"
#include "sim/glsl/glsl_native.h"
#include "sim/il/il_listing.h"

namespace {

// The compiled program's IL listing, then with `native` its native code;
// false when either is not made.
bool PrintTranslation(GLContext* context, ArbProgram* program, uint32_t family, bool native) {
    ShaderContainer* container = nullptr;
    const uint32_t status = TranslateArbProgram(context, program, &container);
    if (container == nullptr) {
        std::printf("IL: none, no container\n");
        return false;
    }
    bool ok = status == 0;
    if (!ok) {
        std::printf("IL: none, translation status %u\n", status);
    } else {
        const sim_il::DecodedProgram decoded = sim_il::DecodeContainer(*container);
        if (!decoded.error.empty()) {
            std::printf("IL: does not decode: %s\n", decoded.error.c_str());
            ok = false;
        } else {
            std::fputs(sim_il::FormatListing(decoded.instructions).c_str(), stdout);
        }
    }
    if (native) {
        if (!ok) {
            std::printf("native code (family %u): none, the program's IL failed\n", family);
        } else {
            std::string text;
            ok = AppendNativeCode(container, family, false, &text);
            std::fputs(text.c_str(), stdout);
        }
    }
    DestroyShaderContainer(&container);
    return ok;
}

}  // namespace

int RunArbProgram(uint32_t kind, const std::string& text, uint32_t family, bool il, bool native) {
    const SimArbContext sim(family);
    GLContext* context = sim.Get();
    if (context == nullptr) {
        std::fprintf(stderr, "pelo7-glsl: no context on a family %u device\n", family);
        return 2;
    }
    const GLenum target = kind == 0 ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
    gl::glBindProgramARB(target, 1);
    gl::glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(text.size()),
                           text.data());
    const ArbCompileState& compile = context->arbProgramState.compile;
    std::printf("error position: %d\nerror string: %s\n", compile.errorPosition,
                compile.errorString);
    ArbProgram* program = context->arbProgramState.programs[kArbBoundSlot + kind];
    const bool compiled =
        compile.errorPosition < 0 && program != nullptr && context->pendingError == GL_NO_ERROR;
    if (!compiled) return 1;
    if (!il) return 0;
    return PrintTranslation(context, program, family, native) ? 0 : 1;
}
