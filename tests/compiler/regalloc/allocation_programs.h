// Allocation runs for the allocator tests and the benchmark: the outputs of
// one run with the arguments that point at them, and generated programs over
// the IR program kit. Free of any test framework.
#pragma once

#include <random>
#include <vector>

#include "compiler/regalloc/colouring_register_allocator.h"
#include "tests/support/ir_program_kit.h"

namespace regalloc_test {

using ir_kit::Imm;
using ir_kit::ProgramKit;
using ir_kit::Reg;

// The outputs of one allocation run and the arguments that point at them.
struct RunOutputs {
    uint32_t registerCount = 0;
    uint32_t flagCount = 0;
    uint32_t pressure = 0;
    uint8_t overBudget = 0;

    AllocationRunArguments Arguments(IRProgram* program, uint32_t budget, uint32_t granule,
                                     uint8_t spill) {
        AllocationRunArguments args;
        args.spillPermission = spill;
        args.registerBudget = budget;
        args.granule = granule;
        args.flagRegisterCount = 2;
        args.useDefTable = program->useDefTable;
        args.registerCount = &registerCount;
        args.flagRegisterCountOut = &flagCount;
        args.registerPressure = &pressure;
        args.overBudget = &overBudget;
        return args;
    }
};

// A generated program: blocks in a chain (optionally a diamond in the
// middle) of arithmetic over registers defined before use, with stores of
// values at the end of blocks; width values live at once.
struct GeneratedProgram {
    // Translated form (not yet in single assignment): both arms of the
    // diamond write the joined value's register, and the join has no phis.
    GeneratedProgram(ProgramKit* kit, uint32_t seed, uint32_t width, uint32_t length, bool diamond,
                     uint32_t firstRegister, bool translated = false) {
        std::mt19937 rng(seed);
        std::vector<IRBlock*> blocks = kit->Blocks(diamond ? 4 : 1);
        if (diamond) {
            ProgramKit::Edge(blocks[0], blocks[1]);
            ProgramKit::Edge(blocks[0], blocks[2]);
            ProgramKit::Edge(blocks[1], blocks[3]);
            ProgramKit::Edge(blocks[2], blocks[3]);
        }
        uint32_t next = firstRegister;
        std::vector<uint32_t> values;
        const auto fresh = [&]() { return next++; };
        IRBlock* head = blocks[0];
        // The branch condition first, then the values.
        const uint32_t condition = fresh();
        kit->Constant(head, condition, seed & 1);
        for (uint32_t k = 0; k < width; ++k) {
            const uint32_t r = fresh();
            kit->Constant(head, r, rng());
            values.push_back(r);
        }
        const auto body = [&](IRBlock* b, uint32_t n) {
            for (uint32_t s = 0; s < n; ++s) {
                const uint32_t a = values[rng() % values.size()];
                const uint32_t c = values[rng() % values.size()];
                const uint32_t r = fresh();
                const uint32_t ops[] = {ir_kit::kIntegerAdd, ir_kit::kXor, ir_kit::kAnd};
                kit->Op(b, ops[rng() % 3], Reg{r}, Reg{a}, Reg{c});
                values[rng() % values.size()] = r;
                if (rng() % 5 == 0) kit->Store(b, Reg{values[rng() % values.size()]});
            }
        };
        body(head, length);
        if (diamond) {
            kit->Branch(head, condition);
            // Both arms compute every value anew; merges at the join pick
            // the arm's value.
            for (size_t k = 0; k < values.size(); ++k) {
                const uint32_t a1 = fresh(), a2 = fresh(), joined = fresh();
                kit->Op(blocks[1], ir_kit::kIntegerAdd, Reg{translated ? joined : a1},
                        Reg{values[k]}, Imm{static_cast<uint32_t>(k + 1)});
                kit->Op(blocks[2], ir_kit::kXor, Reg{translated ? joined : a2}, Reg{values[k]},
                        Imm{static_cast<uint32_t>(k + 7)});
                if (!translated) kit->Phi(blocks[3], joined, {a1, a2});
                values[k] = joined;
            }
            body(blocks[3], length);
        }
        IRBlock* last = blocks.back();
        for (uint32_t v : values) kit->Store(last, Reg{v});
        registerEnd = next;
    }
    uint32_t registerEnd;
};

}  // namespace regalloc_test
