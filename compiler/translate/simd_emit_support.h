// The emit steps shared by the SIMD helpers: the factory status into the
// context, the modifier byte and channel group, the append.
#pragma once

#include <cstdint>

#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_value.h"

// Takes the factory's status; true when the instruction can be filled. The
// instruction is read through a reference, after the factory stored it.
template <typename T>
inline bool Created(SimdEmitContext* c, CompilerStatus status, T* const& i) {
    c->SetStatus(status);
    if (i == nullptr && c->Ok()) c->Fail();
    return c->Ok() && i != nullptr;
}

// SIMD operands work per channel: every register destination writes all
// of its components and every register source reads them in order.
inline void NormaliseChannelBytes(IRInstruction* i) {
    for (uint32_t d = 0; d < i->AllDestinationCount(); ++d)
        if (i->Destination(d).channel == 0) i->Destination(d).channel = kFullWriteMask;
    for (uint32_t s = 0; s < i->AllSourceCount(); ++s)
        if (i->Source(s).registerCount != 0 && !i->Source(s).IsImmediate() &&
            i->Source(s).channel == 0)
            i->Source(s).channel = kIdentitySwizzle;
}

// Extra source n = the operand's register of the context's current component
// (its plane prepared first); an operand without a value leaves it alone.
inline void SetExtraSourceCurrent(IRInstruction* i, uint32_t n, const SimdOperand& o) {
    if (n < i->extraSourceCount) i->SetExtraSourceFromILOperand(n, o);
}

// Extra destination n = the operand's register of the context's current
// component, prepared for writing; a constant is placed in registers first.
inline void SetExtraDestinationCurrent(IRInstruction* i, uint32_t n, SimdOperand& o) {
    if (n < i->extraDestinationCount && o.HasValue()) i->SetExtraDestinationFromILOperand(n, o);
}

// Modifier byte (when given), channel group, append.
inline void Finish(SimdEmitContext* c, IRInstruction* i, const uint8_t* modifier,
                   bool stampGroup = true) {
    NormaliseChannelBytes(i);
    if (modifier != nullptr) i->flags = *modifier;
    if (stampGroup) i->channelGroup = c->GetChannelGroup();
    if (!StatusSucceeded(c->stream->Append(i))) c->Fail();
}

// The operand tests and the source filling of the message helpers.
namespace simd_message {

// A value in registers (not a constant, not waiting for registers).
inline bool InRegisters(const SimdOperand* o) {
    return o != nullptr && o->HasValue() && !o->IsConstant() && !o->NeedsMaterialize();
}

inline bool Immediate(const SimdOperand* o) {
    return o != nullptr && o->IsImmediate();
}

inline bool OneComponent(const SimdOperand* o) {
    return o->value == nullptr || o->value->GetComponentCount() == 1;
}

inline void MaterializeImmediate(SimdInstructionTranslator* t, SimdOperand* o) {
    if (o != nullptr && o->value != nullptr && o->IsConstant() && o->NeedsMaterialize())
        MaterializeIfUnassigned(t, o);
}

// Fills the next source position of a message.
struct SourceFill {
    IRInstruction* i;
    uint32_t next = 0;
    void Component(const SimdOperand& o, uint32_t component) {
        if (next < i->sourceCount) i->SetSourceFromILImmediate(next, o, false, component);
        ++next;
    }
    void Current(const SimdOperand& o) {
        if (next < i->sourceCount) i->SetSourceFromILImmediate(next, o, true, 0);
        ++next;
    }
};

}  // namespace simd_message
