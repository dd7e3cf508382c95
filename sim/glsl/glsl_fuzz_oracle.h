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
    // from finite sources) in some invocation.
    bool overflowed = false;
    // The IL run's invocations whose words change when its float
    // operations round up or down instead of to nearest: their "exact"
    // values round, so that a reordering GLSL allows may give other words.
    // The oracle does not compare them.
    std::vector<bool> roundingSensitive;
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

}  // namespace glsl_fuzz
