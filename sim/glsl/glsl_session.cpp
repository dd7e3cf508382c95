#include "sim/glsl/glsl_session.h"

#include <new>

#include "OpenGL/source/core/glsl/compiler_lock.h"

ContextApiInfo CompatApi() {
    ContextApiInfo api{};
    api.apiVersionCode = 19;
    api.profile = 1;
    return api;
}

ContextApiInfo CoreApi() {
    ContextApiInfo api{};
    api.apiVersionCode = 19;
    api.profile = 0;
    return api;
}

ContextApiInfo EsApi() {
    ContextApiInfo api{};
    api.apiVersionCode = 14;
    api.profile = 3;
    api.es = 1;
    api.es31 = 1;
    return api;
}

GlslSession::GlslSession(const ContextApiInfo& api, std::set<std::string> extensions,
                         int32_t levelCheck) {
    // The process's compiler lock, made once however many threads start
    // sessions at the same time (the driver makes it at library load).
    static const bool lockMade = GetCompilerLock() != nullptr || CreateCompilerLock();
    (void)lockMade;
    host.api = api;
    host.extensions = std::move(extensions);
    host.levelCheck = levelCheck;
    host.pool = new CompilerPool();
    CompilerPool::Init(host.pool, 1, 8192, 16);
    CompilerPool::Push(host.pool);
    compiler = new GlslCompiler();
    ir = ShaderIR::Create();
}

GlslSession::~GlslSession() {
    ShaderIR::Destroy(ir);
    if (compiler->isSetUp) GlslCompiler::TearDown(compiler, &host);
    GlslCompiler::DestroyMembers(compiler);
    delete compiler;
    CompilerPool::PopAll(host.pool);
    CompilerPool::Destroy(host.pool);
    delete host.pool;
}

CompileContext GlslSession::Context() {
    CompileContext context{&host, compiler, nullptr};
    context.verticesIn = verticesIn;
    return context;
}

GlslCompileOutput GlslSession::Compile(const std::vector<std::string>& sources, int32_t stage,
                                       bool dumpTree) {
    GlslCompileOutput out;
    InfoLog shaderLog;
    InfoLog compilerLog;
    compilerLog.withCategory = true;
    out.result =
        CompileGlslShader(Context(), sources, stage, ir, &shaderLog, &compilerLog, &out.warnings);
    out.infoLog = shaderLog.text + compilerLog.text;
    out.versionIndex = ir->versionIndex;
    if (dumpTree && ir->root != nullptr) {
        // The dump's type texts are made in the session's pool.
        CompilerPool** previous = SetCompilerPoolSlot(&host.pool);
        CompilerPool::Push(host.pool);
        DumpTree(ir->root, &out.tree);
        CompilerPool::Pop(host.pool);
        SetCompilerPoolSlot(previous);
    }
    return out;
}

namespace {

struct PreprocessText {
    std::string* text;
    int32_t line = -1;
};

void AppendPreprocessed(void* user, int, const char* token, int32_t location) {
    auto* p = static_cast<PreprocessText*>(user);
    if (p->line >= 0 && location != p->line) {
        *p->text += "\n";
    } else if (p->line >= 0) {
        *p->text += " ";
    }
    p->line = location;
    *p->text += token;
}

void CountToken(void* user, int, const char*, int32_t) {
    ++*static_cast<size_t*>(user);
}

}  // namespace

int GlslSession::Preprocess(const std::vector<std::string>& sources, int32_t stage,
                            std::string* text, std::string* log) {
    PreprocessText p{text};
    const int result =
        GlslTokenizeShader(Context(), sources, stage, true, AppendPreprocessed, &p, log);
    if (!text->empty()) *text += "\n";
    return result;
}

int GlslSession::Scan(const std::vector<std::string>& sources, int32_t stage, size_t* tokens,
                      std::string* log) {
    *tokens = 0;
    return GlslTokenizeShader(Context(), sources, stage, false, CountToken, tokens, log);
}

int32_t StageOfWord(const std::string& word) {
    static const char* const kWords[] = {"vert", "tesc", "tese", "geom", "frag", "comp"};
    for (int i = 0; i < 6; ++i) {
        if (word == kWords[i]) return i;
    }
    return -1;
}

int32_t StageOfFileName(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? -1 : StageOfWord(name.substr(dot + 1));
}
