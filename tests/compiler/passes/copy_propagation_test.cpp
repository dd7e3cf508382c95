// Copy propagation: forwarding of typed moves with merged modifiers, the
// redundant-abs tests, retargeting of producers, and values kept.
#include <gtest/gtest.h>

#include "compiler/passes/copy_propagation_pass.h"
#include "tests/compiler/passes/lane_evaluator.h"
#include "tests/support/ir_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace copy_propagation_test {

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::KitInstruction;
using ir_kit::Reg;
using V = std::vector<uint32_t>;

using ir_kit::FloatBits;
// Per-lane sources: no register flag.
template <typename T>
T* Lane(T* i) {
    for (uint32_t s = 0; s < i->AllSourceCount(); ++s)
        if (!i->Source(s).IsImmediate()) i->Source(s).flags = 0;
    return i;
}

CompilerStatus RunPass(Kit& kit, uint32_t* changes = nullptr) {
    CopyPropagationPass* pass = nullptr;
    EXPECT_EQ(CreateCopyPropagationPass(kit.program, &pass), kStatusOk);
    const CompilerStatus status = pass->Run(false);
    if (changes != nullptr) *changes = pass->changeCount;
    ReleaseCopyPropagationPass(&pass);
    return status;
}

std::vector<std::vector<uint32_t>> Outputs(Kit& kit) {
    return ir_kit::OutputsForSeeds(kit.program, 6);
}

TEST(CopyPropagation, ForwardsAMoveAndErasesItWhenUnread) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    kit.Op(b, ir_kit::kFloatAdd, Reg{1}, Reg{8}, Reg{9});
    // Opcode 652 is forwarded but never retargeted.
    Lane(kit.Op(b, 652, Reg{2}, Reg{1}));
    KitInstruction* user = Lane(kit.Op(b, ir_kit::kFloatMultiply, Reg{3}, Reg{2}, Reg{2}));
    Lane(kit.Op(b, 652, Reg{4}, Reg{1}));
    KitInstruction* second = Lane(kit.Op(b, ir_kit::kFloatMultiply, Reg{5}, Reg{4}, Imm{0}));
    kit.Store(b, Reg{3}, Reg{5}, Reg{4});
    kit.Finish();
    const auto before = Outputs(kit);
    EXPECT_EQ(RunPass(kit), kStatusOk);
    EXPECT_EQ(user->Source(0).value, 1u);
    EXPECT_EQ(user->Source(1).value, 1u);
    EXPECT_EQ(second->Source(0).value, 1u);
    // The first move is gone; the second is still read by the store.
    EXPECT_EQ(Kit::Opcodes(b), (V{341, 342, 652, 342, ir_kit::kStore}));
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(Outputs(kit), before);
}

TEST(CopyPropagation, ModifiersMergeOnlyWhereTheUserAbsorbsThem) {
    const struct {
        bool absorb;
        uint8_t userModifiers, moveModifiers;
        bool forwarded;
        uint8_t expected;
    } cases[] = {
        {true, kOperandAbsolute | kOperandNegate, kOperandNegate, true,
         kOperandAbsolute | kOperandNegate},
        {true, kOperandNegate, kOperandAbsolute | kOperandNegate, true, kOperandAbsolute},
        {true, 0, kOperandAbsolute, true, kOperandAbsolute},
        {false, 0, kOperandNegate, false, 0},
        {false, kOperandNegate, 0, true, kOperandNegate},
    };
    for (const auto& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        kit.Op(b, ir_kit::kFloatAdd, Reg{1}, Reg{8}, Reg{9});
        KitInstruction* move = Lane(kit.Op(b, 652, Reg{2}, Reg{1}));
        move->Source(0).flags |= c.moveModifiers;
        KitInstruction* user = Lane(kit.Op(b, ir_kit::kFloatAdd, Reg{3}, Reg{2}, Imm{0}));
        user->Source(0).flags |= c.userModifiers;
        user->allowsModifiers = c.absorb;
        kit.Store(b, Reg{3});
        kit.Finish();
        const auto before = Outputs(kit);
        EXPECT_EQ(RunPass(kit), kStatusOk);
        EXPECT_EQ(user->Source(0).value, c.forwarded ? 1u : 2u);
        if (c.forwarded) {
            EXPECT_EQ(user->Source(0).flags & (kOperandAbsolute | kOperandNegate), c.expected);
        }
        EXPECT_EQ(Outputs(kit), before);
    }
}

TEST(CopyPropagation, RedundantAbsOfNonNegativeValuesIsDropped) {
    const struct {
        float constant;
        bool absorb;
        bool forwarded;
        bool keepsAbs;
    } cases[] = {
        {1.0f, false, true, false}, {-1.0f, false, false, false}, {-1.0f, true, true, true}};
    for (const auto& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        kit.Constant(b, 7, FloatBits(c.constant));
        kit.Op(b, 382, Reg{1}, Reg{8}, Reg{7});
        KitInstruction* move = Lane(kit.Op(b, 306, Reg{2}, Reg{1}));
        move->Source(0).flags |= kOperandAbsolute;
        KitInstruction* user = Lane(kit.Op(b, ir_kit::kFloatAdd, Reg{3}, Reg{2}, Imm{0}));
        user->allowsModifiers = c.absorb;
        kit.Store(b, Reg{3});
        kit.Finish();
        const auto before = Outputs(kit);
        EXPECT_EQ(RunPass(kit), kStatusOk);
        EXPECT_EQ(user->Source(0).value, c.forwarded ? 1u : 2u) << c.constant;
        if (c.forwarded) {
            EXPECT_EQ(user->Source(0).IsAbsolute(), c.keepsAbs);
        }
        EXPECT_EQ(Outputs(kit), before);
    }
    {  // |x*x + y*y| through a 342 and a 363
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        kit.Op(b, ir_kit::kFloatMultiply, Reg{1}, Reg{8}, Reg{8});
        kit.Op(b, 363, Reg{2}, Reg{9}, Reg{9}, Reg{1});
        KitInstruction* move = Lane(kit.Op(b, 306, Reg{3}, Reg{2}));
        move->Source(0).flags |= kOperandAbsolute;
        KitInstruction* user = Lane(kit.Op(b, ir_kit::kFloatAdd, Reg{4}, Reg{3}, Imm{0}));
        kit.Store(b, Reg{4});
        kit.Finish();
        EXPECT_EQ(RunPass(kit), kStatusOk);
        EXPECT_EQ(user->Source(0).value, 2u);
        EXPECT_FALSE(user->Source(0).IsAbsolute());
    }
}

TEST(CopyPropagation, RetargetsTheProducerOfAMovedRegister) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    KitInstruction* producer = kit.Op(b, ir_kit::kIntegerAdd, Reg{1}, Reg{8}, Reg{9});
    KitInstruction* move = kit.Op(b, 300, Reg{2}, Reg{1});
    move->Source(0).flags = 0;
    move->Destination(0).subRegister = kOperandSaturate;
    kit.Store(b, Reg{2});
    kit.Finish();
    const auto before = Outputs(kit);
    uint32_t changes = 0;
    EXPECT_EQ(RunPass(kit, &changes), kStatusOk);
    EXPECT_EQ(changes, 1u);
    EXPECT_EQ(producer->Destination(0).value, 2u);
    EXPECT_TRUE(producer->Destination(0).IsSaturated());
    EXPECT_EQ(Kit::Opcodes(b), (V{ir_kit::kIntegerAdd, ir_kit::kStore}));
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(Outputs(kit), before);
}

TEST(CopyPropagation, RetargetingNeedsUsersOfOneForm) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    KitInstruction* producer = kit.Op(b, ir_kit::kIntegerAdd, Reg{1}, Reg{8}, Reg{9});
    KitInstruction* a = kit.Op(b, 300, Reg{2}, Reg{1});
    a->Source(0).flags = 0;
    KitInstruction* negated = kit.Op(b, 300, Reg{3}, Reg{1});
    negated->Source(0).flags = kOperandNegate;
    kit.Store(b, Reg{2}, Reg{3});
    kit.Finish();
    uint32_t changes = 0;
    EXPECT_EQ(RunPass(kit, &changes), kStatusOk);
    EXPECT_EQ(changes, 0u);
    EXPECT_EQ(producer->Destination(0).value, 1u);
    EXPECT_EQ(b->InstructionCount(), 4u);
}

TEST(CopyPropagation, NothingToChangeSkipsTheCleanUp) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    kit.Op(b, ir_kit::kIntegerAdd, Reg{1}, Reg{8}, Reg{9});  // unread, but no clean-up runs
    kit.Finish();
    EXPECT_EQ(RunPass(kit), kStatusOk);
    EXPECT_EQ(b->InstructionCount(), 1u);
}

TEST(CopyPropagation, UnpacksVectorFloatImmediates) {
    float x, y, z, w;
    UnpackVectorFloatImmediate(0x80307F00u, &x, &y, &z, &w);
    EXPECT_EQ(FloatBits(x), 0u);
    EXPECT_EQ(y, 31.0f);
    EXPECT_EQ(z, 1.0f);
    EXPECT_EQ(FloatBits(w), 0x80000000u);
}

}  // namespace

namespace {

CompilerStatus RunVec4(Kit& kit) {
    CopyPropagationPass* pass = nullptr;
    EXPECT_EQ(CreateCopyPropagationPass(kit.program, &pass), kStatusOk);
    const CompilerStatus status = pass->Run(true);
    ReleaseCopyPropagationPass(&pass);
    return status;
}

// A kind-8 instruction writing the channels of mask into destination.
class Vec4Instruction : public KitInstruction {
  public:
    using KitInstruction::KitInstruction;
    bool IsOpcodeGroup52() override { return group52; }
    bool IsOpcodeGroup34() override { return opcode >= 169 && opcode <= 172; }
    bool group52 = false;
};

Vec4Instruction* Vec4(Kit& kit, IRBlock* b, uint32_t opcode, uint32_t destination, uint8_t mask,
                      std::initializer_list<std::pair<uint32_t, uint8_t>> sources) {
    Vec4Instruction* i =
        kit.Make<Vec4Instruction>(8, opcode, 1, static_cast<uint8_t>(sources.size()));
    i->Destination(0).value = destination;
    i->Destination(0).channel = mask;
    uint32_t s = 0;
    for (auto [r, selects] : sources) {
        i->Source(s).value = r;
        i->Source(s).channel = selects;
        i->Source(s).flags = 0;
        ++s;
    }
    kit.Append(b, i);
    return i;
}

constexpr uint8_t kXXXX = 0x00, kYYYY = 0x55, kWZYX = 0x1B, kYXWZ = 0xB1;

// A store of all four channels of each register (no destination).
template <typename... Registers>
Vec4Instruction* StoreChannels(Kit& kit, IRBlock* b, Registers... r) {
    const uint32_t registers[] = {r...};
    Vec4Instruction* i = kit.Make<Vec4Instruction>(8, lanes::kStore, 0, sizeof...(r));
    for (uint32_t s = 0; s < sizeof...(r); ++s) {
        i->Source(s).value = registers[s];
        i->Source(s).flags = 0;
    }
    kit.Append(b, i);
    return i;
}

TEST(CopyPropagationVec4, FoldsAMoveIntoItsSingleChannelProducer) {
    {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Vec4(kit, b, 165, 1, 0x1, {{5, kIdentitySwizzle}, {6, 0x1B}});
        Vec4(kit, b, 132, 2, 0xF, {{1, kXXXX}});
        StoreChannels(kit, b, 2u);
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        EXPECT_EQ(RunVec4(kit), kStatusOk);
        EXPECT_EQ(lanes::OutputsForSeeds(b), before);
        EXPECT_EQ(Kit::Opcodes(b), (V{165, ir_kit::kStore}));
        IRInstruction* folded = b->Begin()->instruction;
        EXPECT_EQ(folded->Destination(0).value, 2u);
        EXPECT_EQ(folded->Destination(0).channel & 0xF, 0xF);
        EXPECT_EQ(folded->Source(0).channel, kXXXX);  // x of the identity
        EXPECT_EQ(folded->Source(1).channel, 0xFF);   // x of w,z,y,x is w
        EXPECT_TRUE(kit.UseDefConsistent());
    }
    {  // selects naming y of an x-only producer: no fold
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Vec4(kit, b, 165, 1, 0x1, {{5, kIdentitySwizzle}, {6, kIdentitySwizzle}});
        Vec4(kit, b, 132, 2, 0xF, {{1, kYYYY}});
        kit.Store(b, Reg{2});
        kit.Finish();
        EXPECT_EQ(RunVec4(kit), kStatusOk);
        EXPECT_EQ(Kit::Opcodes(b), (V{165, 132, ir_kit::kStore}));
    }
}

// A packed vector-float load, add or multiply of one channel folded into a
// move that spreads that channel: every channel the move writes takes the
// byte of the channel it selects, not the byte of its own channel.
TEST(CopyPropagationVec4, AFoldedPackedImmediateTakesTheSelectedChannel) {
    // -3.5, -4.25, 0.5, 2.0 as packed vector floats.
    constexpr uint32_t kPacked = 0x4020D1CCu;
    const struct {
        uint8_t mask, selects;
        uint32_t want;  // the folded load's packed word on the written channels
    } cases[] = {
        {0x3, 0xF0, 0x4020CCCCu},  // x, y from x (z, w not written: their selects name z, w)
        {0xE, kXXXX, 0xCCCCCCCCu},
        {0xF, kXXXX, 0xCCCCCCCCu},
        {0x1, kIdentitySwizzle, kPacked},
    };
    for (uint32_t opcode : {119u, 150u, 151u}) {
        for (const auto& c : cases) {
            Kit kit;
            IRBlock* b = kit.Blocks(1)[0];
            // The load's immediate is its source 0; the add's and the
            // multiply's source 1, beside register 5.
            const uint32_t packedSource = opcode == 119 ? 0 : 1;
            Vec4Instruction* p = kit.Make<Vec4Instruction>(8, opcode, 1, packedSource + 1);
            p->Destination(0).value = 1;
            p->Destination(0).channel = 0x1;
            if (packedSource != 0) {
                p->Source(0).value = 5;
                p->Source(0).channel = kIdentitySwizzle;
                p->Source(0).flags = 0;
            }
            Kit::SetSource(p, packedSource, Imm{kPacked});
            kit.Append(b, p);
            Vec4(kit, b, 132, 2, c.mask, {{1, c.selects}});
            StoreChannels(kit, b, 2u);
            kit.Finish();
            const auto before = lanes::OutputsForSeeds(b);
            EXPECT_EQ(RunVec4(kit), kStatusOk);
            EXPECT_EQ(Kit::Opcodes(b), (V{opcode, ir_kit::kStore})) << opcode << " " << int(c.mask);
            const IRInstruction* folded = b->Begin()->instruction;
            EXPECT_EQ(folded->Destination(0).value, 2u);
            EXPECT_EQ(folded->Destination(0).channel & 0xF, c.mask);
            uint32_t bytes = 0;
            for (uint32_t i = 0; i < 4; ++i)
                if ((c.mask >> i) & 1) bytes |= 0xFFu << (8 * i);
            EXPECT_EQ(folded->Source(packedSource).value & bytes, c.want & bytes)
                << opcode << " " << int(c.mask);
            EXPECT_EQ(lanes::OutputsForSeeds(b), before) << opcode << " " << int(c.mask);
            EXPECT_TRUE(kit.UseDefConsistent());
        }
    }
}

// A single-channel producer whose opcode the plain kind-8 form does not
// build (225, one of the double-precision variant operations): the move
// stays and the pass succeeds instead of failing the compile.
TEST(CopyPropagationVec4, AProducerWithoutAPlainFormKeepsItsMove) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    Vec4(kit, b, 225, 1, 0x1, {{5, kIdentitySwizzle}});
    Vec4(kit, b, 132, 2, 0xF, {{1, kXXXX}});
    StoreChannels(kit, b, 2u);
    kit.Finish();
    EXPECT_EQ(RunVec4(kit), kStatusOk);
    EXPECT_EQ(Kit::Opcodes(b), (V{225, 132, ir_kit::kStore}));
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST(CopyPropagationVec4, ForwardedSourcesComposeSelects) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    Vec4(kit, b, 165, 1, 0xF, {{5, kIdentitySwizzle}, {6, kIdentitySwizzle}});
    Vec4(kit, b, 132, 2, 0xF, {{1, kYXWZ}});
    Vec4Instruction* user = Vec4(kit, b, 166, 3, 0xF, {{2, kWZYX}, {7, kIdentitySwizzle}});
    user->group52 = true;
    Vec4Instruction* dot = Vec4(kit, b, 172, 4, 0xF, {{2, 0x24}, {2, 0x24}});
    dot->group52 = true;
    StoreChannels(kit, b, 3u, 4u);
    kit.Finish();
    const auto before = lanes::OutputsForSeeds(b);
    EXPECT_EQ(RunVec4(kit), kStatusOk);
    EXPECT_EQ(lanes::OutputsForSeeds(b), before);
    EXPECT_EQ(user->Source(0).value, 1u);
    EXPECT_EQ(user->Source(0).channel, 0x4E);  // z, w, x, y
    // Opcode 172: source 0 reads x, y, z (its w select, x, stays), source 1
    // all four (its w select x becomes y).
    EXPECT_EQ(dot->Source(0).channel, 0x31);
    EXPECT_EQ(dot->Source(1).channel, 0x71);
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST(CopyPropagationVec4, SaturationMovesOntoTheProducersItCovers) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    Vec4Instruction* xWriter =
        Vec4(kit, b, 165, 1, 0x1, {{5, kIdentitySwizzle}, {6, kIdentitySwizzle}});
    Vec4Instruction* yWriter =
        Vec4(kit, b, 165, 2, 0x2, {{5, kIdentitySwizzle}, {6, kIdentitySwizzle}, {1, 0xD}});
    yWriter->tiedSourceCount = 1;
    yWriter->Source(2).channel = 0xD;
    Vec4Instruction* move = Vec4(kit, b, 132, 3, 0x3, {{2, kIdentitySwizzle}});
    move->Destination(0).subRegister = kOperandSaturate;
    StoreChannels(kit, b, 3u);
    kit.Finish();
    const auto before = lanes::OutputsForSeeds(b);
    CopyPropagationPass* pass = nullptr;
    ASSERT_EQ(CreateCopyPropagationPass(kit.program, &pass), kStatusOk);
    EXPECT_EQ(pass->PropagateSaturate(move), kStatusOk);
    ReleaseCopyPropagationPass(&pass);
    EXPECT_EQ(lanes::OutputsForSeeds(b), before);
    EXPECT_TRUE(xWriter->Destination(0).IsSaturated());
    EXPECT_TRUE(yWriter->Destination(0).IsSaturated());
    EXPECT_FALSE(move->Destination(0).IsSaturated());
}

TEST(CopyPropagationVec4, IdentityMovesRenameTheirReaders) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    Vec4(kit, b, 165, 1, 0xF, {{5, kIdentitySwizzle}, {6, kIdentitySwizzle}});
    Vec4(kit, b, 132, 2, 0xF, {{1, kIdentitySwizzle}});
    Vec4Instruction* store = StoreChannels(kit, b, 2u);
    kit.Finish();
    const auto before = lanes::OutputsForSeeds(b);
    EXPECT_EQ(RunVec4(kit), kStatusOk);
    EXPECT_EQ(lanes::OutputsForSeeds(b), before);
    EXPECT_EQ(store->Source(0).value, 1u);
    EXPECT_EQ(Kit::Opcodes(b), (V{165, ir_kit::kStore}));
    EXPECT_TRUE(kit.UseDefConsistent());
}

// A partial write keeps channels a partial move copied: its tied source
// may read the moved value directly, unless that value is read again later
// (the partial write would then overwrite a register that is still read).
TEST(CopyPropagationVec4, TiedSourcesForwardOnlyFromUnsharedValues) {
    for (const bool readAgain : {false, true}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Vec4(kit, b, 165, 1, 0xF, {{5, kIdentitySwizzle}, {6, kIdentitySwizzle}});
        Vec4(kit, b, 165, 9, 0xF, {{6, kIdentitySwizzle}, {6, kIdentitySwizzle}});
        // r2.xy = r1, keeping z and w of r9.
        Vec4Instruction* move = Vec4(kit, b, 132, 2, 0x3, {{1, kIdentitySwizzle}, {9, 0xC}});
        move->tiedSourceCount = 1;
        // r3.zw = r5 + r6, keeping x and y of r2.
        Vec4Instruction* partial =
            Vec4(kit, b, 165, 3, 0xC, {{5, kIdentitySwizzle}, {6, kIdentitySwizzle}, {2, 0x3}});
        partial->tiedSourceCount = 1;
        if (readAgain)
            StoreChannels(kit, b, 3u, 1u);
        else
            StoreChannels(kit, b, 3u);
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        EXPECT_EQ(RunVec4(kit), kStatusOk);
        EXPECT_EQ(lanes::OutputsForSeeds(b), before) << readAgain;
        EXPECT_EQ(partial->Source(2).value, readAgain ? 2u : 1u) << readAgain;
        EXPECT_TRUE(kit.UseDefConsistent());
    }
}

}  // namespace

}  // namespace copy_propagation_test
