// The symbols of ARB programs: predefined state, attribute and output
// bindings, the program's own declarations (temporaries, address registers,
// constants, aliases) and the arrays and groups that name them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

// Kind bits.
inline constexpr uint32_t kArbAddressKind = 0x1;
inline constexpr uint32_t kArbAttribKind = 0x2;
inline constexpr uint32_t kArbParamKind = 0x4;
inline constexpr uint32_t kArbTemporaryKind = 0x8;
inline constexpr uint32_t kArbOutputKind = 0x10;
inline constexpr uint32_t kArbConstantKind = 0x20;
inline constexpr uint32_t kArbArrayKind = 0x1000;
inline constexpr uint32_t kArbGroupKind = 0x2000;
inline constexpr uint32_t kArbAliasKind = 0x8000;
inline constexpr uint32_t kArbRelativeKind = 0x10000;
// Set on a temporary once an instruction has written it.
inline constexpr uint32_t kArbWrittenMark = 0x20000;

inline constexpr uint32_t kArbDefaultGroupBit = 0x400000;
inline constexpr int kArbNameBytes = 64;
inline constexpr int kArbMaxStatePath = 3;

class ArbSymbol {
  public:
    ArbSymbol(const char* name, uint32_t kind);
    virtual ~ArbSymbol() = default;
    ArbSymbol(const ArbSymbol&) = delete;
    ArbSymbol& operator=(const ArbSymbol&) = delete;

    virtual bool IsCompatibleWith(const ArbSymbol* other) const { return other != nullptr; }
    virtual void SetRegisterIndex(int32_t /*index*/) {}
    virtual int32_t GetRegisterIndex() const { return -1; }
    // Appends member - base to a state-bound symbol's offset path; others
    // do nothing and answer 0.
    virtual int AppendStateOffset(size_t /*base*/, size_t /*member*/) { return 0; }
    // Where the symbol's four values live, from `base` (the GL context).
    virtual const void* ValueAddress(const void* /*base*/) const { return nullptr; }
    virtual bool SameBinding(const ArbSymbol* other) const;
    virtual int32_t PathLength() const { return 0; }
    virtual const int32_t* Path() const { return nullptr; }

    const char* Name() const { return name_; }
    uint32_t Kind() const { return kind_; }
    bool Is(uint32_t bits) const { return (kind_ & bits) == bits; }
    void Mark(uint32_t bits) { kind_ |= bits; }
    void SetNameIfEmpty(const char* name);

  private:
    char name_[kArbNameBytes] = {};
    uint32_t kind_;
};

// The leaf kinds: a register index given at commit and a state path.
class ArbLeafSymbol : public ArbSymbol {
  public:
    ~ArbLeafSymbol() override;
    using ArbSymbol::ArbSymbol;
    void SetRegisterIndex(int32_t index) override { registerIndex_ = index; }
    int32_t GetRegisterIndex() const override { return registerIndex_; }
    int32_t PathLength() const override { return pathLength_; }
    const int32_t* Path() const override { return path_; }

  protected:
    int32_t registerIndex_ = -1;
    int32_t pathLength_ = 0;
    int32_t path_[kArbMaxStatePath] = {};
};

// Parameter, attribute and output bindings read GL state through a path of
// byte offsets from the context: a pointer is loaded at every offset but
// the last, which is added.
class ArbStateBinding : public ArbLeafSymbol {
  public:
    ~ArbStateBinding() override;
    using ArbLeafSymbol::ArbLeafSymbol;
    int AppendStateOffset(size_t base, size_t member) override;
    const void* ValueAddress(const void* base) const override;
};

class ArbParamBinding : public ArbStateBinding {
  public:
    ~ArbParamBinding() override;
    explicit ArbParamBinding(const char* name, uint32_t groupBit = kArbDefaultGroupBit)
        : ArbStateBinding(name, kArbParamKind), groupBit_(groupBit) {}
    uint32_t GroupBit() const { return groupBit_; }
    void SetGroupBit(uint32_t bit) { groupBit_ = bit; }

  private:
    uint32_t groupBit_;
};

class ArbAttribBinding : public ArbStateBinding {
  public:
    ~ArbAttribBinding() override;
    enum Form { kConventional, kGeneric, kMaterial };
    ArbAttribBinding(const char* name, Form form, int32_t arraySlot = -1);
    bool IsCompatibleWith(const ArbSymbol* other) const override;
    bool IsConventional() const { return conventional_; }
    bool IsMaterial() const { return material_; }
    void SetArraySlot(int32_t slot) {
        if (slot >= 0) arraySlot_ = slot;
    }
    int32_t GetArraySlot() const { return arraySlot_; }

  private:
    bool conventional_;
    bool material_;
    int32_t arraySlot_ = -1;
};

class ArbOutputBinding : public ArbStateBinding {
  public:
    ~ArbOutputBinding() override;
    explicit ArbOutputBinding(const char* name) : ArbStateBinding(name, kArbOutputKind) {}
};

class ArbTemporary : public ArbLeafSymbol {
  public:
    ~ArbTemporary() override;
    explicit ArbTemporary(const char* name) : ArbLeafSymbol(name, kArbTemporaryKind) {}
    const void* ValueAddress(const void*) const override { return &registerIndex_; }
};

class ArbAddressRegister : public ArbLeafSymbol {
  public:
    ~ArbAddressRegister() override;
    explicit ArbAddressRegister(const char* name) : ArbLeafSymbol(name, kArbAddressKind) {}
    const void* ValueAddress(const void*) const override { return &registerIndex_; }
};

class ArbConstant : public ArbLeafSymbol {
  public:
    ~ArbConstant() override;
    ArbConstant(float x, float y, float z, float w)
        : ArbLeafSymbol("<constant>", kArbParamKind | kArbConstantKind), value_{x, y, z, w} {}
    const void* ValueAddress(const void*) const override { return value_; }
    const float* Value() const { return value_; }
    uint32_t GroupBit() const { return kArbDefaultGroupBit; }

  private:
    float value_[4];
};

class ArbAlias : public ArbLeafSymbol {
  public:
    ~ArbAlias() override;
    ArbAlias(const char* name, ArbSymbol* target)
        : ArbLeafSymbol(name, kArbAliasKind), target_(target) {}
    ArbSymbol* Target() const { return target_; }
    void Retarget(ArbSymbol* target) { target_ = target; }
    // The last alias of the chain that starts here.
    const ArbAlias* Last() const;
    ArbAlias* Last() { return const_cast<ArbAlias*>(static_cast<const ArbAlias*>(this)->Last()); }

  private:
    ArbSymbol* target_;
};

class ArbRelativeParam : public ArbLeafSymbol {
  public:
    ~ArbRelativeParam() override;
    ArbRelativeParam(ArbSymbol* base, ArbSymbol* addressRegister, int32_t offset)
        : ArbLeafSymbol("<relative>", kArbParamKind | kArbRelativeKind),
          base_(base),
          address_(addressRegister),
          offset_(offset) {}
    void SetRegisterIndex(int32_t) override {}
    int32_t GetRegisterIndex() const override;
    ArbSymbol* AddressRegister() const { return address_; }
    ArbSymbol* Base() const { return base_; }
    int32_t Offset() const { return offset_; }

  private:
    ArbSymbol* base_;
    ArbSymbol* address_;
    int32_t offset_;
};

// An array owns its elements until it is cleared.
class ArbSymbolArray : public ArbSymbol {
  public:
    explicit ArbSymbolArray(const char* name) : ArbSymbol(name, kArbArrayKind) {}
    ~ArbSymbolArray() override;
    size_t Size() const { return elements_.size(); }
    ArbSymbol* Element(int64_t index) const;
    int Append(ArbSymbol* element);
    void Clear() { elements_.clear(); }
    void SetDefaultElement(ArbSymbol* element) { default_ = element; }
    ArbSymbol* DefaultElement() const { return default_; }
    void MarkSubset() { subset_ = true; }
    bool IsSubset() const { return subset_; }
    void MarkParamList() { paramList_ = true; }
    bool IsParamList() const { return paramList_; }
    void MarkRelativelyAddressed() { relative_ = true; }
    bool IsRelativelyAddressed() const { return relative_; }

  private:
    ArbSymbol* default_ = nullptr;
    std::vector<ArbSymbol*> elements_;
    bool subset_ = false;
    bool paramList_ = false;
    bool relative_ = false;
};

// A group owns its members.
class ArbSymbolGroup : public ArbSymbol {
  public:
    explicit ArbSymbolGroup(const char* name) : ArbSymbol(name, kArbGroupKind) {}
    ~ArbSymbolGroup() override;
    int AddMember(ArbSymbol* member);
    ArbSymbol* FindMember(const char* name) const;
    void SetDefaultMember(ArbSymbol* member) { default_ = member; }
    ArbSymbol* DefaultMember() const { return default_; }
    const std::list<ArbSymbol*>& Members() const { return members_; }

  private:
    ArbSymbol* default_ = nullptr;
    std::list<ArbSymbol*> members_;
};

// The binding an alias chain ends in (the symbol itself when it is no alias).
ArbSymbol* ArbAliasTarget(ArbSymbol* symbol);
