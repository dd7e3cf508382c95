// Kind 50: the instrumentation classes of each core family, their set-up,
// counter increments and sequences, the epilogues and the final record
// write, read back field by field and, where no message is sent, run on the
// EU interpreter.
#include "compiler/ir/ir_kind50.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/native/instrumentation_epilogue.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind50_test {

namespace {

namespace word = instrumentation_word;
constexpr uint32_t kBaseD = 20, kBaseE = 30;
constexpr uint32_t kTimeArch = 0xC0, kStateArch = 0x70, kIpArch = 0xA0;

struct Kit : KindKit {
    explicit Kit(uint32_t family) : KindKit(family, 8) {
        layoutRow.baseD = kBaseD;
        layoutRow.baseE = kBaseE;
    }
    NativeInstructionReader* Read(uint32_t n) {
        NativeInstructionReader* r = Emitter()->Reader();
        r->instruction = At(n);
        r->DecodeOpcode();
        return r;
    }
    uint32_t WriteDescriptor(uint32_t mlen, uint32_t rlen, uint32_t header, uint32_t operation,
                             uint32_t target, uint32_t control, uint32_t bti) {
        return Emitter()->DescriptorBuilder()->BuildDataWriteDescriptor(
            mlen, rlen, header, 0, 0, operation, target, control, bti);
    }
    // Indexes of the instructions with the opcode.
    std::vector<uint32_t> Find(uint32_t opcode) {
        std::vector<uint32_t> found;
        for (uint32_t i = 0; i < InstructionCount(); ++i)
            if (OpcodeAt(i) == opcode) found.push_back(i);
        return found;
    }
    // Runs the code in front of instruction `end` on a fresh interpreter state.
    bool RunPrefix(EuInterpreter* eu, uint32_t end) {
        code = Code();
        const bool ok = eu->Run(code.data(), 16 * end);
        EXPECT_TRUE(ok) << eu->Error();
        return ok;
    }
};

Kind50Instruction* Make(Kit& k, uint32_t opcode, uint32_t clientMode = 1, uint8_t top = 0,
                        uint8_t width = 8) {
    Kind50Instruction* i = nullptr;
    EXPECT_EQ(CreateKind50Instruction(&k.arena.arena, opcode, clientMode, width, 1, 0, k.platform,
                                      top, &i),
              kStatusOk)
        << opcode;
    return k.Hold(i);
}

// Operand registers: destinations 40, 41, ...; sources 50, 51, ...; the
// extra destination 4 (the flag selector).
void Fill(Kind50Instruction* i) {
    for (uint32_t d = 0; d < i->destinationCount; ++d) SetRegister(i->Destination(d), 40 + d);
    for (uint32_t s = 0; s < i->sourceCount; ++s) SetRegister(i->Source(s), 50 + s);
    if (i->extraDestinationCount != 0) SetRegister(i->ExtraDestination(0), 4);
}

void SetRecord(Kind50Instruction* i, uint32_t mode, uint32_t guard = 0, uint32_t append = 0,
               uint32_t tag = 0x12345678u) {
    uint32_t record[kInstrumentationRecordWords] = {};
    record[word::kMode] = mode;
    record[word::kTag] = tag;
    record[word::kGuardEnable] = guard;
    record[word::kGroupLimit] = 3;
    record[word::kUnitMask] = 0x5;
    record[word::kThreadLimit] = 6;
    record[word::kAppendFlag] = append;
    i->SetInstrumentationRecord(record);
}

TEST(Kind50, FactoryChoosesTheFamilyClassAndItsSurfaceAnswers) {
    struct Row {
        uint32_t family, clientMode, operation, target, index;
    };
    const Row rows[] = {
        {9, 0, 11, 10, 6},
        {9, 3, 11, 10, 6},
        {10, 0, 14, 12, 6},
        {11, 3, 11, 12, 6},
        {12, 0, 14, 12, 4},
        {12, 3, 11, 12, 4},
        {kNextCoreFamily, 1, 14, 12, 6},
    };
    for (const Row& r : rows) {
        Kit k(r.family);
        Kind50Instruction* i = Make(k, 90, r.clientMode);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->kindId, 50);
        EXPECT_EQ(i->GetSurfaceOperation(), r.operation) << r.family;
        EXPECT_EQ(i->GetDataPortTarget(), r.target) << r.family;
        EXPECT_EQ(i->GetWriteTargetIndex(), r.index) << r.family;
        EXPECT_EQ(dynamic_cast<Kind50Instruction10*>(i) != nullptr, r.family != 9);
        EXPECT_EQ(dynamic_cast<Kind50Instruction12*>(i) != nullptr, r.family == 12);
    }
    Kit k(12);
    Kind50Instruction* i = reinterpret_cast<Kind50Instruction*>(1);
    CompilerPlatformRecord other = MakeCompilerPlatformRecord(8);
    EXPECT_EQ(CreateKind50Instruction(&k.arena.arena, 90, 1, 8, 1, 0, other, 0, &i), 6u);
    EXPECT_EQ(i, nullptr);
    // The missing form of the translators' opcode tables is refused.
    EXPECT_EQ(CreateKind50Instruction(&k.arena.arena, 1039, 1, 8, 1, 0, k.platform, 0, &i), 2u);
    EXPECT_EQ(i, nullptr);
}

TEST(Kind50, SetupCountsAndQueries) {
    struct Row {
        uint32_t opcode;
        uint8_t sources, destinations, extras, firstCount;
    };
    const Row rows[] = {
        {90, 0, 4, 1, 1}, {92, 0, 4, 1, 1},  {94, 0, 4, 1, 1},  {91, 4, 2, 1, 9}, {93, 4, 2, 1, 9},
        {95, 4, 2, 1, 9}, {103, 4, 2, 1, 9}, {96, 3, 0, 0, 0},  {97, 3, 0, 0, 0}, {98, 3, 0, 0, 0},
        {99, 4, 0, 0, 0}, {101, 4, 0, 0, 0}, {102, 1, 3, 1, 1},
    };
    Kit k(9);
    for (const Row& r : rows) {
        Kind50Instruction* i = Make(k, r.opcode);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->sourceCount, r.sources) << r.opcode;
        EXPECT_EQ(i->destinationCount, r.destinations) << r.opcode;
        EXPECT_EQ(i->extraDestinationCount, r.extras) << r.opcode;
        if (r.destinations != 0) {
            EXPECT_EQ(i->Destination(0).registerCount, r.firstCount);
        }
        if (r.destinations > 1) {
            EXPECT_EQ(i->Destination(1).registerCount, 1);
        }
        for (uint32_t s = 0; s < i->sourceCount; ++s) EXPECT_EQ(i->Source(s).registerCount, 1);
        EXPECT_EQ(i->flags, 0x20);
        EXPECT_TRUE(i->HasSideEffects());
        EXPECT_TRUE(i->IsOpcodeGroup21());
        EXPECT_TRUE(i->HasSourceDestinationOverlap());
    }
    EXPECT_TRUE(Make(k, 94)->IsFixedRegisterDestination(3));
    EXPECT_FALSE(Make(k, 94)->IsFixedRegisterDestination(0));
    EXPECT_FALSE(Make(k, 96)->IsFixedRegisterDestination(3));
    for (uint32_t d = 0; d < 4; ++d) EXPECT_TRUE(Make(k, 103)->IsFixedRegisterDestination(d));
    // All 66 words are copied, mode 0 included.
    uint32_t record[kInstrumentationRecordWords];
    for (uint32_t w = 0; w < kInstrumentationRecordWords; ++w) record[w] = w == 0 ? 0 : 1000 + w;
    Kind50Instruction* i = Make(k, 96);
    EXPECT_EQ(i->SetInstrumentationRecord(record), kStatusOk);
    EXPECT_EQ(i->RecordWord(0), 0u);
    EXPECT_EQ(i->RecordWord(65), 1065u);
}

TEST(Kind50, CounterIncrementFormsByFamilyAndClientMode) {
    struct Row {
        uint32_t family, clientMode;
        CompilerStatus status;
        uint32_t count, moveChannels, element, value, header, operation, target, bti;
    };
    const Row rows[] = {
        // Family 9: eight channels of 0, no header, the E base.
        {9, 0, 1, 2, 3, 0, 0, 0, 11, 10, kBaseE},
        // Family 12, client mode 0: one channel of 1 into element 7, header, D base.
        {12, 0, 1, 2, 0, 7, 1, 1, 14, 12, kBaseD},
        {10, 1, 1, 2, 0, 7, 1, 1, 14, 12, kBaseD},
        // Client mode 3: the family-9 form with the later operation answers.
        {12, 3, 1, 2, 3, 0, 0, 0, 11, 12, kBaseE},
        // Client mode 2: nothing.
        {12, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        Kit k(r.family);
        Kind50Instruction* i = Make(k, 90, r.clientMode);
        i->channelGroup = 1;
        EXPECT_EQ(i->EmitCounterIncrement(60, 61, k.Emitter(), k.Emitter()->RegionWriter()),
                  r.status);
        ASSERT_EQ(k.InstructionCount(), r.count) << r.family << " " << r.clientMode;
        if (r.count == 0) continue;
        NativeInstructionReader* m = k.Read(0);
        EXPECT_EQ(m->Opcode(), uint32_t{kOpMove});
        EXPECT_EQ(m->ExecutionSize(), r.moveChannels);
        EXPECT_EQ(m->GetDestinationRegister(), 61u);
        EXPECT_EQ(GetBits(m->instruction, 52, 48), 4 * r.element);
        EXPECT_EQ(m->GetImmediate(), r.value);
        EXPECT_EQ(m->GetMaskControl(), 1u);
        NativeInstructionReader* s = k.Read(1);
        EXPECT_EQ(s->Opcode(), uint32_t{kOpSend});
        EXPECT_EQ(s->ExecutionSize(), 0u);
        EXPECT_EQ(s->GetMessageTarget(), r.target);
        EXPECT_EQ(s->GetDestinationRegister(), 60u);
        EXPECT_EQ(s->GetSourceRegister(0), 61u);
        EXPECT_EQ(s->GetImmediate(), k.WriteDescriptor(1, 1, r.header, r.operation,
                                                       i->GetWriteTargetIndex(), 53, r.bti));
    }
}

TEST(Kind50, ReturnBufferAtomicByClientMode) {
    struct Row {
        uint32_t clientMode;
        CompilerStatus status;
        uint32_t value, offset;
    };
    for (const Row& r : {Row{0, 1, 128, 0}, Row{1, 1, 508, kBaseE}, Row{2, 2, 0, 0}}) {
        Kit k(12);
        auto* i = static_cast<Kind50Instruction10*>(Make(k, 90, r.clientMode));
        EXPECT_EQ(i->EmitReturnBufferAtomic(60, 61, k.Emitter(), k.Emitter()->RegionWriter()),
                  r.status);
        if (r.status != 1) {
            EXPECT_EQ(k.InstructionCount(), 0u);
            continue;
        }
        ASSERT_EQ(k.InstructionCount(), 2u);
        EXPECT_EQ(k.Read(0)->GetImmediate(), r.value);
        NativeInstructionReader* s = k.Read(1);
        EXPECT_EQ(s->GetMessageTarget(), 6u);
        EXPECT_EQ(s->GetImmediate(),
                  k.Emitter()->DescriptorBuilder()->BuildReturnBufferAtomicIndexedDescriptor(
                      1, 1, 0, 1, r.offset, 0));
    }
}

// Placeholder jumps (adds of 0xAABBCCDD into time) in the emitted code.
uint32_t PlaceholderJumps(Kit& k) {
    uint32_t n = 0;
    for (uint32_t a : k.Find(kOpAdd))
        if (k.Read(a)->GetImmediate() == 0xAABBCCDDu) ++n;
    return n;
}

TEST(Kind50, StartSequencesGuardsAndMarkers) {
    struct Row {
        uint32_t opcode, mode, guard;
        uint32_t compares, markerA;
        bool rangeStart;
    };
    const Row rows[] = {
        {90, 1, 0, 0, 0, false},          {90, 1, 1, 3, 0, false}, {92, 2, 0, 0, 0, false},
        {92, 3, 0, 0, 0xDEADBEE0u, true}, {94, 4, 0, 0, 0, false}, {94, 5, 1, 3, 0xDEADBEE0u, true},
        {102, 8, 1, 3, 0, false},
    };
    for (const Row& r : rows) {
        Kit k(12);
        Kind50Instruction* i = Make(k, r.opcode, 0);
        Fill(i);
        SetRecord(i, r.mode, r.guard);
        ASSERT_EQ(k.Encode(i), kStatusOk) << r.opcode;
        const std::string at = std::to_string(r.opcode) + "/" + std::to_string(r.mode);
        EXPECT_EQ(k.Find(kOpCompare).size(), r.compares) << at;
        EXPECT_EQ(PlaceholderJumps(k), r.compares) << at;
        // Each is the guards' placeholder form, which the compile driver's
        // join recognises, on the flag the compares write.
        for (uint32_t a : k.Find(kOpAdd)) {
            if (k.Read(a)->GetImmediate() != 0xAABBCCDDu) continue;
            EncodeGuardJump(k.Emitter()->RegionWriter(), k.Emitter()->RegisterMap(), kTimeArch, 4);
            EXPECT_EQ(memcmp(k.At(a), k.Emitter()->RegionWriter()->Bytes(), 16), 0) << at;
        }
        // Every instruction runs whatever the channel mask.
        for (uint32_t n = 0; n < k.InstructionCount(); ++n)
            EXPECT_EQ(k.Read(n)->GetMaskControl(), 1u) << at << " " << n;
        bool start = false, markerA = false;
        for (uint32_t m : k.Find(kOpMove)) {
            NativeInstructionReader* rd = k.Read(m);
            if (rd->GetSourceRegisterFile(0) != kFileImmediate) continue;
            start |= rd->GetImmediate() == 0xDEADBEE3u;
            markerA |= r.markerA != 0 && rd->GetImmediate() == r.markerA;
        }
        EXPECT_EQ(start, r.rangeStart) << at;
        EXPECT_EQ(markerA, r.markerA != 0) << at;
        // One counter send.
        EXPECT_EQ(k.Find(kOpSend).size(), 1u) << at;
    }
}

TEST(Kind50, GuardsRunOnTheInterpreter) {
    // Guard A on its own: group field (state bits 12-14) against the limit.
    for (uint32_t group : {2u, 3u, 4u}) {
        Kit k(12);
        Kind50Instruction* i = Make(k, 90, 0);
        Fill(i);
        SetRecord(i, 1, 1);
        ASSERT_EQ(k.Encode(i), kStatusOk);
        EuInterpreter eu(12);
        eu.state().threadState[0] = group << 12 | 5;
        // Up to the compare of guard A (shift, and, compare).
        ASSERT_TRUE(k.RunPrefix(&eu, 3));
        EXPECT_EQ(eu.state().flags[0] & 1u, group > 3 ? 1u : 0u) << group;
        EXPECT_EQ(eu.Read<uint16_t>(40, 0), group);
    }
}

// The three guards run as the compile driver leaves them: each placeholder
// becomes an add to ip past the guards. A thread outside the group limit
// must leave at guard A whichever flag register the selector names, and one
// inside it must run on.
TEST(Kind50, GuardJumpsReadTheFlagTheirCompareWrote) {
    for (uint32_t family : {9u, 12u}) {
        for (uint32_t selector : {0u, 1u, 2u, 3u}) {
            for (uint32_t group : {2u, 4u}) {
                Kit k(family);
                Kind50Instruction* i = Make(k, 90, 0);
                Fill(i);
                SetRegister(i->ExtraDestination(0), selector);
                SetRecord(i, 1, 1);
                ASSERT_EQ(k.Encode(i), kStatusOk);
                std::vector<uint32_t> jumps;
                for (uint32_t a : k.Find(kOpAdd))
                    if (k.Read(a)->GetImmediate() == 0xAABBCCDDu) jumps.push_back(a);
                ASSERT_EQ(jumps.size(), 3u);
                const uint32_t end = jumps.back() + 1;
                std::vector<uint8_t> code = k.Code();
                code.resize(16 * end);
                NativeInstructionWriter* w = k.Emitter()->RegionWriter();
                const uint32_t ip = k.Emitter()->RegisterMap()->Encode(kIpArch, 0);
                for (uint32_t j : jumps) {
                    memcpy(w->instruction, code.data() + 16 * j, 16);
                    w->SetDestinationArchitectureRegister(ip, 0);
                    w->SetSourceImmediate(1, 16 * (end - j), kTypeUD);
                    memcpy(code.data() + 16 * j, w->instruction, 16);
                }
                EuInterpreter eu(static_cast<int32_t>(family));
                eu.state().threadState[0] = group << 12 | 5;  // thread 5 of 6
                ASSERT_TRUE(eu.Run(code.data(), 16 * end)) << eu.Error();
                const std::string at = std::to_string(family) + "/" + std::to_string(selector) +
                                       "/" + std::to_string(group);
                // Guard C's first move (the unit mask into s.1) runs only
                // when guard A let the thread through.
                EXPECT_EQ(eu.Read<uint32_t>(40, 1), group > 3 ? 0u : 0x5u) << at;
            }
        }
    }
}

TEST(Kind50, SlotSequencesAddressTheModesSlots) {
    struct Row {
        uint32_t opcode, mode, index;
        uint8_t top;
        uint32_t reg, element, type;
    };
    // Sources 50, 51, 52, 53; T = 128.
    const Row rows[] = {
        {96, 2, 0, 0, 51, 6, kTypeUW},   {96, 2, 9, 0, 51, 15, kTypeUW},
        {96, 2, 10, 0, 50, 0, kTypeUW},  {96, 3, 25, 0, 50, 15, kTypeUW},
        {96, 2, 26, 0, 0, 0, kTypeUW},   {96, 2, 3, 1, 126, 9, kTypeUW},
        {98, 2, 12, 1, 127, 2, kTypeUW}, {99, 2, 0, 0, 52, 6, kTypeUW},
        {100, 4, 3, 0, 51, 7, kTypeUD},  {101, 5, 4, 0, 52, 0, kTypeUD},
        {99, 4, 19, 0, 53, 7, kTypeUD},  {99, 4, 20, 0, 0, 0, kTypeUD},
    };
    for (const Row& r : rows) {
        Kit k(9);
        Kind50Instruction* i = Make(k, r.opcode, 3, r.top);
        Fill(i);
        SetRecord(i, r.mode);
        i->SetEntryIndex(r.index);
        const std::string at = std::to_string(r.opcode) + " mode " + std::to_string(r.mode) +
                               " index " + std::to_string(r.index);
        ASSERT_EQ(k.Encode(i), kStatusOk) << at;
        ASSERT_EQ(k.InstructionCount(), 1u) << at;
        NativeInstructionReader* m = k.Read(0);
        EXPECT_EQ(m->Opcode(), uint32_t{kOpMove});
        EXPECT_EQ(m->ExecutionSize(), 0u);
        EXPECT_EQ(m->GetDestinationRegister(), r.reg) << at;
        EXPECT_EQ(GetBits(m->instruction, 52, 48), r.element * WriterElementSize(r.type)) << at;
        EXPECT_EQ(m->GetDestinationType(), r.type) << at;
        if (r.opcode == 96 || r.opcode == 98) {
            EXPECT_EQ(m->GetSourceRegisterFile(0), kFileArchitecture);
            EXPECT_EQ(m->GetSourceArchitectureRegisterClass(0), kTimeArch);
            // 98 reads timestamp word 6 instead of word 0.
            EXPECT_EQ(m->GetSourceSubregister(0), r.opcode == 98 ? 12u : 0u) << at;
        } else {
            EXPECT_EQ(m->GetSourceRegister(0), 50u);
        }
    }
    // Outside modes 2-5 nothing is emitted.
    for (uint32_t mode : {0u, 1u, 8u}) {
        Kit k(9);
        Kind50Instruction* i = Make(k, 96, 3);
        Fill(i);
        SetRecord(i, mode);
        EXPECT_EQ(k.Encode(i), kStatusFailed) << mode;
        EXPECT_EQ(k.InstructionCount(), 0u);
    }
}

TEST(Kind50, ElapsedTimeAddsTheDifferenceIntoTheSlot) {
    Kit k(12);
    Kind50Instruction* i = Make(k, 97, 0);
    Fill(i);
    SetRecord(i, 4);
    i->SetEntryIndex(5);  // register 51 (source 1), element 1
    ASSERT_EQ(k.Encode(i), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 4u);
    EXPECT_EQ(k.Read(1)->GetSourceRegister(1), 50u);
    EuInterpreter eu(12);
    eu.Write<uint32_t>(50, 1, 7);    // the last mark
    eu.Write<uint32_t>(51, 1, 100);  // the slot
    ASSERT_TRUE(k.Run(&eu));
    // The interpreter's timestamp counts executed instructions: the last
    // move reads it three instructions after the first.
    const uint32_t now = eu.Read<uint32_t>(50, 3);
    EXPECT_EQ(eu.Read<uint32_t>(51, 1), 100u + (now - 7u));
    EXPECT_EQ(eu.Read<uint32_t>(50, 1), now + 3);
}

TEST(Kind50, EndSequencesBuildTheRecordAddresses) {
    struct Row {
        uint32_t opcode, mode, append;
        uint32_t sends, compares;
    };
    const Row rows[] = {
        {91, 1, 0, 1, 0}, {91, 1, 1, 3, 1}, {93, 2, 0, 1, 0},  {93, 3, 1, 3, 1},
        {95, 4, 0, 2, 0}, {95, 5, 1, 4, 1}, {103, 8, 0, 1, 0}, {103, 8, 1, 3, 1},
    };
    for (const Row& r : rows) {
        Kit k(12);
        Kind50Instruction* i = Make(k, r.opcode, 3);
        Fill(i);
        SetRegister(i->Source(2), 16);
        i->Source(2).flags |= kOperandImmediate;
        SetRecord(i, r.mode, 0, r.append);
        const std::string at = std::to_string(r.opcode) + "/" + std::to_string(r.append);
        ASSERT_EQ(k.Encode(i), kStatusOk) << at;
        const std::vector<uint32_t> sends = k.Find(kOpSend);
        EXPECT_EQ(sends.size(), r.sends) << at;
        EXPECT_EQ(k.Find(kOpCompare).size(), r.compares) << at;
        // The first record write goes to the data port with the family's target.
        NativeInstructionReader* s = k.Read(sends[0]);
        EXPECT_EQ(s->GetMessageTarget(), 12u) << at;
        const bool longRecord = r.opcode == 93 || r.opcode == 95;
        EXPECT_EQ(s->GetImmediate(),
                  k.WriteDescriptor(longRecord ? 6 : 3, 0, 0, 9, 4, longRecord ? 30 : 46, kBaseD))
            << at;
        EXPECT_EQ(s->GetSourceRegister(0), 40u) << at;
        // The vector moves: eight channels of the high half first.
        bool high = false;
        for (uint32_t m : k.Find(kOpMove)) {
            NativeInstructionReader* rd = k.Read(m);
            if (rd->GetSourceRegisterFile(0) != kFileImmediate) continue;
            if (rd->GetImmediate() == 0x77665544u) {
                EXPECT_EQ(rd->ExecutionSize(), 3u);
                high = true;
            }
            if (rd->GetImmediate() == 0x33221100u) {
                EXPECT_TRUE(high) << at;
                EXPECT_EQ(rd->ExecutionSize(), 2u);
            }
        }
        EXPECT_TRUE(high) << at;
    }
}

TEST(Kind50, EndSequenceAddressesOnTheInterpreter) {
    // Opcode 93 without the append flag: D = (c.0 << 4) + 0,0,1,1,6,6,7,7 and
    // D+1 = D + 8, up to the record write.
    struct Row {
        uint32_t opcode, mode, scale;
    };
    for (const Row& r : {Row{93, 2, 16}, Row{95, 4, 24}}) {
        Kit k(12);
        Kind50Instruction* i = Make(k, r.opcode, 3);
        Fill(i);
        SetRegister(i->Source(2), 16);
        i->Source(2).flags |= kOperandImmediate;
        SetRecord(i, r.mode, 0, 0);
        ASSERT_EQ(k.Encode(i), kStatusOk);
        EuInterpreter eu(12);
        const uint32_t index = 5;
        eu.Write<uint32_t>(r.opcode == 93 ? 51 : 50, 0, index);
        ASSERT_TRUE(k.RunPrefix(&eu, k.Find(kOpSend)[0]));
        static const uint32_t kOffsets[8] = {0, 0, 1, 1, 6, 6, 7, 7};
        for (uint32_t ch = 0; ch < 8; ++ch) {
            EXPECT_EQ(eu.Read<uint32_t>(40, ch), index * r.scale + kOffsets[ch]) << ch;
            EXPECT_EQ(eu.Read<uint32_t>(41, ch), index * r.scale + kOffsets[ch] + 8) << ch;
        }
    }
}

TEST(Kind50, EncodersStopAtTheFirstFailedAppend) {
    Kit k(12);
    Kind50Instruction* i = Make(k, 93, 3);
    Fill(i);
    SetRecord(i, 3, 1, 1);
    k.Emitter()->SetCodeBuffer(nullptr);
    EXPECT_EQ(k.Encode(i), 2u);
}

// ---- Epilogues and the final record write ----

struct EpilogueRow {
    uint32_t group;  // 1, 2 (modes 2 and 3) or 4 (modes 4 and 5)
    uint8_t append;
    bool extended;
    uint32_t writes;
};

CompilerStatus RunEpilogue(Kit& k, const EpilogueRow& r, ChunkedBuffer* buffer) {
    if (r.group == 1) return AppendEpilogueMode1(r.append, 0xABCDEF12u, k.Emitter(), buffer);
    if (r.group == 2)
        return AppendEpilogueModes2And3(r.append, 0xABCDEF12u, r.extended, k.Emitter(), buffer);
    return AppendEpilogueModes4And5(r.append, 0xABCDEF12u, r.extended, k.Emitter(), buffer);
}

TEST(InstrumentationEpilogue, WritesEachModesRecordsIntoTheBuffer) {
    const EpilogueRow rows[] = {
        {1, 0, false, 1}, {1, 1, true, 1}, {2, 0, false, 2},
        {2, 1, true, 2},  {4, 0, true, 3}, {4, 1, false, 3},
    };
    for (const EpilogueRow& r : rows) {
        for (uint32_t family : {9u, 12u}) {
            Kit k(family);
            ChunkedBuffer* buffer = new ChunkedBuffer();
            EXPECT_EQ(RunEpilogue(k, r, buffer), kStatusOk);
            // Nothing went through the emitter.
            EXPECT_EQ(k.InstructionCount(), 0u);
            const uint32_t size = buffer->TotalLength();
            std::vector<uint8_t> bytes(buffer->Flatten(), buffer->Flatten() + size);
            delete buffer;
            uint32_t sends = 0, markers = 0, compares = 0;
            NativeInstructionReader* rd = k.Emitter()->Reader();
            for (uint32_t at = 0; at < size; at += 16) {
                rd->instruction = &bytes[at];
                rd->DecodeOpcode();
                EXPECT_EQ(rd->GetMaskControl(), 1u);
                if (rd->Opcode() == kOpCompare) ++compares;
                if (rd->Opcode() == kOpSend && rd->GetMessageTarget() != 3) {
                    ++sends;
                    EXPECT_EQ(rd->GetMessageTarget(), family == 9 ? 10u : 12u);
                    EXPECT_EQ(rd->GetImmediate(),
                              k.WriteDescriptor(3, 0, 0, 9, family == 12 ? 4 : 6, 46, kBaseD));
                }
                if (rd->Opcode() == kOpMove && rd->GetSourceRegisterFile(0) == kFileImmediate &&
                    rd->GetImmediate() == 0xDEADBEE4u)
                    ++markers;
            }
            const std::string at = std::to_string(r.group) + "/" + std::to_string(r.append);
            EXPECT_EQ(sends, r.writes + r.append) << at;
            EXPECT_EQ(compares, r.append) << at;
            // Mode 1 never writes the marker.
            EXPECT_EQ(markers, r.group != 1 && r.extended ? 1u : 0u) << at;
        }
    }
}

TEST(InstrumentationEpilogue, ModesFourAndFiveAddressThreeRecords) {
    Kit k(12);
    ChunkedBuffer* buffer = new ChunkedBuffer();
    ASSERT_EQ(AppendEpilogueModes4And5(0, 0x100, false, k.Emitter(), buffer), kStatusOk);
    std::vector<uint8_t> code(buffer->Flatten(), buffer->Flatten() + buffer->TotalLength());
    delete buffer;
    // Run up to each record write, with the writes before it turned into
    // no-ops (the interpreter does not send them).
    NativeInstructionReader* rd = k.Emitter()->Reader();
    std::vector<uint32_t> sends;
    for (uint32_t at = 0; at < code.size(); at += 16) {
        rd->instruction = &code[at];
        if (rd->DecodeOpcode() == kOpSend) sends.push_back(at);
    }
    ASSERT_EQ(sends.size(), 3u);
    std::vector<uint8_t> quiet = code;
    for (uint32_t at : sends) quiet[at] = static_cast<uint8_t>((quiet[at] & 0x80) | kOpNop);
    const uint32_t P = 128 - 5, S = 128 - 3;
    static const uint32_t kOffsets[8] = {0, 0, 1, 1, 6, 6, 7, 7};
    static const uint32_t kRecordWords[3] = {0x42u | 0x100u | 16u, 0x1111u, 0x2222u};
    for (uint32_t n = 0; n < 3; ++n) {
        EuInterpreter eu(12);
        eu.Write<uint32_t>(S, 0, 2);
        eu.Write<uint32_t>(126, 0, 0x1111);
        eu.Write<uint32_t>(127, 0, 0x2222);
        eu.state().threadState[0] = 0x42000000u;  // state.1:uw = 0x4200
        ASSERT_TRUE(eu.Run(quiet.data(), sends[n])) << eu.Error();
        for (uint32_t ch = 0; ch < 8; ++ch)
            EXPECT_EQ(eu.Read<uint32_t>(P, ch), 2 * 24 + kOffsets[ch] + 8 * n) << n;
        // The record word (state field, tag bits 8-31 and 16), then the two
        // value registers.
        EXPECT_EQ(eu.Read<uint32_t>(S, 0), kRecordWords[n]) << n;
    }
}

TEST(InstrumentationEpilogue, FinalRecordWriteSkipsThreadsPastTheLimit) {
    for (uint32_t family : {9u, 12u}) {
        Kit k(family);
        NativeCodeEmitter* e = k.Emitter();
        ASSERT_EQ(EmitFinalRecordWrite(32, 60, 1, 7, 12, 4, e, e->RegionWriter(), nullptr),
                  kStatusOk);
        ASSERT_EQ(k.InstructionCount(), 7u);
        NativeInstructionReader* c = k.Read(0);
        EXPECT_EQ(c->Opcode(), uint32_t{kOpCompare});
        EXPECT_EQ(c->GetConditionModifier(), 3u);
        EXPECT_EQ(c->GetFlagRegister(), 1u);
        EXPECT_EQ(c->GetImmediate(), 32u);
        NativeInstructionReader* j = k.Read(1);
        EXPECT_EQ(j->GetDestinationRegisterFile(), kFileArchitecture);
        EXPECT_EQ(j->GetDestinationRegister() & 0xF0, kIpArch);
        EXPECT_EQ(j->GetImmediate(), 96u);
        NativeInstructionReader* g = k.Read(3);
        EXPECT_EQ(g->GetMessageTarget(), 3u);
        EXPECT_EQ(g->GetImmediate(),
                  e->DescriptorBuilder()->BuildGatewayDescriptorEot(1, 1, 0, 0, 1, 3));
        EXPECT_EQ(g->GetDestinationRegister(), 62u);
        NativeInstructionReader* w = k.Read(6);
        EXPECT_EQ(w->GetMessageTarget(), 12u);
        EXPECT_EQ(w->GetImmediate(), k.WriteDescriptor(3, 0, 0, 9, 4, 46, 7));
        // A thread past the limit jumps over the five instructions after the
        // add; here with flag 0 the compare of flag 1 does not predicate it,
        // so the compare goes to flag 0 for the run.
        Kit run(family);
        NativeCodeEmitter* re = run.Emitter();
        ASSERT_EQ(EmitFinalRecordWrite(32, 60, 0, 7, 12, 4, re, re->RegionWriter(), nullptr),
                  kStatusOk);
        EuInterpreter eu(family == 9 ? 9 : 12);
        eu.Write<uint32_t>(60, 0, 33);
        eu.Write<uint32_t>(61, 0, 0x55);
        ASSERT_TRUE(run.Run(&eu));
        EXPECT_EQ(eu.Executed(), 2u);
        EXPECT_EQ(eu.Read<uint32_t>(60, 0), 33u);
        EXPECT_EQ(eu.Read<uint32_t>(61, 0), 0x55u);
        // At the limit the thread goes on into the record write.
        EuInterpreter in(family == 9 ? 9 : 12);
        in.Write<uint32_t>(60, 0, 32);
        in.Write<uint32_t>(61, 0, 0x55);
        ASSERT_TRUE(run.RunPrefix(&in, 3));
        EXPECT_EQ(in.Read<uint32_t>(61, 0), 0u);
    }
}

}  // namespace

namespace {

// One line of spaced hex bytes per instruction.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (size_t at = 0; at + 16 <= bytes.size(); at += 16)
        out += (at != 0 ? "\n" : "") + HexBytes(&bytes[at]);
    return out;
}

// Golden bytes of the counter increment and the final record write on
// families 9 and 12 (fields checked one by one above).
TEST(Kind50, GoldenBytes) {
    struct Row {
        uint32_t family;
        const char* counter;
        const char* final;
    };
    const Row rows[] = {
        {9,
         "01 02 60 00 61 00 a0 27 00 00 00 00 00 00 00 00\n"
         "31 02 00 0a 21 0c 80 27 a0 07 00 00 1e b5 11 02",
         "10 02 00 03 20 0c 00 20 80 07 00 02 20 00 00 00\n"
         "40 02 01 00 00 0c 00 34 00 14 00 00 60 00 00 00\n"
         "01 02 00 00 61 00 a0 27 00 00 00 00 00 00 00 00\n"
         "31 02 00 03 21 0c c0 27 a0 07 00 00 03 40 10 02\n"
         "01 02 00 00 21 00 c0 27 d4 07 00 00 00 00 00 00\n"
         "01 02 00 00 61 00 80 27 00 00 00 00 00 00 00 00\n"
         "31 02 00 0a 20 0c 00 20 80 07 00 00 07 6e 03 06"},
        {12,
         "01 00 00 00 0c 06 bc 27 00 00 00 00 01 00 00 00\n"
         "31 00 00 0c 0c 02 80 27 a0 07 00 06 14 f5 1a 02",
         "10 00 00 03 05 02 00 20 80 07 00 06 20 00 00 00\n"
         "40 00 01 00 04 00 00 34 00 14 00 06 60 00 00 00\n"
         "01 00 00 00 0c 06 a0 27 00 00 00 00 00 00 00 00\n"
         "31 00 00 03 0c 02 c0 27 a0 07 00 06 03 40 10 02\n"
         "01 00 00 00 0c 02 c0 27 d4 07 00 00 00 00 00 00\n"
         "01 00 00 00 0c 06 80 27 00 00 00 00 00 00 00 00\n"
         "31 00 00 0c 04 02 00 20 80 07 00 06 07 6e 02 06"},
    };
    for (const Row& r : rows) {
        Kit k(r.family);
        Kind50Instruction* i = Make(k, 90, 0);
        ASSERT_EQ(i->EmitCounterIncrement(60, 61, k.Emitter(), k.Emitter()->RegionWriter()),
                  kStatusOk);
        EXPECT_EQ(Hex(k.Code()), r.counter) << r.family;
        Kit f(r.family);
        ASSERT_EQ(EmitFinalRecordWrite(32, 60, 1, 7, InstrumentationMessageTarget(f.Emitter()),
                                       InstrumentationTargetIndex(f.Emitter()), f.Emitter(),
                                       f.Emitter()->RegionWriter(), nullptr),
                  kStatusOk);
        EXPECT_EQ(Hex(f.Code()), r.final) << r.family;
    }
}

}  // namespace

}  // namespace ir_kind50_test
