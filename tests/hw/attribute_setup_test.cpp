// The attribute-setup entries pair each fragment input with the slot of the
// previous stage's vertex entry that holds the same IL register, whatever
// the two stages' orders; an input nothing writes reads the constant 0, and
// kernels that do not know their registers pair input i with output i.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gl/core/gl_context.h"
#include "hw/hw_context.h"
#include "hw/hw_state_shadow.h"
#include "hw/stage_kernel.h"

namespace {

constexpr uint16_t kConstantZero = 0xF000;

uint16_t Entry(const HwStateShadow& s, uint32_t i) {
    return static_cast<uint16_t>(s.attributeSetup[2 + i / 2] >> (16 * (i % 2)));
}

// The entries of two fragment inputs, at the registers of `inputMask`,
// behind a vertex stage writing the registers of `outputMask` into
// `outputs` slots; `dword1` the setup's first dword before.
HwStateShadow BuildTwoInputEntries(StageKernel* fragment, uint32_t outputs, uint32_t outputMask,
                                   uint32_t inputMask, uint32_t dword1, uint32_t overrideMask) {
    HwStateShadow shadow{};
    StageKernel vertex{};
    vertex.info.outputCount = outputs;
    vertex.info.outputRegisterMask = outputMask;
    vertex.info.ioRegistersKnown = 1;
    fragment->info.inputCount = 2;
    fragment->info.inputRegisterMask = inputMask;
    fragment->info.ioRegistersKnown = 1;
    shadow.attributeSetup[1] = dword1;
    HwContext hw{};
    hw.shadow = &shadow;
    hw.vertexKernel = &vertex;
    hw.fragmentKernel = fragment;
    hw.fragmentInputOverrideMask = overrideMask;
    HwContext::BuildAttributeSetupEntries(&hw, nullptr);
    hw.shadow = nullptr;
    hw.vertexKernel = hw.fragmentKernel = nullptr;
    return shadow;
}

TEST(AttributeSetupTest, InputsTakeTheSlotOfTheirRegister) {
    const struct {
        const char* name;
        bool known;
        uint32_t outputRegisters;  // vertex entry slots by ascending register
        uint32_t outputCount;
        uint32_t inputRegisters;  // fragment inputs by ascending register
        uint32_t inputCount;
        std::vector<uint16_t> entries;
    } cases[] = {
        // Position 0, colour 2, fog 6, texture coordinates 0 and 1 at 7, 8.
        {"fixed-function registers", true, 0x1C5, 5, 0x104, 2, {1, 4}},
        {"an input nothing writes", true, 0x185, 4, 0x284, 3, {1, 2, kConstantZero}},
        {"registers the linker shares", true, 0x7, 4, 0x6, 2, {1, 2}},
        {"fragment position only in the entry", true, 0x1, 2, 0x2, 1, {kConstantZero}},
        {"kernels without registers", false, 0, 2, 0, 3, {0, 1, kConstantZero}},
        // Twenty inputs at registers 1-20 of an entry of 21 slots: the count
        // field holds all twenty, the entries route the first sixteen.
        {"more inputs than entries", true, 0x1FFFFF, 21, 0x1FFFFE, 20,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HwStateShadow shadow{};
        StageKernel vertex{};
        StageKernel fragment{};
        vertex.info.outputCount = c.outputCount;
        vertex.info.outputRegisterMask = c.outputRegisters;
        vertex.info.ioRegistersKnown = c.known ? 1 : 0;
        fragment.info.inputCount = c.inputCount;
        fragment.info.inputRegisterMask = c.inputRegisters;
        fragment.info.ioRegistersKnown = c.known ? 1 : 0;
        HwContext hw{};
        hw.shadow = &shadow;
        hw.vertexKernel = &vertex;
        hw.fragmentKernel = &fragment;
        HwContext::BuildAttributeSetupEntries(&hw, nullptr);
        EXPECT_EQ((shadow.attributeSetup[1] >> 22) & 0x3F, c.inputCount);
        EXPECT_EQ((shadow.attributeSetup[1] >> 21) & 1, 1u);
        EXPECT_EQ((shadow.attributeSetup[1] >> 11) & 0x1F, (c.outputCount + 1) / 2);
        EXPECT_EQ((shadow.attributeSetup[1] >> 28) & 1, c.outputCount > 16 ? 1u : 0u);
        for (uint32_t i = 0; i < 16; ++i) {
            const uint16_t want = i < c.entries.size() ? c.entries[i] : kConstantZero;
            EXPECT_EQ(Entry(shadow, i), want) << "input " << i;
        }
        hw.shadow = nullptr;
        hw.vertexKernel = hw.fragmentKernel = nullptr;
    }
}

// With two-sided colours selected, an input read from the front colour of
// a front/back pair takes bit 6 (back faces read the next slot); other
// inputs, and every input without the selection, keep their plain slots.
TEST(AttributeSetupTest, TwoSidedColoursMarkTheFrontSlotOfEachPair) {
    auto context = std::make_unique<GLContext>();
    HwStateShadow shadow{};
    StageKernel vertex{};
    StageKernel fragment{};
    // Position 0, front and back primary 2 and 3, front and back
    // secondary 4 and 5, texture coordinate 0 at 7.
    vertex.info.outputCount = 6;
    vertex.info.outputRegisterMask = 0xBD;
    vertex.info.ioRegistersKnown = 1;
    vertex.info.colourPairMask = (1u << 1) | (1u << 3);
    fragment.info.inputCount = 3;
    fragment.info.inputRegisterMask = 0x94;  // primary, secondary, texture coordinate
    fragment.info.ioRegistersKnown = 1;
    HwContext hw{};
    hw.shadow = &shadow;
    hw.vertexKernel = &vertex;
    hw.fragmentKernel = &fragment;
    const struct {
        uint8_t twoSided;
        uint32_t pairs;
        std::vector<uint16_t> entries;
    } cases[] = {
        {0, vertex.info.colourPairMask, {1, 3, 5}},
        {1, vertex.info.colourPairMask, {1 | 0x40, 3 | 0x40, 5}},
        {1, 0, {1, 3, 5}},  // a kernel without colour pairs
    };
    for (const auto& c : cases) {
        context->fixedState.twoSidedColorBack = c.twoSided;
        vertex.info.colourPairMask = c.pairs;
        HwContext::BuildAttributeSetupEntries(&hw, context.get());
        for (uint32_t i = 0; i < 16; ++i) {
            const uint16_t want = i < c.entries.size() ? c.entries[i] : kConstantZero;
            EXPECT_EQ(Entry(shadow, i), want) << "input " << i << " two-sided " << int{c.twoSided};
        }
    }
    hw.shadow = nullptr;
    hw.vertexKernel = hw.fragmentKernel = nullptr;
}

// An input the kernel reads the point coordinates from, and that nothing
// writes, takes the point-coordinate constant source 0x06, with bit 12
// from the point-sprite origin (dword 1 bit 20); a point-sprite override
// of the same input keeps the constant 0 for the override mask to replace.
TEST(AttributeSetupTest, PointCoordinateInputsTakeTheirConstantSource) {
    const struct {
        const char* name;
        uint32_t origin, override;
        uint16_t entry;
    } cases[] = {
        {"upper-left", 0, 0, 0x0600},
        {"lower-left", 1u << 20, 0, 0x1600},
        {"overridden", 0, 1u << 1, kConstantZero},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A varying at register 1, the point coordinates at register 5.
        StageKernel fragment{};
        fragment.info.pointCoordInputMask = 0x20;
        const HwStateShadow shadow =
            BuildTwoInputEntries(&fragment, 2, 0x3, 0x22, c.origin, c.override);
        EXPECT_EQ(Entry(shadow, 0), 1u);
        EXPECT_EQ(Entry(shadow, 1), c.entry);
        EXPECT_EQ(Entry(shadow, 2), kConstantZero);
    }
}

// gl_PrimitiveID (input register 4 here) reads the primitive-id constant
// source when the previous stage does not write its register (a vertex
// stage), and the previous stage's slot when it does (a geometry stage
// writing gl_PrimitiveID).
TEST(AttributeSetupTest, PrimitiveIdInputsTakeTheirConstantSourceUnlessWritten) {
    const struct {
        const char* name;
        uint32_t outputs, outputMask;
        uint16_t entry;
    } cases[] = {
        {"not written", 2, 0x3, 0xF600},
        {"written", 3, 0x13, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StageKernel fragment{};
        fragment.info.primitiveIdInputMask = 0x10;
        const HwStateShadow shadow =
            BuildTwoInputEntries(&fragment, c.outputs, c.outputMask, 0x12, 0, 0);
        EXPECT_EQ(Entry(shadow, 0), 1u);
        EXPECT_EQ(Entry(shadow, 1), c.entry);
        EXPECT_EQ(Entry(shadow, 2), kConstantZero);
    }
}

}  // namespace
