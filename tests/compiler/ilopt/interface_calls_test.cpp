// Interface-call resolution: tails shared by every candidate move into the
// caller, open selections called from several places go through one
// dispatch unit, fixed selections inline the selected body, and reads of the
// designated constant buffer at constant offsets become known values.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "compiler/il/il_code_unit.h"
#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using backend_test::Instruction;
using ilopt_test::Opcodes;
using ilopt_test::Out;
using ilopt_test::Program;
using ilopt_test::Temp;
using ilopt_test::TempSource;
using Ops = std::vector<uint32_t>;

// Interface 0 with one slot and three candidates: function table k holds
// body 5 + k. A second interface 1 (tables 3-5, bodies 8-10) is the target of
// shared tails.
class InterfaceTest : public testing::Test {
  protected:
    InterfaceTest() { Fresh(); }
    // A new program with the two interfaces declared.
    void Fresh() {
        program = std::make_unique<Program>(device);
        for (uint32_t id = 5; id <= 10; ++id) P()->AddToIndexPool(id);
        for (uint32_t k = 0; k < 6; ++k) {
            const uint32_t body = 5 + k;
            P()->DeclareListEntry(k, 1, &body);
        }
        const uint32_t first[] = {0, 1, 2};
        const uint32_t second[] = {3, 4, 5};
        EXPECT_EQ(P()->DeclareSubroutineInterface(0, 1, 1, 3, first), 1u);
        EXPECT_EQ(P()->DeclareSubroutineInterface(1, 1, 1, 3, second), 1u);
    }
    // An interface call whose selection lies at the constant-buffer offset
    // of slot 0.
    Program& Call(uint32_t interface, uint32_t slot = 0) {
        uint32_t slotOffset = 0;
        EXPECT_EQ(P()->GetSubroutineSlot(interface, 0, &slotOffset), 1u);
        Instruction in(255);
        in.Src(0, ILWithBit(backend_test::Source(kILRegConstantBuffer, 0, kILIdentitySwizzle),
                            kILSrcOffset, true))
            .Immediate(1, slot);
        in.Record().SetSourceOffset(0, slotOffset);
        in.Record().SetTargetNumber(interface);
        return P().Add(in);
    }
    // A body: its own move, then optionally a tail call to interface 1.
    void Body(uint32_t id, uint32_t value, bool tail) {
        P().Token(256, id).MovImm(Out(0), value);
        if (tail) Call(1);
        P().Token(257);
    }
    CompilerStatus Resolve() {
        EXPECT_EQ(device.optimizer.BuildCodeUnits(P().p), kStatusOk);
        EXPECT_EQ(device.optimizer.BuildCallGraph(P().p), kStatusOk);
        return device.optimizer.ResolveInterfaceCalls(P().p);
    }
    Ops Unit(uint32_t table, int32_t id) {
        ILCodeUnit* u = id < 0 ? P()->GetCodeUnit(0, 0) : P()->FindCodeUnitById(table, id);
        return u != nullptr ? Opcodes(u->Instructions()) : Ops{};
    }

    Program& P() { return *program; }

    backend_test::Device device{11, 2};
    std::unique_ptr<Program> program;
};

TEST_F(InterfaceTest, SharedTailMovesToTheCaller) {
    Call(0).End();
    for (uint32_t k = 0; k < 3; ++k) Body(5 + k, k, true);
    for (uint32_t k = 0; k < 3; ++k) Body(8 + k, 10 + k, false);
    EXPECT_EQ(Resolve(), kStatusOk);
    EXPECT_EQ(Unit(0, -1), (Ops{255, 255}));
    for (int32_t id = 5; id <= 7; ++id) EXPECT_EQ(Unit(1, id), (Ops{256, 1, 257})) << id;
}

TEST_F(InterfaceTest, TailsThatDifferStay) {
    // Two of three, or only the first candidate, end with the call: a valid
    // program, so nothing moves and the step succeeds.
    for (uint32_t shared : {2u, 1u}) {
        Fresh();
        Call(0).End();
        for (uint32_t k = 0; k < 3; ++k) Body(5 + k, k, k < shared);
        for (uint32_t k = 0; k < 3; ++k) Body(8 + k, 10 + k, false);
        EXPECT_EQ(Resolve(), kStatusOk);
        EXPECT_EQ(Unit(0, -1), (Ops{255}));
        // Two bodies calling interface 1 share a dispatch unit for it.
        EXPECT_EQ(Unit(1, 5), (Ops{256, 1, shared == 2 ? 240u : 255u, 257}));
    }
}

TEST_F(InterfaceTest, OpenSelectionsCalledTwiceShareADispatchUnit) {
    Call(0).End();
    for (uint32_t k = 0; k < 3; ++k) Body(5 + k, k, false);
    EXPECT_EQ(Resolve(), kStatusOk);
    EXPECT_EQ(Unit(0, -1), (Ops{255}));

    Fresh();
    Call(0);
    P().MovImm(Temp(0), 1);
    Call(0).End();
    for (uint32_t k = 0; k < 3; ++k) Body(5 + k, k, false);
    EXPECT_EQ(Resolve(), kStatusOk);
    EXPECT_EQ(Unit(0, -1), (Ops{240, 1, 240}));
    ILInstruction* dispatch = nullptr;
    ASSERT_TRUE(P()->GetCodeUnit(0, 0)->Instructions()->At(0, &dispatch));
    const int32_t id = static_cast<int32_t>(dispatch->TargetNumber());
    ILCodeUnit* unit = P()->FindCodeUnitById(0, id);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->kind, ILCodeUnit::kOptimizerBody);
    EXPECT_EQ(Unit(0, id), (Ops{242, 255, 243}));
}

TEST_F(InterfaceTest, FixedSelectionInlinesTheSelectedBody) {
    std::vector<uint32_t> data(1 + 4 * 300, 0);
    data[1013] = 1;  // interface 0 selects function table 1: body 6
    P()->SetConstantData(data.data(), 300);
    Call(0).End();
    for (uint32_t k = 0; k < 3; ++k) Body(5 + k, 20 + k, false);
    EXPECT_EQ(Resolve(), kStatusOk);
    EXPECT_EQ(Unit(0, -1), (Ops{1}));
    ILInstruction* move = nullptr;
    ASSERT_TRUE(P()->GetCodeUnit(0, 0)->Instructions()->At(0, &move));
    EXPECT_EQ(move->GetSourceLiteral(0, 0), 21u);
    EXPECT_EQ(P()->FindCodeUnitById(1, 5)->flagB, 1);
    EXPECT_EQ(P()->FindCodeUnitById(1, 6)->flagB, 0);
    EXPECT_EQ(P()->FindCodeUnitById(1, 7)->flagB, 1);

    // A selection word beyond the block leaves the selection open.
    Fresh();
    P()->SetConstantData(data.data(), 10);
    Call(0).End();
    for (uint32_t k = 0; k < 3; ++k) Body(5 + k, 20 + k, false);
    EXPECT_EQ(Resolve(), kStatusOk);
    EXPECT_EQ(Unit(0, -1), (Ops{255}));
}

TEST_F(InterfaceTest, DesignatedBufferReadsBecomeValues) {
    std::vector<uint32_t> data(1 + 4 * 8, 0);
    for (uint32_t c = 0; c < 4; ++c) data[1 + 4 * 3 + c] = 40 + c;
    P()->SetConstantData(data.data(), 8);
    // The subroutine selections' buffer of the default rows.
    const uint32_t designated =
        DefaultResourceLayoutTable()[0].words[ResourceLayoutRow::kExtraConstantTableEntry];
    ASSERT_EQ(designated, 15u);
    auto element = [designated](uint32_t swizzle) {
        return ILWithBit(backend_test::Source(kILRegConstantBuffer, designated, swizzle),
                         kILSrcOffset, true);
    };
    Instruction move(1);
    move.Dst(0, Out(0)).Src(0, element(0x1B));
    move.Record().SetSourceOffset(0, 3);
    P().Add(move);
    Instruction add(82);
    add.Dst(0, Out(1)).Src(0, TempSource(0)).Src(1, element(ilopt_test::kY));
    add.Record().SetSourceOffset(1, 3);
    P().Add(add);
    Instruction beyond(1);
    beyond.Dst(0, Out(2)).Src(0, element(kILIdentitySwizzle));
    beyond.Record().SetSourceOffset(0, 8);
    P().Add(beyond);
    Call(0).End();
    for (uint32_t k = 0; k < 3; ++k) Body(5 + k, k, false);
    EXPECT_EQ(Resolve(), kStatusOk);
    EXPECT_EQ(Unit(0, -1), (Ops{1, 1, 82, 1, 255}));
    const std::vector<const ILInstruction*> list =
        ilopt_test::Records(P()->GetCodeUnit(0, 0)->Instructions());
    // The move reads the element through its swizzle wzyx.
    EXPECT_EQ(ILOperandType(list[0]->GetSource(0)), uint32_t{kILRegImmediate});
    EXPECT_EQ(list[0]->GetSourceLiteral(0, 0), 43u);
    EXPECT_EQ(list[0]->GetSourceLiteral(0, 3), 40u);
    // The add reads a scratch temporary that holds the element.
    EXPECT_EQ(list[1]->GetSourceLiteral(0, 1), 41u);
    EXPECT_EQ(ILOperandType(list[2]->GetSource(1)), uint32_t{kILRegTemporary});
    EXPECT_EQ(ILOperandIndex(list[2]->GetSource(1)), ILOperandIndex(list[1]->GetDestination(0)));
    EXPECT_EQ(ILOperandSwizzle(list[2]->GetSource(1)), uint32_t{ilopt_test::kY});
    // Element 8 is beyond the data: kept.
    EXPECT_EQ(ILOperandType(list[3]->GetSource(0)), uint32_t{kILRegConstantBuffer});
}

TEST_F(InterfaceTest, SlotBeyondTheInterfaceFails) {
    Call(0, 1).End();
    for (uint32_t k = 0; k < 3; ++k) Body(5 + k, k, false);
    EXPECT_EQ(device.optimizer.BuildCodeUnits(P().p), kStatusOk);
    EXPECT_EQ(device.optimizer.ResolveInterfaceCalls(P().p), kStatusFailed);
}

}  // namespace
