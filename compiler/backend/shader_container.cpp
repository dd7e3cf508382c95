#include "compiler/backend/shader_container.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "compiler/il/il_hash.h"
#include "compiler/il/il_instruction.h"

ShaderContainer::ShaderContainer() = default;

ShaderContainer::~ShaderContainer() {
    free(il);
}

namespace {

uint32_t CreateContainer(uint32_t programType, int32_t sourceKind, ShaderContainer** out) {
    *out = nullptr;
    auto* container = new (std::nothrow) ShaderContainer();
    if (container == nullptr) return 2;
    container->sourceKind = static_cast<uint32_t>(sourceKind);
    container->programType = programType;
    if (programType == kProgramFragment)
        container->parameters[container_parameter::kFragmentFlags] = 1;
    *out = container;
    return 1;
}

void SetByteOf(ShaderContainer* c, uint32_t position, uint32_t byte) {
    if (c != nullptr) c->parameters[position] |= 1u << (8 * byte);
}

void Store(ShaderContainer* c, uint32_t position, uint32_t value) {
    if (c != nullptr) c->parameters[position] = value;
}

// Records a declaration lost to out of memory.
void Check(ShaderContainer* c, uint32_t status) {
    if (status == 0) c->lostDeclarations = 1;
}

template <typename F>
void ForEachComponent(uint32_t mask, F&& f) {
    for (uint32_t component = 0; component < 4; ++component) {
        if ((mask >> component) & 1) f(component);
    }
}

void DeclarePairs(ShaderContainer* c, DeclTable ShaderContainer::*table, uint32_t reg,
                  uint32_t word, uint32_t mask) {
    if (c == nullptr) return;
    ForEachComponent(mask,
                     [&](uint32_t k) { Check(c, (c->*table).SetComponentPair(reg, k, word, 0)); });
}

void MarkRangeIndexed(DeclTable* table, uint32_t first, uint32_t last) {
    for (uint64_t reg = first; reg <= last; ++reg) {
        if (table->ComponentRecords(static_cast<uint32_t>(reg)) != nullptr) {
            table->SetComponentFlag(static_cast<uint32_t>(reg), 1);
        }
        if (reg >= table->capacity) break;
    }
}

}  // namespace

uint32_t CreateVertexShaderContainer(int32_t sourceKind, ShaderContainer** out) {
    return CreateContainer(kProgramVertex, sourceKind, out);
}
uint32_t CreateGeometryShaderContainer(int32_t sourceKind, ShaderContainer** out) {
    return CreateContainer(kProgramGeometry, sourceKind, out);
}
uint32_t CreateFragmentShaderContainer(int32_t sourceKind, ShaderContainer** out) {
    return CreateContainer(kProgramFragment, sourceKind, out);
}
uint32_t CreateTessControlShaderContainer(int32_t sourceKind, ShaderContainer** out) {
    return CreateContainer(kProgramTessControl, sourceKind, out);
}
uint32_t CreateTessEvalShaderContainer(int32_t sourceKind, ShaderContainer** out) {
    return CreateContainer(kProgramTessEval, sourceKind, out);
}
uint32_t CreateComputeShaderContainer(int32_t sourceKind, ShaderContainer** out) {
    return CreateContainer(kProgramCompute, sourceKind, out);
}

ShaderContainer* CreateEmptyShaderContainer() {
    return new (std::nothrow) ShaderContainer();
}

void DestroyShaderContainer(ShaderContainer** container) {
    if (*container == nullptr) return;
    delete *container;
    *container = nullptr;
}

// ---- Parameters ----

using namespace container_parameter;

void SetGeometryMaxVertices(ShaderContainer* c, uint32_t v) {
    Store(c, kGeometryMaxVertices, v);
}
void SetGeometryInvocations(ShaderContainer* c, uint32_t v) {
    Store(c, kGeometryInvocations, v);
}
void SetGeometryOutputPrimitive(ShaderContainer* c, uint32_t v) {
    Store(c, kGeometryOutputPrimitive, v);
}
void SetGeometryInputPrimitive(ShaderContainer* c, uint32_t v) {
    Store(c, kGeometryInputPrimitive, v);
}
void SetGeometryFlagA(ShaderContainer* c) {
    SetByteOf(c, kGeometryFlags, 0);
}
void SetGeometryFlagB(ShaderContainer* c) {
    SetByteOf(c, kGeometryFlags, 1);
}
void SetFragmentFlagA(ShaderContainer* c) {
    SetByteOf(c, kFragmentFlags, 0);
}
void SetFragmentFlagB(ShaderContainer* c) {
    SetByteOf(c, kFragmentFlags, 1);
}
void SetTessControlCountA(ShaderContainer* c, uint32_t v) {
    Store(c, kTessControlCountA, v);
}
void SetTessControlCountB(ShaderContainer* c, uint32_t v) {
    Store(c, kTessControlCountB, v);
}
void SetTessControlFlagA(ShaderContainer* c) {
    SetByteOf(c, kTessControlFlags, 0);
}
void SetTessControlPassThrough(ShaderContainer* c) {
    SetByteOf(c, kTessControlFlags, 1);
}
void SetTessEvalPatchVertexCount(ShaderContainer* c, uint32_t v) {
    Store(c, kTessEvalPatchVertices, v);
}
void SetTessEvalDomain(ShaderContainer* c, uint32_t v) {
    Store(c, kTessEvalDomain, v);
}
void SetTessEvalParameter(ShaderContainer* c, uint32_t v) {
    Store(c, kTessEvalParameter, v);
}
void SetTessEvalPartitioning(ShaderContainer* c, uint32_t v) {
    Store(c, kTessEvalPartitioning, v);
}
void SetTessEvalOutputTopology(ShaderContainer* c, uint32_t v) {
    Store(c, kTessEvalTopology, v);
}
void SetTessEvalFlag(ShaderContainer* c) {
    SetByteOf(c, kTessEvalFlag, 0);
}
void SetComputeWorkGroupSize(ShaderContainer* c, uint32_t x, uint32_t y, uint32_t z) {
    Store(c, 0, x);
    Store(c, 1, y);
    Store(c, 2, z);
}

// ---- Declarations ----

void DeclareInput(ShaderContainer* c, uint32_t reg, uint32_t usage, uint32_t mask) {
    DeclareInputInterpolated(c, reg, usage, 0, mask, 0);
}

void DeclareInputInterpolated(ShaderContainer* c, uint32_t reg, uint32_t usage, uint32_t value,
                              uint32_t mask, uint32_t mode) {
    if (c == nullptr) return;
    ForEachComponent(mask, [&](uint32_t k) {
        Check(c, c->inputs.SetComponentRecord(reg, k, mode, usage, value));
    });
}

void DeclareInputUsage(ShaderContainer* c, uint32_t reg, uint32_t value, uint32_t mask) {
    DeclarePairs(c, &ShaderContainer::inputUsage, reg, value, mask);
}
void DeclarePatchInput(ShaderContainer* c, uint32_t reg, uint32_t usage, uint32_t mask) {
    DeclarePairs(c, &ShaderContainer::patchInputs, reg, usage, mask);
}
void DeclarePatchInputUsage(ShaderContainer* c, uint32_t reg, uint32_t value, uint32_t mask) {
    DeclarePairs(c, &ShaderContainer::patchInputUsage, reg, value, mask);
}

void DeclareOutput(ShaderContainer* c, uint32_t reg, uint32_t usage, uint32_t value,
                   uint32_t mask) {
    if (c == nullptr) return;
    if (usage == 50) {
        SetByteOf(c, kFragmentUsage50, 0);
        return;
    }
    ForEachComponent(mask, [&](uint32_t k) {
        // The output flag word of component x survives a re-declaration.
        const DeclComponentRecord* set = c->outputs.ComponentRecords(reg);
        const uint32_t word = set != nullptr ? set[k].word3 : 0;
        Check(c, c->outputs.SetComponentRecord(reg, k, word, usage, value));
    });
}

void DeclareOutputUsage(ShaderContainer* c, uint32_t reg, uint32_t value, uint32_t mask) {
    DeclarePairs(c, &ShaderContainer::outputUsage, reg, value, mask);
}
void DeclarePatchOutput(ShaderContainer* c, uint32_t reg, uint32_t usage, uint32_t mask) {
    DeclarePairs(c, &ShaderContainer::patchOutputs, reg, usage, mask);
}
void DeclarePatchOutputUsage(ShaderContainer* c, uint32_t reg, uint32_t value, uint32_t mask) {
    DeclarePairs(c, &ShaderContainer::patchOutputUsage, reg, value, mask);
}

void MarkInputRangeIndexed(ShaderContainer* c, uint32_t first, uint32_t last) {
    if (c != nullptr) MarkRangeIndexed(&c->inputs, first, last);
}
void MarkOutputRangeIndexed(ShaderContainer* c, uint32_t first, uint32_t last) {
    if (c != nullptr) MarkRangeIndexed(&c->outputs, first, last);
}
void MarkPatchInputRangeIndexed(ShaderContainer* c, uint32_t first, uint32_t last) {
    if (c != nullptr) MarkRangeIndexed(&c->patchInputs, first, last);
}

void DeclareTemporary(ShaderContainer* c, uint32_t reg) {
    if (c != nullptr) Check(c, c->temporaries.SetByte(reg, 1));
}
void DeclareTemporaries(ShaderContainer* c, uint32_t count) {
    if (c != nullptr) Check(c, c->temporaries.SetLeadingBytes(count, 1));
}
int32_t DeclareIndexedTemporaryArray(ShaderContainer* c, uint32_t index, uint32_t registerCount) {
    if (registerCount > 0xFFFF) return 6;
    if (c != nullptr)
        Check(c,
              c->indexedTemporaryArrays.SetHalfWord(index, static_cast<uint16_t>(registerCount)));
    return 0;
}
void DeclareTextureResource(ShaderContainer* c, uint32_t index, uint32_t kind, uint32_t second) {
    if (c != nullptr) Check(c, c->textures.SetResourceRecordA(index, kind, second, 0, 0, 0, 0));
}
void DeclareImageResource(ShaderContainer* c, uint32_t index, uint32_t kind, uint32_t format,
                          uint32_t access, uint32_t second, uint32_t flag) {
    // Stored as {kind, second value, format, access, 0, 0, 0, flag}.
    if (c != nullptr)
        Check(c, c->images.SetResourceRecordB(index, kind, format, access, second, flag));
}
void DeclareBufferImage(ShaderContainer* c, uint32_t index, uint32_t flag) {
    DeclareImageResource(c, index, 1, 0, 0, 6, flag);
}
void DeclareSampler(ShaderContainer* c, uint32_t index, uint32_t mode) {
    if (c != nullptr) Check(c, c->samplers.SetWordRecord(index, mode));
}
void DeclareComputePair(ShaderContainer* c, uint32_t index, uint32_t first, uint32_t second) {
    if (c != nullptr) Check(c, c->computePairs.SetWordPairRecord(index, first, second));
}
void DeclareRegisterType7(ShaderContainer* c, uint32_t index) {
    if (c != nullptr) Check(c, c->registerType7.SetByte(index, 1));
}
void DeclareRegisterType6(ShaderContainer* c, uint32_t index) {
    if (c != nullptr) Check(c, c->registerType6.SetByte(index, 1));
}
void DeclareSubroutineBody(ShaderContainer* c, uint32_t id) {
    if (c != nullptr) Check(c, c->subroutineBodies.SetByte(id, 1));
}
void DeclareSubroutineTable(ShaderContainer* c, uint32_t id, uint32_t bodyCount,
                            const uint32_t* bodies) {
    if (c != nullptr) Check(c, c->subroutineTables.SetListRecord(id, 0, 0, bodyCount, bodies));
}
void DeclareSubroutineInterface(ShaderContainer* c, uint32_t id, uint32_t arraySize,
                                uint32_t callSites, uint32_t tableCount, const uint32_t* tables) {
    if (c != nullptr)
        Check(c,
              c->subroutineInterfaces.SetListRecord(id, arraySize, callSites, tableCount, tables));
}
void SetInstructionFlag(ShaderContainer* c, uint8_t value) {
    if (c != nullptr) c->instructionFlag = value;
}

// ---- Readers ----

uint32_t GetEntryCount(const DeclTable* t) {
    return t->entryCount;
}
uint32_t GetHighestIndex(const DeclTable* t) {
    return t->highestIndex;
}

bool HasEntry(const DeclTable* t, uint32_t i) {
    if (t->data == nullptr || t->entryCount == 0 || i > t->highestIndex || i >= t->capacity)
        return false;
    switch (t->form) {
        case DeclSlotForm::kBytes:
            return t->Byte(i) != 0;
        case DeclSlotForm::kHalfWords:
            return t->HalfWord(i) != 0;
        case DeclSlotForm::kListRecord:
            return t->ListRecord(i) != nullptr;
        case DeclSlotForm::kComponentRecords:
        case DeclSlotForm::kComponentPairs:
            return t->ComponentRecords(i) != nullptr;
        case DeclSlotForm::kResourceRecord:
            return t->ResourceRecord(i) != nullptr;
        case DeclSlotForm::kWordRecord:
            return t->WordRecord(i) != nullptr;
        case DeclSlotForm::kWordPairRecord:
            return t->WordPairRecord(i) != nullptr;
    }
    return false;
}

uint32_t GetComponentMask(const DeclTable* t, uint32_t reg) {
    const DeclComponentRecord* set = t->ComponentRecords(reg);
    if (set == nullptr) return 0;
    uint32_t mask = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        if (set[k].used) mask |= 1u << k;
    }
    return mask;
}

uint32_t GetComponentUsage(const DeclTable* t, uint32_t reg, uint32_t c) {
    const DeclComponentRecord* set = t->ComponentRecords(reg);
    if (set == nullptr || c > 3 || !set[c].used) return 0;
    return set[c].word1;
}

uint32_t GetComponentValue(const DeclTable* t, uint32_t reg, uint32_t c) {
    const DeclComponentRecord* set = t->ComponentRecords(reg);
    if (set == nullptr || c > 3) return 0;
    return set[c].word2;
}

uint32_t HighestUsedComponent(const DeclTable* t, uint32_t reg) {
    const uint32_t mask = GetComponentMask(t, reg);
    for (uint32_t k = 4; k-- > 0;) {
        if ((mask >> k) & 1) return k;
    }
    return 0;
}

uint32_t HasFrontColorOutput(const ShaderContainer* c, uint32_t row) {
    if (row > 9 || row > c->outputs.highestIndex) return 0;
    const DeclComponentRecord* set = c->outputs.ComponentRecords(row);
    if (set == nullptr) return 0;
    for (uint32_t k = 0; k < 4; ++k) {
        if (set[k].word1 == 13) return 1;
    }
    return 0;
}

// ---- IL ----

CompilerStatus AppendInstruction(ShaderContainer* c, ILInstruction* instruction) {
    const CompilerStatus sizeStatus = instruction->ComputeEncodedSize();
    if (!StatusSucceeded(sizeStatus)) return sizeStatus & ~1u;
    if (c == nullptr) return sizeStatus & ~1u;
    const uint32_t size = instruction->GetEncodedSize();
    const uint64_t needed = uint64_t{c->ilLength} + size;
    if (needed > c->ilCapacity) {
        // Grown in place where the allocator can; the bytes past the length
        // need no zeroing, the encoder writes each before it counts.
        uint64_t capacity = 1;
        while (capacity <= needed) capacity <<= 1;
        if (capacity > UINT32_MAX) {
            c->lostDeclarations = 1;
            return sizeStatus & ~1u;
        }
        auto* grown = static_cast<uint8_t*>(realloc(c->il, capacity));
        if (grown == nullptr) {
            c->lostDeclarations = 1;
            return sizeStatus & ~1u;
        }
        c->il = grown;
        c->ilCapacity = static_cast<uint32_t>(capacity);
    }
    uint32_t written = 0;
    const CompilerStatus encoded =
        instruction->EncodeMeasured(c->il + c->ilLength, c->ilCapacity - c->ilLength, &written);
    if (!StatusSucceeded(encoded)) {
        c->lostDeclarations = 1;
        return sizeStatus & ~1u;
    }
    c->ilLength += size;
    ++c->instructionCount;
    // A cached hash no longer describes the stream.
    c->contentHash = 0;
    return sizeStatus;
}

uint64_t ComputeContentHash(ShaderContainer* c) {
    if (c->contentHash != 0) return c->contentHash;
    if (c->il == nullptr || c->ilLength == 0) return 0;
    const uint32_t wordCount = c->ilLength / 4;
    uint32_t* words = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * (wordCount + 1)));
    if (words == nullptr) return 0;
    memcpy(words, c->il, sizeof(uint32_t) * wordCount);
    const uint32_t flag = c->instructionFlag;
    uint64_t h = ILWordHash(words, wordCount) + ILWordHash(&flag, 1);
    free(words);
    h = ILHashAccumulate(h, 0);
    const uint32_t rest = c->ilLength % 4;
    if (rest != 0) {
        uint32_t t = 0;
        for (uint32_t i = 0; i < rest; ++i) t = t << 8 | c->il[wordCount * 4 + i];
        h = ILHashAccumulate(h, ILWordHash(&t, 1));
    }
    c->contentHash = h;
    return h;
}
