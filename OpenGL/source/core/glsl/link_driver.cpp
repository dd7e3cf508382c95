// The link driver: glLinkProgram from the attached shaders to one compiled
// stage object per present stage, with the program's logs and the failed-link
// debug messages.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "OpenGL/source/core/glsl/backend/link_varying_traversers.h"
#include "OpenGL/source/core/glsl/compiler_lock.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/system_value_inputs.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "dri/settings.h"
#include "gl/core/debug_output.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/program_namespace.h"
#include "gl/draw/transform_feedback_varyings.h"
#include "hw/stage_kernel.h"

namespace {

constexpr int kVertex = 0, kTessControl = 1, kTessEval = 2, kGeometry = 3, kFragment = 4,
              kCompute = 5;
constexpr int kPatchTable = 6;

const char kPassThroughControlSource[] =
    "#version 400\nlayout(vertices = 3) out;\nvoid main()\n{\n}\n";
const char kPassThroughEvalSource[] =
    "#version 400\nlayout(quads, equal_spacing, ccw) in;\nvoid main()\n{\n"
    "    gl_Position.x = gl_TessCoord.x;\n    gl_Position.y = gl_TessCoord.y;\n"
    "    gl_Position.z = gl_TessCoord.z;\n    gl_Position.w = 1.0;\n}\n";

// The built-in names whose use the link records, by kind: the first name of
// a kind in key order is the one looked for.
struct BuiltinNameMaps {
    std::map<std::string, int32_t> tessLevels{{"gl_TessLevelInner", 22}, {"gl_TessLevelOuter", 23}};
    std::map<std::string, int32_t> fragmentOutputs{{"gl_FragColor", 1},
                                                   {"gl_FragDepth", 2},
                                                   {"gl_FragDepthEXT", 2},
                                                   {"gl_SampleMask", 3},
                                                   {"gl_FragData", 4}};
    std::map<std::string, int32_t> vertexInputs{
        {"gl_VertexID", 1}, {"gl_InstanceID", 2}, {"gl_InstanceIDARB", 2}};

    static const std::string* FirstNameOfKind(const std::map<std::string, int32_t>& map,
                                              int32_t kind) {
        for (const auto& [name, k] : map) {
            if (k == kind) return &name;
        }
        return nullptr;
    }
};

const BuiltinNameMaps& NameMaps() {
    static const BuiltinNameMaps maps;
    return maps;
}

const char* StageKindText(GLenum shaderType) {
    switch (shaderType) {
        case GL_TESS_CONTROL_SHADER:
            return "tessellation control";
        case GL_TESS_EVALUATION_SHADER:
            return "tessellation evaluation";
        case GL_GEOMETRY_SHADER:
            return "geometry";
        case GL_FRAGMENT_SHADER:
            return "fragment";
        case GL_COMPUTE_SHADER:
            return "compute";
        default:
            return "vertex";
    }
}

void LinkEntry(ProgramObject* program, int32_t infoLine, const char* info, int32_t verboseLine,
               const char* verbose) {
    InfoLog::AppendEntry(&program->infoLog, "PO Link", kProgramObjectsSource, infoLine, info);
    if (verbose != nullptr) {
        InfoLog::AppendEntry(&program->verboseLog, "PO Link", kProgramObjectsSource, verboseLine,
                             verbose);
    }
}

// The link fails when a stage's kernel cannot be made on the device: a draw
// with the context's built-in kernel would ignore the program's stage.
void StageCompileFailure(ProgramObject* program, const GLContext* context, int stage) {
    static constexpr const char* kStageNames[kProgramStageCount] = {
        "vertex", "tessellation control", "tessellation evaluation", "geometry", "fragment",
        "compute"};
    char text[96];
    if (context != nullptr) {
        std::snprintf(text, sizeof(text), "ERROR: %s shader cannot be compiled for core family %d",
                      kStageNames[stage], context->device.platform.CoreFamily());
    } else {
        std::snprintf(text, sizeof(text), "ERROR: %s shader cannot be compiled",
                      kStageNames[stage]);
    }
    LinkEntry(program, 0, text, 0, text);
}

// The program stage of the first kernel of the chain ending at `last`
// whose (deferred) compile failed, or -1.
int FirstInvalidStage(const StageInstance* last) {
    // Kernels number their stages vertex, geometry, fragment, tessellation
    // control, tessellation evaluation, compute.
    static constexpr int kProgramStageOf[6] = {kVertex,      kGeometry, kFragment,
                                               kTessControl, kTessEval, kCompute};
    int failed = -1;
    for (const ShaderStageKernel* k = last != nullptr ? last->stageKernel : nullptr; k != nullptr;
         k = k->previousStageKernel) {
        if (k->valid == 0 && k->programType < 6) failed = kProgramStageOf[k->programType];
    }
    return failed;
}

// The components of a stage's own outputs (its built-in outputs not
// among them). A block's members are globals of their own beside it: they
// are counted, the block is not.
int64_t UserOutputComponents(const ShaderIR* ir) {
    int64_t sum = 0;
    for (GlslSymbol* symbol : ir->globalSymbols) {
        const GlslVariable* v = symbol != nullptr ? symbol->AsVariable() : nullptr;
        if (v == nullptr || v->isBuiltIn || v->isBlockDeclaration ||
            v->type.basicType == kBasicBlock)
            continue;
        const int32_t q = v->type.qualifier;
        // Plain, centroid (7) and sample (9) outputs.
        if (q == kQualVaryingOut || q == 7 || q == 9) sum += GlslType::ComponentCount(&v->type);
    }
    return sum;
}

// Version indices 4 to 9 are GLSL 1.50 and the later desktop versions.
bool IsCoreGeometryVersion(int32_t versionIndex) {
    return versionIndex >= 4 && versionIndex <= 9;
}

bool HasGlobalNamed(const ShaderIR* ir, const std::string& name) {
    if (ir == nullptr) return false;
    return FindGlobal(ir->globalSymbols, name.data(), name.size()) != nullptr;
}

// The hidden pass-through shader of a tessellation type, made in the
// context's namespace on first need; null when it cannot be had.
ShaderObject* GetPassThroughShader(GLContext* context, GLenum type) {
    if (context == nullptr) return nullptr;
    uint32_t* slot = type == GL_TESS_CONTROL_SHADER      ? &context->passThroughShaders.tessControl
                     : type == GL_TESS_EVALUATION_SHADER ? &context->passThroughShaders.tessEval
                                                         : nullptr;
    if (slot == nullptr) return nullptr;
    ShaderProgramObject* object = *slot != 0 ? ProgramNamespace::Lookup(context, *slot) : nullptr;
    if (object == nullptr) {
        *slot = ProgramNamespace::CreateShader(context, type);
        object = *slot != 0 ? ProgramNamespace::Lookup(context, *slot) : nullptr;
        if (object == nullptr || object->type != kShaderObjectType) return nullptr;
        const char* text =
            type == GL_TESS_CONTROL_SHADER ? kPassThroughControlSource : kPassThroughEvalSource;
        static_cast<ShaderObject*>(object)->SetSource(1, &text, nullptr);
    }
    return object->type == kShaderObjectType ? static_cast<ShaderObject*>(object) : nullptr;
}

// Adds a pass-through stage to the program; true when it was attached.
bool AddPassThroughStage(ProgramObject* program, GLContext* context, const CompileContext& compile,
                         GLenum type, std::vector<ShaderIR*>* list, uint32_t* programName) {
    ShaderObject* shader = GetPassThroughShader(context, type);
    if (shader == nullptr) return false;
    if (!shader->compiled) shader->Compile(compile);
    if (!shader->compiled) return false;
    if (!program->Attach(shader)) return false;
    shader->internal = 1;
    *programName = shader->name;
    list->push_back(shader->ir);
    return true;
}

// The first-stage and last-stage flags of a separable program's stage:
// hidden pass-through stages do not count.
void SeparableEnds(uint32_t mask, const ProgramObject& program, int stage, uint8_t* first,
                   uint8_t* last) {
    if (program.passThroughControlName != 0) mask &= ~(1u << kTessControl);
    if (program.passThroughEvalName != 0) mask &= ~(1u << kTessEval);
    int lowest = -1, highest = -1;
    for (int i = 0; i < kProgramStageCount; ++i) {
        if ((mask >> i) & 1) {
            if (lowest < 0) lowest = i;
            highest = i;
        }
    }
    *first = stage == lowest ? 1 : 0;
    *last = stage == highest ? 1 : 0;
}

// The stage's link arguments: its neighbour tables and interfaces.
ShaderSetLinkArguments NeighbourArguments(ProgramObject* p, int stage, uint32_t mask,
                                          ShaderIR* const results[]) {
    ShaderSetLinkArguments a;
    VaryingTable* vt = p->varyingTables;
    const bool passThroughControl = p->passThroughControlName != 0;
    // The nearest earlier stage with an object among the given ones.
    auto nearest = [&](std::initializer_list<int> candidates) -> int {
        for (int s : candidates) {
            if (p->stageSets[s] != nullptr) return s;
        }
        return -1;
    };
    int previous = -1;
    switch (stage) {
        case kVertex:
            a.outputVaryings = &vt[kVertex];
            break;
        case kTessControl:
            if (!passThroughControl) {
                a.inputVaryings = &vt[kVertex];
                a.outputVaryings = &vt[kTessControl];
                a.patchOutputs = &vt[kPatchTable];
                previous = kVertex;
            }
            break;
        case kTessEval:
            a.inputVaryings = passThroughControl ? &vt[kVertex] : &vt[kTessControl];
            a.outputVaryings = &vt[kTessEval];
            a.patchInputs = &vt[kPatchTable];
            previous = passThroughControl ? kVertex : kTessControl;
            break;
        case kGeometry:
            previous = nearest({kTessEval, kTessControl, kVertex});
            if (previous < 0) previous = kVertex;
            a.inputVaryings = &vt[previous];
            a.outputVaryings = &vt[kGeometry];
            break;
        case kFragment:
            previous = nearest({kGeometry, kTessEval, kTessControl, kVertex});
            if (previous >= 0) {
                a.inputVaryings = &vt[previous];
            } else if (p->separable && mask == (1u << kFragment)) {
                a.inputVaryings = &vt[kVertex];
            }
            a.outputVaryings = &vt[kFragment];
            break;
        default:
            a.inputVaryings = &vt[kCompute];
            previous = kCompute;
            break;
    }
    if (previous >= 0 && previous != stage) {
        a.prevStageInterface =
            p->stageSets[previous] != nullptr ? p->stageSets[previous]->ir : results[previous];
    } else if (previous == stage) {
        a.prevStageInterface = results[stage];
    }
    a.ownInterface = results[stage];
    if (stage == kCompute) a.isFirstStage = 1;
    if (p->separable) {
        SeparableEnds(mask, *p, stage, &a.isFirstStage, &a.isLastStage);
        a.separable = 1;
    }
    a.uniformManager = p->uniformManager;
    a.bufferBlockTable = &p->bufferBlockTable;
    a.attribBindings = &p->attribBindings;
    a.fragDataBindings = &p->fragDataBindings;
    a.fragDataLocations = &p->fragDataLocations;
    a.infoLog = &p->infoLog;
    a.verboseLog = &p->verboseLog;
    a.stageMask = mask;
    return a;
}

void RecordVertexBuiltins(ProgramObject* p, ShaderSetObject* set) {
    const BuiltinNameMaps& maps = NameMaps();
    for (int32_t kind : {1, 2}) {
        const std::string* name = BuiltinNameMaps::FirstNameOfKind(maps.vertexInputs, kind);
        if (name == nullptr || !HasGlobalNamed(set->ir, *name)) continue;
        const int32_t index = static_cast<int32_t>(set->activeAttributes.records.size() +
                                                   set->builtinInputs.records.size());
        set->builtinInputs.records.push_back(
            {kind == 1 ? "gl_VertexID" : "gl_InstanceID", index});
        if (kind == 2) p->usesInstanceID = 1;
    }
}

// Whether the linked stage reads the system value. gl_SamplePosition is
// computed from gl_SampleID, so the stage's globals hold gl_SampleID for
// either; the front end's marks tell which the shaders name.
bool ReadsSystemValue(const ShaderIR* ir, const SystemValueInput& input) {
    const bool samplePosition = std::strcmp(input.name, "gl_SamplePosition") == 0;
    if (samplePosition || std::strcmp(input.name, "gl_SampleID") == 0) {
        if (!HasGlobalNamed(ir, "gl_SampleID")) return false;
        return samplePosition ? ir->readsSamplePosition != 0
                              : ir->readsSampleId != 0 || ir->readsSamplePosition == 0;
    }
    return HasGlobalNamed(ir, input.name);
}

// The system-value inputs a tessellation, geometry or fragment stage reads.
void RecordSystemValueInputs(ShaderSetObject* set, int stage) {
    for (const SystemValueInput& input : kSystemValueInputs) {
        if (input.stage != stage || !ReadsSystemValue(set->ir, input)) continue;
        const int32_t index = static_cast<int32_t>(set->builtinInputs.records.size());
        set->builtinInputs.records.push_back({ListedSystemValueName(input), index});
    }
}

void RecordFragmentBuiltins(ProgramObject* p, ShaderSetObject* set) {
    if (VaryingTable* inputs = set->inputVaryings) {
        if (inputs->FindBuiltin(4, nullptr, true) != nullptr) p->fragmentBuiltinFacts[0] = 1;
        if (inputs->FindBuiltin(6, nullptr, true) != nullptr) p->fragmentBuiltinFacts[1] = 1;
        if (const VaryingEntry* mask = inputs->FindBuiltin(3, nullptr, true)) {
            const size_t n = std::min<size_t>(mask->words.size(), 8);
            for (size_t i = 0; i < n; ++i) p->fragmentBuiltinFacts[2 + i] = 1;
        }
    }
    struct Row {
        const char* name;
        int32_t glType;
        int32_t count;
    };
    static const Row kRows[] = {{"gl_FragColor", GL_FLOAT_VEC4, 1},
                                {"gl_FragDepth", GL_FLOAT, 1},
                                {"gl_SampleMask[0]", GL_INT, 1},
                                {"gl_FragData[0]", GL_FLOAT_VEC4, 8}};
    const BuiltinNameMaps& maps = NameMaps();
    for (int32_t kind = 1; kind <= 4; ++kind) {
        const std::string* name = BuiltinNameMaps::FirstNameOfKind(maps.fragmentOutputs, kind);
        if (name == nullptr || !HasGlobalNamed(set->ir, *name)) continue;
        const Row& row = kRows[kind - 1];
        const int32_t index = p->fragDataLocations.GetCount() +
                              static_cast<int32_t>(set->fragmentBuiltinOutputs.records.size());
        set->fragmentBuiltinOutputs.records.push_back(
            {row.name, index, static_cast<uint32_t>(row.glType), row.count});
    }
}

bool CapturesVaryings(const ProgramObject* p) {
    return p->programXfb != nullptr && ProgramXfb::HasVaryings(p->programXfb);
}

// The last stage before rasterisation (the highest of stages 0-3 in the
// mask); -1 when there is none.
int LastVertexProcessingStage(uint32_t mask) {
    for (int s = kGeometry; s >= kVertex; --s) {
        if ((mask >> s) & 1) return s;
    }
    return -1;
}

// A captured structure member names an element of each array of structures
// on its path and no element of a single structure: "s[1].m", "Blk.v[2].m",
// "t[0].s[1].m", not "s.m" or "s[0].m" of the other kind (the member's
// entry does not tell the structures' arrays from its own). A path that
// starts with a block name starts at the block's member. Fills `lookup`
// with the name each captured varying is found by: the structure arrays'
// subscripts as the one element of the fields' combined dimension
// ("t[1].s[0].m" of S s[2] as "t.s[2].m"); false fails the link.
bool CaptureLookupNames(const ProgramXfb* record, const ShaderIR* ir,
                        std::vector<std::string>* lookup) {
    lookup->assign(std::begin(record->names), std::end(record->names));
    if (ir == nullptr) return true;
    const auto arrayed = [](const GlslType* type) {
        return type->arraySizes != nullptr && !type->arraySizes->empty();
    };
    for (uint32_t i = 0; i < record->count; ++i) {
        if (record->entries[i].kind != kXfbVarying) continue;
        const std::string& name = record->names[record->entries[i].nameIndex];
        if (name.find('.') == std::string::npos) continue;
        // The path's parts without their subscripts, each one's subscript
        // (-1: none, -2: not a number).
        std::vector<std::string> parts;
        std::vector<std::string> texts;
        std::vector<int64_t> subscripts;
        for (size_t start = 0;;) {
            const size_t dot = name.find('.', start);
            const std::string part = name.substr(start, dot == std::string::npos
                                                            ? std::string::npos
                                                            : dot - start);
            const size_t open = part.find('[');
            parts.push_back(part.substr(0, open));
            texts.push_back(part);
            int64_t value = open == std::string::npos ? -1 : 0;
            if (open != std::string::npos) {
                const std::string digits = part.substr(open + 1);
                if (digits.size() < 2 || digits.size() > 10 || digits.back() != ']') value = -2;
                for (size_t k = 0; value >= 0 && k + 1 < digits.size(); ++k) {
                    if (digits[k] < '0' || digits[k] > '9')
                        value = -2;
                    else
                        value = value * 10 + (digits[k] - '0');
                }
            }
            subscripts.push_back(value);
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        const GlslType* type = nullptr;
        size_t level = 0;
        if (GlslSymbol* symbol = FindGlobal(ir->globalSymbols, parts[0].data(), parts[0].size());
            symbol != nullptr && symbol->AsVariable() != nullptr) {
            type = &symbol->AsVariable()->type;
        } else {
            const std::string member = "_O;" + parts[0] + ";" + parts[1];
            GlslSymbol* flattened = FindGlobal(ir->globalSymbols, member.data(), member.size());
            if (flattened == nullptr || flattened->AsVariable() == nullptr) continue;
            type = &flattened->AsVariable()->type;
            level = 1;
        }
        const size_t first = level;
        // Every part before the last is a structure (or array of them).
        int64_t combined = 0;
        int32_t structureArrays = 0;
        while (type != nullptr && type->members != nullptr && level + 1 < parts.size()) {
            if (arrayed(type) != (subscripts[level] != -1)) return false;
            if (arrayed(type)) {
                int64_t size = 1;
                for (int32_t dimension : *type->arraySizes) size *= dimension;
                if (type->arraySizes->size() != 1 || subscripts[level] < 0 ||
                    subscripts[level] >= size)
                    return false;
                combined = combined * size + subscripts[level];
                ++structureArrays;
            }
            ++level;
            const GlslType* next = nullptr;
            for (const GlslType* member : *type->members) {
                const PoolString* memberName =
                    member->names != nullptr ? member->names->memberName : nullptr;
                if (memberName != nullptr && *memberName == parts[level].c_str()) next = member;
            }
            type = next;
        }
        if (structureArrays < 2 || level + 1 != parts.size()) continue;
        std::string shown = first == 1 ? parts[0] + "." : "";
        for (size_t k = first; k < level; ++k) shown += parts[k] + (k + 1 < level ? "." : "");
        shown += "[" + std::to_string(combined) + "]." + texts[level];
        (*lookup)[record->entries[i].nameIndex] = shown;
    }
    return true;
}

// The captured varyings resolve against the outputs of the last
// vertex-processing stage once it is compiled; false fails the link.
bool ResolveCapturedVaryings(ProgramObject* p, int stage, uint32_t mask, ShaderSetObject* set) {
    if (!CapturesVaryings(p) || stage != LastVertexProcessingStage(mask)) return true;
    std::vector<std::string> lookup;
    if (!CaptureLookupNames(p->programXfb, set->ir, &lookup)) return false;
    std::string why;
    if (!ProgramXfb::ResolveVaryings(p->programXfb, &p->varyingTables[stage], lookup.data(),
                                     &why)) {
        InfoLog::AppendEntry(&p->infoLog, "Linker", "", 0, why);
        return false;
    }
    ProgramXfb::ComputeLayout(p->programXfb);
    // Every element of each captured varying keeps its register.
    set->capturedElements = ProgramXfb::CapturedElements(p->programXfb);
    return true;
}

// The stages transform feedback reads of a linked program, and the output
// map of its last vertex-processing stage: the vertex entry holds, after
// its header and position, one register per output register written, in
// ascending order; a position in the highest register lives in the header
// alone.
void RecordCaptureStageLayout(ProgramObject* p) {
    ShaderSetObject* const* stageSets = p->stageSets;
    ProgramStageLayout& layout = p->programXfb->stageLayout;
    layout.hasVertexStage = stageSets[kVertex] != nullptr ? 1 : 0;
    layout.separable = p->separable;
    layout.hasGeometryStage = stageSets[kGeometry] != nullptr ? 1 : 0;
    layout.hasTessEvaluationStage = stageSets[kTessEval] != nullptr ? 1 : 0;
    // What the last stage makes of its input decides the capture's modes.
    if (layout.hasGeometryStage != 0 && stageSets[kGeometry]->ir != nullptr)
        layout.geometryOutputPrimitive = stageSets[kGeometry]->ir->gsOutputPrimitive;
    if (layout.hasTessEvaluationStage != 0 && stageSets[kTessEval]->ir != nullptr) {
        layout.tessPrimitiveKind = stageSets[kTessEval]->ir->tesPrimitiveMode;
        layout.tessPointMode = stageSets[kTessEval]->ir->tesPointMode > 0 ? 1 : 0;
    }
    layout.pipelineConfiguration =
        (layout.hasGeometryStage != 0 ? 1 : 0) +
        (stageSets[kTessControl] != nullptr || layout.hasTessEvaluationStage != 0 ? 2 : 0);
    uint32_t mask = 0;
    for (int s = 0; s < kProgramStageCount; ++s) {
        if (stageSets[s] != nullptr) mask |= 1u << s;
    }
    const int last = LastVertexProcessingStage(mask);
    layout.outputMap.assign(VaryingTable::kRegisters, -1);
    if (last < 0) return;
    const VaryingTable& table = p->varyingTables[last];
    uint32_t written = 0, position = 0;
    for (const VaryingEntry& e : table.entries) {
        for (uint32_t word : e.words) {
            const uint32_t reg = (word >> 2) & 0x3FFFFF;
            if (reg >= VaryingTable::kRegisters) continue;
            written |= 1u << reg;
            if (std::string_view(e.name) == "gl_Position") position |= 1u << reg;
        }
    }
    uint32_t headerOnly = 0;
    if (written != 0 && (position & (1u << (31 - std::countl_zero(written)))) != 0) {
        headerOnly = position;
        written &= ~position;
    }
    int32_t next = 0;
    for (int32_t r = 0; r < VaryingTable::kRegisters; ++r) {
        if ((written >> r) & 1) layout.outputMap[r] = next++;
    }
    // A captured position the header pair alone holds is read from the
    // entry's start: it is register 1 there, and every other register lies
    // two further on.
    layout.fromEntryStart = 0;
    for (const VaryingEntry* record : p->programXfb->records) {
        if (record == nullptr) continue;
        for (uint32_t word : record->words) {
            const uint32_t reg = (word >> 2) & 0x3FFFFF;
            if (reg < VaryingTable::kRegisters && ((headerOnly >> reg) & 1) != 0)
                layout.fromEntryStart = 1;
        }
    }
    if (layout.fromEntryStart == 0) return;
    for (int32_t r = 0; r < VaryingTable::kRegisters; ++r) {
        if ((headerOnly >> r) & 1) {
            layout.outputMap[r] = 1;
        } else if (layout.outputMap[r] >= 0) {
            layout.outputMap[r] += 2;
        }
    }
}

// The per-vertex slots a pass-through tessellation-control stage copies:
// the registers the vertex stage writes; for a separable program, whose
// vertex stage may be another program's, also the position and the
// registers of the inputs its evaluation stage declares, by location or by
// name. Another program's vertex stage lays its outputs out by location,
// the built-ins at fixed registers up to the last: all of them are copied.
int32_t PassThroughSlotCount(const ProgramObject* p, const ShaderIR* evaluation) {
    const VaryingTable& vertex = p->varyingTables[kVertex];
    if (p->separable && vertex.entries.empty()) return 32;
    int32_t count = static_cast<int32_t>(
        std::min<uint32_t>(vertex.highestRegister + (vertex.highestComponent != 0 ? 1 : 0), 32));
    if (p->separable && evaluation != nullptr && evaluation->root != nullptr) {
        VaryingNameSet names;
        InputLocationTraverser inputs(&names);
        if (inputs.Run(evaluation->root) == 0) {
            const int32_t read =
                std::max(inputs.highestLocation, static_cast<int32_t>(names.size())) + 1;
            count = std::min(std::max(count, read), 32);
        }
    }
    return count;
}

void PostProgramLinkFailure(GLContext* context, ProgramObject* program) {
    if (context == nullptr || !context->debugOutput.enabled) return;
    const char* label = program->label != nullptr ? program->label : "";
    InsertDebugMessageV(&context->debugOutput, context, kDebugSourceShaderCompiler, kDebugTypeError,
                        1, kDebugSeverityHigh, "GLSL link failed for program %d, \"%s\": %s",
                        static_cast<int>(program->name), label, program->infoLog.text.c_str());
}

// A compatibility context links a program without shaders: every stage of
// its draws is fixed-function.
bool FixedFunctionProgram(uint32_t mask, const ContextApiInfo& api) {
    return mask == 0 && !api.es && api.profile == 1 && !api.forwardCompatible;
}

// The link's per-stage results: destroyed unless a stage object took them.
struct LinkResults {
    ShaderIR* ir[kProgramStageCount] = {};
    ~LinkResults() {
        for (ShaderIR*& r : ir) ShaderIR::Destroy(r);
    }
};

// A geometry shader that folded gl_VerticesIn at its compile, not knowing
// the program's input type, is compiled again with the vertex count this
// link gives it (the input layout of a shader of the stage, else the
// program's GL_GEOMETRY_INPUT_TYPE). The new results stand in `list` for
// the link's duration; 0 when one of them does not compile.
int CompileForInputVertices(ProgramObject* program, const CompileContext& compile,
                            std::vector<ShaderIR*>* list,
                            std::vector<std::unique_ptr<ShaderIR, void (*)(ShaderIR*)>>* owned) {
    int32_t primitive = program->geometryInputType;
    for (const ShaderIR* ir : *list) {
        if (ir->gsInputPrimitive != -1) primitive = ir->gsInputPrimitive;
    }
    const int32_t count = GeometryInputVertices(primitive);
    for (ShaderProgramObject* object : program->attached) {
        auto* shader = static_cast<ShaderObject*>(object);
        if (shader->Stage() != kGeometry || shader->ir == nullptr ||
            shader->ir->verticesInFolded == -1 || shader->ir->verticesInFolded == count) {
            continue;
        }
        const auto slot = std::find(list->begin(), list->end(), shader->ir);
        if (slot == list->end()) continue;
        owned->emplace_back(ShaderIR::Create(), ShaderIR::Destroy);
        ShaderIR* ir = owned->back().get();
        if (ir == nullptr) {
            LinkEntry(program, 0, "Out of resource error.", 0, nullptr);
            return 0;
        }
        CompileContext known = compile;
        known.verticesIn = count;
        InfoLog shaderLog, compilerLog;
        int32_t warnings = 0;
        if (CompileGlslShader(known, shader->foldedSources, kGeometry, ir, &shaderLog, &compilerLog,
                              &warnings) != kCompileSuccess) {
            const std::string text =
                "ERROR: the geometry shader does not compile with gl_VerticesIn " +
                std::to_string(count) + ":\n" + shaderLog.text + compilerLog.text;
            LinkEntry(program, 0, text.c_str(), 0, text.c_str());
            return 0;
        }
        *slot = ir;
    }
    return 1;
}

}  // namespace

void ProgramObject::Link(GLContext* context, const CompileContext& compile,
                         const StageCompileTables& tables) {
    bool postAfterUnlock = false;
    {
        CompilerLockHold lock;
        postAfterUnlock = RunLink(context, compile, tables);
        // The reload test: every link goes through a save and a load.
        if (GetBoolSetting(Setting::ZIV_testProgramBinary)) TestBinaryRoundTrip(context);
    }
    // The early failures post their debug message once the lock is free.
    if (postAfterUnlock) PostProgramLinkFailure(context, this);
}

bool ProgramObject::RunLink(GLContext* context, const CompileContext& compile,
                            const StageCompileTables& tables) {
    std::vector<ShaderIR*> lists[kProgramStageCount];
    LinkResults results;
    uint32_t mask = 0;
    linkStatus = 1;
    bool postLate = false;
    linkedBinaryRetrievableHint = binaryRetrievableHint;

    for (ShaderProgramObject* object : attached) {
        auto* shader = static_cast<ShaderObject*>(object);
        if (!shader->compiled && shader->compilePending) shader->Compile(compile);
    }
    infoLog.text.clear();
    fragDataLocations.Reset();
    for (ShaderProgramObject* object : attached) {
        auto* shader = static_cast<ShaderObject*>(object);
        if (!shader->compiled) {
            const std::string message = std::string("Attached ") +
                                        StageKindText(shader->shaderType) +
                                        " shader is not compiled.";
            InfoLog::AppendEntry(&infoLog, "Linker", "", 0, message);
            linkStatus = 0;
            break;
        }
        lists[shader->Stage()].push_back(shader->ir);
    }
    std::vector<std::unique_ptr<ShaderIR, void (*)(ShaderIR*)>> recompiled;
    if (linkStatus)
        linkStatus = CompileForInputVertices(this, compile, &lists[kGeometry], &recompiled);
    if (linkStatus) {
        for (int s = 0; s < kProgramStageCount; ++s) {
            if (lists[s].empty()) continue;
            mask |= 1u << s;
            results.ir[s] = ShaderIR::Create();
        }
        linkStatus = FixedFunctionProgram(mask, compile.host->ApiInfo()) ||
                             CheckAttachments(this, separable, mask, compile.host->ApiInfo())
                         ? 1
                         : 0;
    }
    if (linkStatus) {
        if (passThroughControlName == 0 && !lists[kTessEval].empty() &&
            lists[kTessControl].empty() &&
            AddPassThroughStage(this, context, compile, GL_TESS_CONTROL_SHADER,
                                &lists[kTessControl], &passThroughControlName)) {
            results.ir[kTessControl] = ShaderIR::Create();
            mask |= 1u << kTessControl;
        }
        if (passThroughEvalName == 0 && !lists[kTessControl].empty() && lists[kTessEval].empty() &&
            AddPassThroughStage(this, context, compile, GL_TESS_EVALUATION_SHADER,
                                &lists[kTessEval], &passThroughEvalName)) {
            results.ir[kTessEval] = ShaderIR::Create();
            mask |= 1u << kTessEval;
        }
        hiddenStages = static_cast<uint8_t>((passThroughControlName != 0 ? 1u : 0u) |
                                            (passThroughEvalName != 0 ? 2u : 0u));
        for (int s = 0; s < kProgramStageCount; ++s) {
            if (((mask >> s) & 1) && results.ir[s] == nullptr) {
                LinkEntry(this, 0, "Out of resource error.", 0, "Failed to create SSO.");
                linkStatus = 0;
            }
        }
    }
    if (linkStatus) {
        if (ShaderIR* r = results.ir[kTessControl]) {
            r->tcsInputArrayUsed = tessControlLayout[0];
            r->tcsOutputVertices = tessControlLayout[1];
        }
        if (ShaderIR* r = results.ir[kTessEval]) {
            r->tesPrimitiveMode = tessEvalPrimitiveMode;
            r->tesVertexSpacing = tessEvalSpacing;
            r->tesVertexOrder = tessEvalVertexOrder;
            r->tesPointMode = tessEvalPointMode;
        }
        if (ShaderIR* r = results.ir[kGeometry]) {
            r->gsInputPrimitive = geometryInputType;
            r->gsOutputPrimitive = geometryOutputType;
            r->gsMaxVertices = geometryVerticesOut;
            r->gsInvocations = geometryInvocations;
        }
        if (ShaderIR* r = results.ir[kCompute]) {
            std::copy(std::begin(computeLocalSize), std::end(computeLocalSize), r->csLocalSize);
        }
        LinkSettings settings;
        settings.temporaryMatrixLayout = GetIntSetting(Setting::ZIV_temporaryMatrixLayout);
        settings.bboxOptEnable = GetIntSetting(Setting::ZIV_bboxOptEnable);
        settings.separable = separable;
        if (mask != 0 && LinkProgram(compile.compiler, settings, lists, results.ir,
                                     passThroughControlName != 0, &infoLog,
                                     &verboseLog) != kLinkSuccess) {
            linkStatus = 0;
        }
    }
    if (linkStatus) {
        // The new manager before the old one goes: a failure keeps the old.
        auto* manager = new (std::nothrow) UniformManager();
        if (manager == nullptr) {
            LinkEntry(this, 692, "Out of resource error.", 691,
                      "Failed to create uniform manager.");
            linkStatus = 0;
            return false;
        }
        delete uniformManager;
        uniformManager = manager;
        bufferBlockTable.Clear();
        for (int s = 0; s < kProgramStageCount; ++s) {
            varyingTables[s].Reset();
            ShaderSetObject::Release(stageSets[s], context);
            stageSets[s] = nullptr;
        }
        varyingTables[kPatchTable].Reset();
        if (CapturesVaryings(this)) programXfb->needsResolve = 1;
        postLate = true;
    }
    const bool singleGraphicsStage =
        (mask & 0xEu) == 0 && ((mask & 1u) != 0) != ((mask & 16u) != 0);
    if (linkStatus && !singleGraphicsStage && !CapturesVaryings(this) && !separable) {
        // Outputs the next stage does not read become ordinary globals.
        VaryingNameSet sets[2];
        int current = 0;
        for (int s = kFragment; s >= kVertex; --s) {
            if (!((mask >> s) & 1)) continue;
            if (s == kTessControl && passThroughControlName != 0) continue;
            if (results.ir[s] == nullptr || results.ir[s]->root == nullptr) continue;
            sets[current].clear();
            OutputPruneTraverser prune(s, &sets[current], &sets[1 - current]);
            prune.Walk(results.ir[s]->root, nullptr);
            current = 1 - current;
        }
    }
    // The tessellation state this program's stages compile against.
    TessellationCompileState tessellation;
    tessellation.passThrough = passThroughControlName != 0 ? 1 : 0;
    if (results.ir[kTessEval] != nullptr) {
        tessellation.valueA = results.ir[kTessEval]->tesPrimitiveMode;
        tessellation.valueB = results.ir[kTessEval]->tesVertexSpacing;
    }
    CompileContext stageCompile = compile;
    stageCompile.tessellation = &tessellation;
    stageReselectPending = 0;
    // With a device the linking context's instances hold stage kernels.
    const ContextStageKernels kernels(context);
    // With shader I/O optimisation a vertex-and-fragment program defers the
    // vertex compile until the fragment stage knows which outputs it reads.
    const uint8_t vertexFragmentOnly =
        GetIntSetting(Setting::ZIV_shadersIOOptimization) > 1 && mask == 0x11 ? 1 : 0;
    // On a device, a stage whose compiled variants make no hardware kernel
    // on its core family fails the link: a draw would run without it. The
    // pass-through control stage is the program's own and is not named.
    // A geometry stage may emit at most GL_MAX_GEOMETRY_OUTPUT_VERTICES
    // vertices: more would not fit the entry the stage writes them to.
    constexpr int32_t kMaxGeometryOutputVertices = 256;
    if (linkStatus && results.ir[kGeometry] != nullptr &&
        results.ir[kGeometry]->gsMaxVertices > kMaxGeometryOutputVertices) {
        char text[96];
        std::snprintf(text, sizeof(text),
                      "ERROR: geometry shader max_vertices %d exceeds the maximum of %d",
                      results.ir[kGeometry]->gsMaxVertices, kMaxGeometryOutputVertices);
        LinkEntry(this, 0, text, 0, text);
        linkStatus = 0;
    }
    // The output vertex count times the components of the outputs a vertex
    // carries may not pass GL_MAX_GEOMETRY_TOTAL_OUTPUT_COMPONENTS.
    constexpr int64_t kMaxGeometryTotalOutputComponents = 1024;
    if (linkStatus && results.ir[kGeometry] != nullptr &&
        results.ir[kGeometry]->gsMaxVertices > 0) {
        const int64_t vertices = results.ir[kGeometry]->gsMaxVertices;
        const int64_t components = UserOutputComponents(results.ir[kGeometry]);
        if (vertices * components > kMaxGeometryTotalOutputComponents) {
            char text[160];
            std::snprintf(text, sizeof(text),
                          "ERROR: geometry shader output of %lld vertices of %lld components "
                          "exceeds the maximum of %lld total components",
                          static_cast<long long>(vertices), static_cast<long long>(components),
                          static_cast<long long>(kMaxGeometryTotalOutputComponents));
            LinkEntry(this, 0, text, 0, text);
            linkStatus = 0;
        }
    }
    // A geometry stage whose shaders give no output vertex count takes the
    // program's (glProgramParameteri); a count of 0 there does not link.
    if (linkStatus && results.ir[kGeometry] != nullptr && results.ir[kGeometry]->gsMaxVertices == 0 &&
        std::none_of(lists[kGeometry].begin(), lists[kGeometry].end(),
                     [](const ShaderIR* ir) { return ir->gsMaxVertices != -1; })) {
        const char text[] = "ERROR: geometry shader output vertex count is 0";
        LinkEntry(this, 0, text, 0, text);
        linkStatus = 0;
    }
    // GLSL 1.50 and later geometry shaders take their primitive types from
    // their own layouts only (the program's parameters serve the extension's
    // older shaders): some shader must give each of them.
    if (linkStatus && results.ir[kGeometry] != nullptr &&
        std::all_of(lists[kGeometry].begin(), lists[kGeometry].end(),
                    [](const ShaderIR* ir) { return IsCoreGeometryVersion(ir->versionIndex); })) {
        const auto& shaders = lists[kGeometry];
        const bool inputGiven = std::any_of(shaders.begin(), shaders.end(), [](const ShaderIR* ir) {
            return ir->gsInputLayoutDeclared != 0;
        });
        const bool outputGiven =
            std::any_of(shaders.begin(), shaders.end(),
                        [](const ShaderIR* ir) { return ir->gsOutputPrimitive != -1; });
        const char* text =
            !inputGiven    ? "ERROR: geometry shader input primitive type is not specified"
            : !outputGiven ? "ERROR: geometry shader output primitive type is not specified"
                           : nullptr;
        if (text != nullptr) {
            LinkEntry(this, 0, text, 0, text);
            linkStatus = 0;
        }
    }
    if (linkStatus && kernels.Get() != nullptr) {
        const int32_t family = context->device.platform.CoreFamily();
        for (int s = 0; s < kProgramStageCount; ++s) {
            if (((mask >> s) & 1) == 0 || StageMakesHwKernels(static_cast<uint32_t>(s), family))
                continue;
            if (s == kTessControl && passThroughControlName != 0) continue;
            StageCompileFailure(this, context, s);
            linkStatus = 0;
        }
    }
    StageInstance* previous = nullptr;
    // A stage without an object fails the link but the later stages are
    // still made; any other failure ends the loop.
    const bool stageLoop = linkStatus != 0;
    for (int s = 0; s < kProgramStageCount && stageLoop; ++s) {
        if (!((mask >> s) & 1)) continue;
        ShaderSetLinkArguments arguments = NeighbourArguments(this, s, mask, results.ir);
        arguments.xfb = programXfb;
        // The captured outputs stay in the stage's entry whatever the next
        // stage reads.
        arguments.transformFeedbackVaryingCount =
            programXfb != nullptr ? programXfb->varyingCount : 0;
        if (s == kTessControl && passThroughControlName != 0) {
            tessellation.attributeCount = PassThroughSlotCount(this, results.ir[kTessEval]);
        }
        ShaderSetObject* set =
            CreateShaderSetObjectFromIR(static_cast<uint32_t>(s), results.ir[s], arguments);
        if (set == nullptr) {
            LinkEntry(this, 1018, "Out of resource error.", 1017, "Failed to create SSO.");
            linkStatus = 0;
            continue;
        }
        stageSets[s] = set;
        results.ir[s] = nullptr;
        if (s == kTessControl && passThroughControlName == 0 && set->ir->tcsOutputVertices == -1) {
            LinkEntry(this, 1037,
                      "Tessellation control shader - output patch vertex count is not specified.",
                      1033, "Failed to create SSO.");
            linkStatus = 0;
            break;
        }
        if (s == kTessEval) {
            if (set->ir->tesPrimitiveMode == -1) {
                LinkEntry(this, 1051,
                          "Tessellation evaluation shader - primitive mode is not specified.", 1047,
                          "Failed to create SSO.");
                linkStatus = 0;
                break;
            }
            // The evaluation stage reads the patches the control stage
            // writes: its input control points are the control stage's
            // output vertices.
            if (const ShaderSetObject* control = stageSets[kTessControl]) {
                set->ir->tcsInputArrayUsed = control->ir->tcsOutputVertices;
                set->ir->tcsOutputVertices = control->ir->tcsOutputVertices;
            }
        }
        if (s == kVertex) usesInstanceID = 0;
        if (s == kCompute) usesNumWorkGroups = 0;
        if (s == kFragment)
            std::fill(std::begin(fragmentBuiltinFacts), std::end(fragmentBuiltinFacts), 0);
        std::unique_ptr<KernelRecord> record(set->CompileBackEnd(stageCompile, tables));
        if (record == nullptr) {
            linkStatus = 0;
            break;
        }
        if (!ResolveCapturedVaryings(this, s, mask, set)) {
            linkStatus = 0;
            break;
        }
        StageInstance* instance = nullptr;
        if (set->CreateStageInstance(context, record.get(), &instance, kernels.Get(),
                                     vertexFragmentOnly, previous) != 0) {
            StageCompileFailure(this, context, s);
            linkStatus = 0;
            break;
        }
        // A deferred compile of an earlier stage ran with this one.
        if (const int failed = FirstInvalidStage(previous); failed >= 0) {
            StageCompileFailure(this, context, failed);
            linkStatus = 0;
            break;
        }
        // The attribute setup routes a fixed number of fragment input
        // slots; inputs past them would read undefined values.
        if (s == kFragment && kernels.Get() != nullptr && instance != nullptr) {
            const uint32_t slots = FragmentInputSlotCount(instance->stageKernel);
            if (slots > kAttributeSetupInputs) {
                char text[112];
                std::snprintf(text, sizeof(text),
                              "ERROR: fragment shader reads %u input slots, more than the %u the "
                              "attribute setup routes",
                              slots, kAttributeSetupInputs);
                LinkEntry(this, 0, text, 0, text);
                linkStatus = 0;
                break;
            }
            const uint32_t misplaced = FragmentInputsOutOfPlace(
                instance->stageKernel, previous != nullptr ? previous->stageKernel : nullptr);
            if (misplaced != 0) {
                char text[128];
                std::snprintf(text, sizeof(text),
                              "ERROR: %u fragment input slots past the %u of the attribute setup "
                              "do not meet their vertex outputs",
                              misplaced, kAttributeSetupEntries);
                LinkEntry(this, 0, text, 0, text);
                linkStatus = 0;
                break;
            }
        }
        previous = instance;
        stageReselectPending |= set->reselectPending;
        record.reset();
        if (s == kVertex) {
            RecordVertexBuiltins(this, set);
        } else {
            RecordSystemValueInputs(set, s);
        }
        if (s == kFragment) RecordFragmentBuiltins(this, set);
        if (s == kCompute && HasGlobalNamed(set->ir, "gl_NumWorkGroups")) usesNumWorkGroups = 1;
        for (int i = 0; i < 2; ++i) {
            if (capabilityFlags[i] == 0) capabilityFlags[i] = set->capabilityFlags[i];
        }
    }
    if (postLate) {
        if (GetIntSetting(Setting::ZIV_shadersIOOptimization) == 0) {
            ComputeVertexAttribMask();
        }
        pipelineConfiguration =
            (stageSets[kGeometry] != nullptr ? 1u : 0u) +
            (stageSets[kTessControl] != nullptr || stageSets[kTessEval] != nullptr ? 2u : 0u);
        if (uniformManager != nullptr) uniformManager->PruneInactiveUniforms();
    }
    if (linkStatus) {
        if (const ShaderSetObject* g = stageSets[kGeometry]) {
            geometryInputType = g->ir->gsInputPrimitive;
            geometryOutputType = g->ir->gsOutputPrimitive;
            geometryVerticesOut = g->ir->gsMaxVertices;
            geometryInvocations = g->ir->gsInvocations;
        }
        if (const ShaderSetObject* c = stageSets[kTessControl]) {
            tessControlLayout[0] = c->ir->tcsInputArrayUsed;
            tessControlLayout[1] = c->ir->tcsOutputVertices;
        }
        if (const ShaderSetObject* e = stageSets[kTessEval]) {
            tessEvalPrimitiveMode = e->ir->tesPrimitiveMode;
            tessEvalSpacing = e->ir->tesVertexSpacing;
            tessEvalVertexOrder = e->ir->tesVertexOrder;
            tessEvalPointMode = e->ir->tesPointMode;
        }
        if (const ShaderSetObject* c = stageSets[kCompute]) {
            std::copy(std::begin(c->ir->csLocalSize), std::end(c->ir->csLocalSize),
                      computeLocalSize);
        }
        if (uniformManager != nullptr) {
            uniformManager->hasComputeStage = stageSets[kCompute] != nullptr ? 1 : 0;
        }
        if (programXfb != nullptr) RecordCaptureStageLayout(this);
        blockBindingsPrepared = 0;
        uniformsChanged = 1;
        ++linkGeneration;
    } else if (postLate) {
        PostProgramLinkFailure(context, this);
    }
    allowedDrawModes = GetAllowedDrawModes();
    if (linkStatus) {
        for (ShaderProgramObject* object : attached) {
            auto* shader = static_cast<ShaderObject*>(object);
            if (shader->compiled) shader->ReleaseCompiledResult();
        }
    }
    return !linkStatus && !postLate;
}

void ProgramObject::DetachPassThroughShaders(GLContext* context) {
    for (uint32_t* shader : {&passThroughControlName, &passThroughEvalName}) {
        if (*shader != 0) ProgramNamespace::DetachShader(context, name, *shader);
        *shader = 0;
    }
    hiddenStages = 0;
}

void LinkProgramWithContext(GLContext* context, GlslHost* host, const StageCompileTables& tables,
                            ProgramObject* program) {
    program->DetachPassThroughShaders(context);
    const CompileContext compile{host, &context->glslCompiler, nullptr};
    program->Link(context, compile, tables);
    if (program->linkStatus && !program->stageReselectPending) {
        UniformManager::PushAllUniforms(program->stageSets);
    }
    // The pipelines using the program take its new stages (or lose the old).
    program->UpdatePipelines(context);
    if (!program->linkStatus && context->debugOutput.enabled) {
        InsertDebugMessageV(&context->debugOutput, context, kDebugSourceShaderCompiler,
                            kDebugTypeError, 1, kDebugSeverityHigh, "GLSL link failed: %s",
                            program->infoLog.text.c_str());
    }
}
