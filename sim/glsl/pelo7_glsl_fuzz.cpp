// pelo7-glsl-fuzz: generates GLSL programs from seeds, compiles each through
// the front end, the code generator, the IL optimiser and the back end, and
// compares the IL interpreter's results with the optimised IL's and with the
// native code's on the EU interpreter, and the program with its folded form.
//   pelo7-glsl-fuzz --seeds N|--seed-list SEED[,SEED...] [--family F] [--stage S] [--first SEED]
//                   [--coverage] [--print] [--no-reduce] [--skip FILE] [--allocators]
//                   [--digest]
// --seeds N checks the N seeds from --first on (default 1), --seed-list the
// seeds it names. Each seed gives twelve programs: one with control flow of each stage
// (frag, comp, vert, geom, tese, tesc) and one of one block (frag-line,
// comp-line, vert-line, geom-line, tese-line, tesc-line);
// --stage S runs one of them (S,S,... several). --print prints each seed's program and its
// folded form instead; --allocators prints the register allocations of each
// stage's compiles by allocator and fails when a stage reached only one;
// --no-reduce reports findings unreduced; --skip FILE leaves out the
// programs the file lists, one "SEED STAGE" a line ('#' starts a comment):
// the open findings, so that a fixed seed set checks everything else;
// --digest prints a line per program (its seed, its stage, the finding's
// kind, family and what, and a hash of the IL, the native code and the words
// of every form) so that two builds of the tool can be shown to do the same
// work. Prints a
// progress line (programs done, programs per second, findings) and
// each finding reduced: the shader, the family, the stage and both results.
// The last line counts the words the oracle left out (those that rounding
// changes, and those of invocations that overflow). Exits 0 when every
// program ran clean and at most 1% of the words were left out (with
// --coverage: when the seeds cover every construct), 1 otherwise, 2 on a
// usage error.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/glsl/glsl_fuzz_oracle.h"
#include "tests/fuzz/glsl_generator.h"

namespace {

using namespace glsl_fuzz;

// The share of the IL's words a run may leave out.
constexpr double kLeftOutBound = 0.01;

constexpr char kUsage[] =
    "usage: pelo7-glsl-fuzz --seeds N|--seed-list SEED[,SEED...] [--family 9|10|11|12] "
    "[--stage frag|comp|vert|geom|tese|tesc|frag-line|comp-line|vert-line|geom-line|tese-line|"
    "tesc-line] "
    "[--first SEED] [--coverage] [--print] [--no-reduce] [--skip FILE] [--allocators] "
    "[--digest]\n";

// A kind of program a seed gives: its stage, and whether it is one block.
struct ProgramKind {
    FuzzStage stage;
    bool straightLine;
};

int Usage(const char* message) {
    std::fprintf(stderr, "pelo7-glsl-fuzz: %s\n%s", message, kUsage);
    return 2;
}

bool ParseNumber(const char* text, uint64_t* out) {
    char* end = nullptr;
    *out = std::strtoull(text, &end, 10);
    return end != text && *end == '\0';
}

// The table of constructs and the programs of each stage that use each:
// exits 1 when a stage leaves out a construct it takes.
int Coverage(const std::vector<uint64_t>& seeds, const std::vector<ProgramKind>& kinds) {
    std::vector<std::vector<uint64_t>> counts(kinds.size(),
                                              std::vector<uint64_t>(kConstructCount, 0));
    for (const uint64_t seed : seeds)
        for (size_t s = 0; s < kinds.size(); ++s) {
            const GeneratedProgram p = Generate(seed, kinds[s].stage, kinds[s].straightLine);
            for (uint32_t c = 0; c < kConstructCount; ++c)
                if ((p.covered >> c) & 1) ++counts[s][c];
        }
    bool all = true;
    std::printf("%-26s", "construct");
    for (const ProgramKind& kind : kinds)
        std::printf(" %9s", ProgramWord(kind.stage, kind.straightLine).c_str());
    std::printf("\n");
    for (uint32_t c = 0; c < kConstructCount; ++c) {
        std::printf("%-26s", ConstructName(c));
        for (size_t s = 0; s < kinds.size(); ++s) {
            if (!ProgramTakes(kinds[s].stage, kinds[s].straightLine, c)) {
                std::printf(" %9s", "-");
                continue;
            }
            std::printf(" %9llu", static_cast<unsigned long long>(counts[s][c]));
            all &= counts[s][c] != 0;
        }
        std::printf("\n");
    }
    return all ? 0 : 1;
}

// Writes and reads one finding through a pipe: its kind and family, then
// its three texts, each after its length.
void Put(std::string* out, const std::string& text) {
    const uint32_t n = static_cast<uint32_t>(text.size());
    out->append(reinterpret_cast<const char*>(&n), 4);
    *out += text;
}
bool Take(const std::string& in, size_t* at, std::string* text) {
    uint32_t n = 0;
    if (*at + 4 > in.size()) return false;
    std::memcpy(&n, in.data() + *at, 4);
    *at += 4;
    if (*at + n > in.size()) return false;
    *text = in.substr(*at, n);
    *at += n;
    return true;
}

bool WriteAll(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// What a check reports through its pipe: 'F' and the family before each
// family's compile, then 'R', the finding's kind and family, the
// allocation counts (general, interval), the digest and the counts of
// compared and left-out words, then the finding's three texts.
struct CheckReport {
    Finding finding;
    std::array<uint64_t, 2> allocations{};
    uint64_t digest = 0;
    // The IL's words, those left out, whether the program left any out,
    // and the left-out words of invocations that overflow.
    std::array<uint64_t, 4> words{};
};
constexpr size_t kRecordCounts = 7;

CheckStats ReportingStats(int fd, bool digest) {
    CheckStats stats;
    stats.wantDigest = digest;
    stats.onFamily = [fd](uint32_t family) { WriteAll(fd, std::string{'F', char(family)}); };
    return stats;
}

std::string ResultRecord(const Finding& f, const CheckStats& stats) {
    std::string out = "R";
    out += static_cast<char>(f.kind);
    out += static_cast<char>(f.family);
    const uint64_t counts[kRecordCounts] = {
        stats.generalAllocations, stats.intervalAllocations, stats.digest,       stats.words,
        stats.leftOutWords,       stats.leftOutPrograms,     stats.overflowWords};
    out.append(reinterpret_cast<const char*>(counts), sizeof(counts));
    Put(&out, f.what);
    Put(&out, f.expected);
    Put(&out, f.actual);
    return out;
}

// Reads what a check wrote: true with `*report` set when the result record
// is whole; the last family named before it goes to `*family` either way.
bool ReadResultRecord(const std::string& in, uint32_t* family, CheckReport* report) {
    size_t at = 0;
    while (at + 2 <= in.size() && in[at] == 'F') {
        *family = static_cast<uint8_t>(in[at + 1]);
        at += 2;
    }
    uint64_t counts[kRecordCounts] = {};
    if (at + 3 + sizeof(counts) > in.size() || in[at] != 'R') return false;
    Finding& f = report->finding;
    f.kind = static_cast<Finding::Kind>(in[at + 1]);
    f.family = static_cast<uint8_t>(in[at + 2]);
    std::memcpy(counts, in.data() + at + 3, sizeof(counts));
    report->allocations = {counts[0], counts[1]};
    report->digest = counts[2];
    report->words = {counts[3], counts[4], counts[5], counts[6]};
    at += 3 + sizeof(counts);
    return Take(in, &at, &f.what) && Take(in, &at, &f.expected) && Take(in, &at, &f.actual);
}

// The finding of a check whose process ended before its result.
Finding CrashFinding(uint32_t family, int status) {
    Finding f;
    f.kind = Finding::kCrash;
    f.family = family;
    f.what = family != 0 ? "back end" : "front end";
    f.actual = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                   : "exit status " + std::to_string(WEXITSTATUS(status));
    return f;
}

// Checks the program in a child process, so that a crash of the compiler
// or an interpreter is a finding (of the family whose compile was under
// way) and the run goes on.
// The register allocations of the check go to `allocations` (general,
// interval), and with `digest` the hash of its work (CheckStats::digest).
Finding CheckIsolated(const GeneratedProgram& p, const std::vector<uint32_t>& families,
                      std::array<uint64_t, 2>* allocations = nullptr, uint64_t* digest = nullptr,
                      std::array<uint64_t, 4>* words = nullptr) {
    int fds[2];
    CheckStats direct;
    direct.wantDigest = digest != nullptr;
    const auto checkHere = [&] {
        const Finding f = CheckProgram(p, families, &direct);
        if (allocations != nullptr)
            *allocations = {direct.generalAllocations, direct.intervalAllocations};
        if (digest != nullptr) *digest = direct.digest;
        if (words != nullptr)
            *words = {direct.words, direct.leftOutWords, direct.leftOutPrograms,
                      direct.overflowWords};
        return f;
    };
    if (pipe(fds) != 0) return checkHere();
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return checkHere();
    }
    if (child == 0) {
        close(fds[0]);
        CheckStats stats = ReportingStats(fds[1], digest != nullptr);
        const Finding f = CheckProgram(p, families, &stats);
        WriteAll(fds[1], ResultRecord(f, stats));
        _exit(0);
    }
    close(fds[1]);
    std::string in;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof(buffer))) > 0;)
        in.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    uint32_t family = 0;
    CheckReport report;
    if (WIFEXITED(status) && ReadResultRecord(in, &family, &report)) {
        if (allocations != nullptr) *allocations = report.allocations;
        if (digest != nullptr) *digest = report.digest;
        if (words != nullptr) *words = report.words;
        return report.finding;
    }
    return CrashFinding(family, status);
}

// A child process that checks the seeds' programs one after another (the
// parent names each: its seed and kind), so that a check pays for no
// process and cold heap of its own. A process serves a bounded number of
// checks, so that what one compile leaves behind stays small; a crash ends
// it, and the next check starts another.
class CheckWorker {
  public:
    CheckWorker(std::vector<uint32_t> families, bool digest)
        : families_(std::move(families)), digest_(digest) {}
    ~CheckWorker() { Stop(); }
    CheckWorker(const CheckWorker&) = delete;
    CheckWorker& operator=(const CheckWorker&) = delete;

    // The check of the seed's program of the kind; false when the process
    // could not start or ended before its result.
    bool Check(uint64_t seed, const ProgramKind& kind, CheckReport* report) {
        if (served_ == kChecksPerProcess) Stop();
        if (pid_ < 0 && !Start()) return false;
        ++served_;
        std::string request(reinterpret_cast<const char*>(&seed), sizeof(seed));
        request += static_cast<char>(kind.stage);
        request += static_cast<char>(kind.straightLine);
        if (!WriteAll(request_, request)) {
            Stop();
            return false;
        }
        std::string in;
        uint32_t family = 0;
        char buffer[4096];
        while (!ReadResultRecord(in, &family, report)) {
            const ssize_t n = read(reply_, buffer, sizeof(buffer));
            if (n <= 0) {
                Stop();
                return false;
            }
            in.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

  private:
    static constexpr uint32_t kChecksPerProcess = 64;

    bool Start() {
        int requests[2], replies[2];
        if (pipe(requests) != 0) return false;
        if (pipe(replies) != 0) {
            close(requests[0]);
            close(requests[1]);
            return false;
        }
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            close(requests[1]);
            close(replies[0]);
            Serve(requests[0], replies[1]);
            _exit(0);
        }
        close(requests[0]);
        close(replies[1]);
        if (child < 0) {
            close(requests[1]);
            close(replies[0]);
            return false;
        }
        pid_ = child;
        request_ = requests[1];
        reply_ = replies[0];
        served_ = 0;
        return true;
    }

    void Stop() {
        if (pid_ < 0) return;
        close(request_);
        close(reply_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // The child's loop: a request is the seed (8 bytes), the stage and
    // whether the program is one block; the pipe's end ends it.
    void Serve(int requests, int replies) {
        char request[10];
        for (;;) {
            size_t got = 0;
            while (got < sizeof(request)) {
                const ssize_t n = read(requests, request + got, sizeof(request) - got);
                if (n <= 0) return;
                got += static_cast<size_t>(n);
            }
            uint64_t seed = 0;
            std::memcpy(&seed, request, sizeof(seed));
            const GeneratedProgram p =
                Generate(seed, static_cast<FuzzStage>(request[8]), request[9] != 0);
            CheckStats stats = ReportingStats(replies, digest_);
            const Finding f = CheckProgram(p, families_, &stats);
            if (!WriteAll(replies, ResultRecord(f, stats))) return;
        }
    }

    std::vector<uint32_t> families_;
    bool digest_;
    pid_t pid_ = -1;
    int request_ = -1, reply_ = -1;
    uint32_t served_ = 0;
};

// The programs of a skip file; false when it does not read.
bool ReadSkipFile(const std::string& name, std::set<std::pair<uint64_t, std::string>>* out) {
    std::ifstream in(name);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        uint64_t seed = 0;
        std::string stage;
        if (words >> seed >> stage) out->insert({seed, stage});
    }
    return true;
}

void Report(const GeneratedProgram& p, const Finding& f, bool reduce) {
    std::printf("finding: seed %llu, stage %s, family %s: %s (%s)\n",
                static_cast<unsigned long long>(p.seed), ProgramWord(p).c_str(),
                f.family != 0 ? std::to_string(f.family).c_str() : "any", FindingKindName(f.kind),
                f.what.c_str());
    const ProgramCheck check = [](const GeneratedProgram& q,
                                  const std::vector<uint32_t>& families) {
        return CheckIsolated(q, families);
    };
    const GeneratedProgram reduced = reduce ? ReduceProgram(p, f, check) : p;
    const Finding again = CheckIsolated(
        reduced, f.family != 0 ? std::vector<uint32_t>{f.family} : std::vector<uint32_t>{});
    std::printf("--- reduced shader (%zu of %zu lines)\n%s", reduced.lines.size(), p.lines.size(),
                reduced.Source().c_str());
    std::printf("--- uniforms\n");
    for (const Uniform& u : reduced.uniforms) {
        std::printf("%s =", u.name.c_str());
        for (const std::string& l : u.literals) std::printf(" %s", l.c_str());
        std::printf("\n");
    }
    if (again.kind == Finding::kMismatch) {
        const size_t bar = again.what.find(" / ");
        std::printf("--- %s\n%s\n--- %s\n%s\n", again.what.substr(0, bar).c_str(),
                    again.expected.c_str(), again.what.substr(bar + 3).c_str(),
                    again.actual.c_str());
    } else {
        std::printf("--- %s\n%s\n", again.what.c_str(), again.actual.c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t seeds = 0, first = 1;
    std::vector<uint64_t> seedList;
    bool haveSeeds = false, coverage = false, print = false, reduce = true, allocators = false,
         digest = false;
    std::vector<uint32_t> families = {9, 10, 11, 12};
    const FuzzStage kStages[] = {FuzzStage::kCompute, FuzzStage::kFragment, FuzzStage::kVertex,
                                 FuzzStage::kGeometry, FuzzStage::kTessEval,
                                 FuzzStage::kTessControl};
    std::vector<ProgramKind> kinds;
    for (const bool straightLine : {false, true})
        for (const FuzzStage stage : kStages) kinds.push_back({stage, straightLine});
    std::set<std::pair<uint64_t, std::string>> skip;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        uint64_t n = 0;
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--coverage") {
            coverage = true;
        } else if (a == "--skip" && value) {
            if (!ReadSkipFile(argv[++i], &skip)) return Usage("--skip: the file does not read");
        } else if (a == "--no-reduce") {
            reduce = false;
        } else if (a == "--allocators") {
            allocators = true;
        } else if (a == "--digest") {
            digest = true;
        } else if (a == "--print") {
            print = true;
        } else if (a == "--seeds" && value) {
            if (!ParseNumber(argv[++i], &seeds)) return Usage("--seeds takes a count");
            haveSeeds = true;
        } else if (a == "--seed-list" && value) {
            std::stringstream list(argv[++i]);
            for (std::string one; std::getline(list, one, ',');) {
                uint64_t seed = 0;
                if (!ParseNumber(one.c_str(), &seed)) return Usage("--seed-list takes seeds");
                seedList.push_back(seed);
            }
            haveSeeds = !seedList.empty();
        } else if (a == "--first" && value) {
            if (!ParseNumber(argv[++i], &first)) return Usage("--first takes a seed");
        } else if (a == "--family" && value) {
            if (!ParseNumber(argv[++i], &n) || n < 9 || n > 12)
                return Usage("--family takes 9, 10, 11 or 12");
            families = {static_cast<uint32_t>(n)};
        } else if (a == "--stage" && value) {
            // One kind, or several separated by commas.
            const std::string s = "," + std::string(argv[++i]) + ",";
            std::vector<ProgramKind> one;
            for (const ProgramKind& kind : kinds)
                if (s.find("," + ProgramWord(kind.stage, kind.straightLine) + ",") !=
                    std::string::npos)
                    one.push_back(kind);
            if (one.empty())
                return Usage(
                    "--stage takes frag, comp, vert, geom, tese, tesc, frag-line, comp-line, "
                    "vert-line, geom-line, tese-line or tesc-line");
            kinds = one;
        } else {
            return Usage(("unknown argument " + a).c_str());
        }
    }
    if (!haveSeeds) return Usage("--seeds or --seed-list is required");
    if (seedList.empty())
        for (uint64_t seed = first; seed < first + seeds; ++seed) seedList.push_back(seed);
    if (coverage) return Coverage(seedList, kinds);
    if (print) {
        // Each program and its folded form, as the checks compile them.
        for (const uint64_t seed : seedList)
            for (const ProgramKind& kind : kinds) {
                const GeneratedProgram p = Generate(seed, kind.stage, kind.straightLine);
                std::printf("// seed %llu, stage %s\n%s// folded\n%s",
                            static_cast<unsigned long long>(seed), ProgramWord(p).c_str(),
                            p.Source().c_str(), p.Source(true).c_str());
            }
        return 0;
    }

    const auto start = std::chrono::steady_clock::now();
    uint64_t done = 0, findings = 0, skipped = 0;
    auto progress = [&](bool last) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\r%llu programs, %.1f programs/s, %llu findings, %llu skipped%s",
                     static_cast<unsigned long long>(done), seconds > 0 ? done / seconds : 0.0,
                     static_cast<unsigned long long>(findings),
                     static_cast<unsigned long long>(skipped), last ? "\n" : "");
    };
    // Register allocations by stage (in kStages' order) and allocator
    // (general, interval).
    uint64_t allocations[std::size(kStages)][2] = {};
    // The IL's words the other forms were compared on, those left out, and
    // the programs that left any out.
    uint64_t wordCounts[4] = {};
    // A write to a worker that ended is its crash, seen at the read.
    std::signal(SIGPIPE, SIG_IGN);
    CheckWorker worker(families, digest);
    for (const uint64_t seed : seedList)
        for (const ProgramKind& kind : kinds) {
            if (skip.count({seed, ProgramWord(kind.stage, kind.straightLine)}) != 0) {
                ++skipped;
                continue;
            }
            const GeneratedProgram p = Generate(seed, kind.stage, kind.straightLine);
            // A finding (or a crash of the worker) is checked again in a
            // process of its own, so that no verdict depends on the checks
            // the worker ran before.
            CheckReport report;
            if (!worker.Check(seed, kind, &report) || report.finding.kind != Finding::kNone)
                report.finding = CheckIsolated(p, families, &report.allocations,
                                               digest ? &report.digest : nullptr, &report.words);
            const Finding& f = report.finding;
            const std::array<uint64_t, 2>& counts = report.allocations;
            const uint64_t hash = report.digest;
            if (digest)
                std::printf("%llu %s %s %u %s %016llx\n", static_cast<unsigned long long>(seed),
                            ProgramWord(p).c_str(), FindingKindName(f.kind), f.family,
                            f.what.c_str(), static_cast<unsigned long long>(hash));
            const size_t s =
                static_cast<size_t>(std::find(std::begin(kStages), std::end(kStages), kind.stage) -
                                    std::begin(kStages));
            allocations[s][0] += counts[0];
            allocations[s][1] += counts[1];
            for (size_t k = 0; k < 4; ++k) wordCounts[k] += report.words[k];
            ++done;
            if (f.kind != Finding::kNone) {
                ++findings;
                progress(true);
                Report(p, f, reduce);
            }
            if (done % 16 == 0) progress(false);
        }
    progress(true);
    // Words left out hide what they hold: a run that leaves out more than
    // one in a hundred fails.
    const double share =
        wordCounts[0] != 0 ? static_cast<double>(wordCounts[1]) / wordCounts[0] : 0;
    const bool fewLeftOut = share <= kLeftOutBound;
    std::printf(
        "left out: %llu of %llu words (%.3f%%, at most %.0f%%; %llu of invocations that overflow), "
        "in %llu of %llu programs\n",
        static_cast<unsigned long long>(wordCounts[1]),
        static_cast<unsigned long long>(wordCounts[0]), 100 * share, 100 * kLeftOutBound,
        static_cast<unsigned long long>(wordCounts[3]),
        static_cast<unsigned long long>(wordCounts[2]), static_cast<unsigned long long>(done));
    bool both = true;
    if (allocators) {
        std::printf("%-6s %10s %10s\n", "stage", "general", "interval");
        for (size_t s = 0; s < std::size(kStages); ++s) {
            bool ran = false;
            for (const ProgramKind& kind : kinds) ran |= kind.stage == kStages[s];
            if (!ran) continue;
            std::printf("%-6s %10llu %10llu\n", StageWord(kStages[s]),
                        static_cast<unsigned long long>(allocations[s][0]),
                        static_cast<unsigned long long>(allocations[s][1]));
            both &= allocations[s][0] != 0 && allocations[s][1] != 0;
        }
    }
    return findings == 0 && both && fewLeftOut ? 0 : 1;
}
