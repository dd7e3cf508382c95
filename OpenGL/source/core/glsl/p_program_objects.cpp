#include "OpenGL/source/core/glsl/p_program_objects.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "OpenGL/source/core/glsl/program/program_binary.h"
#include "gl/core/gl_error.h"
#include "gl/core/program_namespace.h"
#include "gl/draw/transform_feedback_varyings.h"

namespace {

void AppendProgramEntry(ShaderProgramObject* object, const char* category, int32_t line,
                        const char* message) {
    InfoLog::AppendEntry(&object->infoLog, category, kProgramObjectsSource, line, message);
}

}  // namespace

int32_t StageOfShaderType(GLenum shaderType) {
    switch (shaderType) {
        case GL_VERTEX_SHADER:
            return 0;
        case GL_TESS_CONTROL_SHADER:
            return 1;
        case GL_TESS_EVALUATION_SHADER:
            return 2;
        case GL_GEOMETRY_SHADER:
            return 3;
        case GL_COMPUTE_SHADER:
            return 5;
        default:
            return 4;
    }
}

ProgramObject::ProgramObject(uint32_t name, ObjectKindDescriptor* descriptor)
    : ShaderProgramObject(kProgramObjectType, name, descriptor) {
    CreateUniformManager();
}

ProgramObject::~ProgramObject() {
    pipelines.clear();
    ReleaseStageSets(nullptr);
    delete uniformManager;
}

void ProgramObject::CreateUniformManager() {
    auto* manager = new (std::nothrow) UniformManager();
    if (manager == nullptr) {
        // The previous manager stays, so that no use meets a null one.
        linkStatus = 0;
        InfoLog::AppendEntry(&verboseLog, "PO Create", kProgramObjectsSource, 0,
                             "Failed to create uniform manager.");
        AppendProgramEntry(this, "PO Create", 0, "Out of resource error.");
        return;
    }
    delete uniformManager;
    uniformManager = manager;
    allowedDrawModes = 0x7fff;
    std::fill(std::begin(fragmentBuiltinFacts), std::end(fragmentBuiltinFacts), 0);
    std::fill(std::begin(samplerRowFlagsA), std::end(samplerRowFlagsA), 0);
    std::fill(std::begin(samplerRowFlagsB), std::end(samplerRowFlagsB), 0);
    samplerRowCount = 0;
    std::fill(std::begin(samplerRows), std::end(samplerRows), SamplerRow{});
}

void ProgramObject::ResetLinkedState(GLContext* context) {
    Revalidate(context);
    ReleaseStageSets(context);
    bufferBlockTable.Clear();
    // The new transform-feedback part is made before the old one goes, so
    // that the program never holds none after a failed allocation.
    if (ProgramXfb* xfb = CreateProgramXfb(this)) {
        DestroyProgramXfb(programXfb);
        programXfb = xfb;
    } else {
        linkStatus = 0;
        InfoLog::AppendEntry(&verboseLog, "PO Create", kProgramObjectsSource, 0,
                             "Failed to create  programXfb.");
        AppendProgramEntry(this, "PO Create", 0, "Out of resource error.");
    }
    CreateUniformManager();
    blockBindingsPrepared = 0;
    // New sampler units: the next draw checks them again.
    uniformsChanged = 1;
}

void ProgramObject::AppendShaderInfoLog(GLContext* context, uint32_t shaderName) {
    ShaderProgramObject* object = ProgramNamespace::Lookup(context, shaderName);
    if (object == nullptr || object->type != kShaderObjectType) return;
    try {
        InfoLog::AppendEntry(&infoLog, "Shader compiler", kProgramObjectsSource, 0,
                             object->infoLog.text);
    } catch (const std::bad_alloc&) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
    }
}

BufferBlockTable* ProgramObject::GetStageBufferBlockTable(uint32_t programType) const {
    static constexpr int32_t kStageOfProgramType[] = {0, 3, 4, 1, 2, 5};
    if (programType > 5) return nullptr;
    const ShaderSetObject* set = stageSets[kStageOfProgramType[programType]];
    return set != nullptr ? set->bufferBlockTable : nullptr;
}

void ProgramObject::ReleaseStageSets(GLContext* context) {
    for (ShaderSetObject*& set : stageSets) {
        ShaderSetObject::Release(set, context);
        set = nullptr;
    }
}

uint32_t AllowedDrawModesOfGeometryInput(int32_t inputType) {
    switch (inputType) {
        case GL_POINTS:
            return 0x4001;
        case GL_LINES:
            return 0x400e;
        case GL_TRIANGLES:
            return 0x4070;
        case GL_LINES_ADJACENCY:
            return 0x4c00;
        case GL_TRIANGLES_ADJACENCY:
            return 0x7000;
        default:
            return 0x7fff;
    }
}

uint32_t ProgramObject::GetAllowedDrawModes() const {
    return stageSets[3] != nullptr ? AllowedDrawModesOfGeometryInput(geometryInputType) : 0x7fff;
}

int32_t ProgramObject::HasAttachedShaderOfType(GLenum shaderType) const {
    for (const ShaderProgramObject* object : attached) {
        if (object->type == kShaderObjectType &&
            static_cast<const ShaderObject*>(object)->shaderType == shaderType) {
            return 1;
        }
    }
    return 0;
}

bool ProgramObject::CheckProgramPart() const {
    const int32_t tessEval[4] = {tessEvalPrimitiveMode, tessEvalSpacing, tessEvalVertexOrder,
                                 tessEvalPointMode};
    const int32_t geometry[3] = {geometryInputType, geometryOutputType, geometryVerticesOut};
    return ProgramLayoutAgrees(pipelineConfiguration, tessControlLayout, tessEval, geometry);
}

bool ProgramObject::Attach(ShaderProgramObject* shader) {
    if (shader == nullptr || shader->type != kShaderObjectType) return false;
    if (std::find(attached.begin(), attached.end(), shader) != attached.end()) return false;
    try {
        attached.push_back(shader);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++shader->references;
    return true;
}

bool ProgramObject::Detach(GLContext* context, uint32_t shaderName) {
    return DetachByName(this, context, shaderName);
}

bool ProgramObject::IsProgram() const {
    return true;
}

bool CheckAttachments(ShaderProgramObject* object, bool separable, uint32_t mask,
                      const ContextApiInfo& api) {
    auto fail = [&](const char* message) {
        AppendProgramEntry(object, "PO Link", 0, message);
        return false;
    };
    constexpr uint32_t kVertex = 1, kTess = 2 | 4, kGeometry = 8, kFragment = 16, kCompute = 32;
    if (mask == 0) return fail("Link called without any attached shader objects.");
    if (separable) return true;
    if (api.es) {
        if (mask & kCompute) {
            if (!api.es31)
                return fail("Compute shader not allowed in current version of ES context.");
        } else {
            if (!(mask & kVertex)) return fail("Vertex shader object not attached.");
            if (!(mask & kFragment)) return fail("Fragment shader object not attached.");
        }
    }
    if ((mask & kGeometry) && !(mask & kVertex)) {
        return fail("Geometry shader object: no attached vertex shader object.");
    }
    if ((mask & kTess) && !(mask & kVertex)) {
        return fail("Tessellation shader object: no attached vertex shader object.");
    }
    if ((mask & kCompute) && (mask & ~kCompute) != 0) {
        return fail("Program contains combination of compute and non-compute shaders.");
    }
    return true;
}

void* CreateShaderObject(ObjectKindDescriptor* descriptor, GLContext*, uint32_t name,
                         GLenum shaderType) {
    return new (std::nothrow) ShaderObject(name, descriptor, shaderType);
}

void* CreateProgramObject(ObjectKindDescriptor* descriptor, GLContext*, uint32_t name) {
    auto* program = new (std::nothrow) ProgramObject(name, descriptor);
    if (program == nullptr) return nullptr;
    if (program->uniformManager == nullptr) {
        delete program;
        return nullptr;
    }
    program->programXfb = CreateProgramXfb(program);
    if (program->programXfb == nullptr) {
        delete program;
        return nullptr;
    }
    return program;
}

void DestroyShaderProgramObject(GLContext* context, void* object) {
    auto* record = static_cast<ShaderProgramObject*>(object);
    if (record == nullptr) return;
    ShaderProgramObject::DetachAll(record, context);
    if (record->IsProgram()) {
        auto* program = static_cast<ProgramObject*>(record);
        program->ReleaseStageSets(context);
        DestroyProgramXfb(program->programXfb);
        program->programXfb = nullptr;
    }
    delete record;
}
