#include "compiler/translate/simd_emit_context.h"

#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_value.h"

void SimdEmitContext::Begin(RegisterLayout* l, SimdInstructionTranslator* t, IRInstructionStream* s,
                            const ILInstruction* instruction) {
    layout = l;
    translator = t;
    stream = s;
    ilInstruction = instruction;
    splitLevel = groupIndex = depth = currentHalf = componentDepth = currentComponent = 0;
    lastPass = passDone = halfMask = skipComponent = pairMode = 0;
    nextSlot = 0;
    componentMask = 0xF;
    status = kStatusOk;
    if (translator != nullptr && translator->GetCurrentEmitContext() == nullptr)
        translator->SetCurrentEmitContext(this);
}

ScopedEmitContext::ScopedEmitContext(RegisterLayout* layout, SimdInstructionTranslator* t,
                                     IRInstructionStream* s)
    : context_(t->GetCurrentEmitContext()) {
    if (context_ != nullptr) return;
    own_.Begin(layout, t, s, nullptr);
    context_ = &own_;
    opened_ = true;
}

ScopedEmitContext::~ScopedEmitContext() {
    if (opened_) own_.End();
}

bool SimdEmitContext::End() {
    // A nested context leaves the instruction's context current.
    if (translator == nullptr || translator->GetCurrentEmitContext() != this) return false;
    return translator->ClearCurrentEmitContext();
}

uint32_t SimdEmitContext::LayoutRegistersPerComponent() const {
    return layout != nullptr ? layout->names.registersPerComponent : 1;
}

uint32_t SimdEmitContext::LayoutHalfCount() const {
    return layout != nullptr ? layout->names.halfCount : 1;
}

uint32_t SimdEmitContext::NextTemporaryRegister() {
    return layout->TakeTemporaryRegister();
}

uint16_t SimdEmitContext::AllocateRowSlot() {
    const uint16_t slot = nextSlot++;
    if (!(Ok() && slot < SimdInstructionTranslator::kRowCount)) {
        Fail();
        return 0;
    }
    int32_t* row = translator->Row(slot);
    for (uint32_t e = 0; e < SimdInstructionTranslator::kRowEntries; ++e) row[e] = -1;
    return slot;
}

uint8_t SimdEmitContext::GetRegisterCount() const {
    return static_cast<uint8_t>(splitLevel != 0 ? 1 : LayoutRegistersPerComponent());
}

uint8_t SimdEmitContext::GetExecWidth() const {
    return static_cast<uint8_t>(splitLevel != 0 ? 8 : translator->GetDispatchWidth());
}

// ---- Half loop ----

void SimdEmitContext::SplitStep(bool forceSplit) {
    if ((splitLevel != 0 || forceSplit) && LayoutRegistersPerComponent() > 1) ++splitLevel;
    ++depth;
}

void SimdEmitContext::BeginHalfLoop(bool forceSplit) {
    if (depth == 0) {
        currentHalf = 0;
        halfMask = 3;
        groupIndex = 0;
        splitLevel = 0;
    }
    skipComponent = 0;
    SplitStep(forceSplit);
}

void SimdEmitContext::BeginHalfLoopForHalf(uint32_t half, bool forceSplit) {
    passDone = 0;
    if (depth == 0) {
        halfMask = static_cast<uint8_t>(1u << half);
        currentHalf = half;
    } else {
        // Nested: the outer pass selects the half; the nested body runs once
        // for it.
        passDone = static_cast<uint8_t>((depth >> half) & 1);
    }
    SplitStep(forceSplit);
}

void SimdEmitContext::BeginHalfLoopForValue(const SimdValue* value, bool forceSplit) {
    if (value != nullptr && value->GetHalfCount() == 1 && depth == 0) {
        passDone = 0;
        currentHalf = 0;
        halfMask = 1;
        SplitStep(forceSplit);
        return;
    }
    BeginHalfLoop(forceSplit);
}

void SimdEmitContext::BeginHalfLoopForOperand(const SimdOperand* operand, bool forceSplit) {
    BeginHalfLoopForValue(operand != nullptr ? operand->value : nullptr, forceSplit);
}

bool SimdEmitContext::TestHalf() {
    lastPass = static_cast<uint8_t>(lastPass != 0 || splitLevel == 0);
    const bool last = lastPass != 0;
    bool run = Ok() && !(last && passDone != 0) && currentHalf < LayoutHalfCount();
    if (run) {
        lastPass = 0;
        passDone = 0;
        return true;
    }
    --depth;
    if (last && splitLevel != 0) --splitLevel;
    lastPass = 0;
    passDone = 0;
    return false;
}

bool SimdEmitContext::NextHalf() {
    return TestHalf();
}

void SimdEmitContext::AdvanceHalf() {
    if (splitLevel > 1) {
        lastPass = 1;
    } else if (splitLevel == 1) {
        if (++groupIndex == 2) {
            lastPass = 1;
            groupIndex = 0;
        }
    }
    if (depth > 1) {
        passDone = 1;
        return;
    }
    if (splitLevel == 1 && lastPass == 0) return;
    ++currentHalf;
    while (currentHalf < LayoutHalfCount() && ((halfMask >> currentHalf) & 1) == 0) ++currentHalf;
}

void SimdEmitContext::FinishHalfScope() {
    // Bounded: a scope ends within the passes of two halves of two groups.
    for (uint32_t guard = 0; splitLevel != 0 && guard < 16; ++guard) {
        TestHalf();
        AdvanceHalf();
    }
}

// ---- Component loop ----

namespace {

uint32_t LowestFrom(uint8_t mask, uint32_t from) {
    for (uint32_t c = from; c < 4; ++c)
        if ((mask >> c) & 1) return c;
    return 4;
}

}  // namespace

void SimdEmitContext::BeginComponentLoop(uint8_t mask) {
    skipComponent = 0;
    pairMode = 0;
    if (componentDepth == 0) {
        componentMask = mask;
        currentComponent = LowestFrom(mask, 0);
    } else if (currentComponent > 3 || ((mask >> currentComponent) & 1) == 0) {
        skipComponent = 1;
    }
    ++componentDepth;
}

void SimdEmitContext::BeginComponentPairLoop(uint8_t mask) {
    uint8_t pairs = 0;
    if ((mask & 0x3) == 0x3) pairs |= 0x1;
    if ((mask & 0xC) == 0xC) pairs |= 0x4;
    BeginComponentLoop(static_cast<uint8_t>(componentDepth == 0 ? ((mask & 0xF0) | pairs) : pairs));
    pairMode = 1;
}

bool SimdEmitContext::NextComponent() {
    if (Ok() && skipComponent == 0 && currentComponent <= 3) return true;
    skipComponent = 0;
    --componentDepth;
    return false;
}

void SimdEmitContext::AdvanceComponent() {
    if (componentDepth > 1) {
        skipComponent = 1;
        return;
    }
    currentComponent = LowestFrom(componentMask, currentComponent + 1);
}

uint32_t SimdEmitContext::GetPackedComponentIndex(uint32_t base) const {
    if (pairMode != 0) return currentComponent + base;
    uint32_t set = 0;
    for (uint32_t c = 0; c <= currentComponent && c < 4; ++c) set += (componentMask >> c) & 1;
    return 2 * set + base - 2;
}
