#include <cstring>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/passes/interference_graph.h"
#include "compiler/regalloc/allocation_steps.h"
#include "compiler/regalloc/register_node.h"

namespace {

// The alignment a register of a node effectively asks for: 1 even, 2 odd,
// 0 free.
uint32_t EffectiveRegisterAlignment(InterferenceGraph* graph, uint32_t r) {
    RegisterGroup* n = graph->Group(graph->GroupOf(r));
    if (n == nullptr) return 0;
    const uint32_t odd = (r - n->firstRegister) & 1;
    uint32_t p = n->alignmentState;
    if (p == 0) {
        if (n->length % 2 != 0) return 0;
        p = 1;
    }
    if (odd == 0) return p;
    return p == 1 ? 2 : 1;
}

}  // namespace

void MarkDestinationRegisterClasses(IRBlock* block, uint8_t* classTable, uint32_t classTableSize,
                                    RegisterNodeArray* nodes) {
    for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
        IRInstruction* i = n->instruction;
        for (uint32_t d = i->destinationCount; d-- > 0;) {
            const IROperand& o = i->Destination(d);
            for (uint32_t k = o.registerCount; k-- > 0;) {
                const uint32_t c = i->GetDestinationRegisterClass(d, k);
                const uint32_t index = nodes->Value(o.value) + k;
                if (c != 0 && index < classTableSize) classTable[index] = static_cast<uint8_t>(c);
            }
        }
    }
}

void MergeInterferenceNodes(InterferenceGraph* graph, uint32_t node, RegisterNodeArray* nodes,
                            RegisterIndexMap* map) {
    if (graph->unusedWord == -1) {
        graph->unusedWord = static_cast<int32_t>(node);
        return;
    }
    const uint32_t target = static_cast<uint32_t>(graph->unusedWord);
    if (target == node) return;
    RegisterGroup* T = graph->Group(target);
    RegisterGroup* I = graph->Group(node);
    if (T == nullptr || I == nullptr) return;
    const bool targetAbsorbs = T->length >= I->length;
    RegisterGroup* absorbed = targetAbsorbs ? I : T;
    RegisterGroup* absorbing = targetAbsorbs ? T : I;
    const uint32_t absorbedIndex = targetAbsorbs ? node : target;
    const uint32_t absorbingIndex = targetAbsorbs ? target : node;
    const uint32_t count = absorbed->length;
    const uint32_t absorbedFirst = absorbed->firstRegister;
    const uint32_t absorbingFirst = absorbing->firstRegister;
    graph->Merge(absorbedIndex, absorbingIndex, 0);
    graph->unusedWord = static_cast<int32_t>(absorbingIndex);
    for (uint32_t k = 0; k < count; ++k)
        nodes->Union(TranslateIndex(map, absorbedFirst + k),
                     TranslateIndex(map, absorbingFirst + k));
}

uint32_t CheckOperandAlignment(InterferenceGraph* graph, IRInstruction* instruction,
                               RegisterNodeArray* nodes) {
    const uint32_t trailing = instruction->HasTrailingParameterSource() != 0
                                  ? instruction->GetTrailingParameterSourceIndex()
                                  : instruction->sourceCount;
    for (uint32_t s = instruction->sourceCount; s-- > 0;) {
        if (s >= trailing) continue;
        const IROperand& src = instruction->Source(s);
        if (src.registerCount < 2 || src.IsImmediate()) continue;
        const uint32_t a = EffectiveRegisterAlignment(graph, nodes->Value(src.value));
        for (uint32_t d = 0; d < instruction->destinationCount; ++d) {
            const IROperand& dst = instruction->Destination(d);
            if (dst.registerCount < 2) continue;
            const uint32_t b = EffectiveRegisterAlignment(graph, nodes->Value(dst.value));
            if (a != b || (a != 1 && a != 2)) return 1;
        }
    }
    return 0;
}

CompilerStatus BuildInterferenceNodes(IRProgram* program, RegisterNodeArray* nodes,
                                      RegisterIndexMap* map, bool fillClassTable, bool alignment,
                                      uint8_t* classTable, uint32_t classTableSize,
                                      InterferenceGraph* graph) {
    if (fillClassTable && classTable != nullptr) {
        memset(classTable, 0, classTableSize);
        ForEachBlockBackwards(program, [&](IRFunction*, ControlFlowGraph*, IRBlock* b) {
            MarkDestinationRegisterClasses(b, classTable, classTableSize, nodes);
        });
    }
    CompilerStatus status = kStatusOk;
    // An operand reaching past the numbered registers (a read wider than its
    // value's definition) has no registers to take: the allocation fails
    // rather than fold those registers into another node.
    const auto add = [&](uint32_t r, uint32_t c, uint32_t cls) {
        if (!StatusSucceeded(status)) return;
        const uint32_t first = nodes->Value(r);
        if (first >= graph->registerCount || c > graph->registerCount - first) {
            status = kStatusFailed;
            return;
        }
        status = graph->AddRegisterRange(first, c, cls);
    };
    ForEachBlockBackwards(program, [&](IRFunction*, ControlFlowGraph*, IRBlock* block) {
        for (IRPosition n = block->End()->previous; n != block->End() && StatusSucceeded(status);
             n = n->previous) {
            IRInstruction* i = n->instruction;
            for (uint32_t s = i->sourceCount; s-- > 0;) {
                const IROperand& o = i->Source(s);
                if (o.registerCount != 0 && !o.IsImmediate()) add(o.value, o.registerCount, 1);
            }
            for (uint32_t s = i->extraSourceCount; s-- > 0;) {
                const IROperand& o = i->ExtraSource(s);
                if (o.registerCount != 0 && !o.IsImmediate()) add(o.value, o.registerCount, 2);
            }
            const bool gather = i->GetKindAttribute40() != 0;
            for (uint32_t d = i->destinationCount; d-- > 0;) {
                const IROperand& o = i->Destination(d);
                if (o.registerCount == 0) continue;
                add(o.value, o.registerCount, 1);
                if (!StatusSucceeded(status)) return;
                if (!gather || (d == 0 && i->IsKind18Instruction())) continue;
                const uint32_t g = graph->GroupOf(nodes->Value(o.value));
                if (graph->Group(g) != nullptr) MergeInterferenceNodes(graph, g, nodes, map);
            }
            for (uint32_t d = i->extraDestinationCount; d-- > 0;) {
                const IROperand& o = i->ExtraDestination(d);
                if (o.registerCount == 0) continue;
                add(o.value, o.registerCount, 2);
                if (!StatusSucceeded(status)) return;
                if (!alignment || i->kindId == 31) continue;
                const uint32_t r = nodes->Value(o.value);
                RegisterGroup* node = graph->Group(graph->GroupOf(r));
                if (node == nullptr) continue;
                const uint32_t odd = (r - node->firstRegister) & 1;
                if (i->channelGroup <= 1)
                    node->alignmentState = odd == 0 ? 1 : 2;
                else if (i->channelGroup <= 3)
                    node->alignmentState = odd == 0 ? 2 : 1;
            }
        }
    });
    return status;
}

void PinSpillCodeOperands(InterferenceGraph* graph, IRInstruction* i, BitSet* pinned) {
    const auto pinNode = [&](uint32_t r) {
        RegisterGroup* node = graph->Group(graph->GroupOf(r));
        if (node == nullptr) {
            pinned->SetBit(r);
            return;
        }
        for (uint32_t k = 0; k < node->length; ++k) pinned->SetBit(node->firstRegister + k);
    };
    if (i->IsKind7Opcode108To109() || i->GetMarkFlag() != 0) {
        for (uint32_t s = 0; s < i->sourceCount; ++s)
            if (i->Source(s).registerCount != 0 && !i->Source(s).IsImmediate())
                pinNode(i->Source(s).value);
    } else if (i->IsKind7Opcode106To107()) {
        for (uint32_t d = 0; d < i->destinationCount; ++d)
            if (i->Destination(d).registerCount != 0) pinNode(i->Destination(d).value);
    } else if (i->IsKind0Opcode20()) {
        if (i->extraSourceCount != 0) pinNode(i->ExtraSource(0).value);
    } else if (i->IsKind0Opcode22To24()) {
        if (i->extraDestinationCount != 0) pinNode(i->ExtraDestination(0).value);
    }
}

bool FixedDestinationComponentIsPinned(IRInstruction* i, uint32_t d, uint32_t k) {
    const uint32_t x = i->Destination(d).value + k;
    uint32_t src = 0, comp = 0;
    return !(i->ReadsOldDestinationValue() && i->FindNaturallyTiedSource(d, k, &src, &comp) &&
             src < i->AllSourceCount() && !i->Source(src).IsImmediate() &&
             comp < i->Source(src).registerCount && x == i->Source(src).value + comp);
}
