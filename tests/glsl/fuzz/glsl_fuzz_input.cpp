#include "tests/glsl/fuzz/glsl_fuzz_input.h"

#include <string>
#include <vector>

#include "sim/glsl/glsl_session.h"

void RunGlslFuzzInput(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const uint8_t selector = data[0];
    const int32_t stage = selector % 6;
    const int api = (selector / 6) % 3;
    std::vector<std::string> sources(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            sources.emplace_back();
        } else {
            sources.back().push_back(static_cast<char>(data[i]));
        }
    }
    const ContextApiInfo info = api == 0 ? CompatApi() : api == 1 ? CoreApi() : EsApi();
    GlslSession session(info, {"GL_ARB_gpu_shader5", "GL_ARB_gpu_shader_fp64",
                               "GL_ARB_texture_multisample", "GL_EXT_gpu_shader4"});
    session.Compile(sources, stage, (selector & 0x80) != 0);
    std::string text, log;
    session.Preprocess(sources, stage, &text, &log);
}
