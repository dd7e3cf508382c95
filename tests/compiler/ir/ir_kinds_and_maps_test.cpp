#include <gtest/gtest.h>

#include <string>

#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/ir/text_builder.h"
#include "tests/compiler/ir/ir_test_support.h"
#include "tests/support/ir_dump.h"

namespace {

TEST(IRInstructionListTest, StreamsStampAndRecycleNodes) {
    DefaultArena a;
    IRInstructionStream* stream = nullptr;
    ASSERT_EQ(CreateIRInstructionStream(&a.arena, &stream), kStatusOk);
    EXPECT_EQ(stream->streamNumber, -1);
    stream->streamNumber = 3;
    std::vector<TestInstruction*> instructions;
    for (int k = 0; k < 40; ++k) {
        TestInstruction* i = MakeInstruction(&a.arena, 16, 334 + k, 8, 1, 1);
        instructions.push_back(i);
        ASSERT_EQ(stream->Append(i), kStatusOk);
        EXPECT_EQ(i->streamNumber, 3);
    }
    EXPECT_EQ(stream->Count(), 40u);
    EXPECT_EQ(stream->spareCount, 0u);
    EXPECT_EQ(stream->Begin()->instruction, instructions[0]);
    EXPECT_EQ(stream->End()->previous->instruction, instructions[39]);
    IRInstructionListNode* second = stream->Begin()->next;
    EXPECT_EQ(stream->Unlink(second), instructions[1]);
    EXPECT_EQ(stream->spareCount, 1u);
    ASSERT_EQ(stream->Append(instructions[1]), kStatusOk);
    EXPECT_EQ(stream->spareCount, 0u) << "the spare node is reused";
    stream->Clear();
    EXPECT_EQ(stream->Count(), 0u);
    EXPECT_EQ(stream->spareCount, 33u) << "up to 33 nodes are kept";
    for (TestInstruction* i : instructions) {
        EXPECT_EQ(i->referenceCount, 1) << "lists do not touch reference counts";
        Release(i);
    }
    ReleaseStreamReference(&stream);
    EXPECT_EQ(stream, nullptr);
}

TEST(IRInstructionListTest, DumpOfAList) {
    DefaultArena a;
    IRInstructionList* list = new IRInstructionList();
    TestInstruction* move = MakeInstruction(&a.arena, 0, kIROpcodeMove, 16, 1, 1);
    move->Destination(0).value = 4;
    move->SetSourceRegister(0, 2, 1);
    move->Source(0).channel = kIdentitySwizzle;
    list->InsertBefore(list->End(), move);
    TestInstruction* nop = MakeInstruction(&a.arena, 33, 1, 0, 0, 0);
    list->InsertBefore(list->Begin(), nop);
    EXPECT_EQ(DumpIRList(*list), "k33 op1 w0 g0\nk0 op18 w16 g0 dst=r4 src=r2+1:s\n");
    DestroyHeldInstructionList(&list);
    EXPECT_EQ(list, nullptr);
    Release(move);
    Release(nop);
}

TEST(IRRootKindsTest, InputMarkers) {
    DefaultArena a;
    RegisterLayout layout(0, 4, 4, 4, 0);
    ASSERT_EQ(layout.Init(), kStatusOk);
    Kind35Instruction* input = nullptr;
    ASSERT_EQ(CreateKind35Instruction(&a.arena, 16, 2, 3, false, true,
                                      MakeCompilerPlatformRecord(12), &input),
              kStatusOk);
    EXPECT_EQ(input->kindId, 35u);
    EXPECT_EQ(input->opcode, 2u);
    ASSERT_EQ(input->sourceCount, 3u);
    EXPECT_EQ(input->Destination(2).registerCount, 2u);
    const uint32_t registers[] = {1, 3, 5};
    input->SetRegistersFromList(registers, 3);
    EXPECT_EQ(input->Source(1).value, 3u);
    EXPECT_EQ(input->Destination(2).value, 5u);
    Kind35Instruction* constants = nullptr;
    ASSERT_EQ(CreateKind35Instruction(&a.arena, 8, 1, 1, false, false,
                                      MakeCompilerPlatformRecord(9), &constants),
              kStatusOk);
    Kind35Instruction* pull = nullptr;
    ASSERT_EQ(CreateKind35Instruction(&a.arena, 8, 1, 4, true, false,
                                      MakeCompilerPlatformRecord(10), &pull),
              kStatusOk);
    EXPECT_EQ(pull->sourceCount, 0u);
    EXPECT_EQ(pull->destinationCount, 0u);
    EXPECT_EQ(pull->destinations, nullptr);

    struct Case {
        Kind35Instruction* marker;
        const char* text;
    };
    for (const Case& c :
         {Case{input, "INPUT_MARKER{ input }"}, Case{constants, "INPUT_MARKER{ constreg }"},
          Case{pull, "INPUT_MARKER{ pull_model }"}}) {
        TextBuilder text;
        c.marker->Dump(&text);
        EXPECT_STREQ(text.Text(), c.text);
    }

    input->SetRegisterLayout(&layout);
    layout.SetPayloadInstruction(input);
    constants->SetRegisterLayout(&layout);
    layout.SetPayloadCompanionInstruction(constants);
    IRInstruction* held = input;
    ReleaseInstructionReference(&held);
    EXPECT_EQ(layout.GetPayloadInstruction(), nullptr);
    EXPECT_EQ(layout.GetPayloadCompanionInstruction(), constants);
    held = constants;
    ReleaseInstructionReference(&held);
    EXPECT_EQ(layout.GetPayloadCompanionInstruction(), nullptr);
    held = pull;
    ReleaseInstructionReference(&held);

    Kind35Instruction* refused = reinterpret_cast<Kind35Instruction*>(1);
    EXPECT_EQ(CreateKind35Instruction(&a.arena, 8, 1, 1, false, true,
                                      MakeCompilerPlatformRecord(kNextCoreFamily), &refused),
              kStatusOutOfMemory);
    EXPECT_EQ(refused, nullptr);
    IRArena empty;
    EXPECT_EQ(CreateKind35Instruction(&empty, 8, 1, 1, false, true, MakeCompilerPlatformRecord(9),
                                      &refused),
              kStatusOutOfMemory);
}

TEST(IRRootKindsTest, FixedNativeInstruction) {
    DefaultArena a;
    Kind33Instruction* nop = nullptr;
    ASSERT_EQ(CreateKind33Instruction(&a.arena, &nop, MakeCompilerPlatformRecord(kNextCoreFamily)),
              kStatusOk);
    EXPECT_EQ(nop->AllSourceCount() + nop->AllDestinationCount(), 0u);
    EXPECT_FALSE(nop->IsPureComputation());
    RecordingEmitter emitter;
    emitter.writer.bytes[2] = 0x1F;
    EXPECT_EQ(nop->Encode(&emitter), kStatusOk);
    ASSERT_EQ(emitter.appended.size(), 1u);
    EXPECT_EQ(emitter.appended[0].bytes[0] & 0x7F, 0x7E);
    EXPECT_EQ(emitter.appended[0].bytes[2] >> 5, 3);
    EXPECT_EQ(emitter.writer.opcodes, std::vector<uint32_t>{0x7E});
    IRInstruction* held = nop;
    ReleaseInstructionReference(&held);
    Kind33Instruction* refused = nullptr;
    EXPECT_EQ(CreateKind33Instruction(&a.arena, &refused, MakeCompilerPlatformRecord(8)),
              kStatusOutOfMemory);
}

TEST(TextBuilderTest, AppendsAndFormats) {
    TextBuilder text;
    text.Append(nullptr);
    EXPECT_EQ(text.text, nullptr);
    text.Append("ab");
    EXPECT_EQ(text.capacity, 3u);
    text.slack = 10;
    text.AppendFormat("%d-%s", 42, "x");
    EXPECT_STREQ(text.Text(), "ab42-x");
    EXPECT_EQ(text.length, 6u);
    EXPECT_EQ(text.capacity, 17u);
    text.Append("12345");
    EXPECT_EQ(text.capacity, 17u) << "fits in place";
    EXPECT_STREQ(text.Text(), "ab42-x12345");
}

TEST(ConstantValueMapTest, LatestValueWinsAndTablesAreSeparate) {
    ConstantValueMap* map = nullptr;
    ASSERT_EQ(CreateConstantValueMap(&map), kStatusOk);
    EXPECT_EQ(map->referenceCount, 1);
    uint32_t found = 9;
    uint32_t value = 77;
    map->FindValue(7, &found, &value);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(value, 77u) << "not found leaves the value";
    map->InsertValue(7, 1);
    map->InsertValue(7, 2);
    map->FindValue(7, &found, &value);
    EXPECT_EQ(value, 2u);
    map->InsertValue(5, 50);
    map->InsertValue(58, 580);  // same bucket as 5
    map->FindValue(5, &found, &value);
    EXPECT_EQ(value, 50u);
    map->FindValue(58, &found, &value);
    EXPECT_EQ(value, 580u);
    map->FindComponentValue(7, 0, &found, &value);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(SetComponentValue(map, 9, 3, 33), kStatusOk);
    EXPECT_EQ(SetComponentValue(map, 9, 4, 44), kStatusFailed);
    map->FindComponentValue(9, 3, &found, &value);
    EXPECT_EQ(value, 33u);
    map->FindComponentValue(9, 4, &found, &value);
    EXPECT_EQ(found, 0u);
    map->FindValue(9, &found, &value);
    EXPECT_EQ(found, 0u);
    ReleaseConstantValueMap(&map);
    EXPECT_EQ(map, nullptr);
}

TEST(ExpressionRegisterMapTest, FindsAddedExpressions) {
    ExpressionRegisterMap* map = nullptr;
    ASSERT_EQ(CreateExpressionRegisterMap(&map), kStatusOk);
    uint32_t reg = 0;
    EXPECT_EQ(FindExpression(map, 0xDEADBEEF, &reg), 0u);
    for (uint32_t k = 0; k < 200; ++k) ASSERT_EQ(AddExpression(map, k * 53, k), kStatusOk);
    EXPECT_EQ(FindExpression(map, 53 * 17, &reg), 1u);
    EXPECT_EQ(reg, 17u);
    ReleaseExpressionRegisterMap(&map);
    EXPECT_EQ(map, nullptr);
}

TEST(RegisterLayoutTest, LocationsAndInputs) {
    RegisterLayout layout(5, 8, 8, 8, 3);
    EXPECT_EQ(layout.mode, 2u);
    ASSERT_EQ(layout.Init(), kStatusOk);
    EXPECT_EQ(layout.indexedTemporarySizes[2], 0u);
    EXPECT_EQ(layout.indexedTemporaryOffsets[1], kUnassignedRegister);
    EXPECT_EQ(layout.indexedTemporaryRegisters[0], kUnassignedRegister);
    uint32_t reg = 0;
    uint32_t sub = 0;
    layout.LookupLocation(40, &reg, &sub);
    EXPECT_EQ(reg, 0u);
    EXPECT_EQ(sub, 0u);
    EXPECT_EQ(layout.AddLocation(40, 5, 6), kStatusOk);
    layout.LookupLocation(40, &reg, &sub);
    EXPECT_EQ(reg, 5u);
    EXPECT_EQ(sub, 6u);

    layout.inputLocations[3] = 17;
    EXPECT_EQ(layout.GetInputLocation(3, false, 0), kUnassignedRegister) << "valid bit clear";
    layout.inputValid.SetBit(3);
    layout.inputLocations[95] = 9;
    layout.inputValid.SetBit(95);
    EXPECT_EQ(layout.GetInputLocation(3, false, 0), 17u);
    EXPECT_EQ(layout.GetInputLocation(96, false, 0), kUnassignedRegister);
    EXPECT_EQ(layout.GetInputLocation(3, true, 2), 17u) << "no triples yet";
    EXPECT_EQ(layout.CreateInputTriples(), kStatusOk);
    uint32_t* triples = layout.inputTriples;
    EXPECT_EQ(layout.CreateInputTriples(), kStatusFailed);
    EXPECT_EQ(layout.inputTriples, triples);
    triples[3 * 3 + 1] = 21;
    EXPECT_EQ(layout.GetInputLocation(3, true, 2), 21u);
    EXPECT_EQ(layout.GetInputLocation(3, true, 1), 17u) << "unassigned triple word";
    EXPECT_EQ(layout.GetInputLocation(3, true, 4), 17u);
    EXPECT_EQ(layout.GetInputLocation(3, false, 2), 17u);
}

TEST(RegisterLayoutTest, AllocatableRegisters) {
    RegisterLayout layout(0, 1, 1, 1, 0);
    layout.fixedRegisterCount = 4;
    EXPECT_FALSE(layout.IsAllocatableRegister(0))
        << "an unassigned header register stands as register 0";
    EXPECT_TRUE(layout.IsAllocatableRegister(1));
    layout.headerRegister = 2;
    layout.secondSpecialRegister = 6;
    EXPECT_TRUE(layout.IsAllocatableRegister(0));
    EXPECT_FALSE(layout.IsAllocatableRegister(2));
    EXPECT_FALSE(layout.IsAllocatableRegister(6));
    layout.ReleasePayloadRegisters(3);
    EXPECT_EQ(layout.fixedRegisterCount, 1u);
    EXPECT_FALSE(layout.IsAllocatableRegister(0)) << "the header lies beyond the payload now";
    layout.allocatorCounters[0] = 5;
    layout.allocatorCounters[1] = 6;
    layout.ResetAllocatorCounters();
    EXPECT_EQ(layout.allocatorCounters[0] + layout.allocatorCounters[1], 0u);
}

}  // namespace
