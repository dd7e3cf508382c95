#include "sim/gpu/fragment_output.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "sim/convert/sim_conversions.h"
#include "sim/gpu/formats.h"
#include "sim/gpu/multisample_control.h"
#include "sim/gpu/render_target.h"
#include "sim/gpu/sampler.h"
#include "sim/gpu/stages.h"
#include "sim/gpu/surface_records.h"

namespace simgpu {

namespace {

constexpr uint32_t kNullSurface = 7;
// The binding-table entry of render target 0.
constexpr uint32_t kFirstRenderTarget = 32;

// The samples of a multisampled surface by its sample-count code (DW4
// bits 3-5): 1 two, 2 four, 3 eight.
uint32_t SampleCount(const uint32_t dw[8]) {
    const uint32_t code = (dw[4] >> 3) & 7;
    return code == 0 ? 1 : 1u << code;
}

// A 16-bit colour word of a write as the target's channels of `kind` take
// it: a half float, or an integer widened by the sign of an integer
// format. Integer colours travel in a float's bits.
float HalfColour(ChannelKind kind, uint32_t word) {
    const uint16_t half = static_cast<uint16_t>(word);
    const bool signedInteger =
        kind == ChannelKind::kSint8 || kind == ChannelKind::kSint16 || kind == ChannelKind::kSint32;
    const uint32_t bits = signedInteger ? static_cast<uint32_t>(int32_t{static_cast<int16_t>(half)})
                          : IsIntegerKind(kind) ? half
                                                : sim_convert::HalfToFloat(half);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

}  // namespace

// A write's target decoded from its surface state: where each sample of a
// pixel lies and how it is stored.
struct KeptRenderTargets::Target {
    uint32_t dw[8] = {};
    uint32_t binding = 0;  // the render target's blend entry
    uint32_t layer = 0;    // the primitives' render-target array index
    RenderTarget target;
    uint32_t samples = 1;
    bool interleaved = false;
    uint32_t pixelWidth = 0, pixelHeight = 0;
    uint64_t control = 0;
    uint32_t controlPitch = 0, controlBytes = 0;
    bool controlled = false;
    KeptObject controlObject;  // the object the control values were found in
    uint64_t separate = 0;
    // The clear colour in the target's format, encoded at the first
    // fast-cleared pixel a write reaches.
    uint8_t clearBytes[16] = {};
    bool clearEncoded = false;
    uint64_t sampleBase[16] = {};
    uint64_t base = 0;
    ChannelKind halfKind{};
    bool integer = false;  // an integer format
    // Each sample's store of the target, decided at its first pixel.
    OutputMerger::ColourTarget stores[16];
    uint32_t prepared = 0;
};

KeptRenderTargets::KeptRenderTargets() = default;
KeptRenderTargets::~KeptRenderTargets() = default;
void KeptRenderTargets::Clear() {
    targets_.clear();
}

namespace {

// Decodes the target of surface state `dw` for a primitive drawn into layer
// `layer` with `pattern`'s samples; a fault line for a target the writes
// cannot take.
std::string DecodeTargetOfWrite(const AddressSpace& memory, const uint32_t dw[8], int32_t family,
                                uint32_t layer, const SamplePattern& pattern,
                                KeptRenderTargets::Target* out) {
    KeptRenderTargets::Target& t = *out;
    RenderTarget target = DecodeRenderTarget(dw);
    if (target.type != kNullSurface) {
        std::string fault =
            CheckSurfaceRecord(memory, SurfaceClass::kRenderTarget, target.base,
                               SurfaceStateTiling(dw[0]), target.pitch, target.format, family);
        if (fault.empty() && target.aux) {
            fault = CheckSurfaceRecord(memory, SurfaceClass::kAuxiliary, target.auxAddress, 0,
                                       AuxiliaryPitch(dw));
        }
        if (!fault.empty()) return fault;
        target.base =
            LinearSurfaceBase(memory, target.base, SurfaceStateTiling(dw[0]), target.pitch);
    }
    const uint32_t extent = (dw[4] >> 7) & 0x7FF;
    const uint32_t level = dw[5] & 15,
                   slice = ((dw[4] >> 18) & 0x7FF) + (layer <= extent ? layer : 0);
    const uint32_t samples = target.multisampled ? SampleCount(dw) : 1;
    if ((samples > 1 || pattern.count > 1) && samples != pattern.count &&
        target.type != kNullSurface) {
        return "render target of " + std::to_string(samples) + " samples drawn with " +
               std::to_string(pattern.count);
    }
    t.samples = samples;
    // Interleaved samples (the depth-style layout) lie beside each
    // other in their layer's slice, at InterleavedSamplePlace.
    const bool interleaved = samples > 1 && ((dw[4] >> 6) & 1);
    t.interleaved = interleaved;
    // A multisampled target's control surface: each written pixel's
    // value names each sample's own slice.
    t.controlPitch = AuxiliaryPitch(dw);
    t.controlled = samples > 1 && target.aux && target.type != kNullSurface;
    const TextureSurface layout = DecodeTextureSurface(family, dw);
    t.controlBytes = ControlBytes(samples);
    if (t.controlled) {
        t.control = LinearSurfaceBase(memory, target.auxAddress, 2, t.controlPitch) +
                    ControlOffset(family, layout, level, slice, 0, 0, t.controlPitch,
                                  t.controlBytes);
    }
    t.separate = SeparateSamplesControl(samples);
    // Sample s of a multisampled target is array slice `slice` x the
    // sample count + s of its surface; interleaved ones share slice
    // `slice`.
    for (uint32_t k = 0; k < samples; ++k) {
        const uint32_t at = interleaved ? slice : slice * samples + k;
        if (level != 0 || at != 0) t.sampleBase[k] = TexelOffset(family, layout, level, at, 0, 0);
    }
    if (level != 0) {
        target.width = std::max(target.width >> level, 1u);
        target.height = std::max(target.height >> level, 1u);
    }
    // An interleaved target's pixels, and the texels its samples spread
    // them over (each pair of columns, and of rows from four samples,
    // widened by the samples' bits).
    t.pixelWidth = target.width;
    t.pixelHeight = target.height;
    if (interleaved) {
        target.width = (samples >= 8 ? 8 : 4) * ((t.pixelWidth + 1) / 2);
        if (samples > 2) target.height = (samples == 16 ? 8 : 4) * ((t.pixelHeight + 1) / 2);
    }
    // A view that starts inside a tile: its X offset in units of 4
    // texels and its Y offset in units of 2 rows from the base.
    const uint32_t xOffset = (dw[5] >> 25) * 4, yOffset = ((dw[5] >> 20) & 15) * 2;
    target.base +=
        uint64_t{yOffset} * target.pitch + uint64_t{xOffset} * PixelBytes(target.format);
    t.base = target.base;
    // A cube surface renders as the 2D array of its faces, six a cube:
    // the array element counts faces, as the sampler's slices do.
    if (target.type != kNullSurface && target.type != 1 && target.type != 2 &&
        target.type != 3) {
        return "render-target surface of type " + std::to_string(target.type) + " not modelled";
    }
    t.halfKind = SurfaceFormatOf(target.format).kind;
    t.integer = ChannelsOf(target.format).integer;
    t.target = target;
    std::memcpy(t.dw, dw, sizeof t.dw);
    return "";
}

}  // namespace

std::string StoreRenderTargetWrites(const AddressSpace& memory, uint64_t surfaceBase,
                                    uint32_t tableOffset, const FragmentDispatch& dispatch,
                                    const std::vector<EuInterpreter::RenderTargetWrite>& writes,
                                    OutputMerger* merger, const WindowVertex* triangle, bool front,
                                    int32_t family, uint32_t layer, KeptRenderTargets* kept,
                                    const SnappedPlane* snapped) {
    OutputMerger none;
    if (merger == nullptr) merger = &none;
    KeptRenderTargets own;
    if (kept == nullptr) kept = &own;
    const uint64_t table = surfaceBase + (tableOffset & ~0x1Fu);
    uint32_t tested = 0;       // per channel
    uint32_t passed[32] = {};  // per channel, the samples that passed
    const SamplePattern& pattern = merger->Pattern();
    // Without any test a fragment passes at every sample it writes, and its
    // depth is not needed.
    const bool untested = merger->TestsNothing();
    // The triangle's depth plane, snapped once for every sample tested.
    const SnappedPlane plane = snapped != nullptr    ? *snapped
                               : triangle != nullptr ? SnappedPlane(triangle)
                                                     : SnappedPlane();
    for (const EuInterpreter::RenderTargetWrite& w : writes) {
        uint32_t entry = 0, dw[8] = {};
        if (!memory.Read(table + 4 * uint64_t{w.binding}, &entry, 4)) {
            return "binding-table entry " + std::to_string(w.binding) + " at " +
                   Hex(table + 4 * uint64_t{w.binding}) + ", outside the batch's objects";
        }
        // An entry is an offset from the surface-state base like any other
        // when it is 0: the driver keeps its null surface state there.
        const uint64_t state = surfaceBase + (entry & ~0x1Fu);
        if (!memory.Read(state, dw, sizeof dw)) {
            return "render-target surface state at " + Hex(state) + ", outside the batch's objects";
        }
        const uint32_t binding =
            w.binding >= kFirstRenderTarget ? w.binding - kFirstRenderTarget : 0;
        // The target decoded for an earlier write of the same words and
        // entry, else decoded now.
        KeptRenderTargets::Target* found = nullptr;
        for (KeptRenderTargets::Target& k : kept->Targets()) {
            if (k.binding == binding && k.layer == layer && std::memcmp(k.dw, dw, sizeof dw) == 0)
                found = &k;
        }
        if (found == nullptr) {
            found = &kept->Targets().emplace_back();
            const std::string fault = DecodeTargetOfWrite(memory, dw, family, layer, pattern, found);
            if (!fault.empty()) {
                kept->Targets().pop_back();
                return fault;
            }
            found->binding = binding;
            found->layer = layer;
        }
        KeptRenderTargets::Target& t = *found;
        RenderTarget& target = t.target;
        const uint32_t samples = t.samples;
        const bool interleaved = t.interleaved;
        const uint32_t pixelWidth = t.pixelWidth, pixelHeight = t.pixelHeight;
        const uint64_t control = t.control;
        const uint32_t controlPitch = t.controlPitch, controlBytes = t.controlBytes;
        const bool controlled = t.controlled;
        const uint64_t separate = t.separate;
        const uint64_t* const sampleBase = t.sampleBase;
        const uint64_t base = t.base;
        const ChannelKind halfKind = t.halfKind;
        // Where sample k of pixel (x, y) lies in its slice.
        const auto place = [&](uint32_t k, int32_t x, int32_t y) {
            if (interleaved) InterleavedSamplePlace(samples, k, &x, &y);
            return std::pair<int32_t, int32_t>{x, y};
        };
        for (uint32_t i = 0; i < w.channels; ++i) {
            const uint32_t ch = w.firstChannel + i;
            const uint32_t s = ch / 4, k = ch % 4;
            if (((w.enabled >> i) & 1) == 0 || ((dispatch.covered >> ch) & 1) == 0) continue;
            if (s >= dispatch.subspans) continue;
            const int32_t x = dispatch.x[s] + static_cast<int32_t>(k & 1);
            const int32_t y = dispatch.y[s] + static_cast<int32_t>(k >> 1);
            // A pixel outside an interleaved target could still name one
            // of its texels.
            if (interleaved &&
                (x < 0 || y < 0 || uint32_t(x) >= pixelWidth || uint32_t(y) >= pixelHeight))
                continue;
            float rgba[4], second[4];
            if (!w.halfColours) {
                for (uint32_t c = 0; c < 4; ++c) std::memcpy(&rgba[c], &w.colour[c][i], 4);
                for (uint32_t c = 0; w.dualSource && c < 4; ++c)
                    std::memcpy(&second[c], &w.secondColour[c][i], 4);
            } else {
                for (uint32_t c = 0; c < 4; ++c) rgba[c] = HalfColour(halfKind, w.colour[c][i]);
                for (uint32_t c = 0; w.dualSource && c < 4; ++c)
                    second[c] = HalfColour(halfKind, w.secondColour[c][i]);
            }
            // An antialiased line's coverage scales the alpha it writes
            // (the bits of a fully covered fragment's alpha stay as the
            // kernel wrote them, a poison among them).
            const float coverage = merger->Coverage(x, y);
            if (coverage != 1.0f) rgba[3] *= coverage;
            if (((tested >> ch) & 1) == 0) {
                tested |= 1u << ch;
                // The alpha test takes the first target's source alpha.
                float alpha = rgba[3];
                if (i < w.sourceZeroAlpha.size()) {
                    std::memcpy(&alpha, &w.sourceZeroAlpha[i], 4);
                    if (coverage != 1.0f) alpha *= coverage;
                }
                // Each written sample is tested at its own depth: the
                // triangle's at the sample's position.
                uint32_t written = merger->WrittenSamples(dispatch.samples[ch]);
                // A dispatch per sample writes the channel's sample alone.
                if (dispatch.sample[0] >= 0) written &= dispatch.samples[ch];
                // The fragment's own sample mask narrows the samples it
                // writes; a single sample ignores it.
                if (i < w.outputMask.size() && pattern.count > 1) written &= w.outputMask[i];
                // Alpha to coverage narrows them by the first target's
                // alpha; alpha to one then gives the alpha test 1. An
                // integer first target has no alpha to take: GL skips both.
                const bool integerFirst = binding == 0 && t.integer;
                if (merger->AlphaToCoverage() && !integerFirst)
                    written &= merger->AlphaCoverage(alpha);
                if (merger->AlphaToOne() && !integerFirst) alpha = 1.0f;
                // A fragment with its own depth is tested and stored at it.
                float own = 0;
                if (i < w.sourceDepth.size()) std::memcpy(&own, &w.sourceDepth[i], 4);
                const int32_t stencil = i < w.stencil.size() ? w.stencil[i] : -1;
                if (untested) {
                    passed[ch] |= written;
                    // One sample or none (a single-sampled draw) needs no
                    // count, which this build makes a library call.
                    merger->PassUntested((written & (written - 1)) == 0
                                             ? uint32_t{written != 0}
                                             : static_cast<uint32_t>(__builtin_popcount(written)));
                    written = 0;
                }
                for (uint32_t left = written; left != 0; left &= left - 1) {
                    const uint32_t k = static_cast<uint32_t>(__builtin_ctz(left));
                    const bool at = merger->PerSample() && pattern.count > 1;
                    const double px = x + (at ? pattern.x[k] / 16.0 : 0.5),
                                 py = y + (at ? pattern.y[k] / 16.0 : 0.5);
                    bool pass = false;
                    const float z = i < w.sourceDepth.size() ? own
                                    : triangle != nullptr    ? plane.Depth(px, py)
                                                             : 0.0f;
                    const std::string fault =
                        merger->Test(memory, x, y, z, front, alpha, false, &pass, k, stencil);
                    if (!fault.empty()) return fault;
                    if (pass) passed[ch] |= 1u << k;
                }
            }
            if (passed[ch] == 0 || target.type == kNullSurface) continue;
            const uint32_t ofTarget = samples >= 32 ? ~0u : (1u << samples) - 1;
            const uint64_t controlAt =
                control + uint64_t(y) * controlPitch + uint64_t(x) * controlBytes;
            uint8_t* controlValue = nullptr;
            if (controlled) {
                // A fast-cleared pixel's samples take the recorded clear
                // colour before the write.
                controlValue = t.controlObject.Resolve(memory, controlAt, controlBytes);
                if (controlValue == nullptr)
                    return "multisample control at " + Hex(controlAt) +
                           ", outside the batch's objects";
                uint64_t value = 0;
                std::memcpy(&value, controlValue, controlBytes);
                if (IsClearedControl(value, samples)) {
                    if (!t.clearEncoded) {
                        float clear[4];
                        ClearColourOf(target.format, target.clearColour, clear);
                        if (!EncodeColour(target.format, clear, t.clearBytes))
                            return "fast-cleared multisampled format " + Hex(target.format) +
                                   " not modelled";
                        t.clearEncoded = true;
                    }
                    RenderTarget at = target;
                    for (uint32_t k = 0; k < samples; ++k) {
                        at.base = base + sampleBase[k];
                        const auto [sx, sy] = place(k, x, y);
                        const uint64_t address = PixelAddress(at, sx, sy);
                        if (!memory.Write(address, t.clearBytes, PixelBytes(target.format)))
                            return "clear colour at " + Hex(address) +
                                   ", outside the batch's objects";
                    }
                }
            }
            for (uint32_t left = passed[ch] & ofTarget; left != 0; left &= left - 1) {
                const uint32_t k = static_cast<uint32_t>(__builtin_ctz(left));
                if (((t.prepared >> k) & 1) == 0) {
                    RenderTarget at = target;
                    at.base = base + sampleBase[k];
                    t.stores[k] = merger->PrepareColour(memory, at, binding);
                    t.prepared |= 1u << k;
                }
                const auto [sx, sy] = place(k, x, y);
                const std::string fault = merger->WriteColour(memory, t.stores[k], sx, sy, rgba,
                                                              w.dualSource ? second : nullptr);
                if (!fault.empty()) return fault;
            }
            if (controlled) std::memcpy(controlValue, &separate, controlBytes);
        }
    }
    return "";
}

}  // namespace simgpu
