// The GLSL code generator: lowers the prepared tree of one stage, operation
// by operation, into IL in the stage's shader container, and hands the
// container and the stage resources on in a kernel record.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <vector>

#include "OpenGL/source/core/glsl/codegen/codegen_value.h"
#include "OpenGL/source/core/glsl/codegen/double_lanes.h"
#include "OpenGL/source/core/glsl/codegen/pending_instruction.h"

class InfoLog;
class RegisterManager;
class StageProgramResources;
struct CompileContext;
struct KernelRecord;
struct ShaderContainer;
struct ShaderContainerHandle;
struct ShaderIR;

// Declares the subroutine bodies, tables and interfaces a program collected
// into a new container.
class SubroutineDeclarationSource {
  public:
    virtual void DeclareSubroutines(ShaderContainer* container) = 0;

  protected:
    ~SubroutineDeclarationSource() = default;
};

// Root of the GLSL back-end objects.
class GlslBackEndObject {
  public:
    virtual ~GlslBackEndObject() = default;
};

// The operations the code emission pass drives, in their interface order.
// Statuses: 0 success; 3 not handled; 5 a missing value, out of memory or not
// allowed in the stage; 6 no room for a register; 8 no built-in expansion.
struct DoubleLanes;

class ShaderCodeGeneratorBase : public GlslBackEndObject {
  public:
    ShaderCodeGeneratorBase(InfoLog* programLog, InfoLog* verboseLog, int32_t stageIndex);
    ~ShaderCodeGeneratorBase() override = default;

    virtual StageProgramResources* GetStageResources() = 0;
    virtual int32_t GetRegisterDescriptor(const CodegenValue* value, RegisterDescriptor* out) = 0;
    virtual int32_t NullQuery() { return 0; }
    virtual int32_t EmitUnaryOperation(int32_t code, CodegenValue* result,
                                       CodegenValue* operand) = 0;
    virtual int32_t EmitBinaryOperation(int32_t code, CodegenValue* result, CodegenValue* a,
                                        CodegenValue* b) = 0;
    virtual int32_t EmitTernaryOperation(int32_t code, CodegenValue* result, CodegenValue* a,
                                         CodegenValue* b, CodegenValue* c) = 0;
    virtual int32_t EmitControlFlow(int32_t code) = 0;
    virtual int32_t EmitFragmentShaderOrdering(int32_t code, CodegenValue* result) = 0;
    virtual int32_t EmitBuiltinCall(int32_t code, CodegenValue* result,
                                    CodegenValueList* arguments);
    virtual int32_t EmitSampling(int32_t code, const void* callInfo, CodegenValue* result,
                                 CodegenValueList* arguments) = 0;
    virtual int32_t EmitImageOperation(int32_t code, CodegenValue* result,
                                       CodegenValueList* arguments) = 0;
    virtual int32_t EmitAtomicCounterOperation(int32_t code, CodegenValue* result,
                                               CodegenValue* counter) = 0;
    virtual int32_t EmitAtomicMemoryOperation(int32_t code, CodegenValue* result,
                                              CodegenValueList* arguments) = 0;
    virtual int32_t EmitBarrier(int32_t code) = 0;
    virtual int32_t BeginShader(const CompileContext* context) = 0;
    virtual int32_t FillKernelRecord(KernelRecord* record, const CompileContext* context,
                                     uint8_t flag, uint64_t tessellationCounts) = 0;
    virtual ShaderContainerHandle* FinishShader(int32_t count) = 0;
    virtual int32_t NormalizeBooleanArgument(int32_t code, CodegenValue* out,
                                             const CodegenValue& argument) = 0;
    virtual bool IsBooleanInputArgument(const CodegenValue& argument) = 0;
    virtual int32_t SetGeometryLayout(const ShaderIR* ir) = 0;
    virtual int32_t SetFragmentLayout(uint8_t flagA, uint8_t flagB) = 0;
    virtual int32_t SetTessControlLayout(const CompileContext* context, const ShaderIR* ir) = 0;
    virtual int32_t SetTessEvalLayout(const CompileContext* context, const ShaderIR* ir) = 0;
    virtual int32_t SetComputeLayout(const CompileContext* context, const ShaderIR* ir) = 0;
    virtual int32_t SetContainerOption(uint8_t option, const ShaderIR* ir) = 0;

    // Matrix determinant and inverse of the base compositions; matrices
    // are read through their column index.
    int32_t EmitMatrixDeterminant(CodegenValue* result, CodegenValue* matrix);
    int32_t EmitMatrixInverse(CodegenValue* result, CodegenValue* matrix);
    int32_t EmitDeterminant2(CodegenValue* destination, const CodegenValue* const* columns,
                             int32_t type);
    int32_t EmitDeterminant3(CodegenValue* destination, const CodegenValue* const* columns,
                             int32_t type);
    int32_t EmitDeterminant4(CodegenValue* destination, const CodegenValue* const* columns,
                             int32_t type);
    // Rows of the inverse from the columns and d = (1/det, -1/det).
    int32_t EmitInverseRows(CodegenValue* result, const CodegenValue* const* columns, uint32_t n,
                            const CodegenValue& d, int32_t type);
    int32_t ScalarTemporary(struct ExpansionTemporary* temporary, int32_t type);

    // The creator's reference; the generator is destroyed when it drops to 0.
    void AddReference() { ++referenceCount; }
    void DropReference();

    int32_t referenceCount = 1;
    InfoLog* programLog;
    InfoLog* verboseLog;
    int32_t stageIndex;
    SubroutineDeclarationSource* subroutineSource = nullptr;
};

class ShaderCodeGenerator : public ShaderCodeGeneratorBase {
  public:
    // Null when a member cannot be made (the caller reports "Unable to
    // create code generator in BE compile.").
    static ShaderCodeGenerator* Create(RegisterManager* manager, InfoLog* programLog,
                                       InfoLog* verboseLog, int32_t stageIndex);
    ~ShaderCodeGenerator() override;

    StageProgramResources* GetStageResources() override { return resources_; }
    int32_t GetRegisterDescriptor(const CodegenValue* value, RegisterDescriptor* out) override;
    int32_t EmitUnaryOperation(int32_t code, CodegenValue* result, CodegenValue* operand) override;
    int32_t EmitBinaryOperation(int32_t code, CodegenValue* result, CodegenValue* a,
                                CodegenValue* b) override;
    int32_t EmitTernaryOperation(int32_t code, CodegenValue* result, CodegenValue* a,
                                 CodegenValue* b, CodegenValue* c) override;
    int32_t EmitControlFlow(int32_t code) override;
    int32_t EmitFragmentShaderOrdering(int32_t code, CodegenValue* result) override;
    int32_t EmitBuiltinCall(int32_t code, CodegenValue* result,
                            CodegenValueList* arguments) override;
    // `callInfo` is the call's SamplingCallInfo.
    int32_t EmitSampling(int32_t code, const void* callInfo, CodegenValue* result,
                         CodegenValueList* arguments) override;
    int32_t EmitImageOperation(int32_t code, CodegenValue* result,
                               CodegenValueList* arguments) override;
    int32_t EmitAtomicCounterOperation(int32_t code, CodegenValue* result,
                                       CodegenValue* counter) override;
    int32_t EmitAtomicMemoryOperation(int32_t code, CodegenValue* result,
                                      CodegenValueList* arguments) override;
    int32_t EmitBarrier(int32_t code) override;
    int32_t BeginShader(const CompileContext* context) override;
    int32_t FillKernelRecord(KernelRecord* record, const CompileContext* context, uint8_t flag,
                             uint64_t tessellationCounts) override;
    ShaderContainerHandle* FinishShader(int32_t count) override;
    int32_t NormalizeBooleanArgument(int32_t code, CodegenValue* out,
                                     const CodegenValue& argument) override;
    bool IsBooleanInputArgument(const CodegenValue& argument) override;
    int32_t SetGeometryLayout(const ShaderIR* ir) override;
    int32_t SetFragmentLayout(uint8_t flagA, uint8_t flagB) override;
    int32_t SetTessControlLayout(const CompileContext* context, const ShaderIR* ir) override;
    int32_t SetTessEvalLayout(const CompileContext* context, const ShaderIR* ir) override;
    int32_t SetComputeLayout(const CompileContext* context, const ShaderIR* ir) override;
    int32_t SetContainerOption(uint8_t option, const ShaderIR* ir) override;

    // Resolves and appends one pending instruction; 0, or the first failing
    // resolver's status (then nothing is appended).
    int32_t EmitPendingInstructions(PendingInstruction* pending, uint32_t sourceCount,
                                    uint32_t destinationCount);

    // The destination's operand description; 0 and nothing filled without
    // a destination.
    int32_t MakeDestinationOperand(const CodegenValue* destination, ILOperandDesc* out);
    class OperatorLowerer* Lowerer() const {
        return lowerer_;
    }
    ShaderContainer* Container() const;
    RegisterManager* Manager() const { return manager_; }
    bool NothingEmitted() const { return nothingEmitted_; }
    bool UsesDfdy() const { return usesDfdy_; }
    const ILOperandDesc& ConstantOperand(uint32_t i) const { return constantOperands_[i]; }

  private:
    ShaderCodeGenerator(RegisterManager* manager, InfoLog* programLog, InfoLog* verboseLog,
                        int32_t stageIndex);

    // Appends a built instruction and clears the nothing-emitted flag: 0,
    // 5 when the IL cannot encode it (or there is no container), 6 when the
    // stream could not grow.
    [[nodiscard]] int32_t Append(class ILInstruction* instruction);
    // A temporary of `type` with `components` components in one location.
    int32_t DeclareTemporary(class RegisterHandle* handle, int32_t type, uint32_t components,
                             CodegenValue* value, ILOperandDesc* desc);
    // One instruction with the result as destination 0 and the given
    // sources; helpers of the expansions.
    int32_t EmitSamplePositionRead(CodegenValue* result, const ILOperandDesc& resultDesc,
                                   CodegenValue* operand, const ILOperandDesc& operandDesc);
    int32_t EmitSimple(
        int32_t opcode, CodegenValue* result, const ILOperandDesc* resultDesc,
        std::initializer_list<std::pair<const CodegenValue*, const ILOperandDesc*>> sources,
        int32_t compareKind = -1, int32_t tokenField = -1);
    int32_t ExpandBinaryOperation(int32_t code, CodegenValue* result, CodegenValue* a,
                                  CodegenValue* b, ILOperandDesc* descs);
    // Steps an operation with a 32-bit result over the two registers of
    // its double sources; -1 when they lie in one register.
    int32_t EmitDoubleStepsIntoWords(
        CodegenValue* result, const ILOperandDesc& rd, CodegenValue* const* sources,
        const bool* registers, const ILOperandDesc* sourceDescs, size_t count,
        const std::function<int32_t(CodegenValue*, const ILOperandDesc&, CodegenValue* const*)>&
            emit);
    // Booleans and integers to the doubles of one register.
    int32_t EmitConversionToDouble(int32_t code, CodegenValue* result, const ILOperandDesc& rd,
                                   const CodegenValue& operand, const ILOperandDesc& od,
                                   const DoubleLanes& lanes);
    // The doubles of one register to signed or unsigned integers.
    int32_t EmitConversionFromDouble(int32_t code, CodegenValue* result, const ILOperandDesc& rd,
                                     const CodegenValue& operand, const ILOperandDesc& od);
    // Division of the doubles of one register (result and operands mapped
    // onto their words).
    int32_t EmitSoftDoubleDivision(CodegenValue* result, CodegenValue* n, CodegenValue* d,
                                   ILOperandDesc* descs);
    // A component-wise operation writing doubles: register by register
    // (one component at a time where a source's doubles lie in different
    // registers), each step given operands mapped onto the lanes of one
    // register.
    using DoubleStep =
        std::function<int32_t(CodegenValue* result, const ILOperandDesc& rd,
                              CodegenValue* const* sources, const ILOperandDesc* descs)>;
    int32_t EmitDoubleSteps(CodegenValue* result, const ILOperandDesc& rd,
                            CodegenValue* const* sources, const ILOperandDesc* sourceDescs,
                            size_t count, const DoubleStep& step);
    // trunc, floor, ceil, round, roundEven, fract, inversesqrt and sqrt of
    // doubles: register by register, then on the words of one register's
    // doubles.
    int32_t EmitDoubleComponentSteps(int32_t code, CodegenValue* result, const ILOperandDesc& rd,
                                     const CodegenValue& argument, const ILOperandDesc& ad);
    int32_t EmitDoubleWordBuiltin(int32_t code, CodegenValue* result, const ILOperandDesc& rd,
                                  const CodegenValue& x, const ILOperandDesc& xd);
    // clamp, clamping to 0..1, mix, mod and smoothstep of doubles, from
    // double operations and built-ins.
    int32_t EmitDoubleComposition(int32_t code, CodegenValue* result, CodegenValueList* arguments);
    // A double vector's component read by a dynamic index: the selection
    // into a scalar temporary held by `handles`, which replaces *value
    // (*replaced true); other values are left as they are.
    int32_t SelectDynamicDoubleComponent(CodegenValue* value, const ILOperandDesc& desc,
                                         std::list<class RegisterHandle>* handles, bool* replaced);
    // A write through a dynamic index to a component of a double vector:
    // `compute` into a scalar temporary, then the component the index
    // names takes it (*written true); other results are left.
    int32_t WriteDynamicDoubleComponent(const CodegenValue& result, const ILOperandDesc& desc,
                                        const std::function<int32_t(CodegenValue*)>& compute,
                                        bool* written);
    // Whether an index equals a number, into a boolean.
    int32_t EmitIndexTest(const CodegenValue& index, uint32_t number, CodegenValue* test);
    // faceforward, reflect and refract of doubles.
    int32_t EmitDoubleReflection(int32_t code, CodegenValue* result, CodegenValueList* arguments);
    // isnan and isinf of doubles.
    int32_t EmitDoubleClassification(int32_t code, CodegenValue* result, const ILOperandDesc& rd,
                                     const CodegenValue& argument, const ILOperandDesc& ad);
    // dot, length, distance and normalize of doubles.
    int32_t EmitDoubleGeometricBuiltin(int32_t code, CodegenValue* result, CodegenValue* a,
                                       CodegenValue* b);
    int32_t EmitDoubleBuiltinCall(int32_t code, CodegenValue* result, CodegenValueList* arguments,
                                  ILOperandDesc* descs);
    int32_t ExpandPlainBinaryOperation(int32_t code, CodegenValue* result, CodegenValue* a,
                                       CodegenValue* b, const ILOperandDesc& rd,
                                       const ILOperandDesc& ad, const ILOperandDesc& bd);
    // interpolateAtCentroid, -Sample and -Offset (codes 252-254) of an
    // array element chosen at run time.
    static bool IndexedAtRunTime(const CodegenValue& v);
    int32_t EmitInterpolationOfEachElement(int32_t code, CodegenValue* result,
                                           CodegenValue* interpolant, CodegenValue* operand);
    // interpolateAtOffset: the offset in sixteenths of a pixel, rounded to
    // integers, then the interpolation at it (IL 339).
    int32_t EmitInterpolateAtOffset(CodegenValue* result, const ILOperandDesc& resultDesc,
                                    CodegenValue* interpolant, const ILOperandDesc& interpolantDesc,
                                    CodegenValue* offset, const ILOperandDesc& offsetDesc);
    // Narrows a binary operation on doubles of one register to the 32-bit
    // channels of its lanes; 3 for what has no expansion yet.
    int32_t MapDoubleOperation(int32_t code, CodegenValue* result, CodegenValue* a, CodegenValue* b,
                               ILOperandDesc* descs);
    int32_t EmitReduction(int32_t opcode, CodegenValue* result, const ILOperandDesc* resultDesc,
                          const CodegenValue& temporary, const ILOperandDesc& temporaryDesc,
                          uint32_t count);
    int32_t EmitCompareAndBranch(int32_t code, CodegenValue* a, CodegenValue* b);
    // Buffer operands, addressed in bytes through their element index: the
    // index copied and scaled to bytes, component (and column) indexes
    // added; loads into a temporary before the instruction, stores of the
    // written temporary after it. `*single` tells whether an index that
    // picks one component was folded into the address.
    int32_t PrepareBufferAddress(CodegenValue* value, const ILOperandDesc& desc,
                                 struct BufferScratch* scratch, bool foldColumn,
                                 bool* single = nullptr);
    // The byte address of a buffer variable's element into its element
    // index: its offset plus, for every array level of its chain (its own
    // and those of the structure arrays it is a member of), the level's
    // index times the stride its layout gives. The chain is consumed; 3
    // for an indexed block instance.
    int32_t ResolveAccessChain(CodegenValue* value, const ILOperandDesc& desc,
                               struct BufferScratch* scratch);
    int32_t SwizzledComponent(CodegenValue* value, const ILOperandDesc& desc,
                              struct BufferScratch* scratch, const CodegenValue** index);
    int32_t ScaleIndexValue(CodegenValue* index, uint32_t factor, struct BufferScratch* scratch);
    // The relative-index word of a buffer operand whose block (of a block
    // array) is chosen by its outer index held in a register.
    int32_t OuterIndexWord(const CodegenValue& value, struct BufferScratch* scratch,
                           ILOperand* word);
    // Moves the control shader's invocation id into a new int temporary of
    // `temporaries`, which `*index` then names.
    int32_t LoadInvocationId(class TemporaryScope* temporaries, CodegenValue** index);
    // Points every index of `v` named gl_InvocationID (the second
    // dimension too when `withSecond`) at a temporary loaded with the id.
    int32_t ReplaceInvocationIds(class TemporaryScope* temporaries, CodegenValue* v,
                                 bool withSecond);
    // A control shader's read of a per-vertex output at a vertex index
    // other than gl_InvocationID itself: the patch's entry holds the
    // vertex's values only from a barrier on, while its own vertex is the
    // register it writes. Reads both into temporaries of `temporaries` and
    // keeps the register's where the index equals the invocation id;
    // `*value` and `*desc` then name the result, which holds what the
    // instruction reads in its order (`packedOffset` is what the caller
    // adds to the selectors of a packed output).
    int32_t SelectOwnOutputVertex(CodegenValue* value, ILOperandDesc* desc, uint32_t packedOffset,
                                  class TemporaryScope* temporaries);
    // Moves component x of special register 0 of `type` into `into`.
    int32_t MoveSpecialRegister(uint32_t type, const ILOperandDesc& into, uint32_t swizzle);
    // After the instruction wrote `written`: a selection block on the
    // element index of `value`, each case moving it into its element.
    int32_t StoreByElementSwitch(const CodegenValue& value, const ILOperandDesc& desc,
                                 const ILOperandDesc& written);
    int32_t AddScaledIndex(CodegenValue* address, const CodegenValue& index, uint32_t stride,
                           struct BufferScratch* scratch);
    int32_t LoadBufferOperand(int32_t opcode, const CodegenValue* destination, CodegenValue* value,
                              ILOperandDesc* desc, struct BufferScratch* scratch);
    int32_t StoreBufferDestination(const CodegenValue& value, const ILOperandDesc& desc,
                                   const ILOperandDesc& written, struct BufferScratch* scratch);
    // The source word of a byte address (a literal or a register's x).
    int32_t FillAddressSource(class ILInstruction* in, uint32_t n, const CodegenValue& address);
    // Predicate component c = (index == values[c]), for c = 0 to 3.
    int32_t EmitPredicateCompare(const CodegenValue& index);
    int32_t EmitPredicateCompare(const CodegenValue& index, const uint32_t values[4]);
    // Predicate component c = (component c of `value` == that of `other`).
    int32_t EmitPredicateCompare(const CodegenValue& value, const ILOperandDesc& valueDesc,
                                 const CodegenValue& other);
    // A one-component int temporary of `temporaries`, read as its x.
    int32_t DeclareIntScalar(class TemporaryScope* temporaries, struct ExpansionTemporary** scalar);
    // The register offset of a two-row matrix element's column (`column`
    // null: the first) from the offset of its register pair.
    int32_t PackedMatrixColumn(const CodegenValue* column, const ILOperandDesc& desc,
                               class TemporaryScope* temporaries, CodegenValue* registerOffset);
    // Elements of stage input and output arrays that share registers (four
    // of one component or two of two to a register), chosen at run time:
    // the register is the index divided by the elements per register, the
    // element's components by the remainder, through the predicate. A read
    // moves the element into a temporary of `temporaries`, which *value
    // then names; a store moves what the instruction wrote into the element.
    int32_t LoadPackedElement(CodegenValue* value, ILOperandDesc* desc,
                              class TemporaryScope* temporaries);
    int32_t StorePackedElement(const CodegenValue& value, const ILOperandDesc& desc,
                               const CodegenValue& written, const ILOperandDesc& writtenDesc);
    // The index's register offset and its element's position in the
    // register of a shared-register array, with the predicate set for
    // that position.
    int32_t SelectPackedPosition(const CodegenValue& index, uint32_t components,
                                 class TemporaryScope* temporaries, CodegenValue* registerOffset);
    // Appends `in` once per case of a selection block on `index`, case k
    // writing only channel channels[k] of destination 0.
    int32_t WriteComponentBySwitch(class ILInstruction* in, const CodegenValue& index,
                                   const uint32_t channels[4]);
    bool IsWholeRegister(const CodegenValue& value, const ILOperandDesc& desc) const;
    // Whether an operation on the value works on one register (or a
    // strided run of components) rather than expanding as a whole matrix;
    // a matrix expansion whose parts would expand again answers 3.
    bool AddressesOneRegister(const CodegenValue& value, const ILOperandDesc& desc) const;
    // frexp, ldexp, packing, carries, bit fields and findMSB; 8 for any
    // other code.
    int32_t EmitBitBuiltin(int32_t code, CodegenValue* result, CodegenValueList& arguments,
                           ILOperandDesc* descriptors);
    int32_t SplitStridedUnaryOperation(int32_t code, CodegenValue* result, CodegenValue* operand);
    int32_t SplitStridedBinaryOperation(int32_t code, CodegenValue* result, CodegenValue* a,
                                        CodegenValue* b);
    // A double operand whose register is chosen at run time (an element,
    // a column) is given a register offset in a temporary of `offsets`
    // (*moved true); other values are left as they are.
    int32_t AddressDoubleRegister(CodegenValue* v, const ILOperandDesc& d,
                                  std::list<struct ExpansionTemporary>* offsets, bool* moved);
    // A temporary of four doubles that an operation whose steps may read
    // their result writes first.
    int32_t DeclareDoubleStepTemporary(const CodegenValue& result, struct ExpansionTemporary* t);
    // transpose of a double matrix, double by double.
    int32_t EmitDoubleTranspose(CodegenValue* result, CodegenValue* operand,
                                const ILOperandDesc& resultDesc);
    int32_t EmitMatrixUnaryOperation(int32_t code, CodegenValue* result, CodegenValue* operand,
                                     const ILOperandDesc& resultDesc,
                                     const ILOperandDesc& operandDesc);
    // The matrix families of the binary operations: only the second
    // operand whole, only the first, both. Descriptors: result, a, b.
    int32_t ExpandVectorWithMatrix(int32_t code, CodegenValue* result, CodegenValue* a,
                                   CodegenValue* b, const ILOperandDesc* descs);
    int32_t ExpandMatrixWithVector(int32_t code, CodegenValue* result, CodegenValue* a,
                                   CodegenValue* b, const ILOperandDesc* descs);
    int32_t ExpandMatrixWithMatrix(int32_t code, CodegenValue* result, CodegenValue* a,
                                   CodegenValue* b, const ILOperandDesc* descs);
    // outerProduct of doubles: a column at a time.
    int32_t ExpandOuterProductByColumn(CodegenValue* result, CodegenValue* a, CodegenValue* b,
                                       const ILOperandDesc& rd);
    // A scalar with each register of a whole matrix, in operand order.
    int32_t EmitScalarWithMatrix(int32_t code, CodegenValue* result, CodegenValue* scalar,
                                 CodegenValue* matrix, const ILOperandDesc& matrixDesc,
                                 bool scalarFirst);
    using MatrixFamily = int32_t (ShaderCodeGenerator::*)(int32_t, CodegenValue*, CodegenValue*,
                                                          CodegenValue*, const ILOperandDesc*);
    // Runs `family` into a temporary of the result's shape, then moves it
    // into the result.
    int32_t ExpandThroughResultTemporary(MatrixFamily family, int32_t code, CodegenValue* result,
                                         CodegenValue* a, CodegenValue* b,
                                         const ILOperandDesc* descs);
    // result = sum over k < count of register k of `matrix` times
    // component k of `vector`: one multiply, then multiply-adds.
    int32_t EmitMultiplyAddChain(CodegenValue* result, CodegenValue* matrix,
                                 const ILOperandDesc& matrixDesc, const CodegenValue& vector,
                                 uint32_t count);
    // textureSize: the size query, the layer count of arrays moved into
    // place; buffer samplers read their size parameter.
    int32_t EmitTextureSize(CodegenValue* result, CodegenValueList& arguments,
                            ILOperandDesc* descs);
    // Built-in calls whose result or arguments are matrix rows or columns
    // spread over registers: those go through single-register temporaries.
    int32_t EmitBuiltinCallThroughTemporaries(int32_t code, CodegenValue* result,
                                              CodegenValueList* arguments);
    // Whether `v` names a double matrix its block keeps row by row, and
    // whether an operation's result or sources do (never while such a
    // matrix is being moved to or from a local).
    bool IsRowMajorDoubleMatrix(const CodegenValue& v) const;
    bool TouchesRowMajorDoubles(const CodegenValue* result,
                                std::initializer_list<const CodegenValue*> sources) const {
        if (viewingRowMajorDoubles_) return false;
        if (result != nullptr && IsRowMajorDoubleMatrix(*result)) return true;
        for (const CodegenValue* s : sources)
            if (s != nullptr && IsRowMajorDoubleMatrix(*s)) return true;
        return false;
    }
    // Runs `operate` on the result with such sources (given as copies)
    // replaced by column-major locals holding the elements they read, and
    // such a result by a local whose elements the operation may write then
    // go to the block. `handled` false (and nothing run) when no operand
    // names one.
    int32_t ThroughRowMajorDoubles(CodegenValue* result, CodegenValue* const* sources, size_t count,
                                   const std::function<int32_t(CodegenValue*)>& operate,
                                   bool* handled);

    class OperatorLowerer* lowerer_ = nullptr;
    StageProgramResources* resources_ = nullptr;
    RegisterManager* manager_ = nullptr;
    // The manager's stage kind (-1 without a manager), which every emission
    // consults.
    int32_t stageKind_ = -1;
    bool nothingEmitted_ = true;
    bool usesDfdy_ = false;
    ShaderContainerHandle* handle_ = nullptr;
    CodegenValue chainTargets_[13];
    CodegenValue chainSources_[13];
    CodegenValue piValue_;
    ILOperandDesc constantOperands_[8];
    std::map<int32_t, int32_t> atomicCounterRegisters_;
    const CompileContext* context_ = nullptr;
    // The register offsets that double operands are moved by.
    DoubleRegisterOffsets registerOffsets_;
    // Set while a row-major double matrix of a block moves to or from a
    // local: those moves name the block's matrix as it lies.
    bool viewingRowMajorDoubles_ = false;
    // Set while SelectOwnOutputVertex reads the patch's entry.
    bool readingOutputEntry_ = false;
    // The temporaries of the emissions running.
    TemporaryArena temporaries_;
};

// Order of the generator's constant operands.
enum GeneratorConstantOperand : uint32_t {
    kOperandZeroFloat,
    kOperandZeroInt,
    kOperandOneFloat,
    kOperandMinusOneFloat,
    kOperandHalfPi,
    kOperandPi,
    kOperandDegreesToRadians,
    kOperandRadiansToDegrees,
};
