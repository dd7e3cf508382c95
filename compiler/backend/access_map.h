// Tables of the IR passes that work on messages: the access map of a
// dominator-tree walk (memory accesses already seen, by access key and
// offset) and the message group (the message instructions of one block that
// share a key).
#pragma once

#include <cstdint>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/native/pointer_array.h"
#include "compiler/native/pooled_list.h"
#include "compiler/native/word_array_with_list.h"

// What a memory access reads or writes, as the pass fills it from a message.
struct AccessKey {
    uint32_t base = 0;
    uint8_t indexed = 0;
    uint32_t index = 0;
    uint8_t selection = 0xE4;
    uint8_t qualified = 0;
    uint32_t qualifierA = 0;
    uint32_t qualifierB = 0;
    uint32_t indexOffset = 0;
    // Not stored in the map and not compared.
    uint32_t trailingWord = 0;

    // All fields 0 but the identity selection; 1.
    static CompilerStatus Clear(AccessKey* key);
    // Whether the stored key matches the probe (indexed keys by base, index,
    // selection and index offset; others by base; qualifiers when qualified).
    static bool Equals(const AccessKey& stored, const AccessKey& probe);
    // a orders before b or equals it, over (qualified, qualifier A,
    // qualifier B, indexed, base, index, selection).
    static bool NotAfter(const AccessKey& a, const AccessKey& b);
};

struct AccessEntry {
    int32_t offset = 0;
    uint32_t value = 0;
    uint8_t flag = 0;
    uint16_t word = 0xFFFF;
    uint32_t words[2] = {0, 0};
};

class AccessKeyRecord : public CompilerObject {
  public:
    ~AccessKeyRecord() override;
    AccessEntry* FindEntry(int32_t offset) const;

    uint64_t referenceCount = 0;
    AccessKey key;
    // Ascending offsets.
    PooledList<AccessEntry*> entries;
};

// Frees the entries still listed, deletes the record and clears the pointer.
void ReleaseAccessKeyRecord(AccessKeyRecord** record);

class AccessMap : public CompilerObject {
  public:
    ~AccessMap() override { delete keys; }

    AccessEntry* FindEntry(const AccessKey& key, int32_t offset) const;
    bool ContainsEntry(const AccessKey& key, int32_t offset, AccessEntry** out) const;
    // Takes the entry unless the key already holds one with its offset (1
    // either way); 4 when memory runs out.
    CompilerStatus Insert(const AccessKey& key, AccessEntry* entry);
    // Unlists the entry (not freed); a key left without entries is released.
    CompilerStatus RemoveEntry(const AccessKey& key, AccessEntry* entry);
    AccessKeyRecord* FindRecord(const AccessKey& key) const;

    uint64_t referenceCount = 0;
    // Ascending key order.
    PooledList<AccessKeyRecord*>* keys = nullptr;
};

CompilerStatus CreateAccessMap(AccessMap** out);
// Deletes the key list (not the records), drops the map and clears the
// pointer; the user releases the records still listed first.
void ReleaseAccessMap(AccessMap** map);

struct MessageGroupKey {
    uint32_t words[3] = {0, 0, 0};
    uint8_t bytes[2] = {0, 0};

    static void Set(MessageGroupKey* key, uint32_t w0, uint32_t w1, uint32_t w2, uint8_t b0,
                    uint8_t b1);
};

class MessageGroup : public CompilerObject {
  public:
    MessageGroup() = default;
    ~MessageGroup() override;
    // Copies the key and clears the word after it; 1.
    virtual CompilerStatus Init(const MessageGroupKey& groupKey);

    bool MatchesKey(const MessageGroupKey& probe) const;
    // Adds a member: its value and a cell holding its position; 4 when the
    // cell or an array cannot be had.
    CompilerStatus Append(uint32_t value, IRPosition position);
    void Prepare() {}
    IRPosition Position(uint32_t i) const { return *cells.data[i]; }

    uint64_t referenceCount = 0;
    MessageGroupKey key;
    uint32_t word = 0;
    WordArrayWithList values;
    PointerArray<IRPosition*> cells;
    uint32_t memberCount = 0;
};

CompilerStatus CreateMessageGroup(const MessageGroupKey& key, MessageGroup** out);
void ReleaseMessageGroup(MessageGroup** group);
