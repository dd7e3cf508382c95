// Source formats, the hardware surface-format numbers a vertex element can
// name: components of 8, 16 or 32 bits, normalised (to [0, 1] or [-1, 1]),
// scaled (the integer as a float) or pure integers; 16-bit, 32-bit and
// 64-bit floats (64-bit ones converted to 32); 16.16 fixed point; the packed
// 10-10-10-2 forms (normalised unsigned fields; signed normalised 10-bit
// fields with an unsigned normalised 2-bit alpha; unsigned integer fields)
// and four bytes in B, G, R, A order.
// Component controls: 0 not stored (a new entry's component stays 0), 1 the
// source component, 2 zero, 3 1.0, 4 the integer 1, 5 the vertex id, 6 the
// instance id.
#include "sim/gpu/vertex_fetch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "sim/gpu/stages.h"

namespace simgpu {

namespace {

enum class Kind : uint8_t {
    kUnorm, kSnorm, kUscaled, kSscaled, kUint, kSint, kFloat, kFixed, kPacked
};

// A source format: its components, their bytes and how each becomes a word.
struct SourceFormat {
    uint8_t components = 0;  // 0: not decoded
    uint8_t bytes = 0;       // a component's (the whole element's for kPacked)
    Kind kind = Kind::kFloat;
};

// The format of a code, looked up in the table below.
SourceFormat ComputeFormatOf(uint32_t format) {
    struct Row {
        uint16_t codes[4];  // 1 to 4 components
        uint8_t bytes;
        Kind kind;
    };
    static constexpr Row kRows[] = {
        {{0x141, 0x107, 0x194, 0x0C9}, 1, Kind::kSnorm},
        {{0x142, 0x108, 0x0CA, 0x0CA}, 1, Kind::kSint},
        {{0x149, 0x11C, 0x195, 0x0F4}, 1, Kind::kSscaled},
        {{0x140, 0x106, 0x193, 0x0C7}, 1, Kind::kUnorm},
        {{0x143, 0x109, 0x0CB, 0x0CB}, 1, Kind::kUint},
        {{0x14A, 0x11D, 0x196, 0x0F5}, 1, Kind::kUscaled},
        {{0x10B, 0x0CD, 0x19D, 0x081}, 2, Kind::kSnorm},
        {{0x10C, 0x0CE, 0x082, 0x082}, 2, Kind::kSint},
        {{0x11E, 0x0F6, 0x19E, 0x093}, 2, Kind::kSscaled},
        {{0x10A, 0x0CC, 0x19C, 0x080}, 2, Kind::kUnorm},
        {{0x10D, 0x0CF, 0x083, 0x083}, 2, Kind::kUint},
        {{0x11F, 0x0F7, 0x19F, 0x094}, 2, Kind::kUscaled},
        {{0x0F2, 0x08C, 0x044, 0x004}, 4, Kind::kSnorm},
        {{0x0D6, 0x086, 0x041, 0x001}, 4, Kind::kSint},
        {{0x0F8, 0x095, 0x045, 0x007}, 4, Kind::kSscaled},
        {{0x0F1, 0x08B, 0x043, 0x003}, 4, Kind::kUnorm},
        {{0x0D7, 0x087, 0x042, 0x002}, 4, Kind::kUint},
        {{0x0F9, 0x096, 0x046, 0x008}, 4, Kind::kUscaled},
        {{0x0D8, 0x085, 0x040, 0x000}, 4, Kind::kFloat},
        {{0x08D, 0x005, 0x198, 0x197}, 8, Kind::kFloat},
        {{0x10E, 0x0D0, 0x19B, 0x084}, 2, Kind::kFloat},
        {{0x1B2, 0x0A0, 0x050, 0x020}, 4, Kind::kFixed},
    };
    // The three-component byte and short integer forms read as four.
    for (const Row& row : kRows) {
        for (uint8_t n = 4; n >= 1; --n) {
            if (row.codes[n - 1] == format) return {n, row.bytes, row.kind};
        }
    }
    if (format == 0x0C0 || format == 0x0C2 || format == 0x0C4 || format == 0x0C5)
        return {4, 4, Kind::kPacked};
    return {};
}

// The element's 9-bit format field, every code decoded once: the fetch of
// each vertex looks its elements' formats up.
SourceFormat FormatOf(uint32_t format) {
    constexpr uint32_t kCodes = 512;
    static const std::array<SourceFormat, kCodes> formats = [] {
        std::array<SourceFormat, kCodes> all{};
        for (uint32_t c = 0; c < kCodes; ++c) all[c] = ComputeFormatOf(c);
        return all;
    }();
    return format < kCodes ? formats[format] : SourceFormat{};
}

float HalfBitsToFloat(uint16_t h) {
    const uint32_t exponent = (h >> 10) & 31, mantissa = h & 1023;
    const double magnitude = exponent == 31 ? (mantissa != 0 ? NAN : INFINITY)
                             : exponent == 0 ? std::ldexp(mantissa, -24)
                                             : std::ldexp(1024 + mantissa, int(exponent) - 25);
    return static_cast<float>((h >> 15) != 0 ? -magnitude : magnitude);
}

uint32_t FloatBits(double value) {
    const auto f = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// The word component c of a packed element gives.
uint32_t PackedWord(uint32_t format, uint32_t element, uint32_t c) {
    if (format == 0x0C0) {  // bytes B, G, R, A
        const uint32_t byte = (element >> (8 * (c == 3 ? 3 : 2 - c))) & 0xFF;
        return FloatBits(byte / 255.0);
    }
    const uint32_t bits = c == 3 ? 2 : 10, field = (element >> (10 * c)) & ((1u << bits) - 1);
    if (format == 0x0C2) return FloatBits(field / double((1u << bits) - 1));
    if (format == 0x0C4) return field;
    // 0x0C5: signed normalised 10-bit fields; the 2-bit alpha is unsigned
    // normalised (the vertex kernel maps it to GL's signed value).
    if (c == 3) return FloatBits(field / 3.0);
    const int32_t value = static_cast<int32_t>(field << (32 - bits)) >> (32 - bits);
    const double largest = double((1u << (bits - 1)) - 1);
    return FloatBits(std::max(value / largest, -1.0));
}

// The word one component of `bytes` bytes at `p` gives.
uint32_t ComponentWord(const SourceFormat& f, const uint8_t* p) {
    uint64_t raw = 0;
    std::memcpy(&raw, p, f.bytes);
    const uint32_t bits = 8u * f.bytes;
    const int64_t sign = bits >= 64 ? int64_t(raw)
                                    : int64_t(raw << (64 - bits)) >> (64 - bits);
    switch (f.kind) {
        case Kind::kUnorm:
            return FloatBits(double(raw) / double((uint64_t{1} << bits) - 1));
        case Kind::kSnorm:
            return FloatBits(std::max(double(sign) / double((uint64_t{1} << (bits - 1)) - 1), -1.0));
        case Kind::kUscaled:
            return FloatBits(double(raw));
        case Kind::kSscaled:
            return FloatBits(double(sign));
        case Kind::kUint:
            return static_cast<uint32_t>(raw);
        case Kind::kSint:
            return static_cast<uint32_t>(static_cast<int32_t>(sign));
        case Kind::kFixed:
            return FloatBits(double(static_cast<int32_t>(raw)) / 65536.0);
        case Kind::kFloat:
            if (f.bytes == 2) return FloatBits(HalfBitsToFloat(static_cast<uint16_t>(raw)));
            if (f.bytes == 8) {
                double d;
                std::memcpy(&d, &raw, 8);
                return FloatBits(d);
            }
            return static_cast<uint32_t>(raw);
        case Kind::kPacked:
            break;
    }
    return 0;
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
        const SourceFormat format = FormatOf(e.format);
        const uint32_t components = format.components;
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
            const bool packed = format.kind == Kind::kPacked;
            // The components inside the buffer read at once where one read
            // reaches them all; else each on its own, as below.
            uint8_t all[32];
            const uint32_t allBytes = format.bytes * (packed ? 1 : components);
            const bool together = !buffer->null && allBytes <= sizeof all &&
                                  at + allBytes - 1 <= buffer->end &&
                                  memory.Read(at, all, allBytes);
            for (uint32_t c = 0; c < (packed ? 1 : components) && !buffer->null; ++c) {
                const uint64_t address = at + uint64_t{format.bytes} * c;
                if (address + format.bytes - 1 > buffer->end) break;
                uint8_t bytes[8] = {};
                if (together) {
                    std::memcpy(bytes, all + format.bytes * c, format.bytes);
                } else if (!memory.Read(address, bytes, format.bytes)) {
                    return "vertex fetch from " + Hex(address) + ", outside the batch's objects";
                }
                if (packed) {
                    uint32_t element;
                    std::memcpy(&element, bytes, 4);
                    for (uint32_t k = 0; k < 4; ++k) source[k] = PackedWord(e.format, element, k);
                } else {
                    source[c] = ComponentWord(format, bytes);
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

bool FetchesWithoutFault(const AddressSpace& memory, const std::vector<VertexElement>& elements,
                         const std::vector<VertexBuffer>& buffers, uint32_t low, uint32_t high,
                         uint32_t instance, uint32_t startInstance) {
    if (low > high) return false;
    for (const VertexElement& e : elements) {
        bool sourced = false;
        for (uint32_t c = 0; c < 4; ++c) {
            if (e.controls[c] > 6) return false;
            sourced = sourced || e.controls[c] == 1;
        }
        if (!sourced) continue;
        const SourceFormat format = FormatOf(e.format);
        if (format.components == 0) return false;
        const VertexBuffer* buffer = nullptr;
        for (const VertexBuffer& b : buffers) {
            if (b.index == e.buffer) buffer = &b;
        }
        if (buffer == nullptr) return false;
        if (buffer->null) continue;
        uint64_t first = low, last = high;
        if (buffer->perInstance) {
            first = last =
                startInstance + (buffer->stepRate != 0 ? instance / buffer->stepRate : 0);
        }
        // The vertices' reads lie from the first one's start to the last
        // one's end, cut at the buffer's end (bytes past it read nothing).
        const uint64_t bytes =
            uint64_t{format.bytes} * (format.kind == Kind::kPacked ? 1 : format.components);
        const uint64_t from = buffer->start + first * buffer->pitch + e.offset;
        const uint64_t to = std::min<uint64_t>(buffer->start + last * buffer->pitch + e.offset +
                                                   bytes - 1,
                                               buffer->end);
        if (from > to) continue;
        if (memory.Resolve(from, to - from + 1) == nullptr) return false;
    }
    return true;
}

}  // namespace simgpu
