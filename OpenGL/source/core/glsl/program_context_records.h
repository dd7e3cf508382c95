// The program records every context holds: the program-binding record, the
// current-program state, the program pipeline namespace and the context's
// built-in uniform manager.
#pragma once

#include <cstdint>

struct GLContext;
struct ObjectNamespace;
class UniformManager;

struct ProgramBindingRecord {
    uint32_t words[2];
};

struct CurrentProgramState {
    void* program;  // null: no program current
    void* stages[6];
    void* computeStage;
    uint8_t flags;
    // The result of each stage's last preparation step (1 ready, 0 failed).
    uint8_t stageStatus[6];
    struct CurrentProgramNameMap* names;  // programs made current; null until the first
    uint8_t reserved[144 - 10 * sizeof(void*)];
};
static_assert(sizeof(CurrentProgramState) == 144);

struct PipelineNamespaceHolder {
    ObjectNamespace* pipelines;  // null when it could not be allocated
    uint32_t boundPipeline;      // glBindProgramPipeline's name, 0 for none
    uint32_t reserved;
};

// Null on failure (the caller records GL_OUT_OF_MEMORY).
ProgramBindingRecord* CreateProgramBindingRecord();
void FreeProgramBindingRecord(GLContext* context, ProgramBindingRecord** slot);
CurrentProgramState* CreateCurrentProgramState();
void DestroyCurrentProgramState(GLContext* context, CurrentProgramState** slot);
// Null when the holder cannot be allocated; a holder without namespace when
// only the namespace failed (then *outOfMemory is set).
PipelineNamespaceHolder* CreatePipelineNamespace(uint32_t directSize, GLContext* context,
                                                 bool* outOfMemory);
void ReleasePipelineNamespace(GLContext* context, PipelineNamespaceHolder** slot);

// The context's built-in uniform manager; null when it cannot be allocated
// (context creation then fails).
UniformManager* CreateContextUniformManager(GLContext* context);
void DestroyContextUniformManager(UniformManager* manager);
// The context's built-in uniform manager (null for none or a null context).
UniformManager* ContextUniformManagerOf(const GLContext* context);
