// The sampler message of vector-mode programs: payload layouts per opcode,
// the moves, header words and descriptors the encoder produces, and the
// pre-send set-up that folds run-time indexes into the descriptor, run on the
// EU interpreter.
#include <gtest/gtest.h>

#include "compiler/native/emitter_subclasses.h"
#include "compiler/native/sampler_message_instruction.h"
#include "compiler/native/simd_sampler_instruction.h"
#include "tests/compiler/native/message_kind_support.h"

namespace sampler_message_test {

namespace {

constexpr int32_t kFamilies[] = {9, 10, 11, 12};

SamplerMessageInstruction* Sampler(KindEncodeKit& k, uint32_t opcode, uint8_t coordinates = 2,
                                   uint8_t array = 0, uint8_t dynamicSurface = 0,
                                   uint8_t dynamicSampler = 0) {
    SamplerMessageInstruction* i = nullptr;
    EXPECT_EQ(CreateSamplerMessageInstruction(&k.arena.arena, opcode, 4, coordinates, array, 1,
                                              k.platform, dynamicSurface, dynamicSampler, &i),
              1u);
    if (i == nullptr) return nullptr;
    k.Hold(i);
    i->Destination(0).value = 20;
    i->Destination(1).value = 100;
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        i->Source(s).value = 40 + s;
        i->Source(s).channel = kIdentitySwizzle;
        i->Source(s).flags = 0;
    }
    return i;
}

uint32_t Descriptor(KindEncodeKit& k) {
    return k.At(k.Count() - 1)->GetImmediate();
}

TEST(SamplerMessage, SetUpFollowsTheOpcodeTable) {
    KindEncodeKit k(9);
    SamplerMessageInstruction* count = Sampler(k, 203);
    EXPECT_EQ(count->sourceCount, 1);
    EXPECT_EQ(count->parameterRegisters, 0u);
    EXPECT_EQ(count->Destination(1).registerCount, 2);  // SIMD4x2 doubles it
    EXPECT_EQ(Sampler(k, 197, 3, 1)->parameterRegisters, 2u);
    EXPECT_EQ(Sampler(k, 197, 3, 0)->parameterRegisters, 3u);
    SamplerMessageInstruction* lod = Sampler(k, 194, 2, 0, 1, 1);
    EXPECT_EQ(lod->sourceCount, 2 + 2 + 1);
    EXPECT_EQ(lod->slots.lod, 4u);
    EXPECT_EQ(lod->replicate, 1);
    EXPECT_TRUE(lod->NeedsPreSendSetup());
    // 193 takes no sampler index operand.
    EXPECT_EQ(Sampler(k, 193, 2, 0, 1, 1)->sourceCount, 1 + 1 + 1);
    SamplerMessageInstruction* ms = Sampler(k, 202);
    EXPECT_EQ(ms->sources.multisampleControl, 12u);
    EXPECT_EQ(ms->slots.sampleIndex, 4u);
    EXPECT_TRUE(ms->IsFixedRegisterDestination(1));
    EXPECT_FALSE(ms->IsFixedRegisterDestination(0));
    EXPECT_FALSE(Sampler(k, 210)->IsNonCopyInstruction());
    EXPECT_TRUE(ms->IsNonCopyInstruction());
    SamplerMessageInstruction* none = nullptr;
    EXPECT_EQ(CreateSamplerMessageInstruction(&k.arena.arena, 194, 4, 2, 0, 1,
                                              MakeCompilerPlatformRecord(8), 0, 0, &none),
              4u);
    EXPECT_EQ(none, nullptr);
}

TEST(SamplerMessage, LodSampleMovesCoordinateLodAndHeader) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family, 4);
        SamplerMessageInstruction* i = Sampler(k, 194);
        i->SetSurfaceIndex(3);
        i->SetSamplerIndex(5);
        i->Source(1).channel = 0x39;  // LOD in component w of source 1: select (0x39 >> 0) & 3 = 1
        ASSERT_EQ(k.Encode(i), 1u);
        const uint32_t moves = family == 12 ? 4u : 3u;  // family 12 always writes header dword 2
        ASSERT_EQ(k.Count(), moves + 1) << k.Listing();
        EXPECT_EQ(k.At(0)->GetDestinationRegister(), 101u);
        EXPECT_EQ(GetBits(k.Bytes(0), 51, 48), 0xfu);
        EXPECT_EQ(k.At(1)->GetDestinationRegister(), 102u);
        EXPECT_EQ(GetBits(k.Bytes(1), 51, 48), 0x1u);
        EXPECT_EQ(GetBits(k.Bytes(1), 65, 64), 1u);
        EXPECT_EQ(GetBits(k.Bytes(1), 83, 82), 1u);  // replicated into all four
        EXPECT_EQ(k.At(2)->GetSourceRegister(0), 42u);
        EXPECT_EQ(k.At(2)->GetDestinationRegister(), 100u);
        if (family == 12) {
            EXPECT_EQ(k.At(3)->GetImmediate(), 1u << 22);
        }
        NativeInstructionReader* send = k.At(moves);
        EXPECT_EQ(send->Opcode(), uint32_t(kOpSend));
        EXPECT_EQ(send->GetMessageTarget(), 2u);
        EXPECT_EQ(send->GetDestinationRegister(), 20u);
        const uint32_t d = Descriptor(k);
        EXPECT_EQ((d >> 25) & 15, 3u);
        EXPECT_EQ((d >> 20) & 31, 1u);
        EXPECT_EQ((d >> 12) & 31, 2u);
        EXPECT_EQ((d >> 8) & 15, 5u);
        EXPECT_EQ(d & 0xff, 16u + 3u);
    }
}

TEST(SamplerMessage, PlacedCoordinateAndCountQueryNeedNoCoordinateMove) {
    KindEncodeKit k(10, 4);
    SamplerMessageInstruction* i = Sampler(k, 199);
    i->simdWidth = 8;
    i->Source(0).value = 101;
    ASSERT_EQ(k.Encode(i), 1u);
    EXPECT_EQ(k.Count(), 2u);
    // A negated coordinate is never taken as placed.
    i->SetFlagA(1);
    ASSERT_EQ(k.Encode(i), 1u);
    EXPECT_EQ(k.Count(), 5u);
    EXPECT_EQ(GetBits(k.Bytes(2), 78, 78), 1u);

    KindEncodeKit q(10, 4);
    SamplerMessageInstruction* count = Sampler(q, 203);
    ASSERT_EQ(q.Encode(count), 1u);
    ASSERT_EQ(q.Count(), 2u);
    EXPECT_EQ((Descriptor(q) >> 25) & 15, 1u);
    EXPECT_EQ((Descriptor(q) >> 12) & 31, 11u);
}

TEST(SamplerMessage, MultisampleFetchDiffersOnFamily12) {
    for (int32_t family : {11, 12}) {
        KindEncodeKit k(family, 4);
        SamplerMessageInstruction* i = Sampler(k, 202);
        ASSERT_EQ(k.Encode(i), 1u);
        // coordinate, sample index, control, header (+ dword 2 on 12), send.
        ASSERT_EQ(k.Count(), family == 12 ? 6u : 5u);
        EXPECT_EQ(k.At(1)->GetDestinationRegister(), 102u);
        EXPECT_EQ(GetBits(k.Bytes(1), 51, 48), 1u);
        EXPECT_EQ(GetBits(k.Bytes(2), 51, 48), family == 12 ? 6u : 2u);
        EXPECT_EQ((Descriptor(k) >> 12) & 31, family == 12 ? 28u : 30u);
    }
}

TEST(SamplerMessage, HeaderWordTwoCarriesOffsetsAndGatherChannel) {
    KindEncodeKit k(9, 4);
    SamplerMessageInstruction* i = Sampler(k, 205);
    EXPECT_FALSE(i->NeedsHeaderWord2());
    i->SetParameterTriple(0, 0, 0x13);  // R only, low four bits
    EXPECT_TRUE(i->NeedsHeaderWord2());
    EXPECT_EQ(i->GetHeaderWord2(), 0x3u);
    i->SetParameterTriple(2, 7, 0);
    i->SetHasGatherChannel(1);
    i->SetGatherChannel(6);
    EXPECT_EQ(i->GetHeaderWord2(), (2u << 8) | (7u << 4) | (2u << 16));
    ASSERT_EQ(k.Encode(i), 1u);
    ASSERT_EQ(k.Count(), 4u);
    EXPECT_EQ(k.At(2)->GetImmediate(), i->GetHeaderWord2());
    EXPECT_EQ(GetBits(k.Bytes(2), 51, 48), 0x4u);
    EXPECT_EQ(GetBits(k.Bytes(2), 23, 21), 2u);
}

TEST(SamplerMessage, DerivativesAndZeroFill) {
    KindEncodeKit k(9, 4);
    struct Zeroing : OptionFlags {
        bool ZeroUnusedDerivativeRegisters() const override { return true; }
    } zeroing;
    k.b.emitter->backendContext = &zeroing;
    SamplerMessageInstruction* i = Sampler(k, 197, 2);
    ASSERT_EQ(i->parameterRegisters, 2u);
    ASSERT_EQ(k.Encode(i), 1u);
    // coordinate, zero of register 2, four derivatives, header, send.
    ASSERT_EQ(k.Count(), 8u);
    EXPECT_EQ(k.At(1)->GetDestinationRegister(), 102u);
    for (uint32_t d = 0; d < 4; ++d) {
        NativeInstructionReader* r = k.At(2 + d);
        EXPECT_EQ(r->GetDestinationRegister(), 102u);
        EXPECT_EQ(GetBits(k.Bytes(2 + d), 51, 48), 1u << d);
        EXPECT_EQ(r->GetSourceRegister(0), 41u + d % 2);
    }
    k.b.emitter->backendContext = nullptr;
}

TEST(SamplerMessage, PreSendSetupFoldsImmediatesAndClampsRegisters) {
    struct Case {
        bool surfaceRegister, samplerRegister;
        uint32_t instructions;  // of the set-up
    };
    const Case cases[] = {{true, true, 4}, {false, true, 2}, {true, false, 2}, {false, false, 1}};
    for (int32_t family : kFamilies) {
        for (const Case& c : cases) {
            KindEncodeKit k(family, 4);
            EmitterLayoutRow row;
            row.rangeGLast = 31;  // bound 15
            k.b.emitter->layoutRow = &row;
            SamplerMessageInstruction* i = Sampler(k, 194, 2, 0, 1, 1);
            // Operands: coordinate, LOD, surface index, sampler index, header.
            IROperand& surface = i->Source(2);
            IROperand& sampler = i->Source(3);
            if (!c.surfaceRegister) {
                surface.flags = kOperandImmediate;
                surface.value = 300;
            }
            if (!c.samplerRegister) {
                sampler.flags = kOperandImmediate;
                sampler.value = 0x200;
            }
            ASSERT_EQ(k.Encode(i), 1u);
            const uint32_t moves = family == 12 ? 4u : 3u;
            ASSERT_EQ(k.Count(), moves + c.instructions + 1) << k.Listing();
            NativeInstructionReader* send = k.At(k.Count() - 1);
            EXPECT_EQ(send->GetSourceRegisterFile(1), uint32_t(kFileArchitecture));
            // Run the set-up: surface 40 clamps to 15, sampler 0x300 | junk masks to 0x300.
            EuInterpreter eu(family);
            eu.Write<uint32_t>(42, 0, 40);
            eu.Write<uint32_t>(43, 0, 0x7305);
            std::vector<uint8_t> code = k.b.Code();
            std::vector<uint8_t> setup(code.begin() + 16 * moves,
                                       code.begin() + 16 * (moves + c.instructions));
            ASSERT_TRUE(eu.Run(setup.data(), uint32_t(setup.size()))) << eu.Error();
            uint32_t a0;
            memcpy(&a0, eu.state().address, 4);
            const uint32_t base = (3u << 25) | (1u << 20) | (1u << 19) | (2u << 12) | 16u;
            const uint32_t expected = base + 15u + (c.samplerRegister ? 0x300u : 0x200u);
            EXPECT_EQ(a0, expected) << family << " " << c.surfaceRegister << c.samplerRegister;
        }
    }
}

// ---- Kind 18 --------------------------------------------------------------------

// A family class whose set-up the tests choose: coordinates u, v in sources 0
// and 1, the payload order given, the header source last.
class TestKind18 : public Kind18Instruction {
  public:
    using Kind18Instruction::Kind18Instruction;
    bool HasDynamicSurfaceIndex() override { return false; }
    bool HasDynamicSamplerIndex() override { return false; }
    bool UsesLayoutBaseB() override { return false; }
    void SetUsesLayoutBaseB(uint8_t) override {}
    bool HasGatherChannel() override { return false; }
    uint32_t GetGatherChannel() override { return 0; }
    CompilerStatus Setup(uint32_t) override { return kStatusOk; }
    uint32_t GetHeaderWord2(IREmitter*) override { return 0x123; }
    uint32_t GetEmitDestinationRegister() override { return Destination(1).value; }
    bool IsFixedRegisterDestination(uint32_t d) override { return d == 1; }
};

struct Kind18Kit {
    Kind18Kit(int32_t family, uint32_t opcode, uint8_t width, std::vector<uint32_t> sourceIds,
              std::vector<uint32_t> payloadIds, uint8_t header)
        : k(family, width) {
        SimdSamplerArguments a;
        a.coordinateCount = 2;
        i = NewArenaInstruction<TestKind18>(&k.arena.arena, opcode, width, a, k.platform);
        k.Hold(i);
        i->sourceCount = static_cast<uint8_t>(sourceIds.size() + header);
        i->destinationCount = 2;
        EXPECT_EQ(i->AllocateOperands(), 1u);
        i->SetHeaderFlag(header);
        for (uint32_t s = 0; s < i->sourceCount; ++s) {
            i->Source(s).value = 40 + s;
            i->Source(s).flags = 0;
            i->Source(s).registerCount = 1;
        }
        for (uint32_t s = 0; s < sourceIds.size(); ++s) i->SetSourceParameterId(s, sourceIds[s]);
        for (uint32_t j = 0; j < payloadIds.size(); ++j) i->SetPayloadParameterId(j, payloadIds[j]);
        i->Destination(0).value = 20;
        i->Destination(1).value = 100;
    }
    KindEncodeKit k;
    TestKind18* i = nullptr;
};

TEST(SimdSamplerMessage, TrailingZeroImmediatesShortenTheMessage) {
    // sample with bias: u, v, bias, with the bias a zero immediate.
    Kind18Kit t(9, 403, 8, {1, 2, 6}, {1, 2, 6}, 0);
    t.i->Source(2).flags = kOperandImmediate;
    t.i->Source(2).value = 0;
    ASSERT_EQ(t.k.Encode(t.i), 1u);
    ASSERT_EQ(t.k.Count(), 3u);
    uint32_t d = t.k.At(2)->GetImmediate();
    EXPECT_EQ((d >> 25) & 15, 2u);
    EXPECT_EQ((d >> 12) & 31, 1u);
    EXPECT_EQ((d >> 17) & 3, 1u);  // SIMD8
    // The same zero in the middle is moved, and an id without source is a 0.
    Kind18Kit m(9, 401, 8, {1, 6, 2}, {1, 6, 7, 2}, 0);
    m.i->Source(1).flags = kOperandImmediate;
    m.i->Source(1).value = 0;
    ASSERT_EQ(m.k.Encode(m.i), 1u);
    ASSERT_EQ(m.k.Count(), 5u);
    EXPECT_EQ(m.k.At(1)->GetSourceRegisterFile(0), uint32_t(kFileImmediate));
    EXPECT_EQ(m.k.At(2)->GetSourceRegisterFile(0), uint32_t(kFileImmediate));
    EXPECT_EQ(m.k.At(3)->GetSourceRegister(0), 42u);
    EXPECT_EQ(m.k.At(3)->GetDestinationRegister(), 103u);
    EXPECT_EQ((m.k.At(4)->GetImmediate() >> 25) & 15, 4u);
}

TEST(SimdSamplerMessage, SixteenChannelHeaderAndPartialMask) {
    Kind18Kit t(10, 402, 16, {1, 2}, {1, 2}, 1);
    t.i->SetFlagByte(0x5);
    ASSERT_EQ(t.k.Encode(t.i), 1u);
    // u, v, header copy, header dword 2, send.
    ASSERT_EQ(t.k.Count(), 5u);
    EXPECT_EQ(t.k.At(0)->GetDestinationRegister(), 101u);
    EXPECT_EQ(t.k.At(1)->GetDestinationRegister(), 103u);
    EXPECT_EQ(t.k.At(2)->GetSourceRegister(0), 42u);
    EXPECT_EQ(t.k.At(3)->GetImmediate(), 0x123u);
    const uint32_t d = t.k.At(4)->GetImmediate();
    EXPECT_EQ((d >> 20) & 31, 4u);  // 8 - 2 - 2
    EXPECT_EQ((d >> 25) & 15, 5u);
    EXPECT_EQ((d >> 19) & 1, 1u);
    EXPECT_EQ(t.k.At(4)->GetSourceType(0), uint32_t(kTypeUW));
    // Without a header a partial mask cannot be sent.
    Kind18Kit bare(10, 402, 16, {1, 2}, {1, 2}, 0);
    bare.i->SetFlagByte(0x5);
    EXPECT_EQ(bare.k.Encode(bare.i), 2u);
    EXPECT_EQ(bare.k.Count(), 0u);
}

TEST(SimdSamplerMessage, SplitFormsSizeQueryAndOpcode418) {
    Kind18Kit split(11, 410, 16, {1, 2, 8, 7}, {8, 7, 1, 2}, 0);
    split.i->flags = 0x08;  // upper eight channels
    split.i->SetFlagC(1);
    ASSERT_EQ(split.k.Encode(split.i), 1u);
    ASSERT_EQ(split.k.Count(), 5u);
    EXPECT_EQ(GetBits(split.k.Bytes(0), 23, 21), 3u);
    EXPECT_EQ(GetBits(split.k.Bytes(0), 78, 78), 1u);  // reference takes flag C
    EXPECT_EQ(GetBits(split.k.Bytes(1), 78, 78), 0u);
    const uint32_t d = split.k.At(4)->GetImmediate();
    EXPECT_EQ((d >> 17) & 3, 1u);
    EXPECT_EQ((d >> 20) & 31, 4u);

    Kind18Kit size(12, kIROpcodeSimdSizeQuery, 8, {}, {}, 0);
    ASSERT_EQ(size.k.Encode(size.i), 1u);
    ASSERT_EQ(size.k.Count(), 2u);
    EXPECT_EQ(size.k.At(0)->GetDestinationRegister(), 100u);
    EXPECT_EQ((size.k.At(1)->GetImmediate() >> 12) & 31, 10u);

    Kind18Kit count(9, 418, 8, {1, 2}, {1, 2}, 1);
    count.i->SetSurfaceIndex(9);
    ASSERT_EQ(count.k.Encode(count.i), 1u);
    EXPECT_EQ(count.k.At(count.k.Count() - 1)->GetImmediate() & 0xff, 0u);
    EXPECT_EQ(count.k.At(count.k.Count() - 1)->GetImmediate() >> 19 & 1, 1u);
}

}  // namespace

namespace {

Kind18Instruction9* Family9(KindEncodeKit& k, uint32_t opcode, uint8_t width, uint32_t coordinates,
                            SamplerSourceFlags sources = {}, uint8_t variant = 0,
                            uint8_t optional = 0) {
    SimdSamplerArguments a;
    a.coordinateCount = coordinates;
    a.arrayFlag = variant;
    a.extraParameter = optional;
    Kind18Instruction* i = nullptr;
    EXPECT_EQ(CreateKind18Instruction(&k.arena.arena, opcode, width, a, sources, width / 8,
                                      k.platform, &i),
              1u)
        << opcode;
    k.Hold(i);
    auto* f = static_cast<Kind18Instruction9*>(i);
    for (uint32_t s = 0; s < f->sourceCount; ++s) {
        f->Source(s).value = 10 + 2 * s;
        f->Source(s).flags = 0;
    }
    f->Destination(0).value = 40;
    f->Destination(1).value = 60;
    return f;
}

std::vector<uint32_t> Codes(const Kind18Instruction* i, bool payload) {
    std::vector<uint32_t> out;
    for (uint32_t k = 0; k < kSamplerParameterSlots; ++k) {
        const uint32_t code = payload ? i->GetPayloadParameterId(k) : i->GetSourceParameterId(k);
        if (code == 0) break;
        out.push_back(code);
    }
    return out;
}

TEST(SamplerMessageFamily9, ParameterLayouts) {
    KindEncodeKit k(9, 16);
    struct Row {
        uint32_t opcode, n;
        uint8_t variant, optional;
        std::vector<uint32_t> payload, sources;
        uint32_t parameters, payloadRegisters;
    };
    const Row rows[] = {
        {404, 3, 0, 0, {1, 9, 10, 2, 11, 12, 3, 13, 14}, {1, 2, 3, 9, 11, 13, 10, 12, 14}, 9, 19},
        {404, 3, 1, 0, {1, 9, 10, 2, 11, 12, 3}, {1, 2, 3, 9, 11, 10, 12}, 7, 15},
        {409, 2, 0, 0, {8, 7, 1, 2}, {1, 2, 8, 7}, 4, 9},
        {401, 1, 0, 0, {5, 6, 1, 2}, {1, 2, 5, 6}, 3, 7},
        {435, 2, 0, 0, {8, 1, 2, 6, 7}, {1, 2, 6, 7, 8}, 5, 11},
        {438, 2, 1, 0, {8, 1, 9, 10, 2}, {1, 2, 9, 10, 8}, 5, 11},
        {407, 2, 0, 0, {8, 1, 2}, {1, 2, 8}, 3, 13},
        {420, 2, 0, 1, {1, 2, 16}, {1, 2}, 2, 5},
    };
    for (const Row& r : rows) {
        Kind18Instruction9* i = Family9(k, r.opcode, 16, r.n, {}, r.variant, r.optional);
        EXPECT_EQ(Codes(i, true), r.payload) << r.opcode;
        EXPECT_EQ(Codes(i, false), r.sources) << r.opcode;
        EXPECT_EQ(i->sourceCount, r.parameters + 1) << r.opcode;  // and the header
        EXPECT_EQ(i->Destination(1).registerCount, r.payloadRegisters) << r.opcode;
        EXPECT_EQ(i->Destination(0).registerCount, 8) << r.opcode;
        EXPECT_EQ(i->GetLeadingRegisterCount(), 1u);
    }
    // The size query has no header and runs for all channels.
    Kind18Instruction9* size = Family9(k, 423, 16, 0);
    EXPECT_EQ(size->GetLeadingRegisterCount(), 0u);
    EXPECT_TRUE(size->AllChannels());
    EXPECT_EQ(size->sourceCount, 0);
    // Dynamic indices come after the parameters, before the header.
    SamplerSourceFlags both;
    both.surfaceIndexSource = 1;
    both.samplerIndexSource = 1;
    Kind18Instruction9* dynamic = Family9(k, 421, 8, 2, both);
    EXPECT_EQ(dynamic->sourceCount, 5);
    EXPECT_TRUE(dynamic->NeedsPreSendSetup());
    EXPECT_TRUE(Family9(k, 439, 8, 2)->IsOpcodeGroup9());
    Kind18Instruction* none = nullptr;
    EXPECT_EQ(
        CreateKind18Instruction(&k.arena.arena, 402, 8, SimdSamplerArguments{},
                                SamplerSourceFlags{}, 1, MakeCompilerPlatformRecord(8), &none),
        4u);
}

TEST(SamplerMessageFamily9, MessagesAndHeaderWord) {
    KindEncodeKit k(9, 16);
    Kind18Instruction9* gather = Family9(k, 409, 16, 2);
    gather->SetSurfaceIndex(3);
    gather->SetSamplerIndex(2);
    ASSERT_EQ(k.Encode(gather), 1u);
    NativeInstructionReader* send = k.At(k.Count() - 1);
    ASSERT_EQ(send->Opcode(), uint32_t{kOpSend});
    const uint32_t d = send->GetImmediate();
    EXPECT_EQ((d >> 25) & 15, 9u);
    EXPECT_EQ((d >> 20) & 31, 8u);
    EXPECT_EQ((d >> 17) & 3, 2u);
    EXPECT_EQ((d >> 12) & 31, 5u);
    EXPECT_EQ((d >> 8) & 15, 2u);
    EXPECT_EQ((d >> 19) & 1, 1u);
    EXPECT_EQ(d & 0xFF, k.row.baseG + 3);
    // Four parameter moves, the header and its control word.
    EXPECT_EQ(k.Count(), 4u + 2 + 1);

    // An immediate 0 last parameter shortens the message; 439-441 keep at
    // least two parameters.
    for (uint32_t opcode : {409u, 439u}) {
        KindEncodeKit s(9, 8);
        Kind18Instruction9* shortened = Family9(s, opcode, 8, opcode == 409 ? 2 : 1);
        IROperand& last = shortened->Source(opcode == 409 ? 1 : 0);
        last.value = 0;
        last.flags = kOperandImmediate;
        ASSERT_EQ(s.Encode(shortened), 1u);
        EXPECT_EQ((s.At(s.Count() - 1)->GetImmediate() >> 25) & 15, opcode == 409 ? 4u : 3u);
    }

    // Offsets, the components left out and the gather component.
    KindEncodeKit h(9, 8);
    SamplerSourceFlags component;
    component.gatherComponentFlag = 1;
    component.gatherComponent = 2;
    SimdSamplerArguments a;
    a.coordinateCount = 2;
    a.offsetU = 1;
    a.offsetV = 2;
    a.offsetR = 3;
    Kind18Instruction* i = nullptr;
    ASSERT_EQ(CreateKind18Instruction(&h.arena.arena, 433, 8, a, component, 1, h.platform, &i), 1u);
    h.Hold(i);
    i->SetFlagByte(0b0101);
    EXPECT_EQ(static_cast<Kind18Instruction9*>(i)->GetHeaderControlWord(h.b.emitter),
              0x3u | (0x2u << 4) | (0x1u << 8) | (0xAu << 12) | (2u << 16));
    // Two gathers of different components are not the same operation.
    Kind18Instruction* other = nullptr;
    component.gatherComponent = 1;
    ASSERT_EQ(CreateKind18Instruction(&h.arena.arena, 433, 8, a, component, 1, h.platform, &other),
              1u);
    h.Hold(other);
    other->SetFlagByte(0b0101);
    EXPECT_FALSE(i->IsSameOperation(other));
}

TEST(SamplerMessageFamily9, PayloadTiesAndPreSendSetup) {
    KindEncodeKit k(9, 16);
    Kind18Instruction9* sample = Family9(k, 409, 16, 2);
    uint32_t source = 0, reg = 0;
    // Payload slot 0 (after the header) carries code 8, source 2.
    ASSERT_TRUE(sample->FindNaturallyTiedSource(1, 2, &source, &reg));
    EXPECT_EQ(source, 2u);
    EXPECT_EQ(reg, 1u);
    EXPECT_FALSE(sample->FindNaturallyTiedSource(1, 0, &source, &reg));
    EXPECT_FALSE(sample->FindNaturallyTiedSource(0, 2, &source, &reg));
    EXPECT_FALSE(sample->FindNaturallyTiedSource(1, 9, &source, &reg));

    // Both indices in registers: SEL into the accumulator, the sampler added,
    // then the descriptor into a0.0.
    KindEncodeKit p(9, 8);
    SamplerSourceFlags both;
    both.surfaceIndexSource = 1;
    both.samplerIndexSource = 1;
    Kind18Instruction9* dynamic = Family9(p, 439, 8, 2, both);
    ASSERT_EQ(p.Encode(dynamic), 1u);
    const uint32_t n = p.Count();
    ASSERT_GE(n, 4u);
    EXPECT_EQ(p.At(n - 1)->GetSourceRegisterFile(1), uint32_t(kFileArchitecture));
    uint32_t sel = 0;
    for (uint32_t j = 0; j < n; ++j) sel += p.At(j)->Opcode() == uint32_t{kOpSelect};
    EXPECT_EQ(sel, 1u);
}

// The sample-information query (IR 417) with its binding index in a
// register: the pre-send set-up clamps the index to the last entry of the
// range the message is addressed in, the texture range (G) or, with the
// image-range flag, the image range (B), and adds it to that range's base.
// An index inside both ranges is kept; one past them stops at each range's
// own last entry.
TEST(SamplerMessageFamily9, ASizeQueryIsBoundByTheRangeItIsAddressedIn) {
    EmitterLayoutRow row;
    row.baseG = 16;
    row.rangeGLast = 25;
    row.baseB = 40;
    row.rangeBLast = 52;
    const struct {
        bool imageRange;
        uint32_t index, binding;
    } cases[] = {{false, 5, 21}, {false, 30, 25}, {true, 5, 45}, {true, 30, 52}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.imageRange ? "image" : "texture") << " range, index "
                                        << c.index);
        KindEncodeKit k(9, 8);
        k.b.emitter->layoutRow = &row;
        SamplerSourceFlags flags;
        flags.surfaceIndexSource = 1;
        // No coordinates, as the translator makes it: the dynamic index is
        // source 0 and the header source 1.
        Kind18Instruction9* query = Family9(k, 417, 8, 0, flags);
        ASSERT_EQ(query->sourceCount, 2u);
        query->SetUsesLayoutBaseB(c.imageRange ? 1 : 0);
        ASSERT_EQ(k.Encode(query), 1u) << k.Listing();
        const uint32_t n = k.Count();
        ASSERT_GE(n, 2u);
        NativeInstructionReader* send = k.At(n - 1);
        ASSERT_EQ(send->GetSourceRegisterFile(1), uint32_t(kFileArchitecture));
        // Everything before the send, with the index in the register the
        // set-up reads.
        const uint32_t surfaceRegister = query->Source(0).value;
        EuInterpreter eu(9);
        eu.Write<uint32_t>(surfaceRegister, 0, c.index);
        std::vector<uint8_t> code = k.b.Code();
        code.resize(code.size() - 16);
        ASSERT_TRUE(eu.Run(code.data(), uint32_t(code.size()))) << eu.Error();
        uint32_t a0;
        memcpy(&a0, eu.state().address, 4);
        EXPECT_EQ(a0 & 0xFF, c.binding);
    }
}

Kind18Instruction* LaterFamily(KindEncodeKit& k, uint32_t opcode, uint8_t width,
                               uint32_t coordinates, uint32_t product = 0) {
    SimdSamplerArguments a;
    a.coordinateCount = coordinates;
    Kind18Instruction* i = nullptr;
    CompilerPlatformRecord platform = k.platform;
    platform.words[0] = product;
    EXPECT_EQ(CreateKind18Instruction(&k.arena.arena, opcode, width, a, SamplerSourceFlags{},
                                      width / 8, platform, &i),
              1u)
        << opcode;
    k.Hold(i);
    if (i == nullptr) return nullptr;
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        i->Source(s).value = 10 + 2 * s;
        i->Source(s).flags = 0;
    }
    i->Destination(0).value = 40;
    i->Destination(1).value = 60;
    return i;
}

TEST(SamplerMessageFamily11, BuiltHeaderMessages) {
    struct Row {
        uint32_t opcode, components, shape, group;
    };
    const Row rows[] = {{643, 4, 1, 0}, {644, 8, 3, 0}, {645, 1, 5, 0}, {646, 1, 4, 0},
                        {647, 1, 2, 2}, {648, 4, 7, 2}, {649, 2, 6, 2}, {650, 2, 6, 2}};
    for (const Row& r : rows) {
        KindEncodeKit k(11);
        Kind18Instruction* i = LaterFamily(k, r.opcode, 8, 2);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->GetSourceParameterId(0), 1u);
        EXPECT_EQ(i->GetSourceParameterId(1), 2u);
        EXPECT_EQ(i->GetPayloadParameterId(0), 1u);
        EXPECT_EQ(i->GetPayloadParameterId(1), 0u);
        ASSERT_EQ(i->sourceCount, 3);  // two parameters and the header
        EXPECT_EQ(i->Destination(0).registerCount, r.components) << r.opcode;
        EXPECT_EQ(i->Destination(1).registerCount, 2);
        i->SetSurfaceIndex(5);
        i->SetSamplerIndex(3);
        i->Source(1).value = 0x1234;
        i->Source(1).flags = kOperandImmediate;
        ASSERT_EQ(k.Encode(i), 1u) << r.opcode;
        const bool extra = r.opcode == 648 || r.opcode == 649;
        ASSERT_EQ(k.Count(), 6u + (extra ? 1 : 0)) << r.opcode;
        // Element 2 of the header, then the second register's elements.
        struct Move {
            uint32_t reg, element;
        };
        std::vector<Move> moves = {{60, 2}};
        if (extra) moves.push_back({61, 0});
        for (uint32_t e : {1u, 2u, 3u, 7u}) moves.push_back({61, e});
        for (uint32_t m = 0; m < moves.size(); ++m) {
            NativeInstructionReader* mov = k.At(m);
            EXPECT_EQ(mov->Opcode(), uint32_t{kOpMove});
            EXPECT_EQ(mov->GetDestinationRegister(), moves[m].reg);
            EXPECT_EQ(GetBits(k.Bytes(m), 52, 48) / 4, moves[m].element) << r.opcode;
            EXPECT_EQ(mov->ExecutionSize(), 0u);
        }
        const uint32_t n = static_cast<uint32_t>(moves.size());
        EXPECT_EQ(k.At(0)->GetImmediate(), 0xD000u);
        EXPECT_EQ(k.At(n - 3)->GetSourceRegister(0), 10u);
        EXPECT_EQ(k.At(n - 2)->GetImmediate(), 0x1234u);
        EXPECT_EQ(k.At(n - 1)->GetImmediate(), r.shape << 28 | 1u << 27 | r.group << 25 | 1u);
        NativeInstructionReader* send = k.At(n);
        ASSERT_EQ(send->Opcode(), uint32_t{kOpSend});
        EXPECT_EQ(send->GetDestinationRegister(), 40u);
        EXPECT_EQ(send->GetDestinationType(), uint32_t{kTypeUW});
        const uint32_t d = send->GetImmediate();
        EXPECT_EQ((d >> 25) & 15, 2u);
        EXPECT_EQ((d >> 20) & 31, r.components);
        EXPECT_EQ((d >> 19) & 1, 1u);
        EXPECT_EQ((d >> 17) & 3, 3u);
        EXPECT_EQ((d >> 12) & 31, 11u);
        EXPECT_EQ((d >> 8) & 15, 3u);
        EXPECT_EQ(d & 0xFF, 5u);
    }
    // A whole-channel message copies its header source first; a message
    // without its header is refused.
    KindEncodeKit whole(11);
    Kind18Instruction* i = LaterFamily(whole, 643, 8, 2);
    i->flags |= kInstructionAllChannels;
    ASSERT_EQ(whole.Encode(i), 1u);
    ASSERT_EQ(whole.Count(), 7u);
    EXPECT_EQ(whole.At(0)->ExecutionSize(), 3u);
    EXPECT_EQ(whole.At(0)->GetSourceRegister(0), 14u);
    KindEncodeKit bare(11);
    Kind18Instruction* headerless = LaterFamily(bare, 650, 8, 2);
    headerless->SetHeaderFlag(0);
    EXPECT_EQ(bare.Encode(headerless), 2u);
    EXPECT_EQ(bare.Count(), 0u);
}

TEST(SamplerMessageFamily11, LaterHeaderControlWordAndMessageBytes) {
    // Product 17 of family 11 and family 12 build the same word: the mask's
    // left-out components even with the full response, and the binding
    // index in the top byte.
    for (uint32_t family : {11u, 12u}) {
        KindEncodeKit k(static_cast<int32_t>(family));
        Kind18Instruction* i = LaterFamily(k, 402, 8, 2, family == 11 ? 17 : 0);
        auto* later = static_cast<Kind18Instruction11*>(i);
        i->SetFlagByte(0b0110);
        i->offsetU = 0x13;
        i->offsetV = 2;
        i->offsetR = 1;
        EXPECT_EQ(later->GetHeaderControlWord(k.b.emitter), 1u | 2u << 4 | 3u << 8 | 9u << 12);
        // The binding index comes from a fragment program's layout.
        later->headerBinding = 1;
        FragmentNativeCodeEmitter* fragment = nullptr;
        PlainProgramView program;
        EmitterLayoutRow row;
        row.fragmentOutputDefault = 0x21;
        ASSERT_EQ(CreateFragmentNativeCodeEmitter(&k.b.options, DefaultThreadPayload(11), &program,
                                                  &row, &fragment, PlatformOfFamily(11)),
                  1u);
        EXPECT_EQ(later->GetHeaderControlWord(fragment),
                  0x21u << 24 | 1u | 2u << 4 | 3u << 8 | 9u << 12);
        NativeCodeEmitter* held = fragment;
        ReleaseNativeCodeEmitterRef(&held);
        EXPECT_EQ(later->GetKindAttribute40(), 0u);
        later->SetMessageOptionB(1);
        EXPECT_EQ(later->GetKindAttribute40(), 1u);
        EXPECT_FALSE(later->HasSideEffects());
    }
    // Other family-11 products keep the family-9 word, without the binding.
    KindEncodeKit k(11);
    auto* plain = static_cast<Kind18Instruction11*>(LaterFamily(k, 402, 8, 2));
    plain->headerBinding = 1;
    plain->SetFlagByte(0b0110);
    EXPECT_EQ(plain->GetHeaderControlWord(k.b.emitter), 9u << 12);
}

TEST(SamplerMessageFamily12, LevelZeroLayoutsAndMessages) {
    struct Row {
        uint32_t opcode, d;
        std::vector<uint32_t> first, second;
        uint32_t count, type;
    };
    const Row rows[] = {
        {424, 1, {1}, {1}, 1, 0x18},
        {424, 3, {1, 2, 3}, {1, 2, 3}, 3, 0x18},
        {425, 2, {1, 2, 8}, {8, 1, 2}, 3, 0x19},
        {426, 3, {1, 2, 3}, {1, 2, 3}, 3, 0x1A},
        {427, 2, {1, 2, 5, 6, 7}, {5, 6, 7, 1, 2}, 5, 0x1C},
        {427, 3, {1, 2, 3, 5, 6, 7}, {5, 6, 7, 1, 2, 3}, 6, 0x1C},
        {428, 2, {1, 2, 5, 6, 7, 16}, {5, 6, 7, 1, 2, 16}, 6, 0x1C},
        {428, 3, {1, 2, 3, 5, 6, 7, 16}, {5, 6, 7, 1, 2, 3, 16}, 7, 0x1C},
        {429, 3, {1, 2, 3, 16}, {1, 2, 3, 16}, 4, 0x1D},
        {400, 1, {1, 16}, {1, 2, 16}, 2, 0},
        {400, 3, {1, 2, 3, 16}, {1, 2, 16, 3}, 4, 0},
        {400, 4, {}, {}, 5, 0},
    };
    for (const Row& r : rows) {
        KindEncodeKit k(12);
        Kind18Instruction* i = LaterFamily(k, r.opcode, 8, r.d);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(Codes(i, false), r.first) << r.opcode << " " << r.d;
        EXPECT_EQ(Codes(i, true), r.second) << r.opcode << " " << r.d;
        EXPECT_EQ(i->sourceCount, r.count + 1) << r.opcode;
        EXPECT_EQ(i->Destination(0).registerCount, 4);
        EXPECT_EQ(i->Destination(1).registerCount, r.count + 1) << r.opcode;
        if (r.type == 0) continue;
        ASSERT_EQ(k.Encode(i), 1u) << r.opcode;
        const uint32_t d = k.At(k.Count() - 1)->GetImmediate();
        EXPECT_EQ((d >> 12) & 31, r.type) << r.opcode;
        EXPECT_EQ((d >> 25) & 15, r.count + 1) << r.opcode;
    }
    // Two destination groups lose two response registers per component left
    // out; the full-response option keeps them.
    KindEncodeKit k(12, 16);
    Kind18Instruction* wide = LaterFamily(k, 424, 16, 2);
    wide->SetFlagByte(0b0011);
    ASSERT_EQ(k.Encode(wide), 1u);
    EXPECT_EQ((k.At(k.Count() - 1)->GetImmediate() >> 20) & 31, 4u);
    // A missing header where one is needed is refused.
    KindEncodeKit h(12);
    Kind18Instruction* bare = LaterFamily(h, 425, 8, 2);
    bare->SetFlagByte(0b0001);
    bare->SetHeaderFlag(0);
    EXPECT_EQ(h.Encode(bare), 2u);
}

TEST(SamplerMessageFamily12, TypeCodesTheMessagesTake) {
    struct Row {
        uint32_t type;
        bool earlier, family12;
        uint8_t flag;
    };
    const Row rows[] = {
        {0, true, true, 0},  {1, true, false, 0}, {2, true, true, 0},    {3, true, false, 1},
        {7, true, false, 0}, {10, true, true, 0}, {15, false, false, 0},
    };
    KindEncodeKit k11(11), k12(12);
    Kind18Instruction* earlier = LaterFamily(k11, 405, 8, 2);
    Kind18Instruction* latest = LaterFamily(k12, 424, 8, 2);
    ASSERT_NE(earlier, nullptr);
    ASSERT_NE(latest, nullptr);
    for (const Row& r : rows) {
        uint8_t flag = 9;
        EXPECT_EQ(earlier->CheckTypeCode(r.type, &flag), r.earlier) << r.type;
        EXPECT_EQ(flag, 0) << r.type;
        EXPECT_EQ(latest->CheckTypeCode(r.type, &flag), r.family12) << r.type;
        EXPECT_EQ(flag, r.flag) << r.type;
    }
}

TEST(SamplerMessageFamily12, LevelZeroSamplesBecomeTheirOwnMessages) {
    struct Row {
        uint32_t opcode, rebuilt;
    };
    for (const Row& r : {Row{405, 424}, Row{410, 425}, Row{400, 426}}) {
        KindEncodeKit k(12);
        SimdSamplerArguments a;
        a.coordinateCount = 2;
        SamplerSourceFlags surface;
        surface.surfaceIndexSource = 1;
        Kind18Instruction* old = nullptr;
        ASSERT_EQ(
            CreateKind18Instruction(&k.arena.arena, r.opcode, 8, a, surface, 1, k.platform, &old),
            1u);
        k.Hold(old);
        for (uint32_t s = 0; s < old->sourceCount; ++s) {
            old->Source(s).value = 10 + s;
            old->Source(s).flags = 0;
        }
        old->Destination(0).value = 40;
        old->Destination(1).value = 60;
        old->channelGroup = 1;
        old->SetSurfaceIndex(7);
        old->SetFlagByte(0b0111);
        auto* level12 = static_cast<Kind18Instruction12*>(old);
        const uint32_t level = level12->GetLastParameterSourceIndex();
        // A level in a register, or a nonzero one, stays.
        IRInstruction* replacement = nullptr;
        ASSERT_EQ(old->Simplify(&replacement, nullptr, nullptr, nullptr), 1u);
        EXPECT_EQ(replacement, nullptr);
        old->Source(level).flags = kOperandImmediate;
        old->Source(level).value = 0x3F800000;
        ASSERT_EQ(old->Simplify(&replacement, nullptr, nullptr, nullptr), 1u);
        EXPECT_EQ(replacement, nullptr);
        old->Source(level).value = 0;
        ASSERT_EQ(old->Simplify(&replacement, nullptr, nullptr, nullptr), 1u) << r.opcode;
        ASSERT_NE(replacement, nullptr) << r.opcode;
        auto* fresh = k.Hold(static_cast<Kind18Instruction*>(replacement));
        EXPECT_EQ(fresh->opcode, r.rebuilt);
        EXPECT_EQ(old->opcode, r.opcode);  // the old one is untouched
        ASSERT_EQ(fresh->sourceCount + 1u, old->sourceCount);
        // The level is gone; the surface index and the header keep their
        // order behind the parameters.
        std::vector<uint32_t> expected;
        for (uint32_t s = 0; s < old->sourceCount; ++s)
            if (s != level) expected.push_back(old->Source(s).value);
        for (uint32_t s = 0; s < fresh->sourceCount; ++s)
            EXPECT_EQ(fresh->Source(s).value, expected[s]) << r.opcode << " source " << s;
        EXPECT_EQ(fresh->Destination(0).value, 40u);
        EXPECT_EQ(fresh->Destination(1).value, 60u);
        EXPECT_EQ(fresh->channelGroup, 1);
        EXPECT_EQ(fresh->GetSurfaceIndex(), 7u);
        EXPECT_EQ(fresh->GetFlagByte(), 0b0111);
        EXPECT_TRUE(fresh->NeedsPreSendSetup());
    }
    // Family 11 keeps its level-zero sample as it is.
    KindEncodeKit k(11);
    Kind18Instruction* old = LaterFamily(k, 405, 8, 2);
    const uint32_t level = static_cast<Kind18Instruction9*>(old)->GetLastParameterSourceIndex();
    old->Source(level).flags = kOperandImmediate;
    old->Source(level).value = 0;
    IRInstruction* replacement = nullptr;
    ASSERT_EQ(old->Simplify(&replacement, nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(replacement, nullptr);
}

}  // namespace

}  // namespace sampler_message_test
