#include "gl/arb/arb_symbols.h"

#include <cstring>

ArbSymbol::ArbSymbol(const char* name, uint32_t kind) : kind_(kind) {
    if (name != nullptr) {
        // Names longer than 63 characters are cut.
        std::strncpy(name_, name, kArbNameBytes - 1);
        name_[kArbNameBytes - 1] = 0;
    }
}

void ArbSymbol::SetNameIfEmpty(const char* name) {
    if (name_[0] != 0 || name == nullptr) return;
    std::strncpy(name_, name, kArbNameBytes - 1);
    name_[kArbNameBytes - 1] = 0;
}

bool ArbSymbol::SameBinding(const ArbSymbol* other) const {
    if (other == nullptr || PathLength() != other->PathLength()) return false;
    if (PathLength() != 0) {
        return std::memcmp(Path(), other->Path(), sizeof(int32_t) * PathLength()) == 0;
    }
    if (Is(kArbParamKind) || other->Is(kArbParamKind)) {
        return ValueAddress(nullptr) == other->ValueAddress(nullptr);
    }
    if ((Is(kArbOutputKind) && other->Is(kArbAttribKind)) ||
        (Is(kArbAttribKind) && other->Is(kArbOutputKind))) {
        return false;
    }
    return GetRegisterIndex() == other->GetRegisterIndex();
}

int ArbStateBinding::AppendStateOffset(size_t base, size_t member) {
    if (pathLength_ >= kArbMaxStatePath) return 0;
    path_[pathLength_++] = static_cast<int32_t>(member - base);
    return 1;
}

const void* ArbStateBinding::ValueAddress(const void* base) const {
    const char* at = static_cast<const char*>(base);
    for (int32_t i = 0; i < pathLength_; ++i) {
        at += path_[i];
        if (i + 1 < pathLength_) {
            const char* next = nullptr;
            std::memcpy(&next, at, sizeof(next));
            at = next;
        }
    }
    return at;
}

ArbAttribBinding::ArbAttribBinding(const char* name, Form form, int32_t arraySlot)
    : ArbStateBinding(name, kArbAttribKind),
      conventional_(form == kConventional),
      material_(form == kMaterial) {
    SetArraySlot(arraySlot);
}

bool ArbAttribBinding::IsCompatibleWith(const ArbSymbol* other) const {
    if (other == nullptr) return false;
    if (!other->Is(kArbAliasKind)) return true;
    const ArbSymbol* target = static_cast<const ArbAlias*>(other)->Last()->Target();
    if (target == nullptr || !target->Is(kArbAttribKind)) return true;
    const auto* attrib = static_cast<const ArbAttribBinding*>(target);
    return !(attrib->GetRegisterIndex() == GetRegisterIndex() &&
             attrib->IsConventional() != IsConventional());
}

const ArbAlias* ArbAlias::Last() const {
    const ArbAlias* alias = this;
    while (alias->target_ != nullptr && alias->target_->Is(kArbAliasKind)) {
        alias = static_cast<const ArbAlias*>(alias->target_);
    }
    return alias;
}

int32_t ArbRelativeParam::GetRegisterIndex() const {
    return (base_ != nullptr ? base_->GetRegisterIndex() : 0) + offset_;
}

ArbSymbolArray::~ArbSymbolArray() {
    for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) delete *it;
}

ArbSymbol* ArbSymbolArray::Element(int64_t index) const {
    if (index < 0 || static_cast<uint64_t>(index) >= elements_.size()) return nullptr;
    return elements_[static_cast<size_t>(index)];
}

int ArbSymbolArray::Append(ArbSymbol* element) {
    if (element == nullptr) return 0;
    elements_.push_back(element);
    return 1;
}

ArbSymbolGroup::~ArbSymbolGroup() {
    for (ArbSymbol* member : members_) delete member;
}

int ArbSymbolGroup::AddMember(ArbSymbol* member) {
    if (member == nullptr || FindMember(member->Name()) != nullptr) return 0;
    members_.push_back(member);
    return 1;
}

ArbSymbol* ArbSymbolGroup::FindMember(const char* name) const {
    for (ArbSymbol* member : members_) {
        if (std::strcmp(member->Name(), name) == 0) return member;
    }
    return nullptr;
}

ArbSymbol* ArbAliasTarget(ArbSymbol* symbol) {
    if (symbol == nullptr || !symbol->Is(kArbAliasKind)) return symbol;
    return static_cast<ArbAlias*>(symbol)->Last()->Target();
}

ArbLeafSymbol::~ArbLeafSymbol() = default;

ArbStateBinding::~ArbStateBinding() = default;

ArbParamBinding::~ArbParamBinding() = default;

ArbAttribBinding::~ArbAttribBinding() = default;

ArbOutputBinding::~ArbOutputBinding() = default;

ArbTemporary::~ArbTemporary() = default;

ArbAddressRegister::~ArbAddressRegister() = default;

ArbConstant::~ArbConstant() = default;

ArbAlias::~ArbAlias() = default;

ArbRelativeParam::~ArbRelativeParam() = default;
