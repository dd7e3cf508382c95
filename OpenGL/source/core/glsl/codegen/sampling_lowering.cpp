// Texture sampling: the lowerer's dispatch by operation code and sampler
// type, the preparation of coordinates, references and extra operands, and
// the assembly of the IL sampling instruction.
#include <algorithm>
#include <cstring>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/code_generator_operands.h"
#include "OpenGL/source/core/glsl/codegen/double_lanes.h"
#include "OpenGL/source/core/glsl/codegen/operation_opcode_tables.h"
#include "OpenGL/source/core/glsl/codegen/operator_lowerer.h"
#include "OpenGL/source/core/glsl/codegen/sampling_support.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"
#include "OpenGL/source/core/glsl/semantic/glsl_nodes.h"
#include "compiler/il/il_operand.h"

namespace {

struct FlagRow {
    int32_t code;
    int32_t opcode;
    uint8_t bytes[7];
};

constexpr FlagRow kFlagRows[] = {
#define SAMPLING_FLAGS(code, il, r, p, l, b, c, s, g) {code, il, {r, p, l, b, c, s, g}},
#include "OpenGL/source/core/glsl/codegen/sampling_flags.def"
#undef SAMPLING_FLAGS
};
static_assert(sizeof kFlagRows / sizeof kFlagRows[0] == kSamplingCodeCount);

}  // namespace

namespace sampling_support {

bool IsArraySampler(int32_t t) {
    return (t >= 5143 && t <= 5148) || t == 5150 || (t >= 5159 && t <= 5161) || t == 5163 ||
           (t >= 5171 && t <= 5173) || t == 5175;
}

bool IsOneDimensionalSampler(int32_t t) {
    return t == 5136 || t == 5143 || t == 5146 || t == 5155 || t == 5159 || t == 5167 || t == 5171;
}

// Integer samplers that the integer emulation takes, cubes excepted.
bool IsEmulatedIntegerSampler(int32_t t) {
    return (t >= 5155 && t <= 5157) || t == 5159 || t == 5160 || (t >= 5162 && t <= 5164) ||
           (t >= 5167 && t <= 5169) || t == 5171 || t == 5172 || (t >= 5174 && t <= 5176);
}

bool IsGatherOpcode(int32_t opcode) {
    return opcode == 287 || opcode == 335 || opcode == 336 || opcode == 337;
}

bool IsShadowOpcode(int32_t opcode) {
    return opcode == 268 || (opcode >= 270 && opcode <= 273) || opcode == 276 || opcode == 277 ||
           opcode == 290;
}

int32_t CoordinateDimension(int32_t t) {
    switch (t) {
        case 5136:
        case 5155:
        case 5167:
            return 1;
        case 5137:
        case 5140:
        case 5141:
        case 5143:
        case 5146:
        case 5151:
        case 5152:
        case 5156:
        case 5159:
        case 5164:
        case 5168:
        case 5171:
        case 5176:
        case 5181:
            return 2;
        case 5138:
        case 5139:
        case 5142:
        case 5144:
        case 5147:
        case 5157:
        case 5158:
        case 5160:
        case 5169:
        case 5170:
        case 5172:
            return 3;
        case 5145:
        case 5148:
        case 5161:
        case 5173:
            return 4;
        default:
            return 0;
    }
}

// The selector a texture swizzle enum reads; GL_ZERO and GL_ONE read the
// component's own channel (a constant overwrites it afterwards).
int32_t SwizzleSelector(int32_t e, int32_t component) {
    switch (e) {
        case kRed:
            return 0;
        case kGreen:
            return 1;
        case kBlue:
            return 2;
        case kAlpha:
            return 3;
        case 0:
        case 1:
            return component;
        default:
            return 4;
    }
}

// The gathered channel of a requested component's swizzle enum; -1 keeps
// the sampler's selectors.
int32_t GatherSelector(int32_t e) {
    return e == kRed ? -1 : SwizzleSelector(e, 0);
}

// A copy of `v` reading one component everywhere.
CodegenValue Replicated(const CodegenValue& v, int32_t selector) {
    CodegenValue r = v;
    for (int32_t& s : r.selectors) s = selector;
    return r;
}

// A full view of a temporary: all components written, identity selectors.
CodegenValue FullView(uint32_t id, int32_t type) {
    CodegenValue v = CodegenValue::Register(id, type, 4);
    for (bool& e : v.enables) e = true;
    return v;
}

CodegenValue Writing(CodegenValue v, std::initializer_list<int32_t> components) {
    for (bool& e : v.enables) e = false;
    for (int32_t c : components) v.enables[c] = true;
    return v;
}

// The register id of an element's first parameter register in `block`
// (flat numbers 300 + 96 x block onwards); false when it has none.
bool ParameterRegister(const RegisterRecord* record, uint32_t element, uint32_t block,
                       uint32_t* id) {
    if (record == nullptr || element >= record->samplerElements.size()) return false;
    const RegisterRecord::SamplerElement& e = record->samplerElements[element];
    const uint32_t first = 300 + 96 * block;
    for (size_t k = 0; k < e.registerNumbers.size() && k < e.registerIds.size(); ++k) {
        if (e.registerNumbers[k] >= first && e.registerNumbers[k] < first + 96) {
            *id = e.registerIds[k];
            return true;
        }
    }
    return false;
}

}  // namespace sampling_support

using namespace sampling_support;

bool ConstantSamplerOffset(const RegisterManager* manager, const CodegenValue& sampler,
                           uint32_t* offset) {
    bool first = true;
    uint32_t firstElement = 0, firstCount = 1, accumulator = 0;
    for (const CodegenValue* level = &sampler; level != nullptr; level = level->chainLink) {
        if (level->elementIndex == nullptr) continue;
        const VariableRecord* r = manager != nullptr && level->registerId != 0
                                      ? manager->LookupRegister(level->registerId)
                                      : nullptr;
        // The index of a structure array's member counts its flattened
        // instances.
        const uint32_t count =
            r == nullptr ? 1
            : r->registerClass == kClassUniform
                ? static_cast<uint32_t>(manager->FlattenedElementCount(r->descriptor))
                : static_cast<uint32_t>(std::max(r->descriptor.elementCount, 1));
        const uint32_t element =
            level->elementIndex->registerId == 0 ? level->elementIndex->immediate.words[0] : 0;
        // A constant element names one of the level's elements.
        if (r != nullptr && element >= count) return false;
        if (first) {
            firstElement = element;
            firstCount = count;
            first = false;
        } else {
            accumulator = accumulator * count + element;
        }
    }
    *offset = firstElement + firstCount * accumulator;
    return true;
}

int32_t SamplerIndexKind(const CodegenValue& sampler) {
    if (sampler.elementIndex != nullptr) return sampler.elementIndex->registerId == 0 ? 0 : 1;
    if (sampler.componentIndex != nullptr) return sampler.componentIndex->registerId == 0 ? 2 : 3;
    return 4;
}

OperatorLowerer::OperatorLowerer(ShaderCodeGenerator* generator, StageProgramResources* resources)
    : generator(generator), resources(resources) {
    InitSamplingFlags();
    struct Constant {
        int32_t type;
        uint32_t word;
        uint32_t count;
    };
    auto f = [](float x) {
        uint32_t w;
        std::memcpy(&w, &x, 4);
        return w;
    };
    const Constant constants[18] = {
        {kCodegenFloat, f(-1.0f), 4}, {kCodegenFloat, f(0.0f), 4},   {kCodegenFloat, f(0.5f), 4},
        {kCodegenFloat, f(1.0f), 4},  {kCodegenFloat, f(1.5f), 4},   {kCodegenFloat, f(2.0f), 4},
        {kCodegenFloat, f(3.0f), 4},  {kCodegenFloat, f(4.0f), 4},   {kCodegenFloat, f(5.0f), 4},
        {kCodegenFloat, f(6.0f), 4},  {kCodegenInt, 0xFFFFFFFFu, 4}, {kCodegenInt, 0, 4},
        {kCodegenInt, 1, 4},          {kCodegenInt, 2, 4},           {kCodegenInt, 0, 1},
        {kCodegenInt, 1, 1},          {kCodegenInt, 3, 1},           {kCodegenInt, 4, 1},
    };
    for (uint32_t i = 0; i < 18; ++i)
        values[i] =
            CodegenValue::Immediate(constants[i].type, constants[i].word, constants[i].count);
}

void OperatorLowerer::InitSamplingFlags() {
    for (const FlagRow& row : kFlagRows) {
        SamplingOperationFlags& f = samplingFlags[row.code - kFirstSamplingCode];
        f = SamplingOperationFlags{};
        f.rectangle = row.bytes[0];
        f.projective = row.bytes[1];
        f.lod = row.bytes[2];
        f.bias = row.bytes[3];
        f.cube = row.bytes[4];
        f.shadow = row.bytes[5];
        f.gradients = row.bytes[6];
    }
}

RegisterRecord* OperatorLowerer::SamplerRecord(const ILOperandDesc& sampler) const {
    RegisterManager* manager = resources->Manager();
    if (manager == nullptr ||
        DecodeRegisterNumber(sampler.registerId).registerClass != kClassUniform)
        return nullptr;
    return static_cast<RegisterRecord*>(manager->LookupRegister(sampler.registerId));
}

bool OperatorLowerer::ExtractConstantOffset(int32_t code, CodegenValueList* arguments,
                                            int32_t offset[3]) {
    offset[0] = offset[1] = offset[2] = 0;
    size_t at = 2;
    switch (code) {
        case 147:
        case 148:
        case 155:
        case 156:
        case 161:
        case 162:
        case 165:
        case 185:
        case 186:
        case 187:
        case 188:
        case 193:
            at = 3;
            break;
        case 171:
        case 175:
        case 177:
        case 180:
        case 182:
        case 184:
        case 208:
        case 209:
        case 211:
        case 212:
        case 213:
        case 214:
            at = 4;
            break;
        default:
            break;
    }
    if (at >= arguments->size()) return false;
    const CodegenValue& v = (*arguments)[at];
    const uint32_t filled = v.componentCount >= 3 ? 3 : v.componentCount;
    for (uint32_t c = 0; c < filled; ++c) {
        int32_t value = 0;
        switch (v.componentType) {
            case kCodegenInt:
            case kCodegenUnsigned:
                value = static_cast<int32_t>(v.immediate.words[c]);
                break;
            case kCodegenFloat: {
                float x;
                std::memcpy(&x, &v.immediate.words[c], 4);
                // Saturating truncation: no out-of-range conversion.
                value = !(x == x)             ? 0
                        : x >= 2147483647.0f  ? INT32_MAX
                        : x <= -2147483648.0f ? INT32_MIN
                                              : static_cast<int32_t>(x);
                break;
            }
            case kCodegenBool:
                value = static_cast<int32_t>(v.immediate.words[c] & 0xFF);
                break;
            default:
                return true;
        }
        offset[c] = value;
    }
    arguments->erase(arguments->begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

int32_t OperatorLowerer::LowerSampling(int32_t code, const SamplingCallInfo* info,
                                       CodegenValue* destination, CodegenValueList* arguments) {
    if (code < kFirstSamplingCode || code >= kFirstSamplingCode + kSamplingCodeCount) return 3;
    if (arguments == nullptr || arguments->size() < 2) return 5;
    // A scalar argument that is a vector's component picked by a constant
    // index (the level, bias, reference or component of tc.w) reads the
    // component its swizzle names: the operands below take selector 0.
    for (size_t i = 1; i < arguments->size(); ++i) FoldConstantComponentIndex(&(*arguments)[i]);
    // Gathers with four offsets read them from the call's constant; offsets
    // computed at run time are not lowered (nothing is appended).
    int32_t gatherOffsets[4][3] = {};
    const bool fourOffsets = code >= 204 && code <= 207;
    if (fourOffsets && !ConstantGatherOffsets(info, gatherOffsets)) return 3;
    int32_t offset[3] = {0, 0, 0};
    const bool hasOffset = info != nullptr && info->hasConstantOffset != 0;
    if (hasOffset && !ExtractConstantOffset(code, arguments, offset)) return 3;
    if (arguments->size() > 4) return 3;
    uint32_t samplerOffset = 0;
    if (!ConstantSamplerOffset(resources->Manager(), (*arguments)[0], &samplerOffset)) return 3;
    ILOperandDesc descs[5];
    if (int32_t s = generator->MakeDestinationOperand(destination, &descs[0])) return s;
    for (size_t i = 0; i < arguments->size(); ++i)
        if (int32_t s = resources->MakeSourceOperand((*arguments)[i], &descs[i + 1])) return s;
    const int32_t indexKind = SamplerIndexKind((*arguments)[0]);
    if (indexKind == 1) {
        // The index of a sampler array element chosen at run time must be
        // readable before anything of the call is emitted.
        ILOperandDesc indexDesc;
        if (int32_t s = resources->MakeSourceOperand(*(*arguments)[0].elementIndex, &indexDesc))
            return s;
    }

    SamplingOperationFlags& flags = samplingFlags[code - kFirstSamplingCode];
    const int32_t type = descs[1].descriptor.componentType;
    flags.array = IsArraySampler(type) ? 1 : 0;
    flags.oneDimensional = IsOneDimensionalSampler(type) || (type == 5140 && code == 210) ? 1 : 0;
    if (flags.oneDimensional != 0 && hasOffset) offset[1] = 0;

    const CodegenSettings* settings = resources->Settings();
    const int32_t intTexSample =
        settings != nullptr ? settings->glslIntTexSample : CodegenSettings{}.glslIntTexSample;
    const bool emulated =
        intTexSample == 0 && IsEmulatedIntegerSampler(type) && !(code >= 193 && code <= 207);
    if (emulated && code == 210)
        return LowerIntegerLodQuery(arguments, destination, indexKind, descs);

    int32_t opcode = OperationOpcode(code);
    if (opcode == 0) return 3;
    CodegenValueList extra;
    const int32_t* passedOffset = hasOffset ? offset : nullptr;
    if (emulated) {
        if (indexKind != 1)
            return EmulateIntegerSampling(code, opcode, flags, *arguments, indexKind, descs,
                                          passedOffset, destination);
        // An element of a sampler array chosen at run time: a selection
        // block on the index, each case sampling its own element with that
        // element's parameters; an index beyond the elements reads 0.
        const CodegenValue& sampler = (*arguments)[0];
        CodegenValue index = Replicated(*sampler.elementIndex, sampler.elementIndex->selectors[0]);
        CodegenValue target = *destination;
        CodegenValue zero = Constant(11);
        if (int32_t s = generator->EmitUnaryOperation(25, &target, &zero)) return s;
        if (int32_t s = generator->EmitUnaryOperation(76, nullptr, &index)) return s;
        for (int32_t i = 0; i < std::max(descs[1].elementCount, 1); ++i) {
            CodegenValue label = CodegenValue::Immediate(kCodegenInt, static_cast<uint32_t>(i), 1);
            if (int32_t s = generator->EmitUnaryOperation(77, nullptr, &label)) return s;
            CodegenValueList element = *arguments;
            CodegenValue constant = label;
            element[0].elementIndex = &constant;
            ILOperandDesc elementDescs[5];
            std::copy(descs, descs + 5, elementDescs);
            if (int32_t s = EmulateIntegerSampling(code, opcode, flags, element, 0, elementDescs,
                                                   passedOffset, destination))
                return s;
            if (int32_t s = generator->EmitControlFlow(70)) return s;
        }
        return generator->EmitControlFlow(79);
    }
    if (int32_t s =
            PrepareSamplingOperands(code, &opcode, flags, arguments, &extra, indexKind, descs))
        return s;
    if (fourOffsets)
        return AssembleGatherOffsets(opcode, flags, destination, &extra, indexKind, descs,
                                     gatherOffsets);
    if (indexKind == 1)
        return AssembleIndexedSampling(opcode, flags, destination, &extra, descs, passedOffset,
                                       nullptr);
    return AssembleSampling(opcode, flags, destination, &extra, descs, passedOffset, nullptr);
}

int32_t OperatorLowerer::EmulateIntegerSampling(int32_t code, int32_t opcode,
                                                const SamplingOperationFlags& flags,
                                                CodegenValueList arguments, int32_t indexKind,
                                                ILOperandDesc* descs, const int32_t* offset,
                                                CodegenValue* destination) {
    CodegenValueList extra, guards;
    if (int32_t s = PrepareIntegerSampling(code, &opcode, flags, &arguments, &extra, indexKind,
                                           descs, &offset, &guards))
        return s;
    if (guards.size() != 2) return 3;
    // Texels outside a border-clamped texture read the border colour.
    CodegenValue guard = guards[0];
    CodegenValue zero = Constant(11);
    if (int32_t s = generator->EmitBinaryOperation(45, nullptr, &guard, &zero)) return s;
    CodegenValue target = *destination;
    if (int32_t s = generator->EmitUnaryOperation(25, &target, &guards[1])) return s;
    if (int32_t s = generator->EmitControlFlow(73)) return s;
    if (int32_t s = AssembleSampling(opcode, flags, destination, &extra, descs, offset, nullptr))
        return s;
    return generator->EmitControlFlow(75);
}

bool OperatorLowerer::ConstantGatherOffsets(const SamplingCallInfo* info, int32_t out[4][3]) {
    if (info == nullptr || info->offsetsOperand == nullptr) return false;
    auto* node = static_cast<GlslNode*>(const_cast<void*>(info->offsetsOperand));
    const GlslConstantNode* constant = node->AsConstant();
    if (constant == nullptr || constant->values == nullptr ||
        GlslType::ComponentCount(&constant->type) < 8)
        return false;
    for (int i = 0; i < 4; ++i) {
        out[i][0] = constant->values[2 * i].i;
        out[i][1] = constant->values[2 * i + 1].i;
        out[i][2] = 0;
    }
    return true;
}

int32_t OperatorLowerer::AssembleGatherOffsets(int32_t opcode, const SamplingOperationFlags& flags,
                                               CodegenValue* destination, CodegenValueList* extra,
                                               int32_t indexKind, ILOperandDesc* descs,
                                               const int32_t offsets[4][3]) {
    if (destination == nullptr) return 5;
    // One gather per written component, at that component's offset; each
    // keeps the gathered texel at the offset itself (its w).
    static constexpr int32_t kAlphas[4] = {kAlpha, kAlpha, kAlpha, kAlpha};
    const CodegenValue whole = *destination;
    for (uint32_t i = 0; i < 4; ++i) {
        if (!whole.enables[i]) continue;
        CodegenValue one = whole;
        for (uint32_t c = 0; c < 4; ++c) one.enables[c] = c == i;
        const int32_t status =
            indexKind == 1
                ? AssembleIndexedSampling(opcode, flags, &one, extra, descs, offsets[i], kAlphas)
                : AssembleSampling(opcode, flags, &one, extra, descs, offsets[i], kAlphas);
        if (status != 0) return status;
    }
    return 0;
}

int32_t OperatorLowerer::PrepareSamplingOperands(int32_t code, int32_t* opcode,
                                                 const SamplingOperationFlags& flags,
                                                 CodegenValueList* arguments,
                                                 CodegenValueList* extra, int32_t indexKind,
                                                 ILOperandDesc* descs) {
    CodegenValueList& args = *arguments;
    if (flags.rectangle && flags.gradients && args.size() >= 4) {
        args.erase(args.begin() + 3);
        args.erase(args.begin() + 2);
    }
    // Outside the fragment stage there are no derivatives: implicit levels
    // become level 0 and bias forms are refused.
    const int32_t stage = generator->stageIndex;
    const int32_t original = *opcode;
    if (stage != 4) {
        switch (*opcode) {
            case 260:
                *opcode = 266;
                break;
            case 267:
                *opcode = 275;
                break;
            case 268:
                *opcode = 270;
                break;
            case 273:
                *opcode = 277;
                break;
            case 262:
            case 271:
            case 274:
            case 276:
                return 2;
            default:
                break;
        }
    }
    const size_t n = args.size();
    int32_t fill = 0, referenceMode = 0, slot = 0;
    switch (*opcode) {
        case 259:
            fill = flags.lod || flags.bias ? 7 : 6;
            break;
        case 260:
        case 285:
        case 287:
        case 288:
        case 335:
        case 336:
        case 337:
            break;
        case 262:
        case 266:
            referenceMode = n < 3 ? 1 : 0;
            break;
        case 264:
        case 290:
            fill = flags.projective ? 8 : 0;
            break;
        case 267:
        case 274:
            fill = 2;
            break;
        case 268:
        case 270:
            referenceMode = flags.array && flags.cube ? 0 : 4;
            break;
        case 271:
            fill = 7;
            referenceMode = flags.cube && flags.shadow && (flags.lod || flags.bias) ? 9 : 3;
            break;
        case 272:
        case 273:
            fill = *opcode == 272 ? 7 : 2;
            referenceMode = 3;
            break;
        case 275:
            fill = 2;
            referenceMode = original == 267 ? 1 : 0;
            break;
        case 276:
            fill = 2;
            slot = 3;
            break;
        case 277:
            fill = 2;
            referenceMode = original == 273 ? 1 : 0;
            slot = 3;
            break;
        default:
            return 5;
    }
    RegisterRecord* record = SamplerRecord(descs[1]);
    const CodegenValue& zero = CodeGeneratorConstantValue(kConstZeroFloat);
    auto copy = [&](CodegenValue target, const CodegenValue& source) {
        CodegenValue s = source;
        return generator->EmitUnaryOperation(25, &target, &s);
    };

    if (*opcode == 285) {
        RegisterHandle handle;
        if (int32_t s = DeclareNewRegister(&handle, resources, descs[2].descriptor)) return s;
        const CodegenValue t = FullView(handle.id, descs[2].descriptor.componentType);
        if (int32_t s = copy(t, args[1])) return s;
        if (int32_t s = copy(flags.array ? Writing(t, {3}) : Writing(t, {2, 3}), zero)) return s;
        if (n >= 3) args[2] = Replicated(args[2], args[2].selectors[0]);
        extra->push_back(args[0]);
        extra->push_back(t);
        if (int32_t s = resources->MakeSourceOperand(t, &descs[2])) return s;
        if (n >= 3) extra->push_back(args[2]);
        return 0;
    }

    if (*opcode == 287 || *opcode == 336) {
        uint32_t component = 0;
        if ((code == 196 || code == 197 || code == 204 || code == 205) && n >= 3)
            component = args[2].immediate.words[0];
        if ((code == 200 || code == 201) && n >= 4) component = args[3].immediate.words[0];
        // A component outside 0-3 names no channel.
        if (component >= 4) return 3;
        const int32_t e = record != nullptr ? record->textureSwizzle[component] : kRed;
        const int32_t selector = GatherSelector(e);
        if (selector >= 0) args[0] = Replicated(args[0], selector);
    }

    RegisterHandle gradientHandles[2];
    if (flags.gradients && (flags.oneDimensional || descs[1].descriptor.componentType == 5140)) {
        for (size_t g = 0; g < 2; ++g) {
            const size_t at = 2 + g;
            if (at >= args.size() || args[at].componentIndex != nullptr) continue;
            if (int32_t s =
                    DeclareNewRegister(&gradientHandles[g], resources, descs[at + 1].descriptor))
                return s;
            const CodegenValue t =
                FullView(gradientHandles[g].id, descs[at + 1].descriptor.componentType);
            if (int32_t s = copy(t, args[at])) return s;
            if (int32_t s = copy(Writing(t, {1}), zero)) return s;
            if (int32_t s = resources->MakeSourceOperand(t, &descs[at + 1])) return s;
            args[at] = t;
        }
    }

    bool rebuild = true;
    if (!flags.oneDimensional && args[1].componentType == -1 && !flags.rectangle)
        rebuild = fill >= 6;
    if (fill == 2) {
        CodegenValue& c = args[1];
        const uint32_t last = c.componentCount > 0 ? c.componentCount - 1 : 0;
        c.selectors[3] = c.selectors[last & 3];
        if (stage == 0 && c.componentCount <= 3) rebuild = true;
    }
    for (const CodegenValue& a : args) extra->push_back(a);

    RegisterHandle coordinate, divisor;
    if (rebuild) {
        if (int32_t s = DeclareNewRegister(&coordinate, resources, descs[2].descriptor)) return s;
        const int32_t type = descs[2].descriptor.componentType;
        const CodegenValue t = FullView(coordinate.id, type);
        CodegenValue& c = (*extra)[1];
        if (flags.oneDimensional && c.componentIndex == nullptr) {
            // The array layer moves from y to z, a reference from z to w.
            c.selectors[2] = args[1].selectors[1];
            if (flags.shadow) c.selectors[3] = args[1].selectors[2];
        }
        if (int32_t s = copy(t, c)) return s;
        if (flags.oneDimensional)
            if (int32_t s = copy(Writing(t, {1}), zero)) return s;
        if (fill == 7) {
            const bool zeroLevel = n <= 2 || flags.gradients;
            const CodegenValue level =
                zeroLevel ? values[1] : Replicated(args[2], args[2].selectors[0]);
            if (int32_t s = copy(Writing(t, {3}), level)) return s;
        } else if (fill == 8) {
            if (int32_t s = DeclareNewRegister(&divisor, resources, descs[2].descriptor)) return s;
            const CodegenValue q = FullView(divisor.id, type);
            const uint32_t last = args[1].componentCount > 0 ? args[1].componentCount - 1 : 0;
            if (int32_t s = copy(q, Replicated(c, c.selectors[last & 3]))) return s;
            CodegenValue target = Writing(t, {0, 1, 2});
            CodegenValue dividend = t, by = q;
            if (int32_t s = generator->EmitBinaryOperation(35, &target, &dividend, &by)) return s;
        } else if (fill == 6) {
            if (int32_t s = copy(Writing(t, {3}), values[1])) return s;
        }
        if (flags.rectangle) {
            // Unnormalised coordinates: scaled by the sampler's size
            // parameters (block 0 of its parameter registers).
            uint32_t element = 0;
            if (indexKind == 0) element = args[0].elementIndex->immediate.words[0];
            uint32_t id = 0;
            if (!ParameterRegister(record, element, 0, &id)) return 3;
            values[18] = CodegenValue::Register(id, kCodegenFloat, 4);
            CodegenValue target = Writing(t, {0, 1});
            CodegenValue scaled = t, scale = values[18];
            if (int32_t s = generator->EmitBinaryOperation(52, &target, &scale, &scaled)) return s;
        }
        CodegenValue source = CodegenValue::Register(coordinate.id, type, 4);
        if (int32_t s = resources->MakeSourceOperand(source, &descs[2])) return s;
        (*extra)[1] = source;
    }

    CodegenValue reference;
    size_t position = 0;
    RegisterHandle referenceCopy;
    switch (referenceMode) {
        case 1: {
            CodegenValue level = CodegenValue::Immediate(kCodegenFloat, 0, 1);
            if (int32_t s = resources->MakeSourceOperand(level, &descs[3])) return s;
            extra->push_back(level);
            if (slot != 3) return 0;
            reference = Replicated(args[1], args[1].selectors[2]);
            position = 3;
            break;
        }
        case 4:
            reference = Replicated(args[1], args[1].selectors[(args[1].componentCount - 1) & 3]);
            position = 2;
            break;
        case 3:
            reference = Replicated(args[1], args[1].selectors[2]);
            position = 2;
            break;
        case 9: {
            if (int32_t s = DeclareNewRegister(&referenceCopy, resources, descs[2].descriptor))
                return s;
            const CodegenValue t = FullView(referenceCopy.id, descs[2].descriptor.componentType);
            if (int32_t s = copy(t, args[1])) return s;
            reference = Replicated(
                CodegenValue::Register(referenceCopy.id, descs[2].descriptor.componentType, 4), 3);
            position = 2;
            break;
        }
        default:
            if (slot != 3) return 0;
            reference = Replicated(args[1], args[1].selectors[2]);
            position = 3;
            break;
    }
    if (referenceMode == 4 || referenceMode == 3 || (referenceMode != 9 && slot == 3)) {
        for (bool& e : reference.enables) e = false;
        reference.enables[0] = true;
        reference.componentCount = 1;
    }
    if (extra->size() < position) return 5;
    if (int32_t s = resources->MakeSourceOperand(reference, &descs[position + 1])) return s;
    if (extra->size() == position)
        extra->push_back(reference);
    else
        (*extra)[position] = reference;
    return 0;
}

int32_t OperatorLowerer::AssembleSampling(int32_t opcode, const SamplingOperationFlags& flags,
                                          CodegenValue* destination, CodegenValueList* extra,
                                          ILOperandDesc* descs, const int32_t* offset,
                                          const int32_t* swizzleOverride) {
    if (destination == nullptr || extra->size() < 2) return 5;
    PendingInstruction p;
    p.opcode = opcode;
    p.destinations.Set(0, *destination);
    p.destinationDescs.Set(0, descs[0]);
    p.sources.Set(0, (*extra)[1]);
    p.sourceDescs.Set(0, descs[2]);

    RegisterRecord* record = SamplerRecord(descs[1]);
    const int32_t samplerType = descs[1].descriptor.componentType;
    if (record != nullptr) {
        if (IsGatherOpcode(opcode)) {
            record->gathered = 1;
            if (samplerType == 5158 || samplerType == 5161 || samplerType == 5170 ||
                samplerType == 5173)
                record->integerCubeGathered = 1;
        } else {
            record->sampled = 1;
        }
    }
    if (offset != nullptr) {
        for (uint32_t c = 0; c < 3; ++c)
            p.sources[0].offsetTriple[c] = static_cast<uint64_t>(static_cast<int64_t>(offset[c]));
        p.sourceFlags[0].triple = true;
    }

    static constexpr int32_t kIdentity[4] = {kRed, kGreen, kBlue, kAlpha};
    const int32_t* swizzle = swizzleOverride != nullptr ? swizzleOverride
                             : record != nullptr        ? record->textureSwizzle
                                                        : kIdentity;
    const bool identity = std::equal(swizzle, swizzle + 4, kIdentity);

    // The constant part of the sampler's element indexes picks the unit.
    const CodegenValue& sampler = (*extra)[0];
    uint32_t samplerOffset = 0;
    if (!ConstantSamplerOffset(resources->Manager(), sampler, &samplerOffset)) return 3;
    descs[1].registerNumber += samplerOffset;

    const uint32_t resourceAt = opcode == 336 || opcode == 337 ? 2 : 1;
    CodegenValue resource;
    ILOperandDesc resourceDesc = descs[1];
    resourceDesc.ilRegisterType = kILRegTextureResource;
    if (!identity)
        for (int32_t c = 0; c < 4; ++c) resource.selectors[c] = SwizzleSelector(swizzle[c], c);
    p.sources.Set(resourceAt, resource);
    p.sourceDescs.Set(resourceAt, resourceDesc);
    const bool hasSampler = opcode != 285;
    CodegenValue samplerOperand = sampler;
    samplerOperand.elementIndex = nullptr;
    if (hasSampler) {
        p.sources.Set(resourceAt + 1, samplerOperand);
        p.sourceDescs.Set(resourceAt + 1, descs[1]);
    }
    auto extraAt = [&](uint32_t source, size_t k) {
        if (k < extra->size()) {
            p.sources.Set(source, (*extra)[k]);
            p.sourceDescs.Set(source, descs[k + 1]);
        }
    };
    uint32_t sourceCount = 3;
    int32_t status = 0;
    if (IsShadowOpcode(opcode)) {
        status = EmitShadowSampling(&p, opcode, flags, extra, descs, samplerType);
    } else {
        switch (opcode) {
            case 262:
            case 266:
            case 274:
            case 275:
            case 335:
                extraAt(3, 2);
                sourceCount = 4;
                break;
            case 264:
                extraAt(3, 2);
                extraAt(4, 3);
                if (flags.oneDimensional)
                    for (uint32_t s = 3; s <= 4; ++s)
                        for (int32_t c = 0; c < 4; ++c) p.sources[s].selectors[c] = c;
                sourceCount = 5;
                break;
            case 285:
                extraAt(2, 2);
                sourceCount = 3;
                break;
            case 336:
                extraAt(1, 2);
                sourceCount = 4;
                break;
            case 337:
                extraAt(1, 3);
                extraAt(4, 2);
                sourceCount = 5;
                break;
            default:
                break;
        }
        status = generator->EmitPendingInstructions(&p, sourceCount, 1);
    }
    if (status != 0 || identity) return status;

    // GL_ZERO and GL_ONE components are written afterwards as constants.
    uint32_t words[4] = {0, 0, 0, 0};
    bool any = false;
    CodegenValue target = *destination;
    for (int32_t c = 0; c < 4; ++c) {
        const bool constant = swizzle[c] == 0 || swizzle[c] == 1;
        target.enables[c] = constant;
        any = any || constant;
        if (swizzle[c] == 1) {
            // An integer sampler reads an integer 1.
            const bool integer = (samplerType >= 5155 && samplerType <= 5176) ||
                                 samplerType == 5179 || samplerType == 5180;
            words[c] = integer ? 1u : 0x3F800000u;
        }
    }
    if (!any) return 0;
    CodegenValue value = CodegenValue::ImmediateWords(kCodegenFloat, words, 4);
    return generator->EmitUnaryOperation(25, &target, &value);
}

int32_t OperatorLowerer::EmitShadowSampling(PendingInstruction* p, int32_t opcode,
                                            const SamplingOperationFlags& flags,
                                            CodegenValueList* extra, ILOperandDesc* descs,
                                            int32_t samplerType) {
    auto extraAt = [&](uint32_t source, size_t k) {
        p->sources.Set(source, (*extra)[k]);
        p->sourceDescs.Set(source, descs[k + 1]);
    };
    auto coordinateAs = [&](uint32_t source, int32_t selector) {
        p->sources.Set(source, Replicated((*extra)[1], (*extra)[1].selectors[selector & 3]));
        p->sourceDescs.Set(source, descs[2]);
    };
    uint32_t sources = 4;
    if (opcode == 276 || opcode == 277) {
        if (extra->size() > 2) extraAt(3, 2);
        if (extra->size() > 3)
            extraAt(4, 3);
        else
            coordinateAs(4, 2);
        sources = 5;
    } else if (opcode == 290) {
        if (extra->size() > 3) {
            extraAt(3, 2);
            extraAt(4, 3);
        }
        int32_t t = CoordinateDimension(samplerType) + (flags.oneDimensional ? 1 : 0);
        if (t < 1 || t > 3) t = 2;
        coordinateAs(5, t);
        if (flags.oneDimensional || samplerType == 5140) {
            const int32_t xs[4] = {0, 1, 2, 3}, ys[4] = {1, 0, 2, 3};
            std::copy(xs, xs + 4, p->sources[3].selectors);
            std::copy(ys, ys + 4, p->sources[4].selectors);
        }
        sources = 6;
    } else if (extra->size() >= 3) {
        extraAt(3, 2);
    } else {
        coordinateAs(3, 2);
    }
    CodegenValue& d = p->destinations[0];
    if (d.elementIndex != nullptr && d.elementIndex->registerId == 0) {
        const int32_t selector = d.selectors[d.elementIndex->immediate.words[0] & 3];
        if (selector != 0 && selector != 4) {
            // The comparison result lands in x: through a temporary.
            const CodegenValue real = d;
            RegisterHandle handle;
            if (int32_t s =
                    DeclareNewRegister(&handle, resources, p->destinationDescs[0].descriptor))
                return s;
            const int32_t type = p->destinationDescs[0].descriptor.componentType;
            d = Writing(CodegenValue::Register(handle.id, type, 1), {0});
            if (int32_t s = resources->TranslateRegister(handle.id, &p->destinationDescs[0]))
                return s;
            if (int32_t s = generator->EmitPendingInstructions(p, sources, 1)) return s;
            CodegenValue target = real;
            CodegenValue source = Replicated(CodegenValue::Register(handle.id, type, 1), 0);
            return generator->EmitUnaryOperation(25, &target, &source);
        }
    }
    return generator->EmitPendingInstructions(p, sources, 1);
}

int32_t OperatorLowerer::AssembleIndexedSampling(int32_t opcode,
                                                 const SamplingOperationFlags& flags,
                                                 CodegenValue* destination, CodegenValueList* extra,
                                                 ILOperandDesc* descs, const int32_t* offset,
                                                 const int32_t* swizzleOverride) {
    if (destination == nullptr || extra->empty() || (*extra)[0].elementIndex == nullptr) return 5;
    CodegenValue index =
        Replicated(*(*extra)[0].elementIndex, (*extra)[0].elementIndex->selectors[0]);
    ILOperandDesc indexDesc;
    if (int32_t s = resources->MakeSourceOperand(index, &indexDesc)) return s;
    CodegenValue target = *destination;
    CodegenValue zero = CodeGeneratorConstantValue(kConstZeroFloat);
    if (int32_t s = generator->EmitUnaryOperation(25, &target, &zero)) return s;
    if (int32_t s = generator->EmitUnaryOperation(76, nullptr, &index)) return s;
    // One case per element of the array, each sampling its own unit.
    CodegenValueList elementExtra = *extra;
    elementExtra[0].elementIndex = nullptr;
    const uint32_t base = descs[1].registerNumber;
    const int32_t count = std::max(descs[1].elementCount, 1);
    for (int32_t i = 0; i < count; ++i) {
        CodegenValue label = CodegenValue::Immediate(kCodegenInt, static_cast<uint32_t>(i), 1);
        if (int32_t s = generator->EmitUnaryOperation(77, nullptr, &label)) return s;
        descs[1].registerNumber = base + static_cast<uint32_t>(i);
        if (int32_t s = AssembleSampling(opcode, flags, destination, &elementExtra, descs, offset,
                                         swizzleOverride))
            return s;
        if (int32_t s = generator->EmitControlFlow(70)) return s;
    }
    return generator->EmitControlFlow(79);
}

int32_t OperatorLowerer::LowerBufferTextureSize(CodegenValue* destination,
                                                CodegenValueList* arguments, ILOperandDesc* descs) {
    if (destination == nullptr || arguments == nullptr || arguments->empty()) return 3;
    const CodegenValue& sampler = (*arguments)[0];
    const uint32_t element =
        sampler.elementIndex != nullptr && sampler.elementIndex->registerId == 0
            ? sampler.elementIndex->immediate.words[0]
            : 0;
    RegisterRecord* record = SamplerRecord(descs[1]);
    if (record == nullptr) return 3;
    record->sampled = 1;
    // An element without a size parameter has nothing to read: refused
    // rather than copying a stale value.
    uint32_t id = 0;
    if (!ParameterRegister(record, element, 9, &id)) return 3;
    values[31] = CodegenValue::Register(id, kCodegenInt, 4);
    CodegenValue target = *destination;
    CodegenValue source = values[31];
    return generator->EmitUnaryOperation(25, &target, &source);
}
