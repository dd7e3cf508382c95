// The members of every registered structure and block instance, by the
// instance's register number and the member's index, as the allocate pass
// registers them and the code emission pass selects them; and the argument
// values that stand for a called function's parameters while its body is
// emitted in place. Both belong to one back-end compile.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct GlslType;
class ExpressionValue;

struct MemberValueEntry {
    uint32_t registerNumber = 0;  // 0 until the entry is filled
    const GlslType* type = nullptr;
    std::string name;
};

// Each reservation appends a contiguous run of entries; a key keeps the run
// of its first reservation.
class MemberValueTable {
  public:
    // Removes every key and entry; the entry storage is kept for reuse.
    void Clear();
    void Reserve(uint32_t key, size_t count);
    // Ignored for a key that was never reserved or an index past its run.
    void SetEntry(uint32_t key, size_t index, uint32_t registerNumber, const GlslType* type,
                  const std::string& name);
    // Null for an unknown key or an index past its run; valid until the next
    // reservation.
    const MemberValueEntry* GetEntry(uint32_t key, size_t index) const;
    // The count of the key's first reservation, 0 for an unknown key.
    int32_t GetMemberCount(uint32_t key) const;
    uint32_t Total() const { return total_; }

  private:
    struct Run {
        int32_t first;
        int32_t count;
    };
    const MemberValueEntry* Entry(uint32_t key, size_t index) const;

    std::map<uint32_t, Run> runs_;
    std::vector<MemberValueEntry> entries_;
    uint32_t total_ = 0;
};

// Formal parameter register number -> the argument's value. Bindings of one
// number stack: the latest is found and removed first. The bindings of the
// calls being inlined are few, kept in one array in the order they were
// made and searched from the latest.
class ArgumentBindings {
  public:
    void Bind(uint32_t number, ExpressionValue* value);
    // Removes the latest binding of the number; nothing when it has none.
    void Unbind(uint32_t number);
    // The latest binding of the number, or null.
    ExpressionValue* Find(uint32_t number) const;
    void Clear() { bindings_.clear(); }
    bool Empty() const { return bindings_.empty(); }

  private:
    struct Binding {
        uint32_t number;
        ExpressionValue* value;
    };
    std::vector<Binding> bindings_;
};
