#include "OpenGL/source/core/glsl/program/uniform_binary.h"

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
constexpr uint32_t kSamplerUnits = 96;
constexpr uint32_t kImageUnits = 8;
constexpr int32_t kSlotSampler = 5;
constexpr int32_t kSlotImage = 6;
// Locations start at most here, so that no location overflows.
constexpr int32_t kMaxFirstIndex = 1 << 24;

void SerializeBlock(BinaryStream* stream, UniformBlockRecord* block) {
    BinaryStream::String(stream, &block->name);
    BinaryStream::Flag(stream, &block->used);
    BinaryStream::Flag(stream, &block->active);
    BinaryStream::Field(stream, &block->dataSize);
    BinaryStream::Field(stream, &block->binding);
    BinaryStream::Field(stream, &block->laidOutByStages);
    if (stream->Reading() && (block->dataSize < 0 || block->laidOutByStages >= 64)) {
        stream->ok = false;
    }
}

void SerializeSlot(BinaryStream* stream, UniformStorageSlot* slot) {
    BinaryStream::Field(stream, &slot->kind);
    BinaryStream::Transfer(stream, slot->current, sizeof(slot->current));
    BinaryStream::Transfer(stream, slot->reset, sizeof(slot->reset));
    BinaryStream::Field(stream, &slot->stageBit);
    if (!stream->Reading() || !stream->ok) return;
    // 0 float, 1 integer, 2 boolean, 4 double, 5 to 7 opaque kinds; a saved
    // sampler or image unit must name one of the units.
    const int32_t k = slot->kind;
    if (k < 0 || k == 3 || k > 7 || (k == kSlotSampler && slot->current[0] >= kSamplerUnits) ||
        (k == kSlotImage && slot->current[0] >= kImageUnits)) {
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
    BinaryStream::Field(stream, &u->blockIndex);
    BinaryStream::Field(stream, &u->glType);
    BinaryStream::Field(stream, &u->secondGlType);
    BinaryStream::Field(stream, &u->elementCount);
    BinaryStream::Flag(stream, &u->isArray);
    BinaryStream::Field(stream, &u->arrayStride);
    BinaryStream::Field(stream, &u->atomicOffset);
    BinaryStream::Flag(stream, &u->singleStage);
    BinaryStream::Field(stream, &u->blockOffset);
    BinaryStream::Field(stream, &u->activeMark);
    BinaryStream::Field(stream, &u->stageMask);
    if (!stream->Reading() || !stream->ok) return;
    u->elementIndex = 0;
    if ((u->locked != 0 && u->locked != 1) || (u->rowMajor != 0 && u->rowMajor != 1) ||
        u->rows < 1 || u->rows > 4 || u->columns < 1 || u->columns > 4 || u->elementCount < 1 ||
        u->firstSlot < 0 || u->blockIndex < -1 || u->blockIndex >= UniformManager::kBlockCount ||
        u->stageMask >= 64) {
        stream->ok = false;
        return;
    }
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
            for (uint64_t e = 0; e < elements; ++e) {
                UniformRecord element = u;
                element.elementIndex = static_cast<int32_t>(e);
                element.firstSlot = u.firstSlot + static_cast<int32_t>(e * slotsPerElement);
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

void SerializeUniformCore(UniformManager* m, GLContext*, BinaryStream* stream) {
    BinaryStream::Field(stream, &m->firstIndex);
    if (stream->Reading() && (m->firstIndex < 0 || m->firstIndex > kMaxFirstIndex))
        stream->ok = false;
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
    for (int32_t b = 0; b < blockCount && stream->ok; ++b) SerializeBlock(stream, &m->blocks[b]);
    m->blockCount = blockCount;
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
    if (!stream->ok) return;
    SerializeRecords(stream, m);
    if (!stream->Reading() || !stream->ok) return;
    for (const UniformRecord& u : m->uniforms) {
        if (u.blockIndex >= m->blockCount) stream->ok = false;
    }
    // The location of each uniform is its first record's position.
    if (stream->ok) m->RebuildUniformKeys();
    if (stream->ok && m->UniformKeys() != names) stream->ok = false;
}

void SerializeUniformManager(UniformManager* manager, GLContext* context, BinaryStream* stream) {
    SerializeUniformCore(manager, context, stream);
    if (stream->ok) SerializeSubroutineTables(manager, context, stream);
}
