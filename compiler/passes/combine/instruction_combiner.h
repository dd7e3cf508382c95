// Instruction combining: a peephole rewriter that hands every instruction
// to one rule family by kind and opcode. Rules rewrite in place, insert
// before the instruction, or hand back a replacement (with up to two extra
// instructions to insert before it) that takes the instruction's node.
#pragma once

#include <cstdint>
#include <set>

#include "compiler/backend/ir_block.h"
#include "compiler/passes/back_end_pass.h"
#include "compiler/passes/combine/transposed_matrix_products.h"

// The rules of the dispatcher, in rule-table order.
enum CombineRule : uint32_t {
    kRuleNone,
    kRuleForwardElementMove,
    kRuleCombineBranchConditionWithCompare,
    kRuleMergeComplementaryPartialWrites,
    kRuleFuseVectorPowerFromExpLog,
    kRuleFoldVectorReciprocalOfRoot,
    kRuleFoldVectorMinMaxOfMinMax,
    kRuleFoldVectorMultiplyOfQuotient,
    kRuleFoldVectorQuotientOfProduct,
    kRuleFuseVectorLinearInterpolation,
    kRuleFoldVectorShiftPairToMask,
    kRuleFoldDotProductConstants,
    kRuleFuseVectorMultiplyAddInPlace,
    kRuleFuseVectorMultiplyAddInPlace216,
    kRuleCombineReplicatedCompareChain,
    kRuleReassociateChains,
    kRuleGatherElementOperations,
    kRuleFusePowerFromExpLog,
    kRuleFoldReciprocalOfRoot,
    kRuleCombineSelectWithCompare,
    kRuleFoldMinMaxOfMinMax,
    kRuleFoldShiftOfInsertToMask,
    kRuleFoldMultiplyOfQuotient,
    kRuleFoldSelectOfEqualOperands,
    kRuleFoldQuotientOfProduct,
    kRuleFuseLinearInterpolation,
    kRuleFoldShiftPairToMask,
    kRuleFoldShiftAndMaskToExtract,
    kRuleNarrowWideAddition,
    kRuleFoldBitfieldPair,
    kRuleFuseMultiplyAddInPlace,
    kRuleFuseMultiplyAddInPlace579,
    kRuleCombineCompare,
    kRuleFoldMessageIntoStore,
    kRuleForwardRecombinedValue,
};

// What the dispatcher's rows test beside kind and opcode.
struct CombineConditions {
    bool late = false;
    bool fuseInPlace = false;
    bool smallProgram = false;
    bool unflagged = true;
    bool implicitRead = false;
    bool powerFusionDisabled = false;  // capability byte 28, bit 0x20
    uint32_t productFamily = 0;        // first word of the platform record
    uint8_t kind3ModeByte = 0;
};

// The rule of the first matching row for an instruction, leaving out the
// rows whose walk goes on (partial-write merging, reassociation, element
// gathering), which the dispatcher tries before.
CombineRule SelectCombineRule(uint8_t kind, uint32_t opcode, const CombineConditions& c);

class InstructionCombiner : public BackEndPass {
  public:
    struct Slots {
        IRBlock* block = nullptr;
        IRPosition position = nullptr;
        IRInstruction* instruction = nullptr;
        IRInstruction* replacement = nullptr;
        IRInstruction* extra1 = nullptr;
        IRInstruction* extra2 = nullptr;
        IRInstruction* positionInstruction = nullptr;
        uint8_t handled = 0;
    };
    struct Arguments {
        bool fuseInPlace = false;
        bool mergePartialWrites = false;
        bool gatherElements = false;
        bool smallProgram = false;
        bool late = false;
    };

    InstructionCombiner(IRProgram* program, uint32_t mode) : BackEndPass(program), mode(mode) {}

    CompilerStatus Run(bool fuseInPlace, bool mergePartialWrites, bool gatherElements,
                       bool smallProgram, bool late);
    CompilerStatus CombineBlock(IRBlock* block, const Arguments& arguments);
    void MarkProtectedProducers(uint32_t r);
    // Runs one rule of the table on the slots; rules of families not built
    // yet leave the instruction as it is.
    CompilerStatus ApplyRule(CombineRule rule, Slots* slots);

    // The transposed matrix-product rewrite of one block (early run, large
    // vertex blocks of a four-component program).
    CompilerStatus RewriteTransposedMatrixProducts(IRBlock* block);
    // Recognises (apply clear) a channel transpose of window 11 (three
    // sources into four outputs) or 13 (four into three) at *position and
    // moves *position past it; apply erases a recognised group's moves.
    CompilerStatus MatchChannelTranspose(IRBlock* block, IRPosition* position,
                                         ChannelTransposeGroup* group, bool apply, bool* found,
                                         uint32_t length, uint32_t window);
    CompilerStatus MatchMatrixVectorProducts(IRBlock* block, IRPosition* position,
                                             MatrixProductGroup* group, bool apply, bool* found);
    // Inserts the dot products before the product group's first
    // instruction; results[i] receives the register of row i.
    CompilerStatus EmitMatrixVectorProducts(IRBlock* block, const MatrixProductGroup& products,
                                            ChannelTransposeGroup* const matched[4],
                                            uint32_t results[3]);

    // Rule families.
    CompilerStatus MergeComplementaryPartialWrites(Slots* s);
    CompilerStatus FoldDotProductConstants(Slots* s);
    CompilerStatus FuseDotProductAdd(Slots* s);
    CompilerStatus GatherElementOperations(Slots* s);
    CompilerStatus ReassociateChains(Slots* s);
    CompilerStatus FuseMultiplyAddInPlace(Slots* s);
    CompilerStatus FuseMultiplyAddInPlace579(Slots* s);
    CompilerStatus FuseVectorMultiplyAddInPlace(Slots* s);
    CompilerStatus FuseVectorMultiplyAddInPlace216(Slots* s);
    CompilerStatus FuseLinearInterpolation(Slots* s);
    CompilerStatus FuseVectorLinearInterpolation(Slots* s);
    CompilerStatus FoldShiftPairToMask(Slots* s);
    CompilerStatus FoldVectorShiftPairToMask(Slots* s);
    CompilerStatus FoldShiftAndMaskToExtract(Slots* s);
    CompilerStatus FoldMinMaxOfMinMax(Slots* s);
    CompilerStatus FoldVectorMinMaxOfMinMax(Slots* s);
    CompilerStatus FoldClampToSaturatingMove(Slots* s);
    CompilerStatus FoldBitfieldPair(Slots* s);
    CompilerStatus FoldShiftOfInsertToMask(Slots* s);
    CompilerStatus FoldSelectOfEqualOperands(Slots* s);
    CompilerStatus FoldMessageIntoStore(Slots* s);
    CompilerStatus FusePowerFromExpLog(Slots* s);
    CompilerStatus FuseVectorPowerFromExpLog(Slots* s);
    CompilerStatus FoldReciprocalOfRoot(Slots* s);
    CompilerStatus FoldVectorReciprocalOfRoot(Slots* s);
    CompilerStatus FoldMultiplyOfQuotient(Slots* s);
    CompilerStatus FoldVectorMultiplyOfQuotient(Slots* s);
    CompilerStatus FoldQuotientOfProduct(Slots* s);
    CompilerStatus FoldVectorQuotientOfProduct(Slots* s);
    CompilerStatus ForwardElementMove(Slots* s);
    CompilerStatus ForwardRecombinedValue(Slots* s);
    // A wide addition whose split's second part nobody reads becomes a
    // 32-bit add of the operands' first parts in place of the split.
    CompilerStatus NarrowWideAddition(Slots* s);
    // A compare of a sum with a constant compares the sum's other operand
    // with the difference.
    CompilerStatus CombineCompare(Slots* s);
    // A sum compared with zero becomes a compare of its operands.
    CompilerStatus CombineSumWithZero(Slots* s);
    // A compare of a condition's 0/~0 value hands its flag readers to the
    // compare that decides it.
    CompilerStatus CombineCompareOfCondition(Slots* s);
    CompilerStatus CombineSelectWithCompare(Slots* s);
    CompilerStatus FoldSelectOfAbsolute(Slots* s, IRInstruction* compare, bool* done);
    CompilerStatus FoldSelectOfInterpolationEnd(Slots* s, IRInstruction* compare, bool* done);
    CompilerStatus CombineBranchConditionWithCompare(Slots* s);
    CompilerStatus CombineReplicatedCompareChain(Slots* s);
    // The readers of i's flag register read f instead (inverted when asked).
    CompilerStatus RetargetPredicateUses(IRInstruction* i, bool invert, uint32_t f);
    // Copies the wide addition's modifiers, flags and extra sources into
    // the narrow add; false when the inputs do not qualify.
    bool FillNarrowedAddition(IRInstruction* wide, IRInstruction* second, IRInstruction* narrow);

    // Equal known constants of a normal float class in every written
    // channel (four-component sources) or in the one value (SIMD sources).
    bool SourcesHoldEqualNormalConstant(IRInstruction* x, uint32_t i, IRInstruction* y, uint32_t j);
    bool ScalarSourcesHoldEqualNormalConstant(IRInstruction* x, uint32_t i, IRInstruction* y,
                                              uint32_t j);
    bool ReadOnlyBy(const IROperand& operand, const IRInstruction* reader);

    uint32_t mode;
    std::set<IRInstruction*> gathered;
    uint32_t revisitCounter = 0;

  private:
    CombineConditions ConditionsFor(IRInstruction* i, const Arguments& a) const;
    uint32_t ClientMode() const;
};

// Selects `own` read through the composed selects of a move chain: channel
// c of the write mask takes own's select at the position composed names.
inline uint8_t ComposeSelects(uint8_t own, uint8_t composed, uint8_t writeMask) {
    uint8_t result = own;
    for (uint32_t c = 0; c < 4; ++c) {
        if (((writeMask >> c) & 1) == 0) continue;
        const uint32_t chosen = (own >> (2 * ((composed >> (2 * c)) & 3))) & 3;
        result = static_cast<uint8_t>((result & ~(3u << (2 * c))) | (chosen << (2 * c)));
    }
    return result;
}

// Makes n a one-source copy of p's source s writing i's destination d, with
// the given negate and, in vector mode, selects composed over i's write mask
// and i's tied sources carried over.
void FillFromSourceOperand(IRInstruction* i, IRInstruction* p, uint32_t d, uint32_t s, bool negate,
                           const uint8_t* selects, IRInstruction* n);

// Float maximum and minimum of two patterns by float class: denormals
// count as zero, -0.0 is below +0.0, a NaN loses to any other operand.
uint32_t FloatMaximumByClass(uint32_t a, uint32_t b);
uint32_t FloatMinimumByClass(uint32_t a, uint32_t b);
// The minimum or maximum of the opcode (kind 8 187-192, kind 16 382-395)
// on two constants; 0 for any other opcode.
uint32_t FoldScalarMinMax(uint32_t opcode, uint32_t a, uint32_t b);
// Whether outer(inner(x, b), a) clamps x to the full range of its type.
bool MatchClampPair(uint32_t outer, uint32_t inner, uint32_t a, uint32_t b);
bool MatchVectorClampPair(uint32_t outer, uint32_t inner, uint32_t a, uint32_t b);

CompilerStatus CreateInstructionCombiner(IRProgram* program, uint32_t mode,
                                         InstructionCombiner** out);
void ReleaseInstructionCombiner(InstructionCombiner** holder);
