// The family-9 texture rewrite checked by running it: the rewritten IL runs
// in the IL interpreter on a synthetic texture and must give what a
// reference gather and a reference swizzle give.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/il/il_texture_rewriter.h"
#include "compiler/ilopt/il_optimizer.h"
#include "sim/il/il_interpreter.h"

namespace {

using sim_il::AsFloat;
using sim_il::AsWord;
using sim_il::Texture;
using sim_il::Vec4;

constexpr uint32_t kCoordInput = 0;
constexpr uint32_t kOffsetInput = 1;
constexpr uint32_t kResult = 0;

ILOperand Dst(uint32_t type, uint32_t index, uint32_t mask = 0xF) {
    return ILWithWriteMask(ILWithType(ILWithIndex(kILDefaultDestination, index), type), mask);
}
ILOperand Src(uint32_t type, uint32_t index, uint32_t swizzle = kILIdentitySwizzle) {
    return ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, index), type), swizzle);
}

uint32_t TexelValue(uint32_t x, uint32_t y, uint32_t slice, uint32_t c) {
    return ((slice * 64 + y) * 64 + x) * 4 + c + 1;
}

Texture MakeTexture(uint32_t w, uint32_t h, uint32_t layers, bool cube) {
    Texture t;
    t.width = w;
    t.height = h;
    t.layers = layers;
    t.cube = cube;
    t.Resize();
    for (uint32_t s = 0; s < t.Slices(); ++s)
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (uint32_t c = 0; c < 4; ++c) t.At(x, y, s)[c] = TexelValue(x, y, s, c);
    return t;
}

// What the rewrite is given per unit.
struct UnitState {
    uint8_t enabled[16] = {};
    int32_t selects[16][4];
    int32_t modes[16][3] = {};
    uint32_t borders[16][4] = {};
    UnitState() {
        for (auto& s : selects)
            for (int c = 0; c < 4; ++c) s[c] = c;
    }
};

// One gather: opcode 287 (immediate offsets) or 336 (offsets in input 1).
struct Gather {
    uint32_t opcode = 287;
    uint32_t resource = 2;
    uint32_t sampler = 3;
    uint32_t channel = 0;
    uint32_t resourceSwizzle = kILIdentitySwizzle;
    uint32_t mask = 0xF;
    int32_t offset[2] = {0, 0};
    uint32_t fieldA = 4;  // 4 2D, 5 2D array, 7 cube, 8 cube array
};

class Rewrite {
  public:
    Rewrite() {
        const uint8_t bytes[3] = {};
        optimizer.Initialize(bytes, 0);
        EXPECT_EQ(CreateBackEndVertexProgram(&optimizer, 3, &old), kStatusOk);
        old->DeclareInput(kCoordInput, 5, 0xF);
        old->DeclareInput(kOffsetInput, 5, 0xF);
        old->DeclareTemporaries(4);
    }
    ~Rewrite() {
        ReleaseBackEndVertexProgram(&old);
        BackEndProgram::Release(&fresh);
    }

    void AddGather(const Gather& g) {
        old->DeclareTexture(g.resource, g.fieldA, 4);
        old->DeclareSampler(g.sampler, 0);
        ILInstruction in;
        in.Init();
        in.Reset();
        in.MutableToken() = (in.Token() & ~0x1FFu) | g.opcode;
        in.SetDestination(0, Dst(kILRegTemporary, kResult, g.mask));
        in.SetSource(0, Src(kILRegInput, kCoordInput));
        const uint32_t r = g.opcode == 287 ? 1 : 2;
        if (g.opcode == 336) in.SetSource(1, Src(kILRegInput, kOffsetInput));
        in.SetSource(r, Src(kILRegTextureResource, g.resource, g.resourceSwizzle));
        in.SetSource(r + 1, Src(kILRegSampler, g.sampler, g.channel * 0x55));
        if (g.opcode == 287) in.SetTriple(g.offset[0], g.offset[1], 0);
        ASSERT_EQ(old->InsertILInstruction(in), kStatusOk);
        in.Destroy();
    }

    void AddInstruction(const ILInstruction& in) {
        ASSERT_EQ(old->InsertILInstruction(in), kStatusOk);
    }

    CompilerStatus Run(const UnitState& units) {
        fresh = old->CloneWithDeclarations(false);
        EXPECT_NE(fresh, nullptr);
        ILTextureRewriter* rewriter = nullptr;
        EXPECT_EQ(ILTextureRewriter::Create(fresh, old, &rewriter), kStatusOk);
        const CompilerStatus status =
            rewriter->Run(units.enabled, units.selects, 16, units.modes, units.borders);
        ILTextureRewriter::Release(&rewriter);
        return status;
    }

    std::vector<const ILInstruction*> Program() const {
        std::vector<const ILInstruction*> list;
        for (uint32_t i = 0; i < fresh->GetILInstructionCount(); ++i) {
            ILInstruction* in = nullptr;
            fresh->GetILInstruction(i, &in);
            list.push_back(in);
        }
        return list;
    }

    std::vector<uint32_t> Opcodes() const {
        std::vector<uint32_t> ops;
        for (const ILInstruction* in : Program()) ops.push_back(in->Opcode());
        return ops;
    }

    ILOptimizer9 optimizer{0, BackEndPlatformRecord{13, 0, 0, 9}};
    BackEndVertexProgram* old = nullptr;
    BackEndProgram* fresh = nullptr;
};

// Reference address modes on one axis of size n; false outside a border
// texture.
bool Address(int64_t t, uint32_t n, int32_t mode, uint32_t* out) {
    const int64_t size = n;
    switch (mode) {
        case 0:
            *out = static_cast<uint32_t>(((t % size) + size) % size);
            return true;
        case 1: {
            const int64_t m = ((t % (2 * size)) + 2 * size) % (2 * size);
            *out = static_cast<uint32_t>(m >= size ? 2 * size - 1 - m : m);
            return true;
        }
        case 3:
            if (t < 0 || t >= size) return false;
            *out = static_cast<uint32_t>(t);
            return true;
        default:
            *out = static_cast<uint32_t>(std::clamp<int64_t>(t, 0, size - 1));
            return true;
    }
}

Vec4 ReferenceGather2D(const Gather& g, const Texture& t, const float coord[4],
                       const int32_t offset[2], const int32_t modes[3], uint32_t border) {
    const float fx = std::floor(coord[0] * static_cast<float>(t.width) + -0.5f);
    const float fy = std::floor(coord[1] * static_cast<float>(t.height) + -0.5f);
    const int64_t i = static_cast<int32_t>(fx) + offset[0];
    const int64_t j = static_cast<int32_t>(fy) + offset[1];
    uint32_t slice = 0;
    if (g.fieldA == 5) {
        const int32_t layer = static_cast<int32_t>(std::floor(coord[2] + 0.5f));
        slice = static_cast<uint32_t>(std::clamp<int32_t>(layer, 0, t.layers - 1));
    }
    auto mode = [](int32_t m) { return m >= 0 && m <= 3 ? m : 2; };
    const int64_t positions[4][2] = {{i, j + 1}, {i + 1, j + 1}, {i + 1, j}, {i, j}};
    uint32_t values[4];
    for (int k = 0; k < 4; ++k) {
        uint32_t x = 0, y = 0;
        const bool inX = Address(positions[k][0], t.width, mode(modes[0]), &x);
        const bool inY = Address(positions[k][1], t.height, mode(modes[1]), &y);
        // The border test is the last clamp-to-border axis'; with both on
        // border it covers both.
        bool outside = false;
        if (mode(modes[0]) == 3 && mode(modes[1]) == 3)
            outside = !inX || !inY;
        else if (mode(modes[1]) == 3)
            outside = !inY;
        else if (mode(modes[0]) == 3)
            outside = !inX;
        values[k] = outside ? border : TexelValue(x, y, slice, g.channel);
    }
    Vec4 r{};
    for (uint32_t c = 0; c < 4; ++c) r[c] = values[ILSwizzleSelector(g.resourceSwizzle, c)];
    return r;
}

// Cube faces: normal axis and sign, then the s and t axes with their signs.
struct FaceAxes {
    int normal, normalSign, s, sSign, t, tSign;
};
constexpr FaceAxes kFaces[6] = {
    {0, +1, 2, -1, 1, -1}, {0, -1, 2, +1, 1, -1}, {1, +1, 0, +1, 2, +1},
    {1, -1, 0, +1, 2, -1}, {2, +1, 0, +1, 1, -1}, {2, -1, 0, -1, 1, -1},
};

// The texel of (face, x, y) on cubes of n texels, following a texel off one
// edge onto the neighbouring face by folding it over the cube's edge, and
// clamping a texel off two edges to the face's corner.
void CubeTexel(uint32_t face, int64_t x, int64_t y, uint32_t n, uint32_t* outFace, uint32_t* ox,
               uint32_t* oy) {
    const bool offX = x < 0 || x >= n;
    const bool offY = y < 0 || y >= n;
    if (!offX && !offY) {
        *outFace = face;
        *ox = static_cast<uint32_t>(x);
        *oy = static_cast<uint32_t>(y);
        return;
    }
    if (offX && offY) {
        *outFace = face;
        *ox = static_cast<uint32_t>(std::clamp<int64_t>(x, 0, n - 1));
        *oy = static_cast<uint32_t>(std::clamp<int64_t>(y, 0, n - 1));
        return;
    }
    const FaceAxes& f = kFaces[face];
    const double size = n;
    double p[3];
    p[f.normal] = f.normalSign > 0 ? size : 0;
    p[f.s] = f.sSign > 0 ? x + 0.5 : size - (x + 0.5);
    p[f.t] = f.tSign > 0 ? y + 0.5 : size - (y + 0.5);
    const int off = offX ? f.s : f.t;
    const int newSign = p[off] > size ? +1 : -1;
    p[off] = newSign > 0 ? size : 0;
    p[f.normal] = f.normalSign > 0 ? size - 0.5 : 0.5;
    for (uint32_t g = 0; g < 6; ++g) {
        if (kFaces[g].normal != off || kFaces[g].normalSign != newSign) continue;
        const FaceAxes& h = kFaces[g];
        *outFace = g;
        *ox = static_cast<uint32_t>(h.sSign > 0 ? p[h.s] - 0.5 : size - p[h.s] - 0.5);
        *oy = static_cast<uint32_t>(h.tSign > 0 ? p[h.t] - 0.5 : size - p[h.t] - 0.5);
        return;
    }
}

Vec4 ReferenceGatherCube(const Gather& g, const Texture& t, const float d[4]) {
    // Face selection and projection as float arithmetic, ties to z over y and
    // to the larger of z and y over x.
    float major = std::fabs(d[2]) >= std::fabs(d[1]) ? d[2] : d[1];
    float face = std::fabs(d[2]) >= std::fabs(d[1]) ? 4.0f : 2.0f;
    face = std::fabs(major) >= std::fabs(d[0]) ? face : 0.0f;
    major = std::fabs(major) >= std::fabs(d[0]) ? major : d[0];
    if (major < 0.0f) face = face + 1.0f;
    const float reciprocal = 1.0f / std::fabs(major);
    float p[3];
    for (int k = 0; k < 3; ++k) p[k] = d[k] * reciprocal * 0.5f;
    const uint32_t f = static_cast<uint32_t>(face);
    const float sc[6] = {-p[2], p[2], p[0], p[0], p[0], -p[0]};
    const float tc[6] = {-p[1], -p[1], p[2], -p[2], -p[1], -p[1]};
    const float n = static_cast<float>(t.width);
    const int64_t i = static_cast<int32_t>(std::floor((sc[f] + 0.5f) * n + -0.5f));
    const int64_t j = static_cast<int32_t>(std::floor((tc[f] + 0.5f) * n + -0.5f));
    uint32_t layer = 0;
    if (g.fieldA == 8)
        layer = static_cast<uint32_t>(
            std::clamp<int32_t>(static_cast<int32_t>(std::floor(d[3] + 0.5f)), 0, t.layers - 1));
    const int64_t positions[4][2] = {{i, j + 1}, {i + 1, j + 1}, {i + 1, j}, {i, j}};
    uint32_t values[4];
    for (int k = 0; k < 4; ++k) {
        uint32_t tf = 0, x = 0, y = 0;
        CubeTexel(f, positions[k][0], positions[k][1], t.width, &tf, &x, &y);
        values[k] = TexelValue(x, y, tf + 6 * layer, g.channel);
    }
    Vec4 r{};
    for (uint32_t c = 0; c < 4; ++c) r[c] = values[ILSwizzleSelector(g.resourceSwizzle, c)];
    return r;
}

// Runs the rewritten program for one coordinate and compares the components
// the gather writes.
void Check(Rewrite& rewrite, const Gather& g, const Texture& texture, const float coord[4],
           const Vec4& expected, const std::string& what) {
    sim_il::Interpreter run;
    run.textures[g.resource] = texture;
    run.inputs[kCoordInput] = {AsWord(coord[0]), AsWord(coord[1]), AsWord(coord[2]),
                               AsWord(coord[3])};
    run.inputs[kOffsetInput] = {static_cast<uint32_t>(g.offset[0]) & 0x3F,
                                static_cast<uint32_t>(g.offset[1]) & 0x3F, 0, 0};
    run.predicates[0] = {0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0};
    ASSERT_TRUE(run.Run(rewrite.Program())) << what << ": " << run.Error();
    const Vec4 result = run.temporaries[kResult];
    for (uint32_t c = 0; c < 4; ++c)
        if ((g.mask >> c) & 1) {
            EXPECT_EQ(result[c], expected[c]) << what << " component " << c;
        }
    // The predicate register is restored.
    EXPECT_EQ(run.predicates[0], (Vec4{0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0})) << what;
}

TEST(ILTextureRewrite, Gather2DMatchesTheReference) {
    const uint32_t sizes[][2] = {{6, 5}, {8, 8}, {1, 3}};
    const float coords[][2] = {{0.0f, 0.0f}, {0.5f, 0.5f},  {0.99f, 0.02f},
                               {1.0f, 1.0f}, {-0.3f, 1.7f}, {0.13f, 0.77f}};
    const int32_t modes[] = {0, 1, 2, 3, 7};
    const int32_t offsets[][2] = {{0, 0}, {1, -2}, {-8, 7}};
    for (uint32_t opcode : {287u, 336u}) {
        for (const auto& offset : offsets) {
            for (int32_t ms : modes) {
                for (int32_t mt : modes) {
                    Gather g;
                    g.opcode = opcode;
                    g.channel = 2;
                    g.resourceSwizzle = 0x1B;  // wzyx
                    g.offset[0] = offset[0];
                    g.offset[1] = offset[1];
                    UnitState units;
                    units.modes[g.sampler][0] = ms;
                    units.modes[g.sampler][1] = mt;
                    units.borders[g.sampler][2] = 0xB0DE;
                    Rewrite rewrite;
                    rewrite.AddGather(g);
                    ASSERT_EQ(rewrite.Run(units), kStatusOk);
                    for (const auto& size : sizes) {
                        const Texture texture = MakeTexture(size[0], size[1], 1, false);
                        for (const auto& c : coords) {
                            const float coord[4] = {c[0], c[1], 0, 0};
                            const std::string what =
                                "op " + std::to_string(opcode) + " modes " + std::to_string(ms) +
                                "," + std::to_string(mt) + " size " + std::to_string(size[0]) +
                                "x" + std::to_string(size[1]) + " at " + std::to_string(c[0]) +
                                "," + std::to_string(c[1]) + " offset " +
                                std::to_string(offset[0]) + "," + std::to_string(offset[1]);
                            Check(rewrite, g, texture, coord,
                                  ReferenceGather2D(g, texture, coord, g.offset,
                                                    units.modes[g.sampler], 0xB0DE),
                                  what);
                        }
                    }
                }
            }
        }
    }
}

TEST(ILTextureRewrite, Gather2DArrayClampsTheLayer) {
    Gather g;
    g.fieldA = 5;
    g.mask = 0x5;
    UnitState units;
    units.modes[g.sampler][0] = 0;
    units.modes[g.sampler][1] = 1;
    Rewrite rewrite;
    rewrite.AddGather(g);
    ASSERT_EQ(rewrite.Run(units), kStatusOk);
    const Texture texture = MakeTexture(4, 4, 2, false);
    for (float layer : {2.4f, 0.6f, -1.0f, 9.0f, 0.49f}) {
        const float coord[4] = {0.1f, 0.95f, layer, 0};
        Check(rewrite, g, texture, coord,
              ReferenceGather2D(g, texture, coord, g.offset, units.modes[g.sampler], 0),
              "layer " + std::to_string(layer));
    }
}

TEST(ILTextureRewrite, GatherCubeMatchesTheReference) {
    std::vector<std::array<float, 3>> directions = {
        {1, 0.2f, -0.3f}, {0.5f, 0.5f, 0.5f}, {-0.2f, -1, 0}, {-1, 0.99f, 0.99f}};
    // Every face, its edges and its corners.
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            for (float a : {-0.999f, -0.9f, -0.4f, 0.0f, 0.37f, 0.93f, 0.999f}) {
                for (float b : {-0.999f, -0.5f, 0.1f, 0.95f, 0.999f}) {
                    std::array<float, 3> d{};
                    d[axis] = sign;
                    d[(axis + 1) % 3] = a;
                    d[(axis + 2) % 3] = b;
                    directions.push_back(d);
                }
            }
        }
    }
    for (uint32_t fieldA : {7u, 8u}) {
        for (uint32_t swizzle : {uint32_t{kILIdentitySwizzle}, 0x1Bu}) {
            Gather g;
            g.fieldA = fieldA;
            g.channel = 1;
            g.resourceSwizzle = swizzle;
            UnitState units;
            Rewrite rewrite;
            rewrite.AddGather(g);
            ASSERT_EQ(rewrite.Run(units), kStatusOk);
            for (uint32_t size : {4u, 5u, 1u}) {
                const Texture texture = MakeTexture(size, size, fieldA == 8 ? 3 : 1, true);
                for (const auto& d : directions) {
                    for (float layer : fieldA == 8 ? std::vector<float>{1.2f, -2.0f, 7.0f}
                                                   : std::vector<float>{0.0f}) {
                        const float coord[4] = {d[0], d[1], d[2], layer};
                        Check(rewrite, g, texture, coord, ReferenceGatherCube(g, texture, coord),
                              "cube " + std::to_string(size) + " dir " + std::to_string(d[0]) +
                                  "," + std::to_string(d[1]) + "," + std::to_string(d[2]) +
                                  " layer " + std::to_string(layer));
                    }
                }
            }
        }
    }
}

TEST(ILTextureRewrite, SizeQueriesAndUnsupportedCases) {
    {
        // Two gathers on one resource: one size query ahead of everything.
        Rewrite rewrite;
        Gather g;
        rewrite.AddGather(g);
        rewrite.AddGather(g);
        ASSERT_EQ(rewrite.Run(UnitState()), kStatusOk);
        const std::vector<uint32_t> ops = rewrite.Opcodes();
        EXPECT_EQ(ops.front(), 280u);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), 280u), 1);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), 287u), 0);
    }
    {
        Rewrite rewrite;
        Gather g;
        g.fieldA = 6;
        rewrite.AddGather(g);
        const CompilerStatus status = rewrite.Run(UnitState());
        EXPECT_FALSE(StatusSucceeded(status));
        EXPECT_TRUE(status & kStatusFailed);
    }
    {
        // A unit that selects the constant 1 for the gathered channel: the
        // integer 1, as the emulated gathers read integer textures.
        Rewrite rewrite;
        Gather g;
        rewrite.AddGather(g);
        UnitState units;
        units.enabled[g.resource] = 1;
        units.selects[g.resource][0] = 5;
        ASSERT_EQ(rewrite.Run(units), kStatusOk);
        const std::vector<uint32_t> ops = rewrite.Opcodes();
        EXPECT_EQ(ops, (std::vector<uint32_t>{280, 1}));
        sim_il::Interpreter run;
        run.textures[g.resource] = MakeTexture(2, 2, 1, false);
        ASSERT_TRUE(run.Run(rewrite.Program())) << run.Error();
        EXPECT_EQ(run.temporaries[kResult][3], 1u);
    }
    {
        // Core family 10: only the swizzle pass; with no unit enabled the IL
        // is copied instruction by instruction.
        Rewrite rewrite;
        rewrite.optimizer.platform.coreFamily = 10;
        rewrite.AddGather(Gather());
        ASSERT_EQ(rewrite.Run(UnitState()), kStatusOk);
        EXPECT_EQ(rewrite.Opcodes(), (std::vector<uint32_t>{287}));
    }
}

TEST(ILTextureRewrite, SwizzleMatchesTheReference) {
    const int32_t cases[][4] = {
        {2, 1, 0, 3}, {0, 0, 0, 5}, {4, 4, 4, 4}, {3, 2, 1, 0}, {1, 5, 4, 2}};
    // The constant one of a float texture (kind 1) is 1.0, of an integer
    // texture (kind 4) the integer 1.
    for (const auto& selects : cases) {
        for (uint32_t resourceSwizzle : {uint32_t{kILIdentitySwizzle}, 0x55u}) {
            for (uint32_t mask : {0xFu, 0x3u}) {
                for (uint32_t kind : {1u, 4u}) {
                    Rewrite rewrite;
                    rewrite.optimizer.platform.coreFamily = 10;
                    rewrite.old->DeclareTexture(1, 4, kind);
                    rewrite.old->DeclareSampler(1, 0);
                    ILInstruction load;
                    load.Init();
                    load.Reset();
                    load.MutableToken() = (load.Token() & ~0x1FFu) | 259;
                    load.SetDestination(0, Dst(kILRegTemporary, kResult, mask));
                    load.SetSource(0, Src(kILRegTemporary, 3));
                    load.SetSource(1, Src(kILRegTextureResource, 1, resourceSwizzle));
                    rewrite.AddInstruction(load);
                    load.Destroy();
                    UnitState units;
                    units.enabled[1] = 1;
                    for (int c = 0; c < 4; ++c) units.selects[1][c] = selects[c];
                    ASSERT_EQ(rewrite.Run(units), kStatusOk);
                    sim_il::Interpreter run;
                    run.textures[1] = MakeTexture(4, 4, 1, false);
                    run.temporaries[3] = {2, 1, 0, 0};
                    run.temporaries[kResult] = {7, 7, 7, 7};
                    ASSERT_TRUE(run.Run(rewrite.Program())) << run.Error();
                    for (uint32_t c = 0; c < 4; ++c) {
                        const int32_t code = selects[ILSwizzleSelector(resourceSwizzle, c)];
                        const uint32_t expected = !((mask >> c) & 1) ? 7
                                                  : code == 4        ? 0
                                                  : code == 5 ? (kind == 4 ? 1u : 0x3F800000u)
                                                              : TexelValue(2, 1, 0, code);
                        EXPECT_EQ(run.temporaries[kResult][c], expected) << c << " kind " << kind;
                    }
                }
            }
        }
    }
}

}  // namespace
