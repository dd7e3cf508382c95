// The Vec4 translator's classes, dispatch and operand layer: sources of
// every register file into their staging registers, destinations loaded
// and stored back, address registers and predicates, and packed
// vector-float immediates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>

#include "tests/compiler/translate/vec4_fixture.h"

namespace vec4_operand_test {

namespace {

using namespace vec4_test;

constexpr uint32_t kPredicated = 1u << 15;

// ---- Classes, factory, owner ----

TEST(Vec4Factory, ChoosesTheClassByCoreFamily) {
    RegisterLayout layout(1, 0, 0, 0, 0);
    struct Case {
        uint32_t family;
        CompilerStatus status;
    };
    for (const Case c : {Case{8, 2}, Case{13, 2}, Case{9, 1}, Case{10, 1}, Case{11, 1}, Case{12, 1},
                         Case{kNextCoreFamily, 1}}) {
        Vec4InstructionTranslator* t = reinterpret_cast<Vec4InstructionTranslator*>(1);
        EXPECT_EQ(CreateVec4InstructionTranslator(nullptr, 8, 0, nullptr, &layout, &t,
                                                  MakeCompilerPlatformRecord(c.family)),
                  c.status)
            << c.family;
        if (c.status != 1) {
            EXPECT_EQ(t, nullptr);
            continue;
        }
        EXPECT_EQ(t->referenceCount, 1);
        ReleaseVec4TranslatorRef(&t);
        EXPECT_EQ(t, nullptr);
    }
}

TEST_F(Fixture, WithoutAnOwnerTheQueriesAnswerTheirDefaults) {
    Create(9, 8, false);
    EXPECT_TRUE(translator->IsMainFunction());
    EXPECT_EQ(translator->PushIfLabel(), 2u);
    EXPECT_EQ(translator->PopLoopLabels(), 2u);
    EXPECT_EQ(translator->PushLoopLabels(), 2u);
    EXPECT_EQ(translator->GetTextureReturnType(0), 8u);
    EXPECT_EQ(translator->GetProgramKind(), 3u);
    EXPECT_EQ(translator->GetProgram(), nullptr);
    EXPECT_EQ(translator->QueryProgramInfoFlag(), 0u);
    EXPECT_EQ(translator->GetCounterA(), 0u);
    translator->IncrementCounterA();
    // IR 70 is not asked for without an owner.
    EXPECT_EQ(translator->EmitOpcode70IfFlagged(&stream), 1u);
    EXPECT_EQ(stream.Count(), 0u);
}

TEST_F(Fixture, OwnerAnswersAndDepthHooks) {
    Create();
    // Asked for, IR 70 writes the layout's register for it on every channel.
    owner.infoFlag = 1;
    EXPECT_EQ(translator->EmitOpcode70IfFlagged(&stream), 1u);
    EXPECT_EQ(Dump(), "k0 op70 w8 g0 all dst=r297\n");
    Clear();
    // Nested ifs report their depths; IL 264 one deeper without entering.
    Add(224, {}, {Temp(0), Temp(1)});
    Add(224, {}, {Temp(0), Temp(1)});
    Add(229, {}, {});
    Add(264, {TempDst(0)}, {Temp(0)});
    for (uint32_t i = 0; i < 4; ++i) Translate(i);
    EXPECT_EQ(owner.GetCounterD(), 2u);
    EXPECT_EQ(translator->ifDepth, 1);
}

TEST(Vec4Support, OpcodeRangeAndBlockRecords) {
    EXPECT_FALSE(IsOpcodeIn344To353(343));
    EXPECT_TRUE(IsOpcodeIn344To353(344));
    EXPECT_TRUE(IsOpcodeIn344To353(353));
    EXPECT_FALSE(IsOpcodeIn344To353(354));
    BlockRecord* record = nullptr;
    ASSERT_EQ(CreateBlockRecord(&record), 1u);
    EXPECT_EQ(record->referenceCount, 1);
    EXPECT_EQ(record->entryPending, 1);
    EXPECT_EQ(record->secondLabelSeen, 0);
    ReleaseBlockRecord(&record);
    EXPECT_EQ(record, nullptr);
}

// ---- Dispatch ----

TEST_F(Fixture, DispatchAnswersForUnhandledAndEmptyOpcodes) {
    Create();
    EXPECT_EQ(Run(450, {}, {}), "");
    for (uint32_t op : {0u, 258u, 454u, 511u}) EXPECT_EQ(Run(op, {}, {}, nullptr, 2), "") << op;
    // An index past the list answers 0.
    EXPECT_EQ(translator->TranslateInstruction(100, list, &stream), 0u);
    // IL 9 is family 9's own; the base dispatch does not know it.
    Run(9, {TempDst(0)}, {Temp(1)});
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 214, 18}));
}

TEST_F(Fixture, LoopEndsPopTheirOwnKindOfLoop) {
    Create();
    // 253 (index 0) around 249 (index 1): each end pops its own stack.
    Add(253, {TempDst(0, 1)}, {Temp(1), Temp(2), Temp(3)});
    Add(249, {}, {Temp(4)}, [](ILInstruction& r) { r.SetToken(249 | 2u << 12); });
    Add(250, {}, {});
    Add(254, {}, {});
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Translate(i), 1u) << i;
    EXPECT_EQ(translator->loopDepth, 0);
    EXPECT_EQ(owner.GetCounterE(), 2u);
    // A further end of a counted loop finds its stack empty.
    Add(254, {}, {});
    EXPECT_EQ(Translate(4), 2u);
    EXPECT_EQ(translator->loopDepth, -1);
}

TEST_F(Fixture, FifthCountedLoopGoesIntoAChunk) {
    Create();
    for (uint32_t i = 0; i < 5; ++i) Add(253, {TempDst(0, 1)}, {Temp(1), Temp(2), Temp(3)});
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(Translate(i), 1u);
    EXPECT_EQ(translator->countedLoopStack.ChunkCount(), 1u);
    EXPECT_EQ(translator->countedLoopStack.Top(), 4u);
}

// ---- Source operands ----

TEST_F(Fixture, SourceOperandsByRegisterFile) {
    struct Case {
        const char* name;
        uint32_t width;
        ILOperand source;
        const char* golden;
    };
    const Case cases[] = {
        {"temporary", 8, Temp(3), "k0 op18 w8 g0 dst=r100 src=r303\n"},
        {"input", 8, Src(kILRegInput, 2), "k0 op18 w8 g0 dst=r100 src=r402\n"},
        {"input past the table", 8, Src(kILRegInput, 40), "k0 op18 w8 g0 dst=r100 src=r0\n"},
        {"output", 8, Src(kILRegOutput, 1), "k0 op18 w8 g0 dst=r100 src=r501\n"},
        {"constant odd w8", 8, Src(kILRegConstantRegister, 7),
         "k0 op29 w8 g0 dst=r100 src=r607+4:r\n"},
        {"constant w4", 4, Src(kILRegConstantRegister, 7), "k0 op18 w4 g0 dst=r100 src=r607\n"},
        {"constant 96", 8, Src(kILRegConstantRegister, 96), "k0 op29 w8 g0 dst=r100 src=r0:r\n"},
        {"type 10", 8, Src(10, 0), "k8 op132 w8 g0 dst=r100 src=r290.xxxx\n"},
        {"type 15", 8, Src(15, 0), "k8 op132 w8 g0 dst=r100 src=r291.xxxx\n"},
        {"type 18", 8, Src(18, 0), "k8 op132 w8 g0 dst=r100 src=r293\n"},
        {"type 35", 8, Src(35, 0), "k8 op131 w8 g0 dst=r100 src=#0x00000001\n"},
    };
    for (const Case& c : cases) {
        Create(9, c.width);
        // IL 1 with a full mask: the load, then the plain move and the store.
        const std::string dump = Run(1, {TempDst(0)}, {c.source});
        const std::string tail = "k0 op18 w" + std::to_string(c.width) +
                                 " g0 dst=r200 src=r100\nk0 op18 w" + std::to_string(c.width) +
                                 " g0 dst=r300 src=r200\n";
        EXPECT_EQ(dump, c.golden + tail) << c.name;
    }
}

TEST_F(Fixture, BaseLevelRefusesPredicateAndIndexSources) {
    Create();
    for (uint32_t type : {0u, 4u, 5u, 8u, 11u}) {
        Clear();
        Add(1, {TempDst(0)}, {Src(type, 0)});
        ILInstruction* il = At(list->Count() - 1);
        EXPECT_EQ(translator->Vec4InstructionTranslator::LoadSourceOperand(0, il, 0, 0xF, &stream),
                  2u)
            << type;
        EXPECT_EQ(stream.Count(), 0u);
    }
}

TEST_F(Fixture, LiteralsPackOrMoveEachDistinctValue) {
    Create();
    auto literal = [](float x, float y, float z, float w, uint32_t index = 0) {
        return [=](ILInstruction& r) {
            const float v[4] = {x, y, z, w};
            for (uint32_t c = 0; c < 4; ++c) {
                uint32_t bits;
                std::memcpy(&bits, &v[c], 4);
                r.SetSourceLiteral(0, c, bits);
            }
            r.SetSource(0, Src(kILRegImmediate, index));
        };
    };
    auto loads = [&](uint32_t mask, const Fixture::Extra& extra) {
        Clear();
        Add(1, {TempDst(0, mask)}, {0}, extra);
        EXPECT_EQ(translator->LoadSourceOperand(0, At(list->Count() - 1), 0,
                                                static_cast<uint8_t>(mask), &stream),
                  1u);
        return Dump();
    };
    EXPECT_EQ(loads(0xF, literal(1, 1, 1, 1)), "k8 op119 w8 g0 dst=r100 src=#0x30303030\n");
    EXPECT_EQ(loads(0x5, literal(1, 2, 0.1f, 0)),
              "k8 op118 w8 g0 dst=r100 src=#0x00000000\n"
              "k8 op118 w8 g0 dst=r100.x src=#0x3f800000\n"
              "k8 op118 w8 g0 dst=r100.z src=#0x3dcccccd\n");
    // 5.0 and 7.0 pack (codes 0x54, 0x5c); 100.0 does not.
    EXPECT_EQ(loads(0xF, literal(5, 5, 7, 5)), "k8 op119 w8 g0 dst=r100 src=#0x545c5454\n");
    EXPECT_EQ(loads(0xF, literal(100, 100, 7, 100)),
              "k8 op118 w8 g0 dst=r100 src=#0x00000000\n"
              "k8 op118 w8 g0 dst=r100.xyw src=#0x42c80000\n"
              "k8 op118 w8 g0 dst=r100.z src=#0x40e00000\n");
    // Register index 1: one move of the first literal.
    EXPECT_EQ(loads(0xF, literal(5, 6, 7, 8, 1)), "k8 op118 w8 g0 dst=r100 src=#0x40a00000\n");
}

TEST_F(Fixture, RelativeTemporaryAtWidthFourWithTwoRows) {
    layout.names.operandSizeClass = 2;
    Create(9, 4);
    // Array 1 read through the x of temporary 5 plus offset 2.
    Run(1, {TempDst(0)}, {ILWithBit(ILWithBit(Temp(1), kILSrcRelative, true), kILSrcOffset, true)},
        [](ILInstruction& r) {
            r.SetSourceRelativeIndex(0, Temp(5, 0x00));
            r.SetSourceOffset(0, 2);
        });
    EXPECT_EQ(Dump(),
              "k0 op18 w4 g0 dst=r260 src=r305\n"
              "k8 op162 w4 g0 dst=r100 src=r260.xxxx,#0x00000000\n"
              "k0 op12 w4 g0 dst=r101<2>,r0<4>.none src=r280<2>,r100,#0x00000032\n"
              "k2 op50 w4 g0 dst=r100,r110 src=r101<2>\n"
              "k0 op18 w4 g0 dst=r200 src=r100\n"
              "k0 op18 w4 g0 dst=r300 src=r200\n");
}

TEST_F(Fixture, OffsetTemporaryAndArraysKeptInRegisters) {
    Create(9, 8);
    const ILOperand offsetOnly = ILWithBit(Temp(0), kILSrcOffset, true);
    auto offset = [](ILInstruction& r) { r.SetSourceOffset(0, 2); };
    // Memory-resident array: element 2 addressed through ADDR(0, 0).
    Run(1, {TempDst(0)}, {offsetOnly}, offset);
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{11, 18, 18, 18}));
    EXPECT_EQ(DumpIRInstruction(*Nth(0)), "k0 op11 w8 g0 dst=r260,r0<2>.none src=r280,#0x00000012");
    // Kept in registers: one move from F + 2.
    KeepArrayInRegisters(0);
    Run(1, {TempDst(0)}, {offsetOnly}, offset);
    EXPECT_EQ(DumpIRInstruction(*Nth(0)), "k0 op18 w8 g0 dst=r100 src=r702");
    // Through a relative index: index load, IR 131, gather, IR 1019, split.
    Run(1, {TempDst(0)}, {ILWithBit(Temp(0), kILSrcRelative, true)},
        [](ILInstruction& r) { r.SetSourceRelativeIndex(0, Temp(5, 0x55)); });
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{18, 131, 47, 1019, 49, 18, 18}));
}

TEST_F(Fixture, PackedInputsAndIndexSources) {
    owner.programKind = 2;
    Create();
    Run(1, {TempDst(0)}, {Src(kILRegInput, 5)});
    EXPECT_EQ(DumpIRInstruction(*Nth(0)), "k0 op29 w8 g0 dst=r100 src=r402+4:r");
    // A sampler index: the index, IR 132 on its component, then times 8.
    Clear();
    Add(1, {TempDst(0)}, {ILWithBit(Src(kILRegSampler, 0), kILSrcRelative, true)},
        [](ILInstruction& r) { r.SetSourceRelativeIndex(0, Temp(2, 0x55)); });
    ASSERT_EQ(translator->LoadSourceOperand(0, At(list->Count() - 1), 0, 0xF, &stream), 1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r260 src=r302\n"
              "k8 op132 w8 g0 all dst=r260 src=r260+1:r\n"
              "k8 op162 w8 g0 dst=r100 src=r260,#0x00000008\n");
    // A resource index ends with a single-channel move.
    Clear();
    Add(1, {TempDst(0)}, {ILWithBit(Src(kILRegTextureResource, 0), kILSrcRelative, true)},
        [](ILInstruction& r) { r.SetSourceRelativeIndex(0, Temp(2)); });
    ASSERT_EQ(translator->LoadSourceOperand(0, At(list->Count() - 1), 0, 0xF, &stream), 1u);
    EXPECT_EQ(DumpIRInstruction(*Nth(2)), "k0 op18 w1 g0 dst=r100 src=r260");
    // Where the program asks for it the component is read per channel: IR 70
    // then IR 71 against the resource-index register, in place of IR 132.
    owner.infoFlag = 1;
    Clear();
    Add(1, {TempDst(0)}, {ILWithBit(Src(kILRegSampler, 0), kILSrcRelative, true)},
        [](ILInstruction& r) { r.SetSourceRelativeIndex(0, Temp(2, 0x55)); });
    ASSERT_EQ(translator->LoadSourceOperand(0, At(list->Count() - 1), 0, 0xF, &stream), 1u);
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r260 src=r302\n"
              "k0 op70 w8 g0 all dst=r297\n"
              "k0 op71 w8 g0 all dst=r260 src=r260.yyyy,r294\n"
              "k8 op162 w8 g0 dst=r100 src=r260,#0x00000008\n");
}

TEST_F(Fixture, InvertedInputRangeIsRefused) {
    inputs[31] = 399;  // the last input register below the first
    Create();
    Run(
        1, {TempDst(0)}, {ILWithBit(Src(kILRegInput, 0), kILSrcRelative, true)},
        [](ILInstruction& r) { r.SetSourceRelativeIndex(0, Temp(2)); }, 2);
}

TEST_F(Fixture, IndexOperandsIntoAddressRegisters) {
    Create(9, 4);
    IRInstructionStream& s = stream;
    EXPECT_EQ(translator->LoadAddressRegister(0, 1, Src(kILRegConstantRegister, 7), 0, &s), 1u);
    EXPECT_EQ(translator->LoadAddressRegister(0, 0, Src(kILRegConstantRegister, 6), 0, &s), 1u);
    EXPECT_EQ(translator->LoadAddressRegister(0, 0, Src(kILRegOutput, 1), 0, &s), 2u);
    EXPECT_EQ(Dump(),
              "k0 op29 w4 g0 dst=r270 src=r607+4:r\n"
              "k0 op29 w4 g0 dst=r260 src=r606:r\n");
    // An attached constant names an array element: gather, read, split.
    Clear();
    layout.names.operandSizeClass = 2;
    EXPECT_EQ(translator->LoadAddressRegister(0, 0, ILWithBit(Temp(1), kILSrcOffset, true), 3, &s),
              1u);
    EXPECT_EQ(Dump(),
              "k1 op47 w4 g0 dst=r260<2> src=r260,r261\n"
              "k0 op11 w4 g0 dst=r260<2>,r0<4>.none src=r280<2>,#0x00000033\n"
              "k2 op50 w4 g0 dst=r260,r261 src=r260<2>\n");
}

TEST_F(Fixture, TessellationControlRegistersGoToTheOwner) {
    Create();
    // A per-vertex output at second offset 3: the stride (2 + 1) rounded up
    // to even scales it.
    Run(1, {TempDst(0)}, {ILWithBit(Src(kILRegOutput, 5), kILSrcSecondOffset, true)},
        [](ILInstruction& r) { r.SetSourceSecondOffset(0, 3); });
    // Register type 14 read into the spare column, then spread.
    Run(1, {TempDst(0)}, {Src(14, 2)});
    EXPECT_EQ(DumpIRInstruction(*Nth(0)), "k2 op50 w8 g0 dst=r100 src=r101");
    // A store of register type 30 at offset 1.
    Run(1, {ILWithBit(Dst(30, 4, 0x3), kILDstOffset, true)}, {Temp(1)},
        [](ILInstruction& r) { r.SetDestinationOffset(0, 1); });
    EXPECT_EQ(owner.calls,
              (std::vector<std::string>{"vertex 0 17 0", "t14 0 2 1 0", "store 30 5 0 15 0"}));
}

// ---- Destinations and predicates ----

TEST_F(Fixture, StoresByDestinationKind) {
    Create(9, 4);
    // A partial write loads the old value and stores with IR 132.
    Run(2, {TempDst(4, 0x3)}, {Temp(1)});
    EXPECT_EQ(Dump(),
              "k0 op18 w4 g0 dst=r100 src=r301\n"
              "k0 op18 w4 g0 dst=r200 src=r304\n"
              "k8 op131 w4 g0 dst=r200.xy src=r100\n"
              "k0 op18 w4 g0 dst=r304 src=r200\n");
    // A predicate destination: move 19 from FLAG(0) whatever its index.
    Clear();
    Add(1, {Dst(kILRegPredicate, 3)}, {Temp(1)});
    EXPECT_EQ(translator->StoreDestination(0, At(list->Count() - 1), 0, &stream, 0xF), 1u);
    EXPECT_EQ(Dump(), "k0 op19 w4 g0 dst=r281 src=;r250\n");
    // Destination index 4 stores from register 0.
    Clear();
    EXPECT_EQ(translator->StoreDestination(0, At(list->Count() - 1), 4, &stream, 0xF), 2u);
}

TEST_F(Fixture, RelativeOutputStoresByWidthAndCounters) {
    for (uint32_t width : {4u, 8u}) {
        Create(10, width);
        const uint32_t before = owner.GetCounterB();
        Clear();
        Add(1, {ILWithBit(Dst(kILRegOutput, 1), kILDstRelative, true)}, {Temp(1)},
            [](ILInstruction& r) { r.SetDestinationRelativeIndex(0, Temp(2)); });
        ILInstruction* il = At(list->Count() - 1);
        ASSERT_EQ(translator->Vec4InstructionTranslator::StoreDestination(0, il, 0, &stream, 0xF),
                  1u);
        EXPECT_EQ(owner.GetCounterB(), before + 1);
        const std::string w = std::to_string(width);
        EXPECT_EQ(DumpIRInstruction(*Nth(2)),
                  width == 4 ? "k0 op17 w4 g0 dst=r0<4>.none src=r280<2>,r200,r100,#0x00000041"
                             : "k0 op15 w8 g0 dst=r0<3>.none src=r280,r100,r200,#0x00000041");
    }
}

TEST_F(Fixture, PredicatedMoveLoadsThePredicateIntoFlagZero) {
    Create();
    Run(2 | kPredicated, {TempDst(0)}, {Temp(1)}, [](ILInstruction& r) {
        r.SetPredicate(ILWithBit(Src(kILRegPredicate, 0, 0x55), kILSrcNegate, true));
    });
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k0 op18 w8 g0 dst=r200 src=r300\n"
              "k0 op19 w8 g0 dst=r250 src=;r281\n"
              "k8 op131 w8 g0 dst=r200 src=r100;r250.yyyy\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
    EXPECT_EQ(Nth(3)->GetIndirectAddressComponent(), 1);
    // A predicate of another index reads register 0.
    Run(2 | kPredicated, {TempDst(0)}, {Temp(1)},
        [](ILInstruction& r) { r.SetPredicate(Src(kILRegPredicate, 1)); });
    EXPECT_EQ(DumpIRInstruction(*Nth(2)), "k0 op19 w8 g0 dst=r250 src=;r0");
}

TEST_F(Fixture, Opcodes206To208StoreTheWholeRegister) {
    Create();
    Run(207 | 1u << 14 | 1u << 22, {TempDst(0, 0x1)}, {Temp(1)});
    EXPECT_EQ(Dump(),
              "k0 op18 w8 g0 dst=r100 src=r301\n"
              "k0 op42 w8 g0 f=0x03 dst=r200 src=r100\n"
              "k0 op18 w8 g0 dst=r300 src=r200\n");
}

// ---- Packed vector-float immediates ----

float FromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

TEST(VectorFloatImmediate, EveryCodeRoundTripsAndNothingElsePacks) {
    // Every non-zero code of seven bits decodes to (1 + m/16) 2^(e-3) and
    // packs back to itself; the zero codes stand for the signed zeros.
    for (uint32_t code = 0; code < 256; ++code) {
        const uint32_t e = (code >> 4) & 7, m = code & 15;
        const float magnitude =
            (code & 0x7F) == 0 ? 0.0f : std::ldexp(1.0f + m / 16.0f, static_cast<int>(e) - 3);
        const float v = (code & 0x80) != 0 ? -magnitude : magnitude;
        const float values[4] = {v, 0.0f, v, 1.0f};
        uint32_t packed = 0xDEADBEEF;
        ASSERT_TRUE(PackVectorFloatImmediate(&packed, values)) << code;
        EXPECT_EQ(packed, code | code << 16 | 0x30000000u) << code;
    }
    // Any exponent outside 124-131 or any of the 19 low mantissa bits set
    // fails, and the out word stays.
    for (uint32_t exponent = 1; exponent < 255; ++exponent) {
        for (uint32_t low : {0u, 1u, 0x40000u}) {
            const uint32_t bits = exponent << 23 | 0x380000u | low;
            const float values[4] = {FromBits(bits), 1, 1, 1};
            uint32_t packed = 7;
            const bool expected = exponent >= 124 && exponent <= 131 && low == 0;
            EXPECT_EQ(PackVectorFloatImmediate(&packed, values), expected) << exponent;
            if (!expected) {
                EXPECT_EQ(packed, 7u);
            }
        }
    }
    const float edge[][4] = {{0.125f, 1, 1, 1},
                             {1.03125f, 1, 1, 1},
                             {32.0f, 1, 1, 1},
                             {NAN, 1, 1, 1},
                             {INFINITY, 1, 1, 1}};
    for (const auto& e : edge) {
        uint32_t packed = 0;
        EXPECT_FALSE(PackVectorFloatImmediate(&packed, e));
    }
    const float samples[][4] = {
        {0, 0.5f, 1, 2}, {-1, 0, 0, 0}, {-0.0f, 0, 0, 0}, {31.0f, 0.1328125f, 0, 0}};
    const uint32_t words[] = {0x40302000u, 0x000000B0u, 0x00000080u, 0x0000017Fu};
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t packed = 0;
        ASSERT_TRUE(PackVectorFloatImmediate(&packed, samples[k]));
        EXPECT_EQ(packed, words[k]);
    }
}

}  // namespace

}  // namespace vec4_operand_test
