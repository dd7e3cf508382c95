// Builds the continuation placeholder and the guards' predicated
// placeholder of a core family with the native writer (apart from the
// optimiser's headers, which the emitter's do not meet).
#include <cstring>
#include <vector>

#include "compiler/native/arch_register_map.h"
#include "compiler/native/instrumentation_epilogue.h"
#include "compiler/native/native_instruction_writer.h"

namespace {

// The 16 bytes that build writes with a writer and register map of the
// family; none when either cannot be made.
template <typename Build>
std::vector<uint8_t> Encoded(uint32_t family, Build build) {
    PlatformRecord record{};
    record.words[2] = record.words[3] = family;
    NativeInstructionWriter* writer = nullptr;
    ArchRegisterMap* map = nullptr;
    CreateInstructionWriter(&writer, record);
    CreateArchRegisterMap(&map, record);
    std::vector<uint8_t> bytes;
    if (writer != nullptr && map != nullptr) {
        build(writer, map);
        bytes.assign(writer->Bytes(), writer->Bytes() + 16);
    }
    ReleaseInstructionWriterRef(&writer);
    ReleaseArchRegisterMapRef(&map);
    return bytes;
}

}  // namespace

std::vector<uint8_t> Placeholder(uint32_t family, uint32_t destinationClass) {
    return Encoded(
        family, [destinationClass](NativeInstructionWriter* writer, ArchRegisterMap* map) {
            writer->ResetToNop();
            writer->SetOpcode(0x40);
            writer->SetDestinationArchitectureRegister(map->Encode(destinationClass, 0), 0);
            writer->SetSourceArchitectureRegister(0, map->Encode(0xA0, 0), 0);
            writer->SetSourceImmediate(1, uint32_t{0xAABBCCDD}, 0);
        });
}

std::vector<uint8_t> GuardPlaceholder(uint32_t family, uint32_t destinationClass, uint32_t flag) {
    return Encoded(family,
                   [destinationClass, flag](NativeInstructionWriter* writer, ArchRegisterMap* map) {
                       EncodeGuardJump(writer, map, destinationClass, flag);
                   });
}
