// The expansion of compacted instructions, through the native layer's own
// compaction tables for the interpreter's family.
#include "compiler/native/instruction_compactor.h"
#include "os/platform_types.h"
#include "sim/eu/eu_interpreter.h"

void ExpandCompactedInstructions(int32_t coreFamily, EuInterpreter* eu) {
    // The expander keeps the family alone, which a thread's set-up stores
    // without an allocation; the record is made at each expansion, which
    // runs once per instruction of a kernel decoded.
    eu->SetExpander([coreFamily](const uint8_t* compacted, uint8_t* full) {
        PlatformRecord platform{};
        platform.words[0] = 13;
        platform.words[2] = platform.words[3] = static_cast<uint32_t>(coreFamily);
        ExpandCompactedInstruction(compacted, full, platform);
        return true;
    });
}
