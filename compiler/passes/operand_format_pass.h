// Operand formats made legal and consistent: every instruction's operands
// limited by the table of its opcode group and core family (with a
// conversion after an instruction whose pinned destination had to change
// format), and packed operands of instructions wider than eight lanes
// halved.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/backend/ir_block.h"
#include "compiler/passes/back_end_pass.h"
#include "compiler/passes/operand_format_table.h"

class ControlFlowGraph;

inline constexpr uint32_t kOperandFormatTableCount = 19;

class OperandFormatPass : public BackEndPass {
  public:
    explicit OperandFormatPass(IRProgram* program);

    // Which table an instruction of no special kind uses.
    uint32_t SelectTable(IRInstruction* instruction) const;
    // The table of the first phase: kind-18 and kind-29 messages have their
    // own; copy-like opcodes none (kOperandFormatTableCount).
    uint32_t AssignmentTable(IRInstruction* instruction) const;
    CompilerStatus AssignFromTables();
    CompilerStatus AssignInstruction(IRBlock* block, IRPosition position,
                                     std::vector<uint32_t>* savedFormats);
    CompilerStatus ConvertPinnedDestination(IRBlock* block, IRPosition position, uint32_t d,
                                            uint32_t dataType, uint32_t savedFormat);
    CompilerStatus HalvePackedOperands();

    // Phase 2: the registers joined through copies agree on one format per
    // web, with conversions after a definition where a use cannot adopt it.
    struct WebSummary {
        RegisterSet visited;
        uint32_t type = 0;
        bool conflict = false;
        bool missingDefinition = false;
        OperandFormatSetting pair{3, 1};
    };
    CompilerStatus ResolveWebs();
    void NarrowFloatConstantLoad(IRInstruction* i);
    CompilerStatus AlignDestinationWithUses(IRInstruction* instruction, uint32_t d);
    bool GetUsesAgreedFormat(uint32_t r, OperandFormatSetting* pair);
    bool RequestFormat(IRInstruction* instruction, OperandReference operand,
                       OperandFormatSetting pair, RegisterSet* set);
    bool RequestCopyFormat(IRInstruction* instruction, OperandReference operand,
                           OperandFormatSetting pair, RegisterSet* set);
    void WalkRegisterWeb(uint32_t r, WebSummary* summary);
    void WalkCopyOperands(IRInstruction* copy, WebSummary* summary);
    bool FewUsesNeedChange(uint32_t r, OperandFormatSetting pair);
    CompilerStatus ProcessRegisterWeb(uint32_t r, RegisterSet* worklist);
    // Fills the slot of the wanted pair with a version of the value,
    // converting from the first version held; the slots are indexed by
    // format pair.
    CompilerStatus MaterializeVersion(int64_t slots[5], IRBlock* block, IRPosition position,
                                      OperandFormatSetting wanted, uint32_t type, uint8_t width,
                                      uint8_t count, uint8_t group, bool flag);

    // The early reconciliation of the translators' formats: definitions
    // raised to what their uses read, uses set to their definition, and
    // conversions before the uses where types or formats disagree.
    CompilerStatus Run();
    CompilerStatus ResolveBlock(IRBlock* block);
    CompilerStatus ResolveDestination(uint32_t d, IRInstruction* instruction);
    CompilerStatus InsertSourceConversion(IRInstruction* producer, uint32_t d, IRInstruction* user,
                                          uint32_t j);
    // The channel group and width a copy of the destination is made in,
    // and whether its register class is unconstrained (below 2).
    bool DescribeDestination(bool* unconstrained, uint8_t* channelGroup, uint8_t* width,
                             IRInstruction* instruction, uint32_t d) const;

    OperandFormatTable tables[kOperandFormatTableCount];

  private:
    void FillTables();
    // Visits the instructions of the graphs holding formatted operands.
    template <typename Visit>
    CompilerStatus VisitFormattedInstructions(Visit visit);
};

// Whether some regular operand of the graph's instructions carries a
// format.
bool GraphHasFormattedOperands(ControlFlowGraph* graph);
bool IsCopyLikeOpcode(uint32_t opcode);

CompilerStatus CreateOperandFormatPass(IRProgram* program, OperandFormatPass** out);
void ReleaseOperandFormatPass(OperandFormatPass** holder);
