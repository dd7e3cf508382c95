#include "hw/hw_compute.h"

#include <algorithm>
#include <cstring>

#include "gl/core/buffer_object.h"
#include "gl/core/compute_dispatch.h"
#include "gl/core/gl_context.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "hw/batch_buffer.h"
#include "hw/buffer_surface_state.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"
#include "hw/relocated_address.h"
#include "hw/stage_kernel.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"

namespace {

constexpr uint32_t kPreInvalidateStall = 0x01100012;
constexpr uint32_t kComputeCacheInvalidate = 0x01000810;
constexpr uint32_t kPredicateLoad = 0x98;
constexpr uint32_t kPredicateOr = 0x92;
constexpr uint32_t kPredicateOrLast = 0xD2;
constexpr uint32_t kUsageDynamicState = 1190;
// Constants and descriptors go to the dynamic-state heap at its own
// alignment, which is above the 16 bytes they need.
constexpr uint32_t kDynamicStateAlignment = 32;

// The dispatch-indirect buffer's storage while one is bound, else null.
OsBuffer* IndirectBuffer(GLContext* context) {
    const BufferObject* object = context->bufferState.bindings[kDispatchIndirectBufferIndex];
    if (object == nullptr || object->name == 0) return nullptr;
    const UploadBuffer* upload = object->store.uploadBuffer;
    if (upload == nullptr || upload->resource == nullptr) return nullptr;
    return upload->resource->buffer;
}

bool IndirectActive(GLContext* context) {
    const DispatchParameters* parameters = ContextDispatchParameters(context);
    return parameters != nullptr && parameters->indirect != 0 && IndirectBuffer(context) != nullptr;
}

// The kernel's current variant for the interface word, compiled and
// prepared when new.
StageVariant* SelectComputeVariant(HwContext* hw, GLContext* context) {
    StageKernel* kernel = hw->computeKernel;
    const HwComputeInterface& face = hw->computeInterface;
    HwVariantKey key{};
    key.head = face.word;
    if ((face.word & kComputeInterfaceExtraBlock) != 0) {
        std::memcpy(key.textureUnits, face.extra, sizeof(face.extra));
    }
    std::memcpy(key.options, face.descriptor, sizeof(face.descriptor));
    bool inserted = false;
    return StageKernel::Select(kernel, context, key, &inserted);
}

// Step b: the compute binding table from the changed images, textures,
// indirect buffer and buffers.
void WriteComputeBindingTable(HwContext* hw, GLContext* context, const StageKernel* kernel) {
    BatchBuffer* batch = Batch(context);
    HwComputeBlock& block = *hw->computeBlock;
    const StageProgramInfo& info = kernel->info;
    uint32_t usedByImages = 0;
    // The copied table reaches every entry written here, also past the
    // kernel's own count (the compiler clamps that to 31 entries while the
    // buffers sit from entry 40 on).
    uint32_t reach = info.bindingTableEntries;
    auto bind = [&](uint32_t index, uint32_t offset) {
        HwSetBindingEntry(block.bindingTable[index], offset);
        reach = std::max(reach, index + 1);
    };
    for (uint32_t i = 0; i < info.imageCount && i < kStageSlots; ++i) {
        const int8_t index = info.imageSlots[i];
        if (index < 0 || index >= kStageSlots || (block.imageMask & (1u << i)) == 0) continue;
        usedByImages |= 1u << index;
        HwSurfaceRecord& record = block.images[i];
        uint32_t offset = 0;
        if (record.buffer != nullptr) {
            const uint32_t control = static_cast<uint32_t>(record.buffer->cachePolicy) & 0xF;
            record.state[5] |= control << 16;
            offset =
                HwPlaceSurfaceState(batch, record.state, record.buffer, kUsageComputeImage, true);
        }
        bind(static_cast<uint32_t>(index), offset);
        ++block.surfacesWritten;
    }
    for (uint32_t unit = 0; unit < kStageSlots; ++unit) {
        if ((info.samplerMask & block.samplerMask & (1u << unit)) == 0) continue;
        const HwTextureSlot& slot = block.textures[unit];
        uint32_t offset = 0;
        if (slot.buffer != nullptr && slot.state != nullptr) {
            offset =
                HwPlaceSurfaceState(batch, slot.state, slot.buffer, kUsageComputeTexture, false);
            if (offset != 0 && (slot.state[6] & 1u) != 0) {
                WriteRelocatedAddress(batch, (offset | kSurfaceStateOffsetTag) + 24, slot.auxBuffer,
                                      slot.state[6], 1178, false);
            }
        }
        bind(kComputeBindingTextures + unit, offset);
        ++block.surfacesWritten;
    }
    if (OsBuffer* indirect = IndirectActive(context) ? IndirectBuffer(context) : nullptr) {
        int index = 0;
        while (index < kStageSlots && (usedByImages & (1u << index)) != 0) ++index;
        if (index < kStageSlots) {
            SurfaceStateRecord state{};
            BuildBufferSurfaceState(&state, indirect,
                                    static_cast<uint32_t>(OsBuffer::GetSize(indirect)));
            std::memcpy(block.indirect.state, state.dwords, sizeof(state.dwords));
            block.indirect.buffer = indirect;
            const uint32_t offset = HwPlaceSurfaceState(batch, block.indirect.state, indirect,
                                                        kUsageComputeBuffer, false);
            bind(static_cast<uint32_t>(index), offset);
        }
    }
    for (uint32_t i = 0; i < info.bufferBindingCount && i < kStageSlots; ++i) {
        const uint32_t slot = info.bufferBindings[i] & 0xF;
        if ((block.bufferMask & (1u << slot)) == 0) continue;
        HwSurfaceRecord& record = block.buffers[slot];
        uint32_t offset = 0;
        if (record.buffer != nullptr) {
            // The binding starts word A bytes into its resource.
            offset = HwPlaceSurfaceState(batch, record.state, record.buffer, kUsageComputeBuffer,
                                         true, record.delta);
        }
        bind(kComputeBindingBuffers + slot, offset);
        ++block.surfacesWritten;
    }
    const uint32_t entries = std::min<uint32_t>(reach, kComputeBindingEntries);
    uint32_t offset = 0;
    if (!BatchBuffer::AllocateSurfaceState(batch, std::max<uint32_t>(entries * 4, 4), 32,
                                           &offset)) {
        return;
    }
    if (uint8_t* at = BatchBuffer::Address(batch, offset))
        std::memcpy(at, block.bindingTable, entries * 4);
    block.bindingTableOffset = offset & ~kSurfaceStateOffsetTag;
}

// Step c: border colours, then the sampler states.
void WriteComputeSamplers(HwContext* hw, GLContext* context, const StageKernel* kernel) {
    BatchBuffer* batch = Batch(context);
    HwComputeBlock& block = *hw->computeBlock;
    const uint32_t n = HwPlacedSamplerStates(kernel->info.samplerStateCount, kStageSlots);
    if (!HwWriteBorderColors(batch, block.samplerStates, block.borderColors, n)) return;
    uint32_t offset = 0;
    if (HwPlaceDynamicState(batch, block.samplerStates, std::max<uint32_t>(n * 16, 16), 32,
                            &offset)) {
        block.samplerStateOffset = offset;
        block.samplersWritten += n;
    }
}

// Calls visit(place) for the byte place of each work-group-count slot of
// the constant data that has room for `bytes` there.
template <class Visit>
void ForEachGroupCountSlot(const ComputeProgramInfo& p, uint32_t bytes, Visit visit) {
    for (uint32_t slot = 0; slot < p.groupCountSlots; ++slot) {
        const uint64_t first = p.groupCountFirstSlot;
        const uint64_t place = (first + uint64_t{slot} * p.groupCountSlotStride) * 32;
        if (place + bytes > p.constantBytes) break;
        visit(static_cast<uint32_t>(place));
        if (p.groupCountSlotStride == 0) break;  // every slot is the first
    }
}

constexpr uint32_t kDispatchRegisters[3] = {kRegDispatchX, kRegDispatchY, kRegDispatchZ};
constexpr uint32_t kRegisterCopyBytes = 12;  // one register load or store

// Step d: the compute-state command and the constant data with the
// work-group counts in their slots. An indirect dispatch's counts are in a
// buffer that the GPU may still write: the batch loads them into the
// dispatch registers and stores those over the marker in every slot before
// the constants are loaded. False when the heap or the batch lacks room.
bool WriteComputeStateAndConstants(HwContext* hw, GLContext* context, const StageVariant* variant) {
    BatchBuffer* batch = Batch(context);
    const ComputeProgramInfo& p = variant->program.compute;
    BatchHeap& heap = batch->heap[kHeapDynamicState];
    if (uint64_t{heap.offset} + p.constantBytes + 32 > heap.capacity) {
        heap.needsRenewal = 1;
        return false;
    }
    const bool hasConstants = p.constantData != nullptr && p.constantBytes != 0;
    const DispatchParameters* d = ContextDispatchParameters(context);
    const bool counted = hasConstants && d != nullptr && p.groupCountSlots != 0;
    OsBuffer* source = counted && d->indirect != 0 ? IndirectBuffer(context) : nullptr;
    uint32_t copies = 0;
    if (source != nullptr) {
        ForEachGroupCountSlot(p, 12, [&](uint32_t) { copies += 3; });
        if (copies != 0) copies += 3;
    }
    // A batch that holds work makes room in a fresh one; a fresh batch
    // writes what fits.
    if (copies != 0 && batch->holdsCommands != 0 &&
        (BatchBuffer::FreeBytes(batch) < copies * kRegisterCopyBytes + kEmitCommandMargin ||
         BatchBuffer::FreeRelocations(batch) < copies + kEmitRelocationMargin)) {
        batch->nearlyFull = 1;
        return false;
    }
    const uint32_t at = HwAppend(batch, variant->computeState, 32);
    if (at != kNoOffset && variant->scratch != nullptr) {
        WriteRelocatedAddress(batch, at + 4, variant->scratch->buffer, variant->computeState[1],
                              kUsageComputeScratch, true);
    }
    if (!hasConstants) return true;
    uint32_t offset = 0;
    if (!BatchHeap::Allocate(&heap, p.constantBytes, kDynamicStateAlignment, &offset)) return false;
    if (heap.mapping != nullptr) {
        uint8_t* data = heap.mapping + offset;
        std::memcpy(data, p.constantData, p.constantBytes);
        if (counted && d->indirect != 0) {
            ForEachGroupCountSlot(p, 4, [&](uint32_t place) {
                std::memcpy(data + place, &hw->computeBlock->indirectMarker, 4);
            });
        } else if (counted) {
            const uint32_t counts[3] = {d->groupsX, d->groupsY, d->groupsZ};
            ForEachGroupCountSlot(p, 12,
                                  [&](uint32_t place) { std::memcpy(data + place, counts, 12); });
        }
    }
    if (copies != 0) {
        const uint32_t from = static_cast<uint32_t>(d->indirectOffset);
        for (uint32_t i = 0; i < 3; ++i) {
            EmitLoadRegisterFromBuffer(context, source, kDispatchRegisters[i], from + 4 * i,
                                       kEncoderUsage);
        }
        ForEachGroupCountSlot(p, 12, [&](uint32_t place) {
            for (uint32_t i = 0; i < 3; ++i) {
                EmitStoreRegisterToBuffer(context, heap.buffer, kDispatchRegisters[i],
                                          offset + place + 4 * i);
            }
        });
    }
    uint32_t load[4];
    CopyCommand(load, CommandTemplates().computeConstantLoad);
    load[2] = p.constantBytes & 0x1FFFF;
    load[3] = offset;
    HwAppend(batch, load, sizeof(load));
    return true;
}

// Step e: the interface descriptor in the dynamic-state heap with the
// kernel address written into it by the GPU.
bool WriteInterfaceDescriptor(HwContext* hw, GLContext* context, const StageVariant* variant,
                              uint32_t* offset) {
    BatchBuffer* batch = Batch(context);
    const HwComputeBlock& block = *hw->computeBlock;
    uint32_t descriptor[8];
    std::memcpy(descriptor, variant->interfaceDescriptor, sizeof(descriptor));
    descriptor[2] = (descriptor[2] & 0x1Fu) | (block.samplerStateOffset & ~0x1Fu);
    descriptor[3] = (descriptor[3] & 0x1Fu) | (block.bindingTableOffset & ~0x1Fu);
    if (!HwPlaceDynamicState(batch, descriptor, sizeof(descriptor), kDynamicStateAlignment,
                             offset)) {
        return false;
    }
    uint32_t write[4];
    CopyCommand(write, CommandTemplates().storeImmediate1);
    write[0] = WithAddressSpace(write[0], GetWorkaroundAnswers().globalImmBit);
    write[3] = descriptor[0];
    const uint32_t at = HwAppend(batch, write, sizeof(write));
    if (at != kNoOffset) {
        WriteRelocatedAddress(batch, at + 8, batch->heap[kHeapDynamicState].buffer, *offset,
                              kUsageDynamicState, true);
        OsBuffer* code = variant->code != nullptr ? variant->code->buffer : nullptr;
        if (code == nullptr) {
            batch->batchValid = 0;
        } else {
            WriteRelocatedAddress(batch, at + 12, code, descriptor[0], kUsageComputeKernel, false);
        }
    }
    const HardwareFeatureRecord& f = batch->features;
    if (f.registerLoad != 0) HwRegisterLoadFromStamp(batch, hw, kStampOffsetFence);
    if (f.stampedStall != 0) HwContext::WriteStampedStall(hw, context);
    return true;
}

uint32_t Log2(uint32_t value) {
    uint32_t exponent = 0;
    while (value > 1) {
        value >>= 1;
        ++exponent;
    }
    return exponent;
}

bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

uint32_t ComputeScratchCode(uint32_t bytes, bool doubling, bool minimum) {
    uint32_t code = 0;
    if (doubling) {
        if (bytes > 1024) code = Log2(((bytes - 1) / 1024 + 1) / 2) + 1;
    } else if (bytes > 1023 && bytes / 1024 != 1) {
        code = Log2(bytes / 1024);
    }
    if (code != 0 && minimum) --code;
    return code;
}

uint64_t ComputeScratchBufferSize(uint32_t bytes, bool minimum, bool large, int32_t gpuClass,
                                  uint32_t* mode) {
    *mode = 0;
    if (bytes == 0) return 0;
    const uint64_t c = minimum ? std::max<uint32_t>(bytes, 2048) : bytes;
    uint64_t d = c * (gpuClass == 2 ? 454 : 198);
    if (!large) {
        if (d > (uint64_t{128} << 20)) {
            d = c * 70;
            *mode = 3;
        } else if (d > (uint64_t{64} << 20)) {
            d = c * 198;
            *mode = 1;
        }
    }
    return d;
}

bool BuildComputeDescriptor(GLContext* context, StageVariant* variant) {
    BatchBuffer* batch = Batch(context);
    const HardwareFeatureRecord& f = batch->features;
    const int32_t gpuClass = HwGpuClass(f);
    const uint32_t* P = variant->program.compute.words;
    const HwCommandTemplates& templates = CommandTemplates();
    uint32_t* state = variant->computeState;
    std::memcpy(state, templates.computeFrontEnd, sizeof(templates.computeFrontEnd));
    // Per-thread scratch and the scratch buffer for every thread slot.
    const uint32_t scratch = P[85];
    state[1] = (state[1] & ~0xFu) |
               ComputeScratchCode(scratch, f.scratchDoubling != 0, f.scratchMinimum != 0);
    uint32_t mode = 0;
    const uint64_t size = ComputeScratchBufferSize(scratch, f.scratchMinimum != 0,
                                                   f.largeScratch != 0, gpuClass, &mode);
    if (size > 0xFFFFFFFFu) return false;
    if (size != 0 && !CreateInitializedGpuBuffer(&variant->scratch, batch,
                                                 static_cast<uint32_t>(size), nullptr)) {
        return false;
    }
    // The interface descriptor from the program information.
    auto* d = reinterpret_cast<uint8_t*>(variant->interfaceDescriptor);
    std::memcpy(d, templates.computeDescriptor, sizeof(templates.computeDescriptor));
    d[6] = static_cast<uint8_t>((d[6] & ~0x05u) | (P[73] & 1) | ((P[74] & 1) << 2));
    d[8] = static_cast<uint8_t>((d[8] & ~0x1Cu) | ((P[75] & 7) << 2));
    const uint16_t fields[3] = {static_cast<uint16_t>(P[77]), static_cast<uint16_t>(P[78]),
                                static_cast<uint16_t>(P[79])};
    std::memcpy(d + 16, fields, sizeof(fields));
    d[21] = static_cast<uint8_t>(P[80]);
    const uint32_t sharedUnits = (P[97] + 4095) / 4096;
    d[22] = static_cast<uint8_t>((IsPowerOfTwo(sharedUnits) ? sharedUnits & 0x1F : 0) |
                                 ((P[81] & 1) << 5) | ((P[82] & 3) << 6));
    d[23] = static_cast<uint8_t>(P[83]);
    // The compute-state fields.
    auto* c = reinterpret_cast<uint8_t*>(state);
    c[8] = static_cast<uint8_t>((c[8] & 0x03u) | ((P[86] & 1) << 2) | ((P[87] & 3) << 3) |
                                ((P[88] & 1) << 5) | ((P[89] & 1) << 6) | ((P[90] & 1) << 7));
    c[8] = static_cast<uint8_t>((c[8] & ~0x03u) | (mode & 3));
    c[9] = static_cast<uint8_t>(P[91]);
    c[10] = static_cast<uint8_t>(P[92]);
    const uint16_t field18 = static_cast<uint16_t>(P[93]);
    std::memcpy(c + 18, &field18, 2);
    uint32_t r = (L3Config(ChosenL3Configs().indexCompute).reg0xB020 & 0xFF) >> 1;
    r = std::max<uint32_t>(r & 0x3F, 2);
    const uint32_t t = gpuClass == 0   ? r / 2
                       : gpuClass == 2 ? r / 4
                       : gpuClass == 3 ? r / 4 + 8
                                       : r;
    const uint16_t field16 = static_cast<uint16_t>(t * 256 - 32);
    std::memcpy(c + 16, &field16, 2);
    return true;
}

void FillComputeWalker(uint32_t* walker, uint32_t simdWidth, uint32_t groupSize) {
    static_assert(sizeof(CommandTemplates().computeWalker) == kCmdComputeWalkerWords * 4);
    std::memcpy(walker, CommandTemplates().computeWalker, kCmdComputeWalkerWords * 4);
    walker[9] = 0xFFFFFFFFu;
    if (simdWidth > 2) return;
    const uint32_t width = 8u << simdWidth;
    const uint32_t threads = std::max<uint32_t>((groupSize + width - 1) / width, 1);
    walker[2] = (((threads - 1) & 0x3F) << 8) | (simdWidth << 30);
    const uint32_t rest = groupSize % width;
    walker[10] = rest == 0 ? (width == 32 ? 0xFFFFFFFFu : (1u << width) - 1) : (1u << rest) - 1;
}

int HwContext::PrepareComputeDispatch(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    if (hw->computeBlock == nullptr) return 0;
    // 1. Room for the whole preparation, in a fresh batch when needed.
    for (int attempt = 0;; ++attempt) {
        if (HwEmissionHasRoom(batch)) break;
        if (attempt == 1) return 0;
        const bool hadCommands = batch->holdsCommands != 0;
        SubmitBatch(hw, context);
        if (hadCommands) EnterComputePipeline(hw, context, true);
    }
    StageKernel* kernel = hw->computeKernel;
    if (kernel == nullptr) return 0;
    // 3. The interface word says whether the counts come from a buffer.
    hw->computeInterface.word = (hw->computeInterface.word & ~kComputeInterfaceIndirect) |
                                (IndirectActive(context) ? kComputeInterfaceIndirect : 0);
    // 4. The variant of the interface word.
    StageVariant* variant = SelectComputeVariant(hw, context);
    int result = 0;
    if (variant != nullptr && variant->ready != 0) {
        if (variant != hw->lastComputeVariant) hw->computeDirty |= kComputeDirtyKernel;
        // A new batch has new heaps: the binding table, samplers and
        // constants of an earlier batch are not in them.
        if (hw->computeStateBatch != batch->batchCount + 1) {
            hw->computeDirty |= kComputeDirtyKernel | kComputeDirtySurfaces | kComputeDirtySamplers;
            hw->computeStateBatch = batch->batchCount + 1;
        }
        // Constants that carry the group counts are the dispatch's own:
        // they are written again for every dispatch.
        if (variant->program.compute.groupCountSlots != 0 &&
            ContextDispatchParameters(context) != nullptr) {
            hw->computeDirty |= kComputeDirtyKernel;
        }
        if ((hw->computeDirty & kComputeDirtySurfaces) != 0) {
            WriteComputeBindingTable(hw, context, kernel);
        }
        if ((hw->computeDirty & kComputeDirtySamplers) != 0) {
            WriteComputeSamplers(hw, context, kernel);
        }
        if ((hw->computeDirty & kComputeDirtyKernel) != 0 &&
            !WriteComputeStateAndConstants(hw, context, variant)) {
            // The constants do not fit: the dispatch starts again in a
            // fresh batch.
            SubmitBatch(hw, context);
            EnterComputePipeline(hw, context, true);
            hw->computeDirty |= kComputeDirtyKernel | kComputeDirtySurfaces | kComputeDirtySamplers;
            hw->lastComputeVariant = nullptr;
            return PrepareComputeDispatch(hw, context);
        }
        uint32_t descriptorOffset = 0;
        if (WriteInterfaceDescriptor(hw, context, variant, &descriptorOffset)) {
            HwPipelineSync(batch, kPreInvalidateStall);
            if (batch->features.periodicStall != 0) batch->everyFourthCounter = 0;
            HwPipelineSync(batch, kComputeCacheInvalidate);
            uint32_t load[4];
            CopyCommand(load, CommandTemplates().computeDescriptorLoad);
            load[2] = 32;
            load[3] = descriptorOffset;
            HwAppend(batch, load, sizeof(load));
            hw->lastComputeVariant = variant;
            result = 1;
        }
    }
    // 6. The per-dispatch state is spent.
    hw->computeGroupFlags = 0;
    hw->computeDirty = 0;
    hw->computeBlock->surfacesWritten = 0;
    hw->computeBlock->samplersWritten = 0;
    return result;
}

void HwContext::EmitComputeWalker(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    const DispatchParameters* d = ContextDispatchParameters(context);
    if (hw->computeKernel == nullptr || d == nullptr) return;
    const StageVariant* variant = SelectComputeVariant(hw, context);
    if (variant == nullptr || variant->ready == 0) return;
    const ComputeProgramInfo& p = variant->program.compute;
    uint32_t walker[kCmdComputeWalkerWords];
    FillComputeWalker(walker, p.simdWidth, p.groupSize);
    const bool predicated = context->renderPredicateActive != 0;
    if (predicated) walker[0] |= kWalkerPredicateEnable;
    OsBuffer* indirect = d->indirect != 0 ? IndirectBuffer(context) : nullptr;
    if (d->indirect != 0) {
        walker[0] |= kWalkerIndirect;
        const uint32_t offset = static_cast<uint32_t>(d->indirectOffset);
        if (batch->features.predicatedIndirect != 0) {
            // The walker is skipped when any group count is zero.
            if (!predicated) {
                EmitLoadRegisterImmediate(context, kRegPredicateResult, 0);
            } else {
                const uint32_t command = CommandTemplates().singleDword0C[0] | kPredicateLoad;
                HwAppend(batch, &command, 4);
            }
            EmitLoadRegisterImmediate(context, kRegPredicateSourceHigh, 0);
            static constexpr uint32_t kOperations[3] = {kPredicateOr, kPredicateOr,
                                                        kPredicateOrLast};
            for (uint32_t i = 0; i < 3; ++i) {
                EmitLoadRegisterFromBuffer(context, indirect, kRegPredicateSource, offset + 4 * i,
                                           kEncoderUsage);
                const uint32_t command = CommandTemplates().singleDword0C[0] | kOperations[i];
                HwAppend(batch, &command, 4);
            }
            walker[0] |= kWalkerPredicateEnable;
        }
        for (uint32_t i = 0; i < 3; ++i) {
            EmitLoadRegisterFromBuffer(context, indirect, kDispatchRegisters[i], offset + 4 * i,
                                       kEncoderUsage);
        }
    } else {
        walker[4] = d->groupsX;
        walker[6] = d->groupsY;
        walker[8] = d->groupsZ;
    }
    HwAppend(batch, walker, sizeof(walker));
    uint32_t flush[2];
    CopyCommand(flush, CommandTemplates().computeStateFlush);
    HwAppend(batch, flush, sizeof(flush));
    if (batch->features.stampAfterDispatch != 0) WriteFenceStamp(hw, context);
    if (batch->features.registerPreservingHwContext != 0) {
        HwAppend(batch, CommandTemplates().singleDword05, 4);
    }
    batch->holdsCommands = 1;
    ++batch->commandStamp;
}

void HwContext::BindComputeKernel(HwContext* hw, GLContext* context, StageKernel* kernel) {
    if (hw->computeKernel == kernel) return;
    StageKernel::AddReference(kernel);
    StageKernel::Release(hw->computeKernel, context);
    hw->computeKernel = kernel;
    hw->lastComputeVariant = nullptr;
    hw->computeDirty |= kComputeDirtyKernel | kComputeDirtySurfaces | kComputeDirtySamplers;
    hw->computeGroupFlags |= 1u;
}

void ResetCachedDrawState(HwContext* hw) {
    HwPipelineState& state = hw->pipeline;
    state.cachedDrawWords[0] = 0;
    state.cachedDrawWords[1] = 0;
    for (int32_t& word : state.cachedStateWords) word = -1;
    state.cachedStateStale = 1;
}
