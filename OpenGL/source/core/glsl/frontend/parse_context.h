// The state of one stage's compiles, read and written by the scanner, the
// preprocessor, the parser's actions and every semantic check; with the
// reporting, extension, version and declaration operations they share.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/frontend/glsl_host.h"
#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"
#include "OpenGL/source/core/glsl/semantic/symbol_table.h"

struct GlslCompiler;
struct GlslParseContext;

// The geometry limits a shader's constants are checked against
// (gl_MaxVertexStreams, gl_MaxGeometryShaderInvocations).
constexpr int32_t kMaxVertexStreams = 4;
constexpr int32_t kMaxGeometryInvocations = 32;

// Vertices of a geometry input primitive (a GL primitive mode), -1 for a
// mode that is none of the five input primitives.
int32_t GeometryInputVertices(int32_t primitive);
struct MessageSink;
struct PreprocessorState;
struct ScannerState;

struct SwizzleOffsets {
    int32_t offsets[4];
    int32_t count;
};

// A matrix component selection: a row or column flag, the first (column)
// and second (row) digit, 255 when absent.
struct MatrixField {
    bool rowSelection;
    bool columnSelection;
    uint8_t first;
    uint8_t second;
};

// The builders of expression, selection and aggregate nodes. Each makes its
// node in the current pool, brings the operands to matching types and
// promotes the node; a refusal is a null result, reported by the caller.
struct TreeBuilder {
    MessageSink* sink;
    GlslParseContext* context;

    static GlslConstantNode* AddConstantUnion(TreeBuilder* b, VokILconstUnion* values,
                                              const GlslType* type, int32_t loc);
    static GlslSymbolNode* AddSymbol(TreeBuilder* b, int32_t id, const PoolString* name,
                                     const GlslType* type, int32_t loc);
    static GlslNode* AddBinaryMath(TreeBuilder* b, int32_t op, GlslNode* left, GlslNode* right,
                                   int32_t loc);
    static GlslNode* AddAssignment(TreeBuilder* b, int32_t op, GlslNode* left, GlslNode* right,
                                   int32_t loc);
    static GlslBinaryNode* AddIndex(TreeBuilder* b, int32_t op, GlslNode* base, GlslNode* index,
                                    int32_t loc);
    static GlslNode* AddComma(TreeBuilder* b, GlslNode* left, GlslNode* right, int32_t loc);
    static GlslNode* AddUnaryMath(TreeBuilder* b, int32_t op, GlslNode* operand, int32_t loc);
    static GlslNode* AddSelection(TreeBuilder* b, GlslNode* condition, GlslNode* t, GlslNode* f,
                                  int32_t loc);
    static GlslNode* AddConditional(TreeBuilder* b, GlslNode* condition, GlslNode* t, GlslNode* f,
                                    int32_t loc);
    static GlslAggregateNode* SetAggregateOperator(TreeBuilder* b, GlslNode* node, int32_t op,
                                                   int32_t loc);
    static GlslAggregateNode* MakeAggregate(TreeBuilder* b, GlslNode* node, int32_t loc);
    static GlslAggregateNode* GrowAggregate(TreeBuilder* b, GlslNode* left, GlslNode* right,
                                            int32_t loc);
    static GlslAggregateNode* MakeSwizzleSequence(TreeBuilder* b, const SwizzleOffsets& offsets,
                                                  int32_t loc);
    // Built-in calls: one and two arguments as the unary and binary
    // operators, three or more as an aggregate (or their folded constant).
    static GlslNode* AddBuiltInUnaryCall(TreeBuilder* b, GlslFunction* function, GlslNode* argument,
                                         int32_t loc);
    static GlslNode* AddBuiltInBinaryCall(TreeBuilder* b, GlslFunction* function, GlslNode* first,
                                          GlslNode* second, int32_t loc);
    static GlslNode* AddBuiltInCall(TreeBuilder* b, GlslNode* arguments, GlslFunction* function,
                                    int32_t loc);
    // Folds a call of three constant arguments; a clamp of a variable to the
    // constants 0 and 1 becomes a saturate node. Null when neither applies.
    static GlslNode* FoldTernaryBuiltIn(TreeBuilder* b, int32_t op, GlslNode* a1, GlslNode* a2,
                                        GlslNode* a3, int32_t loc);
    static GlslNode* FoldBitfieldInsert(TreeBuilder* b, int32_t op, GlslNode* base,
                                        GlslNode* insert, GlslNode* offset, GlslNode* bits,
                                        int32_t loc);
    static GlslNode* MakeSaturate(GlslNode* low, int32_t op, GlslNode* x, GlslNode* high,
                                  MessageSink* sink);
    // Converts `node` to `target`'s basic type for the operator; null when
    // no conversion exists.
    static GlslNode* AddConversion(TreeBuilder* b, int32_t op, const GlslType* target,
                                   GlslNode* node);
    // A new constant with every value converted to basic type `n`, or null.
    static GlslConstantNode* PromoteConstant(TreeBuilder* b, int32_t n, GlslConstantNode* node);
};

enum ExtensionBehavior : int32_t {
    kExtRequire = 0,
    kExtEnable = 1,
    kExtWarn = 2,
    kExtDisable = 3,
    kExtUnavailable = 4,
};

using ExtensionMask = uint64_t;

// Byte-wise order of extension names, shorter first on a common prefix.
struct PoolStringLess {
    bool operator()(const PoolString& a, const PoolString& b) const { return a < b; }
};
using ExtensionTable = PoolMap<PoolString, int32_t, PoolStringLess>;

// One open switch statement: its case labels and the depths at the switch.
struct SwitchContext {
    PoolNodeVector* labels;
    int32_t loopDepth;
    int32_t selectionDepth;
    int32_t blockDepth;
};

// The extension index list: bit i names extension i.
enum ExtensionBit : int {
#define GLSL_EXTENSION_BIT(bit, name) kExtBit_##bit = bit,
#include "OpenGL/source/core/glsl/frontend/extension_bits.def"
#undef GLSL_EXTENSION_BIT
};
const char* GetExtensionBitName(int bit);
ExtensionMask MakeExtensionMask(int count, ...);
// The extension's bit in the index list, or -1.
int FindExtensionBit(const char* name);

// The version number of a version index (110 outside 1 .. 12).
int32_t VersionNumberOfIndex(int32_t index);

// A call-like expression as the parser collected it: the callee's
// prototype (name, one parameter per argument, mangled name, constructor
// operator or EOpArrayLength), the argument node, and for .length() and
// subroutine calls the object and the subroutine type's function.
struct GlslCallRecord {
    int32_t location;
    GlslNode* arguments;
    GlslFunction* prototype;
    GlslFunction* subroutineFunction;
    GlslNode* object;
};

struct GlslParseContext {
    TreeBuilder* treeBuilder;
    GlslSymbolTable* symbolTable;
    MessageSink* sink;
    int32_t language;
    GlslCompiler* compiler;
    GlslNode* root;
    int32_t optionWord;
    bool failed;
    int32_t errorCount;
    int32_t warningCount;
    bool afterType;
    int32_t loopDepth;
    int32_t selectionDepth;
    int32_t blockDepth;
    int32_t switchDepth;
    bool labelPending;
    bool inParentheses;
    const GlslType* currentFunctionReturnType;
    bool returnSeen;
    bool pragmaOptimize;
    bool pragmaDebug;
    bool invariantAll;
    PragmaTable* pragmas;
    PoolString* ppMessage;
    bool scannerAtEnd;
    ExtensionTable* extensions;
    ContextApiInfo contextApi;
    int32_t versionIndex;
    int32_t profile;
    int32_t versionLevelCheck;
    void* builtinFunctionTables;
    PreprocessorState* preprocessorState;
    ScannerState* scanner;
    int32_t uniformBlockMatrixLayout;
    int32_t uniformBlockPacking;
    int32_t bufferBlockMatrixLayout;
    int32_t bufferBlockPacking;
    std::deque<SwitchContext> switchContexts;
    int32_t anonymousBlockCount;
    int32_t gsInputPrimitive, gsOutputPrimitive, gsMaxVertices, gsInvocations;
    // An input layout gave the primitive (a sized input array only infers it).
    bool gsInputLayoutDeclared;
    // gl_VerticesIn of the geometry extensions without an input layout: the
    // value it folds to (the program's input type at a link; -1 unknown),
    // and whether a use was left to the link as a non-constant.
    int32_t verticesInValue;
    bool verticesInDeferred;
    int32_t gsPendingMaxVertices;
    int32_t defaultStream, currentStream;
    int32_t gsPendingInvocations;
    int32_t tcsInputArrayUsed;
    int32_t tcsOutputVertices, tcsPendingVertices;
    int32_t tesPrimitiveMode, tesVertexSpacing, tesVertexOrder;
    bool tesPointMode;
    int32_t csLocalSize[3];
    int32_t csPendingLocalSize[3];
    bool fragCoordUsed;
    bool originUpperLeft, pixelCenterInteger;
    // The shader redeclares gl_FragCoord (with or without a layout).
    bool fragCoordRedeclared;
    bool fragCoordLayoutPending;
    int32_t depthLayout;
    bool usesPrecise;
    // The shader reads gl_SampleID by name; it reads gl_SamplePosition
    // (computed from gl_SampleID, which its tree then holds in its place).
    bool readsSampleId;
    bool readsSamplePosition;
    bool builtinMode;
    bool earlyFragmentTests;
    GlslAggregateNode* pendingEntryFunction;
    std::map<int32_t, int32_t> atomicCounterNextOffset;
    std::map<int32_t, std::map<int32_t, int32_t>> atomicCounterRanges;
    // Counted failures of the running parse that are not errors of the
    // language: an over-deep expression or macro expansion, or a declaration
    // beyond an implementation limit (each is also an error line).
    bool outOfMemory;

    static void Construct(GlslParseContext* context, GlslCompiler* compiler, GlslSymbolTable* table,
                          TreeBuilder* builder, const ContextApiInfo* api, int32_t language,
                          MessageSink* sink, int32_t optionWord);
    static void Destroy(GlslParseContext* context);

    // Reporting.
    void Error(int32_t location, const char* reason, const char* token, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void Warning(int32_t location, const char* reason, const char* token, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void Report(bool error, int32_t location, const char* reason, const char* token,
                const char* format, va_list arguments);
    void ReportSyntaxError(const char* token);
    void ReportConversionError(int32_t location, const char* token, const char* targetType,
                               const char* sourceType);
    void ReportUnaryOperandError(int32_t location, const char* op, const char* operandType);
    void ReportBinaryOperandError(int32_t location, const char* op, const char* leftType,
                                  const char* rightType);
    void MarkFailed() { failed = true; }
    int32_t CurrentLocation() const;

    // Extensions and predefined macros.
    static void BuildExtensionTable(GlslParseContext* context, const GlslHost* host);
    void DefineInitialMacros();
    void DefineVersionMacros();
    void ResetExtensionBehaviors();
    void SetExtensionBehavior(const char* name, int32_t behavior);
    void SetAllExtensionsBehavior(int32_t behavior);
    bool IsExtensionEnabled(const char* name);
    int RequireExtension(int32_t location, const char* name);
    bool AnyExtensionEnabled(ExtensionMask mask);
    bool AnyExtensionEnabledOrBuiltIn(ExtensionMask mask);

    // Language version.
    int SetVersion(int32_t version, int32_t profileWord);
    void SetDefaultVersion(int32_t levelCheck);
    void ResetGlobalScope(int32_t index);
    void EstablishVersion(int32_t index);

    // Version gates.
    int CheckMinimumVersion(int32_t desktopMinimum, int32_t esMinimum, ExtensionMask mask);
    int CheckVersionRange(int32_t desktopMinimum, int32_t desktopDeprecated, int32_t desktopRemoved,
                          int32_t esMinimum, int32_t esRemoved, ExtensionMask mask);
    bool IsFeatureAvailable(int32_t desktopMinimum, int32_t esMinimum);
    bool ArrayOperandsAllowed(GlslNode* left, GlslNode* right);
    bool CheckSymbolVersion(int32_t location, const char* name, GlslSymbol* symbol);
    bool IsSymbolAvailable(int32_t location, const char* name, GlslSymbol* symbol);
    int CheckReservedName(int32_t location, const char* name);

    // Symbols and declarations.
    GlslSymbol* FindSymbol(const char* name, bool* foundInBuiltIns, bool* outerLevel);
    void CheckRedefinition(const char* name, int32_t location);
    // Declares a built-in of that name for this stage, on demand; the
    // variable declared, or null.
    GlslSymbol* DeclareBuiltin(const char* name);
    int DeclareVariable(int32_t location, PoolString* name, const GlslType* type);
    int DeclareArrayVariable(int32_t location, PoolString* name, const GlslType* type,
                             GlslVariable** variable);
    int DeclareParameter(GlslType* type, PoolString* identifier, const PoolIntVector* sizes,
                         GlslParameter* parameter);
    GlslAggregateNode* BeginFunctionDefinition(int32_t location, GlslFunction* function);
    GlslAggregateNode* EndFunctionDefinition(GlslNode* parameters, GlslNode* body);
    void EndParse();
    // Declaration checks: 1 after reporting, 0 when the declaration passes.
    static bool ContainsSampler(const GlslType* type);
    int CheckConstInitialized(int32_t location, const char* identifier, GlslType* type);
    int CheckNoSampler(int32_t location, const GlslType* type, const char* reason);
    int CheckSamplerDeclaration(int32_t location, const GlslType* type,
                                bool fragCoordLayoutForbidden);
    int CheckImageVariable(GlslType* type);
    int CheckImageParameter(GlslType* type);
    int CheckAtomicCounterParameter(GlslType* type);
    int CheckParameterQualifiers(GlslType* type);
    int CheckStructUniformFields(const GlslType* structType);
    int CheckGeometryInputIsArray(int32_t location, const char* name, const GlslType* type);
    // Places an atomic counter at its binding's next free offset (or the
    // written one) and refuses overlapping counters.
    int CheckAtomicCounter(GlslType* type);
    // Calls and overloads.
    GlslNode* HandleFunctionCall(GlslCallRecord* call);
    void IdentifyCallee(GlslCallRecord* record, GlslNode* callee, int32_t location);
    GlslFunction* FindFunctionExact(int32_t location, GlslFunction* prototype,
                                    bool* foundInBuiltIns);
    GlslFunction* ResolveOverload120(int32_t location, GlslFunction* prototype, bool* builtIn);
    GlslFunction* ResolveOverload400(int32_t location, GlslFunction* prototype, bool* builtIn);
    int CheckOperatorExtensions(int32_t location, int32_t op);
    int CheckInterpolationArgument(int32_t location, int32_t op, GlslNode* node);
    int CheckStreamArgument(int32_t location, int32_t op, GlslNode* node);
    int CheckLValue(int32_t location, const char* text, GlslNode* node);
    // Declaration qualifier checks: 1 after reporting.
    int CheckDeclarationQualifiers(GlslType* type, const GlslType* enclosingBlock);
    int CheckInterfaceType(const GlslType* type);
    int CheckArrayQualifier(int32_t location, const GlslType* type);
    int CheckBindingLimit(const GlslType* type, int32_t lastBinding);
    void PropagateBlockQualifiers(GlslType* block);
    void PropagateBlockQualifiersAt(const GlslType* block, GlslType* type, int32_t depth);
    void DropOutermostDimensionOf(GlslType* type);
    bool AtLocalScope() const;
    // Qualifier merging: 1 when a conflict was an error.
    int MergeQualifiers(GlslType* accumulated, const GlslType* added);
    int MergeLayoutQualifiers(GlslType* accumulated, const GlslType* added, bool withFormat = true);
    int MergeLayoutValue(int32_t* current, int32_t incoming, int32_t unset, int32_t location,
                         const char* name, bool lastWins);
    int MergeLayoutValue(uint8_t* current, uint8_t incoming, uint8_t unset, int32_t location,
                         const char* name, bool lastWins);
    int UpdateLayoutValue(int32_t* current, int32_t incoming, int32_t unset, int32_t location,
                          const char* name);
    // Interface blocks.
    void AppendBlockMembers(PoolPtrVector* list, const PoolPtrVector* members);
    GlslType* DeclareBlockType(const GlslType* qualifiers, GlslType* type);
    GlslVariable* DeclareAnonymousBlockVariable(int32_t location, const GlslType* blockType);
    int DeclareAnonymousBlockMembers(int32_t location, const GlslType* blockType);
    int DeclareBlockMembers(int32_t location, const GlslType* block, bool hasInstanceName,
                            const GlslType* nested, const std::string& prefix,
                            const std::string& variableName);
    // Expression checks: 1 after reporting, 0 when the expression passes.
    int CheckConstantExpression(GlslNode* node);
    int CheckIntegerExpression(GlslNode* node, const char* token);
    int CheckGlobalScope(int32_t location, bool atGlobalScope, const char* token);
    int CheckNotVoid(int32_t location, const char* identifier, const GlslType* type);
    int CheckBoolExpression(int32_t location, GlslNode* node);
    int CheckBoolExpression(int32_t location, const GlslType* type);
    static bool MayRedeclareInvariant(const GlslVariable* variable);
    // Appends the label (null for default) to the innermost switch.
    int CheckCaseLabel(int32_t location, GlslCaseNode* caseNode, const char* labelText);
    int CheckBufferMemberRead(int32_t location, const char* operation, GlslNode* node);
    int CheckReadonlyBufferMember(int32_t location, const char* operation,
                                  GlslBinaryNode* selection);
    bool IsBufferSharedOrInParameter(GlslNode* node);
    // Array sizes and .length().
    int CheckArrayDimensions(int32_t location, const GlslType* type);
    // 1 after reporting; `size` gets the value (1 for a size below 1).
    int CheckArraySize(int32_t location, GlslNode* sizeNode, int32_t* size);
    int CheckBuiltInArrayIndex(GlslNode* arrayNode, int32_t index, int32_t location);
    // 1 when the per-vertex size agrees with the input primitive, 0 after
    // reporting.
    int CheckGeometryInputSize(int32_t location, const GlslType* type);
    // Moves the outer dimension of per-vertex inputs (and of tessellation
    // control outputs) to the type's per-vertex dimension.
    void MovePerVertexDimension(int32_t location, GlslType* type);
    static void SizeUnsizedArray(PoolIntVector** list, const PoolIntVector* source);
    GlslNode* ResolveLength(GlslCallRecord* call, const char* calleeName);
    GlslNode* MakeDeferredLength(GlslNode* object, int32_t location);
    // Stage layout declarations.
    void ApplyLayoutDeclaration(const GlslType* type);
    int SetWorkGroupSizeConstant(int32_t location, GlslVariable* variable);
    // Field selection.
    // A swizzle of a vector chosen at run time (a matrix column) whose
    // components are selected again: the vector itself, with the offsets
    // mapped through the swizzle; null (offsets untouched) for any other
    // base. The code generator reads a column of a row layout component by
    // component and would apply the inner swizzle to one row.
    static GlslNode* SwizzledRunTimeVector(GlslNode* base, int32_t* offsets, int32_t count);
    GlslNode* SelectField(GlslNode* base, int32_t location, const char* name,
                          int32_t fieldLocation);
    int ParseVectorSwizzle(const char* name, int32_t vectorSize, SwizzleOffsets* result,
                           int32_t location);
    int ParseMatrixField(const char* name, int32_t shape, MatrixField* result, int32_t location);
    GlslNode* AddConstVectorNode(const SwizzleOffsets& components, GlslNode* base,
                                 int32_t location);
    GlslNode* SelectConstantColumn(int32_t index, GlslNode* base, int32_t location);
    GlslNode* SelectConstantArrayElement(int32_t index, GlslNode* base, int32_t location);
    GlslNode* SelectConstantMember(const char* name, GlslNode* base, int32_t location);
    bool SelectInterfaceMember(int32_t location, GlslNode** expression, GlslNode* base,
                               const char* name);
    // The flattened variable a member selection on `base` starts from: the
    // symbol itself, an indexed one, or a structure array element inside
    // another structure array (t[i].s[j] gives s); null for anything else.
    GlslSymbolNode* FlattenedBase(GlslNode* base);
    // The index of t[i].s[j]'s flattened fields, i * n + j for the n
    // elements of s (`outer` is t[i].s, `inner` its element j); null when
    // it cannot be built.
    GlslBinaryNode* CombinedIndex(GlslBinaryNode* outer, GlslBinaryNode* inner, int32_t location);
    // The index of an element of an array of arrays of blocks (`index` is
    // its last subscript): the members hold the elements in row-major
    // order as one dimension. Null when it cannot be built.
    GlslBinaryNode* BlockElementIndex(GlslBinaryNode* index, int32_t location);
    bool FlattenedMemberDeclared(GlslNode* base, const char* name);
    // Constructors and initializer lists.
    GlslFunction* MakeConstructorPrototype(int32_t location, GlslType* type);
    int CheckConstructorArguments(int32_t location, GlslNode* arguments, GlslFunction* prototype);
    GlslNode* ConvertConstructorArgument(const GlslType* target, int32_t op, GlslNode* argument,
                                         int32_t location, bool keepComponent);
    GlslNode* ConvertStructConstructorArgument(GlslNode* argument, const GlslType* member,
                                               int32_t position, int32_t location,
                                               bool keepComponent);
    GlslNode* BuildConstructor(GlslNode* arguments, GlslFunction* prototype, int32_t location);
    GlslInitializerListNode* AppendInitializer(GlslNode* first, GlslNode* element);
    GlslInitializerListNode* FinishInitializerList(GlslNode* content);
    GlslNode* ConvertInitializerList(const GlslType* type, GlslInitializerListNode* list);
    // Checks and applies a declaration's initializer: 0 with the assignment
    // node in `out` (null when folded into a const), 1 after an error.
    int InitializeVariable(int32_t location, PoolString* name, GlslType* type,
                           GlslNode* initializer, GlslNode** out, GlslVariable* variable);
    // Refuses, with a counted error, a declaration whose size passes an
    // implementation limit; answers 1 when refused.
    int CheckImplementationLimit(int32_t location, const char* name, const GlslType* type);
};

void PushSwitchContext(GlslParseContext* context);

// Fills `values` from a constructor whose arguments are constants; true when
// the walk failed.
bool FoldConstantConstructorValues(TreeBuilder* builder, int32_t location, GlslNode* root,
                                   VokILconstUnion* values, int32_t op, GlslSymbolTable* table,
                                   const GlslType* type, bool singleArgument);
// The constant of a constructor aggregate whose arguments are all constant
// nodes, or null.
GlslConstantNode* FoldConstantConstructor(TreeBuilder* builder, GlslAggregateNode* constructor,
                                          GlslSymbolTable* table);
