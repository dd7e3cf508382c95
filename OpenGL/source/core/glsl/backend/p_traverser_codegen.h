// The code emission pass: walks the prepared tree of a stage once more and
// drives the code generator operation by operation and statement by
// statement. Values travel between visits as ExpressionValues.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "OpenGL/source/core/glsl/backend/back_end_passes.h"
#include "OpenGL/source/core/glsl/backend/expression_value.h"
#include "OpenGL/source/core/glsl/builtin_tables.h"
#include "OpenGL/source/core/glsl/semantic/glsl_type.h"

class AllocateTraverser;
class PreliminaryTraverser;
class ShaderCodeGeneratorBase;
struct CompileContext;

// The child-walking defaults with an ExpressionValue as argument and
// result: the argument is the destination a parent offers, the result the
// value the child produced.
class CodeEmissionTraverserBase : public BackEndPassTraverser<CodeEmissionTraverserBase> {
  public:
    using BackEndPassTraverser::BackEndPassTraverser;
    void* VisitConstant(GlslConstantNode*, void*) override { return nullptr; }
    void* VisitSymbol(GlslSymbolNode*, void*) override { return nullptr; }
};

// The basic type of a value: its type's, or its immediates'.
int32_t ValueBasicType(const ExpressionValue* v);

struct FunctionRecord;

class CodeEmissionTraverser : public CodeEmissionTraverserBase {
  public:
    // A non-zero error code when the generator could not begin the shader.
    CodeEmissionTraverser(const CompileContext* context, const BuiltinOperationTables* tables,
                          PreliminaryTraverser* preliminary, AllocateTraverser* allocate,
                          ShaderCodeGeneratorBase* generator, int32_t stageKind,
                          InfoLog* programLog, InfoLog* verboseLog);
    ~CodeEmissionTraverser() override;

    void* VisitConstant(GlslConstantNode* node, void* destination) override;
    void* VisitSymbol(GlslSymbolNode* node, void* destination) override;
    void* VisitUnary(GlslUnaryNode* node, void* destination) override;
    void* VisitBinary(GlslBinaryNode* node, void* destination) override;
    void* VisitAggregate(GlslAggregateNode* node, void* destination) override;
    void* VisitSelection(GlslSelectionNode* node, void* destination) override;
    void* VisitSwitch(GlslSwitchNode* node, void* destination) override;
    void* VisitCase(GlslCaseNode* node, void* destination) override;
    void* VisitLoop(GlslLoopNode* node, void* destination) override;
    void* VisitBranch(GlslBranchNode* node, void* destination) override;
    void BeginTraversal(GlslNode* root) override;
    // Writes back the fragment outputs the shader read.
    void EndTraversal() override;

    // Hands one operation to the generator: into the destination when it
    // can take the value as it stands, else into a new temporary, which is
    // returned.
    ExpressionValue* EmitOperation(const OperationDescriptor& descriptor,
                                   ExpressionValue* destination,
                                   std::span<ExpressionValue* const> operands);
    ExpressionValue* EmitOperation(const OperationDescriptor& descriptor,
                                   ExpressionValue* destination,
                                   std::initializer_list<ExpressionValue*> operands) {
        return EmitOperation(descriptor, destination, {operands.begin(), operands.size()});
    }
    ExpressionValue* MakeTemporary(const GlslType* type);
    // A matrix this pass computed into plain temporaries, copied into a
    // temporary of its own that a run-time index may address relatively.
    ExpressionValue* IndexableMatrix(ExpressionValue* matrix);
    ExpressionValue* SelectUniformBlockMember(GlslBinaryNode* node, ExpressionValue* left,
                                              uint32_t member, int32_t count);
    // Index operands that are themselves indexed become int temporaries.
    void FlattenIndexValues(ExpressionValue* value);
    ExpressionValue* MaterializeIndexValue(ExpressionValue* index);
    void MaterializeIndexOperands(ExpressionValue* v, bool withBlock);
    // destination = source, whatever their shape: arrays element by
    // element, structures member by member, uniforms as initial values.
    void Assign(ExpressionValue* destination, ExpressionValue* source);
    // Spreads the sources' components over the destination, chosen by its
    // shape (constructors and aggregate constants).
    void Distribute(ExpressionValue* destination, std::span<ExpressionValue* const> sources);
    // Copies every read fragment output's working register into the output.
    void WriteBackFragmentOutputs();
    void FlushPendingIncrements();

    ExpressionValueContext values;

  private:
    ExpressionValue* Walk(GlslNode* node, ExpressionValue* destination) {
        return static_cast<ExpressionValue*>(BackEndTraverser::Walk(node, destination));
    }
    void Fail(int32_t code) {
        if (errorCode == 0) errorCode = code;
    }
    void Store(int32_t code) {
        if (code != 0) Fail(code);
    }
    ExpressionValue* Zero(int32_t basicType);
    ExpressionValue* One(int32_t basicType);
    // Opens a block on (value compared with false) by a control operation.
    void EmitTest(int32_t code, ExpressionValue* value);
    void EmitControl(int32_t code);
    // The call's arguments (all but `skipped`) as the operation's operands.
    ExpressionValue* EmitBuiltinCall(GlslAggregateNode* node, const OperationDescriptor& d,
                                     ExpressionValue* destination,
                                     const GlslNode* skipped = nullptr);
    // EmitOperation for a built-in whose out arguments, where written
    // through a swizzle, go through temporaries of their own shape (which
    // replace them in `arguments`; the swizzled ones are destroyed here).
    ExpressionValue* EmitCallWithOutArguments(const OperationDescriptor& d,
                                              ExpressionValue* destination,
                                              std::span<ExpressionValue*> arguments,
                                              std::span<const GlslType* const> types);
    ExpressionValue* EmitFtransform(ExpressionValue* destination);
    ExpressionValue* EmitTextureGatherOffsets(GlslAggregateNode* node, OperationDescriptor d,
                                              ExpressionValue* destination);
    ExpressionValue* EmitConstructor(GlslAggregateNode* node, ExpressionValue* destination);
    void StoreUniformInitialValue(ExpressionValue* destination, ExpressionValue* source);
    void AssignArray(ExpressionValue* destination, ExpressionValue* source);
    void AssignStruct(ExpressionValue* destination, ExpressionValue* source);
    int32_t MemberCount(const ExpressionValue* v) const;
    ExpressionValue* MemberValue(ExpressionValue* v, uint32_t index);
    ExpressionValue* ArrayMemberOfElement(ExpressionValue* v, ExpressionValue* member,
                                          const GlslType& declared);
    // Registers from one element of the array held in `number` to the next
    // in a named uniform block; -1 outside one.
    int64_t UniformBlockStride(uint32_t number) const;
    // Turns the element index of a structure array of a named uniform block
    // into its registers' offset from the first element; false on failure.
    bool CountBlockElementRegisters(ExpressionValue* v);
    // index × factor as a new value (a temporary when the index is held in
    // a register), counting registers when `registers`; null on failure.
    ExpressionValue* ScaledIndex(const ExpressionValue* index, int64_t factor, bool registers);
    void AddToArrayIndexBase(ExpressionValue* v, ExpressionValue* index);
    void IndexOuterArrayLevel(ExpressionValue* v, ExpressionValue* index,
                              const PoolIntVector& innerSizes);
    void AssignFirstComponent(ExpressionValue* destination,
                              std::span<ExpressionValue* const> sources);
    void AssignVectorFromList(ExpressionValue* destination,
                              std::span<ExpressionValue* const> sources);
    // Fills a matrix element by element: a scalar on the diagonal, a matrix
    // (padded with the identity), or the sources' components in order.
    void AssignFromComponents(ExpressionValue* destination,
                              std::span<ExpressionValue* const> sources);
    void AssignStructFromList(ExpressionValue* destination,
                              std::span<ExpressionValue* const> sources);
    void AssignArrayFromList(ExpressionValue* destination,
                             std::span<ExpressionValue* const> sources);
    static std::vector<ExpressionValue*> Gather(std::span<ExpressionValue* const> sources,
                                                size_t* next, uint64_t needed);
    struct ArrayStep {
        ExpressionValue* value;
        bool constant;
        int32_t start;
        int32_t step;  // what the index adds from one element to the next
    };
    ArrayStep PrepareArrayStep(ExpressionValue* v);
    // Makes element j (counted from the first stepped) the selected one.
    void SelectArrayElement(const ArrayStep& step, int64_t j);
    // == and != of whole arrays and structures into a bool.
    ExpressionValue* CompareAggregates(const OperationDescriptor& d, ExpressionValue* destination,
                                       ExpressionValue* left, ExpressionValue* right);
    // One scalar immediate per component of an aggregate or matrix constant.
    std::vector<ExpressionValue*> ConstantComponents(const GlslConstantNode* node);
    // Emits the called function's body in place, its parameters bound to
    // the arguments or copied in and out.
    ExpressionValue* InlineFunctionCall(GlslAggregateNode* call, const FunctionRecord& callee,
                                        ExpressionValue* destination);
    // Whether an argument whose call site gave no binding may stand for the
    // parameter instead of a copy: never for a variable the callee itself
    // reaches, which it could change under the parameter.
    bool CanBindArgument(const GlslSymbolNode* parameter, const ExpressionValue* argument,
                         const GlslNode* argumentNode, const FunctionRecord& callee,
                         uint8_t parametersWritten, bool nameWritten, bool unique) const;
    // A call whose out arguments of another type go through temporaries,
    // assigned to the arguments after it: the arguments' elements are the
    // ones their indexes name before the call. Its value is the call's.
    ExpressionValue* EmitCallCopyBack(GlslAggregateNode* node);
    // Reads the argument's run-time element indexes into temporaries, so
    // that a parameter bound to it, or the write back after the call, keeps
    // the elements chosen at the call.
    void HoldArgumentIndexes(ExpressionValue* argument);
    // For a structure parameter the callee writes: copies the argument's
    // data members in and binds each opaque member's register to the
    // argument's member, listed in `bound` for unbinding after the call.
    using MemberBindings = std::vector<std::pair<uint32_t, ExpressionValue*>>;
    void BindOpaqueMembers(ExpressionValue* parameter, ExpressionValue* argument,
                           MemberBindings* bound);
    // Subroutines: the types served by common functions share one return
    // value and one set of parameter registers, made from the first
    // implementation of the first of them.
    struct SubroutineValues {
        ExpressionValue* returnValue = nullptr;
        std::vector<ExpressionValue*> parameters;
        std::vector<int32_t> qualifiers;
    };
    void PrepareSubroutineValues();
    const SubroutineValues* SubroutineSlot(size_t type) const;
    // A call through a subroutine uniform: one call operation after the
    // arguments are copied into the shared parameters.
    ExpressionValue* EmitSubroutineCall(GlslAggregateNode* node, ExpressionValue* destination);
    // One body of a subroutine implementation, numbered currentBodyNumber_.
    void EmitSubroutineBody(GlslAggregateNode* node);
    // After a loop or switch inside an inlined call that may return: leave
    // the enclosing one-trip loop once the return flag is set.
    void BreakOnReturnFlag();

    const CompileContext* compileContext_;
    const BuiltinOperationTables* tables_;
    PreliminaryTraverser* preliminary_;
    AllocateTraverser* allocate_;
    ShaderCodeGeneratorBase* generator_;
    int32_t stageKind_;
    std::vector<GlslNode*> loopTerminals_;
    std::vector<ExpressionValue*> returnValues_;
    std::vector<ExpressionValue*> returnFlags_;
    GlslAggregateNode* currentInlineCall_ = nullptr;
    std::vector<SubroutineValues> subroutineValues_;
    std::map<std::string, uint32_t> subroutineCallCounts_;
    uint32_t currentBodyNumber_ = 0;
    bool emittingSubroutineBodies_ = false;
    std::vector<GlslNode*> loopConditions_;
    // Per open loop: the switches open inside it, and the flag a continue
    // of a do-while inside one of them sets when the loop ends there (a
    // break there leaves only the switch; each enclosing switch's end then
    // breaks on the flag). Null when no continue of the loop is in a switch.
    std::vector<int32_t> loopSwitchDepths_;
    std::vector<ExpressionValue*> loopExitFlags_;
    struct PendingIncrement {
        ExpressionValue* value;
        int32_t count;
    };
    std::map<uint32_t, PendingIncrement> pendingIncrements_;
    // Registers of the temporaries this pass made: a value held in one is
    // no other expression's and needs no isolating copy. Kept sorted; they
    // are numbered in increasing order, so a new one is appended.
    std::vector<uint32_t> temporaries_;
    // Set by an index held in a register that reads a column of a matrix
    // expression, for the index of that matrix below it.
    bool rowChosenAtRunTime_ = false;
    // The argument list handed to the generator, kept for the next
    // operation's arguments.
    CodegenValueList arguments_;
    // Zero and one of float, double, int and bool.
    ExpressionValue* zeros_[4] = {};
    ExpressionValue* ones_[4] = {};
    GlslType boolType_;
    GlslType intType_;
};

// The emission step of RunBackEndPasses that runs the pass above.
class CodeEmission : public BackEndEmission {
  public:
    CodeEmission(const CompileContext* context, const BuiltinOperationTables* tables,
                 ShaderCodeGeneratorBase* generator)
        : context_(context), tables_(tables), generator_(generator) {}
    int32_t Run(GlslNode* root, PreliminaryTraverser* preliminary, AllocateTraverser* allocate,
                int32_t stageKind, InfoLog* programLog, InfoLog* verboseLog) override;

  private:
    const CompileContext* context_;
    const BuiltinOperationTables* tables_;
    ShaderCodeGeneratorBase* generator_;
};
