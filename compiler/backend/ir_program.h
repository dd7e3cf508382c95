// The IR of one back-end compile: one IR function per IL code unit, each with
// its control-flow graph, the arena every instruction and block of the
// compile comes from, the use-def table the functions share, and the links to
// the program, the translator and the register layout. The compile drivers
// create one per attempt, run the pass pipeline and the native emission on it
// and release it.
#pragma once

#include <cstdint>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/pass_table.h"
#include "compiler/ir/bit_set.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/native/pointer_array.h"
#include "compiler/native/pooled_list.h"
#include "compiler/native/word_array_with_list.h"

class BackEndProgram;
class ILCodeUnit;
class ILTranslator;
class IREmitter;
class IRProgram;
class IRUseDefTable;
class RegisterLayout;
struct BackendContext;

class IRFunction : public CompilerObject {
  public:
    static constexpr uint32_t kAnalysisSets = 12;

    IRFunction(IRProgram* program, ILCodeUnit* unit, IRArena* arena,
               CompilerPlatformRecord platform)
        : program(program), codeUnit(unit), arena(arena), platform(platform) {}
    ~IRFunction() override;

    // Translates the code unit (or, without one, lets the translator emit the
    // vertex end) into a stream and cuts it into the function's graph.
    virtual CompilerStatus Build(ILTranslator* translator);
    virtual CompilerStatus CompletionHook() { return kStatusOk; }

    // Sum of the instruction counts of the graph's blocks.
    uint32_t GetInstructionCount() const;
    // True without a code unit or for a unit of kind 0.
    bool IsMainFunction() const;
    bool IsKindZero() const { return IsMainFunction(); }
    // The code unit's second flag byte and count word; 0 without a unit.
    uint8_t GetUnitFlag() const;
    uint32_t GetUnitCount() const;
    // The side array of 32-bit words: a fresh one of n zero words (the old
    // one released first); 4 and none when it cannot have n words.
    CompilerStatus CreateSideArray(uint32_t n);
    void ReleaseSideArray();
    WordArrayWithList* GetSideArray() const { return words; }
    // The code unit's calls-other-units flag and number of call sites; 0 for
    // the main program.
    uint8_t CallsOtherUnits() const;
    uint32_t GetCallSiteCount() const;
    // The function-level register names of the SSA construction: a new map
    // able to hold n entries (the old one released); 4 without memory (no
    // map then).
    CompilerStatus CreateRegisterMap(uint32_t n);
    UseDefArray<uint32_t>* GetRegisterMap() const { return registerMap; }
    void ReleaseRegisterMap();

    int64_t referenceCount = 0;
    IRProgram* program;
    ILCodeUnit* codeUnit;
    ControlFlowGraph* graph = nullptr;
    IRArena* arena;
    BitSet analysisSets[kAnalysisSets];
    BitSet thirteenthSet;
    WordArrayWithList* words = nullptr;
    uint32_t word = 0;
    CompilerPlatformRecord platform;
    uint8_t mark = 0;
    // Set to 0 and counted up by the SSA construction, one per call site.
    uint32_t callSiteCounter = 0;
    UseDefArray<uint32_t>* registerMap = nullptr;
};

// Allocates the function, takes one reference and builds it; on a failed
// build the reference is dropped, *out is null and the build's status is
// returned without bit 0.
CompilerStatus CreateIRFunction(IRProgram* program, ILCodeUnit* unit, ILTranslator* translator,
                                IRArena* arena, IRFunction** out, CompilerPlatformRecord platform);
void ReleaseIRFunction(IRFunction** holder);

// Functions of the kind-3 bodies by code-unit id: 53 buckets of entry lists.
class IRFunctionMap {
  public:
    static constexpr uint32_t kBuckets = 53;
    struct Entry {
        uint32_t firstId;
        uint32_t lastId;
        IRFunction* function;
    };
    using Bucket = PooledList<Entry*>;

    IRFunctionMap();
    ~IRFunctionMap() { Clear(); }
    IRFunctionMap(const IRFunctionMap&) = delete;
    IRFunctionMap& operator=(const IRFunctionMap&) = delete;

    // Stores the key as both ids; the map takes a reference on the function.
    // False when memory runs out.
    bool Insert(uint32_t id, IRFunction* function);
    IRFunction* Find(uint32_t id) const;
    // Releases every entry and bucket.
    void Clear();

    PointerArray<Bucket*> buckets;
    uint32_t highWater = 0;
    uint32_t entryCount = 0;
};

class IRProgram : public CompilerObject {
  public:
    IRProgram(ILTranslator* translator, RegisterLayout* layout, CompilerPlatformRecord platform)
        : platform(platform), translator(translator), registerLayout(layout) {}
    ~IRProgram() override;

    virtual CompilerStatus Init(BackEndProgram* program, ILTranslator* translator);

    uint32_t FunctionCount() const { return functions.count; }
    IRFunction* Function(uint32_t i) const { return i < functions.count ? functions.data[i] : nullptr; }
    IRFunction* GetMainFunction() const { return Function(0); }
    // Among entries 1 and up, the function whose code unit has the id.
    IRFunction* FindFunctionById(int32_t id) const;
    IRFunction* FindSubroutineFunction(uint32_t id) const { return functionMap.Find(id); }
    uint32_t GetWorkGroupDimension() const { return workGroupDimension; }
    void ClearFunctionMarks();
    // The first kind-6 second destination, walking the functions last to
    // first and their blocks in reverse forward order, that differs from
    // value; value when none does.
    uint32_t FindLastKind6SecondDestination(uint32_t value);
    uint32_t CoreFamily() const { return platform.CoreFamily(); }

    // Encodes the functions in array order, the main function first, and
    // keeps the main function from running into the others: a jump over them
    // (tessellation control) or the end-of-main instruction.
    CompilerStatus EmitNativeCode(IREmitter* emitter);

    // Runs the passes of one compile attempt in their fixed order (see the
    // pipeline source); may ask for a new attempt without some passes (the
    // four retry bytes) or, on an optional attempt, for none at all. The
    // register allocator writes the register count, the flag register count
    // and its pressure figure through the three out words (null: not kept).
    CompilerStatus RunPassPipeline(void* passContext, uint8_t finalAttempt, uint32_t retryIn,
                                   const uint32_t* limits, uint32_t budget, uint32_t secondLimit,
                                   uint32_t thirdLimit, uint8_t* recompileOut, uint8_t retryOut[4],
                                   uint32_t* registerCountOut, uint32_t* flagRegisterCountOut,
                                   uint32_t* pressureOut, uint32_t programType, uint32_t sizeValue);
    // One analysis record per function at the function's index; with flag 0
    // each record's hook runs.
    CompilerStatus BuildFunctionRecords(PointerArray<void*>* records, uint32_t flag);
    // The three phases of the phased rewrite, unless the program is Vec4.
    CompilerStatus RunPhasedRewrite();
    CompilerStatus RunSpareRegisterPass(WordArrayWithList* first, WordArrayWithList* second,
                                        BitSet* set, WordArrayWithList* third,
                                        int32_t pipelineValue, uint32_t zero, uint8_t* changed);
    // Called by the general register allocator.
    CompilerStatus RunDataFlowAnalysis(uint32_t registerCount, const uint32_t selectors[10],
                                       uint32_t mode);
    CompilerStatus MarkMessageRuns();
    // Gives every phi the register count of the values it merges, sweeping
    // until nothing changes (the passes library holds them).
    CompilerStatus PropagatePhiRegisterCounts();
    static CompilerStatus PropagateBlockPhiRegisterCounts(IRBlock* block, RegisterLayout* layout,
                                                          uint32_t* changes, void* decided);

    // Stores the function at index i, growing the array; false when it cannot.
    bool StoreFunction(uint32_t i, IRFunction* function);

    int64_t referenceCount = 0;
    PointerArray<IRFunction*> functions;
    uint32_t functionHighWater = 0;
    IRFunctionMap functionMap;
    BitSet programRegisters;
    BackEndProgram* program = nullptr;
    IRArena arena;
    CompilerPlatformRecord platform;
    BackendContext* backendContext = nullptr;
    uint8_t computeSetUpDone = 0;
    IRUseDefTable* useDefTable = nullptr;
    ILTranslator* translator;
    RegisterLayout* registerLayout;
    uint8_t singleRegion = 0;
    uint32_t workGroupDimension = 4;
    // The passes the pipeline runs, and who is told of the stand-ins' calls.
    const BackEndPassTable* passes = &StandInPassTable();
    PassRecorder* passRecorder = nullptr;

  private:
    CompilerStatus BuildFunctionBodies(BackEndProgram* program, ILTranslator* translator);
    CompilerStatus BuildTableZeroFunctions(BackEndProgram* program, ILTranslator* translator);
};

// Allocates and initialises the program with one reference; 4 and *out null
// without memory; on a failed Init the program is dropped and *out is null.
CompilerStatus CreateIRProgram(BackEndProgram* program, ILTranslator* translator,
                               RegisterLayout* layout, IRProgram** out,
                               CompilerPlatformRecord platform);
void ReleaseIRProgram(IRProgram** holder);

// Called by the analyses and the allocators after each function; no work.
inline void RunIRDebugHook(IRFunction*, uint32_t, uint32_t, uint32_t) {}
