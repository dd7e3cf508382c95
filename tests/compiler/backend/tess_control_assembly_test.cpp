// The tessellation-control kernel's frame run on the EU interpreter: each
// thread instance reaches the phases its number selects, and the kernel
// ends its thread.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/tess_control_compile_driver.h"
#include "compiler/native/send_descriptor_builder.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/driver_device.h"
#include "tests/compiler/backend/hand_encoded_kernel.h"
#include "tests/compiler/native/native_test_support.h"

namespace {

using driver_test::TestDevice;

constexpr uint32_t kPayloadRegister = 10;
constexpr uint32_t kMarkBase = 30;  // phase j writes j + 1 into r(30 + j)
constexpr uint32_t kControlPointMark = 40;

// A driver of the family with an emitter, its figures set by the test.
struct Assembly {
    explicit Assembly(uint32_t family, uint32_t instances)
        : device(family),
          family(family),
          emitter(family, 4),
          driver(device.Context(), nullptr, device.Limits(), nullptr, device.Platform()) {
        ok = emitter.ok;
        driver.emitter = emitter.Take();
        driver.payloadRegisterCount = kPayloadRegister;
        driver.instanceCount = instances;
    }
    // One marker move into reg: the stand-in for a phase's code.
    ChunkedBuffer* Marker(uint32_t reg, uint32_t value) {
        return hand_encoded::MarkerCode(driver.emitter, reg, value);
    }
    void AddForkPhases(const std::vector<uint32_t>& instances) {
        for (uint32_t j = 0; j < instances.size(); ++j)
            driver.forkPhases.push_back({Marker(kMarkBase + j, j + 1), instances[j]});
    }
    // Runs code as thread instance i; false with the interpreter's error.
    bool Run(ChunkedBuffer* code, uint32_t instance, EuInterpreter* eu) {
        eu->Write<uint32_t>(0, 2, instance << (family == 9 ? 16 : 17));
        return eu->Run(code->Flatten(), code->TotalLength(), 0x0f);
    }
    static uint32_t Dword(EuInterpreter& eu, uint32_t reg) { return eu.Read<uint32_t>(reg, 0); }

    TestDevice device;
    uint32_t family;
    hand_encoded::Vec4Emitter emitter;
    TessControlCompileDriver driver;
    bool ok = false;
};

// A fork list of phases for 1, 2 and 1 instances: instance 0 runs phase 0,
// instances 1 and 2 phase 1, instance 3 phase 2; each then leaves the list.
TEST(TessControlAssembly, InstancesRunTheirForkPhase) {
    const uint32_t expected[4] = {0, 1, 1, 2};
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (uint32_t instance = 0; instance < 4; ++instance) {
            SCOPED_TRACE(testing::Message() << "family " << family << " instance " << instance);
            Assembly a(family, 4);
            ASSERT_TRUE(a.ok);
            a.AddForkPhases({1, 2, 1});
            ASSERT_EQ(a.driver.AssembleForkPhases(), kStatusOk);
            EXPECT_TRUE(a.driver.forkPhases.empty());
            // Instance number, three select pairs, three phases, two jumps.
            ASSERT_NE(a.driver.forkCode, nullptr);
            EXPECT_EQ(a.driver.forkCode->TotalLength(), 32u + 3 * 32 + 3 * 16 + 2 * 16);
            EuInterpreter eu(static_cast<int32_t>(family));
            ASSERT_TRUE(a.Run(a.driver.forkCode, instance, &eu)) << eu.Error();
            for (uint32_t j = 0; j < 3; ++j)
                EXPECT_EQ(Assembly::Dword(eu, kMarkBase + j), j == expected[instance] ? j + 1 : 0)
                    << "phase " << j;
        }
    }
}

// With one instance the phases follow each other without selects or jumps.
TEST(TessControlAssembly, OneInstanceConcatenatesThePhases) {
    Assembly a(9, 1);
    ASSERT_TRUE(a.ok);
    a.AddForkPhases({1, 1});
    ASSERT_EQ(a.driver.AssembleForkPhases(), kStatusOk);
    ASSERT_NE(a.driver.forkCode, nullptr);
    EXPECT_EQ(a.driver.forkCode->TotalLength(), 32u);
    EXPECT_EQ(a.driver.assembledByteCount, 0u);
    EuInterpreter eu(9);
    ASSERT_TRUE(a.Run(a.driver.forkCode, 0, &eu)) << eu.Error();
    EXPECT_EQ(Assembly::Dword(eu, kMarkBase), 1u);
    EXPECT_EQ(Assembly::Dword(eu, kMarkBase + 1), 2u);
}

// The compares ask for a thread switch when the device wants one.
TEST(TessControlAssembly, ThreadSwitchFollowsTheDevice) {
    for (bool switchThreads : {false, true}) {
        Assembly a(9, 2);
        ASSERT_TRUE(a.ok);
        if (switchThreads)
            a.device.SetCapability(0, 2);
        else
            a.device.ClearCapability(0, 2);
        a.AddForkPhases({1, 1});
        ASSERT_EQ(a.driver.AssembleForkPhases(), kStatusOk);
        const uint8_t* compare = a.driver.forkCode->Flatten() + 32;
        ASSERT_EQ(compare[0] & 0x7fu, kOpCompare);
        EXPECT_EQ(compare[1] >> 6, switchThreads ? 2u : 0u);
    }
}

// A phase of several code units puts the device's flow-control instruction
// between the header copy and the end-of-thread send when the device asks
// for it.
TEST(TessControlAssembly, SeveralCodeUnitsAddTheFlowControlBeforeTheEnd) {
    struct Case {
        bool capability;
        uint32_t units;
        bool expected;
    };
    // One control-point phase and one fork phase make two parts.
    const Case cases[] = {{true, 2, false}, {true, 3, true}, {false, 3, false}};
    for (const Case& c : cases) {
        Assembly a(9, 1);
        ASSERT_TRUE(a.ok);
        if (c.capability)
            a.device.SetCapability(33, 2);
        else
            a.device.ClearCapability(33, 2);
        a.driver.controlPointCode = a.Marker(kControlPointMark, 7);
        a.AddForkPhases({1});
        a.driver.phaseCodeUnitCount = c.units;
        ASSERT_EQ(a.driver.AssembleForkPhases(), kStatusOk);
        ASSERT_EQ(a.driver.AssembleKernel({}), kStatusOk);
        const uint8_t* code = a.driver.finalCode->Flatten();
        const uint32_t size = a.driver.finalCode->TotalLength();
        EXPECT_EQ(code[size - 16] & 0x7fu, kOpSend) << c.units;
        EXPECT_EQ(code[size - 32] & 0x7fu, c.expected ? kOpCall : kOpMove) << c.units;
    }
}

// The pull model on families 9 and 10: the input control points are read
// two handles a message (an odd count ends with one), and with several
// instances only under the last-instance IF, which jumps to its ENDIF.
TEST(TessControlAssembly, PullModelReadsTheInputControlPoints) {
    for (uint32_t family : {9u, 10u}) {
        for (uint32_t instances : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "family " << family << " instances " << instances);
            Assembly a(family, instances);
            ASSERT_TRUE(a.ok);
            a.driver.pullModel = 1;
            a.driver.inputControlPoints = 3;
            ASSERT_EQ(a.driver.AssembleKernel({}), kStatusOk);
            SendDescriptorBuilder* builder = a.driver.emitter->DescriptorBuilder();
            const uint32_t two = builder->BuildReturnBufferReadDescriptor(1, 1, 0, 1, 0, 1, 1, 1);
            const uint32_t one = builder->BuildReturnBufferReadDescriptor(1, 1, 0, 1, 0, 1, 1, 0);
            NativeKit kit(static_cast<int32_t>(family));
            const uint8_t* code = a.driver.finalCode->Flatten();
            const uint32_t size = a.driver.finalCode->TotalLength();
            std::vector<uint32_t> reads;
            int32_t testIf = -1, endIf = -1;
            for (uint32_t at = 0; at < size; at += 16) {
                NativeInstructionReader* r = kit.Read(code + at);
                const uint32_t op = code[at] & 0x7fu;
                if (op == kOpSend && (r->GetImmediate() == two || r->GetImmediate() == one))
                    reads.push_back(r->GetImmediate());
                // The last-instance IF tests the x channel (predicate control 2).
                if (op == kOpIf && ((code[at + 2] & 0x0f) == 2)) testIf = static_cast<int32_t>(at);
                if (op == kOpEndIf && testIf >= 0 && endIf < 0) endIf = static_cast<int32_t>(at);
            }
            EXPECT_EQ(reads, (std::vector<uint32_t>{two, one}));
            if (instances == 1) {
                EXPECT_EQ(testIf, -1);
                continue;
            }
            ASSERT_GE(testIf, 0);
            ASSERT_GE(endIf, 0);
            // Two units a 16-byte instruction on these families.
            EXPECT_EQ(kit.Read(code + testIf)->GetJumpOffset() * 8, endIf - testIf);
        }
    }
}

// The whole kernel: the control-point code for the instances below half the
// output control points, the fork phases behind their skip, and the
// end-of-thread write.
TEST(TessControlAssembly, KernelRunsControlPointsAndForkPhasesThenEnds) {
    for (uint32_t family : {9u, 10u, 11u}) {
        for (uint32_t instance = 0; instance < 4; ++instance) {
            SCOPED_TRACE(testing::Message() << "family " << family << " instance " << instance);
            Assembly a(family, 4);
            ASSERT_TRUE(a.ok);
            a.driver.outputControlPoints = 3;  // threshold (3 + 1) / 2 = 2
            a.driver.controlPointCode = a.Marker(kControlPointMark, 7);
            a.AddForkPhases({1, 1});  // two fork phases: instances 0 and 1
            ASSERT_EQ(a.driver.AssembleForkPhases(), kStatusOk);
            ASSERT_EQ(a.driver.AssembleKernel({}), kStatusOk);
            EXPECT_EQ(a.driver.controlPointCode, nullptr);
            EXPECT_EQ(a.driver.forkCode, nullptr);
            EuInterpreter eu(static_cast<int32_t>(family));
            ASSERT_TRUE(a.Run(a.driver.finalCode, instance, &eu)) << eu.Error();
            EXPECT_TRUE(eu.Ended());
            EXPECT_EQ(Assembly::Dword(eu, kControlPointMark), instance < 2 ? 7u : 0u);
            EXPECT_EQ(Assembly::Dword(eu, kMarkBase), instance == 0 ? 1u : 0u);
            EXPECT_EQ(Assembly::Dword(eu, kMarkBase + 1), instance == 1 ? 2u : 0u);
        }
    }
}

// Barriers: before the fork phases (A), between fork and join phases (B
// when A placed none, or C for several phase instances). The enclosing IF
// jumps over everything the frame counts, in 8-byte units before family 11.
TEST(TessControlAssembly, BarriersAndTheEnclosingJump) {
    struct Case {
        bool a, b, c;
        uint32_t phaseInstances, barriers;
    };
    const Case cases[] = {{false, false, false, 0, 0}, {true, false, false, 0, 1},
                          {false, true, false, 0, 1},  {true, true, false, 0, 1},
                          {false, false, true, 1, 0},  {true, false, true, 2, 2}};
    for (const Case& c : cases) {
        int32_t jumps[3] = {}, distances[3] = {};
        for (uint32_t family : {9u, 10u, 11u}) {
            SCOPED_TRACE(testing::Message() << "family " << family << " A" << c.a << " B" << c.b
                                            << " C" << c.c << "/" << c.phaseInstances);
            Assembly a(family, 2);
            ASSERT_TRUE(a.ok);
            a.AddForkPhases({1, 1});
            a.driver.joinPhases.push_back({a.Marker(kControlPointMark, 9), 2});
            ASSERT_EQ(a.driver.AssembleForkPhases(), kStatusOk);
            ASSERT_EQ(a.driver.AssembleJoinPhases(), kStatusOk);
            TessControlKernelFrame frame;
            frame.barrierA = c.a;
            frame.barrierB = c.b;
            frame.barrierC = c.c;
            frame.phaseInstanceCount = c.phaseInstances;
            ASSERT_EQ(a.driver.AssembleKernel(frame), kStatusOk);
            EuInterpreter eu(static_cast<int32_t>(family));
            ASSERT_TRUE(a.Run(a.driver.finalCode, 1, &eu)) << eu.Error();
            EXPECT_TRUE(eu.Ended());
            std::vector<uint32_t> counts;
            for (const EuInterpreter::Barrier& b : eu.Barriers()) {
                EXPECT_TRUE(b.counted);
                counts.push_back(b.threads);
            }
            EXPECT_EQ(counts, std::vector<uint32_t>(c.barriers, 2));
            EXPECT_EQ(Assembly::Dword(eu, kMarkBase + 1), 2u);      // fork phase 1
            EXPECT_EQ(Assembly::Dword(eu, kControlPointMark), 9u);  // the join phase
            // The IF follows the flag enable, after barrier A when there is one.
            const uint8_t* code = a.driver.finalCode->Flatten();
            const uint32_t ifOffset = (c.a ? 5 * 16 : 0) + 16;
            const uint8_t* branch = code + ifOffset;
            // The ENDIF sits before the end-of-thread pair.
            const uint32_t endIf = a.driver.finalCode->TotalLength() - 3 * 16;
            ASSERT_EQ(code[endIf] & 0x7fu, kOpEndIf);
            distances[family - 9] = static_cast<int32_t>(endIf - ifOffset);
            ASSERT_EQ(branch[0] & 0x7fu, kOpIf);
            NativeKit kit(static_cast<int32_t>(family));
            jumps[family - 9] = kit.Read(branch)->GetJumpOffset();
        }
        // From the IF to its ENDIF: bytes on family 11, 8-byte units before.
        EXPECT_EQ(jumps[2], distances[2]);
        EXPECT_EQ(jumps[0] * 8, distances[0]);
        EXPECT_EQ(jumps[1] * 8, distances[1]);
    }
}

// Through the factory: a program without phases compiles to the frame
// alone, which ends its thread; a control-point phase without IL has no
// code to add to it.
TEST(TessControlAssembly, FactoryCompilesAProgramWithoutPhases) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        uint32_t frameSize = 0;
        for (bool withPhase : {false, true}) {
            SCOPED_TRACE(testing::Message() << "family " << family << " phase " << withPhase);
            TestDevice device(family);
            BackEndTessControlProgram* program = device.NewTessControl();
            ASSERT_NE(program, nullptr);
            if (withPhase) {
                ASSERT_EQ(program->BeginPhase1(), kStatusOk);
            }
            TessControlDriverKey key{};
            CompileDriver* driver = nullptr;
            const CompilerStatus status = CreateTessControlCompileDriver(
                device.Context(), program, device.Limits(), &key, &driver, device.Platform());
            ASSERT_EQ(status & 1u, 1u);
            ASSERT_NE(driver, nullptr);
            ChunkedBuffer* code = driver->GetCodeBuffer();
            if (withPhase) {
                EXPECT_EQ(code->TotalLength(), frameSize);
                ReleaseTessControlCompileDriver(&driver);
                continue;
            }
            frameSize = code->TotalLength();
            ASSERT_GT(frameSize, 0u);
            EuInterpreter eu(static_cast<int32_t>(family));
            ASSERT_TRUE(eu.Run(code->Flatten(), code->TotalLength(), 0x0f)) << eu.Error();
            EXPECT_TRUE(eu.Ended());
            ReleaseTessControlCompileDriver(&driver);
        }
    }
}

// An instrumented program's kernel carries its mode's record writes in
// front of the end of thread; without a mode nothing is added.
TEST(TessControlAssembly, InstrumentationTailComesBeforeTheEnd) {
    for (uint32_t family : {9u, 11u}) {
        uint32_t sizes[9] = {};
        std::vector<uint8_t> ends[9];
        for (int32_t mode : {0, 1, 2, 3, 4, 5, 8}) {
            SCOPED_TRACE(testing::Message() << "family " << family << " mode " << mode);
            Assembly a(family, 1);
            ASSERT_TRUE(a.ok);
            a.driver.program = a.device.NewTessControl();
            a.driver.program->SetCompileMode(mode);
            a.driver.program->GetModeRecord()->secondWord = 0x1234;
            a.driver.controlPointCode = a.Marker(kControlPointMark, 7);
            ASSERT_EQ(a.driver.AssembleKernel({}), kStatusOk);
            ChunkedBuffer* code = a.driver.finalCode;
            sizes[mode] = code->TotalLength();
            const uint8_t* bytes = code->Flatten();
            ends[mode].assign(bytes + sizes[mode] - 16, bytes + sizes[mode]);
        }
        EXPECT_EQ(sizes[8], sizes[0]) << family;
        for (int32_t mode : {1, 2, 3, 4, 5}) {
            EXPECT_GT(sizes[mode], sizes[0]) << family << " " << mode;
            EXPECT_EQ(ends[mode], ends[0]) << family << " " << mode;
        }
        EXPECT_GT(sizes[4], sizes[2]) << family;  // three records against two
    }
}

}  // namespace
