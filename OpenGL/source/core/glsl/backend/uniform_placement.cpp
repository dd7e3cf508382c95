// Placement of a stage's uniforms and buffer variables into the program's
// uniform manager and storage-block table: members are flattened into the
// names the application sees, one name per element of every enclosing array
// (a storage block lists only the first element of its own array members).
#include <algorithm>
#include <cstring>

#include "OpenGL/source/core/glsl/backend/back_end_log.h"
#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"

namespace {

constexpr const char* kSource = "OpenGL/source/core/glsl/p_glsl_regmanager";
constexpr int32_t kAtomicCounterCode = 5216;

void GrowTo(std::vector<uint32_t>* list, size_t size) {
    if (list->size() < size) list->resize(size, 0);
}

// "[i][j]..." of element `element` of the first `levels` dimensions of an
// array (outermost first, the last of them counting fastest).
// The read elements of one outer element of a two-level array of arrays,
// from the flat mask of the whole array (bit e: flat element e read; 0:
// every element counts). An outer element none of whose elements is read
// gets only bit 63, past its elements.
uint64_t OuterElementReadMask(uint64_t mask, int32_t part, int32_t inner) {
    if (mask == 0 || inner <= 0 || inner >= 64 || int64_t{part} * inner >= 64) return 0;
    const uint64_t own = (mask >> (part * inner)) & ((uint64_t{1} << inner) - 1);
    return own != 0 ? own : uint64_t{1} << 63;
}

std::string ArrayElementSuffix(const std::vector<int32_t>& sizes, size_t levels, int32_t element) {
    std::string suffix;
    for (size_t k = levels; k-- > 0;) {
        const int32_t size = std::max(sizes[k], 1);
        suffix = "[" + std::to_string(element % size) + "]" + suffix;
        element /= size;
    }
    return suffix;
}

// "[i]" of an element of a block array ("[i][j]" in an array of arrays),
// empty for a single block: what the element's block name and its
// instance's member names carry.
std::string BlockElementSuffix(const BlockInstanceRecord& block) {
    if (!block.descriptor.isArray) return std::string();
    const std::vector<int32_t>& sizes = block.arraySizes;
    if (sizes.size() > 1) return ArrayElementSuffix(sizes, sizes.size(), block.instanceIndex);
    return "[" + std::to_string(block.instanceIndex) + "]";
}

}  // namespace

void RegisterRecordSetElementUniformIndex(RegisterRecord* record, size_t column, uint32_t index) {
    if (record->uniformIndices.size() <= column) {
        GrowTo(&record->uniformIndices, column + 1);
        GrowTo(&record->stateGroups, column + 1);
    }
    record->uniformIndices[column] = index;
}

bool RegisterManager::BindBuiltinStateUniform(size_t column, RegisterRecord* record,
                                              const std::string& name) {
    if (setup.builtins == nullptr) return false;
    auto found = setup.builtins->stateUniforms.find(name);
    if (found == setup.builtins->stateUniforms.end()) return false;
    const int32_t id = found->second;
    const uint32_t group = BuiltinUniformGroup(id);
    GrowTo(&record->uniformIndices, column + 1);
    GrowTo(&record->stateGroups, column + 1);
    record->uniformIndices[column] = static_cast<uint32_t>(id);
    record->stateGroups[column] = group;
    if (UniformManager* context = setup.contextUniforms) {
        context->MarkBuiltinGroupsUsed(group);
        context->AddUniform(GetStageKind(), name, id, record->descriptor, record->glType);
    }
    return true;
}

// The layout words of one instance of a variable: one per column (row when
// row-major) of each element.
static int32_t InstanceLayoutWords(const VariableDescriptor& d) {
    VariableDescriptor counted = d;
    if (counted.componentType == kTypeDouble) counted.elementCount /= 2;
    if (counted.elementCount < 1) counted.elementCount = 1;
    counted.componentType = 0;
    return RegisterFootprint(counted);
}

// Stamps the block index into the layout words the record covers.
static void StampBlockIndex(std::vector<uint32_t>* words, int32_t* cursor,
                            const VariableDescriptor& d, int32_t blockIndex) {
    const int32_t n = InstanceLayoutWords(d);
    const uint32_t byte = static_cast<uint32_t>(blockIndex) & 0xFF;
    for (int32_t k = 0; k < n; ++k) {
        const size_t at = static_cast<size_t>(*cursor + k);
        GrowTo(words, at + 1);
        (*words)[at] = ((*words)[at] & 0x00FFFFFFu) | (byte << 24);
    }
    *cursor += n;
}

int32_t RegisterManager::PlaceUniform(size_t locator, const std::string& name,
                                      const std::string* blockQualifiedName, uint32_t parent,
                                      int32_t stride, int32_t column, int32_t blockIndex) {
    RegisterRecord& record = uniforms[locator];
    if (record.descriptor.componentType == kTypeSubroutine) return 2;
    if (parent != 0) {
        VariableRecord* parentRecord = LookupRegister(parent);
        if (parentRecord == nullptr || (parentRecord->registerClass != kClassStructInstance &&
                                        parentRecord->registerClass != kClassBlockInstance)) {
            return Report(setup.verboseLog, 1885, "Uniform has a parent which is not a struct.", 5);
        }
        int32_t nextBlock = blockIndex;
        std::string parentName;
        const bool isBlock = parentRecord->registerClass == kClassBlockInstance;
        std::string instanceName;
        std::string blockName;
        std::string elementBlockName;
        if (isBlock) {
            auto* block = static_cast<BlockInstanceRecord*>(parentRecord);
            const int32_t instance = block->descriptor.isArray ? block->instanceIndex : -1;
            // Each element of a block array is a block of its own, "B[i]"
            // ("B[i][j]" in an array of arrays); its members are named after
            // it: "B[i].x" and "b[i].x".
            const bool nested = instance >= 0 && block->arraySizes.size() > 1;
            const std::string element = BlockElementSuffix(*block);
            blockName = block->blockName;
            elementBlockName = blockName + element;
            instanceName = block->instanceName.empty() ? "" : block->instanceName + element;
            UniformManager* program = setup.uniformStorage;
            if (program == nullptr ||
                program->AddUniformBlockLayout(
                    GetStageKind(), nested ? elementBlockName : blockName, -1, &nextBlock,
                    block->dataSize, nested ? -1 : instance, block->descriptor.binding) == 0) {
                return Report(
                    setup.verboseLog, 1820,
                    "Too many or inconsistent across shaders for uniform block: " + blockName, 2);
            }
            block->blockIndex = nextBlock;
        } else {
            parentName = static_cast<StructInstanceRecord*>(parentRecord)->name;
        }
        const VariableDescriptor parentDescriptor = parentRecord->descriptor;
        const uint32_t grandParent = static_cast<uint32_t>(parentDescriptor.tag);
        const int32_t elements = std::max(parentDescriptor.elementCount, 1);
        // A structure array read only at constant indexes: its elements past
        // the last one read are placed (their registers keep their numbers)
        // but not active.
        const int32_t read =
            !isBlock && parentRecord->indexed == 0 ? parentRecord->readElements : 0;
        for (int32_t i = 0; i < elements; ++i) {
            const bool unread = read > 0 && i >= read;
            std::string flattened;
            std::string qualified;
            const std::string* qualifiedName = nullptr;
            if (isBlock && instanceName.empty()) {
                flattened = name;
            } else if (isBlock) {
                flattened = instanceName + "." + name;
                qualified = elementBlockName + "." + name;
                qualifiedName = &qualified;
            } else if (!parentDescriptor.isArray) {
                flattened = parentName + "." + name;
            } else if (parentRecord->arraySizes.size() > 1) {
                const std::vector<int32_t>& sizes = parentRecord->arraySizes;
                flattened = parentName + ArrayElementSuffix(sizes, sizes.size(), i) + "." + name;
            } else {
                flattened = parentName + "[" + std::to_string(i) + "]." + name;
            }
            if (unread) ++placingUnread;
            const int32_t code = PlaceUniform(locator, flattened, qualifiedName, grandParent,
                                              stride * elements, column, nextBlock);
            if (unread) --placingUnread;
            if (code != 0) return code;
            column += stride;
        }
        return 0;
    }
    if (BindBuiltinStateUniform(static_cast<size_t>(column), &record, name)) {
        if (UniformManager* program = setup.uniformStorage) {
            const int32_t id = static_cast<int32_t>(record.uniformIndices[column]);
            if (placingUnread == 0 && program->stateIds.insert(id).second) {
                program->stateIdCount += 1;
                program->uniformCount += 1;
            }
        }
        return 0;
    }
    // An array of arrays is a uniform per element of its outer levels, each
    // holding one innermost array ("u[1]" of float u[2][3], so that u[1][2]
    // has u[1]'s location + 2; "U.k[1]" in a block, at the offset of its
    // first element); they take the instance's columns in turn.
    const std::vector<int32_t>& sizes = record.arraySizes;
    const int32_t code = record.descriptor.componentType;
    const size_t levels = sizes.size() > 1 ? sizes.size() - 1 : 0;
    int32_t outer = 1;
    for (size_t k = 0; k < levels; ++k) outer *= std::max(sizes[k], 1);
    RegisterRecord innermost;
    if (outer > 1) {
        innermost = record;
        innermost.descriptor.elementCount = std::max(record.descriptor.elementCount / outer, 1);
    }
    if (placingUnread != 0) {
        if (outer <= 1) innermost = record;
        innermost.activeMark = 0;
    }
    const RegisterRecord& added = outer > 1 || placingUnread != 0 ? innermost : record;
    // The layout lists the words of every instance in turn, the innermost
    // enclosing array counting fastest, as `column` counts the instances
    // whatever order their names are made in.
    const int32_t instanceWords = InstanceLayoutWords(record.descriptor);
    record.placementCursor = column * instanceWords;
    UniformManager* program = setup.uniformStorage;
    for (int32_t part = 0; part < outer; ++part) {
        const std::string suffix = ArrayElementSuffix(sizes, levels, part);
        const std::string partName = name + suffix;
        const std::string partQualified =
            blockQualifiedName != nullptr ? *blockQualifiedName + suffix : std::string();
        if (outer > 1) {
            // A declared binding counts on over the flattened elements of a
            // sampler or image array, a counter's offset over its buffer.
            const VariableDescriptor& d = record.descriptor;
            const int32_t before = part * innermost.descriptor.elementCount;
            innermost.readElementMask = OuterElementReadMask(
                record.readElementMask, part, innermost.descriptor.elementCount);
            if (code == kAtomicCounterCode && d.layoutOffset >= 0) {
                innermost.descriptor.layoutOffset = d.layoutOffset + 4 * before;
            } else if (code != kAtomicCounterCode && d.binding != 255) {
                innermost.descriptor.binding = static_cast<uint8_t>(d.binding + before);
            }
        }
        int32_t index = -1;
        if (program == nullptr ||
            !program->AddUniformVariable(GetStageKind(), blockIndex, &index, partName,
                                         blockQualifiedName != nullptr ? &partQualified : nullptr,
                                         added)) {
            return Report(setup.programLog, 1908,
                          "Type of uniform: " + partName +
                              " not consistent between shaders or uniform is active in two "
                              "different anonymous blocks.",
                          2);
        }
        RegisterRecordSetElementUniformIndex(
            &record,
            static_cast<size_t>(column) * static_cast<size_t>(outer) + static_cast<size_t>(part),
            static_cast<uint32_t>(index));
        int32_t offset = -1;
        if (blockIndex >= 0) {
            const size_t cursor =
                static_cast<size_t>(record.placementCursor + part * (instanceWords / outer));
            offset = cursor < record.layoutWords.size()
                         ? static_cast<int32_t>(record.layoutWords[cursor] & 0xFFFFFF) * 4
                         : 0;
        }
        if (code == kAtomicCounterCode) offset = 0;
        program->SetBlockOffset(index, offset);
    }
    StampBlockIndex(&record.layoutWords, &record.placementCursor, record.descriptor, blockIndex);
    return 0;
}

int32_t RegisterManager::PlaceUniforms() {
    for (size_t i = 0; i < uniforms.size(); ++i) {
        const int32_t code =
            PlaceUniform(i, uniforms[i].name, nullptr,
                         static_cast<uint32_t>(uniforms[i].descriptor.tag), 1, 0, -1);
        if (code != 0) return code;
    }
    if (UniformManager* program = setup.uniformStorage) {
        // Later stages may use this stage's blocks but not add members.
        program->CloseDefinedBlocks();
        program->MarkUsedBlocksActive();
    }
    return 0;
}

int32_t RegisterManager::PlaceBufferVariable(size_t locator, const std::string& name,
                                             const std::string* blockQualifiedName, uint32_t parent,
                                             int32_t blockIndex, const BufferVariablePath& path) {
    BufferVariableRecord& record = bufferVariables[locator];
    if (parent != 0) {
        VariableRecord* parentRecord = LookupRegister(parent);
        if (parentRecord == nullptr || (parentRecord->registerClass != kClassStructInstance &&
                                        parentRecord->registerClass != kClassBlockInstance)) {
            return Report(setup.verboseLog, 1713, "Buffer has a parent which is not a struct.", 5);
        }
        const VariableDescriptor parentDescriptor = parentRecord->descriptor;
        const uint32_t grandParent = static_cast<uint32_t>(parentDescriptor.tag);
        const std::string element = record.descriptor.isArray ? "[0]" : "";
        if (parentRecord->registerClass == kClassBlockInstance) {
            auto* block = static_cast<BlockInstanceRecord*>(parentRecord);
            // An element of a block array is the block "B[i]" ("B[i][j]" in
            // an array of arrays), its instance's members "b[i].x".
            const std::string blockElement = BlockElementSuffix(*block);
            int32_t matched = blockIndex;
            BufferBlockTable* table = setup.storageBlocks;
            if (table == nullptr ||
                !table->AssignIndex(GetStageKind(), block->blockName + blockElement, &matched,
                                    block->dataSize, -1, parentDescriptor.binding)) {
                return Report(
                    setup.verboseLog, 1628,
                    "Too many or inconsistent across shaders for buffer block: " + block->blockName,
                    2);
            }
            block->blockIndex = matched;
            if (block->instanceName.empty()) {
                const std::string qualified = name + element;
                return PlaceBufferVariable(locator, name, &qualified, grandParent, matched, path);
            }
            const std::string flattened = block->instanceName + blockElement + "." + name;
            const std::string qualified = block->blockName + "." + name + element;
            return PlaceBufferVariable(locator, flattened, &qualified, grandParent, matched, path);
        }
        // Every element of a structure array is named, except that an array
        // that is itself a member of the block lists only its first
        // top-level element (the top-level size and stride tell the rest).
        const std::string parentName = static_cast<StructInstanceRecord*>(parentRecord)->name;
        const int32_t elements = std::max(parentDescriptor.elementCount, 1);
        std::vector<int32_t> sizes = parentRecord->arraySizes;
        if (sizes.empty() && parentDescriptor.isArray) sizes.push_back(elements);
        const int32_t perTopElement = elements / std::max(sizes.empty() ? 1 : sizes[0], 1);
        const bool blockMember = IsStorageBlockMember(*parentRecord);
        for (int32_t i = 0; i < elements; ++i) {
            const std::string flattened =
                parentName + ArrayElementSuffix(sizes, sizes.size(), i) + "." + name;
            BufferVariablePath up = path;
            up.column = path.column + i * path.stride;
            up.stride = path.stride * elements;
            up.listed = path.listed && !(blockMember && i >= perTopElement);
            const int32_t code =
                PlaceBufferVariable(locator, flattened, nullptr, grandParent, blockIndex, up);
            if (code != 0) return code;
        }
        return 0;
    }
    if (path.listed) {
        // The block's own member that holds the variable: the last record
        // of the parent chain whose parent has no parent of its own.
        const VariableRecord* top = &record;
        for (;;) {
            const VariableRecord* up =
                top->descriptor.tag != 0
                    ? LookupRegister(static_cast<uint32_t>(top->descriptor.tag))
                    : nullptr;
            if (up == nullptr || up->descriptor.tag == 0) break;
            top = up;
        }
        BufferBlockTable* table = setup.storageBlocks;
        const std::string& qualified = blockQualifiedName != nullptr ? *blockQualifiedName : name;
        const size_t firstWord =
            static_cast<size_t>(path.column) *
            static_cast<size_t>(std::max(RegistersPerElement(record.descriptor), 1));
        if (table == nullptr ||
            !table->AddVariable(GetStageKind(), blockIndex, qualified, record, *top, firstWord)) {
            return Report(setup.programLog, 1746,
                          "Type of buffer variable: " + name + " not consistent between shaders.",
                          2);
        }
    }
    if (path.stamped)
        StampBlockIndex(&record.layoutWords, &record.placementCursor, record.descriptor,
                        blockIndex);
    return 0;
}

bool RegisterManager::IsStorageBlockMember(const VariableRecord& record) const {
    const VariableRecord* parent =
        record.descriptor.tag != 0 ? LookupRegister(static_cast<uint32_t>(record.descriptor.tag))
                                   : nullptr;
    return parent != nullptr && parent->registerClass == kClassBlockInstance;
}

int32_t RegisterManager::PlaceBufferVariables() {
    for (size_t i = 0; i < bufferVariables.size(); ++i) {
        // An array of arrays names each element of its outer levels and
        // ends in "[0]" for its innermost array; as a member of the block
        // itself it lists only its first top-level element.
        const BufferVariableRecord& record = bufferVariables[i];
        const std::vector<int32_t>& sizes = record.arraySizes;
        const size_t levels = sizes.empty() ? 0 : sizes.size() - 1;
        int32_t outer = 1;
        for (size_t k = 0; k < levels; ++k) outer *= std::max(sizes[k], 1);
        const int32_t elements = std::max(ArrayElementCount(record.descriptor), 1);
        const int32_t inner = std::max(elements / outer, 1);
        const int32_t listed =
            levels > 0 && IsStorageBlockMember(record) ? outer / std::max(sizes[0], 1) : outer;
        for (int32_t j = 0; j < listed; ++j) {
            const std::string name = record.name + ArrayElementSuffix(sizes, levels, j);
            BufferVariablePath path;
            path.column = j * inner;
            path.stride = elements;
            path.stamped = j == 0;
            const int32_t code = PlaceBufferVariable(
                i, name, nullptr, static_cast<uint32_t>(record.descriptor.tag), -1, path);
            if (code != 0) return code;
        }
    }
    return 0;
}

namespace {

// Writes one value into both copies of a storage slot component.
template <typename T>
void StoreComponent(UniformStorageSlot* slots, size_t slotCount, size_t slot, int32_t offset,
                    T value, int32_t componentType) {
    if (slot >= slotCount) return;
    UniformStorageSlot& s = slots[slot];
    if (s.kind == 2) {
        const bool truth = componentType == kTypeFloat || componentType == kTypeGlDouble
                               ? static_cast<double>(value) > 0
                               : value != 0;
        const uint32_t word = truth ? 0xFFFFFFFFu : 0;
        s.current[offset] = s.reset[offset] = word;
        return;
    }
    if (s.kind == 4) {
        // Components 0-1 in this slot, 2-3 in the next, 64 bits each.
        uint64_t bits;
        if constexpr (sizeof(T) == 8) {
            std::memcpy(&bits, &value, 8);
        } else {
            uint32_t word;
            std::memcpy(&word, &value, 4);
            bits = word;
        }
        UniformStorageSlot& target = offset < 2 ? s : slots[std::min(slot + 1, slotCount - 1)];
        const int32_t at = (offset % 2) * 2;
        target.current[at] = target.reset[at] = static_cast<uint32_t>(bits);
        target.current[at + 1] = target.reset[at + 1] = static_cast<uint32_t>(bits >> 32);
        return;
    }
    uint32_t word;
    if constexpr (sizeof(T) == 8) {
        uint64_t bits;
        std::memcpy(&bits, &value, 8);
        word = static_cast<uint32_t>(bits);
    } else {
        std::memcpy(&word, &value, 4);
    }
    s.current[offset] = s.reset[offset] = word;
}

}  // namespace

// Flat component f of a matrix counts down the columns, as initialisers
// list them; the uniform's slots hold one column each (one row each when
// the matrix is row-major).
int32_t RegisterManager::SetUniformInitialValue(uint32_t number, int32_t componentType,
                                                const void* values, int32_t count,
                                                int32_t firstComponent) {
    VariableRecord* found = LookupRegister(number);
    if (found == nullptr || found->registerClass != kClassUniform) return 3;
    auto* record = static_cast<RegisterRecord*>(found);
    UniformManager* program = setup.uniformStorage;
    if (program == nullptr) return 3;
    const int32_t index =
        record->uniformIndices.empty() ? 0 : static_cast<int32_t>(record->uniformIndices.front());
    UniformRecord* first = program->RecordByNumber(index);
    if (first == nullptr) return 3;
    if (first->locked == 1) return 0;
    if (componentType != kTypeInt && componentType != kTypeUnsignedInt &&
        componentType != kTypeFloat && componentType != kTypeBool &&
        componentType != kTypeGlDouble) {
        first->locked = 0;
        return 0;
    }
    const int32_t perElement = std::max(first->componentsPerElement, 1);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t f = firstComponent + k;
        const int32_t elementIndex = f / perElement;
        UniformRecord* element = program->RecordByNumber(index + elementIndex);
        if (element == nullptr) break;
        if (element->locked == 1) continue;
        const int32_t local = f - elementIndex * perElement;
        const int32_t rows = std::max(element->rows, 1);
        int32_t slot, offset;
        if (element->columns < 2 || element->rows < 2) {
            slot = 0;
            offset = local;
        } else if (element->rowMajor) {
            slot = local % rows;
            offset = local / rows;
        } else {
            slot = local / rows;
            offset = local % rows;
        }
        if (element->componentType == kTypeGlDouble) {
            slot = slot * 2 + (offset > 1 ? 1 : 0);
            if (offset > 1) offset -= 2;
        }
        if (offset < 0 || offset > 3) continue;
        const size_t at = static_cast<size_t>(element->firstSlot + slot);
        UniformStorageSlot* slots = program->slots.data();
        const size_t slotCount = program->slots.size();
        switch (componentType) {
            case kTypeGlDouble:
                StoreComponent(slots, slotCount, at, offset, static_cast<const double*>(values)[k],
                               componentType);
                break;
            case kTypeBool:
                StoreComponent(slots, slotCount, at, offset,
                               static_cast<int32_t>(static_cast<const uint8_t*>(values)[k]),
                               componentType);
                break;
            case kTypeFloat:
                StoreComponent(slots, slotCount, at, offset, static_cast<const float*>(values)[k],
                               componentType);
                break;
            default:
                StoreComponent(slots, slotCount, at, offset, static_cast<const int32_t*>(values)[k],
                               componentType);
                break;
        }
        element->locked = 0;
    }
    first->locked = 0;
    return 0;
}
