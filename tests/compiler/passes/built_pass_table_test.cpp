// The pipeline with the built passes in its table: generated programs run
// through it and compute the same stored values as before, and the built
// passes (combining, dead code, phi copies, region analysis) did their work.
#include "compiler/passes/built_pass_table.h"

#include <gtest/gtest.h>

#include <random>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_options.h"
#include "compiler/passes/region/region_analysis.h"
#include "compiler/passes/surface_access_numbering.h"
#include "tests/compiler/passes/kit_helpers.h"
#include "tests/support/ir_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::KitInstruction;
using ir_kit::Plain;
using ir_kit::Reg;

class BuiltPipeline {
  public:
    explicit BuiltPipeline(bool allPasses = false) {
        program = new BackEndProgram(nullptr, 2, kProgramFragment);
        program->referenceCount = 1;
        for (uint32_t flag :
             {kEnableInstructionCombining, kInstructionCombiningMode, kEnableOperandFolding,
              kEnableRegionAnalysis, kEnableDefinitionSinking})
            program->GetCompileOptions()[flag] = 1;
        // The built passes of the later steps as well.
        if (allPasses) {
            for (uint32_t flag :
                 {kEnableCopyPropagation, kEnableMoveForwarding, kEnableConversionRewrite,
                  kEnableConstantOperandRewrite, kEnablePressureBoundedPass, kEnableSimdWidthPass})
                program->GetCompileOptions()[flag] = 1;
        }
        kit.layout->temporaryCount = 64;
        // Registers 0-9 are the inputs: the analyses before the single
        // assignment leave them undefined, so they keep their numbers.
        kit.layout->inputCount = 10;
        kit.layout->fixedRegisterCount = 10;
        // Fresh registers of the passes are numbered after the test's own.
        kit.layout->registersAfterPayload = 200;
        kit.layout->outputCount = 64;
        kit.program->program = program;
        // The passes before allocation: the allocators keep their stand-ins
        // (their own tests run the whole table).
        table = BuiltPassTable();
        table.generalAllocator = StandInPassTable().generalAllocator;
        table.intervalAllocator = StandInPassTable().intervalAllocator;
        kit.program->passes = &table;
        // The kit made its graph under the stand-ins: give it its analysis.
        EXPECT_EQ(kit.Graph()->Init(), kStatusOk);
    }
    ~BuiltPipeline() {
        kit.program->program = nullptr;
        BackEndProgram::Release(&program);
    }
    CompilerStatus Run() {
        uint8_t recompile = 0;
        uint8_t retry[4] = {};
        return kit.program->RunPassPipeline(nullptr, 1, 0, nullptr, 128, 100, 50, &recompile, retry,
                                            nullptr, nullptr, nullptr, kProgramFragment, 40);
    }
    uint32_t Count(uint32_t opcode) {
        uint32_t n = 0;
        ControlFlowGraph* g = kit.Graph();
        for (uint32_t b = 0; b < g->BlockCount(); ++b)
            for (IRPosition p = g->Block(b)->Begin(); p != g->Block(b)->End(); p = p->next)
                n += p->instruction->opcode == opcode;
        return n;
    }

    Kit kit;
    BackEndProgram* program = nullptr;
    BackEndPassTable table;
};

TEST(BuiltPassTable, ReplacesTheStandInsOfTheBuiltPasses) {
    const BackEndPassTable& built = BuiltPassTable();
    const BackEndPassTable& standIn = StandInPassTable();
    EXPECT_NE(built.deadCodeElimination, standIn.deadCodeElimination);
    EXPECT_NE(built.instructionCombining, standIn.instructionCombining);
    EXPECT_NE(built.dataFlowAnalysis, standIn.dataFlowAnalysis);
    EXPECT_NE(built.buildRegions, standIn.buildRegions);
    // One table holds the first group and the allocators too.
    EXPECT_NE(built.singleAssignment, standIn.singleAssignment);
    EXPECT_NE(built.memoryAccess, standIn.memoryAccess);
    EXPECT_NE(built.generalAllocator, standIn.generalAllocator);
    EXPECT_NE(built.intervalAllocator, standIn.intervalAllocator);
    // The surface-read coalescing and the texel-fetch merging.
    EXPECT_NE(built.instructionLowering, standIn.instructionLowering);
    EXPECT_NE(built.messageGrouping, standIn.messageGrouping);
    EXPECT_NE(built.surfaceMessageLayout, standIn.surfaceMessageLayout);
    // The operand format resolution and assignment.
    EXPECT_NE(built.phasedRewrite, standIn.phasedRewrite);
    EXPECT_NE(built.phasedRewritePhases, standIn.phasedRewritePhases);
    // The late lowering of private memory into registers.
    EXPECT_NE(built.payloadSizeCheck, standIn.payloadSizeCheck);
}

TEST(BuiltPassTable, FunctionRecordsAreSurfaceAccessNumberings) {
    BuiltPipeline p;
    p.kit.Finish();
    PointerArray<void*> records;
    ASSERT_EQ(p.kit.program->BuildFunctionRecords(&records, 0), kStatusOk);
    ASSERT_EQ(records.count, p.kit.program->FunctionCount());
    auto* numbering = static_cast<SurfaceAccessNumbering*>(records.data[0]);
    ASSERT_NE(numbering, nullptr);
    EXPECT_EQ(numbering->function, p.kit.Main());
    EXPECT_EQ(numbering->referenceCount, 1u);
    p.table.releaseFunctionRecord(&records.data[0]);
    EXPECT_EQ(records.data[0], nullptr);
}

TEST(BuiltPassTable, ADiamondWithAPhiKeepsItsValues) {
    BuiltPipeline p;
    Kit& kit = p.kit;
    std::vector<IRBlock*> b = kit.Diamond(9);
    Plain(kit.Op(b[1], ir_kit::kFloatMultiply, Reg{20}, Reg{1}, Reg{2}));
    Plain(kit.Op(b[1], ir_kit::kFloatAdd, Reg{21}, Reg{4}, Reg{20}));
    Plain(kit.Op(b[2], ir_kit::kFloatMultiply, Reg{22}, Reg{1}, Imm{ir_kit::FloatBits(2.0f)}));
    // Both arms write r24, as translated code does: the single assignment
    // gives the join its phi.
    Plain(kit.Op(b[2], ir_kit::kFloatAdd, Reg{24}, Reg{1}, Reg{2}));
    kit.Move(b[1], 24, 21);
    kit.Store(b[3], Reg{24}, Reg{1});
    kit.Finish();
    const auto before = ir_kit::OutputsForSeeds(kit.program, 16);
    ASSERT_EQ(p.Run(), kStatusOk);
    EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 16), before);
    EXPECT_EQ(p.Count(363), 1u) << "the product and its add fused";
    EXPECT_EQ(p.Count(ir_kit::kFloatMultiply), 0u) << "the unread product is gone";
    // The phi reads copies made in its predecessors and is copied out.
    EXPECT_EQ(p.Count(kIROpcodeMove), 3u);
    EXPECT_NE(GraphRegions(kit.Graph()), nullptr);
}

// Data-flow mode 0 runs before the single assignment and the widening: the
// unread move goes, the copies fold into their reader, and the group read
// wide keeps its values, also when its parts come from scattered registers.
TEST(BuiltPassTable, DataFlowThenWideningKeepsValues) {
    for (const std::vector<uint32_t>& sources :
         {std::vector<uint32_t>{1, 2, 3, 4}, std::vector<uint32_t>{1, 7, 3, 4}}) {
        BuiltPipeline p;
        Kit& kit = p.kit;
        std::vector<IRBlock*> b = kit.Diamond(9);
        for (uint32_t k = 0; k < 4; ++k) kit.Move(b[1], 20 + k, sources[k]);
        kit.Move(b[1], 30, 5);  // unread
        kit.Store(b[1], Reg{20, 4}, Reg{21}, Reg{22}, Reg{23});
        kit.Store(b[3], Reg{1});
        kit.Finish();
        const auto before = ir_kit::OutputsForSeeds(kit.program, 8);
        ASSERT_EQ(p.Run(), kStatusOk);
        EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 8), before) << sources[1];
        for (IRPosition n = b[1]->Begin(); n != b[1]->End(); n = n->next)
            EXPECT_FALSE(n->instruction->opcode == kIROpcodeMove &&
                         n->instruction->Source(0).value == 5);
    }
}

// Random straight-line and diamond programs over a few registers: adds,
// multiplies, multiply-adds, shifts and masks with some results unread.
TEST(BuiltPassTable, GeneratedProgramsKeepTheirValues) {
    std::mt19937 random(7);
    for (int round = 0; round < 48; ++round) {
        BuiltPipeline p(round >= 24);
        Kit& kit = p.kit;
        const bool diamond = round % 2 == 1;
        std::vector<IRBlock*> blocks = diamond ? kit.Diamond(9) : kit.Blocks(1);
        uint32_t next = 20;
        std::vector<uint32_t> floats = {1, 2, 3}, integers = {4, 5};
        for (IRBlock* block : blocks) {
            if (diamond && block == blocks[0]) continue;
            const int count = 3 + static_cast<int>(random() % 6);
            for (int k = 0; k < count; ++k) {
                const uint32_t a = floats[random() % floats.size()];
                const uint32_t c = floats[random() % floats.size()];
                switch (random() % 5) {
                    case 0:
                        Plain(kit.Op(block, ir_kit::kFloatMultiply, Reg{next}, Reg{a}, Reg{c}));
                        floats.push_back(next++);
                        break;
                    case 1:
                        Plain(kit.Op(block, ir_kit::kFloatAdd, Reg{next}, Reg{a}, Reg{c}));
                        floats.push_back(next++);
                        break;
                    case 2:
                        Plain(kit.Op(block, 363, Reg{next}, Reg{a}, Reg{c},
                                     Reg{floats[random() % floats.size()]}));
                        floats.push_back(next++);
                        break;
                    case 3: {
                        const uint32_t x = integers[random() % integers.size()];
                        KitInstruction* s =
                            kit.Op(block, ir_kit::kShiftRight, Reg{next}, Reg{x}, Imm{8});
                        s->dataType = kIRTypeU32;
                        integers.push_back(next++);
                        KitInstruction* m =
                            kit.Op(block, ir_kit::kShiftLeft, Reg{next}, Reg{next - 1}, Imm{8});
                        m->dataType = kIRTypeU32;
                        integers.push_back(next++);
                        break;
                    }
                    default: {
                        KitInstruction* m =
                            kit.Op(block, ir_kit::kAnd, Reg{next},
                                   Reg{integers[random() % integers.size()]}, Imm{0xFF00});
                        m->dataType = kIRTypeU32;
                        integers.push_back(next++);
                        break;
                    }
                }
            }
            kit.Store(block, Reg{floats.back()}, Reg{integers.back()});
            floats.resize(3);
            integers.resize(2);
        }
        kit.Finish();
        const auto before = ir_kit::OutputsForSeeds(kit.program, 8);
        ASSERT_EQ(p.Run(), kStatusOk) << round;
        EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 8), before) << round;
    }
}

// Programs whose operands carry formats, as translators mark them, go
// through the pipeline's format reconciliation with their values kept.
TEST(BuiltPassTable, FormattedProgramsKeepTheirValues) {
    std::mt19937 random(3);
    for (int round = 0; round < 16; ++round) {
        BuiltPipeline p;
        Kit& kit = p.kit;
        IRBlock* block = kit.Blocks(1)[0];
        std::vector<uint32_t> values = {1, 2, 3};
        for (uint32_t next = 20; next < 26; ++next) {
            const uint32_t a = values[random() % values.size()];
            const uint32_t c = values[random() % values.size()];
            KitInstruction* i =
                Plain(kit.Op(block, random() % 2 ? ir_kit::kFloatAdd : ir_kit::kFloatMultiply,
                             Reg{next}, Reg{a}, Reg{c}));
            i->Destination(0).SetPacking(static_cast<uint8_t>(1 + random() % 2));
            for (uint32_t s = 0; s < 2; ++s)
                i->Source(s).SetPacking(static_cast<uint8_t>(1 + random() % 2));
            values.push_back(next);
        }
        kit.Store(block, Reg{values.back()}, Reg{values[values.size() - 2]});
        kit.Finish();
        const auto before = ir_kit::OutputsForSeeds(kit.program, 8);
        ASSERT_EQ(p.Run(), kStatusOk) << round;
        EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 8), before) << round;
    }
}

}  // namespace
