#include "gl/arb/arb_symbol_table.h"

#include <cmath>
#include <cstring>
#include <new>

#include "dri/context_request.h"
#include "gl/arb/arb_compile_state.h"
#include "gl/arb/arb_program.h"
#include "gl/core/gl_context.h"

namespace {

bool IsStateBinding(const ArbSymbol* s) {
    return s != nullptr && (s->Is(kArbParamKind) || s->Is(kArbAttribKind) || s->Is(kArbOutputKind));
}

}  // namespace

size_t ArbSymbolTable::ConstantHash::operator()(const ConstantKey& k) const {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
    return static_cast<size_t>(h);
}

ArbSymbolTable::ArbSymbolTable() {
    Reset();
}

ArbSymbolTable::~ArbSymbolTable() {
    Reset();
    for (ArbSymbol* s : globalNames_) delete s;
    for (auto& names : kindNames_) {
        for (ArbSymbol* s : names) delete s;
    }
}

void ArbSymbolTable::AddGlobalName(ArbSymbol* symbol) {
    globalNames_.push_back(symbol);
    globalIndex_.try_emplace(symbol->Name(), symbol);
}

void ArbSymbolTable::AddKindName(int kind, ArbSymbol* symbol) {
    kindNames_[kind].push_back(symbol);
    kindIndex_[kind].try_emplace(symbol->Name(), symbol);
}

ArbSymbol* ArbSymbolTable::Find(const char* name, int kind) const {
    const std::string_view key(name);
    if (auto it = globalIndex_.find(key); it != globalIndex_.end()) return it->second;
    if (kind == kArbVertexProgramKind || kind == kArbFragmentProgramKind) {
        if (auto it = kindIndex_[kind].find(key); it != kindIndex_[kind].end()) return it->second;
    }
    if (auto it = declarationIndex_.find(key); it != declarationIndex_.end()) return it->second;
    return nullptr;
}

ArbSymbol* ArbSymbolTable::AddSymbol(ArbSymbol* symbol) {
    if (symbol == nullptr) return nullptr;
    declarations_.push_back(symbol);
    if (symbol->Name()[0] != 0 && symbol->Name()[0] != '<') {
        declarationIndex_.try_emplace(symbol->Name(), symbol);
    }
    if (symbol->Is(kArbAliasKind)) {
        // The direct target: an alias of an alias adds no second binding.
        const ArbSymbol* target = static_cast<ArbAlias*>(symbol)->Target();
        if (target == nullptr || target->Is(kArbRelativeKind)) return symbol;
        if (target->Is(kArbParamKind)) {
            ++parameterCount;
        } else if (target->Is(kArbAttribKind)) {
            ++attributeCount;
        } else if (target->Is(kArbOutputKind)) {
            ++outputCount;
        }
    } else if (symbol->Is(kArbTemporaryKind)) {
        ++temporaryCount;
    } else if (symbol->Is(kArbConstantKind)) {
        ++constantCount;
    } else if (symbol->Is(kArbAddressKind)) {
        ++addressRegisterCount;
    }
    return symbol;
}

ArbAlias* ArbSymbolTable::FindEqualBinding(const ArbSymbol* binding) const {
    for (ArbSymbol* s : declarations_) {
        if (!s->Is(kArbAliasKind)) continue;
        ArbAlias* last = static_cast<ArbAlias*>(s)->Last();
        const ArbSymbol* target = last->Target();
        if (IsStateBinding(target) && !target->Is(kArbRelativeKind) &&
            binding->SameBinding(target)) {
            return last;
        }
    }
    return nullptr;
}

// Calls `visit` on every element of the declared relatively addressed arrays,
// in declaration and element order, until it answers true.
template <typename Visit>
void ArbSymbolTable::ForEachRelativeElement(Visit visit) const {
    for (ArbSymbol* s : declarations_) {
        if (!s->Is(kArbArrayKind)) continue;
        const auto* array = static_cast<const ArbSymbolArray*>(s);
        if (!array->IsRelativelyAddressed()) continue;
        for (size_t i = 0; i < array->Size(); ++i) {
            if (visit(array->Element(static_cast<int64_t>(i)))) return;
        }
    }
}

ArbSymbol* ArbSymbolTable::FindRelativeArrayBinding(const ArbSymbol* binding) const {
    ArbSymbol* match = nullptr;
    ForEachRelativeElement([&](ArbSymbol* element) {
        ArbSymbol* found = element;
        const ArbSymbol* tested = element;
        if (element->Is(kArbAliasKind)) {
            ArbAlias* last = static_cast<ArbAlias*>(element)->Last();
            found = last;
            tested = last->Target();
        }
        if (tested != nullptr && binding->SameBinding(tested)) match = found;
        return match != nullptr;
    });
    return match;
}

ArbConstant* ArbSymbolTable::NewConstant(float x, float y, float z, float w) {
    auto* constant = new (std::nothrow) ArbConstant(x, y, z, w);
    if (constant != nullptr) AddSymbol(constant);
    return constant;
}

ArbConstant* ArbSymbolTable::FindOrAddConstant(float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    ConstantKey key;
    std::memcpy(key.bits, v, sizeof(v));
    const bool shareable = !std::isnan(x) && !std::isnan(y) && !std::isnan(z) && !std::isnan(w);
    if (shareable) {
        if (auto it = constants_.find(key); it != constants_.end()) return it->second;
    }
    ArbConstant* constant = NewConstant(x, y, z, w);
    if (constant != nullptr && shareable) constants_.try_emplace(key, constant);
    return constant;
}

ArbConstant* ArbSymbolTable::AddConstant(float x, float y, float z, float w) {
    ArbConstant* constant = NewConstant(x, y, z, w);
    if (constant == nullptr) return nullptr;
    // Shared later like any declared constant.
    if (!std::isnan(x) && !std::isnan(y) && !std::isnan(z) && !std::isnan(w)) {
        ConstantKey key;
        const float v[4] = {x, y, z, w};
        std::memcpy(key.bits, v, sizeof(v));
        constants_.try_emplace(key, constant);
    }
    ++parameterCount;
    return constant;
}

void ArbSymbolTable::AppendInstruction(ArbInstruction* instruction) {
    instructions_.emplace_back(instruction);
    ++instructionCount;
    if (instruction->Kind() == kArbArithmetic) {
        ++arithmeticCount;
    } else if (instruction->Kind() == kArbTextureKind) {
        ++textureCount;
    }
    tokenWordCount += static_cast<uint32_t>(instruction->WordCount());
}

void ArbSymbolTable::NoteOutputWrite(const ArbInstruction& instruction) {
    const ArbOperand* destination = instruction.Destination();
    if (destination == nullptr || destination->binding == nullptr ||
        !destination->binding->Is(kArbAliasKind)) {
        return;
    }
    const ArbSymbol* target = ArbAliasTarget(destination->binding);
    if (target == nullptr || !target->Is(kArbOutputKind)) return;
    const uint32_t index = static_cast<uint32_t>(target->GetRegisterIndex());
    if (index >= kArbOutputSlots) return;
    const uint32_t extent = static_cast<uint32_t>(destination->MaskExtent());
    if (extent > outputWidths[index]) outputWidths[index] = extent;
}

void ArbSymbolTable::NoteAttribRead(const ArbOperand& operand) {
    if (operand.binding == nullptr || !operand.binding->Is(kArbAliasKind)) return;
    const ArbSymbol* target = ArbAliasTarget(operand.binding);
    if (target == nullptr || !target->Is(kArbAttribKind)) return;
    const auto* attrib = static_cast<const ArbAttribBinding*>(target);
    const uint32_t slot = static_cast<uint32_t>(attrib->GetArraySlot());
    if (slot >= 32) return;
    (attrib->IsMaterial() ? materialSlotMask : attributeSlotMask) |= 1u << slot;
}

bool ArbSymbolTable::TextureTargetAgrees(uint32_t unit, int32_t target, bool shadow) const {
    if (unit >= kArbTextureUnits) return false;
    const ArbTextureUnitUse& use = textureUnits[unit];
    return use.used == 0 || (use.target == target && (use.shadow != 0) == shadow);
}

void ArbSymbolTable::RecordTextureTarget(uint32_t unit, int32_t target, bool shadow) {
    if (unit >= kArbTextureUnits) return;
    textureUnits[unit] = {target, 1, static_cast<uint8_t>(shadow ? 1 : 0), -1};
}

void ArbSymbolTable::Reset() {
    // Arrays are emptied first: their elements are declarations too.
    for (ArbSymbol* s : declarations_) {
        if (s->Is(kArbArrayKind)) static_cast<ArbSymbolArray*>(s)->Clear();
    }
    for (ArbSymbol* s : declarations_) delete s;
    declarations_.clear();
    declarationIndex_.clear();
    constants_.clear();
    instructions_.clear();
    std::memset(outputWidths, 0, sizeof(outputWidths));
    attributeSlotMask = materialSlotMask = 0;
    options_ = 0;
    attributeCount = outputCount = parameterCount = 0;
    temporaryCount = constantCount = addressRegisterCount = 0;
    instructionCount = arithmeticCount = textureCount = 0;
    tokenWordCount = 2;
    for (auto& use : textureUnits) use = {0, 0, 0, -1};
}

void ArbSymbolTable::CommitToProgram(GLContext* context, ArbProgram* program) {
    program->ResetCompiledState();
    program->table = this;
    ++references;
    const bool vertex = program->kind == kArbVertexProgramKind;
    auto* vp = vertex ? static_cast<ArbVertexProgram*>(program) : nullptr;

    // Relatively addressed arrays take consecutive parameter indices first.
    ForEachRelativeElement([program](ArbSymbol* element) {
        ArbSymbol* numbered = element;
        if (element->Is(kArbAliasKind)) {
            ArbSymbol* target = static_cast<ArbAlias*>(element)->Target();
            if (target != nullptr && target->Is(kArbAliasKind)) numbered = target;
        }
        numbered->SetRegisterIndex(static_cast<int32_t>(program->parameterCount++));
        // The element names the same register: a relative access counts
        // from element 0's index.
        if (numbered != element) element->SetRegisterIndex(numbered->GetRegisterIndex());
        program->parameters.push_back(numbered);
        return false;
    });
    std::list<ArbSymbol*> destroyed;
    std::list<ArbSymbol*> numberedFirst(program->parameters);
    for (ArbSymbol* s : declarations_) {
        if (s->Is(kArbAliasKind)) {
            ArbSymbol* target = static_cast<ArbAlias*>(s)->Target();
            if (target != nullptr && target->Is(kArbAttribKind)) {
                ++program->attributeCount;
                s->SetRegisterIndex(target->GetRegisterIndex());
                program->attributes.push_back(s);
            } else if (target != nullptr && target->Is(kArbOutputKind)) {
                ++program->outputCount;
                s->SetRegisterIndex(target->GetRegisterIndex());
                program->outputs.push_back(s);
            } else if (target != nullptr && target->Is(kArbParamKind) &&
                       !target->Is(kArbRelativeKind)) {
                if (s->GetRegisterIndex() < 0) {
                    s->SetRegisterIndex(static_cast<int32_t>(program->parameterCount++));
                    program->parameters.push_back(s);
                } else {
                    bool listed = false;
                    for (ArbSymbol* n : numberedFirst) listed = listed || n == s;
                    if (!listed) program->retained.push_back(s);
                }
            } else {
                // Numbered by the first pass when it is an array element's
                // target; otherwise kept for the instructions that name it.
                bool listed = false;
                for (ArbSymbol* n : numberedFirst) listed = listed || n == s;
                if (!listed) program->retained.push_back(s);
            }
        } else if (s->Is(kArbTemporaryKind)) {
            s->SetRegisterIndex(static_cast<int32_t>(program->temporaryCount++));
            program->temporaries.push_back(s);
        } else if (s->Is(kArbConstantKind)) {
            program->constants.push_back(s);
        } else if (s->Is(kArbAddressKind) && vp != nullptr) {
            s->SetRegisterIndex(static_cast<int32_t>(vp->addressRegisterCount++));
            vp->addressRegisters.push_back(s);
        } else if (s->Is(kArbRelativeKind)) {
            program->relativeAccesses.push_back(s);
            if (vp != nullptr) vp->usesRelativeAddressing = 1;
        } else {
            if (s->Is(kArbArrayKind)) static_cast<ArbSymbolArray*>(s)->Clear();
            destroyed.push_back(s);
        }
    }
    for (ArbSymbol* s : destroyed) delete s;
    declarations_.clear();
    declarationIndex_.clear();
    constants_.clear();

    for (auto& instruction : instructions_) {
        program->instructions.push_back(instruction.release());
        ++program->instructionCount;
    }
    instructions_.clear();

    if (vp == nullptr) {
        auto* fp = static_cast<ArbFragmentProgram*>(program);
        for (int unit = 0; unit < kArbTextureUnits; ++unit) {
            const ArbTextureUnitUse& use = textureUnits[unit];
            ArbFragmentTextureUnit& out = fp->textureUnits[unit];
            out = {static_cast<uint32_t>(use.target), use.used, use.shadow, -1};
            if (use.used != 0 && use.target == static_cast<int32_t>(kArbTargetRect)) {
                out.rectangleSlot = static_cast<int32_t>(fp->rectangleSlotCount++);
            }
        }
        fp->arithmeticCount = arithmeticCount;
        fp->textureCount = textureCount;
    } else {
        std::memcpy(vp->outputWidths, outputWidths, sizeof(outputWidths));
        std::memset(outputWidths, 0, sizeof(outputWidths));
        uint32_t mask = attributeSlotMask;
        // Slot 16 is the position; slot 0 aliases it.
        if (context->request.profile != kProfileEs2) {
            if ((options_ & kArbPositionInvariantOption) != 0) mask |= 1u << 16;
            if ((mask & (1u << 16 | 1u)) != 0) mask |= 1u << 16 | 1u;
        }
        vp->attributeMask = mask;
        vp->materialAttributeMask = materialSlotMask;
        attributeSlotMask = materialSlotMask = 0;
    }
    program->options = options_;
    options_ = 0;
    attributeCount = outputCount = parameterCount = 0;
    temporaryCount = constantCount = addressRegisterCount = 0;
    instructionCount = 0;
}

void ArbSymbolTable::CheckLimits(GLContext* context, int kind) {
    if (kind != kArbVertexProgramKind && kind != kArbFragmentProgramKind) return;
    ArbCompileState* errors = &context->arbProgramState.compile;
    const uint32_t* limits = &context->limits.arbProgramLimits[kind * kArbLimitWordsPerKind];
    const auto report = [errors](const char* format, uint32_t max, uint32_t used) {
        ReportArbProgramError(errors, false, format, static_cast<int>(max), static_cast<int>(used));
    };
    if (kind == kArbVertexProgramKind) {
        if (addressRegisterCount > 1) {
            report("address register binding limit exceeded (max = %d, used = %d)", 1,
                   addressRegisterCount);
        }
        if ((options_ & kArbPositionInvariantOption) != 0) {
            if (outputWidths[kArbPositionOutput] != 0) {
                ReportArbProgramError(
                    errors, false, "position invariant specified and result position written to");
            }
            // The option adds four instructions.
            if (uint64_t{instructionCount} + 4 > limits[0]) {
                ReportArbProgramError(errors, false,
                                      "instruction limit exceeded with position invariant option");
            }
        }
    }
    if (attributeCount > limits[6]) {
        report("attrib binding limit exceeded (max = %d, used = %d)", limits[6], attributeCount);
    }
    if (parameterCount > limits[4]) {
        report("parameter binding limit exceeded (max = %d, used = %d)", limits[4], parameterCount);
    }
    if (temporaryCount > limits[2] && errors->generatedText == 0) {
        report("temporaries binding limit exceeded (max = %d, used = %d)", limits[2],
               temporaryCount);
    }
    if (instructionCount > limits[0]) {
        report("instruction limit exceeded (max = %d, used = %d)", limits[0], instructionCount);
    }
}
