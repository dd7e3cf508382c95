// Copy propagation: the run, the block walk and the SIMD path.
#include "compiler/passes/copy_propagation_pass.h"

#include <cstring>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint8_t kStrictFlag = kOperandImmediate;  // bit 4 of a destination

bool IsRegister(const IROperand& o) {
    return o.registerCount != 0 && !o.IsImmediate();
}
bool HasRegisterFlag(const IROperand& o) {
    return (o.flags & kOperandScalar) != 0;
}

bool IsForwardedMove(uint32_t opcode) {
    return opcode == 300 || opcode == 301 || opcode == 306 || opcode == 577 || opcode == 652;
}
bool IsRetargetedMove(uint32_t opcode) {
    return opcode == 300 || opcode == 301 || opcode == 306 || opcode == 577;
}
bool IsAlwaysNonNegativeMaximum(uint32_t opcode) {
    return opcode == 384 || opcode == 386 || opcode == 388;
}
bool IsMaximum(uint32_t opcode) {
    return IsAlwaysNonNegativeMaximum(opcode) || opcode == 382 || opcode == 383 || opcode == 385 ||
           opcode == 387 || opcode == 585;
}

void SetModifiers(IROperand* o, bool absolute, bool negate) {
    o->flags =
        static_cast<uint8_t>((o->flags & ~(kOperandAbsolute | kOperandNegate)) |
                             (absolute ? kOperandAbsolute : 0) | (negate ? kOperandNegate : 0));
}

// The same value: register, modifiers, register and value flags and
// sub-register.
bool SameValue(const IROperand& a, const IROperand& b) {
    constexpr uint8_t kCompared =
        kOperandScalar | kOperandReplicated | kOperandAbsolute | kOperandNegate;
    return a.value == b.value && (a.flags & kCompared) == (b.flags & kCompared) &&
           a.subRegister == b.subRegister;
}

}  // namespace

void UnpackVectorFloatImmediate(uint32_t word, float* x, float* y, float* z, float* w) {
    float* out[4] = {x, y, z, w};
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t bits = DecodePackedVectorFloat(word, c);
        memcpy(out[c], &bits, sizeof(float));
    }
}

CompilerStatus CopyPropagationPass::Run(bool vec4) {
    CompilerStatus status = kStatusOk;
    for (uint32_t i = FunctionCount(); i-- > 0 && StatusSucceeded(status);) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(i, &graph) || graph == nullptr) continue;
        for (uint32_t j = graph->forwardOrder.size; j-- > 0;) {
            IRBlock* block = graph->FindBlockById(graph->forwardOrder.data[j]);
            if (block == nullptr) continue;
            status = PropagateInBlock(block, vec4);
            if (!StatusSucceeded(status)) return status;
        }
    }
    if (changeCount != 0) return RemoveDeadCode();
    return status;
}

CompilerStatus CopyPropagationPass::PropagateInBlock(IRBlock* block, bool vec4) {
    IRPosition position = block->Begin();
    while (position != block->End()) {
        const CompilerStatus status = vec4 ? PropagateVec4Instruction(block, &position)
                                           : PropagateSimdInstruction(block, position->instruction);
        if (!StatusSucceeded(status)) return status;
        position = IRBlock::EraseMarkedAndAdvance(block, position);
    }
    return kStatusOk;
}

CompilerStatus CopyPropagationPass::PropagateSimdInstruction(IRBlock*, IRInstruction* x) {
    const CompilerStatus status = ForwardSimdSources(x);
    if (!StatusSucceeded(status)) return status;
    return RetargetSimdMove(x);
}

CompilerStatus CopyPropagationPass::ForwardSimdSources(IRInstruction* x) {
    CompilerStatus status = kStatusOk;
    for (uint32_t c = x->sourceCount; c-- > 0 && StatusSucceeded(status);) {
        IROperand& source = x->Source(c);
        if (!IsRegister(source)) continue;
        IRInstruction* m = useDefTable->GetDefiningInstruction(source.value);
        if (m == nullptr || m->HasImplicitDestinationRead() != 0 || m->kindId != 16 ||
            !IsForwardedMove(m->opcode) || m->sourceCount == 0 || m->destinationCount == 0)
            continue;
        const IROperand& moved = m->Source(0);
        const IROperand& mDestination = m->Destination(0);
        if (moved.IsImmediate() || (mDestination.flags & kStrictFlag) != 0) continue;
        const bool notTied = c < x->FirstTiedSource();
        const bool absorb = notTied && x->AllowsImmediateSource() != 0 && x->kindId == 16 &&
                            x->GetSourceDataType(c) == m->GetSourceDataType(0);
        bool nonNegative = false;
        if (moved.IsAbsolute() && !moved.IsNegated()) {
            IRInstruction* p = useDefTable->GetDefiningInstruction(moved.value);
            if (p != nullptr && p->HasImplicitDestinationRead() == 0) {
                if (p->opcode == 363)
                    nonNegative = IsSquareSumChain(p, m);
                else if (IsMaximum(p->opcode))
                    nonNegative = IsNonNegativeMaximum(p);
            }
        }
        const bool modifiersOk = absorb || (nonNegative && !moved.IsNegated()) ||
                                 (!moved.IsAbsolute() && !moved.IsNegated());
        if (!modifiersOk || mDestination.IsSaturated() || HasRegisterFlag(source) ||
            source.registerCount > mDestination.registerCount ||
            mDestination.value != source.value ||
            !(source.registerCount == moved.registerCount || HasRegisterFlag(moved)) ||
            !(x->IsNonCopyInstruction() || !HasRegisterFlag(moved)))
            continue;
        status = x->UnregisterFromUseDefTable(useDefTable);
        if (!StatusSucceeded(status)) return status;
        bool absolute = notTied && source.IsAbsolute();
        bool negate = notTied && source.IsNegated();
        if (absorb && !absolute) {
            absolute = !nonNegative && moved.IsAbsolute();
            negate = source.IsNegated() != moved.IsNegated();
        }
        x->CopySourceFrom(m, 0, c);
        if (nonNegative) SetModifiers(&x->Source(c), false, x->Source(c).IsNegated());
        if (notTied) SetModifiers(&x->Source(c), absolute, negate);
        status = x->RegisterInUseDefTable(useDefTable);
        ++changeCount;
        if (!StatusSucceeded(status) || m->removed != 0) continue;
        uint32_t uses = 0;
        for (uint32_t k = 0; k < mDestination.registerCount; ++k)
            uses += useDefTable->CountUses(mDestination.value + k);
        if (uses == 0) m->removed = 1;
    }
    return status;
}

CompilerStatus CopyPropagationPass::RetargetSimdMove(IRInstruction* x) {
    if (x->removed != 0 || x->HasImplicitDestinationRead() != 0 || x->extraSourceCount != 0 ||
        x->sourceCount != 1 || x->destinationCount != 1 || x->extraDestinationCount != 0 ||
        x->kindId != 16)
        return kStatusOk;
    const IROperand& source = x->Source(0);
    if (!IsRegister(source) || source.IsAbsolute() || source.IsNegated() || HasRegisterFlag(source))
        return kStatusOk;
    const uint32_t e = source.value;
    IRInstruction* p = useDefTable->GetDefiningInstruction(e);
    const uint32_t uses = useDefTable->CountUses(e);
    if (uses > 1) {
        for (uint32_t k = uses; k-- > 0 && p != nullptr;) {
            IRInstruction* u = useDefTable->GetUse(e, k);
            if (u == nullptr || u->kindId != x->kindId || u->opcode != x->opcode ||
                u->sourceCount != x->sourceCount || u->destinationCount != x->destinationCount ||
                u->Source(0).IsNegated() != source.IsNegated() ||
                u->Source(0).IsAbsolute() != source.IsAbsolute() ||
                (u->HasImplicitDestinationRead() != 0) != (x->HasImplicitDestinationRead() != 0) ||
                HasRegisterFlag(u->Source(0)) != HasRegisterFlag(source) ||
                u->Destination(0).IsSaturated() != x->Destination(0).IsSaturated())
                p = nullptr;
        }
    }
    if (p == nullptr) return kStatusOk;
    const bool saturate = x->Destination(0).IsSaturated();
    if (saturate && (p->kindId != 16 || p->opcode == 604 || p->opcode == 705)) return kStatusOk;
    if (p->destinationCount != 1 || p->extraDestinationCount != 0 ||
        p->HasImplicitDestinationRead() != 0)
        return kStatusOk;
    uint32_t xRegisters = 0, pRegisters = 0;
    for (uint32_t d = 0; d < x->AllDestinationCount(); ++d)
        xRegisters += x->Destination(d).registerCount;
    for (uint32_t d = 0; d < p->AllDestinationCount(); ++d)
        pRegisters += p->Destination(d).registerCount;
    if (xRegisters != pRegisters || (p->Destination(0).flags & kStrictFlag) != 0 ||
        !IsRetargetedMove(x->opcode))
        return kStatusOk;
    CompilerStatus status = x->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    x->removed = 1;
    const uint32_t target = x->Destination(0).value;
    for (uint32_t k = useDefTable->CountUses(e); k-- > 0;) {
        IRInstruction* u = useDefTable->GetUse(e, k);
        if (u == nullptr) return kStatusFailed;
        status = u->UnregisterFromUseDefTable(useDefTable);
        if (!StatusSucceeded(status)) return status;
        if (IsRegister(u->Source(0))) u->Source(0).value = target;
        status = u->RegisterInUseDefTable(useDefTable);
        if (!StatusSucceeded(status)) return status;
        u->Destination(0).subRegister &= static_cast<uint8_t>(~kOperandSaturate);
    }
    const bool producerSaturated = p->Destination(0).IsSaturated();
    status = p->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    p->CopyDestinationFrom(x, 0, 0);
    if (saturate || producerSaturated) p->Destination(0).subRegister |= kOperandSaturate;
    status = p->RegisterInUseDefTable(useDefTable);
    ++changeCount;
    return status;
}

bool CopyPropagationPass::IsNonNegativeMaximum(IRInstruction* p) {
    if (IsAlwaysNonNegativeMaximum(p->opcode)) return true;
    for (uint32_t s = 0; s < 2 && s < p->sourceCount; ++s) {
        uint32_t value = 0;
        if (GetSourceConstant(p, s, &value, nullptr) && (value >> 31) == 0) return true;
    }
    return false;
}

bool CopyPropagationPass::IsSquareSumChain(IRInstruction* p, IRInstruction* move) {
    IRInstruction* later = move;
    bool inside = false;
    while (p != nullptr) {
        if ((p->opcode != 342 && p->opcode != 363) || p->sourceCount < 2 ||
            p->Source(0).IsImmediate() || p->Source(1).IsImmediate() ||
            p->HasImplicitDestinationRead() != 0 || !SameValue(p->Source(0), p->Source(1)))
            return false;
        if (!inside) {
            if (p->opcode != 363 || p->Destination(0).value != later->Source(0).value) return false;
        } else {
            const bool linked =
                later->sourceCount > 2 && later->Source(2).value == p->Destination(0).value &&
                later->simdWidth == p->simdWidth && later->channelGroup == p->channelGroup &&
                (later->flags & kVisitedFlag) == (p->flags & kVisitedFlag);
            if (!linked) return false;
            if (p->opcode == 342) return true;
        }
        if (p->sourceCount < 3) return false;
        later = p;
        p = useDefTable->GetDefiningInstruction(p->Source(2).value);
        inside = true;
    }
    return false;
}

CompilerStatus CreateCopyPropagationPass(IRProgram* program, CopyPropagationPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseCopyPropagationPass(CopyPropagationPass** holder) {
    ReleaseBackEndPass(holder);
}
