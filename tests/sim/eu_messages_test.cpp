// The EU interpreter's message execution: render-target writes (32-bit and
// half-float colours), 16-bit sampler responses, untyped
// and byte-scattered surface writes, untyped atomics, byte-scattered reads, dword-scattered
// constant reads, block reads and writes, dword-scattered and dual-block
// scratch reads and writes, scratch block writes and the scratch space that bounds them,
// barriers, the return buffer's arrival counters, memory fences and the messages that end a thread; threads run interleaved at
// their sends; and the bound on the instructions a run executes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/native/native_instruction_writer.h"
#include "compiler/native/send_descriptor_builder.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/eu_kernel_run.h"

namespace {

constexpr uint32_t kNoResponse = ~0u;

// One send of the given execution size code from the payload register,
// with the descriptor as its immediate, its response into the given
// register (the null register without one).
std::vector<uint8_t> Send(uint32_t family, uint32_t target, uint32_t descriptor, uint32_t payload,
                          uint32_t sizeCode, uint32_t quarter = 0,
                          uint32_t response = kNoResponse) {
    NativeInstructionWriter* w = nullptr;
    EXPECT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
    w->ResetToSend();
    w->SetOpcode(kOpSendConditional);
    w->SetExecutionSize(sizeCode);
    if (quarter != 0) w->SetChannelQuarter(quarter);
    w->SetConditionOrFunction(target);
    if (response == kNoResponse)
        w->SetDestinationRegister(kFileArchitecture, 0, 0, kTypeUW);
    else
        w->SetDestinationRegister(kFileGeneral, response, 0, kTypeUW);
    w->SetSourceRegister(0, kFileGeneral, payload, 0, kTypeUW);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
    std::vector<uint8_t> code(w->instruction, w->instruction + 16);
    ReleaseInstructionWriterRef(&w);
    return code;
}

uint32_t RenderTargetDescriptor(uint32_t family, uint32_t mlen, uint32_t header, uint32_t control,
                                uint32_t binding) {
    SendDescriptorBuilder* b = nullptr;
    EXPECT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
    const uint32_t d = b->BuildRenderTargetWriteDescriptor(mlen, header, 1, control, binding);
    ReleaseSendDescriptorBuilderRef(&b);
    return d;
}

constexpr uint32_t kSimd8 = 3, kSimd16 = 4;
constexpr uint32_t kRenderCache = 5;

TEST(EuMessages, RenderTargetWritesRecordEachChannelsColour) {
    struct Case {
        uint32_t control;  // subtype, plus 16 for the last target
        uint32_t header;
        uint32_t sizeCode, quarter, channels, dispatch;
        // The header marks source-0 alpha (dword 0 bit 11) before the colour.
        bool alpha = false;
    };
    const Case cases[] = {
        {4 | 16, 0, kSimd8, 0, 8, 0xff},      // SIMD8 single source, last target
        {4, 1, kSimd8, 1, 8, 0xff00},         // second quarter behind a header
        {0 | 16, 0, kSimd16, 0, 16, 0x0f0f},  // SIMD16, half the pixels lit
        {4, 1, kSimd8, 0, 8, 0xff, true},     // another target's write with alpha
        {0 | 16, 1, kSimd16, 0, 16, 0xffff, true},
        // The second half of a SIMD32 thread: channels 16-31.
        {0 | 16, 0, kSimd16, 2, 16, 0xC3A50FF0u},
        {0, 1, kSimd16, 2, 16, 0xFFFF0000u, true},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (const Case& c : cases) {
            const uint32_t perComponent = c.channels / 8;
            const uint32_t alpha = c.alpha ? perComponent : 0;
            const uint32_t mlen = 2 * c.header + alpha + 4 * perComponent;
            const uint32_t d = RenderTargetDescriptor(family, mlen, c.header, c.control, 7);
            const std::vector<uint8_t> code =
                Send(family, kRenderCache, d, 20, c.sizeCode, c.quarter);
            EuInterpreter eu(static_cast<int32_t>(family));
            if (c.alpha) eu.Write<uint32_t>(20, 0, 0x800u);
            for (uint32_t k = 0; k < alpha; ++k)
                for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(22 + k, e, 7000 + 8 * k + e);
            const uint32_t data = 20 + 2 * c.header + alpha;
            for (uint32_t k = 0; k < 4 * perComponent; ++k)
                for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(data + k, e, 1000 * k + e);
            ASSERT_TRUE(eu.Run(code.data(), 16, c.dispatch)) << family << ": " << eu.Error();
            EXPECT_TRUE(eu.Ended()) << family;
            ASSERT_EQ(eu.RenderTargetWrites().size(), 1u) << family;
            const EuInterpreter::RenderTargetWrite& w = eu.RenderTargetWrites()[0];
            EXPECT_EQ(w.binding, 7u) << family;
            EXPECT_EQ(w.channels, c.channels) << family;
            EXPECT_EQ(w.firstChannel, 8 * c.quarter) << family;
            EXPECT_EQ(w.last, (c.control & 16) != 0) << family;
            EXPECT_EQ(w.enabled, (c.dispatch >> (8 * c.quarter)) & ((1u << c.channels) - 1))
                << family;
            for (uint32_t comp = 0; comp < 4; ++comp)
                for (uint32_t ch = 0; ch < c.channels; ++ch)
                    EXPECT_EQ(w.colour[comp][ch], 1000 * (comp * perComponent + ch / 8) + ch % 8)
                        << family << " component " << comp << " channel " << ch;
            ASSERT_EQ(w.sourceZeroAlpha.size(), c.alpha ? c.channels : 0u) << family;
            for (uint32_t ch = 0; ch < w.sourceZeroAlpha.size(); ++ch)
                EXPECT_EQ(w.sourceZeroAlpha[ch], 7000 + ch) << family << " channel " << ch;
        }
    }
}

// A fragment thread's write behind a header leaves the pixels its header's
// second register (dword 7) does not name: at SIMD32 each half's write
// carries its own half register, whose bit i is channel 16 h + i.
TEST(EuMessages, FragmentRenderTargetWritesKeepTheirHalfsPixelMask) {
    const struct {
        uint32_t sizeCode, quarter, channels, dispatch, mask, enabled;
    } cases[] = {
        {kSimd8, 0, 8, 0xFFFFFFFFu, 0x00A5u, 0xA5u},
        {kSimd16, 0, 16, 0x0000FFFFu, 0x7E81u, 0x7E81u},
        {kSimd16, 2, 16, 0xFFFF0000u, 0x3C0Fu, 0x3C0Fu},
        {kSimd16, 2, 16, 0x0FF00000u, 0xFFFFu, 0x0FF0u},  // the dispatch narrows it too
    };
    for (uint32_t family : {9u, 12u}) {
        for (const auto& c : cases) {
            const uint32_t subtype = c.channels == 8 ? 4 : 0;
            const uint32_t d =
                RenderTargetDescriptor(family, 2 + 4 * c.channels / 8, 1, subtype | 16, 0);
            const std::vector<uint8_t> code =
                Send(family, kRenderCache, d, 20, c.sizeCode, c.quarter);
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.SetFragmentThread(true);
            eu.Write<uint32_t>(20, 0, 0);  // no source-0 alpha
            eu.Write<uint32_t>(21, 7, c.mask);
            ASSERT_TRUE(eu.Run(code.data(), 16, c.dispatch)) << family << ": " << eu.Error();
            ASSERT_EQ(eu.RenderTargetWrites().size(), 1u) << family;
            EXPECT_EQ(eu.RenderTargetWrites()[0].firstChannel, 8 * c.quarter) << family;
            EXPECT_EQ(eu.RenderTargetWrites()[0].enabled, c.enabled)
                << family << " quarter " << c.quarter;
        }
    }
}

// A stage runs its threads one after another in one interpreter: after
// ResetThread nothing of the thread before is left (registers, flags,
// accumulators, scratch, entries, surfaces, the recorded writes, the
// count, the error), and the next thread's run records what a new
// interpreter's would. A thread that shared the first thread's surfaces
// in an interleaved run gets its own again.
TEST(EuMessages, AResetThreadStartsAsANewOne) {
    const uint32_t family = 9;
    const uint32_t d = RenderTargetDescriptor(family, 4, 0, 4 | 16, 7);
    const std::vector<uint8_t> code = Send(family, kRenderCache, d, 20, kSimd8, 0);
    const auto fill = [](EuInterpreter& eu, uint32_t seed) {
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(20 + k, e, seed + 8 * k + e);
    };
    EuInterpreter eu(static_cast<int32_t>(family));
    fill(eu, 100);
    eu.Write<uint32_t>(90, 3, 0x1234);
    eu.state().flags[0] = 0xA5A5;
    eu.state().accumulator[40] = 7;
    eu.state().control[0] = 0x80;
    eu.Scratch().assign(64, 9);
    eu.Entries()[3].assign(32, 1);
    eu.Surfaces()[5].assign(16, 2);
    ASSERT_TRUE(eu.Run(code.data(), 16, 0xff)) << eu.Error();
    ASSERT_EQ(eu.RenderTargetWrites().size(), 1u);
    eu.ResetThread();
    EuInterpreter blank(static_cast<int32_t>(family));
    EXPECT_EQ(std::memcmp(eu.state().grf, blank.state().grf, sizeof eu.state().grf), 0);
    EXPECT_EQ(std::memcmp(eu.state().accumulator, blank.state().accumulator,
                          sizeof eu.state().accumulator),
              0);
    EXPECT_EQ(eu.state().flags[0], 0u);
    EXPECT_EQ(eu.state().control[0], 0u);
    EXPECT_EQ(eu.state().ip, 0u);
    EXPECT_EQ(eu.Executed(), 0u);
    EXPECT_FALSE(eu.Ended());
    EXPECT_TRUE(eu.Error().empty());
    EXPECT_TRUE(eu.RenderTargetWrites().empty());
    EXPECT_TRUE(eu.Scratch().empty());
    EXPECT_TRUE(eu.Entries().empty());
    EXPECT_TRUE(eu.Surfaces().empty());
    // The next thread: the same write as a new interpreter records.
    fill(eu, 500);
    fill(blank, 500);
    ASSERT_TRUE(eu.Run(code.data(), 16, 0x3c)) << eu.Error();
    ASSERT_TRUE(blank.Run(code.data(), 16, 0x3c)) << blank.Error();
    ASSERT_EQ(eu.RenderTargetWrites().size(), 1u);
    const EuInterpreter::RenderTargetWrite& w = eu.RenderTargetWrites()[0];
    const EuInterpreter::RenderTargetWrite& want = blank.RenderTargetWrites()[0];
    EXPECT_EQ(w.enabled, 0x3cu);
    EXPECT_EQ(w.enabled, want.enabled);
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(w.colour[c], want.colour[c]) << "component " << c;
    EXPECT_EQ(eu.Executed(), blank.Executed());

    // Two threads of an interleaved run share the first one's surfaces;
    // reset, the second has its own.
    EuInterpreter first(static_cast<int32_t>(family)), second(static_cast<int32_t>(family));
    fill(first, 1);
    fill(second, 2);
    ASSERT_TRUE(RunInterleaved({&first, &second}, code.data(), 16, {0xff, 0xff}));
    first.Surfaces()[4].assign(8, 3);
    ASSERT_EQ(second.Surfaces().count(4), 1u);
    second.ResetThread();
    EXPECT_TRUE(second.Surfaces().empty());
    second.Surfaces()[6].assign(8, 4);
    EXPECT_EQ(first.Surfaces().count(6), 0u);
    EXPECT_EQ(first.Surfaces().count(4), 1u);
}

// Descriptor bit 30 (families 11 and 12): the colours are 16-bit words,
// one register a component at eight and sixteen channels, channel i in word
// i, kept as the words for the target's format to read; a replicated
// colour holds them in words 0-3 and the two colours of a dual-source write
// take one register a component each. Source-0 alpha stays 32-bit. Every
// word here is the half 1 + m / 1024 for its own m.
TEST(EuMessages, RenderTargetWritesOfHalfFloatColoursReadOneRegisterAComponent) {
    struct Case {
        const char* name;
        uint32_t control, header, sizeCode, channels;
        bool alpha = false;
    };
    const Case cases[] = {
        {"SIMD8", 4 | 16, 0, kSimd8, 8},
        {"SIMD16", 0 | 16, 0, kSimd16, 16},
        {"SIMD16 with alpha", 0 | 16, 1, kSimd16, 16, true},
        {"replicated", 1 | 16, 1, kSimd16, 16},
        {"dual source", 2 | 16, 0, kSimd8, 8},
    };
    const auto half = [](uint32_t comp, uint32_t ch) { return 37 * comp + ch; };
    const auto value = [](uint32_t m) { return 0x3C00 + m; };
    for (uint32_t family : {11u, 12u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(family) + " " + c.name);
            const bool replicated = (c.control & 7) == 1, dual = (c.control & 7) == 2;
            const uint32_t alpha = c.alpha ? c.channels / 8 : 0;
            const uint32_t colours = replicated ? 1 : dual ? 8 : 4;
            const uint32_t mlen = 2 * c.header + alpha + colours;
            SendDescriptorBuilder* b = nullptr;
            ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
            const uint32_t d =
                b->BuildRenderTargetWriteDescriptor(mlen, c.header, 1, c.control, 7, 1);
            ReleaseSendDescriptorBuilderRef(&b);
            ASSERT_EQ(d >> 30 & 1, 1u);
            const std::vector<uint8_t> code = Send(family, kRenderCache, d, 20, c.sizeCode);
            EuInterpreter eu(static_cast<int32_t>(family));
            if (c.alpha) eu.Write<uint32_t>(20, 0, 0x800u);
            for (uint32_t k = 0; k < alpha; ++k)
                for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(22 + k, e, 7000 + 8 * k + e);
            const uint32_t data = 20 + 2 * c.header + alpha;
            for (uint32_t r = 0; r < colours; ++r)
                for (uint32_t e = 0; e < 16; ++e)
                    eu.Write<uint16_t>(data + r, e,
                                       static_cast<uint16_t>(
                                           0x3C00 + (replicated ? half(e, 0) : half(r, e))));
            ASSERT_TRUE(eu.Run(code.data(), 16, 0xffff)) << eu.Error();
            ASSERT_EQ(eu.RenderTargetWrites().size(), 1u);
            const EuInterpreter::RenderTargetWrite& w = eu.RenderTargetWrites()[0];
            EXPECT_TRUE(w.halfColours);
            for (uint32_t comp = 0; comp < 4; ++comp) {
                ASSERT_EQ(w.colour[comp].size(), c.channels);
                for (uint32_t ch = 0; ch < c.channels; ++ch) {
                    EXPECT_EQ(w.colour[comp][ch], value(replicated ? half(comp, 0) : half(comp, ch)))
                        << "component " << comp << " channel " << ch;
                    if (dual) {
                        EXPECT_EQ(w.secondColour[comp][ch], value(half(4 + comp, ch)))
                            << "second component " << comp << " channel " << ch;
                    }
                }
            }
            ASSERT_EQ(w.sourceZeroAlpha.size(), c.alpha ? c.channels : 0u);
            for (uint32_t ch = 0; ch < w.sourceZeroAlpha.size(); ++ch)
                EXPECT_EQ(w.sourceZeroAlpha[ch], 7000 + ch) << "channel " << ch;
        }
    }
}

// Untyped surface writes: per channel the enabled components at the
// channel's byte address, channel by channel under the execution mask.
TEST(EuMessages, UntypedSurfaceWritesStoreTheEnabledComponents) {
    constexpr uint32_t kUntypedWrite = 9;
    struct Case {
        uint32_t sizeCode, lanes, header, disabled, dispatch;
    };
    const Case cases[] = {
        {kSimd8, 8, 0, 0b1010, 0xff},      // x and z of every channel
        {kSimd16, 16, 1, 0b1110, 0xf0f0},  // x only, behind a header, half lit
    };
    for (uint32_t family : {9u, 10u, 11u}) {
        for (const Case& c : cases) {
            const uint32_t blocks = c.lanes / 8;
            uint32_t components = 0;
            for (uint32_t k = 0; k < 4; ++k) components += (c.disabled >> k) & 1 ? 0 : 1;
            const uint32_t mlen = c.header + blocks * (1 + components);
            const uint32_t control = c.disabled | (c.lanes == 8 ? 0x20 : 0x10);
            SendDescriptorBuilder* b = nullptr;
            ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
            const uint32_t d =
                b->BuildDataWriteDescriptor(mlen, 0, c.header, 0, 0, kUntypedWrite, 6, control, 3);
            ReleaseSendDescriptorBuilderRef(&b);
            const uint32_t target = family == 9 ? 10 : 12;
            ASSERT_TRUE(IsUntypedSurfaceWrite(static_cast<int32_t>(family), target, d)) << family;
            const std::vector<uint8_t> code = Send(family, target, d, 30, c.sizeCode);
            EuInterpreter eu(static_cast<int32_t>(family));
            const uint32_t address = 30 + c.header;
            for (uint32_t ch = 0; ch < c.lanes; ++ch) {
                eu.Write<uint32_t>(address + ch / 8, ch % 8, 16 * ch);
                for (uint32_t k = 0; k < components; ++k)
                    eu.Write<uint32_t>(address + blocks * (1 + k) + ch / 8, ch % 8,
                                       1000 * (k + 1) + ch);
            }
            ASSERT_TRUE(eu.Run(code.data(), 16, c.dispatch)) << family << ": " << eu.Error();
            const std::vector<uint8_t>& surface = eu.Surfaces()[3];
            auto word = [&](uint32_t byte) {
                uint32_t v = 0xdeadu;
                if (byte + 4 <= surface.size()) memcpy(&v, surface.data() + byte, 4);
                return v;
            };
            for (uint32_t ch = 0; ch < c.lanes; ++ch) {
                uint32_t k = 0;
                for (uint32_t comp = 0; comp < 4; ++comp) {
                    const bool written = ((c.disabled >> comp) & 1) == 0;
                    const bool lit = ((c.dispatch >> ch) & 1) != 0;
                    const uint32_t got = word(16 * ch + 4 * comp);
                    if (written && lit)
                        EXPECT_EQ(got, 1000 * (k + 1) + ch) << family << " channel " << ch;
                    else
                        EXPECT_TRUE(got == 0 || got == 0xdeadu) << family << " channel " << ch;
                    if (written) ++k;
                }
            }
        }
    }
}

// Untyped atomics: every operation the back end emits, at SIMD8 and SIMD16,
// with and without a header and a returned value. Each lit channel works on
// its own word, which starts at -16; the operand is 5 (compare-exchange
// compares with its first operand and stores its second).
TEST(EuMessages, UntypedAtomicsApplyEachOperationAndReturnTheOldWord) {
    constexpr uint32_t kUntypedAtomic = 11;
    constexpr uint32_t kOld = 0xFFFFFFF0u;  // -16
    struct Operation {
        const char* name;
        uint32_t code, operands, a, b;
        uint32_t stored, returned;
    };
    const Operation operations[] = {
        {"and", 1, 1, 5, 0, 0u, kOld},
        {"or", 2, 1, 5, 0, 0xFFFFFFF5u, kOld},
        {"xor", 3, 1, 5, 0, 0xFFFFFFF5u, kOld},
        {"exchange", 4, 1, 5, 0, 5u, kOld},
        {"increment", 5, 0, 0, 0, 0xFFFFFFF1u, kOld},
        {"add", 7, 1, 5, 0, 0xFFFFFFF5u, kOld},
        {"subtract", 8, 1, 5, 0, 0xFFFFFFEBu, kOld},
        {"signed maximum", 10, 1, 5, 0, 5u, kOld},
        {"signed minimum", 11, 1, 5, 0, kOld, kOld},
        {"unsigned maximum", 12, 1, 5, 0, kOld, kOld},
        {"unsigned minimum", 13, 1, 5, 0, 5u, kOld},
        {"compare-exchange, equal", 14, 2, kOld, 5, 5u, kOld},
        {"compare-exchange, different", 14, 2, 4, 5, kOld, kOld},
        {"pre-decrement", 15, 0, 0, 0, 0xFFFFFFEFu, 0xFFFFFFEFu},
    };
    struct Form {
        uint32_t sizeCode, lanes, header, dispatch;
        bool returns;
    };
    const Form forms[] = {
        {kSimd8, 8, 0, 0xff, true},
        {kSimd8, 8, 1, 0x5a, false},
        {kSimd16, 16, 0, 0xf00f, true},
        {kSimd16, 16, 1, 0xffff, false},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SendDescriptorBuilder* b = nullptr;
        ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
        for (const Operation& op : operations) {
            for (const Form& f : forms) {
                SCOPED_TRACE(std::string(op.name) + ", family " + std::to_string(family) +
                             ", SIMD" + std::to_string(f.lanes) + (f.header ? ", header" : ""));
                const uint32_t blocks = f.lanes / 8;
                const uint32_t mlen = f.header + blocks * (1 + op.operands);
                const uint32_t control =
                    op.code | (f.lanes == 8 ? 0x10u : 0u) | (f.returns ? 0x20u : 0u);
                const uint32_t d =
                    b->BuildDataWriteDescriptor(mlen, f.returns ? blocks : 0, f.header, 0, 0,
                                                kUntypedAtomic, family == 12 ? 4 : 6, control, 3);
                const uint32_t target = family == 9 ? 10 : 12;
                ASSERT_TRUE(IsUntypedAtomic(static_cast<int32_t>(family), target, d));
                const std::vector<uint8_t> code = Send(family, target, d, 30, f.sizeCode, 0, 60);
                EuInterpreter eu(static_cast<int32_t>(family));
                std::vector<uint8_t>& surface = eu.Surfaces()[3];
                surface.resize(4 * 16);
                for (uint32_t ch = 0; ch < 16; ++ch) memcpy(surface.data() + 4 * ch, &kOld, 4);
                const uint32_t address = 30 + f.header;
                for (uint32_t ch = 0; ch < f.lanes; ++ch) {
                    // Channel ch works on word 15 - ch.
                    eu.Write<uint32_t>(address + ch / 8, ch % 8, 4 * (15 - ch));
                    eu.Write<uint32_t>(address + blocks + ch / 8, ch % 8, op.a);
                    if (op.operands == 2)
                        eu.Write<uint32_t>(address + 2 * blocks + ch / 8, ch % 8, op.b);
                    eu.Write<uint32_t>(60 + ch / 8, ch % 8, 0xabcd);
                }
                ASSERT_TRUE(eu.Run(code.data(), 16, f.dispatch)) << eu.Error();
                for (uint32_t ch = 0; ch < f.lanes; ++ch) {
                    const bool lit = ((f.dispatch >> ch) & 1) != 0;
                    uint32_t word = 0;
                    memcpy(&word, surface.data() + 4 * (15 - ch), 4);
                    EXPECT_EQ(word, lit ? op.stored : kOld) << "channel " << ch;
                    const uint32_t back = eu.Read<uint32_t>(60 + ch / 8, ch % 8);
                    EXPECT_EQ(back, f.returns && lit ? op.returned : 0xabcdu) << "channel " << ch;
                }
            }
        }
        ReleaseSendDescriptorBuilderRef(&b);
    }
}

// A sixteen-wide returning untyped atomic add on surface 5 from r30 (with
// `header` registers first) into r60.
std::vector<uint8_t> ReturningAddSend(uint32_t family, uint32_t header) {
    SendDescriptorBuilder* b = nullptr;
    EXPECT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
    const uint32_t d = b->BuildDataWriteDescriptor(4 + header, 2, header, 0, 0, 11,
                                                   family == 12 ? 4 : 6, 7 | 0x20, 5);
    ReleaseSendDescriptorBuilderRef(&b);
    return Send(family, family == 9 ? 10 : 12, d, 30, kSimd16, 0, 60);
}

// The payload of that add from `address` on: every channel adds 1 to the
// word at byte 8.
void AddOneToWordTwo(EuInterpreter* eu, uint32_t address) {
    for (uint32_t ch = 0; ch < 16; ++ch) {
        eu->Write<uint32_t>(address + ch / 8, ch % 8, 8);
        eu->Write<uint32_t>(address + 2 + ch / 8, ch % 8, 1);
    }
}

// Channels adding 1 to one word apply in channel order: each gets the
// count of the lit channels before it, and the word ends at the lit count.
TEST(EuMessages, UntypedAtomicsOnOneWordApplyInChannelOrder) {
    for (uint32_t family : {9u, 12u}) {
        const std::vector<uint8_t> code = ReturningAddSend(family, 0);
        EuInterpreter eu(static_cast<int32_t>(family));
        AddOneToWordTwo(&eu, 30);
        const uint32_t dispatch = 0xbeef;
        ASSERT_TRUE(eu.Run(code.data(), 16, dispatch)) << family << ": " << eu.Error();
        uint32_t before = 0;
        for (uint32_t ch = 0; ch < 16; ++ch) {
            if (((dispatch >> ch) & 1) == 0) continue;
            EXPECT_EQ(eu.Read<uint32_t>(60 + ch / 8, ch % 8), before)
                << family << " channel " << ch;
            ++before;
        }
        uint32_t word = 0;
        ASSERT_GE(eu.Surfaces()[5].size(), 12u);
        memcpy(&word, eu.Surfaces()[5].data() + 8, 4);
        EXPECT_EQ(word, static_cast<uint32_t>(__builtin_popcount(dispatch))) << family;
    }
}

// A fragment thread's atomic with a header applies only for the pixels of
// the header's pixel mask (dword 7), never for helper pixels; other
// threads ignore that word.
TEST(EuMessages, FragmentAtomicsApplyOnlyForTheHeadersPixels) {
    for (uint32_t family : {9u, 12u}) {
        for (bool fragment : {false, true}) {
            const std::vector<uint8_t> code = ReturningAddSend(family, 1);
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.SetFragmentThread(fragment);
            const uint32_t pixels = 0x35F3;
            eu.Write<uint32_t>(30, 7, pixels);
            AddOneToWordTwo(&eu, 31);
            const uint32_t dispatch = 0xbeef;
            ASSERT_TRUE(eu.Run(code.data(), 16, dispatch)) << family << ": " << eu.Error();
            uint32_t word = 0;
            ASSERT_GE(eu.Surfaces()[5].size(), 12u);
            memcpy(&word, eu.Surfaces()[5].data() + 8, 4);
            const uint32_t applied = fragment ? dispatch & pixels : dispatch;
            EXPECT_EQ(word, static_cast<uint32_t>(__builtin_popcount(applied)))
                << family << (fragment ? " fragment" : "");
        }
    }
}

// An operation code the data port does not define, and payloads or
// responses that do not fit the operation, stop the thread.
TEST(EuMessages, MalformedUntypedAtomicsAreRefused) {
    struct Case {
        const char* name;
        uint32_t mlen, rlen, control;
        const char* error;
    };
    const Case cases[] = {
        {"operation 6", 2, 0, 6 | 0x10, "untyped atomic operation 6"},
        {"operation 9", 2, 0, 9 | 0x10, "untyped atomic operation 9"},
        {"add without its operand", 1, 0, 7 | 0x10, "untyped atomic payload"},
        {"compare-exchange with one operand", 2, 0, 14 | 0x10, "untyped atomic payload"},
        {"returned value without a response", 2, 0, 7 | 0x30, "untyped atomic response"},
        {"response without a returned value", 2, 1, 7 | 0x10, "untyped atomic response"},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SendDescriptorBuilder* b = nullptr;
        ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
        for (const Case& c : cases) {
            const uint32_t d = b->BuildDataWriteDescriptor(c.mlen, c.rlen, 0, 0, 0, 11,
                                                           family == 12 ? 4 : 6, c.control, 3);
            const std::vector<uint8_t> code =
                Send(family, family == 9 ? 10 : 12, d, 30, kSimd8, 0, 60);
            EuInterpreter eu(static_cast<int32_t>(family));
            EXPECT_FALSE(eu.Run(code.data(), 16, 0xff)) << c.name << ", family " << family;
            EXPECT_NE(eu.Error().find(c.error), std::string::npos)
                << c.name << ", family " << family << ": " << eu.Error();
        }
        ReleaseSendDescriptorBuilderRef(&b);
    }
}

// A sampler that answers lane l's channel c with 0x100 c + l and keeps
// whether the message asked for 16-bit results.
class CountingSampler : public SamplerPort {
  public:
    std::string Sample(const SamplerMessage& m,
                       std::vector<std::array<uint32_t, 4>>* texels) override {
        halfResults = m.halfResults;
        for (uint32_t lane = 0; lane < m.lanes; ++lane)
            for (uint32_t c = 0; c < 4; ++c) (*texels)[lane][c] = 0x100 * c + lane;
        return "";
    }
    bool halfResults = false;
};

// 16-bit sampler results (descriptor bit 30): each returned component
// takes one register at SIMD8 and SIMD16, channel i in word i, the
// components the header leaves out (dword 2 bits 15:12) closing up; the
// words a SIMD8 response does not fill keep their value. SIMD4x2 has no
// 16-bit form here.
TEST(EuMessages, SixteenBitSamplerResultsTakeOneRegisterAComponent) {
    const struct {
        const char* name;
        uint32_t simdMode, sizeCode, lanes;
        uint32_t omitted;  // header dword 2 bits 15:12
    } cases[] = {
        {"SIMD8", 1, kSimd8, 8, 0},
        {"SIMD16", 2, kSimd16, 16, 0},
        {"SIMD16 without green", 2, kSimd16, 16, 2},
        {"SIMD8 red and alpha", 1, kSimd8, 8, 6},
    };
    const uint32_t family = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendDescriptorBuilder* b = nullptr;
        ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
        const uint32_t d =
            b->BuildSamplerDescriptor(1 + c.lanes / 8, 4, 1, c.simdMode, 0, 0, 0, 1, 0);
        ReleaseSendDescriptorBuilderRef(&b);
        ASSERT_EQ(d >> 30 & 1, 1u);
        const std::vector<uint8_t> code = Send(family, 2, d, 10, c.sizeCode, 0, 40);
        EuInterpreter eu(static_cast<int32_t>(family));
        CountingSampler sampler;
        eu.SetSampler(&sampler);
        eu.Write<uint32_t>(10, 2, c.omitted << 12);
        for (uint32_t r = 40; r < 44; ++r)
            for (uint32_t e = 0; e < 16; ++e) eu.Write<uint16_t>(r, e, 0xBEEF);
        ASSERT_TRUE(eu.Run(code.data(), 16, 0xffff)) << eu.Error();
        EXPECT_TRUE(sampler.halfResults);
        uint32_t k = 0;
        for (uint32_t comp = 0; comp < 4; ++comp) {
            if ((c.omitted >> comp) & 1) continue;
            for (uint32_t e = 0; e < 16; ++e)
                EXPECT_EQ(eu.Read<uint16_t>(40 + k, e), e < c.lanes ? 0x100 * comp + e : 0xBEEF)
                    << "component " << comp << " word " << e;
            ++k;
        }
        for (; k < 4; ++k)
            for (uint32_t e = 0; e < 16; ++e) EXPECT_EQ(eu.Read<uint16_t>(40 + k, e), 0xBEEF);
    }
    SendDescriptorBuilder* b = nullptr;
    ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
    const uint32_t pair = b->BuildSamplerDescriptor(2, 1, 1, 0, 0, 0, 0, 1, 0);
    ReleaseSendDescriptorBuilderRef(&b);
    const std::vector<uint8_t> code = Send(family, 2, pair, 10, kSimd8, 0, 40);
    EuInterpreter eu(static_cast<int32_t>(family));
    CountingSampler sampler;
    eu.SetSampler(&sampler);
    EXPECT_FALSE(eu.Run(code.data(), 16, 0xff));
    EXPECT_NE(eu.Error().find("SIMD4x2 sampler message with 16-bit results"), std::string::npos)
        << eu.Error();
}

TEST(EuMessages, MessagesThatAreNotModelledAreRefused) {
    struct Case {
        const char* name;
        uint32_t target, descriptor;
        const char* error;
    };
    const uint32_t family = 9;
    // A dual-source half shorter than its two colours; an eight-channel
    // write longer than its colour, output mask and stencil value.
    const uint32_t dual = RenderTargetDescriptor(family, 7, 0, 2, 0);
    const uint32_t overlong = RenderTargetDescriptor(family, 7, 0, 4, 0);
    SendDescriptorBuilder* builder = nullptr;
    EXPECT_EQ(CreateSendDescriptorBuilder(&builder, eu_run::ReaderPlatform(family)), 1u);
    // An untyped write of x at SIMD8 carries two registers, not one.
    const uint32_t shortWrite = builder->BuildDataWriteDescriptor(1, 0, 0, 0, 0, 9, 6, 0x2e, 3);
    ReleaseSendDescriptorBuilderRef(&builder);
    const Case cases[] = {
        // Ending the thread does not make an unknown message acceptable.
        {"end of thread to the sampler", 2, (1u << 31) | (1u << 25), "sampler message with end"},
        {"a sampler message without a sampler", 2, (1u << 25) | (1u << 20) | (1u << 17),
         "sampler message without a sampler"},
        {"end of thread with a response", 7, (1u << 31) | (1u << 25) | (1u << 20),
         "unsupported message"},
        {"short dual-source render-target write", kRenderCache, dual, "does not fit"},
        {"overlong render-target write", kRenderCache, overlong, "does not fit"},
        {"untyped write without its data", 10, shortWrite, "untyped write payload"},
        {"barrier with a response", 3, (1u << 25) | (1u << 20) | 4, "barrier message"},
        {"fence that ends the thread", 10, (1u << 31) | 0x209c000u, "unsupported message"},
        {"fence with a data register", 10, (2u << 25) | 0x009c000u, "unsupported message"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> code = Send(family, c.target, c.descriptor, 10, kSimd8);
        EuInterpreter eu(static_cast<int32_t>(family));
        EXPECT_FALSE(eu.Run(code.data(), 16, 0xff)) << c.name;
        EXPECT_NE(eu.Error().find(c.error), std::string::npos) << c.name << ": " << eu.Error();
        EXPECT_FALSE(eu.Ended()) << c.name;
    }
    // A barrier of a lone thread opens at once. Header dword 2 holds the
    // barrier id and, under bit 15, a thread count; bits 23:16 name a
    // register and family 12 keeps bit 31. Any other bit is refused.
    struct Header {
        uint32_t dword;
        bool late;  // accepted on family 12 only
        bool accepted;
        uint32_t id, threads;
    };
    const Header headers[] = {
        {0x8000u | 5u << 9, false, true, 0, 5},
        {0x05000000u, false, true, 5, 0},
        {0x0f000000u | 0x21u << 16 | 0x8000u | 63u << 9, false, true, 15, 63},
        {0x8a000000u, true, true, 10, 0},
        {0x10000000u, false, false, 0, 0},
        {0x0500ffffu, false, false, 0, 0},
        {0x00000100u, false, false, 0, 0},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const Header& h : headers) {
            SCOPED_TRACE(testing::Message() << family << " " << Hex(h.dword));
            SendDescriptorBuilder* b = nullptr;
            ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
            const uint32_t barrier = b->BuildGatewayDescriptorEot(1, 0, 0, 1, 0, 4);
            ReleaseSendDescriptorBuilderRef(&b);
            const std::vector<uint8_t> code = Send(family, 3, barrier, 10, kSimd8);
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.Write<uint32_t>(10, 2, h.dword);
            const bool accepted = h.accepted && (!h.late || family == 12);
            ASSERT_EQ(eu.Run(code.data(), 16, 0xff), accepted) << eu.Error();
            EXPECT_FALSE(eu.Ended());
            if (!accepted) {
                EXPECT_NE(eu.Error().find("barrier header"), std::string::npos) << eu.Error();
                continue;
            }
            ASSERT_EQ(eu.Barriers().size(), 1u);
            const EuInterpreter::Barrier& got = eu.Barriers()[0];
            EXPECT_EQ(got.header, h.dword);
            EXPECT_EQ(got.id, h.id);
            EXPECT_EQ(got.counted, (h.dword & 0x8000u) != 0);
            EXPECT_EQ(got.threads, h.threads);
        }
    // The thread spawner's end-of-thread message ends the thread when its
    // payload is the thread header, register 0 as dispatched; a payload
    // that differs in any dword is refused.
    const struct {
        uint32_t element, value;
        bool accepted;
    } payloads[] = {{0, 0x1234u, true}, {0, 0x1235u, false}, {7, 1u, false}};
    const std::vector<uint8_t> end = Send(family, 7, (1u << 31) | (1u << 25), 10, kSimd8);
    for (const auto& p : payloads) {
        SCOPED_TRACE(testing::Message() << "element " << p.element << " " << Hex(p.value));
        EuInterpreter eu(static_cast<int32_t>(family));
        eu.Write<uint32_t>(0, 0, 0x1234u);
        eu.Write<uint32_t>(10, 0, 0x1234u);
        eu.Write<uint32_t>(10, p.element, p.value);
        ASSERT_EQ(eu.Run(end.data(), 16, 0xff), p.accepted) << eu.Error();
        EXPECT_EQ(eu.Ended(), p.accepted);
        if (!p.accepted) {
            EXPECT_NE(eu.Error().find("not the thread header"), std::string::npos) << eu.Error();
        }
    }
}

}  // namespace

namespace {

// Byte-scattered writes put the low 1, 2 or 4 bytes of each lit channel's
// data dword at the channel's byte address.
TEST(EuMessages, ScatteredSurfaceWritesStoreEachChannelsElement) {
    // The descriptor builder's column of the byte-scattered write.
    constexpr uint32_t kScatteredWrite = 8;
    struct Case {
        uint32_t sizeCode, lanes, header, elementCode, dispatch;
    };
    const Case cases[] = {
        {kSimd8, 8, 0, 0, 0x5f},      // bytes, two channels dark
        {kSimd16, 16, 1, 2, 0xffff},  // dwords behind a header
        {kSimd8, 8, 0, 1, 0xff},      // words
    };
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (const Case& c : cases) {
            const uint32_t blocks = c.lanes / 8;
            const uint32_t mlen = c.header + 2 * blocks;
            const uint32_t control = (c.elementCode << 2) | (c.lanes == 16 ? 1 : 0);
            SendDescriptorBuilder* b = nullptr;
            ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
            const uint32_t d = b->BuildDataWriteDescriptor(mlen, 0, c.header, 0, 0, kScatteredWrite,
                                                           0, control, 5);
            ReleaseSendDescriptorBuilderRef(&b);
            ASSERT_TRUE(IsScatteredSurfaceWrite(static_cast<int32_t>(family), 10, d)) << family;
            EXPECT_FALSE(IsUntypedSurfaceWrite(static_cast<int32_t>(family), 10, d)) << family;
            const std::vector<uint8_t> code = Send(family, 10, d, 30, c.sizeCode);
            EuInterpreter eu(static_cast<int32_t>(family));
            const uint32_t size = 1u << c.elementCode;
            const uint32_t address = 30 + c.header;
            for (uint32_t ch = 0; ch < c.lanes; ++ch) {
                eu.Write<uint32_t>(address + ch / 8, ch % 8, 8 * ch);
                eu.Write<uint32_t>(address + blocks + ch / 8, ch % 8, 0x04030201u * (ch + 1));
            }
            ASSERT_TRUE(eu.Run(code.data(), 16, c.dispatch)) << family << ": " << eu.Error();
            std::vector<uint8_t>& surface = eu.Surfaces()[5];
            surface.resize(8 * c.lanes);
            for (uint32_t ch = 0; ch < c.lanes; ++ch) {
                const bool lit = ((c.dispatch >> ch) & 1) != 0;
                const uint32_t value = 0x04030201u * (ch + 1);
                for (uint32_t k = 0; k < 8; ++k) {
                    const uint8_t expected =
                        lit && k < size ? static_cast<uint8_t>(value >> (8 * k)) : 0;
                    EXPECT_EQ(surface[8 * ch + k], expected)
                        << family << " channel " << ch << " byte " << k;
                }
            }
        }
    }
}

// Byte-scattered reads give each lit channel the 1, 2 or 4 bytes at its
// byte address zero-extended into its dword (0 past the surface's end) and
// leave the dark channels' response dwords as they were. On family 12 the
// control has bits 0, 2 and 3 alone: a descriptor with bit 9 set is no
// byte-scattered read there.
TEST(EuMessages, ScatteredSurfaceReadsReturnEachChannelsElement) {
    // The descriptor builder's operation of the byte-scattered read.
    constexpr uint32_t kScatteredRead = 7;
    struct Case {
        uint32_t sizeCode, lanes, header, elementCode, dispatch;
    };
    const Case cases[] = {
        {kSimd16, 16, 0, 0, 0xfff7},  // bytes, channel 3 dark
        {kSimd8, 8, 1, 2, 0xff},      // dwords behind a header
        {kSimd8, 8, 0, 1, 0x3c},      // words
    };
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << family << " element code " << c.elementCode);
            const uint32_t blocks = c.lanes / 8;
            const uint32_t control = (c.elementCode << 2) | (c.lanes == 16 ? 1 : 0);
            SendDescriptorBuilder* b = nullptr;
            ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
            const uint32_t d = b->BuildDataReadDescriptor(c.header + blocks, blocks, c.header,
                                                          kScatteredRead, control, 0, 0, 5);
            ReleaseSendDescriptorBuilderRef(&b);
            ASSERT_TRUE(IsScatteredSurfaceRead(static_cast<int32_t>(family), 10, d));
            EXPECT_EQ(IsScatteredSurfaceRead(static_cast<int32_t>(family), 10, d | 0x200),
                      family != 12);
            const std::vector<uint8_t> code = Send(family, 10, d, 30, c.sizeCode, 0, 50);
            EuInterpreter eu(static_cast<int32_t>(family));
            // Bytes 1, 2, 3, ...; channel ch reads from byte 3 ch, the last
            // channel's element past the end.
            const uint32_t size = 1u << c.elementCode, end = 3 * (c.lanes - 1) + size - 1;
            std::vector<uint8_t>& surface = eu.Surfaces()[5];
            for (uint32_t k = 0; k < end; ++k) surface.push_back(static_cast<uint8_t>(k + 1));
            for (uint32_t ch = 0; ch < c.lanes; ++ch) {
                eu.Write<uint32_t>(30 + c.header + ch / 8, ch % 8, 3 * ch);
                eu.Write<uint32_t>(50 + ch / 8, ch % 8, 0xdeadu);
            }
            ASSERT_TRUE(eu.Run(code.data(), 16, c.dispatch)) << eu.Error();
            for (uint32_t ch = 0; ch < c.lanes; ++ch) {
                uint32_t expected = 0xdeadu;
                if (((c.dispatch >> ch) & 1) != 0) {
                    expected = 0;
                    for (uint32_t k = 0; k < size && ch + 1 < c.lanes; ++k)
                        expected |= (3 * ch + k + 1) << (8 * k);
                }
                EXPECT_EQ(eu.Read<uint32_t>(50 + ch / 8, ch % 8), expected) << "channel " << ch;
            }
        }
    }
}

// Dword-scattered reads through the constant cache give each lit channel the
// dword at its dword offset (0 past the surface's end) and leave the dark
// channels' response dwords as they were; a payload of the wrong length is
// refused.
TEST(EuMessages, ScatteredConstantReadsReturnEachChannelsDword) {
    // The descriptor builder's operation and target row of the read.
    constexpr uint32_t kScatteredConstantRead = 3, kConstantCache = 3;
    struct Case {
        uint32_t sizeCode, lanes, header, dispatch;
    };
    const Case cases[] = {
        {kSimd8, 8, 0, 0xff},
        {kSimd16, 16, 0, 0xbfff},  // channel 14 dark
        {kSimd8, 8, 1, 0x3c},      // behind a header
    };
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << family << " lanes " << c.lanes << " header " << c.header);
            const uint32_t blocks = c.lanes / 8;
            SendDescriptorBuilder* b = nullptr;
            ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
            const uint32_t d = b->BuildDataReadDescriptor(
                c.header + blocks, blocks, c.header, kScatteredConstantRead, blocks == 2 ? 3 : 2, 0,
                kConstantCache, 7);
            const uint32_t wrong = b->BuildDataReadDescriptor(
                c.header + blocks + 1, blocks, c.header, kScatteredConstantRead,
                blocks == 2 ? 3 : 2, 0, kConstantCache, 7);
            ReleaseSendDescriptorBuilderRef(&b);
            ASSERT_TRUE(IsScatteredConstantRead(static_cast<int32_t>(family), 9, d));
            EXPECT_FALSE(IsScatteredConstantRead(static_cast<int32_t>(family), 10, d));
            EuInterpreter eu(static_cast<int32_t>(family));
            // Dword k holds 0x100 + k; channel ch reads dword 2 ch, the last
            // channel's past the end.
            std::vector<uint8_t>& surface = eu.Surfaces()[7];
            for (uint32_t k = 0; k < 2 * (c.lanes - 1); ++k) {
                const uint32_t v = 0x100 + k;
                surface.insert(surface.end(), reinterpret_cast<const uint8_t*>(&v),
                               reinterpret_cast<const uint8_t*>(&v) + 4);
            }
            for (uint32_t ch = 0; ch < c.lanes; ++ch) {
                eu.Write<uint32_t>(30 + c.header + ch / 8, ch % 8, 2 * ch);
                eu.Write<uint32_t>(50 + ch / 8, ch % 8, 0xdeadu);
            }
            const std::vector<uint8_t> code = Send(family, 9, d, 30, c.sizeCode, 0, 50);
            ASSERT_TRUE(eu.Run(code.data(), 16, c.dispatch)) << eu.Error();
            for (uint32_t ch = 0; ch < c.lanes; ++ch) {
                const uint32_t expected = ((c.dispatch >> ch) & 1) == 0 ? 0xdeadu
                                          : ch + 1 < c.lanes            ? 0x100 + 2 * ch
                                                                        : 0;
                EXPECT_EQ(eu.Read<uint32_t>(50 + ch / 8, ch % 8), expected) << "channel " << ch;
            }
            const std::vector<uint8_t> refused = Send(family, 9, wrong, 30, c.sizeCode, 0, 50);
            EuInterpreter again(static_cast<int32_t>(family));
            EXPECT_FALSE(again.Run(refused.data(), 16, c.dispatch));
        }
    }
}

// A write of each lit channel's dword to its own scratch offset, then a read
// of every channel from the same offsets: lit channels get their value back,
// dark ones what scratch never written reads (0, or the word the simulated
// GPU sets as its poison).
TEST(EuMessages, ScratchScatteredMessagesWriteAndReadEachChannelsDword) {
    struct Case {
        uint32_t sizeCode, lanes, dispatch;
    };
    const Case cases[] = {{kSimd8, 8, 0xb5}, {kSimd16, 16, 0xf00f}, {kSimd8, 8, 0xff}};
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        const uint32_t stateless = family <= 10 ? 255 : 253;
        const uint32_t row = family == 12 ? 0 : 6;
        for (const Case& c : cases)
            for (const uint32_t unwritten : {0u, 0x7FBADBADu}) {
                const uint32_t blocks = c.lanes / 8, control = c.lanes == 16 ? 3 : 2;
                SendDescriptorBuilder* b = nullptr;
                ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
                const uint32_t write = b->BuildDataWriteDescriptor(1 + 2 * blocks, 0, 1, 0, 0, 3,
                                                                   row, control, stateless);
                const uint32_t read =
                    b->BuildDataReadDescriptor(1 + blocks, blocks, 1, 3, control, 0, 0, stateless);
                ReleaseSendDescriptorBuilderRef(&b);
                ASSERT_TRUE(IsScratchScatteredMessage(static_cast<int32_t>(family), 10, write));
                ASSERT_TRUE(IsScratchScatteredMessage(static_cast<int32_t>(family), 10, read));
                const std::vector<uint8_t> code = Send(family, 10, write, 30, c.sizeCode);
                const std::vector<uint8_t> back = Send(family, 10, read, 40, c.sizeCode, 0, 50);
                EuInterpreter eu(static_cast<int32_t>(family));
                eu.SetUnwrittenWord(unwritten);
                // Channel ch's dword offset: register 3 of scratch, element ch.
                for (uint32_t ch = 0; ch < c.lanes; ++ch) {
                    eu.Write<uint32_t>(31 + ch / 8, ch % 8, 24 + ch);
                    eu.Write<uint32_t>(31 + blocks + ch / 8, ch % 8, 0x1000u + ch);
                    eu.Write<uint32_t>(41 + ch / 8, ch % 8, 24 + ch);
                    eu.Write<uint32_t>(50 + ch / 8, ch % 8, 0xdeadu);
                }
                ASSERT_TRUE(eu.Run(code.data(), 16, c.dispatch)) << family << ": " << eu.Error();
                ASSERT_TRUE(eu.Run(back.data(), 16, (1u << c.lanes) - 1))
                    << family << ": " << eu.Error();
                for (uint32_t ch = 0; ch < c.lanes; ++ch) {
                    const bool lit = ((c.dispatch >> ch) & 1) != 0;
                    uint32_t stored = unwritten;
                    if (eu.Scratch().size() >= 4 * (25 + ch))
                        memcpy(&stored, eu.Scratch().data() + 4 * (24 + ch), 4);
                    EXPECT_EQ(stored, lit ? 0x1000u + ch : unwritten)
                        << family << " channel " << ch;
                    EXPECT_EQ(eu.Read<uint32_t>(50 + ch / 8, ch % 8),
                              lit ? 0x1000u + ch : unwritten)
                        << family << " channel " << ch;
                }
            }
    }
}

// Dual-block scratch messages (operation 1 of the data port, the vertex
// stage's scratch arrays): channels 0-3 move the 16-byte block that dword
// 0 of the offset register names, channels 4-7 the block of dword 4. A
// write with channels 2 and 3 off leaves their dwords alone; the read
// returns what each channel's dword holds.
TEST(EuMessages, DualBlockScratchMessagesMoveEachHalfsBlock) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(family);
        const uint32_t stateless = family <= 10 ? 255 : 253;
        SendDescriptorBuilder* b = nullptr;
        ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
        const uint32_t write = b->BuildDataWriteDescriptor(3, 0, 1, 0, 0, 1, 0, 0, stateless);
        const uint32_t read = b->BuildDataReadDescriptor(2, 1, 1, 1, 0, 0, 0, stateless);
        ReleaseSendDescriptorBuilderRef(&b);
        ASSERT_TRUE(IsScratchDualBlockMessage(static_cast<int32_t>(family), 10, write));
        ASSERT_TRUE(IsScratchDualBlockMessage(static_cast<int32_t>(family), 10, read));
        EXPECT_FALSE(IsScratchScatteredMessage(static_cast<int32_t>(family), 10, read));
        const std::vector<uint8_t> code = Send(family, 10, write, 30, kSimd8);
        const std::vector<uint8_t> back = Send(family, 10, read, 40, kSimd8, 0, 50);
        EuInterpreter eu(static_cast<int32_t>(family));
        constexpr uint32_t kBlocks[2] = {3, 5};
        for (uint32_t h = 0; h < 2; ++h) {
            eu.Write<uint32_t>(31, 4 * h, kBlocks[h]);
            eu.Write<uint32_t>(41, 4 * h, kBlocks[h]);
        }
        for (uint32_t ch = 0; ch < 8; ++ch) {
            eu.Write<uint32_t>(32, ch, 0x100u + ch);
            eu.Write<uint32_t>(50, ch, 0xdeadu);
        }
        constexpr uint32_t kDispatch = 0xf3;
        ASSERT_TRUE(eu.Run(code.data(), 16, kDispatch)) << eu.Error();
        ASSERT_TRUE(eu.Run(back.data(), 16, 0xff)) << eu.Error();
        for (uint32_t ch = 0; ch < 8; ++ch) {
            SCOPED_TRACE(ch);
            const bool lit = ((kDispatch >> ch) & 1) != 0;
            const size_t byte = 16 * kBlocks[ch / 4] + 4 * (ch % 4);
            uint32_t stored = 0;
            if (eu.Scratch().size() >= byte + 4) memcpy(&stored, eu.Scratch().data() + byte, 4);
            EXPECT_EQ(stored, lit ? 0x100u + ch : 0u);
            EXPECT_EQ(eu.Read<uint32_t>(50, ch), lit ? 0x100u + ch : 0u);
        }
    }
}

// The same read of a surface through the constant cache without a header
// (the vertex stage's uniform arrays from family 10 on): channels 0-3 read
// block 1 of binding 3, channels 4-7 block 6, which lies past the surface's
// end and reads 0.
TEST(EuMessages, DualBlockReadsOfASurfaceReturnEachHalfsBlock) {
    constexpr uint32_t kConstantCache = 9, kBinding = 3;
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(family);
        SendDescriptorBuilder* b = nullptr;
        ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
        const uint32_t read = b->BuildDataReadDescriptor(1, 1, 0, 1, 0, 0, 0, kBinding);
        ReleaseSendDescriptorBuilderRef(&b);
        ASSERT_TRUE(IsDualBlockRead(static_cast<int32_t>(family), kConstantCache, read));
        EXPECT_FALSE(IsScratchDualBlockMessage(static_cast<int32_t>(family), kConstantCache, read));
        const std::vector<uint8_t> code = Send(family, kConstantCache, read, 40, kSimd8, 0, 50);
        EuInterpreter eu(static_cast<int32_t>(family));
        std::vector<uint8_t>& surface = eu.Surfaces()[kBinding];
        surface.resize(64);
        for (uint32_t d = 0; d < 16; ++d) {
            const uint32_t value = 0x500u + d;
            memcpy(surface.data() + 4 * d, &value, 4);
        }
        eu.Write<uint32_t>(40, 0, 1);
        eu.Write<uint32_t>(40, 4, 6);
        ASSERT_TRUE(eu.Run(code.data(), 16, 0xff)) << eu.Error();
        for (uint32_t ch = 0; ch < 8; ++ch)
            EXPECT_EQ(eu.Read<uint32_t>(50, ch), ch < 4 ? 0x504u + ch : 0u) << ch;
    }
}

// A dual-block read of control 2 returns four consecutive blocks of each
// half in four registers: register r holds, in channels 0-3, block 1 + r
// of binding 3 and, in channels 4-7, block 6 + r; the surface holds eight
// blocks, so blocks 8 and 9 read 0.
TEST(EuMessages, DualBlockReadsOfFourBlocksFillFourRegisters) {
    constexpr uint32_t kConstantCache = 9, kBinding = 3, kDwords = 32;
    for (uint32_t family : {9u, 10u, 11u}) {
        SCOPED_TRACE(family);
        SendDescriptorBuilder* b = nullptr;
        ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
        const uint32_t read = b->BuildDataReadDescriptor(1, 4, 0, 1, 2, 0, 0, kBinding);
        const uint32_t wrongLength = b->BuildDataReadDescriptor(1, 1, 0, 1, 2, 0, 0, kBinding);
        ReleaseSendDescriptorBuilderRef(&b);
        ASSERT_TRUE(IsDualBlockRead(static_cast<int32_t>(family), kConstantCache, read));
        for (const uint32_t descriptor : {read, wrongLength}) {
            const std::vector<uint8_t> code =
                Send(family, kConstantCache, descriptor, 40, kSimd8, 0, 50);
            EuInterpreter eu(static_cast<int32_t>(family));
            std::vector<uint8_t>& surface = eu.Surfaces()[kBinding];
            surface.resize(4 * kDwords);
            for (uint32_t d = 0; d < kDwords; ++d) {
                const uint32_t value = 0x500u + d;
                memcpy(surface.data() + 4 * d, &value, 4);
            }
            eu.Write<uint32_t>(40, 0, 1);
            eu.Write<uint32_t>(40, 4, 6);
            if (descriptor == wrongLength) {
                EXPECT_FALSE(eu.Run(code.data(), 16, 0xff));
                EXPECT_NE(eu.Error().find("dual-block response length"), std::string::npos)
                    << eu.Error();
                continue;
            }
            ASSERT_TRUE(eu.Run(code.data(), 16, 0xff)) << eu.Error();
            for (uint32_t r = 0; r < 4; ++r) {
                for (uint32_t ch = 0; ch < 8; ++ch) {
                    const uint32_t dword = ((ch < 4 ? 1 : 6) + r) * 4 + ch % 4;
                    EXPECT_EQ(eu.Read<uint32_t>(50 + r, ch), dword < kDwords ? 0x500u + dword : 0u)
                        << "register " << r << " channel " << ch;
                }
            }
        }
    }
}

// An indirect source reads the register file at its byte address modulo
// the file's 4,096 bytes: in range as addressed, past the end or below 0
// (a0 + a negative immediate) wrapped around, never stopping the thread.
TEST(EuMessages, IndirectSourcesWrapAroundTheRegisterFile) {
    struct Case {
        uint16_t address;
        int32_t immediate;
        uint32_t byte;  // where the dword read starts
    };
    const Case cases[] = {
        {10 * 32 + 8, 0, 10 * 32 + 8},  // in range
        {4096 + 20 * 32, 0, 20 * 32},   // past the end
        {0xFE40, 0, 0xFE40 % 4096},     // a 16-bit address far past it
        {16, -48, 4096 - 32},           // below the first register
        {127 * 32 + 28, 0, 127 * 32 + 28},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(family) + " address " + std::to_string(c.address));
            NativeInstructionWriter* w = nullptr;
            ASSERT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
            w->ResetToNop();
            w->SetOpcode(1);  // mov
            w->OnOpcodeSet(1);
            w->SetExecutionSize(0);
            w->SetMaskControl(1);
            w->SetDestinationRegister(kFileGeneral, 2, 0, kTypeUD);
            w->SetSourceIndirectAddress(0, kFileGeneral, 0, c.immediate, kTypeUD);
            const std::vector<uint8_t> code(w->instruction, w->instruction + 16);
            ReleaseInstructionWriterRef(&w);
            EuInterpreter eu(static_cast<int32_t>(family));
            for (uint32_t d = 0; d < sizeof eu.state().grf / 4; ++d) {
                const uint32_t value = 0x10000u + d;
                memcpy(eu.state().grf + 4 * d, &value, 4);
            }
            eu.state().address[0] = c.address;
            ASSERT_TRUE(eu.Run(code.data(), 16, 0x1)) << eu.Error();
            EXPECT_EQ(eu.Read<uint32_t>(2, 0), 0x10000u + c.byte / 4);
        }
    }
}

// Threads run interleaved at their sends over the first thread's surfaces:
// each of two threads writes its own dwords to the same bytes of a surface
// and then reads them back. The first thread's read comes after the second
// one's write, so both read the second thread's dwords, which the surface
// keeps; each thread's registers stay its own.
TEST(EuMessages, InterleavedThreadsTakeTurnsAtTheirSends) {
    constexpr uint32_t kScatteredWrite = 8, kScatteredRead = 7, kDwords = 2 << 2;
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(family);
        SendDescriptorBuilder* b = nullptr;
        ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
        const uint32_t write =
            b->BuildDataWriteDescriptor(2, 0, 0, 0, 0, kScatteredWrite, 0, kDwords, 5);
        const uint32_t read = b->BuildDataReadDescriptor(1, 1, 0, kScatteredRead, kDwords, 0, 0, 5);
        ReleaseSendDescriptorBuilderRef(&b);
        std::vector<uint8_t> code = Send(family, 10, write, 30, kSimd8);
        const std::vector<uint8_t> back = Send(family, 10, read, 40, kSimd8, 0, 50);
        code.insert(code.end(), back.begin(), back.end());
        EuInterpreter first(static_cast<int32_t>(family)), second(static_cast<int32_t>(family));
        const uint32_t values[2] = {0xA0, 0xB0};
        EuInterpreter* threads[2] = {&first, &second};
        for (uint32_t t = 0; t < 2; ++t)
            for (uint32_t ch = 0; ch < 8; ++ch) {
                threads[t]->Write<uint32_t>(30, ch, 4 * ch);
                threads[t]->Write<uint32_t>(31, ch, values[t] + ch);
                threads[t]->Write<uint32_t>(40, ch, 4 * ch);
            }
        ASSERT_TRUE(RunInterleaved({&first, &second}, code.data(),
                                   static_cast<uint32_t>(code.size()), {0xff, 0xff}))
            << first.Error() << second.Error();
        EXPECT_EQ(&first.Surfaces(), &second.Surfaces());
        ASSERT_EQ(first.Surfaces()[5].size(), 32u);
        for (uint32_t ch = 0; ch < 8; ++ch) {
            uint32_t stored = 0;
            memcpy(&stored, first.Surfaces()[5].data() + 4 * ch, 4);
            EXPECT_EQ(stored, 0xB0 + ch) << "channel " << ch;
            EXPECT_EQ(first.Read<uint32_t>(50, ch), 0xB0 + ch) << "channel " << ch;
            EXPECT_EQ(second.Read<uint32_t>(50, ch), 0xB0 + ch) << "channel " << ch;
            EXPECT_EQ(first.Read<uint32_t>(31, ch), 0xA0 + ch) << "channel " << ch;
        }
    }
}

// Scratch block writes and reads (registers of scratch at a register
// offset): in the dword channel mode (descriptor bit 16) only the enabled
// channels' dwords move, so that a value stored under a mask keeps the
// dark channels' old dwords; without it, or with the mask off, the whole
// blocks move.
TEST(EuMessages, ScratchBlockMessagesInTheChannelModeMoveTheEnabledChannels) {
    struct Case {
        const char* name;
        uint32_t channelMode, sizeCode, blockCode, dispatch;
        bool noMask;
        uint32_t moved;  // bit k: dword k of the blocks moves
    };
    const Case cases[] = {
        {"SIMD8, channel mode, half lit", 1, kSimd8, 0, 0x0f, false, 0x0f},
        {"SIMD8, channel mode, mask off", 1, kSimd8, 0, 0x0f, true, 0xff},
        {"SIMD8, whole blocks", 0, kSimd8, 0, 0x0f, false, 0xff},
        {"SIMD16, channel mode, two registers", 1, kSimd16, 1, 0xf00f, false, 0xf00f},
        {"SIMD8, channel mode, two registers", 1, kSimd8, 1, 0x81, false, 0x8181},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", family " + std::to_string(family));
            const uint32_t blocks = c.blockCode == 0 ? 1 : 2;
            const uint32_t dwords = 8 * blocks;
            SendDescriptorBuilder* b = nullptr;
            ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
            const uint32_t write = b->BuildScratchWriteDescriptor(1 + blocks, 0, 1, 0,
                                                                  c.channelMode, 0, c.blockCode, 2);
            const uint32_t read =
                b->BuildScratchReadDescriptor(1, blocks, 1, 0, c.channelMode, 0, c.blockCode, 2);
            ReleaseSendDescriptorBuilderRef(&b);
            std::vector<uint8_t> code;
            for (const auto& [descriptor, response] :
                 {std::pair{write, kNoResponse}, std::pair{read, 60u}}) {
                NativeInstructionWriter* w = nullptr;
                ASSERT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
                w->ResetToSend();
                w->SetOpcode(kOpSendConditional);
                w->SetExecutionSize(c.sizeCode);
                w->SetConditionOrFunction(10);
                if (c.noMask) w->SetMaskControl(1);
                if (response == kNoResponse)
                    w->SetDestinationRegister(kFileArchitecture, 0, 0, kTypeUW);
                else
                    w->SetDestinationRegister(kFileGeneral, response, 0, kTypeUW);
                w->SetSourceRegister(0, kFileGeneral, 30, 0, kTypeUW);
                w->SetSourceImmediate(1, descriptor, kTypeUD);
                code.insert(code.end(), w->instruction, w->instruction + 16);
                ReleaseInstructionWriterRef(&w);
            }
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.SetScratchSize(4096);
            // Scratch registers 2 and 3 hold 0xE0 + k before the write.
            eu.Scratch().resize(4 * 32);
            for (uint32_t k = 0; k < 16; ++k) {
                const uint32_t old = 0xE0 + k;
                memcpy(eu.Scratch().data() + 64 + 4 * k, &old, 4);
            }
            for (uint32_t k = 0; k < dwords; ++k) {
                eu.Write<uint32_t>(31 + k / 8, k % 8, 0xA0 + k);
                eu.Write<uint32_t>(60 + k / 8, k % 8, 0xC0 + k);
            }
            ASSERT_TRUE(eu.Run(code.data(), code.size(), c.dispatch)) << eu.Error();
            for (uint32_t k = 0; k < dwords; ++k) {
                const bool moved = (c.moved >> k) & 1u;
                uint32_t stored = 0;
                memcpy(&stored, eu.Scratch().data() + 64 + 4 * k, 4);
                EXPECT_EQ(stored, moved ? 0xA0 + k : 0xE0 + k) << "dword " << k;
                // The read brings the same dwords back into the response.
                EXPECT_EQ(eu.Read<uint32_t>(60 + k / 8, k % 8), moved ? 0xA0 + k : 0xC0 + k)
                    << "dword " << k;
            }
        }
    }
}

// Scratch block writes (the spill stores): a write in dword channel mode
// stores dword e of block register k only when the execution mask enables
// channel 8k + e of the message (from its quarter on), so a spill of a value
// written under the channel mask leaves the slot's dwords of switched-off
// channels as they were. The slot is filled first by a write of every
// channel (register 30's payload, 0xA00 + dword) and then written again
// with the case's mask (0xB00 + dword).
TEST(EuMessages, ScratchBlockWritesInDwordModeStoreTheEnabledChannels) {
    struct Case {
        uint32_t sizeCode, channels, blockCode, blocks, quarter, dispatch;
    };
    const Case cases[] = {
        {kSimd8, 8, 0, 1, 0, 0xb5},      // eight channels, one register
        {kSimd16, 16, 1, 2, 0, 0xf00f},  // sixteen channels, two registers
        {kSimd8, 8, 0, 1, 1, 0x0f00},    // the second quarter: channels 8-11 on
        {kSimd8, 8, 0, 1, 0, 0x00},      // no channel on: nothing is stored
    };
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "family " << family << ", mask " << c.dispatch);
            SendDescriptorBuilder* b = nullptr;
            ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
            const uint32_t offset = 3;
            const uint32_t write =
                b->BuildScratchWriteDescriptor(1 + c.blocks, 0, 1, 0, 1, 0, c.blockCode, offset);
            ReleaseSendDescriptorBuilderRef(&b);
            EuInterpreter eu(static_cast<int32_t>(family));
            const uint32_t dwords = 8 * c.blocks;
            for (uint32_t d = 0; d < dwords; ++d) {
                eu.Write<uint32_t>(31 + d / 8, d % 8, 0xA00 + d);
                eu.Write<uint32_t>(41 + d / 8, d % 8, 0xB00 + d);
            }
            const std::vector<uint8_t> fill = Send(family, 10, write, 30, c.sizeCode, c.quarter);
            ASSERT_TRUE(eu.Run(fill.data(), 16, 0xffffffffu)) << eu.Error();
            const std::vector<uint8_t> spill = Send(family, 10, write, 40, c.sizeCode, c.quarter);
            ASSERT_TRUE(eu.Run(spill.data(), 16, c.dispatch)) << eu.Error();
            ASSERT_GE(eu.Scratch().size(), 32 * (offset + c.blocks));
            for (uint32_t d = 0; d < dwords; ++d) {
                const bool lit = ((c.dispatch >> (8 * c.quarter + d % c.channels)) & 1u) != 0;
                uint32_t stored = 0;
                memcpy(&stored, eu.Scratch().data() + 32 * offset + 4 * d, 4);
                EXPECT_EQ(stored, lit ? 0xB00 + d : 0xA00 + d) << "dword " << d;
            }
        }
    }
}

// The thread's scratch space bounds the scratch messages: a SIMD8 write
// of dwords 24 to 31 fits a space of 128 bytes and is refused by one of
// 124, which it does not grow past.
TEST(EuMessages, ScratchMessagesStayInsideTheScratchSpace) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(family);
        SendDescriptorBuilder* b = nullptr;
        ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
        const uint32_t write = b->BuildDataWriteDescriptor(3, 0, 1, 0, 0, 3, family == 12 ? 0 : 6,
                                                           2, family <= 10 ? 255 : 253);
        ReleaseSendDescriptorBuilderRef(&b);
        const std::vector<uint8_t> code = Send(family, 10, write, 30, kSimd8);
        for (const uint32_t size : {128u, 124u}) {
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.SetScratchSize(size);
            for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<uint32_t>(31, ch, 24 + ch);
            const bool ran = eu.Run(code.data(), 16, 0xff);
            EXPECT_EQ(ran, size == 128) << eu.Error();
            if (size == 128) continue;
            EXPECT_NE(eu.Error().find("past the thread's 124-byte scratch space"),
                      std::string::npos)
                << eu.Error();
            EXPECT_LE(eu.Scratch().size(), 124u);
        }
    }
}

}  // namespace

namespace {

// A block read through the constant, the sampler or the data cache
// (operation 0, header present, one payload register) returns 1, 2, 4 or 8
// 16-byte blocks of the surface from the block that header dword 2 names;
// blocks past the surface's end read 0. Any other payload or response
// length is refused.
TEST(EuMessages, BlockReadsReturnTheNamedBlocks) {
    constexpr uint32_t kSurface = 40, kFirstBlock = 2;
    struct Case {
        uint32_t control, blocks, mlen, rlen;
        bool accepted;
    };
    const Case cases[] = {
        {0, 1, 1, 1, true}, {2, 2, 1, 1, true},  {3, 4, 1, 2, true},
        {4, 8, 1, 4, true}, {2, 2, 2, 1, false}, {3, 4, 1, 1, false},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const bool dataCache : {false, true})
            for (const Case& c : cases) {
                // The message target, and the descriptor builder's row for it.
                const uint32_t target = dataCache ? 10 : family == 9 ? 9 : 4;
                const uint32_t row = dataCache ? 0 : 3;
                SCOPED_TRACE(testing::Message()
                             << family << " target " << target << " control " << c.control
                             << " mlen " << c.mlen << " rlen " << c.rlen);
                SendDescriptorBuilder* b = nullptr;
                ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
                const uint32_t d =
                    b->BuildDataReadDescriptor(c.mlen, c.rlen, 1, 0, c.control, 0, row, kSurface);
                ReleaseSendDescriptorBuilderRef(&b);
                ASSERT_TRUE(IsBlockRead(static_cast<int32_t>(family), target, d));
                EXPECT_FALSE(IsBlockWrite(static_cast<int32_t>(family), target, d));
                const std::vector<uint8_t> code = Send(family, target, d, 10, kSimd16, 0, 20);
                EuInterpreter eu(static_cast<int32_t>(family));
                // Eight blocks of words 100 + w; blocks 2 to 7 exist, 8 and 9 not.
                std::vector<uint8_t>& surface = eu.Surfaces()[kSurface];
                surface.resize(8 * 16);
                for (uint32_t w = 0; w < 32; ++w) {
                    const uint32_t value = 100 + w;
                    memcpy(surface.data() + 4 * w, &value, 4);
                }
                eu.Write<uint32_t>(10, 2, kFirstBlock);
                for (uint32_t r = 0; r < 4; ++r)
                    for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(20 + r, e, 0xdeadu);
                ASSERT_EQ(eu.Run(code.data(), 16, 0xffff), c.accepted) << eu.Error();
                if (!c.accepted) {
                    EXPECT_NE(eu.Error().find("block read"), std::string::npos) << eu.Error();
                    continue;
                }
                for (uint32_t w = 0; w < 4 * c.blocks; ++w) {
                    const uint32_t word = 4 * kFirstBlock + w;
                    EXPECT_EQ(eu.Read<uint32_t>(20 + w / 8, w % 8), word < 32 ? 100 + word : 0u)
                        << "word " << w;
                }
            }
}

// A block write through the data cache (operation 0, the header, then the
// blocks in as many registers) puts 1, 2, 4 or 8 16-byte blocks whole into
// the surface from the block that header dword 2 names, whichever channels
// the send enables, and leaves the bytes around them; the surface grows to
// take them. A payload without all the data registers, or one with a
// response, is refused.
TEST(EuMessages, BlockWritesStoreTheNamedBlocks) {
    constexpr uint32_t kSurface = 7, kFirstBlock = 3;
    struct Case {
        uint32_t control, blocks, mlen, rlen;
        bool accepted;
    };
    const Case cases[] = {
        {0, 1, 2, 0, true}, {2, 2, 2, 0, true},  {3, 4, 3, 0, true},
        {4, 8, 5, 0, true}, {3, 4, 2, 0, false}, {2, 2, 2, 1, false},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << family << " control " << c.control << " mlen "
                                            << c.mlen << " rlen " << c.rlen);
            SendDescriptorBuilder* b = nullptr;
            ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
            const uint32_t d =
                b->BuildDataWriteDescriptor(c.mlen, c.rlen, 1, 0, 0, 0, 0, c.control, kSurface);
            ReleaseSendDescriptorBuilderRef(&b);
            ASSERT_TRUE(IsBlockWrite(static_cast<int32_t>(family), 10, d));
            EXPECT_FALSE(IsBlockRead(static_cast<int32_t>(family), 10, d));
            EXPECT_FALSE(IsScatteredSurfaceWrite(static_cast<int32_t>(family), 10, d));
            const std::vector<uint8_t> code = Send(family, 10, d, 10, kSimd8);
            EuInterpreter eu(static_cast<int32_t>(family));
            // Two blocks of 0xee before the written ones; data words 500 + w.
            std::vector<uint8_t>& surface = eu.Surfaces()[kSurface];
            surface.assign(2 * 16, 0xee);
            eu.Write<uint32_t>(10, 2, kFirstBlock);
            for (uint32_t w = 0; w < 32; ++w) eu.Write<uint32_t>(11 + w / 8, w % 8, 500 + w);
            ASSERT_EQ(eu.Run(code.data(), 16, 0x1), c.accepted) << eu.Error();
            if (!c.accepted) {
                EXPECT_NE(eu.Error().find("block write"), std::string::npos) << eu.Error();
                continue;
            }
            const std::vector<uint8_t>& written = eu.Surfaces()[kSurface];
            ASSERT_EQ(written.size(), 16 * (kFirstBlock + c.blocks));
            for (uint32_t k = 0; k < 32; ++k) EXPECT_EQ(written[k], 0xee) << "byte " << k;
            for (uint32_t k = 32; k < 48; ++k) EXPECT_EQ(written[k], 0) << "byte " << k;
            for (uint32_t w = 0; w < 4 * c.blocks; ++w) {
                uint32_t value = 0;
                memcpy(&value, written.data() + 16 * kFirstBlock + 4 * w, 4);
                EXPECT_EQ(value, 500 + w) << "word " << w;
            }
        }
}

// Block writes and reads of the stateless surface (255 up to family 10,
// 253 after; the scratch stores of spills and of relatively addressed
// inputs) move whole blocks into and out of the thread's scratch memory at
// the block header dword 2 names, whatever channels the send enables, not
// into a bound surface. Blocks no write reached read the unwritten word; a
// block past the scratch space is an error.
TEST(EuMessages, BlockMessagesOfTheStatelessSurfaceMoveScratch) {
    constexpr uint32_t kFirstBlock = 6, kUnwritten = 0x7FBADBADu;
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const uint32_t control : {0u, 2u, 3u, 4u}) {
            const uint32_t blocks = control == 0 ? 1 : 1u << (control - 1);
            const uint32_t registers = (blocks + 1) / 2;
            SCOPED_TRACE(testing::Message() << family << " control " << control);
            const uint32_t stateless = family <= 10 ? 255 : 253;
            SendDescriptorBuilder* b = nullptr;
            ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
            const uint32_t write =
                b->BuildDataWriteDescriptor(1 + registers, 0, 1, 0, 0, 0, 0, control, stateless);
            const uint32_t read =
                b->BuildDataReadDescriptor(1, registers, 1, 0, control, 0, 0, stateless);
            ReleaseSendDescriptorBuilderRef(&b);
            ASSERT_TRUE(IsBlockWrite(static_cast<int32_t>(family), 10, write));
            ASSERT_TRUE(IsBlockRead(static_cast<int32_t>(family), 10, read));
            const std::vector<uint8_t> store = Send(family, 10, write, 10, kSimd8);
            // The read starts one block before the written ones.
            const std::vector<uint8_t> load = Send(family, 10, read, 20, kSimd8, 0, 30);
            for (const uint64_t space : {uint64_t{16} * (kFirstBlock + blocks),
                                         uint64_t{16} * (kFirstBlock + blocks) - 4}) {
                const bool fits = space % 16 == 0;
                EuInterpreter eu(static_cast<int32_t>(family));
                eu.SetScratchSize(space);
                eu.SetUnwrittenWord(kUnwritten);
                eu.Write<uint32_t>(10, 2, kFirstBlock);
                eu.Write<uint32_t>(20, 2, kFirstBlock - 1);
                for (uint32_t w = 0; w < 32; ++w) eu.Write<uint32_t>(11 + w / 8, w % 8, 500 + w);
                ASSERT_EQ(eu.Run(store.data(), 16, 0x1), fits) << eu.Error();
                EXPECT_TRUE(eu.Surfaces()[stateless].empty());
                if (!fits) {
                    EXPECT_NE(eu.Error().find("scratch space"), std::string::npos) << eu.Error();
                    continue;
                }
                for (uint32_t w = 0; w < 4 * blocks; ++w) {
                    uint32_t value = 0;
                    memcpy(&value, eu.Scratch().data() + 16 * kFirstBlock + 4 * w, 4);
                    EXPECT_EQ(value, 500 + w) << "word " << w;
                }
                ASSERT_TRUE(eu.Run(load.data(), 16, 0x1)) << eu.Error();
                for (uint32_t w = 0; w < 4 * blocks; ++w) {
                    const uint32_t want = w < 4 ? kUnwritten : 500 + w - 4;
                    EXPECT_EQ(eu.Read<uint32_t>(30 + w / 8, w % 8), want) << "read word " << w;
                }
            }
        }
}

}  // namespace

namespace {

// A memory fence as the barrier-and-fence encoder builds it (header only,
// write operation 13; family 12 looks it up for target 0) completes at once
// on the data cache and on the render cache; with a commit response it
// writes its response register, which then reads 0.
TEST(EuMessages, MemoryFencesCompleteAtOnce) {
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const uint32_t target : {10u, kRenderCache})
            for (const bool commit : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << family << " target " << target << (commit ? " with commit" : ""));
                SendDescriptorBuilder* b = nullptr;
                ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
                const uint32_t fence = b->BuildDataWriteDescriptor(
                    1, commit ? 1 : 0, 1, 0, 0, 13, family == 12 ? 0 : 6, commit ? 0x20 : 0, 0);
                ReleaseSendDescriptorBuilderRef(&b);
                const std::vector<uint8_t> code =
                    Send(family, target, fence, 10, kSimd8, 0, commit ? 1 : kNoResponse);
                EuInterpreter eu(static_cast<int32_t>(family));
                for (uint32_t i = 0; i < 8; ++i) eu.Write<uint32_t>(1, i, 0xdead0000u + i);
                ASSERT_TRUE(eu.Run(code.data(), 16, 0xff)) << Hex(fence) << ": " << eu.Error();
                EXPECT_FALSE(eu.Ended());
                ASSERT_EQ(eu.Fences().size(), 1u);
                EXPECT_EQ(eu.Fences()[0].target, target);
                EXPECT_EQ(eu.Fences()[0].committed, commit);
                for (uint32_t i = 0; i < 8; ++i)
                    EXPECT_EQ(eu.Read<uint32_t>(1, i), commit ? 0u : 0xdead0000u + i) << i;
            }
}

// A jump to itself never ends the thread: the run stops with an error once
// it has executed the limit, by default and with a limit of its own, and
// reports how many instructions it executed.
TEST(EuInterpreterLimit, AKernelThatLoopsForeverStopsWithAnError) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(family);
        NativeInstructionWriter* w = nullptr;
        ASSERT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
        w->ResetToNop();
        w->SetOpcode(kOpJumpIndirect);
        w->SetExecutionSize(0);
        w->SetMaskControl(1);
        // The distance counts from the next instruction, in bytes from
        // family 10 on and in 8-byte units before.
        w->SetSourceImmediate(1, family == 9 ? -2 : -16, kTypeD);
        const std::vector<uint8_t> code(w->instruction, w->instruction + 16);
        ReleaseInstructionWriterRef(&w);
        for (const uint64_t limit : {uint64_t{1000}, EuInterpreter::kDefaultInstructionLimit}) {
            EuInterpreter eu(static_cast<int32_t>(family));
            const bool ran = limit == EuInterpreter::kDefaultInstructionLimit
                                 ? eu.Run(code.data(), 16, 0xff)
                                 : eu.Run(code.data(), 16, 0xff, limit);
            EXPECT_FALSE(ran);
            EXPECT_FALSE(eu.Ended());
            EXPECT_EQ(eu.Executed(), limit);
            EXPECT_NE(eu.Error().find("instruction limit of " + std::to_string(limit) + " reached"),
                      std::string::npos)
                << eu.Error();
        }
    }
}

}  // namespace

// The threads of a group pass a barrier together; a barrier that counts
// another number of threads than the group has is refused.
TEST(EuMessages, GroupThreadsPassABarrierThatCountsThem) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(family);
        SendDescriptorBuilder* b = nullptr;
        ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
        const uint32_t barrier = b->BuildGatewayDescriptorEot(1, 0, 0, 1, 0, 4);
        ReleaseSendDescriptorBuilderRef(&b);
        std::vector<uint8_t> code = Send(family, 3, barrier, 10, kSimd8);
        const std::vector<uint8_t> end = Send(family, 7, (1u << 31) | (1u << 25), 0, kSimd8);
        code.insert(code.end(), end.begin(), end.end());
        for (const uint32_t counted : {2u, 3u}) {
            SCOPED_TRACE(counted);
            EuInterpreter first(static_cast<int32_t>(family)), second(static_cast<int32_t>(family));
            for (EuInterpreter* t : {&first, &second})
                t->Write<uint32_t>(10, 2, 0x8000u | counted << 9);
            const bool ran = RunGroup({&first, &second}, code.data(),
                                      static_cast<uint32_t>(code.size()), {0xff, 0xff});
            EXPECT_EQ(ran, counted == 2) << first.Error() << second.Error();
            EXPECT_EQ(first.Ended(), counted == 2);
            if (counted != 2) {
                EXPECT_NE(first.Error().find("barrier counting 3 threads in a group of 2"),
                          std::string::npos)
                    << first.Error();
            }
        }
    }
}

// The return buffer's arrival counters: threads interleaved at their sends
// each count their arrival at the counter the descriptor's offset names
// and get the count before theirs (0, 1, 2 in the order they run), a
// counter of another offset counts apart, and a reset sets a counter back
// to 0, after which the next arrival counts from 0 again. Messages of
// another length, or with the descriptor's flag bit, are refused.
TEST(EuMessages, ArrivalCountersAnswerTheCountBeforeEachArrival) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(family);
        SendDescriptorBuilder* b = nullptr;
        ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
        const uint32_t count7 = b->BuildReturnBufferAtomicDescriptor(1, 1, 0, 1, 7, 0);
        const uint32_t count200 = b->BuildReturnBufferAtomicDescriptor(1, 1, 0, 1, 200, 0);
        const uint32_t reset7 = b->BuildReturnBufferAtomicDescriptor(1, 0, 0, 0, 7, 0);
        const uint32_t noAnswer = b->BuildReturnBufferAtomicDescriptor(1, 0, 0, 1, 7, 0);
        const uint32_t longReset = b->BuildReturnBufferAtomicDescriptor(2, 0, 0, 0, 7, 0);
        const uint32_t flagged = b->BuildReturnBufferAtomicDescriptor(1, 1, 0, 1, 7, 1);
        ReleaseSendDescriptorBuilderRef(&b);
        // Count at 7 into r20, at 200 into r21, reset 7, count at 7 into
        // r22, end.
        std::vector<uint8_t> code;
        for (const std::vector<uint8_t>& part :
             {Send(family, 6, count7, 10, kSimd8, 0, 20), Send(family, 6, count200, 10, kSimd8, 0, 21),
              Send(family, 6, reset7, 10, kSimd8), Send(family, 6, count7, 10, kSimd8, 0, 22),
              Send(family, 7, (1u << 31) | (1u << 25), 0, kSimd8)})
            code.insert(code.end(), part.begin(), part.end());
        EuInterpreter t0(static_cast<int32_t>(family)), t1(static_cast<int32_t>(family)),
            t2(static_cast<int32_t>(family));
        const std::vector<EuInterpreter*> threads = {&t0, &t1, &t2};
        for (EuInterpreter* t : threads)
            for (uint32_t r : {20u, 21u, 22u})
                for (uint32_t ch = 0; ch < 8; ++ch) t->Write<uint32_t>(r, ch, 0xdead);
        ASSERT_TRUE(RunInterleaved(threads, code.data(), static_cast<uint32_t>(code.size()),
                                   {0xff, 0xff, 0xff}))
            << t0.Error() << t1.Error() << t2.Error();
        // Each thread runs up to its next send in turn: the three first
        // counts, the three counts at 200, the three resets (the third
        // after every count), then the counts after the last reset.
        for (uint32_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(threads[k]->Read<uint32_t>(20, 0), k);
            EXPECT_EQ(threads[k]->Read<uint32_t>(21, 0), k);
            EXPECT_EQ(threads[k]->Read<uint32_t>(22, 0), k);
            for (uint32_t ch = 1; ch < 8; ++ch) EXPECT_EQ(threads[k]->Read<uint32_t>(20, ch), 0u);
        }
        EXPECT_EQ(&t0.ArrivalCounters(), &t2.ArrivalCounters());
        EXPECT_EQ(t0.ArrivalCounters(), (std::map<uint32_t, uint32_t>{{7, 3}, {200, 3}}));
        for (const uint32_t bad : {noAnswer, longReset, flagged}) {
            SCOPED_TRACE(Hex(bad));
            const std::vector<uint8_t> one = Send(family, 6, bad, 10, kSimd8, 0, 20);
            EuInterpreter eu(static_cast<int32_t>(family));
            EXPECT_FALSE(eu.Run(one.data(), 16, 0xff));
            EXPECT_NE(eu.Error().find("arrival counter message"), std::string::npos) << eu.Error();
        }
    }
}

// A geometry thread counts an arrival for each half of its channels that
// runs an instance, in order, and each half gets the count before its own
// arrival in its first dword; an entry read with the release bit (15)
// records the handles it reached, which the thread still reads, while a
// thread given them as released by an earlier one stops at its read.
TEST(EuMessages, GeometryInstancesArrivePerHalfAndReleaseTheirInputs) {
    for (uint32_t family : {9u, 10u}) {
        SCOPED_TRACE(family);
        SendDescriptorBuilder* b = nullptr;
        ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
        const uint32_t count7 = b->BuildReturnBufferAtomicDescriptor(1, 1, 0, 1, 7, 0);
        const uint32_t releasing = b->BuildReturnBufferReadDescriptor(1, 1, 0, 1, 0, 0, 1, 0);
        const uint32_t plain = b->BuildReturnBufferReadDescriptor(1, 1, 0, 1, 0, 0, 0, 0);
        ReleaseSendDescriptorBuilderRef(&b);
        ASSERT_EQ(releasing & ~plain, 1u << 15);
        const std::vector<uint8_t> count = Send(family, 6, count7, 10, kSimd8, 0, 20);
        struct Case {
            uint32_t dispatch, first, second, after;  // dwords 0 and 4, counter after
        };
        for (const Case& c : {Case{0xff, 3, 4, 5}, Case{0x0f, 3, 0, 4}, Case{0xf0, 0, 3, 4}}) {
            SCOPED_TRACE(Hex(c.dispatch));
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.SetGeometryInstances(true);
            auto counters = std::make_shared<std::map<uint32_t, uint32_t>>();
            (*counters)[7] = 3;
            eu.ShareArrivalCounters(counters);
            for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<uint32_t>(20, ch, 0xdead);
            ASSERT_TRUE(eu.Run(count.data(), 16, c.dispatch)) << eu.Error();
            EXPECT_EQ(eu.Read<uint32_t>(20, 0), c.first);
            EXPECT_EQ(eu.Read<uint32_t>(20, 4), c.second);
            for (uint32_t ch : {1u, 2u, 3u, 5u, 6u, 7u}) EXPECT_EQ(eu.Read<uint32_t>(20, ch), 0u);
            EXPECT_EQ((*counters)[7], c.after);
        }
        // The release and a read after it in one thread, then a thread that
        // reads the released entry.
        std::vector<uint8_t> reads = Send(family, 6, releasing, 10, kSimd8, 0, 20);
        const std::vector<uint8_t> again = Send(family, 6, plain, 10, kSimd8, 0, 21);
        reads.insert(reads.end(), again.begin(), again.end());
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(earlier ? "released by an earlier thread" : "released by this one");
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.SetGeometryInstances(true);
            eu.Entries()[0x300] = std::vector<uint8_t>(64, 1);
            for (uint32_t d = 0; d < 8; ++d) eu.Write<uint32_t>(10, d, 0);
            eu.Write<uint32_t>(10, 0, 0x300);
            if (earlier) eu.ReleasedEntries().insert(0x300);
            const bool ran = eu.Run(reads.data(), static_cast<uint32_t>(reads.size()), 0xff);
            EXPECT_EQ(ran, !earlier) << eu.Error();
            if (earlier) {
                EXPECT_NE(eu.Error().find("entry read of handle 0x300 after an earlier thread "
                                          "released it"),
                          std::string::npos)
                    << eu.Error();
            } else {
                EXPECT_EQ(eu.ReleasingEntries(), std::set<uint32_t>{0x300});
                EXPECT_EQ(eu.Read<uint32_t>(21, 0), 0x01010101u);
            }
        }
    }
}

// A plain single-register entry read (kind 3 without interleaving) fills
// the low half of its response register from the slot its offset names in
// the header's first entry (with the per-slot flag, header dword 3 added),
// the high half reading the unwritten word, as an interleaved read of a
// half that names no entry would; a slot never written reads the
// unwritten word too.
TEST(EuMessages, PlainSlotEntryReadsFillTheLowHalf) {
    constexpr uint32_t kUnwritten = 0xA5A5A5A5u;
    struct Case {
        uint32_t offset, perSlot, headerOffset;
        int slot;  // the slot read, -1 for one never written
    };
    const Case cases[] = {{3, 0, 0, 3}, {1, 1, 2, 3}, {0, 0, 0, 0}, {9, 0, 0, -1}};
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SendDescriptorBuilder* b = nullptr;
        ASSERT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(family) + ", offset " + std::to_string(c.offset));
            const uint32_t read =
                b->BuildReturnBufferReadDescriptor(1, 1, 0, 1, c.offset, c.perSlot, 0, 0);
            const std::vector<uint8_t> code = Send(family, 6, read, 10, kSimd8, 0, 20);
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.SetUnwrittenWord(kUnwritten);
            // Entry 7 holds slots 0-3, slot s word k = 100 s + k.
            std::vector<uint8_t>& entry = eu.Entries()[7];
            for (uint32_t w = 0; w < 16; ++w) {
                const uint32_t v = 100 * (w / 4) + w % 4;
                entry.insert(entry.end(), reinterpret_cast<const uint8_t*>(&v),
                             reinterpret_cast<const uint8_t*>(&v) + 4);
            }
            for (uint32_t d = 0; d < 8; ++d) eu.Write<uint32_t>(10, d, 0);
            eu.Write<uint32_t>(10, 0, 7);
            eu.Write<uint32_t>(10, 1, 8);  // a second entry the plain read leaves alone
            eu.Write<uint32_t>(10, 3, c.headerOffset);
            ASSERT_TRUE(eu.Run(code.data(), 16, 0xff)) << eu.Error();
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t want = c.slot < 0 ? kUnwritten : 100 * c.slot + k;
                EXPECT_EQ(eu.Read<uint32_t>(20, k), want) << "dword " << k;
                EXPECT_EQ(eu.Read<uint32_t>(20, 4 + k), kUnwritten) << "dword " << 4 + k;
            }
        }
        ReleaseSendDescriptorBuilderRef(&b);
    }
}

namespace {

constexpr uint32_t kPixelInterpolator = 11;

// Records the message it gets and answers u = 0.25 + lane, v = -lane.
class RecordingInterpolator : public InterpolatorPort {
  public:
    std::string Interpolate(const InterpolatorMessage& message, float u[16],
                            float v[16]) override {
        got = message;
        ++calls;
        for (uint32_t i = 0; i < message.lanes; ++i) {
            u[i] = 0.25f + static_cast<float>(i);
            v[i] = -static_cast<float>(i);
        }
        return "";
    }
    InterpolatorMessage got;
    int calls = 0;
};

// A pixel-interpolator descriptor from its fields (message and response
// lengths, SIMD16, linear, type, half, low byte).
uint32_t InterpolatorDescriptor(uint32_t mlen, uint32_t rlen, bool simd16, bool linear,
                                uint32_t type, uint32_t half, uint32_t low) {
    return mlen << 25 | rlen << 20 | (simd16 ? 1u : 0u) << 16 | (linear ? 1u : 0u) << 14 |
           type << 12 | half << 11 | low;
}

}  // namespace

// The pixel interpolator's message: the type, the linear bit, the half and
// the sample or the offsets (4-bit two's complement in the descriptor, a
// signed dword per lane in the payload, clamped to [-8, 7]) reach the port
// as the descriptor and payload say, and the weights come back u then v, a
// register each at SIMD8, two at SIMD16, for the lanes the send's channels
// enable (the half names the thread channels whose pixels they are).
TEST(EuMessages, PixelInterpolatorMessagesCarryTheirPlaceAndReturnUThenV) {
    struct Case {
        const char* what;
        uint32_t sizeCode, type, half, low;
        bool linear;
        uint32_t dispatch;
        int32_t x0, y0;  // the offsets lane 0 gets (types 0 and 3)
        uint32_t sample;
    };
    const Case cases[] = {
        {"offset (-1, 2)", kSimd8, 0, 0, 0x2F, false, 0xff, -1, 2, 0},
        {"offset (-8, 7) at SIMD16", kSimd16, 0, 0, 0x78, false, 0xffff, -8, 7, 0},
        {"sample 3, linear", kSimd8, 1, 0, 0x30, true, 0x0f, 0, 0, 3},
        {"centroid", kSimd16, 2, 0, 0, false, 0xA5A5, 0, 0, 0},
        {"centroid, second half", kSimd16, 2, 1, 0, false, 0xffff, 0, 0, 0},
        {"offsets per lane", kSimd8, 3, 0, 0, false, 0xff, -8, 7, 0},
        {"offsets per lane at SIMD16", kSimd16, 3, 0, 0, true, 0xffff, -8, 7, 0},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(family) + ": " + c.what);
            const uint32_t lanes = c.sizeCode == kSimd16 ? 16 : 8, r = lanes / 8;
            const uint32_t mlen = c.type == 3 ? 2 * r : 1;
            const uint32_t d = InterpolatorDescriptor(mlen, 2 * r, lanes == 16, c.linear, c.type,
                                                      c.half, c.low);
            const std::vector<uint8_t> code = Send(family, kPixelInterpolator, d, 20, c.sizeCode,
                                                   0, 40);
            EuInterpreter eu(static_cast<int32_t>(family));
            RecordingInterpolator port;
            eu.SetInterpolator(&port);
            // Per-lane offsets: lane i asks x = i - 12 and y = i - 3, so
            // that the first lanes' x and the last lanes' y leave the range.
            for (uint32_t i = 0; i < lanes; ++i) {
                eu.Write<int32_t>(20 + i / 8, i % 8, static_cast<int32_t>(i) - 12);
                eu.Write<int32_t>(20 + r + i / 8, i % 8, static_cast<int32_t>(i) - 3);
            }
            for (uint32_t k = 0; k < 2 * r; ++k)
                for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(40 + k, e, 0xDEADu);
            ASSERT_TRUE(eu.Run(code.data(), 16, c.dispatch)) << eu.Error();
            ASSERT_EQ(port.calls, 1);
            const InterpolatorMessage& m = port.got;
            EXPECT_EQ(m.type, c.type);
            EXPECT_EQ(m.linear, c.linear);
            EXPECT_EQ(m.lanes, lanes);
            EXPECT_EQ(m.firstChannel, 16 * c.half);
            EXPECT_EQ(m.enabled, c.dispatch);
            if (c.type == 1) EXPECT_EQ(m.sample, c.sample);
            for (uint32_t i = 0; i < lanes; ++i) {
                if (c.type == 0) {
                    EXPECT_EQ(m.offset[0][i], c.x0);
                    EXPECT_EQ(m.offset[1][i], c.y0);
                } else if (c.type == 3) {
                    EXPECT_EQ(m.offset[0][i], std::clamp(static_cast<int32_t>(i) - 12, -8, 7));
                    EXPECT_EQ(m.offset[1][i], std::clamp(static_cast<int32_t>(i) - 3, -8, 7));
                }
                const bool on = ((c.dispatch >> i) & 1) != 0;
                EXPECT_EQ(eu.Read<uint32_t>(40 + i / 8, i % 8),
                          on ? std::bit_cast<uint32_t>(0.25f + static_cast<float>(i)) : 0xDEADu)
                    << "lane " << i;
                EXPECT_EQ(eu.Read<uint32_t>(40 + r + i / 8, i % 8),
                          on ? std::bit_cast<uint32_t>(-static_cast<float>(i)) : 0xDEADu)
                    << "lane " << i;
            }
        }
    }
}

// Forms the message does not define stop the thread with their line: a
// header, a message length or response length other than the type's, a
// SIMD16 bit that is not the send's width, low bits a centroid does not
// take, an offset per lane without its payload; and a thread without an
// interpolator (outside a fragment) stops at any such message.
TEST(EuMessages, PixelInterpolatorFormsItDoesNotDefineStopTheThread) {
    struct Case {
        const char* what;
        uint32_t sizeCode, descriptor;
        bool port;
    };
    const Case cases[] = {
        {"header", kSimd8, InterpolatorDescriptor(1, 2, false, false, 2, 0, 0) | 1u << 19, true},
        {"short response", kSimd16, InterpolatorDescriptor(1, 2, true, false, 2, 0, 0), true},
        {"SIMD16 bit at SIMD8", kSimd8, InterpolatorDescriptor(1, 4, true, false, 2, 0, 0), true},
        {"centroid with low bits", kSimd8, InterpolatorDescriptor(1, 2, false, false, 2, 0, 5),
         true},
        {"sample with offset bits", kSimd8, InterpolatorDescriptor(1, 2, false, false, 1, 0, 0x31),
         true},
        {"offsets per lane in one register", kSimd8,
         InterpolatorDescriptor(1, 2, false, false, 3, 0, 0), true},
        {"end of thread", kSimd8, InterpolatorDescriptor(1, 2, false, false, 2, 0, 0) | 1u << 31,
         true},
        {"no interpolator", kSimd8, InterpolatorDescriptor(1, 2, false, false, 2, 0, 0), false},
    };
    for (uint32_t family : {9u, 12u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(family) + ": " + c.what);
            const std::vector<uint8_t> code =
                Send(family, kPixelInterpolator, c.descriptor, 20, c.sizeCode, 0, 40);
            EuInterpreter eu(static_cast<int32_t>(family));
            RecordingInterpolator port;
            if (c.port) eu.SetInterpolator(&port);
            EXPECT_FALSE(eu.Run(code.data(), 16, c.sizeCode == kSimd16 ? 0xffffu : 0xffu));
            EXPECT_NE(eu.Error().find("pixel-interpolator"), std::string::npos) << eu.Error();
            EXPECT_EQ(port.calls, 0);
        }
    }
}
