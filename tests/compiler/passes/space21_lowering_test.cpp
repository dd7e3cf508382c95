// Private memory kept in registers: the kind-42 loads and stores of space 21
// become a per-thread base, address arithmetic and per-channel register-block
// gathers and scatters; a small machine runs the program before and after
// and sees the same loaded values and the same memory.
#include "compiler/passes/space21_lowering.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/compile_driver.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/native/surface_message_instruction.h"
#include "compiler/passes/built_pass_table.h"
#include "tests/compiler/passes/kit_helpers.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::Reg;

constexpr uint32_t kSlotRegister = 5;  // the thread marker's source 1
constexpr uint32_t kSlot = 3;          // element 6 of it

// A translator that answers the compute program and the dispatch width.
class PrivateTranslator : public ir_kit::Translator {
  public:
    BackEndProgram* GetProgram() override { return program; }
    BackEndProgram* program = nullptr;
};

// Runs a function's blocks in array order over registers of 8 elements per
// register (a value of n registers holds 8n elements; lane l is element l),
// with the memory as bytes at absolute addresses for the kind-42 accesses
// and the shared register as the bytes of the area for the gathers and
// scatters.
class Machine {
  public:
    Machine(uint32_t width, uint32_t areaBytes, std::map<uint32_t, std::vector<uint32_t>> seeds,
            uint32_t seed)
        : width(width), file(std::move(seeds)) {
        const uint32_t base = kSlot * areaBytes;
        memory.assign(base + areaBytes, 0);
        for (uint32_t b = 0; b < areaBytes; ++b)
            memory[base + b] = static_cast<uint8_t>((b * 131u + seed * 29u + 7u) & 0xFF);
        block.assign(memory.begin() + base, memory.end());
    }

    void Run(ControlFlowGraph* graph) {
        for (uint32_t b = 0; b < graph->BlockCount(); ++b)
            for (IRPosition n = graph->Block(b)->Begin(); n != graph->Block(b)->End(); n = n->next)
                Execute(n->instruction);
    }
    // The area as the run left it: the memory's bytes for the messages, the
    // block's for the lowered program.
    std::vector<uint8_t> Area(bool lowered, uint32_t areaBytes) const {
        if (lowered) return block;
        return std::vector<uint8_t>(memory.begin() + kSlot * areaBytes, memory.end());
    }

    std::vector<uint32_t> stored;

  private:
    std::vector<uint32_t>& Elements(uint32_t r) {
        std::vector<uint32_t>& e = file[r];
        if (e.size() < 16) e.resize(16, 0);
        return e;
    }
    uint32_t Lane(const IROperand& o, uint32_t l) {
        if (o.IsImmediate()) return o.value;
        uint32_t v = Elements(o.value)[o.IsScalar() ? o.subRegister & 0x7F : l];
        if (o.IsNegated()) v = 0u - v;
        return v;
    }
    static uint32_t Read(const std::vector<uint8_t>& bytes, uint32_t at, uint32_t size) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < size; ++k) v |= uint32_t{bytes.at(at + k)} << (8 * k);
        return v;
    }
    static void Write(std::vector<uint8_t>* bytes, uint32_t at, uint32_t size, uint32_t v) {
        for (uint32_t k = 0; k < size; ++k) bytes->at(at + k) = static_cast<uint8_t>(v >> (8 * k));
    }

    void Execute(IRInstruction* i) {
        switch (i->opcode) {
            case 814:
                return;
            case ir_kit::kStore:
                for (uint32_t s = 0; s < i->sourceCount; ++s)
                    for (uint32_t l = 0; l < 8u * i->Source(s).registerCount; ++l)
                        stored.push_back(Lane(i->Source(s), l));
                return;
            case 357: {
                std::vector<uint32_t>& low = Elements(i->Destination(1).value);
                for (uint32_t l = 0; l < 8; ++l)
                    low[l] = Lane(i->Source(0), l) * Lane(i->Source(1), l);
                return;
            }
            case 344: {
                std::vector<uint32_t> sum(16, 0);
                for (uint32_t l = 0; l < i->simdWidth; ++l)
                    sum[l] = Lane(i->Source(0), l) + Lane(i->Source(1), l);
                file[i->Destination(0).value] = sum;
                return;
            }
            case 49:
            case 50: {
                const std::vector<uint32_t> from = Elements(i->Source(0).value);
                uint32_t at = 0;
                for (uint32_t d = 0; d < i->destinationCount; ++d) {
                    const uint32_t n = 8u * i->Destination(d).registerCount;
                    file[i->Destination(d).value] =
                        std::vector<uint32_t>(from.begin() + at, from.begin() + at + n);
                    at += n;
                }
                return;
            }
            case 110: {
                const auto* g = static_cast<Kind0Instruction*>(i);
                std::vector<uint32_t> out(16, 0);
                for (uint32_t l = 0; l < i->simdWidth; ++l)
                    out[l] = Read(block, Lane(i->Source(0), l) + g->byteOffset, g->sizeCode);
                file[i->Destination(0).value] = out;
                return;
            }
            case 112: {
                const auto* s = static_cast<Kind0Instruction*>(i);
                for (uint32_t l = 0; l < 8; ++l)
                    Write(&block, Lane(i->Source(1), l) + s->byteOffset, s->sizeCode,
                          Lane(i->Source(2), l));
                return;
            }
            default:
                break;
        }
        auto* y = static_cast<Kind42Instruction*>(i);
        ASSERT_EQ(i->kindId, 42) << "opcode " << i->opcode;
        const uint32_t t = i->GetLeadingRegisterCount();
        const uint32_t size = y->GetWordB();
        uint32_t k = 0;
        std::vector<uint32_t> result(64, 0);
        for (uint32_t c = 0; c < 4; ++c) {
            if (((y->GetWordC() >> c) & 1) == 0) continue;
            for (uint32_t l = 0; l < width; ++l) {
                const uint32_t at = Lane(i->Source(t + 1), l) + size * c;
                if (i->opcode == 834 || i->opcode == 835)
                    result[k * width + l] = Read(memory, at, size);
                else
                    Write(&memory, at, size, Lane(i->Source(t + 2 + k), l));
            }
            ++k;
        }
        if (i->opcode == 834 || i->opcode == 835) file[i->Destination(0).value] = result;
    }

    uint32_t width;
    std::map<uint32_t, std::vector<uint32_t>> file;
    std::vector<uint8_t> memory;
    std::vector<uint8_t> block;
};

// One access of the program: opcode, channel mask, element size, address
// register, data registers of the stores (a scalar one reads element 2),
// and for loads whether a split reads the result.
struct Access {
    uint32_t opcode;
    uint32_t mask;
    uint32_t size;
    uint32_t address;
    std::vector<uint32_t> data = {};
    bool split = true;
    bool scalarData = false;
    uint8_t flag = 0;
};

class Lowering : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CreateBackEndComputeProgram(nullptr, 2, &compute), kStatusOk);
        ASSERT_EQ(compute->Initialize(), kStatusOk);
        translator.program = compute;
        kit.program->translator = &translator;
        kit.layout->registersAfterPayload = 100;
    }
    void TearDown() override { ReleaseBackEndComputeProgram(&compute); }

    // Width W, halves H, memory size S; V follows the width.
    void Shape(uint32_t width, uint32_t halves, uint32_t memorySize) {
        translator.dispatchWidth = width;
        kit.layout->names.registersPerComponent = width >= 16 ? 2 : 1;
        kit.layout->names.halfCount = halves;
        compute->GetStageProperties()->type21Size = memorySize;
    }
    uint32_t V() const { return kit.layout->names.registersPerComponent; }

    IRInstruction* Marker(IRBlock* b) {
        ir_kit::KitInstruction* m = kit.Make(16, 814, 0, 2);
        Kit::SetSource(m, 0, Reg{4});
        Kit::SetSource(m, 1, Reg{kSlotRegister});
        kit.Append(b, m);
        return m;
    }
    // Appends the access; loads are stored (through their split when asked).
    Kind42Instruction* Add(IRBlock* b, const Access& a) {
        Kind42Instruction* y = nullptr;
        EXPECT_EQ(CreateKind42Instruction(&kit.program->arena, a.opcode,
                                          static_cast<uint8_t>(translator.dispatchWidth), V(), 0, 0,
                                          kit.platform, kPrivateMemorySpace, a.mask, &y),
                  kStatusOk);
        y->SetWordB(a.size);
        y->SetFlag(a.flag);
        y->Source(0).value = 0;
        y->Source(0).flags = kOperandImmediate;
        y->Source(1).value = a.address;
        for (uint32_t j = 0; j < a.data.size(); ++j) {
            y->Source(2 + j).value = a.data[j];
            if (a.scalarData && j == 0) {
                y->Source(2 + j).flags = kOperandScalar;
                y->Source(2 + j).subRegister = 2;
                y->Source(2 + j).registerCount = 1;
            }
        }
        const bool load = a.opcode == 834 || a.opcode == 835;
        if (load) y->Destination(0).value = next++;
        y->Destination(y->destinationCount - 1u).value = next++;
        kit.Append(b, y);
        if (!load) return y;
        const uint32_t channels = static_cast<uint32_t>(__builtin_popcount(a.mask));
        if (!a.split) {
            kit.Store(b, Reg{y->Destination(0).value, static_cast<uint8_t>(channels * V())});
            return y;
        }
        IRInstruction* split = nullptr;
        EXPECT_EQ(CreateKind2Instruction(&kit.program->arena, 49,
                                         static_cast<uint8_t>(translator.dispatchWidth),
                                         channels * V(), V(), &split, kit.platform),
                  kStatusOk);
        split->Source(0).value = y->Destination(0).value;
        for (uint32_t d = 0; d < split->destinationCount; ++d) split->Destination(d).value = next++;
        kit.Append(b, split);
        for (uint32_t d = 0; d < split->destinationCount; ++d)
            kit.Store(b, Reg{split->Destination(d).value, static_cast<uint8_t>(V())});
        return y;
    }

    // Address registers hold base + offset per lane; data registers lane
    // patterns; the slot register's element 6 the thread's slot.
    std::map<uint32_t, std::vector<uint32_t>> Seeds(uint32_t areaBytes,
                                                    const std::vector<Access>& accesses) {
        std::map<uint32_t, std::vector<uint32_t>> seeds;
        seeds[kSlotRegister] = std::vector<uint32_t>(16, 0);
        seeds[kSlotRegister][6] = kSlot;
        for (const Access& a : accesses) {
            std::vector<uint32_t> lanes(16);
            for (uint32_t l = 0; l < 16; ++l)
                lanes[l] = kSlot * areaBytes + a.address % 7 * 2 + 32 * l % (areaBytes / 2);
            seeds[a.address] = lanes;
            for (uint32_t d : a.data) {
                std::vector<uint32_t> values(16);
                for (uint32_t l = 0; l < 16; ++l) values[l] = d * 0x01010101u + l * 0x10203u;
                seeds[d] = values;
            }
        }
        return seeds;
    }

    struct Result {
        std::vector<uint32_t> stored;
        std::vector<uint8_t> area;
    };
    Result Execute(uint32_t areaBytes, const std::vector<Access>& accesses, bool lowered,
                   uint32_t seed) {
        Machine m(translator.dispatchWidth, areaBytes, Seeds(areaBytes, accesses), seed);
        m.Run(kit.Graph());
        return {m.stored, m.Area(lowered, areaBytes)};
    }

    CompilerStatus Lower(uint8_t* applied, uint8_t* tooLarge, uint32_t budget = 128,
                         uint32_t unit = 32) {
        uint32_t limits[40] = {};
        limits[kLimitRegisterBudget] = budget;
        limits[kLimitRegisterBytes] = unit;
        return RunSpace21Lowering(kit.program, limits, applied, tooLarge);
    }

    // The function's opcodes, block by block.
    std::vector<uint32_t> Opcodes() {
        std::vector<uint32_t> ops;
        for (uint32_t b = 0; b < kit.Graph()->BlockCount(); ++b)
            for (uint32_t op : Kit::Opcodes(kit.Graph()->Block(b))) ops.push_back(op);
        return ops;
    }

    // Runs the accesses before and after the lowering over a few seeds.
    void ExpectSameValues(uint32_t areaBytes, const std::vector<Access>& accesses,
                          const std::vector<Result>& before) {
        for (uint32_t seed = 0; seed < before.size(); ++seed) {
            const Result after = Execute(areaBytes, accesses, true, seed);
            EXPECT_EQ(after.stored, before[seed].stored) << "seed " << seed;
            EXPECT_EQ(after.area, before[seed].area) << "seed " << seed;
        }
    }

    Kit kit;
    PrivateTranslator translator;
    BackEndComputeProgram* compute = nullptr;
    uint32_t next = 40;
};

TEST_F(Lowering, StoresAndSplitLoadBecomeBlockAccessesWithTheSameValues) {
    Shape(8, 1, 256);  // area 2048 bytes: 64 registers, half the budget
    IRBlock* b = kit.NewBlock();
    IRInstruction* marker = Marker(b);
    const std::vector<Access> accesses = {
        {838, 0x5, 4, 10, {11, 12}}, {835, 0x3, 4, 13}, {834, 0x1, 1, 14, {}, true}};
    for (const Access& a : accesses) Add(b, a);
    std::vector<Result> before;
    for (uint32_t seed = 0; seed < 4; ++seed)
        before.push_back(Execute(2048, accesses, false, seed));

    uint8_t applied = 9, tooLarge = 9;
    ASSERT_EQ(Lower(&applied, &tooLarge), kStatusOk);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(tooLarge, 0);
    // The base after the marker; per access the address, then one scatter
    // per stored channel or one gather per loaded channel; the splits and
    // the messages are gone, and with one register per value nothing is
    // copied.
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{814, 357, 344, 112, 112, 344, 110, 110, 900, 900,
                                                344, 110, 900}));
    EXPECT_TRUE(kit.UseDefConsistent());

    IRInstruction* multiply = marker->block->Begin()->next->instruction;
    EXPECT_EQ(multiply->Source(0).value, kSlotRegister);
    EXPECT_EQ(multiply->Source(0).subRegister, 6);
    EXPECT_TRUE(multiply->Source(1).IsImmediate());
    EXPECT_EQ(multiply->Source(1).value, 2048u);
    EXPECT_EQ(multiply->flags & 0x20, 0x20);
    const uint32_t base = multiply->Destination(1).value;
    EXPECT_EQ(kit.program->useDefTable->GetDefiningInstruction(base), multiply);

    const auto scatters = ir_kit::InstructionsOf(b, 0, 112);
    const auto gathers = ir_kit::InstructionsOf(b, 0, 110);
    ASSERT_EQ(scatters.size(), 2u);
    ASSERT_EQ(gathers.size(), 3u);
    const uint32_t shared = scatters[0]->Destination(0).value;
    EXPECT_EQ(static_cast<Kind0Instruction*>(scatters[0])->byteOffset, 0u);
    EXPECT_EQ(static_cast<Kind0Instruction*>(scatters[1])->byteOffset, 8u);
    EXPECT_EQ(static_cast<Kind0Instruction*>(gathers[1])->byteOffset, 4u);
    EXPECT_EQ(static_cast<Kind0Instruction*>(gathers[2])->sizeCode, 1u);
    for (IRInstruction* s : scatters) {
        EXPECT_EQ(s->Source(0).value, shared);
        EXPECT_EQ(s->Source(0).registerCount, 64);
    }
    for (IRInstruction* g : gathers) EXPECT_EQ(g->Source(1).value, shared);
    // Each scatter updates the block in place: the maintained table names
    // the latest.
    EXPECT_EQ(kit.program->useDefTable->GetDefiningInstruction(shared), scatters[1]);
    // The address is the message's address less the base.
    IRInstruction* add = ir_kit::InstructionsOf(b, 16, 344)[0];
    EXPECT_EQ(add->Source(0).value, 10u);
    EXPECT_EQ(add->Source(1).value, base);
    EXPECT_TRUE(add->Source(1).IsNegated());
    ExpectSameValues(2048, accesses, before);
}

TEST_F(Lowering, WideProgramsCopyAddressesAndPerLaneData) {
    Shape(16, 1, 64);  // area 1024 bytes, two registers per value
    IRBlock* b = kit.NewBlock();
    Marker(b);
    // One per-lane and one scalar data channel, then a single-channel load
    // whose own result takes the value.
    const std::vector<Access> accesses = {{838, 0x3, 4, 10, {11, 12}, true, true},
                                          {834, 0x1, 2, 13, {}, false, false, 1},
                                          {837, 0x1, 1, 14, {15}}};
    for (const Access& a : accesses) Add(b, a);
    std::vector<Result> before;
    for (uint32_t seed = 0; seed < 3; ++seed)
        before.push_back(Execute(1024, accesses, false, seed));

    // As in the pipeline, the table is no longer maintained: the lowering
    // records the definitions itself.
    kit.program->useDefTable->SetEnabled(false);
    uint8_t applied = 0, tooLarge = 0;
    ASSERT_EQ(Lower(&applied, &tooLarge), kStatusOk);
    EXPECT_EQ(applied, 1);
    // Channel 0: address copy and scalar data read directly; channel 1:
    // address and data copies; then two SIMD-8 scatters per channel.
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{814, 357, 344, 50, 112, 112, 50, 50, 112, 112, 344,
                                                110, 900, 344, 50, 50, 112, 112}));
    const auto scatters = ir_kit::InstructionsOf(b, 0, 112);
    EXPECT_EQ(scatters[0]->Source(2).value, 11u);
    EXPECT_EQ(scatters[1]->Source(2).value, 11u);
    EXPECT_TRUE(scatters[1]->Source(2).IsScalar());
    EXPECT_EQ(scatters[0]->channelGroup + 1, scatters[1]->channelGroup);
    // The first scatter defines the shared block, each its scratch register;
    // the gather the load's result and each copy its registers.
    IRUseDefTable* table = kit.program->useDefTable;
    EXPECT_EQ(table->GetDefiningInstruction(scatters[0]->Destination(0).value), scatters[0]);
    for (IRInstruction* s : scatters)
        EXPECT_EQ(table->GetDefiningInstruction(s->Destination(1).value), s);
    IRInstruction* gather = ir_kit::InstructionsOf(b, 0, 110)[0];
    EXPECT_EQ(table->GetDefiningInstruction(gather->Destination(0).value), gather);
    for (IRInstruction* split : ir_kit::InstructionsOf(b, 2, 50))
        for (uint32_t d = 0; d < split->destinationCount; ++d)
            EXPECT_EQ(table->GetDefiningInstruction(split->Destination(d).value), split);
    ExpectSameValues(1024, accesses, before);
}

// q = area / U against half the budget T; the area H x S x W in 64 bits.
TEST_F(Lowering, AreaAgainstHalfTheBudget) {
    struct Case {
        uint32_t halves, memorySize, budget, unit;
        uint8_t applied, tooLarge;
    } cases[] = {
        {1, 256, 128, 32, 1, 0},         // q = 64 = T / 2
        {1, 260, 128, 32, 0, 1},         // q = 65
        {2, 128, 129, 32, 1, 0},         // T / 2 rounds down to 64
        {2, 130, 129, 32, 0, 1},         //
        {1, 0, 128, 32, 0, 0},           // no memory items
        {1, 256, 128, 0, 0, 0},          // no unit: nothing lowered
        {4, 0x40000000, 128, 32, 0, 1},  // 2^35 bytes does not fit 32 bits
    };
    for (const Case& c : cases) {
        PrivateTranslator t;
        Kit k;
        t.program = compute;
        k.program->translator = &t;
        k.layout->registersAfterPayload = 100;
        t.dispatchWidth = 8;
        k.layout->names.halfCount = c.halves;
        compute->GetStageProperties()->type21Size = c.memorySize;
        IRBlock* b = k.NewBlock();
        ir_kit::KitInstruction* m = k.Make(16, 814, 0, 2);
        k.Append(b, m);
        Kind42Instruction* y = nullptr;
        ASSERT_EQ(
            CreateKind42Instruction(&k.program->arena, 838, 8, 1, 0, 0, k.platform, 21, 1, &y),
            kStatusOk);
        y->Source(1).value = 10;
        y->Source(2).value = 11;
        k.Append(b, y);
        uint32_t limits[40] = {};
        limits[kLimitRegisterBudget] = c.budget;
        limits[kLimitRegisterBytes] = c.unit;
        uint8_t applied = 9, tooLarge = 9;
        EXPECT_EQ(RunSpace21Lowering(k.program, limits, &applied, &tooLarge), kStatusOk);
        EXPECT_EQ(applied, c.applied) << c.halves << " " << c.memorySize << " " << c.budget;
        EXPECT_EQ(tooLarge, c.tooLarge) << c.halves << " " << c.memorySize << " " << c.budget;
        EXPECT_EQ(Kit::Opcodes(b).size(), c.applied ? 4u : 2u);
    }
}

// Programs the lowering leaves alone: the answer is false and nothing moves.
TEST_F(Lowering, UnsuitableProgramsStayUnchanged) {
    enum Shape { kNone, kBeforeMarker, kNoMarker, kWideScattered, kUnsplitLoad, kSecondFunction };
    for (Shape shape :
         {kNone, kBeforeMarker, kNoMarker, kWideScattered, kUnsplitLoad, kSecondFunction}) {
        PrivateTranslator t;
        Kit k;
        t.program = compute;
        k.program->translator = &t;
        k.layout->registersAfterPayload = 100;
        compute->GetStageProperties()->type21Size = 64;
        IRBlock* b = k.NewBlock();
        const auto marker = [&](IRBlock* in) { k.Append(in, k.Make(16, 814, 0, 2)); };
        const auto access = [&](IRBlock* in, uint32_t opcode, uint32_t mask, uint32_t size) {
            Kind42Instruction* y = nullptr;
            ASSERT_EQ(CreateKind42Instruction(&k.program->arena, opcode, 8, 1, 0, 0, k.platform, 21,
                                              mask, &y),
                      kStatusOk);
            y->SetWordB(size);
            y->Source(1).value = 10;
            y->Destination(0).value = 30;
            k.Append(in, y);
        };
        if (shape != kBeforeMarker && shape != kNoMarker) marker(b);
        if (shape == kNone) k.Op(b, ir_kit::kIntegerAdd, Reg{20}, Reg{1}, Imm{2});
        if (shape == kBeforeMarker || shape == kNoMarker) access(b, 838, 1, 4);
        if (shape == kBeforeMarker) marker(b);
        if (shape == kWideScattered) access(b, 837, 1, 4);  // 4-byte elements, no flag
        if (shape == kUnsplitLoad) {
            access(b, 835, 0x3, 4);
            k.Store(b, Reg{30, 2});
        }
        if (shape == kSecondFunction) {
            access(b, 838, 1, 4);
            IRFunction* f = k.AddFunction(7);
            (void)f;
            k.Op(k.NewBlock(1), ir_kit::kIntegerAdd, Reg{21}, Reg{1}, Imm{2});
        }
        const std::vector<uint32_t> ops = Kit::Opcodes(b);
        uint8_t applied = 9, tooLarge = 9;
        uint32_t limits[40] = {};
        limits[kLimitRegisterBudget] = 128;
        limits[kLimitRegisterBytes] = 32;
        EXPECT_EQ(RunSpace21Lowering(k.program, limits, &applied, &tooLarge), kStatusOk) << shape;
        EXPECT_EQ(applied, 0) << shape;
        EXPECT_EQ(tooLarge, 0) << shape;
        EXPECT_EQ(Kit::Opcodes(b), ops) << shape;
    }
}

// Other program types have no private memory.
TEST_F(Lowering, OnlyComputeProgramsHaveAnArea) {
    BackEndProgram* fragment = new BackEndProgram(nullptr, 2, kProgramFragment);
    fragment->referenceCount = 1;
    translator.program = fragment;
    Shape(8, 1, 0);
    Space21Lowering* pass = nullptr;
    ASSERT_EQ(CreateSpace21Lowering(kit.program, &pass), kStatusOk);
    uint32_t bytes = 1;
    EXPECT_TRUE(pass->AreaSize(&bytes));
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(pass->areaRegisters, 0u);
    EXPECT_EQ(pass->sharedRegister, 0u);
    ReleaseSpace21Lowering(&pass);
    EXPECT_EQ(pass, nullptr);
    EXPECT_EQ(CreateSpace21Lowering(kit.program, nullptr), kStatusOutOfMemory);
    translator.program = compute;
    BackEndProgram::Release(&fragment);
}

// The pipeline's size-check slot: a lowering is its request, too large an
// area its recompile byte.
TEST_F(Lowering, PipelineSlotReportsRequestAndRecompile) {
    IRBlock* b = kit.NewBlock();
    Marker(b);
    Add(b, {838, 0x1, 4, 10, {11}});
    uint32_t limits[40] = {};
    limits[kLimitRegisterBudget] = 128;
    limits[kLimitRegisterBytes] = 32;
    uint8_t request = 0, recompile = 0;
    Shape(8, 1, 1024);  // q = 256 > 64
    EXPECT_EQ(BuiltPassTable().payloadSizeCheck(kit.program, limits, &request, &recompile),
              kStatusOk);
    EXPECT_EQ(request, 0);
    EXPECT_EQ(recompile, 1);
    Shape(8, 1, 32);
    EXPECT_EQ(BuiltPassTable().payloadSizeCheck(kit.program, limits, &request, &recompile),
              kStatusOk);
    EXPECT_EQ(request, 1);
    EXPECT_EQ(recompile, 0);
}

// A marker that only a branch reaches cannot anchor the base: status 2.
TEST_F(Lowering, MarkerBehindABranchFails) {
    Shape(8, 1, 32);
    Space21Lowering* pass = nullptr;
    ASSERT_EQ(CreateSpace21Lowering(kit.program, &pass), kStatusOk);
    // The walk from the entry meets the branch before any marker in a
    // function whose marker sits in a later block.
    IRFunction* f = kit.AddFunction(9);
    IRBlock* entry = kit.NewBlock(1);
    IRBlock* second = kit.NewBlock(1);
    IRBlock* third = kit.NewBlock(1);
    Kit::Edge(entry, second);
    Kit::Edge(entry, third);
    Marker(second);
    uint32_t base = 0;
    EXPECT_EQ(pass->PrepareFunction(f, &base), kStatusFailed);
    // A cycle of single successors without a marker ends as well.
    IRFunction* g = kit.AddFunction(10);
    IRBlock* x = kit.NewBlock(2);
    IRBlock* z = kit.NewBlock(2);
    Kit::Edge(x, z);
    Kit::Edge(z, x);
    EXPECT_EQ(pass->PrepareFunction(g, &base), kStatusFailed);
    ReleaseSpace21Lowering(&pass);
}

}  // namespace
