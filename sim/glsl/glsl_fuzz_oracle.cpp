#include "sim/glsl/glsl_fuzz_oracle.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <utility>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"
#include "compiler/backend/shader_container.h"
#include "sim/convert/sim_conversions.h"
#include "sim/eu/eu_interpreter.h"
#include "sim/glsl/driver_extension_names.h"
#include "sim/glsl/glsl_il.h"
#include "sim/glsl/glsl_link.h"
#include "sim/glsl/glsl_native.h"
#include "sim/glsl/glsl_pixel_payload.h"
#include "sim/glsl/glsl_session.h"
#include "sim/il/il_interpreter.h"
#include "sim/il/il_listing.h"

namespace glsl_fuzz {

namespace {

using sim_il::Vec4;

constexpr int32_t kVertexStage = 0, kTessControlStage = 1, kTessEvalStage = 2, kGeometryStage = 3,
                  kFragmentStage = 4, kComputeStage = 5;
// Invocations of a compute program: its one work group of eight.
constexpr uint32_t kComputeLanes = 8;
// The barrier the harness's compute dispatch gives its one work group.
constexpr uint32_t kComputeBarrierId = 1;
constexpr uint32_t kWordsPerLane = 4;
// Where the compute binding table holds the storage buffer and the default
// uniform block, where the fragment one holds the default uniform block
// (read at run-time indexes), and the IL's register type of storage
// buffers.
constexpr uint32_t kStorageEntry = 0, kComputeUniformEntry = 40, kFragmentUniformEntry = 0,
                   kILStorageBuffer = 19;
// The program's storage buffer is the IL's storage buffer 1 after the
// compute output (entry 1), 0 of a fragment program (entry 40); its uniform
// block constant buffer 1.
constexpr uint32_t kComputeBlockStorage = 1, kFragmentStorageEntry = 40;
// Where a vertex kernel's binding table holds the default uniform block and
// the storage buffer.
constexpr uint32_t kVertexUniformEntry = 0, kVertexStorageEntry = 40;

uint32_t BlockStorage(const GeneratedProgram& p) {
    return p.stage == FuzzStage::kCompute ? kComputeBlockStorage : 0;
}

// The program as its folded form declares it: the blocks' members are
// constants, so that it has no storage buffer of binding 1.
GeneratedProgram AsFolded(const GeneratedProgram& p) {
    GeneratedProgram folded = p;
    for (Uniform& u : folded.uniforms)
        if (u.block != UniformBlock::kDefault) u.block = UniformBlock::kDefault;
    return folded;
}

// The image (unit 0) follows the program's storage buffers: a compute
// program's is IL binding resource, and binding-table entry, 1 after the
// output buffer, or 2 after the storage buffer of binding 1 too; a
// fragment program's IL resource 0, or 1 after the storage buffer.
uint32_t ImageResource(const GeneratedProgram& p) {
    for (const Uniform& u : p.uniforms)
        if (u.block == UniformBlock::kStorageBuffer) return BlockStorage(p) + 1;
    return BlockStorage(p);
}

// The binding-table entry of the image's typed messages: a fragment
// program's follows its storage buffer's entry, as its IL resource does.
uint32_t ImageEntry(const GeneratedProgram& p) {
    if (p.stage != FuzzStage::kFragment) return ImageResource(p);
    return kFragmentStorageEntry + ImageResource(p);
}

int32_t StageIndex(FuzzStage stage) {
    return stage == FuzzStage::kCompute    ? kComputeStage
           : stage == FuzzStage::kVertex   ? kVertexStage
           : stage == FuzzStage::kGeometry ? kGeometryStage
           : stage == FuzzStage::kTessEval ? kTessEvalStage
           : stage == FuzzStage::kTessControl ? kTessControlStage
                                           : kFragmentStage;
}

// The operands of an invocation's float comparisons, in the order they
// ran, and their outcomes.
struct Compared {
    std::vector<std::array<double, 2>> operands;
    std::vector<bool> outcomes;
    size_t size() const { return operands.size(); }
};

// The first register of each default-block uniform the compile placed, by
// name.
using Placement = std::map<std::string, uint32_t>;

// A compiled stage: its decoded IL, the serialised stage the optimiser and
// the back end start from, and where it placed the default block's
// uniforms.
struct Compiled {
    sim_il::DecodedProgram il;
    StageBlob blob;
    Placement placement;
    std::string log;
};

// Where the stage placed its default-block uniforms: the stage's register
// manager names them, its resources give their registers.
Placement PlacementOf(const KernelRecord& record) {
    Placement placement;
    const RegisterManager* manager = record.registerManager;
    const StageProgramResources* resources = record.stageResources;
    if (manager == nullptr || resources == nullptr) return placement;
    for (uint32_t i = 0; i < manager->uniforms.size(); ++i) {
        uint32_t first = 0, count = 0;
        if (resources->DefaultBlockPlacement(i, &first, &count))
            placement[manager->uniforms[i].name] = first;
    }
    return placement;
}

// Takes the IL of a stage's container and the stage serialised.
bool TakeContainer(const ShaderContainer& container, Compiled* out) {
    out->il = sim_il::DecodeContainer(container);
    if (!out->il.error.empty()) {
        out->log = "IL decoder: " + out->il.error;
        return false;
    }
    out->blob = SerializeStage(container);
    return true;
}

// Compiles the stage alone: its IL, and where it placed its uniforms.
bool CompileAlone(const std::string& source, FuzzStage stage, Compiled* out) {
    GlslSession session(CompatApi(), DriverExtensionNames(CliApi::kCompat));
    const GlslCompileOutput compiled = session.Compile({source}, StageIndex(stage));
    if (compiled.result != 0) {
        out->log = compiled.infoLog;
        return false;
    }
    GlslIlOutput generated;
    const std::unique_ptr<KernelRecord> record =
        GenerateStageRecord(&session, StageIndex(stage), &generated);
    if (generated.result != 0 || record == nullptr || record->containerHandle == nullptr ||
        record->containerHandle->container == nullptr) {
        out->log = "code generator: " + generated.log;
        return false;
    }
    out->placement = PlacementOf(*record);
    return TakeContainer(*record->containerHandle->container, out);
}

// A geometry or tessellation program reads its inputs where the link with
// the stages that draw it declares them: its IL is the linked stage's
// (compiled alone, it reads gl_in from zeroed temporaries); its uniforms
// are placed by its first reads either way, as the stage alone gives them.
bool Compile(const std::string& source, const GeneratedProgram& p, Compiled* out) {
    if (!CompileAlone(source, p.stage, out)) return false;
    if (p.stage == FuzzStage::kCompute || p.stage == FuzzStage::kFragment ||
        p.stage == FuzzStage::kVertex)
        return true;
    GlslSession session(CompatApi(), DriverExtensionNames(CliApi::kCompat));
    std::vector<GlslLinkShader> shaders = {{kVertexStage, PassingVertexSource()}};
    if (p.stage == FuzzStage::kTessEval)
        shaders.push_back({kTessControlStage, ControlStageSource(p)});
    const int32_t stage = StageIndex(p.stage);
    shaders.push_back({stage, source});
    if (p.stage == FuzzStage::kTessControl)
        shaders.push_back({kTessEvalStage, PassingEvaluationSource(p)});
    bool taken = false;
    const GlslLinkOutput linked = LinkShaders(
        &session, shaders, false, [&](int32_t s, const ShaderContainer& container, std::string*) {
            if (s == stage) taken = TakeContainer(container, out);
        });
    if (!linked.linked) {
        out->log = "link: " + linked.programLog;
        for (const std::string& log : linked.shaderLogs) out->log += log;
        return false;
    }
    if (!taken && out->log.empty())
        out->log = std::string("the link made no ") + StageWord(p.stage);
    return taken;
}

// The registers of the uniform block (constant buffer 1).
std::vector<Vec4> BlockRegisters(const GeneratedProgram& p) {
    const std::vector<uint32_t> words = BlockWords(p, UniformBlock::kUniformBlock);
    std::vector<Vec4> registers;
    for (size_t at = 0; at + 4 <= words.size(); at += 4)
        registers.push_back({words[at], words[at + 1], words[at + 2], words[at + 3]});
    return registers;
}

// The registers of the default block (constant buffer 0): each uniform's
// words from the register the compile placed it at (a register a word).
std::vector<Vec4> DefaultRegisters(const GeneratedProgram& p, const Placement& placement) {
    std::vector<Vec4> registers;
    for (const Uniform& u : p.uniforms) {
        const auto placed = placement.find(u.name);
        if (u.block != UniformBlock::kDefault || placed == placement.end()) continue;
        const size_t first = placed->second, count = u.words.size() / 4;
        if (registers.size() < first + count) registers.resize(first + count, Vec4{});
        for (size_t r = 0; r < count; ++r)
            for (size_t k = 0; k < 4; ++k) registers[first + r][k] = u.words[4 * r + k];
    }
    return registers;
}

// The constant buffers a kernel reads, by index.
using Buffers = std::vector<std::vector<Vec4>>;
Buffers ConstantBuffers(const GeneratedProgram& p, const Placement& placement) {
    return {DefaultRegisters(p, placement), BlockRegisters(p)};
}

using glsl_pixel::PixelPosition;
using glsl_pixel::SetUpPixelPayload;

// What gl_FragCoord reads at channel ch: the pixel's centre, the payload's
// depth and the reciprocal of its w.
Vec4 FragCoord(uint32_t ch) {
    Vec4 p = PixelPosition(ch);
    for (uint32_t k = 0; k < 2; ++k) p[k] = sim_il::AsWord(sim_il::AsFloat(p[k]) + 0.5f);
    p[3] = sim_il::AsWord(1.0f / sim_il::AsFloat(p[3]));
    return p;
}

// The texel of `plane` (1: stores, 2: atomic operations) the IL's
// invocation owns: a compute lane's, or the pixel's of a fragment channel.
size_t OwnTexelOf(const GeneratedProgram& p, uint32_t invocation, uint32_t plane) {
    if (p.stage != FuzzStage::kFragment)
        return glsl_fuzz::OwnTexel(p.stage, invocation, 0, plane);
    const Vec4 at = PixelPosition(invocation);
    return glsl_fuzz::OwnTexel(p.stage, static_cast<uint32_t>(sim_il::AsFloat(at[0])),
                               static_cast<uint32_t>(sim_il::AsFloat(at[1])), plane);
}

// The host's rounding mode for the length of a scope.
class RoundingScope {
  public:
    explicit RoundingScope(int mode) : saved_(std::fegetround()) {
        if (mode != saved_) std::fesetround(mode);
    }
    ~RoundingScope() {
        if (std::fegetround() != saved_) std::fesetround(saved_);
    }
    RoundingScope(const RoundingScope&) = delete;
    RoundingScope& operator=(const RoundingScope&) = delete;

  private:
    int saved_;
};

// Runs IL for one invocation (a compute lane, a fragment channel, ...; a
// control program's lane runs its whole patch). GLSL
// lets single-precision denormals be flushed: the IL follows the float mode
// of the native kernels it is compared with, which count them as zero (a
// native thread starts with cr0.0 bit 7 clear) unless they keep them.
// `rounding` is the host's rounding mode the IL's float arithmetic runs in.
// Gives an IL invocation the program's constant buffers, the constants the
// optimiser promoted, its storage buffer and its image.
void SetUpInvocation(const GeneratedProgram& p, const Buffers& buffers,
                     const PromotedConstants& promoted, bool keepDenormals,
                     const std::vector<size_t>& inverted, sim_il::Interpreter* invocation) {
    sim_il::Interpreter& il = *invocation;
    il.flushSingleDenormals = !keepDenormals;
    il.invertedComparisons = inverted;
    for (uint32_t b = 0; b < buffers.size(); ++b) il.constantBuffers[b] = buffers[b];
    // The constant registers the optimiser promoted constant-buffer reads to.
    for (const auto& [reg, components] : promoted)
        for (uint32_t k = 0; k < 4; ++k) {
            const PromotedComponent& c = components[k];
            if (c.buffer >= 0 && static_cast<size_t>(c.buffer) < buffers.size() &&
                c.vec4 < buffers[c.buffer].size() && c.component < 4)
                il.constants[reg][k] = buffers[c.buffer][c.vec4][c.component];
        }
    il.memory[{kILStorageBuffer, BlockStorage(p)}] = BlockWords(p, UniformBlock::kStorageBuffer);
    if (p.image != glsl_fuzz::ImageFormat::kNone) {
        // Every invocation starts from the image's first texels: none reads
        // a texel another writes.
        sim_il::Texture& image = il.images[ImageResource(p)];
        image.width = glsl_fuzz::ImageWidth(p.stage);
        image.height = glsl_fuzz::ImageRows(p.stage);
        image.Resize();
        for (size_t t = 0; t < p.imageTexels.size(); ++t) image.texels[t] = {p.imageTexels[t], 0, 0, 0};
    }
}

// Runs a tessellation-control program's patch, its invocations together in
// phases split at each barrier(): after one, every invocation reads the
// vertices the others' writes before it left (GL makes them visible then;
// no invocation reads a vertex another writes within a phase). The
// invocations' float comparisons go to one log, in the order they ran
// (phase by phase, invocation by invocation), which `inverted` indexes;
// `vertices` takes each invocation's vertex. Any invocation's overflow is
// every lane's: the lanes read each other's words.
using ControlVertex = std::map<uint32_t, Vec4>;

// The IL's float mode `rounding` names beside the host's rounding modes
// (which are not negative): the nearest rounding, with the multiply-adds
// the native translators make rounded once (GLSL lets operations that are
// not `precise` be contracted; the back end folds a multiply-add of
// constants so).
constexpr int kFusedNearest = -1;
int HostRounding(int rounding) {
    return rounding == kFusedNearest ? FE_TONEAREST : rounding;
}

bool RunPatch(const std::vector<const ILInstruction*>& code, const GeneratedProgram& p,
              const Buffers& buffers, const PromotedConstants& promoted, bool keepDenormals,
              int rounding, const std::vector<size_t>& inverted, Compared* log,
              std::vector<ControlVertex>* vertices, bool* overflowed, std::string* error) {
    const uint32_t count = p.controlVertices;
    std::vector<sim_il::Interpreter> patch(count);
    for (uint32_t i = 0; i < count; ++i) {
        sim_il::Interpreter& il = patch[i];
        SetUpInvocation(p, buffers, promoted, keepDenormals, inverted, &il);
        il.fuseMultiplyAdds = rounding == kFusedNearest;
        il.boundReorderedSums = rounding == FE_UPWARD || rounding == FE_DOWNWARD;
        il.stopAtBarriers = true;
        il.invocationId = i;
        il.patchVertexCount = p.patchVertices;
        for (uint32_t j = 0; j < p.patchVertices; ++j)
            il.vertexInputs[{j, 0}] = {sim_il::AsWord(static_cast<float>(j)), 0, 0,
                                       sim_il::AsWord(1.0f)};
    }
    std::vector<bool> ended(count, false);
    const RoundingScope scope(HostRounding(rounding));
    for (;;) {
        uint32_t waiting = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (ended[i]) continue;
            sim_il::Interpreter& il = patch[i];
            std::swap(il.comparedFloats, log->operands);
            std::swap(il.comparisonOutcomes, log->outcomes);
            const bool ran = il.Run(code, il.resumeAt);
            std::swap(il.comparedFloats, log->operands);
            std::swap(il.comparisonOutcomes, log->outcomes);
            if (!ran) {
                *error = "control invocation " + std::to_string(i) + ": " + il.Error();
                return false;
            }
            if (il.atBarrier)
                ++waiting;
            else
                ended[i] = true;
        }
        if (waiting == 0) break;
        if (waiting != count) {
            *error = "only some control invocations reached a barrier";
            return false;
        }
        std::map<std::pair<uint32_t, uint32_t>, Vec4> vertices;
        for (uint32_t i = 0; i < count; ++i)
            for (const auto& [reg, value] : patch[i].outputs) vertices[{i, reg}] = value;
        for (sim_il::Interpreter& il : patch) il.vertexOutputs = vertices;
    }
    *overflowed = false;
    vertices->clear();
    for (const sim_il::Interpreter& il : patch) {
        *overflowed |= il.overflows != 0;
        vertices->push_back(il.outputs);
    }
    return true;
}

// Appends a control invocation's vertex, its position (its only
// per-vertex output), to `out`; false when the IL wrote another count.
bool TakeControlVertex(const ControlVertex& vertex, Words* out, std::string* error) {
    if (vertex.size() != 1) {
        *error =
            "the control IL writes " + std::to_string(vertex.size()) + " outputs of its vertex";
        return false;
    }
    out->insert(out->end(), vertex.begin()->second.begin(), vertex.begin()->second.end());
    return true;
}

// Runs IL for one invocation (a compute lane, a fragment channel, ...; a
// control program's lane runs its whole patch). GLSL
// lets single-precision denormals be flushed: the IL follows the float mode
// of the native kernels it is compared with, which count them as zero (a
// native thread starts with cr0.0 bit 7 clear) unless they keep them.
// `rounding` is the host's rounding mode the IL's float arithmetic runs in,
// or `kFusedNearest`.
bool RunIl(const std::vector<const ILInstruction*>& code, const GeneratedProgram& p,
           const Buffers& buffers, const PromotedConstants& promoted, uint32_t lane,
           bool keepDenormals, int rounding, Words* out, bool* overflowed,
           std::vector<Compared>* compared, std::string* error, Words* image = nullptr,
           const std::vector<size_t>& inverted = {}) {
    if (p.stage == FuzzStage::kTessControl) {
        Compared log;
        std::vector<ControlVertex> vertices;
        if (!RunPatch(code, p, buffers, promoted, keepDenormals, rounding, inverted, &log,
                      &vertices, overflowed, error))
            return false;
        if (compared != nullptr) compared->push_back(std::move(log));
        if (lane >= vertices.size()) {
            *error = "no control invocation " + std::to_string(lane);
            return false;
        }
        return TakeControlVertex(vertices[lane], out, error);
    }
    sim_il::Interpreter il;
    SetUpInvocation(p, buffers, promoted, keepDenormals, inverted, &il);
    il.fuseMultiplyAdds = rounding == kFusedNearest;
    il.boundReorderedSums = rounding == FE_UPWARD || rounding == FE_DOWNWARD;
    auto& memory = il.memory[{kILStorageBuffer, kStorageEntry}];
    // A geometry lane is one emitted point: the invocation that emits it
    // runs whole, its primitive's input positions in vertex input 0.
    const uint32_t emits = p.geometryVertices;
    if (p.stage == FuzzStage::kGeometry) {
        const uint32_t vertices = InputVertices(p.geometryInput);
        const uint32_t primitive = lane / (emits * p.geometryInvocations);
        for (uint32_t j = 0; j < vertices; ++j)
            il.vertexInputs[{j, 0}] = {sim_il::AsWord(static_cast<float>(primitive * vertices + j)),
                                       0, 0, sim_il::AsWord(1.0f)};
        il.invocationId = lane / emits % p.geometryInvocations;
    } else if (p.stage == FuzzStage::kTessEval) {
        // The patch's control points in vertex input 0, the domain point
        // as the tessellator gave it.
        for (uint32_t j = 0; j < p.patchVertices; ++j)
            il.vertexInputs[{j, 0}] = {sim_il::AsWord(static_cast<float>(j)), 0, 0,
                                       sim_il::AsWord(1.0f)};
        const glsl_fuzz::TessCoord& at = p.domainPoints[lane];
        il.tessCoord = {sim_il::AsWord(at[0]), sim_il::AsWord(at[1]), sim_il::AsWord(at[2]), 0};
    } else if (p.stage == FuzzStage::kFragment) {
        il.inputs[0] = FragCoord(lane);
    } else {
        // The compute lane, or the vertex's attribute 0 (its index in x).
        il.inputs[0] = {lane, 0, 0, 0};
        if (p.stage == FuzzStage::kCompute) memory.assign(kComputeLanes * kWordsPerLane, 0);
    }
    bool ran = false;
    {
        const RoundingScope scope(HostRounding(rounding));
        ran = il.Run(code);
    }
    if (!ran) {
        *error = il.Error();
        return false;
    }
    *overflowed = il.overflows != 0;
    if (compared != nullptr) compared->push_back({il.comparedFloats, il.comparisonOutcomes});
    if (image != nullptr && p.image != glsl_fuzz::ImageFormat::kNone) {
        // The invocation's own texels, as its run left them.
        const sim_il::Texture& texels = il.images[ImageResource(p)];
        for (const uint32_t plane : {1u, 2u}) {
            const size_t at = OwnTexelOf(p, lane, plane);
            if (at < image->size()) (*image)[at] = texels.texels[at][0];
        }
    }
    if (p.stage == FuzzStage::kGeometry) {
        // Every path emits the same points, whose position is the only
        // output.
        if (il.emittedVertices.size() != emits) {
            *error = "the geometry IL emits " + std::to_string(il.emittedVertices.size()) +
                     " points, not " + std::to_string(emits);
            return false;
        }
        const std::map<uint32_t, Vec4>& point = il.emittedVertices[lane % emits];
        if (point.size() != 1) {
            *error = "an emitted point of the geometry IL has " + std::to_string(point.size()) +
                     " outputs";
            return false;
        }
        out->insert(out->end(), point.begin()->second.begin(), point.begin()->second.end());
        return true;
    }
    if (p.stage == FuzzStage::kVertex || p.stage == FuzzStage::kTessEval) {
        // The position is the program's only output.
        if (il.outputs.size() != 1) {
            *error = std::string("the ") + StageWord(p.stage) + " IL writes " +
                     std::to_string(il.outputs.size()) + " outputs";
            return false;
        }
        out->insert(out->end(), il.outputs.begin()->second.begin(),
                    il.outputs.begin()->second.end());
        return true;
    }
    for (uint32_t k = 0; k < kWordsPerLane; ++k)
        out->push_back(p.stage == FuzzStage::kCompute ? memory[lane * kWordsPerLane + k]
                                                      : il.outputs[0][k]);
    return true;
}

// Runs the IL for each lane; the lanes whose float arithmetic overflowed go
// to `overflowLanes`.
bool RunIlLanes(const std::vector<const ILInstruction*>& code, const GeneratedProgram& p,
                const Buffers& buffers, uint32_t lanes, Words* out, std::string* error,
                const PromotedConstants& promoted = {}, bool keepDenormals = false,
                std::vector<bool>* overflowLanes = nullptr, int rounding = FE_TONEAREST,
                std::vector<Compared>* compared = nullptr, Words* image = nullptr) {
    out->clear();
    if (compared != nullptr) compared->clear();
    if (overflowLanes != nullptr) overflowLanes->assign(lanes, false);
    if (image != nullptr) *image = p.imageTexels;
    if (p.stage == FuzzStage::kTessControl) {
        // One run of the patch gives every lane its vertex, its comparison
        // log and its overflow.
        Compared log;
        std::vector<ControlVertex> vertices;
        bool overflowed = false;
        if (!RunPatch(code, p, buffers, promoted, keepDenormals, rounding, {}, &log, &vertices,
                      &overflowed, error))
            return false;
        if (vertices.size() < lanes) {
            *error = "the patch has fewer vertices than lanes";
            return false;
        }
        for (uint32_t lane = 0; lane < lanes; ++lane) {
            if (!TakeControlVertex(vertices[lane], out, error)) return false;
            if (compared != nullptr) compared->push_back(log);
            if (overflowLanes != nullptr) (*overflowLanes)[lane] = overflowed;
        }
        return true;
    }
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        bool overflowed = false;
        if (!RunIl(code, p, buffers, promoted, lane, keepDenormals, rounding, out, &overflowed,
                   compared, error, image))
            return false;
        if (overflowLanes != nullptr) (*overflowLanes)[lane] = overflowed;
    }
    return true;
}

// Whether any lane overflowed.
bool AnyLane(const std::vector<bool>& lanes) {
    return std::find(lanes.begin(), lanes.end(), true) != lanes.end();
}

bool FloatsAgree(uint32_t a, uint32_t b, double bound) {
    if (a == b) return true;
    const float fa = std::bit_cast<float>(a), fb = std::bit_cast<float>(b);
    if (std::isnan(fa) && std::isnan(fb)) return true;
    if (!std::isfinite(fa) || !std::isfinite(fb)) return false;
    return std::fabs(static_cast<double>(fa) - fb) <= bound;
}

// The float hash's two halves, one per rounding grid: the word agrees when
// either does.
bool FloatHashesAgree(uint32_t a, uint32_t b) {
    return (a & 0x7FFFu) == (b & 0x7FFFu) || (((a ^ b) >> 15) & 0x7FFFu) == 0;
}

// The words of one invocation that disagree, a bit per word: word 0 (the
// hash of integers and bools) agrees exactly, word 1 (the float hash) on
// one of its grids; the sum and the magnitude sum of inexact values within
// the program's tolerance of their magnitude, and never closer than the
// float hash's grids: 64 units in the last place of the magnitude sum,
// which reordered float adds and multiplies may move the values by (both
// zeros agree).
uint8_t DisagreeingWords(const uint32_t* a, const uint32_t* b, double tolerance) {
    uint8_t words = 0;
    if (a[0] != b[0]) words |= 1;
    if (!FloatHashesAgree(a[1], b[1])) words |= 2;
    const double magnitude =
        std::max(std::fabs(std::bit_cast<float>(a[3])), std::fabs(std::bit_cast<float>(b[3])));
    const double bound =
        std::max(64 * tolerance * (magnitude + 1),
                 64 * static_cast<double>(std::numeric_limits<float>::epsilon()) * magnitude);
    if (!FloatsAgree(a[2], b[2], bound)) words |= 4;
    if (!FloatsAgree(a[3], b[3], bound)) words |= 8;
    return words;
}

constexpr uint8_t kEveryWord = 0xF;

// The words of each invocation the IL run leaves out: those rounding
// changes, and every word of an invocation that overflows.
std::vector<uint8_t> LeftOutOf(const ProgramRun& il) {
    std::vector<uint8_t> leftOut = il.leftOut;
    leftOut.resize(il.overflowLanes.size(), 0);
    for (size_t lane = 0; lane < il.overflowLanes.size(); ++lane)
        if (il.overflowLanes[lane]) leftOut[lane] = kEveryWord;
    return leftOut;
}

// Whether a run's image holds the IL's texels: each invocation's own
// texels but for the invocations whose integer word is left out (the
// values they store and read back go into it) and those past the run's
// (a fragment kernel narrower than the IL's 32 channels), and every other
// texel as it was; `ownOnly` leaves the others out but for row 0 (a draw
// through the driver runs pixels the IL does not). No image to compare
// agrees.
bool ImagesAgree(const GeneratedProgram& p, const Words& il, const Words& run,
                 const std::vector<uint8_t>& leftOut, size_t invocations, bool ownOnly) {
    if (il.empty() && run.empty()) return true;
    if (il.size() != run.size()) return false;
    // -1: a texel no invocation owns; else its owner.
    std::vector<int32_t> owner(il.size(), -1);
    for (uint32_t i = 0; i < leftOut.size(); ++i)
        for (const uint32_t plane : {1u, 2u})
            if (const size_t at = OwnTexelOf(p, i, plane); at < owner.size())
                owner[at] = static_cast<int32_t>(i);
    const uint32_t width = glsl_fuzz::ImageWidth(p.stage);
    for (size_t at = 0; at < il.size(); ++at) {
        const int32_t i = owner[at];
        if (i < 0 && ownOnly && at >= width) continue;
        if (i >= 0 && (static_cast<size_t>(i) >= invocations || (leftOut[i] & 1) != 0)) continue;
        if (il[at] != run[at]) return false;
    }
    return true;
}

// The first comparison a directed run decided otherwise than the nearest
// run, but for those it inverts (the nearest run's outcome forced); -1 when
// there is none. The runs' comparisons correspond up to it.
int64_t FirstPartingComparison(const Compared& nearest, const Compared& directed,
                               const std::vector<size_t>& inverted) {
    const size_t common = std::min(nearest.size(), directed.size());
    for (size_t i = 0; i < common; ++i) {
        if (std::find(inverted.begin(), inverted.end(), i) != inverted.end()) continue;
        if (nearest.outcomes[i] != directed.outcomes[i]) return static_cast<int64_t>(i);
    }
    return nearest.size() == directed.size() ? -1 : static_cast<int64_t>(common);
}

// The float comparisons of an invocation that may decide otherwise in
// another order or contraction of its float operations, as far as rounding
// them up and down and fusing its multiply-adds shows, by their index in
// the nearest run's order: those `parted` names (a variant run decided them
// otherwise; the `variants` (up, down, fused) then follow the nearest run's
// way there, so that their comparisons correspond to its), those whose
// operands lie apart by no more than four times their spread over the four
// runs (a comparison of values that do not round, or of values far apart,
// holds; one of values a rounding apart does not), and those whose NaNs
// move.
std::vector<size_t> ComparisonsThatMayDecideOtherwise(const Compared& nearest,
                                                      const Compared (&variants)[3],
                                                      const std::vector<size_t>& parted) {
    std::vector<size_t> sensitive = parted;
    for (size_t i = 0; i < nearest.size(); ++i) {
        if (std::find(parted.begin(), parted.end(), i) != parted.end()) continue;
        const std::array<double, 2>& n = nearest.operands[i];
        const std::array<double, 2>& u = variants[0].operands[i];
        const std::array<double, 2>& d = variants[1].operands[i];
        const std::array<double, 2>& f = variants[2].operands[i];
        const double a = n[0], b = n[1];
        bool nan = std::isnan(a) || std::isnan(b);
        for (const auto* v : {&u, &d, &f}) nan = nan || std::isnan((*v)[0]) || std::isnan((*v)[1]);
        if (nan) {
            for (size_t k = 0; k < 2; ++k)
                if (std::isnan(u[k]) != std::isnan(n[k]) || std::isnan(d[k]) != std::isnan(n[k]) ||
                    std::isnan(f[k]) != std::isnan(n[k])) {
                    sensitive.push_back(i);
                    break;
                }
            continue;
        }
        // Each operand's spread over the four runs: rounding up and down
        // may move it the same way from the nearest run's value.
        double spread = 0;
        for (size_t k = 0; k < 2; ++k)
            spread += std::max({n[k], u[k], d[k], f[k]}) - std::min({n[k], u[k], d[k], f[k]});
        if (spread != 0 && !(std::fabs(a - b) > 4 * spread)) sensitive.push_back(i);
    }
    std::sort(sensitive.begin(), sensitive.end());
    return sensitive;
}

// The most comparisons that may decide otherwise an invocation follows the
// other way of (one at a time and all at once), and that a directed run
// is made to follow the nearest run's way at; past them all its words are
// left out.
constexpr size_t kMostInvertedComparisons = 16;

// Every invocation's words agree but those `leftOut` marks (a bit per word
// of each invocation).
bool Agree(const Words& a, const Words& b, double tolerance,
           const std::vector<uint8_t>& leftOut = {}) {
    if (a.size() != b.size()) return false;
    for (size_t at = 0; at + kWordsPerLane <= a.size(); at += kWordsPerLane) {
        const size_t lane = at / kWordsPerLane;
        const uint8_t out = lane < leftOut.size() ? leftOut[lane] : 0;
        if ((DisagreeingWords(&a[at], &b[at], tolerance) & ~out) != 0) return false;
    }
    return true;
}

Finding Make(Finding::Kind kind, uint32_t family, std::string what, std::string expected = "",
             std::string actual = "") {
    Finding f;
    f.kind = kind;
    f.family = family;
    f.what = std::move(what);
    f.expected = std::move(expected);
    f.actual = std::move(actual);
    return f;
}

// Writes the pushed constants from register `first` on as the slot map
// lays them out, and the registers they take to `*registers`; false when it
// names what the default block does not hold.
bool WritePushedConstants(const std::vector<std::vector<Vec4>>& buffers,
                          const GlslNativeOutput& native, uint32_t first, EuInterpreter* eu,
                          uint32_t* registers = nullptr) {
    uint32_t at = 0;
    for (const uint16_t entry : native.pushedConstants) {
        const uint32_t buffer = entry & 0xF, mask = (entry >> 4) & 0xF, vec4 = entry >> 8;
        if (mask != 0 && (buffer >= buffers.size() || vec4 >= buffers[buffer].size())) return false;
        for (uint32_t k = 0; k < 4; ++k)
            if ((mask >> k) & 1) {
                eu->Write<uint32_t>(first + at / 8, at % 8, buffers[buffer][vec4][k]);
                ++at;
            }
    }
    if (registers != nullptr) *registers = (at + 7) / 8;
    return true;
}

std::vector<uint8_t> RegisterBytes(const std::vector<Vec4>& registers) {
    std::vector<uint8_t> bytes(std::max<size_t>(registers.size(), 1) * 16, 0);
    if (!registers.empty()) std::memcpy(bytes.data(), registers.data(), registers.size() * 16);
    return bytes;
}

// The surfaces of the constant buffers from entry `first` on, and of the
// storage buffer of binding 1 at `storage`.
void SetUpBuffers(const GeneratedProgram& p, const Buffers& buffers, uint32_t first,
                  uint32_t storage, EuInterpreter* eu) {
    for (uint32_t b = 0; b < buffers.size(); ++b)
        eu->Surfaces()[first + b] = RegisterBytes(buffers[b]);
    const std::vector<uint32_t> words = BlockWords(p, UniformBlock::kStorageBuffer);
    std::vector<uint8_t>& bytes = eu->Surfaces()[storage];
    bytes.assign(std::max<size_t>(words.size(), 4) * 4, 0);
    if (!words.empty()) std::memcpy(bytes.data(), words.data(), words.size() * 4);
}

// The sampler as the kernels use it: a load (message type 7) of vec4
// element u (parameter 0) of the buffer surface that the binding names,
// each of the message's lanes (vertex kernels read uniforms at run-time
// indexes so; family 9 kernels of every stage load a pair of uniform
// vectors at one address so).
class BufferLoadPort : public SamplerPort {
  public:
    explicit BufferLoadPort(EuInterpreter* eu) : eu_(eu) {}
    std::string Sample(const SamplerMessage& m,
                       std::vector<std::array<uint32_t, 4>>* texels) override {
        if (m.type != 7 || m.parameters.empty())
            return "sampler message type " + std::to_string(m.type) + " is not a load";
        const std::vector<uint8_t>& surface = eu_->Surfaces()[m.binding];
        texels->assign(m.lanes, {});
        for (uint32_t lane = 0; lane < m.lanes; ++lane) {
            if (((m.enabled >> lane) & 1) == 0) continue;
            // A load past the surface reads zeros, as the GPU's bounds-checked
            // buffer reads do: a kernel may load the vectors beside the one
            // it reads at a run-time index.
            const uint64_t at = uint64_t{m.parameters[0][lane]} * 16;
            if (at + 16 > surface.size()) continue;
            std::memcpy((*texels)[lane].data(), surface.data() + at, 16);
        }
        return "";
    }

  private:
    EuInterpreter* eu_;
};

// The program's image as the kernels reach it with typed messages:
// one 32-bit channel a texel (r32ui or r32i, which the typed read returns
// as stored, with 0, 0 and 1 in the channels the format lacks), at the one
// binding-table entry the image takes. A coordinate past the image reads
// zeros and writes nothing, as the data port does.
class ImagePort : public TypedSurfacePort {
  public:
    explicit ImagePort(const GeneratedProgram& p)
        : entry_(ImageEntry(p)),
          width_(glsl_fuzz::ImageWidth(p.stage)),
          rows_(glsl_fuzz::ImageRows(p.stage)),
          texels_(p.imageTexels) {}
    std::string Load(uint32_t binding, const uint32_t at[3], uint32_t texel[4]) override {
        uint32_t* word = nullptr;
        if (const std::string fault = Locate(binding, at, &word); !fault.empty()) return fault;
        texel[0] = word != nullptr ? *word : 0;
        texel[1] = texel[2] = 0;
        texel[3] = 1;
        return "";
    }
    std::string Store(uint32_t binding, const uint32_t at[3], uint32_t mask,
                      const uint32_t texel[4]) override {
        uint32_t* word = nullptr;
        if (const std::string fault = Locate(binding, at, &word); !fault.empty()) return fault;
        if (word != nullptr && (mask & 1) != 0) *word = texel[0];
        return "";
    }
    std::string Atomic(uint32_t binding, const uint32_t at[3], uint32_t operation, uint32_t a,
                       uint32_t b, uint32_t* returned) override {
        *returned = 0;
        uint32_t* word = nullptr;
        if (const std::string fault = Locate(binding, at, &word); !fault.empty()) return fault;
        if (word == nullptr) return "";
        uint32_t stored = 0;
        if (!ApplyAtomic(operation, *word, a, b, &stored, returned))
            return "typed atomic operation " + std::to_string(operation);
        *word = stored;
        return "";
    }

    const std::vector<uint32_t>& Texels() const { return texels_; }

  private:
    std::string Locate(uint32_t binding, const uint32_t at[3], uint32_t** word) {
        if (binding != entry_)
            return "typed message to binding-table entry " + std::to_string(binding) +
                   ", not the image's";
        *word = at[0] < width_ && at[1] < rows_ && at[2] == 0 ? &texels_[at[1] * width_ + at[0]]
                                                               : nullptr;
        return "";
    }
    uint32_t entry_, width_, rows_;
    std::vector<uint32_t> texels_;
};

// Vertex kernels run two vertices a thread: the thread header names their
// entries 1 and 2 (dwords 0 and 1); attribute 0 is the payload register
// after the pushed constants, the first vertex's x to w in elements 0-3,
// the second's in 4-7; an entry holds the vertex header and then the
// position (16 bytes each). Uniforms read at run-time indexes are sampler
// loads of the default block's surface. Threads of vertex pairs run until each lane the
// IL runs has its words.
bool RunVertexThreads(const GeneratedProgram& p, const Buffers& buffers,
                      const GlslNativeOutput& native, const GlslNativeKernel& kernel,
                      uint32_t family, ProgramRun* run, std::string* error) {
    for (uint32_t pair = 0; pair < kComputeLanes / 2; ++pair) {
        EuInterpreter eu(static_cast<int32_t>(family));
        eu.SetVertexPairs(true);
        BufferLoadPort loads(&eu);
        eu.SetSampler(&loads);
        ExpandCompactedInstructions(static_cast<int32_t>(family), &eu);
        SetUpBuffers(p, buffers, kVertexUniformEntry, kVertexStorageEntry, &eu);
        uint32_t pushed = 0;
        if (!WritePushedConstants(buffers, native, native.payloadStartRegister, &eu, &pushed)) {
            *error = "a pushed constant outside the constant buffers";
            return false;
        }
        eu.Write<uint32_t>(0, 0, 1);
        eu.Write<uint32_t>(0, 1, 2);
        for (uint32_t n = 0; n < 2; ++n)
            eu.Write<uint32_t>(native.payloadStartRegister + pushed, 4 * n, 2 * pair + n);
        if (!eu.Run(kernel.code.data(), static_cast<uint32_t>(kernel.code.size()), 0xFF)) {
            *error = eu.Error();
            return false;
        }
        for (uint32_t n = 0; n < 2; ++n) {
            const std::vector<uint8_t>& entry = eu.Entries()[1 + n];
            if (entry.size() < 32) {
                *error = "vertex " + std::to_string(n) + " has no position in its entry";
                return false;
            }
            Vec4 position{};
            std::memcpy(position.data(), entry.data() + 16, 16);
            run->words.insert(run->words.end(), position.begin(), position.end());
        }
        run->keepsDenormals |= (eu.state().control[0] & kControlSingleDenormals) != 0;
    }
    return true;
}

// Runs one native kernel: the words of each of its invocations, and
// whether its float mode kept single-precision denormals.
bool RunNative(const GeneratedProgram& p, const Buffers& buffers, const GlslNativeOutput& native,
               const GlslNativeKernel& kernel, uint32_t family, ProgramRun* run,
               std::string* error) {
    Words* out = &run->words;
    EuInterpreter eu(static_cast<int32_t>(family));
    BufferLoadPort loads(&eu);
    eu.SetSampler(&loads);
    ImagePort image(p);
    if (p.image != glsl_fuzz::ImageFormat::kNone) eu.SetTypedSurfaces(&image);
    ExpandCompactedInstructions(static_cast<int32_t>(family), &eu);
    // A scratch access past the kernel's scratch space is the kernel's fault.
    eu.SetScratchSize(kernel.scratchSize);
    out->clear();
    if (p.stage == FuzzStage::kCompute) {
        // The thread header of work group 0: its group ids are zero, but the
        // dispatch names the group's barrier in dword 2 bits 24-27, so a
        // kernel that ends its thread with any register but the header it
        // was given is caught.
        eu.Write<uint32_t>(0, 1, 0);
        eu.Write<uint32_t>(0, 2, kComputeBarrierId << 24);
        const uint32_t pairs = native.computeConstantPairs, first = pairs * 32;
        if (native.computePayload.size() < first + native.computePayloadRegisters * 32) {
            *error = "the compute payload is shorter than its registers";
            return false;
        }
        for (uint32_t r = 0; r < native.computePayloadRegisters; ++r)
            for (uint32_t e = 0; e < 8; ++e) {
                uint32_t word = 0;
                std::memcpy(&word, native.computePayload.data() + first + r * 32 + e * 4, 4);
                eu.Write<uint32_t>(1 + pairs + r, e, word);
            }
        SetUpBuffers(p, buffers, kComputeUniformEntry, kComputeBlockStorage, &eu);
        eu.Surfaces()[kStorageEntry].assign(kComputeLanes * kWordsPerLane * 4, 0);
        const uint32_t lanes = std::min(kernel.channels, kComputeLanes);
        if (!eu.Run(kernel.code.data(), static_cast<uint32_t>(kernel.code.size()),
                    (1u << lanes) - 1)) {
            *error = eu.Error();
            return false;
        }
        const std::vector<uint8_t>& stored = eu.Surfaces()[kStorageEntry];
        out->resize(kComputeLanes * kWordsPerLane);
        std::memcpy(out->data(), stored.data(), std::min(stored.size(), out->size() * 4));
        if (p.image != glsl_fuzz::ImageFormat::kNone) run->image = image.Texels();
        run->keepsDenormals = (eu.state().control[0] & kControlSingleDenormals) != 0;
        return true;
    }
    if (p.stage == FuzzStage::kVertex)
        return RunVertexThreads(p, buffers, native, kernel, family, run, error);
    const uint32_t channels = kernel.channels;
    SetUpPixelPayload(native.fragmentPayload, channels, &eu);
    SetUpBuffers(p, buffers, kFragmentUniformEntry, kFragmentStorageEntry, &eu);
    if (!WritePushedConstants(buffers, native, kernel.startRegister, &eu)) {
        *error = "a pushed constant outside the constant buffers";
        return false;
    }
    const uint32_t lit = channels == 32 ? ~0u : (1u << channels) - 1;
    eu.Write<uint32_t>(1, 7, lit);
    if (!eu.Run(kernel.code.data(), static_cast<uint32_t>(kernel.code.size()), lit)) {
        *error = eu.Error();
        return false;
    }
    if (p.image != glsl_fuzz::ImageFormat::kNone) run->image = image.Texels();
    const uint32_t halves = channels == 32 ? 2 : 1;
    const auto& writes = eu.RenderTargetWrites();
    if (writes.size() < halves) {
        *error = "no colour written";
        return false;
    }
    for (uint32_t ch = 0; ch < channels; ++ch) {
        const EuInterpreter::RenderTargetWrite& w = writes[ch * halves / channels];
        for (uint32_t k = 0; k < kWordsPerLane; ++k) {
            // The oracle's colours are floats: 16-bit ones are halves.
            const uint32_t word = w.colour[k][ch % (channels / halves)];
            out->push_back(w.halfColours ? sim_convert::HalfToFloat(static_cast<uint16_t>(word))
                                         : word);
        }
    }
    run->keepsDenormals = (eu.state().control[0] & kControlSingleDenormals) != 0;
    return true;
}

}  // namespace

const char* FindingKindName(Finding::Kind kind) {
    switch (kind) {
        case Finding::kCompileFailure:
            return "compile failure";
        case Finding::kInterpreterError:
            return "interpreter error";
        case Finding::kMismatch:
            return "disagreement";
        case Finding::kCrash:
            return "crash";
        default:
            return "none";
    }
}

std::string FormatWords(const Words& words) {
    std::string s;
    char word[16];
    for (size_t i = 0; i < words.size(); ++i) {
        if (i != 0) s += i % kWordsPerLane == 0 ? " | " : " ";
        std::snprintf(word, sizeof(word), "%08x", words[i]);
        s += word;
    }
    return s;
}

bool CompileProgramOnly(const GeneratedProgram& program) {
    Compiled c;
    return Compile(program.Source(), program, &c);
}

namespace {

using RunVisit = std::function<Finding(const ProgramRun&)>;

// Adds bytes to a 64-bit FNV-1a hash.
void Digest(CheckStats& s, const void* data, size_t size) {
    if (!s.wantDigest) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t h = s.digest != 0 ? s.digest : 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    s.digest = h;
}
void DigestText(CheckStats& s, const std::string& text) {
    Digest(s, text.data(), text.size());
}
void DigestRun(CheckStats& s, const ProgramRun& r) {
    if (!s.wantDigest) return;
    DigestText(s, r.what);
    Digest(s, &r.family, sizeof(r.family));
    Digest(s, r.words.data(), r.words.size() * sizeof(uint32_t));
    const uint8_t flags = (r.keepsDenormals ? 1 : 0) | (r.overflowed ? 2 : 0);
    Digest(s, &flags, 1);
}

// Runs the compiled program's IL, then for each family its optimised IL and
// each native kernel, handing every run to `visit`: the first compile or
// run failure, or the first finding `visit` returns.
Finding VisitForms(const GeneratedProgram& p, const Compiled& run,
                   const std::vector<uint32_t>& families, CheckStats& s, const RunVisit& visit) {
    const uint32_t lanes = Invocations(p);
    const Buffers buffers = ConstantBuffers(p, run.placement);
    ProgramRun current{"IL", 0, {}, false, false, {}, {}, {}, {}};
    std::string error;
    ++s.ilRuns;
    std::vector<Compared> compared;
    if (!RunIlLanes(run.il.instructions, p, buffers, lanes, &current.words, &error, {}, false,
                    &current.overflowLanes, FE_TONEAREST, &compared, &current.image))
        return Make(Finding::kInterpreterError, 0, "IL", "", error);
    current.overflowed = AnyLane(current.overflowLanes);
    // The exact values of an invocation are exact only if their words stay
    // as they are when every float operation rounds up or down instead, or
    // when the multiply-adds the native code makes round once: a word that
    // changes is left out. Its integers and bools are the same in
    // every order of its float operations unless they come from floats that
    // round: the integer word is left out when it changes, and the whole
    // invocation when it compares floats that round (its control flow may
    // take another path in another order).
    current.leftOut.assign(lanes, 0);
    // The runs beside the nearest one, in this order.
    constexpr int kVariantModes[3] = {FE_UPWARD, FE_DOWNWARD, kFusedNearest};
    std::vector<Compared> directedCompared[3];
    for (uint32_t d = 0; d < 3; ++d) {
        const int mode = kVariantModes[d];
        Words directed;
        ++s.ilRuns;
        if (!RunIlLanes(run.il.instructions, p, buffers, lanes, &directed, &error, {}, false,
                        nullptr, mode, &directedCompared[d]))
            return Make(Finding::kInterpreterError, 0, "IL (directed rounding)", "", error);
        for (uint32_t lane = 0; lane < lanes; ++lane) {
            const size_t at = lane * kWordsPerLane;
            current.leftOut[lane] |=
                DisagreeingWords(&current.words[at], &directed[at], p.tolerance);
        }
    }
    // A comparison that may decide otherwise sends another form down the
    // other way: the IL runs the invocation again with each such comparison
    // inverted, then with all of them inverted, and the words those runs
    // change are left out (the integer word too, and with it the
    // invocation's texels, when they change); the others are compared as
    // usual. To tell which comparisons may decide otherwise, each directed
    // run of an invocation whose comparisons part from the nearest run's is
    // run again made to follow the nearest run's way where it parted, so
    // that the operands of every comparison of the nearest run have their
    // directed counterparts. A run that inverts fails or overflows, or more
    // comparisons than the bound may decide otherwise: every word is left
    // out.
    for (uint32_t lane = 0; lane < lanes; ++lane) {
        const size_t at = lane * kWordsPerLane;
        std::vector<size_t> parted;
        Compared aligned[3] = {directedCompared[0][lane], directedCompared[1][lane],
                               directedCompared[2][lane]};
        bool whole = false;
        for (uint32_t d = 0; d < 3 && !whole; ++d) {
            std::vector<size_t> inverted;
            for (;;) {
                const int64_t k = FirstPartingComparison(compared[lane], aligned[d], inverted);
                if (k < 0) break;
                if (static_cast<size_t>(k) >= compared[lane].size() ||
                    inverted.size() >= kMostInvertedComparisons) {
                    whole = true;
                    break;
                }
                inverted.push_back(static_cast<size_t>(k));
                if (std::find(parted.begin(), parted.end(), k) == parted.end())
                    parted.push_back(static_cast<size_t>(k));
                Words words;
                std::vector<Compared> one;
                bool overflowed = false;
                ++s.ilRuns;
                if (!RunIl(run.il.instructions, p, buffers, {}, lane, false, kVariantModes[d],
                           &words, &overflowed, &one, &error, nullptr, inverted)) {
                    whole = true;
                    break;
                }
                aligned[d] = one[0];
            }
        }
        std::vector<size_t> sensitive;
        if (!whole)
            sensitive =
                ComparisonsThatMayDecideOtherwise(compared[lane], aligned, parted);
        if (sensitive.empty() && !whole) continue;
        if (whole || sensitive.size() > kMostInvertedComparisons) {
            current.leftOut[lane] = kEveryWord;
            continue;
        }
        std::vector<std::vector<size_t>> inversions;
        for (const size_t i : sensitive) inversions.push_back({i});
        if (sensitive.size() > 1) inversions.push_back(sensitive);
        for (const std::vector<size_t>& inverted : inversions) {
            Words words, texels = p.imageTexels;
            bool overflowed = false;
            ++s.ilRuns;
            if (!RunIl(run.il.instructions, p, buffers, {}, lane, false, FE_TONEAREST, &words,
                       &overflowed, nullptr, &error, &texels, inverted) ||
                overflowed) {
                current.leftOut[lane] = kEveryWord;
                break;
            }
            current.leftOut[lane] |=
                DisagreeingWords(&current.words[at], words.data(), p.tolerance);
            for (const uint32_t plane : {1u, 2u})
                if (const size_t t = OwnTexelOf(p, lane, plane);
                    t < texels.size() && texels[t] != current.image[t])
                    current.leftOut[lane] |= 1;
        }
    }
    current.roundingSensitive.assign(lanes, false);
    for (uint32_t lane = 0; lane < lanes; ++lane)
        current.roundingSensitive[lane] = current.leftOut[lane] != 0;
    if (s.wantDigest) DigestText(s, sim_il::FormatListing(run.il.instructions));
    DigestRun(s, current);
    if (s.plant) s.plant(current);
    Finding f = visit(current);
    if (f.kind != Finding::kNone) return f;
    // Every family's optimiser and back end start from copies of one blob.
    const StageBlob& blob = run.blob;
    // The back end splits a control program's IL into phases of its own
    // and optimises each: a generated program's code is all the control
    // points' phase (its barriers inside), which runs as the unoptimised
    // IL does, the patch's invocations together.
    // Geometry and tessellation kernels are built for families 9 and 10
    // alone.
    const bool drawnOnly = p.stage == FuzzStage::kGeometry || p.stage == FuzzStage::kTessEval ||
                           p.stage == FuzzStage::kTessControl;
    // A compute or drawn stage's compile keeps the IL it translated, the
    // optimiser's output, which its run takes in place of another
    // optimiser run (a fragment or vertex compile releases its own).
    const bool compileKeepsIl = drawnOnly || p.stage == FuzzStage::kCompute;
    // The runs of optimised IL by listing and promoted constants: families
    // whose optimisers give the same IL share one run.
    std::map<std::string, ProgramRun> optimisedRuns;
    for (const uint32_t family : families) {
        if (s.onFamily) s.onFamily(family);
        current = {"optimised IL", family, {}, false, false, {}, {}, {}, {}};
        bool ran = false, optimised = false;
        uint32_t phases = 0;
        const OptimisedIlVisit runOptimised = [&](const std::vector<const ILInstruction*>& code,
                                                  const PromotedConstants& promoted) {
            optimised = true;
            if (++phases > 1) {
                ran = false;
                error = "the optimised control IL has more than one phase";
                return;
            }
            std::string key = sim_il::FormatListing(code);
            if (s.wantDigest) DigestText(s, key);
            for (const auto& [reg, components] : promoted)
                for (const PromotedComponent& c : components)
                    key += " " + std::to_string(reg) + ":" + std::to_string(c.buffer) + "," +
                           std::to_string(c.vec4) + "," + std::to_string(c.component);
            if (const auto same = optimisedRuns.find(key); same != optimisedRuns.end()) {
                current.words = same->second.words;
                current.overflowLanes = same->second.overflowLanes;
                current.image = same->second.image;
                ran = true;
            } else {
                ++s.ilRuns;
                ran = RunIlLanes(code, p, buffers, lanes, &current.words, &error, promoted, false,
                                 &current.overflowLanes, FE_TONEAREST, nullptr, &current.image);
                if (ran) optimisedRuns[key] = current;
            }
            current.overflowed = AnyLane(current.overflowLanes);
        };
        const bool compiles = !drawnOnly || family <= 10;
        GlslNativeOutput native;
        if (compiles)
            native = CompileNativeStage(blob, family, false,
                                        compileKeepsIl ? runOptimised : OptimisedIlVisit{});
        if (!optimised && !OptimiseStageIl(blob, family, runOptimised, &error))
            return Make(Finding::kCompileFailure, family, "IL optimiser", "", error);
        if (!ran) return Make(Finding::kInterpreterError, family, "optimised IL", "", error);
        DigestRun(s, current);
        if (s.plant) s.plant(current);
        if ((f = visit(current)).kind != Finding::kNone) return f;
        if (!compiles) continue;
        s.generalAllocations += native.generalAllocations;
        s.intervalAllocations += native.intervalAllocations;
        if (!native.compiled)
            return Make(Finding::kCompileFailure, family, "back end", "", native.error);
        Digest(s, native.pushedConstants.data(), native.pushedConstants.size() * 2);
        Digest(s, native.computePayload.data(), native.computePayload.size());
        // Geometry and tessellation threads run through the driver's draws
        // (the driver tests), which give them their vertices and entries.
        if (drawnOnly) continue;
        for (const GlslNativeKernel& kernel : native.kernels) {
            current = {"native SIMD" + std::to_string(kernel.channels),
                       family,
                       {},
                       false,
                       false,
                       {},
                       {},
                       {},
                       {}};
            ++s.kernels;
            Digest(s, &kernel.channels, sizeof(kernel.channels));
            Digest(s, kernel.code.data(), kernel.code.size());
            if (!RunNative(p, buffers, native, kernel, family, &current, &error))
                return Make(Finding::kInterpreterError, family, current.what, "", error);
            DigestRun(s, current);
            if (s.plant) s.plant(current);
            if ((f = visit(current)).kind != Finding::kNone) return f;
        }
    }
    return Finding{};
}

}  // namespace

Finding CompareWithIl(const GeneratedProgram& p, const ProgramRun& il, const ProgramRun& run) {
    Words expected = il.words;
    expected.resize(run.words.size());
    const std::vector<uint8_t> leftOut = LeftOutOf(il);
    if (!Agree(expected, run.words, p.tolerance, leftOut))
        return Make(Finding::kMismatch, run.family, "IL / " + run.what, FormatWords(expected),
                    FormatWords(run.words));
    if (!ImagesAgree(p, il.image, run.image, leftOut, run.words.size() / kWordsPerLane, true))
        return Make(Finding::kMismatch, run.family, "IL / " + run.what + " (image)",
                    FormatWords(il.image), FormatWords(run.image));
    return Finding{};
}

bool RunEveryForm(const GeneratedProgram& p, const std::vector<uint32_t>& families,
                  std::vector<ProgramRun>* runs, std::string* error) {
    runs->clear();
    Compiled run;
    if (!Compile(p.Source(), p, &run)) {
        *error = "front end: " + run.log;
        return false;
    }
    CheckStats s;
    const Finding f = VisitForms(p, run, families, s, [&](const ProgramRun& r) {
        runs->push_back(r);
        return Finding{};
    });
    if (f.kind == Finding::kNone) return true;
    *error = f.what + ": " + f.actual;
    return false;
}

Finding CheckProgram(const GeneratedProgram& p, const std::vector<uint32_t>& families,
                     CheckStats* stats) {
    CheckStats local;
    CheckStats& s = stats != nullptr ? *stats : local;
    Compiled run;
    if (!Compile(p.Source(), p, &run))
        return Make(Finding::kCompileFailure, 0, "front end", "", run.log);
    Compiled folded;
    if (!Compile(p.Source(true), p, &folded))
        return Make(Finding::kCompileFailure, 0, "front end (folded)", "", folded.log);
    Words reference, ieeeReference;
    std::string error;
    // The words the other forms are not compared on: those of the IL
    // run's invocations that rounding changes (GLSL lets another form
    // reorder the operations, which rounds them otherwise), and every word
    // of an invocation whose float arithmetic overflows in the IL (GLSL
    // lets another form overflow elsewhere in it, and an operation on a
    // NaN need not give a NaN). The unoptimised IL decides: the optimised
    // IL must overflow in the same invocations.
    std::vector<uint8_t> leftOut;
    std::vector<bool> overflowLanes;
    Words referenceImage, ieeeImage;
    return VisitForms(p, run, families, s, [&](const ProgramRun& r) {
        if (r.family == 0) {
            reference = r.words;
            referenceImage = r.image;
            overflowLanes = r.overflowLanes;
            leftOut = LeftOutOf(r);
            for (const bool overflowed : overflowLanes)
                if (overflowed) s.overflowWords += kWordsPerLane;
            uint64_t out = 0;
            for (const uint8_t words : leftOut) out += std::popcount(words);
            s.words += reference.size();
            s.leftOutWords += out;
            if (out != 0) ++s.leftOutPrograms;
            ProgramRun foldedRun{"IL (folded)", 0, {}, false, false, {}, {}, {}, {}};
            ++s.ilRuns;
            if (!RunIlLanes(folded.il.instructions, AsFolded(p),
                            ConstantBuffers(p, folded.placement), Invocations(p), &foldedRun.words,
                            &error, {}, false, nullptr, FE_TONEAREST, nullptr, &foldedRun.image))
                return Make(Finding::kInterpreterError, 0, "IL (folded)", "", error);
            if (s.wantDigest) {
                DigestText(s, sim_il::FormatListing(folded.il.instructions));
                Digest(s, foldedRun.words.data(), foldedRun.words.size() * sizeof(uint32_t));
            }
            if (s.plant) s.plant(foldedRun);
            // The front end folds float expressions on the host, where GLSL
            // lets the run-time operations contract (a multiply and an add
            // fused) or keep more precision: the folded form's exact floats
            // agree on the float hash's grids, its inexact ones within the
            // tolerance.
            if (!Agree(reference, foldedRun.words, p.tolerance, leftOut))
                return Make(Finding::kMismatch, 0, "IL run / IL folded", FormatWords(reference),
                            FormatWords(foldedRun.words));
            if (!ImagesAgree(p, referenceImage, foldedRun.image, leftOut, leftOut.size(), false))
                return Make(Finding::kMismatch, 0, "IL run / IL folded (image)",
                            FormatWords(r.image), FormatWords(foldedRun.image));
            return Finding{};
        }
        if (r.what == "optimised IL" && r.overflowLanes != overflowLanes) {
            std::string a, b;
            for (size_t lane = 0; lane < overflowLanes.size(); ++lane) {
                a += overflowLanes[lane] ? '1' : '0';
                b += lane < r.overflowLanes.size() && r.overflowLanes[lane] ? '1' : '0';
            }
            return Make(Finding::kMismatch, r.family, "IL / optimised IL (overflowing invocations)",
                        a, b);
        }
        if (r.keepsDenormals && ieeeReference.empty()) {
            ++s.ilRuns;
            if (!RunIlLanes(run.il.instructions, p, ConstantBuffers(p, run.placement),
                            Invocations(p), &ieeeReference, &error, {}, true, nullptr, FE_TONEAREST,
                            nullptr, &ieeeImage))
                return Make(Finding::kInterpreterError, 0, "IL (denormals kept)", "", error);
            Digest(s, ieeeReference.data(), ieeeReference.size() * sizeof(uint32_t));
        }
        Words expected = r.keepsDenormals ? ieeeReference : reference;
        expected.resize(r.words.size());
        if (!Agree(expected, r.words, p.tolerance, leftOut))
            return Make(Finding::kMismatch, r.family, "IL / " + r.what, FormatWords(expected),
                        FormatWords(r.words));
        const Words& image = r.keepsDenormals ? ieeeImage : referenceImage;
        if (!ImagesAgree(p, image, r.image, leftOut, r.words.size() / kWordsPerLane, false))
            return Make(Finding::kMismatch, r.family, "IL / " + r.what + " (image)",
                        FormatWords(image), FormatWords(r.image));
        return Finding{};
    });
}

GeneratedProgram ReduceProgram(const GeneratedProgram& program, const Finding& finding,
                               const ProgramCheck& check) {
    // A finding before the back end needs no family; one of a family only
    // that family.
    std::vector<uint32_t> only;
    if (finding.family != 0) only.push_back(finding.family);
    GeneratedProgram current = program;
    const auto same = [&](const GeneratedProgram& q) {
        return (check ? check(q, only) : CheckProgram(q, only)) == finding;
    };
    bool progress = true;
    while (progress) {
        progress = false;
        for (size_t i = current.lines.size(); i-- > 0;) {
            if (i >= current.lines.size()) continue;
            const Line& line = current.lines[i];
            GeneratedProgram candidate = current;
            std::vector<Line>& lines = candidate.lines;
            if (line.kind == Line::kDeclaration) {
                lines[i].text = line.zero;
                lines[i].kind = Line::kPinned;
            } else if (line.kind == Line::kStatement || line.kind == Line::kBlock) {
                const size_t last = line.kind == Line::kBlock ? line.end : i;
                const size_t count = last - i + 1;
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i),
                            lines.begin() + static_cast<std::ptrdiff_t>(last + 1));
                for (Line& l : lines)
                    if (l.kind == Line::kBlock && l.end > last) l.end -= count;
            } else {
                continue;
            }
            if (same(candidate)) {
                current = std::move(candidate);
                progress = true;
            }
        }
    }
    return current;
}

}  // namespace glsl_fuzz
