// Samplers on high texture units with few samplers declared, through the
// test loader and pelo7_dri.so on the simulated GPU of every family: a draw
// reads each unit's texel under its own sampler state, and the fragment
// stage's sampler-state table holds the states up to the highest sampler
// the program's messages name, and no more; a compute dispatch reads them
// the same way through its interface descriptor's sampler states.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "sim/gpu/sampler.h"
#include "tests/support/compute_dispatch.h"
#include "tests/support/loader_programs.h"
#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

const std::vector<std::array<float, 2>> kQuad = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
constexpr GLuint kUnits = 16;

// Unit u's texture: two RGBA8 texels, each unlike every other unit's.
std::array<Rgba, 2> UnitTexels(GLuint u) {
    const int k = int(u);
    return {Rgba{20 + 10 * k, 200 - 7 * k, 40 + 3 * k, 255},
            Rgba{230 - 9 * k, 15 + 11 * k, 250 - 5 * k, 255}};
}

// The lookup every program makes, s = -0.25 on a texture two texels wide
// with nearest filtering: GL_REPEAT reads s = 0.75 (texel 1),
// GL_CLAMP_TO_EDGE texel 0, GL_MIRRORED_REPEAT s = 0.25 (texel 0).
int TexelOfWrap(GLenum wrap) {
    return wrap == GL_REPEAT ? 1 : 0;
}

// The LOD bias unit u's texture carries: it leaves the nearest lookups of
// a texture without mipmaps alone and tells the units' states apart.
float UnitBias(GLuint u) {
    return 0.5f + float(u) / 16.0f;
}

struct UnitCase {
    const char* name;
    std::vector<GLuint> units;  // sampler i of the program reads units[i]
    std::vector<GLenum> wraps;  // and its texture wraps so
};

const UnitCase kCases[] = {
    {"units 0, 5, 9, 15",
     {0, 5, 9, 15},
     {GLenum{GL_REPEAT}, GLenum{GL_CLAMP_TO_EDGE}, GLenum{GL_REPEAT}, GLenum{GL_MIRRORED_REPEAT}}},
    {"the same units, other wraps",
     {0, 5, 9, 15},
     {GLenum{GL_CLAMP_TO_EDGE}, GLenum{GL_REPEAT}, GLenum{GL_MIRRORED_REPEAT}, GLenum{GL_REPEAT}}},
    {"units 9, 0, 5", {9, 0, 5}, {GLenum{GL_REPEAT}, GLenum{GL_CLAMP_TO_EDGE}, GLenum{GL_REPEAT}}},
    {"unit 5 alone", {5}, {GLenum{GL_REPEAT}}},
};

// The samplers s0 .. s(n-1) and Pick(q), the value of the lookup
// `lookup`(s, `arguments`) that sampler min(q, n - 1) makes, every lookup
// made first.
std::string Lookups(size_t n, const char* lookup, const char* arguments) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "uniform sampler2D s" + std::to_string(i) + ";\n";
    s += "vec4 Pick(int q) {\n";
    for (size_t i = 0; i < n; ++i)
        s += "    vec4 t" + std::to_string(i) + " = " + lookup + "(s" + std::to_string(i) +
             arguments + ");\n";
    s += "    vec4 v = t" + std::to_string(n - 1) + ";\n";
    for (size_t i = 0; i + 1 < n; ++i)
        s += "    if (q == " + std::to_string(i) + ") v = t" + std::to_string(i) + ";\n";
    return s + "    return v;\n}\n";
}

class SamplerUnitsTest : public GpuPictureTest {
  protected:
    // A compatibility 4.0 context on the drawable.
    void Begin(uint16_t family) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {0, 4, 1, 0}));
        simk_gpu_force_fragment_width(fd_, 16);
    }

    // A texture on every unit, unit u's of UnitTexels(u) and UnitBias(u)
    // as its LOD bias (or, where GL ES has no bias, as its minimum LOD: a
    // texture without mipmaps samples level 0 under either); the case's
    // units wrap as the case says, the others repeat.
    static void TexturesOnEveryUnit(const UnitCase& c, GLenum lodParameter = GL_TEXTURE_LOD_BIAS) {
        for (GLuint u = 0; u < kUnits; ++u) {
            GLenum wrap = GL_REPEAT;
            for (size_t i = 0; i < c.units.size(); ++i)
                if (c.units[i] == u) wrap = c.wraps[i];
            Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0 + u});
            GLuint texture = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            const std::array<Rgba, 2> texels = UnitTexels(u);
            uint8_t bytes[8];
            for (size_t t = 0; t < 2; ++t)
                for (size_t ch = 0; ch < 4; ++ch) bytes[4 * t + ch] = uint8_t(texels[t][ch]);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, 2, 1, 0, GLenum{GL_RGBA},
                GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(bytes));
            const std::pair<GLenum, GLint> parameters[] = {{GL_TEXTURE_MIN_FILTER, GL_NEAREST},
                                                           {GL_TEXTURE_MAG_FILTER, GL_NEAREST},
                                                           {GL_TEXTURE_WRAP_S, GLint(wrap)},
                                                           {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}};
            for (const auto& [name, value] : parameters)
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, name,
                                                value);
            Gl<void(GLenum, GLenum, GLfloat)>("glTexParameterf", GLenum{GL_TEXTURE_2D},
                                              lodParameter, UnitBias(u));
        }
        ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
    }

    // Sampler i of `program` reads units[i].
    static void SetUnits(GLuint program, const UnitCase& c) {
        for (size_t i = 0; i < c.units.size(); ++i) {
            const std::string name = "s" + std::to_string(i);
            const GLint at =
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name.c_str());
            ASSERT_GE(at, 0) << name;
            Gl<void(GLint, GLint)>("glUniform1i", at, GLint(c.units[i]));
        }
    }

    // The texel sampler i of the case reads.
    static Rgba Expected(const UnitCase& c, size_t i) {
        return UnitTexels(c.units[i])[size_t(TexelOfWrap(c.wraps[i]))];
    }

    // The sampler states the last fragment sampler-state pointer of
    // `batch` names, from the dynamic-state base (dword 3 of a
    // state-base-address command, relocated to the dynamic-state heap):
    // `count` states of 16 bytes; false when the batch does not lead to them.
    bool FragmentSamplerStates(const simk_batch* batch, uint32_t count,
                               std::vector<std::array<uint32_t, 4>>* out) {
        const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
        const BatchCommand* pointer = nullptr;
        for (size_t n = 0;
             const BatchCommand* p = decoded.Find("fragment-sampler-state-pointer", n); ++n)
            pointer = p;
        if (pointer == nullptr) return false;
        out->assign(count, {});
        return ReadDynamicState(batch, decoded, (*pointer)[1] & ~0x1Fu, out->data(), 16 * count);
    }

    // The same for the last compute dispatch of `batch`: the states its
    // interface descriptor (loaded by the descriptor-load command, dword 3
    // its offset) names in dword 2 bits 5-31.
    bool DispatchSamplerStates(const simk_batch* batch, uint32_t count,
                               std::vector<std::array<uint32_t, 4>>* out) {
        const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
        const BatchCommand* load = nullptr;
        for (size_t n = 0; const BatchCommand* p = decoded.Find("compute-descriptor-load", n); ++n)
            load = p;
        uint32_t descriptor[8] = {};
        if (load == nullptr ||
            !ReadDynamicState(batch, decoded, (*load)[3], descriptor, sizeof descriptor))
            return false;
        out->assign(count, {});
        return ReadDynamicState(batch, decoded, descriptor[2] & ~0x1Fu, out->data(), 16 * count);
    }

    // Reads `bytes` at `offset` in the dynamic-state heap of `batch` (dword
    // 3 of its last state-base-address command, relocated to the heap).
    bool ReadDynamicState(const simk_batch* batch, const DecodedBatch& decoded, uint64_t offset,
                          void* out, size_t bytes) {
        const simk_reloc* heap = nullptr;
        for (size_t n = 0; const BatchCommand* base = decoded.Find("state-base-address", n); ++n) {
            const uint64_t at = batch->batch_start_offset + base->offset + 12;
            for (size_t i = 0; i < batch->reloc_count; ++i) {
                const simk_reloc& r = batch->relocs[i];
                if (r.object_handle == batch->batch_handle && r.offset == at) heap = &r;
            }
        }
        if (heap == nullptr) return false;
        return simk_bo_read(fd_, heap->target_handle, (heap->delta & ~0xFFFull) + offset, out,
                            bytes) == 0;
    }

    // The states' decoded LOD fields (`minimum`: the minimum LOD, else the
    // bias), sorted, against the case's units' UnitBias, sorted.
    static void ExpectUnitStates(const UnitCase& c, const std::vector<std::array<uint32_t, 4>>& s,
                                 bool minimum) {
        std::vector<double> placed, units;
        for (size_t i = 0; i < c.units.size(); ++i) {
            const simgpu::SamplerState state = simgpu::DecodeSamplerState(s[i].data());
            placed.push_back(minimum ? state.minLod : state.lodBias);
            units.push_back(UnitBias(c.units[i]));
        }
        std::sort(placed.begin(), placed.end());
        std::sort(units.begin(), units.end());
        EXPECT_EQ(placed, units);
    }
};

// Each quarter of the drawable (by column) shows what sampler min(q, n - 1)
// reads, from the linked program and from its binary's loaded copy; the
// program's messages name its samplers in turn, so the fragment stage's
// table begins with the states of the program's units (their LOD biases).
TEST_F(SamplerUnitsTest, ADrawSamplesHighUnitsUnderTheirOwnStates) {
    const char* const vertex =
        "#version 140\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
    for (uint16_t family : kEveryFamily) {
        for (const UnitCase& c : kCases) {
            for (bool loaded : {false, true}) {
                SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + c.name +
                             (loaded ? ", loaded from its binary" : ""));
                ASSERT_NO_FATAL_FAILURE(Begin(family));
                const std::string source =
                    "#version 140\nout vec4 colour;\n" +
                    Lookups(c.units.size(), "texture", ", vec2(-0.25, 0.5)") +
                    "void main() { colour = Pick(int(gl_FragCoord.x) / 8); }\n";
                const GLuint program = Program(vertex, source.c_str());
                ASSERT_NO_FATAL_FAILURE(SetUnits(program, c));
                // The program binary's copy draws the same: its compiled
                // kernels keep the sampler states their code reads. It
                // starts from the initial units (0), so it is given the
                // units again (at the same locations).
                if (loaded) {
                    ASSERT_NO_FATAL_FAILURE(UseLoadedCopy(program));
                    ASSERT_NO_FATAL_FAILURE(SetUnits(program, c));
                }
                ASSERT_NO_FATAL_FAILURE(TexturesOnEveryUnit(c));
                Picture picture;
                ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
                ASSERT_NO_FATAL_FAILURE(Drawn(
                    [] {
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0,
                                                         4);
                    },
                    &picture));
                int wrong = 0;
                for (int row = 0; row < kSize; ++row) {
                    for (int col = 0; col < kSize; ++col) {
                        const size_t i = std::min<size_t>(size_t(col / 8), c.units.size() - 1);
                        const Rgba want = Expected(c, i), got = picture.At(col, row);
                        if (got != want && ++wrong <= 3)
                            ADD_FAILURE()
                                << "pixel " << col << ", " << row << ": " << got[0] << " " << got[1]
                                << " " << got[2] << " " << got[3] << ", want " << want[0] << " "
                                << want[1] << " " << want[2] << " " << want[3];
                    }
                }
                EXPECT_EQ(wrong, 0);

                // The program's samplers take the table's first states, each
                // its unit's.
                std::vector<std::array<uint32_t, 4>> states;
                ASSERT_TRUE(FragmentSamplerStates(simk_get_batch(fd_, simk_batch_count(fd_) - 1),
                                                  uint32_t(c.units.size()), &states));
                ExpectUnitStates(c, states, false);
                ExpectBatchesEnded();
                CloseScreen();
            }
        }
    }
}

// A compute dispatch (GL ES 3.1; families 9, 11 and 12: family 10's compute
// kernels store a lookup's response registers before the lookup writes
// them) makes each case's lookups, sampler i on units[i], and stores the
// texels it reads; its descriptor's sampler-state table begins with the
// states of the program's units (their minimum LODs).
TEST_F(SamplerUnitsTest, ADispatchSamplesHighUnitsUnderTheirOwnStates) {
    constexpr uint16_t kComputeFamilies[] = {SIMK_ID_GEN9, SIMK_ID_GEN11, SIMK_ID_GEN12};
    constexpr uint32_t kUnwritten = 0xDEADBEEF;
    for (uint16_t family : kComputeFamilies) {
        for (const UnitCase& c : kCases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + c.name);
            const size_t n = c.units.size();
            ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
            ASSERT_NO_FATAL_FAILURE(Bind(4, {0, 3, 1, 1}));
            std::string source =
                "#version 310 es\nlayout(local_size_x = 1) in;\n"
                "layout(std430, binding = 0) buffer Out { highp uint w[]; };\n";
            for (size_t i = 0; i < n; ++i)
                source += "uniform highp sampler2D s" + std::to_string(i) + ";\n";
            source += "void main() {\n";
            for (size_t i = 0; i < n; ++i)
                source += "    w[" + std::to_string(i) + "] = packUnorm4x8(texture(s" +
                          std::to_string(i) + ", vec2(-0.25, 0.5)));\n";
            source += "}\n";
            GLuint program = 0;
            ASSERT_NO_FATAL_FAILURE(
                loader_programs::UseProgram({{GL_COMPUTE_SHADER, source}}, &program));
            ASSERT_NO_FATAL_FAILURE(SetUnits(program, c));
            const GLuint storage = loader_programs::StorageBuffer(uint32_t(n), kUnwritten, 0);
            ASSERT_NO_FATAL_FAILURE(TexturesOnEveryUnit(c, GL_TEXTURE_MIN_LOD));
            ASSERT_NO_FATAL_FAILURE(
                compute_dispatch::Dispatch(fd_, 1, 1, 1, GL_BUFFER_UPDATE_BARRIER_BIT));
            const simk_batch* batch = simk_get_batch(fd_, simk_batch_count(fd_) - 1);

            const std::vector<uint32_t> words =
                loader_programs::MappedWords(GL_SHADER_STORAGE_BUFFER, storage, n);
            for (size_t i = 0; i < n; ++i) {
                const Rgba want = Expected(c, i);
                const uint32_t packed = uint32_t(want[0]) | uint32_t(want[1]) << 8 |
                                        uint32_t(want[2]) << 16 | uint32_t(want[3]) << 24;
                EXPECT_EQ(words[i], packed) << "sampler " << i << " on unit " << c.units[i];
            }

            std::vector<std::array<uint32_t, 4>> states;
            ASSERT_TRUE(DispatchSamplerStates(batch, uint32_t(n), &states));
            ExpectUnitStates(c, states, true);
            CloseScreen();
        }
    }
}

// An ARB fragment program names its samplers by unit: one TEX of unit u
// draws unit u's texel, the table holds states 0 to u, state u unit u's,
// and its next slot is not unit u + 1's state.
TEST_F(SamplerUnitsTest, AnArbProgramSamplesItsUnitUnderItsState) {
    const struct {
        GLuint unit;
        GLenum wrap;
    } cases[] = {{0, GL_REPEAT}, {5, GL_CLAMP_TO_EDGE}, {9, GL_REPEAT}, {15, GL_MIRRORED_REPEAT}};
    for (uint16_t family : kEveryFamily) {
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", unit " +
                         std::to_string(k.unit));
            ASSERT_NO_FATAL_FAILURE(Begin(family));
            const UnitCase c{"", {k.unit}, {k.wrap}};
            ASSERT_NO_FATAL_FAILURE(TexturesOnEveryUnit(c));
            const std::string text =
                "!!ARBfp1.0\nPARAM p = {-0.25, 0.5, 0, 1};\nTEX result.color, p, texture[" +
                std::to_string(k.unit) + "], 2D;\nEND\n";
            UseArbProgram(GL_FRAGMENT_PROGRAM_ARB, text);
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(Drawn(
                [] {
                    Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLE_FAN});
                    for (const auto& v : kQuad)
                        Gl<void(GLfloat, GLfloat)>("glVertex2f", v[0], v[1]);
                    Gl<void()>("glEnd");
                },
                &picture));
            const Rgba want = Expected(c, 0);
            int wrong = 0;
            for (int row = 0; row < kSize; ++row)
                for (int col = 0; col < kSize; ++col)
                    if (picture.At(col, row) != want) ++wrong;
            EXPECT_EQ(wrong, 0) << "pixel 0, 0: " << picture.At(0, 0)[0] << " "
                                << picture.At(0, 0)[1] << " " << picture.At(0, 0)[2];
            const uint32_t read = std::min<uint32_t>(k.unit + 2, kUnits);
            std::vector<std::array<uint32_t, 4>> states;
            ASSERT_TRUE(FragmentSamplerStates(simk_get_batch(fd_, simk_batch_count(fd_) - 1), read,
                                              &states));
            EXPECT_DOUBLE_EQ(simgpu::DecodeSamplerState(states[k.unit].data()).lodBias,
                             UnitBias(k.unit));
            if (k.unit + 1 < kUnits)
                EXPECT_NE(simgpu::DecodeSamplerState(states[k.unit + 1].data()).lodBias,
                          UnitBias(k.unit + 1))
                    << "state " << k.unit + 1 << " placed beyond the unit sampled";
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// textureSize of a sampler array's element chosen at run time answers that
// element's texture: units 0 to 3 hold textures of 2x1, 4x2, 8x4 and 16x8
// texels, and each draw's index n shows (width, height) as its colour.
TEST_F(SamplerUnitsTest, TheSizeOfASamplerArrayElementChosenAtRunTime) {
    const char* const vertex =
        "#version 400\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
    const char* const fragment =
        "#version 400\nuniform sampler2D s[4];\nuniform int n;\nout vec4 colour;\n"
        "void main() { colour = vec4(vec2(textureSize(s[n], 0)) / 255.0, 0.0, 1.0); }\n";
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Begin(family));
        const GLuint program = Program(vertex, fragment);
        for (GLint u = 0; u < 4; ++u) {
            const std::string name = "s[" + std::to_string(u) + "]";
            const GLint at =
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name.c_str());
            ASSERT_GE(at, 0) << name;
            Gl<void(GLint, GLint)>("glUniform1i", at, u);
            Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0 + GLuint(u)});
            GLuint texture = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            const std::vector<uint8_t> texels(4u * (2u << u) * (1u << u), 200);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA8}, 2 << u, 1 << u, 0,
                GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(texels.data()));
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
        }
        const GLint index = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "n");
        ASSERT_GE(index, 0);
        ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
        for (GLint n = 0; n < 4; ++n) {
            SCOPED_TRACE("n = " + std::to_string(n));
            Gl<void(GLint, GLint)>("glUniform1i", index, n);
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(Drawn(
                [] {
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
                },
                &picture));
            const Rgba want{2 << n, 1 << n, 0, 255};
            const Rgba got = picture.At(kSize / 2, kSize / 2);
            EXPECT_EQ(got, want) << got[0] << " " << got[1] << " " << got[2] << " " << got[3];
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

}  // namespace
