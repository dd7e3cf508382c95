#include "OpenGL/source/core/glsl/stage/stage_hw_parameters.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "compiler/backend/compiled_kernel.h"
#include "hw/stage_kernel.h"

namespace {

// The stages' default packets: the command headers with the fixed bits the
// hardware layer sends.
constexpr uint32_t kVertexDefault[6] = {0x78100004, 0, 0, 0, 0, 0};
constexpr uint32_t kComputeDefault[2][8] = {{0x70000006, 0, 0, 0, 0, 0, 0, 0},
                                            {0x70020002, 0, 0, 0, 0, 0, 0, 0}};

StageStateTemplates g_templates;

uint32_t Field(uint32_t value, uint32_t low, uint32_t width) {
    return (value & ((1u << width) - 1)) << low;
}

void FillUrbWords(uint32_t entrySize, const StageUrbLimits& urb, uint32_t words[8]) {
    std::memset(words, 0, 8 * sizeof(uint32_t));
    if (entrySize == 0) return;
    words[4] = entrySize;
    words[5] = UrbEntryCount(urb.partition[0], entrySize, urb.minimum, urb.maximum);
    words[6] = entrySize;
    words[7] = UrbEntryCount(urb.partition[1], entrySize, urb.minimum, urb.maximum);
}

}  // namespace

const StageStateTemplates& StateTemplates() {
    return g_templates;
}

// The default packets do not change while the process runs: each template
// is filled once, by the first kernel of its stage, and only read after.
void RefreshVertexTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::memcpy(g_templates.vertex, kVertexDefault, sizeof(kVertexDefault));
        g_templates.vertex[5] |= 1u << 10;
    });
}

void RefreshComputeTemplates() {
    static std::once_flag once;
    std::call_once(
        once, [] { std::memcpy(g_templates.compute, kComputeDefault, sizeof(kComputeDefault)); });
}

uint32_t ScratchSizeEncoding(uint64_t bytes) {
    const uint64_t units = bytes / 1024;
    if (units <= 1) return 0;
    // ceil(log2(units)); the back end gives powers of two, for which this
    // is the exponent.
    const uint32_t code = static_cast<uint32_t>(std::bit_width(units - 1));
    return std::min<uint32_t>(code, 15);
}

uint32_t UrbEntryCount(uint32_t partition, uint32_t entrySize, uint32_t minimum, uint32_t maximum) {
    if (entrySize == 0) entrySize = 1;
    uint64_t count = uint64_t{partition} * 128 / entrySize;
    count = std::max<uint64_t>(count, minimum);
    count = std::min<uint64_t>(count, maximum);
    if (entrySize <= 8) count &= ~uint64_t{7};
    return static_cast<uint32_t>(count);
}

void BuildVertexPacket(const VertexHwValues& v, uint32_t packet[6]) {
    std::memcpy(packet, StateTemplates().vertex, 6 * sizeof(uint32_t));
    packet[2] = (packet[2] & ~(0xFFu << 18 | 7u << 27 | 1u << 31)) |
                Field(v.bindingTableEntries, 18, 8) | Field(v.samplerCount, 27, 3) |
                Field(v.singleDispatch, 31, 1);
    packet[3] = (packet[3] & ~0xFu) | ScratchSizeEncoding(v.scratchSize);
    packet[4] = (packet[4] & ~(0x3Fu << 4 | 0x3Fu << 11 | 0x1Fu << 20)) |
                Field(v.readOffset, 4, 6) | Field(v.readLength, 11, 6) |
                Field(v.dispatchRegister, 20, 5);
    packet[5] =
        (packet[5] & ~(1u | 0x7Fu << 25)) | (v.hasCode ? 1u : 0u) | Field(v.maxThread, 25, 7);
}

void BuildVertexEntries(const VertexHwValues& v, const uint32_t bufferSize[4], uint32_t minimum,
                        uint32_t maximum, uint32_t entries[4][2]) {
    // An entry holds two output registers a row; a vertex without outputs
    // still takes one row.
    uint32_t n = (v.outputRegisterCount + 1) / 2;
    if (n == 0) n = 1;
    if (n == 5) n = 6;
    for (uint32_t c = 0; c < 4; ++c) {
        entries[c][0] = n;
        entries[c][1] = UrbEntryCount(bufferSize[c], n, minimum, maximum);
    }
}

namespace {

// The code, scratch and thread figures every stage program record holds.
void SetCodeFigures(const uint8_t* code, uint32_t size, uint32_t scratch, uint32_t threads,
                    CompiledStageProgram* p) {
    p->code = code;
    p->codeSize = size;
    p->scratchSize = scratch;
    p->threadCount = threads;
}

}  // namespace

void FillTessControlProgram(const TessControlCompiledKernel& c, CompiledStageProgram* p) {
    SetCodeFigures(c.code, c.codeSize, c.scratchSize, c.maxThreadIndex, p);
    uint32_t* v = p->values;
    v[2] = c.samplerGroups;
    v[3] = c.driverValueB;  // instance count
    v[6] = c.driverFlag;
    v[7] = c.driverByteC;
    v[8] = c.driverValueA;     // dispatch start register
    v[9] = c.inputReadLength;  // pairs of slots per input control point
    // The read offset is the record's field after the read length, the
    // driver's first payload register: 1 when the inputs are pushed (past
    // the vertex header and position pair of the control points' entries),
    // one more per handle register when they are read through handles.
    v[10] = c.payloadStartRegister;
    // The entry size is (C11 + C12 x C13 + 2) / 2.
    v[11] = c.outputEntryLength;
    v[12] = c.outputCount;
    v[13] = c.flagACopy;
}

void FillTessEvalProgram(const TessEvalCompiledKernel& c, CompiledStageProgram* p) {
    SetCodeFigures(c.code, c.codeSize, c.scratchSize, c.maxThreadIndex, p);
    uint32_t* v = p->values;
    v[2] = c.driverFlag;
    v[3] = c.samplerGroups;
    v[5] = c.payloadStartRegister;  // dispatch start register
    v[6] = c.inputReadLength;
    v[7] = c.entryReadOffset;  // rows of the patch entry before the pushed inputs
    v[9] = c.constantOne;
    v[10] = c.constantZero;
    v[11] = c.outputEntryLength;
    for (uint32_t i = 0; i < 3; ++i) p->tessellator[1 + i] = c.settings[i];
}

void FillGeometryProgram(const GeometryCompiledKernel& c, CompiledStageProgram* p) {
    // The hardware runs part B: the first variant, behind the second one
    // when the back end compiled both.
    SetCodeFigures(c.codePartB, c.partBSize, c.scratchSize, c.maxThreadIndex, p);
    uint32_t* v = p->values;
    v[1] = c.driverFlag;
    v[2] = c.samplerGroups;
    v[3] = c.bindingTableSize;
    // The output vertex size in 16-byte slots: the entry rows of one
    // emitted vertex, two slots each.
    v[5] = 2 * c.outputEntryLength;
    v[6] = c.payloadStartRegister;  // dispatch start register
    v[7] = c.inputReadLength;
    v[8] = c.driverFlagB;
    // The inputs are read past the vertex header and position pair of the
    // entries the vertex stage writes.
    v[9] = 1;
    v[10] = c.topologyCode;  // the output topology
    v[11] = c.maxThreadIndex;
    v[12] = c.modeBit;      // control data of stream numbers
    v[13] = c.driverWordC;  // control data rows
    v[14] = c.invocationCount;
    v[15] = c.dispatchMode;
    v[16] = c.driverWordD;
    v[17] = c.inputKindFlag;
    v[18] = c.driverByteB;
    v[19] = c.driverByteA;
    // The entry size is (G13 + (G5 x G20 + 1) / 2 + 1) / 2.
    v[20] = c.outputVertexLimit;
}

void SetupTessControlHwParameters(const TessControlCompiledKernel& c, const StageUrbLimits& urb,
                                  uint32_t w[7], uint32_t urbWords[8]) {
    CompiledStageProgram p{};
    FillTessControlProgram(c, &p);
    uint32_t command[8];
    BuildTessControlCommand(p, command);
    std::memcpy(w, command, 7 * sizeof(uint32_t));
    FillUrbWords((p.values[11] + p.values[12] * p.values[13] + 2) / 2, urb, urbWords);
}

void SetupTessEvalHwParameters(const TessEvalCompiledKernel& c, const StageUrbLimits& urb,
                               uint32_t w[6], uint32_t t[4], uint32_t urbWords[8]) {
    CompiledStageProgram p{};
    FillTessEvalProgram(c, &p);
    uint32_t command[8];
    BuildTessEvalCommands(p, command, t);
    std::memcpy(w, command, 6 * sizeof(uint32_t));
    FillUrbWords((p.values[11] + 1) / 2, urb, urbWords);
}

void SetupGeometryHwParameters(const GeometryCompiledKernel& c, uint32_t w[7]) {
    CompiledStageProgram p{};
    FillGeometryProgram(c, &p);
    uint32_t command[8];
    BuildGeometryCommand(p, command);
    std::memcpy(w, command, 7 * sizeof(uint32_t));
}

void AssignPushConstantRegisters(const uint8_t* usage, uint32_t pairs,
                                 PromotedConstantEntry* entries, uint32_t count,
                                 int32_t defaultSlot, uint32_t firstRegister) {
    uint32_t c = 0;
    uint32_t r = firstRegister;
    auto advance = [&] {
        c = (c + 1) % 4;
        if (c == 0) ++r;
    };
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t slot = usage[2 * i] & 0xF;
        const uint32_t mask = usage[2 * i] >> 4;
        const uint32_t vec4 = usage[2 * i + 1];
        const bool promoted =
            defaultSlot >= 0 && slot == static_cast<uint32_t>(defaultSlot) && vec4 < count;
        if (!promoted) {
            // The components of other buffers are pushed at these places
            // (GatherPushedComponents): the promoted ones go after them.
            for (uint32_t j = 0; j < 4; ++j) {
                if ((mask & (1u << j)) != 0) advance();
            }
            continue;
        }
        PromotedConstantEntry& e = entries[vec4];
        for (uint32_t j = 0; j < 4; ++j) {
            if ((mask & (1u << j)) == 0) continue;
            PromotedConstantEntry::Component& component = e.components[j];
            if (!component.assigned) {
                e.used = 1;
                component.assigned = 1;
                component.reg = r;
                component.channel = c;
            }
            advance();
        }
        if ((mask != 0 && mask != 15) || c != 0) e.partial = 1;
    }
}

bool GatherPushedComponents(const uint8_t* usage, uint32_t pairs, int32_t defaultSlot,
                            uint32_t firstRegister, PushedComponent* out, uint32_t capacity,
                            uint32_t* count) {
    uint32_t c = 0;
    uint32_t r = firstRegister;
    *count = 0;
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint32_t slot = usage[2 * i] & 0xF;
        const uint32_t mask = usage[2 * i] >> 4;
        for (uint32_t j = 0; j < 4; ++j) {
            if ((mask & (1u << j)) == 0) continue;
            if (defaultSlot < 0 || slot != static_cast<uint32_t>(defaultSlot)) {
                if (*count == capacity) return false;
                out[(*count)++] = {r, c, slot, usage[2 * i + 1], j};
            }
            c = (c + 1) % 4;
            if (c == 0) ++r;
        }
    }
    return true;
}

void PackFragmentDispatchKernels(FragmentDispatchPrograms* p) {
    const FragmentDispatchPrograms saved = *p;
    for (uint32_t s = 0; s < 3; ++s) {
        p->code[s] = nullptr;
        p->size[s] = p->start[s] = 0;
    }
    auto place = [&](uint32_t slot, uint32_t program) {
        p->code[slot] = saved.code[program];
        p->size[slot] = saved.size[program];
        p->start[slot] = saved.start[program];
    };
    const bool first = saved.enabled[0] != 0, second = saved.enabled[1] != 0,
               third = saved.enabled[2] != 0;
    if (first) place(0, 0);
    // With the first program or the third one, the second goes to slot 2;
    // alone it takes slot 0.
    if (second) place(first || third ? 2 : 0, 1);
    if (third) place(first || second ? 1 : 0, 2);
}

uint32_t FragmentProgramOffsets(const uint32_t size[3], const bool present[3],
                                uint32_t offsets[3]) {
    auto align = [](uint32_t v) { return (v + 63) & ~63u; };
    offsets[0] = 0;
    offsets[1] = align(size[0]);
    offsets[2] = align(offsets[1] + size[1]);
    const uint32_t total = offsets[2] + size[2];
    if (!present[1]) offsets[1] = 0;
    if (!present[2]) offsets[2] = 0;
    return total;
}

uint64_t ComputeScratchSize(uint32_t perThread, uint8_t capabilityByte, uint32_t deviceVariant,
                            uint8_t* flags) {
    uint64_t p = perThread;
    if (p == 0) {
        *flags &= ~3u;
        return 0;
    }
    if ((capabilityByte & 0x40) != 0 && p < 2048) p = 2048;
    const uint64_t total = p * (deviceVariant == 2 ? 454 : 198);
    if ((capabilityByte & 0x80) != 0) return total;
    if (total > 134217728) {
        *flags |= 3;
        return p * 70;
    }
    if (total > 67108864) {
        *flags = static_cast<uint8_t>((*flags & ~3u) | 1);
        return p * 198;
    }
    *flags &= ~3u;
    return total;
}
