// Runs IL for one invocation over four-component registers of 32-bit words:
// temporaries, inputs, outputs, patch registers, predicate registers and
// textures. It knows
// the opcodes the IL producers under test emit and refuses any other
// instruction with a clear error.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/il/il_instruction.h"

namespace sim_il {

using Vec4 = std::array<uint32_t, 4>;

// A texture of width x height texels in each of its layers (six faces per
// layer for cubes), four 32-bit channels per texel; a multisampled one
// holds `samples` planes of texels per slice, which the multisample load
// (IL 285) reads.
struct Texture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t layers = 1;
    bool cube = false;
    uint32_t samples = 1;
    std::vector<Vec4> texels;

    uint32_t Slices() const { return cube ? 6 * layers : layers; }
    void Resize() { texels.assign(uint64_t{width} * height * Slices() * samples, Vec4{}); }
    Vec4& SampleAt(uint32_t x, uint32_t y, uint32_t slice, uint32_t sample) {
        return texels[((uint64_t{slice} * samples + sample) * height + y) * width + x];
    }
    const Vec4& SampleAt(uint32_t x, uint32_t y, uint32_t slice, uint32_t sample) const {
        return texels[((uint64_t{slice} * samples + sample) * height + y) * width + x];
    }
    Vec4& At(uint32_t x, uint32_t y, uint32_t slice) {
        return texels[(uint64_t{slice} * height + y) * width + x];
    }
    const Vec4& At(uint32_t x, uint32_t y, uint32_t slice) const {
        return texels[(uint64_t{slice} * height + y) * width + x];
    }
};

// Sampler state of a unit: per axis repeat, clamp to edge or clamp to a
// border colour; nearest filtering.
struct SamplerState {
    enum Wrap { kRepeat, kClampToEdge, kClampToBorder };
    Wrap wrap[3] = {kRepeat, kRepeat, kRepeat};
    Vec4 border{};
};

// Registers by index that read zeros until written, as a map's would: the
// registers below kChunked live in chunks made on the first access to one
// of theirs (an access is an index and a pointer, not a tree search), the
// rest in a map. A register stays where it is while others are added.
class RegisterFile {
  public:
    Vec4& operator[](uint32_t index) {
        if (index >= kChunked) return far_[index];
        const uint32_t c = index / kChunkRegisters;
        if (c >= chunks_.size()) chunks_.resize(c + 1);
        if (chunks_[c] == nullptr) chunks_[c] = std::make_unique<Chunk>();
        return (*chunks_[c])[index % kChunkRegisters];
    }

  private:
    static constexpr uint32_t kChunkRegisters = 64;
    static constexpr uint32_t kChunked = 1u << 16;
    using Chunk = std::array<Vec4, kChunkRegisters>;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::map<uint32_t, Vec4> far_;
};

class Interpreter {
  public:
    // Runs the instructions in order from `from`; false with an error for
    // an opcode or operand it does not know, a load outside a texture or
    // unbalanced control flow. With `stopAtBarriers` a barrier (IL 360)
    // ends the run with `atBarrier` set and `resumeAt` the instruction
    // after it, so that the invocations of a patch can run in phases (GLSL
    // keeps barrier() in main outside any control flow); otherwise a lone
    // invocation passes it.
    bool Run(const std::vector<const ILInstruction*>& program, size_t from = 0);
    bool stopAtBarriers = false;
    bool atBarrier = false;
    size_t resumeAt = 0;
    const std::string& Error() const { return error_; }

    RegisterFile temporaries;
    // The indexed temporary arrays, by array and register within it: what
    // a temporary operand with a relative index or an offset addresses.
    std::map<std::pair<uint32_t, uint32_t>, Vec4> temporaryArrays;
    std::map<uint32_t, Vec4> inputs;
    // Inputs of the vertices of a primitive, by vertex and register: what a
    // source with a second-dimension index reads.
    std::map<std::pair<uint32_t, uint32_t>, Vec4> vertexInputs;
    std::map<uint32_t, Vec4> outputs;
    // The per-vertex outputs of the patch's vertices as a tessellation
    // control invocation finds them in the patch, by vertex and register:
    // what an output source with a second-dimension index reads (the
    // invocation's own writes reach only `outputs`).
    std::map<std::pair<uint32_t, uint32_t>, Vec4> vertexOutputs;
    // The outputs as each emit-vertex (IL 303) of a geometry invocation
    // found them, in order.
    std::vector<std::map<uint32_t, Vec4>> emittedVertices;
    // Per-patch registers of the tessellation stages (IL register types 13
    // and 30).
    std::map<uint32_t, Vec4> patchInputs;
    std::map<uint32_t, Vec4> patchOutputs;
    // What a tessellation control invocation or a geometry instance reads
    // as its id (IL register types 15 and 27).
    uint32_t invocationId = 0;
    // The vertex count of the input patch (IL register type 35).
    uint32_t patchVertexCount = 0;
    // The tessellation coordinate of an evaluation invocation (IL register
    // type 18).
    Vec4 tessCoord{};
    std::map<uint32_t, Vec4> predicates;
    // The body each subroutine interface calls (IL 255 by interface id to
    // the IL 256 of that body id); the main program ends where the first
    // body begins.
    std::map<uint32_t, uint32_t> interfaceSelections;
    std::map<uint32_t, Texture> textures;
    // Smaller levels of a texture after level 0 (each a texture of its own).
    std::map<uint32_t, std::vector<Texture>> textureLevels;
    std::map<uint32_t, SamplerState> samplers;
    // Images by binding-table slot, addressed by integer texel coordinates
    // (loads, stores and image atomics on their x channel).
    std::map<uint32_t, Texture> images;
    // Constant buffers by number (elements of four words) and constant
    // registers.
    std::map<uint32_t, std::vector<Vec4>> constantBuffers;
    std::map<uint32_t, Vec4> constants;
    // Memory that buffer loads, stores and atomics address in bytes, by
    // register type and number, as 32-bit words.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> memory;
    // Set by a discard (IL 296) whose comparison held.
    bool discarded = false;
    uint64_t executed = 0;
    // Runs stop with an error after this many instructions (a loop that
    // never ends).
    uint64_t stepLimit = 1000000;
    // Single-precision arithmetic, comparisons, minimum and maximum take
    // denormal sources and give denormal results as zeros of their sign, as
    // a native thread does unless its float mode keeps denormals (moves,
    // selections and conversions keep the bits). Clear: IEEE denormals.
    bool flushSingleDenormals = false;
    // Set: the single-precision multiply-adds the native translators make
    // of these instructions round once (a multiply-add, the second product
    // of each cross product component, the products after a dot product's
    // or a sum of squares' first), as the back end's constant fold of a
    // multiply-add does; GLSL lets operations that are not `precise` be
    // contracted so. Clear: every product rounds before its add.
    bool fuseMultiplyAdds = false;
    // Set in a run whose host rounding mode rounds up or down: each
    // single-precision add and multiply-add result is rounded once more, in
    // that direction, to the unit in the last place of the largest term or
    // partial sum of the adds it is made of (a temporary carries that
    // magnitude through moves, adds and multiply-adds). GLSL lets adds that
    // are not `precise` be reordered, and a sum whose terms span more than
    // a float's 24 bits rounds in some order although it rounds nothing in
    // the program's ((y + c) + (w - x) as y + ((c + w) - x) with w = x
    // large): so its value changes in this run as it may in another order.
    bool boundReorderedSums = false;
    // Single-precision arithmetic results (and double adds, multiplies and
    // fused multiply-adds) that are an infinity or a NaN although every
    // source was finite: where a value overflows, GLSL lets a reordered
    // form of the same operations overflow elsewhere or not at all, and
    // leaves what an operation makes of a NaN undefined.
    uint64_t overflows = 0;
    // The operands of every float and double comparison in the order they
    // ran (of a value compared with itself, a NaN test, 1 or 0 for whether
    // it is a NaN, and 0): where they move between runs that round
    // otherwise so far that the comparison may decide otherwise, it decides
    // on values that round, which a reordering GLSL allows may round
    // otherwise again.
    std::vector<std::array<double, 2>> comparedFloats;
    // Each of those comparisons' outcome, before an inversion.
    std::vector<bool> comparisonOutcomes;
    // The float and double comparisons (by their index in comparedFloats)
    // whose outcome this run inverts: the path a form takes where such a
    // comparison decides on values that round, and decides otherwise.
    std::vector<size_t> invertedComparisons;

  private:
    // Records a comparison's operands and outcome; true when the outcome
    // is inverted.
    bool NoteComparedFloats(double a, double b, bool self, bool outcome);
    bool Fail(const std::string& message);
    bool Read(const ILInstruction& in, uint32_t s, Vec4* out);
    // Adds the relative index register r (its x) and constant to *index.
    bool RelativeIndex(const ILOperand& r, int64_t constant, int64_t* index);
    // The register (or constant-buffer element) a source addresses: its
    // index, plus the relative index's value and its constant, plus the
    // constant offset.
    bool SourceIndex(const ILInstruction& in, uint32_t s, uint64_t* out);
    // The register within its indexed temporary array that a temporary
    // source or destination with a relative index or an offset addresses.
    bool ArrayRegister(const ILInstruction& in, uint32_t n, bool destination, uint32_t* out);
    // The vertex a source names through its second-dimension index.
    bool SourceVertex(const ILInstruction& in, uint32_t s, uint32_t* out);
    // Counted loops (253 ... 254): the counter written by the head, tested
    // against the head's limit and advanced by its step at the end.
    bool CountedLoopTest(const ILInstruction& head, bool* runs);
    Vec4* Target(ILOperand w);
    // The destination's write mask less the components its predicate turns
    // off.
    uint32_t EffectiveMask(const ILInstruction& in, uint32_t d);
    bool Write(const ILInstruction& in, uint32_t d, const Vec4& value);
    bool Execute(const ILInstruction& in);
    // Word `byteAddress` / 4 of the memory an operand names; null and an
    // error outside it.
    uint32_t* MemoryWord(ILOperand operand, uint32_t byteAddress);
    // The memory operand of source or destination n with its relative
    // index applied (the buffer chosen at run time).
    bool MemoryOperand(const ILInstruction& in, bool destination, uint32_t n, ILOperand* out);
    // The texel of the image a binding-table operand names; null when it
    // names no image, and null with an error outside the image.
    uint32_t* ImageTexel(ILOperand operand, const Vec4& coordinate);
    // Skips from an if to its else or end if (or from an else to its end if).
    bool Skip(const std::vector<const ILInstruction*>& program, size_t* pc, bool toElse);
    // The condition of an if, conditional break, continue, call or return:
    // two compared sources, or one source tested for zero (token bits
    // 12-13: 1 taken when zero, 2 when non-zero).
    bool Condition(const ILInstruction& in, bool twoSources, bool* taken);
    // The matching loop end (or, with switches, switch end) after pc, or the
    // matching loop begin before it.
    bool FindConstructEnd(const std::vector<const ILInstruction*>& program, size_t pc,
                          bool switches, size_t* out);
    bool FindLoopBegin(const std::vector<const ILInstruction*>& program, size_t pc, size_t* out);
    // Where a switch continues: its matching case, else its default, else its
    // end.
    bool SwitchTarget(const std::vector<const ILInstruction*>& program, size_t pc, size_t* out);

    // Texture sampling opcodes 260, 262, 266-268, 270, 271 and 273.
    bool Sample(const ILInstruction& in);
    // Gathers 287 and 336: one channel (the sampler's first selector) of
    // the four texels a linear filter would read, placed by the resource's
    // swizzle.
    bool Gather(const ILInstruction& in);

    // The magnitude bound `boundReorderedSums` carries: the largest term
    // or partial sum of the adds a temporary's float component is made of,
    // as float bits (0: none beside the value's own magnitude).
    float SourceSumBound(const ILInstruction& in, uint32_t s, uint32_t c, float value);
    // Rounds an add's result to the unit in the last place of its bound in
    // the host's direction and notes the bound for component c of the
    // destination; the result.
    float BoundSum(uint32_t c, float result, float bound);
    RegisterFile sumBounds_;
    bool sumBoundsWritten_ = false;
    Vec4 pendingSumBounds_{};

    std::string error_;
    // Set while an instruction runs whose float results are flushed.
    bool flushResults_ = false;
    // Set while a single-precision arithmetic instruction runs whose
    // sources are all finite: a non-finite result counts as an overflow.
    bool finiteSources_ = false;
};

inline float AsFloat(uint32_t u) {
    float f;
    __builtin_memcpy(&f, &u, sizeof f);
    return f;
}
inline uint32_t AsWord(float f) {
    uint32_t u;
    __builtin_memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace sim_il
