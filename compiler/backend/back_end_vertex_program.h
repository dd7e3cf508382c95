// The back-end program of the vertex stage and its compile entry.
#pragma once

#include <cstdint>

#include "compiler/backend/back_end_program.h"

inline constexpr uint32_t kVertexKeyInputs = 34;

struct VertexCompileKey {
    uint32_t overrideMask;
    uint8_t flagA;
    uint8_t flagB;
    // Bit 1: the GLSL program writes its own clip distances.
    uint8_t flagC;
    uint8_t flagD;
    uint8_t enable[kVertexKeyInputs];
    uint32_t conversion[kVertexKeyInputs];
};

struct VertexDriverKey {
    uint64_t zero;
    uint8_t overrideMask;
    // Bit 0 flag A, bit 1 flag C, bit 2 flag D, bit 3 flag B, bit 4 flag C's
    // bit 1 (own clip distances).
    uint8_t flags;
    struct Entry {
        uint8_t enable;
        uint32_t value;
    } entries[kVertexKeyInputs];
};

class BackEndVertexProgram : public BackEndProgram {
  public:
    BackEndVertexProgram(ILOptimizer* parent, int32_t ilLevel)
        : BackEndProgram(parent, ilLevel, kProgramVertex) {}
    explicit BackEndVertexProgram(BackEndVertexProgram& source) : BackEndProgram(source) {}

    BackEndProgram* Clone() override;
    BackEndProgram* CloneWithDeclarations(bool copyIL) override;
    CompilerStatus LoadState(StateReader& in) override;
    CompilerStatus SaveState(uint8_t*& cursor, uint32_t* length) override;
    CompilerStatus GetSavedStateSize(uint32_t* length) override;
    CompilerStatus Initialize() override;
    CompilerStatus ScanAndValidateIL() override;
    CompilerStatus LoadStateUnchecked(StateReader& in);

    // 18 below IL level 2, else 34.
    uint32_t RegisterLimit() const { return ilLevel_ < 2 ? 18 : 34; }
    void DeclareInputWithUsageIndex(uint32_t reg, uint32_t usage, uint32_t usageIndex,
                                    uint32_t mask);
    // 1 compiled, 2 failed, 8 busy.
    CompilerStatus Compile(int32_t compileFlag, const void* unused, const VertexCompileKey* key,
                           VertexCompiledKernel** out);
};

CompilerStatus CreateBackEndVertexProgram(ILOptimizer* parent, int32_t ilLevel,
                                          BackEndVertexProgram** out);
CompilerStatus CloneBackEndVertexProgram(BackEndVertexProgram* source, BackEndVertexProgram** out);
void ReleaseBackEndVertexProgram(BackEndVertexProgram** holder);

// Creation shared by every program type: allocate, take one reference, run
// Initialize; a failed Initialize drops the reference.
template <typename Program, typename... Args>
CompilerStatus CreateProgramObject(Program** out, Args&&... args) {
    *out = nullptr;
    Program* program = new (std::nothrow) Program(args...);
    if (program == nullptr) return kStatusOutOfMemory;
    program->referenceCount = 1;
    const CompilerStatus status = program->Initialize();
    if (!StatusSucceeded(status)) {
        BackEndProgram* base = program;
        BackEndProgram::Release(&base);
        return status;
    }
    *out = program;
    return status;
}

template <typename Program>
void ReleaseProgramObject(Program** holder) {
    if (holder == nullptr) return;
    BackEndProgram* base = *holder;
    BackEndProgram::Release(&base);
    *holder = nullptr;
}

// Copies the inputs and outputs of source into program through its own
// declare operations (the indexed ranges and output flags included).
void CopyInputOutputDeclarations(BackEndProgram* program, const BackEndProgram* source,
                                 bool baseInputs);
