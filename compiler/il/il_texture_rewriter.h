// Re-emits a program's IL into a cloned program, rewriting texture sampling
// along the way. Instructions are assembled from operand setters and appended
// to the new program one at a time.
#pragma once

#include <cstdint>

#include "compiler/il/il_operand_setters.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

class BackEndProgram;

class ILTextureRewriter : public CompilerObject {
  public:
    // Neither program is owned. 4 with *out null when out of memory.
    static CompilerStatus Create(BackEndProgram* newProgram, BackEndProgram* oldProgram,
                                 ILTextureRewriter** out);
    // Drops one reference, deleting at zero, and nulls the holder.
    static void Release(ILTextureRewriter** holder);

    ~ILTextureRewriter() override = default;

    // Builds one instruction from the opcode, the compare kind (low three bits)
    // and the setters, and appends it to the new program; the append's status
    // lands in the status word.
    void EmitSelect(uint32_t opcode, uint32_t compareKind, const ILOperandSetter& destination,
                    const ILOperandSetter& source0, const ILOperandSetter& source1,
                    const ILOperandSetter& source2, const ILOperandSetter& source3);

    uint64_t referenceCount = 0;
    // Bit 0 success, bit 1 unsupported case, bit 2 out of memory.
    CompilerStatus status = 0;
    BackEndProgram* newProgram = nullptr;
    BackEndProgram* oldProgram = nullptr;

  private:
    ILTextureRewriter() = default;
};
