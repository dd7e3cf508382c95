#include "OpenGL/source/core/glsl/stage/stage_binary.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "compiler/backend/back_end_shader.h"
#include "compiler/backend/program_type.h"
#include "compiler/backend/subroutine_layout.h"

namespace {

// rankOfRegister is stored up to highestRegister + 1; for register 31 that
// is one entry past the table, written as -1 and dropped on read.
constexpr uint32_t kStoredRankEntries = kInterfaceRegisters + 1;

// Transfers a table count; false (ok cleared) when it exceeds the table or,
// on read, when its entries cannot fit the bytes left.
bool TableCount(BinaryStream* stream, uint32_t* count, uint32_t limit, uint64_t entryBytes) {
    if (!BinaryStream::Count(stream, count, entryBytes)) return false;
    if (*count > limit) {
        stream->ok = false;
        return false;
    }
    return true;
}

template <typename T, size_t N>
void ResetFrom(T (&table)[N], uint32_t count, T value) {
    if (count < N) std::fill(table + count, table + N, value);
}

void TransferRanks(BinaryStream* stream, StageInterfaceRecord* r) {
    const int64_t h = std::max<int64_t>(0, int64_t{r->highestRegister} + 2);
    if (h > kStoredRankEntries ||
        (stream->Reading() && static_cast<uint64_t>(h) > stream->remaining / 4)) {
        stream->ok = false;
        return;
    }
    const uint32_t count = static_cast<uint32_t>(h);
    for (uint32_t i = 0; i < count; ++i) {
        if (i < kInterfaceRegisters) {
            BinaryStream::Field(stream, &r->rankOfRegister[i]);
        } else {
            int32_t beyond = -1;
            BinaryStream::Field(stream, &beyond);
        }
    }
    ResetFrom(r->rankOfRegister, count, -1);
}

void TransferPerRank(BinaryStream* stream, StageInterfaceRecord* r) {
    uint8_t* const bytes[] = {r->isPosition,     r->usage28,       r->usage21,
                              r->isFrontColour0, r->isBackColour0, r->isFrontColour1,
                              r->isBackColour1,  r->isSystemValue, r->isTexCoord,
                              r->usage25or27,    r->usage25,       r->usage26};
    const uint32_t e = r->entryCount;
    for (uint32_t k = 0; k < e; ++k) {
        BinaryStream::Field(stream, &r->registerOfRank[k]);
        for (uint8_t* table : bytes) BinaryStream::Field(stream, &table[k]);
    }
    if (e < kInterfaceRegisters) {
        ResetFrom(r->registerOfRank, e, -1);
        for (uint8_t* table : bytes) std::fill(table + e, table + kInterfaceRegisters, 0);
    }
}

}  // namespace

void TransferInterfaceRecord(BinaryStream* s, StageInterfaceRecord* r) {
    using BS = BinaryStream;
    BS::Field(s, &r->highestRegister);
    if (!TableCount(s, &r->entryCount, kInterfaceRegisters, 16)) return;
    BS::Field(s, &r->texCoordLikeCount);
    TransferRanks(s, r);
    if (!s->ok) return;
    TransferPerRank(s, r);
    BS::Field(s, &r->firstTexCoordRegister);
    BS::Field(s, &r->firstTexCoordSet);
    BS::Field(s, &r->texCoordRankMask);
    BS::Field(s, &r->texCoordRegisterMask);
    for (uint8_t* flag : {&r->hasUsage20or22, &r->hasPosition, &r->hasFrontColour0, &r->hasUsage28,
                          &r->hasUsage30, &r->hasPointSize})
        BS::Field(s, flag);

    if (!TableCount(s, &r->constantRegisterListLength, kInterfaceConstantPairWords, 4)) return;
    const uint32_t k = r->constantRegisterListLength;
    for (uint32_t i = 0; i < k; ++i) BS::Field(s, &r->constantRegisterPairs[i]);
    ResetFrom(r->constantRegisterPairs, k, -1);
    BS::Field(s, &r->constantPairsComplete);
    BS::Field(s, &r->constantRegisterMask);
    BS::Field(s, &r->constantPairCount);

    if (!TableCount(s, &r->textureSlotCount, kInterfaceTextureSlots, 9)) return;
    BS::Field(s, &r->textureSlotMask);
    BS::Field(s, &r->textureSlotsDeclared);
    const uint32_t t = r->textureSlotCount;
    for (uint32_t i = 0; i < t; ++i) {
        BS::Field(s, &r->textureSlotUsed[i]);
        BS::Field(s, &r->textureSlotWords[i][0]);
        BS::Field(s, &r->textureSlotWords[i][1]);
    }
    if (t < kInterfaceTextureSlots) {
        ResetFrom(r->textureSlotUsed, t, uint8_t{0});
        for (uint32_t i = t; i < kInterfaceTextureSlots; ++i)
            r->textureSlotWords[i][0] = r->textureSlotWords[i][1] = 0;
    }
    BS::Field(s, &r->samplerCount);

    if (!TableCount(s, &r->constantBufferCount, kInterfaceConstantBuffers, 4)) return;
    const uint32_t b = r->constantBufferCount;
    for (uint32_t i = 0; i < b; ++i) BS::Field(s, &r->constantBuffers[i]);
    ResetFrom(r->constantBuffers, b, -1);
    BS::Field(s, &r->constantBufferMask);

    if (!TableCount(s, &r->imageSlotCount, kInterfaceImageSlots, 4)) return;
    const uint32_t n = r->imageSlotCount;
    for (uint32_t i = 0; i < n; ++i) BS::Field(s, &r->imageSlotUsed[i]);
    ResetFrom(r->imageSlotUsed, n, -1);
    BS::Field(s, &r->imageSlotMask);

    // Colour-output flags beyond the end keep what they hold.
    if (!TableCount(s, &r->colourOutputEnd, kInterfaceColourOutputs, 1)) return;
    for (uint32_t i = 0; i < r->colourOutputEnd; ++i) BS::Field(s, &r->colourOutputFlags[i]);
    BS::Field(s, &r->colourOutputMask);
    BS::Field(s, &r->colourOutputCount);
    BS::Field(s, &r->firstColourOutput);
    BS::Field(s, &r->headerSize);
    BS::Field(s, &r->headerSizeAlt);
    BS::Field(s, &r->hasUsage15);
    BS::Field(s, &r->usage15Register);
    BS::Field(s, &r->usage15Component);
    BS::Field(s, &r->hasUsage16);
    BS::Field(s, &r->usage16Register);
    BS::Field(s, &r->usage16Component);
    BS::Field(s, &r->allComponentsUsage14);
    BS::Field(s, &r->allComponentsUsage14Register);
    BS::Field(s, &r->hasUsage26);
    BS::Field(s, &r->usage20Bits);
    BS::Field(s, &r->usage22Bits);
}

// ---- Stage kernel records ----

namespace {

using BS = BinaryStream;

// The widest record image (the fragment compiled kernel).
constexpr uint64_t kMaxImageBytes = 680;

// Moves a record as its image of `width` bytes: the record's bytes less
// [skipAt, skipAt + skip), with the members `clear` empties written as
// zeros, then zero padding. A read keeps the skipped bytes of the record and
// empties the same members.
template <class R, class Clear>
void TransferImage(BinaryStream* s, R* record, uint64_t width, Clear clear, size_t skipAt = 0,
                   size_t skip = 0) {
    static_assert(std::is_trivially_copyable_v<R>);
    if (s->direction == BinaryDirection::kCount) {
        s->counted += width;
        return;
    }
    uint8_t image[kMaxImageBytes] = {};
    auto* bytes = reinterpret_cast<uint8_t*>(record);
    const size_t tail = sizeof(R) - skipAt - skip;
    if (!s->Reading()) {
        R copy;
        std::memcpy(&copy, record, sizeof(R));
        clear(copy);
        const auto* from = reinterpret_cast<const uint8_t*>(&copy);
        std::memcpy(image, from, skipAt);
        std::memcpy(image + skipAt, from + skipAt + skip, tail);
        BS::Transfer(s, image, width);
        return;
    }
    BS::Transfer(s, image, width);
    if (!s->ok) return;
    std::memcpy(bytes, image, skipAt);
    std::memcpy(bytes + skipAt + skip, image + skipAt, tail);
    clear(*record);
}

template <class Compiled, void (*Release)(Compiled**)>
void DestroyCompiled(CompiledKernel** kernel) {
    Compiled* typed = reinterpret_cast<Compiled*>(*kernel);
    Release(&typed);
    *kernel = nullptr;
}

// The code blocks of a compiled kernel, in stored order.
struct CodeBlocks {
    uint32_t count = 0;
    uint8_t** code[3] = {};
    uint32_t* size[3] = {};
    // Geometry: both parts in one allocation, freed through the first.
    bool shared = false;
    // Geometry and fragment: a block of size 0 has no code.
    bool emptyIsNull = false;
};

template <class K>
struct KernelBinary;

template <>
struct KernelBinary<VertexKernel> {
    using Traits = VertexTraits;
    using Compiled = VertexCompiledKernel;
    static constexpr uint64_t kRecordBytes = 128, kResultBytes = 48, kCompiledBytes = 384;
    static constexpr auto kDestroy = DestroyCompiled<Compiled, ReleaseVertexCompiledKernel>;
    static void Fields(BinaryStream* s, VertexKernel& k) {
        BS::Field(s, &k.lastGeometryStage);
        BS::Field(s, &k.vertexFragmentOnly);
        BS::Field(s, &k.clipFlag);
        BS::Field(s, &k.drawStartFlag);
    }
    static CodeBlocks Blocks(Compiled& c) { return {1, {&c.code}, {&c.codeSize}}; }
    static void Extra(StageBinaryContext*, BinaryStream*, Compiled&) {}
};

template <>
struct KernelBinary<TessControlKernel> {
    using Traits = TessControlTraits;
    using Compiled = TessControlCompiledKernel;
    static constexpr uint64_t kRecordBytes = 144, kResultBytes = 32, kCompiledBytes = 384;
    static constexpr auto kDestroy = DestroyCompiled<Compiled, ReleaseTessControlCompiledKernel>;
    static void Fields(BinaryStream* s, TessControlKernel& k) {
        BS::Field(s, &k.tessValueA);
        BS::Field(s, &k.tessFlag);
        BS::Field(s, &k.tessFlagB);
        BS::Field(s, &k.tessValueC);
        BS::Field(s, &k.tessValueD);
    }
    static CodeBlocks Blocks(Compiled& c) { return {1, {&c.code}, {&c.codeSize}}; }
    static void Extra(StageBinaryContext*, BinaryStream*, Compiled&) {}
};

template <>
struct KernelBinary<TessEvalKernel> {
    using Traits = TessEvalTraits;
    using Compiled = TessEvalCompiledKernel;
    static constexpr uint64_t kRecordBytes = 160, kResultBytes = 32, kCompiledBytes = 384;
    static constexpr auto kDestroy = DestroyCompiled<Compiled, ReleaseTessEvalCompiledKernel>;
    static void Fields(BinaryStream* s, TessEvalKernel& k) {
        BS::Field(s, &k.lastGeometryStage);
        BS::Field(s, &k.tessValueA);
        BS::Field(s, &k.tessValueB);
        BS::Field(s, &k.tessValueC);
        BS::Field(s, &k.clipFlag);
    }
    static CodeBlocks Blocks(Compiled& c) { return {1, {&c.code}, {&c.codeSize}}; }
    static void Extra(StageBinaryContext*, BinaryStream*, Compiled&) {}
};

template <>
struct KernelBinary<GeometryKernel> {
    using Traits = GeometryTraits;
    using Compiled = GeometryCompiledKernel;
    static constexpr uint64_t kRecordBytes = 144, kResultBytes = 32, kCompiledBytes = 432;
    static constexpr auto kDestroy = DestroyCompiled<Compiled, ReleaseGeometryCompiledKernel>;
    static void Fields(BinaryStream* s, GeometryKernel& k) {
        BS::Field(s, &k.lastGeometryStage);
        BS::Field(s, &k.clipFlag);
    }
    static CodeBlocks Blocks(Compiled& c) {
        return {2, {&c.codePartA, &c.codePartB}, {&c.partASize, &c.partBSize}, true, true};
    }
    static void Extra(StageBinaryContext*, BinaryStream*, Compiled&) {}
};

template <>
struct KernelBinary<FragmentKernel> {
    using Traits = FragmentTraits;
    using Compiled = FragmentCompiledKernel;
    static constexpr uint64_t kRecordBytes = 80, kResultBytes = 80, kCompiledBytes = 680;
    static constexpr auto kDestroy = DestroyCompiled<Compiled, ReleaseFragmentCompiledKernel>;
    static void Fields(BinaryStream* s, FragmentKernel& k) {
        BS::Field(s, &k.readsFragmentPosition);
        BS::Field(s, &k.depthLayout);
        BS::Field(s, &k.depthLayoutOverride);
        // The special-sampler group: the kernel keeps no such fields, so the
        // group is stored as zeros and dropped on read.
        uint8_t specialSampler[12] = {};
        BS::Transfer(s, specialSampler, sizeof specialSampler);
        BS::Field(s, &k.colourBroadcast);
        // The texture-coordinate move of the inputs: a loaded kernel pairs
        // its moved inputs with the previous stage's outputs as linked.
        BS::Field(s, &k.inputMoveFirst);
        BS::Field(s, &k.inputMoveCount);
        if (s->Reading() && (k.inputMoveFirst >= 32 || k.inputMoveCount > 32 - k.inputMoveFirst))
            s->ok = false;
    }
    static CodeBlocks Blocks(Compiled& c) {
        return {3,
                {&c.kernelCode[0], &c.kernelCode[1], &c.kernelCode[2]},
                {&c.kernelSize[0], &c.kernelSize[1], &c.kernelSize[2]},
                false,
                true};
    }
    // The discard flags ride in the image's bytes after the wide-kernel
    // hint; a loaded flag other than 0 or 1 is refused.
    static void Extra(StageBinaryContext*, BinaryStream* s, Compiled& c) {
        if (s->Reading() && (c.discardFlags[0] > 1 || c.discardFlags[1] > 1)) s->ok = false;
    }
};

template <>
struct KernelBinary<ComputeKernel> {
    using Traits = ComputeTraits;
    using Compiled = ComputeCompiledKernel;
    static constexpr uint64_t kRecordBytes = 176, kResultBytes = 40, kCompiledBytes = 416;
    static constexpr auto kDestroy = DestroyCompiled<Compiled, ReleaseComputeCompiledKernel>;
    static void Fields(BinaryStream*, ComputeKernel&) {}
    static CodeBlocks Blocks(Compiled& c) { return {1, {&c.code}, {&c.codeSize}}; }
    static void Extra(StageBinaryContext* context, BinaryStream* s, Compiled& c);
};

// Empties every pointer of a compiled kernel and the sizes of its output
// sections: a binary carries the code and tables apart, not the sections.
template <class K>
void ClearCompiledPointers(typename KernelBinary<K>::Compiled& c) {
    c.header.program = nullptr;
    c.header.slotMap = nullptr;
    c.header.imageSlotMap = nullptr;
    c.header.sections = OutputSectionSlots{};
    const CodeBlocks blocks = KernelBinary<K>::Blocks(c);
    for (uint32_t i = 0; i < blocks.count; ++i) *blocks.code[i] = nullptr;
    if constexpr (std::is_same_v<K, ComputeKernel>) c.payload = nullptr;
}

void OutOfMemory(StageBinaryContext* context, BinaryStream* s) {
    context->outOfMemory = true;
    s->ok = false;
}

// A count of bytes that follow, refused (ok cleared) on read when they do
// not fit what remains.
bool FitsRemaining(BinaryStream* s, uint64_t bytes) {
    if (s->Reading() && bytes > s->remaining) s->ok = false;
    return s->ok;
}

// The compute kernel's payload after its code: the constant data every
// dispatch loads (the threads' local ids and the work-group-count slots),
// which the compiled record only points at. Its byte size as unsigned
// 32-bit (0 for a kernel without one), then the bytes; a loaded non-zero
// size must be the record's payload size.
void KernelBinary<ComputeKernel>::Extra(StageBinaryContext* context, BinaryStream* s,
                                        ComputeCompiledKernel& c) {
    uint32_t size = c.payload != nullptr ? c.payloadSize : 0;
    BS::Field(s, &size);
    if (s->direction == BinaryDirection::kCount) {
        s->counted += size;
        return;
    }
    if (!s->Reading()) {
        BS::Transfer(s, c.payload, size);
        return;
    }
    c.payload = nullptr;
    if (!FitsRemaining(s, size) || size == 0) return;
    if (size != c.payloadSize) {
        s->ok = false;
        return;
    }
    c.payload = AllocateAlignedBlock(size);
    if (c.payload == nullptr) return OutOfMemory(context, s);
    BS::Transfer(s, c.payload, size);
}

void TransferCommonPart(StageBinaryContext* context, BinaryStream* s, ShaderStageKernel& k) {
    BS::Field(s, &k.usedConstantBufferMask);
    BS::Field(s, &k.deferredIoOptimisation);
    BS::Field(s, &k.outputMask);
    for (uint32_t& mask : k.outputComponentMasks) BS::Field(s, &mask);
    if (!BS::Count(s, &k.promotedVec4Count, sizeof(PromotedConstantEntry))) return;
    if (!BS::Count(s, &k.pushedComponentCount, sizeof(PushedComponent))) return;
    if (k.pushedComponentCount > kPushedComponentCapacity) {
        s->ok = false;
        return;
    }
    for (uint32_t i = 0; i < k.pushedComponentCount; ++i) {
        PushedComponent& p = k.pushedComponents[i];
        for (uint32_t* word : {&p.reg, &p.channel, &p.slot, &p.vec4, &p.component})
            BS::Field(s, word);
    }
    const uint32_t q = k.promotedVec4Count;
    if (s->Reading() && q != 0) {
        free(k.promotedConstants);
        k.promotedConstants =
            static_cast<PromotedConstantEntry*>(calloc(q, sizeof(PromotedConstantEntry)));
        if (k.promotedConstants == nullptr) {
            k.valid = 0;
            s->ok = false;
            return;
        }
    }
    if (q != 0 && k.promotedConstants == nullptr && s->direction != BinaryDirection::kCount) {
        s->ok = false;
        return;
    }
    for (uint32_t i = 0; i < q; ++i) {
        if (s->direction == BinaryDirection::kCount) {
            s->counted += sizeof(PromotedConstantEntry);
        } else {
            BS::Transfer(s, &k.promotedConstants[i], sizeof(PromotedConstantEntry));
        }
    }
    static_assert(sizeof(PromotedConstantEntry) == 52);
    BS::Field(s, &k.defaultBlockSlot);
    BS::Field(s, &k.firstPushRegister);
    BS::Field(s, &k.usesOtherConstantBuffers);
    for (StageInterfaceRecord** side : {&k.inputInterface, &k.outputInterface}) {
        if (s->Reading() && *side == nullptr) {
            *side = static_cast<StageInterfaceRecord*>(calloc(1, sizeof(StageInterfaceRecord)));
            if (*side == nullptr) return OutOfMemory(context, s);
        }
        if (*side == nullptr) {
            // A kernel without its records stores empty ones.
            StageInterfaceRecord empty;
            std::memset(&empty, 0, sizeof empty);
            empty.highestRegister = -1;
            TransferInterfaceRecord(s, &empty);
        } else {
            TransferInterfaceRecord(s, *side);
        }
        if (!s->ok) return;
    }
}

// The code blocks after the compiled kernel's image; on read the code goes
// into blocks of the kernel's own.
void TransferCode(StageBinaryContext* context, BinaryStream* s, const CodeBlocks& blocks) {
    for (uint32_t i = 0; i < blocks.count; ++i) {
        BS::Field(s, blocks.size[i]);
        const uint32_t size = *blocks.size[i];
        if (s->direction == BinaryDirection::kCount) {
            s->counted += size;
            continue;
        }
        if (!s->Reading()) {
            if (size != 0 && *blocks.code[i] == nullptr) {
                s->ok = false;
                return;
            }
            BS::Transfer(s, *blocks.code[i], size);
            continue;
        }
        if (!FitsRemaining(s, size)) return;
        if (blocks.emptyIsNull && size == 0) continue;
        uint8_t* block = nullptr;
        if (blocks.shared && i > 0 && *blocks.code[0] != nullptr) {
            // A later part joins the first part's allocation, which the
            // kernel's release frees.
            const uint32_t before = *blocks.size[0];
            block = AllocateAlignedBlock(before + size);
            if (block == nullptr) return OutOfMemory(context, s);
            std::memcpy(block, *blocks.code[0], before);
            FreeHandedBlock(*blocks.code[0]);
            *blocks.code[0] = block;
            block += before;
        } else {
            block = AllocateAlignedBlock(size);
            if (block == nullptr) return OutOfMemory(context, s);
            // An empty first part still owns the allocation.
            if (blocks.shared && i > 0) *blocks.code[0] = block;
        }
        *blocks.code[i] = block;
        BS::Transfer(s, block, size);
    }
}

// The compiled kernel's two slot tables, each up to its count.
void TransferTables(StageBinaryContext* context, BinaryStream* s, CompiledKernelHeader& h) {
    struct Table {
        void** pointer;
        uint32_t count;
        uint64_t entryBytes;
    } tables[] = {
        {reinterpret_cast<void**>(&h.slotMap), h.slotMapCount, sizeof(uint16_t)},
        {reinterpret_cast<void**>(&h.imageSlotMap), h.imageSlotCount, sizeof(VariantSlotEntry)},
    };
    static_assert(sizeof(VariantSlotEntry) == 12);
    for (Table& t : tables) {
        const uint64_t bytes = t.count * t.entryBytes;
        if (bytes == 0) continue;
        if (s->direction == BinaryDirection::kCount) {
            s->counted += bytes;
            continue;
        }
        if (s->Reading()) {
            if (!FitsRemaining(s, bytes)) return;
            *t.pointer = AllocateHeaderedBlock(bytes);
            if (*t.pointer == nullptr) return OutOfMemory(context, s);
        } else if (*t.pointer == nullptr) {
            s->ok = false;
            return;
        }
        BS::Transfer(s, *t.pointer, bytes);
    }
}

// The subroutine layout as its self-delimiting blob (an absent layout as
// the blob of an empty one).
void TransferSubroutineLayout(BinaryStream* s, SubroutineLayout** layout) {
    if (s->Reading()) {
        if (!s->ok) return;
        uint32_t consumed = 0;
        const uint32_t capacity =
            static_cast<uint32_t>(std::min<uint64_t>(s->remaining, UINT32_MAX));
        if (ReadSubroutineLayout(layout, &consumed, s->cursor, capacity) == 0 ||
            consumed > s->remaining) {
            *layout = nullptr;
            s->ok = false;
            return;
        }
        s->remaining -= consumed;
        s->cursor += consumed;
        return;
    }
    uint32_t size = 0;
    if (GetSubroutineLayoutBlobSize(*layout, &size) == 0) {
        s->ok = false;
        return;
    }
    if (s->direction == BinaryDirection::kCount) {
        s->counted += size;
        return;
    }
    if (s->remaining < size) {
        s->ok = false;
        return;
    }
    if (s->ok && SerializeSubroutineLayout(*layout, s->cursor, size) == 0) s->ok = false;
    s->remaining -= size;
    if (s->ok) s->cursor += size;
}

// The back-end shader blob: the pending one as it is, else the shader's.
void TransferBackEndShader(StageBinaryContext* context, BinaryStream* s, ShaderStageKernel& k) {
    if (s->Reading()) {
        uint32_t size = 0;
        BS::Field(s, &size);
        if (!FitsRemaining(s, size)) return;
        if (size == 0) return;
        auto* blob = static_cast<uint8_t*>(calloc(1, size));
        if (blob == nullptr) return OutOfMemory(context, s);
        BS::Transfer(s, blob, size);
        if (!s->ok) {
            free(blob);
            return;
        }
        free(k.pendingBinary);
        k.pendingBinary = blob;
        k.pendingBinarySize = size;
        return;
    }
    if (k.pendingBinarySize != 0) {
        uint32_t size = k.pendingBinarySize;
        BS::Field(s, &size);
        BS::Transfer(s, k.pendingBinary, size);
        return;
    }
    uint32_t size = 0;
    const bool sized = GetSerializedBackEndShaderSize(k.backEndShader, k.programType, &size) != 0;
    if (s->direction == BinaryDirection::kCount) {
        s->counted += 4 + (sized ? size : 0);
        return;
    }
    if (!sized) {
        s->ok = false;
        return;
    }
    BS::Field(s, &size);
    if (s->remaining < size) {
        s->ok = false;
        return;
    }
    if (s->ok && SerializeBackEndShader(k.backEndShader, k.programType, s->cursor, size) == 0)
        s->ok = false;
    s->remaining -= size;
    if (s->ok) s->cursor += size;
}

// The GPU upload of a loaded variant. The fragment programs were packed
// into their dispatch slots before the save, so only their code goes up;
// the other stages prepare their hardware words from the variant again.
template <class K>
void Upload(K& k, const StageKernelEnvironment& env, typename K::Record& record) {
    if constexpr (std::is_same_v<K, FragmentKernel>) {
        (void)k;
        UploadFragmentVariant(env.batch, record.result, &record.gpu.code, &record.gpu.scratch,
                              record.programOffsets);
    } else {
        KernelBinary<K>::Traits::Prepare(k, env, record);
    }
}

template <class K>
void TransferKernelOf(StageBinaryContext* context, BinaryStream* s, K& k) {
    using B = KernelBinary<K>;
    using Key = typename K::Key;
    using Record = typename K::Record;
    using Result = typename std::remove_pointer_t<decltype(Record::result)>;
    using Compiled = typename B::Compiled;
    static_assert(sizeof(Record) <= B::kRecordBytes && sizeof(Compiled) <= B::kCompiledBytes);
    // Stored byte for byte: no padding whose bytes nothing sets.
    static_assert(std::has_unique_object_representations_v<Key> &&
                  std::has_unique_object_representations_v<Record>);
    static_assert(B::kCompiledBytes <= kMaxImageBytes);
    // The destroyer after the result's first member belongs to the process:
    // it is not part of the image.
    static_assert(offsetof(Result, destroyKernel) == 8 && sizeof(Result) - 8 == B::kResultBytes);

    TransferCommonPart(context, s, k);
    if (!s->ok) return;
    B::Fields(s, k);

    const bool reading = s->Reading();
    if (!reading && k.firstVariant == k.variantMap.end()) {
        // Nothing compiled: there is no variant to store.
        s->ok = false;
        return;
    }
    Key key{};
    if (!reading) key = k.firstVariant->first;
    TransferImage(s, &key, sizeof(Key), [](Key&) {});
    Record stored{};
    if (!reading) stored = k.firstVariant->second;
    auto clearRecord = [](Record& r) {
        r.result = nullptr;
        r.gpu = VariantGpuBuffers{};
        if constexpr (std::is_same_v<Record, FragmentVariantRecord>) r.hardware = nullptr;
    };
    TransferImage(s, &stored, B::kRecordBytes, clearRecord);
    Result result{};
    Compiled compiled{};
    if (!reading) {
        if (stored.result == nullptr || stored.result->kernel == nullptr) {
            s->ok = false;
            return;
        }
        result = *stored.result;
        compiled = *reinterpret_cast<const Compiled*>(stored.result->kernel);
    }
    auto clearResult = [](Result& r) {
        r.kernel = nullptr;
        r.subroutineLayout = nullptr;
    };
    TransferImage(s, &result, B::kResultBytes, clearResult, offsetof(Result, destroyKernel),
                  sizeof(result.destroyKernel));
    TransferImage(s, &compiled, B::kCompiledBytes, ClearCompiledPointers<K>);
    if (!s->ok) return;

    if (!reading) {
        // The code, tables, layout and shader from the live records.
        Compiled* live = reinterpret_cast<Compiled*>(stored.result->kernel);
        TransferCode(context, s, B::Blocks(*live));
        B::Extra(context, s, *live);
        TransferTables(context, s, live->header);
        SubroutineLayout* layout = stored.result->subroutineLayout;
        TransferSubroutineLayout(s, &layout);
        TransferBackEndShader(context, s, k);
        return;
    }

    // Read: the variant goes into the empty kernel's map, its records owned
    // by the kernel and released through the result's destroyer.
    typename K::Map::iterator node;
    try {
        node = k.variantMap.emplace(key, Record{}).first;
    } catch (const std::bad_alloc&) {
        return OutOfMemory(context, s);
    }
    if (k.firstVariant == k.variantMap.end()) k.firstVariant = node;
    // The stored key says whether the vertex stage clips at its own
    // distances (head bit 6); later variants keep choosing so.
    if constexpr (std::is_same_v<K, VertexKernel>) k.writesClipDistances = (key.head >> 6) & 1;
    Record& record = node->second;
    record = stored;
    auto* made = new (std::nothrow) Result(result);
    if (made == nullptr) return OutOfMemory(context, s);
    made->kernel = nullptr;
    made->destroyKernel = B::kDestroy;
    made->subroutineLayout = nullptr;
    record.result = made;
    auto* code = new (std::nothrow) Compiled(compiled);
    if (code == nullptr) return OutOfMemory(context, s);
    made->kernel = reinterpret_cast<CompiledKernel*>(code);
    TransferCode(context, s, B::Blocks(*code));
    if (!s->ok) return;
    B::Extra(context, s, *code);
    if (!s->ok) return;
    TransferTables(context, s, code->header);
    if (!s->ok) return;
    TransferSubroutineLayout(s, &made->subroutineLayout);
    if (!s->ok) return;
    // The upload's own outcome is what the variant's buffers show.
    if (context->environment != nullptr && context->environment->batch != nullptr)
        Upload<K>(k, *context->environment, record);
    k.currentVariant = k.variantMap.begin();
    k.currentCompiled = made;
    // A loaded variant derives its tables afresh when it is selected.
    k.derivedRecord = nullptr;
    TransferBackEndShader(context, s, k);
    if (!s->ok) return;
    record.gpu.ready = 1;
    k.valid = 1;
    k.variantReady = 1;
}

}  // namespace

ShaderStageKernel* CreateEmptyStageKernel(uint32_t programType) {
    switch (programType) {
        case kProgramVertex:
            return new (std::nothrow) VertexKernel(nullptr, 0, nullptr, 0);
        case kProgramGeometry:
            return new (std::nothrow) GeometryKernel(nullptr, 0, nullptr, 0, nullptr);
        case kProgramFragment:
            return new (std::nothrow) FragmentKernel(nullptr, VariantKey{}, 0, 0, nullptr);
        case kProgramTessControl:
            return new (std::nothrow) TessControlKernel(nullptr, 0, 0, nullptr);
        case kProgramTessEval:
            return new (std::nothrow) TessEvalKernel(nullptr, 0, nullptr, 0, nullptr);
        case kProgramCompute:
            return new (std::nothrow) ComputeKernel(nullptr, 0);
        default:
            return nullptr;
    }
}

void TransferStageKernel(StageBinaryContext* context, BinaryStream* stream,
                         ShaderStageKernel* kernel) {
    if (kernel == nullptr) {
        stream->ok = false;
        return;
    }
    switch (kernel->programType) {
        case kProgramVertex:
            return TransferKernelOf(context, stream, *static_cast<VertexKernel*>(kernel));
        case kProgramGeometry:
            return TransferKernelOf(context, stream, *static_cast<GeometryKernel*>(kernel));
        case kProgramFragment:
            return TransferKernelOf(context, stream, *static_cast<FragmentKernel*>(kernel));
        case kProgramTessControl:
            return TransferKernelOf(context, stream, *static_cast<TessControlKernel*>(kernel));
        case kProgramTessEval:
            return TransferKernelOf(context, stream, *static_cast<TessEvalKernel*>(kernel));
        case kProgramCompute:
            return TransferKernelOf(context, stream, *static_cast<ComputeKernel*>(kernel));
        default:
            stream->ok = false;
            return;
    }
}

// ---- Stage instance records ----

namespace {

constexpr uint64_t kConstantSlotBytes = 88;
constexpr uint64_t kSamplerEntryFixedBytes = 48;

// A list of 32-bit entries after its unsigned 64-bit length; a read takes
// a length only when its entries fit the bytes left and the limit.
bool TransferIndexList(BinaryStream* s, std::vector<int32_t>* list, uint64_t limit) {
    uint64_t length = list->size();
    if (!BS::Count(s, &length, sizeof(int32_t))) return false;
    if (s->Reading()) {
        if (length > limit) {
            s->ok = false;
            return false;
        }
        try {
            list->resize(length);
        } catch (const std::bad_alloc&) {
            s->ok = false;
            return false;
        }
    }
    for (int32_t& entry : *list) BS::Field(s, &entry);
    return s->ok;
}

void TransferSamplerEntry(BinaryStream* s, SamplerEntry* e) {
    BS::Field(s, &e->bindingSlot);
    BS::Field(s, &e->unit);
    BS::Field(s, &e->reserved);
    BS::Field(s, &e->target);
    BS::Field(s, &e->altTarget);
    BS::Field(s, &e->storesBindingEntry);
    BS::Field(s, &e->carriedFlag);
    BS::Field(s, &e->alternateSurface);
    BS::Field(s, &e->hasHiddenUniforms);
    if (!TransferIndexList(s, &e->hiddenUniforms, UINT32_MAX)) return;
    if (s->Reading()) {
        for (int32_t u : e->hiddenUniforms) {
            if (u < kFirstHiddenUniform || u > kLastHiddenUniform) s->ok = false;
        }
        e->unit = 0;
        e->reserved = 0;
    }
    for (int32_t& word : e->swizzle) BS::Field(s, &word);
}

void TransferSamplerEntries(StageBinaryContext* context, BinaryStream* s, StageInstance* in) {
    uint32_t n = in->samplerEntries.count;
    if (!BS::Count(s, &n, 1)) return;
    for (uint32_t i = 0; i < n && s->ok; ++i) {
        SamplerEntry* entry = s->Reading() ? nullptr : in->samplerEntries.At(i);
        uint8_t empty = entry == nullptr ? 1 : 0;
        BS::Flag(s, &empty);
        if (!s->ok || empty != 0) continue;
        if (!s->Reading()) {
            TransferSamplerEntry(s, entry);
            continue;
        }
        entry = new (std::nothrow) SamplerEntry();
        if (entry == nullptr) return OutOfMemory(context, s);
        TransferSamplerEntry(s, entry);
        if (i >= in->samplerEntries.count) in->samplerEntries.Resize(i + 1);
        if (!s->ok || i >= in->samplerEntries.count || in->samplerEntries.data[i] != nullptr) {
            delete entry;
            if (s->ok) OutOfMemory(context, s);
            return;
        }
        in->samplerEntries.data[i] = entry;
        in->samplerEntryEnd = std::max(in->samplerEntryEnd, i + 1);
    }
}

// A constant slot's 88 bytes: its layout with the process-bound members
// (the storage copy and value pointers, and a storage address) as zeros.
void TransferConstantSlot(BinaryStream* s, ConstantSlot* slot) {
    uint64_t location = slot->location;
    // A storage location is an address of this process; only a register
    // word index is stored as held.
    if (slot->state != ConstantSlot::kRegister) location = 0;
    BS::Field(s, &location);
    BS::Field(s, &slot->dirtyBit);
    uint8_t zeros[32] = {};
    BS::Transfer(s, zeros, 4);
    BS::Transfer(s, zeros, 8);   // storage copy
    BS::Transfer(s, zeros, 24);  // reserved words
    for (int32_t& index : slot->componentIndex) BS::Field(s, &index);
    BS::Transfer(s, zeros, 8);  // value
    BS::Field(s, &slot->wholeVec4);
    BS::Field(s, &slot->active);
    BS::Transfer(s, zeros, 2);
    BS::Field(s, &slot->state);
    BS::Field(s, &slot->slot);
    BS::Field(s, &slot->storageAssigned);
    BS::Transfer(s, zeros, 3);
    if (s->Reading()) {
        slot->location = static_cast<uintptr_t>(location);
        slot->storageCopy = nullptr;
        slot->value = nullptr;
        if (slot->state < ConstantSlot::kRegister || slot->state > ConstantSlot::kBoth)
            s->ok = false;
        if (slot->state == ConstantSlot::kBoth) slot->storageAssigned = 1;
    }
}

// Every restored index names an entry of its table, every storage slot
// lies inside the constant storage.
bool IndicesAgree(const StageInstance& in) {
    const uint64_t slots = in.constantSlots.size();
    for (const std::vector<int32_t>* list : {&in.builtinSlotIndex, &in.programSlotIndex}) {
        for (int32_t index : *list) {
            if (index < -1 || (index >= 0 && static_cast<uint64_t>(index) >= slots)) return false;
        }
    }
    for (const ConstantSlot& s : in.constantSlots) {
        const bool inStorage = s.state == ConstantSlot::kStorage || s.storageAssigned != 0;
        if (inStorage && uint64_t{s.slot} * 4 + 16 > in.constantStorageSize) return false;
    }
    return true;
}

}  // namespace

void TransferStageInstance(StageBinaryContext* context, BinaryStream* s, StageInstance* in) {
    const bool reading = s->Reading();
    BS::Field(s, &in->blocksNeedBinding);
    BS::Field(s, &in->atomicCountersNeedBinding);
    BS::Field(s, &in->storageBuffersNeedBinding);
    TransferSamplerEntries(context, s, in);
    if (!s->ok) return;

    const uint32_t expectedType = in->programType;
    BS::Field(s, &in->programType);
    if (reading && in->programType != expectedType) s->ok = false;
    if (!s->ok) return;
    if (in->programType <= 5) {
        if (reading) {
            in->stageKernel = CreateEmptyStageKernel(in->programType);
            if (in->stageKernel == nullptr) return OutOfMemory(context, s);
        }
        TransferStageKernel(context, s, in->stageKernel);
        if (!s->ok) return;
    }
    const uint32_t expectedStage = in->stage;
    BS::Field(s, &in->stage);
    if (reading && in->stage != expectedStage) s->ok = false;

    // Built-in uniforms are numbered up to 1260.
    if (!TransferIndexList(s, &in->builtinSlotIndex, kLastBuiltinUniformIndex + 1)) return;
    if (!TransferIndexList(s, &in->programSlotIndex, UINT32_MAX)) return;
    uint64_t slots = in->constantSlots.size();
    if (!BS::Count(s, &slots, kConstantSlotBytes)) return;
    if (reading) {
        try {
            in->constantSlots.resize(slots);
        } catch (const std::bad_alloc&) {
            return OutOfMemory(context, s);
        }
    }
    for (ConstantSlot& slot : in->constantSlots) TransferConstantSlot(s, &slot);
    BS::Field(s, &in->constantStorageSize);
    BS::Field(s, &in->nextConstantRegister);
    if (!reading || !s->ok) return;
    if (!IndicesAgree(*in)) {
        s->ok = false;
        return;
    }
    if (!in->AllocateConstantStorage()) return OutOfMemory(context, s);
    // The stage instances place their push-constant words from word 0 of
    // the stage's region.
    in->PlaceConstantSlots(0);
}
