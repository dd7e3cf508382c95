// The per-block pass over the finished code: a message whose payload
// registers a later message to the same shared function in the same block
// sends again, unchanged, is marked (bit 28 of its first dword) so that the
// hardware can keep the payload.
#pragma once

#include <cstdint>
#include <memory>

#include "compiler/native/per_block_pass.h"

class PayloadReuseMarkingPass : public PerBlockPass {
  public:
    using PerBlockPass::PerBlockPass;
    // 4 without code; 1 with nothing changed when the code addresses a
    // destination indirectly (outside the split sends).
    CompilerStatus Run() override;
    CompilerStatus RunOnBlock(uint32_t first, uint32_t last) override;

  private:
    void Forget(uint8_t* sender);

    uint8_t* code = nullptr;
    uint32_t registers = 0;
    // Per general register: the shared function and the message that last
    // sent it as payload.
    std::unique_ptr<uint32_t[]> lastTarget;
    std::unique_ptr<uint8_t*[]> lastSender;
};
