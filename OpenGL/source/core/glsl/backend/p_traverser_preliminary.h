// The first back-end pass: walks a linked stage the way it executes, from
// main through every call, building the call graph, detecting recursion,
// marking reads and writes, handing precision down, and checking and
// recording array indexing. Its tables serve the later passes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OpenGL/source/core/glsl/backend/back_end_traverser.h"
#include "OpenGL/source/core/glsl/backend/sorted_vector_map.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/name_hash.h"

struct GlslType;

// A variable that later needs a second register.
struct PairedRegisterRecord {
    std::string name;
    int32_t firstRegister = 0;
    const GlslType* firstType = nullptr;
    int32_t secondRegister = 0;
    const GlslType* secondType = nullptr;
    uint8_t flag = 0;
};
using PairedRegisterList = std::vector<PairedRegisterRecord>;

int32_t FindPairedRegisterRecord(const PairedRegisterList& list, const std::string& name);
void SetFirstRegister(PairedRegisterList* list, const std::string& name, int32_t number,
                      const GlslType* type);
void SetSecondRegister(PairedRegisterList* list, const std::string& name, int32_t number,
                       const GlslType* type);

struct FunctionCallSite {
    GlslAggregateNode* call;
    PoolNodeVector* arguments;
    // One per parameter: 1 binds the argument variable to the parameter.
    std::vector<uint8_t> bindings;
};

// Symbol ids, each once, in ascending order: a function's set takes an
// insertion for every symbol visit under it.
class SymbolIdSet : public SortedVectorSet<int32_t> {
  public:
    void insert(int32_t id) {
        // A function reaches a few dozen symbols: room for them at once
        // rather than growth by doubling.
        if (capacity() == 0) reserve(32);
        SortedVectorSet::insert(id);
    }
};

struct FunctionRecord {
    PoolNodeVector* parameters = nullptr;
    GlslNode* body = nullptr;
    std::vector<FunctionCallSite> callSites;
    SortedVectorSet<GlslAggregateNode*> outgoingCalls;
    SymbolIdSet referencedSymbols;

    // The site of a call of this function, null when it was not recorded.
    const FunctionCallSite* FindCallSite(const GlslAggregateNode* call) const;
};

struct CallBinding {
    PoolNodeVector* arguments;
    PoolNodeVector* parameters;
    const std::vector<uint8_t>* bindings;
};

// The records of a stage's functions by name; every call the passes walk
// looks its callee up, by the name the call node holds.
class FunctionMap {
  public:
    using RecordTable = NameTable<FunctionRecord>;

    FunctionRecord& Entry(const std::string& name) { return records_[name]; }
    const std::vector<FunctionCallSite>* FindCallSites(std::string_view name) const;
    GlslNode* FindBody(std::string_view name) const;
    PoolNodeVector* FindParameters(std::string_view name) const;
    bool Contains(std::string_view name) const { return records_.find(name) != records_.end(); }
    const FunctionCallSite* FindCallSite(const GlslAggregateNode* call) const;
    // False when the call was not recorded.
    bool GetCallBinding(const GlslAggregateNode* call, CallBinding* out) const;
    const FunctionRecord* Find(std::string_view name) const;
    // The record to change, null when the function has none.
    FunctionRecord* FindEntry(std::string_view name);
    RecordTable& Records() { return records_; }

  private:
    RecordTable records_;
};

struct SubroutineUniformUse {
    int32_t elementCount = 0;
    int32_t callCount = 0;
    // The dimensions of an array (outermost first); empty for a single one.
    std::vector<int32_t> arraySizes;
};

struct SubroutineTypeRecord {
    uint8_t called = 0;
    std::vector<GlslAggregateNode*> implementations;
    std::map<std::string, SubroutineUniformUse> uniformUse;
};

struct SubroutineImplementationState {
    uint8_t called = 0;
    std::set<int32_t> bodyIds;
};

struct SubroutineInterfaceRecord {
    int32_t interfaceId = -1;
    int32_t callSiteCount = -1;
    int32_t arraySize = -1;
    std::vector<int32_t> tableIds;
};

struct SubroutineFunctionTableRecord {
    int32_t tableId = 0;
    std::vector<int32_t> bodyIds;
};

struct StageSubroutineArea;
struct ShaderContainer;
class RegisterManager;

// What the preliminary pass learns of subroutines, completed by the
// allocate pass into the stage's function tables and interfaces.
struct SubroutineTables {
    std::map<std::string, SubroutineTypeRecord> types;
    StageSubroutineArea* stageArea = nullptr;
    std::map<GlslAggregateNode*, SubroutineImplementationState> implementations;
    // The keys of `implementations` in the order of their definitions: the
    // order their bodies are emitted in (the map's own order is that of the
    // nodes' addresses, which differs from run to run).
    std::vector<GlslAggregateNode*> implementationOrder;
    std::vector<SubroutineInterfaceRecord> interfaces;
    std::vector<SubroutineFunctionTableRecord> functionTables;
    RegisterManager** registerManager = nullptr;
    std::vector<int32_t> interfaceSlots;

    // Enters the called types, their uniforms and functions into the
    // stage's area of the program's uniform manager (once per area).
    void Build();
    // 1 and the message when a called type has uniforms but no function.
    int32_t CheckTypes(std::string* message) const;
    // The function tables and interfaces, one table per uniform and
    // function, one body per call site.
    void AssignIndices();
    void Declare(ShaderContainer* container) const;
};

// Array key -> highest constant index + 1, or the declared size.
using ImplicitArraySizes = std::map<std::string, int32_t>;
// Array key -> slot in the constant index use, -1 once indexed by an
// expression.
using ConstantIndexSlots = std::map<std::string, int32_t>;
// One byte per constant index of each slot: 1 when that index was used.
using ConstantIndexUse = std::vector<std::vector<uint8_t>>;

class PreliminaryTraverser : public BackEndTraverser, public SubroutineDeclarationSource {
  public:
    PreliminaryTraverser(InfoLog* programLog, InfoLog* verboseLog, int32_t stageKind);

    // The collected subroutine bodies, function tables and interfaces, into
    // the code generator's new container.
    void DeclareSubroutines(ShaderContainer* container) override { subroutines.Declare(container); }

    void BeginTraversal(GlslNode* root) override;
    void* VisitSymbol(GlslSymbolNode* node, void* context) override;
    void* VisitUnary(GlslUnaryNode* node, void* context) override;
    void* VisitBinary(GlslBinaryNode* node, void* context) override;
    void* VisitAggregate(GlslAggregateNode* node, void* context) override;
    void* VisitBranch(GlslBranchNode* node, void* context) override;
    void EndTraversal() override;

    PairedRegisterList doubleMatrixAttributes;
    PairedRegisterList readFragmentOutputs;
    FunctionMap functions;
    SubroutineTables subroutines;
    std::set<GlslAggregateNode*> activeImplementations;
    std::vector<GlslAggregateNode*> callStack;
    // The records of the calls on the stack, found once per call: every
    // symbol visited is noted in each of them.
    std::vector<FunctionRecord*> callRecords;
    std::string currentFunction;
    FunctionRecord* currentRecord = nullptr;  // found on the first symbol use
    ImplicitArraySizes implicitArraySizes;
    ConstantIndexSlots constantIndexSlots;
    ConstantIndexUse constantIndexUse;
    // Arrays named whole somewhere (assigned, passed, compared): every
    // element counts as read.
    std::set<std::string> wholeArrayUses;
    // Two-level arrays of arrays: the flat elements (outer * inner + inner
    // index) read through both subscripts, the number of constant outer
    // subscripts seen and how many of those came with an inner subscript
    // (read through it alone, an outer element counts whole).
    struct ArrayOfArraysUse {
        int32_t inner = 0;
        std::vector<uint8_t> flat;
        int32_t outerUses = 0;
        int32_t coveredUses = 0;
    };
    std::map<std::string, ArrayOfArraysUse> arrayOfArraysUses;
    // The elements of a top-level array the stage reads: the highest
    // constant index + 1, or 0 when it is indexed at run time, used whole
    // or not seen indexed (every element then counts).
    int32_t ReadElementBound(const std::string& key) const;
    // Bit e set when element e of the array `key` is read at a constant
    // index; 0 when every element counts (a whole-array or run-time-index
    // use, or an element past 63).
    uint64_t ReadElementMask(const std::string& key) const;
    static bool IsArrayOfArrays(const GlslType& type);
    // Notes the flat elements `node` (an element of `array`[outerIndex])
    // reads of a two-level array of arrays.
    void NoteArrayOfArraysElement(const GlslSymbolNode* array, GlslNode* outerIndex,
                                  const GlslBinaryNode* node);
    uint8_t writing = 0;
    uint8_t reading = 0;
    int32_t stageKind;

  private:
    // The symbol operand of the index being walked: it is not used whole.
    const GlslNode* indexedOperand = nullptr;
    void NoteWholeArrayUse(const GlslSymbolNode* symbol);
    void RegisterFunction(GlslAggregateNode* definition);
    // Whether the static call graph of the stage's functions, main's or
    // not, has a cycle.
    bool CallGraphHasCycle();
    void RegisterSubroutineImplementation(GlslAggregateNode* definition);
    void* VisitUserCall(GlslAggregateNode* node, void* context);
    void VisitSubroutineCall(GlslAggregateNode* node, void* context);
    void RecordCall(const std::string& caller, FunctionRecord* callee, GlslAggregateNode* call);
    void RecordSymbolUse(int32_t symbolId);
    void ClassifySymbol(const GlslSymbolNode* node);
    void ComputeArgumentBindings();
    void ReportOutOfRange(const std::string& key, const char* which);
    bool RecordConstantIndex(const std::string& key, const GlslSymbolNode* symbol, uint32_t index);
    bool RecordExpressionIndex(const std::string& key, const GlslSymbolNode* symbol);
};
