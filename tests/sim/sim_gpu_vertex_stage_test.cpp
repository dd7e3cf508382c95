// The vertex stage runs a kernel over the fetched vertices, two a thread,
// on each core family: a hand-made kernel that writes its vertex header,
// its first element as the position and its first push-constant register
// into the vertices' entries with one interleaved return-buffer write.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/native/native_instruction_writer.h"
#include "compiler/native/send_descriptor_builder.h"
#include "sim/gpu/gpu_device.h"
#include "sim/gpu/vertex_stage.h"
#include "tests/compiler/backend/eu_kernel_run.h"

namespace {

constexpr uint64_t kBase = 0x10000;
constexpr uint32_t kStart = 1;  // the dispatch start register
constexpr uint32_t kSimd8 = 3;  // the execution-size code of eight channels

// mov r20 = r0 (the entry handles, or the register `header`), its dword 5
// enabling every data dword; mov r21 = 0
// (the vertex headers); mov r22 = r(kStart + 1) (element 0); mov r23 =
// r(kStart) (the constants); an interleaved write of r21-r23 at row 0
// ending the thread.
std::vector<uint8_t> EntryWriteKernel(uint32_t family, int32_t header = 0) {
    std::vector<uint8_t> code;
    NativeInstructionWriter* w = nullptr;
    EXPECT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
    const auto move = [&](uint32_t to, int32_t from) {
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(kSimd8);
        w->SetMaskControl(1);
        w->SetDestinationRegister(kFileGeneral, to, 0, kTypeUD);
        if (from < 0) {
            w->SetSourceImmediate(0, uint32_t{0}, kTypeUD);
        } else {
            w->SetSourceRegister(0, kFileGeneral, uint32_t(from), 0, kTypeUD);
        }
        code.insert(code.end(), w->instruction, w->instruction + 16);
    };
    move(20, header);
    // Header dword 5 bits 8-15: every dword of both vertices' data enabled.
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(0);
    w->SetMaskControl(1);
    w->SetDestinationRegister(kFileGeneral, 20, 5, kTypeUD);
    w->SetSourceImmediate(0, uint32_t{0xff00}, kTypeUD);
    code.insert(code.end(), w->instruction, w->instruction + 16);
    move(21, -1);
    move(22, kStart + 1);
    move(23, kStart);
    SendDescriptorBuilder* b = nullptr;
    EXPECT_EQ(CreateSendDescriptorBuilder(&b, eu_run::ReaderPlatform(family)), 1u);
    const uint32_t descriptor = b->BuildReturnBufferWriteDescriptor(4, 0, 1, 0, 0, 0, 1);
    ReleaseSendDescriptorBuilderRef(&b);
    w->ResetToSend();
    w->SetOpcode(kOpSend);
    w->SetExecutionSize(kSimd8);
    w->SetConditionOrFunction(6);  // the return buffer
    w->SetDestinationRegister(kFileGeneral, 30, 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, 20, 0, kTypeUD);
    w->SetSourceImmediate(1, descriptor | 1u << 31, kTypeUD);
    code.insert(code.end(), w->instruction, w->instruction + 16);
    ReleaseInstructionWriterRef(&w);
    return code;
}

// Three vertices (a thread of two, then one of one), each entry slot 0
// zero, slot 1 the vertex's element 0 and slot 2 the constants of its
// half of the constant register, on families 9 to 12.
// The stage state of the entry-write kernel at kBase.
simgpu::VertexStageState EntryWriteState() {
    simgpu::VertexStageState state;
    // Read offset 0, length 1 (two elements), dispatch start kStart.
    state.command[4] = 1u << 11 | kStart << 20;
    state.command[5] = 1;
    state.kernelBase = kBase;
    state.constants.resize(32);
    for (uint32_t i = 0; i < 8; ++i) {
        const float c = 0.5f + float(i);
        std::memcpy(&state.constants[4 * i], &c, 4);
    }
    return state;
}

TEST(GpuVertexStageTest, EveryFamilyWritesTheEntriesOfItsVertices) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE("family " + std::to_string(family));
        std::vector<uint8_t> bytes = EntryWriteKernel(family);
        const simgpu::AddressSpace space({{1, kBase, bytes.size(), bytes.data()}});
        const simgpu::VertexStageState state = EntryWriteState();
        std::vector<std::vector<simgpu::ElementValue>> inputs;
        for (uint32_t v = 0; v < 3; ++v) {
            std::vector<simgpu::ElementValue> elements(2);
            for (uint32_t k = 0; k < 4; ++k) {
                elements[0][k] = 100 * v + k;
                elements[1][k] = 0xBAD;
            }
            inputs.push_back(elements);
        }
        simgpu::BatchResult result;
        std::vector<simgpu::VertexEntry> entries;
        ASSERT_EQ(simgpu::RunVertexStage(space, int32_t(family), state, inputs, &result, &entries),
                  "");
        EXPECT_EQ(result.threads, 2u);
        ASSERT_EQ(entries.size(), 3u);
        for (uint32_t v = 0; v < 3; ++v) {
            SCOPED_TRACE("vertex " + std::to_string(v));
            ASSERT_EQ(entries[v].size(), 3u);
            EXPECT_EQ(entries[v][0], (simgpu::ElementValue{0, 0, 0, 0}));
            EXPECT_EQ(entries[v][1], inputs[v][0]);
            // Vertex 1 of a thread takes dwords 4-7 of the register.
            for (uint32_t k = 0; k < 4; ++k) {
                uint32_t bits;
                const float c = 0.5f + float(4 * (v % 2) + k);
                std::memcpy(&bits, &c, 4);
                EXPECT_EQ(entries[v][2][k], bits);
            }
        }
    }
}

// A write whose header holds other values than the thread's handles (here
// the constants, 0.5 and 1.5 in dwords 0 and 1) stops the stage with the
// handle it named.
TEST(GpuVertexStageTest, AnEntryWriteOutsideTheThreadsHandlesStopsTheStage) {
    for (uint32_t family : {9u, 12u}) {
        SCOPED_TRACE("family " + std::to_string(family));
        std::vector<uint8_t> bytes = EntryWriteKernel(family, kStart);
        const simgpu::AddressSpace space({{1, kBase, bytes.size(), bytes.data()}});
        const std::vector<std::vector<simgpu::ElementValue>> inputs(
            2, std::vector<simgpu::ElementValue>(2));
        simgpu::BatchResult result;
        std::vector<simgpu::VertexEntry> entries;
        const std::string fault = simgpu::RunVertexStage(space, int32_t(family), EntryWriteState(),
                                                         inputs, &result, &entries);
        EXPECT_EQ(fault,
                  "vertex kernel at 0x10000 wrote an entry of handle 0x3F000000, which is "
                  "none of its thread's");
    }
}

}  // namespace
