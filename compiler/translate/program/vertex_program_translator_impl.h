// The concrete vertex program translator of core families 9 and 10. It keeps
// the vertex skeleton of its parent (output scan, header, epilogue) and
// replaces the prologue with the attribute conversions and index maps, the
// copy of a register into its staging register and the entry-buffer write
// messages that hand the vertex to the next stage.
#pragma once

#include <cstdint>

#include "compiler/translate/vertex_program_translator.h"

class VertexProgramTranslatorImpl : public VertexProgramTranslator {
  public:
    using VertexProgramTranslator::VertexProgramTranslator;

    // ---- Root operations ----
    uint32_t GetImageKind(uint32_t image) override;
    uint32_t GetTextureReturnType(uint32_t texture) override;
    uint32_t GetImageEntryKind(uint32_t image) override;
    // Labels 0 to 32,766 succeed; the allocation that reaches 32,768 answers
    // 2 (the counter still advances).
    CompilerStatus AllocateLabel(uint32_t* label) override;
    uint32_t GetProgramKind() override { return 1; }

    // ---- Vertex operations ----
    CompilerStatus EmitVertexPrologue(IRInstructionStream* stream, bool main) override;
    // The header field set, then messages of at most 14 data registers
    // after the header register; n is at least 1.
    CompilerStatus EmitVertexOutputWrites(uint32_t n, IRInstructionStream* stream) override;
    // One move of an input (type 2) or output (type 3) register into the
    // staging register of `slot`.
    CompilerStatus LoadRegisterToOutputSlot(IRInstructionStream* stream, uint32_t type,
                                            uint32_t reg, uint32_t slot) override;

    // Per-input conversions of client mode 2 (bit 5 of the format word picks
    // the unpacking form); every input is tried, the first failure returned.
    CompilerStatus EmitAttributeConversions(IRInstructionStream* stream);
    CompilerStatus EmitFixupConversion(IRInstructionStream* stream, uint32_t format, uint32_t reg,
                                       uint32_t mask);
    CompilerStatus EmitUnpackConversion(IRInstructionStream* stream, uint32_t format, uint32_t reg,
                                        uint32_t mask);

    // Texture (5) or image (19) declaration lookup: what 1 gives entry word
    // 1, what 3 the entry kind; 0 for an undeclared register or another
    // table or field.
    uint32_t GetResourceDeclarationWord(uint32_t reg, uint32_t table, uint32_t what);

    uint32_t labelCounter = 0;

  private:
    CompilerStatus EmitRuntimeFormatConversion(IRInstructionStream* stream);
    CompilerStatus EmitInputAdjustment(IRInstructionStream* stream);
    CompilerStatus EmitOutputDefaults(IRInstructionStream* stream, uint32_t packed);
    CompilerStatus EmitInputIndexMap(IRInstructionStream* stream);
    CompilerStatus EmitOutputIndexMap(IRInstructionStream* stream);
    // One packed index-map walk: `declared` and `counted` answer per index;
    // indices of 32 and more are left out (2 when `indexed` needs one).
    template <typename Declared, typename Counted, typename Indexed>
    CompilerStatus EmitIndexMap(IRInstructionStream* stream, uint32_t highest,
                                const uint32_t maps[2], Declared declared, Counted counted,
                                Indexed indexed);
    uint32_t StagingRegister(uint32_t slot) const;
};
