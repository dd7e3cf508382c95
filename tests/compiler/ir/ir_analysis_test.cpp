#include <gtest/gtest.h>

#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "tests/compiler/ir/ir_test_support.h"

namespace {

class IRAnalysisTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CreateIRUseDefTable(64, &table), kStatusOk);
        table->SetEnabled(true);
    }
    void TearDown() override {
        for (TestInstruction* i : made) Release(i);
        ReleaseUseDefTableReference(&table);
    }
    TestInstruction* Make(uint8_t kind, uint32_t opcode, uint8_t destinations, uint8_t sources) {
        TestInstruction* i = MakeInstruction(&a.arena, kind, opcode, 8, destinations, sources);
        made.push_back(i);
        return i;
    }
    // dst <- op(sources), registered in the table.
    TestInstruction* Define(uint32_t opcode, uint32_t dst,
                            std::initializer_list<uint32_t> sources) {
        TestInstruction* i = Make(16, opcode, 1, static_cast<uint8_t>(sources.size()));
        i->Destination(0).value = dst;
        uint32_t k = 0;
        for (uint32_t s : sources) i->SetSourceRegister(k++, s, 0);
        i->RegisterInUseDefTable(table);
        return i;
    }
    TestInstruction* Load(uint32_t dst, uint32_t constant) {
        TestInstruction* i = Make(0, 5, 1, 1);
        i->constantLoad = true;
        i->Destination(0).value = dst;
        i->SetSourceImmediate(0, constant, nullptr);
        i->RegisterInUseDefTable(table);
        return i;
    }

    DefaultArena a;
    IRUseDefTable* table = nullptr;
    std::vector<TestInstruction*> made;
};

TEST_F(IRAnalysisTest, PreservedDestinationSources) {
    TestInstruction* partial = Make(16, 334, 1, 2);
    partial->Destination(0).value = 12;
    partial->Destination(0).channel = 0x3;
    partial->AddPreservedDestinationSources();
    EXPECT_EQ(partial->sourceCount, 3u);
    EXPECT_EQ(partial->tiedSourceCount, 1u);
    EXPECT_EQ(partial->Source(2).value, 12u);
    EXPECT_EQ(partial->Source(2).channel, 0xCu);
    EXPECT_EQ(partial->GetSourceReadMask(2), 0xCu);
    EXPECT_TRUE(partial->HasSourceDestinationOverlap() == false);
    partial->AddPreservedDestinationSources();  // already tied: nothing more
    EXPECT_EQ(partial->sourceCount, 3u);

    TestInstruction* full = Make(16, 334, 1, 2);
    full->AddPreservedDestinationSources();
    EXPECT_EQ(full->sourceCount, 2u);

    TestInstruction* reads = Make(16, 334, 1, 2);
    reads->implicitRead = 1;
    reads->Destination(0).value = 8;
    reads->AddPreservedDestinationSources();
    ASSERT_EQ(reads->tiedSourceCount, 1u);
    EXPECT_EQ(reads->Source(2).channel, 0xFu);
    EXPECT_TRUE(reads->HasSourceDestinationOverlap());

    TestInstruction* fixed = Make(16, 334, 1, 1);
    fixed->fixedMask = 1;
    fixed->Destination(0).channel = 0x1;
    fixed->AddPreservedDestinationSources();
    EXPECT_EQ(fixed->tiedSourceCount, 0u) << "fixed-register destinations keep no old value";
}

TEST_F(IRAnalysisTest, DroppingUnusedTiedSources) {
    TestInstruction* i = Make(16, 334, 1, 1);
    i->Destination(0).value = 12;
    i->Destination(0).channel = 0x3;
    i->AddPreservedDestinationSources();
    i->RegisterInUseDefTable(table);
    EXPECT_TRUE(table->ContainsUse(12, i));
    i->Source(1).channel = 0;
    EXPECT_TRUE(i->IsUnusedTiedSource(1));
    EXPECT_EQ(i->DropUnusedTiedSources(table), kStatusOk);
    EXPECT_FALSE(i->Source(1).IsPresent());
    EXPECT_EQ(i->tiedSourceCount, 1u);
    EXPECT_FALSE(table->ContainsUse(12, i));
    EXPECT_EQ(table->GetDefiningInstruction(12), i);
}

TEST_F(IRAnalysisTest, SourceReadMasks) {
    struct Case {
        uint32_t opcode;
        uint8_t destinationMask;
        uint32_t source;
        uint8_t expected;
    };
    const Case cases[] = {{170, 0x1, 0, 0x7}, {169, 0xF, 0, 0x3}, {171, 0x1, 1, 0xF},
                          {172, 0x1, 0, 0x7}, {172, 0x1, 1, 0xF}, {334, 0x5, 0, 0x5},
                          {334, 0x2, 1, 0x2}};
    for (const Case& c : cases) {
        TestInstruction* i = Make(16, c.opcode, 1, 2);
        i->Destination(0).channel = c.destinationMask;
        i->SetSourceRegister(0, 1, 0);
        i->SetSourceRegister(1, 2, 0);
        i->Source(0).channel = kIdentitySwizzle;
        i->Source(1).channel = kIdentitySwizzle;
        EXPECT_EQ(i->GetSourceReadMask(c.source), c.expected) << c.opcode;
    }
    TestInstruction* broadcast = Make(16, 334, 1, 1);
    broadcast->Destination(0).channel = 0xF;
    broadcast->SetSourceRegister(0, 1, 0);
    broadcast->Source(0).channel = 0xAA;  // zzzz
    EXPECT_EQ(broadcast->GetSourceReadMask(0), 0x4);
    EXPECT_TRUE(broadcast->ReadsChannelOutsideWriteMask() == false);
    broadcast->Destination(0).channel = 0x3;
    EXPECT_TRUE(broadcast->ReadsChannelOutsideWriteMask());
    EXPECT_EQ(broadcast->GetSourceReadMask(3), 0u);
}

TEST_F(IRAnalysisTest, HashAndEquivalenceOfSwappedCommutativeSources) {
    TestInstruction* first = Define(334, 30, {4, 9});
    TestInstruction* second = Define(334, 31, {9, 4});
    EXPECT_TRUE(second->HasSwappedSourceOrder());
    EXPECT_FALSE(first->HasSwappedSourceOrder());
    uint32_t h1 = 0;
    uint32_t h2 = 0;
    first->ComputeHash(false, false, &h1);
    second->ComputeHash(false, false, &h2);
    EXPECT_EQ(h1, h2);
    EXPECT_TRUE(second->IsEquivalentTo(30, false, false, table));
    // Destination registers do not enter the hash; source registers do.
    second->Destination(0).value = 50;
    second->ComputeHash(false, false, &h2);
    EXPECT_EQ(h1, h2);
    second->Source(0).value = 10;
    second->ComputeHash(false, false, &h2);
    EXPECT_NE(h1, h2);
    EXPECT_FALSE(second->IsEquivalentTo(30, false, false, table));
    // A non-commutative opcode keeps its order.
    TestInstruction* sub = Define(335, 32, {9, 4});
    EXPECT_FALSE(sub->HasSwappedSourceOrder());
    EXPECT_FALSE(sub->IsEquivalentTo(30, false, false, table));
    EXPECT_TRUE(IsCommutativeOpcode(334));
    EXPECT_TRUE(IsCommutativeOpcode(396));
    EXPECT_FALSE(IsCommutativeOpcode(335));
}

TEST_F(IRAnalysisTest, PlainMovesHashAsTheTypedMove) {
    TestInstruction* move = Define(kIROpcodeMove, 20, {3});
    TestInstruction* typed = Define(300, 21, {3});
    uint32_t h1 = 0;
    uint32_t h2 = 0;
    move->ComputeHash(true, false, &h1);
    typed->ComputeHash(true, false, &h2);
    EXPECT_EQ(h1, h2);
    move->kindId = typed->kindId;
    EXPECT_TRUE(move->IsEquivalentTo(21, true, false, table));
    uint32_t h3 = 0;
    move->ComputeHash(true, true, &h3);
    EXPECT_NE(h1, h3) << "the override flag keeps the opcode";
}

TEST_F(IRAnalysisTest, ResolveSourceConstant) {
    Load(1, 0x40000000);
    Define(kIROpcodeMove, 2, {1});
    Define(kIROpcodeMove, 3, {2});
    TestInstruction* user = Define(334, 4, {3, 3});
    uint32_t found = 9;
    uint32_t value = 0;
    EXPECT_EQ(user->ResolveSourceConstant(table, 0, &found, &value), 1u);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(value, 0x40000000u);

    // A join of two loads of different constants, and of equal ones.
    Load(10, 1);
    Load(11, 2);
    Load(12, 1);
    Define(kIROpcodeMergeA, 13, {10, 11});
    Define(kIROpcodeMergeA, 14, {10, 12});
    TestInstruction* joins = Define(334, 15, {13, 14});
    EXPECT_EQ(joins->ResolveSourceConstant(table, 0, &found, &value), 0u);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(joins->ResolveSourceConstant(table, 1, &found, &value), 1u);
    EXPECT_EQ(value, 1u);

    // A copy cycle ends.
    Define(kIROpcodeMove, 20, {21});
    Define(kIROpcodeMove, 21, {20});
    TestInstruction* cycle = Define(334, 22, {20});
    EXPECT_EQ(cycle->ResolveSourceConstant(table, 0, &found, &value), 0u);
    EXPECT_EQ(found, 0u);
    // An undefined register.
    TestInstruction* orphan = Define(334, 23, {40});
    EXPECT_EQ(orphan->ResolveSourceConstant(table, 0, &found, &value), 0u);
}

TEST_F(IRAnalysisTest, SourceConstantsWithModifiers) {
    ConstantValueMap* map = nullptr;
    ASSERT_EQ(CreateConstantValueMap(&map), kStatusOk);
    map->InsertValue(5, 0xBF800000);  // -1.0f
    map->InsertValue(6, static_cast<uint32_t>(-7));
    SetComponentValue(map, 5, 2, 0x3F800000);
    TestInstruction* i = Make(16, 334, 1, 3);
    i->SetSourceRegister(0, 5, 0);
    i->SetSourceRegister(1, 6, 0);
    i->SetSourceImmediate(2, 0x12345678, nullptr);
    struct Case {
        uint32_t source, type;
        bool abs, negate;
        uint32_t found, value;
    };
    const Case cases[] = {
        {0, kIRTypeFloat, true, false, 1, 0x3F800000},
        {0, kIRTypeFloat, false, true, 1, 0x3F800000},
        {0, kIRTypeFloat, true, true, 1, 0xBF800000},
        {1, kIRTypeS32, true, false, 1, 7},
        {1, kIRTypeS32, false, true, 1, 7},
        {1, kIRTypeU32, true, false, 1, static_cast<uint32_t>(-7)},
        {1, kIRTypeU32, false, true, 0, 0},
        {2, kIRTypeFloat, true, true, 1, 0x12345678},
    };
    for (const Case& c : cases) {
        uint32_t found = 9;
        uint32_t value = 9;
        i->GetSourceConstantValue(c.source, c.type, c.abs, c.negate, map, &found, &value);
        EXPECT_EQ(found, c.found) << c.source << " " << c.type;
        EXPECT_EQ(value, c.value) << c.source << " " << c.type;
    }
    uint32_t found = 0;
    uint32_t value = 0;
    i->GetSourceConstantBits(0, 2, kIRTypeFloat, false, true, map, &found, &value);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(value, 0xBF800000u);
    i->GetSourceConstantBits(0, 1, kIRTypeFloat, false, false, map, &found, &value);
    EXPECT_EQ(found, 0u);
    ReleaseConstantValueMap(&map);
}

TEST_F(IRAnalysisTest, MarkTransitiveProducers) {
    TestInstruction* a0 = Define(334, 1, {});
    TestInstruction* a1 = Define(334, 2, {1});
    TestInstruction* guarded = Define(334, 3, {});
    guarded->producerGuard = 1;
    // A value that differs between channels and one that is the same only
    // inside the divergent region of block 3: neither they nor what only
    // they read are marked.
    TestInstruction* behindVarying = Define(334, 6, {});
    TestInstruction* varying = Define(334, 7, {6});
    varying->uniformityValue = -1;
    TestInstruction* behindRegion = Define(334, 8, {});
    TestInstruction* region = Define(334, 9, {8});
    region->uniformityValue = 3;
    TestInstruction* a2 = Define(334, 4, {2, 3, 2, 7, 9});
    TestInstruction* unrelated = Define(334, 5, {});
    EXPECT_EQ(a2->MarkTransitiveProducers(table), kStatusOk);
    EXPECT_TRUE(a2->AllChannels());
    EXPECT_TRUE(a1->AllChannels());
    EXPECT_TRUE(a0->AllChannels());
    EXPECT_FALSE(guarded->AllChannels());
    EXPECT_FALSE(unrelated->AllChannels());
    for (TestInstruction* i : {varying, behindVarying, region, behindRegion})
        EXPECT_FALSE(i->AllChannels()) << i->Destination(0).value;
}

TEST_F(IRAnalysisTest, TiedSourceMoves) {
    RecordingEmitter emitter;
    TestInstruction* i = Make(16, 334, 1, 1);
    i->Destination(0).value = 12;
    i->Destination(0).channel = 0x1;
    i->AddPreservedDestinationSources();
    EXPECT_EQ(i->EmitTiedSourceMove(&emitter, 0), kStatusOk);
    EXPECT_TRUE(emitter.appended.empty()) << "the tied source already names the destination";
    i->Source(1).value = 30;
    i->channelGroup = 1;
    EXPECT_EQ(i->EmitTiedSourceMoves(&emitter), kStatusOk);
    ASSERT_EQ(emitter.appended.size(), 1u);
    const RecordedInstruction& mov = emitter.appended[0];
    EXPECT_EQ(mov.bytes[0] & 0x7F, kNativeOpcodeMov);
    EXPECT_EQ(mov.bytes[2] >> 5, 3);  // SIMD8
    EXPECT_EQ(mov.bytes[6] & 0xF, 0) << "a region move's destination sub-register is not a mask";
    EXPECT_EQ(mov.quarter, 1u);
    EXPECT_EQ(mov.destinationRegister, 12u);
    EXPECT_EQ(mov.sourceRegister, 30u);
}

TEST_F(IRAnalysisTest, NativeSourceRegions) {
    RecordingWriter writer;
    SetNativeSourceRegion(&writer, 0, 8, 8, 1);
    EXPECT_EQ(writer.bytes[10], 1 | 3 << 2 | 4 << 5);
    EXPECT_EQ(writer.bytes[11] & 1, 0);
    SetNativeSourceRegion(&writer, 1, 256, 1, 4);
    EXPECT_EQ(writer.bytes[14], 3 | 0 << 2 | (9 & 7) << 5);
    EXPECT_EQ(writer.bytes[15] & 1, 1);
    SetNativeSourceRegion(&writer, 2, 1, 1, 1);  // no such source
    EXPECT_EQ(writer.bytes[12], 0);
}

TEST_F(IRAnalysisTest, OperandPacking) {
    TestInstruction* i = Make(16, 334, 1, 2);
    i->SetSourceRegister(0, 1, 0);
    i->Source(0).SetPacking(2);
    i->SetOperandPacking({true, 0}, 1, false);
    EXPECT_EQ(i->Source(0).Packing(), 1u);
    EXPECT_TRUE(i->Source(0).HasHalfFlag()) << "a scalar source takes the half flag";
    i->SetOperandPacking({true, 0}, 0, true);
    EXPECT_EQ(i->Source(0).Packing(), 0u);
    EXPECT_FALSE(i->Source(0).HasHalfFlag());
    i->SetSourceImmediate(1, 3, nullptr);
    i->Source(1).SetPacking(3);
    i->SetOperandPacking({true, 1}, 2, false);
    EXPECT_EQ(i->Source(1).Packing(), 1u) << "immediates pack at most in halves";
    i->Destination(0).SetPacking(2);
    i->SetOperandPacking({false, 0}, 3, true);
    EXPECT_EQ(i->Destination(0).Packing(), 3u);
    EXPECT_TRUE(i->Destination(0).HasHalfFlag());
}

TEST_F(IRAnalysisTest, FixedDestinationNumbering) {
    TestInstruction* i = Make(16, 334, 3, 0);
    i->fixedMask = 0x5;
    i->Destination(0).registerCount = 2;
    i->Destination(2).registerCount = 1;
    uint32_t counter = 40;
    i->NumberFixedDestinations(&counter);
    EXPECT_EQ(i->Destination(0).value, 40u);
    EXPECT_EQ(i->Destination(2).value, 42u);
    EXPECT_EQ(counter, 43u);
    FixedRegisterNumbering state{100, 3};
    i->NumberFixedDestinationsFromBase(&state);
    EXPECT_EQ(i->Destination(0).value, 103u);
    EXPECT_EQ(i->Destination(2).value, 104u);

    RegisterLayout layout(0, 1, 1, 1, 0);
    layout.fixedRegisterCount = 10;
    layout.registersAfterPayload = 2;
    layout.payloadDestinationTable[0] = 7;
    layout.payloadDestinationTable[2] = 12;  // at the limit: not usable
    layout.secondPayloadDestinationTable[2] = 11;
    i->AssignPayloadDestinationRegisters(&layout);
    EXPECT_EQ(i->Destination(0).value, 7u);
    EXPECT_EQ(i->Destination(2).value, 0u);
    i->AssignSecondPayloadDestinationRegisters(&layout);
    EXPECT_EQ(i->Destination(2).value, 11u);

    uint32_t reg = 5;
    uint32_t offset = 6;
    RegisterOffsetDescriptor narrow{0};
    AdvanceRegisterOffset(&reg, &offset, 11, &narrow);
    EXPECT_EQ(reg, 7u);
    EXPECT_EQ(offset, 1u);
    RegisterOffsetDescriptor wide{1};
    AdvanceRegisterOffset(&reg, &offset, 15, &wide);
    EXPECT_EQ(reg, 8u);
    EXPECT_EQ(offset, 0u);
}

TEST_F(IRAnalysisTest, RegisterSetsOfLiveness) {
    TestInstruction* add = Make(16, 334, 1, 2);
    add->Destination(0).value = 70;
    add->SetSourceRegister(0, 3, 0);
    add->SetSourceRegister(1, 4, 0);
    BitSet set;
    uint32_t changed = 0;
    add->AddDestinationsToRegisterSet(4, &set, &changed);
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(set.Size(), 71u);
    EXPECT_TRUE(set.TestBit(70));
    changed = 0;
    add->AddDestinationsToRegisterSet(4, &set, &changed);
    EXPECT_EQ(changed, 0u);
    set.SetBit(3);
    add->PropagateRegisterSet(&set, &changed);
    EXPECT_EQ(changed, 1u);
    EXPECT_FALSE(set.TestBit(3));

    TestInstruction* move = Make(0, kIROpcodeMove, 1, 1);
    move->Destination(0).value = 9;
    move->SetSourceRegister(0, 8, 0);
    set.SetBit(8);
    set.SetBit(9);
    changed = 0;
    move->PropagateRegisterSet(&set, &changed);
    EXPECT_EQ(changed, 0u) << "a move whose destination is dead keeps its source dead";
    set.ClearBit(9);
    move->PropagateRegisterSet(&set, &changed);
    EXPECT_FALSE(set.TestBit(8));
}

}  // namespace
