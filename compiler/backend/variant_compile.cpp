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
    BackEndProgramBuildTarget* own = shader->program;
    BackEndProgramBuildTarget* clone = nullptr;
    bool ok = true;
    if (shader->programType == kProgramVertex || shader->programType == kProgramGeometry) {
        ok = StatusSucceeded(CloneProgramForOptions(shader, options, &clone));
        if (clone != nullptr) shader->program = clone;
    }
    BackEndProgramCompileTarget* program = shader->program->CompileTarget();
    Result* result = nullptr;
    ok = ok && program != nullptr;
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
        // A failed compile may have handed back the kernel it was filling.
        if (result != nullptr && result->kernel != nullptr && result->destroyKernel != nullptr)
            result->destroyKernel(&result->kernel);
        delete result;
        if (clone != nullptr) clone->Release();
        own->Release();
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
    if (clone != nullptr) {
        clone->Release();
        shader->program = own;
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

// ---- Program clones for the options ----

// Core family 9 applies the per-unit texture state of the options in the
// program's IL. The later families sample with the surface's own channels,
// so their variants take the same rewrite for the texture swizzles. Every
// variant compiles on a rewritten clone, one with no swizzle on a plain
// copy of the IL, so the program itself stays as it was built for the next
// variant (a compile consumes the program it runs on).
CompilerStatus CloneProgramForOptions(BackEndShader* shader, const VariantCompileOptions* options,
                                      BackEndProgramBuildTarget** clone) {
    *clone = nullptr;
    if (options == nullptr || shader->optimizer == nullptr) return kStatusOk;
    BackEndProgramBuildTarget* copy = nullptr;
    if (!StatusSucceeded(shader->program->CloneProgram(&copy)) || copy == nullptr)
        return kStatusFailed;
    uint8_t enabled[kSamplerUnitCount] = {};
    uint8_t selects[kSamplerUnitCount][4] = {};
    uint32_t codes[kSamplerUnitCount][3] = {};
    uint32_t words[kSamplerUnitCount][4] = {};
    bool any = false;
    for (uint32_t u = 0; u < kSamplerUnitCount; ++u) {
        // Bit 0 the selects, bit 1 the comparison result in alpha.
        enabled[u] = static_cast<uint8_t>((options->samplerUnits[u] >> 12) & 3);
        any = any || enabled[u];
        codes[u][0] = options->codeA[u];
        codes[u][1] = options->codeB[u];
        codes[u][2] = options->codeC[u];
        for (uint32_t k = 0; k < 4; ++k) words[u][k] = options->unitRecords[u][k];
    }
    if (any) {
        for (uint32_t u = 0; u < kSamplerUnitCount; ++u) {
            for (uint32_t c = 0; c < 4; ++c)
                selects[u][c] = static_cast<uint8_t>((options->samplerUnits[u] >> (3 * c)) & 7);
        }
    }
    const CompilerStatus status =
        copy->RewriteTextures(shader->program, enabled, selects, codes, words);
    if (!StatusSucceeded(status)) {
        copy->Release();
        return status & 3u;
    }
    *clone = copy;
    return status & 3u;
}

// ---- Fragment variants ----

void FillFragmentCompileArguments(const FragmentVariantCompileOptions* o, bool holdsAlternative,
                                  FragmentCompileArguments* a) {
    memset(a, 0, sizeof(*a));
    if (o == nullptr) return;
    a->fe = o->fe == 0 ? 5 : static_cast<uint32_t>(o->fe);
    for (uint32_t i = 0; i < 16; ++i) {
        a->fa[i] = o->fa[i];
        a->fp[i] = o->fp[i];
    }
    a->fi = o->fi;
    a->fo = o->fo;
    a->perSampleShading = o->perSampleShading;
    a->twoSamplesAsFour = o->twoSamplesAsFour;
    a->alphaCoverageInProgram = o->alphaCoverageInProgram;
    a->fd = static_cast<uint32_t>(o->fd);
    a->ff = o->ff;
    if (o->ff) {
        a->fgFifth = static_cast<uint32_t>(o->fg[4]);
        for (uint32_t k = 0; k < 4; ++k)
            a->fgFirstFour |= static_cast<uint32_t>(o->fg[k] & 0xFF) << (8 * k);
    } else {
        a->fgFifth = 3;
    }
    a->fk = o->fk;
    a->fl = o->fl;
    a->fm = o->fm;
    a->fn = o->fn;
    if (o->fq && holdsAlternative) {
        a->alternative = 1;
        a->fr = static_cast<uint32_t>(o->fr);
        a->fs = static_cast<uint32_t>(o->fs);
    }
}

void ComputeFragmentConstantBlocks(BackEndProgramCompileTarget* program,
                                   const FragmentVariantCompileOptions* o, uint32_t coreFamily,
                                   FragmentVariantResult* r) {
    enum { A, B, C, D, E, F, G, H, I };
    for (int32_t& offset : r->offsets) offset = -1;
    uint32_t size = 0;
    if (program->FragmentFirstLayoutTest()) {
        r->offsets[A] = 0;
        r->offsets[B] = 8;
        size = 32;
    }
    if (o != nullptr && o->ff) {
        const int32_t base = static_cast<int32_t>(size);
        r->offsets[C] = base;
        r->offsets[D] = base + 16;
        r->offsets[E] = base + 20;
        r->offsets[F] = base + 24;
        r->offsets[G] = base + 28;
        size += 32;
    }
    if (program->FragmentSecondLayoutTest()) {
        r->offsets[H] = static_cast<int32_t>(size);
        size += 32;
    }
    if (program->FragmentStagePropertyCapability() && program->FragmentStagePropertyCount() > 1)
        size += 32;
    if (program->HasStagePropertyWord820() && coreFamily == 9) {
        r->offsets[I] = static_cast<int32_t>(size);
        size += 32;
    }
    r->constantTotal = size;
}

namespace {

uint32_t ShaderCoreFamily(const BackEndShader* shader) {
    return shader->optimizer != nullptr ? shader->optimizer->CoreFamily() : 0;
}

// One compile of the fragment program into a result record, with the
// register type 7 pairs, the subroutine layout, the constant blocks and the
// kernel flag; null when the compile failed.
FragmentVariantResult* CompileFragmentRecord(BackEndShader* shader,
                                             BackEndProgramCompileTarget* program,
                                             uint32_t requestWord, uint32_t driverMode,
                                             const FragmentVariantCompileOptions* options,
                                             const FragmentCompileArguments* arguments) {
    auto* result = new (std::nothrow) FragmentVariantResult();
    if (result == nullptr) return nullptr;
    result->destroyKernel = program->GetKernelDestroyer();
    if (!StatusSucceeded(
            program->CompileFragment(requestWord, driverMode, arguments, &result->kernel))) {
        DestroyFragmentVariantRecord(&result);
        return nullptr;
    }
    ComputeRegisterType7Pairs(program, &result->type7Size, &result->type7PairMask);
    if (program->HasSubroutineTables()) {
        SubroutineLayout* layout = nullptr;
        if (StatusSucceeded(program->CreateSubroutineLayout(&layout)))
            result->subroutineLayout = layout;
    }
    ComputeFragmentConstantBlocks(program, options, ShaderCoreFamily(shader), result);
    result->kernelFlag = program->GetKernelFlag(result->kernel);
    return result;
}

bool IsAlternativeOpcode(uint32_t opcode) {
    return opcode == 268 || opcode == 269 || opcode == 270 || opcode == 273 || opcode == 335;
}

// The compile of one alternative: kept only when its kernel has no
// alternative word and agrees with the normal kernel on the compared fields.
bool CompileAlternative(BackEndShader* shader, BackEndProgramCompileTarget* program,
                        uint32_t requestWord, uint32_t driverMode,
                        const FragmentVariantCompileOptions* options,
                        FragmentCompileArguments* arguments, const FragmentVariantResult* base,
                        FragmentVariantResult** out) {
    *out = CompileFragmentRecord(shader, program, requestWord, driverMode, options, arguments);
    if (*out == nullptr) return false;
    if (program->KernelAlternativeWord((*out)->kernel) != 0 ||
        !program->KernelComparedFieldsEqual((*out)->kernel, base->kernel)) {
        DestroyFragmentVariantRecord(out);
        return false;
    }
    // The normal result's constant blocks, pairs and subroutine layout.
    (*out)->constantTotal = base->constantTotal;
    memcpy((*out)->offsets, base->offsets, sizeof(base->offsets));
    (*out)->type7Size = base->type7Size;
    (*out)->type7PairMask = base->type7PairMask;
    DropSubroutineLayout(&(*out)->subroutineLayout);
    (*out)->subroutineLayout = base->subroutineLayout;
    if (base->subroutineLayout != nullptr) RetainSubroutineLayout(base->subroutineLayout);
    return true;
}

void PrepareFragmentAlternatives(BackEndShader* shader, BackEndProgramCompileTarget* program,
                                 uint32_t requestWord, uint32_t driverMode,
                                 const FragmentVariantCompileOptions* options,
                                 FragmentVariantResult* result,
                                 FragmentCompileArguments* arguments) {
    const uint32_t opcode = program->AlternativeOpcodeValue();
    if (!program->AlternativeKernelCapability() || !IsAlternativeOpcode(opcode) ||
        shader->alternativeFailed || arguments->alternative || shader->alternativeA != nullptr ||
        program->KernelAlternativeWord(result->kernel) != 0) {
        return;
    }
    arguments->alternative = 1;
    arguments->patchable = 1;
    arguments->fs = 0;
    FragmentVariantResult* a = nullptr;
    FragmentVariantResult* b = nullptr;
    bool failed =
        !CompileAlternative(shader, program, requestWord, driverMode, options, arguments, result, &a);
    if (!failed && opcode != 335) {
        arguments->fs = 1;
        failed = !CompileAlternative(shader, program, requestWord, driverMode, options, arguments,
                                     result, &b);
    }
    if (failed) shader->alternativeFailed = 1;
    if (a != nullptr) {
        auto* saved = new (std::nothrow) FragmentVariantCompileOptions();
        if (saved == nullptr) {
            DestroyFragmentVariantRecord(&a);
            DestroyFragmentVariantRecord(&b);
        } else {
            if (options != nullptr) *saved = *options;
            shader->alternativeA = a;
            shader->alternativeB = b;
            shader->savedAlternativeOptions = saved;
        }
    }
    if (shader->alternativeFailed && shader->alternativeA == nullptr &&
        shader->alternativeB == nullptr) {
        program->ClearAlternativeKernelFields(result->kernel);
    }
}

}  // namespace

uint32_t CompileFragmentVariantFromIL(BackEndShader* shader, uint32_t requestWord,
                                      uint32_t driverMode,
                                      const FragmentVariantCompileOptions* options,
                                      FragmentVariantResult** out) {
    *out = nullptr;
    if (shader == nullptr || shader->program == nullptr) return 0;
    BackEndProgramBuildTarget* own = shader->program;
    BackEndProgramBuildTarget* clone = nullptr;
    if (!StatusSucceeded(
            CloneProgramForOptions(shader, options != nullptr ? &options->common : nullptr, &clone))) {
        own->Release();
        shader->program = nullptr;
        return 0;
    }
    if (clone != nullptr) shader->program = clone;
    BackEndProgramCompileTarget* program = shader->program->CompileTarget();
    FragmentVariantResult* result = nullptr;
    bool ok = program != nullptr;
    if (ok) {
        ApplyOptions(program, options != nullptr ? &options->common : nullptr);
        ok = StatusSucceeded(program->RunOptimizer());
    }
    FragmentCompileArguments arguments;
    if (ok) {
        const bool holds =
            options != nullptr && ((options->fs == 0 && shader->alternativeA != nullptr) ||
                                   (options->fs == 1 && shader->alternativeB != nullptr));
        FillFragmentCompileArguments(options, holds, &arguments);
        // Only a clone's inputs are re-qualified: the shader's own program
        // serves the next variant.
        if (clone == nullptr) arguments.perSampleShading = 0;
        result = CompileFragmentRecord(shader, program, requestWord, driverMode, options,
                                       &arguments);
        ok = result != nullptr;
    }
    if (ok && options != nullptr)
        PrepareFragmentAlternatives(shader, program, requestWord, driverMode, options, result,
                                    &arguments);
    if (clone != nullptr) {
        clone->Release();
        shader->program = own;
    }
    if (!ok) {
        own->Release();
        shader->program = nullptr;
        return 0;
    }
    *out = result;
    return 1;
}

bool MatchesSavedAlternativeOptions(const BackEndShader* shader,
                                    const FragmentVariantCompileOptions* options) {
    if (options == nullptr || !options->fq || shader->savedAlternativeOptions == nullptr ||
        shader->program == nullptr)
        return false;
    BackEndProgramCompileTarget* program = shader->program->CompileTarget();
    const uint64_t k = program != nullptr && program->AlternativeOpcodeValue() == 335 ? 0 : options->fs;
    if ((k == 0 && shader->alternativeA == nullptr) || (k == 1 && shader->alternativeB == nullptr) ||
        k > 1) {
        return false;
    }
    FragmentVariantCompileOptions saved = *shader->savedAlternativeOptions;
    saved.fq = options->fq;
    saved.fr = options->fr;
    saved.fs = options->fs;
    return memcmp(&saved, options, sizeof(saved)) == 0;
}

FragmentVariantResult* CopyFragmentResultRecord(BackEndProgramCompileTarget* program,
                                                const FragmentVariantResult* record) {
    auto* copy = new (std::nothrow) FragmentVariantResult(*record);
    if (copy == nullptr) return nullptr;
    copy->kernel = nullptr;
    if (copy->subroutineLayout != nullptr) RetainSubroutineLayout(copy->subroutineLayout);
    if (record->kernel != nullptr) {
        copy->kernel = program->CopyKernel(record->kernel);
        if (copy->kernel == nullptr) {
            DestroyFragmentVariantRecord(&copy);
            return nullptr;
        }
    }
    return copy;
}

uint32_t CopyAlternativeFragmentVariant(BackEndShader* shader,
                                        const FragmentVariantCompileOptions* options,
                                        FragmentVariantResult** out) {
    *out = nullptr;
    if (shader == nullptr || shader->program == nullptr || options == nullptr) return 0;
    BackEndProgramCompileTarget* program = shader->program->CompileTarget();
    if (program == nullptr) return 0;
    const FragmentVariantResult* picked = nullptr;
    if (options->fs == 0 || program->AlternativeOpcodeValue() == 335) {
        picked = shader->alternativeA;
    } else if (options->fs == 1) {
        picked = shader->alternativeB;
    }
    if (picked == nullptr) return 0;
    FragmentVariantResult* copy = CopyFragmentResultRecord(program, picked);
    if (copy == nullptr) return 0;
    if (copy->kernel != nullptr)
        program->PatchKernelComparisons(copy->kernel, static_cast<uint32_t>(options->fr));
    *out = copy;
    return 1;
}

uint32_t CompileFragmentShaderVariant(BackEndShader* shader, uint32_t requestWord,
                                      uint32_t driverMode,
                                      const FragmentVariantCompileOptions* options,
                                      FragmentVariantResult** out) {
    *out = nullptr;
    if (shader == nullptr) return 0;
    std::lock_guard<std::mutex> lock(shader->compileLock);
    BackEndProgramCompileTarget* program =
        shader->program != nullptr ? shader->program->CompileTarget() : nullptr;
    if (program != nullptr && options != nullptr && program->AlternativeKernelCapability() &&
        options->fq && MatchesSavedAlternativeOptions(shader, options)) {
        return CopyAlternativeFragmentVariant(shader, options, out);
    }
    return CompileFragmentVariantFromIL(shader, requestWord, driverMode, options, out);
}

void DestroyFragmentVariantRecord(FragmentVariantResult** record) {
    DestroyRecord(record);
}
