#include "compiler/backend/variant_compile.h"

#include <cstring>
#include <new>

namespace {

// Each compile starts from the defaults, so a variant never inherits the
// masks or program word of the previous one.
void ApplyOptions(BackEndProgramCompileTarget* program, const VariantCompileOptions* options) {
    uint32_t masks[4] = {~0u, ~0u, ~0u, ~0u};
    uint32_t word = 0;
    if (options != nullptr) {
        word = options->programWord;
        ComputeInputComponentMasks(options->inputMask, options->inputComponentMasks, masks);
    }
    program->SetProgramWord(word);
    program->SetInputComponentMasks(masks);
}

// Common steps of a compile: options, optimiser, compile entry, register
// type 7 pairs and the subroutine layout. A failed compile releases the
// shader's program.
template <typename Result>
Result* CompileCommon(BackEndShader* shader, uint32_t flag, const VariantCompileOptions* options,
                      const void* arguments) {
    if (shader == nullptr || shader->program == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(shader->compileLock);
    BackEndProgramCompileTarget* program = shader->program->CompileTarget();
    Result* result = nullptr;
    bool ok = program != nullptr;
    if (ok) {
        ApplyOptions(program, options);
        ok = StatusSucceeded(program->RunOptimizer());
    }
    if (ok) {
        result = new (std::nothrow) Result();
        ok = result != nullptr;
    }
    if (ok) {
        result->destroyKernel = program->GetKernelDestroyer();
        ok = StatusSucceeded(program->Compile(flag, arguments, &result->kernel));
    }
    if (!ok) {
        delete result;
        if (shader->program != nullptr) shader->program->Release();
        shader->program = nullptr;
        return nullptr;
    }
    uint64_t mask = 0;
    ComputeRegisterType7Pairs(program, &result->type7Size, &mask);
    result->type7PairMask = static_cast<decltype(result->type7PairMask)>(mask);
    result->subroutineLayout = nullptr;
    if (program->HasSubroutineTables()) {
        SubroutineLayout* layout = nullptr;
        if (StatusSucceeded(program->CreateSubroutineLayout(&layout)))
            result->subroutineLayout = layout;
    }
    return result;
}

template <typename Result>
void DestroyRecord(Result** record) {
    if (*record == nullptr) return;
    if ((*record)->kernel != nullptr && (*record)->destroyKernel != nullptr)
        (*record)->destroyKernel(&(*record)->kernel);
    DropSubroutineLayout(&(*record)->subroutineLayout);
    delete *record;
    *record = nullptr;
}

}  // namespace

void ComputeInputComponentMasks(uint32_t inputMask, const uint32_t* list, uint32_t masks[4]) {
    if (inputMask == ~0u) return;
    for (uint32_t k = 0; k < 4; ++k) masks[k] = 0;
    uint32_t next = 0;
    for (uint32_t j = 0; j < 32; ++j) {
        if (!((inputMask >> j) & 1)) continue;
        const uint32_t components = next < kInputComponentMaskCount ? list[next] : 0;
        ++next;
        for (uint32_t k = 0; k < 4; ++k) {
            if ((components >> k) & 1) masks[k] |= 1u << j;
        }
    }
}

void ComputeRegisterType7Pairs(BackEndProgramCompileTarget* program, uint32_t* size,
                               uint64_t* mask) {
    *size = 0;
    *mask = 0;
    const uint32_t highest = program->RegisterType7HighestIndex();
    for (uint64_t i = 0; i <= highest; i += 2) {
        const uint32_t index = static_cast<uint32_t>(i);
        if (program->RegisterType7HasEntry(index) || program->RegisterType7HasEntry(index + 1)) {
            *size += 32;
            if (i / 2 < 64) *mask |= uint64_t{1} << (i / 2);
        }
    }
}

void FillVertexCompileArguments(const VertexVariantCompileOptions* o, VertexCompileArguments* a) {
    memset(a, 0, sizeof(*a));
    if (o == nullptr) return;
    a->maskV2 = o->v2;
    a->v0 = o->v0;
    a->v4 = o->v4;
    a->v1 = o->v1;
    a->v3 = o->v3;
    for (uint32_t i = 0; i < 16; ++i) {
        if (o->attributeFlags[i] != 0 && o->conversionCodes[i] != 0) {
            a->attributeFlags[i] = 1;
            a->conversionWords[i] = VertexConversionWord(o->conversionCodes[i]);
        }
    }
}

void ComputeVertexConstantBlocks(BackEndProgramCompileTarget* program,
                                 const VertexVariantCompileOptions* o, VertexVariantResult* r) {
    r->constantTotal = 0;
    r->offsetA = r->offsetB = r->offsetC = -1;
    if (o == nullptr) return;
    uint32_t size = 0;
    if (program->VertexConstantCapability() && o->v0 != 0) {
        r->offsetA = 0;
        size = program->InputRegisterCount() <= 32 ? 32 : 64;
    }
    if (o->v2 != 0) {
        r->offsetB = static_cast<int32_t>(size);
        size += 32 * ((static_cast<uint32_t>(__builtin_popcount(o->v2)) + 1) / 2);
    }
    if (o->v4 != 0 && program->VertexOptionFlag()) {
        r->offsetC = static_cast<int32_t>(size);
        size += 32;
    }
    r->constantTotal = size;
}

uint32_t CompileVertexShaderVariant(BackEndShader* shader, uint32_t flag,
                                    const VertexVariantCompileOptions* options,
                                    VertexVariantResult** out) {
    *out = nullptr;
    VertexCompileArguments arguments;
    FillVertexCompileArguments(options, &arguments);
    VertexVariantResult* result = CompileCommon<VertexVariantResult>(
        shader, flag, options != nullptr ? &options->common : nullptr, &arguments);
    if (result == nullptr) return 0;
    ComputeVertexConstantBlocks(shader->program->CompileTarget(), options, result);
    *out = result;
    return 1;
}

uint32_t CompileStageShaderVariant(BackEndShader* shader, uint32_t flag, const void* options,
                                   StageVariantResult** out) {
    *out = nullptr;
    if (shader == nullptr) return 0;
    GenericCompileArguments arguments{};
    if (options != nullptr) {
        switch (shader->programType) {
            case kProgramGeometry: {
                const auto* o = static_cast<const GeometryVariantCompileOptions*>(options);
                arguments.words[0] = o->g1;
                arguments.bytes[0] = o->g0;
                break;
            }
            case kProgramTessControl: {
                const auto* o = static_cast<const TessControlVariantCompileOptions*>(options);
                arguments.words[0] = o->t4;
                arguments.bytes[0] = o->t[3];
                arguments.bytes[1] = o->t[0];
                arguments.bytes[2] = o->t[1];
                arguments.bytes[3] = o->t[2];
                break;
            }
            case kProgramTessEval: {
                const auto* o = static_cast<const TessEvalVariantCompileOptions*>(options);
                arguments.words[0] = o->e2;
                arguments.words[1] = o->e1;
                arguments.bytes[0] = o->e0;
                break;
            }
            default:
                return 0;
        }
    }
    StageVariantResult* result = CompileCommon<StageVariantResult>(
        shader, flag, static_cast<const VariantCompileOptions*>(options), &arguments);
    if (result == nullptr) return 0;
    *out = result;
    return 1;
}

uint32_t CompileComputeShader(BackEndShader* shader, uint32_t flag,
                              const ComputeVariantCompileOptions* options,
                              ComputeVariantResult** out) {
    *out = nullptr;
    ComputeCompileArguments arguments{options != nullptr ? options->c0 : uint8_t{0}};
    ComputeVariantResult* result = CompileCommon<ComputeVariantResult>(
        shader, flag, options != nullptr ? &options->common : nullptr, &arguments);
    if (result == nullptr) return 0;
    result->constantTotal = 0;
    result->offsetA = result->offsetB = -1;
    if (options != nullptr && shader->program->CompileTarget()->ComputeConstantSlotWord() != 0) {
        if (options->c0 != 0) {
            result->offsetB = 0;
        } else {
            result->offsetA = 0;
        }
        result->constantTotal = 32;
    }
    *out = result;
    return 1;
}

void DestroyVertexVariantRecord(VertexVariantResult** record) {
    DestroyRecord(record);
}
void DestroyStageVariantRecord(StageVariantResult** record) {
    DestroyRecord(record);
}
void DestroyComputeVariantRecord(ComputeVariantResult** record) {
    DestroyRecord(record);
}
