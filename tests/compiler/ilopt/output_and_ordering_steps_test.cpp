// Dead output write removal and ordered memory-access marking.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/device_limits.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ilopt/indexed_declaration_trimming.h"
#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using backend_test::Instruction;
using ilopt_test::InputSource;
using ilopt_test::Opcodes;
using ilopt_test::Out;
using ilopt_test::Program;
using ilopt_test::Temp;
using ilopt_test::TempSource;
using Ops = std::vector<uint32_t>;

class DeadOutputTest : public testing::Test {
  protected:
    // Live masks: output r's component c is read when bit r of live[c] is set.
    void Remove(Program& p, std::array<int32_t, 4> live) {
        p.End();
        for (uint32_t c = 0; c < 4; ++c) p->GetRegisterFileSet()->componentMasks[c] = live[c];
        ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
        ASSERT_EQ(device.optimizer.RemoveDeadOutputWrites(p.p), kStatusOk);
    }
    std::vector<const ILInstruction*> Main(Program& p) {
        return ilopt_test::Records(p->GetCodeUnit(0, 0)->Instructions());
    }
    backend_test::Device device{11, 2};
};

TEST_F(DeadOutputTest, UnreadComponentsAreDropped) {
    Program p(device);
    p->DeclareOutput(4, 1, 4, 0xF);  // position
    p->DeclareOutput(5, 8, 5, 0xF);  // point size
    p.Mov(Out(3), InputSource(0));
    p.Mov(Out(3, 0xC), InputSource(1));
    p.Mov(Out(4), InputSource(0)).Mov(Out(5), InputSource(0)).Mov(Out(1), InputSource(0));
    // Output 3 is read in x and y only; nothing else is read.
    Remove(p, {1 << 3, 1 << 3, 0, 0});
    const auto list = Main(p);
    ASSERT_EQ(Opcodes(p->GetCodeUnit(0, 0)->Instructions()), (Ops{1, 1, 1}));
    EXPECT_EQ(ILOperandWriteMask(list[0]->GetDestination(0)), 0x3u);
    EXPECT_EQ(ILOperandIndex(list[1]->GetDestination(0)), 4u);
    EXPECT_EQ(ILOperandWriteMask(list[1]->GetDestination(0)), 0xFu);
    EXPECT_EQ(ILOperandIndex(list[2]->GetDestination(0)), 5u);
}

TEST_F(DeadOutputTest, ReadBackOutputsAreRenamed) {
    Program p(device);
    p.Mov(Out(1), InputSource(0)).Mov(Out(2), InputSource(1));
    p.Op(12, Out(3),
         {ilopt_test::TempSource(0), backend_test::Source(kILRegOutput, 1, kILIdentitySwizzle)});
    Remove(p, {1 << 3 | 1 << 2, 0, 0, 0});
    const auto list = Main(p);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(ILOperandType(list[0]->GetDestination(0)), uint32_t{kILRegTemporary});
    EXPECT_EQ(ILOperandType(list[2]->GetSource(1)), uint32_t{kILRegTemporary});
    EXPECT_EQ(ILOperandIndex(list[2]->GetSource(1)), ILOperandIndex(list[0]->GetDestination(0)));
    EXPECT_EQ(ILOperandType(list[1]->GetDestination(0)), uint32_t{kILRegOutput});
    EXPECT_EQ(ILOperandWriteMask(list[1]->GetDestination(0)), 0xFu);
}

TEST_F(DeadOutputTest, EverythingReadChangesNothing) {
    Program p(device);
    p.Mov(Out(1, 0x2), InputSource(0));
    Remove(p, {-1, -1, -1, -1});
    EXPECT_EQ(ILOperandWriteMask(Main(p)[0]->GetDestination(0)), 0x2u);
}

uint32_t Ordering(const ILInstruction* in) {
    return (in->Token() >> 17) & 0xF;
}

TEST(OrderedMemory, MarksToTheEndOfTheBlock) {
    backend_test::Device device(11, 2);
    Program p(device);
    auto access = [&](uint32_t alreadyMarked = 0) {
        Instruction in(310);
        in.Token(alreadyMarked << 17).Dst(0, Temp(2, 1)).Src(0, TempSource(5)).Immediate(1, 0);
        in.Src(2, backend_test::Source(19, 1, 0x00));
        p.Add(in);
    };
    access();                       // 0: before the point
    p.IfNonZero(TempSource(0, 0));  // 1
    p.Token(465);                   // 2
    access();                       // 3
    p.Token(228);                   // 4
    access(3);                      // 5: keeps its field
    access();                       // 6
    p.Token(229);                   // 7
    access();                       // 8: after the block
    p.Token(465);                   // 9: at depth 0 of the body
    access();                       // 10
    p.End();
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ASSERT_EQ(device.optimizer.MarkOrderedMemoryAccesses(p.p), kStatusOk);
    const auto list = ilopt_test::Records(p->GetCodeUnit(0, 0)->Instructions());
    const std::vector<uint32_t> expected = {0, 0, 0, 12, 0, 3, 12, 0, 0, 0, 12};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Ordering(list[i]), expected[i]) << i;
}

}  // namespace

namespace {

TEST(IndexedDeclarations, ArraysAndMarksAreNarrowed) {
    backend_test::Device device(11, 2);
    Program p(device, 4);
    for (uint32_t a : {10u, 20u, 30u}) p->DeclareIndexedTempArray(a, 8);
    ILRegisterFileSet* set = p->GetRegisterFileSet();
    set->inputTable->SetIndexedFlag(1, 1);
    set->outputTable->SetIndexedFlag12(2, 1);
    set->outputTable->SetIndexedFlag12(1, 0);
    auto write = [&](uint32_t array, int64_t offset, bool relative) {
        Instruction in(1);
        ILOperand d = Temp(array);
        d = relative ? ILWithBit(d, kILDstRelative, true) : ILWithBit(d, kILDstOffset, true);
        in.Dst(0, d).Src(0, InputSource(0));
        if (relative) in.Record().SetDestinationRelativeIndex(0, TempSource(0, 0));
        in.Record().SetDestinationOffset(0, offset);
        p.Add(in);
    };
    write(10, 0, false);
    write(10, 3, false);
    write(20, 0, true);
    Instruction read(1);
    read.Dst(0, Temp(1)).Src(0, ILWithBit(TempSource(30, 0x50), kILSrcOffset, true));  // xxyy
    read.Record().SetSourceOffset(0, 2);
    p.Add(read);
    p.Mov(Out(0), InputSource(1));
    ASSERT_TRUE(set->inputTable->IsIndexable());
    p.End();
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    // Mark outputs 2 and 5 only after the scan of the IL, as the declarations
    // left them.
    p->DeclareOutput(5, 5, 5, 0xF);
    set->outputTable->SetIndexedFlag12(5, 1);
    ASSERT_EQ(TrimIndexedDeclarations(&device.optimizer, p.p), kStatusOk);
    const ILIndexedTempTable* arrays = set->indexedTempArrays;
    EXPECT_EQ(arrays->GetTempArrayWord(10), 4u);
    EXPECT_EQ(arrays->GetTempArrayWord(20), 8u);
    EXPECT_EQ(arrays->GetTempArrayWord(30), 1u);
    EXPECT_EQ(arrays->GetTempArrayMaskByte(30) & 0xF, 0x3u);
    EXPECT_NE(arrays->GetTempArrayFlag9(20), 0u);
    EXPECT_FALSE(set->inputTable->IsIndexedRegister(1));
    // Outputs were indexable but no instruction indexes them: every mark
    // goes.
    for (uint32_t r = 0; r <= 5; ++r) EXPECT_FALSE(set->outputTable->IsIndexedRegister12(r)) << r;
}

}  // namespace

namespace {

TEST(IndexedDeclarations, RelativeOutputsBecomeOneRange) {
    backend_test::Device device(11, 2);
    Program p(device, 4);
    p->DeclareOutput(5, 5, 5, 0xF);
    ILOutputTable* outputs = p->GetRegisterFileSet()->outputTable;
    Instruction in(1);
    in.Dst(0, ILWithBit(Out(2), kILDstRelative, true)).Src(0, InputSource(0));
    in.Record().SetDestinationRelativeIndex(0, TempSource(0, 0));
    p.Add(in).End();
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    for (uint32_t r = 0; r <= 5; ++r) outputs->SetIndexedFlag12(r, r == 2 || r == 5);
    ASSERT_EQ(TrimIndexedDeclarations(&device.optimizer, p.p), kStatusOk);
    for (uint32_t r = 0; r <= 5; ++r) EXPECT_EQ(outputs->IsIndexedRegister12(r), r >= 2) << r;
}

}  // namespace

namespace {

TEST(IndexedPlacement, KindsWithinTheBudget) {
    struct Case {
        uint32_t family;
        std::vector<uint32_t> lengths;  // one component each: cost = length
        bool relativeFirst;
        std::vector<uint32_t> kind0, kind3;  // placed arrays (indices 10, 11, ...)
    };
    const Case cases[] = {
        {11, {30, 20, 10}, false, {10, 12}, {10, 12}},
        {11, {41}, false, {}, {}},
        {11, {30}, true, {10}, {10}},
        {9, {30}, true, {}, {10}},
    };
    for (const Case& c : cases) {
        backend_test::Device device(c.family, 2);
        Program p(device, 4);
        for (uint32_t k = 0; k < c.lengths.size(); ++k) {
            p->DeclareIndexedTempArray(10 + k, c.lengths[k]);
            p->AddTempArrayMask(10 + k, 1);
        }
        if (c.relativeFirst) p->SetTempArrayFlag(10);
        ASSERT_EQ(device.optimizer.PlaceIndexedTemporaries(p.p), kStatusOk);
        const ILIndexedTempTable* arrays = p->GetRegisterFileSet()->indexedTempArrays;
        std::vector<uint32_t> kind0, kind3;
        for (uint32_t k = 0; k < c.lengths.size(); ++k) {
            if (arrays->GetTempArrayByte(10 + k, 0)) kind0.push_back(10 + k);
            if (arrays->GetTempArrayByte(10 + k, 3)) kind3.push_back(10 + k);
        }
        EXPECT_EQ(kind0, c.kind0) << c.family;
        EXPECT_EQ(kind3, c.kind3) << c.family;
    }
}

// The promotion budget of compute programs: what the registers leave beside
// the thread-id payload at each SIMD width from the chosen one up.
TEST(PromotionBudget, ComputeProgramsAndOtherClients) {
    struct Case {
        uint32_t family;
        int32_t clientMode;
        bool packedIds;   // capability byte 32 bit 5
        uint32_t idsA, idsB, localIndex;
        uint32_t size[3];
        uint8_t flag0;
        std::vector<uint32_t> type7;
        uint32_t expected;
    };
    // R = 128 registers, 100 constant registers, capacity C = 4 * 4 * 16 = 256.
    const Case cases[] = {
        // 8x8x1 is at most C / 2: widths 8, 16, 32 leave 14, 25 and 42
        // registers per thread; index 1 costs 1, 1 and 2.
        {9, 0, true, 1, 0, 0, {8, 8, 1}, 1, {}, 26},
        // Index 15 costs 2, 4 and 8; unpacked ids 4, 8 and 16.
        {9, 0, true, 7, 0, 1, {8, 8, 1}, 1, {}, 24},
        {11, 0, false, 7, 0, 1, {8, 8, 1}, 1, {}, 20},
        // Flag word B bit 1 asks for y and z too: index 7 costs 2.
        {10, 0, true, 1, 2, 0, {8, 8, 1}, 1, {}, 24},
        // 300 threads: above C, width 32 only: 128 / 10 = 12 registers.
        {9, 0, true, 1, 0, 0, {300, 1, 1}, 1, {}, 20},
        // The stage flag clear starts at width 8 whatever the size: 128 / 38
        // leaves 3 registers, less the id's 1.
        {9, 0, true, 1, 0, 0, {300, 1, 1}, 0, {}, 4},
        // No id at all is charged as index 1.
        {9, 0, true, 0, 0, 0, {8, 8, 1}, 1, {}, 26},
        // Core family 12 and the compute-only client.
        {12, 0, true, 1, 0, 0, {8, 8, 1}, 1, {}, 96},
        {9, 3, true, 5, 0, 0, {8, 8, 1}, 1, {0, 3, 6}, (100 - 1 - 8 - 3) * 2},
        {9, 3, true, 7, 0, 1, {8, 8, 1}, 1, {}, (100 - 5 - 12) * 2},
    };
    for (const Case& c : cases) {
        backend_test::Device device(c.family, c.clientMode);
        DeviceLimits& limits = *device.optimizer.GetDeviceLimits();
        limits.w[19] = 128;
        limits.w[32] = 100;
        limits.w[38] = 4;
        limits.w[42] = 4;
        uint8_t& caps = device.optimizer.GetBackendContext()->capabilities[32];
        caps = c.packedIds ? caps | 0x20 : caps & ~0x20;
        BackEndComputeProgram* compute = nullptr;
        ASSERT_EQ(CreateBackEndComputeProgram(&device.optimizer, 3, &compute), kStatusOk);
        BackEndProgram* program = compute;
        ComputeStageProperties* stage = compute->GetStageProperties();
        stage->flag0 = c.flag0;
        stage->usage43Mask = c.idsA;
        stage->usage45Mask = c.idsB;
        stage->usage47Mask = c.localIndex;
        stage->sizeX = c.size[0];
        stage->sizeY = c.size[1];
        stage->sizeZ = c.size[2];
        for (uint32_t r : c.type7) program->DeclareRegisterType7(r);
        EXPECT_EQ(device.optimizer.GetPromotionRegisterBudget(program), c.expected)
            << c.family << " " << c.idsA << " " << c.size[0];
        BackEndProgram::Release(&program);
    }
    // Other program types get 96.
    backend_test::Device device(9);
    Program vertex(device);
    EXPECT_EQ(device.optimizer.GetPromotionRegisterBudget(vertex.p), 96u);
}

}  // namespace

namespace {

// The shader-extension protocol on image 9.
class ExtensionTest : public testing::Test {
  protected:
    void Store(Program& p, uint32_t offset, uint32_t value, uint32_t mask = 1) {
        Instruction in(312);
        in.Dst(0, backend_test::Destination(19, 9, mask)).Immediate(0, 0).Immediate(1, offset);
        in.Immediate(2, value);
        p.Add(in);
    }
    void Signature(Program& p, bool complete = true) {
        Store(p, 76, 0x70726F76u);
        Store(p, 80, 0x6C736C68u);
        Store(p, 84, 0x6E747865u);
        if (complete) Store(p, 88, 0);
    }
    void Access(Program& p, uint32_t image) {
        Instruction in(310);
        in.Dst(0, Temp(2, 1)).Src(0, TempSource(5, 0)).Immediate(1, 0);
        in.Src(2, backend_test::Source(19, image, 0x00));
        p.Add(in);
    }
    // A code-1 call with parameter after an opcode-360 instruction, then
    // accesses of images 3 and 4.
    void OrderingCall(Program& p, uint32_t parameter) {
        p->DeclareImageResourceKind7(9, 864, 0);
        Signature(p);
        p.Token(360);
        Store(p, 4, parameter);
        Store(p, 0, 1);
        Access(p, 3);
        Access(p, 4);
        p.End();
    }
    std::vector<const ILInstruction*> Lower(Program& p) {
        EXPECT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
        EXPECT_EQ(device.optimizer.LowerShaderExtensionCalls(p.p, 0), kStatusOk);
        return ilopt_test::Records(p->GetCodeUnit(0, 0)->Instructions());
    }
    backend_test::Device device{11, 2};
};

TEST_F(ExtensionTest, OrderingCallMarksAccesses) {
    for (uint32_t parameter : {200u, 3u}) {
        Program p(device);
        OrderingCall(p, parameter);
        const auto list = Lower(p);
        ASSERT_EQ(Opcodes(p->GetCodeUnit(0, 0)->Instructions()), (Ops{310, 310}));
        EXPECT_EQ(Ordering(list[0]), 12u);
        EXPECT_EQ(Ordering(list[1]), parameter == 200 ? 12u : 0u);
        EXPECT_FALSE(p->GetImageTable()->Contains(9));
    }
}

TEST_F(ExtensionTest, IncompleteSignatureAndOldProducts) {
    {
        Program p(device);
        p->DeclareImageResourceKind7(9, 864, 0);
        Signature(p, false);
        p.End();
        Lower(p);
        EXPECT_EQ(Opcodes(p->GetCodeUnit(0, 0)->Instructions()).size(), 3u);
    }
    {
        backend_test::Device old(9, 2, 13);
        Program p(old);
        OrderingCall(p, 200);
        EXPECT_EQ(old.optimizer.BuildCodeUnits(p.p), kStatusOk);
        EXPECT_EQ(old.optimizer.LowerShaderExtensionCalls(p.p, 0), kStatusOk);
        const auto list = ilopt_test::Records(p->GetCodeUnit(0, 0)->Instructions());
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(Ordering(list[0]), 0u);
    }
}

}  // namespace
