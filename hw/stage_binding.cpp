// Stage kernel binds, the pipeline configuration and the choice of the
// draw-state emitter.
#include <bit>
#include <cstring>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/stage/stage_interface_record.h"
#include "gl/core/gl_context.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"
#include "hw/vertex_fetch.h"

StageKernel* LastPreRasterKernel(const HwContext* hw) {
    if (hw->geometryKernel != nullptr) return hw->geometryKernel;
    if (hw->tessEvalKernel != nullptr) return hw->tessEvalKernel;
    if (hw->tessControlKernel != nullptr) return hw->tessControlKernel;
    return hw->vertexKernel;
}

namespace {

struct StageBindRow {
    HwStage stage;
    int groupBit;        // stage-group mask bit
    int groupBitSwitch;  // with constant-path switch 1
    uint64_t stageDirty;
    uint64_t bindingTable;
    uint64_t sampler;
};

constexpr StageBindRow kVertexRow = {kHwStageVertex, 2, 7, HwDirty('B', 1), HwDirty('D', 2),
                                     HwDirty('D', 7)};
constexpr StageBindRow kTessControlRow = {
    kHwStageTessControl, 3, 9, HwDirty('B', 2), HwDirty('D', 3), HwDirty('E', 0)};
constexpr StageBindRow kTessEvalRow = {kHwStageTessEval, 4, 10, HwDirty('B', 4), HwDirty('D', 4),
                                       HwDirty('E', 1)};
constexpr StageBindRow kGeometryRow = {kHwStageGeometry, 5, 11, HwDirty('B', 5), HwDirty('D', 5),
                                       HwDirty('E', 2)};
constexpr StageBindRow kFragmentRow = {kHwStageFragment, 6, 8, 0, HwDirty('D', 6), HwDirty('E', 3)};

// Steps 2-5 and 7 of a bind; false when the kernel is bound already.
bool BindCommon(HwContext* hw, GLContext* context, StageKernel*& slot, StageKernel* kernel,
                const StageBindRow& row) {
    if (slot == kernel) return false;
    // A new kernel has its variant selected again before any draw skips it.
    hw->stageKeyChanged = 1;
    HwStateShadow* s = hw->shadow;
    int32_t* counts = hw->bindingCounts[row.stage];
    StageKernel* old = slot;
    if (old != nullptr && kernel != nullptr) {
        const StageProgramInfo& a = old->info;
        const StageProgramInfo& b = kernel->info;
        if (a.bindingTableEntries != b.bindingTableEntries) {
            hw->stageGroupMask |= 1u << row.groupBit;
            counts[0] = static_cast<int32_t>(b.bindingTableEntries);
        }
        // A larger table names entries the one in place does not hold (a
        // texture unit past the old kernel's entries reads a null surface):
        // the table is written again at the next draw even when none of its
        // slots changed.
        if (s != nullptr && b.bindingTableEntries > a.bindingTableEntries) {
            ++s->rebuildCount[row.stage];
            hw->dirty |= row.bindingTable;
        }
        if (s != nullptr && a.samplerMask != b.samplerMask) {
            s->samplerMask[row.stage] |= b.samplerMask & ~a.samplerMask;
            if (s->samplerMask[row.stage] != 0) hw->dirty |= row.bindingTable | row.sampler;
        }
        if (s != nullptr && a.textureSurfaceMask != b.textureSurfaceMask) {
            s->textureSlotMask[row.stage] |= b.textureSurfaceMask & ~a.textureSurfaceMask;
            if (s->textureSlotMask[row.stage] != 0) hw->dirty |= row.bindingTable;
        }
        if (s != nullptr && a.bufferSurfaceMask != b.bufferSurfaceMask) {
            s->bufferSlotMask[row.stage] |= b.bufferSurfaceMask & ~a.bufferSurfaceMask;
            if (s->bufferSlotMask[row.stage] != 0) hw->dirty |= row.bindingTable;
        }
    } else {
        if (kernel != nullptr) {
            counts[0] = static_cast<int32_t>(kernel->info.bindingTableEntries);
            counts[1] = static_cast<int32_t>(kernel->info.secondCount);
            if (s != nullptr && kernel->info.usesSurfaces != 0) {
                s->textureSlotMask[row.stage] = ~0u;
                s->bufferSlotMask[row.stage] = ~0u;
                hw->dirty |= row.bindingTable;
            }
            if (s != nullptr && kernel->info.usesSamplers != 0) {
                s->samplerMask[row.stage] = ~0u;
                hw->dirty |= row.bindingTable | row.sampler;
            }
        } else {
            counts[0] = 0;
        }
        hw->stageGroupMask |= 1u << row.groupBit;
    }
    if (kernel == nullptr) counts[0] = counts[1] = 0;
    StageKernel::AddReference(kernel);
    StageKernel::Release(old, context);
    slot = kernel;
    hw->dirty |= row.stageDirty;
    hw->pushConstantUnits[row.stage] = kernel != nullptr ? kernel->info.pushConstantUnits : 0;
    if (context->device.batch.constantSwitch[1] != 0) {
        hw->stageGroupMask |= 1u << row.groupBitSwitch;
    }
    return true;
}

// Steps 6, 8 and 9 of the binds of the pre-rasterisation stages.
void AfterPreRasterBind(HwContext* hw) {
    StageKernel* last = LastPreRasterKernel(hw);
    hw->currentProgram = last;
    if (HwStateShadow* s = hw->shadow) {
        const uint32_t flag = last != nullptr && last->outputFlagA != 0 ? 0u : 1u;
        const uint32_t bit = 1u << 11;  // byte 13 bit 3 of the setup image
        const uint32_t word = (s->setup[3] & ~bit) | (flag != 0 ? bit : 0);
        if (word != s->setup[3]) {
            s->setup[3] = word;
            hw->dirty |= kHwDirtySetup;
        }
    }
    HwContext::UpdateSetupStageInputs(hw);
}

bool ClipDistances(const StageKernel* kernel, const GLContext* context) {
    return kernel != nullptr && (kernel->clipFlags & 3) == 3 &&
           context->device.hw.clipPlaneMaskVG != 0;
}

void ResetPushConstants(HwContext* hw, HwStage stage) {
    static constexpr uint32_t kHeaders[kHwGraphicsStages] = {0x78150005, 0x78160005, 0x78170005,
                                                             0x78190005, 0x781A0005};
    if (HwStateShadow* s = hw->shadow) {
        std::memset(s->pushConstants[stage], 0, sizeof(s->pushConstants[stage]));
        s->pushConstants[stage][0] = kHeaders[stage];
        s->pushConstants[stage][3] = 3;
    }
}

// The last-stage enable bit and the clip-distance bit of a configuration.
void ReadControlBits(const HwContext* hw, int32_t config, bool* x, bool* y) {
    switch (config) {
        case 0:
            *x = (hw->config0Control & 4) != 0, *y = (hw->config0Control & 32) != 0;
            break;
        case 2:
            *x = (hw->config2Control[0] & 1) != 0, *y = (hw->config2Control[1] & 1) != 0;
            break;
        default:
            *x = (hw->config13Control & 1) != 0, *y = (hw->config13Control & 4) != 0;
            break;
    }
}

void WriteControlBits(HwContext* hw, int32_t config, bool x, bool y) {
    switch (config) {
        case 0:
            hw->config0Control =
                static_cast<uint8_t>((hw->config0Control & ~0x24) | (x ? 4 : 0) | (y ? 32 : 0));
            break;
        case 2:
            hw->config2Control[0] =
                static_cast<uint8_t>((hw->config2Control[0] & ~1) | (x ? 1 : 0));
            hw->config2Control[1] =
                static_cast<uint8_t>((hw->config2Control[1] & ~1) | (y ? 1 : 0));
            break;
        default:
            hw->config13Control =
                static_cast<uint8_t>((hw->config13Control & ~5) | (x ? 1 : 0) | (y ? 4 : 0));
            break;
    }
}

}  // namespace

void HwContext::BindVertexKernel(HwContext* hw, GLContext* context, StageKernel* kernel) {
    if (!BindCommon(hw, context, hw->vertexKernel, kernel, kVertexRow)) return;
    SetVertexInputLayout(
        context, kernel != nullptr && kernel->hasInputLayout != 0 ? &kernel->inputLayout : nullptr);
    hw->config0Control = static_cast<uint8_t>((hw->config0Control & ~0x28) |
                                              (ClipDistances(kernel, context) ? 0x20 : 0) |
                                              (kernel != nullptr && kernel->flagB != 0 ? 0x08 : 0));
    context->stateWord |= (uint64_t{1} << 33) | (uint64_t{1} << 38);
    AfterPreRasterBind(hw);
}

void HwContext::BindTessControlKernel(HwContext* hw, GLContext* context, StageKernel* kernel) {
    if (hw->tessControlKernel == kernel) {
        if (kernel == nullptr) hw->tessControlWord &= ~(1u << 10);
        return;
    }
    BindCommon(hw, context, hw->tessControlKernel, kernel, kTessControlRow);
    uint16_t word =
        static_cast<uint16_t>(hw->tessControlWord & ~((1u << 1) | (1u << 2) | (1u << 10)));
    if (kernel != nullptr) {
        kernel->patchSize = (hw->tessControlWord >> 3) & 0x3F;
        if (kernel->flagP == 0) word |= 1u << 1;
        if (kernel->flagQ != 0) word |= 1u << 10;
        if (context->device.batch.features.tessellationPartition != 0 && kernel->flagR != 0) {
            word |= 1u << 2;
        }
    }
    hw->tessControlWord = word;
    AfterPreRasterBind(hw);
}

void HwContext::BindTessEvalKernel(HwContext* hw, GLContext* context, StageKernel* kernel) {
    if (!BindCommon(hw, context, hw->tessEvalKernel, kernel, kTessEvalRow)) return;
    const uint32_t inputs = kernel != nullptr ? kernel->inputCount & 0x3F : 0;
    hw->config2Control[0] = static_cast<uint8_t>((hw->config2Control[0] & 1) | (inputs << 1));
    hw->config2Control[1] = static_cast<uint8_t>((hw->config2Control[1] & ~1) |
                                                 (ClipDistances(kernel, context) ? 1 : 0));
    if (hw->tessControlKernel != nullptr && kernel != nullptr) {
        hw->tessControlKernel->modeValue = kernel->modeValue;
    }
    AfterPreRasterBind(hw);
}

void HwContext::BindGeometryKernel(HwContext* hw, GLContext* context, StageKernel* kernel) {
    if (!BindCommon(hw, context, hw->geometryKernel, kernel, kGeometryRow)) return;
    hw->config13Control =
        static_cast<uint8_t>((hw->config13Control & ~4) | (ClipDistances(kernel, context) ? 4 : 0));
    if (HwStateShadow* s = hw->shadow) {
        const bool flagC = kernel != nullptr && kernel->outputFlagC != 0;
        const bool multi = kernel != nullptr && kernel->multiViewport != 0;
        uint32_t clip2 = (s->clip[3] & ~(1u << 5)) | (flagC ? 0 : 1u << 5);
        clip2 = (clip2 & ~0xFu) | (multi ? 0xFu : 0u);
        if (clip2 != s->clip[3]) {
            s->clip[3] = clip2;
            hw->dirty |= kHwDirtyClip;
        }
        const uint32_t count = multi ? 16 : 1;
        if (count != s->viewportCount) {
            s->viewportCount = count;
            hw->dirty |= HwDirty('E', 4) | HwDirty('E', 5) | HwDirty('E', 6);
        }
    }
    AfterPreRasterBind(hw);
}

void HwContext::BindFragmentKernel(HwContext* hw, GLContext* context, StageKernel* kernel) {
    StageKernel* old = hw->fragmentKernel;
    const uint32_t oldBindings = old != nullptr ? old->info.bindingTableEntries : 0;
    if (!BindCommon(hw, context, hw->fragmentKernel, kernel, kFragmentRow)) return;
    hw->stageGroupMask |= 1u;
    hw->dirty |= HwDirty('D', 1);
    if (kernel != nullptr && kernel->info.bindingTableEntries > oldBindings) {
        hw->dirty |= HwDirty('D', 6);
    }
    hw->fragmentOutputFlags[1] =
        static_cast<uint8_t>((hw->fragmentOutputFlags[1] & ~0x10) |
                             (kernel != nullptr && kernel->flagS != 0 ? 0x10 : 0));
    UpdateFragmentInputOverrideMask(hw, context);
}

void StoreStageBindingEntry(HwStageBindingTable* table, uint32_t programType, uint32_t index,
                            const uint32_t record[3]) {
    if (programType >= static_cast<uint32_t>(kHwStages) || index >= kStageBindingEntries) return;
    for (int w = 0; w < 3; ++w) table->words[w][programType][index] = record[w];
}

void RebindFragmentKernel(GLContext* context) {
    HwContext* hw = &context->device.hw;
    hw->stageGroupMask |= 1u;
    hw->dirty |= HwDirty('D', 1);
    const auto* state = static_cast<const CurrentProgramState*>(context->currentProgramState);
    ShaderProgramObject* current =
        state != nullptr ? CurrentProgramManager::Current(state) : nullptr;
    if (current == nullptr || !current->IsProgram()) return;
    for (ShaderSetObject* set : static_cast<ProgramObject*>(current)->stageSets) {
        if (set != nullptr) set->MarkInstanceConstantsChanged(context, 1);
    }
}

void HwContext::SetPipelineConfiguration(HwContext* hw, GLContext* /*context*/, int32_t n) {
    const int32_t o = hw->pipelineConfiguration;
    if (n == o) return;
    if (n < 0 || n > 3 || o < 0 || o > 3) {
        hw->pipelineConfiguration = n;
        return;
    }
    bool x = false;
    bool y = false;
    ReadControlBits(hw, o, &x, &y);
    const bool hadGeometry = o == 1 || o == 3;
    const bool hasGeometry = n == 1 || n == 3;
    const bool hadTess = o == 2 || o == 3;
    const bool hasTess = n == 2 || n == 3;
    bool full = false;
    if (hadGeometry && !hasGeometry) {
        ResetPushConstants(hw, kHwStageGeometry);
        full = true;
    }
    if (hadTess && !hasTess) {
        ResetPushConstants(hw, kHwStageTessControl);
        ResetPushConstants(hw, kHwStageTessEval);
        full = true;
    }
    const bool sharedByte = (o == 1 || o == 3) && (n == 1 || n == 3);
    if (!sharedByte) {
        WriteControlBits(hw, o, false, false);
        WriteControlBits(hw, n, x, y);
    }
    if (full) hw->dirty |= kHwFullStateRequired;
    hw->pipelineConfiguration = n;
}

bool HwContext::MarkAllDirtyAndEmit(HwContext* hw, GLContext* context, int32_t topology) {
    MarkHwStateDirtyForNewBatch(hw);
    return EmitDirtyState(hw, context, topology);
}

void HwContext::UpdateSetupStageInputs(HwContext* hw) {
    StageKernel* kernel = hw->geometryKernel;
    int32_t planeMask = hw->clipPlaneMaskVG;
    if (kernel == nullptr) {
        kernel = hw->tessEvalKernel;
        planeMask = hw->clipPlaneMaskTE;
    }
    if (kernel == nullptr) {
        kernel = hw->vertexKernel;
        planeMask = hw->clipPlaneMaskVG;
    }
    uint32_t wordA = 0;
    uint32_t wordB = 0;
    if (kernel != nullptr) {
        wordA = kernel->clipWordA;
        wordB = kernel->clipFromPlanes != 0 ? static_cast<uint32_t>(planeMask) : kernel->clipWordB;
    }
    HwStateShadow* s = hw->shadow;
    if (s == nullptr) return;
    const uint32_t dword2 = (s->clip[2] & ~(0xFFu << 16)) | ((wordB & 0xFF) << 16);
    if (s->clip[1] != wordA || s->clip[2] != dword2) {
        s->clip[1] = wordA;
        s->clip[2] = dword2;
        hw->dirty |= kHwDirtyClip;
    }
}

void HwContext::UpdateFragmentInputOverrideMask(HwContext* hw, GLContext* context) {
    const StageKernel* kernel = hw->fragmentKernel;
    uint32_t mask = 0;
    const bool sprites =
        context != nullptr && (context->glState.enables.word & kEnablePointSprite) != 0;
    const bool overridden = kernel != nullptr && kernel->useOverride != 0 && hw->overrideFlag != 0;
    if (kernel != nullptr && kernel->info.ioRegistersKnown != 0 && (sprites || overridden)) {
        // Input i arrives in the i-th register of the kernel's input mask;
        // one that holds texture coordinate set k (register 7 + k and the
        // kernel's shift) takes the point coordinates when unit k replaces
        // its coordinates.
        constexpr int32_t kFirstTexCoordRegister = 7;
        uint32_t registers = kernel->info.inputRegisterMask;
        for (uint32_t i = 0; registers != 0; ++i) {
            const int32_t r = std::countr_zero(registers);
            registers &= registers - 1;
            const int32_t set = r - kFirstTexCoordRegister - kernel->info.texCoordRegisterShift;
            if (((kernel->info.texCoordInputMask >> r) & 1) != 0 && set >= 0 && set < 8 &&
                ((hw->coordReplaceMask >> set) & 1) != 0)
                mask |= 1u << i;
        }
    }
    if (mask != hw->fragmentInputOverrideMask) {
        hw->fragmentInputOverrideMask = mask;
        hw->dirty |= kHwDirtyAttributeSetup;
    }
}

void HwContext::SetPatchVertexCount(HwContext* hw, uint32_t count) {
    hw->tessControlWord =
        static_cast<uint16_t>((hw->tessControlWord & ~(0x3Fu << 3)) | ((count & 0x3F) << 3));
    if (hw->tessControlKernel != nullptr) hw->tessControlKernel->patchSize = count;
}

void HwContext::SetVertexConstantBufferSlot(HwContext* hw, int32_t slot) {
    if (hw->shadow == nullptr || hw->shadow->constantBufferSlot[0] == slot) return;
    hw->shadow->constantBufferSlot[0] = slot;
    hw->dirty |= HwDirty('G', 6);
}

void HwContext::SetFragmentConstantBufferSlot(HwContext* hw, int32_t slot) {
    if (hw->shadow == nullptr || hw->shadow->constantBufferSlot[1] == slot) return;
    hw->shadow->constantBufferSlot[1] = slot;
    hw->dirty |= HwDirty('G', 7);
}

namespace {

void EmitConstantUpdate(HwContext* hw, GLContext* context, int which, uint32_t reg,
                        const uint32_t value[4]) {
    HwStateShadow* s = hw->shadow;
    if (s == nullptr) return;
    uint32_t* image = s->immediateConstant[which];
    image[1] = (image[1] & ~0xFFu) | (reg & 0xFF);
    std::memcpy(&image[2], value, 16);
    BatchBuffer* batch = &context->device.batch;
    if (BatchBuffer::FreeBytes(batch) < kEmitCommandMargin) {
        batch->nearlyFull = 1;
        HwContext::SubmitBatch(hw, context);
    }
    HwAppend(batch, image, 24);
    ++batch->commandStamp;
    hw->dirty |= which == 0 ? HwDirty('G', 6) : HwDirty('G', 7);
}

}  // namespace

void HwContext::EmitVertexConstantUpdate(HwContext* hw, GLContext* context, uint32_t reg,
                                         const uint32_t value[4]) {
    EmitConstantUpdate(hw, context, 0, reg, value);
}

void HwContext::EmitFragmentConstantUpdate(HwContext* hw, GLContext* context, uint32_t reg,
                                           const uint32_t value[4]) {
    EmitConstantUpdate(hw, context, 1, reg, value);
}

void HwContext::UpdateFragmentOutputFlags(HwContext* hw) {
    hw->fragmentOutputFlags[0] &= static_cast<uint8_t>(~0x80);
    hw->fragmentOutputFlags[1] &= static_cast<uint8_t>(~0x0F);
}

namespace {

// Bit 6 of an attribute-setup entry: back faces read the slot after it.
constexpr uint16_t kTwoSidedColourEntry = 1u << 6;
// The constant-source entries: 0 in every component, and the point
// coordinates, whose bit 12 is the point-sprite origin.
// Constant-source entries: all four components overridden (bits 12-15)
// from constant source 0, (0, 0, 0, 0), or 3, the primitive id; and the
// point coordinates.
constexpr uint16_t kConstantZeroEntry = 0xF000, kPrimitiveIdEntry = 0xF600,
                   kPointCoordEntry = 0x0600;

// The IL register of fragment input i: the i-th of the kernel's input mask.
int32_t InputRegister(const StageProgramInfo& fragment, uint32_t i) {
    uint32_t inputs = fragment.inputRegisterMask;
    for (uint32_t k = 0; k < i && inputs != 0; ++k) inputs &= inputs - 1;
    return inputs != 0 ? std::countr_zero(inputs) : -1;
}

// The entry slot that fragment input i reads from the previous stage's
// vertex entry, or -1 when that stage does not write it. Kernels that know
// their IL registers pair by register (the varying's identity: GLSL
// stages share the linker's registers, and the fixed-function and ARB
// kernels and the stages that talk to them use the fixed-function
// registers); others pair input i with output i.
int32_t SourceSlot(const StageProgramInfo& fragment, const CompiledStageProgram* program,
                   const StageProgramInfo& previous, uint32_t i, uint32_t outputs) {
    if (fragment.ioRegistersKnown == 0 || previous.ioRegistersKnown == 0)
        return i < outputs ? static_cast<int32_t>(i) : -1;
    // The inputs a variant adds after the kernel's own hold the fog
    // coordinate, at its register in the previous stage. The kernel's own
    // registers are the previous stage's but for a texture-coordinate move.
    const int32_t reg =
        i < fragment.inputCount || program == nullptr
            ? PreviousStageRegister(InputRegister(fragment, i), fragment.inputMoveFirst,
                                    fragment.inputMoveCount)
            : static_cast<int32_t>(program->fogInputRegister & 0x1F);
    if (reg < 0) return -1;
    const uint32_t below = (1u << reg) - 1;
    if ((previous.outputRegisterMask & (below + 1)) == 0) return -1;
    return std::popcount(previous.outputRegisterMask & below);
}

// Whether fragment input i holds the point coordinates and is not a
// point-sprite override (which the override mask replaces on points).
bool PointCoordinateInput(const StageKernel* fragment, uint32_t i, const HwContext* hw) {
    if (fragment == nullptr || fragment->info.ioRegistersKnown == 0) return false;
    if (((hw->fragmentInputOverrideMask >> i) & 1u) != 0) return false;
    const int32_t reg = InputRegister(fragment->info, i);
    return reg >= 0 && ((fragment->info.pointCoordInputMask >> reg) & 1u) != 0;
}

// Whether fragment input i is gl_PrimitiveID.
bool PrimitiveIdInput(const StageKernel* fragment, uint32_t i) {
    if (fragment == nullptr || fragment->info.ioRegistersKnown == 0) return false;
    const int32_t reg = InputRegister(fragment->info, i);
    return reg >= 0 && ((fragment->info.primitiveIdInputMask >> reg) & 1u) != 0;
}

}  // namespace

void HwContext::BuildAttributeSetupEntries(HwContext* hw, GLContext* context) {
    HwStateShadow* s = hw->shadow;
    const StageKernel* fragment = hw->fragmentKernel;
    const StageKernel* previous = LastPreRasterKernel(hw);
    const CompiledStageProgram* program =
        fragment != nullptr && fragment->current != nullptr ? fragment->current->holder : nullptr;
    const uint32_t count = program != nullptr && program->inputCount != 0
                               ? program->inputCount
                               : (fragment != nullptr ? fragment->info.inputCount : 0);
    // The count field holds every input; the entries route the first
    // kAttributeSetupEntries of them, and each later input reads the output
    // slot of its own number.
    const uint32_t inputs = std::min<uint32_t>(count, kAttributeSetupEntries);
    const uint32_t outputs = previous != nullptr ? previous->info.outputCount : 0;
    // The 16-bit control field is the upper half of dword 1.
    uint32_t control = (count & 0x3F) << 6 | (1u << 5);
    if (outputs > 16) control |= 1u << 12;
    // Its bit 4 is the point-sprite origin, kept by the point-sprite state.
    s->attributeSetup[1] = (s->attributeSetup[1] & ~(0x1FE0u << 16)) | (control << 16);
    // With two-sided colours a back face reads the back colour of a pair.
    const uint32_t pairs =
        context != nullptr && context->fixedState.twoSidedColorBack != 0 && previous != nullptr
            ? previous->info.colourPairMask
            : 0;
    for (uint32_t i = 0; i < kAttributeSetupEntries; ++i) {
        const int32_t slot = i < inputs && previous != nullptr
                                 ? SourceSlot(fragment->info, program, previous->info, i, outputs)
                                 : -1;
        // An input the previous stage does not write reads the constant 0,
        // or the point coordinates or the primitive id where the kernel
        // reads them there.
        uint16_t entry = slot >= 0 ? static_cast<uint16_t>(slot & 0x1F) : kConstantZeroEntry;
        if (slot < 0 && i < inputs && PointCoordinateInput(fragment, i, hw)) {
            const bool origin = ((s->attributeSetup[1] >> 20) & 1u) != 0;
            entry = kPointCoordEntry | (origin ? 0x1000 : 0);
        } else if (slot < 0 && i < inputs && PrimitiveIdInput(fragment, i)) {
            entry = kPrimitiveIdEntry;
        }
        if (slot >= 0 && slot < 32 && ((pairs >> slot) & 1u) != 0) entry |= kTwoSidedColourEntry;
        uint32_t& word = s->attributeSetup[2 + i / 2];
        const int shift = (i & 1) * 16;
        word = (word & ~(0xFFFFu << shift)) | (uint32_t{entry} << shift);
    }
    // The read offset (bits 4-9) and the read length (bits 3-7 of byte 5,
    // dword 1 bits 11-15) of the same image's lower half.
    const uint32_t readLength = (outputs + 1) / 2;
    // Past the vertex header, and the clip distances a header carries.
    const bool clipHeader = previous != nullptr && previous != hw->vertexKernel
                                ? previous->twoRegisterHeader != 0
                                : (hw->config0Control & 0x20) != 0;
    const uint32_t offset = clipHeader ? 2u : 1u;
    uint32_t& word = s->attributeSetup[1];
    word = (word & ~(0x3Fu << 4) & ~(0x1Fu << 11)) | (offset << 4) | ((readLength & 0x1F) << 11);
}
