#include "OpenGL/source/core/glsl/backend/member_value_table.h"

#include <cstddef>

void MemberValueTable::Clear() {
    runs_.clear();
    entries_.clear();
    total_ = 0;
}

void MemberValueTable::Reserve(uint32_t key, size_t count) {
    runs_.emplace(key, Run{static_cast<int32_t>(total_), static_cast<int32_t>(count)});
    entries_.resize(entries_.size() + count);
    total_ += static_cast<uint32_t>(count);
}

const MemberValueEntry* MemberValueTable::Entry(uint32_t key, size_t index) const {
    auto found = runs_.find(key);
    if (found == runs_.end() || index >= static_cast<size_t>(found->second.count)) return nullptr;
    return &entries_[static_cast<size_t>(found->second.first) + index];
}

void MemberValueTable::SetEntry(uint32_t key, size_t index, uint32_t registerNumber,
                                const GlslType* type, const std::string& name) {
    if (auto* entry = const_cast<MemberValueEntry*>(Entry(key, index))) {
        *entry = {registerNumber, type, name};
    }
}

const MemberValueEntry* MemberValueTable::GetEntry(uint32_t key, size_t index) const {
    return Entry(key, index);
}

int32_t MemberValueTable::GetMemberCount(uint32_t key) const {
    auto found = runs_.find(key);
    return found != runs_.end() ? found->second.count : 0;
}

void ArgumentBindings::Bind(uint32_t number, ExpressionValue* value) {
    bindings_.push_back({number, value});
}

void ArgumentBindings::Unbind(uint32_t number) {
    for (size_t i = bindings_.size(); i-- > 0;) {
        if (bindings_[i].number != number) continue;
        bindings_.erase(bindings_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

ExpressionValue* ArgumentBindings::Find(uint32_t number) const {
    for (size_t i = bindings_.size(); i-- > 0;) {
        if (bindings_[i].number == number) return bindings_[i].value;
    }
    return nullptr;
}
