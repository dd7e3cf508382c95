#include "compiler/translate/simd_value.h"

#include <cstring>

#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_emit_support.h"
#include "compiler/translate/simd_instruction_translator.h"

namespace {

constexpr uint32_t kRowEntries = SimdInstructionTranslator::kRowEntries;

uint32_t Clamp(uint32_t v, uint32_t count) {
    return count == 0 ? 0 : (v < count ? v : count - 1);
}

}  // namespace

// ---- Initialisers ----

void SimdValue::SetShapeField(uint32_t shift, uint32_t width, uint32_t v) {
    const uint32_t mask = ((1u << width) - 1) << shift;
    shape = static_cast<uint16_t>((shape & ~mask) | ((v << shift) & mask));
}

void SimdValue::Init(SimdEmitContext* c, uint32_t components, uint32_t registers, uint32_t halves,
                     uint8_t initialFlags) {
    context = c;
    addressValue = nullptr;
    flags = initialFlags;
    planeBits = 0;
    element = 0;
    std::memset(constant, 0, sizeof(constant));
    registerTag = 255;
    typeCode = 11;
    dataType = 0;
    inPlaceMask = 0;
    destinationSlot = 0;
    negateCondition = 0;
    shape = 0;
    SetShapeField(4, 3, components);
    SetShapeField(7, 6, registers);
    SetShapeField(13, 2, halves);
    slot = c->AllocateRowSlot();
}

void SimdValue::InitVec4(SimdEmitContext* c) {
    Init(c, 4, c->LayoutRegistersPerComponent(), c->LayoutHalfCount(), 0);
}
void SimdValue::InitScalar(SimdEmitContext* c) {
    Init(c, 1, c->LayoutRegistersPerComponent(), c->LayoutHalfCount(), 0);
}
void SimdValue::InitScalarSingle(SimdEmitContext* c) {
    Init(c, 1, 1, c->LayoutHalfCount(), 0);
    addressComponent = 0;
}
void SimdValue::InitScalarFlag(SimdEmitContext* c) {
    Init(c, 1, 1, c->LayoutHalfCount(), kUniform | kDirect);
}
void SimdValue::InitScalarFlagHalves(SimdEmitContext* c, uint32_t halves) {
    Init(c, 1, 1, halves, kUniform | kDirect);
}
void SimdValue::InitScalarHalf(SimdEmitContext* c) {
    Init(c, 1, 1, 1, kDirect);
}
void SimdValue::InitScalarRegisters(SimdEmitContext* c, uint32_t registers) {
    Init(c, 1, registers, 1, kDirect);
}
void SimdValue::InitScalarShaped(SimdEmitContext* c, uint32_t halves, uint32_t registers) {
    Init(c, 1, registers, halves, kDirect);
}
void SimdValue::InitShaped(SimdEmitContext* c, uint32_t halves, uint32_t registers,
                           uint32_t components) {
    Init(c, components, registers, halves, kDirect);
}
void SimdValue::InitComponents(SimdEmitContext* c, uint32_t halves, uint32_t components) {
    Init(c, components, c->LayoutRegistersPerComponent(), halves, 0);
}

void SimdValue::ReleaseSlot() {
    context->ReleaseRowSlot();
}

void SimdValue::SetConstant(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    constant[0] = x;
    constant[1] = y;
    constant[2] = z;
    constant[3] = w;
    flags |= kConstant;
}

void SimdValue::SetKind(uint32_t kind) {
    SetShapeField(2, 2, kind);
}

void SimdValue::SetComponentCount(uint32_t n) {
    SetShapeField(4, 3, n < 1 ? 1 : n > 4 ? 4 : n);
}

// ---- Queries ----

uint32_t SimdValue::GetCurrentComponent() const {
    return GetComponentCount() > 1 ? context->currentComponent : 0;
}

uint32_t SimdValue::GetPackedComponent(uint32_t base) const {
    return GetComponentCount() > 1 ? context->GetPackedComponentIndex(base) : 0;
}

uint32_t SimdValue::GetCurrentHalf() const {
    return GetHalfCount() == 2 ? context->currentHalf : 0;
}

int32_t* SimdValue::Row() const {
    return context->translator->Row(slot);
}

int32_t SimdValue::RegisterAt(uint32_t half, uint32_t registerBase, uint32_t component,
                              uint32_t offset) const {
    const uint32_t c = Clamp(component, GetComponentCount());
    const uint32_t h = Clamp(half, GetHalfCount());
    const uint32_t r = Clamp(registerBase + offset, GetRegistersPerComponent());
    const uint32_t plane = (flags & kPlane2) != 0 ? 2 : (PlaneBit(c, h) ? 1 : 0);
    const uint32_t e = plane * 16 + h * 8 + c * 2 + r;
    return e < kRowEntries ? Row()[e] : -1;
}

int32_t SimdValue::GetComponentRegister(uint32_t component, uint32_t offset) const {
    return RegisterAt(GetCurrentHalf(), context->groupIndex, component, offset);
}

int32_t SimdValue::GetCurrentComponentRegister(uint32_t offset) const {
    return GetComponentRegister(GetCurrentComponent(), offset);
}

void SimdValue::SetRowEntry(uint32_t plane, uint32_t half, uint32_t component, uint32_t offset,
                            int32_t reg) {
    const uint32_t e = plane * 16 + half * 8 + component * 2 + offset;
    if (e < kRowEntries) Row()[e] = reg;
}

// ---- Plane management ----

void SimdValue::SetPlaneBit(uint32_t component, uint32_t half, bool on) {
    const uint8_t bit = static_cast<uint8_t>(1u << (component + 4 * half));
    planeBits = static_cast<uint8_t>(on ? planeBits | bit : planeBits & ~bit);
}

void SimdValue::EnsureEntry(uint32_t e) {
    if (e >= kRowEntries) return;
    if (Row()[e] == -1) Row()[e] = static_cast<int32_t>(context->NextTemporaryRegister());
}

void SimdValue::SelectWritePlane(uint32_t half, uint32_t component) {
    if (Kind() == 0) return;
    const uint32_t c = Clamp(component, GetComponentCount());
    const uint32_t h = Clamp(half, GetHalfCount());
    const bool split = context->splitLevel != 0 && (flags & kDirect) == 0;
    SetPlaneBit(c, h, split);
    const uint32_t hh = GetCurrentHalf();
    if ((flags & kPlane2) != 0) {
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t k = 0; k < GetComponentCount(); ++k) EnsureEntry(32 + 8 * hh + 2 * k + r);
    } else if (split) {
        for (uint32_t k = 0; k < GetComponentCount(); ++k)
            for (uint32_t r = 0; r < 2; ++r) EnsureEntry(16 + 8 * hh + 2 * k + r);
    }
}

void SimdValue::PrepareComponent(uint32_t component) {
    if (Kind() == 0) {
        if (!IsConstant()) Materialize();
        return;
    }
    const uint32_t c = Clamp(component, GetComponentCount());
    const uint32_t h = Clamp(GetCurrentHalf(), GetHalfCount());
    const uint32_t p = (flags & kPlane2) != 0 ? 2 : 1;
    SimdInstructionTranslator* t = context->translator;
    const bool split = context->splitLevel != 0;
    // A view whose plane 2 names the registers of another value (and has no
    // full-width register of its own) is read there as it stands.
    const bool viewOnly = p == 2 && Row()[2 * c + 8 * h] == -1;
    if (split && !PlaneBit(c, h) && (flags & kDirect) == 0 && Kind() != 2 && !viewOnly) {
        // First use of this component in a split pass: split the register
        // pair into the split plane.
        IRInstruction* i = nullptr;
        const CompilerStatus s = CreateKind2Instruction(context->stream->arena, 50,
                                                        static_cast<uint8_t>(t->GetDispatchWidth()),
                                                        2, 1, &i, t->Platform());
        if (!StatusSucceeded(s) || i == nullptr) {
            context->Fail();
            return;
        }
        for (uint32_t j = 0; j < 2; ++j) EnsureEntry(16 * p + 2 * c + j + 8 * h);
        i->Source(0).value = static_cast<uint32_t>(Row()[2 * c + 8 * h]);
        for (uint32_t j = 0; j < 2 && j < i->destinationCount; ++j)
            i->Destination(j).value = static_cast<uint32_t>(Row()[16 * p + 2 * c + j + 8 * h]);
        i->channelGroup = context->GetChannelGroup();
        NormaliseChannelBytes(i);
        if (!StatusSucceeded(context->stream->Append(i))) context->Fail();
        SetPlaneBit(c, h, true);
        return;
    }
    if (!split && PlaneBit(c, h) && context->GetRegisterCount() >= 2) {
        // Back at full width: join the two split registers.
        IRInstruction* i = nullptr;
        const CompilerStatus s =
            CreateKind1Instruction(context->stream->arena, 46, 16, 1, 2, &i, t->Platform());
        if (!StatusSucceeded(s) || i == nullptr) {
            context->Fail();
            return;
        }
        for (uint32_t j = 0; j < 2 && j < i->sourceCount; ++j)
            i->Source(j).value = static_cast<uint32_t>(Row()[16 * p + 2 * c + j + 8 * h]);
        i->Destination(0).value = static_cast<uint32_t>(Row()[2 * c + 8 * h]);
        i->channelGroup = context->GetChannelGroup();
        NormaliseChannelBytes(i);
        if (!StatusSucceeded(context->stream->Append(i))) context->Fail();
        SetPlaneBit(c, h, false);
    }
}

void SimdValue::SyncPlanes() {
    if (Kind() == 0 || planeBits == 0) return;
    SimdEmitContext* ctx = context;
    SimdInstructionTranslator* t = ctx->translator;
    ctx->BeginHalfLoopForValue(this, false);
    while (ctx->NextHalf()) {
        const uint32_t h = GetCurrentHalf();
        for (uint32_t c = 0; c < GetComponentCount() && ctx->Ok(); ++c) {
            if (!PlaneBit(c, h)) continue;
            IRInstruction* i = nullptr;
            const CompilerStatus s =
                CreateKind1Instruction(ctx->stream->arena, 46, 16, 1, 2, &i, t->Platform());
            if (!StatusSucceeded(s) || i == nullptr) {
                ctx->Fail();
                break;
            }
            for (uint32_t j = 0; j < 2 && j < i->sourceCount; ++j)
                i->Source(j).value = static_cast<uint32_t>(Row()[16 + 2 * c + j + 8 * h]);
            i->Destination(0).value = static_cast<uint32_t>(Row()[2 * c + 8 * h]);
            i->channelGroup = ctx->GetChannelGroup();
            NormaliseChannelBytes(i);
            if (!StatusSucceeded(ctx->stream->Append(i))) ctx->Fail();
            SetPlaneBit(c, h, false);
        }
        ctx->AdvanceHalf();
    }
}

void SimdValue::Materialize() {
    if (Kind() != 0) context->Fail();
    const uint32_t halves = GetHalfCount(), components = GetComponentCount(),
                   registers = GetRegistersPerComponent();
    auto take = [&](uint32_t e) {
        const uint32_t r = context->NextTemporaryRegister();
        if (e < kRowEntries) Row()[e] = static_cast<int32_t>(r);
    };
    for (uint32_t h = 0; h < halves; ++h)
        for (uint32_t c = 0; c < components; ++c)
            for (uint32_t r = 0; r < registers; ++r) take(8 * h + 2 * c + r);
    for (uint32_t h = 0; h < halves; ++h)
        for (uint32_t c = 0; c < components; ++c)
            for (uint32_t r = 0; r < registers; ++r) take(16 + 8 * h + 2 * c + r);
    for (uint32_t h = 0; h < halves; ++h)
        for (uint32_t r = 0; r < registers; ++r)
            for (uint32_t c = 0; c < components; ++c) take(32 + 8 * h + r + 2 * c);
    if (context->splitLevel != 0 && (flags & kDirect) == 0)
        for (uint32_t h = 0; h < halves; ++h)
            for (uint32_t c = 0; c < components; ++c) SetPlaneBit(c, h, true);
    SetShapeField(0, 2, 1);
    SetKind(1);
}

void SimdValue::AssignRegisters() {
    if (Kind() != 0) context->Fail();
    for (uint32_t c = 0; c < GetComponentCount(); ++c)
        for (uint32_t h = 0; h < GetHalfCount(); ++h)
            for (uint32_t r = 0; r < GetRegistersPerComponent(); ++r)
                SetRowEntry(0, h, c, r, static_cast<int32_t>(context->NextTemporaryRegister()));
    SetShapeField(0, 2, 1);
    SetKind(2);
}

void SimdValue::Unbind() {
    if (Ownership() == 0) SyncPlanes();
    for (uint32_t p = 0; p < 3; ++p)
        for (uint32_t h = 0; h < GetHalfCount(); ++h)
            for (uint32_t c = 0; c < GetComponentCount(); ++c)
                for (uint32_t r = 0; r < GetRegistersPerComponent(); ++r)
                    SetRowEntry(p, h, c, r, -1);
    flags &= static_cast<uint8_t>(~(kConstant | kPlane2));
    planeBits = 0;
    SetShapeField(0, 2, 0);
    SetKind(0);
    element = 0;
    registerTag = 255;
    addressValue = nullptr;
}

// ---- Operands ----

void SimdOperand::InitDest(SimdValue* v) {
    value = v;
    maskOrSwizzle = v != nullptr && v->GetComponentCount() == 1 ? 0x1 : 0xF;
    extraFlag = 0;
    aux = reinterpret_cast<uintptr_t>(v != nullptr ? v->addressValue : nullptr);
    modifiers = 0;
    destination = true;
}

void SimdOperand::InitSource(SimdValue* v, uint8_t swizzle) {
    value = v;
    maskOrSwizzle = swizzle;
    extraFlag = 0;
    aux = 0;
    modifiers = 0;
    destination = false;
}

void SimdOperand::InitImmediate(uint32_t bits) {
    value = nullptr;
    maskOrSwizzle = 0xE4;
    immediate = bits;
    aux = 0;
    modifiers = 0;
    destination = false;
}

void SimdOperand::InitImmediateFloat(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    InitImmediate(bits);
}

void SimdOperand::SetModifiersFromIL(uint64_t ilOperand) {
    modifiers = static_cast<uint8_t>((modifiers & ~3u) | ((ilOperand >> 46) & 1) |
                                     (((ilOperand >> 47) & 1) << 1));
}

bool SimdOperand::IsRegisterBound() const {
    return value != nullptr && value->Kind() == 1;
}
bool SimdOperand::IsLayoutBound() const {
    return value != nullptr && value->Kind() == 2;
}
bool SimdOperand::NeedsMaterialize() const {
    return value == nullptr || value->Kind() == 0;
}
bool SimdOperand::IsScalar() const {
    return value != nullptr && value->GetComponentCount() == 1;
}
uint8_t SimdOperand::GetTypeBits() const {
    return value != nullptr ? (value->flags & SimdValue::kTypeBits) : 0;
}
bool SimdOperand::UsesUniformElement() const {
    return (modifiers & 4) != 0 || (value != nullptr && value->IsUniform());
}
uint32_t SimdOperand::GetUniformElementOf() const {
    if (value != nullptr && value->IsUniform()) return value->element;
    return static_cast<uint32_t>(aux);
}
bool SimdOperand::IsConstant() const {
    return value != nullptr && value->IsConstant();
}

uint32_t SimdOperand::GetImmediateAt(uint32_t component) const {
    if (value == nullptr) return immediate;
    return value->GetConstantComponent(Swizzle(component));
}
uint32_t SimdOperand::GetCurrentImmediate() const {
    const uint32_t c = value != nullptr ? value->context->currentComponent : 0;
    return GetImmediateAt(c);
}

int32_t SimdOperand::GetSwizzledRegister(uint32_t component, uint32_t offset) const {
    return value != nullptr ? value->GetComponentRegister(Swizzle(component), offset) : -1;
}
int32_t SimdOperand::GetCurrentSourceRegister(uint32_t offset) const {
    return value != nullptr ? GetSwizzledRegister(value->GetCurrentComponent(), offset) : -1;
}
int32_t SimdOperand::GetSwizzledRegisterInHalf(uint32_t half, uint32_t component,
                                               uint32_t offset) const {
    return value != nullptr ? value->RegisterAt(half, 0, Swizzle(component), offset) : -1;
}

void SimdOperand::PrepareSourceComponent(uint32_t component) const {
    if (value != nullptr) value->PrepareComponent(Swizzle(component));
}
void SimdOperand::PrepareCurrentSourceComponent() const {
    if (value != nullptr) PrepareSourceComponent(value->GetCurrentComponent());
}
void SimdOperand::PrepareDestinationComponent(uint32_t component) const {
    if (value == nullptr) return;
    value->flags &= static_cast<uint8_t>(~SimdValue::kPlane2);
    value->SelectWritePlane(value->GetCurrentHalf(), component);
    value->PrepareComponent(component);
}
void SimdOperand::PrepareDestinationComponentPlane2(uint32_t component) const {
    if (value == nullptr) return;
    value->flags |= SimdValue::kPlane2;
    value->SelectWritePlane(value->GetCurrentHalf(), component);
    value->PrepareComponent(component);
}

uint32_t SimdOperand::CurrentChannel() const {
    return value != nullptr ? value->GetCurrentComponent() : 0;
}
uint32_t SimdOperand::ConstantOfChannel(uint32_t channel) const {
    return GetImmediateAt(channel);
}

uint32_t SimdOperand::RegisterOfChannel(uint32_t channel) const {
    if (value == nullptr) return 0;
    if (destination) {
        PrepareDestinationComponent(channel);
        const int32_t r = value->GetComponentRegister(channel, 0);
        return r < 0 ? 0 : static_cast<uint32_t>(r);
    }
    PrepareSourceComponent(channel);
    const int32_t r = GetSwizzledRegister(channel, 0);
    return r < 0 ? 0 : static_cast<uint32_t>(r);
}

uint32_t SimdOperand::GetReplicatedRegister(uint32_t half) const {
    if (value == nullptr) return 0;
    const int32_t r = GetSwizzledRegisterInHalf(half, value->GetCurrentComponent(), 0);
    return r < 0 ? 0 : static_cast<uint32_t>(r);
}

bool SimdOperand::AssignFreshRegisters() {
    if (value == nullptr) return false;
    if (value->IsUnbound()) value->AssignRegisters();
    return value->context->Ok();
}

uint32_t SimdOperand::GetFreshComponentRegister(uint32_t component, uint32_t half) {
    if (value == nullptr) return 0;
    PrepareDestinationComponent(component);
    const int32_t r = value->RegisterAt(half, 0, component, 0);
    return r < 0 ? 0 : static_cast<uint32_t>(r);
}

bool SimdOperand::HasIndirectAddress() const {
    const auto* a = reinterpret_cast<const SimdValue*>(static_cast<uintptr_t>(aux));
    return destination && a != nullptr && !a->IsConstant();
}
// The condition of a conditional write. A predicate of several components
// gives each written component its own (component c of the write is taken
// where component c of the predicate holds); a one-component flag has its
// only register, and its condition component 1 takes it inverted, as does
// a negated predicate operand.
uint32_t SimdOperand::IndirectAddressRegister() const {
    const auto* a = reinterpret_cast<const SimdValue*>(static_cast<uintptr_t>(aux));
    if (!destination || a == nullptr) return 0;
    const uint32_t component =
        a->GetComponentCount() > 1 ? a->GetCurrentComponent() : a->addressComponent;
    const int32_t r = a->GetComponentRegister(component, 0);
    return r < 0 ? 0 : static_cast<uint32_t>(r);
}
uint8_t SimdOperand::IndirectAddressComponent() const {
    const auto* a = reinterpret_cast<const SimdValue*>(static_cast<uintptr_t>(aux));
    return destination && a != nullptr ? (a->addressComponent ^ a->negateCondition) & 1 : 0;
}

void SimdOperand::PlaceConstantInRegister() {
    if (value == nullptr || value->context == nullptr) return;
    MaterializeValue(value->context->translator, this);
}

uint32_t SimdOperand::ResolveFirstChannelPair() {
    return value != nullptr ? value->GetPackedComponent(0) : 0;
}
