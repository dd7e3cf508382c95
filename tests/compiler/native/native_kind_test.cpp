// The IR instruction classes of kinds 3 and 4: factories, set-up, queries, and
// their encoding through the emitter's IR interface; a kernel built from them
// runs the same before and after resolution.
#include <gtest/gtest.h>

#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_value.h"
#include "tests/compiler/ir/ir_test_support.h"
#include "tests/compiler/native/native_program_builder.h"

namespace {

struct Kinds {
    explicit Kinds(int32_t family) : family(family), b(family, 8) {}
    ControlFlowInstruction* Flow(uint32_t opcode, uint32_t label0 = 0, uint32_t label1 = 0,
                                 uint32_t flag = 0, uint8_t simdWidth = 8) {
        ControlFlowInstruction* i = nullptr;
        EXPECT_EQ(CreateKind3Instruction(&arena.arena, opcode, simdWidth, 0, &i,
                                         MakeCompilerPlatformRecord(family)),
                  1u)
            << opcode;
        if (i == nullptr) return nullptr;
        if (i->sourceCount > 0) i->Source(0).value = label0;
        if (i->sourceCount > 1) i->Source(1).value = label1;
        if (i->extraSourceCount > 0) i->ExtraSource(0).value = flag;
        held.push_back(i);
        return i;
    }
    BranchCallInstruction* Branch(uint32_t opcode, uint8_t simdWidth = 8, uint32_t size = 1,
                                  uint32_t subroutine = 0) {
        BranchCallInstruction* i = nullptr;
        EXPECT_EQ(CreateKind4Instruction(&arena.arena, opcode, simdWidth, size, subroutine, &i,
                                         MakeCompilerPlatformRecord(family)),
                  1u)
            << opcode;
        if (i != nullptr) held.push_back(i);
        return i;
    }
    CompilerStatus Encode(IRInstruction* i) {
        IREmitter* emitter = b.emitter;
        return i->Encode(emitter);
    }
    ~Kinds() {
        for (IRInstruction* i : held) ReleaseInstructionReference(&i);
    }
    int32_t family;
    DefaultArena arena;
    ProgramBuilder b;
    std::vector<IRInstruction*> held;
};

TEST(Kind3Instructions, FactoriesPickTheFamilyClassAndRefuseOthers) {
    DefaultArena arena;
    ControlFlowInstruction* i = nullptr;
    EXPECT_EQ(CreateKind3Instruction(&arena.arena, kIrIf, 8, 0, &i, MakeCompilerPlatformRecord(8)),
              4u);
    EXPECT_EQ(i, nullptr);
    EXPECT_EQ(
        CreateKind3Instruction(&arena.arena, kIrOpcode61, 8, 0, &i, MakeCompilerPlatformRecord(9)),
        2u);
    EXPECT_EQ(i, nullptr);
    ASSERT_EQ(CreateKind3Instruction(&arena.arena, kIrIf, 8, 0, &i, MakeCompilerPlatformRecord(11)),
              1u);
    EXPECT_EQ(i->GetVectorMode(), 0);
    EXPECT_EQ(i->GetBranchControlFlag(), 0);
    i->SetBranchControlFlag();
    EXPECT_EQ(i->GetBranchControlFlag(), 1);
    EXPECT_EQ(i->sourceCount, 2);
    EXPECT_EQ(i->extraSourceCount, 1);
    IRInstruction* held = i;
    ReleaseInstructionReference(&held);
    ASSERT_EQ(CreateKind3InstructionSingle(&arena.arena, kIrLoopEndIf, 32, &i,
                                           MakeCompilerPlatformRecord(12)),
              1u);
    EXPECT_EQ(i->GetVectorMode(), 1);
    EXPECT_FALSE(i->IsGotoOrJoin());
    EXPECT_EQ(i->ExtraSource(0).registerCount, 2);
    held = i;
    ReleaseInstructionReference(&held);
}

TEST(Kind3Instructions, QueriesByOpcode) {
    Kinds k(9);
    struct Case {
        uint32_t opcode;
        bool fallThrough;
        uint32_t jump;
        uint32_t targetLabel;  // 1: source 0, 2: source 1
    };
    const Case cases[] = {
        {kIrIf, true, 1, 1},         {kIrElse, false, 1, 1},    {kIrEndIf, true, 0, 0},
        {kIrLoopBegin, true, 0, 0},  {kIrLoopEnd, false, 1, 1}, {kIrContinue, false, 1, 2},
        {kIrContinueIf, true, 1, 2}, {kIrBreak, false, 1, 2},   {kIrBreakIf, true, 1, 2},
        {kIrLoopEndIf, true, 1, 1},  {kIrHalt, true, 1, 2},
    };
    for (const Case& c : cases) {
        ControlFlowInstruction* i = k.Flow(c.opcode, 5, 6);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->HasFallThrough(), c.fallThrough) << c.opcode;
        EXPECT_EQ(i->IsJumpInstruction(), c.jump) << c.opcode;
        EXPECT_EQ(i->GetJumpTargetLabel(), c.targetLabel == 0 ? 0u : 4 + c.targetLabel) << c.opcode;
        EXPECT_TRUE(i->IsControlFlowInstruction());
    }
    ControlFlowInstruction* begin = k.Flow(kIrLoopBegin);
    EXPECT_EQ(begin->sourceCount, 0);
    EXPECT_EQ(k.Encode(begin), 1u);
    EXPECT_EQ(k.b.emitter->CodeSize(), 0u);
    begin->compareKind = 7;
    EXPECT_EQ(begin->GetConditionModifier(), 10u);
    begin->compareKind = 8;
    EXPECT_EQ(begin->GetConditionModifier(), 0u);
    begin->SetIndirectAddressComponent(1);
    EXPECT_EQ(begin->GetIndirectAddressComponent(), 1);
}

// The if-else kernel of the flow tests, built from IR instructions.
TEST(Kind3Instructions, KernelOfIrInstructionsRunsTheSame) {
    for (int32_t family : {9, 10, 11, 12}) {
        Kinds k(family);
        ProgramBuilder& b = k.b;
        const uint32_t elseLabel = b.Label(), endif = b.Label(), after = b.Label();
        b.CmpImm(5, 0, 10, 5);
        ASSERT_EQ(k.Encode(k.Flow(kIrIf, elseLabel, endif, 0)), 1u);
        b.AluImm(kOpMultiply, 20, 10, 2);
        ControlFlowInstruction* elseInstruction = k.Flow(kIrElse, endif);
        ASSERT_EQ(k.Encode(elseInstruction), 1u);
        b.Place(elseLabel);
        b.AluImm(kOpAdd, 20, 10, 100);
        b.Place(endif);
        ASSERT_EQ(k.Encode(k.Flow(kIrEndIf, after)), 1u);
        b.Place(after);
        b.EndOfThread();
        const std::vector<uint8_t> unresolved = b.Code();
        // A top-level else carries bit 7.
        EXPECT_EQ(unresolved[48] & 0x80, 0x80) << family;
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                ASSERT_EQ(b.emitter->ResolveJumpsAndFinalize(0, nullptr), 1u);
            }
            EuInterpreter eu(family);
            for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<int32_t>(10, ch, int32_t(ch));
            const std::vector<uint8_t> code = b.Code();
            ASSERT_TRUE(b.Run(code, &eu, pass == 0, 0xff)) << eu.Error();
            for (uint32_t ch = 0; ch < 8; ++ch)
                EXPECT_EQ(eu.Read<int32_t>(20, ch), ch < 5 ? int32_t(ch) * 2 : int32_t(ch) + 100)
                    << family << " pass " << pass;
        }
    }
}

TEST(Kind3Instructions, VectorModeBreakTakesTheReplicatedPredicate) {
    Kinds k(9);
    ControlFlowInstruction* i = nullptr;
    ASSERT_EQ(CreateKind3InstructionSingle(&k.arena.arena, kIrBreakIf, 8, &i,
                                           MakeCompilerPlatformRecord(9)),
              1u);
    k.held.push_back(i);
    i->Source(0).value = 3;
    i->Source(1).value = 4;
    i->ExtraSource(0).channel = 0x55;  // yyyy
    ASSERT_EQ(k.Encode(i), 1u);
    i->ExtraSource(0).channel = 0xe4;  // xyzw
    ASSERT_EQ(k.Encode(i), 1u);
    const std::vector<uint8_t> code = k.b.Code();
    EXPECT_EQ(GetBits(code.data(), 19, 16), 3u);
    EXPECT_EQ(GetBits(code.data() + 16, 19, 16), 1u);
    EXPECT_EQ(code[0] & 0x7f, kOpBreak);
}

TEST(Kind3Instructions, GotoAndJoinOfFamily11) {
    for (int32_t family : {11, 12}) {
        Kinds k(family);
        struct Case {
            uint32_t opcode;
            uint8_t sources, extra, labels;
            uint32_t jump;
        };
        const Case cases[] = {
            {kIrGotoIf, 2, 1, 2, 2}, {kIrGoto, 2, 0, 2, 2}, {kIrJoin, 1, 0, 1, 1}};
        for (const Case& c : cases) {
            ControlFlowInstruction* i = k.Flow(c.opcode, 5, 6);
            ASSERT_NE(i, nullptr);
            EXPECT_EQ(i->sourceCount, c.sources) << c.opcode;
            EXPECT_EQ(i->extraSourceCount, c.extra) << c.opcode;
            EXPECT_TRUE(i->IsGotoOrJoin());
            EXPECT_EQ(i->IsJoin(), c.opcode == kIrJoin);
            EXPECT_TRUE(i->HasFallThrough());
            EXPECT_EQ(i->IsJumpInstruction(), c.jump);
            EXPECT_EQ(i->GetLabelCount(), c.labels);
            EXPECT_EQ(i->GetLabel(0), 5u);
            EXPECT_EQ(i->GetLabel(1), c.labels == 2 ? 6u : 0u);
        }
        // The family-9/10 answers stay for the other opcodes; a continue
        // answers its source-1 label whatever the index.
        ControlFlowInstruction* cont = k.Flow(kIrContinue, 5, 6);
        EXPECT_EQ(cont->GetLabelCount(), 1u);
        EXPECT_EQ(cont->GetLabel(0), 6u);
        EXPECT_EQ(cont->GetLabel(1), 6u);
        EXPECT_EQ(k.Flow(kIrEndIf, 5)->GetLabelCount(), 0u);
        EXPECT_EQ(cont->GetMarkByte(), 0);
        cont->SetMarkByte();
        EXPECT_EQ(cont->GetMarkByte(), 1);
        EXPECT_EQ(k.Flow(kIrGotoIf, 0, 0, 0, 32)->ExtraSource(0).registerCount, 2);
        EXPECT_EQ(k.Flow(kIrGotoIf, 0, 0, 0, 16)->ExtraSource(0).registerCount, 1);

        // Encoded, then resolved: the goto's labels land in the jump and
        // update fields as distances, the join's in the jump field.
        ProgramBuilder& b = k.b;
        const uint32_t first = b.Label(), second = b.Label(), join = b.Label();
        ControlFlowInstruction* gotoIf = k.Flow(kIrGotoIf, first, second, 1, 32);
        gotoIf->predicateInvert = 1;
        gotoIf->channelGroup = 2;
        gotoIf->SetBranchControlFlag();
        ASSERT_EQ(k.Encode(gotoIf), 1u);
        ControlFlowInstruction* plain = k.Flow(kIrGoto, second, join, 0, 16);
        plain->SetAllChannelsFlag(1);
        plain->channelGroup = 2;
        ASSERT_EQ(k.Encode(plain), 1u);
        b.Place(first);
        b.AluImm(kOpAdd, 1, 1, 1);
        b.Place(second);
        ASSERT_EQ(k.Encode(k.Flow(kIrJoin, join)), 1u);
        b.Place(join);
        b.EndOfThread();
        ASSERT_EQ(b.emitter->ResolveJumpsAndFinalize(0, nullptr), 1u);
        const std::vector<uint8_t> code = b.Code();
        ASSERT_EQ(code.size(), 5u * 16) << family;
        const uint8_t* g = code.data();
        EXPECT_EQ(g[0] & 0x7f, kOpGoto);
        EXPECT_EQ(GetBits(g, 23, 21), 5u);  // SIMD32
        EXPECT_EQ(GetBits(g, 19, 16), 1u);  // predicated
        EXPECT_EQ(GetBits(g, 20, 20), 1u);  // inverted
        EXPECT_EQ(GetBits(g, 28, 28), 1u);  // branch control
        EXPECT_EQ(GetBits(g, 127, 96), 2u * 16);
        EXPECT_EQ(GetBits(g, 95, 64), 3u * 16);
        const uint8_t* p = code.data() + 16;
        EXPECT_EQ(p[0] & 0x7f, kOpGoto);
        EXPECT_EQ(GetBits(p, 23, 21), 4u);
        EXPECT_EQ(GetBits(p, 19, 16), 0u);
        EXPECT_EQ(GetBits(p, 28, 28), 0u);
        EXPECT_EQ(GetBits(p, 127, 96), 2u * 16);
        EXPECT_EQ(GetBits(p, 95, 64), 3u * 16);
        const uint8_t* j = code.data() + 48;
        EXPECT_EQ(j[0] & 0x7f, kOpJoin);
        EXPECT_EQ(GetBits(j, 127, 96), 1u * 16);
        // The quarter (none at SIMD32), mask-control and flag fields as the
        // reader sees them.
        NativeInstructionReader* reader = b.emitter->Reader();
        reader->instruction = const_cast<uint8_t*>(g);
        reader->DecodeOpcode();
        EXPECT_EQ(reader->GetMaskControl(), 0u);
        EXPECT_EQ(reader->GetChannelQuarter(), 0u);
        EXPECT_EQ(reader->GetFlagRegister(), 1u);
        reader->instruction = const_cast<uint8_t*>(p);
        reader->DecodeOpcode();
        EXPECT_EQ(reader->GetMaskControl(), 1u);
        EXPECT_EQ(reader->GetChannelQuarter(), 2u);
    }
}

TEST(Kind3Instructions, ConditionFromASimdOperand) {
    IRArena arena;
    arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
    RegisterLayout layout(1, 0, 0, 0, 0);
    layout.fixedRegisterCount = 100;
    layout.names.registersPerComponent = 1;
    layout.names.halfCount = 2;
    IRInstructionStream stream(&arena);
    SimdInstructionTranslator translator(nullptr, 16, 2, nullptr, &layout,
                                         MakeCompilerPlatformRecord(11));
    SimdEmitContext context;
    context.Begin(&layout, &translator, &stream, nullptr);
    // Component c of half h in register 10 + 16h + 2c.
    SimdValue v;
    v.InitVec4(&context);
    for (uint32_t h = 0; h < v.GetHalfCount(); ++h)
        for (uint32_t c = 0; c < 4; ++c)
            v.SetRowRegister(h, c, 0, static_cast<int32_t>(10 + 16 * h + 2 * c));
    SimdOperand unbound;
    unbound.InitSource(&v, 0xE6);  // component 0 reads z

    ControlFlowInstruction* i = nullptr;
    ASSERT_EQ(CreateKind3Instruction(&arena, kIrBreakIf, 32, 0, &i, MakeCompilerPlatformRecord(11)),
              1u);
    i->ExtraSource(0).value = 77;
    EXPECT_EQ(i->SetConditionFromOperand(unbound, 32), -1);
    EXPECT_EQ(i->ExtraSource(0).value, 77u);
    SimdOperand none;
    EXPECT_EQ(i->SetConditionFromOperand(none, 16), -1);

    v.SetKind(1);
    EXPECT_EQ(i->SetConditionFromOperand(unbound, 16), 14);
    EXPECT_EQ(i->ExtraSource(0).value, 14u);
    i->ExtraSource(0).value = 0;
    EXPECT_EQ(i->SetConditionFromOperand(unbound, 32), 30);
    EXPECT_EQ(i->ExtraSource(0).value, 14u);
    IRInstruction* held = i;
    ReleaseInstructionReference(&held);
    v.ReleaseSlot();
    context.End();
}

TEST(Kind4Instructions, SetUpAndCallSequences) {
    Kinds k(9);
    BranchCallInstruction* call = k.Branch(kIrCall, 4);
    EXPECT_EQ(call->sourceCount, 20);
    EXPECT_EQ(call->Source(19).registerCount, 1);
    EXPECT_TRUE(call->IsBranchOpcode67());
    EXPECT_EQ(k.Branch(kIrReturn, 4)->sourceCount, 19);
    BranchCallInstruction* dynamicCall = k.Branch(kIrCall);
    dynamicCall->Source(0).value = 7;
    dynamicCall->Source(1).value = 0xffffffffu;
    dynamicCall->Source(2).value = 5;
    ASSERT_EQ(k.Encode(dynamicCall), 1u);
    BranchCallInstruction* dynamicReturn = k.Branch(kIrReturn);
    dynamicReturn->Source(0).value = 0xffffffffu;
    dynamicReturn->Source(1).value = 5;
    ASSERT_EQ(k.Encode(dynamicReturn), 1u);
    BranchCallInstruction* begin = k.Branch(kIrSubroutineBegin, 8, 1, 3);
    EXPECT_TRUE(begin->IsSubroutineBegin());
    EXPECT_EQ(begin->GetSubroutineId(), 3u);
    ASSERT_EQ(k.Encode(begin), 1u);
    const std::vector<uint8_t> code = k.b.Code();
    std::vector<uint32_t> opcodes;
    for (uint32_t p = 0; p < code.size(); p += 16) opcodes.push_back(code[p] & 0x7f);
    const std::vector<uint32_t> expected = {kOpMove, kOpAdd,    kOpCall, kOpAdd,
                                            kOpMove, kOpReturn, kOpAdd};
    EXPECT_EQ(opcodes, expected);
    DefaultArena arena;
    BranchCallInstruction* refused = nullptr;
    EXPECT_EQ(
        CreateKind4Instruction(&arena.arena, 70, 8, 1, 0, &refused, MakeCompilerPlatformRecord(9)),
        2u);
    EXPECT_EQ(CreateKind4Instruction(&arena.arena, kIrCall, 8, 1, 0, &refused,
                                     MakeCompilerPlatformRecord(13)),
              4u);
    EXPECT_EQ(refused, nullptr);
}

TEST(Kind4Instructions, RegisterBranchesEntryPointsAndTwoTargetBranches) {
    Kinds k(10);
    BranchCallInstruction* branch = k.Branch(kIrRegisterBranchA, 8, 2);
    EXPECT_EQ(branch->Source(0).registerCount, 2);
    auto* target = static_cast<BranchTargetInstruction*>(branch);
    uint32_t word, reference;
    EXPECT_EQ(target->SetRegisterBranchTarget(1, 0), 2u);
    EXPECT_EQ(target->GetRegisterBranchTarget(&word, &reference), 2u);
    EXPECT_EQ(target->SetRegisterBranchTarget(1, 9), 1u);
    EXPECT_EQ(target->GetRegisterBranchTarget(&word, &reference), 1u);
    EXPECT_EQ(reference, 9u);
    branch->Source(0).value = 50;
    branch->Source(1).value = 2;  // interface
    branch->Source(2).value = 0;  // call site
    k.b.AluImm(kOpAdd, 1, 1, 0);
    ASSERT_EQ(k.Encode(branch), 1u);
    BranchCallInstruction* entry = k.Branch(kIrEntryPoint, 8, 1, 4);
    EXPECT_TRUE(entry->IsBranchOpcode88());
    ASSERT_EQ(k.Encode(entry), 1u);
    uint32_t site = 0, point = 0;
    ASSERT_TRUE(k.b.emitter->callSiteRecords[0].callSites.Find(CallSiteMap::Key(0, 2), &site));
    ASSERT_TRUE(k.b.emitter->callSiteRecords[0].entryPoints.Find(4, &point));
    EXPECT_EQ(site, 2u);
    EXPECT_EQ(point, 4u);
    const std::vector<uint8_t> code = k.b.Code();
    EXPECT_EQ(code[16] & 0x7f, kOpBranchDiverge);
    EXPECT_EQ(GetBits(&code[16], 15, 14), 2u);

    auto twoTarget = [&](uint32_t estimate) {
        auto* t = static_cast<BranchTargetInstruction*>(k.Branch(kIrTwoTargetBranch));
        EXPECT_TRUE(t->IsFixedRegisterDestination(0));
        t->SetDistanceEstimate(estimate);
        IRInstruction* replacement = nullptr;
        EXPECT_EQ(t->Simplify(&replacement, nullptr, nullptr, nullptr), 1u);
        return t->destinationCount;
    };
    EXPECT_EQ(twoTarget(1365), 0);
    EXPECT_EQ(twoTarget(1366), 1);
}

}  // namespace
