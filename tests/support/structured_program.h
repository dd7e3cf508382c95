// Random structured programs for the region and liveness tests: nested
// sequences, if-then, if-then-else, pre-tested and post-tested loops over a
// small register set, each loop entered from a block of its own.
#pragma once

#include <cstdint>
#include <random>
#include <utility>

#include "tests/support/ir_test_kit.h"

namespace ir_kit {

class StructuredProgram {
  public:
    StructuredProgram(Kit& kit, uint32_t seed, uint32_t registers = 12)
        : kit(kit), random(seed), registers(registers) {}

    // Builds the main function: an entry block, the construct, an exit.
    void Build(uint32_t depth, uint32_t instructionsPerBlock = 3) {
        perBlock = instructionsPerBlock;
        IRBlock* entry = Block();
        auto [first, last] = Construct(depth);
        Kit::Edge(entry, first);
        IRBlock* exit = Block();
        Kit::Edge(last, exit);
        for (uint32_t r = 0; r < registers; r += 3) kit.Store(exit, Reg{r});
    }

    uint32_t Pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }

  private:
    IRBlock* Block() {
        IRBlock* b = kit.NewBlock();
        for (uint32_t k = 0; k < perBlock; ++k) {
            const uint32_t choice = Pick(6);
            if (choice == 0) {
                kit.Constant(b, Pick(registers), Pick(100));
            } else if (choice == 1) {
                kit.Store(b, Reg{Pick(registers)});
            } else {
                static const uint32_t kOps[] = {kIntegerAdd, kXor, kAnd, kShiftLeft};
                kit.Op(b, kOps[Pick(4)], Reg{Pick(registers)}, Reg{Pick(registers)},
                       Reg{Pick(registers)});
            }
        }
        return b;
    }
    IRBlock* Test() {
        IRBlock* b = Block();
        kit.Branch(b, Pick(registers));
        return b;
    }

    std::pair<IRBlock*, IRBlock*> Construct(uint32_t depth) {
        const uint32_t shape = depth == 0 ? 0 : Pick(6);
        switch (shape) {
        case 1: {
            auto [a1, z1] = Construct(depth - 1);
            auto [a2, z2] = Construct(depth - 1);
            Kit::Edge(z1, a2);
            return {a1, z2};
        }
        case 2: {
            IRBlock* c = Test();
            auto [a, z] = Construct(depth - 1);
            IRBlock* j = Block();
            Kit::Edge(c, a);
            Kit::Edge(c, j);
            Kit::Edge(z, j);
            return {c, j};
        }
        case 3: {
            IRBlock* c = Test();
            auto [a1, z1] = Construct(depth - 1);
            auto [a2, z2] = Construct(depth - 1);
            IRBlock* j = Block();
            Kit::Edge(c, a1);
            Kit::Edge(c, a2);
            Kit::Edge(z1, j);
            Kit::Edge(z2, j);
            return {c, j};
        }
        case 4: {  // while: the header tests
            IRBlock* pre = Block();
            IRBlock* h = Test();
            auto [a, z] = Construct(depth - 1);
            IRBlock* x = Block();
            Kit::Edge(pre, h);
            Kit::Edge(h, a);
            Kit::Edge(h, x);
            Kit::Edge(z, h);
            return {pre, x};
        }
        case 5: {  // do-while: the last block tests
            IRBlock* pre = Block();
            IRBlock* h = Block();
            auto [a, z] = Construct(depth - 1);
            IRBlock* t = Test();
            IRBlock* x = Block();
            Kit::Edge(pre, h);
            Kit::Edge(h, a);
            Kit::Edge(z, t);
            Kit::Edge(t, h);
            Kit::Edge(t, x);
            return {pre, x};
        }
        default: {
            IRBlock* b = Block();
            return {b, b};
        }
        }
    }

    Kit& kit;
    std::mt19937 random;
    uint32_t registers;
    uint32_t perBlock = 3;
};

}  // namespace ir_kit
