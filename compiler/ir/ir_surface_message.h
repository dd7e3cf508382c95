// What the surface-message kinds 24 (reads and returning atomics) and 25
// (writes and atomics without a result) share: the message parameters, the
// operand layout of payload, index and mask sources, the search for the
// source that already feeds a payload register, the register classes of the
// payload, the pre-send set-up of a dynamic index and the pieces of the
// lowering of an atomic to one channel.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

// The registers a lowering to one channel takes: new IR registers are
// numbered from registerCount on, which then advances; the dispatch-mask
// register of each 8-channel half (a number at or above registerCount is
// not a register yet and reads as register 0).
struct SingleChannelLoweringCounters {
    uint32_t registerCount = 0;
    uint32_t halfMaskRegister[2] = {0, 0};

    uint32_t TakeRegister() { return registerCount++; }
    // The mask register of the half of channel group `group` (groups above
    // 2 are the second half).
    uint32_t MaskRegisterOfGroup(uint32_t group) const {
        const uint32_t r = halfMaskRegister[group > 2 ? 1 : 0];
        return r < registerCount ? r : 0;
    }
};

class SurfaceMessageInstruction : public IRInstruction {
  public:
    SurfaceMessageInstruction(IRArena* arena, uint8_t kind, uint32_t opcode, uint8_t simdWidth,
                              uint8_t indexSource, uint32_t programType)
        : IRInstruction(arena, kind, simdWidth, opcode),
          programType(programType),
          indexSourceFlag(indexSource) {}

    // ---- Root operations ----
    bool HasSourceDestinationOverlap() override { return true; }
    bool NeedsPreSendSetup() override { return indexSourceFlag != 0; }
    // The index source sits before the mask source, after the payload.
    CompilerStatus EmitPreSendSetup(IREmitter* emitter, uint32_t descriptor,
                                    uint32_t limit) override;
    bool ReadsOldDestinationValue() override { return singleChannel == 0; }
    uint32_t GetSurfaceIndex() override { return resourceIndex; }
    uint32_t GetMessageParamA() override { return resourceClass; }
    uint32_t GetMessageParamB() override { return messageParamB; }
    void SetMessageParamB(uint32_t value) override { messageParamB = value; }

    // ---- Operations of the surface-message kinds ----
    // A message with a header in a fragment program also reads the
    // dispatch mask, as its last source.
    virtual bool NeedsMaskSource() { return GetLeadingRegisterCount() != 0 && programType == 2; }
    virtual uint32_t GetTypedControlBits(uint32_t mask);
    // The family-10 form: the disabled channels plus, by channel group, 16
    // for groups 0 and 2 and for 1 and 3 outside a fragment program, 32 for
    // 1 and 3 in one, and nothing for groups above 3.
    uint32_t LaterTypedControlBits(uint32_t mask) const;
    // The source of an atomic's operand (0: not an atomic that can be
    // lowered to one channel).
    virtual uint32_t GetOperandSourceIndex() = 0;
    virtual uint32_t GetExtendedSourceIndex() { return 0; }
    virtual bool HasIndexSource() { return indexSourceFlag != 0; }
    virtual uint32_t GetAtomicSharedFunction() = 0;
    virtual uint32_t GetAtomicTargetHint() = 0;

    // ---- Setters ----
    // Stores the resource index when the opcode takes it.
    void SetBoundedCount(uint32_t index) {
        if (index <= ResourceIndexLimit()) resourceIndex = index;
    }
    // 5 (range G), 19 (range B or C) or 20 (value F); others are ignored.
    void SetResourceClass(uint32_t value);
    void SetResourceSlot(uint32_t mask) { componentMask = mask; }
    uint32_t GetResourceSlot() const { return componentMask; }
    // 1-7; others are ignored.
    void SetDataFormat(uint32_t code) {
        if (code >= 1 && code <= 7) dataFormat = code;
    }
    void SetFlagByte(uint8_t on) { sendConditional = on; }
    uint8_t GetFlagByte() const { return sendConditional; }
    void SetSingleChannel(uint8_t on) { singleChannel = on; }
    uint32_t GetProgramType() const { return programType; }
    uint32_t GetRegistersPerComponent() const { return registersPerComponent; }

    uint32_t registersPerComponent = 0;
    uint32_t resourceIndex = 0;
    uint32_t componentMask = 15;
    uint32_t resourceClass = 0;
    uint32_t dataFormat = 8;
    uint8_t header = 0;
    uint8_t singleChannel = 0;
    uint8_t sendConditional = 0;
    uint32_t programType;
    uint8_t indexSourceFlag;
    uint32_t messageParamB = 0;

  protected:
    // Highest resource index the opcode takes.
    virtual uint32_t ResourceIndexLimit() = 0;

    // The set-up tail: `payload` sources of `each` registers, the index
    // source (index) and the mask source, one register each, and
    // `destinations` destinations whose counts the kind writes.
    CompilerStatus AllocateMessageOperands(uint32_t destinations, uint32_t payload, uint32_t each,
                                           bool index);
    // The source and register that feed payload register c: source k / R,
    // register k % R with k = c minus the header; false when c is a header
    // register, the source is absent, an immediate or scalar, or the kind
    // has no registers per component. `skip` is added to the source index.
    bool PayloadSource(uint32_t c, uint32_t skip, uint32_t* source, uint32_t* reg);
    // The allocation class of register c of a destination (payload: the
    // message payload block, whose header register and whose registers
    // in a single-channel message need no channel placement).
    uint32_t MessageRegisterClass(bool payload, uint32_t c);

    // The lowering of an atomic to one channel. In a fragment program M is
    // the per-channel index vector (a new register when R != 0) that the
    // masked reduction shifts by.
    CompilerStatus CreateChannelIndexVector(SingleChannelLoweringCounters* counters,
                                            CompilerPlatformRecord platform, IRInstruction** m);
    // A reduces the atomic's operand over the active channels into a new
    // register (further destinations new scratch registers): source 0 the
    // operand, or with `masked` the index vector and the mask register and
    // the operand last for the immediate forms (immediateForm).
    CompilerStatus CreateReduction(uint32_t reductionOpcode, const IROperand& operand,
                                   bool immediateForm, IRInstruction* m, uint32_t maskRegister,
                                   SingleChannelLoweringCounters* counters,
                                   CompilerPlatformRecord platform, IRInstruction** a);
    // The atomic runs once, for all channels, on the reduction's result.
    void TakeReducedOperand(uint32_t operandSource, IRInstruction* a);
};
