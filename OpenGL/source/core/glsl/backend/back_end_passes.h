// The pass driver of a stage's back-end compile: the preliminary pass, the
// implicit array sizes, the allocate pass with the register manager's
// placement, the input renumbering of geometry and fragment stages, then
// code emission.
#pragma once

#include <cstdint>
#include <vector>

#include "OpenGL/source/core/glsl/backend/back_end_traverser.h"

class AllocateTraverser;
class PreliminaryTraverser;
class RegisterManager;
struct ShaderIR;

// Rewrites input register numbers into the numbers they have after the
// register manager turned copied inputs into temporaries.
class InputRenumberTraverser : public BackEndPassTraverser<InputRenumberTraverser> {
  public:
    InputRenumberTraverser(InfoLog* programLog, InfoLog* verboseLog, RegisterManager* manager)
        : BackEndPassTraverser(programLog, verboseLog), registerManager(manager) {}
    void* VisitSymbol(GlslSymbolNode* node, void* context) override;

    RegisterManager* registerManager;
    std::vector<uint32_t> numbers;
};

// The last step: walks the prepared tree into the stage's code. It runs with
// the caller's pool current, while the earlier passes' tables still exist.
class BackEndEmission {
  public:
    virtual ~BackEndEmission() = default;
    virtual int32_t Run(GlslNode* root, PreliminaryTraverser* preliminary,
                        AllocateTraverser* allocate, int32_t stageKind, InfoLog* programLog,
                        InfoLog* verboseLog) = 0;
};

struct BackEndPassSettings {
    // The setting "ZIV_disableGLSLConstCandidate", read at each use.
    const int32_t* disableConstCandidates = nullptr;
    // Nodes each pass may walk, calls expanded.
    uint64_t nodeBudget = BackEndTraverser::kDefaultNodeBudget;
};

// 0, or the first non-zero status of a pass. The caller's current pool is
// current again on every return; the compiler lock is held throughout.
int32_t RunBackEndPasses(const BackEndPassSettings& settings, ShaderIR* ir,
                         RegisterManager* manager, BackEndEmission* emission, InfoLog* programLog,
                         InfoLog* verboseLog);

// Gives unsized symbols the sizes the preliminary pass found and flattens
// index chains over arrays of arrays into one index.
void ApplyImplicitArraySizes(GlslNode* root, const PreliminaryTraverser* preliminary);
