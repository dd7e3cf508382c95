// Code-unit building, the step-gate scan, the sampling replacement and the
// output trimming.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/backend/back_end_geometry_program.h"
#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using ilopt_test::kX;
using ilopt_test::Opcodes;
using ilopt_test::Out;
using ilopt_test::Program;
using ilopt_test::Temp;
using ilopt_test::TempSource;
using Ops = std::vector<uint32_t>;
using backend_test::Instruction;

ILInstructionList* UnitList(BackEndProgram* p, uint32_t table, uint32_t i) {
    ILCodeUnit* unit = p->GetCodeUnit(table, i);
    return unit != nullptr ? unit->Instructions() : nullptr;
}

TEST(CodeUnits, MainBodyOnly) {
    backend_test::Device device(11, 2);
    Program p(device);
    p.Mov(Temp(0), ilopt_test::InputSource(0)).Mov(Out(0), TempSource(0)).End();
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ASSERT_EQ(p->GetCodeUnitCount(0), 1u);
    EXPECT_EQ(p->GetCodeUnit(0, 0)->kind, ILCodeUnit::kMainBody);
    EXPECT_EQ(p->GetCodeUnit(0, 0)->id, 0);
    EXPECT_EQ(Opcodes(UnitList(p.p, 0, 0)), (Ops{1, 1}));
}

TEST(CodeUnits, WithoutAnEndTheLastBodyStays) {
    backend_test::Device device(11, 2);
    Program p(device);
    p.Mov(Out(0), ilopt_test::InputSource(0));
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ASSERT_EQ(p->GetCodeUnitCount(0), 1u);
    EXPECT_EQ(Opcodes(UnitList(p.p, 0, 0)), (Ops{1}));
}

TEST(CodeUnits, SubroutinesAndWhatLiesBetween) {
    backend_test::Device device(11, 2);
    Program p(device);
    p.Call(4).End();
    // A return inside an if does not end the body; what follows the end up
    // to the next begin is dropped.
    p.Subroutine(4).IfNonZero(TempSource(0, kX)).Token(243).Token(229);
    p.Mov(Out(1), TempSource(0)).Token(243);
    p.Mov(Out(2), TempSource(0));
    p.Subroutine(5).Token(233).Token(243).Token(234).Token(243);
    ASSERT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    ASSERT_EQ(p->GetCodeUnitCount(0), 3u);
    EXPECT_EQ(Opcodes(UnitList(p.p, 0, 0)), (Ops{240}));
    EXPECT_EQ(p->GetCodeUnit(0, 1)->kind, ILCodeUnit::kSubroutine);
    EXPECT_EQ(p->GetCodeUnit(0, 1)->id, 4);
    EXPECT_EQ(Opcodes(UnitList(p.p, 0, 1)), (Ops{242, 227, 243, 229, 1, 243}));
    EXPECT_EQ(Opcodes(UnitList(p.p, 0, 2)), (Ops{242, 233, 243, 234, 243}));
    EXPECT_EQ(p->FindCodeUnitById(0, 5), p->GetCodeUnit(0, 2));
}

TEST(CodeUnits, InstancesOfASubroutineOfTheSecondKind) {
    for (int32_t mode : {2, 0}) {
        backend_test::Device device(11, mode);
        Program p(device);
        ILRegisterFileSet* set = p->GetRegisterFileSet();
        set->bodyAliases = new BodyAliasList();
        ASSERT_TRUE(set->bodyAliases->Append(21, 7));
        ASSERT_TRUE(set->bodyAliases->Append(22, 7));
        p.End();
        p.Token(256, 7).Mov(Out(0), TempSource(0)).Token(257);
        const CompilerStatus status = device.optimizer.BuildCodeUnits(p.p);
        if (mode == 0) {
            // One instance at most outside client modes 1 and 2.
            EXPECT_EQ(status, kStatusFailed);
            continue;
        }
        ASSERT_EQ(status, kStatusOk);
        ASSERT_EQ(p->GetCodeUnitCount(1), 3u);
        const uint32_t ids[] = {7, 21, 22};
        for (uint32_t i = 0; i < 3; ++i) {
            ILInstructionList* list = UnitList(p.p, 1, i);
            EXPECT_EQ(Opcodes(list), (Ops{256, 1, 257}));
            ILInstruction* begin = nullptr;
            ASSERT_TRUE(list->At(0, &begin));
            EXPECT_EQ(begin->TargetNumber(), ids[i]);
            EXPECT_EQ(p->GetCodeUnit(1, i)->kind, ILCodeUnit::kFunctionBody);
        }
    }
}

TEST(CodeUnits, NestingCounts) {
    int32_t loops = 0, ifs = 0, switches = 0;
    for (uint32_t op : {233u, 249u, 224u, 245u}) UpdateILNestingCounts(op, loops, ifs, switches);
    EXPECT_EQ(loops, 2);
    EXPECT_EQ(ifs, 2);
    EXPECT_EQ(switches, 1);
    for (uint32_t op : {248u, 229u, 254u, 1u}) UpdateILNestingCounts(op, loops, ifs, switches);
    EXPECT_EQ(loops, 1);
    EXPECT_EQ(ifs, 0);
    EXPECT_EQ(switches, 0);
}

// The gates after the scan of a built program, all set before.
struct Gates {
    uint8_t conditionalCall = 1, subroutine = 1, call = 1, unroll = 1, switchBlocks = 1,
            switchesToIfs = 1, inline_ = 1, deadBranches = 1, constants = 1;
    int32_t shortIf = 3;
    ILStepGates Refs() {
        return {&conditionalCall, &subroutine,   &call,          &unroll,     &shortIf,
                &switchBlocks,    &switchesToIfs, &inline_,      &deadBranches, &constants};
    }
};

Gates Scan(backend_test::Device& device, Program& p) {
    EXPECT_EQ(device.optimizer.PrepareProgram(p.p), kStatusOk);
    EXPECT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
    Gates g;
    EXPECT_EQ(device.optimizer.PruneStepGates(p.p, g.Refs()), kStatusOk);
    return g;
}

TEST(StepGates, StraightLineCodeKeepsNothing) {
    backend_test::Device device(11, 2);
    Program p(device);
    p.Mov(Out(0), ilopt_test::InputSource(0)).End();
    const Gates g = Scan(device, p);
    EXPECT_EQ(g.conditionalCall + g.subroutine + g.call + g.unroll + g.switchBlocks +
                  g.switchesToIfs + g.inline_ + g.deadBranches + g.constants,
              0);
    EXPECT_EQ(g.shortIf, 0);
}

TEST(StepGates, ConditionalCallOnlyAndShortIfs) {
    backend_test::Device device(11, 2);
    Program p(device);
    p.CallIf(TempSource(0, kX), 1);
    p.IfNonZero(TempSource(0, kX)).Token(229);
    p.MovImm(Temp(1), 3).End();
    p.Subroutine(1).Token(243);
    const Gates g = Scan(device, p);
    EXPECT_EQ(g.conditionalCall, 1);
    EXPECT_EQ(g.inline_, 1);
    EXPECT_EQ(g.call, 0);
    EXPECT_EQ(g.subroutine, 1);
    EXPECT_EQ(g.shortIf, 3);
    EXPECT_EQ(g.deadBranches, 1);
    // The temporary written from an immediate comes last and still counts.
    EXPECT_EQ(g.constants, 1);
    EXPECT_EQ(g.unroll, 0);

    // An if whose condition carries a compare kind is no short if.
    Program q(device);
    Instruction compared(227);
    compared.Token((2u << 12) | (2u << 9)).Src(0, TempSource(0, kX));
    q.Add(compared).Token(229).Token(233).Token(234).Switch(TempSource(0, kX)).Token(248).End();
    const Gates h = Scan(device, q);
    EXPECT_EQ(h.shortIf, 0);
    EXPECT_EQ(h.unroll, 1);
    EXPECT_EQ(h.switchBlocks, 1);
    EXPECT_EQ(h.switchesToIfs, 1);
}

TEST(CommonSteps, ReplaceSamplingWithConstant) {
    backend_test::Device device(11, 2);
    Program plain(device);
    plain.Mov(Out(0), ilopt_test::InputSource(0));
    ILInstructionList* before = plain->GetRegisterFileSet()->mainList;
    EXPECT_EQ(device.optimizer.ReplaceSamplingWithConstant(plain.p), kStatusOk);
    EXPECT_EQ(plain->GetRegisterFileSet()->mainList, before);

    Program p(device);
    p->DeclareTexture(0, 4, 4);
    p->DeclareSampler(0, 0);
    Instruction sample(260);
    sample.Dst(0, Out(1, 0x5))
        .Src(0, ilopt_test::InputSource(0))
        .Src(1, backend_test::Source(kILRegTextureResource, 0))
        .Src(2, backend_test::Source(kILRegSampler, 0));
    sample.Record().SetId(12);
    p.Add(sample).Mov(Out(0), ilopt_test::InputSource(1));
    ASSERT_EQ(device.optimizer.ReplaceSamplingWithConstant(p.p), kStatusOk);
    const auto records = ilopt_test::MainList(p.p);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->Opcode(), 1u);
    EXPECT_EQ(records[0]->GetId(), 12);
    const auto run = ilopt_test::Execute(records, {{1, {5, 6, 7, 8}}});
    ASSERT_TRUE(run.ok) << run.error;
    const uint32_t half = ilopt_test::FloatBits(0.5f);
    EXPECT_EQ(run.outputs.at(1)[0], half);
    EXPECT_EQ(run.outputs.at(1)[2], half);
    EXPECT_EQ(run.outputs.at(1)[1], 0u);
    EXPECT_EQ(run.outputs.at(0), (sim_il::Vec4{5, 6, 7, 8}));
}

TEST(CommonSteps, TrimUnwrittenOutputComponents) {
    // Outputs 0-3 of usage 5, only output 0's x and y written; with a
    // position (usage 1) at output 4 or without one. The next stage reads a
    // vertex program's outputs at the slots of their registers, so emptied
    // outputs below a kept one stay (with no component) and only those above
    // the last kept one leave the table.
    for (const bool position : {true, false}) {
        SCOPED_TRACE(position ? "position at output 4" : "no position");
        backend_test::Device device(11, 2);
        Program p(device);
        if (position) p->DeclareOutput(4, 1, 0, 0xF);
        p.Mov(Out(0, 0x3), ilopt_test::InputSource(0));
        ASSERT_EQ(p->ScanAndValidateIL(), kStatusOk);
        TrimUnwrittenOutputComponents(p.p);
        ILOutputTable* outputs = p->GetRegisterFileSet()->outputTable;
        EXPECT_EQ(outputs->GetComponentMask12(0), 0x3u);
        for (uint32_t r = 1; r <= 3; ++r) {
            EXPECT_EQ(outputs->Contains(r), position) << "output " << r;
            if (position) {
                EXPECT_EQ(outputs->GetComponentMask12(r), 0u) << "output " << r;
            }
        }
        EXPECT_EQ(outputs->Contains(4), position);
        if (position) {
            EXPECT_EQ(outputs->GetComponentMask12(4), 0xFu);
        }
    }
}

TEST(CommonSteps, GeometryHashOnlyInClientMode1) {
    for (auto [mode, count, stored] :
         {std::tuple{1, 91u, true}, {1, 284u, true}, {1, 283u, false}, {2, 91u, false}}) {
        backend_test::Device device(11, mode);
        BackEndGeometryProgram* g = nullptr;
        ASSERT_EQ(CreateBackEndGeometryProgram(&device.optimizer, 3, &g), kStatusOk);
        g->DeclareTemporaries(1);
        g->DeclareOutput(0, 1, 0, 0xF);
        for (uint32_t i = 0; i < count; ++i) {
            Instruction move(1);
            move.Dst(0, Temp(0)).Src(0, TempSource(0));
            g->InsertILInstruction(move);
        }
        g->SetILHash(0);
        device.optimizer.PrepareProgram(g);
        EXPECT_EQ(g->GetILHash() != 0, stored) << mode << " " << count;
        EXPECT_EQ(g->GetOptionByteD(), mode == 2 ? 1 : 0);
        ReleaseBackEndGeometryProgram(&g);
    }
}

}  // namespace
