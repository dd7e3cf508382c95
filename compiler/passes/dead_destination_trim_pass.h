// Removes the parts of results that nothing reads: write-mask channels,
// whole destinations, tied sources that feed only discarded channels,
// phis that only re-merge a partial write with an undefined value, and
// second results of some operations; then lets the dead-code sweep erase
// what writes nothing. The pipeline runs it in modes 0, 1 and 2.
#pragma once

#include <cstdint>

#include "compiler/passes/back_end_pass.h"

class DeadDestinationTrimPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    CompilerStatus Run(uint32_t runMode);
    // Four-component programs.
    CompilerStatus TrimVec4Block(IRBlock* block);
    CompilerStatus TrimVec4WriteMasks(IRInstruction* instruction);
    CompilerStatus FoldPhiIntoPartialWrite(IRInstruction* phi);
    // SIMD programs.
    CompilerStatus TrimSimdBlock(IRBlock* block);
    CompilerStatus TrimAluResults(IRInstruction* instruction);
    CompilerStatus TrimKind42Results(IRInstruction* instruction);
    // Kind-24 surface reads: the response keeps only the channels that its
    // splitters read (1 when it changed or went, 0 when every channel is
    // read).
    CompilerStatus TrimSurfaceResponse(IRInstruction* instruction);
    CompilerStatus TrimKind42Response(IRInstruction* instruction);
    // Kind-18 messages (mode 2): unread response channels and an unneeded
    // header go.
    CompilerStatus TrimMessage(IRInstruction* instruction);
    CompilerStatus TrimMessageResponse(IRInstruction* instruction);
    // Marks the splitter destinations nothing reads.
    void ClearUnusedSplitterFlags(IRInstruction* instruction);
    // Kind-42 opcode 819: the channels whose destinations nobody reads go
    // (unless none would be left).
    CompilerStatus TrimKind42Channels(IRInstruction* instruction);
    // The channels the response splitters of the instruction's first
    // destination read; all four when any other instruction reads it.
    uint8_t GetResponseUseMask(IRInstruction* instruction);
    // Drops the splitter's destinations of channels outside kept.
    CompilerStatus TrimSplitter(IRInstruction* splitter, uint8_t kept);

    uint32_t droppedDestinations = 0;
    uint32_t droppedSources = 0;
    uint32_t droppedOperands = 0;
    uint32_t mode = 0;

  private:
    // The channels of r its users read (regular or extra sources).
    CompilerStatus UsedChannels(uint32_t r, bool extra, uint8_t* used);
    void DropSource(IRInstruction* instruction, uint32_t s);
    bool HasPresentTiedSource(IRInstruction* instruction, uint32_t d);
    bool HasLiveReader(uint32_t r);
    void DropTiedReads(uint32_t r);
    // Keeps the channels given where the instruction allows it; true when
    // the mask became empty.
    bool NarrowWriteMask(IRInstruction* instruction, IROperand* destination, uint8_t kept);
    void DropDestination(IRInstruction* instruction, uint32_t d);
    // The response trim shared by the message kinds: perChannel response
    // registers per channel, setMask stores the kept channels.
    template <typename SetMask>
    CompilerStatus TrimResponse(IRInstruction* instruction, uint32_t perChannel, SetMask setMask);
    // Whether any register of the operand is read.
    bool RegisterHasUses(const IROperand& operand);
};

CompilerStatus CreateDeadDestinationTrimPass(IRProgram* program, uint32_t unusedMode,
                                             DeadDestinationTrimPass** out);
void ReleaseDeadDestinationTrimPass(DeadDestinationTrimPass** holder);
CompilerStatus RunDeadDestinationTrim(IRProgram* program, uint32_t mode);
