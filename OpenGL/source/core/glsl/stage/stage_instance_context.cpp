#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "OpenGL/source/core/glsl/compiler_lock.h"
#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/pipeline_objects.h"
#include "OpenGL/source/core/glsl/program/buffer_block_table.h"
#include "OpenGL/source/core/glsl/program/builtin_uniform_updates.h"
#include "OpenGL/source/core/glsl/program/uniform_binding.h"
#include "OpenGL/source/core/glsl/program/uniform_propagation.h"
#include "OpenGL/source/core/glsl/program/uniform_store.h"
#include "OpenGL/source/core/glsl/program/varying_table.h"
#include "OpenGL/source/core/glsl/stage/stage_hw_parameters.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/stage/stage_interface_record.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel_environment.h"
#include "OpenGL/source/core/glsl/stage/stage_variant_keys.h"
#include "OpenGL/source/core/resources/internal_uniforms.h"
#include "compiler/backend/compile_driver.h"
#include "compiler/backend/program_type.h"
#include "compiler/backend/shader_blob.h"
#include "compiler/backend/shader_container.h"
#include "compiler/backend/subroutine_layout.h"
#include "compiler/ilopt/il_optimizer.h"
#include "gl/arb/texture_unit_helpers.h"
#include "gl/core/buffer_object.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/indexed_buffer_binding_table.h"
#include "gl/core/state_validation.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/feedback/feedback_capture.h"
#include "gl/meta/context_resource_access.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "gl/state/context_gl_state.h"
#include "gl/state/matrix_stack.h"
#include "gl/texture/sampler_state.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"
#include "hw/batch_buffer.h"
#include "hw/buffer_surface_state.h"
#include "hw/hw_context.h"
#include "hw/shadow_updates.h"
#include "hw/stage_kernel.h"
#include "hw/surface_slots.h"
#include "hw/texture_sampler_state.h"
#include "hw/texture_surface_state.h"
#include "hw/vertex_fetch.h"
#include "os/constant_upload_ring.h"
#include "os/gpu_resource.h"

// The push constants of a compiled variant: its constant-usage list (two
// bytes an entry: binding in bits 0-3, component mask in 4-7, then the
// 16-byte register) as the list the draw gathers from the bound uniform
// buffers, and the 32-byte units the gathered components fill. False when
// the components would not fit the stage's staging buffer, which the draw
// uploads whole: such a variant is refused, as the stage kernel refuses
// more pushed components than its table holds.
bool SetPushConstants(const CompiledKernelHeader& h, CompiledStageProgram* p,
                      StageProgramInfo* info) {
    if (h.slotMap == nullptr || h.slotRegisterMask == 0 || h.slotMapCount == 0) return true;
    if (h.slotMapCount > std::size(p->pushConstantList)) return false;
    const auto* usage = reinterpret_cast<const uint8_t*>(h.slotMap);
    uint32_t components = 0;
    for (uint32_t i = 0; i < h.slotMapCount; ++i) {
        p->pushConstantList[i] = static_cast<uint16_t>(usage[2 * i] | usage[2 * i + 1] << 8);
        components +=
            static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(usage[2 * i] >> 4)));
    }
    if (components > kConstantStagingBytes / 4) return false;
    p->pushConstantWord = 1;
    p->pushConstantCount = static_cast<uint16_t>(h.slotMapCount);
    info->pushConstantUnits = (components + 7) / 8;
    return true;
}

namespace {

constexpr uint32_t kVertexStage = 0;
constexpr uint32_t kTessControlStage = 1;
constexpr uint32_t kTessEvalStage = 2;
constexpr uint32_t kGeometryStage = 3;
constexpr uint32_t kFragmentStage = 4;
constexpr int32_t kComputeStage = 5;
// State bits after which a dispatch brings the compute stage's constants
// (52-55), storage buffers (52, 58) and atomic counter buffers (52, 57)
// up to date.
constexpr uint64_t kComputeConstantBits = uint64_t{0xF} << 52;
constexpr uint64_t kComputeStorageBufferBits = (uint64_t{1} << 52) | (uint64_t{1} << 58);
constexpr uint64_t kComputeAtomicCounterBits = (uint64_t{1} << 52) | (uint64_t{1} << 57);
constexpr uint64_t kComputeImageBits = uint64_t{1} << 56;
// The clip words of the context's initial clip-stage image.
constexpr uint32_t kInitialClipWord = 0x00150400;

// Whether the binding layout the program type's kernels compile for puts
// constant buffers, textures, images and storage buffers (and, for the
// fragment stage, every colour output) at the binding-table entries the
// hardware side fills. A kernel compiled for another layout would read and
// write other surfaces: the built-in kernel draws instead.
bool LayoutMatchesBindingTable(const ILOptimizer* optimizer, uint32_t programType) {
    if (optimizer == nullptr) return false;
    using R = ResourceLayoutRow;
    const uint32_t* w = optimizer->GetStageResourceLayouts()[programType].words;
    const bool targets = programType != kProgramFragment ||
                         (w[R::kFragmentOutputBase] == kBindingSlotRenderTargets &&
                          w[R::kFragmentOutputDefault] == kBindingSlotRenderTargets);
    return targets && w[R::kBaseA] == kBindingSlotBuffers && w[R::kBaseG] == kBindingSlotTextures &&
           w[R::kBaseB] == kBindingSlotImages;
}

// The inputs of a compiled vertex variant, in the order of its payload
// registers (ascending input registers): the vertex and instance ids as
// system values, every other input an attribute named by its input
// register, which the stage's input-location map turns into a slot.
void DeriveVertexInputLayout(const VertexCompiledKernel& compiled, const ShaderSetObject* stage,
                             VertexKernelInputLayout* layout) {
    *layout = {};
    for (uint32_t r = 0; r < 32; ++r) {
        if ((compiled.header.declaredInputs & (1u << r)) == 0) continue;
        VertexKernelInput& input = layout->inputs[layout->count++];
        if (compiled.usage25InputFlag != 0 && compiled.usage25InputRegister == r) {
            input = {25, 1, 1};
            ++layout->systemCount;
        } else if (compiled.usage27InputFlag != 0 && compiled.usage27InputRegister == r) {
            input = {27, 1, 0};
            ++layout->systemCount;
        } else {
            input = {r, 0, 0};
            // Every slot counts as read here: the map's own entry.
            // Without a GLSL stage (ARB and fixed-function kernels) the
            // register reads the conventional attribute of its usage: the
            // position slot, the colour slots, the texture coordinate sets.
            // Material inputs read the material arrays, which share no
            // numbers with the attribute slots.
            if (stage == nullptr && IsMaterialInputUsage(r)) continue;
            const uint32_t slot = stage != nullptr ? MappedInputSlot(*stage, r, ~0u)
                                                   : FixedFunctionInputSlot(r, 1u << 16);
            if (slot < 32) layout->consumedMask |= 1u << slot;
        }
    }
}

// The entry slots of the front colours whose back colour the vertex entry
// holds in the next slot: `backOf[r]` is the register of the back colour
// that pairs with the front colour in register r, or -1.
uint32_t EntryColourPairs(uint32_t outputRegisters, const std::array<int32_t, 32>& backOf) {
    uint32_t pairs = 0;
    for (uint32_t r = 0; r < 31; ++r) {
        if (((outputRegisters >> r) & 1u) == 0 || backOf[r] < 0) continue;
        const uint32_t above = outputRegisters & ~((2u << r) - 1);
        if (above == 0 || static_cast<int32_t>(std::countr_zero(above)) != backOf[r]) continue;
        pairs |= 1u << std::popcount(outputRegisters & ((1u << r) - 1));
    }
    return pairs;
}

// The fixed-function and ARB kernels write the front and back primary
// colours to IL outputs 2 and 3 and the secondary colours to 4 and 5.
uint32_t FixedFunctionColourPairs(uint32_t outputRegisters) {
    std::array<int32_t, 32> backOf;
    backOf.fill(-1);
    backOf[2] = 3;
    backOf[4] = 5;
    return EntryColourPairs(outputRegisters, backOf);
}

// A GLSL vertex stage pairs each front colour output with the nearest
// back colour output of the same colour above it, as the producer's output
// pruning keeps them.
uint32_t StageColourPairs(uint32_t outputRegisters, const StageInterfaceRecord& outputs) {
    std::array<int32_t, 32> backOf;
    backOf.fill(-1);
    const uint32_t ranks = std::min<uint32_t>(outputs.entryCount, kInterfaceRegisters);
    for (uint32_t k = 0; k < ranks; ++k) {
        const bool front0 = outputs.isFrontColour0[k] != 0;
        if (!front0 && outputs.isFrontColour1[k] == 0) continue;
        const int32_t front = outputs.registerOfRank[k];
        if (front < 0 || front >= 32) continue;
        for (uint32_t j = 0; j < ranks; ++j) {
            const uint8_t back = front0 ? outputs.isBackColour0[j] : outputs.isBackColour1[j];
            const int32_t r = outputs.registerOfRank[j];
            if (back == 0 || r <= front || r >= 32) continue;
            if (backOf[front] < 0 || r < backOf[front]) backOf[front] = r;
        }
    }
    return EntryColourPairs(outputRegisters, backOf);
}

// Every buffer slot reaches the binding table: the uniform storage and the
// uniform blocks a kernel reads through its binding table are bound there.
void ListEveryBufferBinding(StageProgramInfo* info) {
    info->bufferBindingCount = kStageSlots;
    for (uint32_t i = 0; i < kStageSlots; ++i) info->bufferBindings[i] = static_cast<uint8_t>(i);
}

// Every image slot reaches the binding table, slot i at the images' entry
// i, as the program's layout numbers them.
void ListEveryImageSlot(StageProgramInfo* info) {
    info->imageCount = kStageSlots;
    for (uint32_t i = 0; i < kStageSlots; ++i) info->imageSlots[i] = static_cast<int8_t>(i);
}

// Where feedback capture finds a program's outputs, by what they are rather
// than by register: its gl_FrontColor, gl_FrontSecondaryColor, gl_TexCoord[]
// (the sets follow the first one's register by register) and the register
// of its gl_FogFragCoord at their entry registers; its gl_Position stays in
// the entry's position slot (-1); no other output is captured. `mask` is
// the registers the stage's vertex entry holds, in entry order.
void MapProgramCaptureOutputs(uint32_t mask, const StageInterfaceRecord* outputs,
                              StageKernel* kernel) {
    std::fill(std::begin(kernel->outputRegisters), std::end(kernel->outputRegisters), -1);
    if (outputs == nullptr) return;
    const uint32_t ranks = std::min<uint32_t>(outputs->entryCount, kInterfaceRegisters);
    for (uint32_t k = 0; k < ranks; ++k) {
        const int32_t r = outputs->registerOfRank[k];
        if (r < 0 || r >= 32 || ((mask >> r) & 1u) == 0) continue;
        const auto entry = static_cast<int32_t>(std::popcount(mask & ((1u << r) - 1)));
        if (outputs->isFrontColour0[k] != 0) kernel->outputRegisters[kCaptureOutputColor] = entry;
        if (outputs->isFrontColour1[k] != 0) {
            kernel->outputRegisters[kCaptureOutputSecondaryColor] = entry;
        }
        if (outputs->isTexCoord[k] != 0 && outputs->firstTexCoordRegister >= 0) {
            const int32_t set = outputs->firstTexCoordSet + (r - outputs->firstTexCoordRegister);
            if (set >= 0 && set < 8) kernel->outputRegisters[kCaptureOutputTexCoord0 + set] = entry;
        }
    }
    const int32_t fog = outputs->hasUsage15 != 0 ? outputs->usage15Register : -1;
    if (fog >= 0 && fog < 32 && ((mask >> fog) & 1u) != 0) {
        kernel->outputRegisters[kCaptureOutputFogCoord] =
            static_cast<int32_t>(std::popcount(mask & ((1u << fog) - 1)));
    }
}

// The register and component of the fog coordinate an interface record
// names, for the fragment key's fog fields.
void SetFogCoordinate(const StageInterfaceRecord* record, StageProgramInfo* info) {
    if (record == nullptr || record->hasUsage15 == 0 || record->usage15Register < 0) return;
    info->hasFogCoordinate = 1;
    info->fogCoordinateRegister = static_cast<uint8_t>(record->usage15Register & 0x1F);
    info->fogCoordinateComponent = static_cast<uint8_t>(record->usage15Component & 3);
}

// The hardware side's kernel of a compiled vertex variant: its code,
// stage command and entry size are the variant's, its input layout the
// one derived from its inputs; the hardware side uploads and keys it as
// its own. Null when the variant has no code or its binding layout is not
// the hardware side's.
StageKernel* MakeVertexHwKernel(const ILOptimizer* optimizer, const VertexVariantRecord& record,
                                const ShaderSetObject* stage,
                                const StageInterfaceRecord* outputInterface) {
    const auto* compiled = reinterpret_cast<const VertexCompiledKernel*>(record.result->kernel);
    if (!LayoutMatchesBindingTable(optimizer, kProgramVertex) || compiled == nullptr ||
        compiled->code == nullptr || compiled->codeSize == 0) {
        return nullptr;
    }
    StageKernel* kernel = StageKernel::Create(kHwStageVertex);
    if (kernel == nullptr) return nullptr;
    CompiledStageProgram& p = kernel->program;
    p.code = compiled->code;
    p.codeSize = compiled->codeSize;
    p.scratchSize = compiled->scratchSize;
    p.threadCount = compiled->maxThreadIndex;
    std::memcpy(p.command, record.packet, sizeof(record.packet));
    p.entries[0][0] = record.entries[0][0];
    kernel->info.bindingTableEntries = compiled->bindingTableSize;
    kernel->info.samplerCount = compiled->samplerGroups;
    kernel->info.samplerStateCount = compiled->samplerStateCount;
    // Every unit's texture reaches the binding table.
    kernel->info.textureUnitCount = kStageSlots;
    kernel->info.textureUnitUsedMask = (1u << kStageSlots) - 1;
    kernel->info.attributeCount =
        static_cast<uint32_t>(std::popcount(compiled->header.declaredInputs));
    kernel->info.outputCount = compiled->outputCount;
    kernel->info.outputRegisterMask = compiled->entryOutputMask;
    kernel->info.ioRegistersKnown = 1;
    SetFogCoordinate(outputInterface, &kernel->info);
    if (stage == nullptr) {
        kernel->info.colourPairMask = FixedFunctionColourPairs(compiled->entryOutputMask);
    } else if (outputInterface != nullptr) {
        kernel->info.colourPairMask = StageColourPairs(compiled->entryOutputMask, *outputInterface);
    }
    if (!SetPushConstants(compiled->header, &p, &kernel->info)) {
        StageKernel::Release(kernel, nullptr);
        return nullptr;
    }
    ListEveryBufferBinding(&kernel->info);
    kernel->clipWordA = kInitialClipWord;
    // A variant that clips to the user planes writes the distances the
    // clip state enables; their equations come with its constants.
    kernel->clipWordB = compiled->userClipPlaneMask;
    kernel->clipFromPlanes = compiled->userClipPlaneMask != 0 ? 1 : 0;
    kernel->clipFlags = compiled->userClipPlaneMask != 0 ? 3 : 0;
    p.wantsClipPlanes = compiled->userClipPlaneMask != 0 ? 1 : 0;
    p.wantsDrawStart = compiled->drawStartInPayload != 0 ? 1 : 0;
    // Points take the width the vertex header carries.
    kernel->outputFlagA = compiled->writesPointSize != 0 ? 1 : 0;
    // Where feedback capture finds each output: its entry register past the
    // header and position, and past the two clip-distance registers that
    // follow them when the variant writes the distances.
    for (uint32_t r = 0; r < 32; ++r) {
        const uint32_t bit = 1u << r;
        kernel->outputRegisters[r] =
            (compiled->entryOutputMask & bit) != 0
                ? static_cast<int32_t>(std::popcount(compiled->entryOutputMask & (bit - 1)))
                : -1;
    }
    if (stage != nullptr) {
        MapProgramCaptureOutputs(compiled->entryOutputMask, outputInterface, kernel);
    }
    kernel->twoRegisterHeader = compiled->userClipPlaneMask != 0 ? 1 : 0;
    DeriveVertexInputLayout(*compiled, stage, &kernel->inputLayout);
    kernel->hasInputLayout = 1;
    return kernel;
}

// The IL output registers (below 32) a stage's vertex entry holds after
// its header, one slot each by ascending register, as its interface record
// ranks them.
uint32_t InterfaceOutputRegisters(const StageInterfaceRecord& outputs) {
    uint32_t mask = 0;
    const uint32_t ranks = std::min<uint32_t>(outputs.entryCount, kInterfaceRegisters);
    for (uint32_t k = 0; k < ranks; ++k) {
        const int32_t r = outputs.registerOfRank[k];
        if (r >= 0 && r < 32) mask |= 1u << r;
    }
    return mask;
}

// The hardware side's kernel of a compiled tessellation control,
// tessellation evaluation or geometry variant: its program record filled
// from the variant (the stage commands are built from it), the variant's
// upload as its code and scratch, its binding-table, sampler and constant
// figures, and, for a stage that feeds the rasteriser, the outputs its
// vertex entry holds. Null when the variant has no code, its constants do
// not fit or its binding layout is not the hardware side's.
template <class Compiled, class Record>
StageKernel* MakeLaterStageHwKernel(const ILOptimizer* optimizer, uint32_t programType,
                                    HwStage hwStage, const Record& record,
                                    const StageInterfaceRecord* outputInterface,
                                    void (*fill)(const Compiled&, CompiledStageProgram*)) {
    const auto* compiled = reinterpret_cast<const Compiled*>(record.result->kernel);
    if (!LayoutMatchesBindingTable(optimizer, programType) || compiled == nullptr) return nullptr;
    StageKernel* kernel = StageKernel::Create(hwStage);
    if (kernel == nullptr) return nullptr;
    CompiledStageProgram& p = kernel->program;
    fill(*compiled, &p);
    if (p.code == nullptr || p.codeSize == 0 || record.gpu.code == nullptr ||
        !SetPushConstants(compiled->header, &p, &kernel->info)) {
        StageKernel::Release(kernel, nullptr);
        return nullptr;
    }
    // The variant's upload is the one copy of its code on the GPU.
    kernel->sourceCode = record.gpu.code;
    kernel->sourceScratch = record.gpu.scratch;
    StageProgramInfo& info = kernel->info;
    info.bindingTableEntries = compiled->bindingTableSize;
    info.samplerCount = compiled->samplerGroups;
    info.samplerStateCount = compiled->samplerStateCount;
    info.textureUnitCount = kStageSlots;
    info.textureUnitUsedMask = (1u << kStageSlots) - 1;
    info.outputCount = compiled->outputCount;
    if (outputInterface != nullptr) {
        info.outputRegisterMask = InterfaceOutputRegisters(*outputInterface);
        info.ioRegistersKnown = 1;
        info.colourPairMask = StageColourPairs(info.outputRegisterMask, *outputInterface);
        SetFogCoordinate(outputInterface, &info);
    }
    ListEveryBufferBinding(&info);
    ListEveryImageSlot(&info);
    kernel->clipWordA = kInitialClipWord;
    // A stage that feeds the rasteriser is what the feedback capture reads.
    MapProgramCaptureOutputs(info.outputRegisterMask, outputInterface, kernel);
    // As the vertex stage's: points take the width the vertex header carries.
    if constexpr (requires { compiled->writesPointSize; })
        kernel->outputFlagA = compiled->writesPointSize != 0 ? 1 : 0;
    return kernel;
}

// The fragment properties the windower, fragment-shader and attribute-setup
// commands take from a compiled variant: 0 the input coverage mask (its
// registers follow the position offsets in the payload), 1-6 the barycentric
// sets the payload holds (perspective pixel, centroid, sample, then the
// non-perspective ones), 7 position-ZW interpolation, 8 source W, 9 source
// depth, 10 early depth-stencil control, 11 depth output, 12-13 the two
// discard flags, 14 per-sample
// dispatch, 15 colour outputs, 17 the flat-interpolation mask. The payload
// the kernel was compiled for starts after the registers these announce.
// The payload items of a fragment kernel that the draw supplies as push
// constants: the index block (families 9 and 10: bytes 0, 1, 2, 3, which
// the sample number adds to the thread's first sample) and the drawable's
// height.
constexpr uint32_t kPayloadItemIndexBlock = 0x01;
constexpr uint32_t kPayloadItemDrawableHeight = 0x04;
// Family 9's input coverage mask is 1 wherever the raster mask, all ones
// without multisample rasterization, meets the dispatch mask.
constexpr uint32_t kPayloadItemRasterMask = 0x40;

void SetFragmentProperties(const FragmentCompiledKernel& c, uint32_t* properties) {
    properties[0] = c.payloadFlag != 0 ? 1 : 0;
    for (uint32_t i = 0; i < 6; ++i) properties[1 + i] = c.interpolationFlags[i] != 0 ? 1 : 0;
    properties[7] = c.driverModeB & 3;
    properties[8] = c.driverFlagY != 0 ? 1 : 0;
    properties[9] = c.driverFlagX != 0 ? 1 : 0;
    properties[10] = c.imageUse & 3;
    properties[11] = c.depthMode & 3;
    properties[12] = c.discardFlags[0] != 0 ? 1 : 0;
    properties[13] = c.discardFlags[1] != 0 ? 1 : 0;
    properties[14] = c.usage28Or29Flag != 0 ? 1 : 0;
    properties[15] = static_cast<uint32_t>(std::popcount(c.colourMask));
    properties[17] = c.interpolationMask;
}

// The hardware side's kernel of a compiled fragment variant (its programs
// already in their dispatch slots): the programs in one code block at the
// offsets the variant's upload used, the fragment-stage command from the
// variant's binding table, sampler, dispatch and thread fields, its
// computed-depth mode and input count. Null when the variant has no
// program to dispatch or its binding layout is not the hardware side's.
constexpr uint32_t kUsageTexCoord = 9, kPointCoordIndex = 8, kFirstTexCoordRegister = 7;

// The usage index of a fragment input register of texture-coordinate
// usage, or -1 for a register of another usage.
int32_t TexCoordUsageIndex(const ShaderContainer* container, uint32_t r) {
    for (uint32_t c = 0; container != nullptr && c < 4; ++c) {
        if (GetComponentUsage(&container->inputs, r, c) == kUsageTexCoord)
            return static_cast<int32_t>(GetComponentValue(&container->inputs, r, c));
    }
    return -1;
}

// The input registers a fragment stage declares as the point coordinates:
// texture-coordinate usage with usage index 8.
uint32_t PointCoordInputRegisters(const ShaderContainer* container) {
    uint32_t mask = 0;
    for (uint32_t r = 0; r < 32; ++r) {
        if (TexCoordUsageIndex(container, r) == static_cast<int32_t>(kPointCoordIndex))
            mask |= 1u << r;
    }
    return mask;
}

// The input registers a fragment stage declares as gl_PrimitiveID (usage
// 26 on a component), which the attribute setup fills with the primitive
// id where the previous stage does not write it.
uint32_t PrimitiveIdInputRegisters(const ShaderContainer* container) {
    constexpr uint32_t kUsagePrimitiveId = 26;
    uint32_t mask = 0;
    for (uint32_t r = 0; container != nullptr && r < 32; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            if (GetComponentUsage(&container->inputs, r, c) == kUsagePrimitiveId) mask |= 1u << r;
        }
    }
    return mask;
}

// A GLSL stage declares the elements of gl_TexCoord in consecutive
// registers from set 0, each with usage index 0: where the kernel found no
// set in its register 7 + k, the sets are the registers counted from the
// first such input (the shift of that register from 7), and the mask
// names them.
void FindGlslTexCoordInputs(const ShaderContainer* container, uint32_t planes,
                            StageProgramInfo* info) {
    if (info->texCoordInputMask != 0) return;
    int32_t first = -1;
    uint32_t mask = 0;
    for (uint32_t r = 0; r < 32; ++r) {
        if (((planes >> r) & 1u) == 0 || TexCoordUsageIndex(container, r) != 0) continue;
        if (first < 0) first = static_cast<int32_t>(r);
        mask |= 1u << r;
    }
    if (first < 0) return;
    info->texCoordInputMask = mask;
    info->texCoordRegisterShift = first - static_cast<int32_t>(kFirstTexCoordRegister);
}

// The program record of a compiled fragment variant: its dispatch
// programs in one block (kept in `code`), the fragment-stage fields, the
// scratch and thread figures, the properties and the push constants (whose
// size goes to `info`). False without code or when the constants do not
// fit.
bool FillFragmentProgram(const FragmentCompiledKernel& compiled, std::vector<uint8_t>* code,
                         CompiledStageProgram* p, StageProgramInfo* info) {
    if ((compiled.kernelPresent[0] | compiled.kernelPresent[1] | compiled.kernelPresent[2]) == 0)
        return false;
    FragmentStageFields v{};
    std::vector<uint8_t> block = FragmentCodeBlock(compiled, v.offsets);
    if (block.empty()) return false;
    v.bindingTableEntries = compiled.bindingTableSize;
    v.samplerCount = compiled.samplerGroups;
    v.samplerStateCount = compiled.samplerStateCount;
    v.singleProgramFlow = compiled.driverFlag;
    for (uint32_t i = 0; i < 3; ++i) {
        v.enabled[i] = compiled.kernelPresent[i];
        v.start[i] = compiled.startValue[i];
    }
    // The position offsets the kernel's payload holds after its depth and W.
    v.positionOffset = compiled.driverModeA & 3;
    v.flag9 = compiled.hasInputs;
    v.flag10 = compiled.hasConstants;
    *code = std::move(block);
    p->code = code->data();
    p->codeSize = static_cast<uint32_t>(code->size());
    p->scratchSize = compiled.scratchSize;
    p->threadCount = compiled.maxThreadIndex;
    p->fragment = v;
    SetFragmentProperties(compiled, p->properties);
    p->wantsIndexBlock = (compiled.payloadItemMask & kPayloadItemIndexBlock) != 0 ? 1 : 0;
    p->wantsDrawableHeight = (compiled.payloadItemMask & kPayloadItemDrawableHeight) != 0 ? 1 : 0;
    p->wantsRasterMask = (compiled.payloadItemMask & kPayloadItemRasterMask) != 0 ? 1 : 0;
    p->inputCount = compiled.inputCount;
    return SetPushConstants(compiled.header, p, info);
}

// The head bits of the hardware context's fragment key that the hardware
// side keeps (the override bit, fog, colour clamping, the quad flag and the
// other draw-time bits of bytes 0-3); the colour interpolation mode, the
// block flags and the rest of the key are the back-end kernel's.
constexpr uint64_t kHwOwnedKeyHead = 0xFFFFFFF0u;
// The fog fields after the fog-in-use bit: without fog they change nothing
// the back end compiles.
constexpr uint64_t kFogFieldsHead = 0x001FFFC0u;
constexpr uint64_t kFogInUseHead = uint64_t{1} << 5;

// The back end's key of a hardware fragment variant: the kernel's own key
// with the draw-time head bits of the hardware context's key and its
// draw-buffer byte.
VariantKey BackEndFragmentKey(const VariantKey& own, const VariantKey& hwKey) {
    uint64_t hwHead = VariantKeyHead(hwKey);
    if ((hwHead & kFogInUseHead) == 0) hwHead &= ~kFogFieldsHead;
    uint64_t head = 0;
    std::memcpy(&head, own.bytes, sizeof(head));
    head = (head & ~kHwOwnedKeyHead) | (hwHead & kHwOwnedKeyHead);
    VariantKey key = own;
    std::memcpy(key.bytes, &head, sizeof(head));
    // The hardware key holds the byte for a kernel that broadcasts its colour.
    const bool buffers = (VariantKeyFlags(hwKey) & kVariantKeyHasDrawBuffers) != 0;
    uint8_t& flags = key.bytes[kVariantKeyFlagsByte];
    flags = static_cast<uint8_t>((flags & ~kVariantKeyHasDrawBuffers) |
                                 (buffers ? kVariantKeyHasDrawBuffers : 0));
    key.bytes[kVariantKeyDrawBuffers] = buffers ? hwKey.bytes[kVariantKeyDrawBuffers] : 0;
    // The external-image blocks of the sampled textures are the hardware
    // key's.
    constexpr uint8_t kExternal = kVariantKeyHasExternalCodes | kVariantKeyHasExternalFlags;
    flags = static_cast<uint8_t>((flags & ~kExternal) | (VariantKeyFlags(hwKey) & kExternal));
    for (const uint8_t block : {kVariantKeyHasExternalCodes, kVariantKeyHasExternalFlags}) {
        const uint32_t at =
            block == kVariantKeyHasExternalCodes ? kVariantKeyExternalCodes : kVariantKeyExternalFlags;
        if ((flags & block) != 0) {
            std::memcpy(key.bytes + at, hwKey.bytes + at, 16);
        } else {
            std::memset(key.bytes + at, 0, 16);
        }
    }
    return key;
}

// The variant of a hardware fragment key in the back-end kernel's map: the
// back-end key is the one of the variant the hardware kernel was made from
// with the key's draw-time and context parts; a variant compiled or found there gets
// its hardware side (its program record, command image and the record's
// uploaded code) on its first selection, and keeps it for every hardware
// kernel made from the same back-end kernel.
StageVariant* FindFragmentHwVariant(StageKernel* hw, GLContext* context, const VariantKey& hwKey,
                                    bool* inserted) {
    *inserted = false;
    auto* kernel = static_cast<FragmentKernel*>(hw->variantSource);
    if (kernel == nullptr) return nullptr;
    // The parts that follow the context (colour mode, y direction,
    // swizzles, address modes) are the key's: a selection that runs without
    // the stage kernel's own (the raster rectangles) still meets them.
    VariantKey key = BackEndFragmentKey(hw->sourceKey, hwKey);
    TakeContextFragmentKeyParts(&key, hwKey);
    FragmentVariantRecord* record = nullptr;
    {
        CompilerLockHold lock;
        const ContextStageKernels kernels(context);
        const StageKernelEnvironment* env = kernels.Get();
        bool compiled = false;
        record = env != nullptr ? kernel->FindOrCompileVariant(*env, key, &compiled) : nullptr;
    }
    if (record == nullptr) return nullptr;
    if (record->hardware != nullptr) return record->hardware;
    StageVariant* variant = CreateStageVariant();
    if (variant == nullptr) return nullptr;
    record->hardware = variant;
    *inserted = true;
    variant->fragmentKey = hwKey;
    const auto* compiled = reinterpret_cast<const FragmentCompiledKernel*>(record->result->kernel);
    CompiledStageProgram& p = variant->program;
    StageProgramInfo info = hw->info;
    info.pushConstantUnits = 0;
    const bool filled =
        compiled != nullptr && FillFragmentProgram(*compiled, &variant->ownCode, &p, &info);
    p.fogInputRegister = static_cast<uint8_t>((VariantKeyHead(hwKey) >> 10) & 0x1F);
    variant->pushConstantUnits = info.pushConstantUnits;
    // The record's upload is the one copy of the variant's code on the GPU.
    variant->borrowed = 1;
    variant->code = record->gpu.code;
    variant->scratch = record->gpu.scratch;
    FinishFragmentVariant(context, hw, variant, filled);
    return variant;
}

StageKernel* MakeFragmentHwKernel(const ILOptimizer* optimizer, FragmentKernel* source,
                                  const FragmentVariantRecord& record,
                                  const ShaderContainer* container) {
    const auto* compiled = reinterpret_cast<const FragmentCompiledKernel*>(record.result->kernel);
    if (!LayoutMatchesBindingTable(optimizer, kProgramFragment) || compiled == nullptr) {
        return nullptr;
    }
    StageKernel* kernel = StageKernel::Create(kHwStageFragment);
    if (kernel == nullptr) return nullptr;
    CompiledStageProgram& p = kernel->program;
    if (!FillFragmentProgram(*compiled, &kernel->ownCode, &p, &kernel->info)) {
        StageKernel::Release(kernel, nullptr);
        return nullptr;
    }
    // The variants are the back-end kernel's: `record` is its current one.
    kernel->findVariant = FindFragmentHwVariant;
    kernel->variantSource = source;
    kernel->sourceKey = source->currentVariant->first;
    kernel->keysDrawBuffers = source->colourBroadcast;
    kernel->info.bindingTableEntries = compiled->bindingTableSize;
    kernel->info.samplerCount = compiled->samplerGroups;
    kernel->info.samplerStateCount = compiled->samplerStateCount;
    kernel->info.inputCount = compiled->inputCount;
    kernel->info.inputRegisterMask = compiled->planeInputMask;
    kernel->info.texCoordInputMask = compiled->texCoordInputMask;
    kernel->info.pointCoordInputMask = PointCoordInputRegisters(container);
    kernel->info.primitiveIdInputMask = PrimitiveIdInputRegisters(container);
    FindGlslTexCoordInputs(container, compiled->planeInputMask, &kernel->info);
    kernel->info.ioRegistersKnown = 1;
    kernel->info.inputMoveFirst = source->inputMoveFirst;
    kernel->info.inputMoveCount = source->inputMoveCount;
    SetFogCoordinate(source->inputInterface, &kernel->info);
    ListEveryBufferBinding(&kernel->info);
    ListEveryImageSlot(&kernel->info);
    // Every unit's texture reaches the binding table.
    kernel->info.textureUnitCount = kStageSlots;
    kernel->info.textureUnitUsedMask = (1u << kStageSlots) - 1;
    kernel->clipWordA = kInitialClipWord;
    return kernel;
}

// Whether the compute stage's binding layout is the hardware side's compute
// binding table: images and storage buffers from entry 0, textures from
// 16, constant buffers from 40.
bool ComputeLayoutMatchesBindingTable(const ILOptimizer* optimizer) {
    if (optimizer == nullptr) return false;
    using R = ResourceLayoutRow;
    const uint32_t* w = optimizer->GetStageResourceLayouts()[kProgramCompute].words;
    return w[R::kBaseA] == kComputeBindingBuffers && w[R::kBaseG] == kComputeBindingTextures &&
           w[R::kBaseB] == 0 && w[R::kLastB] < kStageSlots;
}

// The hardware side's kernel of a compiled compute variant: its code, its
// program information words (the descriptor and compute-state fields), its
// width and group size, and a copy of its per-thread payload as the
// dispatch's constant data (the dispatch reads it after the stage kernel
// may be gone). Image and storage-buffer slot i is binding-table entry i;
// every texture unit and constant-buffer slot the stage binds is placed.
// Null when the variant has no code or its binding layout is not the
// hardware side's.
StageKernel* MakeComputeHwKernel(const ILOptimizer* optimizer, const ComputeVariantRecord& record) {
    const auto* compiled = reinterpret_cast<const ComputeCompiledKernel*>(record.result->kernel);
    if (!ComputeLayoutMatchesBindingTable(optimizer) || compiled == nullptr ||
        compiled->code == nullptr || compiled->codeSize == 0) {
        return nullptr;
    }
    StageKernel* kernel = StageKernel::Create(kHwStageCompute);
    if (kernel == nullptr) return nullptr;
    const auto* payload = compiled->payload;
    try {
        if (payload != nullptr) {
            kernel->ownConstants.assign(payload, payload + compiled->payloadSize);
        }
    } catch (const std::bad_alloc&) {
        StageKernel::Release(kernel, nullptr);
        return nullptr;
    }
    CompiledStageProgram& p = kernel->program;
    p.code = compiled->code;
    p.codeSize = compiled->codeSize;
    p.scratchSize = compiled->scratchSize;
    p.threadCount = compiled->maxThreadIndex;
    // The program information words the descriptor and the compute state
    // read: from word 73 on, the compiled record's values after its code
    // size, in their order.
    const ComputeCompiledKernel& c = *compiled;
    const uint32_t values[] = {c.zeroA[0],        c.zeroA[1],
                               c.samplerGroups,   c.bindingTableSize,
                               c.zeroB,           c.payloadRegisters,
                               c.threadsPerGroup, c.driverZero,
                               c.barrierFlag,     c.zeroC,
                               c.driverWord,      c.constantRegisterPairs,
                               c.scratchSize,     c.constants[0],
                               c.constants[1],    c.constants[2],
                               c.constants[3],    c.constants[4],
                               c.constants[5],    c.maxThreadIndex,
                               c.zeroD,           c.payloadSize,
                               c.zeroE,           c.simdMode,
                               c.sharedSize};
    static_assert(73 + std::size(values) == sizeof(ComputeProgramInfo::words) / 4);
    std::copy(std::begin(values), std::end(values), p.compute.words + 73);
    p.compute.simdWidth = compiled->simdMode;
    p.compute.groupSize = compiled->groupInvocations;
    const std::vector<uint8_t>& constants = kernel->ownConstants;
    p.compute.constantData = constants.empty() ? nullptr : constants.data();
    p.compute.constantBytes = static_cast<uint32_t>(constants.size());
    // The dispatch writes its group counts where the payload holds them.
    p.compute.groupCountSlots = compiled->groupCountSlots;
    p.compute.groupCountSlotStride = compiled->groupCountSlotStride;
    p.compute.groupCountFirstSlot = compiled->groupCountRegister;
    StageProgramInfo& info = kernel->info;
    info.bindingTableEntries = compiled->bindingTableSize;
    info.samplerCount = compiled->samplerGroups;
    info.samplerStateCount = compiled->samplerStateCount;
    info.samplerMask = (1u << kStageSlots) - 1;
    info.textureUnitCount = kStageSlots;
    info.textureUnitUsedMask = (1u << kStageSlots) - 1;
    ListEveryBufferBinding(&info);
    ListEveryImageSlot(&info);
    return kernel;
}

// The current record of a stage kernel whose last selection left a usable
// variant, or null.
template <class Kernel>
const typename Kernel::Record* UsableRecord(ShaderStageKernel* kernel) {
    auto* stage = static_cast<Kernel*>(kernel);
    const auto* record = stage->valid != 0 ? stage->CurrentRecord() : nullptr;
    return record != nullptr && record->result != nullptr ? record : nullptr;
}

// The instance's hardware kernel for its kernel's current variant, made
// again when the variant changed; null where nothing compiled.
StageKernel* CurrentHwKernel(GLContext* context, StageInstance* instance) {
    return MakeStageHwKernel(context, instance->stageKernel, instance->stage, instance->owner,
                             &instance->hwKernel, &instance->hwKernelVariant);
}

// The subroutine layout of the kernel's current variant (each stage's
// result record has its own).
const SubroutineLayout* CurrentSubroutineLayout(uint32_t programType,
                                                const ShaderStageKernel* kernel) {
    const void* result = kernel->CurrentResult();
    if (result == nullptr) return nullptr;
    switch (programType) {
        case 0:
            return static_cast<const VertexVariantResult*>(result)->subroutineLayout;
        case 2:
            return static_cast<const FragmentVariantResult*>(result)->subroutineLayout;
        case 5:
            return static_cast<const ComputeVariantResult*>(result)->subroutineLayout;
        default:
            return static_cast<const StageVariantResult*>(result)->subroutineLayout;
    }
}

// The binding-table entry of a stage's subroutine table.
constexpr uint32_t kSubroutineTableSlot = 15;

// A buffer surface of one of the stage's first 16 binding-table entries,
// for the compute block or a graphics stage. `stamp` tells a new storage
// from the one the slot held, even at a reused address.
void BindStageBufferSurface(GLContext* context, uint32_t programType,
                            const SurfaceStateRecord& state, uint32_t offset,
                            GpuBufferResource* resource, uint32_t stamp, uint32_t slot) {
    UploadBuffer holder{};
    holder.resource = resource;
    if (programType == kHwStageCompute) {
        BindHwComputeBufferSurface(context, &state, offset, &holder, stamp, slot);
    } else {
        BindHwStageBufferSurface(context, static_cast<int>(programType), &state, offset, &holder,
                                 stamp, slot);
    }
}

// Each subroutine table buffer is a new storage.
std::atomic<uint32_t> g_subroutineTableStamp{0};

// The selection of the kernel for the context's current keys.
bool SelectForContext(GLContext* context, ShaderStageKernel* kernel) {
    const ContextStageKernels kernels(context);
    return kernels.Get() != nullptr && kernel->SelectVariant(*kernels.Get());
}

}  // namespace

uint32_t FragmentInputSlotCount(ShaderStageKernel* kernel) {
    if (kernel == nullptr) return 0;
    const FragmentVariantRecord* record = UsableRecord<FragmentKernel>(kernel);
    const auto* compiled =
        record != nullptr ? reinterpret_cast<const FragmentCompiledKernel*>(record->result->kernel)
                          : nullptr;
    return compiled != nullptr ? compiled->inputCount : 0;
}

uint32_t FragmentInputsOutOfPlace(ShaderStageKernel* fragment, ShaderStageKernel* vertex) {
    if (fragment == nullptr || vertex == nullptr || vertex->programType != kProgramVertex)
        return 0;
    const FragmentVariantRecord* f = UsableRecord<FragmentKernel>(fragment);
    const VertexVariantRecord* v = UsableRecord<VertexKernel>(vertex);
    if (f == nullptr || v == nullptr) return 0;
    const auto* in = reinterpret_cast<const FragmentCompiledKernel*>(f->result->kernel);
    const auto* out = reinterpret_cast<const VertexCompiledKernel*>(v->result->kernel);
    if (in == nullptr || out == nullptr) return 0;
    // Input i reads the output slot the registers below its own fill.
    uint32_t inputs = in->planeInputMask, misplaced = 0;
    for (uint32_t i = 0; inputs != 0; ++i, inputs &= inputs - 1) {
        const uint32_t below = (1u << std::countr_zero(inputs)) - 1;
        if (i >= kAttributeSetupEntries &&
            std::popcount(out->entryOutputMask & below) != static_cast<int>(i))
            ++misplaced;
    }
    return misplaced;
}

bool StageMakesHwKernels(uint32_t stage, int32_t coreFamily) {
    if (stage == kVertexStage || stage == kFragmentStage ||
        stage == static_cast<uint32_t>(kComputeStage)) {
        return true;
    }
    // The back end compiles the tessellation control stage for core
    // families 9 to 12, the tessellation evaluation and geometry stages for
    // 9 and 10 only.
    if (stage == kTessControlStage) return coreFamily >= 9 && coreFamily <= 12;
    return stage <= kGeometryStage && (coreFamily == 9 || coreFamily == 10);
}

// A later stage that writes gl_ClipDistance clips at the planes the
// context enables, as a vertex stage that ends the pipeline does. A variant
// compiled for enabled planes carries the distances in its vertex header
// (two more header registers) and takes the plane equations first in its
// push constants.
template <typename Compiled, typename Record>
void ClipAtEnabledPlanes(const Record& record, StageKernel* hw) {
    const auto* compiled = reinterpret_cast<const Compiled*>(record.result->kernel);
    if (hw == nullptr || compiled == nullptr) return;
    if (compiled->usage20Mask != 0) hw->clipFromPlanes = 1;
    if (compiled->userClipPlaneMask != 0) {
        hw->clipFlags = 3;
        hw->twoRegisterHeader = 1;
        hw->program.wantsClipPlanes = 1;
    }
}

bool WritesViewportIndex(const ShaderSetObject* stage) {
    // The varying kind of gl_ViewportIndex.
    constexpr int32_t kViewportIndexKind = 18;
    if (stage == nullptr || stage->outputVaryings == nullptr) return false;
    int32_t index = -1;
    return stage->outputVaryings->FindBuiltin(kViewportIndexKind, &index, false) != nullptr;
}

StageKernel* MakeStageHwKernel(GLContext* context, ShaderStageKernel* kernel, uint32_t stage,
                               const ShaderSetObject* owner, StageKernel** made,
                               const void** variant) {
    if (kernel == nullptr || !StageMakesHwKernels(stage, context->device.platform.CoreFamily()))
        return nullptr;
    const void* record = nullptr;
    if (stage == kTessControlStage) {
        record = UsableRecord<TessControlKernel>(kernel);
    } else if (stage == kTessEvalStage) {
        record = UsableRecord<TessEvalKernel>(kernel);
    } else if (stage == kGeometryStage) {
        record = UsableRecord<GeometryKernel>(kernel);
    } else if (stage == kVertexStage) {
        record = UsableRecord<VertexKernel>(kernel);
    } else if (stage == kFragmentStage) {
        record = UsableRecord<FragmentKernel>(kernel);
    } else if (stage == static_cast<uint32_t>(kComputeStage)) {
        record = UsableRecord<ComputeKernel>(kernel);
    }
    if (record == nullptr) return nullptr;
    if (*made != nullptr && *variant == record) return *made;
    const ILOptimizer* optimizer = context->device.batch.optimizer;
    StageKernel* hw = nullptr;
    if (stage == kTessControlStage) {
        // The control stage's outputs feed the evaluation stage only.
        hw = MakeLaterStageHwKernel<TessControlCompiledKernel>(
            optimizer, kProgramTessControl, kHwStageTessControl,
            *static_cast<const TessControlVariantRecord*>(record), nullptr, FillTessControlProgram);
        // A generated pass-through program reads the default levels from
        // its push constants.
        if (hw != nullptr) hw->flagQ = static_cast<const TessControlKernel*>(kernel)->tessFlagB & 1;
    } else if (stage == kTessEvalStage) {
        hw = MakeLaterStageHwKernel<TessEvalCompiledKernel>(
            optimizer, kProgramTessEval, kHwStageTessEval,
            *static_cast<const TessEvalVariantRecord*>(record), kernel->outputInterface,
            FillTessEvalProgram);
        ClipAtEnabledPlanes<TessEvalCompiledKernel>(
            *static_cast<const TessEvalVariantRecord*>(record), hw);
    } else if (stage == kGeometryStage) {
        hw = MakeLaterStageHwKernel<GeometryCompiledKernel>(
            optimizer, kProgramGeometry, kHwStageGeometry,
            *static_cast<const GeometryVariantRecord*>(record), kernel->outputInterface,
            FillGeometryProgram);
        ClipAtEnabledPlanes<GeometryCompiledKernel>(
            *static_cast<const GeometryVariantRecord*>(record), hw);
        // The clip state then takes viewport indexes up to 15, and the
        // viewport, scissor and depth-range arrays all 16 entries.
        if (hw != nullptr) hw->multiViewport = WritesViewportIndex(owner) ? 1 : 0;
    } else if (stage == kVertexStage) {
        hw = MakeVertexHwKernel(optimizer, *static_cast<const VertexVariantRecord*>(record), owner,
                                kernel->outputInterface);
    } else if (stage == kFragmentStage) {
        // A loaded kernel keeps its back-end shader as the saved blob until
        // it compiles another variant: its input declarations (the texture
        // sets and the point coordinates) are read from the blob.
        ShaderContainer* loaded = nullptr;
        if (kernel->container == nullptr && kernel->pendingBinarySize != 0) {
            alignas(8) uint8_t state[sizeof(FragmentVariantCompileOptions)] = {};
            if (ReadShaderBlob(kernel->pendingBinary, kernel->pendingBinarySize, kProgramFragment,
                               &loaded, state) != 1) {
                loaded = nullptr;
            }
        }
        hw = MakeFragmentHwKernel(optimizer, static_cast<FragmentKernel*>(kernel),
                                  *static_cast<const FragmentVariantRecord*>(record),
                                  loaded != nullptr ? loaded : kernel->container);
        DestroyShaderContainer(&loaded);
    } else {
        hw = MakeComputeHwKernel(optimizer, *static_cast<const ComputeVariantRecord*>(record));
    }
    if (hw == nullptr) return nullptr;
    RetireHwKernel(made);
    *made = hw;
    *variant = record;
    return hw;
}

bool SelectStageKernelVariant(GLContext* context, ShaderStageKernel* kernel) {
    if (kernel == nullptr) return false;
    CompilerLockHold lock;
    return SelectForContext(context, kernel);
}

// What a context's stage kernels keep for the context's life: the stage
// keys and the program source their back-end shaders compile with.
struct StageKernelContext {
    explicit StageKernelContext(ILOptimizer* optimizer) : source(optimizer) {
        for (HwImageBinding& unit : imageUnits) unit.rawFormat = kHwNoImageFormat;
    }
    StageVariantKeys keys{};
    ProgramSource source;
    // Stages whose push-constant words changed since they were last sent
    // (vertex 0x4, tessellation 0x8 and 0x10, geometry 0x20, fragment 0x40,
    // compute 0x1).
    uint32_t constantDirtyMask = 0;
    // The ring the instances' constant storage is uploaded into.
    ConstantUploadRing constantRing{};
    uint8_t ringReady = 0;
    // The surfaces of the context's image units as image uniforms bind
    // them (no texture: the unit binds an empty slot).
    HwImageBinding imageUnits[kImageUnitCount] = {};

    ~StageKernelContext() {
        if (ringReady == 0) return;
        ConstantUploadRing::Release(&constantRing, nullptr);
        ConstantUploadRing::Detach(&constantRing);
    }
};

namespace {

// The record lives with the context's hardware side, which releases it; a
// context without one (no device) gets none.
StageKernelContext* ContextRecord(GLContext* context) {
    HwContext& hw = context->device.hw;
    if (hw.initialized == 0) return nullptr;
    if (hw.stageKernelContext == nullptr) {
        hw.stageKernelContext =
            new (std::nothrow) StageKernelContext(context->device.batch.optimizer);
        hw.releaseStageKernelContext = [](StageKernelContext* record) { delete record; };
        if (hw.stageKernelContext != nullptr) hw.stageKernelContext->keys.fragment = &hw.fragmentKey;
    }
    return hw.stageKernelContext;
}

}  // namespace

StageVariantKeys* ContextStageKeys(GLContext* context) {
    StageKernelContext* record = ContextRecord(context);
    return record != nullptr ? &record->keys : nullptr;
}

UniformBindContext ContextUniformBinding(GLContext* context) {
    UniformBindContext binding;
    const HwContext& hw = context->device.hw;
    const uint32_t* area = hw.constantStaging[kHwStageVertex];
    binding.pushConstantsEnabled = hw.stagingBlock != nullptr && area != nullptr ? 1 : 0;
    for (uint32_t s = 0; s < 6 && binding.pushConstantsEnabled != 0; ++s) {
        binding.regionWord[s] =
            static_cast<uint32_t>(hw.constantStaging[ProgramTypeOfStage(s)] - area);
    }
    return binding;
}

HwImageBinding* ContextImageUnitBinding(GLContext* context, uint32_t unit) {
    StageKernelContext* record =
        unit < static_cast<uint32_t>(kImageUnitCount) ? ContextRecord(context) : nullptr;
    return record != nullptr ? &record->imageUnits[unit] : nullptr;
}

ConstantUploadRing* ContextConstantUploadRing(GLContext* context) {
    StageKernelContext* record = ContextRecord(context);
    if (record == nullptr) return nullptr;
    if (record->ringReady == 0) {
        if (!ConstantUploadRing::Init(&record->constantRing)) {
            ConstantUploadRing::Detach(&record->constantRing);
            return nullptr;
        }
        record->ringReady = 1;
    }
    return &record->constantRing;
}

UniformPushArea ContextUniformPushArea(GLContext* context) {
    HwContext& hw = context->device.hw;
    UniformPushArea area;
    if (hw.stagingBlock != nullptr) {
        area.words = hw.constantStaging[kHwStageVertex];
        area.wordCount = kConstantStagingBytes / 4 * kHwStages;
    }
    StageKernelContext* record = ContextRecord(context);
    area.dirty = record != nullptr ? &record->constantDirtyMask : nullptr;
    return area;
}

bool ContextCompilesStageKernels(const GLContext* context) {
    return context != nullptr && context->device.batch.optimizer != nullptr &&
           context->device.hw.initialized != 0;
}

void FollowContextInFragmentKey(GLContext* context) {
    // The fragment key's colour interpolation follows the shade model's
    // nibble (3 smooth, 2 flat).
    HwContext& hw = context->device.hw;
    const uint8_t mode = VariantKeyColourMode(hw.fragmentKey);
    const bool inverted = VariantKeyYInverted(hw.fragmentKey);
    SetVariantKeyColourMode(&hw.fragmentKey, hw.interpolationNibble);
    // Fragment positions count rows from the bottom: the window-system
    // framebuffer's rows run top-down, so its variants flip y.
    SetVariantKeyYInverted(&hw.fragmentKey,
                           IsWindowSystemFramebuffer(ContextDrawFramebuffer(context)));
    // The hardware selection reads the same key.
    if (mode != VariantKeyColourMode(hw.fragmentKey) ||
        inverted != VariantKeyYInverted(hw.fragmentKey)) {
        hw.stageKeyChanged = 1;
    }
}

ContextStageKernels::ContextStageKernels(GLContext* context) {
    if (!ContextCompilesStageKernels(context)) return;
    StageKernelContext* record = ContextRecord(context);
    if (record == nullptr) return;
    FollowContextInFragmentKey(context);
    // The stage that feeds the rasteriser clamps the colours of the
    // fixed-function and ARB programs while vertex colours are clamped: the
    // rasteriser-stage flag of each key that can end the geometry pipeline
    // (only the kernel that ends it takes the flag).
    const uint32_t clamp = VertexColorsClamped(context) ? 1 : 0;
    StageVariantKeys& keys = record->keys;
    keys.vertex.head = (keys.vertex.head & ~(1u << 2)) | clamp << 2;
    // The enabled user clip planes: the stage that feeds the rasteriser
    // writes its distances to them (from gl_ClipVertex, else the position,
    // unless it writes gl_ClipDistance), with the plane equations pushed.
    const uint32_t planes = context->glState.clip.enableMask & 0xFF;
    keys.vertex.head = (keys.vertex.head & ~(1u << 5)) | (planes != 0 ? 1u << 5 : 0);
    keys.vertex.extraWord = planes;
    keys.geometry.head = (keys.geometry.head & ~5u) | clamp | (planes != 0 ? 1u << 2 : 0);
    keys.geometry.extraWord = planes;
    keys.tessEval.head =
        (keys.tessEval.head & ~(1u | 1u << 8)) | clamp | (planes != 0 ? 1u << 8 : 0);
    keys.tessEval.extraWord = planes;
    // The control stage compiles for the draw's patch size (the hardware's
    // patch vertex count): its input control points, and the output ones of
    // the generated pass-through program.
    const uint32_t patch = (context->device.hw.tessControlWord >> 3) & 0x3Fu;
    keys.tessControl.head = (keys.tessControl.head & ~(0x3Fu << 3)) | patch << 3;
    environment_.emplace(context, &record->keys, &record->source);
}

int32_t SelectStageInstanceVariant(GLContext* context, StageInstance* instance) {
    ShaderStageKernel* kernel = instance->stageKernel;
    if (kernel == nullptr) return 0;
    CompilerLockHold lock;
    if (kernel->variantReady == 0) SelectForContext(context, kernel);
    return instance->BindImageDescriptors();
}

void UpdateStageSubroutineTable(GLContext* context, StageInstance* instance) {
    ShaderStageKernel* kernel = instance->stageKernel;
    if (kernel == nullptr) return;
    uint32_t selections[kMaxSubroutineSelections];
    uint32_t n = 0;
    if (!instance->GatherSubroutineSelections(selections, &n)) return;
    CompilerLockHold lock;
    if (!SelectForContext(context, kernel)) return;
    const CompiledKernelHeader* header = kernel->CurrentHeader();
    if (header == nullptr) return;
    const SubroutineLayout* subroutines = CurrentSubroutineLayout(instance->programType, kernel);
    const uint32_t entries = header->subroutineStorage;
    const uint32_t size = (entries * 16 + 63) / 64 * 64;
    GpuResource::ReleaseAndDelete(instance->subroutineBuffer, nullptr, &instance->subroutineBuffer);
    instance->subroutineBufferMapped = 0;
    std::vector<uint32_t> words(size / 4, 0);
    ResolveSubroutineSelections(subroutines, words.data(), entries * 4, n, selections);
    if (size == 0 || !CreateInitializedGpuBuffer(&instance->subroutineBuffer,
                                                 &context->device.batch, size, words.data())) {
        instance->subroutineBuffer = nullptr;
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    // The buffers made above are buffer resources.
    auto* table = static_cast<GpuBufferResource*>(instance->subroutineBuffer);
    SurfaceStateRecord state{};
    BuildBufferSurfaceState(&state, table->buffer, size);
    BindStageBufferSurface(context, instance->programType, state, 0, table,
                           g_subroutineTableStamp.fetch_add(1, std::memory_order_relaxed) + 1,
                           kSubroutineTableSlot);
}

bool BindStageInstanceKernel(GLContext* context, uint32_t stage, StageInstance* instance) {
    HwContext* hw = &context->device.hw;
    StageKernel* kernel = instance != nullptr ? CurrentHwKernel(context, instance) : nullptr;
    // A program's graphics stage without a hardware kernel for its current
    // variant (it did not compile, its binding layout differs from the
    // binding tables, the kernel could not be made, or the stage makes none)
    // binds nothing: the built-in kernel would draw in place of the
    // application's shader, or the draw would run without the stage.
    const bool failed = kernel == nullptr && instance != nullptr &&
                        instance->stageKernel != nullptr &&
                        stage != static_cast<uint32_t>(kComputeStage);
    switch (stage) {
        case kVertexStage:
            if (!failed)
                HwContext::BindVertexKernel(hw, context,
                                            kernel != nullptr ? kernel : hw->defaultVertexKernel);
            break;
        case kFragmentStage:
            if (!failed)
                HwContext::BindFragmentKernel(
                    hw, context, kernel != nullptr ? kernel : hw->defaultFragmentKernel);
            break;
        case 1:
            HwContext::BindTessControlKernel(hw, context, kernel);
            break;
        case 2:
            HwContext::BindTessEvalKernel(hw, context, kernel);
            break;
        case 3:
            HwContext::BindGeometryKernel(hw, context, kernel);
            break;
        case kComputeStage:
            HwContext::BindComputeKernel(hw, context, kernel);
            break;
        default:
            break;
    }
    return !failed;
}

namespace {

constexpr uint32_t kStageBufferSlots = 8;
constexpr uint32_t kUniformBufferBindings = 70;

// Places a bound buffer range in slot `slot` of the instance's stage, after
// `slotBase` entries of the program's own: 1, or 0 when the range does not
// fit its buffer.
int32_t BindBufferRangeToStage(IndexedBufferBinding* binding, GLContext* context,
                               uint32_t programType, uint32_t slot, uint32_t slotBase = 0) {
    BufferObject* buffer = binding->buffer;
    const uint64_t end = uint64_t{binding->offset} + binding->size;
    if (int64_t{binding->offset} >= buffer->size || end > static_cast<uint64_t>(buffer->size)) {
        return 0;
    }
    return StageBufferBinding::Bind(
        IndexedBufferBinding::GetHardwareView(binding), context, &buffer->store,
        static_cast<int32_t>(programType), slot, int64_t{binding->offset},
        static_cast<int64_t>(IndexedBufferBinding::ViewSize(binding)), slotBase);
}

IndexedBufferBinding* BoundBuffer(IndexedBufferBindingTable* table, uint32_t point) {
    IndexedBufferBinding* binding = IndexedBufferBindingTable::At(table, point);
    return binding != nullptr && binding->buffer != nullptr ? binding : nullptr;
}

UniformManager* ProgramUniformsOf(const StageInstance* instance) {
    return instance->owner != nullptr ? instance->owner->uniformManager : nullptr;
}

}  // namespace

int32_t BindUniformBlocks(GLContext* context, StageInstance* instance) {
    UniformManager* manager = ProgramUniformsOf(instance);
    if (manager == nullptr || instance->stage >= 6) return 1;
    const auto stage = static_cast<int32_t>(instance->stage);
    for (int32_t i = 0; i < UniformManager::kBlockCount; ++i) {
        const int32_t slot = manager->GetStageBlockSlot(stage, i);
        const UniformBlockRecord& block = manager->blocks[i];
        if (slot < 0 || block.used == 0 || block.binding >= kUniformBufferBindings) continue;
        IndexedBufferBinding* binding =
            BoundBuffer(&context->bufferState.uniformBuffers, block.binding);
        if (binding != nullptr && BindBufferRangeToStage(binding, context, instance->programType,
                                                         static_cast<uint32_t>(slot)) == 0) {
            return 0;
        }
    }
    return 1;
}

int32_t BindAtomicCounterBuffers(GLContext* context, StageInstance* instance) {
    instance->atomicCounterBufferCount = 0;
    UniformManager* manager = ProgramUniformsOf(instance);
    if (manager == nullptr || instance->stage >= 6) return 1;
    const std::vector<uint32_t>& points = manager->atomicStageBindings[instance->stage];
    // The counters' entries follow those of the stage's storage blocks.
    const BufferBlockTable* table =
        instance->owner != nullptr ? instance->owner->bufferBlockTable : nullptr;
    const uint32_t storageBlocks =
        table != nullptr ? static_cast<uint32_t>(table->stageBlocks[instance->stage].size()) : 0;
    for (uint32_t i = 0; i < kStageBufferSlots && i < points.size(); ++i) {
        if (points[i] == UINT32_MAX) continue;
        IndexedBufferBinding* binding =
            BoundBuffer(&context->bufferState.atomicCounterBuffers, points[i]);
        if (binding != nullptr && BindBufferRangeToStage(binding, context, instance->programType, i,
                                                         storageBlocks) == 0) {
            return 0;
        }
        ++instance->atomicCounterBufferCount;
    }
    return 1;
}

int32_t BindShaderStorageBuffers(GLContext* context, StageInstance* instance) {
    instance->storageBufferCount = 0;
    const BufferBlockTable* table =
        instance->owner != nullptr ? instance->owner->bufferBlockTable : nullptr;
    if (table == nullptr || instance->stage >= 6) return 1;
    const std::vector<int32_t>& blocks = table->stageBlocks[instance->stage];
    for (uint32_t i = 0; i < kStageBufferSlots && i < blocks.size(); ++i) {
        const int32_t b = blocks[i];
        const uint8_t declared =
            b >= 0 && static_cast<size_t>(b) < table->blocks.size() ? table->blocks[b].binding : 0;
        // A block without a binding below 8 reads binding point 0.
        const uint32_t point = declared < kStageBufferSlots ? declared : 0;
        IndexedBufferBinding* binding =
            BoundBuffer(&context->bufferState.shaderStorageBuffers, point);
        if (binding != nullptr &&
            BindBufferRangeToStage(binding, context, instance->programType, i) == 0) {
            return 0;
        }
        ++instance->storageBufferCount;
    }
    return 1;
}

namespace {

// A binding pass run when its flag is set; the flag is cleared when the
// pass succeeds and kept for the next validation when it fails. 1 when
// nothing was pending or the pass succeeded, else 0.
int32_t BindIfPending(GLContext* context, StageInstance* instance, uint8_t* pending,
                      int32_t (*bind)(GLContext*, StageInstance*)) {
    if (*pending == 0) return 1;
    if (bind(context, instance) == 0) return 0;
    *pending = 0;
    return 1;
}

}  // namespace

int32_t RebindAtomicCounterBuffersIfNeeded(GLContext* context, StageInstance* instance) {
    return BindIfPending(context, instance, &instance->atomicCountersNeedBinding,
                         BindAtomicCounterBuffers);
}

int32_t RebindShaderStorageBuffersIfNeeded(GLContext* context, StageInstance* instance) {
    return BindIfPending(context, instance, &instance->storageBuffersNeedBinding,
                         BindShaderStorageBuffers);
}

void BindConstantStorageSurface(GLContext* context, const ConstantUploadRing* ring,
                                StageInstance* instance) {
    if (instance->constantStorageSize == 0 || instance->uploadBuffer != ring->resource ||
        ring->resource == nullptr || instance->stage >= 6) {
        return;
    }
    const auto stage = static_cast<int32_t>(instance->stage);
    int32_t slot = -1;
    if (const auto* builtins = static_cast<const UniformManager*>(context->uniformManager)) {
        slot = builtins->GetStageBlockSlot(stage, -1);
    }
    if (slot == -1) {
        if (const UniformManager* own = ProgramUniformsOf(instance)) {
            slot = own->GetStageBlockSlot(stage, -1);
        }
    }
    if (slot < 0) return;
    // The surface covers the stage's own block, which starts at its upload
    // offset: a surface of the whole ring bound there would run past the
    // ring's end by that offset.
    SurfaceStateRecord state;
    BuildBufferSurfaceState(&state, ring->resource->buffer, instance->constantStorageSize);
    // The ring's generation tells a new storage from the old one.
    BindStageBufferSurface(context, instance->programType, state, instance->uploadOffset,
                           ring->resource, ring->generation, static_cast<uint32_t>(slot));
}

void RecordTextureSwizzle(StageVariantKeys* keys, uint32_t stage, uint32_t unit,
                          const TextureObject* texture, bool compareInAlpha) {
    int32_t swizzle[4];
    std::copy(std::begin(texture->swizzle), std::end(texture->swizzle), swizzle);
    if (TextureAlphaReadsOne(texture)) {
        for (int32_t& s : swizzle) s = s == GL_ALPHA ? GL_ONE : s;
    }
    // Mapped alpha, luminance and intensity rows read GL's channels out of
    // the stored ones.
    if (IsChannelMappedFormat(texture->format)) {
        int32_t stored[4];
        ChannelMappedSwizzle(texture->format, stored);
        for (int32_t& s : swizzle) {
            if (s >= GL_RED && s <= GL_ALPHA) s = stored[s - GL_RED];
        }
    }
    switch (stage) {
        case 0:
            SetVertexSamplerSwizzleKey(&keys->vertex, unit, swizzle, compareInAlpha);
            break;
        case 1:
            SetTessControlSamplerSwizzleKey(&keys->tessControl, unit, swizzle, compareInAlpha);
            break;
        case 2:
            SetTessEvalSamplerSwizzleKey(&keys->tessEval, unit, swizzle, compareInAlpha);
            break;
        case 3:
            SetGeometrySamplerSwizzleKey(&keys->geometry, unit, swizzle, compareInAlpha);
            break;
        case 4:
            if (keys->fragment != nullptr)
                SetSamplerSwizzleKey(keys->fragment, unit, swizzle, compareInAlpha);
            break;
        default:
            break;
    }
}

namespace {

// The compile's address mode of a GL wrap mode: 0 repeat, 1 mirrored
// repeat, 2 clamp to edge, 3 border. GL_CLAMP with a nearest filter reads
// the edge texels.
uint32_t AddressModeOfWrap(int32_t wrap) {
    switch (wrap) {
        case kWrapRepeat:
            return 0;
        case kWrapMirroredRepeat:
            return 1;
        case kWrapClampToBorder:
            return 3;
        default:
            return 2;
    }
}

bool IntegerTexture(const TextureObject* texture) {
    const TextureImage* base = TextureBaseImage(texture);
    const SurfaceFormatDescriptor* format = base != nullptr ? base->format : nullptr;
    return format != nullptr &&
           (format->componentType == GL_INT || format->componentType == GL_UNSIGNED_INT);
}

}  // namespace

void RecordTextureAddressModes(GLContext* context, StageVariantKeys* keys, uint32_t stage,
                               uint32_t unit, const TextureObject* texture,
                               const SamplerState& sampler) {
    // Core family 9 emulates the gathers of integer textures with the
    // address modes; on every family an axis whose GL_CLAMP reads the border
    // has its coordinate clamped to [0, 1] by the program.
    const uint32_t clampAxes = ClampToBorderAxes(sampler, texture->targetIndex);
    const bool emulated = context->device.platform.CoreFamily() == 9 && IntegerTexture(texture);
    if (!emulated && clampAxes == 0) return;
    const int32_t wraps[3] = {sampler.wrapS, sampler.wrapT, sampler.wrapR};
    uint32_t modes[3];
    for (uint32_t a = 0; a < 3; ++a) {
        modes[a] = (clampAxes >> a & 1) != 0 ? 3u | kAddressModeClampsCoordinate
                                             : AddressModeOfWrap(wraps[a]);
    }
    SetStageSamplerAddressModeKey(keys, stage, unit, modes);
}

bool EnsureSampledLevels(GLContext* context, TextureObject* texture, uint32_t levels) {
    // Immutable storage holds every level; otherwise the levels in use must
    // be present in every face, and those held in system memory move into
    // the storage.
    const int faces = TextureFaceCount(texture);
    if (texture->immutable != 0 || faces == 0) return true;
    uint32_t present = levels;
    for (int face = 0; face < faces; ++face) {
        present &= TextureFaceLevelMask(texture, face) & ~texture->faces[face].systemLevels;
    }
    return present == levels || EnsureTextureStorage(context, texture, levels);
}

namespace {

// Bits of the draw's dirty word that say texture state changed.
constexpr uint64_t kTextureStateBits = (uint64_t{1} << 40) | (uint64_t{1} << 50);
// The unit's entry of the texture the fixed-function path accepted, used
// when the sampler's own target has no levels in use.
constexpr int32_t kDrawTextureTarget = 22;

// The fragment stage does not draw while the current program's last
// texture check failed and nothing asked for a new one.
bool FragmentTexturesRefused(GLContext* context, const StageInstance* instance) {
    if (instance->stage != kFragmentStage) return false;
    const auto* state = static_cast<const CurrentProgramState*>(context->currentProgramState);
    ShaderProgramObject* current =
        state != nullptr ? CurrentProgramManager::Current(state) : nullptr;
    if (current == nullptr || !current->IsProgram()) return false;
    const auto* program = static_cast<const ProgramObject*>(current);
    return program->textureValidationFailed != 0 && program->revalidationPending == 0;
}

// A sampler entry's texture as the draw samples it.
struct SampledTexture {
    TextureObject* texture;
    uint32_t levels;  // the levels in use
    SamplerState* sampler;
    int32_t width, height, depth;
};

int32_t HighestLevelCount(uint32_t mask) {
    return mask == 0 ? 0 : 32 - std::countl_zero(mask);
}

// Sets hidden uniform `index` of family `family` (the table of ten
// families of 96 units each) from the sampled texture, through the
// built-in setter of the family's shape.
void SetHiddenTextureUniform(GLContext* context, BuiltinUniformUpdater* setter, int32_t index,
                             int32_t family, const SampledTexture& s, uint32_t bindingSlot) {
    const auto w = static_cast<float>(s.width), h = static_cast<float>(s.height),
               d = static_cast<float>(s.depth);
    const int32_t w1 = std::max(s.width - 1, 0), h1 = std::max(s.height - 1, 0),
                  d1 = std::max(s.depth - 1, 0);
    const SamplerState& sampler = *s.sampler;
    switch (family) {
        case 0: {
            // A texture without an image samples the fallback texture,
            // whatever the coordinates: a finite scale keeps them finite.
            const float v[4] = {1.0f / std::max(w, 1.0f), 1.0f / std::max(h, 1.0f), 1.0f, 1.0f};
            setter->SetBuiltinVec4(index, 0, v);
            break;
        }
        case 1:
        case 2: {
            const float k = family == 1 ? 1.0f : 2.0f;
            const float v[4] = {k * w, k * h, k * d, 0.0f};
            setter->SetBuiltinVec3(index, 0, v);
            break;
        }
        case 3:
        case 5: {
            const int32_t v[4] = {family == 3 ? s.width : w1, family == 3 ? s.height : h1,
                                  family == 3 ? s.depth : d1, 0};
            setter->SetBuiltinIVec3(index, 0, v);
            break;
        }
        case 4: {
            const float v[4] = {static_cast<float>(w1), static_cast<float>(h1),
                                static_cast<float>(d1),
                                sampler.minFilter == kFilterNearestMipmapNearest ? 1.0f : 0.0f};
            setter->SetBuiltinVec4(index, 0, v);
            break;
        }
        case 6: {
            const int32_t top =
                std::max(HighestLevelCount(TextureFaceLevelMask(s.texture, 0)) - 1, 0);
            const float v[4] = {sampler.lodBias, UnitTextureLodBias(context, bindingSlot),
                                std::max(sampler.minLod, 0.0f),
                                std::min(static_cast<float>(top), sampler.maxLod)};
            setter->SetBuiltinVec4(index, 0, v);
            break;
        }
        case 7: {
            uint32_t colour[4];
            std::memcpy(colour, sampler.borderColor, sizeof(colour));
            const TextureImage* base = TextureBaseImage(s.texture);
            if (base != nullptr && base->format != nullptr &&
                base->format->formatToken == kTenBitBorderFormat) {
                LimitTenBitBorderColour(colour);
            }
            int32_t v[4];
            std::memcpy(v, colour, sizeof(v));
            setter->SetBuiltinIVec4(index, 0, v);
            break;
        }
        case 8: {
            auto wrap = [](int32_t mode) { return mode == kWrapClampToEdge ? kWrapClamp : mode; };
            const int32_t v[4] = {wrap(sampler.wrapS), wrap(sampler.wrapT), wrap(sampler.wrapR),
                                  -1};
            setter->SetBuiltinIVec3(index, 0, v);
            break;
        }
        case 9: {
            const int32_t v[4] = {s.texture->textureBuffer != nullptr
                                      ? static_cast<int32_t>(s.texture->bufferElementCount)
                                      : 0,
                                  0, 0, 0};
            setter->SetBuiltinInt(index, 0, v);
            break;
        }
        default:
            break;
    }
}

// The entry's hidden uniforms: the unit offset from the first index, each
// index's family from it; indices of another shape are left alone.
void SetHiddenTextureUniforms(GLContext* context, BuiltinUniformUpdater* setter,
                              const SamplerEntry& entry, const SampledTexture& s) {
    if (entry.hiddenUniforms.empty()) return;
    const int32_t u = (entry.hiddenUniforms.front() - kFirstHiddenIndex) % kHiddenUnitsPerFamily;
    for (int32_t index : entry.hiddenUniforms) {
        const int32_t offset = index - u - kFirstHiddenIndex;
        if (offset < 0 || offset % kHiddenUnitsPerFamily != 0) continue;
        const int32_t family = offset / kHiddenUnitsPerFamily;
        if (family >= kHiddenFamilyCount) continue;
        SetHiddenTextureUniform(context, setter, index, family, s, entry.bindingSlot);
    }
}

// A texture or unit state failure: the fragment kernel is bound again and
// the draw does not use the stage.
int32_t FailTextureValidation(GLContext* context) {
    RebindFragmentKernel(context);
    RecordGLError(context, GL_INVALID_OPERATION);
    return 0;
}

// The texture pass of a draw after texture state changed: the stage keys'
// swizzles recorded afresh, and for each sampler entry with a bound
// texture its hidden uniforms, its storage, its swizzle, its binding
// record and the hardware state of its unit. 1, or 0 after a failure.
// The texture a sampler entry's unit and target bind (or the unit's draw
// texture when the binding has no levels), its sampler state, the levels
// it samples and its base image's size; false when nothing is bound.
bool SampledTextureOf(GLContext* context, const SamplerEntry& entry, SampledTexture* out) {
    const auto unit = static_cast<int32_t>(entry.unit);
    const int32_t target =
        entry.altTarget != -1 ? entry.altTarget : static_cast<int32_t>(entry.target);
    const TextureBindingSlot* slot = TextureBinding(context, unit, target);
    if (slot == nullptr || slot->texture == nullptr) return false;
    SampledTexture s{slot->texture, slot->levelMask, nullptr, 0, 0, 0};
    if (s.levels == 0 && unit < kTextureBindingUnits) {
        const DrawTextureEntry& drawn = context->textureBindings.drawTextures[unit];
        if (drawn.texture != nullptr) {
            s.texture = drawn.texture;
            s.levels = drawn.levelMask;
        }
    }
    TextureObject* tex = s.texture;
    s.sampler = UnitSamplerState(context, unit, tex);
    if (s.sampler->minFilter == kFilterNearest || s.sampler->minFilter == kFilterLinear) {
        s.levels = tex->baseLevel >= 0 && tex->baseLevel < 32 ? 1u << tex->baseLevel : 0;
    }
    if (const TextureImage* base = TextureBaseImage(tex)) {
        s.width = base->width;
        s.height = base->height;
        s.depth = base->layerCount;
    }
    *out = s;
    return true;
}

// The built-in uniform updater of an instance's program over the context's
// push area.
BuiltinUniformUpdater StageBuiltinSetter(GLContext* context, const StageInstance* instance) {
    const UniformManager* own = ProgramUniformsOf(instance);
    return BuiltinUniformUpdater(static_cast<UniformManager*>(context->uniformManager),
                                 own != nullptr ? &own->stateIds : nullptr,
                                 ContextUniformPushArea(context), nullptr);
}

// The hidden uniforms of an instance's sampler entries (rectangle scales,
// buffer sizes, the integer emulation's parameters) from the textures bound
// now.
void UpdateStageHiddenTextureUniforms(GLContext* context, StageInstance* instance) {
    if (instance == nullptr || context->uniformManager == nullptr) return;
    BuiltinUniformUpdater setter = StageBuiltinSetter(context, instance);
    for (uint32_t i = 0; i < instance->samplerEntries.count; ++i) {
        SamplerEntry* entry = instance->samplerEntries.At(i);
        SampledTexture s;
        if (entry == nullptr || entry->hasHiddenUniforms == 0 ||
            !SampledTextureOf(context, *entry, &s))
            continue;
        SetHiddenTextureUniforms(context, &setter, *entry, s);
    }
    context->stateWord |= setter.StateBits();
}

int32_t ValidateStageTextures(GLContext* context, StageInstance* instance) {
    StageVariantKeys* keys = ContextStageKeys(context);
    if (keys != nullptr) ClearSamplerSwizzleKeyFlags(keys);
    if (keys != nullptr) ClearStageSamplerBlock(keys, instance->stage);
    auto* builtins = static_cast<UniformManager*>(context->uniformManager);
    BuiltinUniformUpdater setter = StageBuiltinSetter(context, instance);
    for (uint32_t i = 0; i < instance->samplerEntries.count; ++i) {
        SamplerEntry* entry = instance->samplerEntries.At(i);
        SampledTexture s;
        if (entry == nullptr || !SampledTextureOf(context, *entry, &s)) continue;
        TextureObject* tex = s.texture;
        if (entry->hasHiddenUniforms != 0 && builtins != nullptr) {
            SetHiddenTextureUniforms(context, &setter, *entry, s);
        }
        if (!EnsureSampledLevels(context, tex, s.levels)) return FailTextureValidation(context);
        const bool compareInAlpha = DepthComparisonInAlpha(tex);
        if ((tex->swizzleActive != 0 || compareInAlpha) && keys != nullptr) {
            RecordTextureSwizzle(keys, instance->stage, entry->bindingSlot, tex, compareInAlpha);
        }
        if (keys != nullptr) {
            RecordTextureAddressModes(context, keys, instance->stage, entry->bindingSlot, tex,
                                      *s.sampler);
        }
        tex->hwSelectedState = tex->hwPrimaryState;
        if (entry->storesBindingEntry != 0) {
            StoreStageBindingEntry(&context->device.hw.stageBindings, instance->programType, i,
                                   tex->stageBindingRecord);
            if (entry->alternateSurface != 0) tex->hwSelectedState = tex->hwAlternateState;
        }
        GenerateMipmapsIfPending(context, tex);
        if (UpdateTextureUnitHwState(context, tex, s.sampler, entry->bindingSlot,
                                     static_cast<int>(instance->programType)) == 0) {
            return FailTextureValidation(context);
        }
    }
    context->stateWord |= setter.StateBits();
    return 1;
}

bool HasSubroutineUniforms(const StageInstance* instance) {
    return instance->subroutineUniforms != nullptr && !instance->subroutineUniforms->empty();
}

// The state-word bits that say a stage's constants changed: the draw's
// group for a graphics stage (a draw leaves the dispatch's marked), both
// for the compute stage.
namespace {
constexpr uint64_t kDrawConstantsBit = uint64_t{1} << 43;
uint64_t ConstantChangeBits(const StageInstance* instance) {
    return instance->stage == kComputeStage ? kUniformInstanceConstantsBits : kDrawConstantsBit;
}
}  // namespace

// Once a stage's constants changed (ConstantChangeBits): the instance's
// constant storage uploaded and bound, after the vertex or fragment
// stage's hardware constant-buffer slot was reset to none when the
// context asks for it. 1, or 0 when the upload failed.
int32_t UploadChangedConstants(GLContext* context, StageInstance* instance) {
    if ((context->stateWord & ConstantChangeBits(instance)) == 0) return 1;
    if (context->constantBufferSlotMode != 0) {
        HwContext* hw = &context->device.hw;
        if (instance->stage == kFragmentStage) {
            HwContext::SetFragmentConstantBufferSlot(hw, -1);
        } else if (instance->stage == kVertexStage) {
            HwContext::SetVertexConstantBufferSlot(hw, -1);
        }
    }
    return UploadConstantBuffer(context, instance) == 0 ? 1 : 0;
}

// Uniform blocks flagged for binding: blocks that do not fit their buffer
// stay flagged for the next validation. 1, or 0 when one did not fit.
int32_t BindPendingUniformBlocks(GLContext* context, StageInstance* instance) {
    return BindIfPending(context, instance, &instance->blocksNeedBinding, BindUniformBlocks);
}

// The instance's bound values into the push-constant area and its
// constant storage: the stage's constant-dirty bit when a register was
// written, state bits 43 and 53 when the storage changed.
void PushInstanceConstants(GLContext* context, StageInstance* instance) {
    const UniformPushArea area = ContextUniformPushArea(context);
    const uint32_t bit = instance->PushConstants(area.words, area.wordCount);
    if (area.dirty != nullptr) *area.dirty |= bit;
    if (instance->constantsChanged != 0) context->stateWord |= kUniformInstanceConstantsBits;
}

}  // namespace

int32_t UploadConstantBuffer(GLContext* context, StageInstance* instance) {
    if (instance->constantStorageSize == 0) return 0;
    ConstantUploadRing* ring = ContextConstantUploadRing(context);
    if (ring == nullptr) return kConstantUploadFailed;
    ContextResourceAccess access(context);
    const int32_t status = instance->UploadConstantStorage(ring, &access);
    if (status != 0) return status;
    BindConstantStorageSurface(context, ring, instance);
    return 0;
}

int32_t ValidateConstants(GLContext* context, StageInstance* instance) {
    if (UploadChangedConstants(context, instance) == 0 ||
        BindPendingUniformBlocks(context, instance) == 0) {
        return 0;
    }
    if (HasSubroutineUniforms(instance)) UpdateStageSubroutineTable(context, instance);
    return 1;
}

void PushComputeConstants(GLContext* context, StageInstance* instance) {
    if (instance->programType == kHwStageCompute) PushInstanceConstants(context, instance);
}

int32_t RefreshComputeBufferSurface(GLContext* context, StageInstance* /*instance*/) {
    RefreshComputeBufferSurface(context);
    return 1;
}

namespace {

// The attribute slot that feeds input register `r` of the draw's vertex
// kernel, or 32 and above for none: through the GLSL stage's location map,
// else the conventional slot of the fixed-function and ARB kernels' usage.
// The position and generic attribute 0 stand in for each other as the fetch
// lets them.
uint32_t ConversionInputSlot(const GLContext* context, const VertexArrayObject& object,
                             uint32_t r) {
    const VertexFetchState& vf = context->vertexFetch;
    const uint32_t enabled = object.enabledMask;
    if (vf.vertexStage != nullptr) {
        if (r >= vf.vertexStage->activeAttributes.slotLocation.size()) return 32;
        uint32_t slot = MappedInputSlot(*vf.vertexStage, r, ~0u);
        if (slot < 32 && (enabled & (1u << slot)) == 0 && (slot == 0 || slot == kSlotPosition))
            slot = slot == 0 ? kSlotPosition : 0;
        return slot;
    }
    constexpr uint32_t kPositionPair = 1u | 1u << kSlotPosition;
    uint32_t consumed = 1u << kSlotPosition | (context->draw.alwaysConsumedMask & enabled);
    if ((context->draw.alwaysConsumedMask & (1u << kSlotPosition)) != 0 && (enabled & 1u) != 0)
        consumed = (consumed & ~kPositionPair) | 1u;
    return FixedFunctionInputSlot(r, consumed);
}

}  // namespace

// The vertex key's attribute conversions, by input register: the code of
// each enabled array whose format the fetch cannot convert alone (packed
// 2_10_10_10 arrays read without normalisation arrive as raw integers, the
// signed normalised ones with an unsigned normalised alpha), which the
// kernel converts after its fetch.
bool UpdateVertexAttributeConversions(GLContext* context) {
    StageVariantKeys* keys = ContextStageKeys(context);
    if (keys == nullptr) return false;
    const VertexArrayObject* object = context->bufferState.currentVertexArray;
    VertexVariantKey& key = keys->vertex;
    // Without an enabled array to convert, a key without conversions stays.
    const uint32_t converted = object != nullptr ? object->enabledMask & object->conversionMask : 0;
    if (converted == 0 && (key.head & kVertexVariantAttributes) == 0) return false;
    uint8_t codes[16] = {};
    bool any = false;
    if (converted != 0) {
        for (uint32_t r = 0; r < 16; ++r) {
            const uint32_t slot = ConversionInputSlot(context, *object, r);
            if (slot >= 32 || (object->enabledMask & (1u << slot)) == 0) continue;
            codes[r] = static_cast<uint8_t>(object->arrays[slot].fetchConversion);
            any = any || codes[r] != 0;
        }
    }
    const uint32_t head =
        any ? key.head | kVertexVariantAttributes : key.head & ~kVertexVariantAttributes;
    const bool changed = head != key.head || std::memcmp(key.attributeBytes, codes, 16) != 0;
    key.head = head;
    std::memcpy(key.attributeBytes, codes, sizeof(codes));
    return changed;
}

int32_t SelectStageInstanceForDraw(GLContext* context, StageInstance* instance,
                                   uint64_t dirtyBits) {
    if (instance == nullptr) return 1;
    if (instance->stage == kVertexStage) UpdateVertexAttributeConversions(context);
    if (FragmentTexturesRefused(context, instance)) return 0;
    if ((dirtyBits & kTextureStateBits) != 0 && ValidateStageTextures(context, instance) == 0) {
        return 0;
    }
    if (instance->stageKernel != nullptr) {
        {
            // A state change that needs another variant compiles it here,
            // once: the variant stays in the kernel's map for the next time.
            CompilerLockHold lock;
            SelectForContext(context, instance->stageKernel);
        }
        // A variant that failed to compile drops the draw.
        if (!BindStageInstanceKernel(context, instance->stage, instance)) return 0;
        if (HasSubroutineUniforms(instance)) UpdateStageSubroutineTable(context, instance);
    }
    return 1;
}

int32_t PrepareStageInstanceConstants(GLContext* context, StageInstance* instance) {
    return instance == nullptr ? 1 : UploadChangedConstants(context, instance);
}

int32_t RefreshStageInstanceUniformBuffers(GLContext* context, StageInstance* instance) {
    return instance == nullptr ? 1 : BindPendingUniformBlocks(context, instance);
}

int32_t RefreshStageInstanceStorageBuffers(GLContext* context, StageInstance* instance) {
    if (instance == nullptr) return 1;
    const int32_t counters = RebindAtomicCounterBuffersIfNeeded(context, instance);
    const int32_t storage = RebindShaderStorageBuffersIfNeeded(context, instance);
    return counters != 0 && storage != 0 ? 1 : 0;
}

int32_t PrepareStageInstanceBuffers(GLContext* context, StageInstance* instance) {
    if (PrepareStageInstanceConstants(context, instance) == 0 ||
        RefreshStageInstanceUniformBuffers(context, instance) == 0) {
        return 0;
    }
    // A failed counter or storage binding leaves its flag for the next
    // draw without keeping the stage from this one.
    RefreshStageInstanceStorageBuffers(context, instance);
    return 1;
}

int32_t ValidateStageInstanceForDraw(GLContext* context, StageInstance* instance,
                                     uint64_t dirtyBits) {
    if (SelectStageInstanceForDraw(context, instance, dirtyBits) == 0) return 0;
    return PrepareStageInstanceBuffers(context, instance);
}

uint32_t PendingConstantUploadSize(GLContext* context, const StageInstance* instance) {
    if (instance == nullptr || instance->constantStorageSize == 0 ||
        (context->stateWord & ConstantChangeBits(instance)) == 0) {
        return 0;
    }
    const ConstantUploadRing* ring = ContextConstantUploadRing(context);
    if (ring != nullptr && !instance->NeedsConstantUpload(ring)) return 0;
    return (instance->constantStorageSize + kRingBlockAlignment - 1) / kRingBlockAlignment *
           kRingBlockAlignment;
}

bool ReserveConstantUploadSpace(GLContext* context, uint32_t bytes) {
    if (bytes == 0) return true;
    ConstantUploadRing* ring = ContextConstantUploadRing(context);
    if (ring == nullptr) return false;
    ContextResourceAccess access(context);
    return ConstantUploadRing::Reserve(ring, &access, bytes, 0) == 0;
}

namespace {

const void* CurrentResultOf(const StageInstance* instance) {
    return instance->stageKernel != nullptr ? instance->stageKernel->CurrentResult() : nullptr;
}

// Binds the program's uniform records (and the built-in ones it reads) to
// its instances when one of them has not been bound for its current
// variant or another context's instance was its stage's last one, then
// copies every stored value into the new places. The stage objects are
// shared by every context: this runs under the compiler lock.
void BindProgramUniforms(GLContext* context, ProgramObject* program,
                         StageInstance* const* instances) {
    CompilerLockHold lock;
    bool rebind = false;
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        StageInstance* instance = instances[stage];
        if (instance == nullptr) continue;
        ShaderSetObject* set = instance->owner;
        if (set != nullptr && set->lastInstance != instance) {
            // The records follow the stage's last instance.
            set->lastInstance = instance;
            set->lastInstanceContext = context;
            rebind = true;
        }
        if (instance->recordsBound == 0 || instance->boundVariant != CurrentResultOf(instance)) {
            rebind = true;
        }
    }
    auto* builtins = static_cast<UniformManager*>(context->uniformManager);
    UniformManager* own = program->uniformManager;
    const bool builtinsPending =
        builtins != nullptr && builtins->rebindNeeded != 0 && !own->stateIds.empty();
    if (!rebind && !builtinsPending) return;
    const UniformBindContext binding = ContextUniformBinding(context);
    if (rebind) own->BindAllRecords(binding, program->stageSets);
    if (builtins != nullptr && !own->stateIds.empty()) {
        builtins->PushDirtyUniforms(binding, own->stateIds, program->stageSets);
    }
    if (!rebind) return;
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        StageInstance* instance = instances[stage];
        if (instance == nullptr) continue;
        instance->recordsBound = 1;
        instance->boundVariant = CurrentResultOf(instance);
        PushInstanceConstants(context, instance);
    }
}

// The context's fixed-function state as the built-in uniforms read it.
// The matrices, the light products and the scene colours are derived here,
// so that they follow the state whatever the fixed-function path last
// derived (it derives only what its own programs read).
class ContextBuiltinState : public BuiltinStateSource {
  public:
    explicit ContextBuiltinState(const GLContext* context) : state_(context->glState) {
        const MatrixStacks& stacks = state_.matrices;
        modelview_ = StackTop(stacks.modelview);
        projection_ = StackTop(stacks.projection);
        combined_ = modelview_;
        MultiplyMatrix4x4(combined_.m, modelview_.m, projection_.m);
        combined_.typeFlags = kMatrixGeneral;
        for (int u = 0; u < kMaxFixedTextureUnits; ++u) {
            texture_[u] = StackTop(stacks.texture[u]);
            RefreshMatrixCopies(&texture_[u]);
        }
        for (MatrixRecord* m : {&modelview_, &projection_, &combined_}) RefreshMatrixCopies(m);
        // 1 / |third row of the inverse's upper left 3x3|.
        const float* inverse = modelview_.inverse;
        const float length = std::sqrt(inverse[2] * inverse[2] + inverse[6] * inverse[6] +
                                       inverse[10] * inverse[10]);
        normalScale_ = length != 0.0f ? 1.0f / length : 1.0f;
        // gl_Fog.scale is 1 / (end - start) as GLSL defines it: infinite
        // when the two are equal, where the context's own reciprocal
        // (for fixed-function fog) is 0.
        const float range = state_.fog.end - state_.fog.start;
        fogScale_ = range != 0.0f ? 1.0f / range
                                  : std::copysign(std::numeric_limits<float>::infinity(), range);
        for (int i = 0; i < kMaxLights; ++i) {
            const float cutoff = state_.lighting.lights[i].spotCutoff;
            spotCosCutoff_[i] = std::cos(cutoff * 0.017453292f);
        }
        const LightingState& lighting = state_.lighting;
        for (int side = 0; side < 2; ++side) {
            const MaterialRecord& material = lighting.material[side];
            for (int i = 0; i < kMaxLights; ++i) {
                const LightRecord& light = lighting.lights[i];
                LightProducts& product = products_[side][i];
                // Colour by colour; the alpha is the material's.
                for (int c = 0; c < 3; ++c) {
                    product.ambient[c] = light.ambient[c] * material.ambient[c];
                    product.diffuse[c] = light.diffuse[c] * material.diffuse[c];
                    product.specular[c] = light.specular[c] * material.specular[c];
                }
                product.ambient[3] = material.ambient[3];
                product.diffuse[3] = material.diffuse[3];
                product.specular[3] = material.specular[3];
            }
            for (int c = 0; c < 3; ++c)
                sceneColor_[side][c] =
                    material.emission[c] + material.ambient[c] * lighting.model.ambient[c];
            sceneColor_[side][3] = material.diffuse[3];
        }
        sampleCount_ = context->framebufferState.sampleCount;
    }

    const float* Values(int32_t index, int32_t element) const override {
        if (index >= 0 && index < 45) return MatrixValues(index, element);
        const LightingState& lighting = state_.lighting;
        if (index >= 155 && index < 155 + 18 * kMaxLights) {
            return LightValues(lighting, (index - 155) / 18, (index - 155) % 18);
        }
        const auto unit = static_cast<uint32_t>(element);
        switch (index) {
            case 45:
                return &normalScale_;
            case 46:
            case 47:
            case 48:
                return &state_.viewports.depthRangeParameters[index - 46];
            case 50:
                return unit < kMaxClipPlanes ? state_.clip.planes[unit] : nullptr;
            case 58:
                return &state_.points.size;
            case 59:
                return &state_.points.sizeMin;
            case 60:
                return &state_.points.sizeMax;
            case 61:
                return &state_.points.fadeThreshold;
            case 62:
            case 63:
            case 64:
                return &state_.points.distanceAttenuation[index - 62];
            case 75:
                return lighting.model.ambient;
            case 76:
            case 77:
                return sceneColor_[index - 76];
            case 78:
                return unit < kTextureEnvUnits ? state_.textures.env[unit].color : nullptr;
            case 150:
                return state_.fog.color;
            case 151:
                return &state_.fog.density;
            case 152:
                return &state_.fog.start;
            case 153:
                return &state_.fog.end;
            case 154:
                return &fogScale_;
            default:
                break;
        }
        if (index >= 65 && index <= 74) {
            const MaterialRecord& material = lighting.material[index >= 70 ? 1 : 0];
            switch ((index - 65) % 5) {
                case 0:
                    return material.emission;
                case 1:
                    return material.ambient;
                case 2:
                    return material.diffuse;
                case 3:
                    return material.specular;
                default:
                    return &material.shininess;
            }
        }
        // Eye planes S, T, R, Q at 86, 94, 102, 110; object planes at 118 to 142.
        if (index >= 86 && index <= 142 && (index - 86) % 8 == 0 &&
            unit < static_cast<uint32_t>(kMaxFixedTextureUnits)) {
            const int32_t plane = (index - 86) / 8;
            const TexGenCoord& coord = state_.textures.texGen[unit][plane % 4];
            return plane < 4 ? coord.eyePlane : coord.objectPlane;
        }
        return nullptr;
    }
    bool ClipPlaneEnabled(int32_t plane) const override {
        return plane >= 0 && plane < kMaxClipPlanes &&
               (state_.clip.enableMask & (1u << plane)) != 0;
    }
    uint32_t TextureUnitCount() const override {
        const int32_t units = state_.textures.fixedUnitCount;
        return units > 0 ? static_cast<uint32_t>(std::min(units, kTextureEnvUnits)) : 0;
    }
    bool NormalRescaleEnabled() const override {
        return (state_.enables.word & kEnableRescaleNormal) != 0;
    }
    int32_t SampleCount() const override { return sampleCount_; }

  private:
    // 0-2 the modelview, projection and their product, 3 + u texture unit u;
    // then the inverses from 12, the transposes from 23 and the inverse
    // transposes from 34.
    const float* MatrixValues(int32_t index, int32_t element) const {
        if (index == 11) return nullptr;  // the normal matrix is derived by the updater
        const int32_t form = index < 11 ? 0 : (index - 1) / 11;
        const int32_t which = index - (form == 0 ? 0 : 11 * form + 1);
        const MatrixRecord* m = nullptr;
        if (which >= 0 && which < 3) {
            m = which == 0 ? &modelview_ : which == 1 ? &projection_ : &combined_;
        } else if (which >= 3 && which < 11 && element >= 0) {
            const int32_t unit = which - 3 + element;
            if (unit < kMaxFixedTextureUnits) m = &texture_[unit];
        }
        if (m == nullptr) return nullptr;
        switch (form) {
            case 0:
                return m->m;
            case 1:
                return m->inverse;
            case 2:
                return m->transposed;
            default:
                return m->transposedInverse;
        }
    }
    // Member m of gl_LightSource[i], then its front and back products.
    const float* LightValues(const LightingState& lighting, int32_t i, int32_t m) const {
        const LightRecord& light = lighting.lights[i];
        switch (m) {
            case 0:
                return light.ambient;
            case 1:
                return light.diffuse;
            case 2:
                return light.specular;
            case 3:
                return light.eyePosition;
            case 4:
                return light.halfVector;
            case 5:
                return light.spotDirection;
            case 6:
                return &light.attenuation[3];
            case 7:
                return &light.spotCutoff;
            case 8:
                return &spotCosCutoff_[i];
            case 9:
            case 10:
            case 11:
                return &light.attenuation[m - 9];
            default: {
                const LightProducts& products = products_[m < 15 ? 0 : 1][i];
                const int32_t part = (m - 12) % 3;
                return part == 0   ? products.ambient
                       : part == 1 ? products.diffuse
                                   : products.specular;
            }
        }
    }

    const ContextGLState& state_;
    MatrixRecord modelview_;
    MatrixRecord projection_;
    MatrixRecord combined_;
    MatrixRecord texture_[kMaxFixedTextureUnits];
    float normalScale_ = 1.0f;
    float fogScale_ = 1.0f;
    float spotCosCutoff_[kMaxLights] = {};
    LightProducts products_[2][kMaxLights] = {};  // front, back
    float sceneColor_[2][4] = {};
    int32_t sampleCount_ = 1;
};

}  // namespace

std::unique_ptr<BuiltinStateSource> NewContextBuiltinState(const GLContext* context) {
    return std::unique_ptr<BuiltinStateSource>(new (std::nothrow) ContextBuiltinState(context));
}

namespace {

// The context keeps no record of which built-in state changed since the
// last draw: every group counts as changed, and the compare-guarded copies
// leave the values that did not change where they are.
BuiltinDirtyState EveryBuiltinGroupChanged() {
    BuiltinDirtyState dirty;
    dirty.state = ~uint64_t{0};
    dirty.firstGroup = dirty.secondGroup = dirty.textureMatrices = ~0u;
    dirty.frontProducts = dirty.backProducts = dirty.spots = dirty.lightPositions = ~0u;
    dirty.material = ~0u;
    return dirty;
}

// The built-in state the program reads, from the context's state into the
// built-in records and on into the stages that hold them.
void UpdateProgramBuiltins(GLContext* context, const ProgramObject* program,
                           StageInstance* const* instances) {
    auto* builtins = static_cast<UniformManager*>(context->uniformManager);
    const std::set<int32_t>& used = program->uniformManager->stateIds;
    if (builtins == nullptr || used.empty()) return;
    const ContextBuiltinState source(context);
    BuiltinDirtyState dirty = EveryBuiltinGroupChanged();
    BuiltinUniformUpdater updater(builtins, &used, ContextUniformPushArea(context), &source);
    for (uint32_t stage = 0; stage < 5; ++stage) {
        if (instances[stage] != nullptr) updater.UpdateBuiltinUniforms(stage, &dirty);
    }
    context->stateWord |= updater.StateBits();
}

// Runs `bind` for each distinct program behind the current object's
// stages with the instances of the stages it supplies: the program itself,
// or each stage program of a pipeline.
template <class Bind>
void ForEachStageProgram(ProgramObject* current, StageInstance* const* instances, Bind bind) {
    if (current->type != kPipelineObjectType) {
        bind(current, instances);
        return;
    }
    ProgramObject* const* programs = static_cast<PipelineObject*>(current)->stagePrograms;
    for (int32_t i = 0; i < kProgramStageCount; ++i) {
        ProgramObject* program = programs[i];
        if (program == nullptr || std::find(programs, programs + i, program) != programs + i) {
            continue;
        }
        StageInstance* own[kProgramStageCount] = {};
        for (int32_t k = i; k < kProgramStageCount; ++k) {
            if (programs[k] == program) own[k] = instances[k];
        }
        bind(program, own);
    }
}

}  // namespace

bool ValidateCurrentProgramStagesForDraw(GLContext* context, uint64_t textureBits) {
    auto* state = static_cast<CurrentProgramState*>(context->currentProgramState);
    if (state == nullptr || !ContextCompilesStageKernels(context)) return true;
    // The draw validation cleared the constant group it found dirty: the
    // storage of the uniforms set since the last draw is uploaded below.
    context->stateWord |= std::exchange(context->validation.programConstantBits, 0);
    StageInstance* instances[kProgramStageCount] = {};
    ShaderProgramObject* current = CurrentProgramManager::Current(state);
    if (current != nullptr && current->IsProgram()) {
        // An instance whose records are not bound yet (its first draw, or
        // another context drew with its stage last) still holds the units of
        // an earlier binding in its sampler entries: they take the units the
        // sampler uniforms hold before the textures are validated through
        // them. Other contexts of the share group draw with the same
        // instances: the check and the units are taken under the lock the
        // record binding holds.
        CompilerLockHold lock;
        StageInstance* pending[kProgramStageCount] = {};
        bool any = false;
        for (int32_t stage = 0; stage < 5; ++stage) {
            StageInstance* instance = CurrentProgramManager::StageSlot(state, stage);
            if (instance == nullptr) continue;
            const ShaderSetObject* set = instance->owner;
            if (instance->recordsBound == 0 || (set != nullptr && set->lastInstance != instance)) {
                pending[stage] = instance;
                any = true;
            }
        }
        if (any) {
            ForEachStageProgram(static_cast<ProgramObject*>(current), pending,
                                [](ProgramObject* program, StageInstance* const* own) {
                                    if (program->uniformManager != nullptr)
                                        program->uniformManager->SetSamplerEntryUnits(
                                            own, kProgramStageCount);
                                });
        }
    }
    for (int32_t stage = 0; stage < 5; ++stage) {
        StageInstance* instance = CurrentProgramManager::StageSlot(state, stage);
        if (textureBits != 0) UpdateStageHiddenTextureUniforms(context, instance);
        // The dispatch groups stay marked for the next dispatch: the draw's
        // stages read the draw's own.
        const uint64_t drawBits = context->stateWord & ~kDispatchGroups;
        if (SelectStageInstanceForDraw(context, instance, drawBits) == 0) return false;
        instances[stage] = instance;
    }
    if (current == nullptr || !current->IsProgram()) return true;
    ForEachStageProgram(static_cast<ProgramObject*>(current), instances,
                        [context](ProgramObject* program, StageInstance* const* own) {
                            if (program->uniformManager == nullptr) return;
                            BindProgramUniforms(context, program, own);
                            UpdateProgramBuiltins(context, program, own);
                        });
    // Constant storage the uniforms changed above goes to the context's
    // ring, then the stages' buffers are bound.
    if (!CurrentProgramManager::PrepareStagesForDraw(state, context)) return false;
    context->stateWord &= ~kDrawConstantsBit;
    return true;
}

void ValidateCurrentComputeStageForDispatch(GLContext* context) {
    auto* state = static_cast<CurrentProgramState*>(context->currentProgramState);
    if (state == nullptr || !ContextCompilesStageKernels(context)) return;
    StageInstance* instance = CurrentProgramManager::StageSlot(state, kComputeStage);
    // The dispatch runs the instance's compiled kernel; without one it runs
    // nothing rather than the kernel of an earlier program.
    const auto selectKernel = [context, instance] {
        if (instance != nullptr && instance->stageKernel != nullptr) {
            CompilerLockHold lock;
            SelectForContext(context, instance->stageKernel);
        }
        BindStageInstanceKernel(context, kComputeStage, instance);
    };
    ShaderProgramObject* current = CurrentProgramManager::Current(state);
    const auto bindUniforms = [context, current, instance] {
        if (current == nullptr || !current->IsProgram()) return;
        StageInstance* instances[kProgramStageCount] = {};
        instances[kComputeStage] = instance;
        ForEachStageProgram(static_cast<ProgramObject*>(current), instances,
                            [context](ProgramObject* program, StageInstance* const* own) {
                                if (program->uniformManager == nullptr ||
                                    own[kComputeStage] == nullptr) {
                                    return;
                                }
                                BindProgramUniforms(context, program, own);
                            });
    };
    selectKernel();
    if (instance == nullptr) return;
    const uint64_t word = context->stateWord;
    bindUniforms();
    // The program's textures and samplers (group 50), from the units its
    // bound sampler uniforms hold; their address modes can ask for another
    // variant, whose records are then bound.
    if ((word & (uint64_t{1} << 50)) != 0) {
        if (ValidateStageTextures(context, instance) == 0) return;
        selectKernel();
        bindUniforms();
    }
    if ((word & kComputeConstantBits) != 0) {
        PushComputeConstants(context, instance);
        if (ValidateConstants(context, instance) == 0) return;
    }
    // Storage buffers, then atomic counters; a failed binding stays
    // flagged for the next dispatch.
    if ((word & kComputeStorageBufferBits) != 0) {
        RebindShaderStorageBuffersIfNeeded(context, instance);
    }
    if ((word & kComputeAtomicCounterBits) != 0) {
        RebindAtomicCounterBuffersIfNeeded(context, instance);
    }
    // The image uniforms follow the buffers, whose counts place them.
    if ((word & kComputeImageBits) != 0) CurrentProgramManager::BindImageUniforms(state, context);
    CurrentProgramManager::RefreshComputeState(state, context);
}
