// The concrete vertex translator: root answers, the prologue's attribute
// conversions (golden IR and their values on the Vec4 evaluator), output
// defaults, the index maps and the entry-buffer write messages.
#include "compiler/translate/program/vertex_program_translator_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_resource_tables.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/header_field_instruction.h"
#include "compiler/native/return_buffer_instruction.h"
#include "tests/compiler/translate/program_translator_test_support.h"
#include "tests/support/ir_dump.h"

namespace {

struct VertexImpl : Vec4ProgramLayout, ::testing::Test {
    VertexImpl() {
        TranslatorRegisterNames& n = layout.names;
        n.fixupWordRegisters[0] = 8;
        n.fixupWordRegisters[1] = 7;
        n.fixupScratchRegister = 9;
        n.fixupScratchRegisterB = 6;
        n.fixupResultRegister = 140;
        n.inputAdjustmentRegister = 141;
        for (uint32_t m = 0; m < 3; ++m) n.modeRegisters[m] = 146 + m;
        program = new BackEndProgram(&optimizer, 2, 0);
        EXPECT_EQ(program->Initialize(), kStatusOk);
        ILRegisterFileSet* set = program->GetRegisterFileSet();
        EXPECT_EQ(CreateInputTable(34, &set->inputTable), kStatusOk);
        EXPECT_EQ(CreateOutputTable(34, &set->outputTable), kStatusOk);
    }
    ~VertexImpl() override {
        ReleaseVertexProgramTranslator(&translator);
        Clear();
        BackEndProgram::Release(&program);
    }
    void Clear() { ClearStream(stream); }
    void Create(uint32_t family = 9) {
        auto* t = new VertexProgramTranslatorImpl(nullptr, 8, program, &limits, &key,
                                                  MakeCompilerPlatformRecord(family), &layout);
        ASSERT_EQ(FinishTranslatorFactory<VertexProgramTranslator>(t, &translator,
                                                                   ReleaseVertexProgramTranslator),
                  kStatusOk);
        impl = t;
    }

    ILOptimizer optimizer{2};
    BackEndProgram* program;
    VertexTranslatorKey key;
    VertexTranslatorLimits limits;
    VertexProgramTranslator* translator = nullptr;
    VertexProgramTranslatorImpl* impl = nullptr;
};

TEST_F(VertexImpl, RootAnswersAndLabels) {
    ILRegisterFileSet* set = program->GetRegisterFileSet();
    ASSERT_NE(set->textureTable, nullptr);
    ASSERT_NE(set->imageTable, nullptr);
    program->DeclareTexture(2, 4, 5);
    program->DeclareImageResource(1, 7, 3, 0);
    Create(10);
    EXPECT_EQ(impl->GetProgramKind(), 1u);
    EXPECT_EQ(impl->GetImageKind(1), 7u);
    EXPECT_EQ(impl->GetImageKind(500), 0u);
    EXPECT_EQ(impl->GetImageEntryKind(1), 3u);
    EXPECT_EQ(impl->GetImageEntryKind(2), 0u);
    EXPECT_EQ(impl->GetTextureReturnType(3), 0u);
    EXPECT_EQ(impl->GetTextureReturnType(2), set->textureTable->GetEntryKind(2));
    EXPECT_EQ(impl->GetResourceDeclarationWord(2, 7, 1), 0u);
    uint32_t label = 99;
    impl->labelCounter = 32766;
    EXPECT_EQ(impl->AllocateLabel(&label), kStatusOk);
    EXPECT_EQ(label, 32766u);
    EXPECT_EQ(impl->AllocateLabel(&label), kStatusFailed);
    EXPECT_EQ(label, 32767u);
    EXPECT_EQ(impl->labelCounter, 32768u);
}

TEST_F(VertexImpl, FourteenSlotsMakeOneLastMessage) {
    for (uint32_t r = 0; r < 12; ++r) program->DeclareOutput(r, 5, 0, 0xF);
    program->GetRegisterFileSet()->outputTable->SetEntryFlag5_12(3, 1);
    Create();
    ASSERT_EQ(impl->EmitVertexOutputWrites(14, &stream), kStatusOk);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u) << DumpIRList(stream);
    EXPECT_EQ(lines[0], "k14 op1013 w8 g0 all dst=r1 src=r1");
    EXPECT_EQ(lines[1],
              "k13 op1007 w8 g0 dst=r0<15>.none src=r1,r2,r3,r100,r101,r102,r103,r104,r105,r106,"
              "r107,r108,r109,r110,r111");
    auto* field = static_cast<Kind14Instruction*>(stream.Begin()->instruction);
    EXPECT_EQ(field->field.value, 255u);
    EXPECT_EQ(field->field.dwordIndex, 5u);
    EXPECT_EQ(field->field.shift, 8u);
    EXPECT_EQ(field->field.width, 8u);
    const std::vector<Kind13Instruction*> writes = Writes();
    EXPECT_EQ(writes[0]->message.endOfThread, 1);
    EXPECT_EQ(writes[0]->message.messageOffset, 0u);
    // Output 3 carries entry bit 5: source position 6.
    EXPECT_TRUE(writes[0]->positionBits.TestBit(6));
    EXPECT_FALSE(writes[0]->positionBits.TestBit(5));
}

TEST_F(VertexImpl, FifteenSlotsSplitAtFourteenWithClipRegisters) {
    // Clip distances in the header (5 header sources); key clip byte set:
    // the two clip-distance outputs go out through clip registers 0-3, 4-7.
    ILRegisterFileSet* set = program->GetRegisterFileSet();
    set->clipDistancesInHeader = 1;
    key.clipPlaneMask = 1;
    for (uint32_t r = 0; r < 11; ++r) program->DeclareOutput(r, r == 4 || r == 5 ? 20 : 5, 0, 0xF);
    Create();
    ASSERT_EQ(impl->EmitVertexOutputWrites(15, &stream), kStatusOk);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u) << DumpIRList(stream);
    EXPECT_EQ(lines[1],
              "k13 op1007 w8 g0 dst=r0<15>.none src=r1,r2,r3,r4,r5,r100,r101,r102,r103,r4,r5,r106,"
              "r107,r108,r109");
    EXPECT_EQ(lines[2], "k13 op1007 w8 g0 dst=r0<2>.none src=r1,r110");
    const std::vector<Kind13Instruction*> writes = Writes();
    EXPECT_EQ(writes[0]->message.endOfThread, 0);
    EXPECT_EQ(writes[1]->message.endOfThread, 1);
    EXPECT_EQ(writes[1]->message.messageOffset, 7u);
}

TEST_F(VertexImpl, PositionGoesLastOnlyWhenTheClientModeAllows) {
    // The epilogue counts the header and the outputs it copies.
    struct Case {
        int32_t clientMode;
        uint8_t flags;
        uint32_t slots;
        const char* message;
    };
    const Case cases[] = {
        {0, 0, 3, "k13 op1007 w8 g0 dst=r0<4>.none src=r1,r2,r3,r100"},
        {2, 4, 3, "k13 op1007 w8 g0 dst=r0<4>.none src=r1,r2,r3,r100"},
        {2, 0, 4, "k13 op1007 w8 g0 dst=r0<5>.none src=r1,r2,r3,r100,r101"},
    };
    program->DeclareOutput(0, 5, 0, 0xF);
    program->DeclareOutput(1, 1, 0, 0xF);
    for (const Case& c : cases) {
        optimizer.clientMode = c.clientMode;
        key.vertexKeyFlags = c.flags;
        Create();
        ASSERT_EQ(impl->ScanOutputUsages(), kStatusOk);
        ASSERT_EQ(impl->EmitVertexOutputWrites(c.slots, &stream), kStatusOk);
        EXPECT_EQ(Lines().back(), c.message) << c.clientMode;
        Clear();
        ReleaseVertexProgramTranslator(&translator);
    }
}

TEST_F(VertexImpl, WholeProgramEndsWithTheEntryWrite) {
    // Through the parent's epilogue: the header, a copy per output into its
    // staging register, and the write of header plus outputs, whose payload
    // is a range of its own after the laid-out registers (250 of them), not
    // the dispatch header at register 0.
    program->DeclareOutput(0, 1, 0, 0xF);
    program->DeclareOutput(1, 5, 0, 0xF);
    Create();
    ASSERT_EQ(translator->TranslateProgram(nullptr, &stream), kStatusOk);
    const std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 4], "k0 op18 w8 g0 dst=r100 src=r50");
    EXPECT_EQ(lines[lines.size() - 3], "k0 op18 w8 g0 dst=r101 src=r51");
    EXPECT_EQ(lines[lines.size() - 2], "k14 op1013 w8 g0 all dst=r1 src=r1");
    EXPECT_EQ(lines.back(), "k13 op1007 w8 g0 dst=r250<5>.none src=r1,r2,r3,r100,r101");
    EXPECT_EQ(Writes().back()->message.endOfThread, 1);
    EXPECT_EQ(layout.PayloadRegisterLimit(), 255u);
}

TEST_F(VertexImpl, CopyToStagingByRegisterType) {
    Create();
    ASSERT_EQ(impl->LoadRegisterToOutputSlot(&stream, 2, 3, 4), kStatusOk);
    ASSERT_EQ(impl->LoadRegisterToOutputSlot(&stream, 3, 3, 33), kStatusOk);
    ASSERT_EQ(impl->LoadRegisterToOutputSlot(&stream, 7, 3, 34), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              "k0 op18 w8 g0 dst=r104 src=r13\n"
              "k0 op18 w8 g0 dst=r133 src=r53\n"
              "k0 op18 w8 g0 dst=r0 src=r0.xxxx\n");
}

TEST_F(VertexImpl, PrologueConversionsDefaultsAndOutputIndexMap) {
    // Input 0: signed normalised 10-10-10-2 fix-up with x/z swap; input 1:
    // a format without bits 4 and 5 (nothing); input 2: 16.16 fixed point
    // on y and z. Outputs: a clip distance, a full and a partial texture
    // coordinate; outputs 1 and 2 indexed.
    program->DeclareInput(0, 0, 0xF);
    program->DeclareInput(1, 0, 0xF);
    program->DeclareInput(2, 0, 0x7);
    key.inputs[0] = {1, 0x1B};
    key.inputs[1] = {1, 0x03};
    key.inputs[2] = {1, 0x20 | (0xE << 6)};
    program->DeclareOutput(0, 20, 0, 0xF);
    program->DeclareOutput(1, 9, 0, 0xF);
    program->DeclareOutput(2, 9, 0, 0x3);
    ILOutputTable* out = program->GetRegisterFileSet()->outputTable;
    out->SetIndexedFlag12(1, 1);
    out->SetIndexedFlag12(2, 1);
    Create();
    ASSERT_EQ(impl->EmitVertexPrologue(&stream, true), kStatusOk);
    EXPECT_EQ(DumpIRList(stream),
              // The indirect base from the dispatch header.
              "k0 op18 w8 g0 all dst=r149 src=r1\n"
              // Input 0.
              "k8 op131 w8 g0 dst=r10 src=r10.zyxw\n"
              "k8 op118 w8 g0 dst=r9 src=#0x00000000\n"
              "k9 op155 w8 g0 dst=r140 src=r10.wwww,#0x3e99999a\n"
              "k8 op118 w8 g0 dst=r9 src=#0x3f800000;r140\n"
              "k9 op155 w8 g0 dst=r140 src=r10.wwww,#0x3f000000\n"
              "k8 op183 w8 g0 dst=r10.w src=-r9.xxxx,r9.xxxx;r140\n"
              // Input 2: 16.16 on y and z.
              "k8 op121 w8 g0 dst=r12.yz src=r12\n"
              "k8 op166 w8 g0 dst=r12.yz src=r12,#0x37800000\n"
              // Defaults: the clip distance and the full coordinate.
              "k8 op119 w8 g0 dst=r50 src=#0x30000000\n"
              "k8 op119 w8 g0 dst=r51 src=#0x30000000\n"
              // Output map: outputs 1 and 2 get 0 and 1 in bytes 1 and 2.
              "k8 op118 w8 g0 dst=r144.x src=#0x00010000\n"
              "k1 op47 w8 g0 dst=r144<2> src=r144,r145\n")
        << DumpIRList(stream);
}

TEST_F(VertexImpl, SparseInputIndexMapOverThirtyFourInputs) {
    ILInputTable* in = program->GetRegisterFileSet()->inputTable;
    for (uint32_t r : {0u, 2u, 5u, 17u, 31u, 33u}) program->DeclareInput(r, 0, 0xF);
    in->SetIndexedFlag(5, 1);
    ASSERT_TRUE(in->IsIndexable());
    Create();
    ASSERT_EQ(impl->EmitVertexPrologue(&stream, true), kStatusOk);
    const std::vector<std::string> lines = Lines();
    // After the indirect base, eight groups of four below 32 (inputs 32 and
    // 33 are left out), then the join.
    ASSERT_EQ(lines.size(), 10u) << DumpIRList(stream);
    EXPECT_EQ(lines[1], "k8 op118 w8 g0 dst=r142.x src=#0x00010000");
    EXPECT_EQ(lines[2], "k8 op118 w8 g0 dst=r142.y src=#0x00000200");
    EXPECT_EQ(lines[5], "k8 op118 w8 g0 dst=r143.x src=#0x00000300");
    EXPECT_EQ(lines[8], "k8 op118 w8 g0 dst=r143.w src=#0x04000000");
    EXPECT_EQ(lines[9], "k1 op47 w8 g0 dst=r142<2> src=r142,r143");
    // Relative access to input 33 cannot go through the map.
    Clear();
    in->SetIndexedFlag(33, 1);
    EXPECT_EQ(impl->EmitVertexPrologue(&stream, true), kStatusFailed);
}

TEST_F(VertexImpl, RuntimeFormatsAndInputAdjustment) {
    program->DeclareInput(0, 0, 0xF);
    program->DeclareInput(3, 0, 0xF);
    ILRegisterFileSet* set = program->GetRegisterFileSet();
    // The adjusted input is the vertex id (usage 25); the instance id is
    // left as it is.
    set->usage25InputPresent = 1;
    set->usage25InputRegister = 3;
    set->usage25InputMask = 0x4;
    set->usage27InputPresent = 1;
    set->usage27InputRegister = 0;
    set->usage27InputMask = 0x1;
    key.vertexKeyFlags = 1 | 8;
    Create();
    translator->SetOption(TranslatorOption::kInputFixup, true);
    ASSERT_EQ(impl->EmitVertexPrologue(&stream, true), kStatusOk);
    const std::vector<std::string> lines = Lines();
    ASSERT_GE(lines.size(), 12u) << DumpIRList(stream);
    EXPECT_EQ(lines[0], "k0 op18 w8 g0 all dst=r149 src=r1");
    EXPECT_EQ(lines[1], "k8 op213 w1 g0 all dst=r9 src=r8.xxxx");
    EXPECT_EQ(lines[2], "k9 op158 w8 g0 dst=r140 src=r9.xxxx:h,#0x00000044");
    EXPECT_EQ(lines[3], "k8 op121 w8 g0 dst=r10 src=r10;r140");
    EXPECT_EQ(lines[5], "k8 op130 w8 g0 dst=r10 src=r10;r140");
    // The second declared input reads byte 1, component 3.
    EXPECT_EQ(lines[6], "k8 op213 w1 g0 all dst=r9 src=r8+1.wwww");
    EXPECT_EQ(lines[11], "k8 op168 w8 g0 dst=r13.z src=r141.xxxx:h,r13.zzzz");
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find("op168") != std::string::npos; }),
        1);
}

// The conversions' values: a small evaluator of the opcodes they use, one
// invocation, four 32-bit channels per register.
uint32_t Bits(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}
float Float(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}

struct ConversionValues : VertexImpl {
    using Reg = std::array<uint32_t, 4>;
    std::map<uint32_t, Reg> regs;
    std::map<uint32_t, std::array<bool, 4>> flags;

    Reg Read(const IROperand& o) {
        Reg v{};
        if (o.IsImmediate()) {
            v.fill(o.value);
            return v;
        }
        const Reg& r = regs[o.value];
        for (uint32_t c = 0; c < 4; ++c) {
            v[c] = r[o.Select(c)];
            if (o.IsNegated()) v[c] ^= 0x80000000u;
        }
        return v;
    }
    // A packed vector-float immediate: sign, 3-bit exponent, 4-bit mantissa.
    static uint32_t VectorFloat(uint32_t code) {
        const float x = (code & 0x7F) == 0 ? 0.0f
                                           : std::ldexp(1.0f + (code & 15) / 16.0f,
                                                        static_cast<int>((code >> 4) & 7) - 3);
        return Bits((code & 0x80) != 0 ? -x : x);
    }
    void Run() {
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
            IRInstruction* i = n->instruction;
            const uint32_t op = i->opcode;
            if (i->kindId == 9) {
                const uint32_t relation = static_cast<Kind9Instruction*>(i)->GetRelation();
                const Reg a = Read(i->Source(0)), b = Read(i->Source(1));
                auto& f = flags[i->ExtraDestination(0).value];
                for (uint32_t c = 0; c < 4; ++c) {
                    ASSERT_EQ(op, 155u);
                    ASSERT_EQ(relation, 1u);
                    f[c] = Float(a[c]) > Float(b[c]);
                }
                continue;
            }
            const Reg a = Read(i->Source(0));
            const Reg b = i->sourceCount > 1 ? Read(i->Source(1)) : a;
            Reg v{};
            for (uint32_t c = 0; c < 4; ++c) {
                switch (op) {
                    case 118:
                    case 131:
                        v[c] = a[c];
                        break;
                    case 119:
                        v[c] = VectorFloat((i->Source(0).value >> (8 * c)) & 0xFF);
                        break;
                    case 121:
                        v[c] = Bits(static_cast<float>(static_cast<int32_t>(a[c])));
                        break;
                    case 129:
                        v[c] = static_cast<uint32_t>(Float(a[c]));
                        break;
                    case 130:
                        v[c] = Bits(static_cast<float>(a[c]));
                        break;
                    case 161:
                        v[c] = static_cast<uint32_t>(static_cast<int32_t>(a[c]) >> (b[c] & 31));
                        break;
                    case 162:
                        v[c] = a[c] << (b[c] & 31);
                        break;
                    case 163:
                        v[c] = a[c] >> (b[c] & 31);
                        break;
                    case 166:
                        v[c] = Bits(Float(a[c]) * Float(b[c]));
                        break;
                    case 183:
                        v[c] = flags[i->ExtraSource(0).value][c] ? a[c] : b[c];
                        break;
                    default:
                        FAIL() << "opcode " << op;
                }
            }
            const IROperand& d = i->Destination(0);
            const bool predicated = op != 183 && i->extraSourceCount != 0;
            for (uint32_t c = 0; c < 4; ++c)
                if (((d.channel >> c) & 1) != 0 &&
                    (!predicated || flags[i->ExtraSource(0).value][c]))
                    regs[d.value][c] = v[c];
        }
    }
    float Component(uint32_t reg, uint32_t c) { return Float(regs[reg][c]); }
};

TEST_F(ConversionValues, SignedNormalisedPackedValues) {
    Create();
    // x = -512, y = 511, z = 0, w = 1 (as a 2-bit signed field).
    const uint32_t packed = (0x200u << 22) | (0x1FFu << 12) | (0u << 2) | 1u;
    regs[10] = {packed, 0, 0, 0};
    ASSERT_EQ(impl->EmitUnpackConversion(&stream, 0x33, 10, 0xF), kStatusOk);
    Run();
    // -512 / 511 is clamped to -1; the 2-bit w is not scaled.
    EXPECT_EQ(Component(10, 0), -1.0f);
    EXPECT_FLOAT_EQ(Component(10, 1), 1.0f);
    EXPECT_EQ(Component(10, 2), 0.0f);
    EXPECT_EQ(Component(10, 3), 1.0f);
}

TEST_F(ConversionValues, UnsignedNormalisedPackedValues) {
    Create();
    const uint32_t packed = (1023u << 22) | (0u << 12) | (512u << 2) | 3u;
    regs[10] = {packed, 0, 0, 0};
    ASSERT_EQ(impl->EmitUnpackConversion(&stream, 0x32, 10, 0xF), kStatusOk);
    Run();
    EXPECT_FLOAT_EQ(Component(10, 0), 1.0f);
    EXPECT_FLOAT_EQ(Component(10, 1), 0.0f);
    EXPECT_FLOAT_EQ(Component(10, 2), 512.0f / 1023.0f);
    EXPECT_FLOAT_EQ(Component(10, 3), 1.0f);
}

TEST_F(ConversionValues, TwoBitSignedAlphaFetchedAsUnsignedNormalised) {
    Create();
    const float fetched[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    const float expected[4] = {0.0f, 1.0f, -1.0f, -1.0f};
    for (uint32_t v = 0; v < 4; ++v) {
        Clear();
        regs[10] = {0, 0, 0, Bits(fetched[v])};
        // Signed normalised with the 10-10-10-2 fix-up, no swap.
        ASSERT_EQ(impl->EmitFixupConversion(&stream, 0x13, 10, 0xF), kStatusOk);
        Run();
        EXPECT_EQ(Component(10, 3), expected[v]) << v;
    }
}

TEST_F(ConversionValues, SignedIntegerFieldsAreSignExtended) {
    Create();
    // Signed, not normalised: 10-bit -1 and 2-bit -2 fields, then to float.
    regs[10] = {0x3FF, 5, 0x200, 2};
    ASSERT_EQ(impl->EmitFixupConversion(&stream, 0x11, 10, 0xF), kStatusOk);
    Run();
    EXPECT_EQ(Component(10, 0), -1.0f);
    EXPECT_EQ(Component(10, 1), 5.0f);
    EXPECT_EQ(Component(10, 2), -512.0f);
    EXPECT_EQ(Component(10, 3), -2.0f);
}

TEST_F(VertexImpl, FailuresAreReportedNotMasked) {
    // An arena that cannot hand out instructions: every emitting step fails
    // and the prologue reports it even though the output scan succeeds.
    program->DeclareOutput(0, 20, 0, 0xF);
    Create();
    IRArena empty;
    IRInstructionStream failing(&empty);
    EXPECT_FALSE(StatusSucceeded(impl->EmitVertexPrologue(&failing, true)));
    EXPECT_FALSE(StatusSucceeded(impl->EmitVertexOutputWrites(2, &failing)));
    EXPECT_FALSE(StatusSucceeded(impl->LoadRegisterToOutputSlot(&failing, 2, 0, 0)));
    // The conversion of input 0 fails; input 1 has nothing to emit and
    // succeeds: the loop still reports the first failure.
    program->DeclareInput(0, 0, 0xF);
    program->DeclareInput(1, 0, 0xF);
    key.inputs[0] = {1, 0x10};
    key.inputs[1] = {1, 0x03};
    EXPECT_FALSE(StatusSucceeded(impl->EmitAttributeConversions(&failing)));
}

}  // namespace

namespace {

// The shader-input markers follow the usage-mask option (byte 18), not the
// record's valid flag (byte 0) that every filled record has.
TEST_F(VertexImpl, RegisterMarkersFollowTheUsageMaskOption) {
    program->DeclareInput(0, 0, 0xF);
    program->DeclareOutput(0, 1, 0, 0xF);
    const uint32_t inputRegisters[1] = {10};
    layout.names.inputRegisterList = inputRegisters;
    layout.names.inputRegisterCount = 1;
    const struct {
        uint32_t byte;
        bool markers;
    } cases[] = {{0, false}, {18, true}};
    for (const auto& c : cases) {
        uint8_t* options = program->GetCompileOptionsAddress();
        for (uint32_t b = 0; b < 56; ++b) options[b] = 0;
        options[c.byte] = 1;
        ReleaseVertexProgramTranslator(&translator);
        Create();
        Clear();
        ASSERT_EQ(impl->EmitVertexPrologue(&stream, true), kStatusOk);
        const std::string dump = DumpIRList(stream);
        EXPECT_EQ(dump.find("k35 ") != std::string::npos, c.markers) << c.byte << "\n" << dump;
    }
}

}  // namespace
