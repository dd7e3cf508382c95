// Per-draw upload of ARB program constants into the hardware context's
// constant registers.
#include <cmath>
#include <cstring>
#include <vector>

#include "gl/arb/arb_compile_state.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_state_vectors.h"
#include "gl/arb/arb_translator.h"
#include "gl/core/gl_context.h"
#include "hw/hw_state_shadow.h"

namespace {

constexpr uint32_t kVertexStage = 0;
constexpr uint32_t kFragmentStage = 2;
constexpr uint32_t kRegisters = kConstantStagingBytes / 16;

}  // namespace

void ArbProgramTranslator::WriteConstantRegister(GLContext* context, uint32_t stage, uint32_t reg,
                                                 const float value[4]) {
    HwContext& hw = context->device.hw;
    if (reg >= kRegisters || hw.constantStaging[stage] == nullptr) return;
    uint32_t* target = hw.constantStaging[stage] + 4 * reg;
    if (std::memcmp(target, value, 16) == 0) return;
    std::memcpy(target, value, 16);
    hw.dirty |= kHwDirtyPushConstantsAll;
}

int32_t ArbProgramTranslator::ParameterSlot(uint32_t index) const {
    for (uint32_t i = 0; i < parametersUsed && i < limits.parameters; ++i) {
        if (parameterMap[i].used != 0 && parameterMap[i].index == static_cast<int32_t>(index))
            return static_cast<int32_t>(i);
    }
    return -1;
}

uint32_t ArbVertexTranslator::UpdateConstantRegisters(GLContext* context) {
    auto* vp = static_cast<ArbVertexProgram*>(program);
    if (parameterMap == nullptr) return 0;
    const uint32_t n = vp->parameterCount;
    // Each parameter is written once per pass, into the first slot that
    // holds it.
    std::vector<uint8_t> uploaded(n, 0);
    for (uint32_t i = 0; i < parametersUsed && i < limits.parameters; ++i) {
        const int32_t index = parameterMap[i].index;
        if (parameterMap[i].used == 0 || index < 0 || static_cast<uint32_t>(index) >= n) continue;
        StateParameterValue& value = vp->stateValues[index];
        if (uploaded[index] != 0 || value.needsUpload == 0) continue;
        uploaded[index] = 1;
        value.needsUpload = value.changed = 0;
        WriteConstantRegister(context, kVertexStage, i, value.value);
    }
    const ArbStateVectors& v = context->arbProgramState.compile.vectors;
    if ((vp->options & 1) != 0) {
        RefreshArbStateVectors(context);
        for (uint32_t r = 0; r < 4; ++r) {
            const int32_t slot = ParameterSlot(n + r);
            if (slot >= 0)
                WriteConstantRegister(context, kVertexStage, slot, &v.mvp->forms[0].m[4 * r]);
        }
        for (uint32_t plane = 0; plane < 8; ++plane) {
            if (((vp->translatedClipPlaneMask >> plane) & 1) == 0) continue;
            const int32_t slot = ParameterSlot(vp->clipPlaneConstant[plane]);
            if (slot >= 0)
                WriteConstantRegister(context, kVertexStage, slot,
                                      context->glState.clip.planes[plane]);
        }
    }
    if (vp->translatedSmoothPoints != 0) {
        const int32_t slot = ParameterSlot(vp->pointSizeConstant);
        const float d = 1.0f / (3.0f * context->glState.points.size);
        const float vector[4] = {d, -d, 0, 0};
        if (slot >= 0) WriteConstantRegister(context, kVertexStage, slot, vector);
    }
    return 0;
}

uint32_t ArbFragmentTranslator::UpdateConstantRegisters(GLContext* context) {
    auto* fp = static_cast<ArbFragmentProgram*>(program);
    if (parameterMap == nullptr || fp->stateValues == nullptr) return 0;
    const uint32_t count = fp->parameterCount + fp->extraConstantCount;
    for (uint32_t i = 0; i < count; ++i) {
        StateParameterValue& value = fp->stateValues[i];
        if (value.needsUpload == 0) continue;
        const int32_t slot = ParameterSlot(i);
        if (slot < 0) continue;
        value.needsUpload = value.changed = 0;
        WriteConstantRegister(context, kFragmentStage, slot, value.value);
    }
    return 0;
}
