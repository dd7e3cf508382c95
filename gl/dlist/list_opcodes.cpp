#include "gl/dlist/list_opcodes.h"

#include <algorithm>
#include <iterator>

namespace {

struct OpcodeRow {
    const char* name;
    bool executed;
};

constexpr OpcodeRow kRows[] = {
#define PELO7_LIST_OPCODE(name, executed) {#name, executed != 0},
#include "gl/dlist/list_opcodes.inc"
#undef PELO7_LIST_OPCODE
};
static_assert(std::size(kRows) == kListCommandCount);

}  // namespace

const char* ListOpcodeName(int opcode) {
    if (opcode < 0 || opcode >= kListCommandCount) return nullptr;
    return kRows[opcode].name;
}

int FindListOpcode(std::string_view name) {
    const OpcodeRow* end = std::end(kRows);
    const OpcodeRow* it = std::lower_bound(
        std::begin(kRows), end, name,
        [](const OpcodeRow& row, std::string_view n) { return std::string_view(row.name) < n; });
    if (it == end || name != it->name) return -1;
    return static_cast<int>(it - kRows);
}

bool ListOpcodeIsExecuted(int opcode) {
    if (opcode >= kListCommandCount) return opcode < kListOpcodeCount;
    return opcode >= 0 && kRows[opcode].executed;
}
