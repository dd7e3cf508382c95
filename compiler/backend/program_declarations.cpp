// Declaration operations of a back-end program and the copy of a whole
// program's declarations into a fresh program.
#include <cstring>

#include "compiler/backend/back_end_program.h"

void MarkInputsIndexed(ILInputTable* table, uint32_t first, uint32_t last) {
    if (table == nullptr) return;
    for (uint64_t r = first; r <= last; ++r) {
        const uint32_t reg = static_cast<uint32_t>(r);
        if (!table->IsIndexedRegister(reg)) table->SetIndexedCount(table->GetIndexedCount() + 1);
        table->SetIndexedFlag(reg, 1);
    }
    if (last > table->GetIndexedRangeHigh()) table->SetIndexedRangeHigh(last);
    if (first < table->GetIndexedRangeLow()) table->SetIndexedRangeLow(first);
}

void DeclareInputEntry(ILInputTable* table, uint32_t reg, uint32_t usage, uint32_t mask) {
    if (table == nullptr) return;
    table->Add(reg);
    table->SetComponentMask(reg, mask);
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c) & 1) table->SetComponentUsage(reg, c, usage);
}

void DeclareOutputEntry(ILOutputTable* table, uint32_t reg, uint32_t usage, uint32_t mask,
                        uint32_t usageIndex) {
    if (table == nullptr) return;
    table->Add(reg);
    table->SetComponentMask12(reg, mask);
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c) & 1) table->SetComponentUsage12(reg, c, usage, usageIndex);
}

void BackEndProgram::DeclareInput(uint32_t reg, uint32_t usage, uint32_t mask) {
    if (set_ == nullptr || set_->inputTable == nullptr) return;
    DeclareInputEntry(set_->inputTable, reg, usage, mask);
    if (usage == 27 && !set_->usage27InputPresent) {
        set_->usage27InputPresent = 1;
        set_->usage27InputRegister = reg;
        set_->usage27InputMask = mask;
    } else if (usage == 25 && !set_->usage25InputPresent) {
        set_->usage25InputPresent = 1;
        set_->usage25InputRegister = reg;
        set_->usage25InputMask = mask;
    } else if (usage == 20 || usage == 22) {
        set_->inputUsage20Or22 = 1;
    }
}

void BackEndProgram::DeclareIndexedInputRange(uint32_t first, uint32_t last) {
    if (set_ != nullptr) MarkInputsIndexed(set_->inputTable, first, last);
}

void BackEndProgram::DeclareIndexedOutputRange(uint32_t first, uint32_t last) {
    if (set_ == nullptr || set_->outputTable == nullptr) return;
    ILOutputTable* table = set_->outputTable;
    for (uint64_t r = first; r <= last; ++r) table->SetIndexedFlag12(static_cast<uint32_t>(r), 1);
    if (last > table->GetIndexedRangeHigh12()) table->SetIndexedRangeHigh12(last);
    if (first < table->GetIndexedRangeLow12()) table->SetIndexedRangeLow12(first);
    table->SetIndexedSpan12(table->GetIndexedRangeHigh12() + 1 - table->GetIndexedRangeLow12());
}

void BackEndProgram::DeclareOutput(uint32_t reg, uint32_t usage, uint32_t usageIndex,
                                   uint32_t mask) {
    if (set_ == nullptr || set_->outputTable == nullptr) return;
    if (usage == 20 || usage == 22) set_->outputUsage20Or22 = 1;
    if (usage == 23) set_->outputUsage23 = 1;
    if (usage == 24) set_->outputUsage24 = 1;
    DeclareOutputEntry(set_->outputTable, reg, usage, mask, usageIndex);
}

void BackEndProgram::MarkOutputFlag(uint32_t reg) {
    if (set_ == nullptr || set_->outputTable == nullptr || !set_->outputTable->Contains(reg))
        return;
    set_->outputTable->SetEntryFlag5_12(reg, 1);
    set_->outputFlag = 1;
}

void BackEndProgram::DeclareTemporary(uint32_t reg) {
    if (set_ != nullptr && set_->temporaries != nullptr) set_->temporaries->Add(reg);
}

void BackEndProgram::DeclareTemporaries(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) DeclareTemporary(i);
}

void BackEndProgram::DeclareIndexedTempArray(uint32_t array, uint32_t length) {
    if (set_ == nullptr || set_->indexedTempArrays == nullptr) return;
    set_->indexedTempArrays->Add(array);
    set_->indexedTempArrays->DeclareTempArray(array, length);
}

void BackEndProgram::MarkTempArrayComponent(uint32_t array, uint32_t component) {
    if (set_ != nullptr && set_->indexedTempArrays != nullptr)
        set_->indexedTempArrays->SetTempArrayByte(array, component);
}

void BackEndProgram::AddTempArrayMask(uint32_t array, uint32_t bits) {
    if (set_ != nullptr && set_->indexedTempArrays != nullptr)
        set_->indexedTempArrays->AddTempArrayMask(array, bits);
}

void BackEndProgram::SetTempArrayFlag(uint32_t array) {
    if (set_ != nullptr && set_->indexedTempArrays != nullptr)
        set_->indexedTempArrays->SetTempArrayFlag9(array);
}

void BackEndProgram::SetTempArrayWord(uint32_t array, uint32_t value) {
    if (set_ != nullptr && set_->indexedTempArrays != nullptr)
        set_->indexedTempArrays->SetTempArrayWord(array, value);
}

void BackEndProgram::DeclareRegisterType7(uint32_t reg) {
    if (set_ != nullptr && set_->type7Set != nullptr) set_->type7Set->Add(reg);
}

void BackEndProgram::DeclareImageResource(uint32_t index, uint32_t dimension, uint32_t kind,
                                          uint8_t flag) {
    BackEndProgram::DeclareImageResourceEx(index, dimension, 0, 0, kind, flag);
}

void BackEndProgram::DeclareImageResourceEx(uint32_t index, uint32_t dimension, uint32_t bits4to11,
                                            uint32_t bits12to13, uint32_t kind, uint8_t flag) {
    ILResourceTable* table = set_ != nullptr ? set_->imageTable : nullptr;
    if (table == nullptr) return;
    table->Add(index);
    table->SetEntryMaskNibble(index, dimension);
    table->SetEntryBits4to11(index, bits4to11);
    table->SetEntryBits12to13(index, bits12to13);
    table->SetEntryKind(index, kind);
    table->SetEntryFlagB1(index, flag);
}

void BackEndProgram::DeclareImageResourceKind6(uint32_t index, uint8_t flag) {
    ILResourceTable* table = set_ != nullptr ? set_->imageTable : nullptr;
    if (table == nullptr) return;
    table->Add(index);
    table->SetEntryMaskNibble(index, 1);
    table->SetEntryKind(index, 6);
    table->SetEntryFlagB1(index, flag);
}

void BackEndProgram::DeclareImageResourceKind7(uint32_t index, uint32_t word, uint8_t flag) {
    ILResourceTable* table = set_ != nullptr ? set_->imageTable : nullptr;
    if (table == nullptr) return;
    table->Add(index);
    table->SetEntryWord1(index, word);
    table->SetEntryMaskNibble(index, 1);
    table->SetEntryKind(index, 7);
    table->SetEntryFlagB1(index, flag);
}

void BackEndProgram::DeclareRegisterType6(uint32_t index) {
    if (set_ != nullptr && set_->type6Set != nullptr) set_->type6Set->Add(index);
}

void BackEndProgram::RemoveRegisterType6(uint32_t index) {
    if (set_ != nullptr && set_->type6Set != nullptr) set_->type6Set->Remove(index);
}

void BackEndProgram::RemoveIndexedTempArray(uint32_t array) {
    ILIndexedTempTable* table = set_ != nullptr ? set_->indexedTempArrays : nullptr;
    if (table == nullptr || !table->Contains(array)) return;
    table->DeclareTempArray(array, 0);
    table->Remove(array);
}

void BackEndProgram::DeclareSampler(uint32_t index, uint32_t mode) {
    if (set_ == nullptr || set_->samplerTable == nullptr) return;
    set_->samplerTable->Add(index);
    set_->samplerTable->SetSamplerEntryBits(index, mode);
}

void BackEndProgram::DeclareTexture(uint32_t index, uint32_t dimension, uint32_t kind) {
    if (set_ == nullptr || set_->textureTable == nullptr) return;
    set_->textureTable->Add(index);
    set_->textureTable->SetEntryMaskNibble(index, dimension);
    set_->textureTable->SetEntryKind(index, kind);
}

void BackEndProgram::DeclareSecondOutput(uint32_t reg, uint32_t usage, uint32_t mask) {
    DeclareOutputEntry(GetSecondOutputTable(), reg, usage, mask);
}

void BackEndProgram::DeclareThirdOutput(uint32_t reg, uint32_t usage, uint32_t mask) {
    DeclareOutputEntry(GetThirdOutputTable(), reg, usage, mask);
}

void BackEndProgram::SetProgramValue(uint32_t which, int32_t value) {
    if (set_ != nullptr && which < 3) set_->programValues[which] = value;
}

void BackEndProgram::DeclareListEntry(uint32_t index, uint32_t count, const uint32_t* words) {
    if (set_ == nullptr || set_->listTable == nullptr) return;
    set_->listTable->Add(index);
    set_->functionTablesDirty = 1;
    set_->listTable->SetListEntry(index, count, words);
}

void BackEndProgram::AddToIndexPool(uint32_t index) {
    if (set_ != nullptr && set_->indexPool != nullptr) set_->indexPool->Add(index);
}

CompilerStatus BackEndProgram::CopyDeclarationsFrom(BackEndProgram* source, bool copyIL) {
    if (set_ == nullptr || source == nullptr || source->set_ == nullptr) return kStatusFailed;
    if (set_->declarationsFinished) return kStatusFailed;
    ILRegisterFileSet& from = *source->set_;
    set_->allowsType29 = source->AllowsRegisterType29() ? 1 : 0;

    if (from.temporaries != nullptr && set_->temporaries != nullptr) {
        for (uint64_t r = from.temporaries->lowest; r <= from.temporaries->highest; ++r)
            if (from.temporaries->Contains(static_cast<uint32_t>(r)))
                DeclareTemporary(static_cast<uint32_t>(r));
    }
    if (from.indexedTempArrays != nullptr) {
        for (uint32_t a = 0; a < from.indexedTempArrays->GetIndexLimit(); ++a)
            if (from.indexedTempArrays->Contains(a))
                DeclareIndexedTempArray(a, from.indexedTempArrays->GetTempArrayWord(a));
    }
    CompilerStatus status = kStatusOk;
    ILListTable* lists = source->GetListTable();
    if (lists != nullptr && GetListTable() != nullptr) {
        for (uint32_t r = 0; r < lists->GetIndexLimit(); ++r) {
            if (!lists->Contains(r)) continue;
            ILListEntry entry;
            if (!lists->GetEntry32(r, &entry)) {
                status = kStatusFailed;
                break;
            }
            GetListTable()->Add(r);
            set_->functionTablesDirty = 1;
            GetListTable()->SetListEntry(r, entry.elementCount, entry.elements);
        }
    }
    // The interfaces after the function tables: each interface's selection
    // matrix is filled from the tables it names.
    ILRangeTable* ranges = source->GetRangeTable();
    if (StatusSucceeded(status) && ranges != nullptr) {
        for (uint32_t r = 0; r < ranges->GetIndexLimit(); ++r) {
            ILRangeEntry entry;
            if (!ranges->Contains(r) || !ranges->GetEntry48(r, &entry)) continue;
            if (entry.firstRegister != r) continue;
            DeclareSubroutineInterface(entry.firstRegister, entry.runLength, entry.rowCount,
                                       entry.elementCount, entry.elements);
        }
    }
    if (StatusSucceeded(status)) {
        auto eachMember = [](const ILIndexSet* set, auto visit) {
            if (set == nullptr) return;
            for (uint32_t i = 0; i < set->GetIndexLimit(); ++i)
                if (set->Contains(i)) visit(i);
        };
        eachMember(source->GetIndexPool(), [&](uint32_t i) { AddToIndexPool(i); });
        eachMember(source->GetRegisterType6Table(), [&](uint32_t i) {
            DeclareRegisterType6(i);
            if (i < 32) set_->type6Mask |= 1u << i;
        });
        eachMember(source->GetRegisterType7Table(), [&](uint32_t i) { DeclareRegisterType7(i); });
        eachMember(source->GetSamplerTable(), [&](uint32_t i) { DeclareSampler(i, 0); });
        const ILResourceTable* third = source->GetThirdResourceTable();
        eachMember(third, [&](uint32_t i) {
            if (ILResourceTable* t = GetThirdResourceTable()) {
                t->Add(i);
                t->SetEntryKind(i, third->GetEntryKind(i));
                t->SetEntryWord1(i, third->GetEntryWord1(i));
                t->SetEntryMaskNibble(i, third->GetEntryMaskNibble(i));
            }
        });
        // An image's format and access go with it: the typed read's
        // conversion of a clone's texels depends on the format.
        const ILResourceTable* images = source->GetImageTable();
        eachMember(images, [&](uint32_t i) {
            if (ILResourceTable* t = GetImageTable()) {
                t->Add(i);
                t->SetEntryMaskNibble(i, images->GetEntryMaskNibble(i));
                t->SetEntryBits4to11(i, images->GetEntryBits4to11(i));
                t->SetEntryBits12to13(i, images->GetEntryBits12to13(i));
                t->SetEntryKind(i, images->GetEntryKind(i));
                t->SetEntryFlagB1(i, images->GetEntryFlagB1(i));
            }
        });
        const ILResourceTable* textures = source->GetTextureTable();
        eachMember(textures, [&](uint32_t i) {
            if (ILResourceTable* t = GetTextureTable()) {
                t->Add(i);
                t->SetEntryWord1(i, textures->GetEntryWord1(i));
                t->SetEntryMaskNibble(i, textures->GetEntryMaskNibble(i));
                t->SetEntryKind(i, textures->GetEntryKind(i));
            }
        });
        for (uint32_t v = 0; v < 3; ++v) set_->programValues[v] = from.programValues[v];
    }
    if (copyIL && StatusSucceeded(status) && from.mainList != nullptr) {
        status = from.mainList->EnsureDecoded();
        for (uint32_t i = 0; StatusSucceeded(status) && i < from.mainList->Count(); ++i) {
            ILInstruction* instruction = nullptr;
            if (!from.mainList->At(i, &instruction) || instruction == nullptr) continue;
            status = InsertILInstruction(*instruction);
        }
    }
    if (StatusSucceeded(status)) {
        ilHash_ = 0;
        memcpy(backEndSettings_, source->backEndSettings_, sizeof(backEndSettings_));
        memcpy(compileOptions_, source->compileOptions_, sizeof(compileOptions_));
        memcpy(programFlags_, source->programFlags_, sizeof(programFlags_));
    }
    return StatusSucceeded(status) ? kStatusOk : ((status & ~1u) | kStatusFailed);
}
