#include "gl/arb/arb_predefined_bindings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "gl/arb/arb_program.h"
#include "gl/arb/arb_symbol_table.h"
#include "gl/core/gl_context.h"

void FormatBoundedName(char* buffer, size_t size, const char* format, ...) {
    if (size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, size, format, args);
    va_end(args);
    buffer[size - 1] = 0;
}

namespace {

// Attribute index, vertex-array slot, name and form of the vertex inputs.
struct VertexAttribRow {
    const char* name;
    int32_t index;
    int32_t slot;
};

#include "gl/arb/arb_predefined_tables.inc"

class PredefinedTreeBuilder {
  public:
    explicit PredefinedTreeBuilder(GLContext* context)
        : context_(context), base_(reinterpret_cast<size_t>(context)) {}

    bool ok() const { return ok_; }

    template <typename T>
    T* Add(ArbSymbol* parent, T* symbol) {
        if (symbol == nullptr) {
            ok_ = false;
            return nullptr;
        }
        if (parent == nullptr) return symbol;
        int added = 0;
        if (parent->Is(kArbGroupKind)) {
            added = static_cast<ArbSymbolGroup*>(parent)->AddMember(symbol);
        } else {
            added = static_cast<ArbSymbolArray*>(parent)->Append(symbol);
        }
        if (added == 0) {
            delete symbol;
            ok_ = false;
            return nullptr;
        }
        return symbol;
    }
    ArbSymbolGroup* Group(ArbSymbol* parent, const char* name) {
        return parent == nullptr ? nullptr : Add(parent, new (std::nothrow) ArbSymbolGroup(name));
    }
    ArbSymbolArray* Array(ArbSymbol* parent, const char* name) {
        return parent == nullptr ? nullptr : Add(parent, new (std::nothrow) ArbSymbolArray(name));
    }
    // One-step binding to a vector held in the context.
    ArbParamBinding* Param(ArbSymbol* parent, const char* name, const void* vector, uint32_t bit) {
        if (parent == nullptr) return nullptr;
        auto* p = Add(parent, new (std::nothrow) ArbParamBinding(name, bit));
        if (p != nullptr) p->AppendStateOffset(base_, reinterpret_cast<size_t>(vector));
        return p;
    }
    ArbParamBinding* PathParam(ArbSymbol* parent, const char* name, const int32_t* path, int steps,
                               uint32_t bit) {
        if (parent == nullptr) return nullptr;
        auto* p = Add(parent, new (std::nothrow) ArbParamBinding(name, bit));
        for (int i = 0; p != nullptr && i < steps; ++i) p->AppendStateOffset(0, size_t(path[i]));
        return p;
    }
    size_t Offset(const void* member) const { return reinterpret_cast<size_t>(member) - base_; }

    GLContext* context_;
    size_t base_;
    bool ok_ = true;
};

void BuildMatrixRows(PredefinedTreeBuilder& b, ArbSymbolGroup* form, size_t pointer, int formIndex,
                     uint32_t bit) {
    ArbSymbolArray* rows = b.Array(form, "row");
    if (rows == nullptr) return;
    char name[kArbNameBytes];
    for (int i = 0; i < 4; ++i) {
        FormatBoundedName(name, sizeof(name), "row[%d]", i);
        const int32_t path[2] = {
            static_cast<int32_t>(pointer),
            static_cast<int32_t>(formIndex * sizeof(ArbMatrixForm) + i * 4 * sizeof(float))};
        b.PathParam(rows, name, path, 2, bit);
    }
    // The rows have no default element: a matrix names four vectors, so it
    // is taken whole by a parameter list and is no single source.
    form->SetDefaultMember(rows);
}

void BuildMatrixForms(PredefinedTreeBuilder& b, ArbMatrixRecord* const* matrix,
                      ArbSymbolGroup* group, uint32_t bit) {
    if (group == nullptr) return;
    static const char* const kForms[4] = {"<normal>", "inverse", "transpose", "invtrans"};
    ArbSymbolGroup* forms[4] = {};
    for (int f = 0; f < 4; ++f) forms[f] = b.Group(group, kForms[f]);
    for (int f = 0; f < 4; ++f) {
        if (forms[f] != nullptr) BuildMatrixRows(b, forms[f], b.Offset(matrix), f, bit);
    }
    group->SetDefaultMember(forms[0]);
}

// An array of eight matrix groups "name[n]" with forms.
void BuildMatrixArray(PredefinedTreeBuilder& b, ArbSymbolArray* array,
                      ArbMatrixRecord* const* matrices, int count, const char* format, uint32_t bit,
                      bool withDefault) {
    if (array == nullptr) return;
    char name[kArbNameBytes];
    for (int n = 0; n < count; ++n) {
        FormatBoundedName(name, sizeof(name), format, n);
        ArbSymbolGroup* g = b.Group(array, name);
        BuildMatrixForms(b, &matrices[n], g, bit);
        if (n == 0 && withDefault) array->SetDefaultElement(g);
    }
}

void BuildStateTree(PredefinedTreeBuilder& b, ArbSymbolGroup* state) {
    if (state == nullptr) return;
    ArbStateVectors& v = b.context_->arbProgramState.compile.vectors;
    ArbSymbolGroup* material = b.Group(state, "material");
    ArbSymbolGroup* lightmodel = b.Group(state, "lightmodel");
    ArbSymbolGroup* fog = b.Group(state, "fog");
    ArbSymbolGroup* point = b.Group(state, "point");
    ArbSymbolGroup* matrix = b.Group(state, "matrix");
    ArbSymbolArray* light = b.Array(state, "light");
    ArbSymbolArray* lightprod = b.Array(state, "lightprod");
    ArbSymbolArray* texgen = b.Array(state, "texgen");
    ArbSymbolArray* texenv = b.Array(state, "texenv");
    ArbSymbolGroup* depth = b.Group(state, "depth");
    ArbSymbolArray* clip = b.Array(state, "clip");
    if (!b.ok()) return;

    static const char* const kFaces[2] = {"front", "back"};
    static const char* const kMaterial[5] = {"ambient", "diffuse", "specular", "emission",
                                             "shininess"};
    for (int f = 0; f < 2; ++f) {
        ArbSymbolGroup* face = b.Group(material, kFaces[f]);
        for (int m = 0; m < 5; ++m) b.Param(face, kMaterial[m], v.material[f][m], 0x4);
        if (f == 0) material->SetDefaultMember(face);
    }
    b.Param(lightmodel, "ambient", v.lightModelAmbient, 0x10);
    for (int f = 0; f < 2; ++f) {
        ArbSymbolGroup* face = b.Group(lightmodel, kFaces[f]);
        b.Param(face, "scenecolor", v.sceneColor[f], 0x10);
        if (f == 0) lightmodel->SetDefaultMember(face);
    }
    b.Param(fog, "color", v.fogColor, 0x80);
    b.Param(fog, "params", v.fogParams, 0x100);
    b.Param(depth, "range", v.depthRange, 0x200);
    b.Param(point, "size", v.pointSize, 0x100000);
    b.Param(point, "attenuation", v.pointAttenuation, 0x200000);

    ArbSymbolArray* modelview = b.Array(matrix, "modelview");
    ArbSymbolArray* texture = b.Array(matrix, "texture");
    ArbSymbolArray* program = b.Array(matrix, "program");
    ArbSymbolGroup* projection = b.Group(matrix, "projection");
    ArbSymbolGroup* mvp = b.Group(matrix, "mvp");
    BuildMatrixArray(b, modelview, &v.modelview, 1, "modelview[%d]", 0x800, true);
    BuildMatrixArray(b, texture, v.texture, kArbStateUnits, "texture[%d]", 0x4000, true);
    BuildMatrixArray(b, program, v.program, kArbStateUnits, "program[%d]", 0x10000, false);
    BuildMatrixForms(b, &v.projection, projection, 0x1000);
    BuildMatrixForms(b, &v.mvp, mvp, 0x2000);

    char name[kArbNameBytes];
    static const char* const kProducts[3] = {"ambient", "diffuse", "specular"};
    for (int n = 0; n < kArbStateUnits && b.ok(); ++n) {
        FormatBoundedName(name, sizeof(name), "light[%d]", n);
        ArbSymbolGroup* l = b.Group(light, name);
        ArbLightVectors& lv = v.lights[n];
        b.Param(l, "ambient", lv.ambient, 0x8);
        b.Param(l, "diffuse", lv.diffuse, 0x8);
        b.Param(l, "specular", lv.specular, 0x8);
        b.Param(l, "position", lv.position, 0x8);
        b.Param(l, "attenuation", lv.attenuation, 0x8);
        b.Param(l, "half", lv.half, 0x8);
        b.Param(b.Group(l, "spot"), "direction", lv.spotDirection, 0x8);
    }
    for (int n = 0; n < kArbStateUnits && b.ok(); ++n) {
        FormatBoundedName(name, sizeof(name), "lightprod[%d]", n);
        ArbSymbolGroup* lp = b.Group(lightprod, name);
        for (int f = 0; f < 2; ++f) {
            ArbSymbolGroup* face = b.Group(lp, kFaces[f]);
            for (int p = 0; p < 3; ++p) b.Param(face, kProducts[p], v.lightProducts[n][f][p], 0x20);
            if (f == 0 && lp != nullptr) lp->SetDefaultMember(face);
        }
    }
    static const char* const kCoords[4] = {"s", "t", "r", "q"};
    for (int n = 0; n < kArbStateUnits && b.ok(); ++n) {
        FormatBoundedName(name, sizeof(name), "texgen[%d]", n);
        ArbSymbolGroup* tg = b.Group(texgen, name);
        ArbSymbolGroup* eye = b.Group(tg, "eye");
        ArbSymbolGroup* object = b.Group(tg, "object");
        for (int c = 0; c < 4; ++c) {
            const TexGenCoord& coord = b.context_->glState.textures.texGen[n][c];
            b.Param(eye, kCoords[c], coord.eyePlane, 0x20000);
            b.Param(object, kCoords[c], coord.objectPlane, 0x40000);
        }
        if (n == 0) texgen->SetDefaultElement(tg);
    }
    const int units = std::clamp(b.context_->glState.textures.fixedUnitCount, 0, kArbStateUnits);
    for (int n = 0; n < units && b.ok(); ++n) {
        FormatBoundedName(name, sizeof(name), "texenv[%d]", n);
        ArbSymbolGroup* te = b.Group(texenv, name);
        b.Param(te, "color", v.texEnvColor[n], 0x40);
        if (n == 0) texenv->SetDefaultElement(te);
    }
    for (int n = 0; n < kArbStateUnits && b.ok(); ++n) {
        FormatBoundedName(name, sizeof(name), "clip[%d]", n);
        b.Param(b.Group(clip, name), "plane", v.clipPlanes[n], 0x80000);
    }
}

ArbAttribBinding* Attrib(PredefinedTreeBuilder& b, ArbSymbol* parent, const char* name,
                         ArbAttribBinding::Form form, int32_t index, int32_t slot) {
    if (parent == nullptr) return nullptr;
    auto* a = b.Add(parent, new (std::nothrow) ArbAttribBinding(name, form, slot));
    if (a != nullptr) a->SetRegisterIndex(index);
    return a;
}

ArbOutputBinding* Output(PredefinedTreeBuilder& b, ArbSymbol* parent, const char* name,
                         int32_t index) {
    if (parent == nullptr) return nullptr;
    auto* o = b.Add(parent, new (std::nothrow) ArbOutputBinding(name));
    if (o != nullptr) o->SetRegisterIndex(index);
    return o;
}

void BuildVertexAttribs(PredefinedTreeBuilder& b, ArbSymbolGroup* vertex) {
    if (vertex == nullptr) return;
    ArbSymbolGroup* color = nullptr;
    for (const VertexAttribRow& row : kVertexConventionalAttribs) {
        if (row.index == 1 && !b.context_->request.es1) continue;  // pointsize
        ArbSymbol* parent = vertex;
        const char* name = row.name;
        if (row.index == 3 || row.index == 4) {
            if (color == nullptr) color = b.Group(vertex, "color");
            parent = color;
            name = row.index == 3 ? "primary" : "secondary";
        }
        ArbAttribBinding* a =
            Attrib(b, parent, name, ArbAttribBinding::kConventional, row.index, row.slot);
        if (row.index == 3 && color != nullptr) color->SetDefaultMember(a);
    }
    char name[kArbNameBytes];
    ArbSymbolArray* texcoord = b.Array(vertex, "texcoord");
    for (int n = 0; n < 8 && texcoord != nullptr; ++n) {
        FormatBoundedName(name, sizeof(name), "texcoord[%d]", n);
        ArbAttribBinding* a =
            Attrib(b, texcoord, name, ArbAttribBinding::kConventional, 8 + n, 21 + n);
        if (n == 0) texcoord->SetDefaultElement(a);
    }
    ArbSymbolArray* attrib = b.Array(vertex, "attrib");
    for (int n = 0; n < 16 && attrib != nullptr; ++n) {
        FormatBoundedName(name, sizeof(name), "attrib[%d]", n);
        Attrib(b, attrib, name, ArbAttribBinding::kGeneric, n, n);
    }
    ArbSymbolGroup* material = b.Group(vertex, "material");
    static const char* const kFaces[2] = {"front", "back"};
    static const char* const kMaterial[5] = {"ambient", "diffuse", "specular", "emission",
                                             "shininess"};
    for (int f = 0; f < 2 && material != nullptr; ++f) {
        ArbSymbolGroup* face = b.Group(material, kFaces[f]);
        for (int m = 0; m < 5; ++m) {
            Attrib(b, face, kMaterial[m], ArbAttribBinding::kMaterial, 17 + 5 * f + m, 5 * f + m);
        }
        if (f == 0) material->SetDefaultMember(face);
    }
}

void BuildProgramParameters(PredefinedTreeBuilder& b, ArbSymbolGroup* program, int kind) {
    if (program == nullptr) return;
    GLContext* context = b.context_;
    ArbStateVectors& v = context->arbProgramState.compile.vectors;
    const uint32_t* limits = &context->limits.arbProgramLimits[kind * kArbLimitWordsPerKind];
    const int envSlots = kind == 0 ? kArbVertexEnvParameters : kArbFragmentEnvParameters;
    const int envCount =
        static_cast<int>(std::min<uint32_t>(limits[kArbEnvParameterLimitWord], uint32_t(envSlots)));
    float(*env)[4] = kind == 0 ? v.vertexEnv : v.fragmentEnv;
    char name[kArbNameBytes];
    ArbSymbolArray* envArray = b.Array(program, "env");
    for (int n = 0; n < envCount && b.ok(); ++n) {
        FormatBoundedName(name, sizeof(name), "env[%d]", n);
        b.Param(envArray, name, env[n], 0x1);
    }
    // The current program of the kind, its local parameter array, entry n.
    ArbProgram* const* current = &context->arbProgramState.programs[kArbCurrentSlot + kind];
    ArbProgram* any = context->arbProgramState.programs[kArbDefaultSlot + kind];
    const int32_t localsAt =
        any != nullptr ? static_cast<int32_t>(reinterpret_cast<const char*>(&any->localParameters) -
                                              reinterpret_cast<const char*>(any))
                       : 0;
    ArbSymbolArray* local = b.Array(program, "local");
    const uint32_t locals = limits[kArbLocalParameterLimitWord];
    for (uint32_t n = 0; n < locals && b.ok(); ++n) {
        FormatBoundedName(name, sizeof(name), "local[%d]", static_cast<int>(n));
        const int32_t path[3] = {static_cast<int32_t>(b.Offset(current)), localsAt,
                                 static_cast<int32_t>(n * 4 * sizeof(float))};
        b.PathParam(local, name, path, 3, 0x2);
    }
}

void BuildVertexOutputs(PredefinedTreeBuilder& b, ArbSymbolGroup* result) {
    if (result == nullptr) return;
    Output(b, result, "position", 19);
    Output(b, result, "fogcoord", 1);
    Output(b, result, "pointsize", 2);
    ArbSymbolGroup* color = b.Group(result, "color");
    static const char* const kFaces[2] = {"front", "back"};
    for (int f = 0; f < 2 && color != nullptr; ++f) {
        ArbSymbolGroup* face = b.Group(color, kFaces[f]);
        ArbOutputBinding* primary = Output(b, face, "primary", 3 + 2 * f);
        Output(b, face, "secondary", 4 + 2 * f);
        if (face != nullptr) face->SetDefaultMember(primary);
        if (f == 0) color->SetDefaultMember(face);
    }
    ArbSymbolArray* texcoord = b.Array(result, "texcoord");
    char name[kArbNameBytes];
    for (int n = 0; n < 8 && texcoord != nullptr; ++n) {
        FormatBoundedName(name, sizeof(name), "texcoord[%d]", n);
        ArbOutputBinding* o = Output(b, texcoord, name, 7 + n);
        if (n == 0) texcoord->SetDefaultElement(o);
    }
}

void BuildFragmentAttribs(PredefinedTreeBuilder& b, ArbSymbolGroup* fragment) {
    if (fragment == nullptr) return;
    ArbSymbolArray* texcoord = b.Array(fragment, "texcoord");
    char name[kArbNameBytes];
    for (int n = 0; n < 8 && texcoord != nullptr; ++n) {
        FormatBoundedName(name, sizeof(name), "texcoord[%d]", n);
        ArbAttribBinding* a = Attrib(b, texcoord, name, ArbAttribBinding::kConventional, n, -1);
        if (n == 0) texcoord->SetDefaultElement(a);
    }
    Attrib(b, fragment, "fogcoord", ArbAttribBinding::kConventional, 8, -1);
    ArbSymbolGroup* color = b.Group(fragment, "color");
    ArbAttribBinding* primary = Attrib(b, color, "primary", ArbAttribBinding::kConventional, 9, -1);
    Attrib(b, color, "secondary", ArbAttribBinding::kConventional, 10, -1);
    if (color != nullptr) color->SetDefaultMember(primary);
    Attrib(b, fragment, "position", ArbAttribBinding::kConventional, 11, -1);
}

// result.color[n] are members of their own, beside result.color.
void BuildFragmentOutputs(PredefinedTreeBuilder& b, ArbSymbolGroup* result) {
    if (result == nullptr) return;
    char name[kArbNameBytes];
    for (int n = 0; n < 8; ++n) {
        FormatBoundedName(name, sizeof(name), "color[%d]", n);
        Output(b, result, name, n);
    }
    Output(b, result, "depth", 8);
    Output(b, result, "sampleMask", 9);
    Output(b, result, "color", 10);
}

}  // namespace

bool BuildPredefinedBindings(ArbSymbolTable* table, GLContext* context) {
    if (table == nullptr || context == nullptr) return false;
    PredefinedTreeBuilder b(context);
    ArbSymbolGroup* roots[7] = {};
    static const char* const kRoots[7] = {"state",    "vertex",  "result", "program",
                                          "fragment", "program", "result"};
    for (int i = 0; i < 7; ++i) {
        roots[i] = new (std::nothrow) ArbSymbolGroup(kRoots[i]);
        if (roots[i] == nullptr) return false;
        if (i == 0) {
            table->AddGlobalName(roots[i]);
        } else {
            table->AddKindName(i < 4 ? kArbVertexProgramKind : kArbFragmentProgramKind, roots[i]);
        }
    }
    BuildStateTree(b, roots[0]);
    if (b.ok()) BuildVertexAttribs(b, roots[1]);
    if (b.ok()) BuildProgramParameters(b, roots[3], kArbVertexProgramKind);
    if (b.ok()) BuildVertexOutputs(b, roots[2]);
    if (b.ok()) BuildFragmentAttribs(b, roots[4]);
    if (b.ok()) BuildProgramParameters(b, roots[5], kArbFragmentProgramKind);
    if (b.ok()) BuildFragmentOutputs(b, roots[6]);
    return b.ok();
}
