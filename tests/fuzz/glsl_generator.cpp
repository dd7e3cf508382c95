#include "tests/fuzz/glsl_generator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>

#include "sim/gpu/tessellator.h"

namespace glsl_fuzz {

namespace {

// splitmix64: small, fast and the same on every host.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
    int32_t Range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Below(hi - lo + 1)); }
    bool Percent(uint32_t p) { return Below(100) < p; }
    // An index by weight.
    size_t Weighted(std::initializer_list<uint32_t> weights) {
        uint32_t total = 0;
        for (uint32_t w : weights) total += w;
        uint32_t pick = Below(total);
        size_t i = 0;
        for (uint32_t w : weights) {
            if (pick < w) return i;
            pick -= w;
            ++i;
        }
        return 0;
    }

  private:
    uint64_t state_;
};

enum Base { kF, kI, kU, kB, kD };

struct Type {
    Base base = kF;
    int n = 1;     // components (rows of a matrix)
    int cols = 0;  // > 0: a square matrix of n columns
    bool operator==(const Type& o) const { return base == o.base && n == o.n && cols == o.cols; }
    bool Matrix() const { return cols > 0; }
    bool Scalar() const { return n == 1 && cols == 0; }
    std::string Name() const {
        if (Matrix()) return "mat" + std::to_string(n);
        static const char* const kScalar[] = {"float", "int", "uint", "bool", "double"};
        static const char* const kVector[] = {"vec", "ivec", "uvec", "bvec", "dvec"};
        return n == 1 ? kScalar[base] : kVector[base] + std::to_string(n);
    }
    Type WithN(int k) const { return Type{base, k, 0}; }
};

const char kSwizzle[] = "xyzw";

std::string FloatLiteral(double v) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.17g", v);
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

struct Var {
    std::string name;
    Type type;
    uint32_t elements = 0;  // array size (0: none)
    uint32_t inner = 0;     // second dimension of an array of arrays
    bool inexact = false;
    bool readOnly = false;
    int depth = 0;
};

struct Function {
    std::string name;
    Type result, in, out, inout;
    bool inexact = false;
};

struct Expr {
    std::string s;
    bool inexact = false;
};

class Generator {
  public:
    // A straight-line program draws from a stream of its own, so that the
    // seed's other programs stay as they are.
    // So does the image, so that the programs without one stay as they are.
    Generator(uint64_t seed, FuzzStage stage, bool straightLine)
        : r_(straightLine ? seed ^ 0x243F6A8885A308D3ull : seed),
          image_(seed ^ (straightLine ? 0xA4093822299F31D0ull : 0x13198A2E03707344ull)),
          geometry_(seed ^ (straightLine ? 0x082EFA98EC4E6C89ull : 0x452821E638D01377ull)),
          straight_(straightLine) {
        p_.seed = seed;
        p_.stage = stage;
        p_.straightLine = straightLine;
    }

    GeneratedProgram Run() {
        p_.lines.push_back({Line::kPinned, "#version 430", 0, ""});
        if (p_.stage == FuzzStage::kCompute) {
            Pin("layout(local_size_x = 8) in;");
            Pin("layout(std430, binding = 0) buffer Out { uint o[]; };");
        } else if (p_.stage == FuzzStage::kVertex) {
            // The vertex's index in x: the attribute's bits as they are.
            Pin("layout(location = 0) in ivec4 vertexLane;");
        } else if (p_.stage == FuzzStage::kGeometry) {
            GeometryLayout();
        } else if (p_.stage == FuzzStage::kTessEval) {
            TessellationLayout();
        } else if (p_.stage == FuzzStage::kTessControl) {
            ControlLayout();
        } else {
            Pin("layout(location = 0) out vec4 color;");
        }
        MakeUniforms();
        if (StageTakes(p_.stage, kImage) && image_.Percent(30)) MakeImage();
        if (r_.Percent(30)) MakeStructure();
        const int functions = static_cast<int>(r_.Weighted({40, 35, 25}));
        for (int f = 0; f < functions; ++f) MakeFunction();
        Pin("void main() {");
        depth_ = 1;
        Prologue();
        // A straight-line program nests no statement.
        const int statements = straight_ ? r_.Range(3, 10) : r_.Range(4, 14);
        for (int i = 0; i < statements; ++i) Statement(straight_ ? 0 : 2);
        if (p_.image != ImageFormat::kNone) ImageAccesses();
        Epilogue();
        depth_ = 0;
        Pin("}");
        return std::move(p_);
    }

  private:
    // --- lines ---------------------------------------------------------
    std::string Indent() const { return std::string(static_cast<size_t>(2 * depth_), ' '); }
    void Pin(const std::string& text) {
        p_.lines.push_back({Line::kPinned, Indent() + text, 0, ""});
    }
    void Emit(const std::string& text) {
        p_.lines.push_back({Line::kStatement, Indent() + text, 0, ""});
    }
    void Declare(const std::string& head, const std::string& init, const std::string& zero) {
        p_.lines.push_back({Line::kDeclaration, Indent() + head + " = " + init + ";", 0,
                            Indent() + head + " = " + zero + ";"});
    }
    size_t Open(const std::string& text) {
        p_.lines.push_back({Line::kBlock, Indent() + text, 0, ""});
        ++depth_;
        return p_.lines.size() - 1;
    }
    void Close(size_t open, const std::string& text = "}") {
        --depth_;
        Pin(text);
        p_.lines[open].end = p_.lines.size() - 1;
        while (!vars_.empty() && vars_.back().depth > depth_) vars_.pop_back();
    }
    void Cover(Construct c) { p_.covered |= uint64_t{1} << c; }
    std::string Fresh(const char* prefix) { return prefix + std::to_string(names_++); }

    // --- types and literals --------------------------------------------
    Type RandomType(bool allowMatrix = true) {
        const size_t b = r_.Weighted({38, 26, 16, 10, 4, allowMatrix ? 6u : 0u});
        if (b == 5) return Type{kF, r_.Range(2, 4), 1};
        Type t{static_cast<Base>(b), 1, 0};
        t.n = static_cast<int>(1 + r_.Weighted({40, 20, 20, 20}));
        if (t.base == kD) t.n = std::min(t.n, 2);
        return t.Matrix() ? t : t;
    }
    Type MatrixType(Type t) {
        t.cols = t.n;
        return t;
    }

    std::string ScalarLiteral(Base b) {
        switch (b) {
            case kF:
                return FloatLiteral(r_.Range(-40, 40) / 8.0);
            case kD:
                return FloatLiteral(r_.Range(-40, 40) / 4.0) + "lf";
            case kI:
                return r_.Percent(85) ? std::to_string(r_.Range(-20, 20))
                                      : std::to_string(r_.Range(-1000000, 1000000) * 997);
            case kU:
                return (r_.Percent(85) ? std::to_string(r_.Range(0, 40))
                                       : std::to_string(static_cast<uint32_t>(r_.Next()))) +
                       "u";
            case kB:
                return r_.Percent(50) ? "true" : "false";
        }
        return "0";
    }
    std::string Literal(const Type& t) {
        if (t.Matrix()) {
            Cover(kMatrices);
            if (r_.Percent(40)) return t.Name() + "(" + ScalarLiteral(kF) + ")";
            std::string s = t.Name() + "(";
            for (int i = 0; i < t.n * t.n; ++i) s += (i ? ", " : "") + ScalarLiteral(kF);
            return s + ")";
        }
        if (t.n == 1) return ScalarLiteral(t.base);
        if (r_.Percent(30)) return t.Name() + "(" + ScalarLiteral(t.base) + ")";
        std::string s = t.Name() + "(";
        for (int i = 0; i < t.n; ++i) s += (i ? ", " : "") + ScalarLiteral(t.base);
        return s + ")";
    }
    std::string Zero(const Type& t) {
        static const char* const kZero[] = {"0.0", "0", "0u", "false", "0.0lf"};
        if (t.Matrix()) return t.Name() + "(0.0)";
        return t.n == 1 ? kZero[t.base] : t.Name() + "(" + kZero[t.base] + ")";
    }

    // --- uniforms ------------------------------------------------------
    void AddUniform(const std::string& type, Base base, int n, uint32_t elements,
                    UniformBlock block = UniformBlock::kDefault) {
        Uniform u;
        u.name = "u" + std::to_string(p_.uniforms.size());
        u.type = type;
        u.elements = elements;
        u.block = block;
        const uint32_t count = std::max(elements, 1u);
        for (uint32_t e = 0; e < count; ++e) {
            std::string literal = n > 1 ? type + "(" : "";
            for (int k = 0; k < 4; ++k) {
                uint32_t word = 0;
                if (k < n) {
                    std::string text;
                    if (base == kF) {
                        const float f = static_cast<float>(r_.Range(-48, 48)) / 8.0f;
                        std::memcpy(&word, &f, 4);
                        text = FloatLiteral(f);
                    } else if (base == kI) {
                        const int32_t i =
                            r_.Percent(80) ? r_.Range(-12, 12) : static_cast<int32_t>(r_.Next());
                        word = static_cast<uint32_t>(i);
                        text = i == INT32_MIN ? "(-2147483647 - 1)" : std::to_string(i);
                    } else {
                        word = r_.Percent(80) ? r_.Below(25) : static_cast<uint32_t>(r_.Next());
                        text = std::to_string(word) + "u";
                    }
                    literal += (k ? ", " : "") + text;
                }
                u.words.push_back(word);
            }
            u.literals.push_back(n > 1 ? literal + ")" : literal);
        }
        p_.uniforms.push_back(std::move(u));
        uniformTypes_.push_back(Type{base, n, 0});
    }
    void MakeUniforms() {
        const int count = r_.Range(2, 6);
        static const char* const kVec[] = {"vec4", "ivec4", "uvec4"};
        static const char* const kScalar[] = {"float", "int", "uint"};
        for (int i = 0; i < count; ++i) {
            const Base b = static_cast<Base>(r_.Weighted({45, 35, 20}));
            if (r_.Percent(25)) {
                AddUniform(kScalar[b], b, 1, 0);
            } else {
                const uint32_t elements =
                    r_.Percent(30) ? static_cast<uint32_t>(r_.Range(2, 4)) : 0;
                AddUniform(kVec[b], b, 4, elements);
            }
        }
        // Every kind is there at least once, so expressions of each base
        // find a uniform.
        for (int b = 0; b < 3; ++b) {
            bool found = false;
            for (const Type& t : uniformTypes_) found |= t.base == b;
            if (!found) AddUniform(kVec[b], static_cast<Base>(b), 4, 0);
        }
        for (const Uniform& u : p_.uniforms) Pin("uniform " + Declaration(u));
        // A uniform block and a storage buffer, each of vectors, arrays of
        // vectors and arrays of scalars (whose strides the layouts set
        // apart).
        if (r_.Percent(30)) MakeBlock(UniformBlock::kUniformBlock);
        // The vertex stage takes no storage buffers.
        if (r_.Percent(25) && StageTakes(p_.stage, kStorageBuffer))
            MakeBlock(UniformBlock::kStorageBuffer);
    }
    static std::string Declaration(const Uniform& u) {
        return u.type + " " + u.name +
               (u.elements ? "[" + std::to_string(u.elements) + "]" : std::string()) + ";";
    }
    void MakeBlock(UniformBlock block) {
        const bool storage = block == UniformBlock::kStorageBuffer;
        Cover(storage ? kStorageBuffer : kUniformBlock);
        static const char* const kVec[] = {"vec4", "ivec4", "uvec4"};
        static const char* const kScalar[] = {"float", "int", "uint"};
        const size_t first = p_.uniforms.size();
        const int count = r_.Range(1, 3);
        for (int i = 0; i < count; ++i) {
            const Base b = static_cast<Base>(r_.Weighted({45, 35, 20}));
            if (r_.Percent(35))
                AddUniform(kScalar[b], b, 1, static_cast<uint32_t>(r_.Range(2, 5)), block);
            else
                AddUniform(kVec[b], b, 4,
                           r_.Percent(30) ? static_cast<uint32_t>(r_.Range(2, 3)) : 0, block);
        }
        // A storage buffer takes either layout; a uniform block only std140
        // (GLSL allows std430 on buffer blocks alone).
        if (storage) p_.storageStd140 = r_.Percent(50);
        Pin(!storage           ? "layout(std140, binding = 1) uniform B0 {"
            : p_.storageStd140 ? "layout(std140, binding = 1) buffer B1 {"
                               : "layout(std430, binding = 1) buffer B1 {");
        for (size_t i = first; i < p_.uniforms.size(); ++i) Pin("  " + Declaration(p_.uniforms[i]));
        Pin("};");
    }
    // The image: row 0 read-only values, row 1 zeros for the stores, row 2
    // the atomics' first values.
    void MakeImage() {
        Cover(kImage);
        const bool sign = image_.Percent(50);
        p_.image = sign ? ImageFormat::kR32i : ImageFormat::kR32ui;
        const uint32_t width = ImageWidth(p_.stage), rows = ImageRows(p_.stage);
        p_.imageTexels.assign(width * rows, 0);
        // Row 0 and the atomic operations' texels take first values (a
        // compute image's row 2, a fragment image's rows 33 to 64).
        const uint32_t atomics = p_.stage == FuzzStage::kFragment ? 33 : 2;
        for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t row = 0; row < rows; ++row) {
                if (row != 0 && row < atomics) continue;
                const uint32_t word = image_.Percent(70)
                                          ? static_cast<uint32_t>(image_.Range(-20, 20))
                                          : static_cast<uint32_t>(image_.Next());
                p_.imageTexels[row * width + x] = word;
            }
        }
        Pin(sign ? "layout(binding = 0, r32i) uniform iimage2D fuzz_image;"
                 : "layout(binding = 0, r32ui) uniform uimage2D fuzz_image;");
    }

    // One scalar of an integer or bool value main holds at its top level, as
    // the image's type (the lane when there is none).
    std::string ImageOperand(const std::string& type) {
        std::vector<const Var*> found;
        for (const Var& v : vars_)
            if (v.depth == 1 && !v.inexact && v.inner == 0 && !v.type.Matrix() &&
                (v.type.base == kI || v.type.base == kU || v.type.base == kB))
                found.push_back(&v);
        if (found.empty()) return type + "(lane)";
        const Var& v = *found[image_.Below(static_cast<uint32_t>(found.size()))];
        std::string x = v.name;
        if (v.elements) x += "[" + std::to_string(image_.Below(v.elements)) + "]";
        if (v.type.n > 1) x += std::string(".") + kSwizzle[image_.Below(v.type.n)];
        return type + "(" + x + ")";
    }

    // Loads, a store and an atomic operation on the image; what they give
    // joins main's values.
    void ImageAccesses() {
        const bool sign = p_.image == ImageFormat::kR32i;
        const std::string t = sign ? "int" : "uint", v4 = sign ? "ivec4" : "uvec4";
        const Type type{sign ? kI : kU, 1, 0};
        const auto value = [&](const char* name, const std::string& init) {
            Declare(t + " " + name, init, sign ? "0" : "0u");
            vars_.push_back(Var{name, type, 0, 0, false, false, depth_});
        };
        // A fragment invocation's own texels are its pixel's (the lane of
        // two pixels may be one).
        const bool fragment = p_.stage == FuzzStage::kFragment;
        const std::string stored = fragment ? "ivec2(gl_FragCoord.xy) + ivec2(0, 1)" : "ivec2(lane, 1)";
        const std::string changed =
            fragment ? "ivec2(gl_FragCoord.xy) + ivec2(0, 33)" : "ivec2(lane, 2)";
        value("image0", "imageLoad(fuzz_image, ivec2(int(uint(" + ImageOperand(t) + ") % " +
                            std::to_string(ImageWidth(p_.stage)) + "u), 0)).x");
        Emit("imageStore(fuzz_image, " + stored + ", " + v4 + "(" + ImageOperand(t) +
             " ^ image0));");
        value("image1", "imageLoad(fuzz_image, " + stored + ").x");
        static const char* const kAtomics[] = {"Add", "Min", "Max", "And", "Or", "Xor", "Exchange"};
        const uint32_t pick = image_.Below(8);
        const std::string at = "fuzz_image, " + changed + ", ";
        value("image2", pick == 7 ? "imageAtomicCompSwap(" + at + ImageOperand(t) + ", " +
                                        ImageOperand(t) + ")"
                                  : std::string("imageAtomic") + kAtomics[pick] + "(" + at +
                                        ImageOperand(t) + ")");
        value("image3", "imageLoad(fuzz_image, " + changed + ").x");
    }

    std::string UniformRef(size_t i) {
        std::string s(1, '\x01');
        s += std::to_string(i);
        s += '\x02';
        return s;
    }

    void MakeStructure() {
        structure_ = true;
        Pin("struct S { vec4 a; int b; float c[2]; };");
        Cover(kStructure);
    }

    // Every uniform copied to a variable: in declaration order in programs
    // with control flow, in an order of their own in straight-line ones (the
    // default block places its uniforms by their first reads). A compute
    // program's output buffer is written before the storage buffer is read,
    // so that it is the first storage buffer.
    void Prologue() {
        bool storage = false;
        for (const Uniform& u : p_.uniforms) storage |= u.block == UniformBlock::kStorageBuffer;
        if (storage && p_.stage == FuzzStage::kCompute) Pin("o[gl_LocalInvocationID.x * 4u] = 0u;");
        std::vector<size_t> order(p_.uniforms.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        if (straight_)
            for (size_t i = order.size(); i > 1; --i)
                std::swap(order[i - 1], order[r_.Below(static_cast<uint32_t>(i))]);
        for (const size_t i : order) {
            const Uniform& u = p_.uniforms[i];
            std::string name = "p";
            name += std::to_string(i);
            Pin(u.type + " " + name + (u.elements ? "[" + std::to_string(u.elements) + "]" : "") +
                " = " + UniformRef(i) + ";");
            vars_.push_back(Var{name, uniformTypes_[i], u.elements, 0, false, false, depth_});
        }
        if (p_.stage == FuzzStage::kCompute)
            Pin("int lane = int(gl_LocalInvocationID.x);");
        else if (p_.stage == FuzzStage::kVertex)
            Pin("int lane = vertexLane.x;");
        else if (p_.stage == FuzzStage::kGeometry)
            GeometryLane();
        else if (p_.stage == FuzzStage::kTessEval)
            DomainPointLane();
        else if (p_.stage == FuzzStage::kTessControl)
            ControlLane();
        else
            Pin("int lane = int(gl_FragCoord.x) + 2 * int(gl_FragCoord.y);");
        vars_.push_back(Var{"lane", Type{kI, 1, 0}, 0, 0, false, true, depth_});
    }

    // Every value main still holds is hashed (exact ones: integers and bools
    // into h0, floats and doubles into h1) or summed (inexact floats) into
    // the four output words. The back end may reorder float adds and
    // multiplies, which changes the rounding of "exact" floats: each float
    // is hashed on two grids of 128 units in the last place, the second
    // offset by 64, into the two halves of h1 (h1 and g1 until the end), so
    // that values less than 64 units apart agree on at least one grid.
    // Doubles go into both halves as they are. Each half keeps the top 15
    // bits of its hash: the low bits of a multiply-and-xor hash see only the
    // low bits of what it hashes, which would leave out a float's sign and
    // exponent (3.0 and 2.0 would hash as one value).
    void Epilogue() {
        Pin("uint h0 = 2166136261u;");
        Pin("uint h1 = 84696351u;");
        Pin("uint g1 = 84696351u;");
        Pin("float fs = 0.0;");
        Pin("float fm = 0.0;");
        for (const Var& v : vars_) {
            if (v.depth != 1 || v.name == "h0") continue;
            std::vector<std::string> values;
            const uint32_t count = std::max(v.elements, 1u), inner = std::max(v.inner, 1u);
            for (uint32_t e = 0; e < count; ++e)
                for (uint32_t j = 0; j < inner; ++j) {
                    std::string base = v.name;
                    if (v.elements) base += "[" + std::to_string(e) + "]";
                    if (v.inner) base += "[" + std::to_string(j) + "]";
                    if (v.type.Matrix()) {
                        for (int c = 0; c < v.type.cols; ++c)
                            for (int k = 0; k < v.type.n; ++k)
                                values.push_back(base + "[" + std::to_string(c) + "][" +
                                                 std::to_string(k) + "]");
                    } else if (v.type.n == 1) {
                        values.push_back(base);
                    } else {
                        for (int k = 0; k < v.type.n; ++k)
                            values.push_back(base + "." + kSwizzle[k]);
                    }
                }
            for (const std::string& x : values) {
                if (v.inexact) {
                    const std::string f = v.type.base == kD ? "float(" + x + ")" : x;
                    Emit("fs += " + f + ";");
                    Emit("fm += abs(" + f + ");");
                    continue;
                }
                std::string bits;
                switch (v.type.base) {
                    case kF:
                        // One word for every NaN and both zeros (a
                        // straight-line program's without a branch: a NaN
                        // is unequal to zero).
                        if (straight_)
                            bits = "(floatBitsToUint(" + x + ") * uint(" + x +
                                   " != 0.0) * (1u - uint(isnan(" + x +
                                   "))) + 2143289344u * uint(isnan(" + x + ")))";
                        else
                            bits = "(" + x + " == 0.0 ? 0u : isnan(" + x +
                                   ") ? 2143289344u : floatBitsToUint(" + x + "))";
                        break;
                    case kI:
                    case kB:
                        bits = "uint(" + x + ")";
                        break;
                    case kU:
                        bits = x;
                        break;
                    case kD:
                        if (straight_)
                            bits = "((unpackDouble2x32(" + x + ").x ^ unpackDouble2x32(" + x +
                                   ").y) * uint(" + x + " != 0.0lf))";
                        else
                            bits = "(" + x + " == 0.0lf ? 0u : unpackDouble2x32(" + x +
                                   ").x ^ unpackDouble2x32(" + x + ").y)";
                        break;
                }
                // h0 hashes integers and bools, h1 and g1 floats and doubles.
                if (v.type.base == kF) {
                    Emit("h1 = (h1 ^ (" + bits + " >> 7)) * 16777619u;");
                    Emit("g1 = (g1 ^ ((" + bits + " + 64u) >> 7)) * 16777619u;");
                } else if (v.type.base == kD) {
                    Emit("h1 = (h1 ^ " + bits + ") * 16777619u;");
                    Emit("g1 = (g1 ^ " + bits + ") * 16777619u;");
                } else {
                    Emit("h0 = (h0 ^ " + bits + ") * 16777619u;");
                }
            }
        }
        Pin("h1 = (h1 >> 17) | ((g1 >> 17) << 15);");
        if (p_.stage == FuzzStage::kGeometry) {
            GeometryEmits();
        } else if (p_.stage == FuzzStage::kTessControl) {
            ControlExchange();
        } else if (p_.stage == FuzzStage::kCompute) {
            Pin("o[lane * 4 + 0] = h0;");
            Pin("o[lane * 4 + 1] = h1;");
            Pin("o[lane * 4 + 2] = floatBitsToUint(fs);");
            Pin("o[lane * 4 + 3] = floatBitsToUint(fm);");
        } else {
            // Exponents below 0x7F: no hash is a NaN, an infinity or a
            // denormal on its way through a float output (the vertex's
            // position, its only output).
            Pin(std::string(p_.stage == FuzzStage::kFragment ? "color" : "gl_Position") +
                " = vec4(uintBitsToFloat((h0 & 0x3FFFFFFFu) | 0x00800000u), "
                "uintBitsToFloat((h1 & 0x3FFFFFFFu) | 0x00800000u), fs, fm);");
        }
    }

    // --- geometry --------------------------------------------------------
    // The input primitive, the invocations and the points each emits, from
    // a stream of their own.
    void GeometryLayout() {
        static const GeometryInput kInputs[] = {
            GeometryInput::kPoints, GeometryInput::kLines, GeometryInput::kLinesAdjacency,
            GeometryInput::kTriangles, GeometryInput::kTrianglesAdjacency};
        static const char* const kInputWords[] = {"points", "lines", "lines_adjacency", "triangles",
                                                  "triangles_adjacency"};
        const size_t input = geometry_.Below(5);
        p_.geometryInput = kInputs[input];
        static const uint32_t kInvocations[] = {1, 2, 3, 4};
        p_.geometryInvocations = kInvocations[geometry_.Weighted({35, 30, 15, 20})];
        p_.geometryVertices = 1 + geometry_.Below(4);
        // max_vertices may be more than the points emitted.
        const uint32_t most = p_.geometryVertices + geometry_.Below(3);
        Pin(std::string("layout(") + kInputWords[input] +
            (p_.geometryInvocations > 1
                 ? ", invocations = " + std::to_string(p_.geometryInvocations)
                 : std::string()) +
            ") in;");
        Pin("layout(points, max_vertices = " + std::to_string(most) + ") out;");
    }

    // The invocation's lane (its primitive's, then its invocation id), and
    // the input positions weighted by their place, so that vertices that
    // reach the stage out of order change the integer hash.
    void GeometryLane() {
        const uint32_t vertices = InputVertices(p_.geometryInput);
        Pin("int lane = int(gl_in[0].gl_Position.x) / " + std::to_string(vertices) + " * " +
            std::to_string(p_.geometryInvocations) + " + gl_InvocationID;");
        std::string corners = "int corners = 0";
        for (uint32_t j = 0; j < vertices; ++j)
            corners += " + " + std::to_string(j + 1) + " * int(gl_in[" + std::to_string(j) +
                       "].gl_Position.x)";
        Pin(corners + ";");
        vars_.push_back(Var{"corners", Type{kI, 1, 0}, 0, 0, false, true, depth_});
    }

    // The position of emitted point `e` (an int expression): the words
    // of the invocation, the integer hash salted by the point and the
    // invocation, `mix` picking how.
    static std::string EmittedPosition(const std::string& e, uint32_t mix) {
        const std::string salt = "(uint(" + e + ") * 40503u + uint(gl_InvocationID) * 977u)";
        const std::string word = mix == 0   ? "(h0 ^ " + salt + ")"
                                 : mix == 1 ? "(h0 + " + salt + ")"
                                            : "(h0 * 3u ^ ~" + salt + ")";
        return "gl_Position = vec4(uintBitsToFloat((" + word +
               " & 0x3FFFFFFFu) | 0x00800000u), uintBitsToFloat((h1 & 0x3FFFFFFFu) | "
               "0x00800000u), fs, fm);";
    }

    // Emits the invocation's geometryVertices points: one after another in
    // a straight-line program; else in a loop, each by one of two
    // branches, through a function or in a do-while loop, with primitives
    // ended in some of the branches (every path emits one point a trip).
    void GeometryEmits() {
        const uint32_t count = p_.geometryVertices;
        if (straight_) {
            for (uint32_t e = 0; e < count; ++e) {
                Pin(EmittedPosition(std::to_string(e), geometry_.Below(3)));
                Pin("EmitVertex();");
                if (geometry_.Percent(40)) Pin("EndPrimitive();");
            }
            return;
        }
        const std::string n = std::to_string(count);
        switch (geometry_.Below(3)) {
            case 0: {
                // Branches on the lane and the trip: both emit.
                const std::string pick = std::to_string(1 + geometry_.Below(3));
                Pin("for (int e = 0; e < " + n + "; ++e) {");
                ++depth_;
                Pin("if (((lane + e) & " + pick + ") == 0) {");
                ++depth_;
                Pin(EmittedPosition("e", 0));
                Pin("EmitVertex();");
                --depth_;
                Pin("} else {");
                ++depth_;
                Pin(EmittedPosition("e", 1));
                Pin("EmitVertex();");
                Pin("EndPrimitive();");
                --depth_;
                Pin("}");
                --depth_;
                Pin("}");
                break;
            }
            case 1: {
                // A do-while loop whose primitives end on odd trips.
                Pin("int e = 0;");
                Pin("do {");
                ++depth_;
                Pin(EmittedPosition("e", 2));
                Pin("EmitVertex();");
                Pin("if ((e & 1) == 1) EndPrimitive();");
                Pin("++e;");
                --depth_;
                Pin("} while (e < " + n + ");");
                break;
            }
            default: {
                // A loop that skips to its next trip after the point, and
                // ends the primitive after the last.
                Pin("for (int e = 0; e < " + n + "; ++e) {");
                ++depth_;
                Pin(EmittedPosition("e", geometry_.Below(3)));
                Pin("EmitVertex();");
                Pin("if (e + gl_InvocationID > 1) continue;");
                Pin("EndPrimitive();");
                --depth_;
                Pin("}");
                Pin("EndPrimitive();");
                break;
            }
        }
    }

    // --- tessellation evaluation ----------------------------------------
    // The domain, the spacing, the patch and its levels, from the
    // geometry stream; the domain points the simulated GPU makes of them.
    void TessellationLayout() {
        static const char* const kDomains[] = {"quads", "triangles", "isolines"};
        static const char* const kSpacings[] = {"equal_spacing", "fractional_odd_spacing",
                                                "fractional_even_spacing"};
        const uint32_t domain = geometry_.Below(3), spacing = geometry_.Below(3);
        p_.tessDomain = static_cast<TessDomain>(domain);
        p_.tessSpacing = static_cast<TessSpacing>(spacing);
        p_.patchVertices = 1 + geometry_.Below(4);
        // Levels within GL's range that keep the points few: whole ones
        // for equal spacing, others between the whole ones for the
        // fractional spacings (each rounds them its own way).
        static const float kWhole[] = {1.0f, 2.0f, 3.0f};
        static const float kFractional[] = {1.0f, 1.5f, 2.25f, 3.0f, 3.75f};
        for (float& level : p_.tessOuter)
            level = spacing == 0 ? kWhole[geometry_.Below(3)] : kFractional[geometry_.Below(5)];
        for (float& level : p_.tessInner)
            level = spacing == 0 ? kWhole[geometry_.Below(3)] : kFractional[geometry_.Below(5)];
        Pin(std::string("layout(") + kDomains[domain] + ", " + kSpacings[spacing] +
            ", point_mode) in;");
        p_.domainPoints = DomainPoints(p_);
    }

    // `corners`: the patch's input points' x weighted by their place.
    void PinCorners() {
        std::string corners = "int corners = 0";
        for (uint32_t j = 0; j < p_.patchVertices; ++j)
            corners += " + " + std::to_string(j + 1) + " * int(gl_in[" + std::to_string(j) +
                       "].gl_Position.x)";
        Pin(corners + ";");
        vars_.push_back(Var{"corners", Type{kI, 1, 0}, 0, 0, false, true, depth_});
    }

    // A lane of the domain point's coordinates, the control points' x
    // weighted by their place, and the coordinates as exact floats.
    void DomainPointLane() {
        Pin("int lane = int(gl_TessCoord.x * 16.0) + 17 * int(gl_TessCoord.y * 16.0);");
        PinCorners();
        Pin("vec3 coordinate = gl_TessCoord;");
        vars_.push_back(Var{"coordinate", Type{kF, 3, 0}, 0, 0, false, true, depth_});
    }

    // --- tessellation control ------------------------------------------
    // The patch's input points, the output vertices and the invocations
    // each reads after barrier(), from the geometry stream; the isoline
    // that draws the vertices.
    void ControlLayout() {
        p_.patchVertices = 1 + geometry_.Below(4);
        p_.controlVertices = 1 + geometry_.Below(4);
        // A shift of 0 reads the invocation's own vertex; the first is
        // another invocation's whenever there is one.
        const uint32_t n = p_.controlVertices;
        p_.controlShifts = {n > 1 ? 1 + geometry_.Below(n - 1) : 0, geometry_.Below(n)};
        p_.tessDomain = TessDomain::kIsolines;
        p_.tessSpacing = TessSpacing::kEqual;
        p_.tessOuter = {1.0f, static_cast<float>(n), 1.0f, 1.0f};
        p_.tessInner = {1.0f, 1.0f};
        p_.domainPoints = DomainPoints(p_);
        Pin("layout(vertices = " + std::to_string(n) + ") out;");
    }

    // The invocation's lane, and the input positions weighted by their
    // place.
    void ControlLane() {
        Pin("int lane = gl_InvocationID;");
        PinCorners();
    }

    // The invocation's words to its own vertex; after barrier() the words
    // of the vertices controlShifts on (at run-time indexes); after a
    // second barrier() (none reads a vertex another writes between two)
    // its integer word hashed with theirs, the first one's float hash (so
    // that every invocation's float hash reaches some vertex) and the sums
    // of all three.
    void ControlExchange() {
        const std::string n = std::to_string(p_.controlVertices);
        Pin("gl_out[gl_InvocationID].gl_Position = vec4(uintBitsToFloat((h0 & 0x3FFFFFFFu) | "
            "0x00800000u), uintBitsToFloat((h1 & 0x3FFFFFFFu) | 0x00800000u), fs, fm);");
        Pin("barrier();");
        for (size_t k = 0; k < 2; ++k)
            Pin("vec4 n" + std::to_string(k) + " = gl_out[(gl_InvocationID + " +
                std::to_string(p_.controlShifts[k]) + ") % " + n + "].gl_Position;");
        Pin("barrier();");
        Pin("uint mixed = (h0 ^ floatBitsToUint(n0.x) * 40503u) * 16777619u ^ "
            "floatBitsToUint(n1.x) * 977u;");
        Pin("gl_out[gl_InvocationID].gl_Position = vec4(uintBitsToFloat((mixed & 0x3FFFFFFFu) | "
            "0x00800000u), n0.y, fs + n0.z + n1.z, fm + n0.w + n1.w);");
        Pin("gl_TessLevelOuter[0] = 1.0;");
        Pin("gl_TessLevelOuter[1] = " + FloatLiteral(p_.controlVertices) + ";");
    }

    // --- expressions ---------------------------------------------------
    bool Readable(const Var& v) const { return !v.inexact || !exactOnly_; }

    // A read of a variable of base `b` with at least `n` components (no
    // matrix), swizzled to n; empty when there is none.
    std::string ReadVar(const Type& t, bool* inexact) {
        std::vector<const Var*> pick;
        for (const Var& v : vars_)
            if (Readable(v) && !v.type.Matrix() && v.type.base == t.base && v.type.n >= t.n)
                pick.push_back(&v);
        if (pick.empty()) return "";
        const Var& v = *pick[r_.Below(static_cast<uint32_t>(pick.size()))];
        *inexact = v.inexact;
        std::string s = v.name + Element(v);
        return s + Swizzle(v.type.n, t.n);
    }
    // An element access of an array variable, at a constant or run-time
    // index.
    std::string Element(const Var& v) {
        std::string s;
        if (v.elements) s += Index(v.elements);
        if (v.inner) {
            Cover(kArrayOfArrays);
            s += Index(v.inner);
        }
        return s;
    }
    std::string Index(uint32_t size) {
        if (r_.Percent(50) || indexDepth_ > 1) {
            Cover(kConstantIndex);
            return "[" + std::to_string(r_.Below(size)) + "]";
        }
        Cover(kRunTimeIndex);
        ++indexDepth_;
        const bool saved = exactOnly_;
        exactOnly_ = true;
        std::string i = E(Type{kI, 1, 0}, 1).s;
        exactOnly_ = saved;
        --indexDepth_;
        if ((size & (size - 1)) == 0) return "[(" + i + ") & " + std::to_string(size - 1) + "]";
        return "[clamp(" + i + ", 0, " + std::to_string(size - 1) + ")]";
    }
    std::string Swizzle(int from, int to) {
        if (from == 1) return "";
        if (from == to && r_.Percent(50)) return "";
        Cover(kSwizzleRead);
        std::string s = ".";
        for (int k = 0; k < to; ++k) s += kSwizzle[r_.Below(static_cast<uint32_t>(from))];
        return s;
    }
    // The functions of programs with control flow read no uniform, so that
    // their prologue reads every uniform first; those of straight-line
    // programs read the default block's (the functions' code comes first,
    // and a block takes its buffer by its first read: the uniform block
    // must be the constant buffer after the default block, and a compute
    // program's output buffer the first storage buffer).
    std::string ReadUniform(const Type& t) {
        if (inFunction_ && !straight_) return "";
        std::vector<size_t> pick;
        for (size_t i = 0; i < uniformTypes_.size(); ++i)
            if (uniformTypes_[i].base == t.base && uniformTypes_[i].n >= t.n &&
                !(inFunction_ && p_.uniforms[i].block != UniformBlock::kDefault))
                pick.push_back(i);
        if (pick.empty()) return "";
        const size_t i = pick[r_.Below(static_cast<uint32_t>(pick.size()))];
        std::string s = UniformRef(i);
        if (p_.uniforms[i].elements) {
            Cover(kUniformArray);
            s += Index(p_.uniforms[i].elements);
        }
        return s + Swizzle(uniformTypes_[i].n, t.n);
    }

    Expr Leaf(const Type& t) {
        if (t.Matrix()) {
            for (const Var& v : vars_)
                if (v.type == t && !v.elements && Readable(v) && r_.Percent(60))
                    return {v.name, v.inexact};
            return {Literal(t)};
        }
        switch (r_.Weighted({25, 45, 25, 8})) {
            case 1: {
                bool inexact = false;
                std::string s = ReadVar(t, &inexact);
                if (!s.empty()) return {s, inexact};
                break;
            }
            case 2:
                if (t.base == kF || t.base == kI || t.base == kU) {
                    std::string s = ReadUniform(t);
                    if (!s.empty()) return {s};
                }
                break;
            case 3:
                if (inFunction_) break;
                if (t.base == kI) return {t.n == 1 ? "lane" : t.Name() + "(lane)"};
                if (t.base == kU) return {t.Name() + "(lane)"};
                if (t.base == kF) return {t.Name() + "(lane)"};
                break;
        }
        return {Literal(t)};
    }

    Expr Inexact(const char* name, std::string s) {
        for (const InexactBound& b : InexactBounds())
            if (std::strcmp(b.name, name) == 0) p_.tolerance = std::max(p_.tolerance, b.relative);
        Cover(kBuiltinInexact);
        return {std::move(s), true};
    }

    Expr E(const Type& t, int depth) {
        if (depth <= 0 || r_.Percent(20)) return Leaf(t);
        Expr e = t.Matrix()     ? MatrixExpr(t, depth)
                 : t.base == kB ? BoolExpr(t, depth)
                                : NumberExpr(t, depth);
        return e.s.empty() ? Leaf(t) : e;
    }
    Expr Join(const std::string& pre, std::initializer_list<Expr> parts, const std::string& sep,
              const std::string& post) {
        Expr e{pre};
        bool first = true;
        for (const Expr& p : parts) {
            e.s += (first ? "" : sep) + p.s;
            e.inexact |= p.inexact;
            first = false;
        }
        e.s += post;
        return e;
    }

    Expr MatrixExpr(const Type& t, int depth) {
        Cover(kMatrices);
        const int d = depth - 1;
        const Type column = t.WithN(t.n);
        switch (r_.Below(6)) {
            case 0:
                return Join("(", {E(t, d), E(t, d)}, r_.Percent(50) ? " + " : " - ", ")");
            case 1:
                return Join("(", {E(t, d), E(t, d)}, " * ", ")");
            case 2:
                return Join("(", {E(t, d), E(Type{kF, 1, 0}, d)}, " * ", ")");
            case 3:
                return Join("transpose(", {E(t, d)}, "", ")");
            case 4:
                return Join("matrixCompMult(", {E(t, d), E(t, d)}, ", ", ")");
            default: {
                Cover(kConstructors);
                Expr e{t.Name() + "("};
                for (int c = 0; c < t.n; ++c) {
                    Expr col = E(column, d);
                    e.s += (c ? ", " : "") + col.s;
                    e.inexact |= col.inexact;
                }
                e.s += ")";
                return e;
            }
        }
    }

    Expr BoolExpr(const Type& t, int depth) {
        Cover(kBoolValues);
        const int d = depth - 1;
        const bool saved = exactOnly_;
        exactOnly_ = true;  // comparisons decide: their operands must be exact
        Expr e;
        const Type number{static_cast<Base>(r_.Weighted({40, 35, 20, 0, 5})), t.n, 0};
        static const char* const kCompare[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
        static const char* const kVectorCompare[] = {
            "lessThan", "lessThanEqual", "greaterThan", "greaterThanEqual", "equal", "notEqual"};
        if (t.n == 1) {
            switch (r_.Weighted({40, 25, 10, 10, 15})) {
                case 0:
                    e = Join("(", {E(number.WithN(1), d), E(number.WithN(1), d)},
                             kCompare[r_.Below(6)], ")");
                    break;
                case 1: {
                    static const char* const kLogic[] = {" && ", " || ", " ^^ "};
                    const uint32_t logic = r_.Below(3);
                    if (straight_ && logic < 2) {
                        // Both operands evaluated: the short-circuit forms
                        // branch.
                        e = Join(logic == 0 ? "all(bvec2(" : "any(bvec2(", {E(t, d), E(t, d)}, ", ",
                                 "))");
                        break;
                    }
                    // ^^ evaluates both operands: no short-circuit operator.
                    if (logic < 2) Cover(kShortCircuit);
                    e = Join("(", {E(t, d), E(t, d)}, kLogic[logic], ")");
                    break;
                }
                case 2:
                    e = Join("!(", {E(t, d)}, "", ")");
                    break;
                case 3: {
                    Cover(kBuiltinRelational);
                    const Type v{kB, r_.Range(2, 4), 0};
                    e = Join(r_.Percent(50) ? "any(" : "all(", {E(v, d)}, "", ")");
                    break;
                }
                default: {
                    const Type v = number.WithN(r_.Range(2, 4));
                    e = Join("(", {E(v, d), E(v, d)}, r_.Percent(50) ? " == " : " != ", ")");
                    break;
                }
            }
        } else {
            Cover(kBuiltinRelational);
            switch (r_.Below(3)) {
                case 0:
                    e = Join(std::string(kVectorCompare[r_.Below(6)]) + "(",
                             {E(number, d), E(number, d)}, ", ", ")");
                    break;
                case 1:
                    e = Join("not(", {E(t, d)}, "", ")");
                    break;
                default:
                    e = Join(t.Name() + "(", {E(Type{kI, t.n, 0}, d)}, "", ")");
                    break;
            }
        }
        exactOnly_ = saved;
        return e;
    }

    Expr Convert(const Type& t, int depth) {
        const int d = depth - 1;
        Base from = static_cast<Base>(r_.Weighted({40, 30, 20, 10, t.n <= 2 ? 6u : 0u}));
        if (from == t.base) return {};
        Cover(kConstructors);
        const Type src = t.WithN(t.n);
        Type s = src;
        s.base = from;
        if (from == kF && (t.base == kI || t.base == kU)) {
            // Guarded into the range both integer kinds hold exactly.
            const bool saved = exactOnly_;
            exactOnly_ = true;
            const std::string lo = t.base == kU ? "0.0" : "-1000.0";
            Expr e = Join(t.Name() + "(clamp(", {E(s, d)}, "", ", " + lo + ", 1000.0))");
            exactOnly_ = saved;
            return e;
        }
        if (from == kD && (t.base == kI || t.base == kU)) {
            // Truncated inside the range both integer kinds hold.
            Cover(kDoubleValues);
            Cover(kDoubleToInteger);
            const std::string lo = t.base == kU ? "0.0lf" : "-1000.0lf";
            return Join(t.Name() + "(clamp(", {E(s, d)}, "", ", " + lo + ", 1000.0lf))");
        }
        if (t.base == kD && from == kU) return {};
        if (from == kD || t.base == kD) Cover(kDoubleValues);
        const bool saved = exactOnly_;
        if (t.base == kB || from == kF) exactOnly_ = true;
        Expr e = Join(t.Name() + "(", {E(s, d)}, "", ")");
        exactOnly_ = saved;
        return e;
    }

    Expr NumberExpr(const Type& t, int depth) {
        const int d = depth - 1;
        const Type scalar = t.WithN(1);
        switch (t.base) {
            case kF:
                Cover(kFloatValues);
                break;
            case kI:
                Cover(kIntValues);
                break;
            case kU:
                Cover(kUintValues);
                break;
            case kD:
                Cover(kDoubleValues);
                break;
            default:
                break;
        }
        if (t.n > 1) Cover(kVectors);
        static const char* const kArith[] = {" + ", " - ", " * "};
        // A straight-line program takes no ternary: it branches.
        switch (r_.Weighted({30, 8, straight_ ? 0u : 8u, 10, 8, 36})) {
            case 0:
                return Join("(", {E(t, d), r_.Percent(75) ? E(t, d) : E(scalar, d)},
                            kArith[r_.Below(3)], ")");
            case 1:
                return Join("-(", {E(t, d)}, "", ")");
            case 2: {
                Cover(kTernary);
                const bool saved = exactOnly_;
                exactOnly_ = true;
                Expr c = E(Type{kB, 1, 0}, d);
                exactOnly_ = saved;
                Expr a = E(t, d), b = E(t, d);
                return {"(" + c.s + " ? " + a.s + " : " + b.s + ")", a.inexact || b.inexact};
            }
            case 3:
                if (t.n > 1) {
                    Cover(kConstructors);
                    Expr e{t.Name() + "("};
                    int left = t.n;
                    while (left > 0) {
                        const int k = r_.Range(1, left);
                        Expr part = E(t.WithN(k), d);
                        e.s += (left == t.n ? "" : ", ") + part.s;
                        e.inexact |= part.inexact;
                        left -= k;
                    }
                    e.s += ")";
                    return e;
                }
                return Convert(t, depth);
            case 4:
                return Convert(t, depth);
            default:
                return t.base == kF   ? FloatBuiltin(t, d)
                       : t.base == kD ? DoubleBuiltin(t, d)
                                      : IntegerBuiltin(t, d);
        }
    }

    Expr DoubleBuiltin(const Type& t, int d) {
        switch (r_.Below(3)) {
            case 0:
                return Join("abs(", {E(t, d)}, "", ")");
            case 1:
                return Join(r_.Percent(50) ? "min(" : "max(", {E(t, d), E(t, d)}, ", ", ")");
            default:
                return Join("(", {E(t, d), E(t, d)}, kArithOp(), ")");
        }
    }
    const char* kArithOp() {
        static const char* const kArith[] = {" + ", " - ", " * "};
        return kArith[r_.Below(3)];
    }

    Expr FloatBuiltin(const Type& t, int d) {
        const Type scalar = t.WithN(1);
        // Discontinuous functions take exact arguments only.
        const bool saved = exactOnly_;
        Expr e;
        const size_t group = r_.Weighted({30, 15, 12, 12, exactOnly_ ? 0u : 25u, 6});
        if (group == 0) {
            Cover(kBuiltinCommon);
            switch (r_.Below(10)) {
                case 0:
                    e = Join("abs(", {E(t, d)}, "", ")");
                    break;
                case 1:
                    e = Join(r_.Percent(50) ? "min(" : "max(", {E(t, d), E(t, d)}, ", ", ")");
                    break;
                case 2: {
                    Expr a = E(t, d), b = E(t, d);
                    e = Join(
                        "clamp(",
                        {E(t, d), Join("min(", {a, b}, ", ", ")"), Join("max(", {a, b}, ", ", ")")},
                        ", ", ")");
                    break;
                }
                case 3:
                    exactOnly_ = true;
                    e = Join("sign(", {E(t, d)}, "", ")");
                    break;
                case 4: {
                    exactOnly_ = true;
                    static const char* const kRound[] = {"floor(", "ceil(", "trunc(", "fract(",
                                                         "roundEven("};
                    e = Join(kRound[r_.Below(5)], {E(t, d)}, "", ")");
                    break;
                }
                case 5:
                    exactOnly_ = true;
                    e = Join("step(", {E(r_.Percent(50) ? t : scalar, d), E(t, d)}, ", ", ")");
                    break;
                case 6: {
                    exactOnly_ = true;
                    Expr c = E(Type{kB, t.n, 0}, d);
                    exactOnly_ = saved;
                    e = Join("mix(", {E(t, d), E(t, d), c}, ", ", ")");
                    break;
                }
                default:
                    e = Join("(", {E(t, d), E(t, d)}, kArithOp(), ")");
                    break;
            }
        } else if (group == 1 && t.n == 1) {
            Cover(kBuiltinGeometric);
            const Type v{kF, r_.Range(2, 4), 0};
            e = Join("dot(", {E(v, d), E(v, d)}, ", ", ")");
        } else if (group == 1 && t.n == 3 && r_.Percent(50)) {
            Cover(kBuiltinGeometric);
            e = Join("cross(", {E(t, d), E(t, d)}, ", ", ")");
        } else if (group == 1) {
            Cover(kBuiltinGeometric);
            exactOnly_ = true;
            e = r_.Percent(50) ? Join("reflect(", {E(t, d), E(t, d)}, ", ", ")")
                               : Join("faceforward(", {E(t, d), E(t, d), E(t, d)}, ", ", ")");
        } else if (group == 2) {
            Cover(kMatrices);
            if (t.n == 1) {
                const Type m = MatrixType(Type{kF, r_.Range(2, 4), 0});
                e = Join("", {E(m, d)}, "",
                         "[" + std::to_string(r_.Below(m.n)) + "][" +
                             std::to_string(r_.Below(m.n)) + "]");
                e.s = "(" + e.s + ")";
            } else if (r_.Percent(40)) {
                e = Join("(", {E(MatrixType(t), d), E(t, d)}, " * ", ")");
            } else if (r_.Percent(50)) {
                e = Join("(", {E(t, d), E(MatrixType(t), d)}, " * ", ")");
            } else {
                e = Join("(", {E(MatrixType(t), d)}, "",
                         ")[" + std::to_string(r_.Below(t.n)) + "]");
            }
        } else if (group == 3) {
            Cover(kBuiltinBits);
            exactOnly_ = true;
            if (t.n == 2 && r_.Percent(40)) {
                e = Join("unpackHalf2x16((", {E(Type{kU, 1, 0}, d)}, "", ") & 0x3BFF3BFFu)");
            } else {
                // A float of [1, 2) with seven mantissa bits: sums and
                // products with the other exact values stay exact, so a
                // reordering of them (which GLSL allows) rounds nothing, also
                // where they cancel.
                e = Join("intBitsToFloat(((", {E(Type{kI, t.n, 0}, d)}, "",
                         ") & 0x7F) << 16 | 0x3F800000)");
            }
        } else if (group == 4) {
            e = InexactFloat(t, d);
        } else {
            Cover(kDoubleValues);
            e = Join(t.Name() + "(", {E(Type{kD, std::min(t.n, 2), 0}, d)}, "", ")");
            if (t.n > 2) e = Join(t.Name() + "(", {E(t, d)}, "", ")");
        }
        exactOnly_ = saved;
        return e;
    }

    // The inexact forms: X and Y stand for two operands of the type, S for
    // a float scalar; each argument is guarded into the function's domain.
    Expr InexactFloat(const Type& t, int d) {
        static const struct {
            const char* name;
            const char* form;
        } kForms[] = {
            {"/", "(X / (abs(Y) + 1.0))"},
            {"sqrt", "sqrt(abs(X))"},
            {"inversesqrt", "inversesqrt(abs(X) + 1.0)"},
            {"exp", "exp(clamp(X, -4.0, 4.0))"},
            {"exp2", "exp2(clamp(X, -6.0, 6.0))"},
            {"log", "log(abs(X) + 1.0)"},
            {"log2", "log2(abs(X) + 0.5)"},
            {"sin", "sin(clamp(X, -6.0, 6.0))"},
            {"cos", "cos(clamp(X, -6.0, 6.0))"},
            {"pow", "pow(abs(X) + 0.5, clamp(Y, -2.0, 2.0))"},
            {"mix", "mix(X, Y, S)"},
            {"normalize", "normalize(abs(X) + 0.25)"},
        };
        const Expr x = E(t, d), y = E(t, d);
        const auto& f = kForms[r_.Below(std::size(kForms))];
        if (t.n == 1 && std::strcmp(f.name, "normalize") == 0) {
            const Type v{kF, r_.Range(2, 4), 0};
            return Inexact("length", "length(" + E(v, d).s + ")");
        }
        std::string s;
        for (const char* c = f.form; *c != '\0'; ++c)
            s += *c == 'X'   ? x.s
                 : *c == 'Y' ? y.s
                 : *c == 'S' ? E(t.WithN(1), d).s
                             : std::string(1, *c);
        return Inexact(f.name, s);
    }

    Expr IntegerBuiltin(const Type& t, int d) {
        const bool isInt = t.base == kI;
        const std::string mask = isInt ? "" : "u";
        Cover(kBuiltinInteger);
        switch (r_.Below(14)) {
            case 0:
                return Join("(", {E(t, d), E(t, d)},
                            r_.Percent(50)   ? " & "
                            : r_.Percent(50) ? " | "
                                             : " ^ ",
                            ")");
            case 1:
                return Join("~(", {E(t, d)}, "", ")");
            case 2:
                return Join("(", {E(t, d), E(r_.Percent(50) ? t : t.WithN(1), d)},
                            r_.Percent(50) ? " << (" : " >> (", " & 31" + mask + "))");
            case 3: {
                // Non-negative operands, a divisor of 1 to 8.
                Expr a = E(t, d), b = E(t, d);
                return {"((" + a.s + " & 65535" + mask + ") " + (r_.Percent(50) ? "/" : "%") +
                        " ((" + b.s + " & 7" + mask + ") + 1" + mask + "))"};
            }
            case 4:
                return Join(r_.Percent(50) ? "min(" : "max(", {E(t, d), E(t, d)}, ", ", ")");
            case 5: {
                Expr a = E(t, d), b = E(t, d);
                return Join(
                    "clamp(",
                    {E(t, d), Join("min(", {a, b}, ", ", ")"), Join("max(", {a, b}, ", ", ")")},
                    ", ", ")");
            }
            case 6:
                if (isInt) return Join(r_.Percent(50) ? "abs(" : "sign(", {E(t, d)}, "", ")");
                return Join("(", {E(t, d), E(t, d)}, kArithOp(), ")");
            case 7:
                Cover(kBuiltinBits);
                return Join(t.Name() + "(bitCount(", {E(t, d)}, "", "))");
            case 8: {
                Cover(kBuiltinBits);
                Type any = t;
                any.base = r_.Percent(50) ? kI : kU;
                return Join(t.Name() + (r_.Percent(50) ? "(findLSB(" : "(findMSB("), {E(any, d)},
                            "", "))");
            }
            case 9:
                Cover(kBuiltinBits);
                return Join("bitfieldReverse(", {E(t, d)}, "", ")");
            case 10: {
                Cover(kBuiltinBits);
                const int offset = r_.Range(0, 31), bits = r_.Range(0, 32 - offset);
                return Join("bitfieldExtract(", {E(t, d)}, "",
                            ", " + std::to_string(offset) + ", " + std::to_string(bits) + ")");
            }
            case 11: {
                Cover(kBuiltinBits);
                const int offset = r_.Range(0, 31), bits = r_.Range(0, 32 - offset);
                return Join("bitfieldInsert(", {E(t, d), E(t, d)}, ", ",
                            ", " + std::to_string(offset) + ", " + std::to_string(bits) + ")");
            }
            case 12: {
                Cover(kBuiltinBits);
                const bool saved = exactOnly_;
                exactOnly_ = true;
                // A NaN's bits are undefined: the bits read are those of a
                // float that is no NaN (a vector with one reads zeros). The
                // sign of a zero is undefined too: a zero reads as 0.
                const Type f{kF, t.n, 0};
                const Expr x = E(f, d);
                const std::string nan = t.n == 1 ? "isnan(" + x.s + ")" : "any(isnan(" + x.s + "))";
                const std::string nonZero =
                    t.n == 1 ? "(" + x.s + " != 0.0)" : "notEqual(" + x.s + ", " + Zero(f) + ")";
                // A straight-line program selects zero for each NaN
                // component without a branch.
                const std::string guarded =
                    straight_ ? "mix(" + x.s + ", " + Zero(f) + ", isnan(" + x.s + "))"
                              : "(" + nan + " ? " + Zero(f) + " : " + x.s + ")";
                Expr e{std::string(isInt ? "(floatBitsToInt(" : "(floatBitsToUint(") + guarded +
                           ") * " + t.Name() + "(" + nonZero + "))",
                       x.inexact};
                exactOnly_ = saved;
                return e;
            }
            default:
                return Join("(", {E(t, d), E(t, d)}, kArithOp(), ")");
        }
    }

    // --- statements ----------------------------------------------------
    Type PickType() { return RandomType(); }

    // A variable may hold inexact float values (decided once, here) or
    // exact ones only: what the variable decides in a condition or an index
    // must be exact on every path and in every loop iteration.
    void DeclareVar(int depth) {
        const bool saved = exactOnly_;
        const bool loose = !exactOnly_ && r_.Percent(30);
        exactOnly_ = !loose;
        DeclareVarOf(depth, loose);
        exactOnly_ = saved;
    }
    void DeclareVarOf(int depth, bool loose) {
        Type t = PickType();
        const std::string name = Fresh("v");
        Var v{name, t, 0, 0, loose && (t.base == kF || t.base == kD), false, depth_};
        const size_t kind = r_.Weighted({70, 15, 5, structure_ ? 10u : 0u});
        if (kind == 0) {
            if (!v.inexact) exactOnly_ = true;
            Expr e = E(t, depth);
            Declare(t.Name() + " " + name, e.s, Zero(t));
            if (t.Matrix()) Cover(kMatrices);
        } else if (kind == 1 || kind == 2) {
            if (t.Matrix()) t = t.WithN(t.n);
            v.type = t;
            v.inexact = loose && (t.base == kF || t.base == kD);
            if (!v.inexact) exactOnly_ = true;
            Cover(kLocalArray);
            const uint32_t size = static_cast<uint32_t>(r_.Range(2, 4));
            v.elements = size;
            std::string head = t.Name() + " " + name + "[" + std::to_string(size) + "]";
            std::string init = t.Name() + "[" + std::to_string(size) + "](";
            std::string zero = init;
            if (kind == 2) {
                Cover(kArrayOfArrays);
                v.inner = 2;
                head += "[2]";
                init = t.Name() + "[" + std::to_string(size) + "][2](";
                zero = init;
                for (uint32_t i = 0; i < size; ++i) {
                    Expr a = E(t, depth - 1), b = E(t, depth - 1);
                    init += (i ? ", " : "") + t.Name() + "[2](" + a.s + ", " + b.s + ")";
                    zero += (i ? ", " : "") + t.Name() + "[2](" + Zero(t) + ", " + Zero(t) + ")";
                }
            } else {
                for (uint32_t i = 0; i < size; ++i) {
                    Expr a = E(t, depth - 1);
                    init += (i ? ", " : "") + a.s;
                    zero += (i ? ", " : "") + Zero(t);
                }
            }
            Declare(head, init + ")", zero + ")");
        } else {
            // A structure: its members become variables of their own.
            Cover(kStructure);
            const bool array = r_.Percent(35);
            const bool memberInexact = loose;
            exactOnly_ = !memberInexact;
            Expr a = E(Type{kF, 4, 0}, depth - 1), b = E(Type{kI, 1, 0}, depth - 1),
                 c0 = E(Type{kF, 1, 0}, depth - 1), c1 = E(Type{kF, 1, 0}, depth - 1);
            const std::string one =
                "S(" + a.s + ", " + b.s + ", float[2](" + c0.s + ", " + c1.s + "))";
            const std::string zero = "S(vec4(0.0), 0, float[2](0.0, 0.0))";
            const bool inexact = loose;
            if (array) {
                Cover(kLocalArray);
                Declare("S " + name + "[2]", "S[2](" + one + ", " + zero + ")",
                        "S[2](" + zero + ", " + zero + ")");
                const std::string at = name + "[" + std::to_string(r_.Below(2)) + "]";
                vars_.push_back(Var{at + ".a", Type{kF, 4, 0}, 0, 0, inexact, false, depth_});
                vars_.push_back(Var{at + ".b", Type{kI, 1, 0}, 0, 0, inexact, false, depth_});
                vars_.push_back(Var{at + ".c", Type{kF, 1, 0}, 2, 0, inexact, false, depth_});
            } else {
                Declare("S " + name, one, zero);
                vars_.push_back(Var{name + ".a", Type{kF, 4, 0}, 0, 0, inexact, false, depth_});
                vars_.push_back(Var{name + ".b", Type{kI, 1, 0}, 0, 0, inexact, false, depth_});
                vars_.push_back(Var{name + ".c", Type{kF, 1, 0}, 2, 0, inexact, false, depth_});
            }
            return;
        }
        vars_.push_back(v);
    }

    Var* PickLvalue() {
        std::vector<Var*> pick;
        for (Var& v : vars_)
            if (!v.readOnly && (!exactOnly_ || !v.inexact)) pick.push_back(&v);
        if (pick.empty()) return nullptr;
        return pick[r_.Below(static_cast<uint32_t>(pick.size()))];
    }

    void Assign(int depth) {
        Var* v = PickLvalue();
        if (v == nullptr) return DeclareVar(depth);
        const std::string name = v->name;
        std::string target = name + Element(*v);
        Type t = v->type;
        if (!t.Matrix() && t.n > 1 && r_.Percent(40)) {
            // A write mask of distinct components in any order.
            Cover(kWriteMask);
            std::string comps = std::string(kSwizzle, static_cast<size_t>(t.n));
            for (int i = t.n - 1; i > 0; --i) std::swap(comps[i], comps[r_.Below(i + 1)]);
            const int k = r_.Range(1, t.n);
            target += "." + comps.substr(0, static_cast<size_t>(k));
            t = t.WithN(k);
        } else if (t.Matrix() && r_.Percent(40)) {
            target += "[" + std::to_string(r_.Below(t.n)) + "]";
            t = t.WithN(t.n);
        }
        const bool compound = t.base != kB && r_.Percent(30);
        Expr e;
        std::string op = " = ";
        if (compound) {
            Cover(kCompoundAssign);
            if ((t.base == kI || t.base == kU) && r_.Percent(40)) {
                static const char* const kBits[] = {" &= ", " |= ", " ^= "};
                op = kBits[r_.Below(3)];
            } else if (t.base == kF && !t.Matrix() && r_.Percent(20)) {
                op = " *= ";
            } else {
                op = r_.Percent(50) ? " += " : " -= ";
            }
        }
        const bool saved = exactOnly_;
        exactOnly_ = !v->inexact;
        e = E(t, depth);
        exactOnly_ = saved;
        Emit(target + op + e.s + ";");
    }

    // A loop bound of 1 to 4 iterations: constant, per invocation or from
    // a uniform.
    std::string Bound() {
        switch (r_.Below(4)) {
            case 0:
                if (inFunction_) return "2";
                return "((lane & 3) + 1)";
            case 1: {
                if (inFunction_) return "3";
                std::vector<size_t> ints;
                for (size_t i = 0; i < uniformTypes_.size(); ++i)
                    if (uniformTypes_[i].base == kI && p_.uniforms[i].elements == 0)
                        ints.push_back(i);
                if (!ints.empty()) {
                    const size_t i = ints[r_.Below(static_cast<uint32_t>(ints.size()))];
                    return "clamp(" + UniformRef(i) + (uniformTypes_[i].n > 1 ? ".x" : "") +
                           ", 1, 4)";
                }
                return "3";
            }
            default:
                return std::to_string(r_.Range(1, 4));
        }
    }

    std::string Condition() {
        const bool saved = exactOnly_;
        exactOnly_ = true;
        std::string c = E(Type{kB, 1, 0}, 2).s;
        exactOnly_ = saved;
        return c;
    }

    void Body(int budget, int count) {
        for (int i = 0; i < count; ++i) Statement(budget);
    }

    void Statement(int budget) {
        if (p_.lines.size() > 400) budget = 0;
        const bool nest = budget > 0;
        const size_t kind =
            r_.Weighted({22, 38, nest ? 10u : 0u, nest ? 6u : 0u, nest ? 3u : 0u, nest ? 3u : 0u,
                         nest ? 4u : 0u, loops_ > 0 ? 6u : 0u, functions_.empty() ? 0u : 6u});
        const int depth = r_.Range(1, 3);
        switch (kind) {
            case 0:
                return DeclareVar(depth);
            case 1:
                return Assign(depth);
            case 2: {
                Cover(kIfElse);
                size_t open = Open("if (" + Condition() + ") {");
                Body(budget - 1, r_.Range(1, 3));
                if (r_.Percent(50)) {
                    while (!vars_.empty() && vars_.back().depth >= depth_) vars_.pop_back();
                    --depth_;
                    Pin("} else {");
                    ++depth_;
                    Body(budget - 1, r_.Range(1, 2));
                }
                Close(open);
                return;
            }
            case 3: {
                Cover(kForLoop);
                const std::string i = Fresh("i");
                size_t open =
                    Open("for (int " + i + " = 0; " + i + " < " + Bound() + "; ++" + i + ") {");
                vars_.push_back(Var{i, Type{kI, 1, 0}, 0, 0, false, true, depth_});
                ++loops_;
                Body(budget - 1, r_.Range(1, 3));
                --loops_;
                Close(open);
                return;
            }
            case 4:
            case 5:
                return CountedLoop(kind == 4, budget);
            case 6: {
                Cover(kSwitch);
                const bool saved = exactOnly_;
                exactOnly_ = true;
                const std::string s = E(Type{kI, 1, 0}, 2).s;
                exactOnly_ = saved;
                size_t open = Open("switch ((" + s + ") & 3) {");
                for (int c = 0; c < 3; ++c) {
                    if (r_.Percent(30)) continue;
                    size_t label = Open("case " + std::to_string(c) + ": {");
                    Body(budget - 1, r_.Range(1, 2));
                    Close(label, r_.Percent(75) ? "} break;" : "}");
                }
                Pin("default: {");
                ++depth_;
                Body(0, 1);
                while (!vars_.empty() && vars_.back().depth >= depth_) vars_.pop_back();
                --depth_;
                Pin("} break;");
                Close(open);
                return;
            }
            case 7:
                if (r_.Percent(50)) {
                    Cover(kBreak);
                    Emit("if (" + Condition() + ") break;");
                } else {
                    Cover(kContinue);
                    Emit("if (" + Condition() + ") continue;");
                }
                return;
            default:
                return Call();
        }
    }

    // A while loop (head) or a do-while loop of a counter that its body
    // advances first, so that a continue cannot skip it.
    void CountedLoop(bool head, int budget) {
        Cover(head ? kWhileLoop : kDoWhileLoop);
        const std::string w = Fresh(head ? "w" : "d");
        size_t open = Open("{");
        Pin("int " + w + " = 0;");
        vars_.push_back(Var{w, Type{kI, 1, 0}, 0, 0, false, true, depth_});
        Pin(head ? "while (" + w + " < " + Bound() + ") {" : std::string("do {"));
        ++depth_;
        Pin(w + "++;");
        ++loops_;
        Body(budget - 1, r_.Range(1, 3));
        --loops_;
        while (!vars_.empty() && vars_.back().depth >= depth_) vars_.pop_back();
        --depth_;
        Pin(head ? std::string("}") : "} while (" + w + " < " + Bound() + ");");
        Close(open);
    }

    // A call of a generated function: its out and inout arguments are
    // fresh variables, and so is its result.
    void Call() {
        const Function& f = functions_[r_.Below(static_cast<uint32_t>(functions_.size()))];
        const bool saved = exactOnly_;
        exactOnly_ = true;
        const std::string b = Fresh("b"), c = Fresh("c"), r = Fresh("res");
        Declare(f.out.Name() + " " + b, Zero(f.out), Zero(f.out));
        Declare(f.inout.Name() + " " + c, E(f.inout, 2).s, Zero(f.inout));
        Expr a = E(f.in, 2);
        exactOnly_ = saved;
        Declare(f.result.Name() + " " + r, f.name + "(" + a.s + ", " + b + ", " + c + ")",
                Zero(f.result));
        vars_.push_back(Var{b, f.out, 0, 0, false, false, depth_});
        vars_.push_back(Var{c, f.inout, 0, 0, false, false, depth_});
        vars_.push_back(Var{r, f.result, 0, 0,
                            f.inexact && (f.result.base == kF || f.result.base == kD), false,
                            depth_});
    }

    void MakeFunction() {
        Function f;
        f.name = "f" + std::to_string(functions_.size());
        f.result = RandomType(false);
        f.in = RandomType(false);
        f.out = RandomType(false);
        f.inout = RandomType(false);
        Cover(kFunctionIn);
        Cover(kFunctionOut);
        Cover(kFunctionInout);
        // The whole definition is one block: the reducer deletes it once no
        // call is left.
        p_.lines.push_back({Line::kBlock,
                            f.result.Name() + " " + f.name + "(in " + f.in.Name() + " a, out " +
                                f.out.Name() + " b, inout " + f.inout.Name() + " c) {",
                            0, ""});
        const size_t definition = p_.lines.size() - 1;
        depth_ = 1;
        inFunction_ = true;
        const size_t varsBefore = vars_.size();
        const double toleranceBefore = p_.tolerance;
        p_.tolerance = 0;
        vars_.push_back(Var{"a", f.in, 0, 0, false, false, depth_});
        vars_.push_back(Var{"c", f.inout, 0, 0, false, false, depth_});
        exactOnly_ = true;
        Pin("b = " + E(f.out, 2).s + ";");
        exactOnly_ = false;
        vars_.push_back(Var{"b", f.out, 0, 0, false, false, depth_});
        Body(straight_ ? 0 : 1, r_.Range(1, 5));
        if (!straight_ && r_.Percent(40)) {
            Cover(kEarlyReturn);
            size_t open = Open("if (" + Condition() + ") {");
            exactOnly_ = true;
            Emit("b = " + E(f.out, 2).s + ";");
            exactOnly_ = false;
            Pin("return " + E(f.result, 2).s + ";");
            Close(open);
            Body(0, r_.Range(0, 2));
        }
        Expr ret = E(f.result, 2);
        Pin("return " + ret.s + ";");
        f.inexact = p_.tolerance > 0;
        p_.tolerance = std::max(p_.tolerance, toleranceBefore);
        vars_.resize(varsBefore);
        inFunction_ = false;
        depth_ = 0;
        Pin("}");
        p_.lines[definition].end = p_.lines.size() - 1;
        functions_.push_back(f);
    }

    Random r_;
    Random image_;     // the image's choices
    Random geometry_;  // a geometry program's layout and emits
    GeneratedProgram p_;
    std::vector<Type> uniformTypes_;
    std::vector<Var> vars_;
    std::vector<Function> functions_;
    bool straight_ = false;
    bool structure_ = false;
    bool inFunction_ = false;
    bool exactOnly_ = false;
    int depth_ = 0;
    int loops_ = 0;
    int indexDepth_ = 0;
    uint32_t names_ = 0;
};

}  // namespace

const char* StageWord(FuzzStage stage) {
    switch (stage) {
        case FuzzStage::kCompute:
            return "comp";
        case FuzzStage::kVertex:
            return "vert";
        case FuzzStage::kGeometry:
            return "geom";
        case FuzzStage::kTessEval:
            return "tese";
        case FuzzStage::kTessControl:
            return "tesc";
        default:
            return "frag";
    }
}

std::string PassingVertexSource() {
    return "#version 430\nlayout(location = 0) in vec4 position;\n"
           "void main() { gl_Position = position; }\n";
}

std::string ControlStageSource(const GeneratedProgram& p) {
    std::string s = "#version 430\nlayout(vertices = " + std::to_string(p.patchVertices) +
                    ") out;\nvoid main() {\n"
                    "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n";
    for (size_t k = 0; k < 4; ++k)
        s += "  gl_TessLevelOuter[" + std::to_string(k) + "] = " + FloatLiteral(p.tessOuter[k]) +
             ";\n";
    for (size_t k = 0; k < 2; ++k)
        s += "  gl_TessLevelInner[" + std::to_string(k) + "] = " + FloatLiteral(p.tessInner[k]) +
             ";\n";
    return s + "}\n";
}

std::string PassingEvaluationSource(const GeneratedProgram& p) {
    std::string s =
        "#version 430\nlayout(isolines, equal_spacing, point_mode) in;\nvoid main() {\n"
        "  int i = int(gl_TessCoord.x * " +
        FloatLiteral(p.controlVertices) +
        " + 0.5);\n"
        "  vec4 position = gl_in[0].gl_Position;\n";
    for (uint32_t j = 1; j < p.controlVertices; ++j)
        s += "  if (i >= " + std::to_string(j) + ") position = gl_in[" + std::to_string(j) +
             "].gl_Position;\n";
    return s + "  gl_Position = position;\n}\n";
}

uint32_t ControlVertexAt(const GeneratedProgram& p, float u) {
    const auto i = static_cast<uint32_t>(u * static_cast<float>(p.controlVertices) + 0.5f);
    return std::min(i, p.controlVertices - 1);
}

std::vector<TessCoord> DomainPoints(const GeneratedProgram& program) {
    simgpu::TessellatorSettings settings;
    settings.domain = program.tessDomain == TessDomain::kQuads       ? 0
                      : program.tessDomain == TessDomain::kTriangles ? 1
                                                                     : 2;
    settings.output = 0;
    settings.spacing = static_cast<uint32_t>(program.tessSpacing);
    simgpu::TessellatedPatch patch;
    simgpu::Tessellate(settings, program.tessOuter.data(), program.tessInner.data(), &patch);
    std::vector<TessCoord> points;
    for (const uint32_t i : patch.indices)
        points.push_back({patch.points[i].u, patch.points[i].v, patch.points[i].w});
    return points;
}

uint32_t InputVertices(GeometryInput input) {
    switch (input) {
        case GeometryInput::kPoints:
            return 1;
        case GeometryInput::kLines:
            return 2;
        case GeometryInput::kLinesAdjacency:
            return 4;
        case GeometryInput::kTriangles:
            return 3;
        default:
            return 6;
    }
}

uint32_t Invocations(const GeneratedProgram& program) {
    switch (program.stage) {
        case FuzzStage::kFragment:
            return 32;
        case FuzzStage::kGeometry:
            return kGeometryPrimitives * program.geometryInvocations * program.geometryVertices;
        case FuzzStage::kTessEval:
            return static_cast<uint32_t>(program.domainPoints.size());
        case FuzzStage::kTessControl:
            return program.controlVertices;
        default:
            return 8;
    }
}

std::string ProgramWord(FuzzStage stage, bool straightLine) {
    return std::string(StageWord(stage)) + (straightLine ? "-line" : "");
}

bool StageTakes(FuzzStage stage, uint32_t construct) {
    const bool vertexData = stage == FuzzStage::kVertex || stage == FuzzStage::kGeometry ||
                            stage == FuzzStage::kTessEval || stage == FuzzStage::kTessControl;
    return !vertexData || (construct != kImage && construct != kStorageBuffer);
}

bool ProgramTakes(FuzzStage stage, bool straightLine, uint32_t construct) {
    static const uint32_t kBranches[] = {kIfElse,      kForLoop,     kWhileLoop, kDoWhileLoop,
                                         kBreak,       kContinue,    kSwitch,    kTernary,
                                         kEarlyReturn, kShortCircuit};
    if (straightLine &&
        std::find(std::begin(kBranches), std::end(kBranches), construct) != std::end(kBranches))
        return false;
    return StageTakes(stage, construct);
}

const char* ConstructName(uint32_t construct) {
    static const char* const kNames[kConstructCount] = {"float values",
                                                        "int values",
                                                        "uint values",
                                                        "bool values",
                                                        "double values",
                                                        "vectors",
                                                        "matrices",
                                                        "swizzled reads",
                                                        "write masks",
                                                        "constructors",
                                                        "common built-ins",
                                                        "integer built-ins",
                                                        "geometric built-ins",
                                                        "relational built-ins",
                                                        "inexact built-ins",
                                                        "bit built-ins",
                                                        "if/else",
                                                        "for loops",
                                                        "while loops",
                                                        "do-while loops",
                                                        "break",
                                                        "continue",
                                                        "switch",
                                                        "ternary",
                                                        "short-circuit operators",
                                                        "in parameters",
                                                        "out parameters",
                                                        "inout parameters",
                                                        "early returns",
                                                        "local arrays",
                                                        "uniform arrays",
                                                        "arrays of arrays",
                                                        "structures",
                                                        "constant indexes",
                                                        "run-time indexes",
                                                        "compound assignments",
                                                        "double-to-int conversions",
                                                        "uniform blocks",
                                                        "storage buffers",
                                                        "images"};
    return construct < kConstructCount ? kNames[construct] : "?";
}

const std::vector<InexactBound>& InexactBounds() {
    // The back end computes these with the math unit's approximations;
    // the bounds are generous beside their documented precision so that
    // the arithmetic after them stays inside.
    static const std::vector<InexactBound> kBounds = {
        {"/", 1e-5},   {"sqrt", 1e-5},   {"inversesqrt", 1e-5}, {"exp", 1e-4}, {"exp2", 1e-4},
        {"log", 1e-4}, {"log2", 1e-4},   {"sin", 1e-4},         {"cos", 1e-4}, {"pow", 1e-3},
        {"mix", 1e-5}, {"length", 1e-5}, {"normalize", 1e-5}};
    return kBounds;
}

std::string GeneratedProgram::Source(bool folded) const {
    std::string out;
    size_t declared = 0;
    bool inBlock = false;
    for (const Line& line : lines) {
        const std::string& t = line.text;
        // A block's opening and closing lines go, its members become
        // constants as the default block's uniforms do.
        const bool opensBlock = t.rfind("layout(std", 0) == 0 && t.back() == '{';
        if (folded && (opensBlock || (inBlock && t == "};"))) {
            inBlock = opensBlock;
            continue;
        }
        if (folded && (inBlock || t.rfind("uniform ", 0) == 0) && declared < uniforms.size()) {
            // A constant of the uniform's value in place of its declaration.
            const Uniform& u = uniforms[declared++];
            out += "const " + u.type + " " + u.name;
            if (u.elements == 0) {
                out += " = " + u.literals[0] + ";\n";
                continue;
            }
            const std::string size = "[" + std::to_string(u.elements) + "]";
            out += size + " = " + u.type + size + "(";
            for (size_t e = 0; e < u.literals.size(); ++e) out += (e ? ", " : "") + u.literals[e];
            out += ");\n";
            continue;
        }
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] != '\x01') {
                out += t[i];
                continue;
            }
            const size_t end = t.find('\x02', i);
            out += uniforms[std::stoul(t.substr(i + 1, end - i - 1))].name;
            i = end;
        }
        out += '\n';
    }
    return out;
}

std::vector<uint32_t> BlockWords(const GeneratedProgram& program, UniformBlock block) {
    std::vector<uint32_t> words;
    for (const Uniform& u : program.uniforms) {
        if (u.block != block) continue;
        const bool packed = block == UniformBlock::kStorageBuffer && !program.storageStd140 &&
                            u.elements != 0 && u.type.find("vec") == std::string::npos;
        if (!packed) {
            words.resize((words.size() + 3) / 4 * 4);
            words.insert(words.end(), u.words.begin(), u.words.end());
            continue;
        }
        for (size_t at = 0; at < u.words.size(); at += 4) words.push_back(u.words[at]);
    }
    words.resize((words.size() + 3) / 4 * 4);
    return words;
}

GeneratedProgram Generate(uint64_t seed, FuzzStage stage, bool straightLine) {
    return Generator(seed, stage, straightLine).Run();
}

}  // namespace glsl_fuzz
