// The access map of the memory-access passes and the message groups.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/backend/access_map.h"

namespace {

AccessKey Key(uint32_t base, bool indexed = false, uint32_t index = 0, uint32_t indexOffset = 0) {
    AccessKey key;
    AccessKey::Clear(&key);
    key.base = base;
    key.indexed = indexed ? 1 : 0;
    key.index = index;
    key.indexOffset = indexOffset;
    return key;
}

AccessEntry* Entry(int32_t offset) {
    auto* e = new AccessEntry();
    e->offset = offset;
    e->words[1] = static_cast<uint32_t>(offset);
    return e;
}

std::vector<int32_t> Offsets(const AccessMap* map, const AccessKey& key) {
    std::vector<int32_t> out;
    const AccessKeyRecord* record = map->FindRecord(key);
    if (record == nullptr) return out;
    for (auto* n = record->entries.Begin(); n != record->entries.End(); n = n->next)
        out.push_back(n->value->offset);
    return out;
}

class AccessMapTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(CreateAccessMap(&map), kStatusOk); }
    void TearDown() override {
        // The user releases the records still listed.
        while (map->keys->count != 0) {
            AccessKeyRecord* record = map->keys->PopBack();
            ReleaseAccessKeyRecord(&record);
        }
        ReleaseAccessMap(&map);
        EXPECT_EQ(map, nullptr);
    }
    AccessMap* map = nullptr;
};

TEST(AccessKey, EqualityAndOrder) {
    AccessKey a = Key(5), b = Key(5);
    a.trailingWord = 1;
    EXPECT_TRUE(AccessKey::Equals(a, b)) << "the trailing word is not compared";
    a.indexOffset = 9;
    EXPECT_TRUE(AccessKey::Equals(a, b)) << "index offset counts only for indexed keys";
    EXPECT_FALSE(AccessKey::Equals(Key(5, true, 1, 2), Key(5, true, 1, 3)));
    EXPECT_TRUE(AccessKey::Equals(Key(5, true, 1, 2), Key(5, true, 1, 2)));
    EXPECT_FALSE(AccessKey::Equals(Key(5, true), Key(5))) << "indexed against plain";
    AccessKey q = Key(5);
    q.qualified = 1;
    q.qualifierA = 3;
    EXPECT_FALSE(AccessKey::Equals(q, Key(5)));
    EXPECT_FALSE(AccessKey::Equals(Key(5), q));
    AccessKey q2 = q;
    EXPECT_TRUE(AccessKey::Equals(q, q2));
    q2.qualifierB = 1;
    EXPECT_FALSE(AccessKey::Equals(q, q2));

    EXPECT_TRUE(AccessKey::NotAfter(Key(1), Key(2)));
    EXPECT_FALSE(AccessKey::NotAfter(Key(2), Key(1)));
    EXPECT_TRUE(AccessKey::NotAfter(Key(2), Key(2)));
    EXPECT_TRUE(AccessKey::NotAfter(Key(9), q)) << "qualified orders first";
    EXPECT_EQ(Key(0).selection, 0xE4);
}

TEST_F(AccessMapTest, EntriesSortedAndDuplicatesRefused) {
    AccessKey k = Key(7);
    for (int32_t offset : {8, 0, 4}) ASSERT_EQ(map->Insert(k, Entry(offset)), kStatusOk);
    EXPECT_EQ(Offsets(map, k), (std::vector<int32_t>{0, 4, 8}));
    AccessEntry* duplicate = Entry(4);
    EXPECT_EQ(map->Insert(k, duplicate), kStatusOk);
    EXPECT_EQ(Offsets(map, k), (std::vector<int32_t>{0, 4, 8})) << "not taken";
    delete duplicate;
    AccessEntry* found = nullptr;
    EXPECT_TRUE(map->ContainsEntry(k, 8, &found));
    EXPECT_EQ(found->offset, 8);
    EXPECT_EQ(map->FindEntry(k, 5), nullptr);
    EXPECT_EQ(map->FindEntry(Key(8), 8), nullptr);
}

TEST_F(AccessMapTest, RemovingTheLastEntryReleasesTheKey) {
    AccessKey k = Key(3);
    AccessEntry* e = Entry(12);
    ASSERT_EQ(map->Insert(k, e), kStatusOk);
    ASSERT_EQ(map->keys->count, 1u);
    AccessEntry* other = Entry(12);
    EXPECT_EQ(map->RemoveEntry(k, other), kStatusOk) << "same offset, other entry: kept";
    EXPECT_EQ(map->keys->count, 1u);
    delete other;
    EXPECT_EQ(map->RemoveEntry(Key(4), e), kStatusOk);
    EXPECT_EQ(map->RemoveEntry(k, e), kStatusOk);
    EXPECT_EQ(map->keys->count, 0u);
    EXPECT_EQ(map->FindEntry(k, 12), nullptr);
    delete e;  // the map never frees a removed entry
}

TEST_F(AccessMapTest, KeysInAscendingOrderEqualKeysAfter) {
    AccessKey a = Key(2), b = Key(1), c = Key(2, true);
    ASSERT_EQ(map->Insert(a, Entry(0)), kStatusOk);
    ASSERT_EQ(map->Insert(b, Entry(0)), kStatusOk);
    ASSERT_EQ(map->Insert(c, Entry(0)), kStatusOk);
    std::vector<uint32_t> order;
    for (auto* n = map->keys->Begin(); n != map->keys->End(); n = n->next)
        order.push_back(n->value->key.base * 10 + n->value->key.indexed);
    EXPECT_EQ(order, (std::vector<uint32_t>{10, 20, 21}));
}

TEST(MessageGroup, KeyMembersAndRelease) {
    MessageGroupKey key;
    MessageGroupKey::Set(&key, 1, 2, 3, 4, 5);
    MessageGroup* group = nullptr;
    ASSERT_EQ(CreateMessageGroup(key, &group), kStatusOk);
    EXPECT_TRUE(group->MatchesKey(key));
    MessageGroupKey other = key;
    other.bytes[1] = 6;
    EXPECT_FALSE(group->MatchesKey(other)) << "both bytes must match";
    other = key;
    other.words[2] = 0;
    EXPECT_FALSE(group->MatchesKey(other));
    IRInstructionListNode nodes[40];
    for (uint32_t i = 0; i < 40; ++i) ASSERT_EQ(group->Append(100 + i, &nodes[i]), kStatusOk);
    group->Prepare();
    EXPECT_EQ(group->memberCount, 40u);
    EXPECT_EQ(group->values.data[39], 139u);
    EXPECT_EQ(group->Position(33), &nodes[33]);
    ReleaseMessageGroup(&group);
    EXPECT_EQ(group, nullptr);
}

}  // namespace
