// The members of every registered structure and block instance, by the
// instance's register number and the member's index, as the allocate pass
// registers them and the code emission pass selects them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct GlslType;

struct MemberValueEntry {
    uint32_t registerNumber = 0;
    const GlslType* type = nullptr;
    std::string name;
};

class MemberValueTable {
  public:
    void Clear() { instances_.clear(); }
    void Reserve(uint32_t instance, size_t memberCount);
    void SetEntry(uint32_t instance, size_t index, uint32_t registerNumber, const GlslType* type,
                  const std::string& name);
    // Null when the instance or the member is unknown.
    const MemberValueEntry* GetEntry(uint32_t instance, size_t index) const;

  private:
    std::map<uint32_t, std::vector<MemberValueEntry>> instances_;
};
