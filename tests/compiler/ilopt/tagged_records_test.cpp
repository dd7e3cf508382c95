// Tagged record writes of compute programs: the reservation, bounds tests
// and stores; bad tags and other program types.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/backend/back_end_compute_program.h"
#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using backend_test::Instruction;
using ilopt_test::Opcodes;
using ilopt_test::Temp;
using ilopt_test::TempSource;
using Ops = std::vector<uint32_t>;

class RecordTest : public testing::Test {
  protected:
    RecordTest() {
        EXPECT_EQ(CreateBackEndComputeProgram(&device.optimizer, 3, &program), kStatusOk);
        program->DeclareTemporaries(8);
    }
    ~RecordTest() override { ReleaseBackEndComputeProgram(&program); }
    // A record with identifier register 5 and arguments of the given tags.
    void Record(std::vector<uint32_t> tags, uint32_t identifierTag = 3) {
        Instruction in(449);
        ASSERT_EQ(in.Record().SetOperandCapacity(4, 1 + static_cast<uint32_t>(tags.size())),
                  kStatusOk);
        in.Dst(0, Temp(1, 1)).Dst(1, backend_test::Destination(kILRegTemporary, 7, 0xF));
        in.Src(0, TempSource(5));
        in.Record().SetSourceTag(0, identifierTag);
        for (uint32_t j = 0; j < tags.size(); ++j) {
            in.Src(1 + j, TempSource(2));
            in.Record().SetSourceTag(1 + j, tags[j]);
        }
        EXPECT_EQ(program->InsertILInstruction(in), kStatusOk);
    }
    CompilerStatus Lower() {
        EXPECT_EQ(backend_test::InsertOpcode(program, 450), kStatusOk);
        EXPECT_EQ(device.optimizer.BuildCodeUnits(program), kStatusOk);
        return device.optimizer.LowerTaggedRecordWrites(program);
    }
    backend_test::Device device{11, 2};
    BackEndComputeProgram* program = nullptr;
};

TEST_F(RecordTest, OneArgumentRecord) {
    Record({1});
    ASSERT_EQ(Lower(), kStatusOk);
    const Ops expected = {324, 89, 226, 226, 311, 89, 311, 89,  311, 89, 1,
                          228, 89, 226, 311, 229, 1,  229, 228, 1,   229};
    EXPECT_EQ(Opcodes(program->GetCodeUnit(0, 0)->Instructions()), expected);
    const auto list = ilopt_test::Records(program->GetCodeUnit(0, 0)->Instructions());
    EXPECT_EQ(list[0]->GetSourceLiteral(1, 0), 12u);  // record size
    EXPECT_EQ(list[4]->GetSourceLiteral(1, 0), 5u);   // identifier
    EXPECT_EQ(list[6]->GetSourceLiteral(1, 0), 1u);   // tag
    EXPECT_EQ(ILOperandType(list[8]->GetSource(1)), uint32_t{kILRegTemporary});
    EXPECT_EQ(ILTokenCompareKind(list[3]->Token()), 6u);  // b <= size
    EXPECT_EQ(ILOperandType(list[3]->GetSource(1)), uint32_t{kILRegConstantRegister});
    EXPECT_EQ(ILTokenCompareKind(list[2]->Token()), 3u);       // b >= a
    EXPECT_EQ(list[14]->GetSourceLiteral(1, 0), 0xFFFFFFFFu);  // marker
}

TEST_F(RecordTest, SizeRegisterIsShared) {
    Record({1});
    Record({2, 5});
    ASSERT_EQ(Lower(), kStatusOk);
    uint32_t registers = 0;
    for (const ILInstruction* in : ilopt_test::Records(program->GetCodeUnit(0, 0)->Instructions()))
        if (in->Opcode() == 226 && ILOperandType(in->GetSource(1)) == kILRegConstantRegister)
            registers |= 1u << ILOperandIndex(in->GetSource(1));
    EXPECT_EQ(__builtin_popcount(registers), 1);
}

TEST_F(RecordTest, BadTagsFail) {
    Record({1});
    EXPECT_EQ(backend_test::InsertOpcode(program, 450), kStatusOk);
    ASSERT_EQ(device.optimizer.BuildCodeUnits(program), kStatusOk);
    ILInstruction* record = nullptr;
    ASSERT_TRUE(program->GetCodeUnit(0, 0)->Instructions()->At(0, &record));
    for (uint32_t tag : {0u, 8u}) {
        record->SetSourceTag(1, tag);
        EXPECT_EQ(device.optimizer.LowerTaggedRecordWrites(program), kStatusFailed) << tag;
    }
}

TEST(RecordOtherPrograms, OnlyComputeProgramsLowerRecords) {
    backend_test::Device device(11, 2);
    ilopt_test::Program p(device);
    p.MovImm(Temp(1), 1).End();
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    EXPECT_EQ(device.optimizer.LowerTaggedRecordWrites(p.p), kStatusOk);
}

}  // namespace
