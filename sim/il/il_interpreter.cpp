#include "sim/il/il_interpreter.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

#include "compiler/il/il_opcode.h"
#include "sim/convert/sim_conversions.h"

namespace sim_il {

namespace {

// The texel index `x` of an axis of `size` texels after wrapping;
// `*outside` is set outside a clamp-to-border axis.
uint32_t WrapTexel(int64_t x, uint32_t size, SamplerState::Wrap mode, bool* outside) {
    const int64_t n = size == 0 ? 1 : size;
    switch (mode) {
        case SamplerState::kRepeat:
            return static_cast<uint32_t>(((x % n) + n) % n);
        case SamplerState::kClampToEdge:
            return static_cast<uint32_t>(std::clamp<int64_t>(x, 0, n - 1));
        case SamplerState::kClampToBorder:
            if (x < 0 || x >= n) *outside = true;
            return static_cast<uint32_t>(std::clamp<int64_t>(x, 0, n - 1));
    }
    return 0;
}

// Register types of the tessellation stages' registers.
constexpr uint32_t kPatchInputType = 13;
constexpr uint32_t kPatchOutputType = 30;
constexpr uint32_t kInvocationIdType = 15;
// A geometry invocation's instance: its gl_InvocationID.
constexpr uint32_t kInstanceIdType = 27;
constexpr uint32_t kPatchVertexCountType = 35;
constexpr uint32_t kTessCoordType = 18;
constexpr uint32_t kEmitVertex = 303;
// EndPrimitive(): the next emitted vertex starts a primitive; the
// interpreter keeps the emitted vertices alone, which it leaves as they are.
constexpr uint32_t kEndPrimitive = 301;
constexpr uint32_t kBindingResourceType = 19;
// barrier() and the memory barriers, their flags in token bits 17 on: none
// (a control stage's barrier()) or bit 0 (a work group's) make the
// invocations wait for each other; the others are memory fences alone.
constexpr uint32_t kBarrier = 360;
bool WaitsForOthers(const ILInstruction& in) {
    const uint32_t flags = (static_cast<uint32_t>(in.Token()) >> 17) & 0xF;
    return flags == 0 || (flags & 1) != 0;
}

bool Compare(uint32_t kind, double a, double b, bool* known) {
    *known = true;
    switch (kind) {
        case 1:
            return a > b;
        case 2:
            return a == b;
        case 3:
            return a >= b;
        case 4:
            return a < b;
        case 5:
            return a != b;
        case 6:
            return a <= b;
        default:
            *known = false;
            return false;
    }
}

// The single-precision operations that count denormals as zero when the
// float mode flushes them: arithmetic, the built-ins of the math unit,
// rounding, dot products, comparisons (4 and 216 on their compared
// sources), minimum and maximum.
bool FlushesDenormals(uint32_t op) {
    static constexpr uint16_t kOpcodes[] = {4,  12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24,
                                            25, 26, 27, 28, 29, 35, 36, 37, 38, 39, 40, 41, 42,
                                            43, 44, 45, 46, 47, 48, 49, 50, 51, 53, 54, 216};
    // A bit per opcode below 256: every instruction asks.
    static constexpr std::array<uint64_t, 4> kBits = [] {
        std::array<uint64_t, 4> bits{};
        for (const uint16_t o : kOpcodes) bits[o / 64] |= uint64_t{1} << (o % 64);
        return bits;
    }();
    return op < 256 && ((kBits[op / 64] >> (op % 64)) & 1) != 0;
}

// The single-precision opcodes of the list above whose results are
// arithmetic: not the compares (4, 216), maximum and minimum (36, 37).
bool CountsOverflows(uint32_t op) {
    return FlushesDenormals(op) && op != 4 && op != 216 && op != 36 && op != 37;
}

bool AllFinite(const Vec4* src, uint32_t n) {
    for (uint32_t s = 0; s < n; ++s)
        for (uint32_t c = 0; c < 4; ++c)
            if (!std::isfinite(AsFloat(src[s][c]))) return false;
    return true;
}

float FlushDenormal(float x) {
    return std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x;
}

// The number type of a source for modifiers and comparisons.
enum class Number { kFloat, kSigned, kUnsigned };

Number SourceNumber(uint32_t opcode, uint32_t source) {
    switch (opcode) {
        case 224:
            return Number::kFloat;
        case 225:
            return Number::kSigned;
        case 226:
            return Number::kUnsigned;
        default:
            break;
    }
    switch (ILOpcodeSourceDataType(opcode, source)) {
        case 2:
            return Number::kSigned;
        case 3:
            return Number::kUnsigned;
        default:
            return Number::kFloat;
    }
}

double Value(uint32_t word, Number n) {
    switch (n) {
        case Number::kFloat:
            return AsFloat(word);
        case Number::kSigned:
            return static_cast<int32_t>(word);
        default:
            return word;
    }
}

// Whether a two-source comparison reads one operand twice (the same
// register, components and modifiers, at no run-time index): a NaN test.
bool SelfComparison(const ILInstruction& in) {
    const ILOperand a = in.GetSource(0);
    return a == in.GetSource(1) && !ILBit(a, kILSrcRelative) &&
           (!ILBit(a, kILSrcOffset) || in.GetSourceOffset(0) == in.GetSourceOffset(1));
}

}  // namespace

bool Interpreter::Fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    return false;
}

bool Interpreter::RelativeIndex(const ILOperand& r, int64_t constant, int64_t* index) {
    if (ILOperandType(r) != kILRegTemporary && ILOperandType(r) != kILRegInput)
        return Fail("relative indices other than temporaries and inputs are not supported");
    // The index operand's constant is its own element offset when it has
    // one, else a displacement of the address.
    const bool element = ILBit(r, kILSrcOffset);
    const uint32_t selector = ILSwizzleSelector(ILOperandSwizzle(r), 0);
    uint32_t v = 0;
    if (element && ILOperandType(r) == kILRegTemporary) {
        // An index held in an indexed temporary array.
        if (constant < 0 || constant > 0xFFFFFFFFll) return Fail("index register out of range");
        v = temporaryArrays[{ILOperandIndex(r), static_cast<uint32_t>(constant)}][selector];
    } else {
        const auto reg = static_cast<uint32_t>(ILOperandIndex(r) + (element ? constant : 0));
        v = (ILOperandType(r) == kILRegInput ? inputs[reg] : temporaries[reg])[selector];
    }
    *index += static_cast<int32_t>(v) + (element ? 0 : constant);
    return true;
}

bool Interpreter::SourceVertex(const ILInstruction& in, uint32_t s, uint32_t* out) {
    const ILOperand w = in.GetSource(s);
    if (ILOperandType(w) != kILRegInput && ILOperandType(w) != kILRegOutput)
        return Fail("second indices of other than inputs and outputs");
    int64_t vertex = ILBit(w, kILSrcSecondOffset) ? in.GetSourceSecondOffset(s) : 0;
    if (ILBit(w, kILSrcSecondIndex) &&
        !RelativeIndex(in.GetSourceSecondIndex(s), in.GetSourceSecondIndexOffset(s), &vertex))
        return false;
    if (vertex < 0 || vertex > 0xFFFFFFFFll) return Fail("vertex index out of range");
    *out = static_cast<uint32_t>(vertex);
    return true;
}

bool Interpreter::SourceIndex(const ILInstruction& in, uint32_t s, uint64_t* out) {
    const ILOperand w = in.GetSource(s);
    int64_t index = ILOperandType(w) == kILRegConstantBuffer ? 0 : ILOperandIndex(w);
    if (ILBit(w, kILSrcRelative) &&
        !RelativeIndex(in.GetSourceRelativeIndex(s), in.GetSourceRelativeIndexOffset(s), &index))
        return false;
    if (ILBit(w, kILSrcOffset)) index += in.GetSourceOffset(s);
    if (index < 0 || index > 0xFFFFFFFFll) return Fail("source index out of range");
    *out = static_cast<uint64_t>(index);
    return true;
}

bool Interpreter::ArrayRegister(const ILInstruction& in, uint32_t n, bool destination,
                                uint32_t* out) {
    const ILOperand w = destination ? in.GetDestination(n) : in.GetSource(n);
    int64_t element = 0;
    if (destination) {
        if (ILBit(w, kILDstRelative) &&
            !RelativeIndex(in.GetDestinationRelativeIndex(n),
                           in.GetDestinationRelativeIndexOffset(n), &element))
            return false;
        if (ILBit(w, kILDstOffset)) element += in.GetDestinationOffset(n);
    } else {
        if (ILBit(w, kILSrcRelative) &&
            !RelativeIndex(in.GetSourceRelativeIndex(n), in.GetSourceRelativeIndexOffset(n),
                           &element))
            return false;
        if (ILBit(w, kILSrcOffset)) element += in.GetSourceOffset(n);
    }
    if (element < 0 || element > 0xFFFFFFFFll) return Fail("temporary array index out of range");
    *out = static_cast<uint32_t>(element);
    return true;
}

bool Interpreter::Read(const ILInstruction& in, uint32_t s, Vec4* out) {
    const ILOperand w = in.GetSource(s);
    uint64_t index = ILOperandIndex(w);
    const bool inArray =
        ILOperandType(w) == kILRegTemporary && (ILBit(w, kILSrcRelative) || ILBit(w, kILSrcOffset));
    if (inArray) {
        uint32_t reg = 0;
        if (!ArrayRegister(in, s, false, &reg)) return false;
        index = reg;
    } else if (ILOperandType(w) != kILRegImmediate && !SourceIndex(in, s, &index)) {
        return false;
    }
    Vec4 raw{};
    switch (ILOperandType(w)) {
        case kILRegTemporary:
            raw = inArray ? temporaryArrays[{ILOperandIndex(w), static_cast<uint32_t>(index)}]
                          : temporaries[index];
            break;
        case kILRegInput:
        case kILRegOutput: {
            // A second index names a vertex of the primitive or patch.
            const bool input = ILOperandType(w) == kILRegInput;
            if (ILBit(w, kILSrcSecondIndex) || ILBit(w, kILSrcSecondOffset)) {
                uint32_t vertex = 0;
                if (!SourceVertex(in, s, &vertex)) return false;
                raw = (input ? vertexInputs : vertexOutputs)[{vertex, static_cast<uint32_t>(index)}];
            } else {
                raw = (input ? inputs : outputs)[index];
            }
            break;
        }
        case kILRegConstantRegister:
            raw = constants[index];
            break;
        case kILRegConstantBuffer: {
            const auto buffer = constantBuffers.find(ILOperandIndex(w));
            if (buffer == constantBuffers.end() || index >= buffer->second.size())
                return Fail("constant-buffer read outside buffer " +
                            std::to_string(ILOperandIndex(w)));
            raw = buffer->second[index];
            break;
        }
        case kPatchInputType:
            raw = patchInputs[index];
            break;
        case kPatchOutputType:
            raw = patchOutputs[index];
            break;
        case kInvocationIdType:
        case kInstanceIdType:
            raw = {invocationId, invocationId, invocationId, invocationId};
            break;
        case kPatchVertexCountType:
            raw = {patchVertexCount, patchVertexCount, patchVertexCount, patchVertexCount};
            break;
        case kTessCoordType:
            raw = tessCoord;
            break;
        case kILRegPredicate:
            raw = predicates[index];
            break;
        case kILRegImmediate:
            for (uint32_t c = 0; c < 4; ++c) raw[c] = in.GetSourceLiteral(s, index == 1 ? 0 : c);
            break;
        default:
            return Fail("source register type " + std::to_string(ILOperandType(w)) +
                        " is not supported");
    }
    const uint32_t swizzle = ILOperandSwizzle(w);
    const Number number = SourceNumber(in.Opcode(), s);
    // Double sources (data type 8): the modifiers act on the sign bit of
    // each double, in the high words.
    const bool isDouble = ILOpcodeSourceDataType(in.Opcode(), s) == 8;
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t v = raw[ILSwizzleSelector(swizzle, c)];
        if (isDouble) {
            if (c % 2 == 1 && ILBit(w, kILSrcAbsolute)) v &= 0x7FFFFFFFu;
            if (c % 2 == 1 && ILBit(w, kILSrcNegate)) v ^= 0x80000000u;
            (*out)[c] = v;
            continue;
        }
        if (ILBit(w, kILSrcAbsolute)) {
            if (number == Number::kFloat)
                v &= 0x7FFFFFFFu;
            else if (static_cast<int32_t>(v) < 0)
                v = 0u - v;
        }
        if (ILBit(w, kILSrcNegate)) v = number == Number::kFloat ? v ^ 0x80000000u : 0u - v;
        (*out)[c] = v;
    }
    return true;
}

Vec4* Interpreter::Target(ILOperand w) {
    const uint32_t index = ILOperandIndex(w);
    switch (ILOperandType(w)) {
        case kILRegTemporary:
            return &temporaries[index];
        case kILRegOutput:
            return &outputs[index];
        case kPatchOutputType:
            return &patchOutputs[index];
        case kILRegPredicate:
            return &predicates[index];
        default:
            return nullptr;
    }
}

uint32_t Interpreter::EffectiveMask(const ILInstruction& in, uint32_t d) {
    uint32_t mask = ILOperandWriteMask(in.GetDestination(d));
    if (ILTokenBit(in.Token(), 15)) {
        const ILOperand p = in.GetPredicate();
        const Vec4 predicate = predicates[ILOperandIndex(p)];
        const bool inverted = ILBit(p, kILSrcNegate);
        for (uint32_t c = 0; c < 4; ++c) {
            const bool on = predicate[ILSwizzleSelector(ILOperandSwizzle(p), c)] != 0;
            if (on == inverted) mask &= ~(1u << c);
        }
    }
    return mask;
}

bool Interpreter::Write(const ILInstruction& in, uint32_t d, const Vec4& value) {
    ILOperand w = in.GetDestination(d);
    Vec4* target = nullptr;
    Vec4* bounds = nullptr;
    if (ILOperandType(w) == kILRegTemporary &&
        (ILBit(w, kILDstRelative) || ILBit(w, kILDstOffset))) {
        uint32_t reg = 0;
        if (!ArrayRegister(in, d, true, &reg)) return false;
        target = &temporaryArrays[{ILOperandIndex(w), reg}];
    } else {
        int64_t index = ILOperandIndex(w);
        if (ILBit(w, kILDstRelative) &&
            !RelativeIndex(in.GetDestinationRelativeIndex(d),
                           in.GetDestinationRelativeIndexOffset(d), &index))
            return false;
        if (ILBit(w, kILDstOffset)) index += in.GetDestinationOffset(d);
        if (index < 0 || index > 0xFFFFFFFFll) return Fail("destination index out of range");
        w = ILWithIndex(w, static_cast<uint32_t>(index));
        target = Target(w);
        if (boundReorderedSums && ILOperandType(w) == kILRegTemporary)
            bounds = &sumBounds_[static_cast<uint32_t>(index)];
    }
    if (target == nullptr)
        return Fail("destination register type " + std::to_string(ILOperandType(w)) +
                    " is not supported");
    const uint32_t mask = EffectiveMask(in, d);
    for (uint32_t c = 0; c < 4; ++c) {
        if (!((mask >> c) & 1)) continue;
        if (finiteSources_ && !std::isfinite(AsFloat(value[c]))) {
            ++overflows;
            finiteSources_ = false;
        }
        uint32_t v = flushResults_ ? AsWord(FlushDenormal(AsFloat(value[c]))) : value[c];
        // Saturation clamps a float result into 0..1 (NaN becomes 0).
        if (ILBit(w, kILDstSaturate)) {
            const float x = AsFloat(v);
            v = AsWord(!(x > 0.0f) ? 0.0f : x > 1.0f ? 1.0f : x);
        }
        (*target)[c] = v;
        // A saturated result is a term of its own.
        if (bounds != nullptr)
            (*bounds)[c] = sumBoundsWritten_ && !ILBit(w, kILDstSaturate)
                               ? AsWord(pendingSumBounds_[c])
                               : 0;
    }
    return true;
}

uint32_t* Interpreter::ImageTexel(ILOperand operand, const Vec4& coordinate) {
    if (ILOperandType(operand) != kBindingResourceType) return nullptr;
    const auto found = images.find(ILOperandIndex(operand));
    if (found == images.end()) return nullptr;
    Texture& t = found->second;
    const auto x = static_cast<int32_t>(coordinate[0]);
    const auto y = t.height > 1 ? static_cast<int32_t>(coordinate[1]) : 0;
    const auto z = t.Slices() > 1 ? static_cast<int32_t>(coordinate[2]) : 0;
    if (x < 0 || y < 0 || z < 0 || static_cast<uint32_t>(x) >= t.width ||
        static_cast<uint32_t>(y) >= t.height || static_cast<uint32_t>(z) >= t.Slices()) {
        Fail("image access outside image " + std::to_string(ILOperandIndex(operand)));
        return nullptr;
    }
    return t.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z))
        .data();
}

bool Interpreter::MemoryOperand(const ILInstruction& in, bool destination, uint32_t n,
                                ILOperand* out) {
    ILOperand w = destination ? in.GetDestination(n) : in.GetSource(n);
    int64_t index = ILOperandIndex(w);
    const bool relative = ILBit(w, destination ? kILDstRelative : kILSrcRelative);
    if (relative && !RelativeIndex(destination ? in.GetDestinationRelativeIndex(n)
                                               : in.GetSourceRelativeIndex(n),
                                   destination ? in.GetDestinationRelativeIndexOffset(n)
                                               : in.GetSourceRelativeIndexOffset(n),
                                   &index))
        return false;
    if (index < 0 || index > 0xFFFFFFFFll) return Fail("memory operand index out of range");
    *out = ILWithIndex(w, static_cast<uint32_t>(index));
    return true;
}

uint32_t* Interpreter::MemoryWord(ILOperand operand, uint32_t byteAddress) {
    const auto found = memory.find({ILOperandType(operand), ILOperandIndex(operand)});
    if (found == memory.end() || byteAddress % 4 != 0 || byteAddress / 4 >= found->second.size()) {
        Fail("memory access outside memory " + std::to_string(ILOperandIndex(operand)) +
             " at byte " + std::to_string(byteAddress));
        return nullptr;
    }
    return &found->second[byteAddress / 4];
}

float Interpreter::SourceSumBound(const ILInstruction& in, uint32_t s, uint32_t c, float value) {
    const ILOperand w = in.GetSource(s);
    float bound = 0.0f;
    if (ILOperandType(w) == kILRegTemporary && !ILBit(w, kILSrcRelative) &&
        !ILBit(w, kILSrcOffset))
        bound = AsFloat(sumBounds_[ILOperandIndex(w)][ILSwizzleSelector(ILOperandSwizzle(w), c)]);
    return std::fmax(bound, std::fabs(value));
}

float Interpreter::BoundSum(uint32_t c, float result, float bound) {
    bound = std::fmax(bound, std::fabs(result));
    pendingSumBounds_[c] = bound;
    sumBoundsWritten_ = true;
    if (!std::isfinite(result) || !std::isfinite(bound) || bound == 0.0f) return result;
    const int exponent = std::ilogb(bound) - 23;
    if (exponent < -126) return result;
    const double unit = std::ldexp(1.0, exponent);
    const double units = static_cast<double>(result) / unit;
    if (units == std::trunc(units)) return result;
    // A zero takes the sign of the unrounded value (the host's floor may
    // give -0 when it rounds down).
    const double rounded = std::copysign(
        std::fegetround() == FE_UPWARD ? std::ceil(units) : std::floor(units), units);
    return static_cast<float>(rounded * unit);
}

bool Interpreter::Execute(const ILInstruction& in) {
    const uint32_t op = in.Opcode();
    sumBoundsWritten_ = false;
    const uint32_t sources = in.SourceCount();
    Vec4 src[4] = {};
    const bool flush = flushSingleDenormals && FlushesDenormals(op);
    // A compare-and-select and a compare give bits, not floats.
    flushResults_ = flush && op != 4 && op != 216;
    struct ResultFlush {
        bool& on;
        ~ResultFlush() { on = false; }
    } resultFlush{flushResults_};
    finiteSources_ = false;
    auto readAll = [&](uint32_t n) {
        for (uint32_t s = 0; s < n; ++s)
            if (!Read(in, s, &src[s])) return false;
        finiteSources_ = CountsOverflows(op) && AllFinite(src, n);
        return true;
    };
    auto each = [&](auto f) {
        Vec4 r{};
        for (uint32_t c = 0; c < 4; ++c) r[c] = f(c);
        return r;
    };
    auto f = [&](uint32_t s, uint32_t c) {
        return flush ? FlushDenormal(AsFloat(src[s][c])) : AsFloat(src[s][c]);
    };
    auto fused = [](float a, float b, float c) {
        volatile float r = std::fmaf(a, b, c);
        return static_cast<float>(r);
    };
    // a * b + c as a native multiply-add: rounded once when they are fused.
    auto madd = [&](float a, float b, float c) {
        return fuseMultiplyAdds ? fused(a, b, c) : a * b + c;
    };
    auto i = [&](uint32_t s, uint32_t c) { return static_cast<int32_t>(src[s][c]); };
    auto u = [&](uint32_t s, uint32_t c) { return src[s][c]; };
    const uint32_t kind = ILTokenCompareKind(in.Token());
    switch (op) {
        case 1:
        case 2:
        case 3:
            // Moves of float, signed and unsigned data: the bits as they are.
            if (!readAll(1)) return false;
            if (boundReorderedSums) {
                for (uint32_t c = 0; c < 4; ++c)
                    pendingSumBounds_[c] = SourceSumBound(in, 0, c, AsFloat(src[0][c]));
                sumBoundsWritten_ = true;
            }
            return Write(in, 0, src[0]);
        case 4:
        case 5:
        case 6: {
            // Compare and select on floats, signed or unsigned integers.
            if (!readAll(4)) return false;
            bool known = true;
            Vec4 r{};
            for (uint32_t c = 0; c < 4; ++c) {
                bool on = op == 4   ? Compare(kind, f(0, c), f(1, c), &known)
                          : op == 5 ? Compare(kind, i(0, c), i(1, c), &known)
                                    : Compare(kind, u(0, c), u(1, c), &known);
                if (op == 4 && ((ILOperandWriteMask(in.GetDestination(0)) >> c) & 1))
                    on = on != NoteComparedFloats(f(0, c), f(1, c), SelfComparison(in), on);
                r[c] = on ? src[2][c] : src[3][c];
            }
            if (!known) return Fail("unknown compare kind");
            return Write(in, 0, r);
        }
        case 7:
            // Per component: source 1 where the test on source 0 passes
            // (sense 1: zero, 2: non-zero), else source 2.
            if (!readAll(3)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             const bool zero = src[0][c] == 0;
                             const bool passes =
                                 ILTokenConditionSelector(in.Token()) == 1 ? zero : !zero;
                             return passes ? src[1][c] : src[2][c];
                         }));
        case 8:
            // Component c from the first selected component of source c.
            if (!readAll(4)) return false;
            return Write(in, 0, each([&](uint32_t c) { return src[c][0]; }));
        case 24:
            if (!readAll(1)) return false;
            return Write(in, 0, each([&](uint32_t c) { return AsWord(std::exp2(f(0, c))); }));
        case 28:
            if (!readAll(1)) return false;
            return Write(in, 0, each([&](uint32_t c) { return AsWord(std::log2(f(0, c))); }));
        case 35:
            // Multiply, round, then add: the same as the two instructions
            // (rounded once when multiply-adds are fused).
            if (!readAll(3)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             if (fuseMultiplyAdds) return AsWord(fused(f(0, c), f(1, c), f(2, c)));
                             const float product = f(0, c) * f(1, c);
                             if (!boundReorderedSums) return AsWord(product + f(2, c));
                             return AsWord(BoundSum(c, product + f(2, c),
                                                    std::fmax(std::fabs(product),
                                                              SourceSumBound(in, 2, c, f(2, c)))));
                         }));
        case 36:
        case 37:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             const bool firstLarger = f(0, c) > f(1, c);
                             return (op == 36) == firstLarger ? src[0][c] : src[1][c];
                         }));
        case 9:
        case 10:
        case 59:
        case 60:
        case 61:
        case 64:
        case 65:
        case 223: {
            // Doubles: double k in components 2k (low) and 2k + 1 (high).
            // Writing both doubles reads double k of each source; writing
            // one reads the first. A compare writes double k's result into
            // component k; a select's condition for double k is component k
            // of source 0.
            if (!readAll(op == 10 || op == 61 ? 3 : op == 9 ? 1 : 2)) return false;
            const uint32_t mask = ILOperandWriteMask(in.GetDestination(0));
            const bool both = op == 223 || ((mask & 0x3) != 0 && (mask & 0xC) != 0);
            auto value = [&](uint32_t s, uint32_t k) {
                const uint32_t j = both ? k : 0;
                const uint64_t bits = uint64_t{src[s][2 * j]} | (uint64_t{src[s][2 * j + 1]} << 32);
                double d;
                __builtin_memcpy(&d, &bits, 8);
                return d;
            };
            Vec4 r = {};
            bool known = true;
            for (uint32_t k = 0; k < 2; ++k) {
                if (op == 223) {
                    const bool on = Compare(kind, value(0, k), value(1, k), &known);
                    r[k] =
                        on != NoteComparedFloats(value(0, k), value(1, k), SelfComparison(in), on)
                            ? 0xFFFFFFFFu
                            : 0;
                    continue;
                }
                double v = 0;
                switch (op) {
                    case 9:
                        v = value(0, k);
                        break;
                    case 10:
                        v = src[0][k] != 0 ? value(1, k) : value(2, k);
                        break;
                    case 59:
                        v = value(0, k) + value(1, k);
                        break;
                    case 60:
                        v = value(0, k) * value(1, k);
                        break;
                    case 61:
                        v = std::fma(value(0, k), value(1, k), value(2, k));
                        break;
                    case 64:
                        v = std::fmin(value(0, k), value(1, k));
                        break;
                    default:
                        v = std::fmax(value(0, k), value(1, k));
                        break;
                }
                if ((op == 59 || op == 60 || op == 61) && !std::isfinite(v) &&
                    std::isfinite(value(0, k)) && std::isfinite(value(1, k)) &&
                    (op != 61 || std::isfinite(value(2, k))))
                    ++overflows;
                uint64_t bits;
                __builtin_memcpy(&bits, &v, 8);
                r[2 * k] = static_cast<uint32_t>(bits);
                r[2 * k + 1] = static_cast<uint32_t>(bits >> 32);
            }
            if (!known) return Fail("unknown compare kind");
            return Write(in, 0, r);
        }
        case 12:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             const float sum = f(0, c) + f(1, c);
                             if (!boundReorderedSums) return AsWord(sum);
                             return AsWord(BoundSum(c, sum,
                                                    std::fmax(SourceSumBound(in, 0, c, f(0, c)),
                                                              SourceSumBound(in, 1, c, f(1, c)))));
                         }));
        case 38:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) { return AsWord(f(0, c) * f(1, c)); }));
        case 192:
        case 197: {
            // Double to single writes double k's result into component k;
            // single to double reads component k for double k.
            if (!readAll(1)) return false;
            Vec4 r{};
            for (uint32_t k = 0; k < 2; ++k) {
                if (op == 192) {
                    const uint64_t bits =
                        uint64_t{src[0][2 * k]} | (uint64_t{src[0][2 * k + 1]} << 32);
                    double d;
                    __builtin_memcpy(&d, &bits, 8);
                    r[k] = AsWord(static_cast<float>(d));
                } else {
                    const double d = f(0, k);
                    uint64_t bits;
                    __builtin_memcpy(&bits, &d, 8);
                    r[2 * k] = static_cast<uint32_t>(bits);
                    r[2 * k + 1] = static_cast<uint32_t>(bits >> 32);
                }
            }
            return Write(in, 0, r);
        }
        case 43:
            if (!readAll(1)) return false;
            return Write(in, 0, each([&](uint32_t c) { return AsWord(1.0f / f(0, c)); }));
        case 45:
            if (!readAll(1)) return false;
            return Write(in, 0, each([&](uint32_t c) { return AsWord(std::floor(f(0, c))); }));
        case 82:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) { return u(0, c) + u(1, c); }));
        case 84:
            if (!readAll(3)) return false;
            return Write(in, 0, each([&](uint32_t c) { return u(0, c) * u(1, c) + u(2, c); }));
        case 85:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             return static_cast<uint32_t>(i(0, c) > i(1, c) ? i(0, c) : i(1, c));
                         }));
        case 91: {
            if (!readAll(2)) return false;
            Vec4 q{}, r{};
            const uint32_t mask =
                ILOperandWriteMask(in.GetDestination(0)) | ILOperandWriteMask(in.GetDestination(1));
            for (uint32_t c = 0; c < 4; ++c) {
                if (!((mask >> c) & 1)) continue;
                // A zero divisor gives all ones and leaves the dividend.
                q[c] = u(1, c) == 0 ? 0xFFFFFFFFu : u(0, c) / u(1, c);
                r[c] = u(1, c) == 0 ? u(0, c) : u(0, c) % u(1, c);
            }
            return Write(in, 0, q) && Write(in, 1, r);
        }
        case 88:
            if (!readAll(1)) return false;
            return Write(in, 0, each([&](uint32_t c) { return 0u - u(0, c); }));
        case 89:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) { return u(0, c) + u(1, c); }));
        case 90:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) { return u(0, c) - u(1, c); }));
        case 93:
            if (!readAll(2)) return false;
            return Write(in, 0,
                         each([&](uint32_t c) { return u(0, c) > u(1, c) ? u(0, c) : u(1, c); }));
        case 210:
            if (!readAll(1)) return false;
            return Write(in, 0, each([&](uint32_t c) { return ~u(0, c); }));
        case 214:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) { return u(0, c) >> (u(1, c) & 31); }));
        case 94:
            if (!readAll(2)) return false;
            return Write(in, 0,
                         each([&](uint32_t c) { return u(0, c) < u(1, c) ? u(0, c) : u(1, c); }));
        case 95: {
            if (!readAll(2)) return false;
            Vec4 high{}, low{};
            for (uint32_t c = 0; c < 4; ++c) {
                const uint64_t p = uint64_t{u(0, c)} * u(1, c);
                high[c] = static_cast<uint32_t>(p >> 32);
                low[c] = static_cast<uint32_t>(p);
            }
            return Write(in, 0, high) && Write(in, 1, low);
        }
        case 144:
            if (!readAll(1)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             return static_cast<uint32_t>(
                                 sim_convert::FloatToInteger(f(0, c), INT32_MIN, INT32_MAX));
                         }));
        case 150:
        case 151:
        case 152:
        case 153:
        case 159:
        case 160:
        case 161:
        case 162: {
            // Integer to float, rounded to nearest even or, for the further
            // forms, down, up or toward zero.
            if (!readAll(1)) return false;
            using sim_convert::Rounding;
            static constexpr Rounding kModes[4] = {Rounding::kNearestEven, Rounding::kDown,
                                                   Rounding::kUp, Rounding::kTowardZero};
            const bool isSigned = op <= 153;
            const Rounding mode = kModes[op - (isSigned ? 150 : 159)];
            return Write(in, 0, each([&](uint32_t c) {
                             return AsWord(isSigned ? sim_convert::SignedToFloat(i(0, c), mode)
                                                    : sim_convert::UnsignedToFloat(u(0, c), mode));
                         }));
        }
        case 13:
        case 14:
        case 15:
        case 17:
        case 25:
        case 26:
        case 29:
        case 44:
        case 46:
        case 47:
        case 48:
        case 49:
        case 50:
        case 53:
        case 54: {
            if (!readAll(1)) return false;
            auto apply = [op](float x) -> float {
                switch (op) {
                    case 13:
                        return std::acos(x);
                    case 14:
                        return std::asin(x);
                    case 15:
                        return std::atan(x);
                    case 17:
                        return std::cos(x);
                    case 25:
                        return std::exp(x);
                    case 26:
                        return x - std::floor(x);
                    case 29:
                        return std::log(x);
                    case 44: {
                        // Halves to even whatever the host's rounding mode.
                        if (std::fabs(x - std::trunc(x)) == 0.5f)
                            return 2.0f * std::round(x * 0.5f);
                        return std::round(x);
                    }
                    case 46:
                        return std::ceil(x);
                    case 47:
                        return std::trunc(x);
                    case 48:
                        return 1.0f / std::sqrt(x);
                    case 49:
                        return x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f;
                    case 50:
                        return std::sin(x);
                    case 53:
                        return std::sqrt(x);
                    default:
                        return std::tan(x);
                }
            };
            return Write(in, 0, each([&](uint32_t c) { return AsWord(apply(f(0, c))); }));
        }
        case 23:
            // Homogeneous dot product: xyz of both, plus w of source 1,
            // summed in the native code's order (x, w, z, y).
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t) {
                             float sum = f(0, 0) * f(1, 0) + f(1, 3);
                             sum = madd(f(0, 2), f(1, 2), sum);
                             return AsWord(madd(f(0, 1), f(1, 1), sum));
                         }));
        case 51:
            // Cosine into x, sine into y.
            if (!readAll(1)) return false;
            return Write(in, 0, {AsWord(std::cos(f(0, 0))), AsWord(std::sin(f(0, 1))), 0, 0});
        case 18:
            if (!readAll(2)) return false;
            return Write(in, 0,
                         {AsWord(madd(f(0, 1), f(1, 2), -(f(0, 2) * f(1, 1)))),
                          AsWord(madd(f(0, 2), f(1, 0), -(f(0, 0) * f(1, 2)))),
                          AsWord(madd(f(0, 0), f(1, 1), -(f(0, 1) * f(1, 0)))), 0});
        case 20:
        case 21:
        case 22:
        case 39:
        case 40:
        case 41: {
            // Dot products of 2, 3 or 4 components, replicated; normalize
            // divides by the square root of the same sum.
            const bool dot = op <= 22;
            if (!readAll(dot ? 2 : 1)) return false;
            const uint32_t n = (dot ? op - 20 : op - 39) + 2;
            float sum = 0;
            if (dot) {
                // Summed as the native code sums them: x, then w, z, y.
                static constexpr uint32_t kOrder[4] = {0, 3, 2, 1};
                for (uint32_t c : kOrder)
                    if (c < n) sum = madd(f(0, c), f(1, c), sum);
                return Write(in, 0, each([&](uint32_t) { return AsWord(sum); }));
            }
            for (uint32_t c = 0; c < n; ++c) sum = madd(f(0, c), f(0, c), sum);
            const float scale = 1.0f / std::sqrt(sum);
            return Write(in, 0,
                         each([&](uint32_t c) { return AsWord(c < n ? f(0, c) * scale : 0); }));
        }
        case 27:
            if (!readAll(3)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             return AsWord(f(0, c) * f(1, c) + (1.0f - f(0, c)) * f(2, c));
                         }));
        case 42:
            if (!readAll(2)) return false;
            return Write(in, 0,
                         each([&](uint32_t c) { return AsWord(std::pow(f(0, c), f(1, c))); }));
        case 99:
            if (!readAll(1)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             return u(0, c) == 0 ? 0xFFFFFFFFu
                                                 : static_cast<uint32_t>(__builtin_ctz(u(0, c)));
                         }));
        case 113:
            if (!readAll(1)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             return static_cast<uint32_t>(__builtin_popcount(u(0, c)));
                         }));
        case 114:
            if (!readAll(1)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             uint32_t v = u(0, c), r = 0;
                             for (int b = 0; b < 32; ++b) r |= ((v >> b) & 1u) << (31 - b);
                             return r;
                         }));
        case 77:
        case 78:
        case 79:
        case 80:
        case 81: {
            // Float to half-float bits, rounded toward zero (77), to nearest
            // even (78), up (79) or down (80); and back (81), exactly.
            if (!readAll(1)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             if (op != 81) {
                                 using sim_convert::Rounding;
                                 static constexpr Rounding kModes[4] = {
                                     Rounding::kTowardZero, Rounding::kNearestEven, Rounding::kUp,
                                     Rounding::kDown};
                                 return sim_convert::FloatToHalf(u(0, c), kModes[op - 77]);
                             }
                             return sim_convert::HalfToFloat(u(0, c) & 0xFFFF);
                         }));
        }
        case 96:
        case 97: {
            if (!readAll(2)) return false;
            Vec4 value{}, carry{};
            for (uint32_t c = 0; c < 4; ++c) {
                value[c] = op == 96 ? u(0, c) + u(1, c) : u(0, c) - u(1, c);
                carry[c] =
                    op == 96 ? (value[c] < u(0, c) ? 1u : 0u) : (u(0, c) < u(1, c) ? 1u : 0u);
            }
            return Write(in, 0, value) && Write(in, 1, carry);
        }
        case 98:
        case 100:
            // The position of the highest set bit counted from the top (for
            // signed values the highest bit that differs from the sign), -1
            // when there is none.
            if (!readAll(1)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             uint32_t v = u(0, c);
                             if (op == 100 && static_cast<int32_t>(v) < 0) v = ~v;
                             return v == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(__builtin_clz(v));
                         }));
        case 110:
            // Signed bit-field extract: width, offset, value.
            if (!readAll(3)) return false;
            return Write(
                in, 0, each([&](uint32_t c) {
                    const uint32_t width = u(0, c) & 31, offset = u(1, c) & 31;
                    if (width == 0) return 0u;
                    if (width + offset < 32)
                        return static_cast<uint32_t>(
                            static_cast<int32_t>(u(2, c) << (32 - width - offset)) >> (32 - width));
                    return static_cast<uint32_t>(static_cast<int32_t>(u(2, c)) >> offset);
                }));
        case 115:
            // Bit-field insert: width, offset, insert, base.
            if (!readAll(4)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             const uint32_t width = u(0, c) & 31, offset = u(1, c) & 31;
                             const uint32_t mask = (width == 0 ? 0u : (0xFFFFFFFFu >> (32 - width)))
                                                   << offset;
                             return (u(3, c) & ~mask) | ((u(2, c) << offset) & mask);
                         }));
        case 19:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) { return AsWord(f(0, c) / f(1, c)); }));
        case 83: {
            // Signed quotient and remainder; a zero divisor gives all ones
            // and the dividend, INT_MIN / -1 wraps.
            if (!readAll(2)) return false;
            Vec4 q{}, r{};
            for (uint32_t c = 0; c < 4; ++c) {
                const int64_t a = i(0, c), b = i(1, c);
                q[c] = b == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(a / b);
                r[c] = b == 0 ? u(0, c) : static_cast<uint32_t>(a % b);
            }
            return Write(in, 0, q) && Write(in, 1, r);
        }
        case 87: {
            if (!readAll(2)) return false;
            Vec4 high{}, low{};
            for (uint32_t c = 0; c < 4; ++c) {
                const int64_t p = int64_t{i(0, c)} * i(1, c);
                high[c] = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
                low[c] = static_cast<uint32_t>(p);
            }
            return Write(in, 0, high) && Write(in, 1, low);
        }
        case 215:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) { return u(0, c) ^ u(1, c); }));
        case 145:
            if (!readAll(1)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             return static_cast<uint32_t>(
                                 sim_convert::FloatToInteger(f(0, c), 0, UINT32_MAX));
                         }));
        case 86:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             return static_cast<uint32_t>(i(0, c) < i(1, c) ? i(0, c) : i(1, c));
                         }));
        case 107:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) { return u(0, c) << (u(1, c) & 31); }));
        case 109:
            // Unsigned bit-field extract: width, offset, value.
            if (!readAll(3)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             const uint32_t width = u(0, c) & 31, offset = u(1, c) & 31;
                             if (width == 0) return 0u;
                             if (width + offset < 32)
                                 return (u(2, c) << (32 - width - offset)) >> (32 - width);
                             return u(2, c) >> offset;
                         }));
        case 209:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) { return u(0, c) & u(1, c); }));
        case 211:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) { return u(0, c) | u(1, c); }));
        case 212:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) {
                             return static_cast<uint32_t>(i(0, c) >> (u(1, c) & 31));
                         }));
        case 213:
            if (!readAll(2)) return false;
            return Write(in, 0, each([&](uint32_t c) { return u(0, c) << (u(1, c) & 31); }));
        case 216:
        case 217: {
            if (!readAll(2)) return false;
            bool known = true;
            Vec4 r{};
            for (uint32_t c = 0; c < 4; ++c) {
                bool on = op == 216 ? Compare(kind, f(0, c), f(1, c), &known)
                                    : Compare(kind, i(0, c), i(1, c), &known);
                if (op == 216 && ((ILOperandWriteMask(in.GetDestination(0)) >> c) & 1))
                    on = on != NoteComparedFloats(f(0, c), f(1, c), SelfComparison(in), on);
                r[c] = on ? 0xFFFFFFFFu : 0;
            }
            if (!known) return Fail("unknown compare kind");
            return Write(in, 0, r);
        }
        case 220: {
            if (!readAll(2)) return false;
            bool known = true;
            Vec4 r{};
            for (uint32_t c = 0; c < 4; ++c)
                r[c] = Compare(kind, u(0, c), u(1, c), &known) ? 0xFFFFFFFFu : 0;
            if (!known) return Fail("unknown compare kind");
            return Write(in, 0, r);
        }
        case 307: {
            // The texel at the integer coordinate of the image.
            if (!Read(in, 0, &src[0])) return false;
            ILOperand image = 0;
            if (!MemoryOperand(in, false, 1, &image)) return false;
            uint32_t* texel = ImageTexel(image, src[0]);
            if (texel == nullptr)
                return Fail(error_.empty() ? "image load outside an image" : error_);
            return Write(in, 0, {texel[0], texel[1], texel[2], texel[3]});
        }
        case 308: {
            if (!readAll(2)) return false;
            ILOperand image = 0;
            if (!MemoryOperand(in, true, 0, &image)) return false;
            uint32_t* texel = ImageTexel(image, src[0]);
            if (texel == nullptr)
                return Fail(error_.empty() ? "image store outside an image" : error_);
            for (uint32_t c = 0; c < 4; ++c) texel[c] = src[1][c];
            return true;
        }
        case 309: {
            // Consecutive words from the address, then the buffer's swizzle.
            if (!Read(in, 0, &src[0])) return false;
            ILOperand buffer = 0;
            if (!MemoryOperand(in, false, 1, &buffer)) return false;
            Vec4 words{};
            const uint32_t mask = EffectiveMask(in, 0);
            for (uint32_t c = 0; c < 4; ++c) {
                const uint32_t from = ILSwizzleSelector(ILOperandSwizzle(buffer), c);
                if ((mask & (1u << c)) == 0) continue;
                const uint32_t* word = MemoryWord(buffer, src[0][0] + 4 * from);
                if (word == nullptr) return false;
                words[c] = *word;
            }
            return Write(in, 0, words);
        }
        case 311: {
            if (!readAll(2)) return false;
            ILOperand buffer = 0;
            if (!MemoryOperand(in, true, 0, &buffer)) return false;
            const uint32_t mask = ILOperandWriteMask(buffer);
            for (uint32_t c = 0; c < 4; ++c) {
                if ((mask & (1u << c)) == 0) continue;
                uint32_t* word = MemoryWord(buffer, src[0][0] + 4 * c);
                if (word == nullptr) return false;
                *word = src[1][c];
            }
            return true;
        }
        case 324:
        case 325:
        case 326:
        case 327:
        case 328:
        case 329:
        case 330:
        case 331:
        case 332:
        case 333:
        case 334: {
            // One word at the address.
            if (!readAll(sources)) return false;
            ILOperand memoryOperand = 0;
            if (!MemoryOperand(in, true, 1, &memoryOperand)) return false;
            uint32_t* word = ImageTexel(memoryOperand, src[0]);
            if (word == nullptr && !error_.empty()) return false;
            if (word == nullptr) word = MemoryWord(memoryOperand, src[0][0]);
            if (word == nullptr) return false;
            const uint32_t old = *word;
            const uint32_t v = src[1][0];
            const auto si = [](uint32_t w) { return static_cast<int32_t>(w); };
            switch (op) {
                case 324:
                    *word = old + v;
                    break;
                case 325:
                    *word = old - 1;
                    break;
                case 326:
                    *word = old & v;
                    break;
                case 327:
                    *word = old | v;
                    break;
                case 328:
                    *word = old ^ v;
                    break;
                case 329:
                    *word = v;
                    break;
                case 330:
                    if (old == v) *word = src[2][0];
                    break;
                case 331:
                    *word = static_cast<uint32_t>(std::max(si(old), si(v)));
                    break;
                case 332:
                    *word = static_cast<uint32_t>(std::min(si(old), si(v)));
                    break;
                case 333:
                    *word = std::max(old, v);
                    break;
                default:
                    *word = std::min(old, v);
                    break;
            }
            // A decrement delivers the new value, every other operation the
            // old one.
            const uint32_t r = op == 325 ? *word : old;
            return Write(in, 0, Vec4{r, r, r, r});
        }
        case 259: {
            // A load that the predicate turns off reads nothing.
            if (EffectiveMask(in, 0) == 0) return true;
            Vec4 address{};
            if (!Read(in, 0, &address)) return false;
            const ILOperand resource = in.GetSource(1);
            auto t = textures.find(ILOperandIndex(resource));
            if (ILOperandType(resource) != kILRegTextureResource || t == textures.end())
                return Fail("texel load from an unknown texture");
            const Texture& texture = t->second;
            const uint32_t slice = texture.cube || texture.layers > 1 ? address[2] : 0;
            if (address[3] != 0) return Fail("texel load beyond level 0");
            if (address[0] >= texture.width || address[1] >= texture.height ||
                slice >= texture.Slices())
                return Fail("texel load outside the texture at (" + std::to_string(address[0]) +
                            ", " + std::to_string(address[1]) + ", " + std::to_string(slice) + ")");
            const Vec4& texel = texture.At(address[0], address[1], slice);
            const uint32_t swizzle = ILOperandSwizzle(resource);
            return Write(in, 0,
                         each([&](uint32_t c) { return texel[ILSwizzleSelector(swizzle, c)]; }));
        }
        case 285: {
            // One sample of a multisampled texture: integer coordinate
            // (x, y, slice), the resource, the sample number in x.
            Vec4 address{}, sample{};
            if (!Read(in, 0, &address) || !Read(in, 2, &sample)) return false;
            const ILOperand resource = in.GetSource(1);
            auto t = textures.find(ILOperandIndex(resource));
            if (ILOperandType(resource) != kILRegTextureResource || t == textures.end())
                return Fail("sample load from an unknown texture");
            const Texture& texture = t->second;
            const uint32_t slice = texture.cube || texture.layers > 1 ? address[2] : 0;
            if (address[0] >= texture.width || address[1] >= texture.height ||
                slice >= texture.Slices() || sample[0] >= texture.samples)
                return Fail("sample load outside the texture");
            const Vec4& texel = texture.SampleAt(address[0], address[1], slice, sample[0]);
            const uint32_t swizzle = ILOperandSwizzle(resource);
            return Write(in, 0,
                         each([&](uint32_t c) { return texel[ILSwizzleSelector(swizzle, c)]; }));
        }
        case 260:
        case 262:
        case 266:
        case 267:
        case 268:
        case 270:
        case 271:
        case 273:
            return Sample(in);
        case 296: {
            // Discard the invocation when the first selected components of
            // the two sources compare true.
            if (!readAll(2)) return false;
            bool known = true;
            const bool on = Compare(kind, f(0, 0), f(1, 0), &known);
            if (on != NoteComparedFloats(f(0, 0), f(1, 0), SelfComparison(in), on))
                discarded = true;
            if (!known) return Fail("unknown compare kind");
            return true;
        }
        case 287:
        case 336:
            return Gather(in);
        case 280: {
            const ILOperand resource = in.GetSource(1);
            auto t = textures.find(ILOperandIndex(resource));
            if (t == textures.end()) return Fail("size of an unknown texture");
            return Write(in, 0, {t->second.width, t->second.height, t->second.layers, 1});
        }
        default:
            break;
    }
    (void)sources;
    return Fail("opcode " + std::to_string(op) + " is not supported");
}

bool Interpreter::Sample(const ILInstruction& in) {
    const uint32_t op = in.Opcode();
    const uint32_t sourceCount = op == 260 || op == 267 ? 3 : 4;
    Vec4 src[4] = {};
    for (uint32_t s = 0; s < sourceCount; ++s)
        if (s != 1 && s != 2 && !Read(in, s, &src[s])) return false;
    // Projective forms (267, 273) divide the coordinate, and the reference
    // of a comparison, by w.
    if (op == 267 || op == 273) {
        const float q = AsFloat(src[0][3]);
        for (uint32_t c = 0; c < 3; ++c) src[0][c] = AsWord(AsFloat(src[0][c]) / q);
        src[3][0] = AsWord(AsFloat(src[3][0]) / q);
    }
    const ILOperand resource = in.GetSource(1);
    const ILOperand sampler = in.GetSource(2);
    if (ILOperandType(resource) != kILRegTextureResource || ILOperandType(sampler) != kILRegSampler)
        return Fail("sampling needs a texture resource and a sampler");
    auto t = textures.find(ILOperandIndex(resource));
    if (t == textures.end()) return Fail("sampling an unknown texture");
    SamplerState state;
    if (auto found = samplers.find(ILOperandIndex(sampler)); found != samplers.end())
        state = found->second;
    // Level of detail: explicit (266, 270), a bias on level 0 (262), else 0.
    float lod = 0.0f;
    if (op == 262 || op == 266) lod = AsFloat(src[3][0]);
    if (op == 270) lod = AsFloat(src[0][3]);
    const std::vector<Texture>& smaller = textureLevels[t->first];
    const int32_t last = static_cast<int32_t>(smaller.size());
    int32_t level = lod > 0.0f ? static_cast<int32_t>(std::floor(lod + 0.5f)) : 0;
    level = std::min(level, last);
    const Texture& texture = level == 0 ? t->second : smaller[static_cast<size_t>(level - 1)];
    bool border = false;
    auto texel = [&](float coordinate, uint32_t size, uint32_t axis) -> uint32_t {
        const int64_t n = size == 0 ? 1 : size;
        const auto x = static_cast<int64_t>(std::floor(static_cast<double>(coordinate) * n));
        return WrapTexel(x, size, state.wrap[axis], &border);
    };
    // A constant texel offset moves the coordinate by whole texels.
    const bool offset = ILBit(in.GetSource(0), kILSrcTriple);
    auto moved = [&](uint32_t axis, uint32_t size) {
        const float c = AsFloat(src[0][axis]);
        return offset && size != 0 ? c + static_cast<float>(in.Triple()[axis]) / size : c;
    };
    const uint32_t x = texel(moved(0, texture.width), texture.width, 0);
    const uint32_t y = texel(moved(1, texture.height), texture.height, 1);
    uint32_t slice = 0;
    if (texture.layers > 1) {
        const float layer = std::floor(AsFloat(src[0][2]) + 0.5f);
        slice =
            static_cast<uint32_t>(std::clamp(layer, 0.0f, static_cast<float>(texture.layers - 1)));
    }
    if (texture.texels.empty()) return Fail("sampling an empty texture");
    const Vec4 value = border ? state.border : texture.At(x, y, slice);
    auto each4 = [](auto f) {
        Vec4 v{};
        for (uint32_t c = 0; c < 4; ++c) v[c] = f(c);
        return v;
    };
    Vec4 r{};
    if (op == 268 || op == 270 || op == 271 || op == 273) {
        // Depth comparison (less or equal) of the reference with red.
        const float reference = AsFloat(src[3][0]);
        const float depth = AsFloat(value[0]);
        const uint32_t passed = AsWord(reference <= depth ? 1.0f : 0.0f);
        r = {passed, passed, passed, passed};
    } else {
        r = value;
    }
    // The resource's swizzle picks the channels.
    const uint32_t swizzle = ILOperandSwizzle(resource);
    return Write(in, 0, each4([&](uint32_t c) { return r[ILSwizzleSelector(swizzle, c)]; }));
}

bool Interpreter::Gather(const ILInstruction& in) {
    // 287: coordinate, resource, sampler; 336 has the offset (integer
    // texels) before the resource.
    const uint32_t op = in.Opcode();
    const uint32_t first = op == 336 ? 2 : 1;
    Vec4 coordinate{}, moved{};
    if (!Read(in, 0, &coordinate)) return false;
    if (op == 336 && !Read(in, 1, &moved)) return false;
    const ILOperand resource = in.GetSource(first);
    const ILOperand sampler = in.GetSource(first + 1);
    if (ILOperandType(resource) != kILRegTextureResource || ILOperandType(sampler) != kILRegSampler)
        return Fail("gathering needs a texture resource and a sampler");
    auto t = textures.find(ILOperandIndex(resource));
    if (t == textures.end() || t->second.texels.empty())
        return Fail("gathering an unknown texture");
    const Texture& texture = t->second;
    SamplerState state;
    if (auto found = samplers.find(ILOperandIndex(sampler)); found != samplers.end())
        state = found->second;
    int32_t offset[2] = {static_cast<int32_t>(moved[0]), static_cast<int32_t>(moved[1])};
    if (ILBit(in.GetSource(0), kILSrcTriple)) {
        offset[0] += in.Triple()[0];
        offset[1] += in.Triple()[1];
    }
    // The 2x2 footprint of a linear filter at the coordinate.
    auto corner = [&](uint32_t axis, uint32_t size) {
        const double c = static_cast<double>(AsFloat(coordinate[axis])) * size - 0.5;
        return static_cast<int64_t>(std::floor(c)) + offset[axis];
    };
    const int64_t i0 = corner(0, texture.width), j0 = corner(1, texture.height);
    const uint32_t channel = ILSwizzleSelector(ILOperandSwizzle(sampler), 0);
    // Gathered order: (i0, j1), (i1, j1), (i1, j0), (i0, j0).
    static constexpr int kSteps[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    Vec4 gathered{};
    for (uint32_t k = 0; k < 4; ++k) {
        bool outside = false;
        const uint32_t x = WrapTexel(i0 + kSteps[k][0], texture.width, state.wrap[0], &outside);
        const uint32_t y = WrapTexel(j0 + kSteps[k][1], texture.height, state.wrap[1], &outside);
        gathered[k] = outside ? state.border[channel] : texture.At(x, y, 0)[channel];
    }
    const uint32_t swizzle = ILOperandSwizzle(resource);
    Vec4 r{};
    for (uint32_t c = 0; c < 4; ++c) r[c] = gathered[ILSwizzleSelector(swizzle, c)];
    return Write(in, 0, r);
}

bool Interpreter::Skip(const std::vector<const ILInstruction*>& program, size_t* pc, bool toElse) {
    int depth = 0;
    for (size_t k = *pc + 1; k < program.size(); ++k) {
        const uint32_t op = program[k]->Opcode();
        if (op >= 224 && op <= 227) {
            ++depth;
        } else if (op == 229) {
            if (depth == 0) {
                *pc = k;
                return true;
            }
            --depth;
        } else if (op == 228 && depth == 0 && toElse) {
            *pc = k;
            return true;
        }
    }
    return Fail("if without end if");
}

namespace {

// Loops: 233 ... 234, and 251 ... 252, whose end leaves the loop when its
// condition holds.
bool IsLoopBegin(uint32_t op) {
    return op == 233 || op == 251 || op == 253;
}
bool IsLoopEnd(uint32_t op) {
    return op == 234 || op == 252 || op == 254;
}

uint32_t FirstComponent(uint32_t mask) {
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c) & 1) return c;
    return 0;
}

}  // namespace

bool Interpreter::NoteComparedFloats(double a, double b, bool self, bool outcome) {
    const size_t index = comparedFloats.size();
    comparisonOutcomes.push_back(outcome);
    // A value compared with itself decides by whether it is a NaN alone.
    if (self)
        comparedFloats.push_back({std::isnan(a) ? 1.0 : 0.0, 0.0});
    else
        comparedFloats.push_back({a, b});
    return std::find(invertedComparisons.begin(), invertedComparisons.end(), index) !=
           invertedComparisons.end();
}

bool Interpreter::Condition(const ILInstruction& in, bool twoSources, bool* taken) {
    Vec4 a{};
    if (!Read(in, 0, &a)) return false;
    if (twoSources) {
        Vec4 b{};
        if (!Read(in, 1, &b)) return false;
        const Number n = SourceNumber(in.Opcode(), 0);
        bool known = true;
        *taken = Compare(ILTokenCompareKind(in.Token()), Value(a[0], n), Value(b[0], n), &known);
        if (n == Number::kFloat)
            *taken = *taken !=
                     NoteComparedFloats(Value(a[0], n), Value(b[0], n), SelfComparison(in), *taken);
        return known || Fail("unknown compare kind");
    }
    switch (ILTokenConditionSelector(in.Token())) {
        case 1:
            *taken = a[0] == 0;
            return true;
        case 2:
            *taken = a[0] != 0;
            return true;
        default:
            return Fail("unknown condition selector");
    }
}

bool Interpreter::FindConstructEnd(const std::vector<const ILInstruction*>& program, size_t pc,
                                   bool switches, size_t* out) {
    int depth = 0;
    for (size_t k = pc + 1; k < program.size(); ++k) {
        const uint32_t op = program[k]->Opcode();
        if (IsLoopBegin(op) || op == 245) {
            ++depth;
        } else if (IsLoopEnd(op) || op == 248) {
            if (depth == 0 && (IsLoopEnd(op) || switches)) {
                *out = k;
                return true;
            }
            if (depth > 0) --depth;
        }
    }
    return Fail("break or continue outside a loop");
}

bool Interpreter::FindLoopBegin(const std::vector<const ILInstruction*>& program, size_t pc,
                                size_t* out) {
    int depth = 0;
    for (size_t k = pc; k-- > 0;) {
        const uint32_t op = program[k]->Opcode();
        if (IsLoopEnd(op)) {
            ++depth;
        } else if (IsLoopBegin(op)) {
            if (depth == 0) {
                *out = k;
                return true;
            }
            --depth;
        }
    }
    return Fail("loop end without loop begin");
}

bool Interpreter::SwitchTarget(const std::vector<const ILInstruction*>& program, size_t pc,
                               size_t* out) {
    Vec4 selector{};
    if (!Read(*program[pc], 0, &selector)) return false;
    int depth = 0;
    size_t fallback = 0;
    bool haveDefault = false;
    for (size_t k = pc + 1; k < program.size(); ++k) {
        const ILInstruction& in = *program[k];
        const uint32_t op = in.Opcode();
        if (op == 245) {
            ++depth;
        } else if (op == 248) {
            if (depth == 0) {
                *out = haveDefault ? fallback : k;
                return true;
            }
            --depth;
        } else if (depth == 0 && op == 246) {
            Vec4 value{};
            if (!Read(in, 0, &value)) return false;
            if (value[0] == selector[0]) {
                *out = k;
                return true;
            }
        } else if (depth == 0 && op == 247 && !haveDefault) {
            haveDefault = true;
            fallback = k;
        }
    }
    return Fail("switch without end switch");
}

bool Interpreter::CountedLoopTest(const ILInstruction& head, bool* runs) {
    Vec4 limit{};
    if (!Read(head, 1, &limit)) return false;
    const ILOperand d = head.GetDestination(0);
    Vec4* counter = Target(d);
    if (counter == nullptr) return Fail("counted loop without a counter register");
    const uint32_t c = FirstComponent(ILOperandWriteMask(d));
    *runs = static_cast<int32_t>((*counter)[c]) < static_cast<int32_t>(limit[c]);
    return true;
}

bool Interpreter::Run(const std::vector<const ILInstruction*>& program, size_t from) {
    error_.clear();
    atBarrier = false;
    std::vector<size_t> returns;
    const uint64_t limit = executed + stepLimit;
    for (size_t pc = from; pc < program.size(); ++pc) {
        const ILInstruction& in = *program[pc];
        const uint32_t op = in.Opcode();
        if (++executed > limit) return Fail("step limit reached");
        bool taken = false;
        switch (op) {
            case 450:
                return true;
            case kEmitVertex:
                emittedVertices.push_back(outputs);
                continue;
            case kEndPrimitive:
                continue;
            case kBarrier:
                if (!stopAtBarriers || !WaitsForOthers(in)) continue;
                if (!returns.empty()) return Fail("barrier inside a call");
                atBarrier = true;
                resumeAt = pc + 1;
                return true;
            case 224:
            case 225:
            case 226:
            case 227:
                if (!Condition(in, op != 227, &taken)) return false;
                if (!taken && !Skip(program, &pc, true)) return false;
                continue;
            case 228:
                if (!Skip(program, &pc, false)) return false;
                continue;
            case 229:
            case 233:
            case 246:
            case 247:
            case 248:
                continue;
            case 251:
                continue;
            case 253: {
                Vec4 initial{};
                if (!Read(in, 0, &initial) || !Write(in, 0, initial)) return false;
                bool runs = false;
                if (!CountedLoopTest(in, &runs)) return false;
                size_t end = 0;
                if (!runs && !FindConstructEnd(program, pc, false, &end)) return false;
                if (!runs) pc = end;
                continue;
            }
            case 254: {
                size_t begin = 0;
                if (!FindLoopBegin(program, pc, &begin)) return false;
                const ILInstruction& head = *program[begin];
                if (head.Opcode() != 253) return Fail("counted loop end without its head");
                Vec4 step{};
                if (!Read(head, 2, &step)) return false;
                Vec4* counter = Target(head.GetDestination(0));
                if (counter == nullptr) return Fail("counted loop without a counter register");
                const uint32_t c = FirstComponent(ILOperandWriteMask(head.GetDestination(0)));
                (*counter)[c] += step[c];
                bool runs = false;
                if (!CountedLoopTest(head, &runs)) return false;
                if (runs) pc = begin;
                continue;
            }
            case 252:
                if (!Condition(in, false, &taken)) return false;
                if (taken) continue;
                [[fallthrough]];
            case 234: {
                size_t begin = 0;
                if (!FindLoopBegin(program, pc, &begin)) return false;
                pc = begin;
                continue;
            }
            case 235:
            case 236:
            case 237:
            case 238:
            case 239: {
                if (op == 236 || op == 238 || op == 239) {
                    if (!Condition(in, op == 239, &taken)) return false;
                    if (!taken) continue;
                }
                const bool isBreak = op >= 237;
                size_t end = 0;
                if (!FindConstructEnd(program, pc, isBreak, &end)) return false;
                // A break leaves its loop or switch; a continue goes to the
                // loop end, which starts the next pass.
                pc = isBreak ? end : end - 1;
                continue;
            }
            case 245: {
                size_t target = 0;
                if (!SwitchTarget(program, pc, &target)) return false;
                pc = target;
                continue;
            }
            case 240:
            case 241: {
                if (ILTokenBit(in.Token(), 15)) {
                    const ILOperand p = in.GetPredicate();
                    const bool on =
                        predicates[ILOperandIndex(p)][ILSwizzleSelector(ILOperandSwizzle(p), 0)] !=
                        0;
                    if (on == ILBit(p, kILSrcNegate)) continue;
                }
                if (op == 241) {
                    if (!Condition(in, false, &taken)) return false;
                    if (!taken) continue;
                }
                size_t body = program.size();
                for (size_t k = 0; k < program.size(); ++k)
                    if (program[k]->Opcode() == 242 &&
                        program[k]->TargetNumber() == in.TargetNumber())
                        body = k;
                if (body == program.size())
                    return Fail("call of unknown subroutine " + std::to_string(in.TargetNumber()));
                returns.push_back(pc);
                pc = body;
                continue;
            }
            case 242:
                continue;
            case 255: {
                const auto selected = interfaceSelections.find(in.TargetNumber());
                if (selected == interfaceSelections.end())
                    return Fail("call through interface " + std::to_string(in.TargetNumber()) +
                                " without a selection");
                size_t body = program.size();
                for (size_t k = 0; k < program.size(); ++k)
                    if (program[k]->Opcode() == 256 &&
                        program[k]->TargetNumber() == selected->second)
                        body = k;
                if (body == program.size())
                    return Fail("call of unknown body " + std::to_string(selected->second));
                returns.push_back(pc);
                pc = body;
                continue;
            }
            case 256:
                // Reached in order: the main program is over.
                if (returns.empty()) return true;
                continue;
            case 257:
                if (returns.empty()) return Fail("body end outside a call");
                pc = returns.back();
                returns.pop_back();
                continue;
            case 243:
            case 244:
                if (op == 244) {
                    if (!Condition(in, false, &taken)) return false;
                    if (!taken) continue;
                }
                if (returns.empty()) return op == 243 ? true : Fail("return outside a call");
                pc = returns.back();
                returns.pop_back();
                continue;
            default:
                if (!Execute(in)) return false;
        }
    }
    return true;
}

}  // namespace sim_il
