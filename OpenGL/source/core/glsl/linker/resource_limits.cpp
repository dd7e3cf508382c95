// The checks across the linked stages: image uniforms declared alike, the
// hardware's limits on texture units, uniforms, atomic counters, images,
// lights, clip planes, attributes and fragment outputs, one interpolation
// for the built-in colour varyings, and one definition per uniform block.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "OpenGL/source/core/glsl/linker/ir_linker.h"

namespace {

constexpr int kStages = kLinkStageCount;
constexpr int32_t kUnseen = 5;
constexpr int64_t kCombinedSamplerLimit = 96;

struct StageUsage {
    std::set<std::string> samplerNames;
    std::set<std::string> uniformNames;
    uint32_t defaultUniformComponents = 0;
    uint32_t uniformComponents = 0;
    int32_t imageCount = 0;
    std::map<uint8_t, uint32_t> atomicCounterBindings;
};

struct ResourceUsage {
    int32_t highestLightIndex = -1;
    int32_t highestClipPlaneIndex = -1;
    std::set<std::string> attributeNames;
    StageUsage stages[kStages];
    uint32_t fragmentOutputs = 0;
    std::set<std::string> fragmentOutputNames;
    // Built-in colour keys: primary front and back outputs and the
    // fragment input, then the secondary ones.
    std::map<int32_t, int32_t> colourStates{{57, kUnseen}, {58, kUnseen}, {51, kUnseen},
                                            {59, kUnseen}, {60, kUnseen}, {52, kUnseen}};
};

std::string Text(const PoolString* s) {
    return s != nullptr ? std::string(s->data(), s->size()) : std::string();
}

int32_t ConstantIndex(const GlslNode* node) {
    const GlslConstantNode* c =
        node != nullptr ? const_cast<GlslNode*>(node)->AsConstant() : nullptr;
    if (c == nullptr || c->values == nullptr) return -1;
    switch (c->values[0].type) {
        case kBasicFloat:
            return static_cast<int32_t>(c->values[0].f);
        case kBasicDouble:
            return static_cast<int32_t>(c->values[0].d);
        case kBasicBool:
            return c->values[0].b;
        case 0:
            return -1;
        default:
            return c->values[0].i;
    }
}

uint32_t Components(const GlslType* t) {
    return static_cast<uint32_t>(std::min<int64_t>(GlslType::ComponentCount(t), UINT32_MAX / 2));
}

struct ResourceWalk {
    ResourceUsage* usage;
    int stage = 0;
    std::string pathText;
    const GlslType* cursor = nullptr;
    std::string currentVariableName;

    void CountSymbol(GlslSymbolNode* node) {
        const std::string name = Text(node->name);
        const GlslType& t = node->type;
        StageUsage& s = usage->stages[stage];
        const int32_t q = t.qualifier;
        if (q == kQualAttribute) {
            usage->attributeNames.insert(t.IsArray() ? name + "[0]" : name);
        } else if (q == kQualUniform) {
            const int32_t kind = cursor != nullptr ? cursor->basicType : t.basicType;
            const bool isNew = s.uniformNames.insert(name).second;
            if (kind == kBasicAtomicUint) {
                // Counters live in their buffers: the default partition
                // holds none of them.
                ++s.atomicCounterBindings[t.layoutBinding];
                if (isNew) s.uniformComponents += Components(&t);
            } else if (kind >= kBasicImageFirst && kind <= kBasicImageLast) {
                if (isNew) {
                    s.uniformComponents += Components(&t);
                    s.defaultUniformComponents += Components(&t);
                    ++s.imageCount;
                }
            } else if (kind >= kBasicSampler1D && kind <= kBasicSamplerLast) {
                CountSamplerUnits(cursor != nullptr ? *cursor : t, name + pathText, &s);
            } else if (isNew) {
                s.uniformComponents += Components(&t);
                if (t.members == nullptr) s.defaultUniformComponents += Components(&t);
            }
        } else if (q == kQualFragUserData) {
            if (usage->fragmentOutputNames.insert(name).second) {
                const int32_t first =
                    t.IsArray() && !t.arraySizes->empty() ? std::max((*t.arraySizes)[0], 0) : 1;
                usage->fragmentOutputs += static_cast<uint32_t>(first) * std::max<int>(t.rows, 1);
            }
        } else if (q < 4 || q > 9) {
            currentVariableName = name;
            auto state = usage->colourStates.find(q);
            if (state != usage->colourStates.end()) {
                if (state->second == kUnseen) {
                    state->second = t.interpolation;
                } else if (state->second != t.interpolation) {
                    state->second = 4;
                }
            }
        }
        pathText.clear();
        cursor = nullptr;
    }

    // A sampler takes one unit; an array read without a constant element
    // (through a run-time index, or whole) takes one per element, so that
    // the unit limits also bound what such arrays use.
    static void CountSamplerUnits(const GlslType& type, const std::string& name, StageUsage* s) {
        int64_t elements = 1;
        const bool elementChosen = !name.empty() && name.back() == ']';
        if (type.IsArray() && !elementChosen) {
            // Beyond the combined limit more names change no finding.
            for (int32_t size : *type.arraySizes)
                elements =
                    std::min<int64_t>(elements * std::max(size, 1), kCombinedSamplerLimit + 1);
        }
        if (elements <= 1) {
            s->samplerNames.insert(name);
            return;
        }
        for (int64_t e = 0; e < elements; ++e)
            s->samplerNames.insert(name + "[" + std::to_string(e) + "]");
    }

    void Walk(GlslNode* node, int depth) {
        if (node == nullptr || depth > kLinkerWalkDepthLimit) return;
        if (GlslSymbolNode* symbol = node->AsSymbol()) {
            CountSymbol(symbol);
            return;
        }
        if (node->AsAggregate() != nullptr) pathText.clear();
        if (GlslBinaryNode* b = node->AsBinary()) {
            if (b->op == EOpIndexDirectStruct && b->left != nullptr && b->right != nullptr) {
                const int32_t member = ConstantIndex(b->right);
                const GlslTypedNode* left = b->left->AsTyped();
                const PoolPtrVector* members = left != nullptr ? left->type.members : nullptr;
                if (members != nullptr && member >= 0 &&
                    member < static_cast<int32_t>(members->size())) {
                    const GlslType* m = (*members)[member];
                    if (cursor == nullptr) cursor = m;
                    const PoolString* memberName =
                        m->names != nullptr ? m->names->memberName : nullptr;
                    pathText = "." + Text(memberName) + pathText;
                }
            } else if (b->op == EOpIndexDirect && b->left != nullptr) {
                const int32_t index = ConstantIndex(b->right);
                if (b->right != nullptr) pathText = "[" + std::to_string(index) + "]" + pathText;
                currentVariableName.clear();
                Walk(b->left, depth + 1);
                if (currentVariableName.empty()) {
                    if (!pathText.empty()) Walk(b->right, depth + 1);
                    return;
                }
                if (currentVariableName == "gl_ClipPlane") {
                    usage->highestClipPlaneIndex = std::max(usage->highestClipPlaneIndex, index);
                } else if (currentVariableName == "gl_LightSource") {
                    usage->highestLightIndex = std::max(usage->highestLightIndex, index);
                }
                currentVariableName.clear();
                return;
            }
        }
        for (int i = 0; i < node->ChildCount(); ++i) Walk(node->Child(i), depth + 1);
    }
};

const char* const kStageWords[kStages] = {
    "Vertex", "Tessellation Control", "Tessellation Evaluation", "Geometry", "Fragment", "Compute"};
const char* const kAtomicStageWords[4] = {"vertex", "tesselation control", "tesselation evaluation",
                                          "geometry"};

uint32_t CounterSum(const StageUsage& s) {
    uint32_t sum = 0;
    for (const auto& [binding, count] : s.atomicCounterBindings) sum += count;
    return sum;
}

std::string LimitFindings(const ResourceUsage& u, bool hasVertex, bool hasFragment) {
    std::string text;
    size_t combinedSamplers = 0, combinedBindings = 0;
    uint64_t combinedCounters = 0;
    for (int s = 0; s < kStages; ++s) {
        if (u.stages[s].samplerNames.size() > 16) {
            text += std::string("Number of ") + kStageWords[s] +
                    " Texture Image Units exceeds HW limits.\n";
        }
        if (s < 5) {
            combinedSamplers += u.stages[s].samplerNames.size();
            combinedBindings += u.stages[s].atomicCounterBindings.size();
            combinedCounters += CounterSum(u.stages[s]);
        }
    }
    if (combinedSamplers > kCombinedSamplerLimit)
        text += "Number of Combined Texture Image Units exceeds HW limits.\n";
    for (int s = 0; s < 4; ++s) {
        if (!u.stages[s].atomicCounterBindings.empty()) {
            text += std::string("Number of atomic counter buffers in ") + kAtomicStageWords[s] +
                    " shader exceeds HW limits.\n";
        }
    }
    if (u.stages[4].atomicCounterBindings.size() > 8) {
        text += "Number of atomic counter buffers in fragment shader exceeds HW limits.\n";
    }
    if (combinedBindings > 8)
        text += "Number of combined atomic counter buffers exceeds HW limits.\n";
    for (int s = 0; s < 4; ++s) {
        if (CounterSum(u.stages[s]) != 0) {
            text += std::string("Number of atomic counters in ") + kAtomicStageWords[s] +
                    " shader exceeds HW limits.\n";
        }
    }
    if (CounterSum(u.stages[4]) > 4096) {
        text += "Number of atomic counters in fragment shader exceeds HW limits.\n";
    }
    if (combinedCounters > 4096) text += "Number of combined atomic counters exceeds HW limits.\n";
    for (int s = 0; s < 4; ++s) {
        if (u.stages[s].imageCount > 0) {
            text += std::string("Using images in the ") +
                    (s == 0 ? "vertex" : kAtomicStageWords[s]) +
                    " shader is not supported on this hardware.\n";
        }
    }
    if (u.stages[4].imageCount > 8) {
        char line[128];
        std::snprintf(line, sizeof(line),
                      "Number of images used in the fragment shader exceeds the limit of %d.\n", 8);
        text += line;
    }
    if (u.highestLightIndex > 8) text += "Number of Lights exceeds HW limits.\n";
    if (u.highestClipPlaneIndex > 8) text += "Number of Clip Planes exceeds HW limits.\n";
    if (u.attributeNames.size() > 16) text += "Number of Vertex Attributes exceeds HW limits.\n";
    for (int s = 0; s < kStages; ++s) {
        if (u.stages[s].defaultUniformComponents > 4096) {
            text += std::string("Number of Default ") + kStageWords[s] +
                    " Uniforms exceeds HW limits.\n";
        }
    }
    for (int s = 0; s < kStages; ++s) {
        if (u.stages[s].uniformComponents > 61440) {
            text += std::string("Number of ") + kStageWords[s] + " Uniforms exceeds HW limits.\n";
        }
    }
    if (u.fragmentOutputs > 8) text += "Number of Fragment Outputs exceeds HW limits.\n";
    bool mismatch = false;
    if (hasFragment) {
        auto state = [&](int32_t key) { return u.colourStates.at(key); };
        if (hasVertex) {
            for (const auto& keys :
                 {std::vector<int32_t>{57, 58, 51}, std::vector<int32_t>{59, 60, 52}}) {
                int32_t seen = kUnseen;
                for (int32_t key : keys) {
                    const int32_t v = state(key);
                    if (v == kUnseen) continue;
                    if (seen != kUnseen && seen != v) mismatch = true;
                    seen = v;
                }
            }
        } else {
            mismatch = (state(51) != kUnseen && state(51) != 0) ||
                       (state(52) != kUnseen && state(52) != 0);
        }
    }
    if (mismatch) {
        text +=
            "Interpolation of primary color varyings (gl_FrontColor, gl_BackColor, gl_Color)\n"
            "or secondary color varyings (gl_FrontSecondaryColor, gl_BackSecondaryColor, "
            "gl_SecondaryColor)\ndoes not match the other built-in color varyings.\n";
    }
    return text;
}

}  // namespace

int32_t CheckImageUniformConsistency(const std::vector<ShaderIR*> stageShaders[kLinkStageCount]) {
    std::map<std::string, const GlslType*> seen;
    for (int s = 0; s < kLinkStageCount; ++s) {
        for (const ShaderIR* shader : stageShaders[s]) {
            for (GlslSymbol* symbol : shader->globalSymbols) {
                GlslVariable* v = symbol != nullptr ? symbol->AsVariable() : nullptr;
                if (v == nullptr || v->type.basicType < kBasicImageFirst ||
                    v->type.basicType > kBasicImageLast) {
                    continue;
                }
                auto [at, added] = seen.emplace(Text(v->name), &v->type);
                if (!added && (!GlslType::Equals(at->second, &v->type) ||
                               at->second->imageFormat != v->type.imageFormat)) {
                    return kLinkError;
                }
            }
        }
    }
    return kLinkSuccess;
}

int32_t CheckStageResourceLimits(ShaderIR* const stageOutputs[kLinkStageCount],
                                 LinkerContext* context) {
    ResourceUsage usage;
    ResourceWalk walk{&usage, 0, {}, nullptr, {}};
    for (int s = 0; s < kLinkStageCount; ++s) {
        if (stageOutputs[s] == nullptr) continue;
        walk.stage = s;
        walk.pathText.clear();
        walk.cursor = nullptr;
        walk.Walk(stageOutputs[s]->root, 0);
    }
    const std::string text =
        LimitFindings(usage, stageOutputs[0] != nullptr, stageOutputs[4] != nullptr);
    if (text.empty()) return kLinkSuccess;
    context->Report(0, text);
    return kLinkError;
}

namespace {

// The binding of a block that declares none.
constexpr uint8_t kNoLayoutBinding = 255;

// The layout a matrix member takes: its own, else its block's, else
// column_major (6).
int32_t EffectiveMatrixLayout(const GlslType* member, int32_t blockLayout) {
    if (member->matrixLayout == 5 || member->matrixLayout == 6) return member->matrixLayout;
    return blockLayout == 5 ? 5 : 6;
}

bool MemberMatrixLayoutsEqual(const PoolPtrVector* a, const PoolPtrVector* b, int32_t layoutA,
                              int32_t layoutB) {
    if (a == nullptr || b == nullptr || a->size() != b->size()) return a == b;
    for (size_t i = 0; i < a->size(); ++i) {
        const GlslType* x = (*a)[i];
        const GlslType* y = (*b)[i];
        const int32_t lx = EffectiveMatrixLayout(x, layoutA);
        const int32_t ly = EffectiveMatrixLayout(y, layoutB);
        if (x->IsAggregate() && y->IsAggregate()) {
            if (!MemberMatrixLayoutsEqual(x->members, y->members, lx, ly)) return false;
        } else if (x->columns >= 2 && x->rows >= 2 && lx != ly) {
            return false;
        }
    }
    return true;
}

// The interface blocks of consecutive stages: an output block and the next
// stage's input block of its name must declare the same members in the
// same order (GLSL: matched blocks have the same members, types and names).
int32_t CheckBlockPair(const StageGlobals& out, const StageGlobals& in,
                       const LinkerContext& context) {
    for (GlslSymbol* outSymbol : out.mergedGlobals) {
        const GlslVariable* o = outSymbol->AsVariable();
        if (o == nullptr || o->isBlockDeclaration || o->type.basicType != kBasicBlock ||
            o->type.qualifier != kQualVaryingOut || o->type.names == nullptr) {
            continue;
        }
        const std::string name = Text(o->type.names->typeName);
        if (name.rfind("gl_", 0) == 0) continue;
        for (GlslSymbol* inSymbol : in.mergedGlobals) {
            const GlslVariable* i = inSymbol->AsVariable();
            if (i == nullptr || i->isBlockDeclaration || i->type.basicType != kBasicBlock ||
                i->type.qualifier != kQualVaryingIn || i->type.names == nullptr ||
                Text(i->type.names->typeName) != name) {
                continue;
            }
            // A member array one side leaves unsized takes its size from
            // its uses; the stages' varyings are compared with those sizes.
            if (!MemberListsEqual(o->type.members, i->type.members, true)) {
                context.Report(
                    0, "Block \"" + name + "\" has different definition across different shaders.");
                return kLinkError;
            }
        }
    }
    return kLinkSuccess;
}

}  // namespace

bool MatrixLayoutsEqual(const GlslType* a, const GlslType* b) {
    return MemberMatrixLayoutsEqual(a->members, b->members, a->matrixLayout, b->matrixLayout);
}

int32_t CheckInterfaceBlockDefinitions(const StageGlobals globals[kLinkStageCount],
                                       ShaderIR* const stageOutputs[kLinkStageCount],
                                       const LinkerContext& context) {
    int previous = -1;
    for (int s = 0; s <= 4; ++s) {
        if (stageOutputs[s] == nullptr) continue;
        if (previous >= 0) {
            if (int32_t status = CheckBlockPair(globals[previous], globals[s], context))
                return status;
        }
        previous = s;
    }
    return kLinkSuccess;
}

int32_t CheckUniformBlockDefinitions(const StageGlobals& vertex, const StageGlobals& fragment,
                                     const LinkerContext& context) {
    std::map<std::string, const GlslType*> seen;
    for (const StageGlobals* globals : {&vertex, &fragment}) {
        for (GlslSymbol* symbol : globals->mergedGlobals) {
            GlslVariable* v = symbol->AsVariable();
            // Only the declared block variables count: the symbol that
            // reserves the block's name has the element type of a block
            // array and would never equal the array's own variable.
            if (v == nullptr || v->isBlockDeclaration || v->type.basicType != kBasicBlock ||
                v->type.qualifier != kQualUniform) {
                continue;
            }
            // Blocks are known by their block name.
            const PoolString* blockName =
                v->type.names != nullptr ? v->type.names->typeName : nullptr;
            const std::string name = blockName != nullptr ? Text(blockName) : Text(v->name);
            auto [at, added] = seen.emplace(name, &v->type);
            // Equal types with members of other names are other blocks.
            if (!added && (!GlslType::Equals(at->second, &v->type) ||
                           !MemberListsEqual(at->second->members, v->type.members) ||
                           !MatrixLayoutsEqual(at->second, &v->type))) {
                context.Report(
                    0, "Block \"" + name + "\" has different definition across different shaders.");
                return kLinkError;
            }
            // Shaders that both give the block a binding must give the same.
            const uint8_t first = at->second->layoutBinding;
            if (!added && first != kNoLayoutBinding && v->type.layoutBinding != kNoLayoutBinding &&
                first != v->type.layoutBinding) {
                context.Report(
                    0, "Block \"" + name + "\" has different binding across different shaders.");
                return kLinkError;
            }
        }
    }
    return kLinkSuccess;
}
