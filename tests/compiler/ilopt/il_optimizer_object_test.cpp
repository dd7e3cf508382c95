// The optimiser object: creation over products and core families, the row
// checks, the option masks, the capability fillers and the limits.
#include <gtest/gtest.h>

#include <cstring>

#include "compiler/backend/capability_flags.h"
#include "compiler/backend/device_limits.h"
#include "compiler/ilopt/capability_fillers.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/native/emitter_interfaces.h"

namespace {

struct Rows {
    Rows() {
        for (uint32_t t = 0; t < ILOptimizer::kProgramTypes; ++t)
            rows[t] = DefaultResourceLayoutTable()[t];
    }
    ResourceLayoutRow rows[ILOptimizer::kProgramTypes];
};

struct Made {
    Made(uint32_t family, int32_t product, const uint8_t options[3] = nullptr,
         const Rows& rows = Rows(), int32_t clientMode = 2, uint16_t revision = 0,
         uint32_t feature = 0) {
        BackEndPlatformRecord record;
        record.platform = product;
        record.coreFamily = family;
        record.revision = revision;
        record.featureWord = feature;
        static constexpr uint8_t kZero[3] = {};
        result = CreateILOptimizer(clientMode, record, options != nullptr ? options : kZero,
                                   rows.rows, 0, &optimizer);
    }
    ~Made() { ReleaseILOptimizer(&optimizer); }
    uint32_t result = 0;
    ILOptimizer* optimizer = nullptr;
};

// Runs a filler on a zeroed area.
struct Area {
    Area(CapabilityFiller fill, uint16_t revision, uint8_t option0 = 0, uint32_t feature = 0) {
        BackendContext context;
        context.options[0] = option0;
        fill(bytes, &context, revision, 0, feature);
    }
    uint8_t bytes[kCapabilityAreaSize] = {};
};

TEST(ILOptimizerObject, ProductsAndFamiliesChooseFillersAndLimits) {
    struct Case {
        uint32_t family;
        int32_t product;
        uint32_t result;
        bool limits;
        CapabilityFiller filler;  // null: the 13/14 fillers or none
    };
    const Case cases[] = {
        {9, 13, 1, true, nullptr},       {10, 14, 1, true, nullptr},
        {9, 15, 1, true, SetCapabilities15B}, {10, 16, 0, false, nullptr},
        {11, 16, 1, true, SetCapabilities16}, {12, 17, 1, true, SetCapabilities17},
        {11, 18, 1, true, SetCapabilities18B}, {12, 20, 1, true, SetCapabilities20},
        {kNextCoreFamily, static_cast<int32_t>(kProductFamilyNext), 1, true, SetCapabilities16},
        {11, 19, 0, false, nullptr},     {11, 13, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " product " << c.product);
        Made m(c.family, c.product);
        EXPECT_EQ(m.result, c.result);
        ASSERT_NE(m.optimizer, nullptr);
        ASSERT_NE(m.optimizer->GetBackendContext(), nullptr);
        EXPECT_EQ(m.optimizer->GetDeviceLimits() != nullptr, c.limits);
        EXPECT_EQ(m.optimizer->refCount, 1);
        const BackendContext* context = m.optimizer->GetBackendContext();
        EXPECT_EQ(context->optionsPointer, context);
        EXPECT_EQ(context->capabilitiesPointer, context->capabilities);
        if (c.filler != nullptr) {
            const Area expected(c.filler, 0);
            EXPECT_EQ(0, memcmp(expected.bytes, context->capabilities, kCapabilityAreaSize));
        }
        if (c.result == 0) {
            const uint8_t zero[kCapabilityAreaSize] = {};
            EXPECT_EQ(0, memcmp(zero, context->capabilities, kCapabilityAreaSize));
        }
    }
    // The 13 filler runs on the family-9 optimiser.
    Made old(9, 13);
    uint8_t expected[kCapabilityAreaSize] = {};
    BackendContext context;
    SetCapabilitiesPlatform13B(expected, &context, 0, 0);
    EXPECT_EQ(0, memcmp(expected, old.optimizer->GetBackendContext()->capabilities,
                        kCapabilityAreaSize));
}

TEST(ILOptimizerObject, UnknownCoreFamiliesMakeNothing) {
    for (uint32_t family : {8u, 13u}) {
        Made m(family, 16);
        EXPECT_EQ(m.result, 0u);
        EXPECT_EQ(m.optimizer, nullptr);
    }
}

TEST(ILOptimizerObject, RowChecks) {
    struct Case {
        const char* what;
        uint32_t word;
        uint32_t value;
        bool passes;
    };
    const Case cases[] = {
        {"counts of 15 in 0-15", 22, 15, true},
        {"count of 16 in 0-15", 23, 16, false},
        {"range 2 reversed", 4, 1, false},
        {"range 4 from 40 to 39", 13, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows rows;
        rows.rows[3].words[c.word] = c.value;
        if (c.word == 13) rows.rows[3].words[14] = 39;
        if (c.word == 22) rows.rows[3].words[23] = 15;
        Made m(11, 16, nullptr, rows);
        EXPECT_EQ(m.result, c.passes ? 1u : 0u);
        EXPECT_EQ(m.optimizer != nullptr, c.passes);
    }
    // Five one-index ranges and zero counts pass; the sums wrap at 32 bits.
    Rows single;
    for (ResourceLayoutRow& row : single.rows) {
        const uint32_t firsts[] = {1, 4, 6, 13, 15};
        for (uint32_t w : firsts) row.words[w] = row.words[w + 1] = 7;
        row.words[22] = row.words[23] = 0;
    }
    EXPECT_EQ(Made(11, 16, nullptr, single).result, 1u);
    Rows wrap;
    wrap.rows[0].words[1] = 1;
    wrap.rows[0].words[2] = 10;
    wrap.rows[0].words[22] = 0xFFFFFFFFu;
    wrap.rows[0].words[23] = 9;
    EXPECT_EQ(Made(11, 16, nullptr, wrap).result, 1u);
}

// Every word of the six default rows, and the emitter's view of them: a
// decoder that read another word would place some resource elsewhere.
TEST(ILOptimizerObject, DefaultLayoutTable) {
    using R = ResourceLayoutRow;
    struct Word {
        uint32_t index;
        uint32_t value;
    };
    const Word words[] = {
        {R::kBindingTableSize, 72},
        {R::kBaseA, 0},
        {R::kLastA, 15},
        {R::kStreamOutputFirst, 0},
        {R::kStreamOutputLast, 0},
        {R::kBaseB, 40},
        {R::kLastB, 71},
        {R::kBaseC, 0},
        {R::kBaseD, 0},
        {R::kBaseE, 0},
        {R::kFragmentOutputBase, 32},
        {R::kFragmentOutputLast, 39},
        {R::kBaseG, 16},
        {R::kLastG, 31},
        {R::kFragmentOutputDefault, 32},
        {R::kValueH, 0},
        {R::kValueI, 0},
        {R::kExtraConstantBufferEntry, 0},
        {R::kExtraConstantTableEntry, 15},
        {R::kRangeGCount, 0},
    };
    const R* table = DefaultResourceLayoutTable();
    for (uint32_t t = 0; t < ILOptimizer::kProgramTypes; ++t) {
        SCOPED_TRACE(t);
        uint32_t named = 0;
        for (const Word& w : words) {
            EXPECT_EQ(table[t].words[w.index], w.value) << "word " << w.index;
            named |= 1u << w.index;
        }
        // Words no reader names stay 0; value F is the compute row's 254.
        EXPECT_EQ(table[t].words[R::kValueF], t == 5 ? 254u : 0u);
        for (uint32_t i = 0; i < R::kWords; ++i) {
            if ((named & (1u << i)) == 0 && i != R::kValueF) {
                EXPECT_EQ(table[t].words[i], 0u) << i;
            }
        }

        const EmitterLayoutRow view = DecodeEmitterLayoutRow(table[t].words);
        EXPECT_EQ(view.bindingTableSize, 72u);
        EXPECT_EQ(view.baseA, 0u);
        EXPECT_EQ(view.baseB, 40u);
        EXPECT_EQ(view.baseC, 0u);
        EXPECT_EQ(view.baseD, 0u);
        EXPECT_EQ(view.baseE, 0u);
        EXPECT_EQ(view.baseG, 16u);
        EXPECT_EQ(view.valueF, t == 5 ? 254u : 0u);
        EXPECT_EQ(view.fragmentOutputBase, 32u);
        EXPECT_EQ(view.fragmentOutputDefault, 32u);
        EXPECT_EQ(view.rangeBLast, 71u);
        EXPECT_EQ(view.rangeGLast, 31u);
        EXPECT_EQ(SurfaceIndexBound(view), 15u);
    }
    // The default rows pass the creation checks, and an optimiser made
    // without rows holds the same table.
    Made made(9, 15);
    ASSERT_EQ(made.result, 1u);
    ILOptimizer plain;
    for (uint32_t t = 0; t < ILOptimizer::kProgramTypes; ++t) {
        EXPECT_EQ(std::memcmp(made.optimizer->GetStageResourceLayouts()[t].words, table[t].words,
                              sizeof(table[t].words)),
                  0);
        EXPECT_EQ(std::memcmp(plain.GetStageResourceLayouts()[t].words, table[t].words,
                              sizeof(table[t].words)),
                  0);
    }
}

TEST(ILOptimizerObject, OptionMasksClientClassAndAccessors) {
    const uint8_t all[3] = {0xFE, 0xFF, 0xFF};
    Made nine(9, 15, all);
    Made eleven(11, 16, all);
    EXPECT_EQ(nine.optimizer->GetBackendContext()->options[1], 0xFF);
    EXPECT_EQ(nine.optimizer->GetBackendContext()->options[2], 0x06);
    EXPECT_EQ(eleven.optimizer->GetBackendContext()->options[1], 0x7F);
    EXPECT_EQ(eleven.optimizer->GetBackendContext()->options[2], 0x01);
    EXPECT_EQ(eleven.optimizer->GetBackendContext()->options[3], 0x00);
    for (auto [mode, cls] : {std::pair{0, 1}, {1, 2}, {2, 3}, {3, 1}}) {
        Made m(11, 16, nullptr, Rows(), mode);
        EXPECT_EQ(m.optimizer->GetClientClass(), cls);
        EXPECT_EQ(m.optimizer->GetClientMode(), mode);
    }
    EXPECT_EQ(eleven.optimizer->GetLayoutRangeSize(0), 16u);
    EXPECT_EQ(eleven.optimizer->GetLayoutRangeSize(6), 0u);
    BackEndPlatformRecord copy;
    EXPECT_EQ(eleven.optimizer->GetPlatformRecord(&copy), &copy);
    EXPECT_EQ(copy.platform, 16);
    EXPECT_EQ(eleven.optimizer->GetStageResourceLayouts()[5].words[2], 15u);
    // The family-11 limits serve the next family.
    Made next(kNextCoreFamily, 16), plain(11, 16);
    EXPECT_EQ(0, memcmp(next.optimizer->GetDeviceLimits()->w, plain.optimizer->GetDeviceLimits()->w,
                        sizeof(DeviceLimits::w)));
}

TEST(ILOptimizerObject, ReleaseDropsOneReference) {
    Made m(11, 16);
    ILOptimizer* second = m.optimizer;
    ++second->refCount;
    ReleaseILOptimizer(&second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(m.optimizer->refCount, 1);
    ILOptimizer* none = nullptr;
    ReleaseILOptimizer(&none);
    EXPECT_EQ(none, nullptr);
}

TEST(CapabilityFillers, RevisionsMasksAndSpecialBits) {
    EXPECT_EQ(CapabilityRuleCount(), 313u);
    for (auto [revision, byte43] :
         {std::pair{0, 0x7F}, {2, 0x44}, {16, 0x7F}, {28, 0x44}, {34, 0x44}})
        EXPECT_EQ(Area(SetCapabilities16, revision).bytes[43], byte43) << revision;
    EXPECT_EQ(Area(SetCapabilities16, 1, 0x80).bytes[71], 0x11);
    EXPECT_EQ(Area(SetCapabilities16, 1, 0x00).bytes[71], 0x01);
    EXPECT_EQ(Area(SetCapabilities16, 0, 0, 0x2).bytes[127] & 0x04, 0x04);
    EXPECT_EQ(Area(SetCapabilities15B, 4).bytes[38], 0x8D);
    EXPECT_EQ(Area(SetCapabilities15B, 5).bytes[38], 0xCD);
    EXPECT_EQ(Area(SetCapabilities20, 0, 0, 0x100).bytes[63], 0x00);
    EXPECT_EQ(Area(SetCapabilities20, 0, 0, 0x01).bytes[63], 0x08);
    EXPECT_EQ(Area(SetCapabilities15A, 0).bytes[6], 0x04);
    EXPECT_EQ(Area(SetCapabilities15A, 3).bytes[124], 0x03);
    EXPECT_EQ(Area(SetCapabilities17, 0).bytes[126], 0x85);
    for (uint16_t revision : {0, 5, 31}) {
        const Area a(SetCapabilities18A, revision, 1), b(SetCapabilities18B, revision, 0);
        EXPECT_EQ(0, memcmp(a.bytes, b.bytes, sizeof a.bytes));
        EXPECT_EQ(a.bytes[113], 0x01);
    }
}

TEST(CapabilityFillers, TouchNothingOutsideTheArea) {
    const CapabilityFiller fillers[] = {SetCapabilities15A, SetCapabilities15B, SetCapabilities16,
                                        SetCapabilities17,  SetCapabilities18A, SetCapabilities20};
    for (CapabilityFiller fill : fillers) {
        BackendContext context;
        context.options[0] = 0x81;
        for (uint16_t revision = 0; revision < 32; ++revision)
            fill(context.capabilities, &context, revision, 0, 0xFFFFFFFFu);
        EXPECT_EQ(context.options[0], 0x81);
        EXPECT_EQ(context.options[1], 0);
        EXPECT_EQ(context.optionsPointer, nullptr);
    }
}

}  // namespace
