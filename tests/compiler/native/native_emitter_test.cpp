// The emitter's append fix-ups, labels, block boundaries, the inserted call,
// the code-motion record, nop insertion and the far while.
#include <array>

#include <gtest/gtest.h>

#include "compiler/native/code_motion_record.h"
#include "tests/compiler/native/native_program_builder.h"

namespace {

TEST(NativeEmitter, CreationAndLabels) {
    NativeCodeEmitter* emitter = reinterpret_cast<NativeCodeEmitter*>(1);
    OptionFlags options;
    EXPECT_EQ(CreateNativeCodeEmitter(&options, DefaultThreadPayload(kNextCoreFamily), &emitter,
                                      PlatformOfFamily(kNextCoreFamily)),
              6u);
    EXPECT_EQ(emitter, nullptr);

    ProgramBuilder b(9);
    NativeCodeEmitter* e = b.emitter;
    EXPECT_EQ(e->NewLabel(), 0x10001u);
    EXPECT_EQ(e->GetPassContextObject()->value, 24u);
    // Labels 48 bytes ahead: 6 units on family 9.
    ASSERT_EQ(e->AddLabelAt(5, 48), 1u);
    int32_t d = -1;
    EXPECT_EQ(e->LookupLabel(5, 0, kOpIf, &d), 1u);
    EXPECT_EQ(d, 6);
    ASSERT_EQ(e->AddLabelAt(6, 0), 1u);
    EXPECT_EQ(e->LookupLabel(6, 8, kOpIf, &d), 1u);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(e->LookupLabel(99, 0, kOpIf, &d), 2u);
    EXPECT_EQ(d, 0);
    // A label placed twice resolves to the newer placement.
    ASSERT_EQ(e->AddLabelAt(5, 96), 1u);
    EXPECT_EQ(e->LookupLabel(5, 0, kOpIf, &d), 1u);
    EXPECT_EQ(d, 12);
    EXPECT_EQ(e->HighestLabelId(), 6u);
    EXPECT_TRUE(e->LabelsAtSamePosition(6, 6));
    EXPECT_FALSE(e->LabelsAtSamePosition(6, 77));
    e->Reset();
    EXPECT_EQ(e->LookupLabel(5, 0, kOpIf, &d), 2u);
    EXPECT_EQ(e->NewLabel(), 0x10001u);
    EXPECT_EQ(e->HighestLabelId(), 0u);
    e->active = 0;
    EXPECT_EQ(e->PlaceLabel(3), 2u);
    EXPECT_EQ(e->ResolveJumpsAndFinalize(0, nullptr), 1u);

    ProgramBuilder b10(10);
    ASSERT_EQ(b10.emitter->AddLabelAt(5, 48), 1u);
    EXPECT_EQ(b10.emitter->LookupLabel(5, 0, kOpJumpIndirect, &d), 1u);
    EXPECT_EQ(d, 48);
    EXPECT_EQ(b10.emitter->LookupLabel(5, 0, kOpIf, &d), 1u);
    EXPECT_EQ(d, 6);
}

TEST(NativeEmitter, AppendFixUps) {
    ProgramBuilder b(11);
    NativeCodeEmitter* e = b.emitter;
    NativeInstructionWriter* w = e->RegionWriter();
    // Control-register destination: thread control 2; a general register with
    // the same bits keeps it.
    for (uint32_t file : {kFileArchitecture, kFileGeneral}) {
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetDestinationRegister(file, 0x80, 0, kTypeUD);
        ASSERT_EQ(e->AppendInstruction(w->instruction), 1u);
        EXPECT_EQ(GetBits(w->instruction, 15, 14), file == kFileArchitecture ? 2u : 0u);
    }
    // Quarter 2: the flag sub-register bit is cleared; a compare without it is dropped.
    w->ResetToNop();
    w->SetOpcode(kOpAdd);
    w->SetExecutionSize(3);
    w->SetChannelQuarter(2);
    w->SetFlagRegister(1);
    ASSERT_EQ(e->AppendInstruction(w->instruction), 1u);
    EXPECT_EQ(GetBit(w->instruction, 32), 0u);
    const uint32_t count = e->instructionCount;
    w->SetOpcode(kOpCompare);
    w->SetFlagRegister(0);
    EXPECT_EQ(e->AppendInstruction(w->instruction), 2u);
    EXPECT_EQ(e->instructionCount, count);
    // Data-port sends.
    w->ResetToSend();
    w->SetConditionOrFunction(4);
    ASSERT_EQ(e->AppendInstruction(w->instruction), 1u);
    EXPECT_EQ(e->dataPortFlag, 0u);
    w->SetConditionOrFunction(10);
    ASSERT_EQ(e->AppendInstruction(w->instruction), 1u);
    EXPECT_EQ(e->dataPortFlag, 1u);
    ProgramBuilder b12(12);
    w = b12.emitter->RegionWriter();
    w->ResetToSend();
    w->SetConditionOrFunction(4);
    ASSERT_EQ(b12.emitter->AppendInstruction(w->instruction), 1u);
    EXPECT_EQ(b12.emitter->dataPortFlag, 1u);
    // Quarter 2 on family 10: opcode 10 keeps bit 89.
    ProgramBuilder b10(10);
    w = b10.emitter->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(10);
    w->SetExecutionSize(3);
    w->SetChannelQuarter(2);
    w->SetFlagRegister(1);
    ASSERT_EQ(b10.emitter->AppendInstruction(w->instruction), 1u);
    EXPECT_EQ(GetBit(w->instruction, 89), 1u);
    // No code buffer: 2 and the bytes untouched.
    b10.emitter->SetCodeBuffer(nullptr);
    w->ResetToNop();
    w->SetDestinationRegister(kFileArchitecture, 0x80, 0, kTypeUD);
    uint8_t before[16];
    memcpy(before, w->instruction, 16);
    EXPECT_EQ(b10.emitter->AppendInstruction(w->instruction), 2u);
    EXPECT_EQ(memcmp(before, w->instruction, 16), 0);
    EXPECT_EQ(b10.emitter->InsertCallBeforeLastInstruction(), 2u);
}

TEST(NativeEmitter, BlockBoundariesAndInsertedCall) {
    ProgramBuilder b(9);
    NativeCodeEmitter* e = b.emitter;
    WordArrayWithList list;
    e->currentBlockBoundaries = &list;
    EXPECT_EQ(e->MarkBlockBoundary(), 1u);
    EXPECT_EQ(list.count, 0u);
    b.MovImm(20, 1);
    EXPECT_EQ(e->MarkBlockBoundary(), 1u);
    EXPECT_EQ(e->MarkBlockBoundary(), 1u);  // index 0 is recorded twice
    b.MovImm(20, 2);
    b.MovImm(20, 3);
    EXPECT_EQ(e->MarkBlockBoundary(), 1u);
    EXPECT_EQ(e->MarkBlockBoundary(), 1u);
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(list.data[0], 0u);
    EXPECT_EQ(list.data[1], 0u);
    EXPECT_EQ(list.data[2], 2u);
    const uint32_t count = e->instructionCount;
    ASSERT_EQ(e->InsertCallBeforeLastInstruction(), 1u);
    const std::vector<uint8_t> code = b.Code();
    ASSERT_EQ(code.size(), 64u);
    EXPECT_EQ(code[32] & 0x7f, kOpCall);
    EXPECT_EQ(code[48] & 0x7f, kOpMove);
    EXPECT_EQ(GetBits(&code[48], 127, 96), 3u);
    EXPECT_EQ(list.data[2], 3u);
    EXPECT_EQ(e->instructionCount, count);
    uint32_t position;
    ASSERT_TRUE(e->LabelPositionById(0xffff, &position));
    EXPECT_EQ(position, 48u);
    e->currentBlockBoundaries = nullptr;
    // The inserted call resolves to the former last instruction.
    ASSERT_EQ(e->ResolveJumpsAndFinalize(0, nullptr), 1u);
    EXPECT_EQ(static_cast<int16_t>(GetBits(&b.Code()[32], 111, 96)), 2);
}

TEST(NativeEmitter, JumpToLabelUnits) {
    for (int32_t family : {9, 10, 11}) {
        ProgramBuilder b(family);
        const uint32_t label = b.Label();
        ASSERT_EQ(b.emitter->EmitJumpToLabel(label), 1u);
        b.MovImm(20, 1);
        b.MovImm(20, 2);
        b.Place(label);
        b.MovImm(20, 3);
        ASSERT_EQ(b.emitter->ResolveJumpsAndFinalize(0, nullptr), 1u);
        EXPECT_EQ(GetBits(&b.Code()[0], 127, 96), family == 9 ? 4u : 32u) << family;
    }
    // A missing label fails the walk.
    ProgramBuilder b(9);
    ASSERT_EQ(b.emitter->EmitJumpToLabel(77), 1u);
    EXPECT_EQ(b.emitter->ResolveJumpsAndFinalize(0, nullptr), 2u);
}

TEST(CodeMotion, PositionsAndJumps) {
    {
        CodeMotionRecord record(1, 0, 0);
        CodeInsertion insertion{64, 16, 0};
        record.AddInsertion(&insertion);
        uint32_t t = 64;
        ApplyToPosition(record, &t);
        EXPECT_EQ(t, 80u);
        t = 48;
        ApplyToPosition(record, &t);
        EXPECT_EQ(t, 48u);
        int32_t d = 96;
        ASSERT_EQ(ApplyToJump(record, 0, &d), 1u);
        EXPECT_EQ(d, 112);
        d = -96;  // backwards over the insertion
        ASSERT_EQ(ApplyToJump(record, 128, &d), 1u);
        EXPECT_EQ(d, -112);
        insertion.keepLabels = 1;
        t = 64;
        ApplyToPosition(record, &t);
        EXPECT_EQ(t, 64u);
        t = 80;
        ApplyToPosition(record, &t);
        EXPECT_EQ(t, 96u);
        insertion.position = 96;
        d = 96;
        ASSERT_EQ(ApplyToJump(record, 0, &d), 1u);
        EXPECT_EQ(d, 96);
    }
    {
        CodeMotionRecord record(0, 1, 0);
        CodeDeletion deletion{64, 16};
        record.AddDeletion(&deletion);
        uint32_t t = 80;
        ApplyToPosition(record, &t);
        EXPECT_EQ(t, 64u);
        t = 64;
        ApplyToPosition(record, &t);
        EXPECT_EQ(t, 64u);
        int32_t d = 96;
        ASSERT_EQ(ApplyToJump(record, 0, &d), 1u);
        EXPECT_EQ(d, 80);
    }
    {
        CodeMotionRecord record(0, 0, 1);
        CodeMove move{16, 32, 64};
        record.AddMove(&move);
        int32_t d = 200;
        EXPECT_EQ(ApplyToJump(record, 48, &d), 2u);  // from inside the moved block to outside
        EXPECT_EQ(record.AddMove(nullptr), 2u);
    }
}

TEST(NativeEmitter, NopAfterBranchKeepsLabelsAndJumps) {
    for (int32_t family : {9, 11}) {
        ProgramBuilder b(family, 8);
        b.options.flags[41] = 2;
        const uint32_t endif = b.Label(), after = b.Label(), top = b.Label();
        b.Place(top);
        EXPECT_EQ(b.emitter->EmitJumpToLabel(after),
                  1u);  // a resolved jump that crosses the insertion
        b.CmpImm(5, 0, 10, 4);
        b.Flow(kIrIf, endif, endif, 0);
        // An instruction with an indirect destination right after the if.
        NativeInstructionWriter* w = b.Begin(kOpMove);
        w->SetDestinationIndirectAddress(kFileGeneral, 0, 0, kTypeD);
        w->SetSourceImmediate(0, 7, kTypeD);
        b.Append(w);
        b.Place(endif);
        b.Flow(kIrEndIf, after);
        b.Place(after);
        b.MovImm(21, 1);
        b.EndOfThread();
        ASSERT_EQ(b.emitter->ResolveJumpsAndFinalize(0, nullptr), 1u);
        const std::vector<uint8_t> code = b.Code();
        ASSERT_EQ(code.size(), 8u * 16);
        EXPECT_EQ(code[48] & 0x7f, kOpNop);
        EXPECT_EQ(code[64] & 0x7f, kOpMove);
        EXPECT_EQ(CheckJumpGraph(family, code), "");
        // The first jump still reaches the mov after the endif.
        const int64_t units = static_cast<int32_t>(GetBits(&code[0], 127, 96));
        EXPECT_EQ(16 + units * (family == 9 ? 8 : 1), 96) << family;
        uint32_t position;
        ASSERT_TRUE(b.emitter->LabelPositionById(endif, &position));
        EXPECT_EQ(position, 80u);
        // Three-source and split-send instructions after a branch get no nop.
        ProgramBuilder c(family, 8);
        c.options.flags[41] = 2;
        const uint32_t l = c.Label();
        c.Flow(kIrIf, l, l, 0);
        NativeVectorInstructionWriter* v = c.emitter->VectorWriter();
        v->ResetToThreeSource();
        v->SetOpcode(kOpMultiplyAdd);
        SetBit(v->instruction, 63, 1);
        c.Append(v);
        c.Place(l);
        c.Flow(kIrEndIf, l);
        ASSERT_EQ(c.emitter->ResolveJumpsAndFinalize(0, nullptr), 1u);
        EXPECT_EQ(c.Code().size(), 48u);
    }
}

// A loop whose body is 16,400 instructions: its while no longer fits 16 bits
// on families 9 and 10 and is rewritten around two far jumps; the kernel
// still computes the same.
TEST(NativeFarConstructs, FarWhileLoopsThroughFarJumps) {
    for (int32_t family : {9, 10, 11}) {
        ProgramBuilder b(family, 8);
        const uint32_t top = b.Label(), whileLabel = b.Label();
        b.MovImm(20, 0);
        b.Place(top);
        b.AluImm(kOpAdd, 20, 20, 1);
        for (int i = 0; i < 16400; ++i) b.AluImm(kOpAdd, 21, 21, 1);
        b.CmpImm(5, 0, 20, 3);
        b.Flow(kIrLoopEndIf, top, 0, 0);
        b.Place(whileLabel);
        b.EndOfThread();
        const uint32_t before = b.emitter->CodeSize();
        ASSERT_EQ(b.emitter->ResolveJumpsAndFinalize(0, nullptr), 1u) << family;
        const std::vector<uint8_t> code = b.Code();
        EXPECT_EQ(code.size(), before + (family <= 10 ? 32u : 0u));
        EXPECT_EQ(CheckJumpGraph(family, code), "");
        EuInterpreter eu(family);
        ASSERT_TRUE(eu.Run(code.data(), static_cast<uint32_t>(code.size()), 0xff)) << eu.Error();
        EXPECT_TRUE(eu.Ended());
        for (uint32_t ch = 0; ch < 8; ++ch) {
            EXPECT_EQ(eu.Read<int32_t>(20, ch), 3);
            EXPECT_EQ(eu.Read<int32_t>(21, ch), 3 * 16400);
        }
    }
    // A while whose loop label was never placed is not rewritten.
    ProgramBuilder b(9, 8);
    b.Flow(kIrLoopEnd, 77);
    EXPECT_EQ(b.emitter->RewriteFarWhile(0), 2u);
    EXPECT_EQ(b.emitter->CodeSize(), 16u);
}

}  // namespace

namespace {

// Sends: thread control 1 marks a send that may sink.
void AppendMessage(ProgramBuilder& b, uint32_t threadControl, uint32_t function,
                   uint32_t destination, uint32_t payload, uint32_t descriptor) {
    NativeInstructionWriter* w = b.emitter->RegionWriter();
    w->ResetToSend();
    w->SetExecutionSize(3);
    w->SetConditionOrFunction(function);
    w->SetThreadControl(threadControl);
    w->SetDestinationRegister(kFileGeneral, destination, 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, payload, 0, kTypeUD);
    w->SetSourceImmediate(1, descriptor, kTypeUD);
    b.Append(w);
}

void AppendSend(ProgramBuilder& b, uint32_t threadControl, uint32_t tag) {
    // Scratch block write of one register at offset tag.
    AppendMessage(b, threadControl, 10, 60 + tag, 70 + tag,
                  (2u << 25) | (1u << 19) | (3u << 17) | tag);
}

// A sampler message answering response registers at destination, from a
// one-register payload.
void AppendResponseSend(ProgramBuilder& b, uint32_t threadControl, uint32_t destination,
                        uint32_t response, uint32_t payload) {
    AppendMessage(b, threadControl, 2, destination, payload, (1u << 25) | (response << 20));
}

std::vector<uint32_t> Order(const std::vector<uint8_t>& code) {
    std::vector<uint32_t> order;
    for (size_t p = 0; p < code.size(); p += 16) {
        const uint32_t opcode = code[p] & 0x7f;
        const uint32_t reg = static_cast<uint32_t>(GetBits(&code[p], 60, 53));
        if (opcode == kOpSend)
            order.push_back(reg >= 60 ? 100 + reg - 60 : 99);  // 99: end of thread
        else
            order.push_back(static_cast<uint32_t>(GetBits(&code[p], 127, 96)));
    }
    return order;
}

TEST(DependencyHints, PairsGetNoClearAndNoCheck) {
    for (int32_t family : {9, 11}) {
        ProgramBuilder b(family, 8);
        for (int i = 0; i < 3; ++i) b.MovImm(20, i + 1);  // three writes of r20
        b.AluImm(kOpAdd, 20, 20, 1);                      // reads r20: no pair with it
        NativeInstructionWriter* w = b.Begin(kOpMove);    // predicated: no pair
        w->SetPredicate(1, 0);
        w->SetDestinationRegister(kFileGeneral, 21, 0, kTypeD);
        w->SetSourceImmediate(0, 1, kTypeD);
        b.Append(w);
        b.MovImm(21, 2);
        ASSERT_EQ(b.emitter->SetDependencyControlHints(), 1u);
        const std::vector<uint8_t> code = b.Code();
        const uint8_t clear = family >= 11 ? 2 : 4, check = family >= 11 ? 4 : 8;
        EXPECT_EQ(code[1] & (clear | check), clear);
        EXPECT_EQ(code[17] & (clear | check), clear | check);
        EXPECT_EQ(code[33] & (clear | check), check);
        EXPECT_EQ(code[49] & (clear | check), 0);
        EXPECT_EQ(code[65] & (clear | check), 0);
        EXPECT_EQ(code[81] & (clear | check), 0);
    }
    // Family 9 keeps 64-bit float pairs apart from other types; family 10 does not.
    for (int32_t family : {9, 10}) {
        ProgramBuilder b(family, 8);
        NativeInstructionWriter* w = b.Begin(kOpMove);
        w->SetDestinationRegister(kFileGeneral, 20, 0, kTypeF);
        w->SetSourceImmediate(0, 1, kTypeF);
        b.Append(w);
        w = b.Begin(kOpMove);
        w->SetDestinationRegister(kFileGeneral, 20, 0, kTypeDF);
        w->SetSourceImmediate(0, 1, kTypeD);
        b.Append(w);
        ASSERT_EQ(b.emitter->SetDependencyControlHints(), 1u);
        EXPECT_EQ(b.Code()[1] & 4, family == 9 ? 0 : 4);
    }
    ProgramBuilder empty(9);
    EXPECT_EQ(empty.emitter->SetDependencyControlHints(), 1u);
}

TEST(DependencyHints, SendSinkingStopsAtFlowAndTargets) {
    // Sends A (thread control 1), mov M, send B: M, A, B.
    {
        ProgramBuilder b(9, 8);
        AppendSend(b, 1, 1);
        b.MovImm(30, 7);
        AppendSend(b, 0, 2);
        ASSERT_EQ(b.emitter->SetDependencyControlHints(), 1u);
        EXPECT_EQ(Order(b.Code()), (std::vector<uint32_t>{7, 101, 102}));
    }
    // A1, A2, M1, M2, B: M1, M2, A1, A2, B; the kernel computes the same.
    {
        ProgramBuilder b(11, 8);
        AppendSend(b, 1, 1);
        AppendSend(b, 1, 2);
        b.MovImm(30, 7);
        b.MovImm(31, 8);
        AppendSend(b, 0, 3);
        b.EndOfThread();
        EuInterpreter before(11);
        ASSERT_TRUE(before.Run(b.Code().data(), static_cast<uint32_t>(b.Code().size()), 0xff))
            << before.Error();
        ASSERT_EQ(b.emitter->SetDependencyControlHints(), 1u);
        const std::vector<uint8_t> code = b.Code();
        EXPECT_EQ(Order(code), (std::vector<uint32_t>{7, 8, 101, 102, 103, 99}));
        EuInterpreter after(11);
        ASSERT_TRUE(after.Run(code.data(), static_cast<uint32_t>(code.size()), 0xff))
            << after.Error();
        EXPECT_EQ(before.Scratch(), after.Scratch());
    }
    // A flow instruction or a jump target between the sends: nothing moves.
    {
        ProgramBuilder b(9, 8);
        const uint32_t l = b.Label(), after = b.Label();
        AppendSend(b, 1, 1);
        b.Flow(kIrIf, l, l, 0);
        b.MovImm(30, 7);
        b.Place(l);
        b.Flow(kIrEndIf, after);
        b.Place(after);
        AppendSend(b, 1, 2);
        b.MovImm(31, 8);
        b.Place(b.Label());
        ASSERT_EQ(b.emitter->EmitJumpToLabel(after + 10), 1u);
        b.emitter->AddLabelAt(after + 10, b.emitter->CodeSize() + 16);
        b.MovImm(32, 9);
        AppendSend(b, 0, 3);
        ASSERT_EQ(b.emitter->ResolveJumpsAndFinalize(0, nullptr), 1u);
        const std::vector<uint8_t> resolved = b.Code();
        ASSERT_EQ(b.emitter->SetDependencyControlHints(), 1u);
        const std::vector<uint8_t> code = b.Code();
        EXPECT_EQ(Order(code)[0], 101u);
        EXPECT_EQ(Order(code)[4], 102u);  // held at the jump, flushed at its target
        EXPECT_EQ(Order(code), Order(resolved));
    }
    // A held send stops before an instruction that reads or writes its response
    // (r14, r15) or overwrites its payload (r70); other instructions pass it.
    // Instructions are named by their destination register.
    struct Case {
        const char* name;
        std::vector<std::array<uint32_t, 3>> between;  // dst, src (0: immediate), is add
        std::vector<uint32_t> order;
    };
    const Case cases[] = {
        {"reads the response", {{20, 14, 0}}, {14, 20, 40}},
        {"reads its second register", {{20, 15, 0}}, {14, 20, 40}},
        {"independent", {{30, 0, 0}}, {30, 14, 40}},
        {"reads the payload", {{30, 70, 0}}, {30, 14, 40}},
        {"overwrites the payload", {{70, 0, 0}}, {14, 70, 40}},
        {"writes the response", {{15, 0, 0}}, {14, 15, 40}},
        {"independent, then dependent", {{30, 0, 0}, {20, 14, 1}}, {30, 14, 20, 40}},
    };
    for (const Case& c : cases) {
        ProgramBuilder b(10, 8);
        AppendResponseSend(b, 1, 14, 2, 70);
        for (const auto& m : c.between) {
            if (m[1] == 0)
                b.MovImm(m[0], 7);
            else
                b.AluImm(m[2] ? kOpAdd : kOpMove, m[0], m[1], 1);
        }
        AppendResponseSend(b, 0, 40, 1, 71);
        ASSERT_EQ(b.emitter->SetDependencyControlHints(), 1u) << c.name;
        const std::vector<uint8_t> code = b.Code();
        std::vector<uint32_t> order;
        for (size_t p = 0; p < code.size(); p += 16)
            order.push_back(static_cast<uint32_t>(GetBits(&code[p], 60, 53)));
        EXPECT_EQ(order, c.order) << c.name;
    }
    // A fifth held send flushes the four before it.
    {
        ProgramBuilder b(9, 8);
        for (uint32_t i = 1; i <= 5; ++i) AppendSend(b, 1, i);
        b.MovImm(30, 7);
        AppendSend(b, 0, 6);
        ASSERT_EQ(b.emitter->SetDependencyControlHints(), 1u);
        EXPECT_EQ(Order(b.Code()), (std::vector<uint32_t>{101, 102, 103, 104, 7, 105, 106}));
    }
}

}  // namespace

#include "compiler/native/emitter_subclasses.h"

namespace {

class FragmentProgram : public NativeProgramView {
  public:
    uint32_t GetProgramType() const override { return 2; }
    uint32_t GetInstrumentationMode() const override { return 0; }
    uint8_t* GetCompileOptions() override { return options; }
    uint32_t GetEntryCount() const override { return 3; }
    bool GetEntryValue(uint32_t i, uint32_t* value) const override {
        if (i == 1) return false;
        *value = 10 + i;
        return true;
    }
    uint32_t GetStagePropertyCount() const override { return stageProperties; }
    uint8_t options[32] = {};
    uint32_t stageProperties = 0;
};

TEST(EmitterSubclasses, GeometryBindingAndEntryValues) {
    OptionFlags options;
    FragmentProgram program;
    const EmitterLayoutRow row;
    Vec4NativeCodeEmitter* vec4 = nullptr;
    ASSERT_EQ(CreateVec4NativeCodeEmitter(&options, DefaultThreadPayload(9), &program, &row, &vec4,
                                          PlatformOfFamily(9)),
              1u);
    EXPECT_EQ(vec4->HardwareRegister(5), 2u);
    EXPECT_EQ(vec4->ElementOffset(5), 4u);
    EXPECT_EQ(vec4->ElementsPerRegister(), 4u);
    vec4->modeByte = 1;
    EXPECT_EQ(vec4->HardwareRegister(5), 5u);
    EXPECT_EQ(vec4->ElementOffset(5), 0u);
    EXPECT_EQ(vec4->ElementsPerRegister(), 8u);
    EXPECT_EQ(vec4->GetEntryValue(0), 10u);
    EXPECT_EQ(vec4->GetEntryValue(1), 0xffffffffu);
    EXPECT_EQ(vec4->GetEntryValue(3), 0xffffffffu);
    EXPECT_EQ(vec4->AddLayoutBaseB(2), 42u);
    NativeCodeEmitter* base = vec4;
    ReleaseNativeCodeEmitterRef(&base);

    FragmentNativeCodeEmitter* fragment = nullptr;
    for (int32_t family : {8, 13}) {
        EXPECT_EQ(CreateFragmentNativeCodeEmitter(&options, DefaultThreadPayload(family), &program,
                                                  &row, &fragment, PlatformOfFamily(family)),
                  4u);
        EXPECT_EQ(fragment, nullptr);
    }
    ASSERT_EQ(CreateFragmentNativeCodeEmitter(&options, DefaultThreadPayload(11), &program, &row,
                                              &fragment, PlatformOfFamily(11)),
              1u);
    EXPECT_EQ(fragment->LayoutBindingIndex(7), 32u);
    program.stageProperties = 1;
    EXPECT_EQ(fragment->LayoutBindingIndex(7), 39u);
    base = fragment;
    ReleaseNativeCodeEmitterRef(&base);

    ComputeNativeCodeEmitter* compute = nullptr;
    ASSERT_EQ(CreateComputeNativeCodeEmitter(&options, DefaultThreadPayload(12), &program, &row,
                                             &compute, PlatformOfFamily(12)),
              1u);
    compute->SetComputeValue(256);
    EXPECT_EQ(compute->GetComputeValue(), 256u);
    base = compute;
    ReleaseNativeCodeEmitterRef(&base);
}

TEST(BucketHashMapRemove, ReleasesAnEmptiedBucket) {
    BucketHashMap map;
    map.SetBucketCount(53);
    ASSERT_TRUE(map.Insert(60, 1));
    ASSERT_NE(map.buckets.data[7], nullptr);
    uint32_t value;
    EXPECT_TRUE(map.Remove(60, &value));
    EXPECT_EQ(map.buckets.data[7], nullptr);
    ASSERT_TRUE(map.Insert(60, 2));
    EXPECT_TRUE(map.Find(60, &value));
    EXPECT_EQ(value, 2u);
}

}  // namespace

namespace {

// An IR instruction of a kind and stream.
class IrStub : public IRInstruction {
  public:
    IrStub(uint32_t kind, uint32_t stream)
        : IRInstruction(nullptr, static_cast<uint8_t>(kind), 8, 0) {
        streamNumber = static_cast<int32_t>(stream);
    }
};

class InstrumentedProgram : public FragmentProgram {
  public:
    uint32_t GetProgramType() const override { return type; }
    uint32_t GetInstrumentationMode() const override { return 1; }
    uint32_t type = 2;
};

TEST(KernelOutputSections, RecordCloseCopyAndRemap) {
    OptionFlags options;
    InstrumentedProgram program;
    program.type = 3;  // tessellation control keeps the code of each section
    const EmitterLayoutRow row;
    Vec4NativeCodeEmitter* emitter = nullptr;
    ASSERT_EQ(CreateVec4NativeCodeEmitter(&options, DefaultThreadPayload(11), &program, &row,
                                          &emitter, PlatformOfFamily(11)),
              1u);
    ChunkedBuffer* buffer = nullptr;
    CreateChunkedBuffer(nullptr, 0, &buffer);
    emitter->SetCodeBuffer(buffer);
    ReleaseChunkedBufferRef(&buffer);
    KernelOutputSections* sections = emitter->GetOutputSections();
    ASSERT_NE(sections, nullptr);
    NativeInstructionWriter* w = emitter->RegionWriter();
    auto encode = [&](uint32_t kind, uint32_t stream, std::vector<uint32_t> immediates) {
        sections->MarkInstructionStart();
        for (uint32_t imm : immediates) {
            w->ResetToNop();
            w->SetOpcode(kOpMove);
            w->SetDestinationRegister(kFileGeneral, 20, 0, kTypeUD);
            w->SetSourceImmediate(0, imm, kTypeUD);
            emitter->AppendInstruction(w->instruction);
        }
        EXPECT_EQ(sections->RecordInstructionValues(IrStub(kind, stream)), 1u);
    };
    encode(8, 7, {1, 2});
    encode(50, 9, {3});
    encode(8, 11, {});   // nothing appended, nothing recorded
    encode(8, 12, {1});  // a duplicate of the first instruction
    EXPECT_EQ(sections->current.TotalLength(), 16u);
    EXPECT_EQ(emitter->CloseOutputSections(0, 1), 1u);
    EXPECT_EQ(sections->current.TotalLength(), 0u);
    encode(8, 99, {5});
    EXPECT_EQ(emitter->CloseOutputSections(0, 1), 1u);  // the first section stays
    EXPECT_EQ(sections->current.TotalLength(), 0u);
    const uint32_t* values =
        reinterpret_cast<const uint32_t*>(sections->Entry(0)->values.Flatten());
    EXPECT_EQ(sections->Entry(0)->values.TotalLength(), 16u);
    EXPECT_EQ(values[0], 7u);
    EXPECT_EQ(values[2], 0xfffffffeu);
    EXPECT_EQ(values[3], 12u);

    // Remapping onto re-laid code: the duplicate instruction takes 7, then 12.
    std::vector<uint8_t> laid;
    const uint8_t* code = sections->Entry(0)->code.Flatten();
    for (int i : {3, 0, 2, 1, 0}) laid.insert(laid.end(), code + 16 * i, code + 16 * i + 16);
    ChunkedBuffer final;
    memcpy(final.Reserve(static_cast<uint32_t>(laid.size())), laid.data(), laid.size());
    ASSERT_EQ(sections->RemapValues(&final), 1u);
    values = reinterpret_cast<const uint32_t*>(sections->Entry(0)->values.Flatten());
    ASSERT_EQ(sections->Entry(0)->values.TotalLength(), 20u);
    EXPECT_EQ(values[0], 7u);  // instruction 3 equals instruction 0: first occurrence first
    EXPECT_EQ(values[1], 12u);
    EXPECT_EQ(values[2], 0xfffffffeu);
    EXPECT_EQ(values[3], 7u);
    EXPECT_EQ(values[4], 0xffffffffu);

    // Copy-out: a fragment program copies up to three sections, a vertex one section 0.
    sections->current.Reserve(4);
    emitter->CloseOutputSections(1, 1);
    OutputSectionRecord record;
    program.type = 0;
    EXPECT_EQ(emitter->CopyOutputSections(&record), 1u);
    EXPECT_NE(record.sections[0], nullptr);
    EXPECT_EQ(record.sections[1], nullptr);
    free(record.sections[0]);
    record = OutputSectionRecord();
    program.type = 2;
    EXPECT_EQ(emitter->CopyOutputSections(&record), 1u);
    EXPECT_EQ(record.sizes[0], 20u);
    EXPECT_EQ(record.sizes[1], 4u);
    for (uint8_t* block : record.sections) free(block);
    NativeCodeEmitter* base = emitter;
    ReleaseNativeCodeEmitterRef(&base);
}

}  // namespace

namespace {

// Nodes holding the kernel's instructions in a new order.
class Node : public NativeInstructionNodeView {
  public:
    uint32_t InstructionCount() const override {
        uint32_t n = 0;
        for (const auto& g : groups) n += static_cast<uint32_t>(g.size());
        return n;
    }
    uint32_t GroupCount() const override { return static_cast<uint32_t>(groups.size()); }
    uint32_t GroupSize(uint32_t g) const override { return static_cast<uint32_t>(groups[g].size()); }
    const uint8_t* GroupInstruction(uint32_t g, uint32_t i) const override {
        return groups[g][i].data();
    }
    std::vector<std::vector<std::array<uint8_t, 16>>> groups;
};

TEST(KernelOutputSections, ReorderValuesFollowsTheNodes) {
    OptionFlags options;
    InstrumentedProgram program;
    const EmitterLayoutRow row;
    Vec4NativeCodeEmitter* emitter = nullptr;
    ASSERT_EQ(CreateVec4NativeCodeEmitter(&options, DefaultThreadPayload(9), &program, &row,
                                          &emitter, PlatformOfFamily(9)),
              1u);
    ChunkedBuffer* buffer = nullptr;
    CreateChunkedBuffer(nullptr, 0, &buffer);
    emitter->SetCodeBuffer(buffer);
    ReleaseChunkedBufferRef(&buffer);
    KernelOutputSections* sections = emitter->GetOutputSections();
    ASSERT_NE(sections, nullptr);
    std::array<std::array<uint8_t, 16>, 3> instructions;
    NativeInstructionWriter* w = emitter->RegionWriter();
    for (uint32_t i = 0; i < 3; ++i) {
        sections->MarkInstructionStart();
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetDestinationRegister(kFileGeneral, 10 + i, 0, kTypeD);
        w->SetSourceImmediate(0, static_cast<int32_t>(i), kTypeD);
        memcpy(instructions[i].data(), w->instruction, 16);
        ASSERT_EQ(emitter->AppendInstruction(w->instruction), 1u);
        sections->RecordInstructionValues(IrStub(0, 100 + i));
    }
    // New order: 2 | 0, 1 (two nodes, the second with two groups).
    Node first, second;
    first.groups = {{instructions[2]}};
    second.groups = {{instructions[0]}, {instructions[1]}};
    const NativeInstructionNodeView* nodes[] = {&first, &second};
    uint32_t counter = 0, position = 0;
    EXPECT_EQ(sections->FindInstructionPosition(&first, 0, &counter, &position), 0u);
    EXPECT_EQ(counter, 1u);
    EXPECT_EQ(sections->FindInstructionPosition(&second, 5, &counter, &position), 0u);
    ASSERT_EQ(sections->ReorderValues(nodes, 2), 1u);
    const uint32_t* values = reinterpret_cast<const uint32_t*>(sections->current.Flatten());
    EXPECT_EQ(values[0], 102u);
    EXPECT_EQ(values[1], 100u);
    EXPECT_EQ(values[2], 101u);
    NativeCodeEmitter* base = emitter;
    ReleaseNativeCodeEmitterRef(&base);
}

}  // namespace

namespace {

class CountingPass : public PerBlockPass {
  public:
    using PerBlockPass::PerBlockPass;
    CompilerStatus RunOnBlock(uint32_t first, uint32_t last) override {
        blocks.emplace_back(first, last);
        return kStatusOk;
    }
    static inline std::vector<std::pair<uint32_t, uint32_t>> blocks;
};

CompilerStatus CreateCountingPass(NativeCodeEmitter* emitter, NativeInstructionReader* reader,
                                  PerBlockPass** out) {
    *out = new CountingPass(emitter, reader);
    (*out)->referenceCount = 1;
    return kStatusOk;
}

TEST(PerBlockPassWalk, VisitsTheBlocksBetweenBoundaries) {
    ProgramBuilder b(9, 8);
    WordArrayWithList list;
    b.emitter->currentBlockBoundaries = &list;
    b.MovImm(1, 0);
    b.MovImm(2, 0);
    b.emitter->MarkBlockBoundary();
    b.MovImm(3, 0);
    b.emitter->MarkBlockBoundary();
    b.MovImm(4, 0);
    EXPECT_EQ(b.emitter->RunPerBlockPass(), 1u);
    b.emitter->perBlockPassFactory = CreateCountingPass;
    CountingPass::blocks.clear();
    EXPECT_EQ(b.emitter->RunPerBlockPass(), 1u);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 1}, {2, 2}, {3, 3}};
    EXPECT_EQ(CountingPass::blocks, expected);
    b.emitter->currentBlockBoundaries = nullptr;
}

}  // namespace
