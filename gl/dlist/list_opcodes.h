// The node opcodes of display lists: the recordable GL commands numbered in
// ASCII order of their names, then the special nodes.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int kListCommandCount = 672;
inline constexpr int kBatchDrawOpcode = kListCommandCount;
inline constexpr int kVertexBatchOpcode = kListCommandCount + 1;
inline constexpr int kArraySetOpcode = kListCommandCount + 2;
inline constexpr int kArrayRestoreOpcode = kListCommandCount + 3;
inline constexpr int kDeferredErrorOpcode = kListCommandCount + 4;
inline constexpr int kListOpcodeCount = kListCommandCount + 5;

// The opcode of each recordable command by name: kOp_glAccum = 0 ...
enum ListCommandOpcode : int {
#define PELO7_LIST_OPCODE(name, executed) kOp_##name,
#include "gl/dlist/list_opcodes.inc"
#undef PELO7_LIST_OPCODE
};

// The GL name of a command opcode (0 to kListCommandCount - 1), or null.
const char* ListOpcodeName(int opcode);
// The opcode of a recordable GL command, or -1.
int FindListOpcode(std::string_view name);
// Whether the list executor runs nodes of the opcode (commands and special
// nodes alike).
bool ListOpcodeIsExecuted(int opcode);
