// The family-10 Vec4 memory opcodes: image loads with their format
// conversions, stores, atomics, texture-buffer loads, counters and the
// memory fence, as golden IR and, for the conversions, evaluated.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>
#include <vector>

#include "compiler/il/il_resource_tables.h"
#include "compiler/native/data_port_instructions.h"
#include "compiler/native/sampler_message_instruction.h"
#include "compiler/native/thread_control_instructions.h"
#include "tests/compiler/translate/vec4_evaluator.h"
#include "tests/compiler/translate/vec4_fixture.h"

namespace {

using namespace vec4_test;

constexpr uint32_t kImage = 19;

ILOperand Image(uint32_t index, uint32_t swizzle = 0xE4) {
    return Src(kImage, index, swizzle);
}
ILOperand ImageDst(uint32_t index, uint32_t mask = 0xF) {
    return Dst(kImage, index, mask);
}

struct Family10 : Fixture {
    Family10() {
        layout.names.headerRegister = 298;
        program = new BackEndProgram(nullptr, 2, 0);
        EXPECT_EQ(program->Initialize(), kStatusOk);
        owner.program = program;
    }
    // Image `index` of the given kind, entry kind and format code.
    void Declare(uint32_t index, uint32_t kind, uint32_t entryKind, uint32_t format = 0) {
        program->DeclareImageResourceEx(index, kind, format, 0, entryKind, 0);
    }
    // Appends IL `il` with the operands of a table row; answers its index.
    uint32_t AddRow(uint32_t il, const std::vector<ILOperand>& destinations,
                    const std::vector<ILOperand>& sources) {
        ILInstruction* slot = nullptr;
        EXPECT_EQ(list->NewInstruction(&slot), kStatusOk);
        slot->SetToken(il);
        for (uint32_t k = 0; k < destinations.size(); ++k) slot->SetDestination(k, destinations[k]);
        for (uint32_t k = 0; k < sources.size(); ++k) slot->SetSource(k, sources[k]);
        return list->Count() - 1;
    }
    Vec4InstructionTranslator10* T10() {
        return static_cast<Vec4InstructionTranslator10*>(translator);
    }
    // The IR opcode of the first data-port message, 0 without one.
    uint32_t MessageOpcode() {
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->kindId == 51 || n->instruction->kindId == 52)
                return n->instruction->opcode;
        return 0;
    }
    DataPortInstruction* Message() {
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->kindId == 51 || n->instruction->kindId == 52)
                return static_cast<DataPortInstruction*>(n->instruction);
        return nullptr;
    }
};

// Runs what follows the last data-port message with the return register
// holding raw, and answers IL destination temporary 0.
std::array<uint32_t, 4> Converted(Family10& f, std::array<uint32_t, 4> raw) {
    uint32_t count = 0, k = 0;
    for (IRInstructionListNode* n = f.stream.Begin(); n != f.stream.End(); n = n->next) {
        ++k;
        if (n->instruction->kindId == 51) count = k;
    }
    EXPECT_NE(count, 0u);
    for (; count != 0; --count) {
        IRInstruction* i = f.stream.Unlink(f.stream.Begin());
        ReleaseInstructionReference(&i);
    }
    Vec4Evaluator e;
    e.regs[210] = raw;
    e.Run(f.stream);
    return e.regs[300];
}

uint32_t Bits(float x) {
    return std::bit_cast<uint32_t>(x);
}
float Float(uint32_t b) {
    return std::bit_cast<float>(b);
}

TEST_F(Family10, TheFactoryBuildsTheFamilyTenLevelAndItsDescendantsInheritIt) {
    Declare(1, 4, 2);
    for (const uint32_t family : {9u, 10u, 11u, 12u}) {
        Create(family);
        Run(308, {ImageDst(1)}, {Temp(1), Temp(2)}, nullptr, family == 9 ? 2 : 1);
        EXPECT_EQ(MessageOpcode(), family == 9 ? 0u : 960u) << family;
    }
    // Other opcodes still reach the family-9 level.
    Create(10);
    EXPECT_EQ(Run(9, {TempDst(0)}, {Temp(1)}),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k8 op214 w8 g0 dst=r200 src=r100\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
    // Without an owner the image queries answer "none".
    Create(10, 8, false);
    EXPECT_EQ(translator->GetImageKind(1), 0u);
    EXPECT_EQ(translator->GetImageEntryKind(1), 8u);
}

TEST_F(Family10, TheMemoryFenceNeedsDeclaredImages) {
    Create(10);
    EXPECT_EQ(Run(360 | 3u << 17, {}, {}), "");
    Declare(0, 4, 2);
    EXPECT_EQ(Run(360, {}, {}), "k6 op75 w8 g0 src=r298\n");
    auto* fence = static_cast<Kind6Instruction*>(Nth(0));
    EXPECT_EQ(fence->dataCacheFence, 1u);
    EXPECT_EQ(fence->barrier, 0u);
}

TEST_F(Family10, ImageLoadConvertsTheRawTexel) {
    Create(10);
    Declare(1, 4, 2, 63);
    EXPECT_EQ(Run(307, {TempDst(0)}, {Temp(1), Image(1)}),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k51 op900 w8 g0 dst=r210,r0<2>.none src=r100,r0.xxxx\n"
              "k8 op128 w8 g0 dst=r260 src=r210\n"
              "k8 op166 w8 g0 dst=r210 src=r260.xyyy,#0x37800080\n"
              "k8 op118 w8 g0 dst=r210.z src=#0x00000000\n"
              "k8 op118 w8 g0 dst=r210.w src=#0x3f800000\n"
              "k0 op18 w8 g0 dst=r200 src=r210\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
    DataPortInstruction* m = Message();
    EXPECT_EQ(m->resourceClass, 19u);
    EXPECT_EQ(m->surfaceIndex, 1u);
    EXPECT_EQ(m->dataFormat, 2u);
    EXPECT_EQ(m->offsetSource, 0u);
    // Format 0 loads without a conversion; a swizzled image or a partial
    // mask ends with a masked, swizzled move.
    Declare(2, 1, 1, 0);
    Run(307, {TempDst(0, 0x3)}, {Temp(1), Image(2, 0x1B)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 18, 899, 132, 18}));
    EXPECT_EQ(DumpIRInstruction(*Nth(3)), "k8 op132 w8 g0 dst=r200.xy src=r210.wzyx");
}

TEST_F(Family10, ImageLoadRefusesWhatItCannotAddressOrConvert) {
    Create(10);
    Declare(1, 3, 2);      // kind 3: no layered form
    Declare(2, 4, 2, 99);  // no conversion for format 99
    Declare(3, 7, 2);      // an image kind without a form
    Declare(4, 4, 6);      // entry kind 6 has no load
    struct Case {
        uint32_t il;
        ILOperand image;
    };
    for (const Case c : {Case{342, Image(1)}, Case{307, Image(2)}, Case{307, Image(3)},
                         Case{307, Image(4)}, Case{307, Src(kILRegTextureResource, 1)}}) {
        EXPECT_EQ(Run(c.il, {TempDst(0)}, {Temp(1), c.image, Temp(2)}, nullptr, 2), "") << c.il;
    }
}

TEST_F(Family10, LayeredAccessesPlaceTheLayerInZ) {
    Create(10);
    Declare(2, 5, 2);
    Declare(3, 4, 2);
    // A cube array scales z by the layer count its size query returns.
    EXPECT_EQ(Run(343, {ImageDst(2)}, {Temp(1), Temp(2), Temp(3, 0x55)}),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k0 op18 w8 g0 dst=r101 src=r302\n"
              "k0 op18 w8 g0 dst=r102 src=r303\n"
              "k10 op203 w8 g0 dst=r260,r0.none src=r298\n"
              "k8 op181 w8 g0 dst=r100.z src=r260.zzzz,r100.zzzz,r102.yyyy\n"
              "k52 op961 w8 g0 dst=r0<3>.none src=r100,r101\n");
    auto* query = static_cast<SamplerMessageInstruction*>(Nth(3));
    EXPECT_EQ(query->surfaceIndex, 2u);
    EXPECT_TRUE(query->UsesLayoutBaseB());
    // A 2D array moves the layer into z as the IL source reads it.
    Run(342, {TempDst(0)}, {Temp(1), Image(3), Temp(2, 0x55)});
    EXPECT_EQ(DumpIRInstruction(*Nth(2)), "k8 op131 w8 g0 dst=r100.z src=r102.yyyy");
    EXPECT_EQ(MessageOpcode(), 901u);
}

TEST_F(Family10, WideFormatsReadEachTexelInTwoHalves) {
    Create(10);
    Declare(3, 4, 2, 5);
    EXPECT_EQ(Run(307, {TempDst(0)}, {Temp(1), Image(3)}),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k8 op154 w8 g0 dst=r270 src=r100,#0x00000002\n"
              "k8 op154 w8 g0 dst=r270.yzw src=r100,#0x00000001\n"
              "k51 op900 w8 g0 dst=r210,r0<2>.none src=r270,r0.xxxx\n"
              "k8 op181 w8 g0 dst=r260 src=r210.yyyy,#0x00010000,r210.xxxx\n"
              "k8 op181 w8 g0 dst=r260.y src=r210.wwww,#0x00010000,r210.zzzz\n"
              "k8 op152 w8 g0 dst=r270.x src=r270.xxxx,#0x00000001\n"
              "k51 op900 w8 g0 dst=r210,r0<2>.none src=r270,r0.xxxx\n"
              "k8 op181 w8 g0 dst=r260.z src=r210.yyyy,#0x00010000,r210.xxxx\n"
              "k8 op181 w8 g0 dst=r260.w src=r210.wwww,#0x00010000,r210.zzzz\n"
              "k0 op18 w8 g0 dst=r210 src=r260\n"
              "k0 op18 w8 g0 dst=r200 src=r210\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
    // A run-time image index reaches both halves' messages.
    Run(307, {TempDst(0)}, {Temp(1), ILWithBit(Image(3), kILSrcRelative, true)},
        [](ILInstruction& r) { r.SetSourceRelativeIndex(1, Temp(5, 0x55)); });
    uint32_t messages = 0;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
        auto* m = static_cast<DataPortInstruction*>(n->instruction);
        if (m->kindId != 51) continue;
        ++messages;
        EXPECT_EQ(m->offsetSource, 1u);
        EXPECT_EQ(DumpIRInstruction(*m),
                  "k51 op900 w8 g0 dst=r210,r0<2>.none src=r270,r0.xxxx,r101.yyyy");
    }
    EXPECT_EQ(messages, 2u);
}

TEST_F(Family10, FormatConversionsRebuildTheTexel) {
    Create(10);
    const uint32_t one = Bits(1.0f), minusOne = Bits(-1.0f);
    struct Case {
        uint32_t code;
        std::array<uint32_t, 4> raw;
        std::array<uint32_t, 4> expected;
    };
    const uint32_t unorm16 = 0x37800080, snorm16 = 0x38000100, unorm10 = 0x3A802008;
    // Packed small floats: 1.0, 2.0 and 0.5 as 11-, 11- and 10-bit floats.
    const uint32_t smallFloats = 0x3C0u | 0x400u << 11 | 0x1C0u << 22;
    const uint32_t tenBit = 1023u | 0u << 10 | 512u << 20 | 3u << 30;
    const Case cases[] = {
        {30, {1, 2, 3, 4}, {1, 2, 3, 4}},
        // The most negative value reads -1.0, not slightly below.
        {48,
         {0x8000, 0x7FFF, 0, 0xFFFF},
         {minusOne, Bits(32767.0f * Float(snorm16)), 0, Bits(-1.0f * Float(snorm16))}},
        {97, {0x80, 0x7F, 0, 0}, {minusOne, Bits(127.0f * Float(0x3C010204)), 0, 0}},
        {63,
         {0xFFFF, 0x8000, 7, 7},
         {Bits(65535.0f * Float(unorm16)), Bits(32768.0f * Float(unorm16)), 0, one}},
        {121, {0xFF, 9, 9, 9}, {Bits(255.0f * Float(0x3B808081)), 0, 0, one}},
        {67, {0x3C00, 9, 9, 9}, {one, 0, 0, one}},
        {68, {0xFFFF, 9, 9, 9}, {0xFFFFFFFF, 0, 0, 1}},
        {61, {0x8000, 0x7FFF, 9, 9}, {0xFFFF8000, 0x7FFF, 0, 1}},
        {22, {0x1234, 0x5678, 0x9ABC, 0xDEF0}, {0x56781234, 0xDEF09ABC, 0, one}},
        {23, {0x1234, 0x5678, 0x9ABC, 0xDEF0}, {0x56781234, 0xDEF09ABC, 0, 1}},
        {74, {smallFloats, 0, 0, 0}, {one, Bits(2.0f), Bits(0.5f), one}},
        {75,
         {tenBit, 0, 0, 0},
         {Bits(1023.0f * Float(unorm10)), 0, Bits(512.0f * Float(unorm10)),
          Bits(3.0f * Float(0x3EAAAAAB))}},
        {77, {tenBit, 0, 0, 0}, {1023, 0, 512, 3}},
    };
    uint32_t image = 0;
    for (const Case& c : cases) {
        Declare(++image, 1, 1, c.code);
        Run(307, {TempDst(0)}, {Temp(1), Image(image)});
        EXPECT_EQ(Converted(*this, c.raw), c.expected) << c.code;
    }
}

TEST_F(Family10, ImageStoresChooseTheirFormByImageKind) {
    struct Case {
        uint32_t il, kind;
        bool adjust;
        uint32_t ir;
        uint8_t swizzle;  // of message source 0 for IL swizzle xyzw
    };
    for (const Case c : {Case{308, 1, false, 959, 0xE4}, Case{308, 4, false, 960, 0xE4},
                         Case{308, 3, false, 960, 0xE4}, Case{308, 3, true, 961, 0xD4},
                         Case{308, 6, false, 961, 0xE4}, Case{343, 4, false, 961, 0xE4},
                         Case{343, 3, true, 0, 0}, Case{308, 7, false, 0, 0}}) {
        owner.SetOption(TranslatorOption::kImageMessageAdjust, c.adjust);
        Create(10);
        Declare(1, c.kind, 3);
        Run(c.il, {ImageDst(1)}, {Temp(1), Temp(2), Temp(3)}, nullptr, c.ir != 0 ? 1 : 2);
        EXPECT_EQ(MessageOpcode(), c.ir) << c.il << " " << c.kind;
        if (c.ir == 0) continue;
        DataPortInstruction* m = Message();
        EXPECT_EQ(m->Source(0).channel, c.swizzle);
        EXPECT_EQ(m->dataFormat, 3u);
        EXPECT_EQ(m->resourceClass, 19u);
    }
    // A relative image index is prepared into the result register, which
    // the message reads last.
    owner.SetOption(TranslatorOption::kImageMessageAdjust, false);
    Create(10);
    Declare(1, 4, 3);
    Run(308, {ILWithBit(ImageDst(1), kILDstRelative, true)}, {Temp(1), Temp(2)},
        [](ILInstruction& r) { r.SetDestinationRelativeIndex(0, Temp(5, 0x55)); });
    DataPortInstruction* m = Message();
    ASSERT_EQ(m->sourceCount, 3u);
    EXPECT_EQ(m->Source(2).value, 200u);
    EXPECT_EQ(m->offsetSource, 1u);
}

TEST_F(Family10, ShaderChosenSurfacesStayInsideTheBindingTable) {
    Create(10);
    Declare(1, 4, 2);
    Declare(3, 4, 2);
    // IL 311 and the counters do not consult the declaration of their index.
    Run(311, {ImageDst(9, 0x1)}, {Temp(1), Temp(2)});
    EXPECT_EQ(Message()->surfaceIndex, 3u);
    EXPECT_EQ(Message()->channelMask, 1u);
    Run(322, {TempDst(0), ImageDst(200)}, {});
    EXPECT_EQ(Message()->surfaceIndex, 3u);
    Run(311, {ImageDst(1)}, {Temp(1), Temp(2)});
    EXPECT_EQ(Message()->surfaceIndex, 1u);
    // A surface the message cannot encode is refused, not bound as 0: a
    // store keeps up to 127, a read up to 255.
    program->GetImageTable()->growable = 1;
    Declare(200, 4, 2);
    Run(308, {ImageDst(200)}, {Temp(1), Temp(2)}, nullptr, 2);
    EXPECT_EQ(MessageOpcode(), 0u);
    Run(307, {TempDst(0)}, {Temp(1), Image(200)});
    EXPECT_EQ(Message()->surfaceIndex, 200u);
    Declare(300, 4, 2);
    Run(307, {TempDst(0)}, {Temp(1), Image(300)}, nullptr, 2);
    EXPECT_EQ(MessageOpcode(), 0u);
    program->GetImageTable()->Remove(200);
    program->GetImageTable()->Remove(300);
    // Without any declaration the only surface is 0.
    program->GetImageTable()->Remove(1);
    program->GetImageTable()->Remove(3);
    Run(311, {ImageDst(9)}, {Temp(1), Temp(2)});
    EXPECT_EQ(Message()->surfaceIndex, 0u);
}

TEST_F(Family10, AtomicFormsFollowTheirTables) {
    struct Case {
        uint32_t il, kind, entryKind, ir;  // ir 0: refused
    };
    const Case cases[] = {
        // Without a result: entry kinds 6 and 7, then the classes.
        {313, 9, 6, 992},
        {313, 9, 7, 993},
        {313, 2, 1, 994},
        {313, 4, 1, 995},
        {313, 5, 1, 996},
        {316, 1, 1, 989},
        {321, 6, 5, 986},
        {317, 9, 1, 0},
        {318, 4, 8, 0},
        // With a result.
        {324, 1, 2, 908},
        {325, 9, 6, 911},
        {325, 9, 7, 0},
        {325, 4, 2, 0},
        {330, 6, 2, 956},
        {334, 9, 7, 928},
        // Layered: class 3 only, on kinds 4 and 5.
        {344, 4, 2, 941},
        {346, 5, 2, 951},
        {348, 5, 2, 910},
        {353, 4, 2, 936},
        {347, 5, 2, 0},
        {345, 3, 2, 0},
        {349, 5, 6, 0},
    };
    Create(10);
    for (const Case& c : cases) {
        Declare(1, c.kind, c.entryKind);
        const bool result = c.il >= 324;
        const std::string ir =
            result
                ? Run(c.il, {TempDst(0), ImageDst(1)}, {Temp(1), Temp(2), Temp(3), Temp(4)},
                      nullptr, c.ir != 0 ? 1 : 2)
                : Run(c.il, {ImageDst(1)}, {Temp(1), Temp(2), Temp(3)}, nullptr, c.ir != 0 ? 1 : 2);
        EXPECT_EQ(MessageOpcode(), c.ir) << c.il << " " << c.kind << " " << c.entryKind;
        if (c.ir == 0) {
            EXPECT_EQ(ir, "") << c.il;
        }
    }
    // IL 316 takes its second data operand; the coordinate mask follows the
    // entry kind or class.
    Declare(1, 9, 7);
    EXPECT_EQ(Run(316, {ImageDst(1, 0x1)}, {Temp(1), Temp(2), Temp(3)}),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k0 op18 w8 g0 dst=r101 src=r302\n"
              "k0 op18 w8 g0 dst=r102 src=r303\n"
              "k52 op988 w8 g0 dst=r0<3>.none src=r100,r101,r102\n");
    EXPECT_EQ(Message()->channelMask, 1u);
}

TEST_F(Family10, AtomicWithResultReturnsTheOldValue) {
    Create(10);
    Declare(1, 4, 2);
    EXPECT_EQ(Run(326, {TempDst(0, 0x1), ImageDst(1)}, {Temp(1), Temp(2)}),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k0 op18 w8 g0 dst=r101 src=r302\n"
              "k0 op18 w8 g0 dst=r200 src=r300\n"
              "k51 op940 w8 g0 dst=r210,r0<3>.none src=r100,r101\n"
              "k8 op132 w8 g0 dst=r200.x src=r210.xxxx\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
    // A relative image: its index is prepared into the return register and
    // read as the message's last source.
    Run(330, {TempDst(0), ILWithBit(ImageDst(1), kILDstRelative, true)},
        {Temp(1), Temp(2), Temp(3)},
        [](ILInstruction& r) { r.SetDestinationRelativeIndex(1, Temp(5, 0xAA)); });
    DataPortInstruction* m = Message();
    ASSERT_EQ(m->sourceCount, 4u);
    EXPECT_EQ(DumpIRInstruction(*m),
              "k51 op955 w8 g0 dst=r210,r0<4>.none src=r100,r101,r102,r210.zzzz");
    EXPECT_EQ(m->surfaceIndex, 1u);
}

TEST_F(Family10, DataPortMessagesJoinAndSplitTwoRegisterValues) {
    Create(10);
    const Vec4MessageOperand none;
    // An absent source 1 moves source 2 up; a relative message on a texture
    // resource keeps surface 0.
    EXPECT_EQ(T10()->EmitDataPortMessage(897, false, 2, 1, {100, 1, 0xE4}, none, {102, 1, 0x00}, 7,
                                         5, true, {101, 1, 0x55}, &stream),
              1u);
    EXPECT_EQ(Dump(), "k51 op897 w8 g0 dst=r210,r0.none src=r100,r102.xxxx\n");
    EXPECT_EQ(Message()->surfaceIndex, 0u);
    Clear();
    layout.names.operandSizeClass = 2;
    EXPECT_EQ(T10()->EmitDataPortMessage(897, false, 2, 1, {100, 1, 0xE4}, none, none, 7, 19, false,
                                         none, &stream),
              1u);
    EXPECT_EQ(Dump(),
              "k1 op46 w8 g0 dst=r210<2> src=r210,r211\n"
              "k51 op897 w8 g0 dst=r210<2>,r0<2>.none src=r100\n"
              "k2 op50 w8 g0 dst=r210,r211 src=r210<2>\n");
    EXPECT_EQ(Message()->surfaceIndex, 7u);
}

TEST_F(Family10, ResourceLoadsAndCounters) {
    Create(10);
    // IL 309 on a texture buffer: an identity swizzle and a full mask end
    // with a plain move.
    program->DeclareTexture(3, 1, 5);
    EXPECT_EQ(Run(309, {TempDst(0)}, {Temp(1), Src(kILRegTextureResource, 3)}),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k51 op895 w8 g0 dst=r210,r0.none src=r100\n"
              "k0 op18 w8 g0 dst=r200 src=r210\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
    Declare(2, 1, 1);
    Run(310, {TempDst(0)}, {Temp(1), Temp(2), Src(kImage, 2, 0x1B)});
    EXPECT_EQ(MessageOpcode(), 898u);
    EXPECT_EQ(DumpIRInstruction(*Nth(3)), "k8 op132 w8 g0 dst=r200 src=r210.wzyx");
    Run(309, {TempDst(0)}, {Temp(1), Src(kILRegSampler, 3)}, nullptr, 2);
    EXPECT_EQ(stream.Count(), 0u);
    // The counters: the choice capability picks the other pair.
    EXPECT_EQ(Run(323, {TempDst(0, 0x1), ImageDst(2)}, {}),
              "k8 op118 w8 g0 dst=r100 src=#0x00000000\n"
              "k51 op903 w8 g0 dst=r210,r0.none src=r100\n"
              "k0 op18 w8 g0 dst=r200 src=r210\n"
              "k8 op132 w8 g0 dst=r300.x src=r200\n");
    EXPECT_EQ(static_cast<Kind51Instruction*>(Message())->counterLayout, 1u);
    owner.SetOption(TranslatorOption::kCounterAtomicOpcodeChoice, true);
    Create(10);
    Run(322, {TempDst(0, 0x3), ImageDst(2)}, {});
    EXPECT_EQ(MessageOpcode(), 904u);
    EXPECT_EQ(DumpIRInstruction(*Nth(2)), "k8 op132 w8 g0 dst=r200.xy src=r210.xxxx");
    Run(322, {TempDst(0), TempDst(2)}, {}, nullptr, 2);
    EXPECT_EQ(stream.Count(), 0u);
}

}  // namespace

namespace {

// Answers running out of memory from the message and layer steps, after
// the steps before them emitted what they had.
class FailingSteps : public Vec4InstructionTranslator10 {
  public:
    using Vec4InstructionTranslator10::Vec4InstructionTranslator10;
    CompilerStatus EmitLayerCoordinate(const ILInstruction*, ILOperand, uint32_t,
                                       IRInstructionStream*) override {
        return kStatusOutOfMemory;
    }
    CompilerStatus EmitDataPortMessage(uint32_t, bool, uint32_t, uint32_t, Vec4MessageOperand,
                                       Vec4MessageOperand, Vec4MessageOperand, uint32_t, uint32_t,
                                       bool, Vec4MessageOperand, IRInstructionStream*) override {
        return kStatusOutOfMemory;
    }
};

// Every family-10 memory opcode answers running out of memory, whether the
// first instruction cannot be had or, for those built on them, the shared
// message step or the layer coordinate fails after the staging copies.
TEST_F(Family10, FailuresAreReportedNotMasked) {
    Declare(1, 4, 2);
    Declare(2, 5, 2);
    Declare(3, 1, 1, 48);
    Declare(4, 4, 2, 5);
    Declare(5, 9, 7);
    program->DeclareTexture(3, 1, 5);
    struct Case {
        const char* name;
        uint32_t il;
        std::vector<ILOperand> destinations, sources;
        // The opcode builds its message through the shared message step.
        bool sharedMessage;
    };
    const std::vector<Case> cases = {
        {"load", 307, {TempDst(0)}, {Temp(1), Image(1)}, true},
        {"converted load", 307, {TempDst(0)}, {Temp(1), Image(3)}, true},
        {"wide load", 307, {TempDst(0)}, {Temp(1), Image(4)}, true},
        {"layered load", 342, {TempDst(0)}, {Temp(1), Image(2), Temp(2, 0x55)}, true},
        {"store", 308, {ImageDst(1)}, {Temp(1), Temp(2)}, false},
        {"typed store", 311, {ImageDst(1)}, {Temp(1), Temp(2)}, false},
        {"layered store", 343, {ImageDst(2)}, {Temp(1), Temp(2), Temp(3, 0x55)}, true},
        {"atomic", 316, {ImageDst(5, 0x1)}, {Temp(1), Temp(2), Temp(3)}, false},
        {"atomic result", 326, {TempDst(0, 0x1), ImageDst(1)}, {Temp(1), Temp(2)}, true},
        {"layered atomic",
         344,
         {TempDst(0), ImageDst(1)},
         {Temp(1), Temp(2), Temp(3), Temp(4)},
         true},
        {"buffer load", 309, {TempDst(0)}, {Temp(1), Src(kILRegTextureResource, 3)}, false},
        {"counter", 323, {TempDst(0, 0x1), ImageDst(2)}, {}, false},
        {"fence", 360, {}, {}, false},
    };
    IRArena empty;
    IRInstructionStream failing(&empty);
    for (const Case& c : cases) {
        Create(10);
        Clear();
        const uint32_t index = AddRow(c.il, c.destinations, c.sources);
        ASSERT_EQ(Translate(index), kStatusOk) << c.name << "\n" << Dump();
        Clear();
        EXPECT_EQ(translator->TranslateInstruction(index, list, &failing) & 5u, kStatusOutOfMemory)
            << c.name;
        EXPECT_EQ(failing.Count(), 0u);
        if (!c.sharedMessage) continue;
        ReleaseVec4TranslatorRef(&translator);
        Vec4InstructionTranslator10* t =
            new FailingSteps(nullptr, 8, 0, &owner, &layout, MakeCompilerPlatformRecord(10));
        ASSERT_EQ(FinishTranslatorFactory<Vec4InstructionTranslator10>(
                      t, &t,
                      [](Vec4InstructionTranslator10** h) {
                          Vec4InstructionTranslator* v = *h;
                          *h = nullptr;
                          ReleaseVec4TranslatorRef(&v);
                      }),
                  kStatusOk);
        translator = t;
        EXPECT_EQ(Translate(index) & 5u, kStatusOutOfMemory) << c.name << "\n" << Dump();
    }
}

}  // namespace

namespace {

// The layer count of a cube array comes from the size query of the image
// operand itself: destination 0 of IL 343, destination 1 of the layered
// atomics, source 1 of IL 342; never from the coordinates.
TEST_F(Family10, TheLayerCountIsQueriedOfTheImageOperand) {
    Create(10);
    Declare(3, 5, 2);
    const struct {
        uint32_t il;
        std::vector<ILOperand> destinations, sources;
    } cases[] = {
        {343, {ImageDst(3)}, {Temp(1), Temp(2), Temp(4, 0x55)}},
        {342, {TempDst(0)}, {Temp(1), Image(3), Temp(4, 0x55)}},
        {346, {TempDst(0), ImageDst(3)}, {Temp(1), Temp(2), Temp(4), Temp(5)}},
        {353, {TempDst(0), ImageDst(3)}, {Temp(1), Temp(2), Temp(4), Temp(5)}},
    };
    for (const auto& c : cases) {
        Clear();
        ASSERT_EQ(Translate(AddRow(c.il, c.destinations, c.sources)), kStatusOk) << c.il;
        SamplerMessageInstruction* query = nullptr;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->opcode == 203)
                query = static_cast<SamplerMessageInstruction*>(n->instruction);
        ASSERT_NE(query, nullptr) << c.il << "\n" << Dump();
        EXPECT_EQ(query->surfaceIndex, 3u) << c.il;
        EXPECT_EQ(Message()->surfaceIndex, 3u) << c.il;
    }
}

}  // namespace
