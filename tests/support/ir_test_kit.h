// The IR program kit for the pass tests: the kit's failed building steps
// become test failures, and a use-def invariant check.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/ir_program_kit.h"

namespace ir_kit {

inline void ReportToGTest(const char* what, const char* file, int line) {
    ADD_FAILURE_AT(file, line) << what << " failed";
}
inline const bool gtestReporterInstalled = (failureReporter = ReportToGTest, true);

class Kit : public ProgramKit {
  public:
    explicit Kit(uint32_t payloadRegisters = 0, uint32_t family = 12)
        : ProgramKit(payloadRegisters, family) {}

    // Every register source of a block instruction is on its register's use
    // chain, every use chain names only instructions in blocks, and every
    // recorded definition is an instruction in a block.
    ::testing::AssertionResult UseDefConsistent() {
        std::vector<IRInstruction*> live;
        IRUseDefTable* table = program->useDefTable;
        for (uint32_t f = 0; f < program->FunctionCount(); ++f) {
            ControlFlowGraph* g = Graph(f);
            for (uint32_t b = 0; b < g->BlockCount(); ++b) {
                IRBlock* block = g->Block(b);
                for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
                    IRInstruction* i = n->instruction;
                    live.push_back(i);
                    if (i->block != block) return ::testing::AssertionFailure() << "owner";
                    for (uint32_t s = 0; s < i->AllSourceCount(); ++s) {
                        const IROperand& o = i->Source(s);
                        if (o.registerCount == 0 || o.IsImmediate()) continue;
                        if (!table->ContainsUse(o.value, i))
                            return ::testing::AssertionFailure()
                                   << "opcode " << i->opcode << " not a user of r" << o.value;
                    }
                }
            }
        }
        const auto isLive = [&](IRInstruction* i) {
            for (IRInstruction* l : live)
                if (l == i) return true;
            return false;
        };
        for (uint32_t r = 0; r < table->definitions.size; ++r) {
            IRInstruction* d = table->GetDefiningInstruction(r);
            if (d != nullptr && !isLive(d))
                return ::testing::AssertionFailure() << "dead definition of r" << r;
            for (uint32_t k = 0; k < table->CountUses(r); ++k)
                if (!isLive(table->GetUse(r, k)))
                    return ::testing::AssertionFailure() << "dead user of r" << r;
        }
        return ::testing::AssertionSuccess();
    }
};

}  // namespace ir_kit
