// The GL context as the GLSL front end's host: its current-compiler-pool
// slot, its API record, its GL extension enables and the version-level
// setting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/frontend/glsl_host.h"

struct GLContext;

class GLContextGlslHost final : public GlslHost {
  public:
    explicit GLContextGlslHost(GLContext* context);
    CompilerPool** CompilerPoolSlot() override;
    const ContextApiInfo& ApiInfo() const override { return api_; }
    bool IsGlExtensionEnabled(const char* name) const override;
    int32_t VersionLevelCheck() const override;

  private:
    GLContext* context_;
    ContextApiInfo api_;
};

// Compiles one shader's strings with the context's own GLSL compiler: the
// call the glCompileShader worker makes. Answers CompileGlslShader's codes.
int CompileShaderInContext(GLContext* context, const std::vector<std::string>& sources,
                           int32_t stage, ShaderIR* ir, InfoLog* shaderLog, InfoLog* compilerLog,
                           int32_t* warningCount);
