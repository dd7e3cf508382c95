// Integer samplers sampled in the shader: when the hardware does not filter
// them ("ZIV_glslIntTexSample" 0), the texel coordinate, level of detail,
// wrap modes and border are computed from the sampler's parameter registers
// and the call becomes a texel fetch; the level-of-detail query is computed
// the same way.
#include <cstring>
#include <deque>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/codegen/expansion_temporary.h"
#include "OpenGL/source/core/glsl/codegen/operator_lowerer.h"
#include "OpenGL/source/core/glsl/codegen/pending_instruction.h"
#include "OpenGL/source/core/glsl/codegen/sampling_support.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"

using namespace sampling_support;

namespace {

// Scratch value slots of the parameter blocks.
enum : uint32_t {
    kSlotSize = 19,
    kSlotMirrorPeriod = 20,
    kSlotIntegerSize = 21,
    kSlotLargestIndex = 22,
    kSlotLargestIndexW = 23,
    kSlotLargestLayer = 24,
    kSlotBorder = 25,
    kSlotBiasX = 26,
    kSlotBiasY = 27,
    kSlotMinLod = 28,
    kSlotMaxLod = 29,
    kSlotWrap = 30,
};

// Constant slots of the lowerer.
constexpr uint32_t kHalf = 2, kIntZero = 11, kIntOne = 12;

uint32_t FloatBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

CodegenValue FloatScalar(float f) {
    return CodegenValue::Immediate(kCodegenFloat, FloatBits(f), 1);
}

CodegenValue IntScalar(int32_t i) {
    return CodegenValue::Immediate(kCodegenInt, static_cast<uint32_t>(i), 1);
}

// One component of `v` as a scalar read.
CodegenValue Component(const CodegenValue& v, int32_t c) {
    CodegenValue r = Replicated(v, v.registerId != 0 ? v.selectors[c & 3] : c);
    r.componentCount = 1;
    if (v.registerId == 0) {
        r.immediate.words[0] = v.immediate.words[v.componentCount > 1 ? c & 3 : 0];
        for (int32_t& s : r.selectors) s = 0;
    }
    return r;
}

// The coordinate component of an array sampler's layer; -1 for others.
int32_t LayerComponent(int32_t type) {
    switch (type) {
        case 5143:
        case 5146:
        case 5159:
        case 5171:
            return 1;
        case 5144:
        case 5147:
        case 5150:
        case 5160:
        case 5163:
        case 5172:
        case 5175:
            return 2;
        case 5145:
        case 5148:
        case 5161:
        case 5173:
            return 3;
        default:
            return -1;
    }
}

bool IsZeroImmediate(const CodegenValue& v) {
    if (v.registerId != 0) return false;
    if (v.componentType != kCodegenFloat && v.componentType != kCodegenInt) return false;
    for (uint32_t c = 0; c < std::max(v.componentCount, 1u) && c < 4; ++c) {
        // -0.0 is a zero level too.
        const uint32_t mask = v.componentType == kCodegenFloat ? 0x7FFFFFFFu : 0xFFFFFFFFu;
        if ((v.immediate.words[c] & mask) != 0) return false;
    }
    return true;
}

// The temporaries of one call, released together when it ends.
class CallTemporaries {
  public:
    explicit CallTemporaries(StageProgramResources* resources) : resources_(resources) {}
    // A fresh temporary of `type` with `count` components, all written.
    int32_t Make(int32_t type, int32_t count, CodegenValue* view) {
        RegisterDescriptor d;
        d.componentType = type;
        d.componentCount = count;
        ExpansionTemporary& t = temporaries_.emplace_back();
        const int32_t status = t.Declare(resources_, d, nullptr, static_cast<uint32_t>(count));
        *view = FullView(t.handle.id, type);
        view->componentCount = static_cast<uint32_t>(count);
        return status;
    }

  private:
    StageProgramResources* resources_;
    std::deque<ExpansionTemporary> temporaries_;
};

}  // namespace

// The emission steps of the integer sampling expansion: each keeps the first
// failing status and does nothing after it.
class IntegerSamplingSteps {
  public:
    IntegerSamplingSteps(OperatorLowerer* lowerer)
        : lowerer_(lowerer), generator_(lowerer->generator), temporaries_(lowerer->resources) {}

    int32_t status = 0;

    CodegenValue Temporary(int32_t type, int32_t count = 4) {
        CodegenValue v;
        const int32_t s = temporaries_.Make(type, count, &v);
        if (status == 0) status = s;
        return v;
    }
    void Unary(int32_t code, CodegenValue result, CodegenValue a) {
        if (status == 0) status = generator_->EmitUnaryOperation(code, &result, &a);
    }
    void Binary(int32_t code, CodegenValue result, CodegenValue a, CodegenValue b) {
        if (status == 0) status = generator_->EmitBinaryOperation(code, &result, &a, &b);
    }
    void Call(int32_t code, CodegenValue result, CodegenValueList arguments) {
        if (status == 0) status = generator_->EmitBuiltinCall(code, &result, &arguments);
    }
    void Derivative(int32_t opcode, const CodegenValue& result, const CodegenValue& source) {
        if (status == 0) status = lowerer_->EmitSingleSourceInstruction(opcode, result, source);
    }
    // Opens a block taken when the test (40 equal, 42 greater or equal, 43
    // less, 45 not equal) holds.
    void If(int32_t code, CodegenValue a, CodegenValue b) {
        if (status == 0) status = generator_->EmitBinaryOperation(code, nullptr, &a, &b);
    }
    void Else() {
        if (status == 0) status = generator_->EmitControlFlow(73);
    }
    void End() {
        if (status == 0) status = generator_->EmitControlFlow(75);
    }
    const CodegenValue& Slot(uint32_t slot) const { return lowerer_->values[slot]; }

  private:
    OperatorLowerer* lowerer_;
    ShaderCodeGenerator* generator_;
    CallTemporaries temporaries_;
};

int32_t OperatorLowerer::EmitSingleSourceInstruction(int32_t opcode,
                                                     const CodegenValue& destination,
                                                     const CodegenValue& source) {
    PendingInstruction p;
    p.opcode = opcode;
    p.destinations.Set(0, destination);
    p.sources.Set(0, source);
    if (int32_t s = resources->MakeSourceOperand(destination, &p.destinationDescs[0])) return s;
    if (int32_t s = resources->MakeSourceOperand(source, &p.sourceDescs[0])) return s;
    return generator->EmitPendingInstructions(&p, 1, 1);
}

int32_t OperatorLowerer::BindSamplerParameters(const CodegenValueList& arguments,
                                               const ILOperandDesc& sampler, int32_t indexKind) {
    if (arguments.empty()) return 5;
    const RegisterRecord* record = SamplerRecord(sampler);
    if (record == nullptr) return 3;
    uint32_t element = 0;
    if (indexKind == 0 && arguments[0].elementIndex != nullptr)
        element = arguments[0].elementIndex->immediate.words[0];
    if (element >= record->samplerElements.size()) return 3;
    struct Binding {
        uint32_t block;
        uint32_t slot;
        int32_t type;
        int32_t selector;  // -1: the identity
    };
    static constexpr Binding kBindings[] = {
        {1, kSlotSize, kCodegenFloat, -1},         {2, kSlotMirrorPeriod, kCodegenFloat, -1},
        {3, kSlotIntegerSize, kCodegenInt, -1},    {4, kSlotLargestIndex, kCodegenFloat, -1},
        {4, kSlotLargestIndexW, kCodegenFloat, 3}, {5, kSlotLargestLayer, kCodegenInt, -1},
        {6, kSlotBiasX, kCodegenFloat, 0},         {6, kSlotBiasY, kCodegenFloat, 1},
        {6, kSlotMinLod, kCodegenFloat, 2},        {6, kSlotMaxLod, kCodegenFloat, 3},
        {7, kSlotBorder, kCodegenInt, -1},         {8, kSlotWrap, kCodegenInt, -1},
    };
    for (const Binding& b : kBindings) {
        uint32_t id = 0;
        // Every block is read below: an element without one cannot be
        // emulated.
        if (!ParameterRegister(record, element, b.block, &id)) return 3;
        values[b.slot] = CodegenValue::Register(id, b.type, 4);
        if (b.selector >= 0) values[b.slot] = Replicated(values[b.slot], b.selector);
    }
    return 0;
}

int32_t OperatorLowerer::PrepareIntegerSampling(int32_t, int32_t* opcode,
                                                const SamplingOperationFlags& flags,
                                                CodegenValueList* arguments,
                                                CodegenValueList* extra, int32_t indexKind,
                                                ILOperandDesc* descs, const int32_t** offset,
                                                CodegenValueList* guards) {
    const CodegenValueList& args = *arguments;
    if (args.size() < 2) return 5;
    *extra = args;
    if (int32_t s = BindSamplerParameters(args, descs[1], indexKind)) return s;
    const int32_t type = descs[1].descriptor.componentType;
    const int32_t dims = CoordinateDimension(type);
    const int32_t layer = LayerComponent(type);
    IntegerSamplingSteps e(this);

    // Value types are those of the operands' descriptors.
    const CodegenValue& coordinate = args[1];
    const int32_t coordinateType = descs[2].descriptor.componentType;
    const bool floatCoordinate = coordinateType == kCodegenFloat;
    const bool hasLevel = (flags.lod || flags.bias) && args.size() > 2;
    const CodegenValue* level = hasLevel ? &args[2] : nullptr;
    const bool integerLevel = hasLevel && descs[3].descriptor.componentType == kCodegenInt;
    const bool gradients = flags.gradients && args.size() > 3;

    // The coordinate, projected when asked.
    CodegenValue p = e.Temporary(coordinateType);
    if (flags.projective) {
        const uint32_t last = coordinate.componentCount > 0 ? coordinate.componentCount - 1 : 0;
        CodegenValue target = p;
        for (int32_t c = 0; c < 4; ++c) target.enables[c] = dims > 3 || c < dims;
        e.Binary(35, target, coordinate, Replicated(coordinate, coordinate.selectors[last & 3]));
    } else {
        e.Unary(25, p, coordinate);
    }

    // The level of detail.
    CodegenValue lod = e.Temporary(kCodegenInt, 1);
    lod = Writing(lod, {0});
    if (flags.lod && level != nullptr) {
        e.Unary(integerLevel ? 25 : 9, lod, Component(*level, 0));
    } else if (!gradients && generator->stageIndex != 4) {
        e.Unary(25, lod, Constant(kIntZero));
    } else {
        CodegenValue gx = e.Temporary(kCodegenFloat);
        CodegenValue gy = e.Temporary(kCodegenFloat);
        if (gradients) {
            e.Binary(52, gx, args[2], e.Slot(kSlotSize));
            e.Binary(52, gy, args[3], e.Slot(kSlotSize));
            if (dims > 1) {
                for (CodegenValue g : {gx, gy}) {
                    e.Binary(52, g, g, g);
                    for (int32_t c = 1; c < dims && c < 3; ++c)
                        e.Binary(34, Writing(g, {0}), Replicated(g, 0), Replicated(g, c));
                }
            }
        } else {
            CodegenValue d = e.Temporary(kCodegenFloat);
            e.Derivative(55, d, p);
            e.Binary(52, gx, Replicated(d, 0), Replicated(e.Slot(kSlotSize), 0));
            e.Derivative(56, d, p);
            e.Binary(52, gy, Replicated(d, 1), Replicated(e.Slot(kSlotSize), 1));
        }
        CodegenValue lambda = Writing(e.Temporary(kCodegenFloat, 1), {0});
        const CodegenValue lambdaX = Component(lambda, 0);
        e.Call(118, lambda, {Component(gx, 0), Component(gy, 0)});
        if (gradients && dims > 1) e.Call(129, lambda, {lambdaX});
        e.Call(115, lambda, {lambdaX});
        CodegenValue bias = Writing(e.Temporary(kCodegenFloat, 1), {0});
        const CodegenValue biasX = Component(bias, 0);
        e.Binary(34, bias, Component(e.Slot(kSlotBiasX), 0), Component(e.Slot(kSlotBiasY), 0));
        if (flags.bias && level != nullptr) e.Binary(34, bias, biasX, Component(*level, 0));
        e.Call(96, bias, {biasX, FloatScalar(-16.0f), FloatScalar(15.0f)});
        e.Binary(34, lambda, lambdaX, biasX);
        e.Call(96, lambda,
               {lambdaX, Component(e.Slot(kSlotMinLod), 0), Component(e.Slot(kSlotMaxLod), 0)});
        e.Call(221, lambda, {lambdaX});
        e.Unary(9, lod, lambdaX);
    }
    const CodegenValue lodX = Replicated(lod, 0);

    // The level's size, in texels as integers and as floats.
    CodegenValue size = e.Slot(kSlotIntegerSize);
    CodegenValue fsize = e.Slot(kSlotSize);
    if (!(flags.lod && level != nullptr && IsZeroImmediate(*level))) {
        size = e.Temporary(kCodegenInt);
        e.Binary(61, size, e.Slot(kSlotIntegerSize), lodX);
        e.Call(118, size, {size, Constant(kIntOne)});
        fsize = e.Temporary(kCodegenFloat);
        e.Unary(14, fsize, size);
    }

    // The integer texel coordinate.
    CodegenValue t = e.Temporary(kCodegenInt);
    if (!floatCoordinate) {
        e.Unary(25, t, coordinate);
    } else if (flags.rectangle) {
        e.Call(110, p, {p});
        e.Unary(9, t, p);
        e.Binary(61, Writing(t, {0, 1}), t, lodX);
    } else {
        CodegenValue scaled = e.Temporary(kCodegenFloat);
        e.Binary(52, scaled, fsize, p);
        e.Call(110, scaled, {scaled});
        e.Unary(9, t, scaled);
    }

    // A constant offset moves the texel; it is not applied again.
    if (*offset != nullptr) {
        CodegenValue added = t;
        CodegenValue amount = CodegenValue::Immediate(kCodegenInt, 0, 4);
        bool any = false;
        for (int32_t c = 0; c < 4; ++c) {
            const bool apply = c < dims && c < 3 && c != layer && (*offset)[c] != 0;
            added.enables[c] = apply;
            amount.immediate.words[c] = apply ? static_cast<uint32_t>((*offset)[c]) : 0;
            any = any || apply;
        }
        if (any) e.Binary(34, added, t, amount);
        *offset = nullptr;
    }

    // Wrap modes per coordinate component; the guard marks a texel outside
    // a border-clamped texture.
    CodegenValue guard = e.Temporary(kCodegenInt);
    e.Unary(25, guard, Constant(kIntZero));
    guards->clear();
    guards->push_back(guard);
    guards->push_back(e.Slot(kSlotBorder));
    CodegenValue sizeMinusOne = e.Temporary(kCodegenInt);
    e.Binary(57, sizeMinusOne, size, Constant(kIntOne));
    for (int32_t i = 0; i < dims && i < 4; ++i) {
        if (i == layer) continue;
        const CodegenValue w = Component(e.Slot(kSlotWrap), i);
        const CodegenValue ti = Component(t, i);
        const CodegenValue target = Writing(t, {i});
        e.If(40, w, IntScalar(0));
        e.Call(96, target, {ti, IntScalar(0), Component(sizeMinusOne, i)});
        e.End();
        e.If(40, w, IntScalar(3));
        e.Call(96, target, {ti, IntScalar(-1), Component(size, i)});
        e.If(42, ti, Component(size, i));
        e.Unary(25, Writing(guard, {i}), IntScalar(1));
        e.Else();
        e.If(43, ti, IntScalar(0));
        e.Unary(25, Writing(guard, {i}), IntScalar(1));
        e.End();
        e.End();
        e.End();
        CodegenValue real = e.Temporary(kCodegenFloat, 1);
        real = Writing(real, {0});
        e.If(40, w, IntScalar(1));
        e.Unary(14, real, ti);
        e.Call(121, real, {Component(real, 0), Component(fsize, i)});
        e.Unary(9, target, Component(real, 0));
        e.End();
        e.If(40, w, IntScalar(4));
        CodegenValue distance = Writing(e.Temporary(kCodegenFloat, 1), {0});
        const CodegenValue distanceX = Component(distance, 0);
        e.Unary(14, real, ti);
        e.Call(121, real, {Component(real, 0), Component(e.Slot(kSlotMirrorPeriod), i)});
        e.Binary(57, distance, Component(real, 0), Component(fsize, i));
        e.If(43, distanceX, FloatScalar(0.0f));
        e.Binary(52, distance, distanceX, FloatScalar(-1.0f));
        e.Binary(57, distance, distanceX, FloatScalar(1.0f));
        e.End();
        e.Binary(57, real, Component(e.Slot(kSlotLargestIndex), i), distanceX);
        e.Unary(9, target, Component(real, 0));
        e.End();
    }

    // The level goes in w.
    if (flags.lod && level != nullptr) {
        e.Unary(integerLevel ? 25 : 9, Writing(t, {3}), Component(*level, 0));
    } else {
        e.Unary(25, Writing(t, {3}), lodX);
    }
    // The array layer, clamped to the texture's layers.
    if (layer >= 0) {
        const CodegenValue at = Component(coordinate, layer);
        if (floatCoordinate) {
            CodegenValue real = Writing(e.Temporary(kCodegenFloat, 1), {0});
            e.Binary(34, real, at, Component(Constant(kHalf), 0));
            e.Call(
                96, real,
                {Component(real, 0), FloatScalar(0.0f), Component(e.Slot(kSlotLargestIndex), 2)});
            e.Unary(9, Writing(t, {2}), Component(real, 0));
        } else {
            e.Call(96, Writing(t, {2}),
                   {at, IntScalar(0), Component(e.Slot(kSlotLargestLayer), 2)});
        }
    }
    if (flags.oneDimensional) e.Unary(25, Writing(t, {1}), IntScalar(0));
    if (e.status != 0) return e.status;

    CodegenValue source = t;
    for (bool& enable : source.enables) enable = true;
    if (int32_t s = resources->MakeSourceOperand(source, &descs[2])) return s;
    (*extra)[1] = source;
    *opcode = 259;
    return 0;
}

int32_t OperatorLowerer::LowerIntegerLodQuery(CodegenValueList* arguments,
                                              CodegenValue* destination, int32_t indexKind,
                                              ILOperandDesc* descs) {
    if (destination == nullptr || arguments == nullptr || arguments->size() < 2) return 5;
    if (int32_t s = BindSamplerParameters(*arguments, descs[1], indexKind)) return s;
    IntegerSamplingSteps e(this);
    const CodegenValue& coordinate = (*arguments)[1];
    const uint32_t n = coordinate.componentCount;
    CodegenValue scaled = e.Temporary(kCodegenFloat);
    CodegenValue lambda = Writing(e.Temporary(kCodegenFloat, 1), {0});
    CodegenValue level = Writing(e.Temporary(kCodegenFloat, 1), {0});
    CodegenValue result = e.Temporary(kCodegenFloat, 2);
    CodegenValue dx = e.Temporary(kCodegenFloat, 3);
    CodegenValue dy = e.Temporary(kCodegenFloat, 3);
    CodegenValue bias = Writing(e.Temporary(kCodegenFloat, 1), {0});
    const CodegenValue lambdaX = Component(lambda, 0);
    const CodegenValue levelX = Component(level, 0);

    e.Binary(52, scaled, coordinate, e.Slot(kSlotSize));
    e.Derivative(55, dx, scaled);
    e.Derivative(56, dy, scaled);
    for (CodegenValue d : {dx, dy}) {
        if (n < 2) {
            e.Call(90, d, {d});
            continue;
        }
        e.Binary(52, d, d, d);
        for (uint32_t c = 1; c < (n == 2 ? 2u : 3u); ++c)
            e.Binary(34, Writing(d, {0}), Replicated(d, 0), Replicated(d, static_cast<int32_t>(c)));
    }
    e.Call(118, lambda, {Component(dx, 0), Component(dy, 0)});
    if (n > 1) e.Call(129, lambda, {lambdaX});
    e.Call(115, lambda, {lambdaX});
    e.Call(96, bias, {Component(e.Slot(kSlotBiasX), 0), FloatScalar(-16.0f), FloatScalar(15.0f)});
    e.Binary(34, lambda, lambdaX, Component(bias, 0));
    e.Call(96, level,
           {lambdaX, Component(e.Slot(kSlotMinLod), 0), Component(e.Slot(kSlotMaxLod), 0)});
    e.Call(221, level, {levelX});
    e.Binary(52, level, levelX, Component(e.Slot(kSlotLargestIndexW), 0));
    e.Unary(25, Writing(result, {0}), levelX);
    e.Unary(25, Writing(result, {1}), Replicated(lambda, 0));
    CodegenValue target = *destination;
    e.Unary(25, target, result);
    return e.status;
}
