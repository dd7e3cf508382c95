// The emission record of one IL instruction in the SIMD translators: it runs
// the loops over halves, over the two 8-channel groups of a split half and
// over written components, tells every instruction factory call which
// execution width, register count and channel group to use, hands out
// register-row slots and fresh temporaries and collects the status word of
// the whole IL instruction. It lives on the stack of the IL handler.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"

class ILInstruction;
class IRInstructionStream;
class RegisterLayout;
class SimdInstructionTranslator;
class SimdValue;
class SimdOperand;

class SimdEmitContext {
  public:
    void Begin(RegisterLayout* layout, SimdInstructionTranslator* translator,
               IRInstructionStream* stream, const ILInstruction* instruction);
    // Clears the translator's current context; whether one was set.
    bool End();
    const ILInstruction* GetILInstruction() const { return ilInstruction; }
    uint32_t NextTemporaryRegister();
    uint16_t AllocateRowSlot();
    void ReleaseRowSlot() { --nextSlot; }

    // ---- Half loop ----
    void BeginHalfLoop(bool forceSplit);
    void BeginHalfLoopForHalf(uint32_t half, bool forceSplit);
    void BeginHalfLoopForValue(const SimdValue* value, bool forceSplit);
    void BeginHalfLoopForOperand(const SimdOperand* operand, bool forceSplit);
    bool NextHalf();
    void AdvanceHalf();
    void FinishHalfScope();

    // ---- Component loop ----
    void BeginComponentLoop(uint8_t mask);
    void BeginComponentPairLoop(uint8_t mask);
    bool NextComponent();
    void AdvanceComponent();
    uint32_t GetPackedComponentIndex(uint32_t base) const;

    // Keeps the first failure.
    void SetStatus(CompilerStatus s) {
        if (StatusSucceeded(status)) status = s;
    }
    void Fail() { status &= ~1u; }
    bool Ok() const { return StatusSucceeded(status); }
    uint8_t GetChannelGroup() const { return static_cast<uint8_t>(groupIndex + 2 * currentHalf); }
    uint8_t GetRegisterCount() const;
    uint8_t GetExecWidth() const;
    uint32_t LayoutRegistersPerComponent() const;
    uint32_t LayoutHalfCount() const;

    RegisterLayout* layout = nullptr;
    const ILInstruction* ilInstruction = nullptr;
    IRInstructionStream* stream = nullptr;
    SimdInstructionTranslator* translator = nullptr;
    uint32_t splitLevel = 0;
    uint32_t groupIndex = 0;
    uint8_t lastPass = 0;
    uint32_t depth = 0;
    uint8_t passDone = 0;
    uint32_t currentHalf = 0;
    uint8_t halfMask = 0;
    uint16_t nextSlot = 0;
    uint32_t componentDepth = 0;
    uint32_t currentComponent = 0;
    uint8_t componentMask = 0xF;
    uint8_t skipComponent = 0;
    uint8_t pairMode = 0;
    CompilerStatus status = kStatusOk;

  private:
    void SplitStep(bool forceSplit);
    // The loop test's bookkeeping without its answer.
    bool TestHalf();
};

// The context open on the SIMD translator (an enclosing step's), else one
// of its own that closes with this object.
class ScopedEmitContext {
  public:
    ScopedEmitContext(RegisterLayout* layout, SimdInstructionTranslator* t, IRInstructionStream* s);
    ~ScopedEmitContext();
    ScopedEmitContext(const ScopedEmitContext&) = delete;
    ScopedEmitContext& operator=(const ScopedEmitContext&) = delete;
    SimdEmitContext* get() const { return context_; }

  private:
    SimdEmitContext own_;
    SimdEmitContext* context_;
    bool opened_ = false;
};
