// Vector-mode double precision (kinds 8 and 9): operand layouts, the pass
// widths per family and in marked blocks, the widened write masks, the
// conversion's packing selects, the channels the sources read and the
// compare's modifiers and destination.
#include "compiler/ir/ir_kind8_double.h"

#include <gtest/gtest.h>

#include "compiler/backend/ir_block.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind8_double_test {

namespace {

constexpr uint32_t kSrc[3] = {10, 12, 14};
constexpr uint32_t kDst = 40, kScratch = 44;

IRInstruction* Make(KindKit& k, uint32_t opcode, uint8_t width = 8) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind8DoubleInstruction(&k.arena.arena, opcode, width, 1, &i, k.platform),
              kStatusOk)
        << opcode;
    if (k.Hold(i) == nullptr) return nullptr;
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        SetRegister(i->Source(s), kSrc[s]);
        i->Source(s).channel = kIdentitySwizzle;
    }
    SetRegister(i->Destination(0), kDst);
    i->Destination(0).channel = kFullWriteMask;
    if (i->destinationCount > 1) SetRegister(i->Destination(1), kScratch);
    if (i->extraSourceCount != 0) i->ExtraSource(0).value = 1;
    if (i->extraDestinationCount != 0) i->ExtraDestination(0).value = 1;
    return i;
}

uint32_t ExecutionSizeAt(KindKit& k, uint32_t n) {
    return static_cast<uint32_t>(GetBits(k.At(n), 23, 21));
}
uint32_t WriteMaskAt(KindKit& k, uint32_t n) {
    return static_cast<uint32_t>(GetBits(k.At(n), 51, 48));
}
uint32_t Source0SelectsAt(KindKit& k, uint32_t n) {
    const uint8_t* w = k.At(n);
    return static_cast<uint32_t>(GetBits(w, 67, 64) | GetBits(w, 83, 80) << 4);
}

TEST(Kind8Double, OperandLayouts) {
    struct Row {
        uint32_t opcode;
        uint8_t sources, destinations, extraSources, extraDestinations;
    };
    const Row rows[] = {{214, 1, 1, 0, 0}, {215, 3, 1, 0, 1}, {216, 2, 1, 0, 0},
                        {217, 2, 1, 0, 0}, {218, 3, 1, 0, 0}, {221, 2, 1, 0, 0},
                        {224, 2, 1, 1, 0}, {225, 1, 2, 0, 0}, {230, 1, 2, 0, 0}};
    KindKit k(10);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "opcode " << r.opcode);
        IRInstruction* i = Make(k, r.opcode);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->sourceCount, r.sources);
        EXPECT_EQ(i->destinationCount, r.destinations);
        EXPECT_EQ(i->extraSourceCount, r.extraSources);
        EXPECT_EQ(i->extraDestinationCount, r.extraDestinations);
    }
    EXPECT_TRUE(Make(k, 226)->IsFixedRegisterDestination(1));
    EXPECT_FALSE(Make(k, 218)->IsNonCopyInstruction());
    EXPECT_TRUE(Make(k, 221)->HasSourceDestinationOverlap());
    IRInstruction* i = reinterpret_cast<IRInstruction*>(1);
    EXPECT_EQ(CreateKind8DoubleInstruction(&k.arena.arena, 219, 8, 1, &i, k.platform), 2u);
    EXPECT_EQ(i, nullptr);
}

// A double add runs 4 channels on family 9 and 8 on family 10; in a marked
// block at SIMD8, twice with 4 channels and nibbles 0 and 1. The
// three-source multiply-add counts doubles on every family: 4 at SIMD8.
TEST(Kind8Double, PassWidthsPerFamilyAndMarkedBlocks) {
    struct Case {
        uint32_t opcode;
        uint32_t family;
        bool marked;
        std::vector<uint32_t> sizes;
    };
    const Case cases[] = {{216, 9, false, {2}},    {216, 10, false, {3}}, {216, 12, false, {3}},
                          {216, 10, true, {2, 2}}, {218, 9, false, {2}},  {218, 10, false, {3}},
                          {218, 11, false, {3}},   {218, 12, false, {3}}, {218, 10, true, {2, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "opcode " << c.opcode << " family " << c.family << " marked " << c.marked);
        KindKit k(c.family);
        IRInstruction* op = Make(k, c.opcode);
        IRBlock block;
        if (c.marked) {
            block.markerWords[1] = 1;
            op->block = &block;
        }
        ASSERT_EQ(k.Encode(op), kStatusOk);
        op->block = nullptr;
        ASSERT_EQ(k.InstructionCount(), c.sizes.size());
        for (uint32_t n = 0; n < c.sizes.size(); ++n) {
            EXPECT_EQ(k.OpcodeAt(n), uint32_t{c.opcode == 216 ? kOpAdd : kOpMultiplyAdd});
            EXPECT_EQ(ExecutionSizeAt(k, n), c.sizes[n]);
            NativeInstructionReader* r = k.builder.emitter->Reader();
            r->instruction = const_cast<uint8_t*>(k.At(n));
            r->DecodeOpcode();
            EXPECT_EQ(r->GetNibbleControl(), n);
            EXPECT_EQ(r->GetDestinationType(), uint32_t{kTypeDF});
        }
    }
}

// A double spans two channels: the channels the sources read (which the
// dead-destination trim keeps in their producers) cover whole pairs.
TEST(Kind8Double, SourcesReadWholeDoubles) {
    struct Case {
        const char* name;
        uint32_t opcode;
        uint8_t writeMask;
        uint8_t selects;
        uint32_t source;
        uint8_t read;
    };
    const Case cases[] = {
        {"add writing x", 216, 0x1, kIdentitySwizzle, 0, 0x3},
        {"add writing w", 216, 0x8, kIdentitySwizzle, 1, 0xC},
        {"multiply of xyxy writing zw", 217, 0xC, 0x44, 0, 0x3},
        {"minimum writing y", 221, 0x2, kIdentitySwizzle, 0, 0x3},
        {"move writing z", 214, 0x4, kIdentitySwizzle, 0, 0xC},
        {"multiply-add writing x", 218, 0x1, kIdentitySwizzle, 2, 0x3},
        // One 32-bit result channel: both doubles of the source.
        {"to float writing x", 225, 0x1, kIdentitySwizzle, 0, 0xF},
        {"to float of xyxy writing x", 225, 0x1, 0x44, 0, 0x3},
        // A 32-bit source: one select per double.
        {"from int writing xyzw", 230, 0xF, kIdentitySwizzle, 0, 0x3},
        {"from float of zzzz writing xy", 228, 0x3, 0xAA, 0, 0x4},
        {"select condition writing zw", 215, 0xC, kIdentitySwizzle, 0, 0x3},
        {"select value writing zw", 215, 0xC, kIdentitySwizzle, 1, 0xC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KindKit k(10);
        IRInstruction* i = Make(k, c.opcode);
        ASSERT_NE(i, nullptr);
        i->Destination(0).channel = c.writeMask;
        if (i->destinationCount > 1) i->Destination(1).channel = 0;
        i->Source(c.source).channel = c.selects;
        EXPECT_EQ(i->GetSourceReadMask(c.source), c.read);
    }
    // The compare's boolean result in x reads both doubles of its sources.
    KindKit k(10);
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind9DoubleCompareInstruction(&k.arena.arena, 223, 8, 1, 1, &i, k.platform),
              kStatusOk);
    k.Hold(i);
    for (uint32_t s = 0; s < 2; ++s) {
        SetRegister(i->Source(s), kSrc[s]);
        i->Source(s).channel = kIdentitySwizzle;
    }
    for (uint32_t d = 0; d < i->destinationCount; ++d) {
        SetRegister(i->Destination(d), kDst + 4 * d);
        i->Destination(d).channel = d == 0 ? 0x1 : 0;
    }
    EXPECT_EQ(i->GetSourceReadMask(0), 0xFu);
}

TEST(Kind8Double, WriteMasksAndSelects) {
    // An add writing only y writes x and y; a minimum keeps its own mask.
    KindKit k(10);
    IRInstruction* add = Make(k, 216);
    add->Destination(0).channel = 0x2;
    ASSERT_EQ(k.Encode(add), kStatusOk);
    EXPECT_EQ(WriteMaskAt(k, 0), 0x3u);
    IRInstruction* minimum = Make(k, 221);
    minimum->Destination(0).channel = 0x2;
    ASSERT_EQ(k.Encode(minimum), kStatusOk);
    EXPECT_EQ(WriteMaskAt(k, 1), 0x2u);
    EXPECT_EQ(GetBits(k.At(1), 27, 24), 5u);  // condition less
    // Two doubles to floats with mask xy: the packing move reads x then z.
    KindKit c(10);
    IRInstruction* toFloat = Make(c, 225);
    toFloat->Destination(0).channel = 0x3;
    ASSERT_EQ(c.Encode(toFloat), kStatusOk);
    ASSERT_EQ(c.InstructionCount(), 2u);
    EXPECT_EQ(Source0SelectsAt(c, 1) & 0xF, 0x8u);  // x, z
    EXPECT_EQ(WriteMaskAt(c, 1), 0x3u);
    // A conversion to double spreads its source under the execution mask.
    KindKit f(10);
    ASSERT_EQ(f.Encode(Make(f, 228)), kStatusOk);
    NativeInstructionReader* spread = f.builder.emitter->Reader();
    spread->instruction = const_cast<uint8_t*>(f.At(0));
    spread->DecodeOpcode();
    EXPECT_EQ(spread->GetMaskControl(), 0u);
    // A multiply-add takes its addend (IR source 2) as native source 0.
    KindKit m(10);
    ASSERT_EQ(m.Encode(Make(m, 218)), kStatusOk);
    NativeInstructionReader* r = m.builder.emitter->Reader();
    r->instruction = const_cast<uint8_t*>(m.At(0));
    r->DecodeOpcode();
    EXPECT_EQ(r->GetThreeSourceRegister(0), kSrc[2]);
    EXPECT_EQ(r->GetThreeSourceRegister(1), kSrc[0]);
    // The conditional select compares the condition with 0, then selects.
    KindKit s(10);
    ASSERT_EQ(s.Encode(Make(s, 215)), kStatusOk);
    ASSERT_EQ(s.InstructionCount(), 2u);
    EXPECT_EQ(s.OpcodeAt(0), uint32_t{kOpCompare});
    EXPECT_EQ(Source0SelectsAt(s, 0), 0x44u);  // x y x y
    EXPECT_EQ(s.OpcodeAt(1), uint32_t{kOpSelect});
    EXPECT_EQ(GetBits(s.At(1), 19, 16), 1u);
}

TEST(Kind9DoubleCompare, ModifiersAndDestinations) {
    struct Case {
        uint32_t product;
        uint32_t mode;
        uint8_t boolean;
        uint32_t modifier;
        bool realDestination;
        uint32_t instructions;
    };
    const Case cases[] = {
        {0, 5, 0, 2, false, 1},
        {17, 1, 0, 3, true, 1},
        {19, 6, 1, 6, true, 6},
        {0, 2, 1, 1, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "product " << c.product << " mode " << c.mode);
        KindKit k(10);
        k.platform.words[0] = c.product;
        IRInstruction* i = nullptr;
        ASSERT_EQ(CreateKind9DoubleCompareInstruction(&k.arena.arena, 223, 8, 1, c.boolean, &i,
                                                      k.platform),
                  kStatusOk);
        k.Hold(i);
        auto* compare = static_cast<Kind9DoubleCompareInstruction*>(i);
        EXPECT_EQ(compare->nullDestination == 0, c.realDestination);
        EXPECT_EQ(i->destinationCount, (c.boolean ? 2 : 0) + (c.realDestination ? 1 : 0));
        compare->relation = c.mode;
        for (uint32_t s = 0; s < 2; ++s) SetRegister(i->Source(s), kSrc[s]);
        for (uint32_t d = 0; d < i->destinationCount; ++d) {
            SetRegister(i->Destination(d), kDst + 4 * d);
            i->Destination(d).channel = kFullWriteMask;
        }
        i->ExtraDestination(0).value = 1;
        ASSERT_EQ(k.Encode(i), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), c.instructions);
        const uint32_t at = c.boolean ? 3 : 0;
        EXPECT_EQ(k.OpcodeAt(at), uint32_t{kOpCompare});
        EXPECT_EQ(GetBits(k.At(at), 27, 24), c.modifier);
        NativeInstructionReader* r = k.builder.emitter->Reader();
        r->instruction = const_cast<uint8_t*>(k.At(at));
        r->DecodeOpcode();
        EXPECT_EQ(r->GetDestinationRegisterFile() == kFileGeneral, c.realDestination);
        if (c.boolean) {
            EXPECT_EQ(k.OpcodeAt(4), uint32_t{kOpSelect});
            EXPECT_EQ(Source0SelectsAt(k, 5), 0x88u);  // x z x z
            // The scratch set-up obeys the execution mask.
            for (uint32_t n = 0; n < 3; ++n) {
                r->instruction = const_cast<uint8_t*>(k.At(n));
                r->DecodeOpcode();
                EXPECT_EQ(r->GetMaskControl(), 0u) << n;
            }
        }
    }
    KindKit k(10);
    IRInstruction* i = nullptr;
    auto* compare = static_cast<Kind9DoubleCompareInstruction*>(
        k.Hold(CreateKind9DoubleCompareInstruction(&k.arena.arena, 223, 8, 1, 0, &i, k.platform) ==
                       kStatusOk
                   ? i
                   : nullptr));
    ASSERT_NE(compare, nullptr);
    compare->relation = 7;
    compare->ExtraDestination(0).value = 1;
    EXPECT_EQ(k.Encode(compare), kStatusFailed);
    EXPECT_EQ(k.InstructionCount(), 0u);
}

}  // namespace

}  // namespace ir_kind8_double_test
