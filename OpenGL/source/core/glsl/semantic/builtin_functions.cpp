// Built-in function overloads: one prototype text per overload, with the
// operator code its function symbol receives.
#include <cstring>
#include <string>

#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/semantic/builtin_registry.h"

namespace {

constexpr int32_t kAllStages = 63;
constexpr int32_t kVertexFragment = 1 | 16;
constexpr int32_t kFragment = 16;

const char* const kGenType[4] = {"float", "vec2", "vec3", "vec4"};
const char* const kVec[3] = {"vec2", "vec3", "vec4"};
const char* const kIVec[3] = {"ivec2", "ivec3", "ivec4"};
const char* const kBVec[3] = {"bvec2", "bvec3", "bvec4"};

// Collects the overloads of one group and registers them in order.
class OverloadList {
  public:
    OverloadList(BuiltinRegistry* registry, int32_t stages, VersionCondition desktop,
                 VersionCondition es)
        : registry_(registry), stages_(stages), desktop_(desktop), es_(es) {}

    // "result name(parameters);"
    void Add(const char* name, int32_t op, const std::string& result,
             const std::string& parameters) {
        const std::string text = result + " " + name + "(" + parameters + ");";
        auto* copy = static_cast<char*>(PoolAllocateOrThrow(text.size() + 1));
        std::memcpy(copy, text.c_str(), text.size() + 1);
        BuiltinRegistry::Add(registry_, PoolNew<BuiltinFunctionDecl>(name, copy, op), stages_,
                             desktop_, es_);
    }
    // genType f(genType, ...) with `arity` parameters, for the four genTypes.
    void GenType(const char* name, int32_t op, int arity) {
        for (const char* t : kGenType) Add(name, op, t, Repeat(t, arity));
    }
    // The genType overloads, then those whose trailing `scalars` parameters
    // are float, for vec2 to vec4.
    void GenTypeWithScalars(const char* name, int32_t op, int arity, int scalars) {
        GenType(name, op, arity);
        for (const char* t : kVec) {
            std::string p = Repeat(t, arity - scalars);
            for (int i = 0; i < scalars; ++i) p += ",float";
            Add(name, op, t, p);
        }
    }

    static std::string Repeat(const char* type, int n) {
        std::string p;
        for (int i = 0; i < n; ++i) p += (i == 0 ? "" : ",") + std::string(type);
        return p;
    }

  private:
    BuiltinRegistry* registry_;
    int32_t stages_;
    VersionCondition desktop_;
    VersionCondition es_;
};

VersionCondition Since(int32_t introduced, int32_t deprecated = 13) {
    return VersionCondition{introduced, deprecated, 13, 0};
}

// Angle, trigonometry, exponential, common, geometric, matrix and vector
// relational functions of every version.
void AddCommonFunctions(BuiltinRegistry* registry) {
    OverloadList g(registry, kAllStages, Since(0), Since(10));
    const struct {
        const char* name;
        int32_t op;
    } unary[] = {{"radians", 71}, {"degrees", 72}, {"sin", 73}, {"cos", 74},
                 {"tan", 75},     {"asin", 76},    {"acos", 77}};
    for (const auto& f : unary) g.GenType(f.name, f.op, 1);
    g.GenType("atan", 78, 2);
    g.GenType("atan", 78, 1);
    g.GenType("pow", 85, 2);
    const struct {
        const char* name;
        int32_t op;
    } more[] = {{"exp", 86},   {"log", 87},         {"exp2", 88}, {"log2", 89},
                {"sqrt", 90},  {"inversesqrt", 91}, {"abs", 92},  {"sign", 93},
                {"floor", 94}, {"ceil", 95},        {"fract", 96}};
    for (const auto& f : more) g.GenType(f.name, f.op, 1);
    for (const char* t : kGenType) g.Add("mod", 43, t, std::string(t) + ",float");
    for (const char* t : kVec) g.Add("mod", 43, t, OverloadList::Repeat(t, 2));
    g.GenTypeWithScalars("min", 97, 2, 1);
    g.GenTypeWithScalars("max", 98, 2, 1);
    g.GenTypeWithScalars("clamp", 99, 3, 2);
    g.GenTypeWithScalars("mix", 100, 3, 1);
    g.GenType("step", 101, 2);
    for (const char* t : kVec) g.Add("step", 101, t, std::string("float,") + t);
    g.GenType("smoothstep", 102, 3);
    for (const char* t : kVec) g.Add("smoothstep", 102, t, std::string("float,float,") + t);
    for (const char* t : kGenType) g.Add("length", 109, "float", t);
    for (const char* t : kGenType) g.Add("distance", 110, "float", OverloadList::Repeat(t, 2));
    for (const char* t : kGenType) g.Add("dot", 111, "float", OverloadList::Repeat(t, 2));
    g.Add("cross", 112, "vec3", "vec3,vec3");
    g.GenType("normalize", 113, 1);
    g.GenType("faceforward", 114, 3);
    g.GenType("reflect", 115, 2);
    for (const char* t : kGenType) g.Add("refract", 116, t, OverloadList::Repeat(t, 2) + ",float");
    for (const char* m : {"mat2", "mat3", "mat4"}) {
        g.Add("matrixCompMult", 117, m, OverloadList::Repeat(m, 2));
    }
    const struct {
        const char* name;
        int32_t op;
    } relational[] = {
        {"lessThan", 122}, {"lessThanEqual", 124}, {"greaterThan", 123}, {"greaterThanEqual", 125}};
    for (const auto& f : relational) {
        for (int i = 0; i < 3; ++i) g.Add(f.name, f.op, kBVec[i], OverloadList::Repeat(kVec[i], 2));
        for (int i = 0; i < 3; ++i) {
            g.Add(f.name, f.op, kBVec[i], OverloadList::Repeat(kIVec[i], 2));
        }
    }
    for (const auto& [name, op] : {std::pair{"equal", 53}, {"notEqual", 54}}) {
        for (const char* const* types : {kVec, kIVec, kBVec}) {
            for (int i = 0; i < 3; ++i) {
                g.Add(name, op, kBVec[i], OverloadList::Repeat(types[i], 2));
            }
        }
    }
    for (const auto& [name, op] : {std::pair{"any", 130}, {"all", 131}}) {
        for (const char* b : kBVec) g.Add(name, op, "bool", b);
    }
    for (const char* b : kBVec) g.Add("not", 11, b, b);
}

// texture2D, texture2DProj and textureCube of versions before 1.30: the
// plain forms in the vertex and fragment stages, the bias forms in the
// fragment stage.
void AddLegacyTexture2DFunctions(BuiltinRegistry* registry) {
    static constexpr BuiltinFunctionRow kPlain[] = {
        {"texture2D", "vec4 texture2D(sampler2D,vec2);", 0},
        {"texture2DProj", "vec4 texture2DProj(sampler2D,vec3);", 0},
        {"texture2DProj", "vec4 texture2DProj(sampler2D,vec4);", 0},
        {"textureCube", "vec4 textureCube(samplerCube,vec3);", 0},
    };
    static constexpr BuiltinFunctionRow kBias[] = {
        {"texture2D", "vec4 texture2D(sampler2D,vec2,float);", 0},
        {"texture2DProj", "vec4 texture2DProj(sampler2D,vec3,float);", 0},
        {"texture2DProj", "vec4 texture2DProj(sampler2D,vec4,float);", 0},
        {"textureCube", "vec4 textureCube(samplerCube,vec3,float);", 0},
    };
    const VersionCondition desktop = Since(0, 2);
    const VersionCondition es = Since(10, 11);
    BuiltinRegistry::AddFunctionRows(registry, kPlain, 4, kVertexFragment, desktop, es);
    BuiltinRegistry::AddFunctionRows(registry, kBias, 4, kFragment, desktop, es);
}

// texture() of 1.30 and ES 3.00: every stage, and the bias forms in the
// fragment stage (no bias for sampler2DArrayShadow).
void AddTextureFunctions(BuiltinRegistry* registry) {
    const struct {
        const char* sampler;
        const char* coordinate;
        bool shadow;
    } forms[] = {{"sampler2D", "vec2", false},          {"sampler3D", "vec3", false},
                 {"samplerCube", "vec3", false},        {"sampler2DShadow", "vec3", true},
                 {"samplerCubeShadow", "vec4", true},   {"sampler2DArray", "vec3", false},
                 {"sampler2DArrayShadow", "vec4", true}};
    const VersionCondition desktop = Since(2);
    const VersionCondition es = Since(11);
    for (bool bias : {false, true}) {
        OverloadList g(registry, bias ? kFragment : kAllStages, desktop, es);
        for (const auto& f : forms) {
            if (bias && std::strcmp(f.sampler, "sampler2DArrayShadow") == 0) continue;
            const std::string tail = std::string(",") + f.coordinate + (bias ? ",float" : "");
            if (f.shadow) {
                g.Add("texture", 0, "float", f.sampler + tail);
                continue;
            }
            for (const char* prefix : {"", "i", "u"}) {
                const std::string result = std::string(prefix) + "vec4";
                g.Add("texture", 0, result, prefix + std::string(f.sampler) + tail);
            }
        }
    }
}

}  // namespace

void AddBuiltinFunctions(BuiltinRegistry* registry) {
    AddCommonFunctions(registry);
    AddLegacyTexture2DFunctions(registry);
    AddTextureFunctions(registry);
}
