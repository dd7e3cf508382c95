// The door of the GLSL front end: the per-context compiler record, the
// compiled result of one shader and the compile entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/frontend/glsl_host.h"
#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/semantic/symbol_table.h"

struct BuiltinRegistry;

inline constexpr int kGlslStageCount = 6;

// Result codes of CompileGlslShader.
enum CompileResult : int {
    kCompileSuccess = 0,
    kCompileErrors = 2,
    kCompileNoSource = 3,
    kCompileInternal = 5,
    kCompileOutOfMemory = 6,
};

struct GlslCompiler {
    BuiltinRegistry* registry = nullptr;
    GlslParseContext* builtinContext = nullptr;
    TreeBuilder* builtinTreeBuilder = nullptr;
    MessageSink builtinMessages;
    MessageSink builtinAuxMessages;
    bool isSetUp = false;
    GlslSymbolTable builtinSymbols;
    GlslSymbolTable stageSymbols[kGlslStageCount];
    CompileLog* logs[kGlslStageCount] = {};
    GlslParseContext* contexts[kGlslStageCount] = {};
    TreeBuilder* treeBuilders[kGlslStageCount] = {};
    CompilerPool* pool = nullptr;

    // The record as a GL context constructs it.
    GlslCompiler();
    static void TearDown(GlslCompiler* compiler, GlslHost* host);
    static void DestroyMembers(GlslCompiler* compiler);
    static void SetBuiltinConditions(GlslCompiler* compiler, const VersionCondition& desktop,
                                     const VersionCondition& es);
};

// What a compile needs of the GL context.
struct CompileContext {
    GlslHost* host;
    GlslCompiler* compiler;
    void* builtinFunctionTables;
    // What the code generator reads of the GL context: its tessellation
    // state and its settings (null: defaults).
    const struct TessellationCompileState* tessellation = nullptr;
    struct CodegenSettings* codegenSettings = nullptr;
    // gl_VerticesIn's value in a geometry shader of the extensions that
    // gives no input layout: the program's input vertex count at a link,
    // -1 when the compile does not know it.
    int32_t verticesIn = -1;
};

struct ShaderIR {
    std::vector<GlslSymbol*> globalSymbols;
    int32_t es100InvariantBuiltins = 0;
    std::vector<GlslVariable*> outputCopies;
    std::vector<GlslVariable*> inputCopies;
    CompilerPool* pool = nullptr;
    GlslNode* root = nullptr;
    int32_t gsInputPrimitive = -1, gsOutputPrimitive = -1, gsMaxVertices = -1, gsInvocations = -1;
    // A geometry shader whose input layout names its primitive.
    uint8_t gsInputLayoutDeclared = 0;
    // The count gl_VerticesIn folded to in a shader without an input layout
    // that needs it as a constant expression; -1 when it was not folded. A
    // link with another input type compiles the shader again.
    int32_t verticesInFolded = -1;
    int32_t tcsInputArrayUsed = -1, tcsOutputVertices = -1;
    int32_t tesPrimitiveMode = -1, tesVertexSpacing = -1, tesVertexOrder = -1;
    uint8_t tesPointMode = 0;
    int32_t csLocalSize[3] = {-1, -1, -1};
    uint8_t originUpperLeft = 0, pixelCenterInteger = 0;
    // A fragment shader that redeclares gl_FragCoord; the link compares the
    // redeclarations and refuses a use beside one in a shader without it.
    uint8_t fragCoordRedeclared = 0;
    uint8_t usesPrecise = 0;
    // A fragment shader that reads gl_SampleID by name, and one that reads
    // gl_SamplePosition: the tree holds gl_SampleID for both, and the
    // program interface lists each value the shader itself reads.
    uint8_t readsSampleId = 0;
    uint8_t readsSamplePosition = 0;
    int32_t depthLayout = 0;
    int32_t versionIndex = 0;
    uint8_t earlyFragmentTests = 0;
    uint8_t flags[2] = {0, 0};
    // Row-major value of local and parameter matrices; the linker may change it.
    uint8_t defaultRowMajor = 1;
    // What the linker found of the vertex position transform: a uniform
    // matrix times a vector built from an attribute.
    uint8_t positionTransformFound = 0;
    std::string positionMatrixName;
    std::string positionAttributeName;
    // The linked stage's user varying outputs that some function of its
    // shaders writes (called from main or not), sorted.
    std::vector<std::string> writtenOutputs;

    // Makes the record with its own pool (keep pages, page 4096, alignment
    // 8, one mark pushed); null when memory runs out.
    static ShaderIR* Create();
    static void Destroy(ShaderIR* ir);
    static void ClearVariableCopies(ShaderIR* ir);
};

bool SetUpGlslCompiler(const CompileContext& input);

int CompileGlslShader(const CompileContext& input, const std::vector<std::string>& sources,
                      int32_t stage, ShaderIR* ir, InfoLog* shaderLog, InfoLog* compilerLog,
                      int32_t* warningCount);

using GlslTokenSink = void (*)(void* user, int token, const char* text, int32_t location);

// Runs the preprocessor (and, unless `preprocessOnly`, the scanner) over a
// shader's strings under the compile's lock and set-up, handing every token
// to `sink` (token 0 for preprocessor output); the log text goes to
// `logText`. Answers the result codes of CompileGlslShader.
int GlslTokenizeShader(const CompileContext& input, const std::vector<std::string>& sources,
                       int32_t stage, bool preprocessOnly, GlslTokenSink sink, void* user,
                       std::string* logText);
int GlslScanStrings(const char* const* strings, const int32_t* lengths, int count,
                    GlslParseContext* context, int32_t versionLevelCheck, GlslTokenSink sink,
                    void* user);

// Runs one parse of `count` strings in `context`: 0 success, 1 failure.
int PaParseStrings(const char* const* strings, const int32_t* lengths, int count,
                   GlslParseContext* context, int32_t versionLevelCheck);

// The GLSL parser over the parse context's scanner.
int GlslParse(GlslParseContext* context);

// Marks the compile of `context` failed with an internal error line: the
// scanner and parser's fatal paths end here instead of ending the process.
[[noreturn]] void AbortParse(const char* message, bool outOfMemory);

// Post-parse walk: reports calls of functions that have no definition.
bool CheckMissingDefinitions(bool before, GlslNode* node, GlslTraverser* traverser);
void CollectGlobalSymbols(const GlslSymbolTable* table, ShaderIR* ir);
void MarkEs100InvariantBuiltins(ShaderIR* ir, int32_t stage, const GlslSymbolTable* table);
bool FinishTreeRoot(TreeBuilder* builder, GlslNode* root);
