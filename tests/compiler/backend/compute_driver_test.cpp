// The compute compile driver: the width chain under scripted register use,
// the work-group figures, and the binding table clamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/compute_compile_driver.h"
#include "compiler/ir/register_layout_types.h"
#include "tests/compiler/backend/driver_device.h"
#include "tests/compiler/backend/real_compiles.h"
#include "tests/compiler/backend/scripted_pipeline.h"

namespace {

using driver_test::Runs;
using driver_test::Script;
using driver_test::TestDevice;

using ScriptedComputeDriver = driver_test::WithEmptyTranslator<ComputeCompileDriver>;

struct Fixture {
    Fixture() : device(9), program(device.NewCompute()) {
        Script().clear();
        Runs().clear();
        device.InstallPasses(driver_test::ScriptedPassTable());
        limits.assign(device.Limits(), device.Limits() + 51);
    }
    ~Fixture() {
        delete driver;
        Script().clear();
        Runs().clear();
    }
    ScriptedComputeDriver* Make() {
        delete driver;
        driver = new ScriptedComputeDriver(device.Context(), limits.data(), program, key,
                                           device.Platform());
        driver->referenceCount = 1;
        return driver;
    }
    ComputeStageProperties& Stage() { return *program->GetStageProperties(); }
    void Size(uint32_t x, uint32_t y, uint32_t z) {
        Stage().sizeDeclared = 1;
        Stage().sizeX = x;
        Stage().sizeY = y;
        Stage().sizeZ = z;
    }

    TestDevice device;
    BackEndComputeProgram* program;
    uint8_t key[1] = {0};
    std::vector<uint32_t> limits;
    ScriptedComputeDriver* driver = nullptr;
};

TEST(ComputeDriver, SmallGroupCompilesAtWidth8) {
    Fixture f;
    f.Size(4, 2, 0);  // a zero dimension counts as 1: 8 invocations
    ScriptedComputeDriver* d = f.Make();
    ASSERT_EQ(d->Run(), kStatusOk);
    EXPECT_EQ(d->GetChosenWidth(), 8u);
    ASSERT_EQ(Runs().size(), 1u);  // width 16 skipped without a compile
    EXPECT_EQ(Runs()[0].programType, 5u);
    EXPECT_EQ(Runs()[0].width, 8u);
}

TEST(ComputeDriver, MultiThreadedGroupKeepsWidth32) {
    Fixture f;
    f.limits[8] = 8;
    f.limits[12] = 7;  // P = 56
    f.Size(1024, 1, 1);
    f.Stage().flag0 = 1;  // more than one thread per group
    ScriptedComputeDriver* d = f.Make();
    EXPECT_EQ(d->GroupThreadCount(), 1024u);
    EXPECT_TRUE(d->NeedsMultipleThreads(32));
    ASSERT_EQ(d->Run(), kStatusOk);
    EXPECT_EQ(d->widthGuess, 32);  // 1024 > 16 x 56
    EXPECT_EQ(d->GetChosenWidth(), 32u);
    EXPECT_EQ(d->GetThreadsPerGroup(), 32u);
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].width, 16u);  // two halves of 16
}

TEST(ComputeDriver, OptionalWidth16OverBudgetFallsBackTo8) {
    Fixture f;
    f.limits[8] = 1;
    f.limits[12] = 1;  // P = 1: a 12-invocation group guesses 32, adjusted to 16, then 8
    f.Size(12, 1, 1);
    ScriptedComputeDriver* d = f.Make();
    Script() = {{200, 200, 1, 0}, {20, 20, 0, 0}};
    ASSERT_EQ(d->Run(), kStatusOk);
    EXPECT_EQ(d->widthGuess, 8);  // 12 is not a multiple of 8 and 12 / 8 + 1 <= 64
    ASSERT_EQ(Runs().size(), 2u);
    EXPECT_EQ(Runs()[0].width, 16u);
    EXPECT_EQ(Runs()[1].width, 8u);
    EXPECT_EQ(d->GetChosenWidth(), 8u);
}

TEST(ComputeDriver, WidthAtLeast16AndBindingClamp) {
    Fixture f;
    f.Stage().flag2 = 1;  // width 16 at least
    for (uint32_t t = 0; t < 40; ++t) f.program->DeclareTexture(t, 4, 4);
    ScriptedComputeDriver* d = f.Make();
    ASSERT_EQ(d->Run(), kStatusOk);
    EXPECT_EQ(d->widthGuess, 16);
    EXPECT_EQ(d->GetChosenWidth(), 16u);
    EXPECT_EQ(d->GetBindingTableSize(), 31u);  // clamped
    EXPECT_EQ(d->GetBindingTableBlockMask(), 0u);
    EXPECT_EQ(d->GetThreadsPerGroup(), 0x7FFFFFFFu);  // group size unknown
}

TEST(ComputeDriver, PayloadLengthCountsTheUsedIds) {
    Fixture f;
    f.Stage().localIdMasks[0] = 0b011;  // x and y
    f.Stage().localIndexWord = 1;
    f.device.ClearCapability(32, 5);
    ScriptedComputeDriver* d = f.Make();
    d->chosenWidth = 16;
    EXPECT_EQ(d->GetPayloadLength(), (2u + 1u) * 2u);
    f.program->DeclareRegisterType7(0);
    f.program->DeclareRegisterType7(1);
    f.program->DeclareRegisterType7(2);
    EXPECT_EQ(d->GetConstantLength(), 2u);
    EXPECT_EQ(d->GetPayloadLength(), 6u + 2u);
    // Packed identifiers: half the registers, rounded up.
    f.device.SetCapability(32, 5);
    EXPECT_EQ(d->GetPayloadLength(), 3u + 2u);
}

TEST(ComputeDriver, InputMapRecordsHalvesZeroAndOne) {
    // Inputs 0 and 2 at two halves of two registers per value: 16 payload
    // registers each, in component, half, register order.
    struct Exposed : ScriptedComputeDriver {
        using ScriptedComputeDriver::LayOutPayload;
        using ScriptedComputeDriver::ScriptedComputeDriver;
    };
    Fixture f;
    f.program->DeclareInput(0, 0, 0xF);
    f.program->DeclareInput(2, 0, 0xF);
    Exposed d(f.device.Context(), f.limits.data(), f.program, f.key, f.device.Platform());
    d.referenceCount = 1;
    d.halves = 2;
    d.registersPerValue = 2;
    RegisterLayout* layout = nullptr;
    ASSERT_EQ(CreateComputeRegisterLayout(2, 2, 0, 3, 0, 0, 0, 0, 0, 0, &layout), kStatusOk);
    ASSERT_EQ(d.LayOutPayload(layout), kStatusOk);
    const uint32_t* map = layout->inputRegisterLocations;
    ASSERT_EQ(layout->names.compute.inputLocations, map);
    const uint32_t first = map[0];
    EXPECT_NE(first, kUnassignedRegister);
    for (uint32_t input : {0u, 2u})
        for (uint32_t c = 0; c < 4; ++c)
            for (uint32_t half = 0; half < 2; ++half)
                for (uint32_t j = 0; j < 2; ++j) {
                    const uint32_t at = (input == 0 ? 0 : 16) + (c * 2 + half) * 2 + j;
                    EXPECT_EQ(map[(input * 8 + c * 2 + half) * 2 + j], first + at);
                }
    for (uint32_t e = 16; e < 32; ++e) EXPECT_EQ(map[e], kUnassignedRegister) << e;
    ReleaseRegisterLayout(&layout);
}

// The payload step's register count ends right after the thread ids: the
// inputs and pushed constants placed after them are not payload, so the
// thread-id expansion, which widens up to that count, stays in the ids.
TEST(ComputeDriver, PayloadCountEndsAfterTheThreadIds) {
    struct Exposed : ScriptedComputeDriver {
        using ScriptedComputeDriver::LayOutPayload;
        using ScriptedComputeDriver::ScriptedComputeDriver;
    };
    for (const uint32_t h : {1u, 2u}) {
        Fixture f;
        f.Stage().localIndexWord = 1;
        f.Stage().localIdMasks[0] = 0b111;
        f.program->DeclareInput(0, 0, 0xF);
        Exposed d(f.device.Context(), f.limits.data(), f.program, f.key, f.device.Platform());
        d.referenceCount = 1;
        d.halves = h;
        d.registersPerValue = 1;
        RegisterLayout* layout = nullptr;
        ASSERT_EQ(CreateComputeRegisterLayout(h, 1, 0, 1, 0, 0, 0, 0, 0, 0, &layout), kStatusOk);
        ASSERT_EQ(d.LayOutPayload(layout), kStatusOk);
        const TranslatorRegisterNames::Compute& c = layout->names.compute;
        // Header, then the index and x, y, z, one register a half each.
        EXPECT_EQ(c.localInvocationIndex[0], layout->headerRegister + 1);
        const uint32_t end = c.localInvocationIndex[0] + 4 * h;
        EXPECT_EQ(c.payloadRegisterCount, end) << h;
        EXPECT_EQ(c.localInvocationId[(2 * 2 + h - 1) * 2], end - 1);
        EXPECT_EQ(layout->inputRegisterLocations[0], end);
        EXPECT_GT(layout->fixedRegisterCount, end);
        ReleaseRegisterLayout(&layout);
    }
}

// The translator reads the fixed blocks by name: staging tables, flags,
// extra registers, temporaries, predicate, message headers and the barrier
// widening register follow the placement in order and size.
TEST(ComputeDriver, TranslatorNamesFollowTheFixedBlocks) {
    struct Exposed : ScriptedComputeDriver {
        using ScriptedComputeDriver::LayOutPayload;
        using ScriptedComputeDriver::ScriptedComputeDriver;
    };
    for (const uint32_t h : {1u, 2u}) {
        Fixture f;
        f.device.SetCapability(88, 6);
        f.program->DeclareInput(0, 0, 0xF);
        f.program->DeclareTemporary(1);
        Exposed d(f.device.Context(), f.limits.data(), f.program, f.key, f.device.Platform());
        d.referenceCount = 1;
        d.halves = h;
        d.registersPerValue = 2;
        RegisterLayout* layout = nullptr;
        ASSERT_EQ(CreateComputeRegisterLayout(h, 2, 2, 1, 0, 0, 0, 0, 0, 0, &layout), kStatusOk);
        ASSERT_EQ(d.LayOutPayload(layout), kStatusOk);
        const TranslatorRegisterNames& n = layout->names;
        EXPECT_EQ(n.simd.inputRegisters, layout->inputRegisterLocations);
        const uint32_t table = 9 * 4 * 2 * h;
        const uint32_t arguments = n.compute.argumentTables[0];
        EXPECT_LT(layout->fixedRegisterCount - 1, arguments);
        const uint32_t last = 16 * 8 + 4 * 3 + 2 * (h - 1) + 1;
        EXPECT_EQ(n.compute.argumentTables[last], arguments + table - 1);
        EXPECT_EQ(n.simd.sourceStaging[last], arguments + table - 1);
        EXPECT_EQ(n.compute.resultTables[0], arguments + table);
        EXPECT_EQ(n.simd.destinationStaging[last], arguments + 2 * table - 1);
        EXPECT_EQ(n.simd.flags[0], arguments + 2 * table);
        const uint32_t extra = arguments + 2 * table + 14 * h + 6 * h * 2;
        EXPECT_EQ(n.simd.extraRegisters[31], extra + 31);
        EXPECT_EQ(n.simd.temporaryBase, extra + 32);
        // Two temporaries of four components, h halves, two registers.
        EXPECT_EQ(n.simd.predicate[0], extra + 32 + 2 * 4 * h * 2);
        EXPECT_EQ(n.compute.pointerCount, 0u);
        const uint32_t end = layout->PayloadRegisterLimit();
        EXPECT_EQ(n.compute.widenedBarrierRegister, end - 1);
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(n.messageHeaderRegisters[k], end - 1 - 3 + k) << k;
        ReleaseRegisterLayout(&layout);
    }
}

// The thread data, the two message destinations and the private size:
// client mode 3 pushes a group header, which the thread data names and
// which the prologue completes with the thread's own words; the other
// modes read those words in the thread header. The message destinations
// sit apart from every other name, and the private size is the
// private-memory area the storage layout sized.
TEST(ComputeDriver, ThreadDataMessageAndPrivateSize) {
    struct Exposed : ScriptedComputeDriver {
        using ScriptedComputeDriver::LayOutPayload;
        using ScriptedComputeDriver::ScriptedComputeDriver;
    };
    struct Width {
        uint32_t halves, perValue;
    };
    for (const int32_t clientMode : {0, 3})
        for (const Width w : {Width{1, 1}, Width{1, 2}, Width{2, 2}}) {
            SCOPED_TRACE(testing::Message() << "client mode " << clientMode << ", " << w.halves
                                            << " x " << w.perValue);
            TestDevice device(9, clientMode);
            BackEndComputeProgram* program = device.NewCompute();
            program->DeclareTemporary(0);
            program->GetStageProperties()->type21Size = 48;
            std::vector<uint32_t> limits(device.Limits(), device.Limits() + 51);
            uint8_t key[1] = {0};
            Exposed d(device.Context(), limits.data(), program, key, device.Platform());
            d.referenceCount = 1;
            d.halves = w.halves;
            d.registersPerValue = w.perValue;
            RegisterLayout* layout = nullptr;
            ASSERT_EQ(
                CreateComputeRegisterLayout(w.halves, w.perValue, 1, 0, 0, 0, 0, 0, 0, 0, &layout),
                kStatusOk);
            ASSERT_EQ(d.LayOutPayload(layout), kStatusOk);
            const TranslatorRegisterNames& n = layout->names;
            std::vector<std::string> groups = {"message A", "message B"};
            if (clientMode == 3) groups.push_back("thread data");
            EXPECT_EQ(driver_test::GroupsApart(layout, groups), "");
            if (clientMode == 3) {
                EXPECT_EQ(n.compute.threadDataRegister, n.headerRegister + 1);
                // The prologue writes the thread's own index and scratch
                // offset into the thread data, not into the thread header.
                EXPECT_EQ(n.compute.clientMode3Register, n.compute.threadDataRegister);
            } else {
                EXPECT_EQ(n.compute.threadDataRegister, n.headerRegister);
                EXPECT_EQ(n.compute.clientMode3Register, kTranslatorUnassigned);
            }
            EXPECT_EQ(n.compute.privateSize, 48u);
            ReleaseRegisterLayout(&layout);
        }
}

// Address register 0 and the channel-offset scratch register lead the 64
// spare registers; address registers 1 to 5 (the memory message header,
// relative indices, nested indirect addresses) are groups 1 to 5 of the
// six groups of H x R after the flags; a relatively indexed temporary array adds the block of
// channel byte offsets (R per half, just before the last block of 260),
// which also gives the per-half bases of register-resident element
// addresses. Without one the offsets stay unnamed. The translator finds
// arrays in registers by the width's byte.
TEST(ComputeDriver, AddressAndChannelOffsetRegisters) {
    struct Exposed : ScriptedComputeDriver {
        using ScriptedComputeDriver::LayOutPayload;
        using ScriptedComputeDriver::ScriptedComputeDriver;
    };
    struct Width {
        uint32_t halves, perValue;
    };
    for (const Width w : {Width{1, 1}, Width{1, 2}, Width{2, 2}})
        for (const bool indexable : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << w.halves << " x " << w.perValue << " indexable " << indexable);
            Fixture f;
            f.program->DeclareIndexedTempArray(0, 4);
            f.program->GetRegisterFileSet()->indexedTempArrays->indexable = indexable ? 1 : 0;
            Exposed d(f.device.Context(), f.limits.data(), f.program, f.key, f.device.Platform());
            d.referenceCount = 1;
            d.halves = w.halves;
            d.registersPerValue = w.perValue;
            RegisterLayout* layout = nullptr;
            ASSERT_EQ(
                CreateComputeRegisterLayout(w.halves, w.perValue, 0, 0, 1, 0, 0, 0, 0, 0, &layout),
                kStatusOk);
            ASSERT_EQ(d.LayOutPayload(layout), kStatusOk);
            const TranslatorRegisterNames::Simd& n = layout->names.simd;
            const uint32_t h = w.halves, r = w.perValue;
            // No pointer registers: the spare block follows the predicate.
            const uint32_t spare = n.predicate[0] + 4 * h;
            for (uint32_t half = 0; half < 2; ++half)
                for (uint32_t j = 0; j < 2; ++j)
                    EXPECT_EQ(n.address[2 * half + j],
                              half < h && j < r ? spare + 2 * half + j : kTranslatorUnassigned)
                        << half << " " << j;
            // The scratch follows the widest reply block based on address
            // register 0; the block's lane-read scratch leads the last block.
            EXPECT_EQ(n.channelOffsetScratch, spare + 5 * h * r);
            EXPECT_EQ(driver_test::ReplyBlockApart(layout->names, h, r), "");
            EXPECT_EQ(n.extraRegister, layout->names.messageHeaderRegisters[0] - 257);
            const uint32_t groups = n.flags[0] + 14 * h;
            for (uint32_t a = 1; a < 6; ++a)
                for (uint32_t half = 0; half < 2; ++half)
                    for (uint32_t j = 0; j < 2; ++j)
                        EXPECT_EQ(n.address[4 * a + 2 * half + j],
                                  half < h && j < r ? groups + r * (half + h * a) + j
                                                    : kTranslatorUnassigned)
                            << a << " " << half << " " << j;
            EXPECT_EQ(n.extraRegisters[0], groups + 6 * h * r);
            EXPECT_EQ(driver_test::AddressRegistersApart(n, h), "");
            const uint32_t offsets = layout->names.messageHeaderRegisters[0] - 257 - h * r;
            const uint32_t none = kTranslatorUnassigned;
            const uint32_t expected[3] = {indexable ? offsets : none,
                                          indexable && r == 2 ? offsets + 1 : none,
                                          indexable && h == 2 ? offsets + r : none};
            for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(n.channelOffsets[k], expected[k]) << k;
            for (uint32_t half = 0; half < 2; ++half)
                for (uint32_t j = 0; j < 2; ++j)
                    EXPECT_EQ(n.indexBase[2 * half + j],
                              indexable && half < h && j < r ? offsets + half * r + j : none)
                        << half << " " << j;
            // Arrays are in registers by the width's byte (0, 1, 2).
            EXPECT_EQ(n.temporaryArraySelector, h == 2 ? 2u : r - 1);
            // The offsets lie apart from every address register.
            for (uint32_t e = 0; indexable && e < 24; ++e) EXPECT_NE(n.address[e], offsets);
            ReleaseRegisterLayout(&layout);
        }
}

// Lays out the payload of the program through the family's driver class at
// one half of two registers per value; the payload-item count and the
// constant length through items and constantLength.
template <class Driver>
CompilerStatus LayOutAt16(TestDevice& device, BackEndComputeProgram* program,
                          RegisterLayout* layout, uint32_t* items, uint32_t* constantLength) {
    struct Exposed : driver_test::WithEmptyTranslator<Driver> {
        using driver_test::WithEmptyTranslator<Driver>::WithEmptyTranslator;
        using Driver::LayOutPayload;
    };
    uint8_t key[1] = {};
    Exposed d(device.Context(), device.Limits(), program, key, device.Platform());
    d.referenceCount = 1;
    d.halves = 1;
    d.registersPerValue = 2;
    const CompilerStatus status = d.LayOutPayload(layout);
    *items = d.payloadItemCount;
    *constantLength = d.GetConstantLength();
    return status;
}

// The translator reads each declared constant register from its pair's
// payload register: pairs in order, one register each, after the thread
// header and the payload items, before the local ids (or after them when
// the family-11 class puts the ids first). Undeclared pairs stay unnamed.
TEST(ComputeDriver, ConstantRegistersAreNamedByTheirPairs) {
    struct Case {
        const char* name;
        uint32_t family;
        int32_t clientMode;
        bool idsFirst;
        std::vector<uint32_t> declared;
        // The first constant of each placed pair, in payload order.
        std::vector<uint32_t> pairs;
    };
    const Case cases[] = {
        {"pairs of one or two", 9, 0, false, {0, 1, 3, 5, 40}, {0, 2, 4, 40}},
        {"after the group header", 10, 3, false, {1, 2}, {0, 2}},
        {"constants first", 11, 0, false, {7}, {6}},
        {"ids first", 11, 0, true, {0, 95}, {0, 94}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDevice device(c.family, c.clientMode);
        if (c.idsFirst)
            device.ClearCapability(44, 6);
        else
            device.SetCapability(44, 6);
        BackEndComputeProgram* program = device.NewCompute();
        program->GetStageProperties()->localIdMasks[0] = 0x1;  // x
        for (uint32_t k : c.declared) program->DeclareRegisterType7(k);
        RegisterLayout* layout = nullptr;
        ASSERT_EQ(CreateComputeRegisterLayout(1, 2, 0, 0, 0, 0, 0, 0, 0, 0, &layout), kStatusOk);
        const auto layOut = c.family == 9    ? LayOutAt16<ComputeCompileDriver>
                            : c.family == 10 ? LayOutAt16<ComputeCompileDriver10>
                                             : LayOutAt16<ComputeCompileDriver11>;
        uint32_t items = 0, length = 0;
        ASSERT_EQ(layOut(device, program, layout, &items, &length), kStatusOk);
        // The payload the dispatch pushes holds one register per pair.
        EXPECT_EQ(length, c.pairs.size());
        const TranslatorRegisterNames& n = layout->names;
        // Local id x: two registers at 16 channels (one shared in client
        // mode 3).
        const uint32_t id = n.compute.localInvocationId[0];
        const uint32_t first = c.idsFirst ? id + 2 : 1 + items;
        if (!c.idsFirst) {
            EXPECT_EQ(id, first + c.pairs.size());
        }
        std::vector<uint32_t> named;
        for (uint32_t e = 0; e < c.pairs.size(); ++e) {
            const uint32_t k = c.pairs[e];
            EXPECT_EQ(n.simd.constantRegisters[k], first + e) << "constant " << k;
            EXPECT_EQ(n.simd.constantRegisters[k + 1], first + e) << "constant " << k + 1;
            EXPECT_NE(first + e, layout->headerRegister);
            EXPECT_LT(first + e, layout->PayloadRegisterLimit());
            named.push_back(k);
            named.push_back(k + 1);
        }
        for (uint32_t k = 0; k < 96; ++k)
            if (std::find(named.begin(), named.end(), k) == named.end()) {
                EXPECT_EQ(n.simd.constantRegisters[k], kTranslatorUnassigned) << "constant " << k;
            }
        ReleaseRegisterLayout(&layout);
    }
}

TEST(ComputeDriver, Family11PositionsOfImagesTexturesAndType6Entries) {
    // Images 0 and 2 and texture 0 are buffers of kind 6 (image 1 is not),
    // then register-type-6 entries 0 and 1; eight positions to a register,
    // the step p / 4 and at least 1; only in client mode 3 with p > 0.
    struct Exposed : driver_test::WithEmptyTranslator<ComputeCompileDriver11> {
        using driver_test::WithEmptyTranslator<ComputeCompileDriver11>::WithEmptyTranslator;
        using ComputeCompileDriver11::AssignConstantRegisters;
    };
    struct Case {
        int32_t clientMode, p;
        uint32_t items;  // payload items: the group header and the new registers
        uint32_t positions[5];
    };
    const Case cases[] = {
        {3, 8, 3, {0, 2, 4, 6, 0}}, {3, 2, 2, {0, 1, 2, 3, 4}}, {3, 0, 1, {}}, {0, 8, 0, {}}};
    for (const Case& c : cases) {
        TestDevice device(11, c.clientMode);
        BackEndComputeProgram* program = device.NewCompute();
        program->SetInstanceParameter(c.p);
        program->DeclareImageResource(0, 1, 6, 0);
        program->DeclareImageResource(1, 2, 6, 0);
        program->DeclareImageResource(2, 1, 6, 0);
        program->DeclareTexture(0, 1, 6);
        program->DeclareRegisterType6(0);
        program->DeclareRegisterType6(1);
        uint8_t key[1] = {};
        Exposed d(device.Context(), device.Limits(), program, key, device.Platform());
        d.referenceCount = 1;
        RegisterLayout* base = nullptr;
        ASSERT_EQ(CreateComputeRegisterLayout(0, 1, 0, 0, 0, 0, 0, 3, 1, 2, &base), kStatusOk);
        const uint32_t start = base->fixedRegisterCount;
        ASSERT_EQ(d.AssignConstantRegisters(base), kStatusOk);
        EXPECT_EQ(d.payloadItemCount, c.items) << c.p;
        EXPECT_EQ(base->fixedRegisterCount, start + c.items) << c.p;
        auto* layout = static_cast<ComputeRegisterLayout*>(base);
        const std::pair<const LayoutTable*, uint32_t> entries[] = {{layout->pairs[1], 0},
                                                                   {layout->pairs[1], 2},
                                                                   {layout->pairs[2], 0},
                                                                   {layout->pairs[3], 0},
                                                                   {layout->pairs[3], 1}};
        const bool placed = c.clientMode == 3 && c.p > 0;
        for (uint32_t k = 0; k < 5; ++k) {
            const LayoutTable* pair = entries[k].first;
            const uint32_t e = entries[k].second;
            if (!placed) {
                EXPECT_EQ(pair[0][e], kUnassignedRegister) << k;
                continue;
            }
            EXPECT_EQ(pair[1][e], c.positions[k]) << c.p << " entry " << k;
            // The first register follows the group header; p = 8 opens a
            // second one for the last entry.
            EXPECT_EQ(pair[0][e], start + 1 + (c.p == 8 && k == 4 ? 1 : 0)) << c.p << " " << k;
        }
        EXPECT_EQ(layout->pairs[1][0][1], kUnassignedRegister);
        ReleaseRegisterLayout(&base);
    }
}

TEST(ComputeDriver, FamiliesWithoutADriver) {
    TestDevice device(9);
    CompileDriver* out = nullptr;
    uint8_t key[1] = {};
    EXPECT_EQ(CreateComputeCompileDriver(device.Context(), device.Limits(), nullptr, key, &out,
                                         device.Platform()),
              6u);
    EXPECT_EQ(out, nullptr);
}

}  // namespace

namespace {

TEST(ComputeDriver, RealTranslatorCompiles) {
    for (uint32_t family : {9u, 11u}) {
        TestDevice device(family);
        uint32_t status = 0;
        CompileDriver* driver = driver_test::CompileEmptyCompute(device, &status);
        ASSERT_EQ(status, kStatusOk) << family;
        auto* compute = static_cast<ComputeCompileDriver*>(driver);
        EXPECT_TRUE(compute->GetChosenWidth() == 8 || compute->GetChosenWidth() == 16 ||
                    compute->GetChosenWidth() == 32);
        EXPECT_EQ(driver->GetCodeBuffer()->TotalLength() % 64, 0u);
        ReleaseComputeCompileDriver(&driver);
    }
}

}  // namespace
