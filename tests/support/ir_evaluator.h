// Runs an IR program's main function for the pass tests: scalar 32-bit
// registers (regular and extra apart), phis choosing the source of the edge
// taken, calls sharing the register file, and the values of the side-effect
// stores as the observable result. Registers read before any write hold a
// value drawn from the seed, so a rewrite that changes values shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_root_kinds.h"
#include "tests/support/ir_test_kit.h"

namespace ir_kit {

class Evaluator {
  public:
    explicit Evaluator(IRProgram* program, uint32_t seed) : program(program), seed(seed) {}

    // The stored values in order; throws on an opcode it does not know or
    // when the step budget runs out.
    std::vector<uint32_t> Run(uint32_t stepBudget = 100000) {
        steps = stepBudget;
        RunFunction(program->Function(0));
        return output;
    }

  private:
    struct File {
        std::map<uint32_t, uint32_t> values;
    };

    uint32_t Initial(uint32_t r, bool extra) const {
        uint32_t x = (r * 2654435761u) ^ (seed * 40503u) ^ (extra ? 0x9E37u : 0u);
        x ^= x >> 15;
        x *= 2246822519u;
        return x ^ (x >> 13);
    }
  public:
    // Registers whose first value is the same whatever the seed (the
    // inputs every lane shares), and a callback told of every value an
    // instruction computes.
    std::map<uint32_t, uint32_t> sharedInputs;
    std::function<void(IRInstruction*, uint32_t)> onValue;

  private:
    uint32_t Read(uint32_t r, bool extra) {
        std::map<uint32_t, uint32_t>& m = (extra ? extraFile : regularFile).values;
        const auto it = m.find(r);
        if (it != m.end()) return it->second;
        const auto shared = sharedInputs.find(r);
        return !extra && shared != sharedInputs.end() ? shared->second : Initial(r, extra);
    }
    void Write(uint32_t r, bool extra, uint32_t v) { (extra ? extraFile : regularFile).values[r] = v; }

    uint32_t SourceValue(IRInstruction* i, uint32_t s, uint32_t k = 0) {
        const IROperand& o = i->Source(s);
        if (o.IsImmediate()) return o.value;
        uint32_t v = Read(o.value + k, s >= i->sourceCount);
        if (i->GetSourceDataType(s) == kIRTypeFloat) {
            if (o.IsAbsolute()) v &= 0x7FFFFFFFu;
            if (o.IsNegated()) v ^= 0x80000000u;
        } else {
            if (o.IsAbsolute() && static_cast<int32_t>(v) < 0) v = 0u - v;
            if (o.IsNegated()) v = 0u - v;
        }
        return v;
    }
    static float F(uint32_t v) {
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
    static uint32_t U(float f) {
        uint32_t v;
        memcpy(&v, &f, 4);
        return v;
    }

    uint32_t Compute(IRInstruction* i) {
        const auto a = [&] { return SourceValue(i, 0); };
        const auto b = [&] { return SourceValue(i, 1); };
        switch (i->opcode) {
        case kConstant:
        case 300: case 301: case 302: case 303: case 304: case 305: case 306: case 577: case 604: case 652:
            return a();
        case 290: return (Read(i->Source(0).value, false) >> (8 * (i->Source(0).subRegister & 3))) & 0xFFu;
        case 288: return (Read(i->Source(0).value, false) >> (16 * (i->Source(0).subRegister & 1))) & 0xFFFFu;
        case 382: return U(F(a()) > F(b()) ? F(a()) : F(b()));
        case 384: return a() > b() ? a() : b();
        case kFloatAdd: return U(F(a()) + F(b()));
        case kFloatMultiply: return U(F(a()) * F(b()));
        case kIntegerAdd: return a() + b();
        case kAnd: return a() & b();
        case kShiftLeft: return a() << (b() & 31);
        case kShiftRight: return a() >> (b() & 31);
        case 337:
            return static_cast<uint32_t>(static_cast<int32_t>(a()) >> (b() & 31));
        case 359:  // source 1 divided by source 0, rounded toward zero
            return static_cast<uint32_t>(static_cast<int32_t>(b()) / static_cast<int32_t>(a()));
        case kXor: return a() ^ b();
        case 363: return U(F(a()) * F(b()) + F(SourceValue(i, 2)));
        case 422: return U(F(a()) * F(b()) + (1.0f - F(a())) * F(SourceValue(i, 2)));
        default:
            throw std::runtime_error("evaluator: unknown opcode " + std::to_string(i->opcode));
        }
    }

    void RunFunction(IRFunction* f) {
        ControlFlowGraph* g = f->graph;
        IRBlock* block = g->entry;
        IRBlock* from = nullptr;
        while (block != nullptr) {
            if (steps-- == 0) throw std::runtime_error("evaluator: step budget");
            // Phis read their sources together, then write.
            std::vector<std::pair<IRInstruction*, std::vector<uint32_t>>> phiValues;
            uint32_t edge = 0;
            for (uint32_t p = 0; p < block->predecessors.count; ++p)
                if (block->predecessors.data[p] == from) edge = p;
            IRBlock* next = nullptr;
            bool branched = false;
            for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
                IRInstruction* i = n->instruction;
                if (i->opcode == kIROpcodeMergeA || i->opcode == kIROpcodeMergeB) {
                    // At a function's entry a phi of one source takes it
                    // (the value of the function's only call site).
                    if (from == nullptr && i->AllSourceCount() != 1) continue;
                    const uint32_t e = from == nullptr ? 0 : edge;
                    const uint32_t count = i->Source(e).registerCount;
                    std::vector<uint32_t> values;
                    for (uint32_t k = 0; k < count; ++k) values.push_back(SourceValue(i, e, k));
                    if (onValue && !values.empty()) onValue(i, values[0]);
                    phiValues.push_back({i, values});
                    continue;
                }
                for (auto& [phi, values] : phiValues)
                    for (uint32_t k = 0; k < values.size(); ++k)
                        Write(phi->Destination(0).value + k, phi->destinationCount == 0,
                              values[k]);
                phiValues.clear();
                Execute(i, block, &next, &branched);
            }
            for (auto& [phi, values] : phiValues)
                for (uint32_t k = 0; k < values.size(); ++k)
                    Write(phi->Destination(0).value + k, phi->destinationCount == 0, values[k]);
            if (!branched) next = block->successors.count != 0 ? block->successors.data[0] : nullptr;
            from = block;
            block = next;
        }
    }

    void Execute(IRInstruction* i, IRBlock* block, IRBlock** next, bool* branched) {
        switch (i->kindId) {
        case 31: case 32: case 33:
            return;
        case 3:
            if (i->opcode == kBranch && block->successors.count == 2) {
                *next = block->successors.data[SourceValue(i, 0) != 0 ? 0 : 1];
                *branched = true;
            }
            return;
        case 4: {
            IRFunction* callee =
                program->FindFunctionById(static_cast<int32_t>(static_cast<Kind4Instruction*>(i)->GetTargetId()));
            if (callee == nullptr) throw std::runtime_error("evaluator: missing callee");
            RunFunction(callee);
            return;
        }
        default:
            break;
        }
        // Scratch memory of spill code: writes (108) store the second
        // source's registers at the slot of the last source, reads (106)
        // load the slot of source 1; flag saves (20) and restores (22) move
        // between the two register files.
        if (i->kindId == 7 && (i->opcode == 106 || i->opcode == 108)) {
            if (i->opcode == 108) {
                const uint32_t slot = i->Source(i->sourceCount - 1).value;
                for (uint32_t k = 0; k < i->Source(1).registerCount; ++k)
                    scratch[slot + k] = Read(i->Source(1).value + k, false);
            } else {
                const uint32_t slot = i->Source(1).value;
                for (uint32_t k = 0; k < i->Destination(0).registerCount; ++k) {
                    const auto it = scratch.find(slot + k);
                    if (it == scratch.end()) throw std::runtime_error("evaluator: unwritten scratch slot");
                    Write(i->Destination(0).value + k, false, it->second);
                }
            }
            return;
        }
        // A gather (kind 1, 46 and 47) puts its sources' registers one after
        // the other from destination 0 on; a split (kind 2, 49 and 50) hands
        // source 0's registers to the destinations in order. Every register
        // is read before any is written.
        if ((i->kindId == 1 && (i->opcode == 46 || i->opcode == 47)) ||
            (i->kindId == 2 && (i->opcode == 49 || i->opcode == 50))) {
            std::vector<uint32_t> values;
            for (uint32_t s = 0; s < i->sourceCount; ++s)
                for (uint32_t k = 0; k < i->Source(s).registerCount; ++k)
                    values.push_back(Read(i->Source(s).value + k, false));
            uint32_t next = 0;
            for (uint32_t d = 0; d < i->destinationCount; ++d) {
                const IROperand& o = i->Destination(d);
                for (uint32_t k = 0; k < o.registerCount && next < values.size(); ++k)
                    Write(o.value + k, false, values[next++]);
            }
            return;
        }
        if (i->kindId == 0 && i->opcode == 20) {
            Write(i->Destination(0).value, false, Read(i->ExtraSource(0).value, true));
            return;
        }
        if (i->kindId == 0 && i->opcode == 22) {
            Write(i->ExtraDestination(0).value, true, Read(i->Source(0).value, false));
            return;
        }
        if (i->opcode == kStore) {
            for (uint32_t s = 0; s < i->AllSourceCount(); ++s) output.push_back(SourceValue(i, s));
            return;
        }
        if (i->opcode == kIROpcodeMove || i->opcode == kIROpcodeMoveAlt) {
            const bool extra = i->opcode == kIROpcodeMoveAlt;
            std::vector<uint32_t> values;
            for (uint32_t k = 0; k < i->Destination(0).registerCount; ++k)
                values.push_back(SourceValue(i, 0, k));
            for (uint32_t k = 0; k < values.size(); ++k)
                Write(i->Destination(0).value + k, extra, values[k]);
            return;
        }
        if (i->destinationCount == 0) throw std::runtime_error("evaluator: no destination");
        const uint32_t value = Compute(i);
        if (onValue) onValue(i, value);
        Write(i->Destination(0).value, false, value);
    }

    IRProgram* program;
    uint32_t seed;
    uint32_t steps = 0;
    File regularFile;
    File extraFile;
    std::map<uint32_t, uint32_t> scratch;
    std::vector<uint32_t> output;
};

// The stored values of runs with seeds 0 to n - 1.
inline std::vector<std::vector<uint32_t>> OutputsForSeeds(IRProgram* program, uint32_t n) {
    std::vector<std::vector<uint32_t>> all;
    for (uint32_t seed = 0; seed < n; ++seed) all.push_back(Evaluator(program, seed).Run());
    return all;
}

inline uint32_t FloatBits(float f) {
    uint32_t v;
    memcpy(&v, &f, sizeof(v));
    return v;
}

}  // namespace ir_kit
