// The GL context as the GLSL front end's host: its current-compiler-pool
// slot, its API record, its GL extension enables and the version-level
// setting.
#pragma once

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
