// Subroutine interfaces, the common kernel header with its input masks and
// slot map, and the image format substitution slots of a back-end program.
#include <cstdlib>
#include <cstring>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_driver.h"
#include "compiler/backend/subroutine_layout.h"
#include "compiler/ilopt/il_optimizer.h"

uint32_t BackEndProgram::DeclareSubroutineInterface(uint32_t first, uint32_t arraySize,
                                                    uint32_t functions, uint32_t tableCount,
                                                    const uint32_t* tableIds) {
    if (set_ == nullptr) return 0;
    if (set_->functionTablesDirty && !UniquifyFunctionBodies()) return 0;
    ILRangeTable* ranges = GetRangeTable();
    if (ranges == nullptr) return kStatusOk;
    ranges->Add(first);
    set_->subroutineSelectorCount += static_cast<int32_t>(arraySize);
    ILRangeEntry entry{};
    uint32_t result = ranges->SetRangeEntry(first, arraySize, functions, tableCount, tableIds,
                                            static_cast<uint32_t>(set_->functionSlotCount), &entry)
                          ? 1
                          : 0;
    set_->functionSlotCount += static_cast<int32_t>(arraySize * functions);
    if (result == 0) return 0;
    const ILListTable* lists = GetListTable();
    for (uint32_t t = 0; t < tableCount; ++t) {
        ILListEntry table{};
        if (lists == nullptr || tableIds == nullptr || !lists->GetEntry32(tableIds[t], &table)) {
            result = 0;
            continue;
        }
        if (functions == 0 || table.elements == nullptr) continue;
        for (uint32_t j = 0; j < functions && j < table.elementCount; ++j)
            entry.matrix[uint64_t{j} * tableCount + t] = table.elements[j];
    }
    return result;
}

bool BackEndProgram::UniquifyFunctionBodies() {
    if (set_ == nullptr) return false;
    ILIndexPool* pool = GetIndexPool();
    ILListTable* lists = GetListTable();
    BitSet seen;
    if (pool != nullptr && pool->count != 0) seen.Resize(pool->highest + 1);
    if (lists != nullptr && lists->count != 0) {
        for (uint32_t r = lists->lowest; r <= lists->highest; ++r) {
            if (!lists->Contains(r)) continue;
            ILListEntry entry{};
            if (!lists->GetEntry32(r, &entry)) return false;
            for (uint32_t k = 0; k < entry.elementCount && entry.elements != nullptr; ++k) {
                uint32_t id = entry.elements[k];
                if (id < seen.Size() && seen.TestBit(id)) {
                    if (set_->bodyAliases == nullptr) {
                        set_->bodyAliases = new (std::nothrow) BodyAliasList();
                        if (set_->bodyAliases == nullptr) return false;
                    }
                    uint32_t fresh = 0;
                    if (pool == nullptr || !pool->FindFreeIndex(id, &fresh)) return false;
                    entry.elements[k] = fresh;
                    pool->Add(fresh);
                    if (!set_->bodyAliases->Append(fresh, id)) return false;
                    id = fresh;
                }
                seen.SetBit(id);
            }
        }
    }
    set_->functionTablesDirty = 0;
    return true;
}

uint32_t BackEndProgram::GetSubroutineSlot(uint32_t index, uint32_t element, uint32_t* slot) const {
    const ILRangeTable* ranges = GetRangeTable();
    ILRangeEntry entry{};
    if (ranges == nullptr || !ranges->GetEntry48(index, &entry) || element >= entry.rowCount)
        return 0;
    *slot = static_cast<uint32_t>(set_->subroutineSelectorCount) + element * entry.runLength +
            entry.baseValue + (index - entry.firstRegister);
    return 1;
}

uint32_t BackEndProgram::GetSubroutineSlotAddress(uint32_t index, uint32_t component,
                                                  uint32_t element, uint32_t* out) const {
    uint32_t slot = 0;
    if (!GetSubroutineSlot(index, element, &slot)) return 0;
    *out = (component + slot) * 4;
    return 1;
}

uint32_t BackEndProgram::GetSubroutineStorageSize() const {
    if (set_ == nullptr) return 0;
    uint32_t sum = 0;
    const ILRangeTable* ranges = GetRangeTable();
    if (ranges != nullptr && ranges->count != 0) {
        for (uint32_t r = ranges->lowest; r <= ranges->highest;) {
            ILRangeEntry entry{};
            if (ranges->Contains(r) && ranges->GetEntry48(r, &entry)) {
                sum += uint32_t{entry.runLength} * entry.rowCount;
                r += entry.runLength != 0 ? entry.runLength : 1;
            } else {
                ++r;
            }
        }
    }
    return static_cast<uint32_t>(set_->subroutineSelectorCount) + sum;
}

uint32_t BackEndProgram::GetSubroutineCallSiteValue(uint32_t interfaceId, uint32_t element,
                                                    uint32_t callSite, uint32_t* value) const {
    // Element e of an interface array sits at id first + e; its call sites
    // are the rows of that id.
    if (uint64_t{interfaceId} + element > UINT32_MAX) return 0;
    return GetSubroutineSlotAddress(interfaceId + element, 0, callSite, value);
}

namespace {

// What the layout builder reads of a program: the function tables of its
// list table and the interfaces of its range table, both by id list
// position.
class ProgramSubroutineDeclarations final : public SubroutineDeclarations {
  public:
    explicit ProgramSubroutineDeclarations(const BackEndProgram* program) : program_(program) {}
    ~ProgramSubroutineDeclarations() override { free(records_); }

    uint32_t FunctionTableCount() override { return IdCount(program_->GetListTable()); }
    bool FunctionTableId(uint32_t position, uint32_t* id) override {
        return IdAt(program_->GetListTable(), position, id);
    }
    bool FunctionTable(uint32_t id, uint32_t* recordCount, const uint32_t** records) override {
        const ILListTable* lists = program_->GetListTable();
        ILListEntry entry{};
        if (lists == nullptr || !lists->GetEntry32(id, &entry)) return false;
        // The table keeps four-word records; the layout takes three words each.
        uint32_t* packed = static_cast<uint32_t*>(realloc(
            records_, sizeof(uint32_t) * 3 * (entry.elementCount != 0 ? entry.elementCount : 1)));
        if (packed == nullptr) return false;
        records_ = packed;
        for (uint32_t i = 0; i < entry.elementCount; ++i)
            if (!lists->GetListRecord(id, i, packed + 3 * uint64_t{i})) return false;
        *recordCount = entry.elementCount;
        *records = packed;
        return true;
    }
    uint32_t InterfaceCount() override { return IdCount(program_->GetRangeTable()); }
    bool Interface(uint32_t position, uint32_t* id, uint32_t* firstSlot, uint32_t* arraySize,
                   uint32_t* callSites, uint32_t* tableCount, const uint32_t** tableIds) override {
        const ILRangeTable* ranges = program_->GetRangeTable();
        uint32_t at = 0;
        ILRangeEntry entry{};
        if (!IdAt(ranges, position, &at) || !ranges->GetEntry48(at, &entry)) return false;
        *id = entry.firstRegister;
        *firstSlot = entry.firstRegister;
        *arraySize = entry.runLength;
        *callSites = entry.rowCount;
        *tableCount = entry.elementCount;
        *tableIds = entry.elements;
        return true;
    }
    bool CallSiteValue(uint32_t interfaceId, uint32_t element, uint32_t callSite,
                       uint32_t* value) override {
        return program_->GetSubroutineCallSiteValue(interfaceId, element, callSite, value) != 0;
    }

  private:
    // Members in increasing order: the id list once the set is finalised,
    // else a walk of the set.
    static uint32_t IdCount(const ILIndexSet* set) { return set != nullptr ? set->GetCount() : 0; }
    static bool IdAt(const ILIndexSet* set, uint32_t position, uint32_t* id) {
        if (set == nullptr || position >= set->GetCount()) return false;
        const uint32_t* list = nullptr;
        uint32_t n = 0;
        set->GetIdList(&list, &n);
        if (list != nullptr) {
            *id = list[position];
            return true;
        }
        for (uint32_t r = 0, seen = 0; r < set->GetIndexLimit(); ++r) {
            if (!set->Contains(r)) continue;
            if (seen++ == position) {
                *id = r;
                return true;
            }
        }
        return false;
    }

    const BackEndProgram* program_;
    uint32_t* records_ = nullptr;
};

}  // namespace

uint32_t BackEndProgram::GetSubroutineLayout(SubroutineLayout** out) {
    *out = nullptr;
    ProgramSubroutineDeclarations declarations(this);
    return CreateSubroutineLayout(&declarations, out) & 1u;
}

uint32_t* BuildInputMasks(const BackEndProgram* program, uint32_t* words, uint32_t c,
                          bool defaultFlag) {
    memset(words, 0, sizeof(uint32_t) * c);
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    const ILInputTable* inputs = set != nullptr ? set->inputTable : nullptr;
    bool produced = false;
    if (inputs != nullptr && inputs->count != 0) {
        uint32_t j = 0;
        const uint32_t last = inputs->highest < 31 ? inputs->highest : 31;
        for (uint32_t r = 0; r <= last; ++r) {
            if (!inputs->Contains(r)) continue;
            uint32_t word = 0;
            bool usage17 = false;
            for (uint32_t k = 0; k < 4; ++k)
                if (inputs->GetComponentUsage(r, k) == 17) usage17 = true;
            if (usage17) {
                word = 0xF;
            } else {
                for (uint32_t l = 0; l < 4; ++l)
                    if ((static_cast<uint32_t>(set->componentMasks[l]) >> r) & 1) word |= 1u << l;
            }
            if (j < c) words[j] = word;
            if (word != 0) produced = true;
            ++j;
        }
    }
    if (!produced && defaultFlag && c != 0) words[0] = 1;
    return words;
}

bool BuildSlotMap(const BackEndProgram* program, CompiledKernelHeader* header) {
    header->slotMap = nullptr;
    header->slotMapCount = 0;
    header->slotRegisterMask = 0;
    header->slotMapSize = 0;
    const PushConstantLayout* slots = program->GetSlotTable();
    if (slots == nullptr) return true;
    int32_t firstPresent = -1;
    int32_t last = -1;
    for (uint32_t s = 0; s < PushConstantLayout::kSlots; ++s) {
        if (!slots->present[s]) continue;
        if (firstPresent < 0) firstPresent = static_cast<int32_t>(s);
        last = static_cast<int32_t>(s);
    }
    if (last < 0) return true;
    const uint32_t capacity = static_cast<uint32_t>(last) * 4 + 4;
    uint16_t* entries = static_cast<uint16_t*>(AllocateHeaderedBlock(capacity * sizeof(uint16_t)));
    if (entries == nullptr) return false;
    const ILOptimizer* parent = program->GetParent();
    const bool wrap = parent == nullptr || parent->GetClientMode() == 0;
    uint32_t e = 0;
    uint32_t z = 0;
    auto mask = [&](uint32_t i) -> uint32_t { return (entries[i] >> 4) & 0xF; };
    auto highestComponent = [](uint32_t m) -> int32_t {
        for (int32_t k = 3; k >= 0; --k)
            if ((m >> k) & 1) return k;
        return -1;
    };
    for (int32_t s = firstPresent; s <= last && e < capacity; ++s) {
        if (!slots->present[s] || slots->componentCount[s][0] == 0) {
            entries[e] = static_cast<uint16_t>((entries[0] & 0xFF0F) | 0x00F0);
            z += 16;
            ++e;
            continue;
        }
        uint32_t t = 0;
        uint32_t q = 0;
        while (e < capacity) {
            int32_t high = slots->registerHigh[s][q];
            int32_t low = slots->registerLow[s][q];
            if (wrap) {
                if (low > 255) {
                    low -= 256;
                    high += 1;
                    header->slotRegisterMask = 1;
                }
            } else if (high >= 0 && high < 16) {
                header->slotRegisterMask |= static_cast<uint16_t>(1u << high);
            }
            const uint32_t count = static_cast<uint32_t>(slots->componentCount[s][q]);
            const uint32_t first = static_cast<uint32_t>(slots->firstComponent[s][q]);
            uint32_t m = mask(e);
            for (uint32_t k = first; k < first + count && k < 4; ++k) m |= 1u << k;
            entries[e] = static_cast<uint16_t>((high & 0xF) | (m << 4) | ((low & 0xFF) << 8));
            t += count;
            z += 4 * count;
            if (t > 3) {
                ++e;
                break;
            }
            const bool nextEmpty =
                t >= PushConstantLayout::kRecords || slots->componentCount[s][t] == 0;
            if (nextEmpty) {
                const uint32_t current = mask(e);
                const uint32_t rest = 4 - t;
                if (highestComponent(current) < static_cast<int32_t>(t)) {
                    uint32_t fill = current;
                    for (uint32_t k = t; k < 4; ++k) fill |= 1u << k;
                    entries[e] = static_cast<uint16_t>((entries[e] & 0xFF0F) | (fill << 4));
                    ++e;
                } else if (e + 1 < capacity) {
                    uint32_t fill = 0;
                    for (uint32_t k = 0; k < rest; ++k) fill |= 1u << k;
                    entries[e + 1] = static_cast<uint16_t>((entries[e] & 0xFF0F) | (fill << 4));
                    e += 2;
                } else {
                    ++e;
                }
                break;
            }
            const uint32_t previous = q;
            q = t;
            const bool sameRegister =
                slots->registerHigh[s][q] == slots->registerHigh[s][previous] &&
                slots->registerLow[s][q] == slots->registerLow[s][previous];
            const bool joins = sameRegister && static_cast<int32_t>(slots->firstComponent[s][q]) >
                                                   highestComponent(mask(e));
            if (!joins) ++e;
        }
    }
    header->slotMapSize = (z + 31) / 32;
    header->slotMapCount = (e + 1) & ~1u;
    header->slotMap = entries;
    return true;
}

uint32_t FillKernelHeader(BackEndProgram* program, const CompileDriver* codeGenerator,
                          CompiledKernelHeader* header) {
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    header->subroutineStorage = program->GetSubroutineStorageSize() * 16;
    header->program = program;
    const bool slotsBuilt = BuildSlotMap(program, header);
    header->constantBufferMask = set != nullptr ? set->type6Mask : 0;
    if (!slotsBuilt) return 0;
    header->imageSlotCount = program->GetVariantSlotCount();
    if (header->imageSlotCount != 0) {
        header->imageSlotMap = static_cast<VariantSlotEntry*>(
            AllocateHeaderedBlock(sizeof(VariantSlotEntry) * uint64_t{header->imageSlotCount}));
        if (header->imageSlotMap == nullptr) return 0;
        memcpy(header->imageSlotMap, program->GetVariantSlotMap(),
               sizeof(VariantSlotEntry) * header->imageSlotCount);
    }
    header->words[0] = header->words[1] = header->words[2] = 0;
    header->codeFlag = GetKernelCodeFlag(codeGenerator);
    const ILResourceTable* images = program->GetImageTable();
    header->imageFlag = images != nullptr && images->count != 0 ? 1
                        : program->GetCompileMode() != 0        ? 1
                                                                : 0;
    const ILOptimizer* parent = program->GetParent();
    if (set != nullptr && parent != nullptr && parent->GetBackendContext()->CapabilityBit(45, 3))
        for (uint32_t i = 0; i < 4; ++i)
            header->resourceWords[i] = set->resourceSetE[i] & ~set->resourceSetF[i];
    header->headerByte = 0;
    const bool option49 = program->GetCompileOptions()[49] != 0;
    uint32_t* words = static_cast<uint32_t*>(malloc(32 * sizeof(uint32_t)));
    if (words == nullptr) {
        for (uint32_t& m : header->inputMasks) m = option49 ? 0 : 255;
    } else {
        BuildInputMasks(program, words, 32, false);
        for (uint32_t i = 0; i < 32; ++i) header->inputMasks[i] = option49 ? words[i] : 255;
    }
    header->declaredInputs = 0;
    const ILInputTable* inputs = set != nullptr ? set->inputTable : nullptr;
    if (inputs != nullptr && inputs->count != 0)
        for (uint32_t r = 0; r <= inputs->highest && r < 32; ++r)
            if (inputs->Contains(r)) header->declaredInputs |= 1u << r;
    free(words);
    return 1;
}

namespace {

// The substitute format of an image format, or -1.
int32_t SubstituteFormat(uint32_t format) {
    switch (format) {
        case 5:
        case 6:
        case 7:
        case 22:
        case 23:
        case 24:
        case 44:
        case 45:
        case 47:
        case 48:
            return 46;
        case 60:
        case 61:
        case 63:
        case 64:
            return 62;
        case 67:
        case 68:
        case 70:
        case 71:
            return 69;
        case 74:
        case 75:
        case 77:
            return 32;
        case 93:
        case 95:
        case 97:
            return 94;
        case 113:
        case 115:
        case 116:
            return 114;
        case 119:
        case 121:
        case 122:
            return 120;
        default:
            return -1;
    }
}

}  // namespace

CompilerStatus BackEndProgram::BuildVariantSlotMap() {
    FreeHandedBlock(variantSlots_);
    variantSlots_ = nullptr;
    variantSlotCount_ = 0;
    const ILResourceTable* images = GetImageTable();
    const uint32_t n = images != nullptr && images->count != 0 ? images->highest + 1 : 0;
    if (n == 0) return kStatusOk;
    variantSlots_ = static_cast<VariantSlotEntry*>(
        AllocateHeaderedBlock(sizeof(VariantSlotEntry) * uint64_t{n}));
    if (variantSlots_ == nullptr) return kStatusFailed | kStatusOutOfMemory;
    variantSlotCount_ = n;
    uint32_t first = 0;
    for (uint32_t j = 0; j < n; ++j) {
        if (images->Contains(j) && SubstituteFormat(images->GetEntryBits4to11(j)) >= 0) {
            first = j;
            break;
        }
    }
    for (uint32_t j = 0; j < n; ++j) {
        if (!images->Contains(j)) continue;
        const uint32_t format = images->GetEntryBits4to11(j);
        const int32_t substitute = SubstituteFormat(format);
        if (substitute < 0) continue;
        variantSlots_[j] = {1, static_cast<uint8_t>(format >= 5 && format <= 7 ? 1 : 0), substitute,
                            static_cast<int32_t>(n + (j - first))};
    }
    return kStatusOk;
}

int32_t BackEndProgram::LookupVariantSlot(uint32_t image) const {
    if (image >= variantSlotCount_ || !variantSlots_[image].valid) return -1;
    return variantSlots_[image].slot;
}
