#include "gl/arb/arb_program.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gl/arb/arb_instructions.h"
#include "gl/arb/arb_symbol_table.h"
#include "gl/arb/arb_symbols.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"

namespace {

template <typename List>
void DeleteAll(List& list) {
    for (auto* item : list) delete item;
    list.clear();
}

void ReleaseTable(ArbProgram* program) {
    if (program->table != nullptr && --program->table->references == 0) delete program->table;
    program->table = nullptr;
}

}  // namespace

ArbProgram::ArbProgram(uint32_t kind_, uint32_t name_, ObjectKindDescriptor* descriptor_)
    : kind(kind_), name(name_), descriptor(descriptor_) {}

ArbProgram::~ArbProgram() {
    ArbProgram::ResetCompiledState();
    std::free(source);
    std::free(localParameters);
    std::free(instructionWords);
    std::free(label);
}

void ArbProgram::ResetCompiledState() {
    DeleteAll(instructions);
    DeleteAll(attributes);
    DeleteAll(outputs);
    DeleteAll(parameters);
    DeleteAll(temporaries);
    DeleteAll(constants);
    DeleteAll(relativeAccesses);
    DeleteAll(retained);
    attributeCount = outputCount = parameterCount = 0;
    extraTextureParameterCount = temporaryCount = instructionCount = 0;
    options = 0;
    ReleaseTable(this);
    std::free(stateValues);
    stateValues = nullptr;
    compiledFor = nullptr;
}

ArbVertexProgram::~ArbVertexProgram() {
    ArbVertexProgram::ResetCompiledState();
}

void ArbVertexProgram::ResetCompiledState() {
    ArbProgram::ResetCompiledState();
    DeleteAll(addressRegisters);
    addressRegisterCount = 0;
    usesRelativeAddressing = 0;
}

void ArbFragmentProgram::ResetCompiledState() {
    ArbProgram::ResetCompiledState();
    arithmeticCount = textureCount = rectangleSlotCount = 0;
}

void DestroyArbProgram(GLContext* context, ArbProgram* program) {
    if (program == nullptr || program->kind > 1) return;
    if (program->translator != nullptr) {
        program->translator->Release(context);
        delete program->translator;
        program->translator = nullptr;
    }
    delete program;
}

void FreeArbProgram(GLContext* context, ArbProgram* program) {
    DestroyArbProgram(context, program);
}

ArbFragmentProgram::~ArbFragmentProgram() = default;
