// The attribute-setup entries pair each fragment input with the slot of the
// previous stage's vertex entry that holds the same IL register, whatever
// the two stages' orders; an input nothing writes reads the constant 0, and
// kernels that do not know their registers pair input i with output i.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hw/hw_context.h"
#include "hw/hw_state_shadow.h"
#include "hw/stage_kernel.h"

namespace {

constexpr uint16_t kConstantZero = 0xF000;

uint16_t Entry(const HwStateShadow& s, uint32_t i) {
    return static_cast<uint16_t>(s.attributeSetup[2 + i / 2] >> (16 * (i % 2)));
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
        for (uint32_t i = 0; i < 16; ++i) {
            const uint16_t want = i < c.entries.size() ? c.entries[i] : kConstantZero;
            EXPECT_EQ(Entry(shadow, i), want) << "input " << i;
        }
        hw.shadow = nullptr;
        hw.vertexKernel = hw.fragmentKernel = nullptr;
    }
}

}  // namespace
