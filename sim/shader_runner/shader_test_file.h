// The .shader_test format: a test's requirements, shader stages, vertex data
// and [test] commands, read from the file's text. Parsing never fails the
// whole file for one bad command: a [test] line the reader does not know
// becomes a command of kind kUnknown that fails the test when it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace shader_runner {

enum class ShaderStage { kVertex, kTessControl, kTessEvaluation, kGeometry, kFragment, kCompute };

struct ShaderSection {
    ShaderStage stage = ShaderStage::kVertex;
    std::string source;
    bool passthrough = false;  // [vertex shader passthrough]: the runner writes it
    int line = 0;              // of the section header
};

// "GL >= 3.3", "GLSL >= 1.10", "GL_MAX_VARYING_COMPONENTS >= 16": a name, a
// comparison and a value.
struct Comparison {
    std::string op;  // one of < <= == != >= >
    double value = 0;
    bool Holds(double actual) const;
};

struct Requirements {
    enum class Api { kAny, kCore, kCompatibility, kEs };
    Api api = Api::kAny;
    bool hasGl = false, hasGlsl = false;
    Comparison gl, glsl;  // versions as 3.3, 1.10 (value = major + minor / 100)
    bool glslEs = false;
    std::vector<std::string> extensions;        // must be offered
    std::vector<std::string> absentExtensions;  // "!GL_..." must not be
    struct Limit {
        std::string name;
        Comparison comparison;
    };
    std::vector<Limit> limits;
    int width = 250, height = 250;  // the window the format defaults to
    uint64_t rlimit = 0;            // address-space limit in bytes, 0 = none
    bool separateStages = false;    // SSO ENABLED: a separable program per stage
};

// One [vertex data] column: "name/type/count" (count 1 to 4; a matrix
// column count as "name/float/4/2" is not used by the format's tests here).
struct VertexColumn {
    std::string name;
    std::string type;  // float, int, uint
    int count = 0;
};

struct VertexData {
    std::vector<VertexColumn> columns;
    std::vector<std::vector<std::string>> rows;  // values as written, per column component
};

enum class CommandKind {
    kUnknown,
    kClearColor,    // numbers: r g b a
    kClearDepth,    // numbers: depth
    kClearStencil,  // numbers: value
    kClear,
    kUniform,            // words: type, name, values...
    kDrawRect,           // numbers: x y w h [tx ty tw th]; flags ortho, tex, patch
    kDrawInstancedRect,  // numbers: instances x y w h; flags ortho, patch
    kDrawArrays,         // words: mode; numbers: first count [instances]
    kProbe,              // see ProbeSpec
    kOrtho,              // numbers: none (the window) or l r b t [n f]
    kFrustum,            // numbers: l r b t n f
    kEnable,             // words: capability
    kDisable,
    kBlendFunc,      // words: src dst [srcAlpha dstAlpha]
    kBlendEquation,  // words: mode
    kDepthFunc,      // words: function
    kShadeModel,     // words: smooth | flat
    kClipPlane,      // numbers: n a b c d
    kHint,           // words: target mode
    kColor,          // numbers: r g b a
    kLinkError,
    kLinkSuccess,
    kCompute,            // numbers: x y z
    kPatchVertices,      // numbers: n
    kPatchDefaultOuter,  // numbers: the four default outer levels
    kPatchDefaultInner,  // numbers: the two default inner levels
    kTolerance,          // numbers: the probes' tolerance, one for every channel or r g b a
    kTexture,            // words: the rest of the line
    kTexParameter,
    kSsbo,
    kProbeSsbo,
    kFb,
    kNewList,  // words: GL_COMPILE or GL_COMPILE_AND_EXECUTE
    kEndList,
    kCallList,
    kDeleteList,
};

// What a probe command asks: a point, a rectangle or the whole window, three
// or four channels, in pixels or as fractions of the window (relative).
struct ProbeSpec {
    enum class Shape { kPoint, kRect, kAll };
    Shape shape = Shape::kPoint;
    int channels = 4;
    bool relative = false;
    bool warn = false;  // a mismatch warns, it does not fail the test
    double x = 0, y = 0, w = 1, h = 1;
    double expected[4] = {0, 0, 0, 1};
};

struct Command {
    CommandKind kind = CommandKind::kUnknown;
    int line = 0;
    std::string text;  // the line without its comment and outer blanks
    std::vector<double> numbers;
    std::vector<std::string> words;
    bool ortho = false, tex = false, patch = false;
    ProbeSpec probe;
};

struct ShaderTestFile {
    Requirements requirements;
    std::vector<ShaderSection> shaders;
    VertexData vertexData;
    std::vector<Command> commands;
    // The first thing the reader could not take (an unknown section or
    // requirement, a bad vertex-data row), with its line; empty when none.
    std::string error;
};

// Parses a file's text. `readFile` loads the file a "[... file]" section
// names (relative to the test's folder); it returns false when it cannot.
using FileReader = std::function<bool(const std::string& name, std::string* out)>;
ShaderTestFile ParseShaderTest(const std::string& text, const FileReader& readFile = {});

// The tokens of a command line: words and numbers, with the format's
// parentheses and commas read as blanks.
std::vector<std::string> CommandTokens(const std::string& line);

// Parses one [test] line (already without its comment); kUnknown when the
// command or its operands are not understood.
Command ParseCommand(const std::string& line, int number);

}  // namespace shader_runner
