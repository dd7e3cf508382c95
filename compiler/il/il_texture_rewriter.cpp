#include "compiler/il/il_texture_rewriter.h"

#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"

CompilerStatus ILTextureRewriter::Create(BackEndProgram* newProgram, BackEndProgram* oldProgram,
                                         ILTextureRewriter** out) {
    *out = nullptr;
    ILTextureRewriter* rewriter = new (std::nothrow) ILTextureRewriter();
    if (rewriter == nullptr) return kStatusOutOfMemory;
    rewriter->referenceCount = 1;
    rewriter->newProgram = newProgram;
    rewriter->oldProgram = oldProgram;
    *out = rewriter;
    return kStatusOk;
}

void ILTextureRewriter::Release(ILTextureRewriter** holder) {
    if (holder == nullptr) return;
    ILTextureRewriter* rewriter = *holder;
    if (rewriter != nullptr && --rewriter->referenceCount == 0) delete rewriter;
    *holder = nullptr;
}

void ILTextureRewriter::EmitSelect(uint32_t opcode, uint32_t compareKind,
                                   const ILOperandSetter& destination,
                                   const ILOperandSetter& source0, const ILOperandSetter& source1,
                                   const ILOperandSetter& source2, const ILOperandSetter& source3) {
    ILInstruction scratch;
    scratch.Init();
    ILToken& token = scratch.MutableToken();
    token = (token & ~0xFFFu) | (opcode & 0x1FFu) | ((compareKind & 0x7u) << 9);
    destination.Apply(scratch, 0);
    source0.Apply(scratch, 0);
    source1.Apply(scratch, 1);
    source2.Apply(scratch, 2);
    source3.Apply(scratch, 3);
    status = newProgram->InsertILInstruction(scratch);
    scratch.Destroy();
}
