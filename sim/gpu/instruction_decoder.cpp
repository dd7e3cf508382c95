#include "sim/gpu/instruction_decoder.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "sim/eu/eu_interpreter.h"
#include "sim/eu/eu_reader_view.h"
#include "sim/eu/thread_cache.h"

namespace simgpu {
namespace {

#include "sim/gpu/instruction_tables.inc"

// The three-source compaction entries of families 11 and 12: the control
// values, and the source modifier bits (42:37) of the source entries, whose
// other fields are the same in all four (write mask 0xF, identity
// swizzles, everything else 0).
constexpr uint32_t kThreeSourceControl[4] = {0x806001, 0x6001, 0x8001, 0x8041};
constexpr uint32_t kThreeSourceModifiers[4] = {0x00, 0x02, 0x08, 0x20};
constexpr uint32_t kIdentitySwizzle = 0xE4;

uint32_t Get(const uint8_t* b, uint32_t hi, uint32_t lo) {
    uint32_t v = 0;
    for (uint32_t n = hi + 1; n-- > lo;) v = v << 1 | ((b[n / 8] >> (n % 8)) & 1u);
    return v;
}

void Put(uint8_t* b, uint32_t hi, uint32_t lo, uint32_t v) {
    for (uint32_t n = lo; n <= hi; ++n, v >>= 1) {
        const uint8_t bit = static_cast<uint8_t>(1u << (n % 8));
        b[n / 8] = static_cast<uint8_t>((v & 1u) ? b[n / 8] | bit : b[n / 8] & ~bit);
    }
}

bool IsThreeSourceOpcode(uint32_t op) {
    return op == 24 || op == 26 || op == 91 || op == 92 || op == 93;
}

bool IsFlowOpcode(uint32_t op) {
    return (op >= 32 && op <= 42) || op == 44 || op == 46 || op == 47;
}

// Types whose immediate may take 64 bits, 127:64 (families 10 and later).
bool Is64BitImmediate(uint32_t type) {
    return type == 6 || type == 8 || type == 9;
}

// The general type code of a three-source type code.
uint32_t ThreeSourceType(uint32_t code) {
    switch (code) {
        case 1:
            return 1;
        case 2:
            return 0;
        case 3:
            return 6;
        case 4:
            return 10;
        default:
            return 7;
    }
}

// The 16-byte form of a two-source 8-byte instruction.
void ExpandTwoSource(bool layout11, const uint8_t* c, uint8_t* f) {
    Put(f, 6, 0, Get(c, 6, 0));
    const uint32_t control = kControlEntries[Get(c, 12, 8)];
    if (layout11) {
        Put(f, 8, 8, control & 1u);
        Put(f, 34, 34, control >> 1 & 1u);
        Put(f, 10, 9, control >> 2 & 3u);
        Put(f, 23, 12, control >> 4 & 0xfffu);
        Put(f, 33, 32, control >> 17 & 3u);
    } else {
        Put(f, 23, 8, control & 0xffffu);
        Put(f, 90, 89, control >> 17 & 3u);
    }
    Put(f, 31, 31, control >> 16 & 1u);
    Put(f, 27, 24, Get(c, 27, 24));
    Put(f, 28, 28, Get(c, 23, 23));
    Put(f, 30, 30, Get(c, 7, 7));
    const uint32_t index = Get(c, 17, 13);
    if (layout11) {
        const uint32_t types = kDataTypeEntries11[index];
        Put(f, 46, 35, types & 0xfffu);
        Put(f, 94, 89, types >> 12 & 0x3fu);
        Put(f, 63, 61, types >> 18 & 7u);
    } else {
        const uint32_t types = kDataTypeEntries9[index];
        Put(f, 46, 32, types & 0x7fffu);
        Put(f, 63, 61, types >> 15 & 7u);
        if (Get(f, 8, 8)) Put(f, 62, 61, 0);
    }
    const uint32_t subs = kSubRegisterEntries[Get(c, 22, 18)];
    Put(f, 52, 48, subs & 31u);
    Put(f, 68, 64, subs >> 5 & 31u);
    Put(f, 100, 96, subs >> 10 & 31u);
    Put(f, 60, 53, Get(c, 47, 40));
    Put(f, 76, 69, Get(c, 55, 48));
    Put(f, 108, 101, Get(c, 63, 56));
    Put(f, 88, 77, kSourceEntries[Get(c, 34, 32) * 4 + Get(c, 31, 30)]);
    const bool immediate = layout11 ? Get(f, 42, 41) == 3 || Get(f, 90, 89) == 3
                                    : Get(f, 38, 37) == 3 || Get(f, 43, 42) == 3;
    if (immediate) {
        uint32_t value = Get(c, 39, 35) << 8 | Get(c, 63, 56);
        if (value & 0x1000u) value |= 0xffffe000u;
        Put(f, 127, 96, value);
    } else {
        Put(f, 120, 109, kSourceEntries[Get(c, 39, 35)]);
    }
}

// The 16-byte form of a three-source 8-byte instruction (families 11, 12).
void ExpandThreeSource(const uint8_t* c, uint8_t* f) {
    Put(f, 6, 0, Get(c, 6, 0));
    const uint32_t control = kThreeSourceControl[Get(c, 9, 8)];
    Put(f, 10, 8, control & 7u);
    Put(f, 11, 11, control >> 3 & 1u);
    Put(f, 13, 12, control >> 4 & 3u);
    Put(f, 20, 14, control >> 6 & 0x7fu);
    Put(f, 23, 21, control >> 13 & 7u);
    Put(f, 27, 24, control >> 16 & 15u);
    Put(f, 28, 28, control >> 20 & 1u);
    Put(f, 33, 32, control >> 21 & 3u);
    Put(f, 34, 34, control >> 23 & 1u);
    Put(f, 42, 37, kThreeSourceModifiers[Get(c, 11, 10)]);
    Put(f, 55, 49, 0xF);
    Put(f, 72, 65, kIdentitySwizzle);
    Put(f, 93, 86, kIdentitySwizzle);
    Put(f, 114, 107, kIdentitySwizzle);
    Put(f, 62, 56, Get(c, 18, 12));
    Put(f, 64, 64, Get(c, 28, 28));
    Put(f, 30, 30, Get(c, 30, 30));
    Put(f, 31, 31, Get(c, 31, 31));
    Put(f, 85, 85, Get(c, 32, 32));
    Put(f, 106, 106, Get(c, 33, 33));
    Put(f, 75, 73, Get(c, 36, 34));
    Put(f, 95, 94, Get(c, 38, 37));
    Put(f, 96, 96, Get(c, 39, 39));
    Put(f, 117, 115, Get(c, 42, 40));
    Put(f, 82, 76, Get(c, 49, 43));
    Put(f, 103, 97, Get(c, 56, 50));
    Put(f, 124, 118, Get(c, 63, 57));
}

std::string Undefined(const std::string& field, uint32_t value) {
    return field + " holds the undefined value " + std::to_string(value);
}

std::string SourceName(uint32_t s, const char* field) {
    return "source " + std::to_string(s) + " " + field;
}

std::string DecodeThreeSource(bool layout11, const uint8_t* f, DecodedInstruction* d) {
    static constexpr uint32_t kReplicate[3] = {64, 85, 106}, kSwizzle[3] = {65, 86, 107},
                              kSub[3] = {73, 94, 115}, kReg[3] = {76, 97, 118},
                              kSubBit1[3] = {84, 105, 126};
    d->writeMask = Get(f, 52, 49);
    d->destination.reg = Get(f, 63, 56);
    const uint32_t typeCode = layout11 ? Get(f, 45, 43) : Get(f, 43, 42);
    d->destination.type = ThreeSourceType(layout11 ? Get(f, 48, 46) : Get(f, 45, 44));
    if (layout11) {
        if (Get(f, 54, 54)) return Undefined("three-source destination sub-register bit 54", 1);
        d->destination.subregister = Get(f, 55, 55) * 16 + Get(f, 53, 53) * 2;
    } else {
        d->destination.subregister = Get(f, 55, 53) * 4;
    }
    const uint32_t firstModifier = layout11 ? 37 : 36;
    for (uint32_t s = 0; s < 3; ++s) {
        DecodedThreeSource& t = d->threeSources[s];
        t.absolute = Get(f, firstModifier + 2 * s, firstModifier + 2 * s);
        t.negate = Get(f, firstModifier + 2 * s + 1, firstModifier + 2 * s + 1);
        t.replicate = Get(f, kReplicate[s], kReplicate[s]);
        t.swizzle = Get(f, kSwizzle[s] + 7, kSwizzle[s]);
        t.subregister = Get(f, kSub[s] + 2, kSub[s]) * 4;
        t.reg = Get(f, kReg[s] + 7, kReg[s]);
        t.type = ThreeSourceType(typeCode);
        if (!layout11) continue;
        t.subregister += Get(f, kSubBit1[s], kSubBit1[s]) * 2;
        if (s == 0) continue;
        // Sources 1 and 2 carry their own 16-bit float bit (36, 35).
        const uint32_t half = Get(f, 37 - s, 37 - s);
        if (t.type == 7 || t.type == 10) {
            t.type = half ? 10 : 7;
        } else if (half) {
            return Undefined(SourceName(s, "16-bit float bit with an integer type"), 1);
        }
    }
    return "";
}

void DecodeSplitSend(const uint8_t* f, DecodedInstruction* d) {
    d->destination.file = Get(f, 35, 35);
    d->source[1].file = Get(f, 36, 36);
    d->destination.type = Get(f, 40, 37);
    d->source1Register = Get(f, 51, 44);
    d->destination.subregister = Get(f, 52, 52) * 16;
    d->destination.reg = Get(f, 60, 53);
    d->source1Length = Get(f, 67, 64);
    d->source[0].subregister = Get(f, 68, 68) * 16;
    d->source[0].reg = Get(f, 76, 69);
    d->source[0].indirect = Get(f, 77, 77);  // the descriptor select
    d->extendedDescriptor = Get(f, 95, 80);
    d->descriptor = Get(f, 127, 96);
}

std::string DecodeOperands(int32_t family, const uint8_t* f, DecodedInstruction* d) {
    const bool layout11 = family >= 11;
    const bool vector = d->vectorMode != 0;
    DecodedOperand& dst = d->destination;
    dst.file = layout11 ? Get(f, 36, 35) : Get(f, 33, 32);
    dst.type = layout11 ? Get(f, 40, 37) : Get(f, 36, 34);
    if (dst.file >= 2) return Undefined("destination register file", dst.file);
    if (layout11 && dst.type > 10) return Undefined("destination type", dst.type);
    dst.indirect = Get(f, 63, 63);
    dst.horizontalStride = Get(f, 62, 61);
    if (!dst.indirect) {
        dst.reg = Get(f, 60, 53);
        if (vector) {
            dst.writeMask = Get(f, 51, 48);
            dst.subregister = Get(f, 52, 52) * 16;
        } else {
            dst.subregister = Get(f, 52, 48);
        }
    } else if (layout11) {
        dst.addressSubregister = Get(f, 60, 57);
        dst.addressImmediate = vector ? (Get(f, 56, 52) | Get(f, 47, 47) << 5) * 16
                                      : Get(f, 56, 48) | Get(f, 47, 47) << 9;
    } else {
        dst.addressSubregister = Get(f, 60, 58);
        dst.addressImmediate = vector ? Get(f, 57, 52) * 16 : Get(f, 57, 48);
    }
    const bool send12 = family == 12 && d->send;
    // Flow instructions of the family-11 layout keep their jump fields where
    // source 1 would be.
    const uint32_t sources = layout11 && d->jump ? 1 : 2;
    for (uint32_t s = 0; s < sources; ++s) {
        DecodedOperand& src = d->source[s];
        const uint32_t b = 64 + 32 * s;
        if (layout11) {
            src.file = s == 0 ? Get(f, 42, 41) : Get(f, 90, 89);
            src.type = s == 0 ? Get(f, 46, 43) : Get(f, 94, 91);
        } else {
            src.file = s == 0 ? Get(f, 38, 37) : Get(f, 43, 42);
            src.type = s == 0 ? Get(f, 41, 39) : Get(f, 46, 44);
        }
        if (src.file == 2) return Undefined(SourceName(s, "register file"), 2);
        // A family-12 send keeps extended-descriptor bits in source 1's type.
        if (layout11 && !(send12 && s == 1) && src.type > (src.file == 3 ? 11u : 10u))
            return Undefined(SourceName(s, "type"), src.type);
        if (src.file == 3) {
            d->hasImmediate = true;
            d->immediate = Get(f, 127, 96);
            // An immediate source 0 of the family-9 layout fills source 1's
            // bits, and a 64-bit one of the family-11 layout its file and type.
            if (!layout11 || (s == 0 && Is64BitImmediate(src.type))) break;
            continue;
        }
        src.absolute = Get(f, b + 13, b + 13);
        src.negate = Get(f, b + 14, b + 14);
        src.indirect = Get(f, b + 15, b + 15);
        src.verticalStride = Get(f, b + 24, b + 21);
        if (vector) {
            src.swizzle = Get(f, b + 1, b) | Get(f, b + 3, b + 2) << 2 |
                          Get(f, b + 17, b + 16) << 4 | Get(f, b + 19, b + 18) << 6;
        } else {
            src.horizontalStride = Get(f, b + 17, b + 16);
            src.width = Get(f, b + 20, b + 18);
        }
        if (!src.indirect) {
            src.reg = Get(f, b + 12, b + 5);
            src.subregister = vector ? Get(f, b + 4, b + 4) * 16 : Get(f, b + 4, b);
        } else if (layout11) {
            const uint32_t high = s == 0 ? 95 : 121;
            src.addressSubregister = Get(f, b + 12, b + 9);
            src.addressImmediate = vector ? (Get(f, b + 8, b + 4) | Get(f, high, high) << 5) * 16
                                          : Get(f, b + 8, b) | Get(f, high, high) << 9;
        } else {
            src.addressSubregister = Get(f, b + 12, b + 10);
            src.addressImmediate = vector ? Get(f, b + 9, b + 4) * 16 : Get(f, b + 9, b);
        }
    }
    if (layout11) {
        d->jumpOffset = Get(f, 127, 96);
        d->updateOffset = Get(f, 95, 64);
    } else {
        d->jumpOffset = Get(f, 111, 96);
        d->updateOffset = Get(f, 127, 112);
    }
    if (send12) {
        d->extendedDescriptor =
            Get(f, 67, 64) | Get(f, 83, 80) << 4 | Get(f, 88, 85) << 8 | Get(f, 94, 91) << 12;
    }
    return "";
}

// An instruction's family, size and bytes.
using Encoding = std::array<uint8_t, 18>;
struct EncodingHash {
    size_t operator()(const Encoding& e) const {
        uint64_t h = 1469598103934665603ull;
        for (uint8_t b : e) h = (h ^ b) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

std::string Describe(const uint8_t* code, uint32_t size) {
    std::string text = "instruction";
    char byte[4];
    for (uint32_t i = 0; i < size; ++i) {
        snprintf(byte, sizeof byte, " %02x", code[i]);
        text += byte;
    }
    return text;
}

}  // namespace

std::string DecodeInstruction(int32_t family, const uint8_t* code, uint32_t available,
                              DecodedInstruction* out) {
    *out = DecodedInstruction{};
    DecodedInstruction& d = *out;
    if (family < 9 || family > 12) return "core family " + std::to_string(family) + " unknown";
    if (available < 8) return "instruction truncated";
    const bool layout11 = family >= 11;
    d.compacted = Get(code, 29, 29) != 0;
    d.size = d.compacted ? 8 : 16;
    if (available < d.size) return "instruction truncated";
    if (!d.compacted) {
        std::memcpy(d.full, code, 16);
    } else if (layout11 && IsThreeSourceOpcode(Get(code, 6, 0))) {
        if (Get(code, 7, 7)) return Undefined("compacted bit 7", 1);
        if (Get(code, 27, 19)) return Undefined("compacted bits 27:19", Get(code, 27, 19));
        ExpandThreeSource(code, d.full);
    } else {
        if (Get(code, 28, 28)) return Undefined("compacted bit 28", 1);
        ExpandTwoSource(layout11, code, d.full);
    }
    const uint8_t* f = d.full;
    d.opcode = Get(f, 6, 0);
    d.vectorMode = Get(f, 8, 8);
    d.channelQuarter = Get(f, 13, 12);
    d.threadControl = Get(f, 15, 14);
    d.predicateControl = Get(f, 19, 16);
    d.predicateInverse = Get(f, 20, 20);
    d.executionSize = Get(f, 23, 21);
    d.conditionModifier = Get(f, 27, 24);
    d.bit28 = Get(f, 28, 28);
    d.saturate = Get(f, 31, 31);
    d.threeSource = IsThreeSourceOpcode(d.opcode);
    d.send = d.opcode == 49 || d.opcode == 50;
    d.splitSend = family == 12 && (d.opcode == 51 || d.opcode == 52);
    d.jump = IsFlowOpcode(d.opcode);
    if (layout11) {
        d.dependencyControl = Get(f, 10, 9);
        d.nibbleControl = Get(f, 11, 11);
        d.maskControl = Get(f, 34, 34);
        d.flagRegister = Get(f, 33, 32);
    } else {
        d.maskControl = Get(f, 9, 9);
        d.dependencyControl = Get(f, 11, 10);
        d.nibbleControl = Get(f, 47, 47);
        d.flagRegister = d.threeSource ? Get(f, 34, 33) : Get(f, 90, 89);
    }
    // Bit 7 is clear but on an else outside every construct, which the
    // back end marks with it; both readers take the opcode from bits 6:0.
    if (Get(f, 7, 7) && d.opcode != 36) return Undefined("bit 7", 1);
    if (Get(f, 30, 30)) return Undefined("bit 30", 1);
    if (d.executionSize > 5) return Undefined("execution size", d.executionSize);
    if (d.threeSource) return DecodeThreeSource(layout11, f, &d);
    if (d.splitSend) {
        DecodeSplitSend(f, &d);
        return "";
    }
    return DecodeOperands(family, f, &d);
}

std::vector<std::pair<std::string, uint32_t>> NamedFields(const DecodedInstruction& d) {
    std::vector<std::pair<std::string, uint32_t>> fields = {
        {"opcode", d.opcode},
        {"access mode", d.vectorMode},
        {"mask control", d.maskControl},
        {"dependency control", d.dependencyControl},
        {"nibble control", d.nibbleControl},
        {"channel quarter", d.channelQuarter},
        {"thread control", d.threadControl},
        {"predicate control", d.predicateControl},
        {"predicate inverse", d.predicateInverse},
        {"execution size", d.executionSize},
        {"condition modifier", d.conditionModifier},
        {"bit 28", d.bit28},
        {"saturate", d.saturate},
        {"flag register", d.flagRegister},
    };
    const DecodedOperand& dst = d.destination;
    if (d.threeSource) {
        fields.insert(fields.end(), {{"destination register", dst.reg},
                                     {"destination sub-register", dst.subregister},
                                     {"destination type", dst.type},
                                     {"write mask", d.writeMask}});
        for (uint32_t s = 0; s < 3; ++s) {
            const DecodedThreeSource& t = d.threeSources[s];
            fields.insert(fields.end(), {{SourceName(s, "register"), t.reg},
                                         {SourceName(s, "sub-register"), t.subregister},
                                         {SourceName(s, "swizzle"), t.swizzle},
                                         {SourceName(s, "replicate"), t.replicate},
                                         {SourceName(s, "negate"), t.negate},
                                         {SourceName(s, "absolute"), t.absolute},
                                         {SourceName(s, "type"), t.type}});
        }
        return fields;
    }
    if (d.splitSend) {
        fields.insert(fields.end(), {{"destination register file", dst.file},
                                     {"destination type", dst.type},
                                     {"destination register", dst.reg},
                                     {"destination sub-register", dst.subregister},
                                     {"source 0 register", d.source[0].reg},
                                     {"source 0 sub-register", d.source[0].subregister},
                                     {"descriptor select", d.source[0].indirect},
                                     {"source 1 register file", d.source[1].file},
                                     {"source 1 register", d.source1Register},
                                     {"source 1 length", d.source1Length},
                                     {"extended descriptor", d.extendedDescriptor},
                                     {"descriptor", d.descriptor}});
        return fields;
    }
    auto operand = [&](const std::string& name, const DecodedOperand& o) {
        fields.insert(fields.end(), {{name + " register file", o.file},
                                     {name + " type", o.type},
                                     {name + " address mode", o.indirect},
                                     {name + " register", o.reg},
                                     {name + " sub-register", o.subregister},
                                     {name + " horizontal stride", o.horizontalStride},
                                     {name + " width", o.width},
                                     {name + " vertical stride", o.verticalStride},
                                     {name + " write mask", o.writeMask},
                                     {name + " swizzle", o.swizzle},
                                     {name + " absolute", o.absolute},
                                     {name + " negate", o.negate},
                                     {name + " address sub-register", o.addressSubregister},
                                     {name + " address immediate", o.addressImmediate}});
    };
    operand("destination", dst);
    operand("source 0", d.source[0]);
    operand("source 1", d.source[1]);
    fields.insert(fields.end(), {{"immediate", d.immediate},
                                 {"jump offset", d.jumpOffset},
                                 {"update offset", d.updateOffset},
                                 {"extended descriptor", d.extendedDescriptor}});
    return fields;
}

std::string CompareWithReader(int32_t family, const DecodedInstruction& d,
                              const simeu::BackEndReading& r) {
    std::string diff;
    auto check = [&](const std::string& field, uint32_t decoded, uint32_t read) {
        if (!diff.empty() || decoded == read) return;
        diff = field + " " + std::to_string(decoded) + ", " + std::to_string(read) +
               " by the back end's reader";
    };
    check("opcode", d.opcode, r.opcode);
    check("three-source form", d.threeSource, r.threeSource);
    check("execution size", d.executionSize, r.executionSize);
    check("access mode", d.vectorMode, r.vectorMode);
    check("mask control", d.maskControl, r.maskControl);
    check("dependency control", d.dependencyControl, r.dependencyControl);
    check("channel quarter", d.channelQuarter, r.channelQuarter);
    check("nibble control", d.nibbleControl, r.nibbleControl);
    if (d.send || d.splitSend) {
        check("message target", d.conditionModifier, r.messageTarget);
    } else {
        check("condition modifier", d.conditionModifier, r.conditionModifier);
    }
    // Family 12 reads bit 28 as the branch control, and not as the
    // accumulator write control of its sends.
    if (family == 12) check("branch control", d.bit28, r.branchControl);
    if (family != 12 || !(d.send || d.opcode == 51 || d.opcode == 52))
        check("accumulator write control", d.bit28, r.accWriteControl);
    check("flag register", d.flagRegister, r.flagRegister);
    check("jump instruction", d.jump, r.jump);
    if (d.threeSource) {
        check("destination register", d.destination.reg, r.destinationRegister);
        check("destination sub-register", d.destination.subregister, r.destinationSubregister);
        check("destination type", d.destination.type, r.destination.type);
        check("write mask", d.writeMask, r.writeMask);
        for (uint32_t s = 0; s < 3; ++s) {
            const DecodedThreeSource& t = d.threeSources[s];
            const simeu::ReaderThreeSource& u = r.threeSources[s];
            check(SourceName(s, "register"), t.reg, u.reg);
            check(SourceName(s, "sub-register"), t.subregister, u.subregister);
            check(SourceName(s, "swizzle"), t.swizzle, u.swizzle);
            check(SourceName(s, "replicate"), t.replicate, u.replicate);
            check(SourceName(s, "negate"), t.negate, u.negate);
            check(SourceName(s, "absolute"), t.absolute, u.absolute);
            check(SourceName(s, "type"), t.type, u.type);
        }
        return diff;
    }
    if (!d.destination.indirect)
        check("destination register", d.destination.reg, r.destination.reg);
    check("destination type", d.destination.type, r.destination.type);
    if (d.splitSend) return diff;
    if (d.jump) {
        check("jump offset", d.jumpOffset, r.jumpOffset);
        check("update offset", d.updateOffset, r.updateOffset);
    }
    const simeu::ReaderOperand& rd = r.destination;
    check("destination register file", d.destination.file, rd.file);
    check("destination address mode", d.destination.indirect, rd.indirect);
    if (d.destination.indirect) {
        check("destination address sub-register", d.destination.addressSubregister,
              rd.addressSubregister);
        check("destination address immediate", d.destination.addressImmediate, rd.addressImmediate);
    }
    const bool send12 = family == 12 && d.send;
    const uint32_t sources = family >= 11 && d.jump ? 1 : 2;
    for (uint32_t s = 0; s < sources; ++s) {
        const DecodedOperand& o = d.source[s];
        const simeu::ReaderOperand& u = r.source[s];
        check(SourceName(s, "register file"), o.file, u.file);
        if (!(send12 && s == 1)) check(SourceName(s, "type"), o.type, u.type);
        if (o.file == 3) {
            check("immediate", d.immediate, r.immediate);
            if (family < 11 || (s == 0 && Is64BitImmediate(o.type))) break;
            continue;
        }
        check(SourceName(s, "address mode"), o.indirect, u.indirect);
        if (!o.indirect) {
            check(SourceName(s, "register"), o.reg, u.reg);
            check(SourceName(s, "sub-register"), o.subregister, u.subregister);
        } else {
            check(SourceName(s, "address sub-register"), o.addressSubregister,
                  u.addressSubregister);
            // The reader counts a vector source's immediate in 16-byte units.
            check(SourceName(s, "address immediate"),
                  d.vectorMode ? o.addressImmediate / 16 : o.addressImmediate, u.addressImmediate);
        }
    }
    if (send12) check("extended descriptor", d.extendedDescriptor, r.extendedDescriptor);
    return diff;
}

std::string CheckInstruction(int32_t family, const uint8_t* code, uint32_t available) {
    if (available < 8) return "";
    const uint32_t size = Get(code, 29, 29) ? 8 : 16;
    if (available < size) return "";
    // An encoding both decoders agreed on once is not decoded again.
    std::unordered_set<Encoding, EncodingHash>* agreed =
        ThreadCache<std::unordered_set<Encoding, EncodingHash>>();
    Encoding key{};
    key[0] = static_cast<uint8_t>(family);
    key[1] = static_cast<uint8_t>(size);
    std::memcpy(key.data() + 2, code, size);
    if (agreed != nullptr && agreed->count(key) != 0) return "";
    DecodedInstruction d;
    std::string fault = DecodeInstruction(family, code, size, &d);
    if (!fault.empty()) return Describe(code, size) + ": " + fault;
    simeu::BackEndReading r;
    if (!simeu::ReadAsBackEnd(family, code, &r)) return "";
    if (d.compacted) {
        DecodedInstruction e;
        fault = DecodeInstruction(family, r.expanded, 16, &e);
        if (!fault.empty()) return Describe(code, size) + ": expanded by the back end, " + fault;
        const auto mine = NamedFields(d), theirs = NamedFields(e);
        for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
            if (mine[i].second != theirs[i].second) {
                return Describe(code, size) + ": " + mine[i].first + " " +
                       std::to_string(mine[i].second) + ", " + std::to_string(theirs[i].second) +
                       " by the back end's expansion";
            }
        }
    }
    fault = CompareWithReader(family, d, r);
    if (!fault.empty()) return Describe(code, size) + ": " + fault;
    if (agreed == nullptr) return "";
    if (agreed->size() >= (1u << 16)) agreed->clear();
    agreed->insert(std::move(key));
    return "";
}

void CheckDecoding(int32_t family, EuInterpreter* eu) {
    eu->SetInstructionCheck([family](const uint8_t* instruction, uint32_t size) {
        return CheckInstruction(family, instruction, size);
    });
}

}  // namespace simgpu
