// The back-end program as the native code emitter reads it. The emitter's
// layer sits below the back end, so the program reaches it through this view.
#pragma once

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/native/emitter_interfaces.h"

// The program's subroutine declarations: interfaces in the range table,
// function tables in the list table (each entry's four-word records are its
// output words), subroutine bodies in the index pool.
class BackEndSubroutineTables : public NativeSubroutineTables {
  public:
    explicit BackEndSubroutineTables(BackEndProgram* program) : program(program) {}
    bool InterfaceRange(uint32_t* lowest, uint32_t* highest) const override {
        const ILRangeTable* ranges = program->GetRangeTable();
        if (ranges == nullptr || ranges->GetCount() == 0) return false;
        *lowest = ranges->lowest;
        *highest = ranges->highest;
        return true;
    }
    bool IsInterfaceDeclared(uint32_t index) const override {
        const ILRangeTable* ranges = program->GetRangeTable();
        return ranges != nullptr && ranges->Contains(index);
    }
    bool Interface(uint32_t index, NativeSubroutineInterface* out) const override {
        const ILRangeTable* ranges = program->GetRangeTable();
        ILRangeEntry entry{};
        if (ranges == nullptr || !ranges->GetEntry48(index, &entry)) return false;
        out->arraySize = entry.runLength;
        out->callSiteCount = entry.rowCount;
        out->functionTableCount = entry.elementCount;
        out->functionTableIds = entry.elements;
        out->targets = entry.matrix;
        return true;
    }
    bool FunctionTable(uint32_t id, uint32_t* entryCount, const uint32_t** subroutineIds,
                       uint32_t** outputWords) override {
        const ILListTable* lists = program->GetListTable();
        ILListEntry entry{};
        if (lists == nullptr || !lists->GetEntry32(id, &entry)) return false;
        *entryCount = entry.elementCount;
        *subroutineIds = entry.elements;
        *outputWords = entry.records;
        return true;
    }
    bool IsSubroutineDeclared(uint32_t id) const override {
        const ILIndexPool* bodies = program->GetIndexPool();
        return bodies != nullptr && bodies->Contains(id);
    }
    uint32_t SubroutineCount() const override {
        const ILIndexPool* bodies = program->GetIndexPool();
        return bodies != nullptr ? bodies->GetCount() : 0;
    }

  private:
    BackEndProgram* program;
};

class BackEndProgramNativeView : public NativeProgramView {
  public:
    explicit BackEndProgramNativeView(BackEndProgram* program)
        : program(program), subroutines(program) {}
    uint32_t GetProgramType() const override {
        return static_cast<uint32_t>(program->GetProgramType());
    }
    // Programs carry no instrumentation record or entry values yet.
    uint32_t GetInstrumentationMode() const override { return 0; }
    uint8_t* GetCompileOptions() override { return program->GetCompileOptions(); }
    uint32_t GetEntryCount() const override { return 0; }
    bool GetEntryValue(uint32_t, uint32_t*) const override { return false; }
    uint32_t GetStagePropertyCount() const override {
        return program->GetProgramType() == kProgramFragment
                   ? static_cast<const BackEndFragmentProgram*>(program)->GetStagePropertyCount()
                   : 0;
    }
    // The input register table's indexed bits and highest declared index:
    // the address table of relative input reads names the indexed inputs.
    uint32_t IsIndexedInput(uint32_t r) const override {
        const ILInputTable* inputs = InputTable();
        return inputs != nullptr && inputs->IsIndexedRegister(r) ? 1 : 0;
    }
    uint32_t GetHighestInputIndex() const override {
        const ILInputTable* inputs = InputTable();
        return inputs != nullptr && inputs->GetCount() != 0 ? inputs->highest : 0;
    }
    NativeSubroutineTables* GetSubroutineTables() override { return &subroutines; }
    BackEndProgram* Program() const { return program; }

  private:
    const ILInputTable* InputTable() const {
        const ILRegisterFileSet* set = program->GetRegisterFileSet();
        return set != nullptr ? set->inputTable : nullptr;
    }

    BackEndProgram* program;
    BackEndSubroutineTables subroutines;
};
