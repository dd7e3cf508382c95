// Constant-buffer load forwarding: direct handle loads and the address
// sequence get moves from the constant-buffer register file; writes, control
// flow and undeclared buffers stop it.
#include <gtest/gtest.h>

#include <vector>

#include "tests/compiler/ilopt/ilopt_test_support.h"

namespace {

using backend_test::Instruction;
using ilopt_test::Opcodes;
using ilopt_test::Program;
using ilopt_test::Temp;
using ilopt_test::TempSource;
using Ops = std::vector<uint32_t>;

constexpr uint32_t kHandle = 26;

ILOperand Handle(uint32_t r) {
    return backend_test::Destination(kHandle, r, 0xF);
}
ILOperand HandleSource(uint32_t r) {
    return backend_test::Source(kHandle, r, kILIdentitySwizzle);
}
ILOperand Buffer(uint32_t k) {
    return backend_test::Source(kILRegConstantBuffer, k, kILIdentitySwizzle);
}

class ForwardingTest : public testing::Test {
  protected:
    std::vector<const ILInstruction*> Forward(Program& p) {
        p.End();
        EXPECT_EQ(device.optimizer.BuildCodeUnits(p.p), kStatusOk);
        EXPECT_EQ(device.optimizer.ForwardConstantBufferLoads(p.p), kStatusOk);
        return ilopt_test::Records(p->GetCodeUnit(0, 0)->Instructions());
    }
    void Load(Program& p, uint32_t mask, ILOperand address, ILOperand second) {
        p.Op(378, Temp(7, mask), {address, second});
    }
    // The address sequence from byte offset o through handle r5 into t4.
    void AddressSequence(Program& p, uint32_t o, uint32_t mask) {
        Instruction i4(1);
        i4.Dst(0, Temp(1, 1)).Immediate(0, o);
        p.Add(i4);
        p.Op(8, Temp(2), {TempSource(1, 0), TempSource(1, 0), TempSource(1, 0), TempSource(1, 0)});
        p.Mov(Temp(3), TempSource(2));
        p.Op(366, backend_test::Destination(kHandle, 4, 0xF), {HandleSource(5), TempSource(3)});
        Load(p, mask, HandleSource(4), Buffer(3));
    }

    backend_test::Device device{11, 2};
};

TEST_F(ForwardingTest, DirectHandleLoad) {
    Program p(device);
    p->DeclareRegisterType6(3);
    p.Op(362, Handle(5), {Buffer(3)});
    Load(p, 0xF, HandleSource(5), Buffer(3));
    const auto list = Forward(p);
    ASSERT_EQ(Opcodes(p->GetCodeUnit(0, 0)->Instructions()), (Ops{362, 378, 1}));
    const ILOperand s = list[2]->GetSource(0);
    EXPECT_EQ(ILOperandType(s), uint32_t{kILRegConstantBuffer});
    EXPECT_EQ(ILOperandIndex(s), 3u);
    EXPECT_EQ(ILOperandSwizzle(s), uint32_t{kILIdentitySwizzle});
    EXPECT_TRUE(ILBit(s, kILSrcOffset));
    EXPECT_EQ(list[2]->GetSourceOffset(0), 0);
    EXPECT_EQ(list[2]->GetDestination(0), list[1]->GetDestination(0));
}

TEST_F(ForwardingTest, NothingIsForwarded) {
    struct Case {
        const char* name;
        void (*between)(Program&);
        bool declare;
    };
    const Case cases[] = {
        {"handle rewritten",
         [](Program& p) {
             p.Op(362, Handle(5), {Buffer(4)});
             p.Mov(Handle(5), TempSource(0));
         },
         true},
        {"control flow", [](Program& p) { p.IfNonZero(TempSource(0, 0)).Token(229); }, true},
        {"undeclared buffer", [](Program&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p(device);
        if (c.declare) p->DeclareRegisterType6(3);
        p->DeclareRegisterType6(4);
        p.Op(362, Handle(5), {Buffer(3)});
        c.between(p);
        Load(p, 0xF, HandleSource(5), Buffer(3));
        Forward(p);
        EXPECT_EQ(Opcodes(p->GetCodeUnit(0, 0)->Instructions()).back(), 378u);
    }
}

TEST_F(ForwardingTest, AddressSequence) {
    Program p(device);
    p->DeclareRegisterType6(3);
    p.Op(362, Handle(5), {Buffer(3)});
    AddressSequence(p, 20, 0x3);
    const auto list = Forward(p);
    ASSERT_EQ(Opcodes(p->GetCodeUnit(0, 0)->Instructions()), (Ops{362, 1, 8, 1, 366, 378, 1, 1}));
    // r.x <- cb3[1].y, r.y <- cb3[1].z
    EXPECT_EQ(ILOperandWriteMask(list[6]->GetDestination(0)), 0x1u);
    EXPECT_EQ(ILOperandSwizzle(list[6]->GetSource(0)), 0x55u);
    EXPECT_EQ(list[6]->GetSourceOffset(0), 1);
    EXPECT_EQ(ILOperandWriteMask(list[7]->GetDestination(0)), 0x2u);
    EXPECT_EQ(ILOperandSwizzle(list[7]->GetSource(0)), 0xAAu);
    EXPECT_EQ(list[7]->GetSourceOffset(0), 1);

    // An offset that is no multiple of 4 leaves the load alone.
    Program q(device);
    q->DeclareRegisterType6(3);
    q.Op(362, Handle(5), {Buffer(3)});
    AddressSequence(q, 22, 0x3);
    Forward(q);
    EXPECT_EQ(Opcodes(q->GetCodeUnit(0, 0)->Instructions()).back(), 378u);
}

}  // namespace
