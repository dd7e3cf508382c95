#include "sim/glsl/glsl_link.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <memory>
#include <new>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "compiler/backend/shader_container.h"
#include "sim/il/il_listing.h"

namespace {

constexpr GLenum kShaderTypes[] = {GL_VERTEX_SHADER,          GL_TESS_CONTROL_SHADER,
                                   GL_TESS_EVALUATION_SHADER, GL_GEOMETRY_SHADER,
                                   GL_FRAGMENT_SHADER,        GL_COMPUTE_SHADER};
constexpr const char* kStageNames[] = {
    "vertex", "tessellation control", "tessellation evaluation", "geometry", "fragment", "compute"};

// Objects made outside any namespace are freed by their creator.
struct ObjectDelete {
    void operator()(ShaderProgramObject* object) const {
        if (object == nullptr) return;
        ShaderProgramObject::DetachAll(object, nullptr);
        delete object;
    }
};

// The stage's IL container, or null.
const ShaderContainer* StageContainer(const ShaderSetObject* set) {
    if (set == nullptr || set->instances.empty() || set->instances.front()->kernel == nullptr)
        return nullptr;
    return set->instances.front()->kernel->container;
}

std::string StageListing(const ShaderContainer* container) {
    if (container == nullptr) return "";
    sim_il::DecodedProgram program = sim_il::DecodeContainer(*container);
    return program.error.empty() ? sim_il::FormatListing(program.instructions)
                                 : program.error + "\n";
}

}  // namespace

bool VertexAndFragmentOnly(const std::vector<GlslLinkShader>& shaders) {
    uint32_t mask = 0;
    for (const GlslLinkShader& s : shaders)
        if (s.stage >= 0 && s.stage < 32) mask |= 1u << s.stage;
    return mask == 0x11;
}

GlslLinkOutput LinkShaders(GlslSession* session, const std::vector<GlslLinkShader>& shaders,
                           bool listIl, const GlslStageVisit& visit) {
    GlslLinkOutput out;
    const CompileContext compile{&session->host, session->compiler, nullptr};
    // The shaders outlive the program that holds references on them.
    std::vector<std::unique_ptr<ShaderObject, ObjectDelete>> objects;
    std::unique_ptr<ProgramObject, ObjectDelete> program(new (std::nothrow)
                                                             ProgramObject(1, nullptr));
    if (program == nullptr) return out;
    for (size_t i = 0; i < shaders.size(); ++i) {
        const GlslLinkShader& s = shaders[i];
        objects.emplace_back(new (std::nothrow) ShaderObject(static_cast<uint32_t>(i + 2), nullptr,
                                                             kShaderTypes[s.stage]));
        ShaderObject* shader = objects.back().get();
        if (shader == nullptr) return out;
        const char* text = s.source.c_str();
        const GLint length = static_cast<GLint>(s.source.size());
        shader->SetSource(1, &text, &length);
        shader->Compile(compile);
        out.shaderLogs.push_back(shader->infoLog.text);
        program->Attach(shader);
    }
    // The command line's context: the standard built-in maps, its own
    // built-in state uniforms and packer.
    UniformManager contextUniforms;
    VaryingPacker packer;
    const StageCompileTables tables{&BuiltinVariableMaps::Shared(), &contextUniforms, &packer};
    program->Link(nullptr, compile, tables);
    out.linked = program->linkStatus != 0;
    out.programLog = program->infoLog.text;
    out.verboseLog = program->verboseLog.text;
    if ((listIl || visit) && out.linked) {
        for (int s = 0; s < kProgramStageCount; ++s) {
            if (program->stageSets[s] == nullptr) continue;
            const ShaderContainer* container = StageContainer(program->stageSets[s]);
            if (listIl) {
                out.listing += std::string("; ") + kStageNames[s] + " shader\n";
                out.listing += StageListing(container);
            }
            if (visit && container != nullptr) visit(s, *container, &out.listing);
        }
    }
    return out;
}
