// The compile entries and handlers of the commands whose client data a list
// copies in a layout of its own: evaluator maps, texture priorities and the
// pointer forms of glRect.
#pragma once

#include <cstddef>

#include "gl/dlist/display_list_entries.h"

struct ClientDataCommand {
    int opcode;
    ListEntry save;
    ListEntry compileExec;
    ListNodeHandler run;
};

const ClientDataCommand* ClientDataCommands(size_t* count);

// The number of values per control point of an evaluator target, 0 for a
// value that names none.
int EvaluatorComponents(unsigned target);
