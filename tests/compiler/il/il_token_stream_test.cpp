// Golden token bytes of a small program, decode/re-encode round trips and the
// measuring rules of ill-formed instructions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"

namespace il_token_stream_test {

namespace {

struct Record {
    Record() { r.Init(); }
    ~Record() { r.Destroy(); }
    ILInstruction r;
};

class Bytes {
  public:
    Bytes& U8(uint8_t v) {
        data.push_back(v);
        return *this;
    }
    Bytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& U64(uint64_t v) {
        for (int i = 0; i < 8; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    std::vector<uint8_t> data;
};

// The program, built through the record's setters.
void BuildProgram(std::vector<Record>& program) {
    // mov r5, r3
    ILInstruction* i = &program[0].r;
    i->SetToken(1);
    i->SetDestination(0, 0x3C100000005ull);
    i->SetSource(0, 0x390100000003ull);
    i->SetId(0);

    // mov r1.xy, l(1.0, 2.0, 0, 0)
    i = &program[1].r;
    i->SetToken(1);
    i->SetDestination(0, 0xC100000001ull);
    i->SetSource(0, 0x390900000004ull);
    i->SetSourceLiteral(0, 0, 0x3F800000);
    i->SetSourceLiteral(0, 1, 0x40000000);
    i->SetTrailerWord(0x77);
    i->SetId(1);

    // (!p0.x) add r2, v[r0.x + 4 + 1], cb0[r4.y + 2][0 + 7]
    i = &program[2].r;
    i->SetToken(12 | 1u << 15);
    i->SetDestination(0, 0x3C100000002ull);
    i->SetPredicate(0x400800000000ull);
    i->SetSource(0, 0x2390200000001ull);
    i->SetSourceRelativeIndex(0, 0x4000100000000ull);
    i->SetSourceRelativeIndexOffset(0, 4);
    i->SetSource(1, 0x1C390600000000ull);
    i->SetSourceSecondIndex(1, 0x154100000004ull);
    i->SetSourceSecondOffset(1, 2);
    i->SetSourceOffset(1, 7);
    i->SetId(2);

    // Opcode 449 with two explicit sources: r6, r7 <- (tag 1: r8), (tag 7, 3: t26[0])
    i = &program[3].r;
    ASSERT_EQ(i->SetOperandCapacity(2, 2), kStatusOk);
    i->SetToken(449);
    i->SetDestination(0, 0x3C100000006ull);
    i->SetDestination(1, 0x3C100000007ull);
    i->SetSourceTag(0, 1);
    i->SetSourceTagValue(0, -1);
    i->SetSource(0, 0x390100000008ull);
    i->SetSourceTag(1, 7);
    i->SetSourceTagValue(1, 3);
    i->SetSource(1, 0x391A00000000ull);
    i->SetId(3);

    // Opcode 236 with condition selector 1 on r0.x
    i = &program[4].r;
    i->SetToken(236 | 1u << 12);
    i->SetSource(0, 0x100000000ull);
    i->SetId(4);

    // Opcode 233 with scope attribute 1
    i = &program[5].r;
    i->SetToken(233);
    i->SetScopeAttribute(1);
    i->SetId(5);

    // Opcode 242 with target number 5
    i = &program[6].r;
    i->SetToken(242);
    i->SetTargetNumber(5);
    i->SetId(6);

    // Opcode 237
    i = &program[7].r;
    i->SetToken(237);
    i->SetId(7);
}

std::vector<uint8_t> ExpectedProgramBytes() {
    Bytes b;
    // mov r5, r3: 28 bytes
    b.U32(0x00000001);             // token: opcode 1
    b.U64(0x000003C100000005ull);  // dst: index 5, type 1 << 32, mask 0xF << 38
    b.U64(0x0000390100000003ull);  // src: index 3, type 1 << 32, swizzle 0xE4 << 38
    b.U32(0).U32(0);               // trailer, id 0
    // mov r1.xy, immediate of four literals: 44 bytes
    b.U32(0x00000001);                                // token
    b.U64(0x000000C100000001ull);                     // dst: index 1, type 1, mask 0x3 << 38
    b.U64(0x0000390900000004ull);                     // src: literal count 4, type 9, swizzle 0xE4
    b.U32(0x3F800000).U32(0x40000000).U32(0).U32(0);  // literals 1.0, 2.0, 0, 0
    b.U32(0x77).U32(1);                               // trailer 0x77, id 1
    // predicated add with a relative and a two-dimensional source: 84 bytes
    b.U32(0x0000800C);             // token: opcode 12, bit 15
    b.U64(0x000003C100000002ull);  // dst r2
    b.U64(0x0000400800000000ull);  // predicate: type 8, swizzle 0x00, bit 46 (inverted)
    b.U64(0x0002390200000001ull);  // src0: input 1, swizzle 0xE4, bit 49 (relative)
    b.U64(0x0004000100000000ull);  // its index: r0, swizzle 0x00, bit 50 (constant)
    b.U64(4);                      // the index constant
    b.U64(0x001C390600000000ull);  // src1: cb 0, swizzle 0xE4, bits 50, 51, 52
    b.U64(0x0000154100000004ull);  // second index: r4, type 1, swizzle 0x55
    b.U64(2);                      // second-dimension offset (bit 52)
    b.U64(7);                      // constant offset (bit 50)
    b.U32(0).U32(2);               // trailer, id 2
    // opcode 449: 72 bytes
    b.U32(449);                    // token
    b.U32(2);                      // explicit source count
    b.U64(0x000003C100000006ull);  // dst0 r6
    b.U64(0x000003C100000007ull);  // dst1 r7
    b.U32(1).U64(~0ull);           // tag 1, tag value -1
    b.U64(0x0000390100000008ull);  // src0 r8
    b.U32(7).U64(3);               // tag 7, tag value 3
    b.U64(0x0000391A00000000ull);  // src1: type 26, swizzle 0xE4
    b.U32(0).U32(3);               // trailer, id 3
    // opcode 236: 20 bytes
    b.U32(0x000010EC);             // token: opcode 236, condition selector 1 << 12
    b.U64(0x0000000100000000ull);  // src r0.x: type 1, swizzle 0x00
    b.U32(0).U32(4);               // trailer, id 4
    // opcode 233: 13 bytes, leaves the next instruction at an odd offset
    b.U32(233);       // token
    b.U8(1);          // scope attribute
    b.U32(0).U32(5);  // trailer, id 5
    // opcode 242: 16 bytes
    b.U32(242);       // token
    b.U32(5);         // target number
    b.U32(0).U32(6);  // trailer, id 6
    // opcode 237: 12 bytes
    b.U32(237);       // token
    b.U32(0).U32(7);  // trailer, id 7
    return b.data;
}

std::vector<uint8_t> EncodeAll(std::vector<Record>& program) {
    std::vector<uint8_t> out;
    for (Record& rec : program) {
        EXPECT_EQ(rec.r.ComputeEncodedSize(), kStatusOk);
        std::vector<uint8_t> space(rec.r.GetEncodedSize());
        uint32_t written = 0;
        EXPECT_EQ(rec.r.Encode(space.data(), static_cast<uint32_t>(space.size()), &written),
                  kStatusOk);
        EXPECT_EQ(written, space.size());
        // Once measured, the instruction is written the same without
        // measuring again.
        std::vector<uint8_t> again(space.size());
        EXPECT_EQ(rec.r.EncodeMeasured(again.data(), static_cast<uint32_t>(again.size()), &written),
                  kStatusOk);
        EXPECT_EQ(again, space);
        out.insert(out.end(), space.begin(), space.end());
    }
    return out;
}

TEST(ILTokenStream, ProgramEncodesToHandComputedBytesAndRoundTrips) {
    std::vector<Record> program(8);
    BuildProgram(program);
    const std::vector<uint8_t> expected = ExpectedProgramBytes();
    ASSERT_EQ(expected.size(), 28u + 44 + 84 + 72 + 20 + 13 + 16 + 12);
    const std::vector<uint8_t> encoded = EncodeAll(program);
    ASSERT_EQ(encoded, expected);

    // Decode back into fresh records, compare with the originals and re-encode.
    std::vector<Record> decoded(8);
    uint32_t offset = 0;
    for (size_t k = 0; k < decoded.size(); ++k) {
        uint32_t consumed = 0;
        ASSERT_EQ(decoded[k].r.Decode(encoded.data() + offset,
                                      static_cast<uint32_t>(encoded.size() - offset), &consumed),
                  kStatusOk)
            << "instruction " << k;
        EXPECT_EQ(consumed, program[k].r.GetEncodedSize());
        EXPECT_EQ(decoded[k].r.Hash(), program[k].r.Hash());
        EXPECT_EQ(decoded[k].r.GetId(), program[k].r.GetId());
        EXPECT_EQ(decoded[k].r.GetTrailerWord(), program[k].r.GetTrailerWord());
        offset += consumed;
    }
    EXPECT_EQ(offset, encoded.size());
    EXPECT_EQ(decoded[2].r.GetSourceRelativeIndexOffset(0), 4);
    EXPECT_EQ(decoded[2].r.GetSourceSecondIndex(1), 0x154100000004ull);
    EXPECT_EQ(decoded[2].r.GetSourceSecondOffset(1), 2);
    EXPECT_EQ(decoded[2].r.GetSourceOffset(1), 7);
    EXPECT_EQ(decoded[3].r.GetSourceCapacity(), 2u);
    EXPECT_EQ(decoded[3].r.GetSourceTagValue(1), 3);
    EXPECT_EQ(decoded[6].r.TargetNumber(), 5u);
    EXPECT_EQ(decoded[1].r.GetSourceLiteral(0, 1), 0x40000000u);
    EXPECT_EQ(EncodeAll(decoded), expected);
}

// A list measures each record once as it appends it: the stored copies carry
// the sizes of the golden program, and the stream it packs is those bytes.
TEST(ILTokenStream, AListAppendsEachRecordAtItsSizeAndPacksTheProgramsBytes) {
    std::vector<Record> program(8);
    BuildProgram(program);
    const uint32_t sizes[] = {28, 44, 84, 72, 20, 13, 16, 12};
    ILInstructionList* list = nullptr;
    ASSERT_EQ(ILInstructionList::Create(&list), kStatusOk);
    for (Record& rec : program) ASSERT_EQ(list->Append(rec.r), kStatusOk);
    ASSERT_EQ(list->Count(), 8u);
    for (uint32_t k = 0; k < 8; ++k) {
        ILInstruction* stored = nullptr;
        ASSERT_TRUE(list->At(k, &stored));
        EXPECT_EQ(stored->GetEncodedSize(), sizes[k]) << "instruction " << k;
        EXPECT_EQ(stored->Hash(), program[k].r.Hash()) << "instruction " << k;
    }
    ASSERT_EQ(list->Serialize(), kStatusOk);
    const uint8_t* bytes = list->stream.Flatten();
    ASSERT_NE(bytes, nullptr);
    const std::vector<uint8_t> packed(bytes, bytes + list->stream.TotalLength());
    EXPECT_EQ(packed, ExpectedProgramBytes());
    EXPECT_EQ(list->encodedCount, 8u);
    ILInstructionList::Release(&list);
}

TEST(ILTokenStream, DecodeRefusesEveryTruncation) {
    std::vector<Record> program(8);
    BuildProgram(program);
    const std::vector<uint8_t> encoded = EncodeAll(program);
    // Every prefix of the add (the third instruction) is too short.
    const uint32_t start = 28 + 44;
    Record r;
    for (uint32_t length = 0; length < 84; ++length) {
        uint32_t consumed = 0;
        EXPECT_EQ(r.r.Decode(encoded.data() + start, length, &consumed), kStatusFailed) << length;
        EXPECT_LE(consumed, length);
    }
}

TEST(ILTokenStream, DecodeChecksExplicitCountBeforeAllocating) {
    Bytes b;
    b.U32(449).U32(0xFFFFFFFF).U64(0).U64(0);
    Record r;
    uint32_t consumed = 0;
    EXPECT_EQ(r.r.Decode(b.data.data(), static_cast<uint32_t>(b.data.size()), &consumed),
              kStatusFailed);
    EXPECT_EQ(r.r.GetSourceCapacity(), 7u);
}

TEST(ILTokenStream, LiteralCountBeyondTheStreamIsRefused) {
    Bytes b;
    b.U32(1).U64(0x3C100000005ull).U64(0x39090000FFFFull).U32(0);
    Record r;
    uint32_t consumed = 0;
    EXPECT_EQ(r.r.Decode(b.data.data(), static_cast<uint32_t>(b.data.size()), &consumed),
              kStatusFailed);
}

TEST(ILTokenStream, SizesOfTheDocumentedMoves) {
    Record move;
    move.r.SetToken(1);
    move.r.SetDestination(0, 0x3C100000005ull);
    move.r.SetSource(0, 0x390100000003ull);
    EXPECT_EQ(move.r.ComputeEncodedSize(), kStatusOk);
    EXPECT_EQ(move.r.GetEncodedSize(), 28u);
    move.r.SetSource(0, 0x390900000004ull);
    EXPECT_EQ(move.r.ComputeEncodedSize(), kStatusOk);
    EXPECT_EQ(move.r.GetEncodedSize(), 44u);
}

struct MeasureCase {
    const char* name;
    uint32_t token;
    ILOperand destination;
    ILOperand destinationIndex;
    ILOperand source0;
    ILOperand sourceIndex;
    CompilerStatus status;
    uint32_t size;
};

constexpr ILOperand kTemp5 = 0x3C100000005ull;
constexpr ILOperand kTemp3 = 0x390100000003ull;
constexpr ILOperand kBit43 = 1ull << 43;

TEST(ILTokenStream, MeasuringRules) {
    const MeasureCase cases[] = {
        {"move", 1, kTemp5, kILDefaultSource, kTemp3, kILDefaultSource, kStatusOk, 28},
        // Relative destination index: swizzle 0xE4 is not replicated.
        {"dst index not replicated", 1, kTemp5 | kBit43, 0x390100000000ull, kTemp3,
         kILDefaultSource, kStatusFailed, 36},
        {"dst index replicated", 1, kTemp5 | kBit43, 0x100000000ull, kTemp3, kILDefaultSource,
         kStatusOk, 36},
        {"immediate with two literals", 1, kTemp5, kILDefaultSource, 0x390900000002ull,
         kILDefaultSource, kStatusFailed, 36},
        {"immediate replicated swizzle", 1, kTemp5, kILDefaultSource, 0x154900000001ull,
         kILDefaultSource, kStatusOk, 32},
        {"immediate swizzle 0x1B", 1, kTemp5, kILDefaultSource, 0x6C0900000001ull, kILDefaultSource,
         kStatusFailed, 32},
        {"constant register with bit 50", 1, kTemp5, kILDefaultSource,
         0x390700000003ull | 1ull << 50, kILDefaultSource, kStatusFailed, 28},
        {"unknown destination type", 1, 0x3C100000005ull | 40ull << 32, kILDefaultSource, kTemp3,
         kILDefaultSource, kStatusFailed, 28},
        {"sampler on a move", 1, kTemp5, kILDefaultSource, 0x390400000000ull, kILDefaultSource,
         kStatusFailed, 28},
        {"predicate source on a move", 1, kTemp5, kILDefaultSource, 0x000800000000ull,
         kILDefaultSource, kStatusFailed, 28},
        {"opcode beyond the table", 467, kTemp5, kILDefaultSource, kTemp3, kILDefaultSource,
         kStatusFailed, 12},
    };
    for (const MeasureCase& c : cases) {
        Record r;
        r.r.SetToken(c.token);
        r.r.SetDestination(0, c.destination);
        r.r.SetDestinationRelativeIndex(0, c.destinationIndex);
        r.r.SetSource(0, c.source0);
        r.r.SetSourceRelativeIndex(0, c.sourceIndex);
        EXPECT_EQ(r.r.ComputeEncodedSize(), c.status) << c.name;
        EXPECT_EQ(r.r.GetEncodedSize(), c.size) << c.name;
        if (ILOperandType(c.source0) == kILRegImmediate) {
            // Measuring normalises the swizzle of an immediate, even a refused one.
            EXPECT_EQ(ILOperandSwizzle(r.r.GetSource(0)), 0xE4u) << c.name;
            continue;
        }
        if (c.status != kStatusOk) {
            uint8_t space[64];
            uint32_t written = 99;
            EXPECT_EQ(r.r.Encode(space, sizeof space, &written), kStatusFailed) << c.name;
            EXPECT_EQ(written, 0u) << c.name;
        }
    }
}

TEST(ILTokenStream, CompareKindAndConditionSelectorAreRequired) {
    Record select;
    select.r.SetToken(4);
    select.r.SetDestination(0, kTemp5);
    for (uint32_t s = 0; s < 4; ++s) select.r.SetSource(s, kTemp3);
    EXPECT_EQ(select.r.ComputeEncodedSize(), kStatusFailed);
    EXPECT_EQ(select.r.GetEncodedSize(), 4u + 8 + 4 * 8 + 8);
    select.r.SetToken(4 | 2u << 9);
    EXPECT_EQ(select.r.ComputeEncodedSize(), kStatusOk);

    Record branch;
    branch.r.SetToken(236);
    branch.r.SetSource(0, 0x100000000ull);
    EXPECT_EQ(branch.r.ComputeEncodedSize(), kStatusFailed);
}

TEST(ILTokenStream, ExplicitSourceCountWritesTagPairsAndRefusesZeroTags) {
    Record r;
    ASSERT_EQ(r.r.SetOperandCapacity(2, 9), kStatusOk);
    r.r.SetToken(449);
    r.r.SetDestination(0, kTemp5);
    r.r.SetDestination(1, kTemp5);
    for (uint32_t s = 0; s < 9; ++s) {
        r.r.SetSourceTag(s, 1);
        r.r.SetSource(s, 0x390100000000ull | s);
    }
    ASSERT_EQ(r.r.ComputeEncodedSize(), kStatusOk);
    EXPECT_EQ(r.r.GetEncodedSize(), 4u + 4 + 2 * 8 + 9 * (12 + 8) + 8);
    std::vector<uint8_t> out(r.r.GetEncodedSize());
    uint32_t written = 0;
    ASSERT_EQ(r.r.Encode(out.data(), static_cast<uint32_t>(out.size()), &written), kStatusOk);
    uint32_t count = 0;
    memcpy(&count, out.data() + 4, 4);
    EXPECT_EQ(count, 9u);
    uint32_t tag = 0;
    memcpy(&tag, out.data() + 8 + 16 + 8 * 20, 4);  // tag of source 8
    EXPECT_EQ(tag, 1u);

    Record copy;
    ASSERT_EQ(copy.r.CopyFrom(r.r), kStatusOk);
    EXPECT_EQ(copy.r.GetSourceCapacity(), 9u);
    EXPECT_EQ(copy.r.GetSource(8), r.r.GetSource(8));
    EXPECT_EQ(copy.r.GetSourceTag(8), 1u);

    r.r.SetSourceTag(3, 0);
    EXPECT_EQ(r.r.ComputeEncodedSize(), kStatusFailed);
    EXPECT_EQ(r.r.Encode(out.data(), static_cast<uint32_t>(out.size()), &written), kStatusFailed);
}

TEST(ILTokenStream, EncodeNeverWritesPastItsSpace) {
    Record r;
    r.r.SetToken(1);
    r.r.SetDestination(0, kTemp5);
    r.r.SetSource(0, kTemp3);
    uint8_t space[40];
    memset(space, 0xAB, sizeof space);
    uint32_t written = 0;
    EXPECT_EQ(r.r.Encode(space, 27, &written), kStatusFailed);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(space[0], 0xAB);
    // An accepted destination type whose index flags the measuring does not
    // count would be written longer than measured.
    r.r.SetDestination(0, 0x3C800000005ull | kBit43);  // type 8
    EXPECT_EQ(r.r.ComputeEncodedSize(), kStatusOk);
    EXPECT_EQ(r.r.Encode(space, sizeof space, &written), kStatusFailed);
    // Writing it after the measuring stops at the measured size.
    memset(space, 0xAB, sizeof space);
    EXPECT_EQ(r.r.EncodeMeasured(space, sizeof space, &written), kStatusFailed);
    EXPECT_LE(written, r.r.GetEncodedSize());
    EXPECT_EQ(space[r.r.GetEncodedSize()], 0xAB);
}

TEST(ILTokenStream, ScopeAttributeIsNormalised) {
    Bytes b;
    b.U32(233).U8(7).U32(0).U32(0);
    Record r;
    uint32_t consumed = 0;
    ASSERT_EQ(r.r.Decode(b.data.data(), static_cast<uint32_t>(b.data.size()), &consumed),
              kStatusOk);
    EXPECT_EQ(consumed, 13u);
    EXPECT_EQ(r.r.GetScopeAttribute(), 1);
}

}  // namespace

}  // namespace il_token_stream_test
