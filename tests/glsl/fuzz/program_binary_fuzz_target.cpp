// libFuzzer entry over the program-binary reader.
#include <GL/gl.h>

#include "tests/glsl/fuzz/program_binary_fuzz_input.h"

struct GLContext;

// The reader is given no context, so no GL error is ever recorded; the
// target links without the GL core.
void RecordGLError(GLContext*, GLenum) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunProgramBinaryFuzzInput(data, size);
    return 0;
}
