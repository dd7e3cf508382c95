#include "compiler/backend/back_end_shader.h"

#include <cstring>
#include <new>

#include "compiler/backend/shader_blob.h"
#include "compiler/backend/variant_compile.h"
#include "compiler/il/il_instruction.h"

namespace {

using namespace container_parameter;

constexpr uint32_t kOpcodeInterfaceCall = 255;

template <typename F>
void ForEachComponentSet(const DeclTable& t, F&& f) {
    if (t.data == nullptr) return;
    for (uint32_t reg = 0; reg < t.capacity; ++reg) {
        const DeclComponentRecord* set = t.ComponentRecords(reg);
        if (set == nullptr) continue;
        const uint32_t mask = GetComponentMask(&t, reg);
        if (mask == 0) continue;
        f(reg, set, HighestUsedComponent(&t, reg), mask);
    }
}

template <typename F>
void ForEachByte(const DeclTable& t, F&& f) {
    for (uint32_t i = 0; t.data != nullptr && i < t.capacity; ++i) {
        if (t.Byte(i) == 1) f(i);
    }
}

void TransferInputs(const ShaderContainer* c, BackEndProgramBuildTarget* p, uint32_t type) {
    ForEachComponentSet(
        c->inputs, [&](uint32_t reg, const DeclComponentRecord* set, uint32_t top, uint32_t mask) {
            const DeclComponentRecord& r = set[top];
            if (type == kProgramVertex) {
                p->DeclareVertexInput(reg, r.word1, r.word2, mask);
            } else if (type == kProgramFragment) {
                if (r.word1 != 30) p->DeclareFragmentInput(reg, r.word1, r.word2, mask, r.word3);
            } else {
                p->DeclareInput(reg, r.word1, mask);
            }
            if (set[0].flag != 0) p->DeclareIndexedInputRange(reg, reg);
        });
    if (type == kProgramTessControl) {
        ForEachComponentSet(c->patchInputs, [&](uint32_t reg, const DeclComponentRecord* set,
                                                uint32_t top, uint32_t mask) {
            p->DeclarePatchInput(reg, set[top].word1, mask, 1);
            if (set[0].flag != 0) p->DeclareIndexedPatchInputRange(reg, reg);
        });
        ForEachComponentSet(c->secondPatchInputs, [&](uint32_t reg, const DeclComponentRecord* set,
                                                      uint32_t top, uint32_t mask) {
            p->DeclareSecondPatchInput(reg, set[top].word1, mask);
            if (set[0].flag != 0) p->DeclareIndexedSecondPatchInputRange(reg, reg);
        });
    } else if (type == kProgramTessEval) {
        ForEachComponentSet(c->patchInputs, [&](uint32_t reg, const DeclComponentRecord* set,
                                                uint32_t top, uint32_t mask) {
            p->DeclarePatchInput(reg, set[top].word1, mask, 1);
            if (set[0].flag != 0) p->DeclareIndexedPatchInputRange(reg, reg);
        });
    }
}

void TransferOutputs(const ShaderContainer* c, BackEndProgramBuildTarget* p, uint32_t type) {
    bool anyColour = false;
    uint32_t lastColour = 0;
    uint32_t outputs = 0;
    uint32_t colours = 0;
    bool declared[8] = {};
    ForEachComponentSet(
        c->outputs, [&](uint32_t reg, const DeclComponentRecord* set, uint32_t top, uint32_t mask) {
            const DeclComponentRecord& r = set[top];
            p->DeclareOutput(reg, r.word1, r.word2, mask);
            if (set[0].word3 != 0) p->MarkOutputFlag(reg);
            if (set[0].flag != 0) p->DeclareIndexedOutputRange(reg, reg);
            if (type != kProgramFragment) return;
            p->RecordFragmentOutput(reg);
            ++outputs;
            if (reg < 8) declared[reg] = true;
            if (r.word1 == 13 || r.word1 == 18) {
                p->RecordColourOutput(reg);
                ++colours;
                anyColour = true;
                lastColour = reg;
            }
        });
    if (type == kProgramTessControl) {
        ForEachComponentSet(c->patchOutputs, [&](uint32_t reg, const DeclComponentRecord* set,
                                                 uint32_t, uint32_t mask) {
            for (uint32_t k = 0; k < 4; ++k) {
                if ((mask >> k) & 1) p->DeclarePatchOutputComponent(reg, set[k].word1, 1u << k);
            }
        });
    }
    if (type != kProgramFragment) return;
    const uint64_t first = anyColour ? uint64_t{lastColour} + 1 : 1;
    uint32_t extras[8];
    uint32_t extraCount = 0;
    for (uint64_t reg = first; reg <= 7; ++reg) {
        if (!declared[reg]) extras[extraCount++] = static_cast<uint32_t>(reg);
    }
    p->SetFragmentOutputCounts(outputs, colours, extraCount);
    for (uint32_t k = 0; k < extraCount; ++k) p->DeclareOutput(extras[k], 13, extras[k], 0xF);
}

void TransferUsage(const DeclTable& t, BackEndProgramBuildTarget* p,
                   void (BackEndProgramBuildTarget::*declare)(uint32_t, uint32_t, uint32_t)) {
    ForEachComponentSet(t, [&](uint32_t reg, const DeclComponentRecord* set, uint32_t top,
                               uint32_t mask) { (p->*declare)(reg, set[top].word1, mask); });
}

// Ids present from 0 to the highest; interfaces advance by their array size
// (at least 1), so dense ids walk exactly as declared.
void TransferSubroutines(const ShaderContainer* c, BackEndProgramBuildTarget* p) {
    const DeclTable& bodies = c->subroutineBodies;
    const DeclTable& tables = c->subroutineTables;
    const DeclTable& interfaces = c->subroutineInterfaces;
    if (bodies.entryCount == 0 && tables.entryCount == 0 && interfaces.entryCount == 0) return;
    p->DeclareRegisterType6(15);
    ForEachByte(bodies, [&](uint32_t id) { p->DeclareSubroutineBody(id); });
    for (uint32_t id = 0; tables.data != nullptr && id < tables.capacity; ++id) {
        const DeclListRecord* t = tables.ListRecord(id);
        if (t != nullptr) p->DeclareFunctionTable(id, t->count, t->ids);
    }
    for (uint64_t id = 0; interfaces.data != nullptr && id < interfaces.capacity;) {
        const DeclListRecord* i = interfaces.ListRecord(static_cast<uint32_t>(id));
        if (i == nullptr) {
            ++id;
            continue;
        }
        p->DeclareInterface(static_cast<uint32_t>(id), i->valueA, i->valueB, i->count, i->ids);
        id += i->valueA == 0 ? 1 : i->valueA;
    }
}

// A call through an interface reads its target from the subroutine
// constants: source 0 becomes constant-buffer register 15 at the call site's
// offset, indexed by the old source 0 unless that was an immediate.
void RewriteCallSite(ILInstruction* in, BackEndProgramBuildTarget* p) {
    uint32_t offset = 0;
    p->GetCallSiteOffset(in->TargetNumber(), in->GetSourceLiteral(1, 0), &offset);
    ILOperand operand = ILWithIndex(ILWithType(kILDefaultSource, kILRegConstantBuffer), 15);
    operand = ILWithBit(operand, kILSrcOffset, true);
    const ILOperand old = in->GetSource(0);
    if (ILOperandType(old) == kILRegImmediate) {
        offset += in->GetSourceLiteral(0, 0);
    } else {
        operand = ILWithBit(operand, kILSrcRelative, true);
        in->SetSourceRelativeIndex(0, old);
    }
    in->SetSourceOffset(0, offset);
    in->SetSource(0, operand);
}

bool TransferIL(const ShaderContainer* c, BackEndProgramBuildTarget* p, uint32_t type) {
    ILInstruction stackInstruction;
    stackInstruction.Init();
    bool complete = true;
    for (uint32_t offset = 0; offset < c->ilLength;) {
        ILInstruction* in = &stackInstruction;
        if (type == kProgramTessControl) {
            stackInstruction.Reset();
        } else if (!StatusSucceeded(p->NewInstruction(&in)) || in == nullptr) {
            complete = false;
            break;
        }
        uint32_t consumed = 0;
        if (!StatusSucceeded(in->Decode(c->il + offset, c->ilLength - offset, &consumed)) ||
            !StatusSucceeded(in->ComputeEncodedSize())) {
            complete = false;
            break;
        }
        if (in->Opcode() == kOpcodeInterfaceCall) RewriteCallSite(in, p);
        if (c->instructionFlag != 0) in->MutableToken() |= 1u << 22;
        if (type == kProgramTessControl) {
            if (!StatusSucceeded(p->InsertInstruction(*in))) {
                complete = false;
                break;
            }
        } else {
            p->AppendInstruction(in);
        }
        offset += consumed;
    }
    stackInstruction.Destroy();
    return complete;
}

void TransferParameters(const ShaderContainer* c, BackEndProgramBuildTarget* p, uint32_t type) {
    const uint32_t* v = c->parameters;
    switch (type) {
        case kProgramGeometry:
            p->SetStageParameter(StageParameter::kGeometryInputPrimitive,
                                 v[kGeometryInputPrimitive]);
            p->SetStageParameter(StageParameter::kGeometryOutputPrimitive,
                                 v[kGeometryOutputPrimitive]);
            p->SetStageParameter(StageParameter::kGeometryMaxVertices, v[kGeometryMaxVertices]);
            p->SetStageParameter(StageParameter::kGeometryInvocations,
                                 v[kGeometryInvocations] == 0 ? 1 : v[kGeometryInvocations]);
            if (ParameterByte(c, kGeometryFlags, 0))
                p->SetStageParameter(StageParameter::kGeometryFlagA, 1);
            if (ParameterByte(c, kGeometryFlags, 1))
                p->SetStageParameter(StageParameter::kGeometryFlagB, 1);
            break;
        case kProgramFragment:
            p->SetStageParameter(StageParameter::kFragmentFlagB,
                                 ParameterByte(c, kFragmentFlags, 1));
            p->SetStageParameter(StageParameter::kFragmentFlagA,
                                 ParameterByte(c, kFragmentFlags, 0));
            p->SetStageParameter(StageParameter::kFragmentMode, v[kFragmentMode]);
            if (ParameterByte(c, kFragmentUsage50, 0))
                p->SetStageParameter(StageParameter::kFragmentUsage50, 1);
            break;
        case kProgramTessControl:
            if (ParameterByte(c, kTessControlFlags, 1)) {
                p->SetStageParameter(StageParameter::kTessControlPassThrough, 1);
            }
            p->SetStageParameter(StageParameter::kTessControlCountA, v[kTessControlCountA]);
            p->SetStageParameter(StageParameter::kTessControlCountB, v[kTessControlCountB]);
            if (ParameterByte(c, kTessControlFlags, 0))
                p->SetStageParameter(StageParameter::kTessControlFlagA, 1);
            break;
        case kProgramTessEval:
            p->SetStageParameter(StageParameter::kTessEvalDomain, v[kTessEvalDomain]);
            p->SetStageParameter(StageParameter::kTessEvalPartitioning, v[kTessEvalPartitioning]);
            p->SetStageParameter(StageParameter::kTessEvalOutputTopology, v[kTessEvalTopology]);
            p->SetStageParameter(StageParameter::kTessEvalPatchVertexCount,
                                 v[kTessEvalPatchVertices]);
            p->SetStageParameter(StageParameter::kTessEvalParameter, v[kTessEvalParameter]);
            if (ParameterByte(c, kTessEvalFlag, 0))
                p->SetStageParameter(StageParameter::kTessEvalFlag, 1);
            break;
        case kProgramCompute:
            p->SetWorkGroupSize(v[0], v[1], v[2]);
            break;
        default:
            break;
    }
}

}  // namespace

uint32_t BuildBackEndShader(ShaderContainer* c, const void* buildState,
                            BackEndProgramSource* optimizer, uint32_t type, BackEndShader** out) {
    *out = nullptr;
    if (c == nullptr || optimizer == nullptr || type >= kProgramTypeCount) return 0;
    // A container that lost declarations would compile a truncated program.
    if (c->lostDeclarations != 0) return 0;
    auto* shader = new (std::nothrow) BackEndShader();
    if (shader == nullptr) return 0;
    BackEndProgramBuildTarget* p = nullptr;
    if (!StatusSucceeded(optimizer->CreateProgram(type, c->sourceKind, &p)) || p == nullptr) {
        delete shader;
        return 0;
    }
    if (type == kProgramTessControl) p->SetupTessControlPhases();
    TransferInputs(c, p, type);
    TransferOutputs(c, p, type);
    ForEachByte(c->temporaries, [&](uint32_t reg) { p->DeclareTemporary(reg); });
    for (uint32_t i = 0;
         c->indexedTemporaryArrays.data != nullptr && i < c->indexedTemporaryArrays.capacity; ++i) {
        const uint16_t count = c->indexedTemporaryArrays.HalfWord(i);
        if (count != 0) p->DeclareIndexedTemporaryArray(i, count);
    }
    for (uint32_t i = 0; c->textures.data != nullptr && i < c->textures.capacity; ++i) {
        const DeclResourceRecord* t = c->textures.ResourceRecord(i);
        if (t != nullptr) p->DeclareTexture(i, t->words[0], t->words[1]);
    }
    for (uint32_t i = 0; c->images.data != nullptr && i < c->images.capacity; ++i) {
        const DeclResourceRecord* t = c->images.ResourceRecord(i);
        if (t == nullptr) continue;
        if (t->words[0] == 1) {
            p->DeclareBufferImage(i, t->words[7]);
        } else {
            p->DeclareImage(i, t->words[0], t->words[2], t->words[3], t->words[1], t->words[7]);
        }
    }
    for (uint32_t i = 0; c->samplers.data != nullptr && i < c->samplers.capacity; ++i) {
        const uint32_t* mode = c->samplers.WordRecord(i);
        if (mode != nullptr) p->DeclareSampler(i, *mode);
    }
    ForEachByte(c->registerType7, [&](uint32_t i) { p->DeclareRegisterType7(i); });
    ForEachByte(c->registerType6, [&](uint32_t i) { p->DeclareRegisterType6(i); });
    if (type == kProgramCompute) {
        for (uint32_t i = 0; c->computePairs.data != nullptr && i < c->computePairs.capacity; ++i) {
            const DeclWordPair* pair = c->computePairs.WordPairRecord(i);
            if (pair != nullptr) p->DeclareComputePair(i, pair->valueA, pair->valueB);
        }
    }
    TransferUsage(c->inputUsage, p, &BackEndProgramBuildTarget::DeclareInputUsage);
    if (type == kProgramTessEval)
        TransferUsage(c->patchInputUsage, p, &BackEndProgramBuildTarget::DeclarePatchInputUsage);
    TransferUsage(c->outputUsage, p, &BackEndProgramBuildTarget::DeclareOutputUsage);
    if (type == kProgramTessControl) {
        TransferUsage(c->patchOutputUsage, p, &BackEndProgramBuildTarget::DeclarePatchOutputUsage);
    }
    TransferSubroutines(c, p);
    if (type != kProgramCompute) {
        for (uint32_t k = 0; k < 3; ++k) {
            if (c->options[k] != 0) p->SetOption(k, c->options[k]);
        }
    }
    // A walk that stops early would leave the program truncated.
    if (!TransferIL(c, p, type)) {
        p->Release();
        delete shader;
        return 0;
    }
    if (c->instructionFlag != 0) p->SetInstructionFlag();
    TransferParameters(c, p, type);
    shader->programType = type;
    shader->optimizer = optimizer;
    shader->program = p;
    shader->container = c;
    if (buildState != nullptr) memcpy(shader->buildState, buildState, BuildStateSize(type));
    p->SetContentHash(c->contentHash);
    *out = shader;
    return 1;
}

uint32_t BuildVertexBackEndShader(ShaderContainer* c, const VertexVariantCompileOptions* state,
                                  BackEndProgramSource* optimizer, BackEndShader** out) {
    return BuildBackEndShader(c, state, optimizer, kProgramVertex, out);
}
uint32_t BuildGeometryBackEndShader(ShaderContainer* c, const GeometryVariantCompileOptions* state,
                                    BackEndProgramSource* optimizer, BackEndShader** out) {
    return BuildBackEndShader(c, state, optimizer, kProgramGeometry, out);
}
uint32_t BuildFragmentBackEndShader(ShaderContainer* c, const FragmentVariantCompileOptions* state,
                                    BackEndProgramSource* optimizer, BackEndShader** out) {
    return BuildBackEndShader(c, state, optimizer, kProgramFragment, out);
}
uint32_t BuildTessControlBackEndShader(ShaderContainer* c,
                                       const TessControlVariantCompileOptions* state,
                                       BackEndProgramSource* optimizer, BackEndShader** out) {
    return BuildBackEndShader(c, state, optimizer, kProgramTessControl, out);
}
uint32_t BuildTessEvalBackEndShader(ShaderContainer* c, const TessEvalVariantCompileOptions* state,
                                    BackEndProgramSource* optimizer, BackEndShader** out) {
    return BuildBackEndShader(c, state, optimizer, kProgramTessEval, out);
}
uint32_t BuildComputeBackEndShader(ShaderContainer* c, const ComputeVariantCompileOptions* state,
                                   BackEndProgramSource* optimizer, BackEndShader** out) {
    return BuildBackEndShader(c, state, optimizer, kProgramCompute, out);
}

void DestroyBackEndShader(BackEndShader** shader) {
    if (*shader == nullptr) return;
    if ((*shader)->program != nullptr) (*shader)->program->Release();
    DestroyFragmentVariantRecord(&(*shader)->alternativeA);
    DestroyFragmentVariantRecord(&(*shader)->alternativeB);
    delete (*shader)->savedAlternativeOptions;
    DestroyShaderContainer(&(*shader)->container);
    delete *shader;
    *shader = nullptr;
}

uint32_t SerializeBackEndShader(const BackEndShader* shader, uint32_t type, uint8_t* buffer,
                                uint32_t capacity) {
    if (shader == nullptr) return 0;
    return SerializeShaderBlob(shader->container, shader->buildState, type, buffer, capacity);
}

uint32_t GetSerializedBackEndShaderSize(const BackEndShader* shader, uint32_t type,
                                        uint32_t* size) {
    if (shader == nullptr) return 0;
    return GetSerializedShaderBlobSize(shader->container, shader->buildState, type, size);
}

uint32_t CreateBackEndShaderFromBinary(const uint8_t* blob, uint32_t size, uint32_t type,
                                       BackEndProgramSource* optimizer, BackEndShader** out) {
    *out = nullptr;
    // There is no reader for compute blobs.
    if (blob == nullptr || optimizer == nullptr || type >= kProgramCompute) return 0;
    alignas(8) uint8_t state[sizeof(FragmentVariantCompileOptions)] = {};
    ShaderContainer* container = nullptr;
    if (ReadShaderBlob(blob, size, type, &container, state) != 1) return 0;
    if (BuildBackEndShader(container, state, optimizer, type, out) != 1) {
        DestroyShaderContainer(&container);
        return 0;
    }
    return 1;
}
