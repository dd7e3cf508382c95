// Small helpers of the pass tests over the IR kit.
#pragma once

#include <utility>
#include <vector>

#include "compiler/ir/ir_kind0.h"
#include "tests/support/ir_test_kit.h"

namespace ir_kit {

// The instructions of a block of one kind and opcode, in list order.
inline std::vector<IRInstruction*> InstructionsOf(IRBlock* b, uint32_t kind, uint32_t opcode) {
    std::vector<IRInstruction*> found;
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next)
        if (p->instruction->kindId == kind && p->instruction->opcode == opcode)
            found.push_back(p->instruction);
    return found;
}

// An opcode-4 load of one component of a surface at the address register
// plus an immediate offset.
inline Kind0Instruction* OffsetLoad(Kit& kit, IRBlock* b, uint32_t destination, uint32_t address,
                                    uint32_t offset, uint32_t component, uint32_t surface = 3) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind0InstructionWithParam(&kit.program->arena, 4, 8, 1, 0, 0, 0, &i,
                                              kit.platform),
              kStatusOk);
    auto* load = static_cast<Kind0Instruction*>(i);
    load->SetWordA(surface);
    load->SetWordB(component);
    load->Destination(0).value = destination;
    load->Source(0).value = address;
    Kit::SetSource(load, 1, Imm{offset});
    kit.Append(b, load);
    return load;
}

// Register sources read per lane: no element or value flag.
inline KitInstruction* Plain(KitInstruction* i) {
    for (uint32_t s = 0; s < i->AllSourceCount(); ++s)
        if (!i->Source(s).IsImmediate()) i->Source(s).flags = 0;
    return i;
}

// A four-component operation: destination register and write mask,
// register sources read per channel through their selects, and an
// optional tied source supplying the channels given.
inline KitInstruction* Vector(Kit& kit, IRBlock* b, uint32_t opcode, uint32_t d, uint8_t mask,
                              std::vector<std::pair<uint32_t, uint8_t>> sources, uint32_t tied = 0,
                              uint8_t tiedChannels = 0, const Imm* immediate = nullptr) {
    const uint8_t count = static_cast<uint8_t>(sources.size() + (tied != 0 ? 1 : 0));
    KitInstruction* i = kit.Make(8, opcode, 1, count);
    i->Destination(0).value = d;
    i->Destination(0).channel = mask;
    for (uint32_t s = 0; s < sources.size(); ++s) {
        Kit::SetSource(i, s, Reg{sources[s].first});
        i->Source(s).flags = 0;
        i->Source(s).channel = sources[s].second;
    }
    if (tied != 0) {
        i->tiedSourceCount = 1;
        IROperand& t = i->Source(count - 1);
        t.value = tied;
        t.registerCount = 1;
        t.flags = 0;
        t.channel = tiedChannels;
    }
    if (immediate != nullptr) Kit::SetSource(i, 0, *immediate);
    kit.Append(b, i);
    return i;
}

// A store of every channel of r (opcode `store`, no destination).
inline KitInstruction* VectorStore(Kit& kit, IRBlock* b, uint32_t store, uint32_t r) {
    KitInstruction* i = kit.Make(8, store, 0, 1);
    Kit::SetSource(i, 0, Reg{r});
    i->Source(0).flags = 0;
    kit.Append(b, i);
    return i;
}

}  // namespace ir_kit
