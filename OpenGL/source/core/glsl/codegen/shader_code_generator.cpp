#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"

#include <new>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/code_generator_operands.h"
#include "OpenGL/source/core/glsl/codegen/operation_opcode_tables.h"
#include "OpenGL/source/core/glsl/codegen/operator_lowerer.h"
#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"
#include "compiler/backend/shader_container.h"
#include "compiler/il/il_instruction.h"

ShaderCodeGeneratorBase::ShaderCodeGeneratorBase(InfoLog* programLog, InfoLog* verboseLog,
                                                 int32_t stageIndex)
    : programLog(programLog), verboseLog(verboseLog), stageIndex(stageIndex) {
    FillCodeGeneratorOperands();
}

void ShaderCodeGeneratorBase::DropReference() {
    if (referenceCount-- <= 1) delete this;
}

ShaderCodeGenerator::ShaderCodeGenerator(RegisterManager* manager, InfoLog* programLog,
                                         InfoLog* verboseLog, int32_t stageIndex)
    : ShaderCodeGeneratorBase(programLog, verboseLog, stageIndex),
      manager_(manager),
      stageKind_(manager != nullptr ? manager->GetStageKind() : -1) {
    // Running out of memory here leaves a member absent, and Create
    // refuses the generator.
    try {
        resources_ = StageProgramResources::Create(stageIndex, manager);
        FillOperationOpcodeTables();
        lowerer_ = new (std::nothrow) OperatorLowerer(this, resources_);
    } catch (const std::bad_alloc&) {
    }
}

ShaderCodeGenerator* ShaderCodeGenerator::Create(RegisterManager* manager, InfoLog* programLog,
                                                 InfoLog* verboseLog, int32_t stageIndex) {
    auto* generator =
        new (std::nothrow) ShaderCodeGenerator(manager, programLog, verboseLog, stageIndex);
    if (generator == nullptr) return nullptr;
    // No member may be missing later: a generator without its resources or
    // lowerer is not handed out.
    if (generator->resources_ == nullptr || generator->lowerer_ == nullptr) {
        delete generator;
        return nullptr;
    }
    return generator;
}

ShaderCodeGenerator::~ShaderCodeGenerator() {
    if (handle_ != nullptr) {
        ReleaseShaderContainerHandle(handle_);
        DestroyShaderContainerHandle(handle_);
    }
    delete resources_;
    delete lowerer_;
}

ShaderContainer* ShaderCodeGenerator::Container() const {
    return handle_ != nullptr ? handle_->container : nullptr;
}

int32_t ShaderCodeGenerator::Append(ILInstruction* instruction) {
    nothingEmitted_ = false;
    ShaderContainer* container = Container();
    if (container == nullptr) return 5;
    const uint8_t lost = container->lostDeclarations;
    if (StatusSucceeded(AppendInstruction(container, instruction))) return 0;
    // An instruction the IL cannot encode, or a stream that could not grow.
    return container->lostDeclarations != lost ? 6 : 5;
}

int32_t ShaderCodeGenerator::GetRegisterDescriptor(const CodegenValue* value,
                                                   RegisterDescriptor* out) {
    ILOperandDesc scratch;
    int32_t code = 0;
    if (value != nullptr) code = resources_->TranslateRegister(value->registerId, &scratch);
    *out = scratch.descriptor;
    return code;
}

int32_t ShaderCodeGenerator::BeginShader(const CompileContext* context) {
    static constexpr uint32_t kProgramTypes[6] = {0, 3, 4, 1, 2, 5};
    context_ = context;
    const uint32_t programType = stageIndex >= 0 && stageIndex <= 5 ? kProgramTypes[stageIndex] : 6;
    ShaderContainerHandle* handle = nullptr;
    if ((CreateShaderContainerHandle(0, 3, programType, nullptr, &handle) & 1) == 0) {
        handle_ = nullptr;
        return 5;
    }
    handle_ = handle;
    resources_->SetContainer(handle_->container);
    if (context != nullptr) resources_->SetSettings(context->codegenSettings);
    if (subroutineSource != nullptr) subroutineSource->DeclareSubroutines(handle_->container);
    int32_t code = resources_->DeclareBufferRegisters();
    if (code == 0) code = resources_->DeclareUniforms(context, stageIndex);
    if (code == 0) code = resources_->DeclareInputsAndOutputs();
    if (code == 0 && stageIndex == 2) code = resources_->DeclareTessEvalPatchRegisters(context);
    if (code == 0 && stageIndex == 1) code = resources_->DeclareTessControlPatchRegisters(context);
    if (code == 0) code = resources_->DeclareSamplersAndImages();
    if (code == 0 && stageIndex == 5) code = resources_->DeclareComputeSharedRegisters(context);
    if (code != 0) return code;
    piValue_ = CodegenValue::Immediate(kCodegenFloat, 0x40490FDB);
    const CodegenValue* sources[8] = {&CodeGeneratorConstantValue(kConstZeroFloat),
                                      &CodeGeneratorConstantValue(kConstZeroInt),
                                      &CodeGeneratorConstantValue(kConstOneFloat),
                                      &CodeGeneratorConstantValue(kConstMinusOneFloat),
                                      &CodeGeneratorConstantValue(kConstHalfPi),
                                      &piValue_,
                                      &CodeGeneratorConstantValue(kConstDegreesToRadians),
                                      &CodeGeneratorConstantValue(kConstRadiansToDegrees)};
    for (uint32_t i = 0; i < 8; ++i) {
        if (int32_t c = resources_->MakeSourceOperand(*sources[i], &constantOperands_[i])) return c;
    }
    return 0;
}

ShaderContainerHandle* ShaderCodeGenerator::FinishShader(int32_t) {
    ShaderContainer* container = Container();
    if (container == nullptr) return nullptr;
    resources_->WriteDeclarations(handle_);
    if (stageIndex == 0 && nothingEmitted_) {
        if (!HasEntry(&container->inputs, 0)) DeclareInput(container, 0, 1, 0xF);
        if (!HasEntry(&container->outputs, 0)) DeclareOutput(container, 0, 1, 0, 0xF);
        ILInstruction move;
        move.Init();
        move.SetToken(1);
        move.SetDestination(0, ILWithType(kILDefaultDestination, kILRegOutput));
        move.SetSource(0, ILWithType(kILDefaultSource, kILRegInput));
        AppendInstruction(container, &move);
        move.Destroy();
    }
    ILInstruction end;
    end.Init();
    end.SetToken(450);
    AppendInstruction(container, &end);
    end.Destroy();
    return (Finish(container) & 1) != 0 ? handle_ : nullptr;
}

int32_t ShaderCodeGenerator::FillKernelRecord(KernelRecord* record, const CompileContext* context,
                                              uint8_t, uint64_t counts) {
    const TessellationCompileState none;
    const TessellationCompileState& tess =
        context != nullptr && context->tessellation != nullptr ? *context->tessellation : none;
    const int32_t low = static_cast<int32_t>(counts & 0xFFFFFFFFu);
    const int32_t high = static_cast<int32_t>(counts >> 32);
    const uint8_t outputKind =
        manager_ != nullptr && manager_->clipOutput != 32 && manager_->clipOutput != 74 ? 1 : 0;
    switch (stageIndex) {
        case 0:
            record->outputKind = outputKind;
            // 32: the shader wrote gl_ClipDistance (30 gl_ClipVertex).
            record->writesClipDistances = manager_ != nullptr && manager_->clipOutput == 32 ? 1 : 0;
            record->vertexResource = resources_ != nullptr ? resources_->vertexFlag : 0;
            break;
        case 1:
            record->tessValueA = tess.valueA;
            record->singlePatch = tess.valueA == 1 && tess.valueB == 0 ? 1 : 0;
            record->inputVertexCount = high;
            record->outputVertexCount = tess.ControlOutputCount(low);
            record->passThrough = tess.passThrough == 1 ? 1 : 0;
            break;
        case 2:
            record->tessValueA = tess.valueA;
            record->tessValueB = tess.valueB;
            record->inputVertexCount = tess.passThrough != 0 ? 32 : high;
            record->outputKind = outputKind;
            break;
        case 3:
            record->outputKind = outputKind;
            break;
        case 4:
            record->fragmentDerivative = usesDfdy_ ? 1 : 0;
            record->fragmentResource = resources_ != nullptr ? resources_->fragmentFlag : 0;
            if (manager_ != nullptr) {
                record->inputMoveFirst = manager_->inputMoveFirst;
                record->inputMoveCount = manager_->inputMoveCount;
            }
            break;
        default:
            break;
    }
    record->containerHandle = handle_;
    record->stageResources = resources_;
    handle_ = nullptr;
    resources_ = nullptr;
    return 0;
}

int32_t ShaderCodeGenerator::DeclareTemporary(RegisterHandle* handle, int32_t type,
                                              uint32_t components, CodegenValue* value,
                                              ILOperandDesc* desc) {
    RegisterDescriptor d;
    d.componentType = type;
    d.componentCount = static_cast<int32_t>(components);
    const int32_t declared = DeclareNewRegister(handle, resources_, d);
    *value = CodegenValue::Register(handle->id, type, components);
    if (declared != 0) return declared;
    return resources_->TranslateRegister(handle->id, desc);
}

int32_t ShaderCodeGenerator::EmitSimple(
    int32_t opcode, CodegenValue* result, const ILOperandDesc* resultDesc,
    std::initializer_list<std::pair<const CodegenValue*, const ILOperandDesc*>> sources,
    int32_t compareKind, int32_t tokenField) {
    // The instruction reads the caller's values and descriptions, which
    // outlive it, and copies only those it rewrites.
    PendingInstruction p;
    p.opcode = opcode;
    uint32_t destinations = 0;
    if (result != nullptr) {
        p.destinations.Refer(0, *result);
        p.destinationDescs.Refer(0, *resultDesc);
        destinations = 1;
    }
    uint32_t n = 0;
    for (const auto& [value, desc] : sources) {
        p.sources.Refer(n, *value);
        p.sourceDescs.Refer(n, *desc);
        ++n;
    }
    if (compareKind >= 0) p.SetCompareKind(compareKind);
    if (tokenField >= 0) p.SetTokenField(tokenField);
    return EmitPendingInstructions(&p, n, destinations);
}

int32_t ShaderCodeGenerator::MakeDestinationOperand(const CodegenValue* destination,
                                                    ILOperandDesc* out) {
    if (destination == nullptr) return 0;
    return resources_->TranslateRegister(destination->registerId, out);
}

int32_t ShaderCodeGenerator::EmitSampling(int32_t code, const void* callInfo, CodegenValue* result,
                                          CodegenValueList* arguments) {
    return lowerer_->LowerSampling(code, static_cast<const SamplingCallInfo*>(callInfo), result,
                                   arguments);
}
