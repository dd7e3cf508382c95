// Dead destination trimming: write masks narrowed to what readers use (and
// tied sources to what passes through), unread results removed, moves and
// phis reading whole registers, the phi fold, and unread second results of
// the SIMD path.
#include <gtest/gtest.h>

#include "compiler/ilopt/backend_context.h"
#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/native/simd_sampler_instruction.h"
#include "compiler/native/surface_message_instruction.h"
#include "compiler/passes/dead_destination_trim_pass.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::Reg;

class Vec4Translator : public ir_kit::Translator {
  public:
    bool IsVec4Program(uint8_t, uint8_t, uint8_t) override { return true; }
};

// A four-component operation whose write mask may be narrowed.
class Narrowable : public ir_kit::KitInstruction {
  public:
    using KitInstruction::KitInstruction;
    bool IsOpcodeGroup53() override { return true; }
};

Narrowable* Vector(Kit& kit, IRBlock* b, uint32_t d, uint8_t mask, uint32_t s, uint8_t swizzle,
                   uint32_t tied = 0, uint8_t tiedChannels = 0) {
    Narrowable* i = kit.Make<Narrowable>(8, ir_kit::kFloatAdd, 1, tied != 0 ? 2 : 1);
    i->Destination(0).value = d;
    i->Destination(0).registerCount = 1;
    i->Destination(0).channel = mask;
    Kit::SetSource(i, 0, Reg{s});
    i->Source(0).flags = 0;
    i->Source(0).channel = swizzle;
    if (tied != 0) {
        i->tiedSourceCount = 1;
        Kit::SetSource(i, 1, Reg{tied});
        i->Source(1).flags = 0;
        i->Source(1).channel = tiedChannels;
    }
    kit.Append(b, i);
    return i;
}

class DeadDestinationTrim : public ::testing::Test {
  protected:
    void Vec4() { kit.program->translator = &vec4; }
    void TearDown() override { kit.program->translator = &kit.translator; }
    uint32_t Run(uint32_t mode, uint32_t* changes = nullptr) {
        DeadDestinationTrimPass* pass = nullptr;
        EXPECT_EQ(CreateDeadDestinationTrimPass(kit.program, 9, &pass), kStatusOk);
        const CompilerStatus status = pass->Run(mode);
        if (changes != nullptr) *changes = pass->changeCount;
        ReleaseDeadDestinationTrimPass(&pass);
        return status;
    }
    Kit kit;
    Vec4Translator vec4;
};

TEST_F(DeadDestinationTrim, WriteMasksShrinkToTheChannelsRead) {
    Vec4();
    IRBlock* b = kit.Blocks(1)[0];
    // r20.xyzw, keeping y and w of r9; only x of r20 is read.
    Narrowable* wide = Vector(kit, b, 20, 0xF, 1, kIdentitySwizzle);
    Narrowable* partial = Vector(kit, b, 22, 0x5, 2, kIdentitySwizzle, 9, 0xA);
    Vector(kit, b, 21, 0x1, 20, 0x00);  // x of r20 into x
    Vector(kit, b, 23, 0x3, 22, 0x00);  // x of r22 into x and y
    kit.Store(b, Reg{21}, Reg{23});
    kit.Finish();
    uint32_t changes = 0;
    ASSERT_EQ(Run(0, &changes), kStatusOk);
    EXPECT_EQ(wide->Destination(0).channel & 0xF, 0x1);
    EXPECT_EQ(partial->Destination(0).channel & 0xF, 0x1);
    // No channel the tied source supplied is read: it is dropped.
    EXPECT_EQ(partial->Source(1).registerCount, 0);
    EXPECT_EQ(changes, 1u);
}

TEST_F(DeadDestinationTrim, UnreadResultsGoAndWholeRegisterReadersKeepThemAll) {
    Vec4();
    IRBlock* b = kit.Blocks(1)[0];
    Vector(kit, b, 20, 0xF, 1, kIdentitySwizzle);  // nobody reads r20
    Narrowable* moved = Vector(kit, b, 21, 0xF, 1, kIdentitySwizzle);
    kit.Move(b, 24, 21);
    // An unread partial write forwards its readers to the tied source.
    Narrowable* partial = Vector(kit, b, 22, 0x1, 2, kIdentitySwizzle, 9, 0xE);
    Vector(kit, b, 23, 0x2, 22, 0x55);  // y of r22: supplied by the tied r9
    kit.Store(b, Reg{24}, Reg{23});
    kit.Finish();
    uint32_t changes = 0;
    ASSERT_EQ(Run(0, &changes), kStatusOk);
    EXPECT_EQ(moved->Destination(0).channel & 0xF, 0xF);
    EXPECT_EQ(partial->removed, 1);
    std::vector<uint32_t> opcodes = Kit::Opcodes(b);
    EXPECT_EQ(opcodes.size(), 4u) << "the unread writes are erased";
    IRInstruction* reader = b->End()->previous->previous->instruction;
    EXPECT_EQ(reader->Source(0).value, 9u);
    EXPECT_TRUE(kit.UseDefConsistent());
    // A second run finds nothing to do.
    ASSERT_EQ(Run(1, &changes), kStatusOk);
    EXPECT_EQ(changes, 0u);
}

TEST_F(DeadDestinationTrim, SimdSecondResultsNothingReadsAreDropped) {
    IRBlock* b = kit.Blocks(1)[0];
    // 364 with a small immediate: an unread second result goes, a read one
    // stays; 377's unread extra destination goes.
    ir_kit::KitInstruction* unread = kit.Make(16, 364, 2, 2);
    ir_kit::KitInstruction* read = kit.Make(16, 364, 2, 2);
    for (auto* i : {unread, read}) {
        i->Destination(0).value = i == unread ? 20 : 22;
        i->Destination(0).registerCount = 1;
        i->Destination(1).value = i == unread ? 21 : 23;
        i->Destination(1).registerCount = 1;
        Kit::SetSource(i, 0, Reg{1});
        Kit::SetSource(i, 1, Imm{0x40});
        kit.Append(b, i);
    }
    ir_kit::KitInstruction* carry = kit.Make(16, 377, 1, 2, 1);
    carry->Destination(0).value = 24;
    carry->Destination(0).registerCount = 1;
    carry->ExtraDestination(0).value = 3;
    carry->ExtraDestination(0).registerCount = 1;
    Kit::SetSource(carry, 0, Reg{1});
    Kit::SetSource(carry, 1, Reg{2});
    kit.Append(b, carry);
    kit.Store(b, Reg{20}, Reg{22}, Reg{23}, Reg{24});
    kit.Finish();
    uint32_t changes = 0;
    ASSERT_EQ(Run(1, &changes), kStatusOk);
    EXPECT_EQ(unread->Destination(1).registerCount, 0);
    EXPECT_EQ(read->Destination(1).registerCount, 1);
    EXPECT_EQ(carry->ExtraDestination(0).registerCount, 0);
    EXPECT_EQ(changes, 2u);
}

// An untyped read of four channels at response registers from r, and a
// splitter of the response into four registers from split.
Kind24Instruction* SurfaceRead(Kit& kit, IRBlock* b, uint32_t r) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind24Instruction(&kit.program->arena, 442, 8, 1, 0, 5, kit.platform, &i),
              kStatusOk);
    Kit::SetSource(i, 0, Imm{0});
    i->Destination(0).value = r;
    i->Destination(1).value = r + 40;
    kit.Append(b, i);
    return static_cast<Kind24Instruction*>(i);
}
IRInstruction* Splitter(Kit& kit, IRBlock* b, uint32_t response, uint32_t split) {
    IRInstruction* s = nullptr;
    EXPECT_EQ(CreateKind2Instruction(&kit.program->arena, 49, 8, 4, 1, &s, kit.platform),
              kStatusOk);
    s->Source(0).value = response;
    for (uint32_t c = 0; c < 4; ++c) s->Destination(c).value = split + c;
    kit.Append(b, s);
    return s;
}

// Surface reads keep the channels their splitters read: one read channel
// leaves one response register; an unread response goes with its splitter;
// a response read directly stays whole; two splitters keep the channels
// either reads, so neither sees another channel's registers.
TEST_F(DeadDestinationTrim, SurfaceResponsesKeepTheChannelsTheirSplittersRead) {
    IRBlock* b = kit.Blocks(1)[0];
    Kind24Instruction* one = SurfaceRead(kit, b, 10);
    IRInstruction* oneSplit = Splitter(kit, b, 10, 20);
    Kind24Instruction* none = SurfaceRead(kit, b, 30);
    IRInstruction* noneSplit = Splitter(kit, b, 30, 40);
    Kind24Instruction* direct = SurfaceRead(kit, b, 50);
    Kind24Instruction* two = SurfaceRead(kit, b, 60);
    IRInstruction* firstSplit = Splitter(kit, b, 60, 70);
    IRInstruction* secondSplit = Splitter(kit, b, 60, 80);
    kit.Store(b, Reg{20}, Reg{50}, Reg{71}, Reg{82});
    kit.Finish();
    uint32_t changes = 0;
    ASSERT_EQ(Run(1, &changes), kStatusOk);
    EXPECT_EQ(changes, 0u);  // only mode 0 trims responses
    ASSERT_EQ(Run(0, &changes), kStatusOk);
    EXPECT_EQ(one->GetResourceSlot(), 0x1u);
    EXPECT_EQ(one->Destination(0).registerCount, 1);
    EXPECT_EQ(oneSplit->Source(0).registerCount, 1);
    EXPECT_EQ(oneSplit->Destination(0).registerCount, 1);
    EXPECT_EQ(oneSplit->Destination(3).registerCount, 0);
    EXPECT_EQ(direct->GetResourceSlot(), 0xFu);
    EXPECT_EQ(direct->Destination(0).registerCount, 4);
    EXPECT_EQ(two->GetResourceSlot(), 0x6u);
    for (IRInstruction* s : {firstSplit, secondSplit}) {
        EXPECT_EQ(s->Source(0).registerCount, 2);
        EXPECT_EQ(s->Destination(1).registerCount, 1);
        EXPECT_EQ(s->Destination(2).registerCount, 1);
    }
    // The unread read and its splitter are gone.
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next) {
        EXPECT_NE(p->instruction, none);
        EXPECT_NE(p->instruction, noneSplit);
    }
    EXPECT_TRUE(kit.UseDefConsistent());
}

// A kind-42 surface read of the four channels into registers from r.
Kind42Instruction* ChannelRead(Kit& kit, IRBlock* b, uint32_t r) {
    auto* i = NewArenaInstruction<Kind42Instruction>(
        &kit.program->arena, kIROpcodeSurfaceReadMessage, static_cast<uint8_t>(8),
        static_cast<uint8_t>(0), static_cast<uint8_t>(0), 3u, 15u);
    EXPECT_EQ(i->SetupSurfaceOperands(1, 0), kStatusOk);
    for (uint32_t s = 0; s < i->sourceCount; ++s) i->Source(s).value = 1;
    for (uint32_t c = 0; c < 4; ++c) i->Destination(c).value = r + c;
    kit.Append(b, i);
    return i;
}

// A kind-42 read keeps the channels whose registers are read; one whose
// channels nobody reads keeps them all (an empty mask is no message).
TEST_F(DeadDestinationTrim, SurfaceReadChannelsNobodyReadsGo) {
    IRBlock* b = kit.Blocks(1)[0];
    Kind42Instruction* some = ChannelRead(kit, b, 10);
    Kind42Instruction* none = ChannelRead(kit, b, 20);
    kit.Store(b, Reg{10}, Reg{12});
    kit.Finish();
    uint32_t changes = 0;
    ASSERT_EQ(Run(1, &changes), kStatusOk);
    EXPECT_EQ(some->GetWordC(), 0x5u);
    EXPECT_EQ(some->Destination(1).registerCount, 0);
    EXPECT_EQ(some->Destination(3).registerCount, 0);
    EXPECT_EQ(some->Destination(2).registerCount, 1);
    EXPECT_EQ(none->GetWordC(), 0xFu);
    EXPECT_EQ(changes, 2u);
    EXPECT_TRUE(kit.UseDefConsistent());
}

// A sampler message of the width (a header unless it has none) with its
// response at r, and a splitter of the response into four channel registers
// from split (width / 8 registers each).
Kind18Instruction* Sample(Kit& kit, IRBlock* b, uint32_t opcode, uint8_t width, uint32_t r) {
    SimdSamplerArguments arguments;
    arguments.coordinateCount = 2;
    Kind18Instruction* i = nullptr;
    EXPECT_EQ(CreateKind18Instruction(&kit.program->arena, opcode, width, arguments, {}, width / 8,
                                      kit.platform, &i),
              kStatusOk);
    for (uint32_t s = 0; s < i->sourceCount; ++s) Kit::SetSource(i, s, Reg{1});
    i->Destination(0).value = r;
    i->Destination(1).value = r + 100;
    kit.Append(b, i);
    return i;
}
IRInstruction* ChannelSplitter(Kit& kit, IRBlock* b, uint8_t width, uint32_t response,
                               uint32_t split) {
    const uint32_t g = width / 8u;
    IRInstruction* s = nullptr;
    EXPECT_EQ(CreateKind2Instruction(&kit.program->arena, 49, width, 4 * g, g, &s, kit.platform),
              kStatusOk);
    s->Source(0).value = response;
    for (uint32_t c = 0; c < 4; ++c) s->Destination(c).value = split + c * g;
    kit.Append(b, s);
    return s;
}

// Mode 2 trims sampler responses of two or more channel groups to the
// channels their splitters read and drops a header the message does not
// need; a mask the family cannot send keeps the header; an unread message
// goes with its splitter; other modes leave messages alone.
TEST_F(DeadDestinationTrim, SamplerResponsesAndHeadersNothingNeedsGo) {
    IRBlock* b = kit.Blocks(1)[0];
    Kind18Instruction* x = Sample(kit, b, 402, 16, 10);
    IRInstruction* xSplit = ChannelSplitter(kit, b, 16, 10, 20);
    Kind18Instruction* y = Sample(kit, b, 402, 16, 30);
    IRInstruction* ySplit = ChannelSplitter(kit, b, 16, 30, 40);
    Kind18Instruction* none = Sample(kit, b, 402, 16, 50);
    IRInstruction* noneSplit = ChannelSplitter(kit, b, 16, 50, 60);
    Kind18Instruction* all = Sample(kit, b, 402, 16, 70);
    ChannelSplitter(kit, b, 16, 70, 80);
    kit.Store(b, Reg{20}, Reg{42}, Reg{80}, Reg{82}, Reg{84}, Reg{86});
    kit.Finish();
    ASSERT_TRUE(x->HasHeader());
    const uint32_t sources = x->sourceCount;
    const uint32_t payload = x->Destination(1).registerCount;
    uint32_t changes = 0;
    ASSERT_EQ(Run(1, &changes), kStatusOk);
    EXPECT_EQ(changes, 0u);
    EXPECT_EQ(x->Destination(0).registerCount, 8);
    ASSERT_EQ(Run(2, &changes), kStatusOk);
    // x only: one channel of two registers; the header source and its
    // payload register go.
    EXPECT_EQ(x->GetFlagByte(), 0x1);
    EXPECT_EQ(x->Destination(0).registerCount, 2);
    EXPECT_EQ(xSplit->Source(0).registerCount, 2);
    for (uint32_t c = 1; c < 4; ++c) EXPECT_EQ(xSplit->Destination(c).registerCount, 0);
    EXPECT_FALSE(x->HasHeader());
    EXPECT_EQ(x->Source(sources - 1).registerCount, 0);
    EXPECT_EQ(x->Destination(1).registerCount, payload - 1);
    // y only: the family sends leading channels alone, so y keeps its header.
    EXPECT_EQ(y->GetFlagByte(), 0x2);
    EXPECT_EQ(ySplit->Source(0).registerCount, 2);
    EXPECT_TRUE(y->HasHeader());
    EXPECT_EQ(y->Destination(1).registerCount, payload);
    // Every channel read: the response stays, the header still goes.
    EXPECT_EQ(all->GetFlagByte(), 0xF);
    EXPECT_EQ(all->Destination(0).registerCount, 8);
    EXPECT_FALSE(all->HasHeader());
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next) {
        EXPECT_NE(p->instruction, none);
        EXPECT_NE(p->instruction, noneSplit);
    }
    EXPECT_TRUE(kit.UseDefConsistent());
}

// Messages whose channels stay: with the capability flag only the header
// goes; single-group messages and the gather-like opcodes keep every
// channel, their unread splitter destinations marked; a message that keeps
// its response is left alone.
TEST_F(DeadDestinationTrim, SamplerChannelsThatStay) {
    BackendContext context;
    context.capabilities[45] = 1u << 2;
    IRBlock* b = kit.Blocks(1)[0];
    Kind18Instruction* flagged = Sample(kit, b, 402, 16, 10);
    ChannelSplitter(kit, b, 16, 10, 20);
    Kind18Instruction* single = Sample(kit, b, 402, 8, 30);
    auto* singleSplit = static_cast<Kind2Instruction*>(ChannelSplitter(kit, b, 8, 30, 40));
    Kind18Instruction* gather = Sample(kit, b, 433, 16, 50);
    ChannelSplitter(kit, b, 16, 50, 60);
    Kind18Instruction* kept = Sample(kit, b, 402, 16, 70);
    ChannelSplitter(kit, b, 16, 70, 80);
    static_cast<Kind18Instruction11*>(kept)->SetMessageOptionA(1);
    kit.Store(b, Reg{20}, Reg{40}, Reg{60}, Reg{80});
    kit.Finish();
    kit.program->backendContext = &context;
    ASSERT_EQ(Run(2), kStatusOk);
    kit.program->backendContext = nullptr;
    EXPECT_EQ(flagged->Destination(0).registerCount, 8);
    EXPECT_EQ(flagged->GetFlagByte(), 0xF);
    EXPECT_FALSE(flagged->HasHeader());
    EXPECT_EQ(single->Destination(0).registerCount, 4);
    ASSERT_NE(singleSplit->destinationFlags, nullptr);
    ASSERT_GE(singleSplit->destinationFlags->count, 4u);
    EXPECT_EQ(singleSplit->destinationFlags->data[1], 0);
    EXPECT_EQ(gather->Destination(0).registerCount, 8);
    EXPECT_EQ(kept->Destination(0).registerCount, 8);
    EXPECT_TRUE(kept->HasHeader());
    EXPECT_TRUE(kit.UseDefConsistent());
}

}  // namespace
