#include "tests/glsl/glsl_test_support.h"

std::set<std::string> DesktopExtensions() {
    return {"GL_ARB_gpu_shader5",
            "GL_ARB_gpu_shader_fp64",
            "GL_ARB_texture_multisample",
            "GL_ARB_texture_cube_map_array",
            "GL_ARB_sample_shading",
            "GL_ARB_shader_subroutine",
            "GL_ARB_texture_gather",
            "GL_ARB_separate_shader_objects",
            "GL_ARB_viewport_array",
            "GL_ARB_conservative_depth",
            "GL_ARB_shader_atomic_counters",
            "GL_ARB_shader_image_load_store",
            "GL_ARB_compute_shader",
            "GL_ARB_shader_storage_buffer_object",
            "GL_ARB_tessellation_shader",
            "GL_EXT_separate_shader_objects",
            "GL_OES_standard_derivatives",
            "GL_EXT_gpu_shader4"};
}

namespace {
void Capture(void* user, int code, const char* text, int32_t location) {
    static_cast<std::vector<CapturedToken>*>(user)->push_back({code, text, location});
}
}  // namespace

std::vector<CapturedToken> ScanTokens(GlslSession& session, const std::string& source,
                                      int32_t stage, std::string* log) {
    std::vector<CapturedToken> tokens;
    std::string text;
    CompileContext context{&session.host, session.compiler, nullptr};
    GlslTokenizeShader(context, {source}, stage, false, Capture, &tokens, &text);
    if (log != nullptr) *log = text;
    return tokens;
}

int CountLines(const std::string& log, const std::string& text) {
    int count = 0;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        if (log.compare(start, end - start, text) == 0 ||
            log.substr(start, end - start).find(text) != std::string::npos) {
            ++count;
        }
        start = end + 1;
    }
    return count;
}
