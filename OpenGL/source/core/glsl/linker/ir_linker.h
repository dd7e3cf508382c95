// The GLSL IR linker: merges the compiled shaders of each stage into one
// linked ShaderIR (globals and functions resolved, trees copied into the
// stage's pool and assembled under one root, layouts merged) and checks the
// linked stages against each other. It includes no GL context header: the
// link driver hands it the settings it reads.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"

inline constexpr int kLinkStageCount = 6;
inline constexpr char kLinkerCategory[] = "__GL_ELM_GLSL_LINKER";
// How deep the linker's recursive walks go; deeper trees are left alone (a
// walk that must see everything then reports "not found" or gives up).
inline constexpr int kLinkerWalkDepthLimit = 512;

// Results of LinkProgram and of its steps.
enum LinkResult : int32_t {
    kLinkSuccess = 0,
    kLinkError = 2,         // a message was written to the info log
    kLinkNotEvaluable = 5,  // an expression could not be evaluated; no message
};

// The globals of the stage being linked: one entry per distinct global
// variable and defined function (its position is its unified id), and per
// shader a map from the shader's own symbol ids to unified ids.
struct StageGlobals {
    std::vector<GlslSymbol*> mergedGlobals;
    std::vector<std::map<int32_t, int32_t>> idMaps;

    void SetIdMapping(int32_t unifiedId, size_t shaderPosition, int32_t shaderSymbolId);
};

// The settings the linker reads.
struct LinkSettings {
    int32_t temporaryMatrixLayout = 0;  // "ZIV_temporaryMatrixLayout"
    int32_t bboxOptEnable = 0;          // "ZIV_bboxOptEnable"
    bool separable = false;             // GL_PROGRAM_SEPARABLE
};

// What the shaders of one stage do with one built-in per-vertex block.
struct PerVertexUse {
    const GlslType* redeclaration = nullptr;  // the first shader's, null: none
    bool membersUsed = false;
    int32_t versionIndex = 0;                 // the stage's shaders' highest
};

// The state every tree walk of one LinkProgram call shares.
struct LinkerContext : GlslTraverser {
    StageGlobals* stageGlobals = nullptr;
    InfoLog* infoLog = nullptr;
    InfoLog* verboseLog = nullptr;
    GlslAggregateNode* stageRoot = nullptr;
    ShaderIR* currentShader = nullptr;
    // The geometry stage's input primitive while it links: its shaders'
    // layout, else the program's input type; -1 in other stages.
    int32_t geometryInputPrimitive = -1;
    GlslCompiler* compilerHolder = nullptr;
    int32_t treeIndex = 0;
    // Unified ids handed out in the stage being linked: the globals take
    // 0 to n - 1 (their positions), the renumbering walks continue from n.
    int32_t nextSymbolId = 0;
    int32_t error = kLinkSuccess;
    int32_t matrixComponentsA = 0;
    int32_t matrixComponentsB = 0;
    std::vector<int32_t> attributeAliasKeys;
    std::vector<int32_t> attributeAliasValues;
    // Per global name, what the initialiser merge knows of its value: 0 seen,
    // 1 an interface variable, 2 a constant value stored, 3 still to
    // evaluate, 4 not a constant expression.
    std::map<std::string, int32_t> initialiserStates;
    int32_t positionFound = 0;
    // The index nodes of the variables that assignments, increments and
    // out arguments write (the indexing walk copies no written expression).
    std::set<const GlslNode*> writtenIndexes;
    // The stage's outputs that some assignment, increment or out argument
    // writes, in any function of any of its shaders (statically written,
    // whether main reaches the write or not).
    std::set<std::string> writtenOutputs;
    // The shaders of the stage being linked whose trees read gl_FragCoord.
    std::set<const ShaderIR*> fragCoordUsers;
    // Those whose trees use members of the built-in per-vertex output (0)
    // and input (1) interfaces.
    std::set<const ShaderIR*> perVertexUsers[2];
    // Per stage, the output (0) and input (1) per-vertex block.
    PerVertexUse perVertexUses[kLinkStageCount][2];
    // The stage being linked and, per stage, the uniforms its trees name.
    int32_t currentStage = 0;
    std::set<std::string> usedUniforms[kLinkStageCount];
    std::string positionMatrixName;
    std::string positionAttributeName;

    // Clears the callbacks and every field; pre-visit on, the rest off.
    void Init(GlslCompiler* holder);
    // Appends one linker entry to the info log (line 0 unless a node names one).
    void Report(int32_t line, const std::string& message) const;
};

// Links the six stages. `stageShaders[s]` lists the compiled shaders of
// stage s in attachment order (empty: absent); `stageOutputs[s]` is a fresh
// ShaderIR seeded with the program's layout defaults for every present
// stage, null for an absent one. 0 with every output linked; otherwise the
// failing step's status, and every output has been destroyed and nulled.
int32_t LinkProgram(GlslCompiler* compilerHolder, const LinkSettings& settings,
                    const std::vector<ShaderIR*> stageShaders[kLinkStageCount],
                    ShaderIR* stageOutputs[kLinkStageCount], bool passThroughTessControl,
                    InfoLog* infoLog, InfoLog* verboseLog);

// Resolution of one stage's globals and functions (registration, merge,
// "void main()" check, reference fixing). 0 or 2.
void RegisterReferencedVariables(GlslNode* node, GlslTraverser* traverser);
int32_t ResolveStageGlobals(const std::vector<ShaderIR*>& shaders, LinkerContext* context);
// The renumbering of a stage's tree copies into unified ids.
void RenumberStageCopies(std::vector<GlslNode*>* copies, LinkerContext* context);
// Consecutive locations a variable of the type occupies (64-bit: array
// products cannot overflow).
int64_t LocationCount(const GlslType* type);
// Structural equality of two member lists; with `unsizedMatches` a member
// array left unsized equals one of any size (its size comes from its uses).
bool MemberListsEqual(const PoolPtrVector* a, const PoolPtrVector* b, bool unsizedMatches = false);
// The dimensions a variable's first subscript selects in: the per-vertex
// one of a geometry or tessellation interface variable, else the array of
// blocks around a block member, else its own array dimensions (null when
// it has none).
PoolIntVector* SubscriptedDimensions(const GlslType& type);
GlslSymbol* FindGlobal(const std::vector<GlslSymbol*>& symbols, const char* name, size_t length);
// Equality of two constant arrays over `count` elements: value types and
// values (floats by ==, so NaN never equals itself).
bool ConstantArraysEqual(const VokILconstUnion* a, const VokILconstUnion* b, int64_t count);

// Global initialisers: duplicates across the shaders of the stage compared
// and removed, constant values computed and stored, the initialiser
// statements moved to the front of the stage root. 0, 2 or 5.
int32_t MergeGlobalInitialisers(std::vector<GlslNode*>* copies, LinkerContext* context);
// Evaluates an initialiser statement (its initialise nodes store their
// values into the variables and get a folded constant): 0, or 5 when it is
// not evaluable (nothing is stored).
int32_t EvaluateInitialiser(GlslNode* statement, LinkerContext* context);
// Folds one binary operator over constant value arrays: 0 with the values,
// 5 when it does not fold.
int32_t FoldConstantBinary(int32_t op, const std::vector<VokILconstUnion>& left,
                           const GlslType* leftType, const std::vector<VokILconstUnion>& right,
                           const GlslType* rightType, const GlslType* resultType,
                           std::vector<VokILconstUnion>* out);

// The checks across the linked stages: 0, or 2 (the image check writes no
// message of its own).
int32_t CheckImageUniformConsistency(const std::vector<ShaderIR*> stageShaders[kLinkStageCount]);
int32_t CheckStageResourceLimits(ShaderIR* const stageOutputs[kLinkStageCount],
                                 LinkerContext* context);
int32_t CheckUniformBlockDefinitions(const StageGlobals& vertex, const StageGlobals& fragment,
                                     const LinkerContext& context);
// Two blocks' matrix members take the same row or column layout.
bool MatrixLayoutsEqual(const GlslType* a, const GlslType* b);
// Each output block and the next present stage's input block of its name
// declare the same members: 0, or 2 after its message.
int32_t CheckInterfaceBlockDefinitions(const StageGlobals globals[kLinkStageCount],
                                       ShaderIR* const stageOutputs[kLinkStageCount],
                                       const LinkerContext& context);

// The atomic memory functions' first argument must be a buffer member or a
// shared variable: 0, or 2 after its message.
int32_t CheckAtomicFirstArgument(GlslNode* root, LinkerContext* context);
// The stream of every EmitStreamVertex and EndStreamPrimitive call of a
// geometry stage lies in 0 to 3, and is 0 unless the stage emits points: 0,
// or 2 after its message.
int32_t CheckStreamCalls(GlslNode* root, int32_t outputPrimitive, LinkerContext* context);
// The matrix usage count of a stage: true when its temporary matrices are
// best laid out row by row.
bool TemporaryMatricesRowMajor(GlslNode* root, LinkerContext* context);
// Finds the vertex stage's position transform; gives up on a later write to
// gl_Position or to the attribute's alias, or on a match inside control flow.
void DetectPositionTransform(ShaderIR* out, LinkerContext* context);

// Tree copy and assembly of one stage.
GlslNode* CopyTree(GlslNode* root);
void FlattenIntoStageRoot(GlslNode* copy, GlslAggregateNode* stageRoot);
// The indexing check over a copy: 0, or 2 after its message.
int32_t CheckIndexing(GlslNode* copy, LinkerContext* context);
