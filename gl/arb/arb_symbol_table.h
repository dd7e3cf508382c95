// The per-context table that both ARB program parsers resolve names in: the
// predefined binding trees, the declarations and instructions of the
// program being compiled, and its counters.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "gl/arb/arb_instructions.h"
#include "gl/arb/arb_symbols.h"

class ArbProgram;
struct GLContext;

inline constexpr int kArbVertexProgramKind = 0;
inline constexpr int kArbFragmentProgramKind = 1;
inline constexpr int kArbOutputSlots = 24;
inline constexpr int kArbPositionOutput = 19;  // result.position
inline constexpr int kArbTextureUnits = 16;
inline constexpr uint32_t kArbPositionInvariantOption = 0x1;

struct ArbTextureUnitUse {
    int32_t target;
    uint8_t used;
    uint8_t shadow;
    int32_t rectangleSlot;
};

class ArbSymbolTable {
  public:
    ArbSymbolTable();
    ~ArbSymbolTable();
    ArbSymbolTable(const ArbSymbolTable&) = delete;
    ArbSymbolTable& operator=(const ArbSymbolTable&) = delete;

    // Predefined trees: `state` in the global list, the others in the list
    // of the program kind that sees them. The table owns them.
    void AddGlobalName(ArbSymbol* symbol);
    void AddKindName(int kind, ArbSymbol* symbol);

    // Exact name in the global list, then the kind's list, then the
    // declarations; the first match wins.
    ArbSymbol* Find(const char* name, int kind) const;
    ArbSymbol* AddSymbol(ArbSymbol* symbol);
    ArbAlias* FindEqualBinding(const ArbSymbol* binding) const;
    ArbSymbol* FindRelativeArrayBinding(const ArbSymbol* binding) const;
    // A declared constant with the same bits (no NaN), else a new one,
    // counted as a constant only.
    ArbConstant* FindOrAddConstant(float x, float y, float z, float w);
    // Always a new constant, counted as a constant and as a parameter.
    ArbConstant* AddConstant(float x, float y, float z, float w);
    void AppendInstruction(ArbInstruction* instruction);
    void NoteOutputWrite(const ArbInstruction& instruction);
    void NoteAttribRead(const ArbOperand& operand);
    void SetOptions(uint32_t bits) { options_ |= bits; }
    uint32_t GetOptions() const { return options_; }
    bool TextureTargetAgrees(uint32_t unit, int32_t target, bool shadow) const;
    void RecordTextureTarget(uint32_t unit, int32_t target, bool shadow);
    // Reports through the context's compile state each per-kind limit that
    // the parsed program exceeds (the first report stays).
    void CheckLimits(GLContext* context, int kind);
    // Destroys the declarations and instructions and clears every counter.
    void Reset();
    // Moves a parse without errors into the program: numbers its bindings,
    // hands it the declarations it keeps and the instructions, and takes a
    // reference on the table for it.
    void CommitToProgram(GLContext* context, ArbProgram* program);

    const std::list<ArbSymbol*>& Declarations() const { return declarations_; }
    std::list<ArbSymbol*>& Declarations() { return declarations_; }
    std::list<std::unique_ptr<ArbInstruction>>& Instructions() { return instructions_; }

    uint64_t references = 1;
    uint32_t outputWidths[kArbOutputSlots] = {};
    uint32_t attributeSlotMask = 0;
    uint32_t materialSlotMask = 0;
    uint32_t attributeCount = 0;
    uint32_t outputCount = 0;
    uint32_t parameterCount = 0;
    uint32_t temporaryCount = 0;
    uint32_t constantCount = 0;
    uint32_t addressRegisterCount = 0;
    uint32_t instructionCount = 0;
    uint32_t arithmeticCount = 0;
    uint32_t textureCount = 0;
    uint32_t tokenWordCount = 2;
    ArbTextureUnitUse textureUnits[kArbTextureUnits] = {};

  private:
    using NameMap = std::unordered_map<std::string_view, ArbSymbol*>;
    struct ConstantKey {
        uint32_t bits[4];
        bool operator==(const ConstantKey&) const = default;
    };
    struct ConstantHash {
        size_t operator()(const ConstantKey& k) const;
    };
    ArbConstant* NewConstant(float x, float y, float z, float w);
    template <typename Visit>
    void ForEachRelativeElement(Visit visit) const;

    std::list<ArbSymbol*> globalNames_;
    std::list<ArbSymbol*> kindNames_[2];
    NameMap globalIndex_;
    NameMap kindIndex_[2];
    std::list<ArbSymbol*> declarations_;
    NameMap declarationIndex_;
    std::unordered_map<ConstantKey, ArbConstant*, ConstantHash> constants_;
    std::list<std::unique_ptr<ArbInstruction>> instructions_;
    uint32_t options_ = 0;
};
