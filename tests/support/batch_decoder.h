// Test-only batch decoder: walks a batch command by command from the
// lengths in the command headers, names each command and keeps its dwords,
// so that tests assert fields of named commands instead of raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct BatchCommand {
    const char* name;
    size_t offset;  // byte offset in the decoded bytes
    std::vector<uint32_t> dwords;

    uint32_t operator[](size_t i) const { return i < dwords.size() ? dwords[i] : 0; }
    // Bits [low, low + count) of dword i.
    uint32_t Field(size_t i, int low, int count) const {
        return ((*this)[i] >> low) & (count >= 32 ? ~0u : ((1u << count) - 1));
    }
};

struct DecodedBatch {
    std::vector<BatchCommand> commands;
    std::string error;   // set when a header is not understood; decoding stops there
    bool ended = false;  // the batch-end command was reached

    std::vector<std::string> Names() const;
    size_t Count(const char* name) const;
    // The n-th command of that name, or null.
    const BatchCommand* Find(const char* name, size_t n = 0) const;
    // The commands whose names are not "noop", in order, as one string.
    std::string Summary() const;
};

// Decodes `bytes` (a multiple of 4). Stops at the batch end, at the end of
// the bytes, or at a header it does not understand (error set).
DecodedBatch DecodeBatch(const uint8_t* bytes, size_t length);
DecodedBatch DecodeBatch(const std::vector<uint32_t>& words);
// The name of a header, or null when the decoder does not know it.
const char* CommandName(uint32_t header);

// Fields of the vertex packets.
struct DecodedVertexElement {
    uint32_t bufferIndex;
    bool valid;
    uint32_t format;
    bool edgeFlag;
    uint32_t offset;
    uint32_t controls[4];
};
struct DecodedVertexBuffer {
    uint32_t bufferIndex;
    uint32_t pitch;
    bool perInstance;
    bool nullBuffer;
    uint32_t startAddress;
    uint32_t endAddress;
    uint32_t stepRate;
    size_t startDword;  // dword index of the start address in the command
};
inline std::vector<DecodedVertexElement> DecodeVertexElements(const BatchCommand& c) {
    std::vector<DecodedVertexElement> out;
    for (size_t i = 1; i + 1 < c.dwords.size(); i += 2) {
        const uint32_t dw0 = c.dwords[i];
        const uint32_t dw1 = c.dwords[i + 1];
        out.push_back({dw0 >> 26, ((dw0 >> 25) & 1) != 0, (dw0 >> 16) & 0x1FF,
                       ((dw0 >> 15) & 1) != 0, dw0 & 0xFFF,
                       {(dw1 >> 28) & 7, (dw1 >> 24) & 7, (dw1 >> 20) & 7, (dw1 >> 16) & 7}});
    }
    return out;
}
inline std::vector<DecodedVertexBuffer> DecodeVertexBuffers(const BatchCommand& c) {
    std::vector<DecodedVertexBuffer> out;
    for (size_t i = 1; i + 3 < c.dwords.size(); i += 4) {
        const uint32_t dw0 = c.dwords[i];
        out.push_back({dw0 >> 26, dw0 & 0xFFF, ((dw0 >> 20) & 1) != 0, ((dw0 >> 13) & 1) != 0,
                       c.dwords[i + 1], c.dwords[i + 2], c.dwords[i + 3], i + 1});
    }
    return out;
}

// Definitions.

namespace batch_decoder_detail {

struct Known {
    uint32_t key;  // header & 0xFFFF0000
    const char* name;
};

// Commands of the 3D and compute pipelines by the high half of the header.
constexpr Known kPipeCommands[] = {
    {0x61010000, "state-base-address"},
    {0x61020000, "system-routine-address"},
    {0x69040000, "pipeline-select"},
    {0x680B0000, "vertex-fetch-statistics"},
    {0x78040000, "clear-parameters"},
    {0x78050000, "depth-buffer"},
    {0x78060000, "stencil-buffer"},
    {0x78070000, "hierarchical-depth-buffer"},
    {0x78080000, "vertex-buffers"},
    {0x78090000, "vertex-elements"},
    {0x780A0000, "index-buffer"},
    {0x780C0000, "vertex-fetch-cut-index"},
    {0x780E0000, "color-calc-state-pointer"},
    {0x780F0000, "scissor-state-pointer"},
    {0x78100000, "vertex-shader"},
    {0x78110000, "geometry-shader"},
    {0x78120000, "clip"},
    {0x78130000, "setup"},
    {0x78140000, "windower"},
    {0x78150000, "vertex-push-constants"},
    {0x78160000, "geometry-push-constants"},
    {0x78170000, "fragment-push-constants"},
    {0x78180000, "sample-mask"},
    {0x78190000, "tess-control-push-constants"},
    {0x781A0000, "tess-eval-push-constants"},
    {0x781B0000, "tess-control-shader"},
    {0x781C0000, "tessellator"},
    {0x781D0000, "tess-eval-shader"},
    {0x781E0000, "stream-output"},
    {0x781F0000, "attribute-setup"},
    {0x78200000, "fragment-shader"},
    {0x78210000, "viewport-state-pointer"},
    {0x78230000, "color-calc-viewport-pointer"},
    {0x78240000, "blend-state-pointer"},
    {0x78250000, "depth-stencil-state-pointer"},
    {0x78260000, "vertex-binding-table-pointer"},
    {0x78270000, "tess-control-binding-table-pointer"},
    {0x78280000, "tess-eval-binding-table-pointer"},
    {0x78290000, "geometry-binding-table-pointer"},
    {0x782A0000, "fragment-binding-table-pointer"},
    {0x782B0000, "vertex-sampler-state-pointer"},
    {0x782C0000, "tess-control-sampler-state-pointer"},
    {0x782D0000, "tess-eval-sampler-state-pointer"},
    {0x782E0000, "geometry-sampler-state-pointer"},
    {0x782F0000, "fragment-sampler-state-pointer"},
    {0x78300000, "vertex-entry-allocation"},
    {0x78310000, "tess-control-entry-allocation"},
    {0x78320000, "tess-eval-entry-allocation"},
    {0x78330000, "geometry-entry-allocation"},
    {0x78390000, "vertex-immediate-constant"},
    {0x783A0000, "fragment-immediate-constant"},
    {0x79000000, "drawing-rectangle"},
    {0x79060000, "polygon-stipple-offset"},
    {0x79070000, "polygon-stipple"},
    {0x79080000, "line-stipple"},
    {0x790A0000, "aa-line-parameters"},
    {0x790B0000, "state-790b"},
    {0x790D0000, "multisample"},
    {0x79110000, "state-7911"},
    {0x79120000, "vertex-push-constant-allocation"},
    {0x79130000, "tess-control-push-constant-allocation"},
    {0x79140000, "tess-eval-push-constant-allocation"},
    {0x79150000, "geometry-push-constant-allocation"},
    {0x79160000, "fragment-push-constant-allocation"},
    {0x79170000, "stream-output-declarations"},
    {0x79180000, "stream-output-buffer"},
    {0x7A000000, "pipeline-sync"},
    {0x7B000000, "primitive"},
    {0x70000000, "compute-state"},
    {0x70010000, "compute-constant-load"},
    {0x70020000, "compute-descriptor-load"},
    {0x70040000, "compute-state-flush"},
    {0x71050000, "compute-walker"},
};

// Memory-interface commands by opcode (header bits 23-28).
struct KnownMi {
    uint32_t opcode;
    const char* name;
    bool single;  // one dword, no length field
};
constexpr KnownMi kMiCommands[] = {
    {0x00, "noop", true},
    {0x05, "arbitration-check", true},
    {0x0A, "batch-end", true},
    {0x0C, "predicate", true},
    {0x0D, "control", true},
    {0x22, "register-immediate", false},
    {0x24, "register-to-memory", false},
    {0x28, "performance-report", false},
    {0x29, "register-from-memory", false},
    {0x20, "memory-immediate", false},
};

}  // namespace batch_decoder_detail

inline const char* CommandName(uint32_t header) {
    using namespace batch_decoder_detail;
    const uint32_t type = header >> 29;
    if (type == 0) {
        const uint32_t opcode = (header >> 23) & 0x3F;
        for (const KnownMi& mi : kMiCommands) {
            if (mi.opcode == opcode) return mi.name;
        }
        return nullptr;
    }
    if (type != 3) return nullptr;
    const uint32_t key = header & 0xFFFF0000u;
    for (const Known& known : kPipeCommands) {
        if (known.key == key) return known.name;
    }
    return nullptr;
}

namespace batch_decoder_detail {

inline size_t CommandLength(uint32_t header) {
    const uint32_t type = header >> 29;
    if (type == 0) {
        const uint32_t opcode = (header >> 23) & 0x3F;
        if (opcode < 0x10) return 1;
        return (header & 0xFF) + 2;
    }
    // Sub-type 1 with opcodes 0 and 1 (statistics, pipeline select): one dword.
    if (((header >> 27) & 3) == 1 && ((header >> 24) & 7) <= 1) return 1;
    return (header & 0xFF) + 2;
}

}  // namespace batch_decoder_detail

inline DecodedBatch DecodeBatch(const uint8_t* bytes, size_t length) {
    using namespace batch_decoder_detail;
    DecodedBatch out;
    const size_t words = length / 4;
    for (size_t i = 0; i < words;) {
        uint32_t header;
        std::memcpy(&header, bytes + i * 4, 4);
        const char* name = CommandName(header);
        if (name == nullptr) {
            char text[96];
            std::snprintf(text, sizeof(text), "unknown command header 0x%08X at byte %zu", header,
                          i * 4);
            out.error = text;
            return out;
        }
        const size_t count = CommandLength(header);
        if (i + count > words) {
            out.error = std::string("command ") + name + " runs past the end of the batch";
            return out;
        }
        BatchCommand command{name, i * 4, std::vector<uint32_t>(count)};
        std::memcpy(command.dwords.data(), bytes + i * 4, count * 4);
        out.commands.push_back(std::move(command));
        i += count;
        if (std::strcmp(name, "batch-end") == 0) {
            out.ended = true;
            break;
        }
    }
    return out;
}

inline DecodedBatch DecodeBatch(const std::vector<uint32_t>& words) {
    return DecodeBatch(reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4);
}

inline std::vector<std::string> DecodedBatch::Names() const {
    std::vector<std::string> names;
    for (const BatchCommand& c : commands) names.emplace_back(c.name);
    return names;
}

inline size_t DecodedBatch::Count(const char* name) const {
    size_t n = 0;
    for (const BatchCommand& c : commands) n += std::strcmp(c.name, name) == 0 ? 1 : 0;
    return n;
}

inline const BatchCommand* DecodedBatch::Find(const char* name, size_t n) const {
    for (const BatchCommand& c : commands) {
        if (std::strcmp(c.name, name) == 0 && n-- == 0) return &c;
    }
    return nullptr;
}

inline std::string DecodedBatch::Summary() const {
    std::string out;
    for (const BatchCommand& c : commands) {
        if (std::strcmp(c.name, "noop") == 0) continue;
        if (!out.empty()) out += ' ';
        out += c.name;
    }
    return out;
}

// The rectangles of the colour clears in a batch: the drawing rectangle of
// each clear pass, between the vertex-fetch statistics commands that open
// (bit 0 clear) and close (bit 0 set) a colour clear.
struct DecodedClearRect {
    uint32_t x, y, width, height;
};

// A windower command of a depth or stencil operation (no clear kernel).
inline bool IsDepthOpWindower(const BatchCommand& c) {
    return (c[1] & 0xFFFF) == 0x0186;
}

inline std::vector<DecodedClearRect> ColorClearRectangles(const DecodedBatch& batch) {
    std::vector<DecodedClearRect> out;
    bool inside = false;
    bool depthOp = false;
    for (const BatchCommand& c : batch.commands) {
        const std::string name = c.name;
        if (name == "vertex-fetch-statistics") inside = (c[0] & 1) == 0;
        if (name == "windower") depthOp = IsDepthOpWindower(c);
        if (!inside || depthOp || name != "drawing-rectangle") continue;
        const uint32_t x = c[1] & 0xFFFF, y = c[1] >> 16;
        out.push_back({x, y, (c[2] & 0xFFFF) - x + 1, (c[2] >> 16) - y + 1});
    }
    return out;
}

// The depth and stencil operations of a batch, one per rectangle drawn
// while a depth-operation windower is in effect: the windower's operation
// (dword 1 bits 27-30: 0 plain write, bit 30 clear, bit 28 depth resolve,
// bit 27 hierarchical-depth resolve), the rectangle and the layer of the
// depth-buffer command in effect.
struct DecodedDepthOp {
    uint32_t windowerOp;
    uint32_t x1, x2, y1, y2;
    uint32_t layer = 0;
};

inline std::vector<DecodedDepthOp> DepthStencilOperations(const DecodedBatch& batch) {
    std::vector<DecodedDepthOp> out;
    bool depthOp = false;
    uint32_t op = 0;
    uint32_t layer = 0;
    for (const BatchCommand& c : batch.commands) {
        const std::string name = c.name;
        if (name == "windower") {
            depthOp = IsDepthOpWindower(c);
            op = c[1] & (0xFu << 27);
        } else if (name == "depth-buffer") {
            layer = c.Field(4, 10, 11);
        } else if (name == "drawing-rectangle" && depthOp) {
            out.push_back({op, c[1] & 0xFFFF, (c[2] & 0xFFFF) + 1, c[1] >> 16, (c[2] >> 16) + 1,
                           layer});
        }
    }
    return out;
}
