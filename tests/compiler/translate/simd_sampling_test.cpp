// The family-9 SIMD sampling handlers read as golden IR (register numbers as
// in simd_fixture.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "compiler/il/il_resource_tables.h"
#include "compiler/ir/ir_surface_message.h"
#include "compiler/native/simd_sampler_instruction.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_value.h"
#include "tests/compiler/translate/simd_fixture.h"

using namespace simd_test;

namespace {

struct SimdSampling : Simd {
    // IL opcode on destination r2 with coordinates r0, texture unit t and
    // sampler unit 0, then sources 3 and 4 from r3 and r4.
    uint32_t AddSample(uint32_t opcode, ILOperand d, ILOperand texture, uint32_t sources = 3) {
        if (sources == 3) return Add(opcode, {d}, {Src(1, 0), texture, Src(6, 0)});
        if (sources == 4) return Add(opcode, {d}, {Src(1, 0), texture, Src(6, 0), Src(1, 3)});
        return Add(opcode, {d}, {Src(1, 0), texture, Src(6, 0), Src(1, 3), Src(1, 4)});
    }
    // A fresh family translator whose resources answer image kind and
    // entry kind, with buffer base 32 and pixel-mask register 1500.
    void PrepareResources(uint32_t family, uint32_t imageKind, uint32_t entry) {
        Create(family, 8, 1);
        Clear();
        layout.names.fragment.rowPayloadHeader[0] = 1500;
        owner.imageKind = imageKind;
        owner.imageEntryKind = entry;
        owner.bufferBase = 32;
    }
    // The instruction of token with the given operands; its index.
    uint32_t AddOperands(uint32_t token, const std::vector<ILOperand>& destinations,
                         const std::vector<ILOperand>& sources) {
        ILInstruction* r = nullptr;
        EXPECT_EQ(list->NewInstruction(&r), kStatusOk);
        if (r == nullptr) return 0;
        r->SetToken(token);
        for (uint32_t i = 0; i < destinations.size(); ++i) r->SetDestination(i, destinations[i]);
        for (uint32_t i = 0; i < sources.size(); ++i) r->SetSource(i, sources[i]);
        return list->Count() - 1;
    }
    // The translation fails and leaves no instruction of kind in the stream.
    void ExpectRefused(uint32_t index, uint32_t kind, const std::string& name) {
        EXPECT_FALSE(StatusSucceeded(Translate(index))) << name;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            EXPECT_NE(n->instruction->kindId, kind) << name;
    }
    std::vector<Kind18Instruction*> Messages() {
        std::vector<Kind18Instruction*> out;
        for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
            if (n->instruction->kindId == 18)
                out.push_back(static_cast<Kind18Instruction*>(n->instruction));
        return out;
    }
};

// The texture sampler prefix of every golden: sampler unit 0 read as a
// uniform register.
const char kSampler[] =
    "k0 op7 w8 g0 dst=r132,r0.none src=r0,#0x00000000\n"
    "k0 op28 w8 g0 dst=r132 src=r132:s\n";

TEST_F(SimdSampling, Goldens) {
    struct Case {
        const char* name;
        uint32_t opcode;
        ILOperand d, texture;
        uint32_t sources;
        uint32_t dropLod;
        std::string golden;
    };
    const Case cases[] = {
        // The texel straight into the destination under its own mask.
        {"sample, 2D", 260, Dst(1, 2, 0x3), Src(5, 1), 3, 0,
         std::string(kSampler) + "k18 op402 w8 g0 dst=r2000<4>,r0<3> src=r500,r501,r132:s,r0\n"
                                 "k2 op49 w8 g0 dst=r508,r509,r308,r312 src=r2000<4>\n"},
        {"bias", 262, Dst(1, 2), Src(5, 1), 4, 0,
         std::string(kSampler) + "k18 op403 w8 g0 dst=r2012<4>,r0<4> src=r500,r501,r512,r132:s,r0\n"
                                 "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2012<4>\n"},
        // A sampler that drops the level samples the biased form as IL 260.
        {"bias dropped", 262, Dst(1, 2), Src(5, 1), 4, 1,
         std::string(kSampler) + "k18 op402 w8 g0 dst=r2024<4>,r0<3> src=r500,r501,r132:s,r0\n"
                                 "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2024<4>\n"},
        // x and y divided by w.
        {"projected", 267, Dst(1, 2), Src(5, 1), 3, 0,
         std::string(kSampler) + "k16 op311 w8 g0 dst=r2036 src=r503\n"
                                 "k16 op342 w8 g0 dst=r2039 src=r500,r2036\n"
                                 "k16 op342 w8 g0 dst=r2040 src=r501,r2036\n"
                                 "k18 op402 w8 g0 dst=r2051<4>,r0<3> src=r2039,r2040,r132:s,r0\n"
                                 "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2051<4>\n"},
        {"level query", 288, Dst(1, 2), Src(5, 1), 3, 0,
         std::string(kSampler) + "k18 op421 w8 g0 dst=r2063<4>,r0<3> src=r500,r501,r132:s,r0\n"
                                 "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2063<4>\n"
                                 "k16 op306 w8 g0 dst=r510 src=#0x00000000\n"
                                 "k16 op306 w8 g0 dst=r511 src=#0x00000000\n"},
        // The texture swizzle routes the texel through the result value.
        {"compare, swizzled", 268, Dst(1, 2), Src(5, 1, 0x1B), 4, 0,
         std::string(kSampler) + "k18 op407 w8 g0 dst=r2075<4>,r0<7> src=r500,r501,r512,r132:s,r0\n"
                                 "k2 op49 w8 g0 dst=r2087,r2088,r2089,r2090 src=r2075<4>\n"
                                 "k0 op18 w8 g0 dst=r508 src=r2090\n"
                                 "k0 op18 w8 g0 dst=r509 src=r2089\n"
                                 "k0 op18 w8 g0 dst=r510 src=r2088\n"
                                 "k0 op18 w8 g0 dst=r511 src=r2087\n"},
        // The level from w, no sampler.
        {"fetch", 259, Dst(1, 2), Src(5, 1), 3, 0,
         "k18 op400 w8 g0 dst=r2099<4>,r0<4> src=r500,r501,r503,r0\n"
         "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2099<4>\n"},
        // A buffer fetch: one coordinate, no level.
        {"buffer fetch", 259, Dst(1, 2), Src(5, 6), 3, 0,
         "k18 op398 w8 g0 dst=r2111<4>,r0<2> src=r500,r0\n"
         "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2111<4>\n"},
        // The kill mask: the returned value narrows the coverage register.
        {"kill mask", 278, Dst(1, 2), Src(5, 1), 3, 0,
         std::string(kSampler) + "k18 op416 w8 g0 dst=r2123<5>,r0<3> src=r500,r501,r132:s,r0\n"
                                 "k2 op49 w8 g0 dst=r508,r509,r510,r511,r2138 src=r2123<5>\n"
                                 "k17 op333 w8 g0 all dst=r2141 src=r2138,r0\n"
                                 "k0 op24 w1 g0 all dst=r2144 src=#0x0000000e\n"
                                 "k16 op334 w8 g0 dst=r0 src=r0,r2144\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        owner.dimensions[6] = 1;
        owner.dropLod = k.dropLod;
        EXPECT_EQ(Translate(AddSample(k.opcode, k.d, k.texture, k.sources)), kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

// With a sampler's kill mask on, the plain, projected and kill-mask samples
// send the message of five result registers, and the mask that narrows the
// coverage is its fifth register: every register the split reads is one the
// message writes.
TEST_F(SimdSampling, KillMaskSamplesReadTheirMaskFromTheMessage) {
    const std::regex message("op(\\d+) w8 g0 dst=r(\\d+)<(\\d+)>");
    const std::regex split("k2 op49 w8 g0 dst=(r\\d+,){4}r(\\d+) src=r(\\d+)<5>");
    for (const uint32_t family : {9u, 11u, 12u}) {
        for (const uint32_t opcode : {260u, 267u, 278u}) {
            const std::string name =
                "family " + std::to_string(family) + ", IL " + std::to_string(opcode);
            Create(family, 8, 1);
            Clear();
            owner.extraResult = 1;
            ASSERT_EQ(Translate(AddSample(opcode, Dst(1, 2), Src(5, 1))), kStatusOk) << name;
            const std::string dump = Dump();
            std::smatch m, k;
            ASSERT_TRUE(std::regex_search(dump, m, message)) << name << "\n" << dump;
            EXPECT_EQ(m[1].str(), "416") << name;
            EXPECT_EQ(m[3].str(), "5") << name;
            ASSERT_TRUE(std::regex_search(dump, k, split)) << name << "\n" << dump;
            const uint32_t first = std::stoul(m[2].str());
            EXPECT_EQ(std::stoul(k[3].str()), first) << name;
            // The mask register is a copy of the message's fifth.
            EXPECT_NE(dump.find("src=r" + k[2].str()), std::string::npos) << name;
        }
    }
}

// The message description by dimension: coordinates, array flag and the
// offsets recorded.
// The remaining sampling opcodes on a 2D texture: each parameter from its
// source, in the message order of its form.
TEST_F(SimdSampling, GoldensOfEveryForm) {
    struct Case {
        uint32_t opcode, sources;
        bool taken;
        std::string golden;
    };
    // Coordinates r500 (w r503), sources 3 and 4 at r512 and r516; the
    // bias before the extra parameter (IL 263); projection divides by w.
    const Case cases[] = {
        {261, 4, true,
         std::string(kSampler) + "k18 op402 w8 g0 dst=r2000<4>,r0<4> src=r500,r501,r512,r132:s,r0\n"
                                 "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2000<4>\n"},
        {263, 5, true,
         std::string(kSampler) +
             "k18 op403 w8 g0 dst=r2012<4>,r0<5> src=r500,r501,r512,r516,r132:s,r0\n"
             "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2012<4>\n"},
        {266, 4, true,
         std::string(kSampler) + "k18 op405 w8 g0 dst=r2024<4>,r0<4> src=r500,r501,r512,r132:s,r0\n"
                                 "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2024<4>\n"},
        // The compare form has no slot for the extra parameter: refused.
        {269, 5, false, ""},
        {270, 4, true,
         std::string(kSampler) +
             "k16 op306 w8 g0 dst=r2048 src=#0x00000000\n"
             "k18 op410 w8 g0 dst=r2051<4>,r0<5> src=r500,r501,r512,r2048,r132:s,r0\n"
             "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2051<4>\n"},
        {271, 4, true,
         std::string(kSampler) +
             "k18 op409 w8 g0 dst=r2063<4>,r0<5> src=r500,r501,r512,r503,r132:s,r0\n"
             "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2063<4>\n"},
        {272, 4, true,
         std::string(kSampler) +
             "k18 op410 w8 g0 dst=r2075<4>,r0<5> src=r500,r501,r512,r503,r132:s,r0\n"
             "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2075<4>\n"},
        {273, 4, true,
         std::string(kSampler) +
             "k16 op311 w8 g0 dst=r2087 src=r503\n"
             "k16 op342 w8 g0 dst=r2090 src=r500,r2087\n"
             "k16 op342 w8 g0 dst=r2091 src=r501,r2087\n"
             "k16 op342 w8 g0 dst=r2102 src=r512,r2087\n"
             "k18 op407 w8 g0 dst=r2105<4>,r0<7> src=r2090,r2091,r2102,r132:s,r0\n"
             "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2105<4>\n"},
        {274, 4, true,
         std::string(kSampler) +
             "k16 op311 w8 g0 dst=r2117 src=r503\n"
             "k16 op342 w8 g0 dst=r2120 src=r500,r2117\n"
             "k16 op342 w8 g0 dst=r2121 src=r501,r2117\n"
             "k18 op403 w8 g0 dst=r2132<4>,r0<4> src=r2120,r2121,r512,r132:s,r0\n"
             "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2132<4>\n"},
        {275, 4, true,
         std::string(kSampler) +
             "k16 op311 w8 g0 dst=r2144 src=r503\n"
             "k16 op342 w8 g0 dst=r2147 src=r500,r2144\n"
             "k16 op342 w8 g0 dst=r2148 src=r501,r2144\n"
             "k18 op405 w8 g0 dst=r2159<4>,r0<4> src=r2147,r2148,r512,r132:s,r0\n"
             "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2159<4>\n"},
        {276, 5, true,
         std::string(kSampler) +
             "k16 op311 w8 g0 dst=r2171 src=r503\n"
             "k16 op342 w8 g0 dst=r2174 src=r500,r2171\n"
             "k16 op342 w8 g0 dst=r2175 src=r501,r2171\n"
             "k16 op342 w8 g0 dst=r2186 src=r516,r2171\n"
             "k18 op409 w8 g0 dst=r2189<4>,r0<5> src=r2174,r2175,r2186,r512,r132:s,r0\n"
             "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2189<4>\n"},
        {277, 5, true,
         std::string(kSampler) +
             "k16 op311 w8 g0 dst=r2201 src=r503\n"
             "k16 op342 w8 g0 dst=r2204 src=r500,r2201\n"
             "k16 op342 w8 g0 dst=r2205 src=r501,r2201\n"
             "k16 op342 w8 g0 dst=r2216 src=r516,r2201\n"
             "k18 op410 w8 g0 dst=r2219<4>,r0<5> src=r2204,r2205,r2216,r512,r132:s,r0\n"
             "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2219<4>\n"},
        {287, 3, true,
         std::string(kSampler) + "k18 op420 w8 g0 dst=r2231<4>,r0<3> src=r500,r501,r132:s,r0\n"
                                 "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2231<4>\n"},
        {335, 4, true,
         std::string(kSampler) + "k18 op433 w8 g0 dst=r2243<4>,r0<4> src=r500,r501,r512,r132:s,r0\n"
                                 "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2243<4>\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        const uint32_t at = AddSample(k.opcode, Dst(1, 2), Src(5, 1), k.sources);
        if (!k.taken) {
            ExpectRefused(at, 18, std::to_string(k.opcode));
            continue;
        }
        EXPECT_EQ(Translate(at), kStatusOk) << k.opcode;
        EXPECT_EQ(Dump(), k.golden) << k.opcode;
    }
}

// The compare messages of families 9 and 10 (IR 407, and 439 with the
// keyed compare) have no slot for IL 269's extra parameter: the instruction
// is refused with a failed status, not "nothing to do", so the translation
// stops; no message is sent without the parameter or with it over a
// coordinate.
TEST_F(SimdSampling, CompareWithAnExtraParameterIsRefusedWhole) {
    for (uint32_t family : {9u, 10u})
        for (uint32_t keyed : {0u, 1u}) {
            const std::string name =
                "family " + std::to_string(family) + " keyed " + std::to_string(keyed);
            owner.flagB = keyed;
            Create(family, 8, 1);
            Clear();
            const uint32_t at = AddSample(269, Dst(1, 2), Src(5, 1), 5);
            EXPECT_EQ(Translate(at), 0u) << name;
            for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
                EXPECT_NE(n->instruction->kindId, 18) << name;
        }
}

TEST_F(SimdSampling, DescriptionsFollowTheDimension) {
    struct Case {
        const char* name;
        uint32_t opcode, dimension, coordinates, array;
        uint32_t offsets[3];
    };
    const Case cases[] = {
        {"1D", 260, 2, 1, 0, {1, 0, 0}},
        {"1D array", 260, 3, 2, 1, {1, 0, 0}},
        {"2D", 260, 4, 2, 0, {1, 2, 0}},
        {"2D array", 260, 5, 3, 1, {1, 2, 0}},
        {"3D", 260, 6, 3, 0, {1, 2, 3}},
        {"cube", 260, 7, 3, 0, {0, 0, 0}},
        {"cube array", 260, 8, 4, 1, {0, 0, 0}},
        {"buffer fetch", 259, 1, 1, 0, {0, 0, 0}},
        // A cube fetch is described as a 2D array.
        {"cube fetch", 259, 7, 3, 1, {1, 2, 0}},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        owner.dimensions[4] = k.dimension;
        ASSERT_EQ(Translate(Add(k.opcode, {Dst(1, 2)}, {Src(1, 0), Src(5, 4), Src(6, 0)},
                                [](ILInstruction& r) { r.SetTriple(1, 2, 3); })),
                  kStatusOk)
            << k.name;
        const std::vector<Kind18Instruction*> m = Messages();
        ASSERT_EQ(m.size(), 1u) << k.name;
        EXPECT_EQ(m[0]->GetCoordinateCount(), k.coordinates) << k.name;
        EXPECT_EQ(m[0]->GetArrayFlag(), k.array) << k.name;
        EXPECT_EQ(m[0]->GetOffsetU(), k.offsets[0]) << k.name;
        EXPECT_EQ(m[0]->GetOffsetV(), k.offsets[1]) << k.name;
        EXPECT_EQ(m[0]->GetOffsetR(), k.offsets[2]) << k.name;
    }
}

// Every sampling opcode over every texture dimension: the coordinates the
// dimension gives, then the form's parameters, the sampler index (none for
// IL 259) and the header; the texture unit is a constant. A texel fetch
// reads a cube as a 2D array and a buffer with one coordinate and no level.
TEST_F(SimdSampling, EveryOpcodeOverEveryDimension) {
    struct Form {
        uint32_t opcode, sources, parameters;
    };
    // IL 269's compare message has no slot for its extra parameter.
    const Form forms[] = {
        {259, 3, 1}, {260, 3, 0}, {261, 4, 1}, {262, 4, 1}, {263, 5, 2}, {266, 4, 1},
        {267, 3, 0}, {268, 4, 1}, {270, 4, 2}, {271, 4, 2}, {272, 4, 2}, {273, 4, 1},
        {274, 4, 1}, {275, 4, 1}, {276, 5, 2}, {277, 5, 2}, {278, 3, 0}, {287, 3, 0},
        {288, 3, 0}, {335, 4, 1}, {336, 4, 2}, {337, 5, 3},
    };
    // Coordinates and array flag by dimension code 1-8.
    const uint32_t coordinates[9] = {0, 1, 1, 2, 2, 3, 3, 3, 4};
    const uint32_t arrays[9] = {0, 0, 0, 1, 0, 1, 0, 0, 1};
    for (const Form& f : forms) {
        for (uint32_t dimension = f.opcode == 259 ? 1 : 2; dimension <= 8; ++dimension) {
            Create(9, 8, 1);
            Clear();
            owner.dimensions[1] = dimension;
            const bool offsets = f.opcode == 336 || f.opcode == 337;
            std::vector<ILOperand> sources = {Src(1, 0), Src(5, 1), Src(6, 0), Src(1, 3),
                                              Src(1, 4)};
            if (offsets) sources.insert(sources.begin() + 1, Src(1, 1));
            sources.resize(f.sources);
            const std::string name =
                std::to_string(f.opcode) + " dimension " + std::to_string(dimension);
            ASSERT_EQ(Translate(AddOperands(f.opcode, {Dst(1, 2)}, sources)), kStatusOk) << name;
            const std::vector<Kind18Instruction*> m = Messages();
            ASSERT_EQ(m.size(), 1u) << name;
            const uint32_t described = f.opcode == 259 && dimension >= 7 ? 5 : dimension;
            const bool buffer = f.opcode == 259 && dimension == 1;
            EXPECT_EQ(m[0]->GetCoordinateCount(), coordinates[described]) << name;
            EXPECT_EQ(m[0]->GetArrayFlag(), arrays[described]) << name;
            EXPECT_EQ(m[0]->sourceCount, coordinates[described] + (buffer ? 0 : f.parameters) +
                                             (f.opcode == 259 ? 0 : 1) + 1)
                << name << "\n"
                << Dump();
        }
    }
}

// The gathers with per-pixel offsets (temporary 1): the coordinates, the
// offsets' x and y, the reference (IL 337, temporary 4), the sampler, the
// header; the gather channel comes from bits 0-1 of the sampler swizzle.
TEST_F(SimdSampling, PerPixelOffsetGatherGoldens) {
    const char prefix[] =
        "k0 op7 w8 g0 dst=r148,r0.none src=r0,#0x00000000\n"
        "k0 op28 w8 g0 dst=r148 src=r148+2:s\n";
    const std::pair<uint32_t, std::string> cases[] = {
        {336, std::string(prefix) +
                  "k18 op434 w8 g0 dst=r2000<4>,r0<5> src=r500,r501,r504,r505,r148:s,r0\n"
                  "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2000<4>\n"},
        {337, std::string(prefix) +
                  "k18 op435 w8 g0 dst=r2012<4>,r0<6> src=r500,r501,r504,r505,r516,r148:s,r0\n"
                  "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2012<4>\n"},
    };
    for (const auto& [opcode, golden] : cases) {
        Create(9, 8, 1);
        Clear();
        std::vector<ILOperand> sources = {Src(1, 0), Src(1, 1), Src(5, 1),
                                          ILWithSwizzle(Src(6, 0), 0xE6), Src(1, 4)};
        if (opcode == 336) sources.resize(4);
        ASSERT_EQ(Translate(AddOperands(opcode, {Dst(1, 2)}, sources)), kStatusOk) << opcode;
        EXPECT_EQ(Dump(), golden) << opcode;
        const std::vector<Kind18Instruction*> m = Messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_TRUE(m[0]->HasGatherChannel()) << opcode;
        EXPECT_EQ(m[0]->GetGatherChannel(), 2u) << opcode;
    }
}

TEST_F(SimdSampling, CubeCoordinatesAreNormalisedNotProjected) {
    Create(9, 8, 1);
    owner.dimensions[4] = 7;
    ASSERT_EQ(Translate(AddSample(267, Dst(1, 2), Src(5, 4))), kStatusOk);
    const std::vector<uint32_t> ops = Opcodes(stream);
    // The largest magnitude, its reciprocal, the scaled xyz; no division by w.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 382u), 2);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 311u), 1);
    Clear();
    // A projected reference is still divided.
    ASSERT_EQ(Translate(AddSample(273, Dst(1, 2), Src(5, 4), 4)), kStatusOk);
    const std::vector<uint32_t> compare = Opcodes(stream);
    EXPECT_EQ(std::count(compare.begin(), compare.end(), 311u), 2);
}

TEST_F(SimdSampling, PlanarTexturesSampleEachPlane) {
    Create(9, 8, 1);
    owner.planarUnit = 1;
    owner.planes = 2;
    ASSERT_EQ(Translate(AddSample(260, Dst(1, 2), Src(5, 1))), kStatusOk);
    const std::vector<Kind18Instruction*> m = Messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0]->GetSurfaceIndex(), 1u);
    EXPECT_EQ(m[1]->GetSurfaceIndex(), 11u);
    EXPECT_EQ(m[0]->auxiliaryByte, 0x2);
    EXPECT_EQ(m[1]->auxiliaryByte, 0x5);
    // Result y from the first plane's x, x and z from the second plane's y
    // and x, w = 1.0.
    const std::string dump = Dump();
    EXPECT_NE(dump.find("k0 op18 w8 g0 dst=r2025 src=r2012\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("src=#0x3f800000"), std::string::npos) << dump;
}

TEST_F(SimdSampling, EmulatedComparisonOnAGather) {
    Create(9, 8, 1);
    translator->SetOption(TranslatorOption::kSampleShortcutEnable, true);
    owner.specialOpcode = 335;
    owner.compareFunction = 3;
    // Sampler 3 is special; texture 1 is 2D.
    ASSERT_EQ(Translate(Add(335, {Dst(1, 2)}, {Src(1, 0), Src(5, 1), Src(6, 3), Src(1, 3)})),
              kStatusOk);
    const std::vector<Kind18Instruction*> m = Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]->opcode, 420u);
    // The reference is not sent: two coordinates, the sampler, the header.
    EXPECT_EQ(m[0]->sourceCount, 4u);
    const std::vector<uint32_t> ops = Opcodes(stream);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 322u), 4);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 373u), 4);
}

// The emulated comparison run for one channel: the texel the message
// returns is compared with the saturated reference (temporary 3, register
// 512) under the condition the key's compare function picks, and each
// compared channel becomes 1.0 or 0.0 as the host's comparison says. A
// plain comparison broadcasts x; the gather compares every channel.
TEST_F(SimdSampling, EmulatedComparisonMatchesTheHost) {
    using Compare = bool (*)(float, float);
    struct Function {
        uint32_t field, condition;
        Compare host;
    };
    const Compare less = [](float r, float t) { return r < t; };
    const Compare greater = [](float r, float t) { return r > t; };
    const Function functions[] = {
        {2, 4, less},
        {3, 2, [](float r, float t) { return r == t; }},
        {4, 6, [](float r, float t) { return r <= t; }},
        {5, 1, greater},
        {6, 5, [](float r, float t) { return r != t; }},
        {7, 3, [](float r, float t) { return r >= t; }},
        // The last named code takes condition 7, every other code greater.
        {8, 7, nullptr},
        {0, 1, greater},
        {1, 1, greater},
        {9, 1, greater},
    };
    const float references[] = {0.25f, 0.5f, 0.75f, 1.5f, -1.0f};
    const float texels[4] = {0.5f, 1.0f, 0.0f, 0.75f};
    for (const uint32_t opcode : {268u, 335u}) {
        for (const Function& f : functions) {
            Create(9, 8, 1);
            Clear();
            translator->SetOption(TranslatorOption::kSampleShortcutEnable, true);
            owner.specialOpcode = opcode;
            owner.compareFunction = f.field;
            // Sampler 3 is special; texture 1 is 2D.
            ASSERT_EQ(
                Translate(Add(opcode, {Dst(1, 2)}, {Src(1, 0), Src(5, 1), Src(6, 3), Src(1, 3)})),
                kStatusOk)
                << opcode << " " << f.field;
            ASSERT_EQ(Messages().size(), 1u);
            // Drop everything up to the split of the returned texel, whose
            // registers the run then fills.
            std::vector<uint32_t> texelRegisters;
            while (stream.Begin() != stream.End() && texelRegisters.empty()) {
                IRInstruction* i = stream.Unlink(stream.Begin());
                if (i->kindId == 2 && i->opcode == 49)
                    for (uint32_t k = 0; k < i->destinationCount; ++k)
                        texelRegisters.push_back(i->Destination(k).value);
                ReleaseInstructionReference(&i);
            }
            ASSERT_EQ(texelRegisters.size(), 4u) << Dump();
            for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
                if (n->instruction->opcode == 322) {
                    EXPECT_EQ(static_cast<Kind17Instruction*>(n->instruction)->GetCondition(),
                              f.condition)
                        << f.field;
                }
            if (f.host == nullptr) continue;
            for (const float reference : references) {
                SimdEvaluator e;
                for (uint32_t k = 0; k < 4; ++k)
                    e.regs[texelRegisters[k]] = SimdEvaluator::U(texels[k]);
                e.regs[512] = SimdEvaluator::U(reference);
                e.Run(stream);
                const float saturated = std::min(1.0f, std::max(0.0f, reference));
                for (uint32_t k = 0; k < 4; ++k) {
                    const float texel = texels[opcode == 335 ? k : 0];
                    EXPECT_EQ(SimdEvaluator::F(e.regs[508 + k]),
                              f.host(saturated, texel) ? 1.0f : 0.0f)
                        << opcode << " function " << f.field << " reference " << reference
                        << " channel " << k;
                }
            }
        }
    }
}

TEST_F(SimdSampling, GradientForms) {
    Create(9, 8, 1);
    ASSERT_EQ(Translate(AddSample(264, Dst(1, 2), Src(5, 1), 5)), kStatusOk);
    const std::string first = Dump();
    EXPECT_EQ(first, std::string(kSampler) +
                         "k18 op404 w8 g0 dst=r2000<4>,r0<7> "
                         "src=r500,r501,r512,r513,r516,r517,r132:s,r0\n"
                         "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2000<4>\n");
    // IL 265 is translated identically (the response takes the next
    // temporaries).
    Create(9, 8, 1);
    Clear();
    ASSERT_EQ(Translate(AddSample(265, Dst(1, 2), Src(5, 1), 5)), kStatusOk);
    EXPECT_EQ(std::regex_replace(Dump(), std::regex("r2012"), "r2000"), first);
    // A cube: six face blocks, each on an unsigned equality compare.
    Create(9, 8, 1);
    Clear();
    owner.dimensions[4] = 7;
    ASSERT_EQ(Translate(AddSample(264, Dst(1, 2), Src(5, 4), 5)), kStatusOk);
    const std::vector<uint32_t> ops = Opcodes(stream);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 325u), 6);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 51u), 6);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 53u), 6);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 404u), 1);
}

TEST_F(SimdSampling, UnknownDimensionsAreRefused) {
    for (uint32_t dimension : {0u, 9u}) {
        Create(9, 8, 1);
        Clear();
        owner.dimensions[4] = dimension;
        EXPECT_FALSE(StatusSucceeded(Translate(AddSample(260, Dst(1, 2), Src(5, 4))))) << dimension;
        EXPECT_FALSE(StatusSucceeded(Translate(AddSample(264, Dst(1, 2), Src(5, 4), 5))))
            << dimension;
        EXPECT_EQ(Messages().size(), 0u) << dimension;
    }
}

}  // namespace

namespace {

// Stores and atomics without a result: one surface write each, the pixel
// mask last in fragment programs (register 1500 here).
TEST_F(SimdSampling, ResourceWriteGoldens) {
    struct Case {
        const char* name;
        uint32_t opcode;
        ILOperand d;
        std::vector<ILOperand> sources;
        uint32_t imageKind, entry;
        std::string golden;
    };
    const std::vector<Case> cases = {
        {"image store, 2D",
         308,
         Dst(19, 3),
         {Src(1, 0), Src(1, 1)},
         4,
         2,
         "k25 op519 w8 g0 dst=r0<7> src=r500,r501,r504,r505,r506,r507,r1500\n"},
        // Layer x samples + sample into z.
        // The slice is layer x the sample count + sample, the count being
        // the first dword (r2024) of the sample-count query's reply.
        {"multisample store, 2D array",
         343,
         Dst(19, 3),
         {Src(1, 0), Src(1, 1), Src(1, 2)},
         5,
         2,
         "k0 op18 w8 g0 dst=r2000 src=r500\n"
         "k0 op18 w8 g0 dst=r2001 src=r501\n"
         "k0 op18 w8 g0 dst=r2002 src=r502\n"
         "k0 op18 w8 g0 dst=r2003 src=r503\n"
         "k18 op417 w8 g0 dst=r2012<4>,r0 src=r0\n"
         "k2 op49 w8 g0 dst=r2024,r2025,r2026,r2027 src=r2012<4>\n"
         "k16 op364 w8 g0 dst=r2002,r0 src=r502,r2024,r508\n"
         "k25 op520 w8 g0 dst=r0<8> src=r2000,r2001,r2002,r504,r505,r506,r507,r1500\n"},
        // The buffer's base byte offset (32) is added to the address; the
        // payload carries the address and each written component.
        {"buffer store",
         311,
         Dst(20, 3, 0x3),
         {Src(1, 0), Src(1, 1)},
         0,
         0,
         "k16 op344 w8 g0 dst=r2036 src=r500,#0x00000020\n"
         "k25 op516 w8 g0 dst=r0<4> src=r2036,r504,r505,r1500\n"},
        // index x stride (16) + offset, then the base.
        {"structured buffer store",
         312,
         Dst(20, 3, 0x1),
         {Src(1, 0), Src(1, 1), Src(1, 2)},
         0,
         0,
         "k16 op365 w8 g0 dst=r2039 src=r500,#0x00000010,r504\n"
         "k16 op344 w8 g0 dst=r2042 src=r2039,#0x00000020\n"
         "k25 op516 w8 g0 dst=r0<3> src=r2042,r508,r1500\n"},
        // An image passes index and offset.
        {"image element store",
         312,
         Dst(19, 3, 0x1),
         {Src(1, 0), Src(1, 1), Src(1, 2)},
         1,
         6,
         "k25 op517 w8 g0 dst=r0<4> src=r500,r504,r508,r1500\n"},
        {"buffer atomic",
         313,
         Dst(20, 3),
         {Src(1, 0), Src(1, 1)},
         0,
         0,
         "k16 op344 w8 g0 dst=r2045 src=r500,#0x00000020\n"
         "k25 op559 w8 g0 dst=r0<3> src=r2045,r504,r1500\n"},
        // A typed 2D image: two coordinates, both operands.
        {"typed image compare-exchange",
         316,
         Dst(19, 3),
         {Src(1, 0), Src(1, 1), Src(1, 2)},
         4,
         2,
         "k25 op555 w8 g0 dst=r0<5> src=r500,r501,r504,r508,r1500\n"},
    };
    for (const Case& k : cases) {
        PrepareResources(9, k.imageKind, k.entry);
        EXPECT_EQ(Translate(AddOperands(k.opcode, {k.d}, k.sources)), kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

TEST_F(SimdSampling, ResourceWriteRefusals) {
    struct Case {
        const char* name;
        uint32_t opcode;
        ILOperand d;
        uint32_t sources, imageKind, entry, bufferEntry;
    };
    const Case cases[] = {
        {"cube image store", 308, Dst(19, 3), 2, 7, 2, 6},
        {"multisample 3D store", 343, Dst(19, 3), 3, 6, 2, 6},
        {"image store on a buffer operand", 308, Dst(20, 3), 2, 4, 2, 6},
        // The count stops at y; mask xz reaches the message, which refuses it.
        {"store mask xz", 311, Dst(20, 3, 0x5), 2, 0, 0, 6},
        {"buffer-image atomic on a 2D image", 313, Dst(19, 3), 2, 4, 6, 6},
        {"typed image 454", 454, Dst(19, 3), 2, 4, 2, 6},
        {"buffer atomic of entry kind 8", 313, Dst(20, 3), 2, 0, 0, 8},
        {"predicated store", 311 | kILTokenPredicated, Dst(20, 3, 0x1), 2, 0, 0, 6},
        // A shader-chosen buffer is refused: its messages take no index.
        {"relative buffer", 311, ILWithBit(Dst(20, 3, 0x1), kILDstRelative, true), 2, 0, 0, 6},
        {"relative buffer atomic", 313, ILWithBit(Dst(20, 3), kILDstRelative, true), 2, 0, 0, 6},
    };
    for (const Case& k : cases) {
        PrepareResources(9, k.imageKind, k.entry);
        owner.bufferEntryKind = k.bufferEntry;
        std::vector<ILOperand> sources;
        for (uint32_t i = 0; i < k.sources; ++i) sources.push_back(Src(1, i));
        ExpectRefused(AddOperands(k.opcode, {k.d}, sources), 25, k.name);
    }
}

// A shader-chosen image: the relative index (temporary 4) is read from the
// first active lane into the first half's staging register, which every
// half's message takes as its index; the message keeps the declared image
// as its surface index, from which the encoder clamps the index to the
// binding table. A message without a run-time index refuses it rather than
// reach the declared image.
TEST_F(SimdSampling, ShaderChosenImagesTravelAsTheMessageIndex) {
    struct Case {
        const char* name;
        uint32_t opcode;
        std::vector<ILOperand> destinations, sources;
        bool inDestination;  // the image is destination 0 or 1, else source 1
        uint32_t operand, staging, imageKind, entry, kind;
        bool taken;
    };
    const ILOperand image = ILWithBit(Dst(19, 3, 0x1), kILDstRelative, true);
    const ILOperand read = ILWithBit(Src(19, 3), kILSrcRelative, true);
    const std::vector<ILOperand> two = {Src(1, 0), Src(1, 1)};
    const Case cases[] = {
        {"typed store", 308, {image}, two, true, 0, 300, 4, 2, 25, true},
        {"byte store", 311, {image}, two, true, 0, 300, 1, 6, 25, true},
        {"returning typed atomic", 324, {Dst(1, 2, 0x1), image}, two, true, 1, 316, 4, 2, 24, true},
        {"buffer-image load", 309, {Dst(1, 2)}, {Src(1, 0), read}, false, 1, 116, 1, 6, 24, true},
        {"typed load", 307, {Dst(1, 2)}, {Src(1, 0), read}, false, 1, 116, 4, 2, 24, true},
        {"element store",
         312,
         {image},
         {Src(1, 0), Src(1, 1), Src(1, 2)},
         true,
         0,
         300,
         1,
         6,
         25,
         false},
        {"element load",
         310,
         {Dst(1, 2)},
         {Src(1, 0), Src(1, 1), ILWithBit(Src(19, 3), kILSrcRelative, true)},
         false,
         2,
         132,
         1,
         6,
         24,
         false},
        {"typed atomic", 313, {image}, two, true, 0, 300, 4, 2, 25, false},
        {"returning buffer-image atomic",
         324,
         {Dst(1, 2, 0x1), image},
         two,
         true,
         1,
         316,
         1,
         6,
         24,
         false},
    };
    for (uint32_t halves : {1u, 2u}) {
        for (const Case& k : cases) {
            const std::string name = std::string(k.name) + " " + std::to_string(halves);
            PrepareResources(9, k.imageKind, k.entry);
            Create(9, 8, halves);
            const uint32_t at = AddOperands(k.opcode, k.destinations, k.sources);
            ILInstruction* il = At(at);
            if (k.inDestination)
                il->SetDestinationRelativeIndex(k.operand, Src(1, 4));
            else
                il->SetSourceRelativeIndex(k.operand, Src(1, 4));
            if (!k.taken) {
                ExpectRefused(at, k.kind, name);
                continue;
            }
            ASSERT_EQ(Translate(at), kStatusOk) << name;
            // The first-lane read of the index precedes the messages.
            const std::vector<uint32_t> ops = Opcodes(stream);
            ASSERT_NE(std::find(ops.begin(), ops.end(), 71u), ops.end()) << name;
            uint32_t messages = 0;
            for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
                IRInstruction* i = n->instruction;
                if (i->kindId != k.kind) continue;
                ++messages;
                auto* m = static_cast<SurfaceMessageInstruction*>(i);
                EXPECT_TRUE(m->HasIndexSource()) << name;
                EXPECT_EQ(m->GetSurfaceIndex(), 3u) << name;
                bool indexed = false;
                for (uint32_t x = 0; x < i->sourceCount; ++x)
                    indexed = indexed || i->Source(x).value == k.staging;
                EXPECT_TRUE(indexed) << name << "\n" << Dump();
            }
            EXPECT_GE(messages, 1u) << name;
        }
    }
}

// Where the back end asks for it, a typed image atomic returns through a
// temporary: compute programs take component x; fragment programs move the
// temporary onto itself and take it under the pixels' mask bits.
TEST_F(SimdSampling, TypedAtomicResultsThroughATemporary) {
    owner.SetOption(TranslatorOption::kTypedResultViaTemporary, true);
    const std::string compute =
        "k24 op463 w8 g0 dst=r2000,r0<4> src=r500,r501,r504\n"
        "k2 op49 w8 g0 dst=r2012,r2013,r2014,r2015 src=r2000<4>\n"
        "k0 op18 w8 g0 dst=r508 src=r2012\n";
    const std::string fragment =
        "k24 op463 w8 g0 dst=r2024,r0<4> src=r500,r501,r504,r1500\n"
        "k2 op49 w8 g0 dst=r2036,r2037,r2038,r2039 src=r2024<4>\n"
        "k0 op26 w8 g0 all dst=r2048\n"
        "k16 op334 w8 g0 all dst=r2051 src=r1500+7:s,#0x000000ff\n"
        "k16 op339 w8 g0 all dst=r2051 src=r2051,r2048\n"
        "k16 op334 w8 g0 all dst=r2051 src=r2051,#0x00000001\n"
        "k0 op22 w8 g0 all dst=r2054 src=r2051\n"
        "k0 op18 w8 g0 dst=r2036 src=r2036\n"
        "k0 op18 w8 g0 dst=r2037 src=r2037\n"
        "k0 op18 w8 g0 dst=r2038 src=r2038\n"
        "k0 op18 w8 g0 dst=r2039 src=r2039\n"
        "k16 op300 w8 g0 dst=r508 src=r2036;r2054\n"
        "k16 op300 w8 g0 dst=r509 src=r2037;r2054\n";
    for (uint32_t program : {5u, 2u}) {
        programType = program;
        PrepareResources(9, 4, 2);
        ASSERT_EQ(Translate(AddOperands(331, {Dst(1, 2, 0x3), Dst(19, 3)}, {Src(1, 0), Src(1, 1)})),
                  kStatusOk);
        EXPECT_EQ(Dump(), program == 5 ? compute : fragment) << program;
    }
    owner.SetOption(TranslatorOption::kTypedResultViaTemporary, false);
    // Untyped messages return straight into the destination.
    programType = 5;
    PrepareResources(9, 1, 6);
    ASSERT_EQ(Translate(AddOperands(331, {Dst(1, 2, 0x1), Dst(19, 3)}, {Src(1, 0), Src(1, 1)})),
              kStatusOk);
    EXPECT_EQ(Dump(), "k24 op459 w8 g0 dst=r508,r0<2> src=r500,r504\n");
}

TEST_F(SimdSampling, SoftwareTexelOffsets) {
    // Texture 1 takes its offsets in the shader, scaled per coordinate by
    // the elements of register 1600.
    for (const uint32_t opcode : {287u, 336u}) {
        Create(9, 8, 1);
        Clear();
        translator->SetOption(TranslatorOption::kSampleShortcutUnitCheck, true);
        layout.names.simd.reservedResourceIndex = 1;
        layout.names.simd.offsetScaleRegister = 1600;
        const uint32_t i =
            opcode == 287 ? Add(287, {Dst(1, 2)}, {Src(1, 0), Src(5, 1), Src(6, 0)},
                                [](ILInstruction& r) { r.SetTriple(1, -2, 0); })
                          : Add(336, {Dst(1, 2)}, {Src(1, 0), Src(1, 1), Src(5, 1), Src(6, 0)});
        ASSERT_EQ(Translate(i), kStatusOk) << opcode;
        const std::vector<Kind18Instruction*> m = Messages();
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0]->opcode, 420u) << opcode;
        EXPECT_EQ(m[0]->GetOffsetU(), 0u) << opcode;
        EXPECT_EQ(m[0]->GetOffsetV(), 0u) << opcode;
        const std::string dump = Dump();
        // Element c of the scale register per coordinate, then the sum.
        EXPECT_NE(dump.find("src=r1600:s\n"), std::string::npos) << dump;
        EXPECT_NE(dump.find("src=r1600+1:s\n"), std::string::npos) << dump;
        const std::vector<uint32_t> ops = Opcodes(stream);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), 341u), 2) << opcode;
        // Per-pixel offsets: the sign-extended low 6 bits of each.
        EXPECT_EQ(std::count(ops.begin(), ops.end(), 253u), opcode == 336 ? 2 : 0);
        if (opcode == 287) {
            EXPECT_NE(dump.find("#0x3f800000"), std::string::npos) << dump;  // 1.0
            EXPECT_NE(dump.find("#0xc0000000"), std::string::npos) << dump;  // -2.0
        }
    }
}

// ---- Typed image loads ----

// The conversions by format code, run on raw texels: the results are the
// host's decodes of the same bits.
TEST_F(SimdSampling, ImageFormatsDecodeAsTheHost) {
    auto f = [](float v) { return SimdEvaluator::U(v); };
    struct Case {
        const char* name;
        uint32_t code;
        uint32_t raw[4];
        uint32_t expected[4];
    };
    const Case cases[] = {
        {"32-bit float halves",
         0x16,
         {0x0000, 0x3F80, 0x0000, 0x4000},
         {f(1.0f), f(2.0f), 0, f(1.0f)}},
        {"32-bit integer halves",
         0x17,
         {0x5678, 0x1234, 0xFFFF, 0xFFFF},
         {0x12345678, 0xFFFFFFFF, 0, 1}},
        {"32-bit integer halves, second code",
         0x18,
         {0x0001, 0x8000, 0x0002, 0},
         {0x80000001, 2, 0, 1}},
        {"final form", 0x1E, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"four halves",
         0x2C,
         {0x3C00, 0xC000, 0x3800, 0x7C00},
         {f(1.0f), f(-2.0f), f(0.5f), f(INFINITY)}},
        // Sign-extending, as the decode is written.
        {"four 16-bit integers", 0x2D, {0xFFFF, 7, 0x8000, 0}, {0xFFFFFFFF, 7, 0xFFFF8000, 0}},
        {"four unorm16",
         0x2F,
         {0xFFFF, 0, 0x8000, 1},
         {f(1.0f), 0, f(32768.0f * (1.0f / 65535.0f)), f(1.0f / 65535.0f)}},
        // The most negative code is exactly -1.0.
        {"four snorm16", 0x30, {0x8000, 0x8001, 0x7FFF, 0}, {f(-1.0f), f(-1.0f), f(1.0f), 0}},
        {"two halves", 0x3C, {0x3C00, 0x4000, 9, 9}, {f(1.0f), f(2.0f), 0, f(1.0f)}},
        {"two 16-bit integers", 0x3D, {3, 4, 9, 9}, {3, 4, 0, 1}},
        {"two 16-bit integers, sign-extended",
         0x3D,
         {0x8000, 0xFFFF, 9, 9},
         {0xFFFF8000, 0xFFFFFFFF, 0, 1}},
        {"two unorm16",
         0x3F,
         {0xFFFF, 0x8000, 9, 9},
         {f(1.0f), f(32768.0f * (1.0f / 65535.0f)), 0, f(1.0f)}},
        {"two snorm16", 0x40, {0x8000, 0x7FFF, 9, 9}, {f(-1.0f), f(1.0f), 0, f(1.0f)}},
        {"one half", 0x43, {0xC000, 9, 9, 9}, {f(-2.0f), 0, 0, f(1.0f)}},
        {"one 16-bit integer", 0x44, {0x8001, 9, 9, 9}, {0xFFFF8001, 0, 0, 1}},
        {"one unorm16", 0x46, {0xFFFF, 9, 9, 9}, {f(1.0f), 0, 0, f(1.0f)}},
        {"one snorm16", 0x47, {0x8000, 9, 9, 9}, {f(-1.0f), 0, 0, f(1.0f)}},
        // r 1.0 (exponent 15), g 2.0 (6-bit mantissas), b 0.5 (5-bit
        // mantissa).
        {"11-11-10 floats",
         0x4A,
         {0x3C0u | (0x400u << 11) | (0x1C0u << 22), 0, 0, 0},
         {f(1.0f), f(2.0f), f(0.5f), f(1.0f)}},
        {"10-10-10-2 unorm",
         0x4B,
         {0x3FFu | (0u << 10) | (0x3FFu << 20) | (3u << 30), 0, 0, 0},
         {f(1023.0f * (1.0f / 1023.0f)), 0, f(1023.0f * (1.0f / 1023.0f)),
          f(3.0f * (1.0f / 3.0f))}},
        {"10-10-10-2 integers",
         0x4D,
         {5u | (6u << 10) | (7u << 20) | (2u << 30), 0, 0, 0},
         {5, 6, 7, 2}},
        {"four 8-bit integers", 0x5D, {0xFF, 0x80, 1, 0}, {0xFFFFFFFF, 0xFFFFFF80, 1, 0}},
        {"four unorm8", 0x5F, {0xFF, 0, 0, 0}, {f(1.0f), 0, 0, 0}},
        {"four snorm8", 0x61, {0x80, 0x81, 0x7F, 0}, {f(-1.0f), f(-1.0f), f(1.0f), 0}},
        {"two 8-bit integers", 0x71, {0xFE, 2, 9, 9}, {0xFFFFFFFE, 2, 0, 1}},
        {"two unorm8",
         0x73,
         {0x80, 0xFF, 9, 9},
         {f(128.0f * (1.0f / 255.0f)), f(1.0f), 0, f(1.0f)}},
        {"two snorm8", 0x74, {0x80, 0x7F, 9, 9}, {f(-1.0f), f(1.0f), 0, f(1.0f)}},
        {"one 8-bit integer", 0x77, {0x7F, 9, 9, 9}, {0x7F, 0, 0, 1}},
        {"one 8-bit integer, sign-extended", 0x77, {0x80, 9, 9, 9}, {0xFFFFFF80, 0, 0, 1}},
        {"one unorm8", 0x79, {0xFF, 9, 9, 9}, {f(1.0f), 0, 0, f(1.0f)}},
        {"one snorm8", 0x7A, {0x81, 9, 9, 9}, {f(-1.0f), 0, 0, f(1.0f)}},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        const uint32_t i = Add(307, {Dst(1, 2)}, {Src(1, 0), Src(19, 1)});
        SimdEmitContext c;
        c.Begin(&layout, translator, &stream, At(i));
        SimdValue raw, out;
        raw.InitVec4(&c);
        out.InitVec4(&c);
        for (uint32_t j = 0; j < 4; ++j) {
            raw.SetRowRegister(0, j, 0, static_cast<int32_t>(1600 + j));
            out.SetRowRegister(0, j, 0, static_cast<int32_t>(1700 + j));
        }
        raw.SetKind(1);
        out.SetKind(1);
        EXPECT_EQ(translator->UnpackImageFormat(k.code, &raw, &out, &c), kStatusOk) << k.name;
        out.ReleaseSlot();
        raw.ReleaseSlot();
        c.End();
        SimdEvaluator e;
        for (uint32_t j = 0; j < 4; ++j) e.regs[1600 + j] = k.raw[j];
        for (uint32_t j = 0; j < 4; ++j) e.regs[1700 + j] = 0xDEADBEEF;
        e.Run(stream);
        for (uint32_t j = 0; j < 4; ++j)
            EXPECT_EQ(e.regs[1700 + j], k.expected[j]) << k.name << " component " << j;
    }
}

TEST_F(SimdSampling, ImageFormatTableAndUnknownCodes) {
    // 36 codes in 27 rows; codes outside the table fail.
    Create(9, 8, 1);
    uint32_t known = 0;
    for (uint32_t code = 1; code < 256; ++code) {
        Clear();
        const uint32_t i = Add(307, {Dst(1, 2)}, {Src(1, 0), Src(19, 1)});
        SimdEmitContext c;
        c.Begin(&layout, translator, &stream, At(i));
        SimdValue v;
        v.InitVec4(&c);
        if (StatusSucceeded(translator->UnpackImageFormat(code, &v, &v, &c))) ++known;
        v.ReleaseSlot();
        c.End();
    }
    EXPECT_EQ(known, 36u);
    // An unknown code answers 2 and emits nothing.
    for (const uint32_t code : {0x19u, 0x2Bu, 0x4Cu, 0x7Bu}) {
        Clear();
        const uint32_t i = Add(307, {Dst(1, 2)}, {Src(1, 0), Src(19, 1)});
        SimdEmitContext c;
        c.Begin(&layout, translator, &stream, At(i));
        SimdValue v;
        v.InitVec4(&c);
        EXPECT_EQ(translator->UnpackImageFormat(code, &v, &v, &c), kStatusFailed) << code;
        v.ReleaseSlot();
        c.End();
        EXPECT_EQ(stream.Count(), 0u) << code;
    }
}

TEST_F(SimdSampling, ImageLoadGoldens) {
    struct Case {
        const char* name;
        uint32_t opcode;
        ILOperand d, image;
        uint32_t kind;
        std::string golden;
    };
    const Case cases[] = {
        // Written directly; the pixel mask word trails in fragment programs.
        {"2D", 307, Dst(1, 2), Src(19, 1), 4,
         "k24 op448 w8 g0 dst=r2000<4>,r0<3> src=r500,r501,#0x0000ffff\n"
         "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2000<4>\n"},
        // A swizzle outside the write mask keeps the direct form.
        {"swizzle outside the mask", 307, Dst(1, 2, 0x3), Src(19, 1, 0x24), 4,
         "k24 op448 w8 g0 dst=r2012<4>,r0<3> src=r500,r501,#0x0000ffff\n"
         "k2 op49 w8 g0 dst=r508,r509,r308,r312 src=r2012<4>\n"},
        // The sample index is the third coordinate of a 2D image.
        {"multisample 2D", 342, Dst(1, 2), Src(19, 1), 4,
         "k0 op18 w8 g0 dst=r2024 src=r500\n"
         "k0 op18 w8 g0 dst=r2025 src=r501\n"
         "k0 op18 w8 g0 dst=r2026 src=r502\n"
         "k0 op18 w8 g0 dst=r2027 src=r503\n"
         "k0 op18 w8 g0 dst=r2026 src=r512\n"
         "k24 op449 w8 g0 dst=r2036<4>,r0<4> src=r2024,r2025,r2026,#0x0000ffff\n"
         "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2036<4>\n"},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        owner.imageKind = k.kind;
        owner.imageEntryKind = 2;
        const uint32_t i = k.opcode == 342 ? Add(342, {k.d}, {Src(1, 0), k.image, Src(1, 3)})
                                           : Add(307, {k.d}, {Src(1, 0), k.image});
        EXPECT_EQ(Translate(i), kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

TEST_F(SimdSampling, ImageLoadRefusals) {
    struct Case {
        const char* name;
        uint32_t opcode;
        ILOperand image;
        uint32_t kind, entry;
    };
    const Case cases[] = {
        {"cube", 307, Src(19, 1), 7, 2},
        {"multisample 3D", 342, Src(19, 1), 6, 2},
        {"entry kind 6", 307, Src(19, 1), 4, 6},
        {"not an image", 307, Src(20, 1), 4, 2},
    };
    for (const Case& k : cases) {
        Create(9, 8, 1);
        Clear();
        owner.imageKind = k.kind;
        owner.imageEntryKind = k.entry;
        const uint32_t i = k.opcode == 342 ? Add(342, {Dst(1, 2)}, {Src(1, 0), k.image, Src(1, 3)})
                                           : Add(307, {Dst(1, 2)}, {Src(1, 0), k.image});
        EXPECT_FALSE(StatusSucceeded(Translate(i))) << k.name;
        EXPECT_EQ(Messages().size(), 0u) << k.name;
    }
}

// ---- Resource reads ----

struct ReadCase {
    const char* name;
    uint32_t opcode;
    std::vector<ILOperand> destinations, sources;
    uint32_t imageKind, entry;
    std::string golden;
};

// Buffer loads, returning atomics and counters: the buffer base (32) is
// added to buffer addresses; the pixel mask (register 1500) ends the
// messages that take it.
TEST_F(SimdSampling, ResourceReadGoldens) {
    const std::vector<ReadCase> cases = {
        // No surface operand on a buffer.
        {"buffer load",
         309,
         {Dst(1, 2)},
         {Src(1, 0), Src(20, 3)},
         0,
         0,
         "k16 op344 w8 g0 dst=r2000 src=r500,#0x00000020\n"
         "k24 op444 w8 g0 dst=r2003<4>,r0 src=r2000\n"
         "k2 op49 w8 g0 dst=r508,r509,r510,r511 src=r2003<4>\n"},
        {"structured buffer load",
         310,
         {Dst(1, 2, 0x1)},
         {Src(1, 0), Src(1, 1), Src(20, 3)},
         0,
         0,
         "k16 op365 w8 g0 dst=r2015 src=r500,#0x00000010,r504\n"
         "k16 op344 w8 g0 dst=r2018 src=r2015,#0x00000020\n"
         "k24 op444 w8 g0 dst=r508<4>,r0 src=r2018\n"},
        {"buffer add",
         324,
         {Dst(1, 2, 0x1), Dst(20, 3)},
         {Src(1, 0), Src(1, 1)},
         0,
         0,
         "k16 op344 w8 g0 dst=r2021 src=r500,#0x00000020\n"
         "k24 op454 w8 g0 dst=r508,r0<3> src=r2021,r504,r1500\n"},
        // An add of -1 that returns the decremented value.
        {"buffer decrement",
         325,
         {Dst(1, 2, 0x1), Dst(20, 3)},
         {Src(1, 0)},
         0,
         0,
         "k31 op1034 w0 g0 dst=r2024\n"
         "k16 op300 w8 g0 dst=r2024 src=#0xffffffff\n"
         "k16 op344 w8 g0 dst=r2027 src=r500,#0x00000020\n"
         "k24 op454 w8 g0 dst=r508,r0<3> src=r2027,r2024,r1500\n"
         "k16 op344 w8 g0 dst=r508 src=r508,#0xffffffff\n"},
        {"buffer compare-exchange",
         330,
         {Dst(1, 2, 0x1), Dst(20, 3)},
         {Src(1, 0), Src(1, 1), Src(1, 3)},
         0,
         0,
         "k16 op344 w8 g0 dst=r2030 src=r500,#0x00000020\n"
         "k24 op509 w8 g0 dst=r508,r0<4> src=r2030,r504,r512,r1500\n"},
        {"typed 2D maximum",
         331,
         {Dst(1, 2, 0x1), Dst(19, 3)},
         {Src(1, 0), Src(1, 1)},
         4,
         2,
         "k24 op463 w8 g0 dst=r508,r0<4> src=r500,r501,r504,r1500\n"},
        // The sample index is the third coordinate of a 2D image.
        {"multisample add",
         348,
         {Dst(1, 2, 0x1), Dst(19, 3)},
         {Src(1, 0), Src(1, 1), Src(1, 2)},
         4,
         2,
         "k0 op18 w8 g0 dst=r132 src=r508\n"
         "k0 op18 w8 g0 dst=r2033 src=r500\n"
         "k0 op18 w8 g0 dst=r2034 src=r501\n"
         "k0 op18 w8 g0 dst=r2035 src=r502\n"
         "k0 op18 w8 g0 dst=r2036 src=r503\n"
         "k0 op18 w8 g0 dst=r2035 src=r132\n"
         "k24 op457 w8 g0 dst=r508,r0<5> src=r2033,r2034,r2035,r504,r1500\n"},
        // The increment sends 1; the decrement no data.
        {"counter increment",
         322,
         {Dst(1, 2, 0x1), Dst(19, 3)},
         {},
         0,
         0,
         "k16 op300 w8 g0 dst=r2045 src=#0x00000000\n"
         "k24 op450 w8 g0 dst=r508,r0<3> src=r2045,#0x00000001,r1500\n"},
        {"counter decrement",
         323,
         {Dst(1, 2, 0x1), Dst(19, 3)},
         {},
         0,
         0,
         "k16 op300 w8 g0 dst=r2048 src=#0x00000000\n"
         "k24 op451 w8 g0 dst=r508,r0<2> src=r2048,r1500\n"},
    };
    for (const ReadCase& k : cases) {
        PrepareResources(9, k.imageKind, k.entry);
        EXPECT_EQ(Translate(AddOperands(k.opcode, k.destinations, k.sources)), kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

// Family 10: with the device's counter message one IR 513 or 514 carries
// the increment 1, the 0 and the pixel mask; without it the family-9
// handler runs: the family-10 counter layout has one destination (payload
// and response) and, in a fragment program, the pixel mask as its source.
TEST_F(SimdSampling, Family10Counters) {
    struct Case {
        const char* name;
        uint32_t token;
        bool counterMessage;
        std::string golden;
    };
    const std::vector<Case> cases = {
        {"increment", 322, true, "k24 op513 w8 g0 dst=r508,r0 src=#0x00000001,#0x00000000,r1500\n"},
        {"coherent decrement", 323 | (12u << 17), true,
         "k24 op514 w8 g0 dst=r508,r0 src=#0x00000001,#0x00000000,r1500\n"},
        {"increment without the counter message", 322, false,
         "k24 op450 w8 g0 dst=r508 src=r1500\n"},
        {"decrement without the counter message", 323, false,
         "k24 op451 w8 g0 dst=r508 src=r1500\n"},
    };
    for (const Case& k : cases) {
        Create(10, 8, 1);
        Clear();
        translator->SetOption(TranslatorOption::kCounterMessage, k.counterMessage);
        layout.names.fragment.rowPayloadHeader[0] = 1500;
        Add(k.token, {Dst(1, 2, 0x1), Dst(19, 3)});
        EXPECT_EQ(Translate(list->Count() - 1), kStatusOk) << k.name;
        EXPECT_EQ(Dump(), k.golden) << k.name;
    }
}

TEST_F(SimdSampling, Family10CounterMessageRefusesOtherForms) {
    struct Case {
        const char* name;
        std::vector<ILOperand> destinations, sources;
    };
    const std::vector<Case> cases = {
        {"on a buffer", {Dst(1, 2, 0x1), Dst(20, 3)}, {}},
        {"on a texture", {Dst(1, 2, 0x1), Dst(5, 3)}, {}},
    };
    for (const Case& k : cases) {
        PrepareResources(10, 0, 0);
        translator->SetOption(TranslatorOption::kCounterMessage, true);
        ExpectRefused(AddOperands(322, k.destinations, k.sources), 24, k.name);
    }
}

// Family 11: IL 360 and 361 become IR 75 on the header register only when
// the program declares images.
TEST_F(SimdSampling, Family11Opcodes360To361FollowTheImages) {
    program = new BackEndProgram(nullptr, 2, 2);
    ASSERT_EQ(program->Initialize(), kStatusOk);
    owner.program = program;
    layout.names.headerRegister = 7;
    for (uint32_t op : {360u, 361u}) {
        for (bool images : {false, true}) {
            Create(11, 8, 1);
            Clear();
            ILResourceTable* table = program->GetImageTable();
            ASSERT_NE(table, nullptr);
            if (images)
                table->Add(3);
            else
                table->Remove(3);
            Add(op);
            EXPECT_EQ(Translate(list->Count() - 1), kStatusOk) << op << images;
            EXPECT_EQ(Dump(), images ? "k6 op75 w8 g0 src=r7\n" : "") << op << images;
        }
    }
}

TEST_F(SimdSampling, CompareExchangeOfEqualConstantsIsALoad) {
    struct Case {
        uint32_t data, comparison, ir;
    };
    for (const Case& k : {Case{7, 7, 444}, Case{7, 8, 509}}) {
        Create(9, 8, 1);
        Clear();
        ASSERT_EQ(
            Translate(Add(330, {Dst(1, 2, 0x1), Dst(20, 3)}, {Src(1, 0), Src(9, 0), Src(9, 1)},
                          [&](ILInstruction& r) {
                              r.SetSourceLiteral(1, 0, k.data);
                              r.SetSourceLiteral(2, 0, k.comparison);
                          })),
            kStatusOk)
            << k.data << " " << k.comparison;
        const std::vector<uint32_t> ops = Opcodes(stream);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), k.ir), 1) << Dump();
    }
}

// A literal operand of a returning atomic is bound as a constant without
// registers; the message still carries it, as an immediate (the compare
// and the new value of a compare-exchange alike).
TEST_F(SimdSampling, ReturningAtomicsSendTheirLiteralOperands) {
    for (uint32_t op = 324; op <= 334; ++op) {
        if (op == 325) continue;  // the decrement has no operand
        Create(9, 8, 1);
        Clear();
        const bool compare = op == 330;
        auto literals = [&](ILInstruction& r) {
            r.SetSourceLiteral(1, 0, 0x1234);
            if (compare) r.SetSourceLiteral(2, 0, 0x5678);
        };
        const uint32_t i =
            compare
                ? Add(op, {Dst(1, 2, 0x1), Dst(20, 3)}, {Src(1, 0), Src(9, 0), Src(9, 1)}, literals)
                : Add(op, {Dst(1, 2, 0x1), Dst(20, 3)}, {Src(1, 0), Src(9, 0)}, literals);
        ASSERT_EQ(Translate(i), kStatusOk) << op;
        const std::string dump = Dump();
        const size_t message = dump.find("k24 ");
        ASSERT_NE(message, std::string::npos) << op << "\n" << dump;
        const std::string line = dump.substr(message, dump.find('\n', message) - message);
        EXPECT_NE(line.find("#0x00001234"), std::string::npos) << op << ": " << line;
        if (compare) EXPECT_NE(line.find("#0x00005678"), std::string::npos) << line;
    }
}

TEST_F(SimdSampling, ReturningAtomicTable) {
    using T = SimdInstructionTranslator9;
    // Rows A-F at 324 and 334, the decrement only in row A, the multisample
    // continuation of row F.
    EXPECT_EQ(T::GetReturningAtomicIROpcode(324, 0), 452u);
    EXPECT_EQ(T::GetReturningAtomicIROpcode(325, 0), 458u);
    EXPECT_EQ(T::GetReturningAtomicIROpcode(325, 1), 1039u);
    EXPECT_EQ(T::GetReturningAtomicIROpcode(334, 4), 479u);
    EXPECT_EQ(T::GetReturningAtomicIROpcode(330, 5), 512u);
    EXPECT_EQ(T::GetReturningAtomicIROpcode(344, 5), 494u);
    EXPECT_EQ(T::GetReturningAtomicIROpcode(353, 5), 488u);
    EXPECT_EQ(T::GetReturningAtomicIROpcode(344, 2), 1039u);
    EXPECT_EQ(T::GetReturningAtomicIROpcode(340, 5), 1039u);
    uint32_t entries = 0;
    for (uint32_t row = 0; row < 6; ++row)
        for (uint32_t il = 324; il <= 353; ++il)
            if (T::GetReturningAtomicIROpcode(il, row) != 1039) ++entries;
    EXPECT_EQ(entries, 6u * 11u - 5u + 10u);
}

// The whole returning-atomic table, row by row, and the multisample forms,
// which take row F of the operation they repeat.
TEST_F(SimdSampling, ReturningAtomicTableInFull) {
    using T = SimdInstructionTranslator9;
    // Rows A-F; IR for IL 324 to 334.
    const uint32_t rows[6][11] = {
        {452, 458, 489, 495, 501, 483, 507, 459, 465, 471, 477},   // A
        {453, 1039, 490, 496, 502, 484, 508, 460, 466, 472, 478},  // B
        {455, 1039, 492, 498, 504, 486, 510, 462, 468, 474, 480},  // C
        {456, 1039, 493, 499, 505, 487, 511, 463, 469, 475, 481},  // D
        {454, 1039, 491, 497, 503, 485, 509, 461, 467, 473, 479},  // E
        {457, 1039, 494, 500, 506, 488, 512, 464, 470, 476, 482},  // F
    };
    for (uint32_t row = 0; row < 6; ++row)
        for (uint32_t il = 324; il <= 334; ++il)
            EXPECT_EQ(T::GetReturningAtomicIROpcode(il, row), rows[row][il - 324])
                << "row " << row << " IL " << il;
    // IL of an operation, then its multisample IL.
    const uint32_t multisample[][2] = {{324, 348}, {326, 344}, {327, 345}, {328, 346}, {329, 353},
                                       {330, 347}, {331, 349}, {332, 350}, {333, 351}, {334, 352}};
    for (const auto& m : multisample) {
        EXPECT_EQ(T::GetReturningAtomicIROpcode(m[1], 5), rows[5][m[0] - 324]) << m[1];
        for (uint32_t row = 0; row < 5; ++row)
            EXPECT_EQ(T::GetReturningAtomicIROpcode(m[1], row), 1039u) << m[1] << " " << row;
    }
}

TEST_F(SimdSampling, ResourceReadRefusals) {
    const std::vector<ReadCase> cases = {
        {"atomic on a 2D image of entry kind 6",
         324,
         {Dst(1, 2, 0x1), Dst(19, 3)},
         {Src(1, 0), Src(1, 1)},
         4,
         6,
         ""},
        {"multisample atomic on a 3D image",
         348,
         {Dst(1, 2, 0x1), Dst(19, 3)},
         {Src(1, 0), Src(1, 1), Src(1, 2)},
         6,
         2,
         ""},
        {"counter on a buffer", 322, {Dst(1, 2, 0x1), Dst(20, 3)}, {}, 0, 0, ""},
        {"atomic with one destination", 324, {Dst(1, 2, 0x1)}, {Src(1, 0), Src(1, 1)}, 0, 0, ""},
        // A shader-chosen buffer is refused: its messages take no index.
        {"relative buffer load",
         309,
         {Dst(1, 2)},
         {Src(1, 0), ILWithBit(Src(20, 3), kILSrcRelative, true)},
         0,
         0,
         ""},
        {"relative buffer element load",
         310,
         {Dst(1, 2)},
         {Src(1, 0), Src(1, 1), ILWithBit(Src(20, 3), kILSrcRelative, true)},
         0,
         0,
         ""},
        {"relative returning buffer atomic",
         324,
         {Dst(1, 2, 0x1), ILWithBit(Dst(20, 3), kILDstRelative, true)},
         {Src(1, 0), Src(1, 1)},
         0,
         0,
         ""},
    };
    for (const ReadCase& k : cases) {
        PrepareResources(9, k.imageKind, k.entry);
        ExpectRefused(AddOperands(k.opcode, k.destinations, k.sources), 24, k.name);
    }
}

// ---- Pixel mask ----

struct PixelMaskOwner : Owner {
    using Owner::Owner;
    uint32_t QueryProgramFlagC() override { return 1; }
};

TEST_F(SimdSampling, PixelMaskRefreshOnlyWhereAsked) {
    // The fixture's owner does not ask: nothing is emitted.
    Create(9, 8, 1);
    Clear();
    SimdEmitContext c;
    c.Begin(&layout, translator, &stream, At(Add(2, {Dst(1, 2)}, {Src(1, 0)})));
    EXPECT_EQ(translator->EmitFragmentInputLoop(), kStatusOk);
    c.End();
    EXPECT_EQ(stream.Count(), 0u);
}

TEST_F(SimdSampling, PixelMaskRefreshAndBits) {
    PixelMaskOwner asking(&layout);
    layout.names.halfCount = 2;
    layout.names.registersPerComponent = 2;
    TranslatorRegisterNames::Fragment& f = layout.names.fragment;
    f.rowPayloadHeader[0] = 1500;
    f.rowPayloadHeader[1] = 1501;
    f.flagRegisters[0] = 1510;
    f.flagRegisters[1] = 1511;
    for (uint32_t k = 0; k < 4; ++k) f.discardMask[k] = 1520 + k;
    SimdInstructionTranslator* t = nullptr;
    ASSERT_EQ(CreateSimdInstructionTranslator(nullptr, 16, 2, &asking, &layout, &t,
                                              MakeCompilerPlatformRecord(9)),
              kStatusOk);
    auto* simd = static_cast<SimdInstructionTranslator9*>(t);
    const uint32_t i = Add(2, {Dst(1, 2)}, {Src(1, 0)});
    {
        SimdEmitContext c;
        c.Begin(&layout, simd, &stream, At(i));
        EXPECT_EQ(simd->EmitFragmentInputLoop(), kStatusOk);
        c.End();
    }
    std::vector<uint32_t> ops = Opcodes(stream);
    // The coverage test, then per half the five-step refresh into its
    // pixel-mask register.
    ASSERT_GE(ops.size(), 11u);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 627u), 2);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 21u), 2);
    const std::string refresh = Dump();
    EXPECT_NE(refresh.find("dst=r1500"), std::string::npos) << refresh;
    EXPECT_NE(refresh.find("dst=r1501"), std::string::npos) << refresh;
    EXPECT_NE(refresh.find("r1510+7:s"), std::string::npos) << refresh;
    Clear();
    // The bits: channels 0-7 read mask bits 0-7, channels 8-15 bits 8-15.
    {
        SimdEmitContext c;
        c.Begin(&layout, simd, &stream, At(i));
        SimdValue out;
        out.InitScalar(&c);
        SimdOperand to;
        to.InitDest(&out);
        simd->EmitPixelMaskBits(&c, &to);
        out.ReleaseSlot();
        c.End();
    }
    std::vector<uint32_t> masks, shifts;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next) {
        IRInstruction* x = n->instruction;
        if (x->opcode == 334 && x->Source(1).IsImmediate() && x->Source(1).value != 1)
            masks.push_back(x->Source(1).value);
        if (x->opcode == 339 && x->Source(1).IsImmediate()) shifts.push_back(x->channelGroup);
    }
    EXPECT_EQ(masks, (std::vector<uint32_t>{0xFF, 0xFF00, 0xFF, 0xFF00})) << Dump();
    // Only the second group of each half shifts its byte down.
    EXPECT_EQ(shifts.size(), 2u) << Dump();
    // Run each channel's group against masks whose two bytes differ: channel
    // n of half h gets bit n of its half's mask (element 7 of the register).
    const uint32_t pixels[2] = {0x5AC3, 0x0FF0};
    for (uint32_t h = 0; h < 2; ++h) {
        for (uint32_t n = 0; n < 16; ++n) {
            std::map<uint32_t, uint32_t> regs = {{1500, pixels[0]}, {1501, pixels[1]}};
            auto read = [&](const IROperand& o) {
                return o.IsImmediate() ? o.value : regs[o.value];
            };
            uint32_t bit = ~0u;
            for (IRInstructionListNode* x = stream.Begin(); x != stream.End(); x = x->next) {
                IRInstruction* y = x->instruction;
                if (y->channelGroup != 2 * h + n / 8) continue;
                uint32_t& to = regs[y->Destination(0).value];
                if (y->opcode == 26) to = n % 8;
                if (y->opcode == 334) to = read(y->Source(0)) & read(y->Source(1));
                if (y->opcode == 339) to = read(y->Source(0)) >> read(y->Source(1));
                if (y->opcode == 22) bit = to = read(y->Source(0));
            }
            EXPECT_EQ(bit, (pixels[h] >> n) & 1) << "half " << h << " channel " << n;
        }
    }
    ReleaseSimdTranslatorRef(&t);
}

// The refresh and the bits agree on the mask layout: the refresh puts the
// per-channel coverage flags of each half (bit n = channel n) into the low
// 16 bits of element 7 of that half's pixel-mask register, keeping the high
// bits of the mask source, and the bits give channel n of the half bit n.
// Run per channel group with coverage words whose two bytes differ.
TEST_F(SimdSampling, PixelMaskBitsReadTheRefreshedLayout) {
    PixelMaskOwner asking(&layout);
    layout.names.halfCount = 2;
    layout.names.registersPerComponent = 2;
    TranslatorRegisterNames::Fragment& f = layout.names.fragment;
    f.rowPayloadHeader[0] = 1500;
    f.rowPayloadHeader[1] = 1501;
    f.flagRegisters[0] = 1510;
    f.flagRegisters[1] = 1511;
    for (uint32_t k = 0; k < 4; ++k) f.discardMask[k] = 1520 + k;
    SimdInstructionTranslator* t = nullptr;
    ASSERT_EQ(CreateSimdInstructionTranslator(nullptr, 16, 2, &asking, &layout, &t,
                                              MakeCompilerPlatformRecord(9)),
              kStatusOk);
    auto* simd = static_cast<SimdInstructionTranslator9*>(t);
    const uint32_t i = Add(2, {Dst(1, 2)}, {Src(1, 0)});
    {
        SimdEmitContext c;
        c.Begin(&layout, simd, &stream, At(i));
        EXPECT_EQ(simd->EmitFragmentInputLoop(), kStatusOk);
        SimdValue bits;
        bits.InitScalar(&c);
        SimdOperand to;
        to.InitDest(&bits);
        simd->EmitPixelMaskBits(&c, &to);
        EXPECT_TRUE(c.Ok());
        bits.ReleaseSlot();
        c.End();
    }
    // The coverage flags of each half as IR 21 reads them; the mask
    // source's element 7 (registers 1510 and 1511).
    const uint32_t coverage[2] = {0xFFFF5AC3, 0x12340FF0};
    const uint32_t source[2] = {0xABCD1111, 0x5678EEEE};
    std::map<uint32_t, uint32_t> regs = {{1510, source[0]}, {1511, source[1]}};
    auto read = [&](const IROperand& o) { return o.IsImmediate() ? o.value : regs[o.value]; };
    // Element reads and writes go to the one word each register models.
    uint32_t bit = ~0u;
    auto step = [&](IRInstruction* y, uint32_t channel) {
        uint32_t& to = regs[y->Destination(0).value];
        switch (y->opcode) {
            case 21:
                to = coverage[y->channelGroup / 2];
                break;
            case 26:
                to = channel;
                break;
            case 334:
                to = read(y->Source(0)) & read(y->Source(1));
                break;
            case 336:
                to = read(y->Source(0)) | read(y->Source(1));
                break;
            case 339:
                to = read(y->Source(0)) >> read(y->Source(1));
                break;
            case 627:
                to = read(y->Source(2));
                break;
            case 22:
                bit = to = read(y->Source(0));
                break;
            case 325:
                break;
            default:
                ADD_FAILURE() << "opcode " << y->opcode;
        }
    };
    std::vector<IRInstruction*> refresh, bitSteps;
    for (IRInstructionListNode* n = stream.Begin(); n != stream.End(); n = n->next)
        (n->instruction->opcode == 26 || !bitSteps.empty() ? bitSteps : refresh)
            .push_back(n->instruction);
    for (IRInstruction* y : refresh) step(y, 0);
    for (uint32_t h = 0; h < 2; ++h)
        EXPECT_EQ(regs[1500 + h], (source[h] & 0xFFFF0000) | (coverage[h] & 0xFFFF)) << h;
    const std::map<uint32_t, uint32_t> refreshed = regs;
    for (uint32_t h = 0; h < 2; ++h) {
        for (uint32_t n = 0; n < 16; ++n) {
            regs = refreshed;
            bit = ~0u;
            for (IRInstruction* y : bitSteps)
                if (y->channelGroup == 2 * h + n / 8) step(y, n % 8);
            EXPECT_EQ(bit, (coverage[h] >> n) & 1) << "half " << h << " channel " << n;
        }
    }
    ReleaseSimdTranslatorRef(&t);
}

}  // namespace
