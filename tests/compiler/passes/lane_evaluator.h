// Runs one block of IR for the combining tests with channels: kind-8
// instructions over four channels (selects, write masks, tied sources
// keeping the unwritten channels), kind-16 instructions over eight SIMD
// lanes (a source with the register flag reads its one element for every
// lane). Registers read before any write hold small integral floats drawn
// from the seed, so reassociated float arithmetic stays exact and a rewrite
// that changes values shows in the stored values.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_instruction.h"

namespace lanes {

inline constexpr uint32_t kStore = 900;  // records every channel of its sources
inline constexpr uint32_t kCopy = 29;    // a copy of its source 0

inline float F(uint32_t v) {
    return std::bit_cast<float>(v);
}
inline uint32_t U(float f) {
    return std::bit_cast<uint32_t>(f);
}

class LaneEvaluator {
  public:
    using Lanes = std::array<uint32_t, 8>;

    explicit LaneEvaluator(uint32_t seed) : seed(seed) {}

    std::vector<uint32_t> Run(IRBlock* block) {
        for (IRPosition n = block->Begin(); n != block->End(); n = n->next) Execute(n->instruction);
        return output;
    }

  private:
    static uint32_t Mix(uint32_t x) {
        x ^= x >> 15;
        x *= 2246822519u;
        return x ^ (x >> 13);
    }
    Lanes& Reg(uint32_t r) {
        auto it = file.find(r);
        if (it != file.end()) return it->second;
        Lanes fresh;
        for (uint32_t l = 0; l < 8; ++l)
            fresh[l] = U(static_cast<float>(
                static_cast<int32_t>(Mix(r * 2654435761u ^ seed * 40503u ^ l * 97u) % 17) - 8));
        return file[r] = fresh;
    }
    static uint32_t Modify(const IROperand& o, uint32_t v) {
        if (o.IsAbsolute()) v &= 0x7FFFFFFFu;
        if (o.IsNegated()) v ^= 0x80000000u;
        return v;
    }
    // Channel c of a packed vector-float word: sign, 3-bit exponent biased
    // by 3, 4-bit mantissa; zero when exponent and mantissa are zero.
    static uint32_t Packed(uint32_t word, uint32_t c) {
        const uint32_t b = (word >> (8 * c)) & 0xFF;
        const float sign = (b & 0x80) != 0 ? -1.0f : 1.0f;
        if ((b & 0x7F) == 0) return U(sign * 0.0f);
        const float value = std::ldexp(1.0f + static_cast<float>(b & 0xF) / 16.0f,
                                       static_cast<int>((b >> 4) & 7) - 3);
        return U(sign * value);
    }
    // Channel c of a kind-8 source, through its selects.
    uint32_t Vec(const IROperand& o, uint32_t c) {
        if (o.IsImmediate()) return o.value;
        return Modify(o, Reg(o.value)[o.Select(c)]);
    }
    // Lane l of a kind-16 source.
    uint32_t Lane(const IROperand& o, uint32_t l) {
        if (o.IsImmediate()) return o.value;
        return Modify(o, Reg(o.value)[o.IsScalar() ? o.subRegister & 7 : l]);
    }

    void Execute(IRInstruction* i) {
        if (i->opcode == kStore) {
            for (uint32_t s = 0; s < i->sourceCount; ++s)
                for (uint32_t c = 0; c < (i->kindId == 8 ? 4u : 8u); ++c)
                    output.push_back(i->kindId == 8 ? Vec(i->Source(s), c) : Lane(i->Source(s), c));
            return;
        }
        if (i->destinationCount == 0) throw std::runtime_error("no destination");
        if (i->kindId == 8) return ExecuteVector(i);
        Lanes result{};
        for (uint32_t l = 0; l < 8; ++l) {
            const auto a = [&] { return F(Lane(i->Source(0), l)); };
            const auto b = [&] { return F(Lane(i->Source(1), l)); };
            switch (i->opcode) {
                case 27:
                case 28:
                case 71:
                case kCopy:
                    result[l] = Lane(i->Source(0), l);
                    break;
                case 18:
                case 19:
                case 250:
                case 306:
                    result[l] = Lane(i->Source(0), l);
                    break;
                case 341:
                    result[l] = U(a() + b());
                    break;
                case 342:
                    result[l] = U(a() * b());
                    break;
                case 363:
                    result[l] = U(a() * b() + F(Lane(i->Source(2), l)));
                    break;
                case 300:
                case 301:
                    result[l] = Lane(i->Source(0), l);
                    break;
                case 308:
                    result[l] = U(std::exp2(a()));
                    break;
                case 310:
                    result[l] = U(std::log2(a()));
                    break;
                case 343:
                    result[l] = U(Power(a(), b()));
                    break;
                case 311:
                    result[l] = U(1.0f / a());
                    break;
                case 316:
                    result[l] = U(1.0f / std::sqrt(a()));
                    break;
                case 318:
                    result[l] = U(std::sqrt(a()));
                    break;
                case 381:
                    result[l] = U(a() / b());
                    break;
                case 334:
                    result[l] = Lane(i->Source(0), l) & Lane(i->Source(1), l);
                    break;
                case 339:
                    result[l] = Lane(i->Source(0), l) >> (Lane(i->Source(1), l) & 31);
                    break;
                case 422:
                    result[l] = U(a() * b() + (1.0f - a()) * F(Lane(i->Source(2), l)));
                    break;
                case 617:
                case 618:
                    result[l] = Extract(Lane(i->Source(0), l), Lane(i->Source(1), l),
                                        Lane(i->Source(2), l), i->opcode == 618);
                    break;
                case 623: {
                    const uint32_t w = Lane(i->Source(0), l), o = Lane(i->Source(1), l);
                    const uint32_t mask = (w >= 32 ? ~0u : (1u << w) - 1) << o;
                    result[l] =
                        (Lane(i->Source(3), l) & ~mask) | ((Lane(i->Source(2), l) << o) & mask);
                    break;
                }
                default:
                    if (i->opcode >= 382 && i->opcode <= 395) {
                        result[l] =
                            MinMax(i->opcode - 382, Lane(i->Source(0), l), Lane(i->Source(1), l));
                        break;
                    }
                    throw std::runtime_error("unknown opcode " + std::to_string(i->opcode));
            }
        }
        if (IsFloatOperation(i)) Saturate(i, &result, 0xFF);
        Reg(i->Destination(0).value) = result;
    }

    // The power as the hardware forms it: exp2(log2(x) * y).
    static float Power(float x, float y) { return std::exp2(std::log2(x) * y); }
    // Integer operations: a saturate keeps the value in its own range.
    static bool IsFloatOperation(IRInstruction* i) {
        const uint32_t op = i->opcode;
        if (op >= 382 && op <= 395) return op == 382 || op == 389;
        if (op >= 187 && op <= 192) return op == 187 || op == 190;
        return op != 300 && op != 301 && op != 131 && op != 133 && op != 334 && op != 339 &&
               op != 617 && op != 618 && op != 623;
    }
    // Maximum (codes 0-6) or minimum (7-13) of float, s32, u32, s16, u16,
    // s8, u8.
    static uint32_t MinMax(uint32_t code, uint32_t a, uint32_t b) {
        const bool maximum = code < 7;
        const uint32_t type = code % 7;
        if (type == 0) return maximum ? (F(a) > F(b) ? a : b) : (F(a) < F(b) ? a : b);
        const uint32_t bits = type <= 2 ? 32 : (type <= 4 ? 16 : 8);
        const bool isSigned = type % 2 == 1;
        const auto extend = [&](uint32_t v) -> int64_t {
            if (bits == 32) return isSigned ? int64_t{static_cast<int32_t>(v)} : int64_t{v};
            const uint32_t low = v & ((1u << bits) - 1);
            return isSigned && (low >> (bits - 1)) ? int64_t{low} - (int64_t{1} << bits)
                                                   : int64_t{low};
        };
        const int64_t x = extend(a), y = extend(b);
        return static_cast<uint32_t>(maximum ? (x >= y ? x : y) : (x <= y ? x : y));
    }
    // The width-bit field at offset of v, sign-extended when asked.
    static uint32_t Extract(uint32_t width, uint32_t offset, uint32_t v, bool isSigned) {
        if (width == 0 || offset >= 32) return 0;
        const uint32_t field = width >= 32 ? v >> offset : (v >> offset) & ((1u << width) - 1);
        const uint32_t top = std::min(width, 32 - offset);
        if (!isSigned || top >= 32 || ((field >> (top - 1)) & 1) == 0) return field;
        return field | ~((1u << top) - 1);
    }

    // A saturating destination clamps the written channels to [0, 1].
    static void Saturate(IRInstruction* i, Lanes* result, uint8_t written) {
        if (!i->Destination(0).IsSaturated()) return;
        for (uint32_t l = 0; l < 8; ++l) {
            if (((written >> l) & 1) == 0) continue;
            const float f = F((*result)[l]);
            (*result)[l] = U(f > 1.0f ? 1.0f : (f >= 0.0f ? f : 0.0f));
        }
    }

    void ExecuteVector(IRInstruction* i) {
        const uint8_t mask = i->Destination(0).channel & 0xF;
        Lanes result = Reg(i->Destination(0).value);
        if (i->tiedSourceCount != 0) {
            const IROperand& tied = i->Source(i->FirstTiedSource());
            for (uint32_t c = 0; c < 4; ++c)
                if (tied.registerCount != 0 && ((tied.channel >> c) & 1) != 0)
                    result[c] = Reg(tied.value)[c];
        }
        const auto dot = [&](uint32_t n, bool homogeneous) {
            float sum = 0.0f;
            for (uint32_t c = 0; c < n; ++c)
                sum += F(Vec(i->Source(0), c)) * F(Vec(i->Source(1), c));
            if (homogeneous) sum += F(Vec(i->Source(1), 3));
            return U(sum);
        };
        for (uint32_t c = 0; c < 4; ++c) {
            if (((mask >> c) & 1) == 0) continue;
            const auto a = [&] { return F(Vec(i->Source(0), c)); };
            const auto b = [&] { return F(Vec(i->Source(1), c)); };
            switch (i->opcode) {
                case kCopy:
                    result[c] = Vec(i->Source(0), c);
                    break;
                case 118:
                case 132:
                    result[c] = Vec(i->Source(0), c);
                    break;
                case 165:
                    result[c] = U(a() + b());
                    break;
                case 166:
                    result[c] = U(a() * b());
                    break;
                case 169:
                    result[c] = dot(2, false);
                    break;
                case 170:
                    result[c] = dot(3, false);
                    break;
                case 171:
                    result[c] = dot(4, false);
                    break;
                case 172:
                    result[c] = dot(3, true);
                    break;
                case 180:
                    result[c] = U(a() * b() + F(Vec(i->Source(2), c)));
                    break;
                case 206:
                    result[c] = U(a() * b() + (1.0f - a()) * F(Vec(i->Source(2), c)));
                    break;
                case 119:
                    result[c] = Packed(Vec(i->Source(0), c), c);
                    break;
                case 150:
                    result[c] = U(a() + F(Packed(Vec(i->Source(1), c), c)));
                    break;
                case 151:
                    result[c] = U(a() * F(Packed(Vec(i->Source(1), c), c)));
                    break;
                case 135:
                    result[c] = U(std::exp2(a()));
                    break;
                case 137:
                    result[c] = U(std::log2(a()));
                    break;
                case 167:
                    result[c] = U(Power(a(), b()));
                    break;
                case 138:
                    result[c] = U(1.0f / a());
                    break;
                case 145:
                    result[c] = U(1.0f / std::sqrt(a()));
                    break;
                case 147:
                    result[c] = U(std::sqrt(a()));
                    break;
                case 247:
                    result[c] = U(a() / b());
                    break;
                case 187:
                case 188:
                case 189:
                case 190:
                case 191:
                case 192: {
                    static constexpr uint32_t kCodes[6] = {0, 1, 2, 7, 8, 9};
                    result[c] =
                        MinMax(kCodes[i->opcode - 187], Vec(i->Source(0), c), Vec(i->Source(1), c));
                    break;
                }
                default:
                    throw std::runtime_error("unknown opcode " + std::to_string(i->opcode));
            }
        }
        if (IsFloatOperation(i)) Saturate(i, &result, mask);
        Reg(i->Destination(0).value) = result;
    }

    uint32_t seed;
    std::map<uint32_t, Lanes> file;
    std::vector<uint32_t> output;
};

// Stored values equal as floats to a relative 1e-5 (NaN equal to NaN),
// for the rewrites that do not keep rounding.
inline bool NearlyEqual(const std::vector<std::vector<uint32_t>>& a,
                        const std::vector<std::vector<uint32_t>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t r = 0; r < a.size(); ++r) {
        if (a[r].size() != b[r].size()) return false;
        for (size_t k = 0; k < a[r].size(); ++k) {
            const float x = F(a[r][k]), y = F(b[r][k]);
            if (std::isnan(x) && std::isnan(y)) continue;
            if (x == y) continue;
            if (!(std::fabs(x - y) <= 1e-5f * std::fmax(std::fabs(x), std::fabs(y)))) return false;
        }
    }
    return true;
}

inline std::vector<std::vector<uint32_t>> OutputsForSeeds(IRBlock* block, uint32_t n = 12) {
    std::vector<std::vector<uint32_t>> all;
    for (uint32_t seed = 0; seed < n; ++seed) all.push_back(LaneEvaluator(seed).Run(block));
    return all;
}

}  // namespace lanes
