// What builds ARB program objects: creation with their translators and the
// device compiles that write the instruction words, load the state-bound
// values and translate. Apart from the rest of the object code, so that
// code that only destroys programs does not bring in the translators and
// the stage kernels they build.
#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gl/arb/arb_instructions.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_state_vectors.h"
#include "gl/arb/arb_symbols.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"

namespace {

constexpr uint32_t kFogLinear = 0x1;
constexpr uint32_t kFogExp = 0x2;
constexpr uint32_t kFogExp2 = 0x4;

// The state values' array for `count` entries (none for 0); false when it
// cannot be allocated.
bool ResizeStateValues(ArbProgram* program, uint32_t count) {
    std::free(program->stateValues);
    program->stateValues = nullptr;
    if (count == 0) return true;
    program->stateValues =
        static_cast<StateParameterValue*>(std::calloc(count, sizeof(StateParameterValue)));
    return program->stateValues != nullptr;
}

// Header, every instruction's words, terminator. False without memory; the
// previous words then stay.
bool WriteInstructionWords(GLContext* context, uint32_t wordCount, ArbProgram* program) {
    int needed = 2;
    for (const ArbInstruction* instruction : program->instructions) {
        needed += instruction->WordCount();
    }
    // The table's count and the records' own agree; the larger one sizes the
    // array so that a disagreement cannot overrun it.
    const size_t count = std::max<size_t>(wordCount, static_cast<size_t>(needed));
    auto* words = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
    if (words == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return false;
    }
    const int written = EncodeArbStream(program->instructions, words);
    std::free(program->instructionWords);
    program->instructionWords = words;
    program->instructionWordCount = static_cast<uint32_t>(written);
    return true;
}

}  // namespace

int ArbProgram::LoadStateParameters(ArbProgram* program, GLContext* context) {
    program->stateGroupMask = 0;
    RefreshArbStateVectors(context);
    // Local parameters are read through the current slot of the kind: the
    // program loaded reads its own.
    ArbProgram** current = program->kind <= 1
                               ? &context->arbProgramState.programs[kArbCurrentSlot + program->kind]
                               : nullptr;
    ArbProgram* const saved = current != nullptr ? *current : nullptr;
    if (current != nullptr) *current = program;
    uint32_t i = 0;
    for (const ArbSymbol* entry : program->parameters) {
        if (program->stateValues == nullptr) break;
        StateParameterValue& value = program->stateValues[i++];
        const ArbSymbol* binding = ArbAliasTarget(const_cast<ArbSymbol*>(entry));
        uint32_t mask = 0;
        const void* at = nullptr;
        if (binding != nullptr && binding->Is(kArbConstantKind)) {
            mask = static_cast<const ArbConstant*>(binding)->GroupBit();
            at = binding->ValueAddress(context);
        } else if (binding != nullptr && binding->Is(kArbParamKind) &&
                   !binding->Is(kArbRelativeKind)) {
            mask = static_cast<const ArbParamBinding*>(binding)->GroupBit();
            at = binding->ValueAddress(context);
        }
        if (at != nullptr) {
            std::memcpy(value.value, at, sizeof(value.value));
        } else {
            std::memset(value.value, 0, sizeof(value.value));
        }
        value.changed = value.needsUpload = 1;
        value.groupMask = mask;
        program->stateGroupMask |= mask;
    }
    if (current != nullptr) *current = saved;
    if (program->kind > 1 || program->translator == nullptr) return 0;
    return program->translator->Build(context);
}

ArbProgram* CreateArbProgram(GLContext* context, uint32_t kind, uint32_t name,
                             ObjectKindDescriptor* descriptor) {
    if (kind > 1) return nullptr;
    ArbProgram* program = nullptr;
    if (kind == 0) {
        program = new (std::nothrow) ArbVertexProgram(name, descriptor);
    } else {
        program = new (std::nothrow) ArbFragmentProgram(name, descriptor);
    }
    if (program == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    const uint32_t locals =
        context->limits
            .arbProgramLimits[kind * kArbLimitWordsPerKind + kArbLocalParameterLimitWord];
    program->localParameterCount = locals;
    program->localParameters = static_cast<float(*)[4]>(std::calloc(locals == 0 ? 1 : locals, 16));
    if (kind == 0) {
        program->translator = new (std::nothrow) ArbVertexTranslator();
    } else {
        program->translator = new (std::nothrow) ArbFragmentTranslator();
    }
    if (program->translator != nullptr) program->translator->program = program;
    if (program->localParameters == nullptr || program->translator == nullptr) {
        DestroyArbProgram(context, program);
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    return program;
}

int FinishVertexProgram(GLContext* context, uint32_t wordCount, ArbProgram* program) {
    if (program == nullptr) return 8;
    if (!WriteInstructionWords(context, wordCount, program)) return 8;
    if (!ResizeStateValues(program, program->parameterCount)) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return 8;
    }
    return ArbProgram::LoadStateParameters(program, context);
}

int DeviceCompileArbFragmentProgram(GLContext* context, uint32_t wordCount, ArbProgram* program) {
    if (program == nullptr) return 8;
    if (!WriteInstructionWords(context, wordCount, program)) return 8;
    auto* fragment = static_cast<ArbFragmentProgram*>(program);
    if (!ResizeStateValues(program, program->parameterCount + fragment->rectangleSlotCount)) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return 8;
    }
    const uint32_t fog = program->options & (kFogLinear | kFogExp | kFogExp2);
    if (fog != 0) {
        fragment->fogEnabled = 1;
        fragment->fogMode = (fog & kFogLinear) ? 0 : (fog & kFogExp) ? 1 : 2;
    }
    return ArbProgram::LoadStateParameters(program, context);
}
