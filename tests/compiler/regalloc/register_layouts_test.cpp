// The six per-program-type register layouts: their tables, sizes and the
// geometry, compute and fragment edge cases; the IR function's side array.
#include <gtest/gtest.h>

#include "compiler/backend/ir_program.h"
#include "compiler/ir/register_layout_types.h"
#include "tests/support/ir_test_kit.h"

namespace {

template <typename T>
T* As(RegisterLayout* layout) {
    return static_cast<T*>(layout);
}

TEST(RegisterLayouts, FactoriesSizeTheirTables) {
    RegisterLayout* vertex = nullptr;
    ASSERT_EQ(CreateVertexRegisterLayout(1, 3, 2, 4, 1, &vertex), kStatusOk);
    auto* v = As<VertexRegisterLayout>(vertex);
    EXPECT_EQ(v->outputSlotCount, 34u);
    EXPECT_EQ(v->slotTables[7].size(), 34u);
    EXPECT_EQ(v->temporaryLocations.size(), 3u);
    EXPECT_EQ(v->outputRegisterLocations[3], kUnassignedRegister);
    EXPECT_EQ(v->vertexRegisters[9], kUnassignedRegister);
    ReleaseRegisterLayout(&vertex);

    const struct {
        uint32_t vertexMode, tableMode, vertices, words;
        bool table;
    } geometry[] = {{1, 1, 6, 2, true}, {0, 2, 6, 2, true}, {2, 1, 6, 1, true}, {1, 0, 6, 0, false},
                    {1, 3, 6, 0, false}};
    for (const auto& c : geometry) {
        RegisterLayout* g = nullptr;
        ASSERT_EQ(CreateGeometryRegisterLayout(1, 1, 2, c.vertices, 1, 0, c.vertexMode, c.tableMode, &g),
                  kStatusOk);
        EXPECT_EQ(As<GeometryRegisterLayout>(g)->perVertexTable.size(), c.words)
            << c.vertexMode << "/" << c.tableMode;
        EXPECT_EQ(g->inputCount, 2 * c.vertices);
        ReleaseRegisterLayout(&g);
    }

    RegisterLayout* control = nullptr;
    ASSERT_EQ(CreateTessControlRegisterLayout(2, 1, 1, 1, 5, 7, 3, 0, &control), kStatusOk);
    auto* t = As<TessControlRegisterLayout>(control);
    EXPECT_EQ(t->patchTable, std::vector<uint32_t>(3, 0));
    EXPECT_EQ(t->secondTable.size(), 5u);
    EXPECT_EQ(t->thirdTable.size(), 7u);
    ReleaseRegisterLayout(&control);

    RegisterLayout* eval = nullptr;
    ASSERT_EQ(CreateTessEvalRegisterLayout(1, 1, 1, 1, 0, 4, &eval), kStatusOk);
    EXPECT_EQ(As<TessEvalRegisterLayout>(eval)->patchTable.size(), 4u);
    ReleaseRegisterLayout(&eval);
}

TEST(RegisterLayouts, PerChannelLayouts) {
    RegisterLayout* fragment = nullptr;
    ASSERT_EQ(CreateFragmentRegisterLayout(2, 0, 1, 3, 2, 2, &fragment), kStatusOk);
    auto* f = As<FragmentRegisterLayout>(fragment);
    EXPECT_EQ(f->inputRegisterLocations, nullptr);  // mode 0: no per-input words
    EXPECT_EQ(f->halfMode, 2u);
    EXPECT_EQ(f->fragmentWords[5], 0u);
    EXPECT_EQ(f->inputParts[127], kUnassignedRegister);
    EXPECT_EQ(f->indexedTemporaryBytes.size(), 2u);
    EXPECT_EQ(f->GetOverride(7), 7u);
    f->SetOverride(3);
    EXPECT_EQ(f->GetOverride(7), 3u);
    EXPECT_EQ(f->dispatchMode, 1u);
    ReleaseRegisterLayout(&fragment);

    RegisterLayout* compute = nullptr;
    ASSERT_EQ(CreateComputeRegisterLayout(1, 2, 1, 1, 0, 9, 2, 3, 4, 5, &compute), kStatusOk);
    auto* c = As<ComputeRegisterLayout>(compute);
    EXPECT_EQ(c->pairs[3][1].size(), 5u);
    c->fixedRegisterCount = 20;
    c->headerRegister = 3;
    c->reservedRegister = 12;
    EXPECT_FALSE(c->IsAllocatableRegister(12));
    EXPECT_FALSE(c->IsAllocatableRegister(3));
    EXPECT_TRUE(c->IsAllocatableRegister(0));
    c->SetDispatchRegister(2, 0, 44);
    c->SetDispatchRegister(1, 1, 45);
    EXPECT_EQ(c->dispatchRegisters[1][1], 45u);
    EXPECT_EQ(c->dispatchRegisters[0][0], kUnassignedRegister);
    c->SetDispatchRegisterEx(2, 1, 1, 46);
    EXPECT_EQ(c->dispatchEx[2][1][1], 46u);
    ReleaseRegisterLayout(&compute);
}

TEST(IRFunctionSideData, SideArrayAndUnitQueries) {
    ir_kit::Kit kit;
    IRFunction* main = kit.Main();
    ASSERT_EQ(main->CreateSideArray(0), kStatusOk);
    EXPECT_EQ(main->GetSideArray()->count, 0u);
    ASSERT_EQ(main->CreateSideArray(40), kStatusOk);
    EXPECT_EQ(main->GetSideArray()->count, 40u);
    EXPECT_EQ(main->GetSideArray()->capacity, 64u);
    main->ReleaseSideArray();
    EXPECT_EQ(main->GetSideArray(), nullptr);
    EXPECT_TRUE(main->IsKindZero());
    EXPECT_EQ(main->GetUnitFlag(), 0u);
    EXPECT_FALSE(kit.AddFunction(5, 1)->IsKindZero());
    EXPECT_TRUE(kit.AddFunction(6, 0)->IsKindZero());
}

}  // namespace
