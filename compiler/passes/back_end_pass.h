// The frame every back-end pass shares: the base object with what it copies
// from the IR program, the create / run / release protocol, the block walk,
// the dead-code sweep and the producer, constant and use-redirection queries
// the rewriting passes call.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/ir/ir_operand.h"

class IRProgram;
class IRUseDefTable;
class ILTranslator;
class RegisterLayout;
class IRArena;
class IRBlock;
class ControlFlowGraph;
class IRInstruction;
struct BackendContext;

// Float classes of a 32-bit pattern, in code order.
enum FloatClass : uint32_t {
    kFloatNegativeInfinity = 0,
    kFloatNegativeNormal = 1,
    kFloatNegativeDenormal = 2,
    kFloatNegativeZero = 3,
    kFloatPositiveZero = 4,
    kFloatPositiveDenormal = 5,
    kFloatPositiveNormal = 6,
    kFloatPositiveInfinity = 7,
    kFloatNaN = 8,
};
uint32_t ClassifyFloat(uint32_t bits);

// Channel c of a packed vector-float immediate (four 8-bit floats) as a
// 32-bit float pattern.
uint32_t DecodePackedVectorFloat(uint32_t packed, uint32_t channel);

// A constant read through a source's absolute and negate modifiers, for a
// float or a signed source; false for a type the modifiers do not apply to.
bool ApplySourceModifiers(uint32_t type, bool absolute, bool negate, uint32_t* bits);

class BackEndPass {
  public:
    explicit BackEndPass(IRProgram* program);
    BackEndPass(const BackEndPass&) = delete;
    BackEndPass& operator=(const BackEndPass&) = delete;
    virtual ~BackEndPass() = default;

    using BlockOperation = CompilerStatus (BackEndPass::*)(IRBlock*);

    // Walks every function's blocks along the post-order list from its last
    // id to its first; 2 for a function without graph or a missing block.
    CompilerStatus ForEachBlock(BlockOperation operation);
    template <typename Pass>
    CompilerStatus ForEachBlock(CompilerStatus (Pass::*operation)(IRBlock*)) {
        return ForEachBlock(static_cast<BlockOperation>(operation));
    }

    // One backward sweep erasing dead instructions of the block.
    CompilerStatus SweepDeadInstructions(IRBlock* block);
    CompilerStatus RemoveDeadCode();

    IRInstruction* LookThroughMoves(IRInstruction* instruction, uint8_t channelGroup);
    IRInstruction* FindSourceProducer(IRInstruction* instruction, uint32_t source, uint8_t* swizzle,
                                      bool exactMask);
    bool IsNormalFloatClass(uint32_t floatClass) const;
    bool SourcesEqual(const IRInstruction* a, const IRInstruction* b, uint32_t i, uint32_t j) const;
    bool GetSourceChannelConstant(IRInstruction* instruction, uint32_t source, uint32_t channel,
                                  uint32_t* value);
    bool GetUniformSourceConstant(IRInstruction* instruction, uint32_t destination, uint32_t source,
                                  float* value);
    bool GetSourceConstant(IRInstruction* instruction, uint32_t source, uint32_t* value,
                           bool* packed);
    CompilerStatus ReplaceAllUses(uint32_t r, uint32_t s);
    CompilerStatus RedirectRegisterUses(uint32_t oldRegister, uint32_t newRegister,
                                        uint8_t subRegister, bool valueMode, uint8_t* allReplaced);
    CompilerStatus ReplaceUsesWithOperand(uint32_t r, const IROperand& operand,
                                          uint8_t* allReplaced);
    uint32_t FunctionCount() const;
    // False for a missing function; otherwise its graph (may be null).
    bool FunctionGraph(uint32_t i, ControlFlowGraph** graph) const;
    uint32_t UseCount(uint32_t r) const;

    // What the instruction kinds' simplifications ask of the running pass:
    // bit k set when mode word k of the program's register file set is 2;
    // the client mode of the program's parent optimiser (0 without one);
    // the back-end context of the IR program.
    uint32_t GetProgramModeMask() const;
    uint32_t GetClientMode() const;
    BackendContext* GetBackendContext() const;
    IRInstruction* UseAt(uint32_t r, uint32_t n) const;

    // Calls visit(graph) for every function's graph in array order while
    // the status has bit 0; 2 for a function without graph.
    template <typename Visit>
    CompilerStatus VisitGraphs(Visit visit);

    // Calls visit(user, &status) for the uses of r from the last to the
    // first while the status has bit 0; 2 when a use entry is missing.
    template <typename Visit>
    CompilerStatus VisitUsesBackwards(uint32_t r, Visit visit);

    uint64_t referenceCount = 0;
    IRProgram* program;
    IRUseDefTable* useDefTable;
    ILTranslator* translator;
    RegisterLayout* registerLayout;
    IRArena* arena;
    CompilerPlatformRecord platform;
    uint32_t changeCount = 0;
    uint32_t resultCount = 0;
    uint8_t changed = 0;
};

template <typename Visit>
CompilerStatus BackEndPass::VisitGraphs(Visit visit) {
    CompilerStatus status = kStatusOk;
    const uint32_t count = FunctionCount();
    for (uint32_t i = 0; i < count; ++i) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(i, &graph)) continue;
        if (graph == nullptr) return kStatusFailed;
        status = visit(graph);
        if (!StatusSucceeded(status)) return status;
    }
    return status;
}

template <typename Visit>
CompilerStatus BackEndPass::VisitUsesBackwards(uint32_t r, Visit visit) {
    CompilerStatus status = kStatusOk;
    uint32_t n = UseCount(r);
    while (n > 0 && StatusSucceeded(status)) {
        --n;
        IRInstruction* user = UseAt(r, n);
        if (user == nullptr) return kStatusFailed;
        visit(user, &status);
    }
    return status;
}

// The create operation every pass follows: heap storage, the pass's
// constructor (base fields first), one reference; 4 and a null holder when
// memory runs out.
template <typename Pass, typename... Args>
CompilerStatus CreateBackEndPass(Pass** out, IRProgram* program, Args&&... args) {
    void* storage = malloc(sizeof(Pass));
    if (storage == nullptr) {
        *out = nullptr;
        return kStatusOutOfMemory;
    }
    Pass* pass = new (storage) Pass(program, static_cast<Args&&>(args)...);
    ++pass->referenceCount;
    *out = pass;
    return kStatusOk;
}

// Drops one reference; at zero runs the destructors and frees the storage.
// Always clears the holder.
template <typename Pass>
void ReleaseBackEndPass(Pass** holder) {
    Pass* pass = *holder;
    *holder = nullptr;
    if (pass == nullptr || --pass->referenceCount != 0) return;
    pass->~Pass();
    free(pass);
}

// Creates a pass, runs run(pass), releases it; the creation's status when it
// cannot be made.
template <typename Pass, typename Run, typename... Args>
CompilerStatus RunBackEndPass(IRProgram* program, Run run, Args&&... args) {
    Pass* pass = nullptr;
    CompilerStatus status = CreateBackEndPass(&pass, program, static_cast<Args&&>(args)...);
    if (!StatusSucceeded(status)) return status;
    status = run(pass);
    ReleaseBackEndPass(&pass);
    return status;
}

// The dead-code elimination pass: the base object alone.
class DeadCodeEliminationPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;
    CompilerStatus Run() { return RemoveDeadCode(); }
};

CompilerStatus CreateDeadCodeEliminationPass(IRProgram* program, DeadCodeEliminationPass** out);
void ReleaseDeadCodeEliminationPass(DeadCodeEliminationPass** holder);
