// Registers whose every definition loads the same immediate (directly or by
// a move from another such register): spill code recomputes them instead of
// storing them, and their spill cost is 0.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

class BackEndProgram;
class IRBlock;
class IRInstruction;
class IRProgram;

class ConstantRegisterAnalysis : public CompilerObject {
  public:
    static constexpr uint8_t kUnseen = 0;
    static constexpr uint8_t kVarying = 1;
    static constexpr uint8_t kConstant = 2;

    ConstantRegisterAnalysis(IRProgram* program, BackEndProgram* backEndProgram)
        : program(program), backEndProgram(backEndProgram) {}
    virtual CompilerStatus Init(uint32_t n);

    CompilerStatus Run();
    CompilerStatus AnalyseBlock(IRBlock* block, bool* changed);
    // The immediate load whose value a constant register holds, or null.
    IRInstruction* FindDefinition(uint32_t r) const;
    uint8_t State(uint32_t r) const { return r < states.size() ? states[r] : kUnseen; }
    bool IsConstant(uint32_t r) const { return State(r) == kConstant; }

    int64_t referenceCount = 0;
    IRProgram* program;
    BackEndProgram* backEndProgram;
    std::vector<uint8_t> states;
    std::unordered_map<uint32_t, IRInstruction*> definitions;

  private:
    void MakeVarying(uint32_t r, bool* changed);
};

// Two definitions are the same when every regular source of the recorded one
// has a counterpart with the same first word.
bool IsSameDefinition(const IRInstruction* recorded, const IRInstruction* other);

CompilerStatus CreateConstantRegisterAnalysis(IRProgram* program, BackEndProgram* backEndProgram,
                                              uint32_t n, ConstantRegisterAnalysis** out);
void ReleaseConstantRegisterAnalysis(ConstantRegisterAnalysis** holder);
