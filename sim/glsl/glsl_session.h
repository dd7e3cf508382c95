// A GLSL compiler session without a GL context: a plain host record (pool
// slot, API record, enabled extension names, version-level check), the
// per-context compiler record and the calls of the compile entry. Used by
// pelo7-glsl, the front end's tests, its fuzz target and its benchmarks.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/frontend/compile_entry.h"

class PlainGlslHost : public GlslHost {
  public:
    CompilerPool** CompilerPoolSlot() override { return &pool; }
    const ContextApiInfo& ApiInfo() const override { return api; }
    bool IsGlExtensionEnabled(const char* name) const override {
        return extensions.count(name) != 0;
    }
    int32_t VersionLevelCheck() const override { return levelCheck; }

    CompilerPool* pool = nullptr;
    ContextApiInfo api{};
    std::set<std::string> extensions;
    int32_t levelCheck = 1;
};

// API records of the command line's --api values.
ContextApiInfo CompatApi();  // desktop 4.2 compatibility
ContextApiInfo CoreApi();    // desktop 4.2 core
ContextApiInfo EsApi();      // OpenGL ES 3.1

struct GlslCompileOutput {
    int result = 0;
    int32_t warnings = 0;
    std::string infoLog;  // the shader's log, then the compiler's entries
    std::string tree;     // the tree dump, when asked for
    int32_t versionIndex = 0;
};

class GlslSession {
  public:
    GlslSession(const ContextApiInfo& api, std::set<std::string> extensions,
                int32_t levelCheck = 1);
    ~GlslSession();
    GlslSession(const GlslSession&) = delete;
    GlslSession& operator=(const GlslSession&) = delete;

    GlslCompileOutput Compile(const std::vector<std::string>& sources, int32_t stage,
                              bool dumpTree = false);
    // The preprocessed token stream: one line of tokens per source line.
    int Preprocess(const std::vector<std::string>& sources, int32_t stage, std::string* text,
                   std::string* log);
    // Preprocesses and scans; answers the result and counts the tokens.
    int Scan(const std::vector<std::string>& sources, int32_t stage, size_t* tokens,
             std::string* log);

    PlainGlslHost host;
    GlslCompiler* compiler;
    ShaderIR* ir;
    // gl_VerticesIn's value as a link gives it; -1 as glCompileShader does.
    int32_t verticesIn = -1;

  private:
    CompileContext Context();
};

// The stage of a file name's extension (.vert .tesc .tese .geom .frag
// .comp), or -1.
int32_t StageOfFileName(const std::string& name);
// The stage of a --stage word, or -1.
int32_t StageOfWord(const std::string& word);
