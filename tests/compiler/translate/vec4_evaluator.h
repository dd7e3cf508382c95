// A small evaluator of the Vec4 IR the translator builds, for tests that
// check the numeric sequences against host arithmetic.
#pragma once

#include <array>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"

namespace vec4_test {

// Runs a stream of Vec4 IR for one invocation. Registers hold four 32-bit
// channels; a double occupies a channel pair (x low, y high; z, w). Control
// flow is uniform: an if is decided by the y channel of its condition, which
// the sequences under test keep equal for both doubles by running them on
// two equal values.
class Vec4Evaluator {
  public:
    using Reg = std::array<uint32_t, 4>;
    std::map<uint32_t, Reg> regs;
    std::map<uint32_t, std::array<bool, 4>> flags;

    void Run(IRInstructionStream& stream) {
        std::vector<IRInstruction*> code;
        std::map<uint32_t, size_t> labels;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
            if (n->instruction->kindId == 32) labels[n->instruction->Source(0).value] = code.size();
            code.push_back(n->instruction);
        }
        std::fesetround(FE_TONEAREST);
        for (size_t pc = 0; pc < code.size();) {
            IRInstruction* i = code[pc++];
            if (i->kindId == 3) {
                const uint32_t target = i->Source(0).value;
                if (i->opcode == 51) {
                    const IROperand& c = i->Source(i->sourceCount);
                    bool taken = flags[c.value][c.Select(1)];
                    if (i->GetIndirectAddressComponent() != 0) taken = !taken;
                    if (!taken) pc = labels.at(target);
                } else if (i->opcode == 52) {
                    pc = labels.at(target);
                } else if (i->opcode != 53) {
                    throw std::runtime_error("flow opcode " + std::to_string(i->opcode));
                }
                continue;
            }
            if (i->kindId == 32 || i->kindId == 31) continue;
            Execute(i);
        }
        std::fesetround(FE_TONEAREST);
    }

  private:
    static float F(uint32_t b) {
        float f;
        std::memcpy(&f, &b, 4);
        return f;
    }
    static uint32_t B(float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    }
    static double D(uint32_t lo, uint32_t hi) {
        const uint64_t b = uint64_t{hi} << 32 | lo;
        double d;
        std::memcpy(&d, &b, 8);
        return d;
    }
    static void Split(double d, uint32_t* lo, uint32_t* hi) {
        uint64_t b;
        std::memcpy(&b, &d, 8);
        *lo = static_cast<uint32_t>(b);
        *hi = static_cast<uint32_t>(b >> 32);
    }
    static float Half(uint32_t h) {
        const uint32_t e = (h >> 10) & 0x1F, m = h & 0x3FF;
        float x = e == 0 ? std::ldexp(float(m), -24) : std::ldexp(1.0f + m / 1024.0f, int(e) - 15);
        if (e == 31) x = m == 0 ? INFINITY : NAN;
        return (h & 0x8000) != 0 ? -x : x;
    }
    // A 32-bit channel value with the integer reading of the modifiers.
    Reg Read(const IROperand& o, bool floating) {
        Reg v{};
        if (o.IsImmediate()) {
            v.fill(o.value);
            return v;
        }
        const Reg& r = regs[o.value];
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t x = r[o.Select(c)];
            if (floating) {
                if (o.IsAbsolute()) x &= 0x7FFFFFFF;
                if (o.IsNegated()) x ^= 0x80000000;
            } else {
                if (o.IsAbsolute() && (x & 0x80000000u) != 0) x = 0u - x;
                if (o.IsNegated()) x = 0u - x;
            }
            v[c] = x;
        }
        return v;
    }
    // The two doubles of a source with the double reading of the modifiers.
    std::array<double, 2> ReadDouble(const IROperand& o) {
        const Reg v = Read(o, false);
        std::array<double, 2> d{};
        for (uint32_t p = 0; p < 2; ++p) {
            uint32_t hi = v[2 * p + 1];
            if (!o.IsImmediate()) {
                hi = regs[o.value][o.Select(2 * p + 1)];
                if (o.IsAbsolute()) hi &= 0x7FFFFFFF;
                if (o.IsNegated()) hi ^= 0x80000000;
            }
            d[p] = D(o.IsImmediate() ? v[2 * p] : regs[o.value][o.Select(2 * p)], hi);
        }
        return d;
    }
    // The destination channel byte is the write mask, as the encoders take
    // it: 0 writes no channel.
    void Write(const IROperand& d, const Reg& v, const bool* where = nullptr) {
        Reg& r = regs[d.value];
        const uint32_t mask = d.channel & 0xF;
        for (uint32_t c = 0; c < 4; ++c)
            if (((mask >> c) & 1) != 0 && (where == nullptr || where[c])) r[c] = v[c];
    }
    void WriteDouble(const IROperand& d, const std::array<double, 2>& v) {
        Reg out{};
        Split(v[0], &out[0], &out[1]);
        Split(v[1], &out[2], &out[3]);
        Write(d, out);
    }
    static bool Holds(uint32_t mode, int64_t a, int64_t b) {
        switch (mode) {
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
        }
        throw std::runtime_error("compare mode");
    }
    static bool HoldsDouble(uint32_t mode, double a, double b) {
        switch (mode) {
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
        }
        throw std::runtime_error("compare mode");
    }

    void Execute(IRInstruction* i) {
        const uint32_t op = i->opcode;
        if (i->kindId == 0) {
            if (op == 18)
                Write(i->Destination(0), Read(i->Source(0), false));
            else if (op == 78)
                std::fesetround(FE_UPWARD);
            else if (op == 79)
                std::fesetround(FE_DOWNWARD);
            else if (op == 81)
                std::fesetround(FE_TONEAREST);
            else
                throw std::runtime_error("kind 0 opcode " + std::to_string(op));
            return;
        }
        if (i->kindId == 9) {
            auto* k = static_cast<Kind9Instruction*>(i);
            auto& f = flags[i->ExtraDestination(0).value];
            if (op == 223) {
                const auto a = ReadDouble(i->Source(0)), b = ReadDouble(i->Source(1));
                for (uint32_t c = 0; c < 4; ++c)
                    f[c] = HoldsDouble(k->GetRelation(), a[c / 2], b[c / 2]);
                return;
            }
            if (op == 155) {
                const Reg a = Read(i->Source(0), true), b = Read(i->Source(1), true);
                for (uint32_t c = 0; c < 4; ++c)
                    f[c] = HoldsDouble(k->GetRelation(), F(a[c]), F(b[c]));
                return;
            }
            const Reg a = Read(i->Source(0), false), b = Read(i->Source(1), false);
            for (uint32_t c = 0; c < 4; ++c) {
                const int64_t x = op == 158 ? int64_t{a[c]} : int64_t{static_cast<int32_t>(a[c])};
                const int64_t y = op == 158 ? int64_t{b[c]} : int64_t{static_cast<int32_t>(b[c])};
                f[c] = Holds(k->GetRelation(), x, y);
            }
            return;
        }
        const IROperand& d = i->Destination(0);
        Reg v{};
        switch (op) {
            case 118: {
                v.fill(i->Source(0).value);
                if (i->extraSourceCount != 0) {
                    const auto& f = flags[i->ExtraSource(0).value];
                    Write(d, v, f.data());
                    return;
                }
                break;
            }
            case 119:
                for (uint32_t c = 0; c < 4; ++c) {
                    const uint32_t code = (i->Source(0).value >> (8 * c)) & 0xFF;
                    const uint32_t e = (code >> 4) & 7, m = code & 15;
                    float x = (code & 0x7F) == 0 ? 0.0f : std::ldexp(1.0f + m / 16.0f, int(e) - 3);
                    if (code & 0x80) x = -x;
                    v[c] = B(x);
                }
                break;
            case 131:
                v = Read(i->Source(0), false);
                break;
            case 132:
                v = Read(i->Source(0), true);
                break;
            case 138: {
                const Reg a = Read(i->Source(0), true);
                for (uint32_t c = 0; c < 4; ++c) v[c] = B(1.0f / F(a[c]));
                break;
            }
            case 159:
            case 160:
            case 162:
            case 163:
            case 164:
            case 168:
            case 188: {
                const Reg a = Read(i->Source(0), false), b = Read(i->Source(1), false);
                for (uint32_t c = 0; c < 4; ++c) {
                    switch (op) {
                        case 159:
                            v[c] = a[c] & b[c];
                            break;
                        case 160:
                            v[c] = a[c] | b[c];
                            break;
                        case 162:
                            v[c] = a[c] << (b[c] & 31);
                            break;
                        case 163:
                            v[c] = a[c] >> (b[c] & 31);
                            break;
                        case 164:
                            v[c] = a[c] ^ b[c];
                            break;
                        case 168:
                            v[c] = a[c] + b[c];
                            break;
                        default:
                            v[c] = static_cast<int32_t>(a[c]) > static_cast<int32_t>(b[c]) ? a[c]
                                                                                           : b[c];
                    }
                }
                break;
            }
            case 122:
            case 123:
            case 124:
            case 125:
            case 127:
            case 128:
            case 232: {
                // Sign extension and the narrow-integer and half-float
                // conversions to float.
                const Reg a = Read(i->Source(0), false);
                for (uint32_t c = 0; c < 4; ++c) {
                    const uint32_t x = a[c];
                    switch (op) {
                        case 122:
                            v[c] = static_cast<uint32_t>(int32_t{static_cast<int16_t>(x)});
                            break;
                        case 123:
                            v[c] = static_cast<uint32_t>(int32_t{static_cast<int8_t>(x)});
                            break;
                        case 124:
                            v[c] = B(static_cast<float>(static_cast<int8_t>(x)));
                            break;
                        case 125:
                            v[c] = B(static_cast<float>(x & 0xFF));
                            break;
                        case 127:
                            v[c] = B(static_cast<float>(static_cast<int16_t>(x)));
                            break;
                        case 128:
                            v[c] = B(static_cast<float>(x & 0xFFFF));
                            break;
                        default:
                            v[c] = B(Half(x & 0xFFFF));
                    }
                }
                break;
            }
            case 152:
            case 154:
            case 181: {
                const Reg a = Read(i->Source(0), false), b = Read(i->Source(1), false);
                const Reg e = op == 181 ? Read(i->Source(2), false) : Reg{};
                for (uint32_t c = 0; c < 4; ++c)
                    v[c] = op == 152 ? a[c] + b[c] : a[c] * b[c] + e[c];
                break;
            }
            case 166: {
                const Reg a = Read(i->Source(0), true), b = Read(i->Source(1), true);
                for (uint32_t c = 0; c < 4; ++c) v[c] = B(F(a[c]) * F(b[c]));
                break;
            }
            case 121: {
                const Reg a = Read(i->Source(0), false);
                for (uint32_t c = 0; c < 4; ++c)
                    v[c] = B(static_cast<float>(static_cast<int32_t>(a[c])));
                break;
            }
            case 183:
            case 186: {
                const Reg a = Read(i->Source(0), op == 183), b = Read(i->Source(1), op == 183);
                const auto& f = flags[i->ExtraSource(0).value];
                const bool invert = i->GetIndirectAddressComponent() != 0;
                for (uint32_t c = 0; c < 4; ++c) v[c] = f[c] != invert ? a[c] : b[c];
                break;
            }
            case 214:
                WriteDouble(d, ReadDouble(i->Source(0)));
                return;
            case 217: {
                const auto a = ReadDouble(i->Source(0)), b = ReadDouble(i->Source(1));
                WriteDouble(d, {a[0] * b[0], a[1] * b[1]});
                return;
            }
            case 218: {
                const auto a = ReadDouble(i->Source(0)), b = ReadDouble(i->Source(1)),
                           c = ReadDouble(i->Source(2));
                WriteDouble(d, {std::fma(a[0], b[0], c[0]), std::fma(a[1], b[1], c[1])});
                return;
            }
            case 224: {
                const auto a = ReadDouble(i->Source(0)), b = ReadDouble(i->Source(1));
                const auto& f = flags[i->ExtraSource(0).value];
                WriteDouble(d, {f[0] ? a[0] : b[0], f[2] ? a[1] : b[1]});
                return;
            }
            case 225: {
                const auto a = ReadDouble(i->Source(0));
                v[0] = B(static_cast<float>(a[0]));
                v[1] = B(static_cast<float>(a[1]));
                break;
            }
            case 228: {
                const Reg a = Read(i->Source(0), true);
                WriteDouble(d, {double{F(a[0])}, double{F(a[1])}});
                return;
            }
            default:
                throw std::runtime_error("opcode " + std::to_string(op));
        }
        Write(d, v);
    }
};

}  // namespace vec4_test
