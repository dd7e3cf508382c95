// The SIMD sampler messages: the payload in source order, fixed or register
// surface and sampler, the response split and the failures of the shared
// rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "compiler/native/simd_sampler_instruction.h"
#include "compiler/translate/simd_emit_operations.h"
#include "tests/compiler/translate/simd_bench.h"

namespace {

using simd_test::Bench;
using simd_test::BindVec4;

Kind18Instruction* Sampler(Bench& b, uint32_t n) {
    return static_cast<Kind18Instruction*>(b.At(n));
}

TEST(SimdEmitSamples, SampleGathersCoordinatesAndNamesFixedIndices) {
    Bench b(8, 1, 1);
    SimdValue d, coords;
    BindVec4(d, b.context, 10, 2);
    BindVec4(coords, b.context, 40, 2);
    SimdOperand dst, xy, surface, sampler;
    dst.InitDest(&d);
    xy.InitSource(&coords);
    surface.InitImmediate(3);
    sampler.InitImmediate(2);
    SimdSampleDesc r;
    r.coordinateCount = 2;
    r.wordA = 1;
    r.flagNibble = 0x5;
    EmitSimdSampleMessage(&b.translator, 398, &dst, nullptr, r, &xy, &surface, nullptr, &sampler,
                          nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(b.context.Ok());
    // The message into the scratch value (destination 1 the payload), then
    // its split into the four components.
    EXPECT_EQ(b.Dump(),
              "k18 op398 w8 g0 dst=r100<4>,r0<3> src=r40,r42,r0\n"
              "k2 op49 w8 g0 dst=r10,r12,r14,r16 src=r100<4>\n");
    EXPECT_EQ(Sampler(b, 0)->GetSurfaceIndex(), 3u);
    EXPECT_EQ(Sampler(b, 0)->GetSamplerIndex(), 2u);
    EXPECT_EQ(Sampler(b, 0)->GetOffsetU(), 1u);
    EXPECT_EQ(b.translator.sampleMessageCounter, 1u);
    coords.ReleaseSlot();
    d.ReleaseSlot();
}

TEST(SimdEmitSamples, SharedRulesFailTheContextAndKeepTheCounter) {
    struct Case {
        const char* what;
        uint8_t mask;
        bool uniformSampler;
    };
    const Case cases[] = {
        {"a response is always four components", 0x7, true},
        {"a sampler per channel", 0xF, false},
    };
    for (const Case& k : cases) {
        Bench b(8, 1, 1);
        SimdValue d, coords, s;
        BindVec4(d, b.context, 10, 2);
        BindVec4(coords, b.context, 40, 2);
        BindVec4(s, b.context, 60, 1);
        s.SetUniform(k.uniformSampler);
        SimdOperand dst, xy, surface, sampler;
        dst.InitDest(&d);
        dst.maskOrSwizzle = k.mask;
        xy.InitSource(&coords);
        surface.InitImmediate(0);
        sampler.InitSource(&s);
        SimdSampleDesc r;
        r.coordinateCount = 2;
        EmitSimdSampleMessage(&b.translator, 398, &dst, nullptr, r, &xy, &surface, nullptr,
                              &sampler, nullptr, nullptr, nullptr, nullptr);
        EXPECT_FALSE(b.context.Ok()) << k.what;
        EXPECT_EQ(b.translator.sampleMessageCounter, 0u) << k.what;
        s.ReleaseSlot();
        coords.ReleaseSlot();
        d.ReleaseSlot();
    }
}

TEST(SimdEmitSamples, OffsetSampleWithThreeCoordinatesRunsEightWidePasses) {
    Bench b(16, 2, 1);
    SimdValue d, coords, offsets;
    BindVec4(d, b.context, 10, 2);
    BindVec4(coords, b.context, 40, 2);
    BindVec4(offsets, b.context, 70, 2);
    SimdOperand dst, xyz, pair, surface, sampler;
    dst.InitDest(&d);
    xyz.InitSource(&coords);
    pair.InitSource(&offsets);
    surface.InitImmediate(300);  // too large: the index stays unset
    sampler.InitImmediate(1);
    SimdSampleDesc r;
    r.coordinateCount = 3;
    EmitSimdSampleMessage(&b.translator, 435, &dst, nullptr, r, &xyz, &surface, &pair, &sampler,
                          nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(b.context.Ok());
    // One 8-channel message per group, the coordinates and the pair in
    // registers; each answers its own 8-channel block (four registers, apart
    // from the other's), which its own move unpacks into that group's
    // registers of the destination (written as a new plane of the value: the
    // lower group's x to w in the even registers, the upper's in the odd).
    EXPECT_EQ(b.Dump(),
              "k18 op435 w8 g0 dst=r100<4>,r0<7> src=r40,r42,r44,r70,r72,r0,r0\n"
              "k2 op49 w8 g0 dst=r112,r114,r116,r118 src=r100<4>\n"
              "k18 op435 w8 g1 dst=r120<4>,r0<7> src=r41,r43,r45,r71,r73,r0,r0\n"
              "k2 op49 w8 g1 dst=r113,r115,r117,r119 src=r120<4>\n");
    EXPECT_EQ(Sampler(b, 0)->GetSurfaceIndex(), 0u);
    offsets.ReleaseSlot();
    coords.ReleaseSlot();
    d.ReleaseSlot();
}

// The compare messages with bias (409) and with a level (410) carry the
// coordinates, the reference and the bias or level; from four coordinates
// on, a 16-channel program sends them as one 8-channel message per half
// (each half's registers), each answering its own 8-channel block that
// its own move unpacks into that half's registers of the destination.
// Below four, one 16-channel message carries the whole payload.
TEST(SimdEmitSamples, CompareSamplesFromFourCoordinatesRunEightWidePasses) {
    struct Case {
        uint32_t opcode;
        uint32_t coordinates;
        const char* dump;  // empty: one 16-channel message and its split
    };
    const Case cases[] = {
        {409, 4,
         "k18 op409 w8 g0 dst=r100<4>,r0<7> src=r40,r42,r44,r46,r60,r70,r0\n"
         "k2 op49 w8 g0 dst=r112,r114,r116,r118 src=r100<4>\n"
         "k18 op409 w8 g1 dst=r120<4>,r0<7> src=r41,r43,r45,r47,r61,r71,r0\n"
         "k2 op49 w8 g1 dst=r113,r115,r117,r119 src=r120<4>\n"},
        {410, 4,
         "k18 op410 w8 g0 dst=r100<4>,r0<7> src=r40,r42,r44,r46,r60,r70,r0\n"
         "k2 op49 w8 g0 dst=r112,r114,r116,r118 src=r100<4>\n"
         "k18 op410 w8 g1 dst=r120<4>,r0<7> src=r41,r43,r45,r47,r61,r71,r0\n"
         "k2 op49 w8 g1 dst=r113,r115,r117,r119 src=r120<4>\n"},
        {409, 3, ""},
        {410, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.opcode << " with " << c.coordinates);
        Bench b(16, 2, 1);
        SimdValue d, coords, reference, bias;
        BindVec4(d, b.context, 10, 2);
        BindVec4(coords, b.context, 40, 2);
        BindVec4(reference, b.context, 60, 2);
        BindVec4(bias, b.context, 70, 2);
        SimdOperand dst, xyzw, ref, lod, surface, sampler;
        dst.InitDest(&d);
        xyzw.InitSource(&coords);
        ref.InitSource(&reference);
        lod.InitSource(&bias);
        surface.InitImmediate(1);
        sampler.InitImmediate(1);
        SimdSampleDesc r;
        r.coordinateCount = c.coordinates;
        EmitSimdSampleMessage(&b.translator, c.opcode, &dst, nullptr, r, &xyzw, &surface, nullptr,
                              &sampler, &ref, &lod, nullptr, nullptr);
        ASSERT_TRUE(b.context.Ok());
        const std::string dump = b.Dump();
        if (c.dump[0] != '\0') {
            EXPECT_EQ(dump, c.dump);
        } else {
            const std::string first = "k18 op" + std::to_string(c.opcode) + " w16 g0 ";
            EXPECT_EQ(dump.compare(0, first.size(), first), 0) << dump;
            EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 2) << dump;
        }
        bias.ReleaseSlot();
        reference.ReleaseSlot();
        coords.ReleaseSlot();
        d.ReleaseSlot();
    }
}

TEST(SimdEmitSamples, FetchQueryAndPlainMessages) {
    Bench b(8, 1, 1);
    SimdValue d, coords, s, lv;
    BindVec4(d, b.context, 10, 2);
    BindVec4(coords, b.context, 40, 2);
    BindVec4(s, b.context, 60, 1);
    BindVec4(lv, b.context, 80, 2);
    s.SetUniform(true);
    SimdOperand dst, xyz, surface, fixed, level;
    dst.InitDest(&d);
    xyz.InitSource(&coords);
    surface.InitSource(&s);
    fixed.InitImmediate(4);
    level.InitSource(&lv);
    SimdSampleDesc r;
    r.type = 5;
    r.responseByte = 1;
    // The load of IL 285 (IR 436): three coordinates, the register surface,
    // the level.
    EmitSimdLoadMessage(&b.translator, 285, &dst, r, &xyz, &surface, &level, nullptr);
    // IR 399: one coordinate at the current component and a fixed surface.
    EmitSimdMessageOpcode399(&b.translator, &dst, r, &xyz, &fixed, nullptr);
    // IR 417 with a register surface; any other opcode names surface 0.
    EmitSimdKind18Message(&b.translator, 417, &dst, r, &surface, nullptr);
    EmitSimdKind18Message(&b.translator, 418, &dst, r, &fixed, nullptr);
    ASSERT_TRUE(b.context.Ok());
    EXPECT_EQ(b.Dump(),
              "k18 op436 w8 g0 dst=r100<4>,r0<4> src=r40,r42,r44,r60:s,r80\n"
              "k2 op49 w8 g0 dst=r10,r12,r14,r16 src=r100<4>\n"
              "k18 op399 w8 g0 dst=r112<4>,r0<2> src=r40,r0\n"
              "k2 op49 w8 g0 dst=r10,r12,r14,r16 src=r112<4>\n"
              "k18 op417 w8 g0 dst=r124<4>,r0 src=r60:s,r0\n"
              "k2 op49 w8 g0 dst=r10,r12,r14,r16 src=r124<4>\n"
              "k18 op418 w8 g0 dst=r136<4>,r0 src=r0\n"
              "k2 op49 w8 g0 dst=r10,r12,r14,r16 src=r136<4>\n");
    EXPECT_EQ(Sampler(b, 2)->GetSurfaceIndex(), 4u);
    EXPECT_EQ(Sampler(b, 6)->GetSurfaceIndex(), 0u);
    // A negated coordinate is refused.
    xyz.modifiers = 1;
    EmitSimdLoadMessage(&b.translator, 284, &dst, r, &xyz, &surface, nullptr, nullptr);
    EXPECT_FALSE(b.context.Ok());
    lv.ReleaseSlot();
    s.ReleaseSlot();
    coords.ReleaseSlot();
    d.ReleaseSlot();
}

// A sample-count query asked of an image (its binding in the image range)
// and one asked of the texture at the same index differ only in that flag:
// they are different operations, so merging equal operations keeps both;
// two queries of the same image are one operation.
TEST(SimdEmitSamples, QueriesOfTheImageAndTextureRangesAreDifferentOperations) {
    Bench b(8, 1, 1);
    SimdValue d;
    BindVec4(d, b.context, 10, 2);
    SimdOperand dst, fixed;
    dst.InitDest(&d);
    fixed.InitImmediate(2);
    SimdSampleDesc texture;
    texture.coordinateCount = 5;
    texture.responseByte = 1;
    texture.flagNibble = 0x8;
    SimdSampleDesc image = texture;
    image.imageSurface = 1;
    EmitSimdKind18Message(&b.translator, 417, &dst, texture, &fixed, nullptr);
    EmitSimdKind18Message(&b.translator, 417, &dst, image, &fixed, nullptr);
    EmitSimdKind18Message(&b.translator, 417, &dst, image, &fixed, nullptr);
    ASSERT_TRUE(b.context.Ok());
    Kind18Instruction* ofTexture = Sampler(b, 0);
    Kind18Instruction* ofImage = Sampler(b, 2);
    Kind18Instruction* again = Sampler(b, 4);
    EXPECT_FALSE(ofTexture->UsesLayoutBaseB());
    EXPECT_TRUE(ofImage->UsesLayoutBaseB());
    EXPECT_EQ(ofTexture->GetSurfaceIndex(), ofImage->GetSurfaceIndex());
    EXPECT_FALSE(ofTexture->IsSameOperation(ofImage));
    EXPECT_FALSE(ofImage->IsSameOperation(ofTexture));
    EXPECT_TRUE(ofImage->IsSameOperation(again));
    d.ReleaseSlot();
}

TEST(SimdEmitSamples, VariantPayloadsByType) {
    Bench b(8, 1, 1);
    SimdValue d, coords, dx, dy, e;
    BindVec4(d, b.context, 10, 2);
    BindVec4(coords, b.context, 40, 2);
    BindVec4(dx, b.context, 60, 2);
    BindVec4(dy, b.context, 70, 2);
    BindVec4(e, b.context, 80, 2);
    SimdOperand dst, xyz, x, y, extra, surface, sampler;
    dst.InitDest(&d);
    xyz.InitSource(&coords);
    x.InitSource(&dx);
    y.InitSource(&dy);
    extra.InitSource(&e);
    surface.InitImmediate(1);
    sampler.InitImmediate(1);
    SimdSampleDesc r;
    r.coordinateCount = 3;
    r.byteB = 1;  // an array: the derivative series lose the layer
    EmitSimdSampleMessageVariant(&b.translator, 409, &dst, r, &xyz, &surface, &sampler, &x, &y,
                                 nullptr, nullptr, nullptr, nullptr);
    // Type 8: the w of both series, the w of the coordinates, then extra B
    // (ds/dx, ds/dy, dt/dx, dt/dy) in the order x, y, z, w, z, w: the pairs
    // of u, v and r of a four-coordinate payload.
    r.type = 8;
    EmitSimdSampleMessageVariant(&b.translator, 409, &dst, r, &xyz, &surface, &sampler, &x, &y,
                                 nullptr, &extra, nullptr, nullptr);
    ASSERT_TRUE(b.context.Ok());
    // The sources stop at the message's own count (six here).
    EXPECT_EQ(b.Dump(),
              "k18 op409 w8 g0 dst=r100<4>,r0<6> src=r40,r42,r44,r60,r62,r70\n"
              "k2 op49 w8 g0 dst=r10,r12,r14,r16 src=r100<4>\n"
              "k18 op409 w8 g0 dst=r112<4>,r0<6> src=r66,r76,r46,r80,r82,r84\n"
              "k2 op49 w8 g0 dst=r10,r12,r14,r16 src=r112<4>\n");
    EXPECT_EQ(b.translator.sampleMessageCounter, 2u);
    e.ReleaseSlot();
    dy.ReleaseSlot();
    dx.ReleaseSlot();
    coords.ReleaseSlot();
    d.ReleaseSlot();
}

}  // namespace
