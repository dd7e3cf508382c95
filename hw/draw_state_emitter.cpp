// The four draw-state emitters as one routine: configuration 0 (vertex and
// fragment), 1 (with geometry), 2 (with tessellation) and 3 (all stages, also
// used while full state is required). The stage set decides which of the
// added steps run; the order of the steps is fixed.
#include "hw/draw_state_emitter.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "dri/settings.h"
#include "gl/core/debug_output.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/core/state_validation.h"
#include "gl/draw/tessellation_state.h"
#include "gl/meta/hiz_record.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "gl/state/matrix_stack.h"
#include "hw/batch_buffer.h"
#include "hw/buffer_surface_state.h"
#include "hw/command_encoders.h"
#include "hw/draw_state_check.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"
#include "hw/relocated_address.h"
#include "hw/render_target_states.h"
#include "hw/stream_output_state.h"
#include "hw/vertex_fetch.h"
#include "os/command_buffer.h"
#include "os/gpu_resource.h"
#include "os/libdrm_functions.h"
#include "os/os_buffer.h"

uint32_t HwPlaceSurfaceState(BatchBuffer* batch, const uint32_t* state, OsBuffer* buffer,
                             uint32_t usage, bool write, uint32_t delta) {
    uint32_t offset = 0;
    if (!BatchBuffer::AllocateSurfaceState(batch, 32, 32, &offset)) return 0;
    if (uint8_t* at = BatchBuffer::Address(batch, offset)) std::memcpy(at, state, 32);
    WriteRelocatedAddress(batch, offset + 4, buffer, state[1] + delta, usage, write);
    return offset & ~kSurfaceStateOffsetTag;
}

bool HwWriteBorderColors(BatchBuffer* batch, uint32_t (*states)[4], const uint32_t (*colors)[4],
                         uint32_t count) {
    BatchHeap& heap = batch->heap[kHeapDynamicState];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t* state = states[i];
        const uint32_t modes = state[3];
        if ((modes & 7) != 4 && ((modes >> 3) & 7) != 4 && ((modes >> 6) & 7) != 4) continue;
        uint32_t offset = 0;
        if (!BatchHeap::Allocate(&heap, 16, 32, &offset)) return false;
        if (heap.mapping != nullptr) std::memcpy(heap.mapping + offset, colors[i], 16);
        state[2] = (state[2] & 0x1Fu) | (offset & ~0x1Fu);
    }
    return true;
}

namespace {}  // namespace

bool HwEmissionHasRoom(BatchBuffer* batch) {
    return HwEmissionRoomCheck(batch);
}

namespace {

constexpr uint32_t kStallBit20 = 1u << 20;

// Usage codes of the stages' surfaces: textures, buffers, images.
struct StageUsage {
    uint32_t texture;
    uint32_t buffer;
    uint32_t image;
};
constexpr StageUsage kStageUsage[kHwGraphicsStages] = {
    {474, 95, 110},   // vertex
    {602, 144, 159},  // geometry
    {346, 46, 61},    // fragment
    {794, 193, 208},  // tessellation control
    {922, 242, 257},  // tessellation evaluation
};

struct Emission {
    HwContext* hw;
    GLContext* context;
    BatchBuffer* batch;
    HwStateShadow* s;
    const HardwareFeatureRecord& f;
    int32_t topology;
    bool full;  // the emitter of configuration 3
    bool geometry;
    bool tessellation;
    bool stampWritten = false;
    uint64_t setDuringCall = 0;  // dirty bits set by this call
};

bool Dirty(const Emission& e, uint64_t bits) {
    return (e.hw->dirty & bits) != 0;
}

void SetDirty(Emission& e, uint64_t bits) {
    e.hw->dirty |= bits;
    e.setDuringCall |= bits;
}

uint32_t Append(Emission& e, const void* data, uint32_t bytes) {
    return HwAppend(e.batch, data, bytes);
}

// Step S: one fence-stamp sync per emission, on devices that ask for it.
void StampSync(Emission& e) {
    if (e.f.stampBeforeStageState == 0 || e.stampWritten) return;
    e.stampWritten = true;
    const uint64_t stamp = e.batch->commandStamp++;
    uint32_t dword1 = (PipelineSyncDefaults() & ~(1u << 24)) |
                      GetWorkaroundAnswers().globalStampBit | (1u << 14) | (1u << 13);
    if (e.f.periodicStall != 0 && (++e.batch->everyFourthCounter % 4) == 0) dword1 |= kStallBit20;
    uint32_t words[5];
    PipelineSyncWords(words, dword1, stamp);
    HwAppendStampAddressed(e.batch, words, sizeof(words), kStampOffsetFence, true);
}

OsBuffer* BufferOf(GpuResource* resource) {
    return resource != nullptr ? resource->buffer : nullptr;
}

// Step P: a block in the dynamic-state heap and its pointer command.
void StatePointer(Emission& e, uint32_t* pointer, const void* block, uint32_t bytes,
                  uint32_t alignment) {
    uint32_t offset = 0;
    if (!HwPlaceDynamicState(e.batch, block, bytes, alignment, &offset)) return;
    const uint32_t keep = alignment >= 64 ? 0x3Fu : 0x1Fu;
    pointer[1] = (pointer[1] & keep) | (offset & ~keep);
    Append(e, pointer, 8);
}

uint32_t UploadDynamic(Emission& e, const void* block, uint32_t bytes, bool* any, uint32_t* first) {
    BatchHeap& heap = e.batch->heap[kHeapDynamicState];
    uint32_t offset = 0;
    if (!BatchHeap::Allocate(&heap, bytes, 32, &offset)) return 0;
    if (heap.mapping != nullptr && block != nullptr)
        std::memcpy(heap.mapping + offset, block, bytes);
    if (!*any) *first = offset;
    *any = true;
    return offset;
}

// The bytes a buffer surface state covers: its element count (split over
// the width, height and depth fields) times its element size; 0 for a
// surface that is not a buffer.
uint64_t BufferSurfaceBytes(const uint32_t* state) {
    if ((state[0] >> 29) != kSurfaceTypeBuffer) return 0;
    const uint64_t elements =
        (uint64_t{state[2] & 0x7Fu} | (uint64_t{(state[2] >> 16) & 0x3FFFu} << 7) |
         (uint64_t{(state[3] >> 21) & 0x3FFu} << 21)) +
        1;
    return elements * ((state[3] & 0x3FFFFu) + 1);
}

static_assert(kPushConstantEntries == kConstantStagingBytes / 4,
              "a stage program lists as many push-constant entries as its staging has words");

// Gathers the stage's push constants from its bound uniform buffers. A
// component outside both the buffer and the bound range reads as 0.
void GatherPushConstants(Emission& e, HwStage stage, const StageVariant* v, uint32_t mask) {
    const CompiledStageProgram* p = v != nullptr ? v->holder : nullptr;
    uint32_t* staging = e.hw->constantStaging[stage];
    if (p == nullptr || p->pushConstantWord == 0 || staging == nullptr) return;
    OsBuffer* mapped = nullptr;
    const uint8_t* base = nullptr;
    uint64_t end = 0;  // the first byte past what the binding may read
    int binding = -1;
    uint32_t word = 0;
    for (uint32_t i = 0; i < p->pushConstantCount && i < kPushConstantEntries; ++i) {
        const uint16_t entry = p->pushConstantList[i];
        const int b = entry & 0xF;
        const uint32_t components = (entry >> 4) & 0xF;
        const uint32_t reg = entry >> 8;
        const HwSurfaceRecord& record = e.s->buffers[stage][b];
        if (b != binding) {
            UnmapResource(e.context, mapped);
            binding = b;
            mapped = record.buffer;
            base = static_cast<const uint8_t*>(MapResourceForRead(e.context, mapped));
            if (base == nullptr) mapped = nullptr;
            end = base == nullptr ? 0
                                  : std::min<uint64_t>(
                                        OsBuffer::GetSize(mapped),
                                        uint64_t{record.delta} + BufferSurfaceBytes(record.state));
        }
        for (uint32_t c = 0; c < 4; ++c) {
            if ((components & (1u << c)) == 0) continue;
            if (word >= kConstantStagingBytes / 4) break;
            if ((mask & (1u << b)) != 0 && base != nullptr) {
                const uint64_t at = uint64_t{record.delta} + reg * 16 + c * 4;
                if (at + 4 <= end) {
                    std::memcpy(&staging[word], base + at, 4);
                } else {
                    staging[word] = 0;
                }
            }
            ++word;
        }
    }
    UnmapResource(e.context, mapped);
}

// The push-constant command of a stage (vertex and fragment parts per
// their rules; the other stages with their leading block).
// The GL context's packed user clip planes, two a 32-byte unit, through
// the shadow's clip-plane block.
// The planes as the kernels take them. They are dotted with the clip
// vertex, else the clip-space position; without a GLSL vertex stage there
// is no clip vertex, and GL clips in eye space: each eye-space plane goes
// through the inverse projection, so that its dot product with the clip
// position is the one with the eye position.
void ClipPlanesToUpload(const Emission& e, float planes[8][4]) {
    const ContextGLState& gl = e.context->glState;
    const ClipState& clip = gl.clip;
    std::memcpy(planes, clip.packedPlanes, sizeof clip.packedPlanes);
    if (e.context->validation.inputs.programHasVertexStage != 0) return;
    const MatrixRecord& projection = StackTop(gl.matrices.projection);
    if (projection.typeFlags == 0) return;
    float inverse[16];
    InvertMatrixRecord(inverse, projection);
    for (int p = 0; p < clip.packedCount && p < 8; ++p)
        TransformVec4ByMatrix(planes[p], clip.packedPlanes[p], inverse);
}

void UploadClipPlanes(Emission& e, bool* any, uint32_t* first) {
    const ClipState& clip = e.context->glState.clip;
    ClipPlanesToUpload(e, e.s->clipPlanes);
    e.s->clipPlaneUnits = static_cast<uint32_t>(clip.packedCount + 1) / 2;
    UploadDynamic(e, e.s->clipPlanes, e.s->clipPlaneUnits * 32, any, first);
}

// Whether the key of a control, evaluation or geometry stage asks for the
// stage's leading push-constant block: the default levels of the control
// stage, the user clip planes of the others.
bool StageKeyLeadingBlock(const Emission& e, HwStage stage) {
    const uint32_t head =
        stage == kHwStageTessControl ? static_cast<uint32_t>(e.hw->tessControlWord)
        : stage == kHwStageTessEval  ? static_cast<uint32_t>(e.hw->tessEvalKey.head)
                                     : static_cast<uint32_t>(e.hw->geometryKey.head);
    const uint32_t bit = stage == kHwStageTessControl ? 10 : stage == kHwStageTessEval ? 8 : 2;
    return (head & (1u << bit)) != 0;
}

// The value a vertex kernel adds to the hardware's vertex id to give GL's:
// the uploaded vertices of client arrays start at the draw's first one (or
// lowest index), and vertices appended to a reused buffer count on from the
// ones before. True when it differs from the value last pushed.
bool DrawStartChanged(Emission& e) {
    const VertexFetchState& vf = e.context->vertexFetch;
    const DrawCallRecord& record = e.context->draw.record;
    const int64_t appended = vf.reuseVertexBuffers != 0 ? vf.appendedVertexCount : 0;
    const int64_t value =
        int64_t{vf.fetchFirstVertex} + (record.indexed != 0 ? record.baseVertex : 0) - appended;
    const auto word = static_cast<uint32_t>(value);
    const bool changed = word != e.hw->vertexAuxBlock[0] || (e.hw->startStateDirty & 4) != 0;
    // One copy for each vertex of a thread's two halves.
    e.hw->vertexAuxBlock[0] = e.hw->vertexAuxBlock[4] = word;
    e.hw->startStateDirty &= ~4;
    return changed;
}

void EmitPushConstants(Emission& e, HwStage stage, const StageVariant* v) {
    uint32_t* image = e.s->pushConstants[stage];
    const CompiledStageProgram* p = v != nullptr ? v->holder : nullptr;
    bool any = false;
    uint32_t first = 0;
    uint32_t units = 0;
    if (stage == kHwStageVertex) {
        const uint32_t head = static_cast<uint32_t>(e.hw->vertexKey.head);
        if ((head & 1u) != 0) {
            uint8_t flags[64] = {};
            const uint32_t count =
                e.hw->vertexKernel != nullptr ? e.hw->vertexKernel->info.attributeCount : 0;
            for (uint32_t a = 0; a < count && a < 34; ++a) {
                const uint32_t mode = e.hw->attributeModes[a];
                flags[a < 32 ? a : 32 + (a - 32)] = mode == 1 ? 0x44 : mode == 2 ? 0x88 : 0;
            }
            const uint32_t bytes = count <= 32 ? 32 : 64;
            UploadDynamic(e, flags, bytes, &any, &first);
            units += bytes / 32;
        }
        if ((head & (1u << 5)) != 0 || (p != nullptr && p->wantsClipPlanes != 0)) {
            UploadClipPlanes(e, &any, &first);
            units += e.s->clipPlaneUnits;
        }
        if ((head & (1u << 3)) != 0 || (p != nullptr && p->wantsDrawStart != 0)) {
            UploadDynamic(e, e.hw->vertexAuxBlock, 32, &any, &first);
            units += 1;
        }
    } else if (stage == kHwStageFragment) {
        // The index block, the fog constants, then the drawable's height:
        // the kernel finds them in that order right after the hardware's
        // payload.
        if (p != nullptr && p->wantsIndexBlock != 0) {
            // The sample offsets of a thread's slots in a dispatch per
            // sample; one sample is shaded per pixel, every slot sample 0.
            const bool multisampled = ((e.s->multisample[0][1] >> 1) & 7) != 0;
            uint8_t block[32] = {};
            for (uint8_t i = 0; i < 4 && multisampled; ++i) block[i] = i;
            UploadDynamic(e, block, 32, &any, &first);
            units += 1;
        }
        if (((VariantKeyHead(e.hw->fragmentKey) >> 5) & 1) != 0 && e.hw->smallBlock != nullptr) {
            UploadDynamic(e, e.hw->smallBlock, 32, &any, &first);
            units += 1;
        }
        if (p != nullptr && p->wantsDrawableHeight != 0) {
            float block[8] = {e.context->framebufferState.windowFlipHeight};
            UploadDynamic(e, block, 32, &any, &first);
            units += 1;
        }
        if (p != nullptr && p->wantsFragmentValue != 0) {
            e.s->fragmentValueBlock[0] = e.hw->fragmentValueWord;
            UploadDynamic(e, e.s->fragmentValueBlock, 32, &any, &first);
            units += 1;
        }
        if (p != nullptr && p->wantsRasterMask != 0) {
            e.s->rasterMaskBlock[0] = (e.s->windower[1] & 3u) == 0 ? 0xFFFFFFFF : 0;
            UploadDynamic(e, e.s->rasterMaskBlock, 32, &any, &first);
            units += 1;
        }
    } else {
        if (StageKeyLeadingBlock(e, stage) ||
            (stage != kHwStageTessControl && p != nullptr && p->wantsClipPlanes != 0)) {
            if (stage == kHwStageTessControl) {
                // The default-level block: the state's two leading words,
                // then the levels glPatchParameterfv left, each in the
                // patch-header word the pass-through program copies it to
                // (words 2-3 the inner levels 1 and 0, words 4-7 the outer
                // levels 3 to 0).
                const auto* t = static_cast<const TessellationState*>(e.context->tessellationState);
                uint32_t* block = e.hw->tessDefaultLevels;
                block[0] = t->tessellationActive;
                block[1] = static_cast<uint32_t>(t->patchVertices);
                for (int i = 0; i < 2; ++i) std::memcpy(&block[3 - i], &t->defaultInnerLevel[i], 4);
                for (int i = 0; i < 4; ++i) std::memcpy(&block[7 - i], &t->defaultOuterLevel[i], 4);
                UploadDynamic(e, block, 32, &any, &first);
                units += 1;
            } else {
                UploadClipPlanes(e, &any, &first);
                units += e.s->clipPlaneUnits;
            }
        }
    }
    const uint32_t gathered = e.hw->pushConstantUnits[stage];
    if (e.batch->constantSwitch[4] != 0 && gathered != 0) {
        UploadDynamic(e, e.hw->constantStaging[stage], gathered * 32, &any, &first);
        units += gathered;
    }
    image[1] = (image[1] & 0xFFFF0000u) | (units & 0xFFFF);
    image[3] = (image[3] & 0x1Fu) | (any ? first & ~0x1Fu : 0);
    Append(e, image, 28);
}

// Places a 32-byte surface state and relocates its address, `delta`
// bytes into the buffer.
uint32_t PlaceSurface(Emission& e, const uint32_t* state, OsBuffer* buffer, uint32_t usage,
                      bool write, uint32_t delta = 0) {
    return HwPlaceSurfaceState(e.batch, state, buffer, usage, write, delta);
}

void SetEntry(uint32_t& entry, uint32_t offset) {
    HwSetBindingEntry(entry, offset);
}

// The binding table of a stage: changed slots, then the table and its
// pointer command when anything was written.
void EmitBindingTable(Emission& e, HwStage stage, const StageKernel* kernel) {
    if (kernel == nullptr) return;
    const StageProgramInfo& info = kernel->info;
    uint32_t* table = e.s->bindingTables[stage];
    const StageUsage& usage = kStageUsage[stage];
    uint32_t written = 0;
    // The units below the program's count that are both marked and used, in
    // unit order: only their bits are visited.
    const uint32_t units = std::min<uint32_t>(info.textureUnitCount, kStageSlots);
    for (uint32_t textures =
             e.s->textureSlotMask[stage] & info.textureUnitUsedMask & ((1u << units) - 1);
         textures != 0; textures &= textures - 1) {
        const auto u = static_cast<uint32_t>(__builtin_ctz(textures));
        const HwTextureSlot& slot = e.s->textures[stage][u];
        uint32_t offset = 0;
        if (slot.buffer != nullptr && slot.state != nullptr) {
            offset = PlaceSurface(e, slot.state, slot.buffer, usage.texture, false);
            if ((slot.state[6] & 1u) != 0) {
                WriteRelocatedAddress(e.batch, (offset | kSurfaceStateOffsetTag) + 24,
                                      slot.auxBuffer, slot.state[6], 1178, false);
            }
        }
        SetEntry(table[kBindingSlotTextures + u], offset);
        ++written;
    }
    const uint32_t bufferMask = e.s->bufferSlotMask[stage];
    const int which = stage == kHwStageVertex ? 0 : stage == kHwStageFragment ? 1 : -1;
    for (uint32_t i = 0; bufferMask != 0 && i < info.bufferBindingCount && i < kStageSlots; ++i) {
        const uint32_t d = info.bufferBindings[i] & 0xF;
        if ((bufferMask & (1u << d)) == 0) continue;
        uint32_t offset = 0;
        if (which >= 0 && e.s->constantBufferSlot[which] == static_cast<int32_t>(d)) {
            offset = 0;  // the constants heap has no storage
        } else {
            HwSurfaceRecord& record = e.s->buffers[stage][d];
            if (record.buffer != nullptr) {
                const uint32_t policy = static_cast<uint32_t>(record.buffer->cachePolicy) & 0xF;
                record.state[5] = (record.state[5] & ~(0xFu << 16)) | (policy << 16);
                // The binding starts word A bytes into its resource.
                offset =
                    PlaceSurface(e, record.state, record.buffer, usage.buffer, false, record.delta);
            }
        }
        SetEntry(table[kBindingSlotBuffers + d], offset);
        ++written;
    }
    if (stage == kHwStageFragment) {
        // Render targets: slots of draw buffers without storage name the
        // batch's null surface state.
        written += WriteRenderTargetSurfaceStates(e.context, kBindingSlotRenderTargets, table,
                                                  e.s->renderTargetFlag != 0);
    }
    const uint32_t imageMask = e.s->imageSlotMask[stage];
    for (uint32_t i = 0; i < info.imageCount && i < kStageSlots; ++i) {
        if (info.imageSlots[i] < 0 || (imageMask & (1u << i)) == 0) continue;
        HwSurfaceRecord& record = e.s->images[stage][i];
        uint32_t offset = 0;
        if (record.buffer != nullptr) {
            const uint32_t policy = static_cast<uint32_t>(record.buffer->cachePolicy) & 0xF;
            record.state[5] = (record.state[5] & ~(0xFu << 16)) | (policy << 16);
            offset = PlaceSurface(e, record.state, record.buffer, usage.image, true);
        }
        SetEntry(table[kBindingSlotImages + i], offset);
        ++written;
    }
    const uint32_t targets = stage == kHwStageFragment ? e.s->renderTargetFlag : 0;
    if (written + e.s->rebuildCount[stage] + targets == 0) return;
    const uint32_t entries = std::min<uint32_t>(info.bindingTableEntries, kBindingTableEntries);
    uint32_t offset = 0;
    if (!BatchBuffer::AllocateSurfaceState(e.batch, std::max<uint32_t>(entries * 4, 4), 32,
                                           &offset))
        return;
    if (uint8_t* at = BatchBuffer::Address(e.batch, offset)) std::memcpy(at, table, entries * 4);
    uint32_t* pointer = e.s->bindingTablePointers[stage];
    SetEntry(pointer[1], offset & ~kSurfaceStateOffsetTag);
    Append(e, pointer, 8);
    if (stage == kHwStageFragment) e.s->renderTargetFlag = 1;
}

// Sampler states with their border colours, and the pointer command.
void EmitSamplers(Emission& e, HwStage stage, const StageKernel* kernel, bool evenWhenEmpty) {
    if (kernel == nullptr) return;
    const uint32_t n = HwPlacedSamplerStates(kernel->info.samplerStateCount, kStageSlots);
    if (n == 0 && !evenWhenEmpty) return;
    if (!HwWriteBorderColors(e.batch, e.s->samplerStates[stage], e.s->borderColors[stage], n)) {
        return;
    }
    StatePointer(e, e.s->samplerPointers[stage], e.s->samplerStates[stage],
                 std::max<uint32_t>(n * 16, 16), 32);
}

// The windower command from the fragment variant's properties.
void EmitWindower(Emission& e, const CompiledStageProgram* p) {
    uint32_t props[18] = {};
    if (p != nullptr) std::memcpy(props, p->properties, sizeof(props));
    uint32_t* w = e.s->windower;
    const bool multisampled = ((e.s->multisample[0][1] >> 1) & 7) != 0;
    w[2] = (w[2] & ~(1u << 31)) | (multisampled && props[14] == 0 ? 1u << 31 : 0);
    uint32_t d = w[1] & ~(0x3FFu << 10 | 0x7Fu << 20);
    d &= ~((1u << 25) | (1u << 29) | (1u << 31));
    for (int i = 0; i < 6; ++i) d |= (props[i] & 1) << (10 + i);
    d |= (props[6] & 1) << 16 | (props[7] & 3) << 17 | (props[8] & 1) << 19 | (props[9] & 1) << 20 |
         (props[10] & 3) << 21 | (props[11] & 3) << 23;
    const uint32_t blend0 = e.s->blendState[0][1];
    if (props[12] != 0 || props[13] != 0 || (blend0 & ((1u << 16) | (1u << 31))) != 0)
        d |= 1u << 25;
    const bool clipBit = props[4] != 0 || props[5] != 0 || props[6] != 0;
    const uint32_t clip2 = (e.s->clip[2] & ~(1u << 8)) | (clipBit ? 1u << 8 : 0);
    if (clip2 != e.s->clip[2]) {
        e.s->clip[2] = clip2;
        SetDirty(e, kHwDirtyClip);
    }
    d |= 1u << 31;
    const bool keepOff = static_cast<int32_t>(props[15]) < 1 && ((d >> 21) & 3) != 1 &&
                         e.context->glState.colorMask.anyChannelWritten == 0 &&
                         (d & (1u << 25)) == 0;
    if (!keepOff || props[11] != 0) d |= 1u << 29;
    w[1] = d;
    Append(e, w, 12);
}

// The fragment-shader command from the variant, patched in the batch.
void EmitFragmentShader(Emission& e, const StageVariant* v) {
    if (v == nullptr) return;
    const uint32_t at = Append(e, v->command, 32);
    if (at == kNoOffset) return;
    auto* c = reinterpret_cast<uint32_t*>(BatchBuffer::Address(e.batch, at));
    const CompiledStageProgram* p = v->holder;
    c[4] = (c[4] & ~(1u << 7)) | ((e.hw->secondSourceBlend & 1u) << 7);
    c[2] = (c[2] & ~(1u << 30)) | (p != nullptr && p->properties[16] != 0 ? 1u << 30 : 0);
    const bool multisampled = ((e.s->multisample[0][1] >> 1) & 7) != 0;
    if ((e.s->windower[2] & (1u << 31)) == 0 && multisampled && (c[4] & 1u) != 0) c[4] &= ~6u;
    c[4] = (c[4] & ~(1u << 11)) |
           ((e.s->pushConstants[kHwStageFragment][1] & 0xFFFF) != 0 ? 1u << 11 : 0);
    if (e.f.fragmentDispatch != 0 && ((e.s->windower[1] >> 23) & 7) != 0) {
        static constexpr uint32_t kThreads[4] = {42, 84, 16, 48};
        const uint32_t t = kThreads[e.s->gpuClass & 3] - 1;
        const uint32_t field = std::min(c[4] >> 24, t);
        c[4] = (c[4] & 0x00FFFFFFu) | (field << 24);
    }
    HwRelocateStageKernel(e.batch, at, v, 1, 42, 3, 45);
    if (c[6] != 0 && BufferOf(v->code) != nullptr) {
        WriteRelocatedAddress(e.batch, at + 24, BufferOf(v->code), c[6], 43, false);
    }
    if (c[7] != 0 && BufferOf(v->code) != nullptr) {
        WriteRelocatedAddress(e.batch, at + 28, BufferOf(v->code), c[7], 44, false);
    }
    SetDirty(e, kHwDirtyAttributeSetup);
    const uint32_t limit = c[4] >> 24;
    if (limit != e.s->lastFragmentThreadLimit) {
        e.s->lastFragmentThreadLimit = limit;
        HwPipelineSync(e.batch,
                       PipelineSyncDefaults() | (1u << 1) | HwEveryFourth(e.batch, kStallBit20));
    }
}

// The surface of a depth or stencil attachment with its storage, or null.
RenderSurface* DepthStencilSurface(const Framebuffer* framebuffer, int slot,
                                   FramebufferAttachment** attachment) {
    *attachment = framebuffer != nullptr ? framebuffer->attachments[slot] : nullptr;
    RenderSurface* surface = *attachment != nullptr ? (*attachment)->surface : nullptr;
    // A texture's surface has no buffer of its own: it draws into the
    // texture's storage.
    return RenderSurfaceBuffer(surface) != nullptr ? surface : nullptr;
}

// The setup stage's depth format field follows the depth-buffer command.
void FollowDepthFormat(Emission& e) {
    const uint32_t format = (e.s->depthBuffer[1] >> 18) & 7;
    if (((e.s->setup[1] >> 12) & 7) != format) {
        e.s->setup[1] = (e.s->setup[1] & ~(7u << 12)) | (format << 12);
        SetDirty(e, kHwDirtySetup);
    }
}

// The depth, stencil, hierarchical-depth and clear-parameters commands of
// the draw framebuffer.
void EmitDepthBuffers(Emission& e) {
    for (uint32_t bits : {1u << 13, 1u << 0, 1u << 13}) {
        HwPipelineSync(e.batch,
                       PipelineSyncDefaults() | bits | HwEveryFourth(e.batch, kStallBit20));
    }
    // The null forms are fixed commands, apart from the templates that the
    // cache policies of real buffers go into.
    static constexpr uint32_t kNullDepth[7] = {0x78050005, 0xE00C0000, 0, 0, 2, 0, 0};
    static constexpr uint32_t kNullStencil[3] = {0x78060001, 0x04000000, 0};
    static constexpr uint32_t kNullHiz[3] = {0x78070001, 0x04000000, 0};
    static constexpr uint32_t kNullClearParameters[3] = {0x78040001, 0, 0};
    const Framebuffer* framebuffer = ContextDrawFramebuffer(e.context);
    FramebufferAttachment* depthAttachment = nullptr;
    FramebufferAttachment* stencilAttachment = nullptr;
    RenderSurface* depth = DepthStencilSurface(framebuffer, kDepthSlot, &depthAttachment);
    RenderSurface* stencil = DepthStencilSurface(framebuffer, kStencilSlot, &stencilAttachment);
    uint32_t* d = e.s->depthBuffer;
    RenderImageRecord* depthImage = depth != nullptr ? depth->GetImage() : nullptr;
    OsBuffer* hiz = nullptr;
    uint32_t hizPitch = 0;
    if (depth == nullptr && stencil == nullptr) {
        d[1] &= ~(1u << 28);
        Append(e, kNullDepth, 28);
        if (((e.s->setup[1] >> 12) & 7) != 7) {
            e.s->setup[1] |= 7u << 12;
            SetDirty(e, kHwDirtySetup);
        }
    } else if (depth != nullptr && depthImage != nullptr) {
        const uint32_t* p = depthImage->depthBufferCommand;
        OsBuffer* buffer = DepthSurfaceBuffer(depth);
        constexpr uint32_t kDword1 = 0x3FFFFu | (7u << 18) | (7u << 29);
        constexpr uint32_t kDword4 = 7u | (0x7FFu << 10) | (0x7FFu << 21);
        constexpr uint32_t kDword6 = 0x7FFFu | (0x7FFu << 21);
        hiz = depthImage->hizRecord != nullptr ? depthImage->hizRecord->buffer : nullptr;
        hizPitch = hiz != nullptr ? hiz->pitch : 0;
        d[1] = (d[1] & ~kDword1) | (p[1] & kDword1);
        d[1] = (d[1] & ~(1u << 22)) | (hiz != nullptr ? 1u << 22 : 0);
        d[3] = p[3];
        d[4] = (d[4] & ~kDword4) | (p[4] & kDword4);
        d[6] = (d[6] & ~kDword6) | (p[6] & kDword6);
        const uint32_t at = Append(e, d, 28);
        if (at != kNoOffset) WriteRelocatedAddress(e.batch, at + 8, buffer, 0, 5, true);
        FollowDepthFormat(e);
        FramebufferAttachment::LinkForRendering(depthAttachment);
    } else {
        // Stencil without depth: a depth-buffer command sized from the
        // stencil buffer, without an address.
        const FramebufferAttachment* a = stencil != nullptr ? stencilAttachment : depthAttachment;
        d[1] &= ~(0x3FFFFu | (1u << 20) | (1u << 22) | (1u << 28));
        d[1] = (d[1] & ~((7u << 18) | (7u << 29))) | (3u << 18) | (1u << 29);
        d[3] = StencilOnlyDepthDword3(a, stencil != nullptr ? StencilSurfaceBuffer(a) : nullptr);
        d[4] &= ~(0x7FFu << 10);
        Append(e, d, 28);
        FollowDepthFormat(e);
    }
    if (stencil != nullptr) {
        OsBuffer* buffer = StencilSurfaceBuffer(stencilAttachment);
        uint32_t* st = e.s->stencilBuffer;
        const uint32_t pitch = std::max<uint32_t>(buffer->pitch, 1);
        const uint32_t policy = buffer->cachePolicy >= 0 ? buffer->cachePolicy & 0xF : 0;
        st[1] = (st[1] & ~0x1FFFFu & ~(0xFu << 25)) | ((pitch - 1) & 0x1FFFF) | (policy << 25);
        const uint32_t at = Append(e, st, 12);
        if (at != kNoOffset) WriteRelocatedAddress(e.batch, at + 8, buffer, 0, 6, true);
        FramebufferAttachment::LinkForRendering(stencilAttachment);
    } else {
        e.s->depthStencilState[0] &= ~(1u << 18);
        Append(e, kNullStencil, 12);
    }
    if (hiz == nullptr) {
        d[1] &= ~(1u << 22);
        Append(e, kNullHiz, 12);
    } else {
        uint32_t* h = e.s->hizBuffer;
        h[1] = (h[1] & ~0x1FFFFu) | ((std::max<uint32_t>(hizPitch, 1) - 1) & 0x1FFFF);
        const uint32_t at = Append(e, h, 12);
        if (at != kNoOffset) WriteRelocatedAddress(e.batch, at + 8, hiz, 0, 7, true);
    }
    if (depth != nullptr && depthImage != nullptr) {
        Append(e, depthImage->clearParameters, 12);
    } else {
        Append(e, kNullClearParameters, 12);
    }
}

template <class Key>
const StageVariant* SelectStage(Emission& e, StageKernel* kernel, const Key& key, bool* changed) {
    *changed = false;
    if (kernel == nullptr) return nullptr;
    const StageVariant* before = kernel->current;
    const CompiledStageProgram* previous = before != nullptr ? before->holder : nullptr;
    bool inserted = false;
    StageVariant* v = StageKernel::Select(kernel, e.context, key, &inserted);
    if (v == nullptr) return nullptr;
    if (kernel->usable == 0 || v->holder == nullptr) return nullptr;
    *changed = previous == nullptr || previous != v->holder;
    return v;
}

// The stages whose variants the emission selects, by slot of the records.
struct Selected {
    HwStage stage;
    StageKernel* kernel;
};
void SelectedStages(const Emission& e, Selected (&out)[4]) {
    HwContext* hw = e.hw;
    out[0] = {kHwStageVertex, hw->vertexKernel};
    out[1] = {kHwStageGeometry, e.geometry ? hw->geometryKernel : nullptr};
    out[2] = {kHwStageTessEval, e.tessellation ? hw->tessEvalKernel : nullptr};
    out[3] = {kHwStageTessControl, e.tessellation ? hw->tessControlKernel : nullptr};
}

// Keeps the variants just selected, with the keys they were selected by.
void RecordSelection(Emission& e, const StageVariant* vs, const StageVariant* gs,
                     const StageVariant* te, const StageVariant* tc) {
    HwContext* hw = e.hw;
    Selected stages[4];
    SelectedStages(e, stages);
    const StageVariant* variants[4] = {vs, gs, te, tc};
    uint8_t extra = 0;
    for (int k = 0; k < 4; ++k) {
        hw->selectedKernels[stages[k].stage] = stages[k].kernel;
        hw->selectedVariants[stages[k].stage] = variants[k];
        if (k != 0 && stages[k].kernel != nullptr) extra = 1;
    }
    hw->selectedExtraStages = extra;
    hw->stageKeyChanged = 0;
}

int Emit(Emission& e) {
    HwContext* hw = e.hw;
    HwStateShadow* s = e.s;
    // 1. Triangle tracking.
    if (e.f.triangleTracking != 0) {
        const uint32_t clip1 = HwTrackedClip1(s->clip[1], e.full || e.tessellation, e.topology);
        if (clip1 != s->clip[1]) {
            s->clip[1] = clip1;
            SetDirty(e, kHwDirtyClip);
        }
    }
    hw->lastTopology = e.topology;
    // 3. Pre-steps (the vertex-fetch cache check came first).
    if ((hw->dirtyI & kHwDirtyL3Config) != 0) HwContext::ChangeL3Config(hw, e.context);
    if ((hw->dirty & (kHwDirtyVertexBuffers | kHwDirtyVertexElements)) != 0) {
        const int fetch = VertexFetchSetup(e.context);
        if (fetch == kVertexFetchNoIndices) return kEmitDropped;
        // The state went into a new batch with the vertex fetch.
        if (fetch == kVertexFetchReemitted) return kEmitWritten;
    }
    hw->dirty &= ~(kHwDirtyVertexBuffers | kHwDirtyVertexElements);
    if (Dirty(e, kHwDirtyIndexBuffer)) {
        HwContext::EmitIndexBuffer(hw, e.context);
        hw->dirty &= ~kHwDirtyIndexBuffer;
    }
    // 4. Variants.
    bool changed = false;
    const StageVariant* vs = SelectStage(e, hw->vertexKernel, hw->vertexKey, &changed);
    if (vs == nullptr) return kEmitDropped;
    if (changed) SetDirty(e, kHwDirtyVertexShader);
    const StageVariant* gs = nullptr;
    const StageVariant* te = nullptr;
    const StageVariant* tc = nullptr;
    if (e.geometry && hw->geometryKernel != nullptr) {
        gs = SelectStage(e, hw->geometryKernel, hw->geometryKey, &changed);
        if (gs == nullptr) return kEmitDropped;
        if (changed) SetDirty(e, kHwDirtyGeometryStage);
    }
    if (e.tessellation && hw->tessEvalKernel != nullptr) {
        te = SelectStage(e, hw->tessEvalKernel, hw->tessEvalKey, &changed);
        if (te == nullptr) return kEmitDropped;
        if (changed) SetDirty(e, kHwDirtyTessEvalStage);
    }
    if (e.tessellation && hw->tessControlKernel != nullptr) {
        tc = SelectStage(e, hw->tessControlKernel, hw->tessControlKey, &changed);
        if (tc == nullptr) return kEmitDropped;
        if (changed) SetDirty(e, kHwDirtyTessControlStage);
    }
    RecordSelection(e, vs, gs, te, tc);
    const bool pointRaster = HwPointRaster(s, e.topology);
    if (pointRaster != (hw->pointRasterFlag != 0)) SetDirty(e, kHwDirtyAttributeSetup);
    // A new start for the vertex id goes out with the vertex constants.
    if (vs->holder->wantsDrawStart != 0 && DrawStartChanged(e)) SetDirty(e, HwDirty('C', 5));
    if (hw->dirty == 0 && hw->stageGroupMask == 0) return kEmitWritten;
    // 5. Push-constant partition.
    if (Dirty(e, kHwDirtyPushConstantPartition)) Append(e, s->partition->commands, 40);
    // 6. Vertex shader.
    if (Dirty(e, kHwDirtyVertexShader)) {
        StampSync(e);
        const uint32_t at = Append(e, vs->command, 24);
        if (at != kNoOffset) HwRelocateStageKernel(e.batch, at, vs, 1, 93, 3, 94);
        SetDirty(e, kHwDirtyAttributeSetup | HwDirty('A', 0));
    }
    if (e.tessellation || e.full) {
        if (Dirty(e, kHwDirtyTessControlStage)) {
            HwContext::EmitTessControlStage(hw, e.context, hw->tessControlKernel,
                                            const_cast<StageVariant*>(tc));
        }
        if (Dirty(e, kHwDirtyTessEvalStage)) {
            HwContext::EmitTessEvalStage(hw, e.context, hw->tessEvalKernel,
                                         const_cast<StageVariant*>(te));
        }
    }
    if ((e.geometry || e.full) && Dirty(e, kHwDirtyGeometryStage)) {
        HwContext::EmitGeometryStage(hw, e.context, hw->geometryKernel,
                                     const_cast<StageVariant*>(gs));
    }
    // 7. Stream output. A program's declarations follow the clip distances
    // the vertex header carries.
    FollowClipDistances(e.context,
                        hw->pipelineConfiguration == 0 && (hw->config0Control & 0x20) != 0);
    if (Dirty(e, kHwDirtyStreamOutput)) {
        if ((hw->dirtyI & kHwDirtyStreamOutputDeclarations) != 0 &&
            (s->streamOutputDeclarations[0] & 0x1FF) != 0 && s->streamOutputDeclarations[2] != 0) {
            const uint32_t bytes = e.f.fullDeclarationList != 0
                                       ? 1036
                                       : (s->streamOutputDeclarations[0] & 0x1FF) * 4 + 8;
            Append(e, s->streamOutputDeclarations,
                   std::min<uint32_t>(bytes, sizeof(s->streamOutputDeclarations)));
        }
        const uint32_t buffers = static_cast<uint32_t>((hw->dirtyI >> 3) & 0xF);
        if (buffers != 0) HwContext::EmitStreamOutputBuffers(hw, e.context, buffers);
        HwContext::EmitStreamOutputState(hw, e.context);
    }
    // 8. Fragment output flags.
    if (e.f.fragmentOutput != 0) HwContext::UpdateFragmentOutputFlags(hw);
    // 9. Fragment variant.
    const StageVariant* fs = SelectStage(e, hw->fragmentKernel, hw->fragmentKey, &changed);
    if (changed || fs == nullptr) hw->stageGroupMask |= 1u;
    if (fs == nullptr) return kEmitDropped;
    // 10. Push-constant gathering.
    const bool pushSwitch = e.batch->constantSwitch[5] != 0;
    bool gatherNotRequested[kHwGraphicsStages] = {};
    if (pushSwitch) {
        for (bool& flag : gatherNotRequested) flag = true;
        if ((hw->stageGroupMask & (1u << 7)) != 0) {
            gatherNotRequested[kHwStageVertex] = false;
            GatherPushConstants(e, kHwStageVertex, vs, ~0u);
            hw->stageGroupMask |= 1u << 2;
        }
        const struct {
            HwStage stage;
            int request;
            int gathered;
            const StageVariant* v;
        } extra[3] = {{kHwStageTessControl, 9, 3, tc},
                      {kHwStageTessEval, 10, 4, te},
                      {kHwStageGeometry, 11, 5, gs}};
        for (const auto& x : extra) {
            if ((hw->stageGroupMask & (1u << x.request)) == 0) continue;
            gatherNotRequested[x.stage] = false;
            if (x.v != nullptr && x.v->holder != nullptr && x.v->holder->pushConstantCount != 0) {
                GatherPushConstants(e, x.stage, x.v, ~0u);
                hw->stageGroupMask |= 1u << x.gathered;
            }
        }
        if ((hw->stageGroupMask & (1u << 8)) != 0) {
            gatherNotRequested[kHwStageFragment] = false;
            GatherPushConstants(e, kHwStageFragment, fs, ~0u);
            hw->stageGroupMask |= 1u << 6;
        }
    }
    // 11-12. Binding tables.
    if (Dirty(e, HwDirty('D', 2))) {
        StampSync(e);
        if (pushSwitch && gatherNotRequested[kHwStageVertex]) {
            GatherPushConstants(e, kHwStageVertex, vs, s->bufferSlotMask[kHwStageVertex]);
            hw->stageGroupMask |= 1u << 2;
        }
        EmitBindingTable(e, kHwStageVertex, hw->vertexKernel);
    }
    const struct {
        HwStage stage;
        uint64_t table;
        uint64_t sampler;
        uint64_t constants;
        int group;
        StageKernel* kernel;
        const StageVariant* v;
        bool handled;
    } extra[3] = {
        {kHwStageTessControl, HwDirty('D', 3), HwDirty('E', 0), HwDirty('C', 6), 3,
         hw->tessControlKernel, tc, e.tessellation || e.full},
        {kHwStageTessEval, HwDirty('D', 4), HwDirty('E', 1), HwDirty('C', 7), 4, hw->tessEvalKernel,
         te, e.tessellation || e.full},
        {kHwStageGeometry, HwDirty('D', 5), HwDirty('E', 2), HwDirty('D', 0), 5, hw->geometryKernel,
         gs, e.geometry || e.full},
    };
    for (const auto& x : extra) {
        if (!x.handled || !Dirty(e, x.table) || x.kernel == nullptr) continue;
        if (pushSwitch && gatherNotRequested[x.stage] && x.v != nullptr && x.v->holder != nullptr &&
            x.v->holder->pushConstantCount != 0) {
            GatherPushConstants(e, x.stage, x.v, s->bufferSlotMask[x.stage]);
            hw->stageGroupMask |= 1u << x.group;
        }
        EmitBindingTable(e, x.stage, x.kernel);
    }
    if (Dirty(e, HwDirty('D', 6))) {
        if (pushSwitch && gatherNotRequested[kHwStageFragment]) {
            GatherPushConstants(e, kHwStageFragment, fs, s->bufferSlotMask[kHwStageFragment]);
            hw->stageGroupMask |= 1u << 6;
        }
        EmitBindingTable(e, kHwStageFragment, hw->fragmentKernel);
    }
    // 13-14. Push constants.
    // New plane equations reach a kernel that takes them with the clip state,
    // which a projection change (the planes of a stage without a GLSL vertex
    // stage pass through its inverse) and a change of vertex stage mark too.
    const bool planesChanged = vs->holder->wantsClipPlanes != 0 && Dirty(e, kHwDirtyClip);
    if ((hw->stageGroupMask & (1u << 2)) != 0 || Dirty(e, HwDirty('C', 5)) || planesChanged) {
        StampSync(e);
        EmitPushConstants(e, kHwStageVertex, vs);
    }
    for (const auto& x : extra) {
        if (!x.handled) continue;
        const bool stagePlanesChanged = x.v != nullptr && x.v->holder != nullptr &&
                                        x.v->holder->wantsClipPlanes != 0 && Dirty(e, kHwDirtyClip);
        if ((hw->stageGroupMask & (1u << x.group)) != 0 || Dirty(e, x.constants) ||
            stagePlanesChanged) {
            EmitPushConstants(e, x.stage, x.v);
        }
    }
    if ((hw->stageGroupMask & (1u << 6)) != 0 || Dirty(e, HwDirty('D', 1))) {
        EmitPushConstants(e, kHwStageFragment, fs);
    }
    // 15-18. Windower, clip, fragment shader, drawing rectangle.
    if ((hw->stageGroupMask & 1u) != 0 || Dirty(e, kHwDirtyWindower)) EmitWindower(e, fs->holder);
    if (Dirty(e, kHwDirtyClip)) Append(e, s->clip, 16);
    if ((hw->stageGroupMask & 1u) != 0 || Dirty(e, kHwDirtyFragmentShader)) {
        EmitFragmentShader(e, fs);
        SetDirty(e, kHwDirtyAttributeSetup);
    }
    if (Dirty(e, kHwDirtyDrawingRectangle)) Append(e, s->drawingRectangle, 16);
    // 19-20. Samplers and state pointers.
    if (Dirty(e, HwDirty('D', 7))) {
        StampSync(e);
        EmitSamplers(e, kHwStageVertex, hw->vertexKernel, false);
    }
    for (const auto& x : extra) {
        if (x.handled && Dirty(e, x.sampler)) EmitSamplers(e, x.stage, x.kernel, false);
    }
    if (Dirty(e, HwDirty('E', 3))) EmitSamplers(e, kHwStageFragment, hw->fragmentKernel, true);
    const uint32_t viewports = std::clamp<uint32_t>(s->viewportCount, 1, 16);
    if (Dirty(e, kHwDirtyViewports))
        StatePointer(e, s->viewportPointer, s->clipViewports, 64 * viewports, 64);
    if (Dirty(e, kHwDirtyColorCalcViewports)) {
        StatePointer(e, s->colorCalcViewportPointer, s->colorCalcViewports, 8 * viewports, 32);
    }
    if (Dirty(e, kHwDirtyScissors))
        StatePointer(e, s->scissorPointer, s->scissors, 8 * viewports, 32);
    if (Dirty(e, kHwDirtyColorCalcState))
        StatePointer(e, s->colorCalcPointer, s->colorCalcState, 24, 64);
    if (Dirty(e, kHwDirtyBlendState)) {
        if (GetBoolSetting(Setting::ZIV_cullAtCC)) {
            for (auto& entry : s->blendState) entry[1] |= 0xFu << 24;
        }
        StatePointer(e, s->blendPointer, s->blendState, 64, 64);
    }
    if (Dirty(e, kHwDirtyDepthStencilState)) {
        StatePointer(e, s->depthStencilPointer, s->depthStencilState, 12, 64);
    }
    // 21. Depth and stencil buffers.
    if (Dirty(e, kHwDirtyDepthBuffers)) EmitDepthBuffers(e);
    // 22. Setup.
    if (Dirty(e, kHwDirtySetup)) {
        if (GetBoolSetting(Setting::ZIV_cullAtSF)) {
            s->setup[2] &= ~(3u << 29);
            s->clip[1] &= ~(3u << 16);
        }
        Append(e, s->setup, 28);
    }
    // 23. Attribute setup.
    if (Dirty(e, kHwDirtyAttributeSetup)) {
        s->attributeSetup[11] = fs->holder->properties[17];
        s->attributeSetup[10] = pointRaster ? hw->fragmentInputOverrideMask : 0;
        HwContext::BuildAttributeSetupEntries(hw, e.context);
        Append(e, s->attributeSetup, 56);
    }
    // 24. Fixed-function groups.
    if (Dirty(e, kHwDirtyAaLine)) Append(e, s->aaLine, 12);
    if (Dirty(e, HwDirty('F', 7))) Append(e, s->cmd7911, 8);
    if (Dirty(e, kHwDirtySampleMask)) Append(e, s->sampleMask, 8);
    if (Dirty(e, kHwDirtyMultisample)) Append(e, s->multisample[0], 16);
    if (Dirty(e, HwDirty('G', 2))) Append(e, &s->vertexFetchStatistics, 4);
    if (Dirty(e, kHwDirtyLineStipple)) Append(e, s->lineStipple, 12);
    if (Dirty(e, kHwDirtyPolygonStippleOffset)) Append(e, s->polygonStippleOffset, 8);
    if (Dirty(e, kHwDirtyPolygonStipple)) Append(e, s->polygonStipple, 132);
    // 25. Entry-buffer allocation.
    if (Dirty(e, kHwDirtyEntryBufferAll)) {
        if (Dirty(e, HwDirty('A', 0))) StampSync(e);
        HwContext::EmitEntryBufferAllocation(hw, e.context, vs, tc, te, gs);
    }
    // 26. Depth stall after fragment state.
    constexpr uint64_t kFragmentState = HwDirty('C', 2) | HwDirty('D', 1) | HwDirty('D', 6) |
                                        HwDirty('E', 3) | HwDirty('E', 5) | HwDirty('E', 7) |
                                        HwDirty('F', 0) | HwDirty('F', 1);
    if (e.f.depthStallAfterFragmentState != 0 && Dirty(e, kFragmentState)) {
        HwContext::EmitDepthStall(hw, e.context);
    }
    // 27. Register 0xB034.
    const bool vsFsOnly = !e.geometry && !e.tessellation && !e.full;
    if (e.f.register0xB034Toggle != 0) {
        const bool toggled = e.batch->register0xB034Toggle != 0;
        if (vsFsOnly == toggled) {
            e.batch->register0xB034Toggle = vsFsOnly ? 0 : 1;
            s->register0xB034[1] = (s->register0xB034[1] & 3u) | 0xB034;
            s->register0xB034[2] = vsFsOnly ? 0x08000000 : 0;
            Append(e, s->register0xB034, 12);
        }
    }
    // 28. Clear-down.
    hw->dirty = 0;
    hw->dirtyI = 0;
    hw->stageGroupMask = 0;
    hw->pointRasterFlag = pointRaster ? 1 : 0;
    std::memset(s->bufferSlotMask, 0, sizeof(s->bufferSlotMask));
    std::memset(s->imageSlotMask, 0, sizeof(s->imageSlotMask));
    std::memset(s->rebuildCount, 0, sizeof(s->rebuildCount));
    std::memset(s->textureSlotMask, 0, sizeof(s->textureSlotMask));
    hw->stateEmittedSinceDraw = 0;
    return kEmitWritten;
}

// Out of line, so that a draw that writes nothing neither builds the emission
// record nor saves the registers the emission needs.
[[gnu::noinline]] int EmitUndoable(HwContext* hw, GLContext* context, int32_t topology) {
    BatchBuffer* batch = &context->device.batch;
    const int32_t config = hw->pipelineConfiguration;
    const bool full = (hw->dirty & kHwFullStateRequired) != 0 || config == 3;
    Emission e{hw,
               context,
               batch,
               hw->shadow,
               batch->features,
               topology,
               full,
               full || config == 1 || config == 3,
               full || config == 2 || config == 3};
    CommandBuffer* buffer = batch->commandBuffer;
    BatchHeap& dynamic = batch->heap[kHeapDynamicState];
    BatchHeap& surface = batch->heap[kHeapSurfaceState];
    const uint32_t offset = BatchBuffer::WriteOffset(batch);
    // The emission is undone as a whole when one of its allocations does not
    // fit (many surfaces over several stages can need more than the reserve).
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    const uint32_t savedDynamic = dynamic.offset;
    const uint32_t savedSurface = surface.offset;
    const uint32_t savedRelocations = buffer->relocationCount;
    const int savedBatchRelocs =
        drm.gemBoGetRelocCount != nullptr ? drm.gemBoGetRelocCount(buffer->batchBo) : -1;
    const int savedStateRelocs = drm.gemBoGetRelocCount != nullptr && buffer->stateBo != nullptr
                                     ? drm.gemBoGetRelocCount(buffer->stateBo)
                                     : -1;
    const uint64_t savedDirty = hw->dirty;
    const uint64_t savedDirtyI = hw->dirtyI;
    const uint32_t savedGroups = hw->stageGroupMask;
    const int result = Emit(e);
    if (batch->overflow == 0) return result;
    batch->overflow = 0;
    BatchBuffer::SetWriteOffset(batch, offset);
    dynamic.offset = savedDynamic;
    surface.offset = savedSurface;
    buffer->relocationCount = savedRelocations;
    if (savedBatchRelocs >= 0 && drm.gemBoClearRelocs != nullptr) {
        drm.gemBoClearRelocs(buffer->batchBo, savedBatchRelocs);
        if (savedStateRelocs >= 0) drm.gemBoClearRelocs(buffer->stateBo, savedStateRelocs);
    } else {
        batch->batchValid = 0;
    }
    hw->dirty = savedDirty | e.setDuringCall;
    hw->dirtyI = savedDirtyI;
    hw->stageGroupMask = savedGroups;
    return kEmitNeedRoom;
}

// One emission, as RunDrawStateEmitter gives it.
[[gnu::always_inline]] inline int RunEmitter(HwContext* hw, GLContext* context, int32_t topology) {
    const int result = HwCheckDrawState(hw, context, topology);
    if (result == kEmitStateToWrite) return EmitUndoable(hw, context, topology);
    return result == kEmitRoomForPrimitive ? kEmitWritten : result;
}

// An emission that found no room, or no usable kernel: one more try in a
// fresh batch, else the draw is dropped.
[[gnu::noinline]] bool EmitAfterFailure(HwContext* hw, GLContext* context, int32_t topology,
                                        int result) {
    if (result == kEmitNeedRoom) {
        // Submit and re-emit into the fresh batch, once.
        HwContext::SubmitBatch(hw, context);
        result = RunDrawStateEmitter(hw, context, topology);
        if (result == kEmitWritten) return true;
    }
    // The draw is dropped; what the batch holds is kept and submitted.
    MarkAllHwStateDirty(hw);
    return false;
}

}  // namespace

int RunDrawStateEmitter(HwContext* hw, GLContext* context, int32_t topology) {
    return RunEmitter(hw, context, topology);
}

bool HwContext::EmitDirtyState(HwContext* hw, GLContext* context, int32_t topology) {
    const int result = RunEmitter(hw, context, topology);
    if (result == kEmitWritten) [[likely]]
        return true;
    return EmitAfterFailure(hw, context, topology, result);
}

int EmitDrawStateForPrimitive(HwContext* hw, GLContext* context, int32_t topology) {
    return EmitCheckedDrawState(hw, context, topology, HwCheckDrawState(hw, context, topology));
}

int EmitCheckedDrawState(HwContext* hw, GLContext* context, int32_t topology, int checked) {
    const int result = checked == kEmitStateToWrite ? EmitUndoable(hw, context, topology) : checked;
    if (result >= kEmitWritten) [[likely]]
        return result;
    return EmitAfterFailure(hw, context, topology, result) ? kEmitWritten : kEmitDropped;
}
