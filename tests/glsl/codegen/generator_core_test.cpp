// The code generator's object, tables, operands and plain emission, with
// the generated IL as listings and run on the IL interpreter.
#include <gtest/gtest.h>

#include "OpenGL/source/core/glsl/code_generator_operands.h"
#include "OpenGL/source/core/glsl/codegen/operation_opcode_tables.h"
#include "tests/glsl/codegen/codegen_fixture.h"

namespace {

TEST(OperationOpcodeTables, EntriesAndTheUnsignedCopy) {
    GeneratorStage s;  // the first generator fills the tables
    int32_t filled = 0, unsignedFilled = 0;
    for (int32_t code = 0; code < kOperationCodeCount; ++code) {
        filled += OperationOpcode(code) != 0;
        unsignedFilled += UnsignedOperationOpcode(code) != 0;
    }
    EXPECT_EQ(filled, 177);
    EXPECT_EQ(unsignedFilled, 58);
    const struct {
        int32_t code, table, unsignedTable;
    } rows[] = {{61, 212, 214}, {143, 260, 0}, {18, 0, 0},    {25, 1, 1},    {219, 302, 302},
                {89, 302, 0},   {88, 304, 0},  {285, 360, 0}, {301, 330, 0}, {76, 245, 245}};
    for (const auto& r : rows) {
        EXPECT_EQ(OperationOpcode(r.code), r.table) << r.code;
        EXPECT_EQ(UnsignedOperationOpcode(r.code), r.unsignedTable) << r.code;
    }
    EXPECT_EQ(OperationOpcode(-1), 0);
    EXPECT_EQ(OperationOpcode(kOperationCodeCount), 0);
    GeneratorStage second;
    EXPECT_EQ(OperationOpcode(61), 212);
    EXPECT_EQ(UnsignedOperationOpcode(61), 214);
}

TEST(CodeGeneratorConstants, FilledByTheFirstGenerator) {
    GeneratorStage s;
    const CodegenValue* c = CodeGeneratorOperands();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[kConstHalfFloat].immediate.words[3], 0x3F000000u);
    EXPECT_EQ(c[kConstPi].immediate.words[0], 0x40490FDBu);
    EXPECT_EQ(c[kConstMinusOneInt].componentType, kCodegenInt);
    EXPECT_EQ(c[kConstPlusInfinity].componentCount, 1u);
    EXPECT_EQ(c[kConstMinusInfinity].immediate.words[0], 0xFF800000u);
    EXPECT_EQ(c[kConstAllOnesInt].immediate.words[0], 0xFFFFFFFFu);
    EXPECT_EQ(c[kConstFalseInt].registerId, 0u);
    EXPECT_EQ(c[kConstRadiansToDegrees].selectors[3], 3);
}

TEST(SourceOperands, ImmediatesBecomeLiterals) {
    GeneratorStage s;
    StageProgramResources* r = s.generator->GetStageResources();
    ILOperandDesc d;
    CodegenValue scalar = CodegenValue::Immediate(kCodegenFloat, Bits(2.5f), 1);
    ASSERT_EQ(r->MakeSourceOperand(scalar, &d), 0);
    EXPECT_EQ(d.registerNumber, 1u);
    EXPECT_EQ(d.ilRegisterType, kILRegImmediate);
    EXPECT_EQ(d.literals.words[3], 0x40200000u);

    CodegenValue b = CodegenValue::Immediate(kCodegenBool, 0, 4);
    b.immediate.bytes[0] = b.immediate.bytes[2] = 1;
    ILOperandDesc bd;
    ASSERT_EQ(r->MakeSourceOperand(b, &bd), 0);
    EXPECT_EQ(bd.descriptor.componentType, kCodegenInt);
    EXPECT_EQ(bd.literals.words[0], 0xFFFFFFFFu);
    EXPECT_EQ(bd.literals.words[1], 0u);
    EXPECT_EQ(bd.literals.words[2], 0xFFFFFFFFu);
    EXPECT_EQ(bd.registerNumber, 4u);

    CodegenValue dv;
    dv.componentType = kCodegenDouble;
    dv.componentCount = 1;
    dv.immediate.doubles[0] = 1.5;
    ILOperandDesc dd;
    ASSERT_EQ(r->MakeSourceOperand(dv, &dd), 0);
    EXPECT_EQ(dd.descriptor.componentType, kCodegenDoubleHalves);
    EXPECT_EQ(dd.descriptor.secondType, kCodegenDouble);
    ASSERT_NE(dd.accessorRegistry, nullptr);
    OperandAccessorRegistry* registry = dd.accessorRegistry;
    ASSERT_EQ(r->MakeSourceOperand(dv, &dd), 0);
    EXPECT_EQ(dd.accessorRegistry, registry);
    {
        ILOperandDesc copy(dd);
        EXPECT_EQ(registry->sharingCount, 2);
    }
    EXPECT_EQ(registry->sharingCount, 1);

    // Unknown register numbers have no operand.
    CodegenValue missing = CodegenValue::Register(0x20000005, kCodegenFloat, 4);
    ILOperandDesc md;
    EXPECT_EQ(r->MakeSourceOperand(missing, &md), 3);
}

TEST(GeneratorTemporaries, FreshNumbersFromTheRegisterManager) {
    GeneratorStage s;
    s.Begin();
    RegisterDescriptor d;
    RegisterHandle a, b;
    StageProgramResources* r = s.generator->GetStageResources();
    EXPECT_EQ(DeclareNewRegister(&a, r, d), 0);
    EXPECT_EQ(DeclareNewRegister(&b, r, d), 0);
    EXPECT_EQ(a.id, 0x70000000u);
    EXPECT_EQ(b.id, 0x70000001u);
    ILOperandDesc ad, bd;
    ASSERT_EQ(r->TranslateRegister(a.id, &ad), 0);
    ASSERT_EQ(r->TranslateRegister(b.id, &bd), 0);
    EXPECT_EQ(ad.ilRegisterType, kILRegTemporary);
    EXPECT_NE(ad.registerNumber, bd.registerNumber);
}

TEST(GeneratorTemporaries, RunningOutFailsTheOperation) {
    GeneratorStage s;
    s.Begin();
    s.generator->GetStageResources()->temporaryLimit = 1;
    CodegenValue in = s.Input("a", 0, 4, kTypeInt);
    CodegenValue out = s.Output(0, 1, kTypeInt);
    in.componentCount = 4;
    // `all` needs a temporary: none left, so the operation fails whole.
    RegisterHandle keep;
    DeclareNewRegister(&keep, s.generator->GetStageResources(), RegisterDescriptor{});
    EXPECT_EQ(s.generator->EmitUnaryOperation(1, &out, &in), 6);
}

TEST(FinishShader, EmptyVertexShaderPassesPositionThrough) {
    GeneratorStage s(0);
    s.Begin();
    s.Finish();
    EXPECT_EQ(s.Listing(), "il1 out0.xyzw, in0.xyzw\nil450\n");
    EXPECT_TRUE(HasEntry(&s.handle->container->inputs, 0));
    EXPECT_EQ(GetComponentUsage(&s.handle->container->outputs, 0, 0), 1u);
    EXPECT_EQ(s.handle->container->programType, kProgramVertex);
}

TEST(FinishShader, AVertexShaderThatEmittedKeepsItsCode) {
    GeneratorStage s(0);
    s.Begin();
    ASSERT_EQ(s.generator->EmitControlFlow(86), 0);
    s.Finish();
    EXPECT_EQ(s.Listing(), "il301\nil450\n");
}

TEST(FillKernelRecord, MovesContainerAndResources) {
    GeneratorStage s(4);
    s.Begin();
    StageProgramResources* resources = s.generator->GetStageResources();
    s.Finish();
    KernelRecord record;
    ASSERT_EQ(s.generator->FillKernelRecord(&record, nullptr, 0, 0), 0);
    EXPECT_EQ(record.containerHandle, s.handle);
    EXPECT_EQ(record.stageResources, resources);
    EXPECT_EQ(s.generator->GetStageResources(), nullptr);
    EXPECT_EQ(record.fragmentDerivative, 0);
}

TEST(FillKernelRecord, TessellationControlCounts) {
    GeneratorStage s(1);
    s.Begin();
    s.Finish();
    TessellationCompileState tess;
    tess.patchVertexCount = 3;
    tess.valueA = 1;
    tess.valueB = 0;
    CompileContext context{nullptr, nullptr, nullptr};
    context.tessellation = &tess;
    KernelRecord record;
    s.generator->FillKernelRecord(&record, &context, 0, (uint64_t{5} << 32) | 4);
    EXPECT_EQ(record.singlePatch, 1);
    EXPECT_EQ(record.inputVertexCount, 5);
    EXPECT_EQ(record.outputVertexCount, 4);
    EXPECT_EQ(record.tessValueA, 1);
}

TEST(ControlFlow, CodesAndTheirOpcodes) {
    GeneratorStage s;
    s.Begin();
    for (int32_t code : {80, 81, 72, 70, 74, 73, 75, 78, 79, 82, 83, 84, 85, 86, 87, 103})
        EXPECT_EQ(s.generator->EmitControlFlow(code), 0) << code;
    EXPECT_EQ(s.generator->EmitControlFlow(71), 3);
    EXPECT_EQ(s.generator->EmitControlFlow(0), 3);
    s.Finish();
    EXPECT_EQ(s.Listing(),
              "il233\nil233 scope1\nil235\nil237\nil234\nil228\nil229\nil247\nil248\nil234\n"
              "il243\nil257\nil303\nil301\nil360\nil299 ctl1 l(0x0)\nil450\n");
}

TEST(Barriers, BitsByStage) {
    const struct {
        int32_t stage, code, status;
        uint32_t bits;
    } rows[] = {{1, 285, 0, 0},  {5, 285, 0, 3}, {3, 285, 5, 0}, {4, 286, 0, 8},
                {5, 286, 0, 10}, {4, 287, 0, 8}, {4, 289, 0, 8}, {5, 290, 0, 2},
                {4, 290, 5, 0},  {5, 291, 0, 6}, {4, 291, 5, 0}, {5, 292, 5, 0}};
    for (const auto& r : rows) {
        GeneratorStage s(r.stage);
        s.Begin();
        EXPECT_EQ(s.generator->EmitBarrier(r.code), r.status) << r.code;
        s.Finish();
        if (r.status == 0) {
            ASSERT_EQ(s.program.instructions.size(), 2u);
            EXPECT_EQ(ILTokenSubKind(s.program.instructions[0]->Token()), r.bits) << r.code;
        } else {
            EXPECT_EQ(s.program.instructions.size(), 1u);
        }
    }
}

TEST(StageLayouts, GeometryComputeFragment) {
    ShaderIR ir;
    ir.gsInputPrimitive = 4;
    ir.gsOutputPrimitive = 5;
    ir.gsMaxVertices = 6;
    ir.gsInvocations = -1;
    {
        GeneratorStage s(3);
        s.Begin();
        s.generator->SetGeometryLayout(&ir);
        const ShaderContainer* c = s.generator->Container();
        EXPECT_EQ(c->parameters[container_parameter::kGeometryInputPrimitive], 2u);
        EXPECT_EQ(c->parameters[container_parameter::kGeometryOutputPrimitive], 12u);
        EXPECT_EQ(c->parameters[container_parameter::kGeometryMaxVertices], 6u);
        EXPECT_EQ(c->parameters[container_parameter::kGeometryInvocations], 1u);
    }
    {
        ir.gsOutputPrimitive = 1;  // lines: not a geometry output, left as made
        GeneratorStage s(3);
        s.Begin();
        const uint32_t before =
            s.generator->Container()->parameters[container_parameter::kGeometryOutputPrimitive];
        s.generator->SetGeometryLayout(&ir);
        EXPECT_EQ(
            s.generator->Container()->parameters[container_parameter::kGeometryOutputPrimitive],
            before);
    }
    {
        ir.csLocalSize[0] = -1;
        ir.csLocalSize[1] = 8;
        ir.csLocalSize[2] = -1;
        GeneratorStage s(5);
        s.Begin();
        s.generator->SetComputeLayout(nullptr, &ir);
        const ShaderContainer* c = s.generator->Container();
        EXPECT_EQ(c->parameters[0], 1u);
        EXPECT_EQ(c->parameters[1], 8u);
        EXPECT_EQ(c->parameters[2], 1u);
    }
    {
        GeneratorStage s(4);
        s.Begin();
        s.generator->SetFragmentLayout(1, 0);
        EXPECT_EQ(ParameterByte(s.generator->Container(), container_parameter::kFragmentFlags, 0),
                  1);
        EXPECT_EQ(ParameterByte(s.generator->Container(), container_parameter::kFragmentFlags, 1),
                  1);
    }
}

TEST(StageLayouts, PassThroughTessellationControlProgram) {
    GeneratorStage s(1);
    s.Begin();
    TessellationCompileState tess;
    tess.passThrough = 1;
    tess.attributeCount = 2;
    CompileContext context{nullptr, nullptr, nullptr};
    context.tessellation = &tess;
    ShaderIR ir;
    s.generator->SetTessControlLayout(&context, &ir);
    s.Finish();
    EXPECT_EQ(s.Listing(),
              "il1 t0.x___, r15:0.xxxx\n"
              "il1 out0.xyzw, in0[t0].xyzw\n"
              "il1 out1.xyzw, in1[t0].xyzw\n"
              "il243\nil450\n");
    EXPECT_EQ(s.handle->container->parameters[container_parameter::kTessControlCountA], 32u);
}

TEST(Ternary, SelectAndMultiplyAdd) {
    GeneratorStage s;
    s.Begin();
    CodegenValue a = s.Input("a", 0), b = s.Input("b", 1), c = s.Input("c", 2);
    CodegenValue out = s.Output(0);
    CodegenValue cond = s.Input("k", 3, 4, kTypeInt);
    ASSERT_EQ(s.generator->EmitTernaryOperation(67, &out, &a, &b, &c), 0);
    CodegenValue out1 = s.Output(1);
    ASSERT_EQ(s.generator->EmitTernaryOperation(68, &out1, &cond, &a, &b), 0);
    EXPECT_EQ(s.generator->EmitTernaryOperation(69, &out1, &cond, &a, &b), 3);
    s.Finish();
    EXPECT_EQ(s.Listing(),
              "il35 out0.xyzw, in0.xyzw, in1.xyzw, in2.xyzw\n"
              "il7 ctl2 out1.xyzw, in3.xyzw, in0.xyzw, in1.xyzw\n"
              "il450\n");
    s.interpreter.inputs[0] = {Bits(2), Bits(3), Bits(-1), Bits(0.5f)};
    s.interpreter.inputs[1] = {Bits(4), Bits(0.25f), Bits(8), Bits(2)};
    s.interpreter.inputs[2] = {Bits(1), Bits(1), Bits(1), Bits(1)};
    s.interpreter.inputs[3] = {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0};
    ASSERT_TRUE(s.Run());
    EXPECT_EQ(s.interpreter.outputs[0], (sim_il::Vec4{Bits(9), Bits(1.75f), Bits(-7), Bits(2)}));
    EXPECT_EQ(s.interpreter.outputs[1], (sim_il::Vec4{Bits(2), Bits(0.25f), Bits(-1), Bits(2)}));
}

TEST(BooleanArguments, NormalisedIntoAFreshTemporary) {
    GeneratorStage s;
    s.Begin();
    CodegenValue flag = s.Input("f", 0, 2, kTypeInt);
    CodegenValue fresh;
    ASSERT_EQ(s.generator->NormalizeBooleanArgument(0, &fresh, flag), 0);
    EXPECT_EQ(fresh.registerId, 0x70000000u);
    CodegenValue out = s.Output(0, 2, kTypeInt);
    ASSERT_EQ(s.generator->EmitUnaryOperation(25, &out, &fresh), 0);
    s.Finish();
    s.interpreter.inputs[0] = {7, 0, 0, 0};
    ASSERT_TRUE(s.Run());
    EXPECT_EQ(s.interpreter.outputs[0][0], 0xFFFFFFFFu);
    EXPECT_EQ(s.interpreter.outputs[0][1], 0u);
    EXPECT_FALSE(s.generator->IsBooleanInputArgument(flag));
}

TEST(PendingInstructions, ConstantIndexesFoldIntoOperands) {
    GeneratorStage s;
    s.Begin();
    CodegenValue m = s.Input("m", 0, 3, kTypeFloat, 3);  // mat3 at inputs 0-2
    CodegenValue out = s.Output(0);
    CodegenValue column = CodegenValue::Immediate(kCodegenInt, 2, 1);
    CodegenValue row = CodegenValue::Immediate(kCodegenInt, 1, 1);
    CodegenValue element = m;
    element.columnIndex = &column;
    element.componentIndex = &row;
    element.componentCount = 1;
    CodegenValue dst = out;
    CodegenValue component = CodegenValue::Immediate(kCodegenInt, 3, 1);
    dst.columnIndex = &component;
    ASSERT_EQ(s.generator->EmitUnaryOperation(25, &dst, &element), 0);
    // v.wzyx[2] of a vector at input 3 is its y.
    CodegenValue v = s.Input("v", 3);
    for (int c = 0; c < 4; ++c) v.selectors[c] = 3 - c;
    v.columnIndex = &column;
    v.componentCount = 1;
    CodegenValue all = out;
    ASSERT_EQ(s.generator->EmitUnaryOperation(25, &all, &v), 0);
    s.Finish();
    EXPECT_EQ(s.Listing(), "il1 out0.___w, in2.yyyy\nil1 out0.xyzw, in3.yyyy\nil450\n");
}

// An instruction reads its operands where the caller keeps them and
// rewrites only copies: the caller's values and the descriptions the
// resources keep stay as they were, so an operation emitted twice gives
// the same instruction twice.
TEST(PendingInstructions, RewrittenOperandsLeaveTheCallersValuesAndTheKeptDescriptions) {
    GeneratorStage s;
    s.Begin();
    CodegenValue m = s.Input("m", 0, 3, kTypeFloat, 3);  // mat3 at inputs 0-2
    CodegenValue out = s.Output(0);
    CodegenValue column = CodegenValue::Immediate(kCodegenInt, 2, 1);
    CodegenValue row = CodegenValue::Immediate(kCodegenInt, 1, 1);
    CodegenValue element = m;
    element.columnIndex = &column;
    element.componentIndex = &row;
    element.componentCount = 1;
    CodegenValue dst = out;
    CodegenValue component = CodegenValue::Immediate(kCodegenInt, 3, 1);
    dst.columnIndex = &component;
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(s.generator->EmitUnaryOperation(25, &dst, &element), 0);
        ASSERT_EQ(s.generator->EmitTernaryOperation(67, &dst, &element, &m, &element), 0);
    }
    EXPECT_EQ(element.columnIndex, &column);
    EXPECT_EQ(element.componentIndex, &row);
    EXPECT_EQ(dst.columnIndex, &component);
    s.Finish();
    const std::string pair =
        "il1 out0.___w, in2.yyyy\nil35 out0.___w, in2.yyyy, in0.xyzw, in2.yyyy\n";
    EXPECT_EQ(s.Listing(), pair + pair + "il450\n");
}

// The temporaries an emission makes (here the copy of the register and the
// selected component, around moves emitted inside it) are released when
// it ends, in the order they were made; the next emission makes its own.
TEST(PendingInstructions, TemporariesOfAnEmissionAreReleasedWhenItEnds) {
    GeneratorStage s;
    s.Begin();
    CodegenValue v = s.Input("v", 0);
    CodegenValue index = s.Input("i", 1, 1, kTypeInt);
    CodegenValue out = s.Output(0);
    CodegenValue element = v;
    element.columnIndex = &index;
    element.componentCount = 1;
    const std::vector<uint32_t>& released = s.generator->GetStageResources()->ReleasedRegisters();
    ASSERT_EQ(s.generator->EmitUnaryOperation(25, &out, &element), 0);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_LT(released[0], released[1]);
    ASSERT_EQ(s.generator->EmitUnaryOperation(25, &out, &element), 0);
    ASSERT_EQ(released.size(), 4u);
    EXPECT_LT(released[1], released[2]);
    EXPECT_LT(released[2], released[3]);
    s.Finish();
    EXPECT_EQ(s.Listing(),
              "il1 t0.xyzw, in0.xyzw\n"
              "il217 cmp2 p0.xyzw, in1.xxxx, l(0x0,0x1,0x2,0x3)\n"
              "il1 t1.xyzw, t0.xxxx\n"
              "il1 if p0.yyyy t1.xyzw, t0.yyyy\n"
              "il1 if p0.zzzz t1.xyzw, t0.zzzz\n"
              "il1 if p0.wwww t1.xyzw, t0.wwww\n"
              "il1 out0.xyzw, t1.xyzw\n"
              "il1 t2.xyzw, in0.xyzw\n"
              "il217 cmp2 p0.xyzw, in1.xxxx, l(0x0,0x1,0x2,0x3)\n"
              "il1 t3.xyzw, t2.xxxx\n"
              "il1 if p0.yyyy t3.xyzw, t2.yyyy\n"
              "il1 if p0.zzzz t3.xyzw, t2.zzzz\n"
              "il1 if p0.wwww t3.xyzw, t2.wwww\n"
              "il1 out0.xyzw, t3.xyzw\n"
              "il450\n");
}

// Access chains lead only through buffer variables: a source or a
// destination chained through a stage variable is refused, with nothing
// appended, also when another source's component is chosen at run time.
TEST(PendingInstructions, ChainsThroughAnythingButBufferVariablesAreRefused) {
    for (const bool chainedSource : {true, false}) {
        SCOPED_TRACE(chainedSource ? "source" : "destination");
        GeneratorStage s;
        s.Begin();
        CodegenValue v = s.Input("v", 0);
        CodegenValue index = s.Input("i", 1, 1, kTypeInt);
        CodegenValue out = s.Output(0);
        CodegenValue link = CodegenValue::Immediate(kCodegenInt, 0, 1);
        CodegenValue chained = chainedSource ? v : out;
        chained.chainLink = &link;
        CodegenValue picked = v;
        picked.columnIndex = &index;
        picked.componentCount = 1;
        CodegenValue* result = chainedSource ? &out : &chained;
        CodegenValue* first = chainedSource ? &chained : &picked;
        EXPECT_EQ(s.generator->EmitBinaryOperation(34, result, first, &picked), 3);
        s.Finish();
        EXPECT_EQ(s.Listing().find("il12 "), std::string::npos);
    }
}

TEST(PendingInstructions, DynamicComponentsSelectThroughThePredicateAndASwitch) {
    GeneratorStage s;
    s.Begin();
    CodegenValue v = s.Input("v", 0);
    CodegenValue index = s.Input("i", 1, 1, kTypeInt);
    CodegenValue out = s.Output(0);
    CodegenValue element = v;
    for (int c = 0; c < 4; ++c) element.selectors[c] = 3 - c;
    element.columnIndex = &index;
    element.componentCount = 1;
    CodegenValue dst = out;
    dst.columnIndex = &index;
    ASSERT_EQ(s.generator->EmitUnaryOperation(25, &dst, &element), 0);
    s.Finish();
    EXPECT_EQ(s.Listing(),
              "il1 t0.xyzw, in0.wzyx\n"
              "il217 cmp2 p0.xyzw, in1.xxxx, l(0x0,0x1,0x2,0x3)\n"
              "il1 t1.xyzw, t0.xxxx\n"
              "il1 if p0.yyyy t1.xyzw, t0.yyyy\n"
              "il1 if p0.zzzz t1.xyzw, t0.zzzz\n"
              "il1 if p0.wwww t1.xyzw, t0.wwww\n"
              "il245 in1.xxxx\n"
              "il246 l(0x0)\nil1 out0.x___, t1.xyzw\nil237\n"
              "il246 l(0x1)\nil1 out0._y__, t1.xyzw\nil237\n"
              "il246 l(0x2)\nil1 out0.__z_, t1.xyzw\nil237\n"
              "il246 l(0x3)\nil1 out0.___w, t1.xyzw\nil237\n"
              "il248\nil450\n");
}

// A shared variable of `components` floats per element: memory register
// `flat` - 412, addressed in bytes.
ILOperandDesc SharedOperand(const StageResourceRecord* record, uint32_t flat, int32_t components,
                            int32_t type = kCodegenFloat) {
    ILOperandDesc d;
    d.descriptor.componentType = type;
    d.descriptor.componentCount = components;
    d.registerId = flat;
    d.ilRegisterType = 20;
    d.resourceRecord = record;
    return d;
}

TEST(BufferOperands, LoadsBeforeAndStoresAfterTheInstruction) {
    // b[i].xzw = a[2].yzx + a[i].zzz on two vec4 arrays, i held in an input.
    GeneratorStage s;
    s.Begin();
    StageResourceRecord record;
    record.kind = 9;
    CodegenValue index = s.Input("i", 0, 1, kTypeInt);
    CodegenValue two = CodegenValue::Immediate(kCodegenInt, 2, 1);
    CodegenValue a = CodegenValue::Register(412, kCodegenFloat, 4);
    CodegenValue b = CodegenValue::Register(413, kCodegenFloat, 4);
    PendingInstruction p;
    p.opcode = 12;  // float add
    p.sources[0] = a;
    p.sources[0].elementIndex = &two;
    for (int c = 0; c < 4; ++c) p.sources[0].selectors[c] = (c + 1) % 3;
    p.sources[1] = a;
    p.sources[1].elementIndex = &index;
    for (int c = 0; c < 4; ++c) p.sources[1].selectors[c] = 2;
    p.sourceDescs[0] = p.sourceDescs[1] = SharedOperand(&record, 412, 4);
    p.destinations[0] = b;
    p.destinations[0].elementIndex = &index;
    p.destinations[0].enables[1] = false;
    p.destinationDescs[0] = SharedOperand(&record, 413, 4);
    ASSERT_EQ(s.generator->EmitPendingInstructions(&p, 2, 1), 0);
    s.Finish();
    // The caller's index value is left as it was.
    EXPECT_EQ(two.Word(0), 2u);
    std::vector<uint32_t> memoryA(12), memoryB(12, 0);
    for (uint32_t w = 0; w < 12; ++w) memoryA[w] = Bits(static_cast<float>(w));
    for (uint32_t i : {0u, 1u}) {
        s.interpreter.memory[{20, 0}] = memoryA;
        s.interpreter.memory[{20, 1}] = memoryB;
        s.interpreter.inputs[0] = {i, 0, 0, 0};
        ASSERT_TRUE(s.Run());
        const std::vector<uint32_t>& out = s.interpreter.memory[{20, 1}];
        const float ay = 9, ax = 8, aiz = 4.0f * static_cast<float>(i) + 2;
        for (uint32_t w = 0; w < 12; ++w) {
            float expected = 0;
            if (w == 4 * i) expected = ay + aiz;
            if (w == 4 * i + 2) expected = ax + aiz;
            if (w == 4 * i + 3) expected = ay + aiz;
            EXPECT_EQ(out[w], Bits(expected)) << "i " << i << " word " << w << "\n" << s.Listing();
        }
    }
}

// Dot products load whole vectors whatever the result's mask; stores write
// each run of written channels at its own byte address.
TEST(BufferOperands, WholeVectorLoadsAndStoresByChannelRun) {
    GeneratorStage s;
    s.Begin();
    StageResourceRecord record;
    record.kind = 9;
    ILOperandDesc vectors = SharedOperand(&record, 412, 3);
    CodegenValue one = CodegenValue::Immediate(kCodegenInt, 1, 1);
    CodegenValue a = CodegenValue::Register(412, kCodegenFloat, 3);
    a.elementIndex = &one;
    CodegenValue dot = s.Output(0);
    for (uint32_t c = 1; c < 4; ++c) dot.enables[c] = false;
    PendingInstruction p;
    p.opcode = 21;  // three-component dot product of a[1] with itself
    p.destinations[0] = dot;
    ASSERT_EQ(s.generator->MakeDestinationOperand(&dot, &p.destinationDescs[0]), 0);
    p.sources[0] = p.sources[1] = a;
    p.sourceDescs[0] = p.sourceDescs[1] = vectors;
    ASSERT_EQ(s.generator->EmitPendingInstructions(&p, 2, 1), 0);
    // Stores of (10, 20, 30, 40): channels x, z, w of b[1]; y and w of
    // b[1]; y of c, a vec4 at byte 64 without an index.
    const uint32_t words[4] = {Bits(10), Bits(20), Bits(30), Bits(40)};
    const CodegenValue data = CodegenValue::ImmediateWords(kCodegenFloat, words, 4);
    struct Store {
        bool enables[4];
        bool indexed;
    } const stores[] = {
        {{true, false, true, true}, true},
        {{false, true, false, true}, true},
        {{false, true, false, false}, false},
    };
    for (const Store& store : stores) {
        PendingInstruction q;
        q.opcode = 1;
        q.destinations[0] = CodegenValue::Register(413, kCodegenFloat, 4);
        if (store.indexed) q.destinations[0].elementIndex = &one;
        std::copy(store.enables, store.enables + 4, q.destinations[0].enables);
        q.destinationDescs[0] = SharedOperand(&record, 413, 4);
        if (!store.indexed) q.destinationDescs[0].registerNumber = 64;
        q.sources[0] = data;
        ASSERT_EQ(s.generator->GetStageResources()->MakeSourceOperand(data, &q.sourceDescs[0]), 0);
        ASSERT_EQ(s.generator->EmitPendingInstructions(&q, 1, 1), 0);
    }
    s.Finish();
    std::vector<uint32_t> memoryA(6);
    for (uint32_t w = 0; w < 6; ++w) memoryA[w] = Bits(static_cast<float>(w));
    s.interpreter.memory[{20, 0}] = memoryA;
    s.interpreter.memory[{20, 1}] = std::vector<uint32_t>(20, 0);
    ASSERT_TRUE(s.Run());
    EXPECT_EQ(s.interpreter.outputs[0][0], Bits(3 * 3 + 4 * 4 + 5 * 5)) << s.Listing();
    std::vector<uint32_t> expected(20, 0);
    expected[4] = Bits(10);
    expected[5] = Bits(20);
    expected[6] = Bits(30);
    expected[7] = Bits(40);
    expected[17] = Bits(20);
    EXPECT_EQ(s.interpreter.memory[std::make_pair(20u, 1u)], expected) << s.Listing();
    // x, z and w of b[1] are two runs; y and w two more; y of c one.
    const std::string listing = s.Listing();
    size_t n = 0;
    for (size_t at = listing.find("il311 "); at != std::string::npos;
         at = listing.find("il311 ", at + 1))
        ++n;
    EXPECT_EQ(n, 5u) << listing;
}

TEST(BufferOperands, AtomicsOnSharedMemoryAndCounters) {
    GeneratorStage s;
    s.Begin();
    StageResourceRecord record;
    record.kind = 9;
    CodegenValue index = s.Input("i", 0, 1, kTypeInt);
    CodegenValue data = s.Input("d", 1, 1, kTypeInt);
    CodegenValue results = s.Local(4, kTypeInt);
    auto component = [&](uint32_t c) {
        CodegenValue r = results;
        for (uint32_t k = 0; k < 4; ++k) r.enables[k] = k == c;
        return r;
    };
    // atomicAdd(m[i], d) and atomicCompSwap(m[1], 5, d) on a shared int array.
    for (const auto& [code, channel] : {std::pair{292, 0u}, std::pair{301, 1u}}) {
        PendingInstruction p;
        p.opcode = code == 292 ? 324 : 330;
        p.destinations[0] = component(channel);
        ASSERT_EQ(s.generator->GetStageResources()->TranslateRegister(results.registerId,
                                                                      &p.destinationDescs[0]),
                  0);
        CodegenValue one = CodegenValue::Immediate(kCodegenInt, 1, 1);
        p.destinations[1] = CodegenValue::Register(420, kCodegenInt, 1);
        p.destinations[1].elementIndex = code == 292 ? &index : &one;
        p.destinationDescs[1] = SharedOperand(&record, 420, 1, kCodegenInt);
        p.sources[0] = CodegenValue::Immediate(kCodegenUnsigned, 0);
        p.sources[1] = code == 292 ? data : CodegenValue::Immediate(kCodegenInt, 5, 1);
        p.sources[2] = data;
        for (uint32_t n = 0; n < 3; ++n)
            ASSERT_EQ(s.generator->GetStageResources()->MakeSourceOperand(p.sources[n],
                                                                          &p.sourceDescs[n]),
                      0);
        ASSERT_EQ(s.generator->EmitPendingInstructions(&p, code == 292 ? 2 : 3, 2), 0);
    }
    // Two counters of one key share its register; atomicCounterDecrement on
    // element 2 of a counter array at offset 8 addresses byte 16.
    CodegenValue first = s.Local(1, kTypeInt);
    CodegenValue second = s.Local(1, kTypeInt);
    CodegenValue counterA = first, counterB = second;
    counterA.atomicCounterKey = counterB.atomicCounterKey = 3;
    counterA.offsetTriple[0] = 4;
    counterB.offsetTriple[0] = 8;
    CodegenValue element = CodegenValue::Immediate(kCodegenInt, 2, 1);
    counterB.elementIndex = &element;
    CodegenValue r2 = component(2), r3 = component(3);
    ASSERT_EQ(s.generator->EmitAtomicCounterOperation(281, &r2, &counterA), 0);
    ASSERT_EQ(s.generator->EmitAtomicCounterOperation(282, &r3, &counterB), 0);
    EXPECT_EQ(s.generator->EmitAtomicCounterOperation(290, &r3, &counterB), 5);
    // atomicCounter on a third counter of the key adds 0: it reads.
    CodegenValue counterC = s.Local(1, kTypeInt);
    counterC.atomicCounterKey = 3;
    counterC.offsetTriple[0] = 4;
    CodegenValue read = s.Local(1, kTypeInt);
    ASSERT_EQ(s.generator->EmitAtomicCounterOperation(283, &read, &counterC), 0);
    CodegenValue out = s.Output(0, 4, kTypeInt);
    ASSERT_EQ(s.generator->EmitUnaryOperation(25, &out, &results), 0);
    CodegenValue readOut = s.Output(1, 1, kTypeInt);
    ASSERT_EQ(s.generator->EmitUnaryOperation(25, &readOut, &read), 0);
    s.Finish();
    const std::string listing = s.Listing();
    EXPECT_NE(listing.find("il325 "), std::string::npos) << listing;
    ILOperandDesc counterDesc;
    ASSERT_EQ(s.generator->GetStageResources()->TranslateRegister(first.registerId, &counterDesc),
              0);
    const std::pair<uint32_t, uint32_t> counters{kILRegTemporary, counterDesc.registerNumber};
    for (uint32_t i : {0u, 2u}) {
        s.interpreter.memory[{20, 8}] = {10, 5, 30};
        s.interpreter.memory[counters] = {0, 7, 0, 0, 40};
        s.interpreter.inputs[0] = {i, 0, 0, 0};
        s.interpreter.inputs[1] = {100, 0, 0, 0};
        ASSERT_TRUE(s.Run());
        const std::vector<uint32_t> shared = s.interpreter.memory[{20, 8}];
        std::vector<uint32_t> expected = {10, 100, 30};
        expected[i] += 100;
        EXPECT_EQ(shared, expected) << i << "\n" << listing;
        EXPECT_EQ(s.interpreter.memory[counters], (std::vector<uint32_t>{0, 8, 0, 0, 39}))
            << listing;
        const uint32_t added = i == 0 ? 10 : 30;
        EXPECT_EQ(s.interpreter.outputs[0], (sim_il::Vec4{added, 5, 7, 39})) << listing;
        EXPECT_EQ(s.interpreter.outputs[1][0], 8u) << listing;
    }
}

TEST(PendingInstructions, SecondDimensionIndexesNameTheInputVertex) {
    // o = c[k] + c[2].yyyy for an input c of every vertex of a primitive.
    GeneratorStage s;
    s.Begin();
    CodegenValue c = s.Input("c", 3);
    CodegenValue k = s.Input("k", 0, 1, kTypeInt);
    CodegenValue two = CodegenValue::Immediate(kCodegenInt, 2, 1);
    CodegenValue byIndex = c, byConstant = c;
    byIndex.secondIndex = &k;
    byConstant.secondIndex = &two;
    for (int32_t& sel : byConstant.selectors) sel = 1;
    CodegenValue out = s.Output(0);
    ASSERT_EQ(s.generator->EmitBinaryOperation(34, &out, &byIndex, &byConstant), 0);
    s.Finish();
    const std::string listing = s.Listing();
    EXPECT_EQ(listing, "il12 out0.xyzw, in3[in0].xyzw, in3[2].yyyy\nil450\n");
    for (uint32_t vertex = 0; vertex < 3; ++vertex) {
        const float v = static_cast<float>(vertex);
        s.interpreter.vertexInputs[{vertex, 3}] = {Bits(v), Bits(10 + v), Bits(20 + v),
                                                   Bits(30 + v)};
    }
    for (uint32_t vertex : {0u, 1u}) {
        s.interpreter.inputs[0] = {vertex, 0, 0, 0};
        ASSERT_TRUE(s.Run());
        const float v = static_cast<float>(vertex);
        EXPECT_EQ(s.interpreter.outputs[0],
                  (sim_il::Vec4{Bits(v + 12), Bits(22 + v), Bits(32 + v), Bits(42 + v)}))
            << listing;
    }
}

TEST(PendingInstructions, FragmentInputBeyondItsElementsReadsZero) {
    GeneratorStage s;
    s.Begin();
    CodegenValue a = s.Input("a", 0);
    CodegenValue element = CodegenValue::Immediate(kCodegenInt, 5, 1);
    a.elementIndex = &element;
    CodegenValue out = s.Output(0);
    ASSERT_EQ(s.generator->EmitUnaryOperation(25, &out, &a), 0);
    s.Finish();
    EXPECT_EQ(s.Listing(), "il1 out0.xyzw, l(0x0,0x0,0x0,0x0)\nil450\n");
}

// Two-component elements of a stage output array sharing registers, two to
// a register: written and read under run-time and constant indexes.
TEST(PendingInstructions, SharedRegisterArrayElementsOfTwoComponents) {
    for (const uint32_t i : {0u, 1u, 2u}) {
        GeneratorStage s(0);
        const uint32_t b = s.stage.Varying("b", Float(2, 1, 3), 4, true);
        s.m().outputs.back().assignmentWords = {AssignmentWord(5, 0), AssignmentWord(5, 2),
                                                AssignmentWord(6, 0)};
        const uint32_t q = s.stage.Varying("q", Float(4), 4, true);
        s.m().outputs.back().assignmentWords = {AssignmentWord(7, 0)};
        CodegenValue index = s.Local(1, kTypeInt);
        s.Begin();
        CodegenValue value = CodegenValue::Immediate(kCodegenInt, i, 1);
        ASSERT_EQ(s.generator->EmitUnaryOperation(25, &index, &value), 0);
        for (int32_t& c : index.selectors) c = 0;
        const uint32_t pair[4] = {Bits(1), Bits(2), 0, 0};
        // b[i] = vec2(1, 2); b[1].y = 7; q.xy = b[i].yx; q.zw = b[2];
        CodegenValue element = GeneratorStage::Value(b, kTypeFloat, 2);
        element.elementIndex = &index;
        for (uint32_t c = 2; c < 4; ++c) element.enables[c] = false;
        CodegenValue literal = CodegenValue::ImmediateWords(kCodegenFloat, pair, 2);
        ASSERT_EQ(s.generator->EmitUnaryOperation(25, &element, &literal), 0);
        CodegenValue one = CodegenValue::Immediate(kCodegenInt, 1, 1);
        CodegenValue y = GeneratorStage::Value(b, kTypeFloat, 2);
        y.elementIndex = &one;
        for (uint32_t c = 0; c < 4; ++c) y.enables[c] = c == 1;
        CodegenValue seven = CodegenValue::Immediate(kCodegenFloat, Bits(7));
        ASSERT_EQ(s.generator->EmitUnaryOperation(25, &y, &seven), 0);
        CodegenValue front = GeneratorStage::Value(q, kTypeFloat, 4);
        for (uint32_t c = 2; c < 4; ++c) front.enables[c] = false;
        CodegenValue read = GeneratorStage::Value(b, kTypeFloat, 2);
        read.elementIndex = &index;
        const int32_t yx[4] = {1, 0, 1, 0};
        std::copy(yx, yx + 4, read.selectors);
        ASSERT_EQ(s.generator->EmitUnaryOperation(25, &front, &read), 0);
        CodegenValue back = GeneratorStage::Value(q, kTypeFloat, 4);
        for (uint32_t c = 0; c < 2; ++c) back.enables[c] = false;
        CodegenValue last = GeneratorStage::Value(b, kTypeFloat, 2);
        CodegenValue two = CodegenValue::Immediate(kCodegenInt, 2, 1);
        last.elementIndex = &two;
        const int32_t xxxy[4] = {0, 0, 0, 1};
        std::copy(xxxy, xxxy + 4, last.selectors);
        ASSERT_EQ(s.generator->EmitUnaryOperation(25, &back, &last), 0);
        s.Finish();
        ASSERT_TRUE(s.Run());
        float elements[3][2] = {};
        elements[i][0] = 1;
        elements[i][1] = 2;
        elements[1][1] = 7;
        const auto& out = s.interpreter.outputs;
        auto f = [](float x) { return Bits(x); };
        const std::string listing = s.Listing();
        EXPECT_EQ(out.at(5), (sim_il::Vec4{f(elements[0][0]), f(elements[0][1]), f(elements[1][0]),
                                           f(elements[1][1])}))
            << i << "\n"
            << listing;
        EXPECT_EQ(out.at(6)[0], f(elements[2][0])) << i << "\n" << listing;
        EXPECT_EQ(out.at(6)[1], f(elements[2][1])) << i << "\n" << listing;
        EXPECT_EQ(out.at(7), (sim_il::Vec4{f(elements[i][1]), f(elements[i][0]), f(elements[2][0]),
                                           f(elements[2][1])}))
            << i << "\n"
            << listing;
    }
}

TEST(PendingInstructions, DynamicElementIndexIsRelative) {
    GeneratorStage s;
    s.Begin();
    CodegenValue array = s.Local(4, kTypeFloat);
    s.m().temporaries.back().descriptor.elementCount = 3;
    CodegenValue index = s.Input("i", 4, 1, kTypeInt);
    CodegenValue out = s.Output(0);
    CodegenValue src = array;
    src.elementIndex = &index;
    ASSERT_EQ(s.generator->EmitUnaryOperation(25, &out, &src), 0);
    s.Finish();
    EXPECT_EQ(s.Listing(), "il1 out0.xyzw, t0[in4.x].xyzw\nil450\n");
}

}  // namespace

// An instruction the IL cannot encode (here a literal with a negate
// modifier) fails the emission instead of leaving the stream without it.
TEST(GeneratorCore, AnInstructionTheILCannotEncodeFailsTheEmission) {
    GeneratorStage s;
    const CodegenValue out = s.Output(0);
    s.Begin();
    StageProgramResources* r = s.generator->GetStageResources();
    PendingInstruction p;
    p.opcode = 12;  // float add
    p.destinations[0] = out;
    ASSERT_EQ(r->TranslateRegister(out.registerId, &p.destinationDescs[0]), 0);
    p.sources[0] = p.sources[1] = CodegenValue::Immediate(kCodegenFloat, Bits(1.0f));
    ASSERT_EQ(r->MakeSourceOperand(p.sources[0], &p.sourceDescs[0]), 0);
    ASSERT_EQ(r->MakeSourceOperand(p.sources[1], &p.sourceDescs[1]), 0);
    p.sourceFlags[1].negate = true;
    EXPECT_EQ(s.generator->EmitPendingInstructions(&p, 2, 1), 5);
    p.sourceFlags[1].negate = false;
    EXPECT_EQ(s.generator->EmitPendingInstructions(&p, 2, 1), 0);
    s.Finish();
    EXPECT_EQ(s.program.instructions.size(), 2u) << s.Listing();  // the add and the end
}

// The patch's vertex count and the invocation id used as an index are read
// from their own registers only in the tessellation stages that have them;
// elsewhere the values so named are read as they are.
TEST(PendingInstructions, PatchVertexCountAndInvocationIdByStage) {
    for (const int32_t stage : {0, 1, 2, 4}) {
        GeneratorStage s(stage);
        CodegenValue count = s.Local(1, kTypeInt);
        count.name = "gl_PatchVerticesIn";
        CodegenValue id = s.Local(1, kTypeInt);
        id.name = "gl_InvocationID";
        CodegenValue array = s.Local(4, kTypeFloat);
        s.m().temporaries.back().descriptor.elementCount = 3;
        CodegenValue a = s.Local(1, kTypeInt);
        CodegenValue b = s.Local(4, kTypeFloat);
        s.Begin();
        ASSERT_EQ(s.generator->EmitUnaryOperation(25, &a, &count), 0);
        CodegenValue element = array;
        element.elementIndex = &id;
        ASSERT_EQ(s.generator->EmitUnaryOperation(25, &b, &element), 0);
        s.Finish();
        StageProgramResources& r = *s.generator->GetStageResources();
        auto numberOf = [&](const CodegenValue& v) {
            ILOperandDesc d;
            EXPECT_EQ(r.MakeSourceOperand(v, &d), 0);
            return d.registerNumber;
        };
        sim_il::Interpreter& run = s.interpreter;
        run.temporaries[numberOf(count)] = {9, 0, 0, 0};
        run.temporaries[numberOf(id)] = {1, 0, 0, 0};
        for (uint32_t e = 0; e < 3; ++e) run.temporaryArrays[{0, e}] = {10 + e, 0, 0, 0};
        run.patchVertexCount = 5;
        run.invocationId = 2;
        ASSERT_TRUE(s.Run());
        const std::string listing = s.Listing();
        EXPECT_EQ(run.temporaries[numberOf(a)][0], stage == 1 || stage == 2 ? 5u : 9u)
            << stage << "\n"
            << listing;
        EXPECT_EQ(run.temporaries[numberOf(b)][0], stage == 1 ? 12u : 11u) << stage << "\n"
                                                                           << listing;
    }
}
