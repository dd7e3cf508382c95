#include "sim/glsl/glsl_il.h"

#include <memory>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/program/stage_link_tables.h"
#include "compiler/backend/shader_container.h"
#include "sim/il/il_listing.h"

namespace {

// The IL listing of a compiled stage's container, or the decoder's error.
std::string ListContainer(const KernelRecord* record) {
    if (record == nullptr || record->containerHandle == nullptr) return "";
    sim_il::DecodedProgram program = sim_il::DecodeContainer(*record->containerHandle->container);
    return program.error.empty() ? sim_il::FormatListing(program.instructions)
                                 : program.error + "\n";
}

}  // namespace

GlslIlOutput GenerateStageIl(GlslSession* session, int32_t stage) {
    GlslIlOutput out;
    GenerateStageRecord(session, stage, &out);
    return out;
}

std::unique_ptr<KernelRecord> GenerateStageRecord(GlslSession* session, int32_t stage,
                                                  GlslIlOutput* result) {
    GlslIlOutput& out = *result;
    out = GlslIlOutput{};
    if (session->ir == nullptr || session->ir->root == nullptr) {
        out.result = 3;
        out.log = "no compiled stage\n";
        return nullptr;
    }
    // The stage is compiled without the program's other stages: its tables
    // start empty, a fragment stage is assumed after it and a vertex stage
    // before a fragment stage.
    constexpr int32_t kFragmentBit = 1 << 4;
    const int32_t mask = (1 << stage) | (stage == 4 ? 1 : stage < 4 ? kFragmentBit : 0);
    StageLinkTables lone(mask, session->ir->versionIndex);
    lone.programLog.withCategory = lone.verboseLog.withCategory = true;
    CompileContext context{&session->host, session->compiler, nullptr};
    std::unique_ptr<KernelRecord> record(
        CompileStageBackEnd(context, stage, session->ir, lone.setup, &out.result));
    out.listing = ListContainer(record.get());
    out.log = lone.programLog.text + lone.verboseLog.text;
    return record;
}
