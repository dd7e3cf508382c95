// Instruction and operand hashes.
#include "compiler/il/il_hash.h"

#include <gtest/gtest.h>

#include "compiler/il/il_instruction.h"

namespace {

struct Record {
    Record() { r.Init(); }
    ~Record() { r.Destroy(); }
    ILInstruction r;
};

void Move(ILInstruction& r, uint32_t dst, uint32_t src, uint32_t swizzle) {
    r.SetToken(1);
    r.SetDestination(0, 0x3C100000000ull | dst);
    r.SetSource(0, (uint64_t{swizzle} << 38) | 0x100000000ull | src);
}

TEST(ILHash, WordHashOfKnownInputs) {
    // Independent reference values of the lookup2 mix from the SHA-256 seeds.
    EXPECT_EQ(ILWordHash(nullptr, 0), 0x71374491B5C0FBCFull);
    const uint32_t words[3] = {1, 2, 3};
    EXPECT_EQ(ILWordHash(words, 3), 0x32C8B2D3E2CAA1C6ull);
    const uint32_t zeros[9] = {};
    Record opcode0;
    EXPECT_EQ(opcode0.r.HashToken(), ILWordHash(zeros, 9));
    EXPECT_EQ(opcode0.r.Hash(), ILHashAccumulate(0, ILWordHash(zeros, 9)));
}

TEST(ILHash, WhatTheInstructionHashCovers) {
    Record a, b;
    Move(a.r, 5, 3, 0xE4);
    Move(b.r, 9, 3, 0xE4);
    EXPECT_EQ(a.r.Hash(), b.r.Hash());  // destination register numbers do not count
    b.r.SetId(12);
    b.r.SetTrailerWord(77);
    EXPECT_EQ(a.r.Hash(), b.r.Hash());
    Move(b.r, 5, 4, 0xE4);
    EXPECT_NE(a.r.Hash(), b.r.Hash());
    Move(b.r, 5, 3, 0x00);
    EXPECT_NE(a.r.Hash(), b.r.Hash());
    Move(b.r, 5, 3, 0xE4);
    b.r.SetDestination(0, ILWithWriteMask(b.r.GetDestination(0), 0x3));
    EXPECT_NE(a.r.Hash(), b.r.Hash());
}

TEST(ILHash, ExplicitSourcesAndTags) {
    Record a, b;
    for (ILInstruction* r : {&a.r, &b.r}) {
        ASSERT_EQ(r->SetOperandCapacity(2, 8), kStatusOk);
        r->SetToken(449);
        for (uint32_t s = 0; s < 8; ++s) {
            r->SetSourceTag(s, 1);
            r->SetSource(s, 0x390100000000ull | s);
        }
    }
    EXPECT_EQ(a.r.Hash(), b.r.Hash());
    b.r.SetSource(7, 0x390100000020ull);
    EXPECT_NE(a.r.Hash(), b.r.Hash());
    b.r.SetSource(7, a.r.GetSource(7));
    b.r.SetSourceTag(7, 2);
    EXPECT_NE(a.r.Hash(), b.r.Hash());
}

TEST(ILHash, StableValue) {
    // A fixed instruction hashes to the same value in every run and build.
    Record a;
    Move(a.r, 5, 3, 0xE4);
    const uint64_t h = a.r.Hash();
    Record b;
    Move(b.r, 5, 3, 0xE4);
    EXPECT_EQ(b.r.Hash(), h);
    EXPECT_EQ(h, 0xC18B897182BD0BB3ull);  // independent reference computation
    EXPECT_EQ(h, ILHashAccumulate(ILHashAccumulate(ILHashAccumulate(0, a.r.HashToken()),
                                                   ILOperandHashDestination(a.r.GetDestination(0))),
                                  ILOperandHashSource(a.r.GetSource(0))));
}

}  // namespace
