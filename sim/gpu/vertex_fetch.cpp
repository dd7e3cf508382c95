// Source formats (the hardware surface-format numbers): 0x000 four 32-bit
// floats, 0x040 three, 0x085 two, 0x0D8 one; 0x001 and 0x002 four 32-bit
// signed and unsigned integers, 0x086 and 0x087 two, 0x0D6 and 0x0D7 one.
// Component controls: 0 not stored (a new entry's component stays 0), 1 the
// source component, 2 zero, 3 1.0, 4 the integer 1, 5 the vertex id, 6 the
// instance id.
#include "sim/gpu/vertex_fetch.h"

#include <cstring>

#include "sim/gpu/stages.h"

namespace simgpu {

namespace {

// The 32-bit source components of a format; 0 when it is not decoded.
uint32_t Components(uint32_t format) {
    switch (format) {
        case 0x000:
        case 0x001:
        case 0x002:
            return 4;
        case 0x040:
            return 3;
        case 0x085:
        case 0x086:
        case 0x087:
            return 2;
        case 0x0D6:
        case 0x0D7:
        case 0x0D8:
            return 1;
        default:
            return 0;
    }
}

constexpr uint32_t kOneFloat = 0x3F800000;

std::string Hex3(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x000";
    for (int i = 0; i < 3; ++i) s[4 - i] = digits[(v >> (4 * i)) & 15];
    return s;
}

}  // namespace

std::string DecodeVertexElements(const std::vector<uint32_t>& command,
                                 std::vector<VertexElement>* elements) {
    elements->clear();
    if (command.size() < 3 || (command.size() - 1) % 2 != 0) return "vertex elements of odd length";
    for (size_t i = 1; i + 1 < command.size(); i += 2) {
        const uint32_t d0 = command[i], d1 = command[i + 1];
        if ((d0 & (1u << 25)) == 0) return "vertex element " + std::to_string(i / 2) + " not valid";
        VertexElement e;
        e.buffer = d0 >> 26;
        e.format = (d0 >> 16) & 0x1FF;
        e.offset = d0 & 0xFFF;
        e.edgeFlag = (d0 & (1u << 15)) != 0;
        for (uint32_t c = 0; c < 4; ++c) e.controls[c] = (d1 >> (28 - 4 * c)) & 7;
        elements->push_back(e);
    }
    return "";
}

std::string DecodeVertexBuffers(const std::vector<uint32_t>& command,
                                std::vector<VertexBuffer>* buffers) {
    buffers->clear();
    if (command.empty() || (command.size() - 1) % 4 != 0) return "vertex buffers of odd length";
    for (size_t i = 1; i + 3 < command.size(); i += 4) {
        VertexBuffer b;
        b.index = command[i] >> 26;
        b.pitch = command[i] & 0xFFF;
        b.perInstance = (command[i] & (1u << 20)) != 0;
        b.null = (command[i] & (1u << 13)) != 0;
        b.start = command[i + 1];
        b.end = command[i + 2];
        b.stepRate = command[i + 3];
        buffers->push_back(b);
    }
    return "";
}

std::string FetchVertex(const AddressSpace& memory, const std::vector<VertexElement>& elements,
                        const std::vector<VertexBuffer>& buffers, uint32_t vertexIndex,
                        uint32_t instance, uint32_t startInstance, uint32_t vertexId,
                        uint32_t instanceId, std::vector<ElementValue>* values) {
    values->clear();
    for (const VertexElement& e : elements) {
        ElementValue source{};
        const bool sourced =
            e.controls[0] == 1 || e.controls[1] == 1 || e.controls[2] == 1 || e.controls[3] == 1;
        const uint32_t components = Components(e.format);
        if (sourced) {
            if (components == 0) return "vertex element format " + Hex3(e.format) + " not modelled";
            const VertexBuffer* buffer = nullptr;
            for (const VertexBuffer& b : buffers) {
                if (b.index == e.buffer) buffer = &b;
            }
            if (buffer == nullptr) {
                return "vertex element of buffer " + std::to_string(e.buffer) +
                       ", which the vertex buffers do not hold";
            }
            uint32_t element = vertexIndex;
            if (buffer->perInstance)
                element = startInstance + (buffer->stepRate != 0 ? instance / buffer->stepRate : 0);
            const uint64_t at = buffer->start + uint64_t{element} * buffer->pitch + e.offset;
            for (uint32_t c = 0; c < components && !buffer->null; ++c) {
                const uint64_t address = at + 4 * c;
                if (address + 3 > buffer->end) break;
                if (!memory.Read(address, &source[c], 4)) {
                    return "vertex fetch from " + Hex(address) + ", outside the batch's objects";
                }
            }
        }
        ElementValue v{};
        for (uint32_t c = 0; c < 4; ++c) {
            switch (e.controls[c]) {
                case 0:
                    break;
                case 1:
                    v[c] = c < components ? source[c] : 0;
                    break;
                case 2:
                    v[c] = 0;
                    break;
                case 3:
                    v[c] = kOneFloat;
                    break;
                case 4:
                    v[c] = 1;
                    break;
                case 5:
                    v[c] = vertexId;
                    break;
                case 6:
                    v[c] = instanceId;
                    break;
                default:
                    return "vertex element control " + std::to_string(e.controls[c]);
            }
        }
        values->push_back(v);
    }
    return "";
}

}  // namespace simgpu
