// The compute translator's scratch sends in client mode 3: the block write
// (109) and read (107) that spill code inserts carry the message block,
// header and staging registers the encoder writes before each send, numbered
// from the running register count, and encode with the sends reading those
// registers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/ir_block.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/kind7_instruction.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/compute_program_translator.h"
#include "tests/compiler/ir/kind_test_support.h"
#include "tests/compiler/translate/program_translator_test_support.h"

namespace {

constexpr uint32_t kHeader = 1, kThreadData = 5, kValue = 20, kSlot = 3, kRunning = 40;

// A native instruction's opcode, destination and first source register,
// and a send's response length.
struct Emitted {
    uint32_t opcode, destination, source, responseLength;
};

// The kit's code in order; only sends when sendsOnly.
std::vector<Emitted> Code(KindKit& kit, bool sendsOnly) {
    std::vector<Emitted> code;
    std::vector<uint8_t> bytes = kit.Code();
    NativeInstructionReader* r = kit.builder.emitter->Reader();
    for (uint32_t n = 0; n < bytes.size() / 16; ++n) {
        uint8_t* at = bytes.data() + 16 * n;
        const uint32_t opcode = at[0] & 0x7F;
        if (sendsOnly && opcode != kOpSend) continue;
        r->instruction = at;
        r->DecodeOpcode();
        const uint32_t descriptor = static_cast<uint32_t>(GetBits(at, 127, 96));
        code.push_back({opcode, r->GetDestinationRegister(), r->GetSourceRegister(0),
                        (descriptor >> 20) & 31});
    }
    return code;
}

struct ClientMode3Sends : ::testing::Test {
    ClientMode3Sends() : layout(1, 0, 0, 0, 0) {
        optimizer.clientMode = 3;
        layout.fixedRegisterCount = 16;
        layout.registersAfterPayload = 16;
        layout.names.headerRegister = kHeader;
        layout.names.compute.threadDataRegister = kThreadData;
        EXPECT_EQ(CreateBackEndComputeProgram(&optimizer, 2, &program), kStatusOk);
    }
    ~ClientMode3Sends() override {
        Release();
        ReleaseBackEndComputeProgram(&program);
    }
    // The block goes before the kit whose arena holds it.
    void Release() {
        ReleaseIRBlock(&block);
        ReleaseComputeProgramTranslator(&translator);
        kit.reset();
    }
    // A translator and an empty block of the family.
    void Create(uint32_t family) {
        Release();
        kit = std::make_unique<KindKit>(family, 8);
        ASSERT_EQ(CreateComputeProgramTranslator(nullptr, 8, program, nullptr, &layout, nullptr,
                                                 kit->platform, &translator),
                  kStatusOk);
        ASSERT_EQ(
            CreateIRBlock(&kit->arena.arena, nullptr, 0, 0, 0, 0, kit->platform, nullptr, &block),
            kStatusOk);
        layout.RunningRegisterCount() = kRunning;
    }

    ILOptimizer optimizer{1};
    RegisterLayout layout;
    BackEndComputeProgram* program = nullptr;
    ComputeProgramTranslator9* translator = nullptr;
    std::unique_ptr<KindKit> kit;
    IRBlock* block = nullptr;
};

TEST_F(ClientMode3Sends, BlockWriteNumbersItsMessageBlockAndEncodes) {
    struct Case {
        uint32_t family, elementType, count;
    };
    for (const Case& c : {Case{9, 2, 1}, Case{9, 2, 3}, Case{10, 3, 2}, Case{10, 2, 4},
                          Case{11, 2, 2}, Case{12, 3, 4}}) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " class " << c.elementType
                                        << " count " << c.count);
        Create(c.family);
        ASSERT_EQ(translator->EmitSendOpcode108(0x4, 1, 8, block->End(), block, kValue, c.count,
                                                c.elementType, kSlot, &layout),
                  kStatusOk);
        ASSERT_NE(block->Begin(), block->End());
        IRInstruction* write = block->Begin()->instruction;
        EXPECT_EQ(write->opcode, 109u);
        EXPECT_EQ(write->flags, 0x4);
        EXPECT_EQ(write->channelGroup, 1);
        ASSERT_EQ(write->sourceCount, 4u);
        EXPECT_EQ(write->Source(0).value, kHeader);
        EXPECT_EQ(write->Source(1).value, kValue);
        EXPECT_EQ(write->Source(1).registerCount, c.count);
        EXPECT_EQ(write->Source(2).value, kThreadData);
        EXPECT_EQ(write->Source(2).subRegister, 7);
        EXPECT_TRUE(write->Source(3).IsImmediate());
        EXPECT_EQ(write->Source(3).value, kSlot);
        // The message block: a header and one payload register.
        ASSERT_EQ(write->destinationCount, 1u);
        EXPECT_TRUE(write->IsFixedRegisterDestination(0));
        EXPECT_EQ(write->Destination(0).value, kRunning);
        EXPECT_EQ(write->Destination(0).registerCount, 2u);
        EXPECT_EQ(layout.RunningRegisterCount(), kRunning + 2);

        ASSERT_EQ(kit->Encode(write), kStatusOk);
        const std::vector<Emitted> sends = Code(*kit, true);
        ASSERT_EQ(sends.size(), c.count);
        for (const Emitted& s : sends) EXPECT_EQ(s.source, kRunning);
    }
}

TEST_F(ClientMode3Sends, BlockReadNumbersItsHeaderAndStagingAndEncodes) {
    struct Case {
        uint32_t family, elementType, count;
        uint32_t sends;
    };
    for (const Case& c : {Case{9, 2, 1, 1}, Case{9, 2, 4, 2}, Case{10, 3, 2, 1}, Case{10, 3, 4, 2},
                          Case{11, 2, 3, 2}, Case{12, 3, 4, 2}}) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " class " << c.elementType
                                        << " count " << c.count);
        Create(c.family);
        ASSERT_EQ(translator->EmitSendOpcode106(0x4, 1, 8, block->End(), block, kSlot, c.count,
                                                c.elementType, 0, kValue, false, &layout),
                  kStatusOk);
        ASSERT_NE(block->Begin(), block->End());
        IRInstruction* read = block->Begin()->instruction;
        EXPECT_EQ(read->opcode, 107u);
        EXPECT_EQ(read->flags, 0x24);
        EXPECT_EQ(read->channelGroup, 1);
        ASSERT_EQ(read->sourceCount, 3u);
        EXPECT_EQ(read->Source(0).value, kHeader);
        EXPECT_EQ(read->Source(1).value, kThreadData);
        EXPECT_EQ(read->Source(1).subRegister, 7);
        EXPECT_TRUE(read->Source(2).IsImmediate());
        EXPECT_EQ(read->Source(2).value, kSlot);
        // The value, then the message header and, for 64-bit values, the
        // staging pair the response is interleaved from.
        const bool staged = c.elementType == 3;
        ASSERT_EQ(read->destinationCount, staged ? 3u : 2u);
        EXPECT_EQ(read->Destination(0).value, kValue);
        EXPECT_EQ(read->Destination(0).registerCount, c.count);
        EXPECT_FALSE(read->IsFixedRegisterDestination(0));
        EXPECT_EQ(read->Destination(1).value, kRunning);
        EXPECT_EQ(read->Destination(1).registerCount, 1u);
        if (staged) {
            EXPECT_EQ(read->Destination(2).value, kRunning + 1);
            EXPECT_EQ(read->Destination(2).registerCount, 2u);
        }
        EXPECT_EQ(layout.RunningRegisterCount(), kRunning + (staged ? 3 : 1));

        ASSERT_EQ(kit->Encode(read), kStatusOk);
        // Each read of two registers (one for the last of an odd count)
        // fills the target from its offset, no register past it; 64-bit
        // values land in the staging pair and are interleaved from it into
        // the target pair.
        const std::vector<Emitted> code = Code(*kit, false);
        uint32_t sends = 0, filled = 0, pair = 0;
        for (uint32_t n = 0; n < code.size(); ++n) {
            const Emitted& e = code[n];
            if (e.opcode == kOpSend) {
                const uint32_t k = c.count - filled >= 2 ? 2 : 1;
                EXPECT_EQ(e.source, kRunning) << n;
                EXPECT_EQ(e.destination, staged ? kRunning + 1 : kValue + filled) << n;
                EXPECT_EQ(e.responseLength, k) << n;
                pair = kValue + filled;
                filled += k;
                ++sends;
            } else if (staged && e.opcode == kOpMove && sends != 0) {
                EXPECT_TRUE(e.source == kRunning + 1 || e.source == kRunning + 2) << n;
                EXPECT_TRUE(e.destination == pair || e.destination == pair + 1) << n;
            }
        }
        EXPECT_EQ(filled, c.count);
        EXPECT_EQ(sends, c.sends);
    }
}

// Other element classes have no block message in client mode 3: nothing is
// created and no register numbered.
TEST_F(ClientMode3Sends, SixteenBitValuesAreRefused) {
    Create(9);
    EXPECT_EQ(
        translator->EmitSendOpcode108(0, 0, 8, block->End(), block, kValue, 1, 1, kSlot, &layout),
        kStatusFailed);
    EXPECT_EQ(translator->EmitSendOpcode106(0, 0, 8, block->End(), block, kSlot, 1, 1, 0, kValue,
                                            false, &layout),
              kStatusFailed);
    EXPECT_EQ(block->Begin(), block->End());
    EXPECT_EQ(layout.RunningRegisterCount(), kRunning);
}

}  // namespace
