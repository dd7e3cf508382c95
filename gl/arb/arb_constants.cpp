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
#include "gl/core/gl_error.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"
#include "hw/hw_state_shadow.h"
#include "hw/surface_slots.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"

namespace {

constexpr uint32_t kVertexStage = 0;
constexpr uint32_t kFragmentStage = 2;
constexpr uint32_t kRegisters = kConstantStagingBytes / 16;
constexpr uint32_t kConstantRegisterLimit = 64;
constexpr uint32_t kMinimumUploadCapacity = 16 * 1024;
constexpr uint32_t kUploadUsage = 44;

uint32_t RoundUp(uint32_t value, uint32_t unit) {
    return (value + unit - 1) / unit * unit;
}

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

namespace {

// The constants a vertex program follows besides its parameters, each
// handed to `write` with its map slot: the modelview-projection rows and
// the enabled clip planes of a position-invariant program, and the
// point-size vector (1/(3 p), -1/(3 p), 0, 0) of smooth-point emulation.
template <class Write>
void ForEachFollowedConstant(GLContext* context, const ArbVertexTranslator& translator,
                             const ArbVertexProgram& vp, Write write) {
    const ArbStateVectors& v = context->arbProgramState.compile.vectors;
    if ((vp.options & 1) != 0) {
        RefreshArbStateVectors(context);
        for (uint32_t r = 0; r < 4; ++r) {
            const int32_t slot = translator.ParameterSlot(vp.parameterCount + r);
            if (slot >= 0) write(slot, &v.mvp->forms[0].m[4 * r]);
        }
        for (uint32_t plane = 0; plane < 8; ++plane) {
            if (((vp.translatedClipPlaneMask >> plane) & 1) == 0) continue;
            const int32_t slot = translator.ParameterSlot(vp.clipPlaneConstant[plane]);
            if (slot >= 0) write(slot, context->glState.clip.planes[plane]);
        }
    }
    if (vp.translatedSmoothPoints != 0) {
        const int32_t slot = translator.ParameterSlot(vp.pointSizeConstant);
        // Of the size the point is drawn at: within GL_POINT_SIZE_MIN and
        // GL_POINT_SIZE_MAX and the smooth-point range.
        const float* inverse = context->fixedState.pointInverseSize;
        const float vector[4] = {inverse[0], inverse[1], 0, 0};
        if (slot >= 0) write(slot, vector);
    }
}

}  // namespace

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
    ForEachFollowedConstant(context, *this, *vp, [&](int32_t slot, const float* value) {
        WriteConstantRegister(context, kVertexStage, static_cast<uint32_t>(slot), value);
    });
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

bool ArbProgramTranslator::ReserveConstantSlice(GLContext* context, uint32_t vectors) {
    BatchBuffer& batch = context->device.batch;
    const uint32_t size = RoundUp(vectors * 16, 64);
    bool rewound = false;
    if (uploadResource != nullptr) {
        if (uint64_t{nextOffset} + size < uploadCapacity) {
            sliceOffset = nextOffset;
            nextOffset += size;
        } else {
            // The ring is full: its storage is replaced and written from
            // the start, so slices of earlier draws stay with the old one.
            mapped = uploadResource->Map(nullptr, kMapWrite | kMapDiscard) != nullptr ? 1 : 0;
            if (mapped == 0) return false;
            rewound = true;
            sliceOffset = 0;
            nextOffset = size;
        }
    }
    if (uploadResource == nullptr || size > uploadCapacity) {
        if (mapped != 0) uploadResource->Unmap();
        mapped = 0;
        GpuResource::ReleaseAndDelete(uploadResource, nullptr, &uploadResource);
        auto* resource = new GpuBufferResource();
        if (resource == nullptr) return false;
        const uint32_t capacity = std::max(kMinimumUploadCapacity, RoundUp(size * 16, 4096));
        if (!GpuResource::AllocateStorage(resource, batch.device, batch.commandBuffer, capacity, 0,
                                          2, kUploadUsage, 0, 0, false, false)) {
            delete resource;
            uploadCapacity = 0;
            return false;
        }
        uploadResource = resource;
        uploadCapacity = capacity;
        sliceOffset = 0;
        nextOffset = size;
        rewound = false;
    }
    if (!rewound && uploadResource->Map(nullptr, kMapWrite | kMapNoWait) == nullptr) return false;
    mapped = 1;
    return true;
}

void ArbProgramTranslator::WriteSliceVector(GLContext* /*context*/, uint32_t /*stage*/,
                                            uint32_t slot, const float value[4]) {
    // The draw gathers the bound kernel's push constants from the slice.
    auto* slice = static_cast<uint8_t*>(uploadResource->cpuPointer) + sliceOffset;
    std::memcpy(slice + 16 * slot, value, 16);
}

void ArbProgramTranslator::UploadParameters(GLContext* context, uint32_t stage, uint32_t count) {
    if (program->stateValues == nullptr) return;
    for (uint32_t i = 0; i < parametersUsed && i < limits.parameters; ++i) {
        const int32_t index = parameterMap[i].index;
        if (parameterMap[i].used == 0 || index < 0 || static_cast<uint32_t>(index) >= count)
            continue;
        StateParameterValue& value = program->stateValues[index];
        value.needsUpload = value.changed = 0;
        WriteSliceVector(context, stage, i, value.value);
    }
}

void ArbProgramTranslator::UnmapSlice() {
    if (mapped != 0 && uploadResource != nullptr) uploadResource->Unmap();
    mapped = 0;
}

bool ArbProgramTranslator::BeginConstantUpdate(GLContext* context, uint32_t stage) {
    if (context->device.batch.constantSwitch[1] == 0) return false;
    HwContext* hw = &context->device.hw;
    if (stage == kVertexStage) {
        HwContext::SetVertexConstantBufferSlot(hw, -1);
    } else {
        HwContext::SetFragmentConstantBufferSlot(hw, -1);
    }
    updateFlag = 0;
    return true;
}

uint32_t ArbProgramTranslator::FinishConstantUpload(GLContext* context, uint32_t stage,
                                                    bool pushMode, bool uploaded) {
    if (!uploaded) {
        if (!pushMode) return kArbTranslateOutOfMemory;
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return 0;
    }
    UploadBuffer holder{};
    holder.resource = uploadResource;
    // The surface covers the slice alone: bound at the slice's offset, a
    // surface of the whole buffer would run past the buffer's end.
    BuildBufferSurfaceState(&surfaceState, uploadResource->buffer, nextOffset - sliceOffset);
    // Every slice is a new binding, even at an offset an earlier storage
    // held.
    BindHwStageBufferSurface(context, static_cast<int>(stage), &surfaceState, sliceOffset, &holder,
                             ++uploadStamp, 0);
    return 0;
}

uint32_t ArbVertexTranslator::UpdateConstants(GLContext* context) {
    auto* vp = static_cast<ArbVertexProgram*>(program);
    const bool pushMode = BeginConstantUpdate(context, kVertexStage);
    const uint32_t n = vp->parameterCount;
    const uint32_t vectors = n + vp->extraConstantCount;
    if (limits.constantType == kArbConstantRegisterStorage && vectors <= kConstantRegisterLimit)
        return UpdateConstantRegisters(context);
    if (parameterMap == nullptr) return 0;
    const bool uploaded = ReserveConstantSlice(context, vectors);
    if (uploaded) {
        UploadParameters(context, kVertexStage, n);
        ForEachFollowedConstant(context, *this, *vp, [&](int32_t slot, const float* value) {
            WriteSliceVector(context, kVertexStage, static_cast<uint32_t>(slot), value);
        });
    }
    UnmapSlice();
    return FinishConstantUpload(context, kVertexStage, pushMode, uploaded);
}

uint32_t ArbFragmentTranslator::UpdateConstants(GLContext* context) {
    auto* fp = static_cast<ArbFragmentProgram*>(program);
    const bool pushMode = BeginConstantUpdate(context, kFragmentStage);
    const uint32_t n = fp->parameterCount;
    const uint32_t vectors = n + fp->extraConstantCount;
    if (limits.constantType == kArbConstantRegisterStorage && vectors <= kConstantRegisterLimit)
        return UpdateConstantRegisters(context);
    if (parameterMap == nullptr) return 0;
    const bool uploaded = ReserveConstantSlice(context, vectors);
    if (uploaded) {
        UploadParameters(context, kFragmentStage, n);
        // The rectangle-texture scales after the parameters.
        for (uint32_t i = n; i < vectors && fp->stateValues != nullptr; ++i) {
            const int32_t slot = ParameterSlot(i);
            if (slot < 0) continue;
            StateParameterValue& value = fp->stateValues[i];
            value.needsUpload = value.changed = 0;
            WriteSliceVector(context, kFragmentStage, slot, value.value);
        }
    }
    UnmapSlice();
    return FinishConstantUpload(context, kFragmentStage, pushMode, uploaded);
}
