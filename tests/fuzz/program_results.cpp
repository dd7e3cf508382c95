#include "tests/fuzz/program_results.h"

#include "sim/glsl/glsl_pixel_payload.h"

namespace glsl_fuzz {

std::vector<uint32_t> RunLanes(const GeneratedProgram& p, size_t invocations) {
    std::vector<uint32_t> lanes;
    for (uint32_t i = 0; i < invocations; ++i) {
        if (p.stage != FuzzStage::kFragment) {
            lanes.push_back(i);
            continue;
        }
        const sim_il::Vec4 at = glsl_pixel::PixelPosition(i);
        lanes.push_back(static_cast<uint32_t>(sim_il::AsFloat(at[0])) +
                        2 * static_cast<uint32_t>(sim_il::AsFloat(at[1])));
    }
    return lanes;
}

void ExpectEveryForm(const std::string& name, const GeneratedProgram& p, const LaneWords& expected,
                     const std::vector<uint32_t>& families) {
    std::vector<ProgramRun> runs;
    std::string error;
    ASSERT_TRUE(RunEveryForm(p, families, &runs, &error)) << name << ": " << error << "\n"
                                                          << p.Source();
    for (const ProgramRun& run : runs) {
        const std::vector<uint32_t> lanes = RunLanes(p, run.words.size() / 4);
        for (size_t i = 0; i < lanes.size(); ++i) {
            const std::array<uint32_t, 4> want = expected(lanes[i]);
            const std::array<uint32_t, 4> got = {run.words[4 * i], run.words[4 * i + 1],
                                                 run.words[4 * i + 2], run.words[4 * i + 3]};
            EXPECT_EQ(got, want) << name << ": " << run.what << ", family " << run.family
                                 << ", invocation " << i << " (lane " << lanes[i] << ")";
            if (got != want) break;
        }
    }
}

}  // namespace glsl_fuzz
