// Golden bytes per core family of the message sequences and of a few fixed
// ALU sequences (the table below). The fields of each are checked by the kind
// tests; these pin the whole encodings.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <vector>

#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/ir_kind8_double.h"
#include "compiler/native/data_port_instructions.h"
#include "compiler/native/integer_sequence_instruction.h"
#include "compiler/native/register_array_instructions.h"
#include "compiler/native/render_target_write_instruction.h"
#include "compiler/native/return_buffer_instruction.h"
#include "compiler/native/sampler_message_instruction.h"
#include "compiler/native/simd_sampler_instruction.h"
#include "compiler/native/thread_control_instructions.h"
#include "tests/compiler/native/message_kind_support.h"

namespace {

using Builder = std::function<void(KindEncodeKit&)>;

// A render-target write with the end of thread: 738 (alpha and colour, 16
// channels, the last render target) and 778 (every payload part at 8
// channels, saturated colour).
void RenderTargetWrite(KindEncodeKit& k, uint32_t opcode, uint8_t width, uint32_t target) {
    Kind29Instruction* i = nullptr;
    const uint32_t perPart = width / 8u;
    ASSERT_EQ(CreateKind29Instruction(&k.arena.arena, opcode, width, perPart, target, 0, k.platform,
                                      0, &i),
              1u);
    k.Hold(i);
    i->Destination(0).value = 100;
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        i->Source(s).value = 10 + perPart * s;
        i->Source(s).flags = 0;
    }
    i->SetEndOfThread(1);
    if (width == 16)
        i->SetLastRenderTarget(1);
    else
        i->SetSaturateColor(1);
    ASSERT_EQ(k.Encode(i), 1u);
}

void EntryWrite(KindEncodeKit& k, uint32_t layout) {
    ReturnBufferMessage m;
    m.layout = layout;
    m.messageOffset = 2;
    m.endOfThread = 1;
    Kind13Instruction* i = nullptr;
    ASSERT_EQ(
        CreateKind13Instruction(&k.arena.arena, kIROpcodeEntryWrite, 8, 5, 0, m, &i, k.platform),
        1u);
    k.Hold(i);
    i->Destination(0).value = 100;
    i->Source(0).value = 1;
    for (uint32_t s = 1; s < 5; ++s) i->Source(s).value = 20 + s;
    ASSERT_EQ(k.Encode(i), 1u);
}

void VectorSampler(KindEncodeKit& k) {
    SamplerMessageInstruction* i = nullptr;
    ASSERT_EQ(
        CreateSamplerMessageInstruction(&k.arena.arena, 194, 4, 2, 0, 1, k.platform, 1, 1, &i), 1u);
    k.Hold(i);
    i->Destination(0).value = 20;
    i->Destination(1).value = 100;
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        i->Source(s).value = 40 + s;
        i->Source(s).channel = kIdentitySwizzle;
        i->Source(s).flags = 0;
    }
    i->SetParameterTriple(1, 2, 3);
    ASSERT_EQ(k.Encode(i), 1u);
}

void ThreadEnd(KindEncodeKit& k) {
    Kind5Instruction* i = nullptr;
    ASSERT_EQ(CreateKind5Instruction(&k.arena.arena, kIROpcodeThreadEnd, 8, 0, &i), 1u);
    k.Hold(i);
    i->Destination(0).value = 127;
    i->Source(0).value = 3;
    ASSERT_EQ(k.Encode(i), 1u);
}

void BarrierAndFences(KindEncodeKit& k) {
    Kind6Instruction* i = nullptr;
    ASSERT_EQ(
        CreateKind6Instruction(&k.arena.arena, kIROpcodeBarrierFence, 8, 0, 0, &i, k.platform), 1u);
    k.Hold(i);
    i->Source(0).value = 5;
    i->SetBarrier(1);
    i->SetDataCacheFence(1);
    i->SetRenderCacheFence(1);
    i->SetFenceCommit(1);
    ASSERT_EQ(k.Encode(i), 1u);
}

// A register-array read of four registers whose element each vertex chooses
// at run time: the index clamped, shifted and added into the address register.
void RegisterArrayRead(KindEncodeKit& k) {
    Kind48Instruction* i = nullptr;
    ASSERT_EQ(CreateKind48Instruction(&k.arena.arena, kIROpcodeArrayRead, 1, 8, 4, &i), 1u);
    k.Hold(i);
    for (uint32_t s = 0; s < i->sourceCount; ++s) i->Source(s).flags = 0;
    i->Destination(0).value = 10;
    i->Source(0).value = 40;
    i->Source(1).value = 30;
    i->Source(2).value = 0;
    ASSERT_EQ(k.Encode(i), 1u);
}

// A buffer atomic add that returns the old value, at a surface offset chosen
// at run time.
void BufferAtomic(KindEncodeKit& k) {
    Kind51Instruction* i = nullptr;
    ASSERT_EQ(CreateKind51Instruction(&k.arena.arena, 906, 8, 1, 0, 1, 0, &i), 1u);
    k.Hold(i);
    for (uint32_t d = 0; d < i->destinationCount; ++d) i->Destination(d).value = 20 + 10 * d;
    i->Destination(0).channel = 0xf;
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        i->Source(s).value = 60 + s;
        i->Source(s).flags = 0;
        i->Source(s).channel = kIdentitySwizzle;
    }
    i->SetResourceClass(kResourceClassBuffer);
    i->SetSurfaceIndex(3);
    ASSERT_EQ(k.Encode(i), 1u);
}

// A header block read of a constant buffer chosen at run time: the index in
// the last source, clamped into the descriptor in a0.0.
void ConstantBlockRead(KindEncodeKit& k) {
    IRInstruction* made = nullptr;
    ASSERT_EQ(CreateKind0InstructionWithParam(&k.arena.arena, 7, 8, 1, 1, 0, 0, &made, k.platform),
              1u);
    auto* i = static_cast<Kind0Instruction*>(k.Hold(made));
    i->SetWordA(2);
    i->Source(0).value = 2;
    i->Source(0).flags = 0;
    i->Source(1).value = 1;
    i->Source(2).value = 9;
    i->Source(2).flags = kOperandScalar;
    i->Destination(0).value = 40;
    i->Destination(1).value = 100;
    ASSERT_EQ(k.Encode(i), 1u);
}

// The two tables of packed 4-bit constants.
void ConstantTables(KindEncodeKit& k) {
    for (uint32_t opcode : {114u, 115u}) {
        IRInstruction* i = nullptr;
        ASSERT_EQ(
            CreateKind0InstructionWithParams(&k.arena.arena, opcode, 8, 1, 0, 0, &i, k.platform),
            1u);
        k.Hold(i);
        i->Destination(0).value = 20 + 2 * (opcode - 114);
        ASSERT_EQ(k.Encode(i), 1u);
    }
}

// A SIMD sampler message whose surface and sampler indexes are registers: the
// clamp and the sampler mask before the SEND.
void SimdSampler(KindEncodeKit& k) {
    SimdSamplerArguments a;
    a.coordinateCount = 2;
    SamplerSourceFlags both;
    both.surfaceIndexSource = 1;
    both.samplerIndexSource = 1;
    Kind18Instruction* i = nullptr;
    ASSERT_EQ(CreateKind18Instruction(&k.arena.arena, 439, 8, a, both, 1, k.platform, &i), 1u);
    k.Hold(i);
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        i->Source(s).value = 10 + 2 * s;
        i->Source(s).flags = 0;
    }
    i->Destination(0).value = 40;
    i->Destination(1).value = 60;
    ASSERT_EQ(k.Encode(i), 1u);
}

// The sync message of core family 12 at 16 channels.
void SyncMessage(KindEncodeKit& k) {
    Kind6Instruction* i = nullptr;
    ASSERT_EQ(
        CreateKind6Instruction(&k.arena.arena, kIROpcodeSyncMessage, 16, 0, 0, &i, k.platform), 1u);
    k.Hold(i);
    i->Source(0).value = 20;
    i->ExtraSource(0).value = 1;
    i->Destination(0).value = 30;
    i->Destination(1).value = 31;
    ASSERT_EQ(k.Encode(i), 1u);
}

// The fixed integer sequence of the low product plus a word (809).
void ProductPlusWord(KindEncodeKit& k) {
    Kind40Instruction* i = NewArenaInstruction<Kind40Instruction>(&k.arena.arena, 809, 8);
    k.Hold(i);
    ASSERT_EQ(i->SetupKind40Operands(1, 1, 0), 1u);
    for (uint32_t s = 0; s < i->AllSourceCount(); ++s) i->Source(s).flags = 0;
    i->Source(0).value = 10;
    i->Source(1).value = 11;
    i->Source(2).value = 12;
    i->Destination(0).value = 20;
    ASSERT_EQ(k.Encode(i), 1u);
}

// Registers of an ALU instruction: sources 10, 12, 14, 16, destinations 40,
// 44, ..., the flag register 1.
void PlaceAluOperands(IRInstruction* i) {
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        i->Source(s).value = 10 + 2 * s;
        i->Source(s).flags = 0;
        i->Source(s).channel = kIdentitySwizzle;
    }
    for (uint32_t d = 0; d < i->destinationCount; ++d) {
        i->Destination(d).value = 40 + 4 * d;
        i->Destination(d).channel = 0xF;
    }
    if (i->extraSourceCount != 0) i->ExtraSource(0).value = 1;
    if (i->extraDestinationCount != 0) i->ExtraDestination(0).value = 1;
}

// Vector-mode doubles: an add, a conversion to float and a compare into the
// flag with a 32-bit boolean.
void DoubleOperations(KindEncodeKit& k) {
    for (uint32_t opcode : {216u, 225u}) {
        IRInstruction* i = nullptr;
        ASSERT_EQ(CreateKind8DoubleInstruction(&k.arena.arena, opcode, 8, 1, &i, k.platform), 1u);
        k.Hold(i);
        PlaceAluOperands(i);
        ASSERT_EQ(k.Encode(i), 1u);
    }
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind9DoubleCompareInstruction(&k.arena.arena, 223, 8, 1, 1, &i, k.platform),
              1u);
    k.Hold(i);
    static_cast<Kind9DoubleCompareInstruction*>(i)->relation = 5;
    PlaceAluOperands(i);
    ASSERT_EQ(k.Encode(i), 1u);
}

// Vector-mode add with carry: the sum and the carry of every channel.
void AddWithCarry(KindEncodeKit& k) {
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind8Instruction(&k.arena.arena, 243, 8, 1, 0, &i, k.platform), 1u);
    k.Hold(i);
    PlaceAluOperands(i);
    ASSERT_EQ(k.Encode(i), 1u);
}

// The IEEE-exact double division and square root macros around the
// multiply-add with special accumulators.
void DoubleDivideAndRoot(KindEncodeKit& k) {
    for (const auto& [opcode, mode] : {std::pair{248u, 0}, std::pair{249u, 2}}) {
        IRInstruction* i = nullptr;
        ASSERT_EQ(CreateKind8DoubleMathInstruction(&k.arena.arena, opcode, 8, 1, &i, k.platform),
                  1u);
        k.Hold(i);
        static_cast<Kind8DoubleMathInstruction11*>(i)->mode = static_cast<uint8_t>(mode);
        PlaceAluOperands(i);
        ASSERT_EQ(k.Encode(i), 1u);
    }
}

constexpr int32_t kAllFamilies[] = {9, 10, 11, 12};

struct Golden {
    const char* name;
    Builder build;
    uint32_t width;
    std::vector<int32_t> families{std::begin(kAllFamilies), std::end(kAllFamilies)};
};

const Golden kGoldens[] = {
    {"render-target write", [](KindEncodeKit& k) { RenderTargetWrite(k, 738, 16, 1); }, 16},
    {"render-target write, 8 channels", [](KindEncodeKit& k) { RenderTargetWrite(k, 778, 8, 2); },
     8},
    {"entry write, whole layout", [](KindEncodeKit& k) { EntryWrite(k, 1); }, 8},
    {"entry write, half layout", [](KindEncodeKit& k) { EntryWrite(k, 0); }, 8},
    {"vector sampler, run-time indexes", VectorSampler, 4},
    {"thread end", ThreadEnd, 8},
    {"barrier and fences", BarrierAndFences, 8},
    {"register-array read, run-time index", RegisterArrayRead, 8},
    {"buffer atomic, run-time offset", BufferAtomic, 8, {10, 11}},
    {"constant block read, run-time buffer", ConstantBlockRead, 8},
    {"constant tables", ConstantTables, 8, {11, 12}},
    {"SIMD sampler, run-time indexes", SimdSampler, 8},
    {"sync message", SyncMessage, 16, {12}},
    {"product plus word", ProductPlusWord, 8},
    {"double add, conversion and compare", DoubleOperations, 8},
    {"add with carry", AddWithCarry, 8},
    {"double division and square root", DoubleDivideAndRoot, 8, {11}},
};

// Expected listings by (golden, family).
const std::map<std::pair<std::string, int32_t>, std::string>& Expected() {
    static const std::map<std::pair<std::string, int32_t>, std::string> expected = {
#include "tests/compiler/native/message_golden.inc"
    };
    return expected;
}

TEST(MessageGolden, EncodingsPerFamily) {
    for (const Golden& g : kGoldens) {
        for (int32_t family : g.families) {
            KindEncodeKit k(family, g.width);
            g.build(k);
            const auto it = Expected().find({g.name, family});
            if (it == Expected().end()) {
                ADD_FAILURE() << "no golden for " << g.name << " on family " << family << ":\n{{\""
                              << g.name << "\", " << family << "}, \"" <<
                    [&] {
                        std::string s = k.Listing();
                        std::string out;
                        for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
                        return out;
                    }() << "\"},";
                continue;
            }
            EXPECT_EQ(k.Listing(), it->second) << g.name << " on family " << family;
        }
    }
}

}  // namespace
