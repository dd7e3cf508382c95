// The hidden per-unit uniforms: the families and sampler dimension classes,
// one registration per unit and program, and the units and hidden uniforms
// each sampler element of a stage gets.
#include "OpenGL/source/core/resources/internal_uniforms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/program/stage_link_tables.h"

namespace {

using Words = std::vector<uint32_t>;

TEST(InternalUniforms, FamiliesAndDimensionClasses) {
    const HiddenUniformFamily* f = HiddenUniformFamilies();
    for (int32_t i = 0; i < kHiddenFamilyCount; ++i) {
        EXPECT_EQ(f[i].firstIndex, kFirstHiddenIndex + kHiddenUnitsPerFamily * i) << i;
    }
    EXPECT_STREQ(f[0].nameFormat, ":TI_RSF%d");
    EXPECT_STREQ(f[4].nameFormat, ":TI_SM1F%d");
    EXPECT_EQ(f[4].components, 4);
    EXPECT_EQ(f[7].componentType, 5124);
    EXPECT_STREQ(f[9].nameFormat, ":TBI_SI%d");
    EXPECT_EQ(f[9].components, 1);
    struct Case {
        int32_t code, dimension;
    } cases[] = {{5135, -1}, {5136, 0}, {5145, 11}, {5151, 2},  {5153, -1}, {5155, 0},
                 {5158, 4},  {5164, 2}, {5165, -1}, {5170, 4},  {5176, 2},  {5177, -1},
                 {5178, 8},  {5180, 8}, {5181, 5},  {5182, -1}, {5126, -1}};
    for (const Case& c : cases) EXPECT_EQ(SamplerDimensionClass(c.code), c.dimension) << c.code;
}

class InternalUniformsTest : public ::testing::Test {
  protected:
    InternalUniformsTest()
        : tables_(1 << 4, 3), manager_(RegisterManager::Create(4, tables_.setup)) {}

    uint32_t Sampler(int32_t code, int32_t elements = 1) {
        VariableDescriptor d;
        d.componentType = code;
        d.elementCount = elements;
        uint32_t number = 0;
        EXPECT_EQ(manager_->RegisterUniform("s" + std::to_string(count_++), d, nullptr, &number),
                  0);
        return number - kFirstUniform;
    }
    void Assign(uint32_t record, bool native = false) {
        AssignSamplerUnits(manager_.get(), &tables_.contextUniforms, record, native, &unit_);
    }
    const RegisterRecord& Record(uint32_t index) { return manager_->uniforms[index]; }

    StageLinkTables tables_;
    std::unique_ptr<RegisterManager> manager_;
    uint32_t unit_ = 0;
    int count_ = 0;
};

TEST_F(InternalUniformsTest, AnEmulatedIntegerSamplerGetsTheEightFamiliesOfItsUnit) {
    const uint32_t s = Sampler(5168);  // usampler2D
    Assign(s);
    ASSERT_EQ(Record(s).samplerElements.size(), 1u);
    const RegisterRecord::SamplerElement& e = Record(s).samplerElements[0];
    EXPECT_EQ(e.registerNumbers, (Words{396, 492, 588, 684, 780, 876, 972, 1068}));
    ASSERT_EQ(e.registerIds.size(), 8u);
    const char* names[] = {":TI_SF0",   ":TI_SMul2F0", ":TI_SI0",  ":TI_SM1F0",
                           ":TI_SM1I0", ":TI_PF0",     ":TI_BCI0", ":TI_CWF0"};
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(e.registerIds[k], kFirstUniform + 1 + k);
        const RegisterRecord& hidden = Record(static_cast<uint32_t>(1 + k));
        EXPECT_EQ(hidden.name, names[k]);
        EXPECT_EQ(hidden.uniformIndices, Words{e.registerNumbers[k]});
        EXPECT_EQ(hidden.layoutWords, Words{0xFF000000u});
        const int32_t index = static_cast<int32_t>(e.registerNumbers[k]);
        // The context's manager holds it at its index, the program's dirty
        // set names it.
        ASSERT_NE(tables_.contextUniforms.Record(index), nullptr);
        EXPECT_EQ(tables_.contextUniforms.Record(index)->key, names[k]);
        EXPECT_EQ(tables_.programUniforms.stateIds.count(index), 1u);
    }
    // ":TI_SI0" holds three integers, ":TI_SM1F0" four floats.
    EXPECT_EQ(Record(3).descriptor.componentType, 5124);
    EXPECT_EQ(Record(3).descriptor.vectorSize, 3);
    EXPECT_EQ(Record(4).descriptor.componentType, 5126);
    EXPECT_EQ(Record(4).descriptor.vectorSize, 4);
    EXPECT_EQ(manager_->hiddenTextureUniforms, 1);
    EXPECT_EQ(unit_, 1u);
}

TEST_F(InternalUniformsTest, WhichSamplersGetWhichFamilies) {
    struct Case {
        const char* what;
        int32_t code;
        bool native;
        Words indexes;  // of the element at unit 2
    } cases[] = {
        {"usampler2D, native", 5168, true, {}},
        {"sampler2DRect", 5151, false, {302}},
        {"isampler2DRect", 5164, false, {398, 494, 590, 686, 782, 878, 974, 1070, 302}},
        {"usamplerCube", 5170, false, {}},
        {"isamplerBuffer", 5179, false, {1166}},
        {"sampler2D", 5137, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager_.reset(RegisterManager::Create(4, tables_.setup));
        unit_ = 2;  // the third sampler element of the stage
        const uint32_t s = Sampler(c.code);
        Assign(s, c.native);
        EXPECT_EQ(unit_, 3u);
        if (c.indexes.empty()) {
            EXPECT_TRUE(Record(s).samplerElements.empty() ||
                        Record(s).samplerElements[0].registerNumbers.empty());
            EXPECT_EQ(manager_->uniforms.size(), 1u);
            continue;
        }
        ASSERT_EQ(Record(s).samplerElements.size(), 1u);
        EXPECT_EQ(Record(s).samplerElements[0].registerNumbers, c.indexes);
    }
}

TEST_F(InternalUniformsTest, ArrayElementsTakeSuccessiveUnitsAndUnitsRegisterOnce) {
    const uint32_t s = Sampler(5156, 3);  // isampler2D[3]
    Assign(s);
    ASSERT_EQ(Record(s).samplerElements.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const Words& n = Record(s).samplerElements[i].registerNumbers;
        ASSERT_EQ(n.size(), 8u);
        EXPECT_EQ(n.front(), 396 + i);
        EXPECT_EQ(n.back(), 1068 + i);
    }
    EXPECT_EQ(manager_->uniforms.size(), 1u + 24u);

    // The size uniform of unit 5, twice: one record, the same number.
    const HiddenUniformFamily& size = HiddenUniformFamilies()[1];
    Words ids, indexes;
    EXPECT_EQ(
        RegisterInternalUniform(manager_.get(), &tables_.contextUniforms, 5, size, &ids, &indexes),
        0);
    EXPECT_EQ(
        RegisterInternalUniform(manager_.get(), &tables_.contextUniforms, 5, size, &ids, &indexes),
        0);
    EXPECT_EQ(manager_->uniforms.size(), 1u + 24u + 1u);
    EXPECT_EQ(indexes, (Words{401, 401}));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_EQ(Record(ids[0] - kFirstUniform).name, ":TI_SF5");

    // Unit 96 is past every family.
    EXPECT_EQ(
        RegisterInternalUniform(manager_.get(), &tables_.contextUniforms, 96, size, &ids, &indexes),
        3);
    EXPECT_EQ(indexes.size(), 2u);
    unit_ = 96;
    const uint32_t late = Sampler(5151);
    Assign(late);
    EXPECT_TRUE(Record(late).samplerElements.empty());
}

}  // namespace
