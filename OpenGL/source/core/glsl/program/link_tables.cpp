#include "OpenGL/source/core/glsl/program/link_tables.h"

#include <algorithm>
#include <list>
#include <memory>
#include <new>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/resources/resource_codes.h"

static int32_t Lookup(const std::map<std::string, int32_t>& map, const std::string& name,
                      int32_t absent) {
    auto found = map.find(name);
    return found != map.end() ? found->second : absent;
}

int32_t BuiltinVariableMaps::AttributeNumber(const std::string& name) const {
    return Lookup(attributeNumbers, name, 30);
}
int32_t BuiltinVariableMaps::VaryingKind(const std::string& name) const {
    return Lookup(varyingKinds, name, 1);
}
int32_t BuiltinVariableMaps::FragmentOutputKind(const std::string& name) const {
    return Lookup(fragmentOutputKinds, name, -1);
}
int32_t BuiltinVariableMaps::SystemValueKind(const std::string& name) const {
    return Lookup(systemValueKinds, name, 0);
}

BuiltinVariableMaps BuiltinVariableMaps::Standard() {
    BuiltinVariableMaps maps;
    maps.attributeNumbers = {
        {"gl_Vertex", 0},          {"gl_Normal", 17},         {"gl_Color", 18},
        {"gl_SecondaryColor", 19}, {"gl_FogCoord", 20},       {"gl_MultiTexCoord0", 21},
        {"gl_MultiTexCoord1", 22}, {"gl_MultiTexCoord2", 23}, {"gl_MultiTexCoord3", 24},
        {"gl_MultiTexCoord4", 25}, {"gl_MultiTexCoord5", 26}, {"gl_MultiTexCoord6", 27},
        {"gl_MultiTexCoord7", 28}};
    maps.varyingKinds = {{"gl_TessLevelInner", 22}, {"gl_TessLevelOuter", 23}};
    maps.fragmentOutputKinds = {{"gl_FragColor", 1},
                                {"gl_FragDepth", 2},
                                {"gl_FragDepthEXT", 2},
                                {"gl_SampleMask", 3},
                                {"gl_FragData", 4}};
    maps.systemValueKinds = {{"gl_VertexID", 1}, {"gl_InstanceID", 2}, {"gl_InstanceIDARB", 2}};
    return maps;
}

const BuiltinVariableMaps& BuiltinVariableMaps::Shared() {
    static const BuiltinVariableMaps maps = Standard();
    return maps;
}

namespace {

constexpr uint32_t kPackRegisters = 32;
constexpr int32_t kInterpolationRows = 9;
constexpr int32_t kWidthColumns = 5;  // 1-4 components, then arrays

// A run of free (or partly free) registers: `width` components from the
// start word's component, over `count` registers. A range with keys belongs
// to the interpolation mode and usage kind of what took part of it.
struct RegisterRange {
    uint32_t startWord;
    uint32_t width;
    uint32_t count;
    int32_t interpolationKey;
    int32_t usageKey;
};

// The records of one usage kind by interpolation mode and width.
struct GroupTable {
    std::vector<StageVariableRecord*> lists[kInterpolationRows][kWidthColumns];
};

int32_t InterpolationOf(const StageVariableRecord& r) {
    const int32_t usage = UsageCodeForKind(r.varyingKind);
    return ComputeInterpolationMode(r.descriptor.interpolation, usage, r.descriptor.auxiliary);
}

// Components of one register of the record (a matrix row or column) and
// registers per element.
int32_t ComponentCount(const VariableDescriptor& d) {
    if (d.rows < 2) return d.vectorSize;
    return d.rowMajor ? d.vectorSize : d.rows;
}

// Narrow doubles (double, dvec2 and matrices of their columns) count their
// components twice, so their element count, which the descriptor also
// doubles, is taken once; wider ones take a register per half.
bool NarrowDouble(const VariableDescriptor& d) {
    return d.componentType == kTypeDouble && ComponentCount(d) < 3;
}

int64_t ElementCount(const VariableDescriptor& d) {
    int64_t elements = d.elementCount > 0 ? d.elementCount : 1;
    if (NarrowDouble(d)) elements = std::max<int64_t>(elements / 2, 1);
    return elements * (d.outerCount > 0 ? d.outerCount : 1);
}

class PackPass {
  public:
    PackPass(uint32_t reserved, uint32_t budget, bool countsPosition, bool positionMayPass,
             bool retry)
        : budget_(budget),
          countsPosition_(countsPosition),
          positionMayPass_(positionMayPass),
          retry_(retry) {
        BuildRanges(reserved);
    }

    int32_t PlaceList(const std::vector<StageVariableRecord*>& list) {
        for (StageVariableRecord* r : list) {
            const VariableDescriptor& d = r->descriptor;
            const int32_t key = InterpolationOf(*r);
            int32_t components = ComponentCount(d);
            if (NarrowDouble(d)) components *= 2;
            const int32_t registers = RegistersPerElement(d);
            int32_t code = AllocateRegisters(components, registers, key, r);
            if (code == 6 && positionMayPass_ && r->varyingKind == 2) {
                // The position is written only to the vertex header: when
                // the user outputs take every packed register it has the
                // register past them.
                SetWord(r, 0, AssignmentWord(kPackRegisters, 0));
                positionPast_ = true;
                code = 0;
            }
            if (code != 0) return code;
            if (countsPosition_ || r->varyingKind != 2) {
                total_ += int64_t{components} * registers * ElementCount(d);
                if (total_ > budget_) return 6;
            }
            r->placed = 1;
        }
        return 0;
    }

    // The start word of the first range nothing has taken part of; register
    // 32 when there is none, 33 when the position took register 32.
    uint32_t FirstFreeWord() const {
        if (positionPast_) return AssignmentWord(kPackRegisters + 1, 0);
        for (const RegisterRange& range : ranges_) {
            if (range.interpolationKey == 0 && range.usageKey == 0) return range.startWord;
        }
        return AssignmentWord(kPackRegisters, 0);
    }

  private:
    void BuildRanges(uint32_t reserved) {
        uint32_t start = 0;
        while (start < kPackRegisters) {
            if ((reserved >> start) & 1) {
                ++start;
                continue;
            }
            uint32_t end = start;
            while (end < kPackRegisters && !((reserved >> end) & 1)) ++end;
            ranges_.push_back({AssignmentWord(start, 0), 4, end - start, 0, 0});
            start = end;
        }
    }

    bool Available(const RegisterRange& range, int32_t key, int32_t usage) const {
        return range.interpolationKey == 0 ||
               (range.interpolationKey == key && range.usageKey == usage);
    }

    // The first range available to the record that is at least `width`
    // wide (exactly 4 when `whole`) over `count` registers.
    std::list<RegisterRange>::iterator Find(uint32_t width, bool whole, int64_t count, int32_t key,
                                            int32_t usage) {
        for (auto it = ranges_.begin(); it != ranges_.end(); ++it) {
            if (!Available(*it, key, usage) || it->count < count) continue;
            if (whole ? it->width == 4 : it->width >= width) return it;
        }
        return ranges_.end();
    }

    // Takes `a` components of `b` registers from the front of the range and
    // hands out the start word.
    uint32_t Split(std::list<RegisterRange>::iterator it, uint32_t a, uint32_t b, int32_t key,
                   int32_t usage) {
        const uint32_t start = it->startWord;
        const bool partial = a < it->width;
        if (b == it->count && !partial) {
            ranges_.erase(it);
        } else if (b == it->count) {
            it->startWord += a;
            it->width -= a;
            it->interpolationKey = key;
            it->usageKey = usage;
        } else {
            const RegisterRange rest{start + a, it->width - a, b, key, usage};
            it->startWord += AssignmentWord(b, 0);
            it->count -= b;
            if (partial) ranges_.insert(it, rest);
        }
        return start;
    }

    static void SetWord(StageVariableRecord* r, int64_t i, uint32_t word) {
        if (r->assignmentWords.size() <= static_cast<size_t>(i)) {
            r->assignmentWords.resize(static_cast<size_t>(i) + 1, 0);
        }
        r->assignmentWords[static_cast<size_t>(i)] = word;
    }

    int32_t AllocateRegisters(int32_t a, int32_t b, int32_t key, StageVariableRecord* r) {
        const int32_t usage = r->varyingKind;
        const int64_t n = b;
        const int64_t m = ElementCount(r->descriptor);
        if (m < 2) {
            // Columns of two components pair up side by side, as GLSL's
            // packing rules place them; wider columns take whole registers.
            auto it = b < 2 || a <= 2 ? Find(static_cast<uint32_t>(a), false, b, key, usage)
                                      : Find(4, true, b, key, usage);
            if (it == ranges_.end()) return 6;
            const uint32_t start =
                Split(it, static_cast<uint32_t>(a), static_cast<uint32_t>(b), key, usage);
            for (int64_t k = 0; k < n; ++k) SetWord(r, k, start + AssignmentWord(k, 0));
            return 0;
        }
        if ((usage != 7 && !retry_) || a > 2) {
            const int64_t registers = n * m;
            if (registers > kPackRegisters) return 6;
            auto it = Find(4, true, registers, key, usage);
            if (it == ranges_.end()) return 6;
            // A dvec3 or dvec4 (column) fills its first register with x and
            // y; nothing else may take the components past its count there.
            const uint32_t taken =
                r->descriptor.componentType == kTypeDouble && a > 2 ? 4u : uint32_t(a);
            const uint32_t start =
                Split(it, taken, static_cast<uint32_t>(registers), key, usage);
            for (int64_t k = 0; k < registers; ++k) SetWord(r, k, start + AssignmentWord(k, 0));
            return 0;
        }
        // Narrow elements share registers: c of them to a register.
        const int64_t c = 4 / a;
        const int64_t d = n * ((m * a + 3) / 4);
        if (d > kPackRegisters) return 6;
        auto it = Find(4, true, d, key, usage);
        if (it == ranges_.end()) return 6;
        const uint32_t taken = static_cast<uint32_t>(std::min<int64_t>(m * a, 4));
        const uint32_t start = Split(it, taken, static_cast<uint32_t>(d), key, usage);
        for (int64_t i = 0; i < m; ++i) {
            const uint32_t first = start + static_cast<uint32_t>(a * (i % c)) +
                                   AssignmentWord(static_cast<uint32_t>(n * (i / c)), 0);
            for (int64_t k = 0; k < n; ++k) SetWord(r, i * n + k, first + AssignmentWord(k, 0));
        }
        return 0;
    }

    std::list<RegisterRange> ranges_;
    int64_t total_ = 0;
    int64_t budget_;
    bool countsPosition_;
    bool positionMayPass_;
    bool retry_;
    bool positionPast_ = false;
};

bool UsesBuiltinGroup(int32_t usage, int32_t stageKind, bool patch) {
    if (patch && stageKind == 1) return usage != 22 && usage != 23;
    switch (usage) {
        case 2:
        case 5:
        case 6:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Groups the records by usage kind and interpolation, places arrays and wide
// vectors first and lets narrow ones of one interpolation and usage share a
// register; a failed pass is retried once with arrays packed tighter.
int32_t VaryingPacker::Pack(std::vector<StageVariableRecord>* records, uint32_t,
                            uint32_t* firstFreeWord, int32_t stageKind, bool patch,
                            bool fixedFunction, bool lastStage) {
    // A vertex stage feeding a tessellation or geometry stage has the
    // 128 components those stages read.
    const bool wide = (stageKind >= 1 && stageKind <= 3) || (stageKind == 0 && !lastStage);
    const uint32_t budget = wide ? 128 : 64;
    // The position of a vertex stage and of a last evaluation or geometry
    // stage goes to the vertex header, beside the components the next
    // stage reads; the last evaluation or geometry stage's may take the
    // register past the packed ones.
    const bool positionMayPass = (stageKind == 2 || stageKind == 3) && lastStage;
    const bool countsPosition = stageKind != 0 && !positionMayPass;
    uint32_t reserved = 0;
    std::map<int32_t, std::unique_ptr<GroupTable>> general, builtin;
    for (StageVariableRecord& r : *records) {
        const int32_t usage = r.varyingKind;
        const int32_t mode = InterpolationOf(r);
        const int32_t components = ComponentCount(r.descriptor);
        if (components <= 0 || components > 5) return 5;
        bool toBuiltin;
        if (fixedFunction) {
            // User varyings and the built-in outputs that have no fixed
            // register.
            if (usage != 1 && !IsPackedBuiltinOutputKind(usage)) {
                // Around the registers the fixed-function outputs hold: every
                // one of their words, so a packed output never overlaps them.
                for (uint32_t word : r.assignmentWords) reserved |= 1u << (WordRegister(word) & 31);
                continue;
            }
            toBuiltin = false;
        } else {
            toBuiltin = UsesBuiltinGroup(usage, stageKind, patch);
        }
        std::unique_ptr<GroupTable>& group = (toBuiltin ? builtin : general)[usage];
        if (group == nullptr) {
            group.reset(new (std::nothrow) GroupTable());
            if (group == nullptr) return 5;
        }
        const int32_t row = mode >= 0 && mode < kInterpolationRows ? mode : 0;
        const int32_t column = ElementCount(r.descriptor) < 2 ? components - 1 : 4;
        group->lists[row][column].push_back(&r);
    }
    int32_t code = 0;
    for (bool retry : {false, true}) {
        PackPass pass(reserved, budget, countsPosition, positionMayPass, retry);
        code = 0;
        for (auto* map : {&general, &builtin}) {
            for (auto& [usage, group] : *map) {
                for (int32_t row = 0; row < kInterpolationRows && code == 0; ++row) {
                    for (int32_t column = kWidthColumns - 1; column >= 0 && code == 0; --column) {
                        code = pass.PlaceList(group->lists[row][column]);
                    }
                }
                if (code != 0) break;
            }
            if (code != 0) break;
        }
        *firstFreeWord = pass.FirstFreeWord();
        if (code == 0) break;
    }
    return code;
}
