// Replays every input of the program-binary fuzz corpus (seeds and inputs
// that once failed).
#include <gtest/gtest.h>

#include <string>

#include "OpenGL/source/core/glsl/program/program_binary.h"
#include "OpenGL/source/core/glsl/stage/stage_binary.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "tests/glsl/fuzz/program_binary_fuzz_input.h"
#include "tests/support/fuzz_corpus.h"

namespace {

size_t instanceRecords = 0;
size_t instancesRead = 0;

// Reads every stage's instance record into an instance of its stage, as a
// load does but without a device: nothing is uploaded.
void ReadStageInstances(const ProgramBinaryImage& image) {
    for (const StagePart& part : image.stages) {
        if (part.instanceRecordSize == 0) continue;
        ++instanceRecords;
        StageInstance instance(nullptr, nullptr);
        instance.stage = static_cast<uint32_t>(part.stageSlot);
        instance.programType = ProgramTypeOfStage(instance.stage);
        StageBinaryContext context;
        BinaryStream stream = BinaryStream::Reader(part.instanceRecord, part.instanceRecordSize);
        TransferStageInstance(&context, &stream, &instance);
        if (stream.ok && stream.remaining == 0) ++instancesRead;
    }
}

// The seeds are whole binaries of this build's format (make_binary_corpus.sh
// writes them again when it changes): each is accepted and each of its
// stages' instance records reads whole, so that mutations of them reach
// every reader past the header. The inputs that once failed (mutated_*)
// need only run cleanly.
TEST(ProgramBinaryFuzzCorpus, EveryInputRunsCleanly) {
    size_t seeds = 0, accepted = 0, seedRecords = 0, seedRecordsRead = 0;
    const size_t inputs = ReplayFuzzCorpus(
        PELO7_PROGRAM_BINARY_FUZZ_CORPUS,
        [&](const uint8_t* data, size_t size, const std::string& name) {
            const size_t records = instanceRecords, read = instancesRead;
            const int32_t result = RunProgramBinaryFuzzInput(data, size, ReadStageInstances);
            if (name.rfind("mutated_", 0) == 0) return;
            ++seeds;
            EXPECT_EQ(result, kBinaryOk) << name;
            if (result == kBinaryOk) ++accepted;
            seedRecords += instanceRecords - records;
            seedRecordsRead += instancesRead - read;
        });
    EXPECT_GT(inputs, seeds);
    EXPECT_GE(seeds, 10u);
    EXPECT_EQ(accepted, seeds);
    // The seeds saved by the driver carry every linked stage's compiled
    // kernel: seven programs of one to four stages, and the seed with a
    // compiled vertex stage.
    EXPECT_GE(seedRecords, 17u);
    EXPECT_EQ(seedRecordsRead, seedRecords);
}

}  // namespace
