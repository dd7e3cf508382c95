// Kinds 15 and 48: register-array reads and writes through the address
// register, run on the EU interpreter; the run-time index is clamped to the
// array.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "compiler/ir/ir_range_kinds.h"
#include "compiler/native/register_array_instructions.h"
#include "tests/compiler/backend/hand_encoded_kernel.h"
#include "tests/compiler/native/message_kind_support.h"

namespace {

constexpr int32_t kFamilies[] = {9, 10, 11, 12};

// Array registers 40.. hold 0x100 x register + dword.
void FillArray(EuInterpreter& eu, uint32_t count) {
    for (uint32_t r = 40; r < 40 + count; ++r)
        for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(r, e, 0x100u * r + e);
}

bool RunCode(KindEncodeKit& k, EuInterpreter& eu, uint32_t dispatchMask = 0xffffffffu) {
    const std::vector<uint8_t> code = k.b.Code();
    const bool ok = eu.Run(code.data(), uint32_t(code.size()), dispatchMask);
    EXPECT_TRUE(ok) << eu.Error() << "\n" << k.Listing();
    return ok;
}

TEST(RegisterArrayKinds, SetUpCounts) {
    DefaultArena arena;
    Kind15Instruction* fixed = nullptr;
    ASSERT_EQ(CreateKind15Instruction(&arena.arena, kIROpcodeArrayReadIndexed, 8, 0, 3, 1, &fixed),
              1u);
    EXPECT_EQ(fixed->Source(0).registerCount, 2);
    EXPECT_EQ(fixed->Source(1).registerCount, 3);
    EXPECT_EQ(fixed->Destination(1).registerCount, 1);
    Release(fixed);
    Kind48Instruction* write = nullptr;
    ASSERT_EQ(CreateKind48Instruction(&arena.arena, kIROpcodeArrayWrite, 2, 4, 5, &write), 1u);
    EXPECT_EQ(write->destinationCount, 1);  // no scratch at width 4
    EXPECT_EQ(write->Destination(0).registerCount, 5);
    EXPECT_TRUE(write->ReadsOldDestinationValue());
    EXPECT_TRUE(write->IsFixedRegisterDestination(1));
    Release(write);
    Kind48Instruction* none = nullptr;
    EXPECT_EQ(CreateKind48Instruction(&arena.arena, 1024, 2, 8, 1, &none), 2u);
    EXPECT_EQ(none, nullptr);
    // An array past an operand's 8-bit register count is refused, not cut
    // to its low byte (256 registers would have read as none).
    EXPECT_EQ(CreateKind48Instruction(&arena.arena, kIROpcodeArrayWrite, 2, 8, 256, &none), 2u);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(CreateKind15Instruction(&arena.arena, kIROpcodeArrayReadIndexed, 8, 0, 256, 1, &fixed),
              2u);
    EXPECT_EQ(fixed, nullptr);
    ASSERT_EQ(CreateKind48Instruction(&arena.arena, kIROpcodeArrayRead, 2, 8, 255, &none), 1u);
    EXPECT_EQ(none->Source(0).registerCount, 255);
    Release(none);
}

TEST(RegisterArrayKinds, FixedPositionReadsPerVertexHalf) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind15Instruction* i = nullptr;
        ASSERT_EQ(CreateKind15Instruction(&k.arena.arena, kIROpcodeArrayReadFixed, 8, 1, 2, 6, &i),
                  1u);
        k.Hold(i);
        i->Destination(0).value = 10;
        i->Source(0).value = 10;
        i->Source(1).value = 40;
        ASSERT_EQ(k.Encode(i), 1u);
        EuInterpreter eu(family);
        FillArray(eu, 2);
        if (!RunCode(k, eu)) continue;
        EXPECT_EQ(eu.Read<uint32_t>(10, 0), 0x100u * 41 + 2) << family;
        EXPECT_EQ(eu.Read<uint32_t>(10, 1), 0x100u * 41 + 6) << family;
    }
}

TEST(RegisterArrayKinds, IndexedReadOfInterleavedRegisters) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind15Instruction* i = nullptr;
        ASSERT_EQ(
            CreateKind15Instruction(&k.arena.arena, kIROpcodeArrayReadIndexed, 8, 1, 2, 0, &i), 1u);
        k.Hold(i);
        i->Destination(0).value = 10;
        i->Source(0).value = 12;
        i->Source(1).value = 40;
        i->Source(2).value = 30;
        i->Source(2).channel = 0;  // xxxx
        i->Destination(1).value = 31;
        ASSERT_EQ(k.Encode(i), 1u);
        EuInterpreter eu(family);
        FillArray(eu, 2);
        eu.Write<uint32_t>(30, 0, 5);
        eu.Write<uint32_t>(30, 4, 5);
        if (!RunCode(k, eu)) continue;
        // Index 5: byte 36 (register 1, dword 1), byte 52 for the second vertex.
        EXPECT_EQ(eu.Read<uint32_t>(10, 0), 0x100u * 41 + 1) << family;
        EXPECT_EQ(eu.Read<uint32_t>(10, 1), 0x100u * 41 + 5) << family;
    }
}

// The geometry and tessellation translators' kind 15 selects an input
// handle into the read header, a value of the whole thread that the
// following read message sends: it is built with every channel on, so a
// result given other registers than the old header gets the whole copy and
// the selected handle also while a vertex of the thread is switched off.
TEST(RegisterArrayKinds, TheHeaderCopyAndReadIgnoreSwitchedOffVertices) {
    struct Case {
        uint32_t opcode, mode, position;
        uint32_t index;  // dwords, for 1018
    };
    const Case cases[] = {{kIROpcodeArrayReadFixed, 0, 5, 0},
                          {kIROpcodeArrayReadFixed, 2, 3, 0},
                          {kIROpcodeArrayReadIndexed, 0, 1, 2},
                          {kIROpcodeArrayReadIndexed, 2, 0, 6}};
    for (int32_t family : kFamilies)
        for (const Case& c : cases)
            for (const uint32_t dispatchMask : {0x0fu, 0xf0u}) {
                KindEncodeKit k(family);
                Kind15Instruction* i = nullptr;
                ASSERT_EQ(CreateKind15Instruction(&k.arena.arena, c.opcode, 8, c.mode, 2,
                                                  c.position, &i),
                          1u);
                k.Hold(i);
                i->flags |= kInstructionAllChannels;
                i->Destination(0).value = 10;
                i->Source(0).value = 12;  // the old header
                i->Source(1).value = 40;
                if (c.opcode == kIROpcodeArrayReadIndexed) {
                    i->Source(2).value = 30;
                    i->Source(2).channel = 0;  // xxxx
                    i->Destination(1).value = 31;
                }
                ASSERT_EQ(k.Encode(i), 1u);
                EuInterpreter eu(family);
                FillArray(eu, 2);
                for (uint32_t e = 0; e < 8; ++e) {
                    eu.Write<uint32_t>(10, e, 0xdead0000u + e);
                    eu.Write<uint32_t>(12, e, 0x5000u + e);
                    eu.Write<uint32_t>(30, e, c.index);
                }
                if (!RunCode(k, eu, dispatchMask)) continue;
                // Dword index + position of the array (eight dwords a
                // register): into channel 0, and in mode 2 channel 1 too.
                const uint32_t at = c.index + c.position;
                const uint32_t handle = 0x100u * (40 + at / 8) + at % 8;
                const uint32_t read = c.mode == 2 ? 2 : 1;
                const std::string where = "family " + std::to_string(family) + " opcode " +
                                          std::to_string(c.opcode) + " mode " +
                                          std::to_string(c.mode) + " mask " +
                                          std::to_string(dispatchMask);
                for (uint32_t e = 0; e < 8; ++e)
                    EXPECT_EQ(eu.Read<uint32_t>(10, e), e < read ? handle : 0x5000u + e)
                        << where << " dword " << e;
            }
}

Kind48Instruction* Array(KindEncodeKit& k, uint32_t opcode, uint8_t width, uint32_t n) {
    Kind48Instruction* i = nullptr;
    EXPECT_EQ(CreateKind48Instruction(&k.arena.arena, opcode, 1, width, n, &i), 1u);
    k.Hold(i);
    for (uint32_t s = 0; s < i->sourceCount; ++s) i->Source(s).flags = 0;
    return i;
}

TEST(RegisterArrayKinds, RunTimeIndexedReadClampsTheIndex) {
    struct Case {
        uint32_t first, second;  // indexes of the two vertices
        uint32_t readFirst, readSecond;
    };
    const Case cases[] = {{2, 1, 2, 1}, {9, 0, 3, 0}, {0xffffffffu, 3, 3, 3}};
    for (int32_t family : kFamilies) {
        for (const Case& c : cases) {
            KindEncodeKit k(family);
            Kind48Instruction* i = Array(k, kIROpcodeArrayRead, 8, 4);
            i->Destination(0).value = 10;
            i->Source(0).value = 40;
            i->Source(1).value = 30;
            i->Source(2).value = 0;  // constant element offset
            ASSERT_EQ(k.Encode(i), 1u);
            EuInterpreter eu(family);
            FillArray(eu, 4);
            eu.Write<uint32_t>(30, 0, c.first);
            eu.Write<uint32_t>(30, 4, c.second);
            if (!RunCode(k, eu)) continue;
            for (uint32_t e = 0; e < 4; ++e) {
                EXPECT_EQ(eu.Read<uint32_t>(10, e), 0x100u * (40 + c.readFirst) + e) << family;
                EXPECT_EQ(eu.Read<uint32_t>(10, 4 + e), 0x100u * (40 + c.readSecond) + 4 + e)
                    << family;
            }
        }
    }
}

TEST(RegisterArrayKinds, RunTimeIndexedWrite) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind48Instruction* i = Array(k, kIROpcodeArrayWrite, 8, 4);
        i->Destination(0).value = 40;
        i->Destination(1).value = 50;
        i->Source(0).value = 40;  // in place: no copies
        i->Source(1).value = 30;
        i->Source(2).value = 31;
        i->Source(3).value = 0;
        ASSERT_EQ(k.Encode(i), 1u);
        EuInterpreter eu(family);
        FillArray(eu, 4);
        eu.Write<uint32_t>(30, 0, 1);
        eu.Write<uint32_t>(30, 4, 7);  // clamped to 3
        for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(31, e, 0xaa00u + e);
        if (!RunCode(k, eu)) continue;
        for (uint32_t e = 0; e < 4; ++e) {
            EXPECT_EQ(eu.Read<uint32_t>(41, e), 0xaa00u + e) << family;
            EXPECT_EQ(eu.Read<uint32_t>(43, 4 + e), 0xaa04u + e) << family;
            EXPECT_EQ(eu.Read<uint32_t>(40, e), 0x100u * 40 + e) << family;
        }
        // The array moved to other registers is copied first.
        KindEncodeKit m(family);
        Kind48Instruction* copy = Array(m, kIROpcodeArrayWrite, 4, 3);
        copy->Destination(0).value = 41;
        copy->Source(0).value = 40;
        copy->Source(1).value = 30;
        copy->Source(2).value = 31;
        ASSERT_EQ(m.Encode(copy), 1u);
        EXPECT_EQ(m.At(0)->GetDestinationRegister(), 43u);  // descending: 40 lies below 41
    }
}

}  // namespace

// ---- Every form of the group on the four-component register geometry ----
//
// Width 8 lays one 32-byte register per IR register, the second vertex in its
// upper 16 bytes; width 4 lays two 16-byte IR registers in each hardware
// register. Expected values come from a byte model of the register file: an
// access whose offset (constant element offset and run-time index together)
// lies inside the array touches it unchanged; any other index is replaced by
// the last index whose access still fits, so nothing outside the array is
// read or written.

struct Vec4Kit {
    Vec4Kit(int32_t family, uint8_t width)
        : family(family), holder(static_cast<uint32_t>(family), 0), kit(family) {
        emitter = holder.vec4;
        emitter->modeByte = width == 8 ? 1 : 0;
        ChunkedBuffer* buffer = nullptr;
        CreateChunkedBuffer(nullptr, 0, &buffer);
        emitter->SetCodeBuffer(buffer);
        ReleaseChunkedBufferRef(&buffer);
    }
    ~Vec4Kit() {
        for (IRInstruction* i : held) ReleaseInstructionReference(&i);
    }
    // Dword k (below the register's element count) of IR register r.
    uint32_t Get(const EuInterpreter& eu, uint32_t r, uint32_t k) const {
        return eu.Read<uint32_t>(emitter->HardwareRegister(r), emitter->ElementOffset(r) + k);
    }
    void Set(EuInterpreter& eu, uint32_t r, uint32_t k, uint32_t v) const {
        eu.Write<uint32_t>(emitter->HardwareRegister(r), emitter->ElementOffset(r) + k, v);
    }
    uint32_t Dwords() const { return emitter->ElementsPerRegister(); }
    bool Run(EuInterpreter& eu, uint32_t dispatchMask = 0xffffffffu) {
        const uint8_t* code = emitter->GetCodeBuffer()->Flatten();
        const bool ok = eu.Run(code, emitter->CodeSize(), dispatchMask);
        EXPECT_TRUE(ok) << eu.Error();
        return ok;
    }

    int32_t family;
    DefaultArena arena;
    hand_encoded::Vec4Emitter holder;
    Vec4NativeCodeEmitter* emitter = nullptr;
    NativeKit kit;
    std::vector<IRInstruction*> held;
};

// IR registers of the fixtures; the array starts at kBase, a guard register
// lies on each side of it.
constexpr uint32_t kBase = 40, kIndex = 30, kValue = 32, kResult = 20, kScratch = 60;
constexpr uint32_t kIndexes[] = {0, 1, 2, 3, 5, 0x7fff, 0xffffffffu};

uint32_t Marker(uint32_t r, uint32_t k) {
    return 0x10000u * r + k;
}

// Byte offsets into the array of each vertex's 16 bytes for a Vec4 access.
struct Geometry {
    uint32_t elementStride, indexStride, half, vertices;
};

Geometry GeometryOf(uint32_t opcode, uint8_t width) {
    const bool shared = opcode == kIROpcodeArrayReadShared || opcode == kIROpcodeArrayWriteShared;
    if (width == 4) return {16, 16, 0, 1};
    if (opcode == kIROpcodeArrayReadShared) return {16, 16, 0, 2};
    return {shared ? 16u : 32u, 32, shared ? 0u : 16u, 2};
}

// The offset of vertex v's access for index i: the index if every vertex's
// access then fits the array, else the last one that does. A constant offset
// that no index brings inside the array is moved back to the last that fits.
uint32_t ModelOffset(const Geometry& g, uint32_t bytes, uint32_t e, uint32_t i, uint32_t v) {
    auto fits = [&](uint64_t element, uint64_t k) {
        return element * g.elementStride + k * g.indexStride + g.half * (g.vertices - 1) + 16 <=
               bytes;
    };
    while (e > 0 && !fits(e, 0)) --e;
    uint64_t k = i;
    if (!fits(e, k)) {
        k = 0;
        while (fits(e, k + 1)) ++k;
    }
    return static_cast<uint32_t>(e * g.elementStride + k * g.indexStride + g.half * v);
}

struct VectorCase {
    int32_t family;
    uint32_t opcode;
    uint8_t width;
    uint32_t n, e, index0, index1;
    bool moved;  // a write whose array before the write lies elsewhere
    // The vertices the thread runs (bit v: vertex v); a disabled vertex's
    // dwords of every register stay as they were.
    uint32_t vertices = 3;
};

constexpr uint32_t kMovedFrom = 70;

// Runs one form and checks the array (with a guard register on each side)
// and the result against the byte model.
void RunVectorForm(const VectorCase& c) {
    Vec4Kit k(c.family, c.width);
    Kind48Instruction* x = nullptr;
    ASSERT_EQ(CreateKind48Instruction(&k.arena.arena, c.opcode, 1, c.width, c.n, &x), 1u);
    k.held.push_back(x);
    for (uint32_t s = 0; s < x->sourceCount; ++s) x->Source(s).flags = 0;
    const bool write = x->IsWrite();
    x->Source(0).value = write && c.moved ? kMovedFrom : kBase;
    x->Source(1).value = kIndex;
    if (write) {
        x->Destination(0).value = kBase;
        if (x->destinationCount > 1) x->Destination(1).value = kScratch;
        x->Source(2).value = kValue;
        x->Source(3).value = c.e;
    } else {
        x->Destination(0).value = kResult;
        x->Source(2).value = c.e;
    }
    ASSERT_EQ(x->Encode(k.emitter), 1u);
    EuInterpreter eu(c.family);
    const uint32_t d = k.Dwords();
    // Dword j of a register belongs to vertex j / 4 at width 8.
    auto runs = [&](uint32_t j) { return (c.vertices >> (c.width == 8 ? j / 4 : 0)) & 1; };
    std::vector<uint32_t> array;  // dwords from the guard below the array
    for (uint32_t r = kBase - 1; r <= kBase + c.n; ++r) {
        for (uint32_t j = 0; j < d; ++j) {
            const bool inside = r >= kBase && r < kBase + c.n;
            k.Set(eu, r, j, c.moved && inside ? 0 : Marker(r, j));
            if (c.moved && inside) k.Set(eu, kMovedFrom + r - kBase, j, Marker(r, j));
            array.push_back(c.moved && inside && !runs(j) ? 0 : Marker(r, j));
        }
    }
    for (uint32_t j = 0; j < d; ++j) {
        k.Set(eu, kValue, j, 0xaa00u + j);
        k.Set(eu, kResult, j, 0);
        k.Set(eu, kIndex, j, j < 4 ? c.index0 : c.index1);
    }
    uint32_t dispatch = 0xffffffffu;
    if (c.vertices != 3) dispatch = (c.vertices & 1 ? 0x0fu : 0) | (c.vertices & 2 ? 0xf0u : 0);
    if (!k.Run(eu, dispatch)) return;
    const Geometry g = GeometryOf(c.opcode, c.width);
    std::vector<uint32_t> result(d, 0);
    for (uint32_t v = 0; v < g.vertices; ++v) {
        if (!runs(4 * v)) continue;
        const uint32_t i = v == 0 ? c.index0 : c.index1;
        const uint32_t at = d + ModelOffset(g, c.n * d * 4, c.e, i, v) / 4;
        for (uint32_t j = 0; j < 4; ++j) {
            if (write) {
                array[at + j] = 0xaa00u + 4 * v + j;
            } else {
                result[4 * v + j] = array[at + j];
            }
        }
    }
    const std::string where = "family " + std::to_string(c.family) + " op " +
                              std::to_string(c.opcode) + " width " + std::to_string(c.width) +
                              " n " + std::to_string(c.n) + " e " + std::to_string(c.e) +
                              " index " + std::to_string(c.index0) + (c.moved ? " moved" : "") +
                              " vertices " + std::to_string(c.vertices);
    uint32_t at = 0;
    for (uint32_t r = kBase - 1; r <= kBase + c.n; ++r) {
        for (uint32_t j = 0; j < d; ++j, ++at) {
            ASSERT_EQ(k.Get(eu, r, j), array[at]) << where << " register " << r << " dword " << j;
        }
    }
    if (write) return;
    for (uint32_t j = 0; j < d; ++j) {
        ASSERT_EQ(k.Get(eu, kResult, j), result[j]) << where << " result dword " << j;
    }
}

TEST(RegisterArrayKinds, EveryVectorFormAtEveryWidthStaysInTheArray) {
    const uint32_t opcodes[] = {kIROpcodeArrayRead, kIROpcodeArrayReadShared, kIROpcodeArrayWrite,
                                kIROpcodeArrayWriteShared};
    std::vector<VectorCase> cases;
    for (int32_t family : kFamilies) {
        for (uint32_t opcode : opcodes) {
            for (uint8_t width : {uint8_t{4}, uint8_t{8}}) {
                for (uint32_t n : {1u, 3u}) {
                    for (uint32_t e : {0u, 1u, 2u}) {
                        for (uint32_t i : kIndexes) {
                            cases.push_back(
                                {family, opcode, width, n, e, i, i == 1 ? 5u : 1u, false});
                        }
                    }
                }
            }
        }
    }
    // Writes whose array is copied in first, at both widths.
    for (int32_t family : kFamilies) {
        for (uint32_t opcode : {kIROpcodeArrayWrite, kIROpcodeArrayWriteShared}) {
            for (uint8_t width : {uint8_t{4}, uint8_t{8}}) {
                cases.push_back({family, opcode, width, 3, 1, 1, 0, true});
            }
        }
    }
    // A thread with one vertex disabled (in an if the other vertex takes):
    // the copy and the write leave the disabled vertex's dwords alone, for
    // its registers may hold a value still live in that vertex.
    for (int32_t family : kFamilies) {
        for (uint32_t opcode : opcodes) {
            for (uint32_t vertices : {1u, 2u}) {
                for (bool moved : {false, true}) {
                    const bool write =
                        opcode == kIROpcodeArrayWrite || opcode == kIROpcodeArrayWriteShared;
                    if (moved && !write) continue;
                    cases.push_back({family, opcode, 8, 3, 1, 2, 1, moved, vertices});
                }
            }
        }
    }
    for (const VectorCase& c : cases) RunVectorForm(c);
}

// 1021 reads byte k of each vertex's 16 bytes per register of a two-register
// array; an index past the array reads its last byte instead.
TEST(RegisterArrayKinds, ByteReadAtEveryWidthStaysInTheArray) {
    for (int32_t family : kFamilies)
        for (uint8_t width : {uint8_t{4}, uint8_t{8}})
            for (uint32_t i0 : {0u, 5u, 17u, 31u, 32u, 40u, 200u, 0xffffffffu}) {
                const uint32_t i1 = 18;
                Vec4Kit k(family, width);
                Kind48Instruction* x = nullptr;
                ASSERT_EQ(CreateKind48Instruction(&k.arena.arena, kIROpcodeArrayReadBytes, 1, width,
                                                  2, &x),
                          1u);
                k.held.push_back(x);
                for (uint32_t s = 0; s < x->sourceCount; ++s) x->Source(s).flags = 0;
                x->Destination(0).value = kResult;
                x->Source(0).value = kBase;
                x->Source(1).value = kIndex;
                ASSERT_EQ(x->Encode(k.emitter), 1u);
                EuInterpreter eu(family);
                const uint32_t d = k.Dwords();
                // Byte b of the array (from its start) holds b + 1; the guard
                // registers hold 0xee.
                for (uint32_t r = kBase - 1; r <= kBase + 2; ++r)
                    for (uint32_t j = 0; j < d; ++j) {
                        uint32_t word = 0;
                        for (uint32_t b = 0; b < 4; ++b) {
                            const int32_t at = int32_t(((r - kBase) * d + j) * 4 + b);
                            const bool inside = r >= kBase && r < kBase + 2;
                            word |= (inside ? uint32_t(at + 1) & 0xff : 0xeeu) << (8 * b);
                        }
                        k.Set(eu, r, j, word);
                    }
                for (uint32_t j = 0; j < d; ++j) k.Set(eu, kIndex, j, j < 4 ? i0 : i1);
                if (!k.Run(eu)) continue;
                for (uint32_t v = 0; v < (width == 8 ? 2u : 1u); ++v) {
                    const uint32_t i = v == 0 ? i0 : i1;
                    // Byte i of vertex v; at width 8 each register holds 16 bytes
                    // of each vertex. An index past the array is clamped after
                    // that mapping, to the last offset that stays inside.
                    uint32_t at = i;
                    if (width == 8) {
                        at = std::min(i + (i & 16), 47u) + 16 * v;
                        if (i < 32) {
                            EXPECT_EQ(at, (i / 16) * 32 + 16 * v + i % 16);
                        }
                    } else {
                        at = std::min(i, 31u);
                    }
                    for (uint32_t j = 0; j < 4; ++j) {
                        EXPECT_EQ(k.Get(eu, kResult, 4 * v + j), at + 1)
                            << "family " << family << " width " << int(width) << " index " << i0
                            << " vertex " << v;
                    }
                }
            }
}

// 1018 in every mode: an index past the array reads its last dword.
TEST(RegisterArrayKinds, IndexedFixedReadClampsInEveryMode) {
    struct Case {
        uint32_t mode, position, index0, index1;
    };
    const Case cases[] = {{0, 1, 3, 0},    {0, 1, 14, 0},          {0, 2, 0xffffffffu, 0},
                          {2, 0, 3, 9},    {2, 3, 100, 12},        {1, 0, 5, 6},
                          {1, 2, 5, 0x40}, {1, 1, 0xffffffffu, 2}, {1, 0, 7, 8}};
    const uint32_t n = 2;
    for (int32_t family : kFamilies)
        for (const Case& c : cases) {
            KindEncodeKit k(family);
            Kind15Instruction* i = nullptr;
            ASSERT_EQ(CreateKind15Instruction(&k.arena.arena, kIROpcodeArrayReadIndexed, 8, c.mode,
                                              n, c.position, &i),
                      1u);
            k.Hold(i);
            i->Destination(0).value = 10;
            i->Source(0).value = 10;
            i->Source(1).value = 40;
            i->Source(2).value = 30;
            i->Source(2).channel = 0;  // xxxx
            i->Destination(1).value = 31;
            ASSERT_EQ(k.Encode(i), 1u);
            EuInterpreter eu(family);
            FillArray(eu, n + 1);  // register 42 lies past the array
            for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(30, e, e < 4 ? c.index0 : c.index1);
            if (!RunCode(k, eu)) continue;
            // Dword k of the array for vertex v.
            // Dword min(index + p, last) of the array for vertex v; in mode 1
            // each register holds four dwords of each vertex.
            auto expected = [&](uint32_t index, uint32_t v) {
                const uint64_t per = c.mode == 1 ? 4 : 8;
                const uint64_t k = std::min<uint64_t>(uint64_t{index} + c.position, per * n - 1);
                return 0x100u * uint32_t(40 + k / per) + uint32_t(c.mode == 1 ? 4 * v : 0) +
                       uint32_t(k % per);
            };
            const std::string where = "family " + std::to_string(family) + " mode " +
                                      std::to_string(c.mode) + " index " + std::to_string(c.index0);
            EXPECT_EQ(eu.Read<uint32_t>(10, 0), expected(c.index0, 0)) << where;
            if (c.mode != 0) {
                EXPECT_EQ(eu.Read<uint32_t>(10, 1), expected(c.index1, 1)) << where;
            }
        }
}

// The gather that lays an array's registers side by side before an indexed
// write, and the split that takes them apart again, move each IR register
// whole: at width 4 an odd IR register is the upper half of its hardware
// register, which both moves read and write (the half a register below
// or above it holds another value). Width 8 moves whole registers.
TEST(RegisterArrayKinds, GatherAndSplitMoveEachHalfRegisterInPlace) {
    const uint32_t sources[] = {51, 54, 57};
    const uint32_t splits[] = {63, 66, 69};
    for (int32_t family : kFamilies) {
        for (uint8_t width : {uint8_t{4}, uint8_t{8}}) {
            Vec4Kit k(family, width);
            const CompilerPlatformRecord platform =
                MakeCompilerPlatformRecord(static_cast<uint32_t>(family));
            IRInstruction* gather = nullptr;
            ASSERT_EQ(CreateKind1Instruction(&k.arena.arena, 47, width, 1, 3, &gather, platform),
                      kStatusOk);
            k.held.push_back(gather);
            gather->Destination(0).value = kBase + 1;
            for (uint32_t s = 0; s < 3; ++s) {
                gather->Source(s).flags = 0;
                gather->Source(s).value = sources[s];
            }
            ASSERT_EQ(gather->Encode(k.emitter), kStatusOk);
            IRInstruction* split = nullptr;
            ASSERT_EQ(CreateKind2Instruction(&k.arena.arena, 49, width, 3, 1, &split, platform),
                      kStatusOk);
            k.held.push_back(split);
            split->Source(0).flags = 0;
            split->Source(0).value = kBase + 1;
            for (uint32_t d = 0; d < 3; ++d) split->Destination(d).value = splits[d];
            ASSERT_EQ(split->Encode(k.emitter), kStatusOk);
            EuInterpreter eu(family);
            const uint32_t d = k.Dwords();
            for (uint32_t r = kBase - 2; r < 72; ++r)
                for (uint32_t j = 0; j < d; ++j) k.Set(eu, r, j, Marker(r, j));
            if (!k.Run(eu)) return;
            const std::string where =
                "family " + std::to_string(family) + " width " + std::to_string(width);
            for (uint32_t r = kBase - 2; r < 72; ++r) {
                // What register r holds after both: a gathered or split
                // copy of its source, or its own marker.
                uint32_t from = r;
                for (uint32_t s = 0; s < 3; ++s) {
                    if (r == kBase + 1 + s) from = sources[s];
                    if (r == splits[s]) from = sources[s];
                }
                for (uint32_t j = 0; j < d; ++j)
                    ASSERT_EQ(k.Get(eu, r, j), Marker(from, j))
                        << where << " register " << r << " dword " << j;
            }
        }
    }
}
