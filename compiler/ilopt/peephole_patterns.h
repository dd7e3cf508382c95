// The peephole pass of the IL optimiser and its comparison operations.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"

class BackEndProgram;
class ILInstruction;
class ILInstructionList;

// One forward pass over a unit's list into a fresh list.
CompilerStatus FoldPeepholePatternsInList(ILInstructionList* from, ILInstructionList* to,
                                          BackEndProgram* program, int32_t clientMode);
// left kind right for compare kinds 1-6 (equal and not equal on the bit
// patterns for floats); false for other kinds.
bool CompareFloat32(uint32_t left, uint32_t right, uint32_t kind);
bool CompareSigned32(uint32_t left, uint32_t right, uint32_t kind);
bool CompareUnsigned32(uint32_t left, uint32_t right, uint32_t kind);
// The literals of immediate sources a and b compare true under kind, in the
// data type of the instruction's source 0.
bool CompareImmediateSources(const ILInstruction& in, uint32_t a, uint32_t b, uint32_t kind);
bool SourcesHoldSameValue(const ILInstruction& in, uint32_t a, uint32_t b);
bool IsImmediateConditionTaken(const ILInstruction& in);
// The swizzle that reads each written component from itself, repeating the
// last: false for masks without one.
bool MaskSwizzle(uint32_t mask, uint32_t* swizzle);
