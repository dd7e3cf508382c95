// Control flow, barriers, ternaries, fragment shader ordering, boolean
// arguments and the stage layout operations of the code generator.
#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/code_generator_operands.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"
#include "compiler/backend/shader_container.h"
#include "compiler/il/il_instruction.h"

namespace {

struct ControlFlowRow {
    int32_t code;
    uint32_t opcode;
};
constexpr ControlFlowRow kControlFlow[] = {
    {70, 237}, {72, 235}, {73, 228}, {74, 234}, {75, 229}, {78, 247}, {79, 248}, {80, 233},
    {81, 233}, {82, 234}, {83, 243}, {84, 257}, {85, 303}, {86, 301}, {87, 360}, {103, 299},
};

const TessellationCompileState& TessState(const CompileContext* context) {
    static const TessellationCompileState none;
    return context != nullptr && context->tessellation != nullptr ? *context->tessellation : none;
}

void SetFragmentByte(ShaderContainer* c, uint32_t byte, uint8_t value) {
    uint32_t& word = c->parameters[container_parameter::kFragmentFlags];
    word = (word & ~(0xFFu << (8 * byte))) | (uint32_t{value} << (8 * byte));
}

}  // namespace

int32_t ShaderCodeGenerator::EmitControlFlow(int32_t code) {
    for (const ControlFlowRow& row : kControlFlow) {
        if (row.code != code) continue;
        ILInstruction in;
        in.Init();
        ILToken token = row.opcode;
        if (code == 103) {
            token |= 1u << 12;
            ILOperand s = ILWithType(kILDefaultSource, kILRegImmediate);
            s = ILWithIndex(s, 1);
            s = ILWithField(s, 53, 2, 1);
            in.SetSource(0, s);
            in.SetSourceLiteral(0, 0, 0);
        }
        in.SetToken(token);
        if (code == 81) in.SetScopeAttribute(1);
        if (int32_t appended = Append(&in)) return appended;
        in.Destroy();
        return 0;
    }
    return 3;
}

int32_t ShaderCodeGenerator::EmitTernaryOperation(int32_t code, CodegenValue* result,
                                                  CodegenValue* a, CodegenValue* b,
                                                  CodegenValue* c) {
    if (result == nullptr || (code != 67 && code != 68)) return 3;
    if (TouchesRowMajorDoubles(result, {a, b, c})) {
        CodegenValue x = *a, y = *b, z = *c;
        CodegenValue* sources[3] = {&x, &y, &z};
        bool handled = false;
        const int32_t s = ThroughRowMajorDoubles(
            result, sources, 3,
            [&](CodegenValue* r) { return EmitTernaryOperation(code, r, &x, &y, &z); }, &handled);
        if (handled) return s;
    }
    PendingInstruction p;
    if (int32_t s = p.ReferDestination(resources_, 0, *result)) return s;
    CodegenValue* operands[3] = {a, b, c};
    for (uint32_t i = 0; i < 3; ++i)
        if (int32_t s = p.ReferSource(resources_, i, *operands[i])) return s;
    if (code == 67) {
        p.opcode = p.sourceDescs.Read(0).descriptor.componentType == kCodegenFloat ? 35 : 84;
    } else {
        p.opcode = 7;
        p.SetTokenField(2);
    }
    return EmitPendingInstructions(&p, 3, 1);
}

int32_t ShaderCodeGenerator::EmitBarrier(int32_t code) {
    uint32_t bits = 0;
    switch (code) {
        case 285:
            if (stageIndex == 1)
                bits = 0;
            else if (stageIndex == 5)
                bits = 0x3;
            else
                return 5;
            break;
        case 286:
            bits = stageIndex == 5 ? 0x8 | 0x2 : 0x8;
            break;
        case 287:
        case 288:
        case 289:
            bits = 0x8;
            break;
        case 290:
            if (stageIndex != 5) return 5;
            bits = 0x2;
            break;
        case 291:
            if (stageIndex != 5) return 5;
            bits = 0x6;
            break;
        default:
            return 5;
    }
    ILInstruction in;
    in.Init();
    in.SetToken(360u | (bits << 17));
    if (int32_t appended = Append(&in)) return appended;
    in.Destroy();
    return 0;
}

int32_t ShaderCodeGenerator::EmitFragmentShaderOrdering(int32_t code, CodegenValue* result) {
    if (code != 284) return 3;
    PendingInstruction p;
    p.opcode = 465;
    uint32_t destinations = 0;
    if (result != nullptr) {
        resources_->TranslateRegister(result->registerId, &p.destinationDescs[0]);
        p.destinations.Set(0, *result);
        destinations = 1;
    }
    EmitPendingInstructions(&p, 0, destinations);
    return 0;
}

int32_t ShaderCodeGenerator::NormalizeBooleanArgument(int32_t, CodegenValue* out,
                                                      const CodegenValue& argument) {
    PendingInstruction p;
    int32_t status = resources_->MakeSourceOperand(argument, &p.sourceDescs[0]);
    const CodegenValue& falseValue = CodeGeneratorConstantValue(kConstFalseInt);
    if (status == 0) status = resources_->MakeSourceOperand(falseValue, &p.sourceDescs[1]);
    RegisterHandle handle;
    RegisterDescriptor d;
    d.componentType = kCodegenInt;
    d.componentCount = static_cast<int32_t>(argument.componentCount);
    const int32_t declared = DeclareNewRegister(&handle, resources_, d);
    out->Reset();
    out->registerId = handle.id;
    out->componentCount = argument.componentCount;
    out->componentType = kCodegenInt;
    if (status == 0) status = declared;
    if (status == 0) status = resources_->TranslateRegister(handle.id, &p.destinationDescs[0]);
    if (status == 0) {
        p.opcode = 217;
        p.SetCompareKind(5);
        p.destinations.Set(0, *out);
        p.sources.Set(0, argument);
        p.sources.Set(1, falseValue);
        p.TakeSourceModifier(0);
        p.TakeSourceModifier(1);
        status = EmitPendingInstructions(&p, 2, 1);
    }
    return status;
}

bool ShaderCodeGenerator::IsBooleanInputArgument(const CodegenValue& argument) {
    ILOperandDesc d;
    if (resources_->MakeSourceOperand(argument, &d) != 0) return false;
    // A constant-buffer record (kind 1 or 2) with a non-zero buffer number
    // is a uniform-block member: its words are the application's, and any
    // non-zero word is true. The default block's bools are stored canonical
    // by the uniform setters.
    const bool constantBuffer =
        d.resourceRecord != nullptr && (d.resourceRecord->kind == 1 || d.resourceRecord->kind == 2);
    return constantBuffer && d.registerIndexWord != 0 &&
           d.descriptor.componentType == kCodegenBool;
}

int32_t ShaderCodeGenerator::SetGeometryLayout(const ShaderIR* ir) {
    ShaderContainer* c = Container();
    if (c == nullptr || ir == nullptr) return 0;
    switch (ir->gsInputPrimitive) {
        case 0:
            SetGeometryInputPrimitive(c, 0);
            break;
        case 1:
            SetGeometryInputPrimitive(c, 1);
            break;
        case 4:
            SetGeometryInputPrimitive(c, 2);
            break;
        case 10:
            SetGeometryInputPrimitive(c, 3);
            break;
        case 12:
            SetGeometryInputPrimitive(c, 4);
            break;
        default:
            break;
    }
    switch (ir->gsOutputPrimitive) {
        case 0:
            SetGeometryOutputPrimitive(c, 0);
            break;
        case 3:
            SetGeometryOutputPrimitive(c, 4);
            break;
        case 5:
            SetGeometryOutputPrimitive(c, 12);
            break;
        default:
            break;
    }
    SetGeometryMaxVertices(c, static_cast<uint32_t>(ir->gsMaxVertices));
    SetGeometryInvocations(c,
                           ir->gsInvocations == -1 ? 1u : static_cast<uint32_t>(ir->gsInvocations));
    return 0;
}

int32_t ShaderCodeGenerator::SetFragmentLayout(uint8_t flagA, uint8_t flagB) {
    ShaderContainer* c = Container();
    if (c == nullptr) return 0;
    SetFragmentByte(c, 0, flagB == 0 ? 1 : 0);
    SetFragmentByte(c, 1, flagA);
    return 0;
}

int32_t ShaderCodeGenerator::SetComputeLayout(const CompileContext*, const ShaderIR* ir) {
    ShaderContainer* c = Container();
    if (c == nullptr || ir == nullptr) return 0;
    uint32_t size[3];
    for (int i = 0; i < 3; ++i)
        size[i] = ir->csLocalSize[i] == -1 ? 1u : static_cast<uint32_t>(ir->csLocalSize[i]);
    SetComputeWorkGroupSize(c, size[0], size[1], size[2]);
    return 0;
}

int32_t ShaderCodeGenerator::SetContainerOption(uint8_t option, const ShaderIR*) {
    if (ShaderContainer* c = Container()) c->options[0] = option;
    return 0;
}

int32_t ShaderCodeGenerator::SetTessEvalLayout(const CompileContext* context, const ShaderIR* ir) {
    ShaderContainer* c = Container();
    if (c == nullptr || ir == nullptr) return 0;
    const TessellationCompileState& tess = TessState(context);
    SetTessEvalPatchVertexCount(
        c, tess.passThrough != 0 ? 32u : InputControlPointCount(ir->tcsInputArrayUsed));
    if (tess.passThrough != 0) {
        static constexpr uint32_t kLevels[6] = {35, 36, 31, 33, 32, 34};
        for (uint32_t r = 0; r < 6; ++r) DeclarePatchInputUsage(c, r, kLevels[r], 0x1);
    }
    const int32_t mode = ir->tesPrimitiveMode;
    SetTessEvalDomain(c, mode == 0 ? 1 : mode == 2 ? 2 : 0);
    SetTessEvalParameter(c, 7);
    const int32_t spacing = ir->tesVertexSpacing;
    SetTessEvalPartitioning(c, spacing == 1 ? 3 : spacing == 2 ? 2 : 0);
    uint32_t topology = 3;
    if (ir->tesPointMode != 0)
        topology = 0;
    else if (mode == 2)
        topology = 1;
    else if (ir->tesVertexOrder != 0)
        topology = 2;
    SetTessEvalOutputTopology(c, topology);
    return 0;
}

int32_t ShaderCodeGenerator::SetTessControlLayout(const CompileContext* context,
                                                  const ShaderIR* ir) {
    ShaderContainer* c = Container();
    if (c == nullptr || ir == nullptr) return 0;
    const TessellationCompileState& tess = TessState(context);
    // Count A is the input control-point count, count B the output one, as
    // the back end reads them.
    SetTessControlCountB(c, static_cast<uint32_t>(tess.ControlOutputCount(ir->tcsOutputVertices)));
    if (tess.passThrough == 0) {
        SetTessControlCountA(c, InputControlPointCount(ir->tcsInputArrayUsed));
        return 0;
    }
    SetTessControlCountA(c, 32);
    SetTessControlCountB(c, 32);
    static constexpr uint32_t kLevels[6] = {35, 36, 31, 33, 32, 34};
    for (uint32_t r = 0; r < 6; ++r) {
        DeclarePatchOutput(c, r, kLevels[r], 0x1);
        DeclarePatchOutputUsage(c, r, 0, 0x1);
    }
    SetTessControlFlagA(c);
    ::DeclareTemporary(c, 0);
    ILInstruction in;
    in.Init();
    in.SetToken(1);
    in.SetDestination(0, ILWithWriteMask(ILWithType(kILDefaultDestination, kILRegTemporary), 0x1));
    in.SetSource(0, ILWithSwizzle(ILWithType(kILDefaultSource, kILRegInvocationId), 0x00));
    if (int32_t appended = Append(&in)) return appended;
    for (int32_t i = 0; i < tess.attributeCount; ++i) {
        const uint32_t r = static_cast<uint32_t>(i);
        DeclareInput(c, r, 0, 0xF);
        MarkInputRangeIndexed(c, 0, 0);
        DeclareInputUsage(c, r, 0, 0xF);
        DeclareOutput(c, r, 0, 0, 0xF);
        DeclareOutputUsage(c, r, 0, 0xF);
        in.Reset();
        in.SetToken(1);
        in.SetDestination(0, ILWithIndex(ILWithType(kILDefaultDestination, kILRegOutput), r));
        in.SetSource(0, ILWithBit(ILWithIndex(ILWithType(kILDefaultSource, kILRegInput), r),
                                  kILSrcSecondIndex, true));
        in.SetSourceSecondIndex(0, ILWithSwizzle(ILWithType(kILDefaultSource, kILRegTemporary), 0));
        if (int32_t appended = Append(&in)) return appended;
    }
    in.Reset();
    in.SetToken(243);
    if (int32_t appended = Append(&in)) return appended;
    in.Destroy();
    return 0;
}
