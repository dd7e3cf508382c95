#include "gl/core/context_sub_records.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "os/allocation.h"

void InitArbProgramState(ArbProgramState* state) {
    state->vertexPrograms.clear();
    state->fragmentPrograms.clear();
    // An emptied program-string record: three zero words, a zero byte, a one.
    std::memset(state->programString, 0, sizeof(state->programString));
    state->programStringEmpty = 0;
    state->programStringOwned = 1;
    ClearArbProgramError(&state->compile);
    state->compile.lexer.End();
    // Without a symbol table ARB programs cannot be compiled; the context
    // still works.
    state->compile.symbolTable = new (std::nothrow) ArbSymbolTable();
    for (ArbProgram*& program : state->programs) program = nullptr;
    state->creationKind = 0;
    state->texEnvWords[0] = state->texEnvWords[1] = 0;
}

void TearDownArbProgramState(ArbProgramState* state) {
    ArbSymbolTable* table = state->compile.symbolTable;
    if (table != nullptr && --table->references == 0) delete table;
    state->compile.symbolTable = nullptr;
    state->compile.lexer.End();
    state->vertexPrograms.clear();
    state->fragmentPrograms.clear();
}

void InitVertexArrayState(VertexArrayState* state) {
    for (VertexAttributeRecord* run : {state->generic, state->more}) {
        for (int i = 0; i < 30; ++i) run[i] = VertexAttributeRecord{GL_FLOAT, 0, {}};
    }
    for (VertexAttributeRecord& record : state->further)
        record = VertexAttributeRecord{GL_FLOAT, 0, {}};
    std::memset(state->words, 0, sizeof(state->words));
    for (auto& run : state->runs) {
        for (auto& record : run) std::memset(record, 0, 32);
    }
    state->ordered.clear();
}

void InitCompilerContextState(CompilerContextState* state) {
    state->counts[0] = 4;
    state->counts[1] = 4;
    state->texts[0] = "";
    state->texts[1] = "";
    std::memset(state->words, 0, sizeof(state->words));
    state->limit = 2000000000u;
    const uint32_t trailer[10] = {0, 1, 13, 13, 13, 0, 13, 13, 13, 0};
    std::memcpy(state->trailer, trailer, sizeof(trailer));
    for (CompilerStageRecord& stage : state->stages) {
        std::memset(&stage, 0, sizeof(stage));
        for (int i = 0; i < 6; ++i) stage.words[i] = 13;
    }
    state->holdsContextObjects = 0;
}

namespace {
template <typename Cache>
void InitProgramCache(Cache* cache, uint32_t capacity) {
    cache->Clear(nullptr);
    cache->capacity = capacity;
    cache->infoFileName = nullptr;
}
}  // namespace

void InitContextDeviceBlock(ContextDeviceBlock* block) {
    block->device = nullptr;
    block->commandBuffer = nullptr;
    block->commandBufferInUse = 0;
    BatchBuffer::Init(&block->batch);
    InitHwContextEarly(&block->hw);
    InitProgramCache(&block->texEnvCache, 256);
    block->texEnvUnitKey = {};
    InitProgramCache(&block->fixedVertexCache, 256);
}

void DestroyContextDeviceBlock(GLContext* context, ContextDeviceBlock* block) {
    block->texEnvCache.Clear(context);
    block->fixedVertexCache.Clear(context);
}

void* AllocateWithSourceInfo(size_t size, const char*, int) {
    return std::malloc(size);
}

void FreeWithSourceInfo(void* pointer, const char*, int) {
    std::free(pointer);
}
