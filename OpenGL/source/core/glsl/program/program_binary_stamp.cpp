// The build stamp of program binaries, in a unit of its own: it changes with
// every build of the driver.
#include "OpenGL/source/core/glsl/program/program_binary.h"

uint32_t ProgramBinaryBuildStamp() {
    static const char kStamp[] = __DATE__ " " __TIME__;
    const uint64_t hash =
        ProgramBinaryChecksum(reinterpret_cast<const uint8_t*>(kStamp), sizeof(kStamp));
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}
