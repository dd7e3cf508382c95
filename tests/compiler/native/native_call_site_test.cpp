// Call-site records of selectable subroutines: positions recorded while a
// variant is encoded, corrected by nop insertion and compaction, and turned
// into the distances of the program's function tables.
#include <gtest/gtest.h>

#include <map>

#include "compiler/native/instruction_compactor.h"
#include "tests/compiler/native/native_program_builder.h"

namespace {

// One interface (index 2, two call sites, two function tables) over
// subroutines 0-2; table 7 lists subroutines 0 and 2, table 8 subroutine 1.
// Call site 0 reaches 0 and 1, call site 1 (never recorded) reaches 2.
class Tables : public NativeSubroutineTables {
  public:
    bool InterfaceRange(uint32_t* lowest, uint32_t* highest) const override {
        *lowest = 0;
        *highest = 2;
        return true;
    }
    bool IsInterfaceDeclared(uint32_t index) const override { return index == 2; }
    bool Interface(uint32_t, NativeSubroutineInterface* out) const override {
        out->arraySize = 1;
        out->callSiteCount = 2;
        out->functionTableCount = 2;
        out->functionTableIds = tableIds;
        out->targets = targets;
        return true;
    }
    bool FunctionTable(uint32_t id, uint32_t* entryCount, const uint32_t** subroutineIds,
                       uint32_t** outputWords) override {
        if (id == 7) {
            *entryCount = 2;
            *subroutineIds = ids7;
            *outputWords = words7;
        } else if (id == 8) {
            *entryCount = 1;
            *subroutineIds = ids8;
            *outputWords = words8;
        } else {
            return false;
        }
        return true;
    }
    bool IsSubroutineDeclared(uint32_t id) const override { return id < 3; }
    uint32_t SubroutineCount() const override { return 3; }

    uint32_t tableIds[2] = {7, 8};
    uint32_t targets[4] = {0, 1, 2, 2};
    uint32_t ids7[2] = {0, 2};
    uint32_t ids8[1] = {1};
    uint32_t words7[8] = {};
    uint32_t words8[4] = {};
};

class Program : public PlainProgramView {
  public:
    NativeSubroutineTables* GetSubroutineTables() override { return &tables; }
    Tables tables;
};

// branch through r50 (the call site), then padding, then the bodies.
void BuildCallSite(ProgramBuilder& b, uint32_t padding) {
    b.AluImm(kOpAdd, 50, 50, 0);
    EXPECT_EQ(b.emitter->RecordCallSite(2, 0), 1u);
    NativeInstructionWriter* w = b.Begin(kOpBranchDiverge, 1);
    w->SetSourceRegister(0, kFileGeneral, 50, 0, kTypeD);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    b.Append(w);
    for (uint32_t i = 0; i < padding; ++i) b.AluImm(kOpAdd, 21, 21, 1);
    EXPECT_EQ(b.emitter->RecordEntryPoint(0), 1u);
    b.AluImm(kOpAdd, 22, 22, 1);
    EXPECT_EQ(b.emitter->RecordEntryPoint(1), 1u);
    b.AluImm(kOpAdd, 23, 23, 1);
}

uint32_t Position(CallSiteRecord& record, uint32_t subroutine) {
    uint32_t v = 0xdead;
    record.entryPoints.Find(subroutine, &v);
    return v;
}

TEST(NativeCallSites, DistancesReachTheFunctionTables) {
    for (int32_t family : {9, 10, 11}) {
        ProgramBuilder b(family, 8);
        BuildCallSite(b, 3);
        Program program;
        program.tables.words7[4 * 1 + 0] = 77;  // subroutine 2: set before, kept
        ASSERT_EQ(b.emitter->ProcessVariantRecords(&program), 1u) << family;
        // call site at unit 2, subroutine 0 at unit 10, subroutine 1 at 12.
        const uint32_t scale = family > 9 ? 8 : 1;
        EXPECT_EQ(program.tables.words7[0], 8 * scale) << family;
        EXPECT_EQ(program.tables.words8[0], 10 * scale) << family;
        // Subroutine 2 is reached from no recorded call site: a word already
        // set stays, an empty one gets 2.
        EXPECT_EQ(program.tables.words7[4], 77u) << family;
        program.tables.words7[4] = 0;
        ASSERT_EQ(b.emitter->ProcessVariantRecords(&program), 1u);
        EXPECT_EQ(program.tables.words7[4], 2 * scale) << family;
    }
}

TEST(NativeCallSites, EmptyVariantIsSkippedAndClearEmptiesBoth) {
    ProgramBuilder b(9, 8);
    b.MovImm(50, 0);
    EXPECT_EQ(b.emitter->RecordEntryPoint(0), 1u);
    Program program;
    program.tables.words7[0] = 5;
    EXPECT_EQ(b.emitter->ProcessVariantRecords(&program), 1u);
    EXPECT_EQ(program.tables.words7[0], 5u);
    EXPECT_EQ(b.emitter->RecordCallSite(2, 0), 1u);
    EXPECT_EQ(b.emitter->ClearVariantRecord(0), 1u);
    EXPECT_EQ(b.emitter->callSiteRecords[0].callSites.entryCount, 0u);
    EXPECT_EQ(b.emitter->callSiteRecords[0].entryPoints.entryCount, 0u);
    EXPECT_EQ(b.emitter->ClearVariantRecord(3), 2u);
}

TEST(NativeCallSites, InsertionsMoveRecordedPositions) {
    ProgramBuilder b(9, 8);
    for (int i = 0; i < 4; ++i) b.MovImm(30, i);
    EXPECT_EQ(b.emitter->RecordEntryPoint(4), 1u);
    b.MovImm(31, 0);
    ASSERT_EQ(Position(b.emitter->callSiteRecords[0], 4), 8u);
    ASSERT_EQ(b.emitter->InsertNopAt(16), 1u);
    EXPECT_EQ(Position(b.emitter->callSiteRecords[0], 4), 10u);
}

// Family 9: a call site whose target lies beyond the 16-bit range becomes an
// add of the register to the instruction pointer; its distances are in bytes.
TEST(NativeCallSites, FarCallSiteBecomesAnAddToTheInstructionPointer) {
    ProgramBuilder b(9, 8);
    BuildCallSite(b, 16400);
    Program program;
    ASSERT_EQ(b.emitter->ProcessVariantRecords(&program), 1u);
    const std::vector<uint8_t> code = b.Code();
    NativeKit kit(9);
    NativeInstructionReader* r = kit.Read(&code[16]);
    EXPECT_EQ(r->Opcode(), kOpAdd);
    EXPECT_EQ(r->GetDestinationRegisterFile(), kFileArchitecture);
    EXPECT_EQ(r->GetSourceRegisterFile(1), kFileGeneral);
    EXPECT_EQ(r->GetSourceRegister(1), 50u);
    EXPECT_EQ(program.tables.words7[0], (16400u + 1) * 16);
    EXPECT_EQ(program.tables.words8[0], (16400u + 2) * 16);
}

// Compaction keeps the recorded positions on their instructions; a register
// branch that is a recorded call site no longer prevents it.
TEST(NativeCallSites, CompactionMovesRecordedPositions) {
    for (int32_t family : {9, 11}) {
        ProgramBuilder b(family, 8);
        BuildCallSite(b, 2);
        ASSERT_EQ(b.emitter->CompactCode(), 1u) << family;
        CallSiteRecord& record = b.emitter->callSiteRecords[0];
        uint32_t site = 0;
        ASSERT_TRUE(record.callSites.Find(CallSiteMap::Key(0, 2), &site));
        // add (compacted), branch (16 bytes), adds (compacted).
        EXPECT_EQ(site, 1u) << family;
        EXPECT_EQ(Position(record, 0), 5u) << family;
        EXPECT_EQ(Position(record, 1), 6u) << family;
        EXPECT_EQ(b.emitter->CodeSize(), 8u * 7) << family;
    }
    // Without a record the register branch keeps the kernel uncompacted.
    ProgramBuilder b(9, 8);
    BuildCallSite(b, 2);
    EXPECT_EQ(b.emitter->ClearVariantRecord(0), 1u);
    const uint32_t size = b.emitter->CodeSize();
    ASSERT_EQ(b.emitter->CompactCode(), 1u);
    EXPECT_EQ(b.emitter->CodeSize(), size);
}

TEST(NativeCallSites, CallSiteMapKeepsNewestFirst) {
    CallSiteMap map;
    const uint64_t key = CallSiteMap::Key(3, 4);
    EXPECT_EQ(key, (3u << 16) | 4u);
    EXPECT_EQ(CallSiteMap::Hash(key), static_cast<uint32_t>(key * 2));
    ASSERT_TRUE(map.Insert(key, 1));
    ASSERT_TRUE(map.Insert(key, 2));
    uint32_t v = 0;
    EXPECT_TRUE(map.RemoveKey(key, &v));
    EXPECT_EQ(v, 2u);
    EXPECT_TRUE(map.Find(key, &v));
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(map.RemoveKey(key, &v));
    EXPECT_FALSE(map.RemoveKey(key, &v));
    EXPECT_EQ(map.entryCount, 0u);
}

}  // namespace
