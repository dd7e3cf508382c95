// The second back-end pass: walks a stage the way it executes, registers
// every variable it touches with the register manager and writes the
// register numbers into the tree, folds constants assigned to locals into
// their later uses, records what each call writes and returns, and has the
// register manager place everything at its end.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/backend/back_end_traverser.h"
#include "OpenGL/source/core/glsl/backend/member_value_table.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_preliminary.h"
#include "OpenGL/source/core/glsl/backend/sorted_vector_map.h"

class RegisterManager;
struct ShaderIR;
struct VariableDescriptor;

// A symbol as seen at one call depth: the key of a constant candidate.
struct CandidateKey {
    int32_t symbolId;
    int32_t depth;

    friend auto operator<=>(const CandidateKey&, const CandidateKey&) = default;
};
// Candidate key -> the symbol through which a literal was assigned; looked
// up on every visit of a registered symbol.
using ConstantCandidateMap = SortedVectorMap<CandidateKey, GlslSymbolNode*>;
// Candidate key -> the operator whose operand is folded once the outermost
// loop has been walked.
using DeferredFoldMap = SortedVectorMap<CandidateKey, GlslNode*>;
using GatherWorkaroundMap = std::map<std::string, GlslSymbolNode*>;
// Symbol id -> register number, looked up on every symbol visit: an open
// hash table in one array (a register number is never 0, so 0 marks a free
// slot), kept at most half full.
class SymbolRegisterMap {
  public:
    SymbolRegisterMap() : slots_(kInitialSlots) {}
    // The symbol's register number, 0 when it has none.
    uint32_t Find(int32_t id) const {
        for (size_t i = Home(id);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (slot.number == 0) return 0;
            if (slot.id == id) return slot.number;
        }
    }
    // `number` is not 0.
    void Set(int32_t id, uint32_t number);

  private:
    struct Slot {
        int32_t id = 0;
        uint32_t number = 0;
    };
    static constexpr size_t kInitialSlots = 128;
    size_t Home(int32_t id) const {
        // Fibonacci hashing: the product's high bits pick the slot.
        const uint64_t h = static_cast<uint32_t>(id) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & (slots_.size() - 1);
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
};
// One count of return statements per call being walked.
using ReturnCounterStack = std::vector<int32_t>;

class AllocateTraverser : public BackEndPassTraverser<AllocateTraverser> {
  public:
    // `disableCandidates` is read at each use: the value of the setting
    // "ZIV_disableGLSLConstCandidate".
    AllocateTraverser(const int32_t* disableCandidates, PreliminaryTraverser* preliminary,
                      RegisterManager* manager, int32_t stageIndex, InfoLog* programLog,
                      InfoLog* verboseLog, ShaderIR* ir, uint8_t defaultRowMajor);

    void BeginTraversal(GlslNode* root) override;
    void EndTraversal() override;
    void* VisitSymbol(GlslSymbolNode* node, void* context) override;
    void* VisitUnary(GlslUnaryNode* node, void* context) override;
    void* VisitBinary(GlslBinaryNode* node, void* context) override;
    void* VisitAggregate(GlslAggregateNode* node, void* context) override;
    void* VisitSelection(GlslSelectionNode* node, void* context) override;
    void* VisitSwitch(GlslSwitchNode* node, void* context) override;
    void* VisitCase(GlslCaseNode* node, void* context) override;
    void* VisitLoop(GlslLoopNode* node, void* context) override;
    void* VisitBranch(GlslBranchNode* node, void* context) override;

    // Registration; each answers the register number, 0 when nothing was
    // registered (the status is then the error code).
    void BuildVariableDescriptor(VariableDescriptor* out, const GlslType* type, int32_t tag) const;
    uint32_t RegisterVariable(GlslType* type, const std::string& name, int32_t tag, int32_t extra);
    uint32_t RegisterTemporaryOfType(GlslType* type) { return RegisterVariable(type, "", 0, 0); }
    uint32_t RegisterByQualifier(GlslType* type, const std::string& name, int32_t tag,
                                 int32_t extra);
    uint32_t RegisterStructVariable(GlslType* type, const std::string& name, int32_t tag,
                                    int32_t extra);
    uint32_t RegisterBlockVariable(GlslType* type, const std::string& instanceName, int32_t tag,
                                   int32_t extra);
    int32_t MarkRegisterIndexed(uint32_t number);
    // Marks the temporary members of a structure array indexed at run time,
    // through nested structures.
    void MarkStructMembersIndexed(uint32_t number);
    void MarkBlockMemberUsed(uint32_t number, size_t member);
    int32_t FindSubroutineUniformLocation(const std::string& name) const;

    bool CandidatesEnabled() const {
        return disableCandidates_ == nullptr || *disableCandidates_ == 0;
    }

    PreliminaryTraverser* preliminary;
    RegisterManager* registerManager;
    int32_t stageIndex;
    ShaderIR* ir;
    uint8_t defaultRowMajor;
    MemberValueTable structMembers;
    MemberValueTable blockMembers;
    ConstantCandidateMap candidates;
    DeferredFoldMap deferredFolds;
    GatherWorkaroundMap gatherWorkarounds;
    // Counted in full: a wrapped count would fold a use inside a loop at
    // once. The nesting depth is compared with the symbols' candidate depth
    // bytes; a wrapped one only drops more candidates.
    uint32_t loopDepth = 0;
    uint8_t nestingDepth = 0;
    uint32_t callDepth = 0;
    ReturnCounterStack returnCounters;
    SymbolRegisterMap symbolRegisters;
    uint32_t modelViewProjectionRegister = 0;
    uint32_t vertexRegister = 0;
    uint32_t clipOutputRegister = 0;
    uint32_t clipPlaneRegister = 0;

  private:
    static CandidateKey MakeCandidateKey(const GlslSymbolNode* node, int32_t depth) {
        return {node->symbolId, depth};
    }
    void PruneCandidates();
    void RegisterBlockMembers(PoolPtrVector* members, int32_t qualifier, uint32_t block,
                              int32_t extra);
    uint32_t RegisterMember(GlslType* type, const std::string& name, uint32_t tag, int32_t extra);
    void HandleUserCall(GlslAggregateNode* node);
    void WalkCallArguments(GlslAggregateNode* node, void* context);
    void ApplyGatherWorkaround(GlslAggregateNode* node);
    void PreRegisterSeparableVaryings();
    // After the walk: registers the shared and std140 uniform blocks no
    // statement used; they and all their members are active all the same.
    void RegisterUnusedLaidOutBlocks();
    void Fold(GlslNode** operand);
    uint32_t Status(int32_t code, uint32_t number);

    const int32_t* disableCandidates_;
};
