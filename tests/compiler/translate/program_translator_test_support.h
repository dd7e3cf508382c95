// What the program-type translator tests share: emptying a stream, its
// golden dump split into lines, and the layout of the Vec4 program types.
#pragma once

#include <string>
#include <vector>

#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/return_buffer_instruction.h"
#include "tests/support/ir_dump.h"

inline void ClearStream(IRInstructionStream& stream) {
    while (stream.Count() != 0) {
        IRInstruction* i = stream.Unlink(stream.Begin());
        ReleaseInstructionReference(&i);
    }
}

inline std::vector<std::string> DumpLines(IRInstructionStream& stream) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : DumpIRList(stream)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

// The layout registers the Vec4 program-type tests share: IL inputs from 10,
// outputs from 50 and staging slots from 100 (34 each), the write header 1,
// the vertex header 2, the position slot 3, the clip-distance registers 4
// and 5, the index maps 142-145 and the indirect base 149.
struct Vec4ProgramLayout {
    Vec4ProgramLayout() : layout(1, 0, 0, 0, 0), stream(&arena) {
        arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
        layout.fixedRegisterCount = 250;
        TranslatorRegisterNames& n = layout.names;
        for (uint32_t r = 0; r < 34; ++r) {
            inputs[r] = 10 + r;
            outputs[r] = 50 + r;
            n.outputSlots[r] = 100 + r;
        }
        n.ilInputRegisters = inputs;
        n.ilInputCount = 34;
        n.ilOutputRegisters = outputs;
        n.ilOutputCount = 34;
        n.outputSlotCount = 34;
        n.headerRegister = 1;
        n.vertexHeaderRegisters[0] = 2;
        n.vertexHeaderRegisters[1] = 3;
        n.clipDistanceRegisters[0] = 4;
        n.clipDistanceRegisters[1] = 5;
        n.inputIndexMapRegisters[0] = 142;
        n.inputIndexMapRegisters[1] = 143;
        n.outputIndexMapRegisters[0] = 144;
        n.outputIndexMapRegisters[1] = 145;
        n.vec4.indirectBase = 149;
    }
    ~Vec4ProgramLayout() { ClearStream(stream); }

    std::vector<std::string> Lines() { return DumpLines(stream); }
    // The entry-buffer messages of one opcode in the stream, in order.
    std::vector<Kind13Instruction*> Messages(uint32_t opcode) {
        std::vector<Kind13Instruction*> messages;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->opcode == opcode)
                messages.push_back(static_cast<Kind13Instruction*>(n->instruction));
        return messages;
    }
    std::vector<Kind13Instruction*> Writes() { return Messages(kIROpcodeEntryWrite); }

    IRArena arena;
    RegisterLayout layout;
    IRInstructionStream stream;
    uint32_t inputs[34];
    uint32_t outputs[34];
};

// A program translator whose n-th copy into a staging register (counting
// from 0) answers running out of memory; the copies before it succeed.
template <typename Translator>
class FailingStagingCopy : public Translator {
  public:
    using Translator::Translator;
    CompilerStatus CopyRegisterToStaging(IRInstructionStream* stream, uint32_t type, uint32_t reg,
                                         uint32_t staging) override {
        if (calls++ == failAt) return kStatusOutOfMemory;
        return Translator::CopyRegisterToStaging(stream, type, reg, staging);
    }
    uint32_t calls = 0;
    uint32_t failAt = ~0u;
};
