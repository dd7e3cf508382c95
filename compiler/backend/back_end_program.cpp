#include "compiler/backend/back_end_program.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "compiler/backend/slot_layout.h"
#include "compiler/ilopt/il_optimizer.h"

BackEndProgram::BackEndProgram(ILOptimizer* parent, int32_t ilLevel, int32_t programType)
    : ilLevel_(ilLevel), programType_(programType), parent_(parent) {}

BackEndProgram::BackEndProgram(BackEndProgram& source)
    : ilLevel_(source.ilLevel_),
      programType_(source.programType_),
      compileFlag_(source.compileFlag_),
      parent_(source.parent_),
      set_(source.set_),
      ilHash_(source.ilHash_),
      optionA_(source.optionA_),
      optionC_(source.optionC_),
      modeRecord_(source.modeRecord_),
      copySource_(&source) {
    ++source.referenceCount;
}

BackEndProgram::~BackEndProgram() {
    if (set_ != nullptr && set_->owner == this) {
        set_->DestroyTables();
        delete set_;
    }
    set_ = nullptr;
    // A copy holds one reference to the program it was copied from.
    if (copySource_ != nullptr) {
        BackEndProgram* source = copySource_;
        copySource_ = nullptr;
        Release(&source);
    }
    FreeHandedBlock(variantSlots_);
    variantSlots_ = nullptr;
    variantSlotCount_ = 0;
}

void BackEndProgram::Release(BackEndProgram** holder) {
    if (holder == nullptr) return;
    BackEndProgram* program = *holder;
    *holder = nullptr;
    if (program != nullptr && --program->referenceCount <= 0) program->DeleteBackEndProgram();
}

bool BackEndProgram::CreateSlotLayout(RegisterLayout** out) const {
    if (out == nullptr) return false;
    *out = nullptr;
    return StatusSucceeded(CreateSlotLayoutObject(this, out));
}

BackEndProgram* BackEndProgram::FinishClone(BackEndProgram* copy, CompilerStatus status) {
    if (copy == nullptr) return nullptr;
    if (!StatusSucceeded(status) || copy->set_ == nullptr ||
        copy->set_->DeclarationsOpenStatus() != kStatusOk) {
        Release(&copy);
        return nullptr;
    }
    return copy;
}

void BackEndProgram::CopyInfoArray(void* destination) const {
    if (set_ != nullptr && set_->infoArray != nullptr)
        memcpy(destination, set_->infoArray, GetInfoArraySize());
}

uint64_t BackEndProgram::StoreILHash() {
    ilHash_ = set_ != nullptr && set_->mainList != nullptr ? set_->mainList->Hash() : 0;
    return ilHash_;
}

namespace {

template <typename Create>
void CreateStep(CompilerStatus& status, Create create) {
    if (StatusSucceeded(status)) status = create();
}

CompilerStatus CreateBitSet16(BitSet** out) {
    *out = new (std::nothrow) BitSet();
    if (*out == nullptr) return kStatusOutOfMemory;
    (*out)->Resize(16);
    return (*out)->Size() == 16 ? kStatusOk : kStatusOutOfMemory;
}

}  // namespace

CompilerStatus BackEndProgram::Initialize() {
    memset(programFlags_, 0, sizeof(programFlags_));
    memset(compileOptions_, 0, sizeof(compileOptions_));
    memset(backEndSettings_, 0, sizeof(backEndSettings_));
    if (set_ != nullptr) return kStatusOk;
    set_ = new (std::nothrow) ILRegisterFileSet();
    if (set_ == nullptr) return kStatusOutOfMemory;
    set_->owner = this;
    ILRegisterFileSet& s = *set_;
    CompilerStatus status = kStatusOk;
    CreateStep(status, [&] { return CreateBitSet16(&s.resourceSetA); });
    CreateStep(status, [&] { return CreateBitSet16(&s.resourceSetB); });
    CreateStep(status, [&] { return CreateBitSet16(&s.resourceSetC); });
    CreateStep(status, [&] { return CreateBitSet16(&s.resourceSetD); });
    CreateStep(status, [&] { return CreateIndexRange(&s.temporaries); });
    CreateStep(status, [&] { return CreateIndexedTempTable(2, &s.indexedTempArrays); });
    CreateStep(status, [&] { return CreateResourceTable(128, &s.textureTable); });
    CreateStep(status, [&] { return CreateResourceTable(128, &s.imageTable); });
    CreateStep(status, [&] { return CreateResourceTable(1, &s.thirdResourceTable); });
    CreateStep(status, [&] { return CreateSamplerTable(16, &s.samplerTable); });
    CreateStep(status, [&] { return CreateIndexSet(96, &s.type7Set); });
    const int32_t slots =
        parent_ != nullptr
            ? static_cast<int32_t>(parent_->GetLayoutRangeSize(static_cast<uint32_t>(programType_)))
            : 16;
    CreateStep(status, [&] {
        return CreateIndexSet(slots > 0 ? static_cast<uint32_t>(slots) : 0, &s.type6Set);
    });
    CreateStep(status, [&] { return CreateRangeTable(253, &s.rangeTable); });
    CreateStep(status, [&] { return CreateListTable(128, &s.listTable); });
    CreateStep(status, [&] { return CreateIndexPool(512, &s.indexPool); });
    CreateStep(status, [&] { return ILInstructionList::Create(&s.mainList); });
    CreateStep(status, [&] { return ILCodeUnitTable::Create(&s.codeUnits[0]); });
    CreateStep(status, [&] { return ILCodeUnitTable::Create(&s.codeUnits[1]); });
    CreateStep(status, [&] { return PushConstantLayout::Create(&s.slotTable); });
    if (s.slotTable == nullptr) status = kStatusOutOfMemory;
    FreeHandedBlock(variantSlots_);
    variantSlots_ = nullptr;
    variantSlotCount_ = 0;
    return status;
}

CompilerStatus BackEndProgram::FinalizeInfoTables() {
    return set_ != nullptr ? set_->FinalizeInfoTables() : kStatusOk;
}

bool BodyAliasList::Append(uint32_t newId, uint32_t oldId) {
    if (count == capacity) {
        const uint32_t grown = capacity < 16 ? 16 : capacity * 2;
        uint64_t* fresh = static_cast<uint64_t*>(realloc(pairs, sizeof(uint64_t) * grown));
        if (fresh == nullptr) return false;
        pairs = fresh;
        capacity = grown;
    }
    pairs[count++] = (uint64_t{newId} << 32) | oldId;
    if (count > highestCount) highestCount = count;
    return true;
}

CompilerStatus ILRegisterFileSet::FinalizeInfoTables() {
    ILIndexRange* tables[] = {inputTable,   outputTable, temporaries,        indexedTempArrays,
                              textureTable, imageTable,  thirdResourceTable, samplerTable,
                              type7Set,     type6Set,    secondOutputTable,  thirdOutputTable,
                              indexPool,    listTable,   rangeTable};
    for (ILIndexRange* table : tables)
        if (table != nullptr) table->Finalize();
    for (ILCodeUnitTable*& units : codeUnits)
        if (units != nullptr && units->Count() == 0) ILCodeUnitTable::Release(&units);
    delete bodyAliases;
    bodyAliases = nullptr;

    specialUsageOutputs = 0;
    if (outputTable == nullptr) return kStatusOk;
    usage20Mask = 0;
    usage22Mask = 0;
    uint32_t bit = 0;
    for (uint32_t r = 0; r <= outputTable->highest && outputTable->count != 0; ++r) {
        if (!outputTable->Contains(r)) continue;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t usage = outputTable->GetComponentUsage12(r, c);
            if (usage != 20 && usage != 22) continue;
            if (bit < 32) (usage == 20 ? usage20Mask : usage22Mask) |= 1u << bit;
            ++bit;
            specialUsageOutputs = 1;
        }
    }
    uint32_t declared = 0;
    for (uint32_t i = 0; i < kOutputOrdinals; ++i) {
        const bool present = outputTable->Contains(i);
        outputOrdinals[i] = present ? declared : 0;
        if (present) ++declared;
    }
    return kStatusOk;
}

void ILRegisterFileSet::DestroyTables() {
    ReleaseIndexSet(&inputTable);
    ReleaseIndexSet(&outputTable);
    ReleaseIndexSet(&temporaries);
    ReleaseIndexSet(&indexedTempArrays);
    ReleaseIndexSet(&textureTable);
    ReleaseIndexSet(&imageTable);
    ReleaseIndexSet(&thirdResourceTable);
    ReleaseIndexSet(&samplerTable);
    ReleaseIndexSet(&type7Set);
    ReleaseIndexSet(&type6Set);
    ReleaseIndexSet(&secondOutputTable);
    ReleaseIndexSet(&thirdOutputTable);
    ReleaseIndexSet(&extraConstantTable);
    ILInstructionList::Release(&mainList);
    ILCodeUnitTable::Release(&codeUnits[0]);
    ILCodeUnitTable::Release(&codeUnits[1]);
    delete bodyAliases;
    bodyAliases = nullptr;
    free(infoArray);
    infoArray = nullptr;
    infoArrayCount = 0;
    PushConstantLayout::Release(&slotTable);
    for (BitSet** bits : {&resourceSetA, &resourceSetB, &resourceSetC, &resourceSetD}) {
        delete *bits;
        *bits = nullptr;
    }
    ReleaseIndexSet(&rangeTable);
    ReleaseIndexSet(&listTable);
    ReleaseIndexSet(&indexPool);
    free(stageBlock);
    stageBlock = nullptr;
}
