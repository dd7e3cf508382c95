// glLinkProgram end to end into the stages' shader containers: each linked
// stage's declarations against a golden log, with the varyings packed two
// to a register and the hidden per-unit uniforms the fragment samplers need.
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "tests/glsl/declaration_log.h"
#include "tests/glsl/program/program_objects_fixture.h"

namespace program_test {
namespace {

struct StageSource {
    GLenum type;
    const char* source;
    int stage;  // the stage slot whose container is logged
    const char* golden;
};

const StageSource kGraphics[] = {
    {GL_VERTEX_SHADER,
     "#version 400\nin vec4 p;\nout vec2 a;\nout vec2 b;\nout float f;\n"
     "void main() { a = p.xy; b = p.zw; f = p.x; gl_Position = p; }\n",
     0, "linked_vertex.decl"},
    {GL_TESS_CONTROL_SHADER,
     "#version 400\nlayout(vertices = 3) out;\nin vec2 a[];\nin vec2 b[];\nin float f[];\n"
     "out vec2 ta[];\nout vec2 tb[];\npatch out float pf;\n"
     "void main() {\n"
     "  ta[gl_InvocationID] = a[gl_InvocationID];\n"
     "  tb[gl_InvocationID] = b[gl_InvocationID] + vec2(f[gl_InvocationID]);\n"
     "  pf = f[0];\n"
     "  gl_TessLevelOuter[0] = 2.0;\n  gl_TessLevelOuter[1] = 2.0;\n"
     "  gl_TessLevelOuter[2] = 2.0;\n  gl_TessLevelInner[0] = 2.0;\n"
     "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n}\n",
     1, "linked_tess_control.decl"},
    {GL_TESS_EVALUATION_SHADER,
     "#version 400\nlayout(triangles) in;\nin vec2 ta[];\nin vec2 tb[];\npatch in float pf;\n"
     "out vec2 ea;\nout vec2 eb;\n"
     "void main() {\n"
     "  ea = ta[0] * gl_TessCoord.x + ta[1] * gl_TessCoord.y + ta[2] * gl_TessCoord.z;\n"
     "  eb = tb[0] * pf;\n  gl_Position = gl_in[0].gl_Position * gl_TessCoord.x;\n}\n",
     2, "linked_tess_evaluation.decl"},
    {GL_GEOMETRY_SHADER,
     "#version 400\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
     "in vec2 ea[];\nin vec2 eb[];\nout vec2 ga;\nflat out vec2 gb;\n"
     "void main() {\n  for (int i = 0; i < 3; ++i) {\n"
     "    ga = ea[i];\n    gb = eb[i];\n    gl_Position = gl_in[i].gl_Position;\n"
     "    EmitVertex();\n  }\n  EndPrimitive();\n}\n",
     3, "linked_geometry.decl"},
    {GL_FRAGMENT_SHADER,
     "#version 400\nin vec2 ga;\nflat in vec2 gb;\nuniform sampler2DRect r;\n"
     "uniform samplerBuffer sb;\nuniform usampler2D u;\nuniform vec4 k;\nout vec4 c;\n"
     "void main() { c = texture(r, ga) + texelFetch(sb, 0) + vec4(texture(u, gb)) + k; }\n",
     4, "linked_fragment.decl"},
};

const StageSource kCompute[] = {
    {GL_COMPUTE_SHADER,
     "#version 430\nlayout(local_size_x = 8) in;\nshared vec4 s[8];\nshared float t;\n"
     "layout(std430, binding = 0) buffer B { uint v[]; };\n"
     "layout(binding = 0, offset = 0) uniform atomic_uint n;\n"
     "layout(r32ui, binding = 0) uniform readonly uimage2D img;\n"
     "void main() {\n  s[gl_LocalInvocationID.x] = vec4(1.0);\n  t = 2.0;\n  barrier();\n"
     "  v[gl_LocalInvocationID.x] =\n"
     "      atomicCounterIncrement(n) + imageLoad(img, ivec2(0)).x + uint(s[0].x + t);\n}\n",
     5, "linked_compute.decl"},
};

// The hidden uniforms the context holds, one line each.
std::string HiddenUniforms(const UniformManager* m) {
    std::string out;
    for (const UniformRecord& r : m->uniforms)
        if (!r.key.empty() && r.key[0] == ':') out += "hidden " + r.key + '\n';
    return out;
}

class LinkedDeclarationsTest : public ProgramObjectsTest {
  protected:
    void LinkAndCompare(const std::vector<StageSource>& stages) {
        std::vector<uint32_t> shaders;
        for (const StageSource& s : stages) {
            shaders.push_back(CompiledShader(s.type, s.source));
            ASSERT_EQ(Param(shaders.back(), GL_COMPILE_STATUS), GL_TRUE)
                << s.source << Shader(shaders.back())->infoLog.text;
        }
        const uint32_t program = ProgramNamespace::CreateProgram(C(), GL_PROGRAM_OBJECT_ARB);
        for (uint32_t s : shaders) ProgramNamespace::AttachShader(C(), program, s);
        Link(program);
        ProgramObject* p = Program(program);
        ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text << p->verboseLog.text;
        for (const StageSource& s : stages) {
            SCOPED_TRACE(s.golden);
            ShaderSetObject* set = p->stageSets[s.stage];
            ASSERT_NE(set, nullptr);
            ASSERT_FALSE(set->instances.empty());
            ASSERT_NE(set->instances[0]->kernel, nullptr);
            const ShaderContainer* c = set->instances[0]->kernel->container;
            ASSERT_NE(c, nullptr);
            std::string log = DeclarationLog(*c, false);
            if (s.stage == 4) log = HiddenUniforms(tables_.contextUniforms) + log;
            ExpectGolden(s.golden, log);
        }
    }
};

TEST_F(LinkedDeclarationsTest, EveryGraphicsStage) {
    LinkAndCompare({std::begin(kGraphics), std::end(kGraphics)});
}

TEST_F(LinkedDeclarationsTest, ComputeStage) {
    LinkAndCompare({std::begin(kCompute), std::end(kCompute)});
}

}  // namespace
}  // namespace program_test
