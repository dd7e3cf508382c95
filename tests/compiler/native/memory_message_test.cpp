// Kind 42, family 9: operand layouts of the family opcodes, the payload
// mapping, constant folding of the generic forms, descriptors read back
// field by field, and an untyped read run on the EU interpreter.
#include <gtest/gtest.h>

#include <cstring>

#include "compiler/ir/bit_set.h"
#include "compiler/ir/constant_value_map.h"
#include "compiler/native/surface_message_instruction.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/native/message_kind_support.h"

namespace {

constexpr uint32_t kPayload = 60;
constexpr uint32_t kResult = 40;

Kind42Instruction9* Memory(KindEncodeKit& k, uint32_t opcode, uint8_t width, uint8_t header = 0,
                           uint32_t mask = 1, uint8_t extra = 0) {
    Kind42Instruction* i = nullptr;
    EXPECT_EQ(CreateKind42Instruction(&k.arena.arena, opcode, width, width == 16 ? 2 : 1, header,
                                      extra, k.platform, 5, mask, &i),
              1u)
        << opcode;
    k.Hold(i);
    auto* m = static_cast<Kind42Instruction9*>(i);
    for (uint32_t s = 0; s < m->sourceCount; ++s) {
        m->Source(s).value = 10 + 2 * s;
        m->Source(s).flags = 0;
    }
    if (m->destinationCount == 2) m->Destination(0).value = kResult;
    m->Destination(m->destinationCount - 1u).value = kPayload;
    return m;
}

void Immediate(IROperand& o, uint32_t value) {
    o.value = value;
    o.flags = kOperandImmediate;
    o.registerCount = 0;
}

using Descriptor = DataPortDescriptor;

// The last instruction is the SEND: its descriptor (immediate or not).
Descriptor LastSend(KindEncodeKit& k, NativeInstructionReader** send = nullptr) {
    NativeInstructionReader* r = k.At(k.Count() - 1);
    EXPECT_EQ(r->Opcode(), uint32_t{kOpSend});
    if (send != nullptr) *send = r;
    return Descriptor{r->GetImmediate()};
}

TEST(MemoryMessageKind, OperandLayoutsOfTheFamilyOpcodes) {
    struct Row {
        uint32_t opcode;
        uint8_t width, header;
        uint32_t mask;
        uint8_t sources, destinations, result, payload;
    };
    const Row rows[] = {
        {833, 8, 0, 1, 3, 2, 1, 2},  {834, 16, 1, 1, 3, 2, 2, 3}, {835, 16, 0, 3, 2, 2, 4, 2},
        {836, 8, 0, 1, 3, 2, 1, 1},  {837, 8, 1, 1, 4, 1, 0, 3},  {838, 16, 0, 7, 5, 1, 0, 8},
        {839, 16, 0, 1, 3, 2, 2, 4}, {840, 8, 1, 1, 3, 2, 1, 2},  {850, 8, 0, 1, 4, 2, 1, 3},
    };
    for (const Row& row : rows) {
        KindEncodeKit k(9, row.width);
        Kind42Instruction9* i = Memory(k, row.opcode, row.width, row.header, row.mask);
        ASSERT_EQ(i->sourceCount, row.sources) << row.opcode;
        ASSERT_EQ(i->destinationCount, row.destinations) << row.opcode;
        if (row.destinations == 2) {
            EXPECT_EQ(i->Destination(0).registerCount, row.result) << row.opcode;
        }
        EXPECT_EQ(i->Destination(row.destinations - 1).registerCount, row.payload) << row.opcode;
        EXPECT_EQ(i->operandSize, row.payload);
        EXPECT_TRUE(i->IsFixedRegisterDestination(row.destinations - 1));
        EXPECT_EQ(i->GetEmitDestinationRegister(), kPayload);
    }
    KindEncodeKit k(9);
    Kind42Instruction9* size = Memory(k, 833, 8);
    EXPECT_EQ(size->GetLeadingRegisterCount(), 1u);
    EXPECT_EQ(size->Source(0).registerCount, 1);
    EXPECT_FALSE(size->ReadsOldDestinationValue());
    EXPECT_FALSE(size->HasSideEffects());
    Kind42Instruction9* atomic = Memory(k, 845, 8, 1, 1, 1);
    EXPECT_TRUE(atomic->HasSideEffects());
    EXPECT_TRUE(atomic->IsReadModifyWrite());
    EXPECT_EQ(atomic->extraSourceCount, 1);
    EXPECT_EQ(Memory(k, 836, 8, 0, 1, 1)->extraSourceCount, 0);
    Kind42Instruction* none = nullptr;
    EXPECT_EQ(CreateKind42Instruction(&k.arena.arena, 833, 8, 1, 0, 0,
                                      MakeCompilerPlatformRecord(8), 5, 1, &none),
              2u);
    EXPECT_EQ(none, nullptr);
}

TEST(MemoryMessageKind, PayloadMappingAndRegisterClasses) {
    KindEncodeKit k(9, 16);
    Kind42Instruction9* write = Memory(k, 837, 16, 1);
    uint32_t source = 0, reg = 0;
    ASSERT_TRUE(write->FindNaturallyTiedSource(0, 0, &source, &reg));
    EXPECT_EQ(source, 0u);
    ASSERT_TRUE(write->FindNaturallyTiedSource(0, 4, &source, &reg));
    EXPECT_EQ(source, 3u);  // the data after header, surface and address
    EXPECT_EQ(reg, 1u);
    EXPECT_FALSE(write->FindNaturallyTiedSource(1, 4, &source, &reg));
    write->Source(3).flags = kOperandScalar;
    EXPECT_FALSE(write->FindNaturallyTiedSource(0, 4, &source, &reg));
    Kind42Instruction9* read = Memory(k, 834, 16);
    ASSERT_TRUE(read->FindNaturallyTiedSource(1, 1, &source, &reg));
    EXPECT_EQ(source, 1u);
    EXPECT_EQ(reg, 1u);
    EXPECT_EQ(write->GetDestinationRegisterClass(0, 0), 1u);
    EXPECT_EQ(write->GetDestinationRegisterClass(0, 2), 3u);
    write->channelGroup = 2;
    EXPECT_EQ(write->GetDestinationRegisterClass(0, 1), 4u);
    write->flags |= kInstructionAllChannels;
    EXPECT_EQ(write->GetDestinationRegisterClass(0, 1), 1u);
}

// Adding the constant 1 becomes an increment, which sends no data value.
TEST(MemoryMessageKind, AtomicAddOfOneBecomesAnIncrement) {
    KindEncodeKit k(9, 8);
    Kind42Instruction* add = nullptr;
    ASSERT_EQ(CreateKind42Instruction(&k.arena.arena, 821, 8, 1, 1, 0, k.platform, 5, 1, &add), 1u);
    k.Hold(add);
    ConstantValueMap* map = nullptr;
    ASSERT_EQ(CreateConstantValueMap(&map), 1u);
    for (uint32_t s = 0; s < add->sourceCount; ++s) {
        add->Source(s).value = 10 + s;
        add->Source(s).flags = 0;
    }
    ASSERT_EQ(map->InsertValue(13, 1), 1u);
    IRInstruction* replacement = nullptr;
    ASSERT_EQ(add->Simplify(&replacement, nullptr, map, nullptr), 1u);
    EXPECT_EQ(replacement, nullptr);
    EXPECT_EQ(add->opcode, 822u);
    EXPECT_TRUE(add->Source(3).IsImmediate());
    ReleaseConstantValueMap(&map);

    Kind42Instruction9* increment = Memory(k, 840, 8, 1);
    Immediate(increment->Source(1), 3);
    ASSERT_EQ(k.Encode(increment), 1u);
    const Descriptor d = LastSend(k);
    EXPECT_EQ(d.Length(), 2u);  // header and address
    EXPECT_EQ(d.Control(), 5u | 0x10 | 0x20);
    EXPECT_EQ(d.Type(), 6u);
    EXPECT_EQ(d.Response(), 1u);
}

TEST(MemoryMessageKind, DescriptorsAndSurfaceIndex) {
    {
        // No result: the null destination, no response, bit 5 clear.
        KindEncodeKit k(9, 16);
        Kind42Instruction9* atomic = Memory(k, 850, 16);
        atomic->Destination(0).registerCount = 0;
        Immediate(atomic->Source(0), 3);
        ASSERT_EQ(k.Encode(atomic), 1u);
        NativeInstructionReader* send = nullptr;
        const Descriptor d = LastSend(k, &send);
        EXPECT_EQ(d.Response(), 0u);
        EXPECT_EQ(d.Control(), 14u);
        EXPECT_EQ(d.Length(), 6u);
        EXPECT_EQ(d.Binding(), 3u);
        EXPECT_EQ(send->GetDestinationRegisterFile(), uint32_t(kFileArchitecture));
        EXPECT_EQ(k.Count(), 4u);  // address, two data values, SEND
    }
    {
        // A surface index in a register, clamped to the binding table's last
        // entry, is added to the descriptor in a0.0 before the SEND.
        KindEncodeKit k(9, 16);
        Kind42Instruction9* read = Memory(k, 835, 16, 0, 3);
        ASSERT_EQ(k.Encode(read), 1u);
        ASSERT_EQ(k.Count(), 4u);
        EXPECT_EQ(k.At(1)->Opcode(), uint32_t{kOpSelect});
        EXPECT_EQ(k.At(1)->GetImmediate(), k.row.bindingTableSize - 1);
        EXPECT_EQ(k.At(2)->Opcode(), uint32_t{kOpAdd});
        EXPECT_EQ(Descriptor{k.At(2)->GetImmediate()}.Control(), 0x1Cu);
        EXPECT_EQ(Descriptor{k.At(2)->GetImmediate()}.Response(), 4u);
        EXPECT_EQ(k.At(3)->GetSourceRegisterFile(1), uint32_t(kFileArchitecture));
    }
    for (uint32_t offset : {32u, 36u}) {
        KindEncodeKit k(9, 8);
        Kind42Instruction9* block = Memory(k, 836, 8);
        block->flags |= kInstructionAllChannels;
        Immediate(block->Source(1), 7);
        Immediate(block->Source(2), offset);
        ASSERT_EQ(k.Encode(block), 1u);
        ASSERT_EQ(k.Count(), 3u);
        EXPECT_EQ(k.At(1)->GetImmediate(), offset == 32 ? 2u : 36u);
        const Descriptor d = LastSend(k);
        EXPECT_EQ(d.Type(), offset == 32 ? 0u : 1u);
        EXPECT_EQ(d.Binding(), 7u);
        EXPECT_EQ(d.Control(), 2u);
    }
    KindEncodeKit refused(9, 8);
    EXPECT_EQ(refused.Encode(Memory(refused, 836, 8)), 2u);  // the mask is not off
    Kind42Instruction9* flagged = Memory(refused, 834, 8);
    flagged->flags |= 0x08;
    EXPECT_EQ(refused.Encode(flagged), 2u);
    Kind42Instruction9* odd = Memory(refused, 834, 8);
    odd->SetWordB(3);
    EXPECT_EQ(refused.Encode(odd), 2u);
    EXPECT_EQ(refused.Count(), 0u);
}

// An untyped read of components x, y and w through the data port.
TEST(MemoryMessageKind, UntypedReadRunsOnTheInterpreter) {
    KindEncodeKit k(9, 8);
    Kind42Instruction9* read = Memory(k, 835, 8, 0, 0b1011);
    Immediate(read->Source(0), 4);
    ASSERT_EQ(k.Encode(read), 1u);
    ASSERT_EQ(k.Count(), 2u);
    EuInterpreter eu(9);
    std::vector<uint8_t>& surface = eu.Surfaces()[4];
    surface.resize(1024);
    for (uint32_t w = 0; w < 256; ++w) memcpy(surface.data() + 4 * w, &w, 4);
    for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<uint32_t>(12, ch, 16 * ch);
    const std::vector<uint8_t> code = k.b.Code();
    ASSERT_TRUE(eu.Run(code.data(), uint32_t(code.size()))) << eu.Error();
    const uint32_t components[3] = {0, 1, 3};
    for (uint32_t b = 0; b < 3; ++b)
        for (uint32_t ch = 0; ch < 8; ++ch)
            EXPECT_EQ(eu.Read<uint32_t>(kResult + b, ch), 4 * ch + components[b]);
}

// The surface index in a register: in the table it names its surface; past
// the table (or negative) the read goes to the table's last entry.
TEST(MemoryMessageKind, RegisterSurfaceIsClampedToTheBindingTable) {
    for (uint32_t index : {4u, 7u, 8u, 20u, 0xFFFFFFFFu}) {
        KindEncodeKit k(9, 8);
        k.row.bindingTableSize = 8;
        Kind42Instruction9* read = Memory(k, 835, 8, 0, 0b0001);
        ASSERT_EQ(k.Encode(read), 1u);
        EuInterpreter eu(9);
        for (uint32_t binding : {4u, 7u}) {
            std::vector<uint8_t>& surface = eu.Surfaces()[binding];
            surface.resize(1024);
            for (uint32_t w = 0; w < 256; ++w) {
                const uint32_t v = 1000 * binding + w;
                memcpy(surface.data() + 4 * w, &v, 4);
            }
        }
        eu.Write<uint32_t>(10, 0, index);  // source 0: the surface
        for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<uint32_t>(12, ch, 4 * ch);
        const std::vector<uint8_t> code = k.b.Code();
        ASSERT_TRUE(eu.Run(code.data(), uint32_t(code.size()))) << eu.Error();
        const uint32_t binding = index == 4 ? 4 : 7;
        for (uint32_t ch = 0; ch < 8; ++ch)
            EXPECT_EQ(eu.Read<uint32_t>(kResult, ch), 1000 * binding + ch) << index;
    }
}

}  // namespace

namespace {

// Family 10 sends the buffer-size query and the untyped atomics and writes
// of 838-850 to message target 12; the scattered read and write and the
// block read stay with target 10.
TEST(MemoryMessageKind, Family10SecondDataCacheTargets) {
    struct Case {
        uint32_t opcode;
        uint32_t target;
    };
    const Case cases[] = {{835, 12}, {836, 10}, {837, 10}, {838, 12}, {850, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode);
        KindEncodeKit k(10, 8);
        Kind42Instruction9* m = Memory(k, c.opcode, 8);
        m->flags |= kInstructionAllChannels;
        if (c.opcode == 836) {
            Immediate(m->Source(1), 7);
            Immediate(m->Source(2), 32);
        }
        ASSERT_EQ(k.Encode(m), 1u);
        NativeInstructionReader* send = nullptr;
        LastSend(k, &send);
        EXPECT_EQ(send->GetMessageTarget(), c.target);
    }
}

}  // namespace

namespace {

// Family 11: the messages with 64-bit addresses.
Kind42Instruction11* Wide(KindEncodeKit& k, uint32_t opcode, uint8_t width, uint32_t mask = 1,
                          bool immediateSurface = true) {
    Kind42Instruction* i = nullptr;
    EXPECT_EQ(CreateKind42Instruction(&k.arena.arena, opcode, width, width == 16 ? 2 : 1, 0, 0,
                                      k.platform, 5, mask, &i),
              1u)
        << opcode;
    k.Hold(i);
    auto* m = static_cast<Kind42Instruction11*>(i);
    if (m == nullptr) return nullptr;
    for (uint32_t s = 0; s < m->sourceCount; ++s) {
        m->Source(s).value = 10 + 4 * s;
        m->Source(s).flags = 0;
    }
    if (immediateSurface) Immediate(m->Source(0), 3);
    if (m->destinationCount == 2) m->Destination(0).value = kResult;
    if (m->destinationCount != 0) m->Destination(m->destinationCount - 1u).value = kPayload;
    return m;
}

std::vector<uint32_t> Counts(IRInstruction* i, bool sources) {
    std::vector<uint32_t> out;
    const uint32_t n = sources ? i->sourceCount : i->destinationCount;
    for (uint32_t k = 0; k < n; ++k)
        out.push_back(sources ? i->Source(k).registerCount : i->Destination(k).registerCount);
    return out;
}

TEST(MemoryMessageFamily11, OperandLayouts) {
    struct Row {
        uint32_t opcode;
        uint8_t width;
        uint32_t mask;
        std::vector<uint32_t> sources, destinations;
    };
    const Row rows[] = {
        {851, 8, 0b101, {1, 1, 2}, {1, 1}},      {851, 16, 0, {1, 1, 2, 2}, {}},
        {852, 16, 0b11, {1, 1, 2, 2, 2, 2}, {}}, {853, 8, 1, {1, 2}, {1, 2}},
        {853, 16, 1, {1, 2, 2}, {2, 4}},         {854, 8, 0b101, {1, 2}, {2, 2}},
        {854, 16, 0, {1, 2, 2}, {0, 4}},         {855, 16, 1, {1, 2, 2, 2}, {6}},
        {856, 8, 0b111, {1, 2, 1, 1, 1}, {5}},   {857, 8, 1, {1, 2, 1}, {1, 3}},
        {867, 8, 1, {1, 2, 1, 1}, {1, 4}},
    };
    for (const Row& r : rows) {
        KindEncodeKit k(11, r.width);
        Kind42Instruction11* i = Wide(k, r.opcode, r.width, r.mask, false);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(Counts(i, true), r.sources) << r.opcode << " at " << int(r.width);
        EXPECT_EQ(Counts(i, false), r.destinations) << r.opcode << " at " << int(r.width);
        EXPECT_EQ(i->GetLeadingRegisterCount(), 0u);
    }
    // The read-modify-write forms are SIMD8 only.
    for (uint32_t opcode : {857u, 867u}) {
        KindEncodeKit k(11, 16);
        Kind42Instruction* i = reinterpret_cast<Kind42Instruction*>(1);
        EXPECT_EQ(
            CreateKind42Instruction(&k.arena.arena, opcode, 16, 2, 0, 0, k.platform, 5, 1, &i), 2u);
        EXPECT_EQ(i, nullptr);
    }
    KindEncodeKit k(11, 8);
    Kind42Instruction11* update = Wide(k, 860, 8);
    EXPECT_TRUE(update->HasSideEffects());
    EXPECT_TRUE(update->IsReadModifyWrite());
    EXPECT_TRUE(update->ReadsOldDestinationValue());
    EXPECT_FALSE(Wide(k, 853, 8)->HasSideEffects());
    EXPECT_TRUE(Wide(k, 851, 8)->IsKind42Opcode819());
    EXPECT_TRUE(Wide(k, 852, 8)->IsKind42Opcode820());
}

TEST(MemoryMessageFamily11, PayloadTiesAndRegisterClasses) {
    KindEncodeKit k(11, 16);
    Kind42Instruction11* write = Wide(k, 855, 16);
    struct Tie {
        uint32_t r, source, offset;
    };
    for (const Tie& t : {Tie{0, 1, 0}, Tie{1, 1, 1}, Tie{3, 2, 1}, Tie{4, 3, 0}, Tie{5, 3, 1}}) {
        uint32_t source = 0, offset = 0;
        ASSERT_TRUE(write->FindNaturallyTiedSource(0, t.r, &source, &offset)) << t.r;
        EXPECT_EQ(source, t.source) << t.r;
        EXPECT_EQ(offset, t.offset) << t.r;
    }
    uint32_t source = 0, offset = 0;
    EXPECT_FALSE(write->FindNaturallyTiedSource(1, 0, &source, &offset));
    // The address registers of the payload take their own classes.
    EXPECT_EQ(write->GetDestinationRegisterClass(0, 0), 12u);
    EXPECT_EQ(write->GetDestinationRegisterClass(0, 3), 13u);
    EXPECT_EQ(write->GetDestinationRegisterClass(0, 4), 2u);
    EXPECT_EQ(write->GetDestinationRegisterClass(0, 5), 3u);
    write->channelGroup = 2;
    EXPECT_EQ(write->GetDestinationRegisterClass(0, 0), 16u);
    EXPECT_EQ(write->GetDestinationRegisterClass(0, 1), 17u);
    write->flags |= kInstructionAllChannels;
    EXPECT_EQ(write->GetDestinationRegisterClass(0, 0), 1u);
}

TEST(MemoryMessageFamily11, MessagesAndDescriptors) {
    struct Case {
        uint32_t opcode;
        uint8_t width;
        uint32_t mask, elementSize;
        uint32_t moves, length, response, type, control;
    };
    const Case cases[] = {
        {853, 16, 1, 4, 2, 4, 2, 16, 0x18},      {853, 8, 1, 2, 1, 2, 1, 16, 4},
        {854, 8, 0b0101, 4, 1, 2, 2, 17, 0x2A},  {855, 8, 1, 1, 2, 3, 0, 26, 0},
        {856, 16, 0b0011, 4, 4, 8, 0, 25, 0x1C}, {857, 8, 1, 4, 2, 3, 1, 18, 0x27},
        {867, 8, 1, 4, 3, 4, 1, 18, 0x2E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " at " << int(c.width));
        KindEncodeKit k(11, c.width);
        Kind42Instruction11* m = Wide(k, c.opcode, c.width, c.mask);
        m->SetWordB(c.elementSize);
        ASSERT_EQ(k.Encode(m), 1u);
        ASSERT_EQ(k.Count(), c.moves + 1);
        for (uint32_t j = 0; j < c.moves; ++j) EXPECT_EQ(k.At(j)->Opcode(), uint32_t{kOpMove});
        NativeInstructionReader* send = nullptr;
        const Descriptor d = LastSend(k, &send);
        EXPECT_EQ(d.Length(), c.length);
        EXPECT_EQ(d.Response(), c.response);
        EXPECT_EQ((d.bits >> 14) & 31, c.type);
        EXPECT_EQ(d.Control(), c.control);
        EXPECT_EQ(d.Binding(), 3u);
        // Every form reaches the second data cache.
        EXPECT_EQ(send->GetMessageTarget(), 12u);
        const bool read = c.opcode == 853 || c.opcode == 854 || c.opcode >= 857;
        EXPECT_EQ(send->GetDestinationRegisterFile(),
                  uint32_t(read ? kFileGeneral : kFileArchitecture));
    }
    // The address and data already in place: only the SEND.
    KindEncodeKit k(11, 8);
    Kind42Instruction11* placed = Wide(k, 867, 8);
    placed->Source(1).value = kPayload;
    placed->Source(2).value = kPayload + 2;
    placed->Source(3).value = kPayload + 3;
    ASSERT_EQ(k.Encode(placed), 1u);
    EXPECT_EQ(k.Count(), 1u);
}

TEST(MemoryMessageFamily11, RefusalsAndRegisterSurface) {
    // A register surface of the element-size read, clamped to the binding
    // table, is added to the descriptor in a0.0.
    KindEncodeKit k(11, 8);
    Kind42Instruction11* read = Wide(k, 853, 8);
    read->Source(0).flags = 0;
    read->Source(0).value = 9;
    read->Source(0).registerCount = 1;
    ASSERT_EQ(k.Encode(read), 1u);
    ASSERT_EQ(k.Count(), 4u);
    EXPECT_EQ(k.At(1)->Opcode(), uint32_t{kOpSelect});
    EXPECT_EQ(k.At(2)->Opcode(), uint32_t{kOpAdd});
    EXPECT_EQ(Descriptor{k.At(2)->GetImmediate()}.Binding(), 0u);
    EXPECT_EQ(k.At(3)->GetSourceRegisterFile(1), uint32_t(kFileArchitecture));

    KindEncodeKit refused(11, 8);
    Kind42Instruction11* odd = Wide(refused, 853, 8);
    odd->SetWordB(3);
    EXPECT_EQ(refused.Encode(odd), 2u);
    Kind42Instruction11* upper = Wide(refused, 855, 8);
    upper->flags |= 0x08;
    EXPECT_EQ(refused.Encode(upper), 2u);
    Kind42Instruction11* surface = Wide(refused, 854, 8);
    surface->Source(0).flags = 0;
    EXPECT_EQ(refused.Encode(surface), 2u);
    Kind42Instruction11* address = Wide(refused, 860, 8);
    Immediate(address->Source(1), 0);
    EXPECT_EQ(refused.Encode(address), 2u);
    EXPECT_EQ(refused.Count(), 0u);
}

}  // namespace

namespace {

TEST(MemoryMessageFamily11, AddOfOneComesBackAsAnIncrement) {
    for (uint32_t constant : {1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "constant " << constant);
        KindEncodeKit k(11, 16);
        Kind42Instruction* made = nullptr;
        ASSERT_EQ(
            CreateKind42Instruction(&k.arena.arena, 839, 16, 2, 0, 1, k.platform, 5, 1, &made), 1u);
        k.Hold(made);
        auto* add = static_cast<Kind42Instruction11*>(made);
        for (uint32_t s = 0; s < add->sourceCount; ++s) {
            add->Source(s).value = 10 + 4 * s;
            add->Source(s).flags = 0;
        }
        add->ExtraSource(0).value = 1;
        add->Destination(0).value = kResult;
        add->Destination(1).value = kPayload;
        add->channelGroup = 2;
        ConstantValueMap* map = nullptr;
        ASSERT_EQ(CreateConstantValueMap(&map), 1u);
        ASSERT_EQ(map->InsertValue(add->Source(2).value, constant), 1u);
        IRInstruction* replacement = nullptr;
        ASSERT_EQ(add->Simplify(&replacement, nullptr, map, nullptr), 1u);
        ReleaseConstantValueMap(&map);
        // The data folds on the old instruction either way.
        EXPECT_TRUE(add->Source(2).IsImmediate());
        EXPECT_EQ(add->Source(2).value, constant);
        EXPECT_EQ(add->opcode, 839u);
        if (constant != 1) {
            EXPECT_EQ(replacement, nullptr);
            continue;
        }
        ASSERT_NE(replacement, nullptr);
        auto* increment = k.Hold(static_cast<Kind42Instruction11*>(replacement));
        EXPECT_EQ(increment->opcode, 840u);
        ASSERT_EQ(increment->sourceCount, 2);
        EXPECT_EQ(increment->Source(1).value, 14u);
        EXPECT_EQ(increment->Destination(0).value, kResult);
        EXPECT_EQ(increment->Destination(1).value, kPayload);
        EXPECT_EQ(increment->channelGroup, 2);
        // The predicate of the add stays with the increment.
        ASSERT_EQ(increment->extraSourceCount, 1);
        EXPECT_EQ(increment->ExtraSource(0).value, 1u);
    }
}

TEST(MemoryMessageFamily11, AddressOutsideTheSetMarksTheMessage) {
    for (uint8_t width : {8, 16}) {
        KindEncodeKit k(11, width);
        BitSet set;
        set.Resize(64);
        Kind42Instruction11* read = Wide(k, 851, width, 1, false);
        const uint32_t last = width == 8 ? 2 : 3;
        ASSERT_EQ(read->MarkFlagUnlessSourceInSet(set), 1u);
        EXPECT_EQ(read->GetFlag(), 1);
        Kind42Instruction11* inSet = Wide(k, 852, width, 1, false);
        set.SetBit(inSet->Source(last).value);
        ASSERT_EQ(inSet->MarkFlagUnlessSourceInSet(set), 1u);
        EXPECT_EQ(inSet->GetFlag(), 0);
    }
}

}  // namespace

namespace {

// Family 12: the header forms, the typed messages and the later
// read-modify-write operations.
Kind42Instruction12* Later(KindEncodeKit& k, uint32_t opcode, uint8_t width, uint32_t mask = 1,
                           uint8_t leading = 0) {
    Kind42Instruction* i = nullptr;
    EXPECT_EQ(CreateKind42Instruction(&k.arena.arena, opcode, width, width == 16 ? 2 : 1, leading,
                                      0, k.platform, 5, mask, &i),
              1u)
        << opcode;
    k.Hold(i);
    auto* m = static_cast<Kind42Instruction12*>(i);
    if (m == nullptr) return nullptr;
    for (uint32_t s = 0; s < m->sourceCount; ++s) {
        m->Source(s).value = 10 + 4 * s;
        m->Source(s).flags = 0;
    }
    if (m->destinationCount == 2) m->Destination(0).value = kResult;
    if (m->destinationCount != 0) m->Destination(m->destinationCount - 1u).value = kPayload;
    return m;
}

// Header value, extended descriptor and surface as immediates.
void HeaderImmediates(Kind42Instruction12* m, uint32_t count) {
    Immediate(m->Source(1), 3);
    Immediate(m->Source(4), count);
    Immediate(m->Source(5), 0x12345);
}

TEST(MemoryMessageFamily12, OperandLayouts) {
    struct Row {
        uint32_t opcode;
        uint8_t width, leading;
        uint32_t mask;
        std::vector<uint32_t> sources, destinations;
    };
    const Row rows[] = {
        {874, 16, 0, 0b11, {1, 1, 2, 2, 1, 1}, {2, 2}},
        {875, 8, 0, 0b1, {1, 1, 1, 1, 1, 1, 1}, {}},
        {876, 16, 0, 1, {1, 1, 2, 2, 1, 1}, {2, 3}},
        {877, 8, 0, 1, {1, 1, 1, 1, 1, 1, 1}, {3}},
        {878, 16, 0, 0b101, {1, 1, 2, 2, 1, 1}, {4, 3}},
        {879, 16, 0, 0b11, {1, 1, 2, 2, 1, 1, 2, 2}, {7}},
        {883, 8, 0, 1, {1, 1, 2, 1, 1, 1, 1}, {3}},
        {886, 16, 0, 1, {2, 2, 2}, {2, 4}},
        {888, 8, 1, 1, {1, 1, 1, 1, 1}, {1, 4}},
        {891, 8, 0, 1, {1, 2, 1, 1}, {1, 4}},
    };
    for (const Row& r : rows) {
        KindEncodeKit k(12, r.width);
        Kind42Instruction12* i = Later(k, r.opcode, r.width, r.mask, r.leading);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(Counts(i, true), r.sources) << r.opcode;
        EXPECT_EQ(Counts(i, false), r.destinations) << r.opcode;
    }
    KindEncodeKit k(12, 16);
    Kind42Instruction* none = reinterpret_cast<Kind42Instruction*>(1);
    EXPECT_EQ(CreateKind42Instruction(&k.arena.arena, 889, 16, 2, 0, 0, k.platform, 5, 1, &none),
              2u);
    EXPECT_EQ(none, nullptr);
    // The header (payload register 0) has no tied source.
    Kind42Instruction12* read = Later(k, 876, 16);
    uint32_t source = 0, offset = 0;
    EXPECT_FALSE(read->FindNaturallyTiedSource(1, 0, &source, &offset));
    ASSERT_TRUE(read->FindNaturallyTiedSource(1, 2, &source, &offset));
    EXPECT_EQ(source, 3u);
    EXPECT_EQ(offset, 1u);
    Kind42Instruction12* write = Later(k, 879, 16, 0b11);
    ASSERT_TRUE(write->FindNaturallyTiedSource(0, 6, &source, &offset));
    EXPECT_EQ(source, 7u);
    EXPECT_EQ(offset, 1u);
    EXPECT_EQ(read->GetLeadingRegisterCount(), 1u);
    EXPECT_TRUE(write->HasSideEffects());
    EXPECT_FALSE(read->HasSideEffects());
}

TEST(MemoryMessageFamily12, HeaderFormsBuildTheHeaderThenSend) {
    struct Case {
        uint32_t opcode;
        uint8_t width;
        uint32_t mask, headerMoves, moves, length, response, control, target, kind;
    };
    // Reads name the message kind, writes the message index.
    const Case cases[] = {
        // Control 9, length 3, three header moves before the address move.
        {876, 16, 1, 3, 1, 3, 2, 9, 4, 7},        {877, 8, 1, 3, 2, 3, 0, 8, 4, 8},
        {878, 8, 0b0101, 4, 1, 2, 2, 0x2A, 4, 8}, {879, 16, 0b0011, 4, 3, 7, 0, 0x1C, 4, 9},
        {882, 8, 1, 4, 1, 2, 1, 8, 4, 11},        {885, 8, 0b0111, 4, 4, 5, 0, 0x28, 4, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode);
        KindEncodeKit k(12, c.width);
        Kind42Instruction12* m = Later(k, c.opcode, c.width, c.mask);
        HeaderImmediates(m, 9);
        ASSERT_EQ(k.Encode(m), 1u);
        ASSERT_EQ(k.Count(), c.headerMoves + c.moves + 1);
        // The thread's header, then the count less one into element 0.
        EXPECT_EQ(k.At(0)->ExecutionSize(), 3u);
        EXPECT_EQ(k.At(1)->GetImmediate(), 8u);
        NativeInstructionReader* send = nullptr;
        const Descriptor d = LastSend(k, &send);
        EXPECT_EQ(d.Header(), 1u);
        EXPECT_EQ(d.Length(), c.length);
        EXPECT_EQ(d.Response(), c.response);
        // The family's target-5 table lays out the rest of the word.
        SendDescriptorBuilder* builder = k.b.emitter->DescriptorBuilder();
        const bool read = c.opcode == 876 || c.opcode == 878 || c.opcode == 882;
        const uint32_t expected =
            read ? builder->BuildDataReadDescriptor(c.length, c.response, 1, c.kind, c.control, 0,
                                                    5, 3)
                 : builder->BuildDataWriteDescriptor(c.length, 0, 1, 0, 0, c.kind, 5, c.control, 3);
        EXPECT_NE(expected, 0u);
        EXPECT_EQ(d.bits, expected);
        EXPECT_EQ(send->GetMessageTarget(), c.target);
        EXPECT_EQ(send->GetExtendedDescriptor() & 0xFFFF, 0x2345u);
    }
    // A surface in a register: clamped, it is added to the descriptor at run
    // time.
    KindEncodeKit k(12, 8);
    Kind42Instruction12* read = Later(k, 876, 8);
    HeaderImmediates(read, 1);
    read->Source(1).flags = 0;
    ASSERT_EQ(k.Encode(read), 1u);
    ASSERT_GE(k.Count(), 3u);
    EXPECT_EQ(k.At(k.Count() - 3)->Opcode(), uint32_t{kOpSelect});
    EXPECT_EQ(k.At(k.Count() - 2)->Opcode(), uint32_t{kOpAdd});
    EXPECT_EQ(k.At(k.Count() - 1)->GetSourceRegisterFile(1), uint32_t(kFileArchitecture));
    // A header value in a register is refused before anything is emitted.
    KindEncodeKit refused(12, 8);
    Kind42Instruction12* bare = Later(refused, 877, 8);
    HeaderImmediates(bare, 1);
    bare->Source(4).flags = 0;
    EXPECT_EQ(refused.Encode(bare), 2u);
    EXPECT_EQ(refused.Count(), 0u);
}

TEST(MemoryMessageFamily12, TypedAndUpdates) {
    // 886 without header and a register surface: two data moves, the clamp
    // and the add of the descriptor, then the SEND.
    KindEncodeKit k(12, 8);
    Kind42Instruction12* typed = Later(k, 886, 8);
    ASSERT_EQ(k.Encode(typed), 1u);
    ASSERT_EQ(k.Count(), 5u);
    EXPECT_EQ(k.At(0)->Opcode(), uint32_t{kOpMove});
    EXPECT_EQ(k.At(0)->GetSourceType(0), uint32_t{kTypeD});
    EXPECT_EQ(k.At(1)->GetSourceType(0), uint32_t{kTypeUD});
    EXPECT_EQ(k.At(2)->Opcode(), uint32_t{kOpSelect});
    EXPECT_EQ(k.At(3)->Opcode(), uint32_t{kOpAdd});
    const Descriptor d{k.At(3)->GetImmediate()};
    EXPECT_EQ(d.Length(), 2u);
    EXPECT_EQ(d.Response(), 1u);
    EXPECT_EQ(d.Binding(), 0u);
    EXPECT_EQ(k.At(4)->GetMessageTarget(), 12u);

    KindEncodeKit u(12, 8);
    Kind42Instruction12* update = Later(u, 891, 8);
    Immediate(update->Source(0), 3);
    ASSERT_EQ(u.Encode(update), 1u);
    NativeInstructionReader* send = nullptr;
    const Descriptor rmw = LastSend(u, &send);
    EXPECT_EQ(rmw.Length(), 4u);
    EXPECT_EQ(rmw.Response(), 1u);
    EXPECT_EQ(send->GetMessageTarget(), 12u);
    EXPECT_NE(rmw.bits, 0u);
}

}  // namespace
