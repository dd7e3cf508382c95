#include "OpenGL/source/core/glsl/backend/member_value_table.h"

void MemberValueTable::Reserve(uint32_t instance, size_t memberCount) {
    instances_[instance].resize(memberCount);
}

void MemberValueTable::SetEntry(uint32_t instance, size_t index, uint32_t registerNumber,
                                const GlslType* type, const std::string& name) {
    std::vector<MemberValueEntry>& members = instances_[instance];
    if (members.size() <= index) members.resize(index + 1);
    members[index] = {registerNumber, type, name};
}

const MemberValueEntry* MemberValueTable::GetEntry(uint32_t instance, size_t index) const {
    auto found = instances_.find(instance);
    if (found == instances_.end() || index >= found->second.size()) return nullptr;
    return &found->second[index];
}
