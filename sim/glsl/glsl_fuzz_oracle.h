// The oracles of pelo7-glsl-fuzz: a generated program compiled through the
// front end, the code generator, the IL optimiser and the back end, its IL
// run on the IL interpreter before and after the optimiser, its native
// kernels run on the EU interpreter at every width the compile gives, and
// its folded form (literals in place of the uniforms) run against it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/fuzz/glsl_generator.h"

namespace glsl_fuzz {

// Four words per invocation: the program's outputs.
using Words = std::vector<uint32_t>;

struct Finding {
    enum Kind { kNone, kCompileFailure, kInterpreterError, kMismatch, kCrash };
    Kind kind = kNone;
    uint32_t family = 0;  // 0: before the back end
    std::string what;     // the two sides, or what failed
    std::string expected, actual;
    bool operator==(const Finding& o) const {
        return kind == o.kind && family == o.family && what == o.what;
    }
};

const char* FindingKindName(Finding::Kind kind);

struct ProgramRun;

struct CheckStats {
    uint64_t kernels = 0;  // native kernels run
    uint64_t ilRuns = 0;
    // The back end's register allocations, by allocator.
    uint64_t generalAllocations = 0;
    uint64_t intervalAllocations = 0;
    // Told of each family before its optimiser and back end run.
    std::function<void(uint32_t family)> onFamily;
    // When set, `digest` takes a hash of everything the check made: the
    // IL listings before and after the optimiser, each native kernel's
    // width and code, and the words of every run (so that a change meant
    // to leave the tool's work as it was can be shown to).
    bool wantDigest = false;
    uint64_t digest = 0;
    // The words of the IL runs the other forms were compared with, those
    // left out (an invocation's words that rounding changes, or all of an
    // invocation that overflows), and the programs that left any out.
    uint64_t words = 0;
    uint64_t leftOutWords = 0;
    uint64_t leftOutPrograms = 0;
    // The left-out words of invocations that overflow.
    uint64_t overflowWords = 0;
    // When set, changes each run before it is compared (the folded form's
    // as "IL (folded)"): a test plants a fault of the compiler with it.
    std::function<void(ProgramRun&)> plant;
};

using ProgramCheck =
    std::function<Finding(const GeneratedProgram&, const std::vector<uint32_t>& families)>;

// Checks the program for the families (9 to 12); the first finding, or a
// finding of kind kNone.
Finding CheckProgram(const GeneratedProgram& program, const std::vector<uint32_t>& families,
                     CheckStats* stats = nullptr);

// The front end and code generator alone, for the benchmark's baseline:
// true when the program compiled to IL.
bool CompileProgramOnly(const GeneratedProgram& program);

// One run of a program: what ran ("IL", "optimised IL", "native SIMD8"),
// the family (0 before the back end) and the four words of each invocation.
struct ProgramRun {
    std::string what;
    uint32_t family = 0;
    Words words;
    // A native kernel whose float mode kept single-precision denormals
    // (the IL runs count them as zero, as a native thread starts).
    bool keepsDenormals = false;
    // An IL run whose float arithmetic overflowed (an infinity or a NaN
    // from finite sources) in some invocation, and the invocations that did.
    bool overflowed = false;
    std::vector<bool> overflowLanes;
    // The IL run's invocations whose words change when its float
    // operations round up or down instead of to nearest: their "exact"
    // values round, so that a reordering GLSL allows may give other words.
    // `leftOut` has bit k set for each word k of an invocation the oracle
    // does not compare: a float word that changes, the integer word when it
    // changes or when its compared floats do (then all four).
    std::vector<bool> roundingSensitive;
    std::vector<uint8_t> leftOut;
    // The program's image after the run, texel by texel (empty when it has
    // none): the IL's is each invocation's own texels as its run left
    // them, over the first texels.
    Words image;
};

// Runs the program's IL on the IL interpreter, then for each family its
// optimised IL and every native kernel; false (with the reason in `error`)
// when a compile or a run fails.
bool RunEveryForm(const GeneratedProgram& program, const std::vector<uint32_t>& families,
                  std::vector<ProgramRun>* runs, std::string* error);

// Deletes statements and blocks and simplifies declarations while the same
// finding stays (as `check` finds it: CheckProgram unless given); the
// reduced program.
GeneratedProgram ReduceProgram(const GeneratedProgram& program, const Finding& finding,
                               const ProgramCheck& check = {});

std::string FormatWords(const Words& words);

// Compares a run of the program made elsewhere (through the driver) with
// its IL run (RunEveryForm's first) as the oracle compares every form:
// the words the IL run leaves out are left out, and the image's texels
// (when the run has them) are compared but those of an invocation whose
// integer word is left out. A finding of kind kNone when they agree.
Finding CompareWithIl(const GeneratedProgram& program, const ProgramRun& il, const ProgramRun& run);

}  // namespace glsl_fuzz
