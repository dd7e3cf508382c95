#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/blob_bit_stream.h"
#include "compiler/backend/subroutine_layout.h"
#include "tests/compiler/backend/backend_test_support.h"

namespace {

struct FakeInterface {
    uint32_t id, firstSlot, arraySize, callSites;
    std::vector<uint32_t> tables;
};

// Subroutine declarations of a program: call site c of element e of
// interface i sits at constant word 100 * i + 10 * e + 4 * c.
class FakeProgram : public SubroutineDeclarations {
  public:
    uint32_t FunctionTableCount() override { return static_cast<uint32_t>(order.size()); }
    bool FunctionTableId(uint32_t p, uint32_t* id) override {
        *id = order[p];
        return true;
    }
    bool FunctionTable(uint32_t id, uint32_t* n, const uint32_t** records) override {
        auto it = tables.find(id);
        if (it == tables.end()) return false;
        *n = static_cast<uint32_t>(it->second.size() / 3);
        *records = it->second.data();
        return true;
    }
    uint32_t InterfaceCount() override {
        uint32_t n = 0;
        for (const FakeInterface& i : interfaces) n += i.arraySize == 0 ? 1 : i.arraySize;
        return n;
    }
    bool Interface(uint32_t p, uint32_t* id, uint32_t* first, uint32_t* size, uint32_t* sites,
                   uint32_t* count, const uint32_t** ids) override {
        uint32_t at = 0;
        for (const FakeInterface& i : interfaces) {
            if (at == p) {
                *id = i.id;
                *first = i.firstSlot;
                *size = i.arraySize;
                *sites = i.callSites;
                *count = static_cast<uint32_t>(i.tables.size());
                *ids = i.tables.data();
                return true;
            }
            at += i.arraySize == 0 ? 1 : i.arraySize;
        }
        return false;
    }
    bool CallSiteValue(uint32_t i, uint32_t e, uint32_t c, uint32_t* value) override {
        *value = 100 * i + 10 * e + 4 * c;
        return true;
    }

    std::vector<uint32_t> order;
    std::map<uint32_t, std::vector<uint32_t>> tables;
    std::vector<FakeInterface> interfaces;
};

std::vector<uint32_t> Slots(const SubroutineTableEntry* entry) {
    std::vector<uint32_t> slots;
    for (auto* node = entry->groups->Begin(); node != entry->groups->End(); node = node->next) {
        slots.push_back(node->value->slot);
    }
    return slots;
}

TEST(SubroutineLayoutTest, BuildsGroupsPerInterfaceElement) {
    FakeProgram program;
    program.order = {0, 1};
    program.tables[0] = {1, 2, 3};
    program.tables[1] = {4, 5, 6, 7, 8, 9};
    program.interfaces = {{0, 0, 3, 2, {1}}, {1, 3, 1, 1, {0, 1}}};
    SubroutineLayout* layout = nullptr;
    ASSERT_EQ(CreateSubroutineLayout(&program, &layout), kStatusOk);
    EXPECT_EQ(layout->tableCount, 2u);
    EXPECT_EQ(Slots(layout->entries.data[1]), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Slots(layout->entries.data[0]), (std::vector<uint32_t>{3}))
        << "interface 0 does not list table 0";
    const SubroutineCallSiteGroup* second = layout->entries.data[1]->groups->Begin()->next->value;
    EXPECT_EQ(second->callSiteCount, 2u);
    EXPECT_EQ(second->values[1], 14u);
    DropSubroutineLayout(&layout);
    EXPECT_EQ(layout, nullptr);

    FakeProgram empty;
    ASSERT_EQ(CreateSubroutineLayout(&empty, &layout), kStatusOk);
    EXPECT_EQ(layout->tableCount, 0u);
    EXPECT_EQ(ReleaseSubroutineLayout(&layout), 1u);
    EXPECT_EQ(ReleaseSubroutineLayout(&layout), 0u);
    EXPECT_EQ(CreateSubroutineLayout(nullptr, &layout), kStatusFailed);

    FakeProgram broken;
    broken.order = {5};
    EXPECT_EQ(CreateSubroutineLayout(&broken, &layout), kStatusFailed);
    EXPECT_EQ(layout, nullptr);
    FakeProgram twice;
    twice.order = {0, 0};
    twice.tables[0] = {1, 2, 3};
    EXPECT_EQ(CreateSubroutineLayout(&twice, &layout), kStatusFailed);
}

TEST(SubroutineLayoutTest, ResolvesSelectionsIntoConstantWords) {
    FakeProgram program;
    program.order = {0, 1};
    program.tables[0] = {1, 2, 3};
    program.tables[1] = {4, 5, 6};
    // Interface 1 (slot 1) has two call sites but the tables have one record.
    program.interfaces = {{0, 0, 1, 1, {0, 1}}, {1, 1, 1, 2, {0, 1}}, {2, 2, 1, 1, {0}}};
    SubroutineLayout* layout = nullptr;
    ASSERT_EQ(CreateSubroutineLayout(&program, &layout), kStatusOk);
    std::vector<uint32_t> words(300, 0);
    const uint32_t selectMissingFirst[] = {9, 1};
    ResolveSubroutineSelections(layout, words.data(), 300, 2, selectMissingFirst);
    EXPECT_EQ(words[100], 4u) << "an unknown table id skips its slot and later slots still resolve";
    EXPECT_EQ(words[102], 6u);
    EXPECT_EQ(words[104], 0u) << "the second call site has no record: the slot stops";
    std::fill(words.begin(), words.end(), 0);
    const uint32_t selections[] = {0, 1, 0};
    ResolveSubroutineSelections(layout, words.data(), 300, 3, selections);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[100], 4u);
    EXPECT_EQ(words[200], 0u) << "after a missing record later slots write nothing";
    std::fill(words.begin(), words.end(), 0);
    ResolveSubroutineSelections(layout, words.data(), 2, 1, selections);
    EXPECT_EQ(words[0], 0u) << "words beyond the kernel's constants are not written";
    ResolveSubroutineSelections(layout, nullptr, 2, 1, selections);
    DropSubroutineLayout(&layout);
}

TEST(SubroutineLayoutTest, LayoutBlobs) {
    uint8_t buffer[256];
    uint32_t size = 0;
    ASSERT_EQ(GetSubroutineLayoutBlobSize(nullptr, &size), 1u);
    EXPECT_EQ(size, 1u);
    ASSERT_EQ(SerializeSubroutineLayout(nullptr, buffer, 1), 1u);
    EXPECT_EQ(buffer[0], 0xC0) << "int 0, int 0 and padding";
    SubroutineLayout* read = reinterpret_cast<SubroutineLayout*>(1);
    uint32_t consumed = 0;
    EXPECT_EQ(ReadSubroutineLayout(&read, &consumed, buffer, 1), 1u);
    EXPECT_EQ(read, nullptr);

    FakeProgram program;
    program.order = {0, 1};
    program.tables[0] = {};
    program.tables[1] = {7, 8, 9};
    program.interfaces = {{0, 0, 2, 3, {0}}, {1, 2, 1, 1, {1}}};
    SubroutineLayout* layout = nullptr;
    ASSERT_EQ(CreateSubroutineLayout(&program, &layout), kStatusOk);
    ASSERT_EQ(GetSubroutineLayoutBlobSize(layout, &size), 1u);
    ASSERT_EQ(SerializeSubroutineLayout(layout, buffer, size), 1u);
    EXPECT_EQ(SerializeSubroutineLayout(layout, buffer, size - 1), 0u);
    ASSERT_EQ(ReadSubroutineLayout(&read, &consumed, buffer, size), 1u);
    EXPECT_EQ(consumed, size);
    EXPECT_EQ(read->entries.data[0]->recordCount, 0u);
    EXPECT_EQ(Slots(read->entries.data[0]), (std::vector<uint32_t>{0, 1}))
        << "record count 0 keeps its groups";
    uint8_t again[256];
    ASSERT_EQ(SerializeSubroutineLayout(read, again, size), 1u);
    EXPECT_EQ(memcmp(again, buffer, size), 0);
    DropSubroutineLayout(&read);
    for (uint32_t cut = 0; cut < size; ++cut) {
        EXPECT_EQ(ReadSubroutineLayout(&read, &consumed, buffer, cut), 0u) << cut;
        EXPECT_EQ(read, nullptr);
    }
    DropSubroutineLayout(&layout);

    // The same table id twice is refused.
    BlobBitWriter w;
    w.Int(0);
    w.Int(2);
    for (int k = 0; k < 2; ++k) {
        w.Int(4);
        w.Int(0);
        w.Flag(false);
    }
    w.Close();
    EXPECT_EQ(ReadSubroutineLayout(&read, &consumed, w.buffer, w.length), 0u);
    EXPECT_EQ(read, nullptr);
}

// Function tables 0 = {5, 6} and 3 = {6}. Interface 0: an array of two
// elements with two call sites over both tables; interface 2: one element,
// one call site, table 3 only.
void DeclareTwoInterfaces(BackEndProgram* program) {
    for (uint32_t id : {5u, 6u}) program->AddToIndexPool(id);
    const uint32_t tableA[] = {5, 6};
    const uint32_t tableB[] = {6};
    program->DeclareListEntry(0, 2, tableA);
    program->DeclareListEntry(3, 1, tableB);
    const uint32_t bothTables[] = {0, 3};
    const uint32_t onlyB[] = {3};
    ASSERT_EQ(program->DeclareSubroutineInterface(0, 2, 2, 2, bothTables), 1u);
    ASSERT_EQ(program->DeclareSubroutineInterface(2, 1, 1, 1, onlyB), 1u);
}

// The layout of a real program: its function tables and interface arrays as
// declared, call-site values from the program's subroutine constants.
TEST(SubroutineLayoutTest, BuildsFromProgramDeclarations) {
    backend_test::Device device;
    BackEndVertexProgram* program = nullptr;
    ASSERT_EQ(CreateBackEndVertexProgram(&device.optimizer, 2, &program), kStatusOk);
    ASSERT_NO_FATAL_FAILURE(DeclareTwoInterfaces(program));

    uint32_t value = 0;
    // Selector count 3, element e at 0 + e, call site c at c x 2.
    ASSERT_EQ(program->GetSubroutineCallSiteValue(0, 1, 1, &value), 1u);
    EXPECT_EQ(value, (3 + 1 + 2) * 4u);
    EXPECT_EQ(program->GetSubroutineCallSiteValue(0, 0, 2, &value), 0u) << "beyond the call sites";
    EXPECT_EQ(program->GetSubroutineCallSiteValue(7, 0, 0, &value), 0u) << "no such interface";

    SubroutineLayout* layout = reinterpret_cast<SubroutineLayout*>(1);
    ASSERT_EQ(program->GetSubroutineLayout(&layout), 1u);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->tableCount, 2u);
    ASSERT_GT(layout->entries.count, 3u);
    const SubroutineTableEntry* a = layout->entries.data[0];
    const SubroutineTableEntry* b = layout->entries.data[3];
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->tableId, 0u);
    EXPECT_EQ(a->recordCount, 2u);
    EXPECT_EQ(b->recordCount, 1u);
    EXPECT_EQ(Slots(a), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Slots(b), (std::vector<uint32_t>{0, 1, 2}));
    const SubroutineCallSiteGroup* second = a->groups->Begin()->next->value;
    ASSERT_EQ(second->callSiteCount, 2u);
    EXPECT_EQ(second->values[0], (3 + 1) * 4u);
    EXPECT_EQ(second->values[1], (3 + 1 + 2) * 4u);
    DropSubroutineLayout(&layout);

    BackEndVertexProgram* empty = nullptr;
    ASSERT_EQ(CreateBackEndVertexProgram(&device.optimizer, 2, &empty), kStatusOk);
    ASSERT_EQ(empty->GetSubroutineLayout(&layout), 1u);
    EXPECT_EQ(layout->tableCount, 0u);
    DropSubroutineLayout(&layout);
    ReleaseBackEndVertexProgram(&empty);
    ReleaseBackEndVertexProgram(&program);
}

// A copy of a program's declarations (the texture rewrite makes one) keeps
// every interface's selection matrix: the bodies its call sites branch to.
TEST(SubroutineLayoutTest, ADeclarationCopyKeepsTheInterfaceTargets) {
    backend_test::Device device;
    BackEndVertexProgram* program = nullptr;
    ASSERT_EQ(CreateBackEndVertexProgram(&device.optimizer, 2, &program), kStatusOk);
    ASSERT_NO_FATAL_FAILURE(DeclareTwoInterfaces(program));
    // Row j, column t: entry j of table t. Body 6, in both tables, is
    // aliased in table 3 by the first free index, 7; table 3 has no second
    // entry.
    const std::vector<uint32_t> first = {5, 7, 6, 0xFFFFFFFFu};
    const std::vector<uint32_t> second = {7};
    auto matrix = [](BackEndProgram* p, uint32_t interface) {
        ILRangeEntry entry{};
        const ILRangeTable* ranges = p->GetRangeTable();
        if (ranges == nullptr || !ranges->GetEntry48(interface, &entry) || entry.matrix == nullptr)
            return std::vector<uint32_t>{};
        return std::vector<uint32_t>(entry.matrix,
                                     entry.matrix + uint32_t{entry.rowCount} * entry.elementCount);
    };
    EXPECT_EQ(matrix(program, 0), first);
    EXPECT_EQ(matrix(program, 2), second);
    for (bool copyIL : {false, true}) {
        BackEndProgram* copy = program->CloneWithDeclarations(copyIL);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(matrix(copy, 0), first) << copyIL;
        EXPECT_EQ(matrix(copy, 2), second) << copyIL;
        BackEndProgram::Release(&copy);
    }
    ReleaseBackEndVertexProgram(&program);
}

}  // namespace
