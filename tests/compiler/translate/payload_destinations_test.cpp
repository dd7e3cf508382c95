#include "compiler/translate/payload_destinations.h"

#include <gtest/gtest.h>

#include <vector>

#include "compiler/ir/ir_kind0.h"
#include "tests/compiler/ir/ir_test_support.h"
#include "tests/compiler/translate/program_translator_test_support.h"

namespace {

// One destination of a test message: whether its register is fixed, the
// registers it spans, the register the translation gave it and the one it
// must end with.
struct Destination {
    bool fixed;
    uint8_t count;
    uint32_t before, after;
};

// The laid-out registers end at 12 (10 payload registers and 2 after them).
// A fixed destination takes the payload table's entry when it has a usable
// one; else it keeps the register the translation numbered it with, or gets
// a range of its own from register 12 on, in stream order; never register 0,
// the dispatch header. Other destinations and absent ones stay as they are.
TEST(PayloadDestinations, MessagesGetRegistersOfTheirOwnOffTheHeader) {
    constexpr uint32_t kUnassigned = 0xFEFEFEFEu;
    const struct {
        const char* name;
        uint32_t tableEntry;
        std::vector<std::vector<Destination>> messages;
        uint32_t limit;  // the laid-out registers' end afterwards
    } cases[] = {
        {"the table's entry", 7, {{{true, 2, 0, 7}}}, 12},
        {"an entry at the limit is not usable", 12, {{{true, 1, 0, 12}}}, 13},
        {"one range per message, in order",
         kUnassigned,
         {{{true, 3, 0, 12}}, {{true, 1, 0, 15}}, {{true, 2, 0, 16}}},
         18},
        {"a numbered register is kept", kUnassigned, {{{true, 2, 40, 40}, {true, 1, 0, 12}}}, 13},
        {"ordinary and absent destinations stay",
         kUnassigned,
         {{{false, 1, 0, 0}, {false, 1, 5, 5}, {true, 0, 0, 0}, {true, 2, 0, 12}}},
         14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DefaultArena a;
        IRInstructionStream stream(&a.arena);
        RegisterLayout layout(0, 1, 1, 1, 0);
        layout.fixedRegisterCount = 10;
        layout.registersAfterPayload = 2;
        layout.payloadDestinationTable[0] = c.tableEntry;
        std::vector<TestInstruction*> made;
        for (const std::vector<Destination>& m : c.messages) {
            TestInstruction* i =
                MakeInstruction(&a.arena, 13, 1007, 8, static_cast<uint8_t>(m.size()), 1);
            ASSERT_NE(i, nullptr);
            for (uint32_t d = 0; d < m.size(); ++d) {
                if (m[d].fixed) i->fixedMask |= 1u << d;
                i->Destination(d).registerCount = m[d].count;
                i->Destination(d).value = m[d].before;
            }
            made.push_back(i);
            ASSERT_TRUE(StatusSucceeded(stream.Append(i)));
        }
        PlacePayloadDestinations(&stream, &layout);
        for (uint32_t k = 0; k < made.size(); ++k)
            for (uint32_t d = 0; d < c.messages[k].size(); ++d)
                EXPECT_EQ(made[k]->Destination(d).value, c.messages[k][d].after)
                    << "message " << k << " destination " << d;
        EXPECT_EQ(layout.PayloadRegisterLimit(), c.limit);
        ClearStream(stream);
    }
}

// A constant-block read as the SIMD translators leave it: the result in r40
// and the payload (the header and the offset) at register 0. Its payload is
// the message's own range after the laid-out registers on every family; a
// result keeps its register.
TEST(PayloadDestinations, ConstantBlockReadsGetAPayloadOfTheirOwn) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(family);
        DefaultArena a;
        IRInstructionStream stream(&a.arena);
        RegisterLayout layout(0, 1, 1, 1, 0);
        layout.fixedRegisterCount = 10;
        layout.registersAfterPayload = 2;
        IRInstruction* read = nullptr;
        ASSERT_EQ(CreateKind0InstructionWithParam(&a.arena, 7, 8, 1, 0, 0, 0, &read,
                                                  MakeCompilerPlatformRecord(family)),
                  kStatusOk);
        ASSERT_EQ(read->destinationCount, 2u);
        read->Destination(0).value = 40;
        read->Destination(0).channel = kFullWriteMask;
        read->Destination(1).value = 0;
        ASSERT_TRUE(StatusSucceeded(stream.Append(read)));
        PlacePayloadDestinations(&stream, &layout);
        EXPECT_EQ(read->Destination(0).value, 40u);
        EXPECT_EQ(read->Destination(1).value, 12u);
        // No tied source keeps an old value of the payload.
        EXPECT_EQ(read->tiedSourceCount, 0u);
        ClearStream(stream);
    }
}

}  // namespace
