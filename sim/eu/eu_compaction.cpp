// The expansion of compacted instructions, through the native layer's own
// compaction tables for the interpreter's family.
#include "compiler/native/instruction_compactor.h"
#include "os/platform_types.h"
#include "sim/eu/eu_interpreter.h"

void ExpandCompactedInstructions(int32_t coreFamily, EuInterpreter* eu) {
    PlatformRecord platform{};
    platform.words[0] = 13;
    platform.words[2] = platform.words[3] = static_cast<uint32_t>(coreFamily);
    eu->SetExpander([platform](const uint8_t* compacted, uint8_t* full) {
        ExpandCompactedInstruction(compacted, full, platform);
        return true;
    });
}
