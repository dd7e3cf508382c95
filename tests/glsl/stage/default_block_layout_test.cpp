// A fragment stage compiled on its own and the stage instance made from
// it: the instance holds each vec4 of each default-block uniform (program,
// built-in and hidden ones) at the register of the default block's buffer
// that the stage's IL reads it from, so values stored where the instance's
// constant slots are come back out of the IL in the right places.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/compiler_lock.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "compiler/backend/shader_container.h"
#include "sim/il/il_interpreter.h"
#include "sim/il/il_listing.h"
#include "tests/glsl/stage/glsl_stage_compile.h"

namespace {

using sim_il::Vec4;

Vec4 F(float x, float y, float z, float w) {
    return {sim_il::AsWord(x), sim_il::AsWord(y), sim_il::AsWord(z), sim_il::AsWord(w)};
}

bool IsSampler(int32_t type) {
    return type >= 5135 && type <= 5181;
}

// Vec4 k of the uniform named names[i] holds 100 (i + 1) + 10 k + c in
// component c; a double uniform's vec4 k holds two doubles of that value,
// c = 0 and 1.
struct Case {
    const char* what;
    const char* source;
    std::vector<std::string> names;
    uint32_t registers;  // of the default block's buffer
    Vec4 expected;       // the colour output
};

const Case kCases[] = {
    {"scalar, array, matrix",
     "#version 130\nuniform float a;\nuniform vec4 b[3];\nuniform mat4 m;\nout vec4 o;\n"
     "void main() { o = vec4(a, b[2].y, m[3].z, m[1].w); }\n",
     {"a", "b", "m"},
     8,
     F(100, 221, 332, 313)},
    {"matrix array and a vector after it",
     "#version 130\nuniform mat2 n[2];\nuniform vec3 c;\nout vec4 o;\n"
     "void main() { o = vec4(n[1][1].x, n[0][1].y, c.z, n[1][0].y); }\n",
     {"n", "c"},
     5,
     F(130, 111, 202, 121)},
    {"members of a structure array",
     "#version 130\nstruct S { vec4 p; float q; };\nuniform S s[2];\nuniform vec2 t;\n"
     "out vec4 o;\nvoid main() { o = vec4(s[1].p.x, s[0].q, s[1].q, t.y); }\n",
     {"s[0].p", "s[1].p", "s[0].q", "s[1].q", "t"},
     5,
     F(200, 300, 400, 501)},
    {"a built-in uniform among the program's",
     "#version 130\nuniform vec4 before;\nout vec4 o;\nuniform vec4 after;\n"
     "void main() { o = vec4(before.y, (gl_ModelViewMatrix * after).x,\n"
     "  gl_ModelViewMatrix[3].w, after.z); }\n",
     {"before", "gl_ModelViewMatrix", "after"},
     6,
     // The matrix's first row (200 + 10 k) times after.
     F(101, 200 * 300 + 210 * 301 + 220 * 302 + 230 * 303, 233, 302)},
    {"a rectangle sampler and its hidden scale",
     // The coordinate scaled by the hidden (200, 201, ...) lands in texel
     // 1 of the 4 x 1 texture (texel i holds 1000 (i + 1)).
     "#version 140\nuniform sampler2DRect r;\nuniform vec4 k;\nout vec4 o;\n"
     "void main() { o = k + texture(r, vec2(0.001875, 0.0)); }\n",
     {"k", ":TI_RSF0"},
     2,
     F(2100, 2101, 2102, 2103)},
    // Every column of a double uniform takes two registers, the second
    // holding doubles 2 and 3: a dvec2 leaves it unused. An index chosen
    // at run time steps by the same registers.
    {"double vector arrays, one indexed at run time",
     "#version 400\nuniform dvec2 d[2];\nuniform vec4 f;\nuniform dvec2 e[3];\nout vec4 o;\n"
     "void main() { int i = int(f.y) - 200;\n"
     "  o = vec4(float(d[i].y), float(d[0].x), float(e[2].y), float(d[1].x)); }\n",
     {"d", "f", "e"},
     11,
     F(121, 100, 341, 120)},
    {"a double vector array copied into a local array",
     "#version 400\nuniform dvec2 d[3];\nout vec4 o;\n"
     "void main() { dvec2 x[3] = d;\n"
     "  o = vec4(float(x[1].y), float(x[2].x), float(x[0].y), float(d[2].y)); }\n",
     {"d"},
     6,
     F(121, 140, 101, 141)},
    // Arrays of arrays, at the top and as members of a structure array:
    // each element of the outer levels is a uniform of its own, holding
    // the innermost array.
    {"arrays of arrays, alone and in a structure array",
     "#version 430\nstruct S { float h[2][3]; };\nuniform S s[2];\nuniform float u[2][3];\n"
     "uniform vec4 f;\nout vec4 o;\n"
     "void main() { int i = int(f.y) - 700; int j = int(f.x) - 700; int k = int(f.z) - 700;\n"
     "  o = vec4(s[1].h[1][2], s[i].h[j][k], s[j].h[i][k - 1] + u[0][k], u[i][j]); }\n",
     {"s[0].h[0]", "s[0].h[1]", "s[1].h[0]", "s[1].h[1]", "u[0]", "u[1]", "f"},
     19,
     F(420, 320, 730, 600)},
    {"matrix arrays of arrays in a structure array",
     "#version 430\nstruct S { vec2 a; mat2 n[2][2]; };\nuniform S t[2];\nuniform vec4 f;\n"
     "out vec4 o;\n"
     "void main() { int i = int(f.y) - 700; int j = int(f.x) - 700; int k = int(f.z) - 700;\n"
     "  o = vec4(t[i].n[j][k - 1][1].y, t[1].n[1][0][0].x, t[j].n[i][j][i].x + t[i].a.y,\n"
     "           t[0].n[i][1][1].y); }\n",
     {"t[0].a", "t[1].a", "t[0].n[0]", "t[0].n[1]", "t[1].n[0]", "t[1].n[1]", "f"},
     19,
     F(531, 600, 611, 431)},
    {"wide double vectors",
     "#version 400\nuniform dvec3 a;\nuniform dvec4 b;\nout vec4 o;\n"
     "void main() { o = vec4(float(a.z), float(b.x), float(b.w), float(a.y)); }\n",
     {"a", "b"},
     4,
     F(110, 200, 211, 101)},
};

bool IsDouble(const UniformRecord& head) {
    return head.componentType == 5130;
}

// The compiles run under the process's compiler lock; when no driver made
// it, the test makes it and releases it again, so that a driver started
// later in the process makes its own.
class DefaultBlockLayout : public testing::Test {
  protected:
    void SetUp() override { ownLock_ = GetCompilerLock() == nullptr && CreateCompilerLock(); }
    void TearDown() override {
        if (ownLock_) DestroyCompilerLock();
    }

  private:
    bool ownLock_ = false;
};

}  // namespace

TEST_F(DefaultBlockLayout, UniformsSitWhereTheStageInstanceHoldsThem) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GlslStageCompile glsl;
        glsl.stateUniforms = {{"gl_ModelViewMatrix", 0}};
        std::unique_ptr<KernelRecord> record(glsl.Compile(c.source, 4, 0x11, 0));
        ASSERT_NE(record, nullptr) << glsl.log;
        const RegisterManager& registers = *record->registerManager;
        StageProgramResources* resources = record->stageResources;
        ASSERT_NE(resources, nullptr);
        sim_il::DecodedProgram il = sim_il::DecodeContainer(*record->containerHandle->container);
        ASSERT_EQ(il.error, "");
        UniformManager& program = *registers.setup.uniformStorage;
        UniformManager& context = *registers.setup.contextUniforms;

        const int tag = 0;
        StageInstance* instance = nullptr;
        ASSERT_EQ(glsl.set->CreateStageInstance(&tag, record.get(), &instance, nullptr), 0);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(resources->BufferRegisterCount(0), c.registers);
        EXPECT_EQ(instance->constantStorageSize, 16 * c.registers);

        sim_il::Interpreter interpreter;
        sim_il::Texture& texture = interpreter.textures[0];
        texture.width = 4;
        texture.height = 1;
        texture.Resize();
        for (uint32_t x = 0; x < 4; ++x)
            texture.At(x, 0, 0).fill(sim_il::AsWord(1000.0f * static_cast<float>(x + 1)));
        std::vector<Vec4>& buffer = interpreter.constantBuffers[0];
        buffer.assign(c.registers, Vec4{});
        std::set<uint32_t> held;
        for (size_t i = 0; i < registers.uniforms.size(); ++i) {
            const RegisterRecord& r = registers.uniforms[i];
            if (IsSampler(r.descriptor.componentType)) continue;
            ILOperandDesc d;
            ASSERT_EQ(resources->TranslateRegister(kFirstUniform + static_cast<uint32_t>(i), &d),
                      0);
            EXPECT_EQ(d.ilRegisterType, kILRegConstantBuffer) << r.name;
            EXPECT_EQ(d.registerIndexWord, 0u) << r.name;
            // Each flattened column follows the one before.
            uint32_t reg = d.registerNumber;
            for (const uint32_t u : r.uniformIndices) {
                UniformManager& owner = u <= kLastBuiltinUniformIndex ? context : program;
                const UniformRecord* head = owner.RecordByNumber(static_cast<int32_t>(u));
                ASSERT_NE(head, nullptr) << r.name;
                const auto named = std::find(c.names.begin(), c.names.end(), head->key);
                ASSERT_NE(named, c.names.end()) << head->key;
                const auto id = static_cast<uint32_t>(named - c.names.begin()) + 1;
                for (uint32_t k = 0; k < head->valueSlots; ++k, ++reg) {
                    SCOPED_TRACE(testing::Message() << head->key << " vec4 " << k);
                    const ConstantSlot* slot = instance->FindConstantSlot(u, k);
                    ASSERT_NE(slot, nullptr);
                    EXPECT_EQ(slot->state, ConstantSlot::kStorage);
                    EXPECT_EQ(slot->slot, 4 * reg);
                    ASSERT_LT(slot->slot / 4, c.registers);
                    EXPECT_TRUE(held.insert(slot->slot / 4).second);
                    Vec4& vec4 = buffer[slot->slot / 4];
                    for (uint32_t comp = 0; comp < 4; ++comp) {
                        if (!IsDouble(*head)) {
                            vec4[comp] =
                                sim_il::AsWord(static_cast<float>(100 * id + 10 * k + comp));
                            continue;
                        }
                        const double v = 100.0 * id + 10.0 * k + comp / 2;
                        uint64_t bits;
                        __builtin_memcpy(&bits, &v, 8);
                        vec4[comp] = static_cast<uint32_t>(comp % 2 == 0 ? bits : bits >> 32);
                    }
                }
            }
        }
        EXPECT_EQ(held.size(), c.registers);
        ASSERT_TRUE(interpreter.Run(il.instructions)) << interpreter.Error();
        EXPECT_EQ(interpreter.outputs[0], c.expected) << sim_il::FormatListing(il.instructions);
    }
}

// A constant buffer holds 4096 registers: one more fails the stage with
// status 6, also when two uniforms together pass the limit.
TEST_F(DefaultBlockLayout, AConstantBufferHoldsAtMost4096Registers) {
    const struct {
        const char* declarations;
        const char* read;
        bool compiles;
    } kLimits[] = {
        {"uniform vec4 a[4096];\n", "a[4095]", true},
        {"uniform vec4 a[4097];\n", "a[4096]", false},
        {"uniform vec4 a[4095];\nuniform vec4 b;\n", "a[4094] + b", true},
        {"uniform vec4 a[4095];\nuniform mat2 b;\n", "a[4094] + b[1].xyxy", false},
    };
    for (const auto& c : kLimits) {
        SCOPED_TRACE(c.declarations);
        const std::string source = std::string("#version 130\n") + c.declarations +
                                   "out vec4 o;\nvoid main() { o = " + c.read + "; }\n";
        GlslStageCompile glsl;
        std::unique_ptr<KernelRecord> record(glsl.Compile(source.c_str(), 4, 0x11, 0));
        EXPECT_EQ(record != nullptr, c.compiles) << glsl.log;
        if (!c.compiles) {
            EXPECT_NE(glsl.log.find("status 6"), std::string::npos) << glsl.log;
        }
    }
}
