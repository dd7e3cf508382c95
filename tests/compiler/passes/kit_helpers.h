// Small helpers of the pass tests over the IR kit.
#pragma once

#include "tests/support/ir_test_kit.h"

namespace ir_kit {

// Register sources read per lane: no element or value flag.
inline KitInstruction* Plain(KitInstruction* i) {
    for (uint32_t s = 0; s < i->AllSourceCount(); ++s)
        if (!i->Source(s).IsImmediate()) i->Source(s).flags = 0;
    return i;
}

}  // namespace ir_kit
