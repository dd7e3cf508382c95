// What the GLSL front end needs of the GL context that compiles: the slot of
// its current compiler pool, its API record, whether a GL extension is
// enabled and the version-level-check setting. The GL context implements it
// through a small adapter; tests and the command-line front end implement it
// on a plain record.
#pragma once

#include <cstdint>

struct CompilerPool;

// The GL context's API record, copied into every parse context.
struct ContextApiInfo {
    uint32_t apiVersionCode;  // mapped by DefaultGlslVersionIndex
    uint8_t forwardCompatible;
    int32_t profile;  // 0 core, 1 compatibility, 2 ES 1.x, 3 ES 2.0 and later
    uint8_t es;       // any OpenGL ES context
    uint8_t es31;     // OpenGL ES 3.1 and later
};

class GlslHost {
  public:
    virtual CompilerPool** CompilerPoolSlot() = 0;
    virtual const ContextApiInfo& ApiInfo() const = 0;
    virtual bool IsGlExtensionEnabled(const char* name) const = 0;
    // The integer setting "ZIV_glslVersionLevelCheck".
    virtual int32_t VersionLevelCheck() const = 0;

  protected:
    ~GlslHost() = default;
};

// The GLSL version index a context of this API version code runs by default.
int32_t DefaultGlslVersionIndex(uint32_t apiVersionCode);
