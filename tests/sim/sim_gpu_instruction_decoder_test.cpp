// The simulated GPU's own instruction decoder: compacted forms expand by
// the encoding's tables to the fields those tables give, every instruction
// the back end emits (the message goldens, their compacted forms and
// compiled GLSL kernels of every family) decodes as the back end's reader
// reads it, and a field read apart, or one holding an undefined value, is
// named in the line that stops the thread.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "compiler/native/instruction_compactor.h"
#include "os/platform_types.h"
#include "sim/eu/eu_reader_view.h"
#include "sim/glsl/driver_extension_names.h"
#include "sim/glsl/glsl_il.h"
#include "sim/glsl/glsl_link.h"
#include "sim/glsl/glsl_native.h"
#include "sim/glsl/glsl_session.h"
#include "sim/gpu/instruction_decoder.h"

namespace {

using simgpu::CheckInstruction;
using simgpu::DecodedInstruction;
using simgpu::DecodeInstruction;

void Put(uint8_t* b, uint32_t hi, uint32_t lo, uint32_t v) {
    for (uint32_t n = lo; n <= hi; ++n, v >>= 1) {
        if (v & 1u) b[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
    }
}

// The field of a decode by its name.
uint32_t Field(const DecodedInstruction& d, const std::string& name) {
    for (const auto& [n, v] : simgpu::NamedFields(d))
        if (n == name) return v;
    ADD_FAILURE() << "no field " << name;
    return ~0u;
}

// Two-source 8-byte forms: each index picks the entry of its table, whose
// columns give the fields expected here.
TEST(GpuInstructionDecoderTest, CompactedFormsExpandToTheirTableEntries) {
    struct Case {
        const char* what;
        uint32_t control, types, subs, source0, source1;
        std::map<std::string, uint32_t> expected;
    };
    const Case cases[] = {
        {"predicated SIMD8 float add, wide source 0, absolute source 1",
         21,
         18,
         22,
         31,
         26,
         {{"execution size", 3},
          {"predicate control", 1},
          {"mask control", 0},
          {"access mode", 0},
          {"destination register file", 1},
          {"destination type", 7},
          {"source 0 register file", 1},
          {"source 0 type", 7},
          {"source 1 register file", 1},
          {"source 1 type", 7},
          {"destination horizontal stride", 1},
          {"destination sub-register", 8},
          {"source 0 sub-register", 15},
          {"source 1 sub-register", 4},
          {"source 0 vertical stride", 5},
          {"source 0 width", 4},
          {"source 0 horizontal stride", 1},
          {"source 1 vertical stride", 3},
          {"source 1 width", 3},
          {"source 1 horizontal stride", 2},
          {"source 1 absolute", 1},
          {"destination register", 10},
          {"source 0 register", 20},
          {"source 1 register", 30}}},
        {"SIMD16 with flag sub-register 1, signed words, negated source 0",
         30,
         29,
         0,
         12,
         0,
         {{"execution size", 4},
          {"saturate", 0},
          {"flag register", 1},
          {"destination register file", 0},
          {"destination type", 3},
          {"source 0 register file", 1},
          {"source 0 type", 3},
          {"source 1 register file", 3},
          {"source 0 vertical stride", 3},
          {"source 0 negate", 1},
          {"immediate", 0xFFFFF01E}}},
        {"no mask, SIMD1, byte source from the architecture file",
         0,
         20,
         31,
         4,
         0,
         {{"execution size", 0},
          {"mask control", 1},
          {"destination register file", 0},
          {"destination type", 3},
          {"source 0 register file", 0},
          {"source 0 type", 4},
          {"destination horizontal stride", 0},
          {"destination sub-register", 28},
          {"source 0 sub-register", 0},
          {"source 0 horizontal stride", 3}}},
    };
    for (int32_t family : {9, 10, 11, 12}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", family " + std::to_string(family));
            uint8_t code[8] = {};
            Put(code, 6, 0, 0x40);  // add
            Put(code, 12, 8, c.control);
            Put(code, 17, 13, c.types);
            Put(code, 22, 18, c.subs);
            Put(code, 29, 29, 1);
            Put(code, 31, 30, c.source0 & 3);
            Put(code, 34, 32, c.source0 >> 2);
            Put(code, 39, 35, c.source1);
            Put(code, 47, 40, 10);
            Put(code, 55, 48, 20);
            // With an immediate source 1 the last byte and the source 1
            // index are the immediate's 13 bits: 0x101E here, negative.
            Put(code, 63, 56, c.types == 29 ? 0x1E : 30);
            if (c.types == 29) Put(code, 39, 35, 0x10);
            DecodedInstruction d;
            ASSERT_EQ(DecodeInstruction(family, code, 8, &d), "");
            EXPECT_TRUE(d.compacted);
            EXPECT_EQ(d.size, 8u);
            for (const auto& [name, value] : c.expected) EXPECT_EQ(Field(d, name), value) << name;
            EXPECT_EQ(CheckInstruction(family, code, 8), "");
        }
    }
}

// The three-source 8-byte form of families 11 and 12.
TEST(GpuInstructionDecoderTest, CompactedThreeSourceFormsExpandToTheirEntries) {
    for (int32_t family : {11, 12}) {
        SCOPED_TRACE(family);
        uint8_t code[8] = {};
        Put(code, 6, 0, 91);   // multiply-add
        Put(code, 9, 8, 3);    // SIMD16, thread control 1
        Put(code, 11, 10, 2);  // source 1 negated
        Put(code, 18, 12, 5);  // destination register
        Put(code, 29, 29, 1);
        Put(code, 33, 33, 1);  // source 2 replicated
        Put(code, 36, 34, 3);  // source 0 at dword 3
        Put(code, 38, 37, 2);  // source 1 at dword 6 (bits 95:94 = 2, 96 = 1)
        Put(code, 39, 39, 1);
        Put(code, 49, 43, 6);
        Put(code, 56, 50, 7);
        Put(code, 63, 57, 8);
        DecodedInstruction d;
        ASSERT_EQ(DecodeInstruction(family, code, 8, &d), "");
        const std::map<std::string, uint32_t> expected = {
            {"execution size", 4},       {"access mode", 1},
            {"thread control", 1},       {"write mask", 0xF},
            {"destination register", 5}, {"destination sub-register", 0},
            {"source 0 register", 6},    {"source 0 sub-register", 12},
            {"source 1 register", 7},    {"source 1 sub-register", 24},
            {"source 2 register", 8},    {"source 2 replicate", 1},
            {"source 0 replicate", 0},   {"source 1 negate", 1},
            {"source 0 negate", 0},      {"source 2 negate", 0},
            {"source 0 swizzle", 0xE4},  {"source 2 swizzle", 0xE4},
            {"source 0 type", 7},        {"destination type", 7},
        };
        for (const auto& [name, value] : expected) EXPECT_EQ(Field(d, name), value) << name;
        EXPECT_EQ(CheckInstruction(family, code, 8), "");
    }
}

PlatformRecord Platform(int32_t family) {
    PlatformRecord platform{};
    platform.words[0] = 13;
    platform.words[2] = platform.words[3] = static_cast<uint32_t>(family);
    return platform;
}

std::vector<uint8_t> ParseHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string byte;
    while (in >> byte) bytes.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
    return bytes;
}

// Checks every instruction of the code; counts the compacted ones and
// collects the opcodes.
void CheckCode(int32_t family, const std::vector<uint8_t>& code, uint32_t* compacted,
               std::set<uint32_t>* opcodes) {
    for (size_t at = 0; at + 8 <= code.size();) {
        const uint32_t available = static_cast<uint32_t>(code.size() - at);
        // Compacted code ends padded to 16 bytes.
        if (available == 8 && (code[at + 3] & 0x20) == 0) break;
        EXPECT_EQ(CheckInstruction(family, code.data() + at, available), "") << "offset " << at;
        DecodedInstruction d;
        ASSERT_EQ(DecodeInstruction(family, code.data() + at, available, &d), "")
            << "offset " << at;
        opcodes->insert(d.opcode);
        *compacted += d.compacted;
        at += d.size;
    }
}

struct Golden {
    struct {
        const char* name;
        int32_t family;
    } key;
    const char* listing;
};
const Golden kGoldens[] = {
#include "tests/compiler/native/message_golden.inc"
};

// The message listings of the back end's golden tests, as emitted and as
// the back end's compaction shortens each instruction that qualifies.
TEST(GpuInstructionDecoderTest, TheMessageGoldensDecodeAsTheBackEndReadsThem) {
    std::map<int32_t, uint32_t> compacted, instructions;
    for (const Golden& g : kGoldens) {
        SCOPED_TRACE(std::string(g.key.name) + ", family " + std::to_string(g.key.family));
        const std::vector<uint8_t> code = ParseHex(g.listing);
        ASSERT_EQ(code.size() % 16, 0u);
        std::set<uint32_t> opcodes;
        CheckCode(g.key.family, code, &compacted[g.key.family], &opcodes);
        for (size_t at = 0; at < code.size(); at += 16) {
            uint8_t copy[16];
            std::memcpy(copy, code.data() + at, 16);
            ++instructions[g.key.family];
            if (!TryCompactInstruction(copy, Platform(g.key.family))) continue;
            ++compacted[g.key.family];
            EXPECT_EQ(CheckInstruction(g.key.family, copy, 8), "") << "offset " << at;
        }
    }
    for (int32_t family : {9, 10, 11, 12}) {
        EXPECT_GT(instructions[family], 80u) << family;
        EXPECT_GT(compacted[family], 10u) << family;
    }
}

constexpr int32_t kVertexStage = 0, kFragmentStage = 4, kComputeStage = 5;

const char* const kVertex =
    "#version 130\n"
    "in vec4 p; in vec4 q; in ivec2 k;\n"
    "uniform mat4 m; uniform vec4 a[8]; uniform int n;\n"
    "out vec4 v; flat out ivec2 w;\n"
    "void main() {\n"
    "  vec4 s = vec4(0.0);\n"
    "  for (int i = 0; i < n; ++i) { if (i == 5) break; s += a[i] * q; }\n"
    "  v = s + a[k.x & 7] + vec4(sqrt(abs(p.x)), exp2(p.y), pow(abs(p.z), 2.5), 1.0 / p.w);\n"
    "  w = ivec2(k.x * k.y, k.x >> 2) ^ ivec2(n);\n"
    "  gl_Position = m * p;\n"
    "}\n";
const char* const kFragment =
    "#version 130\n"
    "in vec4 v; flat in ivec2 w;\n"
    "uniform sampler2D t; uniform float f;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  vec4 c = texture(t, v.xy) * v;\n"
    "  if (c.x > f) c = clamp(c * 2.0, 0.0, 1.0); else c = mix(c, vec4(f), 0.25);\n"
    "  if (w.x < 0) discard;\n"
    "  color = c + fract(v) * floor(v.zwxy) + vec4(dFdx(v.x), min(v.y, f), max(v.z, f), "
    "sign(v.w));\n"
    "}\n";
const char* const kBitsAndDoubles =
    "#version 400\n"
    "uniform uvec4 u; uniform ivec4 i; uniform vec4 v;\n"
    "uniform double d;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  uint e = bitfieldExtract(u.x, int(u.y & 7u), 5) + bitfieldInsert(u.z, u.w, 3, 4);\n"
    "  int s = bitfieldExtract(i.x, 2, 9) / max(i.y, 1) + (i.z % 5);\n"
    "  double x = d * double(v.x) + double(v.y) / d + 2.5lf * d;\n"
    "  color = vec4(float(e), float(s), float(x), float(bitfieldReverse(u.y) >> 28u));\n"
    "}\n";
const char* const kCompute =
    "#version 430\n"
    "layout(local_size_x = 16) in;\n"
    "layout(std430, binding = 0) buffer B { uint data[]; };\n"
    "shared uint s[16];\n"
    "uniform uint scale;\n"
    "void main() {\n"
    "  uint i = gl_LocalInvocationID.x;\n"
    "  s[i] = i * scale + gl_WorkGroupID.x;\n"
    "  barrier();\n"
    "  uint v = s[15u - i];\n"
    "  while (v > 100u) v = v / 3u;\n"
    "  atomicAdd(data[0], v);\n"
    "  data[gl_GlobalInvocationID.x + 1u] = bitCount(v) + findMSB(v) + (v % 7u);\n"
    "}\n";

std::vector<GlslNativeKernel> CompileCorpus(int32_t family) {
    std::vector<GlslNativeKernel> kernels;
    GlslSession session(CompatApi(), DriverExtensionNames(CliApi::kCompat));
    const GlslStageVisit visit = [&](int32_t stage, const ShaderContainer& container,
                                     std::string*) {
        if (stage != kVertexStage && stage != kFragmentStage) return;
        const GlslNativeOutput native =
            CompileNativeStage(container, static_cast<uint32_t>(family), true);
        // Vertex kernels compile for families 9 and 10 alone.
        if (stage == kFragmentStage || family <= 10) {
            EXPECT_TRUE(native.compiled) << "stage " << stage << ": " << native.error;
        }
        kernels.insert(kernels.end(), native.kernels.begin(), native.kernels.end());
    };
    const GlslLinkOutput linked =
        LinkShaders(&session, {{kVertexStage, kVertex}, {kFragmentStage, kFragment}}, false, visit);
    EXPECT_TRUE(linked.linked) << linked.programLog;
    GlslSession bitsSession(CompatApi(), DriverExtensionNames(CliApi::kCompat));
    const GlslLinkOutput bits =
        LinkShaders(&bitsSession, {{kFragmentStage, kBitsAndDoubles}}, false, visit);
    EXPECT_TRUE(bits.linked) << bits.programLog;
    GlslSession computeSession(CompatApi(), DriverExtensionNames(CliApi::kCompat));
    const GlslCompileOutput compiled = computeSession.Compile({kCompute}, kComputeStage);
    EXPECT_EQ(compiled.result, 0) << compiled.infoLog;
    GlslIlOutput generated;
    std::unique_ptr<KernelRecord> record =
        GenerateStageRecord(&computeSession, kComputeStage, &generated);
    EXPECT_TRUE(record != nullptr && record->containerHandle != nullptr) << generated.log;
    if (record != nullptr && record->containerHandle != nullptr) {
        const GlslNativeOutput native =
            CompileNativeStage(*record->containerHandle->container, static_cast<uint32_t>(family));
        EXPECT_TRUE(native.compiled) << native.error;
        kernels.insert(kernels.end(), native.kernels.begin(), native.kernels.end());
    }
    return kernels;
}

// Kernels compiled as the driver compiles them, compacted as it compacts
// them: loops, branches, discard, the extended math, integer, bit-field
// and double-precision operations, sampler, surface, atomic and barrier
// messages.
TEST(GpuInstructionDecoderTest, CompiledKernelsOfEveryFamilyDecodeAsTheBackEndReadsThem) {
    for (int32_t family : {9, 10, 11, 12}) {
        SCOPED_TRACE("family " + std::to_string(family));
        const std::vector<GlslNativeKernel> kernels = CompileCorpus(family);
        ASSERT_GE(kernels.size(), 3u);
        uint32_t compacted = 0;
        std::set<uint32_t> opcodes;
        for (const GlslNativeKernel& k : kernels) CheckCode(family, k.code, &compacted, &opcodes);
        EXPECT_GT(compacted, 20u);
        // Moves, compares, the if/else/end-if and loop flow, sends and
        // the three-source bit-field extract and insert and multiply-add.
        for (uint32_t op : {1u, 16u, 24u, 26u, 34u, 36u, 37u, 39u, 40u, 91u})
            EXPECT_EQ(opcodes.count(op), 1u) << "opcode " << op;
        EXPECT_TRUE(opcodes.count(49) || opcodes.count(50) || opcodes.count(51));
    }
}

// A reading of the back end's reader that differs in one field is named by
// that field, for every form.
TEST(GpuInstructionDecoderTest, AFieldTheReaderReadsApartIsNamed) {
    using Reading = simeu::BackEndReading;
    struct Form {
        const char* what;
        int32_t family;
        const char* bytes;
        std::vector<std::pair<std::string, std::function<void(Reading&)>>> fields;
    };
    const Form forms[] = {
        {"region move",
         9,
         "01 02 60 00 21 00 e0 2f 60 00 8d 00 00 00 00 00",
         {{"opcode", [](Reading& r) { r.opcode = 2; }},
          {"execution size", [](Reading& r) { r.executionSize = 4; }},
          {"mask control", [](Reading& r) { r.maskControl ^= 1; }},
          {"dependency control", [](Reading& r) { r.dependencyControl = 3; }},
          {"channel quarter", [](Reading& r) { r.channelQuarter = 1; }},
          {"nibble control", [](Reading& r) { r.nibbleControl = 1; }},
          {"condition modifier", [](Reading& r) { r.conditionModifier = 1; }},
          {"accumulator write control", [](Reading& r) { r.accWriteControl = 1; }},
          {"flag register", [](Reading& r) { r.flagRegister = 3; }},
          {"destination register", [](Reading& r) { r.destination.reg = 1; }},
          {"destination type", [](Reading& r) { r.destination.type = 7; }},
          {"destination register file", [](Reading& r) { r.destination.file = 0; }},
          {"destination address mode", [](Reading& r) { r.destination.indirect = 1; }},
          {"source 0 register file", [](Reading& r) { r.source[0].file = 0; }},
          {"source 0 type", [](Reading& r) { r.source[0].type = 1; }},
          {"source 0 register", [](Reading& r) { r.source[0].reg = 9; }},
          {"source 0 sub-register", [](Reading& r) { r.source[0].subregister = 4; }},
          {"source 1 register file", [](Reading& r) { r.source[1].file = 1; }}}},
        {"vector move of an immediate",
         11,
         "01 01 40 00 0c 06 84 0c 04 00 0e 00 23 01 00 00",
         {{"access mode", [](Reading& r) { r.vectorMode = 0; }},
          {"immediate", [](Reading& r) { r.immediate = 0; }},
          {"source 1 register file", [](Reading& r) { r.source[1].file = 1; }}}},
        // Its low dword fills the bits of source 1's file and type.
        {"move of a 64-bit immediate",
         11,
         "01 00 60 00 c8 36 40 20 00 00 00 04 00 00 f0 3f",
         {{"immediate", [](Reading& r) { r.immediate = 0; }},
          {"source 0 type", [](Reading& r) { r.source[0].type = 7; }}}},
        {"send with its extended descriptor",
         12,
         "31 00 60 07 00 02 00 20 e0 0f 8d 06 10 00 00 82",
         {{"message target", [](Reading& r) { r.messageTarget = 5; }},
          {"branch control", [](Reading& r) { r.branchControl = 1; }},
          {"extended descriptor", [](Reading& r) { r.extendedDescriptor ^= 1; }},
          {"source 1 register file", [](Reading& r) { r.source[1].file = 1; }}}},
        {"indirect register-array read",
         9,
         "01 00 60 00 21 00 40 21 00 88 e9 01 00 00 00 00",
         {{"source 0 address mode", [](Reading& r) { r.source[0].indirect = 0; }},
          {"source 0 address sub-register", [](Reading& r) { r.source[0].addressSubregister = 1; }},
          {"source 0 address immediate", [](Reading& r) { r.source[0].addressImmediate ^= 2; }}}},
        {"indirect region destination",
         11,
         "01 00 60 00 0c 02 e0 af 60 00 8d 00 00 00 00 00",
         {{"destination address mode", [](Reading& r) { r.destination.indirect = 0; }},
          {"destination address sub-register",
           [](Reading& r) { r.destination.addressSubregister = 2; }},
          {"destination address immediate",
           [](Reading& r) { r.destination.addressImmediate = 0; }}}},
        {"indirect vector source",
         9,
         "01 01 40 00 21 00 af 2c 04 85 6e 00 04 00 0e 00",
         {{"source 0 address sub-register", [](Reading& r) { r.source[0].addressSubregister = 0; }},
          {"source 0 address immediate", [](Reading& r) { r.source[0].addressImmediate = 256; }}}},
        {"split send",
         12,
         "33 00 60 0a 18 50 80 02 61 00 00 00 00 00 08 02",
         {{"message target", [](Reading& r) { r.messageTarget = 9; }},
          {"destination register", [](Reading& r) { r.destination.reg = 21; }},
          {"destination type", [](Reading& r) { r.destination.type = 1; }}}},
        {"three-source multiply-add",
         11,
         "5b 01 80 00 00 00 1e 08 c8 01 10 39 00 20 07 00",
         {{"three-source form", [](Reading& r) { r.threeSource = 0; }},
          {"write mask", [](Reading& r) { r.writeMask = 1; }},
          {"destination sub-register", [](Reading& r) { r.destinationSubregister = 4; }},
          {"source 0 swizzle", [](Reading& r) { r.threeSources[0].swizzle = 0; }},
          {"source 1 register", [](Reading& r) { r.threeSources[1].reg ^= 1; }},
          {"source 2 sub-register", [](Reading& r) { r.threeSources[2].subregister = 8; }},
          {"source 2 replicate", [](Reading& r) { r.threeSources[2].replicate ^= 1; }},
          {"source 1 negate", [](Reading& r) { r.threeSources[1].negate ^= 1; }},
          {"source 0 absolute", [](Reading& r) { r.threeSources[0].absolute ^= 1; }},
          {"source 2 type", [](Reading& r) { r.threeSources[2].type = 10; }}}},
        {"while with its jump offsets",
         12,
         "27 00 60 00 00 00 00 00 f0 ff ff ff e0 ff ff ff",
         {{"jump instruction", [](Reading& r) { r.jump = 0; }},
          {"jump offset", [](Reading& r) { r.jumpOffset = 0; }},
          {"update offset", [](Reading& r) { r.updateOffset = 0; }}}},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        const std::vector<uint8_t> code = ParseHex(form.bytes);
        DecodedInstruction d;
        ASSERT_EQ(DecodeInstruction(form.family, code.data(), 16, &d), "");
        Reading reading;
        ASSERT_TRUE(simeu::ReadAsBackEnd(form.family, code.data(), &reading));
        ASSERT_EQ(simgpu::CompareWithReader(form.family, d, reading), "");
        EXPECT_EQ(CheckInstruction(form.family, code.data(), 16), "");
        for (const auto& [field, corrupt] : form.fields) {
            Reading r = reading;
            corrupt(r);
            const std::string line = simgpu::CompareWithReader(form.family, d, r);
            EXPECT_EQ(line.rfind(field + " ", 0), 0u) << field << ": " << line;
            EXPECT_NE(line.find("by the back end's reader"), std::string::npos) << line;
        }
    }
}

// A field flipped to a value the encoding leaves undefined is named, with
// the instruction's bytes, before anything runs it.
TEST(GpuInstructionDecoderTest, AFieldFlippedToAnUndefinedValueIsNamed) {
    const struct {
        const char* what;
        int32_t family;
        const char* bytes;
        uint32_t dword;
        uint32_t flip;
        const char* field;
    } cases[] = {
        {"execution size 7", 9, "01 02 60 00 21 00 e0 2f 60 00 8d 00 00 00 00 00", 0, 1u << 23,
         "execution size holds the undefined value 7"},
        {"bit 30", 11, "01 00 60 00 0c 02 e0 2f 60 00 8d 00 00 00 00 00", 0, 1u << 30,
         "bit 30 holds the undefined value 1"},
        {"bit 7", 10, "01 02 60 00 21 00 e0 2f 60 00 8d 00 00 00 00 00", 0, 1u << 7,
         "bit 7 holds the undefined value 1"},
        {"destination file 2", 9, "01 02 60 00 21 00 e0 2f 60 00 8d 00 00 00 00 00", 1, 3,
         "destination register file holds the undefined value 2"},
        {"source 0 file 2", 12, "01 00 60 00 0c 02 e0 2f 60 00 8d 00 00 00 00 00", 1, 3u << 9,
         "source 0 register file holds the undefined value 2"},
        {"destination type 12", 11, "01 00 60 00 0c 02 e0 2f 60 00 8d 00 00 00 00 00", 1, 12u << 5,
         "destination type holds the undefined value 12"},
        {"compacted bit 28", 9, "01 2b 60 20 00 00 00 00", 0, 1u << 28,
         "compacted bit 28 holds the undefined value 1"},
        {"three-source destination bit 54", 11, "5b 01 80 00 00 00 1e 08 c8 01 10 39 00 20 07 00",
         1, 1u << 22, "three-source destination sub-register bit 54"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> code = ParseHex(c.bytes);
        const uint32_t size = static_cast<uint32_t>(code.size());
        ASSERT_EQ(CheckInstruction(c.family, code.data(), size), "");
        uint32_t word;
        std::memcpy(&word, code.data() + 4 * c.dword, 4);
        word ^= c.flip;
        std::memcpy(code.data() + 4 * c.dword, &word, 4);
        const std::string line = CheckInstruction(c.family, code.data(), size);
        EXPECT_EQ(line.rfind("instruction ", 0), 0u) << line;
        EXPECT_NE(line.find(c.field), std::string::npos) << line;
    }
}

// A thread's thread-local objects are destroyed in the reverse order of
// their construction, so one made before the decoder's caches still runs
// after them: a driver tearing its context down on the way out submits a
// last batch then. The check must not use the caches the thread's exit
// destroyed (it read and wrote freed memory).
TEST(GpuInstructionDecoderTest, AnInstructionCheckedOnTheThreadsWayOutNeedsNoCache) {
    static const std::vector<uint8_t> kCode =
        ParseHex("5b 01 80 00 00 00 1e 08 c8 01 10 39 00 20 07 00");
    static std::string first = "unset", last = "unset";
    struct CheckedOnTheWayOut {
        ~CheckedOnTheWayOut() { last = CheckInstruction(11, kCode.data(), 16); }
    };
    std::thread([] {
        thread_local CheckedOnTheWayOut late;
        (void)&late;
        first = CheckInstruction(11, kCode.data(), 16);
    }).join();
    EXPECT_EQ(first, "");
    EXPECT_EQ(last, "");
}

}  // namespace
