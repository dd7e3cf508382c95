// The family-9 and family-10 fragment translators' own answers: key fields,
// the texture and image declarations, the program's label counter, and the
// memory fence of IL 360.
#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/fragment_program_translator.h"
#include "compiler/translate/translator_support.h"

namespace {

constexpr uint32_t kRegisterTypeTexture = 5;
constexpr uint32_t kRegisterTypeImage = 19;
// Token field of IL 360 (bits 17-20): 8 and 12 fence memory, 12 also
// asks for coherent access.
constexpr uint32_t kFenceMemory = 8;
constexpr uint32_t kFenceCoherent = 12;

uint32_t FenceField(const ILInstruction* instruction) {
    return (instruction->Token() >> 17) & 0xF;
}

// The image declarations of the program, or null when it declares none.
ILResourceTable* DeclaredImages(BackEndProgram* program) {
    ILResourceTable* images = program != nullptr ? program->GetImageTable() : nullptr;
    return images != nullptr && images->GetCount() != 0 ? images : nullptr;
}

// IR 75 at width 8 with the payload header as its source; null and the
// status on failure.
Kind6Instruction* MakeFence(IRInstructionStream* stream, const RegisterLayout* layout,
                            uint32_t registersPerComponent, const CompilerPlatformRecord& platform,
                            CompilerStatus* status) {
    Kind6Instruction* fence = nullptr;
    *status = CreateKind6Instruction(stream->arena, kIROpcodeBarrierFence, 8, registersPerComponent,
                                     0, &fence, platform);
    if (!StatusSucceeded(*status)) {
        *status &= ~1u;
        return nullptr;
    }
    fence->channelGroup = 0;
    if (fence->sourceCount != 0)
        SetRegisterOperand(fence->Source(0),
                           layout->Checked(layout->names.fragment.threadPayloadHeader));
    return fence;
}

}  // namespace

uint32_t FragmentProgramTranslator9::GetResourceDeclarationWord(uint32_t r, uint32_t type,
                                                                uint32_t what) {
    if (program == nullptr) return 0;
    ILResourceTable* table = type == kRegisterTypeTexture ? program->GetTextureTable()
                             : type == kRegisterTypeImage ? program->GetImageTable()
                                                          : nullptr;
    if (table == nullptr || !table->Contains(r)) return 0;
    if (what == 1) return table->GetEntryWord1(r);
    if (what == 3) return table->GetEntryKind(r);
    return 0;
}

// Bits 15-18 of the key's fragment flags word.
uint32_t FragmentProgramTranslator9::GetFragmentKeyFieldA() {
    return key != nullptr ? (key->modeWord >> 15) & 0xF : 0;
}

// The 2-bit sampler mode of a unit; 0 past unit 15.
uint32_t FragmentProgramTranslator9::GetSamplerKeyModeB(uint32_t unit) {
    return key != nullptr && unit < 16 ? (key->unitExtraMode >> (2 * unit)) & 3 : 0;
}

// Units 0-15 take the key's pair; others map to themselves.
void FragmentProgramTranslator9::RemapTextureUnit(uint32_t unit, uint32_t* first,
                                                  uint32_t* second) {
    *first = unit;
    *second = unit;
    if (key == nullptr || unit >= 16) return;
    *first = key->extraIndexPairs[unit][0];
    *second = key->extraIndexPairs[unit][1];
}

uint32_t FragmentProgramTranslator9::QueryProgramFlagC() {
    auto* fragment = dynamic_cast<BackEndFragmentProgram*>(program);
    if (fragment != nullptr && fragment->UsesDiscard()) return 1;
    return HasKillInstruction(0, 0, 0, nullptr, 0) ? 1 : 0;
}

uint32_t FragmentProgramTranslator9::GetImageKind(uint32_t r) {
    ILResourceTable* images = program != nullptr ? program->GetImageTable() : nullptr;
    return images != nullptr && images->Contains(r) ? images->GetEntryMaskNibble(r) : 0;
}

uint32_t FragmentProgramTranslator9::GetTextureReturnType(uint32_t r) {
    return GetResourceDeclarationWord(r, kRegisterTypeTexture, 3);
}

uint32_t FragmentProgramTranslator9::GetImageEntryKind(uint32_t r) {
    return GetResourceDeclarationWord(r, kRegisterTypeImage, 3);
}

uint32_t FragmentProgramTranslator9::GetTextureEntryWord1(uint32_t r, uint32_t type) {
    if (type != kRegisterTypeTexture && type != kRegisterTypeImage) return 0x7FFFFFFF;
    return GetResourceDeclarationWord(r, type, 1);
}

CompilerStatus FragmentProgramTranslator9::AllocateLabel(uint32_t* label) {
    return labels.Take(label);
}

CompilerStatus FragmentProgramTranslator9::TranslateOpcode360(const ILInstruction* instruction,
                                                              IRInstructionStream* stream) {
    ILResourceTable* images = DeclaredImages(program);
    if (images == nullptr) return kStatusOk;
    CompilerStatus status;
    Kind6Instruction* fence = MakeFence(stream, layout, RegistersPerComponent(), platform, &status);
    if (fence == nullptr) return status;
    // Typed images go through the render cache, the others through the
    // data cache; a mix fences both and commits.
    bool allTyped = true;
    bool noneTyped = true;
    for (uint32_t r = 0; r <= images->highest && (allTyped || noneTyped); ++r) {
        if (!images->Contains(r)) continue;
        const uint32_t kind = GetImageEntryKind(r);
        const bool typed = kind >= 1 && kind <= 5;
        allTyped = allTyped && typed;
        noneTyped = noneTyped && !typed;
    }
    const uint32_t field = FenceField(instruction);
    if (field == kFenceMemory || field == kFenceCoherent) {
        if (allTyped) {
            fence->SetRenderCacheFence(1);
        } else if (noneTyped) {
            fence->SetDataCacheFence(1);
        } else {
            fence->SetRenderCacheFence(1);
            fence->SetDataCacheFence(1);
            fence->SetFenceCommit(1);
        }
    }
    if (field == kFenceCoherent) fence->SetConditionalSend(1);
    return AppendTo(stream, fence);
}

// Family 10 fences the data cache whatever the images are.
CompilerStatus FragmentProgramTranslator10::TranslateOpcode360(const ILInstruction* instruction,
                                                               IRInstructionStream* stream) {
    if (DeclaredImages(program) == nullptr) return kStatusOk;
    CompilerStatus status;
    Kind6Instruction* fence = MakeFence(stream, layout, RegistersPerComponent(), platform, &status);
    if (fence == nullptr) return status;
    const uint32_t field = FenceField(instruction);
    if (field == kFenceMemory || field == kFenceCoherent) fence->SetDataCacheFence(1);
    if (field == kFenceCoherent) fence->SetConditionalSend(1);
    return AppendTo(stream, fence);
}
