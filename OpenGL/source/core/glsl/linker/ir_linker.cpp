// LinkProgram: the order of the link steps, the per-stage layout, version
// and flag merges and the checks between the vertex and fragment stages.
#include "OpenGL/source/core/glsl/linker/ir_linker.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "OpenGL/source/core/glsl/linker/tree_services.h"

namespace {

constexpr int kVertex = 0, kTessControl = 1, kTessEval = 2, kGeometry = 3, kFragment = 4,
              kCompute = 5;
constexpr int32_t kEs100Version = 10;

const char* StageName(int s) {
    static const char* const kNames[] = {"vertex", "tessellation control",
                                         "tessellation evaluation", "geometry", "fragment"};
    return s >= 0 && s < kCompute ? kNames[s] : "unknown";
}

// Merges a into d: d takes a when it is unset or equal; otherwise a
// conflict unless a is unset.
bool Merge(int32_t* d, int32_t a) {
    if (*d == -1 || *d == a) {
        *d = a;
        return true;
    }
    return a == -1;
}

bool MergeTessControl(ShaderIR* out, const std::vector<ShaderIR*>& shaders) {
    const int32_t first = out->tcsInputArrayUsed, second = out->tcsOutputVertices;
    out->tcsInputArrayUsed = out->tcsOutputVertices = -1;
    auto largest = [&](int32_t value) {
        if (value >= 1 && value <= 32 && (out->tcsInputArrayUsed == -1 ||
                                          out->tcsInputArrayUsed < value)) {
            out->tcsInputArrayUsed = value;
        }
    };
    for (const ShaderIR* s : shaders) {
        largest(s->tcsInputArrayUsed);
        if (!Merge(&out->tcsOutputVertices, s->tcsOutputVertices)) return false;
    }
    if (out->tcsOutputVertices == -1) {
        largest(first);
        Merge(&out->tcsOutputVertices, second);
    }
    return true;
}

bool MergeTessEval(ShaderIR* out, const std::vector<ShaderIR*>& shaders) {
    const int32_t mode = out->tesPrimitiveMode, spacing = out->tesVertexSpacing,
                  order = out->tesVertexOrder;
    const uint8_t pointMode = out->tesPointMode;
    out->tesPrimitiveMode = out->tesVertexSpacing = out->tesVertexOrder = -1;
    out->tesPointMode = 0;
    for (const ShaderIR* s : shaders) {
        if (!Merge(&out->tesPrimitiveMode, s->tesPrimitiveMode)) return false;
        if (!Merge(&out->tesVertexSpacing, s->tesVertexSpacing)) return false;
        if (!Merge(&out->tesVertexOrder, s->tesVertexOrder)) return false;
        out->tesPointMode = s->tesPointMode;
    }
    // A spacing no shader declares is equal spacing; shaders that leave it
    // unset do not conflict with one that sets it.
    if (!shaders.empty() && out->tesVertexSpacing == -1) out->tesVertexSpacing = 0;
    if (out->tesPrimitiveMode == -1) {
        out->tesPrimitiveMode = mode;
        if (spacing == -1) {
            out->tesVertexSpacing = 0;
        } else if (out->tesVertexSpacing == -1 || out->tesVertexSpacing == spacing) {
            out->tesVertexSpacing = spacing;
        }
        Merge(&out->tesVertexOrder, order);
        out->tesPointMode = pointMode;
    }
    return true;
}

bool MergeGeometry(ShaderIR* out, const std::vector<ShaderIR*>& shaders) {
    int32_t* words[4] = {&out->gsInputPrimitive, &out->gsOutputPrimitive, &out->gsMaxVertices,
                         &out->gsInvocations};
    int32_t kept[4];
    for (int i = 0; i < 4; ++i) {
        kept[i] = *words[i];
        *words[i] = -1;
    }
    for (const ShaderIR* s : shaders) {
        const int32_t values[4] = {s->gsInputPrimitive, s->gsOutputPrimitive, s->gsMaxVertices,
                                   s->gsInvocations};
        for (int i = 0; i < 4; ++i) {
            if (!Merge(words[i], values[i])) return false;
        }
    }
    if (std::any_of(words, words + 4, [](const int32_t* w) { return *w == -1; })) {
        for (int i = 0; i < 4; ++i) Merge(words[i], kept[i]);
    }
    return true;
}

// The shaders that redeclare gl_FragCoord give the stage its origin and
// pixel centre and must agree; a shader that uses gl_FragCoord beside a
// redeclaration must redeclare it too. Shaders that neither redeclare nor
// use it take no part.
bool MergeFragment(ShaderIR* out, const std::vector<ShaderIR*>& shaders,
                   const LinkerContext& context) {
    const ShaderIR* declaring = nullptr;
    out->depthLayout = 0;
    out->earlyFragmentTests = 0;
    for (const ShaderIR* s : shaders) {
        if (s->fragCoordRedeclared) {
            if (declaring != nullptr && (s->originUpperLeft != declaring->originUpperLeft ||
                                         s->pixelCenterInteger != declaring->pixelCenterInteger)) {
                return false;
            }
            declaring = s;
        }
        if (s->depthLayout != 0) {
            if (out->depthLayout != 0 && out->depthLayout != s->depthLayout) return false;
            out->depthLayout = s->depthLayout;
        }
        out->earlyFragmentTests |= s->earlyFragmentTests;
    }
    if (declaring != nullptr) {
        for (const ShaderIR* s : shaders) {
            if (!s->fragCoordRedeclared && context.fragCoordUsers.count(s) != 0) {
                context.Report(0,
                               "gl_FragCoord is redeclared in one fragment shader and used "
                               "without a redeclaration in another.");
                return false;
            }
        }
    }
    out->originUpperLeft = declaring != nullptr && declaring->originUpperLeft;
    out->pixelCenterInteger = declaring != nullptr && declaring->pixelCenterInteger;
    return true;
}

bool MergeCompute(ShaderIR* out, const std::vector<ShaderIR*>& shaders) {
    for (int32_t& v : out->csLocalSize) v = -1;
    for (const ShaderIR* s : shaders) {
        for (int i = 0; i < 3; ++i) {
            if (!Merge(&out->csLocalSize[i], s->csLocalSize[i])) return false;
        }
    }
    return !std::all_of(std::begin(out->csLocalSize), std::end(out->csLocalSize),
                        [](int32_t v) { return v == -1; });
}

bool MergeStageLayout(int stage, ShaderIR* out, const std::vector<ShaderIR*>& shaders,
                      const LinkerContext& context) {
    // A failed link says why.
    auto agreed = [&](bool merged) {
        if (!merged) {
            context.Report(0, std::string("The ") + StageName(stage) +
                                  " shaders declare different input or output layout "
                                  "qualifiers.");
        }
        return merged;
    };
    switch (stage) {
        case kTessControl:
            return agreed(MergeTessControl(out, shaders));
        case kTessEval:
            return agreed(MergeTessEval(out, shaders));
        case kGeometry:
            return agreed(MergeGeometry(out, shaders));
        case kFragment:
            return MergeFragment(out, shaders, context);
        case kCompute:
            return MergeCompute(out, shaders);
        default:
            return true;
    }
}

// The output's global list: clones in the output's pool (so that nothing
// points into the shaders' own pools), numbered by position.
void BuildOutputGlobals(const StageGlobals& globals, ShaderIR* out) {
    out->globalSymbols.clear();
    for (const GlslSymbol* symbol : globals.mergedGlobals) {
        GlslSymbol* clone = nullptr;
        if (symbol->IsFunction()) {
            clone = symbol->Clone();
        } else if (symbol->IsVariable()) {
            clone = symbol->Clone();
            clone->AsVariable()->constantValues = nullptr;
        } else {
            continue;
        }
        clone->uniqueId = static_cast<int32_t>(out->globalSymbols.size());
        out->globalSymbols.push_back(clone);
    }
}

std::string Text(const PoolString* s) {
    return s != nullptr ? std::string(s->data(), s->size()) : std::string();
}

bool IsVaryingKind(int32_t q) {
    return q >= 4 && q <= 9;
}

// The vertex-to-fragment interface of one pair of same-named globals.
int32_t CheckInterfacePair(const GlslVariable* v, const GlslVariable* f, bool es100Pair,
                           const LinkerContext& context) {
    const std::string name = Text(f->name);
    if (IsVaryingKind(v->type.qualifier) && IsVaryingKind(f->type.qualifier)) {
        if (es100Pair && v->type.isInvariant != f->type.isInvariant) {
            context.Report(0, "Varying \"" + name +
                                  "\" has different invariance in fragment shader and vertex "
                                  "shader.");
            return kLinkError;
        }
    } else if (v->type.qualifier == kQualUniform && f->type.qualifier == kQualUniform &&
               v->constantValues != nullptr && f->constantValues != nullptr &&
               GlslType::Equals(&v->type, &f->type)) {
        if (!ConstantArraysEqual(v->constantValues, f->constantValues,
                                 GlslType::ComponentCount(&f->type))) {
            context.Report(0, "Uniform \"" + name +
                                  "\" has different initialization in fragment shader and "
                                  "vertex shader.");
            return kLinkError;
        }
    }
    return kLinkSuccess;
}

int32_t CheckVertexFragment(const StageGlobals& vertex, const StageGlobals& fragment,
                            const ShaderIR* vs, const ShaderIR* fs, const LinkerContext& context) {
    if (vs == nullptr || fs == nullptr) return kLinkSuccess;
    if ((vs->versionIndex > kEs100Version || fs->versionIndex > kEs100Version) &&
        vs->versionIndex != fs->versionIndex) {
        context.Report(0, "Since GLSL ES3.0 vertex and fragment shaders must have the same "
                          "version.");
        return kLinkError;
    }
    const bool es100Pair =
        vs->versionIndex == kEs100Version && fs->versionIndex == kEs100Version;
    for (const GlslSymbol* vsym : vertex.mergedGlobals) {
        const GlslVariable* v = const_cast<GlslSymbol*>(vsym)->AsVariable();
        if (v == nullptr) continue;
        for (const GlslSymbol* fsym : fragment.mergedGlobals) {
            const GlslVariable* f = const_cast<GlslSymbol*>(fsym)->AsVariable();
            if (f == nullptr || Text(f->name) != Text(v->name)) continue;
            if (int32_t status = CheckInterfacePair(v, f, es100Pair, context)) return status;
        }
    }
    if (es100Pair) {
        const int32_t F = fs->es100InvariantBuiltins, V = vs->es100InvariantBuiltins;
        bool failed = false;
        if ((F & 4) && !(V & 1)) {
            context.Report(0, "\"gl_FragCoord\" can only be declared invariant if and only if "
                              "\"gl_Position\" is declared invariant.");
            failed = true;
        }
        if ((F & 8) && !(V & 2)) {
            context.Report(0, "\"gl_PointCoord\" can only be declared invariant if and only if "
                              "\"gl_PointSize\" is declared invariant.");
            failed = true;
        }
        if (F & 16) {
            context.Report(0, "It is an error to declare \"gl_FrontFacing\" as invariant. The "
                              "invariance of \"gl_FrontFacing\" is the same as the invariance "
                              "of \"gl_Position\".");
            failed = true;
        }
        if (failed) return kLinkError;
    }
    return kLinkSuccess;
}

bool IsOutputVarying(int32_t q) {
    return q == 5 || q == 7 || q == 9;
}

bool IsInputVarying(int32_t q) {
    return q == 4 || q == 6 || q == 8;
}

// Below GLSL 4.20 an output that the next stage declares as an input must
// be invariant in both stages or in neither (4.20 lets the input leave the
// qualifier out). Each pair of consecutive present stages is checked; the
// rule of the older of the two stages' versions holds. GLSL ES pairs keep
// their own rule (the ES 1.00 vertex-to-fragment check).
int32_t CheckStageInvariance(const StageGlobals globals[kLinkStageCount],
                             ShaderIR* const outputs[kLinkStageCount],
                             const LinkerContext& context) {
    constexpr int32_t kFirstRelaxedVersion = 8;  // 420
    int producer = -1;
    for (int consumer = kVertex; consumer <= kFragment; ++consumer) {
        if (outputs[consumer] == nullptr) continue;
        const int p = producer;
        producer = consumer;
        if (p < 0) continue;
        const int32_t older = std::min(outputs[p]->versionIndex, outputs[consumer]->versionIndex);
        const int32_t newer = std::max(outputs[p]->versionIndex, outputs[consumer]->versionIndex);
        if (older >= kFirstRelaxedVersion || newer >= kEs100Version) continue;
        for (GlslSymbol* osym : globals[p].mergedGlobals) {
            const GlslVariable* o = osym->AsVariable();
            if (o == nullptr || !IsOutputVarying(o->type.qualifier)) continue;
            for (GlslSymbol* isym : globals[consumer].mergedGlobals) {
                const GlslVariable* i = isym->AsVariable();
                if (i == nullptr || !IsInputVarying(i->type.qualifier) ||
                    Text(i->name) != Text(o->name) || i->type.isInvariant == o->type.isInvariant) {
                    continue;
                }
                context.Report(0, "Varying \"" + Text(i->name) + "\" has different invariance in " +
                                      StageName(consumer) + " shader and " + StageName(p) +
                                      " shader.");
                return kLinkError;
            }
        }
    }
    return kLinkSuccess;
}

// Only stream 0 goes on to the rasterizer: a fragment input that a geometry
// output of another stream would feed fails the link.
int32_t CheckFragmentInputStreams(const StageGlobals globals[kLinkStageCount],
                                  ShaderIR* const outputs[kLinkStageCount],
                                  const LinkerContext& context) {
    if (outputs[kGeometry] == nullptr || outputs[kFragment] == nullptr) return kLinkSuccess;
    for (GlslSymbol* osym : globals[kGeometry].mergedGlobals) {
        const GlslVariable* o = osym->AsVariable();
        if (o == nullptr || !IsOutputVarying(o->type.qualifier) || o->type.layoutStream <= 0) {
            continue;
        }
        std::string name = Text(o->name);
        if (name.compare(0, 3, "_O;") == 0) name.replace(0, 3, "_I;");
        for (GlslSymbol* isym : globals[kFragment].mergedGlobals) {
            const GlslVariable* i = isym->AsVariable();
            if (i == nullptr || !IsInputVarying(i->type.qualifier) || Text(i->name) != name) {
                continue;
            }
            context.Report(0, "The fragment shader input " + Text(o->name) +
                                  " is a geometry shader output of stream " +
                                  std::to_string(o->type.layoutStream) +
                                  ": only stream 0 is rasterized.");
            return kLinkError;
        }
    }
    return kLinkSuccess;
}

// A geometry input takes the type of the previous stage's output of its
// name with one per-vertex dimension added: the same basic type and shape
// and the output's array dimensions after it (so in GLSL 1.50, which has no
// arrays of arrays, an array output reaches a geometry stage only inside a
// block). Inputs the stage never reads are held to it too.
int32_t CheckGeometryInputs(const StageGlobals globals[kLinkStageCount],
                            ShaderIR* const outputs[kLinkStageCount],
                            const LinkerContext& context) {
    if (outputs[kGeometry] == nullptr) return kLinkSuccess;
    int producer = -1;
    for (int s = kVertex; s < kGeometry; ++s) {
        if (outputs[s] != nullptr) producer = s;
    }
    if (producer < 0) return kLinkSuccess;
    auto plain = [](const GlslVariable* v) {
        return v != nullptr && v->type.basicType != kBasicBlock && !v->isAnonymousBlockEntry &&
               !v->isBlockDeclaration && Text(v->name).rfind("gl_", 0) != 0;
    };
    // Array dimensions agree in number and in every size both give.
    auto sameDimensions = [](const GlslType& a, const GlslType& b) {
        const size_t n = a.arraySizes != nullptr ? a.arraySizes->size() : 0;
        if (n != (b.arraySizes != nullptr ? b.arraySizes->size() : 0)) return false;
        for (size_t k = 0; k < n; ++k) {
            const int32_t x = (*a.arraySizes)[k], y = (*b.arraySizes)[k];
            if (x > 0 && y > 0 && x != y) return false;
        }
        return true;
    };
    for (GlslSymbol* osym : globals[producer].mergedGlobals) {
        const GlslVariable* o = osym->AsVariable();
        if (!plain(o) || !IsOutputVarying(o->type.qualifier)) continue;
        for (GlslSymbol* isym : globals[kGeometry].mergedGlobals) {
            const GlslVariable* i = isym->AsVariable();
            if (!plain(i) || !IsInputVarying(i->type.qualifier) || Text(i->name) != Text(o->name)) {
                continue;
            }
            if (o->type.basicType != i->type.basicType || o->type.columns != i->type.columns ||
                o->type.rows != i->type.rows || !sameDimensions(o->type, i->type)) {
                context.Report(0, "Type mismatch: Type of " + Text(i->name) +
                                      " different between shaders.");
                return kLinkError;
            }
        }
    }
    return kLinkSuccess;
}

// A uniform declared in several stages has one type in all of them: the
// same basic type, shape and array-ness, and for a structure the same
// members. Blocks have their own check; array sizes, which a stage may
// leave to its uses, are not compared.
bool UniformTypesAgree(const GlslType& a, const GlslType& b) {
    if (a.basicType != b.basicType || a.columns != b.columns || a.rows != b.rows ||
        a.IsArray() != b.IsArray()) {
        return false;
    }
    if (a.IsArray() && a.arraySizes->size() != b.arraySizes->size()) return false;
    return !a.IsAggregate() || MemberListsEqual(a.members, b.members, true);
}

int32_t CheckUniformTypes(const StageGlobals globals[kLinkStageCount],
                          ShaderIR* const stageOutputs[kLinkStageCount],
                          const LinkerContext& context) {
    std::map<std::string, std::pair<const GlslVariable*, int>> first;
    for (int s = 0; s < kLinkStageCount; ++s) {
        // GLSL ES 3.00 and later: a uniform of two stages has one precision;
        // GLSL ES 1.00: one that both stages use has one precision.
        const int32_t version = stageOutputs[s] != nullptr ? stageOutputs[s]->versionIndex : 0;
        for (GlslSymbol* symbol : globals[s].mergedGlobals) {
            const GlslVariable* v = symbol->AsVariable();
            if (v == nullptr || v->type.qualifier != kQualUniform ||
                v->type.basicType == kBasicBlock) {
                continue;
            }
            auto [seen, added] = first.emplace(Text(v->name), std::make_pair(v, s));
            if (added) continue;
            const GlslVariable* earlier = seen->second.first;
            if (!UniformTypesAgree(earlier->type, v->type)) {
                context.Report(0, "Type of uniform: " + seen->first +
                                      " not consistent between shaders or uniform is active in "
                                      "two different anonymous blocks.");
                return kLinkError;
            }
            const bool usedByBoth = context.usedUniforms[seen->second.second].count(seen->first) &&
                                    context.usedUniforms[s].count(seen->first);
            const bool precisionsAgree = earlier->type.precision == v->type.precision;
            if (!precisionsAgree &&
                (version > kEs100Version || (version == kEs100Version && usedByBoth))) {
                context.Report(0, "Precision of uniform: " + seen->first +
                                      " not consistent between shaders.");
                return kLinkError;
            }
        }
    }
    return kLinkSuccess;
}

void DestroyOutputs(ShaderIR* outputs[kLinkStageCount]) {
    for (int s = 0; s < kLinkStageCount; ++s) {
        ShaderIR::Destroy(outputs[s]);
        outputs[s] = nullptr;
    }
}

// When one shader of a stage redeclares the built-in gl_PerVertex block of
// an interface, every shader of the stage that uses members of that block
// must redeclare it as well (the redeclarations themselves are compared as
// globals of the stage).
int32_t CheckPerVertexRedeclarations(int s, const std::vector<ShaderIR*>& shaders,
                                     LinkerContext& context) {
    static const char* const kBlocks[2] = {"gl_PerVertex;_OUT", "gl_PerVertex;_IN"};
    for (int direction = 0; direction < 2; ++direction) {
        if (direction == 1 && (s < kTessControl || s > kGeometry)) continue;
        if (direction == 0 && s > kGeometry) continue;
        const size_t length = std::strlen(kBlocks[direction]);
        auto redeclares = [&](const ShaderIR* shader) {
            return FindGlobal(shader->globalSymbols, kBlocks[direction], length) != nullptr;
        };
        PerVertexUse& use = context.perVertexUses[s][direction];
        for (const ShaderIR* shader : shaders) {
            use.versionIndex = std::max(use.versionIndex, shader->versionIndex);
            use.membersUsed = use.membersUsed || context.perVertexUsers[direction].count(shader);
            GlslSymbol* block = FindGlobal(shader->globalSymbols, kBlocks[direction], length);
            if (use.redeclaration == nullptr && block != nullptr && block->AsVariable() != nullptr) {
                use.redeclaration = &block->AsVariable()->type;
            }
        }
        if (std::none_of(shaders.begin(), shaders.end(), redeclares)) continue;
        for (const ShaderIR* shader : shaders) {
            if (context.perVertexUsers[direction].count(shader) == 0 || redeclares(shader)) {
                continue;
            }
            context.Report(0, std::string("The ") + (direction == 0 ? "output" : "input") +
                                  " block gl_PerVertex is redeclared in one " + StageName(s) +
                                  " shader and its members are used without the redeclaration "
                                  "in another.");
            return kLinkError;
        }
    }
    return kLinkSuccess;
}

// Between two stages the output gl_PerVertex of one and the input of the
// next are one interface: when both stages redeclare the block the two
// redeclarations match, and a stage that uses members of the block without
// redeclaring it fails beside one that redeclares it. In a separable program
// a stage of GLSL 1.50 or later that reads the block from an earlier stage of
// the same program redeclares it (1.40 and earlier have no blocks to
// redeclare); a program's first stage reads the block as it is built in.
int32_t CheckPerVertexInterfaces(ShaderIR* const outputs[kLinkStageCount],
                                 const LinkSettings& settings, bool passThroughTessControl,
                                 const LinkerContext& context) {
    auto skipped = [&](int s) {
        return outputs[s] == nullptr || (s == kTessControl && passThroughTessControl);
    };
    int producer = -1;
    for (int consumer = kVertex; consumer <= kFragment; ++consumer) {
        if (outputs[consumer] == nullptr) continue;
        const int p = producer;
        producer = consumer;
        if (consumer < kTessControl || consumer > kGeometry || skipped(consumer)) continue;
        if (p < 0 || skipped(p)) continue;
        const PerVertexUse& in = context.perVertexUses[consumer][1];
        if (settings.separable && in.membersUsed && in.redeclaration == nullptr &&
            in.versionIndex >= 4 && in.versionIndex < kEs100Version) {
            context.Report(0, std::string("The ") + StageName(consumer) +
                                  " shader of a separable program uses members of the input "
                                  "block gl_PerVertex without redeclaring it.");
            return kLinkError;
        }
        const PerVertexUse& out = context.perVertexUses[p][0];
        if (out.redeclaration != nullptr && in.redeclaration != nullptr) {
            if (!MemberListsEqual(out.redeclaration->members, in.redeclaration->members, true)) {
                context.Report(0, std::string("The block gl_PerVertex is redeclared differently "
                                              "in the ") +
                                      StageName(p) + " and " + StageName(consumer) + " shaders.");
                return kLinkError;
            }
        } else if ((out.redeclaration != nullptr && in.membersUsed) ||
                   (in.redeclaration != nullptr && out.membersUsed)) {
            context.Report(0, std::string("The block gl_PerVertex is redeclared in the ") +
                                  StageName(out.redeclaration != nullptr ? p : consumer) +
                                  " shader and its members are used without the redeclaration "
                                  "in the " +
                                  StageName(out.redeclaration != nullptr ? consumer : p) +
                                  " shader.");
            return kLinkError;
        }
    }
    return kLinkSuccess;
}

// Steps 3.1 to 3.16 for one stage.
int32_t LinkStage(int s, const std::vector<ShaderIR*>& shaders, ShaderIR* out,
                  const LinkSettings& settings, bool passThroughTessControl,
                  const ShaderIR* tessControlOutput, LinkerContext* context) {
    context->nextSymbolId = 0;
    context->currentStage = s;
    context->fragCoordUsers.clear();
    for (auto& users : context->perVertexUsers) users.clear();
    // Referenced built-ins and block members join each shader's globals.
    for (ShaderIR* shader : shaders) {
        CurrentPoolScope scope(shader->pool);
        context->currentShader = shader;
        GlslTraverser walk;
        static_cast<GlslTraverser&>(*context) = walk;
        context->visitSymbol = RegisterReferencedVariables;
        if (shader->root != nullptr) shader->root->Traverse(context);
    }
    if (int32_t status = CheckPerVertexRedeclarations(s, shaders, *context)) return status;
    if (s == kTessEval) {
        int32_t& count = out->tcsOutputVertices;
        if (passThroughTessControl) {
            if (count == -1 || count == 32) count = 32;
        } else if (tessControlOutput != nullptr &&
                   (count == -1 || count == tessControlOutput->tcsOutputVertices)) {
            count = tessControlOutput->tcsOutputVertices;
        }
    }
    context->geometryInputPrimitive = -1;
    if (s == kGeometry) {
        context->geometryInputPrimitive = out->gsInputPrimitive;
        for (const ShaderIR* shader : shaders) {
            if (shader->gsInputPrimitive != -1) context->geometryInputPrimitive = shader->gsInputPrimitive;
        }
    }
    if (int32_t status = ResolveStageGlobals(shaders, context)) return status;

    std::vector<GlslNode*> copies;
    std::vector<size_t> positions;
    for (size_t p = 0; p < shaders.size(); ++p) {
        if (shaders[p]->root == nullptr) continue;
        copies.push_back(CopyTree(shaders[p]->root));
        positions.push_back(p);
    }
    // The renumbering reads the id map of each copy's own shader.
    std::vector<GlslNode*> byShader(shaders.size(), nullptr);
    for (size_t i = 0; i < copies.size(); ++i) byShader[positions[i]] = copies[i];
    RenumberStageCopies(&byShader, context);

    auto* root = PoolNew<GlslAggregateNode>(0, EOpSequence);
    GlslType::Construct(&root->type, 0, kBasicFloat, kQualTemporary, 1, 1, 0);
    out->root = root;
    context->stageRoot = root;
    if (int32_t status = MergeGlobalInitialisers(&copies, context)) return status;

    context->writtenOutputs.clear();
    for (GlslNode* copy : copies) {
        if (int32_t status = CheckIndexing(copy, context)) return status;
    }
    out->writtenOutputs.assign(context->writtenOutputs.begin(), context->writtenOutputs.end());
    for (GlslNode* copy : copies) FlattenIntoStageRoot(copy, root);
    if (int32_t status = CheckAtomicFirstArgument(root, context)) return status;

    switch (settings.temporaryMatrixLayout) {
        case 1:
            out->defaultRowMajor = 0;
            break;
        case 2:
            out->defaultRowMajor = s == kFragment || TemporaryMatricesRowMajor(root, context) ? 1 : 0;
            break;
        default:
            out->defaultRowMajor = 1;
            break;
    }
    if (settings.bboxOptEnable != 0 && s == kVertex) DetectPositionTransform(out, context);

    out->versionIndex = 0;
    out->es100InvariantBuiltins = 0;
    out->outputCopies.clear();
    out->inputCopies.clear();
    out->usesPrecise = 0;
    out->readsSampleId = out->readsSamplePosition = 0;
    for (const ShaderIR* shader : shaders) {
        out->versionIndex = std::max(out->versionIndex, shader->versionIndex);
        out->es100InvariantBuiltins |= shader->es100InvariantBuiltins & 0x1f;
        out->outputCopies.insert(out->outputCopies.end(), shader->outputCopies.begin(),
                                 shader->outputCopies.end());
        out->inputCopies.insert(out->inputCopies.end(), shader->inputCopies.begin(),
                                shader->inputCopies.end());
        out->usesPrecise |= shader->usesPrecise;
        out->readsSampleId |= shader->readsSampleId;
        out->readsSamplePosition |= shader->readsSamplePosition;
    }
    if (!MergeStageLayout(s, out, shaders, *context)) return kLinkError;
    if (s == kGeometry) {
        if (int32_t status = CheckStreamCalls(out->root, out->gsOutputPrimitive, context)) {
            return status;
        }
    }
    BuildOutputGlobals(*context->stageGlobals, out);
    return kLinkSuccess;
}

}  // namespace

bool ConstantArraysEqual(const VokILconstUnion* a, const VokILconstUnion* b, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        if (a[i].type != b[i].type) return false;
        switch (a[i].type) {
            case kBasicFloat:
                if (!(a[i].f == b[i].f)) return false;
                break;
            case kBasicDouble:
                if (!(a[i].d == b[i].d)) return false;
                break;
            case kBasicBool:
                if (a[i].b != b[i].b) return false;
                break;
            default:
                if (a[i].u != b[i].u) return false;
                break;
        }
    }
    return true;
}

void LinkerContext::Init(GlslCompiler* holder) {
    *this = LinkerContext();
    compilerHolder = holder;
}

void LinkerContext::Report(int32_t line, const std::string& message) const {
    InfoLog::AppendEntry(infoLog, kLinkerCategory, "", line, message);
}

int32_t LinkProgram(GlslCompiler* compilerHolder, const LinkSettings& settings,
                    const std::vector<ShaderIR*> stageShaders[kLinkStageCount],
                    ShaderIR* stageOutputs[kLinkStageCount], bool passThroughTessControl,
                    InfoLog* infoLog, InfoLog* verboseLog) {
    StageGlobals globals[kLinkStageCount];
    LinkerContext context;
    context.Init(compilerHolder);
    context.infoLog = infoLog;
    context.verboseLog = verboseLog;
    bool any = false;
    for (int s = 0; s < kLinkStageCount; ++s) any = any || !stageShaders[s].empty();
    if (!any) {
        context.Report(0, "No shaders passed to LinkProgram()."
                          "LinkProgram() requires at least one vertex, geometry or fragment "
                          "shader.");
        DestroyOutputs(stageOutputs);
        return kLinkError;
    }
    CurrentPoolScope callerPool(GetCurrentCompilerPool());
    int32_t status = kLinkSuccess;
    try {
        for (int s = 0; s < kLinkStageCount && status == kLinkSuccess; ++s) {
            if (stageShaders[s].empty() || stageOutputs[s] == nullptr) continue;
            CurrentPoolScope outputPool(stageOutputs[s]->pool);
            context.stageGlobals = &globals[s];
            context.error = kLinkSuccess;
            status = LinkStage(s, stageShaders[s], stageOutputs[s], settings,
                               passThroughTessControl, stageOutputs[kTessControl], &context);
        }
        if (status == kLinkSuccess && CheckImageUniformConsistency(stageShaders) != 0) {
            context.Report(0, "image uniform declarations not consistent between shaders");
            status = kLinkError;
        }
        if (status == kLinkSuccess) status = CheckStageResourceLimits(stageOutputs, &context);
        if (status == kLinkSuccess) status = CheckUniformTypes(globals, stageOutputs, context);
        if (status == kLinkSuccess) status = CheckStageInvariance(globals, stageOutputs, context);
        if (status == kLinkSuccess) {
            status = CheckPerVertexInterfaces(stageOutputs, settings, passThroughTessControl,
                                              context);
        }
        if (status == kLinkSuccess) status = CheckGeometryInputs(globals, stageOutputs, context);
        if (status == kLinkSuccess) {
            status = CheckFragmentInputStreams(globals, stageOutputs, context);
        }
        if (status == kLinkSuccess) {
            status = CheckVertexFragment(globals[kVertex], globals[kFragment],
                                         stageOutputs[kVertex], stageOutputs[kFragment], context);
        }
        if (status == kLinkSuccess) {
            status = CheckUniformBlockDefinitions(globals[kVertex], globals[kFragment], context);
        }
        if (status == kLinkSuccess)
            status = CheckInterfaceBlockDefinitions(globals, stageOutputs, context);
    } catch (const PoolExhausted&) {
        InfoLog::AppendEntry(infoLog, kLinkerCategory, "", 0, "Out of resource error.");
        status = kLinkError;
    }
    if (status != kLinkSuccess) DestroyOutputs(stageOutputs);
    return status;
}
