#include "dri/glsl_host_adapter.h"

#include <cstring>

#include "dri/settings.h"
#include "dri/version_tables.h"
#include "gl/core/gl_context.h"

GLContextGlslHost::GLContextGlslHost(GLContext* context) : context_(context), api_{} {
    const ContextRequest& request = context->request;
    api_.apiVersionCode = static_cast<uint32_t>(request.kind);
    api_.forwardCompatible = request.forwardCompatible;
    if (request.es1) {
        api_.profile = 2;
    } else if (request.es2OrLater) {
        api_.profile = 3;
    } else if (request.kind < 15 || request.profile == kProfileCompatibility) {
        api_.profile = 1;  // desktop versions up to 3.1 carry compatibility
    } else {
        api_.profile = 0;
    }
    api_.es = request.es1 || request.es2OrLater ? 1 : 0;
    api_.es31 = request.es31OrLater;
}

CompilerPool** GLContextGlslHost::CompilerPoolSlot() {
    return &context_->compilerPool;
}

bool GLContextGlslHost::IsGlExtensionEnabled(const char* name) const {
    for (int i = 0; i < kExtensionCount; ++i) {
        const char* known = GetExtensionName(i);
        if (known != nullptr && std::strcmp(known, name) == 0) {
            return context_->extensionEnables[i] != 0;
        }
    }
    return false;
}

int32_t GLContextGlslHost::VersionLevelCheck() const {
    return GetIntSetting(Setting::ZIV_glslVersionLevelCheck);
}

int CompileShaderInContext(GLContext* context, const std::vector<std::string>& sources,
                           int32_t stage, ShaderIR* ir, InfoLog* shaderLog, InfoLog* compilerLog,
                           int32_t* warningCount) {
    GLContextGlslHost host(context);
    const CompileContext input{&host, &context->glslCompiler, nullptr};
    return CompileGlslShader(input, sources, stage, ir, shaderLog, compilerLog, warningCount);
}
