#include "OpenGL/source/core/glsl/program/stage_program_resources.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <mutex>
#include <new>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/resources/internal_uniforms.h"
#include "OpenGL/source/core/resources/resource_codes.h"
#include "compiler/backend/shader_container.h"
#include "compiler/il/il_instruction.h"
#include "dri/settings.h"

namespace {

// The component types of atomic counters and images.
constexpr int32_t kCounterType = 5216;

// The IL usage of the sample-mask-in varying.
constexpr uint32_t kUsageSampleMaskIn = 30;

bool IsImageType(int32_t type) {
    return type >= 5183 && type <= 5215;
}

bool IsSamplerType(int32_t type) {
    return type >= kCodegenFirstSampler && type <= 5181;
}

// Built-in and hidden uniforms carry their built-in index, below the
// program's own record numbers, as their first uniform index.
constexpr uint32_t kLastBuiltinIndex = 1260;

const int32_t kPrecisionRows[5][4] = {
    {0, 1, 1, 1}, {0, 1, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}};

const int32_t* PrecisionRow(int32_t* level) {
    if (*level < 0) *level = 1;
    if (*level > 3) *level = 3;
    return kPrecisionRows[*level];
}

RegisterDescriptor FromVariable(const VariableDescriptor& v) {
    RegisterDescriptor d;
    d.componentType = v.componentType;
    d.secondType = v.componentType == kTypeDouble ? kTypeGlDouble : v.secondType;
    // A double matrix kept row by row lies in memory as the column-major
    // matrix of its transpose: one location entry a row, as long as the
    // matrix has columns. The generator reads and writes it through that
    // view (ShaderCodeGenerator::IsRowMajorDoubleMatrix).
    const bool transposed = v.rows >= 2 && v.componentType == kTypeDouble && v.rowMajor;
    if (transposed) {
        d.componentCount = v.vectorSize;
        d.columnCount = v.rows;
    } else if (v.rows >= 2) {
        d.componentCount = v.rows;
        d.columnCount = v.vectorSize;
    } else {
        d.componentCount = v.vectorSize;
        d.columnCount = 1;
    }
    d.arrayLength = std::max(v.elementCount, 1);
    d.fourthCount = std::max(v.outerCount, 1);
    d.columnMajor = v.rowMajor && !transposed ? 0 : 1;
    d.precision = static_cast<uint32_t>(v.precision);
    d.imageFormat = v.imageFormat;
    return d;
}

// IL registers a descriptor spans: one per column (row of a row-major
// matrix) and element; a double register holds two components.
// The registers a variable of the descriptor takes: a row-major matrix
// keeps a row per register only where the row layout applies (register
// numbers in its range), else a column per register as every other operand.
uint32_t RegisterSpan(const RegisterDescriptor& d, bool rowLayout = true) {
    const int64_t columns =
        d.columnMajor || d.columnCount < 2 || !rowLayout ? d.columnCount : d.componentCount;
    int64_t n =
        std::max<int64_t>(columns, 1) * std::max(d.arrayLength, 1) * std::max(d.fourthCount, 1);
    if (d.componentType == kCodegenDouble && d.componentCount > 2) n *= 2;
    return static_cast<uint32_t>(std::min<int64_t>(n, 1 << 20));
}

// Columns (and vectors) of three or four doubles take two registers.
uint8_t ColumnsOfDoublePairs(const RegisterDescriptor& d) {
    return d.componentType == kTypeDouble && d.componentCount > 2 ? 1 : 0;
}

}  // namespace

uint32_t InputRegisterType(uint32_t usage, int32_t stageIndex) {
    if (usage == 26 && stageIndex >= 1 && stageIndex <= 3) return kILRegPrimitiveId;
    if (usage == 27 && stageIndex == 1) return kILRegInvocationId;
    if (usage == 27 && stageIndex == 3) return kILRegGeometryInvocationId;
    if (usage == 12 && stageIndex == 2) return kILRegTessCoord;
    // The sample mask in comes with the fragment payload.
    if (usage == kUsageSampleMaskIn) return kILRegFragmentPayload;
    return kILRegInput;
}

CodegenSettings ReadCodegenSettings() {
    CodegenSettings s;
    s.floatPrecisionVS = GetIntSetting(Setting::ZIV_floatPrecisionVS);
    s.integerPrecisionVS = GetIntSetting(Setting::ZIV_integerPrecisionVS);
    s.floatPrecisionFS = GetIntSetting(Setting::ZIV_floatPrecisionFS);
    s.integerPrecisionFS = GetIntSetting(Setting::ZIV_integerPrecisionFS);
    s.forceLowPrecisionFS = GetBoolSetting(Setting::ZIV_forceLowPrecisionFS) ? 1 : 0;
    s.glslIntTexSample = GetIntSetting(Setting::ZIV_glslIntTexSample);
    return s;
}

const PrecisionTables& GetPrecisionTables(CodegenSettings* settings) {
    static PrecisionTables tables;
    static std::once_flag once;
    std::call_once(once, [settings] {
        CodegenSettings none;
        CodegenSettings* s = settings != nullptr ? settings : &none;
        tables.rows[0] = PrecisionRow(&s->floatPrecisionVS);
        tables.rows[1] = PrecisionRow(&s->integerPrecisionVS);
        if (s->forceLowPrecisionFS != 0) {
            tables.rows[2] = tables.rows[3] = kPrecisionRows[4];
        } else {
            tables.rows[2] = PrecisionRow(&s->floatPrecisionFS);
            tables.rows[3] = PrecisionRow(&s->integerPrecisionFS);
        }
    });
    return tables;
}

namespace {
// One class per stage; they differ only in the stage they were made for.
template <int32_t Stage>
class StageResources final : public StageProgramResources {
  public:
    explicit StageResources(RegisterManager* manager) : StageProgramResources(Stage, manager) {}
};
}  // namespace

StageProgramResources::StageProgramResources(int32_t stageIndex, RegisterManager* manager)
    : manager_(manager), stageIndex_(stageIndex) {
    // The manager's language and stage are fixed when it is made.
    if (manager != nullptr && manager->es != 0) {
        const int32_t stage = manager->GetStageKind();
        writesPrecisions_ = stage == 0 || stage == 4;
    }
}

StageProgramResources* StageProgramResources::Create(int32_t stageIndex, RegisterManager* manager) {
    switch (stageIndex) {
        case 0:
            return new (std::nothrow) StageResources<0>(manager);
        case 1:
            return new (std::nothrow) StageResources<1>(manager);
        case 2:
            return new (std::nothrow) StageResources<2>(manager);
        case 3:
            return new (std::nothrow) StageResources<3>(manager);
        case 4:
            return new (std::nothrow) StageResources<4>(manager);
        case 5:
            return new (std::nothrow) StageResources<5>(manager);
        default:
            return nullptr;
    }
}

RegisterDescriptionCache::~RegisterDescriptionCache() {
    for (Entry* e : entries_) std::destroy_at(e);
}

std::pair<size_t, size_t> RegisterDescriptionCache::Slot(uint32_t number) {
    // The stage's interface numbers sit below the first buffer variable, a
    // class a table of their own; above, the top four bits name the class
    // and ids take all from the first id on.
    if (number >= kFirstId) return {kClasses - 1, number - kFirstId};
    return {number >> 28, number & 0x0FFFFFFFu};
}

ILOperandDesc* RegisterDescriptionCache::Find(uint32_t number) {
    const auto [table, index] = Slot(number);
    const std::vector<Entry*>& entries = byClass_[table];
    return index < entries.size() && entries[index] != nullptr ? &entries[index]->desc : nullptr;
}

ILOperandDesc& RegisterDescriptionCache::Begin(uint32_t number) {
    // The list has room for the entry before the entry is made.
    entries_.push_back(nullptr);
    try {
        entries_.back() = std::pmr::polymorphic_allocator<Entry>(&arena_).new_object<Entry>();
    } catch (...) {
        entries_.pop_back();
        throw;
    }
    entries_.back()->number = number;
    return entries_.back()->desc;
}

void RegisterDescriptionCache::Commit() {
    Entry* e = entries_.back();
    const auto [table, index] = Slot(e->number);
    std::vector<Entry*>& entries = byClass_[table];
    if (index == entries.size()) {
        entries.push_back(e);
        return;
    }
    if (index > entries.size()) entries.resize(index + 1, nullptr);
    entries[index] = e;
}

void RegisterDescriptionCache::Drop() {
    // Its memory stays with the arena.
    std::destroy_at(entries_.back());
    entries_.pop_back();
}

int32_t StageProgramResources::DeclareResource(uint32_t number,
                                               const RegisterDescriptor& descriptor) {
    const uint32_t span = RegisterSpan(descriptor, InRowLayoutRange(number));
    if (uint64_t{temporaryTotal_} + span > temporaryLimit) return 6;
    StageResourceRecord* record = NewRecord();
    record->kind = 7;
    std::unique_ptr<OperandAccessorRegistry> registry;
    if (descriptor.componentType == kCodegenDoubleHalves) {
        // As double locals: a column in each pair of registers.
        record->doubleColumns = 1;
        registry.reset(new (std::nothrow) OperandAccessorRegistry);
        if (registry == nullptr) return 6;
        registry->registerProvider = this;
    }
    const uint32_t first = nextTemporary_;
    nextTemporary_ += span;
    temporaryTotal_ += span;
    // Described in place: a new entry, or a number declared again.
    ILOperandDesc* entry = cache_.Find(number);
    if (entry == nullptr) {
        entry = &cache_.Begin(number);
        cache_.Commit();
    } else {
        *entry = ILOperandDesc();
    }
    entry->descriptor = descriptor;
    entry->registerId = number;
    entry->ilRegisterType = kILRegTemporary;
    entry->registerNumber = first;
    entry->registerIndexWord = first;
    entry->elementCount = descriptor.arrayLength;
    entry->resourceRecord = record;
    entry->accessorRegistry = registry.release();
    if (entry->accessorRegistry != nullptr) entry->accessorRegistry->owner = entry;
    return 0;
}

int32_t StageProgramResources::Describe(uint32_t number, ILOperandDesc* out) {
    if (manager_ == nullptr) return 3;
    const DecodedRegister decoded = DecodeRegisterNumber(number);
    const VariableRecord* record = manager_->LookupRegister(number);
    if (record == nullptr) return 3;
    // Filled in place: `out` is a fresh description, dropped on failure.
    ILOperandDesc& d = *out;
    d.descriptor = FromVariable(record->descriptor);
    d.registerId = number;
    d.elementCount = d.descriptor.arrayLength;
    StageResourceRecord* resource = NewRecord();
    uint32_t reg = 0;
    uint32_t component = 0;
    switch (decoded.registerClass) {
        case kClassTemporary: {
            const uint32_t span = RegisterSpan(d.descriptor, InRowLayoutRange(number));
            if (uint64_t{temporaryTotal_} + span > temporaryLimit) return 6;
            if (record->indexed != 0 || d.descriptor.arrayLength > 1 ||
                manager_->EnclosingInstanceIndexed(record->descriptor)) {
                // An array, or a variable read through a run-time index (or
                // a member of a structure that is), is
                // an indexed temporary array of its own, numbered in
                // declaration order: the operands name the array and address
                // its registers by offset from its register 0. Its registers
                // count against the stage's temporary space but are no plain
                // temporaries.
                if (uint64_t{temporaryTotal_} + span >= temporaryLimit || span > 0xFFFF) return 6;
                resource->kind = kResourceTemporaryArray;
                resource->doubleColumns = d.descriptor.componentType == kTypeDouble ? 1 : 0;
                d.ilRegisterType = kILRegTemporary;
                d.registerIndexWord = static_cast<uint32_t>(temporaryArrays_.size());
                d.registerNumber = 0;
                temporaryArrays_.emplace_back(d.registerIndexWord, span);
                temporaryTotal_ += span;
                d.resourceRecord = resource;
                return 0;
            }
            resource->kind = 7;
            resource->doubleColumns = d.descriptor.componentType == kTypeDouble ? 1 : 0;
            d.ilRegisterType = kILRegTemporary;
            reg = nextTemporary_;
            nextTemporary_ += span;
            temporaryTotal_ += span;
            break;
        }
        case kClassInput:
        case kClassOutput:
        case kClassPatchInput:
        case kClassPatchOutput: {
            const auto* r = static_cast<const StageVariableRecord*>(record);
            if (!r->assignmentWords.empty()) {
                reg = WordRegister(r->assignmentWords[0]);
                component = WordComponent(r->assignmentWords[0]);
            }
            const int32_t c = decoded.registerClass;
            const bool input = c == kClassInput || c == kClassPatchInput;
            resource->kind = input ? 4 : 6;
            // Stage inputs and outputs give columns of three or four
            // doubles (and such elements) two slots, narrower ones one, as
            // the varying packer places them.
            resource->doubleColumns = ColumnsOfDoublePairs(d.descriptor);
            d.ilRegisterType =
                c == kClassInput
                    ? InputRegisterType(static_cast<uint32_t>(UsageCodeForKind(r->varyingKind)),
                                        stageIndex_)
                : c == kClassOutput     ? kILRegOutput
                : c == kClassPatchInput ? kILRegPatchInput
                                        : kILRegPatchOutput;
            break;
        }
        case kClassAttribute: {
            const auto* r = static_cast<const AttributeRecord*>(record);
            reg = !r->inputSlots.empty() ? r->inputSlots[0]
                                         : static_cast<uint32_t>(std::max(r->genericLocation, 0));
            resource->kind = 4;
            // Attributes of dvec3 and dvec4 columns take two input slots a
            // location.
            resource->doubleColumns = ColumnsOfDoublePairs(d.descriptor);
            d.ilRegisterType = kILRegInput;
            break;
        }
        case kClassSystemValue: {
            const auto* r = static_cast<const SystemValueInputRecord*>(record);
            if (r->kind != 1 && r->kind != 2) return 6;
            reg = WordRegister(r->assignmentWord);
            component = WordComponent(r->assignmentWord);
            resource->kind = 4;
            d.ilRegisterType = kILRegInput;
            // The hardware delivers the value in the slot's first component.
            systemValueInputs_.emplace_back(reg, r->kind == 1 ? 25u : 27u);
            // gl_VertexID counts from the draw's first vertex: the kernel
            // takes the draw's start where the hardware's count misses it.
            if (r->kind == 1) vertexFlag = 1;
            break;
        }
        case kClassFragmentOutput: {
            // Placed at stage begin; records added since are placed now.
            if (stageIndex_ != 4) return 3;
            if (int32_t code = PlaceFragmentOutputs(size_t{decoded.index} + 1)) return code;
            if (decoded.index >= fragmentOutputSlots_.size()) return 3;
            reg = fragmentOutputSlots_[decoded.index].first;
            resource->kind = 6;
            d.ilRegisterType = kILRegOutput;
            break;
        }
        case kClassBufferVariable: {
            // A buffer variable addresses its block's binding-table slot at
            // the byte offset of its first location.
            const auto* r = static_cast<const BufferVariableRecord*>(record);
            const uint32_t first = r->layoutWords.empty() ? 0 : r->layoutWords[0];
            for (size_t i = 0; i < r->layoutWords.size() && i < 2 && r->layoutWords.size() > 1; ++i)
                d.indexVector.push_back(static_cast<int32_t>((r->layoutWords[i] & 0xFFFFFF) * 4));
            resource->kind = 5;
            // Columns of three or four doubles take 32 bytes: two registers.
            resource->doubleColumns = ColumnsOfDoublePairs(d.descriptor);
            d.ilRegisterType = kILRegBindingResource;
            d.registerNumber = (first & 0xFFFFFF) * 4;
            d.registerIndexWord = BlockSlot(first >> 24);
            d.resourceRecord = resource;
            return 0;
        }
        case kClassShared: {
            // Each shared variable is a memory block of its own, numbered
            // from the first shared register; addresses start at 0.
            resource->kind = 9;
            d.ilRegisterType = kILRegSharedMemory;
            d.registerNumber = 0;
            d.registerIndexWord = decoded.index;
            d.resourceRecord = resource;
            return 0;
        }
        case kClassUniform: {
            // Constant buffer 0, at the uniform's first storage slot.
            const auto* r = static_cast<const RegisterRecord*>(record);
            if (IsImageType(r->descriptor.componentType)) {
                // Images take binding-table slots after the counters', one
                // per element.
                resource->kind = 11;
                d.ilRegisterType = kILRegBindingResource;
                d.registerNumber = d.registerIndexWord = ImageSlot(number);
                d.resourceRecord = resource;
                return 0;
            }
            if (r->descriptor.componentType == kCounterType) {
                // Counters of one binding share its binding-table slot,
                // after the stage's blocks.
                resource->kind = 10;
                d.ilRegisterType = kILRegBindingResource;
                d.registerNumber = 0;
                d.registerIndexWord = CounterSlot(r->descriptor.binding);
                d.resourceRecord = resource;
                return 0;
            }
            const int32_t type = d.descriptor.componentType;
            const bool sampler = IsSamplerType(type);
            resource->kind = sampler ? 3 : 1;
            if (sampler) {
                // The unit the stage gave the sampler's first element.
                const int32_t unit = SamplerUnit(number);
                if (unit >= 0) {
                    reg = static_cast<uint32_t>(unit);
                } else if (UniformManager* uniforms = manager_->setup.uniformStorage;
                           uniforms != nullptr && !r->uniformIndices.empty()) {
                    if (const UniformRecord* u =
                            uniforms->RecordByNumber(static_cast<int32_t>(r->uniformIndices[0]))) {
                        reg = static_cast<uint32_t>(std::max(u->firstSlot, 0));
                    }
                }
                d.ilRegisterType = kILRegSampler;
                d.registerNumber = d.registerIndexWord = reg;
                // A member of a structure array has units for every
                // flattened instance, which its element index counts.
                d.elementCount = static_cast<int32_t>(
                    std::min<uint64_t>(manager_->FlattenedElementCount(r->descriptor), 1u << 30));
            } else {
                uint32_t slot = 0;
                reg = UniformBufferRegister(number - kFirstUniform, *r, &slot, &d.componentOffset,
                                            &d.indexVector);
                if (slot >= kConstantBufferSlots) return 5;
                // The default block keeps two registers per column of a
                // double uniform, as its value slots are laid out (and as
                // its doubled element count spans).
                const bool defaultBlock = r->layoutWords.empty() || r->layoutWords[0] >> 24 == 0xFF;
                // Named blocks give columns of three or four doubles 32
                // bytes.
                if (defaultBlock && type == kTypeDouble) resource->doubleColumns = 1;
                if (ColumnsOfDoublePairs(d.descriptor) != 0) resource->doubleColumns = 1;
                d.ilRegisterType = kILRegConstantBuffer;
                d.registerIndexWord = slot;
                d.registerNumber = reg;
            }
            d.resourceRecord = resource;
            return 0;
        }
        default:
            return 3;
    }
    resource->words[3] = static_cast<int32_t>(reg);
    d.registerNumber = reg;
    d.registerIndexWord = reg;
    d.componentOffset = component;
    d.resourceRecord = resource;
    return 0;
}

uint32_t StageProgramResources::BlockSlot(uint32_t blockIndex) const {
    const BufferBlockTable* table = manager_->setup.storageBlocks;
    const int32_t stage = manager_->GetStageKind();
    if (table == nullptr || blockIndex >= table->blocks.size() || stage < 0 ||
        stage >= BufferBlockTable::kStageCount)
        return 0;
    return static_cast<uint32_t>(std::max(table->blocks[blockIndex].stagePosition[stage], 0));
}

uint32_t StageProgramResources::StageBlockCount() const {
    const BufferBlockTable* table = manager_->setup.storageBlocks;
    const int32_t stage = manager_->GetStageKind();
    if (table == nullptr || stage < 0 || stage >= BufferBlockTable::kStageCount) return 0;
    return static_cast<uint32_t>(table->stageBlocks[stage].size());
}

std::vector<uint8_t> StageProgramResources::CounterBindings() const {
    std::vector<uint8_t> bindings;
    for (const RegisterRecord& r : manager_->uniforms) {
        if (r.descriptor.componentType != kCounterType) continue;
        if (std::find(bindings.begin(), bindings.end(), r.descriptor.binding) == bindings.end())
            bindings.push_back(r.descriptor.binding);
    }
    return bindings;
}

uint32_t StageProgramResources::CounterSlot(uint8_t binding) const {
    const std::vector<uint8_t> bindings = CounterBindings();
    const auto at = std::find(bindings.begin(), bindings.end(), binding);
    return StageBlockCount() + static_cast<uint32_t>(at - bindings.begin());
}

uint32_t StageProgramResources::ImageSlot(uint32_t number) const {
    uint32_t slot = StageBlockCount() + static_cast<uint32_t>(CounterBindings().size());
    for (size_t i = 0; i < manager_->uniforms.size(); ++i) {
        if (kFirstUniform + i == number) break;
        const RegisterRecord& r = manager_->uniforms[i];
        // An image member of a structure array takes a slot per flattened
        // instance.
        if (IsImageType(r.descriptor.componentType))
            slot += static_cast<uint32_t>(manager_->FlattenedElementCount(r.descriptor));
    }
    return slot;
}

int32_t StageProgramResources::TranslateRegister(uint32_t number, ILOperandDesc* out) {
    const ILOperandDesc* found = nullptr;
    if (int32_t code = FindDescription(number, &found)) return code;
    *out = *found;
    return 0;
}

int32_t StageProgramResources::FindDescription(uint32_t number, const ILOperandDesc** out) {
    if (const ILOperandDesc* cached = cache_.Find(number)) {
        *out = cached;
        return 0;
    }
    // A register met for the first time is described straight into its
    // cache entry; a failed description leaves no entry.
    ILOperandDesc& entry = cache_.Begin(number);
    if (int32_t code = Describe(number, &entry)) {
        cache_.Drop();
        return code;
    }
    cache_.Commit();
    *out = &entry;
    return 0;
}

bool StageProgramResources::RemapsInput(const ILOperandDesc& d) const {
    return d.ilRegisterType == kILRegInput && manager_ != nullptr && manager_->GetStageKind() < 4 &&
           d.resourceRecord != nullptr;
}

int32_t StageProgramResources::ReleaseRegister(uint32_t number) {
    // Called from destructors: running out of memory only loses the note.
    try {
        released_.push_back(number);
    } catch (const std::bad_alloc&) {
        return 5;
    }
    return 0;
}

int32_t StageProgramResources::FindSourceOperand(const CodegenValue& value, ILOperandDesc* made,
                                                 const ILOperandDesc** out) {
    if (value.registerId != 0) {
        if (int32_t code = FindDescription(value.registerId, out)) return code;
        if (!RemapsInput(**out)) return 0;
    }
    *out = made;
    return MakeSourceOperand(value, made);
}

int32_t StageProgramResources::MakeSourceOperand(const CodegenValue& value, ILOperandDesc* out) {
    if (value.registerId != 0) {
        const int32_t code = TranslateRegister(value.registerId, out);
        if (code == 0 && RemapsInput(*out))
            out->registerNumber = static_cast<uint32_t>(out->resourceRecord->words[3]);
        return code;
    }
    // A vector literal read through a constant index keeps its components:
    // the index picks one of them.
    const bool scalar = value.componentCount == 1 && value.columnIndex == nullptr &&
                        value.componentIndex == nullptr;
    int32_t type = 0;
    int32_t second = 0;
    switch (value.componentType) {
        case kCodegenFloat:
        case kCodegenInt:
        case kCodegenUnsigned:
            for (int c = 0; c < 4; ++c)
                out->literals.words[c] = value.immediate.words[scalar ? 0 : c];
            type = value.componentType;
            break;
        case kCodegenBool:
            for (int c = 0; c < 4; ++c)
                out->literals.words[c] =
                    value.immediate.bytes[scalar ? 0 : c] == 1 ? 0xFFFFFFFFu : 0;
            type = kCodegenInt;
            break;
        case kCodegenDouble:
            for (int c = 0; c < 4; ++c) {
                double v = value.immediate.doubles[scalar ? 0 : c];
                __builtin_memcpy(&out->literals.doubles[c], &v, 8);
            }
            type = kCodegenDoubleHalves;
            second = kCodegenDouble;
            if (out->accessorRegistry == nullptr) {
                auto* registry = new (std::nothrow) OperandAccessorRegistry;
                if (registry != nullptr) {
                    registry->registerProvider = this;
                    registry->owner = out;
                }
                out->accessorRegistry = registry;
            }
            break;
        default:
            break;
    }
    out->registerNumber = scalar ? 1 : 4;
    out->elementCount = 1;
    RegisterDescriptor d;
    d.componentType = type;
    d.secondType = second;
    d.componentCount = static_cast<int32_t>(value.componentCount);
    d.precision = value.precision;
    out->descriptor = d;
    out->registerId = 0;
    out->ilRegisterType = kILRegImmediate;
    out->registerIndexWord = 0;
    return 0;
}

void StageProgramResources::ApplyPrecision(const ILOperandDesc& d, ILOperand* word, int low) const {
    const int32_t stage = manager_->GetStageKind();
    const int32_t type = d.descriptor.componentType;
    const bool isFloat =
        type == kCodegenFloat || (type >= kCodegenFirstSampler && type <= kCodegenLastFloatSampler);
    const PrecisionTables& tables = GetPrecisionTables(settings_);
    const int32_t* row = tables.rows[(stage == 4 ? 2 : 0) + (isFloat ? 0 : 1)];
    const uint32_t code = d.descriptor.precision & 3;
    *word = ILWithField(*word, low, 2, static_cast<uint32_t>(row[code]) & 3);
}

void StageProgramResources::WriteImmediateOperand(const ILOperandDesc& d,
                                                  ILInstruction* instruction, ILOperand* word,
                                                  uint32_t source, const CodegenValue& value,
                                                  bool useValueSelectors) const {
    const int32_t type = d.descriptor.componentType;
    const bool words = type == kCodegenInt || type == kCodegenUnsigned || type == kCodegenFloat;
    if (words || type == kCodegenBool) {
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t from =
                useValueSelectors ? static_cast<uint32_t>(value.selectors[c]) & 3 : c;
            uint32_t word = d.literals.words[from];
            // A boolean literal is all ones or zero.
            if (!words) word = (word & 0xFF) != 0 ? 0xFFFFFFFFu : 0;
            instruction->SetSourceLiteral(source, c, word);
        }
    }
    *word = ILWithType(*word, d.ilRegisterType);
    ApplySourcePrecision(d, word);
}

int32_t StageProgramResources::DeclareUniforms(const CompileContext*, int32_t) {
    if (manager_ == nullptr) return 0;
    const int32_t intTexSample =
        settings_ != nullptr ? settings_->glslIntTexSample : CodegenSettings{}.glslIntTexSample;
    // The registrations append hidden uniform records: the count is read
    // again on every round, and those records are no samplers.
    for (uint32_t i = 0; i < manager_->uniforms.size(); ++i) {
        if (!IsSamplerType(manager_->uniforms[i].descriptor.componentType)) continue;
        samplerUnits_[i] = nextSamplerUnit_;
        AssignSamplerUnits(manager_, manager_->setup.contextUniforms, i, intTexSample != 0,
                           &nextSamplerUnit_);
    }
    // Then the default block's registers, in record order: the hidden
    // uniforms the sampler pass added are placed with the others.
    for (uint32_t i = 0; i < manager_->uniforms.size(); ++i) {
        const int32_t type = manager_->uniforms[i].descriptor.componentType;
        if (IsSamplerType(type) || IsImageType(type) || type == kCounterType) continue;
        uint32_t slot = 0;
        uint32_t component = 0;
        UniformBufferRegister(i, manager_->uniforms[i], &slot, &component, nullptr);
        if (slot >= kConstantBufferSlots) return 5;
        // A constant buffer holds at most 4096 registers.
        if (bufferRegisterCounts_[slot] > kConstantBufferRegisterLimit) return 6;
    }
    return 0;
}

int32_t StageProgramResources::SamplerUnit(uint32_t number) const {
    if (number < kFirstUniform) return -1;
    const auto found = samplerUnits_.find(number - kFirstUniform);
    return found != samplerUnits_.end() ? static_cast<int32_t>(found->second) : -1;
}

uint32_t StageProgramResources::UniformRegisterCount(const RegisterRecord& record) const {
    // One register per column and element, once per element of every
    // enclosing structure array.
    const uint64_t span = uint64_t{RegisterSpan(FromVariable(record.descriptor))} *
                          manager_->EnclosingElementCount(record.descriptor);
    return static_cast<uint32_t>(std::min<uint64_t>(span, 1u << 30));
}

uint32_t StageProgramResources::UniformBufferRegister(uint32_t index, const RegisterRecord& record,
                                                      uint32_t* slot, uint32_t* component,
                                                      std::vector<int32_t>* registers) {
    *component = 0;
    const uint32_t first = record.layoutWords.empty() ? 0xFF000000u : record.layoutWords[0];
    if (first >> 24 == 0xFF) return DefaultBlockRegister(index, record, slot);
    // A member of a named block reads its block's buffer at its layout
    // offset, in the stage's slot of that block.
    const int32_t block = static_cast<int32_t>(first >> 24);
    const UniformManager* program = manager_->setup.uniformStorage;
    const int32_t s =
        program != nullptr ? program->GetStageBlockSlot(manager_->GetStageKind(), block) : 0;
    // A block without a buffer slot in this stage (-1) or beyond the slot
    // table has no registers to read.
    if (s < 0 || static_cast<uint32_t>(s) >= kConstantBufferSlots) {
        *slot = kConstantBufferSlots;
        return 0;
    }
    *slot = static_cast<uint32_t>(s);
    const uint32_t reg = (first >> 2) & 0x3FFFFF;
    *component = first & 3;
    if (registers != nullptr) {
        // The register of each element's layout word: one per flattened
        // column, array element and matrix column (row when row-major).
        const VariableDescriptor& v = record.descriptor;
        int64_t elements = ArrayElementCount(v);
        if (elements < 1) elements = 1;
        const int64_t columns = v.rows < 2 ? 1 : v.rowMajor ? v.rows : v.vectorSize;
        const int64_t n = std::max<int64_t>(static_cast<int64_t>(record.uniformIndices.size()), 1) *
                          elements * columns;
        registers->clear();
        for (int64_t k = 0; k < n && k < static_cast<int64_t>(record.layoutWords.size()); ++k)
            registers->push_back(static_cast<int32_t>((record.layoutWords[k] >> 2) & 0x3FFFFF));
    }
    CountBufferRegisters(*slot, static_cast<uint32_t>(std::min<uint64_t>(
                                    uint64_t{reg} + UniformRegisterCount(record), 1u << 30)));
    return reg;
}

uint32_t StageProgramResources::DefaultBlockRegister(uint32_t index, const RegisterRecord& record,
                                                     uint32_t* slot) {
    // Built-in and hidden uniforms live in the context's manager, the
    // program's own ones in the program's: each names the stage's slot of
    // its default block, and both blocks fill the same run of registers.
    const bool builtin =
        record.uniformIndices.empty() || record.uniformIndices[0] <= kLastBuiltinIndex;
    const UniformManager* owner =
        builtin ? manager_->setup.contextUniforms : manager_->setup.uniformStorage;
    const int32_t s = owner != nullptr ? owner->GetStageBlockSlot(manager_->GetStageKind(), -1) : 0;
    *slot =
        s < 0 || static_cast<uint32_t>(s) >= kConstantBufferSlots ? 0 : static_cast<uint32_t>(s);
    const auto placed = defaultBlockRegisters_.find(index);
    if (placed != defaultBlockRegisters_.end()) return placed->second.first;
    // The next free registers of the buffer: a uniform never shares a
    // register with another one, whichever manager holds it.
    const uint32_t reg = bufferRegisterCounts_[*slot];
    const uint32_t span = UniformRegisterCount(record);
    defaultBlockRegisters_.emplace(index, std::make_pair(reg, span));
    CountBufferRegisters(*slot,
                         static_cast<uint32_t>(std::min<uint64_t>(uint64_t{reg} + span, 1u << 30)));
    return reg;
}

bool StageProgramResources::DefaultBlockPlacement(uint32_t index, uint32_t* first,
                                                  uint32_t* count) const {
    const auto placed = defaultBlockRegisters_.find(index);
    if (placed == defaultBlockRegisters_.end()) return false;
    *first = placed->second.first;
    *count = placed->second.second;
    return true;
}

void StageProgramResources::CountBufferRegisters(uint32_t slot, uint32_t end) {
    if (slot < kConstantBufferSlots)
        bufferRegisterCounts_[slot] = std::max(bufferRegisterCounts_[slot], end);
}

namespace {

// The usage of a tessellation level register: word i of gl_TessLevelInner
// or gl_TessLevelOuter; 0 for every other patch variable.
int32_t TessLevelUsage(int32_t varyingKind, size_t word) {
    static constexpr int32_t kInner[2] = {35, 36};
    static constexpr int32_t kOuter[4] = {31, 33, 32, 34};
    if (varyingKind == 22) return word < 2 ? kInner[word] : 0;
    if (varyingKind == 23) return word < 4 ? kOuter[word] : 0;
    return 0;
}

// The components n starting at component `first` of a slot: a run that
// would leave the register adds nothing.
uint32_t ComponentBits(int32_t n, uint32_t first) {
    if (n < 1 || first > 3 || static_cast<uint32_t>(n) + first > 4) return 0;
    return ((1u << n) - 1) << first;
}

// Components a variable of a stage interface fills in each register: the
// rows of a matrix column, a vector's size; double pairs take two or four.
int32_t InterfaceComponents(const VariableDescriptor& d) {
    const int32_t n = d.rows >= 2 ? d.rows : d.vectorSize;
    if (d.componentType == kTypeDouble) return n == 1 ? 2 : 4;
    return n;
}

// The IL usage and component mask of a vertex attribute by its built-in
// kind (30 for generic attributes).
void AttributeUsage(int32_t kind, uint32_t* usage, uint32_t* mask) {
    *mask = 15;
    if (kind == 0) {
        *usage = 1;
    } else if (kind == 17) {
        *usage = 7;
        *mask = 7;
    } else if (kind == 18) {
        *usage = 13;
    } else if (kind == 19) {
        *usage = 14;
    } else if (kind == 20) {
        *usage = 15;
        *mask = 1;
    } else if (kind >= 21 && kind <= 28) {
        *usage = 9;
    } else {
        *usage = 0;
    }
}

}  // namespace

int32_t StageProgramResources::DeclareInputsAndOutputs() {
    if (manager_ == nullptr) return 0;
    // Input slots gather the components of every variable packed into
    // them; variables of different usages cannot share one.
    for (const StageVariableRecord& r : manager_->inputs) {
        const int32_t usage = UsageCodeForKind(r.varyingKind);
        const int32_t components = InterfaceComponents(r.descriptor);
        for (uint32_t word : r.assignmentWords) {
            const uint32_t reg = WordRegister(word);
            if (reg >= kInputSlots) return 5;
            InputSlot& slot = inputSlots_[reg];
            if (slot.used != 0 && slot.usage != usage) return 2;
            if (slot.used == 0) {
                slot.used = 1;
                slot.sourceKind = r.varyingKind;
                slot.usage = usage;
                slot.mode = ComputeInterpolationMode(r.descriptor.interpolation, usage,
                                                     r.descriptor.auxiliary);
                slot.value = r.auxiliaryWord;
                slot.indexed = r.indexed;
            }
            slot.mask |= ComponentBits(components, WordComponent(word));
        }
    }
    if (stageIndex_ == 4) return 0;
    for (const StageVariableRecord& r : manager_->outputs) {
        const int32_t usage = UsageCodeForKind(r.varyingKind);
        const int32_t components = InterfaceComponents(r.descriptor);
        for (uint32_t word : r.assignmentWords) {
            const uint32_t reg = WordRegister(word);
            if (reg >= kOutputSlots) return 5;
            OutputSlot& slot = outputSlots_[reg];
            if (slot.used != 0 && slot.usage != usage) return 2;
            slot.used = 1;
            slot.usage = usage;
            slot.mask |= ComponentBits(components, WordComponent(word));
        }
    }
    return 0;
}

int32_t StageProgramResources::DeclarePatchSlots(bool input) {
    if (manager_ == nullptr) return 0;
    std::vector<PatchSlot>& slots = input ? patchInputSlots_ : patchOutputSlots_;
    for (const StageVariableRecord& r : input ? manager_->patchInputs : manager_->patchOutputs) {
        for (size_t i = 0; i < r.assignmentWords.size(); ++i) {
            const uint32_t word = r.assignmentWords[i];
            const int32_t usage = TessLevelUsage(r.varyingKind, i);
            const uint32_t reg = WordRegister(word);
            if (reg >= slots.size()) return 5;
            // A tessellation level is one component; levels may share a
            // register, each component keeping its level's usage, but a
            // register holds levels or other patch values, never both.
            const int32_t components = usage != 0 ? 1 : InterfaceComponents(r.descriptor);
            const uint32_t bits = ComponentBits(components, WordComponent(word));
            PatchSlot& slot = slots[reg];
            for (uint32_t c = 0; c < 4; ++c) {
                if ((slot.mask >> c & 1) != 0 && (slot.usages[c] != 0) != (usage != 0)) return 2;
            }
            for (uint32_t c = 0; c < 4; ++c) {
                if ((bits >> c & 1) == 0) continue;
                if ((slot.mask >> c & 1) != 0 && slot.usages[c] != usage) return 2;
                slot.usages[c] = usage;
            }
            slot.mask |= bits;
            if (r.indexed != 0) slot.indexed = 1;
        }
    }
    return 0;
}

int32_t StageProgramResources::DeclareSamplersAndImages() {
    if (manager_ == nullptr || stageIndex_ != 4) return 0;
    return PlaceFragmentOutputs(manager_->fragmentOutputs.size());
}

int32_t StageProgramResources::PlaceFragmentOutputs(size_t count) {
    const auto& records = manager_->fragmentOutputs;
    for (size_t i = fragmentOutputSlots_.size(); i < count && i < records.size(); ++i) {
        const FragmentOutputRecord& r = records[i];
        const VariableDescriptor& d = r.descriptor;
        const uint32_t registers = static_cast<uint32_t>(std::max(d.rows, 1)) *
                                   static_cast<uint32_t>(std::max(d.elementCount, 1));
        FragmentOutputSlot slot;
        slot.count = registers;
        slot.indexed = r.indexed;
        uint32_t* counter = &colourOutputRegisters_;
        uint32_t limit = 8;
        switch (r.kind) {
            case 1:
                fragmentFlag = 1;
                [[fallthrough]];
            case 4:
                slot.first = colourOutputRegisters_;
                slot.usage = 13;
                slot.mask = 15;
                break;
            case 5:
                slot.first = static_cast<uint32_t>(std::max(r.location, 0) + std::max(r.index, 0));
                if (r.index > 0) slot.target = std::max(r.location, 0);
                slot.usage = 13;
                slot.mask = 15;
                break;
            case 2:
                slot.first = 8;
                slot.usage = 3;
                slot.mask = 4;
                counter = &depthOutputRegisters_;
                limit = 1;
                break;
            case 3:
                slot.first = 9;
                slot.usage = 30;
                slot.mask = 1;
                counter = &sampleMaskOutputRegisters_;
                limit = 1;
                break;
            default:
                return 3;
        }
        if (*counter + registers > limit) return 6;
        *counter += registers;
        fragmentOutputSlots_.push_back(slot);
    }
    return 0;
}

int32_t StageProgramResources::DeclareComputeSharedRegisters(const CompileContext*) {
    if (manager_ == nullptr) return 0;
    for (size_t i = 0; i < manager_->sharedVariables.size(); ++i) {
        const VariableDescriptor& d = manager_->sharedVariables[i].descriptor;
        // Components of every element, of it and of the structures around
        // it, four bytes each.
        uint64_t size = uint64_t{static_cast<uint32_t>(std::max(d.vectorSize, 1))} *
                        static_cast<uint32_t>(std::max(d.rows, 1)) *
                        static_cast<uint32_t>(std::max(d.elementCount, 1)) * 4;
        for (int32_t tag = d.tag; tag != 0 && size <= UINT32_MAX;) {
            const VariableRecord* up = manager_->LookupRegister(static_cast<uint32_t>(tag));
            if (up == nullptr) break;
            size *= static_cast<uint32_t>(std::max(up->descriptor.elementCount, 1));
            tag = up->descriptor.tag;
        }
        if (size > UINT32_MAX) return 6;
        sharedSizes_.push_back(static_cast<uint32_t>(size));
    }
    return 0;
}

void StageProgramResources::WriteSamplers(ShaderContainer* c) const {
    // Declared in the order of their register numbers: each round takes
    // the lowest number above the last one declared (there are few).
    bool any = false;
    uint32_t last = 0;
    for (;;) {
        const ILOperandDesc* next = nullptr;
        uint32_t number = 0;
        for (const RegisterDescriptionCache::Entry* e : cache_.Entries()) {
            const uint32_t n = e->number;
            if (e->desc.ilRegisterType != kILRegSampler || n < kFirstUniform) continue;
            if ((any && n <= last) || (next != nullptr && n >= number)) continue;
            next = &e->desc;
            number = n;
        }
        if (next == nullptr) break;
        any = true;
        last = number;
        const ILOperandDesc& d = *next;
        const size_t index = number - kFirstUniform;
        if (index >= manager_->uniforms.size()) continue;
        const RegisterRecord& r = manager_->uniforms[index];
        const bool used = r.sampled != 0 || r.gathered != 0 || r.integerCubeGathered != 0 ||
                          (d.resourceRecord != nullptr && d.resourceRecord->sizeQueried != 0);
        if (!used) continue;
        const int32_t type = r.descriptor.componentType;
        const uint32_t dimension =
            static_cast<uint32_t>(TextureDimensionCode(SamplerDimensionClass(type)));
        const uint32_t returnClass = static_cast<uint32_t>(SamplerReturnClass(type));
        const int64_t elements =
            static_cast<int64_t>(manager_->FlattenedElementCount(r.descriptor)) *
            std::max(r.descriptor.outerCount, 1);
        for (int64_t e = 0; e < elements; ++e) {
            const uint32_t unit = d.registerNumber + static_cast<uint32_t>(e);
            DeclareTextureResource(c, unit, dimension, returnClass);
            DeclareSampler(c, unit, 0);
        }
    }
}

void StageProgramResources::WriteBindingTable(ShaderContainer* c) const {
    // The stage's blocks, then one slot per atomic counter binding, then one
    // per image element, in the order the operands address them.
    uint32_t slot = 0;
    const uint32_t blocks = StageBlockCount();
    for (; slot < blocks; ++slot) DeclareBufferImage(c, slot, 1);
    const uint32_t counters = static_cast<uint32_t>(CounterBindings().size());
    for (uint32_t i = 0; i < counters; ++i) DeclareBufferImage(c, slot++, 1);
    for (const RegisterRecord& r : manager_->uniforms) {
        int32_t dimension = 0;
        int32_t returnClass = 0;
        if (!ImageTypeCodes(r.descriptor.componentType, &dimension, &returnClass)) continue;
        const int32_t q = r.descriptor.memoryQualifiers;
        const uint32_t access = (q & 0x18) == 8 ? 2 : (q & 0x18) == 16 ? 3 : 1;
        const uint32_t readable = (q & 3) != 0 ? 1 : 0;
        const uint32_t format = static_cast<uint32_t>(ImageFormatCode(r.descriptor.imageFormat));
        const int64_t elements =
            static_cast<int64_t>(manager_->FlattenedElementCount(r.descriptor));
        for (int64_t e = 0; e < elements; ++e) {
            DeclareImageResource(c, slot++, static_cast<uint32_t>(dimension), format, access,
                                 static_cast<uint32_t>(returnClass), readable);
        }
    }
    UniformManager* uniforms = manager_->setup.uniformStorage;
    const int32_t stage = manager_->GetStageKind();
    if (uniforms != nullptr && stage >= 0 && stage < kUniformStages)
        uniforms->stageBindingTableSizes[stage] = slot;
}

void StageProgramResources::WriteVertexAttributes(ShaderContainer* c) const {
    for (const AttributeRecord& r : manager_->attributes) {
        uint32_t usage = 0;
        uint32_t mask = 0;
        AttributeUsage(r.builtinNumber, &usage, &mask);
        // A dvec3 or dvec4 based attribute reads two input registers per
        // location: the second holds the last one or two doubles.
        for (uint32_t slot : r.inputSlots) DeclareInput(c, slot, usage, mask);
        for (uint32_t slot : r.secondSlots) DeclareInput(c, slot, usage, mask);
        if (r.indexed == 0 || r.inputSlots.empty()) continue;
        // The range runs from the first register of the first location to
        // the last register of the last one (its second register for a
        // dvec3 or dvec4 based attribute).
        MarkInputRangeIndexed(c, r.inputSlots[0],
                              r.secondSlots.empty() ? r.inputSlots.back() : r.secondSlots.back());
    }
}

void StageProgramResources::WriteInputs(ShaderContainer* c, uint32_t count) const {
    for (uint32_t i = 0; i < count; ++i) {
        const InputSlot& slot = inputSlots_[i];
        if (slot.mask == 0) continue;
        const uint32_t usage = static_cast<uint32_t>(slot.usage);
        switch (stageIndex_) {
            case 1:
                if (slot.usage == 26) {
                    SetTessControlFlagA(c);
                    continue;
                }
                // The invocation id has no flag of its own here.
                if (slot.usage == 27 || slot.sourceKind == 21) continue;
                break;
            case 2:
                if (slot.usage == 12 || slot.sourceKind == 21) continue;
                if (slot.usage == 26) {
                    SetTessEvalFlag(c);
                    continue;
                }
                break;
            case 3:
                if (slot.usage == 26) {
                    SetGeometryFlagA(c);
                    continue;
                }
                if (slot.usage == 27) {
                    SetGeometryFlagB(c);
                    continue;
                }
                break;
            default:
                break;
        }
        if (stageIndex_ == 4) {
            DeclareInputInterpolated(c, i, usage,
                                     static_cast<uint32_t>(slot.value == -1 ? 0 : slot.value),
                                     slot.mask, static_cast<uint32_t>(slot.mode));
        } else {
            DeclareInput(c, i, usage, slot.mask);
            if (stageIndex_ != 3) DeclareInputUsage(c, i, 0, slot.mask);
        }
        if (slot.indexed != 0 && stageIndex_ != 5) MarkInputRangeIndexed(c, i, i);
    }
}

void StageProgramResources::WriteOutputs(ShaderContainer* c, uint32_t count, bool usages) const {
    for (uint32_t i = 0; i < count; ++i) {
        const OutputSlot& slot = outputSlots_[i];
        if (slot.mask == 0) continue;
        DeclareOutput(c, i, static_cast<uint32_t>(slot.usage), 0, slot.mask);
        if (usages) DeclareOutputUsage(c, i, 0, slot.mask);
    }
}

void StageProgramResources::WritePatchSlots(ShaderContainer* c, bool input) const {
    const std::vector<PatchSlot>& slots = input ? patchInputSlots_ : patchOutputSlots_;
    for (uint32_t i = 0; i < 32; ++i) {
        const PatchSlot& slot = slots[i];
        // One declaration per usage among the register's components.
        uint32_t left = slot.mask & 15;
        while (left != 0) {
            const int32_t usage = slot.usages[std::countr_zero(left)];
            uint32_t mask = 0;
            for (uint32_t k = 0; k < 4; ++k) {
                if ((left >> k & 1) != 0 && slot.usages[k] == usage) mask |= 1u << k;
            }
            left &= ~mask;
            if (input) {
                DeclarePatchInput(c, i, static_cast<uint32_t>(usage), mask);
                DeclarePatchInputUsage(c, i, 0, mask);
                if (slot.indexed != 0) MarkPatchInputRangeIndexed(c, i, i);
            } else {
                DeclarePatchOutput(c, i, static_cast<uint32_t>(usage), mask);
                DeclarePatchOutputUsage(c, i, 0, mask);
            }
        }
    }
    // Across a separable boundary the two programs share no layout but
    // their locations: the patch entry holds every patch register, so that
    // a register keeps its place and the control points start where both
    // sides expect them.
    const DeclTable& table = input ? c->patchInputs : c->patchOutputs;
    if ((input ? manager_->patchInputGap : manager_->patchOutputGap) == 0) return;
    for (uint32_t i = 0; i < kSeparablePatchRegisters; ++i) {
        if (HasEntry(&table, i)) continue;
        if (input) {
            DeclarePatchInput(c, i, 0, 15);
            DeclarePatchInputUsage(c, i, 0, 15);
        } else {
            DeclarePatchOutput(c, i, 0, 15);
            DeclarePatchOutputUsage(c, i, 0, 15);
        }
    }
}

void StageProgramResources::MarkIndexedOutputRecords(ShaderContainer* c) const {
    for (const StageVariableRecord& r : manager_->outputs) {
        if (r.indexed == 0 || r.assignmentWords.empty()) continue;
        MarkOutputRangeIndexed(c, WordRegister(r.assignmentWords.front()),
                               WordRegister(r.assignmentWords.back()));
    }
}

void StageProgramResources::FillOutputGaps(ShaderContainer* c) const {
    if (manager_->outputGap == 0 || GetEntryCount(&c->outputs) == 0) return;
    const uint32_t highest = GetHighestIndex(&c->outputs);
    for (uint32_t i = 0; i < highest; ++i) {
        if (HasEntry(&c->outputs, i)) continue;
        DeclareOutput(c, i, 0, 0, 15);
        MarkOutputRangeIndexed(c, i, i);
        DeclareOutputUsage(c, i, 0, 15);
    }
}

void StageProgramResources::FillInputGaps(ShaderContainer* c) const {
    if (manager_->inputGap == 0 || GetEntryCount(&c->inputs) == 0) return;
    const uint32_t highest = GetHighestIndex(&c->inputs);
    for (uint32_t i = 0; i < highest; ++i) {
        if (HasEntry(&c->inputs, i)) continue;
        DeclareInput(c, i, 0, 15);
        DeclareInputUsage(c, i, 0, 15);
    }
}

void StageProgramResources::FillControlPoints(ShaderContainer* c, bool input) const {
    // A separable boundary between the tessellation stages: every control
    // point holds every register, as the patch entry does.
    if ((input ? manager_->patchInputGap : manager_->patchOutputGap) == 0) return;
    for (uint32_t i = 0; i < kSeparablePatchRegisters; ++i) {
        if (HasEntry(input ? &c->inputs : &c->outputs, i)) continue;
        if (input) {
            DeclareInput(c, i, 0, 15);
            DeclareInputUsage(c, i, 0, 15);
        } else {
            DeclareOutput(c, i, 0, 0, 15);
            DeclareOutputUsage(c, i, 0, 15);
        }
    }
}

void StageProgramResources::WriteBindingTables(ShaderContainer* c) const {
    switch (stageIndex_) {
        case 0: {
            WriteVertexAttributes(c);
            for (const auto& [slot, usage] : systemValueInputs_) DeclareInput(c, slot, usage, 1);
            bool position = false;
            for (uint32_t i = 0; i < kOutputSlots; ++i)
                position = position || (outputSlots_[i].mask != 0 && outputSlots_[i].usage == 1);
            WriteOutputs(c, kOutputSlots, false);
            if (!position) DeclareOutput(c, 0, 1, 0, 15);
            MarkIndexedOutputRecords(c);
            FillOutputGaps(c);
            break;
        }
        case 1:
            WriteInputs(c, 32);
            // At a separable boundary an input vertex holds every register
            // below the highest input, where the other program wrote them.
            FillInputGaps(c);
            WriteOutputs(c, 32, true);
            MarkIndexedOutputRecords(c);
            WritePatchSlots(c, false);
            FillControlPoints(c, false);
            break;
        case 2:
            WriteInputs(c, 32);
            FillControlPoints(c, true);
            WritePatchSlots(c, true);
            // The position may sit past the 32 packed registers.
            WriteOutputs(c, 33, true);
            // Outputs written at a run-time index are an indexed range, as
            // in the stages before.
            MarkIndexedOutputRecords(c);
            FillOutputGaps(c);
            break;
        case 3:
            WriteInputs(c, kInputSlots);
            // The position may sit past the 32 packed registers.
            WriteOutputs(c, 33, false);
            MarkIndexedOutputRecords(c);
            FillInputGaps(c);
            break;
        case 4:
            WriteInputs(c, 32);
            // Each register of an output, its number as the usage index; a
            // second blend source names the render target of its location,
            // which its first source names too.
            for (const FragmentOutputSlot& slot : fragmentOutputSlots_) {
                for (uint32_t r = slot.first; r < slot.first + slot.count; ++r)
                    DeclareOutput(c, r, slot.usage,
                                  slot.target >= 0 ? static_cast<uint32_t>(slot.target) : r,
                                  slot.mask);
                if (slot.indexed != 0 && slot.count != 0)
                    MarkOutputRangeIndexed(c, slot.first, slot.first + slot.count - 1);
            }
            break;
        case 5:
            WriteInputs(c, 5);
            for (size_t i = 0; i < sharedSizes_.size(); ++i)
                DeclareComputePair(c, static_cast<uint32_t>(i), sharedSizes_[i], 4);
            break;
        default:
            break;
    }
}

void StageProgramResources::WriteDeclarations(ShaderContainerHandle* handle) {
    if (handle == nullptr || handle->container == nullptr) return;
    ShaderContainer* c = handle->container;
    if (nextTemporary_ != 0) DeclareTemporaries(c, nextTemporary_);
    // Each array is declared with its register count, the count the back end
    // lays the array out by.
    for (const auto& [index, registers] : temporaryArrays_)
        DeclareIndexedTemporaryArray(c, index, registers);
    if (manager_ == nullptr) return;
    WriteSamplers(c);
    WriteBindingTables(c);
    for (uint32_t i = 0; i < kConstantBufferSlots; ++i) {
        if (bufferRegisterCounts_[i] != 0) DeclareRegisterType6(c, i);
    }
    WriteBindingTable(c);
}

int32_t DeclareNewRegister(RegisterHandle* handle, StageProgramResources* resources,
                           const RegisterDescriptor& descriptor) {
    handle->id = 0;
    handle->owner = resources;
    if (resources == nullptr || resources->Manager() == nullptr) return 5;
    RegisterManager* manager = resources->Manager();
    const uint32_t id = manager->nextId++;
    const int32_t code = resources->DeclareResource(id, descriptor);
    handle->id = id;
    return code;
}
