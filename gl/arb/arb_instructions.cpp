#include "gl/arb/arb_instructions.h"

#include "gl/arb/arb_symbols.h"

namespace {

uint32_t RegisterWord(int32_t index, uint32_t file) {
    return (static_cast<uint32_t>(index) & 0x3FF) | file << 10;
}

}  // namespace

int ArbOperand::MaskExtent() const {
    for (int i = 3; i >= 0; --i) {
        if (writeMask[i] != 0) return i + 1;
    }
    return 0;
}

bool ArbOperand::IsRelative() const {
    return binding != nullptr && binding->Is(kArbRelativeKind);
}

uint32_t EncodeArbDestination(const ArbOperand& operand) {
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        if (operand.writeMask[i] != 0) word |= 1u << (16 + i);
    }
    const ArbSymbol* b = operand.binding;
    if (b == nullptr) return word;
    if (b->Is(kArbTemporaryKind))
        return word | RegisterWord(b->GetRegisterIndex(), kArbFileTemporary);
    if (b->Is(kArbAddressKind)) return word | RegisterWord(b->GetRegisterIndex(), kArbFileAddress);
    if (b->Is(kArbAliasKind)) {
        const ArbSymbol* target = static_cast<const ArbAlias*>(b)->Last()->Target();
        if (target != nullptr && target->Is(kArbOutputKind)) {
            return word | RegisterWord(target->GetRegisterIndex(), kArbFileOutput);
        }
    }
    return word;
}

int EncodeArbSource(const ArbOperand& operand, uint32_t* out) {
    uint32_t word = operand.negate ? 1u << 28 : 0;
    for (int i = 0; i < 4; ++i)
        word |= (static_cast<uint32_t>(operand.swizzle[i]) & 7) << (16 + 3 * i);
    const ArbSymbol* b = operand.binding;
    if (b == nullptr) {
        out[0] = word;
        return 1;
    }
    if (b->Is(kArbRelativeKind)) {
        const auto* relative = static_cast<const ArbRelativeParam*>(b);
        out[0] = word | RegisterWord(relative->GetRegisterIndex(), kArbFileRelative);
        const ArbSymbol* address = relative->AddressRegister();
        out[1] =
            RegisterWord(address != nullptr ? address->GetRegisterIndex() : 0, kArbFileAddress);
        return 2;
    }
    if (b->Is(kArbTemporaryKind)) {
        word |= RegisterWord(b->GetRegisterIndex(), kArbFileTemporary);
    } else if (b->Is(kArbConstantKind)) {
        word |= RegisterWord(b->GetRegisterIndex(), kArbFileParameter);
    } else if (b->Is(kArbAliasKind)) {
        // Parameters are numbered on the last alias of a chain, attributes
        // by their binding.
        const ArbAlias* last = static_cast<const ArbAlias*>(b)->Last();
        const ArbSymbol* target = last->Target();
        if (target != nullptr && target->Is(kArbParamKind)) {
            word |= RegisterWord(last->GetRegisterIndex(), kArbFileParameter);
        } else if (target != nullptr && target->Is(kArbAttribKind)) {
            word |= RegisterWord(target->GetRegisterIndex(), kArbFileAttribute);
        }
    }
    out[0] = word;
    return 1;
}

ArbInstruction::ArbInstruction(uint32_t opcode, uint32_t kind, ArbOperandPtr destination,
                               ArbOperandPtr s0, ArbOperandPtr s1, ArbOperandPtr s2)
    : opcode_(opcode),
      kind_(kind),
      destination_(std::move(destination)),
      sources_{std::move(s0), std::move(s1), std::move(s2)},
      sourceCount_(sources_[2]   ? 3
                   : sources_[1] ? 2
                                 : 1) {}

int ArbInstruction::WordCount() const {
    int count = 1 + (destination_ ? 1 : 0) + ExtraWordCount();
    for (int i = 0; i < sourceCount_; ++i) {
        count += sources_[i] && sources_[i]->IsRelative() ? 2 : 1;
    }
    return count;
}

int ArbInstruction::Encode(uint32_t* out) const {
    const int count = WordCount();
    int n = 0;
    out[n++] = static_cast<uint32_t>(count) | (opcode_ & 0xFF) << 8 |
               static_cast<uint32_t>(sourceCount_) << 16;
    if (destination_) out[n++] = EncodeArbDestination(*destination_);
    for (int i = 0; i < sourceCount_; ++i) {
        if (sources_[i]) {
            n += EncodeArbSource(*sources_[i], out + n);
        } else {
            out[n++] = 0;
        }
    }
    n += ExtraWords(out + n);
    return n;
}

ArbSwizzleInstruction::ArbSwizzleInstruction(uint32_t opcode, ArbOperandPtr destination,
                                             ArbOperandPtr source, const int32_t selectors[4])
    : ArbInstruction(opcode, kArbArithmetic, std::move(destination), std::move(source)),
      selectors_{selectors[0], selectors[1], selectors[2], selectors[3]} {}

int ArbSwizzleInstruction::ExtraWords(uint32_t* out) const {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint32_t>(selectors_[i]);
    return 4;
}

int ArbTextureInstruction::ExtraWords(uint32_t* out) const {
    out[0] = unit_;
    out[1] = target_;
    return 2;
}

ArbVectorInstruction::~ArbVectorInstruction() = default;

ArbBinaryInstruction::~ArbBinaryInstruction() = default;

ArbTernaryInstruction::~ArbTernaryInstruction() = default;

ArbSwizzleInstruction::~ArbSwizzleInstruction() = default;

ArbTextureInstruction::~ArbTextureInstruction() = default;

ArbKillInstruction::~ArbKillInstruction() = default;

ArbAddressLoadInstruction::~ArbAddressLoadInstruction() = default;

ArbInstruction::~ArbInstruction() = default;
