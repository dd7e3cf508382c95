// glProgramParameteri, the vertex attribute answers of a program object and
// its program interface lists.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/system_value_inputs.h"
#include "OpenGL/source/core/glsl/program/uniform_queries.h"
#include "OpenGL/source/core/glsl/program_entry_points.h"
#include "OpenGL/source/core/glsl/separate_shader_objects.h"
#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/transform_feedback_varyings.h"

namespace {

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
            accepted = InRange(value, 0, 256);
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

void ProgramObject::RefreshVertexInputs(GLContext* context) {
    if (GetIntSetting(Setting::ZIV_shadersIOOptimization) == 0) return;
    ShaderSetObject* vertex = stageSets[0];
    if (vertex == nullptr) return;
    // A vertex stage marked for reselection chooses its variants for this
    // context's state first: they decide which inputs it reads.
    if (vertex->reselectPending != 0 && context != nullptr) {
        const ContextStageKernels kernels(context);
        if (kernels.Get() != nullptr) vertex->SelectInstanceVariants(*kernels.Get(), false);
    }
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
    // The active attributes, then the built-in inputs the shader uses
    // (gl_VertexID, gl_InstanceID): GL enumerates both.
    const size_t attributes = vertex->activeAttributes.records.size();
    const std::vector<InputNameRecord>& builtins = vertex->builtinInputs.records;
    if (index >= attributes && index - attributes < builtins.size() && bufSize >= 0) {
        if (size != nullptr) *size = 1;
        if (type != nullptr) *type = GL_INT;
        if (bufSize > 0) CopyNameOut(builtins[index - attributes].name, bufSize, length, name);
        return;
    }
    if (vertex->activeAttributes.GetActiveAttribute(index, bufSize, length, size, type, name) !=
        0) {
        RecordGLError(context, GL_INVALID_VALUE);
    }
}

int32_t ProgramObject::GetAttribLocation(GLContext* context, const char* name) {
    ShaderSetObject* vertex = stageSets[0];
    if (!linkStatus) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return -1;
    }
    // A linked program without a vertex stage has no attributes to name.
    if (vertex == nullptr) return -1;
    RefreshVertexInputs(context);
    if (name == nullptr) return -1;
    // The table keeps the built-in attributes under their kinds as
    // locations; GL gives a name with the reserved prefix no location.
    if (std::strncmp(name, "gl_", 3) == 0) return -1;
    return vertex->activeAttributes.GetLocation(name);
}

namespace {

constexpr int32_t kVertexStage = 0;
constexpr int32_t kTessControlStage = 1;
constexpr int32_t kTessEvalStage = 2;
constexpr int32_t kGeometryStage = 3;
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

// The elements of a varying's array, once each for doubles too.
int32_t ElementsOf(const VariableDescriptor& d) {
    const int32_t count = std::max(d.elementCount, 1);
    return d.componentType == kTypeDouble && count > 1 ? count / 2 : count;
}

// How a varying entry spreads over the elements of the structure arrays
// around it: the sizes by level of its name, their product, and whether
// the member is an array of its own. Empty when the entry is no member of
// a structure array or its mark does not fit its name and registers.
struct StructElements {
    std::vector<std::string> parts;  // the name's levels
    int32_t sizes[3] = {};           // structure array size per level, 0 none
    int32_t total = 0;
    bool memberArray = false;

    StructElements(const VaryingEntry& entry, const std::string& reported) {
        const VariableDescriptor& d = entry.descriptor;
        const uint32_t mark = d.structArrays;
        const size_t first = entry.name.find(';');
        if (mark == 0 || mark == kUnnamedStructArrays || (entry.flags & 1) == 0 ||
            first == std::string::npos) {
            return;
        }
        std::string joined;
        for (size_t at = first + 1;;) {
            const size_t next = entry.name.find(';', at);
            parts.push_back(entry.name.substr(at, next == std::string::npos ? next : next - at));
            joined += (joined.empty() ? "" : ".") + parts.back();
            if (next == std::string::npos) break;
            at = next + 1;
        }
        // A built-in block's member is reported without its block.
        if (joined != reported) {
            Clear();
            return;
        }
        total = 1;
        for (int32_t level = 0; level < 3; ++level) {
            sizes[level] = static_cast<int32_t>((mark >> (8 * level)) & 0xFFu);
            if (sizes[level] == 0) continue;
            // The leaf is no level of a structure.
            if (static_cast<size_t>(level) + 1 >= parts.size()) {
                Clear();
                return;
            }
            total *= sizes[level];
        }
        memberArray = d.outerCount > 1 || ElementsOf(d) != total;
        if ((memberArray ? std::max(d.outerCount, 1) : ElementsOf(d)) != total) Clear();
    }
    void Clear() {
        parts.clear();
        total = 0;
    }
    bool Empty() const { return total == 0; }
    // The name of structure element e: the last structure array's index
    // counts fastest, and a member array takes "[0]".
    std::string Name(int32_t e) const {
        std::string subscripts[3];
        for (int32_t level = 2; level >= 0; --level) {
            if (sizes[level] == 0) continue;
            subscripts[level] = "[" + std::to_string(e % sizes[level]) + "]";
            e /= sizes[level];
        }
        std::string name;
        for (size_t k = 0; k < parts.size(); ++k) {
            if (k > 0) name += '.';
            name += parts[k];
            if (k < 3) name += subscripts[k];
        }
        return memberArray ? name + "[0]" : name;
    }
};

// One program input or output list: its names in index order, and for a
// varying list the entry (per-vertex entries, then per-patch ones) and the
// structure element (-1: the whole entry) each index names.
struct ResourceNames {
    struct Slot {
        uint32_t entry;
        int32_t element;
        bool memberArray;  // the element's member is an array of its own
        bool vertexArray;  // a variable whose only array is the vertex one
        // An array of one vertex of a per-vertex array of arrays: its
        // innermost size (0 for any other slot).
        int32_t innerArray = 0;
    };
    std::vector<std::string> names;
    std::vector<Slot> slots;
    uint32_t entryCount = 0;

    // A member of an array of structures is listed once per structure
    // element ("Blk.v[0].m", "Blk.v[1].m"), every other entry once. An
    // array is listed as its first element ("w[0]"), and so is a variable
    // with a vertex dimension (`perVertex`: the inputs of the tessellation
    // and geometry stages, the tessellation control outputs); the members
    // of a block are named by the block, whose array gives no subscript.
    // A per-vertex variable that is an array of its own is an array of
    // arrays: GL lists each vertex's element ("v[1][0]", and "v[1][2][0]"
    // for another level), each an array of the innermost size (`vertices`:
    // the size of the vertex dimension).
    void AddVaryings(const VaryingTable* table, bool isOutput, int32_t stage,
                     bool perVertex = false, int32_t vertices = 1) {
        if (table == nullptr) return;
        // The control stage's vertex inputs are arrays of gl_PerVertex, as
        // the evaluation stage's are: their members keep the block.
        const int32_t naming = perVertex && !isOutput ? kTessEvalStage : stage;
        for (const VaryingEntry& entry : table->entries) {
            const uint32_t at = entryCount++;
            // An entry held only for the layout of another stage is no
            // input of this one.
            if ((entry.flags & kVaryingUnread) != 0) continue;
            std::string reported = ReportedVaryingName(entry, isOutput, naming);
            const StructElements elements(entry, reported);
            if (elements.Empty()) {
                const bool member = reported.find('.') != std::string::npos;
                const bool array =
                    entry.descriptor.isArray != 0 || ElementsOf(entry.descriptor) > 1;
                const bool vertexArray = perVertex && reported.rfind("gl_", 0) != 0;
                const VariableDescriptor& d = entry.descriptor;
                if (!member && array && vertexArray) {
                    // The levels below the vertex one: their outer count
                    // and the innermost size.
                    const int32_t elements = ElementsOf(d);
                    const int32_t inner = d.innerCount > 0 ? d.innerCount : elements;
                    const int32_t outer = d.innerCount > 0 ? std::max(elements / inner, 1) : 1;
                    for (int32_t v = 0; v < std::max(vertices, 1); ++v) {
                        for (int32_t o = 0; o < outer; ++o) {
                            std::string name = reported + "[" + std::to_string(v) + "]";
                            if (d.innerCount > 0) name += "[" + std::to_string(o) + "]";
                            names.push_back(name + "[0]");
                            slots.push_back({at, -1, false, false, inner});
                        }
                    }
                    continue;
                }
                if (!member && (array || vertexArray)) reported += "[0]";
                names.push_back(reported);
                slots.push_back({at, -1, false, !member && !array && vertexArray});
                continue;
            }
            for (int32_t e = 0; e < elements.total; ++e) {
                names.push_back(elements.Name(e));
                slots.push_back({at, e, elements.memberArray, false});
            }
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

// The vertices of a geometry stage's input primitive.
int32_t InputPrimitiveVertices(int32_t primitive) {
    switch (primitive) {
        case GL_POINTS:
            return 1;
        case GL_LINES:
            return 2;
        case GL_LINES_ADJACENCY:
            return 4;
        case GL_TRIANGLES_ADJACENCY:
            return 6;
        default:
            return 3;
    }
}

// The size of the vertex dimension of a stage's per-vertex inputs or
// outputs: the largest patch (gl_MaxPatchVertices) for the tessellation
// inputs, the output patch for the control stage's outputs, the input
// primitive for a geometry stage; 1 for the other stages.
int32_t VertexDimension(const ProgramObject& program, int32_t stage, bool isOutput) {
    constexpr int32_t kMaxPatchVertices = 32;
    if (stage == kGeometryStage) return InputPrimitiveVertices(program.geometryInputType);
    if (stage == kTessControlStage || stage == kTessEvalStage) {
        return isOutput ? program.tessControlLayout[1] : kMaxPatchVertices;
    }
    return 1;
}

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
        for (const InputNameRecord& record : set->builtinInputs.records) {
            list.names.push_back(record.name);
        }
        return list;
    }
    list.AddVaryings(set->ListedVaryings(0), false, stage, stage != kFragmentStage,
                     VertexDimension(*program, stage, false));
    if (stage == kTessEvalStage) list.AddVaryings(set->ListedVaryings(2), false, kTessControlStage);
    // The system values the stage reads follow its varyings (no slot); one
    // the varying table lists already is not listed twice.
    for (const InputNameRecord& record : set->builtinInputs.records) {
        if (std::find(list.names.begin(), list.names.end(), record.name) != list.names.end())
            continue;
        list.names.push_back(record.name);
    }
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
    list.AddVaryings(set->ListedVaryings(1), true, stage, stage == kTessControlStage,
                     VertexDimension(*program, stage, true));
    if (stage == kTessControlStage)
        list.AddVaryings(set->ListedVaryings(3), true, kTessControlStage);
    return list;
}

int32_t LongestPlusOne(size_t longest) {
    return longest == 0 ? 0 : static_cast<int32_t>(longest + 1);
}

}  // namespace

int32_t ProgramObject::FirstStage() const {
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        if (stageSets[stage] == nullptr) continue;
        if (HidesStage(stage)) continue;
        return stage;
    }
    return -1;
}

int32_t ProgramObject::LastStage() const {
    for (int32_t stage = kProgramStageCount - 1; stage >= 0; --stage) {
        if (stageSets[stage] == nullptr) continue;
        if (HidesStage(stage)) continue;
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
        names = false;
        variables = true;
        if (pname == GL_ACTIVE_RESOURCES)
            value = static_cast<int32_t>(uniforms.atomicBuffers.size());
        for (const AtomicCounterBuffer& buffer : uniforms.atomicBuffers) {
            if (pname == GL_MAX_NUM_ACTIVE_VARIABLES) {
                value = std::max(value, static_cast<int32_t>(buffer.GetActiveCounterCount()));
            }
        }
    } else if (programInterface == GL_UNIFORM) {
        if (pname == GL_ACTIVE_RESOURCES) {
            value = static_cast<int32_t>(ActiveUniformResources(uniforms).size());
        }
        if (pname == GL_MAX_NAME_LENGTH) value = LongestActiveUniformName(uniforms);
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

// An input or output by its listed name; an array also by its bare name.
int32_t PositionOfResource(const ResourceNames& list, const std::string& name) {
    const int32_t found = PositionIn(list, name);
    return found >= 0 ? found : PositionIn(list, name + "[0]");
}

// Entry `at` of a stage's per-vertex entries followed by its per-patch
// ones, with whether it is per patch; null beyond both.
const VaryingEntry* EntryOf(const VaryingTable* vertices, const VaryingTable* patches, size_t at,
                            bool* patch) {
    auto size = [](const VaryingTable* table) {
        return table != nullptr ? table->entries.size() : size_t{0};
    };
    *patch = false;
    if (at < size(vertices)) return &vertices->entries[at];
    at -= size(vertices);
    *patch = true;
    return at < size(patches) ? &patches->entries[at] : nullptr;
}

// The location of the resource at `index` of a stage's varying list: its
// entry's, past the registers of the structure elements before the one it
// names; -1 outside the list.
int32_t VaryingLocationAt(const VaryingTable* vertices, const VaryingTable* patches,
                          const ResourceNames& list, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= list.slots.size()) return -1;
    const ResourceNames::Slot slot = list.slots[static_cast<size_t>(index)];
    bool patch = false;
    const VaryingEntry* entry = EntryOf(vertices, patches, slot.entry, &patch);
    if (entry == nullptr) return -1;
    const VariableDescriptor& d = entry->descriptor;
    if (d.location < 0 || slot.element <= 0) return d.location;
    // A member array holds an array per structure element.
    const int32_t perElement = RegistersPerElement(d) * (slot.memberArray ? ElementsOf(d) : 1);
    return d.location + slot.element * perElement;
}

// The GL_UNIFORM resource of a name: its reported name with or without the
// "[0]" of an array (a block array's member is keyed by its element's block,
// "U[0].g", which is no GL name).
int32_t UniformResourceIndex(const UniformManager& uniforms, const std::string& name) {
    const std::vector<const UniformRecord*> list = ActiveUniformResources(uniforms);
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string reported = ReportedUniformName(*list[i]);
        if (reported == name || (list[i]->isArray && reported == name + "[0]")) {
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
            return PositionOfResource(InputNames(this, context), text);
        }
        case GL_PROGRAM_OUTPUT: {
            if (LastStage() == kFragmentStage) {
                const int32_t found = fragDataLocations.Find(text, nullptr);
                if (found >= 0) return found;
            }
            return PositionOfResource(OutputNames(this), text);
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
    // The name is checked first: a refused name is not found, whatever the
    // interface.
    if (name == nullptr || !UniformNameSyntaxAccepted(name)) return -1;
    const bool subroutineUniform = InInterfaceRange(programInterface, GL_VERTEX_SUBROUTINE_UNIFORM,
                                                    GL_COMPUTE_SUBROUTINE_UNIFORM);
    if (programInterface == GL_UNIFORM || subroutineUniform) {
        if (uniformManager == nullptr) return -1;
        if (programInterface == GL_UNIFORM) return UniformLocationOf(*uniformManager, name);
        return GetSubroutineUniformLocation(
            *uniformManager, static_cast<int32_t>(programInterface - GL_VERTEX_SUBROUTINE_UNIFORM),
            name);
    }
    if (programInterface == GL_PROGRAM_INPUT) {
        const int32_t stage = FirstStage();
        if (stage < 0) return -1;
        if (stage == kVertexStage) return GetAttribLocation(context, name);
        const ShaderSetObject* set = stageSets[stage];
        const ResourceNames list = InputNames(this, context);
        return VaryingLocationAt(set->ListedVaryings(0),
                                 stage == kTessEvalStage ? set->ListedVaryings(2) : nullptr, list,
                                 PositionOfResource(list, name));
    }
    if (programInterface == GL_PROGRAM_OUTPUT) {
        const int32_t stage = LastStage();
        if (stage < 0) return -1;
        if (stage == kFragmentStage) {
            if (!linkStatus) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return -1;
            }
            return fragDataLocations.GetLocation(name);
        }
        const ShaderSetObject* set = stageSets[stage];
        const ResourceNames list = OutputNames(this);
        return VaryingLocationAt(set->ListedVaryings(1),
                                 stage == kTessControlStage ? set->ListedVaryings(3) : nullptr,
                                 list, PositionOfResource(list, name));
    }
    RecordGLError(context, GL_INVALID_ENUM);
    return -1;
}

// The GL type of a GLSL type description (the register manager's mapping).
int32_t MapGlslTypeToGLEnum(int32_t componentType, int32_t vectorSize, int32_t rows);

namespace {

// The interface columns of the property table.
enum Column { kUN, kUB, kAC, kIN, kOU, kBV, kSB, kSR, kSU, kTF, kNoColumn };

Column ColumnOf(GLenum programInterface) {
    switch (programInterface) {
        case GL_UNIFORM:
            return kUN;
        case GL_UNIFORM_BLOCK:
            return kUB;
        case GL_ATOMIC_COUNTER_BUFFER:
            return kAC;
        case GL_PROGRAM_INPUT:
            return kIN;
        case GL_PROGRAM_OUTPUT:
            return kOU;
        case GL_BUFFER_VARIABLE:
            return kBV;
        case GL_SHADER_STORAGE_BLOCK:
            return kSB;
        case GL_TRANSFORM_FEEDBACK_VARYING:
            return kTF;
        default:
            break;
    }
    if (InInterfaceRange(programInterface, GL_VERTEX_SUBROUTINE, GL_COMPUTE_SUBROUTINE)) return kSR;
    if (InInterfaceRange(programInterface, GL_VERTEX_SUBROUTINE_UNIFORM,
                         GL_COMPUTE_SUBROUTINE_UNIFORM)) {
        return kSU;
    }
    return kNoColumn;
}

// Which interfaces answer a property: per column 'V' answered, 'O' a bad
// operation, 'E' a bad enum; null for a value that is no property.
const char* PropertyRow(GLenum prop) {
    switch (prop) {
        case GL_NUM_COMPATIBLE_SUBROUTINES:
        case GL_COMPATIBLE_SUBROUTINES:
            return "OOOEOOOOVO";
        case GL_IS_PER_PATCH:
            return "OOOVVOOOOO";
        case GL_NAME_LENGTH:
            return "VVOVVVVVVV";
        case GL_TYPE:
            return "VOOVVVOOOV";
        case GL_ARRAY_SIZE:
            return "VOOVVVOOVV";
        case GL_OFFSET:
        case GL_BLOCK_INDEX:
        case GL_ARRAY_STRIDE:
        case GL_MATRIX_STRIDE:
        case GL_IS_ROW_MAJOR:
            return "VOOOOVOOOO";
        case GL_ATOMIC_COUNTER_BUFFER_INDEX:
            return "VOOOOOOOOO";
        case GL_BUFFER_BINDING:
        case GL_BUFFER_DATA_SIZE:
        case GL_NUM_ACTIVE_VARIABLES:
        case GL_ACTIVE_VARIABLES:
            return "OVVOOOVOOO";
        case GL_REFERENCED_BY_VERTEX_SHADER:
        case GL_REFERENCED_BY_TESS_CONTROL_SHADER:
        case GL_REFERENCED_BY_TESS_EVALUATION_SHADER:
        case GL_REFERENCED_BY_GEOMETRY_SHADER:
        case GL_REFERENCED_BY_FRAGMENT_SHADER:
        case GL_REFERENCED_BY_COMPUTE_SHADER:
            return "VVVVVVVOOO";
        case GL_TOP_LEVEL_ARRAY_SIZE:
        case GL_TOP_LEVEL_ARRAY_STRIDE:
            return "OOOOOVOOOO";
        case GL_LOCATION:
            return "VOOVVOOOVO";
        case GL_LOCATION_INDEX:
            return "OOOOVOOOOO";
        default:
            return nullptr;
    }
}

bool IsReferencedBy(GLenum prop) {
    return prop >= GL_REFERENCED_BY_VERTEX_SHADER && prop <= GL_REFERENCED_BY_COMPUTE_SHADER;
}
int32_t ReferencedStage(GLenum prop) {
    return static_cast<int32_t>(prop - GL_REFERENCED_BY_VERTEX_SHADER);
}

int32_t GlTypeOf(const VariableDescriptor& descriptor) {
    return MapGlslTypeToGLEnum(descriptor.componentType, descriptor.vectorSize, descriptor.rows);
}

// The glGetActiveUniformsiv answer of a record, by its glGetActiveUniform index.
int32_t UniformValue(const UniformManager& uniforms, const UniformRecord& record, GLenum pname) {
    const std::vector<const UniformRecord*> first = ActiveUniformResources(uniforms);
    uint32_t index = 0;
    while (index < first.size() && first[index] != &record) ++index;
    int32_t value = -1;
    GetActiveUniformsiv(uniforms, 1, &index, pname, &value);
    return value;
}

// One stage's per-vertex and per-patch entries of a program input or output
// list of a stage other than the vertex (inputs) or fragment (outputs) one.
struct StageVaryings {
    const VaryingTable* perVertex = nullptr;
    const VaryingTable* perPatch = nullptr;
    bool isOutput = false;
    int32_t stage = -1;
    int32_t vertices = 1;  // the size of the vertex dimension

    // The entry of a list index, with whether it is per patch; null beyond
    // the list.
    const VaryingEntry* At(const ResourceNames& list, uint32_t index, bool* patch) const {
        *patch = false;
        if (index >= list.slots.size()) return nullptr;
        return EntryOf(perVertex, perPatch, list.slots[index].entry, patch);
    }
};

// The varyings of a stage of `program`, with the size of their vertex
// dimension.
StageVaryings VaryingsOf(const ProgramObject& program, int32_t stage, bool isOutput) {
    const ShaderSetObject* set = program.stageSets[stage];
    StageVaryings v;
    v.stage = stage;
    v.isOutput = isOutput;
    v.vertices = VertexDimension(program, stage, isOutput);
    v.perVertex = set->ListedVaryings(isOutput ? 1 : 0);
    if (!isOutput && stage == kTessEvalStage) v.perPatch = set->ListedVaryings(2);
    if (isOutput && stage == kTessControlStage) v.perPatch = set->ListedVaryings(3);
    return v;
}

// The value of a varying-list property (the stage is neither the vertex
// stage for inputs nor the fragment stage for outputs).
int32_t VaryingProperty(const StageVaryings& v, const ResourceNames& list, uint32_t index,
                        GLenum prop) {
    if (index >= list.slots.size() && index < list.names.size()) {
        // A system-value input of the stage: one value (an array of one
        // element), at no location.
        if (IsReferencedBy(prop)) return ReferencedStage(prop) == v.stage ? 1 : 0;
        if (prop == GL_NAME_LENGTH) return static_cast<int32_t>(list.names[index].size()) + 1;
        if (prop == GL_IS_PER_PATCH) return 0;
        if (prop == GL_TYPE) return static_cast<int32_t>(SystemValueInputType(v.stage, list.names[index]));
        return prop == GL_ARRAY_SIZE ? 1 : -1;
    }
    bool patch = false;
    const VaryingEntry* entry = v.At(list, index, &patch);
    if (IsReferencedBy(prop)) return ReferencedStage(prop) == v.stage && entry != nullptr ? 1 : 0;
    if (entry == nullptr) return prop == GL_IS_PER_PATCH ? 0 : -1;
    switch (prop) {
        case GL_IS_PER_PATCH:
            return patch ? 1 : 0;
        case GL_NAME_LENGTH:
            return static_cast<int32_t>(list.names[index].size()) + 1;
        case GL_TYPE:
            return GlTypeOf(entry->descriptor);
        case GL_ARRAY_SIZE: {
            // One structure element's member: its own array, or one value.
            const ResourceNames::Slot& slot = list.slots[index];
            if (slot.vertexArray) return v.vertices;
            if (slot.innerArray > 0) return slot.innerArray;
            if (slot.element < 0) return entry->descriptor.elementCount;
            return slot.memberArray ? ElementsOf(entry->descriptor) : 1;
        }
        default:
            return -1;
    }
}

}  // namespace

GLenum ProgramObject::GetResourceProperties(GLContext* context, GLenum programInterface,
                                            uint32_t index, int32_t propCount, const GLenum* props,
                                            int32_t bufSize, int32_t* length, int32_t* params) {
    if (bufSize < 0) return GL_INVALID_VALUE;
    const Column column = ColumnOf(programInterface);
    if (column == kNoColumn) return GL_INVALID_ENUM;
    const UniformManager empty;
    const UniformManager& uniforms = uniformManager != nullptr ? *uniformManager : empty;
    const std::vector<const UniformRecord*> uniformList = ActiveUniformResources(uniforms);
    const int32_t subroutineStage =
        column == kSR   ? static_cast<int32_t>(programInterface - GL_VERTEX_SUBROUTINE)
        : column == kSU ? static_cast<int32_t>(programInterface - GL_VERTEX_SUBROUTINE_UNIFORM)
                        : 0;
    const StageSubroutineArea& area = uniforms.subroutineAreas[subroutineStage];
    uint64_t totalMembers = 0;
    for (const BufferVariableTable& block : bufferBlockTable.blocks) {
        totalMembers += block.members.size();
    }

    // GL refuses an empty or negative property count on every interface.
    if (propCount <= 0) return GL_INVALID_VALUE;

    // The index checks before any property is read.
    bool badIndex = false;
    switch (column) {
        case kBV:
        case kSB:
            if (index >= (column == kBV ? totalMembers : bufferBlockTable.blocks.size())) {
                if (length != nullptr) *length = 0;
                return GL_INVALID_VALUE;
            }
            break;
        case kUN:
            badIndex = index >= uniformList.size();
            break;
        case kUB:
            badIndex = index >= static_cast<uint32_t>(UniformManager::kBlockCount) ||
                       uniforms.blocks[index].active != 1;
            break;
        case kAC:
            badIndex = index >= uniforms.atomicBuffers.size();
            break;
        case kSR:
            badIndex = index >= area.functions.size();
            break;
        case kSU:
            badIndex = index >= area.uniforms.size();
            break;
        case kTF:
            badIndex = programXfb == nullptr || index >= programXfb->count;
            break;
        default:
            break;
    }
    if (badIndex) return GL_INVALID_VALUE;
    if (bufSize == 0 || props == nullptr) {
        if (length != nullptr) *length = 0;
        return 0;
    }

    // The resource the index names, per interface.
    const UniformRecord* uniform = column == kUN ? uniformList[index] : nullptr;
    const BufferVariableEntry* member = nullptr;
    int32_t memberBlock = -1;
    if (column == kBV) {
        uint64_t remaining = index;
        for (size_t b = 0; b < bufferBlockTable.blocks.size() && member == nullptr; ++b) {
            const BufferVariableTable& block = bufferBlockTable.blocks[b];
            if (remaining < block.members.size()) {
                member = &block.members[remaining];
                memberBlock = static_cast<int32_t>(b);
            } else {
                remaining -= block.members.size();
            }
        }
    }
    const int32_t firstStage = column == kIN ? FirstStage() : -1;
    const int32_t lastStage = column == kOU ? LastStage() : -1;
    if (firstStage == kVertexStage) RefreshVertexInputs(context);
    ResourceNames inOut;
    if (column == kIN) inOut = InputNames(this, context);
    if (column == kOU) inOut = OutputNames(this);
    const std::string inOutName = index < inOut.names.size() ? inOut.names[index] : std::string();

    // A run property's values.
    auto run = [&](GLenum prop) {
        std::vector<int32_t> values;
        if (column == kUB) {
            int32_t count = 0;
            GetActiveUniformBlockiv(uniforms, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &count,
                                    nullptr);
            values.resize(static_cast<size_t>(std::max(count, 0)));
            if (!values.empty()) {
                GetActiveUniformBlockiv(uniforms, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES,
                                        values.data(), nullptr);
            }
        } else if (column == kAC) {
            values.resize(uniforms.atomicBuffers[index].activeIndices.size());
            GetAtomicCounterBufferParameter(uniforms, index,
                                            GL_ATOMIC_COUNTER_BUFFER_ACTIVE_ATOMIC_COUNTER_INDICES,
                                            values.data(), nullptr);
        } else if (column == kSB) {
            int32_t base = 0;
            for (uint32_t b = 0; b < index; ++b) {
                base += static_cast<int32_t>(bufferBlockTable.blocks[b].members.size());
            }
            const size_t count = bufferBlockTable.blocks[index].members.size();
            for (size_t k = 0; k < count; ++k) values.push_back(base + static_cast<int32_t>(k));
        } else if (column == kSU && prop == GL_COMPATIBLE_SUBROUTINES) {
            const SubroutineUniformEntry& slot = *area.uniforms[index];
            if (slot.type != nullptr) values = slot.type->functions;
        }
        return values;
    };

    // A single value; GL_LOCATION_INDEX of an unlinked program records its
    // error and answers -1.
    auto value = [&](GLenum prop) -> int32_t {
        switch (column) {
            case kUN: {
                static const std::pair<GLenum, GLenum> kAsUniformParameter[] = {
                    {GL_NAME_LENGTH, GL_UNIFORM_NAME_LENGTH},
                    {GL_TYPE, GL_UNIFORM_TYPE},
                    {GL_ARRAY_SIZE, GL_UNIFORM_SIZE},
                    {GL_OFFSET, GL_UNIFORM_OFFSET},
                    {GL_BLOCK_INDEX, GL_UNIFORM_BLOCK_INDEX},
                    {GL_ARRAY_STRIDE, GL_UNIFORM_ARRAY_STRIDE},
                    {GL_MATRIX_STRIDE, GL_UNIFORM_MATRIX_STRIDE},
                    {GL_IS_ROW_MAJOR, GL_UNIFORM_IS_ROW_MAJOR},
                    {GL_ATOMIC_COUNTER_BUFFER_INDEX, GL_UNIFORM_ATOMIC_COUNTER_BUFFER_INDEX},
                };
                for (const auto& [property, pname] : kAsUniformParameter) {
                    if (prop == property) return UniformValue(uniforms, *uniform, pname);
                }
                if (IsReferencedBy(prop)) return (uniform->stageMask >> ReferencedStage(prop)) & 1u;
                return uniformManager != nullptr
                           ? UniformLocationOf(*uniformManager,
                                               ReportedUniformName(*uniform).c_str())
                           : -1;
            }
            case kUB: {
                static const std::pair<GLenum, GLenum> kAsBlockParameter[] = {
                    {GL_NAME_LENGTH, GL_UNIFORM_BLOCK_NAME_LENGTH},
                    {GL_BUFFER_BINDING, GL_UNIFORM_BLOCK_BINDING},
                    {GL_BUFFER_DATA_SIZE, GL_UNIFORM_BLOCK_DATA_SIZE},
                    {GL_NUM_ACTIVE_VARIABLES, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS},
                    {GL_REFERENCED_BY_VERTEX_SHADER, GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER},
                    {GL_REFERENCED_BY_TESS_CONTROL_SHADER,
                     GL_UNIFORM_BLOCK_REFERENCED_BY_TESS_CONTROL_SHADER},
                    {GL_REFERENCED_BY_TESS_EVALUATION_SHADER,
                     GL_UNIFORM_BLOCK_REFERENCED_BY_TESS_EVALUATION_SHADER},
                    {GL_REFERENCED_BY_GEOMETRY_SHADER,
                     GL_UNIFORM_BLOCK_REFERENCED_BY_GEOMETRY_SHADER},
                    {GL_REFERENCED_BY_FRAGMENT_SHADER,
                     GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER},
                    {GL_REFERENCED_BY_COMPUTE_SHADER,
                     GL_UNIFORM_BLOCK_REFERENCED_BY_COMPUTE_SHADER},
                };
                int32_t answer = -1;
                for (const auto& [property, pname] : kAsBlockParameter) {
                    if (prop == property)
                        GetActiveUniformBlockiv(uniforms, index, pname, &answer, nullptr);
                }
                return answer;
            }
            case kAC: {
                static const std::pair<GLenum, GLenum> kAsBufferParameter[] = {
                    {GL_BUFFER_BINDING, GL_ATOMIC_COUNTER_BUFFER_BINDING},
                    {GL_BUFFER_DATA_SIZE, GL_ATOMIC_COUNTER_BUFFER_DATA_SIZE},
                    {GL_NUM_ACTIVE_VARIABLES, GL_ATOMIC_COUNTER_BUFFER_ACTIVE_ATOMIC_COUNTERS},
                    {GL_REFERENCED_BY_VERTEX_SHADER,
                     GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_VERTEX_SHADER},
                    {GL_REFERENCED_BY_TESS_CONTROL_SHADER,
                     GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_TESS_CONTROL_SHADER},
                    {GL_REFERENCED_BY_TESS_EVALUATION_SHADER,
                     GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_TESS_EVALUATION_SHADER},
                    {GL_REFERENCED_BY_GEOMETRY_SHADER,
                     GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_GEOMETRY_SHADER},
                    {GL_REFERENCED_BY_FRAGMENT_SHADER,
                     GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_FRAGMENT_SHADER},
                    {GL_REFERENCED_BY_COMPUTE_SHADER,
                     GL_ATOMIC_COUNTER_BUFFER_REFERENCED_BY_COMPUTE_SHADER},
                };
                int32_t answer = -1;
                for (const auto& [property, pname] : kAsBufferParameter) {
                    if (prop == property) {
                        GetAtomicCounterBufferParameter(uniforms, index, pname, &answer, nullptr);
                    }
                }
                return answer;
            }
            case kIN:
            case kOU: {
                const bool isOutput = column == kOU;
                const int32_t stage = isOutput ? lastStage : firstStage;
                if (prop == GL_LOCATION) {
                    return index < inOut.names.size()
                               ? GetResourceLocation(context, programInterface, inOutName.c_str())
                               : -1;
                }
                if (stage < 0)
                    return prop == GL_NAME_LENGTH || prop == GL_IS_PER_PATCH || IsReferencedBy(prop)
                               ? 0
                               : -1;
                const ShaderSetObject* set = stageSets[stage];
                if (!isOutput && stage == kVertexStage) {
                    const size_t attributes = set->activeAttributes.records.size();
                    const size_t builtins = set->builtinInputs.records.size();
                    if (IsReferencedBy(prop)) {
                        return ReferencedStage(prop) == kVertexStage &&
                               index < attributes + builtins;
                    }
                    if (prop == GL_IS_PER_PATCH) return 0;
                    if (index < attributes) {
                        const AttribRecord& a = set->activeAttributes.records[index];
                        if (prop == GL_NAME_LENGTH) return static_cast<int32_t>(a.name.size()) + 1;
                        return prop == GL_TYPE ? static_cast<int32_t>(a.type) : a.ElementCount();
                    }
                    if (index < attributes + builtins) {
                        const InputNameRecord& b =
                            set->builtinInputs.records[index - attributes];
                        if (prop == GL_NAME_LENGTH) return static_cast<int32_t>(b.name.size()) + 1;
                        return prop == GL_TYPE ? GL_INT : 1;
                    }
                    return prop == GL_NAME_LENGTH ? 0 : -1;
                }
                if (isOutput && stage == kFragmentStage) {
                    const size_t m = fragDataLocations.records.size();
                    const size_t builtins = set->fragmentBuiltinOutputs.records.size();
                    if (IsReferencedBy(prop)) {
                        return ReferencedStage(prop) == kFragmentStage && index < m + builtins;
                    }
                    if (prop == GL_IS_PER_PATCH) return 0;
                    if (prop == GL_LOCATION_INDEX) {
                        if (!linkStatus) {
                            RecordGLError(context, GL_INVALID_OPERATION);
                            return -1;
                        }
                        return index < inOut.names.size() &&
                                       UniformNameSyntaxAccepted(inOutName.c_str())
                                   ? fragDataLocations.GetIndex(inOutName)
                                   : -1;
                    }
                    if (index < m) {
                        uint32_t error = 0;
                        if (prop == GL_NAME_LENGTH)
                            return fragDataLocations.GetNameLength(index, &error);
                        return prop == GL_TYPE
                                   ? static_cast<int32_t>(fragDataLocations.GetType(index))
                                   : fragDataLocations.GetArraySize(index);
                    }
                    if (index < m + builtins) {
                        const OutputNameRecord& b = set->fragmentBuiltinOutputs.records[index - m];
                        if (prop == GL_NAME_LENGTH) return static_cast<int32_t>(b.name.size()) + 1;
                        return prop == GL_TYPE ? static_cast<int32_t>(b.type) : b.arraySize;
                    }
                    return prop == GL_ARRAY_SIZE ? 0 : -1;
                }
                if (prop == GL_LOCATION_INDEX) return -1;
                return VaryingProperty(VaryingsOf(*this, stage, isOutput), inOut, index, prop);
            }
            case kBV: {
                if (IsReferencedBy(prop)) return (member->stageMask >> ReferencedStage(prop)) & 1u;
                switch (prop) {
                    case GL_NAME_LENGTH:
                        return static_cast<int32_t>(member->name.size()) + 1;
                    case GL_TYPE:
                        return member->glType;
                    case GL_ARRAY_SIZE:
                        return member->elementCount;
                    case GL_OFFSET:
                        return member->offset;
                    case GL_BLOCK_INDEX:
                        return memberBlock;
                    case GL_ARRAY_STRIDE:
                        return member->arrayStride;
                    case GL_MATRIX_STRIDE:
                        return GetBufferVariableMatrixStride(bufferBlockTable, index);
                    case GL_IS_ROW_MAJOR:
                        return member->rowMajor;
                    case GL_TOP_LEVEL_ARRAY_SIZE:
                        return member->topLevelElementCount;
                    default:
                        return member->topLevelStride;
                }
            }
            case kSB: {
                const BufferVariableTable& block = bufferBlockTable.blocks[index];
                if (IsReferencedBy(prop)) {
                    const std::vector<int32_t>& list =
                        bufferBlockTable.stageBlocks[ReferencedStage(prop)];
                    return std::find(list.begin(), list.end(), static_cast<int32_t>(index)) !=
                                   list.end()
                               ? 1
                               : 0;
                }
                switch (prop) {
                    case GL_NAME_LENGTH:
                        return static_cast<int32_t>(block.name.size()) + 1;
                    case GL_BUFFER_BINDING:
                        return block.binding < 8 ? block.binding : 0;
                    case GL_BUFFER_DATA_SIZE:
                        return block.dataSize;
                    default:
                        return static_cast<int32_t>(block.members.size());
                }
            }
            case kSR:
                return static_cast<int32_t>(area.functions[index]->name.size()) + 1;
            case kSU: {
                const SubroutineUniformEntry& slot = *area.uniforms[index];
                switch (prop) {
                    case GL_NUM_COMPATIBLE_SUBROUTINES:
                        return slot.type != nullptr
                                   ? static_cast<int32_t>(slot.type->functions.size())
                                   : 0;
                    case GL_NAME_LENGTH:
                        return static_cast<int32_t>(slot.name.size()) + (slot.isArray ? 4 : 1);
                    case GL_ARRAY_SIZE:
                        return slot.elementCount;
                    default:
                        return GetSubroutineUniformLocation(uniforms, subroutineStage,
                                                            slot.name.c_str());
                }
            }
            case kTF: {
                const VaryingListEntry& entry = programXfb->entries[index];
                const bool separator = entry.kind < kXfbVarying;
                if (prop == GL_NAME_LENGTH) {
                    return static_cast<int32_t>(programXfb->names[index].size()) + 1;
                }
                if (separator) return prop == GL_TYPE ? 0 : static_cast<int32_t>(entry.kind);
                const uint32_t n = entry.nameIndex;
                const VaryingEntry* matched =
                    n < kXfbRecordCount ? programXfb->records[n] : nullptr;
                if (matched == nullptr) return -1;  // not linked since the varyings were given
                if (prop == GL_TYPE) return GlTypeOf(matched->descriptor);
                if (programXfb->elementIndex[n] >= 0) return 1;
                const int32_t a = matched->descriptor.elementCount;
                return matched->descriptor.componentType == kTypeDouble ? (a - 1) / 2 + 1 : a;
            }
            default:
                return -1;
        }
    };

    int32_t count = 0;
    for (int32_t k = 0; k < propCount; ++k) {
        if (params != nullptr && count >= bufSize) break;
        const char* row = PropertyRow(props[k]);
        const char verdict = row != nullptr ? row[column] : 'E';
        if (verdict == 'O') return GL_INVALID_OPERATION;
        if (verdict == 'E') return GL_INVALID_ENUM;
        if (params == nullptr) continue;
        if (props[k] == GL_ACTIVE_VARIABLES || props[k] == GL_COMPATIBLE_SUBROUTINES) {
            for (int32_t v : run(props[k])) {
                if (count >= bufSize) break;
                params[count++] = v;
            }
            continue;
        }
        params[count++] = value(props[k]);
    }
    if (length != nullptr) *length = count;
    return 0;
}
