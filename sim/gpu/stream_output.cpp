// The stream-output stage (layouts in stream_output.h).
#include "sim/gpu/stream_output.h"

#include <cstring>

namespace simgpu {

namespace {

constexpr uint32_t kWriteOffsets = 0x5280;
constexpr uint32_t kPrimitivesWritten = 0x5200;
constexpr uint32_t kStorageNeeded = 0x5240;

struct Declaration {
    uint32_t buffer, reg, mask;
    bool hole;
};

struct Buffer {
    uint64_t start = 0, end = 0;
    uint32_t pitch = 0;
};

}  // namespace

bool RenderingDisabled(const ContextState& context) {
    const auto it = context.commands.find(0x781E);
    return it != context.commands.end() && it->second.size() == 3 &&
           (it->second[1] & (1u << 30)) != 0;
}

namespace {

// What stream n reads and writes: its read offset and length, its
// declarations and the buffers it writes (selected and enabled).
struct StreamState {
    uint32_t firstSlot = 0, slots = 0, written = 0;
    std::vector<Declaration> declarations;
};

std::string ReadStream(const ContextState& c, uint32_t n, StreamState* out) {
    const std::vector<uint32_t>& control = c.commands.at(0x781E);
    const uint32_t enables = (control[1] >> 8) & 0xF;
    const uint32_t field = (control[2] >> (8 * n)) & 0xFF;
    out->firstSlot = 2 * ((field >> 5) & 1);
    out->slots = 2 * ((field & 0x1F) + 1);
    const auto list = c.commands.find(0x7917);
    if (list == c.commands.end() || list->second.size() < 3) {
        return "stream output without its declaration list";
    }
    const std::vector<uint32_t>& d = list->second;
    const uint32_t selects = (d[1] >> (4 * n)) & 0xF, count = (d[2] >> (8 * n)) & 0xFF;
    if (3 + 2 * uint64_t{count} > d.size()) {
        return "stream-output declaration list of " + std::to_string(count) +
               " entries in a list of " + std::to_string(d.size()) + " dwords";
    }
    for (uint32_t e = 0; e < count; ++e) {
        const uint32_t v = (d[3 + 2 * e + n / 2] >> (16 * (n % 2))) & 0xFFFF;
        const Declaration decl{(v >> 12) & 3, (v >> 4) & 0x3F, v & 0xF, ((v >> 11) & 1) != 0};
        if ((v & 0xC400) != 0) return "stream-output declaration " + Hex(v) + " not modelled";
        if (!decl.hole && decl.mask != 0 && decl.reg >= out->slots) {
            return "stream-output declaration of register " + std::to_string(decl.reg) +
                   " past the read length of " + std::to_string(out->slots) + " registers";
        }
        out->declarations.push_back(decl);
    }
    out->written = selects & enables;
    for (uint32_t b = 0; b < 4; ++b) {
        if (((out->written >> b) & 1) != 0 && !c.streamOutputBuffers[b].present) {
            return "stream-output buffer " + std::to_string(b) + " enabled without its command";
        }
    }
    return "";
}

}  // namespace

std::string StreamOutput(const Pipelines& p, const std::vector<StreamPrimitive>& primitives) {
    ContextState& c = p.context;
    const auto control = c.commands.find(0x781E);
    if (control == c.commands.end() || control->second.size() != 3) return "";
    if ((control->second[1] & (1u << 31)) == 0 || primitives.empty()) return "";
    if (!p.device.streamOutput) return "";
    StreamState streams[4];
    bool read[4] = {};
    Buffer buffers[4];
    for (uint32_t b = 0; b < 4; ++b) {
        if (!c.streamOutputBuffers[b].present) continue;
        const uint32_t* command = c.streamOutputBuffers[b].command;
        buffers[b] = {command[2], command[3], command[1] & 0xFFF};
    }
    uint64_t done[4] = {};
    for (const StreamPrimitive& primitive : primitives) {
        const uint32_t n = primitive.stream & 3;
        if (!read[n]) {
            const std::string fault = ReadStream(c, n, &streams[n]);
            if (!fault.empty()) return fault;
            read[n] = true;
        }
        const StreamState& stream = streams[n];
        const uint32_t written = stream.written;
        c.registers.Set64(kStorageNeeded + 8 * n, c.registers.Get64(kStorageNeeded + 8 * n) + 1);
        bool fits = true;
        for (uint32_t b = 0; b < 4; ++b) {
            if (((written >> b) & 1) == 0) continue;
            const uint64_t at = buffers[b].start + c.registers.Get(kWriteOffsets + 4 * b);
            fits = fits && at + uint64_t{buffers[b].pitch} * primitive.corners <= buffers[b].end;
        }
        if (!fits) continue;
        for (uint32_t v = 0; v < primitive.corners; ++v) {
            const VertexEntry& entry = *primitive.v[v];
            uint32_t within[4] = {};  // bytes into the vertex, per buffer
            for (const Declaration& decl : stream.declarations) {
                for (uint32_t k = 0; k < 4; ++k) {
                    if (((decl.mask >> k) & 1) == 0) continue;
                    const uint32_t b = decl.buffer;
                    const uint32_t byte = within[b];
                    within[b] += 4;
                    if (decl.hole || ((written >> b) & 1) == 0) continue;
                    if (byte + 4 > buffers[b].pitch) {
                        return "stream-output declarations past the pitch of buffer " +
                               std::to_string(b);
                    }
                    // A slot past what the stage wrote reads the poison.
                    uint32_t value = kPoison;
                    const uint32_t slot = stream.firstSlot + decl.reg;
                    if (slot < entry.size()) std::memcpy(&value, &entry[slot][k], 4);
                    const uint64_t address = buffers[b].start +
                                             c.registers.Get(kWriteOffsets + 4 * b) +
                                             uint64_t{buffers[b].pitch} * v + byte;
                    if (!p.memory.Write(address, &value, 4)) {
                        return "stream output to " + Hex(address) + ", outside the batch's objects";
                    }
                }
            }
        }
        for (uint32_t b = 0; b < 4; ++b) {
            if (((written >> b) & 1) == 0) continue;
            const uint32_t offset = c.registers.Get(kWriteOffsets + 4 * b);
            c.registers.Set(kWriteOffsets + 4 * b, offset + buffers[b].pitch * primitive.corners);
        }
        // A stream that writes no buffer only counts the storage it needs.
        if (written != 0) ++done[n];
    }
    for (uint32_t n = 0; n < 4; ++n)
        c.registers.Set64(kPrimitivesWritten + 8 * n,
                          c.registers.Get64(kPrimitivesWritten + 8 * n) + done[n]);
    return "";
}

}  // namespace simgpu
