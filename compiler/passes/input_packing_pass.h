// Shader input packing: drops the input payload registers that nothing reads
// and no input read mask claims, renumbers every register above a dropped
// one downward (definitions and uses), and shrinks the payload by the
// number dropped. Vertex and fragment programs only.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/passes/back_end_pass.h"

class InputPackingPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    CompilerStatus Run();
    CompilerStatus FindDeadInputRegisters();
    CompilerStatus KeepPartialGroups();
    CompilerStatus RenumberDefinitions();
    CompilerStatus RenumberUses();

    // Dead registers from the highest to the lowest; the live ones.
    std::vector<uint32_t> dead;
    std::vector<uint32_t> live;

  private:
    // The number of dead registers below r.
    uint32_t DeadBelow(uint32_t r) const;
    bool Dead(uint32_t r) const;
    void Revive(uint32_t r);
    uint32_t CoveredRegisters() const;
};

CompilerStatus CreateInputPackingPass(IRProgram* program, InputPackingPass** out);
void ReleaseInputPackingPass(InputPackingPass** holder);
CompilerStatus RunInputPacking(IRProgram* program);
