// Golden bytes of the message sequences per core family: a render-target
// write with header and end of thread, entry writes in both layouts, the
// sampler messages with run-time indexes, the thread end, the barrier and the
// fences. The fields of each are checked by the kind tests; these pin the
// whole encodings.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "compiler/native/render_target_write_instruction.h"
#include "compiler/native/return_buffer_instruction.h"
#include "compiler/native/sampler_message_instruction.h"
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

struct Golden {
    const char* name;
    Builder build;
    uint32_t width;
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
        for (int32_t family : {9, 10, 11, 12}) {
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
