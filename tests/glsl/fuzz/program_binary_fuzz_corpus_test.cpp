// Replays every input of the program-binary fuzz corpus (seeds and inputs
// that once failed).
#include <gtest/gtest.h>

#include "OpenGL/source/core/glsl/program/program_binary.h"
#include "OpenGL/source/core/glsl/stage/stage_binary.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "tests/glsl/fuzz/program_binary_fuzz_input.h"
#include "tests/support/fuzz_corpus.h"

namespace {

size_t instancesRead = 0;

// Reads every stage's instance record into an instance of its stage, as a
// load does but without a device: nothing is uploaded.
void ReadStageInstances(const ProgramBinaryImage& image) {
    for (const StagePart& part : image.stages) {
        if (part.instanceRecordSize == 0) continue;
        StageInstance instance(nullptr, nullptr);
        instance.stage = static_cast<uint32_t>(part.stageSlot);
        instance.programType = ProgramTypeOfStage(instance.stage);
        StageBinaryContext context;
        BinaryStream stream = BinaryStream::Reader(part.instanceRecord, part.instanceRecordSize);
        TransferStageInstance(&context, &stream, &instance);
        if (stream.ok && stream.remaining == 0) ++instancesRead;
    }
}

TEST(ProgramBinaryFuzzCorpus, EveryInputRunsCleanly) {
    size_t accepted = 0;
    const size_t inputs =
        ReplayFuzzCorpus(PELO7_PROGRAM_BINARY_FUZZ_CORPUS, [&](const uint8_t* data, size_t size) {
            if (RunProgramBinaryFuzzInput(data, size, ReadStageInstances) == 0) {
                ++accepted;
            }
        });
    EXPECT_GT(inputs, 0u);
    // The seeds are whole binaries: mutations of them reach every reader.
    EXPECT_GE(accepted, 4u);
    // The seed with a compiled vertex stage reaches the instance reader.
    EXPECT_GE(instancesRead, 1u);
}

}  // namespace
