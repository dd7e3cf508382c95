// The compile driver root: the input slot set, scratch sizes, the binding
// table, joining code with its continuation jumps, and the constant payload.
#include "compiler/backend/compile_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/input_slot_set.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/ir/register_layout_types.h"
#include "tests/compiler/backend/backend_test_support.h"

// The continuation placeholder of a family, built as the driver builds it.
std::vector<uint8_t> Placeholder(uint32_t family, uint32_t destinationClass);
std::vector<uint8_t> GuardPlaceholder(uint32_t family, uint32_t destinationClass, uint32_t flag);

namespace {

using backend_test::Device;

TEST(InputSlotSet, AddsOnceRemovesLazilyAndCompacts) {
    InputSlotSet set(96);
    ASSERT_TRUE(set.IsUsable());
    EXPECT_EQ(set.Sentinel(), 128u);
    set.Add(5);
    set.Add(5);
    set.Add(7);
    EXPECT_EQ(set.Count(), 2u);
    EXPECT_TRUE(set.Contains(5));
    EXPECT_FALSE(set.Contains(6));
    set.Add(96);  // outside the capacity
    EXPECT_EQ(set.Count(), 2u);
    set.Remove(5);
    EXPECT_FALSE(set.Contains(5));
    EXPECT_EQ(set.Count(), 2u);  // the dense entry waits for compaction
    set.Compact();
    EXPECT_EQ(set.Count(), 1u);
    EXPECT_EQ(set.DenseAt(0), 7u);
    EXPECT_TRUE(set.Contains(7));
    set.Clear();
    EXPECT_EQ(set.Count(), 0u);
    EXPECT_FALSE(set.Contains(7));
}

TEST(InputSlotSet, FullSetCompactsBeforeAdding) {
    InputSlotSet set(4);
    for (uint32_t m = 0; m < 4; ++m) set.Add(m);
    set.Remove(1);
    set.Add(2);  // present: no change
    EXPECT_EQ(set.Count(), 4u);
    set.Add(3);
    set.Remove(0);
    set.Add(1);  // full: compaction makes room
    EXPECT_TRUE(set.Contains(1));
    EXPECT_TRUE(set.Contains(2));
    EXPECT_TRUE(set.Contains(3));
    EXPECT_FALSE(set.Contains(0));
    EXPECT_EQ(set.Count(), 3u);
}

// A driver with a program and a limits record of its own.
class TestDriver : public CompileDriver {
  public:
    TestDriver(const BackendContext* context, const uint32_t* limits,
               const BackEndPlatformRecord& platform, BackEndProgram* program)
        : CompileDriver(context, limits, platform), program(program) {}
    BackEndProgram* GetProgram() override { return program; }
    BackEndProgram* program;
};

std::vector<uint32_t> Limits() {
    std::vector<uint32_t> limits(64, 0);
    limits[kLimitRegisterBudget] = 128;
    limits[kLimitRegisterBytes] = 32;
    limits[kLimitMinimumScratch] = 1024;
    limits[kLimitKernelAlignment] = 64;
    return limits;
}

BackEndPlatformRecord Platform(uint32_t family) {
    BackEndPlatformRecord p;
    p.coreFamily = family;
    p.platform = backend_test::DefaultProductOf(family);
    return p;
}

TEST(CompileDriver, ScratchSizeIsTheMinimumTimesAPowerOfTwo) {
    const std::vector<uint32_t> limits = Limits();
    TestDriver driver(nullptr, limits.data(), Platform(9), nullptr);
    const struct {
        uint32_t bytes, size;
    } cases[] = {{0, 0}, {32, 1024}, {1024, 1024}, {1025, 2048}, {1280, 2048}, {5000, 8192}};
    for (const auto& c : cases) EXPECT_EQ(ComputeScratchSize(&driver, c.bytes), c.size) << c.bytes;
}

struct Vertex {
    explicit Vertex(ILOptimizer* parent) { CreateBackEndVertexProgram(parent, 3, &p); }
    ~Vertex() { ReleaseBackEndVertexProgram(&p); }
    BackEndVertexProgram* p = nullptr;
};

TEST(CompileDriver, BindingTableSizeAndBlockMask) {
    for (uint32_t family : {9u, 10u, 12u}) {
        Device device(family);
        Vertex v(&device.optimizer);
        ASSERT_NE(v.p, nullptr);
        const std::vector<uint32_t> limits = Limits();
        TestDriver driver(device.optimizer.GetBackendContext(), limits.data(), Platform(family),
                          v.p);
        driver.UpdateBindingTable();
        EXPECT_EQ(driver.GetBindingTableSize(), 0u);  // no resources
        EXPECT_EQ(driver.GetBindingTableBlockMask(), 0u);

        uint32_t row[25];
        ASSERT_TRUE(DriverLayoutRow(v.p, 0, row));
        v.p->DeclareTexture(3, 4, 4);
        v.p->DeclareTexture(40, 4, 4);
        driver.UpdateBindingTable();
        const uint32_t high = row[kRowRangeEFirst] + 40;
        EXPECT_EQ(driver.GetBindingTableSize(), high + 1);
        uint32_t mask = 0;
        for (uint32_t b = (row[kRowRangeEFirst] + 3) / 32; b <= high / 32; ++b) mask |= 1u << b;
        EXPECT_EQ(driver.GetBindingTableBlockMask(), family == 9 ? 0u : mask);
    }
}

TEST(CompileDriver, AppendCodeJoinsAndPatchesPlaceholders) {
    for (uint32_t family : {9u, 11u}) {
        const std::vector<uint32_t> limits = Limits();
        TestDriver driver(nullptr, limits.data(), Platform(family), nullptr);
        ChunkedBuffer first, second, empty;
        first.AddReference();
        second.AddReference();
        // Three instructions, the second of them the placeholder.
        const std::vector<uint8_t> placeholder = Placeholder(family, 0xC0);
        const std::vector<uint8_t> jump = Placeholder(family, 0xA0);
        ASSERT_EQ(placeholder.size(), 16u);
        uint8_t* a = first.Reserve(48);
        memset(a, 0x11, 48);
        memcpy(a + 16, placeholder.data(), 16);
        uint8_t* b = second.Reserve(32);
        memset(b, 0x22, 32);

        EXPECT_EQ(driver.AppendCode(&first, &empty), kStatusOk);
        EXPECT_EQ(first.TotalLength(), 48u);  // an empty second part changes nothing

        EXPECT_EQ(driver.AppendCode(&first, &second), kStatusOk);
        ASSERT_EQ(first.TotalLength(), 80u);
        const uint8_t* joined = first.Flatten();
        EXPECT_EQ(memcmp(joined + 16, jump.data(), 12), 0);
        uint32_t distance = 0;
        memcpy(&distance, joined + 28, 4);
        EXPECT_EQ(distance, 48u - 16u);  // from the placeholder to the joined code
        EXPECT_EQ(joined[0], 0x11);
        EXPECT_EQ(joined[48], 0x22);
        EXPECT_EQ(joined[79], 0x22);
    }
}

// The thread-location guards' placeholders are predicated on a flag
// register, so they differ from the continuation placeholder: on each flag
// register every one becomes the jump of its distance to the joined code.
TEST(CompileDriver, AppendCodePatchesTheGuardsPredicatedPlaceholders) {
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (uint32_t flag : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "family " << family << " flag " << flag);
            const std::vector<uint32_t> limits = Limits();
            TestDriver driver(nullptr, limits.data(), Platform(family), nullptr);
            ChunkedBuffer first, second;
            first.AddReference();
            second.AddReference();
            const std::vector<uint8_t> placeholder = GuardPlaceholder(family, 0xC0, flag);
            const std::vector<uint8_t> jump = GuardPlaceholder(family, 0xA0, flag);
            ASSERT_EQ(placeholder.size(), 16u);
            ASSERT_NE(placeholder, Placeholder(family, 0xC0));
            // Guards at instructions 1 and 3 of five.
            uint8_t* a = first.Reserve(80);
            memset(a, 0x11, 80);
            memcpy(a + 16, placeholder.data(), 16);
            memcpy(a + 48, placeholder.data(), 16);
            memset(second.Reserve(16), 0x22, 16);
            EXPECT_EQ(driver.AppendCode(&first, &second), kStatusOk);
            ASSERT_EQ(first.TotalLength(), 96u);
            const uint8_t* joined = first.Flatten();
            for (uint32_t at : {16u, 48u}) {
                EXPECT_EQ(memcmp(joined + at, jump.data(), 12), 0) << at;
                uint32_t distance = 0;
                memcpy(&distance, joined + at + 12, 4);
                EXPECT_EQ(distance, 80u - at) << at;
            }
        }
}

TEST(CompileDriver, ConstantPayloadBlocks) {
    Device device(9);
    Vertex v(&device.optimizer);
    const std::vector<uint32_t> limits = Limits();
    TestDriver driver(nullptr, limits.data(), Platform(9), v.p);
    ILCodeUnit* unit = nullptr;
    ASSERT_EQ(ILCodeUnit::Create(ILCodeUnit::kMainBody, 0, &unit), kStatusOk);
    const struct {
        uint32_t count;
        uint8_t whole;
        uint32_t m;
        uint32_t registers;
    } cases[] = {{0, 0, 1, 0}, {4, 0, 1, 2}, {4, 0, 2, 4},
                 {3, 0, 1, 1}, {0, 1, 1, 9}, {99, 0, 1, 9}};
    for (const auto& c : cases) {
        RegisterLayout* layout = nullptr;
        ASSERT_EQ(CreateVertexRegisterLayout(1, 0, 0, 0, 0, &layout), kStatusOk);
        layout->fixedRegisterCount = 3;
        unit->constantCount = c.count;
        unit->wholeRangeByte = c.whole;
        LayOutConstantPayload(&driver, unit, c.m, layout);
        EXPECT_EQ(layout->constantBlockCount, c.registers) << c.count;
        EXPECT_EQ(layout->fixedRegisterCount, 3 + c.registers);
        EXPECT_EQ(layout->constantBlockFirst, c.registers != 0 ? 3u : kUnassignedRegister);
        ReleaseRegisterLayout(&layout);
    }
    ILCodeUnit::Release(&unit);
}

TEST(CompileDriver, PruneKeepsTheReadComponents) {
    Device device(9);
    Vertex v(&device.optimizer);
    v.p->DeclareInput(1, 0, 0xF);
    v.p->DeclareInput(2, 0, 0x3);
    v.p->DeclareInput(33, 0, 0xF);
    ILRegisterFileSet* set = v.p->GetRegisterFileSet();
    // Register r is read in component c when bit (r mod 32) of mask c is set.
    set->inputComponentMasks[0] = 1u << 1;
    set->inputComponentMasks[2] = 1u << 1;
    PruneUnusedInputComponents(v.p);
    EXPECT_EQ(set->inputTable->GetComponentMask(1), 0b0101u);
    EXPECT_FALSE(set->inputTable->Contains(2));  // no component left
    EXPECT_EQ(set->inputTable->GetComponentMask(33), 0b0101u);
}

}  // namespace
