// The per-program record of a back-end program's declaration tables, IL
// lists, code units and the summary of its declarations and IL scan.
#pragma once

#include <cstdint>
#include <mutex>

#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_index_set.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ilopt/push_constant_layout.h"
#include "compiler/ir/bit_set.h"

class BackEndProgram;

// Pairs of (new body id << 32 | old body id) made by the body-id uniquing.
class BodyAliasList {
  public:
    virtual ~BodyAliasList() { free(pairs); }
    // False when the array cannot grow.
    bool Append(uint32_t newId, uint32_t oldId);
    uint32_t NewId(uint32_t i) const { return static_cast<uint32_t>(pairs[i] >> 32); }
    uint32_t OldId(uint32_t i) const { return static_cast<uint32_t>(pairs[i]); }

    uint64_t* pairs = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t highestCount = 0;
};

struct ILRegisterFileSet {
    static constexpr uint32_t kOutputOrdinals = 32;

    ILInputTable* inputTable = nullptr;
    ILOutputTable* outputTable = nullptr;
    ILIndexRange* temporaries = nullptr;
    ILIndexedTempTable* indexedTempArrays = nullptr;
    ILResourceTable* textureTable = nullptr;
    ILResourceTable* imageTable = nullptr;
    ILResourceTable* thirdResourceTable = nullptr;
    ILSamplerTable* samplerTable = nullptr;
    ILIndexSet* type7Set = nullptr;
    ILIndexSet* type6Set = nullptr;
    uint32_t type6Mask = 0;
    ILOutputTable* secondOutputTable = nullptr;
    ILOutputTable* thirdOutputTable = nullptr;
    // The extra constant table (one binding entry when it has members).
    ILIndexSet* extraConstantTable = nullptr;
    uint32_t infoArrayCount = 0;
    uint32_t* infoArray = nullptr;
    ILIndexPool* indexPool = nullptr;
    ILListTable* listTable = nullptr;
    ILRangeTable* rangeTable = nullptr;
    void* stageBlock = nullptr;
    ILInstructionList* mainList = nullptr;
    ILCodeUnitTable* codeUnits[2] = {};
    BodyAliasList* bodyAliases = nullptr;
    PushConstantLayout* slotTable = nullptr;
    BitSet* resourceSetA = nullptr;
    BitSet* resourceSetB = nullptr;
    BitSet* resourceSetC = nullptr;
    BitSet* resourceSetD = nullptr;
    uint8_t hasControlFlow = 0;
    uint8_t hasPredication = 0;
    uint8_t allowsType10 = 0;
    uint8_t allowsType27 = 0;
    uint8_t allowsType29 = 0;
    uint8_t inputUsage20Or22 = 0;
    uint8_t outputUsage20Or22 = 0;
    uint8_t outputUsage23 = 0;
    uint8_t outputUsage24 = 0;
    uint8_t carriedByte = 0;
    uint8_t indexedTemporariesUsed = 0;
    uint8_t temporaryOffsetsUsed = 0;
    uint32_t textureArgumentMask = 0;
    uint8_t relativeType5Or19 = 0;
    uint8_t relativeSamplers = 0;
    uint8_t twoDimensionalConstantBuffers = 0;
    uint8_t functionTablesDirty = 0;
    uint8_t specialUsageOutputs = 0;
    uint8_t outputFlag = 0;
    uint8_t usesOpcodes309Or310 = 0;
    uint8_t operandMarks = 0;
    uint32_t usage20Mask = 0;
    uint32_t usage22Mask = 0;
    uint32_t outputOrdinals[kOutputOrdinals] = {};
    uint8_t usesDoubleConversions = 0;
    uint8_t relativeConstantBuffers = 0;
    uint8_t usage27InputPresent = 0;
    uint32_t usage27InputRegister = 0;
    uint32_t usage27InputMask = 0;
    uint8_t usage25InputPresent = 0;
    uint32_t usage25InputRegister = 0;
    uint32_t usage25InputMask = 0;
    uint32_t resourceUseMask = 0;
    uint8_t declarationsFinished = 0;
    uint8_t carriedByteB = 0;
    uint8_t carriedByteC = 0;
    // The program binds the whole texture range E or the whole constant
    // buffer range A, and reads the extra constant buffer.
    uint8_t wholeRangeE = 0;
    uint8_t wholeRangeA = 0;
    uint32_t usesExtraConstantBuffer = 0;
    // The program's three mode words (the SIMD translator's mode set-up and
    // the passes' mode mask read them).
    uint32_t modeWords[3] = {0, 0, 0};
    // What the translators read of the set: the vertex header carries the
    // clip distances; the option flag (fragment outputs keep saturation on
    // moves, a 16-wide two-half layout may switch to one half); the discard
    // pre-scan; three flag bytes (QueryRegisterFileFlags).
    uint8_t clipDistancesInHeader = 0;
    uint8_t optionFlag = 0;
    uint8_t discardScanFlag = 0;
    // The fragment prologue copies the payload registers that hold inputs.
    uint8_t copyPayloadRegisters = 0;
    uint8_t registerFileFlags[3] = {0, 0, 0};
    // A geometry program in client mode 2 may emit past its maximum vertex
    // count: the translator then neither cuts nor ends at the maximum.
    uint8_t vertexLimitOverride = 0;
    // The input registers read per component x, y, z, w (bit r mod 32) and
    // the constant slots read (bit slot mod 64), found by the passes.
    uint32_t inputComponentMasks[4] = {0, 0, 0, 0};
    uint64_t constantSlotMask = 0;
    // Set while the IL is scanned; the instruction combiner then protects the
    // producers of marked side-effect sources.
    uint8_t protectMarkedSources = 0;
    uint8_t hasCalls = 0;
    uint8_t insideSubroutine = 0;
    uint8_t writesType19 = 0;
    int32_t ifDepth = 0;
    int32_t loopDepth = 0;
    int32_t functionSlotCount = 0;
    int32_t subroutineSelectorCount = 0;
    int32_t programValues[3] = {};
    uint64_t word64 = 0;
    uint32_t resourceSetE[4] = {};
    uint32_t resourceSetF[4] = {};
    // Per component c: bit i set when some instruction writes component c
    // of output i (outputs past 63 are not tracked).
    uint64_t writtenOutputMasks[4] = {};
    uint8_t fragmentKernelFlag = 0;
    // Every call is wrapped in the call-depth guard.
    uint8_t callDepthGuarded = 0;
    // Constant data known at compile time (a leading word, then vec4
    // elements), owned by the caller that set it; null when none.
    const uint32_t* constantData = nullptr;
    uint32_t constantDataCount = 0;
    // Bit k: constant buffer k is still read through the constant-buffer
    // register file (constant-buffer promotion).
    uint32_t usedConstantBuffers = 0;
    // The constant register that holds the record buffer's size (opcode
    // 449 lowering), taken once per program.
    uint8_t recordSizeRegisterSet = 0;
    uint32_t recordSizeRegister = 0;
    // The variant's input component masks (all ones: every component) and
    // its program word, stored by each variant compile.
    int32_t componentMasks[4] = {-1, -1, -1, -1};
    uint32_t variantProgramWord = 0;
    int32_t secondComponentMasks[4] = {-1, -1, -1, -1};
    BackEndProgram* owner = nullptr;
    // Serialises the compiles of programs that share this set.
    std::mutex compileLock;

    // Finalises every table, drops empty code-unit tables and the alias list
    // and computes the output summary; answers 1.
    CompilerStatus FinalizeInfoTables();
    // Frees everything the set holds (the set itself is freed by the caller).
    void DestroyTables();
    // 1 while the declarations are open, 2 once finished.
    CompilerStatus DeclarationsOpenStatus() const { return declarationsFinished ? 2 : 1; }
    void SetMainILList(ILInstructionList* list) { mainList = list; }
    void ReleaseMainILList() { ILInstructionList::Release(&mainList); }
    uint32_t GetResourceUseMask() const { return resourceUseMask; }
};

// Sets bit i of a 128-bit set held in four words (i below 128).
inline void SetWideBit(uint32_t (&words)[4], uint32_t i) {
    if (i < 128) words[i / 32] |= 1u << (i % 32);
}
