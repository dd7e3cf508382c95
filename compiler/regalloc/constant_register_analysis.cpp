#include "compiler/regalloc/constant_register_analysis.h"

#include <new>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_instruction.h"

CompilerStatus ConstantRegisterAnalysis::Init(uint32_t n) {
    try {
        states.assign(n, kUnseen);
        definitions.reserve(53);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

bool IsSameDefinition(const IRInstruction* recorded, const IRInstruction* other) {
    for (uint32_t s = 0; s < recorded->sourceCount; ++s) {
        if (s >= other->sourceCount) return false;
        if (recorded->Source(s).value != other->Source(s).value) return false;
    }
    return true;
}

IRInstruction* ConstantRegisterAnalysis::FindDefinition(uint32_t r) const {
    const auto it = definitions.find(r);
    return it == definitions.end() ? nullptr : it->second;
}

void ConstantRegisterAnalysis::MakeVarying(uint32_t r, bool* changed) {
    states[r] = kVarying;
    if (definitions.erase(r) != 0) *changed = true;
}

CompilerStatus ConstantRegisterAnalysis::AnalyseBlock(IRBlock* block, bool* changed) {
    try {
        for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
            IRInstruction* i = n->instruction;
            if (i->IsImmediateLoad()) {
                for (uint32_t d = 0; d < i->AllDestinationCount(); ++d) {
                    const IROperand& o = i->Destination(d);
                    if (o.registerCount == 0 || o.value >= states.size()) continue;
                    const uint32_t r = o.value;
                    if (states[r] == kUnseen) {
                        states[r] = kConstant;
                        definitions[r] = i;
                    } else if (states[r] == kConstant && !IsSameDefinition(FindDefinition(r), i)) {
                        MakeVarying(r, changed);
                    }
                }
            } else if (i->opcode == kIROpcodeMove || i->opcode == kIROpcodeMoveAlt) {
                for (uint32_t d = 0; d < i->AllDestinationCount(); ++d) {
                    const IROperand& o = i->Destination(d);
                    if (o.registerCount == 0 || o.value >= states.size()) continue;
                    const uint32_t r = o.value;
                    const bool hasSource = d < i->AllSourceCount();
                    const uint32_t s = hasSource ? i->Source(d).value : 0;
                    const uint8_t e = hasSource && !i->Source(d).IsImmediate() ? State(s) : kVarying;
                    IRInstruction* sourceDefinition = e == kConstant ? FindDefinition(s) : nullptr;
                    if (e == kConstant) {
                        if (sourceDefinition == nullptr || states[r] == kVarying) continue;
                        if (states[r] == kUnseen) {
                            states[r] = kConstant;
                            definitions[r] = sourceDefinition;
                        } else if (!IsSameDefinition(FindDefinition(r), sourceDefinition)) {
                            MakeVarying(r, changed);
                        }
                    } else if (states[r] == kConstant) {
                        MakeVarying(r, changed);
                    } else {
                        states[r] = kVarying;
                    }
                }
            } else {
                for (uint32_t d = 0; d < i->AllDestinationCount(); ++d) {
                    const IROperand& o = i->Destination(d);
                    if (o.registerCount == 0 || o.value >= states.size()) continue;
                    MakeVarying(o.value, changed);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

CompilerStatus ConstantRegisterAnalysis::Run() {
    for (uint32_t f = program->FunctionCount(); f-- > 0;) {
        IRFunction* function = program->Function(f);
        if (function == nullptr || function->graph == nullptr) continue;
        ControlFlowGraph* g = function->graph;
        // Each pass only ever moves states towards varying, so this ends.
        for (bool changed = true; changed;) {
            changed = false;
            for (uint32_t b = g->BlockCount(); b-- > 0;) {
                const CompilerStatus status = AnalyseBlock(g->Block(b), &changed);
                if (!StatusSucceeded(status)) return status;
            }
        }
    }
    return kStatusOk;
}

CompilerStatus CreateConstantRegisterAnalysis(IRProgram* program, BackEndProgram* backEndProgram,
                                              uint32_t n, ConstantRegisterAnalysis** out) {
    ConstantRegisterAnalysis* a = new (std::nothrow) ConstantRegisterAnalysis(program, backEndProgram);
    *out = a;
    if (a == nullptr) return kStatusOutOfMemory;
    a->referenceCount = 1;
    const CompilerStatus status = a->Init(n);
    if (!StatusSucceeded(status)) ReleaseConstantRegisterAnalysis(out);
    return status;
}

void ReleaseConstantRegisterAnalysis(ConstantRegisterAnalysis** holder) {
    ConstantRegisterAnalysis* a = *holder;
    *holder = nullptr;
    if (a != nullptr && --a->referenceCount == 0) delete a;
}
