#include "OpenGL/source/core/glsl/program/uniform_binary.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program/name_table_binary.h"
#include "OpenGL/source/core/glsl/program/subroutine_binary.h"

namespace {

// Saved sizes of the smallest record of each list: what a read count must
// be backed by.
constexpr uint64_t kMinBlockBytes = 19;
constexpr uint64_t kMinSlotBytes = 40;
constexpr uint64_t kMinRecordBytes = 74;
// The last row of the image-unit format table.
constexpr int32_t kLastImageFormatRow = 39;
constexpr uint32_t kSamplerUnits = 96;
constexpr uint32_t kImageUnits = 8;
constexpr int32_t kSlotSampler = 5;
constexpr int32_t kSlotImage = 6;
// Locations start at most here, so that no location overflows.
constexpr int32_t kMaxFirstIndex = 1 << 24;

// Record indices of a list (block members): each below `records`.
void SerializeIndices(BinaryStream* stream, std::vector<int32_t>* list, uint64_t records) {
    uint64_t count = list->size();
    if (!BinaryStream::Count(stream, &count, 4)) return;
    if (stream->Reading()) list->assign(static_cast<size_t>(count), 0);
    for (int32_t& index : *list) {
        BinaryStream::Field(stream, &index);
        if (stream->Reading() && (index < 0 || uint64_t(index) >= records)) stream->ok = false;
        if (!stream->ok) return;
    }
}

// `records`: the record count of the manager the block's members name (the
// members are checked once the records are read).
void SerializeBlock(BinaryStream* stream, UniformBlockRecord* block) {
    BinaryStream::String(stream, &block->name);
    BinaryStream::Flag(stream, &block->closed);
    BinaryStream::Flag(stream, &block->defined);
    BinaryStream::Field(stream, &block->nameLength);
    BinaryStream::Flag(stream, &block->used);
    BinaryStream::Flag(stream, &block->active);
    BinaryStream::Field(stream, &block->dataSize);
    BinaryStream::Field(stream, &block->binding);
    BinaryStream::Field(stream, &block->laidOutByStages);
    for (int32_t& slot : block->stageSlots) BinaryStream::Field(stream, &slot);
    SerializeIndices(stream, &block->members, UINT32_MAX);
    if (!stream->Reading() || !stream->ok) return;
    bool bad = block->dataSize < 0 || block->laidOutByStages >= 64 || block->nameLength < 0 ||
               uint64_t(block->nameLength) > block->name.size();
    for (int32_t s = 0; s < kUniformStages; ++s) {
        const int32_t slot = block->stageSlots[s];
        // A slot exactly where the stage holds the block.
        bad = bad || slot < -1 || slot >= UniformManager::kStageBlockLimit ||
              (slot >= 0) != (((block->laidOutByStages >> s) & 1u) != 0);
    }
    if (bad) stream->ok = false;
}

void SerializeSlot(BinaryStream* stream, UniformStorageSlot* slot) {
    BinaryStream::Field(stream, &slot->kind);
    BinaryStream::Transfer(stream, slot->current, sizeof(slot->current));
    BinaryStream::Transfer(stream, slot->reset, sizeof(slot->reset));
    BinaryStream::Field(stream, &slot->stageBit);
    BinaryStream::Flag(stream, &slot->firstOfUniform);
    BinaryStream::Field(stream, &slot->components);
    if (!stream->Reading() || !stream->ok) return;
    // 0 float, 1 integer, 2 boolean, 4 double, 5 to 7 opaque kinds; a saved
    // sampler or image unit must name one of the units.
    const int32_t k = slot->kind;
    if (k < 0 || k == 3 || k > 7 || (k == kSlotSampler && slot->current[0] >= kSamplerUnits) ||
        (k == kSlotImage && slot->current[0] >= kImageUnits) || slot->components < 1 ||
        slot->components > 4) {
        stream->ok = false;
    }
}

// The saved fields of a uniform's first element. `slotsPerElement` is the
// storage slots each element takes (derived on write).
void SerializeRecord(BinaryStream* stream, UniformRecord* u, uint32_t* slotsPerElement) {
    BinaryStream::Field(stream, &u->locked);
    BinaryStream::Field(stream, &u->firstSlot);
    BinaryStream::Field(stream, slotsPerElement);
    BinaryStream::Field(stream, &u->rows);
    BinaryStream::Field(stream, &u->columns);
    BinaryStream::Field(stream, &u->rowMajor);
    BinaryStream::Field(stream, &u->componentType);
    BinaryStream::String(stream, &u->key);
    // The full name the queries report, of block members.
    BinaryStream::String(stream, &u->reportedName);
    BinaryStream::Field(stream, &u->blockIndex);
    BinaryStream::Field(stream, &u->glType);
    BinaryStream::Field(stream, &u->secondGlType);
    BinaryStream::Field(stream, &u->targetIndex[0]);
    BinaryStream::Field(stream, &u->targetIndex[1]);
    BinaryStream::Field(stream, &u->setterType);
    BinaryStream::Field(stream, &u->elementCount);
    BinaryStream::Field(stream, &u->readElements);
    // Bit e: a stage reads element e; bit 63 alone: none of them (an outer
    // element of an array of arrays); 0: every element counts.
    BinaryStream::Field(stream, &u->readElementMask);
    BinaryStream::Flag(stream, &u->isArray);
    BinaryStream::Field(stream, &u->arrayStride);
    BinaryStream::Field(stream, &u->atomicOffset);
    BinaryStream::Field(stream, &u->atomicBinding);
    BinaryStream::Flag(stream, &u->singleStage);
    BinaryStream::Field(stream, &u->blockOffset);
    BinaryStream::Field(stream, &u->activeMark);
    BinaryStream::Field(stream, &u->stageMask);
    BinaryStream::Field(stream, &u->stageListCount);
    if (stream->Reading() && stream->ok && u->stageListCount > kUniformStages) stream->ok = false;
    for (uint32_t i = 0; i < u->stageListCount && stream->ok; ++i) {
        BinaryStream::Field(stream, &u->stageList[i].stage);
        BinaryStream::Field(stream, &u->stageList[i].programType);
    }
    if (!stream->Reading() || !stream->ok) return;
    u->elementIndex = 0;
    u->head = 1;
    if (u->locked < -1 || u->locked > 1 || (u->rowMajor != 0 && u->rowMajor != 1) || u->rows < 1 ||
        u->rows > 4 || u->columns < 1 || u->columns > 4 || u->elementCount < 1 ||
        u->readElements < 0 || u->readElements > u->elementCount ||
        (u->elementCount < 63 && ((u->readElementMask << 1 >> 1) >> u->elementCount) != 0) ||
        u->firstSlot < 0 ||
        u->blockIndex < -1 || u->blockIndex >= UniformManager::kBlockCount || u->stageMask >= 64 ||
        u->targetIndex[0] < -1 || u->targetIndex[0] > 11 || u->targetIndex[1] < -1 ||
        u->targetIndex[1] > 11) {
        stream->ok = false;
        return;
    }
    // The stage list names each stage of the mask once.
    uint32_t listed = 0;
    for (uint32_t i = 0; i < u->stageListCount; ++i) {
        const UniformStageEntry& entry = u->stageList[i];
        if (entry.stage >= kUniformStages || entry.programType > 6 ||
            (listed >> entry.stage & 1u) != 0) {
            stream->ok = false;
            return;
        }
        listed |= 1u << entry.stage;
    }
    if (listed != u->stageMask) {
        stream->ok = false;
        return;
    }
    for (int32_t s = 0; s < kUniformStages; ++s) u->stageUse[s] = (listed >> s) & 1u;
    // The components per element are derived, not saved.
    u->componentsPerElement = u->columns * u->rows;
}

// The storage slots one element of the uniform at `at` takes: the distance
// to the next element's first slot, or to the end of the storage.
uint32_t SlotsPerElement(const UniformManager& m, size_t at) {
    const UniformRecord& u = m.uniforms[at];
    const size_t next = at + 1;
    const int64_t end = next < m.uniforms.size() ? m.uniforms[next].firstSlot
                                                 : static_cast<int64_t>(m.slots.size());
    return static_cast<uint32_t>(std::max<int64_t>(end - u.firstSlot, 0));
}

void SerializeStateIds(BinaryStream* stream, UniformManager* m) {
    uint32_t count = static_cast<uint32_t>(m->stateIds.size());
    if (!BinaryStream::Count(stream, &count, 4)) return;
    if (!stream->Reading()) {
        for (int32_t id : m->stateIds) {
            uint32_t word = static_cast<uint32_t>(id);
            BinaryStream::Field(stream, &word);
        }
        BinaryStream::Field(stream, &m->stateIdCount);
        return;
    }
    m->stateIds.clear();
    for (uint32_t i = 0; i < count && stream->ok; ++i) {
        uint32_t word = 0;
        BinaryStream::Field(stream, &word);
        if (!stream->ok) return;
        // Ascending, each once, each a built-in state uniform.
        if (word > kMaxBuiltinStateIndex ||
            (!m->stateIds.empty() && static_cast<int32_t>(word) <= *m->stateIds.rbegin())) {
            stream->ok = false;
            return;
        }
        m->stateIds.insert(static_cast<int32_t>(word));
    }
    BinaryStream::Field(stream, &m->stateIdCount);
    if (stream->ok && m->stateIdCount < 0) stream->ok = false;
}

void SerializeRecords(BinaryStream* stream, UniformManager* m) {
    // The first element of each uniform, in location order.
    std::vector<uint32_t> firstLocations;
    if (!stream->Reading()) {
        for (size_t i = 0; i < m->uniforms.size(); ++i) {
            if (m->uniforms[i].elementIndex == 0)
                firstLocations.push_back(static_cast<uint32_t>(i));
        }
    }
    uint64_t locations = m->uniforms.size();
    uint64_t count = firstLocations.size();
    BinaryStream::Field(stream, &locations);
    if (!BinaryStream::Count(stream, &count, kMinRecordBytes)) return;
    if (stream->Reading()) {
        // Every location holds one element: no more locations than slots.
        if (locations > m->slots.size() || count > locations) {
            stream->ok = false;
            return;
        }
        m->uniforms.clear();
        m->uniforms.reserve(locations);
        for (uint64_t i = 0; i < count && stream->ok; ++i) {
            UniformRecord u;
            uint32_t slotsPerElement = 0;
            SerializeRecord(stream, &u, &slotsPerElement);
            if (!stream->ok) return;
            // The uniform's elements follow the previous one's, and its
            // slots lie inside the storage.
            const uint64_t elements = static_cast<uint64_t>(u.elementCount);
            const uint64_t end =
                static_cast<uint64_t>(u.firstSlot) + elements * uint64_t{slotsPerElement};
            if (m->uniforms.size() + elements > locations || slotsPerElement == 0 ||
                slotsPerElement > 16 || end > m->slots.size()) {
                stream->ok = false;
                return;
            }
            u.baseIndex = static_cast<int32_t>(m->uniforms.size());
            u.valueSlots = static_cast<uint32_t>(elements * slotsPerElement);
            m->uniforms.push_back(u);
            for (uint64_t e = 1; e < elements; ++e) {
                UniformRecord element;
                element.arrayStride = u.arrayStride;
                element.activeMark = 0;
                element.InitElement(u, static_cast<int32_t>(e));
                element.head = 0;
                m->uniforms.push_back(std::move(element));
            }
        }
        if (stream->ok && m->uniforms.size() != locations) stream->ok = false;
        return;
    }
    for (uint32_t at : firstLocations) {
        uint32_t slotsPerElement = SlotsPerElement(*m, at);
        SerializeRecord(stream, &m->uniforms[at], &slotsPerElement);
    }
}

}  // namespace

bool UniformManagerInUse(const UniformManager& manager) {
    if (!manager.uniforms.empty() || manager.blockCount != 0 || !manager.stateIds.empty()) {
        return true;
    }
    for (const StageSubroutineArea& area : manager.subroutineAreas) {
        if (!area.uniforms.empty()) return true;
    }
    return false;
}

// The head list (ascending first elements) and the uniform count.
void SerializeHeads(BinaryStream* stream, UniformManager* m) {
    uint64_t count = m->heads.size();
    if (!BinaryStream::Count(stream, &count, 4)) return;
    if (stream->Reading()) m->heads.assign(static_cast<size_t>(count), 0);
    int64_t previous = -1;
    for (uint32_t& head : m->heads) {
        BinaryStream::Field(stream, &head);
        if (!stream->ok) return;
        if (stream->Reading() && (head >= m->uniforms.size() || int64_t{head} <= previous ||
                                  m->uniforms[head].elementIndex != 0)) {
            stream->ok = false;
            return;
        }
        previous = head;
    }
    BinaryStream::Field(stream, &m->uniformCount);
    if (stream->Reading() && stream->ok && m->uniformCount > m->heads.size() + m->stateIds.size()) {
        stream->ok = false;
    }
}

// The sampler and image slots of each stage: each entry names a uniform's
// element, and a stage's slots number its entries 0, 1, 2 ... once each.
void SerializeOpaqueBindings(BinaryStream* stream, UniformManager* m) {
    uint64_t count = m->imageSlots.size();
    if (!BinaryStream::Count(stream, &count, 4 + 4 * 3 * kUniformStages + 9)) return;
    if (stream->Reading()) m->imageSlots.assign(static_cast<size_t>(count), SamplerBindingEntry{});
    for (SamplerBindingEntry& entry : m->imageSlots) {
        BinaryStream::Field(stream, &entry.record);
        for (SamplerBindingEntry::Stage& stage : entry.stages) {
            BinaryStream::Field(stream, &stage.slot);
            BinaryStream::Field(stream, &stage.boundSlot);
            BinaryStream::Field(stream, &stage.kernelIndex);
        }
        BinaryStream::Field(stream, &entry.target);
        BinaryStream::Flag(stream, &entry.flag);
        BinaryStream::Field(stream, &entry.formatClass);
        if (!stream->ok) return;
    }
    if (!stream->Reading()) return;
    std::vector<uint8_t> taken(static_cast<size_t>(count) * kUniformStages, 0);
    for (const SamplerBindingEntry& entry : m->imageSlots) {
        if (entry.record < 0 || uint64_t(entry.record) >= m->uniforms.size()) stream->ok = false;
        if (entry.formatClass < 0 || entry.formatClass > kLastImageFormatRow) stream->ok = false;
        for (int32_t s = 0; s < kUniformStages && stream->ok; ++s) {
            const SamplerBindingEntry::Stage& stage = entry.stages[s];
            const int64_t slot = stage.slot;
            if (slot < -1 || slot >= int64_t(count) || stage.boundSlot < -1 ||
                stage.boundSlot >= int32_t(kSamplerUnits) || stage.kernelIndex < -1 ||
                stage.kernelIndex >= int32_t(kSamplerUnits)) {
                stream->ok = false;
            } else if (slot >= 0) {
                uint8_t& seen = taken[static_cast<size_t>(slot) * kUniformStages + s];
                if (seen) stream->ok = false;
                seen = 1;
            }
        }
        if (!stream->ok) return;
    }
}

void SerializeAtomicCounters(BinaryStream* stream, UniformManager* m) {
    uint64_t count = m->atomicBuffers.size();
    if (!BinaryStream::Count(stream, &count, 17)) return;
    if (stream->Reading() && count > 256) stream->ok = false;
    if (!stream->ok) return;
    if (stream->Reading()) m->atomicBuffers.assign(static_cast<size_t>(count), {});
    const uint64_t heads = m->heads.size();
    for (AtomicCounterBuffer& buffer : m->atomicBuffers) {
        BinaryStream::Field(stream, &buffer.binding);
        BinaryStream::Field(stream, &buffer.dataSize);
        BinaryStream::Field(stream, &buffer.activeCounters);
        uint64_t n = buffer.activeIndices.size();
        if (!BinaryStream::Count(stream, &n, 4)) return;
        if (stream->Reading()) buffer.activeIndices.assign(static_cast<size_t>(n), 0);
        for (uint32_t& index : buffer.activeIndices) BinaryStream::Field(stream, &index);
        if (!stream->ok) return;
        if (stream->Reading() && n != buffer.activeCounters) stream->ok = false;
    }
    for (int32_t s = 0; s < kUniformStages && stream->ok; ++s) {
        uint64_t pairs = m->atomicStageBuffers[s].size();
        if (!BinaryStream::Count(stream, &pairs, 5)) return;
        std::vector<std::pair<uint32_t, uint8_t>> list(m->atomicStageBuffers[s].begin(),
                                                       m->atomicStageBuffers[s].end());
        if (stream->Reading()) list.assign(static_cast<size_t>(pairs), {});
        for (auto& pair : list) {
            BinaryStream::Field(stream, &pair.first);
            BinaryStream::Field(stream, &pair.second);
            if (stream->Reading() && stream->ok && pair.first >= count) stream->ok = false;
        }
        if (!stream->ok) return;
        if (stream->Reading()) {
            m->atomicStageBuffers[s] = std::map<uint32_t, uint8_t>(list.begin(), list.end());
            if (m->atomicStageBuffers[s].size() != list.size()) stream->ok = false;
        }
        uint64_t bindings = m->atomicStageBindings[s].size();
        if (!BinaryStream::Count(stream, &bindings, 4)) return;
        if (stream->Reading()) m->atomicStageBindings[s].assign(static_cast<size_t>(bindings), 0);
        for (uint32_t& binding : m->atomicStageBindings[s]) {
            BinaryStream::Field(stream, &binding);
            if (stream->Reading() && stream->ok && binding > 255) stream->ok = false;
        }
    }
    if (!stream->ok) return;
    uint64_t mapped = m->atomicCounterBuffers.size();
    if (!BinaryStream::Count(stream, &mapped, 8)) return;
    std::vector<std::pair<int32_t, int32_t>> list(m->atomicCounterBuffers.begin(),
                                                  m->atomicCounterBuffers.end());
    if (stream->Reading()) list.assign(static_cast<size_t>(mapped), {});
    for (auto& pair : list) {
        BinaryStream::Field(stream, &pair.first);
        BinaryStream::Field(stream, &pair.second);
        if (stream->Reading() && stream->ok &&
            (pair.first < 0 || uint64_t(pair.first) >= heads || pair.second < 0 ||
             uint64_t(pair.second) >= count)) {
            stream->ok = false;
        }
    }
    if (stream->Reading() && stream->ok) {
        m->atomicCounterBuffers = std::map<int32_t, int32_t>(list.begin(), list.end());
        if (m->atomicCounterBuffers.size() != list.size()) stream->ok = false;
    }
    BinaryStream::Flag(stream, &m->atomicCountersChanged);
}

// What the block and counter lists refer to, once the records are read.
void CheckReferences(BinaryStream* stream, UniformManager* m) {
    auto membersFit = [&](const UniformBlockRecord& block) {
        for (int32_t member : block.members) {
            if (uint64_t(member) >= m->uniforms.size()) return false;
        }
        return true;
    };
    bool good = membersFit(m->defaultBlock);
    for (int32_t b = 0; b < m->blockCount && good; ++b) good = membersFit(m->blocks[b]);
    for (const AtomicCounterBuffer& buffer : m->atomicBuffers) {
        for (uint32_t index : buffer.activeIndices) good = good && index < m->heads.size();
    }
    if (!good) stream->ok = false;
}

void SerializeUniformCore(UniformManager* m, GLContext*, BinaryStream* stream) {
    BinaryStream::Field(stream, &m->firstIndex);
    if (stream->Reading() && (m->firstIndex < 0 || m->firstIndex > kMaxFirstIndex))
        stream->ok = false;
    BinaryStream::Field(stream, &m->indexBase);
    if (stream->Reading() && m->indexBase != UniformManager::kProgramIndexBase) stream->ok = false;
    BinaryStream::Flag(stream, &m->changed);
    BinaryStream::Field(stream, &m->stateGroups);
    // The uniform name map: saved, and on read compared with the one the
    // records give.
    std::map<std::string, int32_t> names = m->UniformKeys();
    uint32_t longest = 0;
    if (stream->Reading()) names.clear();
    SerializeNameMapEntries(stream, &longest, &names, -1, nullptr);
    int32_t blockCount = m->blockCount;
    BinaryStream::Field(stream, &blockCount);
    if (stream->Reading() && (blockCount < 0 || blockCount > UniformManager::kBlockCount ||
                              uint64_t(blockCount) > stream->remaining / kMinBlockBytes)) {
        stream->ok = false;
    }
    const int32_t blocks = std::min(blockCount, UniformManager::kBlockCount);
    for (int32_t b = 0; b < blocks && stream->ok; ++b) SerializeBlock(stream, &m->blocks[b]);
    m->blockCount = blockCount;
    if (stream->ok) SerializeBlock(stream, &m->defaultBlock);
    for (uint32_t& count : m->stageBlockCounts) {
        BinaryStream::Field(stream, &count);
        if (stream->Reading() && count > uint32_t(UniformManager::kStageBlockLimit))
            stream->ok = false;
    }
    BinaryStream::Flag(stream, &m->blocksChanged);
    BinaryStream::Flag(stream, &m->dirtyWordSelect);
    BinaryStream::Flag(stream, &m->rebindNeeded);
    BinaryStream::Field(stream, &m->specialSlot);
    for (uint32_t& base : m->resourceBases) BinaryStream::Field(stream, &base);
    SerializeStateIds(stream, m);
    BinaryStream::Field(stream, &m->positionMatrixSlot);
    uint64_t slotCount = m->slots.size();
    if (!BinaryStream::Count(stream, &slotCount, kMinSlotBytes)) return;
    if (stream->Reading()) m->slots.assign(slotCount, UniformStorageSlot{});
    for (UniformStorageSlot& slot : m->slots) {
        if (!stream->ok) return;
        SerializeSlot(stream, &slot);
    }
    if (stream->Reading() &&
        (m->positionMatrixSlot < -1 ||
         (m->positionMatrixSlot >= 0 && uint64_t(m->positionMatrixSlot) >= m->slots.size()))) {
        stream->ok = false;
    }
    if (stream->Reading() &&
        (m->specialSlot < -1 ||
         (m->specialSlot >= 0 && uint64_t(m->specialSlot) >= m->slots.size()))) {
        stream->ok = false;
    }
    if (!stream->ok) return;
    SerializeRecords(stream, m);
    if (stream->ok) SerializeHeads(stream, m);
    if (stream->ok) SerializeOpaqueBindings(stream, m);
    if (stream->ok) SerializeAtomicCounters(stream, m);
    if (!stream->Reading() || !stream->ok) return;
    CheckReferences(stream, m);
    for (const UniformRecord& u : m->uniforms) {
        if (u.blockIndex >= m->blockCount) stream->ok = false;
    }
    if (!stream->ok) return;
    // The sampler list and the block names follow from what was read.
    m->samplerRecords.clear();
    for (size_t i = 0; i < m->uniforms.size(); ++i) {
        const UniformRecord& u = m->uniforms[i];
        if (u.elementIndex == 0 && m->slots[u.firstSlot].kind == kSlotSampler) {
            m->samplerRecords.push_back(static_cast<int32_t>(i));
        }
    }
    if (!m->RebuildBlockNames()) stream->ok = false;
    // The location of each uniform is its first record's position.
    if (stream->ok) m->RebuildUniformKeys();
    if (stream->ok && m->UniformKeys() != names) stream->ok = false;
}

void SerializeUniformManager(UniformManager* manager, GLContext* context, BinaryStream* stream) {
    SerializeUniformCore(manager, context, stream);
    if (stream->ok) SerializeSubroutineTables(manager, context, stream);
}

std::vector<SavedBuiltinUniform> CollectBuiltinUniforms(const UniformManager& context,
                                                        const std::set<int32_t>& used) {
    std::vector<SavedBuiltinUniform> out;
    int32_t next = 0;  // numbers below belong to a record already taken
    for (int32_t number : used) {
        if (number < next) continue;
        const UniformRecord* element = context.Record(number);
        if (element == nullptr) continue;
        const UniformRecord* head = context.Record(element->baseIndex);
        if (head == nullptr) continue;
        SavedBuiltinUniform saved;
        saved.number = head->baseIndex;
        saved.name = head->key;
        saved.glType = head->glType;
        saved.componentType = head->componentType;
        saved.rows = head->rows;
        saved.columns = head->columns;
        saved.elementCount = head->elementCount;
        saved.isArray = head->isArray;
        saved.rowMajor = static_cast<uint8_t>(head->rowMajor != 0);
        saved.stageMask = head->stageMask;
        next = saved.number + saved.elementCount;
        out.push_back(std::move(saved));
    }
    return out;
}

void SerializeBuiltinUniforms(BinaryStream* stream, std::vector<SavedBuiltinUniform>* records) {
    uint64_t count = records->size();
    if (!BinaryStream::Count(stream, &count, 43)) return;
    if (stream->Reading()) records->assign(static_cast<size_t>(count), SavedBuiltinUniform{});
    int64_t end = 0;
    std::set<std::string> names;
    for (SavedBuiltinUniform& r : *records) {
        BinaryStream::Field(stream, &r.number);
        BinaryStream::String(stream, &r.name);
        BinaryStream::Field(stream, &r.glType);
        BinaryStream::Field(stream, &r.componentType);
        BinaryStream::Field(stream, &r.rows);
        BinaryStream::Field(stream, &r.columns);
        BinaryStream::Field(stream, &r.elementCount);
        BinaryStream::Flag(stream, &r.isArray);
        BinaryStream::Flag(stream, &r.rowMajor);
        BinaryStream::Field(stream, &r.stageMask);
        if (!stream->ok) return;
        if (!stream->Reading()) continue;
        if (r.number < end || r.elementCount < 1 ||
            int64_t{r.number} + r.elementCount > UniformManager::kBuiltinRecords || r.rows < 1 ||
            r.rows > 4 || r.columns < 1 || r.columns > 4 || r.stageMask >= 64 || r.name.empty() ||
            !names.insert(r.name).second) {
            stream->ok = false;
            return;
        }
        end = int64_t{r.number} + r.elementCount;
    }
}

namespace {

bool SameShape(const UniformRecord& head, const SavedBuiltinUniform& r) {
    return head.baseIndex == r.number && head.key == r.name && head.glType == r.glType &&
           head.componentType == r.componentType && head.rows == r.rows &&
           head.columns == r.columns && head.elementCount == r.elementCount &&
           head.isArray == r.isArray && (head.rowMajor != 0) == (r.rowMajor != 0);
}

}  // namespace

bool CheckBuiltinUniforms(const UniformManager& context,
                          const std::vector<SavedBuiltinUniform>& records,
                          const std::set<int32_t>& used) {
    for (const SavedBuiltinUniform& r : records) {
        const UniformRecord* head = context.Record(r.number);
        if (head != nullptr) {
            if (!SameShape(*head, r)) return false;
            continue;
        }
        // Missing: its name and numbers must be free.
        if (context.RecordNumberOf(r.name) >= 0) return false;
        for (int32_t e = 0; e < r.elementCount; ++e) {
            if (context.Record(r.number + e) != nullptr) return false;
        }
    }
    for (int32_t number : used) {
        if (context.Record(number) != nullptr) continue;
        const bool saved = std::any_of(records.begin(), records.end(), [&](const auto& r) {
            return number >= r.number && number < r.number + r.elementCount;
        });
        if (!saved) return false;
    }
    return true;
}

void AddBuiltinUniforms(UniformManager* context, const std::vector<SavedBuiltinUniform>& records,
                        const std::set<int32_t>& used) {
    for (const SavedBuiltinUniform& r : records) {
        VariableDescriptor d;
        d.componentType = r.componentType;
        d.vectorSize = r.columns;
        d.rows = r.rows;
        d.elementCount = r.elementCount;
        d.isArray = r.isArray;
        d.rowMajor = r.rowMajor;
        if (r.stageMask == 0) context->AddUniform(-1, r.name, r.number, d, r.glType);
        for (int32_t s = 0; s < kUniformStages; ++s) {
            if ((r.stageMask >> s & 1u) != 0) context->AddUniform(s, r.name, r.number, d, r.glType);
        }
    }
    for (int32_t number : used) context->MarkBuiltinGroupsUsed(BuiltinUniformGroup(number));
    context->changed = 1;
}
