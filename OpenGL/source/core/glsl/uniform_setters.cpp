#include "OpenGL/source/core/glsl/uniform_setters.h"

#include <GL/glext.h>

#include <algorithm>
#include <climits>
#include <iterator>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/pipeline_objects.h"
#include "OpenGL/source/core/glsl/program/uniform_propagation.h"
#include "OpenGL/source/core/glsl/program/uniform_store.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/program_namespace.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"

namespace {

constexpr size_t kMismatchMessageBytes = 1024;
constexpr GLsizei kMessageShaders = 15;
constexpr int32_t kSamplerExternal = 0x8D66;  // GL_SAMPLER_EXTERNAL_OES

ProgramObject* ActiveProgram(GLContext* context) {
    return CurrentProgramManager::ActiveProgram(
        static_cast<CurrentProgramState*>(context->currentProgramState));
}

// The context's current program or pipeline; null when none.
ProgramObject* CurrentProgram(GLContext* context) {
    const auto* state = static_cast<const CurrentProgramState*>(context->currentProgramState);
    ShaderProgramObject* current =
        state != nullptr ? CurrentProgramManager::Current(state) : nullptr;
    return current != nullptr && current->IsProgram() ? static_cast<ProgramObject*>(current)
                                                      : nullptr;
}

// Whether the shaders of `program` read built-in record `index`: its own
// dirty set, or for a pipeline the dirty set of one of its stage programs.
bool ReadsBuiltin(const ProgramObject* program, int32_t index) {
    const auto reads = [index](const ProgramObject* p) {
        return p != nullptr && p->uniformManager != nullptr &&
               p->uniformManager->stateIds.count(index) != 0;
    };
    if (program->type != kPipelineObjectType) return reads(program);
    const ProgramObject* const* programs =
        static_cast<const PipelineObject*>(program)->stagePrograms;
    return std::any_of(programs, programs + kProgramStageCount, reads);
}

// The mismatch text: the uniform, the program and every attached shader,
// each with its label, cut at the buffer's end.
void RecordTypeMismatch(GLContext* context, const ProgramObject* program,
                        const UniformRecord* record) {
    if (!context->debugOutput.enabled) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    char text[kMismatchMessageBytes];
    size_t used = 0;
    auto append = [&](int written) {
        if (written > 0) used = std::min(used + static_cast<size_t>(written), sizeof(text) - 1);
    };
    const char* label = GetProgramObjectLabel(context, program->name);
    append(FormatMessageBounded(
        text, sizeof(text),
        "GL error GL_INVALID_OPERATION: mismatched type setting uniform \"%s\" in program %d, "
        "\"%s\" using shaders",
        record != nullptr ? record->key.c_str() : "", static_cast<int>(program->name),
        label != nullptr ? label : ""));
    GLuint shaders[kMessageShaders] = {};
    GLsizei count = 0;
    ProgramNamespace::GetAttachedShaders(context, program->name, kMessageShaders, &count, shaders);
    for (GLsizei i = 0; i < count && i < kMessageShaders; ++i) {
        const char* shaderLabel = GetProgramObjectLabel(context, shaders[i]);
        append(FormatMessageBounded(text + used, sizeof(text) - used, ", %d, \"%s\"",
                                    static_cast<int>(shaders[i]),
                                    shaderLabel != nullptr ? shaderLabel : ""));
    }
    RecordGLErrorWithMessage(context, GL_INVALID_OPERATION, text);
}

// The push targets of a set; false, after GL_INVALID_OPERATION, for a
// program without a uniform manager. The program is revalidated first.
bool PrepareSet(ProgramObject* program, GLContext* context, UniformPushTarget* target) {
    if (program != nullptr) program->Revalidate(context);
    if (program == nullptr || program->uniformManager == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    // The constant area and the constant-dirty words of the hardware context
    // are pushed into once the stage objects give the rows their locations;
    // until then the store keeps the values only.
    target->compute = program->stageSets[5] != nullptr ? 1 : 0;
    return true;
}

// Copies the stored elements into the stage instances they are bound to.
void PropagateStored(GLContext* context, UniformManager* manager, int32_t location, GLsizei count) {
    const UniformRecord* first = manager->Record(location);
    if (first == nullptr) return;
    const int32_t elements = std::min<int64_t>(count, first->elementCount - first->elementIndex);
    const UniformPushArea area = ContextUniformPushArea(context);
    for (int32_t j = 0; j < elements; ++j) {
        if (UniformRecord* r = manager->Record(location + j)) {
            context->stateWord |= PropagateRecordValues(manager, r, area);
        }
    }
}

bool IsSamplerRecord(const UniformManager* manager, const UniformRecord* record) {
    if (record == nullptr || record->firstSlot < 0 ||
        static_cast<size_t>(record->firstSlot) >= manager->slots.size()) {
        return false;
    }
    return manager->slots[static_cast<size_t>(record->firstSlot)].kind == kSamplerStorageKind;
}

// The four swizzle words of the texture bound to (unit, target index); the
// identity without one.
void SwizzleAt(GLContext* context, uint32_t unit, int32_t target, int32_t* swizzle) {
    static constexpr int32_t kIdentity[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    const TextureObject* texture = unit < static_cast<uint32_t>(kTextureBindingUnits) &&
                                           target >= 0 && target < kTextureTargetCount
                                       ? BoundTexture(context, static_cast<int32_t>(unit), target)
                                       : nullptr;
    std::copy(std::begin(kIdentity), std::end(kIdentity), swizzle);
    if (texture != nullptr)
        std::copy(std::begin(texture->swizzle), std::end(texture->swizzle), swizzle);
}

// The sampler binding entries of the stage instances reading the elements
// from `record`'s to the end of its array take the stored units: in the
// instance the context draws with (its set's last) when the program is the
// active one, else in each set's first. True when an entry changed;
// `swizzled` when the textures at an entry's old and new unit sample with
// different swizzles.
bool UpdateSamplerBindings(GLContext* context, UniformManager* manager, int32_t location,
                           const UniformRecord& record, bool active, bool* swizzled) {
    bool changed = false;
    const int64_t firstLocation = int64_t{location} - record.elementIndex;
    for (int32_t e = record.elementIndex; e < record.elementCount; ++e) {
        const int64_t at = firstLocation + e;
        const UniformRecord* element =
            at >= 0 && at <= INT32_MAX ? manager->Record(static_cast<int32_t>(at)) : nullptr;
        if (!IsSamplerRecord(manager, element)) continue;
        const uint32_t unit = manager->slots[static_cast<size_t>(element->firstSlot)].current[0];
        for (const UniformBoundStage& bound : element->boundStages) {
            if (bound.instance == nullptr) break;
            const ShaderSetObject* set = bound.instance->owner;
            StageInstance* instance = set == nullptr           ? nullptr
                                      : active                 ? set->lastInstance
                                      : set->instances.empty() ? nullptr
                                                               : set->instances.front();
            SamplerEntry* entry =
                instance != nullptr && element->baseIndex + element->elementIndex >= 0
                    ? instance->samplerEntries.At(
                          static_cast<uint32_t>(element->baseIndex + element->elementIndex))
                    : nullptr;
            if (entry == nullptr || entry->unit == unit) continue;
            const int32_t target =
                entry->altTarget != -1 ? entry->altTarget : static_cast<int32_t>(entry->target);
            int32_t before[4], after[4];
            SwizzleAt(context, entry->unit, target, before);
            SwizzleAt(context, unit, target, after);
            if (!std::equal(std::begin(before), std::end(before), after)) *swizzled = true;
            entry->unit = unit;
            changed = true;
        }
    }
    return changed;
}

// Stores into `manager` and records the outcome: the mismatch message
// names `program`.
void StoreAndRecord(ProgramObject* program, GLContext* context, UniformManager* manager,
                    int64_t location, UniformBaseType type, int32_t n, const void* values,
                    GLsizei count, const UniformPushTarget& target, bool addressesActive) {
    if (location < 0 || location > INT32_MAX) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const UniformStoreResult result =
        StoreUniform(manager, static_cast<int32_t>(location), type, n, values, count, target);
    if (result.typeMismatch) {
        RecordTypeMismatch(context, program, result.record);
        return;
    }
    if (result.error != 0) {
        RecordGLError(context, result.error);
        return;
    }
    context->stateWord |= result.stateBits;
    PropagateStored(context, manager, static_cast<int32_t>(location), count);
    const UniformRecord* record =
        result.record != nullptr ? result.record : manager->Record(static_cast<int32_t>(location));
    if (!IsSamplerRecord(manager, record)) return;
    ProgramObject* active = ActiveProgram(context);
    const bool isActive =
        addressesActive || (active != nullptr && active->uniformManager == program->uniformManager);
    bool swizzled = false;
    const bool entriesChanged = UpdateSamplerBindings(
        context, manager, static_cast<int32_t>(location), *record, isActive, &swizzled);
    if (!result.samplerChanged && !entriesChanged) return;
    // Its samplers are checked again before the next draw with it.
    program->uniformsChanged = 1;
    if (!isActive) return;
    context->stateWord |= kUniformSamplerUnitBits;
    if (swizzled) context->stateWord |= kUniformSamplerSwizzleBits;
    if (active != nullptr) active->uniformsChanged = 1;
}

bool IsSamplerGlType(int32_t type) {
    return (type >= GL_SAMPLER_1D && type <= GL_SAMPLER_2D_RECT_SHADOW) ||
           (type >= GL_SAMPLER_1D_ARRAY && type <= GL_SAMPLER_CUBE_SHADOW) ||
           (type >= GL_INT_SAMPLER_1D && type <= GL_UNSIGNED_INT_SAMPLER_BUFFER) ||
           (type >= GL_SAMPLER_CUBE_MAP_ARRAY && type <= GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY) ||
           (type >= GL_SAMPLER_2D_MULTISAMPLE &&
            type <= GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY) ||
           type == kSamplerExternal;
}

// A sampler's texture units must lie in 0..95. The store checks the units
// by its storage kinds, which do not tell samplers from integers, so the
// setter checks them by the uniform's GL type, after the checks that come
// before it (type, component count, count, array size).
bool SamplerUnitsInRange(UniformManager* manager, GLint location, UniformBaseType type, int32_t n,
                         const void* values, GLsizei count) {
    if (type != UniformBaseType::kInt && type != UniformBaseType::kUnsignedInt) return true;
    const UniformRecord* r = manager->Record(location);
    if (r == nullptr || !IsSamplerGlType(r->glType) || UniformSetterType(*r) != GL_INT ||
        r->columns != n || count < 0 || (count > 1 && r->elementCount == 1)) {
        return true;
    }
    const int64_t elements =
        std::min<int64_t>(count, static_cast<int64_t>(r->elementCount) - r->elementIndex);
    for (int64_t j = 0; j < elements; ++j) {
        const int64_t unit = type == UniformBaseType::kInt
                                 ? static_cast<const GLint*>(values)[j]
                                 : static_cast<int64_t>(static_cast<const GLuint*>(values)[j]);
        if (unit < 0 || unit > 95) return false;
    }
    return true;
}

void SetValues(ProgramObject* program, GLContext* context, GLint location, UniformBaseType type,
               int32_t n, const void* values, GLsizei count, bool addressesActive) {
    UniformPushTarget target;
    if (!PrepareSet(program, context, &target)) return;
    if (!SamplerUnitsInRange(program->uniformManager, location, type, n, values, count)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    StoreAndRecord(program, context, program->uniformManager, location, type, n, values, count,
                   target, addressesActive);
}

void SetBuiltinValues(UniformManager* contextUniforms, uint32_t builtinIndex,
                      uint32_t elementOffset, UniformBaseType type, int32_t n, const void* values,
                      GLsizei count) {
    GLContext* context = contextUniforms != nullptr ? contextUniforms->owner : nullptr;
    if (context == nullptr) return;
    // A hidden uniform the current program's shaders do not read costs one
    // set lookup and changes nothing. The current program is the one the
    // context draws with: a current pipeline's stage programs say what it
    // reads.
    ProgramObject* program = CurrentProgram(context);
    if (program == nullptr || builtinIndex > static_cast<uint32_t>(INT32_MAX) ||
        !ReadsBuiltin(program, static_cast<int32_t>(builtinIndex))) {
        return;
    }
    UniformPushTarget target;
    target.compute = program->stageSets[5] != nullptr ? 1 : 0;
    StoreAndRecord(program, context, contextUniforms,
                   static_cast<int64_t>(builtinIndex) + elementOffset, type, n, values, count,
                   target, true);
}

void SetMatrix(ProgramObject* program, GLContext* context, GLint location, bool doubles,
               int32_t columns, GLint rows, GLsizei count, GLboolean transpose,
               const void* values) {
    UniformPushTarget target;
    if (!PrepareSet(program, context, &target)) return;
    const UniformStoreResult result =
        StoreUniformMatrix(program->uniformManager, location, doubles, columns, rows, values, count,
                           transpose != GL_FALSE, target);
    if (result.error != 0) {
        RecordGLError(context, result.error);
        return;
    }
    context->stateWord |= result.stateBits;
    PropagateStored(context, program->uniformManager, location, count);
}

}  // namespace

#define PELO7_MATRIX_SETTER(name, type, doubles, columns)                                        \
    void SetUniformMatrix##name(ProgramObject* program, GLContext* context, GLint location,      \
                                GLint rows, GLsizei count, GLboolean transpose,                  \
                                const type* values) {                                            \
        SetMatrix(program, context, location, doubles, columns, rows, count, transpose, values); \
    }
PELO7_MATRIX_SETTER(2f, GLfloat, false, 2)
PELO7_MATRIX_SETTER(3f, GLfloat, false, 3)
PELO7_MATRIX_SETTER(4f, GLfloat, false, 4)
PELO7_MATRIX_SETTER(2d, GLdouble, true, 2)
PELO7_MATRIX_SETTER(3d, GLdouble, true, 3)
PELO7_MATRIX_SETTER(4d, GLdouble, true, 4)
#undef PELO7_MATRIX_SETTER

#define PELO7_UNIFORM_SETTER(name, type, base, n)                                            \
    void SetUniform##name(ProgramObject* program, GLContext* context, GLint location,        \
                          const type* values, GLsizei count) {                               \
        SetValues(program, context, location, base, n, values, count, true);                 \
    }                                                                                        \
    void SetProgramUniform##name(ProgramObject* program, GLContext* context, GLint location, \
                                 const type* values, GLsizei count) {                        \
        SetValues(program, context, location, base, n, values, count, false);                \
    }
PELO7_UNIFORM_SETTER(1f, GLfloat, UniformBaseType::kFloat, 1)
PELO7_UNIFORM_SETTER(2f, GLfloat, UniformBaseType::kFloat, 2)
PELO7_UNIFORM_SETTER(3f, GLfloat, UniformBaseType::kFloat, 3)
PELO7_UNIFORM_SETTER(4f, GLfloat, UniformBaseType::kFloat, 4)
PELO7_UNIFORM_SETTER(1i, GLint, UniformBaseType::kInt, 1)
PELO7_UNIFORM_SETTER(2i, GLint, UniformBaseType::kInt, 2)
PELO7_UNIFORM_SETTER(3i, GLint, UniformBaseType::kInt, 3)
PELO7_UNIFORM_SETTER(4i, GLint, UniformBaseType::kInt, 4)
PELO7_UNIFORM_SETTER(1ui, GLuint, UniformBaseType::kUnsignedInt, 1)
PELO7_UNIFORM_SETTER(2ui, GLuint, UniformBaseType::kUnsignedInt, 2)
PELO7_UNIFORM_SETTER(3ui, GLuint, UniformBaseType::kUnsignedInt, 3)
PELO7_UNIFORM_SETTER(4ui, GLuint, UniformBaseType::kUnsignedInt, 4)
PELO7_UNIFORM_SETTER(1d, GLdouble, UniformBaseType::kDouble, 1)
PELO7_UNIFORM_SETTER(2d, GLdouble, UniformBaseType::kDouble, 2)
PELO7_UNIFORM_SETTER(3d, GLdouble, UniformBaseType::kDouble, 3)
PELO7_UNIFORM_SETTER(4d, GLdouble, UniformBaseType::kDouble, 4)
#undef PELO7_UNIFORM_SETTER

#define PELO7_BUILTIN_SETTER(name, type, base, n)                                               \
    void SetBuiltinUniform##name(UniformManager* contextUniforms, uint32_t builtinIndex,        \
                                 uint32_t elementOffset, const type* values, GLsizei count) {   \
        SetBuiltinValues(contextUniforms, builtinIndex, elementOffset, base, n, values, count); \
    }
PELO7_BUILTIN_SETTER(4f, GLfloat, UniformBaseType::kFloat, 4)
PELO7_BUILTIN_SETTER(3f, GLfloat, UniformBaseType::kFloat, 3)
PELO7_BUILTIN_SETTER(3i, GLint, UniformBaseType::kInt, 3)
PELO7_BUILTIN_SETTER(4i, GLint, UniformBaseType::kInt, 4)
PELO7_BUILTIN_SETTER(1i, GLint, UniformBaseType::kInt, 1)
#undef PELO7_BUILTIN_SETTER
