// Kind 24, family 9: operand layouts per opcode group, the setters and
// answers, constant folding of sources, and the encodings: payload moves
// (elided where the sources sit in place), descriptors read back field by
// field, the pre-send set-up of a dynamic index, and untyped reads run on
// the EU interpreter.
#include "compiler/ir/ir_kind24.h"

#include <gtest/gtest.h>

#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind24_test {

namespace {

constexpr uint32_t kResponse = 40;
constexpr uint32_t kPayload = 60;
constexpr uint32_t kSources[5] = {10, 12, 14, 16, 18};

Kind24Instruction* Make(KindKit& k, uint32_t opcode, uint8_t width, uint8_t index = 0,
                        uint32_t programType = 0) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind24Instruction(&k.arena.arena, opcode, width, width == 16 ? 2 : 1, index,
                                      programType, k.platform, &i),
              kStatusOk)
        << opcode;
    auto* m = static_cast<Kind24Instruction*>(k.Hold(i));
    if (m == nullptr) return nullptr;
    for (uint32_t s = 0; s < m->sourceCount && s < 5; ++s) SetRegister(m->Source(s), kSources[s]);
    SetRegister(m->Destination(0), kResponse);
    SetRegister(m->Destination(1), kPayload);
    m->SetResourceClass(kResourceClassRangeB);
    return m;
}

using Descriptor = DataPortDescriptor;

// The last instruction must be the SEND; its descriptor and shared function.
Descriptor LastSend(KindKit& k, uint32_t* sharedFunction = nullptr) {
    const uint32_t n = k.InstructionCount();
    EXPECT_GE(n, 1u);
    const std::vector<uint8_t> code = k.Code();
    NativeInstructionReader* r = k.builder.emitter->Reader();
    r->instruction = code.data() + 16 * (n - 1);
    r->DecodeOpcode();
    EXPECT_TRUE(r->Opcode() == kOpSend || r->Opcode() == kOpSendConditional);
    if (sharedFunction != nullptr) *sharedFunction = r->GetMessageTarget();
    return Descriptor{r->GetImmediate()};
}

TEST(Kind24, OperandLayoutsOfTheOpcodeGroups) {
    struct Row {
        uint32_t opcode;
        uint8_t width, index;
        uint32_t programType;
        uint8_t sources, response, length, leading;
    };
    const Row rows[] = {
        {442, 16, 1, 0, 2, 8, 2, 0}, {444, 16, 1, 0, 1, 8, 2, 0}, {445, 8, 0, 0, 2, 4, 2, 0},
        {447, 8, 0, 0, 1, 4, 2, 1},  {449, 8, 1, 2, 5, 4, 4, 1},  {450, 8, 0, 0, 2, 1, 2, 0},
        {451, 8, 0, 0, 1, 1, 1, 0},  {458, 16, 0, 0, 1, 2, 2, 0}, {452, 8, 0, 2, 3, 1, 3, 1},
        {453, 16, 0, 0, 3, 2, 6, 0}, {508, 8, 0, 0, 4, 1, 4, 0},  {507, 8, 0, 0, 3, 1, 3, 0},
        {455, 8, 1, 0, 3, 1, 3, 1},  {457, 16, 0, 0, 4, 1, 5, 1}, {512, 8, 0, 2, 6, 1, 6, 1},
    };
    KindKit k(9);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "opcode " << row.opcode);
        Kind24Instruction* i = Make(k, row.opcode, row.width, row.index, row.programType);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->kindId, 24);
        EXPECT_EQ(i->sourceCount, row.sources);
        EXPECT_EQ(i->destinationCount, 2);
        EXPECT_EQ(i->Destination(0).registerCount, row.response);
        EXPECT_EQ(i->Destination(1).registerCount, row.length);
        EXPECT_EQ(i->GetLeadingRegisterCount(), row.leading);
        EXPECT_TRUE(i->IsFixedRegisterDestination(1));
    }
    // Opcode 444 never takes a dynamic index; 575 is not a family-9 opcode.
    EXPECT_FALSE(Make(k, 444, 8, 1)->HasIndexSource());
    IRInstruction* i = reinterpret_cast<IRInstruction*>(1);
    EXPECT_EQ(CreateKind24Instruction(&k.arena.arena, 575, 8, 1, 0, 0, k.platform, &i), 2u);
    EXPECT_EQ(i, nullptr);
    EXPECT_EQ(
        CreateKind24Instruction(&k.arena.arena, 442, 8, 1, 0, 0, MakeCompilerPlatformRecord(8), &i),
        6u);
}

TEST(Kind24, SettersAndAnswers) {
    KindKit k(9);
    Kind24Instruction* read = Make(k, 444, 8);
    read->SetBoundedCount(1);
    EXPECT_EQ(read->GetSurfaceIndex(), 1u);
    read->SetBoundedCount(2);
    EXPECT_EQ(read->GetSurfaceIndex(), 1u);
    read->SetResourceClass(7);
    EXPECT_EQ(read->GetMessageParamA(), uint32_t{kResourceClassRangeB});
    read->SetDataFormat(9);
    EXPECT_EQ(read->dataFormat, 8u);
    EXPECT_TRUE(read->IsPureComputation());
    EXPECT_FALSE(read->HasSideEffects());
    Kind24Instruction* other = Make(k, 444, 8);
    other->SetBoundedCount(1);
    EXPECT_TRUE(read->IsSameOperation(other));
    other->SetMessageParamB(3);
    EXPECT_FALSE(read->IsSameOperation(other));
    Kind24Instruction* atomic = Make(k, 453, 8);
    EXPECT_TRUE(atomic->HasSideEffects());
    EXPECT_FALSE(atomic->IsPlainComputation());
    EXPECT_EQ(atomic->GetOperandSourceIndex(), 2u);
    EXPECT_EQ(Make(k, 456, 8)->GetAtomicSharedFunction(), 5u);
    EXPECT_EQ(atomic->GetAtomicSharedFunction(), 10u);
    EXPECT_EQ(atomic->GetDestinationRegisterClass(0, 0), 2u);
    Kind24Instruction* fragment = Make(k, 447, 8, 0, 2);
    EXPECT_TRUE(fragment->NeedsMaskSource());
    fragment->channelGroup = 1;
    EXPECT_EQ(fragment->GetTypedControlBits(0b0011), 0x2Cu);
}

TEST(Kind24, RestoreFromSingleChannel) {
    KindKit k(9);
    Kind24Instruction* atomic = Make(k, 452, 8);
    atomic->SetSingleChannel(1);
    atomic->flags |= kInstructionAllChannels;
    atomic->RestoreFromSingleChannel(nullptr, nullptr, true, 5);
    EXPECT_TRUE(atomic->Source(1).IsImmediate());
    EXPECT_EQ(atomic->Source(1).value, 5u);
    EXPECT_EQ(atomic->singleChannel, 0);
    EXPECT_FALSE(atomic->AllChannels());
    // The reduction's source register and the combination's destination.
    IRInstruction* reduction = Make(k, 451, 8);
    SetRegister(reduction->Source(0), 77);
    IRInstruction* combination = Make(k, 451, 8);
    SetRegister(combination->Destination(0), 88);
    Kind24Instruction* second = Make(k, 452, 8);
    second->RestoreFromSingleChannel(reduction, combination, false, 0);
    EXPECT_EQ(second->Source(1).value, 77u);
    EXPECT_EQ(second->Destination(0).value, 88u);
}

TEST(Kind24, SimplifyTurnsKnownSourcesIntoImmediates) {
    KindKit k(9);
    Kind24Instruction* read = Make(k, 442, 8);
    ASSERT_EQ(k.map->InsertValue(kSources[0], 64), kStatusOk);
    IRInstruction* replacement = reinterpret_cast<IRInstruction*>(1);
    ASSERT_EQ(read->Simplify(&replacement, nullptr, k.map, nullptr), kStatusOk);
    EXPECT_EQ(replacement, nullptr);
    EXPECT_TRUE(read->Source(0).IsImmediate());
    EXPECT_EQ(read->Source(0).value, 64u);
    // Atomics keep their operands.
    Kind24Instruction* atomic = Make(k, 452, 8);
    ASSERT_EQ(atomic->Simplify(&replacement, nullptr, k.map, nullptr), kStatusOk);
    EXPECT_FALSE(atomic->Source(0).IsImmediate());
}

TEST(Kind24, UntypedReadAtSimd16RunsOnTheInterpreter) {
    KindKit k(9);
    Kind24Instruction* read = Make(k, 442, 16);
    read->SetResourceSlot(0b1011);
    read->SetBoundedCount(3);
    ASSERT_EQ(k.Encode(read), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 2u);
    EXPECT_EQ(k.OpcodeAt(0), uint32_t{kOpMove});
    uint32_t function = 0;
    const Descriptor d = LastSend(k, &function);
    EXPECT_EQ(d.Control(), 0x14u);
    EXPECT_EQ(d.Response(), 6u);
    EXPECT_EQ(d.Length(), 2u);
    EXPECT_EQ(d.Type(), 5u);
    EXPECT_EQ(d.Header(), 0u);
    EXPECT_EQ(d.Binding(), k.layoutRow.baseB + 3);
    EXPECT_EQ(function, 10u);

    EuInterpreter eu(9);
    std::vector<uint8_t>& surface = eu.Surfaces()[k.layoutRow.baseB + 3];
    surface.resize(1024);
    for (uint32_t w = 0; w < 256; ++w) memcpy(surface.data() + 4 * w, &w, 4);
    for (uint32_t ch = 0; ch < 16; ++ch) eu.Write<uint32_t>(kSources[0] + ch / 8, ch % 8, 32 * ch);
    ASSERT_TRUE(k.Run(&eu));
    // Components x, y and w in that order, two registers each.
    const uint32_t components[3] = {0, 1, 3};
    for (uint32_t b = 0; b < 3; ++b)
        for (uint32_t ch = 0; ch < 16; ++ch)
            EXPECT_EQ(eu.Read<uint32_t>(kResponse + 2 * b + ch / 8, ch % 8),
                      8 * ch + components[b]);
}

// The read's address source lies outside the payload: every family moves it
// in place first. From family 10 on the third flag byte says the payload
// needs no moves of tied sources; the family-9 class ignores it.
TEST(Kind24, PayloadMovesFollowTheThirdFlagByteFromFamily10) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (uint8_t flag : {0, 1}) {
            KindKit k(family);
            Kind24Instruction* read = Make(k, 442, 16);
            read->SetResourceSlot(0b0001);
            read->noTiedSourceMoves = flag;
            const bool moves = flag == 0 || family == 9;
            EXPECT_EQ(read->LacksContiguousTiedSources(0, 2) != 0, moves) << family;
            ASSERT_EQ(k.Encode(read), kStatusOk);
            EXPECT_EQ(k.InstructionCount(), moves ? 2u : 1u) << family << " " << int(flag);
            if (moves) {
                EXPECT_EQ(k.OpcodeAt(0), uint32_t{kOpMove}) << family;
            }
        }
    }
}

TEST(Kind24, SourcesInPlaceNeedNoMoves) {
    KindKit k(9);
    Kind24Instruction* read = Make(k, 445, 8);
    SetRegister(read->Source(0), kPayload);
    SetRegister(read->Source(1), kPayload + 1);
    ASSERT_EQ(k.Encode(read), kStatusOk);
    EXPECT_EQ(k.InstructionCount(), 1u);
    EXPECT_EQ(LastSend(k).Length(), 2u);
}

TEST(Kind24, MessageShapesAndDescriptors) {
    {
        // Typed read in a vertex program: the header fill, row 1, function 5.
        KindKit k(9);
        Kind24Instruction* read = Make(k, 448, 8);
        read->SetResourceSlot(0b0111);
        ASSERT_EQ(k.Encode(read), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), 4u);
        EuInterpreter eu(9);
        const std::vector<uint8_t> code = k.Code();
        ASSERT_TRUE(eu.Run(code.data(), 16)) << eu.Error();
        EXPECT_EQ(eu.Read<uint32_t>(kPayload, 7), 0xFFu);
        uint32_t function = 0;
        const Descriptor d = LastSend(k, &function);
        EXPECT_EQ(d.Length(), 3u);
        EXPECT_EQ(d.Response(), 3u);
        EXPECT_EQ(d.Header(), 1u);
        EXPECT_EQ(d.Type(), 5u);
        EXPECT_EQ(function, 5u);
    }
    {
        KindKit k(9);
        ASSERT_EQ(k.Encode(Make(k, 508, 8)), kStatusOk);
        const Descriptor d = LastSend(k);
        EXPECT_EQ(d.Length(), 4u);
        EXPECT_EQ(d.Control(), uint32_t{kAtomicCompareExchange} | 0x30);
        EXPECT_EQ(d.Type(), 6u);
    }
    {
        // The counter increment sends no operand; lowered to one channel it
        // is an add of the last channel's operand.
        KindKit k(9);
        Kind24Instruction* counter = Make(k, 450, 16);
        ASSERT_EQ(k.Encode(counter), kStatusOk);
        EXPECT_EQ(LastSend(k).Control(), uint32_t{kAtomicIncrement} | 0x20);
        EXPECT_EQ(LastSend(k).Length(), 2u);
        KindKit k2(9);
        Kind24Instruction* single = Make(k2, 450, 16);
        single->SetSingleChannel(1);
        single->flags |= kInstructionAllChannels;
        ASSERT_EQ(k2.Encode(single), kStatusOk);
        const Descriptor d = LastSend(k2);
        EXPECT_EQ(d.Control(), uint32_t{kAtomicAdd} | 0x30);
        EXPECT_EQ(d.Length(), 2u);
        EuInterpreter eu(9);
        const std::vector<uint8_t> code = k2.Code();
        eu.Write<uint32_t>(kSources[1] + 1, 7, 1234);
        ASSERT_TRUE(eu.Run(code.data(), static_cast<uint32_t>(code.size()) - 16)) << eu.Error();
        EXPECT_EQ(eu.Read<uint32_t>(kPayload + 1, 0), 1234u);
    }
    {
        // Typed read in a fragment program, channel group 1.
        KindKit k(9);
        Kind24Instruction* read = Make(k, 447, 8, 0, 2);
        read->channelGroup = 1;
        read->SetResourceSlot(0b0001);
        ASSERT_EQ(k.Encode(read), kStatusOk);
        EXPECT_EQ(LastSend(k).Control(), 0x2Eu);
    }
    {
        // An unusable resource class ends the encoding before the SEND.
        KindKit k(9);
        Kind24Instruction* atomic = Make(k, 452, 8);
        atomic->resourceClass = kResourceClassRangeG;
        EXPECT_EQ(k.Encode(atomic), 2u);
    }
}

TEST(Kind24, DynamicIndexGoesThroughThePreSendSetup) {
    KindKit k(9);
    k.layoutRow.rangeBLast = k.layoutRow.baseB + 4;
    Kind24Instruction* read = Make(k, 443, 8, 1);
    read->SetResourceSlot(0b0001);
    read->Source(1).flags |= kOperandScalar;
    ASSERT_EQ(read->sourceCount, 2);
    ASSERT_EQ(k.Encode(read), kStatusOk);
    // MOV of the address, SEL and ADD into a0.0, the SEND.
    ASSERT_EQ(k.InstructionCount(), 4u);
    EXPECT_EQ(k.OpcodeAt(1), uint32_t{kOpSelect});
    for (uint32_t index : {2u, 9u}) {
        EuInterpreter eu(9);
        for (uint32_t b = 0; b <= 4; ++b) {
            std::vector<uint8_t>& surface = eu.Surfaces()[k.layoutRow.baseB + b];
            surface.assign(64, 0);
            const uint32_t tag = 100 + b;
            memcpy(surface.data(), &tag, 4);
        }
        eu.Write<uint32_t>(kSources[1], 0, index);
        ASSERT_TRUE(k.Run(&eu));
        EXPECT_EQ(eu.Read<uint32_t>(kResponse, 0), 100 + std::min(index, 4u)) << index;
    }
}

}  // namespace

namespace {

// A lowered atomic add run around an emulated atomic: the reduction, then
// the value the single-channel atomic returns, then the combination.
TEST(Kind24, LoweredAtomicGivesEachChannelItsRunningValue) {
    KindKit k(9, 8);
    Kind24Instruction* atomic = Make(k, 452, 8);
    SingleChannelLoweringCounters counters;
    counters.registerCount = 100;
    IRInstruction *a = nullptr, *b = nullptr, *m = nullptr;
    ASSERT_EQ(atomic->LowerToSingleChannel(&counters, &a, &b, &m, k.platform), kStatusOk);
    k.Hold(a);
    k.Hold(b);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(m, nullptr);  // only fragment programs index the channels
    EXPECT_EQ(a->opcode, 631u);
    EXPECT_EQ(b->opcode, 633u);
    EXPECT_TRUE(a->AllChannels() && b->AllChannels() && atomic->AllChannels());
    EXPECT_EQ(atomic->singleChannel, 1);
    EXPECT_EQ(atomic->Source(1).value, a->Destination(0).value);
    EXPECT_EQ(b->Destination(0).value, kResponse);
    EXPECT_NE(atomic->Destination(0).value, kResponse);
    EXPECT_EQ(counters.registerCount, 103u);

    ASSERT_EQ(k.Encode(a), kStatusOk);
    const uint32_t reduction = k.InstructionCount() * 16;
    ASSERT_EQ(k.Encode(b), kStatusOk);
    const std::vector<uint8_t> code = k.Code();
    const uint32_t values[8] = {3, 1, 4, 1, 5, 9, 2, 6};
    const uint32_t dispatch = 0b10110111;
    const uint32_t old = 1000;
    EuInterpreter eu(9);
    for (uint32_t c = 0; c < 8; ++c) eu.Write<uint32_t>(kSources[1], c, values[c]);
    ASSERT_TRUE(eu.Run(code.data(), reduction, dispatch)) << eu.Error();
    // The atomic adds the last channel's sum once and returns the old value.
    EXPECT_EQ(eu.Read<uint32_t>(a->Destination(0).value, 7), 3u + 1 + 4 + 5 + 9 + 6);
    eu.Write<uint32_t>(atomic->Destination(0).value, 0, old);
    ASSERT_TRUE(
        eu.Run(code.data() + reduction, static_cast<uint32_t>(code.size()) - reduction, dispatch))
        << eu.Error();
    uint32_t before = old;
    for (uint32_t c = 0; c < 8; ++c) {
        if (((dispatch >> c) & 1) == 0) continue;
        EXPECT_EQ(eu.Read<uint32_t>(kResponse, c), before) << c;
        before += values[c];
    }
    // Restoring gives back the operand and the response register.
    atomic->RestoreFromSingleChannel(a, b, false, 0);
    EXPECT_EQ(atomic->Source(1).value, kSources[1]);
    EXPECT_EQ(atomic->Destination(0).value, kResponse);
    EXPECT_FALSE(atomic->AllChannels());
}

TEST(Kind24, LoweringInAFragmentProgramMasksTheReduction) {
    KindKit k(9, 8);
    // A counter increment: the reduction counts the selected channels.
    Kind24Instruction* counter = Make(k, 450, 8, 0, 2);
    SingleChannelLoweringCounters counters;
    counters.registerCount = 100;
    IRInstruction *a = nullptr, *b = nullptr, *m = nullptr;
    ASSERT_EQ(counter->LowerToSingleChannel(&counters, &a, &b, &m, k.platform), kStatusOk);
    k.Hold(a);
    k.Hold(b);
    k.Hold(m);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kindId, 0);
    EXPECT_EQ(m->opcode, 26u);
    EXPECT_TRUE(m->AllChannels());
    ASSERT_EQ(a->opcode, 636u);
    EXPECT_EQ(b->opcode, 637u);
    EXPECT_EQ(a->Source(0).value, m->Destination(0).value);
    EXPECT_EQ(a->Source(1).value, counter->Source(counter->sourceCount - 1u).value);
    EXPECT_TRUE(a->Source(2).IsImmediate());
    EXPECT_EQ(a->Source(2).value, 1u);
    // B writes only the selected channels: its condition is the header bit
    // A keeps in its last destination, not the running sums' scratch.
    ASSERT_EQ(a->destinationCount, 3);
    ASSERT_GT(b->sourceCount, 3);
    EXPECT_EQ(b->Source(3).value, a->Destination(2).value);
    EXPECT_NE(b->Source(3).value, a->Destination(1).value);
    // A reads operand 1 of 452; without an operand (451) nothing is lowered.
    Kind24Instruction* decrement = Make(k, 451, 8, 0, 2);
    ASSERT_EQ(decrement->LowerToSingleChannel(&counters, &a, &b, &m, k.platform), kStatusOk);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(decrement->singleChannel, 0);
}

}  // namespace

namespace {

// The counter messages of family 10 on: the offset word, the value to add
// (negated for 514) in dword 2 of the one-register payload, one SEND to the
// return-buffer unit; only the B-range and value-F resources count.
TEST(Kind24Family10, CounterMessages) {
    struct Row {
        uint32_t opcode;
        uint8_t width;
        uint32_t programType;
        bool immediate;
    };
    const Row rows[] = {
        {513, 8, 5, false}, {513, 16, 0, false}, {514, 8, 2, true}, {514, 16, 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.opcode << " width " << int(row.width));
        KindKit k(10);
        Kind24Instruction* i = Make(k, row.opcode, row.width, 0, row.programType);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->sourceCount, row.programType == 2 ? 3 : 2);
        EXPECT_EQ(i->destinationCount, 2);
        EXPECT_EQ(i->GetLeadingRegisterCount(), 1u);
        if (row.immediate) {
            i->Source(0).flags |= kOperandImmediate;
            i->Source(0).value = 3;
        }
        i->resourceIndex = 2;
        ASSERT_EQ(k.Encode(i), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), 3u);
        uint32_t target = 0;
        const Descriptor d = LastSend(k, &target);
        EXPECT_EQ(target, 6u);
        EXPECT_EQ(d.bits,
                  k.Emitter()->DescriptorBuilder()->BuildReturnBufferAtomicIndexedDescriptor(
                      1, 1, 0, 2, k.layoutRow.baseB + 2 - 160, 0));
        const uint8_t* offsetWord = k.At(0);
        EXPECT_EQ(GetBits(offsetWord, 60, 53), kPayload);
        EXPECT_EQ(GetBits(offsetWord, 127, 96), row.programType == 5 ? 508u : 0u);
        const uint8_t* value = k.At(1);
        EXPECT_EQ(GetBits(value, 52, 48), 8u);  // dword 2
        if (row.immediate) {
            EXPECT_EQ(GetBits(value, 127, 96), uint32_t(-3));
        } else {
            // Dword 7 of the value's last register, negated to subtract.
            EXPECT_EQ(GetBits(value, 76, 69), kSources[0] + row.width / 8 - 1);
            EXPECT_EQ(GetBits(value, 68, 64), 28u);
            EXPECT_EQ(GetBit(value, 78), row.opcode == 514 ? 1u : 0u);
        }
    }
    // Another resource class emits nothing.
    KindKit k(10);
    Kind24Instruction* i = Make(k, 513, 8);
    i->SetResourceClass(kResourceClassRangeG);
    EXPECT_EQ(k.Encode(i), kStatusFailed);
    EXPECT_EQ(k.InstructionCount(), 0u);
    // Family 9 has no counter message.
    KindKit k9(9);
    IRInstruction* none = nullptr;
    EXPECT_NE(CreateKind24Instruction(&k9.arena.arena, 513, 8, 1, 0, 0, k9.platform, &none),
              kStatusOk);
    EXPECT_EQ(none, nullptr);
}

TEST(Kind24, LaterFamiliesSendToTheSecondDataCache) {
    // Family 9: the typed read to 5, the others to 10; from family 10 on
    // every message to 12.
    struct Row {
        uint32_t opcode, family9;
    };
    for (const Row& r : {Row{442, 10}, Row{447, 5}, Row{452, 10}}) {
        for (uint32_t family : {9u, 10u, 11u, 12u}) {
            KindKit k(family);
            Kind24Instruction* m = Make(k, r.opcode, 8);
            ASSERT_NE(m, nullptr);
            ASSERT_EQ(k.Encode(m), kStatusOk) << r.opcode << " on " << family;
            uint32_t function = 0;
            LastSend(k, &function);
            EXPECT_EQ(function, family == 9 ? r.family9 : 12u) << r.opcode << " on " << family;
        }
    }
}

}  // namespace

}  // namespace ir_kind24_test
