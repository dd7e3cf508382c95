// What both ARB program parsers do with operands and declarations: naming,
// member, index and swizzle selection through the symbol table, resolution
// of sources and destinations, and the instruction records they build.
#pragma once

#include <cstdint>

#include "gl/arb/arb_instructions.h"

class ArbSymbol;
class ArbSymbolArray;
class ArbSymbolTable;
struct ArbCompileState;

// 0-3 for the one-letter names x/r, y/g, z/b, w/a; -1 for anything else.
int32_t ArbComponentLetter(const char* name);

class ArbOperandActions {
  public:
    // `movOpcode` is the MOV of the program kind, used for the implicit
    // first write of a temporary read before any instruction wrote it.
    ArbOperandActions(ArbCompileState* state, ArbSymbolTable* table, int kind, int32_t movOpcode)
        : state_(state), table_(table), kind_(kind), movOpcode_(movOpcode) {}

    // New operands bound to a name or to a constant vector; null (with the
    // error reported) when the record cannot be allocated.
    // 0-3 for a component letter of the kind (fragment programs also take
    // r, g, b, a), else -1.
    int32_t ComponentLetter(const char* name) const;
    ArbOperandPtr NameOperand(const char* name);
    ArbOperandPtr ConstantOperand(float x, float y, float z, float w);

    void SelectArrayElements(ArbOperand* operand, int32_t first, int32_t last);
    // "." name: a member of a group, else a swizzle (source) or a write mask
    // (destination).
    void SelectMember(ArbOperand* operand, const char* name, bool destination);
    // "." name "[" index "]" on a destination; may drop the operand.
    void SelectIndexedResultMember(ArbOperandPtr* operand, const char* name, int32_t index);

    // The address register part of "[" register "." component offset "]":
    // reports what is wrong and answers whether it can index.
    bool CheckRelativeIndex(const char* address, const char* component, int32_t offset);
    // Binds the operand to a relative access of its array through the
    // address register (null `address`: the index was refused).
    void SelectRelative(ArbOperandPtr* operand, const char* address, int32_t offset);

    bool ResolveSource(ArbOperand* operand);
    bool ResolveDestination(ArbOperand* operand);
    void MarkWritten(const ArbOperand* destination);

    void BuildVector(int32_t opcode, ArbOperandPtr dst, ArbOperandPtr src);
    void BuildBinary(int32_t opcode, ArbOperandPtr dst, ArbOperandPtr s0, ArbOperandPtr s1);
    void BuildTernary(int32_t opcode, ArbOperandPtr dst, ArbOperandPtr s0, ArbOperandPtr s1,
                      ArbOperandPtr s2);
    void BuildKill(int32_t opcode, ArbOperandPtr src);
    void BuildAddressLoad(int32_t opcode, ArbOperandPtr dst, ArbOperandPtr src);
    void BuildSwizzle(int32_t opcode, ArbOperandPtr dst, ArbOperandPtr src,
                      const int32_t selectors[4]);

    // TEMP and ADDRESS names.
    void DeclareRegister(const char* name, bool address);
    // ATTRIB, OUTPUT and PARAM: `leafKind` is the kind bit the binding needs.
    void DeclareBinding(const char* name, ArbOperandPtr operand, uint32_t leafKind);
    void DeclareAlias(const char* name, const char* target);
    // A parameter list under construction is not in the table until
    // DeclareParamArray takes it (null lists are allowed throughout).
    ArbSymbolArray* StartParamList();
    void ExtendParamList(ArbSymbolArray* list, ArbOperandPtr operand);
    void DeclareParamArray(const char* name, int32_t size, ArbSymbolArray* list);

  private:
    void Report(const char* message);
    ArbSymbol* ImplicitBinding(ArbSymbol* leaf);
    void AddParamListElement(ArbSymbolArray* list, ArbSymbol* symbol);
    bool Append(ArbInstruction* record, const ArbOperand* destination);
    bool ParseSwizzle(ArbOperand* operand, const char* name) const;
    bool ParseWriteMask(ArbOperand* operand, const char* name) const;
    bool Refused(const ArbSymbol* leaf) const;

    ArbCompileState* state_;
    ArbSymbolTable* table_;
    int kind_;
    int32_t movOpcode_;
};
