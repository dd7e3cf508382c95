// The EU interpreter's typed surface messages: reads, writes and atomic
// operations of eight channels, enabled by the header's mask of their slot
// group and the execution mask, with one to three coordinates, on families
// 9 to 12; and the messages that do not fit their form.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/native/native_instruction_writer.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/eu_kernel_run.h"

namespace {

constexpr uint32_t kSimd8 = 3;
constexpr uint32_t kRead = 5, kAtomic = 6, kWrite = 13;

uint32_t Target(uint32_t family) {
    return family == 9 ? 5 : 12;
}

// The descriptor's fields: lengths, the header, the message type, the
// control and the binding-table index.
uint32_t Descriptor(uint32_t mlen, uint32_t rlen, uint32_t type, uint32_t control, uint32_t binding,
                    uint32_t header = 1) {
    return mlen << 25 | rlen << 20 | header << 19 | type << 14 | control << 8 | binding;
}

// One SIMD8 send of channel quarter `quarter` from r30 into r60.
std::vector<uint8_t> Send(uint32_t family, uint32_t descriptor, uint32_t quarter = 0) {
    NativeInstructionWriter* w = nullptr;
    EXPECT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
    w->ResetToSend();
    w->SetOpcode(kOpSendConditional);
    w->SetExecutionSize(kSimd8);
    if (quarter != 0) w->SetChannelQuarter(quarter);
    w->SetConditionOrFunction(Target(family));
    w->SetDestinationRegister(kFileGeneral, 60, 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, 30, 0, kTypeUD);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
    std::vector<uint8_t> code(w->instruction, w->instruction + 16);
    ReleaseInstructionWriterRef(&w);
    return code;
}

// Surfaces of 8 x 4 x 2 texels of four channels: texel (x, y, z) of
// binding b starts as 1000 b + 100 z + 10 y + x + the channel's thousands.
class GridSurfaces : public TypedSurfacePort {
  public:
    static constexpr uint32_t kW = 8, kH = 4, kD = 2;
    using Texel = std::array<uint32_t, 4>;

    Texel& At(uint32_t binding, uint32_t x, uint32_t y, uint32_t z) {
        auto it = texels.find(binding);
        if (it == texels.end()) {
            std::vector<Texel> grid(kW * kH * kD);
            for (uint32_t i = 0; i < grid.size(); ++i)
                for (uint32_t c = 0; c < 4; ++c)
                    grid[i][c] = 10000 * c + 1000 * binding + 100 * (i / (kW * kH)) +
                                 10 * ((i / kW) % kH) + i % kW;
            it = texels.emplace(binding, grid).first;
        }
        return it->second[(z * kH + y) * kW + x];
    }
    bool Inside(const uint32_t at[3]) const { return at[0] < kW && at[1] < kH && at[2] < kD; }

    std::string Load(uint32_t binding, const uint32_t at[3], uint32_t texel[4]) override {
        for (uint32_t c = 0; c < 4; ++c)
            texel[c] = Inside(at) ? At(binding, at[0], at[1], at[2])[c] : 0;
        return "";
    }
    std::string Store(uint32_t binding, const uint32_t at[3], uint32_t mask,
                      const uint32_t texel[4]) override {
        if (!Inside(at)) return "";
        for (uint32_t c = 0; c < 4; ++c)
            if ((mask >> c) & 1u) At(binding, at[0], at[1], at[2])[c] = texel[c];
        return "";
    }
    std::string Atomic(uint32_t binding, const uint32_t at[3], uint32_t operation, uint32_t a,
                       uint32_t b, uint32_t* returned) override {
        if (!Inside(at)) return "outside";
        uint32_t& word = At(binding, at[0], at[1], at[2])[0];
        uint32_t stored = 0;
        if (!ApplyAtomic(operation, word, a, b, &stored, returned)) return "operation";
        word = stored;
        return "";
    }

    std::map<uint32_t, std::vector<Texel>> texels;
};

constexpr uint32_t kUntouched = 0xabcd;

// Lane i's coordinates: x = i, y = i % 4, z = i % 2 (as many as given).
void WriteCoordinates(EuInterpreter* eu, uint32_t coordinates) {
    for (uint32_t i = 0; i < 8; ++i) {
        eu->Write<uint32_t>(31, i, i);
        if (coordinates >= 2) eu->Write<uint32_t>(32, i, i % 4);
        if (coordinates >= 3) eu->Write<uint32_t>(33, i, i % 2);
    }
}

// Reads of every component mask of one, two and four components, with one
// to three coordinates: each channel the header and the execution mask
// enable gets its texel's enabled components, one register each, in
// order; the others keep their registers. The upper slot group takes its
// mask from header bits 8-15 and runs in channel quarter 1.
TEST(EuTypedMessages, ReadsReturnTheEnabledComponentsOfEachChannelsTexel) {
    struct Form {
        uint32_t disabled, coordinates, header, dispatch;
        bool upper;
    };
    const Form forms[] = {
        {0x0, 2, 0xff, 0xff, false}, {0xe, 1, 0xff, 0x3c, false},    {0xa, 3, 0x5a, 0xff, false},
        {0x6, 2, 0x0f, 0xf0, false}, {0x0, 3, 0x5500, 0xff00, true},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (const Form& f : forms) {
            SCOPED_TRACE("family " + std::to_string(family) + ", disabled " +
                         std::to_string(f.disabled) + ", coordinates " +
                         std::to_string(f.coordinates));
            const uint32_t components = 4 - __builtin_popcount(f.disabled);
            const uint32_t control =
                f.disabled | (f.upper ? 0x20u : 0u) | (family >= 10 ? 0x10u : 0u);
            const uint32_t d = Descriptor(1 + f.coordinates, components, kRead, control, 7);
            ASSERT_TRUE(IsTypedSurfaceMessage(static_cast<int32_t>(family), Target(family), d));
            const std::vector<uint8_t> code = Send(family, d, f.upper ? 1 : 0);
            GridSurfaces grid;
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.SetTypedSurfaces(&grid);
            eu.Write<uint32_t>(30, 7, f.header);
            WriteCoordinates(&eu, f.coordinates);
            for (uint32_t r = 0; r < 4; ++r)
                for (uint32_t i = 0; i < 8; ++i) eu.Write<uint32_t>(60 + r, i, kUntouched);
            ASSERT_TRUE(eu.Run(code.data(), 16, f.dispatch)) << eu.Error();
            const uint32_t mask = (f.upper ? f.header >> 8 : f.header) & 0xff;
            const uint32_t lit = (f.upper ? f.dispatch >> 8 : f.dispatch) & mask;
            for (uint32_t i = 0; i < 8; ++i) {
                const uint32_t y = f.coordinates >= 2 ? i % 4 : 0;
                const uint32_t z = f.coordinates >= 3 ? i % 2 : 0;
                uint32_t r = 60;
                for (uint32_t c = 0; c < 4; ++c) {
                    if ((f.disabled >> c) & 1u) continue;
                    const uint32_t expected =
                        (lit >> i) & 1u ? 10000 * c + 7000 + 100 * z + 10 * y + i : kUntouched;
                    EXPECT_EQ(eu.Read<uint32_t>(r++, i), expected) << "channel " << i << " c " << c;
                }
            }
        }
    }
}

// Writes store the enabled components from the data registers in order,
// for the enabled channels only.
TEST(EuTypedMessages, WritesStoreTheEnabledComponentsOfEachChannel) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (uint32_t disabled : {0x0u, 0x9u, 0xeu}) {
            SCOPED_TRACE("family " + std::to_string(family) + ", disabled " +
                         std::to_string(disabled));
            const uint32_t components = 4 - __builtin_popcount(disabled);
            const uint32_t d = Descriptor(3 + components, 0, kWrite, disabled, 2);
            ASSERT_TRUE(IsTypedSurfaceMessage(static_cast<int32_t>(family), Target(family), d));
            const std::vector<uint8_t> code = Send(family, d);
            GridSurfaces grid;
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.SetTypedSurfaces(&grid);
            eu.Write<uint32_t>(30, 7, 0xf7);
            WriteCoordinates(&eu, 2);
            for (uint32_t k = 0; k < components; ++k)
                for (uint32_t i = 0; i < 8; ++i) eu.Write<uint32_t>(33 + k, i, 500 + 10 * k + i);
            ASSERT_TRUE(eu.Run(code.data(), 16, 0x7f)) << eu.Error();
            for (uint32_t i = 0; i < 8; ++i) {
                const bool lit = ((0xf7 & 0x7f) >> i) & 1u;
                uint32_t k = 0;
                for (uint32_t c = 0; c < 4; ++c) {
                    const uint32_t before = 10000 * c + 2000 + 10 * (i % 4) + i;
                    const bool on = ((disabled >> c) & 1u) == 0;
                    const uint32_t expected = lit && on ? 500 + 10 * k + i : before;
                    if (on) ++k;
                    EXPECT_EQ(grid.At(2, i, i % 4, 0)[c], expected)
                        << "channel " << i << " c " << c;
                }
            }
        }
    }
}

// Every atomic operation on each channel's own texel, its old value
// returned (the new one for the pre-decrement) when the control asks; and
// eight channels adding to one texel apply in channel order.
TEST(EuTypedMessages, AtomicsApplyEachOperationAndReturnWhatItGives) {
    constexpr uint32_t kOld = 0xFFFFFFF0u;
    struct Operation {
        uint32_t code, operands, a, b, stored, returned;
    };
    const Operation operations[] = {
        {1, 1, 5, 0, 0u, kOld},
        {2, 1, 5, 0, 0xFFFFFFF5u, kOld},
        {3, 1, 5, 0, 0xFFFFFFF5u, kOld},
        {4, 1, 5, 0, 5u, kOld},
        {5, 0, 0, 0, 0xFFFFFFF1u, kOld},
        {7, 1, 5, 0, 0xFFFFFFF5u, kOld},
        {10, 1, 5, 0, 5u, kOld},
        {11, 1, 5, 0, kOld, kOld},
        {12, 1, 5, 0, kOld, kOld},
        {13, 1, 5, 0, 5u, kOld},
        {14, 2, kOld, 5, 5u, kOld},
        {14, 2, 4, 5, kOld, kOld},
        {15, 0, 0, 0, 0xFFFFFFEFu, 0xFFFFFFEFu},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (const Operation& op : operations) {
            for (bool returns : {true, false}) {
                SCOPED_TRACE("family " + std::to_string(family) + ", operation " +
                             std::to_string(op.code) + (returns ? ", returned" : ""));
                const uint32_t d = Descriptor(3 + op.operands, returns ? 1 : 0, kAtomic,
                                              op.code | (returns ? 0x20u : 0u), 4);
                ASSERT_TRUE(IsTypedSurfaceMessage(static_cast<int32_t>(family), Target(family), d));
                const std::vector<uint8_t> code = Send(family, d);
                GridSurfaces grid;
                for (uint32_t i = 0; i < 8; ++i) grid.At(4, i, i % 4, 0)[0] = kOld;
                EuInterpreter eu(static_cast<int32_t>(family));
                eu.SetTypedSurfaces(&grid);
                eu.Write<uint32_t>(30, 7, 0xff);
                WriteCoordinates(&eu, 2);
                for (uint32_t i = 0; i < 8; ++i) {
                    eu.Write<uint32_t>(33, i, op.operands >= 1 ? op.a : 0x77);
                    eu.Write<uint32_t>(34, i, op.b);
                    eu.Write<uint32_t>(60, i, kUntouched);
                }
                ASSERT_TRUE(eu.Run(code.data(), 16, 0xbd)) << eu.Error();
                for (uint32_t i = 0; i < 8; ++i) {
                    const bool lit = (0xbd >> i) & 1u;
                    EXPECT_EQ(grid.At(4, i, i % 4, 0)[0], lit ? op.stored : kOld) << i;
                    EXPECT_EQ(eu.Read<uint32_t>(60, i), lit && returns ? op.returned : kUntouched)
                        << i;
                }
            }
        }
        // Increments of one texel: each channel sees its predecessors'.
        GridSurfaces grid;
        grid.At(1, 3, 2, 0)[0] = 0;
        EuInterpreter eu(static_cast<int32_t>(family));
        eu.SetTypedSurfaces(&grid);
        eu.Write<uint32_t>(30, 7, 0xff);
        for (uint32_t i = 0; i < 8; ++i) {
            eu.Write<uint32_t>(31, i, 3);
            eu.Write<uint32_t>(32, i, 2);
        }
        const std::vector<uint8_t> code = Send(family, Descriptor(3, 1, kAtomic, 5 | 0x20, 1));
        ASSERT_TRUE(eu.Run(code.data(), 16, 0xff)) << eu.Error();
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(eu.Read<uint32_t>(60, i), i) << family;
        EXPECT_EQ(grid.At(1, 3, 2, 0)[0], 8u);
    }
}

// A typed message without its header, with lengths that do not fit its
// form, with an undefined operation or with nothing to answer it stops
// the thread with a line saying so.
TEST(EuTypedMessages, MalformedTypedMessagesAreRefused) {
    struct Case {
        const char* name;
        uint32_t descriptor;
        bool port;
        const char* error;
    };
    const Case cases[] = {
        {"read without header", Descriptor(2, 4, kRead, 0, 1, 0), true,
         "typed read without its header"},
        {"read of 3 components into 4", Descriptor(3, 4, kRead, 1, 1), true, "typed read response"},
        {"read of 4 coordinates", Descriptor(5, 4, kRead, 0, 1), true, "typed read payload"},
        {"write without data", Descriptor(2, 0, kWrite, 0, 1), true, "typed write payload"},
        {"atomic operation 9", Descriptor(4, 1, kAtomic, 9 | 0x20, 1), true,
         "typed atomic operation 9"},
        {"returned value without a response", Descriptor(4, 0, kAtomic, 7 | 0x20, 1), true,
         "typed atomic response"},
        {"no typed surfaces", Descriptor(3, 4, kRead, 0, 1), false, "with no typed surfaces"},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (const Case& c : cases) {
            const std::vector<uint8_t> code = Send(family, c.descriptor);
            GridSurfaces grid;
            EuInterpreter eu(static_cast<int32_t>(family));
            if (c.port) eu.SetTypedSurfaces(&grid);
            eu.Write<uint32_t>(30, 7, 0xff);
            EXPECT_FALSE(eu.Run(code.data(), 16, 0xff)) << c.name << ", family " << family;
            EXPECT_NE(eu.Error().find(c.error), std::string::npos)
                << c.name << ", family " << family << ": " << eu.Error();
        }
    }
}

}  // namespace
