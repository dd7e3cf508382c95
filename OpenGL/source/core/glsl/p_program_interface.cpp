// glProgramParameteri, the vertex attribute answers of a program object and
// its program interface lists.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/uniform_queries.h"
#include "OpenGL/source/core/glsl/program_entry_points.h"
#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/transform_feedback_varyings.h"

namespace {

constexpr int kArbSeparateShaderObjects = 148;
constexpr int kExtSeparateShaderObjects = 223;

bool InRange(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

bool IsGeometryInputType(int32_t value) {
    switch (value) {
        case GL_POINTS:
        case GL_LINES:
        case GL_TRIANGLES:
        case GL_LINES_ADJACENCY:
        case GL_TRIANGLES_ADJACENCY:
            return true;
        default:
            return false;
    }
}

bool IsGeometryOutputType(int32_t value) {
    return value == GL_POINTS || value == GL_LINE_STRIP || value == GL_TRIANGLE_STRIP;
}

}  // namespace

void ProgramObject::SetParameter(GLContext* context, GLenum pname, int32_t value) {
    int32_t* word = nullptr;
    uint8_t* flag = nullptr;
    bool accepted = false;
    switch (pname) {
        case GL_PROGRAM_BINARY_RETRIEVABLE_HINT:
            flag = &binaryRetrievableHint;
            accepted = InRange(value, 0, 1);
            break;
        case GL_PROGRAM_SEPARABLE:
            if (context->extensionEnables[kArbSeparateShaderObjects] == 0 &&
                context->extensionEnables[kExtSeparateShaderObjects] == 0) {
                RecordGLError(context, GL_INVALID_ENUM);
                return;
            }
            flag = &separable;
            accepted = InRange(value, 0, 1);
            break;
        case GL_GEOMETRY_SHADER_INVOCATIONS:
            word = &geometryInvocations;
            accepted = InRange(value, 1, 32);
            break;
        case GL_GEOMETRY_VERTICES_OUT:
        case GL_GEOMETRY_VERTICES_OUT_ARB:
            word = &geometryVerticesOut;
            accepted = InRange(value, 1, 256);
            break;
        case GL_GEOMETRY_INPUT_TYPE:
        case GL_GEOMETRY_INPUT_TYPE_ARB:
            word = &geometryInputType;
            accepted = IsGeometryInputType(value);
            break;
        case GL_GEOMETRY_OUTPUT_TYPE:
        case GL_GEOMETRY_OUTPUT_TYPE_ARB:
            word = &geometryOutputType;
            accepted = IsGeometryOutputType(value);
            break;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    if (!accepted) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (flag != nullptr) *flag = static_cast<uint8_t>(value);
    if (word != nullptr) *word = value;
}

void ProgramObject::RefreshVertexInputs(GLContext*) {
    if (GetIntSetting(Setting::ZIV_shadersIOOptimization) == 0) return;
    ShaderSetObject* vertex = stageSets[0];
    if (vertex == nullptr) return;
    // The instances' variant selection is the stage objects'; the flag is
    // consumed here as the revalidation consumes it.
    vertex->reselectPending = 0;
    ComputeVertexAttribMask();
}

void ProgramObject::GetActiveAttribute(GLContext* context, uint32_t index, int32_t bufSize,
                                       int32_t* length, int32_t* size, uint32_t* type, char* name) {
    ShaderSetObject* vertex = stageSets[0];
    if (vertex == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    RefreshVertexInputs(context);
    if (vertex->activeAttributes.GetActiveAttribute(index, bufSize, length, size, type, name) !=
        0) {
        RecordGLError(context, GL_INVALID_VALUE);
    }
}

int32_t ProgramObject::GetAttribLocation(GLContext* context, const char* name) {
    ShaderSetObject* vertex = stageSets[0];
    if (vertex == nullptr || !linkStatus) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return -1;
    }
    RefreshVertexInputs(context);
    return name != nullptr ? vertex->activeAttributes.GetLocation(name) : -1;
}

namespace {

constexpr int32_t kVertexStage = 0;
constexpr int32_t kTessControlStage = 1;
constexpr int32_t kTessEvalStage = 2;
constexpr int32_t kFragmentStage = 4;

bool InInterfaceRange(GLenum programInterface, GLenum first, GLenum last) {
    return programInterface >= first && programInterface <= last;
}

// The name a program input or output is reported under: a composite name
// ("_O;block;member") block-qualified ("block.member") or as its member, by
// the same rule as its reported length.
std::string ReportedVaryingName(const VaryingEntry& entry, bool isOutput, int32_t stage) {
    const uint32_t length = entry.GetNameLength(isOutput, stage);
    std::string text = entry.name.substr(entry.name.size() - (length - 1));
    std::replace(text.begin(), text.end(), ';', '.');
    return text;
}

// One program input or output list: its names in index order.
struct ResourceNames {
    std::vector<std::string> names;

    void AddVaryings(const VaryingTable* table, bool isOutput, int32_t stage) {
        if (table == nullptr) return;
        for (const VaryingEntry& entry : table->entries) {
            names.push_back(ReportedVaryingName(entry, isOutput, stage));
        }
    }
    // The longest name + 1, 0 for none.
    int32_t MaxLength() const {
        size_t longest = 0;
        bool any = false;
        for (const std::string& name : names) {
            longest = std::max(longest, name.size());
            any = true;
        }
        return any ? static_cast<int32_t>(longest + 1) : 0;
    }
};

ResourceNames InputNames(ProgramObject* program, GLContext* context) {
    ResourceNames list;
    const int32_t stage = program->FirstStage();
    if (stage < 0) return list;
    ShaderSetObject* set = program->stageSets[stage];
    if (stage == kVertexStage) {
        program->RefreshVertexInputs(context);
        for (const AttribRecord& record : set->activeAttributes.records) {
            list.names.push_back(record.name);
        }
        for (const InputNameRecord& record : set->vertexBuiltinInputs.records) {
            list.names.push_back(record.name);
        }
        return list;
    }
    list.AddVaryings(set->inputVaryings, false, stage);
    if (stage == kTessEvalStage) list.AddVaryings(set->patchInputs, false, kTessControlStage);
    return list;
}

ResourceNames OutputNames(const ProgramObject* program) {
    ResourceNames list;
    const int32_t stage = program->LastStage();
    if (stage < 0) return list;
    const ShaderSetObject* set = program->stageSets[stage];
    if (stage == kFragmentStage) {
        for (const FragOutputRecord& record : program->fragDataLocations.records) {
            list.names.push_back(record.name);
        }
        for (const OutputNameRecord& record : set->fragmentBuiltinOutputs.records) {
            list.names.push_back(record.name);
        }
        return list;
    }
    list.AddVaryings(set->outputVaryings, true, stage);
    if (stage == kTessControlStage) list.AddVaryings(set->patchOutputs, true, kTessControlStage);
    return list;
}

// The atomic counter buffers of the program: per buffer index its active
// counter count.
std::map<int32_t, int32_t> AtomicCounterBuffers(const UniformManager* manager) {
    std::map<int32_t, int32_t> buffers;
    if (manager == nullptr) return buffers;
    for (const auto& [uniform, buffer] : manager->atomicCounterBuffers) ++buffers[buffer];
    return buffers;
}

int32_t LongestPlusOne(size_t longest) {
    return longest == 0 ? 0 : static_cast<int32_t>(longest + 1);
}

}  // namespace

int32_t ProgramObject::FirstStage() const {
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        if (stageSets[stage] == nullptr) continue;
        if (stage == kTessControlStage && passThroughControlName != 0) continue;
        return stage;
    }
    return -1;
}

int32_t ProgramObject::LastStage() const {
    for (int32_t stage = kProgramStageCount - 1; stage >= 0; --stage) {
        if (stageSets[stage] == nullptr) continue;
        if (stage == kTessEvalStage && passThroughEvalName != 0) continue;
        return stage;
    }
    return -1;
}

GLenum ProgramObject::GetInterfaceParameter(GLContext* context, GLenum programInterface,
                                            GLenum pname, int32_t* params) {
    if (pname < GL_ACTIVE_RESOURCES || pname > GL_MAX_NUM_COMPATIBLE_SUBROUTINES) {
        return GL_INVALID_ENUM;
    }
    const UniformManager empty;
    const UniformManager& uniforms = uniformManager != nullptr ? *uniformManager : empty;
    int32_t value = 0;
    // Which pnames each interface answers: names, variables, compatible.
    bool names = true, variables = false, compatible = false;
    if (programInterface == GL_ATOMIC_COUNTER_BUFFER) {
        const std::map<int32_t, int32_t> buffers = AtomicCounterBuffers(uniformManager);
        names = false;
        variables = true;
        if (pname == GL_ACTIVE_RESOURCES) value = static_cast<int32_t>(buffers.size());
        for (const auto& [buffer, counters] : buffers) {
            if (pname == GL_MAX_NUM_ACTIVE_VARIABLES) value = std::max(value, counters);
        }
    } else if (programInterface == GL_UNIFORM) {
        if (pname == GL_ACTIVE_RESOURCES) {
            value = static_cast<int32_t>(ActiveUniformResources(uniforms).size());
        }
        for (const UniformRecord& record : uniforms.uniforms) {
            if (pname == GL_MAX_NAME_LENGTH) {
                const int32_t length =
                    static_cast<int32_t>(record.key.size()) + (record.isArray ? 4 : 1);
                value = std::max(value, length);
            }
        }
    } else if (programInterface == GL_UNIFORM_BLOCK) {
        variables = true;
        size_t longest = 0;
        for (int32_t b = 0; b < UniformManager::kBlockCount; ++b) {
            const UniformBlockRecord& block = uniforms.blocks[b];
            if (block.active != 1) continue;
            longest = std::max(longest, block.name.size());
            int32_t members = 0;
            GetActiveUniformBlockiv(uniforms, static_cast<uint32_t>(b),
                                    GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &members, nullptr);
            if (pname == GL_MAX_NUM_ACTIVE_VARIABLES) value = std::max(value, members);
        }
        if (pname == GL_ACTIVE_RESOURCES) value = uniforms.blockCount;
        if (pname == GL_MAX_NAME_LENGTH) value = LongestPlusOne(longest);
    } else if (programInterface == GL_PROGRAM_INPUT || programInterface == GL_PROGRAM_OUTPUT) {
        const ResourceNames list =
            programInterface == GL_PROGRAM_INPUT ? InputNames(this, context) : OutputNames(this);
        if (pname == GL_ACTIVE_RESOURCES) value = static_cast<int32_t>(list.names.size());
        if (pname == GL_MAX_NAME_LENGTH) value = list.MaxLength();
    } else if (programInterface == GL_BUFFER_VARIABLE) {
        size_t longest = 0;
        for (const BufferVariableTable& block : bufferBlockTable.blocks) {
            if (pname == GL_ACTIVE_RESOURCES) value += static_cast<int32_t>(block.members.size());
            for (const BufferVariableEntry& member : block.members) {
                longest = std::max(longest, member.name.size());
            }
        }
        if (pname == GL_MAX_NAME_LENGTH) value = LongestPlusOne(longest);
    } else if (programInterface == GL_SHADER_STORAGE_BLOCK) {
        variables = true;
        size_t longest = 0;
        for (const BufferVariableTable& block : bufferBlockTable.blocks) {
            longest = std::max(longest, block.name.size());
            if (pname == GL_MAX_NUM_ACTIVE_VARIABLES) {
                value = std::max(value, static_cast<int32_t>(block.members.size()));
            }
        }
        if (pname == GL_ACTIVE_RESOURCES) {
            value = static_cast<int32_t>(bufferBlockTable.blocks.size());
        }
        if (pname == GL_MAX_NAME_LENGTH) value = LongestPlusOne(longest);
    } else if (InInterfaceRange(programInterface, GL_VERTEX_SUBROUTINE, GL_COMPUTE_SUBROUTINE)) {
        const StageSubroutineArea& area =
            uniforms.subroutineAreas[programInterface - GL_VERTEX_SUBROUTINE];
        if (pname == GL_ACTIVE_RESOURCES) value = static_cast<int32_t>(area.functions.size());
        if (pname == GL_MAX_NAME_LENGTH)
            value = static_cast<int32_t>(area.functionNames.longestName);
    } else if (InInterfaceRange(programInterface, GL_VERTEX_SUBROUTINE_UNIFORM,
                                GL_COMPUTE_SUBROUTINE_UNIFORM)) {
        compatible = true;
        const StageSubroutineArea& area =
            uniforms.subroutineAreas[programInterface - GL_VERTEX_SUBROUTINE_UNIFORM];
        if (pname == GL_ACTIVE_RESOURCES)
            value = static_cast<int32_t>(area.uniformNames.names.size());
        if (pname == GL_MAX_NAME_LENGTH)
            value = static_cast<int32_t>(area.uniformNames.longestName);
        if (pname == GL_MAX_NUM_COMPATIBLE_SUBROUTINES) value = MaxCompatibleCount(area);
    } else if (programInterface == GL_TRANSFORM_FEEDBACK_VARYING) {
        if (pname == GL_ACTIVE_RESOURCES) {
            value = programXfb != nullptr ? static_cast<int32_t>(programXfb->count) : 0;
        }
        if (pname == GL_MAX_NAME_LENGTH) value = GetMaxTransformFeedbackVaryingLength(programXfb);
    } else {
        return GL_INVALID_ENUM;
    }
    if ((pname == GL_MAX_NAME_LENGTH && !names) ||
        (pname == GL_MAX_NUM_ACTIVE_VARIABLES && !variables) ||
        (pname == GL_MAX_NUM_COMPATIBLE_SUBROUTINES && !compatible)) {
        return GL_INVALID_OPERATION;
    }
    if (params != nullptr) *params = value;
    return 0;
}

GLenum ProgramObject::GetResourceName(GLContext* context, GLenum programInterface, uint32_t index,
                                      int32_t bufSize, int32_t* length, char* name) {
    const UniformManager empty;
    const UniformManager& uniforms = uniformManager != nullptr ? *uniformManager : empty;
    auto copy = [&](const std::string& text) {
        CopyNameOut(text, bufSize, length, name);
        return GLenum{0};
    };
    auto fromList = [&](const ResourceNames& list) {
        return index < list.names.size() ? copy(list.names[index]) : GLenum{GL_INVALID_VALUE};
    };
    switch (programInterface) {
        case GL_UNIFORM: {
            const std::vector<const UniformRecord*> list = ActiveUniformResources(uniforms);
            return index < list.size() ? copy(ReportedUniformName(*list[index]))
                                       : GLenum{GL_INVALID_VALUE};
        }
        case GL_UNIFORM_BLOCK: {
            if (index >= static_cast<uint32_t>(UniformManager::kBlockCount))
                return GL_INVALID_VALUE;
            const UniformBlockRecord& block = uniforms.blocks[index];
            if (block.active != 1 || bufSize <= 1 || block.name.empty()) return GL_INVALID_VALUE;
            return copy(block.name);
        }
        case GL_PROGRAM_INPUT:
            return fromList(InputNames(this, context));
        case GL_PROGRAM_OUTPUT:
            return fromList(OutputNames(this));
        case GL_BUFFER_VARIABLE: {
            uint64_t remaining = index;
            for (const BufferVariableTable& block : bufferBlockTable.blocks) {
                if (remaining < block.members.size()) return copy(block.members[remaining].name);
                remaining -= block.members.size();
            }
            return GL_INVALID_VALUE;
        }
        case GL_SHADER_STORAGE_BLOCK:
            return index < bufferBlockTable.blocks.size()
                       ? copy(bufferBlockTable.blocks[index].name)
                       : GLenum{GL_INVALID_VALUE};
        case GL_TRANSFORM_FEEDBACK_VARYING:
            if (programXfb == nullptr || index >= programXfb->count) {
                copy(std::string());
                return GL_INVALID_VALUE;
            }
            return copy(programXfb->names[index]);
        default:
            break;
    }
    int32_t status = -1;
    if (InInterfaceRange(programInterface, GL_VERTEX_SUBROUTINE, GL_COMPUTE_SUBROUTINE)) {
        status = GetSubroutineName(uniforms, programInterface - GL_VERTEX_SUBROUTINE, index,
                                   bufSize, length, name);
    } else if (InInterfaceRange(programInterface, GL_VERTEX_SUBROUTINE_UNIFORM,
                                GL_COMPUTE_SUBROUTINE_UNIFORM)) {
        status = GetSubroutineUniformName(uniforms, programInterface - GL_VERTEX_SUBROUTINE_UNIFORM,
                                          index, bufSize, length, name);
    }
    if (status >= 0) return status == kUniformQueryOk ? GLenum{0} : GLenum{GL_INVALID_VALUE};
    return GL_INVALID_ENUM;
}

namespace {

int32_t PositionIn(const ResourceNames& list, const std::string& name) {
    for (size_t i = 0; i < list.names.size(); ++i) {
        if (list.names[i] == name) return static_cast<int32_t>(i);
    }
    return -1;
}

// The GL_UNIFORM resource of a name: the uniform's key, or its reported
// name for an array.
int32_t UniformResourceIndex(const UniformManager& uniforms, const std::string& name) {
    const std::vector<const UniformRecord*> list = ActiveUniformResources(uniforms);
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->key == name || ReportedUniformName(*list[i]) == name) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

}  // namespace

int32_t ProgramObject::GetResourceIndex(GLContext* context, GLenum programInterface,
                                        const char* name) {
    const bool indexed =
        (programInterface >= GL_UNIFORM && programInterface <= GL_SHADER_STORAGE_BLOCK) ||
        InInterfaceRange(programInterface, GL_VERTEX_SUBROUTINE, GL_TRANSFORM_FEEDBACK_VARYING);
    if (!indexed || programInterface == GL_IS_PER_PATCH) {
        RecordGLError(context, GL_INVALID_ENUM);
        return -1;
    }
    if (name == nullptr || !UniformNameSyntaxAccepted(name)) return -1;
    const UniformManager empty;
    const UniformManager& uniforms = uniformManager != nullptr ? *uniformManager : empty;
    const std::string text = name;
    switch (programInterface) {
        case GL_UNIFORM:
            return UniformResourceIndex(uniforms, text);
        case GL_UNIFORM_BLOCK:
            return GetUniformBlockIndex(uniforms, name);
        case GL_PROGRAM_INPUT: {
            const ResourceNames list = InputNames(this, context);
            const int32_t found = PositionIn(list, text);
            return found >= 0 ? found : PositionIn(list, text + "[0]");
        }
        case GL_PROGRAM_OUTPUT: {
            if (LastStage() == kFragmentStage) {
                const int32_t found = fragDataLocations.Find(text, nullptr);
                if (found >= 0) return found;
            }
            return PositionIn(OutputNames(this), text);
        }
        case GL_BUFFER_VARIABLE:
            return FindBufferVariable(bufferBlockTable, name);
        case GL_SHADER_STORAGE_BLOCK:
            return FindStorageBlock(bufferBlockTable, text);
        case GL_TRANSFORM_FEEDBACK_VARYING:
            return programXfb != nullptr
                       ? static_cast<int32_t>(ProgramXfb::FindVaryingIndex(programXfb, name))
                       : -1;
        default:
            break;
    }
    if (InInterfaceRange(programInterface, GL_VERTEX_SUBROUTINE, GL_COMPUTE_SUBROUTINE)) {
        return uniforms.subroutineAreas[programInterface - GL_VERTEX_SUBROUTINE].functionNames.Find(
            text);
    }
    return uniforms.subroutineAreas[programInterface - GL_VERTEX_SUBROUTINE_UNIFORM]
        .uniformNames.Find(text);
}

int32_t ProgramObject::GetResourceLocation(GLContext* context, GLenum programInterface,
                                           const char* name) {
    const bool subroutineUniform = InInterfaceRange(programInterface, GL_VERTEX_SUBROUTINE_UNIFORM,
                                                    GL_COMPUTE_SUBROUTINE_UNIFORM);
    if (programInterface != GL_UNIFORM && programInterface != GL_PROGRAM_INPUT &&
        programInterface != GL_PROGRAM_OUTPUT && !subroutineUniform) {
        RecordGLError(context, GL_INVALID_ENUM);
        return -1;
    }
    if (name == nullptr || !UniformNameSyntaxAccepted(name) || uniformManager == nullptr) {
        return -1;
    }
    if (programInterface == GL_UNIFORM) return UniformLocationOf(*uniformManager, name);
    if (subroutineUniform) {
        return GetSubroutineUniformLocation(
            *uniformManager, static_cast<int32_t>(programInterface - GL_VERTEX_SUBROUTINE_UNIFORM),
            name);
    }
    if (programInterface == GL_PROGRAM_INPUT) {
        if (FirstStage() != kVertexStage) return -1;
        RefreshVertexInputs(context);
        return stageSets[kVertexStage]->activeAttributes.GetLocation(name);
    }
    return LastStage() == kFragmentStage ? fragDataLocations.GetLocation(name) : -1;
}
