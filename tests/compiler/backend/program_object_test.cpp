// The back-end program object: life cycle, declarations, the register-file
// set summary, IL storage and markers, the IL scan and validation,
// subroutine interfaces, the kernel header and image format slots.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/slot_layout.h"
#include "compiler/ir/register_layout.h"
#include "tests/compiler/backend/backend_test_support.h"

namespace {

using backend_test::Destination;
using backend_test::Device;
using backend_test::Instruction;
using backend_test::Source;

struct Program {
    explicit Program(ILOptimizer* parent, int32_t level = 2) {
        status = CreateBackEndVertexProgram(parent, level, &p);
    }
    ~Program() { ReleaseBackEndVertexProgram(&p); }
    BackEndVertexProgram* operator->() const { return p; }
    ILRegisterFileSet& Set() const { return *p->GetRegisterFileSet(); }
    CompilerStatus status;
    BackEndVertexProgram* p = nullptr;
};

TEST(BackEndProgram, CreationCopiesAndReferences) {
    Device device;
    Program program(&device.optimizer);
    ASSERT_EQ(program.status, kStatusOk);
    EXPECT_EQ(program->referenceCount, 1);
    EXPECT_EQ(program->GetCompileFlag(), 1);
    EXPECT_EQ(program->GetProgramType(), kProgramVertex);
    EXPECT_EQ(program.Set().owner, program.p);
    EXPECT_EQ(program.Set().type6Set->GetIndexLimit(), 16u);
    EXPECT_EQ(program.Set().inputTable->GetIndexLimit(), 34u);

    BackEndProgram* copy = program->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRegisterFileSet(), &program.Set());
    EXPECT_EQ(program->referenceCount, 2);
    EXPECT_EQ(copy->BusyFlag(), 0);
    BackEndProgram::Release(&copy);
    EXPECT_EQ(program->referenceCount, 1);
    EXPECT_NE(program.Set().mainList, nullptr);

    // Initialize again keeps the tables and clears the option blocks.
    program->DeclareTemporary(3);
    program->GetCompileOptions()[5] = 7;
    EXPECT_EQ(program->Initialize(), kStatusOk);
    EXPECT_EQ(program->GetCompileOptions()[5], 0);
    EXPECT_TRUE(program.Set().temporaries->Contains(3));

    // A program without a parent has 16 constant-buffer slots; IL level 1
    // gives the vertex register limit 18.
    Program orphan(nullptr, 1);
    EXPECT_EQ(orphan.Set().type6Set->GetIndexLimit(), 16u);
    EXPECT_EQ(orphan.Set().inputTable->GetIndexLimit(), 18u);
}

// The information array's entries read within the array; past its end, or
// with no array, they read as 0.
TEST(BackEndProgram, InfoArrayEntriesStayInTheArray) {
    Device device;
    Program program(&device.optimizer);
    ASSERT_EQ(program.status, kStatusOk);
    EXPECT_EQ(program->GetInfoArrayEntry(0), 0u);
    uint32_t entries[3] = {7, 8, 9};
    program.Set().infoArray = entries;
    program.Set().infoArrayCount = 3;
    EXPECT_EQ(program->GetInfoArrayEntry(2), 9u);
    EXPECT_EQ(program->GetInfoArrayEntry(3), 0u);
    EXPECT_EQ(program->GetInfoArrayEntry(0xFFFFFFFFu), 0u);
    program.Set().infoArray = nullptr;
    program.Set().infoArrayCount = 0;
}

TEST(BackEndProgram, CompileModes) {
    Device device;
    Program program(&device.optimizer);
    const std::pair<int32_t, bool> modes[] = {{0, false}, {1, true},  {3, true}, {5, true},
                                              {6, false}, {7, false}, {8, true}, {9, false}};
    for (auto [mode, has] : modes) {
        program->SetCompileMode(mode);
        EXPECT_EQ(program->HasCompileMode(), has) << mode;
        EXPECT_EQ(program->IsCompileModeThreeOrFive(), mode == 3 || mode == 5);
    }
    EXPECT_EQ(program->GetOutputOrdinal(32), 0u);
}

TEST(BackEndProgram, Declarations) {
    Device device;
    Program program(&device.optimizer);
    ILRegisterFileSet& s = program.Set();
    program->DeclareInput(2, 27, 0x1);
    program->DeclareInput(4, 27, 0x2);
    EXPECT_EQ(s.usage27InputRegister, 2u);
    EXPECT_EQ(s.usage27InputMask, 1u);
    program->DeclareInput(5, 20, 0xF);
    EXPECT_EQ(s.inputUsage20Or22, 1);
    EXPECT_EQ(s.inputTable->GetComponentUsage(5, 3), 20u);

    program->DeclareIndexedInputRange(1, 3);
    program->DeclareIndexedInputRange(2, 5);
    EXPECT_EQ(s.inputTable->GetIndexedCount(), 5u);
    EXPECT_EQ(s.inputTable->GetIndexedRangeLow(), 1u);
    EXPECT_EQ(s.inputTable->GetIndexedRangeHigh(), 5u);

    program->DeclareIndexedOutputRange(4, 6);
    program->DeclareIndexedOutputRange(2, 3);
    EXPECT_EQ(s.outputTable->GetIndexedRangeLow12(), 2u);
    EXPECT_EQ(s.outputTable->GetIndexedRangeHigh12(), 6u);
    EXPECT_EQ(s.outputTable->GetIndexedSpan12(), 5u);

    program->DeclareOutput(7, 23, 0, 0);
    EXPECT_TRUE(s.outputTable->Contains(7));
    EXPECT_EQ(s.outputTable->GetComponentMask12(7), 0u);
    EXPECT_EQ(s.outputTable->GetComponentUsage12(7, 0), 0u);
    EXPECT_EQ(s.outputUsage23, 1);
    program->MarkOutputFlag(7);
    program->MarkOutputFlag(8);
    EXPECT_EQ(s.outputFlag, 1);
    EXPECT_EQ(s.outputTable->GetEntryFlag5_12(7), 1u);

    program->SetProgramValue(1, 9);
    program->SetProgramValue(3, 5);
    EXPECT_EQ(s.programValues[0], 0);
    EXPECT_EQ(s.programValues[1], 9);
    EXPECT_EQ(s.programValues[2], 0);

    program->DeclareTemporaries(3);
    program->DeclareIndexedTempArray(1, 8);
    program->DeclareSampler(2, 1);
    program->DeclareTexture(3, 4, 2);
    program->DeclareRegisterType6(1);
    program->DeclareImageResourceKind7(4, 99, 1);
    program->DeclareImageResourceEx(5, 2, 95, 3, 1, 1);  // a 2D image, its format and access
    EXPECT_TRUE(s.temporaries->Contains(2));
    EXPECT_EQ(s.indexedTempArrays->GetTempArrayWord(1), 8u);
    EXPECT_EQ(s.textureTable->GetEntryMaskNibble(3), 4u);
    EXPECT_EQ(s.imageTable->GetEntryKind(4), 7u);
    EXPECT_EQ(s.imageTable->GetEntryWord1(4), 99u);

    // A copy of the declarations carries the resources but not the
    // inputs; into a finished program it is refused.
    Program copy(&device.optimizer);
    EXPECT_EQ(copy->CopyDeclarationsFrom(program.p, false), kStatusOk);
    EXPECT_TRUE(copy.Set().samplerTable->Contains(2));
    EXPECT_TRUE(copy.Set().textureTable->Contains(3));
    EXPECT_EQ(copy.Set().type6Mask, 0x2u);
    EXPECT_EQ(copy.Set().programValues[1], 9);
    // An image keeps its format (the typed read's conversion) and access.
    const ILResourceTable* images = copy.Set().imageTable;
    EXPECT_EQ(images->GetEntryMaskNibble(5), 2u);
    EXPECT_EQ(images->GetEntryBits4to11(5), 95u);
    EXPECT_EQ(images->GetEntryBits12to13(5), 3u);
    EXPECT_EQ(images->GetEntryKind(5), 1u);
    EXPECT_EQ(images->GetEntryFlagB1(5), 1u);
    EXPECT_FALSE(copy.Set().inputTable->Contains(2));
    copy.Set().declarationsFinished = 1;
    EXPECT_EQ(copy->CopyDeclarationsFrom(program.p, false), kStatusFailed);
}

TEST(BackEndProgram, FinalizeSummarisesOutputs) {
    Device device;
    Program program(&device.optimizer);
    program->DeclareOutput(0, 20, 0, 0x3);  // usages 20, 20 by the mask
    program->DeclareOutput(2, 7, 0, 0x1);
    program->GetRegisterFileSet()->outputTable->SetComponentUsage12(0, 1, 7, 0);
    program->DeclareOutput(3, 22, 0, 0x1);
    program->DeclareOutput(4, 20, 0, 0x1);
    EXPECT_EQ(program->FinishDeclarations(), kStatusOk);
    ILRegisterFileSet& s = program.Set();
    EXPECT_EQ(s.declarationsFinished, 1);
    // Components in order: 20, 7, 7, 22, 20.
    EXPECT_EQ(program->GetUsage20ComponentMask(), 0b101u);
    EXPECT_EQ(program->GetUsage22ComponentMask(), 0b010u);
    EXPECT_EQ(program->HasSpecialUsageOutputs(), 1);
    const uint32_t ordinals[] = {0, 0, 1, 2, 3, 0};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(program->GetOutputOrdinal(i), ordinals[i]) << i;
    EXPECT_EQ(program->GetCodeUnitCount(0), 0u);
    EXPECT_EQ(s.codeUnits[0], nullptr);
    EXPECT_EQ(program->Clone(), nullptr);  // declarations closed
}

TEST(BackEndProgram, BusyFlagHoldsUnderAConcurrentClaim) {
    Device device;
    Program program(&device.optimizer);
    program->DeclareOutput(0, 1, 0, 0xF);
    std::atomic<int> stage{0};
    device.drivers.make = [&](backend_test::CannedDriver* d) {
        d->SetCode({1, 2, 3, 4});
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
        return kStatusOk;
    };
    VertexCompileKey key{};
    VertexCompiledKernel* first = nullptr;
    VertexCompiledKernel* second = nullptr;
    CompilerStatus firstStatus = 0;
    std::thread compiler([&] { firstStatus = program->Compile(1, nullptr, &key, &first); });
    while (stage.load() != 1) std::this_thread::yield();
    CompilerStatus secondStatus = 0;
    std::thread intruder([&] { secondStatus = program->Compile(1, nullptr, &key, &second); });
    intruder.join();
    EXPECT_EQ(secondStatus, kStatusBusy);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(program->BusyFlag(), 1);
    stage = 2;
    compiler.join();
    EXPECT_EQ(firstStatus, kStatusOk);
    EXPECT_EQ(program->BusyFlag(), 0);
    device.drivers.make = nullptr;
    EXPECT_EQ(program->Compile(1, nullptr, &key, &second), kStatusOk);
    ReleaseVertexCompiledKernel(&first);
    ReleaseVertexCompiledKernel(&second);
}

TEST(BackEndProgram, CompilesSharingARegisterFileSetWaitForEachOther) {
    Device device;
    Program program(&device.optimizer);
    program->DeclareOutput(0, 1, 0, 0xF);
    BackEndProgram* copy = program->Clone();
    ASSERT_NE(copy, nullptr);
    std::atomic<int> active{0};
    std::atomic<int> most{0};
    device.drivers.make = [&](backend_test::CannedDriver* d) {
        const int now = ++active;
        if (now > most) most = now;
        for (int i = 0; i < 20000; ++i) std::this_thread::yield();
        --active;
        d->SetCode({1});
        return kStatusOk;
    };
    VertexCompileKey key{};
    VertexCompiledKernel* kernels[2] = {};
    CompilerStatus statuses[2] = {};
    auto* vertexCopy = static_cast<BackEndVertexProgram*>(copy);
    std::thread a([&] { statuses[0] = program->Compile(1, nullptr, &key, &kernels[0]); });
    std::thread b([&] { statuses[1] = vertexCopy->Compile(1, nullptr, &key, &kernels[1]); });
    a.join();
    b.join();
    EXPECT_EQ(statuses[0], kStatusOk);
    EXPECT_EQ(statuses[1], kStatusOk);
    EXPECT_EQ(most.load(), 1);
    for (VertexCompiledKernel*& k : kernels) ReleaseVertexCompiledKernel(&k);
    BackEndProgram::Release(&copy);
}

TEST(BackEndProgram, ILStorageAndMarkers) {
    Device device;
    Program program(&device.optimizer);
    program->DeclareTemporaries(2);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(backend_test::InsertMove(program.p, Destination(1, 0), Source(1, 1)), kStatusOk);
    EXPECT_EQ(program->GetILInstructionCount(), 3u);
    ILInstruction* fetched = nullptr;
    EXPECT_EQ(program->GetILInstruction(2, &fetched), kStatusOk);
    EXPECT_EQ(fetched->Opcode(), 1u);
    EXPECT_EQ(program->GetILInstruction(3, &fetched), 0u);

    // Mode 0 only counts.
    program->BeginMarkedInstruction();
    EXPECT_EQ(program->GetEmittedInstructionCount(), 1u);
    EXPECT_EQ(program->GetILInstructionCount(), 3u);

    // Mode 2 with 30 markers uses 26; every marker sits before instruction 1.
    ModeRecord record{};
    record.mode = 2;
    record.markerCount = 30;
    for (int j = 0; j < 26; ++j) {
        record.markerPositions[j] = 1;
        record.markerKinds[j] = 1;
    }
    record.markerPositions[0] = 0;
    program->SetModeRecord(record);
    EXPECT_EQ(program->InsertModeMarkers(), kStatusOk);
    // Each instruction takes only its first matching marker.
    ASSERT_EQ(program->GetILInstructionCount(), 5u);
    const uint32_t opcodes[] = {451, 1, 451, 1, 1};
    for (uint32_t i = 0; i < 5; ++i) {
        program->GetILInstruction(i, &fetched);
        EXPECT_EQ(fetched->Opcode(), opcodes[i]) << i;
    }
    program->GetILInstruction(2, &fetched);
    EXPECT_EQ(fetched->GetTrailerWord(), 1u);

    // Code units and the body aliases.
    ILCodeUnit* units[4] = {};
    uint32_t count = 0;
    program.Set().bodyAliases = new BodyAliasList();
    program.Set().bodyAliases->Append(9, 5);
    EXPECT_EQ(program->CreateSubroutineBodyUnits(5, 1, units, &count), kStatusFailed);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(program->CreateSubroutineBodyUnits(5, 2, units, &count), kStatusOk);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(units[0]->id, 5);
    EXPECT_EQ(units[1]->id, 9);
    EXPECT_EQ(units[1]->secondId, 5);
    ILCodeUnit* main = nullptr;
    ASSERT_EQ(ILCodeUnit::Create(ILCodeUnit::kMainBody, 7, &main), kStatusOk);
    EXPECT_EQ(program->GetCodeUnitIdLimit(1), 1u);
    for (ILCodeUnit* u : {units[0], units[1], main}) EXPECT_EQ(program->AddCodeUnit(u), kStatusOk);
    EXPECT_EQ(program->GetCodeUnitCount(1), 2u);
    EXPECT_EQ(program->GetCodeUnitIdLimit(1), 10u);
    EXPECT_EQ(program->FindCodeUnitById(1, 9), units[1]);
    EXPECT_EQ(program->FindCodeUnitById(0, 7), nullptr);  // the main body is not indexed
    EXPECT_EQ(program->GetFirstCodeUnit(), main);
    for (ILCodeUnit* u : {units[0], units[1], main}) ILCodeUnit::Release(&u);
    EXPECT_EQ(program->ReleaseILInstructions(), kStatusOk);
    EXPECT_EQ(program->GetILInstructionCount(), 5u);
}

TEST(BackEndProgram, InsertModeMarkersKeepsTheListWithoutMarkers) {
    Device device;
    Program program(&device.optimizer);
    program->DeclareTemporaries(2);
    backend_test::InsertMove(program.p, Destination(1, 0), Source(1, 1));
    ModeRecord record{};
    record.mode = 4;
    record.markerCount = 1;
    record.markerPositions[0] = 5;  // beyond the IL
    record.markerKinds[0] = 1;
    program->SetModeRecord(record);
    ILInstructionList* before = program.Set().mainList;
    EXPECT_EQ(program->InsertModeMarkers(), kStatusOk);
    EXPECT_EQ(program.Set().mainList, before);
    EXPECT_EQ(program->GetILInstructionCount(), 1u);
}

// Scans and validates one instruction in a fresh program with a temporary 0.
CompilerStatus Validate(ILOptimizer* parent, int32_t level, const ILInstruction& in,
                        std::function<void(BackEndVertexProgram*)> declare = nullptr) {
    Program program(parent, level);
    program->DeclareTemporaries(2);
    if (declare) declare(program.p);
    program->ScanILInstruction(in);
    return program->ValidateILInstruction(in);
}

TEST(BackEndProgram, ValidationByLevelAndRegisterType) {
    Device device;
    ILOptimizer* o = &device.optimizer;
    Instruction select3(4);
    select3.Dst(0, Destination(1, 0)).Src(0, Source(1, 0)).Src(1, Source(1, 0));
    select3.Src(2, Source(1, 0)).Src(3, Source(1, 0)).Token(3u << 9);
    EXPECT_EQ(Validate(o, 0, select3), kStatusOk);
    Instruction select2(4);
    select2.Dst(0, Destination(1, 0)).Src(0, Source(1, 0)).Src(1, Source(1, 0));
    select2.Src(2, Source(1, 0)).Src(3, Source(1, 0)).Token(2u << 9);
    EXPECT_EQ(Validate(o, 0, select2), kStatusFailed);
    EXPECT_EQ(Validate(o, 1, select2), kStatusOk);

    Instruction predicated(1);
    predicated.Dst(0, Destination(1, 0)).Src(0, Source(1, 1)).Token(kILTokenPredicated);
    EXPECT_EQ(Validate(o, 0, predicated), kStatusFailed);

    const std::pair<ILOperand, CompilerStatus> sources[] = {
        {Source(9, 1), kStatusOk},      {Source(0, 0), kStatusFailed},
        {Source(1, 7), kStatusFailed},  {Source(7, 3), kStatusFailed},
        {Source(10, 0), kStatusFailed}, {Source(15, 0), kStatusFailed},
    };
    for (const auto& [src, expected] : sources) {
        Instruction move(1);
        move.Dst(0, Destination(1, 0)).Src(0, src);
        EXPECT_EQ(Validate(o, 2, move), expected) << ILOperandType(src);
    }
    Instruction type15(1);
    type15.Dst(0, Destination(1, 0)).Src(0, Source(15, 0));
    EXPECT_EQ(Validate(o, 3, type15), kStatusOk);

    // A relatively addressed input source: valid at level 1 only with an
    // indexable input table, whatever the index.
    Instruction relative(1);
    relative.Dst(0, Destination(1, 0)).Src(0, ILWithBit(Source(2, 40), kILSrcRelative, true));
    relative.Record().SetSourceRelativeIndex(0, Source(1, 0));
    EXPECT_EQ(Validate(o, 1, relative), kStatusFailed);
    EXPECT_EQ(Validate(o, 1, relative,
                       [](BackEndVertexProgram* p) {
                           p->DeclareInput(0, 5, 0xF);
                           p->DeclareIndexedInputRange(0, 0);
                       }),
              kStatusOk);
    EXPECT_EQ(Validate(o, 0, relative,
                       [](BackEndVertexProgram* p) {
                           p->DeclareInput(0, 5, 0xF);
                           p->DeclareIndexedInputRange(0, 0);
                       }),
              kStatusFailed);

    // A constant buffer with a second-dimension index skips the slot and
    // declaration checks.
    Instruction cb(1);
    cb.Dst(0, Destination(1, 0)).Src(0, ILWithBit(Source(6, 40), kILSrcSecondIndex, true));
    cb.Record().SetSourceSecondIndex(0, Source(1, 0));
    EXPECT_EQ(Validate(o, 1, cb), kStatusOk);
    Instruction cbPlain(1);
    cbPlain.Dst(0, Destination(1, 0)).Src(0, Source(6, 3));
    EXPECT_EQ(Validate(o, 1, cbPlain), kStatusFailed);
    EXPECT_EQ(Validate(o, 1, cbPlain, [](BackEndVertexProgram* p) { p->DeclareRegisterType6(3); }),
              kStatusOk);
}

TEST(BackEndProgram, ScanRecordsTheSummary) {
    Device device;
    Program program(&device.optimizer);
    program->DeclareTemporaries(2);
    program->DeclareTexture(1, 4, 2);
    program->DeclareSampler(20, 0);
    // A sample whose unit operand has index 20 and one with index 33.
    for (uint32_t unit : {20u, 33u, 3u}) {
        Instruction sample(262);
        sample.Dst(0, Destination(1, 0)).Src(0, Source(1, 0)).Src(1, Source(5, 1));
        sample.Src(2, Source(4, unit)).Src(3, Source(1, 1));
        program->ScanILInstruction(sample);
    }
    ILRegisterFileSet& s = program.Set();
    EXPECT_EQ(s.resourceUseMask, (1u << 20) | (1u << 1) | (1u << 3));
    EXPECT_FALSE(s.resourceSetB->TestBit(20 % 16));
    EXPECT_TRUE(s.resourceSetB->TestBit(3));  // texture kind 4 (field A) on unit 3
    EXPECT_TRUE(s.resourceSetD->TestBit(3));
    EXPECT_EQ(s.textureArgumentMask, 1u << 3);  // source 2 of the unit-3 sample

    Instruction call(240);
    program->ScanILInstruction(call);
    Instruction doubles(66);
    program->ScanILInstruction(doubles);
    EXPECT_EQ(s.hasControlFlow, 1);
    EXPECT_EQ(s.hasCalls, 1);
    EXPECT_EQ(s.programValues[2], 2);
    EXPECT_EQ(s.usesDoubleConversions, 1);

    // A relative sampler declares all sixteen samplers.
    Instruction relative(262);
    relative.Dst(0, Destination(1, 0)).Src(0, Source(1, 0)).Src(1, Source(5, 1));
    relative.Src(2, ILWithBit(Source(4, 0), kILSrcRelative, true)).Src(3, Source(1, 1));
    program->ScanILInstruction(relative);
    EXPECT_EQ(s.relativeSamplers, 1);
    EXPECT_EQ(s.samplerTable->count, 16u);

    // An empty list answers PostScanCheck.
    Program empty(&device.optimizer);
    EXPECT_EQ(empty->ScanAndValidateIL(), kStatusOk);
}

TEST(BackEndProgram, SubroutineInterfaces) {
    Device device;
    Program program(&device.optimizer);
    for (uint32_t id : {5u, 6u}) program->AddToIndexPool(id);
    const uint32_t tableA[] = {5, 6};
    const uint32_t tableB[] = {6, 5};
    program->DeclareListEntry(0, 2, tableA);
    program->DeclareListEntry(1, 2, tableB);
    const uint32_t tables[] = {0, 1};
    EXPECT_EQ(program->DeclareSubroutineInterface(10, 3, 2, 2, tables), 1u);
    ILRegisterFileSet& s = program.Set();
    EXPECT_EQ(s.functionTablesDirty, 0);
    ASSERT_NE(s.bodyAliases, nullptr);
    ASSERT_EQ(s.bodyAliases->count, 2u);
    // Table 1 lists 6 and 5 again: the first free ids at or above them.
    EXPECT_EQ(s.bodyAliases->NewId(0), 7u);
    EXPECT_EQ(s.bodyAliases->OldId(0), 6u);
    EXPECT_EQ(s.bodyAliases->NewId(1), 8u);
    EXPECT_TRUE(s.indexPool->Contains(7));
    ILListEntry second{};
    ASSERT_TRUE(s.listTable->GetEntry32(1, &second));
    EXPECT_EQ(second.elements[0], 7u);
    EXPECT_EQ(second.elements[1], 8u);

    ILRangeEntry entry{};
    ASSERT_TRUE(s.rangeTable->GetEntry48(12, &entry));
    EXPECT_EQ(entry.firstRegister, 10);
    // Matrix row by row: function j, table t at j * n + t.
    EXPECT_EQ(entry.matrix[0], 5u);
    EXPECT_EQ(entry.matrix[1], 7u);
    EXPECT_EQ(entry.matrix[2], 6u);
    EXPECT_EQ(entry.matrix[3], 8u);

    uint32_t slot10 = 0;
    uint32_t slot12 = 0;
    EXPECT_EQ(program->GetSubroutineSlot(10, 0, &slot10), 1u);
    EXPECT_EQ(program->GetSubroutineSlot(12, 0, &slot12), 1u);
    EXPECT_EQ(slot12, slot10 + 2);
    EXPECT_EQ(slot10, 3u);  // selector count 3, base 0
    EXPECT_EQ(program->GetSubroutineSlot(10, 2, &slot10), 0u);
    uint32_t address = 0;
    EXPECT_EQ(program->GetSubroutineSlotAddress(10, 1, 1, &address), 1u);
    EXPECT_EQ(address, (1 + 3 + 3) * 4u);
    EXPECT_EQ(program->GetSubroutineStorageSize(), 3u + 6u);
    EXPECT_EQ(program->GetSubroutineSelectorCount(), 3);
}

TEST(BackEndProgram, KernelHeaderSlotMapAndInputMasks) {
    Device device(9, 0);
    Program program(&device.optimizer);
    ILRegisterFileSet& s = program.Set();
    program->DeclareInput(0, 5, 0xF);
    program->DeclareInput(2, 17, 0x1);
    program->DeclareInput(3, 5, 0x3);
    s.componentMasks[0] = 0b1001;  // component x of registers 0 and 3
    s.componentMasks[1] = 0b0001;
    s.componentMasks[2] = 0;
    s.componentMasks[3] = 0;
    program->GetCompileOptions()[49] = 1;
    program->DeclareRegisterType6(2);
    s.type6Mask = 0x4;

    PushConstantLayout& slots = *s.slotTable;
    // Slot 1: two records of register (0, 300) with components 0-1 and 2-3.
    slots.present[1] = 1;
    slots.componentCount[1][0] = 2;
    slots.registerHigh[1][0] = 0;
    slots.registerLow[1][0] = 300;
    slots.firstComponent[1][0] = 0;
    slots.componentCount[1][2] = 2;
    slots.registerHigh[1][2] = 0;
    slots.registerLow[1][2] = 300;
    slots.firstComponent[1][2] = 2;
    // Slot 3: one record of three components; slot 2 is absent.
    slots.present[3] = 1;
    slots.componentCount[3][0] = 3;
    slots.registerHigh[3][0] = 1;
    slots.registerLow[3][0] = 7;

    CompiledKernelHeader header;
    backend_test::CannedDriver generator;
    generator.codeFlag = 5;
    ASSERT_EQ(FillKernelHeader(program.p, &generator, &header), 1u);
    EXPECT_EQ(header.program, program.p);
    EXPECT_EQ(header.codeFlag, 5);
    EXPECT_EQ(header.constantBufferMask, 0x4u);
    EXPECT_EQ(header.declaredInputs, 0b1101u);
    EXPECT_EQ(header.inputMasks[0], 0b11u);  // register 0: components x, y
    EXPECT_EQ(header.inputMasks[1], 0xFu);   // register 2: usage 17
    EXPECT_EQ(header.inputMasks[2], 0b1u);   // register 3: component x
    EXPECT_EQ(header.inputMasks[3], 0u);
    // The low part 300 wraps to 44 with the high part 1 (client mode 0).
    ASSERT_NE(header.slotMap, nullptr);
    EXPECT_EQ(header.slotRegisterMask, 1);
    EXPECT_EQ(header.slotMap[0], 0x2CF1);           // one entry for the whole slot
    EXPECT_EQ(header.slotMap[1], 0x2CF1);           // slot 2: filler from entry 0
    EXPECT_EQ(header.slotMap[2], (7 << 8) | 0xF1);  // xyz of register (1, 7), then w
    EXPECT_EQ(header.slotMapCount, 4u);
    EXPECT_EQ(header.slotMapSize, (16 + 16 + 12 + 31) / 32u);
    EXPECT_EQ(header.imageFlag, 0u);
    ReleaseKernelHeaderBuffers(&header);

    // Without option byte 49 every mask is 255; without slots the map is
    // empty.
    Program plain(&device.optimizer);
    CompiledKernelHeader second;
    ASSERT_EQ(FillKernelHeader(plain.p, nullptr, &second), 1u);
    EXPECT_EQ(second.slotMap, nullptr);
    EXPECT_EQ(second.inputMasks[7], 255u);
}

TEST(BackEndProgram, ImageFormatSubstitution) {
    Device device;
    Program program(&device.optimizer);
    program->DeclareImageResourceEx(1, 1, 45, 0, 2, 0);
    program->DeclareImageResourceEx(2, 1, 46, 0, 2, 0);
    program->DeclareImageResourceEx(3, 1, 6, 0, 2, 0);
    program->DeclareImageResourceEx(4, 1, 97, 0, 2, 0);
    ASSERT_EQ(program->BuildVariantSlotMap(), kStatusOk);
    ASSERT_EQ(program->GetVariantSlotCount(), 5u);
    const VariantSlotEntry* map = program->GetVariantSlotMap();
    EXPECT_EQ(map[1].substituteFormat, 46);
    EXPECT_EQ(map[1].substitution, 0);
    EXPECT_EQ(map[2].valid, 0);
    EXPECT_EQ(map[3].substituteFormat, 46);
    EXPECT_EQ(map[3].substitution, 1);
    EXPECT_EQ(map[4].substituteFormat, 94);
    EXPECT_EQ(program->LookupVariantSlot(1), 5);
    EXPECT_EQ(program->LookupVariantSlot(3), 7);
    EXPECT_EQ(program->LookupVariantSlot(2), -1);
    EXPECT_EQ(program->LookupVariantSlot(9), -1);

    CompiledKernelHeader header;
    ASSERT_EQ(FillKernelHeader(program.p, nullptr, &header), 1u);
    EXPECT_EQ(header.imageSlotCount, 5u);
    EXPECT_EQ(header.imageSlotMap[4].slot, 8);
    EXPECT_EQ(header.imageFlag, 1u);
    ReleaseKernelHeaderBuffers(&header);
}

TEST(BackEndProgram, SlotLayoutIsSizedFromTheHighestDeclarations) {
    Device device;
    Program program(&device.optimizer);
    program->DeclareTemporary(5);
    program->DeclareInput(2, 0, 0xF);
    program->DeclareOutput(3, 0, 0, 0x3);
    program->DeclareIndexedTempArray(1, 4);

    RegisterLayout* layout = nullptr;
    ASSERT_TRUE(program->CreateSlotLayout(&layout));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->referenceCount, 1);
    // Spans run from register 0 to the highest declared index, not over the
    // number of declared registers.
    EXPECT_EQ(layout->temporaryCount, 6u);
    EXPECT_EQ(layout->inputCount, 3u);
    EXPECT_EQ(layout->outputCount, 4u);
    EXPECT_EQ(layout->indexedTemporaryCount, 2u);
    // Init has run: one entry per indexed temporary, sizes zero, offsets
    // and registers unassigned.
    ASSERT_NE(layout->indexedTemporarySizes, nullptr);
    ASSERT_NE(layout->indexedTemporaryOffsets, nullptr);
    ASSERT_NE(layout->indexedTemporaryRegisters, nullptr);
    EXPECT_EQ(layout->indexedTemporarySizes[1], 0u);
    EXPECT_EQ(layout->indexedTemporaryOffsets[1], kUnassignedRegister);
    EXPECT_EQ(layout->indexedTemporaryRegisters[0], kUnassignedRegister);

    // A second layout of the same program is a separate object.
    RegisterLayout* second = nullptr;
    ASSERT_TRUE(program->CreateSlotLayout(&second));
    EXPECT_NE(second, layout);
    ReleaseRegisterLayout(&second);
    ReleaseRegisterLayout(&layout);
    EXPECT_EQ(layout, nullptr);
}

TEST(BackEndProgram, SlotLayoutOfAnEmptyOrMissingProgram) {
    Device device;
    Program program(&device.optimizer);
    RegisterLayout* layout = nullptr;
    ASSERT_TRUE(program->CreateSlotLayout(&layout));
    EXPECT_EQ(layout->temporaryCount, 0u);
    EXPECT_EQ(layout->inputCount, 0u);
    EXPECT_EQ(layout->outputCount, 0u);
    EXPECT_EQ(layout->indexedTemporaryCount, 0u);
    EXPECT_EQ(layout->indexedTemporarySizes, nullptr);
    ReleaseRegisterLayout(&layout);

    RegisterLayout dummy(0, 0, 0, 0, 0);
    RegisterLayout* out = &dummy;
    EXPECT_EQ(CreateSlotLayoutObject(nullptr, &out), kStatusFailed);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(program->CreateSlotLayout(nullptr));
}

}  // namespace
