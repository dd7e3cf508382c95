// Code units (the main body and each subroutine body of a program, each with
// its own instruction list), their tables and the call-graph walk.
#pragma once

#include <cstdint>

#include "compiler/il/il_instruction_list.h"
#include "compiler/il/slot_array.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/translate/bucket_hash_map.h"

class ILCodeUnit : public CompilerObject {
  public:
    enum Kind : int32_t {
        kMainBody = 0,
        kSubroutine = 1,  // opened by opcode 242
        kOptimizerBody = 2,
        kFunctionBody = 3,  // opened by opcode 256
    };

    // Result of the call-graph walk below a unit.
    struct CallDepth {
        int32_t cycle = 0;
        int32_t deepest = 0;
        int32_t largestWeight = 0;
        bool recursive = false;
    };

    static CompilerStatus Create(int32_t kind, int32_t id, ILCodeUnit** out);
    static void Release(ILCodeUnit** holder);

    ~ILCodeUnit() override;
    // Creates the unit's instruction list.
    virtual CompilerStatus Initialize();

    // The unit's list, decoded first.
    ILInstructionList* Instructions();

    // Walks the callees depth first from this unit at depth d with weight w.
    CallDepth ComputeCallDepth(int32_t depth, int32_t weight);
    // Clears the results and state of the walk.
    void ClearCallGraphState();
    // Appends other to links unless it is there already; 1, or 4 when the
    // vector cannot grow.
    static CompilerStatus AddUniqueLink(ILCodeUnit* other, SlotArray<ILCodeUnit>& links) {
        return links.AddUnique(other);
    }
    // Whether the compile builds a function of this unit: the call-tree walk
    // reached it and interface-call resolution did not leave it unselected.
    bool IsCompiled() const { return visited != 0 && flagB == 0; }

    uint64_t referenceCount = 0;
    int32_t kind = 0;
    int32_t id = 0;
    uint8_t done = 0;
    uint8_t inCycle = 0;
    uint8_t reachesRecursion = 0;
    uint8_t visited = 0;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
    int32_t depthBelow = 0;
    int32_t weightBelow = 0;
    int32_t cycleLength = 0;
    int32_t activeDepth = 0;
    SlotArray<ILCodeUnit> callers;
    SlotArray<ILCodeUnit> callees;
    int32_t slot = -1;
    int32_t secondId = 0;
    uint32_t counter = 0;
    // Calls (240, 241) that name this unit from units the call-tree walk
    // reached.
    int32_t callSiteCount = 0;
    // Set by the IL code analysis on a unit that calls other units.
    uint8_t callsOtherUnits = 0;
    // What the payload layouts read: the unit's key word and flag byte (a
    // set flag places the unit's key at register 0), the whole-range byte
    // and the number of constants the unit reads.
    uint32_t keyWord = 0;
    uint8_t flagByte = 0;
    uint8_t wholeRangeByte = 0;
    uint32_t constantCount = 0;
    ILInstructionList* instructions = nullptr;

  private:
    ILCodeUnit() = default;
};

class ILCodeUnitTable : public CompilerObject {
  public:
    static CompilerStatus Create(ILCodeUnitTable** out);
    static void Release(ILCodeUnitTable** holder);

    ~ILCodeUnitTable() override;
    virtual CompilerStatus Initialize() { return kStatusOk; }

    // Adds unit at the next slot, indexing it by id unless it is the main body.
    CompilerStatus AddUnit(ILCodeUnit* unit);
    uint32_t Count() const { return units.count; }
    ILCodeUnit* At(uint32_t i) const { return units.At(i); }
    // The first unit found for id through the id index, or null.
    ILCodeUnit* FindById(int32_t id) const;

    uint64_t referenceCount = 0;
    BucketHashMap idIndex;
    SlotArray<ILCodeUnit> units;

  private:
    ILCodeUnitTable() = default;
};
