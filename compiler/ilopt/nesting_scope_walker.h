// Follows the nesting of ifs, loops and switches through one code unit and
// answers, instruction by instruction, whether it can be dropped: ifs whose
// outcome a literal or an enclosing condition decides, and the parts of a
// switch on a temporary component that no label reaches. Condition facts
// (temporary r, component c equals or differs from a 32-bit pattern) hold
// inside the body of the conditional that established them.
#pragma once

#include <cstdint>

#include "compiler/backend/segmented_stack.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/native/pooled_list.h"

struct ConditionFact {
    int32_t registerIndex;
    int32_t component;
    // 0 switch selector, 2 equal, 5 not equal.
    int32_t relation;
    int32_t value;
};

// The facts of one if body, else body, switch or case.
class ConditionFactSet : public CompilerObject {
  public:
    ~ConditionFactSet() override;
    virtual CompilerStatus Init() { return kStatusOk; }
    // Appends the fact (the set takes it); 4, with the fact freed, when no
    // list node can be had.
    CompilerStatus Add(ConditionFact* fact);

    uint64_t referenceCount = 0;
    PooledList<ConditionFact*> facts;
};

// The facts visible at one loop level, one set per open conditional.
class NestingScope : public CompilerObject {
  public:
    ~NestingScope() override;
    virtual CompilerStatus Init() { return kStatusOk; }

    CompilerStatus PushFactSet();
    void PopFactSet();
    // Adds to the last set; 2 (the fact freed) without one.
    CompilerStatus AddFact(ConditionFact* fact);
    // Removes every fact about a temporary component that the instruction
    // writes through a plain destination.
    CompilerStatus KillWrittenFacts(const ILInstruction& instruction);
    // 1 decided (outcome in *outcome), 0 undecided.
    bool Query(const ConditionFact& fact, bool* outcome) const;

    uint64_t referenceCount = 0;
    PooledList<ConditionFactSet*> factSets;
};

class NestingScopeWalker : public CompilerObject {
  public:
    static constexpr int32_t kSentinel = 65536;

    ~NestingScopeWalker() override;
    // Empties every stack and scope, then opens the unit's scope.
    virtual CompilerStatus Reset();
    // Sets *drop when the instruction is to be dropped (the caller clears it
    // first); a status without bit 0 ends the walk of the unit.
    CompilerStatus Visit(const ILInstruction& instruction, uint8_t* drop);

    uint64_t referenceCount = 0;
    int32_t ifDepth = 0;
    int32_t loopDepth = 0;
    int32_t switchDepth = 0;
    SegmentedStack<int32_t> foldedIfs;
    SegmentedStack<int32_t> trackedSwitches;
    SegmentedStack<ConditionFact*> selectorFacts;
    SegmentedStack<int32_t> switchIfDepths;
    SegmentedStack<int32_t> switchLoopDepths;
    SegmentedStack<uint8_t> caseTaken;
    uint8_t skipIf = 0;
    uint8_t skipSwitch = 0;
    PooledList<NestingScope*> scopes;

  private:
    NestingScope* Innermost() const {
        return scopes.count != 0 ? scopes.sentinel.previous->value : nullptr;
    }
    CompilerStatus OpenLoopScope();
    void CloseInnermostScope();
    CompilerStatus PushFactSet();
    void PopFactSet();
    CompilerStatus AddFact(ConditionFact* fact);
    // 1 built, 2 pattern not met, 4 out of memory; *out null unless built.
    CompilerStatus BuildFact(const ILInstruction& instruction, ConditionFact** out) const;
    // Records an undecided fact in the innermost scope or folds the if.
    CompilerStatus FoldOrRecord(const ILInstruction& instruction, uint8_t* drop);
    bool InnermostSwitchTracked() const {
        return !trackedSwitches.Empty() && trackedSwitches.Top() == switchDepth - 1;
    }
    void EmptyStacks();
    CompilerStatus ReplaceLastFactSet();
};

CompilerStatus CreateNestingScopeWalker(NestingScopeWalker** out);
void ReleaseNestingScopeWalker(NestingScopeWalker** holder);
