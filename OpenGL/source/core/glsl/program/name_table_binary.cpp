#include "OpenGL/source/core/glsl/program/name_table_binary.h"

#include <string>
#include <vector>

namespace {

constexpr uint64_t kMinMapEntryBytes = 12;
constexpr uint64_t kMinFragOutputBytes = 26;
constexpr uint64_t kMinAttribRecordBytes = 37;
constexpr int32_t kInputSlots = 32;

// The locations an input slot can be fed from: the generic ones (0 to 15)
// and the built-in attributes', whose location is their kind (0 to 29).
constexpr uint32_t kSlotLocations = 30;

// A u64 count of at most the 32 input slots and the u32 values, each below
// `valueLimit` on read.
void SerializeWordVector(BinaryStream* stream, std::vector<uint32_t>* values, uint32_t valueLimit) {
    uint64_t count = values->size();
    if (!BinaryStream::Count(stream, &count, 4)) return;
    if (stream->Reading()) {
        if (count > kInputSlots) {
            stream->ok = false;
            return;
        }
        values->assign(count, 0);
    }
    for (uint32_t& value : *values) {
        BinaryStream::Field(stream, &value);
        if (stream->Reading() && value >= valueLimit) stream->ok = false;
    }
}

void SerializeFragOutput(BinaryStream* stream, FragOutputRecord* r) {
    BinaryStream::String(stream, &r->name);
    BinaryStream::Field(stream, &r->location);
    BinaryStream::Field(stream, &r->count);
    BinaryStream::Field(stream, &r->index);
    BinaryStream::Field(stream, &r->noCount);
    BinaryStream::Field(stream, &r->assigned);
    BinaryStream::Field(stream, &r->type);
    if (stream->Reading() &&
        (r->location < -1 || r->location >= 8 || r->index < -1 || r->index > 1 || r->count < 0)) {
        stream->ok = false;
    }
}

void SerializeAttrib(BinaryStream* stream, AttribRecord* r) {
    BinaryStream::Field(stream, &r->type);
    BinaryStream::Field(stream, &r->arraySize);
    BinaryStream::Field(stream, &r->activeMask);
    BinaryStream::String(stream, &r->name);
    BinaryStream::Field(stream, &r->location);
    BinaryStream::Field(stream, &r->firstSlot);
    BinaryStream::Field(stream, &r->locationCount);
    BinaryStream::Field(stream, &r->twoSlotsPerLocation);
    BinaryStream::Field(stream, &r->builtinKind);
    if (!stream->Reading() || !stream->ok) return;
    const int64_t slots =
        static_cast<int64_t>(r->locationCount) * (r->twoSlotsPerLocation != 0 ? 2 : 1);
    if (r->builtinKind < 0 || r->builtinKind > 30 || r->firstSlot < 0 || r->locationCount < 0 ||
        r->firstSlot + slots > kInputSlots) {
        stream->ok = false;
    }
}

}  // namespace

void SerializeNameMapEntries(BinaryStream* stream, uint32_t* maxNameLength,
                             std::map<std::string, int32_t>* names, int64_t valueLimit,
                             std::string* lastKey) {
    BinaryStream::Field(stream, maxNameLength);
    uint64_t count = names->size();
    if (!BinaryStream::Count(stream, &count, kMinMapEntryBytes)) return;
    if (!stream->Reading()) {
        for (auto& [key, value] : *names) {
            std::string name = key;
            int32_t index = value;
            BinaryStream::String(stream, &name);
            BinaryStream::Field(stream, &index);
        }
        return;
    }
    if (lastKey != nullptr) lastKey->clear();
    for (uint64_t i = 0; i < count && stream->ok; ++i) {
        std::string name;
        int32_t index = 0;
        BinaryStream::String(stream, &name);
        BinaryStream::Field(stream, &index);
        if (!stream->ok) return;
        if (index < 0 || (valueLimit >= 0 && index >= valueLimit)) {
            stream->ok = false;
            return;
        }
        auto inserted = names->emplace(std::move(name), index).first;
        if (lastKey != nullptr) *lastKey = inserted->first;
    }
}

void SerializeNameIndexMap(BinaryStream* stream, NameIndexMap* map, int64_t valueLimit) {
    SerializeNameMapEntries(stream, &map->maxNameLength, &map->indexByName, valueLimit,
                            &map->lastKey);
}

void SerializeFragDataLocationTable(BinaryStream* stream, FragDataLocationTable* table) {
    if (stream->Reading()) table->Reset();
    uint64_t count = table->records.size();
    if (BinaryStream::Count(stream, &count, kMinFragOutputBytes) && stream->Reading()) {
        table->records.resize(count);
    }
    for (FragOutputRecord& record : table->records) SerializeFragOutput(stream, &record);
    const auto records = static_cast<int64_t>(table->records.size());
    SerializeNameIndexMap(stream, table, records);
    for (auto& location : table->occupant) {
        for (int32_t& occupant : location) {
            BinaryStream::Field(stream, &occupant);
            if (stream->Reading() && (occupant < -1 || occupant >= records)) stream->ok = false;
        }
    }
}

void SerializeAttribLocationTable(BinaryStream* stream, AttribLocationTable* table) {
    // The map is read before the records, so its values are bounded after.
    SerializeNameIndexMap(stream, table, -1);
    uint64_t count = table->records.size();
    if (BinaryStream::Count(stream, &count, kMinAttribRecordBytes) && stream->Reading()) {
        table->records.resize(count);
    }
    for (AttribRecord& record : table->records) SerializeAttrib(stream, &record);
    if (stream->Reading() && stream->ok) {
        for (const auto& [key, value] : table->indexByName) {
            if (static_cast<uint64_t>(value) >= table->records.size()) stream->ok = false;
        }
    }
    BinaryStream::Field(stream, &table->genericCount);
    SerializeWordVector(stream, &table->slotLocation, kSlotLocations);
    // The count is saved twice; the second copy is the one that stays.
    BinaryStream::Field(stream, &table->genericCount);
    SerializeWordVector(stream, &table->slotTwoSlots, 2);
    SerializeWordVector(stream, &table->slotIsDouble, 2);
    BinaryStream::Flag(stream, &table->hasDouble);
}
