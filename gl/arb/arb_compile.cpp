#include "gl/arb/arb_compile.h"

#include <cstdlib>
#include <cstring>

#include "gl/arb/arb_compile_state.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_program_parser.h"
#include "gl/arb/arb_symbol_table.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/state/state_entry.h"

namespace {

constexpr uint64_t kVertexCompileDirty = 0x2800000;
constexpr uint64_t kFragmentCompileDirty = 0xD200000;

}  // namespace

bool CompileArbProgram(GLContext* context, uint32_t kind, uint32_t format, int32_t length,
                       const char* text, ArbProgram* program) {
    if (text == nullptr || length <= 0) return true;
    if (kind != kArbVertexProgramKind && kind != kArbFragmentProgramKind) return false;
    ArbProgramState& arb = context->arbProgramState;
    ArbCompileState& compile = arb.compile;
    ArbProgram* const saved = arb.programs[kArbCurrentSlot + kind];
    arb.programs[kArbCurrentSlot + kind] = program;
    ClearArbProgramError(&compile);
    DriverLockGuard lock;

    const bool vertex = kind == kArbVertexProgramKind;
    if (compile.lexer.Begin(text, length, vertex ? "!!ARBvp1.0" : "!!ARBfp1.0") != 0) {
        if (vertex) {
            ParseArbVertexProgram(context);
        } else {
            ParseArbFragmentProgram(context);
        }
    } else {
        ReportArbProgramError(&compile, false, "invalid program header");
    }
    bool transferred = false;
    if (compile.errorPosition < 0) {
        ArbSymbolTable* table = compile.symbolTable;
        const uint32_t words = table->tokenWordCount;
        table->CommitToProgram(context, program);
        transferred = true;
        const int status = vertex ? FinishVertexProgram(context, words, program)
                                  : DeviceCompileArbFragmentProgram(context, words, program);
        if (status != 0) ReportArbProgramError(&compile, false, "device compile failed");
    }
    compile.lexer.End();
    compile.symbolTable->Reset();
    arb.programs[kArbCurrentSlot + kind] = saved;
    if (compile.errorPosition >= 0) {
        // A failed device compile left the program with the new parse result
        // and no translation: the next draw checks it again, so that an
        // enabled program refuses the draw rather than drawing with the
        // built-in kernel.
        if (transferred) context->stateWord |= vertex ? kVertexCompileDirty : kFragmentCompileDirty;
        return false;
    }

    // The stored length is always that of the stored copy: when the copy
    // cannot be made the program keeps no source rather than the old text.
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, static_cast<size_t>(length));
        copy[length] = 0;
    }
    std::free(program->source);
    program->source = copy;
    program->kind = kind;
    program->valid = 1;
    program->sourceLength = copy != nullptr ? static_cast<uint32_t>(length) : 0;
    program->format = format;
    if (vertex) {
        context->glState.fixedVertexParamDirty |= kAllVertexParams;
        context->stateWord |= kVertexCompileDirty;
    } else {
        context->fixedState.textureUnitChangeMask |= kAllTextureUnitsChanged;
        context->glState.fixedFragmentParamDirty |= kAllFragmentParams;
        context->stateWord |= kFragmentCompileDirty;
    }
    return true;
}
