// The tessellation-control phase translators: factories and root answers,
// the control-point phase (loop over pairs, odd-pair guard, barrier, output
// writes and their coalescing), the patch-constant phase (runs, instance
// number), the factor header, the reads, and that the writer and the readers
// of the patch output entry agree on its layout.
#include "compiler/translate/program/tess_control_phase_translators.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/back_end_tess_eval_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_operand.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/native/header_field_instruction.h"
#include "compiler/native/return_buffer_instruction.h"
#include "compiler/translate/program/tess_eval_program_translator.h"
#include "tests/compiler/translate/program_translator_test_support.h"

namespace tess_control_phase_translators_test {

namespace {

void Declare(ILOutputTable* table, uint32_t r, uint32_t mask, uint32_t usage = 5) {
    table->Add(r);
    table->SetComponentMask12(r, mask);
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c) & 1) table->SetComponentUsage12(r, c, usage, 0);
}

// The layout of the fixture: payload header 6, saved header 7, output
// header 8 (its pair 9), input header 11, the control-point index 150, the
// flag register 160, patch header registers 161 (A) and 153 (B), value
// registers 170-173, offset and address scratch 174 and 175, patch
// constants from 200; IL inputs from 10, outputs from 50, staging from 100.
struct TessControl : Vec4ProgramLayout, ::testing::Test {
    TessControl() {
        layout.headerRegister = 6;
        layout.fixedRegisterCount = 3;
        layout.registersAfterPayload = 247;
        TranslatorRegisterNames& n = layout.names;
        TranslatorRegisterNames::TessControl& t = n.tessControl;
        t.savedHeader = 7;
        t.outputHeader = 8;
        t.inputHeader = 11;
        t.controlPointIndex = 150;
        t.offsetScratchPair = 151;
        t.extraPayloadValue = 152;
        t.patchHeaderB = 153;
        t.defaultFactors = 154;
        t.barrier = 155;
        t.phaseInstance = 156;
        t.inputAddressCount = 1;
        t.inputAddresses[0] = 157;
        n.tessFlagF = 160;
        n.tessFactorHeader = 161;
        for (uint32_t k = 0; k < 4; ++k) n.vec4.results[8 * k] = 170 + k;
        n.vec4.address[0] = 174;
        n.vec4.address[8] = 175;
        for (uint32_t r = 0; r < 32; ++r) patchConstants[r] = 200 + r;
        n.vec4.type30Registers = patchConstants;
        n.vec4.type30Count = 32;
        EXPECT_EQ(CreateBackEndTessControlProgram(&optimizer, 2, &program), kStatusOk);
        EXPECT_EQ(program->BeginPhase1(), kStatusOk);
        phase1 = program->GetStageRecord()->phase1;
        EXPECT_EQ(CreateTessControlPhase23(&optimizer, 2, program, 2, &phase2), kStatusOk);
        EXPECT_EQ(ILInstructionList::Create(&list), kStatusOk);
    }
    ~TessControl() override {
        ReleaseTessControlProgramTranslatorARef(&a);
        ReleaseTessControlProgramTranslatorBRef(&b);
        ClearStream(stream);
        ILInstructionList::Release(&list);
        BackEndProgram* p = phase2;
        BackEndProgram::Release(&p);
        p = program;
        BackEndProgram::Release(&p);
    }
    TessControlStageRecord& Stage() { return *program->GetStageRecord(); }
    ILOutputTable* Outputs(BackEndTessControlPhase* phase) {
        return phase->GetRegisterFileSet()->outputTable;
    }
    ILOutputTable* PatchTable() { return phase1->Record()->controlPointOutputs; }
    void CreateA(uint32_t instances = 2, uint8_t loopMode = 0, uint32_t family = 9,
                 uint8_t pull = 0) {
        ASSERT_EQ(CreateTessControlProgramTranslatorA(nullptr, 8, phase1, nullptr, &key, &layout,
                                                      MakeCompilerPlatformRecord(family), instances,
                                                      pull, loopMode, &a),
                  kStatusOk);
    }
    void CreateB(uint32_t family = 9) {
        ASSERT_EQ(CreateTessControlProgramTranslatorB(nullptr, 4, phase2, nullptr, &key, &layout,
                                                      MakeCompilerPlatformRecord(family), 0, &b),
                  kStatusOk);
    }
    std::vector<uint32_t> Opcodes() {
        std::vector<uint32_t> out;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            out.push_back(n->instruction->kindId == 32 ? 0 : n->instruction->opcode);
        return out;
    }
    std::vector<std::string> Matching(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& l : Lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    // Offsets and source counts of the messages of an opcode.
    std::vector<std::pair<uint32_t, uint32_t>> Shapes(uint32_t opcode) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (Kind13Instruction* m : Messages(opcode))
            out.push_back({m->message.messageOffset, m->sourceCount});
        return out;
    }
    // The values of the header field sets into one word, in order.
    std::vector<uint32_t> HeaderValues(uint32_t word) {
        std::vector<uint32_t> out;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->opcode == kIROpcodeHeaderImmediate) {
                auto* f = static_cast<Kind14Instruction*>(n->instruction);
                if (f->field.dwordIndex == word) out.push_back(f->field.value);
            }
        return out;
    }
    uint32_t Add(uint32_t token, std::initializer_list<ILOperand> destinations,
                 std::initializer_list<ILOperand> sources) {
        ILInstruction* slot = nullptr;
        EXPECT_EQ(list->NewInstruction(&slot), kStatusOk);
        slot->SetToken(token);
        uint32_t k = 0;
        for (ILOperand d : destinations) slot->SetDestination(k++, d);
        k = 0;
        for (ILOperand s : sources) slot->SetSource(k++, s);
        return list->Count() - 1;
    }

    // The evaluation-program reader of `eval`, its inputs pulled.
    TessEvalProgramTranslator* EvalReader(BackEndTessEvalProgram* eval) {
        TessEvalProgramTranslator* reader = nullptr;
        EXPECT_EQ(CreateTessEvalProgramTranslator(nullptr, 8, &evalLimits, &layout, eval, &evalClip,
                                                  MakeCompilerPlatformRecord(9), &reader, 1),
                  kStatusOk);
        return reader;
    }

    ILOptimizer optimizer{2};
    VertexTranslatorLimits evalLimits;
    TessEvalClipState evalClip;
    BackEndTessControlProgram* program = nullptr;
    BackEndTessControlPhase1* phase1 = nullptr;
    BackEndTessControlPhase23* phase2 = nullptr;
    TessControlDriverKey key{};
    uint32_t patchConstants[32];
    ILInstructionList* list = nullptr;
    TessControlProgramTranslatorA* a = nullptr;
    TessControlProgramTranslatorB* b = nullptr;
};

ILOperand Operand(uint32_t type, uint32_t index, uint64_t channels) {
    return ILWithIndex(ILWithType(channels << 38, type), index);
}

TEST_F(TessControl, FactoriesServeFamiliesNineToTwelveAndNext) {
    for (uint32_t family : {9u, 10u, 11u, 12u, kNextCoreFamily}) {
        CreateA(2, 0, family);
        EXPECT_EQ(a->GetProgramKind(), 2u);
        EXPECT_TRUE(a->IsVec4Program(0, 0, 0));
        ReleaseTessControlProgramTranslatorARef(&a);
        EXPECT_EQ(a, nullptr);
        CreateB(family);
        EXPECT_EQ(b->GetProgramKind(), 0u);
        ReleaseTessControlProgramTranslatorBRef(&b);
    }
    a = reinterpret_cast<TessControlProgramTranslatorA*>(1);
    EXPECT_EQ(CreateTessControlProgramTranslatorA(nullptr, 8, phase1, nullptr, &key, &layout,
                                                  MakeCompilerPlatformRecord(8), 1, 0, 0, &a),
              kStatusFailed);
    EXPECT_EQ(a, nullptr);
    b = reinterpret_cast<TessControlProgramTranslatorB*>(1);
    EXPECT_EQ(CreateTessControlProgramTranslatorB(nullptr, 4, phase2, nullptr, &key, &layout,
                                                  MakeCompilerPlatformRecord(13), 0, &b),
              kStatusFailed);
    EXPECT_EQ(b, nullptr);
}

TEST_F(TessControl, RootAnswers) {
    Stage().patchValueA = 4;
    Stage().patchValueB = 3;
    program->DeclareSecondOutput(0, 5, 0xF);
    program->DeclareSecondOutput(6, 5, 0xF);
    program->DeclareThirdOutput(2, 5, 0xF);
    Declare(Outputs(phase1), 1, 0xF);
    CreateA();
    EXPECT_EQ(a->GetProgram(), phase1);
    EXPECT_EQ(a->QueryInputTable(0, 0), 2u);
    EXPECT_EQ(a->GetInputUsageValue(), 6u);
    EXPECT_EQ(a->GetVertexStrideValue(), 2u);
    EXPECT_EQ(a->QueryOutputTable(0, 0), 1u);
    EXPECT_EQ(a->QueryOutputTableSlot1(1), 1u);
    EXPECT_EQ(a->QueryOutputTableSlot1(0), 0u);
    EXPECT_EQ(a->GetTextureEntryWord1(0, 19), 0x7FFFFFFFu);
    // Key bits 4-9 replace the input count in client mode 2 only; bit 3
    // makes the output count the input count.
    EXPECT_EQ(a->GetStageValue(), 4u);
    EXPECT_EQ(a->GetOutputControlPointCount(), 3u);
    key.bits = 7 << 4 | 8;
    EXPECT_EQ(a->GetStageValue(), 7u);
    EXPECT_EQ(a->GetOutputControlPointCount(), 7u);
    optimizer.clientMode = 1;
    EXPECT_EQ(a->GetStageValue(), 4u);
    // Labels: the counter advances past the limit, which answers 2.
    uint32_t label = 0;
    a->labels.nextLabel = 32766;
    EXPECT_EQ(a->AllocateLabel(&label), kStatusOk);
    EXPECT_EQ(a->AllocateLabel(&label), kStatusFailed);
    EXPECT_EQ(label, 32767u);
    CreateB();
    EXPECT_EQ(b->GetStageValue(), 4u);
}

TEST_F(TessControl, LoopModeRunsEveryPairAndOnlyIndexSixWritesTheHeader) {
    Stage().patchValueB = 5;
    Declare(Outputs(phase1), 0, 0xF);
    CreateA(1, 1);
    ASSERT_EQ(a->EmitPrologue(&stream), kStatusOk);
    std::vector<uint32_t> ops = Opcodes();
    // The index starts at 0 and 1; the loop opens after the index maps.
    EXPECT_EQ(Matching("k8 op132 w8 g0 dst=r150 src=#0x00000000").size(), 1u) << DumpIRList(stream);
    EXPECT_EQ(Matching("k44 op1026 w8 g0 dst=r150 src=r150,#0x00000001").size(), 1u);
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(ops[ops.size() - 2], 54u);
    EXPECT_EQ(ops.back(), 0u);
    ClearStream(stream);
    ASSERT_EQ(a->EmitEpilogue(&stream), kStatusOk);
    const std::string dump = DumpIRList(stream);
    EXPECT_NE(dump.find("k8 op152 w8 g0 dst=r150 src=r150,#0x00000002"), std::string::npos) << dump;
    EXPECT_NE(dump.find("k9 op158 w8 g0 dst=r160 src=r150,#0x00000005"), std::string::npos);
    EXPECT_NE(dump.find("op60"), std::string::npos);
    // Pairs (0, 1), (2, 3), (4, 5): the first half then holds 6.
    EXPECT_NE(dump.find("k9 op158 w8 g0 dst=r160 src=r150.xxxx,#0x00000006"), std::string::npos);
    // No barrier in loop mode; the header write follows the factors.
    EXPECT_EQ(dump.find("op76"), std::string::npos);
    EXPECT_EQ(Shapes(kIROpcodeEntryWrite).back(), (std::pair<uint32_t, uint32_t>{0, 3}));
    // Client mode 2 without pulled inputs keeps only the payload header.
    EXPECT_EQ(Matching("k0 op40").size(), 1u);
}

TEST_F(TessControl, OddCountGuardsTheIdleHalfAndClosesBeforeTheBarrier) {
    Stage().patchValueB = 3;
    Declare(Outputs(phase1), 0, 0xF);
    CreateA(2, 0, 10);
    ASSERT_EQ(a->EmitPrologue(&stream), kStatusOk);
    const std::string prologue = DumpIRList(stream);
    // Instance number from bit 16 on family 10, doubled, both halves alike.
    EXPECT_NE(prologue.find("k8 op163 w8 g0 all dst=r150 src=r6.zzzz,#0x00000010"),
              std::string::npos)
        << prologue;
    EXPECT_NE(prologue.find("k8 op159 w8 g0 all dst=r150 src=r150,#0x0000007e"), std::string::npos);
    EXPECT_NE(prologue.find("k9 op158 w8 g0 dst=r160 src=r150,#0x00000003"), std::string::npos);
    EXPECT_EQ(Opcodes().back(), 51u);
    ClearStream(stream);
    ASSERT_EQ(a->EmitEpilogue(&stream), kStatusOk);
    const std::vector<uint32_t> ops = Opcodes();
    uint32_t endIf = 0, barrier = 0;
    for (uint32_t i = 0; i < ops.size(); ++i) {
        if (ops[i] == 53 && endIf == 0) endIf = i;
        if (ops[i] == 76) barrier = i;
    }
    EXPECT_NE(endIf, 0u);
    EXPECT_GT(barrier, endIf);
    EXPECT_NE(DumpIRList(stream).find("k6 op76 w8 g0 all dst=r155 src=r7,#0x00000002"),
              std::string::npos)
        << DumpIRList(stream);
    // The barrier is preceded by the read-back of the last output slot.
    EXPECT_EQ(Shapes(kIROpcodeEntryRead).size(), 1u);
}

TEST_F(TessControl, FamilyNineShiftsTheInstanceNumberByFifteen) {
    CreateA(2, 0, 9);
    ASSERT_EQ(a->InitControlPointIndex(&stream), kStatusOk);
    EXPECT_EQ(Lines()[0], "k8 op163 w8 g0 all dst=r150 src=r6.zzzz,#0x0000000f");
    EXPECT_EQ(Lines()[2], "k0 op29 w8 g0 dst=r150 src=r150:r");
}

TEST_F(TessControl, ControlPointOutputsGoFourteenToAMessage) {
    for (uint32_t r = 0; r < 30; ++r) Declare(Outputs(phase1), r, 0xF);
    CreateA();
    ASSERT_EQ(a->WriteControlPointOutputs(&stream), kStatusOk);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 15}, {7, 15}, {14, 3}};
    EXPECT_EQ(Shapes(kIROpcodeEntryWrite), expected);
    EXPECT_EQ(Matching("k0 op18 w8 g0 dst=r129 src=r79").size(), 1u);
}

TEST_F(TessControl, PendingPatchConstantWritesFlushAsRunsAndSingles) {
    struct Case {
        std::vector<uint8_t> masks;
        // (offset, sources) of the run writes, then of the single writes.
        std::vector<std::pair<uint32_t, uint32_t>> runs, singles;
    };
    const std::vector<Case> cases = {
        {{0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0x3}, {{1, 7}}, {{8, 2}}},
        {{0, 0x5, 0x5, 0x5, 0x5}, {{2, 3}}, {{3, 2}, {6, 2}}},
        {std::vector<uint8_t>(16, 0xF), {{1, 15}, {8, 3}}, {}},
    };
    for (const Case& c : cases) {
        ClearStream(stream);
        for (uint32_t r = 0; r < c.masks.size(); ++r) Declare(PatchTable(), r, 0xF);
        CreateA();
        for (uint32_t r = 0; r < c.masks.size(); ++r) a->writtenMasks[r] = c.masks[r];
        ASSERT_EQ(a->FlushPendingOutputWrites(&stream), kStatusOk);
        EXPECT_EQ(Shapes(kIROpcodeEntryWrite), c.runs) << c.masks.size();
        EXPECT_EQ(Shapes(kIROpcodeEntryWriteOne), c.singles) << c.masks.size();
        ReleaseTessControlProgramTranslatorARef(&a);
    }
}

TEST_F(TessControl, ReadingAPatchConstantFlushesPendingWritesFirst) {
    Declare(PatchTable(), 2, 0xF);
    CreateA();
    const ILOperand patch = Operand(30, 2, 0x3);
    const ILOperand temp = Operand(kILRegTemporary, 0, 0xF);
    // mov patch2.xy, r0: recorded, nothing written yet.
    const uint32_t write = Add(1, {patch}, {Operand(kILRegTemporary, 0, 0xE4)});
    const uint32_t read = Add(1, {temp}, {Operand(30, 2, 0xE4)});
    Add(1, {temp}, {temp});
    ASSERT_EQ(a->HookOutputWrites(&stream, list, write, false), kStatusOk);
    EXPECT_EQ(a->writtenMasks[2], 0x3);
    EXPECT_EQ(stream.Count(), 0u);
    ASSERT_EQ(a->HookOutputWrites(&stream, list, write, true), kStatusOk);
    EXPECT_EQ(stream.Count(), 0u);
    ASSERT_EQ(a->HookOutputWrites(&stream, list, read, false), kStatusOk);
    EXPECT_EQ(Shapes(kIROpcodeEntryWriteOne), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 2}}));
    EXPECT_EQ(HeaderValues(5), std::vector<uint32_t>{0x3300});
    EXPECT_EQ(a->pendingWrites, 0);
    EXPECT_EQ(a->writtenMasks[2], 0);
    // A relative destination is written at once and not recorded.
    ClearStream(stream);
    ASSERT_EQ(a->StorePatchOutput(30, 2, true, 1, 0xF, 0, 0, &stream), kStatusOk);
    EXPECT_EQ(a->pendingWrites, 0);
    EXPECT_EQ(Matching("k14 op1014 w8 g0 all dst=r8 src=r8,r101.xxxx").size(), 2u)
        << DumpIRList(stream);
    EXPECT_EQ(a->StorePatchOutput(3, 2, false, 0, 0xF, 0, 0, &stream), kStatusFailed);
}

TEST_F(TessControl, SynchronisationOpcodeWritesOutputsInClientModeTwoMainOnly) {
    Declare(Outputs(phase1), 0, 0xF);
    CreateA();
    const uint32_t sync = Add(360 | 1u << 17, {}, {});
    optimizer.clientMode = 1;
    EXPECT_EQ(a->TranslateInstruction(sync, list, &stream), kStatusFailed);
    optimizer.clientMode = 2;
    ILCodeUnit* other = reinterpret_cast<ILCodeUnit*>(&key);
    a->currentUnit = other;
    EXPECT_EQ(a->TranslateInstruction(sync, list, &stream), kStatusOk);
    EXPECT_EQ(stream.Count(), 0u);
    a->currentUnit = nullptr;
    EXPECT_EQ(a->TranslateInstruction(sync, list, &stream), kStatusOk);
    const std::vector<uint32_t> ops = Opcodes();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front(), 182u);
    EXPECT_EQ(ops.back(), 76u);
    EXPECT_EQ(Shapes(kIROpcodeEntryWrite).size(), 1u);
}

TEST_F(TessControl, PatchConstantPhaseWritesRunsOfEqualMasks) {
    struct Case {
        std::vector<uint8_t> masks;
        std::vector<uint32_t> offsets;  // header word 3 (w) of every write
        std::vector<uint32_t> sources;
    };
    const std::vector<Case> cases = {
        {{0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0x1}, {1, 8}, {7, 2}},
        {std::vector<uint8_t>(30, 0xF), {1, 15}, {29, 3}},
        {{0xF, 0x3, 0x3}, {2, 3, 4}, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        ClearStream(stream);
        ILOutputTable* outputs = Outputs(phase2);
        for (uint32_t r = 0; r < c.masks.size(); ++r) Declare(outputs, r, c.masks[r]);
        CreateB();
        ASSERT_EQ(b->WriteAllPhaseOutputs(&stream), kStatusOk);
        std::vector<uint32_t> offsets, sources;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
            IRInstruction* i = n->instruction;
            if (i->opcode == 118) offsets.push_back(i->Source(0).value);
            if (i->opcode == kIROpcodeEntryWrite || i->opcode == kIROpcodeEntryWriteOne)
                sources.push_back(i->sourceCount);
        }
        EXPECT_EQ(offsets, c.offsets) << c.masks.size();
        EXPECT_EQ(sources, c.sources) << c.masks.size();
        ReleaseTessControlProgramTranslatorBRef(&b);
        BackEndProgram* p = phase2;
        BackEndProgram::Release(&p);
        ASSERT_EQ(CreateTessControlPhase23(&optimizer, 2, program, 2, &phase2), kStatusOk);
    }
    // The channel bits of the first case: a run 0xFF00, the single 0x100.
    ClearStream(stream);
    for (uint32_t r = 0; r < 7; ++r) Declare(Outputs(phase2), r, r < 6 ? 0xF : 0x1);
    CreateB();
    ASSERT_EQ(b->WriteAllPhaseOutputs(&stream), kStatusOk);
    EXPECT_EQ(Matching("k8 op160 w4 g0 all dst=r9.y src=r9.yyyy,#0x0000ff00").size(), 1u)
        << DumpIRList(stream);
    EXPECT_EQ(Matching("k8 op160 w4 g0 all dst=r9.y src=r9.yyyy,#0x00000100").size(), 1u);
    // The single write packs its value into half a message register: its
    // header copy, in front of the payload, is the output header.
    std::vector<Kind13Instruction*> singles = Messages(kIROpcodeEntryWriteOne);
    ASSERT_EQ(singles.size(), 1u);
    ASSERT_EQ(singles[0]->destinationCount, 2u);
    EXPECT_EQ(singles[0]->Destination(0).value, 8u);
}

TEST_F(TessControl, PhaseInstanceNumberByFamilyAndFirstInstance) {
    struct Case {
        uint32_t family, first;
        const char* shift;
        bool adjusted;
    };
    for (const Case c : {Case{9, 0, "#0x00000010", false}, Case{10, 0, "#0x00000011", false},
                         Case{12, 3, "#0x00000011", true}}) {
        ClearStream(stream);
        phase2->Record()->instanceOffset2 = c.first;
        CreateB(c.family);
        ASSERT_EQ(b->EmitPrologue(&stream), kStatusOk);
        EXPECT_EQ(
            Matching(std::string("k8 op163 w4 g0 all dst=r156 src=r6.yyyy,") + c.shift).size(), 1u)
            << DumpIRList(stream);
        EXPECT_EQ(Matching("k8 op168 w4 g0 dst=r156 src=r156,#0xfffffffe").size(),
                  c.adjusted ? 1u : 0u);
        ReleaseTessControlProgramTranslatorBRef(&b);
    }
}

TEST_F(TessControl, FactorOutputsFillTheHeaderWords) {
    // A triangle set: words 7, 6, 5, 4 from x, y, z of register 1 and x of 2.
    ILOutputTable* outputs = Outputs(phase2);
    Declare(outputs, 1, 0x7, 5);
    Declare(outputs, 2, 0x1, 5);
    outputs->SetComponentUsage12(1, 0, 37, 0);
    outputs->SetComponentUsage12(1, 1, 38, 0);
    outputs->SetComponentUsage12(1, 2, 39, 0);
    outputs->SetComponentUsage12(2, 0, 40, 0);
    CreateB();
    b->FindTessFactorOutputs();
    EXPECT_EQ(b->factorFlagsA, 0xFu);
    EXPECT_EQ(b->factorFlagsB, 0u);
    EXPECT_EQ((b->factorFlagsB << 8) | (b->factorFlagsA << 12), 0xF000u);
    ASSERT_EQ(b->GatherTessFactors(&stream), kStatusOk);
    // Each factor register is staged once.
    EXPECT_EQ(Matching("k0 op18 w4 g0 dst=r101 src=r51").size(), 1u) << DumpIRList(stream);
    EXPECT_EQ(Matching("k8 op132 w4 g0 dst=r153.w src=r101.xxxx").size(), 1u);
    EXPECT_EQ(Matching("k8 op132 w4 g0 dst=r153.z src=r101.yyyy").size(), 1u);
    EXPECT_EQ(Matching("k8 op132 w4 g0 dst=r153.y src=r101.zzzz").size(), 1u);
    EXPECT_EQ(Matching("k8 op132 w4 g0 dst=r153.x src=r102.xxxx").size(), 1u);
    EXPECT_TRUE(Matching("k8 op132 w4 g0 dst=r161").empty());

    // A later declaration decides; key bit 1 takes word 4 from word 3's.
    Declare(PatchTable(), 0, 0x3, 5);
    Declare(PatchTable(), 4, 0x3, 5);
    PatchTable()->SetComponentUsage12(0, 0, 31, 0);
    PatchTable()->SetComponentUsage12(4, 0, 37, 0);
    PatchTable()->SetComponentUsage12(4, 1, 35, 0);
    PatchTable()->SetComponentUsage12(0, 1, 34, 0);
    key.bits = 2;
    CreateA(1, 1);
    a->FindTessFactorOutputs();
    EXPECT_EQ(a->factorRegisters[7], 4);
    ClearStream(stream);
    ASSERT_EQ(a->GatherTessFactors(&stream), kStatusOk);
    EXPECT_EQ(Matching("k8 op132 w8 g0 dst=r153.x src=r104.yyyy").size(), 1u) << DumpIRList(stream);
    EXPECT_EQ(Matching("k8 op132 w8 g0 dst=r161.w src=r104.yyyy").size(), 1u);
}

TEST_F(TessControl, PassThroughDefaultsNeedEveryFactorWord) {
    Declare(PatchTable(), 0, 0xF, 5);
    for (uint32_t c = 0; c < 4; ++c) PatchTable()->SetComponentUsage12(0, c, 31 + c, 0);
    CreateA();
    a->FindTessFactorOutputs();
    // Words 3 and 2 have no output.
    EXPECT_EQ(a->WriteDefaultTessFactors(&stream), kStatusFailed);
    Declare(PatchTable(), 1, 0x3, 5);
    PatchTable()->SetComponentUsage12(1, 0, 35, 0);
    PatchTable()->SetComponentUsage12(1, 1, 36, 0);
    a->FindTessFactorOutputs();
    ClearStream(stream);
    ASSERT_EQ(a->WriteDefaultTessFactors(&stream), kStatusOk);
    // Word 7 (register 0.x) from the second half's w, broadcast to both
    // halves; each write keeps the register's other components.
    EXPECT_EQ(Matching("k8 op132 w8 g0 dst=r170.x src=r154+4.wwww:r:h").size(), 1u)
        << DumpIRList(stream);
    EXPECT_EQ(Matching("k8 op132 w4 g0 dst=r200.x src=r170").size(), 1u);
    EXPECT_EQ(a->writtenMasks[0], 0xF);
    EXPECT_EQ(a->writtenMasks[1], 0x3);
}

TEST_F(TessControl, ReadOffsetsFollowThePatchConstantBound) {
    // Patch constant 5 is slot 7; in loop mode it stays in its register.
    CreateA();
    ASSERT_EQ(a->ReadPatchOutput(false, 5, 0, 0, &stream), kStatusOk);
    EXPECT_EQ(Shapes(kIROpcodeEntryRead), (std::vector<std::pair<uint32_t, uint32_t>>{{7, 1}}));
    ReleaseTessControlProgramTranslatorARef(&a);
    ClearStream(stream);
    CreateA(1, 1);
    ASSERT_EQ(a->ReadPatchOutput(false, 5, 0, 0, &stream), kStatusOk);
    EXPECT_EQ(Lines(), std::vector<std::string>{"k0 op29 w8 g0 dst=r100 src=r205:r"});
    // Relative with a bound of 0: the array read and the broadcast only.
    Declare(PatchTable(), 0, 0xF);
    ClearStream(stream);
    ASSERT_EQ(a->ReadPatchOutput(true, 0, 2, 1, &stream), kStatusOk);
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{1020, 29}));
    ReleaseTessControlProgramTranslatorARef(&a);
    // Output 3 of control point 0: slot 9 for bounds 2 and 3, 11 for 4, 5.
    for (const auto& [bound, slot] :
         std::vector<std::pair<uint32_t, uint32_t>>{{2, 9}, {3, 9}, {4, 11}, {5, 11}}) {
        ClearStream(stream);
        program->DeclarePatchOutput(bound, 5, 0xF);
        CreateA();
        ASSERT_EQ(a->ReadControlPointOutput(false, 3, 0, &stream), kStatusOk);
        EXPECT_EQ(Lines()[0], "k8 op118 w8 g0 all dst=r100 src=#0x" +
                                  std::string(slot == 9 ? "00000009" : "0000000b"))
            << bound;
        ReleaseTessControlProgramTranslatorARef(&a);
    }
}

TEST_F(TessControl, WriterAndReadersAgreeOnTheEntryLayout) {
    // Sparse and empty patch-constant declarations: the row the control-point
    // writer starts at is the slot both readers use for output 0 of control
    // point 0.
    for (const std::vector<uint32_t>& declared :
         {std::vector<uint32_t>{}, {0}, {3}, {0, 5}, {1, 2, 7}, {9}}) {
        BackEndTessControlProgram* owner = nullptr;
        ASSERT_EQ(CreateBackEndTessControlProgram(&optimizer, 2, &owner), kStatusOk);
        ASSERT_EQ(owner->BeginPhase1(), kStatusOk);
        for (uint32_t r : declared) owner->DeclarePatchOutput(r, 5, 0xF);
        TessControlProgramTranslatorA* writer = nullptr;
        ASSERT_EQ(CreateTessControlProgramTranslatorA(
                      nullptr, 8, owner->GetStageRecord()->phase1, nullptr, &key, &layout,
                      MakeCompilerPlatformRecord(9), 1, 0, 0, &writer),
                  kStatusOk);
        ClearStream(stream);
        ASSERT_EQ(writer->SetUpControlPointWriteHeader(&stream), kStatusOk);
        const uint32_t row = stream.Begin()->instruction->Source(2).value;
        ClearStream(stream);
        ASSERT_EQ(writer->ReadControlPointOutput(false, 0, 0, &stream), kStatusOk);
        const uint32_t controlReads = stream.Begin()->instruction->Source(0).value;
        EXPECT_EQ(2 * row, controlReads);

        // The evaluation reader with the same patch constants as inputs.
        BackEndTessEvalProgram eval(&optimizer, 2);
        ASSERT_EQ(eval.Initialize(), kStatusOk);
        for (uint32_t r : declared) eval.DeclarePatchInput(r, 5, 0xF);
        TessEvalProgramTranslator* reader = EvalReader(&eval);
        ASSERT_NE(reader, nullptr);
        ClearStream(stream);
        Vec4ProgramTranslator::InputAddress address;
        ASSERT_EQ(reader->EmitInputRead(0, 1, address, &stream), kStatusOk);
        EXPECT_EQ(Messages(kIROpcodeEntryRead)[0]->message.messageOffset, controlReads)
            << declared.size();
        ReleaseTessEvalProgramTranslator(&reader);
        ReleaseTessControlProgramTranslatorARef(&writer);
        BackEndProgram* p = owner;
        BackEndProgram::Release(&p);
    }
}

TEST_F(TessControl, RelativeInputReadOfTheControlPointPhase) {
    Stage().patchValueA = 3;
    program->DeclareSecondOutput(5, 5, 0xF);
    // The body reads source s from its staging register s (180 + s here),
    // not from the output staging list.
    layout.names.vec4.stagingColumnCount = 4;
    for (uint32_t c = 0; c < 4; ++c) layout.names.vec4.staging[c] = 180 + c;
    CreateA(2, 0, 9, 1);
    // Source 0: input 3 relative on r1.y, second index relative on r2.
    const ILOperand relativeIndex = Operand(kILRegTemporary, 1, 0x55);
    const ILOperand secondIndex = Operand(kILRegTemporary, 2, 0x00);
    ILInstruction* slot = nullptr;
    ASSERT_EQ(list->NewInstruction(&slot), kStatusOk);
    slot->SetToken(1);
    slot->SetDestination(0, Operand(kILRegTemporary, 0, 0xF));
    ILOperand source = Operand(kILRegInput, 3, 0xE4);
    source = ILWithBit(ILWithBit(source, kILSrcRelative, true), kILSrcSecondIndex, true);
    slot->SetSource(0, source);
    slot->SetSourceRelativeIndex(0, relativeIndex);
    slot->SetSourceSecondIndex(0, secondIndex);
    ASSERT_EQ(a->LowerInstructionD(0, slot, 0, 0xF, &stream), kStatusOk);
    const std::string dump = DumpIRList(stream);
    EXPECT_NE(dump.find("k15 op1018 w8 g0 all dst=r11,r175 src=r11,r157,r175.xxxx"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("k8 op168 w8 g0 all dst=r11.w src=r174.yyyy,#0x00000003"),
              std::string::npos);
    EXPECT_EQ(Shapes(kIROpcodeEntryRead), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 1}}));
    EXPECT_EQ(Lines().back(), "k0 op18 w8 g0 dst=r180 src=r174");
    // Shader-chosen indices stay inside the entries: the vertex below the
    // three input control points, the register at most the bound 5.
    EXPECT_NE(dump.find("k8 op192 w8 g0 all dst=r175.x src=r175.xxxx,#0x00000002"),
              std::string::npos);
    EXPECT_NE(dump.find("k8 op192 w8 g0 all dst=r11.w src=r11.wwww,#0x00000005"),
              std::string::npos);
}

TEST_F(TessControl, RelativeEntryOffsetsAreClampedToTheEntry) {
    // Two patch constants (one row) and three control points of 4 slots:
    // the entry ends at slot 4 + 3 x 4 - 1 = 15.
    Stage().patchValueB = 3;
    program->DeclarePatchOutput(1, 5, 0xF);
    program->DeclareThirdOutput(3, 5, 0xF);
    CreateA();
    ASSERT_EQ(a->ReadControlPointOutput(true, 2, 4, &stream), kStatusOk);
    EXPECT_EQ(Lines()[1], "k8 op192 w8 g0 all dst=r104 src=r104,#0x0000000f") << DumpIRList(stream);
    // A relative patch-constant read from register 1 moves at most 0 on.
    ClearStream(stream);
    ASSERT_EQ(a->ReadPatchOutput(true, 1, 0, 2, &stream), kStatusOk);
    EXPECT_EQ(Matching("k8 op192 w8 g0 all dst=r102.x src=r102.xxxx,#0x00000000").size(), 1u)
        << DumpIRList(stream);
}

}  // namespace

namespace {

TEST_F(TessControl, FailuresAreReportedNotMasked) {
    // An arena that hands out no instructions: every emitting step fails,
    // including those whose "nothing to do" answer is ignored.
    Stage().patchValueB = 3;
    for (uint32_t r = 0; r < 3; ++r) {
        Declare(Outputs(phase1), r, 0xF);
        Declare(Outputs(phase2), r, 0xF);
        Declare(PatchTable(), r, 0xF);
    }
    optimizer.clientMode = 2;
    CreateA(2, 1);
    CreateB();
    IRArena empty;
    IRInstructionStream failing(&empty);
    const std::vector<std::pair<const char*, CompilerStatus>> results = {
        {"A prologue", a->EmitPrologue(&failing)},
        {"A epilogue", a->EmitEpilogue(&failing)},
        {"A outputs", a->WriteControlPointOutputs(&failing)},
        {"A copy", a->CopyInputsToOutputs(&failing)},
        {"A barrier", a->EmitInstanceBarrier(&failing)},
        {"A store", a->StorePatchOutput(30, 1, true, 1, 0xF, 0, 0, &failing)},
        {"A direct", a->WritePatchOutputDirect(1, 0, 0, false, &failing)},
        {"A read", a->ReadPatchOutput(true, 1, 0, 1, &failing)},
        {"B prologue", b->EmitPrologue(&failing)},
        {"B epilogue", b->EmitEpilogue(&failing)},
        {"B phase read", b->ReadPatchConstantInPhase(true, 3, 0, 1, &failing)},
    };
    for (const auto& [name, status] : results) EXPECT_FALSE(StatusSucceeded(status)) << name;
}

}  // namespace

namespace {

TEST_F(TessControl, MainFunctionStoresPatchConstantsAtTheNextBoundary) {
    // mov o30[0].x, r0 in the main function of a client-mode-2 control-point
    // phase without the loop: the store goes to the patch-constant register
    // and is written to the entry once, after the last instruction and before
    // the epilogue's writes.
    Stage().patchValueB = 2;
    Declare(Outputs(phase1), 0, 0xF);
    Declare(PatchTable(), 0, 0xF);
    ILCodeUnit* unit = nullptr;
    ASSERT_EQ(ILCodeUnit::Create(ILCodeUnit::kMainBody, 0, &unit), kStatusOk);
    ILInstruction* mov = nullptr;
    ASSERT_EQ(unit->Instructions()->NewInstruction(&mov), kStatusOk);
    mov->SetToken(1);
    mov->SetDestination(0, Operand(30, 0, 0x1));
    mov->SetSource(0, Operand(kILRegTemporary, 0, 0xE4));
    ASSERT_EQ(phase1->AddCodeUnit(unit), kStatusOk);
    CreateA(1, 0);
    ASSERT_EQ(a->TranslateProgram(unit, &stream), kStatusOk) << DumpIRList(stream);
    ILCodeUnit::Release(&unit);
    const std::vector<uint32_t> ops = Opcodes();
    uint32_t store = 0, single = 0, firstWrite = 0;
    for (uint32_t i = 0; i < ops.size(); ++i) {
        if (ops[i] == kIROpcodeEntryWriteOne && single == 0) single = i;
        if (ops[i] == kIROpcodeEntryWrite && firstWrite == 0) firstWrite = i;
        if (Lines()[i] == "k8 op132 w8 g0 dst=r200 src=r170") store = i;
    }
    EXPECT_NE(store, 0u) << DumpIRList(stream);
    EXPECT_GT(single, store);
    EXPECT_GT(firstWrite, single);
    EXPECT_EQ(Shapes(kIROpcodeEntryWriteOne), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 2}}));
    EXPECT_EQ(a->pendingWrites, 0);
}

}  // namespace

namespace {

// The pass-through copy of 10 inputs for 3 control points: 15 registers in
// messages of at most 14 data registers, each restaging from staging 0
// (never register 0, the payload header) while the input index runs on.
TEST_F(TessControl, PassThroughCopyRestagesEachMessage) {
    Stage().patchValueA = 3;
    for (uint32_t r = 0; r < 10; ++r) phase1->DeclareInput(r, 5, 0xF);
    CreateA();
    ASSERT_EQ(a->CopyInputsToOutputs(&stream), kStatusOk) << DumpIRList(stream);
    EXPECT_EQ(Shapes(kIROpcodeEntryWrite),
              (std::vector<std::pair<uint32_t, uint32_t>>{{0, 15}, {14, 2}}));
    uint32_t input = 0;
    for (Kind13Instruction* m : Messages(kIROpcodeEntryWrite)) {
        EXPECT_EQ(m->Source(0).value, 8u);
        EXPECT_EQ(m->Source(0).channel, 0xC4);
        for (uint32_t k = 1; k < m->sourceCount; ++k, ++input)
            EXPECT_EQ(m->Source(k).value, 99u + k) << input;
    }
    EXPECT_EQ(input, 15u);
    // Input 14 is staged again in staging register 0.
    EXPECT_EQ(Matching("k0 op18 w8 g0 dst=r100 src=r24").size(), 1u) << DumpIRList(stream);
}

}  // namespace

namespace {

// The control-point phase's output write answering running out of memory.
class FailingOutputs : public TessControlProgramTranslatorA {
  public:
    using TessControlProgramTranslatorA::TessControlProgramTranslatorA;
    CompilerStatus WriteControlPointOutputs(IRInstructionStream*) override {
        return kStatusOutOfMemory;
    }
};

// The steps of both phases report running out of memory where they have
// work to do (the pair guard's compare included), and a failed output write
// ends the control-point epilogue in either mode.
TEST_F(TessControl, EveryStepReportsRunningOutOfMemory) {
    Stage().patchValueA = 3;
    Stage().patchValueB = 3;
    for (uint32_t r = 0; r < 3; ++r) {
        Declare(Outputs(phase1), r, 0xF);
        Declare(Outputs(phase2), r, 0xF);
        Declare(PatchTable(), r, 0xF);
        phase1->DeclareInput(r, 5, 0xF);
    }
    optimizer.clientMode = 2;
    IRArena empty;
    IRInstructionStream failing(&empty);
    for (const uint8_t loopMode : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(loopMode));
        ReleaseTessControlProgramTranslatorARef(&a);
        CreateA(2, loopMode, 9, 1);
        a->pendingWrites = 1;
        a->writtenMasks[1] = 0xF;
        a->FindTessFactorOutputs();
        const std::vector<std::pair<const char*, CompilerStatus>> results = {
            {"read header", a->SetUpInputReadHeader(&failing)},
            {"index", a->InitControlPointIndex(&failing)},
            {"pair guard", a->BeginPartialPairGuard(&failing)},
            {"loop begin", a->BeginControlPointLoop(&failing)},
            {"loop end", a->EndControlPointLoop(&failing)},
            {"write header", a->SetUpControlPointWriteHeader(&failing)},
            {"register", a->WritePatchOutputRegister(&failing, 1, 0xF, false, 0, 0)},
            {"run", a->WritePatchOutputRun(&failing, 0, 2, 0xF)},
            {"flush", a->FlushPendingOutputWrites(&failing)},
            {"patch header", a->WritePatchHeader(&failing)},
            {"control point read", a->ReadControlPointOutput(true, 1, 2, &failing)},
            {"input read", a->EmitInputRead(true, true, 1, 0, 0, 0, &failing)},
        };
        for (const auto& [name, status] : results)
            EXPECT_EQ(status & 5u, kStatusOutOfMemory) << name;
        ReleaseTessControlProgramTranslatorARef(&a);
        auto* f = new FailingOutputs(nullptr, 8, phase1, &key, &layout,
                                     MakeCompilerPlatformRecord(9), 2, 0, loopMode);
        ASSERT_EQ(FinishTranslatorFactory<TessControlProgramTranslatorA>(
                      f, &a, ReleaseTessControlProgramTranslatorARef),
                  kStatusOk);
        EXPECT_EQ(a->EmitEpilogue(&stream), kStatusOutOfMemory);
        ClearStream(stream);
    }
    CreateB();
    const std::vector<std::pair<const char*, CompilerStatus>> results = {
        {"read header", b->SetUpInputReadHeader(&failing)},
        {"all outputs", b->WriteAllPhaseOutputs(&failing)},
        {"run", b->WritePhaseOutputRun(&failing, 0, 2)},
        {"register", b->WritePhaseOutputRegister(&failing, 1)},
        {"patch constant", b->WritePatchConstantRegister(1, &failing)},
        {"patch header", b->WritePatchHeader(&failing)},
        {"input read", b->EmitInputRead(true, true, 1, 0, 0, 0, &failing)},
    };
    for (const auto& [name, status] : results) EXPECT_EQ(status & 5u, kStatusOutOfMemory) << name;
    EXPECT_EQ(failing.Count(), 0u);
}

}  // namespace

namespace {

// What the control-point writer stores in slot s of a control point is
// register s, for sparse per-vertex declarations too, and the control-phase
// and evaluation readers read register r of control point c from where the
// writer put it: row (area row + c x rows per point), slot r.
TEST_F(TessControl, WrittenControlPointSlotsAreTheReadersSlots) {
    std::vector<uint32_t> many;
    for (uint32_t r = 0; r < 17; ++r) many.push_back(r);
    for (const std::vector<uint32_t>& declared :
         {std::vector<uint32_t>{0}, {0, 3}, {1, 2, 7}, {3, 4, 5, 9}, many}) {
        SCOPED_TRACE(testing::Message() << declared.size() << " from " << declared[0]);
        BackEndTessControlProgram* owner = nullptr;
        ASSERT_EQ(CreateBackEndTessControlProgram(&optimizer, 2, &owner), kStatusOk);
        ASSERT_EQ(owner->BeginPhase1(), kStatusOk);
        BackEndTessControlPhase1* phase = owner->GetStageRecord()->phase1;
        owner->DeclarePatchOutput(2, 5, 0xF);
        for (uint32_t r : declared) Declare(phase->GetRegisterFileSet()->outputTable, r, 0xF);
        TessControlProgramTranslatorA* writer = nullptr;
        ASSERT_EQ(
            CreateTessControlProgramTranslatorA(nullptr, 8, phase, nullptr, &key, &layout,
                                                MakeCompilerPlatformRecord(9), 1, 0, 0, &writer),
            kStatusOk);
        ClearStream(stream);
        ASSERT_EQ(writer->WriteControlPointOutputs(&stream), kStatusOk);
        // Slot -> the staging register written there.
        std::map<uint32_t, uint32_t> written;
        for (Kind13Instruction* m : Messages(kIROpcodeEntryWrite)) {
            EXPECT_LE(m->sourceCount, 15u);
            for (uint32_t k = 1; k < m->sourceCount; ++k) {
                const uint32_t slot = 2 * m->message.messageOffset + k - 1;
                EXPECT_EQ(written.count(slot), 0u) << slot;
                written[slot] = m->Source(k).value;
            }
        }
        for (uint32_t r : declared) EXPECT_EQ(written[r], 100u + r) << r;
        EXPECT_LE(written.rbegin()->first, declared.back());
        ClearStream(stream);
        ASSERT_EQ(writer->SetUpControlPointWriteHeader(&stream), kStatusOk);
        const uint32_t rowsPerPoint = stream.Begin()->instruction->Source(1).value;
        const uint32_t areaRow = stream.Begin()->instruction->Source(2).value;

        BackEndTessEvalProgram eval(&optimizer, 2);
        ASSERT_EQ(eval.Initialize(), kStatusOk);
        eval.DeclarePatchInput(2, 5, 0xF);
        for (uint32_t r : declared) eval.DeclareInput(r, 5, 0xF);
        TessEvalProgramTranslator* reader = EvalReader(&eval);
        ASSERT_NE(reader, nullptr);
        for (uint32_t r : declared) {
            ClearStream(stream);
            ASSERT_EQ(writer->ReadControlPointOutput(false, r, 0, &stream), kStatusOk);
            EXPECT_EQ(stream.Begin()->instruction->Source(0).value, 2 * areaRow + r) << r;
            for (uint32_t c : {0u, 1u, 2u}) {
                ClearStream(stream);
                Vec4ProgramTranslator::InputAddress address;
                address.registerIndex = r;
                address.vertexConstant = c;
                ASSERT_EQ(reader->EmitInputRead(0, 1, address, &stream), kStatusOk);
                EXPECT_EQ(Messages(kIROpcodeEntryRead)[0]->message.messageOffset,
                          2 * (areaRow + c * rowsPerPoint) + r)
                    << r << " of point " << c;
            }
        }
        ClearStream(stream);
        ReleaseTessEvalProgramTranslator(&reader);
        ReleaseTessControlProgramTranslatorARef(&writer);
        BackEndProgram* p = owner;
        BackEndProgram::Release(&p);
    }
}

}  // namespace

namespace {

// A relative vertex index with a constant: the address is kept at most the
// last of the three input control points less the constant.
TEST_F(TessControl, RelativeVertexIndexWithAConstantStaysBelowThePointCount) {
    Stage().patchValueA = 3;
    program->DeclareSecondOutput(5, 5, 0xF);
    CreateA(2, 0, 9, 1);
    for (const auto& [constant, limit] : {std::pair{0u, 2u}, {1u, 1u}, {2u, 0u}, {5u, 0u}}) {
        ClearStream(stream);
        ASSERT_EQ(a->EmitInputRead(false, true, 1, constant, 0, 0, &stream), kStatusOk);
        char clamp[80];
        std::snprintf(clamp, sizeof clamp, "k8 op192 w8 g0 all dst=r175.x src=r175.xxxx,#0x%08x",
                      limit);
        EXPECT_EQ(Lines()[0], clamp) << constant << "\n" << DumpIRList(stream);
    }
}

}  // namespace

}  // namespace tess_control_phase_translators_test
