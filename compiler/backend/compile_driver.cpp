#include "compiler/backend/compile_driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/stage_compile_drivers.h"
#include "compiler/backend/tess_control_compile_driver.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/bit_set.h"
#include "compiler/ir/register_layout.h"
#include "compiler/ir/register_layout_types.h"

namespace {

constexpr uint32_t kInputSlotCapacity = 96;

bool HasFamilyBlockMask(uint32_t family) {
    return family == 10 || family == 11 || family == 12 || family == kNextCoreFamily;
}

bool KnownDriverFamily(uint32_t family) {
    return family == 9 || HasFamilyBlockMask(family);
}

// A binding-table group that counts: its lowest and highest index.
struct BindingGroup {
    uint32_t low;
    uint32_t high;
};

template <typename Table>
bool TableRange(const Table* table, uint32_t base, BindingGroup* out) {
    if (table == nullptr || table->GetCount() == 0) return false;
    *out = {base + table->lowest, base + table->highest};
    return true;
}

// The groups of the program that use binding-table entries (see
// ComputeBindingTableSize).
uint32_t CollectBindingGroups(BackEndProgram* program, BindingGroup groups[5]) {
    if (program == nullptr || program->GetParent() == nullptr) return 0;
    const ResourceLayoutRow* rows = program->GetParent()->GetStageResourceLayouts();
    const uint32_t type = static_cast<uint32_t>(program->GetProgramType());
    if (rows == nullptr || type > 5) return 0;
    const ResourceLayoutRow& row = rows[type];
    const uint32_t startA = row.words[kRowRangeAFirst], endA = row.words[kRowRangeALast];
    const uint32_t startC = row.words[kRowRangeCFirst];
    const uint32_t startE = row.words[kRowRangeEFirst], endE = row.words[kRowRangeELast];
    const ILRegisterFileSet* set = program->GetRegisterFileSet();
    uint32_t n = 0;
    if (TableRange(program->GetImageTable(), startC, &groups[n])) ++n;
    const ILIndexSet* extraTable = program->GetExtraConstantTable();
    if (extraTable != nullptr && extraTable->GetCount() != 0) {
        const uint32_t i = startA + row.words[kRowExtraConstantTableEntry];
        groups[n++] = {i, i};
    }
    if (program->UsesExtraConstantBuffer() != 0) {
        const uint32_t i = startA + row.words[kRowExtraConstantBufferEntry];
        groups[n++] = {i, i};
    }
    if (set != nullptr && set->wholeRangeE) {
        groups[n++] = {startE, endE};
    } else if (TableRange(program->GetTextureTable(), startE, &groups[n])) {
        ++n;
    }
    if (set != nullptr && set->wholeRangeA) {
        groups[n++] = {startA, endA};
    } else if (TableRange(program->GetRegisterType6Table(), startA, &groups[n])) {
        ++n;
    }
    return n;
}

}  // namespace

CompileDriver::CompileDriver() {
    code.AddReference();
}

CompileDriver::CompileDriver(const BackendContext* context, const uint32_t* limits,
                             const BackEndPlatformRecord& platform)
    : backendContext(context), limits(limits) {
    static_assert(sizeof(this->platform) == sizeof(platform));
    memcpy(&this->platform, &platform, sizeof(platform));
    code.AddReference();
    inputSlots = new (std::nothrow) InputSlotSet(kInputSlotCapacity);
    if (inputSlots != nullptr && !inputSlots->IsUsable()) {
        delete inputSlots;
        inputSlots = nullptr;
    }
}

CompileDriver::~CompileDriver() {
    delete inputSlots;
}

CompilerStatus CompileDriver::Run() {
    // The code buffer lives in the driver; a failed slot-set allocation is
    // reported here as out of memory.
    if (limits != nullptr && inputSlots == nullptr) return kStatusOutOfMemory;
    code.Destroy();
    return kStatusOk;
}

uint32_t CompileDriver::GetCodeUnitCount() {
    BackEndProgram* program = GetProgram();
    return program != nullptr ? program->GetCodeUnitCount(0) : 0;
}

uint8_t CompileDriver::GetCodeUnitInfo(uint32_t index, uint32_t* key) {
    BackEndProgram* program = GetProgram();
    const ILCodeUnit* unit = program != nullptr ? program->GetCodeUnit(0, index) : nullptr;
    *key = unit != nullptr ? unit->keyWord : 0;
    return unit != nullptr ? unit->flagByte : 0;
}

void CompileDriver::UpdateBindingTable() {
    BackEndProgram* program = GetProgram();
    uint32_t family = platform.CoreFamily();
    if (program != nullptr && program->GetParent() != nullptr) {
        BackEndPlatformRecord record;
        family = program->GetParent()->GetPlatformRecord(&record)->coreFamily;
    }
    if (HasFamilyBlockMask(family)) bindingTableBlockMask = ComputeBindingTableBlockMask();
    if (KnownDriverFamily(family)) bindingTableSize = ComputeBindingTableSize();
}

uint32_t CompileDriver::ComputeBindingTableSize() {
    BindingGroup groups[5];
    const uint32_t n = CollectBindingGroups(GetProgram(), groups);
    uint32_t size = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (groups[i].high + 1 > size) size = groups[i].high + 1;
    return size;
}

uint32_t CompileDriver::ComputeBindingTableBlockMask() {
    BindingGroup groups[5];
    const uint32_t n = CollectBindingGroups(GetProgram(), groups);
    uint32_t mask = 0;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t b = groups[i].low / 32; b <= groups[i].high / 32 && b < 32; ++b)
            mask |= 1u << b;
    return mask;
}

uint32_t PaddingToAlignment(uint32_t size, uint32_t alignment) {
    if ((alignment & (alignment - 1)) == 0)
        return ((size + alignment - 1) & ~(alignment - 1)) - size;
    return size % alignment != 0 ? alignment - size % alignment : 0;
}

uint32_t ComputeScratchSize(const CompileDriver* driver, uint32_t bytes) {
    if (bytes == 0) return 0;
    uint64_t size = driver->limits != nullptr ? driver->limits[kLimitMinimumScratch] : 1024;
    if (size == 0) size = 1024;
    while (size < bytes) size *= 2;
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

void CompileDriver::PlaceConstantPair(uint32_t first, uint32_t reg, uint32_t* map, BitSet* placed) {
    ++inputPairCount;
    for (uint32_t slot : {first, first + 1}) {
        if (inputSlots != nullptr) inputSlots->Add(slot);
        if (slot >= TranslatorRegisterArray<96>::Size()) continue;
        map[slot] = reg;
        placed->SetBit(slot);
    }
}

void NameConstantRegisters(const uint32_t* map, const BitSet& placed,
                           TranslatorRegisterArray<96>* names) {
    for (uint32_t slot = 0; slot < TranslatorRegisterArray<96>::Size(); ++slot)
        if (placed.TestBit(slot)) (*names)[slot] = map[slot];
}

void NameChannelOffsets(uint32_t first, uint32_t halves, uint32_t registersPerValue,
                        TranslatorRegisterNames::Simd* names) {
    if (first == kUnassignedRegister) return;
    for (uint32_t h = 0; h < halves && h < 2; ++h)
        for (uint32_t k = 0; k < registersPerValue && k < 2; ++k)
            names->indexBase[2 * h + k] = first + h * registersPerValue + k;
    names->channelOffsets[0] = first;
    if (registersPerValue == 2) names->channelOffsets[1] = first + 1;
    if (halves == 2) names->channelOffsets[2] = first + registersPerValue;
}

void NameAddressRegisters(uint32_t base, uint32_t first, uint32_t halves,
                          uint32_t registersPerValue, TranslatorRegisterNames::Simd* names) {
    if (base == kUnassignedRegister) return;
    for (uint32_t a = first; a < 6; ++a)
        for (uint32_t h = 0; h < halves && h < 2; ++h)
            for (uint32_t k = 0; k < registersPerValue && k < 2; ++k)
                names->address[4 * a + 2 * h + k] = base + registersPerValue * (h + halves * a) + k;
}

void PlaceIndexedTemporary(RegisterLayout* layout, uint32_t a, uint32_t reg, uint32_t size) {
    uint32_t offset = kUnassignedRegister;
    if (reg == kUnassignedRegister) {
        // The arrays in scratch make the fourth area, after the other three;
        // the spill slots follow all four and the thread's scratch size
        // counts them.
        uint32_t& arrays = layout->scratchAreaSizes[RegisterLayout::kScratchAreaIndexedTemporaries];
        offset = arrays + layout->scratchAreaSizes[0] + layout->scratchAreaSizes[1] +
                 layout->scratchAreaSizes[2];
        arrays += size;
    }
    if (a < layout->indexedTemporaryCount && layout->indexedTemporarySizes != nullptr) {
        layout->indexedTemporaryRegisters[a] = reg;
        layout->indexedTemporaryOffsets[a] = offset;
        layout->indexedTemporarySizes[a] = size;
    }
}

void PlaceVec4Blocks(Vec4RegisterLayout* layout, const std::function<uint32_t()>& next) {
    for (uint32_t i = 0; i < layout->outputSlotCount; ++i)
        for (LayoutTable& table : layout->slotTables)
            if (i < table.size()) table[i] = next();
    for (uint32_t& reg : layout->table51) reg = next();
    for (uint32_t& reg : layout->table32) reg = next();
    for (uint32_t& reg : layout->registers) reg = next();
}

void PlaceVec4StagingTail(Vec4RegisterLayout* layout, const std::function<uint32_t()>& next) {
    for (uint32_t& reg : layout->stagingTail) reg = next();
}

void NameVec4Staging(const Vec4RegisterLayout* layout, const uint32_t* block32,
                     TranslatorRegisterNames::Vec4* v) {
    constexpr uint32_t kRows = 8, kBlockColumns = 4;
    v->stagingColumnCount = Vec4RegisterLayout::kStagingColumns;
    for (uint32_t row = 0; row < kRows; ++row)
        for (uint32_t c = 0; c < Vec4RegisterLayout::kStagingColumns; ++c)
            v->staging[row * TranslatorRegisterNames::Vec4::kStagingColumns + c] =
                c < kBlockColumns ? block32[kRows * c + row]
                                  : layout->stagingTail[kRows * (c - kBlockColumns) + row];
}

void NameVec4Blocks(Vec4RegisterLayout* layout) {
    TranslatorRegisterNames& names = layout->names;
    TranslatorRegisterNames::Vec4& v = names.vec4;
    const LayoutTable& slots = layout->slotTables[0];
    names.outputSlotCount = 0;
    for (uint32_t i = 0; i < slots.size() && i < TranslatorRegisterArray<40>::Size(); ++i) {
        names.outputSlots[i] = slots[i];
        names.outputSlotCount = i + 1;
    }
    for (uint32_t i = 0; i < 32; ++i) v.results[i] = layout->table51[i];
    for (uint32_t i = 0; i < 3; ++i) v.flags[i] = layout->table51[32 + i];
    for (uint32_t i = 0; i < 16; ++i) v.address[i] = layout->table51[35 + i];
    NameVec4Staging(layout, layout->table32, &v);
    v.predicateRegister = layout->registers[0];
    v.type10Register = layout->registers[1];
    names.clipDistanceRegisters[0] = layout->registers[2];
    names.clipDistanceRegisters[1] = layout->registers[3];
    v.temporaryRegisters = layout->temporaryLocations.data();
    names.ilInputRegisters = layout->inputRegisterLocations;
    names.ilInputCount = layout->inputCount;
    names.ilOutputRegisters = layout->outputRegisterLocations;
    names.ilOutputCount = layout->outputCount;
}

uint32_t LayoutScratchRegisters(const RegisterLayout* layout) {
    if (layout == nullptr) return 0;
    uint32_t sum = layout->spillSlotCount;
    for (uint32_t v : layout->scratchAreaSizes) sum += v;
    return sum;
}

void LayOutConstantPayload(CompileDriver* driver, const ILCodeUnit* unit, uint32_t m,
                           RegisterLayout* layout) {
    if (layout == nullptr) return;
    const uint32_t registerBytes =
        driver->limits != nullptr && driver->limits[kLimitRegisterBytes] != 0
            ? driver->limits[kLimitRegisterBytes]
            : 32;
    const uint32_t g = registerBytes / 8;
    uint32_t x = 0;
    if (unit != nullptr)
        x = unit->wholeRangeByte ? 32 : std::min<uint32_t>(unit->constantCount, 32);
    const uint32_t c = x == 0 ? 0 : (x + g) / g;
    layout->constantBlockCount = c * m;
    if (c > 0) {
        layout->constantBlockFirst = layout->fixedRegisterCount;
        layout->fixedRegisterCount += c * m;
    }
    const uint32_t n = driver->GetCodeUnitCount();
    const uint32_t c2 = (g + 2 * n - 1) / g;
    layout->codeUnitBlockCount = c2 * m;
    if (c2 == 0) return;
    uint32_t reg = layout->fixedRegisterCount + layout->registersAfterPayload;
    layout->codeUnitBlockFirst = reg;
    layout->names.firstCallRegister = reg;
    layout->names.callRegisterCount = c2 * m;
    layout->registersAfterPayload += c2 * m;
    const uint32_t s = 8 / m;
    uint32_t sub = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t key = 0;
        if (driver->GetCodeUnitInfo(i, &key) != 0) {
            layout->AddLocation(key, 0, 0);
            continue;
        }
        layout->AddLocation(key, reg, sub);
        sub += 2;
        if (sub >= s) {
            sub %= s;
            ++reg;
        }
    }
}

void PruneUnusedInputComponents(BackEndProgram* program) {
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    ILInputTable* inputs = set != nullptr ? set->inputTable : nullptr;
    if (inputs == nullptr || inputs->GetCount() == 0) return;
    const uint32_t highest = inputs->highest;
    for (uint32_t r = 0; r <= highest; ++r) {
        if (!inputs->Contains(r)) continue;
        const uint32_t mask = inputs->GetComponentMask(r);
        uint32_t kept = 0;
        for (uint32_t c = 0; c < 4; ++c)
            if (((mask >> c) & 1) && ((set->inputComponentMasks[c] >> (r % 32)) & 1))
                kept |= 1u << c;
        inputs->SetComponentMask(r, 0);
        inputs->SetComponentMask(r, kept);
        if (kept == 0) inputs->Remove(r);
    }
}

void ReleaseCompileDriver(CompileDriver** holder) {
    if (holder == nullptr) return;
    if (*holder != nullptr && --(*holder)->referenceCount == 0) delete *holder;
    *holder = nullptr;
}

namespace {

bool Family9Or10(const BackEndPlatformRecord& p) {
    return p.coreFamily == 9 || p.coreFamily == 10;
}

// The vertex stage compiles on every family whose instruction writers exist;
// the next family has none.
bool VertexFamily(const BackEndPlatformRecord& p) {
    return p.coreFamily >= 9 && p.coreFamily <= 12;
}

bool KnownFamily(const BackEndPlatformRecord& p) {
    return (p.coreFamily >= 9 && p.coreFamily <= 12) || p.coreFamily == kNextCoreFamily;
}

CompileDriverFactory* Factory(const BackendContext* context) {
    return context != nullptr ? context->compileDrivers : nullptr;
}

}  // namespace

CompilerStatus CreateVertexCompileDriver(const BackendContext* context, BackEndProgram* program,
                                         const uint32_t* stageLimits, const VertexDriverKey* key,
                                         CompileDriver** out,
                                         const BackEndPlatformRecord& platform) {
    *out = nullptr;
    if (!VertexFamily(platform)) return kStatusOutOfMemory;
    CompileDriverFactory* factory = Factory(context);
    if (factory == nullptr)
        return CreateVertexCompileDriver9(context, program, stageLimits, key, out, platform);
    return factory->CreateVertexDriver(context, program, stageLimits, key, platform, out);
}

CompilerStatus CreateTessEvalDriver(const BackendContext* context, const uint32_t* stageLimits,
                                    BackEndProgram* program, const TessEvalDriverKey* key,
                                    CompileDriver** out, const BackEndPlatformRecord& platform) {
    *out = nullptr;
    CompileDriverFactory* factory = Factory(context);
    if (factory == nullptr)
        return CreateTessEvalCompileDriver(context, stageLimits, program, key, out, platform);
    return factory->CreateTessEvalDriver(context, stageLimits, program, key, platform, out);
}

CompilerStatus CreateGeometryDriver(const BackendContext* context, const uint32_t* stageLimits,
                                    BackEndProgram* program, CaptureDescription* capture,
                                    const BackEndPlatformRecord& platform,
                                    const GeometryDriverKey* key, CompileDriver** out) {
    *out = nullptr;
    if (!Family9Or10(platform)) return kStatusFailed | kStatusOutOfMemory;
    CompileDriverFactory* factory = Factory(context);
    if (factory == nullptr) {
        auto* geometry = program != nullptr && program->GetProgramType() == kProgramGeometry
                             ? static_cast<BackEndGeometryProgram*>(program)
                             : nullptr;
        return CreateGeometryCompileDriver(context, stageLimits, nullptr, geometry, nullptr,
                                           capture, platform, key, out);
    }
    return factory->CreateGeometryDriver(context, stageLimits, program, capture, platform, key,
                                         out);
}

CompilerStatus CreateComputeDriver(const BackendContext* context, const uint32_t* stageLimits,
                                   BackEndProgram* program, const ComputeDriverKey* key,
                                   CompileDriver** out, const BackEndPlatformRecord& platform) {
    *out = nullptr;
    CompileDriverFactory* factory = Factory(context);
    if (factory == nullptr)
        return CreateComputeCompileDriver(context, stageLimits,
                                          static_cast<BackEndComputeProgram*>(program),
                                          reinterpret_cast<const uint8_t*>(key), out, platform);
    if (!KnownFamily(platform)) return kStatusOutOfMemory;
    return factory->CreateComputeDriver(context, stageLimits, program, key, platform, out);
}

CompilerStatus CreateDeviceKernelDriver(const BackendContext* context, const uint32_t* stageLimits,
                                        uint32_t requestFlags, uint32_t bindingIndex,
                                        CompileDriver** out,
                                        const BackEndPlatformRecord& platform) {
    *out = nullptr;
    CompileDriverFactory* factory = Factory(context);
    if (factory == nullptr || !KnownFamily(platform)) return kStatusOutOfMemory;
    return factory->CreateDeviceKernelDriver(context, stageLimits, requestFlags, bindingIndex,
                                             platform, out);
}

CompilerStatus RunFragmentCompileDriver(const BackendContext* context, const uint32_t* stageLimits,
                                        BackEndProgram* program, uint32_t requestWord,
                                        uint32_t driverMode, const FragmentTranslationKey* key,
                                        BackEndPlatformRecord platform, CompileDriver** out) {
    *out = nullptr;
    if (program == nullptr || context == nullptr) return kStatusFailed;
    CompileDriverFactory* factory = Factory(context);
    if (factory == nullptr)
        return CreateFragmentCompileDriver(
            context, stageLimits, static_cast<BackEndFragmentProgram*>(program),
            requestWord == 0 ? 1 : requestWord, driverMode, key, platform, out);
    if (!KnownFamily(platform)) return kStatusOutOfMemory;
    const CompilerStatus status = factory->RunFragmentDriver(
        context, stageLimits, program, requestWord, driverMode, key, platform, out);
    if (!StatusSucceeded(status)) ReleaseCompileDriver(out);
    return status;
}

CompilerStatus RunTessControlCompileDriver(const BackendContext* context, BackEndProgram* program,
                                           const uint32_t* stageLimits,
                                           const TessControlDriverKey* key, CompileDriver** out,
                                           BackEndPlatformRecord platform) {
    *out = nullptr;
    CompileDriverFactory* factory = Factory(context);
    if (factory == nullptr) {
        auto* control = program != nullptr && program->GetProgramType() == kProgramTessControl
                            ? static_cast<BackEndTessControlProgram*>(program)
                            : nullptr;
        return CreateTessControlCompileDriver(context, control, stageLimits, key, out, platform);
    }
    const CompilerStatus status =
        factory->RunTessControlDriver(context, program, stageLimits, key, platform, out);
    if (!StatusSucceeded(status)) ReleaseCompileDriver(out);
    return status;
}

bool DriverCapabilityBit(const BackendContext* context, uint32_t byte, uint32_t bit) {
    return context != nullptr && context->CapabilityBit(byte, bit);
}

const uint8_t* DriverCapabilityBytes(const BackendContext* context) {
    return context != nullptr ? context->capabilities : nullptr;
}

int32_t DriverClientMode(const BackEndProgram* program) {
    return program != nullptr && program->GetParent() != nullptr
               ? program->GetParent()->GetClientMode()
               : 0;
}

bool DriverLayoutRow(const BackEndProgram* program, uint32_t programType, uint32_t words[25]) {
    static_assert(ResourceLayoutRow::kWords == 25);
    const ResourceLayoutRow* rows = program != nullptr && program->GetParent() != nullptr
                                        ? program->GetParent()->GetStageResourceLayouts()
                                        : nullptr;
    if (rows == nullptr || programType > 5) return false;
    memcpy(words, rows[programType].words, sizeof(rows[programType].words));
    return true;
}

CompilerStatus RunNewCompileDriver(CompileDriver* driver, CompileDriver** out) {
    *out = nullptr;
    if (driver == nullptr) return kStatusOutOfMemory;
    ++driver->referenceCount;
    const CompilerStatus status = driver->Run();
    if (!StatusSucceeded(status)) {
        ReleaseCompileDriver(&driver);
        return status & ~1u;
    }
    *out = driver;
    return status;
}

uint32_t DeclaredTableSize(const ILIndexRange* table) {
    return table != nullptr && table->GetCount() != 0 ? table->highest + 1 : 0;
}

bool AppendPayloadRecord(LayoutRecordList** list, const PayloadInputRecord& record) {
    if (*list == nullptr) *list = new (std::nothrow) LayoutRecordList();
    if (*list == nullptr) return false;
    auto* copy = static_cast<PayloadInputRecord*>(malloc(sizeof(PayloadInputRecord)));
    if (copy == nullptr) return false;
    *copy = record;
    if ((*list)->Append(copy)) return true;
    free(copy);
    return false;
}

uint32_t WithImageRange(BackEndProgram* program, uint32_t programType, uint32_t size) {
    uint32_t row[25] = {};
    const ILResourceTable* images = program != nullptr ? program->GetImageTable() : nullptr;
    if (!DriverLayoutRow(program, programType, row) || size > row[kRowRangeCLast] ||
        images == nullptr || images->GetCount() == 0)
        return size;
    const uint32_t least = row[kRowRangeCFirst] + images->highest + 1;
    return size > least ? size : least;
}

uint8_t DriverDeviceOptionByte(const BackendContext* context, uint32_t i) {
    return context != nullptr && i < sizeof(context->options) ? context->options[i] : 0;
}
