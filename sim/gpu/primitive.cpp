// The 3D pipeline of one primitive command, from the state commands the
// context recorded. Layouts read here:
// - index buffer 0x780A: header bits 8-9 the index size (8, 16, 32 bits),
//   dword 1 the start address, dword 2 the last byte's address;
// - push constants 0x7815 (vertex), 0x7817 (fragment) and the other
//   stages': dword 1 bits 0-15 and 16-31, dword 2 bits 0-15 and 16-31 the
//   32-byte units of buffers 0 to 3, dwords 3 to 6 bits 5-31 their offsets
//   from the dynamic state base;
// - binding tables 0x7826 (vertex), 0x782A (fragment): dword 1 the offset
//   from the surface-state base; sampler-state pointers 0x782B (vertex),
//   0x782F (fragment): dword 1 the offset from the dynamic-state base;
// - viewport 0x7821, scissor 0x780F, depth-stencil 0x7825, blend 0x7824:
//   dword 1 the block's offset from the dynamic state base;
// - scissor entry: dword 0 y minimum << 16 | x minimum, dword 1 the
//   maxima, inclusive; drawing rectangle 0x7900: dword 1 the minimum,
//   dword 2 the maximum (inclusive), dword 3 the origin;
// - clip 0x7812: dword 2 bits 13-15 the clip mode (0 normal, 3 reject
//   every primitive), bits 16-23 the user clip distances in force, bit 27
//   depth clipping (clear: depth clamp), bit 30 the depth range 0 to w
//   (else -w to w);
// - colour-calculator viewport 0x7823: dword 1 the offset from the dynamic
//   state base of its minimum and maximum depth (floats), the range a
//   depth clamp keeps window depths in;
// - viewport entry dwords 8-11: the guard band's x minimum, x maximum, y
//   minimum and y maximum in normalised device coordinates (all 0 with a
//   viewport of zero scale);
// - setup 0x7813: dword 1 bit 0 the front winding, dword 2 bits 29-30 the
//   cull mode, dword 3 the provoking vertex selects and in bit 11 the
//   point width source (set: the command's, clear: the vertex header's,
//   within the clip command's dword 3 limits);
// - attribute setup 0x781F: dword 1 bits 22-27 the fragment inputs, bit 21
//   the swizzle enable, bits 11-15 the read length and 4-9 the read offset
//   of the vertex entry (in pairs of slots), bit 28 more than 16 outputs;
//   dwords 2-9 the inputs' 16-bit entries (source slot in bits 0-4, bit 6
//   two-sided, byte 1 0xF0 the constant 0, byte 1 0x06 the point
//   coordinates, t upward with bit 12); dword 11 the flat inputs;
// - windower 0x7814: dword 1 bit 29 dispatches fragment threads (without
//   them the depth and stencil tests still run);
// - setup 0x7813 dword 1 bit 1: the viewport transform; clear, the
//   vertices' positions are window coordinates already (the clears draw
//   so, with a viewport of zero scale);
// - fragment shader 0x7820 dword 4: bit 8 fast clear, bit 6 resolve;
// - windower dword 1 bit 30 a depth clear, 28 and 27 the depth and
//   hierarchical-depth resolves; setup dword 1 bit 0 the front winding;
// - multisample 0x790D: dword 1 bits 1-3 the sample count code (0 one
//   sample, 1 two, 2 four, 3 eight), dwords 2 and 3 one byte per sample
//   (sample 0 in the low byte of dword 2), x in the high nibble and y in
//   the low one, in sixteenths of a pixel from its top-left corner;
// - sample mask 0x7818: dword 1 bit s lets sample s be written;
// - windower dword 1 bits 0-1 the multisample rasterization mode: 0 and 2
//   test each pixel at its centre and cover all its samples (the clears
//   draw with 2), 3 tests each sample at its position.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "sim/eu/thread_cache.h"
#include "sim/gpu/clear_ops.h"
#include "sim/gpu/clipper.h"
#include "sim/gpu/fragment_output.h"
#include "sim/gpu/fragment_stage.h"
#include "sim/gpu/geometry_stage.h"
#include "sim/gpu/output_merger.h"
#include "sim/gpu/rasterizer.h"
#include "sim/gpu/sampler.h"
#include "sim/gpu/stages.h"
#include "sim/gpu/stream_output.h"
#include "sim/gpu/tessellation_stage.h"
#include "sim/gpu/typed_surfaces.h"
#include "sim/gpu/vertex_stage.h"

namespace simgpu {

namespace {

enum : uint32_t {
    kLines = 2,
    kTriangleList = 4,
    kLineStrip = 3,
    kQuadList = 7,
    kQuadStrip = 8,
    kPolygon = 14,
    kLineListAdjacency = 9,
    kLineStripAdjacency = 10,
    kTriangleListAdjacency = 11,
    kTriangleStripAdjacency = 12,
    kRectangleList = 15,
    kFirstPatchList = 32,
    kLineLoop = 16,
};

// Vertices a run fetches and shades at a time.
constexpr uint32_t kRunChunk = 4096;
// Geometry inputs the geometry stage takes at a time (even, so its threads
// pair the inputs of a run as over the whole run).
constexpr uint32_t kGeometryBatch = 256;
// Primitives past which those made so far go on to the stream-output and
// fragment stages at the end of a run, a patch or a batch of geometry
// inputs.
constexpr size_t kPrimitiveBatch = 4096;

// A primitive's vertex: the entry of the draw's shaded chunk it refers to
// (so assembly copies no entry), or one of its own (a clipped, tessellated
// or geometry-stage vertex). A reference stays valid while the chunk holds
// it; `Own` copies it in before the chunk is shaded over.
class EntryRef {
  public:
    EntryRef() = default;
    static EntryRef To(const VertexEntry& e) {
        EntryRef r;
        r.ref_ = &e;
        return r;
    }
    EntryRef& operator=(const VertexEntry& e) {
        own_ = e;
        ref_ = nullptr;
        return *this;
    }
    EntryRef& operator=(VertexEntry&& e) {
        own_ = std::move(e);
        ref_ = nullptr;
        return *this;
    }
    const VertexEntry& get() const { return ref_ != nullptr ? *ref_ : own_; }
    operator const VertexEntry&() const { return get(); }
    bool empty() const { return get().empty(); }
    size_t size() const { return get().size(); }
    const ElementValue& operator[](size_t i) const { return get()[i]; }
    // The entry to change in place, copied in first if it is a reference.
    VertexEntry* Mutable() {
        Own();
        return &own_;
    }
    void Own() {
        if (ref_ == nullptr) return;
        own_ = *ref_;
        ref_ = nullptr;
    }

  private:
    const VertexEntry* ref_ = nullptr;
    VertexEntry own_;
};

struct Triangle {
    EntryRef v[3];
    // Three corners of a rectangle of a rectangle list, not a triangle.
    bool rectangle = false;
    // The vertex whose values flat inputs take; -1 where no select applies.
    int32_t provoking = -1;
    // 1 for a point (v holds its vertex thrice), 2 for a line (its two
    // vertices, then the first again).
    uint32_t corners = 3;
    // The provoking vertex as the vertex stage wrote it, whose values flat
    // inputs take, when it is not one of v: a clipped primitive's, or a
    // quad's last vertex for its first triangle; else empty.
    VertexEntry flat = {};
    // The primitive's number in its draw's instance (a quad's or polygon's
    // triangles share it; behind the tessellation stages, its patch's),
    // which a primitive-id entry of the attribute setup gives the fragment
    // inputs; 0 behind the geometry stage.
    uint32_t primitiveId = 0;
    // A line strip's or loop's segment after its first: the line stipple
    // counts on from the segment before.
    bool continues = false;
    // The geometry stage's output stream: only stream 0 is rasterised.
    uint32_t stream = 0;
    // The render-target array index the geometry stage wrote into the
    // first vertex's header (slot 0 dword 1); 0 behind the other stages.
    uint32_t layer = 0;
    // The viewport index it wrote there (slot 0 dword 2): the viewport,
    // scissor rectangle and colour-calculator depth range the primitive
    // takes; 0 behind the other stages.
    uint32_t viewport = 0;
    // A point or an edge drawn for a back-facing triangle of a point or
    // wireframe fill mode: it shades and tests as the back face.
    bool backFace = false;
    // Bit k: the edge from v[k] to v[k + 1] is a boundary edge of the
    // primitive the triangle is part of, drawn (and v[k] drawn) by the
    // wireframe and point fill modes; a quad's diagonal and a polygon's
    // inner edges are not, nor an edge whose first vertex's edge flag is 0.
    uint32_t edges = 7;
    // The depth offset of the polygon the triangle (or the edge or vertex
    // drawn for it) belongs to, added to its window depths.
    float depthOffset = 0;
    // A piece of a rectangle the clipper cut: a triangle drawn as its
    // rectangle is, neither culled nor back-facing, solid and without a
    // depth offset.
    bool rectanglePiece = false;
    // The weights the non-perspective barycentric sets take at v: other
    // than the vertices' own for a piece the clipper cut.
    NonPerspectiveWeights nonPerspective;
};

// A run's vertices, fetched and shaded kRunChunk at a time in order as
// assembly reaches them, so a draw's memory does not grow with its vertices.
// A primitive's vertices (a patch's control points, a geometry input with
// its adjacency) lie within the last two chunks, except a fan's, polygon's
// or loop's first vertex, kept on its own. Chunks start at the run's first
// vertex and are even, so the vertex stage pairs the vertices as for the run
// shaded whole; a run of one chunk is. Before each chunk after the first,
// `flush` takes what the vertices of the chunks before it made.
// The vertices a run shaded, kept by the draw after the run ends: its
// primitives refer to them until they go on to the later stages or own
// copies before the next run is shaded over them.
struct ShadedChunks {
    std::vector<VertexEntry> chunks[2];
    std::vector<uint8_t> flags[2];
    VertexEntry first, empty;
};

class ShadedRun {
  public:
    using Shade = std::function<std::string(uint32_t first, uint32_t count,
                                            std::vector<VertexEntry>*, std::vector<uint8_t>*)>;
    using Flush = std::function<std::string()>;

    ShadedRun(uint32_t count, Shade shade, Flush flush, ShadedChunks* store)
        : count_(count),
          shade_(std::move(shade)),
          flush_(std::move(flush)),
          chunks_(store->chunks),
          flags_(store->flags),
          first_(store->first),
          empty_(store->empty) {}

    // Shades the first chunk, as a run shaded whole is before assembly.
    std::string Start() { return Reach(0); }

    const VertexEntry& At(uint32_t i) {
        if (i == 0 && hasFirst_) return first_;
        const uint32_t c = i / kRunChunk;
        if (fault_.empty() && c > shaded_) fault_ = Reach(c);
        const uint32_t slot = c % 2;
        if (!fault_.empty() || c + 1 < shaded_ || i % kRunChunk >= chunks_[slot].size()) {
            if (fault_.empty()) fault_ = "vertex " + std::to_string(i) + " behind the kept chunks";
            return empty_;
        }
        return chunks_[slot][i % kRunChunk];
    }

    uint8_t Flag(uint32_t i) {
        if (i == 0 && hasFirst_) return firstFlag_;
        At(i);
        const uint32_t slot = (i / kRunChunk) % 2;
        return fault_.empty() && i % kRunChunk < flags_[slot].size() ? flags_[slot][i % kRunChunk]
                                                                     : 1;
    }

    // The first fault of the run so far.
    const std::string& Fault() const { return fault_; }

    // Shades the chunks assembly did not reach (a trailing part of a
    // primitive), as a run shaded whole does; the first fault of the run.
    const std::string& Finish() {
        if (fault_.empty() && count_ > 0) fault_ = Reach((count_ - 1) / kRunChunk);
        return fault_;
    }

  private:
    // Shades chunks up to c in order.
    std::string Reach(uint32_t c) {
        for (uint32_t k = started_ ? shaded_ + 1 : 0; k <= c; ++k) {
            const uint32_t first = k * kRunChunk;
            if (first >= count_ && k > 0) break;
            if (k > 0) {
                std::string f = flush_();
                if (!f.empty()) return f;
            }
            const uint32_t n = std::min(kRunChunk, count_ - first);
            std::string f = shade_(first, n, &chunks_[k % 2], &flags_[k % 2]);
            if (!f.empty()) return f;
            shaded_ = k;
            started_ = true;
            if (k == 0 && count_ > kRunChunk && !chunks_[0].empty()) {
                first_ = chunks_[0][0];
                firstFlag_ = flags_[0][0];
                hasFirst_ = true;
            }
        }
        return "";
    }

    uint32_t count_;
    Shade shade_;
    Flush flush_;
    std::vector<VertexEntry>* chunks_;
    std::vector<uint8_t>* flags_;
    uint32_t shaded_ = 0;  // the last chunk shaded
    bool started_ = false, hasFirst_ = false;
    VertexEntry& first_;
    const VertexEntry& empty_;
    uint8_t firstFlag_ = 1;
    std::string fault_;
};

class Draw {
  public:
    // The chunks' and inputs' storage is the thread's, kept from its draw
    // before (a draw of points is often a few vertices), and handed back
    // at the end; a draw inside a draw makes its own.
    explicit Draw(const Pipelines& p) : p_(p), c_(p.context) {
        kept_ = ThreadCache<KeptStorage>();
        if (kept_ == nullptr || kept_->inUse) {
            kept_ = nullptr;
            return;
        }
        kept_->inUse = true;
        SwapKeptStorage();
    }
    ~Draw() {
        if (kept_ == nullptr) return;
        SwapKeptStorage();
        kept_->inUse = false;
    }
    Draw(const Draw&) = delete;
    Draw& operator=(const Draw&) = delete;

    std::string Run(const DrawCounts& draw) {
        std::string fault = Topology(draw.topology);
        if (fault.empty()) fault = Vertices(draw);
        if (fault.empty() && draw.topology != kRectangleList) fault = StreamOut();
        std::erase_if(triangles_, [](const Triangle& t) { return t.stream != 0; });
        if (fault.empty() && !RenderingDisabled(c_)) fault = Fragments();
        return fault;
    }

  private:
    const std::vector<uint32_t>* Command(uint32_t key, size_t length) const {
        const auto it = c_.commands.find(key);
        if (it == c_.commands.end() || it->second.size() != length) return nullptr;
        return &it->second;
    }

    // The assembled primitives, before clipping, to the stream-output stage.
    // A triangle is written turned (its winding kept) so that the vertex
    // whose values its flat inputs take sits where a triangle list's select
    // reads it: the captured triangles drawn again as a list shade flat as
    // the primitive did (a fan's or polygon's triangles and a quad strip's
    // take another vertex than a list's select names).
    std::string StreamOut() const {
        std::vector<StreamPrimitive> primitives;
        const int32_t listSelect = ProvokingVertex(kTriangleList);
        for (const Triangle& t : triangles_) {
            uint32_t first = 0;
            if (t.corners == 3 && !t.rectangle && t.flat.empty() && t.provoking >= 0 &&
                listSelect >= 0) {
                first = static_cast<uint32_t>(t.provoking - listSelect + 3) % 3;
            }
            primitives.push_back({{&t.v[first].get(), &t.v[(first + 1) % 3].get(),
                                   &t.v[(first + 2) % 3].get()},
                                  t.corners,
                                  t.stream});
        }
        return StreamOutput(p_, primitives);
    }

    std::string Topology(uint32_t topology) const {
        if (IsTriangleTopology(topology) || topology == kRectangleList ||
            IsPointTopology(topology) || AssembleLines(topology, 0, [](uint32_t, uint32_t) {}))
            return "";
        // Patch lists of 1 to 32 control points reach only the tessellation
        // stages.
        if (topology >= kFirstPatchList && topology < kFirstPatchList + 32) {
            if (Tessellating()) return "";
            return "patch list topology " + std::to_string(topology) +
                   " without the tessellation stages";
        }
        // Without a geometry stage the adjacency topologies draw their
        // lines and triangles, the adjacent vertices dropped; other codes
        // reach only a geometry stage.
        const std::vector<uint32_t>* gs = Command(0x7811, 7);
        if (gs != nullptr && ((*gs)[5] & 1) != 0 &&
            AssembleGeometryInputs(topology, 0, [](const std::vector<uint32_t>&) {}))
            return "";
        return "topology " + std::to_string(topology) + " not modelled";
    }

    // The push constants a command points at, whole registers: buffers 0 to
    // 3 in order, each buffer's registers after the previous buffer's.
    std::string PushConstants(uint32_t key, std::vector<uint8_t>* out) const {
        out->clear();
        const std::vector<uint32_t>* command = Command(key, 7);
        if (command == nullptr) return "";
        const std::vector<uint32_t>& d = *command;
        const uint32_t units[4] = {d[1] & 0xFFFF, d[1] >> 16, d[2] & 0xFFFF, d[2] >> 16};
        for (uint32_t b = 0; b < 4; ++b) {
            if (units[b] == 0) continue;
            const uint64_t address = c_.bases[2] + (d[3 + b] & ~0x1Fu);
            const size_t at = out->size();
            out->resize(at + 32 * uint64_t{units[b]});
            if (!p_.memory.Read(address, out->data() + at, 32 * uint64_t{units[b]})) {
                return "push constants at " + Hex(address) + ", outside the batch's objects";
            }
        }
        return "";
    }

    // The dynamic-state block a pointer command names.
    // The `size` bytes at `offset` in the block a pointer command names.
    std::string Block(uint32_t key, uint32_t mask, void* out, uint64_t size, const char* what,
                      uint64_t offset = 0) const {
        const std::vector<uint32_t>* command = Command(key, 2);
        if (command == nullptr) return std::string("no ") + what;
        const uint64_t address = c_.bases[2] + ((*command)[1] & ~mask) + offset;
        if (!p_.memory.Read(address, out, size)) {
            return std::string(what) + " at " + Hex(address) + ", outside the batch's objects";
        }
        return "";
    }

    std::string Index(const DrawCounts& draw, uint32_t i, uint32_t* index) const {
        if (!draw.indexed) {
            *index = draw.start + i;
            return "";
        }
        const std::vector<uint32_t>* command = Command(0x780A, 3);
        if (command == nullptr) return "indexed draw without an index buffer";
        const uint32_t size = 1u << (((*command)[0] >> 8) & 3);
        if (size == 8) return "index size code 3";
        const uint64_t address = (*command)[1] + uint64_t{draw.start + i} * size;
        uint32_t value = 0;
        // Indices past the buffer's end read as 0.
        if (address + size - 1 <= (*command)[2] && !p_.memory.Read(address, &value, size)) {
            return "index fetch from " + Hex(address) + ", outside the batch's objects";
        }
        *index = value;
        return "";
    }

    // The index buffer's cut index: with its cut-index enable (dword 0 bit
    // 10) an index of all ones for the index size is no vertex: it ends the
    // primitive, and the topology starts again after it.
    bool CutIndex(const DrawCounts& draw, uint32_t* cutIndex) const {
        const std::vector<uint32_t>* command = draw.indexed ? Command(0x780A, 3) : nullptr;
        const bool cut = command != nullptr && (((*command)[0] >> 10) & 1) != 0;
        const uint32_t size = command != nullptr ? 1u << (((*command)[0] >> 8) & 3) : 4;
        *cutIndex = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
        return cut;
    }

    // Reads every index of the draw once, so that a fault fails the draw
    // before any of it is drawn; the indices are read again as the runs are
    // drawn, and nothing the size of the draw is kept.
    std::string CheckIndices(const DrawCounts& draw) const {
        if (!draw.indexed) return "";  // sequential indices read nothing
        for (uint32_t i = 0; i < draw.vertices; ++i) {
            uint32_t index = 0;
            const std::string fault = Index(draw, i, &index);
            if (!fault.empty()) return fault;
        }
        return "";
    }

    // The draw's runs between its cut indices, one at a time (first
    // position, count); a draw with none but cut indices, or no vertices,
    // has one empty run.
    class IndexRuns {
      public:
        IndexRuns(const Draw& d, const DrawCounts& draw) : d_(d), draw_(draw) {
            cut_ = d.CutIndex(draw, &cutIndex_);
        }
        bool Next(uint32_t* first, uint32_t* count) {
            if (done_) return false;
            uint32_t start = next_;
            for (uint32_t i = next_; cut_ && i < draw_.vertices; ++i) {
                uint32_t index = 0;
                d_.Index(draw_, i, &index);
                if (index != cutIndex_) continue;
                if (i > start) {
                    *first = start;
                    *count = i - start;
                    next_ = i + 1;
                    any_ = true;
                    return true;
                }
                start = i + 1;
            }
            done_ = true;
            if (draw_.vertices <= start && any_) return false;
            *first = start;
            *count = draw_.vertices - start;
            return true;
        }

      private:
        const Draw& d_;
        const DrawCounts& draw_;
        bool cut_ = false, done_ = false, any_ = false;
        uint32_t cutIndex_ = 0, next_ = 0;
    };

    // Whether either tessellation stage is enabled: the control command's
    // dword 2 bit 31 (the stage has code), the evaluation command's dword 5
    // bit 0.
    bool Tessellating() const {
        const std::vector<uint32_t>* hs = Command(0x781B, 7);
        const std::vector<uint32_t>* ds = Command(0x781D, 6);
        return (hs != nullptr && ((*hs)[2] >> 31) != 0) || (ds != nullptr && ((*ds)[5] & 1) != 0);
    }

    // The tessellation stages' commands, push constants (0x7819, 0x781A),
    // binding tables (0x7827, 0x7828) and samplers (0x782C, 0x782D).
    std::string TessellationState(TessellationStageState* state, BoundBuffers* bound,
                                  std::unique_ptr<TextureSampler> samplers[2]) const {
        const std::vector<uint32_t>* hs = Command(0x781B, 7);
        const std::vector<uint32_t>* ds = Command(0x781D, 6);
        const std::vector<uint32_t>* te = Command(0x781C, 4);
        if (hs == nullptr || ds == nullptr || te == nullptr) {
            return "tessellation without the control, evaluation and tessellator commands";
        }
        std::memcpy(state->control, hs->data(), sizeof state->control);
        std::memcpy(state->evaluation, ds->data(), sizeof state->evaluation);
        std::memcpy(state->tessellator, te->data(), sizeof state->tessellator);
        state->kernelBase = c_.bases[4];
        std::string fault = PushConstants(0x7819, &state->controlConstants);
        if (fault.empty()) fault = PushConstants(0x781A, &state->evaluationConstants);
        if (!fault.empty()) return fault;
        LoadTessellationTables(bound);
        const uint32_t keys[2][2] = {{0x7827, 0x782C}, {0x7828, 0x782D}};
        for (uint32_t k = 0; k < 2; ++k) {
            const std::vector<uint32_t>* table = Command(keys[k][0], 2);
            if (table != nullptr)
                (k == 0 ? state->controlSurfaces : state->evaluationSurfaces) = &bound[k].Data();
            samplers[k] = Sampler(table != nullptr, table != nullptr ? (*table)[1] : 0, keys[k][1]);
            (k == 0 ? state->controlSampler : state->evaluationSampler) = samplers[k].get();
        }
        return "";
    }

    // Reads the buffers of the tessellation stages' binding tables (0x7827,
    // 0x7828). The entry-count fields of these two commands (control dword
    // 1, evaluation dword 2, bits 18-25) only ask for a prefetch, and the
    // driver leaves them 0: a kernel reads any entry of the table its
    // pointer names, as a compute kernel does.
    void LoadTessellationTables(BoundBuffers* bound) const {
        constexpr uint32_t kTableReach = 256;
        const uint32_t keys[2] = {0x7827, 0x7828};
        for (uint32_t k = 0; k < 2; ++k) {
            const std::vector<uint32_t>* table = Command(keys[k], 2);
            if (table != nullptr) bound[k].Load(p_, (*table)[1], kTableReach);
        }
    }

    std::string Vertices(const DrawCounts& drawn) {
        topology_ = drawn.topology;
        const std::vector<uint32_t>* vs = Command(0x7810, 6);
        if (vs == nullptr) return "no vertex-shader command";
        const bool tessellating = Tessellating();
        TessellationStageState tessState;
        BoundBuffers tessBound[2];
        std::unique_ptr<TextureSampler> tessSamplers[2];
        if (tessellating) {
            if (drawn.topology < kFirstPatchList || drawn.topology >= kFirstPatchList + 32)
                return "topology " + std::to_string(drawn.topology) +
                       " into the tessellation stages";
            const std::string fault = TessellationState(&tessState, tessBound, tessSamplers);
            if (!fault.empty()) return fault;
        }
        // After the tessellation stages the draw goes on as a list of their
        // primitives.
        DrawCounts draw = drawn;
        const std::vector<uint32_t>* gs = Command(0x7811, 7);
        const bool geometry = gs != nullptr && ((*gs)[5] & 1) != 0;
        std::vector<VertexElement> elements;
        std::vector<VertexBuffer> buffers;
        const auto e = c_.commands.find(0x7809);
        const auto b = c_.commands.find(0x7808);
        if (e == c_.commands.end()) return "no vertex elements";
        std::string fault = DecodeVertexElements(e->second, &elements);
        if (fault.empty() && b != c_.commands.end())
            fault = DecodeVertexBuffers(b->second, &buffers);
        if (fault.empty()) fault = PushConstants(0x7815, &vertex_.constants);
        if (!fault.empty()) return fault;
        std::memcpy(vertex_.command, vs->data(), sizeof vertex_.command);
        vertex_.kernelBase = c_.bases[4];
        BoundBuffers bound;
        const std::vector<uint32_t>* table = Command(0x7826, 2);
        if (table != nullptr) {
            bound.Load(p_, (*table)[1], ((*vs)[2] >> 18) & 0xFF);
            vertex_.surfaces = &bound.Data();
        }
        const std::unique_ptr<TextureSampler> sampler =
            Sampler(table != nullptr, table != nullptr ? (*table)[1] : 0, 0x782B);
        vertex_.sampler = sampler.get();
        // The geometry stage's push constants 0x7816, binding table 0x7829
        // and samplers 0x782E.
        GeometryStageState geometryState;
        BoundBuffers geometryBound;
        std::unique_ptr<TextureSampler> geometrySampler;
        if (geometry) {
            std::memcpy(geometryState.command, gs->data(), sizeof geometryState.command);
            geometryState.kernelBase = c_.bases[4];
            geometryState.drawTopology = draw.topology;
            if (tessellating) {
                const uint32_t output = (tessState.tessellator[1] >> 8) & 3;
                geometryState.drawTopology = output == 0 ? 1 : output == 1 ? 2 : 4;
            }
            fault = PushConstants(0x7816, &geometryState.constants);
            if (!fault.empty()) return fault;
            const std::vector<uint32_t>* gsTable = Command(0x7829, 2);
            if (gsTable != nullptr) {
                geometryBound.Load(p_, (*gsTable)[1], ((*gs)[2] >> 18) & 0xFF);
                geometryState.surfaces = &geometryBound.Data();
            }
            geometrySampler =
                Sampler(gsTable != nullptr, gsTable != nullptr ? (*gsTable)[1] : 0, 0x782E);
            geometryState.sampler = geometrySampler.get();
        }
        fault = CheckIndices(drawn);
        if (!fault.empty()) return fault;
        // The stages' buffers, written back before the primitives made so
        // far go on to the later stages and read again after, as between two
        // draws.
        const std::vector<uint32_t>* gsTable = geometry ? Command(0x7829, 2) : nullptr;
        const auto storeBuffers = [&] {
            std::string f = bound.Store(p_);
            if (f.empty() && geometry) f = geometryBound.Store(p_);
            for (uint32_t k = 0; k < 2 && f.empty() && tessellating; ++k)
                f = tessBound[k].Store(p_);
            return f;
        };
        const auto loadBuffers = [&] {
            if (table != nullptr) bound.Load(p_, (*table)[1], ((*vs)[2] >> 18) & 0xFF);
            if (gsTable != nullptr) geometryBound.Load(p_, (*gsTable)[1], ((*gs)[2] >> 18) & 0xFF);
            if (tessellating) LoadTessellationTables(tessBound);
        };
        // Hands the primitives made so far to the stream-output and fragment
        // stages, after the geometry inputs waiting have run.
        const auto flushPrimitives = [&]() -> std::string {
            std::string f = RunGeometryInputs(&geometryState, true);
            if (!f.empty() || triangles_.empty()) return f;
            f = storeBuffers();
            if (f.empty() && drawn.topology != kRectangleList) f = StreamOut();
            std::erase_if(triangles_, [](const Triangle& t) { return t.stream != 0; });
            if (f.empty() && !RenderingDisabled(c_)) f = Fragments();
            triangles_.clear();
            loadBuffers();
            return f;
        };
        for (uint32_t instance = 0; instance < draw.instances; ++instance) {
            // The primitive ids of the geometry stage go on across the runs.
            primitiveBase_ = 0;
            IndexRuns runs(*this, drawn);
            for (uint32_t runFirst = 0, runCount = 0; runs.Next(&runFirst, &runCount);) {
                draw = drawn;
                draw.vertices = runCount;
                topology_ = draw.topology;
                // A fetch of one vertex of the run, its inputs and edge flag:
                // component 0 of the element with the edge-flag bit, 1
                // without one.
                const auto fetch = [&](uint32_t i, std::vector<ElementValue>* in,
                                       uint8_t* edgeFlag) {
                    uint32_t index = 0;
                    std::string f = Index(drawn, runFirst + i, &index);
                    if (!f.empty()) return f;
                    const uint32_t vertex = index + static_cast<uint32_t>(drawn.baseVertex);
                    f = FetchVertex(p_.memory, elements, buffers, vertex, instance,
                                                draw.startInstance, vertex, instance, in);
                    *edgeFlag = 1;
                    for (size_t k = 0; k < elements.size() && k < in->size(); ++k) {
                        if (elements[k].edgeFlag) *edgeFlag = (*in)[k][0] != 0 ? 1 : 0;
                    }
                    return f;
                };
                const auto shade = [&](uint32_t first, uint32_t count,
                                       std::vector<VertexEntry>* out,
                                       std::vector<uint8_t>* flags) {
                    // The inputs' storage is kept for the next chunk.
                    std::vector<std::vector<ElementValue>>& inputs = shadeInputs_;
                    inputs.resize(count);
                    flags->assign(count, 1);
                    for (uint32_t i = 0; i < count; ++i) {
                        std::string f = fetch(first + i, &inputs[i], &(*flags)[i]);
                        if (!f.empty()) return f;
                    }
                    return RunVertexStage(p_.memory, p_.device.family, vertex_, inputs, &p_.result,
                                          out);
                };
                if (runCount > kRunChunk) {
                    // A fetch fault fails the draw before any of it is drawn,
                    // as for a run shaded whole. Where the run's vertex range
                    // reads inside the batch's objects, no fetch faults (the
                    // indices were read without one); else each vertex is
                    // fetched to find the first fault.
                    uint32_t low = ~0u, high = 0;
                    for (uint32_t i = 0; i < runCount; ++i) {
                        uint32_t index = 0;
                        fault = Index(drawn, runFirst + i, &index);
                        if (!fault.empty()) return fault;
                        const uint32_t vertex = index + static_cast<uint32_t>(drawn.baseVertex);
                        low = std::min(low, vertex);
                        high = std::max(high, vertex);
                    }
                    if (!FetchesWithoutFault(p_.memory, elements, buffers, low, high, instance,
                                             draw.startInstance)) {
                        std::vector<ElementValue> in;
                        uint8_t flag = 0;
                        for (uint32_t i = 0; i < runCount; ++i) {
                            fault = fetch(i, &in, &flag);
                            if (!fault.empty()) return fault;
                        }
                    }
                }
                // Shading a chunk after the first hands the primitives
                // assembled so far on first, where no later stage of the
                // draw can see them otherwise.
                // The primitives of the run before still refer to its
                // vertices, which this run is shaded over.
                OwnEntries(0);
                ShadedRun run(runCount, shade, flushPrimitives, &runStore_);
                fault = run.Start();
                if (!fault.empty()) return fault;
                runInputs_ = 0;
                if (tessellating) {
                    fault = TessellatedRun(run, runCount, drawn.topology - kFirstPatchList + 1,
                                           &tessState, geometry ? &geometryState : nullptr,
                                           flushPrimitives);
                    if (fault.empty()) fault = RunGeometryInputs(&geometryState, false);
                } else if (geometry) {
                    // A batch of inputs runs once it is full; the inputs
                    // waiting when a chunk is shaded run first.
                    const bool known = AssembleGeometryInputs(
                        draw.topology, runCount, [&](const std::vector<uint32_t>& corners) {
                            if (!fault.empty()) return;
                            GeometryInput input;
                            for (uint32_t i : corners) input.vertices.push_back(&run.At(i));
                            fault = run.Fault();
                            input.primitiveId = primitiveBase_++;
                            if (fault.empty()) fault = QueueGeometryInput(&geometryState, input);
                            if (fault.empty() && triangles_.size() >= kPrimitiveBatch)
                                fault = flushPrimitives();
                        });
                    if (!known)
                        return "geometry input topology " + std::to_string(draw.topology) +
                               " not modelled";
                    if (fault.empty()) fault = run.Finish();
                    if (fault.empty()) fault = RunGeometryInputs(&geometryState, false);
                } else {
                    const bool flagged = draw.topology == kTriangleList ||
                                         draw.topology == kQuadList || draw.topology == kPolygon;
                    fault = Assemble(
                        draw.topology, runCount, flagged,
                        [&](uint32_t i) -> const VertexEntry& { return run.At(i); },
                        [&](uint32_t i) { return run.Flag(i); });
                    if (fault.empty()) fault = run.Finish();
                }
                if (fault.empty() && triangles_.size() >= kPrimitiveBatch)
                    fault = flushPrimitives();
                if (!fault.empty()) return fault;
            }
        }
        vertex_.surfaces = nullptr;
        vertex_.sampler = nullptr;
        return storeBuffers();
    }

    // The tessellation stages on a run's patches of `corners` control
    // points, patch by patch: each patch's primitives go on to the geometry
    // stage (with `geometry`, the patch's number their primitive id) or to
    // assembly before the next patch runs.
    template <class Flush>
    std::string TessellatedRun(ShadedRun& run, uint32_t count, uint32_t corners,
                               TessellationStageState* state, GeometryStageState* geometry,
                               const Flush& flushPrimitives) {
        std::vector<VertexEntry> points(corners);
        for (uint32_t p = 0; (p + 1) * uint64_t{corners} <= count; ++p) {
            for (uint32_t v = 0; v < corners; ++v) points[v] = run.At(p * corners + v);
            if (!run.Fault().empty()) return run.Fault();
            state->firstPatch = p;
            TessellatedPrimitives tessellated;
            std::string fault = RunTessellationStages(p_.memory, p_.device.family, *state, corners,
                                                      points, &p_.result, &tessellated);
            if (!fault.empty()) return fault;
            topology_ = tessellated.corners == 1   ? 1u
                        : tessellated.corners == 2 ? kLines
                                                   : kTriangleList;
            const std::vector<VertexEntry>& made = tessellated.vertices;
            const uint32_t n = static_cast<uint32_t>(made.size());
            if (geometry != nullptr) {
                AssembleGeometryInputs(topology_, n, [&](const std::vector<uint32_t>& indices) {
                    GeometryInput input;
                    for (uint32_t i : indices) input.vertices.push_back(&made[i]);
                    input.primitiveId = p;
                    if (fault.empty()) fault = QueueGeometryInput(geometry, input);
                });
                // The patch's vertices go with it: an odd input left over
                // waits on with its own copies.
                if (fault.empty()) fault = RunGeometryInputs(geometry, true);
            } else {
                // The stages' vertices carry no edge flags. The patch's
                // primitives take its number as their primitive id.
                const size_t first = triangles_.size();
                fault = Assemble(
                    topology_, n, false, [&](uint32_t i) -> const VertexEntry& { return made[i]; },
                    [](uint32_t) { return uint8_t{1}; });
                for (size_t k = first; k < triangles_.size(); ++k) triangles_[k].primitiveId = p;
                // The patch's vertices go with it.
                OwnEntries(first);
            }
            if (fault.empty() && triangles_.size() >= kPrimitiveBatch) fault = flushPrimitives();
            if (!fault.empty()) return fault;
        }
        // Control points past the last whole patch are shaded all the same.
        return run.Finish();
    }

    // The primitives of `count` vertices of a topology, assembled into
    // triangles_; `flagged` where the vertices' edge flags mark the
    // boundary edges.
    template <class At, class FlagOf>
    std::string Assemble(uint32_t topology, uint32_t count, bool flagged, const At& at,
                         const FlagOf& flag) {
        if (topology == kRectangleList) {
            // Flat inputs take the first corner's values.
            for (uint32_t i = 0; i + 3 <= count; i += 3)
                triangles_.push_back({{EntryRef::To(at(i)), EntryRef::To(at(i + 1)), EntryRef::To(at(i + 2))},
                                      true,
                                      0});
            return "";
        }
        const int32_t provoking = ProvokingVertex(topology);
        if (IsPointTopology(topology)) {
            for (uint32_t i = 0; i < count; ++i) {
                const EntryRef e = EntryRef::To(at(i));
                triangles_.push_back({{e, e, e}, false, 0, 1});
                triangles_.back().primitiveId = primitiveBase_++;
            }
            return "";
        }
        bool firstSegment = true;
        if (AssembleLines(topology, count, [&](uint32_t a, uint32_t b) {
                Triangle line{{EntryRef::To(at(a)), EntryRef::To(at(b)), EntryRef::To(at(a))},
                              false,
                              provoking,
                              2};
                line.continues =
                    !firstSegment && topology != kLines && topology != kLineListAdjacency;
                firstSegment = false;
                line.primitiveId = primitiveBase_++;
                triangles_.push_back(std::move(line));
            }))
            return "";
        // Quads and polygons take GL's provoking vertex whatever the
        // convention: a quad's last vertex (which both its triangles hold),
        // a polygon's first.
        const bool quads = topology == kQuadList || topology == kQuadStrip;
        bool firstTriangle = true;
        uint32_t previousQuad = 0;
        // A strip's odd triangle comes as (i + 1, i, i + 2), its winding
        // kept; under the first-vertex select it is turned to (i, i + 2,
        // i + 1), so that its first corner, the one the select names and
        // the one stream output writes first, is vertex i.
        const bool strip = topology == 5 || topology == kTriangleStripAdjacency;
        const bool leading = strip && provoking == 0;
        const bool assembled =
            AssembleTriangles(topology, count, [&](uint32_t a0, uint32_t b0, uint32_t c0) {
                const bool turned = leading && a0 > b0;
                const uint32_t a = turned ? b0 : a0, b = turned ? c0 : b0, c = turned ? a0 : c0;
                Triangle t{{EntryRef::To(at(a)), EntryRef::To(at(b)), EntryRef::To(at(c))}, false, provoking};
                // A quad's two triangles are one primitive (a strip's quad
                // starts at its triangles' first vertex, a list's at the
                // multiple of 4 below it); a polygon is one primitive.
                const uint32_t quad = topology == kQuadList ? a - a % 4 : a;
                const bool sameQuad = quads && !firstTriangle && quad == previousQuad;
                if (!sameQuad && (topology != kPolygon || firstTriangle)) ++primitiveBase_;
                t.primitiveId = primitiveBase_ - 1;
                firstTriangle = false;
                previousQuad = quad;
                if (topology == kPolygon) t.provoking = 0;
                if (quads) {
                    const uint32_t last = quad + 3;
                    t.provoking = b == last ? 1 : c == last ? 2 : 0;
                    if (a != last && b != last && c != last) t.flat = at(last);
                }
                // The boundary edges: a quad's outline (strips split (i,
                // i+1, i+3), (i, i+3, i+2), lists (i, i+1, i+3), (i+1, i+2,
                // i+3)), a polygon's outline.
                const uint32_t corner[3] = {a, b, c};
                t.edges = 0;
                for (uint32_t k = 0; k < 3; ++k) {
                    const uint32_t from = corner[k], to = corner[(k + 1) % 3];
                    bool boundary = true;
                    if (topology == kQuadList) {
                        boundary = !((from == quad + 1 && to == quad + 3) ||
                                     (to == quad + 1 && from == quad + 3));
                    } else if (topology == kQuadStrip) {
                        boundary = !((from == a && to == a + 3) || (to == a && from == a + 3));
                    } else if (topology == kPolygon) {
                        boundary = to == from + 1 || (to == 0 && from + 1 == count);
                    }
                    if (boundary && flagged && from < count) boundary = flag(from) != 0;
                    if (boundary) t.edges |= 1u << k;
                }
                triangles_.push_back(std::move(t));
            });
        if (!assembled) return "topology " + std::to_string(topology) + " not modelled";
        return "";
    }

    // The vertices of triangles_ from `first` on copied into them.
    void OwnEntries(size_t first) {
        for (size_t k = first; k < triangles_.size(); ++k)
            for (EntryRef& v : triangles_[k].v) v.Own();
    }

    // Queues a geometry input; a full batch runs.
    std::string QueueGeometryInput(GeometryStageState* state, const GeometryInput& input) {
        waiting_.push_back(input);
        return waiting_.size() >= kGeometryBatch ? RunGeometryInputs(state, false) : "";
    }

    // The geometry stage on the inputs waiting. With `even` the last of an
    // odd count waits on (its vertices copied, as what they point at may
    // go), so the stage's threads pair a run's inputs as over the whole run.
    std::string RunGeometryInputs(GeometryStageState* state, bool even) {
        if (waiting_.empty()) return "";
        GeometryInput last;
        std::vector<VertexEntry> kept;
        const bool hold = even && waiting_.size() % 2 == 1;
        if (hold) {
            last = std::move(waiting_.back());
            waiting_.pop_back();
            for (const VertexEntry* v : last.vertices) kept.push_back(*v);
        }
        state->firstInput = runInputs_;
        const std::string fault = waiting_.empty() ? "" : Geometry(*state, waiting_);
        runInputs_ += static_cast<uint32_t>(waiting_.size());
        waiting_.clear();
        if (hold) {
            held_ = std::move(kept);
            for (size_t k = 0; k < held_.size(); ++k) last.vertices[k] = &held_[k];
            waiting_.push_back(std::move(last));
        }
        return fault;
    }

    // The geometry stage on input primitives of one instance; the
    // primitives its threads emit. Streams other than 0 only reach the
    // stream-output stage.
    std::string Geometry(const GeometryStageState& state,
                         const std::vector<GeometryInput>& inputs) {
        std::vector<GeometryPrimitive> emitted;
        const std::string fault =
            RunGeometryStage(p_.memory, p_.device.family, state, inputs, &p_.result, &emitted);
        if (!fault.empty()) return fault;
        const int32_t stripTriangles = ProvokingVertex(5), stripLines = ProvokingVertex(kLineStrip);
        for (GeometryPrimitive& g : emitted) {
            Triangle t;
            t.stream = g.stream;
            if (!g.vertices.empty() && !g.vertices[0].empty()) {
                t.layer = g.vertices[0][0][1];
                t.viewport = g.vertices[0][0][2];
            }
            if (g.vertices.size() == 1) {
                t.v[0] = t.v[1] = t.v[2] = g.vertices[0];
                t.provoking = 0;
                t.corners = 1;
            } else if (g.vertices.size() == 2) {
                t.v[0] = g.vertices[0];
                t.v[1] = g.vertices[1];
                t.v[2] = g.vertices[0];
                t.provoking = stripLines;
                t.corners = 2;
            } else {
                for (uint32_t k = 0; k < 3; ++k) t.v[k] = std::move(g.vertices[k]);
                t.provoking = stripTriangles;
            }
            triangles_.push_back(std::move(t));
        }
        return "";
    }

    // The sampler of a stage's binding table and sampler-state pointer
    // (dword 1 bits 5-31 the offset from the dynamic-state base).
    std::unique_ptr<TextureSampler> Sampler(bool hasTable, uint32_t bindingTable,
                                            uint32_t pointerKey) const {
        const std::vector<uint32_t>* pointer = Command(pointerKey, 2);
        return std::make_unique<TextureSampler>(p_.memory, p_.device.family, c_.bases[1], hasTable,
                                                bindingTable, c_.bases[2], pointer != nullptr,
                                                pointer != nullptr ? (*pointer)[1] : 0);
    }

    // The provoking vertex of the topology's triangles, by the setup
    // command's selects (dword 3 bits 29-30 for lists and strips, 25-26
    // for fans): 0, 1 or 2; -1 where it is not modelled.
    int32_t ProvokingVertex(uint32_t topology) const {
        const std::vector<uint32_t>* setup = Command(0x7813, 7);
        if (setup == nullptr) return -1;
        // The adjacency topologies, their adjacent vertices dropped, take
        // the selects of the lists and strips they leave.
        const bool triangles = topology == 4 || topology == 5 ||
                               topology == kTriangleListAdjacency ||
                               topology == kTriangleStripAdjacency;
        const bool lines = topology == kLines || topology == kLineStrip ||
                           topology == kLineLoop || topology == kLineListAdjacency ||
                           topology == kLineStripAdjacency;
        const uint32_t shift = triangles ? 29 : topology == 6 ? 25 : lines ? 27 : 0;
        const uint32_t select = shift != 0 ? ((*setup)[3] >> shift) & 3 : 3;
        return select < 3 ? static_cast<int32_t>(select) : -1;
    }

    // The multisample state of the draw, handed to the output merger.
    std::string Multisample(const std::vector<uint32_t>& windower) {
        SamplePattern pattern;
        const std::vector<uint32_t>* ms = Command(0x790D, 4);
        const uint32_t code = ms != nullptr ? ((*ms)[1] >> 1) & 7 : 0;
        if (code > 3) return "multisample sample-count code " + std::to_string(code);
        pattern.count = 1u << code;
        for (uint32_t k = 0; k < pattern.count && ms != nullptr; ++k) {
            const uint32_t byte = ((*ms)[2 + k / 4] >> (8 * (k % 4))) & 0xFF;
            pattern.x[k] = static_cast<uint8_t>(byte >> 4);
            pattern.y[k] = static_cast<uint8_t>(byte & 15);
        }
        if (pattern.count == 1) pattern.x[0] = pattern.y[0] = 8;
        const std::vector<uint32_t>* mask = Command(0x7818, 2);
        const uint32_t mode = windower[1] & 3;
        if (mode == 1)
            return "multisample rasterization mode " + std::to_string(mode) + " not modelled";
        merger_.UseSamples(pattern, mask != nullptr ? (*mask)[1] : ~0u, mode == 3);
        return "";
    }

    // The sample pattern the rasterizer tests: the draw's own in the
    // multisample rasterization mode, else the pixel centre.
    SamplePattern RasterPattern() const {
        return merger_.PerSample() ? merger_.Pattern() : SamplePattern{};
    }

    struct ViewportState {
        float entry[16] = {};
        PixelRect clip;
        float depthRange[2] = {0, 1};
        bool used = false;  // read for a primitive (entry 0 always)
    };

    // The viewports primitives may take: indexes 0 to the clip command's
    // dword 3 bits 0-3, each with its viewport entry (64 bytes), the window
    // area its pixels may reach (its scissor rectangle, 8 bytes, within the
    // drawing rectangle) and, under a depth clamp, its colour-calculator
    // viewport (8 bytes). Also the drawing rectangle's origin (dword 3: x in
    // bits 0-15, y in 16-31), which offsets every primitive's window
    // coordinates.
    std::string LoadViewports(const std::vector<uint32_t>& clipper) {
        const std::vector<uint32_t>* rectangle = Command(0x7900, 4);
        if (rectangle == nullptr) return "no drawing rectangle";
        originX_ = static_cast<float>((*rectangle)[3] & 0xFFFF);
        originY_ = static_cast<float>((*rectangle)[3] >> 16);
        const auto rect = [](uint32_t lo, uint32_t hi) {
            return PixelRect{static_cast<int32_t>(lo & 0xFFFF), static_cast<int32_t>(lo >> 16),
                             static_cast<int32_t>(hi & 0xFFFF), static_cast<int32_t>(hi >> 16)};
        };
        const PixelRect drawing = rect((*rectangle)[1], (*rectangle)[2]);
        viewports_.assign((clipper[3] & 0xF) + 1, {});
        // Entry 0 and those the primitives name are read.
        std::vector<bool> used(viewports_.size(), false);
        used[0] = true;
        for (const Triangle& t : triangles_)
            if (t.viewport < used.size()) used[t.viewport] = true;
        for (uint32_t i = 0; i < viewports_.size(); ++i) {
            if (!used[i]) continue;
            ViewportState& v = viewports_[i];
            v.used = true;
            std::string fault =
                Block(0x7821, 0x3F, v.entry, sizeof v.entry, "viewport", 64 * uint64_t{i});
            uint32_t scissor[2] = {};
            if (fault.empty()) {
                fault = Block(0x780F, 0x1F, scissor, sizeof scissor, "scissor rectangle",
                              8 * uint64_t{i});
            }
            if (!fault.empty()) return fault;
            v.clip = Intersect(rect(scissor[0], scissor[1]), drawing);
        }
        return "";
    }

    // The viewport a primitive takes by its index; an index past the
    // highest in use takes viewport 0 (GL leaves its result undefined).
    const ViewportState& ViewportOf(const Triangle& t) const {
        return viewports_[t.viewport < viewports_.size() ? t.viewport : 0];
    }

    // Keeps the fragments of the primitive in its viewport's depth range
    // under a depth clamp.
    void UseDepthRange(const Triangle& t) {
        if (!depthClamp_) return;
        const float* range = ViewportOf(t).depthRange;
        merger_.ClampDepth(std::min(range[0], range[1]), std::max(range[0], range[1]));
    }

    // Two registers of planes per fragment input, from the vertices'
    // entries: component c of input i in register 2 i + c / 2, at elements
    // 4 (c % 2) + 0, 1 and 3 the coefficients of u, of v and the constant.
    // A flat input's plane is the provoking vertex's value alone. An entry
    // with bit 6 names the front slot of a front/back colour pair: a
    // back-facing primitive reads the slot after it.
    // A point's inputs named by dword 10 take the point-sprite coordinates
    // (s, t, 0, 1) instead, s running from 0 to 1 across the point's
    // `spriteSide` pixels left to right and t top to bottom in memory rows,
    // or bottom to top with dword 1 bit 20. An entry of the constant source
    // 0x06 in byte 1 takes them too, bottom to top with its bit 12; off a
    // point it reads (0, 0, 0, 1).
    std::string Planes(const uint32_t* setup, const Triangle& triangle, bool front,
                       float spriteSide, std::vector<uint8_t>* out) const {
        const VertexEntry* const t[3] = {&triangle.v[0].get(), &triangle.v[1].get(),
                                         &triangle.v[2].get()};
        const uint32_t inputs = (setup[1] >> 22) & 0x3F;
        if (inputs == 0) return "";
        // Bit 28 marks a previous stage of more than 16 outputs: the entries'
        // 5-bit sources then reach outputs 16 to 31 of the read range. The
        // 16 entries route inputs 0-15; inputs 16-31 pass through, each
        // reading the slot of its own number in the read range.
        if (inputs > 32) return "attribute setup of " + std::to_string(inputs) + " inputs";
        const uint32_t flat =
            setup[11] & static_cast<uint32_t>((uint64_t{1} << inputs) - 1);
        if (flat != 0 && triangle.provoking < 0) {
            return "flat-shaded fragment inputs of topology " + std::to_string(topology_) +
                   " not modelled";
        }
        const uint32_t offset = 2 * ((setup[1] >> 4) & 0x3F);
        const bool swizzle = (setup[1] & (1u << 21)) != 0;
        const size_t at = out->size();
        out->resize(at + 64 * uint64_t{inputs}, 0);
        const bool point = triangle.corners == 1 && spriteSide > 0;
        // The point coordinates (s, t, 0, 1) of input i, t counting up
        // the memory rows when `upward`; (0, 0, 0, 1) off a point.
        const auto pointCoordinates = [&](uint32_t i, bool upward) {
            const float ds = point ? 1 / spriteSide : 0, dt = upward ? -ds : ds;
            const float centre = point ? 0.5f : 0.0f;
            const float planes[4][4] = {
                {ds, 0, 0, centre}, {0, dt, 0, centre}, {0, 0, 0, 0}, {0, 0, 0, 1}};
            for (uint32_t c = 0; c < 4; ++c)
                std::memcpy(out->data() + at + 64 * i + 32 * (c / 2) + 16 * (c % 2), planes[c], 16);
        };
        for (uint32_t i = 0; i < inputs; ++i) {
            if (point && ((setup[10] >> i) & 1) != 0) {
                pointCoordinates(i, ((setup[1] >> 20) & 1) != 0);
                continue;
            }
            const uint32_t entry = i < 16 ? (setup[2 + i / 2] >> (16 * (i % 2))) & 0xFFFF : 0;
            bool zero = false;
            uint32_t source = i;
            if (swizzle && i < 16) {
                if (((entry >> 8) & ~0x10u) == 0x06) {
                    pointCoordinates(i, ((entry >> 12) & 1) != 0);
                    continue;
                }
                // Every component overridden from constant source 3: the
                // primitive id, as an integer constant.
                if ((entry >> 8) == 0xF6) {
                    const float id = std::bit_cast<float>(triangle.primitiveId);
                    for (uint32_t c = 0; c < 4; ++c) {
                        const float plane[4] = {0.0f, 0.0f, 0.0f, id};
                        std::memcpy(out->data() + at + 64 * i + 32 * (c / 2) + 16 * (c % 2), plane,
                                    16);
                    }
                    continue;
                }
                if ((entry >> 8) == 0xF0) {
                    zero = true;
                } else if ((entry & ~0x5Fu) != 0) {
                    return "attribute-setup entry " + Hex(entry) + " not modelled";
                }
                source = (entry & 0x1F) + ((entry & 0x40) != 0 && !front ? 1 : 0);
            }
            // A slot past what the vertex stage wrote reads the poison.
            const float unwritten = std::bit_cast<float>(kPoison);
            for (uint32_t c = 0; c < 4 && !zero; ++c) {
                float a[3] = {unwritten, unwritten, unwritten};
                for (uint32_t v = 0; v < 3; ++v) {
                    const uint32_t slot = offset + source;
                    if (slot < t[v]->size()) std::memcpy(&a[v], &(*t[v])[slot][c], 4);
                }
                const bool constant = ((flat >> i) & 1) != 0;
                float provoking = unwritten;
                if (constant && !triangle.flat.empty()) {
                    const uint32_t slot = offset + source;
                    if (slot < triangle.flat.size())
                        std::memcpy(&provoking, &triangle.flat[slot][c], 4);
                } else if (constant) {
                    provoking = a[triangle.provoking];
                }
                const float plane[4] = {constant ? 0.0f : a[1] - a[0],
                                        constant ? 0.0f : a[2] - a[0], 0.0f,
                                        constant ? provoking : a[0]};
                std::memcpy(out->data() + at + 64 * i + 32 * (c / 2) + 16 * (c % 2), plane, 16);
            }
        }
        return "";
    }

    std::string Fragments() {
        if (triangles_.empty()) return "";
        const std::vector<uint32_t>* windower = Command(0x7814, 3);
        const std::vector<uint32_t>* fragment = Command(0x7820, 8);
        const std::vector<uint32_t>* setup = Command(0x781F, 14);
        const std::vector<uint32_t>* clipper = Command(0x7812, 4);
        const std::vector<uint32_t>* setupStage = Command(0x7813, 7);
        if (windower == nullptr || fragment == nullptr || setup == nullptr || clipper == nullptr ||
            setupStage == nullptr) {
            return "draw without its clip, setup, attribute-setup, windower and fragment commands";
        }
        std::string fault = LoadViewports(*clipper);
        if (fault.empty()) fault = merger_.Load(p_);
        if (fault.empty()) fault = Multisample(*windower);
        FragmentState state;
        if (fault.empty()) fault = PushConstants(0x7817, &state.startRegisters);
        if (!fault.empty()) return fault;
        const bool viewportTransform = ((*setupStage)[1] >> 1) & 1;
        fault = ClipPrimitives(*clipper, viewportTransform);
        if (fault.empty()) fault = Stipples((*windower)[1]);
        if (!fault.empty()) return fault;
        // Setup dword 1 bit 0 set: front faces wind counter-clockwise with
        // the rows seen top-down, as memory holds them; with the rows read
        // upwards (the rasterizer's view) that is clockwise.
        const bool frontCounterClockwise = ((*setupStage)[1] & 1) == 0;
        fault = DepthOffsets(*setupStage, viewportTransform, frontCounterClockwise);
        if (fault.empty()) fault = FillModes(*setupStage, viewportTransform, frontCounterClockwise);
        if (!fault.empty()) return fault;
        // Windower dword 1 bit 30 depth clear, 28 depth resolve, 27
        // hierarchical-depth resolve. The depth buffer is kept whole, never
        // behind a hierarchical one, so a resolve has nothing to do.
        const uint32_t w1 = (*windower)[1];
        if (w1 & (1u << 28 | 1u << 27)) return "";
        const bool fastClear = ((*fragment)[4] >> 8) & 1, resolve = ((*fragment)[4] >> 6) & 1;
        if (fastClear && resolve) return "fast clear and resolve in one fragment-shader command";
        if (((w1 >> 29) & 1) == 0 || (w1 & (1u << 30))) {
            // No fragment thread runs; the depth and stencil buffers still
            // take what the tests and operations write, and with statistics
            // on (dword 1 bit 31) the tests' passes are counted even when
            // nothing is written.
            if (!merger_.WritesDepthOrStencil() && ((w1 >> 31) & 1) == 0) return "";
            return DepthStencilOnly(viewportTransform, frontCounterClockwise,
                                    (w1 & (1u << 30)) != 0);
        }
        std::memcpy(state.windower, windower->data(), sizeof state.windower);
        std::memcpy(state.fragment, fragment->data(), sizeof state.fragment);
        state.instructionBase = c_.bases[4];
        state.surfaceBase = c_.bases[1];
        const std::vector<uint32_t>* table = Command(0x782A, 2);
        if (table == nullptr) return "no fragment binding table";
        state.bindingTable = (*table)[1];
        if (fastClear || resolve)
            return AuxiliaryOperation(resolve, state, viewportTransform);
        BoundBuffers bound;
        bound.Load(p_, state.bindingTable, ((*fragment)[2] >> 18) & 0xFF);
        state.surfaces = &bound.Data();
        const std::unique_ptr<TextureSampler> sampler = Sampler(true, state.bindingTable, 0x782F);
        state.sampler = sampler.get();
        TypedSurfaces images(p_.memory, p_.device.family, c_.bases[1], state.bindingTable);
        state.typedSurfaces = &images;
        const size_t constants = state.startRegisters.size();
        state.merger = &merger_;
        KeptRenderTargets keptTargets;
        state.keptTargets = &keptTargets;
        CullState cull;
        cull.mode = ((*setupStage)[2] >> 29) & 3;
        cull.frontCounterClockwise = frontCounterClockwise;
        const uint32_t enables = (*fragment)[4] & 7;
        if (enables == 0) return "fragment stage without a SIMD8, SIMD16 or SIMD32 kernel";
        // Each triangle's covered pixels and their samples, in vectors kept
        // for the next triangle.
        std::vector<std::pair<int32_t, int32_t>> pixels;
        std::vector<uint32_t> samples;
        for (const Triangle& t : triangles_) {
            WindowVertex window[3];
            fault = WindowVertices(t, viewportTransform, window);
            if (!fault.empty()) return fault;
            const PixelRect& clip = ViewportOf(t).clip;
            UseDepthRange(t);
            merger_.UseCoverage({});
            pixels.clear();
            samples.clear();
            const auto pixel = [&](int32_t x, int32_t y) {
                pixels.emplace_back(x, y);
                samples.push_back(~0u);
            };
            const auto fragment = [&](const Fragment& f) {
                pixels.emplace_back(f.x, f.y);
                samples.push_back(f.samples);
            };
            // Polygon stipple drops whole pixels of triangles and rectangles.
            const auto polygonFragment = [&](const Fragment& f) {
                if (!polygonStippled_ || polygonStipple_.Draws(f.x, f.y)) fragment(f);
            };
            if (t.corners != 3) {
                fault = PointOrLine(t, *setupStage, *clipper, clip, window, pixel);
                if (!fault.empty()) return fault;
            } else if (t.rectangle) {
                RasterizeRectangleSamples(window[0], window[1], window[2], clip, RasterPattern(),
                                          polygonFragment);
            } else {
                RasterizeTriangle(window[0], window[1], window[2], clip,
                                  t.rectanglePiece ? CullState{} : cull, false, polygonFragment,
                                  RasterPattern());
            }
            if (pixels.empty()) continue;
            state.front = !t.backFace && (t.rectangle || t.rectanglePiece || t.corners != 3 ||
                                          IsFrontFacing(window, frontCounterClockwise));
            state.layer = t.layer;
            state.nonPerspective = t.nonPerspective;
            fault = merger_.DrawLayer(t.layer);
            if (!fault.empty()) return fault;
            state.startRegisters.resize(constants);
            const float side = t.corners == 1 ? PointWidth(t, *setupStage, *clipper) / 8.0f : 0.0f;
            fault = Planes(setup->data(), t, state.front, side, &state.startRegisters);
            if (!fault.empty()) return fault;
            // One width enabled runs; SIMD8 beside SIMD16 runs SIMD16 for 16
            // or more pixels. A SIMD32 kernel beside another runs only when a
            // test forces its width.
            uint32_t width = (enables & 3) == 1    ? 8
                             : (enables & 3) == 2  ? 16
                             : (enables & 3) == 0  ? 32
                             : pixels.size() >= 16 ? 16
                                                   : 8;
            const uint32_t forced = p_.device.fragmentWidth;
            if ((forced == 8 && (enables & 1)) || (forced == 16 && (enables & 2)) ||
                (forced == 32 && (enables & 4)))
                width = forced;
            fault = ShadeFragments(p_.memory, p_.device.family, state, width, window, pixels,
                                   &p_.result, &samples);
            if (!fault.empty()) return fault;
        }
        c_.samplesPassed += merger_.Passed();
        return bound.Store(p_);
    }

    // Setup dword 1 bits 9, 8 and 7 enable the depth offset of faces drawn
    // solid, wireframe and as points (by the fill mode of their side, bits
    // 5-6 and 3-4); dword 4 holds the constant and dword 5 the scale
    // (floats), dword 1 bits 12-14 the depth format (0 and 1 32-bit
    // float, 2 and 3 24-bit, 5 16-bit, 7 none). A triangle's offset is
    // m * scale + r * constant, m its depth slope in window coordinates,
    // sqrt((dz/dx)^2 + (dz/dy)^2), and r the format's least difference:
    // 1 / (2^16 - 1) and 1 / (2^24 - 1) (one code) for the fixed-point
    // formats, 2^(e - 23) for floats,
    // e the exponent of the triangle's largest depth. Points, lines and
    // rectangles take none.
    std::string DepthOffsets(const std::vector<uint32_t>& setupStage, bool viewportTransform,
                             bool frontCounterClockwise) {
        const uint32_t enables = (setupStage[1] >> 7) & 7, format = (setupStage[1] >> 12) & 7;
        if (enables == 0 || format == 7) return "";
        if (format == 4 || format == 6) return "depth offset of an unknown depth format";
        float constant, scale;
        std::memcpy(&constant, &setupStage[4], 4);
        std::memcpy(&scale, &setupStage[5], 4);
        const uint32_t frontMode = (setupStage[1] >> 5) & 3, backMode = (setupStage[1] >> 3) & 3;
        for (Triangle& t : triangles_) {
            if (t.corners != 3 || t.rectangle || t.rectanglePiece) continue;
            WindowVertex w[3];
            const std::string fault = WindowVertices(t, viewportTransform, w);
            if (!fault.empty()) return fault;
            const uint32_t mode = IsFrontFacing(w, frontCounterClockwise) ? frontMode : backMode;
            // Mode 0 solid: bit 9 (2 in the field), 1 wireframe: bit 8, 2 point: bit 7.
            if (mode > 2 || ((enables >> (2 - mode)) & 1) == 0) continue;
            const double ax = double{w[1].x} - w[0].x, ay = double{w[1].y} - w[0].y,
                         az = double{w[1].z} - w[0].z, bx = double{w[2].x} - w[0].x,
                         by = double{w[2].y} - w[0].y, bz = double{w[2].z} - w[0].z;
            const double area = ax * by - ay * bx;
            double slope = 0;
            if (area != 0) {
                const double dzdx = (az * by - bz * ay) / area, dzdy = (bz * ax - az * bx) / area;
                slope = std::sqrt(dzdx * dzdx + dzdy * dzdy);
            }
            // One code of a fixed-point format: the least offset certain to
            // change the rounded code.
            double least = format == 5 ? 1.0 / 65535 : 1.0 / 16777215;
            if (format <= 1) {
                const float largest =
                    std::max({std::fabs(w[0].z), std::fabs(w[1].z), std::fabs(w[2].z)});
                int exponent = 0;
                std::frexp(largest, &exponent);
                // frexp's exponent is one above the IEEE one.
                least = std::ldexp(1.0, exponent - 1 - 23);
            }
            t.depthOffset = static_cast<float>(slope * scale + least * constant);
        }
        return "";
    }

    // Setup dword 1 bits 5-6 and 3-4: the front and back fill modes (0
    // solid, 1 wireframe, 2 point). A triangle whose face has a wireframe or
    // point mode becomes its three edges or its three vertices, rasterised
    // as lines and points are, after the cull mode (setup dword 2 bits
    // 29-30) has removed it or not; solid faces, points, lines and
    // rectangles stay. Only boundary edges and their first vertices are
    // drawn. The pieces of a clipped triangle are each drawn so, every edge
    // of them.
    std::string FillModes(const std::vector<uint32_t>& setupStage, bool viewportTransform,
                          bool frontCounterClockwise) {
        const uint32_t frontMode = (setupStage[1] >> 5) & 3, backMode = (setupStage[1] >> 3) & 3;
        if (frontMode == 0 && backMode == 0) return "";
        if (frontMode == 3 || backMode == 3) return "fill mode 3 not modelled";
        const uint32_t cull = (setupStage[2] >> 29) & 3;
        std::vector<Triangle> out;
        for (Triangle& t : triangles_) {
            if (t.corners != 3 || t.rectangle || t.rectanglePiece) {
                out.push_back(std::move(t));
                continue;
            }
            WindowVertex window[3];
            const std::string fault = WindowVertices(t, viewportTransform, window);
            if (!fault.empty()) return fault;
            const bool front = IsFrontFacing(window, frontCounterClockwise);
            const uint32_t mode = front ? frontMode : backMode;
            if (mode == 0) {
                out.push_back(std::move(t));
                continue;
            }
            if (cull == 0 || (cull == 2 && front) || (cull == 3 && !front)) continue;
            const VertexEntry* provoking = !t.flat.empty()    ? &t.flat
                                           : t.provoking >= 0 ? &t.v[t.provoking].get()
                                                              : nullptr;
            for (uint32_t k = 0; k < 3; ++k) {
                if (((t.edges >> k) & 1) == 0) continue;
                Triangle piece;
                piece.layer = t.layer;
                piece.viewport = t.viewport;
                piece.primitiveId = t.primitiveId;
                piece.stream = t.stream;
                piece.depthOffset = t.depthOffset;
                piece.backFace = !front;
                piece.provoking = 0;
                if (provoking != nullptr) piece.flat = *provoking;
                piece.v[0] = t.v[k];
                piece.v[1] = mode == 2 ? t.v[k] : t.v[(k + 1) % 3];
                piece.v[2] = t.v[k];
                piece.corners = mode == 2 ? 1 : 2;
                out.push_back(std::move(piece));
            }
        }
        triangles_ = std::move(out);
        return "";
    }

    // The covered pixels of every triangle through the depth and stencil
    // tests and operations alone; a depth clear writes the clear value.
    std::string DepthStencilOnly(bool viewportTransform, bool frontCounterClockwise,
                                 bool depthClear) {
        CullState cull;
        const std::vector<uint32_t>* setupStage = Command(0x7813, 7);
        cull.mode = ((*setupStage)[2] >> 29) & 3;
        cull.frontCounterClockwise = frontCounterClockwise;
        const float noAlphaTest = std::numeric_limits<float>::quiet_NaN();
        std::string fault = Multisample(*Command(0x7814, 3));
        const SamplePattern& pattern = merger_.Pattern();
        for (const Triangle& t : triangles_) {
            if (!fault.empty()) break;
            WindowVertex window[3];
            fault = WindowVertices(t, viewportTransform, window);
            if (fault.empty()) fault = merger_.DrawLayer(t.layer);
            if (!fault.empty()) break;
            const PixelRect& clip = ViewportOf(t).clip;
            UseDepthRange(t);
            const bool front = !t.backFace && (t.rectangle || t.rectanglePiece || t.corners != 3 ||
                                               IsFrontFacing(window, frontCounterClockwise));
            // Each written sample is tested at its position's depth.
            const SnappedPlane plane(window);
            const auto fragment = [&](const Fragment& f) {
                const uint32_t written = merger_.WrittenSamples(f.samples);
                const bool at = merger_.PerSample() && pattern.count > 1;
                for (uint32_t k = 0; k < 32 && fault.empty(); ++k) {
                    if (((written >> k) & 1) == 0) continue;
                    const double px = f.x + (at ? pattern.x[k] / 16.0 : 0.5),
                                 py = f.y + (at ? pattern.y[k] / 16.0 : 0.5);
                    bool passed = false;
                    fault = merger_.Test(p_.memory, f.x, f.y, plane.Depth(px, py), front,
                                         noAlphaTest, depthClear, &passed, k);
                }
            };
            const auto pixel = [&](int32_t x, int32_t y) {
                Fragment f;
                f.x = x;
                f.y = y;
                f.samples = ~0u;
                fragment(f);
            };
            // Polygon stipple drops whole pixels of triangles and rectangles.
            const auto polygonFragment = [&](const Fragment& f) {
                if (!polygonStippled_ || polygonStipple_.Draws(f.x, f.y)) fragment(f);
            };
            if (t.corners != 3) {
                const std::string shape =
                    PointOrLine(t, *setupStage, *Command(0x7812, 4), clip, window, pixel);
                if (!shape.empty()) return shape;
            } else if (t.rectangle) {
                RasterizeRectangleSamples(window[0], window[1], window[2], clip, RasterPattern(),
                                          polygonFragment);
            } else {
                RasterizeTriangle(window[0], window[1], window[2], clip,
                                  t.rectanglePiece ? CullState{} : cull, false, polygonFragment,
                                  RasterPattern());
            }
            if (!fault.empty()) break;
        }
        c_.samplesPassed += merger_.Passed();
        return fault;
    }

    // Rasterises a point or a line and makes its third window vertex, so
    // that the plane equations of (v0, v1, v2) interpolate as GL does: a
    // point's inputs are its vertex's throughout, a line's vary along it
    // alone. Setup dword 2 bits 18-27 the line width (7 fraction bits; 0
    // the thinnest line), bit 31 antialiasing; dword 3 bits 0-10 the point
    // width (3 fraction bits); windower dword 1 bit 3 line stipple;
    // attribute setup dword 10 the point-sprite inputs.
    // A point's width in eighths of a pixel: the setup command's (dword 3
    // bits 0-10) while its dword 3 bit 11 is set, else the size the vertex
    // header carries (slot 0 dword 3) within the clip command's limits
    // (dword 3 bits 17-27 the minimum, 6-16 the maximum, in eighths).
    static uint32_t PointWidth(const Triangle& t, const std::vector<uint32_t>& setupStage,
                               const std::vector<uint32_t>& clipper) {
        if (((setupStage[3] >> 11) & 1) != 0 || t.v[0].empty()) return setupStage[3] & 0x7FF;
        float size = 0;
        std::memcpy(&size, &t.v[0][0][3], 4);
        const double low = ((clipper[3] >> 17) & 0x7FF) / 8.0,
                     high = ((clipper[3] >> 6) & 0x7FF) / 8.0;
        const double width = std::isnan(size) ? low : std::clamp(double{size}, low, high);
        return static_cast<uint32_t>(std::lround(width * 8));
    }

    std::string PointOrLine(const Triangle& t, const std::vector<uint32_t>& setupStage,
                            const std::vector<uint32_t>& clipper, const PixelRect& clip,
                            WindowVertex window[3],
                            const std::function<void(int32_t, int32_t)>& pixel) {
        if (t.corners == 1) {
            RasterizePoint(window[0], PointWidth(t, setupStage, clipper), clip, pixel);
            window[1].x += 1;
            window[2].y += 1;
            return "";
        }
        const uint32_t field = (setupStage[2] >> 18) & 0x3FF;
        if (setupStage[2] >> 31) {
            // An antialiased line's width field holds its GL width plus the
            // one pixel of its antialiasing region; the pixels it covers
            // take the coverage of the GL width's rectangle.
            // Stippled, it is a run of unit-length rectangles, each drawn
            // by its stipple bit, the count going on along a strip.
            std::unordered_map<uint64_t, float> coverage;
            const uint32_t before = t.continues ? lineSteps_ : 0;
            const auto stippleDraws = [&](uint32_t piece) {
                return LineStippleDraws(lineStipple_[1] & 0xFFFF, lineStipple_[2] & 0x1FF,
                                        before + piece);
            };
            lineSteps_ =
                before + RasterizeSmoothLine(
                             window[0], window[1], field / 128.0 - 1.0, clip,
                             [&](int32_t x, int32_t y, float c) {
                                 coverage[OutputMerger::CoverageKey(x, y)] = c;
                                 pixel(x, y);
                             },
                             lineStippled_ ? std::function<bool(uint32_t)>(stippleDraws) : nullptr);
            merger_.UseCoverage(std::move(coverage));
        } else {
            // Aliased lines are whole pixels wide: the width rounds to the
            // nearest.
            const auto width = static_cast<uint32_t>(std::lround(field / 128.0));
            const uint32_t before = t.continues ? lineSteps_ : 0;
            lineSteps_ =
                before +
                RasterizeWideLine(window[0], window[1], width, clip,
                                  [&](int32_t x, int32_t y, uint32_t step) {
                                      if (!lineStippled_ ||
                                          LineStippleDraws(lineStipple_[1] & 0xFFFF,
                                                           lineStipple_[2] & 0x1FF, before + step))
                                          pixel(x, y);
                                  });
        }
        window[2].x = window[0].x - (window[1].y - window[0].y);
        window[2].y = window[0].y + (window[1].x - window[0].x);
        return "";
    }

    // The stipples the windower's dword 1 enables: bit 4 the polygon
    // stipple (its pattern 0x7907, 32 rows in dwords 1-32, and its offset
    // 0x7906, dword 1 bits 8-12 x and 0-4 y), bit 3 the line stipple
    // (0x7908: dword 1 bits 0-15 the pattern, dword 2 bits 0-8 the repeat
    // count).
    std::string Stipples(uint32_t windower) {
        polygonStippled_ = ((windower >> 4) & 1) != 0;
        lineStippled_ = ((windower >> 3) & 1) != 0;
        if (polygonStippled_) {
            const std::vector<uint32_t>* pattern = Command(0x7907, 33);
            const std::vector<uint32_t>* offset = Command(0x7906, 2);
            if (pattern == nullptr || offset == nullptr)
                return "polygon stipple without its pattern and offset";
            std::memcpy(polygonStipple_.rows, pattern->data() + 1, sizeof polygonStipple_.rows);
            polygonStipple_.xOffset = ((*offset)[1] >> 8) & 31;
            polygonStipple_.yOffset = (*offset)[1] & 31;
        }
        if (lineStippled_) {
            const std::vector<uint32_t>* line = Command(0x7908, 3);
            if (line == nullptr) return "line stipple without its pattern";
            if (((*line)[2] & 0x1FF) == 0) return "line stipple of repeat count 0";
            std::memcpy(lineStipple_, line->data(), sizeof lineStipple_);
        }
        return "";
    }

    // Clips the primitives to the clip volume the clip command and the
    // guard band of each primitive's viewport select; the guard band binds
    // the vertices the viewport transform maps alone (the others are in
    // window coordinates already). A rectangle is cut as the polygon of its
    // four corners.
    std::string ClipPrimitives(const std::vector<uint32_t>& clipper, bool viewportTransform) {
        const uint32_t mode = (clipper[2] >> 13) & 7;
        if (mode == 3) {
            triangles_.clear();
            return "";
        }
        if (mode != 0) return "clip mode " + std::to_string(mode) + " not modelled";
        ClipVolume volume;
        volume.depth = ((clipper[2] >> 27) & 1) != 0;
        volume.zeroToW = ((clipper[2] >> 30) & 1) != 0;
        volume.userPlanes = (clipper[2] >> 16) & 0xFF;
        volume.divide = viewportTransform;
        volume.nonPerspective = ((clipper[2] >> 8) & 1) != 0;
        const size_t slots = volume.userPlanes == 0            ? 2
                             : (volume.userPlanes & 0xF0) != 0 ? kClipDistanceSlot + 2
                                                               : kClipDistanceSlot + 1;
        std::vector<Triangle> out;
        for (Triangle& t : triangles_) {
            std::memcpy(volume.band, ViewportOf(t).entry + 8, sizeof volume.band);
            volume.guardBand = viewportTransform && (volume.band[0] != 0 || volume.band[1] != 0 ||
                                                     volume.band[2] != 0 || volume.band[3] != 0);
            for (const VertexEntry& v : t.v) {
                if (v.size() < 2) return "vertex entry without a position";
                if (v.size() < slots) return "vertex entry without its user clip distances";
            }
            const VertexEntry* provoking = !t.flat.empty()    ? &t.flat
                                           : t.provoking >= 0 ? &t.v[t.provoking].get()
                                                              : nullptr;
            // A rectangle's fourth corner lies opposite v[1].
            VertexEntry fourth;
            if (t.rectangle) fourth = RectangleFourthCorner(t.v[0], t.v[1], t.v[2]);
            bool inside = !t.rectangle || InsideClipVolume(fourth, volume);
            for (uint32_t v = 0; v < t.corners; ++v)
                inside = inside && InsideClipVolume(t.v[v], volume);
            if (inside) {
                out.push_back(std::move(t));
            } else if (t.corners == 2) {
                Triangle line = t;
                if (provoking != nullptr) line.flat = *provoking;
                CornerWeights ends[2];
                if (ClipSegment(line.v[0].Mutable(), line.v[1].Mutable(), volume, ends)) {
                    line.v[2] = line.v[0];
                    if (volume.nonPerspective)
                        line.nonPerspective = PieceWeights(ends[0], ends[1], ends[0]);
                    out.push_back(std::move(line));
                }
            } else if (t.corners == 3) {
                // A rectangle is cut as the polygon of its four corners;
                // its pieces draw as the rectangle would.
                std::vector<VertexEntry> polygon = {t.v[0], t.v[1], t.v[2]};
                if (t.rectangle) polygon.push_back(std::move(fourth));
                std::vector<CornerWeights> weights;
                polygon = ClipPolygon(polygon, volume, &weights);
                for (size_t i = 1; i + 1 < polygon.size(); ++i) {
                    Triangle piece;
                    piece.v[0] = polygon[0];
                    piece.v[1] = polygon[i];
                    piece.v[2] = polygon[i + 1];
                    piece.provoking = t.provoking;
                    piece.rectanglePiece = t.rectangle;
                    if (volume.nonPerspective)
                        piece.nonPerspective = PieceWeights(weights[0], weights[i], weights[i + 1]);
                    if (provoking != nullptr) piece.flat = *provoking;
                    piece.layer = t.layer;
                    piece.viewport = t.viewport;
                    piece.primitiveId = t.primitiveId;
                    out.push_back(std::move(piece));
                }
            }
        }
        triangles_ = std::move(out);
        depthClamp_ = false;
        if (volume.depth) return "";
        // Depth clamp: the fragments' window depths stay in the range of
        // their viewport's colour-calculator viewport.
        if (Command(0x7823, 2) == nullptr) {
            for (const Triangle& t : triangles_) {
                for (const VertexEntry& v : t.v) {
                    float z, w;
                    std::memcpy(&z, &v[1][2], 4);
                    std::memcpy(&w, &v[1][3], 4);
                    if (z > w || z < (volume.zeroToW ? 0 : -w))
                        return "depth clamp without a colour-calculator viewport";
                }
            }
            return "";
        }
        for (uint32_t i = 0; i < viewports_.size(); ++i) {
            if (!viewports_[i].used) continue;
            float* range = viewports_[i].depthRange;
            const std::string fault = Block(0x7823, 0x1F, range, 2 * sizeof *range,
                                            "colour-calculator viewport", 8 * uint64_t{i});
            if (!fault.empty()) return fault;
        }
        depthClamp_ = true;
        return "";
    }

    // The triangle's vertices in window coordinates, moved by the drawing
    // rectangle's origin.
    std::string WindowVertices(const Triangle& t, bool viewportTransform,
                               WindowVertex window[3]) const {
        const float* viewport = ViewportOf(t).entry;
        for (uint32_t v = 0; v < 3; ++v) {
            if (t.v[v].size() < 2) return "vertex entry without a position";
            float clipPosition[4];
            std::memcpy(clipPosition, t.v[v][1].data(), 16);
            const float w = clipPosition[3], z = clipPosition[2];
            if (!(w > 0)) return "vertex with w <= 0 past the clipper";
            window[v] = viewportTransform
                            ? ViewportTransform(viewport, clipPosition)
                            : WindowVertex{clipPosition[0], clipPosition[1], z, 1 / w};
            window[v].z += t.depthOffset;
            window[v].x += originX_;
            window[v].y += originY_;
        }
        return "";
    }

    // A fast clear or a resolve: rectangles over the auxiliary block grid,
    // whose pixels the hardware writes without running the kernel.
    std::string AuxiliaryOperation(bool resolve, const FragmentState& state,
                                   bool viewportTransform) const {
        for (const Triangle& t : triangles_) {
            if (!t.rectangle) return "fast clear or resolve of a primitive that is no rectangle";
            WindowVertex window[3];
            std::string fault = WindowVertices(t, viewportTransform, window);
            if (fault.empty()) {
                fault = FastClearOrResolve(p_, resolve, state.surfaceBase, state.bindingTable,
                                           window, ViewportOf(t).clip);
            }
            if (!fault.empty()) return fault;
        }
        return "";
    }

    const Pipelines& p_;
    ContextState& c_;
    OutputMerger merger_;
    float originX_ = 0, originY_ = 0;  // the drawing rectangle's origin
    // The viewports of the draw (LoadViewports) and whether a depth clamp
    // keeps fragments in their depth ranges.
    std::vector<ViewportState> viewports_;
    bool depthClamp_ = false;
    VertexStageState vertex_;
    std::vector<Triangle> triangles_;
    // The vertices of the run shaded last, which triangles_ may refer to.
    ShadedChunks runStore_;
    // The fetched inputs of the chunk being shaded.
    std::vector<std::vector<ElementValue>> shadeInputs_;
    // The storage of the chunks' entries and flags and of the inputs, kept
    // per thread between draws. A chunk's entries are written over before
    // they are read.
    struct KeptStorage {
        std::vector<VertexEntry> chunks[2];
        std::vector<uint8_t> flags[2];
        std::vector<std::vector<ElementValue>> inputs;
        bool inUse = false;
    };
    KeptStorage* kept_ = nullptr;
    void SwapKeptStorage() {
        for (uint32_t k = 0; k < 2; ++k) {
            runStore_.chunks[k].swap(kept_->chunks[k]);
            runStore_.flags[k].swap(kept_->flags[k]);
        }
        shadeInputs_.swap(kept_->inputs);
    }
    uint32_t topology_ = 0;
    // The geometry stage's next primitive id of the current instance.
    uint32_t primitiveBase_ = 0;
    // The geometry inputs not yet run, the copied vertices of one left
    // waiting, and the run's inputs that ran.
    std::vector<GeometryInput> waiting_;
    std::vector<VertexEntry> held_;
    uint32_t runInputs_ = 0;
    bool polygonStippled_ = false, lineStippled_ = false;
    PolygonStipple polygonStipple_;
    uint32_t lineStipple_[3] = {};
    // The line stipple's runs so far of the strip being drawn.
    uint32_t lineSteps_ = 0;
};

}  // namespace

std::string DrawPrimitive(const Pipelines& p, const DrawCounts& draw) {
    return Draw(p).Run(draw);
}

}  // namespace simgpu
