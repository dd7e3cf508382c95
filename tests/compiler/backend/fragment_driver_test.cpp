// The fragment compile driver: its payload layout, the width decisions under
// scripted register use and pressure, retries, kernel assembly and the
// family classes' binding table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/fragment_compile_driver.h"
#include "compiler/ir/register_layout_types.h"
#include "tests/compiler/backend/driver_device.h"
#include "tests/compiler/backend/scripted_pipeline.h"

namespace fragment_driver_test {

namespace {

using driver_test::PipelineAnswer;
using driver_test::Runs;
using driver_test::Script;
using driver_test::TestDevice;

using ScriptedDriver = driver_test::WithEmptyTranslator<FragmentCompileDriver10>;

struct Fixture {
    explicit Fixture(uint32_t family = 10, int32_t clientMode = 0)
        : device(family, clientMode), program(device.NewFragment()) {
        Script().clear();
        Runs().clear();
        device.InstallPasses(driver_test::ScriptedPassTable());
        memset(&key, 0, sizeof(key));
        limits.assign(device.Limits(), device.Limits() + 51);
    }
    ~Fixture() {
        delete driver;
        Script().clear();
        Runs().clear();
    }
    ScriptedDriver* Make(uint32_t request) {
        delete driver;
        driver = new ScriptedDriver(device.Context(), limits.data(), program, request, &key,
                                    device.Platform());
        driver->referenceCount = 1;
        return driver;
    }
    // A layout of one width, as the driver would create it.
    RegisterLayout* Layout(uint32_t halves, uint32_t perValue, uint32_t temporaries = 0) {
        RegisterLayout* layout = nullptr;
        CreateFragmentRegisterLayout(halves == 2     ? 2
                                     : perValue == 2 ? 1
                                                     : 0,
                                     perValue, temporaries, 32, 10, 0, &layout);
        layout->names.halfCount = halves;
        layout->names.registersPerComponent = perValue;
        return layout;
    }

    TestDevice device;
    BackEndFragmentProgram* program;
    FragmentTranslationKey key;
    std::vector<uint32_t> limits;
    ScriptedDriver* driver = nullptr;
};

FragmentRegisterLayout& AsFragment(RegisterLayout* layout) {
    return *static_cast<FragmentRegisterLayout*>(layout);
}

TEST(FragmentPayload, Simd8PerspectivePixelOnly) {
    Fixture f;
    ScriptedDriver* d = f.Make(0);
    d->barycentric[FragmentCompileDriver::kPerspectivePixel] = 1;
    RegisterLayout* layout = f.Layout(1, 1);
    const uint32_t start = layout->fixedRegisterCount;
    ASSERT_EQ(d->LayOutFragmentPayload(layout), kStatusOk);
    const FragmentPayloadPlacement& p = AsFragment(layout).placement;
    EXPECT_EQ(layout->headerRegister, start);
    EXPECT_EQ(p.halfRegisters[0], start + 1);
    EXPECT_EQ(p.barycentric[0][0][0], start + 2);
    EXPECT_EQ(p.barycentric[0][0][1], start + 3);
    EXPECT_EQ(d->GetSimd8PayloadEnd(), start + 4);
    EXPECT_EQ(layout->names.fragment.barycentricRegisters[0], start + 2);
    // Nothing more is delivered: the fixed blocks follow the payload.
    EXPECT_EQ(p.firstPair[0][0], start + 4);
    EXPECT_EQ(p.fixedRegisters[0], start + 8);
    EXPECT_EQ(p.firstOutputBlock, start + 11);
    EXPECT_EQ(p.secondOutputBlock, start + 11 + 36);
    ReleaseRegisterLayout(&layout);
}

TEST(FragmentPayload, Simd32HalvesInterleave) {
    Fixture f;
    ScriptedDriver* d = f.Make(0);
    d->barycentric[FragmentCompileDriver::kLinearCentroid] = 1;
    d->sourceDepth = 1;
    RegisterLayout* layout = f.Layout(2, 2);
    ASSERT_EQ(d->LayOutFragmentPayload(layout), kStatusOk);
    const FragmentPayloadPlacement& p = AsFragment(layout).placement;
    // Header, two half registers, then per half 4 barycentric and 2 depth.
    EXPECT_EQ(p.barycentric[4][0][0], 3u);
    EXPECT_EQ(p.sourceDepth[0][0], 7u);
    EXPECT_EQ(p.barycentric[4][1][0], 9u);
    EXPECT_EQ(p.sourceDepth[1][1], 14u);
    EXPECT_EQ(d->GetSimd32PayloadEnd(), 15u);
    ReleaseRegisterLayout(&layout);
}

TEST(FragmentPayload, AttributePairsAndPadding) {
    for (bool padding : {false, true}) {
        Fixture f;
        if (padding) f.device.SetCapability(28, 0);
        f.program->DeclareRegisterType7(0);
        if (!padding) f.program->DeclareRegisterType7(3);
        ScriptedDriver* d = f.Make(0);
        RegisterLayout* layout = f.Layout(1, 1);
        ASSERT_EQ(d->LayOutFragmentPayload(layout), kStatusOk);
        const FragmentPayloadPlacement& p = AsFragment(layout).placement;
        ASSERT_NE(layout->payloadInputRecords, nullptr);
        const auto* first =
            static_cast<PayloadInputRecord*>(layout->payloadInputRecords->records[0]);
        EXPECT_EQ(first->reg, 2u);  // after the header and the half register
        EXPECT_EQ(first->firstInput, 0);
        EXPECT_EQ(first->firstComponents, 4);
        EXPECT_EQ(first->secondInput, -1);
        EXPECT_EQ(p.slotRegisters[0], 2u);
        EXPECT_EQ(p.slotRegisters[1], 2u);
        EXPECT_EQ(d->inputPairCount, 2u);
        EXPECT_EQ(p.slotRegisters[2], 3u);
        EXPECT_EQ(p.slotRegisters[3], 3u);
        if (!padding) {
            ASSERT_EQ(layout->payloadInputRecords->count, 2u);
            const auto* second =
                static_cast<PayloadInputRecord*>(layout->payloadInputRecords->records[1]);
            EXPECT_EQ(second->firstInput, -1);  // entry 2 is not declared
            EXPECT_EQ(second->secondInput, 3);
            EXPECT_EQ(second->secondComponents, 4);
        } else {
            // One pair of an odd count: a padding pair without a record.
            EXPECT_EQ(layout->payloadInputRecords->count, 1u);
        }
        EXPECT_TRUE(d->inputSlots->Contains(3));
        ReleaseRegisterLayout(&layout);
    }
}

// The translator reads inputs, outputs, staging and temporaries by name: the
// names follow the placement at every width, and the temporaries follow
// every placed block inside the register bound.
TEST(FragmentPayload, TranslatorNamesFollowThePlacement) {
    struct Width {
        uint32_t halves, perValue;
    };
    for (const Width w : {Width{1, 1}, Width{1, 2}, Width{2, 2}}) {
        Fixture f;
        f.program->DeclareInputInterpolated(0, 5, 0, 0xF, 3);
        f.program->DeclareInputInterpolated(1, 5, 0, 0x3, 3);
        f.program->DeclareOutput(0, 13, 0, 0xF);
        ScriptedDriver* d = f.Make(0);
        d->barycentric[FragmentCompileDriver::kPerspectivePixel] = 1;
        RegisterLayout* layout = nullptr;
        ASSERT_EQ(CreateFragmentRegisterLayout(w.halves == 2     ? 2
                                               : w.perValue == 2 ? 1
                                                                 : 0,
                                               w.perValue, 3, 2, 1, 0, &layout),
                  kStatusOk);
        layout->names.halfCount = w.halves;
        layout->names.registersPerComponent = w.perValue;
        ASSERT_EQ(d->LayOutFragmentPayload(layout), kStatusOk);
        const uint32_t bound = layout->PayloadRegisterLimit();
        d->NameFixedRegisters(&AsFragment(layout));
        const FragmentPayloadPlacement& p = AsFragment(layout).placement;
        const TranslatorRegisterNames& n = layout->names;
        const uint32_t R = w.perValue;
        EXPECT_EQ(n.simd.inputCount, 2u);
        EXPECT_EQ(n.fragment.inputRegisterCount, 2 * 8 * R);
        for (uint32_t i = 0; i < 2; ++i)
            for (uint32_t c = 0; c < 4; ++c)
                for (uint32_t h = 0; h < w.halves; ++h)
                    for (uint32_t k = 0; k < R; ++k) {
                        const uint32_t placed = p.inputComponents[((i * 4 + c) * 2 + h) * 2 + k];
                        EXPECT_LT(placed, bound);
                        EXPECT_EQ(n.simd.inputRegisters[k + R * (h + 8 * i + 2 * c)], placed);
                        EXPECT_EQ(n.fragment.inputRegisters[k + R * (h + 8 * i + 2 * c)], placed);
                        if (i == 0) {
                            EXPECT_EQ(n.simd.outputRegisters[k + R * (h + 2 * c)],
                                      p.outputComponents[(c * 2 + h) * 2 + k]);
                        }
                    }
        // Staging of operand 8, component 3, the last half and register.
        const uint32_t last = 16 * 8 + 4 * 3 + 2 * (w.halves - 1) + (R - 1);
        EXPECT_EQ(n.simd.sourceStaging[0], p.firstOutputBlock);
        EXPECT_EQ(n.simd.sourceStaging[last], p.firstOutputBlock + 9 * 4 * w.halves * R - 1);
        EXPECT_EQ(n.simd.destinationStaging[last], p.secondOutputBlock + 9 * 4 * w.halves * R - 1);
        // The temporaries follow the auxiliary register of each half.
        EXPECT_EQ(n.auxiliaryRegisters[0], bound);
        EXPECT_EQ(n.simd.temporaryBase, bound + w.halves);
        EXPECT_EQ(layout->PayloadRegisterLimit(), bound + w.halves + 4 * w.halves * R * 3);
        ReleaseRegisterLayout(&layout);
    }
}

// The fog, stencil, alpha-limit, gather, texel-offset, auxiliary and mode
// registers are named at every width, none is the thread header and none
// shares a register with another name (the fog constants are the payload
// item that fog asks for): fog with its source register, the computed w of
// client mode 2, a stencil output, a much used texture, indexed inputs and
// an instrumented compile. The reserved resource index is the most used
// texture's, the alternative header stays unassigned (messages take the
// thread header), the mode target selects flag register 0, and the IL
// temporaries follow every named register.
TEST(FragmentPayload, FogStencilAndModeRegistersAreApart) {
    struct Width {
        uint32_t halves, perValue;
    };
    for (const Width w : {Width{1, 1}, Width{1, 2}, Width{2, 2}}) {
        SCOPED_TRACE(testing::Message() << w.halves << " x " << w.perValue);
        Fixture f(10, 2);
        f.program->DeclareInputInterpolated(0, 5, 0, 0xF, 3);
        f.program->DeclareInputInterpolated(1, 5, 0, 0xF, 3);
        f.program->DeclareIndexedInputRange(0, 1);
        f.program->DeclareOutput(0, 13, 0, 0xF);
        f.program->SetCompileMode(1);
        FragmentStageProperties& stage = *f.program->GetStageProperties();
        stage.outputUsage50Seen = 1;
        stage.countsResourceUse = 1;
        stage.resourceUseCount[3] = 5;
        f.key.optionWord = 1 | (1u << 3);  // fog from the fog source
        ScriptedDriver* d = f.Make(0);
        d->barycentric[FragmentCompileDriver::kPerspectivePixel] = 1;
        d->sourceW = 1;
        RegisterLayout* layout = f.Layout(w.halves, w.perValue, 2);
        ASSERT_EQ(d->LayOutFragmentPayload(layout), kStatusOk);
        d->NameFixedRegisters(&AsFragment(layout));
        const TranslatorRegisterNames& n = layout->names;
        std::vector<std::string> groups = {"fog factor",    "fog source",    "computed w",
                                           "stencil value", "fog constants", "alpha limit",
                                           "offset scale",  "auxiliary",     "mode"};
        if (w.halves == 1 && w.perValue == 1) groups.push_back("gather");
        EXPECT_EQ(driver_test::GroupsApart(layout, groups, {{"fog constants", "extra payload"}}),
                  "");
        EXPECT_EQ(n.fragment.fogConstants, AsFragment(layout).placement.items[1]);
        EXPECT_EQ(n.simd.reservedResourceIndex, 3u);
        EXPECT_EQ(n.headerOverrideRegister, kTranslatorUnassigned);
        // The mode target is a flag register: flag register 0.
        EXPECT_EQ(layout->Checked(n.modeTargetRegister), 0u);
        uint32_t highest = 0;
        for (const driver_test::NamedRegister& named : driver_test::NamedRegisters(layout))
            if (named.group != "temporaries") highest = std::max(highest, named.reg);
        EXPECT_GT(n.simd.temporaryBase, highest);
        ReleaseRegisterLayout(&layout);
    }
}

// Without fog, client mode 2, a stencil output, a much used texture or an
// instrumented compile those registers stay unnamed; only the auxiliary
// registers are taken.
TEST(FragmentPayload, UnaskedFogAndModeRegistersStayUnnamed) {
    Fixture f;
    f.program->DeclareInputInterpolated(0, 5, 0, 0xF, 3);
    f.program->DeclareOutput(0, 13, 0, 0xF);
    ScriptedDriver* d = f.Make(0);
    d->sourceW = 1;
    RegisterLayout* layout = f.Layout(1, 2);
    ASSERT_EQ(d->LayOutFragmentPayload(layout), kStatusOk);
    const uint32_t bound = layout->PayloadRegisterLimit();
    d->NameFixedRegisters(&AsFragment(layout));
    const TranslatorRegisterNames& n = layout->names;
    const uint32_t none = kTranslatorUnassigned;
    EXPECT_EQ(n.auxiliaryRegisters[0], bound);
    EXPECT_EQ(n.simd.temporaryBase, bound + 1);
    EXPECT_EQ(n.fragment.fogConstants, none);
    for (uint32_t e = 0; e < 4; ++e) {
        EXPECT_EQ(n.fragment.fogSource[e], none);
        EXPECT_EQ(n.fragment.computedW[e], none);
        EXPECT_EQ(n.fragment.stencilValue[e], none);
    }
    for (uint32_t m : n.modeRegisters) EXPECT_EQ(m, none);
    EXPECT_EQ(n.modeTargetRegister, none);
    EXPECT_EQ(n.simd.offsetScaleRegister, none);
    EXPECT_EQ(n.simd.gather[0], none);
    EXPECT_EQ(n.simd.reservedResourceIndex, 0xFFFFFFFFu);
    ReleaseRegisterLayout(&layout);
}

// Address register 0 is two registers a half after the first of the block
// of 257, with room for the widest message reply block based on it (5 H R
// registers: sample information, converting sampler messages) clear of
// every other named register; that first register is the lane read's
// scratch and the 32-entry block its lane registers. The second pair array
// is address register 1, and registers 2 to 5 (relative indices, nested
// indirect addresses) are groups 2 to 5 of the six-entry block, R a half,
// shared with the work registers;
// the indexed-address array (relatively indexed temporaries, or indexed
// outputs at SIMD8) holds the channels' byte offsets and the per-half
// element bases, with the first fixed register as the set-up's scratch;
// register type 33 reads the per-half payload of stage word 820; the
// translator finds arrays in registers by the width's byte.
TEST(FragmentPayload, AddressChannelOffsetAndTypedPayloadNames) {
    struct Case {
        uint32_t halves, perValue;
        bool indexedTemporaries, indexedOutputs, offsets;
    };
    const Case cases[] = {
        {1, 1, false, false, false}, {1, 1, true, false, true}, {1, 1, false, true, true},
        {1, 2, false, true, false},  {1, 2, true, false, true}, {2, 2, true, true, true},
    };
    const uint32_t none = kTranslatorUnassigned;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.halves << " x " << c.perValue << " temporaries "
                                        << c.indexedTemporaries << " outputs " << c.indexedOutputs);
        Fixture f;
        f.program->DeclareOutput(0, 13, 0, 0xF);
        f.program->DeclareIndexedTempArray(0, 4);
        f.program->SetStageWord820Kind(0);
        ILRegisterFileSet* set = f.program->GetRegisterFileSet();
        set->indexedTempArrays->indexable = c.indexedTemporaries ? 1 : 0;
        set->outputTable->indexable = c.indexedOutputs ? 1 : 0;
        ScriptedDriver* d = f.Make(0);
        RegisterLayout* layout = f.Layout(c.halves, c.perValue);
        ASSERT_EQ(d->LayOutFragmentPayload(layout), kStatusOk);
        d->NameFixedRegisters(&AsFragment(layout));
        const FragmentPayloadPlacement& p = AsFragment(layout).placement;
        const TranslatorRegisterNames::Simd& n = layout->names.simd;
        const uint32_t h = c.halves, r = c.perValue;
        for (uint32_t half = 0; half < 2; ++half)
            for (uint32_t k = 0; k < 2; ++k) {
                const bool placed = half < h;
                EXPECT_EQ(n.address[2 * half + k], placed ? p.block257 + 1 + 2 * half + k : none);
                EXPECT_EQ(n.address[4 + 2 * half + k], placed ? p.secondPair[half][k] : none);
                EXPECT_EQ(layout->names.fragment.typedPayload[2 * half + k],
                          placed && k < r ? p.stage820[half][k] : none);
                EXPECT_EQ(n.indexBase[2 * half + k],
                          c.offsets && placed && k < r ? p.indexedAddress[half][k] : none);
            }
        for (uint32_t a = 2; a < 6; ++a)
            for (uint32_t half = 0; half < 2; ++half)
                for (uint32_t k = 0; k < 2; ++k) {
                    const uint32_t entry = 4 * a + 2 * half + k;
                    const bool placed = half < h && k < r;
                    EXPECT_EQ(n.address[entry],
                              placed ? p.sixEntryBlock + r * (half + h * a) + k : none)
                        << entry;
                    EXPECT_EQ(n.address[entry], layout->names.fragment.workRegisters[entry])
                        << entry;
                }
        EXPECT_EQ(driver_test::AddressRegistersApart(n, h), "");
        EXPECT_EQ(driver_test::ReplyBlockApart(layout->names, h, r), "");
        EXPECT_LE(n.address[0] + 5 * h * r, p.block257 + 257);
        const TranslatorRegisterNames::Fragment& fr = layout->names.fragment;
        EXPECT_EQ(fr.scratchBlockRegister, p.block257);
        EXPECT_EQ(n.extraRegister, p.block257);
        for (uint32_t e = 0; e < 32; ++e) EXPECT_EQ(fr.laneRegisters[e], p.thirtyTwoEntryBlock + e);
        EXPECT_EQ(p.firstPair[0][1], p.firstPair[0][0] + 1);
        EXPECT_NE(p.stage820[0][0], none);
        const uint32_t first = p.indexedAddress[0][0];
        EXPECT_EQ(first != none, c.offsets);
        const uint32_t expected[3] = {c.offsets ? first : none,
                                      c.offsets && r == 2 ? first + 1 : none,
                                      c.offsets && h == 2 ? first + r : none};
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(n.channelOffsets[k], expected[k]) << k;
        EXPECT_EQ(n.channelOffsetScratch, p.fixedRegisters[0]);
        // Arrays are in registers by the width's byte (0, 1, 2).
        EXPECT_EQ(n.temporaryArraySelector, h == 2 ? 2u : r - 1);
        ReleaseRegisterLayout(&layout);
    }
}

// The single payload items of mask bits 0, 1, 2 and 4 to 7 are payload
// registers A to G for the translator, each only when placed; the row mask
// is the per-half payload of stage word 820 and the source predicates are
// staged in the flag registers.
TEST(FragmentPayload, PayloadItemsRowMaskAndPredicateStagingNames) {
    struct Case {
        uint32_t family;
        int32_t clientMode;
        uint32_t mask;  // the items expected, by mask bit
    };
    for (const Case c : {Case{9, 1, 0xD1}, Case{10, 2, 0x05}}) {
        SCOPED_TRACE(testing::Message()
                     << "family " << c.family << " client mode " << c.clientMode);
        Fixture f(c.family, c.clientMode);
        FragmentStageProperties* stage = f.program->GetStageProperties();
        stage->byte123 = 1;  // A (coverage)
        stage->byte122 = 1;  // C in client mode 2
        stage->byte129 = 1;  // D on family 9 and G in client mode 1
        f.program->SetStageWord820Kind(0);
        f.device.SetCapability(44, 5);
        ScriptedDriver* d = f.Make(0);
        RegisterLayout* layout = f.Layout(2, 2);
        ASSERT_EQ(d->LayOutFragmentPayload(layout), kStatusOk);
        d->NameFixedRegisters(&AsFragment(layout));
        ASSERT_EQ(d->payloadItemMask, c.mask);
        const FragmentPayloadPlacement& p = AsFragment(layout).placement;
        const TranslatorRegisterNames::Fragment& n = layout->names.fragment;
        const uint32_t bits[7] = {0, 1, 2, 4, 5, 6, 7};
        for (uint32_t letter = 0; letter < 7; ++letter) {
            const uint32_t bit = bits[letter];
            EXPECT_EQ(n.extraPayloadRegisters[letter],
                      (c.mask >> bit) & 1 ? p.items[bit] : kTranslatorUnassigned)
                << "item " << char('A' + letter);
        }
        for (uint32_t e = 0; e < 4; ++e) {
            EXPECT_EQ(n.rowMaskRegisters[e], p.stage820[e / 2][e % 2]) << e;
            EXPECT_NE(n.rowMaskRegisters[e], kTranslatorUnassigned) << e;
        }
        for (uint32_t e = 0; e < 28; ++e) {
            EXPECT_EQ(n.sourcePredicateStaging[e], layout->names.simd.flags[e]) << e;
            EXPECT_NE(n.sourcePredicateStaging[e], kTranslatorUnassigned) << e;
        }
        ReleaseRegisterLayout(&layout);
    }
}

// Constant registers go in pairs, a payload register a pair: the SIMD
// translator reads each declared constant from its pair's register, inside
// the register bound, and the constant-register marker names the pairs
// with a record (a padding pair has none). Undeclared pairs stay unnamed.
TEST(FragmentPayload, ConstantRegistersAreNamedByTheirPairs) {
    struct Case {
        const char* name;
        bool padding;
        std::vector<uint32_t> declared;
        // Per marker entry: the pair's first constant and its two slots.
        std::vector<std::array<int32_t, 3>> pairs;
    };
    const Case cases[] = {
        {"pairs of one or two",
         false,
         {0, 1, 3, 5, 40},
         {{0, 0, 1}, {2, -1, 3}, {4, -1, 5}, {40, 40, -1}}},
        {"an odd count with padding", true, {2}, {{2, 2, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.padding) f.device.SetCapability(28, 0);
        for (uint32_t k : c.declared) f.program->DeclareRegisterType7(k);
        ScriptedDriver* d = f.Make(0);
        RegisterLayout* layout = f.Layout(1, 2);
        ASSERT_EQ(d->LayOutFragmentPayload(layout), kStatusOk);
        d->NameFixedRegisters(&AsFragment(layout));
        const FragmentPayloadPlacement& p = AsFragment(layout).placement;
        const TranslatorRegisterNames& n = layout->names;
        ASSERT_EQ(n.constantRegisterCount, c.pairs.size());
        std::vector<uint32_t> named;
        for (uint32_t e = 0; e < c.pairs.size(); ++e) {
            const uint32_t first = static_cast<uint32_t>(c.pairs[e][0]);
            const uint32_t reg = n.constantRegisterList[e];
            EXPECT_EQ(reg, p.slotRegisters[first]);
            EXPECT_NE(reg, layout->headerRegister);
            EXPECT_LT(reg, layout->PayloadRegisterLimit());
            EXPECT_EQ(n.simd.constantRegisters[first], reg);
            EXPECT_EQ(n.simd.constantRegisters[first + 1], reg);
            EXPECT_EQ(layout->constantSlots[e].slots[0], c.pairs[e][1]);
            EXPECT_EQ(layout->constantSlots[e].slots[1], c.pairs[e][2]);
            named.push_back(first);
            named.push_back(first + 1);
        }
        if (c.padding) {
            // The padding pair after the highest constant: named, no marker.
            EXPECT_EQ(n.simd.constantRegisters[4], n.constantRegisterList[0] + 1);
            named.push_back(4);
            named.push_back(5);
        }
        for (uint32_t k = 0; k < 96; ++k)
            if (std::find(named.begin(), named.end(), k) == named.end()) {
                EXPECT_EQ(n.simd.constantRegisters[k], kTranslatorUnassigned) << "constant " << k;
            }
        ReleaseRegisterLayout(&layout);
    }
}

TEST(FragmentDriver, InterpolationModesSetTheFlags) {
    Fixture f;
    f.program->DeclareInputInterpolated(0, 5, 0, 0xF, 7);   // perspective sample
    f.program->DeclareInputInterpolated(1, 13, 0, 0x7, 1);  // colour: key byte 10
    f.key.keyByteC = 0x6;                                   // linear centroid
    ScriptedDriver* d = f.Make(0);
    EXPECT_EQ(d->AnalyzeInputs(), kStatusOk);
    EXPECT_EQ(d->GetBarycentricFlag(FragmentCompileDriver::kPerspectiveSample), 1);
    EXPECT_EQ(d->GetBarycentricFlag(FragmentCompileDriver::kLinearCentroid), 1);
    EXPECT_EQ(d->GetPerSampleFlag(), 1);

    Fixture g;
    g.program->DeclareInputInterpolated(1, 13, 0, 0x7, 1);  // key nibble 0: not handled
    EXPECT_EQ(g.Make(0)->AnalyzeInputs(), kStatusFailed);
}

TEST(FragmentDriver, PositionInputsSelectPerSampleModes) {
    Fixture f;
    f.program->DeclareInputInterpolated(0, 1, 0, 0xF, 6);
    ScriptedDriver* d = f.Make(0);
    EXPECT_EQ(d->AnalyzeInputs(), kStatusOk);
    EXPECT_EQ(d->GetPositionMode(), 2u);
    EXPECT_EQ(d->GetDepthWMode(), 2u);
    EXPECT_EQ(d->GetSourceDepthFlag(), 1);
    EXPECT_EQ(d->GetSourceWFlag(), 1);
    EXPECT_EQ(d->GetPerSampleFlag(), 1);
}

TEST(FragmentDriver, Simd8OnlyRequest) {
    Fixture f;
    ScriptedDriver* d = f.Make(kFragmentDispatchSimd8Only);
    ASSERT_EQ(d->Run(), kStatusOk);
    EXPECT_EQ(d->GetSimd8Accepted(), 1);
    EXPECT_EQ(d->GetSimd16Accepted(), 0);
    EXPECT_EQ(d->GetSimd32Accepted(), 0);
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].programType, 2u);
    EXPECT_EQ(d->CanCompileSimd16(), 1u);  // no scratch, low pressure: worth a later try
}

TEST(FragmentDriver, FreeChoiceAcceptsSimd8And16WithinBudget) {
    Fixture f;
    Script() = {{20, 20, 0, 0}, {60, 60, 0, 0}};
    ScriptedDriver* d = f.Make(kFragmentDispatchAny);
    ASSERT_EQ(d->Run(), kStatusOk);
    EXPECT_EQ(d->GetSimd8Accepted(), 1);
    EXPECT_EQ(d->GetSimd16Accepted(), 1);
    // The family's figures leave SIMD32 out (scratch pool below units x threads x 128).
    EXPECT_EQ(d->GetSimd32Accepted(), 0);
    ASSERT_EQ(Runs().size(), 2u);
    EXPECT_EQ(Runs()[1].width, 16u);
    EXPECT_EQ(d->registerCount[1], 60u);
    EXPECT_EQ(d->CanCompileSimd16(), 0u);  // only asked for SIMD8-only requests
}

TEST(FragmentDriver, OverBudgetSimd16IsDropped) {
    Fixture f;
    Script() = {{20, 20, 0, 0}, {200, 200, 1, 0}};
    ScriptedDriver* d = f.Make(kFragmentDispatchAny);
    ASSERT_EQ(d->Run(), kStatusOk);
    EXPECT_EQ(d->GetSimd8Accepted(), 1);
    EXPECT_EQ(d->GetSimd16Accepted(), 0);
    EXPECT_EQ(d->GetSimd16Offset(), d->placedSize[0]);
}

TEST(FragmentDriver, HighSimd8PressureInClientMode1SkipsSimd16) {
    Fixture f(10, 1);
    Script() = {{100, 120, 0, 0}};  // above 85 % of 128
    ScriptedDriver* d = f.Make(kFragmentDispatchAny);
    ASSERT_EQ(d->Run(), kStatusOk);
    EXPECT_EQ(d->GetSimd16Accepted(), 0);
    EXPECT_EQ(Runs().size(), 1u);
}

TEST(FragmentDriver, MediumSimd8PressureInClientMode1TurnsRetryOptionsOff) {
    Fixture f(10, 1);
    Script() = {{100, 100, 0, 0}, {110, 110, 0, 0}};  // above 75 %, not above 85 % of 128
    ScriptedDriver* d = f.Make(kFragmentDispatchAny);
    ASSERT_EQ(d->Run(), kStatusOk);
    EXPECT_EQ(Runs().size(), 2u);  // SIMD16 is still compiled
    EXPECT_EQ(d->retryBytes[0], 0);
    EXPECT_EQ(d->retryBytes[1], 1);
    EXPECT_EQ(d->retryBytes[2], 1);
    EXPECT_EQ(d->retryBytes[3], 1);
}

TEST(FragmentDriver, NoSimd8AndNoAcceptedWidthFails) {
    Fixture f;
    Script() = {{200, 200, 1, 0}};
    ScriptedDriver* d = f.Make(kFragmentDispatchNoSimd8);
    // SIMD16 is optional here (the request excludes SIMD8) and over budget.
    EXPECT_EQ(d->Run(), kStatusFailed);
    EXPECT_EQ(d->GetSimd8Accepted() | d->GetSimd16Accepted() | d->GetSimd32Accepted(), 0);
}

// Client mode 3 runs the payload-size check, which may ask for a retry.
TEST(FragmentDriver, RetryRunsOnceWithTheRequestedOptions) {
    Fixture f(10, 3);
    Script() = {{140, 140, 1, 1}, {100, 100, 0, 0}};
    ScriptedDriver* d = f.Make(kFragmentDispatchSimd8Only);
    ASSERT_EQ(d->Run(), kStatusOk);
    ASSERT_EQ(Runs().size(), 2u);
    EXPECT_EQ(d->retryBytes[3], 1);
    EXPECT_EQ(d->registerCount[0], 100u);

    // A retried attempt over budget again is final.
    Fixture g(10, 3);
    Script() = {{140, 140, 1, 1}, {140, 140, 1, 1}, {100, 100, 0, 0}};
    ASSERT_EQ(g.Make(kFragmentDispatchSimd8Only)->Run(), kStatusOk);
    EXPECT_EQ(Runs().size(), 2u);
}

TEST(FragmentDriver, Simd32EligibilityAndForcedCompile) {
    Fixture f;
    // Figures under which SIMD32 may run: few units and threads.
    f.limits[kLimitExecutionUnits] = 5;
    f.limits[kLimitThreadFigure] = 5;
    f.limits[kLimitScratchPool] = 8192;
    ScriptedDriver* d = f.Make(kFragmentDispatchAny);
    d->accepted[1] = 1;
    d->pressure[1] = 40;
    d->simd16ScheduleFigure = 1;  // 5 x 0.26 = 1.3 > 1: not eligible
    ASSERT_EQ(d->Prepare(), kStatusOk);
    EXPECT_EQ(d->CompileSimd32(0, 0), kStatusOk);
    EXPECT_TRUE(Runs().empty());
    Script() = {{90, 90, 0, 0}};
    ScriptedDriver* e = f.Make(kFragmentDispatchAny);
    ASSERT_EQ(e->Prepare(), kStatusOk);
    e->accepted[1] = 1;
    e->pressure[1] = 100;  // 100 + 50 > 128
    e->simd16ScheduleFigure = 2;
    EXPECT_EQ(e->CompileSimd32(0, 0), kStatusOk);
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(e->CompileSimd32(0, 1), kStatusOk);  // forced
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(e->GetSimd32Accepted(), 1);
}

TEST(FragmentDriver, AssembleKernelPadsEachVariant) {
    Fixture f;
    ScriptedDriver* d = f.Make(kFragmentDispatchAny);
    ASSERT_EQ(d->Prepare(), kStatusOk);
    memset(d->widthCode[0]->Reserve(96), 0xAA, 96);
    memset(d->widthCode[1]->Reserve(64), 0xBB, 64);
    d->accepted[0] = d->accepted[1] = 1;
    ASSERT_EQ(d->AssembleKernel(), kStatusOk);
    EXPECT_EQ(d->GetSimd16Offset(), 128u);
    EXPECT_EQ(d->GetSimd32Offset(), 192u);
    ASSERT_EQ(d->GetCodeBuffer()->TotalLength(), 192u);
    const uint8_t* code = d->GetCodeBuffer()->Flatten();
    EXPECT_EQ(code[95], 0xAA);
    EXPECT_EQ(code[96], 0);
    EXPECT_EQ(code[127], 0);
    EXPECT_EQ(code[128], 0xBB);
    EXPECT_EQ(d->kernelOffset[1], 128u);
    EXPECT_TRUE(d->hasKernel[0] && d->hasKernel[1] && !d->hasKernel[2]);

    f.limits[kLimitKernelAlignment] = 0;  // no alignment to pad to: refused
    ScriptedDriver* e = f.Make(kFragmentDispatchAny);
    EXPECT_EQ(e->AssembleKernel(), kStatusFailed);
}

TEST(FragmentDriver, ScratchFollowsTheLargestWidth) {
    Fixture f;
    ScriptedDriver* d = f.Make(kFragmentDispatchAny);
    d->scratchRegisters[0] = 3;
    d->scratchRegisters[1] = 40;  // 1280 bytes
    ASSERT_EQ(d->AssembleKernel(), kStatusOk);
    EXPECT_EQ(d->GetScratchSize(), 2048u);
    f.device.SetCapability(23, 5);  // multiples of 1024
    ScriptedDriver* e = f.Make(kFragmentDispatchAny);
    e->scratchRegisters[2] = 40;
    ASSERT_EQ(e->AssembleKernel(), kStatusOk);
    EXPECT_EQ(e->GetScratchSize(), 2048u);
    e->scratchRegisters[2] = 100;  // 3200 bytes
    ASSERT_EQ(e->AssembleKernel(), kStatusOk);
    EXPECT_EQ(e->GetScratchSize(), 4096u);
}

TEST(FragmentDriver, FamilyClassesBindingTable) {
    Fixture f(10);
    f.device.SetRowWord(2, kRowRangeDFirst, 0);
    f.device.SetRowWord(2, kRowRangeDLast, 7);
    for (uint32_t r = 0; r < 8; ++r) f.program->DeclareOutput(r, 13, r, 0xF);
    ScriptedDriver* d = f.Make(kFragmentDispatchAny);
    EXPECT_EQ(d->ComputeBindingTableBlockMask(), 1u);
    EXPECT_EQ(d->ComputeBindingTableSize(), 8u);     // render targets 0-7
    EXPECT_EQ(d->GetBindingIndexB(3), 0x7FFFFFFFu);  // no emitter yet
    EXPECT_EQ(d->GetBindingIndexC(3), 0x7FFFFFFFu);

    Fixture g(9);
    g.device.SetRowWord(2, kRowRangeCFirst, 20);
    g.device.SetRowWord(2, kRowRangeCLast, 40);
    // The thread-ending write of this colourless program names entry 0.
    g.device.SetRowWord(2, ResourceLayoutRow::kFragmentOutputDefault, 0);
    g.program->DeclareImageResource(5, 2, 1, 0);
    g.program->GetStageProperties()->byte120 = 1;
    FragmentCompileDriver9 plain(g.device.Context(), g.limits.data(), g.program, 0, &g.key,
                                 g.device.Platform());
    EXPECT_EQ(plain.ComputeBindingTableSize(), 26u);
    g.program->GetStageProperties()->byte120 = 0;
    EXPECT_EQ(plain.ComputeBindingTableSize(), 26u);  // the root counts the image range too
}

// Every fragment thread ends with a render-target write, a program without
// a colour output too (its depth, or nothing): the table reaches the entry
// that write names, the row's default entry without stage properties and
// the first render target with them; a colour output reaches its own.
TEST(FragmentDriver, TheTableReachesTheEntryTheLastWriteNames) {
    struct Case {
        const char* name;
        uint32_t colourOutputs;  // stage properties
        bool depth;              // a depth output (usage 3) in register 0
        int colour;              // the register of a colour output, -1 none
        uint32_t size;
    };
    // Render targets from 12, the default entry 30.
    const Case cases[] = {
        {"no outputs", 0, false, -1, 31},
        {"depth only", 0, true, -1, 31},
        {"depth only with stage properties", 1, true, -1, 13},
        {"colour in register 3", 1, false, 3, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(9);
        f.device.SetRowWord(2, kRowRangeDFirst, 12);
        f.device.SetRowWord(2, kRowRangeDLast, 19);
        f.device.SetRowWord(2, ResourceLayoutRow::kFragmentOutputDefault, 30);
        f.program->GetStageProperties()->colourOutputCount = c.colourOutputs;
        if (c.depth) f.program->DeclareOutput(0, 3, 0, 0x1);
        if (c.colour >= 0)
            f.program->DeclareOutput(static_cast<uint32_t>(c.colour), 13, 0, 0xF);
        ScriptedDriver* d = f.Make(kFragmentDispatchAny);
        EXPECT_EQ(d->ComputeBindingTableSize(), c.size);
    }
}

// The register placed for the resource used more than three times is the
// one the prologue preloads into; without such a resource there is none.
TEST(FragmentPayload, PreloadRegisterIsTheMostUsedResourcesRegister) {
    for (const uint32_t uses : {5u, 3u}) {
        SCOPED_TRACE(uses);
        Fixture f;
        FragmentStageProperties* stage = f.program->GetStageProperties();
        stage->countsResourceUse = 1;
        stage->resourceUseCount[3] = uses;
        ScriptedDriver* d = f.Make(0);
        RegisterLayout* layout = f.Layout(1, 1);
        ASSERT_EQ(d->LayOutFragmentPayload(layout), kStatusOk);
        d->NameFixedRegisters(&AsFragment(layout));
        const FragmentPayloadPlacement& p = AsFragment(layout).placement;
        EXPECT_EQ(p.resourceRegister != kTranslatorUnassigned, uses > 3);
        EXPECT_EQ(layout->names.fragment.preloadRegister, p.resourceRegister);
        ReleaseRegisterLayout(&layout);
    }
}

}  // namespace

}  // namespace fragment_driver_test
