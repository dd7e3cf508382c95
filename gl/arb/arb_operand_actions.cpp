#include "gl/arb/arb_operand_actions.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "gl/arb/arb_compile_state.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_symbol_table.h"
#include "gl/arb/arb_symbols.h"

namespace {

bool IsLeafKind(const ArbSymbol* s) {
    return s->Is(kArbAttribKind) || s->Is(kArbParamKind) || s->Is(kArbTemporaryKind) ||
           s->Is(kArbOutputKind) || s->Is(kArbAddressKind);
}

// One step towards a leaf: an alias to its target, an array to its default
// element, a group to its default member; null for any other symbol.
ArbSymbol* StepTowardsLeaf(const ArbSymbol* s) {
    if (s->Is(kArbAliasKind)) return static_cast<const ArbAlias*>(s)->Target();
    if (s->Is(kArbArrayKind)) return static_cast<const ArbSymbolArray*>(s)->DefaultElement();
    if (s->Is(kArbGroupKind)) return static_cast<const ArbSymbolGroup*>(s)->DefaultMember();
    return nullptr;
}

ArbSymbol* LeafOf(ArbSymbol* s) {
    while (s != nullptr && !IsLeafKind(s)) s = StepTowardsLeaf(s);
    return s;
}

}  // namespace

int32_t ArbComponentLetter(const char* name) {
    if (name[0] == 0 || name[1] != 0) return -1;
    switch (name[0]) {
        case 'x':
        case 'r':
            return 0;
        case 'y':
        case 'g':
            return 1;
        case 'z':
        case 'b':
            return 2;
        case 'w':
        case 'a':
            return 3;
        default:
            return -1;
    }
}

int32_t ArbOperandActions::ComponentLetter(const char* name) const {
    const int32_t c = ArbComponentLetter(name);
    if (kind_ == kArbFragmentProgramKind || c < 0) return c;
    return name[0] == "xyzw"[c] ? c : -1;
}

// A swizzle: one letter for all four components, or four letters.
bool ArbOperandActions::ParseSwizzle(ArbOperand* operand, const char* name) const {
    const size_t length = std::strlen(name);
    if (length == 1) {
        const int32_t c = ComponentLetter(name);
        if (c < 0) return false;
        for (int32_t& s : operand->swizzle) s = c;
        operand->scalar = true;
        return true;
    }
    if (length != 4) return false;
    for (int i = 0; i < 4; ++i) {
        const char letter[2] = {name[i], 0};
        const int32_t c = ComponentLetter(letter);
        if (c < 0) return false;
        operand->swizzle[i] = c;
    }
    return true;
}

// A write mask: the x, y, z and w letters, each optional, in this order.
bool ArbOperandActions::ParseWriteMask(ArbOperand* operand, const char* name) const {
    for (int32_t& m : operand->writeMask) m = 0;
    int next = 0;
    for (const char* p = name; *p != 0; ++p) {
        const char letter[2] = {*p, 0};
        const int32_t c = ComponentLetter(letter);
        if (c < next) return false;
        operand->writeMask[c] = 1;
        next = c + 1;
    }
    return *name != 0;
}

// Vertex material attributes resolve only under their option.
bool ArbOperandActions::Refused(const ArbSymbol* leaf) const {
    return kind_ == kArbVertexProgramKind && leaf != nullptr && leaf->Is(kArbAttribKind) &&
           static_cast<const ArbAttribBinding*>(leaf)->IsMaterial() &&
           (table_->GetOptions() & kArbVertexMaterialOption) == 0;
}

void ArbOperandActions::Report(const char* message) {
    ReportArbProgramError(state_, false, "%s", message);
}

ArbOperandPtr ArbOperandActions::NameOperand(const char* name) {
    ArbOperandPtr operand(new (std::nothrow) ArbOperand);
    if (operand == nullptr) {
        Report("out of memory");
        return nullptr;
    }
    operand->binding = table_->Find(name, kind_);
    if (operand->binding == nullptr) {
        ReportArbProgramError(state_, false, "unknown identifier '%s'", name);
    }
    return operand;
}

ArbOperandPtr ArbOperandActions::ConstantOperand(float x, float y, float z, float w) {
    ArbOperandPtr operand(new (std::nothrow) ArbOperand);
    if (operand == nullptr) {
        Report("out of memory");
        return nullptr;
    }
    operand->binding = table_->FindOrAddConstant(x, y, z, w);
    if (operand->binding == nullptr) Report("out of memory");
    return operand;
}

void ArbOperandActions::SelectArrayElements(ArbOperand* operand, int32_t first, int32_t last) {
    if (operand == nullptr) return;
    ArbSymbol* s = operand->binding;
    operand->binding = nullptr;
    while (s != nullptr) {
        if (s->Is(kArbAliasKind)) {
            s = static_cast<ArbAlias*>(s)->Target();
        } else if (s->Is(kArbGroupKind)) {
            s = static_cast<ArbSymbolGroup*>(s)->DefaultMember();
        } else if (s->Is(kArbArrayKind)) {
            auto* array = static_cast<ArbSymbolArray*>(s);
            if (array->IsSubset()) {
                Report("cannot take a subrange of a subrange");
                return;
            }
            const uint32_t lo = static_cast<uint32_t>(first), hi = static_cast<uint32_t>(last);
            // An index past the end binds nothing, so that its use reports
            // an invalid register rather than reading the default element.
            if (hi >= array->Size()) return;
            if (lo == hi) {
                operand->binding = array->Element(lo);
            } else if (lo < hi) {
                auto* subset = new (std::nothrow) ArbSymbolArray("<array subset>");
                if (subset == nullptr) {
                    Report("out of memory");
                    return;
                }
                subset->MarkSubset();
                for (uint32_t i = lo; i <= hi; ++i) AddParamListElement(subset, array->Element(i));
                operand->binding = table_->AddSymbol(subset);
            }
            return;
        } else {
            return;
        }
    }
}

void ArbOperandActions::SelectMember(ArbOperand* operand, const char* name, bool destination) {
    if (operand == nullptr) return;
    ArbSymbol* const b = operand->binding;
    operand->binding = nullptr;
    for (ArbSymbol* s = b; s != nullptr;) {
        if (s->Is(kArbGroupKind)) {
            auto* group = static_cast<ArbSymbolGroup*>(s);
            if (ArbSymbol* member = group->FindMember(name)) {
                operand->binding = member;
                return;
            }
            s = group->DefaultMember();
        } else if (s->Is(kArbAliasKind) || s->Is(kArbArrayKind)) {
            s = StepTowardsLeaf(s);
        } else {
            break;
        }
    }
    if (operand->hasSelector) return;
    const bool parsed = destination ? ParseWriteMask(operand, name) : ParseSwizzle(operand, name);
    if (!parsed) return;
    operand->hasSelector = true;
    operand->binding = LeafOf(b);
}

void ArbOperandActions::SelectIndexedResultMember(ArbOperandPtr* operand, const char* name,
                                                  int32_t index) {
    if (*operand == nullptr || name[0] == 0) {
        operand->reset();
        return;
    }
    const bool drawBuffers = (table_->GetOptions() & 0x40) != 0;
    if (std::strcmp(name, "color") == 0 && !drawBuffers) {
        Report("invalid destination register");
        operand->reset();
        return;
    }
    if (drawBuffers && static_cast<uint32_t>(index) > 7) {
        Report("invalid index used");
        operand->reset();
        return;
    }
    // Names are at most 63 characters, so a longer composed name finds
    // nothing whether or not it was cut.
    char member[kArbNameBytes + 16];
    std::snprintf(member, sizeof(member), "%s[%d]", name, static_cast<int>(index));
    ArbSymbol* s = (*operand)->binding;
    (*operand)->binding = nullptr;
    while (s != nullptr) {
        if (s->Is(kArbGroupKind)) {
            auto* group = static_cast<ArbSymbolGroup*>(s);
            if (ArbSymbol* found = group->FindMember(member)) {
                (*operand)->binding = found;
                return;
            }
            s = group->DefaultMember();
        } else if (s->Is(kArbAliasKind) || s->Is(kArbArrayKind)) {
            s = StepTowardsLeaf(s);
        } else {
            return;
        }
    }
}

ArbSymbol* ArbOperandActions::ImplicitBinding(ArbSymbol* leaf) {
    if (ArbAlias* equal = table_->FindEqualBinding(leaf)) return equal;
    auto* alias = new (std::nothrow) ArbAlias("<implicit>", leaf);
    if (alias == nullptr) {
        Report("out of memory");
        return nullptr;
    }
    return table_->AddSymbol(alias);
}

bool ArbOperandActions::ResolveSource(ArbOperand* operand) {
    if (operand == nullptr) return false;
    ArbSymbol* s = operand->binding;
    operand->binding = nullptr;
    for (;;) {
        if (s == nullptr || s->Is(kArbOutputKind) || s->Is(kArbAddressKind)) {
            Report("invalid source register");
            return false;
        }
        if (s->Is(kArbAttribKind) || s->Is(kArbParamKind) || s->Is(kArbTemporaryKind)) break;
        s = StepTowardsLeaf(s);
    }
    if (Refused(s)) {
        Report("invalid source register");
        return false;
    }
    if (s->Is(kArbTemporaryKind)) {
        if (!s->Is(kArbWrittenMark)) {
            ArbOperandPtr dst(new (std::nothrow) ArbOperand);
            ArbOperandPtr src(new (std::nothrow) ArbOperand);
            ArbSymbol* zero = table_->FindOrAddConstant(0.0f, 0.0f, 0.0f, 1.0f);
            if (dst == nullptr || src == nullptr || zero == nullptr) {
                Report("out of memory");
                return false;
            }
            dst->binding = s;
            src->binding = ImplicitBinding(zero);
            if (src->binding == nullptr) return false;
            auto* mov = new (std::nothrow) ArbVectorInstruction(static_cast<uint32_t>(movOpcode_),
                                                                std::move(dst), std::move(src));
            if (mov == nullptr) {
                Report("out of memory");
                return false;
            }
            table_->AppendInstruction(mov);
            s->Mark(kArbWrittenMark);
        }
        operand->binding = s;
        return true;
    }
    if (s->Is(kArbRelativeKind)) {
        operand->binding = s;
        return true;
    }
    operand->binding = ImplicitBinding(s);
    return operand->binding != nullptr;
}

bool ArbOperandActions::ResolveDestination(ArbOperand* operand) {
    if (operand == nullptr || operand->binding == nullptr) {
        Report("invalid destination register");
        return false;
    }
    ArbSymbol* s = operand->binding;
    operand->binding = nullptr;
    while (s != nullptr && !s->Is(kArbOutputKind) && !s->Is(kArbTemporaryKind) &&
           !s->Is(kArbAddressKind) && !s->Is(kArbAttribKind) && !s->Is(kArbParamKind)) {
        s = StepTowardsLeaf(s);
    }
    if (s == nullptr || !(s->Is(kArbOutputKind) || s->Is(kArbTemporaryKind))) {
        Report("invalid destination register");
        return false;
    }
    operand->binding = s->Is(kArbTemporaryKind) ? s : ImplicitBinding(s);
    return operand->binding != nullptr;
}

void ArbOperandActions::MarkWritten(const ArbOperand* destination) {
    if (destination != nullptr && destination->binding != nullptr &&
        destination->binding->Is(kArbTemporaryKind)) {
        destination->binding->Mark(kArbWrittenMark);
    }
}

bool ArbOperandActions::Append(ArbInstruction* record, const ArbOperand* destination) {
    if (record == nullptr) {
        Report("out of memory");
        return false;
    }
    MarkWritten(destination);
    table_->AppendInstruction(record);
    if (kind_ == kArbVertexProgramKind) {
        table_->NoteOutputWrite(*record);
        for (int i = 0; i < record->SourceCount(); ++i) {
            if (record->Source(i) != nullptr) table_->NoteAttribRead(*record->Source(i));
        }
    }
    return true;
}

void ArbOperandActions::BuildKill(int32_t opcode, ArbOperandPtr src) {
    if (!ResolveSource(src.get())) return;
    Append(new (std::nothrow) ArbKillInstruction(static_cast<uint32_t>(opcode), std::move(src)),
           nullptr);
}

void ArbOperandActions::BuildAddressLoad(int32_t opcode, ArbOperandPtr dst, ArbOperandPtr src) {
    ArbSymbol* address = dst != nullptr ? LeafOf(dst->binding) : nullptr;
    const bool isAddress = address != nullptr && address->Is(kArbAddressKind);
    if (!isAddress) Report("invalid address register");
    const bool resolved = ResolveSource(src.get());
    if (!isAddress || !resolved) return;
    dst->binding = address;
    const int32_t* m = dst->writeMask;
    if (!dst->hasSelector || m[0] != 1 || m[1] != 0 || m[2] != 0 || m[3] != 0) {
        Report("invalid address register writemask");
    }
    const ArbOperand* destination = dst.get();
    Append(new (std::nothrow) ArbAddressLoadInstruction(static_cast<uint32_t>(opcode),
                                                        std::move(dst), std::move(src)),
           destination);
}

bool ArbOperandActions::CheckRelativeIndex(const char* address, const char* component,
                                           int32_t offset) {
    if (std::strcmp(component, "x") != 0) {
        ReportArbProgramError(state_, false, "invalid address component '%s'", component);
    }
    const ArbSymbol* reg = table_->Find(address, kind_);
    if (reg == nullptr) {
        ReportArbProgramError(state_, false, "unknown identifier '%s'", address);
        return false;
    }
    if (!reg->Is(kArbAddressKind)) {
        ReportArbProgramError(state_, false, "'%s' is not a valid address register", address);
        return false;
    }
    if (offset < -64 || offset > 63) {
        ReportArbProgramError(state_, false, "offset '%d' is out of range", offset);
        return false;
    }
    return true;
}

void ArbOperandActions::SelectRelative(ArbOperandPtr* operand, const char* address,
                                       int32_t offset) {
    if (*operand == nullptr) return;
    if (address == nullptr) {
        (*operand)->binding = nullptr;
        return;
    }
    ArbSymbol* s = (*operand)->binding;
    (*operand)->binding = nullptr;
    while (s != nullptr && (s->Is(kArbAliasKind) || s->Is(kArbGroupKind))) {
        s = StepTowardsLeaf(s);
    }
    if (s == nullptr || !s->Is(kArbArrayKind)) return;
    auto* array = static_cast<ArbSymbolArray*>(s);
    if (!array->IsParamList()) {
        Report("array is not relative-addressable");
        return;
    }
    if (!array->IsRelativelyAddressed()) {
        for (size_t i = 0; i < array->Size(); ++i) {
            ArbSymbol* element = array->Element(static_cast<int64_t>(i));
            const ArbSymbol* binding = ArbAliasTarget(element);
            bool shared = table_->FindRelativeArrayBinding(binding) != nullptr;
            for (size_t j = 0; j < i && !shared; ++j) {
                shared = ArbAliasTarget(array->Element(static_cast<int64_t>(j))) == binding;
            }
            if (!shared) continue;
            // A literal gets a register of its own; any other binding cannot
            // sit at two places of the indexed parameters.
            if (binding != nullptr && binding->Is(kArbConstantKind) && element->Is(kArbAliasKind)) {
                const float* v = static_cast<const ArbConstant*>(binding)->Value();
                ArbConstant* copy = table_->AddConstant(v[0], v[1], v[2], v[3]);
                if (copy == nullptr) {
                    Report("out of memory");
                    return;
                }
                static_cast<ArbAlias*>(element)->Retarget(copy);
            } else {
                Report("same element exists in two relative addressed arrays");
            }
        }
        array->MarkRelativelyAddressed();
    }
    if (array->Size() == 0) return;
    auto* relative = new (std::nothrow)
        ArbRelativeParam(array->Element(0), table_->Find(address, kind_), offset);
    if (relative == nullptr) {
        Report("out of memory");
        return;
    }
    (*operand)->binding = table_->AddSymbol(relative);
}

void ArbOperandActions::BuildVector(int32_t opcode, ArbOperandPtr dst, ArbOperandPtr src) {
    bool resolved = ResolveDestination(dst.get());
    resolved = ResolveSource(src.get()) && resolved;
    if (!resolved) return;
    const ArbOperand* destination = dst.get();
    Append(new (std::nothrow)
               ArbVectorInstruction(static_cast<uint32_t>(opcode), std::move(dst), std::move(src)),
           destination);
}

void ArbOperandActions::BuildBinary(int32_t opcode, ArbOperandPtr dst, ArbOperandPtr s0,
                                    ArbOperandPtr s1) {
    bool resolved = ResolveDestination(dst.get());
    resolved = ResolveSource(s0.get()) && resolved;
    resolved = ResolveSource(s1.get()) && resolved;
    if (!resolved) return;
    const ArbOperand* destination = dst.get();
    Append(new (std::nothrow) ArbBinaryInstruction(static_cast<uint32_t>(opcode), std::move(dst),
                                                   std::move(s0), std::move(s1)),
           destination);
}

void ArbOperandActions::BuildTernary(int32_t opcode, ArbOperandPtr dst, ArbOperandPtr s0,
                                     ArbOperandPtr s1, ArbOperandPtr s2) {
    bool resolved = ResolveDestination(dst.get());
    resolved = ResolveSource(s0.get()) && resolved;
    resolved = ResolveSource(s1.get()) && resolved;
    resolved = ResolveSource(s2.get()) && resolved;
    if (!resolved) return;
    const ArbOperand* destination = dst.get();
    Append(new (std::nothrow) ArbTernaryInstruction(static_cast<uint32_t>(opcode), std::move(dst),
                                                    std::move(s0), std::move(s1), std::move(s2)),
           destination);
}

void ArbOperandActions::BuildSwizzle(int32_t opcode, ArbOperandPtr dst, ArbOperandPtr src,
                                     const int32_t selectors[4]) {
    bool resolved = ResolveDestination(dst.get());
    resolved = ResolveSource(src.get()) && resolved;
    if (!resolved) return;
    if (src->hasSelector) Report("cannot swizzle source register");
    const ArbOperand* destination = dst.get();
    Append(new (std::nothrow) ArbSwizzleInstruction(static_cast<uint32_t>(opcode), std::move(dst),
                                                    std::move(src), selectors),
           destination);
}

void ArbOperandActions::DeclareRegister(const char* name, bool address) {
    if (table_->Find(name, kind_) != nullptr) {
        ReportArbProgramError(state_, false, "redeclared identifier '%s'", name);
        return;
    }
    ArbSymbol* reg = address ? static_cast<ArbSymbol*>(new (std::nothrow) ArbAddressRegister(name))
                             : new (std::nothrow) ArbTemporary(name);
    if (reg == nullptr) {
        Report("out of memory");
        return;
    }
    table_->AddSymbol(reg);
}

void ArbOperandActions::DeclareBinding(const char* name, ArbOperandPtr operand, uint32_t leafKind) {
    const char* selectorMessage = "cannot swizzle param binding";
    const char* invalidMessage = "invalid param binding";
    if (leafKind == kArbAttribKind) {
        selectorMessage = "cannot swizzle attrib binding";
        invalidMessage = "invalid attrib binding";
    } else if (leafKind == kArbOutputKind) {
        selectorMessage = "cannot write mask result binding";
        invalidMessage = "invalid output binding";
    }
    if (operand != nullptr && operand->hasSelector) Report(selectorMessage);
    ArbSymbol* leaf = operand != nullptr ? LeafOf(operand->binding) : nullptr;
    if (Refused(leaf)) leaf = nullptr;
    operand.reset();
    if (table_->Find(name, kind_) != nullptr) {
        ReportArbProgramError(state_, false, "redeclared identifier '%s'", name);
        return;
    }
    if (leaf == nullptr || !leaf->Is(leafKind)) {
        Report(invalidMessage);
        return;
    }
    ArbSymbol* target = table_->FindEqualBinding(leaf);
    if (target != nullptr && leafKind == kArbAttribKind && !leaf->IsCompatibleWith(target)) {
        Report("cannot bind to both conventional and generic attribute");
    }
    auto* alias = new (std::nothrow) ArbAlias(name, target != nullptr ? target : leaf);
    if (alias == nullptr) {
        Report("out of memory");
        return;
    }
    table_->AddSymbol(alias);
}

void ArbOperandActions::DeclareAlias(const char* name, const char* target) {
    if (table_->Find(name, kind_) != nullptr) {
        ReportArbProgramError(state_, false, "redeclared identifier '%s'", name);
        return;
    }
    ArbSymbol* old = table_->Find(target, kind_);
    if (old == nullptr) {
        ReportArbProgramError(state_, false, "unknown identifier '%s'", target);
        return;
    }
    auto* alias = new (std::nothrow) ArbAlias(name, old);
    if (alias == nullptr) {
        Report("out of memory");
        return;
    }
    table_->AddSymbol(alias);
}

ArbSymbolArray* ArbOperandActions::StartParamList() {
    auto* list = new (std::nothrow) ArbSymbolArray("");
    if (list == nullptr) {
        Report("out of memory");
        return nullptr;
    }
    list->MarkParamList();
    return list;
}

void ArbOperandActions::AddParamListElement(ArbSymbolArray* list, ArbSymbol* symbol) {
    ArbSymbol* leaf = LeafOf(symbol);
    if (leaf == nullptr || !leaf->Is(kArbParamKind)) {
        Report("invalid param binding");
        return;
    }
    ArbSymbol* target = table_->FindEqualBinding(leaf);
    auto* element =
        new (std::nothrow) ArbAlias("<param array element>", target != nullptr ? target : leaf);
    if (element == nullptr) {
        Report("out of memory");
        return;
    }
    list->Append(element);
    table_->AddSymbol(element);
}

void ArbOperandActions::ExtendParamList(ArbSymbolArray* list, ArbOperandPtr operand) {
    if (list == nullptr || operand == nullptr) return;
    if (operand->hasSelector) Report("cannot swizzle param binding");
    ArbSymbol* s = operand->binding;
    if (s == nullptr) {
        Report("invalid param binding");
        return;
    }
    // Walk to the leaf; an array without a default element (a matrix's rows,
    // another list) adds every element.
    while (s != nullptr && !IsLeafKind(s)) {
        if (s->Is(kArbArrayKind) && static_cast<ArbSymbolArray*>(s)->DefaultElement() == nullptr) {
            auto* array = static_cast<ArbSymbolArray*>(s);
            for (size_t i = 0; i < array->Size(); ++i) {
                AddParamListElement(list, array->Element(static_cast<int64_t>(i)));
            }
            return;
        }
        s = StepTowardsLeaf(s);
    }
    AddParamListElement(list, s);
}

void ArbOperandActions::DeclareParamArray(const char* name, int32_t size, ArbSymbolArray* list) {
    if (list == nullptr) return;
    if (size > 0 && static_cast<size_t>(size) != list->Size()) {
        ReportArbProgramError(state_, false, "incorrect array length, %d != %d",
                              static_cast<int>(size), static_cast<int>(list->Size()));
    }
    if (table_->Find(name, kind_) != nullptr) {
        ReportArbProgramError(state_, false, "redeclared identifier '%s'", name);
    } else {
        list->SetNameIfEmpty(name);
    }
    table_->AddSymbol(list);
}
