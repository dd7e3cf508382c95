// The node opcodes of display lists: the recordable GL commands numbered in
// ASCII order of their names, then the special nodes.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int kListCommandCount = 634;
inline constexpr int kBatchDrawOpcode = 634;
inline constexpr int kVertexBatchOpcode = 635;
inline constexpr int kArraySetOpcode = 636;
inline constexpr int kArrayRestoreOpcode = 637;
inline constexpr int kDeferredErrorOpcode = 638;
inline constexpr int kListOpcodeCount = 639;

// The opcode of each recordable command by name: kOp_glAccum = 0 ...
enum ListCommandOpcode : int {
#define PELO7_LIST_OPCODE(name, executed) kOp_##name,
#include "gl/dlist/list_opcodes.inc"
#undef PELO7_LIST_OPCODE
};

// The GL name of a command opcode (0 to 633), or null.
const char* ListOpcodeName(int opcode);
// The opcode of a recordable GL command, or -1.
int FindListOpcode(std::string_view name);
// Whether the list executor runs nodes of the opcode (commands and special
// nodes alike).
bool ListOpcodeIsExecuted(int opcode);
