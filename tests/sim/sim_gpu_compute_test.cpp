// Compute dispatches of GLSL programs run on the simulated GPU through the
// test loader and pelo7_dri.so: the storage buffer the CPU maps afterwards
// holds what the host computes for every invocation, on families 9-12,
// atomic operations included.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/compute_dispatch.h"
#include "tests/support/loader_programs.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

constexpr uint16_t kFamilies[] = {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12};
constexpr uint32_t kWords = 512;
constexpr uint32_t kUnwritten = 0xDEADBEEF;
// What the simulated GPU leaves in shared local memory before it is written.
constexpr uint32_t kPoison = 0x7FBADBAD;

// What a draw between dispatches is, and where the uniform changes.
enum class DrawBetween { kNoWholePrimitive, kWholeTriangle, kRefused, kOtherProgram };
struct DrawBetweenCase {
    const char* name;
    DrawBetween draw;
    bool dispatchFirst;
    bool uniformBeforeDraw;
};

class GpuComputeTest : public ComputeProgramTest {
  protected:
    // An OpenGL ES 3.1 context with the program current and a storage
    // buffer of kWords words, all kUnwritten, at binding 0.
    void Open(uint16_t family, const std::string& body) {
        ASSERT_NO_FATAL_FAILURE(OpenWithStorage(
            family, {{GL_COMPUTE_SHADER, "#version 310 es\n" + body}}, kWords, kUnwritten));
    }

    // Runs the dispatch; every batch it went into ran to its end.
    void Dispatch(GLuint x, GLuint y, GLuint z) {
        compute_dispatch::BatchTotals totals;
        ASSERT_NO_FATAL_FAILURE(
            compute_dispatch::Dispatch(fd_, x, y, z, GL_BUFFER_UPDATE_BARRIER_BIT, &totals));
        EXPECT_GE(totals.instructions, totals.threads);
    }

    void Finish(size_t first) {
        compute_dispatch::BatchTotals totals;
        ASSERT_NO_FATAL_FAILURE(
            compute_dispatch::FinishSince(fd_, first, GL_BUFFER_UPDATE_BARRIER_BIT, &totals));
        EXPECT_GE(totals.instructions, totals.threads);
    }

    // Every word equals expected(index), kUnwritten where no invocation
    // wrote.
    void ExpectStored(const std::function<uint32_t(uint32_t)>& expected) {
        const std::vector<uint32_t> words = StoredWords();
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < kWords; ++i) {
            if (words[i] == expected(i)) continue;
            if (++wrong <= 8) ADD_FAILURE() << "word " << i << ": " << std::hex << words[i];
        }
        EXPECT_EQ(wrong, 0u);
    }

    void ExpectCountedAdds(const char* operand);
    void DrawBetweenDispatches(const DrawBetweenCase& c);

    // A buffer of `words` bound as the dispatch-indirect buffer.
    static void IndirectCounts(const std::vector<uint32_t>& words) {
        GLuint indirect = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &indirect);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_DISPATCH_INDIRECT_BUFFER}, indirect);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_DISPATCH_INDIRECT_BUFFER},
            static_cast<GLsizeiptr>(4 * words.size()), words.data(), GLenum{GL_STATIC_DRAW});
    }

    uint16_t family_ = SIMK_ID_GEN9;
};

// Groups over x and y, local sizes that fill their last thread and one
// that leaves it partly empty: each invocation stores a value of its ids
// at its global index.
TEST_F(GpuComputeTest, EveryInvocationStoresItsIds) {
    const struct {
        uint32_t local;
        uint32_t groupsX, groupsY;
    } cases[] = {{8, 2, 1}, {16, 3, 2}, {20, 2, 3}, {64, 2, 2}};
    for (uint16_t family : kFamilies) {
        for (const auto& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + ", local size " +
                         std::to_string(c.local));
            const uint32_t width = c.local * c.groupsX;
            ASSERT_NO_FATAL_FAILURE(Open(
                family, "layout(local_size_x = " + std::to_string(c.local) +
                            ") in;\nlayout(std430, binding = 0) buffer B { uint v[]; };\n"
                            "void main() {\n"
                            "  uvec3 g = gl_GlobalInvocationID;\n"
                            "  v[g.y * " +
                            std::to_string(width) +
                            "u + g.x] = g.x * 3u +\n"
                            "      gl_WorkGroupID.y * 1000u + gl_LocalInvocationID.x * 100000u;\n"
                            "}\n"));
            ASSERT_NO_FATAL_FAILURE(Dispatch(c.groupsX, c.groupsY, 1));
            ExpectStored([&](uint32_t i) {
                const uint32_t x = i % width, y = i / width;
                if (y >= c.groupsY) return kUnwritten;
                return x * 3 + y * 1000 + (x % c.local) * 100000;
            });
            CloseScreen();
        }
    }
}

// The group counts reach the kernel in the constant data, beside the
// thread's ids or, in the second kernel, with no ids read at all.
TEST_F(GpuComputeTest, EveryInvocationReadsTheGroupCounts) {
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(
            Open(family,
                 "layout(local_size_x = 16) in;\n"
                 "layout(std430, binding = 0) buffer B { uint v[]; };\n"
                 "void main() {\n"
                 "  uvec3 n = gl_NumWorkGroups;\n"
                 "  v[gl_GlobalInvocationID.y * 32u + gl_GlobalInvocationID.x] =\n"
                 "      n.x + n.y * 10u + n.z * 100u + gl_GlobalInvocationID.x * 1000u;\n"
                 "}\n"));
        ASSERT_NO_FATAL_FAILURE(Dispatch(2, 3, 1));
        ExpectStored(
            [](uint32_t i) { return i < 96 ? 2 + 30 + 100 + (i % 32) * 1000 : kUnwritten; });
        CloseScreen();
        ASSERT_NO_FATAL_FAILURE(
            Open(family,
                 "layout(local_size_x = 8) in;\n"
                 "layout(std430, binding = 0) buffer B { uint v[]; };\n"
                 "void main() {\n"
                 "  uvec3 n = gl_NumWorkGroups, g = gl_WorkGroupID;\n"
                 "  v[g.y * n.x + g.x] = n.x + n.y * 10u + n.z * 100u + g.x * 1000u +\n"
                 "      g.y * 10000u;\n"
                 "}\n"));
        ASSERT_NO_FATAL_FAILURE(Dispatch(2, 3, 1));
        ExpectStored([](uint32_t i) {
            return i < 6 ? 2 + 30 + 100 + (i % 2) * 1000 + (i / 2) * 10000 : kUnwritten;
        });
        CloseScreen();
    }
}

// An indirect dispatch's counts reach the kernel too: the GPU stores the
// count registers it loaded from the indirect buffer into every place of
// the constant data that holds a group count.
TEST_F(GpuComputeTest, AnIndirectDispatchsKernelReadsTheCountsOfItsBuffer) {
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(
            Open(family,
                 "layout(local_size_x = 8) in;\n"
                 "layout(std430, binding = 0) buffer B { uint v[]; };\n"
                 "void main() {\n"
                 "  uvec3 n = gl_NumWorkGroups, g = gl_WorkGroupID;\n"
                 "  uint l = gl_LocalInvocationID.x;\n"
                 "  v[((g.z * n.y + g.y) * n.x + g.x) * 8u + l] = n.x + n.y * 10u + n.z * 100u +\n"
                 "      l * 1000u;\n"
                 "}\n"));
        IndirectCounts({7, 3, 2, 2});  // the command at byte 4
        const size_t first = simk_batch_count(fd_);
        Gl<void(GLintptr)>("glDispatchComputeIndirect", GLintptr{4});
        ASSERT_NO_FATAL_FAILURE(Finish(first));
        // 12 groups of 8 invocations, each storing the counts 3, 2, 2.
        ExpectStored(
            [](uint32_t i) { return i < 96 ? 3 + 20 + 200 + (i % 8) * 1000 : kUnwritten; });
        CloseScreen();
    }
}

// A uniform reaches every invocation, read from its constant buffer with a
// block read of the constant cache.
TEST_F(GpuComputeTest, EveryInvocationReadsTheUniform) {
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(
            Open(family,
                 "layout(local_size_x = 16) in;\n"
                 "layout(std430, binding = 0) buffer B { uint v[]; };\n"
                 "uniform uint base;\n"
                 "void main() {\n"
                 "  v[gl_GlobalInvocationID.x] = base + gl_GlobalInvocationID.x;\n"
                 "}\n"));
        ASSERT_NO_FATAL_FAILURE(SetUint("base", 0x1000));
        ASSERT_NO_FATAL_FAILURE(Dispatch(3, 1, 1));
        // Three groups of one SIMD16 thread, or of two SIMD8 ones.
        const uint64_t threads = simk_get_batch(fd_, simk_batch_count(fd_) - 1)->gpu_threads;
        EXPECT_TRUE(threads == 3 || threads == 6) << threads;
        ExpectStored([](uint32_t i) { return i < 48 ? 0x1000 + i : kUnwritten; });
        CloseScreen();
    }
}

// Shared memory written before a barrier is read after it by other
// threads of the group: each invocation reads the slot its mirror image
// wrote, in the other half of the group. Invocation l first stores l / 8
// times, so that the threads of higher invocations reach the barrier
// later. Each group has its own shared memory, which starts holding the
// simulated GPU's poison: slot 64 is never written, so every result carries
// five times the poison.
TEST_F(GpuComputeTest, SharedMemoryWrittenBeforeABarrierIsReadAfterIt) {
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Open(family,
                                     "layout(local_size_x = 64) in;\n"
                                     "layout(std430, binding = 0) buffer B { uint v[]; };\n"
                                     "shared uint s[65];\n"
                                     "void main() {\n"
                                     "  uint l = gl_LocalInvocationID.x;\n"
                                     "  for (uint k = 0u; k < l / 8u; ++k) v[256u + l] = k + 1u;\n"
                                     "  s[l] = l * 7u + gl_WorkGroupID.x * 1000u;\n"
                                     "  barrier();\n"
                                     "  v[gl_GlobalInvocationID.x] = s[63u - l] + s[64] * 5u;\n"
                                     "}\n"));
        ASSERT_NO_FATAL_FAILURE(Dispatch(3, 1, 1));
        ExpectStored([](uint32_t i) {
            if (i >= 264 && i < 320) return (i - 256) / 8;
            if (i >= 192) return kUnwritten;
            return (63 - i % 64) * 7 + (i / 64) * 1000 + kPoison * 5;
        });
        CloseScreen();
    }
}

// Every invocation adds the constant 2 to its group's shared word: after
// the barrier each group's word is twice its invocation count.
TEST_F(GpuComputeTest, SharedAtomicAddsOfAConstantCountEveryInvocation) {
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(
            Open(family,
                 "layout(local_size_x = 64) in;\n"
                 "layout(std430, binding = 0) buffer B { uint v[]; };\n"
                 "shared uint s;\n"
                 "void main() {\n"
                 "  if (gl_LocalInvocationIndex == 0u) s = 0u;\n"
                 "  barrier();\n"
                 "  atomicAdd(s, 2u);\n"
                 "  barrier();\n"
                 "  if (gl_LocalInvocationIndex == 0u) v[gl_WorkGroupID.x] = s;\n"
                 "}\n"));
        ASSERT_NO_FATAL_FAILURE(Dispatch(3, 1, 1));
        ExpectStored([](uint32_t i) { return i < 3 ? 128u : kUnwritten; });
        CloseScreen();
    }
}

// An indirect dispatch runs the counts of its buffer; one with a zero
// count writes nothing. The second dispatch is in a new batch: its binding
// table, constants and samplers are written into that batch's heaps again.
TEST_F(GpuComputeTest, AnIndirectDispatchRunsTheCountsOfItsBuffer) {
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(
            Open(family,
                 "layout(local_size_x = 8) in;\n"
                 "layout(std430, binding = 0) buffer B { uint v[]; };\n"
                 "void main() {\n"
                 "  v[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x + 1u;\n"
                 "}\n"));
        IndirectCounts({0, 0, 1, 3, 1, 1});
        size_t first = simk_batch_count(fd_);
        Gl<void(GLintptr)>("glDispatchComputeIndirect", GLintptr{0});
        ASSERT_NO_FATAL_FAILURE(Finish(first));
        ExpectStored([](uint32_t) { return kUnwritten; });
        first = simk_batch_count(fd_);
        Gl<void(GLintptr)>("glDispatchComputeIndirect", GLintptr{12});
        ASSERT_NO_FATAL_FAILURE(Finish(first));
        ExpectStored([](uint32_t i) { return i < 24 ? i + 1 : kUnwritten; });
        CloseScreen();
    }
}

// Atomic counters beside a storage block: every invocation of three groups
// increments one counter and decrements another of the same buffer and
// stores what each returned. The increments hand out each value from the
// start once (the value before), the decrements each value below the
// second start once (the value after), and the counters end moved by the
// invocation count.
TEST_F(GpuComputeTest, AtomicCountersBesideAStorageBlockCountEveryInvocation) {
    constexpr uint32_t kInvocations = 3 * 64, kUp = 50, kDown = 5000;
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Open(family,
                                     "layout(local_size_x = 64) in;\n"
                                     "layout(std430, binding = 0) buffer B { uint v[]; };\n"
                                     "layout(binding = 1, offset = 0) uniform atomic_uint up;\n"
                                     "layout(binding = 1, offset = 4) uniform atomic_uint down;\n"
                                     "void main() {\n"
                                     "  uint i = gl_GlobalInvocationID.x;\n"
                                     "  v[i] = atomicCounterIncrement(up);\n"
                                     "  v[256u + i] = atomicCounterDecrement(down);\n"
                                     "}\n"));
        const GLuint counters =
            loader_programs::IndexedBuffer(GL_ATOMIC_COUNTER_BUFFER, {kUp, kDown}, 1);
        ASSERT_NO_FATAL_FAILURE(Dispatch(3, 1, 1));
        const std::vector<uint32_t> words = StoredWords();
        std::vector<uint32_t> seenUp(kInvocations, 0), seenDown(kInvocations, 0);
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < kInvocations; ++i) {
            const uint32_t a = words[i] - kUp, b = kDown - 1 - words[256 + i];
            if (a < kInvocations && b < kInvocations) {
                ++seenUp[a];
                ++seenDown[b];
            } else if (++wrong <= 8) {
                ADD_FAILURE() << "invocation " << i << ": " << words[i] << " " << words[256 + i];
            }
        }
        for (uint32_t k = 0; k < kInvocations; ++k)
            if ((seenUp[k] != 1 || seenDown[k] != 1) && ++wrong <= 8)
                ADD_FAILURE() << "value " << k << " returned " << seenUp[k] << ", " << seenDown[k];
        EXPECT_EQ(wrong, 0u);
        const std::vector<uint32_t> final =
            loader_programs::MappedWords(GL_ATOMIC_COUNTER_BUFFER, counters, 2);
        EXPECT_EQ(final[0], kUp + kInvocations);
        EXPECT_EQ(final[1], kDown - kInvocations);
        CloseScreen();
    }
}

// Every invocation of many groups adds one to one word, the operand a
// uniform or the constant: the word ends at the invocation count, and the
// old values handed back are each count below it exactly once.
void GpuComputeTest::ExpectCountedAdds(const char* operand) {
    constexpr uint32_t kGroups = 4, kLocal = 64, kInvocations = kGroups * kLocal;
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Open(family,
                                     "layout(local_size_x = 64) in;\n"
                                     "layout(std430, binding = 0) buffer B { uint v[]; };\n"
                                     "uniform uint one;\n"
                                     "void main() {\n"
                                     "  uint old = atomicAdd(v[0], " +
                                         std::string(operand) +
                                         ");\n"
                                         "  v[1u + old] = gl_GlobalInvocationID.x;\n"
                                         "}\n"));
        if (std::string(operand) == "one") {
            ASSERT_NO_FATAL_FAILURE(SetUint("one", 1u));
        }
        // The counter starts at 0.
        const uint32_t zero = 0;
        Gl<void(GLenum, GLintptr, GLsizeiptr, const void*)>(
            "glBufferSubData", GLenum{GL_SHADER_STORAGE_BUFFER}, GLintptr{0}, GLsizeiptr{4}, &zero);
        ASSERT_NO_FATAL_FAILURE(Dispatch(kGroups, 1, 1));
        const std::vector<uint32_t> words = StoredWords();
        EXPECT_EQ(words[0], kInvocations);
        std::vector<uint32_t> seen(kInvocations, 0);
        for (uint32_t i = 1; i <= kInvocations; ++i) {
            EXPECT_LT(words[i], kInvocations) << "word " << i;
            if (words[i] < kInvocations) ++seen[words[i]];
        }
        for (uint32_t g = 0; g < kInvocations; ++g) EXPECT_EQ(seen[g], 1u) << "invocation " << g;
        EXPECT_EQ(words[kInvocations + 1], kUnwritten);
        CloseScreen();
    }
}

TEST_F(GpuComputeTest, AtomicAddsOfAUniformCountEveryInvocation) {
    ExpectCountedAdds("one");
}

// Each atomic function of GLSL on its own word, from every invocation of
// four groups with the invocation's own operand; the returned words of the
// exchanges, beside the last one stored, are the first word and every
// invocation's index once each.
TEST_F(GpuComputeTest, EveryAtomicFunctionCombinesTheOperandsOfEveryInvocation) {
    constexpr uint32_t kInvocations = 256;
    const uint32_t initial[10] = {
        0, 1000, 5, 0xFFFFFFFFu, 0, 0x12345678u, 77777, 100, 0, static_cast<uint32_t>(-1000)};
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Open(family,
                                     "layout(local_size_x = 64) in;\n"
                                     "layout(std430, binding = 0) buffer B {\n"
                                     "  uint v[8]; int w[2]; uint old[];\n"
                                     "};\n"
                                     "uniform uint swapped;\n"
                                     "void main() {\n"
                                     "  uint i = gl_GlobalInvocationID.x;\n"
                                     "  atomicAdd(v[0], i);\n"
                                     "  atomicMin(v[1], i + 7u);\n"
                                     "  atomicMax(v[2], i);\n"
                                     "  atomicAnd(v[3], ~(1u << (i % 32u)));\n"
                                     "  atomicOr(v[4], 1u << (i % 32u));\n"
                                     "  atomicXor(v[5], i + 1u);\n"
                                     "  old[i] = atomicExchange(v[6], i);\n"
                                     "  atomicCompSwap(v[7], 100u + i, swapped);\n"
                                     "  atomicMin(w[0], int(i) - 100);\n"
                                     "  atomicMax(w[1], int(i) - 300);\n"
                                     "}\n"));
        ASSERT_NO_FATAL_FAILURE(SetUint("swapped", 500u));
        Gl<void(GLenum, GLintptr, GLsizeiptr, const void*)>(
            "glBufferSubData", GLenum{GL_SHADER_STORAGE_BUFFER}, GLintptr{0},
            GLsizeiptr{sizeof initial}, initial);
        ASSERT_NO_FATAL_FAILURE(Dispatch(4, 1, 1));
        const std::vector<uint32_t> words = StoredWords();
        // Sum of 0..255; xor of 1..256 is 256.
        const uint32_t expected[] = {32640, 7, 255, 0, 0xFFFFFFFFu, 0x12345678u ^ 256u};
        for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(words[k], expected[k]) << "word " << k;
        // Only invocation 0 compares equal.
        EXPECT_EQ(words[7], 500u);
        EXPECT_EQ(static_cast<int32_t>(words[8]), -100);
        EXPECT_EQ(static_cast<int32_t>(words[9]), 255 - 300);
        std::vector<uint32_t> seen(kInvocations, 0);
        uint32_t first = 0;
        for (uint32_t i = 0; i <= kInvocations; ++i) {
            const uint32_t value = i < kInvocations ? words[10 + i] : words[6];
            if (value == initial[6])
                ++first;
            else if (value < kInvocations)
                ++seen[value];
            else
                ADD_FAILURE() << "exchanged word " << value;
        }
        EXPECT_EQ(first, 1u);
        for (uint32_t g = 0; g < kInvocations; ++g) EXPECT_EQ(seen[g], 1u) << "invocation " << g;
        CloseScreen();
    }
}

// Each atomic function of GLSL with constant operands from every invocation
// of four groups: the constants reach the messages on every family (the
// exclusive-or from three invocations only, so that it shows).
TEST_F(GpuComputeTest, EveryAtomicFunctionCombinesItsConstantOperands) {
    constexpr uint32_t kInvocations = 256;
    const uint32_t initial[10] = {
        0, 1000, 5, 0xFFFFFFFFu, 0, 0x12345678u, 77777, 100, 0, static_cast<uint32_t>(-1000)};
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Open(family,
                                     "layout(local_size_x = 64) in;\n"
                                     "layout(std430, binding = 0) buffer B {\n"
                                     "  uint v[8]; int w[2]; uint old[];\n"
                                     "};\n"
                                     "void main() {\n"
                                     "  uint i = gl_GlobalInvocationID.x;\n"
                                     "  atomicAdd(v[0], 3u);\n"
                                     "  atomicMin(v[1], 7u);\n"
                                     "  atomicMax(v[2], 9u);\n"
                                     "  atomicAnd(v[3], 0xF0F0F0F0u);\n"
                                     "  atomicOr(v[4], 0x11u);\n"
                                     "  if (i < 3u) atomicXor(v[5], 0x0F0Fu);\n"
                                     "  old[i] = atomicExchange(v[6], 42u);\n"
                                     "  atomicCompSwap(v[7], 100u, 500u);\n"
                                     "  atomicMin(w[0], -5);\n"
                                     "  atomicMax(w[1], -7);\n"
                                     "}\n"));
        Gl<void(GLenum, GLintptr, GLsizeiptr, const void*)>(
            "glBufferSubData", GLenum{GL_SHADER_STORAGE_BUFFER}, GLintptr{0},
            GLsizeiptr{sizeof initial}, initial);
        ASSERT_NO_FATAL_FAILURE(Dispatch(4, 1, 1));
        const std::vector<uint32_t> words = StoredWords();
        const uint32_t expected[10] = {3 * kInvocations,
                                       7,
                                       9,
                                       0xF0F0F0F0u,
                                       0x11,
                                       0x12345678u ^ 0x0F0Fu,
                                       42,
                                       500,
                                       static_cast<uint32_t>(-5),
                                       static_cast<uint32_t>(-7)};
        for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(words[k], expected[k]) << "word " << k;
        // One exchange returns the first word, every other the constant.
        uint32_t first = 0, constant = 0;
        for (uint32_t i = 0; i < kInvocations; ++i) {
            if (words[10 + i] == initial[6])
                ++first;
            else if (words[10 + i] == 42)
                ++constant;
        }
        EXPECT_EQ(first, 1u);
        EXPECT_EQ(constant, kInvocations - 1);
        CloseScreen();
    }
}

TEST_F(GpuComputeTest, AtomicAddsOfTheConstantOneCountEveryInvocation) {
    ExpectCountedAdds("1u");
}


// A draw between the compute program's use or its dispatches leaves the
// next dispatch its compute stage, constants and buffers: the draw's
// validation does not take the dispatch's pending state with it. Each order
// ends with a dispatch of the uniform the host set last, before or after
// the draw (DrawBetweenCase).
void GpuComputeTest::DrawBetweenDispatches(const DrawBetweenCase& c) {
    constexpr GLuint kFirst = 0x1000, kSecond = 0x5000;
    const auto expected = [](GLuint base) {
        return [base](uint32_t i) { return i < 48 ? base + i : kUnwritten; };
    };
    ASSERT_NO_FATAL_FAILURE(Open(family_,
                                 "layout(local_size_x = 16) in;\n"
                                 "layout(std430, binding = 0) buffer B { uint v[]; };\n"
                                 "uniform uint base;\n"
                                 "void main() {\n"
                                 "  v[gl_GlobalInvocationID.x] = base + gl_GlobalInvocationID.x;\n"
                                 "}\n"));
    const GLuint compute = program_;
    if (c.dispatchFirst) {
        ASSERT_NO_FATAL_FAILURE(SetUint("base", kFirst));
        ASSERT_NO_FATAL_FAILURE(Dispatch(3, 1, 1));
        ExpectStored(expected(kFirst));
    }
    if (c.uniformBeforeDraw) ASSERT_NO_FATAL_FAILURE(SetUint("base", kSecond));
    GLenum mode = GL_TRIANGLES;
    GLsizei count = 2;
    GLenum error = GL_NO_ERROR;
    if (c.draw == DrawBetween::kWholeTriangle) {
        count = 3;
    } else if (c.draw == DrawBetween::kRefused) {
        count = -1;
        error = GL_INVALID_VALUE;
    } else if (c.draw == DrawBetween::kOtherProgram) {
        GLuint points = 0;
        ASSERT_NO_FATAL_FAILURE(loader_programs::UseProgram(
            {{GL_VERTEX_SHADER,
              "#version 310 es\n"
              "void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); gl_PointSize = 1.0; }\n"},
             {GL_FRAGMENT_SHADER,
              "#version 310 es\nprecision mediump float;\nout vec4 color;\n"
              "void main() { color = vec4(1.0); }\n"}},
            &points));
        mode = GL_POINTS;
        count = 1;
    }
    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, 0, count);
    EXPECT_EQ(Gl<GLenum()>("glGetError"), error);
    if (c.draw == DrawBetween::kOtherProgram) Gl<void(GLuint)>("glUseProgram", compute);
    if (!c.uniformBeforeDraw) ASSERT_NO_FATAL_FAILURE(SetUint("base", kSecond));
    ASSERT_NO_FATAL_FAILURE(Dispatch(3, 1, 1));
    ExpectStored(expected(kSecond));
}

// The draw is one GL refuses (a negative count) or another program's.
TEST_F(GpuComputeTest, ADispatchAfterARefusedOrAnotherProgramsDrawRunsTheComputeStage) {
    const DrawBetweenCase cases[] = {
        {"new uniform, refused draw, dispatch", DrawBetween::kRefused, false, true},
        {"dispatch, refused draw, new uniform, dispatch", DrawBetween::kRefused, true, false},
        {"new uniform, another program's draw, dispatch", DrawBetween::kOtherProgram, false,
         true},
        {"another program's draw, new uniform, dispatch", DrawBetween::kOtherProgram, false,
         false},
        {"dispatch, another program's draw, new uniform, dispatch", DrawBetween::kOtherProgram,
         true, false},
    };
    for (uint16_t family : kFamilies) {
        for (const DrawBetweenCase& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + ", " + c.name);
            family_ = family;
            ASSERT_NO_FATAL_FAILURE(DrawBetweenDispatches(c));
            CloseScreen();
        }
    }
}

// The draw is the compute-only program's, of two vertices (no whole
// triangle) or of a whole triangle: with no graphics stage it draws
// nothing and raises no error, and the dispatches in its batch run to
// their end (Finish) with the values the host set.
TEST_F(GpuComputeTest, ADispatchAfterTheComputeProgramsDrawRunsTheComputeStage) {
    const DrawBetweenCase cases[] = {
        {"new uniform, two vertices, dispatch", DrawBetween::kNoWholePrimitive, false, true},
        {"dispatch, new uniform, two vertices, dispatch", DrawBetween::kNoWholePrimitive, true,
         true},
        {"dispatch, two vertices, new uniform, dispatch", DrawBetween::kNoWholePrimitive, true,
         false},
        {"new uniform, a triangle, dispatch", DrawBetween::kWholeTriangle, false, true},
        {"dispatch, a triangle, new uniform, dispatch", DrawBetween::kWholeTriangle, true, false},
    };
    for (uint16_t family : kFamilies) {
        for (const DrawBetweenCase& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + ", " + c.name);
            family_ = family;
            ASSERT_NO_FATAL_FAILURE(DrawBetweenDispatches(c));
            CloseScreen();
        }
    }
}

}  // namespace
