// Operand binding of the family-9 SIMD handlers: IL sources and
// destinations become SimdValues bound to the IL registers' own registers
// where they can be read or written in place, and to the staging registers of
// their operand slot otherwise.
#include "compiler/il/il_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd/simd_instruction_translator9.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_value.h"

namespace {

uint32_t Clamped(uint32_t c, const SimdValue* v) {
    const uint32_t n = v->GetComponentCount();
    return n == 0 ? 0 : (c < n ? c : n - 1);
}

// The two mark bits of an operand word (at low) become the value's type bits.
void TakeMarks(SimdValue* v, ILOperand x, int low) {
    v->flags = static_cast<uint8_t>((v->flags & ~SimdValue::kTypeBits) | ILField(x, low, 2));
}

// Kind 1 for a register binding; predicate and constant values keep theirs.
void SettleKind(SimdValue* v) {
    if (v->Kind() != 2 && !v->IsConstant()) v->SetKind(1);
}

}  // namespace

// ---- Sources ----

void SimdInstructionTranslator9::BindSourceValue(uint32_t s, SimdValue* value, bool inPlace,
                                                 const uint8_t* modifier) {
    SimdEmitContext* c = GetCurrentEmitContext();
    if (c == nullptr || value == nullptr) return;
    const ILInstruction* il = c->GetILInstruction();
    value->dataType = il->SourceDataType(s);
    const ILOperand x = il->GetSource(s);
    // One literal serves every component.
    const uint32_t swizzle =
        ILOperandType(x) == kILRegImmediate && ILOperandIndex(x) == 1 ? 0 : ILOperandSwizzle(x);
    int32_t stagedAt[4] = {-1, -1, -1, -1};
    for (uint32_t i = 0; i < value->GetComponentCount(); ++i) {
        if (TryBindSourceDirect(s, i, x, value, inPlace)) continue;
        const uint32_t k = (swizzle >> (2 * i)) & 3;
        if (stagedAt[k] < 0) {
            c->SetStatus(LoadSourceComponent(modifier, il, s, i, c->stream));
            stagedAt[k] = static_cast<int32_t>(i);
        }
        value->SetKind(1);
        const uint32_t at = static_cast<uint32_t>(stagedAt[k]);
        for (uint32_t h = 0; h < value->GetHalfCount(); ++h)
            for (uint32_t r = 0; r < value->GetRegistersPerComponent(); ++r)
                value->SetRowRegister(h, i, r, static_cast<int32_t>(SourceStaging(s, at, h, r)));
        TakeMarks(value, x, 53);
    }
}

namespace {

// Component c of source s through the source staging registers, bound at
// registers offsets 0 to registers - 1 of each half.
template <typename Self>
void BindStagedComponent(Self* t, uint32_t s, uint32_t c, SimdValue* value, bool inPlace,
                         const uint8_t* modifier, bool firstRegisterOnly) {
    SimdEmitContext* context = t->GetCurrentEmitContext();
    if (context == nullptr || value == nullptr) return;
    const ILInstruction* il = context->GetILInstruction();
    value->dataType = il->SourceDataType(s);
    const ILOperand x = il->GetSource(s);
    if (t->TryBindSourceDirect(s, c, x, value, inPlace)) return;
    context->SetStatus(t->LoadSourceComponent(modifier, il, s, c, context->stream));
    value->SetKind(1);
    const uint32_t registers = firstRegisterOnly ? 1 : value->GetRegistersPerComponent();
    for (uint32_t h = 0; h < value->GetHalfCount(); ++h)
        for (uint32_t r = 0; r < registers; ++r)
            value->SetRowRegister(h, 0, r, static_cast<int32_t>(t->SourceStaging(s, c, h, r)));
    TakeMarks(value, x, 53);
}

}  // namespace

void SimdInstructionTranslator9::BindSourceComponent(uint32_t s, uint32_t c, SimdValue* value,
                                                     bool inPlace, const uint8_t* modifier) {
    BindStagedComponent(this, s, c, value, inPlace, modifier, false);
}

void SimdInstructionTranslator9::BindSourceComponentFirstRegister(uint32_t s, uint32_t c,
                                                                  SimdValue* value, bool inPlace,
                                                                  const uint8_t* modifier) {
    BindStagedComponent(this, s, c, value, inPlace, modifier, true);
}

void SimdInstructionTranslator9::BindSourcePredicateComponent(uint32_t s, uint32_t c,
                                                              SimdValue* value, bool inPlace,
                                                              const uint8_t* modifier) {
    SimdEmitContext* context = GetCurrentEmitContext();
    if (context == nullptr || value == nullptr) return;
    const ILInstruction* il = context->GetILInstruction();
    value->dataType = il->SourceDataType(s);
    const ILOperand x = il->GetSource(s);
    if (TryBindSourceDirect(s, c, x, value, inPlace)) return;
    context->SetStatus(LoadFlagFromSource(modifier, il, s, c, context->stream));
    // The row entry of the selected component, kept inside the value's
    // shape so that a one-component value reads what was placed.
    const uint32_t k = Clamped((ILOperandSwizzle(x) >> (2 * (c & 3))) & 3, value);
    for (uint32_t h = 0; h < 2 && h < value->GetHalfCount(); ++h)
        value->SetRowRegister(h, k, 0, static_cast<int32_t>(s <= 13 ? FlagRegister(s, h) : 0));
    value->SetKind(2);
}

void SimdInstructionTranslator9::BindPredicateValue(SimdValue* value, bool inPlace) {
    SimdEmitContext* context = GetCurrentEmitContext();
    if (context == nullptr || value == nullptr) return;
    const ILInstruction* il = context->GetILInstruction();
    if ((il->Token() & kILTokenPredicated) == 0 || !value->IsUnbound()) return;
    value->SetComponentCount(4);
    const ILOperand p = il->GetPredicate();
    bool bound = false;
    for (uint32_t c = 0; c < 4; ++c) bound = TryBindSourceDirect(0, c, p, value, inPlace);
    value->negateCondition = ILBit(p, kILSrcNegate) ? 1 : 0;
    if (!bound) context->Fail();
}

// ---- Destinations ----

bool SimdInstructionTranslator9::BindDestinationComponentInPlace(ILOperand x, SimdValue* value,
                                                                 uint32_t c) {
    const uint32_t type = ILOperandType(x);
    if (type == 30 && QueryHook85(c) != 0) return false;
    if (ILBit(x, kILDstRelative) || ILBit(x, kILDstOffset)) return false;
    if (c > 3 || ((ILOperandWriteMask(x) >> c) & 1) == 0 || type == 11) return false;
    const uint32_t index = ILOperandIndex(x);
    const uint32_t k = Clamped(c, value);
    auto bindRows = [&](uint32_t kind, auto reg) {
        value->SetKind(kind);
        for (uint32_t h = 0; h < value->GetHalfCount(); ++h)
            for (uint32_t r = 0; r < value->GetRegistersPerComponent(); ++r)
                value->SetRowRegister(h, k, r, static_cast<int32_t>(reg(h, r)));
    };
    switch (type) {
        case kILRegTemporary:
            bindRows(1, [&](uint32_t h, uint32_t r) { return TemporaryRegister(index, c, h, r); });
            break;
        case kILRegPredicate:
            bindRows(2, [&](uint32_t h, uint32_t) {
                return index == 0 && h <= 1 ? PredicateRegister(c, h) : 0;
            });
            break;
        case 19:
        case 20:
            value->SetConstant(index, 0, 0, 0);
            value->flags |= SimdValue::kIndirectAccess;
            break;
        case 34: {
            // The per-half special registers: the half's row of the pair.
            const TranslatorRegisterNames::Fragment* f =
                registerLayout != nullptr ? &registerLayout->names.fragment : nullptr;
            bindRows(1, [&](uint32_t h, uint32_t r) -> uint32_t {
                const uint32_t row = f != nullptr && h < 2 ? f->halfRow[h] : 2;
                return row < 2 && r < 2 ? LayoutChecked(f->discardMask[2 * row + r]) : 0;
            });
            break;
        }
        default:
            bindRows(1, [&](uint32_t h, uint32_t r) { return OutputRegister(index, c, h, r); });
            break;
    }
    value->inPlaceMask = static_cast<uint8_t>(value->inPlaceMask | (1u << c));
    TakeMarks(value, x, 45);
    value->flags = static_cast<uint8_t>((value->flags & ~SimdValue::kDestinationMarker) |
                                        (ILBit(x, 47) ? SimdValue::kDestinationMarker : 0));
    return true;
}

namespace {

// The steps both destination binders share, for the components in mask.
template <typename Self>
void BindDestinationComponents(Self* t, uint32_t d, uint8_t mask, SimdValue* value,
                               SimdValue* predicate, bool readOld, const uint8_t* modifier) {
    SimdEmitContext* context = t->GetCurrentEmitContext();
    if (context == nullptr || value == nullptr) return;
    const ILInstruction* il = context->GetILInstruction();
    value->destinationSlot = static_cast<uint8_t>(d);
    const bool predicated = (il->Token() & kILTokenPredicated) != 0;
    if (predicated) {
        if (predicate == nullptr) {
            context->Fail();
        } else {
            t->BindPredicateValue(predicate, false);
            value->addressValue = predicate;
        }
    }
    const ILOperand x = il->GetDestination(d);
    for (uint32_t c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0) continue;
        if (t->BindDestinationComponentInPlace(x, value, c)) continue;
        if (((ILOperandWriteMask(x) >> c) & 1) != 0 && (readOld || predicated))
            context->SetStatus(t->LoadDestinationComponent(modifier, il, d, c, context->stream));
        const uint32_t k = Clamped(c, value);
        for (uint32_t h = 0; h < value->GetHalfCount(); ++h)
            for (uint32_t r = 0; r < value->GetRegistersPerComponent(); ++r)
                value->SetRowRegister(h, k, r,
                                      static_cast<int32_t>(t->DestinationStaging(d, c, h, r)));
    }
    SettleKind(value);
}

}  // namespace

void SimdInstructionTranslator9::BindDestinationValue(uint32_t d, SimdValue* value,
                                                      SimdValue* predicate, bool readOld,
                                                      const uint8_t* modifier) {
    BindDestinationComponents(this, d, 0xF, value, predicate, readOld, modifier);
}

void SimdInstructionTranslator9::BindDestinationComponent(uint32_t d, uint32_t c, SimdValue* value,
                                                          SimdValue* predicate, bool readOld,
                                                          const uint8_t* modifier) {
    BindDestinationComponents(this, d, static_cast<uint8_t>(c < 4 ? 1u << c : 0), value, predicate,
                              readOld, modifier);
}

void SimdInstructionTranslator9::PlaceMissingComponent(SimdValue* value, uint32_t c,
                                                       const uint8_t* modifier) {
    SimdEmitContext* context = GetCurrentEmitContext();
    if (context == nullptr || value == nullptr) return;
    value->SyncPlanes();
    const ILInstruction* il = context->GetILInstruction();
    const uint32_t d = value->destinationSlot;
    const uint32_t mask = ILOperandWriteMask(il->GetDestination(d));
    if (c > 3 || !context->Ok() || ((mask >> c) & 1) == 0 || ((value->inPlaceMask >> c) & 1) != 0)
        return;
    context->SetStatus(StoreDestinationComponent(modifier, il, d, c, c, context->stream));
}

void SimdInstructionTranslator9::PlaceMissingComponents(SimdValue* value, const uint8_t* modifier) {
    for (uint32_t c = 0; c < 4; ++c) PlaceMissingComponent(value, c, modifier);
}

// ---- Direct register bindings ----

void SimdInstructionTranslator9::BindValueRegister(SimdValue* value, uint32_t offset,
                                                   uint32_t reg) {
    BindValueRegisterAt(value, 0, offset, 0, reg);
}

void SimdInstructionTranslator9::BindValueRegisterAt(SimdValue* value, uint32_t half,
                                                     uint32_t offset, uint32_t component,
                                                     uint32_t reg) {
    value->SetKind(1);
    value->SetRowRegister(half, component, offset, static_cast<int32_t>(reg));
}

void SimdInstructionTranslator9::BindValueFromLayoutTable(SimdValue* value, uint32_t table,
                                                          uint32_t entry) {
    value->SetKind(1);
    if (table < 1 || table > 3) return;
    for (uint32_t h = 0; h < 2; ++h)
        for (uint32_t c = 0; c < 4; ++c)
            for (uint32_t r = 0; r < value->GetRegistersPerComponent(); ++r) {
                const uint32_t reg = table == 1   ? TemporaryRegister(entry, c, h, r)
                                     : table == 2 ? InputRegister(entry, c, h, r)
                                                  : OutputRegister(entry, c, h, r);
                value->SetRowRegister(h, c, r, static_cast<int32_t>(reg));
            }
}
