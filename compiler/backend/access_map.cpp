#include "compiler/backend/access_map.h"

#include <new>

// ---- AccessKey ----

CompilerStatus AccessKey::Clear(AccessKey* key) {
    *key = AccessKey{};
    key->selection = 0xE4;
    return kStatusOk;
}

bool AccessKey::Equals(const AccessKey& stored, const AccessKey& probe) {
    if (probe.indexed) {
        if (!stored.indexed || stored.base != probe.base || stored.index != probe.index ||
            stored.selection != probe.selection || stored.indexOffset != probe.indexOffset) {
            return false;
        }
    } else if (stored.indexed || stored.base != probe.base) {
        return false;
    }
    if (stored.qualified) {
        return probe.qualified && stored.qualifierA == probe.qualifierA &&
               stored.qualifierB == probe.qualifierB;
    }
    return !probe.qualified;
}

bool AccessKey::NotAfter(const AccessKey& a, const AccessKey& b) {
    const uint32_t x[7] = {a.qualified, a.qualifierA, a.qualifierB, a.indexed,
                           a.base,      a.index,      a.selection};
    const uint32_t y[7] = {b.qualified, b.qualifierA, b.qualifierB, b.indexed,
                           b.base,      b.index,      b.selection};
    for (uint32_t i = 0; i < 7; ++i) {
        if (x[i] != y[i]) return x[i] < y[i];
    }
    return true;
}

// ---- AccessKeyRecord ----

AccessKeyRecord::~AccessKeyRecord() {
    while (entries.count != 0) delete entries.PopBack();
}

AccessEntry* AccessKeyRecord::FindEntry(int32_t offset) const {
    for (auto* n = entries.Begin(); n != entries.End(); n = n->next) {
        if (n->value->offset == offset) return n->value;
    }
    return nullptr;
}

void ReleaseAccessKeyRecord(AccessKeyRecord** record) {
    AccessKeyRecord* held = *record;
    *record = nullptr;
    if (held != nullptr && --held->referenceCount == 0) delete held;
}

// ---- AccessMap ----

CompilerStatus CreateAccessMap(AccessMap** out) {
    *out = nullptr;
    auto* map = new (std::nothrow) AccessMap();
    if (map == nullptr) return kStatusOutOfMemory;
    map->keys = new (std::nothrow) PooledList<AccessKeyRecord*>();
    if (map->keys == nullptr) {
        delete map;
        return kStatusOutOfMemory;
    }
    map->referenceCount = 1;
    *out = map;
    return kStatusOk;
}

void ReleaseAccessMap(AccessMap** map) {
    AccessMap* held = *map;
    *map = nullptr;
    if (held == nullptr) return;
    delete held->keys;
    held->keys = nullptr;
    if (--held->referenceCount == 0) delete held;
}

AccessKeyRecord* AccessMap::FindRecord(const AccessKey& key) const {
    if (keys == nullptr) return nullptr;
    for (auto* n = keys->Begin(); n != keys->End(); n = n->next) {
        if (AccessKey::Equals(n->value->key, key)) return n->value;
    }
    return nullptr;
}

AccessEntry* AccessMap::FindEntry(const AccessKey& key, int32_t offset) const {
    const AccessKeyRecord* record = FindRecord(key);
    return record != nullptr ? record->FindEntry(offset) : nullptr;
}

bool AccessMap::ContainsEntry(const AccessKey& key, int32_t offset, AccessEntry** out) const {
    *out = FindEntry(key, offset);
    return *out != nullptr;
}

CompilerStatus AccessMap::Insert(const AccessKey& key, AccessEntry* entry) {
    AccessKeyRecord* record = FindRecord(key);
    if (record != nullptr && record->FindEntry(entry->offset) != nullptr) return kStatusOk;
    if (record == nullptr) {
        record = new (std::nothrow) AccessKeyRecord();
        if (record == nullptr) return kStatusOutOfMemory;
        record->referenceCount = 1;
        record->key = key;
        record->key.trailingWord = 0;
        auto* position = keys->Begin();
        while (position != keys->End() && AccessKey::NotAfter(position->value->key, key))
            position = position->next;
        if (keys->InsertBefore(position, record) == nullptr) {
            ReleaseAccessKeyRecord(&record);
            return kStatusOutOfMemory;
        }
    }
    auto* position = record->entries.Begin();
    while (position != record->entries.End() && position->value->offset < entry->offset)
        position = position->next;
    return record->entries.InsertBefore(position, entry) != nullptr ? kStatusOk
                                                                    : kStatusOutOfMemory;
}

CompilerStatus AccessMap::RemoveEntry(const AccessKey& key, AccessEntry* entry) {
    AccessKeyRecord* record = FindRecord(key);
    if (record == nullptr || record->FindEntry(entry->offset) == nullptr) return kStatusOk;
    for (auto* n = record->entries.Begin(); n != record->entries.End(); n = n->next) {
        if (n->value == entry) {
            record->entries.Remove(n);
            break;
        }
    }
    if (record->entries.count == 0) {
        for (auto* n = keys->Begin(); n != keys->End(); n = n->next) {
            if (n->value == record) {
                keys->Remove(n);
                break;
            }
        }
        ReleaseAccessKeyRecord(&record);
    }
    return kStatusOk;
}

// ---- MessageGroup ----

void MessageGroupKey::Set(MessageGroupKey* key, uint32_t w0, uint32_t w1, uint32_t w2, uint8_t b0,
                          uint8_t b1) {
    key->words[0] = w0;
    key->words[1] = w1;
    key->words[2] = w2;
    key->bytes[0] = b0;
    key->bytes[1] = b1;
}

CompilerStatus MessageGroup::Init(const MessageGroupKey& groupKey) {
    key = groupKey;
    word = 0;
    return kStatusOk;
}

MessageGroup::~MessageGroup() {
    for (uint32_t i = 0; i < cells.count; ++i) delete cells.data[i];
}

bool MessageGroup::MatchesKey(const MessageGroupKey& probe) const {
    return key.words[0] == probe.words[0] && key.words[1] == probe.words[1] &&
           key.words[2] == probe.words[2] && key.bytes[0] == probe.bytes[0] &&
           key.bytes[1] == probe.bytes[1];
}

CompilerStatus MessageGroup::Append(uint32_t value, IRPosition position) {
    auto* cell = new (std::nothrow) IRPosition(position);
    if (cell == nullptr) return kStatusOutOfMemory;
    const uint32_t n = memberCount;
    if (n >= values.count && !values.Resize(n + 1)) {
        delete cell;
        return kStatusOutOfMemory;
    }
    if (n >= cells.count) cells.Resize(n + 1);
    if (n >= cells.count) {
        delete cell;
        return kStatusOutOfMemory;
    }
    values.data[n] = value;
    cells.data[n] = cell;
    ++memberCount;
    return kStatusOk;
}

CompilerStatus CreateMessageGroup(const MessageGroupKey& key, MessageGroup** out) {
    *out = nullptr;
    auto* group = new (std::nothrow) MessageGroup();
    if (group == nullptr) return kStatusOutOfMemory;
    group->referenceCount = 1;
    const CompilerStatus status = group->Init(key);
    if (!StatusSucceeded(status)) {
        ReleaseMessageGroup(&group);
        return status;
    }
    *out = group;
    return status;
}

void ReleaseMessageGroup(MessageGroup** group) {
    MessageGroup* held = *group;
    *group = nullptr;
    if (held != nullptr && --held->referenceCount == 0) delete held;
}
