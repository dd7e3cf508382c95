// Random GLSL programs from a seed for differential testing of the shader
// compiler. Every program is valid and terminates by construction: loops
// have bounded trip counts, divisions, shifts, indexes and built-in
// arguments are guarded so that no result is undefined. Inputs are
// uniforms with generated values; every computed value reaches the outputs
// (four words per invocation: a hash of the integer and bool values, a hash
// of the exact float and double values, then the sum and the magnitude sum
// of the inexact float values).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace glsl_fuzz {

enum class FuzzStage { kFragment, kCompute, kVertex, kGeometry, kTessEval, kTessControl };

const char* StageWord(FuzzStage stage);

// The constructs the generator covers, for the coverage table.
enum Construct : uint32_t {
    kFloatValues,
    kIntValues,
    kUintValues,
    kBoolValues,
    kDoubleValues,
    kVectors,
    kMatrices,
    kSwizzleRead,
    kWriteMask,
    kConstructors,
    kBuiltinCommon,
    kBuiltinInteger,
    kBuiltinGeometric,
    kBuiltinRelational,
    kBuiltinInexact,
    kBuiltinBits,
    kIfElse,
    kForLoop,
    kWhileLoop,
    kDoWhileLoop,
    kBreak,
    kContinue,
    kSwitch,
    kTernary,
    kShortCircuit,
    kFunctionIn,
    kFunctionOut,
    kFunctionInout,
    kEarlyReturn,
    kLocalArray,
    kUniformArray,
    kArrayOfArrays,
    kStructure,
    kConstantIndex,
    kRunTimeIndex,
    kCompoundAssign,
    kDoubleToInteger,
    kUniformBlock,
    kStorageBuffer,
    kImage,
    kConstructCount
};

const char* ConstructName(uint32_t construct);
// Whether programs of the stage may use the construct (the vertex,
// geometry and tessellation stages take no storage buffer and no image).
bool StageTakes(FuzzStage stage, uint32_t construct);
// Whether programs of the kind may use the construct: a straight-line
// program takes none that branches.
bool ProgramTakes(FuzzStage stage, bool straightLine, uint32_t construct);

// One line of the program's text. The reducer deletes statements and
// blocks (a block runs from its opening line to `end`, inclusive), and
// replaces a declaration's initialiser (the text after `=`) with a zero of
// the declared type (`zero`). Pinned lines stay.
struct Line {
    enum Kind { kPinned, kStatement, kBlock, kDeclaration };
    Kind kind = kPinned;
    std::string text;
    size_t end = 0;    // kBlock: the index of the block's last line
    std::string zero;  // kDeclaration: the initialiser that replaces the original
};

// Where a uniform lives: the default block, or a member of the program's
// std140 uniform block or its std140 or std430 storage buffer (both
// binding 1).
enum class UniformBlock : uint8_t { kDefault, kUniformBlock, kStorageBuffer };

// A uniform of the default block or a member of a block: its type's name,
// its value words (four per vec4 register; every uniform takes whole
// registers, a block member its layout's share of them: BlockWords) and
// the literal the folded form of the program puts in its place.
struct Uniform {
    std::string name;
    std::string type;
    uint32_t elements = 0;  // 0: not an array
    std::vector<uint32_t> words;
    std::vector<std::string> literals;  // per element
    UniformBlock block = UniformBlock::kDefault;
};

enum class ImageFormat : uint8_t { kNone, kR32ui, kR32i };
// A compute program's image: row 0 read, rows 1 and 2 the stores and the
// atomic operations at the invocation's own texel (its lane, 1 or 2).
inline constexpr uint32_t kImageWidth = 8, kImageRows = 3;
// A fragment program's image: row 0 read, rows 1 to 32 the stores at
// (x, 1 + y) of the pixel (x, y), rows 33 to 64 the atomic operations at
// (x, 33 + y): a texel of its own for each pixel of a 32 x 32 target.
inline constexpr uint32_t kFragmentImageWidth = 32, kFragmentImageRows = 65;

inline uint32_t ImageWidth(FuzzStage stage) {
    return stage == FuzzStage::kFragment ? kFragmentImageWidth : kImageWidth;
}
inline uint32_t ImageRows(FuzzStage stage) {
    return stage == FuzzStage::kFragment ? kFragmentImageRows : kImageRows;
}
// The index in `imageTexels` of the texel the invocation at (x, y) (a
// compute lane: (lane, 0)) stores to (plane 1) or changes atomically
// (plane 2).
inline uint32_t OwnTexel(FuzzStage stage, uint32_t x, uint32_t y, uint32_t plane) {
    if (stage != FuzzStage::kFragment) return plane * kImageWidth + x;
    return (1 + (plane - 1) * 32 + y) * kFragmentImageWidth + x;
}

// The input primitive of a geometry program.
enum class GeometryInput : uint8_t {
    kPoints,
    kLines,
    kLinesAdjacency,
    kTriangles,
    kTrianglesAdjacency
};
// The vertices of one input primitive of the kind.
uint32_t InputVertices(GeometryInput input);
// The primitives a geometry program is drawn with: each invocation of each
// emits its points, which the IL's invocations take one by one (IL
// invocation i is point i % M of invocation (i / M) % N of primitive
// i / (M N), M the points an invocation emits, N the invocations). Input
// vertex j of primitive k is vertex k V + j of the draw (V its
// InputVertices), whose position is (k V + j, 0, 0, 1).
inline constexpr uint32_t kGeometryPrimitives = 2;

// The domain of a tessellation-evaluation program, and its spacing.
enum class TessDomain : uint8_t { kQuads, kTriangles, kIsolines };
enum class TessSpacing : uint8_t { kEqual, kFractionalOdd, kFractionalEven };
// A domain point: gl_TessCoord.
using TessCoord = std::array<float, 3>;

struct GeneratedProgram {
    uint64_t seed = 0;
    FuzzStage stage = FuzzStage::kCompute;
    // A program of one block: no if, loop, switch, ternary or function
    // that branches (the back end's interval allocator takes such programs).
    bool straightLine = false;
    std::vector<Uniform> uniforms;
    std::vector<Line> lines;
    // The largest error the inexact float values may carry, relative to
    // their magnitude sum plus one (0: every value is exact).
    double tolerance = 0;
    uint64_t covered = 0;  // bit per Construct
    // The storage buffer's layout: std140 instead of std430.
    bool storageStd140 = false;
    // A compute or fragment program's image at binding 0 (r32ui or r32i,
    // ImageWidth x ImageRows texels, row by row in `imageTexels`): each
    // invocation reads row 0 anywhere and writes, changes atomically and
    // reads back only its own texels (OwnTexel), so that no invocation
    // reads what another writes.
    ImageFormat image = ImageFormat::kNone;
    std::vector<uint32_t> imageTexels;
    // A geometry program's input primitive, its invocations per primitive
    // and the points each invocation emits (every path through it emits
    // that many, so that the IL's words have fixed places).
    GeometryInput geometryInput = GeometryInput::kPoints;
    uint32_t geometryInvocations = 1;
    uint32_t geometryVertices = 1;
    // A tessellation-evaluation program (point mode) of one patch of
    // `patchVertices` control points (control point j at (j, 0, 0, 1)),
    // its levels as the control stage that draws it writes them, and the
    // domain points the simulated GPU's tessellator makes of them, in the
    // order it evaluates and emits them: the IL's invocations.
    TessDomain tessDomain = TessDomain::kQuads;
    TessSpacing tessSpacing = TessSpacing::kEqual;
    uint32_t patchVertices = 3;
    std::array<float, 4> tessOuter{};
    std::array<float, 2> tessInner{};
    std::vector<TessCoord> domainPoints;
    // A tessellation-control program's output vertices, one invocation
    // each (the IL's invocations), of a patch of `patchVertices` input
    // points (input point j at (j, 0, 0, 1)). Each invocation writes its
    // words to its own vertex's position, then after barrier() reads the
    // vertices of the invocations `controlShifts` further on (modulo the
    // count) and after a second barrier() writes its words combined with
    // theirs. The evaluation stage that draws it (PassingEvaluationSource)
    // takes an isoline of `controlVertices` segments (levels 1 and the
    // count, equal spacing, point mode): its domain point at u passes on
    // output vertex ControlVertexAt(u).
    uint32_t controlVertices = 1;
    std::array<uint32_t, 2> controlShifts{};

    // The program's text; `folded` declares each uniform as a constant of
    // its value instead, so that the front end folds what it can.
    std::string Source(bool folded = false) const;
};

// The words of one block as its layout places its members: every member
// of a vec4 type takes whole registers in both layouts, an array of scalars
// a register per element in std140 and a word per element in std430 (the
// storage buffer's, unless `storageStd140`). For
// the default block: its uniforms' words in declaration order (the stage
// itself places them by their first reads).
std::vector<uint32_t> BlockWords(const GeneratedProgram& program, UniformBlock block);

// The stages a geometry or evaluation program is linked and drawn after:
// a vertex stage that passes attribute 0 on as the position, and for an
// evaluation program a control stage that passes its control points on
// and writes the program's levels.
std::string PassingVertexSource();
std::string ControlStageSource(const GeneratedProgram& program);
// The evaluation stage a tessellation-control program is linked and drawn
// with, and the output vertex its domain point at u passes on.
std::string PassingEvaluationSource(const GeneratedProgram& program);
uint32_t ControlVertexAt(const GeneratedProgram& program, float u);

// The domain points the simulated GPU's tessellator makes of a
// tessellation-evaluation program's levels, in the order of its point
// list (the order it evaluates and emits them in point mode: GL leaves
// the order of the domain points to the implementation).
std::vector<TessCoord> DomainPoints(const GeneratedProgram& program);

// The IL invocations of a program: the compute work group's eight lanes,
// a fragment kernel's 32 channels, eight vertices, every point a
// geometry program emits for its kGeometryPrimitives primitives, the
// domain points of a tessellation-evaluation program, or the output
// vertices of a tessellation-control program.
uint32_t Invocations(const GeneratedProgram& program);

// Uniform references in line texts are written as "\x01" + index + "\x02"
// (the element access or swizzle follows). Each seed gives a program with
// control flow and a straight-line one of each stage.
GeneratedProgram Generate(uint64_t seed, FuzzStage stage, bool straightLine = false);

// A program's kind as the tool names it: the stage's word ("comp", "frag",
// "vert", "geom", "tese", "tesc"), with "-line" for a straight-line program.
std::string ProgramWord(FuzzStage stage, bool straightLine);
inline std::string ProgramWord(const GeneratedProgram& p) {
    return ProgramWord(p.stage, p.straightLine);
}

// Relative error bounds of the inexact float built-ins and operators, as
// the program's tolerance takes them.
struct InexactBound {
    const char* name;
    double relative;
};
const std::vector<InexactBound>& InexactBounds();

}  // namespace glsl_fuzz
