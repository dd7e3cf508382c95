// Builds the continuation placeholder and the guards' predicated
// placeholder of a core family with the native writer (apart from the
// optimiser's headers, which the emitter's do not meet).
#include <cstring>
#include <vector>

#include "compiler/native/arch_register_map.h"
#include "compiler/native/instrumentation_epilogue.h"
#include "compiler/native/native_instruction_writer.h"

std::vector<uint8_t> Placeholder(uint32_t family, uint32_t destinationClass) {
    PlatformRecord record{};
    record.words[2] = record.words[3] = family;
    NativeInstructionWriter* writer = nullptr;
    ArchRegisterMap* map = nullptr;
    CreateInstructionWriter(&writer, record);
    CreateArchRegisterMap(&map, record);
    std::vector<uint8_t> bytes;
    if (writer != nullptr && map != nullptr) {
        writer->ResetToNop();
        writer->SetOpcode(0x40);
        writer->SetDestinationArchitectureRegister(map->Encode(destinationClass, 0), 0);
        writer->SetSourceArchitectureRegister(0, map->Encode(0xA0, 0), 0);
        writer->SetSourceImmediate(1, uint32_t{0xAABBCCDD}, 0);
        bytes.assign(writer->Bytes(), writer->Bytes() + 16);
    }
    ReleaseInstructionWriterRef(&writer);
    ReleaseArchRegisterMapRef(&map);
    return bytes;
}

std::vector<uint8_t> GuardPlaceholder(uint32_t family, uint32_t destinationClass, uint32_t flag) {
    PlatformRecord record{};
    record.words[2] = record.words[3] = family;
    NativeInstructionWriter* writer = nullptr;
    ArchRegisterMap* map = nullptr;
    CreateInstructionWriter(&writer, record);
    CreateArchRegisterMap(&map, record);
    std::vector<uint8_t> bytes;
    if (writer != nullptr && map != nullptr) {
        EncodeGuardJump(writer, map, destinationClass, flag);
        bytes.assign(writer->Bytes(), writer->Bytes() + 16);
    }
    ReleaseInstructionWriterRef(&writer);
    ReleaseArchRegisterMapRef(&map);
    return bytes;
}
