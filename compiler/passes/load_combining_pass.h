// Combines kind-0 message loads of one surface and address: loads whose
// offsets lie within a window become one wider load after the group's first
// load, loads a dominating block's wider load covers read it, and the reads
// of every served load are renamed so the served loads become dead. One
// load class per run: B (opcode 7), C (opcodes 6 and 104) or D (counted
// opcodes 4 and 105).
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "compiler/ir/bit_set.h"
#include "compiler/passes/back_end_pass.h"

class IRBlock;
class IRInstruction;

enum LoadClass : uint8_t { kLoadClassB = 0, kLoadClassC = 1, kLoadClassD = 2 };

// What identifies one source of loads.
struct LoadKey {
    uint32_t surface = 0;
    uint8_t addressed = 0;
    uint32_t addressRegister = 0;
    uint8_t addressChannel = kIdentitySwizzle;
    uint8_t parameterFlag = 0;
    uint32_t parameterRegister = 0;
    uint8_t parameterSubRegister = 0;
    uint32_t secondAddressWord = 0;

    bool Matches(const LoadKey& other) const;
};

// One (key, offset) of a table.
struct LoadEntry {
    int32_t offset = 0;
    uint32_t blockId = 0;
    uint32_t reg = 0xFFFF;
    uint32_t length = 0;
    int32_t base = 0;
    uint8_t grouped = 0;
};

// Keys in the order they were first met, each with its entries sorted by
// offset.
class LoadTable {
  public:
    LoadEntry* Find(const LoadKey& key, int32_t offset);
    bool Contains(const LoadKey& key, int32_t offset) { return Find(key, offset) != nullptr; }
    void Insert(const LoadKey& key, const LoadEntry& entry);
    void Remove(const LoadKey& key, int32_t offset);
    // Removes every entry made by the block, and keys left without entries.
    void RemoveBlock(uint32_t blockId);

    struct Group {
        LoadKey key;
        std::vector<LoadEntry> entries;
    };
    std::vector<Group> groups;

  private:
    Group* FindGroup(const LoadKey& key);
};

class LoadCombiningPass : public BackEndPass {
  public:
    using BackEndPass::BackEndPass;

    CompilerStatus Run(uint32_t dispatchWidth, const uint32_t* limits, uint8_t classB,
                       uint8_t classC, uint8_t classD);

    uint32_t CountCandidates();
    bool IsCandidate(IRInstruction* instruction) const;
    // The key and offset of a candidate load; false when it is not one in
    // this run (a class-D load without an index scale).
    bool KeyOf(IRBlock* block, IRInstruction* load, LoadKey* key, int32_t* offset);
    void TraceAddress(IRBlock* block, IRInstruction* load, LoadKey* key, int32_t* offset);
    bool StripIndexScale(IRBlock* block, IRInstruction* load, LoadKey* key);
    CompilerStatus ProcessFunction(ControlFlowGraph* graph);
    CompilerStatus ProcessBlock(IRBlock* block);
    CompilerStatus CreateWideLoad(IRBlock* block, IRInstruction* load, const LoadKey& key,
                                  LoadEntry* head, uint32_t size, IRInstruction** last);
    CompilerStatus RenameUses(IRBlock* block, bool* renamed);

  private:
    uint32_t RegisterPosition(int32_t rel) const;
    uint32_t Remapped(uint32_t reg) const;

    LoadClass loadClass = kLoadClassB;
    uint32_t width = 8;
    uint32_t window = 0;
    LoadTable scope;
    // The replacement of each register (UINT32_MAX: none) and the registers
    // read 4 sub-register units into theirs.
    std::vector<uint32_t> replacement;
    BitSet upperHalf;
    // Wide load destination to the first destination of its split.
    std::unordered_map<uint32_t, uint32_t> remap;
};

CompilerStatus CreateLoadCombiningPass(IRProgram* program, LoadCombiningPass** out);
void ReleaseLoadCombiningPass(LoadCombiningPass** holder);
// The pipeline's run of variant 0 (class B), 1 (class C) or 2 (class D).
CompilerStatus RunLoadCombining(IRProgram* program, uint32_t dispatchWidth, const uint32_t* limits,
                                uint8_t classB, uint8_t classC, uint8_t classD);
