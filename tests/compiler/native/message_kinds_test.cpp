// Kind 13 (return-buffer entry messages) and kind 29 (render-target writes):
// set-up, the payload moves they make or skip, their descriptors and sends.
#include <gtest/gtest.h>

#include "compiler/native/header_field_instruction.h"
#include "compiler/native/render_target_write_instruction.h"
#include "compiler/native/return_buffer_instruction.h"
#include "compiler/native/surface_read_instruction.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/native/message_kind_support.h"

namespace message_kinds_test {

namespace {

constexpr int32_t kFamilies[] = {9, 10, 11, 12};

// ---- Kind 13 --------------------------------------------------------------------

Kind13Instruction* Entry(KindEncodeKit& k, uint32_t opcode, uint32_t sources, uint32_t extra,
                         ReturnBufferMessage message) {
    Kind13Instruction* i = nullptr;
    EXPECT_EQ(
        CreateKind13Instruction(&k.arena.arena, opcode, 8, sources, extra, message, &i, k.platform),
        1u);
    return k.Hold(i);
}

ReturnBufferMessage Layout(uint32_t layout, uint8_t eot = 0) {
    ReturnBufferMessage m;
    m.layout = layout;
    m.messageOffset = 3;
    m.endOfThread = eot;
    return m;
}

TEST(ReturnBufferKind, SetUpCountsPayloadSlots) {
    KindEncodeKit k(9);
    Kind13Instruction* whole = Entry(k, kIROpcodeEntryWrite, 15, 0, Layout(1));
    EXPECT_EQ(whole->destinationCount, 1);
    EXPECT_EQ(whole->Destination(0).registerCount, 15);
    EXPECT_EQ(whole->Source(0).registerCount, 1);
    EXPECT_TRUE(whole->IsFixedRegisterDestination(0));
    EXPECT_TRUE(whole->HasSideEffects());
    Kind13Instruction* half = Entry(k, kIROpcodeEntryWrite, 4, 1, Layout(0));
    EXPECT_EQ(half->Source(0).registerCount, 2);
    EXPECT_EQ(half->Destination(0).registerCount, 2);
    EXPECT_EQ(half->Destination(1).registerCount, 6);  // 4 + 2 - 1 rounded up
    EXPECT_FALSE(half->IsFixedRegisterDestination(0));
    Kind13Instruction* read = Entry(k, kIROpcodeEntryRead, 1, 1, Layout(1));
    EXPECT_FALSE(read->HasSideEffects());
    EXPECT_EQ(read->GetDestinationRegisterClass(1, 0), 1u);
    EXPECT_EQ(read->GetDestinationRegisterClass(0, 0), 2u);
    Kind13Instruction* none = nullptr;
    EXPECT_EQ(CreateKind13Instruction(&k.arena.arena, 1009, 8, 1, 0, Layout(1), &none, k.platform),
              2u);
    EXPECT_EQ(CreateKind13Instruction(&k.arena.arena, 1007, 8, 1, 0, Layout(1), &none,
                                      MakeCompilerPlatformRecord(13)),
              4u);
    EXPECT_EQ(none, nullptr);
}

// Sources at 40.. (header) and 50 + i, payload at 100.
void Fill(Kind13Instruction* i, uint32_t payload = 100) {
    i->Destination(i->destinationCount - 1u).value = payload;
    i->Source(0).value = 40;
    for (uint32_t s = 1; s < i->sourceCount; ++s) i->Source(s).value = 50 + s;
}

TEST(ReturnBufferKind, EntryWriteLengthsInBothLayouts) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind13Instruction* whole = Entry(k, kIROpcodeEntryWrite, 15, 0, Layout(1, 1));
        Fill(whole);
        ASSERT_EQ(k.Encode(whole), 1u);
        ASSERT_EQ(k.Count(), 16u);
        for (uint32_t n = 1; n < 15; ++n) {
            EXPECT_EQ(k.At(n)->GetDestinationRegister(), 100 + n);
            EXPECT_EQ(k.At(n)->GetSourceRegister(0), 50 + n);
            EXPECT_EQ(k.At(n)->GetMaskControl(), 0u);
        }
        NativeInstructionReader* send = k.At(15);
        EXPECT_EQ(send->Opcode(), uint32_t(kOpSend));
        EXPECT_EQ(send->GetMessageTarget(), 6u);
        EXPECT_EQ(send->GetSourceRegister(0), 100u);
        const uint32_t d = send->GetImmediate();
        EXPECT_EQ((d >> 25) & 15, 15u);
        EXPECT_EQ(d >> 31, 1u);
        EXPECT_EQ(d & 7, 0u);

        // Half layout: the same 14 data registers in 7 payload registers.
        KindEncodeKit h(family);
        Kind13Instruction* half = Entry(h, kIROpcodeEntryWrite, 15, 0, Layout(0));
        Fill(half);
        ASSERT_EQ(h.Encode(half), 1u);
        EXPECT_EQ((h.At(h.Count() - 1)->GetImmediate() >> 25) & 15, 8u);
        EXPECT_EQ(h.At(h.Count() - 1)->GetMaskControl(), 1u);
        EXPECT_EQ(h.At(1)->GetDestinationRegister(), 101u);
        EXPECT_EQ(h.At(2)->GetDestinationRegister(), 101u);
        EXPECT_EQ(GetBits(h.Bytes(2), 23, 21), 2u);
    }
}

TEST(ReturnBufferKind, EntryWritesLandInTheirEntriesOnTheInterpreter) {
    // Header r40 names entries 7 (dword 0) and 9 (dword 1) and holds the
    // per-slot offsets 2 and 5 in dwords 3 and 4, which only a write with
    // the per-slot flag adds; data r51 (and r52 for the entry write);
    // offset 3 units: rows of 8 dwords for the entry write, slots of 4 for
    // the single-register write.
    struct Case {
        uint32_t opcode;
        bool interleaved, perSlot;
        // The dwords each entry gets, in order from dword 0; 0 where the
        // message writes nothing.
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> first, second;
    };
    // Register r's low (l) or high (h) half, or all of it (w), as the
    // dwords the interpreter is given: 100 + e for r51, 200 + e for r52.
    auto part = [](uint32_t r, char which) {
        std::vector<uint32_t> v;
        const uint32_t from = which == 'h' ? 4 : 0, to = which == 'l' ? 4 : 8;
        for (uint32_t e = from; e < to; ++e) v.push_back((r == 51 ? 100 : 200) + e);
        return v;
    };
    auto join = [](std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const uint32_t kOne = kIROpcodeEntryWriteOne, kRows = kIROpcodeEntryWrite;
    const Case cases[] = {
        // Interleaved: vertex 0's halves into entry 7, vertex 1's into 9.
        {kRows,
         true,
         false,
         {{24, join(part(51, 'l'), part(52, 'l'))}},
         {{24, join(part(51, 'h'), part(52, 'h'))}}},
        {kRows,
         true,
         true,
         {{40, join(part(51, 'l'), part(52, 'l'))}},
         {{64, join(part(51, 'h'), part(52, 'h'))}}},
        // Plain: both registers whole into entry 7.
        {kRows, false, false, {{24, join(part(51, 'w'), part(52, 'w'))}}, {}},
        {kRows, false, true, {{40, join(part(51, 'w'), part(52, 'w'))}}, {}},
        // One register: a slot of each vertex, or the low half alone.
        {kOne, true, false, {{12, part(51, 'l')}}, {{12, part(51, 'h')}}},
        {kOne, true, true, {{20, part(51, 'l')}}, {{32, part(51, 'h')}}},
        {kOne, false, false, {{12, part(51, 'l')}}, {}},
        {kOne, false, true, {{20, part(51, 'l')}}, {}},
    };
    auto expected = [](const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& at) {
        std::vector<uint32_t> v;
        for (const auto& [first, words] : at) {
            v.resize(first, 0);
            v.insert(v.end(), words.begin(), words.end());
        }
        return v;
    };
    for (int32_t family : {9, 10, 11})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "family " << family << " opcode " << c.opcode << " interleaved "
                         << c.interleaved << " per-slot " << c.perSlot);
            ReturnBufferMessage message = Layout(1, 1);
            message.slotOffset = c.perSlot ? 1 : 0;
            KindEncodeKit k(family);
            Kind13Instruction* i = Entry(k, c.opcode, c.opcode == kOne ? 2 : 3, 0, message);
            Fill(i);
            if (!c.interleaved) i->SetNoInterleave();
            ASSERT_EQ(k.Encode(i), 1u);
            EuInterpreter eu(family);
            const uint32_t header[8] = {7, 9, 0, 2, 5, 0xff00, 0, 0};
            for (uint32_t e = 0; e < 8; ++e) {
                eu.Write<uint32_t>(40, e, header[e]);
                eu.Write<uint32_t>(51, e, 100 + e);
                eu.Write<uint32_t>(52, e, 200 + e);
            }
            const std::vector<uint8_t> code(k.Bytes(0), k.Bytes(0) + 16 * k.Count());
            ASSERT_TRUE(eu.Run(code.data(), static_cast<uint32_t>(code.size()), 0xff))
                << eu.Error();
            EXPECT_TRUE(eu.Ended());
            auto words = [&](uint32_t handle) {
                const std::vector<uint8_t>& entry = eu.Entries()[handle];
                std::vector<uint32_t> v(entry.size() / 4);
                if (!v.empty()) memcpy(v.data(), entry.data(), 4 * v.size());
                return v;
            };
            EXPECT_EQ(words(7), expected(c.first));
            EXPECT_EQ(words(9), expected(c.second));
        }
}

// An interleaved write under the execution mask: a vertex whose half of
// the channels is off keeps its entry as it was (a control-point pair whose
// second point does not exist writes one entry slot); a half with only
// some channels on is refused.
TEST(ReturnBufferKind, InterleavedEntryWritesStoreOnlyTheEnabledHalves) {
    struct Case {
        uint32_t dispatch;
        bool first, second;
    };
    const Case cases[] = {{0x0f, true, false}, {0xf0, false, true}, {0x00, false, false}};
    for (int32_t family : kFamilies) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "family " << family << " mask " << c.dispatch);
            KindEncodeKit k(family);
            Kind13Instruction* i = Entry(k, kIROpcodeEntryWrite, 2, 0, Layout(1));
            Fill(i);
            ASSERT_EQ(k.Encode(i), 1u);
            EuInterpreter eu(family);
            eu.Write<uint32_t>(40, 0, 7);
            eu.Write<uint32_t>(40, 1, 9);
            eu.Write<uint32_t>(40, 5, 0xff00);  // every dword of both halves enabled
            for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(51, e, 100 + e);
            const std::vector<uint8_t> code(k.Bytes(0), k.Bytes(0) + 16 * k.Count());
            ASSERT_TRUE(eu.Run(code.data(), static_cast<uint32_t>(code.size()), c.dispatch))
                << eu.Error();
            EXPECT_EQ(eu.Entries().count(7), c.first ? 1u : 0u);
            EXPECT_EQ(eu.Entries().count(9), c.second ? 1u : 0u);
            if (c.second) {
                uint32_t word = 0;
                memcpy(&word, eu.Entries()[9].data() + 96, 4);
                EXPECT_EQ(word, 104u);
            }
        }
        KindEncodeKit k(family);
        Kind13Instruction* i = Entry(k, kIROpcodeEntryWrite, 2, 0, Layout(1));
        Fill(i);
        ASSERT_EQ(k.Encode(i), 1u);
        EuInterpreter eu(family);
        const std::vector<uint8_t> code(k.Bytes(0), k.Bytes(0) + 16 * k.Count());
        EXPECT_FALSE(eu.Run(code.data(), static_cast<uint32_t>(code.size()), 0x3f));
        EXPECT_NE(eu.Error().find("half 1"), std::string::npos) << eu.Error();
    }
}

// An entry read (1010) brings one slot of each vertex's entry back: header
// r40 names entries 7 and 9 and holds the per-slot offsets 2 and 5, the
// message offset is 3 slots; the low half of the response comes from entry
// 7, the high half from entry 9, and what was never written reads 0. A
// read with the side-effect flag (descriptor bit 15 on families 9 and 10)
// brings back the same.
TEST(ReturnBufferKind, EntryReadsBringBackEachVertexsSlot) {
    for (int32_t family : kFamilies)
        for (const bool perSlot : {false, true})
            for (const bool sideEffect : {false, true}) {
                SCOPED_TRACE(testing::Message() << "family " << family << " per-slot " << perSlot
                                                << (sideEffect ? " side-effect" : ""));
                ReturnBufferMessage message = Layout(1);
                message.slotOffset = perSlot ? 1 : 0;
                message.sideEffect = sideEffect ? 1 : 0;
                KindEncodeKit k(family);
                Kind13Instruction* i = Entry(k, kIROpcodeEntryRead, 1, 1, message);
                i->Destination(0).value = 60;
                Fill(i);
                ASSERT_EQ(k.Encode(i), 1u);
                EuInterpreter eu(family);
                const uint32_t header[8] = {7, 9, 0, 2, 5, 0xff00, 0, 0};
                for (uint32_t e = 0; e < 8; ++e) {
                    eu.Write<uint32_t>(40, e, header[e]);
                    eu.Write<uint32_t>(60, e, 0xdead);
                }
                // Entry 7 holds 1000 + dword, entry 9 2000 + dword, up to slot 6;
                // slot 8 of entry 9 is past its end.
                for (const auto& [handle, base] : {std::pair{7u, 1000u}, std::pair{9u, 2000u}}) {
                    std::vector<uint32_t> words(handle == 7 ? 28 : 24);
                    for (uint32_t d = 0; d < words.size(); ++d) words[d] = base + d;
                    std::vector<uint8_t>& entry = eu.Entries()[handle];
                    entry.resize(4 * words.size());
                    memcpy(entry.data(), words.data(), entry.size());
                }
                const std::vector<uint8_t> code(k.Bytes(0), k.Bytes(0) + 16 * k.Count());
                if (family <= 10) {
                    // The send is the last instruction, its descriptor in bits 127:96.
                    uint32_t descriptor = 0;
                    memcpy(&descriptor, code.data() + code.size() - 4, 4);
                    EXPECT_EQ((descriptor >> 15) & 1u, sideEffect ? 1u : 0u) << Hex(descriptor);
                }
                ASSERT_TRUE(eu.Run(code.data(), static_cast<uint32_t>(code.size()), 0xff))
                    << eu.Error();
                const uint32_t first = perSlot ? 5 : 3, second = perSlot ? 8 : 3;
                for (uint32_t e = 0; e < 4; ++e) {
                    EXPECT_EQ(eu.Read<uint32_t>(60, e), 1000 + 4 * first + e) << e;
                    EXPECT_EQ(eu.Read<uint32_t>(60, 4 + e), perSlot ? 0 : 2000 + 4 * second + e)
                        << e;
                }
            }
}

// What the interpreter does not model in an entry read is refused: the
// handle in the upper half, offsets past the entries it keeps and a read
// that ends the thread.
TEST(ReturnBufferKind, EntryReadsTheInterpreterRefuses) {
    struct Case {
        uint32_t dword, value;
        bool sideEffect, eot;
        const char* error;
    };
    const Case cases[] = {
        {5, 0x1ff00, false, false, "upper half"},
        {3, 1u << 20, false, false, "beyond byte"},
        {5, 0xff00, false, true, "end of thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ReturnBufferMessage message = Layout(1, c.eot ? 1 : 0);
        message.slotOffset = 1;
        message.sideEffect = c.sideEffect ? 1 : 0;
        KindEncodeKit k(10);
        Kind13Instruction* i = Entry(k, kIROpcodeEntryRead, 1, 1, message);
        i->Destination(0).value = 60;
        Fill(i);
        ASSERT_EQ(k.Encode(i), 1u);
        EuInterpreter eu(10);
        eu.Write<uint32_t>(40, 0, 7);
        eu.Write<uint32_t>(40, c.dword, c.value);
        const std::vector<uint8_t> code(k.Bytes(0), k.Bytes(0) + 16 * k.Count());
        EXPECT_FALSE(eu.Run(code.data(), static_cast<uint32_t>(code.size()), 0xff));
        EXPECT_NE(eu.Error().find(c.error), std::string::npos) << eu.Error();
    }
}

// A geometry thread that counts its vertices at run time: two header field
// copies put the w of each instance's half of the count register (the
// next vertex's offset) into dwords 3 and 4, and the per-slot write puts
// each instance's vertex at its own offset of its own entry.
TEST(ReturnBufferKind, PerSlotOffsetsFromHeaderCopiesPlaceEachInstancesVertex) {
    for (int32_t family : {9, 10}) {
        SCOPED_TRACE(family);
        KindEncodeKit k(family);
        for (uint8_t half : {0, 1}) {
            Kind14Instruction* copy = nullptr;
            ASSERT_EQ(CreateKind14Instruction(&k.arena.arena, kIROpcodeHeaderCopy, 8, 2, 1,
                                              {0, 3u + half, 0, 32}, 1, half, &copy, k.platform),
                      1u);
            k.Hold(copy);
            copy->Destination(0).value = 40;
            copy->Source(0).value = 40;
            copy->Source(1).value = 30;
            copy->Source(1).channel = 3;
            ASSERT_EQ(k.Encode(copy), 1u);
        }
        ReturnBufferMessage message = Layout(1);
        message.messageOffset = 1;
        message.slotOffset = 1;
        Kind13Instruction* write = Entry(k, kIROpcodeEntryWrite, 3, 0, message);
        Fill(write);
        ASSERT_EQ(k.Encode(write), 1u);
        EuInterpreter eu(family);
        const uint32_t header[8] = {7, 9, 0, 0x55, 0x66, 0xff00, 0, 0};
        for (uint32_t e = 0; e < 8; ++e) {
            eu.Write<uint32_t>(40, e, header[e]);
            eu.Write<uint32_t>(30, e, e == 3 ? 2 : e == 7 ? 5 : 99);
            eu.Write<uint32_t>(51, e, 100 + e);
            eu.Write<uint32_t>(52, e, 200 + e);
        }
        const std::vector<uint8_t> code(k.Bytes(0), k.Bytes(0) + 16 * k.Count());
        ASSERT_TRUE(eu.Run(code.data(), static_cast<uint32_t>(code.size()), 0xff)) << eu.Error();
        // Units 1 + 2 and 1 + 5: dwords 24 and 48.
        const std::vector<uint8_t>& first = eu.Entries()[7];
        const std::vector<uint8_t>& second = eu.Entries()[9];
        ASSERT_EQ(first.size(), 4u * 32);
        ASSERT_EQ(second.size(), 4u * 56);
        for (uint32_t e = 0; e < 4; ++e) {
            auto word = [](const std::vector<uint8_t>& entry, uint32_t dword) {
                uint32_t v = 0;
                memcpy(&v, entry.data() + 4 * dword, 4);
                return v;
            };
            EXPECT_EQ(word(first, 24 + e), 100 + e);
            EXPECT_EQ(word(first, 28 + e), 200 + e);
            EXPECT_EQ(word(second, 48 + e), 104 + e);
            EXPECT_EQ(word(second, 52 + e), 204 + e);
        }
    }
}

// The interpreter refuses a header it does not model: the handle moved to
// the upper half (bit 16 of dword 5), or per-slot offsets that reach past
// the entries it keeps.
TEST(ReturnBufferKind, EntryWriteHeadersTheInterpreterRefuses) {
    struct Case {
        uint32_t dword, value;
        const char* error;
    };
    const Case cases[] = {
        {5, 0x1ff00, "upper half"},
        {3, 1u << 20, "beyond byte"},
        {4, 0xffffffffu, "beyond byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ReturnBufferMessage message = Layout(1, 1);
        message.slotOffset = 1;
        KindEncodeKit k(10);
        Kind13Instruction* i = Entry(k, kIROpcodeEntryWrite, 2, 0, message);
        Fill(i);
        ASSERT_EQ(k.Encode(i), 1u);
        EuInterpreter eu(10);
        eu.Write<uint32_t>(40, 0, 7);
        eu.Write<uint32_t>(40, 1, 9);
        eu.Write<uint32_t>(40, c.dword, c.value);
        const std::vector<uint8_t> code(k.Bytes(0), k.Bytes(0) + 16 * k.Count());
        EXPECT_FALSE(eu.Run(code.data(), static_cast<uint32_t>(code.size()), 0xff));
        EXPECT_NE(eu.Error().find(c.error), std::string::npos) << eu.Error();
        EXPECT_TRUE(eu.Entries().empty());
    }
}

TEST(ReturnBufferKind, EntryWriteAboveFifteenRegistersIsRefused) {
    KindEncodeKit k(10);
    Kind13Instruction* i = Entry(k, kIROpcodeEntryWrite, 16, 0, Layout(1));
    Fill(i);
    EXPECT_EQ(k.Encode(i), 2u);
    EXPECT_EQ(k.Count(), 16u);  // the moves stay, no send
    EXPECT_EQ(k.At(15)->Opcode(), uint32_t(kOpMove));
}

TEST(ReturnBufferKind, PlacedSourcesLeaveOnlyTheSend) {
    KindEncodeKit k(11);
    Kind13Instruction* i = Entry(k, kIROpcodeEntryWrite, 4, 0, Layout(1));
    i->Destination(0).value = 100;
    for (uint32_t s = 0; s < 4; ++s) i->Source(s).value = 100 + s;
    ASSERT_EQ(k.Encode(i), 1u);
    ASSERT_EQ(k.Count(), 1u);
    EXPECT_EQ((k.At(0)->GetImmediate() >> 25) & 15, 4u);
    // Interleave (bit 15 from family 11) is set in the whole layout unless turned off.
    EXPECT_EQ((k.At(0)->GetImmediate() >> 15) & 1, 1u);
    i->SetNoInterleave();
    ASSERT_EQ(k.Encode(i), 1u);
    EXPECT_EQ((k.At(1)->GetImmediate() >> 15) & 1, 0u);
}

TEST(ReturnBufferKind, HalfLayoutPairsHalvesOfOneRegister) {
    struct Case {
        uint32_t elementA, elementB;  // element offsets of the two sources
        uint32_t moves;               // data moves
        uint32_t verticalStride;      // of the first move
    };
    // Element offsets come from the IR register: odd registers are upper halves.
    class HalfEmitter : public NativeCodeEmitter {
      public:
        using NativeCodeEmitter::NativeCodeEmitter;
        uint32_t HardwareRegister(uint32_t r) override { return r / 2; }
        uint32_t ElementOffset(uint32_t r) override { return (r & 1) * 4; }
    };
    const Case cases[] = {{0, 4, 1, 4}, {0, 0, 1, 0}, {4, 0, 2, 0}};
    for (const Case& c : cases) {
        KindEncodeKit k(9);
        ThreadPayloadRecord payload = DefaultThreadPayload(9);
        OptionFlags options;
        HalfEmitter emitter(&options, payload, PlatformOfFamily(9));
        ASSERT_EQ(emitter.Initialise(), 1u);
        emitter.SetCodeBuffer(k.b.emitter->GetCodeBuffer());
        Kind13Instruction* i = Entry(k, kIROpcodeEntryWrite, 3, 0, Layout(0));
        i->Destination(0).value = 200;
        i->Source(0).value = 200;  // header in place
        i->Source(1).value = 60 + c.elementA / 4;
        i->Source(2).value = 60 + c.elementB / 4;
        ASSERT_EQ(i->Encode(&emitter), 1u);
        ASSERT_EQ(k.Count(), c.moves + 1) << c.elementA << c.elementB;
        EXPECT_EQ(GetBits(k.Bytes(0), 23, 21), c.moves == 1 ? 3u : 2u);
        EXPECT_EQ(k.At(0)->GetDestinationRegister(), 101u);
        if (c.moves == 1)
            EXPECT_EQ(GetBits(k.Bytes(0), 88, 85), c.verticalStride == 4 ? 3u : 0u);
        else
            EXPECT_EQ(GetBits(k.Bytes(1), 52, 48), 16u);  // element 4 of the upper half
        EXPECT_EQ((k.At(k.Count() - 1)->GetImmediate() >> 25) & 15, 2u);
        emitter.SetCodeBuffer(nullptr);
    }
}

TEST(ReturnBufferKind, OneRegisterWriteSetsTheHeaderBit) {
    KindEncodeKit k(9);
    Kind13Instruction* i = Entry(k, kIROpcodeEntryWriteOne, 2, 1, Layout(0));
    i->headerBit16 = 1;
    i->Destination(0).value = 30;
    i->Destination(1).value = 100;
    i->Source(0).value = 40;
    i->Source(1).value = 41;
    ASSERT_EQ(k.Encode(i), 1u);
    ASSERT_EQ(k.Count(), 5u);
    EXPECT_EQ(k.At(1)->Opcode(), uint32_t(kOpOr));
    EXPECT_EQ(k.At(1)->GetImmediate(), 0x10000u);
    EXPECT_EQ(GetBits(k.Bytes(1), 52, 48), 20u);  // dword 5
    EXPECT_EQ(k.At(2)->GetSourceRegister(0), 30u);
    EXPECT_EQ(k.At(3)->GetDestinationRegister(), 101u);
    const uint32_t d = k.At(4)->GetImmediate();
    EXPECT_EQ((d >> 25) & 15, 2u);
    EXPECT_EQ(d & 7, 1u);
    EuInterpreter eu(9);
    for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(40, e, 0xfffe0000u + e);
    std::vector<uint8_t> code = k.b.Code();
    code.resize(3 * 16);
    ASSERT_TRUE(eu.Run(code.data(), uint32_t(code.size()))) << eu.Error();
    EXPECT_EQ(eu.Read<uint32_t>(100, 5), 0xffff0005u);
    EXPECT_EQ(eu.Read<uint32_t>(100, 4), 0xfffe0004u);
}

TEST(ReturnBufferKind, ReadWithEndOfThreadHasNoResponse) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind13Instruction* i = Entry(k, kIROpcodeEntryRead, 1, 1, Layout(1, 1));
        i->Destination(0).value = 20;
        i->Destination(1).value = 100;
        i->Source(0).value = 100;
        ASSERT_EQ(k.Encode(i), 1u);
        ASSERT_EQ(k.Count(), 1u);
        NativeInstructionReader* r = k.At(0);
        EXPECT_EQ(r->GetDestinationRegisterFile(), uint32_t(kFileArchitecture));
        EXPECT_EQ((r->GetImmediate() >> 20) & 31, 0u);
        EXPECT_EQ(r->GetImmediate() & 7, 3u);
        i->message.endOfThread = 0;
        ASSERT_EQ(k.Encode(i), 1u);
        EXPECT_EQ(k.At(1)->GetDestinationRegister(), 20u);
        EXPECT_EQ((k.At(1)->GetImmediate() >> 20) & 31, 1u);
    }
}

TEST(ReturnBufferKind, RunTimeDescriptorGoesThroughTheAddressRegister) {
    for (uint32_t opcode : {kIROpcodeEntryMessage, kIROpcodeEntryMessageNoResponse}) {
        KindEncodeKit k(12);
        Kind13Instruction* i = Entry(k, opcode, 2, 0, Layout(1));
        i->Destination(0).value = 100;
        i->Source(0).value = 40;
        i->Source(1).value = 41;
        i->Source(1).channel = 0x02;  // z first
        ASSERT_EQ(k.Encode(i), 1u);
        ASSERT_EQ(k.Count(), 3u);
        NativeInstructionReader* orr = k.At(1);
        EXPECT_EQ(orr->Opcode(), uint32_t(kOpOr));
        EXPECT_TRUE(orr->IsVectorMode());
        EXPECT_EQ(orr->GetDestinationRegister(), 0x10u);
        EXPECT_EQ(GetBits(k.Bytes(1), 65, 64), 2u);
        const uint32_t d = orr->GetImmediate();
        EXPECT_EQ(d & 7, opcode == kIROpcodeEntryMessage ? 5u : 4u);
        EXPECT_EQ((d >> 20) & 31, opcode == kIROpcodeEntryMessage ? 1u : 0u);
        NativeInstructionReader* send = k.At(2);
        EXPECT_EQ(send->GetSourceRegisterFile(1), uint32_t(kFileArchitecture));
        EXPECT_EQ(send->GetDestinationRegisterFile(), opcode == kIROpcodeEntryMessage
                                                          ? uint32_t(kFileGeneral)
                                                          : uint32_t(kFileArchitecture));
    }
}

// ---- Kind 29 --------------------------------------------------------------------

TEST(RenderTargetWriteKind, ShapeTableFollowsTheGroups) {
    // Value sources per opcode: payload parts with the colour channels.
    struct Row {
        uint32_t opcode;
        uint32_t sources;
    };
    const Row rows[] = {{737, 4},  {744, 7}, {745, 1}, {746, 2},  {747, 8}, {750, 10},
                        {754, 10}, {762, 7}, {763, 9}, {770, 11}, {771, 5}, {778, 8},
                        {779, 1},  {780, 0}, {787, 3}, {788, 0},  {789, 1}, {797, 3}};
    for (const Row& r : rows) {
        const RenderTargetShape s = RenderTargetShapeOf(r.opcode);
        const uint32_t color = !s.color ? 0 : s.dualSource ? 8 : s.replicated ? 1 : 4;
        EXPECT_EQ(color + s.sourceZeroAlpha + s.outputMask + s.depth + s.stencil, r.sources)
            << r.opcode;
    }
    uint32_t rowsWithColor = 0;
    for (uint32_t op = 737; op <= 797; ++op) rowsWithColor += RenderTargetShapeOf(op).color;
    EXPECT_EQ(rowsWithColor, 43u);
    EXPECT_FALSE(RenderTargetShapeOf(798).color);
    EXPECT_TRUE(RenderTargetShapeOf(766).stencil);
    EXPECT_TRUE(RenderTargetShapeOf(748).depth);
    EXPECT_FALSE(RenderTargetShapeOf(748).outputMask);
}

Kind29Instruction* Write(KindEncodeKit& k, uint32_t opcode, uint8_t width, uint32_t target = 0,
                         uint8_t predicated = 0, uint8_t force = 0) {
    Kind29Instruction* i = nullptr;
    EXPECT_EQ(CreateKind29Instruction(&k.arena.arena, opcode, width, width / 8, target, predicated,
                                      k.platform, force, &i),
              1u);
    if (i == nullptr) return nullptr;
    k.Hold(i);
    i->Destination(0).value = 100;
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        i->Source(s).value = 10 + 2 * s;
        i->Source(s).flags = 0;
    }
    return i;
}

TEST(RenderTargetWriteKind, SetUpLaysOutPayloadAndHeader) {
    KindEncodeKit k(9);
    Kind29Instruction* i = Write(k, 738, 16);  // alpha, colour: header
    EXPECT_EQ(i->GetLeadingRegisterCount(), 1u);
    EXPECT_EQ(i->sourceCount, 5 + 2);
    EXPECT_EQ(i->Destination(0).registerCount, 2 + 2 + 8);
    EXPECT_EQ(i->Source(0).registerCount, 2);
    EXPECT_EQ(i->Source(6).registerCount, 1);
    Kind29Instruction* plain = Write(k, 755, 8, 0, 1);
    EXPECT_EQ(plain->GetLeadingRegisterCount(), 0u);
    EXPECT_EQ(plain->sourceCount, 4);
    EXPECT_EQ(plain->extraSourceCount, 1);
    EXPECT_EQ(plain->Destination(0).registerCount, 4);
    EXPECT_EQ(Write(k, 745, 8)->Destination(0).registerCount, 2);
    EXPECT_EQ(Write(k, 780, 8, 0, 0, 1)->GetLeadingRegisterCount(), 1u);
    EXPECT_EQ(i->GetFamilyCode(), 6u);
    KindEncodeKit k12(12);
    EXPECT_EQ(Write(k12, 755, 8)->GetFamilyCode(), 1u);
    Kind29Instruction* none = nullptr;
    EXPECT_EQ(CreateKind29Instruction(&k.arena.arena, 798, 8, 1, 0, 0, k.platform, 0, &none), 2u);
    EXPECT_EQ(CreateKind29Instruction(&k.arena.arena, 755, 8, 1, 0, 0,
                                      MakeCompilerPlatformRecord(8), 0, &none),
              4u);
}

// Which payload registers register allocation may fill straight from a
// source: only the parts the encoder copies unchanged.
TEST(RenderTargetWriteKind, PayloadTiesAndRegisterClasses) {
    KindEncodeKit k(9, 16);
    Kind29Instruction* colour = Write(k, 737, 16, 0, 0, 1);
    EXPECT_EQ(colour->sourceCount, 6);
    EXPECT_EQ(colour->Source(5).registerCount, 1);
    EXPECT_EQ(colour->Destination(0).registerCount, 10);
    EXPECT_EQ(colour->operandSize, 10);
    uint32_t source = 0, reg = 0;
    for (uint32_t n = 0; n < 10; ++n)
        EXPECT_FALSE(colour->FindNaturallyTiedSource(0, n, &source, &reg));
    // Source alpha (two registers after the header) is tied; the colour is not.
    Kind29Instruction* alpha = Write(k, 738, 16);
    ASSERT_TRUE(alpha->FindNaturallyTiedSource(0, 3, &source, &reg));
    EXPECT_EQ(source, 0u);
    EXPECT_EQ(reg, 1u);
    EXPECT_FALSE(alpha->FindNaturallyTiedSource(0, 1, &source, &reg));
    EXPECT_FALSE(alpha->FindNaturallyTiedSource(0, 4, &source, &reg));
    alpha->Source(0).flags = kOperandScalar;
    EXPECT_FALSE(alpha->FindNaturallyTiedSource(0, 3, &source, &reg));
    alpha->Source(0).flags = 0;
    alpha->flags |= kInstructionAllChannels;
    EXPECT_FALSE(alpha->FindNaturallyTiedSource(0, 3, &source, &reg));
    EXPECT_EQ(alpha->GetDestinationRegisterClass(0, 5), 1u);
    alpha->flags = 0;
    // Register classes: the header registers stay free, the rest follow the
    // channel group and the register's parity.
    EXPECT_EQ(alpha->GetDestinationRegisterClass(0, 1), 1u);
    EXPECT_EQ(alpha->GetDestinationRegisterClass(0, 2), 2u);
    EXPECT_EQ(alpha->GetDestinationRegisterClass(0, 3), 3u);
    alpha->channelGroup = 2;
    EXPECT_EQ(alpha->GetDestinationRegisterClass(0, 3), 5u);
    alpha->Destination(0).SetHalf(true);
    EXPECT_EQ(alpha->GetDestinationRegisterClass(0, 3), 11u);

    KindEncodeKit k8(9, 8);
    // Dual source with depth and trailing value: colour 2-9, depth 10 and
    // the trailing value 11 are never tied.
    Kind29Instruction* dual = Write(k8, 764, 8, 0, 0, 1);
    EXPECT_EQ(dual->Destination(0).registerCount, 12);
    for (uint32_t n = 0; n < 12; ++n)
        EXPECT_FALSE(dual->FindNaturallyTiedSource(0, n, &source, &reg));
    // Without colour data the colour registers stay reserved; a replicated
    // write without colour reserves none.
    EXPECT_EQ(Write(k, 780, 16)->Destination(0).registerCount, 8);
    EXPECT_EQ(Write(k, 780, 16)->sourceCount, 0);
    Kind29Instruction* replicated = nullptr;
    ASSERT_EQ(CreateKind29Instruction(&k.arena.arena, 789, 8, 1, 0, 0, k.platform, 1, &replicated),
              1u);
    k.Hold(replicated);
    EXPECT_EQ(replicated->Destination(0).registerCount, 3);
    EXPECT_EQ(Write(k8, 746, 8)->Source(1).registerCount, 2);
    EXPECT_EQ(Write(k8, 779, 8)->Source(0).registerCount, 1);
    EXPECT_TRUE(dual->HasSourceDestinationOverlap());
    dual->SetAuxWord(7);
    EXPECT_EQ(dual->GetAuxWord(), 7u);
}

TEST(RenderTargetWriteKind, Simd8WithoutHeaderSendsThePayloadOnly) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind29Instruction* i = Write(k, 755, 8);
        i->SetEndOfThread(1);
        ASSERT_EQ(k.Encode(i), 1u);
        ASSERT_EQ(k.Count(), 5u);
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(k.At(c)->GetDestinationRegister(), 100 + c);
            EXPECT_EQ(k.At(c)->GetSourceRegister(0), 10 + 2 * c);
        }
        NativeInstructionReader* send = k.At(4);
        EXPECT_EQ(send->Opcode(), uint32_t(kOpSendConditional));
        EXPECT_EQ(send->GetMessageTarget(), 5u);
        EXPECT_EQ(send->GetSourceRegister(0), 100u);
        const uint32_t d = send->GetImmediate();
        EXPECT_EQ((d >> 25) & 15, 4u);
        EXPECT_EQ((d >> 19) & 1, 0u);
        EXPECT_EQ(d >> 31, 1u);
        EXPECT_EQ((d >> 8) & 0x3f, 4u);
    }
}

TEST(RenderTargetWriteKind, Simd16HeaderWithAlphaMarkAndTargetIndex) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family, 16);
        Kind29Instruction* i = Write(k, 738, 16, 3);
        i->SetLastRenderTarget(1);
        ASSERT_EQ(k.Encode(i), 1u);
        // alpha, 4 colours, header copy x2, mark, index, send.
        ASSERT_EQ(k.Count(), 10u) << k.Listing();
        EXPECT_EQ(k.At(0)->GetDestinationRegister(), 102u);
        EXPECT_EQ(k.At(1)->GetDestinationRegister(), 104u);
        EXPECT_EQ(k.At(4)->GetDestinationRegister(), 110u);
        EXPECT_EQ(k.At(5)->GetDestinationRegister(), 101u);
        EXPECT_EQ(k.At(5)->GetSourceRegister(0), 10u + 2 * 6);
        EXPECT_EQ(k.At(6)->GetDestinationRegister(), 100u);
        EXPECT_EQ(k.At(6)->GetSourceRegister(0), 10u + 2 * 5);
        EXPECT_EQ(k.At(7)->Opcode(), uint32_t(kOpOr));
        EXPECT_EQ(k.At(7)->GetImmediate(), 0x800u);
        EXPECT_EQ(k.At(8)->GetImmediate(), 3u);
        EXPECT_EQ(GetBits(k.Bytes(8), 52, 48), 8u);  // element 2
        const uint32_t d = k.At(9)->GetImmediate();
        EXPECT_EQ((d >> 25) & 15, 12u);
        EXPECT_EQ((d >> 19) & 1, 1u);
        EXPECT_EQ((d >> 8) & 0x3f, 16u);
        EXPECT_EQ(k.At(9)->GetSourceType(0), uint32_t(kTypeUW));
    }
}

TEST(RenderTargetWriteKind, WithoutColourTheChannelRegistersStayReserved) {
    KindEncodeKit k(10);
    Kind29Instruction* i = Write(k, 782, 8);  // depth only, 16 channels? no: 780-787 SIMD16
    ASSERT_EQ(k.Encode(i), 1u);
    ASSERT_EQ(k.Count(), 2u);
    EXPECT_EQ(k.At(0)->GetDestinationRegister(), 104u);  // after 4 x 1 reserved registers
    EXPECT_EQ((k.At(1)->GetImmediate() >> 25) & 15, 6u);

    // Nothing at all: the message comes from the end of the register file.
    KindEncodeKit empty(10);
    Kind29Instruction* nothing = Write(empty, 790, 8);
    ASSERT_EQ(empty.Encode(nothing), 1u);
    ASSERT_EQ(empty.Count(), 1u);
    EXPECT_EQ(empty.At(0)->GetSourceRegister(0), 128u - 4u);
}

TEST(RenderTargetWriteKind, DualSourceHighHalfAndReplicatedColour) {
    KindEncodeKit k(11);
    Kind29Instruction* dual = Write(k, 753, 8);  // mask, 8 colours
    ASSERT_EQ(k.Encode(dual), 1u);
    ASSERT_EQ(k.Count(), 10u);
    EXPECT_EQ(GetBits(k.Bytes(0), 52, 48), 16u);  // word element 8
    EXPECT_EQ(k.At(0)->GetDestinationType(), uint32_t(kTypeUW));
    EXPECT_EQ((k.At(9)->GetImmediate() >> 8) & 7, 3u);
    EXPECT_EQ((k.At(9)->GetImmediate() >> 25) & 15, 9u);

    KindEncodeKit r(11);
    Kind29Instruction* replicated = Write(r, 779, 8);
    replicated->Source(0).value = 100;  // already in place: still moved
    ASSERT_EQ(r.Encode(replicated), 1u);
    ASSERT_EQ(r.Count(), 2u);
    EXPECT_EQ(r.At(0)->Opcode(), uint32_t(kOpMove));
    EXPECT_EQ((r.At(1)->GetImmediate() >> 25) & 15, 1u);
    EXPECT_EQ((r.At(1)->GetImmediate() >> 8) & 7, 1u);
}

TEST(RenderTargetWriteKind, PredicatedWriteCarriesThePredicate) {
    KindEncodeKit k(9);
    Kind29Instruction* i = Write(k, 755, 8, 0, 1);
    i->ExtraSource(0).value = 1;
    ASSERT_EQ(k.Encode(i), 1u);
    for (uint32_t n = 0; n < k.Count(); ++n) {
        EXPECT_EQ(GetBits(k.Bytes(n), 19, 16), 1u) << n;
        EXPECT_EQ(k.At(n)->GetFlagRegister(), 1u) << n;
    }
    EXPECT_EQ(k.Encode(Write(k, 755, 8)), 1u);
    Kind29Instruction* bad = Write(k, 755, 8);
    bad->opcode = 800;
    EXPECT_EQ(k.Encode(bad), 2u);
}

// ---- Kind 12 --------------------------------------------------------------------

Kind12Instruction* SurfaceRead(KindEncodeKit& k, uint32_t opcode, uint8_t width, uint8_t dynamic) {
    Kind12Instruction* i = nullptr;
    EXPECT_EQ(CreateKind12Instruction(&k.arena.arena, opcode, width, 1, dynamic, &i), 1u);
    if (i == nullptr) return nullptr;
    k.Hold(i);
    i->Destination(0).value = 20;
    i->Destination(0).channel = 0x3;
    i->Destination(1).value = 100;
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        i->Source(s).value = 40 + s;
        i->Source(s).flags = 0;
        i->Source(s).channel = kIdentitySwizzle;
    }
    i->SetSurfaceIndex(2);
    return i;
}

TEST(SurfaceReadKind, SetUpAndAddressMoves) {
    KindEncodeKit k(9, 4);
    Kind12Instruction* two = SurfaceRead(k, kIROpcodeSurfaceRead2, 4, 1);
    EXPECT_EQ(two->sourceCount, 3);
    EXPECT_EQ(two->Destination(1).registerCount, 3);
    EXPECT_EQ(two->GetSurfaceIndex(), 2u);
    two->SetSurfaceIndex(300);
    EXPECT_EQ(two->GetSurfaceIndex(), 2u);
    Kind12Instruction* none = nullptr;
    EXPECT_EQ(CreateKind12Instruction(&k.arena.arena, 1017, 4, 1, 0, &none), 2u);

    Kind12Instruction* one = SurfaceRead(k, kIROpcodeSurfaceRead1, 4, 0);
    ASSERT_EQ(k.Encode(one), 1u);
    ASSERT_EQ(k.Count(), 2u);
    EXPECT_EQ(GetBits(k.Bytes(0), 88, 85), 0u);  // SIMD4: the first vec4 replicated
    EXPECT_EQ(GetBits(k.Bytes(0), 51, 48), 1u);
    const uint32_t d = k.At(1)->GetImmediate();
    EXPECT_EQ((d >> 8) & 0xf, 0xcu);  // channels z and w disabled
    EXPECT_EQ(d & 0xff, 16u + 2u);
    EXPECT_EQ(k.At(1)->GetMessageTarget(), 10u);
}

TEST(SurfaceReadKind, Family10TargetsTheSamplerCache) {
    KindEncodeKit k(10, 8);
    Kind12Instruction* i = SurfaceRead(k, kIROpcodeSurfaceRead2, 8, 0);
    ASSERT_EQ(k.Encode(i), 1u);
    ASSERT_EQ(k.Count(), 3u);
    EXPECT_EQ(GetBits(k.Bytes(1), 51, 48), 2u);
    EXPECT_EQ(k.At(2)->GetMessageTarget(), 12u);
}

TEST(SurfaceReadKind, RunTimeIndexIsClampedToTheLimit) {
    for (int32_t family : {9, 10, 11, 12}) {
        KindEncodeKit k(family, 8);
        Kind12Instruction* i = SurfaceRead(k, kIROpcodeSurfaceRead1, 8, 1);
        ASSERT_EQ(k.Encode(i), 1u);
        ASSERT_EQ(k.Count(), 4u);
        EXPECT_EQ(k.At(3)->GetSourceRegisterFile(1), uint32_t(kFileArchitecture));
        const uint32_t base = k.At(2)->GetImmediate();
        for (uint32_t index : {3u, 40u}) {
            EuInterpreter eu(family);
            eu.Write<uint32_t>(41, 0, index);
            std::vector<uint8_t> code = k.b.Code();
            std::vector<uint8_t> setup(code.begin() + 16, code.begin() + 48);
            ASSERT_TRUE(eu.Run(setup.data(), uint32_t(setup.size()))) << eu.Error();
            uint32_t a0;
            memcpy(&a0, eu.state().address, 4);
            EXPECT_EQ(a0, base + (index < 15 ? index : 15u)) << family << " " << index;
        }
        // An immediate index folds into the descriptor at once.
        KindEncodeKit f(family, 8);
        Kind12Instruction* folded = SurfaceRead(f, kIROpcodeSurfaceRead1, 8, 1);
        folded->Source(1).flags = kOperandImmediate;
        folded->Source(1).value = 300;
        ASSERT_EQ(f.Encode(folded), 1u);
        ASSERT_EQ(f.Count(), 3u);
        EXPECT_EQ(f.At(1)->Opcode(), uint32_t(kOpMove));
        EXPECT_EQ(f.At(1)->GetImmediate(), (base & ~0xffu) | ((base + 15u) & 0xffu)) << family;
    }
}

}  // namespace

}  // namespace message_kinds_test
