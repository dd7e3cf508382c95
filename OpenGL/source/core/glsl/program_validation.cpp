// glValidateProgram and the sampler checks of a program: samplers of
// different types must not share a texture unit.
#include <GL/gl.h>

#include <algorithm>
#include <string>

#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/pipeline_objects.h"
#include "dri/settings.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/state/context_gl_state.h"

namespace {

constexpr int32_t kTextureUnits = 96;
const char kSamplerConflict[] = "Samplers of different types point to the same texture unit";
const char kFixedFunctionConflict[] =
    "A sampler points to a texture unit used by fixed function with an incompatible target.";

// A draw-time sampler failure skips the draw: `samplerError` and
// GL_INVALID_OPERATION unless "ZIV_noErrOnSamplersErr" is set.
bool FailDraw(ProgramObject* program, GLContext* context) {
    if (!GetBoolSetting(Setting::ZIV_noErrOnSamplersErr)) {
        program->samplerError = 1;
        RecordGLError(context, GL_INVALID_OPERATION);
    }
    return false;
}

}  // namespace

bool ProgramObject::ValidateForGL(GLContext* context) {
    validateStatus = 1;
    infoLog.text.clear();
    if (!linkStatus) {
        validateStatus = 0;
        return false;
    }
    Revalidate(context);
    return ValidateProgram(context, true);
}

bool ProgramObject::ValidateProgram(GLContext* context, bool validateOnly) {
    DriverLockGuard lock;
    std::fill(std::begin(unitTargetKind), std::end(unitTargetKind), -1);
    std::fill(std::begin(unitTargetKindAlt), std::end(unitTargetKindAlt), -1);
    std::fill(std::begin(unitSamplerType), std::end(unitSamplerType), -1);
    if (!validateOnly) {
        uniformsChanged = 0;
        samplerError = 0;
    }
    const UniformManager* m = uniformManager;
    if (m == nullptr) return true;
    const bool warnOnly = GetIntSetting(Setting::ZIV_glslProgramValidationLevel) > 0;
    // A conflict reported as an error fails this check (and with it a
    // pipeline's validation); a warning does not.
    bool conflict = false;
    int32_t recordings = 0;
    for (int32_t first : m->samplerRecords) {
        const UniformRecord* head = m->Record(first);
        if (head == nullptr || head->targetIndex[0] < 0) continue;
        const int32_t kind = head->targetIndex[0];
        const int32_t second = head->targetIndex[1];
        for (int32_t j = 0; j < head->elementCount; ++j) {
            const UniformRecord* element = m->Record(first + j);
            // An element no stage reads samples nothing: its unit is free.
            if (head->readElementMask != 0 &&
                (j >= 64 || ((head->readElementMask >> j) & 1) == 0)) {
                continue;
            }
            if (element == nullptr || element->firstSlot < 0 ||
                static_cast<size_t>(element->firstSlot) >= m->slots.size()) {
                continue;
            }
            const uint32_t unit = m->slots[static_cast<size_t>(element->firstSlot)].current[0];
            if (unit >= static_cast<uint32_t>(kTextureUnits)) continue;
            if (unitTargetKind[unit] == kind && unitSamplerType[unit] == head->glType) continue;
            if (unitTargetKind[unit] != -1) {
                if (!validateOnly) return FailDraw(this, context);
                if (warnOnly) {
                    InfoLog::AppendEntry(&infoLog, "ValidationWarning", "", 0,
                                         std::string("Validation Warning: ") + kSamplerConflict);
                } else {
                    validateStatus = 0;
                    conflict = true;
                    InfoLog::AppendEntry(&infoLog, "ValidationError", "", 0,
                                         std::string("Validation Error: ") + kSamplerConflict);
                }
            }
            unitTargetKind[unit] = kind;
            unitTargetKindAlt[unit] = second != -1 ? second : kind;
            unitSamplerType[unit] = head->glType;
            ++recordings;
        }
    }
    // With fixed-function fragment processing the units that fixed-function
    // texturing samples must agree with the samplers' targets.
    if (stageSets[4] == nullptr && recordings > 0 && context != nullptr) {
        const EnableState& enables = context->glState.enables;
        int32_t counted = 0;
        for (int32_t j = 0; j < kTextureUnits && counted < recordings; ++j) {
            const int32_t e = j < kTextureUnitCount ? enables.unitSelectedTarget[j] : -1;
            if (enables.anyTextureEnabled != 0 && e == -1) continue;
            ++counted;
            if (e != -1 && unitTargetKind[j] != -1 && e != unitTargetKindAlt[j]) {
                if (!validateOnly) return FailDraw(this, context);
                validateStatus = 0;
                conflict = true;
                InfoLog::AppendEntry(&infoLog, "ValidationError", "", 0,
                                     std::string("Validation Error: ") + kFixedFunctionConflict);
            }
            // A unit fixed-function texturing leaves alone keeps the
            // sampler's target, so that its texture is still bound.
            if (e != -1) unitTargetKind[j] = e;
        }
    }
    return !conflict;
}

void PipelineObject::Validate(GLContext* context) {
    validateStatus = 1;
    for (int32_t i = 0; i < kProgramStageCount; ++i) {
        ProgramObject* program = stagePrograms[i];
        if (program == nullptr ||
            std::find(stagePrograms, stagePrograms + i, program) != stagePrograms + i) {
            continue;
        }
        if (!program->separable) {
            InfoLog::AppendEntry(&infoLog, "Validation:", "", 0,
                                 "Pipeline contains a program which is not separable");
            validateStatus = 0;
        }
        const std::string ownLog = std::move(program->infoLog.text);
        const uint8_t ownStatus = program->validateStatus;
        program->infoLog.text.clear();
        if (!program->ValidateProgram(context, true)) validateStatus = 0;
        infoLog.text += program->infoLog.text;
        program->infoLog.text = ownLog;
        program->validateStatus = ownStatus;
    }
}
