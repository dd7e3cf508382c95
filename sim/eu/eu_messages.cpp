// Message execution of the EU interpreter: render-target writes, untyped
// and byte-scattered surface writes, byte-scattered reads, block reads and
// writes, dword-scattered scratch reads and writes, memory fences and
// barriers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sim/eu/eu_interpreter.h"

namespace {

// The message type of a render-target write and its subtypes (descriptor
// bits 10:8).
constexpr uint32_t kRenderTargetWriteType = 12;
constexpr uint32_t kSubtypeSimd16SingleSource = 0;
constexpr uint32_t kSubtypeSimd16Replicated = 1;
constexpr uint32_t kSubtypeSimd8SingleSource = 4;
// The two eight-channel halves of a dual-source write.
constexpr uint32_t kSubtypeDualSourceLow = 2, kSubtypeDualSourceHigh = 3;

// The data-port message type of an untyped surface write by family, and
// where the type field sits (bits 17:14 up to family 10, 18:14 after).
uint32_t UntypedWriteType(int32_t family) {
    return family == 9 ? 13 : 9;
}
uint32_t MessageType(int32_t family, uint32_t descriptor) {
    return family >= 11 ? (descriptor >> 14) & 31 : (descriptor >> 14) & 15;
}

// The data-cache message type of a byte-scattered write; its control
// holds the SIMD16 flag in bit 0 and the element size code (byte, word,
// dword) in bits 3:2.
constexpr uint32_t kScatteredWriteType = 12;
constexpr uint32_t kScatteredReadType = 4;
constexpr uint32_t kDataCacheTarget = 10, kRenderCacheTarget = 5;

// The control fields of a byte-scattered message: SIMD8 or SIMD16, the
// element size (1, 2 or 4 bytes; 0 for the unused code 3) and the header.
struct ScatteredForm {
    uint32_t lanes, blocks, size, header;
};
// Family 12 places the control bits 0, 2 and 3 alone, at descriptor bits
// 8, 10 and 11: a family-12 descriptor with any other control bit is no
// byte-scattered message.
bool ScatteredControlFits(int32_t family, uint32_t descriptor) {
    return family != 12 || (descriptor & 0x3200u) == 0;
}
ScatteredForm DecodeScattered(uint32_t descriptor) {
    const uint32_t control = (descriptor >> 8) & 0x3f;
    const uint32_t lanes = (control & 1u) != 0 ? 16 : 8;
    const uint32_t sizeCode = (control >> 2) & 3u;
    return {lanes, lanes / 8, sizeCode == 3 ? 0 : 1u << sizeCode, (descriptor >> 19) & 1u};
}

// The dword-scattered messages of the stateless surface (binding index 255
// up to family 10, 253 after), which the scratch arrays of a thread use.
constexpr uint32_t kScratchScatteredReadType = 3;
constexpr uint32_t kScratchScatteredWriteType = 11;
constexpr uint32_t kDualBlockReadType = 2, kDualBlockWriteType = 10;
uint32_t StatelessSurface(int32_t family) {
    return family <= 10 ? 255 : 253;
}

constexpr uint32_t kGatewayTarget = 3;
constexpr uint32_t kConstantCacheTarget = 9, kSamplerCacheTarget = 4;
// The block read and write: 16-byte blocks from the block that header
// dword 2 names.
constexpr uint32_t kBlockReadType = 0, kBlockWriteType = 8;
constexpr uint32_t kBarrierSubfunction = 4;

}  // namespace

bool IsBarrierMessage(uint32_t target, uint32_t descriptor) {
    return target == kGatewayTarget && (descriptor & 7u) == kBarrierSubfunction;
}

bool EuInterpreter::SignalBarrier(uint32_t descriptor, uint32_t payload, uint32_t mlen,
                                  uint32_t rlen) {
    if (mlen != 1 || rlen != 0 || (descriptor >> 31) != 0)
        return Fail("unsupported barrier message descriptor " + std::to_string(descriptor));
    uint32_t word = 0;
    memcpy(&word, s.grf + payload * kRegisterBytes + 8, 4);
    const uint32_t known = family == 12 ? 0x8ffffe00u : 0x0ffffe00u;
    if ((word & ~known) != 0) return Fail("barrier header dword 2 " + Hex(word));
    Barrier b;
    b.header = word;
    b.id = (word >> 24) & 15u;
    b.counted = (word & 0x8000u) != 0;
    b.threads = b.counted ? (word >> 9) & 63u : 0;
    barriers.push_back(b);
    return true;
}

bool IsUntypedSurfaceWrite(int32_t family, uint32_t target, uint32_t descriptor) {
    const uint32_t control = (descriptor >> 8) & 0x3f;
    return (target == 10 || target == 12) && family >= 9 && family <= 12 &&
           MessageType(family, descriptor) == UntypedWriteType(family) && (control & 0x30) != 0 &&
           (control & 0x30) != 0x30;
}

bool IsUntypedSurfaceRead(int32_t family, uint32_t target, uint32_t descriptor) {
    const uint32_t control = (descriptor >> 8) & 0x3f;
    return (target == 10 || target == 12) && family >= 9 && family <= 12 &&
           MessageType(family, descriptor) == (family == 9 ? 5u : 1u) && (control & 0x30) != 0 &&
           (control & 0x30) != 0x30;
}

uint32_t EuInterpreter::WritingChannels(uint32_t payload, uint32_t header) const {
    uint32_t enabled = ExecutionMask() >> firstChannel;
    if (fragmentThread && header != 0) {
        uint32_t pixels = 0;
        memcpy(&pixels, s.grf + payload * kRegisterBytes + 28, 4);
        enabled &= pixels & 0xFFFFu;
    }
    return enabled;
}

bool EuInterpreter::WriteUntypedSurface(uint32_t descriptor, uint32_t payload, uint32_t mlen) {
    const uint32_t control = (descriptor >> 8) & 0x3f;
    const uint32_t lanes = (control & 0x30) == 0x20 ? 8 : 16;
    const uint32_t blocks = lanes / 8;
    const uint32_t header = (descriptor >> 19) & 1u;
    uint32_t components = 0;
    for (uint32_t c = 0; c < 4; ++c) components += ((control >> c) & 1u) == 0 ? 1 : 0;
    if (mlen != header + blocks * (1 + components))
        return Fail("untyped write payload of " + std::to_string(mlen) + " registers for " +
                    std::to_string(components) + " components");
    if (((descriptor >> 20) & 31) != 0) return Fail("untyped write with a response");
    std::vector<uint8_t>& surface = (*surfaces)[descriptor & 0xff];
    const uint32_t enabled = WritingChannels(payload, header);
    const uint32_t address = payload + header;
    uint32_t data = address + blocks;
    for (uint32_t c = 0; c < 4; ++c) {
        if ((control >> c) & 1u) continue;
        for (uint32_t i = 0; i < lanes; ++i) {
            if (((enabled >> i) & 1u) == 0) continue;
            uint32_t at = 0, value = 0;
            memcpy(&at, s.grf + (address + i / 8) * kRegisterBytes + 4 * (i % 8), 4);
            memcpy(&value, s.grf + (data + i / 8) * kRegisterBytes + 4 * (i % 8), 4);
            const uint64_t byte = uint64_t{at} + 4 * c;
            if (byte + 4 > surface.size()) surface.resize(byte + 4);
            memcpy(surface.data() + byte, &value, 4);
        }
        data += blocks;
    }
    return true;
}

bool IsScatteredSurfaceWrite(int32_t family, uint32_t target, uint32_t descriptor) {
    return target == kDataCacheTarget && family >= 9 && family <= 12 &&
           MessageType(family, descriptor) == kScatteredWriteType &&
           ScatteredControlFits(family, descriptor);
}

bool EuInterpreter::WriteScatteredSurface(uint32_t descriptor, uint32_t payload, uint32_t mlen) {
    const auto [lanes, blocks, size, header] = DecodeScattered(descriptor);
    if (size == 0) return Fail("scattered write of element size code 3");
    if (mlen != header + 2 * blocks)
        return Fail("scattered write payload of " + std::to_string(mlen) + " registers");
    if (((descriptor >> 20) & 31) != 0) return Fail("scattered write with a response");
    std::vector<uint8_t>& surface = (*surfaces)[descriptor & 0xff];
    const uint32_t enabled = WritingChannels(payload, header);
    const uint32_t address = payload + header;
    const uint32_t data = address + blocks;
    for (uint32_t i = 0; i < lanes; ++i) {
        if (((enabled >> i) & 1u) == 0) continue;
        uint32_t at = 0;
        memcpy(&at, s.grf + (address + i / 8) * kRegisterBytes + 4 * (i % 8), 4);
        const uint64_t byte = at;
        if (byte + size > surface.size()) surface.resize(byte + size);
        // The low bytes of the channel's dword.
        memcpy(surface.data() + byte, s.grf + (data + i / 8) * kRegisterBytes + 4 * (i % 8), size);
    }
    return true;
}

bool IsScratchScatteredMessage(int32_t family, uint32_t target, uint32_t descriptor) {
    const uint32_t type = MessageType(family, descriptor);
    return target == kDataCacheTarget && family >= 9 && family <= 12 &&
           (descriptor & 0xff) == StatelessSurface(family) &&
           (type == kScratchScatteredReadType || type == kScratchScatteredWriteType) &&
           ((descriptor >> 8) & 2u) != 0;
}

void EuInterpreter::GrowUnwritten(std::vector<uint8_t>& memory, uint64_t bytes) const {
    const uint64_t old = memory.size();
    if (bytes <= old) return;
    // Entries and scratch grow a few registers at a time: room for several
    // such steps at once.
    if (bytes > memory.capacity())
        memory.reserve(std::max<uint64_t>({bytes, 2 * uint64_t{memory.capacity()}, 512}));
    memory.resize(bytes);
    for (uint64_t b = old; b < bytes; ++b) memory[b] = UnwrittenByte(b);
}

bool EuInterpreter::InScratchSpace(uint64_t at, uint64_t bytes) {
    if (at + bytes <= scratchSize) return true;
    return Fail("scratch access at byte " + std::to_string(at) + " past the thread's " +
                std::to_string(scratchSize) + "-byte scratch space");
}

bool EuInterpreter::AccessScratchScattered(uint32_t descriptor, uint32_t payload, uint32_t mlen,
                                           uint32_t rlen, uint32_t response) {
    // Control 2 is SIMD8, 3 SIMD16.
    const uint32_t lanes = ((descriptor >> 8) & 1u) != 0 ? 16 : 8, blocks = lanes / 8;
    const uint32_t header = (descriptor >> 19) & 1u;
    const bool write = MessageType(family, descriptor) == kScratchScatteredWriteType;
    if (mlen != header + (write ? 2 : 1) * blocks)
        return Fail("scratch scattered payload of " + std::to_string(mlen) + " registers");
    if (rlen != (write ? 0 : blocks)) return Fail("scratch scattered response length");
    const uint32_t enabled = ExecutionMask();
    const uint32_t address = payload + header, data = address + blocks;
    for (uint32_t i = 0; i < lanes; ++i) {
        if (((enabled >> (firstChannel + i)) & 1u) == 0) continue;
        const uint32_t lane = (i / 8) * kRegisterBytes + 4 * (i % 8);
        uint32_t at = 0;
        memcpy(&at, s.grf + address * kRegisterBytes + lane, 4);
        const uint64_t byte = uint64_t{at} * 4;
        if (!InScratchSpace(byte, 4)) return false;
        if (write) {
            GrowScratch(byte + 4);
            memcpy(scratch.data() + byte, s.grf + data * kRegisterBytes + lane, 4);
        } else {
            // Scratch never written reads the unwritten word.
            uint32_t value = unwrittenWord;
            if (byte + 4 <= scratch.size()) memcpy(&value, scratch.data() + byte, 4);
            memcpy(s.grf + response * kRegisterBytes + lane, &value, 4);
        }
    }
    return true;
}

bool IsScratchDualBlockMessage(int32_t family, uint32_t target, uint32_t descriptor) {
    const uint32_t type = MessageType(family, descriptor);
    return target == kDataCacheTarget && family >= 9 && family <= 12 &&
           (descriptor & 0xff) == StatelessSurface(family) &&
           (type == kDualBlockReadType || type == kDualBlockWriteType) &&
           ((descriptor >> 8) & 0x3f) == 0 && ((descriptor >> 19) & 1u) != 0;
}

// The dual-block read's control: 0 reads one 16-byte block a vertex into
// one register, 2 four consecutive blocks into four registers (register r
// holding each vertex's block at its offset + r).
bool IsDualBlockRead(int32_t family, uint32_t target, uint32_t descriptor) {
    const uint32_t control = (descriptor >> 8) & 0x3f;
    return (target == kConstantCacheTarget || target == kSamplerCacheTarget ||
            target == kDataCacheTarget) &&
           family >= 9 && family <= 12 && (descriptor & 0xff) != StatelessSurface(family) &&
           MessageType(family, descriptor) == kDualBlockReadType && (control == 0 || control == 2);
}

bool EuInterpreter::AccessDualBlock(uint32_t descriptor, uint32_t payload, uint32_t mlen,
                                    uint32_t rlen, uint32_t response) {
    const bool write = MessageType(family, descriptor) == kDualBlockWriteType;
    const uint32_t header = (descriptor >> 19) & 1u;
    const bool scratchSpace = (descriptor & 0xff) == StatelessSurface(family);
    const uint32_t blocks = !write && ((descriptor >> 8) & 0x3f) == 2 ? 4 : 1;
    if (mlen != header + (write ? 2 : 1))
        return Fail("dual-block payload of " + std::to_string(mlen) + " registers");
    if (rlen != (write ? 0 : blocks)) return Fail("dual-block response length");
    const std::vector<uint8_t>* surface = scratchSpace ? &scratch : &(*surfaces)[descriptor & 0xff];
    const uint32_t enabled = ExecutionMask();
    const uint8_t* offsets = s.grf + (payload + header) * kRegisterBytes;
    for (uint32_t r = 0; r < blocks; ++r) {
        for (uint32_t i = 0; i < 8; ++i) {
            if (((enabled >> (firstChannel + i)) & 1u) == 0) continue;
            uint32_t block = 0;
            memcpy(&block, offsets + 16 * (i / 4), 4);
            const uint64_t byte = (uint64_t{block} + r) * 16 + 4 * (i % 4);
            if (scratchSpace && !InScratchSpace(byte, 4)) return false;
            if (write) {
                GrowScratch(byte + 4);
                memcpy(scratch.data() + byte,
                       s.grf + (payload + header + 1) * kRegisterBytes + 4 * i, 4);
            } else {
                // What was never written, or lies past the surface, reads 0
                // (scratch: the unwritten word).
                uint32_t value = scratchSpace ? unwrittenWord : 0;
                if (byte + 4 <= surface->size()) memcpy(&value, surface->data() + byte, 4);
                memcpy(s.grf + (response + r) * kRegisterBytes + 4 * i, &value, 4);
            }
        }
    }
    return true;
}

bool IsScatteredSurfaceRead(int32_t family, uint32_t target, uint32_t descriptor) {
    return target == kDataCacheTarget && family >= 9 && family <= 12 &&
           MessageType(family, descriptor) == kScatteredReadType &&
           ScatteredControlFits(family, descriptor);
}

bool EuInterpreter::ReadScatteredSurface(uint32_t descriptor, uint32_t payload, uint32_t mlen,
                                         uint32_t response) {
    const auto [lanes, blocks, size, header] = DecodeScattered(descriptor);
    if (size == 0) return Fail("scattered read of element size code 3");
    if (mlen != header + blocks)
        return Fail("scattered read payload of " + std::to_string(mlen) + " registers");
    if (((descriptor >> 20) & 31) != blocks) return Fail("scattered read response length");
    const std::vector<uint8_t>& surface = (*surfaces)[descriptor & 0xff];
    const uint32_t enabled = ExecutionMask();
    const uint32_t address = payload + header;
    for (uint32_t i = 0; i < lanes; ++i) {
        if (((enabled >> (firstChannel + i)) & 1u) == 0) continue;
        uint32_t at = 0, value = 0;
        memcpy(&at, s.grf + (address + i / 8) * kRegisterBytes + 4 * (i % 8), 4);
        // The element zero-extended into the channel's dword; outside the
        // surface reads 0.
        if (uint64_t{at} + size <= surface.size()) memcpy(&value, surface.data() + at, size);
        memcpy(s.grf + (response + i / 8) * kRegisterBytes + 4 * (i % 8), &value, 4);
    }
    return true;
}

// A memory fence: data-port message type 7 with its header alone, to the
// data cache or the render cache. With a commit response (control 0x20 up
// to family 11; family 12 has no control bit for it) it writes one
// register.
constexpr uint32_t kFenceDescriptor = 1u << 25 | 1u << 19 | 7u << 14;

bool IsMemoryFenceMessage(int32_t family, uint32_t target, uint32_t descriptor) {
    const uint32_t committed = kFenceDescriptor | 1u << 20 | (family <= 11 ? 0x2000u : 0);
    return (target == kDataCacheTarget || target == kRenderCacheTarget) && family >= 9 &&
           family <= 12 && (descriptor == kFenceDescriptor || descriptor == committed);
}

// A lone thread's memory accesses are done when each message returns: the
// fence completes at once. Its commit response carries nothing the model
// gives, and reads 0.
bool EuInterpreter::FenceMemory(uint32_t target, uint32_t rlen, uint32_t response) {
    if (rlen != 0) memset(s.grf + response * kRegisterBytes, 0, kRegisterBytes);
    fences.push_back({target, rlen != 0});
    return true;
}

constexpr uint32_t kScatteredConstantReadType = 3;

bool IsScatteredConstantRead(int32_t family, uint32_t target, uint32_t descriptor) {
    const uint32_t control = (descriptor >> 8) & 0x3f;
    return target == kConstantCacheTarget && family >= 9 && family <= 12 &&
           MessageType(family, descriptor) == kScatteredConstantReadType &&
           (control == 2 || control == 3);
}

// One dword per channel at the channel's dword offset into the binding
// table's surface, after the optional header; outside the surface reads 0.
bool EuInterpreter::ReadScatteredConstants(uint32_t descriptor, uint32_t payload, uint32_t mlen,
                                           uint32_t rlen, uint32_t response) {
    const uint32_t lanes = ((descriptor >> 8) & 0x3f) == 3 ? 16 : 8;
    const uint32_t header = (descriptor >> 19) & 1u;
    if (mlen != header + lanes / 8)
        return Fail("scattered constant read payload of " + std::to_string(mlen) + " registers");
    if (rlen != lanes / 8) return Fail("scattered constant read response length");
    const std::vector<uint8_t>& surface = (*surfaces)[descriptor & 0xff];
    const uint32_t enabled = ExecutionMask();
    const uint32_t address = payload + header;
    for (uint32_t i = 0; i < lanes; ++i) {
        if (((enabled >> (firstChannel + i)) & 1u) == 0) continue;
        uint32_t at = 0, value = 0;
        memcpy(&at, s.grf + (address + i / 8) * kRegisterBytes + 4 * (i % 8), 4);
        const uint64_t byte = uint64_t{at} * 4;
        if (byte + 4 <= surface.size()) memcpy(&value, surface.data() + byte, 4);
        memcpy(s.grf + (response + i / 8) * kRegisterBytes + 4 * (i % 8), &value, 4);
    }
    return true;
}

bool IsBlockRead(int32_t family, uint32_t target, uint32_t descriptor) {
    return (target == kConstantCacheTarget || target == kSamplerCacheTarget ||
            target == kDataCacheTarget) &&
           family >= 9 && family <= 12 && MessageType(family, descriptor) == kBlockReadType;
}

bool IsBlockWrite(int32_t family, uint32_t target, uint32_t descriptor) {
    return target == kDataCacheTarget && family >= 9 && family <= 12 &&
           MessageType(family, descriptor) == kBlockWriteType;
}

bool IsSystemBlockWrite(int32_t family, uint32_t target, uint32_t descriptor) {
    // Message type 6 up to family 11; family 12 writes type 0, a block
    // message with data and no response.
    if (target != kDataCacheTarget || family < 9 || family > 12) return false;
    const uint32_t mlen = (descriptor >> 25) & 15, rlen = (descriptor >> 20) & 31;
    if (family == 12) return MessageType(family, descriptor) == 0 && mlen > 1 && rlen == 0;
    return MessageType(family, descriptor) == 6;
}

bool EuInterpreter::BlockPlace(bool write, uint32_t descriptor, uint32_t payload, uint32_t mlen,
                               uint32_t* blocks, uint64_t* at) {
    const std::string what = write ? "block write" : "block read";
    // The control names 1 (code 0), 2, 4 or 8 blocks; two fill a register.
    const uint32_t control = (descriptor >> 8) & 7;
    if (control == 1 || control > 4) return Fail(what + " control " + std::to_string(control));
    *blocks = control == 0 ? 1 : 1u << (control - 1);
    // The header, then for a write the data registers.
    if (((descriptor >> 19) & 1u) == 0 || mlen != 1 + (write ? (*blocks + 1) / 2 : 0))
        return Fail(what + " payload of " + std::to_string(mlen) + " registers");
    uint32_t offset = 0;
    memcpy(&offset, s.grf + payload * kRegisterBytes + 8, 4);
    *at = uint64_t{offset} * 16;
    return true;
}

bool EuInterpreter::ReadBlock(uint32_t descriptor, uint32_t payload, uint32_t mlen, uint32_t rlen,
                              uint32_t response) {
    uint32_t blocks = 0;
    uint64_t at = 0;
    if (!BlockPlace(false, descriptor, payload, mlen, &blocks, &at)) return false;
    if (rlen != (blocks + 1) / 2) return Fail("block read response length");
    // The stateless surface is the thread's scratch memory, where what was
    // never written reads the unwritten word; outside a bound surface reads 0.
    if ((descriptor & 0xff) == StatelessSurface(family)) {
        if (!InScratchSpace(at, 16 * blocks)) return false;
        GrowScratch(at + 16 * blocks);
        memcpy(s.grf + response * kRegisterBytes, scratch.data() + at, 16 * blocks);
        return true;
    }
    const std::vector<uint8_t>& surface = (*surfaces)[descriptor & 0xff];
    for (uint32_t b = 0; b < blocks; ++b, at += 16) {
        uint8_t block[16] = {};
        if (at + 16 <= surface.size()) memcpy(block, surface.data() + at, 16);
        memcpy(s.grf + response * kRegisterBytes + 16 * b, block, 16);
    }
    return true;
}

// The blocks go whole: the channels of the send do not select dwords.
bool EuInterpreter::WriteBlock(uint32_t descriptor, uint32_t payload, uint32_t mlen,
                               uint32_t rlen) {
    uint32_t blocks = 0;
    uint64_t at = 0;
    if (!BlockPlace(true, descriptor, payload, mlen, &blocks, &at)) return false;
    if (rlen != 0) return Fail("block write with a response");
    // A block write to the stateless surface stores into the thread's
    // scratch memory (the spills and the relatively addressed inputs the
    // prologue copies there).
    if ((descriptor & 0xff) == StatelessSurface(family)) {
        if (!InScratchSpace(at, 16 * blocks)) return false;
        GrowScratch(at + 16 * blocks);
        memcpy(scratch.data() + at, s.grf + (payload + 1) * kRegisterBytes, 16 * blocks);
        return true;
    }
    std::vector<uint8_t>& surface = (*surfaces)[descriptor & 0xff];
    if (at + 16 * blocks > surface.size()) surface.resize(at + 16 * blocks);
    memcpy(surface.data() + at, s.grf + (payload + 1) * kRegisterBytes, 16 * blocks);
    return true;
}

EuInterpreter::RenderTargetWrite& EuInterpreter::NewRenderTargetWrite() {
    if (spareWrites.empty()) return renderTargetWrites.emplace_back();
    RenderTargetWrite& write = renderTargetWrites.emplace_back(std::move(spareWrites.back()));
    spareWrites.pop_back();
    write.binding = write.firstChannel = write.channels = write.enabled = 0;
    write.last = write.halfColours = write.dualSource = false;
    for (uint32_t c = 0; c < 4; ++c) {
        write.colour[c].clear();
        write.secondColour[c].clear();
    }
    write.sourceZeroAlpha.clear();
    write.sourceDepth.clear();
    write.outputMask.clear();
    write.stencil.clear();
    return write;
}

void EuInterpreter::DropRenderTargetWrite() {
    spareWrites.push_back(std::move(renderTargetWrites.back()));
    renderTargetWrites.pop_back();
}

bool EuInterpreter::WriteRenderTarget(uint32_t descriptor, uint32_t payload, uint32_t mlen) {
    if (((descriptor >> 14) & 15) != kRenderTargetWriteType)
        return Fail("unsupported render-cache message type " +
                    std::to_string((descriptor >> 14) & 15));
    const uint32_t subtype = (descriptor >> 8) & 7;
    const bool dual = subtype == kSubtypeDualSourceLow || subtype == kSubtypeDualSourceHigh;
    if (subtype != kSubtypeSimd8SingleSource && subtype != kSubtypeSimd16SingleSource &&
        subtype != kSubtypeSimd16Replicated && !dual)
        return Fail("render-target write subtype " + std::to_string(subtype) + " is not modelled");
    if (((descriptor >> 20) & 31) != 0) return Fail("render-target write with a response");
    const uint32_t channels = subtype == kSubtypeSimd16SingleSource ? 16 : 8;
    const uint32_t header = (descriptor >> 19) & 1u ? 2 : 0;
    // Bit 30: the colours are 16 bits, each component one register with
    // channel i in word i (a replicated colour: words 0-3); they are kept
    // as the words, for the target's format to read.
    const bool halfColours = ((descriptor >> 30) & 1u) != 0;
    if (subtype == kSubtypeSimd16Replicated) {
        // One register after the header: dwords 0-3 the colour of every
        // channel.
        if (mlen != header + 1)
            return Fail("replicated render-target payload of " + std::to_string(mlen) +
                        " registers");
        RenderTargetWrite& write = NewRenderTargetWrite();
        write.binding = descriptor & 0xff;
        write.firstChannel = firstChannel & 16;
        write.channels = 16;
        write.halfColours = halfColours;
        write.last = ((descriptor >> 12) & 1u) != 0;
        write.enabled = (PredicateMask(ExecutionMask()) >> write.firstChannel) & 0xFFFFu;
        if (!error.empty()) {
            DropRenderTargetWrite();
            return false;
        }
        const uint8_t* data = s.grf + (payload + header) * kRegisterBytes;
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t value = 0;
            if (halfColours) {
                uint16_t word;
                memcpy(&word, data + 2 * c, 2);
                value = word;
            } else {
                memcpy(&value, data + 4 * c, 4);
            }
            write.colour[c].assign(16, value);
        }
        return true;
    }
    // The payload, in order: the source-0 alpha where the header's dword 0
    // marks it (bit 11; single source), the output mask, the colour (two
    // for dual source), the source depth where the fragment state announces
    // it, and the stencil value (eight-channel forms). Values take
    // channels / 8 registers, half-float colours one; the mask and the
    // stencil value one register.
    // The length tells whether the mask (and after it the stencil value)
    // is there.
    const uint32_t perComponent = channels / 8;
    uint32_t headerWord = 0;
    if (header != 0) memcpy(&headerWord, s.grf + payload * kRegisterBytes, 4);
    const uint32_t alpha = !dual && ((headerWord >> 11) & 1u) ? perComponent : 0;
    const uint32_t colourRegisters = halfColours ? 1 : perComponent;
    const uint32_t colours = dual ? 8 : 4 * colourRegisters;
    const uint32_t depth = renderTargetDepth ? perComponent : 0;
    const uint32_t fixed = header + alpha + colours + depth;
    const uint32_t extra = mlen >= fixed ? mlen - fixed : 99;
    if (extra > (channels == 8 ? 2u : 1u))
        return Fail("render-target payload of " + std::to_string(mlen) + " registers does not fit" +
                    (alpha != 0 ? " source-0 alpha," : "") + " the colour" +
                    (depth != 0 ? " and source depth" : ""));
    RenderTargetWrite& write = NewRenderTargetWrite();
    write.binding = descriptor & 0xff;
    // The send's channels: a SIMD8 message its quarter, a SIMD16 one its
    // half (the second half of a SIMD32 thread sends from channel 16).
    write.firstChannel = channels == 8 ? firstChannel : firstChannel & 16;
    write.channels = channels;
    write.last = ((descriptor >> 12) & 1u) != 0;
    write.dualSource = dual;
    write.halfColours = halfColours;
    // A predicated write covers the channels whose flag bit is set.
    const uint32_t enabled = PredicateMask(ExecutionMask());
    if (!error.empty()) {
        DropRenderTargetWrite();
        return false;
    }
    write.enabled = (enabled >> write.firstChannel) & ((1u << channels) - 1u);
    // A fragment thread's header carries the pixel mask in dword 7 of its
    // second register (the half's payload header): a discarded pixel is
    // not written.
    if (fragmentThread && header != 0) {
        uint32_t pixels = 0;
        memcpy(&pixels, s.grf + (payload + 1) * kRegisterBytes + 28, 4);
        write.enabled &= pixels >> (write.firstChannel & 15);
    }
    uint32_t at = payload + header;
    auto dwords = [&](std::vector<uint32_t>& out) {
        out.resize(channels);
        memcpy(out.data(), s.grf + at * kRegisterBytes, 4 * channels);
        at += perComponent;
    };
    if (alpha != 0) dwords(write.sourceZeroAlpha);
    if (extra != 0) {
        // 16 words, one per channel of the half; the high half of a
        // dual-source pair reads words 8-15.
        const uint32_t first = subtype == kSubtypeDualSourceHigh ? 8 : 0;
        write.outputMask.resize(channels);
        memcpy(write.outputMask.data(), s.grf + at * kRegisterBytes + 2 * first, 2 * channels);
        at += 1;
    }
    auto colour = [&](std::vector<uint32_t>& out) {
        if (!halfColours) return dwords(out);
        uint16_t words[16];
        memcpy(words, s.grf + at * kRegisterBytes, 2 * channels);
        out.assign(words, words + channels);
        at += 1;
    };
    for (uint32_t c = 0; c < 4; ++c) colour(write.colour[c]);
    for (uint32_t c = 0; dual && c < 4; ++c) colour(write.secondColour[c]);
    if (depth != 0) dwords(write.sourceDepth);
    if (extra == 2) {
        write.stencil.resize(channels);
        memcpy(write.stencil.data(), s.grf + at * kRegisterBytes, channels);
    }
    return true;
}
