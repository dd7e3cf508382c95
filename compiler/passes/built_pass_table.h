// The pass table with the passes of this library in place of the
// pipeline's stand-ins: each entry creates its pass, runs it with the
// pipeline's arguments, hands back its result counts and releases it. The
// entries of passes not built yet stay the recording stand-ins. A compile
// driver installs it by pointing its IR program's `passes` at it.
#pragma once

#include "compiler/backend/pass_table.h"

const BackEndPassTable& BuiltPassTable();
