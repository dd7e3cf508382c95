// The family-9 compute translator's declaration answers and the family-10
// synchronisation.
#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/thread_control_instructions.h"
#include "compiler/translate/compute_program_translator.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/translator_support.h"

namespace {

constexpr uint32_t kRegisterTypeTexture = 5;
constexpr uint32_t kRegisterTypeImage = 19;
constexpr uint32_t kRegisterTypeShared = 20;
constexpr uint32_t kNoEntryWord = 0x7FFFFFFF;

}  // namespace

uint32_t ComputeProgramTranslator9::GetResourceDeclarationWord(uint32_t r, uint32_t type,
                                                               uint32_t what) {
    ILResourceTable* table = type == kRegisterTypeImage     ? ImageTable()
                             : type == kRegisterTypeShared  ? SharedTable()
                             : type == kRegisterTypeTexture ? TextureTable()
                                                            : nullptr;
    if (table == nullptr || !table->Contains(r)) return 0;
    if (what == 1) return table->GetEntryWord1(r);
    if (what == 2) return table->GetEntryWord3(r);
    if (what == 3) return table->GetEntryKind(r);
    return 0;
}

uint32_t ComputeProgramTranslator9::GetTextureEntryWord1(uint32_t r, uint32_t type) {
    if (type != kRegisterTypeTexture && type != kRegisterTypeImage && type != kRegisterTypeShared)
        return kNoEntryWord;
    return GetResourceDeclarationWord(r, type, 1);
}

uint32_t ComputeProgramTranslator9::GetComputeTableAEntryField2(uint32_t r) {
    return GetResourceDeclarationWord(r, kRegisterTypeShared, 2);
}

// IL 360: the fence header, then IR 75 that fences the data cache for image
// and group-storage access and waits at the barrier when the group spans
// more than one thread. IL 361 is not translated.
CompilerStatus ComputeProgramTranslator10::TranslateBarrier(const ILInstruction* i,
                                                            IRInstructionStream* s) {
    const uint32_t field = (i->Token() >> 17) & 0xF;
    const bool execution = (field & 1) != 0 && field <= 11;
    const ComputeStageProperties* stage = Stage();
    const bool multiThreadGroup = stage != nullptr && stage->flag0 != 0;
    uint64_t threads = 0;
    if (execution && !multiThreadGroup) {
        const uint64_t n =
            stage != nullptr ? uint64_t{stage->sizeX} * stage->sizeY * stage->sizeZ : 0;
        const uint32_t w = dispatchWidth * HalfCount();
        if (n == 0 || (w != 8 && w != 16 && w != 32)) return kStatusFailed;
        threads = (n + w - 1) / w;
    }
    if (i->Opcode() == 361) return kStatusFailed;
    CompilerStatus status = simd != nullptr ? simd->BuildMessageHeader(i, s, 0) : kStatusFailed;
    if (!StatusSucceeded(status)) return status & ~1u;
    Kind6Instruction* fence = nullptr;
    status = CreateKind6Instruction(s->arena, kIROpcodeBarrierFence, 8, RegistersPerValue(), 0,
                                    &fence, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    fence->channelGroup = 0;
    if (fence->sourceCount != 0)
        SetRegisterOperand(fence->Source(0),
                           layout->Checked(layout->names.messageHeaderRegisters[0]));
    ILResourceTable* images = ImageTable();
    if (images != nullptr && images->GetCount() != 0 && field >= 4 && field <= 11)
        fence->SetDataCacheFence(1);
    ILResourceTable* shared = SharedTable();
    if (shared != nullptr && shared->GetCount() != 0 &&
        (field == 6 || field == 7 || field == 10 || field == 11))
        fence->SetDataCacheFence(1);
    if (execution && (multiThreadGroup || threads > 1)) fence->SetBarrier(1);
    return AppendTo(s, fence);
}
