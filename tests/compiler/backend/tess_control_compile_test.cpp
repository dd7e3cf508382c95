// Tessellation-control programs compiled through the translators and the
// compile driver into one kernel: the control-point phase's code, a fork
// phase's code behind its instance skip, and the frame around them, as the
// sizes in the frame's jumps and the compiled-kernel record state them.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/compiled_kernel.h"
#include "compiler/backend/tess_control_compile_driver.h"
#include "compiler/il/il_operand.h"
#include "compiler/native/native_instruction.h"
#include "tests/compiler/backend/driver_device.h"
#include "tests/compiler/native/native_test_support.h"

namespace {

using driver_test::ILStep;
using driver_test::TestDevice;

constexpr uint32_t kInstruction = 16;
// Flag enable, enclosing IF and ENDIF, header copy and end-of-thread send.
constexpr uint32_t kFrameTail = 5 * kInstruction;
// Instance number (two instructions), compare and predicated jump.
constexpr uint32_t kSkip = 4 * kInstruction;

// A temporary copied to output 0 (the body of every phase here).
const std::vector<ILStep> kBody = {
    {1, {kILRegTemporary, 0, 0xF}, {{kILRegTemporary, 0, kILIdentitySwizzle}}},
    {1, {kILRegOutput, 0, 0xF}, {{kILRegTemporary, 0, kILIdentitySwizzle}}},
};

void DeclareBody(BackEndProgram* phase) {
    phase->DeclareOutput(0, 5, 0, 0xF);
    phase->DeclareTemporary(0);
    driver_test::AppendSteps(phase, kBody);
}

// A program of three input and four output control points with a
// control-point phase and patch outputs up to register 2.
BackEndTessControlProgram* NewProgram(TestDevice* device) {
    BackEndTessControlProgram* program = device->NewTessControl();
    if (program == nullptr || program->BeginPhase1() != kStatusOk) return nullptr;
    program->SetPatchValueA(3);
    program->SetPatchValueB(4);
    program->DeclareInput(0, 5, 0xF);
    program->DeclarePatchOutput(2, 5, 0xF);  // two patch output pairs
    DeclareBody(program);
    return program;
}

uint32_t Opcode(const uint8_t* instruction) {
    return instruction[0] & 0x7Fu;
}

uint32_t Immediate(NativeKit& kit, const uint8_t* instruction) {
    return kit.Read(instruction)->GetImmediate();
}

// Bytes of a jump field: 8-byte units before family 11.
uint32_t JumpBytes(NativeKit& kit, uint32_t family, const uint8_t* instruction) {
    const uint32_t field = kit.Read(instruction)->GetJumpOffset();
    return family < 11 ? field * 8 : field;
}

// Through the compile entry: the kernel is the control-point phase's code
// followed by the frame, and the record carries the payload figures. With
// pulled inputs the header and one handle register lead the payload, and
// families 9 and 10 read the input control points before the thread ends;
// a client-mode-2 kernel has no IF around fork and join phases.
TEST(TessControlCompile, ControlPointPhaseBecomesTheKernel) {
    struct Case {
        bool pull;
        int32_t clientMode;
        uint32_t payloadStart;
    };
    for (const Case c : {Case{false, 0, 1}, Case{true, 0, 2}, Case{false, 2, 1}}) {
        for (uint32_t family : {9u, 10u, 11u, 12u}) {
            SCOPED_TRACE(testing::Message() << "family " << family << " pull " << c.pull
                                            << " client mode " << c.clientMode);
            TestDevice device(family, c.clientMode);
            BackEndTessControlProgram* program = NewProgram(&device);
            ASSERT_NE(program, nullptr);
            program->GetStageRecord()->pullFlag = c.pull ? 1 : 0;
            TessControlCompileRequest request{};
            TessControlCompiledKernel* kernel = nullptr;
            ASSERT_EQ(program->Compile(1, nullptr, &request, &kernel), kStatusOk);
            ASSERT_NE(kernel, nullptr);
            const uint8_t* code = kernel->code;
            const uint32_t size = kernel->codeSize;
            // The header, with pulled inputs one handle register, then one
            // input pair per control point.
            EXPECT_EQ(kernel->payloadStartRegister, c.payloadStart);
            EXPECT_EQ(kernel->inputReadLength, 1u);
            EXPECT_EQ(kernel->outputEntryLength, 1u);
            EXPECT_EQ(kernel->patchValueB, 4u);
            // Payload start, instance count, pull model, patch output pairs
            // and input control points as the driver decided them.
            EXPECT_EQ(kernel->driverValueA, c.payloadStart);
            EXPECT_EQ(kernel->driverValueB, 1u);
            EXPECT_EQ(kernel->driverByteC, c.pull ? 1u : 0u);
            EXPECT_EQ(kernel->driverValueD, 2u);
            EXPECT_EQ(kernel->driverValueE, 3u);
            EXPECT_EQ(size % 8, 0u);
            // The phase's code runs first; the frame follows it. The pull
            // model copies the header, clears the message and sets its
            // header word, then moves two handles and reads the first pair,
            // the third handle and reads it.
            const uint32_t pullStep = c.pull && family < 11 ? 8 * kInstruction : 0;
            const uint32_t ifPart = c.clientMode == 2 ? 0 : 3 * kInstruction;
            const uint32_t frame = ifPart + pullStep + 2 * kInstruction;
            ASSERT_GT(size, frame);
            const uint32_t tail = size - frame;
            NativeKit kit(static_cast<int32_t>(family));
            if (ifPart != 0) {
                EXPECT_EQ(Opcode(code + tail), kOpMove);
                EXPECT_EQ(Opcode(code + tail + 16), kOpIf);
                EXPECT_EQ(JumpBytes(kit, family, code + tail + 16), kInstruction);
                EXPECT_EQ(Opcode(code + tail + 32), kOpEndIf);
            }
            if (pullStep != 0) {
                EXPECT_EQ(Opcode(code + tail + ifPart + 5 * kInstruction), kOpSend);
                EXPECT_EQ(Opcode(code + tail + ifPart + 7 * kInstruction), kOpSend);
            }
            EXPECT_EQ(Opcode(code + size - 32), kOpMove);
            EXPECT_EQ(Opcode(code + size - 16), kOpSend);
            ReleaseTessControlCompiledKernel(&kernel);
        }
    }
}

// A fork phase for three instances: the control-point code is skipped by
// the instances beyond its two control-point pairs, the fork code by those
// beyond the phase's three instances, and the enclosing IF jumps over the
// fork part the frame counted.
TEST(TessControlCompile, ForkPhaseRunsBehindItsInstanceSkip) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        TestDevice device(family);
        BackEndTessControlProgram* program = NewProgram(&device);
        ASSERT_NE(program, nullptr);
        TessControlStageRecord& stage = *program->GetStageRecord();
        stage.opcode360Seen = 1;  // keeps the program from single-instance mode
        BackEndTessControlPhase23* fork = nullptr;
        ASSERT_EQ(CreateTessControlPhase23(device.Optimizer(), 3, program, 2, &fork), kStatusOk);
        ASSERT_TRUE(stage.phase2List->SetCount(1));
        stage.phase2List->entries[0] = fork;
        fork->Record()->instanceCount2 = 3;
        DeclareBody(fork);
        ASSERT_EQ(PreparePhases(program), kStatusOk);
        stage.instanceTotalMax = 3;  // what preparation counts for listed phases

        TessControlDriverKey key{};
        CompileDriver* out = nullptr;
        ASSERT_EQ(CreateTessControlCompileDriver(device.Context(), program, device.Limits(), &key,
                                                 &out, device.Platform()),
                  kStatusOk);
        ASSERT_NE(out, nullptr);
        auto* driver = static_cast<TessControlCompileDriver*>(out);
        EXPECT_EQ(driver->GetInstanceCount(), 3u);
        EXPECT_GT(driver->allocatedRegisterCount, 0u);
        // Every part was joined into the final code and released.
        EXPECT_EQ(driver->controlPointCode, nullptr);
        EXPECT_EQ(driver->forkCode, nullptr);
        EXPECT_TRUE(driver->forkPhases.empty());

        ChunkedBuffer* buffer = driver->GetCodeBuffer();
        const uint32_t size = buffer->TotalLength();
        const uint8_t* code = buffer->Flatten();
        ASSERT_NE(code, nullptr);
        NativeKit kit(static_cast<int32_t>(family));
        // Instances from 2 on jump over the control-point code.
        ASSERT_EQ(Opcode(code + 32), kOpCompare);
        EXPECT_EQ(Immediate(kit, code + 32), 2u);
        ASSERT_EQ(Opcode(code + 48), kOpAdd);
        const uint32_t controlPoint = Immediate(kit, code + 48) - kInstruction;
        ASSERT_GT(controlPoint, 0u);
        ASSERT_GT(size, kSkip + controlPoint + kFrameTail + kSkip);
        const uint32_t forkSize = size - (kSkip + controlPoint + kFrameTail + kSkip);
        EXPECT_GT(forkSize, 0u);
        const uint32_t frame = kSkip + controlPoint;
        EXPECT_EQ(Opcode(code + frame), kOpMove);
        ASSERT_EQ(Opcode(code + frame + 16), kOpIf);
        EXPECT_EQ(JumpBytes(kit, family, code + frame + 16), kSkip + forkSize + kInstruction);
        // Instances from 3 on jump over the fork code.
        const uint8_t* forkSkip = code + frame + 32;
        ASSERT_EQ(Opcode(forkSkip + 32), kOpCompare);
        EXPECT_EQ(Immediate(kit, forkSkip + 32), 3u);
        ASSERT_EQ(Opcode(forkSkip + 48), kOpAdd);
        EXPECT_EQ(Immediate(kit, forkSkip + 48), forkSize + kInstruction);
        EXPECT_EQ(Opcode(code + size - 48), kOpEndIf);
        EXPECT_EQ(Opcode(code + size - 16), kOpSend);
        ReleaseTessControlCompileDriver(&out);
    }
}

// The invocation id (IL register type 15) is the control point a
// control-point phase runs; a fork phase runs no invocation and has no
// register for it, so a program reading it there is refused instead of
// reading register 0.
TEST(TessControlCompile, InvocationIdReadsOnlyInTheControlPointPhase) {
    const std::vector<ILStep> readsInvocation = {
        {1, {kILRegTemporary, 0, 0xF}, {{15, 0, 0x00}}},
        {1, {kILRegOutput, 0, 0xF}, {{kILRegTemporary, 0, kILIdentitySwizzle}}},
    };
    for (const bool inFork : {false, true}) {
        SCOPED_TRACE(inFork ? "fork phase" : "control-point phase");
        TestDevice device(9);
        BackEndTessControlProgram* program = device.NewTessControl();
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->BeginPhase1(), kStatusOk);
        program->SetPatchValueA(3);
        program->SetPatchValueB(4);
        program->DeclareInput(0, 5, 0xF);
        program->DeclarePatchOutput(2, 5, 0xF);
        program->DeclareOutput(0, 5, 0, 0xF);
        program->DeclareTemporary(0);
        driver_test::AppendSteps(program, inFork ? kBody : readsInvocation);
        TessControlStageRecord& stage = *program->GetStageRecord();
        stage.opcode360Seen = 1;
        BackEndTessControlPhase23* fork = nullptr;
        ASSERT_EQ(CreateTessControlPhase23(device.Optimizer(), 3, program, 2, &fork), kStatusOk);
        ASSERT_TRUE(stage.phase2List->SetCount(1));
        stage.phase2List->entries[0] = fork;
        fork->Record()->instanceCount2 = 1;
        fork->DeclareOutput(0, 5, 0, 0xF);
        fork->DeclareTemporary(0);
        driver_test::AppendSteps(fork, inFork ? readsInvocation : kBody);
        ASSERT_EQ(PreparePhases(program), kStatusOk);
        stage.instanceTotalMax = 1;

        TessControlDriverKey key{};
        CompileDriver* out = nullptr;
        const CompilerStatus status = CreateTessControlCompileDriver(
            device.Context(), program, device.Limits(), &key, &out, device.Platform());
        if (inFork) {
            EXPECT_NE(status, kStatusOk);
            EXPECT_EQ(out, nullptr);
        } else {
            EXPECT_EQ(status, kStatusOk);
            EXPECT_NE(out, nullptr);
        }
        ReleaseTessControlCompileDriver(&out);
    }
}

// Instrumentation modes 3 and 5 compact the assembled kernel as a whole,
// with their record writes; it still ends with the end of thread.
TEST(TessControlCompile, ModesThreeAndFiveCompactTheWholeKernel) {
    for (const int32_t mode : {3, 5}) {
        for (uint32_t family : {9u, 11u}) {
            SCOPED_TRACE(testing::Message() << "family " << family << " mode " << mode);
            TestDevice device(family);
            BackEndTessControlProgram* program = NewProgram(&device);
            ASSERT_NE(program, nullptr);
            ASSERT_EQ(PreparePhases(program), kStatusOk);
            program->SetCompileMode(mode);
            TessControlDriverKey key{};
            CompileDriver* out = nullptr;
            ASSERT_EQ(CreateTessControlCompileDriver(device.Context(), program, device.Limits(),
                                                     &key, &out, device.Platform()),
                      kStatusOk);
            ChunkedBuffer* buffer = out->GetCodeBuffer();
            const uint8_t* code = buffer->Flatten();
            ASSERT_NE(code, nullptr);
            ASSERT_GE(buffer->TotalLength(), 16u);
            EXPECT_EQ(Opcode(code + buffer->TotalLength() - 16), kOpSend);
            ReleaseTessControlCompileDriver(&out);
        }
    }
}

// The next core family has no instruction writers: its compile fails and
// leaves no kernel behind.
TEST(TessControlCompile, NextFamilyFails) {
    TestDevice device(kNextCoreFamily);
    BackEndTessControlProgram* program = NewProgram(&device);
    ASSERT_NE(program, nullptr);
    TessControlDriverKey key{};
    CompileDriver* out = reinterpret_cast<CompileDriver*>(&device);
    const CompilerStatus status = CreateTessControlCompileDriver(
        device.Context(), program, device.Limits(), &key, &out, device.Platform());
    EXPECT_EQ(status & 1u, 0u);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
