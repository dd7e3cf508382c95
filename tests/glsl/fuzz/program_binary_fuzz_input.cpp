#include "tests/glsl/fuzz/program_binary_fuzz_input.h"

#include <cstring>
#include <vector>

#include "OpenGL/source/core/glsl/program/program_binary.h"

int32_t RunProgramBinaryFuzzInput(const uint8_t* data, size_t size,
                                  void (*parsed)(const ProgramBinaryImage&)) {
    std::vector<uint8_t> bytes(data, data + size);
    ProgramBinaryTarget target;
    target.buildStamp = ProgramBinaryBuildStamp();
    if (bytes.size() >= kProgramBinaryHeaderBytes) {
        ProgramBinaryHeader header;
        std::memcpy(&header, bytes.data(), sizeof(header));
        header.coreFamily = target.coreFamily;
        header.device = target.device;
        header.buildStampLow = static_cast<uint16_t>(target.buildStamp);
        header.buildStampHigh = static_cast<uint16_t>(target.buildStamp >> 16);
        std::memcpy(bytes.data(), &header, sizeof(header));
        const uint64_t trailer = header.trailerOffset;
        if (trailer + kProgramBinaryTrailerBytes <= bytes.size()) {
            const uint64_t checksum = ProgramBinaryChecksum(bytes.data(), trailer);
            std::memcpy(bytes.data() + trailer, &checksum, sizeof(checksum));
        }
    }
    ProgramBinaryImage image;
    const int32_t result = ParseProgramBinary(bytes.data(), bytes.size(), target, &image);
    if (result == kBinaryOk && parsed != nullptr) parsed(image);
    return result;
}
