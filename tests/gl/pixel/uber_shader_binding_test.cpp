// The uber shader's constant block on the compiled kernel of each core
// family: the parameter registers, then the call-site entries of the six
// selections where the kernel's subroutine layout places them; and the
// pixel-map surface its map bodies read, read back through a mapping.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "compiler/backend/compiled_kernel.h"
#include "compiler/backend/subroutine_layout.h"
#include "compiler/backend/variant_compile.h"
#include "gl/meta/context_resource_access.h"
#include "gl/meta/kernels/internal_kernel_table.h"
#include "gl/pixel/paths/pixel_map_surface.h"
#include "gl/pixel/paths/uber_shader_parameters.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_storage.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"
#include "tests/gl/core/draw_context_fixture.h"

namespace {

class UberShaderBindingTest : public DrawContextTest,
                              public ::testing::WithParamInterface<uint16_t> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenScreen("pelo7_uber_bind_", GetParam()));
        context_ = Create();
        ASSERT_NE(context_, nullptr);
        SetCurrentContext(context_);
    }
};

const SubroutineTableEntry* TableOf(const SubroutineLayout* layout, uint32_t id) {
    for (uint32_t i = 0; i < layout->usedLength; ++i) {
        const SubroutineTableEntry* entry = layout->entries.data[i];
        if (entry != nullptr && entry->tableId == id) return entry;
    }
    return nullptr;
}

TEST_P(UberShaderBindingTest, ParametersThenTheSelectedCallSiteEntries) {
    UberShaderParameters p{};
    auto* words = reinterpret_cast<uint32_t*>(&p.sourceMaxima);
    const uint32_t count = (sizeof(p) - sizeof(p.selections)) / 4;
    for (uint32_t i = 0; i < count; ++i) words[i] = 0x1000 + i;
    uint32_t expected[kUberShaderConstantBlockWords] = {};
    BuildUberShaderConstants(p, expected);

    FragmentKernel* kernel = nullptr;
    FragmentVariantResult* compiled = nullptr;
    FragmentVariantRecord* state = nullptr;
    ASSERT_EQ(GetInternalKernel(context_, 76, &kernel, &compiled, &state), 1);
    ASSERT_NE(compiled, nullptr);
    const SubroutineLayout* layout = compiled->subroutineLayout;
    ASSERT_NE(layout, nullptr);
    // One selector entry per interface, then one call-site entry each.
    const auto* header = reinterpret_cast<const CompiledKernelHeader*>(compiled->kernel);
    EXPECT_EQ(header->subroutineStorage / 16, 12u);
    // The kernel pushes the six call-site entries (constant buffer 15, all
    // four components) into its subroutine registers, last interface first.
    ASSERT_EQ(header->slotMapCount, 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(header->slotMap[i], (11 - i) << 8 | 0xFF) << i;

    // Two runs: first and last tables each interface may select.
    const uint32_t runs[2][6] = {{0, 14, 24, 26, 29, 39}, {100, 23, 85, 99, 101, 103}};
    uint32_t blocks[2][kUberShaderConstantBlockWords];
    for (int run = 0; run < 2; ++run) {
        const uint32_t* selections = runs[run];
        std::memcpy(p.selections, selections, sizeof(p.selections));
        uint32_t* block = blocks[run];
        std::memset(block, 0xAB, sizeof(blocks[run]));
        BindUberShaderParameters(context_, p, block);
        EXPECT_EQ(0, std::memcmp(block, expected, 14 * 16));
        for (uint32_t u = 0; u < 6; ++u) {
            SCOPED_TRACE(u);
            const SubroutineTableEntry* table = TableOf(layout, selections[u]);
            ASSERT_NE(table, nullptr);
            ASSERT_EQ(table->recordCount, 1u);
            // The layout puts interface u's one call site at entry 6 + u.
            bool found = false;
            for (auto* node = table->groups->Begin(); node != table->groups->End();
                 node = node->next) {
                if (node->value->slot != u) continue;
                found = true;
                ASSERT_EQ(node->value->callSiteCount, 1u);
                EXPECT_EQ(node->value->values[0], 4 * (6 + u));
            }
            EXPECT_TRUE(found);
            // Entry 6 + u is pushed by slot 5 - u.
            const uint32_t* r = block + 4 * (kUberShaderFirstSubroutineRegister + 5 - u);
            EXPECT_EQ(r[0], table->records[0]);
            EXPECT_EQ(r[1], table->records[1]);
            EXPECT_EQ(r[2], table->records[2]);
            EXPECT_EQ(r[3], 0u);
        }
    }
    // Different bodies are different call targets.
    EXPECT_NE(0, std::memcmp(blocks[0] + 4 * kUberShaderFirstSubroutineRegister,
                             blocks[1] + 4 * kUberShaderFirstSubroutineRegister, 6 * 16));
}

// The first `words` 32-bit words of level 0 of a surface.
std::vector<uint32_t> ReadBack(GLContext* context, TextureSurface* surface, uint32_t words) {
    SubresourceOffsetRequest request{};
    request.mode = 2;
    request.cubeFace = 7;
    EXPECT_EQ(SurfaceLayout::GetSubresourceOffset(surface->buffer->layout, &request), 0);
    ContextResourceAccess access(context);
    auto* base = static_cast<uint8_t*>(surface->Map(&access, kMapRead));
    std::vector<uint32_t> out(words);
    if (base == nullptr) return {};
    std::memcpy(out.data(), base + request.byteOffset, 4 * words);
    surface->Unmap();
    return out;
}

TEST_P(UberShaderBindingTest, PixelMapSurfacesHoldTheMapsOfTheirSelection) {
    ASSERT_NE(PixelMapSurfaceFormat(4), nullptr);
    EXPECT_EQ(PixelMapSurfaceFormat(4)->bitsPerTexel, 128);
    ASSERT_NE(PixelMapSurfaceFormat(1), nullptr);
    EXPECT_EQ(PixelMapSurfaceFormat(1)->bitsPerTexel, 32);

    std::vector<uint32_t> entries[kPixelMapCount];
    PixelMap maps[kPixelMapCount] = {};
    auto set = [&](int index, std::vector<uint32_t> values) {
        entries[index] = std::move(values);
        maps[index] = {static_cast<int32_t>(entries[index].size()), entries[index].data()};
    };
    auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    // Colour maps of sizes 3, 1, 0 and 2: channel k past map k's size is 0.
    set(kMapRToR, {f(0.5f), f(0.25f), f(1.0f)});
    set(kMapGToG, {f(0.75f)});
    set(kMapAToA, {f(0.125f), f(0.0f)});
    TextureSurface* colour = BuildPixelMapSurface(context_, 70, 7, maps);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->bitsPerElement, 128u);
    EXPECT_EQ(SurfaceLayout::GetWidth(colour->buffer->layout), 12u);
    EXPECT_EQ(SurfaceLayout::GetHeight(colour->buffer->layout), 1u);
    EXPECT_EQ(ReadBack(context_, colour, 12),
              (std::vector<uint32_t>{f(0.5f), f(0.75f), 0, f(0.125f),  //
                                     f(0.25f), 0, 0, f(0.0f),          //
                                     f(1.0f), 0, 0, 0}));
    ReleasePixelMapSurface(context_, &colour);
    EXPECT_EQ(colour, nullptr);

    // An index map of 256 entries: one 4 KiB row, every entry in order.
    std::vector<uint32_t> ramp(256);
    for (uint32_t i = 0; i < 256; ++i) ramp[i] = 255 - i;
    set(kMapIToI, ramp);
    set(kMapSToS, {7});
    TextureSurface* index = BuildPixelMapSurface(context_, 84, 0, maps);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->bitsPerElement, 32u);
    EXPECT_EQ(ReadBack(context_, index, 256), ramp);
    ReleasePixelMapSurface(context_, &index);
    // A non-index source reads the stencil map.
    TextureSurface* stencil = BuildPixelMapSurface(context_, 84, 7, maps);
    ASSERT_NE(stencil, nullptr);
    EXPECT_EQ(ReadBack(context_, stencil, 1), (std::vector<uint32_t>{7}));
    ReleasePixelMapSurface(context_, &stencil);

    // Index-to-colour maps all empty: no surface, the job cannot run.
    EXPECT_EQ(BuildPixelMapSurface(context_, 80, 0, maps), nullptr);
    TextureSurface* none = nullptr;
    ReleasePixelMapSurface(context_, &none);
}

INSTANTIATE_TEST_SUITE_P(Families, UberShaderBindingTest,
                         ::testing::Values(SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11,
                                           SIMK_ID_GEN12));

}  // namespace
