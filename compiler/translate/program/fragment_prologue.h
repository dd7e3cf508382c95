// Steps of the family-9 fragment prologue: the store of a relatively
// addressed input component and the row-mask set-up, built per half, and the
// position, payload-field and discard-mask set-ups inside the open emission
// context.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"

class FragmentProgramTranslator;
class FragmentProgramTranslator9;
class IRInstructionStream;

// Per half: IR 16 stores input (a, c) of the half at its scratch offset
// ((c + 4a) x halves + h) x registers per component off the payload header.
// With no halves nothing is emitted and the result is 1.
CompilerStatus StoreIndexedInputComponent(FragmentProgramTranslator* t, IRInstructionStream* stream,
                                          uint32_t input, uint32_t component);

// Per half: the row-mask flag compare (IR 25) and the mask set (IR 301);
// with `rowMaskFlag` in client mode 2 the mask is also ANDed with the
// row-mask bit of payload register A. A failed step ends the set-up.
CompilerStatus EmitRowMaskSetup(FragmentProgramTranslator* t, IRInstructionStream* stream,
                                bool rowMaskFlag);

// Family 10 and later: per half only the merge of the row-mask bit, and
// only with `rowMaskFlag` in client mode 2; after family 10 the bit comes
// from the half register (IR 806). A failed step ends the set-up.
CompilerStatus EmitRowMaskMerge(FragmentProgramTranslator* t, IRInstructionStream* stream,
                                bool rowMaskFlag);

// Position input component c of input a, inside the open emission context:
// x and y from the half registers (IR 729 / 730), y flipped against
// element 0 of payload register C when `flipY`, x and y offset by 0.5 when
// `pixelCentre`; z the source depth; w the source w (in client mode 2 its
// reciprocal in the computed-w registers). The context status; a flip of y
// in a layout without payload register C fails and emits nothing.
CompilerStatus SetUpPositionInput(FragmentProgramTranslator9* t, uint32_t input, uint32_t component,
                                  bool flipY, bool pixelCentre);

// The discard mask of each row from its half register, and the per-half
// mask work registers cleared then loaded with the half's channel bits,
// inside the open emission context. The context status.
CompilerStatus EmitDiscardMaskSetup(FragmentProgramTranslator* t);

// Usage 28: the payload field (IR 798 from payload register A and the
// payload header) into component c of input a. Usage 29: the same, then the
// component's 4-bit field of payload register A (element 2 for x, 3 for y)
// converted to float sixteenths. Inside the open emission context; the
// context status.
CompilerStatus SetUpInputUsage28(FragmentProgramTranslator9* t, uint32_t input, uint32_t component);
CompilerStatus SetUpInputUsage29(FragmentProgramTranslator9* t, uint32_t input, uint32_t component);
