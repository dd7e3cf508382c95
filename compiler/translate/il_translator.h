// Root class of the IL-to-IR translators: what the IR program and the pass
// pipeline ask of the translator that produces a compile's IR. The root
// answers every question with the value of a translator that has nothing to
// report; the program-type translators replace the answers.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

struct BackendContext;
class ILCodeUnit;
class IRInstruction;
class IRInstructionStream;
class IRBlock;
class IRUseDefTable;
class RegisterLayout;
struct IRInstructionListNode;

class ILTranslator : public CompilerObject {
  public:
    explicit ILTranslator(BackendContext* context = nullptr, uint32_t dispatchWidth = 8)
        : backendContext(context), dispatchWidth(dispatchWidth) {}

    // Translates one IL code unit into the stream.
    virtual CompilerStatus TranslateProgram(ILCodeUnit* unit, IRInstructionStream* stream);
    // The translation of a function without a code unit; only the vertex
    // translator has work there.
    virtual CompilerStatus EmitVertexEndInstruction(IRInstructionStream*) { return kStatusOk; }
    // Called first when the IR program is set up.
    virtual void HookGeometryA() {}
    // The end label handed to the block builder; none in the root.
    virtual uint32_t GetGeometryValue() { return UINT32_MAX; }
    virtual BackendContext* GetBackendContext() { return backendContext; }
    // 4, 8 or 16.
    virtual uint32_t GetDispatchWidth() { return dispatchWidth; }
    // True for the translators of the 4-component (vertex-like) family.
    virtual bool IsVec4Program(uint8_t /*chainFusion*/, uint8_t /*payloadCheck*/,
                               uint8_t /*regionAnalysis*/) {
        return false;
    }
    virtual bool HasKillInstruction(uint32_t /*tier*/, uint8_t /*flags*/, uint32_t /*zero*/,
                                    const void* /*limits*/, uint32_t /*budget*/) {
        return false;
    }
    // Nonzero turns the shader-input packing pass off.
    virtual uint32_t QueryHook84(uint8_t /*loopOptimization*/, uint8_t* /*retryBytes*/) {
        return 0;
    }
    // Lowering of kind-42 instructions: opcode 819, opcode 820, and the rest
    // of the group. The position stands on the instruction to lower; a hook
    // may move it and insert or remove instructions, and sets *changed when
    // it changed the block structure. The root lowers nothing (2).
    virtual CompilerStatus LowerInstructionA(IRInstructionListNode** /*position*/,
                                             RegisterLayout* /*layout*/, IRBlock* /*block*/,
                                             uint8_t* /*changed*/) {
        return kStatusFailed;
    }
    virtual CompilerStatus LowerInstructionB(IRInstructionListNode** /*position*/,
                                             RegisterLayout* /*layout*/, IRBlock* /*block*/,
                                             uint8_t* /*changed*/) {
        return kStatusFailed;
    }
    virtual CompilerStatus LowerInstructionC(IRInstructionListNode** /*position*/,
                                             IRUseDefTable* /*table*/, RegisterLayout* /*layout*/,
                                             IRBlock* /*block*/, uint8_t* /*changed*/) {
        return kStatusFailed;
    }

    // The scratch messages of spill code, built and placed through the
    // block (pelo7_compiler_translate_scratch): a write of registerCount
    // registers from storedRegister to the slot, inserted before position,
    // and a read of the slot into destination, inserted before position.
    CompilerStatus EmitSendOpcode108(uint8_t flags, uint8_t quarter, uint8_t executionSize,
                                     IRInstructionListNode* position, IRBlock* block,
                                     uint32_t storedRegister, uint32_t registerCount,
                                     uint32_t elementType, uint32_t slot, RegisterLayout* layout);
    CompilerStatus EmitSendOpcode106(uint8_t flags, uint8_t quarter, uint8_t executionSize,
                                     IRInstructionListNode* position, IRBlock* block,
                                     uint32_t slot, uint32_t registerCount, uint32_t elementType,
                                     uint8_t option51, uint32_t destination, bool blockMarkClear,
                                     RegisterLayout* layout);

    BackendContext* backendContext;
    uint32_t dispatchWidth;
};
