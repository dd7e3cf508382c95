// Operand format tables: which format (flag bits 6-7; 3 unconstrained,
// lower values more restrictive) and packed setting (flag bit 5) each
// operand of an instruction of one opcode group may take, and which
// operands must agree; and the solver that makes an instruction's operands
// satisfy a table or tests whether one operand can take a setting alone.
#pragma once

#include <cstdint>
#include <map>

class IRInstruction;

// An operand: list 0 the regular destinations, list 1 the regular sources
// (tied sources last); index kAllOperands names the whole list.
struct OperandReference {
    uint32_t list = 0;
    uint32_t index = 0;
};
inline constexpr uint32_t kAllOperands = 0xFFFFFFFFu;
inline constexpr uint32_t kMaximumFormatOperands = 256;
inline constexpr uint32_t kNoFormatPolicy = 6;

struct OperandFormatSetting {
    uint32_t format = 3;
    uint8_t packed = 0;
    bool operator==(const OperandFormatSetting& o) const {
        return format == o.format && packed == o.packed;
    }
};

// The registers whose operands a format request changed, in register order;
// each with a flag byte (0 when inserted).
class RegisterSet {
  public:
    void Insert(IRInstruction* instruction, OperandReference operand);
    // Inserts r with the flag unless it is there.
    void Insert(uint32_t r, uint8_t flag) { nodes.emplace(r, flag); }
    bool Remove(uint32_t r, uint8_t* flag = nullptr);
    // The smallest member above r.
    bool Next(uint32_t r, uint32_t* next, uint8_t* flag = nullptr) const;
    bool Smallest(uint32_t* r) const;
    bool Empty() const { return nodes.empty(); }
    bool Contains(uint32_t r) const { return nodes.count(r) != 0; }
    uint32_t Count() const { return static_cast<uint32_t>(nodes.size()); }
    std::map<uint32_t, uint8_t> nodes;
};

// Rule kinds.
enum OperandFormatRule : uint32_t {
    kFormatsAgree = 0,
    kNoWiderThan = 1,
    kPackedAgree = 2,
    kPackedRequired = 3,
    kRegisterSourceUnformatted = 4,
};

class OperandFormatTable {
  public:
    struct Limit {
        OperandReference operand;
        uint8_t bits = 3;  // bits 0-1 the limit, bit 2 packed
    };
    struct Rule {
        uint32_t kind = 0;
        OperandReference a, b;
    };

    OperandFormatTable() { Reset(); }
    void Reset();
    void AddOperandLimit(OperandReference operand, uint32_t limit, bool packed);
    void AddGroupLimit(uint32_t list, uint32_t limit, bool packed) {
        AddOperandLimit({list, kAllOperands}, limit, packed);
    }
    void SetPolicy(uint32_t p) { policy = p; }
    void AddRule(uint32_t kind, OperandReference a, OperandReference b);
    void SetFlag() { uniformFlag = 1; }

    // Imposes the table on the instruction.
    void Apply(IRInstruction* instruction) const;
    // True when the operand has, or now takes, the setting without the
    // format of any other operand changing; the registers of the other
    // operands that changed go into the set.
    bool RequestOperandFormat(IRInstruction* instruction, OperandReference operand,
                              OperandFormatSetting request, RegisterSet* set) const;
    // Sweeps the rules and steps until nothing changes; false on a
    // violation. The elements are one per regular destination, then one per
    // regular source.
    bool Solve(IRInstruction* instruction, OperandFormatSetting* destinations,
               OperandFormatSetting* sources) const;
    bool UniformMinimumStep(IRInstruction* instruction, OperandFormatSetting* destinations,
                            OperandFormatSetting* sources, uint8_t* changed) const;
    bool PolicyStep(IRInstruction* instruction, OperandFormatSetting* destinations,
                    OperandFormatSetting* sources, uint8_t* changed) const;
    bool TiedSourceStep(IRInstruction* instruction, OperandFormatSetting* destinations,
                        OperandFormatSetting* sources, uint8_t* changed) const;
    bool PackedAgreementStep(IRInstruction* instruction, const Rule& rule,
                             OperandFormatSetting* destinations, OperandFormatSetting* sources,
                             uint8_t* changed) const;

    Limit limits[256];
    uint32_t limitCount = 0;
    uint32_t policy = kNoFormatPolicy;
    uint8_t uniformFlag = 0;
    Rule rules[64];
    uint32_t ruleCount = 0;
};
