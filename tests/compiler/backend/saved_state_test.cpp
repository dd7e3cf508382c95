// Saved state of vertex, geometry and fragment programs: save then load into
// a fresh program, sizes, and streams that do not read back.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "tests/compiler/backend/backend_test_support.h"

namespace saved_state_test {

namespace {

using backend_test::Destination;
using backend_test::Device;
using backend_test::Instruction;
using backend_test::Source;

template <typename P>
struct Holder {
    ~Holder() { ReleaseProgramObject(&p); }
    P* operator->() const { return p; }
    ILRegisterFileSet& Set() const { return *p->GetRegisterFileSet(); }
    P* p = nullptr;
};

// Declarations and IL shared by the three program types.
void Fill(BackEndProgram* p) {
    p->DeclareInput(1, 5, 0x3);
    p->DeclareOutput(0, 13, 0, 0xF);
    p->DeclareTemporaries(3);
    p->DeclareSampler(2, 0);
    p->DeclareTexture(4, 4, 2);
    p->DeclareRegisterType6(1);
    p->DeclareRegisterType7(9);
    p->AddToIndexPool(5);
    const uint32_t ids[] = {5};
    p->DeclareListEntry(0, 1, ids);
    const uint32_t tables[] = {0};
    p->DeclareSubroutineInterface(2, 3, 1, 1, tables);
    backend_test::InsertMove(p, Destination(1, 0), Source(2, 1, 0x1B));
    Instruction add(12);
    add.Dst(0, Destination(1, 2, 0x3)).Src(0, Source(1, 0)).Immediate(1, 0x3F800000);
    p->InsertILInstruction(add);
    p->GetCompileOptions()[7] = 0x55;
    p->GetBackEndSettings()[1000] = 0x66;
    p->GetProgramFlags()[47] = 0x77;
    p->SetOptionBytes(1, 2, 3, 4);
    ILRegisterFileSet& s = *p->GetRegisterFileSet();
    s.hasControlFlow = 1;
    s.textureArgumentMask = 0x1234;
    s.usage27InputPresent = 1;
    s.usage27InputRegister = 6;
    s.usage27InputMask = 2;
    s.resourceUseMask = 0x80000001u;
    s.carriedByteC = 9;
}

std::vector<uint8_t> Save(BackEndProgram* p) {
    uint32_t size = 0;
    EXPECT_EQ(p->GetSavedStateSize(&size), kStatusOk);
    std::vector<uint8_t> bytes(size + 8, 0xCD);
    uint8_t* cursor = bytes.data();
    uint32_t written = 0;
    EXPECT_EQ(p->SaveState(cursor, &written), kStatusOk);
    EXPECT_EQ(written, size);
    EXPECT_EQ(cursor, bytes.data() + size);
    bytes.resize(size);
    return bytes;
}

void ExpectSameProgram(BackEndProgram* a, BackEndProgram* b) {
    ASSERT_EQ(a->GetILInstructionCount(), b->GetILInstructionCount());
    for (uint32_t i = 0; i < a->GetILInstructionCount(); ++i) {
        ILInstruction* x = nullptr;
        ILInstruction* y = nullptr;
        a->GetILInstruction(i, &x);
        b->GetILInstruction(i, &y);
        EXPECT_EQ(x->Hash(), y->Hash()) << i;
    }
    ILRegisterFileSet& s = *a->GetRegisterFileSet();
    ILRegisterFileSet& t = *b->GetRegisterFileSet();
    EXPECT_EQ(t.inputTable->GetComponentMask(1), s.inputTable->GetComponentMask(1));
    EXPECT_EQ(t.outputTable->GetComponentUsage12(0, 3), 13u);
    EXPECT_TRUE(t.temporaries->Contains(2));
    EXPECT_TRUE(t.samplerTable->Contains(2));
    EXPECT_EQ(t.textureTable->GetEntryMaskNibble(4), 4u);
    EXPECT_TRUE(t.type6Set->Contains(1));
    EXPECT_TRUE(t.type7Set->Contains(9));
    EXPECT_TRUE(t.indexPool->Contains(5));
    ILListEntry list{};
    ASSERT_TRUE(t.listTable->GetEntry32(0, &list));
    EXPECT_EQ(list.elements[0], 5u);
    EXPECT_EQ(b->GetSubroutineSelectorCount(), 3);
    uint32_t slot = 0;
    EXPECT_EQ(b->GetSubroutineSlot(4, 0, &slot), 1u);
    EXPECT_EQ(t.hasControlFlow, 1);
    EXPECT_EQ(t.textureArgumentMask, 0x1234u);
    EXPECT_EQ(t.usage27InputRegister, 6u);
    EXPECT_EQ(t.usage27InputMask, 2u);
    EXPECT_EQ(t.resourceUseMask, 0x80000001u);
    EXPECT_EQ(t.carriedByteC, 9);
    EXPECT_EQ(t.declarationsFinished, 0);
    EXPECT_EQ(b->GetILHash(), 0u);
    EXPECT_EQ(b->GetCompileOptions()[7], 0x55);
    EXPECT_EQ(b->GetBackEndSettings()[1000], 0x66);
    EXPECT_EQ(b->GetProgramFlags()[47], 0x77);
    EXPECT_EQ(b->GetOptionByteD(), 4);
}

template <typename P, typename Create>
void RoundTrip(Create create, std::function<void(P*)> extra, std::function<void(P*, P*)> check) {
    Device device;
    Holder<P> source;
    ASSERT_EQ(create(&device.optimizer, 2, &source.p), kStatusOk);
    Fill(source.p);
    if (extra) extra(source.p);
    source.Set().declarationsFinished = 1;
    const std::vector<uint8_t> bytes = Save(source.p);

    Holder<P> target;
    ASSERT_EQ(create(&device.optimizer, 2, &target.p), kStatusOk);
    StateReader in{bytes.data(), static_cast<uint32_t>(bytes.size())};
    ASSERT_EQ(target->LoadState(in), kStatusOk);
    EXPECT_EQ(in.remaining, 0u);
    ExpectSameProgram(source.p, target.p);
    if (check) check(source.p, target.p);
    // Saving the loaded program gives the same bytes (the finished byte and
    // the hash aside, which the load clears).
    target.Set().declarationsFinished = 1;
    EXPECT_EQ(Save(target.p), bytes);

    // Every truncation fails and leaves a fresh program unchanged.
    for (uint32_t cut : {0u, 5u, 13u, static_cast<uint32_t>(bytes.size() / 2),
                         static_cast<uint32_t>(bytes.size() - 1)}) {
        Holder<P> fresh;
        ASSERT_EQ(create(&device.optimizer, 2, &fresh.p), kStatusOk);
        StateReader partial{bytes.data(), cut};
        EXPECT_FALSE(StatusSucceeded(fresh->LoadState(partial))) << cut;
        EXPECT_EQ(fresh->GetILInstructionCount(), 0u) << cut;
        EXPECT_FALSE(fresh.Set().temporaries->Contains(2));
    }
    // Another IL level is refused before anything is read.
    Holder<P> level3;
    ASSERT_EQ(create(&device.optimizer, 3, &level3.p), kStatusOk);
    StateReader other{bytes.data(), static_cast<uint32_t>(bytes.size())};
    EXPECT_EQ(level3->LoadState(other), kStatusFailed);
}

TEST(SavedState, VertexRoundTrip) {
    RoundTrip<BackEndVertexProgram>(CreateBackEndVertexProgram, nullptr, nullptr);
}

TEST(SavedState, GeometryRoundTrip) {
    RoundTrip<BackEndGeometryProgram>(
        CreateBackEndGeometryProgram,
        [](BackEndGeometryProgram* p) {
            p->SetInputPrimitive(4);
            p->SetOutputTopology(12);
            p->SetOutputVertexLimit(99);
            p->SetInvocationCount(3);
            p->GetStageProperties()->loopedEmit = 1;
            p->GetStageProperties()->carriedWordB = 77;
            auto* capture = new CaptureDescription();
            capture->referenceCount = 1;
            p->SetCaptureDescription(capture);
        },
        [](BackEndGeometryProgram*, BackEndGeometryProgram* loaded) {
            const GeometryStageProperties* g = loaded->GetStageProperties();
            EXPECT_EQ(g->inputPrimitive, 4u);
            EXPECT_EQ(g->outputTopology, 12u);
            EXPECT_EQ(g->outputVertexLimit, 99u);
            EXPECT_EQ(g->invocationCount, 3u);
            EXPECT_EQ(g->loopedEmit, 1);
            EXPECT_EQ(g->carriedWordB, 77u);
            EXPECT_EQ(g->capture, nullptr);  // not saved
        });
}

TEST(SavedState, FragmentRoundTrip) {
    RoundTrip<BackEndFragmentProgram>(
        CreateBackEndFragmentProgram,
        [](BackEndFragmentProgram* p) {
            p->SetClientValue(42);
            p->SetOutputRegisterCount(2);
            p->SetOutputRegister(1, 7);
            p->SetSpareOutputRegister(3, 5);
            p->SetClientColourOutputCount(1);
            p->SetClientColourRegister(0, 6);
            p->SetPayloadMode(1);
        },
        [](BackEndFragmentProgram*, BackEndFragmentProgram* loaded) {
            const FragmentStageProperties* f = loaded->GetStageProperties();
            EXPECT_EQ(f->clientValue, 42u);
            EXPECT_EQ(f->outputRegisterCount, 2u);
            EXPECT_EQ(f->outputRegisters[1], 7u);
            EXPECT_EQ(f->spareOutputRegisters[3], 5u);
            EXPECT_EQ(f->clientColourRegisters[0], 6u);
            EXPECT_EQ(f->payloadMode, 2u);
        });
}

TEST(SavedState, InterfacesAreWrittenPerIndexAndDeclaredOnce) {
    Device device;
    Holder<BackEndVertexProgram> p;
    ASSERT_EQ(CreateBackEndVertexProgram(&device.optimizer, 2, &p.p), kStatusOk);
    Fill(p.p);
    const std::vector<uint8_t> bytes = Save(p.p);
    Holder<BackEndVertexProgram> q;
    ASSERT_EQ(CreateBackEndVertexProgram(&device.optimizer, 2, &q.p), kStatusOk);
    StateReader in{bytes.data(), static_cast<uint32_t>(bytes.size())};
    ASSERT_EQ(q->LoadState(in), kStatusOk);
    EXPECT_EQ(q->GetSubroutineSelectorCount(), 3);  // one interface of three elements
    EXPECT_EQ(q.Set().rangeTable->count, 3u);

    // The base program type saves nothing.
    BackEndProgram* base = q.p;
    EXPECT_EQ(base->BackEndProgram::GetSavedStateSize(nullptr), 0u);

    // A corrupted count is caught before any table grows.
    std::vector<uint8_t> corrupt = bytes;
    corrupt[8] = 0xFF;
    corrupt[9] = 0xFF;
    Holder<BackEndVertexProgram> r;
    ASSERT_EQ(CreateBackEndVertexProgram(&device.optimizer, 2, &r.p), kStatusOk);
    StateReader bad{corrupt.data(), static_cast<uint32_t>(corrupt.size())};
    EXPECT_EQ(r->LoadState(bad), kStatusFailed);
    EXPECT_EQ(r->GetILInstructionCount(), 0u);
}

}  // namespace

}  // namespace saved_state_test
