// What the program-type translator tests share: emptying a stream and its
// golden dump split into lines.
#pragma once

#include <string>
#include <vector>

#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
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
