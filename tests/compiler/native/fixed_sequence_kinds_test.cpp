// Kinds 31, 32 and 36 (definition markers, labels, vector moves), kind 14
// (message header fields) and kinds 5, 6 and 49 (thread end, barriers and
// fences, timestamp reads): factories, set-up and the native sequences they
// encode, checked field by field, by golden bytes and on the EU interpreter.
#include <gtest/gtest.h>

#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/native/header_field_instruction.h"
#include "compiler/native/label_move_instructions.h"
#include "compiler/native/payload_marker_instruction.h"
#include "compiler/native/thread_control_instructions.h"
#include "tests/compiler/native/message_kind_support.h"

namespace {

constexpr int32_t kFamilies[] = {9, 10, 11, 12};

// ---- Kinds 31, 32, 36 ---------------------------------------------------------

TEST(DefinitionLabelMoveKinds, FactoriesCheckFamilyAndOpcode) {
    DefaultArena arena;
    IRInstruction* marker = nullptr;
    EXPECT_EQ(
        CreateKind31Instruction(&arena.arena, 1036, 1, &marker, MakeCompilerPlatformRecord(9)), 2u);
    EXPECT_EQ(marker, nullptr);
    EXPECT_EQ(
        CreateKind31Instruction(&arena.arena, 1034, 1, &marker, MakeCompilerPlatformRecord(8)), 4u);
    ASSERT_EQ(CreateKind31Instruction(&arena.arena, 1035, 3, &marker,
                                      MakeCompilerPlatformRecord(kNextCoreFamily)),
              1u);
    EXPECT_EQ(marker->simdWidth, 0);
    EXPECT_EQ(marker->extraDestinationCount, 1);
    EXPECT_EQ(marker->ExtraDestination(0).registerCount, 3);
    EXPECT_EQ(marker->GetDestinationRegisterClass(0, 0), 0u);
    Release(marker);

    Kind32Instruction* label = nullptr;
    EXPECT_EQ(CreateKind32Instruction(&arena.arena, &label, MakeCompilerPlatformRecord(13)), 4u);
    ASSERT_EQ(CreateKind32Instruction(&arena.arena, &label, MakeCompilerPlatformRecord(12)), 1u);
    EXPECT_TRUE(label->IsFlowInstruction());
    EXPECT_EQ(label->sourceCount, 1);
    Release(label);

    Kind36Instruction* move = nullptr;
    EXPECT_EQ(
        CreateKind36Instruction(&arena.arena, 725, 4, 1, &move, MakeCompilerPlatformRecord(9)), 2u);
    EXPECT_EQ(move, nullptr);
    ASSERT_EQ(CreateKind36Instruction(&arena.arena, kIROpcodeVectorMove, 4, 2, &move,
                                      MakeCompilerPlatformRecord(10)),
              1u);
    EXPECT_EQ(move->Source(0).registerCount, 2);
    EXPECT_EQ(move->Destination(0).registerCount, 2);
    EXPECT_EQ(move->modeWord, 4u);
    EXPECT_FALSE(move->HasSideEffects());
    EXPECT_TRUE(move->IsOpcodeGroup51());
    EXPECT_TRUE(move->VectorMoveQuery());
    Release(move);
}

TEST(DefinitionLabelMoveKinds, MarkerEmitsNothingAndLabelPlacesItsId) {
    KindEncodeKit k(9);
    IRInstruction* marker = nullptr;
    ASSERT_EQ(CreateKind31Instruction(&k.arena.arena, 1034, 1, &marker, k.platform), 1u);
    k.Hold(marker);
    EXPECT_EQ(k.Encode(marker), 1u);
    EXPECT_EQ(k.Count(), 0u);

    k.b.MovImm(3, 7);
    Kind32Instruction* label = nullptr;
    ASSERT_EQ(CreateKind32Instruction(&k.arena.arena, &label, k.platform), 1u);
    k.Hold(label)->Source(0).value = 42;
    EXPECT_EQ(k.Encode(label), 1u);
    uint32_t position = 0;
    ASSERT_TRUE(k.b.emitter->LabelPositionById(42, &position));
    EXPECT_EQ(position, 16u);
    // An inactive emitter places nothing: PlaceLabel's 2 comes back.
    k.b.emitter->active = 0;
    label->Source(0).value = 43;
    EXPECT_EQ(k.Encode(label), 2u);
}

// Channel selects of a vector-mode source 0 (x, y, z, w).
uint32_t Selects(const uint8_t* b) {
    return uint32_t(GetBits(b, 65, 64)) | uint32_t(GetBits(b, 67, 66)) << 2 |
           uint32_t(GetBits(b, 81, 80)) << 4 | uint32_t(GetBits(b, 83, 82)) << 6;
}

TEST(DefinitionLabelMoveKinds, VectorMoveSkipsCopiesOntoItselfAndKeepsTiedChannels) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind36Instruction* move = nullptr;
        ASSERT_EQ(
            CreateKind36Instruction(&k.arena.arena, kIROpcodeVectorMove, 4, 1, &move, k.platform),
            1u);
        k.Hold(move);
        // zzzz into x of another register: one move, write mask x.
        move->Destination(0).value = 5;
        move->Destination(0).channel = 0x1;
        move->Source(0).value = 9;
        move->Source(0).channel = 0xAA;
        ASSERT_EQ(k.Encode(move), 1u);
        ASSERT_EQ(k.Count(), 1u);
        NativeInstructionReader* r = k.At(0);
        EXPECT_EQ(r->Opcode(), uint32_t(kOpMove));
        EXPECT_TRUE(r->IsVectorMode());
        EXPECT_EQ(r->GetDestinationRegister(), 5u);
        EXPECT_EQ(r->GetSourceRegister(0), 9u);
        EXPECT_EQ(GetBits(k.Bytes(0), 51, 48), 0x1u);
        EXPECT_EQ(Selects(k.Bytes(0)), 0xAAu);
        EXPECT_EQ(GetBits(k.Bytes(0), 23, 21), 2u);
        EXPECT_EQ(r->GetMaskControl(), 1u);

        // Onto itself with identity selects: nothing, unless a tied source in
        // another register supplies the other channels.
        move->Source(0).value = 5;
        move->Source(0).channel = kIdentitySwizzle;
        move->Destination(0).channel = 0x3;
        ASSERT_EQ(k.Encode(move), 1u);
        EXPECT_EQ(k.Count(), 1u);
        move->InsertTiedRegularSource(1);
        move->Source(move->FirstTiedSource()).value = 11;
        ASSERT_EQ(k.Encode(move), 1u);
        ASSERT_EQ(k.Count(), 2u);
        r = k.At(1);
        EXPECT_EQ(r->GetSourceRegister(0), 11u);
        EXPECT_EQ(GetBits(k.Bytes(1), 51, 48), 0xCu);
        EXPECT_EQ(Selects(k.Bytes(1)), 0xE4u);
        EXPECT_EQ(GetBits(k.Bytes(1), 23, 21), 2u);
        move->opcode = 725;
        EXPECT_EQ(k.Encode(move), 2u);
    }
}

// ---- Kinds 27 and 34 ---------------------------------------------------------------

TEST(PayloadMarkerAndMergeKinds, MergeRegisterSets) {
    DefaultArena arena;
    IRInstruction* merge = nullptr;
    ASSERT_EQ(CreateKind34Instruction(&arena.arena, kIROpcodeMergeA, 0, 2, 1, &merge,
                                      MakeCompilerPlatformRecord(11)),
              1u);
    merge->Destination(0).value = 9;
    merge->Source(0).flags = kOperandImmediate;
    merge->Source(0).value = 4;
    merge->Source(1).flags = kOperandImmediate;
    merge->Source(1).value = 6;
    BitSet set;
    uint32_t changed = 0;
    merge->AddDestinationsToRegisterSet(2, &set, &changed);
    EXPECT_EQ(changed, 0u);
    EXPECT_FALSE(set.TestBit(9));
    merge->Source(1).value = 3;
    merge->AddDestinationsToRegisterSet(2, &set, &changed);
    EXPECT_EQ(changed, 1u);
    EXPECT_TRUE(set.TestBit(9));
    // A destination in the set keeps its sources' bits.
    merge->Source(0).flags = 0;
    merge->Source(0).value = 5;
    set.SetBit(5);
    changed = 0;
    merge->PropagateRegisterSet(&set, &changed);
    EXPECT_EQ(changed, 0u);
    EXPECT_TRUE(set.TestBit(5));
    set.ClearBit(9);
    merge->PropagateRegisterSet(&set, &changed);
    EXPECT_EQ(changed, 1u);
    EXPECT_FALSE(set.TestBit(5));
    EXPECT_TRUE(merge->IsOpcodeGroup10());
    Release(merge);
}

TEST(PayloadMarkerAndMergeKinds, MarkerTurnsTrailingConstantsIntoImmediates) {
    DefaultArena arena;
    Kind27Instruction* marker = nullptr;
    EXPECT_EQ(CreateKind27Instruction(&arena.arena, kIROpcodePayloadMarker, 8, 3, &marker,
                                      MakeCompilerPlatformRecord(11)),
              4u);
    EXPECT_EQ(marker, nullptr);
    EXPECT_EQ(CreateKind27Instruction(&arena.arena, kIROpcodePayloadMarker, 8, 15, &marker,
                                      MakeCompilerPlatformRecord(9)),
              2u);
    ConstantValueMap* map = nullptr;
    ASSERT_EQ(CreateConstantValueMap(&map), 1u);
    for (uint32_t c = 0; c < 4; ++c) {
        SetComponentValue(map, 5, c, 0x40a00000u);  // 5.0 in every channel
        SetComponentValue(map, 7, c, 0x40e00000u);
        SetComponentValue(map, 8, c, c == 3 ? 2u : 1u);
    }
    struct Case {
        std::vector<uint32_t> registers;
        std::vector<bool> immediate;
    };
    const Case cases[] = {
        {{1, 5, 2, 7}, {false, false, false, true}},
        {{1, 5, 7}, {false, true, true}},
        {{1, 8}, {false, false}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(CreateKind27Instruction(&arena.arena, kIROpcodePayloadMarker, 8,
                                          uint32_t(c.registers.size() - 1), &marker,
                                          MakeCompilerPlatformRecord(10)),
                  1u);
        EXPECT_EQ(marker->operandSize, c.registers.size());
        for (uint32_t s = 0; s < c.registers.size(); ++s) {
            marker->Source(s).value = c.registers[s];
            marker->Source(s).channel = kIdentitySwizzle;
            marker->Source(s).flags = 0;
        }
        IRInstruction* replacement = nullptr;
        EXPECT_EQ(marker->Simplify(&replacement, nullptr, map, nullptr), 1u);
        EXPECT_EQ(replacement, nullptr);
        for (uint32_t s = 0; s < c.registers.size(); ++s)
            EXPECT_EQ(marker->Source(s).IsImmediate(), c.immediate[s]) << s;
        if (c.immediate.back()) {
            EXPECT_EQ(marker->Source(c.registers.size() - 1).value, 0x40e00000u);
        }
        EXPECT_TRUE(marker->HasSideEffects());
        EXPECT_EQ(marker->Encode(nullptr), 2u);
        Release(marker);
    }
    ReleaseConstantValueMap(&map);
}

TEST(PayloadMarkerAndMergeKinds, MarkerWritesItsPayloadFromTheMessageBlock) {
    for (int32_t family : {9, 10}) {
        for (const uint8_t last : {0, 1}) {
            KindEncodeKit k(family);
            Kind27Instruction* marker = nullptr;
            ASSERT_EQ(CreateKind27Instruction(&k.arena.arena, kIROpcodePayloadMarker, 8, 3, &marker,
                                              k.platform),
                      1u);
            k.Hold(marker);
            marker->Source(0).value = 40;
            marker->Source(1).value = 41;
            marker->Source(2).flags = kOperandImmediate;
            marker->Source(2).value = 0x3f800000u;
            marker->Source(3).value = 0;  // the header
            marker->SetLastFlag(last);
            marker->SetPayloadValue(5);
            // Without a free register base the write cannot be placed.
            EXPECT_EQ(marker->Encode(k.b.emitter), 2u);
            k.b.emitter->messageBlockBase = 126;
            EXPECT_EQ(marker->Encode(k.b.emitter), 2u);
            EXPECT_EQ(k.Count(), 0u);
            k.b.emitter->messageBlockBase = 100;
            ASSERT_EQ(marker->Encode(k.b.emitter), 1u);
            ASSERT_EQ(k.Count(), 5u);
            const uint32_t from[] = {0, 40, 41};
            for (uint32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(k.At(i)->Opcode(), uint32_t(kOpMove));
                EXPECT_EQ(k.At(i)->GetDestinationRegister(), 100 + i);
                if (i < 3)
                    EXPECT_EQ(k.At(i)->GetSourceRegister(0), from[i]);
                else
                    EXPECT_EQ(k.At(i)->GetImmediate(), 0x3f800000u);
            }
            NativeInstructionReader* send = k.At(4);
            EXPECT_EQ(send->Opcode(), uint32_t(kOpSend));
            EXPECT_EQ(send->GetMessageTarget(), 6u);
            EXPECT_EQ(send->GetSourceRegister(0), 100u);
            const uint32_t d = send->GetImmediate();
            EXPECT_EQ((d >> 25) & 15, 4u);
            EXPECT_EQ(d >> 31, uint32_t{last});
            EXPECT_EQ((d >> 3) & 0x7ff, 5u);
            EXPECT_EQ((d >> 14) & 1, 1u);  // interleaved
        }
    }
}

// ---- Kind 14 --------------------------------------------------------------------

Kind14Instruction* HeaderField14(KindEncodeKit& k, uint32_t opcode, HeaderField field,
                                 uint32_t single = 1, uint8_t upper = 0) {
    Kind14Instruction* i = nullptr;
    EXPECT_EQ(
        CreateKind14Instruction(&k.arena.arena, opcode, 8, opcode == kIROpcodeHeaderCopy ? 2 : 1, 1,
                                field, single, upper, &i, k.platform),
        1u);
    return k.Hold(i);
}

TEST(HeaderFieldKind, SetUpAndFactory) {
    KindEncodeKit k(9);
    Kind14Instruction* i = nullptr;
    EXPECT_EQ(CreateKind14Instruction(&k.arena.arena, 1015, 8, 1, 1, {}, 1, 0, &i, k.platform), 2u);
    EXPECT_EQ(CreateKind14Instruction(&k.arena.arena, 1013, 8, 1, 1, {}, 1, 0, &i,
                                      MakeCompilerPlatformRecord(7)),
              4u);
    Kind14Instruction* copy = HeaderField14(k, kIROpcodeHeaderCopy, {0, 2, 0, 32}, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Source(0).registerCount, 2);
    EXPECT_EQ(copy->Destination(0).registerCount, 2);
    EXPECT_EQ(copy->Source(1).registerCount, 1);
    EXPECT_TRUE(copy->ReadsOldDestinationValue());
    // Component 3 of a two-register header comes from source 1, component 1.
    uint32_t source = 9, offset = 9;
    copy->Source(0).flags = 0;
    copy->Source(1).flags = 0;
    EXPECT_EQ(copy->FindTiedSource(0, 3, &source, &offset), 4u);
    EXPECT_EQ(source, 1u);
    EXPECT_EQ(offset, 1u);
    Kind14Instruction* same = HeaderField14(k, kIROpcodeHeaderCopy, {0, 2, 0, 32}, 0);
    Kind14Instruction* other = HeaderField14(k, kIROpcodeHeaderCopy, {0, 2, 0, 32}, 0, 1);
    EXPECT_TRUE(copy->IsSameOperation(same));
    EXPECT_FALSE(copy->IsSameOperation(other));
}

// Runs the code with header register 20 holding 0xAAAAAAAA in every dword
// and register 30 holding 0x1000 + element; answers the header dwords.
std::vector<uint32_t> RunHeader(KindEncodeKit& k) {
    EuInterpreter eu(k.family);
    for (uint32_t e = 0; e < 8; ++e) {
        eu.Write<uint32_t>(20, e, 0xAAAAAAAAu);
        eu.Write<uint32_t>(30, e, 0x1000u + e);
    }
    const std::vector<uint8_t> code = k.b.Code();
    EXPECT_TRUE(eu.Run(code.data(), uint32_t(code.size()))) << eu.Error();
    std::vector<uint32_t> out;
    for (uint32_t e = 0; e < 8; ++e) out.push_back(eu.Read<uint32_t>(10, e));
    return out;
}

TEST(HeaderFieldKind, ImmediateFieldsEmitOnlyTheNeededSteps) {
    struct Case {
        HeaderField field;
        uint32_t instructions;  // after the copy into the header
        uint32_t dword;         // expected value of the written dword
    };
    const Case cases[] = {
        {{255, 5, 8, 8}, 1, 0xAAAAFFAAu},      // all ones: the or alone
        {{0, 1, 27, 5}, 1, 0x02AAAAAAu},       // zero: the and alone
        {{0x12, 3, 4, 8}, 2, 0xAAAAA12Au},     // both
        {{0xff00, 5, 0, 32}, 1, 0x0000ff00u},  // the whole dword: one move
    };
    for (int32_t family : kFamilies) {
        for (const Case& c : cases) {
            KindEncodeKit k(family);
            Kind14Instruction* i = HeaderField14(k, kIROpcodeHeaderImmediate, c.field);
            i->Destination(0).value = 10;
            i->Source(0).value = 20;
            ASSERT_EQ(k.Encode(i), 1u);
            ASSERT_EQ(k.Count(), 1 + c.instructions) << family;
            EXPECT_EQ(GetBits(k.Bytes(1), 23, 21), 0u);
            EXPECT_EQ(k.At(1)->GetMaskControl(), 1u);
            const std::vector<uint32_t> header = RunHeader(k);
            for (uint32_t e = 0; e < 8; ++e)
                EXPECT_EQ(header[e], e == c.field.dwordIndex ? c.dword : 0xAAAAAAAAu)
                    << family << " dword " << e;
        }
    }
}

TEST(HeaderFieldKind, NoCopyWhenTheHeaderIsInPlace) {
    KindEncodeKit k(11);
    Kind14Instruction* i = HeaderField14(k, kIROpcodeHeaderImmediate, {255, 5, 8, 8});
    i->Destination(0).value = 10;
    i->Source(0).value = 10;
    ASSERT_EQ(k.Encode(i), 1u);
    ASSERT_EQ(k.Count(), 1u);
    EXPECT_EQ(k.At(0)->Opcode(), uint32_t(kOpOr));
    EXPECT_EQ(k.At(0)->GetImmediate(), 0xff00u);
}

TEST(HeaderFieldKind, CopiedFieldsTakeTheSelectedChannel) {
    for (int32_t family : kFamilies) {
        // Dword 3 from channel 2 of source 1.
        KindEncodeKit k(family);
        Kind14Instruction* whole = HeaderField14(k, kIROpcodeHeaderCopy, {0, 3, 0, 32});
        whole->Destination(0).value = 10;
        whole->Source(0).value = 20;
        whole->Source(1).value = 30;
        whole->Source(1).channel = 2;
        ASSERT_EQ(k.Encode(whole), 1u);
        // The high word of dword 2 from the low word of the upper-half channel.
        Kind14Instruction* high = HeaderField14(k, kIROpcodeHeaderCopy, {0, 2, 16, 16}, 1, 1);
        high->Destination(0).value = 10;
        high->Source(0).value = 10;
        high->Source(1).value = 30;
        high->Source(1).channel = 1;
        ASSERT_EQ(k.Encode(high), 1u);
        ASSERT_EQ(k.Count(), 3u);
        EXPECT_EQ(k.At(2)->GetDestinationType(), uint32_t(kTypeUW));
        const std::vector<uint32_t> header = RunHeader(k);
        EXPECT_EQ(header[3], 0x1002u) << family;
        EXPECT_EQ(header[2], 0x1005AAAAu) << family;
        EXPECT_EQ(header[4], 0xAAAAAAAAu) << family;

        // A field that is neither a dword nor an aligned half.
        Kind14Instruction* odd = HeaderField14(k, kIROpcodeHeaderCopy, {0, 2, 8, 16});
        odd->Destination(0).value = 10;
        odd->Source(0).value = 10;
        EXPECT_EQ(k.Encode(odd), 2u);
        EXPECT_EQ(k.Count(), 3u);
    }
}

// ---- Kinds 5, 6, 49 ----------------------------------------------------------------

TEST(ThreadControlKinds, ThreadEndMovesOnlyWhenTheValueIsElsewhere) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind5Instruction* end = nullptr;
        ASSERT_EQ(CreateKind5Instruction(&k.arena.arena, kIROpcodeThreadEnd, 8, 0, &end), 1u);
        k.Hold(end);
        EXPECT_EQ(end->GetKindAttribute40(), 1u);
        EXPECT_TRUE(end->HasSideEffects());
        end->Destination(0).value = 120;
        end->Source(0).value = 4;
        ASSERT_EQ(k.Encode(end), 1u);
        ASSERT_EQ(k.Count(), 2u);
        EXPECT_EQ(k.At(0)->Opcode(), uint32_t(kOpMove));
        EXPECT_EQ(k.At(0)->GetDestinationRegister(), 120u);
        EXPECT_EQ(k.At(0)->GetSourceRegister(0), 4u);
        NativeInstructionReader* send = k.At(1);
        EXPECT_EQ(send->Opcode(), uint32_t(kOpSend));
        EXPECT_EQ(send->GetMessageTarget(), 7u);
        EXPECT_EQ(send->GetSourceRegister(0), 120u);
        EXPECT_EQ(send->GetImmediate(), 0x82000010u);
        EuInterpreter eu(family);
        const std::vector<uint8_t> code = k.b.Code();
        EXPECT_TRUE(eu.Run(code.data(), uint32_t(code.size()))) << eu.Error();
        EXPECT_TRUE(eu.Ended());
    }
    DefaultArena arena;
    Kind5Instruction* other = nullptr;
    EXPECT_EQ(CreateKind5Instruction(&arena.arena, 73, 8, 0, &other), 2u);
    EXPECT_EQ(other, nullptr);
}

Kind6Instruction* Barrier(KindEncodeKit& k, uint32_t opcode, uint8_t width, uint32_t dests) {
    Kind6Instruction* i = nullptr;
    EXPECT_EQ(CreateKind6Instruction(&k.arena.arena, opcode, width, 0, dests, &i, k.platform), 1u);
    return k.Hold(i);
}

TEST(ThreadControlKinds, BarrierAndFenceSequencesFollowTheFlags) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind6Instruction* i = Barrier(k, kIROpcodeBarrierFence, 8, 0);
        i->Source(0).value = 7;
        EXPECT_EQ(k.Encode(i), 1u);
        EXPECT_EQ(k.Count(), 0u);
        // The commit flag without a fence: nothing either.
        i->SetFenceCommit(1);
        EXPECT_EQ(k.Encode(i), 1u);
        EXPECT_EQ(k.Count(), 0u);

        i->SetBarrier(1);
        i->SetDataCacheFence(1);
        i->SetRenderCacheFence(1);
        i->SetConditionalSend(1);
        ASSERT_EQ(k.Encode(i), 1u);
        ASSERT_EQ(k.Count(), 6u);
        struct Expect {
            uint32_t opcode;
            uint32_t target;
            uint32_t destination;
        };
        const Expect expect[] = {{kOpSend, 3, 0},
                                 {kOpSendConditional, 10, 1},
                                 {kOpSendConditional, 5, 2},
                                 {kOpWait, 0, 0x90},
                                 {kOpMove, 0, 1},
                                 {kOpMove, 0, 2}};
        for (uint32_t n = 0; n < 6; ++n) {
            NativeInstructionReader* r = k.At(n);
            EXPECT_EQ(r->Opcode(), expect[n].opcode) << family << " " << n;
            if (expect[n].target != 0) {
                EXPECT_EQ(r->GetMessageTarget(), expect[n].target);
            }
            EXPECT_EQ(r->GetDestinationRegister(), expect[n].destination) << family << " " << n;
        }
        EXPECT_EQ(k.At(0)->GetImmediate(), 0x02008004u);
        // Both fences carry the same descriptor and payload.
        EXPECT_EQ(k.At(1)->GetImmediate(), k.At(2)->GetImmediate());
        EXPECT_EQ(k.At(1)->GetSourceRegister(0), 7u);
        EXPECT_EQ((k.At(1)->GetImmediate() >> 20) & 31, 1u);
        EXPECT_EQ(k.At(4)->GetSourceRegister(0), 1u);
        EXPECT_EQ(k.At(5)->GetSourceRegister(0), 2u);
    }
}

TEST(ThreadControlKinds, FenceDescriptorTargetsFollowTheFamily) {
    KindEncodeKit k11(11), k12(12);
    for (KindEncodeKit* k : {&k11, &k12}) {
        Kind6Instruction* i = Barrier(*k, kIROpcodeBarrierFence, 8, 0);
        i->Source(0).value = 7;
        i->SetDataCacheFence(1);
        ASSERT_EQ(k->Encode(i), 1u);
        ASSERT_EQ(k->Count(), 1u);
        EXPECT_EQ(k->At(0)->Opcode(), uint32_t(kOpSend));
        EXPECT_EQ(k->At(0)->GetDestinationRegisterFile(), uint32_t(kFileArchitecture));
    }
    EXPECT_EQ(Barrier(k11, kIROpcodeBarrierFence, 8, 0)->GetFenceTarget(), 6u);
    EXPECT_EQ(Barrier(k12, kIROpcodeBarrierFence, 8, 0)->GetFenceTarget(), 0u);
    // Family 11 write operation 13 is message type 7 in bits 17:14.
    EXPECT_EQ((k11.At(0)->GetImmediate() >> 14) & 15, 7u);
}

TEST(ThreadControlKinds, HeaderBarrierBuildsTheBarrierField) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind6Instruction* i = Barrier(k, kIROpcodeHeaderBarrier, 8, 1);
        EXPECT_EQ(i->Source(0).registerCount, 1);
        i->Destination(0).value = 12;
        i->Source(0).value = 20;
        i->Source(1).value = 0x45;
        ASSERT_EQ(k.Encode(i), 1u);
        ASSERT_EQ(k.Count(), 5u);
        EXPECT_EQ(k.At(0)->Opcode(), uint32_t(kOpShl));
        EXPECT_EQ(k.At(0)->GetImmediate(), family == 9 ? 12u : 11u);
        EXPECT_EQ(k.At(2)->GetImmediate(), (12u << 16) | (5u << 9) | 0x8000u);
        EXPECT_EQ(k.At(3)->GetMessageTarget(), 3u);
        EXPECT_EQ(k.At(4)->Opcode(), uint32_t(kOpWait));

        // z of the header: bits 27:24 from source 0, then the fixed fields.
        EuInterpreter eu(family);
        for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(20, e, 0x5000u | (0x5u << 13));
        std::vector<uint8_t> code = k.b.Code();
        code.resize(3 * 16);
        ASSERT_TRUE(eu.Run(code.data(), uint32_t(code.size()))) << eu.Error();
        const uint32_t s0 = 0x5000u | (0x5u << 13);
        const uint32_t field =
            ((s0 << (family == 9 ? 12 : 11)) & 0x0f000000u) | (12u << 16) | (5u << 9) | 0x8000u;
        EXPECT_EQ(eu.Read<uint32_t>(12, 2), field) << family;
    }
    KindEncodeKit k(9);
    EXPECT_EQ(Barrier(k, kIROpcodeHeaderBarrier, 16, 1)->Source(0).registerCount, 2);
    EXPECT_EQ(Barrier(k, kIROpcodeBarrierFence, 4, 1)->Destination(0).registerCount, 2);
    Kind6Instruction* other = nullptr;
    EXPECT_EQ(CreateKind6Instruction(&k.arena.arena, 74, 8, 0, 0, &other, k.platform), 2u);
    EXPECT_EQ(
        CreateKind6Instruction(&k.arena.arena, 75, 8, 0, 0, &other, MakeCompilerPlatformRecord(8)),
        4u);
}

TEST(ThreadControlKinds, SyncMessageOfFamily12) {
    KindEncodeKit k(12);
    Kind6Instruction* none = nullptr;
    EXPECT_EQ(
        CreateKind6Instruction(&k.arena.arena, kIROpcodeSyncMessage, 4, 0, 0, &none, k.platform),
        2u);
    KindEncodeKit k9(9);
    EXPECT_EQ(
        CreateKind6Instruction(&k9.arena.arena, kIROpcodeSyncMessage, 8, 0, 0, &none, k9.platform),
        2u);
    Kind6Instruction* wide = Barrier(k, kIROpcodeSyncMessage, 32, 0);
    EXPECT_EQ(wide->ExtraSource(0).registerCount, 2);
    EXPECT_TRUE(wide->HasSideEffects());
    Kind6Instruction* sync = Barrier(k, kIROpcodeSyncMessage, 16, 0);
    EXPECT_EQ(sync->ExtraSource(0).registerCount, 1);
    sync->Source(0).value = 20;
    sync->ExtraSource(0).value = 1;
    sync->Destination(0).value = 30;
    sync->Destination(1).value = 31;
    ASSERT_EQ(k.Encode(sync), 1u);
    ASSERT_EQ(k.Count(), 5u);
    EXPECT_EQ(k.At(1)->GetImmediate(), 1u << 30);
    EXPECT_EQ(k.At(2)->GetSourceRegisterFile(0), uint32_t(kFileArchitecture));
    EXPECT_EQ(k.At(3)->GetMessageTarget(), 3u);
    EXPECT_EQ(k.At(3)->GetDestinationRegister(), 30u);
    EXPECT_EQ(k.At(3)->GetSourceRegister(0), 31u);
    EXPECT_EQ(k.At(4)->Opcode(), uint32_t(kOpWait));
}

TEST(ThreadControlKinds, TimestampReadSwizzlesAndMovesTheTiedSource) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind49Instruction* i = nullptr;
        ASSERT_EQ(CreateKind49Instruction(&k.arena.arena, kIROpcodeTimestampRead, 16, 1, &i), 1u);
        k.Hold(i);
        EXPECT_EQ(i->flags, kInstructionAllChannels);
        EXPECT_EQ(i->Destination(0).registerCount, 1);
        i->SetMaskByte(0xE4);
        i->Destination(0).value = 14;
        i->Destination(0).channel = 0x3;
        i->InsertTiedRegularSource(1);
        IROperand& tied = i->Source(i->FirstTiedSource());
        tied.value = 14;
        ASSERT_EQ(k.Encode(i), 1u);
        ASSERT_EQ(k.Count(), 1u);
        const uint8_t* b = k.Bytes(0);
        EXPECT_EQ(GetBits(b, 23, 21), 3u);
        EXPECT_EQ(Selects(b), 0xE4u);
        EXPECT_EQ(GetBits(b, 88, 85), 0u);
        EXPECT_EQ(GetBits(b, 51, 48), 0x3u);
        EXPECT_EQ(k.At(0)->GetSourceRegisterFile(0), uint32_t(kFileArchitecture));
        EXPECT_EQ(k.At(0)->GetSourceRegister(0), 0xC0u);
        // A tied source elsewhere is moved first; mask byte 0 replicates x.
        tied.value = 15;
        tied.channel = 0xC;
        i->SetMaskByte(0);
        ASSERT_EQ(k.Encode(i), 1u);
        ASSERT_EQ(k.Count(), 3u);
        EXPECT_EQ(k.At(1)->GetSourceRegister(0), 15u);
        EXPECT_EQ(GetBits(k.Bytes(1), 51, 48), 0xCu);
        EXPECT_EQ(GetBits(k.Bytes(1), 23, 21), 4u);
        EXPECT_EQ(Selects(k.Bytes(2)), 0u);
        i->opcode = 88;
        EXPECT_EQ(k.Encode(i), 2u);
    }
}

}  // namespace
