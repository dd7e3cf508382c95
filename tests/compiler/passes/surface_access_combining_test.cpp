// The surface access combining pass on hand-built compute programs: loads of
// one 16-byte block become one whole-block load whose split the readers
// read, stores of neighbouring words with consecutive message parameters
// become one store, and stores, atomics, barriers and loads between members
// keep accesses apart.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <stdexcept>
#include <vector>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/ir_kind25.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/built_pass_table.h"
#include "compiler/passes/pass_fields.h"
#include "compiler/passes/surface_access_combining_pass.h"
#include "compiler/passes/surface_read_coalescing_pass.h"
#include "tests/compiler/backend/backend_test_support.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::Reg;

constexpr uint32_t kCompute = 5;

// Runs one block over eight lanes for the tests below: the kit's adds,
// shifts and stores, untyped reads (442) of a surface whose word at byte a
// is a function of a, their response splits, and the multiply-add (364) and
// lane combination (376) that slot loads use. Register 4 holds the lane's
// local invocation id x; other registers read before a write hold values
// drawn from their number. A source of a sub-register reads that lane of
// its register in every lane.
class SurfaceEvaluator {
  public:
    using Lanes = std::array<uint32_t, 8>;
    explicit SurfaceEvaluator(uint32_t elementSize = 0) : elementSize(elementSize) {}
    std::vector<uint32_t> Run(IRBlock* block) {
        std::vector<uint32_t> out;
        for (IRPosition p = block->Begin(); p != block->End(); p = p->next) {
            IRInstruction* i = p->instruction;
            if (i->opcode == ir_kit::kStore) {
                // Every register a source reads.
                for (uint32_t s = 0; s < i->sourceCount; ++s) {
                    const IROperand& o = i->Source(s);
                    const uint32_t n =
                        o.IsImmediate() || o.registerCount == 0 ? 1 : o.registerCount;
                    for (uint32_t k = 0; k < n; ++k) {
                        IROperand part = o;
                        if (!o.IsImmediate()) part.value += k;
                        for (uint32_t v : Value(part)) out.push_back(v);
                    }
                }
                continue;
            }
            if (i->kindId == 1 && i->opcode == 47) {
                // A gather: the sources' registers in order, one range.
                uint32_t d = i->Destination(0).value;
                for (uint32_t s = 0; s < i->sourceCount; ++s)
                    for (uint32_t k = 0; k < i->Source(s).registerCount; ++k)
                        file[d++] = Reg(i->Source(s).value + k);
                continue;
            }
            if (i->kindId == 24 && (i->opcode == 442 || i->opcode == 445)) {
                const uint32_t mask = static_cast<Kind24Instruction*>(i)->GetResourceSlot();
                // 445: an element index and a byte offset into the element.
                Lanes address = Value(i->Source(0));
                if (i->opcode == 445) {
                    const Lanes bytes = Value(i->Source(1));
                    for (uint32_t l = 0; l < 8; ++l)
                        address[l] = address[l] * elementSize + bytes[l];
                }
                uint32_t slot = 0;
                for (uint32_t m = 0; m < 4; ++m) {
                    if (((mask >> m) & 1) == 0) continue;
                    Lanes& r = file[i->Destination(0).value + slot++];
                    for (uint32_t l = 0; l < 8; ++l) r[l] = Memory(address[l] + 4 * m);
                }
                continue;
            }
            if (i->kindId == 25 && i->opcode == 515) {
                // Lane 0's words, in the order the stores write them.
                const uint32_t address = Value(i->Source(0))[0];
                for (uint32_t k = 0; k < static_cast<Kind25Instruction*>(i)->dataSources; ++k)
                    written[address + 4 * k] = Value(i->Source(1 + k))[0];
                continue;
            }
            if (i->kindId == 2 && i->opcode == 49) {
                for (uint32_t d = 0; d < i->destinationCount; ++d)
                    if (i->Destination(d).registerCount != 0)
                        file[i->Destination(d).value] = Reg(i->Source(0).value + d);
                continue;
            }
            if (i->kindId == 0 && i->opcode == 28) {
                // Element copy: every lane takes the source's lane named by
                // the sub-register.
                Lanes r;
                r.fill(Reg(i->Source(0).value)[i->Source(0).subRegister & 7]);
                file[i->Destination(0).value] = r;
                continue;
            }
            const auto v = [&](uint32_t s) { return Value(i->Source(s)); };
            if (i->opcode == 628) {
                Lanes r;
                for (uint32_t l = 0; l < 8; ++l) r[l] = i->Source(l).value;
                file[i->Destination(0).value] = r;
                continue;
            }
            Lanes r{};
            for (uint32_t l = 0; l < 8; ++l) {
                switch (i->opcode) {
                    case ir_kit::kIntegerAdd:
                        r[l] = v(0)[l] + v(1)[l];
                        break;
                    case ir_kit::kShiftLeft:
                        r[l] = v(0)[l] << (v(1)[l] & 31);
                        break;
                    case 364:
                        r[l] = v(0)[l] * v(1)[l] + v(2)[l];
                        break;
                    case 376: {
                        const uint32_t k = l + v(2)[l];
                        r[l] = k < 8 ? v(0)[k] : v(1)[k - 8];
                        break;
                    }
                    default:
                        throw std::runtime_error("opcode " + std::to_string(i->opcode));
                }
            }
            file[i->Destination(0).value] = r;
        }
        for (const auto& [address, value] : written) {
            out.push_back(address);
            out.push_back(value);
        }
        return out;
    }

  private:
    static uint32_t Memory(uint32_t a) { return a * 2654435761u ^ 0x5bd1e995u; }
    Lanes Reg(uint32_t r) {
        const auto it = file.find(r);
        if (it != file.end()) return it->second;
        Lanes x{};
        for (uint32_t l = 0; l < 8; ++l) x[l] = r == 4 ? l : (r * 40503u + 16u) & 0xFF0u;
        return x;
    }
    Lanes Value(const IROperand& o) {
        if (!o.IsImmediate() && o.subRegister != 0) {
            // One element of the register, in every lane.
            Lanes x;
            x.fill(Reg(o.value)[o.subRegister & 7]);
            return x;
        }
        if (!o.IsImmediate()) return Reg(o.value);
        Lanes x;
        x.fill(o.value);
        return x;
    }
    uint32_t elementSize;
    std::map<uint32_t, Lanes> file;
    std::map<uint32_t, uint32_t> written;
};

class SurfaceAccessCombining : public ::testing::Test {
  protected:
    void SetUp() override { kit.layout->registersAfterPayload = 200; }

    // An untyped read (442) of the channels in mask at a byte address
    // (immediate or register) into four registers from destination, each
    // loaded channel read by a store.
    Kind24Instruction* Load(IRBlock* b, uint32_t destination, uint32_t mask, uint32_t address,
                            bool registerAddress = false, uint32_t surface = 3) {
        IRInstruction* i = nullptr;
        EXPECT_EQ(
            CreateKind24Instruction(&kit.program->arena, 442, 8, 1, 0, kCompute, kit.platform, &i),
            kStatusOk);
        auto* load = static_cast<Kind24Instruction*>(i);
        load->resourceIndex = surface;
        load->SetResourceClass(kResourceClassRangeG);
        load->SetResourceSlot(mask);
        if (registerAddress) {
            Kit::SetSource(load, 0, Reg{address});
        } else {
            Kit::SetSource(load, 0, Imm{address});
        }
        load->Destination(0).value = destination;
        load->Destination(1).value = destination + 50;
        kit.Append(b, load);
        for (uint32_t k = 0; k < 4; ++k)
            if ((mask >> k) & 1) kit.Store(b, Reg{destination + k - __builtin_ctz(mask)});
        return load;
    }
    // An untyped write (515) of the data registers at a byte address with
    // message parameter B.
    Kind25Instruction* StoreWords(IRBlock* b, uint32_t address, std::vector<uint32_t> data,
                                  uint32_t parameterB, bool registerAddress = false) {
        IRInstruction* i = nullptr;
        EXPECT_EQ(CreateKind25Instruction(&kit.program->arena, 515, 8, 1, 0, kCompute, kit.platform,
                                          static_cast<uint32_t>(data.size()), &i),
                  kStatusOk);
        auto* store = static_cast<Kind25Instruction*>(i);
        store->resourceIndex = 3;
        store->SetResourceClass(kResourceClassRangeG);
        store->SetMessageParamB(parameterB);
        if (registerAddress) {
            Kit::SetSource(store, 0, Reg{address});
        } else {
            Kit::SetSource(store, 0, Imm{address});
        }
        for (size_t k = 0; k < data.size(); ++k)
            Kit::SetSource(store, 1 + static_cast<uint32_t>(k), Reg{data[k]});
        store->Destination(0).value = 150 + nextStore++;
        kit.Append(b, store);
        return store;
    }
    // A read (442) of the components in mask at the address into registers
    // from destination.
    Kind24Instruction* Read(IRBlock* b, uint32_t destination, uint32_t mask, IROperand address) {
        IRInstruction* i = nullptr;
        EXPECT_EQ(
            CreateKind24Instruction(&kit.program->arena, 442, 8, 1, 0, kCompute, kit.platform, &i),
            kStatusOk);
        auto* load = static_cast<Kind24Instruction*>(i);
        load->resourceIndex = 3;
        load->SetResourceSlot(mask);
        load->Source(0) = address;
        load->Destination(0).value = destination;
        load->Destination(1).value = destination + 50;
        kit.Append(b, load);
        return load;
    }
    // A thread-indexed read of one channel at local id x 4 + offset, read
    // through its split by a store.
    // A read (442) of the components in mask at the address into four
    // registers from destination, split into registers from destination + 4,
    // each loaded component stored.
    void ReadThroughSplit(IRBlock* b, uint32_t destination, uint32_t mask, IROperand address) {
        Read(b, destination, mask, address);
        IRInstruction* split = nullptr;
        EXPECT_EQ(CreateKind2Instruction(&kit.program->arena, 49, 8, 4, 1, &split, kit.platform),
                  kStatusOk);
        split->Source(0).value = destination;
        for (uint32_t c = 0; c < 4; ++c) split->Destination(c).value = destination + 4 + c;
        kit.Append(b, split);
        for (uint32_t c = 0; c < static_cast<uint32_t>(__builtin_popcount(mask)); ++c)
            kit.Store(b, Reg{destination + 4 + c});
    }
    // A thread-indexed read of one channel at local id x 4 + offset.
    void ThreadLoad(IRBlock* b, uint32_t destination, uint32_t offset) {
        kit.Op(b, ir_kit::kIntegerAdd, Reg{destination + 9}, Reg{5}, Imm{offset});
        IROperand address{};
        address.value = destination + 9;
        address.registerCount = 1;
        address.flags = kOperandScalar;
        ReadThroughSplit(b, destination, 0x1, address);
    }
    // Local id x in register 4, x times 4 in register 5, and thread-indexed
    // loads at 0, 32 and 64: three slots of 32 bytes at SIMD width 8.
    IRBlock* ThreadBlock() {
        kit.layout->invocationIndexRegisters[0][0] = 4;
        IRBlock* b = kit.NewBlock();
        kit.Op(b, ir_kit::kShiftLeft, Reg{5}, Reg{4}, Imm{2});
        ThreadLoad(b, 10, 0);
        ThreadLoad(b, 30, 32);
        ThreadLoad(b, 50, 64);
        return b;
    }
    // The decomposition of the address in register r (read at a
    // sub-register) by a pass over the kit's program.
    struct Decomposed {
        bool ok;
        uint32_t root;
        int64_t offset, scale;
    };
    Decomposed Decompose(uint32_t r, uint32_t subRegister = 0) {
        SurfaceAccessCombiningPass* pass = nullptr;
        EXPECT_EQ(CreateSurfaceAccessCombiningPass(kit.program, &pass), kStatusOk);
        SurfaceAddressPart part;
        Decomposed d{false, 0, 0, 0};
        d.ok = pass->DecomposeAddress(r, &part, true, &d.offset, &d.scale, nullptr, subRegister);
        d.root = part.root;
        ReleaseSurfaceAccessCombiningPass(&pass);
        return d;
    }
    // The address in register r decomposes to the root, scale and offset.
    void ExpectAddress(uint32_t r, uint32_t root, int64_t scale, int64_t offset,
                       uint32_t subRegister = 0) {
        const Decomposed d = Decompose(r, subRegister);
        ASSERT_TRUE(d.ok) << "r" << r;
        EXPECT_EQ(d.root, root) << "r" << r;
        EXPECT_EQ(d.scale, scale) << "r" << r;
        EXPECT_EQ(d.offset, offset) << "r" << r;
    }
    uint32_t Run(bool forward, uint32_t type = kCompute, uint8_t threadIndexed = 0) {
        SurfaceAccessCombiningPass* pass = nullptr;
        EXPECT_EQ(CreateSurfaceAccessCombiningPass(kit.program, &pass), kStatusOk);
        pass->Configure(threadIndexed, 0);
        EXPECT_EQ(pass->Run(forward, type), kStatusOk);
        const uint32_t changes = pass->changeCount;
        ReleaseSurfaceAccessCombiningPass(&pass);
        EXPECT_TRUE(kit.UseDefConsistent());
        return changes;
    }
    static std::vector<IRInstruction*> Messages(IRBlock* b, uint32_t kind) {
        std::vector<IRInstruction*> found;
        for (IRPosition p = b->Begin(); p != b->End(); p = p->next)
            if (p->instruction->kindId == kind) found.push_back(p->instruction);
        return found;
    }
    // The registers the stores of the block read, in order.
    static std::vector<uint32_t> StoredRegisters(IRBlock* b) {
        std::vector<uint32_t> regs;
        for (IRPosition p = b->Begin(); p != b->End(); p = p->next)
            if (p->instruction->opcode == ir_kit::kStore)
                regs.push_back(p->instruction->Source(0).value);
        return regs;
    }

    Kit kit{2};
    uint32_t nextStore = 0;
};

TEST_F(SurfaceAccessCombining, LoadsOfOneBlockReadTheSplitOfOneWholeBlockLoad) {
    IRBlock* b = kit.NewBlock();
    Load(b, 10, 0x1, 32);  // word 0
    Load(b, 20, 0x1, 36);  // word 1
    Load(b, 30, 0x1, 44);  // word 3
    Load(b, 40, 0x1, 38);  // byte offset 6 of its block: never grouped
    kit.Finish();
    const std::vector<uint32_t> before = SurfaceEvaluator().Run(b);
    EXPECT_EQ(Run(false), 0u);    // the load messages are no stores
    EXPECT_EQ(Run(true, 2), 0u);  // only compute programs
    ASSERT_EQ(Messages(b, 24).size(), 4u);
    EXPECT_EQ(Run(true), 2u);
    const std::vector<IRInstruction*> loads = Messages(b, 24);
    ASSERT_EQ(loads.size(), 5u);
    // The whole-block load follows the earliest, then its split.
    IRInstruction* whole = loads[1];
    EXPECT_EQ(static_cast<Kind24Instruction*>(whole)->GetResourceSlot(), 0xFu);
    EXPECT_EQ(whole->GetSurfaceIndex(), 3u);
    ASSERT_TRUE(whole->Source(0).IsImmediate());
    EXPECT_EQ(whole->Source(0).value, 32u);
    IRPosition at = b->Begin();
    while (at->instruction != whole) at = at->next;
    IRInstruction* split = at->next->instruction;
    ASSERT_EQ(split->kindId, 2);
    ASSERT_EQ(split->destinationCount, 4);
    EXPECT_EQ(split->Source(0).value, whole->Destination(0).value);
    const std::vector<uint32_t> stored = StoredRegisters(b);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0], split->Destination(0).value);
    EXPECT_EQ(stored[1], split->Destination(1).value);
    EXPECT_EQ(stored[2], split->Destination(3).value);
    EXPECT_EQ(stored[3], 40u);
    EXPECT_EQ(SurfaceEvaluator().Run(b), before);
}

// Element-indexed loads (445) of elements of 24 bytes at index g + 1: the
// whole-block load keeps the index register, so its byte part is the block's
// offset less the index constant's 24 bytes. A block that starts before the
// indexed element would need a negative byte part and stays uncombined.
TEST_F(SurfaceAccessCombining, ElementIndexedLoadsReadTheirOwnBlock) {
    backend_test::Device device(12, 0);
    BackEndComputeProgram* owner = nullptr;
    ASSERT_EQ(CreateBackEndComputeProgram(&device.optimizer, 3, &owner), kStatusOk);
    owner->DeclareImageResourceKind7(3, 24, 1);
    for (uint32_t first : {40u, 0u}) {
        Kit local{2};
        local.layout->registersAfterPayload = 200;
        local.translator.owner = owner;
        IRBlock* b = local.NewBlock();
        local.Op(b, ir_kit::kIntegerAdd, Reg{60}, Reg{61}, Imm{1});
        for (uint32_t k = 0; k < 2; ++k) {
            IRInstruction* i = nullptr;
            ASSERT_EQ(CreateKind24Instruction(&local.program->arena, 445, 8, 1, 0, kCompute,
                                              local.platform, &i),
                      kStatusOk);
            auto* load = static_cast<Kind24Instruction*>(i);
            load->resourceIndex = 3;
            load->SetResourceClass(kResourceClassRangeB);
            load->SetResourceSlot(0x1);
            Kit::SetSource(load, 0, Reg{60});
            Kit::SetSource(load, 1, Imm{first + 4 * k});
            load->Destination(0).value = 10 + 10 * k;
            load->Destination(1).value = 60 + 10 * k + 50;
            local.Append(b, load);
            local.Store(b, Reg{10 + 10 * k});
        }
        local.Finish();
        const std::vector<uint32_t> before = SurfaceEvaluator(24).Run(b);
        SurfaceAccessCombiningPass* pass = nullptr;
        ASSERT_EQ(CreateSurfaceAccessCombiningPass(local.program, &pass), kStatusOk);
        pass->Configure(0, 0);
        ASSERT_EQ(pass->Run(true, kCompute), kStatusOk);
        EXPECT_EQ(pass->changeCount, first == 40 ? 1u : 0u) << first;
        ReleaseSurfaceAccessCombiningPass(&pass);
        EXPECT_TRUE(local.UseDefConsistent());
        EXPECT_EQ(SurfaceEvaluator(24).Run(b), before) << first;
    }
    ReleaseBackEndComputeProgram(&owner);
}

TEST_F(SurfaceAccessCombining, RegisterAddressesShareARootAndTheBlockStartIsAdjusted) {
    IRBlock* b = kit.NewBlock();
    // index x 4 + 32 + 8 and index x 4 + 32 + 12: words 2 and 3 of one block.
    kit.Op(b, ir_kit::kShiftLeft, Reg{5}, Reg{4}, Imm{2});
    kit.Op(b, ir_kit::kIntegerAdd, Reg{6}, Reg{5}, Imm{32});
    kit.Op(b, ir_kit::kIntegerAdd, Reg{7}, Reg{6}, Imm{8});
    kit.Op(b, ir_kit::kIntegerAdd, Reg{8}, Reg{6}, Imm{12});
    // A shift of an immediate by the register is no scaled address.
    kit.Op(b, ir_kit::kShiftLeft, Reg{9}, Imm{2}, Reg{4});
    Load(b, 10, 0x1, 7, true);
    Load(b, 20, 0x1, 8, true);
    kit.Finish();

    ExpectAddress(7, 4, 4, 40);
    ExpectAddress(9, 9, 1, 0);

    const std::vector<uint32_t> before = SurfaceEvaluator().Run(b);
    EXPECT_EQ(Run(true), 1u);
    EXPECT_EQ(SurfaceEvaluator().Run(b), before);
    const std::vector<IRInstruction*> loads = Messages(b, 24);
    ASSERT_EQ(loads.size(), 3u);
    // The block starts 8 bytes before the earliest load's address.
    IRInstruction* whole = loads[1];
    IRInstruction* start = kit.program->useDefTable->GetDefiningInstruction(whole->Source(0).value);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->opcode, ir_kit::kIntegerAdd);
    EXPECT_EQ(start->Source(0).value, 7u);
    EXPECT_EQ(start->Source(1).value, static_cast<uint32_t>(-8));
}

// Two elements of one register are two addresses: loads at (element 1) x 4
// and (element 4) x 4 of register 120 (local id + 8) read the words of
// elements 9 and 12, not one word of one block, and loads addressed by such elements directly are no
// candidates. An element of a vector immediate load is its immediate.
TEST_F(SurfaceAccessCombining, ElementsOfOneRegisterAreDifferentAddresses) {
    IRBlock* b = kit.NewBlock();
    kit.Op(b, ir_kit::kIntegerAdd, Reg{120}, Reg{4}, Imm{8});
    kit.Op(b, ir_kit::kShiftLeft, Reg{121}, Reg{120}, Imm{2})->Source(0).subRegister = 1;
    kit.Op(b, ir_kit::kShiftLeft, Reg{122}, Reg{120}, Imm{2})->Source(0).subRegister = 4;
    Load(b, 10, 0x1, 121, true);
    Load(b, 20, 0x1, 122, true);
    IROperand first{};
    first.value = 120;
    first.registerCount = 1;
    first.flags = kOperandScalar;
    first.subRegister = 2;
    IROperand second = first;
    second.subRegister = 3;
    Read(b, 30, 0x1, first);
    kit.Store(b, Reg{30});
    Read(b, 40, 0x1, second);
    kit.Store(b, Reg{40});
    kit.Finish();

    ExpectAddress(121, 121, 1, 0);
    EXPECT_FALSE(Decompose(120, 2).ok);
    ExpectAddress(120, 4, 1, 8);

    const std::vector<uint32_t> before = SurfaceEvaluator().Run(b);
    EXPECT_EQ(Run(true), 0u);
    EXPECT_EQ(Messages(b, 24).size(), 4u);
    EXPECT_EQ(SurfaceEvaluator().Run(b), before);
}

// Elements 1 and 2 of a vector immediate load are the byte addresses 4 and
// 8: words 1 and 2 of one block, one group.
TEST_F(SurfaceAccessCombining, ElementsOfAnImmediateVectorAreTheirImmediates) {
    IRBlock* b = kit.NewBlock();
    kit.Op(b, 628, Reg{80}, Imm{0}, Imm{4}, Imm{8}, Imm{12}, Imm{16}, Imm{20}, Imm{24}, Imm{28});
    for (uint32_t k : {1u, 2u}) {
        IROperand address{};
        address.value = 80;
        address.registerCount = 1;
        address.flags = kOperandScalar;
        address.subRegister = static_cast<uint8_t>(k);
        Read(b, 10 * k, 0x1, address);
        kit.Store(b, Reg{10 * k});
    }
    kit.Finish();
    ExpectAddress(80, UINT32_MAX, 1, 8, 2);
    const std::vector<uint32_t> before = SurfaceEvaluator().Run(b);
    EXPECT_EQ(Run(true), 1u);
    EXPECT_EQ(SurfaceEvaluator().Run(b), before);
}

TEST_F(SurfaceAccessCombining, AccessesMustFitTheirBlock) {
    IRBlock* b = kit.NewBlock();
    Load(b, 10, 0xF, 4);  // four words from word 1: past the block
    Load(b, 20, 0x1, 0);
    Load(b, 30, 0x7, 20);  // three words from word 1 fit
    Load(b, 40, 0x1, 16);
    kit.Finish();
    const std::vector<uint32_t> before = SurfaceEvaluator().Run(b);
    EXPECT_EQ(Run(true), 1u);
    EXPECT_EQ(SurfaceEvaluator().Run(b), before);
    ASSERT_EQ(Messages(b, 24).size(), 5u);
    const std::vector<uint32_t> stored = StoredRegisters(b);
    EXPECT_EQ(stored[0], 10u);  // the first two stay apart
    EXPECT_EQ(stored[4], 20u);
}

TEST_F(SurfaceAccessCombining, LoadsOfDominatedBlocksJoinTheirDominatorsGroup) {
    std::vector<IRBlock*> d = kit.Diamond();
    Load(d[0], 10, 0x1, 0);
    Load(d[1], 20, 0x1, 4);
    Load(d[2], 30, 0x1, 8);
    Load(d[3], 40, 0x1, 12);
    kit.Finish();
    Run(true);
    // Every block reads a whole-block load placed in the head.
    for (IRBlock* b : d) {
        const uint32_t r = StoredRegisters(b)[0];
        IRInstruction* definition = kit.program->useDefTable->GetDefiningInstruction(r);
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(definition->kindId, 2);
        EXPECT_EQ(definition->block, d[0]);
    }
}

// A store on one arm may write the block between the head's load and the
// join's: loads then group only within their block.
TEST_F(SurfaceAccessCombining, AStoreOnAnyPathKeepsGroupsInTheirBlock) {
    std::vector<IRBlock*> d = kit.Diamond();
    Load(d[0], 10, 0x1, 0);
    StoreWords(d[1], 64, {90}, 0);
    Load(d[3], 40, 0x1, 4);
    Load(d[3], 50, 0x1, 8);
    kit.Finish();
    EXPECT_EQ(Run(true), 1u);
    EXPECT_EQ(StoredRegisters(d[0])[0], 10u);
    const uint32_t r = StoredRegisters(d[3])[0];
    EXPECT_EQ(kit.program->useDefTable->GetDefiningInstruction(r)->block, d[3]);
}

TEST_F(SurfaceAccessCombining, AStoreOrBarrierBetweenLoadsKeepsThemApart) {
    IRBlock* b = kit.NewBlock();
    Load(b, 10, 0x1, 0);
    StoreWords(b, 64, {90}, 0);
    Load(b, 20, 0x1, 4);
    kit.Flow(b, 75);
    Load(b, 30, 0x1, 8);
    kit.Finish();
    EXPECT_EQ(Run(true), 0u);
    EXPECT_EQ(StoredRegisters(b), (std::vector<uint32_t>{10, 20, 30}));
}

TEST_F(SurfaceAccessCombining, NeighbouringStoresWithConsecutiveParametersCombine) {
    IRBlock* b = kit.NewBlock();
    StoreWords(b, 0, {90}, 5);
    StoreWords(b, 4, {91}, 6);
    StoreWords(b, 16, {92}, 5);  // second block: B 5 and 7 stay apart
    StoreWords(b, 20, {93}, 7);
    StoreWords(b, 32, {94}, 1);  // third block: words 0 and 2, two stores
    StoreWords(b, 40, {95}, 2);
    StoreWords(b, 0, {96}, 5);  // a later store of word 0 wins
    kit.Finish();
    const std::vector<uint32_t> before = SurfaceEvaluator().Run(b);
    EXPECT_EQ(Run(true), 0u);  // stores are no loads
    EXPECT_EQ(Run(false), 1u);
    EXPECT_EQ(SurfaceEvaluator().Run(b), before);
    const std::vector<IRInstruction*> stores = Messages(b, 25);
    ASSERT_EQ(stores.size(), 6u);
    IRInstruction* both = stores[0];
    ASSERT_TRUE(both->Source(0).IsImmediate());
    EXPECT_EQ(both->Source(0).value, 0u);
    ASSERT_EQ(static_cast<Kind25Instruction*>(both)->dataSources, 2u);
    EXPECT_EQ(both->Source(1).value, 90u);
    EXPECT_EQ(both->Source(2).value, 91u);
    EXPECT_EQ(both->GetMessageParamB(), 6u);  // the later store's
    EXPECT_EQ(stores[3]->Source(0).value, 32u);
    EXPECT_EQ(stores[4]->Source(0).value, 40u);
}

TEST_F(SurfaceAccessCombining, StoresStayApartAcrossLoadsAndPhiAddresses) {
    std::vector<IRBlock*> d = kit.Diamond();
    IRBlock* b = d[3];
    StoreWords(b, 0, {90}, 1);
    Load(b, 10, 0x1, 64);
    StoreWords(b, 4, {91}, 2);
    // Through a phi the address is no candidate for stores.
    kit.Phi(b, 30, {31, 32});
    StoreWords(b, 30, {92}, 1, true);
    StoreWords(b, 30, {93}, 2, true);
    kit.Finish();
    EXPECT_EQ(Run(false), 0u);
    EXPECT_EQ(Messages(b, 25).size(), 4u);
}

// Loads of neighbouring threads' words (local id x times 4 bytes): four
// loads over three slots of 32 bytes become three slot loads; an element
// between two slots reads the combination of both; three loads over three
// slots stay.
TEST_F(SurfaceAccessCombining, ThreadIndexedLoadsBecomeOneLoadPerSlot) {
    IRBlock* b = ThreadBlock();
    ThreadLoad(b, 70, 8);
    kit.Finish();
    const std::vector<uint32_t> before = SurfaceEvaluator().Run(b);
    EXPECT_EQ(Run(true, kCompute, 1), 1u);
    EXPECT_EQ(SurfaceEvaluator().Run(b), before);
    const std::vector<IRInstruction*> loads = Messages(b, 24);
    ASSERT_EQ(loads.size(), 3u);
    for (IRInstruction* l : loads)
        EXPECT_EQ(static_cast<Kind24Instruction*>(l)->GetResourceSlot(), 1u);
    // Slot 1 reads 32 bytes past slot 0, whose address is local id x 4.
    IRUseDefTable* table = kit.program->useDefTable;
    IRInstruction* base = table->GetDefiningInstruction(loads[0]->Source(0).value);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->opcode, 364u);
    EXPECT_EQ(base->Source(0).value, 4u);
    EXPECT_EQ(base->Source(1).value, 4u);
    IRInstruction* next = table->GetDefiningInstruction(loads[1]->Source(0).value);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->opcode, ir_kit::kIntegerAdd);
    EXPECT_EQ(next->Source(0).value, base->Destination(0).value);
    EXPECT_EQ(next->Source(1).value, 32u);
    const std::vector<uint32_t> stored = StoredRegisters(b);
    ASSERT_EQ(stored.size(), 4u);
    // The first three read slot words, the last a combination at element 2.
    for (uint32_t k = 0; k < 3; ++k) {
        IRInstruction* definition = kit.program->useDefTable->GetDefiningInstruction(stored[k]);
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(definition->kindId, 2) << k;
    }
    IRInstruction* pick = kit.program->useDefTable->GetDefiningInstruction(stored[3]);
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->opcode, 376u);
    EXPECT_EQ(pick->Source(2).value, 2u);
}

TEST_F(SurfaceAccessCombining, ThreadIndexedLoadsNoFewerThanTheirSlotsStay) {
    IRBlock* b = ThreadBlock();
    kit.Finish();
    EXPECT_EQ(Run(true, kCompute, 1), 0u);
    EXPECT_EQ(Messages(b, 24).size(), 3u);
    EXPECT_EQ(StoredRegisters(b), (std::vector<uint32_t>{14, 34, 54}));
}

class SurfaceReadCoalescing : public SurfaceAccessCombining {
  protected:
    // A uniform read of the components in mask at a byte offset.
    void UniformRead(IRBlock* b, uint32_t destination, uint32_t mask, uint32_t offset) {
        IROperand address{};
        address.value = offset;
        address.flags = kOperandImmediate;
        ReadThroughSplit(b, destination, mask, address);
    }
    uint32_t Coalesce() {
        SurfaceReadCoalescingPass* pass = nullptr;
        EXPECT_EQ(CreateSurfaceReadCoalescingPass(kit.program, &pass), kStatusOk);
        EXPECT_EQ(pass->Run(), kStatusOk);
        const uint32_t copies = pass->resultCount;
        ReleaseSurfaceReadCoalescingPass(&pass);
        EXPECT_TRUE(kit.UseDefConsistent());
        return copies;
    }
};

// Four words at 0 and four at 16 share quarter 0 of window 0-127: one
// lane-address vector 0, 4, ..., 28, one read of one word per lane and
// eight element copies; words 8-12 and 32 share quarters 0 and 1 (two words
// per lane). The values read stay.
TEST_F(SurfaceReadCoalescing, UniformReadsOfOneWindowBecomeOneReadOfSlicesPerLane) {
    struct Case {
        uint32_t maskA, offsetA, maskB, offsetB, copies, words;
    };
    for (const Case c : {Case{0xF, 0, 0xF, 16, 8, 1}, Case{0xC, 8, 0x1, 32, 3, 2}}) {
        Kit fresh(2);
        std::swap(kit.program, fresh.program);
        std::swap(kit.layout, fresh.layout);
        kit.layout->registersAfterPayload = 200;
        IRBlock* b = kit.NewBlock();
        UniformRead(b, 10, c.maskA, c.offsetA);
        UniformRead(b, 30, c.maskB, c.offsetB);
        kit.Finish();
        const std::vector<uint32_t> before = SurfaceEvaluator().Run(b);
        EXPECT_EQ(Coalesce(), c.copies) << c.offsetA;
        const std::vector<IRInstruction*> reads = Messages(b, 24);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0]->Destination(0).registerCount, c.words);
        IRInstruction* lanes =
            kit.program->useDefTable->GetDefiningInstruction(reads[0]->Source(0).value);
        ASSERT_NE(lanes, nullptr);
        ASSERT_EQ(lanes->opcode, 628u);
        EXPECT_EQ(lanes->Source(1).value, 4 * c.words);
        EXPECT_EQ(SurfaceEvaluator().Run(b), before) << c.offsetA;
        std::swap(kit.program, fresh.program);
        std::swap(kit.layout, fresh.layout);
    }
}

// A read whose four registers are read whole, not through a split, keeps
// its register: a gather of its four element copies defines it, so the
// reader reads one value of four registers.
TEST_F(SurfaceReadCoalescing, AResultReadWholeIsGatheredFromItsCopies) {
    IRBlock* b = kit.NewBlock();
    IROperand address{};
    address.flags = kOperandImmediate;
    Read(b, 10, 0xF, address)->Destination(0).registerCount = 4;
    IRInstruction* reader = kit.Store(b, Reg{10, 4});
    UniformRead(b, 30, 0xF, 16);
    kit.Finish();
    const std::vector<uint32_t> before = SurfaceEvaluator().Run(b);
    EXPECT_EQ(Coalesce(), 8u);
    ASSERT_EQ(Messages(b, 24).size(), 1u);
    EXPECT_EQ(reader->Source(0).value, 10u);
    IRInstruction* gather = kit.program->useDefTable->GetDefiningInstruction(10);
    ASSERT_NE(gather, nullptr);
    EXPECT_EQ(gather->opcode, 47u);
    EXPECT_EQ(gather->Destination(0).registerCount, 4);
    ASSERT_EQ(gather->sourceCount, 4);
    for (uint32_t k = 0; k < 4; ++k) {
        IRInstruction* copy =
            kit.program->useDefTable->GetDefiningInstruction(gather->Source(k).value);
        ASSERT_NE(copy, nullptr) << k;
        EXPECT_EQ(copy->opcode, 28u) << k;
    }
    EXPECT_EQ(SurfaceEvaluator().Run(b), before);
}

// The pipeline's slot runs the coalescing and hands back its copies.
TEST_F(SurfaceReadCoalescing, ThePipelineSlotCoalesces) {
    IRBlock* b = kit.NewBlock();
    UniformRead(b, 10, 0xF, 0);
    UniformRead(b, 30, 0xF, 16);
    kit.Finish();
    const std::vector<uint32_t> before = SurfaceEvaluator().Run(b);
    uint32_t changes = 0;
    ASSERT_EQ(BuiltPassTable().instructionLowering(kit.program, &changes), kStatusOk);
    EXPECT_EQ(changes, 8u);
    EXPECT_EQ(Messages(b, 24).size(), 1u);
    EXPECT_EQ(SurfaceEvaluator().Run(b), before);
}

// Reads in sibling branches never share a group; a read after the join
// joins the head's; a read across a window boundary stays alone.
TEST_F(SurfaceReadCoalescing, GroupsFollowDominanceAndWindows) {
    std::vector<IRBlock*> d = kit.Diamond();
    UniformRead(d[1], 10, 0x1, 0);
    UniformRead(d[2], 30, 0x1, 4);
    UniformRead(d[0], 50, 0x1, 8);
    UniformRead(d[3], 70, 0x1, 12);
    UniformRead(d[3], 90, 0x3, 124);
    kit.Finish();
    EXPECT_EQ(Coalesce(), 4u);  // the head's group takes both arms and the join
    EXPECT_EQ(Messages(d[0], 24).size(), 1u);
    EXPECT_EQ(Messages(d[1], 24).size(), 0u);
    EXPECT_EQ(Messages(d[2], 24).size(), 0u);
    EXPECT_EQ(Messages(d[3], 24).size(), 1u);  // the straddling read
}

// Quarters 0 and 2 with none between: the merged read would not reach the
// second quarter, so the group stays as it is.
TEST_F(SurfaceReadCoalescing, AGroupWithAHoleInItsQuartersStays) {
    IRBlock* b = kit.NewBlock();
    UniformRead(b, 10, 0x1, 0);
    UniformRead(b, 30, 0x1, 64);
    kit.Finish();
    EXPECT_EQ(Coalesce(), 0u);
    EXPECT_EQ(Messages(b, 24).size(), 2u);
}

TEST_F(SurfaceReadCoalescing, ReadsOfSiblingBranchesStayApart) {
    std::vector<IRBlock*> d = kit.Diamond();
    UniformRead(d[1], 10, 0x1, 0);
    UniformRead(d[2], 30, 0x1, 4);
    kit.Finish();
    EXPECT_EQ(Coalesce(), 0u);
    EXPECT_EQ(Messages(d[1], 24).size(), 1u);
    EXPECT_EQ(Messages(d[2], 24).size(), 1u);
}

// A SIMD-16 read of two components at an address every lane shares
// becomes a SIMD-8 read of two registers, its split and two SIMD-16 copies
// of lane 0 that the readers read; a read at a per-lane address stays.
TEST_F(SurfaceReadCoalescing, WideUniformReadsNarrowToEightLanes) {
    IRBlock* b = kit.NewBlock();
    const auto wideRead = [&](uint32_t destination, bool uniform) {
        IRInstruction* i = nullptr;
        EXPECT_EQ(
            CreateKind24Instruction(&kit.program->arena, 442, 16, 2, 0, kCompute, kit.platform, &i),
            kStatusOk);
        static_cast<Kind24Instruction*>(i)->SetResourceSlot(0x3);
        if (uniform) {
            Kit::SetSource(i, 0, Imm{64});
        } else {
            Kit::SetSource(i, 0, Reg{5, 2});
            i->Source(0).flags = 0;
        }
        i->Destination(0).value = destination;
        i->Destination(1).value = destination + 50;
        kit.Append(b, i);
        IRInstruction* split = nullptr;
        EXPECT_EQ(CreateKind2Instruction(&kit.program->arena, 49, 16, 8, 2, &split, kit.platform),
                  kStatusOk);
        split->Source(0).value = destination;
        for (uint32_t c = 0; c < 4; ++c) split->Destination(c).value = destination + 10 + 2 * c;
        kit.Append(b, split);
        kit.Store(b, Reg{destination + 10, 2}, Reg{destination + 12, 2});
        return i;
    };
    IRInstruction* uniform = wideRead(20, true);
    IRInstruction* perLane = wideRead(60, false);
    kit.Finish();
    EXPECT_EQ(Coalesce(), 2u);
    const std::vector<IRInstruction*> reads = Messages(b, 24);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_NE(reads[0], uniform);
    EXPECT_EQ(reads[1], perLane);
    IRInstruction* narrow = reads[0];
    EXPECT_EQ(narrow->simdWidth, 8);
    EXPECT_EQ(narrow->Destination(0).registerCount, 2);
    ASSERT_TRUE(narrow->Source(0).IsImmediate());
    EXPECT_EQ(narrow->Source(0).value, 64u);
    IRPosition at = PositionOf(b, narrow);
    IRInstruction* split = at->next->instruction;
    ASSERT_EQ(split->kindId, 2);
    const std::vector<uint32_t> stored = [&] {
        std::vector<uint32_t> regs;
        for (IRPosition p = b->Begin(); p != b->End(); p = p->next)
            if (p->instruction->opcode == ir_kit::kStore) {
                regs.push_back(p->instruction->Source(0).value);
                regs.push_back(p->instruction->Source(1).value);
            }
        return regs;
    }();
    for (uint32_t k = 0; k < 2; ++k) {
        IRInstruction* copy = kit.program->useDefTable->GetDefiningInstruction(stored[k]);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->opcode, 28u);
        EXPECT_EQ(copy->simdWidth, 16);
        EXPECT_EQ(copy->Source(0).value, split->Destination(k).value);
        EXPECT_EQ(copy->Source(0).subRegister, 0);
    }
    EXPECT_EQ(stored[2], 70u);
}

// A SIMD-16 uniform read of four components whose result is read whole (and
// also through a split) keeps its register after narrowing: a gather of the
// four SIMD-16 copies defines it, each copy read by the gather, so no copy
// is left without a reader.
TEST_F(SurfaceReadCoalescing, AWideResultReadWholeIsGatheredAfterNarrowing) {
    IRBlock* b = kit.NewBlock();
    IRInstruction* i = nullptr;
    ASSERT_EQ(
        CreateKind24Instruction(&kit.program->arena, 442, 16, 8, 0, kCompute, kit.platform, &i),
        kStatusOk);
    static_cast<Kind24Instruction*>(i)->SetResourceSlot(0xF);
    Kit::SetSource(i, 0, Imm{0});
    i->Destination(0).value = 20;
    i->Destination(0).registerCount = 8;
    i->Destination(1).value = 70;
    kit.Append(b, i);
    IRInstruction* split = nullptr;
    ASSERT_EQ(CreateKind2Instruction(&kit.program->arena, 49, 16, 8, 2, &split, kit.platform),
              kStatusOk);
    split->Source(0).value = 20;
    for (uint32_t c = 0; c < 4; ++c) split->Destination(c).value = 30 + 2 * c;
    kit.Append(b, split);
    IRInstruction* part = kit.Store(b, Reg{36, 2});
    IRInstruction* whole = kit.Store(b, Reg{20, 2});
    kit.Finish();
    EXPECT_EQ(Coalesce(), 4u);
    EXPECT_EQ(whole->Source(0).value, 20u);
    EXPECT_EQ(split->Source(0).value, 20u);
    EXPECT_EQ(part->Source(0).value, 36u);
    IRInstruction* gather = kit.program->useDefTable->GetDefiningInstruction(20);
    ASSERT_NE(gather, nullptr);
    EXPECT_EQ(gather->opcode, 47u);
    EXPECT_EQ(gather->simdWidth, 16);
    EXPECT_EQ(gather->Destination(0).registerCount, 8);
    ASSERT_EQ(gather->sourceCount, 4);
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t r = gather->Source(k).value;
        IRInstruction* copy = kit.program->useDefTable->GetDefiningInstruction(r);
        ASSERT_NE(copy, nullptr) << k;
        EXPECT_EQ(copy->opcode, 28u) << k;
        EXPECT_EQ(copy->simdWidth, 16) << k;
        EXPECT_EQ(kit.program->useDefTable->CountUses(r), 1u) << k;
    }
    // The gather follows its copies.
    for (IRPosition p = PositionOf(b, gather); p != b->End(); p = p->next)
        EXPECT_NE(p->instruction->opcode, 28u);
}

}  // namespace
