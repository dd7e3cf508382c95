// The family-9 compute translator's declaration answers.
#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/translate/compute_program_translator.h"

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
