// Runs one block of IR for the combining tests with channels: kind-8
// instructions over four channels (selects, write masks, tied sources
// keeping the unwritten channels), kind-16 instructions over eight SIMD
// lanes (a source with the register flag reads its one element for every
// lane). Registers read before any write hold small integral floats drawn
// from the seed, so reassociated float arithmetic stays exact and a rewrite
// that changes values shows in the stored values.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_instruction.h"

namespace lanes {

inline constexpr uint32_t kStore = 900;  // records every channel of its sources
inline constexpr uint32_t kLoad = 29;    // a value named by its source operand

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
    // Channel or lane c of a load: the same operand loads the same value.
    static uint32_t Load(const IROperand& o, uint32_t c) {
        return U(static_cast<float>(Mix(o.value * 31u + o.subRegister + c * 7919u) % 11));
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
                case kLoad:
                    result[l] = Load(i->Source(0), l);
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
                default:
                    throw std::runtime_error("unknown opcode " + std::to_string(i->opcode));
            }
        }
        Saturate(i, &result, 0xFF);
        Reg(i->Destination(0).value) = result;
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
                case kLoad:
                    result[c] = Load(i->Source(0), c);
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
                default:
                    throw std::runtime_error("unknown opcode " + std::to_string(i->opcode));
            }
        }
        Saturate(i, &result, mask);
        Reg(i->Destination(0).value) = result;
    }

    uint32_t seed;
    std::map<uint32_t, Lanes> file;
    std::vector<uint32_t> output;
};

inline std::vector<std::vector<uint32_t>> OutputsForSeeds(IRBlock* block, uint32_t n = 12) {
    std::vector<std::vector<uint32_t>> all;
    for (uint32_t seed = 0; seed < n; ++seed) all.push_back(LaneEvaluator(seed).Run(block));
    return all;
}

}  // namespace lanes
