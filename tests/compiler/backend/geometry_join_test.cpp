// The two-pass geometry kernel's prologue, run on the EU interpreter: the
// payload words it reads send each thread into the second-pass or the
// first-pass code.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compiler/backend/geometry_pass_join.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/hand_encoded_kernel.h"

namespace {

using hand_encoded::MarkerCode;
using hand_encoded::Vec4Emitter;

// Holds one reference of a code buffer.
struct Held {
    explicit Held(ChunkedBuffer* buffer = nullptr) : buffer(buffer) {
        if (buffer == nullptr) CreateChunkedBuffer(nullptr, 0, &this->buffer);
    }
    ~Held() { ReleaseChunkedBufferRef(&buffer); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ChunkedBuffer* buffer;
};

uint32_t Dword(EuInterpreter& eu, uint32_t reg) {
    return eu.Read<uint32_t>(reg, 0);
}

constexpr uint32_t kSecondMark = 20, kFirstMark = 21;

TEST(GeometryPassJoin, PayloadWordsChooseThePass) {
    struct Case {
        uint32_t kind, r1, r0Word5;
        bool firstPass;
    };
    const Case cases[] = {
        {3, 1, 1, false},  {3, 0, 1, true}, {3, 1, 4, true},  {3, 1, 5, false},
        {4, 1, 12, false}, {4, 1, 4, true}, {4, 0, 12, true}, {4, 1, 13, false},
    };
    for (uint32_t family : {9u, 10u}) {
        for (uint32_t channels : {8u, 4u}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << "family " << family << " W" << channels << " kind " << c.kind
                             << " r1 " << c.r1 << " r0.5 " << c.r0Word5);
                Vec4Emitter e(family, 1);
                ASSERT_TRUE(e.ok);
                Held second(MarkerCode(e.vec4, kSecondMark, 2)),
                    first(MarkerCode(e.vec4, kFirstMark, 1));
                Held joined;
                GeometryJoinShape shape;
                shape.channels = channels;
                shape.inputKind = c.kind;
                ASSERT_EQ(
                    JoinGeometryPasses(e.vec4, shape, second.buffer, first.buffer, joined.buffer),
                    kStatusOk);
                ASSERT_EQ(joined.buffer->TotalLength(), 7u * 16 + 32);
                const uint8_t* code = joined.buffer->Flatten();
                // The passes follow the prologue unchanged, second first.
                EXPECT_EQ(std::memcmp(code + 7 * 16, second.buffer->Flatten(), 16), 0);
                EXPECT_EQ(std::memcmp(code + 8 * 16, first.buffer->Flatten(), 16), 0);

                EuInterpreter eu(static_cast<int32_t>(family));
                std::memcpy(eu.state().grf + 32, &c.r1, 4);
                const uint16_t word5 = static_cast<uint16_t>(c.r0Word5);
                std::memcpy(eu.state().grf + 10, &word5, 2);
                // The thread runs the prologue's channel count.
                const uint32_t dispatch = (1u << channels) - 1;
                ASSERT_TRUE(eu.Run(code, joined.buffer->TotalLength(), dispatch)) << eu.Error();
                // The second pass falls through into the first; a thread
                // sent to the first pass skips the second entirely.
                EXPECT_EQ(Dword(eu, kSecondMark), c.firstPass ? 0u : 2u);
                EXPECT_EQ(Dword(eu, kFirstMark), 1u);
            }
        }
    }
}

// The thread-switch request sets the comparison's thread control; a missing
// buffer is refused and leaves the target untouched.
TEST(GeometryPassJoin, ThreadSwitchAndMissingBuffers) {
    Vec4Emitter e(9, 1);
    ASSERT_TRUE(e.ok);
    Held second(MarkerCode(e.vec4, kSecondMark, 2)), joined;
    GeometryJoinShape shape;
    EXPECT_EQ(JoinGeometryPasses(e.vec4, shape, second.buffer, nullptr, joined.buffer),
              kStatusFailed);
    EXPECT_EQ(joined.buffer->TotalLength(), 0u);
    for (bool switchThreads : {false, true}) {
        Held empty;
        joined.buffer->Clear();
        shape.switchThreads = switchThreads;
        ASSERT_EQ(JoinGeometryPasses(e.vec4, shape, second.buffer, empty.buffer, joined.buffer),
                  kStatusOk);
        ASSERT_EQ(joined.buffer->TotalLength(), 8u * 16);
        const uint8_t* compare = joined.buffer->Flatten() + 3 * 16;
        EXPECT_EQ(compare[0] & 0x7fu, kOpCompare);
        EXPECT_EQ(compare[1] >> 6, switchThreads ? 2u : 0u);
    }
}

}  // namespace
